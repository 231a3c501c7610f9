/*
 * Gives the views their names and titles, and decides whether and where the welcome view appears.
 * showWelcomeView checks the command line and the settings first, then creates, connects, places
 * and shows the view; closing it is reported through welcomeViewClosed.
 */
#include "standins/Views.h"

#include "SettingsXml.h"
#include "standins/CommandLine.h"

#include <QCloseEvent>

DiskExplorerView::DiskExplorerView(QWidget* parent) : GenericView(QStringLiteral("explorer"), parent)
{
    setWindowTitle(tr("Explorer"));
}

void DiskExplorerView::setViewMode(ViewMode mode)
{
    m_mode = mode;
    // Emitted even when the mode is unchanged.
    emit viewUpdated();
}

DiskBrowserView::DiskBrowserView(NodeStatic* folder, quint32 attributes, QWidget* parent)
    : GenericView(QStringLiteral("browser"), parent, attributes), m_folder(folder)
{
    // A null folder is allowed and gives the general title.
    setWindowTitle(folder ? folder->text(2) : tr("File Browser"));
}

LogView::LogView(const QString& name, int mode, quint32 mask, quint32 filter, QWidget* parent)
    : GenericView(name, parent), m_mode(mode), m_mask(mask), m_filter(filter)
{
    setWindowTitle(tr("Application Log"));
}

PreviewFileView::PreviewFileView(QWidget* parent) : GenericView(QStringLiteral("preview"), parent)
{
    setWindowTitle(tr("File Preview"));
}

PropertyView::PropertyView(const QString& name, QWidget* parent) : GenericView(name, parent)
{
    setWindowTitle(tr("Properties"));
}

SmartView::SmartView(const QString& name, QWidget* parent) : GenericView(name, parent)
{
    setWindowTitle(tr("S.M.A.R.T."));
}

HelpView::HelpView(const QString& name, QWidget* parent) : GenericView(name, parent)
{
    setWindowTitle(tr("Help"));
}

AboutDlg::AboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("about"));
}

WelcomeView::WelcomeView(quint32, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("welcome"));
}

void WelcomeView::closeEvent(QCloseEvent* event)
{
    // The signal carries false however the view was closed.
    emit welcomeViewClosed(false);
    event->accept();
}

WelcomeView* showWelcomeView(quint32 attributes, QWidget* mainWindow)
{
    // The command line or the settings can each suppress the view, so callers must expect null.
    const CLI::Arguments* arguments = CLI::Arguments::instance();
    if (arguments && arguments->boolOption(QStringLiteral("nowelcome"), false))
        return nullptr;
    SettingsXml* settings = SettingsXml::instance();
    if (settings && !settings->root().child(QStringLiteral("welcome")).readBool({QStringLiteral("show"), true}))
        return nullptr;
    auto* view = new WelcomeView(attributes, mainWindow);
    // Connected by name, so the main window needs a slot onWelcomeViewClosed(bool); a mismatch
    // shows up only at run time.
    if (mainWindow)
        QObject::connect(view, SIGNAL(welcomeViewClosed(bool)), mainWindow, SLOT(onWelcomeViewClosed(bool)));
    placeWelcomeView(view, mainWindow ? mainWindow->rect() : QRect());
    view->show();
    return view;
}

void placeWelcomeView(QWidget* view, const QRect& area)
{
    if (!view)
        return;
    // Three quarters of the area within fixed limits: 1000 x 800 gives 750 x 600, and an empty
    // area gives 640 x 480, so the view can be larger than the area.
    const int width = qBound(640, int(0.75 * area.width()), 1080);
    const int height = qBound(480, int(0.75 * area.height()), 1080);
    QRect placed(0, 0, width, height);
    placed.moveCenter(area.center());
    view->setGeometry(placed);
}

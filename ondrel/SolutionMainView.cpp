/*
 * Sets up the main window around the frame's own. The constructor chooses the icon; initialize
 * then builds menus, window manager, views and docks in that order, registers the welcome groups,
 * and only afterwards loads and refreshes the storages. The overrides for docks, tools menu and
 * show event add Ondrel's part to what the base class does. The recent disk images are read from
 * the settings each time the welcome view asks for them.
 */
#include "SolutionMainView.h"

#include "Application.h"
#include "ApplicationIdentity.h"
#include "ComponentInfo.h"
#include "DockView.h"
#include "FileIcon.h"
#include "SettingsXml.h"
#include "SolutionWindowManager.h"
#include "Unattended.h"
#include "WelcomeView.h"
#include "hexeditor/window/View.h"
#include "NodeRoot.h"

#include <QIcon>
#include <QLayout>
#include <QMenu>

namespace Solution {

MainView::MainView(Qt::WindowFlags flags, QWidget* parent, const Framework::MainViewServices& services)
    : Framework::MainView(flags, parent, services)
{
    // A single icon file wins; the icon set is used only when none is named.
    if (!ApplicationIdentity::iconFile.isEmpty()) {
        setWindowIcon(fileIcon(ApplicationIdentity::iconFile));
        return;
    }
    QIcon icon;
    for (const QString& file : ApplicationIdentity::iconSet)
        addIconFile(icon, file);
    setWindowIcon(icon);
}

void MainView::initialize()
{
    Framework::MainView::initialize();
    // If the gate can't be taken, the work ends here with just the base part done: no menus,
    // window manager, docks or welcome groups.
    if (!tryTakeStateGate())
        return;
    if (Framework::Application* app = Framework::Application::instance())
        setWindowTitle(app->applicationTitle());
    // Every view and dock added would lay the hidden window out again: one
    // pass when it shows is enough.
    QLayout* frame = layout();
    // Remembers the earlier state, so that a layout which was already disabled isn't switched on
    // at the end.
    const bool laidOut = frame && frame->isEnabled();
    if (frame)
        frame->setEnabled(false);
    createMenus();
    // Has to exist before placeViews, whose callback opens the explorer through windowManager().
    setWindowManager(new Solution::WindowManager(this));
    // Behind the welcome view it waits until the workspace shows.
    placeViews([this] { windowManager()->openView(QStringLiteral("explorer"), true); });
    // The gate covers the menus and the views; the docks are placed after it is given back.
    releaseStateGate();
    placeDocks();
    if (frame)
        frame->setEnabled(laidOut);

    auto* started = new Framework::WelcomeGroup;
    started->title = tr("Getting Started");
    started->description =
        tr("Here are some commonly used actions when working with <b>%1</b> on a regular basis.")
            .arg(ApplicationIdentity::productName);
    started->commandIds = QStringList{QStringLiteral("cmdOpen_Explorer"), QStringLiteral("cmdHex_File"),
                                      QStringLiteral("cmdOpen_Browser"), QStringLiteral("cmdDI_Mount")};
    auto* support = new Framework::WelcomeGroup;
    // The support texts are the same in every language.
    support->title = QStringLiteral("Support");
    support->description = QStringLiteral(
        "This section provides you with ways of getting help with the software from accessing the help file, on "
        "line help, or report an issue on-line. You can also set application preferences and create a diagnostics "
        "file to forward to support.");
    support->commandIds = QStringList{QStringLiteral("cmdHelp"), QStringLiteral("cmdWebHelp"),
                                      QStringLiteral("cmdWebRequest"), QStringLiteral("cmdHddInfo"),
                                      QStringLiteral("cmdSettings")};
    Framework::setWelcomeGroups({started, support});

    // Comes after the menus, views, docks and welcome groups, so that they are all in place when
    // loading begins.
    load();
    NodeRoot::instance()->refreshStorages(2);
}

void MainView::createDocks()
{
    Framework::DockView* templates = HexEditor::View::templatesDock(this);
    Framework::DockView* bookmarks = HexEditor::View::bookmarksDock(this);
    Framework::DockView* inspector = HexEditor::View::inspectorDock(this);
    Framework::DockView* found = HexEditor::View::findResultsDock(this);
    Framework::DockView* chains = HexEditor::View::clusterChainsDock(this);
    // The order matters, since splitting and tabbing place a dock relative to one that is already
    // there. Templates go in first and bookmarks split off from them; inspector and find results
    // then join the bookmarks as tabs. The cluster chains are added to the left area separately,
    // and the frame's own docks follow last.
    addDock(Qt::LeftDockWidgetArea, templates);
    splitDock(templates, bookmarks, Qt::Vertical);
    tabifyDock(bookmarks, inspector);
    tabifyDock(inspector, found);
    addDock(Qt::LeftDockWidgetArea, chains);
    Framework::MainView::createDocks();
}

void MainView::populateToolsMenu()
{
    // Without a tools menu neither the frame's entries nor the rollback entry can be added.
    if (!toolsMenu())
        return;
    Framework::MainView::populateToolsMenu();
    // Both the edit feature and the rollback feature; the viewer has neither.
    if (!HexEditor::ComponentInfo::instance().hasFeatures(0x2001))
        return;
    if (Framework::Application* app = Framework::Application::instance()) {
        // No entry is added when the application has no action for this command.
        if (QAction* rollback = app->action(QStringLiteral("cmdRollback"), this))
            toolsMenu()->addAction(rollback);
    }
}

QStringList MainView::recentDiskImages()
{
    QStringList paths;
    SettingsXml* settings = SettingsXml::instance();
    if (!settings)
        return paths;
    // Reads processing/disk-image/recent-files below the root. Two "file" children there give two
    // paths in the order of the document; whether the images still exist isn't checked here.
    const SettingsXmlElement recent = settings->rootChild(QStringLiteral("processing"))
                                          .child(QStringLiteral("disk-image"))
                                          .child(QStringLiteral("recent-files"));
    for (const SettingsXmlElement& child : recent.children()) {
        // Elements with other names are passed over, so they don't turn up as paths.
        if (!child.isNull() && child.tagName() == QLatin1String("file"))
            paths << child.text();
    }
    return paths;
}

void MainView::loadRecentItems(QWidget* welcomeView)
{
    // The caller passes a plain widget; null or another kind of widget ends the call without
    // effect.
    auto* view = qobject_cast<Framework::WelcomeView*>(welcomeView);
    if (!view)
        return;
    Framework::InfoLabelFiles* label =
        view->addRecentFiles(tr("Disk Images"), QStringLiteral("di"), QString(), recentDiskImages());
    // The view may answer with no label, and then there is nothing to link or disable.
    if (!label)
        return;
    Framework::Application* app = Framework::Application::instance();
    if (app)
        label->setExtraLink(app->commandInfo(QStringLiteral("cmdDI_Mount")));
    // Called after the extra link is set, so that the refresh already finds it.
    label->refresh();
    if (app && app->isCommandUnavailable(QStringLiteral("cmdDI_Mount"))) {
        // Links that could only do nothing: shown, not clickable, with the reason.
        label->setEnabled(false);
        label->setToolTip(IFeatureCommander::unavailableTip(app->commandInfo(QStringLiteral("cmdDI_Mount")).text));
    }
}

void MainView::showEvent(QShowEvent* event)
{
    // The base class handles the event first. Qt also sends show events when a minimized window is
    // restored, so windowShown can be called more than once for the same window.
    Framework::MainView::showEvent(event);
    Unattended::windowShown(this);
}

}

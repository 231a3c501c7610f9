#include "standins/Views.h"

#include "Application.h"

namespace {

// Ctrl+A of the table's Select All works where the focus is in a node view.
void carrySelectAll(QWidget* view)
{
    if (Framework::Application* app = Framework::Application::instance()) {
        if (QAction* selectAll = app->action(QStringLiteral("cmdNode_SelectAll"), view))
            view->addAction(selectAll);
    }
}

}

DiskBrowserView::DiskBrowserView(NodeStatic* folder, quint32 attributes, QWidget* parent)
    : GenericView(QStringLiteral("browser"), parent, attributes), m_folder(folder)
{
    carrySelectAll(this);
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


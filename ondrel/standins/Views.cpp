#include "standins/Views.h"

#include "Application.h"
#include "Population.h"
#include "SettingsXml.h"
#include "EditorCommands.h"
#include "devicelist/DeviceListViewCtrl.h"
#include "hexeditor/window/Commander.h"
#include "NodeDevice.h"

#include <QCloseEvent>
#include <QMenu>
#include <QStackedWidget>
#include <QTreeWidget>

namespace {

// Ctrl+A of the table's Select All works where the focus is in a node view.
void carrySelectAll(QWidget* view)
{
    if (Framework::Application* app = Framework::Application::instance()) {
        if (QAction* selectAll = app->action(QStringLiteral("cmdNode_SelectAll"), view))
            view->addAction(selectAll);
    }
}

// Until the nodes have menus of their own, a row's menu holds the view's
// node commands.
class StandInDeviceList : public DeviceListViewCtrl {
public:
    StandInDeviceList(DiskExplorerView* view, QWidget* parent)
        : DeviceListViewCtrl(DefaultStyle, parent), m_view(view)
    {
    }

protected:
    QMenu* createContextMenu(quint32 flags) override
    {
        if (selectedNodes().isEmpty())
            return DeviceListViewCtrl::createContextMenu(flags);
        auto* menu = new QMenu(this);
        m_view->fillActionsMenu(menu);
        return menu;
    }

private:
    DiskExplorerView* m_view;
};

// The disks the root has now; later ones come with its signals.
void addPresentDisks(DeviceListViewCtrl* list, NodeCore* node, int depth)
{
    if (!node || depth > 2)
        return;
    for (NodeCore* child : node->items().nodes) {
        if (auto* disk = dynamic_cast<NodeDevice*>(child))
            list->onDeviceAdded(disk);
        else
            addPresentDisks(list, child, depth + 1);
    }
}

}

DiskExplorerView::DiskExplorerView(QWidget* parent)
    : GenericView(QStringLiteral("explorer"), parent), m_pages(new QStackedWidget(this)),
      m_devices(new StandInDeviceList(this, m_pages)), m_tree(new QTreeWidget(m_pages))
{
    setWindowTitle(tr("Explorer"));
    carrySelectAll(this);
    m_devices->setSelectionKinds(0x0F);
    m_devices->showPrompt(QUrl(QStringLiteral("qrc:/docs/prompt/devices")));
    if (Framework::Application* app = Framework::Application::instance()) {
        if (QAction* selectAll = app->action(QStringLiteral("cmdNode_SelectAll"), m_devices))
            m_devices->addAction(selectAll);
        connect(m_devices, &DeviceListViewCtrl::linkActivated, app,
                [app](const QString& link) { app->trigger(link); });
    }
    connect(m_devices, &DeviceListViewCtrl::selectionChanged, this,
            [this](INodeSource* page, const NodeCoreList& nodes) { reportSelection(page, nodes); });
    connect(m_devices, &DeviceListViewCtrl::selectionActivated, this, [](INodeSource*, const NodeCoreList& nodes) {
        HexEditor::Commander* editor = Solution::Commander::hexEditorCommander();
        if (editor && !nodes.isEmpty())
            emit editor->openInHexEditor(nodes.first());
    });
    addPresentDisks(m_devices, NodeRoot::existingInstance(), 0);
    m_tree->setHeaderLabels({tr("Name"), tr("Type"), tr("File System"), tr("Size"), tr("Status")});
    m_tree->setColumnWidth(0, 260);
    m_pages->addWidget(m_devices);
    m_pages->addWidget(m_tree);
    setCentralWidget(m_pages);
    connect(m_tree, &QTreeWidget::itemExpanded, this, &DiskExplorerView::onExpanded);
    connect(m_tree, &QTreeWidget::itemActivated, this, &DiskExplorerView::onActivated);
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &DiskExplorerView::onRowsSelected);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this, &DiskExplorerView::showContextMenu);
    if (auto* root = NodeRoot::existingInstance()) {
        connect(root, &NodeRoot::refreshCompleted, this, &DiskExplorerView::rebuild);
        connect(root, &NodeRoot::deviceAdded, this, &DiskExplorerView::rebuild);
        connect(root, &NodeRoot::deviceRemoved, this, &DiskExplorerView::rebuild);
        connect(root, &NodeRoot::deviceUpdateComplete, this, &DiskExplorerView::rebuild);
        // The items point at nodes whose kernel objects go: drop them first.
        connect(root, &NodeRoot::storageReplaced, m_tree, &QTreeWidget::clear);
    }
    rebuild();
}

void DiskExplorerView::fillActionsMenu(QMenu* menu)
{
    Framework::Application* app = Framework::Application::instance();
    if (!menu || !app)
        return;
    menu->clear();
    const QList<QStringList> groups{
        {QStringLiteral("cmdRefresh"), QStringLiteral("cmdUpdate"), QStringLiteral("cmdProperties")},
        {QStringLiteral("cmdNode_Browse"), QStringLiteral("cmdOpenInOSBrowser"), QStringLiteral("cmdRemove")},
        {QStringLiteral("cmdDI_Create"), QStringLiteral("cmdDI_Verify")},
        {QStringLiteral("cmdNode_Stop"), QStringLiteral("cmdNode_StopAll")}};
    for (const QStringList& group : groups) {
        if (!menu->isEmpty())
            menu->addSeparator();
        for (const QString& id : group) {
            if (QAction* command = app->action(id, this))
                menu->addAction(command);
        }
    }
}

NodeCoreList DiskExplorerView::selectedNodes() const
{
    if (m_selectionPage == m_devices)
        return m_devices->selectedNodes();
    NodeCoreList nodes;
    for (QTreeWidgetItem* item : m_tree->selectedItems()) {
        if (auto* node = reinterpret_cast<NodeCore*>(item->data(0, Qt::UserRole).value<quintptr>()))
            nodes << node;
    }
    return nodes;
}

// The commanders act on this view's rows from now on.
void DiskExplorerView::onRowsSelected()
{
    m_selectionPage = nullptr;
    reportSelection(this, selectedNodes());
}

void DiskExplorerView::reportSelection(INodeSource* page, const NodeCoreList& nodes)
{
    m_selectionPage = page == this ? nullptr : page;
    if (Framework::Application* app = Framework::Application::instance()) {
        app->onSelectionSourceChanges(this);
        app->commanders().onSelectionChanged(this, nodes);
    }
    emit selectionChanged(this, nodes);
}

// Until the nodes have menus of their own: the view's node commands.
void DiskExplorerView::showContextMenu(const QPoint& position)
{
    if (!m_tree->itemAt(position))
        return;
    QMenu menu(this);
    fillActionsMenu(&menu);
    if (!menu.isEmpty())
        menu.exec(m_tree->viewport()->mapToGlobal(position));
}

void DiskExplorerView::rebuild()
{
    m_tree->clear();
    if (NodeRoot* root = NodeRoot::existingInstance())
        addChildren(m_tree->invisibleRootItem(), root);
}

void DiskExplorerView::addChildren(QTreeWidgetItem* item, NodeCore* node)
{
    for (NodeCore* child : node->items().nodes) {
        auto* row = new QTreeWidgetItem(item, {child->text(2), child->text(28), child->text(36), child->text(17),
                                               child->text(32)});
        row->setIcon(0, child->icon());
        row->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(child)));
        auto* holder = dynamic_cast<NodeStatic*>(child);
        if (holder && (holder->hasChildren() || !holder->testAny(+NodeAttr::Populated)))
            row->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
}

void DiskExplorerView::onExpanded(QTreeWidgetItem* item)
{
    if (item->childCount() > 0)
        return;
    auto* node = reinterpret_cast<NodeCore*>(item->data(0, Qt::UserRole).value<quintptr>());
    if (!node)
        return;
    if (!node->testAny(+NodeAttr::Populated))
        Threads::NodeTagged::runAndWait(node, false, false);
    addChildren(item, node);
    if (item->childCount() == 0)
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

// The explorer's default action: the node opens in the hex editor.
void DiskExplorerView::onActivated(QTreeWidgetItem* item)
{
    auto* node = item ? reinterpret_cast<NodeCore*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
    if (!node)
        return;
    if (HexEditor::Commander* editor = Solution::Commander::hexEditorCommander())
        emit editor->openInHexEditor(node);
}

void DiskExplorerView::setViewMode(ViewMode mode)
{
    m_mode = mode;
    m_pages->setCurrentWidget(mode == DeviceList ? static_cast<QWidget*>(m_devices) : m_tree);
    emit viewUpdated();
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


/*
 * Builds a tab around one navigator and ties it to the node tree, the processing kernel and the
 * application's commanders. Selection changes come in from the navigator, refresh the context tool
 * bar and the filter bar, and go out again as the view's own signal. The control tool bar is
 * filled on first request, so code that needs its actions asks for the bar first. Events that take
 * the storage away from under the node end in closeForGood, which clears m_root; the handlers that
 * look at the node then do nothing.
 */
#include "DiskBrowserView.h"

#include "DiskExplorerView.h"
#include "ExplorerNodeTreeCtrl.h"
#include "FileNavigatorCtrl.h"
#include "FilterBarCtrl.h"

#include "Application.h"
#include "FeatureCommanderList.h"
#include "IProcessingKernel.h"
#include "NodeAttr.h"
#include "NodeDevice.h"
#include "NodeRoot.h"
#include "ToolBarCtrl.h"
#include "WindowManager.h"
#include "tasks/ProcessTag.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

namespace {

const QString BaseName = QStringLiteral("browser");

// What the browser shows below its node: disks, volumes, folders and files
// of every kind, free space listed, entries of every attribute.
constexpr BrowserFilter BrowserViewFilter{0xEA, 0xFFFFFFFF, 0x20, 0, 0x7FFFFFFF};

// The three menu masks share 0x804 and differ in one high bit each: 0x100000, 0x200000 or
// 0x400000. They are handed unchanged to NodeCoreList::contextMenu.
constexpr quint32 ActionsMenuFlags = 0x100804;
constexpr quint32 EditMenuFlags = 0x200804;
constexpr quint32 ContextMenuFlags = 0x400804;
constexpr quint32 ToolBarFlags = 0x802;

// Bits of the browsed node's attributes(). One matching bit is enough: a node with only 0x8 gets
// the free space choice but not the choices about disks.
constexpr quint32 KindsWholeTree = 0x1 | 0x2;
constexpr quint32 KindsWithFreeSpace = 0x1 | 0x2 | 0x8;

// Null without an application object, so callers test the result before they add it.
QAction* command(const char* id)
{
    Framework::Application* app = Framework::Application::instance();
    return app ? app->action(QLatin1String(id)) : nullptr;
}

// Looks at the last entry only, which is enough to keep a menu from starting with a separator or
// holding two in a row. It may therefore be called after a group that came out empty.
void addSeparatorIfNeeded(QMenu* menu)
{
    if (!menu->isEmpty() && !menu->actions().constLast()->isSeparator())
        menu->addSeparator();
}

}

DiskBrowserView::DiskBrowserView(NodeCore* root, quint32 attributes, QWidget* parent)
    : GenericView(BaseName, parent, attributes), m_root(root)
{
    // Each node's view has a name, and settings, of its own.
    m_name = BaseName + (root ? root->key() : BaseName);
    // saveXml and loadXml find the navigator's settings by this name, so it must be set before
    // load() below. A null root gives "browserbrowser".
    setObjectName(m_name);
    if (root) {
        setWindowIcon(root->icon());
        setWindowTitle(tr("Browsing %1").arg(root->text(2)));
    } else {
        setWindowIcon(QIcon(QStringLiteral(":/sign/error")));
        setWindowTitle(tr("Error"));
    }
    setDockOptions(AnimatedDocks | AllowNestedDocks | AllowTabbedDocks);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);

    // storageReplaced and childrenReplaced share one slot because the question is the same for
    // both: does the browsed node lie below the node that was replaced?
    if (NodeRoot* tree = root ? NodeRoot::ownerOf(root) : nullptr) {
        connect(tree, &NodeRoot::deviceRemoved, this, &DiskBrowserView::onDeviceRemoved);
        connect(tree, &NodeRoot::refreshStarted, this, &DiskBrowserView::onRefreshStarted);
        connect(tree, &NodeRoot::refreshCompleted, this, &DiskBrowserView::onRefreshCompleted);
        connect(tree, &NodeRoot::storageReplaced, this, &DiskBrowserView::onNodesReplaced);
        connect(tree, &NodeRoot::childrenReplaced, this, &DiskBrowserView::onNodesReplaced);
    }
    Framework::Application* app = Framework::Application::instance();
    // The view also works without an application or a kernel; it then has no commanders to tell
    // and does not hear of tasks.
    if (app) {
        if (Framework::IProcessingKernel* kernel = app->processingKernel())
            connect(kernel, &Framework::IProcessingKernel::executionStart, this, &DiskBrowserView::onExecutionStart);
        connect(this, &DiskBrowserView::selectionSource, app, &Framework::Application::onSelectionSourceChanges);
    }

    m_navigator = new FileNavigatorCtrl(NavigatorAttributes, this);
    m_navigator->setMenuFlags(NavigatorMenuFlags);
    // Qt runs slots in the order they were connected, so the commanders hear of a new selection
    // before this view updates its tool bars.
    if (app)
        connect(m_navigator, &FileNavigatorCtrl::selectionChanged, &app->commanders(),
                &FeatureCommanderList::onSelectionChanged);
    connect(m_navigator, &FileNavigatorCtrl::selectionChanged, this, &DiskBrowserView::onSelectionChanged);
    connect(m_navigator, &FileNavigatorCtrl::selectionActivated, this, &DiskBrowserView::onSelectionActivated);
    m_navigator->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(m_navigator);

    // The navigator must exist by now: filling the control tool bar asks it for its filter
    // actions, its pane flag and its selection.
    addToolBar(Qt::TopToolBarArea, defaultToolBar());
    addToolBar(Qt::TopToolBarArea, contextToolBar());
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, controlToolBar());

    if (root) {
        const quint16 modelAttributes = 0;
        m_navigator->setRootNode(root, &modelAttributes, &BrowserViewFilter);
    }
    load();
}

DiskBrowserView::~DiskBrowserView()
{
    // Blocked, not disconnected: Qt's own listeners must still hear of its
    // end (see the explorer view).
    m_navigator->blockSignals(true);
    // A commander keeps a plain pointer to its selection source, and any of these four may be that
    // source. They are cleared here, while the navigator can still be asked for its tree and list.
    forgetSelectionSources({this, m_navigator, m_navigator->navigationTree(), m_navigator->fileList()});
}

// ---- Names and side views

QString DiskBrowserView::viewName() const
{
    return m_name;
}

QString DiskBrowserView::helpTopic() const
{
    return QStringLiteral("explorer-files");
}

QString DiskBrowserView::helpAnchor() const
{
    return BaseName;
}

bool DiskBrowserView::usesSideView(const QString& sideView) const
{
    for (const char* name : {"smart", "properties", "view-console", "file-preview"}) {
        if (sideView == QLatin1String(name))
            return true;
    }
    return false;
}

QSize DiskBrowserView::sizeHint() const
{
    return QSize(480, 320);
}

// ---- Tool bars

Framework::ToolBarCtrl* DiskBrowserView::defaultToolBar()
{
    Framework::ToolBarCtrl* bar = GenericView::defaultToolBar();
    // Only an empty bar is filled, so asking for it again does not add the command twice.
    if (bar->actions().isEmpty()) {
        if (QAction* refresh = command("cmdRefresh"))
            bar->addAction(refresh);
    }
    return bar;
}

// The first call creates m_navigatorPane, m_customizeMenu and m_filterBar; until then they are
// null. fillViewMenu and loadXml call this just for that effect.
Framework::ToolBarCtrl* DiskBrowserView::controlToolBar()
{
    Framework::ToolBarCtrl* bar = GenericView::controlToolBar();
    if (bar->actions().isEmpty())
        fillControlToolBar();
    return bar;
}

// The filter choices that change what the node shows: the disks' own only
// above the disks, free space only down to a disk.
void DiskBrowserView::fillControlToolBar()
{
    m_customizeMenu = new QMenu(tr("Customize "), this);
    // A key for which the navigator has no action is left out, which is why the groups below are
    // parted with addSeparatorIfNeeded.
    const auto place = [this](const char* key) {
        if (QAction* action = m_navigator->filterAction(QLatin1String(key)))
            m_customizeMenu->addAction(action);
    };
    // A null root counts as kind 0: only the system entries choice and the pane choice can then
    // appear.
    const quint32 kind = m_root ? m_root->attributes() : 0;
    if (kind & KindsWholeTree) {
        place("bmfMyComp");
        addSeparatorIfNeeded(m_customizeMenu);
        for (const char* key : {"bmfDevices", "bmfSysDvc", "bmfRemovable", "bmfNotReady"})
            place(key);
    }
    addSeparatorIfNeeded(m_customizeMenu);
    if (kind & KindsWithFreeSpace)
        place("bmfUnalloc");
    place("bmfSysEntries");
    addSeparatorIfNeeded(m_customizeMenu);

    m_navigatorPane = m_customizeMenu->addAction(tr("Navigator Pane"));
    m_navigatorPane->setCheckable(true);
    m_navigatorPane->setShortcut(QKeySequence());
    m_navigatorPane->setToolTip(tr("Show or hide Navigator pane"));
    m_navigatorPane->setChecked(m_navigator->testAny(+FileNavigatorAttr::NavigationPane));
    m_customizeMenu->setToolTipsVisible(true);
    connect(m_navigatorPane, &QAction::triggered, this, &DiskBrowserView::onNavigatorPane);

    m_customizeButton = new QAction(QIcon(QStringLiteral(":/tools/settings")), m_customizeMenu->title(), this);
    m_customizeButton->setIconText(m_customizeMenu->title());
    m_customizeButton->setMenu(m_customizeMenu);
    // The base class is asked directly: this class's own controlToolBar() would find the bar still
    // empty and call this method again without end.
    Framework::ToolBarCtrl* bar = GenericView::controlToolBar();
    bar->addAction(m_customizeButton);
    // The tool bar makes the button when the action is added, so the popup mode can be set only
    // afterwards. With InstantPopup a plain click opens the menu.
    if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(m_customizeButton)))
        button->setPopupMode(QToolButton::InstantPopup);

    m_filterBar = new FilterBarCtrl(bar);
    bar->addWidget(m_filterBar)->setObjectName(QStringLiteral("filter-bar"));
    // Qt offers an action's shortcut through the widgets that hold the action; adding it to the
    // view ties the shortcut to the whole view and not just to the bar.
    addAction(m_filterBar->focusAction);
    connect(m_filterBar, &FilterBarCtrl::triggerFilter, this, &DiskBrowserView::onTriggerFilter);
    updateFilterBar(selectedNodes());
}

void DiskBrowserView::updateFilterBar(const NodeCoreList& nodes)
{
    if (!m_filterBar)
        return;
    // A file selected in the list leaves the bar on: the filter then
    // applies to the folder the list shows.
    bool containers = false;
    for (NodeCore* node : nodes)
        containers = containers || dynamic_cast<IFileContainer*>(node);
    // Asked only when no selected node is a container itself, so a selected file still counts if
    // the navigator names a target for the filter.
    containers = containers || (m_navigator && !m_navigator->filterTargets().isEmpty());
    m_filterBar->setEnabled(containers);
    m_filterBar->focusAction->setEnabled(containers);
    m_filterBar->setToolTip(containers ? QString() : tr("Select a volume or folder to filter its files"));
}

// Connected to triggered, which setChecked does not emit: setting the check mark in loadXml
// neither comes back here nor saves.
void DiskBrowserView::onNavigatorPane(bool shown)
{
    m_navigator->setFlag(+FileNavigatorAttr::NavigationPane, shown);
    save();
}

// ---- Selection

NodeCoreList DiskBrowserView::selectedNodes() const
{
    return m_navigator ? m_navigator->selectedNodes() : NodeCoreList();
}

void DiskBrowserView::onViewActivated()
{
    GenericView::onViewActivated();
    announceSelection();
}

void DiskBrowserView::onSelectionChanged(INodeSource* source, NodeCoreList nodes)
{
    // The semaphore has one permit. If the tool bar update or a listener changes the selection
    // again, tryAcquire fails and the nested change is dropped instead of recursing. Any new exit
    // between here and the release must give the permit back, or later changes are ignored for
    // good.
    if (!source || !m_updateGuard.tryAcquire())
        return;
    contextToolBar()->setNodeActions(source->selectedNodes(), ToolBarFlags);
    updateFilterBar(source->selectedNodes());
    emit selectionChanged(source, nodes);
    // Released before viewUpdated, so a selection change made by a listener of that signal is
    // handled normally.
    m_updateGuard.release();
    emit viewUpdated();
}

void DiskBrowserView::onSelectionActivated(INodeSource* source, NodeCoreList nodes)
{
    triggerDefaultActions(nodes);
    emit selectionActivated(source, nodes);
}

void DiskBrowserView::onTriggerFilter(NodeFilter& filter)
{
    if (m_navigator)
        m_navigator->onFileFilter(filter);
}

// ---- Menus of the main window

void DiskBrowserView::fillActionsMenu(QMenu* menu)
{
    if (!menu)
        return;
    menu->clear();
    QList<QAction*> extras;
    if (QAction* refresh = command("cmdRefresh"))
        extras << refresh;
    addNodeMenuActions(menu, selectedNodes(), ActionsMenuFlags, extras);
}

void DiskBrowserView::fillEditMenu(QMenu* menu)
{
    if (!menu)
        return;
    menu->clear();
    QList<QAction*> extras;
    if (QAction* refresh = command("cmdRefresh"))
        extras << refresh;
    addNodeMenuActions(menu, selectedNodes(), EditMenuFlags, extras);
}

// Unlike the two menus above, this one is not cleared: entries the caller has put in stay, and the
// node's follow them.
void DiskBrowserView::fillContextMenu(QMenu* menu)
{
    if (!menu)
        return;
    QList<QAction*> extras;
    if (QAction* refresh = command("cmdRefresh"))
        extras << refresh;
    addNodeMenuActions(menu, selectedNodes(), ContextMenuFlags, extras);
}

void DiskBrowserView::fillViewMenu(QMenu* menu)
{
    if (!menu)
        return;
    // Makes sure that m_navigatorPane exists before it is added.
    controlToolBar();
    menu->addAction(m_navigatorPane);
    GenericView::fillViewMenu(menu);
}

// ---- Storage and task events

void DiskBrowserView::onRefreshStarted(bool)
{
    setEnabled(false);
}

void DiskBrowserView::onRefreshCompleted()
{
    setEnabled(true);
}

// True when the node is the browsed one or lies above it. A view of a folder lies on the folder's
// disk, but a view of the disk does not lie on the folder. A null on either side gives false.
bool DiskBrowserView::liesOn(const NodeCore* node) const
{
    return m_root && node && (m_root == node || m_root->isDescendantOf(node));
}

void DiskBrowserView::onDeviceRemoved(NodeDevice* device)
{
    if (liesOn(device))
        closeForGood();
}

// A task on the disk, or on a disk of the same RAID set, changes what the
// view reads under its hands.
void DiskBrowserView::onExecutionStart(ProcessTag* tag)
{
    NodeCore* target = tag ? tag->target() : nullptr;
    auto* disk = target ? dynamic_cast<NodeDevice*>(target->deviceNode()) : nullptr;
    // A task without a target, or whose target has no disk behind it, leaves the view open.
    if (!disk || !m_root)
        return;
    QList<NodeDevice*> disks{disk};
    disks += disk->relatedDevices();
    for (NodeDevice* each : qAsConst(disks)) {
        if (liesOn(each)) {
            closeForGood();
            return;
        }
    }
}

// Stricter than liesOn, which also accepts the browsed node itself. For a view of a partition,
// replacing the disk's children closes it, while replacing the partition's own children does not.
void DiskBrowserView::onNodesReplaced(NodeCore* node)
{
    // The node itself stays (its model drops the rows); what lies below goes.
    if (m_root && node && m_root != node && m_root->isDescendantOf(node))
        closeForGood();
}

void DiskBrowserView::closeForGood()
{
    // The tree is found through m_root, so this must come before the pointer is cleared. The
    // kernel stays connected, but onExecutionStart returns at once when m_root is null.
    if (NodeRoot* tree = NodeRoot::ownerOf(m_root))
        disconnect(tree, nullptr, this, nullptr);
    m_root = nullptr;
    // Both flags are set before close() so that they hold while it runs. Saving needs no node by
    // then, since the settings are found by the object name.
    setFlag(Framework::ViewAttr::DeleteOnClose, true);
    setFlag(Framework::ViewAttr::Persistent, false);
    close();
}

// ---- Settings

void DiskBrowserView::saveXml(SettingsXmlElement element, bool write)
{
    // The inner calls get false, so the document is written at most once, after both parts are in
    // it.
    GenericView::saveXml(element, false);
    m_navigator->saveXml(element.child(objectName()), false);
    if (write)
        element.save();
}

void DiskBrowserView::loadXml(SettingsXmlElement element)
{
    GenericView::loadXml(element);
    // A node without stored settings hands the navigator an empty element.
    const SettingsXmlElement own = element.hasChild(objectName()) ? element.child(objectName()) : SettingsXmlElement();
    m_navigator->loadXml(own);
    controlToolBar();
    // The navigator may have taken another pane flag from the settings, so the check mark is set
    // again after loading.
    m_navigatorPane->setChecked(m_navigator->testAny(+FileNavigatorAttr::NavigationPane));
}

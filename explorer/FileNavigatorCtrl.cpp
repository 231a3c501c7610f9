/*
 * Builds a browser for disks and folders from a navigation tree, a list beside it, a path bar
 * above and a set of checkable filter actions. Both panes show one DiskBrowserModel, which
 * setRootNode creates and this class owns; the tree receives it and hands it to the linked list.
 * Selecting in the tree sets the list's root, a new list root updates the path bar, and m_active
 * remembers the visible pane that last reported an item. When the model asks for a node's rows,
 * onFetchMeMore starts a scan or a population in the progress window. Filter changes go from the
 * actions to the model and are then saved as XML.
 */
#include "FileNavigatorCtrl.h"

#include "DiskBrowserModel.h"
#include "ExplorerNodeTreeCtrl.h"
#include "FileNavigatorPathCtrl.h"
#include "GuardTry.h"
#include "NodeSortFilterModel.h"

#include "Application.h"
#include "FeatureCommanderList.h"
#include "NodeAttr.h"
#include "NodeDrive.h"
#include "NodeRoot.h"
#include "commands/Commander.h"
#include "progress/ProgressSimpleDlg.h"

#include <QAction>
#include <QSplitter>
#include <QVBoxLayout>

#include <cstring>

namespace {

// Masks for the attribute word of a node. NodeFolderOrFile, 0xC0, joins the bits 0x40 and 0x80, so
// testing for any of them accepts either kind.
constexpr quint32 NodeQueuedOrBusy = 0x600000;
constexpr quint32 NodeReady = 0x100000;
constexpr quint32 NodeScanned = 0x4000000;
constexpr quint32 NodePopulated = 0x2000000;
constexpr quint32 NodeDriveKind = 0x20;
constexpr quint32 NodePartitionKind = 0x10;
constexpr quint32 NodeFolderOrFile = 0xC0;

// Bits of the model's BrowserFilter: the Kinds values belong to nodeKinds, the Devices values to
// deviceFlags, the Partitions values to the include and exclude words and EntriesSystem to
// entryAttributes.
constexpr quint32 KindsMyComputer = 0x2;
constexpr quint32 KindsNetwork = 0x4;
constexpr quint32 KindsDevices = 0x8;
constexpr quint32 KindsFolders = 0x40;
constexpr quint32 KindsFiles = 0x80;
constexpr quint32 DevicesVirtual = 0x8;
constexpr quint32 DevicesRemovable = 0x10;
constexpr quint32 DevicesSystem = 0x10000;
constexpr quint32 DevicesNotReady = 0x20000;
constexpr quint16 PartitionsUnallocated = 0x20;
// 0x19 is 0x10, 0x8 and 0x1 together. They are switched as one, and the partitions action shows as
// checked only when all three are set.
constexpr quint16 PartitionsAll = 0x19;
constexpr quint32 EntriesSystem = 0x10000004;

constexpr quint32 TreeWordAtStart = 0xF750;
constexpr quint32 TreeWord = 0x10;
// Contains AutoScroll, AlternatingRows, AutoResize, Header, MovableSections and UserSizedSections,
// among others. Sorting and FlatList are left out because changed() adds them according to the
// navigator's own attributes.
constexpr quint32 ListWord = 0x10 | 0xF140;
constexpr quint32 ListSorting = 0x200;
constexpr quint32 ListFlat = 0x2;
constexpr quint16 ProxyShowFiles = 0x1;
constexpr int StartMenuFlags = 0x800;
constexpr int TitleColumn = 2;

const QString NavigatorTag = QStringLiteral("navigator");

void setBits(quint32& word, quint32 bits, bool on)
{
    word = on ? (word | bits) : (word & ~bits);
}

void setBits16(quint16& word, quint16 bits, bool on)
{
    word = on ? quint16(word | bits) : quint16(word & ~bits);
}

// Returns the first commander of the application that is a Core::Commander. Null means there is no
// application or no such commander, and the navigator then links its model to nodeChanged
// directly.
Core::Commander* coreCommander()
{
    Framework::Application* application = Framework::Application::instance();
    if (!application)
        return nullptr;
    for (IFeatureCommander* commander : application->commanders().commanders()) {
        if (auto* core = dynamic_cast<Core::Commander*>(commander))
            return core;
    }
    return nullptr;
}

}

// The panes and the path bar are built before the closing set(attributes), because changed() works
// on them.
FileNavigatorCtrl::FileNavigatorCtrl(const quint8& attributes, QWidget* parent)
    : FileNavigatorPane(parent), Attributes<FileNavigatorAttr>(attributes)
{
    setMinimumHeight(140);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    // Null when the parent does not store settings; save() then writes to the shared settings
    // itself.
    m_owner = dynamic_cast<IPersistenceXML*>(parent);

    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pathBar = new FileNavigatorPathCtrl(this);
    connect(m_pathBar, qOverload<int>(&FileNavigatorPathCtrl::stepUp), this, &FileNavigatorCtrl::onStepUp);
    layout->addWidget(m_pathBar);

    const Qt::ContextMenuPolicy menus =
        testAny(+FileNavigatorAttr::ContextMenus) ? Qt::DefaultContextMenu : Qt::NoContextMenu;
    m_tree = new ExplorerNodeTreeCtrl(this);
    m_tree->setObjectName(QStringLiteral("treeExplorerNavigator"));
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setMenuFlags(StartMenuFlags);
    m_tree->setContextMenuPolicy(menus);
    m_tree->setMinimumWidth(250);
    m_tree->setExpandsOnDoubleClick(true);
    m_tree->set(TreeWordAtStart);
    // A single column id makes the tree control hide its header and stretch the column over the
    // full width.
    m_tree->setColumnIds({TitleColumn});
    QSizePolicy treePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    treePolicy.setHorizontalStretch(0);
    treePolicy.setVerticalStretch(0);
    treePolicy.setHeightForWidth(m_tree->sizePolicy().hasHeightForWidth());
    m_tree->setSizePolicy(treePolicy);
    connect(m_tree, &ExplorerNodeTreeCtrl::selectionChanged, this, &FileNavigatorCtrl::selectionChanged);
    connect(m_tree, &ExplorerTreeCtrl::itemSelected, this, [this] { setActiveView(m_tree); });

    m_list = new ExplorerNodeTreeCtrl(this);
    m_list->setObjectName(QStringLiteral("treeExplorerFileList"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setMenuFlags(StartMenuFlags);
    m_list->setContextMenuPolicy(menus);
    m_list->setExpandsOnDoubleClick(true);
    // From here on the list follows the tree: it receives the tree's model and shows the children
    // of the row selected there. Activating a row in the list moves the tree in turn.
    m_tree->setLinkedView(m_list);
    // Activation in the navigation tree only moves the list.
    connect(m_list, &ExplorerNodeTreeCtrl::selectionActivated, this, &FileNavigatorCtrl::selectionActivated);
    connect(m_list, &ExplorerNodeTreeCtrl::selectionChanged, this, &FileNavigatorCtrl::selectionChanged);
    connect(m_list, &ExplorerTreeCtrl::rootSelected, m_pathBar, &FileNavigatorPathCtrl::onRootItemSelected);
    connect(m_list, &ExplorerTreeCtrl::itemSelected, this, [this] { setActiveView(m_list); });

    if (Framework::Application* application = Framework::Application::instance())
        connect(this, &FileNavigatorCtrl::selectionSource, application,
                &Framework::Application::onSelectionSourceChanges);

    addFilterAction(QStringLiteral("bmfMyComp"), tr("Show My Computer"));
    addFilterAction(QStringLiteral("bmfNetwork"), tr("Show Local Network"));
    addFilterAction(QStringLiteral("bmfSysDvc"), tr("Show System Disks"));
    addFilterAction(QStringLiteral("bmfVirtDvc"), tr("Show Virtual Disks"));
    addFilterAction(QStringLiteral("bmfSysEntries"), tr("Show System Files"));
    addFilterAction(QStringLiteral("bmfNotReady"), tr("Show Not Ready Devices"));
    addFilterAction(QStringLiteral("bmfPartitions"), tr("Show Partitions"));
    addFilterAction(QStringLiteral("bmfUnalloc"), tr("Show Unallocated Space"));
    addFilterAction(QStringLiteral("bmfRemovable"), tr("Show Removable Disks"));
    addFilterAction(QStringLiteral("bmfDevices"), tr("Show Devices"));

    // The node's rows are loaded once its work has ended; without the
    // application's commander the model hears it here.
    if (Core::Commander* commander = coreCommander())
        connect(this, &FileNavigatorCtrl::nodeChanged, commander, &Core::Commander::onNodeChanged);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_tree);
    m_splitter->addWidget(m_list);
    layout->addWidget(m_splitter);
    // The list is at index 1 and has stretch 4 while the tree has 0, so extra width goes to the
    // list.
    m_splitter->setStretchFactor(1, 4);
    connect(m_splitter, &QSplitter::splitterMoved, this, &FileNavigatorCtrl::onSplitterMoved);

    set(attributes);
}

// One call empties both panes, since the tree passes the null model on to the linked list.
FileNavigatorCtrl::~FileNavigatorCtrl()
{
    // The panes let go of the model before it goes.
    m_tree->setSourceModel(nullptr);
    delete m_model;
    m_model = nullptr;
}

// The key serves as object name and as lookup key. The link is to triggered, not toggled:
// setChecked does not emit triggered, so updateFilterActions can set the marks without filtering
// again.
void FileNavigatorCtrl::addFilterAction(const QString& key, const QString& text)
{
    auto* action = new QAction(text, this);
    action->setObjectName(key);
    action->setCheckable(true);
    connect(action, &QAction::triggered, this, &FileNavigatorCtrl::onModelFiltering);
    m_filterActions.insert(key, action);
}

// Gives null for an unknown key. updateFilterActions uses the result without a test, so each key
// it names must have been added in the constructor.
QAction* FileNavigatorCtrl::filterAction(const QString& key) const
{
    return m_filterActions.value(key, nullptr);
}

bool FileNavigatorCtrl::isChecked(const char* key) const
{
    QAction* action = m_filterActions.value(QLatin1String(key), nullptr);
    return action && action->isChecked();
}

void FileNavigatorCtrl::setMenuFlags(const int& flags)
{
    m_tree->setMenuFlags(quint32(flags));
    m_list->setMenuFlags(quint32(flags));
}

// ---- Attributes

void FileNavigatorCtrl::changed(Word, Word)
{
    // A change that comes before the tree is built has nothing to act on; the constructor sets the
    // word again once the panes exist.
    if (!m_tree)
        return;
    m_tree->set(TreeWord);
    // The tree opens on double click whatever its word says.
    m_tree->setExpandsOnDoubleClick(true);
    quint32 list = ListWord;
    if (testAny(+FileNavigatorAttr::SortedList))
        list |= ListSorting;
    // With a navigation pane or a path bar the list shows one level at a time. With neither of
    // them it stays a tree that can be expanded.
    if (testAny(quint8(+FileNavigatorAttr::NavigationPane | +FileNavigatorAttr::PathBar)))
        list |= ListFlat;
    m_list->set(list);
    m_pathBar->setVisible(testAny(+FileNavigatorAttr::PathBar));
    connectFocusRequests();
    m_tree->setVisible(testAny(+FileNavigatorAttr::NavigationPane));
    const Qt::ContextMenuPolicy menus =
        testAny(+FileNavigatorAttr::ContextMenus) ? Qt::DefaultContextMenu : Qt::NoContextMenu;
    m_tree->setContextMenuPolicy(menus);
    m_list->setContextMenuPolicy(menus);
}

// Sends the model's focus requests to one pane: the tree while NavigationPane is set, otherwise
// the list. The old link is cut first, so switching the pane on or off does not leave both
// following. It has to run again for each new model.
void FileNavigatorCtrl::connectFocusRequests()
{
    disconnect(m_focusLink);
    m_focusLink = QMetaObject::Connection();
    if (!m_model)
        return;
    ExplorerNodeTreeCtrl* target = testAny(+FileNavigatorAttr::NavigationPane) ? m_tree : m_list;
    m_focusLink = connect(m_model, &DiskBrowserModel::nodeSetFocus, target, &ExplorerTreeCtrl::onNodeSetFocus);
}

// ---- Model

void FileNavigatorCtrl::setDocumentRoot(NodeCore* node)
{
    setRootNode(node, nullptr, nullptr);
}

// Replaces the model in a fixed order: empty the panes, delete the old model, find the root, build
// and link the new model, and only then show it. A null node just empties the navigator. Null
// attributes mean 0, and a null filter means documentFilter().
void FileNavigatorCtrl::setRootNode(NodeCore* node, const quint16* modelAttributes, const BrowserFilter* filter)
{
    m_tree->setSourceModel(nullptr);
    // No pane is active until one reports an item again, and selectedNodes() is empty until then.
    m_active = nullptr;
    m_attachOnShow = false;
    // The navigator owns one model at a time.
    delete m_model;
    m_model = nullptr;
    disconnect(m_focusLink);
    if (!node)
        return;
    NodeStatic* root = nullptr;
    // A folder or file is replaced by the drive it lies on: its storage interface names the
    // volume, and the root of its tree looks up the drive. If one of these steps finds nothing,
    // the navigator stays empty.
    if (node->testAny(NodeFolderOrFile)) {
        auto* storage = dynamic_cast<IKernelStorage*>(node);
        NodeRoot* tree = NodeRoot::ownerOf(node);
        if (!storage || !tree)
            return;
        root = tree->findDrive(storage->volume());
    } else {
        root = dynamic_cast<NodeStatic*>(node);
    }
    if (!root)
        return;
    m_model = new DiskBrowserModel(root, modelAttributes ? *modelAttributes : 0,
                                   filter ? *filter : documentFilter());
    connect(m_model, &DiskBrowserModel::fetchMeMore, this, &FileNavigatorCtrl::onFetchMeMore);
    connect(m_model, &DiskBrowserModel::rebuilt, this, &FileNavigatorCtrl::onModelRebuilt);
    if (!coreCommander())
        connect(this, &FileNavigatorCtrl::nodeChanged, m_model, &DiskBrowserModel::onNodeChanged);
    connectFocusRequests();
    updateFilterActions();
    // A hidden pane reads nothing: the panes get the model when it shows.
    m_attachOnShow = !isVisible();
    // isVisible() is also false while a parent window is hidden, so a navigator filled before its
    // window opens waits for showEvent.
    if (!m_attachOnShow)
        attachModel();
}

void FileNavigatorCtrl::showEvent(QShowEvent* event)
{
    FileNavigatorPane::showEvent(event);
    if (m_attachOnShow && m_model) {
        // Cleared before attaching, so that later show events do not set the model again and throw
        // away what the user has opened.
        m_attachOnShow = false;
        attachModel();
    }
}

void FileNavigatorCtrl::attachModel()
{
    // The tree hands the model to the list it is linked with.
    m_tree->setSourceModel(m_model);
    showFilesInList();
}

// The list shows files only if the filter has both the folder and the file kind. The test needs
// 0x40 | 0x80 = 0xC0; with folders alone it yields 0x40 and the bit is cleared. The other bits of
// the list's filter word are kept.
void FileNavigatorCtrl::showFilesInList()
{
    const quint32 kinds = m_model ? m_model->filter().nodeKinds : 0;
    const quint16 word = m_list->filterAttributes();
    const bool files = (kinds & (KindsFolders | KindsFiles)) == (KindsFolders | KindsFiles);
    m_list->setFilterAttributes(files ? quint16(word | ProxyShowFiles) : quint16(word & ~ProxyShowFiles));
}

void FileNavigatorCtrl::setModelFilter(const BrowserFilter& filter)
{
    if (!m_model)
        return;
    // A filter with the same bytes is dropped here, so loading unchanged settings does not rebuild
    // the rows.
    if (std::memcmp(&filter, &m_model->filter(), sizeof(BrowserFilter)) == 0)
        return;
    // The rows are rebuilt in the background: the panes keep the model and
    // stay usable while a population runs, and the rows come when it ends.
    m_model->setFilter(filter);
    showFilesInList();
}

void FileNavigatorCtrl::onModelRebuilt()
{
    if (!m_active || !m_model)
        return;
    // After a rebuild the active pane starts again at the model's first row. The source index is
    // mapped through that pane's own proxy, since the two panes do not share one.
    const QModelIndex first = m_model->index(0, 0);
    if (NodeSortFilterModel* proxy = m_active->sortModel())
        m_active->setCurrentIndex(proxy->mapFromSource(first));
}

// ---- Filter actions

void FileNavigatorCtrl::onModelFiltering()
{
    // An empty semaphore means updateFilterActions is just setting the marks, and reading them
    // halfway would give a mixed filter.
    if (!m_model || m_guard.available() == 0)
        return;
    // Starts from a copy of the model's present filter, so fields and bits without an action keep
    // their values.
    BrowserFilter filter = m_model->filter();
    const bool devices = isChecked("bmfDevices");
    setBits(filter.nodeKinds, KindsNetwork, isChecked("bmfNetwork"));
    setBits(filter.nodeKinds, KindsMyComputer, isChecked("bmfMyComp"));
    setBits(filter.nodeKinds, KindsDevices, devices);
    setBits(filter.deviceFlags, DevicesSystem, isChecked("bmfSysDvc"));
    setBits(filter.deviceFlags, DevicesVirtual, isChecked("bmfVirtDvc"));
    setBits(filter.deviceFlags, DevicesRemovable, isChecked("bmfRemovable"));
    setBits(filter.deviceFlags, DevicesNotReady, isChecked("bmfNotReady"));
    const bool unallocated = isChecked("bmfUnalloc");
    // While devices are shown, the bit 0x20 goes into exactly one of the two words: include when
    // the action is checked, exclude when it is not. With devices off it is cleared in both.
    setBits16(filter.partitionInclude, PartitionsUnallocated, unallocated && devices);
    setBits16(filter.partitionExclude, PartitionsUnallocated, !unallocated && devices);
    setBits16(filter.partitionInclude, PartitionsAll, isChecked("bmfPartitions") && devices);
    setBits(filter.entryAttributes, EntriesSystem, isChecked("bmfSysEntries"));
    setModelFilter(filter);
    // Switching devices off has cleared the partition bits above, so the marks are read back from
    // the model instead of being left as clicked.
    updateFilterActions();
    save();
}

// Brings marks and enabled states in line with the model's filter. It holds m_guard meanwhile and
// does nothing without a model.
void FileNavigatorCtrl::updateFilterActions()
{
    const GuardTry guard(m_guard);
    if (!guard || !m_model)
        return;
    const BrowserFilter& filter = m_model->filter();
    const auto check = [this](const char* key, bool on) { filterAction(QLatin1String(key))->setChecked(on); };
    check("bmfMyComp", filter.nodeKinds & KindsMyComputer);
    check("bmfNetwork", filter.nodeKinds & KindsNetwork);
    check("bmfDevices", filter.nodeKinds & KindsDevices);
    check("bmfSysDvc", filter.deviceFlags & DevicesSystem);
    check("bmfVirtDvc", filter.deviceFlags & DevicesVirtual);
    check("bmfRemovable", filter.deviceFlags & DevicesRemovable);
    check("bmfNotReady", filter.deviceFlags & DevicesNotReady);
    check("bmfSysEntries", filter.entryAttributes & EntriesSystem);
    check("bmfUnalloc", filter.partitionInclude & PartitionsUnallocated);
    // All bits of 0x19 must be present: an include word of 0x18 leaves the action unchecked.
    check("bmfPartitions", (filter.partitionInclude & PartitionsAll) == PartitionsAll);
    const bool devices = filter.nodeKinds & KindsDevices;
    // These three say something about devices and are greyed out while devices are not shown. In
    // the same way, the system files action needs folders or files.
    for (const char* key : {"bmfNotReady", "bmfUnalloc", "bmfPartitions"})
        filterAction(QLatin1String(key))->setEnabled(devices);
    filterAction(QStringLiteral("bmfSysEntries"))->setEnabled(filter.nodeKinds & (KindsFolders | KindsFiles));
}

// ---- Selection

void FileNavigatorCtrl::setActiveView(ExplorerNodeTreeCtrl* view)
{
    // isHidden() is true only for a pane that was hidden itself, so a pane in a window not yet
    // shown can still become active.
    if (!view->isHidden())
        m_active = view;
}

NodeCoreList FileNavigatorCtrl::selectedNodes() const
{
    return m_active ? m_active->selectedNodes() : NodeCoreList();
}

void FileNavigatorCtrl::announceSource()
{
    // The call goes through the INodeSource interface, because announceSource is protected in
    // ExplorerTreeCtrl.
    if (m_active)
        static_cast<INodeSource*>(m_active)->announceSource();
}

void FileNavigatorCtrl::notifySelectionChanged()
{
    if (m_active)
        static_cast<INodeSource*>(m_active)->notifySelectionChanged();
}

// Climbs the given number of levels in the tree's proxy, starting from the tree's current row or,
// without a navigation pane, from the list's root translated into that proxy. Two levels up from a
// folder inside a folder of a drive is the drive. Climbing past the top gives an invalid index,
// which stands for the whole model.
void FileNavigatorCtrl::onStepUp(int level)
{
    NodeSortFilterModel* treeProxy = m_tree->sortModel();
    NodeSortFilterModel* listProxy = m_list->sortModel();
    if (!treeProxy || !listProxy)
        return;
    QModelIndex at = testAny(+FileNavigatorAttr::NavigationPane) ? m_tree->currentIndex()
                                                                 : treeProxy->mapFromSource(listProxy->mapToSource(m_list->rootIndex()));
    for (int i = 0; i < level && at.isValid(); ++i)
        at = at.parent();
    const auto Choose = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    if (at.isValid())
        m_tree->setCurrentIndex(at);
    // With an invalid index this only clears the selection.
    if (QItemSelectionModel* selection = m_tree->selectionModel())
        selection->select(at, Choose);
    if (at.isValid())
        return;
    // The top is no row that the tree could select, so the list is moved here directly. The proxy
    // gets its root before the view does, as in ExplorerTreeCtrl::onItemSelected.
    listProxy->setRoot(QModelIndex());
    m_list->setRootIndex(QModelIndex());
    if (QItemSelectionModel* selection = m_list->selectionModel())
        selection->select(QModelIndex(), Choose);
}

void FileNavigatorCtrl::onCollapseToDefault()
{
    if (m_active)
        m_active->onCollapseToDefault();
}

void FileNavigatorCtrl::onExpandNext()
{
    if (m_active)
        m_active->onExpandNext();
}

// Takes the selected nodes that are file containers. If there are none, the node whose content the
// list shows is used, provided it is a container, so the result can be empty.
NodeCoreList FileNavigatorCtrl::filterTargets() const
{
    NodeCoreList targets;
    for (NodeCore* node : selectedNodes())
        if (dynamic_cast<IFileContainer*>(node))
            targets.append(node);
    if (targets.isEmpty() && m_list) {
        NodeSortFilterModel* listProxy = m_list->sortModel();
        NodeCore* shown = listProxy && m_list->rootIndex().isValid() ? listProxy->nodeAt(m_list->rootIndex()) : nullptr;
        if (dynamic_cast<IFileContainer*>(shown))
            targets.append(shown);
    }
    return targets;
}

void FileNavigatorCtrl::onFileFilter(NodeFilter filter)
{
    if (!m_model)
        return;
    for (NodeCore* node : filterTargets()) {
        // A null result leaves the active pane where it is. With several targets the pane moves to
        // each result in turn and ends at the last.
        NodeCore* shown = m_model->filterFiles(node, filter);
        if (m_active && shown)
            m_active->onNodeSetFocus(shown);
    }
}

// ---- Reading nodes

NodeCoreList FileNavigatorCtrl::raidMemberDisks(NodeCore* drive) const
{
    NodeCoreList disks;
    if (auto* volume = dynamic_cast<NodeDrive*>(drive))
        volume->raidMemberDevices(disks);
    return disks;
}

// Chooses the one job that brings in a node's rows: a volume scan, a device scan or a population.
// A node that is already queued or busy is skipped, so no second job starts for it.
void FileNavigatorCtrl::onFetchMeMore(NodeStatic* node)
{
    if (!node || node->testAny(NodeQueuedOrBusy))
        return;
    const quint32 word = node->attributes();
    // Ready and not yet scanned means 0x100000 is set and 0x4000000 is not. With ScanOnExpand, a
    // word of 0x100020 is such a drive and gets a volume scan, while 0x100010 gets a device scan.
    const bool scans = testAny(+FileNavigatorAttr::ScanOnExpand) && (word & NodeReady) && !(word & NodeScanned);
    // A volume whose folders only a scan lists is scanned whenever it is
    // opened unscanned: populating it would show an empty volume.
    auto* drive = dynamic_cast<NodeDrive*>(node);
    const bool scanBuildsTree =
        drive && drive->treeComesFromScan() && (word & NodeReady) && !(word & NodeScanned);
    if ((scans || scanBuildsTree) && (word & NodeDriveKind)) {
        // The scan reads the member disks afresh: their rows leave the model
        // before the nodes behind them are deleted.
        for (NodeCore* disk : raidMemberDisks(node)) {
            // Never the disk the volume itself lies on: that would take the volume along.
            if (!disk || disk == node->deviceNode())
                continue;
            if (m_model)
                m_model->clearChildren(disk);
            disk->reset(true);
        }
        progressDialog()->startScanVolume(node, false, false);
        return;
    }
    if (scans && (word & NodePartitionKind)) {
        progressDialog()->startScanDevice(node);
        return;
    }
    // Reached when no scan applies. A node populated earlier starts nothing, so opening it again
    // does not read it again.
    if (!(word & NodePopulated))
        progressDialog()->startPopulate(node, false, false);
}

// Builds the window at first use, and the const_cast lets this const method make the navigator its
// parent, which deletes it. Each processed node is passed on as nodeChanged, which the commander
// or the model hears.
ProgressSimpleDlg* FileNavigatorCtrl::progressDialog() const
{
    // Most navigators never read anything: the window is not built at start-up.
    if (!m_progress) {
        auto* self = const_cast<FileNavigatorCtrl*>(this);
        m_progress = new ProgressSimpleDlg(self);
        m_progress->hide();
        connect(m_progress, &ProgressSimpleDlg::nodeProcessed, self, &FileNavigatorCtrl::nodeChanged);
    }
    return m_progress;
}

// ---- Settings

void FileNavigatorCtrl::onSplitterMoved(int, int)
{
    save();
}

// An owner found in the constructor does the saving. Without one, the navigator writes below the
// settings root and flushes at once.
void FileNavigatorCtrl::save()
{
    if (m_owner) {
        m_owner->save();
        return;
    }
    if (SettingsXml* settings = SettingsXml::instance())
        saveXml(settings->root(), true);
}

// Writes the attribute word, the model's filter and the splitter's state below a "navigator"
// element. Without a model the stored filter is left as it was. A caller that passes false for
// flush has to save the element itself.
void FileNavigatorCtrl::saveXml(SettingsXmlElement element, bool flush)
{
    const SettingsXmlElement own = element.child(NavigatorTag);
    own.writeAttribute(QStringLiteral("attr"), uint(value()));
    if (m_model) {
        const SettingsXmlElement filter = own.child(QStringLiteral("model")).child(QStringLiteral("filter"));
        const BrowserFilter& f = m_model->filter();
        filter.writeAttribute(QStringLiteral("n"), f.nodeKinds);
        filter.writeAttribute(QStringLiteral("d"), f.deviceFlags);
        filter.writeAttribute(QStringLiteral("pi"), uint(f.partitionInclude));
        filter.writeAttribute(QStringLiteral("pe"), uint(f.partitionExclude));
        filter.writeAttribute(QStringLiteral("f"), f.entryAttributes);
    }
    if (m_splitter)
        own.child(QStringLiteral("splitter")).child(QStringLiteral("state")).setHexText(m_splitter->saveState());
    if (flush)
        element.save();
}

void FileNavigatorCtrl::loadXml(SettingsXmlElement element)
{
    const SettingsXmlElement own = element.child(NavigatorTag);
    // Only whether the navigation pane shows comes back; the rest is the
    // window's. Nothing stored keeps the window's choice.
    if (own.element().hasAttribute(QStringLiteral("attr"))) {
        const quint8 word = quint8(own.readUInt({QStringLiteral("attr"), DefaultAttributes}));
        setMasked(+FileNavigatorAttr::NavigationPane, word);
    }
    if (m_model) {
        const SettingsXmlElement stored = own.child(QStringLiteral("model")).child(QStringLiteral("filter"));
        // Each field falls back to its present value, so a missing attribute changes nothing. If
        // all are missing, setModelFilter gets an equal filter and rebuilds no rows. Without a
        // model the stored filter is not read, so the model must be set before loading.
        BrowserFilter filter = m_model->filter();
        filter.nodeKinds = stored.readUInt({QStringLiteral("n"), filter.nodeKinds});
        filter.deviceFlags = stored.readUInt({QStringLiteral("d"), filter.deviceFlags});
        filter.partitionInclude = quint16(stored.readUInt({QStringLiteral("pi"), filter.partitionInclude}));
        filter.partitionExclude = quint16(stored.readUInt({QStringLiteral("pe"), filter.partitionExclude}));
        filter.entryAttributes = stored.readUInt({QStringLiteral("f"), filter.entryAttributes});
        setModelFilter(filter);
        updateFilterActions();
    }
    // Without a stored splitter element the panes keep the sizes they have.
    if (m_splitter && own.hasChild(QStringLiteral("splitter")))
        m_splitter->restoreState(own.child(QStringLiteral("splitter")).child(QStringLiteral("state")).hexTextToBytes());
}

// Resets the attribute word only; the model's filter and the splitter are not touched.
void FileNavigatorCtrl::resetDefaults()
{
    set(DefaultAttributes);
}

#include "DiskBrowserModel.h"

#include "Application.h"
#include "ApplicationLog.h"
#include "FeatureCommanderList.h"
#include "IProcessingKernel.h"
#include "ModelTagged.h"
#include "NodeColumnSets.h"
#include "NodeComputer.h"
#include "NodeContainer.h"
#include "NodeDevice.h"
#include "NodeDrive.h"
#include "NodeFolder.h"
#include "NodePartition.h"
#include "NodeRoot.h"
#include "NodeScanner.h"
#include "Population.h"
#include "commands/Commander.h"
#include "tasks/ProcessTag.h"
#include "Kernel/CEntry.h"

#include <QGuiApplication>
#include <QThread>

#include <memory>

namespace {

constexpr quint32 Fetched = +NodeIndexAttr::Fetched;
constexpr quint32 QueuedOrBusy = NodeAttr::Queued | NodeAttr::Busy;
constexpr quint32 FoldersAndFiles = NodeAttr::Folder | NodeAttr::File;
constexpr int FormattingKind = 13;

struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

bool within(quint32 bits, quint32 allowed)
{
    return (bits & ~allowed) == 0;
}

// Null for a node without children of its own.
NodeStatic* staticOf(NodeCore* node)
{
    return dynamic_cast<NodeStatic*>(node);
}

// A drive stands for its files through its root folder.
NodeStatic* contentsOf(NodeCore* node)
{
    if (auto* drive = dynamic_cast<NodeDrive*>(node))
        return drive->rootFolder();
    return staticOf(node);
}

// A volume of a family whose folders only a scan lists, not scanned yet: its
// empty root folder would look like an empty volume, so opening it scans.
bool waitsForScan(const NodeCore* node)
{
    const auto* drive = dynamic_cast<const NodeDrive*>(node);
    return drive && drive->treeComesFromScan() && !drive->testAny(+NodeAttr::Scanned);
}

int childCountOf(const NodeStatic* node)
{
    return node ? node->childCount() : 0;
}

// The node is the top or lies below it.
bool isInsideOf(const NodeCore* node, const NodeCore* top)
{
    if (!top)
        return false;
    for (const NodeCore* at = node; at; at = at->parent()) {
        if (at == top)
            return true;
    }
    return false;
}

}

struct DiskBrowserModel::PendingGroup {
    NodeFileContainer* group;
    NodeFilter filter;
    NodeGuard<NodeCore> folder;
};

DiskBrowserModel::DiskBrowserModel(NodeStatic* root, quint16 attributes, const BrowserFilter& filter)
    : Attributes<DiskBrowserModelAttr>(attributes), m_rootNode(root), m_filter(filter)
{
    if (root) {
        auto* record = new NodeRootIndex(nullptr);
        record->setFlag(BrowserComputerOrDiskRow, true);
        setRootRecord(record);
        addNode(record, root, true);
    }
    connectSources();
}

DiskBrowserModel::~DiskBrowserModel()
{
    // A rebuild on its way holds this model; it ends at once.
    for (const QPointer<Threads::ModelTagged>& thread : qAsConst(m_rebuilds)) {
        if (thread)
            thread->wait();
    }
    // The rows go before the groups they may show.
    releaseRoot();
    qDeleteAll(m_groups);
    qDeleteAll(m_pending);
}

void DiskBrowserModel::connectSources()
{
    if (NodeRoot* tree = NodeRoot::ownerOf(m_rootNode)) {
        connect(tree, &NodeRoot::deviceAdded, this, &DiskBrowserModel::onDeviceAdded);
        connect(tree, &NodeRoot::deviceRemoved, this, &DiskBrowserModel::onDeviceRemoved);
        connect(tree, &NodeRoot::deviceUpdateStart, this, &DiskBrowserModel::onDeviceUpdateStart);
        connect(tree, &NodeRoot::deviceUpdateComplete, this, &DiskBrowserModel::onDeviceUpdateComplete);
        connect(tree, &NodeRoot::childrenReplaced, this, &DiskBrowserModel::onChildrenReplaced);
        connect(tree, &NodeRoot::storageReplaced, this, &DiskBrowserModel::onChildrenReplaced);
        connect(tree, &NodeRoot::childrenRebuilt, this, &DiskBrowserModel::onChildrenRebuilt);
    }
    auto* application = Framework::Application::instance();
    if (!application)
        return;
    if (Framework::IProcessingKernel* kernel = application->processingKernel()) {
        connect(kernel, &Framework::IProcessingKernel::executionStart, this, &DiskBrowserModel::onExecutionStart);
        connect(kernel, &Framework::IProcessingKernel::executionComplete, this,
                &DiskBrowserModel::onExecutionComplete);
    }
    for (IFeatureCommander* commander : application->commanders().commanders()) {
        if (auto* core = dynamic_cast<Core::Commander*>(commander)) {
            connect(core, &Core::Commander::nodeAboutToChange, this, &DiskBrowserModel::onNodeAboutToChange);
            connect(core, &Core::Commander::nodeChanged, this, &DiskBrowserModel::onNodeChanged);
        }
    }
}

// ---- Filter rules

bool DiskBrowserModel::passes(const NodeCore* node) const
{
    if (!node)
        return false;
    // The model shows what lies below its root, whatever the root is.
    if (node == m_rootNode)
        return true;
    const quint32 kind = node->attributes();
    if (kind & (NodeAttr::Computer | NodeAttr::Partition))
        return true;
    if (kind & +NodeAttr::Disk) {
        const auto* device = dynamic_cast<const NodeDevice*>(node);
        return within(device ? device->flags() : 0, m_filter.deviceFlags);
    }
    if (kind & +NodeAttr::Drive) {
        const auto* drive = dynamic_cast<const NodeDrive*>(node);
        return within(drive ? drive->volumeState() : 0, m_filter.deviceFlags);
    }
    if (kind & +NodeAttr::File) {
        const auto* storage = dynamic_cast<const IKernelStorage*>(node);
        CEntry* entry = storage ? storage->entry() : nullptr;
        return !entry || within(entry->GetAttributes(), m_filter.entryAttributes);
    }
    if (!(kind & +NodeAttr::Folder))
        return isListed(node);
    const auto* folder = dynamic_cast<const NodeFolder*>(node);
    return within(folder ? folder->entryAttributes() : 0, m_filter.entryAttributes);
}

bool DiskBrowserModel::isListed(const NodeCore* node) const
{
    if (!node)
        return false;
    if (node->testAny(+NodeAttr::Partition)) {
        const auto* partition = dynamic_cast<const NodePartition*>(node);
        const quint32 kind = partition ? partition->kind() : 0;
        return (kind & m_filter.partitionInclude) && !(kind & m_filter.partitionExclude);
    }
    return node->testAny(m_filter.nodeKinds);
}

// ---- Building rows

NodeIndex* DiskBrowserModel::addNode(NodeIndex* parent, NodeCore* node, bool recurse)
{
    if (!parent || !node || !passes(node))
        return parent;
    NodeIndex* under = parent;
    const bool isRoot = node == m_rootNode;
    if ((isRoot && testAny(+DiskBrowserModelAttr::RootRow)) || isListed(node)) {
        under = parent->addChild(node);
        if (node->testAny(NodeAttr::Computer | NodeAttr::Disk))
            under->setFlag(BrowserComputerOrDiskRow, true);
    }
    if (!recurse)
        return under;
    // The contents of volumes are loaded when a view opens them. A root
    // volume without a row of its own shows them at once (nothing would open
    // it); one with a row starts empty, as every volume row does: its root
    // folder is no row, and its entries come when the row is opened.
    if (node->testAny(+NodeAttr::Drive) && (!isRoot || under != parent))
        return under;
    for (NodeCore* item : node->items().nodes)
        addNode(under, item, true);
    return under;
}

int DiskBrowserModel::rowsYielded(const NodeCore* node) const
{
    if (!passes(node))
        return 0;
    const bool isRoot = node == m_rootNode;
    if ((isRoot && testAny(+DiskBrowserModelAttr::RootRow)) || isListed(node))
        return 1;
    if (!isRoot && node->testAny(+NodeAttr::Drive))
        return 0;
    int rows = 0;
    for (const NodeCore* item : node->items().nodes)
        rows += rowsYielded(item);
    return rows;
}

void DiskBrowserModel::insertNode(NodeIndex* parent, NodeCore* node)
{
    const int rows = rowsYielded(node);
    if (!parent || rows == 0)
        return;
    const int first = parent->childCount();
    beginInsertRows(indexOf(parent), first, first + rows - 1);
    addNode(parent, node, true);
    endInsertRows();
}

void DiskBrowserModel::insertItems(NodeIndex* record, NodeCore* node)
{
    if (!record || !node)
        return;
    if (node != m_rootNode && node->testAny(+NodeAttr::Drive))
        return;
    int rows = 0;
    const QList<NodeCore*> items = node->items().nodes;
    for (const NodeCore* item : items)
        rows += rowsYielded(item);
    if (rows == 0)
        return;
    const int first = record->childCount();
    beginInsertRows(indexOf(record), first, first + rows - 1);
    for (NodeCore* item : items)
        addNode(record, item, true);
    endInsertRows();
}

// ---- Lookups

bool DiskBrowserModel::isInside(const NodeCore* node) const
{
    return isInsideOf(node, m_rootNode);
}

bool DiskBrowserModel::isPending(const NodeFileContainer* group) const
{
    for (const PendingGroup* pending : m_pending) {
        if (pending->group == group)
            return true;
    }
    return false;
}

NodeFileContainer* DiskBrowserModel::groupOf(const NodeCore* node) const
{
    for (NodeFileContainer* group : m_groups) {
        if (static_cast<const NodeCore*>(group) == node)
            return group;
    }
    return nullptr;
}

void DiskBrowserModel::pruneGroups()
{
    for (int i = m_groups.size() - 1; i >= 0; --i) {
        NodeFileContainer* group = m_groups.at(i);
        if (group->index())
            continue;
        m_groups.removeAt(i);
        m_rowNodes.remove(group);
        for (PendingGroup* pending : qAsConst(m_pending)) {
            if (pending->group == group)
                pending->group = nullptr;
        }
        delete group;
    }
}

NodeIndex* DiskBrowserModel::recordOfNode(const NodeCore* node) const
{
    if (!node)
        return nullptr;
    const QModelIndex found = findIndex(const_cast<NodeCore*>(node), QModelIndex());
    return found.isValid() ? static_cast<NodeIndex*>(found.internalPointer()) : nullptr;
}

NodeIndex* DiskBrowserModel::deviceParentRecord(const NodeCore* device) const
{
    NodeIndex* top = rootRecord();
    if (!top || !device)
        return top;
    const auto* disk = dynamic_cast<const NodeDevice*>(device);
    const bool image = disk && (disk->flags() & DeviceFlags::DiskImage);
    const NodeRoot* tree = NodeRoot::ownerOf(device);
    const NodeCore* computer = tree ? tree->computer() : nullptr;
    if (image || !computer || device->parent() != computer || !(m_filter.nodeKinds & +NodeAttr::Computer))
        return top;
    NodeIndex* row = recordOfNode(computer);
    return row ? row : top;
}

// ---- Qt's model operations

bool DiskBrowserModel::hasChildren(const QModelIndex& parent) const
{
    NodeCore* node = parent.isValid() ? nodeAt(parent) : nullptr;
    if (node && node->testAny(NodeAttr::Drive | NodeAttr::Folder) && !node->testAny(+NodeAttr::Group)) {
        const bool listsContents = (m_filter.nodeKinds & FoldersAndFiles) == FoldersAndFiles;
        if (waitsForScan(node))
            return listsContents;
        NodeStatic* contents = contentsOf(node);
        if (!contents)
            return false;
        return contents->hasChildren() && listsContents;
    }
    return NodeModel::hasChildren(parent);
}

bool DiskBrowserModel::canFetchMore(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return false;
    NodeIndex* record = recordOf(parent);
    if (!record || record->testAny(Fetched))
        return false;
    NodeStatic* node = staticOf(record->node());
    if (!node || node->testAny(QueuedOrBusy))
        return false;
    const bool listsContents = (m_filter.nodeKinds & FoldersAndFiles) == FoldersAndFiles;
    const bool populated = node->testAny(+NodeAttr::Populated);
    if (node->testAny(+NodeAttr::Drive)) {
        if (!listsContents)
            return false;
        if (waitsForScan(node))
            return true;
        NodeStatic* folder = contentsOf(node);
        return !folder || !folder->testAny(+NodeAttr::Populated) || record->childCount() < childCountOf(folder);
    }
    if (node->testAny(+NodeAttr::Partition)) {
        const auto* partition = dynamic_cast<const NodePartition*>(node);
        if (!populated)
            return true;
        if (partition && (partition->kind() & PartitionKind::Unallocated) && !node->testAny(+NodeAttr::Scanned))
            return true;
        return node->hasChildren();
    }
    if (node->testAny(+NodeAttr::Folder))
        return listsContents && (!populated || record->childCount() < childCountOf(node));
    if (node->testAny(+NodeAttr::Network))
        return !(populated && record->childCount() >= childCountOf(node));
    return false;
}

void DiskBrowserModel::fetchMore(const QModelIndex& parent)
{
    NodeIndex* record = parent.isValid() ? recordOf(parent) : nullptr;
    if (!record || !staticOf(record->node()))
        return;
    // A view asks in the middle of its own work: Qt's view asks while its
    // current row changes, and goes on using that row afterwards. Rows that
    // stand already as a load would make them stay; rows a load would
    // replace (a partition's row holds its volume's row before it is loaded)
    // are replaced once control is back in the event loop, never under the
    // view. A row without rows only gains some.
    if (record->childCount() > 0) {
        if (!keepStandingRows(record))
            fetchLater(record->node());
        return;
    }
    fetchRows(record);
}

bool DiskBrowserModel::keepStandingRows(NodeIndex* record)
{
    if (!mutex().tryLock())
        return false;
    QList<NodeCore*> rows;
    const bool kept = rowsToLoad(record, false, &rows) && standsAs(record, rows);
    if (kept)
        record->setFlag(Fetched, true);
    mutex().unlock();
    if (kept)
        emit modelUpdated();
    return kept;
}

bool DiskBrowserModel::standsAs(const NodeIndex* record, const QList<NodeCore*>& rows) const
{
    if (record->childCount() != rows.size())
        return false;
    for (int i = 0; i < rows.size(); ++i) {
        if (record->child(i)->node() != rows.at(i))
            return false;
    }
    return true;
}

void DiskBrowserModel::fetchLater(NodeCore* node)
{
    if (!node || m_laterFetches.contains(node))
        return;
    m_laterFetches.insert(node);
    QMetaObject::invokeMethod(
        this,
        [this, guard = NodeGuard<NodeCore>(node)] {
            m_laterFetches.remove(guard.identity());
            NodeIndex* record = recordOfNode(guard.get());
            if (record && canFetchMore(indexOf(record)))
                fetchRows(record);
        },
        Qt::QueuedConnection);
}

void DiskBrowserModel::fetchRows(NodeIndex* record)
{
    // Another row change is running: the view asks again later.
    if (!mutex().tryLock())
        return;
    NodeStatic* node = staticOf(record->node());
    bool populate = false;
    if (waitsForScan(node) || !loadRows(record)) {
        const quint32 word = node->attributes();
        const bool waits = word & QueuedOrBusy;
        // A scan's end leaves its node unpopulated: it is filled then.
        constexpr quint32 ScannedAndFilled = NodeAttr::Scanned | NodeAttr::Populated;
        if (node->testAny(NodeAttr::Partition | NodeAttr::Drive))
            populate = !waits && (word & ScannedAndFilled) != ScannedAndFilled;
        else
            populate = !waits && !(word & +NodeAttr::Populated);
    }
    mutex().unlock();
    // Asked after the lock is gone: a receiver that populates at once lets
    // the population's announcements reach this model meanwhile.
    if (populate)
        emit fetchMeMore(node);
}

bool DiskBrowserModel::rowsToLoad(const NodeIndex* record, bool evenIfBusy, QList<NodeCore*>* rows) const
{
    NodeStatic* node = staticOf(record->node());
    if (!node)
        return false;
    const quint32 word = node->attributes();
    constexpr quint32 Containers = NodeAttr::Network | NodeAttr::Partition | NodeAttr::Drive | NodeAttr::Folder;
    if (!(word & +NodeAttr::Populated) || !(word & Containers) || ((word & QueuedOrBusy) && !evenIfBusy) ||
        !node->hasChildren() || record->testAny(Fetched))
        return false;
    NodeStatic* source = node;
    if ((word & (NodeAttr::Scanned | NodeAttr::Partition)) == (NodeAttr::Scanned | NodeAttr::Partition)) {
        if (auto* partition = dynamic_cast<NodePartition*>(node))
            source = partition->scanNode();
    } else if (word & +NodeAttr::Drive) {
        source = contentsOf(node);
    }
    if (!source)
        return false;
    for (NodeCore* item : source->items().nodes) {
        if (passes(item) && isListed(item))
            *rows << item;
    }
    return true;
}

bool DiskBrowserModel::loadRows(NodeIndex* record, bool evenIfBusy)
{
    QList<NodeCore*> rows;
    if (!rowsToLoad(record, evenIfBusy, &rows))
        return false;
    // Rows that stand as they would be loaded stay, and so does what a view
    // holds of them (its current row, its selection).
    if (!standsAs(record, rows)) {
        WaitCursor cursor;
        removeChildRows(record);
        if (!rows.isEmpty()) {
            beginInsertRows(indexOf(record), 0, rows.size() - 1);
            for (NodeCore* item : qAsConst(rows))
                addNode(record, item, false);
            endInsertRows();
        }
    }
    // Marked also when nothing passed, so the view does not load it again
    // and again; a change of the node clears the mark with the rows.
    record->setFlag(Fetched, true);
    emit modelUpdated();
    return true;
}

NodeColumnSet DiskBrowserModel::columnsOf(const QModelIndex& parent) const
{
    NodeIndex* record = recordOf(parent);
    NodeCore* node = record ? record->node() : nullptr;
    return node ? node->columns() : diskBrowserDefaultColumns();
}

// ---- Removing rows

void DiskBrowserModel::removeChildRows(NodeIndex* record)
{
    if (!record)
        return;
    if (record->childCount() > 0) {
        beginRemoveRows(indexOf(record), 0, record->childCount() - 1);
        record->clearChildren();
        endRemoveRows();
    }
    record->setFlag(Fetched, false);
    pruneGroups();
}

void DiskBrowserModel::removeDeviceRows(NodeCore* device)
{
    NodeIndex* parent = deviceParentRecord(device);
    if (!parent)
        return;
    const QModelIndex parentIndex = indexOf(parent);
    // From the end, in runs of neighbouring rows.
    for (int row = parent->childCount() - 1; row >= 0;) {
        NodeIndex* record = parent->child(row);
        NodeCore* node = record ? record->node() : nullptr;
        if (!node || node->deviceNode() != device) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0) {
            NodeIndex* before = parent->child(first - 1);
            NodeCore* other = before ? before->node() : nullptr;
            if (!other || other->deviceNode() != device)
                break;
            --first;
        }
        beginRemoveRows(parentIndex, first, row);
        parent->removeChildren(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }
    pruneGroups();
}

void DiskBrowserModel::removeNode(NodeCore* node)
{
    if (node && node->testAny(+NodeAttr::Disk))
        removeDeviceRows(node);
    NodeModel::removeNode(node);
    pruneGroups();
}

void DiskBrowserModel::clearChildren(NodeCore* node)
{
    if (!node)
        return;
    if (node->testAny(+NodeAttr::Disk))
        removeDeviceRows(node);
    removeChildRows(recordOfNode(node));
}

void DiskBrowserModel::reinsertDevice(NodeCore* node)
{
    clearChildren(node);
    if (NodeIndex* record = recordOfNode(node))
        insertItems(record, node);
    else
        insertNode(deviceParentRecord(node), node);
}

void DiskBrowserModel::forgetRoot()
{
    beginResetModel();
    releaseRoot();
    m_rootNode = nullptr;
    endResetModel();
}

// ---- Storage and task events

void DiskBrowserModel::onDeviceAdded(NodeDevice* device)
{
    if (!m_rootNode || !device || !m_rootNode->testAny(NodeAttr::Root | NodeAttr::Computer) || !isInside(device))
        return;
    QMutexLocker lock(&mutex());
    NodeIndex* parent = deviceParentRecord(device);
    if (!parent || !passes(device))
        return;
    insertNode(parent, device);
    const NodeRoot* tree = NodeRoot::ownerOf(device);
    if (!tree || !tree->testAny(+NodeAttr::Busy))
        emit nodeSetFocus(device);
}

void DiskBrowserModel::onDeviceRemoved(NodeDevice* device)
{
    if (!m_rootNode || !device)
        return;
    QMutexLocker lock(&mutex());
    // A model on the disk or inside it loses its root with it.
    if (isInsideOf(m_rootNode, device)) {
        forgetRoot();
        return;
    }
    if (isInside(device))
        removeNode(device);
}

void DiskBrowserModel::onDeviceUpdateStart(NodeDevice* device)
{
    if (!m_rootNode || !device)
        return;
    QMutexLocker lock(&mutex());
    if (m_rootNode != device && isInsideOf(m_rootNode, device)) {
        forgetRoot();
        return;
    }
    if (isInside(device))
        clearChildren(device);
}

void DiskBrowserModel::onDeviceUpdateComplete(NodeDevice* device)
{
    if (!m_rootNode || !device || !isInside(device))
        return;
    QMutexLocker lock(&mutex());
    reinsertDevice(device);
}

NodeCore* DiskBrowserModel::taskNode(ProcessTag* tag) const
{
    NodeCore* target = tag ? tag->target() : nullptr;
    if (!target || !isInside(target))
        return nullptr;
    // A flattened target has no row of its own to rebuild: its disk's rows stand for it.
    if (passes(target) && (target == m_rootNode || recordOfNode(target)))
        return target;
    NodeCore* disk = target->deviceNode();
    return disk && isInside(disk) ? disk : nullptr;
}

void DiskBrowserModel::onExecutionStart(ProcessTag* tag)
{
    NodeCore* node = taskNode(tag);
    if (!node)
        return;
    QMutexLocker lock(&mutex());
    clearChildren(node);
    if (tag->processKind() == FormattingKind)
        tag->target()->reset(true);
}

void DiskBrowserModel::onExecutionComplete(ProcessTag* tag)
{
    NodeCore* node = taskNode(tag);
    if (!node)
        return;
    QMutexLocker lock(&mutex());
    reinsertDevice(node);
}

void DiskBrowserModel::onNodeAboutToChange(NodeCore* node)
{
    if (!node)
        return;
    QMutexLocker lock(&mutex());
    dropRowsOf(node);
}

void DiskBrowserModel::onNodeChanged(NodeCore* node)
{
    if (!node || node->testAny(+NodeAttr::DiskBay))
        return;
    NodeIndex* record = recordOfNode(node);
    if (!record)
        return;
    const QModelIndex index = indexOf(record);
    if (canFetchMore(index))
        fetchMore(index);
}

void DiskBrowserModel::onChildrenReplaced(NodeCore* node)
{
    if (!node || !m_rootNode)
        return;
    QMutexLocker lock(&mutex());
    // The root itself may be among what goes.
    if (node != m_rootNode && isInsideOf(m_rootNode, node)) {
        forgetRoot();
        return;
    }
    if (node == m_rootNode && !recordOfNode(node))
        removeChildRows(rootRecord());
    dropRowsOf(node);
}

void DiskBrowserModel::onChildrenRebuilt(NodeCore* node)
{
    if (!node || !m_rootNode)
        return;
    QMutexLocker lock(&mutex());
    if (node == m_rootNode && !recordOfNode(node) && rootRecord() && rootRecord()->childCount() == 0) {
        insertItems(rootRecord(), node);
        return;
    }
    // The population that announces it still marks the node busy, but its
    // new children are all there.
    if (NodeIndex* record = recordOfNode(node))
        loadRows(record, true);
}

void DiskBrowserModel::dropRowsOf(NodeCore* node)
{
    NodeIndex* top = rootRecord();
    if (!top)
        return;
    // The node's own rows, and the rows of file groups over it (or over a
    // folder below it): their records point at its descendants.
    QList<NodeIndex*> records;
    QList<NodeIndex*> walk{top};
    while (!walk.isEmpty()) {
        NodeIndex* record = walk.takeLast();
        NodeCore* shown = record->node();
        if (shown == node) {
            records << record;
            continue;
        }
        NodeFileContainer* group = groupOf(shown);
        // A group whose folder is being populated has no rows yet; its
        // population builds them from the new children.
        if (group && group->index() == record && isInsideOf(group->folderNode(), node) && !isPending(group)) {
            records << record;
            continue;
        }
        walk << record->children();
    }
    // Rows found later lie outside those found before: none is freed early.
    for (NodeIndex* record : qAsConst(records)) {
        NodeFileContainer* group = groupOf(record->node());
        if (group && record->node() != node)
            revertGroup(record, group);
        else
            removeChildRows(record);
    }
}

// ---- Rebuild

void DiskBrowserModel::changed(Word, Word)
{
    refreshModel();
}

void DiskBrowserModel::setFilter(const BrowserFilter& filter)
{
    m_filter = filter;
    refreshModel();
}

void DiskBrowserModel::refreshModel()
{
    Threads::ModelTagged* thread = Threads::ModelTagged::createAutoDeleting(this);
    m_rebuilds.removeAll(nullptr);
    m_rebuilds << thread;
    thread->start(QThread::InheritPriority);
}

void DiskBrowserModel::createRoot(Threads::ModelTag& tag)
{
    {
        QMutexLocker lock(&mutex());
        beginResetModel();
        releaseRoot();
        // The groups' rows went with the records.
        qDeleteAll(m_groups);
        m_groups.clear();
        m_rowNodes.clear();
        for (PendingGroup* pending : qAsConst(m_pending))
            pending->group = nullptr;
        auto* record = new NodeRootIndex(nullptr);
        record->setFlag(BrowserComputerOrDiskRow, true);
        setRootRecord(record);
        // As the constructor does: the root is a row of its own when the
        // attribute word or the filter lists it, else its items stand at the top.
        if (m_rootNode)
            addNode(record, m_rootNode, true);
        endResetModel();
    }
    tag.complete(0x01, QString());
    emit rebuilt();
}

// ---- File groups

NodeCore* DiskBrowserModel::filterFiles(NodeCore* node, const NodeFilter& filter)
{
    NodeIndex* record = recordOfNode(node);
    if (!record)
        return nullptr;
    NodeCore* folder = node;
    NodeFileContainer* previous = nullptr;
    if (node->testAny(+NodeAttr::Drive)) {
        folder = contentsOf(node);
        if (!folder)
            return nullptr;
    } else if (!node->testAny(+NodeAttr::Folder)) {
        previous = groupOf(node);
        if (!previous || !previous->folderNode())
            return nullptr;
        folder = previous->folderNode();
    }
    m_nameFilter = filter;
    WaitCursor cursor;
    if (filter.isEmpty()) {
        // The folder's own rows again (the drive's, for a drive), once it is populated.
        if (previous)
            revertGroup(record, previous);
        else
            removeChildRows(record);
        updateIndex(indexOf(record));
        fetchMore(indexOf(record));
        return record->node();
    }
    // The group takes the row before its rows go, so that nothing loads the
    // folder's plain rows meanwhile.
    NodeIndex* parentRecord = record->parent();
    auto* group = new NodeFileContainer(folder, +NodeAttr::Group, parentRecord ? parentRecord->node() : nullptr);
    group->setIndex(record);
    // A drive's row shows the drive again when the group goes.
    m_rowNodes.insert(group, previous ? m_rowNodes.value(previous, folder) : node);
    record->setNode(group);
    m_groups << group;
    removeChildRows(record);
    updateIndex(indexOf(record));
    auto* pending = new PendingGroup{group, filter, NodeGuard<NodeCore>(folder)};
    m_pending << pending;
    // The population may ask the user (a read error) through this thread:
    // nothing here waits for it. The tag leaves the folder's marks alone once
    // the population is over, so nothing touches the folder afterwards.
    auto tag = std::make_shared<Threads::NodeTag>(folder, true, false);
    folder->setAttribute(+NodeAttr::Queued, true);
    QThread* thread = QThread::create([tag] { Threads::NodeTagged::runHere(*tag); });
    connect(thread, &QThread::finished, this, [this, pending, tag] {
        if (tag->failed())
            ApplicationLog::log(tag->error().text(), 2, 0x210);
        groupPopulated(pending);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return group;
}

void DiskBrowserModel::groupPopulated(PendingGroup* pending)
{
    m_pending.removeOne(pending);
    const std::unique_ptr<PendingGroup> owned(pending);
    NodeFileContainer* group = pending->group;
    // The row went meanwhile (a rebuild, a removal) or the folder did.
    if (!group || !groupOf(group) || !group->index() || !pending->folder)
        return;
    NodeIndex* record = group->index();
    if (record->childCount() > 0)
        return;
    QMutexLocker lock(&mutex());
    const int rows = group->buildIndex(pending->filter);
    if (rows > 0) {
        beginInsertRows(indexOf(record), 0, rows - 1);
        group->applyFilter(pending->filter);
        endInsertRows();
    } else {
        group->applyFilter(pending->filter);
    }
    const FileCounter& counts = group->counts();
    group->setTitle(tr("%1 [%2 of %3]")
                        .arg(pending->folder->text(NodePropertyId::Title))
                        .arg(counts.matchedFiles)
                        .arg(counts.files));
    record->setFlag(Fetched, true);
    updateIndex(indexOf(record));
    emit filesFiltered(group);
}

void DiskBrowserModel::revertGroup(NodeIndex* record, NodeFileContainer* group)
{
    removeChildRows(record);
    for (PendingGroup* pending : qAsConst(m_pending)) {
        if (pending->group == group)
            pending->group = nullptr;
    }
    NodeCore* shown = m_rowNodes.value(group, group->folderNode());
    group->setIndex(nullptr);
    record->setNode(shown);
    m_groups.removeOne(group);
    m_rowNodes.remove(group);
    delete group;
    updateIndex(indexOf(record));
}

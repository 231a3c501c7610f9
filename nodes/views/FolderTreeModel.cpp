/*
 * Lists the children of one node as rows and reads a folder's children only on request. Rows are
 * added by fetch, which fetchTop calls for the top, fetchMore for an opened folder and
 * onChildrenRebuilt for a refilled one; m_fetching keeps these calls from nesting. A record's
 * Fetched flag tells that its rows have been read. The node root's signals drop rows before their
 * nodes are deleted, and m_pending remembers which of the emptied folders had been read.
 */
#include "FolderTreeModel.h"

#include "NodeDevice.h"
#include "NodeRoot.h"
#include "Population.h"

#include <QScopedValueRollback>

#include <algorithm>

void FolderTreeModel::setRootNode(NodeCore* node, quint32 kinds)
{
    beginResetModel();
    setRootRecord(new NodeRootIndex(node));
    m_rootNode = node;
    m_kinds = kinds;
    endResetModel();

    // The old connections go first, or setting a second root under the same owner would answer
    // each signal twice. On the first call they are default-constructed and disconnecting them
    // does nothing.
    disconnect(m_replaced);
    disconnect(m_childrenReplaced);
    disconnect(m_deviceRemoved);
    disconnect(m_childrenRebuilt);
    m_pending.clear();
    NodeRoot* root = NodeRoot::ownerOf(node);
    if (!root)
        return;
    // Direct: the root emits on this thread and deletes the nodes right after.
    m_replaced = connect(root, &NodeRoot::storageReplaced, this, &FolderTreeModel::onNodesReplaced,
                         Qt::DirectConnection);
    m_childrenReplaced = connect(root, &NodeRoot::childrenReplaced, this, &FolderTreeModel::onNodesReplaced,
                                 Qt::DirectConnection);
    m_deviceRemoved = connect(root, &NodeRoot::deviceRemoved, this, &FolderTreeModel::onDeviceRemoved,
                              Qt::DirectConnection);
    m_childrenRebuilt = connect(root, &NodeRoot::childrenRebuilt, this, &FolderTreeModel::onChildrenRebuilt,
                                Qt::DirectConnection);
}

bool FolderTreeModel::isTopFetched() const
{
    return rootRecord() && rootRecord()->testAny(+NodeIndexAttr::Fetched);
}

void FolderTreeModel::fetchTop()
{
    if (m_rootNode && !isTopFetched() && !m_fetching)
        fetch(rootRecord(), m_rootNode);
}

bool FolderTreeModel::isContainer(const NodeCore* node) const
{
    return node && node->testAny(NodeAttr::Drive | NodeAttr::Folder) && dynamic_cast<const NodeStatic*>(node);
}

bool FolderTreeModel::hasChildren(const QModelIndex& parent) const
{
    NodeIndex* record = parentRecordOf(parent);
    if (!record)
        return false;
    if (record->childCount() > 0)
        return true;
    // An unread top reports no children, since it is filled only by fetchTop. A record that was
    // read and has no rows is known to be empty, even if its node has children of kinds that get
    // no rows.
    if (!parent.isValid() || record->testAny(+NodeIndexAttr::Fetched))
        return false;
    NodeCore* node = record->node();
    return isContainer(node) && dynamic_cast<NodeStatic*>(node)->hasChildren();
}

bool FolderTreeModel::canFetchMore(const QModelIndex& parent) const
{
    NodeIndex* record = parent.isValid() ? parentRecordOf(parent) : nullptr;
    return record && !record->testAny(+NodeIndexAttr::Fetched) && isContainer(record->node())
           && !m_pending.contains(record->node());
}

void FolderTreeModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent) || m_fetching)
        return;
    NodeIndex* record = recordOf(parent);
    fetch(record, record->node());
}

NodeCoreList FolderTreeModel::rowNodes(NodeCore* node) const
{
    NodeCoreList rows;
    for (NodeCore* child : dynamic_cast<NodeStatic*>(node)->children()) {
        // The kinds are a bit mask; a child gets a row when it has at least one of the bits.
        if (child && child->testAny(m_kinds))
            rows << child;
    }
    // Folders sort before files.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const NodeCore* a, const NodeCore* b) { return a->lessThan(b, NodePropertyId::Title); });
    return rows;
}

void FolderTreeModel::fetch(NodeIndex* record, NodeCore* node)
{
    // The flag falls back on each return below. While it is set, calls that arrive during the wait
    // add no rows of their own.
    const QScopedValueRollback<bool> busy(m_fetching, true);
    if (!node->testAny(+NodeAttr::Populated)) {
        Threads::NodeTagged::runAndWait(node, false, false);
        // The wait delivers events: the rows, or the node itself, may be gone now.
        if (node == m_rootNode) {
            record = rootRecord();
        } else {
            const QModelIndex at = findIndex(node, QModelIndex());
            record = at.isValid() ? recordOf(at) : nullptr;
        }
        // Another path may have filled the record during the wait; adding the rows again would
        // list each child twice.
        if (!record || record->testAny(+NodeIndexAttr::Fetched))
            return;
    }
    const NodeCoreList nodes = rowNodes(node);
    // The last row number is inclusive: 5 nodes under a record without rows give 0 to 4. An empty
    // list would give a last row before the first, which beginInsertRows does not accept.
    if (!nodes.isEmpty()) {
        const int first = record->childCount();
        beginInsertRows(record == rootRecord() ? QModelIndex() : indexOf(record), first, first + nodes.size() - 1);
        for (NodeCore* child : nodes)
            record->addChild(child)->setFlag(+NodeIndexAttr::Checkable, record->testAny(+NodeIndexAttr::Checkable));
        endInsertRows();
    }
    // Set even when no row was added, so an empty folder is not read again each time the view
    // asks.
    record->setFlag(+NodeIndexAttr::Fetched, true);
    emit modelUpdated();
}

NodeColumnSet FolderTreeModel::columnsOf(const QModelIndex& parent) const
{
    return m_rootNode ? m_rootNode->columns() : NodeModel::columnsOf(parent);
}

void FolderTreeModel::dropTop()
{
    m_pending.clear();
    if (rootRecord()) {
        removeChildren(rootRecord());
        rootRecord()->setFlag(+NodeIndexAttr::Fetched, false);
    }
}

void FolderTreeModel::forgetRoot()
{
    setRootNode(nullptr, m_kinds);
}

void FolderTreeModel::onNodesReplaced(NodeCore* node)
{
    if (!m_rootNode)
        return;
    // A volume whose folders go keeps its node; a partition's volume node
    // goes with the partition.
    if (node == m_rootNode) {
        dropTop();
        return;
    }
    // The replaced node lies above the root, so the root is about to be deleted too and must not
    // be kept.
    if (m_rootNode->isDescendantOf(node)) {
        forgetRoot();
        return;
    }
    const QModelIndex at = findIndex(node, QModelIndex());
    if (!at.isValid())
        return;
    // Until its new children are all there, the old ones are still listed:
    // nothing may fetch them meanwhile.
    m_pending.insert(node, recordOf(at)->testAny(+NodeIndexAttr::Fetched));
    clearChildren(node);
    // Clearing the rows may have removed folders that were themselves waiting. Their entries go
    // now, because the keys are plain pointers to nodes about to be deleted.
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (findIndex(const_cast<NodeCore*>(it.key()), QModelIndex()).isValid())
            ++it;
        else
            it = m_pending.erase(it);
    }
}

void FolderTreeModel::onChildrenRebuilt(NodeCore* node)
{
    // The take also ends the ban on fetching this folder. A stored false means it had not been
    // read before, so it stays unread until the view asks for it.
    if (!m_pending.contains(node) || !m_pending.take(node))
        return;
    // Shown before: shown again.
    const QModelIndex at = findIndex(node, QModelIndex());
    if (at.isValid() && !m_fetching)
        fetch(recordOf(at), node);
}

void FolderTreeModel::onDeviceRemoved(NodeDevice* device)
{
    if (m_rootNode && m_rootNode->isDescendantOf(device))
        forgetRoot();
}

#pragma once

// The rows of a file navigator: the folders and files below one node (a
// volume's drive node or a folder), folders first. A folder's rows are
// fetched when the view opens it, populating the folder on the way. Rows
// whose nodes are about to be deleted (a folder filled again, a volume's
// folders or kernel objects replaced) are dropped first, as the node root
// announces it.

#include "NodeModel.h"

#include <QHash>

class NodeDevice;

class FolderTreeModel : public NodeModel {
    Q_OBJECT
public:
    FolderTreeModel() = default;

    // No rows until the top is fetched (fetchTop); kinds selects the node
    // kinds that get rows.
    void setRootNode(NodeCore* node, quint32 kinds);
    NodeCore* rootNode() const { return m_rootNode; }
    // Fills the top rows when they are not there.
    void fetchTop();
    bool isTopFetched() const;

    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    // The top comes only through fetchTop: the view asks for it on its own
    // at moments when the volume may be in the middle of being replaced.
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    NodeColumnSet columnsOf(const QModelIndex& parent) const override;
    QString modelName() const override { return QStringLiteral("Folder Tree Model"); }

private slots:
    // The node's children, or its kernel objects and all below, go next.
    void onNodesReplaced(NodeCore* node);
    void onDeviceRemoved(NodeDevice* device);
    void onChildrenRebuilt(NodeCore* node);

private:
    bool isContainer(const NodeCore* node) const;
    // The node's children that get rows, in display order.
    NodeCoreList rowNodes(NodeCore* node) const;
    void fetch(NodeIndex* record, NodeCore* node);
    void dropTop();
    // The root node itself goes: no rows and no node are kept.
    void forgetRoot();

    NodeCore* m_rootNode = nullptr;
    quint32 m_kinds = 0;
    bool m_fetching = false;
    QMetaObject::Connection m_replaced;
    QMetaObject::Connection m_childrenReplaced;
    QMetaObject::Connection m_deviceRemoved;
    QMetaObject::Connection m_childrenRebuilt;
    // Rows whose node is being filled again, and whether they were open.
    QHash<const NodeCore*, bool> m_pending;
};

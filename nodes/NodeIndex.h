#pragma once

// The record behind one row of an item model over nodes. Records form a tree
// of their own that points at nodes but never owns them, so a model can show
// a filtered or regrouped picture of the node tree and drop whole subtrees of
// rows without touching a node. A record owns its child records and carries
// the row's check state and item flags.

#include "Attributes.h"
#include "NodeCore.h"

#include <QVariant>

#include <memory>

enum class NodeIndexAttr : quint32 {
    Checkable = 0x1,
    Checked = 0x2,
    Tristate = 0x4,
    // Set by the builders for their own use: a file below passed the filter.
    Matched = 0x8,
    Selectable = 0x10,
    Editable = 0x20,
    Disabled = 0x40,
    // The model has fetched this row's child records.
    Fetched = 0x200,
};

constexpr quint32 operator+(NodeIndexAttr bit) { return quint32(bit); }
constexpr quint32 operator|(NodeIndexAttr a, NodeIndexAttr b) { return quint32(a) | quint32(b); }

class NodeContainer;

class NodeIndex : public IFileContainer, public Attributes<NodeIndexAttr> {
public:
    explicit NodeIndex(NodeCore* node);
    ~NodeIndex() override;
    NodeIndex(const NodeIndex&) = delete;
    NodeIndex& operator=(const NodeIndex&) = delete;

    // IFileContainer
    void countFiles(FileCounter& counter) const override;
    void collectFiles(NodeCoreList& list, bool onlyChecked) const override;
    void collectFileTargets(FileTargetList& list, QStringList& pathParts, bool recurse,
                            bool onlyChecked) const override;

    // Null for a model's root record and for a detached one.
    virtual NodeCore* node() const { return m_node; }
    // Points the row at another node (a folder's row turned into its file
    // group and back); the child records stay as they are.
    void setNode(NodeCore* node) { m_node = node; }

    NodeIndex* parent() const { return m_parent; }
    // Null for a null node (or record).
    NodeIndex* addChild(NodeCore* node);
    NodeIndex* addChild(NodeIndex* record);
    NodeIndex* child(int position) const;
    // -1 when the record is not a child of this one.
    int rowOf(const NodeIndex* record) const;
    int childCount() const { return m_children ? m_children->size() : 0; }
    QList<NodeIndex*> children() const { return m_children ? *m_children : QList<NodeIndex*>(); }
    // This record or the first below it, depth first, whose node is the node.
    NodeIndex* findNode(const NodeCore* node);
    void clearChildren();
    // Nothing unless the whole range lies within the children.
    void removeChildren(int position, int count);
    // Forgets the nodes of this record and every record below it, before the
    // nodes are destroyed.
    void detachNodes();

    // Shown instead of the node's title when not empty.
    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }

    // Qt's check states: 0 unchecked, 1 partially, 2 checked.
    int checkState() const;
    void setCheckState(int state, bool updateAncestors);
    void toggleCheck();
    // From this record up: checked when all children are, partially when they differ.
    void updateParentChecks();

    QVariant data(int role, int column, int row, const NodeColumn& columnRecord) const;
    Qt::ItemFlags itemFlags(Qt::ItemFlags flags) const;

private:
    friend class NodeContainer;

    static int storedState(const NodeIndex* record);
    // The node when this row takes part in a collection; null otherwise.
    NodeCore* collectedNode(bool onlyChecked) const;
    static void countFile(FileCounter& counter, const NodeCore* file, bool checked);

    NodeIndex* m_parent = nullptr;
    std::unique_ptr<QList<NodeIndex*>> m_children;
    NodeCore* m_node;
    // The group that points back at this record (NodeContainer::setIndex).
    // Kept apart from the node, so a record going never reads its node.
    NodeContainer* m_group = nullptr;
    QString m_title;
};

// A model's root record: it stands for the top of the model, never for a node.
class NodeRootIndex : public NodeIndex {
public:
    using NodeIndex::NodeIndex;
    NodeCore* node() const override { return nullptr; }
};

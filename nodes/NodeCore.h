#pragma once

// What every node of the tree is: NodeCore (attribute word, parent, texts by
// property id, properties, tool tip, XML) and NodeStatic (owned children,
// recursive mutex, cached texts). NodeStorage adds the kernel-object and
// geometry interfaces for the nodes that wrap a kernel storage.

#include "NodeAttr.h"
#include "NodeProperties.h"
#include "NodeSelection.h"
#include "Property.h"

#include <QHash>
#include <QIcon>
#include <QMap>
#include <QRecursiveMutex>
#include <QVariant>

#include <memory>

class QAction;
class QMenu;
class XmlWriter;
class cStorage;
class CDevice;
class CPartition;
class CVolume;
class CEntry;
class CPartMan;

namespace Threads {
class NodeTag;
}

// A titled text of a node by property key; the processing side keeps its own
// titled entries for reports.
struct NodeEntry {
    QString title;
    QString text;
    quint32 flags = 0;
};
using NodeEntries = QMap<QString, NodeEntry>;

// The node's items with a read position at the first one.
struct NodeItems {
    QList<NodeCore*> nodes;
    int position = 0;
};

struct NodeFilter;
struct FileCounter;
struct FileTargetList;

class NodeCore : public IProperty {
public:
    NodeCore(quint32 attributes, NodeCore* parent);
    ~NodeCore() override = default;
    NodeCore(const NodeCore&) = delete;
    NodeCore& operator=(const NodeCore&) = delete;

    virtual void publishXml(XmlWriter& writer);
    // Runs on a population thread only.
    virtual void populate(Threads::NodeTag& tag) {}
    virtual void changed(bool propagate);
    virtual void reset(bool deep);
    virtual QIcon icon() const { return QIcon(); }
    virtual QString text(int id) const;
    virtual QVariant data(int id, int role) const;
    virtual NodeEntry property(int id) const;
    virtual QMenu* contextMenu(quint32 flags) { return nullptr; }
    virtual QAction* defaultAction() { return nullptr; }
    QString key() const { return text(NodePropertyId::Key); }
    QString name() const { return text(NodePropertyId::Name); }
    QString title() const { return text(NodePropertyId::Title); }
    virtual bool isDescendantOf(const NodeCore* node) const { return false; }
    virtual void fillEntries(NodeEntries& entries, QList<int> ids) const;
    // Folder and file nodes test the filter; every other node passes.
    virtual bool matches(const NodeFilter& filter) const { return true; }
    virtual bool lessThan(const NodeCore* other, int id) const;
    // True only where lessThan(other, id), for every other node answering
    // true for the id, is the caseless order of the two text(id): a sort of
    // many rows may then compare texts read once per row.
    virtual bool sortsByText(int id) const { return false; }
    virtual const NodeColumnSet& columns() const = 0;
    NodeCore* parent() const { return m_parent; }
    virtual NodeCore* deviceNode();
    virtual NodeItems items() const { return {}; }

    // The effective word; classes add states computed on the fly.
    virtual quint32 attributes() const { return m_attributes; }
    bool testAny(quint32 mask) const { return (attributes() & mask) != 0; }
    bool testAll(quint32 mask) const { return (attributes() & mask) == mask; }
    // Changes any bits, kind bits included.
    void setMasked(quint32 mask, quint32 bits);
    void assignAttributes(quint32 word);
    // Leaves the kind bits alone.
    virtual void setAttribute(quint32 mask, bool on);
    virtual void onAttributesChanged() {}
    QString attributesText() const { return nodeAttributesText(attributes()); }
    static QString nodeAttributesText(quint32 word);
    // Expires when the node is destroyed; NodeGuard holds it.
    std::weak_ptr<const void> lifeToken() const { return m_life; }

    PropertyItem* properties() override;
    QString toolTip(quint32 flags) const override;

protected:
    QString stateText() const;
    QVariant stateColor() const;

    quint32 m_attributes;

private:
    NodeCore* m_parent;
    std::shared_ptr<const void> m_life = std::make_shared<int>(0);
};

// A node pointer that reads null once the node is gone (a reload replaces
// partition nodes; a removed disk takes its nodes with it).
template <typename T = NodeCore>
class NodeGuard {
public:
    NodeGuard() = default;
    NodeGuard(T* node) : m_node(node), m_life(node ? node->lifeToken() : std::weak_ptr<const void>()) {}
    T* get() const { return m_node && !m_life.expired() ? m_node : nullptr; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    // The address it was made with, alive or not: an identity for tables only.
    const void* identity() const { return m_node; }

private:
    T* m_node = nullptr;
    std::weak_ptr<const void> m_life;
};

class NodeStatic : public NodeCore {
public:
    using NodeCore::NodeCore;
    ~NodeStatic() override;

    void reset(bool deep) override;
    QString text(int id) const override;
    bool isDescendantOf(const NodeCore* node) const override;
    NodeItems items() const override { return {children(), 0}; }
    void setAttribute(quint32 mask, bool on) override;

    virtual void setText(int id, const QString& text) const { m_texts.insert(id, text); }
    virtual int childCount() const { return children().size(); }
    virtual bool hasChildren() const { return !children().isEmpty(); }
    // Copied under the list's own lock: a population thread may be changing
    // the list meanwhile. The node's mutex is no good for this: it is held
    // as long as someone is busy with the node.
    virtual NodeCoreList children() const;
    virtual bool isChildListEmpty() const;
    virtual void refreshTexts() { m_texts.clear(); }

    QRecursiveMutex& mutex() const { return m_mutex; }
    QVariantMap& processingValues() { return m_values; }
    // The owned list itself, for the classes that fill it. Once the node is
    // in a tree other threads read the list, so changes go through the calls
    // below, which take the list's lock.
    NodeCoreList& childList() { return m_children; }

protected:
    void appendChild(NodeCore* child);
    void removeChild(NodeCore* child);
    // Empties the list and returns what it held.
    NodeCoreList takeChildren();
    void setChildren(const NodeCoreList& children);
    bool hasCachedText(int id) const { return m_texts.contains(id); }
    mutable QHash<int, QString> m_texts;

private:
    mutable QRecursiveMutex m_mutex;
    mutable QMutex m_childrenLock;
    NodeCoreList m_children;
    QVariantMap m_values;
};

class IStorageGeometry {
public:
    virtual ~IStorageGeometry() = default;
    virtual quint64 startSector() const { return 0; }
    virtual quint64 sectorCount() const { return 0; }
    virtual quint64 size() const { return 0; }
    quint64 sizeMB() const { return size() >> 20; }
    virtual quint64 usedSpace() const { return 0; }
    virtual quint64 freeSpace() const { return 0; }
    virtual quint32 sectorSize() const { return 0; }
    virtual quint32 physicalSectorSize() const { return 0; }
    virtual quint32 clusterSize() const { return 0; }
    virtual quint32 sectorsPerTrack() const { return 0; }
    virtual quint32 tracksPerCylinder() const { return 0; }
};

class IKernelStorage {
public:
    virtual ~IKernelStorage() = default;
    virtual cStorage* storage() const = 0;
    virtual void setStorage(cStorage* storage) {}
    virtual CDevice* device() const { return nullptr; }
    virtual CPartition* partition() const { return nullptr; }
    virtual CVolume* volume() const { return nullptr; }
    virtual CEntry* entry() const { return nullptr; }
    virtual CPartMan* partMan() const { return nullptr; }
};

// A holder of file nodes: counts them, lists them, or collects them as copy
// targets under their folder path.
class IFileContainer {
public:
    virtual ~IFileContainer() = default;
    virtual void countFiles(FileCounter& counter) const = 0;
    virtual void collectFiles(NodeCoreList& list, bool onlyChecked) const = 0;
    virtual void collectFileTargets(FileTargetList& list, QStringList& pathParts, bool recurse,
                                    bool onlyChecked) const = 0;
};

class NodeStorage : public NodeStatic, public IStorageGeometry, public IKernelStorage {
public:
    using NodeStatic::NodeStatic;
    // The texts of the geometry ids, shared by device, partition and drive nodes.
    QString geometryText(int id) const;
    // Numeric order for the geometry ids, text order for the rest.
    bool lessThan(const NodeCore* other, int id) const override;
    // Disks, partitions and volumes open in the hex editor.
    QAction* defaultAction() override;
    QMenu* contextMenu(quint32 flags) override;
};

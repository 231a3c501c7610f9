#pragma once

// Stands in for the node tree until it exists: the few operations the frame
// calls on nodes, node sources and the tree's root.

#include <QList>
#include <QString>

class NodeCore {
public:
    virtual ~NodeCore() = default;
    quint32 attributes() const { return m_attributes; }
    void setAttributes(quint32 attributes) { m_attributes = attributes; }
    void setParentNode(NodeCore* parent) { m_parent = parent; }
    NodeCore* parentNode() const { return m_parent; }
    // The node itself when it is a disk, else its nearest disk ancestor.
    virtual NodeCore* deviceNode();

private:
    quint32 m_attributes = 0;
    NodeCore* m_parent = nullptr;
};

class NodeStatic : public NodeCore {};

using NodeCoreList = QList<NodeCore*>;

// A view that has a node selection.
class INodeSource {
public:
    virtual ~INodeSource() = default;
    virtual NodeCoreList selectedNodes() const = 0;
};

// The tree's root: the frame only asks whether it exists and hands it the
// requests that reach the system.
class NodeRoot {
public:
    static bool exists() { return false; }
    static void updateSerialNumbers() {}
    static void setSystemSleepAllowed(bool allowed);
};

class NodeComputer {
public:
    // The Computer ID text of a source (1 BIOS, 2 motherboard serial); empty
    // until hardware information exists.
    static QString computerId(quint16 source) { return QString(); }
};

constexpr quint32 NodeAttrDisk = 0x8;

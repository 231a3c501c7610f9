#pragma once

// Stands in for the node tree until the node tree library exists: the few
// node classes the program passes around (NodeCore, NodeStatic, NodeDevice),
// the computer node's services (NodeComputer) and the tree's root (NodeRoot),
// which answers the frame's questions (Framework::INodeTree) and is wired as
// the program's node tree.

#include "INodeTree.h"

#include <QHash>
#include <QString>

class NodeCore {
public:
    virtual ~NodeCore() = default;
    quint32 attributes() const { return m_attributes; }
    void setAttributes(quint32 attributes) { m_attributes = attributes; }
    void setParentNode(NodeCore* parent) { m_parent = parent; }
    NodeCore* parentNode() const { return m_parent; }
    // A text of the node by property id (2 is "Name", 51 "Platform Name").
    virtual QString text(int propertyId) const
    {
        return propertyId == 2 ? m_name : propertyId == 51 ? m_platformName : QString();
    }
    void setName(const QString& name) { m_name = name; }
    void setPlatformName(const QString& name) { m_platformName = name; }
    virtual QString toolTip(quint32 flags) const { return m_name; }
    // The node itself when it is a disk, else its nearest disk ancestor.
    virtual NodeCore* deviceNode();
    // A new menu of the commands that apply to the node, owned by the caller;
    // null when the node has none.
    virtual QMenu* contextMenu(quint32 flags) { return nullptr; }

private:
    quint32 m_attributes = 0;
    NodeCore* m_parent = nullptr;
    QString m_name;
    QString m_platformName;
};

class NodeStatic : public NodeCore {};

class NodeDevice : public NodeStatic {
public:
    // Re-reads the disk; a failure throws GenericError.
    virtual void update() {}
};

// Counts of a view's items; the frame reads the selected count.
struct FileCounter {
    quint64 selectedCount = 0;
};

class NodeComputer {
public:
    // The Computer ID text of a source (1 BIOS, 2 motherboard serial); empty
    // until hardware information exists.
    static QString computerId(quint16 source) { return QString(); }
    // 1 restart, 2 hibernate, 3 shut down through the storage kernel's
    // platform services; false when nothing was started.
    static bool executePowerAction(int action);
};

// The tree's root: its refresh and device signals come from the program's
// start of the storage kernel (NodeTreeStart) and from tests.
class NodeRoot : public Framework::INodeTree {
    Q_OBJECT
public:
    // The process-wide root, made on first use.
    static NodeRoot* instance();

    // Whether the storage kernel's root exists; the program's start sets it.
    bool hasKernelRoot() const override { return m_kernelRoot; }
    void setKernelRoot(bool exists) { m_kernelRoot = exists; }

    // Starts a refresh of the storages; the stand-in only counts the calls.
    void refreshStorages(int mode) { ++refreshRequests; }
    int refreshRequests = 0;
    // The stand-in counts rescans and answers rescanChanges.
    bool rescanDevices() override
    {
        ++rescanRequests;
        return rescanChanges;
    }
    int rescanRequests = 0;
    bool rescanChanges = false;
    NodeCore* findDeviceOfVolume(const QString& mountPoint, const QString& source) const override
    {
        NodeDevice* device = volumeDevices.value(mountPoint);
        return device ? device : volumeDevices.value(source);
    }
    QHash<QString, NodeDevice*> volumeDevices;

    // Framework::INodeTree
    QString text(const NodeCore* node, int propertyId) const override;
    quint32 attributes(const NodeCore* node) const override;
    QString toolTip(const NodeCore* node, quint32 flags) const override;
    QMenu* contextMenu(NodeCore* node, quint32 flags) const override;
    NodeCore* deviceNode(NodeCore* node) const override;
    NodeStatic* staticNode(NodeCore* node) const override;
    NodeCore* node(NodeStatic* node) const override { return node; }
    NodeCore* node(NodeDevice* device) const override { return device; }
    void updateDevice(NodeCore* device) override;
    quint64 selectedCount(const FileCounter* counter) const override;
    NodeStatic* rootNode() override { return &m_rootNode; }
    void updateSerialNumbers() override {}
    QString computerId(quint16 source) const override { return NodeComputer::computerId(source); }
    bool executePowerAction(int action) override { return NodeComputer::executePowerAction(action); }

private:
    NodeRoot();
    NodeStatic m_rootNode;
    bool m_kernelRoot = false;
};

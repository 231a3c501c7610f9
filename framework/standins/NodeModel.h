#pragma once

// Stands in for the node tree until it exists: the few operations the frame
// calls on nodes, node sources and the tree's root.

#include "Kernel/KernelEvents.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class QMenu;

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

using NodeCoreList = QList<NodeCore*>;

// The menu of a selection: stands in for the list's own contextMenu. One node
// answers for itself; an empty or larger selection has no menu yet.
QMenu* contextMenu(const NodeCoreList& nodes, quint32 flags);

// The selection's tool-tip text: stands in for the list's own toolTip.
QString toolTip(const NodeCoreList& nodes);

// A view that has a node selection.
class INodeSource {
public:
    virtual ~INodeSource() = default;
    virtual NodeCoreList selectedNodes() const = 0;
};

class NodeDevice : public NodeStatic {
public:
    // Re-reads the disk; a failure throws GenericError.
    virtual void update() {}
};

// Counts of a view's items; the frame reads the selected count.
struct FileCounter {
    quint64 selectedCount = 0;
};

// The tree's root: its refresh and device signals, and the requests that
// reach the system. Tests emit the signals themselves.
class NodeRoot : public QObject {
    Q_OBJECT
public:
    // The process-wide root, made on first use.
    static NodeRoot* instance();
    static bool exists() { return false; }
    static void updateSerialNumbers() {}
    static void setSystemSleepAllowed(bool allowed);

    // The node that stands for the whole tree ("This Computer").
    NodeStatic* rootNode() { return &m_rootNode; }
    // Starts a refresh of the storages; the stand-in only counts the calls.
    void refreshStorages(int mode) { ++refreshRequests; }
    int refreshRequests = 0;
    // Re-scans the system's disks; true when that changed the tree. The
    // stand-in counts the calls and answers rescanChanges.
    bool rescanDevices()
    {
        ++rescanRequests;
        return rescanChanges;
    }
    int rescanRequests = 0;
    bool rescanChanges = false;
    // The disk that holds a mounted volume, by mount point or else by the
    // device it was mounted from; null when the tree has none.
    NodeDevice* findDeviceOfVolume(const QString& mountPoint, const QString& source) const
    {
        NodeDevice* device = volumeDevices.value(mountPoint);
        return device ? device : volumeDevices.value(source);
    }
    QHash<QString, NodeDevice*> volumeDevices;

signals:
    void refreshStarted(bool isFullRefresh);
    void refreshCompleted();
    void kernelStorage(StorageEvent event);
    void deviceAdded(NodeDevice* device);
    void deviceRemoved(NodeDevice* device);
    void deviceUpdateStart(NodeDevice* device);
    void deviceUpdateComplete(NodeDevice* device);

private:
    NodeRoot();
    NodeStatic m_rootNode;
};

class NodeComputer {
public:
    // The Computer ID text of a source (1 BIOS, 2 motherboard serial); empty
    // until hardware information exists.
    static QString computerId(quint16 source) { return QString(); }
};

constexpr quint32 NodeAttrDisk = 0x8;

// Bits of a node's attributes that the node menus read.
constexpr quint32 NodeAttrPartition = 0x10;
constexpr quint32 NodeAttrVirtual = 0x2000;
constexpr quint32 NodeAttrReadOnly = 0x4000;
constexpr quint32 NodeAttrReady = 0x100000;
constexpr quint32 NodeAttrQueued = 0x200000;
constexpr quint32 NodeAttrBusy = 0x400000;

// The device node's state word; a partition's storage state uses the same
// bits for its volume (Virtual, Dynamic).
namespace DeviceNodeState {
constexpr quint32 Floppy = 0x1;
constexpr quint32 Optical = 0x2;
constexpr quint32 Virtual = 0x8;
constexpr quint32 Dynamic = 0x40;
constexpr quint32 DiskImage = 0x200;
constexpr quint32 RaidAssembly = 0x800;
constexpr quint32 VirtualManager = 0x1000;
constexpr quint32 SmartPresent = 0x8000;
constexpr quint32 NotReady = 0x20000;
constexpr quint32 NotInitialized = 0x40000;
}

// The partition node's kind word.
namespace PartitionNodeKind {
constexpr quint32 Extended = 0x1;
constexpr quint32 Unallocated = 0x20;
constexpr quint32 HasVolume = 0x1000;
constexpr quint32 VolumeGuidPath = 0x2000;
}

#pragma once

// The user's node selection as the frame passes it between views, the main
// window and the commanders, and the node attribute bits the frame reads. The
// node classes belong to the node tree, a library above the frame: the frame
// holds them as pointers only and asks the tree about them (INodeTree.h).

#include <QList>
#include <QMetaType>
#include <QString>

class NodeCore;
class NodeStatic;
class NodeDevice;
struct FileCounter;
class PropertyItem;
class QMenu;
// Signals carry them; none is a QObject.
Q_DECLARE_OPAQUE_POINTER(NodeCore*)
Q_DECLARE_OPAQUE_POINTER(NodeStatic*)
Q_DECLARE_OPAQUE_POINTER(NodeDevice*)
Q_DECLARE_OPAQUE_POINTER(const FileCounter*)

// A list of nodes in order, not owned; it may hold null entries.
class NodeCoreList : public QList<NodeCore*> {
public:
    NodeCoreList() = default;
    NodeCoreList(std::initializer_list<NodeCore*> nodes) : QList<NodeCore*>(nodes) {}
    NodeCoreList(const QList<NodeCore*>& nodes) : QList<NodeCore*>(nodes) {}

    // The OR of the attribute words of the non-null nodes; 0 when empty.
    quint32 attributes() const;
    // One node: its own tool tip, "Invalid item(s)" for a null one; any other
    // count: "%1 item(s)", bold with the flag 0x1000.
    QString toolTip(quint32 flags = 0) const;
    // One node: its own menu; several: the selection's menu. A new menu owned
    // by the caller, or null without a node tree.
    QMenu* contextMenu(quint32 flags) const;
    // The first node's properties; with none (or a null first entry) the
    // computer's, so that an empty selection still shows something. A new tree
    // owned by the caller; null without a node tree.
    PropertyItem* properties() const;
};

// A view or control that has a node selection. A view declares the first
// three as Qt signals of the same signatures, which then emit; the helpers
// below call them.
class INodeSource {
public:
    virtual void selectionSource(INodeSource* source) {}
    virtual void selectionChanged(INodeSource* source, NodeCoreList nodes) {}
    virtual void selectionActivated(INodeSource* source, NodeCoreList nodes) {}
    virtual ~INodeSource() = default;
    virtual NodeCoreList selectedNodes() const = 0;
    // The first selected node when it has children of its own (not a file).
    virtual NodeStatic* currentNode() const;
    virtual void announceSource() { selectionSource(this); }
    virtual void clearSource() { selectionSource(nullptr); }
    virtual void notifySelectionChanged() { selectionChanged(this, selectedNodes()); }
    virtual void notifySelectionActivated() { selectionActivated(this, selectedNodes()); }
    virtual void announceSelection();
    // Disk map and device list controls show devices.
    virtual bool isDeviceSource() const { return false; }
    // A new tree owned by the caller.
    virtual PropertyItem* selectionProperties() const { return selectedNodes().properties(); }
};

// Bits of a node's attribute word that the frame reads.
constexpr quint32 NodeAttrDisk = 0x8;
constexpr quint32 NodeAttrPartition = 0x10;
constexpr quint32 NodeAttrVirtual = 0x2000;
constexpr quint32 NodeAttrReadOnly = 0x4000;
constexpr quint32 NodeAttrReady = 0x100000;
constexpr quint32 NodeAttrQueued = 0x200000;
constexpr quint32 NodeAttrBusy = 0x400000;
constexpr quint32 NodeAttrPopulated = 0x2000000;
constexpr quint32 NodeAttrScanned = 0x4000000;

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

#pragma once

// The node tree as the frame sees it: its refresh and device signals, the
// requests that reach the system, and the answers about single nodes, whose
// classes the frame never sees. The node tree's root implements it and the
// program hands it over (setNodeTree); until then nodeTree() is null and the
// frame does without. An implementation emits these signals; it does not
// declare them again.

#include "NodeSelection.h"
#include "Kernel/KernelEvents.h"

#include <QObject>
#include <QString>

class cRoot;

namespace Framework {

class INodeTree : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // ---- Single nodes
    // A display text by property id (2 "Name", 51 "Platform Name").
    virtual QString text(const NodeCore* node, int propertyId) const = 0;
    virtual quint32 attributes(const NodeCore* node) const = 0;
    virtual QString toolTip(const NodeCore* node, quint32 flags) const = 0;
    // A new menu of the commands that apply to the node, owned by the caller; null when it has none.
    virtual QMenu* contextMenu(NodeCore* node, quint32 flags) const = 0;
    // The node itself when it is a disk, else its nearest disk ancestor; null when there is none.
    virtual NodeCore* deviceNode(NodeCore* node) const = 0;
    // The node as a node with children, null when it is none.
    virtual NodeStatic* staticNode(NodeCore* node) const = 0;
    // The same node seen as its base.
    virtual NodeCore* node(NodeStatic* node) const = 0;
    virtual NodeCore* node(NodeDevice* device) const = 0;
    // Re-reads a disk node from its kernel device; a failure throws GenericError. Other nodes are left alone.
    virtual void updateDevice(NodeCore* device) = 0;
    // The selected-item count of a view's counters.
    virtual quint64 selectedCount(const FileCounter* counter) const = 0;

    // ---- The tree
    // The node that stands for the whole tree, the file browser's root.
    virtual NodeStatic* rootNode() = 0;
    // Whether the storage kernel's root exists.
    virtual bool hasKernelRoot() const = 0;
    // The storage kernel's version text while its root exists; empty without one.
    virtual QString kernelVersion() const { return QString(); }
    virtual void updateSerialNumbers() = 0;
    // Lists the system's disks again; true when the tree changed.
    virtual bool rescanDevices() = 0;
    // The disk that holds a mounted volume, by mount point or else by the device it was mounted from.
    virtual NodeCore* findDeviceOfVolume(const QString& mountPoint, const QString& source) const = 0;
    // The Computer ID text of a source (1 BIOS serial, 2 motherboard serial); empty for others.
    virtual QString computerId(quint16 source) const = 0;
    // 1 restart, 2 hibernate, 3 shut down; false when nothing was started.
    virtual bool executePowerAction(int action) = 0;

    // ---- What the command table and its progress window ask. A tree that
    // cannot do one leaves the default, which does nothing.
    // 0 refresh, 1 rescan, 2 full refresh.
    virtual void refreshStorages(int mode) {}
    // Takes a disk node's kernel device out of the tree; false for other nodes.
    virtual bool removeDeviceNode(NodeCore* device) { return false; }
    // Sets or clears changeable bits of a node's attribute word.
    virtual void setAttributes(NodeCore* node, quint32 bits, bool on) {}
    // Empties a node's children (deep: their kernel objects too).
    virtual void resetChildren(NodeCore* node, bool deep) {}
    // Fills a node's children in the calling thread; a failure throws GenericError.
    virtual void populate(NodeCore* node, bool forced) {}
    // The storage kernel's root, whose events the progress window follows; null without one.
    virtual cRoot* kernelRoot() const { return nullptr; }
    // Where the system shows a node's files. A partition's or folder's
    // volume (the drive node); null when it has none.
    virtual NodeCore* driveNode(NodeCore* node) const { return nullptr; }
    // The folder where the system mounted a drive or a network share; empty
    // when it is not mounted.
    virtual QString mountPoint(NodeCore* drive) const { return QString(); }
    // A folder's path inside its volume, "/"-separated; names come from the disk.
    virtual QString entryPath(NodeCore* folder) const { return QString(); }
    // The folder a group of files stands in; null when it has none.
    virtual NodeCore* groupFolder(NodeCore* group) const { return nullptr; }
    // "My Computer"; null when the tree has none.
    virtual NodeCore* computerNode() const { return nullptr; }
    // The local network's node; null when the tree has none.
    virtual NodeCore* networkNode() const { return nullptr; }
    // A new property tree of the node, owned by the caller; null for none.
    virtual PropertyItem* properties(NodeCore* node) const { return nullptr; }
    // A new S.M.A.R.T. property tree of a disk node, read from the disk now
    // and owned by the caller; null for none.
    virtual PropertyItem* smartProperties(NodeCore* device) const { return nullptr; }
    // What tells one disk from another across refreshes, which replace the
    // nodes and may reuse their addresses: the disk's key (model, revision,
    // serial) and its name in the system.
    virtual QString deviceIdentity(const NodeCore* device) const
    {
        return device ? text(device, 6) + QLatin1Char('\n') + text(device, 51) : QString();
    }
    // Writes the hardware-information document into the file; a failure
    // throws GenericError. A tree without one throws too: nothing was saved.
    virtual void saveHardwareInfo(const QString& path) const;

signals:
    void refreshStarted(bool isFullRefresh);
    void refreshCompleted();
    void kernelStorage(StorageEvent event);
    void deviceAdded(NodeDevice* device);
    void deviceRemoved(NodeDevice* device);
    void deviceUpdateStart(NodeDevice* device);
    void deviceUpdateComplete(NodeDevice* device);
};

// The program's node tree, or null before the program set one.
INodeTree* nodeTree();
// Not owned; null forgets it. The tree must outlive its use or be reset first.
void setNodeTree(INodeTree* tree);

}

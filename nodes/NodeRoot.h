#pragma once

// The root of the node tree and owner of the storage kernel's root: it
// follows the kernel's storage, debug and platform events, keeps the device
// nodes in step with the kernel's device list, mounts disk images and finds
// nodes by kernel object, path or name. It is the program's node tree.

#include "INodeTree.h"
#include "NodeCore.h"

#include <QTimer>

class cRoot;
class CProcess;
class CVolume;
class NodeDrive;
class NodeHostFile;
class LogEntry;
class NodeComputer;
class NodeNetwork;
namespace DiskImages {
class Descriptor;
}

// A request to open an image as a disk: the task that asks carries the
// image's descriptor, takes the log lines and hears of the success.
class IImageMountRequest {
public:
    virtual ~IImageMountRequest() = default;
    virtual const DiskImages::Descriptor& imageDescriptor() const = 0;
    virtual LogEntry* mountLog() = 0;
    virtual void mounted(const QString& message) = 0;
};

class NodeRoot : public Framework::INodeTree, public NodeStatic {
    Q_OBJECT
public:
    // Takes the kernel root over; null works without devices.
    explicit NodeRoot(cRoot* kernelRoot);
    ~NodeRoot() override;

    // The process-wide root over a new kernel root, made on first call.
    static NodeRoot* instance();
    static NodeRoot* existingInstance();
    // Installs a root built elsewhere (tests build one without a kernel); the
    // previous one is destroyed.
    static void setInstance(NodeRoot* root);
    static void destroyInstance();

    // NodeCore
    QString text(int id) const override;
    QIcon icon() const override;
    NodeCoreList children() const override;
    const NodeColumnSet& columns() const override;
    void reset(bool deep) override;
    void changed(bool propagate) override;
    quint32 attributes() const override;

    virtual quint32 modifiedState() const;
    virtual quint32 devicesState() const;

    cRoot* kernelRoot() const override { return m_kernelRoot; }
    NodeComputer* computer() const { return m_computer; }
    NodeNetwork* network() const { return m_network; }
    QList<NodeDevice*> allDevices() const;
    QList<NodeDevice*> imageDevices() const { return m_imageDevices; }
    NodeDevice* deviceNode(CDevice* device) const;
    using NodeCore::deviceNode;
    // By platform name or title, without regard to case.
    NodeDevice* findDevice(const QString& text) const;
    NodeDevice* findImage(const QString& path) const;
    NodeDevice* findNode(cStorage* storage) const;
    // The volumes of every disk that is not dynamic.
    QList<NodeDrive*> drives() const;
    NodeDrive* findDrive(CVolume* volume) const;
    // The volume holding a path: as the kernel knows its paths, else the
    // mounted volume on the same file system (by device number).
    NodeDrive* findDriveByPath(const QString& path) const;
    // The folder or file node of a path; its folders are populated on the way.
    NodeCore* findEntryNode(const QString& path) const;
    // The disk holding a volume mounted at a folder (the system's drive
    // letter here): the system's mount table first, then the drive nodes.
    NodeDevice* findDeviceByLetter(const QString& mountPoint) const;

    NodeDevice* addDevice(CDevice* device);
    void dropDevice(CDevice* device);
    // Opens an image as a disk; its node exists when this returns. Failures
    // throw GenericError. log may be null.
    NodeDevice* mountImage(const DiskImages::Descriptor& descriptor, LogEntry* log = nullptr);
    // The same for a task's request, which hears of the success.
    NodeDevice* mountImage(IImageMountRequest& request);
    // A file on no listed volume, opened on its own (read-only until a write
    // is asked for) so that its bytes can be shown, to the last one; the node
    // of an earlier opening when there is one. An empty file, and failures,
    // throw GenericError.
    NodeCore* openPlainFile(const QString& path);
    void removeDevice(CDevice* device);
    void refreshStorages(int mode) override;
    void setSystemSleepAllowed(bool allowed);
    void stopProcess(CProcess* process, int reason);
    // Read and write attempts of device handles, from the error-handling rules.
    void setRetryCount(quint8 retries);
    // Writes the hardware-information document; a file that cannot be
    // written throws GenericError.
    void saveHardwareInfo(const QString& path) const override;
    // The root at the top of the node's tree; null for a node outside one.
    static NodeRoot* ownerOf(const NodeCore* node);
    // Says that the node's kernel object, and everything below it, is about to
    // be replaced or deleted (storageReplaced); emitted before it happens.
    void announceStorageReplaced(NodeCore* node);
    // Says that the node's children are about to be deleted (a folder filled
    // again, a volume's folders dropped); emitted before it happens.
    void announceChildrenReplaced(NodeCore* node);
    // The children that replaced them are all there.
    void announceChildrenRebuilt(NodeCore* node);

    // Framework::INodeTree
    QString text(const NodeCore* node, int propertyId) const override;
    quint32 attributes(const NodeCore* node) const override;
    QString toolTip(const NodeCore* node, quint32 flags) const override;
    QMenu* contextMenu(NodeCore* node, quint32 flags) const override;
    NodeCore* deviceNode(NodeCore* node) const override;
    NodeStatic* staticNode(NodeCore* node) const override;
    NodeCore* node(NodeStatic* node) const override { return node; }
    NodeCore* node(NodeDevice* device) const override;
    void updateDevice(NodeCore* device) override;
    quint64 selectedCount(const FileCounter* counter) const override { return 0; }
    NodeStatic* rootNode() override { return this; }
    bool hasKernelRoot() const override { return m_kernelRoot; }
    QString kernelVersion() const override;
    void updateSerialNumbers() override;
    bool rescanDevices() override;
    NodeCore* findDeviceOfVolume(const QString& mountPoint, const QString& source) const override;
    QString computerId(quint16 source) const override;
    bool executePowerAction(int action) override;
    bool removeDeviceNode(NodeCore* device) override;
    void setAttributes(NodeCore* node, quint32 bits, bool on) override;
    void resetChildren(NodeCore* node, bool deep) override;
    void populate(NodeCore* node, bool forced) override;
    PropertyItem* smartProperties(NodeCore* device) const override;
    NodeCore* driveNode(NodeCore* node) const override;
    QString mountPoint(NodeCore* drive) const override;
    QString entryPath(NodeCore* folder) const override;
    NodeCore* computerNode() const override;
    NodeCore* networkNode() const override;
    PropertyItem* properties(NodeCore* node) const override;

signals:
    void deviceHang(const QString& devicePlatformName);
    // Views on this node or below it close or open their node again: the
    // kernel objects they read through go away.
    void storageReplaced(NodeCore* node);
    // Views drop what they hold of the node's children: they are deleted next.
    void childrenReplaced(NodeCore* node);
    void childrenRebuilt(NodeCore* node);

public slots:
    void onKernelStorage(const StorageEvent& event);
    void onKernelDebug(const DebugEvent& event);
    void onKernelPlatform(const PlatformEvent& event);
    void onHangTimer();

private slots:
    void retryRefresh();

private:
    // Population threads delete nodes too: the views that hold them live on
    // the root's thread and must let go first, so the call waits for them.
    void emitOnOwnThread(void (NodeRoot::*signal)(NodeCore*), NodeCore* node);
    void onDeviceUpdate(CDevice* device, int kind);
    // A partition or volume the kernel deletes once this returns.
    void dropStorage(cStorage* storage);
    void onRefresh(const StorageEvent& event);
    static void removeMountedImage(const QString& path);
    bool kernelListed(const CDevice* device) const;

    NodeComputer* m_computer = nullptr;
    NodeNetwork* m_network = nullptr;
    QList<NodeDevice*> m_imageDevices;
    QList<NodeDevice*> m_virtualDevices;
    QList<NodeHostFile*> m_hostFiles;
    // The devices whose nodes addDevice is reading; null once dropped meanwhile.
    QHash<CDevice*, NodeDevice*> m_adding;
    cRoot* m_kernelRoot = nullptr;
    QString m_lastDebugText;
    QTimer m_hangTimer;
    // A refresh asked for while the last one's job was still ending.
    QTimer m_refreshRetry;
    int m_pendingRefresh = -1;
};

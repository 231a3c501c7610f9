#pragma once

// The node of one kernel device: a disk, a disk image, a RAID set or a
// virtual device. It keeps the device flags that the whole interface reads,
// turns the device's properties into texts, answers the disk manager's
// partition questions and follows the kernel's change notices of the device.

#include "DeviceFlags.h"
#include "DiskImageDescriptor.h"
#include "NodeCore.h"
#include "Smart.h"

#include <functional>

class NodeDrive;
struct InterruptedEraseInfo;

class NodeDevice : public NodeStorage {
public:
    NodeDevice(CDevice* device, NodeCore* parent);
    ~NodeDevice() override;

    // NodeCore
    void populate(Threads::NodeTag& tag) override;
    void reset(bool deep) override;
    QIcon icon() const override;
    QString text(int id) const override;
    QVariant data(int id, int role) const override;
    void fillEntries(NodeEntries& entries, QList<int> ids) const override;
    const NodeColumnSet& columns() const override;
    quint32 attributes() const override;
    void refreshTexts() override;
    PropertyItem* properties() override;
    // Rich (0x1000) or one line; 0x100/0x200 add the status, 0x4000 the six-digit
    // colour codes, 0x800 drops the line breaks.
    QString toolTip(quint32 flags) const override;
    // "device" with its geometry (render attributes 0x10 or 0x1000) and partitions.
    void publishXml(XmlWriter& writer) override;

    // IKernelStorage
    cStorage* storage() const override;
    CDevice* device() const override { return m_device; }
    CPartMan* partMan() const override;

    // IStorageGeometry
    quint64 startSector() const override;
    quint64 sectorCount() const override;
    quint64 size() const override;
    quint64 freeSpace() const override;
    quint32 sectorSize() const override;
    quint32 physicalSectorSize() const override;
    quint32 sectorsPerTrack() const override;
    quint32 tracksPerCylinder() const override;

    quint32 flags() const { return m_flags; }
    // The read-only bit of attributes() without walking the partitions.
    bool isReadOnly() const;
    int deviceType() const;
    int partitionStyle() const;
    // The system's words for why the disk's first sector, and so its table,
    // could not be read; empty when it was read.
    QString tableReadFailure() const;

    // The disk's partitions as the kernel read them, containers with their own.
    QVector<PartitionRecord> partitionLayout() const;
    quint16 partitionCreationFlags() const;
    bool canConvertToGpt() const;
    bool canConvertToMbr() const;
    bool hasUnallocatedAreas() const;
    // Partition nodes among the children, by the kind filter (0xe all, 8 free
    // areas, 0x10 those with a volume).
    void collectPartitions(NodeCoreList& list, quint8 filter) const;
    QList<NodeDevice*> relatedDevices() const;
    // The volumes on the disk at any depth, each once; none on a dynamic disk.
    void collectDrives(NodeCoreList& list) const;
    QList<NodeDrive*> drives() const;
    // The volume that starts at the sector of the disk; null when none does.
    NodeDrive* driveAt(quint64 sector) const;

    // Asks the kernel to read the device again; the kernel's change notice
    // follows. A failure throws GenericError.
    void update();
    void beginUpdate();
    void endUpdate();
    void updateSerialNumber();

    DiskImages::Descriptor descriptor() const { return m_descriptor; }
    void setDescriptor(const DiskImages::Descriptor& descriptor);

    // Percent of an interrupted erase done over all its passes, rounded; 0
    // when the method's pass count or the sector count is unknown.
    static int eraseProgress(const InterruptedEraseInfo& record, quint64 passes, quint64 sectors);

    SMART_ATTR_ARRAY smartAttributes() const;
    SMART_PARAM smartParameters() const;
    virtual PropertyItem* smartProperties();

    // Makes the node of a new partition; without one set, a NodePartition.
    using PartitionNodeFactory = std::function<NodeStatic*(cStorage* partition, NodeDevice* parent)>;
    static void setPartitionNodeFactory(PartitionNodeFactory factory);

protected:
    // The kernel's re-read; tests stand in for a failing one.
    virtual bool reloadDevice(int* error);

private:
    void computeFlags();
    void setFlag(quint32 bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
    void readNotReady();
    void readNotInitialized();
    void readSmartFlags();
    void readHiddenAreaFlag();
    void readDynamic();
    void readSecurity();
    void refreshState();
    void readInterruptedErase();
    QString computeText(int id) const;
    QString buildKey() const;
    QString hiddenAreaText(int id) const;
    QString serialFromSettings() const;
    NodeStatic* createPartitionNode(cStorage* partition);

    CDevice* m_device;
    quint32 m_flags = 0;
    QHash<quint64, NodeStatic*> m_updateMap;
    DiskImages::Descriptor m_descriptor;
    // The kernel keeps the serials by source; the chosen one lives here.
    QString m_serial;
    bool m_serialChosen = false;
};

#pragma once

// The node of one partition of a disk: a primary or logical partition, an
// extended partition or dynamic data area holding others, a reserved area, or
// unallocated space. Its children are the volume on it or the partitions
// inside it. The kernel owns the partition; the node is told when it changes.

#include "DeviceFlags.h"
#include "DiskArea.h"
#include "NodeCore.h"

class NodeDrive;
class NodeScanner;
class QDebug;
class QTextStream;

class NodePartition : public NodeStorage {
public:
    NodePartition(cStorage* partition, NodeStatic* parent);
    ~NodePartition() override;

    // NodeCore
    void populate(Threads::NodeTag& tag) override;
    void reset(bool deep) override;
    QIcon icon() const override;
    QString text(int id) const override;
    QVariant data(int id, int role) const override;
    void fillEntries(NodeEntries& entries, QList<int> ids) const override;
    bool lessThan(const NodeCore* other, int id) const override;
    const NodeColumnSet& columns() const override;
    void refreshTexts() override;
    quint32 attributes() const override;
    // Rich (0x1000): the disk map's form, with the system and start-up marks
    // for 0x100/0x200; otherwise one line.
    QString toolTip(quint32 flags) const override;
    PropertyItem* properties() override;
    // "partition" with its geometry (render attributes 0x10 or 0x1000) and volume.
    void publishXml(XmlWriter& writer) override;
    // One report line: the name and the first sector.
    void publishHtml(QTextStream& stream) const;
    void publishText(QTextStream& stream) const;

    // IStorageGeometry
    quint64 startSector() const override;
    quint64 sectorCount() const override;
    quint64 size() const override;
    quint32 sectorSize() const override;
    quint32 physicalSectorSize() const override;
    quint32 clusterSize() const override;

    // IKernelStorage
    cStorage* storage() const override;
    // Re-binds the node to a re-read partition (null detaches it) and builds
    // its children again.
    void setStorage(cStorage* storage) override;
    CDevice* device() const override;
    CPartition* partition() const override { return m_partition; }
    CVolume* volume() const override;
    CPartMan* partMan() const override;

    virtual bool isPartitionKind(quint32 mask) const { return (m_kind & mask) == mask; }
    virtual quint32 storageState() const;
    virtual bool testStorageState(quint32 mask) const { return (storageState() & mask) != 0; }
    virtual quint64 freeSpaceAfter() const;

    quint32 kind() const { return m_kind; }
    NodeDrive* driveNode() const { return m_drive; }
    // The kernel is about to delete the volume the volume node reads: the
    // views let go of the node, it goes, and the next population makes one
    // for the volume the partition holds then.
    void dropDrive();
    // The operating system's node of the partition's volume, else that of its
    // disk; empty when neither has one.
    QString systemDeviceNode() const;
    // The scan child, made on first use; the next population lists it.
    NodeScanner* scanNode();
    // The range in sectors; free space keeps clear of the first MiB and the last 8 MiB.
    DiskArea area() const;
    void collectPartitions(NodeCoreList& list, quint8 filter) const;
    void collectDrives(NodeCoreList& list) const;
    // The disks the partition's volume lies on (NodeDrive::raidMemberDevices);
    // without a volume, the members of the assembled disk it is on.
    void raidMemberDevices(NodeCoreList& list) const;
    NodePartition* partitionAt(quint64 sector, bool inside) const;
    NodePartition* partitionNode(cStorage* storage) const;
    // The partition node at any depth below under that wraps storage.
    static NodePartition* wrapping(const NodeStatic* under, const cStorage* storage);
    // The device nodes of the members of the node's RAID volume, then that of
    // the volume's own storage; each once, nothing without a volume.
    static void raidMemberDevices(NodeCoreList& list, const NodeCore* node);
    // The kernel storages named above: the RAID members, then the volume's parent.
    static QVector<cStorage*> raidMembers(const NodeCore* node);

    // Throw GenericError.
    void resizeQuery(qint64& first, qint64& last, quint64& volumeMin, quint64& volumeMax, quint64& extendDelta);
    void setActive(bool make);
    void setVolumeLabel(const QString& label);
    void setVolumeLetter(quint8 letter);

protected:
    // Makes the scan child; tests give their own scanner.
    virtual NodeScanner* createScanNode();

private:
    void recomputeKind();
    // The disk is a RAID assembly.
    bool onRaidDisk();
    void adoptDrive(NodeDrive* drive);
    void dropChildren();

    CPartition* m_partition = nullptr;
    NodeDrive* m_drive = nullptr;
    NodeScanner* m_scanner = nullptr;
    quint32 m_kind = 0;
    QHash<quint64, NodePartition*> m_keptChildren;
};

// The names of the kind bits, the last two joined by " and "; "None, " for 0.
QString partitionFlagsText(quint32 kind);
QDebug operator<<(QDebug debug, const NodePartition* node);

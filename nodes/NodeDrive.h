#pragma once

// The node of one volume: a mounted file system on a partition, an image or
// a virtual device, or a volume a scan found. It keeps the state word of what
// the volume lies on and what may be done with it, gives the volume's texts,
// colours, icons and warnings, and holds the root folder of its files.

#include "DeviceFlags.h"
#include "NodeCore.h"
#include "NodeFilter.h"

#include <QElapsedTimer>
#include <QSemaphore>

class NodeFolderRoot;

class NodeDrive : public NodeStorage, public IFileContainer {
public:
    NodeDrive(CVolume* volume, NodeStatic* parent);
    ~NodeDrive() override;

    // NodeCore
    void populate(Threads::NodeTag& tag) override;
    void reset(bool deep) override;
    QIcon icon() const override;
    QString text(int id) const override;
    QVariant data(int id, int role) const override;
    bool isDescendantOf(const NodeCore* node) const override;
    void fillEntries(NodeEntries& entries, QList<int> ids) const override;
    bool lessThan(const NodeCore* other, int id) const override;
    const NodeColumnSet& columns() const override;
    quint32 attributes() const override;
    // The key is made once for the node's life and the description follows
    // every attribute change, so both outlive a refresh of the texts.
    void refreshTexts() override;
    void setAttribute(quint32 mask, bool on) override;
    QString toolTip(quint32 flags) const override;
    PropertyItem* properties() override;
    // "drive" with its geometry when the render attributes hold 0x10 or 0x1000.
    void publishXml(XmlWriter& writer) override;

    // IStorageGeometry
    quint64 startSector() const override;
    quint64 sectorCount() const override;
    quint64 size() const override;
    quint64 usedSpace() const override { return size() - freeSpace(); }
    quint64 freeSpace() const override;
    quint32 sectorSize() const override;
    quint32 physicalSectorSize() const override;
    quint32 clusterSize() const override;

    // IKernelStorage
    cStorage* storage() const override;
    CDevice* device() const override;
    CPartition* partition() const override;
    CVolume* volume() const override { return m_volume; }
    CPartMan* partMan() const override;

    // IFileContainer
    // The volume nodes on the members of the node's RAID volume, then the one
    // on the volume's own partition; each once, those without a node skipped.
    static void raidMemberDevices(NodeCoreList& list, const NodeCore* node);
    void countFiles(FileCounter& counter) const override;
    void collectFiles(NodeCoreList&, bool) const override {}
    void collectFileTargets(FileTargetList& list, QStringList& pathParts, bool recurse,
                            bool onlyChecked) const override;

    virtual void saveScanResults(const QString& path);
    virtual void loadScanResults(const QString& path);
    virtual quint32 volumeState() const { return m_state; }
    virtual bool testVolumeState(quint32 mask) const { return (volumeState() & mask) != 0; }

    int fileSystemType() const;
    // The family reads no folder from disk, or the volume is one the raw scan
    // found and its family mounts such a volume only in a scan: the volume
    // scan builds its whole tree, so until the volume is scanned the root
    // folder is empty.
    bool treeComesFromScan() const;
    int letterIndex() const;
    bool hasDriveLetter() const;
    // Where the system mounted the volume; empty when it is not mounted.
    QString mountPoint() const;
    bool hasGuidName() const;
    bool isActivePartition() const;
    int raidType() const;
    int qualityGrade() const;
    int restoreStatus() const { return 28; }
    NodeFolderRoot* rootFolder() const { return m_root; }
    QString rootPath() const;
    // Appends, each once, the disk nodes the volume's RAID layout lies on:
    // the disks of its member partitions and the members of an assembled disk.
    void raidMemberDevices(NodeCoreList& list) const;
    // The member disks of the assembled disk the node lies on.
    static void addAssemblyMembers(const NodeCore* node, NodeCoreList& list);

    void setLabel(const QString& label);
    void setLetter(quint8 index);
    bool setActiveFileTable(quint8 copy);
    // How long the last scan ran: from the node turning Busy to its turning Scanned.
    qint64 scanMilliseconds() const { return m_scanMilliseconds; }

protected:
    // Sets or clears bits of the state word and brings the warning up to date.
    void setVolumeState(quint32 mask, bool on);

private:
    QString computeText(int id) const;
    QString serialText() const;
    void updateWarning();
    void addRaidInfo(PropertyItem* root) const;

    CVolume* m_volume;
    NodeFolderRoot* m_root = nullptr;
    quint32 m_state = 0;
    QSemaphore m_populateLock{1};
    QElapsedTimer m_scanClock;
    qint64 m_scanMilliseconds = 0;
};

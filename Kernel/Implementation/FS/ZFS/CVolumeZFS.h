#pragma once

// The volume of a ZFS pool: a read-only view of the pool's root dataset and
// its first-level child datasets as one entry tree. The constructor chooses
// the newest uberblock that mounts, reads the Meta Objects Set (MOS), the
// object directory and the DSL directories, then every object of every
// dataset, and builds the tree: "$ROOT" is the root folder of the root
// dataset and each child dataset is attached at the empty folder of its name.
// Objects that nothing names become top-level "$Unlinked_<index>" entries.
//
// Reads go through the pool's vdev tree under the pool's lock, so that a
// member joining or leaving (which rebuilds the tree) never meets a reader.

#include "CEntryZFS.h"
#include "Core/CExtentList.h"
#include "Volumes/CVolumeXXX.h"
#include "ZfsObjects.h"

#include <QHash>
#include <QMutex>
#include <QPair>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class ZfsPool;

// Check bits of the mount.
namespace ZfsCheck {
constexpr quint64 RootVdev = 0x008;
constexpr quint64 Uberblocks = 0x010;
constexpr quint64 MetaObjectSet = 0x020;
constexpr quint64 PoolBitmaps = 0x040;
constexpr quint64 MetaZap = 0x080;
constexpr quint64 VolumeObjectSet = 0x100;
constexpr quint64 RootFolder = 0x200;
constexpr quint64 CompleteVolume = 0x400;
constexpr quint64 All = 0x7F8;
} // namespace ZfsCheck

// One file or folder object of a dataset while the tree is built.
struct ZfsObjectRecord {
    static constexpr quint32 AttrChildRoot = 0x8;
    static constexpr quint32 AttrFolder = 0x10;
    static constexpr quint32 AttrArchive = 0x20;
    static constexpr quint32 AttrLink = 0x8000;
    static constexpr quint32 StateFolderPointers = 0x40;   // trimmed pointer count not 1
    static constexpr quint32 StateFolderZap = 0x80;        // its ZAP read failed

    qint64 id = -1;   // object number in its dataset; -1 once merged or taken out
    QString name;
    quint32 attributes = 0;
    quint32 stateFlags = 0;
    ZfsDnode dnode;
    int parent = -1;   // index in the builder's list
    QVector<int> children;
    QVector<ZfsBlockPointer> blocks;   // level-0 blocks of a plain file
};

// Links the objects of the datasets, one dataset after another: directory
// entries name and attach their objects, the master node names the rest, and
// a child dataset's root folder merges into the empty folder of its name in
// the root dataset's "$ROOT", or, mounted outside the pool with no such folder,
// becomes a folder of that name in "$ROOT". Object and name lookups are hash
// lookups.
class ZfsTreeBuilder {
public:
    // Reads a folder's entries; false when the read failed (the entries read
    // so far are still used).
    using ZapReader = std::function<bool(const ZfsDnode&, QVector<ZfsZapEntry>*)>;

    explicit ZfsTreeBuilder(ZapReader reader) : m_readZap(std::move(reader)) {}

    // records: the dataset's file and folder objects in object order;
    // names: its master-node entries (name, object number).
    void AddDataset(const QString& name, bool rootDataset, QVector<ZfsObjectRecord> records,
                    QVector<QPair<QString, quint64>> names);
    QVector<ZfsObjectRecord>& Records() { return m_records; }
    // The records that start the tree (no parent, not merged), named when
    // nothing named them.
    QVector<int> TopLevel();

    static QString UnlinkedName(int index);

private:
    void LinkFolders(QVector<ZfsObjectRecord>& records, int base);
    void NameFromMasterNode(const QString& dataset, bool rootDataset, QVector<ZfsObjectRecord>& records, int base,
                            QVector<QPair<QString, quint64>>& names);
    int FindAttachRecord(const QString& dataset) const;
    // The root dataset's "$ROOT" record; -1 when there is none.
    int FindRootFolder() const;

    ZapReader m_readZap;
    QVector<ZfsObjectRecord> m_records;
    QHash<QString, QVector<int>> m_byName;   // records of the datasets added, by name
};

// The object directory (MOS object 1) as a mount needs it: object 0 empty,
// object 1 a ZAP held by the dnode's first pointers (never the third).
bool ZfsIsObjectDirectory(const QVector<ZfsDnode>& mos);
// A DSL directory record: bonus of 256 bytes and no data of its own.
bool ZfsIsDslDirectory(const ZfsDnode& dnode);

class CVolumeZFS : public CVolumeXXX {
public:
    static const QString RootName;

    CVolumeZFS(CPartition* partition, const PlatformVolumeInfo& info);
    ~CVolumeZFS() override;

    bool Mount() override;
    bool Remount() override { return true; }
    quint64 GetMaxFileSize() override { return ~quint64(0); }
    bool IsClusterFree(quint64 cluster) override;
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;
    bool ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error) override;
    bool IsSameVolume(CVolume* other) override;
    CEntry* CreateEntry(CEntry* parent) override;
    bool ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files, quint64* errorSector,
                  int* errorCount, unsigned* errorCode) override;
    HealthRating ComputeQualityGrade() override { return HealthRating(0); }

    const ZfsUberblock& CurrentUberblock() const { return m_uberblock; }
    const QVector<ZfsDnode>& MosRecords() const { return m_mosRecords; }
    const QVector<CExtentList>& SpaceMaps() const { return m_spaceMaps; }
    bool IsNativeOrder() const { return m_native; }
    bool HasCompleteRoot() const;

    // A block's logical bytes through the pool (holes read as zeros); empty
    // when no copy reads and checks.
    QByteArray ReadBlock(const ZfsBlockPointer& bp) const;
    // The same for block index of an entry's data, through the volume's one
    // kept block: a file read in small pieces decodes each block once, and
    // however many files are read only one block stays in memory.
    // entry is the serial the entry was given (never reused, unlike its address).
    QByteArray ReadEntryBlock(quint64 entry, int index, const ZfsBlockPointer& bp);
    quint64 NextEntrySerial() { return ++m_entrySerial; }
    // The 512-byte unit of the pool's address space of a DVA; -1 for none.
    qint64 PoolSector(int vdev, quint64 offset) const;

    // Sends "%1: text" with the display name to the kernel's internal events.
    void Report(const QString& text);

private:
    void ChooseUberblock(const ZfsVdev* root, QStringList* messages);
    bool MountTransaction(const ZfsVdev* root, const ZfsUberblock& uberblock, QStringList* messages);
    bool ReadMos(const ZfsVdev* root, const ZfsUberblock& uberblock, QStringList* messages);
    void ReadDataset(const ZfsVdev* root, const QString& name, const ZfsDnode& directory, bool rootDataset,
                     ZfsTreeBuilder* builder, QStringList* messages);
    // Step 7 of a mount: the space maps of the top-level vdevs into m_spaceMaps.
    void ReadSpaceMaps(const ZfsVdev* root);
    void AddFreeSpace(const ZfsVdev* root, QStringList* messages);
    void BuildEntries(ZfsTreeBuilder* builder);
    void SendMessages(const QStringList& messages);

    std::shared_ptr<ZfsPool> m_pool;
    ZfsUberblock m_uberblock;
    QVector<ZfsDnode> m_mosRecords;
    QVector<CExtentList> m_spaceMaps;
    bool m_native = true;
    std::unique_ptr<ZfsTreeBuilder> m_builder;   // between the read and the entries of a mount
    QMutex m_cacheLock;
    std::atomic<quint64> m_entrySerial{0};
    quint64 m_cachedEntry = 0;
    int m_cachedIndex = -1;
    QByteArray m_cachedBlock;
};

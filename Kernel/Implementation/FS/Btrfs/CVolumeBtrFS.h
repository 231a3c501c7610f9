#pragma once

// The Btrfs volume. Mount reads the superblock copies, checks each, chooses
// one and compares the others with it; it maps the logical address space
// from the chunks (the superblock's system chunks first, through which the
// chunk tree is read) and finds the root items of the file-system trees in
// the root tree. Every check that passes sets a bit of the check word
// (BtrfsCheck) and the grade follows from it.
//
// Folders are read on demand from the leaf index of their tree (the leaves
// of a file-system tree laid one after another); a subvolume or snapshot is
// a folder over a tree of its own. The volume scan walks every leaf of the
// main tree and rebuilds the tree from the inode items and references it
// finds (see the scan source). The family only reads: it writes no
// superblock, wipes nothing and reports no cluster as free.

#include "BtrfsScanRecord.h"
#include "CEntryBtrFS.h"
#include "Structures/BtrfsStructures.h"
#include "Volumes/CVolumeXXX.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <map>
#include <memory>
#include <vector>

class CEntryHandle;
class CStateStream;
class QTextCodec;
struct BtrfsScanState;

// The leaves of one file-system tree in key order; leaf k lies at byte
// k × node size of the handle. The last leaf read is kept.
class BtrfsLeafIndex {
public:
    struct Record {
        BtrFSKey first;
        quint64 logical = 0;
        qint32 number = 0;
    };

    BtrfsLeafIndex();
    virtual ~BtrfsLeafIndex();
    void Clear();
    int Count() const { return int(records.size()); }
    // The leaf that holds key (the last leaf whose first key is not greater); -1 when none.
    int LeafFor(const BtrFSKey& key) const;
    // Reads and checks leaf number; the node stays in the index until the next read.
    const char* ReadLeaf(int number, int* error);
    // Where leaf number starts on the volume; CEntryHandle::SparseStart when it has no place.
    quint64 LeafPosition(int number);
    bool SaveToStream(CStateStream* stream) const;
    bool LoadFromStream(CStateStream* stream, int version, cStorage* volume);

    std::vector<Record> records;
    quint32 nodeSize = 0;
    char fsid[16] = {};
    std::unique_ptr<CEntryHandle> handle;

private:
    QByteArray m_leaf;
    int m_leafNumber = -1;
    // Every leaf's position, made from the handle's runs when first asked:
    // translating through the runs for each inode read cost a walk of all of them.
    std::vector<quint64> m_positions;
};

class CVolumeBtrFS : public CVolumeXXX {
public:
    static const QString RootName;
    static const QString LostFoundName;
    static constexpr quint32 RootAttributes = 0x16;
    static constexpr quint64 RootDirectory = 256;
    static constexpr quint64 FsTree = 5;
    // Chunk items one volume may hold; a chunk tree that claims more is damaged.
    static constexpr int MaxChunks = 1 << 20;

    CVolumeBtrFS(CPartition* partition, const PlatformVolumeInfo& info);
    CVolumeBtrFS(CDevice* device, const BtrFSScanRecord& found);
    ~CVolumeBtrFS() override;

    bool Mount() override;
    bool Remount() override;
    QByteArray QueryLayout(const QByteArray& request) override;
    quint64 GetMaxFileSize() override { return ~quint64(0); }
    bool IsClusterFree(quint64) override { return false; }
    bool ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error) override;
    bool GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset,
                           quint64* backupOffset) override;
    bool WriteBootRecord(const char*, unsigned) override { return false; }
    bool SelectCopy(unsigned copy, quint8* copies, quint8* current) override;
    bool IsGoodQuality() override { return false; }
    bool IsSameVolume(CVolume* other) override;
    CEntry* CreateEntry(CEntry* parent) override;
    void CountEntry(CEntry*, quint64) override {}
    HealthRating ComputeQualityGrade() override;
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;

    // The lost-file search (see the scan source): the work is bytes of leaves.
    quint64 ScanBegin(bool full, int* stage, const QByteArray& options) override;
    bool ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files, quint64* errorSector,
                  int* errorCount, unsigned* errorCode) override;
    void ScanEnd(quint64 position, quint64* count, quint64 value) override;

    // Copy agreement: 0 none, 1 in the fixed fields, 2 in all compared fields.
    int CompareCopies() const;

    // Tree access (see the tree source).
    bool ReadChunkTree(quint64 chunkRoot);
    bool BuildLogicalSpace(const QVector<BtrfsChunk>& chunks, std::unique_ptr<CEntryHandle>* handle);
    // The first item at or after key in the tree at root; the leaf (node size
    // bytes) goes to leaf and the item's index to item. False when no item is
    // as great, and on a read or check failure (error set, message sent).
    bool SearchTree(quint64 root, const BtrFSKey& key, QByteArray* leaf, int* item, quint64* leafAddress,
                    int* error);
    // The leaf index of a file-system tree, built on first use; null when the
    // tree cannot be read.
    BtrfsLeafIndex* LeafIndex(quint64 tree);
    bool RebuildLeafIndex(quint64 tree);
    bool ReadFolder(CEntryBtrFS* folder, int* error);
    bool ReadInode(CEntryBtrFS* entry);
    void SetEntryFromInode(CEntryBtrFS* entry, const BtrfsInodeItem& inode);
    // The data of object id in tree as pieces in file order.
    // staleLeaf: the logical address of a leaf the tree no longer holds, which
    // alone holds the extents of an object the search found there.
    bool BuildDataRuns(quint64 tree, quint64 id, QVector<BtrfsPiece>* pieces, int* error, quint64 staleLeaf = 0,
                       quint64 size = 0);
    bool ReadLogical(quint64 address, quint32 length, char* buffer, int* error);
    // For the data of deleted files: the byte position on the volume of a
    // logical range in a chunk that an older leaf of the chunk tree holds and
    // the tree no longer does (Btrfs frees a data chunk once it is empty),
    // whose place on the device no chunk of the tree took since; SparseStart
    // when there is none.
    quint64 MapRemovedChunk(quint64 logical, quint64 length);

    QString DecodeName(const QByteArray& bytes);
    void Report(const QString& text);

    const BtrFSGeometry& GetGeometry() const { return m_geometry; }
    quint64 GetCheckWord() const { return m_word; }
    bool IsDamaged() const { return m_damaged; }
    void SetDamaged() { m_damaged = true; }
    int GetOrigin() const { return m_origin; }
    int GetChosenCopy() const { return m_chosen; }
    quint8 GetCopyCount() const { return m_copyCount; }
    qint64 GetCopyOffset(int n) const { return n >= 0 && n < 4 ? m_copyOffsets[n] : -1; }
    quint64 GetCopyWord(int n) const { return n >= 0 && n < 4 ? m_copyWords[n] : 0; }
    qint64 GetChunkCount() const { return m_chunkCount; }
    const QVector<BtrfsChunk>& GetChunks() const { return m_chunks; }
    CEntryHandle* GetLogicalHandle() const { return m_logical.get(); }
    CEntryHandle* GetPhysicalHandle() const { return m_physical.get(); }
    const char* GetChosenImage() const { return m_chosen >= 0 ? m_images[m_chosen] : m_images[0]; }
    const char* GetFsRootItem() const { return m_fsRootItem; }
    // The root directory's tree and the trees below it (subvolumes, snapshots).
    bool HasTree(quint64 tree) const { return m_treeRoots.count(tree) != 0; }

private:
    void Reset();
    void CreateRoot();
    void ChooseCopy(bool found);
    void FinishMount(bool found);
    bool LookUpRootItems();
    void FillRootFolder();
    bool WalkChunkNode(const char* node, int depth, QVector<BtrfsChunk>* chunks);
    bool CollectLeaves(quint64 address, int level, int depth, BtrfsLeafIndex* index, std::vector<quint64>* starts);
    // Scan.
    void ClearScanState();
    void ResetScanState();
    void ScanItem(const char* leaf, int k, int i, const BtrfsItem& item, quint64* folders, quint64* files,
                  quint64 staleLeaf);
    // A leaf of the main tree that the tree no longer holds, at a place of the metadata chunks; null when none.
    const char* StaleLeaf(quint64 logical);
    void AttachFound();
    void DropPending();
    void AddLinks(CEntryBtrFS* file, const char* data, int length, int first, quint64 folder, quint64 written,
                  quint64* files);

    int m_origin = 1;
    bool m_damaged = false;
    quint64 m_word = 0;
    quint8 m_copyCount = 0;
    qint64 m_copyOffsets[4] = {-1, -1, -1, -1};
    quint64 m_copyWords[4] = {};
    char m_images[4][kBtrfsSuperBlockSize] = {};
    qint16 m_chosen = -1;
    // The chosen copy was fixed by SelectCopy or by the found record.
    bool m_keepChosen = false;
    BtrFSGeometry m_geometry;
    std::unique_ptr<CEntryHandle> m_physical;
    std::unique_ptr<CEntryHandle> m_logical;
    QVector<BtrfsChunk> m_chunks;
    // Chunks of older chunk-tree leaves, read on first use.
    QVector<BtrfsChunk> m_removedChunks;
    bool m_removedChunksRead = false;
    qint64 m_chunkTotal = 0;
    qint64 m_chunkCount = 0;
    char m_fsRootItem[kBtrfsRootItemSize] = {};
    char m_extentRootItem[kBtrfsRootItemSize] = {};
    // Root node address of every file-system tree the root tree names.
    std::map<quint64, quint64> m_treeRoots;
    std::map<quint64, std::unique_ptr<BtrfsLeafIndex>> m_indexes;
    QTextCodec* m_codec = nullptr;
    std::unique_ptr<BtrfsScanState> m_scan;
};

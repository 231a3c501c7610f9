#pragma once

// The HFS+ and HFSX volume. Mount checks the volume header and its alternate copy,
// chooses the copy in use, loads the extents overflow tree, the allocation file and
// the catalog, and makes the catalog's root folder the root entry. Folders list their
// children from the catalog's leaves on demand; a file's data is its fork's extents,
// completed from the extents overflow tree. Every walk over a tree is bounded by its
// node count and never visits a node twice, so a damaged tree ends with an error.
// The search for deleted and lost files sweeps every catalog node (see the scan
// source); the boot record, the layout query and the saved state are in the state
// source; the wipe of free blocks, free tree space and file slack in the wipe source.

#include "Structures/HfsStructures.h"
#include "Volumes/CVolumeXXX.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

class CEntry;
class CEntryHFS;
class CEntryHandle;
class CProcess;
class CStateStream;

// One B-tree file (or the allocation file, which uses only its data handle).
struct HfsBTree {
    CEntryHandle* data = nullptr;
    // The node-allocation bitmap; absent when short of total nodes / 8 bytes.
    CEntryHandle* map = nullptr;
    quint32 nodeSize = 0;
    quint8 nodeShift = 0;
    quint32 firstLeaf = 0;
    quint32 lastLeaf = 0;
    quint32 leafRecords = 0;
    quint32 rootNode = 0;
    quint32 totalNodes = 0;
    quint32 freeNodes = 0;

    HfsBTree() = default;
    HfsBTree(const HfsBTree&) = delete;
    HfsBTree& operator=(const HfsBTree&) = delete;
    ~HfsBTree() { Clear(); }
    void Clear();
    bool IsNodeFree(quint32 node);
    bool SaveToStream(CStateStream* stream) const;
    // Replaces the handles and numbers; false on a short read, a wrong tag or a
    // handle that does not load.
    bool LoadFromStream(CStateStream* stream, int version, CStorageBase* volume);
};

// The search's state between ScanBegin and ScanEnd (its numbers are saved).
struct HfsScanState {
    quint64 batch = 0;
    quint32 nextNode = 0;
    quint64 total = 0;
    CEntryHFS* lostFound = nullptr;
    // Folder ID -> folder entry the search made.
    QHash<quint32, CEntryHFS*> folders;
    // Missing parent ID -> made-up folder; the lost-and-found folder under -1.
    QHash<qint64, CEntryHFS*> virtualFolders;
};

// The wipe's state between SetWipeParameters and ClearWipeParameters.
struct HfsWipeState {
    CProcess* job = nullptr;
    QByteArray slackBuffer;
    QByteArray bitmapBuffer;
    bool freeBlocks = false;
    bool treeNodes = false;
    bool fileSlack = false;
    bool locked = false;
    quint64 total = 0;
    quint64 position = 0;
    quint64 step = 0;
};

// What the raw scan of a device knows of a header it found.
struct HfsFoundHeader {
    quint64 firstSector = 0;
    quint64 sectorCount = 0;
    qint32 baseOffset = 0;
    qint64 primaryPosition = -1;   // on the device; -1 when absent
    qint64 alternatePosition = -1;
    quint8 blockShift = 0;
    quint64 headerState = 0;
    quint64 qualityFlags = 0;
    HfsVolumeHeader header;        // host order
    QVector<quint16> name;
};

class CVolumeHFS : public CVolumeXXX {
public:
    // Header state word.
    static constexpr quint64 PrimaryValid = 0x10000;
    static constexpr quint64 AlternateValid = 0x20000;
    static constexpr quint64 RootFound = 0x80000000ull;
    static constexpr quint64 CatalogLoaded = 0x100000000ull;
    static constexpr quint64 ExtentsLoaded = 0x200000000ull;
    static constexpr quint64 AllocationComplete = 0x400000000ull;
    static constexpr quint64 CopySelected = 0x1000000000000000ull;
    static constexpr quint64 PrimaryInUse = 0x2000000000000000ull;
    static constexpr quint64 AlternateInUse = 0x4000000000000000ull;
    static constexpr quint64 CopiesAgree = 0x8000000000000000ull;
    // Quality flags.
    static constexpr quint64 QualityPrimary = 0x100;
    static constexpr quint64 QualityAlternate = 0x200;
    static constexpr quint64 QualityCopiesAgree = 0x400;
    static constexpr quint64 QualityCatalog = 0x1000;
    static constexpr quint64 QualityExtents = 0x2000;
    static constexpr quint64 QualityAllocation = 0x4000;
    static constexpr quint64 QualityExpected = 0x3700;
    // The copy in use names a program known to write HFS+ as its last mounter.
    static constexpr quint64 QualityKnownWriter = 0x8000;
    static constexpr quint64 QualityChecksMade = QualityExpected | QualityKnownWriter;
    // Catalog node IDs.
    static constexpr quint32 RootParentId = 1;
    static constexpr quint32 RootFolderId = 2;
    static constexpr quint32 ExtentsFileId = 3;
    static constexpr quint32 CatalogFileId = 4;
    static constexpr quint32 AllocationFileId = 6;
    static constexpr quint8 DataFork = 0;
    static constexpr quint8 ResourceFork = 0xFF;
    static const QString RootName;

    CVolumeHFS(CPartition* partition, const PlatformVolumeInfo& info);
    // A shell over a header the raw scan found; mounted when a scan begins.
    CVolumeHFS(CDevice* device, void* detector, const HfsFoundHeader& found);
    ~CVolumeHFS() override;

    quint64 GetMaxFileSize() override;
    bool IsClusterFree(quint64 cluster) override;
    bool IsGoodQuality() override;
    bool IsSameVolume(CVolume* other) override;
    CEntry* CreateEntry(CEntry* parent) override;
    bool SelectCopy(unsigned copy, quint8* copies, quint8* current) override;
    bool Mount() override;
    HealthRating ComputeQualityGrade() override;

    // The search for deleted and lost files (scan source).
    static const QString LostFoundName;
    static constexpr quint32 LostFoundAttributes = 0xA0800010;
    static constexpr quint32 MissingParentAttributes = 0xA0000010;
    static constexpr quint32 MadeUpStateFlags = 712;
    quint64 ScanBegin(bool full, int* stage, const QByteArray& options) override;
    bool ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files, quint64* errorSector,
                  int* errorCount, unsigned* errorCode) override;
    void ScanEnd(quint64 position, quint64* count, quint64 value) override;
    void CountEntry(CEntry* entry, quint64 firstSector) override;
    const HfsScanState& GetScanState() const { return m_scan; }
    CEntryHFS* GetLostFound() const { return m_scan.lostFound; }

    // Boot record, layout query and saved state (state source).
    bool ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error) override;
    bool GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset,
                           quint64* backupOffset) override;
    bool WriteBootRecord(const char* record, unsigned length) override;
    QByteArray QueryLayout(const QByteArray& request) override;
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;
    // Byte position on the volume of a byte of a tree node; -1 outside its runs.
    qint64 NodePosition(HfsBTree& tree, quint32 node, quint32 offset);

    // The wipe (wipe source). Only these calls reach it; the base's wipe calls
    // do nothing for this family.
    using CVolumeXXX::SetWipeParameters;
    using CVolumeXXX::WipeFreeSpace;
    quint64 SetWipeParameters(CProcess* job, bool freeBlocks, bool treeNodes, bool fileSlack);
    bool WipeFreeSpace(const char* pattern, bool* readIgnoreAll, bool* writeIgnoreAll);
    void ClearWipeParameters() override;
    const HfsWipeState& GetWipeState() const { return m_wipe; }

    // Checks a host-order header and repairs it in place (block size, total blocks,
    // clump sizes) so that the rest of the volume can use it.
    quint64 CheckHeader(HfsVolumeHeader* header, quint8* codes);

    bool HasError() const { return m_error; }
    int GetOrigin() const { return m_origin; }
    quint64 GetHeaderState() const { return m_headerState; }
    const HfsVolumeHeader& GetHeader() const { return m_header; }
    qint64 GetPrimaryPosition() const { return m_primaryPosition; }
    qint64 GetAlternatePosition() const { return m_alternatePosition; }
    quint32 GetBlockSize() const { return m_blockSize; }
    HfsBTree& Catalog() { return m_catalog; }
    HfsBTree& Extents() { return m_extents; }
    HfsBTree& Allocation() { return m_allocation; }

    // Folder listing and file data.
    bool ReadFolder(CEntryHFS* folder, int* error);
    // A new handle over the fork's runs (data or resource fork), or null; the
    // caller owns it. Sets the entry's incomplete-runs flag when the runs fall
    // short of the fork.
    CEntryHandle* OpenDataHandle(CEntryHFS* entry, int* error);
    // Runs of the overflow records of a file's fork; the blocks they cover.
    quint32 FindOverflowExtents(quint32 fileId, quint8 forkType, QVector<quint64>* starts, QVector<quint64>* lengths,
                                int* error);
    // Appends the runs of the extents up to the first empty one; answers how
    // many were used and their blocks.
    int AddForkRuns(const HfsExtent* extents, QVector<quint64>* starts, QVector<quint64>* lengths,
                    quint32* blocks) const;

    // Reads and checks one node into buffer (resized to the node size).
    bool ReadNode(HfsBTree& tree, quint32 node, QByteArray* buffer, HfsNodeDescriptor* descriptor, quint32* flags,
                  int* error);

    void Report(const QString& text);

private:
    void ClearTrees();
    bool ReadHeaderAt(qint64 position, HfsVolumeHeader* header);
    bool LoadExtentsTree();
    bool OpenAllocationFile();
    bool OpenCatalogFile();
    bool LoadCatalogTree();
    bool LoadTreeHeader(HfsBTree& tree, const HfsForkData& fork, quint32 minimumNodeSize, bool* nodeSizeValid);
    // The node map of a tree from its header node and map nodes; false when the
    // header node could not be read (no map is then kept).
    bool BuildNodeMap(HfsBTree& tree, int* error);
    CEntryHandle* NewHandle();
    bool ScanCatalogLeaves(CEntryHFS* folder, quint32 node, QByteArray* buffer, int* error);
    // "$ROOT" when the mount found no root folder.
    void EnsureRootEntry();
    // A file entry with its resource-fork stream, under parent when one is given.
    CEntryHFS* MakeFileEntry(CEntry* parent, quint32 node, quint32 index, const HfsCatalogKey& key,
                             const HfsCatalogFile& record);
    // Scan.
    void ClearScanEntries();
    void SweepLeaf(quint32 nodeNumber, const QByteArray& node, const HfsNodeDescriptor& d, quint64* folders,
                   quint64* files);
    CEntryHFS* LostFound();
    CEntryHFS* MissingParent(quint32 parentId);
    void PlaceFolder(CEntryHFS* folder, quint32 parentId, CEntryHFS* parent);
    // Boot record.
    bool ForkTreeGood(const HfsVolumeHeader& header, const HfsForkData& fork, quint32 minimumNodeSize);
    // Wipe.
    QString WipeRefusal(int* error);
    bool WipeFreeBlocks(const char* pattern, bool* writeIgnoreAll);
    bool ReadBitmapBlock(quint64 index);
    int WipeTreeNodes(HfsBTree& tree, const QString& name, const char* pattern, bool* readIgnoreAll,
                      bool* writeIgnoreAll);
    bool BuildExtentsNodeMap(bool* readIgnoreAll, int* error);
    bool WipeSlack(const char* pattern, bool* readIgnoreAll, bool* writeIgnoreAll);
    bool AdvanceWipe();

    bool m_error = false;
    qint32 m_baseOffset = 0;
    qint64 m_primaryPosition = -1;
    qint64 m_alternatePosition = -1;
    quint64 m_headerState = 0;
    int m_origin = 1;
    quint32 m_blockSize = 0;
    quint8 m_blockShift = 0;
    quint8 m_codes[2] = {0, 0};
    HfsVolumeHeader m_header;
    HfsBTree m_catalog;
    HfsBTree m_extents;
    HfsBTree m_allocation;
    HfsScanState m_scan;
    HfsWipeState m_wipe;
};

// Overwrites the free space of a node already read into node (the bytes between
// the last record and the offset table) with pattern bytes and writes the node
// back; true when there was none or the write succeeded.
bool HFS_WipeNodeFreeSpace(CEntryHandle* tree, quint32 nodeNumber, const HfsNodeDescriptor& descriptor, char* node,
                           const char* pattern, quint32 nodeSize, int* error);

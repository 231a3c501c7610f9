#pragma once

// The HFS+ and HFSX volume. Mount checks the volume header and its alternate copy,
// chooses the copy in use, loads the extents overflow tree, the allocation file and
// the catalog, and makes the catalog's root folder the root entry. Folders list their
// children from the catalog's leaves on demand; a file's data is its fork's extents,
// completed from the extents overflow tree. Every walk over a tree is bounded by its
// node count and never visits a node twice, so a damaged tree ends with an error.
// The search, wipe, boot-record and state slots stay the base's for now.

#include "Structures/HfsStructures.h"
#include "Volumes/CVolumeXXX.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class CEntry;
class CEntryHFS;
class CEntryHandle;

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
    bool SelectCopy(unsigned copy, unsigned copies, quint8* current) override;
    bool Mount() override;
    HealthRating ComputeQualityGrade() override;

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
    void BuildNodeMap();
    CEntryHandle* NewHandle();
    qint64 NodePosition(HfsBTree& tree, quint32 node, quint32 offset);
    bool ScanCatalogLeaves(CEntryHFS* folder, quint32 node, QByteArray* buffer, int* error);
    void AddChildEntry(CEntryHFS* folder, quint32 node, quint32 index, const HfsCatalogKey& key, const char* data,
                       quint32 dataLength);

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
};

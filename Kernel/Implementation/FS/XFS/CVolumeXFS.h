#pragma once

// The XFS volume (versions 4 and 5). Mount reads and checks the superblock of
// the chosen copy, the superblocks and headers (AGF, AGI) of every allocation
// group, and the root inode through the inode B+tree; every check that passes
// sets a bit of the flag word (XfsCheck) and the grade follows from it. A
// mount never fails as a whole and builds only the root entry: the folder
// tree exists once the volume scan has walked the inode B+trees of all
// groups and joined the names the directories hold to the inodes it found.
//
// File data comes from the inode's data fork (local, extent list or B+tree)
// as byte runs over the volume. The free-space test walks a group's
// by-block free-space tree; the wipe overwrites the free extents it lists.

#include "CEntryXFS.h"
#include "XfsScanRecord.h"
#include "XfsStructures.h"
#include "Volumes/CVolumeXXX.h"

#include <QHash>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

class CEntryHandle;
class CProcess;
class CStateStream;
class QTextCodec;
struct XfsScanState;

// One allocation group as the mount found it; the scan adds the leaves of its
// inode B+tree.
struct XfsAgRecord {
    quint64 position = 0;
    quint64 agBlocks = 0;
    quint64 flags = 0;
    char sb[512] = {};
    char agf[512] = {};
    char agi[512] = {};
    std::unique_ptr<CEntryHandle> leafRuns;
    std::unique_ptr<CEntryHandle> agRuns;
    QVector<quint64> leaves;

    XfsAgRecord();
    ~XfsAgRecord();
    bool SaveToStream(CStateStream* stream) const;
    bool LoadFromStream(CStateStream* stream, int version, CVolumeXFS* volume);
};

// A name a directory holds, kept until the scan joins it to an inode.
struct XfsDirEntryRecord {
    CEntryXFS* directory = nullptr;
    quint64 inode = 0;
    quint8 fileType = 0;
    QString name;
};

// A free extent of a group, in blocks of the group.
struct XfsFreeExtent {
    quint32 first;
    quint32 count;
};

class CVolumeXFS : public CVolumeXXX {
public:
    static const QString RootName;
    static const QString LostFoundName;
    static constexpr quint32 RootAttributes = 0x40000016;
    static constexpr quint64 MaxFileSize = 0x7FFFFFFFFFFFFFFEull;

    CVolumeXFS(CPartition* partition, const PlatformVolumeInfo& info);
    CVolumeXFS(CDevice* device, const XfsScanRecord& found);
    ~CVolumeXFS() override;

    bool Mount() override;
    bool Remount() override;
    bool IsSameVolume(CVolume* other) override;
    HealthRating ComputeQualityGrade() override;
    bool IsGoodQuality() override;
    quint32 GetClusterSize() override;
    quint64 GetMaxFileSize() override { return MaxFileSize; }
    CEntry* CreateEntry(CEntry* parent) override;
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;

    // The scan (see the scan source): one unit per inode B+tree record slot.
    quint64 ScanBegin(bool full, int* stage, const QByteArray& options) override;
    bool ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files, quint64* errorSector,
                  int* errorCount, unsigned* errorCode) override;
    void ScanEnd(quint64 position, quint64* count, quint64 value) override;
    void CountEntry(CEntry*, quint64) override {}

    // Free space, wipe and the superblock (see the wipe source).
    bool IsClusterFree(quint64 block) override;
    using CVolumeXXX::SetWipeParameters;
    using CVolumeXXX::WipeFreeSpace;
    quint64 SetWipeParameters(CProcess* job, bool wipeFreeSpace);
    bool WipeFreeSpace(const char* pattern, quint64 length, bool* ignoreAll);
    void ClearWipeParameters() override;
    bool ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error) override;
    bool GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset,
                           quint64* backupOffset) override;
    bool WriteBootRecord(const char* record, unsigned length) override;
    bool SelectCopy(unsigned copy, quint8* copies, quint8* current) override;
    // The free extents of a group's by-block tree, in block order; false when
    // the tree could not be read or failed a check.
    bool CollectFreeExtents(quint32 ag, std::vector<XfsFreeExtent>* extents);

    const XfsGeometry& GetGeometry() const { return m_geometry; }
    quint64 GetFlagWord() const { return m_flags; }
    bool HasError() const { return m_error; }
    int GetOrigin() const { return m_origin; }
    int GetChosenCopy() const { return m_chosenCopy; }
    int GetAgRecordCount() const { return int(m_ags.size()); }
    const XfsAgRecord* GetAgRecord(int index) const
    {
        return index >= 0 && index < int(m_ags.size()) ? m_ags[size_t(index)].get() : nullptr;
    }
    const XfsScanRecord* GetFoundRecord() const { return m_found.get(); }

    // Inodes and data (see the inodes source).
    quint64 InodeOffset(quint64 inode) const;
    quint64 LocateInode(quint32 ag, quint64 agInode);
    bool ReadInode(quint64 offset, QByteArray* raw, quint64 inode);
    bool ReadInodeRuns(quint64 inode, QVector<quint64>* starts, QVector<quint64>* lengths, quint64* size);
    // The extents of a data fork in extent or B+tree form, in file order.
    bool ReadForkExtents(const char* raw, const XfsInode& core, quint64 inode, std::vector<XfsExtent>* extents);
    void ReadDirectory(CEntryXFS* entry, const char* raw, const XfsInode& core, quint64 inode);

    void SetTextDecoder(const char* bytes, int length);
    QString DecodeName(const char* bytes, int length) const;
    void ClearAgRecords();
    bool ReadAgSuperBlocks();
    // Sends "%1: text" with the display name to the kernel's internal events.
    void Report(const QString& text);
    CEntryHandle* GetVolumeRuns() const { return m_runs.get(); }

private:
    void CreateRoot();
    void ReadAgHeaders();
    void TakeNamedRoot();
    void CheckRootInode();
    bool ReadVolumeBytes(quint64 offset, quint32 length, char* buffer, int* error);
    bool FindInodeChunk(quint32 ag, quint64 agInode, quint64 block, const char* agi, int depth, quint64* offset);
    bool ValidAgi(quint32 ag) const;
    bool ValidAgf(quint32 ag) const;
    quint64 LinearBlock(quint64 fsBlock, bool* ok) const;
    bool CollectBmbt(quint64 fsBlock, int level, quint64 inode, int* visited, std::vector<XfsExtent>* extents);
    void ReadShortformDir(CEntryXFS* entry, const char* raw, const XfsInode& core);
    void ReadDirBlocks(CEntryXFS* entry, const std::vector<XfsExtent>& extents, quint64 inode);
    bool ReadDirBlock(CEntryXFS* entry, CEntryHandle* runs, quint64 at, char* buffer, quint64 inode);
    void WalkDirBlock(CEntryXFS* entry, const char* block, quint32 start, quint32 end);
    void AddDirEntryRecord(CEntryXFS* directory, quint64 inode, quint8 fileType, const QString& name);
    // The scan.
    void ClearScanState();
    quint64 PrepareAgScan(quint32 ag);
    quint64 CollectInobtLeaves(quint32 ag, XfsAgRecord* record, const char* block, quint64 blockNumber, int depth,
                               int* visited);
    void ScanInode(quint32 ag, quint64 agInode, const char* raw, quint64* folders, quint64* files);
    void LinkSubdirRecord(XfsDirEntryRecord& record);
    void LinkEntryRecord(XfsDirEntryRecord& record);
    CEntryXFS* NewPlaceholder(const XfsDirEntryRecord& record, bool folder);
    void JoinName(CEntryXFS* entry, XfsDirEntryRecord& record);
    // Wipe.
    QString WipeRefusal();
    bool IsLogClean(QString* why);

    int m_origin = 1;
    bool m_error = false;
    quint16 m_sbOffset = 0;
    quint64 m_flags = 0;
    int m_chosenCopy = -1;
    XfsGeometry m_geometry;
    std::vector<std::unique_ptr<XfsAgRecord>> m_ags;
    QTextCodec* m_codec = nullptr;
    std::unique_ptr<CEntryHandle> m_runs;
    std::unique_ptr<CEntryHandle> m_secondRuns;
    std::unique_ptr<XfsScanState> m_scan;
    std::unique_ptr<XfsScanRecord> m_found;
    // The wipe between SetWipeParameters and ClearWipeParameters.
    CProcess* m_wipeJob = nullptr;
    bool m_wipeFree = false;
    bool m_wipeLocked = false;
    quint64 m_wipeTotal = 0;
    quint64 m_wipeDone = 0;
    quint64 m_wipeStep = 0;
};

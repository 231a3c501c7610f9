#pragma once

// The Ext2, Ext3 and Ext4 volume. Mount reads and checks a superblock and its
// backup copies, reads the group descriptors and builds byte-run handles over
// the metadata (descriptor table, inode tables, inode and block bitmaps), so
// that an inode or a bitmap bit is one offset away; then it checks the root
// folder. Every check that passes sets a bit of the check word (ExtCheck);
// the grade follows from it. A mount never fails as a whole.
//
// Entries list their folders on demand through ReadDirectory; file data comes
// from block maps, extent trees or inline data as byte runs over the volume.
// The search for deleted and lost entries (the scan slots) rebuilds the tree
// from the inode tables and every name the directory blocks still hold.
// The state slots save and load all of it but the search's own lists.
// The boot-record slots read and describe the superblock copies, keep an
// edited superblock and choose the copy a mount reads; the wipe overwrites
// free blocks, free inode records and the slack after the end of files.

#include "CEntryExt234.h"
#include "Structures/ExtGroupDescriptor.h"
#include "Structures/ExtSuperBlock.h"
#include "Volumes/CVolumeXXX.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <memory>

class CEntryHandle;
class CProcess;
struct ExtNameRecord;
struct ExtScanRecord;
struct ExtScanState;
class QTextCodec;
struct ExtInode;

class CVolumeExt234 : public CVolumeXXX {
public:
    // Name and attributes of the root entry.
    static const QString RootName;
    static constexpr quint32 RootAttributes = 0x16;
    static constexpr quint64 RootInode = 2;
    static constexpr int CopySlots = 5;
    // Status of ReadGroupDescriptor.
    enum DescriptorStatus { DescriptorNotRead = -1, DescriptorValid = 0, DescriptorZero = 1, DescriptorInvalid = 2 };

    CVolumeExt234(CPartition* partition, const PlatformVolumeInfo& info);
    // A volume over a superblock that the raw scan found on the device; its
    // root is filled by the search, not listed on demand.
    CVolumeExt234(CDevice* device, const ExtScanRecord& found);
    ~CVolumeExt234() override;

    QByteArray QueryLayout(const QByteArray& request) override;
    quint64 GetMaxFileSize() override;
    bool IsClusterFree(quint64 block) override;
    bool IsGoodQuality() override;
    // s_volume_name of the superblock and of every backup copy, each sealed
    // again; refused while the journal holds changes still to be replayed.
    bool SetLabel(const QString& label, int* error) override;
    bool IsSameVolume(CVolume* other) override;
    CEntry* CreateEntry(CEntry* parent) override;
    bool Mount() override;
    bool Remount() override;
    HealthRating ComputeQualityGrade() override;
    // The volume's own state before the base's (see the state source).
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;
    // The found-superblock record the volume was built from; null for a partition's.
    const ExtScanRecord* GetFoundRecord() const { return m_found.get(); }

    // The search (see the scan source). A deep search also reads the names
    // in the gaps between live records of the directory blocks.
    quint64 ScanBegin(bool deep, int* stage, const QByteArray& options) override;
    bool ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files, quint64* errorSector,
                  int* errorCount, unsigned* errorCode) override;
    void ScanEnd(quint64 position, quint64* count, quint64 value) override;
    void CountEntry(CEntry* entry, quint64 cluster) override;

    // Superblock copies (see the wipe source). Copy 0 is the main superblock,
    // copies 1 to 4 the backups the mount found.
    bool ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error) override;
    bool GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset,
                           quint64* backupOffset) override;
    bool WriteBootRecord(const char* record, unsigned length) override;
    bool SelectCopy(unsigned copy, quint8* copies, quint8* current) override;
    // Copies a SelectCopy can name: 3 with sparse_super2, else 5.
    unsigned GetCopyCount() const { return m_geometry.sparseSuper2 ? 3 : 5; }

    // The wipe: SetWipeParameters checks the volume and answers the work
    // units (0 when it refuses, after telling the job why); WipeFreeSpace runs
    // the chosen passes with a pattern of at least one block; Clear ends it.
    using CVolumeXXX::SetWipeParameters;
    using CVolumeXXX::WipeFreeSpace;
    quint64 SetWipeParameters(CProcess* job, bool freeBlocks, bool freeInodes, bool fileSlack);
    bool WipeFreeSpace(const char* pattern, quint64 length, bool* ignoreAll);
    void ClearWipeParameters() override;
    bool WipeFreeBlocks(const char* pattern, bool* ignoreAll);
    bool WipeFreeInodes(const char* pattern, bool* ignoreAll);
    bool WipeFileSlack(const char* pattern, bool* ignoreAll);

    // Chooses the decoder of names and the label: the Unicode codec that a
    // byte-order mark at the start of the bytes names, else UTF-8; without bytes
    // the same rule over the label.
    void SetNameCodec(const char* bytes, quint16 length);
    QString DecodeName(const char* bytes, int length) const;

    const ExtGeometry& GetGeometry() const { return m_geometry; }
    // The accumulated check word (with the copy-choice bits).
    quint64 GetCheckWord() const { return m_checks; }
    bool IsSuspect() const { return m_suspect; }
    // The superblock claims more blocks than the storage holds (a partition
    // smaller than its file system): what lies inside is read, the rest is
    // missing.
    bool IsCut() const { return m_cut; }
    // The checks a volume needs to be read at all: those of a usable
    // superblock, its size against the storage left out for a cut volume.
    quint64 ReadableChecks() const;
    void SettleCut();
    // Incompatible features of the volume that the family cannot read; such a
    // volume shows its superblock only.
    quint32 GetUnsupportedFeatures() const { return m_geometry.unsupportedIncompat; }
    // Mounted from a partition (1) or built from a found superblock (2).
    int GetMode() const { return m_mode; }
    quint64 GetStartOffset() const { return m_startOffset; }
    qint64 GetCopyPosition(int slot) const { return slot >= 0 && slot < CopySlots ? m_copyPositions[slot] : -1; }
    quint64 GetCopyCheckWord(int slot) const { return slot >= 0 && slot < CopySlots ? m_copyWords[slot] : 0; }
    int GetCurrentCopy() const { return m_currentCopy; }

    // Bytes the storage holds from the volume's start: what every count read
    // from the volume is bounded by.
    quint64 GetHeldBytes();
    quint32 GetGroupCount();
    bool ReadGroupDescriptor(quint32 group, ExtGroupInfo* out, int* status);
    // One inode record (inode size bytes) into record.
    bool ReadInode(quint64 inode, QByteArray* record);
    bool IsInodeFree(quint64 inode);
    // Byte position of the inode's record on the volume; -1 when it has none.
    qint64 InodePosition(quint64 inode);
    // Reads one block through the volume handle.
    bool ReadBlock(quint64 block, char* buffer, int* error);

    // Runs of an inode's data (see the runs source). BuildDataRuns answers
    // RootIsFolder, RegularFile and RootSize check bits.
    quint64 BuildDataRuns(quint64 inode, const QByteArray& record, qint64* firstBlock, CEntryHandle* handle);
    bool CollectDataRuns(quint64 inode, quint64 size, const QByteArray& record, CEntryHandle* handle,
                         quint64* blockCount);
    qint64 GetFirstExtentBlock(quint64 inode, const ExtInode& decoded);
    // The entry's first data block: -1 when there is none or the data is inline.
    qint64 GetStartBlock(quint64 inode, const ExtInode& decoded);

    // Folders (see the folders source).
    bool ReadDirectory(CEntry* folder, quint32* error);
    bool FillEntryFromInode(CEntryExt234* entry);
    bool CheckRootFolder();

    // Sends "%1: text" with the display name to the kernel's internal events.
    void Report(const QString& text);

private:
    void CreateRoot();
    void TakeFoundCopies(const ExtScanRecord& found);
    void DropHandles();
    void SettleCopySlot();
    void ReadChosenSuperBlock();
    bool ReadDescriptorTable();
    void FindSuperBlockCopies();
    bool BuildStructureHandles();
    void SetClusterGeometry();
    CEntryHandle* NewHandle() const;
    qint64 FindFirstExtentLeaf(int expectedDepth, quint64 block, quint64 inode);
    bool IsInlineInode(const ExtInode& decoded) const;
    using ChildIndex = CEntryExt234::ChildIndex;
    void ListInlineFolder(CEntry* folder, const QByteArray& record, const ExtInode& decoded, ChildIndex* index);
    void ListBlock(CEntry* folder, const char* block, quint32 length, bool first, ChildIndex* index);
    bool IsListedHere(CEntry* folder, quint64 namedParent);
    bool HasZeroGeometry() const;
    // The geometry fields that a message about zeros lists.
    QString GeometryText() const;
    void ClearScanState();
    bool ScanInode(quint64 inode, quint32 group, quint64 tableBlock, quint64* folders, quint64* files);
    void ApplyScannedInode(CEntryExt234* entry, quint64 inode, const ExtInode& decoded);
    void ScanFolderBlocks(CEntryExt234* folder, const QByteArray& record, quint32 group);
    void ScanBlock(CEntryExt234* folder, const char* block, quint32 length, bool first);
    void LinkNameRecord(ExtNameRecord& record);
    void LinkDeferredNameRecord(ExtNameRecord& record);
    bool IsStaleName(const ExtNameRecord& record) const;
    void AddPlaceholder(CEntry* folder, const ExtNameRecord& record, bool asFolder);
    CEntryExt234* PlacedFile(const ExtNameRecord& record) const;
    void AddLink(const ExtNameRecord& record, CEntryExt234* placed);
    void MergeLeftovers();
    // Wipe helpers (see the wipe source).
    struct MetadataExtent {
        quint64 first;
        quint64 count;
    };
    QString WipeRefusal(int* error);
    bool ReadWipeDescriptor(quint32 group, ExtGroupInfo* info);
    bool ReadWipeDescriptors(QVector<ExtGroupInfo>* infos);
    bool CollectMetadataExtents(QVector<MetadataExtent>* extents);
    bool UninitialisedBlockMap(quint32 group, quint64 groupFirst, quint64 groupBlocks, const ExtGroupInfo& info,
                               const QVector<MetadataExtent>& extents, QByteArray* map);
    bool WriteWithQuestion(CEntryHandle* handle, quint64 offset, quint32 length, const char* data, bool* ignoreAll);
    bool ReadInodeBitmap(quint32 group, QByteArray* map);
    void DropHandleCaches();

    int m_mode = 1;
    bool m_suspect = false;
    bool m_cut = false;
    quint64 m_startOffset = 0;
    ExtGeometry m_geometry;
    qint64 m_copyPositions[CopySlots] = {-1, -1, -1, -1, -1};
    quint64 m_copyWords[CopySlots] = {0, 0, 0, 0, 0};
    int m_currentCopy = -1;
    quint64 m_checks = 0;
    QTextCodec* m_codec = nullptr;
    CEntryHandle* m_volumeHandle = nullptr;
    CEntryHandle* m_descriptorHandle = nullptr;
    CEntryHandle* m_inodeTableHandle = nullptr;
    CEntryHandle* m_inodeBitmapHandle = nullptr;
    CEntryHandle* m_blockBitmapHandle = nullptr;
    std::unique_ptr<ExtScanRecord> m_found;
    QByteArray m_inodeScratch;
    std::unique_ptr<ExtScanState> m_scan;
    // The wipe between SetWipeParameters and ClearWipeParameters.
    CProcess* m_wipeJob = nullptr;
    bool m_wipeBlocks = false;
    bool m_wipeInodes = false;
    bool m_wipeSlack = false;
    bool m_wipeLocked = false;
    quint64 m_wipeTotal = 0;
    quint64 m_wipeDone = 0;
};

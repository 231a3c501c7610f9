#pragma once

// The UFS2 volume. Mount finds and checks the main superblock, compares its
// copies, checks the last cylinder group, builds three byte-run handles (the
// whole file system, the cylinder-group headers, the inode tables) and checks
// the root folder; every check that passes sets a bit of the check word
// (UfsCheck) and the grade follows from it. A mount never fails as a whole:
// what cannot be used leaves the volume broken, with a root and no children.
//
// Folders are read on demand (see the entries source) until the volume scan
// rebuilds the tree from the inode tables (see the scan source). The boot
// record, the wipe and the saved state are in their own sources.

#include "CEntryUFS.h"
#include "UfsStructures.h"
#include "Volumes/CVolumeXXX.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <limits>
#include <memory>

class CEntryHandle;
class CProcess;
class FreeRunWipe;
class CStateStream;
class QTextCodec;
struct UfsScanState;

class CVolumeUFS : public CVolumeXXX {
public:
    static const QString RootName;
    static constexpr quint32 RootAttributes = 0x16;
    static constexpr quint64 RootInode = 2;

    CVolumeUFS(CPartition* partition, const PlatformVolumeInfo& info);
    // A volume over a superblock that the raw scan found; always broken: its
    // tree comes from the volume scan.
    CVolumeUFS(CDevice* device, const UfsFoundRecord& found);
    ~CVolumeUFS() override;

    bool Mount() override;
    bool Remount() override;
    bool IsGoodQuality() override;
    HealthRating ComputeQualityGrade() override;
    bool IsSameVolume(CVolume* other) override;
    quint32 GetClusterSize() override { return m_geometry.fragmentSize; }
    quint64 GetFreeSpace() override { return m_geometry.freeBytes; }
    quint64 GetMaxFileSize() override { return quint64(std::numeric_limits<qint64>::max()); }
    bool IsClusterFree(quint64 fragment) override;
    CEntry* CreateEntry(CEntry* parent) override;
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;

    // The search (see the scan source): one unit per inode number.
    quint64 ScanBegin(bool full, int* stage, const QByteArray& options) override;
    bool ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files, quint64* errorSector,
                  int* errorCount, unsigned* errorCode) override;
    void ScanEnd(quint64 position, quint64* count, quint64 value) override;
    void CountEntry(CEntry*, quint64) override {}

    // The superblock as boot record and the wipe (see the wipe source).
    bool ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error) override;
    bool GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset,
                           quint64* backupOffset) override;
    bool WriteBootRecord(const char* record, unsigned length) override;
    bool SelectCopy(unsigned copy, quint8* copies, quint8* current) override;
    using CVolumeXXX::SetWipeParameters;
    using CVolumeXXX::WipeFreeSpace;
    quint64 SetWipeParameters(CProcess* job, bool freeSpace, bool freeInodes, bool fileSlack);
    bool WipeFreeSpace(const char* pattern, quint64 length, bool* ignoreAll);
    void ClearWipeParameters() override;
    quint64 GetWipeDone() const { return m_wipeDone; }

    // Inodes, runs and folders (see the entries source).
    bool ReadInode(quint64 inode, char* buffer);
    bool GetInodeRuns(quint64 inode, QVector<quint64>* starts, QVector<quint64>* lengths, quint64* size);
    bool AddIndirectRuns(quint64 inode, int level, quint64 pointer, QVector<quint64>* starts,
                         QVector<quint64>* lengths, qint64* remaining);
    bool ReadDirectory(CEntryUFS* folder, int* error);
    bool IsInodeFree(quint64 inode);
    // Byte position of an inode on the volume; -1 when it has none.
    qint64 InodePosition(quint64 inode);
    // Size, attributes, state flags and times of an entry from its inode.
    void ApplyInode(CEntryUFS* entry, const UfsInode& inode, bool markDeleted);

    void SetNameCodec(const char* bytes, int length);
    QString DecodeName(const char* bytes, int length);
    qint64 FindMainSuperblock(char* image);
    // Sends "%1: text" with the display name to the kernel's internal events.
    void Report(const QString& text);

    bool IsBroken() const { return m_broken; }
    int GetOrigin() const { return m_origin; }
    quint32 GetInSectorOffset() const { return m_inSectorOffset; }
    quint64 GetCheckWord() const { return m_check; }
    const UfsGeometry& GetGeometry() const { return m_geometry; }
    const QVector<qint64>& GetSuperBlockPositions() const { return m_positions; }
    qint64 GetMainPosition() const { return m_mainPosition; }
    const char* GetSuperBlockImage() const { return m_superBlock; }
    const UfsFoundRecord* GetFoundRecord() const { return m_found.get(); }
    CEntryHandle* GetVolumeHandle() const { return m_volumeHandle.get(); }
    CEntryHandle* GetHeaderHandle() const { return m_headerHandle.get(); }
    CEntryHandle* GetInodeHandle() const { return m_inodeHandle.get(); }
    bool HasHandles() const { return m_volumeHandle && m_headerHandle && m_inodeHandle; }

private:
    void CreateRoot();
    void ReleaseHandles();
    bool CopyMatches(const char* copy) const;
    void CheckCopies();
    void CheckLastGroup();
    void BuildHandles();
    void CheckRoot();
    void ReadLabel();
    bool ReadGroupHeader(quint64 group, char* header, bool forFreeMap);
    CEntryHandle* NewHandle() const;
    // The scan.
    void ClearScanState();
    void ScanFolder(CEntryUFS* folder, quint64 h);
    void ScanRecords(CEntryUFS* folder, quint64 h, const QByteArray& data, quint32 from);
    void LinkFileNames(quint64 h, CEntryUFS* entry);
    void LinkFolderName(quint64 h, quint64 parent, CEntryUFS* entry);
    void AttachSafely(CEntry* parent, CEntry* child);
    void DissolvePlaceholder(quint64 h, CEntryUFS* folder);
    CEntryUFS* Placeholder(quint64 inode);
    bool ReadFolderData(CEntryUFS* folder, QByteArray* data, quint32* firstRecord);
    // The wipe.
    QString WipeRefusal();
    bool WipeFreeFragments(const char* pattern, bool* ignoreAll);
    bool WipeFreeInodes(const char* pattern, bool* ignoreAll);
    bool WipeGroupMaps(bool fragments, FreeRunWipe* wipe);
    bool WipeFileSlack(const char* pattern, bool* ignoreAll);
    bool WipeHeaderError(quint64 group, int error);

    bool m_broken = false;
    quint32 m_inSectorOffset = 0;
    quint64 m_check = 0;
    int m_origin = 1;
    std::unique_ptr<UfsFoundRecord> m_found;
    char m_superBlock[kUfsSuperSize] = {};
    QVector<qint64> m_positions;
    qint64 m_mainPosition = -1;
    UfsGeometry m_geometry;
    std::unique_ptr<CEntryHandle> m_volumeHandle;
    std::unique_ptr<CEntryHandle> m_headerHandle;
    std::unique_ptr<CEntryHandle> m_inodeHandle;
    QTextCodec* m_codec = nullptr;
    bool m_utf8 = true;
    std::unique_ptr<UfsScanState> m_scan;
    // The wipe between SetWipeParameters and ClearWipeParameters.
    CProcess* m_wipeJob = nullptr;
    bool m_wipeFree = false;
    bool m_wipeInodes = false;
    bool m_wipeSlack = false;
    bool m_wipeLocked = false;
    quint64 m_wipeTotal = 0;
    quint64 m_wipeDone = 0;
};

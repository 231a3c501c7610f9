#pragma once

// The volume of a file system the kernel does not read: it shows the sectors of
// its partition and offers no files, no boot record, no scan and no wipe.

#include "CVolume.h"

#include <QByteArray>
#include <QString>

#include <functional>

class CEntry;
class CProcess;

class CVolumeXXX : public CVolume {
public:
    CVolumeXXX(CPartition* partition, const PlatformVolumeInfo& info);
    // A found volume (the base's found form).
    CVolumeXXX(CDevice* device, quint64 firstSector, quint64 sectorCount, FileSystemKind kind, const QString& label,
               quint8 sectorShift, quint64 checksPassed, quint64 checksMade);
    ~CVolumeXXX() override;

    // The scanner names its temporary whole-device volume.
    void SetDisplayName(const QString& name) { m_displayName = name; }
    QString GetDisplayName() override;

    quint64 GetMaxFileSize() override;
    bool IsClusterFree(quint64 cluster) override;
    bool ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error) override;
    bool GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset, quint64* backupOffset) override;
    bool WriteBootRecord(const char* record, unsigned length) override;
    bool SelectCopy(unsigned copy, quint8* copies, quint8* current) override;
    bool IsSameVolume(CVolume* other) override;
    CEntry* CreateEntry(CEntry* parent) override;
    quint64 ScanBegin(bool full, int* stage, const QByteArray& options) override;
    bool ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files, quint64* errorSector,
                  int* errorCount, unsigned* errorCode) override;
    void ScanEnd(quint64 position, quint64* count, quint64 value) override;
    void CountEntry(CEntry* entry, quint64 firstSector) override;
    void SetWipeParameters(const QByteArray& pattern, int passes, quint32 flags, bool allocate) override;
    bool WipeFreeSpace(CProcess* job, quint64 position, quint64* advance) override;
    void ClearWipeParameters() override;
    bool Mount() override;
    HealthRating ComputeQualityGrade() override;

protected:
    // Keeps an edited superblock as the volume's boot-record image, which
    // every transfer of its sectors shows (and a write of them takes to the
    // disk), then mounts the volume again from it. The image covers the whole
    // sectors of the `covered` bytes from `position`, with what the disk holds
    // around the record's `used` bytes; seal gives the record its checksum
    // (given the record's place in the image and the bytes from there on).
    void KeepSuperBlockImage(quint64 position, const char* record, quint32 used, quint32 covered,
                             const std::function<void(char* at, quint32 available)>& seal);
    // The record with the kind a family volume stands for.
    static PlatformVolumeInfo WithFileSystem(const PlatformVolumeInfo& info, int kind);

private:
    QString m_displayName;
};

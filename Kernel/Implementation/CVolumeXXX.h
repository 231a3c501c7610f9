#pragma once

// The volume of a file system the kernel does not read: it shows the sectors of
// its partition and offers no files, no boot record, no scan and no wipe.

#include "CVolume.h"

#include <QByteArray>
#include <QString>

class CEntry;
class CProcess;

class CVolumeXXX : public CVolume {
public:
    CVolumeXXX(CPartition* partition, const PlatformVolumeInfo& info);
    ~CVolumeXXX() override;

    // The scanner names its temporary whole-device volume.
    void SetDisplayName(const QString& name) { m_displayName = name; }
    QString GetDisplayName() override;

    virtual quint64 GetMaxFileSize();
    virtual bool IsClusterFree(quint64 cluster);
    virtual bool ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error);
    virtual bool GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset, quint64* backupOffset);
    virtual bool WriteBootRecord(const char* record, unsigned length);
    virtual bool SelectCopy(unsigned copy, unsigned copies, quint8* current);
    virtual bool IsSameVolume(CVolume* other);
    virtual CEntry* CreateEntry(CEntry* parent);
    virtual quint64 ScanBegin(bool full, int* stage, const QByteArray& options);
    virtual bool ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files, quint64* errorSector,
                          int* errorCount, unsigned* errorCode);
    virtual void ScanEnd(quint64 position, quint64* count, quint64 value);
    virtual void CountEntry(CEntry* entry, quint64 firstSector);
    virtual void SetWipeParameters(const QByteArray& pattern, int passes, quint32 flags, bool allocate);
    virtual bool WipeFreeSpace(CProcess* job, quint64 position, quint64* advance);
    virtual void ClearWipeParameters();
    virtual bool Mount();
    virtual HealthRating ComputeQualityGrade();

protected:
    // The record with the kind a family volume stands for.
    static PlatformVolumeInfo WithFileSystem(const PlatformVolumeInfo& info, int kind);

private:
    QString m_displayName;
};

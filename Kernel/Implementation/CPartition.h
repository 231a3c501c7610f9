#pragma once

// A partition: a range of its device's sectors with its table entry and the
// volume mounted on it.

#include "CStorageBase.h"

#include <QVector>

class CDevice;
class CVolume;

class CPartition : public CStorageBase {
public:
    CPartition(CDevice* device, cStorage* parent, quint64 firstSector, quint64 sectorCount, int type);
    ~CPartition() override;

    int GetType() const { return m_type; }
    CVolume* GetOwnVolume() const { return m_volume; }
    void SetVolume(CVolume* volume) { m_volume = volume; }
    CDevice* GetOwningDevice() const { return m_device; }

    bool IsReady() override;
    bool HasFatalError() override;
    bool IsWritable() override;
    cStorage* GetParent() override { return m_parent; }
    int GetChildCount() override;
    cStorage* GetChild(int index) override;
    StorageLevel GetKind() override { return StorageLevelPartition; }
    cStorage* GetDevice() override;
    QString GetDisplayName() override;
    quint64 GetTotalSize() override { return m_sectorCount * GetSectorSize(); }
    quint32 GetSectorSize() override;
    quint32 GetPhysicalSectorSize() override;
    quint64 GetFirstSector() override { return m_firstSector; }
    quint64 GetTotalSectors() override { return m_sectorCount; }
    bool Flush(int* error) override;
    bool Close(bool withChildren) override;
    bool TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error) override;

private:
    CDevice* m_device;
    cStorage* m_parent;
    quint64 m_firstSector;
    quint64 m_sectorCount;
    int m_type;
    CVolume* m_volume = nullptr;
    QVector<CPartition*> m_children;
};

#pragma once

// A storage over member storages. This minimal form reads concatenations and a
// single region of another storage; striping, mirroring and parity come with the
// software RAID layer.

#include "CStorageBase.h"

#include <QVector>

class CDevice;

class CRaidHandle : public CStorageBase {
public:
    CRaidHandle(CRoot* root, cStorage* owner, RaidKind kind, const QVector<CDevice*>& members,
                const QVector<quint64>& starts, const QVector<quint64>& sizes, quint32 sectorSize,
                quint32 stripeSectors, quint64* totalSectors);
    // A region of one storage, optionally starting byteOffset bytes into its first sector.
    CRaidHandle(CRoot* root, cStorage* source, quint64 firstSector, quint64 sectorCount, quint32 sectorSize,
                quint32 byteOffset, quint64* totalSectors);

    RaidKind GetLayout() const { return m_kind; }
    const QVector<cStorage*>& GetMembers() const { return m_members; }
    void DetachMember(cStorage* member);

    bool IsReady() override { return true; }
    bool HasFatalError() override { return false; }
    bool IsWritable() override { return true; }
    cStorage* GetParent() override { return nullptr; }
    int GetChildCount() override { return m_members.size(); }
    cStorage* GetChild(int index) override { return m_members.value(index); }
    StorageLevel GetKind() override { return StorageLevelRaid; }
    cStorage* GetDevice() override { return this; }
    QString GetDisplayName() override;
    quint64 GetTotalSize() override { return m_totalSectors * m_sectorSize; }
    quint32 GetSectorSize() override { return m_sectorSize; }
    quint32 GetPhysicalSectorSize() override { return m_sectorSize; }
    quint64 GetFirstSector() override { return 0; }
    quint64 GetTotalSectors() override { return m_totalSectors; }
    bool Flush(int* error) override { *error = 0; return true; }
    bool Close(bool) override { return true; }
    bool IsInUse(QVector<CProcess*>* users) override;
    bool TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error) override;

private:
    RaidKind m_kind;
    QVector<cStorage*> m_members;
    QVector<quint64> m_starts;
    QVector<quint64> m_sizes;
    quint32 m_sectorSize;
    quint64 m_totalSectors = 0;
    quint32 m_byteOffset = 0;
    bool m_region = false;
};

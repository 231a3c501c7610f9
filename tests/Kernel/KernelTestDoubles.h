#pragma once

// Small in-memory storages and devices for kernel tests.

#include "CDevice.h"
#include "CStorageBase.h"
#include "Images/CImageHandle.h"

#include <QByteArray>
#include <QSet>
#include <atomic>
#include <cstring>

// A storage over a byte array that counts its backing transfers and can fail
// chosen sectors.
class MemStorage : public CStorageBase {
public:
    MemStorage(quint64 sectors, quint32 sectorSize = 512)
        : CStorageBase(nullptr), data(int(sectors * sectorSize), '\0'), sectorSize(sectorSize)
    {
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 7 + i / 512);
    }

    QByteArray data;
    quint32 sectorSize;
    std::atomic<int> reads{0};
    std::atomic<int> writes{0};
    QSet<quint64> badSectors;

    bool IsReady() override { return true; }
    bool HasFatalError() override { return false; }
    bool IsWritable() override { return true; }
    cStorage* GetParent() override { return nullptr; }
    int GetChildCount() override { return 0; }
    cStorage* GetChild(int) override { return nullptr; }
    StorageLevel GetKind() override { return StorageLevelDevice; }
    cStorage* GetDevice() override { return this; }
    QString GetDisplayName() override { return QStringLiteral("mem"); }
    quint64 GetTotalSize() override { return quint64(data.size()); }
    quint32 GetSectorSize() override { return sectorSize; }
    quint32 GetPhysicalSectorSize() override { return sectorSize; }
    quint64 GetFirstSector() override { return 0; }
    quint64 GetTotalSectors() override { return quint64(data.size()) / sectorSize; }
    bool Flush(int* error) override { *error = 0; return true; }
    bool Close(bool) override { return true; }

    bool TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error) override
    {
        (read ? reads : writes)++;
        for (quint64 s = sector; s < sector + count; ++s)
            if (badSectors.contains(s)) {
                *error = 23;
                return false;
            }
        // Reads use constData: the array may be shared with the test's expected bytes,
        // and data() would detach it on several threads at once.
        if (read)
            memcpy(buffer, data.constData() + sector * sectorSize, size_t(count) * sectorSize);
        else
            memcpy(data.data() + sector * sectorSize, buffer, size_t(count) * sectorSize);
        return true;
    }
};

// An image handle over memory, so that image devices can be listed without files.
class MemImageHandle : public CImageHandle {
public:
    MemImageHandle(StorageKind kind, quint64 sectors) : CImageHandle(nullptr), kind(kind) { m_totalSectors = sectors; }
    StorageKind kind;
    bool ReadWrite(bool, quint64, quint32, char*, int* error) override { *error = 0; return true; }
    bool IsWritable() override { return true; }
    StorageKind GetStorageKind() const override { return kind; }
};

inline PlatformDeviceInfo MakeInfo(quint16 number, quint8 deviceClass, quint64 sectors, quint8 storageKind = 0)
{
    PlatformDeviceInfo info;
    info.number = number;
    info.deviceClass = deviceClass;
    info.storageKind = storageKind;
    info.kind = DeviceKindFixed;
    info.ready = true;
    info.sectorShift = 9;
    info.physicalSectorShift = 9;
    info.totalSectors = sectors;
    info.sectorsPerTrack = 63;
    info.tracksPerCylinder = 255;
    return info;
}

#pragma once

// A kernel storage in memory for the hex editor's storage tests: sectors that
// fail to read or to write, and counts of the sector transfers.

#include "Kernel/cStorage.h"

#include <QSet>
#include <cstring>

class MemoryTarget : public cStorage {
public:
    MemoryTarget(quint64 sectors, quint32 sectorSize = 512)
        : data(int(sectors * sectorSize), '\0'), bytesPerSector(sectorSize)
    {
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 7 + i / 512);
    }

    // Error numbers as the platform reports them.
    static constexpr int ReadError = 23;
    static constexpr int WriteError = 5;

    cStorage* GetStorage() override { return this; }
    bool IsReady() override { return true; }
    bool HasFatalError() override { return false; }
    bool IsWritable() override { return true; }
    cStorage* GetParent() override { return nullptr; }
    int GetChildCount() override { return 0; }
    cStorage* GetChild(int) override { return nullptr; }
    void* UserBuffer(quint32) override { return nullptr; }
    void* UserData(void*) override { return nullptr; }
    StorageLevel GetKind() override { return StorageLevelDevice; }
    cStorage* GetDevice() override { return this; }
    QString GetDisplayName() override { return QStringLiteral("memory"); }
    quint64 GetTotalSize() override { return quint64(data.size()); }
    quint32 GetSectorSize() override { return bytesPerSector; }
    quint32 GetPhysicalSectorSize() override { return bytesPerSector; }
    quint64 GetFirstSector() override { return 0; }
    quint64 GetTotalSectors() override { return quint64(data.size()) / bytesPerSector; }
    bool ReadBytes(quint64, quint32, char*, int* error) override { *error = 1; return false; }
    bool WriteBytes(quint64, quint32, const char*, int* error) override { *error = 1; return false; }

    bool ReadSectors(quint64 sector, quint32 count, char* buffer, int* error) override
    {
        ++readCalls;
        *error = 0;
        if (sector >= GetTotalSectors() || count > GetTotalSectors() - sector)
            return false;
        for (quint64 s = sector; s < sector + count; ++s)
            if (badReads.contains(s)) {
                *error = ReadError;
                return false;
            }
        memcpy(buffer, data.constData() + sector * bytesPerSector, size_t(count) * bytesPerSector);
        sectorsRead += count;
        return true;
    }

    bool WriteSectors(quint64 sector, quint32 count, const char* buffer, int* error) override
    {
        *error = 0;
        if (sector >= GetTotalSectors() || count > GetTotalSectors() - sector)
            return false;
        for (quint64 s = sector; s < sector + count; ++s)
            if (badWrites.contains(s)) {
                *error = WriteError;
                return false;
            }
        memcpy(data.data() + sector * bytesPerSector, buffer, size_t(count) * bytesPerSector);
        for (quint64 s = sector; s < sector + count; ++s)
            written.append(s);
        return true;
    }

    bool Flush(int* error) override { *error = 0; return true; }
    bool Close(bool) override { return true; }
    QByteArray QueryLayout(const QByteArray&) override { return QByteArray(); }
    bool IsInUse(QVector<CProcess*>*) override { return false; }

    QByteArray sectorBytes(quint64 sector) const
    {
        return data.mid(int(sector * bytesPerSector), int(bytesPerSector));
    }

    QByteArray data;
    quint32 bytesPerSector;
    QSet<quint64> badReads;
    QSet<quint64> badWrites;
    QVector<quint64> written;
    int readCalls = 0;
    quint64 sectorsRead = 0;
};

/*
 * Both doubles keep their content in a public byte array, so a test can compare or change it
 * without going through a device. One is addressed by sector and the other by byte offset.
 * Recording files can share one log, which then shows the order of transfers across them.
 */
#pragma once

// Test doubles for devices, partitions and RAID sets: an image handle over a
// byte array and a platform file that records its transfers.

#include "KernelTestDoubles.h"

#include "Images/CImageHandle.h"
#include "Platform/CPlatformFile.h"

#include <QByteArray>
#include <QMutex>
#include <QRandomGenerator>
#include <QVector>
#include <cstring>

// Image handle whose sectors live in memory.
class DataImageHandle : public CImageHandle {
public:
    DataImageHandle(quint64 sectors, quint8 shift = 9) : CImageHandle(nullptr), data(int(sectors << shift), '\0')
    {
        m_sectorShift = shift;
        m_totalSectors = sectors;
        // The second term changes once per 512 bytes. Without it the pattern would repeat every
        // 256 bytes and all sectors would look alike; with it, sector 0 starts with 0 and sector 1
        // with 1.
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 13 + (i >> 9));
    }
    QByteArray data;
    bool ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error) override
    {
        *error = 0;
        // The caller keeps the range within m_totalSectors, as the copy has no check of its own.
        char* at = data.data() + (sector << m_sectorShift);
        const size_t bytes = size_t(count) << m_sectorShift;
        if (read)
            memcpy(buffer, at, bytes);
        else
            memcpy(at, buffer, bytes);
        return true;
    }
    bool IsWritable() override { return true; }
    StorageKind GetStorageKind() const override { return StorageKindRawImage; }
};

// Platform file over memory that records every transfer (read flag, offset, length).
class RecordingFile : public CPlatformFile {
public:
    struct Call {
        bool read;
        quint64 offset;
        quint32 length;
    };
    RecordingFile(const QString& path, quint64 bytes, QVector<QPair<QString, Call>>* log)
        : CPlatformFile(nullptr, path, PlatformFileDevice), data(int(bytes), '\0'), log(log)
    {
    }
    QByteArray data;
    // Belongs to the test and must outlive the file; null turns recording off.
    QVector<QPair<QString, Call>>* log;
    bool locked = false;
    bool closeResult = true;
    bool open = true;
    int closes = 0;

    bool IsOpen() override { return open; }
    bool IsLocked() override { return locked; }
    bool IsWritable() override { return true; }
    bool Close(bool) override
    {
        ++closes;
        // The file counts as closed even when closeResult makes the call report failure.
        open = false;
        return closeResult;
    }
    bool Transfer(bool read, quint64 offset, quint32 length, void* buffer) override
    {
        // Logged before the range check, so refused transfers appear too.
        if (log)
            log->append({GetPath(), Call{read, offset, length}});
        if (offset + length > quint64(data.size()))
            return false;
        if (read)
            memcpy(buffer, data.constData() + offset, length);
        else
            memcpy(data.data() + offset, buffer, length);
        return true;
    }
};

inline QByteArray RandomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator gen(seed);
    for (int i = 0; i < size; i += 4) {
        const quint32 v = gen.generate();
        // The last step copies only what is left: a size of 10 takes 4, 4 and 2 bytes.
        memcpy(bytes.data() + i, &v, size_t(qMin(4, size - i)));
    }
    return bytes;
}

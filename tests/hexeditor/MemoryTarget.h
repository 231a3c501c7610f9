#pragma once

// A kernel storage in memory (the kernel tests' own, with the kernel's range
// checks) whose sectors fail to read or to write on demand, and which logs the
// sectors written.

#include "../Kernel/KernelTestDoubles.h"

class MemoryTarget : public MemStorage {
public:
    using MemStorage::MemStorage;

    // Error numbers as the platform reports them.
    static constexpr int ReadError = 23;
    static constexpr int WriteError = 5;

    bool TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error) override
    {
        if (read)
            ++readCalls;
        for (quint64 s = sector; s < sector + count; ++s)
            if ((read ? badReads : badWrites).contains(s)) {
                *error = read ? ReadError : WriteError;
                return false;
            }
        if (!MemStorage::TransferSectors(read, sector, count, buffer, error))
            return false;
        for (quint64 s = sector; !read && s < sector + count; ++s)
            written.append(s);
        return true;
    }

    QByteArray sectorBytes(quint64 sector) const { return data.mid(int(sector * sectorSize), int(sectorSize)); }

    QSet<quint64> badReads;
    QSet<quint64> badWrites;
    QVector<quint64> written;
    int readCalls = 0;
};

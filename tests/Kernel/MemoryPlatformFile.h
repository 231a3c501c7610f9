/*
 * Keeps the bytes in one public array that a test can fill or inspect directly, next to the flags
 * for existing and being open. Open needs the file to exist, and Read, Write and Close need it to
 * be open. A refused call returns false and leaves its code for GetLastError, which the next of
 * these calls overwrites.
 */
#pragma once

// A File-kind platform file held in memory, with switches that make writes run
// out of room, for the block stream and state file tests.

#include "Platform/CPlatformFile.h"

#include <QByteArray>

#include <cstring>

class MemoryPlatformFile : public CPlatformFile {
public:
    explicit MemoryPlatformFile(const QString& path = "memory") : CPlatformFile(nullptr, path, PlatformFileFile) {}
    ~MemoryPlatformFile() override {}

    QByteArray data;
    // Set by Create; a test that fills data by hand must set it too, or Open fails with 2.
    bool exists = false;
    bool open = false;
    quint64 position = 0;
    qint64 writeLimit = -1; // file size a write may not pass; -1 = none
    int closeCount = 0;

    bool IsWritable() override { return m_writable; }
    bool IsOpen() override { return open; }
    bool SetWritable(bool writable) override
    {
        m_writable = writable;
        return writable;
    }
    bool Create() override
    {
        m_lastError = 0;
        data.clear();
        exists = open = m_writable = true;
        position = 0;
        return true;
    }
    bool Open(bool) override
    {
        m_lastError = exists ? 0 : 2;
        if (!exists)
            return false;
        open = true;
        position = 0;
        return true;
    }
    bool GetSize(quint64* size) override
    {
        *size = quint64(data.size());
        return exists;
    }
    bool Read(quint64 offset, quint32 length, void* buffer) override
    {
        m_lastError = 0;
        if (!open)
            return Fail(6);
        // An offset of all ones means the current position here, but the end of the data in Write.
        if (offset == ~quint64(0))
            offset = position;
        const quint64 available = offset < quint64(data.size()) ? quint64(data.size()) - offset : 0;
        const quint32 done = quint32(qMin<quint64>(available, length));
        if (done)
            std::memcpy(buffer, data.constData() + offset, done);
        position = offset + done;
        // A short read still copies what there is and moves on. With 10 bytes held, reading 8 at
        // offset 6 copies 4, leaves position at 10 and fails with 38.
        return done == length || Fail(38);
    }
    bool Write(quint64 offset, quint32 length, const void* buffer) override
    {
        m_lastError = 0;
        if (!open)
            return Fail(6);
        if (offset == ~quint64(0))
            offset = quint64(data.size());
        // Checked before the data grows, so a refused write changes neither bytes nor position.
        // With a limit of 100, 10 bytes fit at offset 90 but not at 91.
        if (writeLimit >= 0 && offset + length > quint64(writeLimit))
            return Fail(112);
        if (offset + length > quint64(data.size()))
            data.resize(int(offset + length));
        std::memcpy(data.data() + offset, buffer, length);
        position = offset + length;
        return true;
    }
    bool Close(bool deleteFile) override
    {
        m_lastError = 0;
        if (!open)
            return Fail(6);
        open = false;
        m_writable = true;
        ++closeCount;
        if (deleteFile) {
            data.clear();
            exists = false;
        }
        return true;
    }
    int GetLastError() override { return m_lastError; }

private:
    bool Fail(int error)
    {
        m_lastError = error;
        return false;
    }
};

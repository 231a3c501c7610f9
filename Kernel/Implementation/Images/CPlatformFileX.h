#pragma once

// A read-only file view over a storage that stands for a file inside a mounted
// volume (an entry), so that an image stored there opens like a file on disk.
// It reads through the entry's own byte reads and never writes.

#include "Platform/CPlatformFile.h"

class cStorage;

class CPlatformFileX : public CPlatformFile {
public:
    CPlatformFileX(cPlatformEventSink* events, cStorage* entry);
    ~CPlatformFileX() override;

    bool IsOpen() override { return true; }
    bool Rename(const QString& path) override;
    bool SetWritable(bool writable) override;
    bool Create() override { return false; }
    bool Open(bool reportFailure) override;
    bool GetSize(quint64* size) override;
    bool SetSize(quint64 size) override;
    bool GetPosition(quint64* position) override;
    bool Transfer(bool read, quint64 offset, quint32 length, void* buffer) override;
    bool Close(bool deleteFile) override;
    int GetLastError() override;

    cStorage* GetEntry() const { return m_entry; }

private:
    cStorage* m_entry;
    int m_viewError = 0;
};

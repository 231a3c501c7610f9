#pragma once

// An ordinary file of the host's own file system as a storage of its own,
// for a file that no listed volume holds. Byte 0 is the file's first byte and
// the size is the file's, to the byte. Sectors are 512-byte steps through the
// file; the last one is read and written only as far as the file goes, so a
// write never makes the file longer. The file is opened read-only; the first
// write reopens it for writing.

#include "cStorage.h"

class cRoot;
class CPlatformFile;

class CHostFile : public cStorage {
public:
    static constexpr quint32 SectorSize = 512;

    // The opened file, or null with *error set (its system error).
    static CHostFile* Open(cRoot* root, const QString& path, int* error);
    ~CHostFile() override;
    CHostFile(const CHostFile&) = delete;
    CHostFile& operator=(const CHostFile&) = delete;

    QString GetPath() const { return m_path; }

    // cStorage
    cStorage* GetStorage() override { return this; }
    bool IsReady() override { return true; }
    bool HasFatalError() override;
    bool IsWritable() override;
    cStorage* GetParent() override { return nullptr; }
    int GetChildCount() override { return 0; }
    cStorage* GetChild(int) override { return nullptr; }
    void* UserBuffer(quint32 size) override;
    void* UserData(void* data) override;
    StorageLevel GetKind() override { return StorageLevelEntry; }
    cStorage* GetDevice() override { return nullptr; }
    QString GetDisplayName() override { return m_path; }
    quint64 GetTotalSize() override { return m_size; }
    quint32 GetSectorSize() override { return SectorSize; }
    quint32 GetPhysicalSectorSize() override { return SectorSize; }
    quint64 GetFirstSector() override { return 0; }
    quint64 GetTotalSectors() override { return (m_size + SectorSize - 1) / SectorSize; }
    bool ReadBytes(quint64 offset, quint32 length, char* buffer, int* error) override;
    bool ReadSectors(quint64 sector, quint32 count, char* buffer, int* error) override;
    bool WriteBytes(quint64 offset, quint32 length, const char* buffer, int* error) override;
    bool WriteSectors(quint64 sector, quint32 count, const char* buffer, int* error) override;
    bool Flush(int* error) override;
    bool Close(bool) override { return false; }
    QByteArray QueryLayout(const QByteArray&) override { return QByteArray(); }
    bool IsInUse(QVector<CProcess*>* users) override;

private:
    CHostFile(CPlatformFile* file, const QString& path, quint64 size);
    // Bytes inside the file only: a range past its end fails with
    // ErrorHandleEof after the part inside is moved.
    bool Transfer(bool read, quint64 offset, quint32 length, char* buffer, int* error);

    CPlatformFile* m_file;
    QString m_path;
    quint64 m_size;
    QByteArray m_userBuffer;
    void* m_userData = nullptr;
};

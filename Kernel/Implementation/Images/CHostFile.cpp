/*
 * Gives byte and sector access to a host file through a CPlatformFile it owns. The size is taken
 * once in Open, and both kinds of access are clipped to it, so writes never extend the file. Byte
 * calls report a range past the end as ErrorHandleEof, whereas sector calls return false with
 * *error 0, which tells clipping from a device error.
 */
#include "CHostFile.h"

#include "Core/cKernelRoot.h"
#include "KernelErrors.h"
#include "Platform/CPlatformFile.h"

#include <cstring>

CHostFile* CHostFile::Open(cRoot* root, const QString& path, int* error)
{
    *error = 0;
    auto* events = dynamic_cast<cKernelRoot*>(root);
    auto* file = new CPlatformFile(events, path, PlatformFileFile);
    quint64 size = 0;
    // A file that opens but gives no size is refused as well, which is why the failure path may
    // have to close it.
    if (!file->Open(true) || !file->GetSize(&size)) {
        *error = file->GetLastError() != 0 ? file->GetLastError() : int(ErrorFileNotFound);
        if (file->IsOpen())
            file->Close(false);
        delete file;
        return nullptr;
    }
    return new CHostFile(file, path, size);
}

CHostFile::CHostFile(CPlatformFile* file, const QString& path, quint64 size) : m_file(file), m_path(path), m_size(size)
{
}

CHostFile::~CHostFile()
{
    if (m_file->IsOpen())
        m_file->Close(false);
    delete m_file;
}

bool CHostFile::HasFatalError() { return m_file->HasFatalError(); }

bool CHostFile::IsWritable() { return m_file->IsWritable(); }

// The buffer only grows, and growing can move it, so a pointer from an earlier call may no longer
// be valid.
void* CHostFile::UserBuffer(quint32 size)
{
    if (quint32(m_userBuffer.size()) < size)
        m_userBuffer.resize(int(size));
    return m_userBuffer.data();
}

// Returns the previous pointer; passing UserDataReadOnly() asks for it without replacing it.
void* CHostFile::UserData(void* data)
{
    void* previous = m_userData;
    if (data != UserDataReadOnly())
        m_userData = data;
    return previous;
}

bool CHostFile::Transfer(bool read, quint64 offset, quint32 length, char* buffer, int* error)
{
    *error = 0;
    // With a size of 1000, offset 900 and length 512, inside is 100: a read zeroes the other 412
    // bytes and returns false. Testing the offset first keeps the subtraction from wrapping.
    const quint64 inside = offset < m_size ? qMin<quint64>(length, m_size - offset) : 0;
    if (inside != 0 && !m_file->Transfer(read, offset, quint32(inside), buffer)) {
        *error = m_file->GetLastError() != 0 ? m_file->GetLastError() : int(ErrorIoDevice);
        return false;
    }
    if (inside == length)
        return true;
    if (read)
        std::memset(buffer + inside, 0, length - inside);
    *error = ErrorHandleEof;
    return false;
}

bool CHostFile::ReadBytes(quint64 offset, quint32 length, char* buffer, int* error)
{
    return Transfer(true, offset, length, buffer, error);
}

bool CHostFile::WriteBytes(quint64 offset, quint32 length, const char* buffer, int* error)
{
    return Transfer(false, offset, length, const_cast<char*>(buffer), error);
}

// The last sector holds what the file has of it; the rest of a read buffer
// is zeros and the rest of a written one is left out.
bool CHostFile::ReadSectors(quint64 sector, quint32 count, char* buffer, int* error)
{
    *error = 0;
    if (sector >= GetTotalSectors())
        return false;
    const quint64 bytes = quint64(count) * SectorSize;
    // Clipping here keeps a partial last sector from counting as an end-of-file error in Transfer.
    // With 512-byte sectors and a 1000-byte file, sector 1 has 488 bytes inside.
    const quint64 inside = qMin<quint64>(bytes, m_size - sector * SectorSize);
    if (!Transfer(true, sector * SectorSize, quint32(inside), buffer, error))
        return false;
    std::memset(buffer + inside, 0, bytes - inside);
    // Sectors past the last one are the contract's clipped range.
    return sector + count <= GetTotalSectors();
}

bool CHostFile::WriteSectors(quint64 sector, quint32 count, const char* buffer, int* error)
{
    *error = 0;
    if (sector >= GetTotalSectors())
        return false;
    const quint64 bytes = quint64(count) * SectorSize;
    const quint64 inside = qMin<quint64>(bytes, m_size - sector * SectorSize);
    // The part of the last sector beyond the file's end is dropped without an error.
    if (!Transfer(false, sector * SectorSize, quint32(inside), const_cast<char*>(buffer), error))
        return false;
    // Sectors past the last one are the contract's clipped range.
    return sector + count <= GetTotalSectors();
}

// Writes go to the system as they are made; nothing waits here.
bool CHostFile::Flush(int* error)
{
    *error = m_file->HasFatalError() ? m_file->GetLastError() : 0;
    return *error == 0;
}

// Reports no users whatever the file's state, and empties the caller's list so no old entries
// remain.
bool CHostFile::IsInUse(QVector<CProcess*>* users)
{
    if (users)
        users->clear();
    return false;
}

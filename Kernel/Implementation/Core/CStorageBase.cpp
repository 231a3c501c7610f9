/*
 * Byte requests pass through m_cache, while sector requests are clipped to the storage's end and
 * go straight to TransferSectors. Because sector writes bypass the cache, they must invalidate the
 * sectors they touch. The user buffer belongs to this object; the user data pointer is only kept
 * for the caller.
 */
#include "CStorageBase.h"

#include "cKernelRoot.h"

#include <cstring>

CStorageBase::CStorageBase(cKernelRoot* root) : m_root(root) {}

CStorageBase::~CStorageBase()
{
    cKernelRoot::ReallocBuffer(&m_userBuffer, 0);
}

void* CStorageBase::UserBuffer(quint32 size)
{
    return cKernelRoot::ReallocBuffer(&m_userBuffer, size);
}

void* CStorageBase::UserData(void* data)
{
    void* previous = m_userData;
    if (data != UserDataReadOnly())
        m_userData = data;
    return previous;
}

bool CStorageBase::ReadBytes(quint64 offset, quint32 length, char* buffer, int* error)
{
    return m_cache.Read(offset, length, buffer, error);
}

bool CStorageBase::WriteBytes(quint64 offset, quint32 length, const char* buffer, int* error)
{
    return m_cache.Write(offset, length, buffer, error);
}

bool CStorageBase::ReadSectors(quint64 sector, quint32 count, char* buffer, int* error)
{
    *error = 0;
    const quint64 total = GetTotalSectors();
    if (sector >= total)
        return false;
    const quint32 clipped = quint32(qMin<quint64>(count, total - sector));
    // With 100 sectors in total, a read of 4 from sector 98 is clipped to 2: the last two sectors
    // of the buffer become zeros, and the result is false even if the transfer succeeds.
    if (clipped < count)
        memset(buffer + quint64(clipped) * GetSectorSize(), 0, quint64(count - clipped) * GetSectorSize());
    const bool ok = TransferSectors(true, sector, clipped, buffer, error);
    return ok && clipped == count;
}

bool CStorageBase::WriteSectors(quint64 sector, quint32 count, const char* buffer, int* error)
{
    *error = 0;
    const quint64 total = GetTotalSectors();
    if (sector >= total)
        return false;
    const quint32 clipped = quint32(qMin<quint64>(count, total - sector));
    const bool ok = TransferSectors(false, sector, clipped, const_cast<char*>(buffer), error);
    // Runs after a failed transfer too, since some sectors may already have changed.
    m_cache.Invalidate(sector, clipped);
    return ok && clipped == count;
}

QByteArray CStorageBase::QueryLayout(const QByteArray&)
{
    return QByteArray();
}

bool CStorageBase::IsInUse(QVector<CProcess*>* users)
{
    if (!m_root) {
        if (users)
            users->clear();
        return false;
    }
    return m_root->FindUsingProcesses(this, users);
}

#include "CSectorCache.h"

#include "cStorage.h"

#include <cstring>

CSectorCache::CSectorCache(cStorage* owner) : m_owner(owner) {}

qint64 CSectorCache::CachedSector()
{
    QMutexLocker lock(&m_mutex);
    return m_cachedSector;
}

void CSectorCache::Invalidate(quint64 sector, quint64 count)
{
    if (m_holder.load() == QThread::currentThreadId())
        return;
    QMutexLocker lock(&m_mutex);
    if (m_cachedSector >= 0 && quint64(m_cachedSector) >= sector && quint64(m_cachedSector) - sector < count)
        m_cachedSector = -1;
}

// Caller holds the mutex. Brings the sector into the buffer unless it is there.
bool CSectorCache::LoadLocked(quint64 sector, quint32 sectorSize, int* error)
{
    if (quint32(m_buffer.size()) != sectorSize) {
        m_buffer = QByteArray(int(sectorSize), '\0');
        m_cachedSector = -1;
    }
    if (m_cachedSector >= 0 && quint64(m_cachedSector) == sector)
        return true;
    int err = 0;
    if (!m_owner->ReadSectors(sector, 1, m_buffer.data(), &err)) {
        m_cachedSector = -1;
        *error = err;
        return false;
    }
    m_cachedSector = qint64(sector);
    return true;
}

// Caller holds the mutex.
bool CSectorCache::WriteBackLocked(quint64 sector, int* error)
{
    m_holder.store(QThread::currentThreadId());
    const bool ok = m_owner->WriteSectors(sector, 1, m_buffer.constData(), error);
    m_holder.store(nullptr);
    return ok;
}

bool CSectorCache::Read(quint64 offset, quint32 length, char* buffer, int* error)
{
    *error = 0;
    if (length == 0)
        return true;
    const quint32 n = m_owner->GetSectorSize();
    if (n == 0)
        return false;
    const quint32 p = quint32(offset % n);

    if (p != 0) {
        const quint64 s = offset / n;
        const quint32 k = qMin<quint32>(length, n - p);
        int headError = 0;
        bool headOk;
        {
            QMutexLocker lock(&m_mutex);
            headOk = LoadLocked(s, n, &headError);
            if (headOk)
                memcpy(buffer, m_buffer.constData() + p, k);
        }
        int restError = 0;
        const bool restOk = Read(offset + k, length - k, buffer + k, &restError);
        *error = headOk ? restError : headError;
        return headOk && restOk;
    }

    const quint32 w = length / n;
    const quint32 t = length % n;
    if (t == 0)
        return m_owner->ReadSectors(offset / n, w, buffer, error);

    int tailError = 0;
    bool tailOk;
    {
        QMutexLocker lock(&m_mutex);
        tailOk = LoadLocked(offset / n + w, n, &tailError);
        if (tailOk)
            memcpy(buffer + quint64(w) * n, m_buffer.constData(), t);
    }
    int wholeError = 0;
    bool wholeOk = true;
    if (w > 0)
        wholeOk = m_owner->ReadSectors(offset / n, w, buffer, &wholeError);
    // The first failing transfer in byte order names the error.
    *error = !wholeOk ? wholeError : tailError;
    return tailOk && wholeOk;
}

bool CSectorCache::Write(quint64 offset, quint32 length, const char* buffer, int* error)
{
    *error = 0;
    if (length == 0)
        return true;
    const quint32 n = m_owner->GetSectorSize();
    if (n == 0)
        return false;
    const quint32 p = quint32(offset % n);

    if (p != 0) {
        const quint64 s = offset / n;
        const quint32 k = qMin<quint32>(length, n - p);
        int headError = 0;
        bool headOk;
        {
            QMutexLocker lock(&m_mutex);
            if (!LoadLocked(s, n, &headError)) {
                *error = headError;
                return false;
            }
            memcpy(m_buffer.data() + p, buffer, k);
            headOk = WriteBackLocked(s, &headError);
            if (!headOk)
                m_cachedSector = -1;
        }
        int restError = 0;
        const bool restOk = Write(offset + k, length - k, buffer + k, &restError);
        *error = headOk ? restError : headError;
        return headOk && restOk;
    }

    const quint32 w = length / n;
    const quint32 t = length % n;
    if (t == 0) {
        const bool ok = m_owner->WriteSectors(offset / n, w, buffer, error);
        Invalidate(offset / n, w);
        return ok;
    }

    const quint64 tailSector = offset / n + w;
    int tailError = 0;
    bool tailOk;
    {
        QMutexLocker lock(&m_mutex);
        if (!LoadLocked(tailSector, n, &tailError)) {
            *error = tailError;
            return false;
        }
        memcpy(m_buffer.data(), buffer + quint64(w) * n, t);
        tailOk = WriteBackLocked(tailSector, &tailError);
        if (!tailOk)
            m_cachedSector = -1;
    }
    int wholeError = 0;
    bool wholeOk = true;
    if (w > 0) {
        wholeOk = m_owner->WriteSectors(offset / n, w, buffer, &wholeError);
        Invalidate(offset / n, w);
    }
    *error = !wholeOk ? wholeError : tailError;
    return tailOk && wholeOk;
}

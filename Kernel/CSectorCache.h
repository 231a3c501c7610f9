#pragma once

#include <QByteArray>
#include <QMutex>
#include <QThread>
#include <atomic>

class cStorage;

// One sector of its owner held in memory: turns byte ranges into whole-sector
// transfers plus partial copies. Whole sectors never pass through the buffer.
class CSectorCache {
public:
    explicit CSectorCache(cStorage* owner);

    bool Read(quint64 offset, quint32 length, char* buffer, int* error);
    bool Write(quint64 offset, quint32 length, const char* buffer, int* error);

    // The owner calls this after its own sector writes so that a stale copy is
    // never the base of a later partial write.
    void Invalidate(quint64 sector, quint64 count);

    qint64 CachedSector();

private:
    bool LoadLocked(quint64 sector, quint32 sectorSize, int* error);
    bool WriteBackLocked(quint64 sector, int* error);

    cStorage* m_owner;
    QMutex m_mutex;
    qint64 m_cachedSector = -1;
    QByteArray m_buffer;
    // Thread that holds the mutex while calling the owner; its own write-back
    // must not invalidate (and must not try to take the mutex again).
    std::atomic<Qt::HANDLE> m_holder{nullptr};
};

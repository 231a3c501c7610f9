#pragma once

// The device scan's next block, read on a thread of its own while the scan
// looks at the current one: reading a block and recognising what it holds
// then take the time of the slower of the two, not of both. The thread reads
// through file objects of its own (one object serves one read at a time) and
// reports nothing: a read that fails, or a block that is not the one asked
// for next (the scan jumped past a volume, or went on in another range), is
// dropped and read again the ordinary way, which asks about errors; after a
// failed read none is read ahead any more. Only the sources the deep scan
// reads side by side are read ahead, the same ways: others (spinning disks,
// RAID sets, volume managers, compressed images) read their blocks as before.

#include <QHash>
#include <QtGlobal>

#include <condition_variable>
#include <mutex>
#include <thread>

class CDevice;
class CPlatformFile;

class BlockPrefetch {
public:
    // Null when the device cannot be read ahead this way; bytes: the size of
    // the scan's block buffer, which Take trades against one of the same size.
    static BlockPrefetch* Make(CDevice* device, size_t bytes);
    ~BlockPrefetch();
    BlockPrefetch(const BlockPrefetch&) = delete;
    BlockPrefetch& operator=(const BlockPrefetch&) = delete;

    // Reads count sectors from first into the spare buffer; any read still
    // under way is waited for and dropped.
    void Start(quint64 first, quint32 count);
    // Waits for the read under way. When it was of these sectors and every
    // one of them was read, the spare buffer (and its size) are traded for
    // the caller's and true is returned; else the read is dropped.
    bool Take(quint64 first, quint32 count, char** buffer, size_t* bytes);

private:
    BlockPrefetch(CDevice* device, char* buffer, size_t bytes);
    void Run();
    bool Read(quint64 sector, quint32 count, char* into);
    void Wait(std::unique_lock<std::mutex>& lock);

    CDevice* m_device;
    char* m_buffer;
    size_t m_bytes;
    // The thread's own file objects, one per file of the device.
    QHash<CPlatformFile*, CPlatformFile*> m_files;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    bool m_pending = false;   // a read asked for and not finished
    bool m_closing = false;
    bool m_ok = false;
    bool m_failed = false;
    quint64 m_first = 0;
    quint32 m_count = 0;
    std::thread m_thread;
};

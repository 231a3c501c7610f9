#pragma once

// Maps the byte offsets of one piece of data (a file, a stream, a metadata object)
// onto byte positions of a storage through a run list, and reads and writes the
// data through a one-block cache. Families derive their own handles from it.
//
// An entry keeps its handle as long as it lives, so the caches of all handles
// share one budget: when the blocks they hold pass it, the caches used least
// recently are dropped. Reading every file of a volume thus holds a few blocks,
// not one per file.
//
// Runs are kept in a compact form: per run a header byte (bits 0-3: bytes of the
// length, 1 to 8; bits 4-7: bytes of the start, 0 to 8), then the length and the
// absolute start in units, little-endian. No start bytes means a sparse run (start
// -1, reads as zeros). A zero header byte ends the list.
//
// No lock: one thread at a time uses a handle. The list of caches has a lock of
// its own, as a load on one thread may drop the cache of a handle that another
// thread uses.

#include <QByteArray>
#include <QVector>

#include <cstddef>
#include <vector>
#include <memory>

class CEntry;
class CStateStream;
class cStorage;

class CEntryHandle {
public:
    static constexpr quint64 SparseStart = ~quint64(0);
    // Bytes of the fixed part of the stream form.
    static constexpr int StreamHeaderSize = 13;
    // Bytes the caches of all handles together may hold; a block being read
    // and the block of a handle larger than this come on top.
    static constexpr quint64 CacheBudget = quint64(16) << 20;

    // Runs come lazily from the entry's cluster runs on the first transfer.
    explicit CEntryHandle(CEntry* entry);
    // Runs are added by the owner; they count in units of 2^unitShift bytes.
    CEntryHandle(cStorage* storage, quint8 unitShift);
    virtual ~CEntryHandle();

    // Handles and their records come from the entry pool, as entries do: a
    // folder being read builds one for each of its entries.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);

    virtual void SetBlockShift(quint8 shift);
    virtual quint8 GetBlockShift();
    virtual void SetUnitShift(quint8 shift);
    virtual quint8 GetUnitShift();
    virtual void AddRun(quint64 start, quint64 length);
    virtual void AddRuns(const QVector<quint64>& starts, const QVector<quint64>& lengths);
    virtual void AppendRuns(CEntryHandle* other);
    // The encoded list with its terminator; null when no run was ever added.
    virtual const quint8* GetRunBytes();
    virtual void SetStorage(cStorage* storage);
    virtual cStorage* GetStorage();
    virtual void SetSize(quint64 bytes);
    virtual quint64 GetSize();
    virtual quint64 GetDataSize();
    // Storage byte position of a data offset; SparseStart in a sparse run or past the runs.
    virtual quint64 TranslateOffset(quint64 offset);
    virtual void GetByteRuns(QVector<quint64>* starts, QVector<quint64>* lengths);
    virtual void GetRuns(QVector<quint64>* starts, QVector<quint64>* lengths);
    virtual bool Read(quint64 offset, quint32 length, char* buffer, int* error);
    virtual bool Write(quint64 offset, quint32 length, const char* buffer, int* error);
    virtual void DropCache();
    virtual void Clear();
    virtual bool SaveToStream(CStateStream* stream);
    virtual bool LoadFromStream(CStateStream* stream, int version);
    // A read past the data size zero-fills the missing tail and answers false with
    // error 0; a write past it stores only the bytes inside the data and answers
    // false. The caller's buffer is never changed by a write.
    virtual bool ReadWrite(bool read, quint64 offset, quint32 length, char* buffer, int* error);

    int GetRunCount();
    // Bytes the caches of all handles hold now, but for those being read.
    static quint64 GetCachedBytes();

    // True when bytes form a well-terminated run list (every header in range and
    // the terminator as the last byte).
    static bool IsValidRunList(const QByteArray& bytes);
    static QByteArray EncodeRun(quint64 start, quint64 length);

protected:
    struct UnreadableRange {
        quint64 begin;   // offsets inside the cached block
        quint64 end;
        int error;
    };

    // A cache block's room, from the entry pool's arrays: a block of 1 MiB
    // then costs one huge page's fault, not 256 small ones, at every mount.
    struct CacheRelease {
        std::size_t granted;
        void operator()(char* block) const;
    };
    using CacheBuffer = std::unique_ptr<char[], CacheRelease>;

    // The handle's private record; derived handles use it as well.
    struct State {
        CEntry* entry = nullptr;
        cStorage* storage = nullptr;
        QByteArray runs;   // empty: no run was ever added
        // The cache and cachedBlock are under the lock of the list of caches
        // while the cache is listed; off the list only the handle's thread
        // touches them.
        CacheBuffer cache;   // a block may be up to 2 GiB
        quint64 cacheBytes = 0;
        State* older = nullptr;   // neighbours in the list, least recently used first
        State* newer = nullptr;
        bool listed = false;
        bool holdsCache = false;   // set and read by the handle's thread only
        QVector<UnreadableRange> unreadable;
        quint64 dataSize = 0;
        qint64 cachedBlock = -1;
        quint8 unitShift = 0;
        quint8 blockShift = 20;

        static void* operator new(std::size_t size);
        static void operator delete(void* block, std::size_t size);
    };

    struct Run {
        quint64 start;
        quint64 length;
    };
    // Walks the list; the callback returns false to stop.
    template <typename F> static void ForEachRun(const QByteArray& runs, F callback);
    quint64 RunBytes(quint64 units) const;
    bool LoadEntryRuns();
    bool ReadBlock(quint64 offset, quint32 count, char* buffer, int* error);
    bool LoadBlock(qint64 block, int* error);
    bool WriteRuns(quint64 offset, quint32 count, const char* buffer, int* error);

    State* d;

private:
    using Buffers = std::vector<CacheBuffer>;
    // The list holds the caches not in use, least recently used first, and
    // counts their bytes; the callers hold its lock.
    static void ListCache(State* state);
    static void UnlistCache(State* state);
    // Takes the least recently used caches off the list into dropped until
    // room more bytes fit the budget.
    static void TrimCaches(quint64 room, Buffers* dropped);
    static State* s_oldest;
    static State* s_newest;
    static quint64 s_cachedBytes;
};

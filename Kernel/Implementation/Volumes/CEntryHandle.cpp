#include "CEntryHandle.h"

#include "CEntry.h"
#include "CVolume.h"
#include "Core/CStateStream.h"
#include "Core/EntryPool.h"

#include <cstring>
#include <mutex>

namespace {

const quint64 kMax = ~quint64(0);
const quint8 kMaxShift = 31;
// Run bytes of a saved handle are read in pieces of this size, so that a
// corrupt count cannot make one huge allocation before the stream runs dry.
const quint32 kLoadPiece = 64 * 1024;
// Reads up to this size from a cached block are copied under the lock of the
// list of caches.
const quint32 kLockedCopyBytes = 4096;

int BytesFor(quint64 value)
{
    int n = 1;
    while (n < 8 && value >= (quint64(1) << (8 * n)))
        ++n;
    return n;
}

quint64 AddSaturated(quint64 a, quint64 b) { return b > kMax - a ? kMax : a + b; }

// Guards the list of caches and every cache while it is listed.
std::mutex g_cacheLock;

// Drops the terminator so that runs can be appended.
QByteArray Body(const QByteArray& runs)
{
    return runs.isEmpty() ? QByteArray() : runs.left(runs.size() - 1);
}

} // namespace

CEntryHandle::State* CEntryHandle::s_oldest = nullptr;
CEntryHandle::State* CEntryHandle::s_newest = nullptr;
quint64 CEntryHandle::s_cachedBytes = 0;

template <typename F> void CEntryHandle::ForEachRun(const QByteArray& runs, F callback)
{
    const int size = runs.size();
    int pos = 0;
    while (pos < size) {
        const quint8 h = quint8(runs.at(pos));
        if (h == 0)
            return;
        const int lengthBytes = h & 0x0F;
        const int startBytes = h >> 4;
        if (lengthBytes > 8 || startBytes > 8 || pos + 1 + lengthBytes + startBytes > size)
            return;
        Run run;
        run.length = StateBytes::Get(runs.constData() + pos + 1, lengthBytes);
        run.start = startBytes ? StateBytes::Get(runs.constData() + pos + 1 + lengthBytes, startBytes) : SparseStart;
        if (!callback(run, pos))
            return;
        pos += 1 + lengthBytes + startBytes;
    }
}

QByteArray CEntryHandle::EncodeRun(quint64 start, quint64 length)
{
    const int lengthBytes = BytesFor(length);
    const int startBytes = start == SparseStart ? 0 : BytesFor(start);
    QByteArray out(1 + lengthBytes + startBytes, '\0');
    out[0] = char(quint8(lengthBytes | (startBytes << 4)));
    StateBytes::Put(out.data() + 1, length, lengthBytes);
    StateBytes::Put(out.data() + 1 + lengthBytes, start, startBytes);
    return out;
}

bool CEntryHandle::IsValidRunList(const QByteArray& bytes)
{
    int pos = 0;
    while (pos < bytes.size()) {
        const quint8 h = quint8(bytes.at(pos));
        if (h == 0)
            return pos == bytes.size() - 1;
        const int lengthBytes = h & 0x0F;
        const int startBytes = h >> 4;
        if (lengthBytes < 1 || lengthBytes > 8 || startBytes > 8)
            return false;
        pos += 1 + lengthBytes + startBytes;
    }
    return false;
}

CEntryHandle::CEntryHandle(CEntry* entry) : d(new State)
{
    d->entry = entry;
    CVolume* volume = entry ? entry->GetVolume() : nullptr;
    d->storage = volume;
    const quint32 sectorSize = volume ? volume->GetSectorSize() : 512;
    quint8 shift = 0;
    while (shift < kMaxShift && (quint64(1) << shift) < sectorSize)
        ++shift;
    d->unitShift = shift;
}

CEntryHandle::CEntryHandle(cStorage* storage, quint8 unitShift) : d(new State)
{
    d->storage = storage;
    d->unitShift = unitShift;
}

CEntryHandle::~CEntryHandle()
{
    CEntryHandle::DropCache();
    delete d;
}

void* CEntryHandle::operator new(std::size_t size) { return EntryPool::Allocate(size); }
void CEntryHandle::operator delete(void* block, std::size_t size) { EntryPool::Release(block, size); }
void* CEntryHandle::State::operator new(std::size_t size) { return EntryPool::Allocate(size); }
void CEntryHandle::State::operator delete(void* block, std::size_t size) { EntryPool::Release(block, size); }

void CEntryHandle::CacheRelease::operator()(char* block) const { EntryPool::ReleaseArray(block, granted); }

void CEntryHandle::SetBlockShift(quint8 shift)
{
    d->blockShift = shift;
    DropCache();
}

quint8 CEntryHandle::GetBlockShift() { return d->blockShift; }
void CEntryHandle::SetUnitShift(quint8 shift) { d->unitShift = shift; }
quint8 CEntryHandle::GetUnitShift() { return d->unitShift; }

quint64 CEntryHandle::RunBytes(quint64 units) const
{
    const quint8 shift = d->unitShift;
    if (shift >= 64)
        return units ? kMax : 0;
    if (shift && (units >> (64 - shift)))
        return kMax;
    return units << shift;
}

namespace {

// Whether a run of length at start continues last (both sparse, or one
// right after the other) and the two fit one run.
bool Continues(quint64 lastStart, quint64 lastLength, quint64 start, quint64 length)
{
    const quint64 sparse = CEntryHandle::SparseStart;
    const bool bothSparse = start == sparse && lastStart == sparse;
    const bool follows = lastStart != sparse && start != sparse && lastLength <= kMax - lastStart
                         && start == lastStart + lastLength;
    return (bothSparse || follows) && length <= kMax - lastLength;
}

// Puts one encoded run in place of the list's terminator and ends the list again.
void AppendEncoded(QByteArray* runs, quint64 start, quint64 length)
{
    const int lengthBytes = BytesFor(length);
    const int startBytes = start == CEntryHandle::SparseStart ? 0 : BytesFor(start);
    const int at = runs->isEmpty() ? 0 : runs->size() - 1;
    runs->resize(at + 2 + lengthBytes + startBytes);
    char* p = runs->data() + at;
    p[0] = char(quint8(lengthBytes | (startBytes << 4)));
    StateBytes::Put(p + 1, length, lengthBytes);
    StateBytes::Put(p + 1 + lengthBytes, start, startBytes);
    p[1 + lengthBytes + startBytes] = 0;
}

} // namespace

void CEntryHandle::AddRun(quint64 start, quint64 length)
{
    DropCache();
    // Merging may cascade into the run before; done as a loop.
    for (;;) {
        int lastPos = -1;
        Run last{0, 0};
        ForEachRun(d->runs, [&](const Run& run, int pos) {
            last = run;
            lastPos = pos;
            return true;
        });
        if (lastPos < 0 || !Continues(last.start, last.length, start, length))
            break;
        d->dataSize -= RunBytes(last.length);
        d->runs.truncate(lastPos);
        d->runs.append('\0');
        start = last.start;
        length += last.length;
    }
    // Written in place: a listing adds the first run of every file it lists.
    AppendEncoded(&d->runs, start, length);
    d->dataSize += RunBytes(length);
}

void CEntryHandle::AddRuns(const QVector<quint64>& starts, const QVector<quint64>& lengths)
{
    const int count = qMin(starts.size(), lengths.size());
    if (count == 0)
        return;
    DropCache();
    QByteArray list = Body(d->runs);
    for (int i = 0; i < count; ++i) {
        list += EncodeRun(starts[i], lengths[i]);
        d->dataSize += RunBytes(lengths[i]);
    }
    list.append('\0');
    d->runs = list;
}

void CEntryHandle::AppendRuns(CEntryHandle* other)
{
    if (!other || other == this || other->d->unitShift != d->unitShift)
        return;
    if (other->d->runs.isEmpty() || other->d->runs.at(0) == 0)
        return;
    DropCache();
    d->runs = Body(d->runs) + other->d->runs;
    d->dataSize += other->d->dataSize;
}

const quint8* CEntryHandle::GetRunBytes()
{
    return d->runs.isEmpty() ? nullptr : reinterpret_cast<const quint8*>(d->runs.constData());
}

void CEntryHandle::SetStorage(cStorage* storage) { d->storage = storage; }
cStorage* CEntryHandle::GetStorage() { return d->storage; }
void CEntryHandle::SetSize(quint64 bytes) { d->dataSize = bytes; }
quint64 CEntryHandle::GetSize() { return d->dataSize; }

quint64 CEntryHandle::GetDataSize()
{
    int error = 0;
    Read(0, 0, nullptr, &error);
    return d->dataSize;
}

quint64 CEntryHandle::TranslateOffset(quint64 offset)
{
    GetDataSize();
    quint64 result = kMax;
    ForEachRun(d->runs, [&](const Run& run, int) {
        const quint64 bytes = RunBytes(run.length);
        if (offset < bytes) {
            if (run.start != SparseStart)
                result = AddSaturated(RunBytes(run.start), offset);
            return false;
        }
        offset -= bytes;
        return true;
    });
    return result;
}

void CEntryHandle::GetByteRuns(QVector<quint64>* starts, QVector<quint64>* lengths)
{
    GetDataSize();
    starts->resize(0);
    lengths->resize(0);
    ForEachRun(d->runs, [&](const Run& run, int) {
        starts->append(run.start == SparseStart ? SparseStart : RunBytes(run.start));
        lengths->append(RunBytes(run.length));
        return true;
    });
}

void CEntryHandle::GetRuns(QVector<quint64>* starts, QVector<quint64>* lengths)
{
    GetDataSize();
    starts->resize(0);
    lengths->resize(0);
    ForEachRun(d->runs, [&](const Run& run, int) {
        starts->append(run.start);
        lengths->append(run.length);
        return true;
    });
}

int CEntryHandle::GetRunCount()
{
    int count = 0;
    ForEachRun(d->runs, [&](const Run&, int) {
        ++count;
        return true;
    });
    return count;
}

bool CEntryHandle::Read(quint64 offset, quint32 length, char* buffer, int* error)
{
    return ReadWrite(true, offset, length, buffer, error);
}

bool CEntryHandle::Write(quint64 offset, quint32 length, const char* buffer, int* error)
{
    return ReadWrite(false, offset, length, const_cast<char*>(buffer), error);
}

void CEntryHandle::DropCache()
{
    if (!d->holdsCache)
        return;
    {
        std::lock_guard<std::mutex> guard(g_cacheLock);
        UnlistCache(d);
    }
    d->cache.reset();
    d->cacheBytes = 0;
    d->cachedBlock = -1;
    d->holdsCache = false;
}

quint64 CEntryHandle::GetCachedBytes()
{
    std::lock_guard<std::mutex> guard(g_cacheLock);
    return s_cachedBytes;
}

void CEntryHandle::ListCache(State* state)
{
    state->older = s_newest;
    state->newer = nullptr;
    (s_newest ? s_newest->newer : s_oldest) = state;
    s_newest = state;
    state->listed = true;
    s_cachedBytes += state->cacheBytes;
}

void CEntryHandle::UnlistCache(State* state)
{
    if (!state->listed)
        return;
    (state->older ? state->older->newer : s_oldest) = state->newer;
    (state->newer ? state->newer->older : s_newest) = state->older;
    state->older = state->newer = nullptr;
    state->listed = false;
    s_cachedBytes -= state->cacheBytes;
}

void CEntryHandle::TrimCaches(quint64 room, Buffers* dropped)
{
    while (s_oldest && s_cachedBytes + room > CacheBudget) {
        State* oldest = s_oldest;
        UnlistCache(oldest);
        dropped->push_back(std::move(oldest->cache));
        oldest->cacheBytes = 0;
        oldest->cachedBlock = -1;
    }
}

void CEntryHandle::Clear()
{
    DropCache();
    d->unreadable.clear();
    d->runs.clear();
    d->dataSize = 0;
}

bool CEntryHandle::SaveToStream(CStateStream* stream)
{
    char header[StreamHeaderSize];
    StateBytes::Put(header, GetSize(), 8);
    header[8] = char(d->unitShift);
    StateBytes::Put(header + 9, quint32(d->runs.size()), 4);
    if (!stream->Write(StreamHeaderSize, header))
        return false;
    return d->runs.isEmpty() || stream->Write(quint32(d->runs.size()), d->runs.constData());
}

bool CEntryHandle::LoadFromStream(CStateStream* stream, int)
{
    char header[StreamHeaderSize];
    if (!stream->Read(StreamHeaderSize, header))
        return false;
    const quint64 size = StateBytes::Get(header, 8);
    const quint8 unitShift = quint8(header[8]);
    const quint32 count = quint32(StateBytes::Get(header + 9, 4));
    if (unitShift > kMaxShift)
        return false;
    QByteArray runs;
    for (quint32 done = 0; done < count;) {
        const quint32 piece = qMin(kLoadPiece, count - done);
        runs.resize(int(done + piece));
        if (!stream->Read(piece, runs.data() + done))
            return false;
        done += piece;
    }
    if (count && !IsValidRunList(runs))
        return false;
    DropCache();
    d->unreadable.clear();
    d->runs = runs;
    d->dataSize = size;
    d->unitShift = unitShift;
    return true;
}

bool CEntryHandle::LoadEntryRuns()
{
    CEntry* entry = d->entry;
    QVector<quint64> starts, counts;
    const bool ok = entry->GetClusterRuns(&starts, &counts);
    if (!ok)
        entry->SetStateFlags(entry->GetStateFlags() | CEntry::StateRunsInvalid);
    CVolume* volume = entry->GetVolume();
    if (!volume)
        return false;
    const quint64 sectorsPerCluster = volume->GetClusterSize() / volume->GetSectorSize();
    const int n = qMin(starts.size(), counts.size());
    if (n == 0)
        return ok;
    // The runs as AddRun would leave them one by one, each merged into the
    // one before when it continues it, encoded in one pass: a file in
    // thousands of pieces walked the whole list at every piece.
    // The first may continue a run already there; the rest are appended.
    bool first = true;
    quint64 start = volume->ClusterToSector(starts[0]), length = sectorsPerCluster * counts[0];
    const auto put = [&] {
        if (first) {
            AddRun(start, length);
            first = false;
        } else {
            AppendEncoded(&d->runs, start, length);
            d->dataSize += RunBytes(length);
        }
    };
    for (int i = 1; i < n; ++i) {
        const quint64 nextStart = volume->ClusterToSector(starts[i]), nextLength = sectorsPerCluster * counts[i];
        if (Continues(start, length, nextStart, nextLength)) {
            length += nextLength;
            continue;
        }
        put();
        start = nextStart;
        length = nextLength;
    }
    put();
    return ok;
}

bool CEntryHandle::ReadWrite(bool read, quint64 offset, quint32 length, char* buffer, int* error)
{
    int scratch = 0;
    if (!error)
        error = &scratch;
    if (d->blockShift < d->unitShift)
        SetBlockShift(d->unitShift);
    if (d->blockShift > kMaxShift)
        SetBlockShift(kMaxShift);
    *error = 0;
    bool result = true;

    if (d->runs.isEmpty()) {
        if (!d->entry) {
            if (read && buffer)
                memset(buffer, 0, length);
            return false;
        }
        result = LoadEntryRuns();
    }
    if (offset >= d->dataSize) {
        if (read && buffer)
            memset(buffer, 0, length);
        return false;
    }
    if (length == 0)
        return result;
    const quint32 count = d->dataSize - offset < length ? quint32(d->dataSize - offset) : length;

    if (!read)
        return WriteRuns(offset, count, buffer, error) && result && count == length;
    if (!buffer)
        return false;
    if (count < length)
        memset(buffer + count, 0, length - count);

    const quint8 shift = d->blockShift;
    const quint64 firstBlock = offset >> shift;
    const quint64 lastBlock = (offset + count - 1) >> shift;
    bool ok = true;
    if (firstBlock == lastBlock) {
        ok = ReadBlock(offset, count, buffer, error);
    } else {
        quint64 at = offset;
        quint32 done = 0;
        while (done < count) {
            const quint64 blockEnd = ((at >> shift) + 1) << shift;
            const quint32 piece = quint32(qMin<quint64>(blockEnd - at, count - done));
            int pieceError = 0;
            if (!Read(at, piece, buffer + done, &pieceError)) {
                ok = false;
                if (*error == 0)
                    *error = pieceError;
            }
            at += piece;
            done += piece;
        }
    }
    // A short read answers false whether or not it crossed a block; error stays 0.
    return ok && result && count == length;
}

bool CEntryHandle::ReadBlock(quint64 offset, quint32 count, char* buffer, int* error)
{
    const qint64 block = qint64(offset >> d->blockShift);
    const quint64 blockStart = quint64(block) << d->blockShift;
    const quint64 inBlock = offset - blockStart;
    const auto readable = [&] {
        for (const UnreadableRange& range : d->unreadable) {
            if (range.begin < inBlock + count && inBlock < range.end) {
                *error = range.error;
                return false;
            }
        }
        return true;
    };
    // Small reads from the block already cached (FAT values, folder records)
    // copy under the lock and leave the cache listed: taking it off the list
    // and back on took two passes of the lock each.
    if (d->holdsCache && count <= kLockedCopyBytes) {
        std::unique_lock<std::mutex> guard(g_cacheLock);
        if (d->listed && d->cachedBlock == block) {
            memcpy(buffer, d->cache.get() + inBlock, count);
            if (s_newest != d) {
                UnlistCache(d);
                ListCache(d);
            }
            guard.unlock();
            return readable();
        }
    }
    // Off the list the cache is this thread's alone: it loads and copies
    // without the lock, and no other thread's trim can drop it meanwhile.
    if (d->holdsCache) {
        std::lock_guard<std::mutex> guard(g_cacheLock);
        UnlistCache(d);
    }
    d->holdsCache = true;
    bool ok = true;
    if (d->cachedBlock != block) {
        const quint64 size = qMin<quint64>(quint64(1) << d->blockShift, d->dataSize - blockStart);
        d->cachedBlock = -1;
        if (d->cacheBytes < size) {
            d->cache.reset();
            d->cacheBytes = 0;
            std::size_t granted = 0;
            char* room = static_cast<char*>(EntryPool::AllocateArray(size, &granted));
            d->cache = CacheBuffer(room, CacheRelease{granted});
            d->cacheBytes = size;
        }
        ok = LoadBlock(block, error);
        if (ok)
            d->cachedBlock = block;
    }
    if (ok)
        memcpy(buffer, d->cache.get() + inBlock, count);
    Buffers dropped;   // freed once the lock is let go
    {
        std::lock_guard<std::mutex> guard(g_cacheLock);
        TrimCaches(d->cacheBytes, &dropped);
        ListCache(d);
    }
    return ok && readable();
}

// Fills the cache, which the caller made large enough and took off the list.
bool CEntryHandle::LoadBlock(qint64 block, int* error)
{
    const quint64 blockStart = quint64(block) << d->blockShift;
    const quint64 size = qMin<quint64>(quint64(1) << d->blockShift, d->dataSize - blockStart);
    const quint64 blockEnd = blockStart + size;
    d->unreadable.clear();
    char* cache = d->cache.get();

    quint64 pos = 0;       // data offset where the current run starts
    quint64 filled = 0;    // bytes of the block covered by runs so far
    ForEachRun(d->runs, [&](const Run& run, int) {
        const quint64 runEnd = AddSaturated(pos, RunBytes(run.length));
        if (runEnd > blockStart) {
            const quint64 partStart = qMax(pos, blockStart);
            const quint64 partEnd = qMin(runEnd, blockEnd);
            char* target = cache + (partStart - blockStart);
            const quint32 partLength = quint32(partEnd - partStart);
            if (run.start == SparseStart) {
                memset(target, 0, partLength);
            } else {
                int readError = 1;
                const quint64 at = AddSaturated(RunBytes(run.start), partStart - pos);
                if (!d->storage || !d->storage->ReadBytes(at, partLength, target, &readError)) {
                    memset(target, 0, partLength);
                    d->unreadable.append({partStart - blockStart, partEnd - blockStart, readError ? readError : 1});
                }
            }
            filled = partEnd - blockStart;
        }
        pos = runEnd;
        return pos < blockEnd;
    });
    if (filled < size) {
        *error = 0;
        return false;
    }
    return true;
}

bool CEntryHandle::WriteRuns(quint64 offset, quint32 count, const char* buffer, int* error)
{
    if (d->holdsCache) {
        std::lock_guard<std::mutex> guard(g_cacheLock);
        d->cachedBlock = -1;
    }
    bool ok = true;
    quint64 pos = 0;
    quint64 at = offset;
    quint32 left = count;
    ForEachRun(d->runs, [&](const Run& run, int) {
        const quint64 runEnd = AddSaturated(pos, RunBytes(run.length));
        if (runEnd > at) {
            const quint32 part = quint32(qMin<quint64>(runEnd - at, left));
            if (run.start == SparseStart) {
                ok = false;
            } else {
                int writeError = 0;
                const quint64 target = AddSaturated(RunBytes(run.start), at - pos);
                if (!d->storage || !d->storage->WriteBytes(target, part, buffer, &writeError)) {
                    ok = false;
                    if (*error == 0)
                        *error = writeError ? writeError : 1;
                }
            }
            buffer += part;
            at += part;
            left -= part;
        }
        pos = runEnd;
        return left > 0;
    });
    return ok && left == 0;
}

/*
 * Splits the rest of a device scan into consecutive pieces, one thread each, and joins their finds
 * into a single ordered result. Positions are ordinals: sectors counted over the remaining ranges
 * laid end to end. The constructor plans the pieces and Start launches the threads, which publish
 * finds and idle states under m_mutex. Collect is then called repeatedly to file what is settled
 * and move the scanner, and End gives the engine back to a single reader. A thread runs on past
 * its piece until its engine and that of the piece it has reached are idle at the same block
 * boundary.
 */
#include "DeepScanRanges.h"

#include "CDevice.h"
#include "DeviceReadSource.h"
#include "CProcess.h"
#include "CScanner.h"
#include "Scan/FileTypes.h"
#include "FileTypesBase_Device.h"
#include "Images/CImageHandle.h"
#include "Platform/CPlatformFile.h"
#include "Platform/PageBuffer.h"
#include "Platform/PlatformServices.h"

#include <QHash>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Pieces are joined at block boundaries: the block is also a reader's read.
const quint32 kBlockBytes = 512u << 10;
// Caps only the automatic choice; an explicit limit may be higher.
const int kMostReaders = 4;
// Zero stands for no setting here and in g_blockBytes. The block size is read once per object, in
// the constructor, so changing it does not disturb a running scan.
std::atomic<int> g_readerLimit{0};
std::atomic<quint32> g_blockBytes{0};

} // namespace

// ---- Reading ----

// The engine's reader on a piece's thread: reads through the piece's
// source, and finds are kept with the position they were made at.
class DeepScanRanges::PieceReader : public FileTypesBase_Device {
public:
    PieceReader(CScanner* scanner, CDevice* device) : FileTypesBase_Device(scanner), m_device(device), source(device)
    {
    }

    void ReportFile(unsigned typeIndex, quint64 firstSector, quint64 size, const quint64* runs, const QString& name,
                    const QDateTime& created) override
    {
        // The engine reports during ScanSectors, so its current sector lies in the row being
        // searched. With ordinalBase 5000, sectorBase 9000 and current sector 9012 the find gets
        // ordinal 5012.
        Found found{ordinalBase + (engine->CurrentSector() - sectorBase), typeIndex, firstSector, size, {}, name,
                    created};
        // The table starts with its pair count, so a count of 2 copies 5 values. The copy is
        // needed because the find is filed later, on another thread.
        if (runs)
            found.runs.assign(runs, runs + 1 + 2 * runs[0]);
        pending.push_back(std::move(found));
    }
    // The single reader asks about it when it gets there.
    bool ReportError(quint64) override
    {
        // ScanBlock tests this flag after the engine returns, which ends the piece.
        failed = true;
        return false;
    }

    FileTypes* engine = nullptr;
    // The block being searched: its first position and sector.
    quint64 ordinalBase = 0;
    quint64 sectorBase = 0;
    // Touched only by the piece's own thread, hence without a lock; Run moves the finds to the
    // shared list after a whole block.
    std::vector<Found> pending;
    bool failed = false;
    CDevice* m_device;
    DeviceReadSource source;

protected:
    bool ReadBlock(quint64 sector, quint32 count, char* buffer) override
    {
        return source.Read(sector, count, buffer);
    }
    // An offset at or past the device's end returns true with failedRead set, and does not fail
    // the piece. A read error returns false and does.
    bool ReadUncached(quint64 offset, quint32 length, char* buffer, bool* failedRead) override
    {
        *failedRead = true;
        const quint64 total = m_device->GetTotalSize();
        if (offset >= total)
            return true;
        const quint32 inside = quint32(qMin<quint64>(length, total - offset));
        // The part of the request beyond the end of the device reads as zeros.
        memset(buffer + inside, 0, length - inside);
        const quint32 sectorSize = m_device->GetSectorSize();
        const quint64 first = offset / sectorSize;
        const quint64 last = (offset + inside - 1) / sectorSize;
        // The source reads whole sectors, so the request is widened. At 512 bytes per sector,
        // offset 1000 and length 100 touch sectors 1 and 2, and the copy starts 488 bytes in.
        std::vector<char> bytes(size_t(last - first + 1) * sectorSize);
        if (!source.Read(first, quint32(last - first + 1), bytes.data())) {
            failed = true;
            return false;
        }
        memcpy(buffer, bytes.data() + (offset - first * sectorSize), inside);
        *failedRead = false;
        return true;
    }
};

// ---- How many ----

int DeepScanRanges::ReaderCount(CDevice* device, int limit)
{
    // A result of 1 means an ordinary single-reader scan. A positive limit replaces the automatic
    // number, but not the device checks below.
    if (!device || limit == 1)
        return 1;
    const int wanted = limit > 0 ? limit : qMin(kMostReaders, Platform::UsableProcessorCount());
    if (wanted <= 1 || device->GetRotationRate() >= 1)
        return 1;
    if (device->GetZfsPool() || device->GetPartitionStyle() == PartitioningVirtualManager || device->GetRaidHandle())
        return 1;
    if (CImageHandle* image = device->GetImageHandle()) {
        CPlatformFile* file = nullptr;
        quint64 offset = 0;
        quint32 sectors = 0;
        // Only the success of mapping sector 0 matters here; the file, offset and count are not
        // used further.
        const bool plain = device->GetTotalSectors() != 0 && device->MapToImageFile(0, 1, &file, &offset, &sectors);
        // The conditional applies to the whole "or": either property is enough for several
        // readers.
        return image->ServesParallelReads() || plain ? wanted : 1;
    }
    // A disk: only one that says it does not spin.
    return device->GetPlatformFile() && device->GetRotationRate() == 0 ? wanted : 1;
}

void DeepScanRanges::SetBlockBytes(quint32 bytes) { g_blockBytes.store(bytes); }

void DeepScanRanges::SetReaderLimit(int limit) { g_readerLimit.store(qMax(0, limit)); }

int DeepScanRanges::ReaderLimit() { return g_readerLimit.load(); }

// ---- Set-up ----

DeepScanRanges::DeepScanRanges(CScanner* scanner, CProcess* job, FileTypes* engine, int readers)
    : m_scanner(scanner), m_job(job), m_engine(engine)
{
    CDevice* device = scanner->GetDevice();
    m_sectorSize = device->GetSectorSize();
    const quint32 blockBytes = g_blockBytes.load();
    // With the default block and 512-byte sectors this is 1024. The minimum of 1 covers sectors
    // larger than the block, and later divisions depend on it.
    m_blockSectors = qMax<quint64>(1, (blockBytes ? blockBytes : kBlockBytes) / m_sectorSize);
    const QVector<quint64>& starts = scanner->RangeStarts();
    const QVector<quint64>& sizes = scanner->RangeSizes();
    for (int range = scanner->CurrentRange(); range < starts.size(); ++range) {
        // Only the current range is partly scanned. If it starts at 1000 with 500 sectors and 200
        // are done, its span covers 300 sectors from 1200, and the next span begins at ordinal
        // 300.
        const quint64 skip = range == scanner->CurrentRange() ? scanner->PositionInRange() : 0;
        // Leaving out finished ranges keeps empty spans away, so span ordinals strictly ascend as
        // the search in SectorAt requires.
        if (sizes[range] <= skip)
            continue;
        m_spans.push_back({m_total, starts[range] + skip, sizes[range] - skip});
        m_total += sizes[range] - skip;
    }
    const quint64 blocks = (m_total + m_blockSectors - 1) / m_blockSectors;
    const quint64 count = qMin<quint64>(quint64(qMax(1, readers)), blocks);
    // There is at least one piece even with nothing left to scan, so m_pieces is never empty.
    m_pieces.resize(size_t(qMax<quint64>(1, count)));
    for (size_t i = 0; i < m_pieces.size(); ++i) {
        // The division comes before the last multiplication, so pieces start on whole blocks. Ten
        // blocks over three pieces give blocks 0-2, 3-5 and 6-9, and each end equals the next
        // begin.
        m_pieces[i].begin = qMin(m_total, blocks * i / m_pieces.size() * m_blockSectors);
        m_pieces[i].end = qMin(m_total, blocks * (i + 1) / m_pieces.size() * m_blockSectors);
        m_pieces[i].done = m_pieces[i].begin;
    }
}

// The threads use this object's members, and destroying a std::thread that is still joinable ends
// the program.
DeepScanRanges::~DeepScanRanges() { StopReaders(); }

bool DeepScanRanges::Start()
{
    // False means no thread was started. The same holds for the return in the loop below, and End
    // then leaves the engine alone.
    if (m_pieces.size() < 2 || !m_engine)
        return false;
    CDevice* device = m_scanner->GetDevice();
    for (size_t i = 0; i < m_pieces.size(); ++i) {
        Piece& piece = m_pieces[i];
        piece.reader.reset(new PieceReader(m_scanner, device));
        if (i == 0) {
            // The first piece goes on from the scanner's own state.
            piece.engine = m_engine;
        } else {
            // Parser state cannot be shared between threads, so each later piece gets an engine of
            // its own, tied to its reader.
            piece.ownEngine = m_engine->CreatePieceEngine(piece.reader.get());
            piece.engine = piece.ownEngine.get();
            if (!piece.engine)
                return false;
        }
        piece.reader->engine = piece.engine;
    }
    // Binds the scanner's engine to the first piece's reader. It must happen before the threads
    // start, since the first of them uses this engine at once.
    m_engine->BeginScan(m_pieces[0].reader.get(), device->GetTotalSize(), m_sectorSize, QVector<int>());
    m_started = true;
    // A separate loop, because a running thread looks at other pieces too: all of them must be set
    // up before the first thread starts.
    for (size_t i = 0; i < m_pieces.size(); ++i)
        m_pieces[i].thread = std::thread([this, i] { Run(int(i)); });
    return true;
}

// ---- Positions ----

quint64 DeepScanRanges::SectorAt(quint64 ordinal, quint64* inRow) const
{
    // Finds the first span that begins after the ordinal, then steps back to the one holding it.
    // The ordinal must be below m_total, and inRow receives the sectors left in that span.
    auto span = std::upper_bound(m_spans.begin(), m_spans.end(), ordinal,
                                 [](quint64 o, const Span& s) { return o < s.ordinal; });
    --span;
    *inRow = span->count - (ordinal - span->ordinal);
    return span->sector + (ordinal - span->ordinal);
}

int DeepScanRanges::OwnerOf(quint64 ordinal) const
{
    // Pieces ascend, so the first match from the back is the piece containing the position.
    for (size_t i = m_pieces.size(); i-- > 0;)
        if (ordinal >= m_pieces[i].begin)
            return int(i);
    return 0;
}

quint64 DeepScanRanges::Boundary(const Piece& piece, size_t index) const
{
    // Entry i of a piece's idle list describes its state after i blocks, entry 0 being its begin.
    // This holds beyond the piece's end as well; the cap covers a short last block.
    return qMin(m_total, piece.begin + quint64(index) * m_blockSectors);
}

void DeepScanRanges::MovePosition(quint64 count)
{
    // The scanner moves within one range at a time.
    while (count > 0 && m_scanner->CurrentRange() < m_scanner->RangeSizes().size()) {
        const quint64 left = m_scanner->RangeSizes()[m_scanner->CurrentRange()] - m_scanner->PositionInRange();
        // A move of 700 with 300 left in the range is made as 300 and then 400. The loop relies on
        // AdvanceInRange going to the next range when one is used up.
        const quint64 step = qMin(left, count);
        m_scanner->AdvanceInRange(step);
        count -= step;
    }
}

// ---- A reader's thread ----

bool DeepScanRanges::ScanBlock(Piece& piece, DeviceReadSource& source, quint64 ordinal, quint64 count, char* buffer)
{
    while (count > 0) {
        quint64 inRow = 0;
        const quint64 sector = SectorAt(ordinal, &inRow);
        // A block can cross from one range to another on the device. Each row is read to the start
        // of the buffer and searched before the next overwrites it.
        const quint64 n = qMin(count, inRow);
        if (!source.Read(sector, quint32(n), buffer))
            return false;
        // ReportFile computes ordinals from these two during ScanSectors, so they must be set
        // first.
        piece.reader->ordinalBase = ordinal;
        piece.reader->sectorBase = sector;
        if (!piece.engine->ScanSectors(sector, buffer, n, m_sectorSize) || piece.reader->failed)
            return false;
        ordinal += n;
        count -= n;
    }
    return true;
}

void DeepScanRanges::Run(int index)
{
    Piece& piece = m_pieces[size_t(index)];
    DeviceReadSource source(m_scanner->GetDevice());
    // At a page: the system copies into a block that starts elsewhere several times slower.
    const PageBuffer buffer = AllocatePageBuffer(quint64(m_blockSectors) * m_sectorSize);
    bool ok = bool(buffer);
    bool idle = piece.engine->IsIdle();
    if (ok && index > 0) {
        // The window of the first sector holds the sector scanned before it;
        // the engine forgets it when the two are not neighbours.
        quint64 inRow = 0;
        // A later piece holds at least one block after its predecessor's, so its begin is above 0
        // and the subtraction cannot wrap.
        const quint64 before = SectorAt(piece.begin - 1, &inRow);
        ok = source.Read(before, 1, buffer.get());
        if (ok)
            piece.engine->PrimeWindow(before, buffer.get());
    }
    {
        // Publishes the state at the piece's begin, which the reader before it may be waiting for,
        // or the failure.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (ok)
            piece.idle.push_back(idle);
        piece.failed = !ok;
    }
    m_changed.notify_all();
    quint64 at = piece.begin;
    // The bound is the end of the whole scan, not of the piece: a file still open at the piece's
    // end is followed into the next ones.
    while (ok && !m_stop && at < m_total) {
        while (m_job && m_job->IsPaused() && !m_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (at >= piece.end) {
            // Past its own piece: it hands over where the next reader is idle too.
            const Piece& owner = m_pieces[size_t(OwnerOf(at))];
            // Both positions lie on whole blocks, so the division is exact and picks the owner's
            // state at this very boundary.
            const size_t ownerIndex = size_t((at - owner.begin) / m_blockSectors);
            bool ownerIdle = false;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // A reader waits only for pieces after its own, and the last piece never waits, so
                // the waits cannot form a circle. An owner that ended without reaching this
                // boundary counts as not idle, and the reader scans on.
                m_changed.wait(lock, [&] { return m_stop || owner.ended || owner.idle.size() > ownerIndex; });
                ownerIdle = owner.idle.size() > ownerIndex && owner.idle[ownerIndex];
                // With either engine busy, a file crossing the boundary could be missed or cut, so
                // both must be idle at the same position.
                if (idle && ownerIdle) {
                    piece.joinedAt = at;
                    break;
                }
            }
            if (m_stop)
                break;
        }
        const quint64 count = qMin(m_blockSectors, m_total - at);
        ok = ScanBlock(piece, source, at, count, buffer.get());
        if (!ok)
            break;
        at += count;
        idle = piece.engine->IsIdle();
        {
            // Finds and idle state are published under one lock, so Collect cannot see a boundary
            // as idle without the finds made before it.
            std::lock_guard<std::mutex> lock(m_mutex);
            for (Found& found : piece.reader->pending)
                piece.found.push_back(std::move(found));
            piece.idle.push_back(idle);
            piece.done = at;
        }
        piece.reader->pending.clear();
        m_changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        piece.failed = piece.failed || !ok;
        // Tells waiting readers and Collect that no more states or finds will come from this
        // piece.
        piece.ended = true;
    }
    m_changed.notify_all();
}

// ---- Joining the pieces ----

DeepScanRanges::Outcome DeepScanRanges::Collect(quint64* advance)
{
    *advance = 0;
    // Finds are gathered under the lock but filed after it is released, so filing does not hold up
    // the readers.
    std::vector<Found> files;
    Outcome outcome = Advanced;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            const quint64 before = m_final;
            bool blocked = false;
            for (;;) {
                Piece& piece = m_pieces[size_t(m_current)];
                quint64 target = m_final;
                const bool handsOver = piece.joinedAt != ~quint64(0);
                if (handsOver) {
                    target = piece.joinedAt;
                } else if (piece.ended && !piece.failed && piece.done >= m_total) {
                    // At the very end no idle state is needed, as nothing follows that could
                    // continue a file.
                    target = m_total;
                } else {
                    // The last boundary where its state is idle.
                    for (size_t i = piece.idle.size(); i-- > 0;) {
                        const quint64 boundary = Boundary(piece, i);
                        if (boundary <= m_final)
                            break;
                        if (piece.idle[i]) {
                            target = boundary;
                            break;
                        }
                    }
                }
                // Finds below m_final are dropped, since the previous reader covered that stretch.
                // If a piece begins at 3072 and is handed over to at 4096, its finds from 3072 to
                // 4095 are skipped in favour of the earlier reader's.
                for (; piece.taken < piece.found.size() && piece.found[piece.taken].ordinal < target; ++piece.taken)
                    if (piece.found[piece.taken].ordinal >= m_final)
                        files.push_back(std::move(piece.found[piece.taken]));
                m_final = qMax(m_final, target);
                if (handsOver && m_final < m_total) {
                    // The hand-over may lie several pieces on, so the owner is looked up rather
                    // than taken as the next one. The loop then goes on with that piece in the
                    // same call.
                    m_current = OwnerOf(m_final);
                    continue;
                }
                // A reader that ended short of a hand-over goes no further.
                blocked = piece.ended && !handsOver && m_final < m_total;
                break;
            }
            if (m_final >= m_total) {
                outcome = Done;
                break;
            }
            // Progress is reported before a block or a stop, so Fallback and Stopped come only
            // from calls that settled nothing new.
            if (m_final > before) {
                outcome = Advanced;
                break;
            }
            if (blocked) {
                outcome = Fallback;
                break;
            }
            if (m_job && m_job->IsStopped()) {
                outcome = Stopped;
                break;
            }
            // The wait has a time limit so that the job's stop request is noticed even when no
            // reader signals.
            m_changed.wait_for(lock, std::chrono::milliseconds(50));
        }
        *advance = m_final;
    }
    // Filed on the job's thread, in the order they were made.
    for (const Found& file : files)
        m_scanner->AddFoundFile(file.type, file.firstSector, file.size, file.runs.empty() ? nullptr : file.runs.data(),
                                file.name, file.created);
    // m_final counts from the start of the joined scan, but the scanner moves by steps: 3072 after
    // 2048 is an advance of 1024.
    const quint64 moved = *advance - m_moved;
    m_moved = *advance;
    MovePosition(moved);
    *advance = moved;
    return outcome;
}

void DeepScanRanges::StopReaders()
{
    {
        // Under the lock: a reader about to wait sees it before it sleeps.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    // Joined without the lock, which the readers need in order to finish. The joinable test lets
    // this run again from the destructor after End.
    for (Piece& piece : m_pieces)
        if (piece.thread.joinable())
            piece.thread.join();
}

void DeepScanRanges::End(FileTypesBase* reader)
{
    // The first piece's thread uses the scanner's engine, so it must have ended before the engine
    // is touched below.
    StopReaders();
    if (!m_started)
        return;
    m_started = false;
    // The scanner is at m_final, where a single reader's state is idle too.
    CDevice* device = m_scanner->GetDevice();
    // The engine stopped wherever its own thread did, which need not be m_final, so its parser
    // state is discarded.
    m_engine->ResetParserState();
    m_engine->PrimeWindow(0, nullptr);
    if (m_final > 0) {
        quint64 inRow = 0;
        const quint64 before = SectorAt(m_final - 1, &inRow);
        std::vector<char> bytes(m_sectorSize);
        int error = 0;
        // If this sector cannot be read, the scan still resumes, with the window as the call
        // without data left it.
        if (device->ReadSectors(before, 1, bytes.data(), &error))
            m_engine->PrimeWindow(before, bytes.data());
    }
    // Binds the engine to the caller's reader again; the piece's reader it used until now belongs
    // to this object.
    m_engine->BeginScan(reader, device->GetTotalSize(), m_sectorSize, QVector<int>());
}

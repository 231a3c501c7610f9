#include "Thread_ScanDevice.h"

#include "CDevice.h"
#include "CScanner.h"
#include "Core/CScanDetector.h"
#include "Core/EntryPool.h"
#include "Scan/FileTypes.h"
#include "Core/cKernelRoot.h"
#include "DeepScanRanges.h"
#include "FileSystemRecognition.h"
#include "FileTypesBase_Device.h"
#include "Platform/CPlatformFile.h"
#include "ScanReadAhead.h"

#include <algorithm>
#include <cstring>

namespace {

const quint32 kStepBytes = 1u << 20;
const quint32 kReadBytes = 512u << 10;
const int kAllAnswers = Abort | Retry | Ignore | IgnoreAll;

// Kinds each detector slot takes in quick mode, in offer order (see CScanner).
bool OwnKind(int slot, int kind, bool fileRecord)
{
    switch (slot) {
    case 0: return kind == FsFat || kind == FsFat32;
    case 1: return kind == FsExFat;
    case 2: return kind == FsNtfs || fileRecord;
    case 3: return kind == FsHfsPlus;
    case 4: return kind == FsExt2 || kind == FsExt3 || kind == FsExt4;
    case 5: return kind == FsUfs;
    case 6: return kind == FsReFS;
    case 7: return kind == FsApfs;
    case 8: return kind == FsBtrfs;
    case 9: return kind == FsXfs;
    case 10: return kind == FsJfs;
    default: return false;
    }
}

bool StartsWithFile(const char* p)
{
    return p[0] == 'F' && p[1] == 'I' && p[2] == 'L' && p[3] == 'E';
}

} // namespace

Thread_ScanDevice* Thread_ScanDevice::Start(cScanner* from)
{
    auto* scanner = dynamic_cast<CScanner*>(from);
    if (!scanner)
        return nullptr;
    // A build on request finishes first; one asked from now on is refused.
    QMutexLocker claim(scanner->BuildLock());
    if (scanner->ScanThread())
        return nullptr;
    QVector<quint64> starts, sizes;
    QVector<int> kinds, types;
    QString templates;
    CDevice* device = scanner->GetScanParameters(&starts, &sizes, &kinds, &types, &templates, nullptr);
    for (int kind : kinds)
        if (kind < FsFat || kind == FsUdf || kind == FsCdfs || kind > FsApfs)
            return nullptr;
    if (!device || !device->GetRoot() || device->IsInUse(nullptr))
        return nullptr;
    if (starts.isEmpty() || starts.size() != sizes.size())
        return nullptr;
    if (kinds.isEmpty() && types.isEmpty() && templates.isEmpty())
        return nullptr;
    bool usable = false;
    for (int i = 0; i < starts.size() && !usable; ++i)
        usable = starts[i] < device->GetTotalSectors() && sizes[i] != 0;
    if (!usable)
        return nullptr;

    auto* job = new Thread_ScanDevice(scanner);
    if (kinds.isEmpty() && dynamic_cast<FileTypes*>(scanner->Engine()))
        job->m_readers = DeepScanRanges::ReaderCount(device, DeepScanRanges::ReaderLimit());
    QDateTime started, finished;
    scanner->GetProgress(&started, &finished);
    if (started.isValid() && finished.isValid())
        job->m_earlierElapsed = started.msecsTo(finished);
    device->GetRoot()->RegisterProcessUsage(job, {device});
    // Marked at once: nothing may be built over the device from now on.
    scanner->SetScanThread(job);
    job->start(QThread::InheritPriority);
    return job;
}

Thread_ScanDevice::Thread_ScanDevice(CScanner* scanner)
    : CProcess(scanner->GetDevice()->GetRoot(), ProcessScanDevice, scanner->GetDevice()),
      m_reader(new FileTypesBase_Device(scanner)), m_scanner(scanner)
{
}

Thread_ScanDevice::~Thread_ScanDevice()
{
    m_ahead.reset();
    m_pieces.reset();
    ReleaseBuffer();
}

void Thread_ScanDevice::ReleaseBuffer()
{
    EntryPool::ReleaseArray(m_buffer, m_bufferBytes);
    m_buffer = nullptr;
    m_bufferBytes = 0;
    m_zeroBytes = 0;
}

// Also a job stopped before it prepared leaves the scanner free again.
void Thread_ScanDevice::run()
{
    CProcess::run();
    if (m_scanner->ScanThread() == this)
        m_scanner->SetScanThread(nullptr);
}

quint64 Thread_ScanDevice::Prepare(int* unit)
{
    *unit = 2;
    m_scanner->AdvanceInRange(0);
    const QVector<quint64>& sizes = m_scanner->RangeSizes();
    quint64 total = 0;
    for (int i = m_scanner->CurrentRange(); i < sizes.size(); ++i)
        total += sizes[i];
    const quint64 position = m_scanner->PositionInRange();
    if (total == position)
        return 0;

    CDevice* device = m_scanner->GetDevice();
    const quint32 sectorSize = device->GetSectorSize();
    FileTypesEngine* engine = m_scanner->Engine();
    m_signatures = engine && (!m_scanner->FileTypeIndices().isEmpty() || !m_scanner->TemplatesText().isEmpty());
    if (m_signatures) {
        engine->SetSkipProperties(m_scanner->GetExtraFlag());
        engine->BeginScan(m_reader.get(), device->GetTotalSize(), sectorSize, m_scanner->FileTypeIndices());
    }

    m_sectorsPerStep = qMax<quint32>(1, kStepBytes / sectorSize);
    m_readAhead = 2047 / sectorSize;
    ReleaseBuffer();
    m_buffer = static_cast<char*>(
        EntryPool::AllocateArray(size_t(m_sectorsPerStep + m_readAhead) * sectorSize, &m_bufferBytes));
    const QVector<CScanDetector*> detectors = m_scanner->DetectorsInOfferOrder();
    m_detectors.clear();
    for (int slot = 0; slot < detectors.size(); ++slot)
        if (detectors[slot])
            m_detectors.push_back({slot, detectors[slot]});
    m_zeroRuns = std::all_of(m_detectors.begin(), m_detectors.end(),
                             [](const OfferedDetector& offered) { return offered.detector->TakesZeroRuns(); });
    m_scanner->SetScanThread(this);
    m_scanner->SetTimes(QDateTime::currentDateTime(), QDateTime());
    SetStartPosition(position);

    // The search for lost volumes alone: where the device takes reads side by
    // side, other threads read the blocks ahead of the job and, while the
    // bytes are still in their caches, mark the sectors no detector wants
    // and recognition finds nothing in; the job passes those over in runs
    // and looks at the rest one by one, as it would at every sector.
    m_ahead.reset();
    if (!m_signatures && m_scanner->HasFileSystems() && !m_detectors.empty() && m_zeroRuns) {
        const int readers = DeepScanRanges::ReaderCount(device, DeepScanRanges::ReaderLimit());
        if (readers > 1) {
            const bool quick = m_scanner->IsQuickScan();
            CScanner* scanner = m_scanner;
            const std::vector<OfferedDetector> detectors = m_detectors;
            auto sieve = [scanner, detectors, quick, sectorSize](const char* block, quint64 count, quint64 extra,
                                                                 quint8* plain) {
                const quint32 window = quint32((extra + 1) * sectorSize);
                for (quint64 i = 0; i < count; ++i) {
                    const char* bytes = block + i * sectorSize;
                    const bool fileRecord = StartsWithFile(bytes);
                    const int kind = fileRecord ? int(FsUnknown) : DetectFileSystem(bytes, window);
                    const bool metadata = kind != FsUnknown && MetadataKindOf(kind) != MetadataNone;
                    bool look = quick ? metadata || fileRecord : metadata && scanner->IsSelected(kind);
                    for (size_t d = 0; !quick && !look && d < detectors.size(); ++d)
                        look = detectors[d].detector->Wants(kind, fileRecord, bytes);
                    plain[i] = look ? 0 : 1;
                }
            };
            m_ahead.reset(new ScanReadAhead(device, readers, m_sectorsPerStep, m_readAhead, m_scanner->RangeStarts(),
                                            m_scanner->RangeSizes(), m_scanner->CurrentRange(),
                                            m_scanner->PositionInRange(), sieve,
                                            [this](quint64 first, quint64 count) { return InImageHole(first, count); }));
        }
    }

    // Only the signature search looks at the sectors: a source that serves
    // reads in parallel is split among readers.
    m_pieces.reset();
    auto* own = dynamic_cast<FileTypes*>(engine);
    if (m_signatures && own && !m_scanner->HasFileSystems() && m_detectors.empty()) {
        if (m_readers > 1) {
            m_pieces.reset(new DeepScanRanges(m_scanner, this, own, m_readers));
            if (!m_pieces->Start())
                m_pieces.reset();
        }
        m_readers = m_pieces ? m_pieces->Readers() : 1;
        KERNEL_DEBUG(GetRoot(), 1,
                     QStringLiteral("Deep scan of %1: %2 reader(s)")
                         .arg(device->GetDisplayName())
                         .arg(m_readers.load()));
    }
    return total;
}

bool Thread_ScanDevice::Step(quint64, quint64* advance)
{
    if (m_earlierElapsed != 0) {
        AddEarlierTime(m_earlierElapsed);
        m_earlierElapsed = 0;
    }
    if (m_pieces) {
        quint64 moved = 0;
        const DeepScanRanges::Outcome outcome = m_pieces->Collect(&moved);
        if (outcome == DeepScanRanges::Stopped)
            return false;
        if (outcome != DeepScanRanges::Advanced)
            EndPieces();
        if (moved != 0 || outcome != DeepScanRanges::Fallback) {
            *advance = moved;
            return true;
        }
    }
    const int range = m_scanner->CurrentRange();
    if (range >= m_scanner->RangeStarts().size())
        return false;
    const quint64 rangeStart = m_scanner->RangeStarts()[range];
    const quint64 left = m_scanner->RangeSizes()[range] - m_scanner->PositionInRange();
    quint64 count = qMin<quint64>(m_sectorsPerStep, left);
    const quint64 extra = qMin<quint64>(m_readAhead, left - count);
    quint64 first = rangeStart + m_scanner->PositionInRange();

    CDevice* device = m_scanner->GetDevice();
    const quint32 sectorSize = device->GetSectorSize();
    char* buffer = m_buffer;
    m_skipped.clear();
    quint64 beyond = 0;
    qint64 firstAttempt = Now();
    int error = 0;
    // Sectors of the block searched already, and whether the read of the rest failed.
    quint64 done = 0;
    bool failed = false;
    if (m_signatures && !m_scanner->HasFileSystems() && m_detectors.empty()) {
        // Only the signature search looks at the block: it is read in
        // 512 KiB calls, each searched whole while it is still in the
        // processor's cache (1 MiB calls left the search some 10 ms per GiB
        // slower; smaller ones cost more in system calls than they save, and
        // leave the detect functions less of the files they walk to read
        // from the block). What cannot be read is read sector by sector
        // below, without a second read of what was searched.
        const quint64 readPiece = qMax<quint64>(1, kReadBytes / sectorSize);
        m_zeroBytes = 0;
        while (done < count) {
            const quint64 n = qMin(readPiece, count - done);
            firstAttempt = Now();
            if (!device->ReadSectors(first + done, quint32(n), buffer, &error)) {
                failed = true;
                break;
            }
            if (!m_scanner->Engine()->ScanSectors(first + done, buffer, n, sectorSize))
                return false;
            done += n;
        }
        if (!failed) {
            *advance = done;
            m_scanner->AdvanceInRange(done);
            return true;
        }
        m_scanner->AdvanceInRange(done);
        first += done;
        count -= done;
    }
    const size_t blockBytes = size_t(count + extra) * sectorSize;
    const quint8* plain = nullptr;
    const char* ahead =
        m_ahead && !failed ? m_ahead->Take(range, m_scanner->PositionInRange(), first, count, extra, &plain)
                           : nullptr;
    // A block read ahead on another thread is neither a hole nor read here.
    const bool hole = !ahead && !failed && InImageHole(first, count + extra);
    if (hole) {
        // Nothing writes into the buffer but the reads: zeros cleared once stay.
        if (m_zeroBytes < blockBytes)
            memset(buffer, 0, blockBytes);
        m_zeroBytes = qMax(m_zeroBytes, blockBytes);
    } else if (!ahead) {
        m_zeroBytes = 0;
        if ((failed || !device->ReadSectors(first, quint32(count + extra), buffer, &error))
            && !ReadSectorBySector(first, count, extra, firstAttempt, error, &beyond))
            return false;
    }

    const bool recognise = m_scanner->HasFileSystems();
    const bool quick = m_scanner->IsQuickScan();
    const bool skipFound = m_scanner->IsSkipFound();
    const quint32 window = quint32((extra + 1) * sectorSize);
    FileTypesEngine* engine = m_signatures ? m_scanner->Engine() : nullptr;
    const char* data = ahead ? ahead : buffer;
    if (engine && !recognise && m_detectors.empty() && m_skipped.isEmpty()) {
        // Only the signature search looks at the block: all of it in one call.
        if (!engine->ScanSectors(first, data, count, sectorSize))
            return false;
        *advance = done + count + beyond;
        m_scanner->AdvanceInRange(count + beyond);
        return true;
    }
    // Every sector of a hole, read-ahead and all, is the same zeros: it is
    // recognised once.
    const int zeroKind = hole && recognise ? DetectFileSystem(buffer, window) : FsUnknown;
    if (hole && !engine && m_zeroRuns && zeroKind == FsUnknown) {
        // Zeros recognised as nothing: the quick scan offers them to no
        // detector, the full scan to each in one call.
        if (!quick)
            for (const OfferedDetector& offered : m_detectors)
                if (!offered.detector->ScanZeroRun(first, count, buffer))
                    return false;
        *advance = done + count;
        m_scanner->AdvanceInRange(count);
        return true;
    }
    for (quint64 i = 0; i < count; ++i) {
        if (!m_skipped.isEmpty() && m_skipped[int(i)])
            continue;
        if (plain && plain[i]) {
            // Sectors nothing is found in: each detector takes them in one
            // run; the quick scan offers them to none.
            quint64 end = i + 1;
            while (end < count && plain[end])
                ++end;
            if (!quick)
                for (const OfferedDetector& offered : m_detectors)
                    if (!offered.detector->ScanZeroRun(first + i, end - i, data + i * sectorSize))
                        return false;
            i = end - 1;
            continue;
        }
        const quint64 sector = first + i;
        const char* bytes = data + i * sectorSize;
        bool fileRecord = false;
        int kind = FsUnknown;
        int metadata = MetadataNone;
        if (recognise) {
            fileRecord = !hole && StartsWithFile(bytes);
            if (!fileRecord) {
                kind = hole ? zeroKind : DetectFileSystem(bytes, window);
                metadata = kind == FsUnknown ? int(MetadataNone) : MetadataKindOf(kind);
                if (metadata != MetadataNone && m_scanner->IsSelected(kind))
                    m_scanner->AddMetadataHit(sector, metadata);
            }
        }
        if (!m_detectors.empty() && (!quick || metadata != MetadataNone || fileRecord)) {
            quint64 skip = 0;
            if (!OfferToDetectors(sector, kind, fileRecord, bytes, &skip))
                return false;
            if (skipFound && skip != 0) {
                const quint64 jump = skip > sector ? skip - sector : 1;
                if (i + jump < count) {
                    AdjustTimeEstimate(jump);
                    i += jump - 1;
                    continue;
                }
                // The volume reaches past this block: the walk goes on at its end.
                const quint64 before = m_scanner->GetProgress(nullptr, nullptr);
                m_scanner->ContinueAt(sector + jump);
                *advance = m_scanner->GetProgress(nullptr, nullptr) - before;
                AdjustTimeEstimate(*advance - i);
                return true;
            }
        }
        if (engine && !engine->ScanSector(sector, bytes))
            return false;
    }
    *advance = done + count + beyond;
    m_scanner->AdvanceInRange(count + beyond);
    return true;
}

bool Thread_ScanDevice::InImageHole(quint64 first, quint64 count) const
{
    CDevice* device = m_scanner->GetDevice();
    CPlatformFile* file = nullptr;
    quint64 offset = 0;
    quint32 mapped = 0;
    if (count == 0 || count > 0xFFFFFFFFu || !device->MapToImageFile(first, quint32(count), &file, &offset, &mapped)
        || !file || mapped < count)
        return false;
    return file->NextData(offset) >= offset + count * device->GetSectorSize();
}

// Questions come before any sector of the block is looked at, so that an
// Abort leaves nothing of the block recorded: the next run starts with it.
bool Thread_ScanDevice::ReadSectorBySector(quint64 first, quint64 count, quint64 extra, qint64 firstAttempt,
                                           int error, quint64* beyond)
{
    CDevice* device = m_scanner->GetDevice();
    const quint32 sectorSize = device->GetSectorSize();
    // A negative threshold (none set) never elapses.
    const quint32 threshold = quint32(GetRoot()->GetSlowReadThreshold());
    const quint64 skipCount = quint64(qMax(0, GetRoot()->GetSlowReadSkip()));
    const quint64 rangeLeft = m_scanner->RangeSizes()[m_scanner->CurrentRange()] - m_scanner->PositionInRange();
    char* buffer = m_buffer;
    m_skipped.fill(false, int(count));
    auto readOne = [&](quint64 k, int* sectorError) {
        char* at = buffer + k * sectorSize;
        if (device->ReadSectors(first + k, 1, at, sectorError))
            return true;
        memset(at, 0, sectorSize);
        return false;
    };

    bool firstRun = true;
    quint64 i = 0;
    while (i < count) {
        const qint64 attempt = Now();
        int sectorError = 0;
        if (readOne(i, &sectorError)) {
            ++i;
            continue;
        }
        // A run of unreadable sectors; the first one of the block counts its
        // time from the block's own read. A slow run is cut at the threshold.
        const qint64 runAttempt = firstRun ? firstAttempt : attempt;
        firstRun = false;
        const int runError = sectorError ? sectorError : error;
        m_skipped[int(i)] = true;
        quint64 end = i + 1;
        bool nextGood = false;
        while (end < count && quint64(Now() - runAttempt) < threshold) {
            if (readOne(end, &sectorError)) {
                nextGood = true;
                break;
            }
            m_skipped[int(end)] = true;
            ++end;
        }
        const quint64 runTime = quint64(Now() - runAttempt);
        const int answer = AskReadError(first + i, end - i, runError);
        if (answer == Abort)
            return false;
        if (answer == Retry) {
            for (quint64 k = i; k < end; ++k)
                m_skipped[int(k)] = false;
            continue;
        }
        quint64 next = nextGood ? end + 1 : end;
        if (skipCount != 0 && runTime >= threshold) {
            const quint64 skip = qMin(skipCount, rangeLeft - end);
            if (skip != 0) {
                SendActionEvent(SectorsSkipped, device, first + end, int(skip), device->GetDisplayName(), 0, true,
                                0);
                for (quint64 k = end; k < end + skip && k < count; ++k)
                    m_skipped[int(k)] = true;
                if (end + skip > count)
                    *beyond = end + skip - count;
                next = qMax(next, end + skip);
            }
        }
        i = next;
    }
    // The read-ahead belongs to the next block, which asks for itself.
    for (quint64 k = count; k < count + extra; ++k) {
        int ignored = 0;
        if (*beyond != 0)
            memset(buffer + k * sectorSize, 0, sectorSize);
        else
            readOne(k, &ignored);
    }
    return true;
}

int Thread_ScanDevice::AskReadError(quint64 sector, quint64 count, int error)
{
    CDevice* device = m_scanner->GetDevice();
    const int answer = SendActionEvent(SectorReadError, device, sector, int(count), device->GetDisplayName(), error,
                                       m_scanner->IsIgnoringErrors(), kAllAnswers);
    if (answer == IgnoreAll)
        m_scanner->SetIgnoringErrors();
    return answer;
}

bool Thread_ScanDevice::OfferToDetectors(quint64 sector, int kind, bool fileRecord, const char* bytes,
                                         quint64* skip)
{
    const bool quick = m_scanner->IsQuickScan();
    for (const OfferedDetector& offered : m_detectors) {
        if (quick && !OwnKind(offered.slot, kind, fileRecord))
            continue;
        if (!offered.detector->ScanSector(sector, kind, fileRecord, bytes, skip))
            return false;
    }
    return true;
}

void Thread_ScanDevice::EndPieces()
{
    if (!m_pieces)
        return;
    m_pieces->End(m_reader.get());
    m_pieces.reset();
}

void Thread_ScanDevice::Finish()
{
    m_ahead.reset();
    EndPieces();
    for (int kind : {int(FsFat), int(FsExFat), int(FsNtfs), int(FsExt2)})
        if (CScanDetector* detector = m_scanner->DetectorFor(kind))
            detector->FinishCollection();
    QDateTime started;
    m_scanner->GetProgress(&started, nullptr);
    m_scanner->SetTimes(started, QDateTime::currentDateTime());
    m_scanner->SetScanThread(nullptr);
    ReleaseBuffer();
    m_skipped.clear();
}

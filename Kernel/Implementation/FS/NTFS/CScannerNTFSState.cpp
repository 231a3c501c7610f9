// The NTFS detector's section of a scan state file: a mark, a fixed block of
// the detector's own fields and the record being assembled, then each
// candidate (with its volume's saved form when one was built) and each found
// FILE record. Loading holds every count against what the file can still
// give and keeps nothing of a section that is not whole.

#include "CScannerNTFS.h"

#include "CScanVolumeNTFS.h"

#include "CDevice.h"
#include "CScanner.h"
#include "KernelEnums.h"
#include "Structures/ByteReader.h"

#include <QReadLocker>
#include <QWriteLocker>

#include <cstring>
#include <memory>

namespace {

// The section mark is a byte of its own before the block, and the block then opens with its own
// mark and size. Loading refuses the section unless all three match, so a change to any of them
// makes existing state files unreadable.
constexpr quint8 kSectionMark = 0x30;
constexpr quint8 kBlockMark = 0xF0;
constexpr quint32 kBlockSize = 4352;
constexpr int kRecordBytes = 4096;

// Offsets in the fixed block.
enum : int {
    // These offsets are the file format: moving one changes the meaning of states already saved.
    // Bytes that no field covers stay zero, because the block is zeroed before it is filled.
    kSectorSize = 0x08,
    kSectorShift = 0x0C,
    kSectorsPerTrack = 0x10,
    kDeviceType = 0x14,
    // Signed in memory: -1 is written as all ones and comes back as -1 on loading.
    kLastSector = 0x18,
    kBootRole = 0x20,
    kPendingBytes = 0x28,
    kFileCount = 0x2C,
    kFolderCount = 0x30,
    // The record being assembled, field by field at natural alignment.
    kPendingSector = 0x38,
    kPendingNumber = 0x40,
    kPendingSequence = 0x44,
    kPendingSectors = 0x46,
    kPendingCluster = 0x58,
    // The buffer takes kRecordBytes from here and ends at 0xF2 + 0x1000 = 0x10F2. The three counts
    // follow from 0x10F4, and the last ends at 0x1100, which is kBlockSize.
    kRecordBuffer = 0xF2,
    kCandidateCount = 0x10F4,
    kVolumeCount = 0x10F8,
    kFoundCount = 0x10FC,
};

// The bit test alone would let zero through, so low has to be at least 1. For example 1024 & 1023
// is 0 and passes, while 1536 & 1535 leaves 1024 and fails.
bool PowerOfTwoIn(quint32 value, quint32 low, quint32 high)
{
    return value >= low && value <= high && (value & (value - 1)) == 0;
}

} // namespace

// Returns a copy taken under the read lock. Later appends to the table do not change it, so a
// caller can walk it without holding the lock.
QVector<NtfsFoundRecord> NtfsFoundRecordTable::All() const
{
    QReadLocker lock(&m_lock);
    return m_records;
}

// Holds m_mutex through all the writing, so the counts in the block still match the entries that
// follow. On false the stream may already hold part of a section.
bool CScannerNTFS::SaveState(CStateStream* stream)
{
    QMutexLocker lock(&m_mutex);
    // Entry i of m_volumes belongs to candidate i, and the loop below indexes both lists with one
    // counter.
    if (m_candidates.size() != m_volumes.size())
        return false;
    // Taken once, so that the count in the block and the records written at the end come from the
    // same snapshot.
    const QVector<NtfsFoundRecord> records = m_table->All();

    char block[kBlockSize] = {};
    ByteWriter w(block, sizeof(block));
    w.PutU8(0, kBlockMark);
    w.PutLE32(4, kBlockSize);
    w.PutLE32(kSectorSize, m_sectorSize);
    w.PutU8(kSectorShift, m_sectorShift);
    // A missing device or a zero answer is stored as 63 sectors per track. LoadState does not read
    // this field or the device type back.
    const quint32 perTrack = m_device ? m_device->GetSectorsPerTrack() : 0;
    w.PutLE32(kSectorsPerTrack, perTrack ? perTrack : 63);
    w.PutLE32(kDeviceType, m_device ? quint32(m_device->GetDeviceType()) : 0);
    w.PutLE64(kLastSector, quint64(m_lastSector));
    w.PutLE64(kBootRole, m_bootRole);
    w.PutLE32(kPendingBytes, m_pendingBytes);
    w.PutLE32(kFileCount, m_fileCount);
    w.PutLE32(kFolderCount, m_folderCount);
    // The summary of a record begun and not yet flushed: what its header
    // gave so far; all zero when none is.
    if (m_pendingBytes) {
        const ByteReader header(m_record);
        w.PutLE64(kPendingSector, m_recordSector);
        // The record number is taken from the header only when the update sequence array starts at
        // 48 or later; otherwise the field at 0x2C is not there and all ones stand for no number.
        w.PutLE32(kPendingNumber, header.LE16(0x04) >= 48 ? header.LE32(0x2C) : 0xFFFFFFFFu);
        w.PutLE16(kPendingSequence, header.LE16(0x10));
        // Loading rebuilds the record size from this count: 1024 bytes on 512-byte sectors are
        // stored as 2, and 2 << 9 gives 1024 again.
        w.PutU8(kPendingSectors, quint8(qMax<quint32>(1, m_recordSize >> m_sectorShift)));
        w.PutLE64(kPendingCluster, ~quint64(0));
    }
    // The whole buffer is copied even when nothing is pending. A shorter buffer leaves zeros
    // behind it.
    memcpy(block + kRecordBuffer, m_record.constData(), size_t(qMin(m_record.size(), kRecordBytes)));
    w.PutLE32(kCandidateCount, quint32(m_candidates.size()));
    w.PutLE32(kVolumeCount, quint32(m_volumes.size()));
    w.PutLE32(kFoundCount, quint32(records.size()));
    if (!stream->Write(1, &kSectionMark) || !stream->Write(kBlockSize, block))
        return false;

    for (int i = 0; i < m_candidates.size(); ++i) {
        const QByteArray record = NTFS_SaveVolumeCandidate(m_candidates[i]);
        // This byte tells the loader whether a saved volume follows the candidate. Without it the
        // loader could not tell where the next candidate starts.
        const quint8 stored = m_volumes[i] ? 1 : 0;
        if (!stream->Write(quint32(record.size()), record.constData()) || !stream->Write(1, &stored))
            return false;
        if (stored && !m_volumes[i]->SaveToStream(stream))
            return false;
    }
    // Written in the table's own order, which loading requires to be strictly ascending by sector.
    for (const NtfsFoundRecord& r : records) {
        const QByteArray bytes = NTFS_SaveFoundMftRecord(r);
        if (!stream->Write(quint32(bytes.size()), bytes.constData()))
            return false;
    }
    return true;
}

// Works in two phases: everything is read and checked into locals first, and members change only
// once nothing more can fail. A refused section therefore leaves the detector's fields as they
// were, though the reader has moved on.
bool CScannerNTFS::LoadState(DetectorState::Reader* reader, QString* why)
{
    using DetectorState::Fail;
    if (!m_device)
        return Fail(why, QStringLiteral("The NTFS detector has no device"));
    // Gathers the volumes to report, so that the scanner is called only after m_mutex is released,
    // as the quick scan does too.
    QVector<CVolume*> loaded;
    {
        QMutexLocker lock(&m_mutex);
        // Only a detector that has found nothing may load, since the lists are replaced while the
        // found records are appended to the table.
        if (!m_candidates.isEmpty() || m_table->Size() != 0)
            return Fail(why, QStringLiteral("The NTFS detector has found volumes already"));
        quint8 mark = 0;
        QByteArray block(int(kBlockSize), '\0');
        if (!reader->Read(1, &mark) || !reader->Read(kBlockSize, block.data()))
            return Fail(why, QStringLiteral("The NTFS section ends early"));
        const ByteReader b(block);
        if (mark != kSectionMark || b.U8(0) != kBlockMark || b.LE32(4) != kBlockSize)
            return Fail(why, QStringLiteral("The NTFS section does not begin as one"));
        // Positions in the section are counted in sectors, so another sector size would make them
        // point elsewhere on the device.
        if (b.LE32(kSectorSize) != m_sectorSize || b.U8(kSectorShift) != m_sectorShift)
            return Fail(why, QStringLiteral("The NTFS section was saved for sectors of %1 bytes, not %2")
                                 .arg(b.LE32(kSectorSize))
                                 .arg(m_sectorSize));

        // The record being assembled: its size from its own sectors, never
        // beyond the buffer, and begun on the device.
        const qint64 lastSector = qint64(b.LE64(kLastSector));
        // Zero means no record is in progress; the size and sector checks below are then skipped.
        const quint32 pending = b.LE32(kPendingBytes);
        const quint32 recordSize = quint32(b.U8(kPendingSectors)) << m_sectorShift;
        const quint64 recordSector = b.LE64(kPendingSector);
        if (lastSector < -1 || lastSector >= qint64(m_deviceSectors))
            return Fail(why, QStringLiteral("The NTFS section's scan position lies outside the device"));
        const ByteReader pendingHeader(block.constData() + kRecordBuffer, kRecordBytes);
        // The size from the sector count must equal the allocated size in the record's own header
        // at 0x1C. With 2 sectors of 512 bytes the header must say 1024, and at most 1024 bytes
        // may be pending.
        if (pending != 0
            && (recordSize < m_sectorSize || recordSize > quint32(kRecordBytes) || pending > recordSize
                || recordSector >= m_deviceSectors || pendingHeader.LE32(0x1C) != recordSize))
            return Fail(why, QStringLiteral("The NTFS section's record in progress is damaged"));

        if (b.LE64(kBootRole) > 2)
            return Fail(why, QStringLiteral("The NTFS section's boot sector role is %1, not 0, 1 or 2")
                                 .arg(b.LE64(kBootRole)));

        const quint64 candidateCount = b.LE32(kCandidateCount);
        const quint64 volumeCount = b.LE32(kVolumeCount);
        const quint64 foundCount = b.LE32(kFoundCount);
        if (volumeCount != candidateCount)
            return Fail(why, QStringLiteral("The NTFS section has %1 candidates but %2 volume entries")
                                 .arg(candidateCount)
                                 .arg(volumeCount));
        // The smallest size the entries can have: each candidate with its stored byte, plus the
        // found records. Saved volumes come on top. The 64-bit counts keep the products from
        // wrapping, and a damaged count is refused before the loops start.
        const quint64 least = candidateCount * (NtfsVolumeCandidate::StateSize + 1)
                              + foundCount * NtfsFoundRecord::StateSize;
        if (least > reader->Left())
            return Fail(why, QStringLiteral("The NTFS section counts %1 candidates and %2 records, "
                                            "more than the file holds")
                                 .arg(candidateCount)
                                 .arg(foundCount));

        QVector<NtfsVolumeCandidate> candidates;
        QVector<CScanVolumeNTFS*> volumes;
        // From here on failures must go through this lambda, which deletes the volumes built so
        // far; a plain Fail would leak them. Null entries do no harm to qDeleteAll.
        auto fail = [&volumes, why](const QString& text) {
            qDeleteAll(volumes);
            return Fail(why, text);
        };
        // -1 stands for a place that is not known and is accepted.
        const auto onDevice = [this](qint64 sector) {
            return sector == -1 || (sector >= 0 && quint64(sector) < m_deviceSectors);
        };
        char record[NtfsVolumeCandidate::StateSize];
        for (quint64 i = 0; i < candidateCount; ++i) {
            NtfsVolumeCandidate c;
            quint8 stored = 0;
            if (!reader->Read(sizeof(record), record) || !reader->Read(1, &stored))
                return fail(QStringLiteral("The NTFS section ends early"));
            if (!NTFS_LoadVolumeCandidate(&c, record, sizeof(record)))
                return fail(QStringLiteral("Candidate %1 of the NTFS section is no candidate record").arg(i));
            const NtfsBootInfo& boot = c.boot;
            // The start is checked first, so the subtraction after it cannot wrap. On a device of
            // 1000 sectors a volume starting at 900 may have at most 100. The cluster size must
            // also agree with the shift: 512 << 3 is 4096.
            const bool sound = c.firstSector < m_deviceSectors && boot.totalSectors <= m_deviceSectors - c.firstSector
                               && c.clusterShift <= 20 && boot.bytesPerSector == m_sectorSize
                               && boot.bytesPerCluster == (m_sectorSize << c.clusterShift)
                               && PowerOfTwoIn(boot.fileRecordSize, 256, 65536)
                               && (boot.indexRecordSize == 0 || PowerOfTwoIn(boot.indexRecordSize, 256, 65536))
                               && c.healthFlags <= 0xFFFFFFF && c.grade <= 8 && onDevice(c.bootCopySector)
                               && onDevice(c.mftSector) && onDevice(c.mirrorSector) && stored <= 1;
            if (!sound)
                return fail(QStringLiteral("Candidate %1 of the NTFS section is damaged").arg(i));
            candidates.append(c);
            // Appended for candidates without a volume too, which keeps both lists in step.
            volumes.append(nullptr);
            if (!stored)
                continue;
            auto* volume = new CScanVolumeNTFS(m_device, m_table, c);
            // Listed before it is loaded, so that a failed load deletes this volume as well.
            volumes.last() = volume;
            if (!volume->LoadFromStream(reader, 93)) {
                // Copied out before fail runs, since fail deletes the volume.
                const QString cause = volume->GetStreamError();
                return fail(QStringLiteral("Volume %1 of the NTFS section: %2")
                                .arg(i)
                                .arg(cause.isEmpty() ? QStringLiteral("damaged") : cause));
            }
        }

        QVector<NtfsFoundRecord> records;
        char found[NtfsFoundRecord::StateSize];
        for (quint64 i = 0; i < foundCount; ++i) {
            NtfsFoundRecord r;
            if (!reader->Read(sizeof(found), found))
                return fail(QStringLiteral("The NTFS section ends in its found records"));
            const ByteReader f(found, sizeof(found));
            // A found record is a tag byte, its size in four bytes, then the packed fields from
            // byte 5.
            if (f.U8(0) != NtfsFoundRecord::StateTag || f.LE32(1) != quint32(NtfsFoundRecord::StateSize)
                || !NtfsFoundRecord::Unpack(found + 5, sizeof(found) - 5, &r))
                return fail(QStringLiteral("Found record %1 of the NTFS section is no record").arg(i));
            // Strictly ascending sectors also rule out duplicates. Eight sectors of 512 bytes make
            // the 4096 bytes of the largest record the buffer takes.
            if (r.sector >= m_deviceSectors || r.recordSectors < 1 || r.recordSectors > 8
                || (!records.isEmpty() && r.sector <= records.last().sector))
                return fail(QStringLiteral("Found record %1 of the NTFS section is outside the device or out of order")
                                .arg(i));
            records.append(r);
        }

        // The commit starts here; no step after this one returns a failure.
        for (const NtfsFoundRecord& r : qAsConst(records))
            m_table->Append(r);
        m_candidates = candidates;
        m_volumes = volumes;
        m_lastSector = lastSector;
        m_pendingBytes = pending;
        // With nothing pending, the stored size and sector were not checked, so zeros are used in
        // their place.
        m_recordSize = pending ? recordSize : 0;
        m_recordSector = pending ? recordSector : 0;
        // Copies the full kRecordBytes, so m_record must already be at least that long.
        memcpy(m_record.data(), block.constData() + kRecordBuffer, kRecordBytes);
        m_recordHeld = true;
        m_bootRole = b.LE64(kBootRole);
        m_fileCount = b.LE32(kFileCount);
        m_folderCount = b.LE32(kFolderCount);
        for (CScanVolumeNTFS* volume : qAsConst(volumes))
            if (volume)
                loaded.append(volume);
    }
    // The mutex is free by now, so a call from the scanner back into this detector would not block
    // on it.
    for (CVolume* volume : loaded)
        m_scanner->AddFoundVolume(volume);
    return true;
}

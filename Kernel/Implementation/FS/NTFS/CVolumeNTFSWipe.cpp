// The wipe: free clusters of $Bitmap in long runs, the MFT records of deleted
// files, the free tails of records in use and the slack of file data, each
// overwritten with the caller's pattern; then the mirror is brought in line.
// Nothing is written before the volume passed its checks.

#include "CVolumeNTFS.h"

#include "CEntryHandleNTFS.h"
#include "CProcess.h"
#include "KernelEvents.h"
#include "NtfsRecordReader.h"
#include "Platform/CPlatformFile.h"
#include "Core/cKernelRoot.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsAttribute.h"
#include "Structures/NtfsFileRecord.h"

#include <QtEndian>

#include <cstring>
#include <vector>

namespace {

constexpr quint64 kAllHealthChecks = 0xFFF0007;
constexpr quint16 kVolumeDirty = 0x0001;
constexpr quint64 kRunBytes = quint64(8) << 20;
constexpr int kNoError = 13;
// Defects of a record beside being not in use and having no attribute.
constexpr quint16 kRecordDefects = 0x3FFF;
constexpr quint16 kSparseAttribute = 0x8000;

} // namespace

void CVolumeNTFS::SendText(const QString& text)
{
    if (m_root)
        m_root->SendInternalEvent(text);
}

QString CVolumeNTFS::WipeRefusal()
{
    // Dirty first: such a volume may fail checks that a repair would mend.
    if (m_volumeFlags & kVolumeDirty)
        return QStringLiteral("the volume is marked dirty");
    if (m_damaged || !m_mftData || !m_mftBitmap || !m_volumeBitmap
        || (m_checksPassed & kAllHealthChecks) != kAllHealthChecks)
        return QStringLiteral("the volume is damaged");
    if (m_handle && !m_handle->IsLocked())
        return QStringLiteral("the volume is mounted");
    int mounted = 0;
    if (!m_handle && !Lock(&mounted))
        return QStringLiteral("the volume is mounted");
    if (!IsWritable())
        return QStringLiteral("the volume is read-only");
    return QString();
}

void CVolumeNTFS::ReleaseWipeState()
{
    delete m_mftWriteHandle;
    m_mftWriteHandle = nullptr;
    m_wipeBitmapBuffer.clear();
    m_wipeClusterBuffer.clear();
    m_wipeJob = nullptr;
    m_wipeFreeSpace = m_wipeRecords = m_wipeFileSlack = m_mirrorDirty = false;
    m_wipeTotal = m_wipeDone = 0;
    m_wipeStep = 1;
}

// The interface form without a job has nobody to ask or report to: no wipe.
void CVolumeNTFS::SetWipeParameters(const QByteArray&, int, quint32, bool) {}
bool CVolumeNTFS::WipeFreeSpace(CProcess*, quint64, quint64*) { return false; }

void CVolumeNTFS::ClearWipeParameters()
{
    ReleaseWipeState();
    if (m_mftData)
        m_mftData->SetBlockShift(20);
}

// Empty when the volume may be wiped, else the refusal, told to the log and the job.
QString CVolumeNTFS::RefuseWipe(CProcess* job)
{
    const QString refusal = WipeRefusal();
    if (!refusal.isEmpty()) {
        const QString text = QStringLiteral("%1: can not be wiped: %2.").arg(GetDisplayName(), refusal);
        SendText(text);
        if (job)
            job->SendActionEvent(WipeError, this, 0, 0, text, kNoError, false, Abort);
    }
    return refusal;
}

quint64 CVolumeNTFS::SetWipeParameters(CProcess* job, bool freeClusters, bool records, bool fileSlack)
{
    ReleaseWipeState();
    if (!RefuseWipe(job).isEmpty())
        return 0;
    m_wipeJob = job;
    m_wipeRecords = records;
    m_wipeFileSlack = fileSlack;
    const quint32 recordSize = m_boot.fileRecordSize;
    const quint64 n = recordSize ? quint64(qMax<qint64>(m_mftData->GetAttributeDataSize(), 0)) / recordSize : 0;
    if (records) {
        m_wipeTotal = n;
        m_mftData->DropCache();
        m_mftWriteHandle = new CEntryHandleNTFS(m_mftData);
        quint8 shift = 0;
        while ((quint64(1) << shift) < recordSize)
            ++shift;
        m_mftWriteHandle->SetBlockShift(recordSize < GetClusterSize() ? GetClusterByteShift() : shift);
    }
    if (fileSlack)
        m_wipeTotal += n;
    m_wipeStep = m_wipeTotal / 100 < 32 ? qMin<quint64>(m_wipeTotal, 32) : m_wipeTotal / 100;
    if (m_wipeStep == 0)
        m_wipeStep = 1;
    m_wipeFreeSpace = freeClusters;
    if (freeClusters) {
        const quint64 free = GetFreeSpace() >> GetClusterByteShift();
        if (free)
            m_wipeTotal += free;
        else
            m_wipeFreeSpace = false;
    }
    m_wipeBitmapBuffer = QByteArray(int(GetClusterSize()), '\0');
    m_wipeClusterBuffer = QByteArray(int(GetClusterSize()), '\0');
    return m_wipeTotal;
}

bool CVolumeNTFS::ReportWipeProgress()
{
    m_wipeDone = qMin(m_wipeDone, m_wipeTotal);
    return !m_wipeJob || m_wipeJob->Advance(m_wipeDone);
}

bool CVolumeNTFS::WipeFreeSpace(const char* pattern, bool* ignoreReads, bool* ignoreWrites)
{
    if (m_mftData)
        m_mftData->DropCache();
    if (m_mftWriteHandle)
        m_mftWriteHandle->DropCache();
    m_wipeDone = 0;
    m_mirrorDirty = false;
    if (m_wipeBitmapBuffer.isEmpty() || m_wipeClusterBuffer.isEmpty() || !pattern)
        return false;
    // The volume may have changed since the preparation (a remount, a lock given up).
    if (!RefuseWipe(m_wipeJob).isEmpty())
        return false;
    bool ok = true;
    if (m_wipeFreeSpace)
        ok = WipeFreeClusters(pattern, ignoreReads, ignoreWrites);
    if (ok && (m_wipeRecords || m_wipeFileSlack))
        ok = WipeRecords(pattern, ignoreReads, ignoreWrites);
    if (m_mftData)
        m_mftData->DropCache();
    if (ok && m_mirrorDirty)
        ok = UpdateMirror(ignoreReads, ignoreWrites);
    return ok;
}

bool CVolumeNTFS::WipeFreeClusters(const char* pattern, bool* ignoreReads, bool* ignoreWrites)
{
    Q_UNUSED(ignoreReads);
    const quint32 clusterBytes = GetClusterSize();
    const quint64 maxRun = qMax<quint64>(1, kRunBytes / clusterBytes);
    QByteArray runBuffer(int(maxRun * clusterBytes), '\0');
    for (quint64 i = 0; i < maxRun; ++i)
        memcpy(runBuffer.data() + i * clusterBytes, pattern, clusterBytes);

    const quint64 bitmapBytes = quint64(qMax<qint64>(m_volumeBitmap->GetAttributeDataSize(), 0));
    quint64 loadedFrom = 0, loadedBytes = 0;
    auto loadBitmap = [&](quint64 at) {
        const quint32 count = quint32(qMin<quint64>(clusterBytes, bitmapBytes > at ? bitmapBytes - at : 0));
        int error = 0;
        if (count && m_volumeBitmap->ReadStream(at, count, m_wipeBitmapBuffer.data(), &error)) {
            loadedFrom = at;
            loadedBytes = count;
            return true;
        }
        const QString text = QStringLiteral("%1: $BITMAP error %2").arg(GetDisplayName()).arg(error);
        SendText(text);
        if (m_wipeJob)
            m_wipeJob->SendActionEvent(WipeError, this, 0, 0, GetDisplayName(), error ? error : kNoError, false,
                                       Abort);
        return false;
    };
    auto writeRun = [&](quint64 start, quint64 length) {
        const quint64 sector = start << m_clusterShift;
        const quint32 sectors = quint32(length << m_clusterShift);
        for (;;) {
            int error = 0;
            if (WriteSectors(sector, sectors, runBuffer.constData(), &error))
                break;
            const int answer = AskAboutSectors(m_wipeJob, SectorWriteError, sector, sectors, error, ignoreWrites);
            if (answer == Retry)
                continue;
            if (answer == Abort)
                return false;
            break;
        }
        m_wipeDone += length;
        return ReportWipeProgress();
    };

    const quint64 end = qMin(m_lastCluster, HeldClusters());
    quint64 runStart = 0, runLength = 0;
    for (quint64 cluster = 0; cluster < end; ++cluster) {
        const quint64 byte = cluster / 8;
        if (byte < loadedFrom || byte >= loadedFrom + loadedBytes) {
            if (!loadBitmap(byte - byte % clusterBytes))
                return false;
        }
        const bool used = (quint8(m_wipeBitmapBuffer[int(byte - loadedFrom)]) >> (cluster % 8)) & 1;
        if (!used) {
            if (runLength == 0)
                runStart = cluster;
            if (++runLength < maxRun)
                continue;
        }
        if (runLength && !writeRun(runStart, runLength))
            return false;
        runLength = 0;
    }
    if (runLength && !writeRun(runStart, runLength))
        return false;
    return true;
}

bool CVolumeNTFS::WipeRecords(const char* pattern, bool* ignoreReads, bool* ignoreWrites)
{
    const quint32 recordSize = m_boot.fileRecordSize;
    const quint32 clusterBytes = GetClusterSize();
    const QString name = GetDisplayName();
    auto cannotWipe = [&](int error, int code) {
        SendText(QStringLiteral("%1: Drive has errors (%2) in %3 and can not be wiped securely.")
                     .arg(name)
                     .arg(error ? error : kNoError)
                     .arg(QStringLiteral("$MFT's BITMAP")));
        if (m_wipeJob)
            m_wipeJob->SendActionEvent(code, this, 0, 0, name, error ? error : kNoError, false, Abort);
        return false;
    };

    const quint64 bitmapBytes = quint64(qMax<qint64>(m_mftBitmap->GetAttributeDataSize(), 0));
    quint64 loadedFrom = 0, loadedBytes = 0;
    auto loadBitmap = [&](quint64 at) {
        const quint32 count = quint32(qMin<quint64>(clusterBytes, bitmapBytes > at ? bitmapBytes - at : 0));
        int error = 0;
        if (count == 0 || !m_mftBitmap->ReadStream(at, count, m_wipeBitmapBuffer.data(), &error))
            return false;
        loadedFrom = at;
        loadedBytes = count;
        return true;
    };
    if (!loadBitmap(0))
        return cannotWipe(0, WipeError);

    QByteArray patternRecord(int(recordSize), '\0');
    const quint32 piece = qMin(clusterBytes, recordSize);
    for (quint32 at = 0; at < recordSize; at += piece)
        memcpy(patternRecord.data() + at, pattern, qMin(piece, recordSize - at));

    std::vector<char> buffer(recordSize);
    char* record = buffer.data();
    const quint64 units = (m_wipeRecords ? 1 : 0) + (m_wipeFileSlack ? 1 : 0);
    auto writeRecord = [&](qint64 i, int* error) {
        *error = 0;
        return m_mftWriteHandle->Write(quint64(i) * recordSize, recordSize, record, error);
    };
    // A record that cannot be written ends the pass: the log says so, the job is told.
    auto writeFailed = [&](const QString& text, int error) {
        SendText(text);
        if (m_wipeJob)
            m_wipeJob->SendActionEvent(WriteFileError, nullptr, 0, 0, QStringLiteral("$MFT"), error,
                                       ignoreWrites && *ignoreWrites, Abort);
        return false;
    };

    for (qint64 i = 0; i < m_mftRecordCount; ++i) {
        m_wipeDone += units;
        if (quint64(i) % m_wipeStep == 0 && !ReportWipeProgress())
            return false;
        const quint64 byte = quint64(i) / 8;
        if (byte < loadedFrom || byte >= loadedFrom + loadedBytes) {
            if (!loadBitmap(byte - byte % clusterBytes))
                return cannotWipe(0, SectorReadError);
        }
        const bool inUse = (quint8(m_wipeBitmapBuffer[int(byte - loadedFrom)]) >> (i % 8)) & 1;

        quint16 types = 0, flags = 0;
        bool skip = false;
        for (;;) {
            ReadCheckedRecord(i, record, true, &types, &flags);
            if (!(flags & NtfsCheckUnreadable))
                break;
            SendText(QStringLiteral("Error reading MFT record %1 on %2.").arg(i).arg(name));
            const int answer =
                m_wipeJob ? m_wipeJob->SendActionEvent(ReadFileError, nullptr, quint64(i) * recordSize,
                                                       int(recordSize), QStringLiteral("$MFT"), kNoError,
                                                       ignoreReads && *ignoreReads, Abort | Retry | Ignore | IgnoreAll)
                          : int(Abort);
            if (answer == Retry)
                continue;
            if (answer == Abort)
                return false;
            if (answer == IgnoreAll && ignoreReads)
                *ignoreReads = true;
            skip = true;
            break;
        }
        if (skip)
            continue;

        const ByteReader r(record, recordSize);
        if (inUse) {
            if (flags) {
                SendText(QStringLiteral("Wiping is discarded for MFT record %1 on %2.").arg(i).arg(name));
                continue;
            }
            if (m_wipeRecords) {
                if (i < m_mirrorRecordCount)
                    m_mirrorDirty = true;
                const quint32 used = qMin<quint32>(r.LE32(NtfsRecordHeader::BytesInUse), recordSize);
                memcpy(record + used, patternRecord.constData(), recordSize - used);
                NTFS_ProtectRecord(record, recordSize, r.LE16(NtfsRecordHeader::UsaOffset),
                                   r.LE16(NtfsRecordHeader::UsaCount));
                int error = 0;
                if (!writeRecord(i, &error))
                    return writeFailed(
                        QStringLiteral("%1: Error(%2) writing MFT record #%3.").arg(name).arg(error).arg(i), error);
            }
            if (m_wipeFileSlack && i != 8 && r.LE64(NtfsRecordHeader::BaseReference) == 0
                && !WipeRecordSlack(i, pattern, ignoreReads, ignoreWrites))
                return false;
            continue;
        }
        if (!m_wipeRecords)
            continue;
        if (flags == 0) {
            SendText(QStringLiteral("Wiping is discarded for MFT record %1 on %2.").arg(i).arg(name));
            continue;
        }
        if (i < m_mirrorRecordCount)
            m_mirrorDirty = true;
        const quint32 first = r.LE16(NtfsRecordHeader::FirstAttribute);
        if ((flags & kRecordDefects) || first + 8 > recordSize) {
            memcpy(record, patternRecord.constData(), recordSize);
            memset(record, 0, qMin<quint32>(48, recordSize));
        } else {
            qToLittleEndian<quint32>(kNtfsEndMarker, record + first);
            qToLittleEndian<quint32>(0, record + first + 4);
            qToLittleEndian<quint32>(first + 8, record + NtfsRecordHeader::BytesInUse);
            memcpy(record + first + 8, patternRecord.constData(), recordSize - first - 8);
            NTFS_ProtectRecord(record, recordSize, r.LE16(NtfsRecordHeader::UsaOffset),
                               r.LE16(NtfsRecordHeader::UsaCount));
        }
        int error = 0;
        if (!writeRecord(i, &error))
            return writeFailed(
                QStringLiteral("Error writing MFT record %1 on %2 (error code %3).").arg(i).arg(name).arg(error), error);
    }
    return true;
}

bool CVolumeNTFS::WipeRecordSlack(qint64 record, const char* pattern, bool* ignoreReads, bool* ignoreWrites)
{
    NtfsRecordReader reader(this);
    unsigned error = 0;
    if (!reader.ReadRecord(record, true, false, &error) || error || reader.attributes.empty())
        return true;
    if (reader.attributes.front()->Type() != NtfsStandardInformation)
        return true;
    for (const auto& attribute : reader.attributes) {
        CEntryHandleNTFS* handle = attribute->handle.get();
        if (!attribute->NonResident() || !handle || (handle->GetFlags() & kSparseAttribute))
            continue;
        if (!handle->WipeSlack(m_wipeJob, m_wipeClusterBuffer.data(), pattern, ignoreReads, ignoreWrites))
            return false;
    }
    return true;
}

bool CVolumeNTFS::UpdateMirror(bool* ignoreReads, bool* ignoreWrites)
{
    const quint64 bytes = quint64(m_mirrorRecordCount) * m_boot.fileRecordSize;
    const quint32 sectors = quint32(bytes >> m_sectorShift);
    if (sectors == 0)
        return true;
    QByteArray buffer(int(sectors) << m_sectorShift, '\0');
    // Retry repeats; Abort ends the wipe; anything else gives the update up.
    auto transfer = [&](bool read, quint64 sector) {
        for (;;) {
            int error = 0;
            if (read ? ReadSectors(sector, sectors, buffer.data(), &error)
                     : WriteSectors(sector, sectors, buffer.constData(), &error))
                return 1;
            const int answer = AskAboutSectors(m_wipeJob, read ? SectorReadError : SectorWriteError, sector,
                                               sectors, error, read ? ignoreReads : ignoreWrites);
            if (answer == Retry)
                continue;
            return answer == Abort ? -1 : 0;
        }
    };
    const int read = transfer(true, m_boot.mftCluster << m_clusterShift);
    if (read <= 0)
        return read == 0;
    return transfer(false, m_boot.mirrorCluster << m_clusterShift) >= 0;
}

int CVolumeNTFS::AskAboutSectors(CProcess* job, int code, quint64 sector, quint32 count, int error, bool* ignoreAll)
{
    // Nobody to ask: a failed transfer stops the wipe.
    if (!job)
        return Abort;
    const int answer =
        job->SendActionEvent(code, this, sector, int(count), GetDisplayName(), error, ignoreAll && *ignoreAll,
                             Abort | Retry | Ignore | IgnoreAll);
    if (answer == IgnoreAll && ignoreAll)
        *ignoreAll = true;
    return answer;
}

bool CVolumeNTFS::FillClusters(CProcess* job, char* scratch, const char* pattern, quint64 first, quint64 offset,
                               quint64 count, bool* ignoreReads, bool* ignoreWrites)
{
    const quint32 clusterBytes = GetClusterSize();
    if (!pattern || clusterBytes == 0 || offset / clusterBytes >= count)
        return true;
    quint64 cluster = first + offset / clusterBytes;
    quint64 left = count - offset / clusterBytes;
    const quint32 within = quint32(offset % clusterBytes);
    const quint32 sectors = 1u << m_clusterShift;

    // Each transfer is retried while the user asks; Ignore ends the fill as done.
    enum class Outcome { Done, Skipped, Failed };
    auto transfer = [&](bool read, char* buffer) {
        const quint64 sector = ClusterToSector(cluster);
        for (;;) {
            int error = 0;
            if (read ? ReadSectors(sector, sectors, buffer, &error) : WriteSectors(sector, sectors, buffer, &error))
                return Outcome::Done;
            const int answer = AskAboutSectors(job, read ? SectorReadError : SectorWriteError, sector, sectors,
                                               error, read ? ignoreReads : ignoreWrites);
            if (answer == Retry)
                continue;
            return answer == Abort ? Outcome::Failed : Outcome::Skipped;
        }
    };

    if (within) {
        if (!scratch)
            return false;
        Outcome done = transfer(true, scratch);
        if (done != Outcome::Done)
            return done == Outcome::Skipped;
        memcpy(scratch + within, pattern, clusterBytes - within);
        done = transfer(false, scratch);
        if (done != Outcome::Done)
            return done == Outcome::Skipped;
        ++cluster;
        --left;
    }
    for (; left; --left, ++cluster) {
        const Outcome done = transfer(false, const_cast<char*>(pattern));
        if (done != Outcome::Done)
            return done == Outcome::Skipped;
    }
    return true;
}

#include "CVolumeFatFamily.h"

#include "CEntryFatFamily.h"
#include "CProcess.h"
#include "Core/CStateStream.h"
#include "Core/cKernelRoot.h"
#include "FileSystemRecognition.h"
#include "KernelEnums.h"
#include "KernelErrors.h"
#include "KernelEvents.h"
#include "Volumes/CEntryHandle.h"
#include "Volumes/WipeQuestions.h"

#include <cstring>

namespace {

constexpr int kBootBufferSize = 2048;
// The error number of a structure notice.
constexpr int kStructureError = 13;
// Free clusters are written this many bytes at a time.
constexpr quint64 kRunBytes = quint64(4) << 20;

} // namespace

CVolumeFatFamily::CVolumeFatFamily(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolume(partition, info), m_bootSector(kBootBufferSize, '\0')
{
}

CVolumeFatFamily::CVolumeFatFamily(CDevice* device, quint64 firstSector, quint64 sectorCount, FileSystemKind kind,
                                   const QString& label, quint32 serialNumber, quint8 sectorShift,
                                   quint64 checksPassed, quint64 checksDone)
    : CVolume(device, firstSector, sectorCount, kind, label, serialNumber, sectorShift, checksPassed, checksDone),
      m_bootSector(kBootBufferSize, '\0')
{
}

CVolumeFatFamily::~CVolumeFatFamily()
{
    ClearWipeParameters();
}

void CVolumeFatFamily::Report(const QString& text)
{
    if (m_root)
        m_root->SendInternalEvent(text);
}

void CVolumeFatFamily::Announce(CEntry* entry)
{
    if (m_root)
        m_root->SendStorageEvent(entry, Added, false);
}

bool CVolumeFatFamily::IsGoodQuality() { return GetQualityGrade(nullptr, nullptr) >= HealthGood; }

HealthRating CVolumeFatFamily::ComputeQualityGrade()
{
    const quint64 p = m_checksPassed;
    if (!(p & (CheckPrimaryBoot | CheckBootCopy)) || !(p & (CheckPrimaryFat | CheckFatCopy)) || !(p & CheckRootFolder))
        return HealthVeryBad;
    if (!(p & CheckPrimaryBoot) || !(p & CheckPrimaryFat))
        return HealthBad;
    if ((KeepsBootCopy() && !(p & CheckBootCopy)) || (GetFatCopyCount() > 1 && !(p & CheckFatCopy))
        || !(p & CheckBootPartlyMatches))
        return HealthPoor;
    return (p & CheckBootMatches) ? HealthExcellent : HealthGood;
}

// ---- Boot records and copies ----

bool CVolumeFatFamily::ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error)
{
    if (error)
        *error = 0;
    CEntryFatFamily* entry = copy < 2 ? BootCopy(copy) : nullptr;
    if (!entry)
        return false;
    if (byteOffset)
        *byteOffset = quint64(entry->GetFirstCluster()) << m_sectorShift;
    if (!buffer)
        return true;
    int scratch = 0;
    return entry->ReadData(0, quint32(BootSectorSize()), buffer, error ? error : &scratch);
}

bool CVolumeFatFamily::SelectCopy(unsigned copy, quint8* copies, quint8* current)
{
    if (copies)
        *copies = quint8(GetFatCopyCount());
    if (current)
        *current = m_activeFatCopy;
    if (copy >= unsigned(GetFatCopyCount()))
        return false;
    m_activeFatCopy = quint8(copy);
    Remount();
    return true;
}

QByteArray CVolumeFatFamily::CheckPrimaryBootSector(CEntryFatFamily* boot, int kind)
{
    const int size = BootSectorSize();
    QByteArray primary(size, '\0');
    int error = 0;
    if (!boot->ReadData(0, quint32(size), primary.data(), &error))
        primary.fill('\0');
    else if (DetectFileSystem(primary.constData(), size_t(size)) == kind)
        m_checksPassed |= CheckPrimaryBoot;
    return primary;
}

void CVolumeFatFamily::CheckBackupBootSector(CEntryFatFamily* backup, const QByteArray& primary, int kind,
                                             bool (*partlySame)(const char* copy, const char* primary))
{
    const int size = BootSectorSize();
    QByteArray copy(size, '\0');
    int error = 0;
    if (!backup->ReadData(0, quint32(size), copy.data(), &error)
        || DetectFileSystem(copy.constData(), size_t(size)) != kind)
        return;
    m_checksPassed |= CheckBootCopy;
    if (copy == primary)
        m_checksPassed |= CheckBootMatches | CheckBootPartlyMatches;
    else if (partlySame(copy.constData(), primary.constData()))
        m_checksPassed |= CheckBootPartlyMatches;
}

void CVolumeFatFamily::TellBootRecordPlaces(int* recordSize, quint64* primaryOffset, quint64* backupOffset) const
{
    if (recordSize)
        *recordSize = BootSectorSize();
    for (unsigned copy = 0; copy < 2; ++copy) {
        quint64* offset = copy == 0 ? primaryOffset : backupOffset;
        const CEntryFatFamily* entry = BootCopy(copy);
        if (offset)
            *offset = entry ? quint64(entry->GetFirstCluster()) << m_sectorShift : None;
    }
}

bool CVolumeFatFamily::SameBootFields(const CVolumeFatFamily* other,
                                      std::initializer_list<std::pair<int, int>> ranges) const
{
    for (const auto& range : ranges)
        if (memcmp(m_bootSector.constData() + range.first, other->m_bootSector.constData() + range.first,
                   size_t(range.second)))
            return false;
    return true;
}

bool CVolumeFatFamily::ReadRootRecords(quint32 recordSize, quint64 maxBytes, QByteArray* records,
                                       QVector<quint64>* offsets, int* error)
{
    CEntry* root = GetRootEntry();
    QVector<quint64> starts, lengths;
    if (!root->GetSectorRuns(&starts, &lengths) || starts.isEmpty())
        return RefuseLabel(ErrorInvalidData, QStringLiteral("its root folder cannot be found"), error);
    records->clear();
    offsets->clear();
    for (int i = 0; i < starts.size(); ++i) {
        if (starts[i] == None || quint64(records->size()) + lengths[i] > maxBytes)
            return RefuseLabel(ErrorInvalidData, QStringLiteral("its root folder cannot be read"), error);
        QByteArray piece;
        if (!ReadDiskBytes(starts[i], quint32(lengths[i]), &piece, error))
            return RefuseLabel(*error ? *error : int(ErrorReadFault), QString(), error);
        for (quint64 at = 0; at + recordSize <= lengths[i]; at += recordSize)
            offsets->append(starts[i] + at);
        *records += piece.left(int(lengths[i] / recordSize * recordSize));
    }
    return true;
}

// ---- State stream ----

bool CVolumeFatFamily::SaveEntryIndexes(CStateStream* stream, CEntry* boot, CEntry* mirror,
                                        const QVector<CEntry*>& copies)
{
    char indexes[12];
    StateBytes::Put(indexes, quint32(m_metadata.indexOf(boot)), 4);
    StateBytes::Put(indexes + 4, quint32(m_metadata.indexOf(mirror)), 4);
    StateBytes::Put(indexes + 8, quint32(copies.size()), 4);
    if (!stream->Write(sizeof(indexes), indexes))
        return false;
    for (CEntry* copy : copies) {
        char index[4];
        StateBytes::Put(index, quint32(m_metadata.indexOf(copy)), 4);
        if (!stream->Write(4, index))
            return false;
    }
    return true;
}

bool CVolumeFatFamily::LoadEntryIndexes(CStateStream* stream, qint32* boot, qint32* mirror, QVector<qint32>* copies)
{
    char indexes[12];
    if (!stream->Read(sizeof(indexes), indexes))
        return false;
    *boot = qint32(StateBytes::Get(indexes, 4));
    *mirror = qint32(StateBytes::Get(indexes + 4, 4));
    // The count only bounds the loop; each index must really be in the stream.
    const quint32 count = quint32(StateBytes::Get(indexes + 8, 4));
    copies->clear();
    for (quint32 i = 0; i < count; ++i) {
        char index[4];
        if (!stream->Read(4, index))
            return false;
        copies->append(qint32(StateBytes::Get(index, 4)));
    }
    return true;
}

CEntry* CVolumeFatFamily::MetadataAt(qint32 index, bool* ok) const
{
    if (index == -1)
        return nullptr;
    if (index < 0 || index >= m_metadata.size()) {
        *ok = false;
        return nullptr;
    }
    return m_metadata.at(index);
}

// ---- Scan ----

void CVolumeFatFamily::CountEntry(CEntry* entry, quint64 firstSector)
{
    auto* found = dynamic_cast<CEntryFatFamily*>(entry);
    if (!found)
        return;
    if (entry->GetAttributes() & AttrDirectory)
        ++m_foldersFound;
    else
        ++m_filesFound;
    found->SetFirstCluster(quint32(entry->GetAttributes() & AttrNotClustered ? firstSector
                                                                             : SectorToCluster(firstSector)));
}

// ---- Wipe: preparing ----

// The base's slots carry neither the job nor the choices of a wipe.
void CVolumeFatFamily::SetWipeParameters(const QByteArray&, int, quint32, bool) {}
bool CVolumeFatFamily::WipeFreeSpace(CProcess*, quint64, quint64*) { return false; }

quint64 CVolumeFatFamily::SetWipeParameters(CProcess* job, bool wipeFreeClusters, bool wipeDeletedRecords,
                                            bool allocateScratch)
{
    ClearWipeParameters();
    m_wipeJob = job;
    m_wipeFreeClusters = wipeFreeClusters;
    m_wipeDeletedRecords = wipeDeletedRecords;
    const QString refusal = WipeRefusal(true);
    if (!refusal.isEmpty()) {
        RefuseWipe(refusal);
        return 0;
    }
    if (allocateScratch)
        m_wipeBuffer = QByteArray(int(GetClusterSize()), '\0');
    m_wipeTotal = WipeUnits();
    if (!wipeFreeClusters)
        m_wipeTotal -= qMin(m_freeClusters, m_wipeTotal);
    m_wipeReady = true;
    return m_wipeTotal;
}

void CVolumeFatFamily::ClearWipeParameters()
{
    m_wipeReady = false;
    m_wipeBuffer = QByteArray();
    m_wipeFolders.clear();
    m_wipeDepth = 0;
    if (m_wipeLocked) {
        int error = 0;
        Unlock(&error);
        m_wipeLocked = false;
    }
}

QString CVolumeFatFamily::HoldForWipe()
{
    if (!IsLocked()) {
        int error = 0;
        if (!Lock(&error))
            return QStringLiteral("it is mounted by the system or in use (error %1)").arg(error);
        m_wipeLocked = true;
    }
    return QString();
}

void CVolumeFatFamily::RefuseWipe(const QString& reason)
{
    const QString text = QStringLiteral("%1: The volume is not wiped: %2").arg(GetDisplayName(), reason);
    Report(text);
    if (m_wipeJob)
        m_wipeJob->SendActionEvent(WipeError, this, 0, 0, text, kStructureError, true, 0);
    ClearWipeParameters();
}

// ---- Wipe: questions and progress ----

int CVolumeFatFamily::AskWipe(int code, cStorage* object, quint64 position, int count, const QString& text,
                              int error, bool* ignoreAll)
{
    return AskTheWipeJob(m_wipeJob, code, object, position, count, text, error, ignoreAll);
}

void CVolumeFatFamily::WipeNotice(const QString& path, const QString& why)
{
    Report(QStringLiteral("%1: %2 is left as it is: %3").arg(GetDisplayName(), path, why));
    if (m_wipeJob)
        m_wipeJob->SendActionEvent(WipeError, this, 0, 0, path, kStructureError, true, 0);
}

bool CVolumeFatFamily::AdvanceWipe()
{
    m_wipeDone = qMin(m_wipeDone, m_wipeTotal);
    return !m_wipeJob || m_wipeJob->Advance(m_wipeDone);
}

// ---- Wipe: the passes ----

bool CVolumeFatFamily::WipeFreeSpace(const char* pattern, bool* readIgnoreAll, bool* writeIgnoreAll)
{
    if (!m_wipeReady || !pattern || !m_rootEntry)
        return false;
    // The volume may have changed since the wipe was prepared.
    const QString refusal = WipeRefusal(false);
    if (!refusal.isEmpty()) {
        RefuseWipe(refusal);
        return false;
    }
    m_wipeDone = 0;
    m_wipeRewrote = false;
    ForgetFreeClusters();
    bool done = !m_wipeFreeClusters || WipeFreeClusters(pattern, writeIgnoreAll);
    if (done)
        done = WipeRootFolder(pattern, readIgnoreAll, writeIgnoreAll);
    int error = 0;
    Flush(&error);
    // The tree in memory still lists the records that were dropped.
    if (m_wipeRewrote)
        Remount();
    return done;
}

bool CVolumeFatFamily::WriteFreeClusters(quint64 first, quint64 last, const std::function<bool(quint64)>& isFree,
                                         const char* pattern, bool* writeIgnoreAll)
{
    const quint64 clusterBytes = GetClusterSize();
    const quint64 maxRun = qMax<quint64>(1, kRunBytes / clusterBytes);
    QByteArray block(int(maxRun * clusterBytes), '\0');
    for (quint64 i = 0; i < maxRun; ++i)
        memcpy(block.data() + i * clusterBytes, pattern, size_t(clusterBytes));

    auto writeRun = [&](quint64 start, quint64 count) {
        int error = 0;
        if (WriteSectors(ClusterToSector(start), quint32(count << m_clusterShift), block.constData(), &error))
            return true;
        for (quint64 c = start; c < start + count; ++c) {
            for (;;) {
                if (WriteCluster(c, pattern, &error))
                    break;
                const int answer = AskWipe(SectorWriteError, this, ClusterToSector(c), 1 << m_clusterShift,
                                           GetDisplayName(), error, writeIgnoreAll);
                if (answer == Abort)
                    return false;
                if (answer != Retry)
                    break;
            }
        }
        return true;
    };

    for (quint64 c = first; c <= last;) {
        if (!isFree(c)) {
            ++c;
            continue;
        }
        quint64 end = c + 1;
        while (end <= last && end - c < maxRun && isFree(end))
            ++end;
        if (!writeRun(c, end - c))
            return false;
        m_wipeDone += end - c;
        if (!AdvanceWipe())
            return false;
        c = end;
    }
    return true;
}

bool CVolumeFatFamily::WipeSlack(const char* pattern, bool* readIgnoreAll, bool* writeIgnoreAll, quint32 last,
                                 quint64 dataLength)
{
    const quint64 clusterBytes = GetClusterSize();
    const quint64 kept = dataLength % clusterBytes;
    if (m_wipeBuffer.isEmpty() || kept == 0)
        return AdvanceWipe();
    char* scratch = m_wipeBuffer.data();
    for (bool read = true;;) {
        int error = 0;
        if (read ? ReadCluster(last, scratch, &error) : WriteCluster(last, scratch, &error)) {
            if (!read)
                break;
            memcpy(scratch + kept, pattern + kept, size_t(clusterBytes - kept));
            read = false;
            continue;
        }
        const int answer = AskWipe(read ? SectorReadError : SectorWriteError, this, ClusterToSector(last),
                                   1 << m_clusterShift, GetDisplayName(), error, read ? readIgnoreAll : writeIgnoreAll);
        if (answer == Abort)
            return false;
        if (answer != Retry)
            return true;
    }
    return AdvanceWipe();
}

CVolumeFatFamily::WipeStep CVolumeFatFamily::ReadWipedFolder(CEntryHandle* handle, QByteArray* data,
                                                             const QString& path, bool* readIgnoreAll)
{
    for (;;) {
        int error = 0;
        if (handle->Read(0, quint32(data->size()), data->data(), &error))
            return WipeStep::Done;
        const int answer = AskWipe(ReadFileError, nullptr, 0, data->size(), path, error, readIgnoreAll);
        if (answer == Abort)
            return WipeStep::Abort;
        if (answer != Retry)
            return WipeStep::Skip;
    }
}

bool CVolumeFatFamily::FinishWipedFolder(CEntryHandle* handle, QByteArray* data, quint64 kept, int dropped,
                                         const QString& path, bool* writeIgnoreAll)
{
    if (m_wipeDeletedRecords && dropped) {
        memset(data->data() + kept, 0, size_t(quint64(data->size()) - kept));
        for (;;) {
            int error = 0;
            if (handle->Write(0, quint32(data->size()), data->constData(), &error))
                break;
            const int answer = AskWipe(WriteFileError, nullptr, 0, data->size(), path, error, writeIgnoreAll);
            if (answer == Abort)
                return false;
            if (answer != Retry)
                return true;
        }
        m_wipeRewrote = true;
    }
    return AdvanceWipe();
}

CVolumeFatFamily::FolderVisit CVolumeFatFamily::EnterWipedFolder(quint32 cluster)
{
    if (m_wipeFolders.contains(cluster))
        return FolderVisit::MetBefore;
    if (m_wipeDepth >= kMaxWipeDepth)
        return FolderVisit::TooDeep;
    m_wipeFolders.insert(cluster);
    return FolderVisit::Entered;
}

void CVolumeFatFamily::StartWipeWalk()
{
    m_wipeFolders.clear();
    m_wipeDepth = 0;
}

void CVolumeFatFamily::AddClusterRuns(CEntryHandle* handle, const ClusterRuns& runs)
{
    for (const auto& run : runs)
        handle->AddRun(ClusterToSector(run.first), quint64(run.second) << m_clusterShift);
}

QString CVolumeFatFamily::FolderLengthProblem(quint64 bytes, quint64 maxBytes, quint64 unit)
{
    if (bytes == 0 || bytes > maxBytes || bytes % unit)
        return QStringLiteral("a folder length of %1 bytes").arg(bytes);
    return QString();
}

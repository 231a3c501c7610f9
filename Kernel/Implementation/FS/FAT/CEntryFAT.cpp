#include "CEntryFAT.h"

#include "CVolumeFAT.h"
#include "Core/CStateStream.h"
#include "Core/cKernelRoot.h"
#include "KernelEnums.h"
#include "KernelEvents.h"
#include "Structures/ByteReader.h"
#include "Structures/FatDirectory.h"
#include "Volumes/CEntryHandle.h"

#include <cstring>

namespace {

constexpr quint32 kLabelAttributes = AttrResident | AttrNotClustered | AttrNotPublic;
constexpr int kLabelBytes = 11;
// Long names have 1 to 20 pieces; the first stored piece carries 0x40.
constexpr quint8 kFirstPieceMin = 0x41;
constexpr quint8 kFirstPieceMax = 0x54;

bool IsEndOfChain(quint32 value)
{
    return value >= CVolumeFAT::FirstEndOfChain && value <= CVolumeFAT::LastEndOfChain;
}

} // namespace

CEntryFAT::CEntryFAT(quint64 id, CVolume* volume, CEntry* parent, const ushort* name, quint32 firstCluster,
                     quint32 size, quint32 attributes, quint32 stateFlags, bool buildRunsNow)
    : CEntryFatFamily(id, volume, parent, name, firstCluster, size, attributes, stateFlags)
{
    if (!buildRunsNow || (stateFlags & (StateClusterOutOfRange | StateClusterLoop)))
        return;
    // Once listings have walked a few times the volume's clusters, chains are
    // shared between entries: the rest wait until their runs are needed.
    CVolumeFAT* fat = FatVolume();
    if (fat && fat->GetListingWalk() == 0)
        return;
    const quint64 before = fat ? fat->GetChainSteps() : 0;
    int error = 0;
    GetHandle()->Read(0, 0, nullptr, &error);
    if (fat)
        fat->SpendListingWalk(fat->GetChainSteps() - before);
}

CEntryFAT::~CEntryFAT() = default;

CVolumeFAT* CEntryFAT::FatVolume()
{
    return dynamic_cast<CVolumeFAT*>(GetVolume());
}

// ---- Runs ----

// Follows the FAT chain. A live folder ends at its end-of-chain value and takes
// its size from the clusters; a live file stops after the clusters its size
// needs. A deleted file never follows the FAT: it takes the free clusters
// that follow its first one and stops at a cluster that is in use. A deleted
// folder follows the FAT where it still holds the folder (its first cluster
// in use and still heading it); otherwise it takes its free first cluster and
// the free clusters after it that hold more of its records.
bool CEntryFAT::WalkChain(QVector<quint64>* starts, QVector<quint64>* counts)
{
    CVolumeFAT* volume = FatVolume();
    if (!volume)
        return false;
    const bool folder = GetAttributes() & AttrDirectory;
    // A deleted folder read through the FAT raises no chain messages.
    const bool quiet = GetAttributes() & AttrDeleted;
    bool deleted = quiet;
    if (deleted && folder && !volume->IsClusterFree(m_firstCluster)) {
        auto* parent = dynamic_cast<CEntryFAT*>(GetParentEntry());
        const quint32 parentCluster =
            !parent || !parent->GetParentEntry() || (parent->GetAttributes() & AttrNotClustered) ? 0
                                                                                                  : parent->m_firstCluster;
        const quint32 next = volume->GetFatEntry(m_firstCluster);
        if (next != CVolumeFAT::ReadFailure && next != 0 && next != CVolumeFAT::BadCluster
            && volume->HeadsFolder(m_firstCluster, parentCluster))
            deleted = false;
    }
    const quint64 clusterSize = volume->GetClusterSize();
    quint64 first = 0, last = 0;
    volume->GetClusterGeometry(&first, &last, nullptr);
    quint64 remaining = folder ? 0 : (GetTotalSize() - 1) / clusterSize + 1;
    if (folder)
        SetSize(0);

    FatChainRuns runs;
    quint64 cur = m_firstCluster;
    quint64 prev = 0;
    quint64 steps = 0;
    bool result = false;
    for (;;) {
        if (folder && !deleted && IsEndOfChain(quint32(cur))) {
            result = true;
            break;
        }
        if (cur < first || cur > last) {
            if (deleted && !folder)
                runs.AddUnknown(remaining);
            else if (!quiet)
                Raise(QStringLiteral("%1: Invalid next cluster %2 after %3")
                                      .arg(GetDisplayName()).arg(cur).arg(prev));
            break;
        }
        if (runs.Contains(cur)) {
            if (!quiet)
                Raise(QStringLiteral("%1: Next cluster %2 duplicated").arg(GetDisplayName()).arg(cur));
            break;
        }
        if (deleted && !volume->IsClusterFree(cur)) {
            // Another entry owns it now: its data are not this file's.
            if (!folder)
                runs.AddUnknown(remaining);
            break;
        }
        runs.Add(cur);
        ++steps;
        if (deleted && folder)
            volume->ClaimFolderCluster(quint32(cur), m_firstCluster);
        if (folder)
            SetSize(GetTotalSize() + clusterSize);
        else
            --remaining;
        prev = cur;
        if (deleted && folder) {
            // A folder grows by a cluster once its records fill the last
            // one, and the cluster it takes is the next free one then: the
            // free clusters that follow are searched for more records.
            if (volume->ExamineFolderCluster(quint32(prev), steps == 1) != CVolumeFAT::RecordsFill)
                break;
            // However many clusters the files written meanwhile took.
            cur = volume->NextRecordCluster(quint32(prev), m_firstCluster);
            if (cur == 0 || runs.Contains(cur))
                break;
            continue;
        }
        if (deleted) {
            cur = prev + 1;
        } else {
            const quint32 next = volume->GetFatEntry(quint32(prev));
            if (next == CVolumeFAT::ReadFailure)
                break;
            cur = next;
        }
        if (!folder && remaining == 0) {
            result = true;
            break;
        }
    }
    runs.MoveTo(starts, counts);
    volume->AddChainSteps(steps);
    return result;
}

// ---- Owner of a deleted entry's cluster ----

CEntry* CEntryFAT::FindClusterOwner()
{
    const quint32 attributes = GetAttributes();
    if ((attributes & (AttrNotClustered | AttrNotPublic)) || !(GetStateFlags() & StateClusterInUse))
        return nullptr;
    if (m_clusterOwner)
        return m_clusterOwner;
    CVolume* volume = GetVolume();
    CEntry* root = volume ? volume->GetRootEntry() : nullptr;
    QVector<CEntry*> stack;
    if (root)
        stack.append(root);
    while (!stack.isEmpty()) {
        CEntry* folder = stack.takeLast();
        const int count = folder->GetChildCount();
        for (int i = 0; i < count; ++i) {
            auto* child = dynamic_cast<CEntryFAT*>(static_cast<CEntry*>(folder->GetChild(i)));
            if (!child || child == this)
                continue;
            const quint32 childAttributes = child->GetAttributes();
            if (childAttributes & (AttrDeleted | AttrNotClustered | AttrNotPublic))
                continue;
            if (child->m_firstCluster == m_firstCluster) {
                m_clusterOwner = child;
                return child;
            }
            if (childAttributes & AttrDirectory)
                stack.append(child);
        }
    }
    return nullptr;
}

// ---- Where the entry's own records lie ----

// The offset just past the first record at or after `from` that is not a
// long-name piece; -1 when the folder cannot tell.
qint64 CEntryFAT::RecordsEnd(quint64 from)
{
    return ReadRecordsFrom(from, kFatRecordSize, -1, [](quint64 at, const char* record) -> qint64 {
        if (record[11] == 0)
            return -1;
        return quint8(record[11]) == kFatLongNameAttributes ? GoOn : qint64(at + kFatRecordSize);
    });
}

// ---- State stream ----

bool CEntryFAT::SaveToStream(CStateStream* stream)
{
    char field[4];
    StateBytes::Put(field, m_firstCluster, 4);
    return stream->Write(4, field) && CEntry::SaveToStream(stream);
}

bool CEntryFAT::LoadFromStream(CStateStream* stream, int version)
{
    m_clusterOwner = nullptr;
    char field[4];
    if (!stream->Read(4, field))
        return false;
    m_firstCluster = quint32(StateBytes::Get(field, 4));
    return CEntry::LoadFromStream(stream, version);
}

// ---- Folder reading ----

bool CEntryFAT::IsAncestorCluster(quint32 cluster)
{
    for (CEntry* at = this; at && !(at->GetAttributes() & AttrNotClustered); at = at->GetParentEntry()) {
        auto* fat = dynamic_cast<CEntryFAT*>(at);
        if (fat && fat->m_firstCluster == cluster)
            return true;
    }
    return false;
}

// Reads one folder's records into child entries; see ReadChildren.
class FatFolderReader {
public:
    explicit FatFolderReader(CEntryFAT* folder)
        : m_folder(folder), m_volume(folder->FatVolume()), m_root(folder->GetRoot()),
          m_isRoot(folder->GetParentEntry() == nullptr), m_headless(folder->IsHeadless()),
          m_folderDeleted(folder->GetAttributes() & AttrDeleted), m_zone(FAT_ZoneGeneration())
    {
        m_longName[0] = 0;
        m_deletedName[0] = 0;
    }

    bool Run();

private:
    enum Step { Next, Stop, Fail };

    bool ReadAt(quint64 offset, quint32 length, quint8* buffer);
    Step FolderHeader(const quint8* record);
    Step LongName(const quint8* record);
    void ShortRecord(const quint8* record, quint64 recordOffset);
    void AddLabel(const ushort* name, const FatDirRecord& r, quint32 stateFlags, quint64 recordOffset);
    void AddEntry(const FatDirRecord& r, const ushort* name, quint32 stateFlags);
    void Raise(const QString& text);
    QString Where();

    CEntryFAT* m_folder;
    CVolumeFAT* m_volume;
    cKernelRoot* m_root;
    bool m_isRoot;
    bool m_headless;
    bool m_folderDeleted;
    quint32 m_zone;   // the time zone of the records' times
    quint64 m_pos = 0;
    quint64 m_start = 0;
    ushort m_longName[kFatNameUnits];
    ushort m_deletedName[kFatNameUnits];
    bool m_labelTaken = false;
    bool m_failed = false;
    quint64 m_windowStart = 0;
    quint64 m_windowBytes = 0;
    quint8 m_window[16384];
};

void FatFolderReader::Raise(const QString& text)
{
    if (m_root)
        m_root->SendInternalEvent(text);
}

QString FatFolderReader::Where()
{
    return m_volume ? m_volume->GetDisplayName() : QString();
}

// Bytes past the folder's end read as zeros: they end the folder or break a
// record set, which the checks then report. Only a failed disk read fails.
// Records come from a window of the folder read at once (a read through the
// entry for every record showed in a listing's profile); where the window
// cannot be read whole, each record is read alone, as a failed read must
// fail only at the record that cannot be read.
bool FatFolderReader::ReadAt(quint64 offset, quint32 length, quint8* buffer)
{
    if (offset >= m_windowStart && offset + length <= m_windowStart + m_windowBytes) {
        std::memcpy(buffer, m_window + (offset - m_windowStart), length);
        return true;
    }
    int error = 0;
    if (length <= sizeof m_window) {
        m_windowBytes = 0;
        if (m_folder->ReadData(offset, sizeof m_window, reinterpret_cast<char*>(m_window), &error) || error == 0) {
            m_windowStart = offset;
            m_windowBytes = sizeof m_window;
            std::memcpy(buffer, m_window, length);
            return true;
        }
        error = 0;
    }
    if (!m_folder->ReadData(offset, length, reinterpret_cast<char*>(buffer), &error) && error != 0) {
        m_failed = true;
        return false;
    }
    return true;
}

FatFolderReader::Step FatFolderReader::FolderHeader(const quint8* record)
{
    const quint64 offset = m_pos - kFatRecordSize;
    ushort name[kFatNameUnits] = {};
    // The dot records are invalid as names: only their text counts.
    FAT_GetEntryName(record, name);
    const QString text = QString::fromUtf16(name);
    if (text == QLatin1String(".") || (offset == kFatRecordSize && text == QLatin1String(".."))) {
        m_start = m_pos;
        return Next;
    }
    m_folder->SetStateFlags(m_folder->GetStateFlags() | CEntryFAT::StateBadFolderHeader);
    if (!m_folderDeleted)
        Raise(QStringLiteral("%1: Invalid folder header in %2").arg(Where(), m_folder->GetPath()));
    return Fail;
}

FatFolderReader::Step FatFolderReader::LongName(const quint8* record)
{
    const quint64 firstOffset = m_pos - kFatRecordSize;
    if (record[0] == kFatDeletedMark) {
        FAT_GetEntryName(record, m_deletedName);
        return Next;
    }
    if (record[0] < kFirstPieceMin || record[0] > kFirstPieceMax) {
        Raise(QStringLiteral("%1: Invalid LFN flag in %2 offset %3").arg(Where(), m_folder->GetPath()).arg(firstOffset));
        return Next;
    }
    const int pieces = record[0] - kFatLongNameLastMark;
    QByteArray rest(pieces * kFatRecordSize, '\0');
    quint8* following = reinterpret_cast<quint8*>(rest.data());
    if (!ReadAt(m_pos, quint32(rest.size()), following))
        return Fail;
    const quint8* shortRecord = following + (pieces - 1) * kFatRecordSize;
    const quint8 checksum = FAT_ShortNameChecksum(shortRecord);
    for (int i = 0; i < pieces; ++i) {
        const quint8* piece = i == 0 ? record : following + (i - 1) * kFatRecordSize;
        const quint8 ordinal = quint8(i == 0 ? kFatLongNameLastMark + pieces : pieces - i);
        QString problem;
        if (piece[13] != checksum)
            problem = QStringLiteral("%1: Invalid LFN checksum in %2 offset %3");
        else if (piece[0] != ordinal)
            problem = QStringLiteral("%1: Invalid LFN flag in %2 offset %3");
        if (!problem.isEmpty()) {
            // The rest is met again record by record, and the short record
            // then stands under its own name.
            Raise(problem.arg(Where(), m_folder->GetPath()).arg(firstOffset));
            m_start = m_pos;
            return Next;
        }
    }
    if (shortRecord[0] == 0) {
        m_start = m_pos;
        return Next;
    }
    m_longName[0] = 0;
    for (int i = 0; i < pieces; ++i)
        FAT_GetEntryName(i == 0 ? record : following + (i - 1) * kFatRecordSize, m_longName);
    m_pos += quint64(pieces) * kFatRecordSize;
    ShortRecord(shortRecord, m_pos - kFatRecordSize);
    return Next;
}

void FatFolderReader::ShortRecord(const quint8* record, quint64 recordOffset)
{
    const FatDirRecord r = FAT_DecodeDirRecord(record, kFatRecordSize);
    ushort name[kFatNameUnits] = {};
    if (m_longName[0])
        memcpy(name, m_longName, sizeof(name));
    else if (r.IsDeleted())
        memcpy(name, m_deletedName, sizeof(name));
    m_deletedName[0] = 0;
    m_longName[0] = 0;
    if (name[0] == 0) {
        if (!FAT_GetEntryName(record, name)) {
            Raise(QStringLiteral("%1: Invalid record name in %2, pos %3")
                      .arg(Where(), m_folder->GetPath())
                      .arg(recordOffset));
            return;
        }
        if (r.IsDeleted())
            name[0] = '_';
    }
    quint32 stateFlags = 0;
    if (r.attributes > 0x3F) {
        Raise(QStringLiteral("%1: Invalid attribute in %2, pos %3").arg(Where(), m_folder->GetPath()).arg(recordOffset));
        stateFlags |= CEntryFAT::StateInvalidAttributes;
    }
    if ((r.attributes & AttrVolume) && r.size == 0 && r.clusterHigh == 0 && r.clusterLow == 0 && m_isRoot)
        AddLabel(name, r, stateFlags, recordOffset);
    else
        AddEntry(r, name, stateFlags);
    m_start = m_pos;
}

void FatFolderReader::AddLabel(const ushort* name, const FatDirRecord& r, quint32 stateFlags,
                               quint64 recordOffset)
{
    const quint64 position = m_folder->GetHandle()->TranslateOffset(recordOffset);
    quint32 attributes = r.attributes + kLabelAttributes;
    if (r.IsDeleted() || m_folderDeleted)
        attributes |= AttrDeleted;
    const QString entryName = QStringLiteral("$Volume");
    auto* label = new CEntryFAT(m_start, m_volume, m_folder, entryName.utf16(), quint32(position), kLabelBytes,
                                attributes, stateFlags, false);
    CEntryHandle* handle = label->GetHandle();
    handle->SetUnitShift(0);
    handle->AddRun(position, kLabelBytes);
    const quint32 modified = FAT_DosTimeToSeconds(r.modificationTime, r.modificationDate);
    label->SetTimes(0, modified, 0);
    if (!(attributes & AttrDeleted) && !m_labelTaken && m_volume) {
        m_labelTaken = true;
        m_volume->SetLabelFromRoot(QString::fromUtf16(name), label->GetModificationTime());
    }
    if (m_root)
        m_root->SendStorageEvent(label, Added, false);
}

void FatFolderReader::AddEntry(const FatDirRecord& r, const ushort* name, quint32 stateFlags)
{
    quint64 first = 0, last = 0;
    if (m_volume)
        m_volume->GetClusterGeometry(&first, &last, nullptr);
    const quint32 cluster = r.firstCluster;
    const bool isFolder = r.attributes & AttrDirectory;
    const bool inRange = cluster >= first && cluster <= last;
    if (m_folder->IsAncestorCluster(cluster))
        stateFlags |= CEntryFAT::StateClusterLoop;
    if ((isFolder || r.size != 0) && !inRange)
        stateFlags |= CEntryFAT::StateClusterOutOfRange;
    if (isFolder && r.size != 0)
        stateFlags |= CEntryFAT::StateInvalidSize;
    if (FAT_IsInvalidName(name))
        stateFlags |= CEntryFAT::StateInvalidName;
    quint32 attributes = r.attributes;
    const bool deleted = r.IsDeleted() || m_folderDeleted;
    if (deleted)
        attributes |= AttrDeleted;
    auto* entry = new CEntryFAT(m_start, m_volume, m_folder, name, cluster, r.size, attributes, stateFlags, true);
    if (deleted && !(stateFlags & CEntryFAT::StateClusterOutOfRange) && inRange && m_volume
        && !m_volume->IsClusterFree(cluster))
        entry->SetStateFlags(entry->GetStateFlags() | CEntryFAT::StateClusterInUse);
    quint32 created = 0, modified = 0, accessed = 0;
    FAT_RecordTimes(r, m_zone, &created, &modified, &accessed);
    entry->SetTimes(created, modified, accessed);
    if (m_root)
        m_root->SendStorageEvent(entry, Added, false);
}

bool FatFolderReader::Run()
{
    const quint64 size = m_folder->GetTotalSize();
    quint8 record[kFatRecordSize];
    while (m_pos + kFatRecordSize <= size) {
        if (!ReadAt(m_pos, kFatRecordSize, record))
            break;
        m_pos += kFatRecordSize;
        if (record[0] == 0)
            break;
        const quint64 offset = m_pos - kFatRecordSize;
        if (!m_isRoot && !m_headless && offset < 2 * kFatRecordSize) {
            if (FolderHeader(record) == Fail)
                return false;
            continue;
        }
        if (record[11] == kFatLongNameAttributes) {
            if (LongName(record) == Fail)
                break;
            continue;
        }
        ShortRecord(record, offset);
    }
    return !m_failed;
}

bool CEntryFAT::ReadChildren()
{
    if (IsChildListRead() || !(GetAttributes() & AttrDirectory))
        return true;
    if (GetStateFlags() & (StateClusterOutOfRange | StateClusterLoop))
        return false;
    // A folder listed after the listing walk ran out learns its size here.
    int error = 0;
    GetHandle()->Read(0, 0, nullptr, &error);
    CreateChildList();
    FatFolderReader reader(this);
    const bool ok = reader.Run();
    if (CEntryHandle* handle = GetCachedHandle())
        handle->DropCache();
    return ok;
}

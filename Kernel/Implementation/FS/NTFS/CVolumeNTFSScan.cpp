// The search of an NTFS volume for deleted and lost files: every MFT record,
// in use or not, becomes an entry below the folder its $FILE_NAME names.
// Records come in increasing number, so a child whose folder comes later
// waits in the virtual folder "Virt_Dir_%06d" of that folder below
// "! Lost & Found !" until the folder's record arrives; folders that never
// arrive keep their virtual folders. A parent reference whose sequence number
// belongs to an older use of the record leads to the virtual folder too, never
// into the folder that took the record over. After a quick format a full scan
// also reads on past the recorded end of $MFT, where the old records lie,
// and then takes the journals' passes (CVolumeNTFSJournal.cpp).

#include "CVolumeNTFS.h"

#include "CEntryHandleNTFS.h"
#include "CEntryNTFS.h"
#include "NtfsJournal.h"
#include "NtfsRecordReader.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsAttribute.h"
#include "Structures/NtfsFileName.h"
#include "Structures/NtfsFileRecord.h"
#include "Structures/NtfsVolumeRules.h"

namespace H = NtfsRecordHeader;

namespace {

constexpr int kScanUnitRecords = 5;
constexpr qint64 kLostFoundId = -5;
constexpr qint64 kRootRecord = 5;
constexpr quint64 kHighestParent = 0x77FFFFFB;
constexpr quint32 kLostFoundAttributes = 0xA0800010;
constexpr quint32 kVirtualFolderAttributes = 0xA0000010;
constexpr quint32 kSyntheticState = 0x2C8;
constexpr quint32 kStateCut = 0x4;
constexpr quint32 kStatePastMftEnd = 0x800;
constexpr quint64 kJournalUnits = 100;
constexpr int kMostMisses = 200;
constexpr qint64 kSmallMft = 512;
constexpr quint32 kHealthSpread = 0x1830003;
constexpr quint32 kHealthMftExtended = 0x10000000;
constexpr quint64 kRecordMask = 0xFFFFFFFFFFFFull;

// Whether entry is folder or stands above it: hanging folder below entry
// would make a loop that no walk from the root reaches.
bool IsSelfOrAbove(CEntry* entry, CEntry* folder)
{
    for (CEntry* at = folder; at; at = at->GetParentEntry())
        if (at == entry)
            return true;
    return false;
}

quint16 ParentSequence(CEntry* entry)
{
    auto* ntfs = dynamic_cast<CEntryNTFS*>(entry);
    return ntfs ? quint16(ntfs->GetParentReference() >> 48) : 0;
}

// An entry of the volume's own kind: a rebuilt volume's entries remember
// where their records lie.
CEntryNTFS* NewEntry(CVolumeNTFS* volume, qint64 record, const QString& name, quint32 attributes)
{
    auto* entry = static_cast<CEntryNTFS*>(volume->CreateEntry(nullptr));
    entry->SetId(quint64(record));
    if (!name.isEmpty())
        entry->SetRawName(name.utf16(), unsigned(name.size()), false);
    entry->SetAttributes(attributes);
    return entry;
}

} // namespace

qint64 CVolumeNTFS::RecordsPerStep(qint64 count)
{
    const qint64 step = count / 100;
    return step >= 32 ? step : qMax<qint64>(1, qMin<qint64>(count, 32));
}

void CVolumeNTFS::ResetScanState()
{
    m_recordsPerStep = 1;
    m_virtualFolders = 0;
    m_fullScan = false;
    m_lostAndFound = nullptr;
    m_scanTotal = 0;
    m_mftPassDone = m_logPassDone = m_usnPassDone = false;
    m_extendAllowed = m_mftExtended = false;
    m_missCount = 0;
    m_extendedRecordCount = 0;
    delete m_savedMftData;
    m_savedMftData = nullptr;
    m_savedRecordCount = 0;
    m_foundFolders.clear();
    m_virtualFolderIndex.clear();
    m_staleFolderIndex.clear();
    m_recordIndex.clear();
    ReleaseUsnJournal();
    m_usnOffset = m_usnBytesPerStep = 0;
    m_usnPrevious.clear();
}

void CVolumeNTFS::ReleaseUsnJournal()
{
    if (auto* journal = dynamic_cast<CEntryNTFS*>(m_usnJournal))
        journal->ReleaseHandle();
    m_usnJournal = nullptr;
}

CEntry* CVolumeNTFS::LostAndFound()
{
    if (m_lostAndFound)
        return m_lostAndFound;
    const QString name = QStringLiteral("! Lost & Found !");
    auto* folder = NewEntry(this, kLostFoundId, name, kLostFoundAttributes);
    folder->SetStateFlags(kSyntheticState);
    folder->CreateChildList();
    CEntry::AttachChild(m_rootEntry, folder);
    m_lostAndFound = folder;
    m_virtualFolderIndex.insert(kLostFoundId, folder);
    return folder;
}

CEntry* CVolumeNTFS::VirtualFolder(QHash<qint64, CEntry*>* index, qint64 parent)
{
    if (CEntry* folder = index->value(parent))
        return folder;
    CEntry* lostFound = LostAndFound();
    ++m_virtualFolders;
    const QString name = QStringLiteral("Virt_Dir_%1").arg(parent, 6, 10, QLatin1Char('0'));
    auto* folder = NewEntry(this, parent, name, kVirtualFolderAttributes);
    folder->SetStateFlags(kSyntheticState);
    folder->CreateChildList();
    CEntry::AttachChild(lostFound, folder);
    index->insert(parent, folder);
    return folder;
}

namespace {

// A reference's sequence number names this use of the folder's record. A
// deleted folder's record counts one further than its children remember.
bool SequenceFits(quint16 wanted, quint16 sequence, bool deleted)
{
    if (wanted == 0 || sequence == 0 || wanted == sequence)
        return true;
    const quint16 next = wanted == 0xFFFF ? 1 : quint16(wanted + 1);
    return deleted && next == sequence;
}

} // namespace

void CVolumeNTFS::PlaceInParent(CEntry* entry, quint64 parentReference)
{
    if (!entry || !m_rootEntry)
        return;
    const quint64 number = parentReference & kRecordMask;
    CEntry* parent = nullptr;
    if (number - 5 > kHighestParent) {
        parent = LostAndFound();
    } else if (number == quint64(kRootRecord)) {
        parent = m_rootEntry;
    } else {
        const auto found = m_foundFolders.constFind(qint64(number));
        if (found == m_foundFolders.constEnd())
            parent = VirtualFolder(&m_virtualFolderIndex, qint64(number));
        else if (SequenceFits(quint16(parentReference >> 48), found->sequence, found->deleted))
            parent = found->entry;
        else
            parent = VirtualFolder(&m_staleFolderIndex, qint64(number));
    }
    if (IsSelfOrAbove(entry, parent))
        parent = LostAndFound();
    auto* ntfs = dynamic_cast<CEntryNTFS*>(entry);
    if (m_selfParentLost && ntfs && number == quint64(ntfs->GetRecordNumber()))
        parent = LostAndFound();
    CEntry::AttachChild(parent, entry);
}

void CVolumeNTFS::AddScannedFolder(CEntryNTFS* folder, quint16 sequence, bool deleted)
{
    if (!folder)
        return;
    if (!folder->IsChildListRead())
        folder->CreateChildList();
    const qint64 number = folder->GetRecordNumber();
    if (CEntry* waiting = m_virtualFolderIndex.take(number)) {
        // Children that name an older use of the record, and the folder's own
        // ancestors, stay where they wait.
        QVector<CEntry*> moving;
        const int count = waiting->GetChildCount();
        for (int i = 0; i < count; ++i) {
            auto* child = static_cast<CEntry*>(waiting->GetChild(i));
            if (!IsSelfOrAbove(child, folder) && SequenceFits(ParentSequence(child), sequence, deleted))
                moving.append(child);
        }
        if (moving.size() == count && !folder->GetChildCount()) {
            if (CEntry* above = waiting->GetParentEntry())
                above->RemoveChild(waiting);
            folder->TakeChildren(waiting);
            delete waiting;
        } else {
            for (CEntry* child : moving) {
                waiting->RemoveChild(child);
                CEntry::AttachChild(folder, child);
            }
            m_staleFolderIndex.insert(number, waiting);
        }
    }
    ScannedFolder entry;
    entry.entry = folder;
    entry.sequence = sequence;
    entry.deleted = deleted;
    m_foundFolders.insert(number, entry);
}

void CVolumeNTFS::ExtendMft(quint64* units)
{
    const quint32 recordSize = m_boot.fileRecordSize;
    if (!m_extendAllowed || recordSize == 0 || !m_mftData || m_mftRecordCount >= kSmallMft)
        return;
    QVector<quint64> starts, lengths;
    m_mftData->GetRuns(&starts, &lengths);
    if (starts.size() != 1 || starts[0] == CEntryHandle::SparseStart || starts[0] > m_lastCluster)
        return;
    const quint64 last = m_lastCluster;
    const quint64 start = starts[0];
    const quint64 clusters = qMin<quint64>((last + 1) / 8, qMax<quint64>(1, last - start));
    const qint64 records = qint64((clusters * m_boot.bytesPerCluster) / recordSize);
    if (clusters <= lengths[0] || records <= m_mftRecordCount)
        return;
    auto* extended = NewHandle();
    extended->AddClusterRun(start, clusters, false);
    extended->SetAttributeDataSize(qint64(clusters * m_boot.bytesPerCluster));
    extended->FitSizes();
    m_savedMftData = m_mftData;
    m_savedRecordCount = m_mftRecordCount;
    m_mftData = extended;
    m_mftRecordCount = m_extendedRecordCount = records;
    m_mftExtended = true;
    m_mountFlags |= NtfsMountExtended;
    *units += quint64(records - m_savedRecordCount);
    if ((m_checksPassed & kHealthSpread) == kHealthSpread)
        m_checksPassed |= kHealthMftExtended;
}

quint64 CVolumeNTFS::ScanBegin(bool full, int* stage, const QByteArray&)
{
    if (stage)
        *stage = kScanUnitRecords;
    ResetScanState();
    Remount();
    if (!m_rootEntry) {
        auto* root = NewEntry(this, kRootRecord, QStringLiteral("."), AttrHidden | AttrSystem | AttrDirectory);
        SetRootEntry(root);
        AddMetadataEntry(root);
        RegisterEntry(root);
    }
    // The scan's tree replaces what the indexes listed.
    m_rootEntry->ReleaseChildren();
    m_rootEntry->CreateChildList();
    const quint32 recordSize = m_boot.fileRecordSize;
    if (!m_mftData || recordSize == 0)
        return 0;
    quint64 units = quint64(qMax<qint64>(0, m_mftData->GetAttributeDataSize() / qint64(recordSize)));
    if (full)
        m_fullScan = m_extendAllowed = true;
    m_recordsPerStep = RecordsPerStep(qint64(units));
    ScannedFolder root;
    root.entry = m_rootEntry;
    root.sequence = 0;
    m_foundFolders.insert(kRootRecord, root);
    if (full) {
        // One unit per log page, when the log has a restart page to read it with.
        QByteArray restart;
        if (m_logFileData && NTFS_ReadRestartPage(m_logFileData, &restart) && !restart.isEmpty()) {
            const ByteReader r(restart);
            const quint32 pageSize = r.LE32(NtfsLogField::LogPageSize);
            const size_t area = r.LE16(NtfsLogField::RestartAreaOffset);
            if (r.LE32(0) == kNtfsRestartSignature && r.LE16(H::UsaCount) == pageSize / 512 + 1 && pageSize >= 1
                && pageSize <= 4096 && r.LE16(NtfsLogField::MajorVersion) == 1
                && r.LE16(NtfsLogField::MinorVersion) == 1) {
                units += r.LE64(area + NtfsLogField::FileSize) / pageSize;
                m_logPageSize = pageSize;
            }
        }
        units += kJournalUnits;
    }
    ExtendMft(&units);
    m_scanTotal = units;
    return units;
}

void CVolumeNTFS::EndMftPass(qint64 recordCount)
{
    m_mftPassDone = true;
    m_mftRecordCount = recordCount;
    if (m_mftData)
        m_mftData->SetAttributeDataSize(recordCount * qint64(m_boot.fileRecordSize));
}

bool CVolumeNTFS::ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files,
                           quint64* errorSector, int* errorCount, unsigned* errorCode)
{
    if (position >= m_scanTotal) {
        *advance = 2;
        return true;
    }
    if (!m_mftPassDone && qint64(position) < m_mftRecordCount) {
        *advance = 0;
        *errorSector = 0;
        *errorCount = 1;
        const qint64 first = qint64(position);
        const qint64 end = first + qMin<qint64>(m_recordsPerStep, m_mftRecordCount - first);
        const bool extended = (m_mountFlags & NtfsMountExtended) && m_mftExtended && m_savedMftData;
        NtfsRecordReader reader(this);
        for (qint64 r = first; r < end; ++r) {
            ++*advance;
            const bool pastEnd = extended && r >= m_savedRecordCount;
            if (pastEnd && m_missCount > kMostMisses) {
                EndMftPass(qMax<qint64>(r - m_missCount, m_savedRecordCount));
                break;
            }
            unsigned error = 0;
            if (!reader.ReadRecord(r, false, true, &error) || reader.attributes.empty()) {
                if (error)
                    *errorCode = error;
                if (pastEnd)
                    ++m_missCount;
                continue;
            }
            const ByteReader header(reader.record);
            // Past the old end, a record that names another number is the
            // start of something else: the old MFT area ends here.
            if (pastEnd && header.LE16(H::UsaOffset) >= 0x30 && qint64(header.LE32(H::RecordNumber)) != r) {
                EndMftPass(qMax<qint64>(first - 1, m_savedRecordCount));
                break;
            }
            if (!ScanRecord(&reader, r, pastEnd, folders, files) && pastEnd)
                ++m_missCount;
            else if (pastEnd)
                m_missCount = 0;
        }
        return true;
    }
    m_mftPassDone = true;
    const quint64 rest = m_scanTotal - position;
    if (!m_fullScan || (m_logPassDone && m_usnPassDone)) {
        *advance = rest;
        return true;
    }
    if (!m_logPassDone) {
        m_logPassDone = true;
        *advance = qMax<quint64>(1, (rest - 1) / 2);
        QVector<NtfsLoggedFile> logged;
        PlaceLogFileEntries(&logged, folders, files);
        if (!logged.isEmpty())
            *files += AddLostFoundEntries(logged);
        return true;
    }
    return UsnJournalStep(position, advance, folders);
}

bool CVolumeNTFS::ScanRecord(NtfsRecordReader* reader, qint64 record, bool pastEnd, quint64* folders,
                             quint64* files)
{
    const quint16 sequence = ByteReader(reader->record).LE16(H::SequenceNumber);
    if (record == kRootRecord) {
        FillEntryFromReader(static_cast<CEntryNTFS*>(m_rootEntry), reader);
        ++*folders;
        return true;
    }
    auto* entry = NewEntry(this, record, QString(), 0);
    if (!FillEntryFromReader(entry, reader)) {
        delete entry;
        return false;
    }
    if (pastEnd) {
        entry->SetAttributes(entry->GetAttributes() | AttrDeleted);
        entry->SetStateFlags(entry->GetStateFlags() | kStatePastMftEnd);
    }
    PlaceInParent(entry, entry->GetParentReference());
    RegisterEntry(entry);
    const bool deleted = entry->GetAttributes() & AttrDeleted;
    if (entry->GetAttributes() & AttrDirectory) {
        ++*folders;
        AddScannedFolder(entry, sequence, deleted);
        return true;
    }
    ++*files;
    // Each further name of a file (a hard link) is listed in its own folder.
    NtfsAttributeInfo* primary = reader->longName;
    for (const auto& owned : reader->attributes) {
        NtfsAttributeInfo* name = owned.get();
        if (name == primary || name->Type() != NtfsFileNameAttribute || !name->name.isEmpty() || !name->handle)
            continue;
        const QByteArray& value = name->handle->GetResidentValue();
        if (value.size() <= int(NtfsFileNameField::FixedSize)
            || quint8(value.at(int(NtfsFileNameField::Namespace))) == NtfsDos)
            continue;
        if (primary && primary->handle && primary->handle->GetResidentValue() == value)
            continue;
        reader->longName = name;
        auto* link = NewEntry(this, record, QString(), 0);
        if (FillEntryFromReader(link, reader)) {
            if (pastEnd) {
                link->SetAttributes(link->GetAttributes() | AttrDeleted);
                link->SetStateFlags(link->GetStateFlags() | kStatePastMftEnd);
            }
            PlaceInParent(link, link->GetParentReference());
            RegisterEntry(link);
            ++*files;
        } else {
            delete link;
        }
    }
    reader->longName = primary;
    return true;
}

void CVolumeNTFS::ScanEnd(quint64, quint64*, quint64)
{
    ReleaseUsnJournal();
    m_recordIndex.clear();
    m_recordIndex.squeeze();
    m_foundFolders.clear();
    m_foundFolders.squeeze();
    m_virtualFolderIndex.clear();
    m_virtualFolderIndex.squeeze();
    m_staleFolderIndex.clear();
    m_staleFolderIndex.squeeze();
    m_entryIndex.squeeze();
    if (m_lostAndFound && m_lostAndFound->IsChildListRead() && m_lostAndFound->GetChildCount() == 0) {
        if (CEntry* above = m_lostAndFound->GetParentEntry())
            above->RemoveChild(m_lostAndFound);
        delete m_lostAndFound;
        m_lostAndFound = nullptr;
    }
    if (auto* root = dynamic_cast<CEntryNTFS*>(m_rootEntry))
        root->MergeDuplicateChildren();
}

void CVolumeNTFS::CountEntry(CEntry* entry, quint64 firstSector)
{
    auto* ntfs = dynamic_cast<CEntryNTFS*>(entry);
    if (!ntfs || (entry->GetAttributes() & AttrDirectory))
        return;
    const quint64 perCluster = quint64(1) << m_clusterShift;
    const qint64 last = (qint64(entry->GetTotalSize()) - 1) >> m_sectorShift;
    const bool aligned = firstSector % perCluster == 0;
    if (!aligned)
        entry->SetAttributes(entry->GetAttributes() | AttrNotClustered);
    if (qint64(firstSector) + last + 1 >= qint64(m_totalSectors)) {
        const quint64 sectors = m_totalSectors > firstSector ? m_totalSectors - firstSector : 0;
        entry->SetSize(sectors << m_sectorShift);
        entry->SetStateFlags(entry->GetStateFlags() | kStateCut);
    }
    if (aligned)
        ntfs->SetFirstCluster(qint64(firstSector / perCluster));
    entry->ReleaseCachedHandle();
    entry->SetCachedHandle(new CEntryHandleNTFS(entry));
}

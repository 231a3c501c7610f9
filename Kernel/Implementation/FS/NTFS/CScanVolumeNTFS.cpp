#include "CScanVolumeNTFS.h"

#include "CScannerNTFS.h"

#include "CEntryHandleNTFS.h"
#include "CScanEntryNTFS.h"
#include "NtfsRecordReader.h"

#include "Core/CStateStream.h"
#include "Core/cKernelRoot.h"
#include "KernelEvents.h"
#include "KernelHelpers.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsFileRecord.h"
#include "Structures/NtfsVolumeRules.h"

#include <cstring>

namespace {

constexpr quint32 kBootBytes = 512;
constexpr int kFoundPerStep = 256;
constexpr qint64 kRootRecord = 5;
constexpr quint64 kRecordMask = 0xFFFFFFFFFFFFull;
constexpr qint64 kFirstFolderRecord = 6;
constexpr qint64 kLastReadableRecord = 0x77FFFFFF;
constexpr quint32 kVirtualFolderAttributes = 0xA0000010;
constexpr quint32 kSyntheticState = 0x2C8;
constexpr quint16 kFixupFailed = NtfsCheckUpdateSequence | NtfsCheckTorn;
// The saved form after the NTFS volume's: marker, then a block with its tag and length.
constexpr quint8 kStateMarker = 0x20;
constexpr quint8 kStateTag = 0xD0;
constexpr quint32 kStateBlockLength = 56;
constexpr int kRunBytes = 17;
constexpr int kRecord0Bytes = 4096;

quint64 FolderKey(qint64 number, quint16 sequence) { return quint64(number) + (quint64(sequence) << 48); }

bool IsSelfOrAbove(CEntry* entry, CEntry* folder)
{
    for (CEntry* at = folder; at; at = at->GetParentEntry())
        if (at == entry)
            return true;
    return false;
}

// Where the record 0 of $MFT or of its mirror lies inside the volume: where
// the scan saw it, else where the boot sector says; -1 when neither knows.
qint64 Record0Sector(qint64 seenAt, quint64 firstSector, quint64 cluster, quint8 clusterShift)
{
    if (seenAt > 0 && quint64(seenAt) > firstSector)
        return seenAt - qint64(firstSector);
    return cluster > 0 ? qint64(cluster << clusterShift) : -1;
}

bool SameGeometry(const NtfsBootInfo& a, const NtfsBootInfo& b)
{
    return a.bytesPerCluster == b.bytesPerCluster && a.fileRecordSize == b.fileRecordSize
           && a.mftCluster == b.mftCluster && a.mirrorCluster == b.mirrorCluster;
}

} // namespace

CScanVolumeNTFS::CScanVolumeNTFS(CDevice* device, std::shared_ptr<NtfsFoundRecordTable> records,
                                 const NtfsVolumeCandidate& candidate)
    : CVolumeNTFS(device, candidate), m_records(std::move(records)), m_candidate(candidate)
{
    m_mftRecord0Sector =
        Record0Sector(candidate.mftSector, candidate.firstSector, candidate.boot.mftCluster, candidate.clusterShift);
    m_mirrRecord0Sector = Record0Sector(candidate.mirrorSector, candidate.firstSector, candidate.boot.mirrorCluster,
                                        candidate.clusterShift);
    Mount();
}

CScanVolumeNTFS::~CScanVolumeNTFS() = default;

CEntry* CScanVolumeNTFS::CreateEntry(CEntry* parent)
{
    return new CScanEntryNTFS(this, parent, -1, nullptr, 0, 0, 0);
}

int CScanVolumeNTFS::GetFoundRecordCount() const
{
    return m_records ? m_records->CountInRange(m_candidate.firstSector, m_candidate.boot.totalSectors + 1) : 0;
}

QByteArray CScanVolumeNTFS::QueryLayout(const QByteArray& request)
{
    QByteArray reply = CVolumeNTFS::QueryLayout(request);
    // The description's record count, after its kind and the $MFT cluster.
    if (request.isEmpty() && reply.size() >= 16) {
        const quint64 count = qMax<quint64>(quint64(qMax<qint64>(0, m_mftRecordCount)), quint64(GetFoundRecordCount()));
        ByteWriter(reply.data(), size_t(reply.size())).PutLE32(12, quint32(qMin<quint64>(count, 0xFFFFFFFFu)));
    }
    return reply;
}

// A boot sector counts only when it describes the volume the scan found: an
// older one left behind by a reformat names other clusters.
bool CScanVolumeNTFS::Mount()
{
    ResetMountState();
    const NtfsBootInfo& found = m_candidate.boot;
    m_sectorShift = quint8(GetLog2(found.bytesPerSector ? found.bytesPerSector : 512));
    QByteArray main(int(kBootBytes), '\0'), spare(int(kBootBytes), '\0');
    NtfsBootInfo mainInfo, spareInfo;
    int error = 0;
    const bool mainPassed = ReadBytes(0, kBootBytes, main.data(), &error)
                            && (ParseBootSector(main.constData(), &mainInfo) & NtfsBootAllChecks) == NtfsBootAllChecks
                            && SameGeometry(mainInfo, found);
    const bool sparePassed =
        found.totalSectors > 0
        && ReadBytes(found.totalSectors << m_sectorShift, kBootBytes, spare.data(), &error)
        && (ParseBootSector(spare.constData(), &spareInfo) & NtfsBootAllChecks) == NtfsBootAllChecks
        && SameGeometry(spareInfo, found) && spareInfo.totalSectors == found.totalSectors;
    NtfsBootInfo geometry = mainPassed ? mainInfo : sparePassed ? spareInfo : found;
    memcpy(geometry.volumeName, found.volumeName, sizeof(geometry.volumeName));
    geometry.totalSectors = found.totalSectors;
    ApplyGeometry(geometry);
    if (mainPassed) {
        m_mountFlags |= NtfsMountMainPassed | NtfsMountMainInUse;
        m_checksPassed |= NtfsHealthMainBoot;
    } else if (sparePassed) {
        m_mountFlags |= NtfsMountSpareInUse;
    }
    if (sparePassed) {
        m_mountFlags |= NtfsMountSparePassed;
        m_checksPassed |= NtfsHealthSpareBoot;
    }
    if (mainPassed && sparePassed) {
        const quint32 comparison = NTFS_CompareBootSectors(main.constData(), spare.constData());
        m_mountFlags |= comparison;
        if ((comparison & (NtfsBootsHeadersEqual | NtfsBootsGeometryEqual))
            == (NtfsBootsHeadersEqual | NtfsBootsGeometryEqual))
            m_checksPassed |= NtfsHealthBootsEqual;
    }

    quint64 checks = CheckMetadataRecords(m_boot);
    static const int kHealthBits[] = {37, 38, 39, 41, 42, 43, 44, 45, 46, 47};
    static const quint32 kHealth[] = {NtfsHealthMftMirr,        NtfsHealthLogFile,       NtfsHealthVolume,
                                      NtfsHealthRoot,           NtfsHealthBitmap,        NtfsHealthBoot,
                                      NtfsHealthMirrorMft,      NtfsHealthMirrorMftMirr, NtfsHealthMirrorLogFile,
                                      NtfsHealthMirrorVolume};
    if ((checks & (quint64(1) << 32)) && (checks & (quint64(1) << 36)))
        m_checksPassed |= NtfsHealthMft;
    for (int i = 0; i < 10; ++i)
        if (checks & (quint64(1) << kHealthBits[i]))
            m_checksPassed |= kHealth[i];
    if (checks & (quint64(1) << 34))
        m_checksPassed |= NtfsHealthMirrorsEqual;
    // The first records from $MFTMirr when $MFT's own are gone.
    if (!(checks & NtfsMountFromMft) && (checks & (quint64(1) << 44)))
        checks |= NtfsMountFromMirror;
    if (m_mountFlags & NtfsMountCopyChosen)
        checks = (checks & ~quint64(NtfsMountFromMft | NtfsMountFromMirror))
                 | (m_mountFlags & (NtfsMountFromMft | NtfsMountFromMirror));
    if (checks & (NtfsMountFromMft | NtfsMountFromMirror)) {
        LoadMetadata(checks);
        // A sound $MFT record whose runs leave the volume: the mirror's copy.
        if (!m_mftData && (checks & NtfsMountFromMft) && (checks & (quint64(1) << 44))
            && !(m_mountFlags & NtfsMountCopyChosen)) {
            checks = (checks & ~quint64(NtfsMountFromMft)) | NtfsMountFromMirror;
            m_mountFlags = (m_mountFlags & ~quint64(NtfsMountFromMft)) | NtfsMountFromMirror;
            LoadMetadata(checks);
        }
    } else
        SendMessage(QStringLiteral("Neither $MFT nor its mirror is valid"));
    // Rebuilt from pieces: never written to.
    m_damaged = true;
    CreateScanRoot(checks);
    return m_mftData != nullptr;
}


// The root reads its index through the mounted MFT until a scan fills it.
void CScanVolumeNTFS::CreateScanRoot(quint64 checks)
{
    static const ushort kDot[] = {'.'};
    auto* root = new CScanEntryNTFS(this, nullptr, kRootRecord, kDot, 1, 0, AttrHidden | AttrSystem | AttrDirectory);
    SetRootEntry(root);
    AddMetadataEntry(root);
    RegisterEntry(root);
    if (m_root)
        m_root->SendStorageEvent(root, Added, false);
    if (m_mftData && FillEntryFromRecord(root, (checks & NtfsMountFromMft) != 0)) {
        m_mountFlags |= NtfsMountRootRead;
        m_checksPassed |= NtfsHealthRoot;
    }
    if (!(m_mountFlags & NtfsMountRootRead) && !root->IsChildListRead())
        root->CreateChildList();
}

const QVector<NtfsFoundRecord>& CScanVolumeNTFS::FoundRecords()
{
    if (!m_foundTaken && m_records) {
        m_found = m_records->InRange(m_candidate.firstSector, m_totalSectors + 1);
        m_foundTaken = true;
    }
    return m_found;
}

quint32 CScanVolumeNTFS::FoundRecordSize(qint32 index)
{
    const QVector<NtfsFoundRecord>& found = FoundRecords();
    // One sector may hold several records: only a count above one gives the size.
    if (index >= 0 && index < found.size() && found[index].recordSectors > 1) {
        const quint32 bytes = quint32(found[index].recordSectors) << m_sectorShift;
        if (bytes >= 1024 && bytes <= 65536)
            return bytes;
    }
    return m_boot.fileRecordSize;
}

bool CScanVolumeNTFS::ReadRecordAt(NtfsRecordReader* reader, quint64 sector, qint64 number, quint32 recordSize,
                                   bool firstPiecesOnly, unsigned* error)
{
    const quint32 sectorSize = GetSectorSize();
    if (!reader || !sectorSize || recordSize == 0)
        return false;
    const quint64 sectors = qMax<quint64>(1, recordSize / sectorSize);
    if (sector == 0 || sector + sectors > m_totalSectors)
        return false;
    if (recordSize >= sectorSize)
        return reader->ReadFromSectors(sector, number < 0 ? 0 : number, recordSize, firstPiecesOnly, error);
    // Several records share the sector: the reader finds this one by its number.
    if (number < 0)
        return false;
    const quint64 perSector = sectorSize / recordSize;
    const quint64 group = quint64(number) - quint64(number) / perSector;
    return reader->ReadFromSectors(sector + group, number, recordSize, firstPiecesOnly, error);
}

bool CScanVolumeNTFS::InMft(quint64 offset) const
{
    for (int i = 0; i < m_mftStarts.size(); ++i)
        if (m_mftStarts[i] != CEntryHandle::SparseStart && offset >= m_mftStarts[i]
            && offset - m_mftStarts[i] < m_mftLengths[i])
            return true;
    return false;
}

quint64 CScanVolumeNTFS::ScanBegin(bool full, int* stage, const QByteArray& options)
{
    m_seqFolders.clear();
    m_mftStarts.clear();
    m_mftLengths.clear();
    m_firstFound = m_lastFound = m_foundCursor = -1;
    m_tornFound = 0;
    m_mftUnits = CVolumeNTFS::ScanBegin(full, stage, options);
    // A fresh copy: the raw scan may have found more since the last one.
    m_foundTaken = false;
    m_found.clear();
    if (!m_records || m_boot.fileRecordSize == 0)
        return m_mftUnits;
    if (m_mftData)
        m_mftData->GetByteRuns(&m_mftStarts, &m_mftLengths);
    const QVector<NtfsFoundRecord>& found = FoundRecords();
    if (!found.isEmpty()) {
        m_firstFound = 0;
        m_lastFound = found.size() - 1;
    }
    return m_mftUnits + quint64(found.size());
}

bool CScanVolumeNTFS::ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files,
                               quint64* errorSector, int* errorCount, unsigned* errorCode)
{
    if (position < m_mftUnits) {
        const bool done = CVolumeNTFS::ScanStep(position, advance, folders, files, errorSector, errorCount, errorCode);
        if (*advance > m_mftUnits - position)
            *advance = m_mftUnits - position;
        return done;
    }
    *advance = 0;
    *errorSector = 0;
    *errorCount = 1;
    const quint64 index = position - m_mftUnits;
    if (m_firstFound < 0 || qint64(index) > m_lastFound) {
        *advance = 1;
        return true;
    }
    const quint64 end = qMin<quint64>(index + kFoundPerStep, quint64(m_lastFound) + 1);
    for (quint64 i = index; i < end; ++i) {
        ++*advance;
        TakeFoundRecord(int(i), folders, files);
        m_foundCursor = qint64(i) + 1;
    }
    return true;
}

void CScanVolumeNTFS::TakeFoundRecord(int index, quint64* folders, quint64* files)
{
    const NtfsFoundRecord m = m_found[index];
    const quint64 first = GetFirstSector();
    if (m.sector <= first)
        return;
    const quint64 sector = m.sector - first;
    // The MFT pass read these; a record without a parent places nothing.
    if (InMft(sector << m_sectorShift) || m.parentReference == 0)
        return;
    // Repairs of a record whose update sequence does not check would be guesses.
    if (m.checkFlags & kFixupFailed) {
        ++m_tornFound;
        return;
    }
    const bool numbered = m.recordNumber >= 0;
    if (numbered && m.recordNumber < m_mirrorRecordCount)
        return;
    NtfsRecordReader reader(this);
    unsigned error = 0;
    if (!ReadRecordAt(&reader, sector, numbered ? m.recordNumber : -1, FoundRecordSize(index), true, &error)
        || reader.attributes.empty())
        return;
    if (reader.checkFlags & kFixupFailed) {
        ++m_tornFound;
        return;
    }
    const qint64 id = numbered && m.recordNumber <= kLastReadableRecord ? qint64(m.recordNumber)
                                                                          : UnnumberedBase + qint64(m.sector);
    quint32 state = FoundOutsideMft;
    if (!numbered)
        state |= FoundWithoutNumber;
    if (m.firstCluster > 0 && quint64(m.firstCluster) >= m_lastCluster)
        state |= FoundDataPastEnd;
    if (m.checkFlags & NtfsCheckAttribute)
        state |= FoundBadAttribute;
    auto* entry = new CScanEntryNTFS(this, nullptr, id, nullptr, 0, 0, 0);
    entry->SetFoundAt(qint64(sector), true);
    entry->SetSequence(m.sequenceNumber);
    entry->SetFoundIndex(index);
    if (!FillEntryFromReader(entry, &reader)) {
        delete entry;
        return;
    }
    const bool folder = entry->GetAttributes() & AttrDirectory;
    // A folder's children name it by its number: one without a usable number orders nothing.
    if (folder && (id < kFirstFolderRecord || id > kLastReadableRecord)) {
        delete entry;
        return;
    }
    entry->SetId(quint64(id));
    entry->SetAttributes(entry->GetAttributes() | AttrDeleted);
    CEntry* parent = FoundParent(m.parentReference, id, &state);
    entry->SetStateFlags(entry->GetStateFlags() | state);
    CEntry::AttachChild(parent, entry);
    RegisterEntry(entry);
    if (folder) {
        ++*folders;
        EnterFoundFolder(entry);
    } else {
        ++*files;
    }
}

CEntry* CScanVolumeNTFS::FoundParent(quint64 reference, qint64 id, quint32* stateFlags)
{
    const quint64 number = reference & kRecordMask;
    const quint16 sequence = quint16(reference >> 48);
    if (number < quint64(kRootRecord) || number > quint64(UnnumberedBase)) {
        *stateFlags |= FoundParentOutOfRange;
        return LostAndFound();
    }
    // A record that names itself as its folder.
    if (qint64(number) == id)
        return LostAndFound();
    if (number == quint64(kRootRecord))
        return m_rootEntry;
    const auto met = m_foundFolders.constFind(qint64(number));
    if (met != m_foundFolders.constEnd()) {
        // A deleted folder's record counts one further than its children remember.
        const quint16 next = sequence == 0xFFFF ? 1 : quint16(sequence + 1);
        if (sequence == 0 || met->sequence == 0 || met->sequence == sequence || (met->deleted && next == met->sequence))
            return met->entry;
    }
    if (CEntry* waiting = m_virtualFolderIndex.value(qint64(number)))
        return waiting;
    if (CEntry* held = m_seqFolders.value(FolderKey(qint64(number), sequence)))
        return held;
    return SequenceFolder(qint64(number), sequence);
}

// The virtual folder of a parent not found (yet), for one use of its record.
CEntry* CScanVolumeNTFS::SequenceFolder(qint64 number, quint16 sequence)
{
    CEntry* lostFound = LostAndFound();
    ++m_virtualFolders;
    const QString name = QStringLiteral("Virt_Dir_%1").arg(number, 6, 10, QLatin1Char('0'));
    auto* folder = new CScanEntryNTFS(this, nullptr, number, name.utf16(), name.size(), 0, kVirtualFolderAttributes);
    folder->SetStateFlags(kSyntheticState);
    folder->SetSequence(sequence);
    folder->CreateChildList();
    CEntry::AttachChild(lostFound, folder);
    m_seqFolders.insert(FolderKey(number, sequence), folder);
    return folder;
}

void CScanVolumeNTFS::TakeOverChildren(CEntry* folder, CEntry* waiting)
{
    for (int i = 0; i < waiting->GetChildCount();) {
        auto* child = static_cast<CEntry*>(waiting->GetChild(i));
        // The folder's own ancestors stay where they wait: no loop.
        if (IsSelfOrAbove(child, folder)) {
            ++i;
            continue;
        }
        waiting->RemoveChild(child);
        CEntry::AttachChild(folder, child);
    }
    if (waiting->GetChildCount() == 0 && !IsSelfOrAbove(waiting, folder)) {
        if (CEntry* above = waiting->GetParentEntry())
            above->RemoveChild(waiting);
        delete waiting;
    }
}

// A found folder takes over the virtual folder that waited for it; of two
// found folders of one number and sequence the first keeps the children.
void CScanVolumeNTFS::EnterFoundFolder(CScanEntryNTFS* folder)
{
    if (!folder->IsChildListRead())
        folder->CreateChildList();
    const qint64 number = folder->GetRecordNumber();
    const quint16 sequence = folder->GetSequence();
    const quint64 key = FolderKey(number, sequence);
    const auto held = m_seqFolders.find(key);
    if (held != m_seqFolders.end()) {
        auto* earlier = dynamic_cast<CScanEntryNTFS*>(held.value());
        // Only found folders are read where they were found; the rest wait virtually.
        if (earlier && !earlier->IsReadAtSector()) {
            held.value() = folder;
            TakeOverChildren(folder, earlier);
        }
        return;
    }
    if (CEntry* waiting = m_virtualFolderIndex.take(number)) {
        m_seqFolders.insert(key, folder);
        TakeOverChildren(folder, waiting);
        return;
    }
    const auto met = m_foundFolders.constFind(number);
    if (met == m_foundFolders.constEnd() || met->sequence != sequence)
        m_seqFolders.insert(key, folder);
}

void CScanVolumeNTFS::ScanEnd(quint64 position, quint64* count, quint64 value)
{
    CVolumeNTFS::ScanEnd(position, count, value);
    m_seqFolders.clear();
    m_seqFolders.squeeze();
    m_entryIndex.squeeze();
    // Folders handed over late may repeat ones merged already.
    if (auto* root = dynamic_cast<CEntryNTFS*>(m_rootEntry))
        root->MergeDuplicateChildren();
}

// ---- Saved state ----

bool CScanVolumeNTFS::SaveToStream(CStateStream* stream)
{
    if (!CVolumeNTFS::SaveToStream(stream))
        return false;
    char block[1 + kStateBlockLength] = {};
    ByteWriter w(block, sizeof(block));
    w.PutU8(0, kStateMarker);
    w.PutU8(1, kStateTag);
    w.PutLE32(2, kStateBlockLength);
    w.PutLE64(6, quint64(m_firstFound));
    w.PutLE64(14, quint64(m_lastFound));
    w.PutLE64(22, quint64(m_foundCursor));
    // reserved (8), run count (4), no run handle (1), run record count (8), misses (4): all 0
    const quint32 recordSectors = m_sectorShift < 31 ? (m_boot.fileRecordSize >> m_sectorShift) : 0;
    w.PutU8(55, quint8(GetLog2(qMax<quint32>(1, recordSectors))));
    w.PutU8(56, 0);
    if (!stream->Write(sizeof(block), block))
        return false;
    const QByteArray candidate = NTFS_SaveVolumeCandidate(m_candidate);
    if (!stream->Write(quint32(candidate.size()), candidate.constData()))
        return false;
    char tail[2 + 8 + 1];
    ByteWriter t(tail, sizeof(tail));
    t.PutLE16(0, m_record0Checks);
    t.PutLE64(2, quint64(m_mftRecordCount));
    t.PutU8(10, 0);
    if (!stream->Write(sizeof(tail), tail))
        return false;
    // The image of record 0 is not kept: the next mount reads it again.
    const QByteArray record0(kRecord0Bytes, '\0');
    char sectors[16];
    ByteWriter s(sectors, sizeof(sectors));
    s.PutLE64(0, quint64(m_mftRecord0Sector));
    s.PutLE64(8, quint64(m_mirrRecord0Sector));
    return stream->Write(quint32(record0.size()), record0.constData()) && stream->Write(sizeof(sectors), sectors);
}

bool CScanVolumeNTFS::LoadFromStream(CStateStream* stream, int version)
{
    if (!CVolumeNTFS::LoadFromStream(stream, version))
        return false;
    char block[1 + kStateBlockLength];
    if (!stream->Read(sizeof(block), block))
        return FailLoad(QStringLiteral("Rebuilt NTFS volume state is truncated"));
    const ByteReader b(block, sizeof(block));
    if (b.U8(0) != kStateMarker || b.U8(1) != kStateTag || (b.LE32(2) & 0xFF) != kStateBlockLength)
        return FailLoad(QStringLiteral("Rebuilt NTFS volume state is damaged"));
    // The run table and its handle come back with the next remount: read and dropped.
    const quint32 runs = b.LE32(38);
    char run[kRunBytes];
    for (quint32 i = 0; i < runs; ++i)
        if (!stream->Read(sizeof(run), run))
            return FailLoad(QStringLiteral("Rebuilt NTFS volume state is truncated"));
    auto dropHandle = [&]() {
        std::unique_ptr<CEntryHandleNTFS> handle(NewHandle());
        return handle->LoadFromStream(stream, version);
    };
    if (b.U8(42) == 1 && !dropHandle())
        return FailLoad(QStringLiteral("Rebuilt NTFS volume state handles are damaged"));
    char candidateBytes[NtfsVolumeCandidate::StateSize];
    NtfsVolumeCandidate candidate;
    if (!stream->Read(sizeof(candidateBytes), candidateBytes)
        || !NTFS_LoadVolumeCandidate(&candidate, candidateBytes, sizeof(candidateBytes)))
        return FailLoad(QStringLiteral("Rebuilt NTFS volume candidate is damaged"));
    char tail[2 + 8 + 1];
    if (!stream->Read(sizeof(tail), tail))
        return FailLoad(QStringLiteral("Rebuilt NTFS volume state is truncated"));
    const ByteReader t(tail, sizeof(tail));
    if (t.U8(10) == 1 && !dropHandle())
        return FailLoad(QStringLiteral("Rebuilt NTFS volume state handles are damaged"));
    QByteArray record0(kRecord0Bytes, '\0');
    char sectors[16];
    if (!stream->Read(quint32(record0.size()), record0.data()) || !stream->Read(sizeof(sectors), sectors))
        return FailLoad(QStringLiteral("Rebuilt NTFS volume state is truncated"));
    const ByteReader s(sectors, sizeof(sectors));
    m_candidate = candidate;
    m_record0Checks = t.LE16(0);
    m_mftRecord0Sector = qint64(s.LE64(0));
    m_mirrRecord0Sector = qint64(s.LE64(8));
    m_firstFound = m_lastFound = m_foundCursor = -1;
    m_seqFolders.clear();
    // The loaded entries index the range's records afresh.
    m_foundTaken = false;
    m_found.clear();
    return true;
}

/*
 * Finds UFS2 volumes during a device scan by their superblocks and builds volume objects for them.
 * ScanSector spots a likely superblock, Examine reads and parses it, and then AsGroupCopy or,
 * failing that, AsPrimary works out where the volume starts and records a candidate. BuildVolume
 * does the same for a range the caller names, and SaveState and LoadState carry the candidates
 * over to another session. All paths share the m_superblock buffer: Place copies from it, so it
 * must still hold the superblock being recorded.
 */
#include "CScannerUFS.h"

#include "CDevice.h"
#include "CScanner.h"
#include "CVolumeUFS.h"
#include "FileSystemRecognition.h"
#include "Core/CStateStream.h"
#include "FS/DetectorState.h"
#include "KernelEnums.h"
#include "KernelHelpers.h"

#include <cstring>

namespace {

// 8192 + 1024: the nearest primary superblock lies 8 KiB into a volume, and a sighting lies 1024
// bytes past the superblock's start.
constexpr quint64 kFirstExamined = 9216;
constexpr quint32 kSuperblockBytes = 8192;
constexpr quint64 kMinRangeBytes = 0x400000;
// A candidate known from group copies alone is built once its hits exceed this, so at the eleventh
// copy, unless the last group's copy turns up earlier.
constexpr quint32 kBuildCopies = 10;
// Where newfs and makefs put the primary superblock, most usual first.
constexpr quint64 kPrimaryDistances[3] = {0x10000, 0x2000, 0x40000};
constexpr quint8 kSectionForm = 0x10;
constexpr int kVolumeNameAt = 0x2A8;
constexpr int kVolumeNameMax = 32;

qint64 I64(const char* p) { return qint64(UfsU64(p)); }

// The outputs are filled even when the magic is wrong, so callers must test the result before
// using them.
bool HeaderFields(const char* h, quint32* group, quint32* dataBlocks, quint32* inodeMap, quint32* inodes)
{
    *group = UfsU32(h + 0x0C);
    *dataBlocks = UfsU32(h + 0x14);
    *inodeMap = UfsU32(h + 0x5C);
    *inodes = UfsU32(h + 0x74);
    return UfsU32(h + 4) == kUfsGroupMagic;
}

// Compares the layout fields, which agree between all superblock copies of one file system; the
// caller compares position and sector count itself.
bool SameGeometry(const UfsFoundRecord& c, const UfsGeometry& g)
{
    const UfsGeometry& o = c.geometry;
    return o.blockSize == g.blockSize && o.groupBytes == g.groupBytes && o.fragmentSize == g.fragmentSize
           && o.superOffset == g.superOffset && o.headerOffset == g.headerOffset && o.inodeOffset == g.inodeOffset
           && o.groupCount == g.groupCount && o.inodesPerGroup == g.inodesPerGroup;
}

} // namespace

// Without a scanner or device the members keep their defaults. The sector size is at least 1
// because later code divides by it.
CScannerUFS::CScannerUFS(CScanner* scanner) : m_scanner(scanner), m_superblock(int(kSuperblockBytes), '\0')
{
    if (CDevice* device = scanner ? scanner->GetDevice() : nullptr) {
        m_sectorSize = qMax<quint32>(device->GetSectorSize(), 1);
        m_sectorShift = quint8(GetLog2(m_sectorSize));
        m_deviceBytes = device->GetTotalSectors() << m_sectorShift;
    }
}

// A read counts only if the call succeeds and its failed flag is cleared; the flag starts as true
// so that an untouched one means failure.
bool CScannerUFS::ReadGood(quint64 offset, quint32 length, char* buffer)
{
    bool failed = true;
    return m_scanner->Read(offset, length, buffer, &failed) && !failed;
}

// A cheap test on 512 bytes, made before the whole superblock is read. The sizes are signed on
// disk: size is known to be at least 2048 before it is cast, so a negative value cannot pass as a
// huge one. No fragment is smaller than 512 bytes, which bounds the count by deviceBytes / 512.
bool CScannerUFS::IsSighting(const char* piece, quint64 deviceBytes)
{
    if (UfsU32(piece + 348) != kUfs2Magic)
        return false;
    const qint64 size = I64(piece + 56);
    const qint64 dataSize = I64(piece + 64);
    const qint64 summary = I64(piece + 72);
    return size >= 2048 && dataSize > 0 && summary > 0 && quint64(size) < deviceBytes / 512 && dataSize < size
           && summary < size && I64(piece + 8) <= dataSize;
}

// The checks passed set the level and more than ten copies add one: Done with 1 copy gives 7,
// Complete with 1 gives 5, and flags of 0 give 3.
quint8 CScannerUFS::Grade(quint64 checks, quint32 copies)
{
    if ((checks & UfsCheck::Done) == UfsCheck::Done)
        return copies < 11 ? 7 : 8;
    if ((checks & UfsCheck::Complete) == UfsCheck::Complete)
        return copies < 11 ? 5 : 6;
    return 3;
}

bool CScannerUFS::ScanSector(quint64 s, int kind, bool fileRecord, const char* bytes, quint64* skip)
{
    Q_UNUSED(fileRecord);
    Q_UNUSED(skip);
    const quint64 p = s << m_sectorShift;
    if (p < kFirstExamined)
        return true;
    m_lastSector = qint64(s);
    // Steps by 512 because a larger sector can hold the sighting inside it: with 4096-byte sectors
    // and a superblock at a sector's start it lies at i = 1024.
    for (quint32 i = 0; i < m_sectorSize; i += 512) {
        if (!IsSighting(bytes + i, m_deviceBytes))
            continue;
        QVector<CVolume*> built;
        // Steps back to the superblock's start: sector 130 of 512 bytes is byte 66560, and 66560 -
        // 1024 = 65536. The test against kFirstExamined keeps this from going below zero.
        Examine(p + i - 1024, kind, &built);
        for (CVolume* volume : built)
            m_scanner->AddFoundVolume(volume);
        break;
    }
    return true;
}

// Tests the magic at the same places as ScanSector does, and IsSighting requires that magic, so no
// sector that ScanSector would act on is turned down.
bool CScannerUFS::Wants(int, bool, const char* bytes) const
{
    for (quint32 i = 0; i < m_sectorSize; i += 512)
        if (UfsU32(bytes + i + 348) == kUfs2Magic)
            return true;
    return false;
}

// Zeroed sectors cannot hold the magic, so only the scan position moves on. The test for count 0
// comes first, as first + count - 1 could wrap: sectors 0 to 9 of 512 bytes end at byte 4608 and
// change nothing.
bool CScannerUFS::ScanZeroRun(quint64 first, quint64 count, const char*)
{
    // Sectors before the first examined one are not seen at all.
    if (count != 0 && ((first + count - 1) << m_sectorShift) >= kFirstExamined)
        m_lastSector = qint64(first + count - 1);
    return true;
}

void CScannerUFS::Examine(quint64 q, int kind, QVector<CVolume*>* built)
{
    if (!ReadGood(q, kSuperblockBytes, m_superblock.data()))
        return;
    UfsGeometry g;
    const quint64 checks = UFS_ParseSuperBlock(m_superblock.constData(), &g, m_sectorSize);
    if ((checks & UfsCheck::Complete) != UfsCheck::Complete)
        return;
    // The sighting lies 1024 bytes past the superblock's start, so the kind
    // the scan recognised is another sector's: the hit is added unless the
    // scan recognised the superblock's own sector (and reported it).
    Q_UNUSED(kind);
    // The sector size plus as many whole sectors as fit in 2047 bytes: 512 gives 512 + 3 * 512 =
    // 2048, and 4096 gives 4096.
    const quint32 window = m_sectorSize + 2047 / m_sectorSize * m_sectorSize;
    const bool reported = (q & (m_sectorSize - 1)) == 0
                          && DetectFileSystem(m_superblock.constData(), qMin(window, kSuperblockBytes)) == FsUfs;
    if (!reported)
        m_scanner->AddMetadataHit(q >> m_sectorShift, MetadataUfs);
    // The group reading is tried first; the primary reading is left for superblocks that it turns
    // down. A copy it accepts but does not count is not tried as a primary either.
    if (!AsGroupCopy(q, checks, g, built))
        AsPrimary(q, checks, g, built);
}

// Splits the start into a whole sector and a rest: byte 10240 with 4096-byte sectors is sector 2,
// first byte 8192, rest 2048. The caller must still have the superblock from q in m_superblock,
// and sets the sector count, flags and hits itself.
void CScannerUFS::Place(UfsFoundRecord* r, quint64 start, quint64 q, const UfsGeometry& g) const
{
    r->firstSector = start >> m_sectorShift;
    r->firstByte = r->firstSector << m_sectorShift;
    r->inSectorOffset = quint32(start - r->firstByte);
    r->geometry = g;
    r->superPosition = q;
    r->superSector = q >> m_sectorShift;
    r->superSectorOffset = quint32(q & (m_sectorSize - 1));
    memcpy(r->superBlock, m_superblock.constData(), kUfsSuperSize);
}

// True when the copy's group header accepted it (whether or not it counted).
bool CScannerUFS::AsGroupCopy(quint64 q, quint64 checks, const UfsGeometry& g, QVector<CVolume*>* built)
{
    Q_UNUSED(checks);
    if (q < g.superOffset)
        return false;
    // Inside a group the superblock copy and the header have fixed offsets, so the copy's position
    // gives the group's start, and that gives the header's position.
    const quint64 groupStart = q - g.superOffset;
    const quint64 h = groupStart + g.headerOffset;
    // Written as a subtraction so that a huge block size cannot overflow the sum; h <
    // m_deviceBytes has to be tested first.
    if (h >= m_deviceBytes || g.blockSize >= m_deviceBytes - h)
        return false;
    char header[kUfsHeaderSize];
    if (!ReadGood(h, kUfsHeaderSize, header))
        return true;
    quint32 u = 0, dataBlocks = 0, inodeMap = 0, inodes = 0;
    // groupCount is tested for 0 before 1 is taken from it, or the bound on u would wrap and let
    // any group number through.
    if (!HeaderFields(header, &u, &dataBlocks, &inodeMap, &inodes) || dataBlocks > g.fragmentsPerGroup
        || g.groupCount == 0 || u > g.groupCount - 1 || inodeMap >= g.blockSize || inodeMap < 168)
        return false;
    // The volume this copy places, checked against the device before it counts.
    if (quint64(u) * g.groupBytes > groupStart)
        return true;
    // Goes back over the groups before this one: group 2 with groups of 100 MiB, starting at 201
    // MiB, puts the volume at 1 MiB.
    const quint64 start = groupStart - quint64(u) * g.groupBytes;
    const quint64 firstSector = start >> m_sectorShift;
    // Rounds up to whole sectors: 4097 bytes in 512-byte sectors take 9.
    const quint64 sectorCount = (g.totalBytes + m_sectorSize - 1) / m_sectorSize;
    if (firstSector > (m_deviceBytes >> m_sectorShift) || sectorCount > (m_deviceBytes >> m_sectorShift) - firstSector)
        return true;
    const bool last = u == g.groupCount - 1;
    for (int i = 0; i < m_candidates.size(); ++i) {
        Candidate& c = m_candidates[i];
        // Copies belong to one candidate only if they agree on its start, its sector count and its
        // geometry; otherwise they start a new one.
        if (c.record.firstByte != (firstSector << m_sectorShift) || c.record.firstSector != firstSector
            || c.record.sectorCount != sectorCount || !SameGeometry(c.record, g))
            continue;
        ++c.record.hits;
        if (last)
            c.record.detector64b = q;
        // The last group's copy shows that the volume reaches its full length, so it builds at
        // once without waiting for more hits.
        if (!c.volume && (c.record.hits > kBuildCopies || last))
            if (CVolume* volume = BuildCandidateVolume(i))
                built->append(volume);
        return true;
    }
    UfsFoundRecord r;
    Place(&r, start, q, g);
    r.sectorCount = sectorCount;
    memcpy(r.header, header, kUfsHeaderSize);
    // No checks are credited to a candidate that starts from a group copy, so it begins with grade
    // 3.
    r.flags = 0;
    r.hits = 1;
    if (last)
        r.detector64b = q;
    const int index = AddCandidate(r);
    // The last group's copy builds as it does for a candidate seen before:
    // in a file system of one group it is the first copy and the only one.
    if (last)
        if (CVolume* volume = BuildCandidateVolume(index))
            built->append(volume);
    return true;
}

void CScannerUFS::AsPrimary(quint64 q, quint64 checks, const UfsGeometry& g, QVector<CVolume*>* built)
{
    for (quint64 distance : kPrimaryDistances) {
        if (q < distance)
            continue;
        const quint64 v = q - distance;
        // The whole volume, from v over totalBytes, must fit on the device; the size is tested
        // against the device first so that the subtraction cannot wrap.
        if (v + g.headerOffset == 0 || g.totalBytes < quint64(g.headerOffset) + g.blockSize
            || g.totalBytes > m_deviceBytes || v > m_deviceBytes - g.totalBytes)
            continue;
        char header[kUfsHeaderSize];
        quint32 u = 0, dataBlocks = 0, inodeMap = 0, inodes = 0;
        // The header must be that of group 0 with a full group's fragments and inodes. A wrong
        // distance usually fails here, and the loop goes on to the next one.
        if (!ReadGood(v + g.headerOffset, kUfsHeaderSize, header)
            || !HeaderFields(header, &u, &dataBlocks, &inodeMap, &inodes) || u != 0
            || dataBlocks != g.fragmentsPerGroup || inodes != g.inodesPerGroup || inodeMap >= g.blockSize
            || inodeMap < 168)
            continue;
        UfsFoundRecord r;
        Place(&r, v, q, g);
        // The in-sector offset counts too: 4096 bytes starting 512 bytes into a 4096-byte sector
        // touch (512 + 4095 + 4096) / 4096 = 2 sectors.
        r.sectorCount = (r.inSectorOffset + m_sectorSize - 1 + g.totalBytes) / m_sectorSize;
        r.detector32 = quint32(distance);
        r.headerPosition = v + g.headerOffset;
        r.hits = 1;
        r.flags = checks;
        // A primary confirmed by its group header is built at once, whatever its number of copies.
        if (CVolume* volume = BuildCandidateVolume(AddCandidate(r)))
            built->append(volume);
        return;
    }
}

// Grades the record by its flags and hits as they are now. Returns an index rather than a
// reference, because a later append may move the candidates in memory.
int CScannerUFS::AddCandidate(const UfsFoundRecord& r)
{
    Candidate c;
    c.record = r;
    c.record.grade = Grade(r.flags, r.hits);
    m_candidates.append(c);
    return m_candidates.size() - 1;
}

// Makes a candidate's volume at most once: a second call returns null, so the same volume is not
// handed to the scanner twice. The candidate keeps the pointer.
CVolume* CScannerUFS::BuildCandidateVolume(int index)
{
    Candidate& c = m_candidates[index];
    CDevice* device = m_scanner->GetDevice();
    if (c.volume || !device)
        return nullptr;
    c.volume = new CVolumeUFS(device, c.record);
    return c.volume;
}

// Builds a volume over n sectors from sector f, without needing a scan. It is returned to the
// caller and not passed to AddFoundVolume here; null means a range that is too small or off the
// device, or no complete superblock that fits in it.
CVolume* CScannerUFS::BuildVolume(int kind, quint64 f, quint64 n)
{
    Q_UNUSED(kind);
    QMutexLocker lock(&m_mutex);
    CDevice* device = m_scanner->GetDevice();
    // With 512-byte sectors the least range is 0x400000 / 512 = 8192 sectors. The end is tested by
    // subtraction, so that f + n cannot overflow.
    if (!device || n < kMinRangeBytes / m_sectorSize || f > device->GetTotalSectors()
        || n > device->GetTotalSectors() - f)
        return nullptr;
    // 64 KiB in first; makefs puts it 8 KiB in, older tools further.
    quint64 at = 0, checks = 0;
    UfsGeometry g;
    for (quint64 distance : kPrimaryDistances) {
        at = (f << m_sectorShift) + distance;
        if (ReadGood(at, kUfsSuperSize, m_superblock.data())) {
            checks = UFS_ParseSuperBlock(m_superblock.constData(), &g, m_sectorSize);
            if ((checks & UfsCheck::Complete) == UfsCheck::Complete)
                break;
        }
        // Forgets a partly passed check, so that checks is nonzero after the loop only if a
        // distance matched; at and g then belong to that distance.
        checks = 0;
    }
    // The superblock's own size must lie inside the range it is built over.
    if (!checks || g.totalBytes > (n << m_sectorShift))
        return nullptr;
    UfsFoundRecord r;
    Place(&r, f << m_sectorShift, at, g);
    r.sectorCount = n;
    r.detector32 = quint32(at - (f << m_sectorShift));
    r.detector64a = at;
    r.superSector = at / m_sectorSize;
    r.flags = checks;
    // No group copy has been seen for a volume built on request.
    r.hits = 0;
    const char* name = m_superblock.constData() + kVolumeNameAt;
    // A name that fills all 32 bytes has no terminator, so its length is bounded.
    r.name = QByteArray(name, int(qstrnlen(name, kVolumeNameMax)));
    const int index = AddCandidate(r);
    return BuildCandidateVolume(index);
}

// Writes the scan state, then each candidate followed by a byte that says whether its volume's own
// data comes next. Fields, widths and order must match LoadState and ReadRecord. The first failed
// write ends it with false and leaves the stream partly written.
bool CScannerUFS::SaveState(CStateStream* s)
{
    QMutexLocker lock(&m_mutex);
    using DetectorState::PutField;
    if (!PutField(s, kSectionForm, 1) || !PutField(s, m_deviceBytes, 8) || !PutField(s, quint64(m_lastSector), 8)
        || !PutField(s, m_sectorSize, 4) || !PutField(s, m_sectorShift, 1) || !PutField(s, m_sectorSize - 1, 4)
        || !s->Write(kSuperblockBytes, m_superblock.constData()) || !PutField(s, quint64(m_candidates.size()), 4))
        return false;
    for (const Candidate& c : m_candidates) {
        const UfsFoundRecord& r = c.record;
        const bool written =
            PutField(s, quint8(UfsFoundRecord::Tag), 1) && PutField(s, r.firstSector, 8)
            && PutField(s, r.firstByte, 8) && PutField(s, r.sectorCount, 8) && PutField(s, r.inSectorOffset, 4)
            && PutField(s, r.detector32, 4) && PutField(s, r.detector64a, 8) && PutField(s, r.detector64b, 8)
            && UFS_SaveScanRecord(r.geometry, s) && PutField(s, r.superPosition, 8) && PutField(s, r.superSector, 8)
            && PutField(s, r.superSectorOffset, 4) && s->Write(kUfsSuperSize, r.superBlock)
            && PutField(s, r.headerPosition, 8) && s->Write(kUfsHeaderSize, r.header) && PutField(s, r.hits, 4)
            && PutField(s, r.flags, 8) && PutField(s, r.grade, 1) && s->Write(kUfsHeaderSize, r.header2)
            && s->Write(kUfsHeaderSize, r.header3) && PutField(s, quint64(r.name.size()), 2)
            && (r.name.isEmpty() || s->Write(quint32(r.name.size()), r.name.constData()))
            && PutField(s, c.volume ? 1 : 0, 1) && (!c.volume || c.volume->SaveToStream(s));
        if (!written)
            return false;
    }
    return true;
}

// Returns a copy made under the lock, so the caller can go through it while the scan adds more.
// The volume pointers in it are shared, not cloned.
QVector<CScannerUFS::Candidate> CScannerUFS::Candidates() const
{
    QMutexLocker lock(&m_mutex);
    return m_candidates;
}

namespace {

// One candidate record as SaveState writes it, after its tag.
bool ReadRecord(DetectorState::Reader* r, UfsFoundRecord* c)
{
    // Field fills 64 bits whatever the stored width, so narrower values pass through v. The reads
    // are chained in stream order and must stay so.
    quint64 v = 0;
    char geometry[kUfsGeometryStreamSize];
    if (!r->Field(&c->firstSector, 8) || !r->Field(&c->firstByte, 8) || !r->Field(&c->sectorCount, 8)
        || !r->Field(&v, 4))
        return false;
    c->inSectorOffset = quint32(v);
    if (!r->Field(&v, 4))
        return false;
    c->detector32 = quint32(v);
    if (!r->Field(&c->detector64a, 8) || !r->Field(&c->detector64b, 8) || !r->Read(sizeof geometry, geometry)
        || !c->geometry.Restore(geometry) || !r->Field(&c->superPosition, 8) || !r->Field(&c->superSector, 8)
        || !r->Field(&v, 4))
        return false;
    c->superSectorOffset = quint32(v);
    if (!r->Read(kUfsSuperSize, c->superBlock) || !r->Field(&c->headerPosition, 8)
        || !r->Read(kUfsHeaderSize, c->header) || !r->Field(&v, 4))
        return false;
    c->hits = quint32(v);
    if (!r->Field(&c->flags, 8) || !r->Field(&v, 1))
        return false;
    c->grade = quint8(v);
    // The stored length is bounded before Bytes uses it, so a damaged value cannot ask for an
    // oversized name.
    if (!r->Read(kUfsHeaderSize, c->header2) || !r->Read(kUfsHeaderSize, c->header3) || !r->Field(&v, 2)
        || v > quint64(kUfsMaxNameBytes))
        return false;
    return r->Bytes(v, &c->name);
}

} // namespace

bool CScannerUFS::LoadState(DetectorState::Reader* reader, QString* why)
{
    using DetectorState::Fail;
    // tag, the record without its name, the volume byte
    constexpr quint64 kMinRecord = 1 + 40 + 16 + kUfsGeometryStreamSize + 20 + kUfsSuperSize + 8 + kUfsHeaderSize + 13
                                   + 2 * kUfsHeaderSize + 2 + 1;
    CDevice* device = m_scanner->GetDevice();
    QMutexLocker lock(&m_mutex);
    // Loading is for a detector that has found nothing yet; saved candidates are not merged with
    // existing ones.
    if (!device || !m_candidates.isEmpty())
        return Fail(why, QStringLiteral("The UFS detector has found volumes already"));
    quint64 form = 0, deviceBytes = 0, last = 0, sectorSize = 0, shift = 0, mask = 0, count = 0;
    QByteArray superblock;
    if (!reader->Field(&form, 1) || !reader->Field(&deviceBytes, 8) || !reader->Field(&last, 8)
        || !reader->Field(&sectorSize, 4) || !reader->Field(&shift, 1) || !reader->Field(&mask, 4)
        || !reader->Bytes(kSuperblockBytes, &superblock) || !reader->Field(&count, 4))
        return Fail(why, QStringLiteral("The UFS section ends early"));
    if (form != kSectionForm)
        return Fail(why, QStringLiteral("The UFS section has form %1, not %2").arg(form).arg(kSectionForm));
    // Saved positions are in this device's bytes and sectors, so its size and sector geometry must
    // be the same.
    if (deviceBytes != m_deviceBytes || sectorSize != m_sectorSize || shift != m_sectorShift
        || mask != m_sectorSize - 1)
        return Fail(why, QStringLiteral("The UFS section was saved for another device"));
    if (!reader->Fits(count, kMinRecord))
        return Fail(why, QStringLiteral("The UFS section counts %1 candidates, more than the file holds").arg(count));
    // Candidates gather here, and the members are changed only after every one has passed, so a
    // damaged file leaves the detector as it was.
    DetectorState::LoadedCandidates<Candidate> loaded;
    const quint64 total = device->GetTotalSectors();
    for (quint64 i = 0; i < count; ++i) {
        quint64 tag = 0, volumeFollows = 0;
        Candidate c;
        UfsFoundRecord& r = c.record;
        if (!reader->Field(&tag, 1) || tag != quint64(quint8(UfsFoundRecord::Tag)) || !ReadRecord(reader, &r)
            || !reader->Field(&volumeFollows, 1) || volumeFollows > 1)
            return Fail(why, QStringLiteral("Candidate %1 of the UFS section is damaged or cut short").arg(i));
        // The saved geometry must be what its own superblock parses to, and
        // the volume must lie on the device where the record puts it.
        UfsGeometry fresh;
        const quint64 checks = UFS_ParseSuperBlock(r.superBlock, &fresh, m_sectorSize);
        char a[kUfsGeometryStreamSize], b[kUfsGeometryStreamSize];
        fresh.Store(a);
        r.geometry.Store(b);
        // The geometries are compared in their stored form, byte by byte. The sector range is
        // tested by subtraction after firstSector < total, so that a huge count cannot wrap.
        const bool sound = (checks & UfsCheck::Complete) == UfsCheck::Complete && memcmp(a, b, sizeof a) == 0
                           && r.firstByte == r.firstSector << m_sectorShift && r.inSectorOffset < m_sectorSize
                           && r.sectorCount > 0 && r.firstSector < total && r.sectorCount <= total - r.firstSector
                           && r.superPosition < m_deviceBytes && r.headerPosition < m_deviceBytes;
        if (!sound)
            return Fail(why, QStringLiteral("Candidate %1 of the UFS section is no volume this scan finds").arg(i));
        if (volumeFollows)
            c.volume = new CVolumeUFS(device, r);
        if (!loaded.Append(c, reader, QStringLiteral("UFS"), i, why))
            return false;
    }
    const QVector<Candidate> kept = loaded.Take();
    m_candidates = kept;
    // Saved as unsigned 64 bits and cast back, so a negative value survives the round trip.
    m_lastSector = qint64(last);
    m_superblock = superblock;
    // The lock is released before the volumes are handed over, because a call back into Candidates
    // would otherwise wait on a mutex this thread holds. The loop uses the local copy, which needs
    // no lock.
    lock.unlock();
    for (const Candidate& c : kept)
        if (c.volume)
            m_scanner->AddFoundVolume(c.volume);
    return true;
}

/*
 * Turns superblocks met in a raw scan into candidate places for a file system and builds a volume
 * where the evidence holds. Under the mutex, ScanSector has MakeHypothesis work out a place for
 * each copy, FindEqual merge repeats into the records of m_candidates, and ConfirmOtherCopy gather
 * evidence as flag bits for Ready to test. Places that stay unproven are kept as candidates, and
 * TablesWhereNamed may still carry one of them to Build. Flags have to be set before Build,
 * because the volume copies the record. LoadState reads the fields in the order SaveState writes
 * them.
 */
#include "CScannerJFS.h"

#include "CVolumeJFS.h"
#include "KernelEnums.h"
#include "Structures/FileSystemChecks.h"

#include <cstring>
#include <memory>

namespace {

constexpr quint64 kFitAndConfirmed = CScannerJFS::PrimaryFits | CScannerJFS::SecondaryFits
                                     | CScannerJFS::OtherCopyConfirms;
// The aggregate inodes every copy of the inode table holds.
const int kTableInodes[5] = {1, 2, 3, 4, 16};

quint64 CopyOffset(quint8 copy) { return copy == 0 ? kJfsPrimarySuper : kJfsSecondarySuper; }

// The place is left out on purpose: one file system followed to two different starts still
// compares as the same.
bool SameIdentity(const JfsGeometry& a, const JfsGeometry& b)
{
    return !memcmp(a.sb + JfsSb::Uuid, b.sb + JfsSb::Uuid, 16) && a.Sb64(JfsSb::Size) == b.Sb64(JfsSb::Size)
           && a.blockSize == b.blockSize;
}

} // namespace

// Asks the volume for its own grade, so Build calls this only after the volume exists. Without an
// excellent volume, a complete superblock gets HealthGood for one sighting and HealthVeryGood from
// the second on.
quint32 CScannerJFS::Grade(const JfsScanRecord& r)
{
    if ((r.flags & JfsCheck::Complete) != JfsCheck::Complete)
        return HealthPoor;
    if (r.volume && r.volume->GetQualityGrade(nullptr, nullptr) == HealthExcellent)
        return HealthExcellent;
    return r.confirmations > 1 ? HealthVeryGood : HealthGood;
}

// Works back from the superblock to the file system's start. With 4096-byte sectors, a = 10 and o
// = 512 give p = 41472; as copy 0 the start is 41472 - 32768 = 8704, so firstSector is 2,
// firstByte 8192 and superBlockOffset 512.
bool CScannerJFS::MakeHypothesis(quint64 a, quint32 o, const char* piece, quint8 copy, JfsScanRecord* h) const
{
    const quint64 p = (a << m_sectorShift) + o;
    // A copy nearer to the device's start than its fixed offset has no possible place, and the
    // unsigned subtraction below would wrap.
    if (p < CopyOffset(copy))
        return false;
    const quint64 start = p - CopyOffset(copy);
    h->firstSector = start >> m_sectorShift;
    h->firstByte = h->firstSector << m_sectorShift;
    h->superBlockOffset = quint32(start - h->firstByte);
    const quint64 origin = h->firstByte + h->superBlockOffset;
    const quint64 held = m_deviceBytes - origin;
    memcpy(h->geometry.sb, piece, kJfsSuperSize);
    h->flags = JFS_ParseSuperBlock(held, h->geometry);
    if ((h->flags & JfsCheck::Complete) != JfsCheck::Complete)
        return false;
    // The fixed metadata up to the end of the secondary inode table at least.
    const quint64 least = h->geometry.firstDataBlock << h->geometry.blockShift;
    if (least + h->superBlockOffset > m_deviceBytes - h->firstByte)
        return false;
    // The superblock counts its size in 512-byte units whatever the device's sector size is. The
    // volume begins on a sector boundary, so superBlockOffset is added to the length it has to
    // cover.
    const quint64 announced = h->geometry.Sb64(JfsSb::Size) << 9;
    if (announced + h->superBlockOffset <= m_deviceBytes - h->firstByte) {
        h->sectorCount = (announced + h->superBlockOffset) >> m_sectorShift;
        h->flags |= copy == 0 ? PrimaryFits : SecondaryFits;
    } else {
        // The announced size runs past the device, so the record is cut to what is there and gets
        // no Fits bit. Without that bit neither Ready nor the inode table path in ScanSector lets
        // it be built.
        h->sectorCount = (m_deviceBytes - h->firstByte) >> m_sectorShift;
    }
    h->primaryPosition = copy == 0 ? qint64(p) : -1;
    h->foundPosition = qint64(p);
    h->bufferSector = a;
    h->bufferOffset = o;
    h->copy = copy;
    h->confirmations = 1;
    return true;
}

// Both copies of one file system meet here. With 512-byte sectors and a start at byte 0, the
// primary at sector 64 taken as copy 0 and the secondary at sector 120 taken as copy 1 both give
// firstSector 0.
JfsScanRecord* CScannerJFS::FindEqual(const JfsScanRecord& h) const
{
    for (JfsScanRecord* r : m_candidates)
        if (r->firstSector == h.firstSector && r->firstByte == h.firstByte && r->sectorCount == h.sectorCount
            && r->superBlockOffset == h.superBlockOffset && SameIdentity(r->geometry, h.geometry))
            return r;
    return nullptr;
}

// Reads the page where the other copy must lie if this place is right. It has to parse as
// complete, carry the same identity and pass the comparison; otherwise the record is left as it
// was.
void CScannerJFS::ConfirmOtherCopy(JfsScanRecord* h)
{
    if (h->volume)
        return;
    const quint64 origin = h->firstByte + h->superBlockOffset;
    const quint64 at = origin + CopyOffset(h->copy == 0 ? 1 : 0);
    char page[kJfsPage];
    if (!ReadDevice(at, kJfsPage, page))
        return;
    JfsGeometry other;
    memcpy(other.sb, page, kJfsSuperSize);
    const quint64 flags = JFS_ParseSuperBlock(m_deviceBytes - origin, other);
    if ((flags & JfsCheck::Complete) != JfsCheck::Complete || !SameIdentity(other, h->geometry)
        || JFS_CompareSuperBlocks(h->geometry.sb, other.sb) == 0)
        return;
    // A record found through its primary counts the second copy as one more confirmation. One
    // found through its secondary learns the primary's position instead, which MakeHypothesis had
    // set to -1.
    if (h->copy == 0) {
        ++h->confirmations;
        h->flags |= SecondaryFits | OtherCopyConfirms;
    } else {
        h->primaryPosition = qint64(at);
        h->flags |= PrimaryFits | OtherCopyConfirms;
    }
}

// With the other copy lost, the inode tables still tell a true place from a
// shifted one: their inodes name their own extents, counted from the file
// system's start.
bool CScannerJFS::TablesWhereNamed(const JfsScanRecord& h)
{
    const JfsGeometry& g = h.geometry;
    const quint64 origin = h.firstByte + h.superBlockOffset;
    const quint64 secondary = JfsPxdAddress(g.sb + JfsSb::Ait2) << g.blockShift;
    // Either table is enough, but within it all five inodes must be readable and pass. A table
    // address below the primary table's or running past the device is passed over, which also
    // covers a secondary address of zero.
    for (const quint64 table : {quint64(kJfsPrimaryAit), secondary}) {
        if (table < kJfsPrimaryAit || table + kJfsInodeExtent > m_deviceBytes - origin)
            continue;
        bool all = true;
        char inode[kJfsInodeSize];
        for (int k = 0; k < 5 && all; ++k)
            all = ReadDevice(origin + table + quint64(kTableInodes[k]) * kJfsInodeSize, kJfsInodeSize, inode)
                  && JFS_CheckAitInode(g, inode, qint64(table));
        if (all)
            return true;
    }
    return false;
}

// The found copy's Fits bit comes from MakeHypothesis, the other copy's from ConfirmOtherCopy. A
// file system cut off by the device's end lacks the first, so it is not ready even when both
// copies agree.
bool CScannerJFS::Ready(const JfsScanRecord& h) const
{
    return (h.flags & kFitAndConfirmed) == kFitAndConfirmed;
}

void CScannerJFS::Build(JfsScanRecord* h)
{
    h->volume = new CVolumeJFS(m_device, *h);
    h->grade = Grade(*h);
    m_scanner->AddFoundVolume(h->volume);
}

// In a quick scan, a superblock at the start of its sector lets the scan pass over the whole file
// system. For a primary at sector 64 and 1 GiB announced, this gives 64 - 1 + 2097088 = 2097151,
// the last 512-byte sector of that file system. Otherwise only the superblock's own page is passed
// over.
quint64 CScannerJFS::SkipFrom(quint64 a, const JfsScanRecord& h) const
{
    const quint64 announced = h.geometry.Sb64(JfsSb::Size) << 9;
    if (m_scanner->IsQuickScan() && h.bufferOffset == 0 && announced > CopyOffset(h.copy))
        return a - 1 + ((announced - CopyOffset(h.copy)) >> m_sectorShift);
    return a + ((h.bufferOffset + kJfsPage) >> m_sectorShift);
}

// Steps by 512 because on a device with larger sectors the superblock may begin inside one.
bool CScannerJFS::Wants(int, bool, const char* bytes) const
{
    for (quint32 o = 0; o + 512 <= m_sectorSize; o += 512)
        if (IsJfsSuperblock(bytes + o, 512))
            return true;
    return false;
}

bool CScannerJFS::ScanSector(quint64 a, int kind, bool, const char* bytes, quint64* skip)
{
    *skip = 0;
    // Stored before any early return, so sectors without a superblock count as well; LoadState
    // restores the value from the section's head.
    m_lastSector.store(a, std::memory_order_relaxed);
    if (!m_device || m_sectorSize < 512)
        return true;
    quint32 o = 0;
    while (o + 512 <= m_sectorSize && !IsJfsSuperblock(bytes + o, 512))
        o += 512;
    if (o + 512 > m_sectorSize)
        return true;
    QMutexLocker lock(&m_mutex);

    // One sighting, two possible places. The unique_ptrs free a reading that is dropped, including
    // the second one when the first is built and the function returns early.
    std::unique_ptr<JfsScanRecord> s(new JfsScanRecord), p(new JfsScanRecord);
    if (!MakeHypothesis(a, o, bytes + o, 1, s.get()))
        s.reset();
    if (!MakeHypothesis(a, o, bytes + o, 0, p.get()))
        p.reset();
    if (!s && !p)
        return true;
    if (kind != FsJfs)
        m_scanner->AddMetadataHit(a, MetadataJfs);

    if (s) {
        // A known place without a volume gets another try at its other copy. Resetting s
        // afterwards keeps the loop further down from appending the same place twice.
        if (JfsScanRecord* seen = FindEqual(*s)) {
            ++seen->confirmations;
            if (!seen->volume) {
                ConfirmOtherCopy(seen);
                if (Ready(*seen)) {
                    Build(seen);
                    *skip = SkipFrom(a, *seen);
                    return true;
                }
            }
            seen->grade = Grade(*seen);
            s.reset();
        } else {
            ConfirmOtherCopy(s.get());
            if (Ready(*s)) {
                // From here the candidate list holds the record, so it is released before the
                // unique_ptr can delete it.
                JfsScanRecord* kept = s.release();
                m_candidates.append(kept);
                Build(kept);
                *skip = SkipFrom(a, *kept);
                return true;
            }
        }
    }
    if (p) {
        if (JfsScanRecord* seen = FindEqual(*p)) {
            ++seen->confirmations;
            seen->grade = Grade(*seen);
            p.reset();
        } else {
            ConfirmOtherCopy(p.get());
            if (Ready(*p)) {
                JfsScanRecord* kept = p.release();
                m_candidates.append(kept);
                Build(kept);
                *skip = SkipFrom(a, *kept);
                return true;
            }
        }
    }

    // Neither place has its other copy. One whose file system has no volume
    // yet and whose inode tables lie where it says is taken for the lost copy.
    QVector<JfsScanRecord*> appended;
    for (std::unique_ptr<JfsScanRecord>* h : {&s, &p}) {
        if (!*h)
            continue;
        // Kept even when nothing confirms it, so that a later sighting of the same place finds it
        // through FindEqual.
        JfsScanRecord* kept = h->release();
        m_candidates.append(kept);
        kept->grade = Grade(*kept);
        appended.append(kept);
    }
    // HasVolumeOf stops shifted places. The secondary of a file system at byte 0, read as a
    // primary, puts the start at 61440 - 32768 = 28672; once the true place has its volume, this
    // one is not built. At most one of the two readings becomes a volume.
    for (JfsScanRecord* h : appended) {
        if (!(h->flags & (h->copy == 0 ? PrimaryFits : SecondaryFits)) || HasVolumeOf(*h) || !TablesWhereNamed(*h))
            continue;
        h->flags |= TableConfirms;
        Build(h);
        *skip = SkipFrom(a, *h);
        break;
    }
    return true;
}

bool CScannerJFS::HasVolumeOf(const JfsScanRecord& h) const
{
    for (const JfsScanRecord* r : m_candidates)
        if (r->volume && SameIdentity(r->geometry, h.geometry))
            return true;
    return false;
}

// Each candidate is a byte 1, the record, a byte telling whether a volume follows, and then that
// volume's state. Eight zero bytes close the list.
bool CScannerJFS::SaveState(CStateStream* stream)
{
    QMutexLocker lock(&m_mutex);
    if (!SaveHead(stream, 1))
        return false;
    for (const JfsScanRecord* r : m_candidates) {
        if (!Put(stream, 1, 1) || !JFS_SaveScanRecord(*r, stream) || !Put(stream, r->volume ? 1 : 0, 1)
            || (r->volume && !r->volume->SaveToStream(stream)))
            return false;
    }
    return Put(stream, 0, 8);
}

// Works on a local list and fills m_candidates only after the closing zero has been read, so a
// failed load leaves the detector empty as it was.
bool CScannerJFS::LoadState(DetectorState::Reader* reader, QString* why)
{
    using DetectorState::Fail;
    const QString name = QStringLiteral("JFS");
    constexpr quint64 kMinRecord = 1 + JfsScanRecord::StreamSize + 1;
    QMutexLocker lock(&m_mutex);
    if (!m_device || !m_candidates.isEmpty())
        return Fail(why, QStringLiteral("The JFS detector has found file systems already"));
    quint64 last = 0, count = 0, end = 0;
    if (!LoadHead(reader, 1, kMinRecord, name, &last, &count, why))
        return false;
    QVector<JfsScanRecord*> loaded;
    // The volumes have not been handed to the scanner yet, so a failed load has to delete them
    // here, before the records that point to them.
    const auto fail = [&loaded, why](const QString& text) {
        for (JfsScanRecord* r : loaded)
            delete r->volume;
        qDeleteAll(loaded);
        return Fail(why, text);
    };
    for (quint64 i = 0; i < count; ++i) {
        quint64 slot = 0, volumeFollows = 0;
        auto* r = new JfsScanRecord;
        // Appended before its fields are read, so that fail frees it too.
        loaded.append(r);
        if (!reader->Field(&slot, 1) || slot != 1 || !JFS_ReadScanRecord(r, reader)
            || !reader->Field(&volumeFollows, 1) || volumeFollows > 1)
            return fail(QStringLiteral("Candidate %1 of the JFS section is damaged or cut short").arg(i));
        // The saved superblock must parse as sound for the place the record
        // gives it, to the layout the record holds.
        const quint64 origin = r->firstByte + r->superBlockOffset;
        // Checking origin against the device size comes before the subtractions that would wrap
        // past it. The positions are compared as signed numbers, so a primaryPosition of -1,
        // meaning not known, passes.
        bool sound = r->firstByte == r->firstSector << m_sectorShift && r->superBlockOffset < m_sectorSize
                     && origin < m_deviceBytes && r->sectorCount <= (m_deviceBytes - r->firstByte) >> m_sectorShift
                     && r->copy <= 1 && r->primaryPosition < qint64(m_deviceBytes)
                     && r->foundPosition < qint64(m_deviceBytes);
        if (sound) {
            JfsGeometry fresh;
            memcpy(fresh.sb, r->geometry.sb, sizeof fresh.sb);
            const quint64 flags = JFS_ParseSuperBlock(m_deviceBytes - origin, fresh);
            const JfsGeometry& g = r->geometry;
            sound = (flags & JfsCheck::Complete) == JfsCheck::Complete && g.blockSize == fresh.blockSize
                    && g.blockShift == fresh.blockShift && g.sectorSize == fresh.sectorSize
                    && g.sectorShift == fresh.sectorShift && g.agBytes == fresh.agBytes && g.agBlocks == fresh.agBlocks
                    && g.agCount == fresh.agCount && g.blocks == fresh.blocks && g.bytes == fresh.bytes
                    && g.firstDataBlock == fresh.firstDataBlock && g.lastDataBlock == fresh.lastDataBlock;
        }
        if (!sound)
            return fail(QStringLiteral("Candidate %1 of the JFS section is no file system this scan finds").arg(i));
        if (volumeFollows) {
            r->volume = new CVolumeJFS(m_device, *r);
            if (!DetectorState::LoadVolume(r->volume, reader, name, i, why))
                return fail(*why);
        }
    }
    if (!reader->Field(&end, 8) || end != 0)
        return fail(QStringLiteral("The JFS section does not end where its candidates do"));
    m_candidates = loaded;
    m_lastSector.store(last, std::memory_order_relaxed);
    // The scanner is called without the detector's lock; the loop runs over the local list, so
    // m_candidates is not touched unlocked.
    lock.unlock();
    for (JfsScanRecord* r : loaded)
        if (r->volume)
            m_scanner->AddFoundVolume(r->volume);
    return true;
}

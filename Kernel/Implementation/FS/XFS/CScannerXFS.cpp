/*
 * Finds XFS file systems from single sectors of a raw device scan and keeps one candidate for
 * each. ScanSector looks for the superblock magic, and TakePiece checks the geometry and both
 * group headers, works back to the file system's start, and either counts another copy of a known
 * candidate or adds a new one. Build turns a candidate into a volume and announces it to the
 * scanner. SaveState and LoadState carry the candidates across sessions, and a loaded one has to
 * pass the geometry checks again. The mutex guards the candidate list in scanning, saving and
 * loading.
 */
#include "CScannerXFS.h"

#include "CVolumeXFS.h"
#include "KernelEnums.h"
#include "Structures/ByteReader.h"

#include <cstring>
#include <memory>

namespace {

bool PowerOfTwoIn(quint64 value, quint64 low, quint64 high)
{
    // Clearing the lowest set bit leaves zero only for a power of two. Zero would pass that test
    // too, but the callers' lower bounds of 256 or 512 keep it out.
    return value >= low && value <= high && (value & (value - 1)) == 0;
}

int Log2(quint64 value)
{
    // Rounds down: 4096 gives 12, and both 0 and 1 give 0.
    int shift = 0;
    while ((quint64(1) << (shift + 1)) <= value)
        ++shift;
    return shift;
}

bool SameIdentity(const XfsGeometry& a, const XfsGeometry& b)
{
    return !memcmp(a.sb + XfsSb::Uuid, b.sb + XfsSb::Uuid, 16);
}

} // namespace

quint32 CScannerXFS::Grade(const XfsScanRecord& r)
{
    // Asks for all the given bits, not just one of them. A complete record is excellent only once
    // its volume says so; until then a second sighting lifts it from good to very good.
    const auto has = [&r](quint64 bits) { return (r.flags & bits) == bits; };
    if (has(XfsCheck::Complete)) {
        if (r.volume && r.volume->GetQualityGrade(nullptr, nullptr) == HealthExcellent)
            return HealthExcellent;
        return r.copiesSeen > 1 ? HealthVeryGood : HealthGood;
    }
    return has(XfsCheck::UsableNoSector) ? HealthAcceptable : HealthPoor;
}

bool CScannerXFS::Wants(int, bool, const char* bytes) const
{
    for (quint32 o = 0; o + 512 <= m_sectorSize; o += 512)
        if (memcmp(bytes + o, "XFSB", 4) == 0)
            return true;
    return false;
}

bool CScannerXFS::ScanSector(quint64 a, int kind, bool, const char* bytes, quint64* skip)
{
    *skip = 0;
    m_lastSector.store(a, std::memory_order_relaxed);
    if (!m_device || m_sectorSize < 512)
        return true;
    // The magic is sought before the lock is taken, so sectors without it never wait for the
    // mutex. A 4096-byte sector is tried at eight offsets, since a file system may start inside
    // it.
    quint32 o = 0;
    while (o + 512 <= m_sectorSize && memcmp(bytes + o, "XFSB", 4) != 0)
        o += 512;
    if (o + 512 > m_sectorSize)
        return true;
    QMutexLocker lock(&m_mutex);
    for (; o + 512 <= m_sectorSize; o += 512)
        if (memcmp(bytes + o, "XFSB", 4) == 0 && TakePiece(a, kind, o, bytes + o, skip))
            return true;
    return true;
}

bool CScannerXFS::TakePiece(quint64 a, int kind, quint32 o, const char* piece, quint64* skip)
{
    XfsGeometry g;
    XFS_ConvertSuperBlock(piece, g.sb);
    const quint32 blockSize = g.Sb32(XfsSb::BlockSize);
    if (!PowerOfTwoIn(blockSize, 512, 65536))
        return false;
    const int blockLog = Log2(blockSize);
    const quint64 agBlocks = g.Sb32(XfsSb::AgBlocks);
    // A group holds from 16 MiB to just under 1 TiB. With 4096-byte blocks that is 4096 to
    // 268435455 blocks.
    if (agBlocks < (0x1000000ull >> blockLog) || agBlocks > (0xFFFFFFFFFFull >> blockLog))
        return false;
    const quint16 inodeSize = g.Sb16(XfsSb::InodeSize);
    if (!PowerOfTwoIn(inodeSize, 256, 2048))
        return false;
    // From here the piece is a superblock: its first failure ends the call.
    const quint16 sectorSize = g.Sb16(XfsSb::SectorSize);
    if (!PowerOfTwoIn(sectorSize, 512, 32768) || sectorSize > blockSize)
        return true;
    // Byte position of this superblock. The free-space header lies one file system sector behind
    // it and the inode header two, counted in the superblock's own sector size, which may differ
    // from the device's.
    const quint64 p = (a << m_sectorShift) + o;
    char raw[512], agf[512], agi[512];
    if (!ReadDevice(p + sectorSize, 512, raw))
        return true;
    XFS_ConvertAgf(raw, agf);
    if (!ReadDevice(p + 2 * quint64(sectorSize), 512, raw))
        return true;
    XFS_ConvertAgi(raw, agi);
    const ByteReader f(agf, 512), i(agi, 512);
    const quint32 agCount = g.Sb32(XfsSb::AgCount);
    const quint32 group = f.LE32(8);
    // Both headers must name the same group and the same length. Since the group has to be below
    // the count, the count is at least 1 from here on and agCount - 1 cannot wrap.
    if (memcmp(agf, "XAGF", 4) != 0 || memcmp(agi, "XAGI", 4) != 0 || i.LE32(8) != group || group >= agCount
        || f.LE32(12) != i.LE32(12) || f.LE32(12) > agBlocks || !XFS_CheckAgf(agCount, agBlocks, agf, group)
        || !XFS_CheckAgi(agCount, agBlocks, blockSize, inodeSize, agi, group))
        return true;
    // Both factors come from the disk: the products are only formed once
    // they are known to fit below the device's size.
    const quint64 groupBytes = quint64(blockSize) * agBlocks;
    if (group > p / groupBytes)
        return true;
    // Going back over the earlier groups gives the start: group 2 found at 5 GiB with groups of 1
    // GiB puts it at 3 GiB. The test above keeps this from falling below zero.
    const quint64 fsStart = p - groupBytes * group;

    auto r = std::make_unique<XfsScanRecord>();
    // The start need not fall on a device sector. With 4096-byte sectors, byte 1049088 gives
    // sector 256, start byte 1048576 and a superblock offset of 512.
    r->firstSector = fsStart >> m_sectorShift;
    r->startByte = r->firstSector << m_sectorShift;
    r->superBlockOffset = quint32(fsStart - r->startByte);
    r->flags = XfsCheck::AgfValid | XfsCheck::AgiValid;
    if (group == 0)
        r->primaryPosition = qint64(p);
    const quint64 origin = r->startByte + r->superBlockOffset;
    const quint64 held = m_deviceBytes - origin;
    // The last group needs at least 16 MiB on the device and the others their full length.
    // Dividing instead of multiplying keeps a huge group count from overflowing.
    if (held < 0x1000000 || agCount - 1 > (held - 0x1000000) / groupBytes)
        return true;
    r->minimumVolumeBytes = groupBytes * (agCount - 1) + 0x1000000;
    // The file system ends where its data blocks do: the last group may be
    // shorter than the others. A count that does not fall in the last group
    // leaves the groups' full length.
    const quint64 groupsBytes = agCount > held / groupBytes ? held : groupBytes * agCount;
    const quint64 dataBlocks = g.Sb64(XfsSb::DataBlocks);
    quint64 dataBytes = 0;
    // With 4 groups of 1000 blocks, only counts from 3001 to 4000 end in the last group; other
    // counts leave zero, which the loop below skips.
    if (dataBlocks <= quint64(agCount) * agBlocks && dataBlocks > quint64(agCount - 1) * agBlocks)
        dataBytes = qMin(dataBlocks * blockSize, held);
    const quint64 flagsBefore = r->flags;
    // The exact length is tried before the groups' full length. Each try starts from the unparsed
    // geometry and the earlier flags, so nothing of a failed try is carried over.
    for (const quint64 bytes : {dataBytes, groupsBytes}) {
        if (!bytes)
            continue;
        r->volumeBytes = bytes;
        r->geometry = g;
        r->flags = flagsBefore | XFS_ParseSuperBlock(bytes, r->geometry);
        if ((r->flags & XfsCheck::Usable) == XfsCheck::Usable)
            break;
    }
    r->sectorCount = (r->volumeBytes + r->superBlockOffset + m_sectorSize - 1) >> m_sectorShift;
    if ((r->flags & XfsCheck::Usable) != XfsCheck::Usable)
        return true;
    // A label that fills its field has no terminating zero, so the length is bounded by the field.
    r->label = QByteArray(r->geometry.label, int(qstrnlen(r->geometry.label, sizeof r->geometry.label)));
    r->copyPosition = qint64(p);
    r->scanSector = a;
    r->bufferOffset = o;
    r->agNumber = qint32(group);
    if (kind != FsXfs)
        m_scanner->AddMetadataHit(a, MetadataXfs);

    // The same place, length and UUID mean another copy of a known file system. It is only
    // counted, the new record is freed on return, and the third sighting builds a volume that is
    // still missing.
    for (XfsScanRecord* seen : m_candidates) {
        if (seen->firstSector != r->firstSector || seen->startByte != r->startByte
            || seen->sectorCount != r->sectorCount || seen->superBlockOffset != r->superBlockOffset
            || !SameIdentity(seen->geometry, r->geometry))
            continue;
        ++seen->copiesSeen;
        if (!seen->volume && seen->copiesSeen > 2)
            Build(seen);
        seen->grade = Grade(*seen);
        return true;
    }
    // From here the candidate list holds the record; until now every early return freed it.
    XfsScanRecord* kept = r.release();
    kept->copiesSeen = 1;
    m_candidates.append(kept);
    kept->grade = Grade(*kept);
    if (group != 0)
        return true;
    Build(kept);
    // The skip target is an absolute sector, not a distance. On a quick scan, 4096-byte blocks on
    // 512-byte sectors give a shift of 3, so 262144 blocks move it 2097152 sectors on. Otherwise
    // it lies just behind the superblock and the two headers.
    const int blockToSector = blockLog > m_sectorShift ? blockLog - m_sectorShift : 0;
    if (m_scanner->IsQuickScan() && o == 0)
        *skip = a + (kept->geometry.dataBlocks << blockToSector);
    else
        *skip = a + ((3 * quint64(sectorSize) + o) >> m_sectorShift);
    return true;
}

void CScannerXFS::Build(XfsScanRecord* r)
{
    if (r->volume)
        return;
    // A candidate known from another group looks for its primary at the file system's start. This
    // comes before the volume is made, because the constructor copies the record and picks its
    // superblock copy by primaryPosition.
    if (r->agNumber != 0) {
        char raw[512];
        const quint64 at = r->startByte + r->superBlockOffset;
        if (ReadDevice(at, 512, raw)) {
            XfsGeometry primary;
            XFS_ConvertSuperBlock(raw, primary.sb);
            const quint64 flags = XFS_ParseSuperBlock(r->volumeBytes, primary);
            if ((flags & XfsCheck::UsableNoSector) == XfsCheck::UsableNoSector && SameIdentity(primary, r->geometry))
                r->primaryPosition = qint64(at);
        }
    }
    r->volume = new CVolumeXFS(m_device, *r);
    // Graded again because the grade now depends on the volume's own quality.
    r->grade = Grade(*r);
    m_scanner->AddFoundVolume(r->volume);
}

bool CScannerXFS::SaveState(CStateStream* stream)
{
    QMutexLocker lock(&m_mutex);
    if (!SaveHead(stream, 1))
        return false;
    // Each candidate is a byte 1, its record, a byte telling whether a volume follows, and that
    // volume's state. Eight zero bytes close the section, and loading insists on them.
    for (const XfsScanRecord* r : m_candidates) {
        if (!Put(stream, 1, 1) || !XFS_SaveScanRecord(*r, stream) || !Put(stream, r->volume ? 1 : 0, 1)
            || (r->volume && !r->volume->SaveToStream(stream)))
            return false;
    }
    return Put(stream, 0, 8);
}

bool CScannerXFS::LoadState(DetectorState::Reader* reader, QString* why)
{
    using DetectorState::Fail;
    const QString name = QStringLiteral("XFS");
    // slot, the record without its label, the volume byte
    constexpr quint64 kMinRecord = 1 + 57 + kXfsGeometrySize + 2 + 32 + 1;
    QMutexLocker lock(&m_mutex);
    if (!m_device || !m_candidates.isEmpty())
        return Fail(why, QStringLiteral("The XFS detector has found file systems already"));
    quint64 last = 0, count = 0, end = 0;
    if (!LoadHead(reader, 1, kMinRecord, name, &last, &count, why))
        return false;
    // Candidates gather here and reach the member list only when the whole section has been read,
    // so a damaged one leaves the detector empty. Each record is appended before it is filled,
    // which lets the failure path free it too.
    QVector<XfsScanRecord*> loaded;
    const auto fail = [&loaded, why](const QString& text) {
        for (XfsScanRecord* r : loaded)
            delete r->volume;
        qDeleteAll(loaded);
        return Fail(why, text);
    };
    for (quint64 i = 0; i < count; ++i) {
        quint64 slot = 0, volumeFollows = 0;
        auto* r = new XfsScanRecord;
        loaded.append(r);
        if (!reader->Field(&slot, 1) || slot != 1 || !r->LoadFromStream(reader) || !reader->Field(&volumeFollows, 1)
            || volumeFollows > 1)
            return fail(QStringLiteral("Candidate %1 of the XFS section is damaged or cut short").arg(i));
        // The saved geometry must be what its own superblock parses to, with
        // the checks the scan asks before it keeps one, and the file system
        // must lie on the device where the record puts it.
        XfsGeometry fresh;
        memcpy(fresh.sb, r->geometry.sb, sizeof fresh.sb);
        const quint32 blockSize = fresh.Sb32(XfsSb::BlockSize);
        bool sound = PowerOfTwoIn(blockSize, 512, 65536) && PowerOfTwoIn(fresh.Sb16(XfsSb::InodeSize), 256, 2048);
        if (sound) {
            const int blockLog = Log2(blockSize);
            const quint64 agBlocks = fresh.Sb32(XfsSb::AgBlocks);
            const quint16 sectorSize = fresh.Sb16(XfsSb::SectorSize);
            sound = agBlocks >= (0x1000000ull >> blockLog) && agBlocks <= (0xFFFFFFFFFFull >> blockLog)
                    && PowerOfTwoIn(sectorSize, 512, 32768) && sectorSize <= blockSize;
        }
        const quint64 origin = r->startByte + r->superBlockOffset;
        // The order matters: the origin must be below the device's end before it is subtracted, or
        // the difference would wrap and let any length pass.
        sound = sound && r->startByte == r->firstSector << m_sectorShift && r->superBlockOffset < m_sectorSize
                && origin < m_deviceBytes && r->volumeBytes <= m_deviceBytes - origin
                && r->sectorCount == (r->volumeBytes + r->superBlockOffset + m_sectorSize - 1) >> m_sectorShift
                && r->primaryPosition < qint64(m_deviceBytes) && r->copyPosition < qint64(m_deviceBytes);
        if (sound) {
            const quint64 flags = XFS_ParseSuperBlock(r->volumeBytes, fresh);
            // Both geometries are compared in their stored form, so a saved value that its
            // superblock does not parse to rejects the candidate.
            char a[kXfsGeometrySize], b[kXfsGeometrySize];
            fresh.Store(a);
            r->geometry.Store(b);
            sound = (flags & XfsCheck::Usable) == XfsCheck::Usable && memcmp(a, b, sizeof a) == 0;
        }
        if (!sound)
            return fail(QStringLiteral("Candidate %1 of the XFS section is no file system this scan finds").arg(i));
        if (volumeFollows) {
            r->volume = new CVolumeXFS(m_device, *r);
            if (!DetectorState::LoadVolume(r->volume, reader, name, i, why))
                return fail(*why);
        }
    }
    if (!reader->Field(&end, 8) || end != 0)
        return fail(QStringLiteral("The XFS section does not end where its candidates do"));
    m_candidates = loaded;
    m_lastSector.store(last, std::memory_order_relaxed);
    // The lock is released before the volumes are announced, when the list is already complete.
    lock.unlock();
    for (XfsScanRecord* r : loaded)
        if (r->volume)
            m_scanner->AddFoundVolume(r->volume);
    return true;
}

/*
 * Recognises Btrfs file systems from single superblock copies met during a raw scan and turns each
 * into a volume. A sector with the magic passes cheap field checks first, then the full copy is
 * read and parsed, and the start of the file system follows from the position the copy names for
 * itself. A new start makes a candidate, looks for its other copies and mounts a volume at once; a
 * known one only gains a copy. The candidates are shared state under the mutex, and they can be
 * saved and loaded so that a scan can go on later.
 */
#include "CScannerBtrFS.h"

#include "CVolumeBtrFS.h"
#include "KernelEnums.h"
#include "Structures/ByteReader.h"

#include <cstring>

namespace {

constexpr quint64 kFlagsFound = 0xFB;
constexpr quint64 kMinimumBytes = 0x100000;

// Copies of one file system may differ in generation and other changing fields, so only its id,
// the device's id and the size are compared.
bool SameFileSystem(const BtrFSGeometry& a, const BtrFSGeometry& b)
{
    return !memcmp(a.fsid, b.fsid, 16) && !memcmp(a.deviceUuid, b.deviceUuid, 16) && a.totalBytes == b.totalBytes;
}

int CopyIndexOf(quint64 bytenr)
{
    for (int i = 0; i < 4; ++i)
        if (quint64(BtrFS_SuperBlockOffset(i)) == bytenr)
            return i;
    return -1;
}

} // namespace

// Counts the first copy without a test and each further one only if its whole block fits. A file
// system of 1 GiB has room for the copies at 64 KiB and 64 MiB but not for the one at 256 GiB, so
// the result is 2. The size test comes first because the subtraction is unsigned and would wrap
// for a tiny total.
quint16 CScannerBtrFS::CopiesExpected(quint64 totalBytes)
{
    quint16 copies = 1;
    for (int i = 1; i < 4; ++i)
        if (totalBytes >= quint64(kBtrfsSuperBlockSize)
            && quint64(BtrFS_SuperBlockOffset(i)) <= totalBytes - kBtrfsSuperBlockSize)
            ++copies;
    return copies;
}

// Works from the superblock's checks alone until the record has a volume, so it is called again
// once Build has mounted one. Only the mount bits are taken over from the volume. With all of them
// set, the number of copies found decides between the two best grades.
quint8 CScannerBtrFS::Grade(const BtrFSScanRecord& r)
{
    // The mount's own checks count once the volume is there.
    quint64 flags = r.checkWord;
    if (r.volume) {
        quint64 passed = 0;
        r.volume->GetQualityGrade(&passed, nullptr);
        flags |= passed & BtrfsCheck::Mounted;
    }
    if ((flags & BtrfsCheck::Mounted) == BtrfsCheck::Mounted)
        return r.copiesFound >= r.copiesFitting ? HealthExcellent : HealthVeryGood;
    if ((flags & kFlagsFound) == kFlagsFound)
        return r.copiesFound > 1 ? HealthGood : HealthAcceptable;
    return HealthPoor;
}

bool CScannerBtrFS::Wants(int, bool, const char* bytes) const
{
    return ByteReader(bytes, 512).Equals(BtrfsSb::Magic, "_BHRfS_M", 8);
}

bool CScannerBtrFS::ScanSector(quint64 a, int kind, bool, const char* bytes, quint64* skip)
{
    *skip = 0;
    // Noted before any test, so that the saved position also moves on over sectors that hold
    // nothing.
    m_lastSector.store(a, std::memory_order_relaxed);
    if (!m_device || m_sectorSize < 512)
        return true;
    const quint64 c = a << m_sectorShift;
    const ByteReader sb(bytes, 512);
    if (!sb.Equals(BtrfsSb::Magic, "_BHRfS_M", 8))
        return true;
    QMutexLocker lock(&m_mutex);
    const quint32 sectorSize = sb.LE32(BtrfsSb::SectorSize);
    // A power of two from 4096 to 65536; the last term is zero only for a power of two.
    if (sectorSize < 4096 || sectorSize > 65536 || (sectorSize & (sectorSize - 1)))
        return true;
    const quint64 b = sb.LE64(BtrfsSb::Bytenr);
    // A copy cannot name a place beyond its own position, and this test also keeps the subtraction
    // for the start from wrapping.
    if (b < 0x10000 || b > m_deviceBytes || b > c || (b & 0xFFFF))
        return true;
    const int copy = CopyIndexOf(b);
    if (copy < 0)
        return true;
    // A copy at device byte 0x4110000 that names 0x4000000 as its place puts the start at
    // 0x110000.
    const quint64 start = c - b;
    const quint64 total = sb.LE64(BtrfsSb::TotalBytes);
    if (sb.LE32(BtrfsSb::NodeSize) < sectorSize || sb.LE32(BtrfsSb::LeafSize) < sectorSize
        || sb.LE32(BtrfsSb::StripeSize) < sectorSize || total < kMinimumBytes || total < sb.LE64(BtrfsSb::BytesUsed)
        || total > m_deviceBytes - start || sb.LE64(0x88) < 1)
        return true;
    if (kind != FsBtrfs)
        m_scanner->AddMetadataHit(a, MetadataBtrfs);

    QByteArray image(kBtrfsSuperBlockSize, '\0');
    // The checks so far used one sector; the parse needs the full superblock, and a copy that
    // cannot be read whole makes no candidate.
    if (!ReadDevice(c, kBtrfsSuperBlockSize, image.data()))
        return true;
    BtrFSGeometry geometry;
    const quint64 word = BtrFS_ParseSuperBlock(image.constData(), &geometry, copy);
    if ((word & kFlagsFound) != kFlagsFound)
        return true;

    for (BtrFSScanRecord* r : m_candidates) {
        if (r->byteOffset != start || !SameFileSystem(r->geometry, geometry))
            continue;
        // Position 0 means that this copy has not been seen. Build looks for the first three
        // copies itself, so the fourth can join only here, when the scan reaches it; the volume
        // already built is not made again.
        if (r->copyPositions[copy] == 0) {
            r->copyPositions[copy] = c;
            r->copyWords[copy] = word;
            r->images.replace(copy * kBtrfsSuperBlockSize, kBtrfsSuperBlockSize, image);
            ++r->copiesFound;
            r->grade = Grade(*r);
        }
        return true;
    }

    auto* r = new BtrFSScanRecord;
    r->firstSector = start >> m_sectorShift;
    r->byteOffset = start;
    r->sectorCount = total >> m_sectorShift;
    r->foundBytenr = quint32(qMin<quint64>(b, 0xFFFFFFFFu));
    r->copyIndex = quint16(copy);
    r->copyPositions[copy] = c;
    r->copyWords[copy] = word;
    r->geometry = geometry;
    r->foundPosition = c;
    r->foundSector = a;
    r->images.replace(copy * kBtrfsSuperBlockSize, kBtrfsSuperBlockSize, image);
    r->checkWord = word;
    r->copiesFound = 1;
    r->copiesFitting = CopiesExpected(total);
    if (image.at(BtrfsSb::Label) != '\0') {
        r->label = image.mid(BtrfsSb::Label, 256);
        // A label may fill all 256 bytes, so a terminator is added for those who read it as a C
        // string.
        r->label.append('\0');
    }
    m_candidates.append(r);
    r->grade = Grade(*r);
    Build(r);
    return true;
}

// Must run before the volume is made, because the constructor takes the copies' positions, check
// words and images from the record. A copy that is unreadable, fails its checks or belongs to
// another file system has its slot cleared, so the volume sees it as absent.
void CScannerBtrFS::Build(BtrFSScanRecord* r)
{
    if (r->volume)
        return;
    QByteArray image(kBtrfsSuperBlockSize, '\0');
    for (int i = 0; i < 3 && i < r->copiesFitting; ++i) {
        if (i == r->copyIndex || r->copyPositions[i] != 0)
            continue;
        const quint64 at = r->byteOffset + quint64(BtrFS_SuperBlockOffset(i));
        BtrFSGeometry geometry;
        if (ReadDevice(at, kBtrfsSuperBlockSize, image.data())) {
            const quint64 word = BtrFS_ParseSuperBlock(image.constData(), &geometry, i);
            if ((word & kFlagsFound) == kFlagsFound && SameFileSystem(geometry, r->geometry)) {
                r->copyPositions[i] = at;
                r->copyWords[i] = word;
                r->images.replace(i * kBtrfsSuperBlockSize, kBtrfsSuperBlockSize, image);
                ++r->copiesFound;
                continue;
            }
        }
        r->copyPositions[i] = 0;
        r->copyWords[i] = 0;
        r->images.replace(i * kBtrfsSuperBlockSize, kBtrfsSuperBlockSize, QByteArray(kBtrfsSuperBlockSize, '\0'));
    }
    r->volume = new CVolumeBtrFS(m_device, *r);
    r->grade = Grade(*r);
    m_scanner->AddFoundVolume(r->volume);
}

bool CScannerBtrFS::SaveState(CStateStream* stream)
{
    QMutexLocker lock(&m_mutex);
    if (!SaveHead(stream, 17))
        return false;
    for (const BtrFSScanRecord* r : m_candidates)
        if (!Put(stream, 1, 1) || !BtrFS_SaveScanRecord(*r, stream))
            return false;
    return true;
}

// All or nothing: records and volumes gather in a local list, and the first bad one deletes them
// all. Only after the last has loaded do the candidates change and the scanner get the volumes, so
// a failed load leaves the detector empty.
bool CScannerBtrFS::LoadState(DetectorState::Reader* reader, QString* why)
{
    using DetectorState::Fail;
    const QString name = QStringLiteral("Btrfs");
    // slot, the record without its label, the volume byte
    constexpr quint64 kMinRecord = 1 + 37 + 64 + 1 + 16 + 4 * quint64(kBtrfsSuperBlockSize) + 17 + 1;
    QMutexLocker lock(&m_mutex);
    if (!m_device || !m_candidates.isEmpty())
        return Fail(why, QStringLiteral("The Btrfs detector has found file systems already"));
    quint64 last = 0, count = 0;
    if (!LoadHead(reader, 17, kMinRecord, name, &last, &count, why))
        return false;
    QVector<BtrFSScanRecord*> loaded;
    const auto fail = [&loaded, why](const QString& text) {
        for (BtrFSScanRecord* r : loaded)
            delete r->volume;
        qDeleteAll(loaded);
        return Fail(why, text);
    };
    for (quint64 i = 0; i < count; ++i) {
        quint64 slot = 0;
        bool volumeFollows = false;
        auto* r = new BtrFSScanRecord;
        loaded.append(r);
        if (!reader->Field(&slot, 1) || slot != 1 || !r->LoadFromStream(reader, &volumeFollows))
            return fail(QStringLiteral("Candidate %1 of the Btrfs section is damaged or cut short").arg(i));
        // The creating copy must still parse to the saved file system, and
        // everything the record places must lie on the device.
        BtrFSGeometry geometry;
        const quint64 word = BtrFS_ParseSuperBlock(r->images.constData() + r->copyIndex * kBtrfsSuperBlockSize,
                                                   &geometry, r->copyIndex);
        // The qMin makes the space left 0 when the saved offset lies past the device, so that any
        // size is refused instead of the subtraction wrapping.
        bool placed = r->byteOffset >> m_sectorShift == r->firstSector && r->geometry.totalBytes > 0
                      && quint64(r->geometry.totalBytes) <= m_deviceBytes - qMin(r->byteOffset, m_deviceBytes)
                      && r->sectorCount == quint64(r->geometry.totalBytes) >> m_sectorShift
                      && r->copiesFitting <= 4 && r->copiesFound <= 4 && r->foundPosition < m_deviceBytes;
        for (quint64 position : r->copyPositions)
            placed = placed && position < m_deviceBytes;
        if ((word & kFlagsFound) != kFlagsFound || !(geometry == r->geometry) || !placed)
            return fail(QStringLiteral("Candidate %1 of the Btrfs section is no file system this scan finds").arg(i));
        if (volumeFollows) {
            r->volume = new CVolumeBtrFS(m_device, *r);
            if (!DetectorState::LoadVolume(r->volume, reader, name, i, why))
                return fail(*why);
        }
    }
    m_candidates = loaded;
    m_lastSector.store(last, std::memory_order_relaxed);
    lock.unlock();
    for (BtrFSScanRecord* r : loaded)
        if (r->volume)
            m_scanner->AddFoundVolume(r->volume);
    return true;
}

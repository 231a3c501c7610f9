/*
 * Decodes, compares and builds NTFS boot sectors, and converts between calendar, NTFS and Unix
 * time. Parsing settles the sector and cluster sizes first, because the record sizes and the MFT
 * position checks are computed from them, and it reports the passed checks as bits instead of
 * stopping at a failure. Building goes the other way: it fills a template, then writes the
 * caller's values at the offsets the parser reads. Pack and Unpack share a little-endian layout of
 * their own, so their offsets must change together.
 */
#include "NtfsBootSector.h"

#include "ByteReader.h"
#include "KernelHelpers.h"

#include <cstring>

namespace {

const size_t kSector = 512;
// 1601-01-01 to 1970-01-01 in 100-nanosecond units.
const quint64 kEpochDelta = 116444736000000000ull;

// Sectors per cluster from the byte at 0x0D: counts up to 128, shifts above.
quint32 SectorsPerCluster(quint8 raw)
{
    if (raw <= 128)
        return raw;
    // Bytes above 128 are negative shifts: 0xF4 is 244, so the shift is 12 and a cluster has 4096
    // sectors. Shifts above 21 give 0, which leaves it to the caller's range check to reject the
    // field.
    const quint32 shift = 256 - raw;
    return shift <= 21 ? quint32(1) << shift : 0;
}

// The record-size field as written: clusters per record, or a negative shift.
quint32 EncodeRecordSize(quint32 recordBytes, int clusterShift)
{
    const int r = GetLog2(recordBytes);
    // A record at least as large as a cluster is counted in clusters: 4096 bytes with 512-byte
    // clusters give 1 << (12 - 9) = 8. A smaller one is stored as a shift: 1024 bytes with
    // 4096-byte clusters give 256 - 10 = 246, which DecodeNtfsRecordSize turns back into 1024.
    if (clusterShift <= r)
        return quint32(1) << (r - clusterShift);
    return quint32(256 - r);
}

// The 2048 bytes a built boot record starts from: the jump, the name, the
// defaults of the header and a loader that only says it is no system disk.
void PutBootTemplate(char* b)
{
    memset(b, 0, 2048);
    ByteWriter w(b, 2048);
    w.PutU8(0, 0xEB);
    w.PutU8(1, 0x52);
    w.PutU8(2, 0x90);
    memcpy(b + 3, "NTFS    ", 8);
    w.PutLE16(0x0B, 512);
    w.PutU8(0x0D, 1);
    w.PutU8(0x15, 0xF8);
    w.PutLE16(0x18, 63);
    w.PutLE16(0x1A, 255);
    w.PutLE32(0x1C, 63);
    // cli; hlt; jmp $-1 at 0x54, where the jump lands.
    w.PutU8(0x54, 0xFA);
    w.PutU8(0x55, 0xF4);
    w.PutU8(0x56, 0xEB);
    w.PutU8(0x57, 0xFD);
    static const char kText[] = "This volume holds no operating system.";
    memcpy(b + 0x60, kText, sizeof(kText));
    w.PutLE16(0x1FE, 0xAA55);
}

} // namespace

QByteArray NtfsBootInfo::Pack() const
{
    QByteArray b(PackedSize, '\0');
    ByteWriter w(&b);
    w.PutLE32(0, bytesPerSector);
    w.PutLE32(4, bytesPerCluster);
    w.PutLE64(8, totalSectors);
    w.PutLE64(16, hiddenSectors);
    w.PutLE32(24, serialLow);
    w.PutLE32(28, serialHigh);
    w.PutLE64(32, mftCluster);
    w.PutLE64(40, mirrorCluster);
    w.PutLE32(48, fileRecordSize);
    w.PutLE32(52, indexRecordSize);
    memcpy(b.data() + 56, volumeName, NameBytes);
    return b;
}

bool NtfsBootInfo::Unpack(const void* bytes, size_t length, NtfsBootInfo* out)
{
    const ByteReader r(bytes, length);
    if (!out || !r.Has(0, PackedSize))
        return false;
    out->bytesPerSector = r.LE32(0);
    out->bytesPerCluster = r.LE32(4);
    out->totalSectors = r.LE64(8);
    out->hiddenSectors = r.LE64(16);
    out->serialLow = r.LE32(24);
    out->serialHigh = r.LE32(28);
    out->mftCluster = r.LE64(32);
    out->mirrorCluster = r.LE64(40);
    out->fileRecordSize = r.LE32(48);
    out->indexRecordSize = r.LE32(52);
    memcpy(out->volumeName, static_cast<const char*>(bytes) + 56, NameBytes);
    return true;
}

quint32 DecodeNtfsRecordSize(quint32 value, quint32 clusterSize)
{
    if (value >= 255)
        return 0;
    // The shift form has no lower limit here: 0xFE gives 4 bytes. NTFS_ParseBootSector applies the
    // lower bound of 1024 itself.
    if (value & 0x80) {
        const quint32 shift = 256 - value;
        return shift <= 16 ? quint32(1) << shift : 0;
    }
    const quint64 size = quint64(value) * clusterSize;
    return IsPowerOfTwoIn(size, 10, 16) ? quint32(size) : 0;
}

quint32 NTFS_ParseBootSector(const void* sector, size_t length, NtfsBootInfo* info)
{
    const ByteReader b(sector, length);
    if (!info || !b.Has(0, kSector))
        return 0;
    quint32 flags = 0;
    if (b.Equals(3, "NTFS    ", 8))
        flags |= NtfsBootOemName;
    if (b.LE16(0x1FE) == 0xAA55)
        flags |= NtfsBootSignature;

    quint32 bytesPerSector = b.LE16(0x0B);
    // A size that fails is replaced at once, by 512-byte sectors or 8 sectors per cluster, so
    // neither is 0 when it serves as a divisor below.
    if (CheckPowerOfTwo(&bytesPerSector, 9, 12, 9, false))
        flags |= NtfsBootSectorSize;
    quint32 sectorsPerCluster = SectorsPerCluster(b.U8(0x0D));
    if (CheckPowerOfTwo(&sectorsPerCluster, 0, 12, 3, false))
        flags |= NtfsBootClusterSize;
    info->bytesPerSector = bytesPerSector;
    info->bytesPerCluster = sectorsPerCluster * bytesPerSector;

    info->totalSectors = b.LE64(0x28);
    // The sector count and both cluster numbers stay as read when their check fails; only the
    // missing bit tells the caller.
    if (info->totalSectors > 4096)
        flags |= NtfsBootTotalSectors;
    info->hiddenSectors = b.LE32(0x1C);
    info->serialLow = b.LE32(0x48);
    info->serialHigh = b.LE32(0x4C);

    info->fileRecordSize = DecodeNtfsRecordSize(b.LE32(0x40), info->bytesPerCluster);
    if (IsPowerOfTwoIn(info->fileRecordSize, 10, 12))
        flags |= NtfsBootFileRecordSize;
    else
        info->fileRecordSize = 1024;
    info->indexRecordSize = DecodeNtfsRecordSize(b.LE32(0x44), info->bytesPerCluster);
    if (IsPowerOfTwoIn(info->indexRecordSize, 10, 16))
        flags |= NtfsBootIndexRecordSize;
    else
        info->indexRecordSize = 4096;

    // 16 records of the MFT must fit before the end of the volume.
    const quint64 clusters = info->totalSectors / sectorsPerCluster;
    // Rounded up to whole clusters: 16 records of 1024 bytes in 4096-byte clusters take (16384 -
    // 1) / 4096 + 1 = 4.
    const quint64 mftRoom = (quint64(info->fileRecordSize) * 16 - 1) / info->bytesPerCluster + 1;
    info->mftCluster = b.LE64(0x30);
    // The room is compared first because the subtraction is unsigned and would wrap on a tiny
    // volume. With 1000 clusters and room for 4, cluster 995 is the last one to pass.
    if (info->mftCluster != 0 && clusters > mftRoom && info->mftCluster < clusters - mftRoom)
        flags |= NtfsBootMftCluster;
    info->mirrorCluster = b.LE64(0x38);
    if (info->mirrorCluster != 0 && info->mirrorCluster < clusters && info->mirrorCluster != info->mftCluster)
        flags |= NtfsBootMirrorCluster;
    return flags;
}

quint32 NTFS_CompareBootSectors(const void* first, const void* second)
{
    if (!first || !second)
        return 0;
    // NtfsBootsIdentical contains both other bits, so a test for equal geometry also succeeds on
    // identical copies. Copies that differ only outside the fields below get those two bits
    // without the third.
    if (memcmp(first, second, kSector) == 0)
        return NtfsBootsIdentical;
    const ByteReader a(first, kSector);
    const ByteReader b(second, kSector);
    auto same = [&](size_t at, size_t bytes) { return a.LE(at, bytes) == b.LE(at, bytes); };
    quint32 result = 0;
    if (same(0x03, 8) && same(0x0B, 2) && same(0x0D, 1) && same(0x1FE, 2) && same(0x28, 8) && same(0x30, 8)
        && same(0x38, 8) && same(0x40, 4) && same(0x44, 4))
        result |= NtfsBootsGeometryEqual;
    if (same(0x00, 3) && same(0x48, 4) && same(0x4C, 4) && same(0x18, 2) && same(0x1A, 2) && same(0x1C, 4))
        result |= NtfsBootsHeadersEqual;
    return result;
}

QByteArray NTFS_BuildBootSector(const NtfsBootParameters& p)
{
    char b[2048];
    PutBootTemplate(b);
    ByteWriter w(b, sizeof(b));
    const int clusterShift = GetLog2(p.sectorsPerCluster) + GetLog2(p.bytesPerSector);
    w.PutLE16(0x0B, p.bytesPerSector);
    // 256 sectors do not fit the count form and are stored as 256 - 8 = 248, which
    // SectorsPerCluster reads back as a shift of 8.
    w.PutU8(0x0D, p.sectorsPerCluster > 128 ? quint8(256 - GetLog2(p.sectorsPerCluster))
                                            : quint8(p.sectorsPerCluster));
    w.PutU8(0x15, p.mediaDescriptor);
    w.PutLE16(0x18, p.sectorsPerTrack);
    w.PutLE16(0x1A, p.heads);
    w.PutLE32(0x1C, p.hiddenSectors);
    w.PutLE32(0x24, 0x00800080);
    w.PutLE64(0x28, p.totalSectors);
    w.PutLE64(0x30, p.mftCluster);
    w.PutLE64(0x38, p.mirrorCluster);
    w.PutLE32(0x40, EncodeRecordSize(p.fileRecordSize, clusterShift));
    w.PutLE32(0x44, EncodeRecordSize(p.indexRecordSize, clusterShift));
    quint64 serial = p.serial;
    if (serial == 0) {
        const QDateTime now = QDateTime::currentDateTime();
        // The second runs from 0 to 59, and adding 1 keeps it from turning the serial into 0. The
        // product is taken modulo 2^64.
        serial = quint64(now.time().second() + 1) * NTFS_TimeFromDateTime(now);
    }
    w.PutLE32(0x48, quint32(serial));
    w.PutLE32(0x4C, quint32(serial >> 32));
    w.PutLE32(0x50, 0);
    return QByteArray(b, sizeof(b));
}

quint64 NTFS_TimeFromDateTime(const QDateTime& when)
{
    // Whole seconds in UTC; the calendar is Qt's, so 2100 is no leap year.
    const qint64 seconds = when.toUTC().toSecsSinceEpoch();
    // Signed until the last step, so a date before 1970 subtracts from the delta: one second
    // before it gives 116444736000000000 - 10000000.
    return quint64(seconds * 10000000 + qint64(kEpochDelta));
}

quint32 NTFS_TimeToUnix(quint64 time)
{
    // 0 is "no time"; so is a time the 32-bit count cannot hold, rather than
    // a wrapped one that reads as a plausible date.
    if (time < kEpochDelta)
        return 0;
    const quint64 seconds = (time - kEpochDelta) / 10000000;
    return seconds <= 0xFFFFFFFFull ? quint32(seconds) : 0;
}

/*
 * Turns the first 512 bytes of a FAT volume into a FatBootSector and builds such bytes for a new
 * volume. Decoding copies the fields first and judges them afterwards: the checks shared by both
 * layouts run before the FAT12/16 and FAT32 ones, which divide by values the shared checks have
 * proved nonzero. Building goes the other way: it picks a FAT width and cluster size, finds how
 * many clusters fit, then writes the fields over a fixed template. No state is kept between calls.
 */
#include "FatBootSector.h"

#include "ByteReader.h"
#include "FileSystemRecognition.h"
#include "KernelEnums.h"
#include "KernelHelpers.h"
#include "OemCodePage.h"
#include "VolumeLabels.h"

namespace {

// Offsets are relative to the record, so one routine serves both layouts: the label lands at 36 +
// 7 = 43 or 64 + 7 = 71, the type text at 54 or 82. The byte at + 1 is skipped.
FatExtendedRecord DecodeExtended(const ByteReader& b, size_t at)
{
    FatExtendedRecord record;
    record.driveNumber = b.U8(at);
    record.signature = b.U8(at + 2);
    record.serialNumber = b.LE32(at + 3);
    for (size_t i = 0; i < 11; ++i)
        record.label.append(char(b.U8(at + 7 + i)));
    for (size_t i = 0; i < 8; ++i)
        record.typeText.append(char(b.U8(at + 18 + i)));
    return record;
}

// The fields both layouts share; empty when they hold.
QString CommonFieldsError(const FatBootSector& s)
{
    if (!FAT_IsSectorSize(s.bytesPerSector))
        return QStringLiteral("bytes per sector %1 is not 512, 1024, 2048 or 4096").arg(s.bytesPerSector);
    // Zero must fail here, because Fat32LayoutError divides by this value.
    if (!IsPowerOfTwoIn(s.sectorsPerCluster, 0, 7))
        return QStringLiteral("sectors per cluster %1 is not a power of two up to 128").arg(s.sectorsPerCluster);
    if (s.reservedSectors == 0)
        return QStringLiteral("no reserved sectors");
    if (s.fatCount < 1 || s.fatCount > 16)
        return QStringLiteral("number of FATs %1 is not 1 to 16").arg(s.fatCount);
    return QString();
}

QString Fat16LayoutError(const FatBootSector& s)
{
    const quint32 bytesPerSector = s.bytesPerSector;
    // 512 entries take 16384 bytes, exactly 32 sectors of 512. Zero entries are refused too, which
    // keeps this layout apart from FAT32, where the field has to be zero.
    if (s.rootEntries == 0 || (quint32(s.rootEntries) * 32) % bytesPerSector != 0)
        return QStringLiteral("root entries %1 do not fill whole sectors").arg(s.rootEntries);
    if (s.fatSize16 == 0)
        return QStringLiteral("no FAT size");
    const quint32 total16 = s.totalSectors16;
    const quint32 total32 = s.totalSectors32;
    // One field may be zero, or both may hold the same count; only two zeros or two different
    // counts fail.
    if ((total16 == 0 && total32 == 0) || (total16 != 0 && total32 != 0 && total16 != total32))
        return QStringLiteral("the two total sector counts disagree");
    const quint64 total = total32 ? total32 : total16;
    const quint64 rootSectors = (quint64(s.rootEntries) * 32 + bytesPerSector - 1) / bytesPerSector;
    if (total <= s.reservedSectors + quint64(s.fatSize16) * s.fatCount + rootSectors)
        return QStringLiteral("no room for data after the FATs and the root folder");
    return QString();
}

QString Fat32LayoutError(const FatBootSector& s)
{
    if (s.rootEntries != 0 || s.totalSectors16 != 0 || s.fatSize16 != 0)
        return QStringLiteral("FAT12/16 fields are set");
    if (s.totalSectors32 == 0 || s.fatSize32 == 0)
        return QStringLiteral("no total sectors or no FAT size");
    // Bit 7 says a single FAT is in use and the low four bits number it from 0. With two FATs,
    // 0x81 passes and 0x82 fails; with bit 7 clear the number is ignored.
    if ((s.extendedFlags & 0x80) && (s.extendedFlags & 0xF) >= s.fatCount)
        return QStringLiteral("the active FAT %1 does not exist").arg(s.extendedFlags & 0xF);
    if (s.rootCluster < 2)
        return QStringLiteral("root cluster %1 is below 2").arg(s.rootCluster);
    const quint32 backup = s.backupBootSector;
    // Together with the next check this keeps FSInfo < backup < reserved sectors when a backup is
    // named; a backup of 0 means none, and FSInfo then only has to lie below the reserved count.
    if (backup != 0 ? s.fsInfoSector >= backup : s.fsInfoSector >= s.reservedSectors)
        return QStringLiteral("the FSInfo sector lies outside the reserved sectors");
    if (backup != 0 && backup >= s.reservedSectors)
        return QStringLiteral("the backup boot sector lies outside the reserved sectors");
    // 64-bit sums: a huge FAT size must not wrap into a plausible one.
    const quint64 metadata = s.reservedSectors + quint64(s.fatCount) * s.fatSize32;
    if (s.totalSectors32 <= metadata)
        return QStringLiteral("no room for data after the FATs");
    // Clusters are numbered from 2, so the last number is the cluster count plus 1: 1000 sectors
    // with 100 of metadata and 8 per cluster give 112 clusters, the last being 113. The check
    // above keeps the subtraction from wrapping.
    if (s.rootCluster > (s.totalSectors32 - metadata) / s.sectorsPerCluster + 1)
        return QStringLiteral("root cluster %1 lies past the last cluster").arg(s.rootCluster);
    return QString();
}

// On success error stays empty and kind is set; on failure kind keeps its FsUnknown default.
// IsValid looks only at error, so every refusal has to leave a text there.
void Classify(FatBootSector* s, size_t size, quint16 signature)
{
    if (size < size_t(kFatBootSectorSize)) {
        s->error = QStringLiteral("shorter than %1 bytes").arg(kFatBootSectorSize);
        return;
    }
    if (signature != 0xAA55) {
        s->error = QStringLiteral("no 0x55 0xAA signature at byte 510");
        return;
    }
    s->error = CommonFieldsError(*s);
    if (!s->error.isEmpty())
        return;
    // Both layouts can't pass at once, since one needs root entries and the other forbids them.
    // Their order therefore doesn't affect the kind found.
    const QString fat16 = Fat16LayoutError(*s);
    if (fat16.isEmpty()) {
        s->kind = FsFat;
        return;
    }
    const QString fat32 = Fat32LayoutError(*s);
    if (fat32.isEmpty()) {
        s->kind = FsFat32;
        return;
    }
    // Report the layout the header looks like.
    s->error = (s->rootEntries == 0 && s->fatSize16 == 0) ? fat32 : fat16;
}

} // namespace

bool FAT_IsSectorSize(quint32 bytes)
{
    return bytes == 512 || bytes == 1024 || bytes == 2048 || bytes == 4096;
}

FatBootSector FAT_DecodeBootSector(const void* data, size_t size)
{
    // Capped at one boot sector, so b.Size() below is 512 for any larger buffer and smaller only
    // when the data itself is short.
    const ByteReader b(data, qMin<size_t>(size, kFatBootSectorSize));
    FatBootSector s;
    s.bytesPerSector = b.LE16(11);
    s.sectorsPerCluster = b.U8(13);
    s.reservedSectors = b.LE16(14);
    s.fatCount = b.U8(16);
    s.rootEntries = b.LE16(17);
    s.totalSectors16 = b.LE16(19);
    s.media = b.U8(21);
    s.fatSize16 = b.LE16(22);
    s.sectorsPerTrack = b.LE16(24);
    s.heads = b.LE16(26);
    s.hiddenSectors = b.LE32(28);
    s.totalSectors32 = b.LE32(32);
    s.fatSize32 = b.LE32(36);
    s.extendedFlags = b.LE16(40);
    s.version = b.LE16(42);
    s.rootCluster = b.LE32(44);
    s.fsInfoSector = b.LE16(48);
    s.backupBootSector = b.LE16(50);
    // Bytes 36 onward are read both as this record and as the FAT32 fields above, before the kind
    // is known. Only the reading that matches the kind has meaning.
    s.fat16Record = DecodeExtended(b, 36);
    s.fat32Record = DecodeExtended(b, 64);
    Classify(&s, b.Size(), b.LE16(510));
    return s;
}

// ---- Builder ----

namespace {

const quint8 kBootCode[] = {0x33, 0xC0, 0xFA, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0xFB, 0x8E, 0xD8, 0xBE,
                            0x9F, 0x7C, 0xE8, 0x06, 0x00, 0x32, 0xE4, 0xCD, 0x16, 0xCD, 0x19, 0xB4,
                            0x0E, 0xFC, 0xAC, 0x3C, 0x00, 0x74, 0x04, 0xCD, 0x10, 0xEB, 0xF7, 0xC3};
const char kBootMessage[] = "Non system disk. Please change bootable device and press any key to reboot...";
const char kOemName[] = "Varnu K3";

// Sectors of one FAT of width bits for c clusters and the two reserved entries.
quint64 FatSectors(quint64 c, quint32 width, quint32 bytesPerSector)
{
    // Rounds the FAT's bytes up to whole sectors: 4085 clusters at 16 bits need 4087 * 2 = 8174
    // bytes, which is 16 sectors of 512. The byte count must not be 0, or the subtraction wraps.
    return (((c + 2) * width / 8) - 1) / bytesPerSector + 1;
}

// The first cluster count from start on at which the volume no longer holds
// the clusters with their two FATs; the sum grows with the count, so a
// bisection finds the same count as counting up one by one.
quint64 FirstCountThatOverflows(quint64 start, quint64 overhead, quint32 width, quint32 bytesPerSector,
                                quint64 sectorsPerCluster, quint64 totalSectors)
{
    auto fits = [&](quint64 c) {
        return overhead + 2 * FatSectors(c, width, bytesPerSector) + c * sectorsPerCluster <= totalSectors;
    };
    // When even the smallest count doesn't fit, start itself is the answer, and the bisection
    // below may assume that low fits.
    if (!fits(start))
        return start;
    quint64 low = start;   // fits
    quint64 high = totalSectors + 1;   // cannot fit: every cluster takes a sector
    // low always fits and high never does; the loop ends when they are neighbours, leaving high as
    // the first count that fails.
    while (high - low > 1) {
        const quint64 mid = low + (high - low) / 2;
        if (fits(mid))
            low = mid;
        else
            high = mid;
    }
    return high;
}

// A short label is padded with blanks and a long one cut at 11 characters; an empty one gives 11
// blanks. Case is left as passed.
void PutLabel(ByteWriter& w, size_t at, const QString& label)
{
    for (int i = 0; i < 11; ++i)
        w.PutU8(at + size_t(i), i < label.size() ? quint8(UnicodeToOem437(label.at(i))) : quint8(' '));
}

// Copies exactly count bytes without looking for a terminator, so text must hold at least that
// many.
void PutText(ByteWriter& w, size_t at, const char* text, int count)
{
    for (int i = 0; i < count; ++i)
        w.PutU8(at + size_t(i), quint8(text[i]));
}

} // namespace

QByteArray FAT_BootSectorTemplate()
{
    char sector[kFatBootSectorSize] = {};
    ByteWriter w(sector, sizeof(sector));
    // A short jump over the fields: 2 bytes of instruction plus 0x76 lands on 0x78, where the boot
    // code is placed. That is past the last FAT32 field, which ends at byte 89, so the builder can
    // fill either layout without touching the code.
    w.PutU8(0, 0xEB);
    w.PutU8(1, 0x76);
    w.PutU8(2, 0x90);
    // The 36 bytes of code end at 0x9B, right before the text that starts at 0x9C.
    for (size_t i = 0; i < sizeof(kBootCode); ++i)
        w.PutU8(0x78 + i, kBootCode[i]);
    PutText(w, 0x9C, "\r\n\r\n", 4);
    const int messageLength = int(sizeof(kBootMessage)) - 1;
    PutText(w, 0xA0, kBootMessage, messageLength);
    // The count of 3 includes the literal's terminating zero, which ends the message.
    PutText(w, size_t(0xA0 + messageLength), "\r\n", 3);
    w.PutLE16(510, 0xAA55);
    return QByteArray(sector, kFatBootSectorSize);
}

// The refusals below all come before the first write, so they leave the caller's buffer as it was.
// Only 512 bytes are written, even for larger sectors.
bool FAT_BuildBootSector(char* sector, int kind, quint32 hiddenSectors, quint32 totalSectors, quint16 heads,
                         quint16 sectorsPerTrack, unsigned bytesPerSector, int deviceKind, quint8 clusterShift,
                         const QDateTime& time, const QString& label)
{
    if (!sector || !FAT_IsSectorSize(bytesPerSector))
        return false;
    const bool fat32 = kind == FsFat32;
    quint32 width = fat32 ? 32 : 16;
    quint32 mask = GetValidClusterSizes(fat32 ? FsFat32 : FsFat, bytesPerSector, totalSectors);
    // FAT12 is tried only when no FAT16 cluster size suits the volume; a FAT32 request never falls
    // back to another width.
    if (!fat32 && mask == 0) {
        width = 12;
        mask = GetValidClusterSizes(kClusterRuleFat12, bytesPerSector, totalSectors);
    }
    mask &= 0xFF;
    if (mask == 0)
        return false;
    quint32 sectorsPerCluster = 0;
    if (clusterShift == 255) {
        int lo = 0;
        while (!(mask & (1u << lo)))
            ++lo;
        const int hi = GetLog2(mask);
        // Picks a size about a third of the way from the smallest allowed to the largest: lo 3 and
        // hi 6 give shift 4, or 16 sectors.
        sectorsPerCluster = 1u << ((hi + 2 * lo) / 3);
    } else {
        // The range test comes first because shifting by the width of the type or more is
        // undefined; it also keeps the result at 128 or less, which fits the one-byte field.
        if (clusterShift > 7 || !(mask & (1u << clusterShift)))
            return false;
        sectorsPerCluster = 1u << clusterShift;
    }

    // 65525 and 4085 are the smallest cluster counts of FAT32 and FAT16, so the search starts at
    // the lower bound of the chosen width.
    const quint64 start = fat32 ? 65525 : (width == 16 ? 4085 : 10);
    // Sectors outside the FATs and the data, counted for 512-byte sectors: 32 reserved on FAT32, 8
    // reserved plus 32 of root folder on FAT16, 1 plus 14 on FAT12.
    const quint64 overhead = fat32 ? 32 : (width == 16 ? 40 : 15);
    // If start fits, the first count that fails is one above the last that fits, so adding 1 gives
    // the clusters plus the two reserved FAT entries.
    const quint64 entries =
        FirstCountThatOverflows(start, overhead, width, bytesPerSector, sectorsPerCluster, totalSectors) + 1;

    const QByteArray image = FAT_BootSectorTemplate();
    memcpy(sector, image.constData(), size_t(kFatBootSectorSize));
    ByteWriter w(sector, kFatBootSectorSize);
    w.PutLE16(11, quint16(bytesPerSector));
    // Exactly 8 bytes: the terminator would overwrite the sector size at byte 11.
    PutText(w, 3, kOemName, 8);
    w.PutU8(13, quint8(sectorsPerCluster));
    w.PutU8(16, 2);
    const bool floppy = deviceKind == 1;
    w.PutU8(21, floppy ? 0xF0 : 0xF8);
    w.PutLE16(24, sectorsPerTrack);
    w.PutLE16(26, heads);
    w.PutLE32(28, hiddenSectors);
    const quint32 serial = quint32(time.toSecsSinceEpoch());
    if (fat32) {
        w.PutLE16(14, 32);
        // Clears the root entry count and the 16-bit total at byte 19 in one write;
        // Fat32LayoutError refuses a sector where either is set.
        w.PutLE32(17, 0);
        w.PutLE16(22, 0);
        w.PutLE32(32, totalSectors);
        w.PutLE32(36, quint32((entries * 4 - 1) / bytesPerSector + 1));
        w.PutLE32(40, 0);
        w.PutLE32(44, 2);
        w.PutLE16(48, 1);
        w.PutLE16(50, 6);
        for (size_t i = 52; i < 64; ++i)
            w.PutU8(i, 0);
        w.PutU8(64, floppy ? 0 : 0x80);
        // Stored low byte first, this puts 0 at byte 65 and the 0x29 signature at byte 66, which
        // FAT_BootLabelOffset looks for.
        w.PutLE16(65, 0x2900);
        w.PutLE32(67, serial);
        PutLabel(w, 71, label);
        PutText(w, 82, "FAT32   ", 8);
        return w.Ok();
    }
    w.PutLE16(37, 0x2900);
    // Only one of the two totals is set: 65535 sectors still go in the 16-bit field, 65536 go in
    // the 32-bit one.
    w.PutLE16(19, totalSectors < 0x10000 ? quint16(totalSectors) : 0);
    w.PutLE32(32, totalSectors >= 0x10000 ? totalSectors : 0);
    // For 2880 sectors of 512 on FAT12 with one-sector clusters, 2847 clusters fit, so entries is
    // 2849: 4273 bytes, or 9 sectors per FAT.
    w.PutLE16(22, quint16(((width * entries) / 8 - 1) / bytesPerSector + 1));
    w.PutU8(36, floppy ? 0 : 0x80);
    w.PutLE32(39, serial);
    PutLabel(w, 43, label);
    w.PutLE16(14, width == 16 ? 8 : 1);
    w.PutLE16(17, width == 16 ? 512 : 224);
    PutText(w, 54, width == 16 ? "FAT16   " : "FAT12   ", 8);
    return w.Ok();
}

// The result is either empty or exactly 11 bytes, the two forms FAT_SetLabelRecords tells apart by
// size.
QByteArray FAT_LabelBytes(const QString& label)
{
    const QString stored = StoredVolumeLabel(FsFat, label);
    if (stored.isEmpty())
        return QByteArray();
    QByteArray bytes(11, ' ');
    for (int i = 0; i < 11 && i < stored.size(); ++i)
        bytes[i] = UnicodeToOem437(stored.at(i));
    return bytes;
}

int FAT_BootLabelOffset(const void* sector, size_t size, bool fat32)
{
    const ByteReader b(sector, size);
    const size_t record = fat32 ? 64 : 36;
    // The label ends beyond the signature byte, so this one test covers both reads. It needs 54
    // bytes, or 82 on FAT32.
    if (!b.Has(record + 7, 11))
        return -1;
    const quint8 signature = b.U8(record + 2);
    return signature == 0x29 ? int(record + 7) : -1;
}

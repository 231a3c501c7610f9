/*
 * Turns FAT12/16 and FAT32 boot sectors met in a raw scan into candidates, and candidates into
 * volumes. ScanSector decodes the geometry and passes a candidate to TakeBootSector, while the
 * static helpers supply the FAT-specific tests of backup, FAT head and root folder. BuildVolume
 * starts from a range given by the caller instead. Positions in a candidate are sectors of the
 * device, not of the volume. Record and Parse must keep the same offsets.
 */
#include "CScannerFAT.h"

#include "FS/DetectorState.h"

#include "CDevice.h"
#include "CScanner.h"
#include "CVolumeFAT.h"
#include "Core/CStateStream.h"
#include "FileSystemRecognition.h"
#include "KernelEnums.h"
#include "Platform/PlatformServices.h"
#include "Structures/ByteReader.h"
#include "Structures/FatBootSector.h"
#include "Structures/FatDirectory.h"

#include <QDateTime>

#include <cstring>
#include <vector>

namespace {

constexpr int kBoot = 512;

// Rounds up to a power of two: 512 gives 9, 600 gives 10. The cap at 31 keeps the shift within 32
// bits.
quint8 ShiftFor(quint32 bytes)
{
    quint8 shift = 0;
    while (shift < 31 && (1u << shift) < bytes)
        ++shift;
    return shift;
}

// "NO NAME" is what formatters put in the boot sector for no label.
QString OemLabel(const char* bytes)
{
    if (std::memcmp(bytes, "NO NAME    ", 11) == 0)
        return QString();
    // The field is 11 bytes without a terminator; its padding spaces stay until MakeVolume trims
    // them.
    QString label;
    for (int i = 0; i < 11; ++i)
        label.append(Platform::OemToWideChar(bytes[i]));
    return label;
}

} // namespace

CScannerFAT::CScannerFAT(CScanner* scanner, bool fat16, bool fat32, int candidateLimit)
    : CScannerFatFamily(scanner, candidateLimit), m_fat16(fat16), m_fat32(fat32)
{
}

bool CScannerFAT::Mounts(int kind)
{
    return kind == FsFat || kind == FsFat32;
}

// Grades the copy in three steps, each result including the bits of the one before. A difference
// in layout fields or signature gives 0; one in hidden sectors, total, flags, info or backup
// sector, or serial gives 0x02; one elsewhere, such as in boot code or label, gives 0x42.
quint64 CScannerFAT::CompareBackup(const char* boot, const char* backup)
{
    const ByteReader a(boot, kBoot);
    const ByteReader b(backup, kBoot);
    if (a.LE16(11) != b.LE16(11) || a.U8(13) != b.U8(13) || a.LE16(14) != b.LE16(14) || a.U8(16) != b.U8(16)
        || a.LE32(36) != b.LE32(36) || a.LE32(44) != b.LE32(44) || a.LE16(510) != b.LE16(510))
        return 0;
    if (a.LE32(28) != b.LE32(28) || a.LE32(32) != b.LE32(32) || a.LE16(40) != b.LE16(40)
        || a.LE16(48) != b.LE16(48) || a.LE16(50) != b.LE16(50) || a.LE32(67) != b.LE32(67))
        return CVolumeFatFamily::CheckBootCopy;
    if (memcmp(boot, backup, kBoot) != 0)
        return CVolumeFatFamily::CheckBootCopy | CVolumeFatFamily::CheckBootPartlyMatches;
    return CVolumeFatFamily::CheckBootCopy | CVolumeFatFamily::CheckBootPartlyMatches | CVolumeFatFamily::CheckBootMatches;
}

bool CScannerFAT::IsFatHead(const char* sector, int kind, quint8 media)
{
    const ByteReader fat(sector, 8);
    // The top four bits of a FAT32 entry are reserved, so they are masked out.
    if (kind == FsFat32)
        return (fat.LE32(0) & 0x0FFFFFFF) == (0x0FFFFF00u | media) && (fat.LE32(4) & 0x0FFFFFFF) == 0x0FFFFFFF;
    // Three bytes hold both first entries of a FAT12 but only half of entry 1 of a FAT16, whose
    // shutdown and error flags in the high byte are thus not compared. Media 0xF8 needs the bytes
    // F8 FF FF.
    const quint32 head = quint32(fat.U8(0)) | quint32(fat.U8(1)) << 8 | quint32(fat.U8(2)) << 16;
    return head == (0xFFFF00u | media);
}

bool CScannerFAT::ReadRoot(const char* sector, unsigned records, Candidate* c)
{
    QString label;
    QDateTime date;
    if (!FAT_CheckRootDirectory(reinterpret_cast<const quint8*>(sector), records, &label, &date))
        return false;
    // Without a label record the boot sector's label stands.
    if (!label.isEmpty())
        c->label = label.left(12);
    // Dates before 1970 become 0, which MakeVolume treats as unknown.
    if (date.isValid())
        c->created = quint32(qMax<qint64>(0, date.toSecsSinceEpoch()));
    return true;
}

CVolume* CScannerFAT::MakeVolume(const Candidate& c)
{
    const ByteReader boot(c.boot);
    const bool fat32 = c.kind == FsFat32;
    const quint32 serial = boot.LE32(fat32 ? 67 : 39);
    const quint16 bytesPerSector = boot.LE16(11);
    const QDateTime created = c.created ? QDateTime::fromSecsSinceEpoch(c.created, Qt::UTC) : QDateTime();
    return new CVolumeFAT(m_scanner->GetDevice(), c.position, c.sectorCount, FileSystemKind(c.kind),
                          c.label.trimmed(), serial, ShiftFor(bytesPerSector ? bytesPerSector : 512), c.passed,
                          c.expected, c.boot, created);
}

bool CScannerFAT::ScanSector(quint64 a, int kind, bool fileRecord, const char* bytes, quint64* skip)
{
    Q_UNUSED(fileRecord);
    if (!((kind == FsFat && m_fat16) || (kind == FsFat32 && m_fat32)))
        return true;
    const ByteReader b(bytes, kBoot);
    const bool fat32 = kind == FsFat32;
    Candidate c;
    c.boot = QByteArray(bytes, kBoot);
    c.kind = kind;
    c.position = a;
    // A zero sector size counts as 512, so the division below cannot fail.
    const quint32 d = b.LE16(11) ? b.LE16(11) : 512;
    const quint32 fatSize = fat32 ? b.LE32(36) : b.LE16(22);
    const quint32 fats = b.U8(16);
    const quint32 reserved = b.LE16(14);
    // With 512 root entries, two FATs of 200 sectors and 1 reserved, data starts at 32 + 400 + 1 =
    // 433. A total of 1000 with 8 sectors per cluster is then cut to 433 + 560 = 993.
    const quint64 dataStart = quint64(b.LE16(17)) * 32 / d + quint64(fatSize) * fats + reserved;
    // Normally one of the two total fields is zero, so the sum is the one in use.
    const quint64 total = quint64(b.LE32(32)) + b.LE16(19);
    const quint64 spc = b.U8(13);
    // Cut to whole clusters; a total below the data start keeps the data start.
    c.sectorCount = dataStart + (total > dataStart ? (total - dataStart) / qMax<quint64>(spc, 1) * spc : 0);
    c.media = b.U8(21);
    c.passed = CVolumeFatFamily::CheckPrimaryBoot;
    c.firstFat = a + reserved;
    c.secondFat = fats >= 2 ? c.firstFat + fatSize : 0;
    if (!fat32) {
        c.label = OemLabel(bytes + 43);
        c.rootSector = a + reserved + quint64(fats) * fatSize;
        // Bit 0x10 is expected only where there is a second FAT to test.
        c.expected = fats >= 2 ? 0x39 : 0x29;
    } else {
        c.label = OemLabel(bytes + 71);
        const quint16 backup = b.LE16(50);
        c.backupSector = backup ? a + backup : 0;
        c.rootSector = c.firstFat + quint64(fats) * fatSize;
        // A backup adds 0x46, the bits CompareBackup can return: 0x39 becomes 0x7F.
        c.expected = backup ? (fats >= 2 ? 0x7F : 0x6F) : (fats >= 2 ? 0x39 : 0x29);
    }
    // A FAT32 boot sector may be the backup of a main boot sector that is gone.
    return TakeBootSector(c, fat32 ? b.LE16(50) : 0, skip);
}

// Moves the positions back by the same distance: a backup at 1006 with back 6 and first FAT at
// 1038 gives a main at 1000 with its FAT at 1032. Only the copy has been seen, so only its bit is
// passed.
CScannerFAT::Candidate CScannerFAT::BackupOf(const Candidate& backup, quint64 back)
{
    Candidate main = backup;
    main.position = backup.position - back;
    main.passed = CVolumeFatFamily::CheckBootCopy;
    main.backupSector = 0;
    main.firstFat -= back;
    // Zero means no second FAT and must not wrap around.
    main.secondFat = main.secondFat ? main.secondFat - back : 0;
    main.rootSector -= back;
    main.expected = ByteReader(backup.boot).U8(16) >= 2 ? 0x7F : 0x6F;
    return main;
}

// Asked for by the user: made whatever the candidates' limit.
CVolume* CScannerFAT::BuildVolume(int kind, quint64 first, quint64 count)
{
    // The boot sector's total field and Parse both limit a volume to 32-bit sector counts.
    if ((kind != FsFat && kind != FsFat32) || count > 0xFFFFFFFFull)
        return nullptr;
    CDevice* device = m_scanner->GetDevice();
    if (!device)
        return nullptr;
    Candidate c;
    c.kind = kind;
    c.position = first;
    c.sectorCount = count;
    c.expected = kind == FsFat32 ? 0x7F : 0x39;
    const quint32 sectorSize = device->GetSectorSize();
    if (ReadBootAt(first, kind, &c.boot)) {
        c.passed = CVolumeFatFamily::CheckPrimaryBoot;
    } else {
        // A boot sector made here earns no primary boot bit, so passed stays 0 at this point. A
        // start beyond 32 bits is clamped rather than wrapped.
        if (!FAT_BuildBootSector(c.boot.data(), kind, quint32(qMin<quint64>(first, 0xFFFFFFFFull)), quint32(count),
                                 quint16(device->GetTracksPerCylinder()), quint16(device->GetSectorsPerTrack()),
                                 sectorSize, device->GetDeviceType(), 255, QDateTime::currentDateTime(), QString()))
            return nullptr;
    }
    const ByteReader b(c.boot);
    const bool fat32 = kind == FsFat32;
    const quint32 fatSize = fat32 ? b.LE32(36) : b.LE16(22);
    c.media = b.U8(21);
    c.firstFat = first + b.LE16(14);
    c.secondFat = c.firstFat + fatSize;
    c.rootSector = c.firstFat + 2ull * fatSize;
    if (fat32) {
        const quint16 backup = b.LE16(50);
        c.backupSector = backup ? first + backup : 0;
        CompareBuiltBackup(&c);
    }
    return BuildCandidate(c);
}

QByteArray CScannerFAT::Record(const Candidate& c)
{
    // Filled on the stack: the compiler cannot follow a fresh QByteArray's
    // size into its data and warns of writes past it.
    char r[kRecordSize] = {};
    PutCommonFields(r, c, kPlaces);
    // These three fields fill gaps that kPlaces leaves: 512 to 515, 556 to 559, and 576.
    StateBytes::Put(r + 512, quint64(c.kind), 4);
    StateBytes::Put(r + 556, c.created, 4);
    StateBytes::Put(r + 576, c.media, 1);
    return QByteArray(r, kRecordSize);
}

bool CScannerFAT::Parse(const char* r, Candidate* c)
{
    GetCommonFields(r, c, kPlaces);
    c->kind = int(StateBytes::Get(r + 512, 4));
    c->created = quint32(StateBytes::Get(r + 556, 4));
    c->media = quint8(r[576]);
    // The candidate is already overwritten when this returns false, so callers must not use it
    // then.
    return (c->kind == FsFat || c->kind == FsFat32) && c->sectorCount != 0 && c->sectorCount <= 0xFFFFFFFFull;
}

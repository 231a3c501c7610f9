/*
 * Turns exFAT boot sectors met by a device scan, or a range named by the user, into candidates and
 * then volumes. A candidate carries its boot bytes, and Locate works out from them where the FATs
 * and the root folder lie. The base class drives the checks and relies on this class for the exFAT
 * parts: comparing the backup, knowing a FAT's head and reading the root's records.
 */
#include "CScannerEXFAT.h"

#include "FS/DetectorState.h"

#include "CDevice.h"
#include "CScanner.h"
#include "CVolumeEXFAT.h"
#include "Core/CStateStream.h"
#include "FileSystemRecognition.h"
#include "KernelEnums.h"
#include "Structures/ByteReader.h"
#include "Structures/ExfatBootSector.h"
#include "Structures/ExfatDirectory.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kBoot = 512;
constexpr quint64 kBackup = 12;

// The positions a boot sector at `a` points to.
void Locate(CScannerEXFAT::Candidate* c, quint64 a)
{
    // With the boot sector at 2048, a heap offset of 4096, root cluster 5 and a cluster shift of
    // 3, the root lies at 2048 + 4096 + (3 << 3) = 6168, since the heap begins with cluster 2.
    const ByteReader b(c->boot);
    const quint32 fatOffset = b.LE32(80);
    const quint32 fatLength = b.LE32(84);
    const quint32 heap = b.LE32(88);
    const quint32 rootCluster = b.LE32(96);
    const quint8 clusterShift = b.U8(109);
    c->firstFat = a + fatOffset;
    c->secondFat = b.U8(110) >= 2 ? c->firstFat + fatLength : 0;
    // A root cluster below 2 or a shift past 63 points nowhere sensible: the check fails on its own.
    const quint64 rootIndex = rootCluster >= 2 ? quint64(rootCluster - 2) : 0;
    c->rootSector = a + heap + (clusterShift < 32 ? rootIndex << clusterShift : 0);
}

} // namespace

CScannerEXFAT::CScannerEXFAT(CScanner* scanner, int candidateLimit) : CScannerFatFamily(scanner, candidateLimit) {}

bool CScannerEXFAT::Mounts(int kind)
{
    return kind == FsExFat;
}

quint64 CScannerEXFAT::CompareBackup(const char* boot, const char* backup)
{
    // A difference in the layout fields, the flags or the end signature gives 0. One in the name,
    // partition offset, volume length, serial number or revision gives 0x02, and one elsewhere,
    // such as the percent-in-use byte at 112, gives 0x42.
    const ByteReader a(boot, kBoot);
    const ByteReader b(backup, kBoot);
    for (size_t at : {80, 84, 88, 92, 96})
        if (a.LE32(at) != b.LE32(at))
            return 0;
    if (a.LE16(106) != b.LE16(106) || a.U8(108) != b.U8(108) || a.U8(109) != b.U8(109) || a.U8(110) != b.U8(110)
        || a.LE16(510) != b.LE16(510))
        return 0;
    if (memcmp(boot + 3, backup + 3, 8) != 0 || a.LE64(64) != b.LE64(64) || a.LE64(72) != b.LE64(72)
        || a.LE32(100) != b.LE32(100) || a.LE16(104) != b.LE16(104))
        return CVolumeFatFamily::CheckBootCopy;
    const quint64 fields = CVolumeFatFamily::CheckBootCopy | CVolumeFatFamily::CheckBootPartlyMatches;
    return memcmp(boot, backup, kBoot) != 0 ? fields : fields | CVolumeFatFamily::CheckBootMatches;
}

bool CScannerEXFAT::FatHeadOf(const char* sector, const Candidate&)
{
    const ByteReader fat(sector, 8);
    return fat.LE32(0) == 0xFFFFFFF8u && fat.LE32(4) == 0xFFFFFFFFu;
}

bool CScannerEXFAT::ReadRoot(const char* sector, unsigned records, Candidate* c)
{
    QString label;
    if (!EXFAT_CheckRootDirectory(reinterpret_cast<const quint8*>(sector), records, &label))
        return false;
    if (!label.isEmpty())
        c->label = label.left(12);
    return true;
}

CVolume* CScannerEXFAT::MakeVolume(const Candidate& c)
{
    // Mount works out the passed checks afresh from the boot bytes handed over here, so c.passed
    // is not the volume's final result.
    return new CVolumeEXFAT(m_scanner->GetDevice(), c.position, c.sectorCount, c.label.trimmed(), c.passed,
                            c.expected, c.boot);
}

bool CScannerEXFAT::ScanSector(quint64 a, int kind, bool fileRecord, const char* bytes, quint64* skip)
{
    Q_UNUSED(fileRecord);
    if (kind != FsExFat)
        return true;
    const ByteReader b(bytes, kBoot);
    Candidate c;
    c.boot = QByteArray(bytes, kBoot);
    c.position = a;
    c.sectorCount = b.LE64(72);
    c.passed = CVolumeFatFamily::CheckPrimaryBoot;
    c.backupSector = a + kBackup;
    c.expected = b.U8(110) >= 2 ? 0x7F : 0x6F;
    Locate(&c, a);
    // The sector may be the backup of a main boot region that is gone.
    return TakeBootSector(c, kBackup, skip);
}

CScannerEXFAT::Candidate CScannerEXFAT::BackupOf(const Candidate& backup, quint64 back)
{
    Candidate main = backup;
    // The position must be at least `back`, or the unsigned subtraction wraps. Locate runs again
    // because offsets count from the volume's start: with a FAT offset of 128, a backup at 2060
    // points to 2188, its main region at 2048 to 2176.
    main.position = backup.position - back;
    main.passed = CVolumeFatFamily::CheckBootCopy;
    main.backupSector = 0;
    Locate(&main, main.position);
    return main;
}

// Asked for by the user: made whatever the candidates' limit.
CVolume* CScannerEXFAT::BuildVolume(int kind, quint64 first, quint64 count)
{
    CDevice* device = m_scanner->GetDevice();
    if (kind != FsExFat || !device)
        return nullptr;
    Candidate c;
    c.position = first;
    c.sectorCount = count;
    c.expected = 0x6F;
    const quint32 sectorSize = device->GetSectorSize();
    if (ReadBootAt(first, FsExFat, &c.boot)) {
        c.passed = CVolumeFatFamily::CheckPrimaryBoot;
    } else {
        // `passed` stays 0 on this path: a boot sector made from the range proves nothing about
        // the disk.
        quint32 bitmap = 0, upcase = 0;
        if (!EXFAT_BuildBootSector(c.boot.data(), first, count, sectorSize, device->GetDeviceType(), 255, &bitmap,
                                   &upcase))
            return nullptr;
    }
    c.backupSector = first + kBackup;
    Locate(&c, first);
    // No second FAT is checked.
    CompareBuiltBackup(&c);
    return BuildCandidate(c);
}

QByteArray CScannerEXFAT::Record(const Candidate& c)
{
    QByteArray record(kRecordSize, '\0');
    PutCommonFields(record.data(), c, kPlaces);
    return record;
}

bool CScannerEXFAT::Parse(const char* r, Candidate* c)
{
    GetCommonFields(r, c, kPlaces);
    // A zero-filled record has no sectors and is refused here.
    return c->sectorCount != 0;
}

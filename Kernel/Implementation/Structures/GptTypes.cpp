/*
 * Translates partition types between MBR bytes, GPT type GUIDs and display names. GUIDs cross the
 * interface as 16 bytes in disk order, while the tables hold them as text, so lookups pass through
 * ToDisk before comparing or returning. kPairs serves both directions of conversion; kGptOnly
 * supplies names only, so its types never gain an MBR byte.
 */
#include "GptTypes.h"

#include <QUuid>

#include <cstring>

namespace {

// The searches stop at the first matching row, so a GUID or MBR byte repeated further down would
// never be reached.
struct TypePair {
    quint8 mbr;          // the byte a GPT type converts back to
    const char* guid;
    const char* name;
};

// One row per GPT type that has an MBR partner. Several FAT bytes share the
// basic data type; it converts back to 0x07, as other partitioners do.
const TypePair kPairs[] = {
    {0x07, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Basic data partition"},
    {0x83, "0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem"},
    {0x82, "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
    {0x8E, "E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
    {0xFD, "A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
    {0xEF, "C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI system partition"},
    {0x27, "DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows recovery environment"},
    {0xAF, "48465300-0000-11AA-AA11-00306543ECAC", "HFS+"},
    {0xA5, "516E7CB4-6ECF-11D6-8FF8-00022D09712B", "UFS"},
};

// Types that only exist on GPT disks, named for the refusal.
const TypePair kGptOnly[] = {
    {0, "E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
    {0, "5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "LDM metadata"},
    {0, "AF9B60A0-1431-4F62-BC68-33B1C4B9D0BA", "LDM data"},
    {0, "6A898CC3-1DD2-11B2-99A6-080020736631", "ZFS"},
    {0, "21686148-6449-6E6F-744E-656564454649", "BIOS boot partition"},
    {0, "4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", "Linux x86-64 root"},
    {0, "933AC7E1-2EB4-4F13-B844-0E14E2AEF915", "Linux home"},
    {0, "BC13C2FF-59E6-4262-A352-B275FD6F7172", "Linux extended boot"},
};

// The text EBD0A0A2-B9E5-4433-87C0-... becomes A2 A0 D0 EB E5 B9 33 44 87 C0 and so on. Shifts
// instead of a copy of the struct keep the result independent of the machine's byte order.
// GuidText is the inverse, so both must change together.
void ToDisk(const QUuid& uuid, quint8* out)
{
    // Mixed order: the first three fields little-endian, the rest as written.
    for (int i = 0; i < 4; ++i)
        out[i] = quint8(uuid.data1 >> (8 * i));
    out[4] = quint8(uuid.data2);
    out[5] = quint8(uuid.data2 >> 8);
    out[6] = quint8(uuid.data3);
    out[7] = quint8(uuid.data3 >> 8);
    std::memcpy(out + 8, uuid.data4, 8);
}

// Parses the text anew on each call; guid must point to 16 readable bytes.
bool Same(const quint8* guid, const char* text)
{
    quint8 bytes[kGuidBytes];
    ToDisk(QUuid(QString::fromLatin1(text)), bytes);
    return std::memcmp(guid, bytes, kGuidBytes) == 0;
}

} // namespace

bool GptTypeOfMbrType(quint8 type, quint8 (&guid)[kGuidBytes], QString* name)
{
    quint8 partner = type;
    switch (type) {
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E:
        // Folding comes before the search because kPairs has no rows for these bytes: 0x0C finds
        // the 0x07 row, and converting its GUID back gives 0x07, not 0x0C.
        partner = 0x07;
        break;
    default:
        break;
    }
    for (const TypePair& pair : kPairs)
        if (pair.mbr == partner) {
            ToDisk(QUuid(QString::fromLatin1(pair.guid)), guid);
            if (name)
                *name = QString::fromLatin1(pair.name);
            return true;
        }
    // Without a partner, guid and name keep what the caller had in them, so the result must be
    // tested first.
    return false;
}

quint8 MbrTypeOfGptType(const quint8* guid)
{
    for (const TypePair& pair : kPairs)
        if (Same(guid, pair.guid))
            return pair.mbr;
    // 0 is free to mean "no partner" because no row of kPairs uses it. A type listed in kGptOnly
    // ends here too.
    return 0;
}

QString GptTypeName(const quint8* guid)
{
    for (const TypePair& pair : kPairs)
        if (Same(guid, pair.guid))
            return QString::fromLatin1(pair.name);
    for (const TypePair& pair : kGptOnly)
        if (Same(guid, pair.guid))
            return QString::fromLatin1(pair.name);
    // An unknown type still gets a distinct label, its own GUID text.
    return GuidText(guid);
}

QString MbrTypeName(quint8 type)
{
    const char* what = nullptr;
    switch (type) {
    case 0x01: case 0x04: case 0x06: case 0x0E: what = "FAT"; break;
    case 0x05: case 0x0F: case 0x85: what = "extended"; break;
    case 0x07: what = "NTFS/exFAT"; break;
    case 0x0B: case 0x0C: what = "FAT32"; break;
    case 0x11: case 0x14: case 0x16: case 0x1B: case 0x1C: case 0x1E: what = "hidden FAT"; break;
    case 0x12: what = "vendor diagnostics"; break;
    case 0x17: what = "hidden NTFS"; break;
    case 0x27: what = "recovery environment"; break;
    case 0x42: what = "dynamic disk"; break;
    case 0x82: what = "Linux swap"; break;
    case 0x83: what = "Linux"; break;
    case 0x8E: what = "Linux LVM"; break;
    case 0xA5: what = "FreeBSD"; break;
    case 0xA6: what = "OpenBSD"; break;
    case 0xA9: what = "NetBSD"; break;
    case 0xAF: what = "HFS+"; break;
    case 0xBF: what = "Solaris"; break;
    case 0xEE: what = "GPT protective"; break;
    case 0xEF: what = "EFI system"; break;
    case 0xFD: what = "Linux RAID"; break;
    default: break;
    }
    // Padding to two hex digits turns 7 into "0x07"; a byte without a known meaning is returned in
    // this form alone.
    const QString byte = QStringLiteral("0x%1").arg(type, 2, 16, QLatin1Char('0'));
    return what ? QStringLiteral("%1 (%2)").arg(byte, QLatin1String(what)) : byte;
}

void NewGuid(quint8 (&guid)[kGuidBytes])
{
    ToDisk(QUuid::createUuid(), guid);
}

QString GuidText(const quint8* guid)
{
    QUuid uuid;
    // Widening to quint32 before shifting matters for the top byte: as a promoted int, a value of
    // 0x80 or more shifted by 24 would reach the sign bit.
    uuid.data1 = quint32(guid[0]) | quint32(guid[1]) << 8 | quint32(guid[2]) << 16 | quint32(guid[3]) << 24;
    uuid.data2 = quint16(guid[4] | guid[5] << 8);
    uuid.data3 = quint16(guid[6] | guid[7] << 8);
    std::memcpy(uuid.data4, guid + 8, 8);
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

/*
 * Turns numeric codes into English display texts. Dense codes index a plain array through
 * TableText, sparse ones are found by binary search through FindCodeName, and attribute bits are
 * joined into a list. Codes outside a table yield a fallback text instead of failing, so callers
 * may pass values straight from a device or file. Kernel error texts may also embed a system
 * message or a reason given by the caller. The tables are constant, and their order is part of
 * their meaning.
 */
#include "KernelTexts.h"

#include "KernelErrors.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// The array is taken by reference so that N is its real length and the bound follows the table
// when rows are added. Taking code as unsigned means a negative value converted by a caller
// becomes huge and gets the fallback.
template <size_t N>
QString TableText(const char* const (&table)[N], uint code, const char* fallback)
{
    return QString::fromLatin1(code < N ? table[code] : fallback);
}

// Indexed by the kind passed to GetFileSystemName: 0 is "Unallocated", 10 is "NTFS", 23 is "ApFS",
// and 24 or more gives "Unknown". New names belong at the end, or the later kinds shift.
const char* const kFileSystemNames[] = {
    "Unallocated", "Extended", "Metadata Area", "Data Area", "Microsoft reserved",
    "Partition BSD", "Partition WSS", "FAT", "FAT32", "exFAT", "NTFS", "UDF", "CDFS",
    "HFS+", "Ext2", "Ext3", "Ext4", "UFS", "ReFS", "ZFS", "BtrFS", "XFS", "JFS", "ApFS",
};

// Kind 0 has the same text as the fallback, so an unknown kind cannot be told from kind 0 by its
// name.
const char* const kDeviceKindNames[] = {
    "Unknown Device", "Floppy Disk", "Fixed Disk", "Removable Disk", "CDRom Disk",
    "Virtual Manager", "Virtual Device", "RAID Assembly",
};

// Must keep the same order and length as kPartitioningLongNames, since GetPartitioningName uses
// one kind for both: kind 3 is "GPT" here and "GUID Partition Table" there.
const char* const kPartitioningShortNames[] = {
    "RAW", "ONE", "MBR", "GPT", "LVM", "ZFS", "MAN",
};

const char* const kPartitioningLongNames[] = {
    "Raw (not partitioned)", "Device as Volume", "Master Boot Record", "GUID Partition Table",
    "Logical Volume Manager", "Device as ZFS component", "Virtual Manager",
};

const char* const kStorageKindNames[] = {
    "Data Storage Device", "RAW Data (Binary) Disk Image", "Varnu Disk Image",
    "Virtual PC Disk Image", "Virtual Machine (VMWare) Disk Image",
    "Fragmented RAW Data Disk Image", "Varnu Backup Image",
};

// Kind 0 is an empty text, unlike a kind past the end, which shows as "Unknown". Callers that
// print the name must allow for an empty one.
const char* const kRaidKindNames[] = {
    "", "Simple volume", "Spanned array", "Stripe (RAID 0)", "Mirror (RAID 1)",
    "RAID 5 (left asynchronous) - Default", "RAID 5 (left synchronous)",
    "RAID 5 (right asynchronous)", "RAID 5 (right synchronous)",
};

// Ratings rise from worst to best after 0, "Invalid": 1 is "Very Bad" and 8 is "Excellent". A
// rating above 8 gives an empty text.
const char* const kHealthRatingNames[] = {
    "Invalid", "Very Bad", "Bad", "Poor", "Not Bad", "Acceptable", "Good", "Very Good", "Excellent",
};

// Indexed by kernel error code. The rows holding %1 must be exactly those whose codes
// TakesSystemMessage accepts: a row left out there would show a bare %1, and one listed without
// the marker would lose its message and make QString::arg print a warning.
const char* const kKernelErrorTexts[] = {
    "Valid",
    "Parameter is not valid",
    "File opening or reading error (%1)",
    "File creating or writing error (%1)",
    "File format is invalid",
    "File information does not match selected device",
    "Error reading device (%1)",
    "Error writing device (%1)",
    "Error updating device (%1)",
    "Device is locked by other process",
    "Function is not supported for LDM/LVM/WSS devices",
    "Device is not ready",
    "Device is not initialized",
    "Function is not supported for the device partitioning schema",
    "Function is not supported for the device type",
    "Signature 0x55AA is missing in MBR/Partition Table",
    "Partition size exceeds device size",
    "Unknown File System",
    "Partition cannot start from zero sector",
    "MBR or Partition Table contains invalid records",
    "Unable to create the second extended partition",
    "Impossible to place partition having last sector larger than 0xFFFFFFFF on devices having MBR",
    "Impossible to place partition outside of target area on devices having GPT",
    "GPT is damaged",
    "Overlapped partition detected",
    "Partition already exists",
    "MBR or GPT is fully loaded and does not have empty records to store partition information",
    "Partition is not found",
    "Partition has been created, however for some reason still cannot be found on a device",
    "The disk no longer holds what this change wrote; it was changed since and is left as it is",
};

// The system call (or the system file read) behind each PlatformOp code, as
// the platform layer makes it.
const char* const kPlatformOpNames[] = {
    "uname",
    "sysfs geometry read",
    "stat",
    "sysfs partition read",
    "sysfs holders read",
    "ioctl(BLKRRPART)",
    "sysfs partition table read",
    "mount table read",
    "mount table read",
    "mount table read",
    "statfs",
    "open(O_EXCL)",
    "umount2",
    "close",
    "umount2",
    "mount",
    "volume label write",
    "open(O_CREAT)",
    "open",
    "fstat",
    "lseek",
    "preadv",
    "pwrite",
    "ftruncate",
    "close",
    "utimensat",
    "chmod",
    "unlink",
    "rename",
    "mkdir",
};

// One attribute bit's two forms. A null longName makes the long text show the bit's value, while a
// null letter drops the bit from the short text.
struct AttributeName {
    const char* longName;
    const char* letter;
};

// Indexed by bit number; bits without a name show as their hexadecimal value.
const AttributeName kAttributeNames[32] = {
    {"Read Only", "R"},  // 0x1
    {"Hidden", "H"},  // 0x2
    {"System", "S"},  // 0x4
    {"Volume", "V"},  // 0x8
    {"Directory", "D"},  // 0x10
    {"Archive", "A"},  // 0x20
    {"Device", nullptr},  // 0x40
    {"Normal", "N"},  // 0x80
    {"Temporary", "T"},  // 0x100
    {"Sparse", nullptr},  // 0x200
    {"Reparse", nullptr},  // 0x400
    {"Compressed", "C"},  // 0x800
    {"Offline", "O"},  // 0x1000
    {"Not Indexed", "I"},  // 0x2000
    {"Encrypted", "E"},  // 0x4000
    {"Link", "L"},  // 0x8000
    {"Deduplicated", "L"},  // 0x10000
    {nullptr, nullptr},  // 0x20000
    {nullptr, nullptr},  // 0x40000
    {nullptr, nullptr},  // 0x80000
    {nullptr, nullptr},  // 0x100000
    {nullptr, nullptr},  // 0x200000
    {nullptr, nullptr},  // 0x400000
    {"Virtual", nullptr},  // 0x800000
    {"By Signature", nullptr},  // 0x1000000
    {"$UsnJrnl$J file", nullptr},  // 0x2000000
    {"$LogFile file", nullptr},  // 0x4000000
    {"Named Stream", nullptr},  // 0x8000000
    {"Resident", nullptr},  // 0x10000000
    {"Not Clustered", nullptr},  // 0x20000000
    {"Not Public", nullptr},  // 0x40000000
    {"Deleted", nullptr},  // 0x80000000
};

// A row of a table with gaps in its codes. FindCodeName needs the rows in ascending order of code.
struct CodeName {
    uint code;
    const char* name;
};

// Codes 29, 31 and 32 have no row and are reported like a missing version. A new row must go in at
// its place by code, not at the end.
const CodeName kAtaVersionNames[] = {
    {1, "ATA-1 X3T9.2 781D prior to revision 4"},
    {2, "ATA-1 published, ANSI X3.221-1994"},
    {3, "ATA-1 X3T9.2 781D revision 4"},
    {4, "ATA-2 published, ANSI X3.279-1996"},
    {5, "ATA-2 X3T10 948D prior to revision 2k"},
    {6, "ATA-3 X3T10 2008D revision 1"},
    {7, "ATA-2 X3T10 948D revision 2k"},
    {8, "ATA-3 X3T10 2008D revision 0"},
    {9, "ATA-2 X3T10 948D revision 3"},
    {10, "ATA-3 published, ANSI X3.298-199x"},
    {11, "ATA-3 X3T10 2008D revision 6"},
    {12, "ATA-3 X3T13 2008D revision 7 and 7a"},
    {13, "ATA/ATAPI-4 X3T13 1153D revision 6"},
    {14, "ATA/ATAPI-4 T13 1153D revision 13"},
    {15, "ATA/ATAPI-4 X3T13 1153D revision 7"},
    {16, "ATA/ATAPI-4 T13 1153D revision 18"},
    {17, "ATA/ATAPI-4 T13 1153D revision 15"},
    {18, "ATA/ATAPI-4 published, ANSI NCITS 317-1998"},
    {19, "ATA/ATAPI-5 T13 1321D revision 3"},
    {20, "ATA/ATAPI-4 T13 1153D revision 14"},
    {21, "ATA/ATAPI-5 T13 1321D revision 1"},
    {22, "ATA/ATAPI-5 published, ANSI NCITS 340-2000"},
    {23, "ATA/ATAPI-4 T13 1153D revision 17"},
    {24, "ATA/ATAPI-6 T13 1410D revision 0"},
    {25, "ATA/ATAPI-6 T13 1410D revision 3a"},
    {26, "ATA/ATAPI-7 T13 1532D revision 1"},
    {27, "ATA/ATAPI-6 T13 1410D revision 2"},
    {28, "ATA/ATAPI-6 T13 1410D revision 1"},
    {30, "ATA/ATAPI-7 T13 1532D revision 0"},
    {33, "ATA/ATAPI-7 T13 1532D revision 4a"},
    {34, "ATA/ATAPI-6 published, ANSI INCITS 361-2002"},
};

// Names are not unique: 13 and 201 are both "Soft Read Error Rate", and 193 and 225 share a name
// too. Code that needs to identify an attribute must use its id, not this text.
const CodeName kSmartAttributeNames[] = {
    {1, "Read Error Rate"},
    {2, "Throughput Performance"},
    {3, "Spin-Up Time"},
    {4, "Start/Stop Count"},
    {5, "Reallocated Sectors Count"},
    {6, "Read Channel Margin"},
    {7, "Seek Error Rate"},
    {8, "Seek Time Performance"},
    {9, "Power-On Hours Count"},
    {10, "Spin-up Retries"},
    {11, "Calibration Retries"},
    {12, "Power Cycle Count"},
    {13, "Soft Read Error Rate"},
    {100, "Erase/Program Cycles"},
    {103, "Translation Table Rebuild"},
    {108, "Unknown (108)"},
    {160, "Initial Bad Block Count"},
    {161, "Bad Block Count"},
    {162, "Spare Block Count"},
    {163, "Max Erase Count"},
    {164, "Min Erase Count"},
    {165, "Average Erase Count"},
    {166, "Minimum W/E Cycle"},
    {167, "Minimum Bad Block/Die"},
    {168, "SATA PHY Error Count"},
    {169, "Total Bad Block"},
    {170, "Reserved Block Count"},
    {171, "Program Fail Count"},
    {172, "Erase Fail Count"},
    {173, "Wear Leveller Worst Case Erase Count"},
    {174, "Unexpected Power Loss"},
    {175, "Program Fail Count Chip"},
    {176, "Erase Fail Count Chip"},
    {177, "Wear Leveling Count"},
    {178, "Used Reserved Block Count Chip"},
    {179, "Used Reserved Block Count Total"},
    {180, "Unused Reserved Block Count Total"},
    {181, "Program Fail Count Total"},
    {182, "Erase Fail Count Total"},
    {183, "SATA Downshifts"},
    {184, "End-to-End error"},
    {185, "Head Stability"},
    {186, "Induced Op-Vibration Detection"},
    {187, "Reported Uncorrectable Errors"},
    {188, "Command Timeout"},
    {189, "High Fly Writes"},
    {190, "Airflow Temperature Celsius"},
    {191, "G-Sense Error Rate"},
    {192, "Power-Off Retract Cycles"},
    {193, "Load/Unload Cycle Count"},
    {194, "HDA Temperature Celsius"},
    {195, "Hardware ECC Recovered"},
    {196, "Reallocated Event Count"},
    {197, "Current Pending Sectors"},
    {198, "Off-line Uncorrectable"},
    {199, "UDMA CRC Error Count"},
    {200, "Write Error Rate"},
    {201, "Soft Read Error Rate"},
    {202, "Data Address Mark Errors"},
    {203, "Run Out Cancel"},
    {204, "Soft ECC Corrections"},
    {205, "Thermal Asperity Rate"},
    {206, "Flying Height"},
    {207, "Spin High Current"},
    {208, "Spin Buzz"},
    {209, "Offline Seek Performance"},
    {220, "Disk Shift"},
    {221, "G-Sense Error Rate"},
    {222, "Loaded Hours"},
    {223, "Load/Unload Retry Count"},
    {224, "Load Friction"},
    {225, "Load/Unload Cycle Count"},
    {226, "Load-in Time"},
    {227, "Torque Amplification Count"},
    {228, "Power-off Retract Count"},
    {230, "GMR Head Amplitude"},
    {231, "Temperature Celsius"},
    {232, "Available Reserved Space"},
    {233, "Media Wearout Indicator"},
    {236, "Unstable Power Count"},
    {240, "Head Flying Hours"},
    {241, "Total LBAs Written"},
    {242, "Total LBAs Read"},
    {246, "Total Host Sector Write"},
    {247, "Host Program Page Count"},
    {248, "Background Program Page Count"},
    {249, "NAND Writes 1GiB"},
    {250, "Read Error Retry Rate"},
    {252, "Added Bad Flash Block Count"},
    {254, "Free Fall Sensor"},
};

template <size_t N>
const char* FindCodeName(const CodeName (&table)[N], uint code)
{
    // lower_bound stops at the first row whose code is not below the wanted one, so the match must
    // still be checked. In the ATA table, 29 stops at row 30 and yields null; 35 runs to the end,
    // which must be tested before the row is read.
    auto it = std::lower_bound(std::begin(table), std::end(table), code,
                               [](const CodeName& entry, uint value) { return entry.code < value; });
    return it != std::end(table) && it->code == code ? it->name : nullptr;
}

// The system's message on one line, as the texts embed it.
QString OneLineSystemMessage(int detail)
{
    // Only the line break characters are removed and no space takes their place, so a message of
    // several lines has its lines joined directly.
    QString message = GetSystemErrorText(detail);
    message.remove(QLatin1Char('\r'));
    message.remove(QLatin1Char('\n'));
    return message;
}

// Decides both whether detail is turned into a message and whether a caller's reason is used. For
// other known codes the two are ignored and the fixed text is returned.
bool TakesSystemMessage(int code)
{
    return code == KernelErrorFileRead || code == KernelErrorFileWrite || code == KernelErrorDeviceRead
        || code == KernelErrorDeviceWrite || code == KernelErrorDeviceUpdate;
}

} // namespace

QString GetFileSystemName(uint kind)
{
    return TableText(kFileSystemNames, kind, "Unknown");
}

QString GetDeviceKindName(uint kind)
{
    return TableText(kDeviceKindNames, kind, "Unknown Device");
}

QString GetPartitioningName(uint kind, bool longForm)
{
    return longForm ? TableText(kPartitioningLongNames, kind, "Unknown")
                    : TableText(kPartitioningShortNames, kind, "???");
}

QString GetStorageKindName(uint kind)
{
    return TableText(kStorageKindNames, kind, "Unknown Image");
}

QString GetRaidKindName(uint kind)
{
    return TableText(kRaidKindNames, kind, "Unknown");
}

QString GetHealthRatingName(uint rating)
{
    return TableText(kHealthRatingNames, rating, "");
}

QString GetKernelErrorText(int code, int detail)
{
    // The sign is tested before the cast, because a negative code would turn into a large unsigned
    // number.
    const bool known = code >= 0 && size_t(code) < std::size(kKernelErrorTexts);
    if (known && !TakesSystemMessage(code))
        return QString::fromLatin1(kKernelErrorTexts[code]);
    if (known)
        return QString::fromLatin1(kKernelErrorTexts[code]).arg(OneLineSystemMessage(detail));
    // An unknown code still passes on its detail as a system message, unless detail is 0 and there
    // is nothing to tell.
    if (detail == 0)
        return QStringLiteral("Unknown status");
    return QStringLiteral("Unknown status (%1)").arg(OneLineSystemMessage(detail));
}

// Prefers the caller's reason to the system message: with the row "Error reading device (%1)" and
// the reason "timeout" the text is "Error reading device (timeout)". An empty reason, an unknown
// code or a row without a message falls back to the overload above. The reason is inserted as
// given, line breaks included.
QString GetKernelErrorText(int code, int detail, const QString& reason)
{
    const bool known = code >= 0 && size_t(code) < std::size(kKernelErrorTexts);
    if (reason.isEmpty() || !known || !TakesSystemMessage(code))
        return GetKernelErrorText(code, detail);
    return QString::fromLatin1(kKernelErrorTexts[code]).arg(reason);
}

QString GetPlatformOpName(uint op)
{
    if (op < std::size(kPlatformOpNames))
        return QString::fromLatin1(kPlatformOpNames[op]);
    // Pads the number to eight hexadecimal digits, so 255 shows as "Unknown 0x000000ff".
    return QStringLiteral("Unknown 0x%1").arg(op, 8, 16, QLatin1Char('0'));
}

QString GetErrnoName(int value)
{
    // strerrorname_np is a glibc extension that returns the symbolic name, such as "ENOENT" for 2,
    // or null for a number it does not know. Zero and negative values skip the call and show as a
    // number, for example "errno 0".
    const char* name = value > 0 ? strerrorname_np(value) : nullptr;
    return name ? QString::fromLatin1(name) : QStringLiteral("errno %1").arg(value);
}

// Lists the set bits from lowest to highest. For 0x21 the long form is "Read Only, Archive" and
// the short form "RA". No bits set gives an empty text in both.
QString GetAttributesText(quint32 attributes, bool longForm)
{
    QString text;
    for (int bit = 0; bit < 32; ++bit) {
        // The shift is done on an unsigned value because bit 31 would not fit a signed int.
        const quint32 value = quint32(1) << bit;
        if (!(attributes & value))
            continue;
        const AttributeName& name = kAttributeNames[bit];
        if (!longForm) {
            // Bits without a letter vanish from the short form, so it can be empty although bits
            // are set, as for 0x200. "L" stands for two bits, 0x8000 and 0x10000, and 0x18000
            // gives "LL".
            if (name.letter)
                text += QLatin1String(name.letter);
        } else {
            // An unnamed bit appears as its own value: 0x20001 gives "Read Only, 0x20000".
            text += name.longName ? QString::fromLatin1(name.longName)
                                  : QStringLiteral("0x%1").arg(value, 0, 16);
            text += QLatin1String(", ");
        }
    }
    // Each name was followed by a comma and a space, so the last two characters go. The test for
    // an empty text covers attributes of 0.
    if (longForm && !text.isEmpty())
        text.chop(2);
    return text;
}

QString GetAtaVersionName(quint16 minorVersion)
{
    const char* name = FindCodeName(kAtaVersionNames, minorVersion);
    // Any code without a row gets this text, so a version newer than the table reads the same as
    // one the device did not report.
    return QString::fromLatin1(name ? name : "Device does not report version");
}

QString GetSmartAttributeName(uint id)
{
    // Only the low byte counts as the id: 261 is looked up as 5, "Reallocated Sectors Count". The
    // fallback shows the reduced number as well, so 300 gives "Unknown (44)".
    id %= 256;
    if (const char* name = FindCodeName(kSmartAttributeNames, id))
        return QString::fromLatin1(name);
    return QStringLiteral("Unknown (%1)").arg(id);
}

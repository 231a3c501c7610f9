/*
 * Pins the exact wording of the functions that turn kernel codes into display text, so that a
 * reordered table or a shifted code shows up as a wrong string. Lists of codes and strings go
 * through one helper where the function takes a single code or can be wrapped to do so; functions
 * that also take a detail or a form flag are looped over with a case struct of their own. Many
 * lists run past the highest known code to fix the fallback text as well. The tests share no
 * changing state, so they can run in any order.
 */
#include "KernelErrors.h"
#include "KernelTexts.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct CodeText {
    uint code;
    const char* text;
};

// Takes a function pointer or a lambda alike, as long as it can be called with one code and
// returns a QString. A failure is reported at the line inside this helper, so the code in the
// message is what tells which row was wrong.
template <typename Function>
void ExpectTexts(Function function, std::initializer_list<CodeText> cases)
{
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it. The std::string
    // on the left makes this a comparison of contents, not of pointers.
    for (const CodeText& c : cases)
        EXPECT_EQ(function(c.code).toStdString(), c.text) << "code " << c.code;
}

// The largest code there is, 0xFFFFFFFF, which is also what -1 becomes as a uint. A lookup that
// indexed a table without a range check would go wrong here first.
const uint kHuge = std::numeric_limits<uint>::max();

} // namespace

TEST(KernelTexts, FileSystemNames)
{
    // Codes 0 to 23 are named without a gap. Whoever names code 24 has to change its "Unknown" row
    // too.
    ExpectTexts(GetFileSystemName, {
        {0, "Unallocated"}, {1, "Extended"}, {2, "Metadata Area"}, {3, "Data Area"},
        {4, "Microsoft reserved"}, {5, "Partition BSD"}, {6, "Partition WSS"}, {7, "FAT"},
        {8, "FAT32"}, {9, "exFAT"}, {10, "NTFS"}, {11, "UDF"}, {12, "CDFS"}, {13, "HFS+"},
        {14, "Ext2"}, {15, "Ext3"}, {16, "Ext4"}, {17, "UFS"}, {18, "ReFS"}, {19, "ZFS"},
        {20, "BtrFS"}, {21, "XFS"}, {22, "JFS"}, {23, "ApFS"},
        {24, "Unknown"}, {25, "Unknown"}, {kHuge, "Unknown"},
    });
}

TEST(KernelTexts, DeviceStorageRaidAndHealthNames)
{
    // Code 0 and codes past 7 share one text, so "Unknown Device" alone does not tell whether the
    // code was in range.
    ExpectTexts(GetDeviceKindName, {
        {0, "Unknown Device"}, {1, "Floppy Disk"}, {2, "Fixed Disk"}, {3, "Removable Disk"},
        {4, "CDRom Disk"}, {5, "Virtual Manager"}, {6, "Virtual Device"}, {7, "RAID Assembly"},
        {8, "Unknown Device"}, {kHuge, "Unknown Device"},
    });
    ExpectTexts(GetStorageKindName, {
        {0, "Data Storage Device"}, {1, "RAW Data (Binary) Disk Image"}, {2, "Varnu Disk Image"},
        {3, "Virtual PC Disk Image"}, {4, "Virtual Machine (VMWare) Disk Image"},
        {5, "Fragmented RAW Data Disk Image"}, {6, "Varnu Backup Image"}, {7, "Unknown Image"},
    });
    // No RAID gives an empty text, while a code past the last one gives "Unknown"; callers can
    // tell the two apart.
    ExpectTexts(GetRaidKindName, {
        {0, ""}, {1, "Simple volume"}, {2, "Spanned array"}, {3, "Stripe (RAID 0)"},
        {4, "Mirror (RAID 1)"}, {5, "RAID 5 (left asynchronous) - Default"},
        {6, "RAID 5 (left synchronous)"}, {7, "RAID 5 (right asynchronous)"},
        {8, "RAID 5 (right synchronous)"}, {9, "Unknown"},
    });
    // The other way round from the RAID names: 0 has a word of its own, and codes past 8 give an
    // empty text.
    ExpectTexts(GetHealthRatingName, {
        {0, "Invalid"}, {1, "Very Bad"}, {2, "Bad"}, {3, "Poor"}, {4, "Not Bad"},
        {5, "Acceptable"}, {6, "Good"}, {7, "Very Good"}, {8, "Excellent"}, {9, ""}, {kHuge, ""},
    });
}

TEST(KernelTexts, PartitioningShortAndLongForms)
{
    ExpectTexts([](uint code) { return GetPartitioningName(code, false); }, {
        {0, "RAW"}, {1, "ONE"}, {2, "MBR"}, {3, "GPT"}, {4, "LVM"}, {5, "ZFS"}, {6, "MAN"},
        {7, "???"}, {kHuge, "???"},
    });
    ExpectTexts([](uint code) { return GetPartitioningName(code, true); }, {
        {0, "Raw (not partitioned)"}, {1, "Device as Volume"}, {2, "Master Boot Record"},
        {3, "GUID Partition Table"}, {4, "Logical Volume Manager"}, {5, "Device as ZFS component"},
        {6, "Virtual Manager"}, {7, "Unknown"},
    });
}

TEST(KernelTexts, KernelErrorFixedTextsIgnoreTheDetail)
{
    // Codes 2, 3, 6, 7 and 8 are left out because their texts carry a system message; the next
    // test covers them, and 29 as well.
    const CodeText cases[] = {
        {0, "Valid"},
        {1, "Parameter is not valid"},
        {4, "File format is invalid"},
        {5, "File information does not match selected device"},
        {9, "Device is locked by other process"},
        {10, "Function is not supported for LDM/LVM/WSS devices"},
        {11, "Device is not ready"},
        {12, "Device is not initialized"},
        {13, "Function is not supported for the device partitioning schema"},
        {14, "Function is not supported for the device type"},
        {15, "Signature 0x55AA is missing in MBR/Partition Table"},
        {16, "Partition size exceeds device size"},
        {17, "Unknown File System"},
        {18, "Partition cannot start from zero sector"},
        {19, "MBR or Partition Table contains invalid records"},
        {20, "Unable to create the second extended partition"},
        {21, "Impossible to place partition having last sector larger than 0xFFFFFFFF on devices having MBR"},
        {22, "Impossible to place partition outside of target area on devices having GPT"},
        {23, "GPT is damaged"},
        {24, "Overlapped partition detected"},
        {25, "Partition already exists"},
        {26, "MBR or GPT is fully loaded and does not have empty records to store partition information"},
        {27, "Partition is not found"},
        {28, "Partition has been created, however for some reason still cannot be found on a device"},
    };
    // Detail 0 stands for no system error and 21 for one that does have a message. The same text
    // for both shows that the detail is not appended to these codes.
    for (const CodeText& c : cases) {
        EXPECT_EQ(GetKernelErrorText(int(c.code), 0).toStdString(), c.text);
        EXPECT_EQ(GetKernelErrorText(int(c.code), 21).toStdString(), c.text);
    }
}

TEST(KernelTexts, KernelErrorTextsCarryTheSystemMessageOnOneLine)
{
    // The expected message is taken from the system at run time, so the test does not depend on
    // the system's wording. Line breaks are removed, not replaced by a space: "a\r\nb" becomes
    // "ab".
    auto oneLine = [](int detail) {
        return GetSystemErrorText(detail).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    };
    struct Case { int code; int detail; QString expected; };
    // Three rules meet here. Codes 2, 3, 6, 7 and 8 append the message whatever the detail is;
    // unknown codes such as 40 append it only when the detail is not 0; code 29 is a fixed text
    // and drops its detail of 55.
    const Case cases[] = {
        {2, 2, QStringLiteral("File opening or reading error (%1)").arg(oneLine(2))},
        {3, 5, QStringLiteral("File creating or writing error (%1)").arg(oneLine(5))},
        {6, 21, QStringLiteral("Error reading device (%1)").arg(oneLine(21))},
        {7, 19, QStringLiteral("Error writing device (%1)").arg(oneLine(19))},
        {8, 0, QStringLiteral("Error updating device (%1)").arg(oneLine(0))},   // even for success
        {40, 0, QStringLiteral("Unknown status")},
        {40, 5, QStringLiteral("Unknown status (%1)").arg(oneLine(5))},
        {-1, 0, QStringLiteral("Unknown status")},
        {29, 55, QStringLiteral("The disk no longer holds what this change wrote; it was changed since and is left as it is")},
        {30, 55, QStringLiteral("Unknown status (%1)").arg(oneLine(55))},
    };
    for (const Case& c : cases) {
        const QString text = GetKernelErrorText(c.code, c.detail);
        EXPECT_EQ(text, c.expected) << c.code << " " << c.detail;
        EXPECT_FALSE(text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')));
        // A format whose argument was not filled in would show its bare placeholder to the user.
        EXPECT_FALSE(text.contains(QLatin1String("%1")));
    }
}

TEST(KernelTexts, PlatformOpNamesAreTheLinuxCalls)
{
    // From 30 on the name is the number in hexadecimal, padded to eight digits: 30 becomes
    // 0x0000001e.
    ExpectTexts(GetPlatformOpName, {
        {0, "uname"}, {5, "ioctl(BLKRRPART)"}, {11, "open(O_EXCL)"}, {12, "umount2"},
        {17, "open(O_CREAT)"}, {18, "open"}, {19, "fstat"}, {20, "lseek"},
        {21, "preadv"}, {22, "pwrite"}, {23, "ftruncate"}, {24, "close"},
        {25, "utimensat"}, {26, "chmod"}, {27, "unlink"}, {28, "rename"}, {29, "mkdir"},
        {30, "Unknown 0x0000001e"}, {255, "Unknown 0x000000ff"}, {kHuge, "Unknown 0xffffffff"},
    });
    // Also covers the codes not spelled out above, such as 1 to 4. The search is case-sensitive
    // and looks for pieces of Windows call names.
    for (uint op = 0; op < 30; ++op) {
        const QString name = GetPlatformOpName(op);
        EXPECT_FALSE(name.contains(QLatin1String("DeviceIoControl")) || name.contains(QLatin1String("File"))
                     || name.contains(QLatin1String("Volume")))
            << op << " " << name.toStdString();
    }
    EXPECT_EQ(GetErrnoName(1), QStringLiteral("EPERM"));
    EXPECT_EQ(GetErrnoName(13), QStringLiteral("EACCES"));
    // A number without a name, 0 included, is printed in decimal instead of giving an empty text.
    EXPECT_EQ(GetErrnoName(0), QStringLiteral("errno 0"));
    EXPECT_EQ(GetErrnoName(100000), QStringLiteral("errno 100000"));
}

TEST(KernelTexts, AttributesText)
{
    struct Case { quint32 attributes; const char* longText; const char* letters; };
    // In the long form a bit without a name appears as its own hexadecimal value, so 0x420000
    // gives "0x20000, 0x400000"; the letters leave it out. Two bits can share a letter: 0x18000 is
    // 0x10000 plus 0x8000 and gives "LL". Of the 14 names in 0x3FFF, Device, Sparse and Reparse
    // have no letter, which leaves 11.
    const Case cases[] = {
        {0, "", ""},
        {0x21, "Read Only, Archive", "RA"},
        {0x18000, "Link, Deduplicated", "LL"},
        {0x40000, "0x40000", ""},
        {0x40040, "Device, 0x40000", ""},
        {0x420000, "0x20000, 0x400000", ""},
        {0x3FFF, "Read Only, Hidden, System, Volume, Directory, Archive, Device, Normal, Temporary, "
                 "Sparse, Reparse, Compressed, Offline, Not Indexed", "RHSVDANTCOI"},
        {0x4000, "Encrypted", "E"},
        {0xFF800000, "Virtual, By Signature, $UsnJrnl$J file, $LogFile file, Named Stream, Resident, "
                     "Not Clustered, Not Public, Deleted", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetAttributesText(c.attributes, true).toStdString(), c.longText) << std::hex << c.attributes;
        EXPECT_EQ(GetAttributesText(c.attributes, false).toStdString(), c.letters) << std::hex << c.attributes;
    }
}

TEST(KernelTexts, AtaVersionNames)
{
    // The codes do not follow the age of the standards: 6 is an ATA-3 draft, 7 an ATA-2 one. A
    // newer standard therefore cannot be found by comparing codes. The holes at 29, 31 and 32 give
    // the same text as 0 and codes past 34.
    ExpectTexts(GetAtaVersionName, {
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
        {0, "Device does not report version"},
        {29, "Device does not report version"},
        {31, "Device does not report version"},
        {32, "Device does not report version"},
        {35, "Device does not report version"},
        {0xFFFF, "Device does not report version"},
    });
}

TEST(KernelTexts, SmartAttributeNames)
{
    // Different numbers may share a name, as 13 and 201 do, so a name does not lead back to one
    // attribute. 0x1C2 is 450, and 450 - 256 = 194, the temperature. The fallback prints the
    // reduced number as well: 270 gives "Unknown (14)".
    ExpectTexts(GetSmartAttributeName, {
        {1, "Read Error Rate"},
        {5, "Reallocated Sectors Count"},
        {9, "Power-On Hours Count"},
        {13, "Soft Read Error Rate"},
        {201, "Soft Read Error Rate"},
        {191, "G-Sense Error Rate"},
        {221, "G-Sense Error Rate"},
        {193, "Load/Unload Cycle Count"},
        {225, "Load/Unload Cycle Count"},
        {100, "Erase/Program Cycles"},
        {108, "Unknown (108)"},
        {173, "Wear Leveller Worst Case Erase Count"},
        {194, "HDA Temperature Celsius"},
        {0x1C2, "HDA Temperature Celsius"},   // taken modulo 256
        {197, "Current Pending Sectors"},
        {249, "NAND Writes 1GiB"},
        {254, "Free Fall Sensor"},
        {0, "Unknown (0)"},
        {14, "Unknown (14)"},
        {229, "Unknown (229)"},
        {255, "Unknown (255)"},
        {256 + 14, "Unknown (14)"},
    });
}

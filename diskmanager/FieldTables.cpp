/*
 * Describes the on-disk layout of boot sectors, superblocks and MBR partition entries as constant
 * tables, and reads or changes single fields of a raw record through them. A caller takes the
 * field list for a file system kind from volumeFields and the number order from byteOrderOf, then
 * passes both with the record bytes to fieldValue, storeFieldValue or fieldText. The lists are
 * built from the tables on first use, kept for the rest of the run and carry names translated at
 * that moment. The accessors share one bounds test, so a field that does not fit the record is
 * refused instead of read or written past the end. The functions at the end judge an NTFS value
 * and unpack or pack the cylinder and sector word of an MBR entry.
 */
#include "FieldTables.h"

#include <QCoreApplication>

#include <algorithm>
#include <iterator>

namespace DiskManager {

namespace {

// One field of a layout in a form the compiler can lay down as constant data. build() turns it
// into a FieldDescriptor, whose member order differs: there the name comes third, here it is last.
struct Row {
    // Counted from the first byte of the record (or of the partition entry for kMbrEntry), not
    // from the start of the volume or disk. Two rows may name the same bytes, as the start sector
    // and start cylinder of an MBR entry do.
    int offset;
    // Length in bytes. The bootstrap areas and reserved blocks need more than one byte can count,
    // such as 448 for the FAT bootstrap code.
    quint16 size;
    // The kind of value, sorted by isIntegerCode and isHexCode. The number of bytes comes from
    // size and never from this code: the 3-byte jump instruction and the 448-byte bootstrap code
    // both carry 14.
    int code;
    // Only handed on to the descriptor. storeFieldValue does not look at it, so holding back an
    // edit is up to the caller.
    bool readOnly;
    // The untranslated English text. QT_TRANSLATE_NOOP only marks it for extraction; the lookup
    // happens in build(), which must use the same "QObject" context or the translation is not
    // found.
    const char* name;
};

// Short names for the readOnly column, so that a table row shows at a glance whether the field may
// be edited.
constexpr bool RO = true;
constexpr bool RW = false;

// FAT12 and FAT16.
const Row kFat[] = {
    {0, 3, 14, RO, QT_TRANSLATE_NOOP("QObject", "JMP instruction")},
    {3, 8, 8, RW, QT_TRANSLATE_NOOP("QObject", "System (OEM) ID")},
    {11, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Bytes per sector")},
    {13, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Sectors per cluster")},
    {14, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Reserved sectors")},
    {16, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Number of FATs")},
    {17, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Root entries")},
    {19, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Total sectors (under 32 MB)")},
    {21, 1, 14, RW, QT_TRANSLATE_NOOP("QObject", "Media descriptor")},
    {22, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Sectors per FAT")},
    {24, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Sectors per track")},
    {26, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Heads")},
    {28, 4, 3, RW, QT_TRANSLATE_NOOP("QObject", "Hidden Sectors")},
    {32, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Total sectors (over 32 MB)")},
    {36, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "BIOS Drive")},
    {37, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "(unused)")},
    {38, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Boot signature")},
    {39, 4, 14, RW, QT_TRANSLATE_NOOP("QObject", "Volume serial number")},
    {43, 11, 8, RW, QT_TRANSLATE_NOOP("QObject", "Volume label")},
    {54, 8, 8, RW, QT_TRANSLATE_NOOP("QObject", "File System ID")},
    {62, 448, 14, RW, QT_TRANSLATE_NOOP("QObject", "Bootstrap code")},
    {510, 2, 14, RW, QT_TRANSLATE_NOOP("QObject", "Signature (AA 55)")},
};

// FAT32 needs its own table because the layouts part at offset 36: here it starts a 4-byte sectors
// per FAT, in kFat it is the 1-byte BIOS drive. What follows moves along, so the volume label is
// at 71 instead of 43. The 16-bit root entries, total sectors and sectors per FAT at 17, 19 and 22
// are read-only, since FAT32 does not use them and has 32-bit fields at 32 and 36 for the two
// sizes. The rows cover bytes 0 to 511 without a gap.
const Row kFat32[] = {
    {0, 3, 7, RO, QT_TRANSLATE_NOOP("QObject", "JMP instruction")},
    {3, 8, 8, RW, QT_TRANSLATE_NOOP("QObject", "System (OEM) ID")},
    {11, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Bytes per sector")},
    {13, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Sectors per cluster")},
    {14, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Reserved sectors")},
    {16, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Number of FATs")},
    {17, 2, 3, RO, QT_TRANSLATE_NOOP("QObject", "(always zero)")},
    {19, 2, 3, RO, QT_TRANSLATE_NOOP("QObject", "(unused)")},
    {21, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Media descriptor")},
    {22, 2, 3, RO, QT_TRANSLATE_NOOP("QObject", "(always zero)")},
    {24, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Sectors per track")},
    {26, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Number of heads")},
    {28, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Hidden Sectors")},
    {32, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Total sectors")},
    {36, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Sectors per FAT")},
    {40, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Extended flags")},
    {42, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Version")},
    {44, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Root Cluster")},
    {48, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "System Information sector")},
    {50, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Backup boot sector")},
    {52, 12, 14, RO, QT_TRANSLATE_NOOP("QObject", "(reserved)")},
    {64, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Physical (BIOS) Drive")},
    {65, 1, 2, RO, QT_TRANSLATE_NOOP("QObject", "unused")},
    {66, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Extended signature")},
    {67, 4, 14, RW, QT_TRANSLATE_NOOP("QObject", "Volume serial number")},
    {71, 11, 8, RW, QT_TRANSLATE_NOOP("QObject", "Volume label")},
    {82, 8, 8, RW, QT_TRANSLATE_NOOP("QObject", "File System ID")},
    {90, 420, 14, RW, QT_TRANSLATE_NOOP("QObject", "Bootstrap code")},
    {510, 2, 14, RW, QT_TRANSLATE_NOOP("QObject", "Signature (AA 55)")},
};

// The 53 bytes from 11 to 63 lie where FAT keeps its BIOS parameters and are zero on exFAT, hence
// read-only. Sector and cluster size are stored as powers of two: a shift of 9 at offset 108 means
// 512-byte sectors, and a shift of 3 at offset 109 means 8 of them, so 4096 bytes per cluster. An
// editor shows the shifts, not the sizes.
const Row kExFat[] = {
    {0, 3, 14, RO, QT_TRANSLATE_NOOP("QObject", "JMP instruction")},
    {3, 8, 8, RW, QT_TRANSLATE_NOOP("QObject", "File System ID")},
    {11, 53, 14, RO, QT_TRANSLATE_NOOP("QObject", "(always zero)")},
    {64, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Hidden Sectors")},
    {72, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Total Sectors")},
    {80, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "FAT First Sector")},
    {84, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "FAT Total Sectors")},
    {88, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Reserved sectors")},
    {92, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Total Clusters")},
    {96, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Root Cluster")},
    {100, 4, 14, RW, QT_TRANSLATE_NOOP("QObject", "Serial Number")},
    {104, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Version")},
    {106, 2, 14, RW, QT_TRANSLATE_NOOP("QObject", "Volume Flags")},
    {108, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Bytes per Sector Shift")},
    {109, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Sectors per Cluster Shift")},
    {110, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Number of FATs")},
    {111, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Physical Drive")},
    {112, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Percent in Use")},
    {113, 7, 14, RW, QT_TRANSLATE_NOOP("QObject", "(reserved)")},
    {120, 390, 14, RW, QT_TRANSLATE_NOOP("QObject", "Bootstrap code")},
    {510, 2, 14, RW, QT_TRANSLATE_NOOP("QObject", "Signature (55 AA)")},
};

// fieldValueError finds the fields that must be zero by their offsets 14, 16, 19, 22 and 32, so a
// row that is moved or split here needs the same change there. Clusters per File Record Segment is
// read as a plain 4-byte number, yet NTFS takes its low byte as signed: F6 00 00 00 shows as 246
// but stands for -10, that is 2 to the power of 10 or 1024 bytes per record.
const Row kNtfs[] = {
    {0, 3, 14, RO, QT_TRANSLATE_NOOP("QObject", "JMP instruction")},
    {3, 8, 8, RW, QT_TRANSLATE_NOOP("QObject", "System (OEM) ID")},
    {11, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Bytes per sector")},
    {13, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Sectors per cluster")},
    {14, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Reserved sectors")},
    {16, 3, 14, RO, QT_TRANSLATE_NOOP("QObject", "(always zero)")},
    {19, 2, 14, RO, QT_TRANSLATE_NOOP("QObject", "(unused)")},
    {21, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Media descriptor")},
    {22, 2, 14, RO, QT_TRANSLATE_NOOP("QObject", "(unused)")},
    {24, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Sectors per track")},
    {26, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Number of heads")},
    {28, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Hidden Sectors")},
    {32, 4, 14, RO, QT_TRANSLATE_NOOP("QObject", "(unused)")},
    {36, 4, 14, RW, QT_TRANSLATE_NOOP("QObject", "Signature")},
    {40, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Sectors (large volume)")},
    {48, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "$MFT cluster number")},
    {56, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "$MFTMirr cluster number")},
    {64, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Clusters per File Record Segment")},
    {68, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Clusters per Index Block")},
    {72, 8, 14, RW, QT_TRANSLATE_NOOP("QObject", "Volume serial number")},
    {80, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Checksum")},
    {84, 426, 14, RW, QT_TRANSLATE_NOOP("QObject", "Bootstrap code")},
    {510, 2, 14, RW, QT_TRANSLATE_NOOP("QObject", "Signature (AA 55)")},
};

// HFS+ volume header; every number big-endian.
const Row kHfsPlus[] = {
    {0, 2, 8, RW, QT_TRANSLATE_NOOP("QObject", "Signature")},
    {2, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Version")},
    {4, 4, 20, RW, QT_TRANSLATE_NOOP("QObject", "Attributes")},
    {8, 4, 7, RW, QT_TRANSLATE_NOOP("QObject", "Last mounted version")},
    {12, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "(reserved)")},
    {16, 4, 23, RW, QT_TRANSLATE_NOOP("QObject", "Create date")},
    {20, 4, 23, RW, QT_TRANSLATE_NOOP("QObject", "Modify date")},
    {24, 4, 23, RW, QT_TRANSLATE_NOOP("QObject", "Backup date")},
    {28, 4, 23, RW, QT_TRANSLATE_NOOP("QObject", "Checked date")},
    {32, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "File count")},
    {36, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Folder count")},
    {40, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Block size")},
    {44, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Total blocks")},
    {48, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Free blocks")},
    {52, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Next allocation")},
    {56, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Resource clump size")},
    {60, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Data clump size")},
    {64, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Next catalog ID")},
    {68, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Write count")},
    {72, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Encodings bitmap")},
    {80, 32, 14, RW, QT_TRANSLATE_NOOP("QObject", "Finder info")},
};

// The whole list for KindExt2 and the first part for KindExt3 and KindExt4. Mind the names: the
// tables count one lower than the kinds, so kExt1 belongs to KindExt2. It ends at byte 264, where
// kExt2 goes on. Block size holds the stored exponent rather than bytes: ext computes 1024 <<
// value, so a 2 means 4096.
const Row kExt1[] = {
    {0, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Inodes count")},
    {4, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Blocks count")},
    {8, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Reserved blocks count")},
    {12, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Free blocks count")},
    {16, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Free inodes count")},
    {20, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "First Data Block")},
    {24, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Block size")},
    {28, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Fragment size")},
    {32, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Blocks per group")},
    {36, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Fragments per group")},
    {40, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Inodes per group")},
    {44, 4, 24, RW, QT_TRANSLATE_NOOP("QObject", "Mount time")},
    {48, 4, 24, RW, QT_TRANSLATE_NOOP("QObject", "Write time")},
    {52, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Mount count")},
    {54, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Maximal mount count")},
    {56, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Magic signature")},
    {58, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "File system state")},
    {60, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Behavior when detecting errors")},
    {62, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Minor revision level")},
    {64, 4, 24, RW, QT_TRANSLATE_NOOP("QObject", "Time of last check")},
    {68, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Maximum time between checks")},
    {72, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "OS")},
    {76, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Revision level")},
    {80, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Default UID for reserved blocks")},
    {82, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Default GID for reserved blocks")},
    {84, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "First non-reserved inode")},
    {88, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Inode size")},
    {90, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Block group number")},
    {92, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Compatible feature set")},
    {96, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Incompatible feature set")},
    {100, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Read only-compatible feature set")},
    {104, 16, 14, RW, QT_TRANSLATE_NOOP("QObject", "Volume UUID")},
    {120, 16, 7, RW, QT_TRANSLATE_NOOP("QObject", "Volume name")},
    {136, 64, 7, RW, QT_TRANSLATE_NOOP("QObject", "Directory where last mounted")},
    {200, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Algorithm usage bitmap")},
    {204, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Blocks to try to preallocate")},
    {205, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Blocks preallocate for directories")},
    {206, 2, 3, RO, QT_TRANSLATE_NOOP("QObject", "(padding)")},
    {208, 16, 14, RW, QT_TRANSLATE_NOOP("QObject", "Journal UUID")},
    {224, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Journal INum")},
    {228, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Journal Dev")},
    {232, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Last orphan")},
    {236, 16, 14, RW, QT_TRANSLATE_NOOP("QObject", "Has seed")},
    {252, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Default hash version")},
    {253, 3, 14, RO, QT_TRANSLATE_NOOP("QObject", "(reserved)")},
    {256, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Default mount options")},
    {260, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "First meta")},
};

// The rows that KindExt3 adds, from byte 264 up to 373. The three block counts at 336, 340 and 344
// are the upper 32 bits of the counts at 4, 8 and 12 in kExt1 and bear the same names. In a joined
// list findField therefore returns the lower half; the upper half has to be found by its offset.
const Row kExt2[] = {
    {264, 4, 24, RW, QT_TRANSLATE_NOOP("QObject", "File system created")},
    {268, 68, 14, RW, QT_TRANSLATE_NOOP("QObject", "Journal inode backup")},
    {336, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Blocks count")},
    {340, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Reserved blocks count")},
    {344, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Free blocks count")},
    {348, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Min bytes in inode")},
    {350, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Reserve bytes in inode")},
    {352, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Miscellaneous flags")},
    {356, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "RAID stride")},
    {358, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Seconds to wait in MMP checking")},
    {360, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Block for multi-mount protection")},
    {368, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Blocks on all data disks")},
    {372, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "FLEX_BG group size")},
};

// The rows that only KindExt4 adds. They start at 373, right after the single byte at 372, and end
// at 688, so a shorter record has no value for the last of them. The rows for the first and the
// last error partly share their names, as at 456 and 468, and only the offset tells them apart.
const Row kExt3[] = {
    {373, 3, 14, RO, QT_TRANSLATE_NOOP("QObject", "(reserved)")},
    {376, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Lifetime kilobytes written")},
    {384, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Inode of active snapshot")},
    {388, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Sequential ID of active snapshot")},
    {392, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Active snapshot's reserved blocks")},
    {400, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "On-disk snapshot list head inode")},
    {404, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "File system errors")},
    {408, 4, 24, RW, QT_TRANSLATE_NOOP("QObject", "First time error happened")},
    {412, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Inode involved in first error")},
    {416, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Block involved in first error")},
    {424, 32, 7, RW, QT_TRANSLATE_NOOP("QObject", "Function where the error happened")},
    {456, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Line number where error happened")},
    {460, 4, 24, RW, QT_TRANSLATE_NOOP("QObject", "Most recent time of an error")},
    {464, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Inode involved in last error")},
    {468, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Line number where error happened")},
    {472, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Block involved of last error")},
    {480, 32, 7, RW, QT_TRANSLATE_NOOP("QObject", "Function where the error happened")},
    {512, 64, 7, RW, QT_TRANSLATE_NOOP("QObject", "Mount options")},
    {576, 112, 14, RO, QT_TRANSLATE_NOOP("QObject", "(reserved)")},
};

// The longest record of the tables: the signature at 1372 ends at byte 1376, and in a shorter
// buffer it cannot be read. Several rows describe one size in different forms and are edited
// independently. With 16384-byte blocks, for example, the block address shift is 14 and the block
// address mask FFFFC000, so changing the size alone leaves the others behind.
const Row kUfs[] = {
    {0, 4, 14, RO, QT_TRANSLATE_NOOP("QObject", "(unused)")},
    {8, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Offset to backup superblock")},
    {12, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Offset to group descriptor")},
    {16, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Offset to inode table")},
    {20, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Offset to first data block")},
    {24, 20, 14, RO, QT_TRANSLATE_NOOP("QObject", "(unused)")},
    {44, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Number of cylinder groups")},
    {48, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Block size in bytes")},
    {52, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Fragment size")},
    {56, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Block size in fragments")},
    {60, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Min % of free blocks")},
    {64, 8, 14, RO, QT_TRANSLATE_NOOP("QObject", "(unused)")},
    {72, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Block address mask")},
    {76, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Fragment address mask")},
    {80, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Block address shift")},
    {84, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Fragment address shift")},
    {88, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Max contiguous blocks to allocate")},
    {92, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Max blocks per cylinder group")},
    {96, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Bits to convert between block and fragment address")},
    {100, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Bits to convert between fragment and sector address")},
    {104, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Size of superblock")},
    {108, 8, 14, RO, QT_TRANSLATE_NOOP("QObject", "(unused)")},
    {116, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Indirect addresses per fragment")},
    {120, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Inodes per block")},
    {124, 4, 14, RO, QT_TRANSLATE_NOOP("QObject", "(unused)")},
    {128, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Optimization technique")},
    {132, 4, 14, RO, QT_TRANSLATE_NOOP("QObject", "(unused)")},
    {144, 8, 14, RW, QT_TRANSLATE_NOOP("QObject", "File System ID")},
    {152, 4, 14, RO, QT_TRANSLATE_NOOP("QObject", "(unused)")},
    {156, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Cylinder group summary area size")},
    {160, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Cylinder group summary descriptor size")},
    {164, 4, 14, RO, QT_TRANSLATE_NOOP("QObject", "(unused)")},
    {184, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Inodes per cylinder group")},
    {188, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Fragments per cylinder group")},
    {192, 16, 14, RO, QT_TRANSLATE_NOOP("QObject", "(unused)")},
    {208, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Super block modified flag")},
    {209, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "File system is clean")},
    {210, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Mounted read only")},
    {211, 1, 14, RO, QT_TRANSLATE_NOOP("QObject", "(unused)")},
    {212, 468, 7, RW, QT_TRANSLATE_NOOP("QObject", "Last mount point")},
    {680, 32, 7, RW, QT_TRANSLATE_NOOP("QObject", "Volume name 32(0x0020)")},
    {712, 8, 7, RW, QT_TRANSLATE_NOOP("QObject", "System UID")},
    {720, 4, 14, RO, QT_TRANSLATE_NOOP("QObject", "(unused)")},
    {724, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Last cylinder group searched")},
    {728, 272, 14, RO, QT_TRANSLATE_NOOP("QObject", "(unused)")},
    {1000, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Location of superblock")},
    {1008, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Number of directories")},
    {1016, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Number of free blocks")},
    {1024, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Number of free inodes")},
    {1032, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Number of free fragments")},
    {1040, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Number of free clusters")},
    {1048, 24, 14, RO, QT_TRANSLATE_NOOP("QObject", "(unused)")},
    {1072, 8, 24, RW, QT_TRANSLATE_NOOP("QObject", "Last written time")},
    {1080, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Fragments in file system")},
    {1088, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Fragments that can store file data")},
    {1096, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Fragment address of cylinder group summary area")},
    {1104, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Blocks in process of being freed")},
    {1112, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Inodes in process of being freed")},
    {1116, 80, 14, RW, QT_TRANSLATE_NOOP("QObject", "Array inode addresses for snap inodes")},
    {1196, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Expected average file size")},
    {1200, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Expected files per directory")},
    {1204, 108, 14, RO, QT_TRANSLATE_NOOP("QObject", "(unused)")},
    {1312, 4, 14, RW, QT_TRANSLATE_NOOP("QObject", "Flags")},
    {1316, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Size of cluster summary array")},
    {1320, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Maximum length of internal symbolic link")},
    {1324, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Format of inodes")},
    {1328, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Maximum file size")},
    {1336, 8, 14, RW, QT_TRANSLATE_NOOP("QObject", "Offset in block mask")},
    {1344, 8, 14, RW, QT_TRANSLATE_NOOP("QObject", "Offset in fragment mask")},
    {1352, 4, 14, RW, QT_TRANSLATE_NOOP("QObject", "File system state")},
    {1356, 16, 14, RO, QT_TRANSLATE_NOOP("QObject", "(unused)")},
    {1372, 4, 14, RW, QT_TRANSLATE_NOOP("QObject", "Signature (0x19540119)")},
};

// The XFS superblock (magic "XFSB" at 0), big-endian but for the CRC.
const Row kXfs[] = {
    {0, 4, 8, RW, QT_TRANSLATE_NOOP("QObject", "Magic number (XFSB)")},
    {4, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Block size")},
    {8, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Data blocks")},
    {16, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Realtime blocks")},
    {24, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Realtime extents")},
    {32, 16, 14, RW, QT_TRANSLATE_NOOP("QObject", "UUID")},
    {48, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Internal log start block")},
    {56, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Root inode")},
    {64, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Realtime bitmap inode")},
    {72, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Realtime summary inode")},
    {80, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Realtime extent size")},
    {84, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "AG size in blocks")},
    {88, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "AG count")},
    {92, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Realtime bitmap blocks")},
    {96, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Log blocks")},
    {100, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Version")},
    {102, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Sector size")},
    {104, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Inode size")},
    {106, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Inodes per block")},
    {108, 12, 8, RW, QT_TRANSLATE_NOOP("QObject", "Volume name")},
    {120, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Log2 of block size")},
    {121, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Log2 of sector size")},
    {122, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Log2 of inode size")},
    {123, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Log2 of inodes per block")},
    {124, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Log2 of AG size")},
    {125, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Log2 of realtime extents")},
    {126, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Creation in progress")},
    {127, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Max % of space for inodes")},
    {128, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Allocated inodes")},
    {136, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Free inodes")},
    {144, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Free data blocks")},
    {152, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Free realtime extents")},
    {160, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "User quota inode")},
    {168, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Group quota inode")},
    {176, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Quota flags")},
    {178, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Flags")},
    {179, 1, 2, RO, QT_TRANSLATE_NOOP("QObject", "(unused)")},
    {180, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Inode chunk alignment")},
    {184, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Stripe unit")},
    {188, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Stripe width")},
    {192, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Log2 of directory block size")},
    {193, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Log2 of log sector size")},
    {194, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Log sector size")},
    {196, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Log stripe unit")},
    {200, 4, 20, RW, QT_TRANSLATE_NOOP("QObject", "Additional features")},
    {204, 4, 20, RW, QT_TRANSLATE_NOOP("QObject", "Additional features (copy)")},
    {208, 4, 20, RW, QT_TRANSLATE_NOOP("QObject", "Compatible features")},
    {212, 4, 20, RW, QT_TRANSLATE_NOOP("QObject", "Read-only compatible features")},
    {216, 4, 20, RW, QT_TRANSLATE_NOOP("QObject", "Incompatible features")},
    {220, 4, 20, RW, QT_TRANSLATE_NOOP("QObject", "Incompatible log features")},
    {224, 4, 20, RO, QT_TRANSLATE_NOOP("QObject", "CRC of superblock")},
    {228, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Sparse inode alignment")},
    {232, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Project quota inode")},
    {240, 8, 14, RW, QT_TRANSLATE_NOOP("QObject", "Last write sequence")},
    {248, 16, 14, RW, QT_TRANSLATE_NOOP("QObject", "Metadata UUID")},
};

// The extents, such as the inline log at 72, are shown as raw bytes because JFS packs a length and
// a block address into the 8 bytes; read as one number they would mix the two. The Log2 rows
// repeat the sizes beside them: a block size of 4096 at offset 16 goes with 12 at offset 20. The
// rows end at byte 512.
const Row kJfs[] = {
    {0, 4, 8, RW, QT_TRANSLATE_NOOP("QObject", "Magic number (JFS1)")},
    {4, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Version number")},
    {8, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Size in blocks")},
    {16, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Block size in bytes")},
    {20, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Log2 of block size")},
    {22, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Log2 of block size factor")},
    {24, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "HW/LVM block size in bytes")},
    {28, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Log2 of HW/LVM block size")},
    {30, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Padding")},
    {32, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "AG size in AG blocks")},
    {36, 4, 14, RW, QT_TRANSLATE_NOOP("QObject", "Aggregate attributes")},
    {40, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Mount/unmount/recovery state")},
    {44, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Compression state")},
    {48, 8, 14, RW, QT_TRANSLATE_NOOP("QObject", "First extent of sec. agg. inode table")},
    {56, 8, 14, RW, QT_TRANSLATE_NOOP("QObject", "First extent of sec. agg. inode map")},
    {64, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Device address of log")},
    {68, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Log serial number at aggregate mount")},
    {72, 8, 14, RW, QT_TRANSLATE_NOOP("QObject", "Inline log extent")},
    {80, 8, 14, RW, QT_TRANSLATE_NOOP("QObject", "Inline fsck work space extent")},
    {88, 8, 24, RW, QT_TRANSLATE_NOOP("QObject", "Time last updated")},
    {96, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Fsck service log length in FS blocks")},
    {100, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Fsck service log")},
    {101, 11, 8, RW, QT_TRANSLATE_NOOP("QObject", "File system volume name")},
    {112, 8, 6, RW, QT_TRANSLATE_NOOP("QObject", "Extendfs size")},
    {120, 8, 14, RW, QT_TRANSLATE_NOOP("QObject", "Extendfs fsckpxd")},
    {128, 8, 14, RW, QT_TRANSLATE_NOOP("QObject", "Extendfs logpxd")},
    {136, 16, 14, RW, QT_TRANSLATE_NOOP("QObject", "UUID")},
    {152, 16, 8, RW, QT_TRANSLATE_NOOP("QObject", "Volume label")},
    {168, 16, 14, RW, QT_TRANSLATE_NOOP("QObject", "Log UUID")},
    {184, 328, 14, RW, QT_TRANSLATE_NOOP("QObject", "Reserved")},
};

// Offsets are relative to one 16-byte partition entry, not to the MBR sector. Sector and cylinder
// share a 16-bit word at 2 and again at 6, so fieldValue returns the same packed word for both
// rows. chsSector and chsCylinder take it apart, and an edit of either part must go back through
// packChs with the other part kept, or that part is lost.
const Row kMbrEntry[] = {
    {0, 1, 14, RW, QT_TRANSLATE_NOOP("QObject", "Active Partition (80)")},
    {1, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "Start head")},
    {2, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Start Sector")},
    {2, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "Start Cylinder")},
    {4, 1, 14, RW, QT_TRANSLATE_NOOP("QObject", "File System [hex]")},
    {5, 1, 2, RW, QT_TRANSLATE_NOOP("QObject", "End Head")},
    {6, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "End Sector")},
    {6, 2, 3, RW, QT_TRANSLATE_NOOP("QObject", "End Cylinder")},
    {8, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "First Sector")},
    {12, 4, 4, RW, QT_TRANSLATE_NOOP("QObject", "Partition size in sectors")},
};

// Takes the table by reference to an array so that its length N is deduced; a bare pointer would
// not compile. A row added to a table is thus picked up without a count to maintain.
template <size_t N>
QList<FieldDescriptor> build(const Row (&rows)[N])
{
    QList<FieldDescriptor> list;
    list.reserve(int(N));
    // The braces fill the descriptor by position, with the name third. The name is translated here
    // once, so the finished list keeps the language that was active at the time.
    for (const Row& row : rows)
        list.append({row.offset, row.size, QCoreApplication::translate("QObject", row.name), row.code, row.readOnly});
    return list;
}

// The kinds of the tables (FileSystemKind).
enum : int {
    // Plain integers that the compiler does not check against FileSystemKind. They serve as keys
    // of the table hash and as cases in volumeFields, so a number out of step would silently give
    // an empty list or the fields of another family.
    KindFat = 7,
    KindFat32 = 8,
    KindExFat = 9,
    KindNtfs = 10,
    KindHfsPlus = 13,
    KindExt2 = 14,
    KindExt3 = 15,
    KindExt4 = 16,
    KindUfs = 17,
    KindXfs = 21,
    KindJfs = 22,
};

}

// Codes 2 to 6 are plain numbers. The codes 20, 23 and 24, used in the tables for feature words
// and dates, belong neither here nor to isHexCode, so a caller must not take a "no" from one
// function as a "yes" from the other.
bool isIntegerCode(int typeCode)
{
    return typeCode >= 2 && typeCode <= 6;
}

// Code 8 is also used for text such as volume labels, so a "yes" here does not mean that the bytes
// are unreadable as characters.
bool isHexCode(int typeCode)
{
    return typeCode == 7 || typeCode == 8 || typeCode == 14;
}

// The lists by kind, as the tables define them. For KindExt3 and KindExt4 an entry holds only the
// rows that this kind adds; volumeFields gives the complete list.
const QHash<int, QList<FieldDescriptor>>& bootRecordFields()
{
    // Built on the first call, and C++ guarantees that this happens once even with several
    // threads. A translator has to be installed before that call, since a later change of language
    // does not reach the names. The returned reference stays valid until the program ends.
    static const QHash<int, QList<FieldDescriptor>> tables = {
        {KindFat, build(kFat)},     {KindFat32, build(kFat32)}, {KindExFat, build(kExFat)},
        {KindNtfs, build(kNtfs)},   {KindHfsPlus, build(kHfsPlus)}, {KindExt2, build(kExt1)},
        {KindExt3, build(kExt2)},   {KindExt4, build(kExt3)},   {KindUfs, build(kUfs)},
        {KindXfs, build(kXfs)},     {KindJfs, build(kJfs)},
    };
    return tables;
}

// The complete field list of a volume, in ascending offsets. The ext kinds build on each other, so
// their lists are joined from the parts: KindExt3 gets kExt1 and kExt2, which meet at byte 264,
// and KindExt4 also kExt3, which continues at 373.
QList<FieldDescriptor> volumeFields(int kind)
{
    const auto& tables = bootRecordFields();
    switch (kind) {
    case KindExt2:
        return tables.value(KindExt2);
    case KindExt3:
        return tables.value(KindExt2) + tables.value(KindExt3);
    case KindExt4:
        return tables.value(KindExt2) + tables.value(KindExt3) + tables.value(KindExt4);
    default:
        // A kind without a table yields an empty list, not an error, so the caller has to treat
        // "no fields" as "not supported".
        return tables.value(kind);
    }
}

// The order to pass to fieldValue and storeFieldValue for this kind. The wrong one gives no error,
// only wrong numbers: the XFS block size bytes 00 00 10 00 are 4096 big-endian but 1048576
// little-endian. An unknown kind counts as little-endian.
ByteOrder byteOrderOf(int kind)
{
    return kind == KindXfs || kind == KindHfsPlus ? ByteOrder::Big : ByteOrder::Little;
}

// Kept apart from bootRecordFields because a partition entry belongs to the disk and has no file
// system kind. Its numbers are little-endian, which the caller has to pass, since byteOrderOf is
// not asked here.
const QList<FieldDescriptor>& mbrEntryFields()
{
    // Built once like the boot record tables, with the same effect on the language of the names.
    static const QList<FieldDescriptor> fields = build(kMbrEntry);
    return fields;
}

namespace {

// The common gate of the accessors below. A record may be shorter than its table, for instance
// after a short read, and without this test they would reach past the buffer.
bool inside(const QByteArray& record, const FieldDescriptor& field)
{
    // The end may equal the record size: the signature at 510 with 2 bytes just fits 512 bytes but
    // not 511. The sum is made in 64 bits so that a huge offset cannot overflow and turn negative,
    // which would pass the test.
    return field.offset >= 0 && field.size > 0 && qint64(field.offset) + field.size <= record.size();
}

// XFS keeps its superblock CRC little-endian among big-endian numbers; it is
// shown as raw bytes, so the family's order never reaches it.
int numberWidth(const FieldDescriptor& field)
{
    // A quint64 holds no more than 8 bytes. For a longer field, such as a 16-byte UUID, only the
    // first 8 bytes count as a number. The limit also keeps the shift in storeFieldValue below 64,
    // beyond which it would be undefined.
    return std::min<int>(field.size, 8);
}

}

// Returns 0 for a field outside the record, which looks the same as a stored 0; a caller that must
// tell them apart has to compare the sizes itself. Odd widths work too, as for the 3-byte jump
// instruction.
quint64 fieldValue(const QByteArray& record, const FieldDescriptor& field, ByteOrder order)
{
    if (!inside(record, field))
        return 0;
    // Unsigned bytes are needed: where char is signed, a byte from 80 hex up would be
    // sign-extended and its one bits would overwrite the digits collected before.
    const auto* bytes = reinterpret_cast<const uchar*>(record.constData()) + field.offset;
    const int width = numberWidth(field);
    quint64 value = 0;
    for (int i = 0; i < width; ++i) {
        // Walks from the most significant byte to the least, which is front to back in big-endian
        // records and back to front in little-endian ones. For the little-endian bytes 00 02 it
        // takes 02 first, then 00, and gives 0200 hex, or 512 bytes per sector.
        const int at = order == ByteOrder::Big ? i : width - 1 - i;
        value = (value << 8) | bytes[at];
    }
    return value;
}

// The reverse of fieldValue: a number stored and read again with the same field and order is
// unchanged if it fits the width. Returns false, with the record untouched, when the field lies
// outside it. Bytes of a field beyond the eighth keep their old content.
bool storeFieldValue(QByteArray& record, const FieldDescriptor& field, ByteOrder order, quint64 value)
{
    if (!inside(record, field))
        return false;
    // The non-const data() gives this record its own copy if its bytes are shared with another
    // QByteArray, so the other one does not change along with it.
    auto* bytes = reinterpret_cast<uchar*>(record.data()) + field.offset;
    const int width = numberWidth(field);
    for (int i = 0; i < width; ++i) {
        // Here i counts from the least significant byte, opposite to the loop in fieldValue, so
        // the index formulas are swapped between the two orders.
        const int at = order == ByteOrder::Big ? width - 1 - i : i;
        // The cast keeps the low 8 bits. Bits above the field's width are dropped without notice,
        // so 300 stored in a 1-byte field becomes 44; the range has to be checked before the call.
        bytes[at] = uchar(value >> (8 * i));
    }
    return true;
}

// The field as text up to its first zero byte. Gives an empty string both for a field outside the
// record and for one that starts with zero. Padding blanks stay, so the file system ID "NTFS"
// comes back with its four trailing spaces.
QString fieldText(const QByteArray& record, const FieldDescriptor& field)
{
    if (!inside(record, field))
        return QString();
    QByteArray bytes = record.mid(field.offset, field.size);
    // Fixed-size fields carry no terminator when the text fills them, as an 11-character FAT label
    // does; indexOf then returns -1 and the full length is used.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    // Latin-1 maps one byte to one character and cannot fail, so even damaged bytes yield a
    // string. Names stored in UTF-8 show their non-ASCII letters as several characters.
    return QString::fromLatin1(bytes);
}

// Returns a pointer into the list passed in, or null when the name is missing. The caller must
// keep that list alive and unchanged while using the pointer; with a temporary straight from
// volumeFields it would be left dangling.
const FieldDescriptor* findField(const QList<FieldDescriptor>& fields, const QString& name)
{
    for (const FieldDescriptor& field : fields) {
        // Compares with the translated name, so the text searched for must be in the language the
        // tables were built in. The first match wins, which matters for names that occur twice,
        // such as "Blocks count" in the ext3 and ext4 lists.
        if (field.name == name)
            return &field;
    }
    return nullptr;
}

// Checks the raw bytes of one field and returns the reason for a refusal, or an empty string when
// there is none. Only NTFS has a rule here, so an empty result for another kind means that nothing
// was checked.
QString fieldValueError(int kind, const FieldDescriptor& field, const QByteArray& value)
{
    // The BIOS parameters that NTFS leaves unused must stay zero: the
    // driver and ntfsfix take a volume without them for no NTFS at all.
    static const int ntfsZero[] = {14, 16, 19, 22, 32};
    // The field is recognized by its offset alone. Of the five, only the reserved sectors at 14
    // are editable in kNtfs, but the others can still hold wrong bytes read from the disk. The
    // value passes when its zero bytes number as many as its length: 00 00 passes, 00 01 is
    // refused, and an empty value passes too.
    if (kind == KindNtfs && std::find(std::begin(ntfsZero), std::end(ntfsZero), field.offset) != std::end(ntfsZero)
        && value.count('\0') != value.size())
        return QCoreApplication::translate("QObject", "must be zero on NTFS");
    return QString();
}

// Takes the cylinder from the packed word of an MBR entry, read little-endian. The upper byte
// holds the low 8 bits of the cylinder, and bits 6 and 7 of the lower byte hold its bits 8 and 9.
quint16 chsCylinder(quint16 word)
{
    // The shift by 2 lifts bits 6 and 7 to 8 and 9. For the word FEBF hex, BF gives 80, shifted
    // 200, and together with FE the result is 2FE, or cylinder 766.
    return quint16(((word & 0xC0) << 2) | (word >> 8));
}

// The sector is the part of the same word that chsCylinder leaves out.
quint16 chsSector(quint16 word)
{
    // Masks off the two cylinder bits: FEBF hex gives 3F, or sector 63, the highest the 6 bits can
    // hold. CHS sectors are counted from 1, so a 0 is no real sector.
    return quint16(word & 0x3F);
}

// Undoes chsCylinder and chsSector for cylinders up to 1023 and sectors up to 63. Larger numbers
// lose their upper bits instead of stopping at the limit: cylinder 1024 becomes 0 and so does
// sector 64, so the caller has to cap them first.
quint16 packChs(quint16 cylinder, quint16 sector)
{
    // Cylinder 766 with sector 63 gives 80 for the two high cylinder bits, FE00 for the low eight
    // and 3F for the sector, together FEBF hex. The three masks do not overlap, so neither number
    // can spill into the other.
    return quint16(((cylinder >> 2) & 0xC0) | ((cylinder & 0xFF) << 8) | (sector & 0x3F));
}

}

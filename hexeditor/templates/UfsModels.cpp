/*
 * Lays fixed tables of fields over raw bytes, one for a 2048-byte superblock and one for a
 * 256-byte inode. The constructors set the record size and type; rebuild() then reads the record,
 * builds a new tree of nodes from the tables and hands it over with setRoot() as the last step.
 * Offsets in the tables count from the start of the record and are written out by hand, so moving
 * or resizing a field means correcting what follows it. Neither rebuild() branches on the bytes it
 * has read; a failed read is its one early way out.
 */
#include "UfsModels.h"

#include "RowTable.h"

namespace HexEditor {
namespace Templates {

namespace {

// The last superblock row ends at 1372 + 4 = 1376, so bytes 1376 to 2047 belong to the record but
// get no row.
constexpr int kSuperBlockSize = 2048;
constexpr int kInodeSize = 256;

// A row gives the label, the parent row (-1 for the top level), the offset, the size in bytes and
// the display type. The rows follow each other without a gap, for example 212 + 468 = 680, where
// the volume name starts. The "(unused)" rows keep that chain whole, so splitting or resizing a
// row must leave its neighbours' offsets right.
constexpr FieldRow kSuperBlockRows[] = {
    {"(unused)", -1, 0, 8, HexBytes},
    {"Offset to backup superblock ", -1, 8, 4, UInt32},
    {"Offset to group descriptor ", -1, 12, 4, UInt32},
    {"Offset to inode table ", -1, 16, 4, UInt32},
    {"Offset to first data block ", -1, 20, 4, UInt32},
    {"(unused)", -1, 24, 20, HexBytes},
    {"Number of cylinder groups", -1, 44, 4, UInt32},
    {"Block size in bytes", -1, 48, 4, UInt32},
    {"Fragment size", -1, 52, 4, UInt32},
    {"Block size in fragments", -1, 56, 4, UInt32},
    {"Min % of free blocks", -1, 60, 4, UInt32},
    {"(unused)", -1, 64, 8, HexBytes},
    {"Block address mask", -1, 72, 4, HexBytes},
    {"Fragment address mask", -1, 76, 4, HexBytes},
    {"Block address shift", -1, 80, 4, HexBytes},
    {"Fragment address shift", -1, 84, 4, UInt32},
    {"Max contiguous blocks to allocate", -1, 88, 4, UInt32},
    {"Max blocks per cylinder group", -1, 92, 4, UInt32},
    {"Bits to convert between block and fragment address", -1, 96, 4, UInt32},
    {"Bits to convert between fragment and sector address", -1, 100, 4, UInt32},
    {"Size of superblock", -1, 104, 4, UInt32},
    {"(unused)", -1, 108, 8, HexBytes},
    {"Indirect addresses per fragment", -1, 116, 4, UInt32},
    {"Inodes per block", -1, 120, 4, UInt32},
    {"(unused)", -1, 124, 4, UInt32},
    {"Optimization technique", -1, 128, 4, UInt32},
    {"(unused)", -1, 132, 12, HexBytes},
    {"File System Id", -1, 144, 8, HexBytes},
    {"(unused)", -1, 152, 4, UInt32},
    {"Cylinder group summary area size", -1, 156, 4, UInt32},
    {"Cylinder group summary descriptor size", -1, 160, 4, UInt32},
    {"(unused)", -1, 164, 20, HexBytes},
    {"Inodes per cylinder group", -1, 184, 4, HexBytes},
    {"Fragments per cylinder group", -1, 188, 4, HexBytes},
    {"(unused)", -1, 192, 16, HexBytes},
    {"Super block modified flag", -1, 208, 1, UInt8},
    {"File system is clean", -1, 209, 1, UInt8},
    {"Mounted read only", -1, 210, 1, UInt8},
    {"(unused)", -1, 211, 1, UInt8},
    {"Last mount point", -1, 212, 468, AnsiText},
    {"Volume name", -1, 680, 32, AnsiText},
    {"System UID", -1, 712, 8, AnsiText},
    {"(unused)", -1, 720, 4, HexBytes},
    {"Last cylinder group searched", -1, 724, 4, UInt32},
    {"(unused)", -1, 728, 272, HexBytes},
    {"Location of superblock", -1, 1000, 8, UInt64},
    {"Number of directories", -1, 1008, 8, UInt64},
    {"Number of free blocks", -1, 1016, 8, UInt64},
    {"Number of free inodes", -1, 1024, 8, UInt64},
    {"Number of free fragments", -1, 1032, 8, UInt64},
    {"Number of free clusters", -1, 1040, 8, UInt64},
    {"(unused)", -1, 1048, 24, HexBytes},
    {"Last written time", -1, 1072, 8, UnixTime},
    {"Fragments in file system", -1, 1080, 8, UInt64},
    {"Fragments that can store file data", -1, 1088, 8, UInt64},
    {"Fragment address of cylinder group summary area", -1, 1096, 8, UInt64},
    {"Blocks in process of being freed", -1, 1104, 8, UInt64},
    {"Inodes in process of being freed", -1, 1112, 4, UInt32},
    {"Array inode addresses for snap inodes", -1, 1116, 80, HexBytes},
    {"Expected average file size", -1, 1196, 4, UInt32},
    {"Expected files per directory", -1, 1200, 4, UInt32},
    {"(unused)", -1, 1204, 108, HexBytes},
    {"Flags", -1, 1312, 4, HexBytes},
    {"Size of cluster summary array", -1, 1316, 4, UInt32},
    {"Maximum length of internal symbolic link", -1, 1320, 4, UInt32},
    {"Format of inodes", -1, 1324, 4, UInt32},
    {"Maximum file size", -1, 1328, 8, UInt64},
    {"Offset in block mask", -1, 1336, 8, HexBytes},
    {"Offset in fragment mask", -1, 1344, 8, HexBytes},
    {"File system state", -1, 1352, 4, UInt32},
    {"(unused)", -1, 1356, 16, HexBytes},
    {"Signature (0x19540119)", -1, 1372, 4, HexBytes},
};

// A parent other than -1 is the zero-based index of a row in this same table: 19 is the group of
// extended attribute pointers, the twentieth row. Adding or removing a row above it means changing
// the 19 in both pointer rows. The nanosecond rows start with the modified time while the seconds
// start with the access time; that is the order UFS2 stores them in, so don't sort them alike.
constexpr FieldRow kInodeHead[] = {
    {"File mode", -1, 0, 2, UInt16},
    {"Link count", -1, 2, 2, UInt16},
    {"User ID", -1, 4, 4, UInt32},
    {"Group ID", -1, 8, 4, UInt32},
    {"Inode block size", -1, 12, 4, UInt32},
    {"Size", -1, 16, 8, UInt64},
    {"Bytes held", -1, 24, 8, UInt64},
    {"Access time", -1, 32, 8, UnixTime},
    {"Modified time", -1, 40, 8, UnixTime},
    {"Change time", -1, 48, 8, UnixTime},
    {"Create time", -1, 56, 8, UnixTime},
    {"Modified time (nanoseconds)", -1, 64, 4, UInt32},
    {"Access time (nanoseconds)", -1, 68, 4, UInt32},
    {"Change time (nanoseconds)", -1, 72, 4, UInt32},
    {"Create time (nanoseconds)", -1, 76, 4, UInt32},
    {"Generation number (NFS)", -1, 80, 4, UInt32},
    {"Kernel flags", -1, 84, 4, Hex32},
    {"Status flags", -1, 88, 4, Hex32},
    {"Extended attributes size", -1, 92, 4, UInt32},
    {"Direct extended attribute block pointers", -1, 96, 16, Group},
    {"Pointer 1", 19, 96, 8, UInt64},
    {"Pointer 2", 19, 104, 8, UInt64},
};

// Starts at 232, where the indirect pointers end, and closes the record exactly: 244 + 12 = 256,
// which is kInodeSize.
constexpr FieldRow kInodeTail[] = {
    {"i_modrev for NFSv4", -1, 232, 8, UInt64},
    {"SUJ: Next unlinked inode", -1, 240, 4, UInt32},
    {"(unused)", -1, 244, 12, HexBytes},
};


} // namespace

UfsBootModel::UfsBootModel(Storage* storage, QObject* parent) : Model(storage, parent)
{
    setRecordSize(kSuperBlockSize);
    setType(UfsBoot);
}

void UfsBootModel::rebuild()
{
    // The root is allocated after this check, so a failed read leaves nothing to free and sets no
    // new root.
    if (!readRecords())
        return;
    Node* root = new Node;
    addRows(root, kSuperBlockRows);
    setRoot(root);
}

UfsInodeModel::UfsInodeModel(Storage* storage, QObject* parent) : Model(storage, parent)
{
    setRecordSize(kInodeSize);
    setType(UfsInode);
}

void UfsInodeModel::rebuild()
{
    if (!readRecords())
        return;
    Node* root = new Node;
    // The head, the two pointer groups and the tail are added in order of offset. The tail is a
    // table of its own because the groups have to come between it and the head.
    addRows(root, kInodeHead);
    // Twelve pointers of 8 bytes from 112 end at 112 + 96 = 208, where the indirect ones begin. A
    // different count or size here would overlap them or leave a gap.
    addPointerGroup(root, "Direct block pointers", 112, 12, 8, UInt64);
    // The single, double and triple indirect pointers: 208 + 3 * 8 = 232, the first offset of
    // kInodeTail.
    addPointerGroup(root, "Indirect block pointers", 208, 3, 8, UInt64);
    addRows(root, kInodeTail);
    setRoot(root);
}

} // namespace Templates
} // namespace HexEditor

/*
 * Lays out HFS+ records as constant data, one row per field: name, parent row, offset, size and
 * display type. The parent is an index into the same table, or -1 for a row at the table's top
 * level, so inserting or moving a row means renumbering the parents that point past it. A BitFlag
 * row carries its bit number where other rows carry a size. Nothing is read here; the tables just
 * have to agree with the on-disk layout and with the row indexes that code holds.
 */
#pragma once

// The fixed row tables of the HFS+ templates (big-endian records), shared by
// the models and their tests. Offsets count from the table's own start: the
// volume header, a fork, a catalog key or the data after a key.

#include "RowTable.h"
#include "TemplateTypes.h"

namespace HexEditor {
namespace Templates {

// The fields run without a gap from 0 to 112 (80 + 32), so a wrong size shows up as a mismatch
// with the next row's offset.
constexpr FieldRow kHfsHeaderRows[] = {
    {"Signature", -1, 0, 2, AnsiTextSpaced},
    {"Version", -1, 2, 2, UInt16},
    {"Attributes", -1, 4, 4, Hex32},
    {"Last mounted version", -1, 8, 4, AnsiText},
    {"(reserved)", -1, 12, 4, UInt32},
    {"Create date", -1, 16, 4, HfsTime},
    {"Modify date", -1, 20, 4, HfsTime},
    {"Backup date", -1, 24, 4, HfsTime},
    {"Checked date", -1, 28, 4, HfsTime},
    {"File count", -1, 32, 4, UInt32},
    {"Folder count", -1, 36, 4, UInt32},
    {"Block size", -1, 40, 4, UInt32},
    {"Total blocks", -1, 44, 4, UInt32},
    {"Free blocks", -1, 48, 4, UInt32},
    {"Next allocation", -1, 52, 4, UInt32},
    {"Resource clump size", -1, 56, 4, UInt32},
    {"Data clump size", -1, 60, 4, UInt32},
    {"Next catalog ID", -1, 64, 4, UInt32},
    {"Write count", -1, 68, 4, UInt32},
    {"Encodings bitmap", -1, 72, 8, UInt64},
    {"Finder info", -1, 80, 32, HexBytes},
};

// One fork: sizes and eight extents, each a start block and a block count.
constexpr int kHfsExtentsPerFork = 8;
// Index in kHfsForkRows of the first "Start block". Each extent takes three rows, so extent n
// (from 0) has its start block at row 5 + 3n and its block count one row later: the last extent, n
// = 7, uses rows 26 and 27. Adding a row before the extents changes this number.
constexpr int kHfsFirstStartBlockRow = 5;
// A fork is 80 bytes: 16 of sizes, then 8 extents of 8 bytes. Extent n starts at 16 + 8n, so the
// last one is at 72 and ends at 80. Parent 3 is the "Extents" group, and the parents 4, 7, 10 up
// to 25 are the single "Extent" groups.
constexpr FieldRow kHfsForkRows[] = {
    {"Logical size", -1, 0, 8, UInt64},
    {"Clump size", -1, 8, 4, UInt32},
    {"Total blocks", -1, 12, 4, UInt32},
    {"Extents", -1, 16, 64, Group},
    {"Extent", 3, 16, 8, Group},
    {"Start block", 4, 16, 4, UInt32},
    {"Block count", 4, 20, 4, UInt32},
    {"Extent", 3, 24, 8, Group},
    {"Start block", 7, 24, 4, UInt32},
    {"Block count", 7, 28, 4, UInt32},
    {"Extent", 3, 32, 8, Group},
    {"Start block", 10, 32, 4, UInt32},
    {"Block count", 10, 36, 4, UInt32},
    {"Extent", 3, 40, 8, Group},
    {"Start block", 13, 40, 4, UInt32},
    {"Block count", 13, 44, 4, UInt32},
    {"Extent", 3, 48, 8, Group},
    {"Start block", 16, 48, 4, UInt32},
    {"Block count", 16, 52, 4, UInt32},
    {"Extent", 3, 56, 8, Group},
    {"Start block", 19, 56, 4, UInt32},
    {"Block count", 19, 60, 4, UInt32},
    {"Extent", 3, 64, 8, Group},
    {"Start block", 22, 64, 4, UInt32},
    {"Block count", 22, 68, 4, UInt32},
    {"Extent", 3, 72, 8, Group},
    {"Start block", 25, 72, 4, UInt32},
    {"Block count", 25, 76, 4, UInt32},
};

// The descriptor fills the first 14 bytes of a node, and its six fields hang under row 0. Sizes
// add up as 4 + 4 + 1 + 1 + 2 + 2 = 14.
constexpr FieldRow kHfsDescriptorRows[] = {
    {"Node Descriptor", -1, 0, 14, Group},
    {"Next node", 0, 0, 4, UInt32},
    {"Previous node", 0, 4, 4, UInt32},
    {"Node type", 0, 8, 1, Decoded},
    {"Node level", 0, 9, 1, UInt8},
    {"Number of records", 0, 10, 2, UInt16},
    {"(reserved)", 0, 12, 2, UInt16},
};

// Offsets here count from the start of the node, not of the record: the first row sits at 14,
// right after the descriptor, and 14 + 106 = 120 is where the user data record begins. Parent 14
// of the three flag rows is the index of "Attributes" and has nothing to do with the offset 14;
// their last numbers 0, 1 and 2 are bits of that 4-byte word.
constexpr FieldRow kHfsHeaderRecordRows[] = {
    {"Header Record", -1, 14, 106, Group},
    {"Tree depth", 0, 14, 2, UInt16},
    {"Root node", 0, 16, 4, UInt32},
    {"Leaf records", 0, 20, 4, UInt32},
    {"First leaf node", 0, 24, 4, UInt32},
    {"Last leaf node", 0, 28, 4, UInt32},
    {"Node size", 0, 32, 2, UInt16},
    {"Max key length", 0, 34, 2, UInt16},
    {"Total nodes", 0, 36, 4, UInt32},
    {"Free nodes", 0, 40, 4, UInt32},
    {"(reserved)", 0, 44, 2, UInt16},
    {"Clump size (ignored)", 0, 46, 4, UInt32},
    {"B-tree type", 0, 50, 1, Decoded},
    {"Key compare type", 0, 51, 1, Decoded},
    {"Attributes", 0, 52, 4, HexBytes},
    {"Bad close", 14, 52, 0, BitFlag},
    {"Big key", 14, 52, 1, BitFlag},
    {"Variable index key", 14, 52, 2, BitFlag},
    {"(reserved)", 0, 56, 64, HexBytes},
    {"User data record", -1, 120, 128, HexBytes},
};

// A catalog key (its name, when it has one, follows at 8).
constexpr FieldRow kHfsKeyRows[] = {
    {"Key length", -1, 0, 2, UInt16},
    {"Parent ID", -1, 2, 4, UInt32},
    {"Name length", -1, 6, 2, UInt16},
};

// Parent 9 is the index of "Permissions", whose six fields fill its 16 bytes from 32 to 48. The
// record ends at 88 (84 + 4). The file table below keeps the same offsets and parent index, and
// differs in the names of the rows at 4, 8 and 84.
constexpr FieldRow kHfsFolderRows[] = {
    {"Record type", -1, 0, 2, Decoded},
    {"Flags", -1, 2, 2, Hex16},
    {"Valence", -1, 4, 4, UInt32},
    {"Folder ID", -1, 8, 4, UInt32},
    {"Create date", -1, 12, 4, HfsTime},
    {"Content modification date", -1, 16, 4, HfsTime},
    {"Attribute modification date", -1, 20, 4, HfsTime},
    {"Access date", -1, 24, 4, HfsTime},
    {"Backup date", -1, 28, 4, HfsTime},
    {"Permissions", -1, 32, 16, Group},
    {"Owner ID", 9, 32, 4, UInt32},
    {"Group ID", 9, 36, 4, UInt32},
    {"Admin flags", 9, 40, 1, Hex8},
    {"Owner flags", 9, 41, 1, Hex8},
    {"File mode", 9, 42, 2, Hex16},
    {"Special", 9, 44, 4, UInt32},
    {"User info", -1, 48, 16, HexBytes},
    {"Finder info", -1, 64, 16, HexBytes},
    {"Text encoding", -1, 80, 4, UInt32},
    {"Folder count", -1, 84, 4, UInt32},
};

// A file record up to its forks ("Data fork" at 88, "Resource fork" at 168).
constexpr FieldRow kHfsFileRows[] = {
    {"Record type", -1, 0, 2, Decoded},
    {"Flags", -1, 2, 2, Hex16},
    {"(reserved)", -1, 4, 4, UInt32},
    {"File ID", -1, 8, 4, UInt32},
    {"Create date", -1, 12, 4, HfsTime},
    {"Content modification date", -1, 16, 4, HfsTime},
    {"Attribute modification date", -1, 20, 4, HfsTime},
    {"Access date", -1, 24, 4, HfsTime},
    {"Backup date", -1, 28, 4, HfsTime},
    {"Permissions", -1, 32, 16, Group},
    {"Owner ID", 9, 32, 4, UInt32},
    {"Group ID", 9, 36, 4, UInt32},
    {"Admin flags", 9, 40, 1, Hex8},
    {"Owner flags", 9, 41, 1, Hex8},
    {"File mode", 9, 42, 2, Hex16},
    {"Special", 9, 44, 4, UInt32},
    {"User info", -1, 48, 16, HexBytes},
    {"Finder info", -1, 64, 16, HexBytes},
    {"Text encoding", -1, 80, 4, UInt32},
    {"(reserved)", -1, 84, 4, UInt32},
};

// A folder or file thread up to its name (2 x "Name length" bytes at 10).
constexpr FieldRow kHfsThreadRows[] = {
    {"Record type", -1, 0, 2, Decoded},
    {"(reserved)", -1, 2, 2, HexBytes},
    {"Parent ID", -1, 4, 4, UInt32},
    {"Name length", -1, 8, 2, UInt16},
};

} // namespace Templates
} // namespace HexEditor

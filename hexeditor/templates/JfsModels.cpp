/*
 * Shows a JFS superblock and an inode by laying a constant row table over a record read from the
 * storage. Each constructor fixes the template type, record size and copy column; rebuild() then
 * reads the records, hangs the table's rows under a new root and passes that root to the base
 * class. The layouts are fixed, so no field value changes which rows appear.
 */
#include "JfsModels.h"

#include "RowTable.h"

namespace HexEditor {
namespace Templates {

namespace {

// Shared by both models: the superblock table fills all 512 bytes, the inode table just the first
// 128.
constexpr int kRecordSize = 512;

// The rows join without gaps up to 184 + 328 = 512, the record size. The volume name is 11 bytes
// at the odd offset 101, which brings the next field to 112.
constexpr FieldRow kSuperBlockRows[] = {
    {"Magic number (JFS1)", -1, 0, 4, AnsiTextSpaced},
    {"Version number", -1, 4, 4, UInt32},
    {"Size in blocks", -1, 8, 8, UInt64},
    {"Block size in bytes", -1, 16, 4, UInt32},
    {"Log2 of block size", -1, 20, 2, UInt16},
    {"Log2 of block size factor", -1, 22, 2, UInt16},
    {"HW/LVM block size in bytes", -1, 24, 4, UInt32},
    {"Log2 of HW/LVM block size", -1, 28, 2, UInt16},
    {"Padding", -1, 30, 2, UInt16},
    {"AG size in AG blocks", -1, 32, 4, UInt32},
    {"Aggregate attributes", -1, 36, 4, HexBytes},
    {"Mount/unmount/recovery state", -1, 40, 4, UInt32},
    {"Compression state", -1, 44, 4, UInt32},
    {"First extent of sec. agg. inode table", -1, 48, 8, HexBytes},
    {"First extent of sec. agg. inode map", -1, 56, 8, HexBytes},
    {"Device address of log", -1, 64, 4, UInt32},
    {"Log serial number at aggregate mount", -1, 68, 4, UInt32},
    {"Inline log extent", -1, 72, 8, HexBytes},
    {"Inline fsck work space extent", -1, 80, 8, HexBytes},
    {"Time last updated", -1, 88, 8, UnixTime},
    {"Fsck service log length in FS blocks", -1, 96, 4, UInt32},
    {"Fsck service log", -1, 100, 1, UInt8},
    {"File system volume name", -1, 101, 11, AnsiTextSpaced},
    {"Extendfs size", -1, 112, 8, UInt64},
    {"Extendfs fsckpxd", -1, 120, 8, HexBytes},
    {"Extendfs logpxd", -1, 128, 8, HexBytes},
    {"UUID", -1, 136, 16, HexBytes},
    {"Volume label", -1, 152, 16, AnsiTextSpaced},
    {"Log UUID", -1, 168, 16, HexBytes},
    {"Reserved", -1, 184, 328, HexBytes},
};

// Ends at 124 + 4 = 128; the rest of the record that is read gets no rows.
constexpr FieldRow kInodeRows[] = {
    {"Inode stamp", -1, 0, 4, UInt32},
    {"File set number", -1, 4, 4, UInt32},
    {"Inode number", -1, 8, 4, UInt32},
    {"Inode generation number", -1, 12, 4, UInt32},
    {"Inode extent descriptor", -1, 16, 8, HexBytes},
    {"Size", -1, 24, 8, UInt64},
    {"Number of blocks allocated", -1, 32, 8, UInt64},
    {"Number of links to object", -1, 40, 4, UInt32},
    {"User id of owner", -1, 44, 4, UInt32},
    {"Group id of owner", -1, 48, 4, UInt32},
    {"Attributes", -1, 52, 4, Hex32},
    {"Time last accessed", -1, 56, 8, UnixTime},
    {"Time status changed", -1, 64, 8, UnixTime},
    {"Time data modified", -1, 72, 8, UnixTime},
    {"Time created", -1, 80, 8, UnixTime},
    {"ACL descriptor", -1, 88, 16, HexBytes},
    {"EA descriptor", -1, 104, 16, HexBytes},
    {"Next available dir_table index", -1, 120, 4, UInt32},
    {"Type of ACL", -1, 124, 4, UInt32},
};

} // namespace

JfsBootModel::JfsBootModel(Storage* storage, QObject* parent) : Model(storage, parent)
{
    setType(JfsBoot);
    // The size is set here, before rebuild() calls readRecords().
    setRecordSize(kRecordSize);
    addCopyColumn();
}

void JfsBootModel::rebuild()
{
    // A failed read leaves before the root is allocated, so there is no half-built tree to free.
    if (!readRecords())
        return;
    Node* root = new Node;
    addRows(root, kSuperBlockRows);
    // The root goes over with its rows already in place, and this method does not touch or delete
    // it afterwards.
    setRoot(root);
}

JfsINodeModel::JfsINodeModel(Storage* storage, QObject* parent) : Model(storage, parent)
{
    setType(JfsINode);
    setRecordSize(kRecordSize);
    addCopyColumn(false);
}

void JfsINodeModel::rebuild()
{
    // Same order as in the superblock model: read, then allocate, then fill, then hand over.
    if (!readRecords())
        return;
    Node* root = new Node;
    addRows(root, kInodeRows);
    setRoot(root);
}

} // namespace Templates
} // namespace HexEditor

/*
 * Shows the on-disk structures of a dynamic disk's database from big-endian row tables. The
 * private header and table of contents build their trees in rebuild() and need both the record and
 * its copy. The database and log headers hand their table to FixedLayoutModel and add no rebuild()
 * of their own. The 128-byte database record is the one whose content shapes the tree: its type
 * byte names a group and its length field sizes the data row.
 */
#include "LdmModels.h"

#include "ByteFields.h"

namespace HexEditor {
namespace Templates {

namespace {

constexpr int kHeaderSize = 512;
constexpr int kVblkSize = 128;
// First byte after the fixed fields of a database record: the last of them, "Data length", is at
// 20 and takes 4 bytes. That leaves 128 - 24 = 104 bytes for data.
constexpr int kVblkDataAt = 24;

// Offsets are those of a packed structure, so 8-byte numbers start at odd places such as 283.
// Ranges without a row (24 to 32, 272 to 283, 331 to 339, 355 to 359) are not shown; do not close
// them up by shifting later rows.
constexpr FieldRow kPrivHeadRows[] = {
    {"Signature", -1, 0, 8, AnsiTextSpaced},
    {"Check sum", -1, 8, 4, UInt32},
    {"Major version", -1, 12, 2, UInt16},
    {"Minor version", -1, 14, 2, UInt16},
    {"Time stamp", -1, 16, 8, FileTime},
    {"Primary Header", -1, 32, 8, UInt64},
    {"Backup Header", -1, 40, 8, UInt64},
    {"Disk Id GUID (string)", -1, 48, 64, AnsiText},
    {"Host Id GUID (string)", -1, 112, 64, AnsiText},
    {"Disk group Id GUID (string)", -1, 176, 64, AnsiText},
    {"Disk group name", -1, 240, 32, AnsiText},
    {"Data partition start", -1, 283, 8, UInt64},
    {"Data partition size", -1, 291, 8, UInt64},
    {"Meta partition start", -1, 299, 8, UInt64},
    {"Meta partition size", -1, 307, 8, UInt64},
    {"Primary TOC block", -1, 315, 8, UInt64},
    {"Backup TOC block", -1, 323, 8, UInt64},
    {"Configuration size", -1, 339, 8, UInt64},
    {"Log size", -1, 347, 8, UInt64},
    {"Disk set GUID", -1, 359, 16, HexBytes},
    {"Disk set GUID copy", -1, 375, 16, HexBytes},
};

// Two regions described alike, config and log: an 8-byte name, then start and size. The name at 36
// ends at 44 but its start is at 46, and the same 2-byte gap separates 78 from 80.
constexpr FieldRow kTocRows[] = {
    {"Signature", -1, 0, 8, AnsiText},
    {"Check sum", -1, 8, 4, UInt32},
    {"Config name", -1, 36, 8, AnsiText},
    {"Config start", -1, 46, 8, UInt64},
    {"Config size", -1, 54, 8, UInt64},
    {"Log name", -1, 70, 8, AnsiText},
    {"Log start", -1, 80, 8, UInt64},
    {"Log size", -1, 88, 8, UInt64},
};

// The 31-byte group name puts the fields after it at odd offsets: 22 + 31 = 53, then 53 + 64 =
// 117. The committed and pending counts are four 4-byte numbers each, from 133 and from 161.
constexpr FieldRow kVmdbRows[] = {
    {"Signature", -1, 0, 4, AnsiText},
    {"Total VBLK records", -1, 4, 4, UInt32},
    {"VBLK size", -1, 8, 4, UInt32},
    {"First VBLK offset", -1, 12, 4, UInt32},
    {"Update status", -1, 16, 2, UInt16},
    {"Major version number", -1, 18, 2, UInt16},
    {"Minor version number", -1, 20, 2, UInt16},
    {"Disk group name", -1, 22, 31, AnsiText},
    {"Disk group Id", -1, 53, 64, AnsiText},
    {"Committed sequence", -1, 117, 8, UInt64},
    {"Pending sequence", -1, 125, 8, UInt64},
    {"Committed volume VBLKs", -1, 133, 4, UInt32},
    {"Committed component VBLKs", -1, 137, 4, UInt32},
    {"Committed partition VBLKs", -1, 141, 4, UInt32},
    {"Committed disk VBLKs", -1, 145, 4, UInt32},
    {"Pending volume VBLKs", -1, 161, 4, UInt32},
    {"Pending component VBLKs", -1, 165, 4, UInt32},
    {"Pending partition VBLKs", -1, 169, 4, UInt32},
    {"Pending disk VBLKs", -1, 173, 4, UInt32},
    {"Last accessed time", -1, 189, 8, FileTime},
};

// The two Ids are unaligned: the index ends at 24, and the first Id starts at 25.
constexpr FieldRow kKlogRows[] = {
    {"Signature", -1, 0, 4, AnsiTextSpaced},
    {"Log count", -1, 12, 4, UInt32},
    {"KLOGs number", -1, 16, 4, UInt32},
    {"KLOG index", -1, 20, 4, UInt32},
    {"Committed Id 1", -1, 25, 8, UInt64},
    {"Pending Id 1", -1, 33, 8, UInt64},
};

// Indexes of the two group rows in kVblkRows. They serve both as parents inside the table and to
// pick nodes in rebuild(), so they must follow any change in row order.
enum VblkRow { Header, Kind = 6 };

constexpr FieldRow kVblkRows[] = {
    {"Standard header", -1, 0, 16, Group},
    {"Signature", Header, 0, 4, AnsiText},
    {"Sequence number", Header, 4, 4, UInt32},
    {"Group number", Header, 8, 4, UInt32},
    {"Record number", Header, 12, 2, UInt16},
    {"Number of records", Header, 14, 2, UInt16},
    {"Data", -1, 16, kVblkSize - 16, Group}, // named after the record's kind
    {"Update status", Kind, 16, 2, UInt16},
    {"Flags", Kind, 18, 1, Hex8},
    {"Record type", Kind, 19, 1, Hex8},
    {"Data length", Kind, 20, 4, UInt32},
};

// The size 0 is filled in by rebuild() from the record's own length field.
constexpr FieldRow kVblkDataRow[] = {
    {"Data", -1, kVblkDataAt, 0, HexBytes},
};

// Takes the row count from the array's type, because FixedLayoutModel is given a table and a count
// separately; a row added to a table is counted without further edits.
template <int N>
constexpr int countOf(const FieldRow (&)[N])
{
    return N;
}

} // namespace

// ---- private header and table of contents, each beside its backup

LdmPrivHeadModel::LdmPrivHeadModel(Storage* storage, QObject* parent) : Model(storage, parent)
{
    setType(LdmPrivHead);
    setRecordSize(kHeaderSize);
    // Applies to the numeric rows; without it the big-endian numbers would show in the base
    // class's default order.
    setBigEndian(true);
    addCopyColumn();
}

void LdmPrivHeadModel::rebuild()
{
    // Both records are read whole, or nothing is shown.
    if (!readRecords() || primaryRecord().isEmpty() || copyRecord().isEmpty())
        return;
    Node* root = new Node;
    addRows(root, kPrivHeadRows);
    setRoot(root);
}

LdmTocModel::LdmTocModel(Storage* storage, QObject* parent) : Model(storage, parent)
{
    setType(LdmToc);
    setRecordSize(kHeaderSize);
    setBigEndian(true);
    addCopyColumn();
}

void LdmTocModel::rebuild()
{
    // Both records are read whole, or nothing is shown.
    if (!readRecords() || primaryRecord().isEmpty() || copyRecord().isEmpty())
        return;
    Node* root = new Node;
    addRows(root, kTocRows);
    setRoot(root);
}

// ---- database and log headers

LdmVmdbModel::LdmVmdbModel(Storage* storage, QObject* parent)
    : FixedLayoutModel(storage, parent, kVmdbRows, countOf(kVmdbRows), {})
{
    setType(LdmVmdb);
    setRecordSize(kHeaderSize);
    setBigEndian(true);
}

LdmKlogModel::LdmKlogModel(Storage* storage, QObject* parent)
    : FixedLayoutModel(storage, parent, kKlogRows, countOf(kKlogRows), {})
{
    setType(LdmKlog);
    setRecordSize(kHeaderSize);
    setBigEndian(true);
}

// ---- one database record

LdmVblkModel::LdmVblkModel(Storage* storage, QObject* parent) : Model(storage, parent)
{
    setType(LdmVblk);
    setRecordSize(kVblkSize);
    setBigEndian(true);
}

// The whole byte is compared: 0x33 gives "Partition", and a value outside the five cases gives
// "Data", the name the row already has in the table.
QString LdmVblkModel::kindName(quint8 recordType)
{
    switch (recordType) {
    case 0x32: return rowName("Component");
    case 0x33: return rowName("Partition");
    case 0x34: return rowName("Disk");
    case 0x35: return rowName("Disk Group");
    case 0x51: return rowName("Volume");
    default: return rowName("Data");
    }
}

void LdmVblkModel::rebuild()
{
    if (!readRecords() || primaryRecord().isEmpty())
        return;
    const QByteArray& record = primaryRecord();
    Node* root = new Node;
    // The nodes come back in table order, which is what lets Kind index them.
    const QVector<Node*> nodes = addRows(root, kVblkRows);
    Node* kind = nodes[Kind];
    // Byte 19 is the "Record type" row of the same table.
    kind->name = kindName(quint8(record.at(19)));
    // The length comes from disk: only a length that fits the record makes a row.
    const quint64 length = ByteFields::be(record, 20, 4);
    // A length of 44 gives a row from 24 to 68, and 104 one that ends exactly at 128; 0 and 105
    // give none. Comparing as unsigned 64-bit keeps 0xFFFFFFFF from turning into -1, and the upper
    // bound makes the later cast to int exact.
    if (length >= 1 && length <= quint64(kVblkSize - kVblkDataAt))
        addRows(kind, kVblkDataRow).first()->size = int(length);
    setRoot(root);
}

} // namespace Templates
} // namespace HexEditor

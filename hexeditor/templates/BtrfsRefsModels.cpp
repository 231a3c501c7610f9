/*
 * Shows a Btrfs superblock, a ReFS boot sector and a ReFS directory entry as rows laid out by
 * constant tables of offsets. Each model fixes its type and record size in its constructor, and
 * rebuild() reads the record and builds a fresh tree of rows from its table. The Btrfs model also
 * takes part in editing: refusedEdit() judges the record as it would stand after the edit, and
 * dependentChanges() works on the record with the edit already in it and brings the stored CRC
 * into line.
 */
#include "BtrfsRefsModels.h"

#include "RecordSeal.h"
#include "RowTable.h"

#include "ByteFields.h"

namespace HexEditor {
namespace Templates {

namespace {

constexpr int kSuperBlockSize = 4096;
// The primary Btrfs superblock lies 64 KiB into the volume.
constexpr quint64 kSuperBlockAt = 65536;
// The field has this width for every checksum kind; a CRC-32C fills just its first 4 bytes.
constexpr int kChecksumSize = 32;
constexpr int kChecksumTypeAt = 196;
constexpr quint64 kChecksumCrc32c = 0;
constexpr int kBootSize = 512;
constexpr int kEntryRecordSize = 512;

// Index of the "Device Data Block" row in kSuperBlockRows, used as the parent of the device rows.
// A row added or removed above that group shifts the index, and the device rows would then hang
// under the wrong parent.
enum { DeviceData = 27 };

// The last row ends at byte 594 (563 + 31). The rest of the 4096 bytes has no row but still counts
// in the checksum.
constexpr FieldRow kSuperBlockRows[] = {
    {"Checksum header", -1, 0, 32, HexBytes},
    {"FS UUID", -1, 32, 16, HexBytes},
    {"Physical block address", -1, 48, 8, UInt64},
    {"Flags", -1, 56, 8, UInt64},
    {"File System Signature", -1, 64, 8, AnsiText},
    {"Generation", -1, 72, 8, UInt64},
    {"Logical address of root of tree root", -1, 80, 8, UInt64},
    {"Logical address of chunk tree root", -1, 88, 8, UInt64},
    {"Logical address of the log tree root", -1, 96, 8, UInt64},
    {"Log Root TransID", -1, 104, 8, UInt64},
    {"Total bytes", -1, 112, 8, UInt64},
    {"Bytes used", -1, 120, 8, UInt64},
    {"Root directory object ID", -1, 128, 8, UInt64},
    {"Number of devices", -1, 136, 8, UInt64},
    {"Sector size", -1, 144, 4, UInt32},
    {"Node size", -1, 148, 4, UInt32},
    {"Leaf size", -1, 152, 4, UInt32},
    {"Stripe size", -1, 156, 4, UInt32},
    {"Chunk array size", -1, 160, 4, UInt32},
    {"Chunk root generation", -1, 164, 8, UInt64},
    {"Compatibility flags", -1, 172, 8, UInt64},
    {"Compatibility Read Only flags", -1, 180, 8, UInt64},
    {"Incompatibility flags", -1, 188, 8, UInt64},
    {"Checksum type", -1, 196, 2, UInt16},
    {"Root level", -1, 198, 1, UInt8},
    {"Chunk root level", -1, 199, 1, UInt8},
    {"Log root level", -1, 200, 1, UInt8},
    {"Device Data Block", -1, 201, 98, Group},
    {"Device ID", DeviceData, 201, 8, UInt64},
    {"Device size", DeviceData, 209, 8, UInt64},
    {"Bytes used", DeviceData, 217, 8, UInt64},
    {"Optimal IO alignment ", DeviceData, 225, 4, UInt32},
    {"Optimal IO width", DeviceData, 229, 4, UInt32},
    {"Minimal IO size", DeviceData, 233, 4, UInt32},
    {"Type info", DeviceData, 237, 8, UInt64},
    {"Expected generation", DeviceData, 245, 8, UInt64},
    {"Volume starting byte", DeviceData, 253, 8, UInt64},
    {"Allocation grouping info", DeviceData, 261, 4, UInt32},
    {"Seek speed", DeviceData, 265, 1, UInt8},
    {"Bandwidth", DeviceData, 266, 1, UInt8},
    {"Generated UUID", DeviceData, 267, 16, HexBytes},
    {"File system UUID", DeviceData, 283, 16, HexBytes},
    {"Label", -1, 299, 256, HexBytes},
    {"Cache generation", -1, 555, 8, UInt64},
    {"(reserved)", -1, 563, 31, HexBytes},
};

constexpr FieldRow kBootRows[] = {
    {"JMP instruction", -1, 0, 3, HexBytes},
    {"OEM ID", -1, 3, 8, AnsiTextSpaced},
    {"(zeros)", -1, 11, 5, HexBytes},
    {"Identifier FSRS", -1, 16, 4, AnsiTextSpaced},
    {"Boot sector size", -1, 20, 2, UInt16},
    {"Check sum", -1, 22, 2, Hex16},
    {"Total sectors", -1, 24, 8, UInt64},
    {"Bytes per sector", -1, 32, 4, UInt32},
    {"Sectors per cluster", -1, 36, 4, UInt32},
    {"Version", -1, 40, 4, HexBytes},
    {"Reserved", -1, 44, 4, UInt32},
    {"(zeros)", -1, 48, 8, HexBytes},
    {"Serial number", -1, 56, 8, HexBytes},
    {"Boot strap code", -1, 64, 448, HexBytes},
};

// The rows leave gaps, such as bytes 6 to 39 and everything from 120 on; those bytes are read with
// the record but not shown.
constexpr FieldRow kEntryRows[] = {
    {"Size", -1, 0, 4, UInt32},
    {"Struct size", -1, 4, 2, UInt16},
    {"Time created", -1, 40, 8, FileTimeTicks},
    {"Time written", -1, 48, 8, FileTimeTicks},
    {"Time modified", -1, 56, 8, FileTimeTicks},
    {"Time accessed", -1, 64, 8, FileTimeTicks},
    {"Attributes", -1, 72, 8, HexBytes},
    {"V3 real size", -1, 88, 8, UInt64},
    {"V3 allocated size", -1, 96, 8, UInt64},
    {"V1 real size", -1, 104, 8, UInt64},
    {"V1 allocated size", -1, 112, 8, UInt64},
};

} // namespace

// ---- Btrfs

BtrSuperBlockModel::BtrSuperBlockModel(Storage* storage, QObject* parent) : Model(storage, parent)
{
    setType(BtrSuperBlock);
    setRecordSize(kSuperBlockSize);
    placeAt(kSuperBlockAt, true);
}

quint32 BtrSuperBlockModel::superBlockCrc(const QByteArray& record)
{
    // Sums bytes 32 to the end, 4064 of a full record. The checksum field stays out, since a sum
    // cannot cover itself.
    return crc32cOf(record.mid(kChecksumSize));
}

void BtrSuperBlockModel::rebuild()
{
    if (!readRecords())
        return;
    Node* root = new Node;
    addRows(root, kSuperBlockRows);
    setRoot(root);
}

// Tries the edit on a copy of the record, so an edit of the checksum type is judged by the new
// type: changing it from 0 to 1 is refused, from 1 to 0 accepted. An empty string lets the edit
// through.
QString BtrSuperBlockModel::refusedEdit(int offset, const QByteArray& bytes, bool)
{
    QByteArray edited = primaryRecord();
    edited.replace(offset, bytes.size(), bytes);
    const quint64 kind = ByteFields::le(edited, kChecksumTypeAt, 2);
    if (kind == kChecksumCrc32c)
        return QString();
    return tr("The superblock's checksum cannot be kept right: its checksum type %1 is not computed here, only "
              "type 0 (CRC-32C).")
        .arg(kind);
}

QVariantList BtrSuperBlockModel::dependentChanges(int, int)
{
    QByteArray& record = primaryRecordData();
    // A partly read superblock would give a CRC over too few bytes.
    if (record.size() != kSuperBlockSize)
        return QVariantList();
    const QByteArray crc = littleEndian32(superBlockCrc(record));
    // An edit inside bytes 4 to 31 ends here if the CRC was right before, because those bytes are
    // not summed.
    if (record.left(4) == crc)
        return QVariantList();
    // The record in memory is changed together with the reported change, so that the rows and the
    // storage show the same CRC. A value typed into the first four bytes is overwritten here as
    // well.
    record.replace(0, 4, crc);
    return changePair(primaryOffset(), crc);
}

// ---- ReFS

RefsBootModel::RefsBootModel(Storage* storage, QObject* parent) : Model(storage, parent)
{
    setType(RefsBoot);
    setRecordSize(kBootSize);
    addCopyColumn();
}

void RefsBootModel::rebuild()
{
    if (!readRecords())
        return;
    Node* root = new Node;
    addRows(root, kBootRows);
    setRoot(root);
}

RefsEntryModel::RefsEntryModel(Storage* storage, QObject* parent) : Model(storage, parent)
{
    setType(RefsEntry);
    setRecordSize(kEntryRecordSize);
}

void RefsEntryModel::rebuild()
{
    // The root is allocated only after a successful read, so this early return has nothing to
    // free.
    if (!readRecords())
        return;
    Node* root = new Node;
    addRows(root, kEntryRows);
    setRoot(root);
}

} // namespace Templates
} // namespace HexEditor

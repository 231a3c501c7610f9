/*
 * Shows four XFS structures as rows of fields and keeps their CRC32C right when a byte is edited.
 * For display, a rebuild() reads the record, picks the long or short form of its table by the
 * version found, and sets the new tree. For an edit, refusedEdit() comes first: it asks the
 * template's crcSpan() how many bytes the CRC covers and keeps the answer in m_span, with covered
 * bytes past the record in m_beyond. dependentChanges() then uses up that state to recompute the
 * CRC, so the two must run in this order for the same edit.
 */
#include "XfsModels.h"

#include "RecordSeal.h"
#include "RowTable.h"

#include "ByteFields.h"
#include "Storage.h"

#include "Kernel/KernelHelpers.h"

#include <QLocale>

#include <iterator>

namespace HexEditor {
namespace Templates {

namespace {

using ByteFields::be;

// The size of the record shown for all four templates, whatever the sector or inode size of the
// file system. The rows end well inside it; bytes past 512 matter to the CRC alone.
constexpr int kRecordSize = 512;
constexpr int kVersionAt = 100;
constexpr int kSectorSizeAt = 102;
constexpr int kInodeSizeAt = 104;
// The version number shares its 16-bit field with feature bits, so it has to be masked out: 0xB4A5
// & 0xF is 5, 0xB4A4 & 0xF is 4.
constexpr quint64 kVersionMask = 0xF;
constexpr quint64 kVersion5 = 5;
constexpr int kInodeVersionAt = 4;
constexpr int kInodeFlags2At = 120;
constexpr quint64 kInodeBigTime = 0x8; // the times are 64-bit nanosecond counts

// Rows that exist just in version 5 must stay at the end, because older file systems are served by
// cutting the table short at a row count.
constexpr FieldRow kBootRows[] = {
    {"XFS identifier", -1, 0, 4, AnsiTextSpaced},
    {"Block size", -1, 4, 4, UInt32},
    {"Blocks count", -1, 8, 8, UInt64},
    {"Real-time blocks", -1, 16, 8, UInt64},
    {"Real-time extents", -1, 24, 8, UInt64},
    {"UUID", -1, 32, 16, HexBytes},
    {"Log start block", -1, 48, 8, UInt64},
    {"Root inode number", -1, 56, 8, UInt64},
    {"Bitmap inode for real-time extents", -1, 64, 8, UInt64},
    {"Summary inode for real-time bitmap", -1, 72, 8, UInt64},
    {"Real-time extent size in blocks", -1, 80, 4, UInt32},
    {"Size of allocation group in blocks", -1, 84, 4, UInt32},
    {"Number of allocation groups", -1, 88, 4, UInt32},
    {"Number of real-time bitmap blocks", -1, 92, 4, UInt32},
    {"Number of log blocks", -1, 96, 4, UInt32},
    {"Version number", -1, 100, 2, UInt16},
    {"Sector size in bytes", -1, 102, 2, UInt16},
    {"Inode size in bytes", -1, 104, 2, UInt16},
    {"Inodes per blocks", -1, 106, 2, UInt16},
    {"Volume label", -1, 108, 12, AnsiTextSpaced},
    {"Log2 block size", -1, 120, 1, UInt8},
    {"Log2 sector size", -1, 121, 1, UInt8},
    {"Log2 inode size", -1, 122, 1, UInt8},
    {"Log2 inodes per block", -1, 123, 1, UInt8},
    {"Log2 allocation groups in blocks", -1, 124, 1, UInt8},
    {"Log2 real-time extents", -1, 125, 1, UInt8},
    {"Mkfs is in progress", -1, 126, 1, UInt8},
    {"Max % of space for inodes", -1, 127, 1, UInt8},
    {"Allocated inodes", -1, 128, 8, UInt64},
    {"Free inodes", -1, 136, 8, UInt64},
    {"Free data blocks", -1, 144, 8, UInt64},
    {"Free real-time extents", -1, 152, 8, UInt64},
    {"User quota inode", -1, 160, 8, HexBytes},
    {"Group quota inode", -1, 168, 8, HexBytes},
    {"Quota flags", -1, 176, 2, UInt16},
    {"Miscellaneous flags", -1, 178, 1, UInt8},
    {"Shared version number", -1, 179, 1, UInt8},
    {"Inode chunk alignment in fsblocks", -1, 180, 4, UInt32},
    {"Stripe or raid unit in blocks", -1, 184, 4, UInt32},
    {"Stripe or raid width in blocks", -1, 188, 4, UInt32},
    {"Log2 of dir block size", -1, 192, 1, UInt8},
    {"Log2 of log sector size", -1, 193, 1, UInt8},
    {"Sector size for log in bytes", -1, 194, 2, UInt16},
    {"Stripe unit size for log", -1, 196, 4, UInt32},
    {"Additional features bits", -1, 200, 4, HexBytes},
    {"Bad features bits", -1, 204, 4, HexBytes},
    // Version 5 from here on.
    {"V5 compatibility bits", -1, 208, 4, HexBytes},
    {"V5 read only compatibility bits", -1, 212, 4, HexBytes},
    {"V5 incompatibility bits", -1, 216, 4, HexBytes},
    {"V5 log incompatibility bits", -1, 220, 4, HexBytes},
    {"CRC", -1, 224, 4, Hex32},
    {"Pad", -1, 228, 4, UInt32},
    {"Project quota inode", -1, 232, 8, HexBytes},
    {"Last write sequence", -1, 240, 8, HexBytes},
};
// A count of rows, not an offset: the 46 rows before the version 5 part, the last of them ending
// at byte 208. Adding or removing a row above that point means changing this number too.
constexpr int kBootV4Rows = 46;

// Not all bytes have a row: 24 to 27, 36 to 39 and 80 to 207 are left out, so offsets here can't
// be checked by adding up sizes.
constexpr FieldRow kAgfRows[] = {
    {"Magic number (XAGF)", -1, 0, 4, AnsiTextSpaced},
    {"Header version", -1, 4, 4, UInt32},
    {"AG number for sector", -1, 8, 4, UInt32},
    {"Size in blocks", -1, 12, 4, UInt32},
    {"Root block 1", -1, 16, 4, UInt32},
    {"Root block 2", -1, 20, 4, UInt32},
    {"BTree level 1", -1, 28, 4, UInt32},
    {"BTree level 2", -1, 32, 4, UInt32},
    {"First free list block index", -1, 40, 4, UInt32},
    {"Last free list block index", -1, 44, 4, UInt32},
    {"Blocks in free list", -1, 48, 4, UInt32},
    {"Total free blocks", -1, 52, 4, UInt32},
    {"Longest free space in blocks", -1, 56, 4, UInt32},
    {"Blocks for free space B+trees", -1, 60, 4, UInt32},
    // Version 5 from here on.
    {"UUID", -1, 64, 16, HexBytes},
    {"Last write sequence", -1, 208, 8, HexBytes},
    {"CRC of AGF sector", -1, 216, 4, Hex32},
};
constexpr int kAgfV4Rows = 14;

constexpr FieldRow kAgiRows[] = {
    {"Magic number (XAGI)", -1, 0, 4, AnsiTextSpaced},
    {"Version", -1, 4, 4, UInt32},
    {"AG number for sector", -1, 8, 4, UInt32},
    {"Size in blocks", -1, 12, 4, UInt32},
    {"Allocated inodes count", -1, 16, 4, UInt32},
    {"Root inode block number", -1, 20, 4, UInt32},
    {"Number of levels in inode", -1, 24, 4, UInt32},
    {"Number of free inodes", -1, 28, 4, UInt32},
    {"Last allocated inode", -1, 32, 4, UInt32},
    {"(deprecated)", -1, 36, 4, HexBytes},
    {"Hash table of deleted inodes", -1, 40, 256, HexBytes},
    // Version 5 from here on.
    {"UUID", -1, 296, 16, HexBytes},
    {"CRC of AGI sector", -1, 312, 4, Hex32},
    {"Pad", -1, 316, 4, UInt32},
    {"Last write sequence", -1, 320, 8, HexBytes},
    {"Root of free inode BTree", -1, 328, 4, UInt32},
    {"Levels in free inode BTree", -1, 332, 4, UInt32},
};
// The eleventh row, the hash table, ends at 40 + 256 = 296, where the version 5 UUID begins.
constexpr int kAgiV4Rows = 11;

constexpr FieldRow kDinRows[] = {
    {"Magic number (IN)", -1, 0, 2, AnsiTextSpaced},
    {"Mode access bits", -1, 2, 2, HexBytes},
    {"Version", -1, 4, 1, UInt8},
    {"Format", -1, 5, 1, UInt8},
    {"Number of links (obsolete)", -1, 6, 2, UInt16},
    {"Owner's user id", -1, 8, 4, UInt32},
    {"Owner's group id ", -1, 12, 4, UInt32},
    {"Number of links to file", -1, 16, 4, UInt32},
    {"Project id, Low", -1, 20, 2, UInt16},
    {"Project id, High", -1, 22, 2, UInt16},
    {"(zeros)", -1, 24, 8, HexBytes},
    {"Flush iterator", -1, 30, 2, UInt16},
    {"Time file last accessed", -1, 32, 8, UnixTime},
    {"Time file last modified", -1, 40, 8, UnixTime},
    {"Time inode modified", -1, 48, 8, UnixTime},
    {"File size in bytes", -1, 56, 8, UInt64},
    {"Inode size in blocks", -1, 64, 8, UInt64},
    {"Extent size for the file", -1, 72, 4, UInt32},
    {"Number of data extents", -1, 76, 4, UInt32},
    {"Number of attribute extents", -1, 80, 2, UInt16},
    {"Attributes fork offset", -1, 82, 1, UInt8},
    {"Attributes fork format", -1, 83, 1, UInt8},
    {"DMAPI event mask", -1, 84, 4, HexBytes},
    {"DMAPI state info", -1, 88, 2, HexBytes},
    {"Inode flags", -1, 90, 2, HexBytes},
    {"Generation number", -1, 92, 4, UInt32},
    {"AGI unlinked list", -1, 96, 4, HexBytes},
    // Version 3 inodes from here on.
    {"CRC of Inode", -1, 100, 4, Hex32},
    {"Number of attribute changes", -1, 104, 8, UInt64},
    {"Last write sequence", -1, 112, 8, HexBytes},
    {"Inode extended flags", -1, 120, 8, HexBytes},
    {"Padding", -1, 128, 16, HexBytes},
    {"Time created", -1, 144, 8, UnixTime},
    {"Inode number", -1, 152, 8, UInt64},
    {"UUID", -1, 160, 16, HexBytes},
};
// The 27 rows of the older core end at 96 + 4 = 100, which is also where a version 3 inode keeps
// its CRC.
constexpr int kDinV2Rows = 27;

// The size test also covers later reads: once this returns true, the version and sector size
// fields are within the array.
bool isSuperBlock(const QByteArray& record)
{
    return record.size() >= kRecordSize && record.startsWith("XFSB");
}

bool isInode(const QByteArray& record)
{
    return record.size() >= kRecordSize && record.startsWith("IN");
}

// A whole table, or its rows up to count where the file system is older.
void addTable(Node* root, const FieldRow* rows, int all, int older, bool isOlder)
{
    addRows(root, rows, isOlder ? older : all, 0);
}

// Shared by both allocation group headers, whose sector size is found nowhere but in the
// superblock.
QString noSuperBlockReason()
{
    return XfsModel::tr("The CRC of this structure cannot be kept right: the file system's superblock is not at "
                        "the start of this data, so the size of its sectors is unknown. Open the volume itself "
                        "to edit the structure.");
}

// The span of an allocation group header: one sector of the file system.
qint64 headerSpan(Storage* storage, const QByteArray& edited, int crcAt, QString* reason)
{
    const QByteArray sb = XfsModel::fileSystemSuperBlock(storage);
    if (sb.isEmpty()) {
        // Without a superblock the version is unknown, so the CRC field itself decides. Four zero
        // bytes are taken as a structure that keeps no CRC and the edit may go on; anything else
        // means a CRC that could not be renewed, so the edit is refused.
        if (ByteFields::le(edited, quint64(crcAt), 4) == 0)
            return 0;
        *reason = noSuperBlockReason();
        return -1;
    }
    // With a superblock at hand its version decides, and the CRC field's content no longer counts:
    // below version 5 the span is 0.
    return XfsModel::isVersion5(sb) ? qint64(be(sb, kSectorSizeAt, 2)) : 0;
}

} // namespace

// ---- the shared part

XfsModel::XfsModel(Storage* storage, QObject* parent) : Model(storage, parent)
{
    setRecordSize(kRecordSize);
}

QByteArray XfsModel::fileSystemSuperBlock(Storage* storage)
{
    // A short or failed read gives fewer than 512 bytes and so fails isSuperBlock(), which means
    // callers need to test just for an empty result.
    const QByteArray sb = readExactly(storage, 0, kRecordSize);
    return isSuperBlock(sb) ? sb : QByteArray();
}

// Expects bytes that reach past the version field; the callers here test for a superblock first.
bool XfsModel::isVersion5(const QByteArray& superBlock)
{
    return (be(superBlock, kVersionAt, 2) & kVersionMask) == kVersion5;
}

quint32 XfsModel::structureCrc(const QByteArray& bytes, int crcAt)
{
    // XFS computes the CRC with its own field set to zero. The zeroing is done on a copy, so the
    // caller's bytes keep their stored CRC.
    QByteArray covered = bytes;
    covered.replace(crcAt, 4, QByteArray(4, '\0'));
    return crc32cOf(covered);
}

// Returns the reason for refusing an edit, or an empty string to let it pass, and prepares the
// state for dependentChanges().
QString XfsModel::refusedEdit(int offset, const QByteArray& bytes, bool copy)
{
    QByteArray edited = copy ? copyRecord() : primaryRecord();
    // The span is judged on the bytes as they would be after the edit, since the edit may itself
    // change the version, the signature or the sector size.
    edited.replace(offset, bytes.size(), bytes);
    QString reason;
    m_span = crcSpan(edited, &reason);
    m_beyond.clear();
    if (m_span < 0)
        return reason;
    // A span of 0 means no CRC and passes. Any other value comes from disk and must be a plausible
    // size before it is used as a length to read.
    if (m_span > 0 && !IsPowerOfTwoIn(quint64(m_span), 9, 16)) {
        // m_span goes back to -1 on refusal, so a later dependentChanges() writes nothing; the
        // local keeps the number for the message.
        const qint64 span = m_span;
        m_span = -1;
        return tr("The CRC of this structure cannot be kept right: the file system gives a size of %1 bytes "
                  "for the bytes it covers.")
            .arg(QLocale().toString(qlonglong(span)));
    }
    // The CRC can cover more than the record shown. With 4096-byte sectors, the 4096 - 512 = 3584
    // bytes after the record are read here, from beside whichever record is being edited, the
    // primary or the copy.
    if (m_span > kRecordSize) {
        const quint64 base = copy ? copyOffset() : primaryOffset();
        m_beyond = readExactly(storage(), base + kRecordSize, quint64(m_span - kRecordSize));
        if (m_beyond.isEmpty()) {
            m_span = -1;
            return tr("The CRC of this structure cannot be kept right: the bytes it covers after the record "
                      "cannot be read.");
        }
    }
    return QString();
}

// Works on the record with the edit already in it and returns the CRC as a further change, or an
// empty list when there is nothing to write.
QVariantList XfsModel::dependentChanges(int, int)
{
    const qint64 span = m_span;
    // The span is good for one edit. Clearing it keeps a later call from using an old span without
    // a new check by refusedEdit().
    m_span = 0;
    QByteArray& record = editedCopy() ? copyRecordData() : primaryRecordData();
    if (span <= 0 || record.size() != kRecordSize)
        return QVariantList();
    const QByteArray covered = (record + m_beyond).left(int(span));
    // The CRC is stored little-endian, unlike the other fields of these structures.
    const QByteArray crc = littleEndian32(structureCrc(covered, crcAt()));
    // The stored CRC has no part in the sum, so a CRC typed in by hand is replaced too, unless it
    // happens to be the right one.
    if (record.mid(crcAt(), 4) == crc)
        return QVariantList();
    record.replace(crcAt(), 4, crc);
    // The change carries an offset in the storage, not in the record: for a record at 512 with its
    // CRC at 216 that is 728.
    return changePair((editedCopy() ? copyOffset() : primaryOffset()) + quint64(crcAt()), crc);
}

// ---- the four templates

XfsBootModel::XfsBootModel(Storage* storage, QObject* parent) : XfsModel(storage, parent)
{
    setType(XfsBoot);
    addCopyColumn();
}

void XfsBootModel::rebuild()
{
    if (!readRecords())
        return;
    setBigEndian(true);
    Node* root = new Node;
    const QByteArray& record = primaryRecord();
    // The primary record alone picks the rows, and the copy beside it gets the same ones. A record
    // without the signature gets the full table, so the version 5 rows go only when an older
    // version is certain.
    addTable(root, kBootRows, int(std::size(kBootRows)), kBootV4Rows, isSuperBlock(record) && !isVersion5(record));
    setRoot(root);
}

qint64 XfsBootModel::crcSpan(const QByteArray& edited, QString*)
{
    // The superblock says itself whether it keeps a CRC and over how much.
    return isSuperBlock(edited) && isVersion5(edited) ? qint64(be(edited, kSectorSizeAt, 2)) : 0;
}

XfsAgfModel::XfsAgfModel(Storage* storage, QObject* parent) : XfsModel(storage, parent)
{
    setType(XfsAgf);
}

void XfsAgfModel::rebuild()
{
    if (!readRecords())
        return;
    setBigEndian(true);
    // The header's own version field doesn't tell a version 5 file system, so the superblock is
    // asked. If it is not at the start of the data, all rows are shown.
    const QByteArray sb = fileSystemSuperBlock(storage());
    Node* root = new Node;
    addTable(root, kAgfRows, int(std::size(kAgfRows)), kAgfV4Rows, !sb.isEmpty() && !isVersion5(sb));
    setRoot(root);
}

qint64 XfsAgfModel::crcSpan(const QByteArray& edited, QString* reason)
{
    return headerSpan(storage(), edited, crcAt(), reason);
}

XfsAgiModel::XfsAgiModel(Storage* storage, QObject* parent) : XfsModel(storage, parent)
{
    setType(XfsAgi);
}

void XfsAgiModel::rebuild()
{
    if (!readRecords())
        return;
    setBigEndian(true);
    const QByteArray sb = fileSystemSuperBlock(storage());
    Node* root = new Node;
    addTable(root, kAgiRows, int(std::size(kAgiRows)), kAgiV4Rows, !sb.isEmpty() && !isVersion5(sb));
    setRoot(root);
}

qint64 XfsAgiModel::crcSpan(const QByteArray& edited, QString* reason)
{
    return headerSpan(storage(), edited, crcAt(), reason);
}

XfsDinModel::XfsDinModel(Storage* storage, QObject* parent) : XfsModel(storage, parent)
{
    setType(XfsDin);
}

void XfsDinModel::rebuild()
{
    if (!readRecords())
        return;
    setBigEndian(true);
    const QByteArray& record = primaryRecord();
    // Inodes of versions 1 and 2 end their core before the CRC.
    const bool older = isInode(record) && quint8(record.at(kInodeVersionAt)) < 3;
    Node* root = new Node;
    // The returned nodes are needed below, where the type of the time rows may still change.
    const QVector<Node*> rows = addRows(root, kDinRows, older ? kDinV2Rows : int(std::size(kDinRows)), 0);
    // Only a version 3 inode carries the flag; the older ones keep seconds and nanoseconds.
    if (isInode(record) && !older && (be(record, kInodeFlags2At, 8) & kInodeBigTime)) {
        // The flag is 0x8 in the big-endian field at 120, so it sits in byte 127. When it is set,
        // the three times of the core and the creation time change type together, before the tree
        // is handed over.
        for (Node* row : rows) {
            if (row->type == UnixTime)
                row->type = XfsBigTime;
        }
    }
    setRoot(root);
}

// An inode's CRC covers the whole inode, not a sector, so the span is the inode size from the
// superblock: 512 stays within the record, 1024 needs 512 bytes more.
qint64 XfsDinModel::crcSpan(const QByteArray& edited, QString* reason)
{
    // The cast to quint8 matters where char is signed: a version byte of 0x80 or more would turn
    // negative and pass for an old inode.
    if (!isInode(edited) || quint8(edited.at(kInodeVersionAt)) < 3)
        return 0;
    const QByteArray sb = fileSystemSuperBlock(storage());
    if (sb.isEmpty()) {
        *reason = tr("The CRC of this inode cannot be kept right: the file system's superblock is not at the "
                     "start of this data, so the size of its inodes is unknown. Open the volume itself to edit "
                     "the inode.");
        return -1;
    }
    return qint64(be(sb, kInodeSizeAt, 2));
}

} // namespace Templates
} // namespace HexEditor

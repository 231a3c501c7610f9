// The Ext, XFS, UFS, JFS, Btrfs and ReFS templates: the rows each variant's
// features give, on records written here, and against the peers' printouts on
// volumes made by the mkfs tools. Edits saved through a template keep the
// structure's checksum right (the checkers stay clean) or are refused, and
// undoing them puts every byte back.

#include "TemplateEditSupport.h"
#include "TemplateTestSupport.h"

#include "../KernelFakes.h"
#include "../MemoryTarget.h"
#include "ByteFields.h"
#include "StorageKinds.h"
#include "templates/BtrfsRefsModels.h"
#include "templates/FieldEditing.h"
#include "templates/ExtModels.h"
#include "templates/JfsModels.h"
#include "templates/TemplatesView.h"
#include "templates/UfsModels.h"
#include "templates/XfsModels.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>

#include <functional>
#include <memory>

using namespace HexEditor::Templates;
using namespace TemplateTests;
using FsBytes::PutLE;

namespace {

// Writes the low size bytes of value at position at, most significant byte first, and drops
// whatever lies above them. With value 5 and size 2, the shift is 8 for i = 0 and 0 for i = 1,
// which gives 00 05. XFS keeps its metadata in this order, so the XFS records here use this
// instead of PutLE. The array must already reach past at + size.
void putBE(QByteArray& bytes, int at, quint64 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = char((value >> (8 * (size - 1 - i))) & 0xFF);
}

// A storage whose file system keeps inodes of the given size.
class InodeSized : public HexEditor::Storage {
public:
    // The size is fixed on construction because ExtInodeModel already has its record size before
    // an offset is set; the tests check recordSize() right after building the model. The value is
    // passed on unbounded, so a test can claim an absurd inode size and watch the model limit it.
    InodeSized(cStorage* target, quint32 inodeSize) : Storage(target), m_inodeSize(inodeSize) {}
    quint32 inodeSize() override { return m_inodeSize; }

private:
    quint32 m_inodeSize;
};

// The same override over a real device, for images opened through HexFakes::ImageDisk. The Ext
// peer tests hand it the inode size dumpe2fs printed, so the inode template is sized by the peer's
// figure and not by the editor's own reading of the superblock.
class InodeSizedDevice : public HexEditor::StorageDevice {
public:
    InodeSizedDevice(CDevice* device, quint32 inodeSize) : StorageDevice(device), m_inodeSize(inodeSize) {}
    quint32 inodeSize() override { return m_inodeSize; }

private:
    quint32 m_inodeSize;
};

// Runs a bash script inside the temporary folder and returns what it printed. The exit status is
// not passed on, so callers that must know of success end the script with "&& echo ok" and look
// for "ok". The sbin folders are appended because mkfs tools often live there, outside an ordinary
// user's PATH.
QString runShell(const QTemporaryDir& dir, const QString& script)
{
    // Path and script go into one arg() call, which fills both places in a single pass; with two
    // chained calls a percent sequence inside the path could be taken for a placeholder.
    return QString::fromLocal8Bit(FsFixtures::RunTool(
        QStringLiteral("bash"),
        {QStringLiteral("-c"), QStringLiteral("export PATH=$PATH:/usr/sbin:/sbin; cd '%1'; %2").arg(dir.path(), script)}));
}

// "key = value" / "key: value" / "key<tabs>value" lines of a peer's print.
QMap<QString, QString> fieldsOf(const QString& text, const QRegularExpression& line)
{
    // The pattern must have two groups, key and value. It is applied to one line at a time, so its
    // ^ and $ mean the ends of that line without the multiline option. Lines that do not match are
    // passed over.
    QMap<QString, QString> fields;
    for (const QString& l : text.split(QLatin1Char('\n'))) {
        const auto match = line.match(l);
        // The first line with a key wins and later ones are ignored, so a name that a tool prints
        // again further down cannot replace the value read first.
        if (match.hasMatch() && !fields.contains(match.captured(1).trimmed()))
            fields.insert(match.captured(1).trimmed(), match.captured(2).trimmed());
    }
    return fields;
}

// Reads a number in the notation the peer chose: "0xEF53" gives 61267, "0644" is octal and gives
// 420, "4096" is decimal. Just the first word counts, so a remark such as "(correct)" after a
// checksum does no harm. Text that is no number, and the empty string of a missing key, give 0.
quint64 peerNumber(const QString& text)
{
    const QString first = text.section(QLatin1Char(' '), 0, 0);
    if (first.startsWith(QLatin1String("0x")))
        return first.mid(2).toULongLong(nullptr, 16);
    // The size test keeps a lone "0" out of the octal branch. File modes are what needs octal
    // here: debugfs and xfs_db print them with a leading zero.
    if (first.startsWith(QLatin1Char('0')) && first.size() > 1)
        return first.toULongLong(nullptr, 8);
    return first.toULongLong();
}

// A HexBytes cell read as one big-endian number.
quint64 shownBigEndian(const QString& hexBytes)
{
    // fromHex() skips characters that are not hex digits, so the spaces between the shown bytes
    // vanish: "00 00 01 8A" becomes four bytes and then 394. More than eight bytes would push the
    // first ones out of the 64-bit result, so wider cells have to be cut before the call.
    quint64 value = 0;
    for (char byte : QByteArray::fromHex(hexBytes.toLatin1()))
        value = (value << 8) | quint8(byte);
    return value;
}

// Gives seconds since 1970 in the layout editValueOf() returns, so the two can be compared as
// text. 1500000000 becomes "2017-07-14 02:40:00". UTC is named outright so that the expected text
// does not change with the machine's time zone.
QString utcText(quint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Reverses the four low bytes: 0x11223344 becomes 0x44332211. The upper half of the argument is
// ignored. It is needed because XFS stores its CRCs little-endian although its other numbers are
// big-endian.
quint32 swap32(quint64 value)
{
    return quint32(((value & 0xFF) << 24) | ((value & 0xFF00) << 8) | ((value >> 8) & 0xFF00) | ((value >> 24) & 0xFF));
}

} // namespace

// ---- Ext on records written here

class ExtTemplateTest : public TemplateLocaleTest {};

// Shows which feature bits choose the row table. Compat 0x3C is 0x38 plus the journal bit 0x4 and
// gives the 61 ext3 rows. Incompat 0x42 adds the extents bit 0x40, and roCompat 0x403 adds the
// metadata_csum bit 0x400; either gives the 79 ext4 rows, the second even without a journal.
// Without the magic number the features are disregarded and the 48 basic rows remain.
TEST_F(ExtTemplateTest, SuperBlockShapeFollowsItsFeatures)
{
    struct Case {
        const char* name;
        bool magic;
        quint32 compat, incompat, roCompat;
        int rows;
        const char* last;
        int lastOffset, lastSize;
    };
    // The last row shows where each table stops. In the ext2 and ext3 shapes the reserved row
    // fills the record: 264 + 760 and 373 + 651 are both 1024. The ext4 shape ends at 576 + 112 =
    // 688. Adding a row to a table changes the counts here and the test for 79 below.
    const Case cases[] = {
        {"ext2", true, 0x38, 0x2, 0x3, 48, "(reserved)", 264, 760},
        {"ext3", true, 0x3C, 0x2, 0x3, 61, "(reserved)", 373, 651},
        {"ext4 by extents", true, 0x3C, 0x42, 0x3, 79, "(reserved)", 576, 112},
        {"ext4 by metadata_csum", true, 0x38, 0x2, 0x403, 79, "(reserved)", 576, 112},
        {"no superblock", false, 0x3C, 0x42, 0x403, 48, "(reserved)", 264, 760},
    };
    for (const Case& c : cases) {
        // Eight sectors of 512 bytes make 4096 bytes, room for the boot area and one superblock at
        // 1024.
        MemoryTarget target(8, 512);
        QByteArray sb(1024, '\0');
        if (c.magic)
            PutLE(sb, 56, 0xEF53, 2);
        PutLE(sb, 92, c.compat, 4);
        PutLE(sb, 96, c.incompat, 4);
        PutLE(sb, 100, c.roCompat, 4);
        target.data.replace(1024, 1024, sb);
        HexEditor::Storage storage(&target);
        ExtBootModel model(&storage);
        // With true the offset is that of the primary record, with false that of its copy. Both
        // point at the same bytes here, so column 3, the copy's value, must equal the primary's
        // for the magic number.
        model.setOffset(1024, true);
        model.setOffset(1024, false);
        ASSERT_EQ(model.rowCount(), c.rows) << c.name;
        const QModelIndex last = model.index(c.rows - 1, 0);
        EXPECT_EQ(last.data().toString(), c.last) << c.name;
        EXPECT_EQ(last.data(Model::OffsetRole).toInt(), c.lastOffset) << c.name;
        EXPECT_EQ(last.data(Model::SizeRole).toInt(), c.lastSize) << c.name;
        // 0xEF53 is 61267; the comma is the digit grouping of the locale the test runs under.
        EXPECT_EQ(valueOf(rowNamed(model, "Magic signature")), c.magic ? "61,267" : "0") << c.name;
        EXPECT_EQ(valueOf(rowNamed(model, "Magic signature")), valueOf(rowNamed(model, "Magic signature"), 3));
        // 79 rows mark the ext4 shape. The last argument of rowNamed() counts from zero, so 1 asks
        // for the second row of that name. The ext4 table repeats some names: the second "Blocks
        // count", at 336, is the upper half of the 64-bit count whose lower half comes early in
        // the superblock.
        if (c.rows == 79) {
            EXPECT_TRUE(rowNamed(model, "Line number where error happened", {}, 1).isValid());
            EXPECT_TRUE(rowNamed(model, "Function where the error happened", {}, 1).isValid());
            EXPECT_EQ(rowNamed(model, "Blocks count", {}, 1).data(Model::OffsetRole).toInt(), 336);
        }
    }
    // A copy past the end leaves no tree.
    MemoryTarget target(8, 512);
    HexEditor::Storage storage(&target);
    ExtBootModel model(&storage);
    model.setOffset(1024, true);
    // The copy starts at 3073 and needs 1024 bytes, but 1023 are left. One missing byte is enough
    // to empty the tree, although the primary record can be read in full.
    model.setOffset(4096 - 1023, false);
    EXPECT_EQ(model.rowCount(), 0);
}

// Builds inodes that differ in size, flags and mode and checks which rows take the place of the
// 60-byte block map, what the extended part adds, and that no row runs past the record. The map
// rows are found by their place after the first "(unused)" row, so the order of the table matters
// to this test.
TEST_F(ExtTemplateTest, InodeRowsFollowItsFlagsAndSize)
{
    struct Case {
        const char* name;
        quint32 inodeSize;
        quint16 mode;
        quint32 flags;
        quint16 entries, depth;
        QStringList mapRows;    // rows between "(unused)" at 36 and "Generation number (NFS)"
        int mapChildren;        // rows under the first of them
        const char* type;
        const char* last;
        int lastOffset, lastSize;
    };
    // An extent tree has five header rows plus one for each entry. The map holds 60 bytes, the
    // header and each entry take 12, so at most (60 - 12) / 12 = 4 entries fit: a stored count of
    // 200 still gives 5 + 4 rows. The extended fields end at 156 and an unused row takes the rest,
    // 256 - 156 = 100. A 140-byte inode stops after the field at 136.
    const Case cases[] = {
        {"block map", 128, 0x81A4, 0, 0, 0, {"Direct block pointers", "Indirect block pointers"}, 12, "Regular file",
         "(unused)", 124, 4},
        {"extent leaf", 256, 0x41ED, 0x80000, 2, 0, {"Extent tree"}, 5 + 2, "Directory", "(unused)", 156, 100},
        {"extent index", 256, 0xA1FF, 0x80000, 1, 2, {"Extent tree"}, 5 + 1, "Symbolic link", "(unused)", 156, 100},
        {"count past the map", 256, 0, 0x80000, 200, 0, {"Extent tree"}, 5 + 4, "", "(unused)", 156, 100},
        {"inline data", 160, 0x8000, 0x10000000, 0, 0, {"Inline data"}, 0, "Regular file", "(unused)", 156, 4},
        {"short extended part", 140, 0x1000, 0, 0, 0, {"Direct block pointers", "Indirect block pointers"}, 12, "FIFO",
         "Modification time (extra bits)", 136, 4},
        {"size from disk beyond reason", 1u << 20, 0xC000, 0, 0, 0, {"Direct block pointers", "Indirect block pointers"},
         12, "Unix socket", "(unused)", 156, 65536 - 156},
    };
    for (const Case& c : cases) {
        // The size comes from the disk and may be anything, so the model bounds it before it
        // reads. For 1 << 20 the bound is 65536, which fits the 131072-byte target from offset
        // 4096.
        const int n = ExtInodeModel::boundedInodeSize(c.inodeSize);
        MemoryTarget target(256, 512);
        QByteArray inode(n, '\0');
        PutLE(inode, 0, c.mode, 2);
        PutLE(inode, 32, c.flags, 4);
        // The extent header lies at the start of the map: magic at 40, entries in use at 42, room
        // for entries at 44, depth at 46. The first entry follows at 52. Depth 0 means a leaf
        // whose entries name data blocks; a greater depth means index entries that lead to a lower
        // block.
        if (c.flags & 0x80000) {
            PutLE(inode, 40, 0xF30A, 2);
            PutLE(inode, 42, c.entries, 2);
            PutLE(inode, 44, 4, 2);
            PutLE(inode, 46, c.depth, 2);
            PutLE(inode, 52, 7, 4);   // first entry: logical block 7
            PutLE(inode, 56, 3, 2);   // leaf: 3 blocks
        }
        target.data.replace(4096, n, inode);
        // The storage gets the raw size, not the bounded n, so the next check shows that the model
        // does the bounding itself.
        InodeSized storage(&target, c.inodeSize);
        ExtInodeModel model(&storage);
        ASSERT_EQ(model.recordSize(), n) << c.name;
        model.setOffset(4096, true);
        const QStringList names = rowNames(model);
        // indexOf() finds the first "(unused)" row, the one at 36; the table has others with that
        // name near its end. The row after it is where the block map, extent tree or inline data
        // begins.
        const int at = names.indexOf("(unused)") + 1;
        EXPECT_EQ(names.mid(at, c.mapRows.size()), c.mapRows) << c.name;
        EXPECT_EQ(names.at(at + c.mapRows.size()), "Generation number (NFS)") << c.name;
        EXPECT_EQ(model.rowCount(model.index(at, 0)), c.mapChildren) << c.name;
        EXPECT_EQ(valueOf(rowAt(model, {"File mode", "Bits 12-15"})), c.type) << c.name;
        const QModelIndex last = model.index(model.rowCount() - 1, 0);
        EXPECT_EQ(last.data().toString(), c.last) << c.name;
        EXPECT_EQ(last.data(Model::OffsetRole).toInt(), c.lastOffset) << c.name;
        EXPECT_EQ(last.data(Model::SizeRole).toInt(), c.lastSize) << c.name;
        // Nothing lies past the record.
        std::function<void(const QModelIndex&)> inside = [&](const QModelIndex& parent) {
            for (int row = 0; row < model.rowCount(parent); ++row) {
                const QModelIndex index = model.index(row, 0, parent);
                // The size of a BitFlag row is a bit number and not a count of bytes, so offset
                // plus size says nothing about where it ends. Such rows are skipped, but their
                // children are still visited.
                if (index.data(Model::TypeRole).toInt() != BitFlag) {
                    EXPECT_LE(index.data(Model::OffsetRole).toInt() + index.data(Model::SizeRole).toInt(), n)
                        << c.name << " " << index.data().toString().toStdString();
                }
                // The walk goes through every level, since the extent entries sit two levels down.
                // It is a std::function captured by reference because a plain lambda cannot call
                // itself by name.
                inside(index);
            }
        };
        inside(QModelIndex());
        // Wrapped in a QByteArray to compare the characters; == on two const char pointers would
        // compare addresses.
        if (QByteArray(c.name) == "extent leaf") {
            const QModelIndex first = rowAt(model, {"Extent tree", "Extent 1"});
            EXPECT_EQ(valueOf(rowNamed(model, "First logical block", first)), "7");
            EXPECT_EQ(valueOf(rowNamed(model, "Number of blocks", first)), "3");
        }
        if (QByteArray(c.name) == "extent index") {
            EXPECT_TRUE(rowAt(model, {"Extent tree", "Index 1", "Lower level block (lower 32 bits)"}).isValid());
        }
    }
}

// Mode 0x41ED is octal 40755: a directory with 755. The rows run from the lowest bit up, so 5 for
// others gives execute and read, 5 for the group the same, and 7 for the user execute, write and
// read. The twelve rows read are the nine permissions and the three special bits above them.
TEST_F(ExtTemplateTest, PermissionBitsOfADirectory)
{
    MemoryTarget target(8, 512);
    QByteArray inode(128, '\0');
    PutLE(inode, 0, 0x41ED, 2);
    target.data.replace(512, 128, inode);
    InodeSized storage(&target, 128);
    ExtInodeModel model(&storage);
    model.setOffset(512, true);
    const QModelIndex mode = rowNamed(model, "File mode");
    QStringList set;
    for (int row = 0; row < 12; ++row)
        if (valueOf(model.index(row, 0, mode)) == "1")
            set << model.index(row, 0, mode).data().toString();
    EXPECT_EQ(set, QStringList({"Other - execute permission", "Other - read permission", "Group - execute permission",
                                "Group - read permission", "User - execute permission", "User - write permission",
                                "User - read permission"}));
    EXPECT_FALSE(model.flags(rowAt(model, {"File mode", "Bits 12-15"}).sibling(13, 2)) & Qt::ItemIsEditable);
}

// The checksum of an Ext inode is seeded from the superblock, so without one the model cannot
// compute it. A nonzero value at 124 tells it that a checksum is kept, and bytes 1024 to 2047 are
// zeros, so no superblock is found. The edit must then yield no changes and give its reason
// through editRefused, because a write of the field alone would leave a wrong checksum.
TEST_F(ExtTemplateTest, InodeWithAChecksumButNoSuperBlockRefusesEdits)
{
    MemoryTarget target(8, 512);
    QByteArray inode(256, '\0');
    PutLE(inode, 0, 0x81A4, 2);
    PutLE(inode, 124, 0x1234, 2); // a checksum: the file system keeps them
    target.data.replace(2048, 256, inode);
    InodeSized storage(&target, 256);
    ExtInodeModel model(&storage);
    model.setOffset(2048, true);
    QSignalSpy refused(&model, &Model::editRefused);
    EXPECT_TRUE(edit(model, rowNamed(model, "Link count"), QByteArray("\x02\x00", 2)).isEmpty());
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused.first().first().toString().contains("superblock")) << refused.first().first().toString().toStdString();
    EXPECT_EQ(model.primaryRecord(), inode) << "the record stays as it was";

    // Without one, the edit goes through alone.
    PutLE(inode, 124, 0, 2);
    target.data.replace(2048, 256, inode);
    model.setOffset(2048, true);
    // edit() returns offsets and bytes in turn, so two items are one write: the link count and
    // nothing else. The spy still holds one signal, which shows that this second edit was not
    // refused.
    const QVariantList changes = edit(model, rowNamed(model, "Link count"), QByteArray("\x02\x00", 2));
    EXPECT_EQ(changes.size(), 2);
    EXPECT_EQ(refused.size(), 1);
}

// ---- XFS, Btrfs, JFS and ReFS on records written here

class SmallTemplatesTest : public TemplateLocaleTest {};

// Follows one inode from a version 2 core, which has no CRC, to version 3, first without a
// superblock and then with one. The three stages give a single write, a refusal, and a write
// together with its CRC.
TEST_F(SmallTemplatesTest, XfsInodeVersionsAndTheirCrc)
{
    MemoryTarget target(16, 512);
    QByteArray dinode(512, '\0');
    dinode.replace(0, 2, "IN");
    dinode[4] = 2;
    putBE(dinode, 30, 5, 2);
    target.data.replace(1024, 512, dinode);
    HexEditor::Storage storage(&target);
    XfsDinModel model(&storage);
    model.setOffset(1024, true);
    EXPECT_EQ(rowNames(model).last(), "AGI unlinked list") << "a version 2 core ends before the CRC";
    EXPECT_EQ(valueOf(rowNamed(model, "Flush iterator")), "5");
    // The eight bytes of this row are 24 to 31, and the flush iterator is the last two of them, so
    // the same 5 appears in both rows.
    EXPECT_EQ(valueOf(rowNamed(model, "(zeros)")), "00 00 00 00 00 00 00 05");
    // No CRC to keep: the edit goes through alone.
    EXPECT_EQ(edit(model, rowNamed(model, "Flush iterator"), QByteArray("\x00\x06", 2)).size(), 2);

    // Byte 4 holds the version. At 3 the table goes on past byte 100, where the CRC lies, up to
    // the UUID. The CRC row shows the stored bytes most significant first, the order in which they
    // were put here.
    dinode[4] = 3;
    putBE(dinode, 100, 0x11223344, 4);
    target.data.replace(1024, 512, dinode);
    model.setOffset(1024, true);
    EXPECT_EQ(rowNames(model).last(), "UUID");
    EXPECT_EQ(valueOf(rowNamed(model, "CRC of Inode")), "0x11223344");
    // A version 3 inode without the superblock: the inode size is unknown.
    QSignalSpy refused(&model, &Model::editRefused);
    // The CRC of a version 3 inode covers the whole inode, and its length is recorded in the
    // superblock. Sector 0 is still zeros, so the range is unknown and the model refuses instead
    // of guessing.
    EXPECT_TRUE(edit(model, rowNamed(model, "Flush iterator"), QByteArray("\x00\x07", 2)).isEmpty());
    EXPECT_EQ(refused.size(), 1);

    // With a v5 superblock at the start, the CRC over the inode size follows.
    QByteArray sb(512, '\0');
    sb.replace(0, 4, "XFSB");
    // The low four bits of this version number are 5, which marks a superblock whose structures
    // carry CRCs. Sector size and inode size follow at 102 and 104, and the second gives the
    // length the CRC has to cover.
    putBE(sb, 100, 0xB4A5, 2);
    putBE(sb, 102, 512, 2);
    putBE(sb, 104, 512, 2);
    target.data.replace(0, 512, sb);
    model.setOffset(1024, true);
    const QVariantList changes = edit(model, rowNamed(model, "Flush iterator"), QByteArray("\x00\x07", 2));
    // Two writes: the edited field, then the CRC at byte 100 of the inode, that is at 1124 on the
    // storage.
    ASSERT_EQ(changes.size(), 4);
    EXPECT_EQ(changes[2].toULongLong(), 1024u + 100);
    QByteArray edited = dinode;
    putBE(edited, 30, 7, 2);
    // The expected CRC is computed over a copy with the same edit and turned into its stored
    // little-endian bytes through hex text. The padding keeps leading zeros: a CRC of 0x12345600
    // swaps to 0x00563412, which number() writes as "563412", and without the two zeros fromHex()
    // would give three bytes.
    EXPECT_EQ(changes[3].toByteArray(), QByteArray::fromHex(QByteArray::number(swap32(XfsModel::structureCrc(edited, 100)), 16).rightJustified(8, '0')));
}

TEST_F(SmallTemplatesTest, BtrfsSuperBlock)
{
    {
        // 69631 / 512 rounds down to 135 sectors, or 69120 bytes. The superblock ends at 69632, so
        // the storage is one sector short. The model still reports where it looked but shows no
        // rows.
        MemoryTarget target((65536 + 4095) / 512, 512);
        HexEditor::Storage storage(&target);
        BtrSuperBlockModel model(&storage);
        model.refresh();
        EXPECT_EQ(model.primaryOffset(), 65536u);
        EXPECT_EQ(model.rowCount(), 0) << "a storage shorter than 65536 + 4096 bytes";
    }
    MemoryTarget target(256, 512);
    QByteArray sb(4096, '\0');
    sb.replace(64, 8, "_BHRfS_M");
    // Stored as 00 01, so the row reads 256 when the bytes are taken in the right order; reading
    // them the other way round would give 1, a valid type.
    PutLE(sb, 196, 0x0100, 2);
    sb.replace(299, 5, "label");
    target.data.replace(65536, 4096, sb);
    HexEditor::Storage storage(&target);
    BtrSuperBlockModel model(&storage);
    model.refresh();
    // Three columns mean there is no copy column, unlike the templates here that take a second
    // offset.
    ASSERT_EQ(model.columnCount(), 3);
    EXPECT_EQ(rowNames(model).last(), "(reserved)");
    EXPECT_EQ(model.rowCount(rowNamed(model, "Device Data Block")), 14);
    EXPECT_EQ(valueOf(rowNamed(model, "Checksum type")), "256");
    EXPECT_TRUE(valueOf(rowNamed(model, "Label")).startsWith("6C 61 62 65 6C 00")) << "bytes, not text";
    // Checksum type 256 is none this program computes.
    QSignalSpy refused(&model, &Model::editRefused);
    // With an unknown checksum type the model cannot renew the checksum, so it refuses to change
    // any field that would need it.
    EXPECT_TRUE(edit(model, rowNamed(model, "Generation"), QByteArray(8, '\x01')).isEmpty());
    EXPECT_EQ(refused.size(), 1);
    // Setting it to CRC-32C writes its two bytes and the checksum.
    const QVariantList changes = edit(model, rowNamed(model, "Checksum type"), QByteArray(2, '\0'));
    ASSERT_EQ(changes.size(), 4);
    EXPECT_EQ(changes[0].toULongLong(), 65536u + 196);
    EXPECT_EQ(changes[1].toByteArray().size(), 2);
    EXPECT_EQ(changes[2].toULongLong(), 65536u);
    PutLE(sb, 196, 0, 2);
    // The same change is made to the test's own copy first, so the expected CRC covers the new
    // type and not the old one. It is stored little-endian in the first four bytes of the checksum
    // field.
    EXPECT_EQ(HexEditor::ByteFields::le(changes[3].toByteArray(), 0, 4), BtrSuperBlockModel::superBlockCrc(sb));
}

// The time is a pair of seconds at 88 and nanoseconds at 92. The nanoseconds are set just below a
// full second, so a conversion that rounded up, or added them in, would show the next second.
TEST_F(SmallTemplatesTest, JfsCopiesAndTimes)
{
    MemoryTarget target(128, 512);
    QByteArray sb(512, '\0');
    sb.replace(0, 4, "JFS1");
    PutLE(sb, 88, 1700000000, 4);
    PutLE(sb, 92, 999999999, 4);
    target.data.replace(32768, 512, sb);
    HexEditor::Storage storage(&target);
    JfsBootModel model(&storage);
    model.setOffset(32768, true);
    model.setOffset(32768, false);
    ASSERT_EQ(model.rowCount(), 30);
    EXPECT_EQ(editValueOf(rowNamed(model, "Time last updated")), utcText(1700000000)) << "the nanoseconds do not count";
    EXPECT_EQ(valueOf(rowNamed(model, "Time last updated"), 3), valueOf(rowNamed(model, "Time last updated")));
    // The copy would start at 65025 and end at 65537, one byte past the 65536 of the target. The
    // primary at 32768 is fine, yet the rows go.
    model.setOffset(128 * 512 - 511, false);
    EXPECT_EQ(model.rowCount(), 0) << "a copy past the end empties the template";

    JfsINodeModel inode(&storage);
    inode.setOffset(32768, true);
    inode.setOffset(0, false);
    // The copy column is there, but its cells stay empty even after setOffset() was given an
    // offset for the copy.
    ASSERT_EQ(inode.columnCount(), 4);
    EXPECT_EQ(rowNames(inode).last(), "Type of ACL");
    EXPECT_TRUE(valueOf(rowNamed(inode, "Inode stamp"), 3).isEmpty()) << "no copy of an inode is read";
}

// The boot sector is put in the first sector and again in the last, 63 * 512 = 32256, so that a
// value can be read from the copy column too. 0xBEEF is no computed checksum; it is there to be
// shown and left alone.
TEST_F(SmallTemplatesTest, RefsBootSectorAndEntry)
{
    MemoryTarget target(64, 512);
    QByteArray boot(512, '\0');
    boot.replace(3, 8, QByteArray("ReFS\0\0\0\0", 8));
    boot.replace(16, 4, "FSRS");
    PutLE(boot, 20, 512, 2);
    PutLE(boot, 22, 0xBEEF, 2);
    PutLE(boot, 24, 64, 8);
    PutLE(boot, 32, 512, 4);
    PutLE(boot, 36, 128, 4);
    boot[40] = 3;
    boot[41] = 4;
    target.data.replace(0, 512, boot);
    target.data.replace(63 * 512, 512, boot);
    HexEditor::Storage storage(&target);
    RefsBootModel model(&storage);
    model.setOffset(0, true);
    model.setOffset(63 * 512, false);
    ASSERT_EQ(model.rowCount(), 14);
    EXPECT_EQ(valueOf(rowNamed(model, "Identifier FSRS")), "FSRS");
    EXPECT_EQ(valueOf(rowNamed(model, "Check sum")), "0xBEEF");
    EXPECT_EQ(valueOf(rowNamed(model, "Sectors per cluster"), 3), "128");
    // The version row takes four bytes from 40. Major and minor are the first two, and the zeros
    // after them belong to the row as well.
    EXPECT_EQ(valueOf(rowNamed(model, "Version")), "03 04 00 00");
    // Nothing recomputes the check sum.
    EXPECT_EQ(edit(model, rowNamed(model, "Sectors per cluster"), QByteArray("\x08\x00\x00\x00", 4)).size(), 2);

    QByteArray entry(512, '\0');
    PutLE(entry, 0, 0x1A8, 4);
    // This is a count of 100-nanosecond steps since 1601 and comes to 08:00 UTC on 1 January 2021.
    // The check further down compares the date alone, not the time of day.
    PutLE(entry, 40, 132539616000000000ull, 8); // 2021-01-01
    PutLE(entry, 88, 3000, 8);
    target.data.replace(4096, 512, entry);
    RefsEntryModel entryModel(&storage);
    entryModel.setOffset(4096, true);
    EXPECT_EQ(rowNames(entryModel).last(), "V1 allocated size");
    EXPECT_EQ(valueOf(rowNamed(entryModel, "V3 real size")), "3,000");
    EXPECT_TRUE(valueOf(rowNamed(entryModel, "Time created")).startsWith("1/1/21")) << valueOf(rowNamed(entryModel, "Time created")).toStdString();
    EXPECT_EQ(entryModel.type(), RefsEntry);
}

// Checks the ends of both UFS tables on records that are nearly empty. The superblock's last row
// is the signature at 1372, shown as its stored bytes, so 0x19540119 appears as 19 01 54 19.
TEST_F(SmallTemplatesTest, UfsRowsStayInsideTheirRecords)
{
    MemoryTarget target(256, 512);
    QByteArray sb(2048, '\0');
    PutLE(sb, 1372, 0x19540119, 4);
    target.data.replace(65536, 2048, sb);
    HexEditor::Storage storage(&target);
    UfsBootModel model(&storage);
    model.setOffset(65536, true);
    EXPECT_EQ(valueOf(rowNamed(model, "Signature (0x19540119)")), "19 01 54 19");
    EXPECT_EQ(model.index(model.rowCount() - 1, 0).data(Model::OffsetRole).toInt(), 1372);

    UfsInodeModel inode(&storage);
    inode.setOffset(0, true);
    const QModelIndex direct = rowNamed(inode, "Direct block pointers");
    const QModelIndex indirect = rowNamed(inode, "Indirect block pointers");
    // The pointers take eight bytes each. Twelve direct ones start at 112, so the last is at 112 +
    // 11 * 8 = 200; the three indirect ones start at 208, so the last is at 208 + 2 * 8 = 224.
    ASSERT_EQ(inode.rowCount(direct), 12);
    ASSERT_EQ(inode.rowCount(indirect), 3);
    EXPECT_EQ(inode.index(0, 0, direct).data().toString(), "Pointer 1");
    EXPECT_EQ(inode.index(11, 0, direct).data(Model::OffsetRole).toInt(), 200);
    EXPECT_EQ(inode.index(2, 0, indirect).data(Model::OffsetRole).toInt(), 224);
    EXPECT_EQ(inode.index(inode.rowCount() - 1, 0).data(Model::OffsetRole).toInt(), 244);
}

// ---- volumes made by the mkfs tools, against the peers

namespace {

// The name does three jobs: it labels failures, names the parameterized test, which permits just
// letters, digits and underscores, and its "ext4" prefix tells the test which shape to expect. The
// checksums flag decides how many writes an edit must produce.
struct ExtVariant {
    const char* name;
    const char* mkfs;   // command and options
    bool checksums;
};

// A test parameter is an index into this table, so a new entry also needs the upper end of the
// Range and the size of the cache in extVolume() raised. The last variant uses groups of 2048
// blocks of 1 KiB, which splits the 8 MiB image into several groups.
const ExtVariant kExtVariants[] = {
    {"ext2_1k_128", "mkfs.ext2 -q -F -b 1024 -I 128", false},
    {"ext3_4k_256", "mkfs.ext3 -q -F -b 4096 -I 256", false},
    {"ext4_4k_256", "mkfs.ext4 -q -F -b 4096 -I 256 -O ^metadata_csum", false},
    {"ext4_1k_csum_64bit", "mkfs.ext4 -q -F -b 1024 -I 256 -g 2048 -O metadata_csum,64bit", true},
};

// A small tree: a short file, a folder, a file of several blocks.
const char* kTree = "mkdir -p t/sub; printf 'hello\\n' > t/a.txt; head -c 20000 /dev/zero | tr '\\0' x > t/sub/b.txt;";

// Makes an image in its own temporary folder, which lives as long as the object. Nothing is thrown
// or asserted on failure: built stays false when dumpe2fs reports no inode size, which covers a
// failed mkfs as well, and each test has to check it before using the rest.
struct ExtVolume {
    QTemporaryDir dir;
    QString path;
    QString dumpe2fs;
    quint32 inodeSize = 0;
    bool built = false;

    explicit ExtVolume(const ExtVariant& variant)
    {
        path = dir.filePath(QStringLiteral("v.img"));
        runShell(dir, QStringLiteral("%1 truncate -s 8M v.img; %2 -d t v.img >/dev/null 2>&1")
                          .arg(QLatin1String(kTree), QLatin1String(variant.mkfs)));
        dumpe2fs = HexFakes::output(QStringLiteral("dumpe2fs"), {QStringLiteral("-h"), path});
        inodeSize = quint32(HexFakes::numberAfter(dumpe2fs, QStringLiteral("Inode size:")));
        built = inodeSize > 0;
    }

    // debugfs' stat of an inode and where it lies.
    QString stat(int inode) const
    {
        return HexFakes::output(QStringLiteral("debugfs"), {QStringLiteral("-R"), QStringLiteral("stat <%1>").arg(inode), path});
    }
    // Turns what debugfs says into a byte offset: block 36 and offset 0x100 with 1024-byte blocks
    // give 36 * 1024 + 256 = 37120. The result is 0 when the line is not found, a place where no
    // inode can lie, so a caller can test for it.
    quint64 position(int inode) const
    {
        const QString imap = runShell(dir, QStringLiteral("debugfs -R 'imap <%1>' v.img 2>/dev/null").arg(inode));
        const auto m = QRegularExpression(QStringLiteral("located at block (\\d+), offset 0x([0-9a-f]+)")).match(imap);
        const quint64 blockSize = quint64(HexFakes::numberAfter(dumpe2fs, QStringLiteral("Block size:")));
        return m.hasMatch() ? m.captured(1).toULongLong() * blockSize + m.captured(2).toULongLong(nullptr, 16) : 0;
    }
};

// Each image is built at its first use and then shared by the tests of this run, so it must be
// treated as read-only; a test that writes works on a copy. The index must be 0 to 3.
const ExtVolume& extVolume(int variant)
{
    static std::unique_ptr<ExtVolume> made[4];
    if (!made[variant])
        made[variant] = std::make_unique<ExtVolume>(kExtVariants[variant]);
    return *made[variant];
}

// The last line has no semicolon, so the use in a test supplies it. The checker is asked for even
// by the test that only compares rows.
#define REQUIRE_EXT_TOOLS()                          \
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");  \
    TOOLKIT_REQUIRE_TOOL("debugfs", "e2fsprogs");    \
    TOOLKIT_REQUIRE_TOOL("dumpe2fs", "e2fsprogs");   \
    TOOLKIT_REQUIRE_TOOL("e2fsck", "e2fsprogs")

} // namespace

// The parameter is an index into kExtVariants, not the variant itself, because the cache of built
// images is addressed by the same number.
class ExtPeerTest : public TemplateLocaleTest, public ::testing::WithParamInterface<int> {};

// Range leaves out its end, so the parameters are 0, 1, 2 and 3. The lambda puts the variant's
// name into the test's name in place of the number.
INSTANTIATE_TEST_SUITE_P(Variants, ExtPeerTest, ::testing::Range(0, 4),
                         [](const ::testing::TestParamInfo<int>& info) { return kExtVariants[info.param].name; });

// Reads the superblock and four inodes through the templates and compares each value with what
// dumpe2fs and debugfs print for the same image. A key missing from the printout reads as 0, so a
// renamed label in the tool's output shows up as a mismatch unless the row is 0 too.
TEST_P(ExtPeerTest, SuperBlockAndInodesAgreeWithDumpe2fsAndDebugfs)
{
    REQUIRE_EXT_TOOLS();
    const ExtVolume& volume = extVolume(GetParam());
    ASSERT_TRUE(volume.built);
    const std::string where = kExtVariants[GetParam()].name;
    HexFakes::ImageDisk disk(volume.path);
    ASSERT_NE(disk.device, nullptr);
    InodeSizedDevice storage(disk.device, volume.inodeSize);

    ExtBootModel sb(&storage);
    sb.setOffset(1024, true);
    sb.setOffset(1024, false);
    const auto peer = fieldsOf(volume.dumpe2fs, QRegularExpression(QStringLiteral("^([^:]+):\\s*(.*)$")));
    const QPair<const char*, const char*> numbers[] = {
        {"Inodes count", "Inode count"},        {"Blocks count", "Block count"},
        {"Reserved blocks count", "Reserved block count"}, {"Free blocks count", "Free blocks"},
        {"Free inodes count", "Free inodes"},   {"First data block", "First block"},
        {"Blocks per group", "Blocks per group"}, {"Inodes per group", "Inodes per group"},
        {"Magic signature", "Filesystem magic number"}, {"First non-reserved inode", "First inode"},
        {"Inode size", "Inode size"},           {"Revision level", "Filesystem revision #"},
    };
    for (const auto& n : numbers)
        EXPECT_EQ(shownNumber(valueOf(rowNamed(sb, n.first))), peerNumber(peer.value(n.second))) << where << " " << n.first;
    // The field holds a shift and not a size: 0 stands for 1024 and 2 for 1024 << 2 = 4096, while
    // dumpe2fs prints the result.
    EXPECT_EQ(1024u << shownNumber(valueOf(rowNamed(sb, "Block size"))), peerNumber(peer.value("Block size"))) << where;
    // The template shows the bytes in upper case with spaces, the tool in lower case with dashes;
    // both are reduced to the same 32 digits before they are compared.
    EXPECT_EQ(valueOf(rowNamed(sb, "Volume UUID")).remove(' ').toLower(), QString(peer.value("Filesystem UUID")).remove('-')) << where;
    EXPECT_EQ(valueOf(rowNamed(sb, "Volume UUID"), 3), valueOf(rowNamed(sb, "Volume UUID"))) << where;
    const int kind = ExtBootModel::shapeOf(sb.primaryRecord(), 0);
    const bool journal = peer.value("Filesystem features").contains("has_journal");
    // The ext4 variants are known by their name; between ext2 and ext3 the journal decides, taken
    // from the tool's own list of features.
    EXPECT_EQ(kind, where.rfind("ext4", 0) == 0 ? int(FsExt4) : journal ? int(FsExt3) : int(FsExt2)) << where;
    if (kind != FsExt2) {
        EXPECT_EQ(shownNumber(valueOf(rowNamed(sb, "Journal INum"))), peerNumber(peer.value("Journal inode"))) << where;
    }
    if (kind == FsExt4) {
        EXPECT_EQ(1u << shownNumber(valueOf(rowNamed(sb, "FLEX_BG group size"))),
                  peerNumber(peer.value("Flex block group size"))) << where;
    }

    // The root, a file and a folder below it, and the last file.
    for (int number : {2, 12, 13, 14}) {
        const std::string at = where + " inode " + std::to_string(number);
        const QString stat = volume.stat(number);
        ASSERT_FALSE(stat.isEmpty()) << at;
        // Several "key: value" pairs share a line; the first of each key counts.
        QMap<QString, QString> fields;
        for (const char* key : {"Type", "Mode", "Flags", "Generation", "Size", "Links", "Blockcount"}) {
            // Wanting a space or the start of the text before the key stops it from matching the
            // tail of a longer word. match() returns the first hit, which matters for "Size",
            // since debugfs prints another one for the fragment further on.
            const auto m = QRegularExpression(QStringLiteral("(?:^|\\s)%1:\\s+(\\S+)").arg(QLatin1String(key))).match(stat);
            fields.insert(QLatin1String(key), m.captured(1));
        }
        ExtInodeModel inode(&storage);
        ASSERT_EQ(inode.recordSize(), int(volume.inodeSize)) << at;
        inode.setOffset(volume.position(number), true);
        const quint64 mode = shownBytesNumber(valueOf(rowNamed(inode, "File mode")));
        // debugfs prints the permission bits without the file type, so the type in the top four
        // bits is masked off here and compared separately in the next check.
        EXPECT_EQ(mode & 07777, peerNumber(fields.value("Mode"))) << at;
        EXPECT_EQ(valueOf(rowAt(inode, {"File mode", "Bits 12-15"})),
                  fields.value("Type").startsWith("directory") ? "Directory" : "Regular file") << at;
        const quint64 flags = shownBytesNumber(valueOf(rowNamed(inode, "Flags")));
        EXPECT_EQ(flags, peerNumber(fields.value("Flags"))) << at;
        EXPECT_EQ(shownNumber(valueOf(rowNamed(inode, "Size (lower 32 bits)"))), peerNumber(fields.value("Size"))) << at;
        EXPECT_EQ(shownNumber(valueOf(rowNamed(inode, "Link count"))), peerNumber(fields.value("Links"))) << at;
        EXPECT_EQ(shownNumber(valueOf(rowNamed(inode, "Sector count"))), peerNumber(fields.value("Blockcount"))) << at;
        EXPECT_EQ(shownNumber(valueOf(rowNamed(inode, "Generation number (NFS)"))), peerNumber(fields.value("Generation")))
            << at;
        const auto ctime = QRegularExpression(QStringLiteral("ctime: 0x([0-9a-f]+)")).match(stat);
        // debugfs gives the seconds in hex right after "ctime: 0x"; the pattern stops at the first
        // character that is no hex digit, so the extra part after the colon is left out.
        EXPECT_EQ(editValueOf(rowNamed(inode, "Change Time")), utcText(ctime.captured(1).toULongLong(nullptr, 16))) << at;
        // The block map: extents or pointers, each against debugfs' list.
        const auto run = QRegularExpression(QStringLiteral("\\((\\d+)(?:-(\\d+))?\\):(\\d+)")).match(
            stat.mid(stat.indexOf(QRegularExpression(QStringLiteral("^(EXTENTS|BLOCKS):"), QRegularExpression::MultilineOption))));
        // The search starts at the EXTENTS or BLOCKS line so that brackets earlier in the printout
        // are not taken for a run. "(0-4):1537" gives logical blocks 0 to 4 starting at disk block
        // 1537.
        ASSERT_TRUE(run.hasMatch()) << at << stat.toStdString();
        const quint64 firstBlock = run.captured(3).toULongLong();
        if (flags & 0x80000) {
            const QModelIndex extent = rowAt(inode, {"Extent tree", "Extent 1"});
            ASSERT_TRUE(extent.isValid()) << at;
            EXPECT_EQ(valueOf(rowNamed(inode, "Magic (0xF30A)", rowNamed(inode, "Extent tree"))), "0xF30A") << at;
            EXPECT_EQ(shownNumber(valueOf(rowNamed(inode, "Start block (lower 32 bits)", extent))), firstBlock) << at;
            // A run of one block is printed as "(0):1537" without a second number, hence the 1.
            // Otherwise both ends count, so 0-4 is 4 - 0 + 1 = 5 blocks.
            const quint64 length = run.captured(2).isEmpty() ? 1 : run.captured(2).toULongLong() - run.captured(1).toULongLong() + 1;
            EXPECT_EQ(shownNumber(valueOf(rowNamed(inode, "Number of blocks", extent))), length) << at;
        } else {
            EXPECT_FALSE(rowNamed(inode, "Extent tree").isValid()) << at;
            EXPECT_EQ(shownNumber(valueOf(rowAt(inode, {"Direct block pointers", "Pointer 1"}))), firstBlock) << at;
        }
        if (volume.inodeSize > 128) {
            EXPECT_EQ(rowNames(inode).last(), "(unused)") << at;
            const auto checksum = QRegularExpression(QStringLiteral("Inode checksum: 0x([0-9a-f]+)")).match(stat);
            if (checksum.hasMatch()) {
                // The checksum is split: its lower half is the first two bytes of the third
                // "(unused)" row and its upper half lies in the extended part. The mask drops the
                // other two bytes of that row. A half of 0x1234 above and 0xABCD below make
                // 0x1234ABCD. Images without checksums print no such line and skip this.
                const quint64 lo = shownBytesNumber(valueOf(rowNamed(inode, "(unused)", {}, 2))) & 0xFFFF;
                const quint64 hi = shownNumber(valueOf(rowNamed(inode, "Checksum (HI)")));
                EXPECT_EQ((hi << 16) | lo, checksum.captured(1).toULongLong(nullptr, 16)) << at;
            }
        } else {
            EXPECT_EQ(rowNames(inode).last(), "(unused)") << at;
            // An inode of 128 bytes has no extended part, so its table stops with the four bytes
            // at 124.
            EXPECT_EQ(inode.index(inode.rowCount() - 1, 0).data(Model::OffsetRole).toInt(), 124) << at;
        }
    }
}

// Saves one superblock edit and one inode edit into a copy of the image, lets e2fsck and the print
// tools judge the result, then undoes them and compares the whole file with the original. The copy
// is needed because the built image is shared with the other test.
TEST_P(ExtPeerTest, SavedEditsKeepTheCheckerCleanAndUndoRestoresTheBytes)
{
    REQUIRE_EXT_TOOLS();
    const ExtVolume& volume = extVolume(GetParam());
    ASSERT_TRUE(volume.built);
    const std::string where = kExtVariants[GetParam()].name;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("edited.img"));
    ASSERT_TRUE(QFile::copy(volume.path, path));
    const int number = 14;
    const quint64 inodeAt = volume.position(number);
    // position() gives 0 when debugfs did not name the place; going on would edit the boot area
    // instead of an inode.
    ASSERT_GT(inodeAt, 0u);
    {
        HexFakes::ImageDisk disk(path);
        ASSERT_NE(disk.device, nullptr);
        InodeSizedDevice storage(disk.device, volume.inodeSize);

        ExtBootModel sb(&storage);
        sb.setOffset(1024, true);
        sb.setOffset(1024, false);
        QByteArray label(16, '\0');
        label.replace(0, 6, "edited");
        const QVariantList sbChanges = edit(sb, rowNamed(sb, "Volume name"), label);
        // Two items are one write. With checksums the superblock edit brings a second write for
        // its checksum.
        EXPECT_EQ(sbChanges.size(), kExtVariants[GetParam()].checksums ? 4 : 2) << where;

        ExtInodeModel inode(&storage);
        inode.setOffset(inodeAt, true);
        QByteArray mtime(4, '\0');
        PutLE(mtime, 0, 1600000000, 4);
        const QVariantList inodeChanges = edit(inode, rowNamed(inode, "Modification Time"), mtime);
        // Three writes with checksums, since an inode keeps the two halves of its checksum in
        // separate places: the time, the lower half and the upper half.
        EXPECT_EQ(inodeChanges.size(), kExtVariants[GetParam()].checksums ? 6 : 2) << where;

        const auto undoSb = save(storage, sbChanges);
        const auto undoInode = save(storage, inodeChanges);
        // The n option answers no to each question, so the checker reports without changing the
        // image, and f makes it check a file system that is marked clean.
        EXPECT_TRUE(HexFakes::shell(dir, QStringLiteral("export PATH=$PATH:/usr/sbin:/sbin; e2fsck -fn edited.img >/dev/null 2>&1")))
            << where;
        EXPECT_TRUE(HexFakes::output(QStringLiteral("dumpe2fs"), {QStringLiteral("-h"), path}).contains("edited")) << where;
        // 0x5f5e1000 is 1600000000, the time written above.
        EXPECT_TRUE(HexFakes::output(QStringLiteral("debugfs"), {QStringLiteral("-R"), QStringLiteral("stat <%1>").arg(number), path})
                        .contains("mtime: 0x5f5e1000")) << where;
        // The steps are taken back in the reverse of the order in which they were saved.
        undo(storage, undoInode);
        undo(storage, undoSb);

        if (kExtVariants[GetParam()].checksums) {
            // The checker does notice an inode saved without its checksum.
            save(storage, inodeChanges.mid(0, 2));
            EXPECT_FALSE(HexFakes::shell(dir, QStringLiteral("export PATH=$PATH:/usr/sbin:/sbin; e2fsck -fn edited.img >/dev/null 2>&1")))
                << where;
            undo(storage, undoInode);
        }
    }
    // Compared after the block has ended, so the disk and storage objects are gone and the file is
    // no longer open through them.
    EXPECT_TRUE(sameFiles(path, volume.path)) << where << ": undo leaves other bytes";
}

// ---- XFS

namespace {

struct XfsVolume {
    QTemporaryDir dir;
    QString path;
    bool built = false;

    explicit XfsVolume(const QString& mkfsOptions)
    {
        path = dir.filePath(QStringLiteral("x.img"));
        runShell(dir, QStringLiteral("truncate -s 300M x.img; mkfs.xfs -q -f %1 -L peers x.img >/dev/null 2>&1")
                          .arg(mkfsOptions));
        built = !db({QStringLiteral("sb 0"), QStringLiteral("p")}).isEmpty();
    }
    // Each command gets its own -c and they run in the order given, so the one that selects a
    // structure must come before "p", which prints it. The r option opens the image read-only,
    // which keeps the shared image unchanged.
    QString db(const QStringList& commands) const
    {
        QStringList args{QStringLiteral("-r")};
        for (const QString& c : commands)
            args << QStringLiteral("-c") << c;
        return HexFakes::output(QStringLiteral("xfs_db"), args << path);
    }
    QMap<QString, QString> fields(const QStringList& commands) const
    {
        return fieldsOf(db(commands), QRegularExpression(QStringLiteral("^(\\S+) = (.*)$")));
    }
};

// One image for version 4 and one for version 5, built when first asked for and indexed by the
// flag itself. Tests that write must copy it first.
const XfsVolume& xfsVolume(bool v5)
{
    static std::unique_ptr<XfsVolume> made[2];
    if (!made[v5])
        made[v5] = std::make_unique<XfsVolume>(v5 ? QString() : QStringLiteral("-m crc=0"));
    return *made[v5];
}

// Asked for by name, whatever the tools' default.
const XfsVolume& bigTimeXfsVolume()
{
    static const XfsVolume made(QStringLiteral("-m crc=1,bigtime=1"));
    return made;
}

} // namespace

class XfsPeerTest : public TemplateLocaleTest, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Versions, XfsPeerTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "v5" : "v4"; });

// Compares the superblock, both headers of the first allocation group and the root inode with
// xfs_db. The inode's place is taken from the tool as well, so a wrong conversion in the editor
// could not hide a wrong row.
TEST_P(XfsPeerTest, RowsAgreeWithXfsDb)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.xfs", "xfsprogs");
    TOOLKIT_REQUIRE_TOOL("xfs_db", "xfsprogs");
    const XfsVolume& volume = xfsVolume(GetParam());
    ASSERT_TRUE(volume.built);
    const std::string where = GetParam() ? "v5" : "v4";
    HexFakes::ImageDisk disk(volume.path);
    ASSERT_NE(disk.device, nullptr);
    HexEditor::StorageDevice storage(disk.device);

    using Pairs = QVector<QPair<const char*, const char*>>;
    // Uses EXPECT and not ASSERT, so one run reports each row that differs. A name xfs_db does not
    // print reads as 0.
    auto compare = [&](Model& model, const QMap<QString, QString>& peer, const Pairs& pairs, const std::string& what) {
        for (const auto& p : pairs)
            EXPECT_EQ(shownNumber(valueOf(rowNamed(model, p.first))), peerNumber(peer.value(p.second)))
                << where << " " << what << " " << p.first;
    };

    XfsBootModel sb(&storage);
    sb.setOffset(0, true);
    sb.setOffset(0, false);
    const auto sbPeer = volume.fields({QStringLiteral("sb 0"), QStringLiteral("p")});
    compare(sb, sbPeer,
            {{"Block size", "blocksize"}, {"Blocks count", "dblocks"}, {"Log start block", "logstart"},
             {"Root inode number", "rootino"}, {"Size of allocation group in blocks", "agblocks"},
             {"Number of allocation groups", "agcount"}, {"Number of log blocks", "logblocks"},
             {"Version number", "versionnum"}, {"Sector size in bytes", "sectsize"}, {"Inode size in bytes", "inodesize"},
             {"Inodes per blocks", "inopblock"}, {"Log2 block size", "blocklog"}, {"Log2 inode size", "inodelog"},
             {"Max % of space for inodes", "imax_pct"}, {"Allocated inodes", "icount"}, {"Free inodes", "ifree"},
             {"Free data blocks", "fdblocks"}, {"Inode chunk alignment in fsblocks", "inoalignmt"}},
            "sb");
    EXPECT_EQ(valueOf(rowNamed(sb, "XFS identifier")), "XFSB") << where;
    EXPECT_EQ(valueOf(rowNamed(sb, "Volume label")).trimmed(), "peers") << where;
    // This row is shown as bytes rather than as a number, so it is read back in big-endian order,
    // the order XFS stores it in.
    EXPECT_EQ(shownBigEndian(valueOf(rowNamed(sb, "Additional features bits"))), peerNumber(sbPeer.value("features2"))) << where;
    EXPECT_EQ(valueOf(rowNamed(sb, "Blocks count"), 3), valueOf(rowNamed(sb, "Blocks count"))) << where;
    if (GetParam()) {
        EXPECT_EQ(rowNames(sb).last(), "Last write sequence");
        // Both read the stored bytes most significant first.
        EXPECT_EQ(shownNumber(valueOf(rowNamed(sb, "CRC"))), peerNumber(sbPeer.value("crc")));
        EXPECT_EQ(shownBigEndian(valueOf(rowNamed(sb, "V5 incompatibility bits"))), peerNumber(sbPeer.value("features_incompat")));
    } else {
        EXPECT_EQ(rowNames(sb).last(), "Bad features bits") << "a version 4 superblock has no version 5 rows";
    }

    // The headers of an allocation group sit in successive sectors: the superblock in the first,
    // the AGF in the second and the AGI in the third. That is why the offsets are one and two
    // times the sector size.
    const quint64 sector = peerNumber(sbPeer.value("sectsize"));
    XfsAgfModel agf(&storage);
    agf.setOffset(sector, true);
    compare(agf, volume.fields({QStringLiteral("agf 0"), QStringLiteral("p")}),
            {{"Header version", "versionnum"}, {"AG number for sector", "seqno"}, {"Size in blocks", "length"},
             {"Root block 1", "bnoroot"}, {"Root block 2", "cntroot"}, {"BTree level 1", "bnolevel"},
             {"BTree level 2", "cntlevel"}, {"First free list block index", "flfirst"},
             {"Last free list block index", "fllast"}, {"Blocks in free list", "flcount"},
             {"Total free blocks", "freeblks"}, {"Longest free space in blocks", "longest"}},
            "agf");
    EXPECT_EQ(rowNames(agf).last(), GetParam() ? "CRC of AGF sector" : "Blocks for free space B+trees") << where;

    XfsAgiModel agi(&storage);
    agi.setOffset(2 * sector, true);
    compare(agi, volume.fields({QStringLiteral("agi 0"), QStringLiteral("p")}),
            {{"Version", "versionnum"}, {"Size in blocks", "length"}, {"Allocated inodes count", "count"},
             {"Root inode block number", "root"}, {"Number of levels in inode", "level"},
             {"Number of free inodes", "freecount"}, {"Last allocated inode", "newino"}},
            "agi");
    EXPECT_EQ(rowNames(agi).last(), GetParam() ? "Levels in free inode BTree" : "Hash table of deleted inodes") << where;

    const quint64 root = peerNumber(sbPeer.value("rootino"));
    // xfs_db prints the converted address in hex with the decimal form behind it; peerNumber()
    // takes the first word.
    const quint64 inodeAt = peerNumber(volume.db({QStringLiteral("convert inode %1 byte").arg(root)}));
    XfsDinModel din(&storage);
    din.setOffset(inodeAt, true);
    const auto inodePeer = volume.fields({QStringLiteral("inode %1").arg(root), QStringLiteral("p")});
    compare(din, inodePeer,
            {{"Version", "core.version"}, {"Format", "core.format"}, {"Owner's user id", "core.uid"},
             {"Number of links to file", "core.nlinkv2"}, {"File size in bytes", "core.size"},
             {"Number of data extents", "core.nextents"}, {"Generation number", "core.gen"}},
            "inode");
    EXPECT_EQ(shownBigEndian(valueOf(rowNamed(din, "Mode access bits"))), peerNumber(inodePeer.value("core.mode"))) << where;
    if (GetParam()) {
        EXPECT_EQ(shownNumber(valueOf(rowNamed(din, "Inode number"))), root);
        EXPECT_EQ(shownNumber(valueOf(rowNamed(din, "CRC of Inode"))), peerNumber(inodePeer.value("v3.crc")));
    } else {
        EXPECT_EQ(rowNames(din).last(), "AGI unlinked list") << "a version 2 inode core";
    }
}

// Edits the superblock, the AGF and the root inode on a copy and checks the result with xfs_repair
// and xfs_db. Version 5 needs a CRC write with each edit, hence four items; version 4 has no CRCs
// and gives two.
TEST_P(XfsPeerTest, SavedEditsKeepTheCrcsRightAndUndoRestoresTheBytes)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.xfs", "xfsprogs");
    TOOLKIT_REQUIRE_TOOL("xfs_repair", "xfsprogs");
    const XfsVolume& original = xfsVolume(GetParam());
    ASSERT_TRUE(original.built);
    const std::string where = GetParam() ? "v5" : "v4";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.img"));
    // A sparse copy keeps the holes of the 300 MB image, so copying and the comparison at the end
    // stay cheap. Inode numbers and offsets may then be asked of the original, since the copy has
    // the same layout.
    ASSERT_TRUE(runShell(dir, QStringLiteral("cp --sparse=always '%1' x.img && echo ok").arg(original.path)).contains("ok"));
    const quint64 root = peerNumber(original.fields({QStringLiteral("sb 0"), QStringLiteral("p")}).value("rootino"));
    const quint64 inodeAt = peerNumber(original.db({QStringLiteral("convert inode %1 byte").arg(root)}));
    {
        HexFakes::ImageDisk disk(path);
        ASSERT_NE(disk.device, nullptr);
        HexEditor::StorageDevice storage(disk.device);
        XfsBootModel sb(&storage);
        sb.setOffset(0, true);
        sb.setOffset(0, false);
        const QVariantList sbChanges = edit(sb, rowNamed(sb, "Volume label"), QByteArray("edited\0\0\0\0\0\0", 12));
        EXPECT_EQ(sbChanges.size(), GetParam() ? 4 : 2) << where;
        XfsAgfModel agf(&storage);
        // The AGF lies here as long as the image has 512-byte sectors, since it always takes the
        // second sector.
        agf.setOffset(512, true);
        // The same value back: nothing to write, nothing sent.
        EXPECT_TRUE(edit(agf, rowNamed(agf, "Total free blocks"), agf.primaryRecord().mid(52, 4)).isEmpty());
        QByteArray agfEdit = agf.primaryRecord().mid(60, 4); // edited and put back below
        // Flipping the lowest bit makes the new value differ whatever mkfs stored; an equal value
        // would send no changes, as the check just before shows.
        agfEdit[3] = char(agfEdit[3] ^ 1);
        const QVariantList agfChanges = edit(agf, rowNamed(agf, "Blocks for free space B+trees"), agfEdit);
        EXPECT_EQ(agfChanges.size(), GetParam() ? 4 : 2) << where;
        XfsDinModel din(&storage);
        din.setOffset(inodeAt, true);
        // The field is eight bytes wide, four for the seconds and four for the nanoseconds, and
        // has to be written whole. The nanoseconds stay zero.
        QByteArray atime(8, '\0');
        putBE(atime, 0, 1500000000, 4);
        const QVariantList dinChanges = edit(din, rowNamed(din, "Time file last accessed"), atime);
        EXPECT_EQ(dinChanges.size(), GetParam() ? 4 : 2) << where;

        const auto undoSb = save(storage, sbChanges);
        const auto undoDin = save(storage, dinChanges);
        // xfs_repair runs with n, so it only reports, and with f because the image is an ordinary
        // file. The AGF edit is saved after this run and not with the others, as its changed block
        // count would itself be reported.
        EXPECT_TRUE(HexFakes::shell(dir, QStringLiteral("export PATH=$PATH:/usr/sbin:/sbin; xfs_repair -n -f x.img >/dev/null 2>&1")))
            << where;
        const auto sbPeer = fieldsOf(HexFakes::output(QStringLiteral("xfs_db"), {QStringLiteral("-r"), QStringLiteral("-c"),
                                      QStringLiteral("sb 0"), QStringLiteral("-c"), QStringLiteral("p"), path}),
                                     QRegularExpression(QStringLiteral("^(\\S+) = (.*)$")));
        EXPECT_TRUE(sbPeer.value("fname").startsWith("\"edited")) << where;
        if (GetParam()) {
            EXPECT_TRUE(sbPeer.value("crc").endsWith("(correct)")) << where;
        }
        // The AG header's CRC is kept too (its changed number the checker would mend).
        const auto undoAgf = save(storage, agfChanges);
        const QString agfPrint = HexFakes::output(QStringLiteral("xfs_db"), {QStringLiteral("-r"), QStringLiteral("-c"),
                                                  QStringLiteral("agf 0"), QStringLiteral("-c"), QStringLiteral("p"), path});
        if (GetParam()) {
            EXPECT_TRUE(agfPrint.contains("(correct)")) << where << agfPrint.toStdString();
        }
        // Undone from the last save back to the first.
        undo(storage, undoAgf);
        undo(storage, undoDin);
        undo(storage, undoSb);
    }
    EXPECT_TRUE(sameFiles(path, original.path)) << where << ": undo leaves other bytes";
}

namespace {

// An xfs_db time pair ("<field>.sec" as ctime prints it, "<field>.nsec") as
// the editor's text and the nanoseconds below the second.
QPair<QString, quint64> peerTime(const QMap<QString, QString>& inode, const QString& field)
{
    // ctime pads a day below 10 with a second space, as in "Thu Jan  1"; simplified() reduces it
    // to one so that the single d in the format can match. The C locale is used because the day
    // and month names are English whatever the test's locale.
    const QDateTime at = QLocale::c().toDateTime(inode.value(field + QStringLiteral(".sec")).simplified(),
                                                 QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
    return {at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), inode.value(field + QStringLiteral(".nsec")).toULongLong()};
}

// The editor's text stops at whole seconds, so the rest is taken from the raw bytes. A big
// timestamp is one 64-bit count of nanoseconds whose start is shifted by 2^31 whole seconds; the
// shift is a multiple of 1000000000, so the remainder is the part below the second. This does not
// hold for the older pair of seconds and nanoseconds.
QPair<QString, quint64> shownTime(const QModelIndex& row)
{
    const QByteArray bytes = row.sibling(row.row(), Model::ValueColumn).data(Model::BytesRole).toByteArray();
    return {editValueOf(row), shownBigEndian(QString::fromLatin1(bytes.toHex())) % 1000000000};
}

} // namespace

// Reads the four times of a big-timestamp inode, types a new date into each, saves them together
// and asks xfs_db what it now sees. It works on a copy because the image is kept for the whole
// run.
TEST_F(SmallTemplatesTest, XfsBigTimestampsAgreeWithXfsDbAndEditAsTyped)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.xfs", "xfsprogs");
    TOOLKIT_REQUIRE_TOOL("xfs_db", "xfsprogs");
    const XfsVolume& original = bigTimeXfsVolume();
    ASSERT_TRUE(original.built);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.img"));
    ASSERT_TRUE(runShell(dir, QStringLiteral("cp --sparse=always '%1' x.img && echo ok").arg(original.path)).contains("ok"));
    const quint64 root = peerNumber(original.fields({QStringLiteral("sb 0"), QStringLiteral("p")}).value("rootino"));
    const quint64 inodeAt = peerNumber(original.db({QStringLiteral("convert inode %1 byte").arg(root)}));
    auto peerInode = [&] {
        return fieldsOf(HexFakes::output(QStringLiteral("xfs_db"), {QStringLiteral("-r"), QStringLiteral("-c"),
                                          QStringLiteral("inode %1").arg(root), QStringLiteral("-c"), QStringLiteral("p"), path}),
                        QRegularExpression(QStringLiteral("^(\\S+) = (.*)$")));
    };
    const auto before = peerInode();
    // Stops here if the tool ignored the option, since the later checks on the field type would
    // then fail for a reason that has nothing to do with the editor.
    ASSERT_EQ(before.value("v3.bigtime"), "1") << "mkfs.xfs made no inode with big timestamps";

    // mkfs leaves the access time at 1970 (2^31 s into the count) and the others at its own clock.
    // The typed dates span the count: its first second, before 1970, past 2038 and its last second.
    const struct {
        const char* row;
        const char* peer;
        // In the stored count the first date is 0 and 2106-02-07 06:28:16 is 2^31 + 2^32 seconds,
        // beyond a 32-bit number. The last date is second 18446744073 of the count, the highest
        // whole second whose nanoseconds still fit in 64 bits.
        const char* typed;
    } times[] = {
        {"Time file last accessed", "core.atime", "1901-12-13 20:45:52"},
        {"Time file last modified", "core.mtime", "1969-07-20 20:17:40"},
        {"Time inode modified", "core.ctime", "2106-02-07 06:28:16"},
        {"Time created", "v3.crtime", "2486-07-02 20:20:25"},
    };
    HexFakes::ImageDisk disk(path);
    ASSERT_NE(disk.device, nullptr);
    HexEditor::StorageDevice storage(disk.device);
    XfsDinModel din(&storage);
    din.setOffset(inodeAt, true);
    QVariantList changes;
    for (const auto& t : times) {
        const QModelIndex row = rowNamed(din, t.row);
        EXPECT_EQ(din.data(row, Model::TypeRole).toInt(), int(XfsBigTime)) << t.row;
        EXPECT_EQ(shownTime(row), peerTime(before, t.peer)) << t.row;
        QByteArray bytes;
        ASSERT_TRUE(fieldBytes(XfsBigTime, QString::fromLatin1(t.typed), 8, din.isBigEndian(), &bytes)) << t.typed;
        const QVariantList change = edit(din, rowNamed(din, t.row), bytes);
        ASSERT_EQ(change.size(), 4) << t.row << ": the time and the inode's CRC";
        // The changes are kept in the order they were made. Each brings its own CRC write to the
        // same place, so the last one stands, and it must cover all four new times; the
        // "(correct)" check after saving depends on that.
        changes += change;
    }
    save(storage, changes);
    const auto after = peerInode();
    EXPECT_TRUE(after.value("v3.crc").endsWith("(correct)")) << after.value("v3.crc").toStdString();
    // Reads the record again from the image, so the times compared next are the saved ones.
    din.refresh();
    for (const auto& t : times) {
        // The typed text has no fraction, so the nanoseconds must be 0 afterwards; any left over
        // from the clock of mkfs would show here.
        const QPair<QString, quint64> typed{QString::fromLatin1(t.typed), 0};
        EXPECT_EQ(peerTime(after, t.peer), typed) << t.row;
        EXPECT_EQ(shownTime(rowNamed(din, t.row)), typed) << t.row;
    }
}

TEST_F(SmallTemplatesTest, XfsInodeTimesFollowTheBigTimeFlag)
{
    // Version, di_flags2, access time bytes, the type and text shown.
    const struct {
        int version;
        // Bit 0x8 marks big timestamps. 0xA sets another bit beside it and 0x2 sets that other bit
        // alone, so the test fails if the whole value is compared instead of the one bit.
        quint64 flags2;
        // The big count reaches 1970 at 2^31 seconds. The first value lies 999999999 ns past that
        // and must still show second 0, not round up; the second lies 86400 seconds before it and
        // shows the previous day. In the older form the seconds fill the upper four bytes, hence
        // the shift by 32.
        quint64 atime;
        int type;
        QString shown;
    } cases[] = {
        {3, 0x8, (quint64(1) << 31) * 1000000000 + 999999999, XfsBigTime, "1970-01-01 00:00:00"},
        {3, 0xA, quint64((quint64(1) << 31) - 86400) * 1000000000, XfsBigTime, "1969-12-31 00:00:00"},
        {3, 0x2, quint64(1500000000) << 32, UnixTime, utcText(1500000000)},
        // Bytes 120 on are no part of an older core: the flag there means nothing.
        {2, 0x8, quint64(1500000000) << 32, UnixTime, utcText(1500000000)},
    };
    for (const auto& c : cases) {
        MemoryTarget target(4, 512);
        QByteArray dinode(512, '\0');
        dinode.replace(0, 2, "IN");
        dinode[4] = char(c.version);
        putBE(dinode, 32, c.atime, 8);
        putBE(dinode, 120, c.flags2, 8);
        target.data.replace(512, 512, dinode);
        HexEditor::Storage storage(&target);
        XfsDinModel model(&storage);
        model.setOffset(512, true);
        const QModelIndex atime = rowNamed(model, "Time file last accessed");
        // The type matters as much as the text: it decides how a typed date is turned back into
        // bytes.
        EXPECT_EQ(model.data(atime, Model::TypeRole).toInt(), c.type) << c.version << " " << c.flags2;
        EXPECT_EQ(editValueOf(atime), c.shown) << c.version << " " << c.flags2;
    }
}

// ---- Btrfs, JFS, UFS2

TEST_F(SmallTemplatesTest, BtrfsAgreesWithDumpSuperAndKeepsItsChecksum)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.btrfs", "btrfs-progs");
    TOOLKIT_REQUIRE_TOOL("btrfs", "btrfs-progs");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.img"));
    // A copy is put aside before any edit, to be compared with at the end. The commands are joined
    // by &&, so "ok" appears only if each of them succeeded.
    ASSERT_TRUE(runShell(dir, QStringLiteral("truncate -s 200M b.img; mkfs.btrfs -q -f -L peers b.img >/dev/null && "
                                             "cp --sparse=always b.img orig.img && echo ok")).contains("ok"));
    // Called once before the edit and again after it. The keys are parted from their values by
    // blanks, so the pattern takes the first word as the key and the rest of the line as the
    // value.
    const auto dump = [&] {
        return fieldsOf(HexFakes::output(QStringLiteral("btrfs"), {QStringLiteral("inspect-internal"),
                                                                  QStringLiteral("dump-super"), path}),
                        QRegularExpression(QStringLiteral("^(\\S+)\\s+(.*)$")));
    };
    const auto peer = dump();
    {
        HexFakes::ImageDisk disk(path);
        ASSERT_NE(disk.device, nullptr);
        HexEditor::StorageDevice storage(disk.device);
        BtrSuperBlockModel model(&storage);
        model.refresh();
        const QPair<const char*, const char*> pairs[] = {
            {"Generation", "generation"}, {"Logical address of root of tree root", "root"},
            {"Logical address of chunk tree root", "chunk_root"}, {"Total bytes", "total_bytes"},
            {"Bytes used", "bytes_used"}, {"Sector size", "sectorsize"}, {"Node size", "nodesize"},
            {"Stripe size", "stripesize"}, {"Root directory object ID", "root_dir"},
            {"Number of devices", "num_devices"}, {"Chunk array size", "sys_array_size"},
            {"Chunk root generation", "chunk_root_generation"}, {"Compatibility Read Only flags", "compat_ro_flags"},
            {"Incompatibility flags", "incompat_flags"}, {"Checksum type", "csum_type"},
            {"Physical block address", "bytenr"}};
        for (const auto& p : pairs)
            EXPECT_EQ(shownNumber(valueOf(rowNamed(model, p.first))), peerNumber(peer.value(p.second))) << p.first;
        // The device block is a part of the superblock with rows of its own; passing it as the
        // parent limits the search to them.
        const QModelIndex device = rowNamed(model, "Device Data Block");
        EXPECT_EQ(shownNumber(valueOf(rowNamed(model, "Device ID", device))), peerNumber(peer.value("dev_item.devid")));
        EXPECT_EQ(shownNumber(valueOf(rowNamed(model, "Device size", device))), peerNumber(peer.value("dev_item.total_bytes")));
        EXPECT_EQ(shownNumber(valueOf(rowNamed(model, "Minimal IO size", device))), peerNumber(peer.value("dev_item.sector_size")));
        EXPECT_EQ(valueOf(rowNamed(model, "File System Signature")), "_BHRfS_M");
        // The checksum field is wider than a CRC-32C, which fills its first four bytes. Four bytes
        // are shown as 4 * 2 digits and 3 spaces, so 11 characters are kept. Without the cut the
        // value would be shifted out of the 64-bit result.
        EXPECT_EQ(shownBigEndian(valueOf(rowNamed(model, "Checksum header")).left(11)), peerNumber(peer.value("csum")));

        // The field is written at its full 256 bytes, so zeros replace whatever followed the old
        // label.
        QByteArray label(256, '\0');
        label.replace(0, 6, "edited");
        const QVariantList changes = edit(model, rowNamed(model, "Label"), label);
        ASSERT_EQ(changes.size(), 4);
        const auto steps = save(storage, changes);
        const auto after = dump();
        EXPECT_EQ(after.value("label"), "edited");
        // dump-super checks the stored checksum against its own and says so; btrfs check below
        // then goes over the rest of the volume.
        EXPECT_TRUE(after.value("csum").endsWith("[match]")) << after.value("csum").toStdString();
        EXPECT_TRUE(HexFakes::shell(dir, QStringLiteral("btrfs check --readonly b.img >/dev/null 2>&1")))
            << HexFakes::output(QStringLiteral("btrfs"), {QStringLiteral("check"), QStringLiteral("--readonly"), path}).toStdString();
        undo(storage, steps);
    }
    EXPECT_TRUE(sameFiles(path, dir.filePath(QStringLiteral("orig.img"))));
}

// Compares the superblock and inode 2 with the output of jfs_debugfs, which is an interactive
// program and has to be driven through its standard input.
TEST_F(SmallTemplatesTest, JfsAgreesWithJfsDebugfs)
{
    TOOLKIT_REQUIRE_TOOL("jfs_mkfs", "jfsutils");
    TOOLKIT_REQUIRE_TOOL("jfs_debugfs", "jfsutils");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j.img"));
    ASSERT_TRUE(runShell(dir, QStringLiteral("truncate -s 16M j.img; jfs_mkfs -q -L peers j.img >/dev/null && echo ok"))
                    .contains("ok"));
    // The printouts hold two columns of "[n] name:\tvalue".
    auto fields = [&](const QString& command) {
        // The command is followed by x, which leaves the prompt it opens, and q, which quits;
        // without them the program would be left at a prompt when its input ends.
        const QString text = runShell(dir, QStringLiteral("printf '%1\\nx\\nq\\n' | jfs_debugfs j.img 2>&1").arg(command));
        QMap<QString, QString> map;
        // Matches an optional "[n]", a name, a colon and a value that is either quoted or a single
        // word. globalMatch() is needed because one line holds two such pairs. Unlike fieldsOf(),
        // a name met twice keeps its last value here.
        const QRegularExpression pair(QStringLiteral("(?:\\[\\d+\\])?\\s*(\\w[\\w.]*):\\s+('[^']*'|\\S+)"));
        for (auto it = pair.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            map.insert(m.captured(1), m.captured(2));
        }
        // The whole printout is kept under "text", since the line telling where an inode lies is a
        // sentence and not a pair.
        map.insert(QStringLiteral("text"), text);
        return map;
    };
    HexFakes::ImageDisk disk(path);
    ASSERT_NE(disk.device, nullptr);
    HexEditor::StorageDevice storage(disk.device);
    JfsBootModel sb(&storage);
    sb.setOffset(32768, true);
    sb.setOffset(32768, false);
    const auto su = fields(QStringLiteral("su"));
    const QPair<const char*, const char*> pairs[] = {
        {"Version number", "s_version"}, {"Size in blocks", "s_size"}, {"Block size in bytes", "s_bsize"},
        {"Log2 of block size", "s_l2bsize"}, {"Log2 of block size factor", "s_l2bfactor"},
        {"HW/LVM block size in bytes", "s_pbsize"}, {"Log2 of HW/LVM block size", "s_l2pbsize"},
        {"AG size in AG blocks", "s_agsize"}, {"Mount/unmount/recovery state", "s_state"},
        {"Device address of log", "s_logdev"}};
    for (const auto& p : pairs)
        EXPECT_EQ(shownNumber(valueOf(rowNamed(sb, p.first))), peerNumber(su.value(p.second))) << p.first;
    EXPECT_EQ(valueOf(rowNamed(sb, "Magic number (JFS1)")), "JFS1");
    EXPECT_EQ(editValueOf(rowNamed(sb, "Time last updated")), utcText(peerNumber(su.value("s_time.tv_sec"))));
    EXPECT_EQ(valueOf(rowNamed(sb, "File system volume name")).trimmed(), "peers");
    EXPECT_EQ(shownBytesNumber(valueOf(rowNamed(sb, "Aggregate attributes"))), peerNumber(su.value("s_flag")));

    const auto in = fields(QStringLiteral("i 2"));
    const auto at = QRegularExpression(QStringLiteral("Inode 2 at block (\\d+), offset 0x([0-9a-f]+)")).match(in.value("text"));
    ASSERT_TRUE(at.hasMatch()) << in.value("text").toStdString();
    JfsINodeModel inode(&storage);
    // The place is given as a block and an offset in it: with 4096-byte blocks, block 40 and
    // offset 0x400 give 40 * 4096 + 1024 = 164864. The block size comes from the superblock row
    // compared with the tool above.
    inode.setOffset(at.captured(1).toULongLong() * shownNumber(valueOf(rowNamed(sb, "Block size in bytes")))
                        + at.captured(2).toULongLong(nullptr, 16),
                    true);
    const QPair<const char*, const char*> inodePairs[] = {
        {"Inode stamp", "di_inostamp"}, {"File set number", "di_fileset"}, {"Inode number", "di_number"},
        {"Inode generation number", "di_gen"}, {"Size", "di_size"}, {"Number of blocks allocated", "di_nblocks"},
        {"Number of links to object", "di_nlink"}, {"User id of owner", "di_uid"},
        {"Next available dir_table index", "di_next_index"}};
    for (const auto& p : inodePairs)
        EXPECT_EQ(shownNumber(valueOf(rowNamed(inode, p.first))), peerNumber(in.value(p.second))) << p.first;
    EXPECT_EQ(shownNumber(valueOf(rowNamed(inode, "Attributes"))), peerNumber(in.value("di_mode")));
    EXPECT_EQ(editValueOf(rowNamed(inode, "Time data modified")), utcText(peerNumber(in.value("di_mtime.tv_sec"))));
}

// No UFS debugger is used here; a short Python script reads the fields by their offsets and serves
// as the second opinion. It shares no code with the templates.
TEST_F(SmallTemplatesTest, Ufs2AgreesWithAStructReader)
{
    TOOLKIT_REQUIRE_TOOL("makefs", "makefs");
    TOOLKIT_REQUIRE_TOOL("python3", "python3");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("u.img"));
    ASSERT_TRUE(runShell(dir, QStringLiteral("%1 makefs -t ffs -o version=2 -s 8m u.img t >/dev/null && echo ok")
                                  .arg(QLatin1String(kTree)))
                    .contains("ok"));
    // The superblock where this makefs writes it, and the root inode (2) of group 0.
    const QString decoded = runShell(dir, QStringLiteral(R"(python3 - <<'EOF'
import struct
b = open('u.img', 'rb').read()
sb = b[8192:8192 + 2048]
iblkno, = struct.unpack_from('<i', sb, 16)
ncg, bsize, fsize = struct.unpack_from('<iii', sb, 44)
ipg, = struct.unpack_from('<I', sb, 184)
time, size, dsize = struct.unpack_from('<qqq', sb, 1072)
magic, = struct.unpack_from('<I', sb, 1372)
ino = b[iblkno * fsize + 2 * 256:][:256]
mode, nlink = struct.unpack_from('<HH', ino, 0)
isize, = struct.unpack_from('<Q', ino, 16)
mtime, = struct.unpack_from('<q', ino, 40)
db = struct.unpack_from('<12q', ino, 112)
print(iblkno, ncg, bsize, fsize, ipg, time, size, magic, iblkno * fsize + 512, mode, nlink, isize, mtime, db[0])
EOF)"));
    const QStringList v = decoded.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The values come in the order of the print call: v[0] is iblkno, v[8] the byte offset of the
    // inode and v[13] its first block pointer. A Python error would not give 14 words and stops
    // the test here with its text.
    ASSERT_EQ(v.size(), 14) << decoded.toStdString();
    HexFakes::ImageDisk disk(path);
    ASSERT_NE(disk.device, nullptr);
    HexEditor::StorageDevice storage(disk.device);
    UfsBootModel sb(&storage);
    sb.setOffset(8192, true);
    // The space at the end belongs to the row's name.
    EXPECT_EQ(shownNumber(valueOf(rowNamed(sb, "Offset to inode table "))), v[0].toULongLong());
    EXPECT_EQ(shownNumber(valueOf(rowNamed(sb, "Number of cylinder groups"))), v[1].toULongLong());
    EXPECT_EQ(shownNumber(valueOf(rowNamed(sb, "Block size in bytes"))), v[2].toULongLong());
    EXPECT_EQ(shownNumber(valueOf(rowNamed(sb, "Fragment size"))), v[3].toULongLong());
    EXPECT_EQ(shownBytesNumber(valueOf(rowNamed(sb, "Inodes per cylinder group"))), v[4].toULongLong());
    EXPECT_EQ(editValueOf(rowNamed(sb, "Last written time")), utcText(v[5].toULongLong()));
    EXPECT_EQ(shownNumber(valueOf(rowNamed(sb, "Fragments in file system"))), v[6].toULongLong());
    EXPECT_EQ(shownBytesNumber(valueOf(rowNamed(sb, "Signature (0x19540119)"))), v[7].toULongLong());

    // The templates view finds the superblock where this maker put it.
    HexFakes::FakeVolume volume(disk.device, 0, disk.device->GetTotalSectors(), FsUfs, 0);
    HexEditor::StorageVolume onVolume(&volume);
    // The volume covers the whole image from its first sector. The choice is a template together
    // with an offset, and the offset must be 8192 here, not the 65536 used for the UFS record
    // written by hand above.
    EXPECT_EQ(View::automaticChoice(&onVolume), qMakePair(UfsBoot, quint64(8192)));

    UfsInodeModel inode(&storage);
    inode.setOffset(v[8].toULongLong(), true);
    EXPECT_EQ(shownNumber(valueOf(rowNamed(inode, "File mode"))), v[9].toULongLong());
    EXPECT_EQ(shownNumber(valueOf(rowNamed(inode, "Link count"))), v[10].toULongLong());
    EXPECT_EQ(shownNumber(valueOf(rowNamed(inode, "Size"))), v[11].toULongLong());
    EXPECT_EQ(editValueOf(rowNamed(inode, "Modified time")), utcText(v[12].toULongLong()));
    EXPECT_EQ(shownNumber(valueOf(rowAt(inode, {"Direct block pointers", "Pointer 1"}))), v[13].toULongLong());
}

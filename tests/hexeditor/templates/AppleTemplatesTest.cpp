// The HFS+ and APFS templates: rows, links and the catalog node walk on
// records written here (damaged ones among them), then against The Sleuth
// Kit on HFS+ volumes of the tests' writer and the public sample, and on
// APFS containers of mkapfs and the public sample. Saved APFS edits keep the
// objects' Fletcher-64 checksums right (apfsck stays clean) or are refused,
// and undoing them puts every byte back.

#include "TemplateEditSupport.h"
#include "TemplateTestSupport.h"

#include "../KernelFakes.h"
#include "../MemoryTarget.h"
#include "ByteFields.h"
#include "StorageKinds.h"
#include "templates/ApfsModels.h"
#include "templates/ApfsRows.h"
#include "templates/HfsModels.h"
#include "templates/HfsRows.h"

#include "Kernel/CDevice.h"
#include "Kernel/CVolume.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using namespace HexEditor::Templates;
using namespace TemplateTests;
using FsBytes::PutBE;
using FsBytes::PutLE;

namespace {

// A storage whose HFS+ catalog has nodes of the given size.
class CatalogSized : public HexEditor::Storage {
public:
    // The two values are passed through as given and never compared with the bytes of the target,
    // so a case can claim any catalog layout. Node size 0 or 100, or a key length of -1, is how
    // the tests below get a model that reports itself unusable.
    CatalogSized(cStorage* target, quint32 nodeSize, qint32 keyLength = 516)
        : Storage(target), m_nodeSize(nodeSize), m_keyLength(keyLength)
    {
    }
    quint32 catalogNodeSize() override { return m_nodeSize; }
    qint32 catalogIndexKeyLength() override { return m_keyLength; }

private:
    quint32 m_nodeSize;
    qint32 m_keyLength;
};

// Writes the high byte of each UTF-16 unit first, so "D" becomes 00 44. The result has exactly
// twice as many bytes as the text has QChars, and the length fields written by catalogKey and
// threadData rely on that.
QByteArray utf16be(const QString& text)
{
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xFF));
    }
    return bytes;
}

// A catalog key; keyLength -1 takes the length the name gives.
QByteArray catalogKey(quint32 parent, const QString& name, int keyLength = -1)
{
    QByteArray key(8, '\0');
    // The stored key length leaves out its own two bytes: parent (4) and name length (2) make the
    // 6, then two bytes per letter. "Docs" gives 14 for a key that takes 16 bytes.
    PutBE(key, 0, keyLength < 0 ? 6 + 2 * name.size() : keyLength, 2);
    PutBE(key, 2, parent, 4);
    PutBE(key, 6, quint64(name.size()), 2);
    key += utf16be(name);
    // A given length larger than the name needs is filled up with zeros: "ab" with 14 has 12 bytes
    // and gets 4 more, 16 in all. With a smaller one qMax keeps the count at 0 and the name stays
    // whole, so "x" with 6 gives a key that claims 8 bytes but holds 10.
    if (keyLength >= 0)
        key.append(QByteArray(qMax(0, keyLength + 2 - key.size()), '\0'));
    return key;
}

// Makes the data part of a leaf record, which follows the key: zeros with the type at 0 and, where
// there is room, the id at 8. The id takes bytes 8 to 11, so data shorter than 12 bytes carries
// the type alone; several cases use 2 or 6 bytes for a record whose contents do not matter.
QByteArray leafData(int type, int size, quint32 id = 0)
{
    QByteArray data(size, '\0');
    PutBE(data, 0, quint64(type), 2);
    if (size >= 12)
        PutBE(data, 8, id, 4);
    return data;
}

// Thread data has its own layout: type at 0, parent at 4, name length in letters at 8, name from
// 10 on. "Docs" gives 18 bytes, and cutting them to 12 leaves a name length of 4 with a single
// letter behind it.
QByteArray threadData(int type, quint32 parent, const QString& name)
{
    QByteArray data(10, '\0');
    PutBE(data, 0, quint64(type), 2);
    PutBE(data, 4, parent, 4);
    PutBE(data, 8, quint64(name.size()), 2);
    return data + utf16be(name);
}

// A node laid as the format does: records from 14 on, the offsets of the
// records and of the free space from the end backwards.
struct CatalogNode {
    QByteArray bytes;
    // Records added so far, which is also the index of the free space entry in the offset table.
    // It is kept apart from the count stored at byte 10, which records() can set to something
    // else.
    int count = 0;
    // Where the next record goes. It starts at 14 because the node descriptor takes bytes 0 to 13.
    int freeAt = 14;

    // The kind is a single byte at 8: 255 is a leaf, 0 an index node, 1 the header node and 2 a
    // map node. The free space entry is written at once, so a node without records already ends in
    // a valid table of one entry that points to 14.
    CatalogNode(int size, int kind) : bytes(size, '\0')
    {
        bytes[8] = char(kind);
        setFreeEntry();
    }
    // The new record takes over the table slot that held the free space entry, and that entry
    // moves one slot down. In a node of 512 bytes the first record puts 14 at 510 and its own end
    // at 508. The slot must be written before freeAt and count move on, or it would get the end of
    // the record instead of its start. The caller has to leave room for the record and for the
    // table growing towards it.
    CatalogNode& add(const QByteArray& record)
    {
        bytes.replace(freeAt, record.size(), record);
        PutBE(bytes, bytes.size() - 2 * count - 2, quint64(freeAt), 2);
        freeAt += record.size();
        ++count;
        PutBE(bytes, 10, quint64(count), 2);
        setFreeEntry();
        return *this;
    }
    void setFreeEntry() { PutBE(bytes, bytes.size() - 2 * count - 2, quint64(freeAt), 2); }
    // Overwrites slot i counted from the node's end; slot count is the free space entry. Use it
    // after the last add(), which rewrites that slot. With two records, entry(2, 5) makes the free
    // space start at 5, so record 1, which begins at 26, would end before it starts.
    CatalogNode& entry(int i, int value)
    {
        PutBE(bytes, bytes.size() - 2 * i - 2, quint64(value), 2);
        return *this;
    }
    // Changes the stored count alone and leaves the table as it is; a later add() would put the
    // real count back. A count of 65535 asks for a table of 131072 bytes, far more than a node of
    // 512 holds.
    CatalogNode& records(int n)
    {
        PutBE(bytes, 10, quint64(n), 2);
        return *this;
    }
};

// The node (or record) at offset 0 of a storage of 2 x its node size.
struct OnStorage {
    // Must be declared before the storage: members are built in this order and destroyed in
    // reverse, and the storage is given a pointer to the target.
    MemoryTarget target;
    CatalogSized storage;
    // The size is turned into sectors of 512 bytes: a node size of 512 gives 2 sectors, 4096 gives
    // 16. The second node's worth of bytes lets a test place a model at a position other than 0
    // that is still inside the storage but has less than a node left.
    OnStorage(const QByteArray& bytes, int nodeSize, qint32 keyLength = 516)
        : target(quint64(2 * nodeSize / 512), 512), storage(&target, quint32(nodeSize), keyLength)
    {
        target.data.replace(0, bytes.size(), bytes);
    }
};

// Looks at the last row alone, because the walk appends the mark after whatever rows it could
// still make. A model without rows gives false, so a caller has to check separately that there are
// rows at all.
bool hasInvalidMark(const Model& model)
{
    const QStringList names = rowNames(model);
    return !names.isEmpty() && names.last() == QLatin1String("Node is invalid");
}

// Gives a checksum in the byte order in which it is stored, so it can be compared directly with
// the bytes of a change or written into a block.
QByteArray littleEndian64(quint64 value)
{
    QByteArray bytes(8, '\0');
    PutLE(bytes, 0, value, 8);
    return bytes;
}

// A block whose object checksum matches.
void seal(QByteArray& data, int at, int blockSize)
{
    // The checksum is taken from the bytes as they are now, so this call must come after the last
    // write to the block. The first eight bytes hold the checksum and do not count towards it, so
    // their old contents make no difference.
    QByteArray block = data.mid(at, blockSize);
    data.replace(at, 8, littleEndian64(ApfsObjectModel::objectChecksum(block)));
}

// Gives null both when the image gave no device and when no volume was found on it, so the callers
// assert on the result before they use it. They also keep the ImageDisk alive as long as they work
// with the volume.
CVolume* volumeOf(const HexFakes::ImageDisk& disk)
{
    return disk.device && disk.device->GetVolumeCount() > 0 ? disk.device->GetVolume(0) : nullptr;
}

// Two different values stand for the absence of a target. A missing row or a row that is no link
// gives all ones less one; a row that is a link, but has no target in the asked column, gives the
// all ones stored in the node. Keeping them apart lets a test tell a plain row from one whose link
// works in the other column only.
quint64 linkOf(const Model& model, const QModelIndex& row, bool copy = false)
{
    const Node* node = model.nodeOf(row);
    if (!node || !node->isLink)
        return ~quint64(0) - 1;
    return copy ? node->linkCopyOffset : node->linkOffset;
}

// Has to equal what linkOf returns for a row that is no link. All ones is not used for it, since a
// link node can hold that value itself.
constexpr quint64 kNoLink = ~quint64(0) - 1;

} // namespace

// ---- HFS+ on records written here

class HfsTemplatesTest : public TemplateLocaleTest {};

// Places the same header at different volume starts and varies one extent, to pin down when the
// start block becomes a link and where it leads. The second half checks the row layout, then a
// primary and an alternate header that differ, and last the positions at which no record fits.
TEST_F(HfsTemplatesTest, VolumeHeaderForksAndExtentLinks)
{
    // A 64 KiB volume of 4 KiB blocks, the catalog's first extent at block 3.
    QByteArray header(512, '\0');
    header.replace(0, 2, "H+");
    PutBE(header, 2, 4, 2);
    PutBE(header, 40, 4096, 4);
    PutBE(header, 44, 16, 4);
    // The five forks start at 112 and take 80 bytes each. The catalog is the third, and its
    // extents begin 16 bytes into the fork: 112 + 160 + 16 = 288. The start block is at 288, the
    // block count at 292.
    const int catalogExtent = 112 + 2 * 80 + 16;
    struct Case {
        const char* what;
        quint64 volumeAt;       // where the volume starts in the storage
        quint32 blockSize;
        quint32 start, count;   // the catalog's first extent
        quint64 link;           // kNoLink: none
    } cases[] = {
        {"a block of the volume", 0, 4096, 3, 2, 3 * 4096},
        {"a volume 8 KiB into a disk", 8192, 4096, 3, 2, 8192 + 3 * 4096},
        {"block size 0", 0, 0, 3, 2, kNoLink},
        {"start past the total blocks", 0, 4096, 16, 1, kNoLink},
        {"start past the storage", 8192, 4096, 14, 1, kNoLink},
        {"an empty extent", 0, 4096, 0, 0, kNoLink},
    };
    // The link is the volume's start plus start block times block size, for instance 8192 + 3 *
    // 4096 = 20480. The limits are exclusive: block 16 of 16 is refused, and block 14 of a volume
    // at 8192 would lie at 65536, exactly the end of the storage, although the volume claims 16
    // blocks.
    for (const Case& c : cases) {
        MemoryTarget target(128, 512);
        QByteArray bytes = header;
        PutBE(bytes, 40, c.blockSize, 4);
        PutBE(bytes, catalogExtent, c.start, 4);
        PutBE(bytes, catalogExtent + 4, c.count, 4);
        // The header lies 1024 bytes into its volume, so the model has to take 1024 off its own
        // position to find the start from which blocks are counted.
        target.data.replace(int(c.volumeAt + 1024), 512, bytes);
        HexEditor::Storage storage(&target);
        HfsBootModel model(&storage);
        // True sets the position of the primary record and false that of the copy. With both at
        // the same place, the value and copy columns have to agree, and so do the two link offsets
        // of a row.
        model.setOffset(c.volumeAt + 1024, true);
        model.setOffset(c.volumeAt + 1024, false);
        const QModelIndex start = rowAt(model, {"Catalog file", "Extents", "Extent", "Start block"});
        ASSERT_TRUE(start.isValid()) << c.what;
        EXPECT_EQ(linkOf(model, start), c.link) << c.what;
        EXPECT_EQ(linkOf(model, start, true), c.link) << c.what << ": the copy at the same place";
        EXPECT_EQ(valueOf(start, Model::CopyValueColumn), valueOf(start)) << c.what;
    }

    // The layout: header rows, then five forks of eight extents each, also empty.
    MemoryTarget target(128, 512);
    target.data.replace(1024, 512, header);
    // The header made above has an empty catalog extent. Giving just the alternate one an extent
    // of one block at 5 makes the two columns differ, so a mix-up of their values or links would
    // show.
    QByteArray alternate = header;
    PutBE(alternate, catalogExtent, 5, 4);
    PutBE(alternate, catalogExtent + 4, 1, 4);
    target.data.replace(65536 - 1024, 512, alternate);
    HexEditor::Storage storage(&target);
    HfsBootModel model(&storage);
    model.setOffset(1024, true);
    model.setOffset(1024, false);
    expectRowsOf(model, kHfsHeaderRows);
    // 21 header rows and the five forks, which is why the loop below finds fork f at row 21 + f.
    // The last fork starts at 112 + 4 * 80 = 432 and ends with the record at 512.
    ASSERT_EQ(model.rowCount(), 26);
    const char* forks[] = {"Allocation file", "Extents file", "Catalog file", "Attributes file", "Startup file"};
    for (int f = 0; f < 5; ++f) {
        const QModelIndex fork = model.index(21 + f, 0);
        EXPECT_EQ(fork.data().toString(), forks[f]);
        EXPECT_EQ(fork.data(Model::OffsetRole).toInt(), 112 + 80 * f);
        expectRowsOf(model, kHfsForkRows, fork, 112 + 80 * f);
        EXPECT_EQ(model.rowCount(rowNamed(model, "Extents", fork)), 8);
    }
    EXPECT_EQ(valueOf(rowNamed(model, "Signature")), "H+");
    // The alternate header in the copy column: its links use its own start
    // block with the primary header's block size.
    model.setOffset(65536 - 1024, false);
    const QModelIndex start = rowAt(model, {"Catalog file", "Extents", "Extent", "Start block"});
    EXPECT_EQ(valueOf(start, Model::CopyValueColumn), "5");
    EXPECT_EQ(linkOf(model, start), ~quint64(0)) << "the primary header's extent is empty";
    // The blocks are still counted from the volume start of the primary header, which is 0. The
    // copy's own position of 64512 does not enter into it, and the result is 20480.
    EXPECT_EQ(linkOf(model, start, true), 5u * 4096);

    // A copy position past the end leaves no tree; so does a short storage.
    model.setOffset(65536 - 511, false);
    EXPECT_EQ(model.rowCount(), 0);
    // Two sectors end at 1024, exactly where the header would begin, so the primary record cannot
    // be read either.
    MemoryTarget tiny(2, 512);
    HexEditor::Storage small(&tiny);
    HfsBootModel none(&small);
    none.setOffset(1024, true);
    none.setOffset(1024, false);
    EXPECT_EQ(none.rowCount(), 0);
}

// Feeds the catalog model one node per case and compares the names of its top-level rows. These
// follow the bytes of the node: descriptor, records, free space, then the offset table from its
// lowest entry up, so the entry of record 0 comes last. An invalid mark comes after everything
// else.
TEST_F(HfsTemplatesTest, CatalogNodeWalk)
{
    constexpr int N = 512;
    // A folder record whose name fills the node up to its offset table.
    const QString longName(199, QLatin1Char('n'));
    struct Case {
        const char* what;
        QByteArray node;
        QStringList rows;   // top-level rows
    };
    // A header node needs three records, which are laid by hand here: header record 14 to 120,
    // user data 120 to 248, map 248 to 504. The free space entry at 504 points to itself, which
    // means that nothing is free, so no row for free space is expected.
    QByteArray header = CatalogNode(N, 1).bytes;
    PutBE(header, 10, 3, 2);
    PutBE(header, N - 2, 14, 2);
    PutBE(header, N - 4, 120, 2);
    PutBE(header, N - 6, 248, 2);
    PutBE(header, N - 8, N - 8, 2);
    // With a count of 2 the table is one entry shorter, and 248, once the start of the map, is
    // read as the start of the free space. The table rows can still be shown, but the records of
    // the header node cannot.
    QByteArray twoRecordHeader = header;
    PutBE(twoRecordHeader, 10, 2, 2);
    const QStringList table1 = {"Offset to free space", "Offset to record 0"};
    // A leaf record is labelled with the name in its key or, for a thread, with the name in its
    // data, which is why "Docs" shows up for an empty key name. An unknown record type alone does
    // not make a node invalid, but lengths that contradict each other do. Rows made before the bad
    // record stay: the entry of 5 for the free space spoils record 1 and leaves record 0 in place.
    const Case cases[] = {
        {"header node", header,
         {"Node Descriptor", "Header Record", "User data record", "B-tree map record", "Offset to free space",
          "Offset to record 2", "Offset to record 1", "Offset to record 0"}},
        {"header node claiming two records", twoRecordHeader,
         {"Node Descriptor", "Free space", "Offset to free space", "Offset to record 1", "Offset to record 0",
          "Node is invalid"}},
        {"map node", CatalogNode(N, 2).add(QByteArray(20, '\x55')).bytes,
         QStringList{"Node Descriptor", "Free space"} + table1},
        {"node of kind 5", CatalogNode(N, 5).bytes, {"Node Descriptor", "Node is invalid"}},
        {"thread record with an empty key name",
         CatalogNode(N, 255).add(catalogKey(16, QString()) + threadData(3, 2, QStringLiteral("Docs"))).bytes,
         QStringList{"Node Descriptor", "Record 0 (Docs)", "Free space"} + table1},
        {"file record named in its key",
         CatalogNode(N, 255).add(catalogKey(2, QStringLiteral("a.txt")) + leafData(2, 248, 20)).bytes,
         QStringList{"Node Descriptor", "Record 0 (a.txt)", "Free space"} + table1},
        {"records filling the node up to its offset table",
         CatalogNode(N, 255).add(catalogKey(2, longName) + leafData(1, 88, 17)).bytes,
         QStringList{"Node Descriptor", QStringLiteral("Record 0 (%1)").arg(longName)} + table1},
        {"record of type 5",
         CatalogNode(N, 255).add(catalogKey(2, QStringLiteral("x")) + leafData(5, 6)).bytes,
         QStringList{"Node Descriptor", "Record 0 (x)", "Free space"} + table1},
        {"name longer than its key",
         CatalogNode(N, 255).add(catalogKey(2, QStringLiteral("x"), 6) + leafData(5, 6)).bytes,
         {"Node Descriptor", "Node is invalid"}},
        {"more records than the node holds", CatalogNode(N, 255).records(65535).bytes,
         {"Node Descriptor", "Node is invalid"}},
        {"second record out of bounds",
         CatalogNode(N, 255).add(catalogKey(2, QStringLiteral("a")) + leafData(5, 2))
             .add(catalogKey(2, QStringLiteral("b")) + leafData(5, 2)).entry(2, 5).bytes,
         {"Node Descriptor", "Record 0 (a)", "Node is invalid"}},
        {"thread running into the next record",
         CatalogNode(N, 255).add(catalogKey(16, QString()) + threadData(3, 2, QStringLiteral("Docs")).left(12))
             .add(catalogKey(2, QStringLiteral("b")) + leafData(5, 2)).bytes,
         {"Node Descriptor", "Node is invalid"}},
    };
    for (const Case& c : cases) {
        OnStorage on(c.node, N);
        HfsCatalogFileModel model(&on.storage);
        ASSERT_TRUE(model.isUsable());
        model.setOffset(0, true);
        EXPECT_EQ(rowNames(model), c.rows) << c.what;
    }

    {
        OnStorage on(header, N);
        HfsCatalogFileModel model(&on.storage);
        model.setOffset(0, true);
        expectRowsOf(model, kHfsDescriptorRows);
        const QModelIndex headerRecord = model.index(1, 0);
        EXPECT_EQ(model.rowCount(headerRecord), 15);
        EXPECT_EQ(rowNames(model, rowNamed(model, "Attributes", headerRecord)),
                  (QStringList{"Bad close", "Big key", "Variable index key"}));
        EXPECT_EQ(valueOf(rowNamed(model, "B-tree type", headerRecord)), "Control file");
        EXPECT_EQ(valueOf(rowAt(model, {"Node Descriptor", "Node type"})), "Header");
        const QModelIndex map = rowNamed(model, "B-tree map record");
        // The map runs from 248 to the offset table at 504, so its size is 256 and comes from the
        // table entries.
        EXPECT_EQ(map.data(Model::SizeRole).toInt(), N - 256);
        EXPECT_EQ(model.columnCount(), 3) << "no copy column";
    }
    {
        // A folder record: key, then its data right after the name, sized key + 88.
        const QByteArray record = catalogKey(1, QStringLiteral("Documents")) + leafData(1, 88, 17);
        OnStorage on(CatalogNode(N, 255).add(record).bytes, N);
        HfsCatalogFileModel model(&on.storage);
        model.setOffset(0, true);
        const QModelIndex group = model.index(1, 0);
        EXPECT_EQ(group.data(Model::SizeRole).toInt(), record.size());
        expectRowsOf(model, kHfsKeyRows, group, 14);
        EXPECT_EQ(valueOf(rowNamed(model, "Node name", group)), "Documents");
        EXPECT_EQ(valueOf(rowNamed(model, "Record type", group)), "Folder");
        EXPECT_EQ(valueOf(rowNamed(model, "Folder ID", group)), "17");
        // Node descriptor 14, fixed part of the key 8, nine letters of two bytes 18, and the id 8
        // bytes into the data: 48 from the start of the node. Row offsets count from the node, not
        // from the record.
        EXPECT_EQ(rowNamed(model, "Folder ID", group).data(Model::OffsetRole).toInt(), 14 + 8 + 18 + 8);
    }
    {
        // An index record with a padded key: the child pointer follows the name.
        const QByteArray record = catalogKey(1, QStringLiteral("ab"), 14) + QByteArray::fromHex("0000002A");
        OnStorage on(CatalogNode(N, 0).add(record).bytes, N);
        HfsCatalogFileModel model(&on.storage);
        model.setOffset(0, true);
        const QModelIndex child = rowNamed(model, "Child node", model.index(1, 0));
        EXPECT_EQ(child.data(Model::OffsetRole).toInt(), 14 + 8 + 4);
        EXPECT_FALSE(hasInvalidMark(model));
    }

    // Not an HFS+ storage, an unreadable header node, a node past the end.
    MemoryTarget target(4, 512);
    // One setting for each reason to refuse: no node size, no key length, and a node size of 100.
    // The model must then stay empty even at a position that could be read.
    for (const auto& setting : {qMakePair(0u, 516), qMakePair(512u, -1), qMakePair(100u, 516)}) {
        CatalogSized storage(&target, setting.first, setting.second);
        HfsCatalogFileModel model(&storage);
        model.setOffset(0, true);
        EXPECT_FALSE(model.isUsable());
        EXPECT_EQ(model.rowCount(), 0);
    }
    CatalogSized storage(&target, 512);
    HfsCatalogFileModel model(&storage);
    // From 1537 on there are 511 bytes left, one less than a node. The model itself is usable
    // here, so it is the position that leaves it empty.
    model.setOffset(2048 - 511, true);
    EXPECT_EQ(model.rowCount(), 0);
}

namespace {

// Every row of the tree under parent lies inside bytes [0, size).
void expectInside(const Model& model, int size, const QModelIndex& parent, const std::string& where)
{
    // Walks the tree depth first; an invalid parent index stands for the top level. The offsets
    // are those from the node's start, so size is the node size wherever the node lies in the
    // storage.
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        const int offset = index.data(Model::OffsetRole).toInt();
        // The size of a bit flag row is not taken as a number of bytes. It counts as 0 here, and
        // just its offset is held against the bounds.
        const int length = index.data(Model::TypeRole).toInt() == BitFlag ? 0 : index.data(Model::SizeRole).toInt();
        EXPECT_TRUE(offset >= 0 && length >= 0 && offset + length <= size)
            << where << ": " << index.data().toString().toStdString() << " at " << offset << " size " << length;
        expectInside(model, size, index, where);
    }
}

} // namespace

// Changes one field of a good node at a time, to 12 values for each of 12 fields, and asks two
// things of every result: the descriptor is still shown, and no row reaches outside the node.
// Whether the node is marked invalid is left open, as some of the values are legal.
TEST_F(HfsTemplatesTest, DamagedNodesShowWhatCanBeReadAndStayInsideTheNode)
{
    constexpr int N = 512;
    // The records start at 14, 40 and 306 and the free space at 404: the thread takes 8 + 18
    // bytes, the file 18 + 248 and the folder 10 + 88. The positions in the list of fields below
    // depend on these sizes and have to change with them.
    const QByteArray sound = CatalogNode(N, 255)
                                 .add(catalogKey(16, QString()) + threadData(3, 2, QStringLiteral("Docs")))
                                 .add(catalogKey(2, QStringLiteral("a.txt")) + leafData(2, 248, 20))
                                 .add(catalogKey(2, QStringLiteral("b")) + leafData(1, 88, 21))
                                 .bytes;
    // The record count, the node kind, each offset entry and each record's
    // key and name lengths, set to values at and around the bounds.
    QVector<QPair<int, int>> fields = {{10, 2}, {8, 1}};
    // Four entries for three records, at 510, 508, 506 and 504; the fourth belongs to the free
    // space.
    for (int i = 0; i < 4; ++i)
        fields.append({N - 2 * i - 2, 2});
    for (int at : {14, 40, 306})
        fields.append({at, 2}), fields.append({at + 6, 2});
    // Chosen around the limits: 13 and 14 on both sides of the first record's start, 504 where the
    // offset table begins with 502 just below it, 512 at the node's end, and 0x7FFF and 0xFFFF for
    // sums that would overflow or turn negative in 16 bits.
    const quint64 values[] = {0, 1, 6, 13, 14, 255, N - 10, N - 8, N - 2, N, 0x7FFF, 0xFFFF};
    for (const auto& field : fields) {
        for (quint64 value : values) {
            QByteArray node = sound;
            // The node kind is one byte, so the value is cut to fit: 502 (0x1F6) is written as
            // 0xF6.
            PutBE(node, field.first, value & (field.second == 1 ? 0xFF : 0xFFFF), field.second);
            OnStorage on(node, N);
            HfsCatalogFileModel model(&on.storage);
            model.setOffset(0, true);
            const std::string where = std::to_string(field.first) + "=" + std::to_string(value);
            ASSERT_GT(model.rowCount(), 0) << where;
            EXPECT_EQ(rowNames(model).first(), "Node Descriptor") << where;
            expectInside(model, N, QModelIndex(), where);
        }
    }
    // The unchanged node has to give every row without a mark. Without this check the loop above
    // could be running on a node that was broken from the start.
    OnStorage on(sound, N);
    HfsCatalogFileModel model(&on.storage);
    model.setOffset(0, true);
    EXPECT_EQ(rowNames(model), (QStringList{"Node Descriptor", "Record 0 (Docs)", "Record 1 (a.txt)", "Record 2 (b)",
                                            "Free space", "Offset to free space", "Offset to record 2",
                                            "Offset to record 1", "Offset to record 0"}));
}

// This template reads a file record at its position without looking at the type, so a folder
// record gets the same rows. The record must fit into one node: a key length of 3846 plus its own
// 2 bytes plus 248 bytes of file data is exactly 4096, and 3847 is one too many.
TEST_F(HfsTemplatesTest, FileRecordLaidAsAFileWhateverItsType)
{
    struct Case {
        const char* what;
        int nodeSize;
        QByteArray record;
        bool valid;
        // Where the record type is expected: 8 bytes plus two for each letter of the name, 18 for
        // "a.txt". The value 8 means an empty name, for which no name row is made.
        int dataAt;
        const char* recordType;
    } cases[] = {
        {"file with a name", 512, catalogKey(2, QStringLiteral("a.txt")) + leafData(2, 248, 20), true, 18, "2"},
        {"empty name", 512, catalogKey(2, QString()) + leafData(2, 248, 20), true, 8, "2"},
        {"folder record", 512, catalogKey(2, QStringLiteral("d")) + leafData(1, 88, 17), true, 10, "1"},
        {"name longer than its key", 512, catalogKey(2, QStringLiteral("x"), 6), false, 0, ""},
        {"key too long for the node", 4096, catalogKey(2, QString(), 3847), false, 0, ""},
        {"key just fitting the node", 4096, catalogKey(2, QString(), 3846), true, 8, "0"},
    };
    for (const Case& c : cases) {
        OnStorage on(c.record, c.nodeSize);
        HfsFileRecordModel model(&on.storage);
        model.setOffset(0, true);
        if (!c.valid) {
            EXPECT_EQ(rowNames(model), QStringList{"Node is invalid"}) << c.what;
            continue;
        }
        expectRowsOf(model, kHfsKeyRows);
        EXPECT_EQ(rowNamed(model, "Node name").isValid(), c.dataAt > 8) << c.what;
        const QModelIndex type = rowNamed(model, "Record type");
        EXPECT_EQ(type.data(Model::OffsetRole).toInt(), c.dataAt) << c.what;
        // The type is shown as a bare number here, "2" and not "File" as in the catalog node
        // template.
        EXPECT_EQ(type.data(Model::TypeRole).toInt(), int(UInt16)) << c.what;
        EXPECT_EQ(valueOf(type), c.recordType) << c.what;
        const QModelIndex dataFork = rowNamed(model, "Data fork");
        EXPECT_EQ(dataFork.data(Model::OffsetRole).toInt(), c.dataAt + 88) << c.what;
        expectRowsOf(model, kHfsForkRows, dataFork, c.dataAt + 88);
        const Node* start = model.nodeOf(rowAt(model, {"Data fork", "Extents", "Extent", "Start block"}));
        EXPECT_FALSE(start->isLink) << c.what;
    }
    // A position within the last node's worth of bytes shows nothing.
    OnStorage on(QByteArray(), 512);
    HfsFileRecordModel model(&on.storage);
    // From 513 on, 511 of the 1024 bytes are left, less than a node.
    model.setOffset(513, true);
    EXPECT_EQ(model.rowCount(), 0);
}

// ---- HFS+ volumes against The Sleuth Kit

namespace {

// The writer's image (made once per run) or the public sample.
QString hfsImage(int which)
{
    // Only builds the path and does not look whether the file is there, so the tests check that
    // and skip when it is missing.
    if (which == 1)
        return QStringLiteral(TEST_SHARED_DIR "/testdata/public/dfvfs/hfsplus.raw");
    // Static, so the folder and the image last until the program ends and later tests use them
    // again. When the writer fails there is no file, the caller gets an empty path, and the next
    // call tries again.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("basic.img"));
    if (!QFileInfo::exists(path))
        HexFakes::shell(dir, QStringLiteral("python3 '%1/fixtures/make_hfs_image.py' basic.img basic")
                                 .arg(QStringLiteral(TEST_SOURCE_DIR)));
    return QFileInfo::exists(path) ? path : QString();
}

// "fls -r -p" of the live entries: inode -> folder.
QMap<quint64, bool> flsEntries(const QString& image)
{
    QMap<quint64, bool> entries;
    const QString out = HexFakes::output(QStringLiteral("fls"), {"-r", "-p", "-f", "hfs", image});
    // Captures the type letter, the asterisk of a deleted entry, the inode and the path. A line
    // "d/d 21:", a tab and "Docs" gives inode 21 as a folder.
    const QRegularExpression line(QStringLiteral("^([a-z-])/[a-z-] (\\*?)\\s*(\\d+):\\t(.*)$"));
    for (const QString& text : out.split(QLatin1Char('\n'))) {
        const auto m = line.match(text);
        // Deleted entries are left out, and so are paths that begin with "$", the names under
        // which the tool lists the file system's own files. Several paths with one inode become a
        // single entry of the map.
        if (m.hasMatch() && m.captured(2).isEmpty() && !m.captured(4).startsWith(QLatin1Char('$')))
            entries.insert(m.captured(3).toULongLong(), m.captured(1) == QLatin1String("d"));
    }
    return entries;
}

// istat's first run of an entry's data ("Starting address: N, length: M").
QPair<quint64, quint64> firstRun(const QString& image, quint64 inode)
{
    // A length of 0 tells the callers that no run was found; the address is then all ones, which
    // matches no real block. If there are several runs, the first one in the output counts.
    const QString out = HexFakes::output(QStringLiteral("istat"), {"-r", "-f", "hfs", image, QString::number(inode)});
    const auto m = QRegularExpression(QStringLiteral("Starting address: (\\d+), length: (\\d+)")).match(out);
    return m.hasMatch() ? qMakePair(m.captured(1).toULongLong(), m.captured(2).toULongLong())
                        : qMakePair(~quint64(0), quint64(0));
}

} // namespace

class HfsPeerTest : public TemplateLocaleTest, public ::testing::WithParamInterface<int> {};

// The end of the range is excluded, so the cases are 0 and 1, the numbers that hfsImage takes.
INSTANTIATE_TEST_SUITE_P(Volumes, HfsPeerTest, ::testing::Range(0, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "writer" : "public_sample");
                         });

// Compares three layers with the outside tool in turn: the header's numbers and links, the entries
// found by walking all catalog nodes, and a few single file records. The record positions for the
// last step are collected during the walk.
TEST_P(HfsPeerTest, HeaderLinksAndEveryCatalogNodeAgreeWithSleuthKit)
{
    if (GetParam() == 1 && !QFileInfo::exists(hfsImage(1)))
        GTEST_SKIP() << "the shared test data folder is absent: the public HFS+ sample is not checked";
    TOOLKIT_REQUIRE_TOOL("fsstat", "sleuthkit");
    TOOLKIT_REQUIRE_TOOL("python3", "python3");
    const QString path = hfsImage(GetParam());
    ASSERT_FALSE(path.isEmpty()) << "the HFS+ writer failed";
    HexFakes::ImageDisk disk(path);
    CVolume* volume = volumeOf(disk);
    ASSERT_NE(volume, nullptr);
    ASSERT_EQ(volume->GetFileSystemType(), FsHfsPlus);
    HexEditor::StorageVolume storage(volume);

    // The header against fsstat, its special files' links against istat.
    const QString fsstat = HexFakes::output(QStringLiteral("fsstat"), {"-f", "hfs", path});
    HfsBootModel header(&storage);
    header.setOffset(1024, true);
    header.setOffset(1024, false);
    // Read from the model and checked against fsstat right away, because the link checks below
    // multiply by it.
    const quint64 blockSize = shownNumber(valueOf(rowNamed(header, "Block size")));
    EXPECT_EQ(qint64(blockSize), HexFakes::numberAfter(fsstat, QStringLiteral("Allocation Block Size:")));
    EXPECT_EQ(qint64(shownNumber(valueOf(rowNamed(header, "Free blocks")))),
              HexFakes::numberAfter(fsstat, QStringLiteral("Number of Free Blocks:")));
    EXPECT_EQ(qint64(shownNumber(valueOf(rowNamed(header, "File count")))),
              HexFakes::numberAfter(fsstat, QStringLiteral("Number of files:")));
    EXPECT_EQ(qint64(shownNumber(valueOf(rowNamed(header, "Folder count")))),
              HexFakes::numberAfter(fsstat, QStringLiteral("Number of folders:")));
    // The numbers are the fixed catalog ids that HFS+ reserves for these files, under which istat
    // can be asked for them.
    const QPair<const char*, quint64> specials[] = {
        {"Extents file", 3}, {"Catalog file", 4}, {"Allocation file", 6}, {"Attributes file", 8}};
    for (const auto& special : specials) {
        const QModelIndex extent = rowAt(header, {special.first, "Extents", "Extent"});
        const QModelIndex count = rowNamed(header, "Block count", extent);
        // A special file without blocks has no run to compare with.
        if (shownNumber(valueOf(count)) == 0)
            continue;
        const auto run = firstRun(path, special.second);
        EXPECT_EQ(shownNumber(valueOf(count)), run.second) << special.first;
        // istat counts in allocation blocks and the link is a byte position in the volume, hence
        // the multiplication.
        EXPECT_EQ(linkOf(header, rowNamed(header, "Start block", extent)), run.first * blockSize) << special.first;
    }

    // Every node of the catalog: none invalid; the folder and file records
    // name every entry fls lists, each as what it is.
    const quint32 nodes = storage.catalogNodeCount();
    ASSERT_GT(nodes, 1u);
    HfsCatalogFileModel model(&storage);
    ASSERT_TRUE(model.isUsable());
    QMap<quint64, bool> found;               // catalog id -> folder
    QMap<quint64, quint64> recordAt;          // file id -> position of its record
    int leaves = 0;
    for (quint32 n = 0; n < nodes; ++n) {
        const quint64 at = storage.catalogNodeOffset(n);
        // Position 0 is accepted for node 0 alone; for any other node it counts as a failed
        // lookup.
        ASSERT_TRUE(at > 0 || n == 0) << "node " << n;
        model.setOffset(at, true);
        ASSERT_GT(model.rowCount(), 0) << "node " << n;
        EXPECT_FALSE(hasInvalidMark(model)) << "node " << n;
        // Header, map and index nodes hold no folder or file records. They are skipped only after
        // the checks above, so they must be valid too.
        if (valueOf(rowAt(model, {"Node Descriptor", "Node type"})) != QLatin1String("Leaf"))
            continue;
        ++leaves;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex record = model.index(row, 0);
            const QString type = valueOf(rowNamed(model, "Record type", record));
            if (type == QLatin1String("Folder"))
                found.insert(shownNumber(valueOf(rowNamed(model, "Folder ID", record))), true);
            if (type == QLatin1String("File")) {
                const quint64 id = shownNumber(valueOf(rowNamed(model, "File ID", record)));
                found.insert(id, false);
                // The row's offset counts from the node and the file record template wants a
                // position in the storage, so the node's position is added.
                recordAt.insert(id, at + quint64(record.data(Model::OffsetRole).toInt()));
            }
        }
    }
    EXPECT_GT(leaves, 0);
    const QMap<quint64, bool> listed = flsEntries(path);
    ASSERT_FALSE(listed.isEmpty());
    // Checks one direction: whatever fls lists must be in the catalog. The catalog may hold more,
    // since flsEntries leaves some entries out.
    for (auto it = listed.begin(); it != listed.end(); ++it) {
        ASSERT_TRUE(found.contains(it.key())) << "entry " << it.key();
        EXPECT_EQ(found.value(it.key()), it.value()) << "entry " << it.key();
    }

    // A file's record through the file record template, against istat.
    HfsFileRecordModel record(&storage);
    // Three files with data are enough. The check after the loop makes sure there was at least
    // one, as otherwise the loop could end without having compared anything.
    int checked = 0;
    for (auto it = listed.begin(); it != listed.end() && checked < 3; ++it) {
        if (it.value() || !recordAt.contains(it.key()))
            continue;
        const auto run = firstRun(path, it.key());
        if (run.second == 0)
            continue;
        record.setOffset(recordAt.value(it.key()), true);
        EXPECT_EQ(shownNumber(valueOf(rowNamed(record, "File ID"))), it.key());
        EXPECT_EQ(shownNumber(valueOf(rowAt(record, {"Data fork", "Extents", "Extent", "Start block"}))), run.first)
            << "file " << it.key();
        EXPECT_EQ(shownNumber(valueOf(rowAt(record, {"Data fork", "Extents", "Extent", "Block count"}))), run.second)
            << "file " << it.key();
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

// ---- APFS on records written here

class ApfsTemplatesTest : public TemplateLocaleTest {};

TEST_F(ApfsTemplatesTest, FlatRowsOfTheThreeTemplates)
{
    {
        MemoryTarget target(1, 512);
        HexEditor::Storage storage(&target);
        ApfsINodeModel inode(&storage);
        inode.setOffset(0, true);
        expectRowsOf(inode, kApfsInodeRows);
        EXPECT_EQ(inode.rowCount(), int(std::size(kApfsInodeRows)));
        EXPECT_EQ(inode.columnCount(), 3);
        // One byte further, 511 bytes are left, too few for the record, and the rows from before
        // have to go.
        inode.setOffset(1, true);
        EXPECT_EQ(inode.rowCount(), 0);
    }
    MemoryTarget target(8, 512);
    QByteArray& data = target.data;
    data.replace(32, 4, "NXSB");
    // Byte 56 is the modification time when the block is read as an inode, in nanoseconds since
    // 1970. The 5 extra nanoseconds must not disturb the result: 1600000000 seconds is 12:26:40
    // UTC on 13 September 2020.
    PutLE(data, 56, 1600000000ull * 1000000000ull + 5, 8);
    // The length is given because the text contains a zero byte. The name is UTF-8 and ends at
    // that zero, so neither the two bytes of the accented letter nor the leftover behind it may
    // show up as extra characters.
    data.replace(704, 13, QByteArray("T\xC3\xA9st\0garbage", 13));
    HexEditor::Storage storage(&target);
    ApfsBootModel container(&storage);
    container.setOffset(0, true);
    container.setOffset(0, false);
    expectRowsOf(container, kApfsContainerRows);
    EXPECT_EQ(valueOf(rowNamed(container, "Magic number (NXSB)")), "NXSB");
    EXPECT_EQ(valueOf(rowNamed(container, "Magic number (NXSB)"), Model::CopyValueColumn), "NXSB");
    ApfsFSysModel volume(&storage);
    volume.setOffset(0, true);
    volume.setOffset(0, false);
    expectRowsOf(volume, kApfsVolumeRows);
    EXPECT_EQ(valueOf(rowNamed(volume, "Volume name")), QStringLiteral("Tést"));
    volume.setOffset(4096 - 1023, false);
    EXPECT_EQ(volume.rowCount(), 0) << "a copy position past the end";
    ApfsINodeModel inode(&storage);
    inode.setOffset(0, true);
    // This text needs US English short format and UTC as the local time zone.
    EXPECT_EQ(valueOf(rowNamed(inode, "Modified data time")), "9/13/20 12:26 PM");
}

// An edit of an APFS field has to produce two writes, the field itself and the checksum of the
// block around it. The block size in the container header tells where that block starts, so it is
// written before anything else is tried.
TEST_F(ApfsTemplatesTest, EditsKeepTheObjectChecksumOrAreRefused)
{
    MemoryTarget target(3 * 4096 / 512, 512);
    QByteArray& data = target.data;
    data.replace(32, 4, "NXSB");
    PutLE(data, 36, 4096, 4);
    PutLE(data, 40, 3, 8);
    // Sealed after the last field is set. Blocks 0 and 1 get a matching checksum; the third is
    // left unsealed on purpose, for the refusal at 8192.
    seal(data, 0, 4096);
    PutLE(data, 4096 + 24, 3, 2);   // a node block
    seal(data, 4096, 4096);
    HexEditor::Storage storage(&target);

    ApfsBootModel container(&storage);
    container.setOffset(0, true);
    container.setOffset(0, false);
    const QVariantList changes =
        edit(container, rowNamed(container, "Max volumes number"), QByteArray::fromHex("64000000"));
    // The list holds two pairs of position and bytes: first the edited field, then the checksum.
    ASSERT_EQ(changes.size(), 4);
    EXPECT_EQ(changes[0].toULongLong(), 180u);
    EXPECT_EQ(changes[2].toULongLong(), 0u);
    // The expected checksum is computed from a separate copy of the block with the new value put
    // in.
    QByteArray edited = data.left(4096);
    edited.replace(180, 4, QByteArray::fromHex("64000000"));
    EXPECT_EQ(changes[3].toByteArray(), littleEndian64(ApfsObjectModel::objectChecksum(edited)));
    EXPECT_EQ(container.primaryRecord().left(8), changes[3].toByteArray()) << "the record shows the new checksum";

    // An inode value inside the node block: the checksum at the block's start.
    ApfsINodeModel inode(&storage);
    // The record starts 1000 bytes into the second block and the owner is 104 bytes into the
    // record, so the value lies at 1104 of the block. The checksum still belongs at 4096, the
    // start of the block, not of the record.
    inode.setOffset(4096 + 1000, true);
    const QVariantList inodeChanges = edit(inode, rowNamed(inode, "Owner"), QByteArray::fromHex("f5010000"));
    ASSERT_EQ(inodeChanges.size(), 4);
    EXPECT_EQ(inodeChanges[2].toULongLong(), 4096u);
    QByteArray node = data.mid(4096, 4096);
    node.replace(1104, 4, QByteArray::fromHex("f5010000"));
    EXPECT_EQ(inodeChanges[3].toByteArray(), littleEndian64(ApfsObjectModel::objectChecksum(node)));

    // Refused: the checksum itself, a block whose checksum is already wrong,
    // a field across two blocks.
    struct Refusal {
        const char* what;
        quint64 position;
        const char* row;
        int size;
    } refusals[] = {
        {"the checksum", 0, "Checksum", 8},
        {"a block without a matching checksum", 8192, "Owner", 4},
        {"a field across two blocks", 4096 - 76, "Accessed time", 8},
    };
    // The third case starts 76 bytes before a block's end. The accessed time is 72 bytes into the
    // record, so its eight bytes run from 4092 to 4099, and one checksum could not cover them.
    for (const Refusal& r : refusals) {
        std::unique_ptr<Model> model;
        if (r.position == 0)
            model = std::make_unique<ApfsBootModel>(&storage);
        else
            model = std::make_unique<ApfsINodeModel>(&storage);
        model->setOffset(r.position, true);
        model->setOffset(r.position, false);
        // Has to be connected before the edit, since it records only signals sent from then on. A
        // refusal means an empty list of changes and exactly one signal.
        QSignalSpy refused(model.get(), &Model::editRefused);
        EXPECT_TRUE(edit(*model, rowNamed(*model, r.row), QByteArray(r.size, '\x07')).isEmpty()) << r.what;
        EXPECT_EQ(refused.size(), 1) << r.what;
    }
}

// ---- APFS containers against pstat, istat and apfsck

namespace {

// An empty mkapfs container (made once per run) or the public sample.
QString apfsImage(int which)
{
    if (which == 1)
        return QStringLiteral(TEST_SHARED_DIR "/testdata/public/dfvfs/apfs.raw");
    // Shared by the tests of this run like the HFS+ image, so a test that writes has to work on
    // its own copy.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.img"));
    if (!QFileInfo::exists(path))
        HexFakes::shell(dir, QStringLiteral("export PATH=$PATH:/usr/sbin:/sbin; truncate -s 128M c.img; "
                                            "mkapfs -L Tests c.img >/dev/null"));
    return QFileInfo::exists(path) ? path : QString();
}

// The key is escaped because some keys contain "|" and brackets, which mean something else in an
// expression. The first matching line wins, so with several volumes the values are those of the
// first. A missing key gives an empty string, which turns into 0 when read as a number.
QString pstatValue(const QString& pstat, const QString& key)
{
    const auto m = QRegularExpression(QStringLiteral("%1:\\s*(.*)$").arg(QRegularExpression::escape(key)),
                                      QRegularExpression::MultilineOption)
                       .match(pstat);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// The root folder's inode value: parent 1, own id 2, a folder's mode, in
// the newest node (of 4 KiB blocks) that holds one; older copies of the
// node stay behind in free blocks.
qint64 rootInodeValue(const QByteArray& image)
{
    const QByteArray ids = QByteArray::fromHex("01000000000000000200000000000000");
    qint64 found = -1;
    quint64 newest = 0;
    // Goes on by one byte after each hit, as the value need not be aligned within its block.
    for (int at = image.indexOf(ids); at >= 0; at = image.indexOf(ids, at + 1)) {
        // The mode is 80 bytes into the value; its top four bits must be those of a folder. This
        // drops places where the same 16 bytes turn up by chance.
        if ((HexEditor::ByteFields::le(image, quint64(at) + 80, 2) & 0xF000) != 0x4000)
            continue;
        const QByteArray block = image.mid(at - at % 4096, 4096);
        const quint64 xid = HexEditor::ByteFields::le(block, 16, 8);
        // A block counts only if its stored checksum matches, which drops damaged nodes and data
        // that merely looks like one. Among the rest the highest transaction number wins; starting
        // from 0 with ">=" lets a first hit with number 0 through. Without any match the result
        // stays -1.
        if (HexEditor::ByteFields::le(block, 0, 8) == ApfsObjectModel::objectChecksum(block) && xid >= newest) {
            newest = xid;
            found = at;
        }
    }
    return found;
}

// A UTC time of a peer ("yyyy-MM-dd hh:mm:ss") as the templates show times.
QString shownTime(const QString& utc)
{
    // The text names no time zone and is parsed as local time. setTimeSpec keeps the clock reading
    // and declares it UTC, and only then does toLocalTime shift it; in the opposite order nothing
    // would be shifted.
    QDateTime time = QDateTime::fromString(utc, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    time.setTimeSpec(Qt::UTC);
    return QLocale().toString(time.toLocalTime(), QLocale::ShortFormat);
}

} // namespace

class ApfsPeerTest : public TemplateLocaleTest, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Containers, ApfsPeerTest, ::testing::Range(0, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "mkapfs" : "public_sample");
                         });

// Uses pstat for the two superblocks and istat for the root inode. pstat also supplies the block
// of the volume superblock, without which neither the volume template nor istat can be pointed at
// the volume.
TEST_P(ApfsPeerTest, SuperblocksAndRootInodeAgreeWithPstatAndIstat)
{
    if (GetParam() == 1 && !QFileInfo::exists(apfsImage(1)))
        GTEST_SKIP() << "the shared test data folder is absent: the public APFS sample is not checked";
    TOOLKIT_REQUIRE_TOOL("pstat", "sleuthkit");
    if (GetParam() == 0)
        TOOLKIT_REQUIRE_TOOL("mkapfs", "apfsprogs");
    const QString path = apfsImage(GetParam());
    ASSERT_FALSE(path.isEmpty()) << "mkapfs failed";
    const QString pstat = HexFakes::output(QStringLiteral("pstat"), {path});
    HexFakes::ImageDisk disk(path);
    CVolume* kernelVolume = volumeOf(disk);
    ASSERT_NE(kernelVolume, nullptr);
    ASSERT_EQ(kernelVolume->GetFileSystemType(), FsApfs);
    HexEditor::StorageVolume storage(kernelVolume);

    ApfsBootModel container(&storage);
    container.setOffset(0, true);
    container.setOffset(0, false);
    const quint64 blockSize = shownNumber(valueOf(rowNamed(container, "Block size in bytes")));
    EXPECT_EQ(QString::number(blockSize) + " B", pstatValue(pstat, "Block Size"));
    EXPECT_EQ(QString::number(shownNumber(valueOf(rowNamed(container, "Blocks count")))),
              pstatValue(pstat, "Number of Blocks"));
    EXPECT_EQ(QString::number(shownNumber(valueOf(rowNamed(container, "Version")))), pstatValue(pstat, "NX xid"));
    EXPECT_EQ(QString::number(shownNumber(valueOf(rowNamed(container, "Block id")))), pstatValue(pstat, "NX oid"));
    // The object map and the checkpoint descriptor area, where the links go.
    const QPair<const char*, quint32> links[] = {{"Object's map ident", 0x4000000Bu}, {"Descriptor base address", 0u}};
    for (const auto& link : links) {
        const QModelIndex row = rowNamed(container, link.first);
        const quint64 target = linkOf(container, row);
        ASSERT_EQ(target, shownNumber(valueOf(row)) * blockSize) << link.first;
        const QByteArray head = storage.read(DiskArea(target, 32), false);
        const quint32 type = quint32(HexEditor::ByteFields::le(head, 24, 4));
        if (link.second)
            EXPECT_EQ(type, link.second) << link.first;
        else
            EXPECT_TRUE((type & 0xFFFF) == 12 || (type & 0xFFFF) == 1) << link.first << " type " << type;
    }

    // A missing line in the output becomes 0, which the next check catches.
    const quint64 apsbBlock = pstatValue(pstat, "|   APSB Block Number").toULongLong();
    ASSERT_GT(apsbBlock, 0u);
    ApfsFSysModel volume(&storage);
    volume.setOffset(apsbBlock * blockSize, true);
    volume.setOffset(apsbBlock * blockSize, false);
    EXPECT_EQ(valueOf(rowNamed(volume, "Magic number (APSB)")), "APSB");
    EXPECT_EQ(QString::number(shownNumber(valueOf(rowNamed(volume, "Block id")))), pstatValue(pstat, "|   APSB oid"));
    EXPECT_EQ(QString::number(shownNumber(valueOf(rowNamed(volume, "Version")))), pstatValue(pstat, "|   APSB xid"));
    // pstat prints the role in brackets after the name. Including " (" in the comparison keeps a
    // name that is merely the beginning of the real one from passing.
    EXPECT_TRUE(pstatValue(pstat, "|   Name (Role)").startsWith(valueOf(rowNamed(volume, "Volume name")) + " ("));
    EXPECT_TRUE(pstatValue(pstat, "|   Formatted by").startsWith(valueOf(rowNamed(volume, "Formatted by")).trimmed()));
    const QModelIndex map = rowNamed(volume, "Objects map ident");
    EXPECT_EQ(linkOf(volume, map), shownNumber(valueOf(map)) * blockSize);
    EXPECT_EQ(HexEditor::ByteFields::le(storage.read(DiskArea(linkOf(volume, map), 32), false), 24, 4), 0x4000000Bu);
    EXPECT_FALSE(volume.nodeOf(rowNamed(volume, "Root tree ident"))->isLink) << "a virtual object id";

    // The root folder's inode against istat.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 value = rootInodeValue(file.readAll());
    // The template starts 32 bytes before the inode value, so anything up to 32, the -1 for not
    // found included, cannot be used.
    ASSERT_GT(value, 32);
    ApfsINodeModel inode(&storage);
    inode.setOffset(quint64(value - 32), true);
    const QString istat = HexFakes::output(QStringLiteral("istat"),
                                           {"-P", "apfs", "-B", QString::number(apsbBlock), path, "2"});
    const auto owner = QRegularExpression(QStringLiteral("owner / group: (\\d+) / (\\d+)")).match(istat);
    ASSERT_TRUE(owner.hasMatch()) << istat.toStdString();
    EXPECT_EQ(QString::number(shownNumber(valueOf(rowNamed(inode, "Owner")))), owner.captured(1));
    EXPECT_EQ(QString::number(shownNumber(valueOf(rowNamed(inode, "Group")))), owner.captured(2));
    EXPECT_EQ(qint64(shownNumber(valueOf(rowNamed(inode, "Counter")))),
              HexFakes::numberAfter(istat, QStringLiteral("Number of Children:")));
    // Octal: a folder with the permissions rwxr-xr-x.
    EXPECT_EQ(shownNumber(valueOf(rowNamed(inode, "Mode"))), 040755u);
    const QPair<const char*, const char*> times[] = {{"Creation time", "Created:"},
                                                     {"Modified data time", "Content Modified:"},
                                                     {"Changed attrs time", "Attributes Modified:"},
                                                     {"Accessed time", "Accessed:"}};
    for (const auto& t : times) {
        // Takes the date and just the first eight characters of the time, hh:mm:ss, so fractions
        // of a second and the zone behind them are dropped before shownTime parses the text.
        const auto m = QRegularExpression(QStringLiteral("^%1\\s+(\\S+ \\S{8})").arg(QLatin1String(t.second)),
                                          QRegularExpression::MultilineOption)
                           .match(istat);
        ASSERT_TRUE(m.hasMatch()) << t.second;
        EXPECT_EQ(valueOf(rowNamed(inode, t.first)), shownTime(m.captured(1))) << t.first;
    }
}

// Makes one edit in each of the three templates, saves them, lets apfsck, pstat and istat judge
// the image, then undoes them and compares the file with its original byte by byte.
TEST_F(ApfsTemplatesTest, SavedEditsKeepApfsckCleanAndUndoRestoresTheBytes)
{
    TOOLKIT_REQUIRE_TOOL("mkapfs", "apfsprogs");
    TOOLKIT_REQUIRE_TOOL("apfsck", "apfsprogs");
    TOOLKIT_REQUIRE_TOOL("pstat", "sleuthkit");
    const QString original = apfsImage(0);
    ASSERT_FALSE(original.isEmpty()) << "mkapfs failed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("copy.img"));
    // The shared image has to stay as it was: other tests read it, and it is what the result is
    // compared with at the end.
    ASSERT_TRUE(HexFakes::shell(dir, QStringLiteral("cp --sparse=always '%1' copy.img").arg(original)));
    const quint64 apsbBlock =
        pstatValue(HexFakes::output(QStringLiteral("pstat"), {path}), "|   APSB Block Number").toULongLong();
    qint64 value = -1;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        value = rootInodeValue(file.readAll());
    }
    ASSERT_GT(value, 32);
    {
        HexFakes::ImageDisk disk(path);
        CVolume* kernelVolume = volumeOf(disk);
        ASSERT_NE(kernelVolume, nullptr);
        HexEditor::StorageVolume storage(kernelVolume);
        ApfsBootModel container(&storage);
        container.setOffset(0, true);
        container.setOffset(0, false);
        ApfsFSysModel volume(&storage);
        volume.setOffset(apsbBlock * 4096, true);
        volume.setOffset(apsbBlock * 4096, false);
        ApfsINodeModel inode(&storage);
        inode.setOffset(quint64(value - 32), true);

        // The whole field of 256 bytes is replaced, so nothing of the old name is left behind the
        // new one.
        QByteArray name(256, '\0');
        name.replace(0, 6, "Edited");
        // All three edits are worked out before the first one is saved. That holds because they
        // lie in three different blocks, so no checksum depends on the bytes of another edit.
        const QVariantList steps[] = {
            edit(container, rowNamed(container, "Counters"), QByteArray(256, '\x01')),
            edit(volume, rowNamed(volume, "Volume name"), name),
            edit(inode, rowNamed(inode, "Owner"), QByteArray::fromHex("f5010000")),
        };
        QList<QList<QPair<quint64, QByteArray>>> undoSteps;
        for (const QVariantList& changes : steps) {
            ASSERT_EQ(changes.size(), 4);
            // The newest step goes to the front, so the undo loop runs in the reverse order of the
            // saves.
            undoSteps.prepend(save(storage, changes));
        }
        const QString check = HexFakes::output(QStringLiteral("apfsck"), {path});
        // The check is the result of the tool's run, null being a failure; the output fetched
        // above is there for the message.
        EXPECT_FALSE(FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("apfsck")), {path}).isNull())
            << check.toStdString();
        EXPECT_TRUE(HexFakes::output(QStringLiteral("pstat"), {path}).contains("Name (Role): Edited ("));
        const QString istat = HexFakes::output(QStringLiteral("istat"),
                                               {"-P", "apfs", "-B", QString::number(apsbBlock), path, "2"});
        // The bytes f5 01 00 00 are 0x1F5 in little endian order, which is 501.
        EXPECT_TRUE(istat.contains(QRegularExpression(QStringLiteral("owner / group: 501 /")))) << istat.toStdString();
        for (const auto& steps : undoSteps)
            undo(storage, steps);
    }
    // Compared after the block has ended, when the storage and the disk that had the copy open are
    // gone.
    EXPECT_TRUE(sameFiles(path, original));
}

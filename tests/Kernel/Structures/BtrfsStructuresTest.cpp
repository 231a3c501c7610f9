// Btrfs superblock checks, copy places, keys, the node check, the system
// chunk array and directory items over small synthesized structures, and
// the three compressed forms of an extent made with the libraries' encoders.

#include "FS/Btrfs/BtrfsCompression.h"
#include "Structures/BtrfsStructures.h"

#include "../FileSystemFixtures.h"

#include <gtest/gtest.h>

#include <lzo/lzo1x.h>
#include <zlib.h>
#include <zstd.h>

#include <functional>

using FsBytes::PutLE;
using FsBytes::PutText;

namespace {

// A superblock of copy 0 of a 256 MiB volume with 4 KiB sectors and 16 KiB nodes.
QByteArray SuperBlock()
{
    QByteArray b(kBtrfsSuperBlockSize, '\0');
    PutText(b, BtrfsSb::Magic, "_BHRfS_M", 8);
    PutLE(b, BtrfsSb::Bytenr, 0x10000, 8);
    PutLE(b, BtrfsSb::Generation, 7, 8);
    PutLE(b, BtrfsSb::TotalBytes, 256 << 20, 8);
    PutLE(b, BtrfsSb::SectorSize, 4096, 4);
    PutLE(b, BtrfsSb::NodeSize, 16384, 4);
    PutLE(b, BtrfsSb::LeafSize, 16384, 4);
    PutLE(b, BtrfsSb::StripeSize, 65536, 4);
    return b;
}

// A leaf of 4 KiB with the given keys, each with size bytes of data.
QByteArray Leaf(const QVector<BtrFSKey>& keys, int size = 8)
{
    QByteArray b(4096, '\0');
    PutLE(b, 0x30, 0x100000, 8);
    PutLE(b, 0x60, quint64(keys.size()), 4);
    int data = 4096 - kBtrfsHeaderSize;
    for (int i = 0; i < keys.size(); ++i) {
        const int at = kBtrfsHeaderSize + kBtrfsItemSize * i;
        keys[i].Write(b.data() + at);
        data -= size;
        PutLE(b, at + 17, quint64(data), 4);
        PutLE(b, at + 21, quint64(size), 4);
    }
    return b;
}

QByteArray Text()
{
    QByteArray text;
    for (int i = 0; i < 3000; ++i)
        text += QByteArray("line ") + QByteArray::number(i) + " of a text that compresses\n";
    return text.left(100000);
}

} // namespace

TEST(BtrfsStructures, CopyPlacesAndCounts)
{
    EXPECT_EQ(BtrFS_SuperBlockOffset(0), 0x10000);
    EXPECT_EQ(BtrFS_SuperBlockOffset(1), 0x4000000);
    EXPECT_EQ(BtrFS_SuperBlockOffset(2), qint64(0x4000000000));
    EXPECT_EQ(BtrFS_SuperBlockOffset(3), qint64(0x4000000000000));
    const struct {
        qint64 size;
        quint8 copies;
    } cases[] = {{4096, 0}, {0x20000, 1}, {0x4000000 + 4095, 1}, {0x4000000 + 4096, 2}, {qint64(1) << 40, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(BtrFS_SuperBlockCount(c.size), c.copies) << c.size;
}

// Each field a check covers clears its bit alone; a bad sector size is
// replaced by 4096 and the node size is then checked against it.
TEST(BtrfsStructures, SuperBlockCheckBitsAndGeometry)
{
    BtrFSGeometry g;
    EXPECT_EQ(BtrFS_ParseSuperBlock(SuperBlock().constData(), &g, 0), BtrfsCheck::SuperBlock);
    EXPECT_EQ(g.nodeSize, 16384u);
    EXPECT_EQ(g.nodeShift, 14);
    EXPECT_EQ(g.totalBytes, 256 << 20);
    const struct {
        const char* what;
        std::function<void(QByteArray&)> change;
        int copy;
        quint64 word;
    } cases[] = {
        {"no magic", [](QByteArray& b) { b[BtrfsSb::Magic] = 'x'; }, 0, 0},
        {"other copy's place", [](QByteArray&) {}, 1, BtrfsCheck::SuperBlock & ~BtrfsCheck::Bytenr},
        {"generation 0", [](QByteArray& b) { PutLE(b, BtrfsSb::Generation, 0, 8); }, 0,
         BtrfsCheck::SuperBlock & ~BtrfsCheck::Generation},
        {"small", [](QByteArray& b) { PutLE(b, BtrfsSb::TotalBytes, 0xFFFFF, 8); }, 0,
         BtrfsCheck::SuperBlock & ~BtrfsCheck::TotalBytes},
        {"sector 2048", [](QByteArray& b) { PutLE(b, BtrfsSb::SectorSize, 2048, 4); }, 0,
         BtrfsCheck::SuperBlock & ~BtrfsCheck::SectorSize},
        {"node 3000", [](QByteArray& b) { PutLE(b, BtrfsSb::NodeSize, 3000, 4); }, 0,
         BtrfsCheck::SuperBlock & ~BtrfsCheck::NodeSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray b = SuperBlock();
        c.change(b);
        EXPECT_EQ(BtrFS_ParseSuperBlock(b.constData(), &g, c.copy), c.word);
    }
    QByteArray b = SuperBlock();
    PutLE(b, BtrfsSb::SectorSize, 2048, 4);
    PutLE(b, BtrfsSb::NodeSize, 2048, 4);
    BtrFS_ParseSuperBlock(b.constData(), &g, 0);
    EXPECT_EQ(g.sectorSize, 4096u);
    EXPECT_EQ(g.nodeSize, 4096u);
}

TEST(BtrfsStructures, KeysOrderAsUnsignedFields)
{
    const BtrFSKey orphan(quint64(-5), 1, 0), big(quint64(1) << 62, 1, 0), a(256, 1, 0), b(256, 12, 0),
        c(256, 12, 1);
    EXPECT_EQ(BtrFS_CompareKeys(&big, &orphan), -1);
    EXPECT_EQ(BtrFS_CompareKeys(&orphan, &big), 1);
    EXPECT_EQ(BtrFS_CompareKeys(&a, &b), -1);
    EXPECT_EQ(BtrFS_CompareKeys(&c, &b), 1);
    EXPECT_EQ(BtrFS_CompareKeys(&c, &c), 0);
}

TEST(BtrfsStructures, NodeCheckFlagsAndClamp)
{
    const QVector<BtrFSKey> keys{{256, 1, 0}, {256, 12, 256}, {257, 1, 0}};
    QByteArray leaf = Leaf(keys);
    BtrFSKey first;
    quint16 flags = 0;
    EXPECT_TRUE(BtrFS_CheckNode(leaf.data(), leaf.size(), 0x100000, leaf.constData() + 0x20, &first, &flags, false));
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(first, keys[0]);
    // Out of order: flagged, still readable.
    QByteArray swapped = Leaf({keys[0], keys[2], keys[1]});
    EXPECT_TRUE(BtrFS_CheckNode(swapped.data(), swapped.size(), ~quint64(0), nullptr, nullptr, &flags, false));
    EXPECT_EQ(flags, BtrfsNode::BadOrder);
    // Another address or file system: refused.
    EXPECT_FALSE(BtrFS_CheckNode(leaf.data(), leaf.size(), 0x200000, nullptr, nullptr, &flags, false));
    EXPECT_EQ(flags, BtrfsNode::BadBytenr);
    const char other[16] = {1};
    EXPECT_FALSE(BtrFS_CheckNode(leaf.data(), leaf.size(), ~quint64(0), other, nullptr, &flags, false));
    EXPECT_EQ(flags, BtrfsNode::OtherFsid);
    // An item count past the node's room: refused, or cut to it with clamp.
    PutLE(leaf, 0x60, 1000000, 4);
    EXPECT_FALSE(BtrFS_CheckNode(leaf.data(), leaf.size(), ~quint64(0), nullptr, nullptr, &flags, false));
    EXPECT_TRUE(flags & BtrfsNode::BadCount);
    EXPECT_TRUE(BtrFS_CheckNode(leaf.data(), leaf.size(), ~quint64(0), nullptr, nullptr, &flags, true));
    EXPECT_EQ(BtrFS_ReadHeader(leaf.constData(), leaf.size()).nritems, quint32((4096 - 101) / 25));
    // An item whose data runs past the node is not read.
    QByteArray bad = Leaf(keys);
    PutLE(bad, kBtrfsHeaderSize + 21, 5000, 4);
    BtrfsItem item;
    EXPECT_FALSE(BtrFS_LeafItem(bad.constData(), bad.size(), 0, &item));
    EXPECT_TRUE(BtrFS_LeafItem(bad.constData(), bad.size(), 1, &item));
}

// The system chunk array: chunks in order; a chunk with no stripes or
// stripes past the array ends it.
TEST(BtrfsStructures, SystemChunkArray)
{
    QByteArray b = SuperBlock();
    auto put = [&](int at, quint64 logical, int stripes, quint64 length) {
        BtrFSKey(256, BtrfsType::ChunkItem, logical).Write(b.data() + BtrfsSb::SysChunkArray + at);
        const int item = BtrfsSb::SysChunkArray + at + kBtrfsKeySize;
        PutLE(b, item, length, 8);
        PutLE(b, item + 44, quint64(stripes), 2);
        for (int s = 0; s < stripes; ++s)
            PutLE(b, item + 48 + 32 * s + 8, 0x100000 * quint64(s + 1), 8);
        return kBtrfsKeySize + 48 + 32 * stripes;
    };
    int size = put(0, 0x1500000, 2, 0x800000);
    size += put(size, 0x1D00000, 1, 0x400000);
    PutLE(b, BtrfsSb::SysChunkArraySize, quint64(size), 4);
    QVector<BtrfsChunk> chunks;
    ASSERT_TRUE(BtrFS_ParseSysChunkArray(b.constData(), &chunks));
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunks[0].logical, 0x1500000u);
    EXPECT_EQ(chunks[0].stripes.size(), 2);
    EXPECT_EQ(chunks[0].stripes[1].offset, 0x200000u);
    EXPECT_EQ(chunks[1].length, 0x400000u);
    PutLE(b, BtrfsSb::SysChunkArraySize, quint64(size - 1), 4);
    EXPECT_FALSE(BtrFS_ParseSysChunkArray(b.constData(), &chunks));
    EXPECT_EQ(chunks.size(), 1);
    PutLE(b, BtrfsSb::SysChunkArraySize, 4000, 4);
    EXPECT_FALSE(BtrFS_ParseSysChunkArray(b.constData(), &chunks));
    PutLE(b, BtrfsSb::SysChunkArraySize, quint64(size), 4);
    PutLE(b, BtrfsSb::SysChunkArray + kBtrfsKeySize + 44, 0, 2);
    EXPECT_FALSE(BtrFS_ParseSysChunkArray(b.constData(), &chunks));
    EXPECT_TRUE(chunks.isEmpty());
}

// A directory item holds every name that hashes alike, one after another.
TEST(BtrfsStructures, DirectoryItemWithTwoNames)
{
    QByteArray item(2 * 30 + 3 + 255, '\0');
    BtrFSKey(257, BtrfsType::InodeItem, 0).Write(item.data());
    PutLE(item, 27, 3, 2);
    item[29] = 1;
    PutText(item, 30, "one", 3);
    BtrFSKey(258, BtrfsType::InodeItem, 0).Write(item.data() + 33);
    PutLE(item, 33 + 27, 255, 2);
    item[33 + 29] = 2;
    QVector<BtrfsDirEntry> entries;
    ASSERT_TRUE(BtrFS_ParseDirItem(item.constData(), item.size(), &entries));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].name, QByteArray("one"));
    EXPECT_EQ(entries[1].location.objectid, 258u);
    EXPECT_EQ(entries[1].fileType, 2);
    EXPECT_EQ(entries[1].name.size(), 255);
    EXPECT_FALSE(BtrFS_ParseDirItem(item.constData(), item.size() - 1, &entries));
}

// Each compressed form decodes to its text; a damaged stream fails rather
// than handing back its stored bytes.
TEST(BtrfsCompression, ZlibLzoAndZstdDecode)
{
    const QByteArray text = Text();
    QByteArray zlib(int(compressBound(uLong(text.size()))), '\0');
    uLongf zlibLength = uLongf(zlib.size());
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(zlib.data()), &zlibLength,
                        reinterpret_cast<const Bytef*>(text.constData()), uLong(text.size()), 6),
              Z_OK);
    zlib.truncate(int(zlibLength));

    QByteArray zstd(int(ZSTD_compressBound(size_t(text.size()))), '\0');
    const size_t zstdLength = ZSTD_compress(zstd.data(), size_t(zstd.size()), text.constData(), size_t(text.size()), 3);
    ASSERT_FALSE(ZSTD_isError(zstdLength));
    // Stored extents are padded to whole sectors.
    zstd.truncate(int(zstdLength));
    zstd.append(QByteArray(4096 - zstd.size() % 4096, '\0'));

    // LZO: a total length, then one segment per 4 KiB of text; a segment
    // header that would cross a sector starts the next one.
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    QByteArray lzo(4, '\0');
    QByteArray work(LZO1X_1_MEM_COMPRESS, '\0');
    for (int at = 0; at < text.size(); at += 4096) {
        const QByteArray page = text.mid(at, 4096);
        QByteArray packed(page.size() + page.size() / 16 + 64 + 3, '\0');
        lzo_uint packedLength = 0;
        lzo1x_1_compress(reinterpret_cast<const unsigned char*>(page.constData()), lzo_uint(page.size()),
                         reinterpret_cast<unsigned char*>(packed.data()), &packedLength, work.data());
        const int left = 4096 - lzo.size() % 4096;
        if (left < 4)
            lzo.append(QByteArray(left, '\0'));
        QByteArray header(4, '\0');
        PutLE(header, 0, packedLength, 4);
        lzo += header + packed.left(int(packedLength));
    }
    PutLE(lzo, 0, quint64(lzo.size()), 4);

    const struct {
        const char* what;
        quint8 kind;
        QByteArray stored;
    } cases[] = {{"zlib", BtrfsExtent::Zlib, zlib}, {"lzo", BtrfsExtent::Lzo, lzo}, {"zstd", BtrfsExtent::Zstd, zstd}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray out(text.size(), '\0');
        int produced = 0;
        ASSERT_TRUE(BtrFS_Decompress(c.kind, c.stored.constData(), c.stored.size(), out.data(), out.size(), 4096,
                                     &produced));
        EXPECT_EQ(produced, text.size());
        EXPECT_EQ(out, text);
        QByteArray damaged = c.stored;
        for (int i = 8; i < 64; ++i)
            damaged[i] = char(0xFF);
        EXPECT_FALSE(BtrFS_Decompress(c.kind, damaged.constData(), damaged.size(), out.data(), out.size(), 4096,
                                      &produced) && out == text);
    }
    QByteArray out(16, '\0');
    int produced = 0;
    EXPECT_FALSE(BtrFS_Decompress(4, zlib.constData(), zlib.size(), out.data(), out.size(), 4096, &produced));
}

// A small file kept inline is compressed as its whole page (the tail of the
// page zero): its LZO segment decodes to a sector, longer than the file. The
// file's bytes are the start of that sector, its last byte included.
TEST(BtrfsCompression, InlineLzoSegmentLongerThanTheFileGivesTheWholeFile)
{
    const QByteArray file = QByteArray("short and inline, compressed ") + QByteArray(500, 'a') + '\n';
    ASSERT_EQ(file.size(), 530);
    QByteArray page = file + QByteArray(4096 - file.size(), '\0');
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    QByteArray work(LZO1X_1_MEM_COMPRESS, '\0');
    QByteArray packed(page.size() + page.size() / 16 + 64 + 3, '\0');
    lzo_uint packedLength = 0;
    lzo1x_1_compress(reinterpret_cast<const unsigned char*>(page.constData()), lzo_uint(page.size()),
                     reinterpret_cast<unsigned char*>(packed.data()), &packedLength, work.data());
    QByteArray stored(8, '\0');
    PutLE(stored, 0, 8 + packedLength, 4);
    PutLE(stored, 4, packedLength, 4);
    stored += packed.left(int(packedLength));
    for (const int room : {530, 1000, 4096}) {
        SCOPED_TRACE(room);
        QByteArray out(room, char(0x55));
        int produced = 0;
        ASSERT_TRUE(BtrFS_Decompress(BtrfsExtent::Lzo, stored.constData(), stored.size(), out.data(), out.size(), 4096,
                                     &produced));
        EXPECT_EQ(produced, room);
        EXPECT_EQ(out, page.left(room));
    }
}

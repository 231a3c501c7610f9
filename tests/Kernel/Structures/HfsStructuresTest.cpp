// HFS+ header checks, fork extents, node checks and record offsets over small
// synthesized structures.

#include "Structures/HfsStructures.h"

#include "../FileSystemFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using FsBytes::PutBE;
using FsBytes::PutText;

namespace {

// A header of a 4 MiB volume with 4 KiB blocks, as stored.
QByteArray Header()
{
    // Fields not set here stay zero. Cases change one or two of these values, so the rest must
    // pass each check by itself.
    QByteArray b(512, '\0');
    PutText(b, 0, "H+", 2);
    PutBE(b, 2, 4, 2);
    PutText(b, 8, "10.0", 4);
    PutBE(b, 40, 4096, 4);
    // Some blocks more than 1024, which at 4096 bytes each is 8256 sectors, well clear of the
    // lower size limit tested below.
    PutBE(b, 44, 1024 + 8, 4);
    // Clump sizes of four whole blocks; the cases below break those at 60 and 280.
    for (int at : {56, 60, 120, 200, 280, 360})
        PutBE(b, at, 4096 * 4, 4);
    return b;
}

} // namespace

// Each passed check sets its bit, so a sound header gives 0xFF7 and a failure shows as a missing
// bit: 0x2 for the version, 0x4 for the last-mounted text, 0x10 for the block size, 0x20 for the
// volume size, 0x80 and 0x400 for the data and catalog clumps. In strict mode a bad version or
// block size also ends the checking early, which is why 3000 gives 0xFE7 normally but 0x27 when
// strict. The size limit counts sectors, so 1000 blocks of 4096 bytes pass while 1024 blocks of
// 512 do not.
TEST(HfsStructures, HeaderCheckWord)
{
    using Change = std::function<void(QByteArray&)>;
    struct Case {
        const char* what;
        Change change;
        bool strict;
        quint64 word;
        // 1 stands for "BD", 2 for "H+", 3 for "HX" and 0 for anything else.
        quint8 signature;
        // 1 stands for "10.0", 2 for "HFSJ" and 0 for other text; it is filled in even when the
        // signature is unknown.
        quint8 mounted;
    } cases[] = {
        {"sound", [](QByteArray&) {}, true, 0xFF7, 2, 1},
        {"HFSX version 5", [](QByteArray& b) { PutText(b, 0, "HX", 2); PutBE(b, 2, 5, 2); }, true, 0xFF7, 3, 1},
        {"HFSX version 4", [](QByteArray& b) { PutText(b, 0, "HX", 2); }, false, 0xFF5, 3, 1},
        {"classic", [](QByteArray& b) { PutText(b, 0, "BD", 2); }, false, 0xFF5, 1, 1},
        {"unknown signature", [](QByteArray& b) { PutText(b, 0, "XX", 2); }, false, 0, 0, 1},
        {"journaled", [](QByteArray& b) { PutText(b, 8, "HFSJ", 4); }, true, 0xFF7, 2, 2},
        // Whoever mounted it last, the rest is checked: xorriso writes "liso".
        {"unknown last-mounted, strict", [](QByteArray& b) { PutText(b, 8, "liso", 4); }, true, 0xFF3, 2, 0},
        {"unknown last-mounted, bad version, strict",
         [](QByteArray& b) { PutText(b, 8, "liso", 4); PutBE(b, 2, 3, 2); }, true, 0x1, 2, 0},
        {"unknown last-mounted", [](QByteArray& b) { PutText(b, 8, "abcd", 4); }, false, 0xFF3, 2, 0},
        {"block size 3000", [](QByteArray& b) { PutBE(b, 40, 3000, 4); }, false, 0xFE7, 2, 1},
        {"block size 3000, strict", [](QByteArray& b) { PutBE(b, 40, 3000, 4); }, true, 0x27, 2, 1},
        {"1024 sectors exactly", [](QByteArray& b) { PutBE(b, 40, 512, 4); PutBE(b, 44, 1024, 4); }, false, 0xFD7, 2,
         1},
        {"small volume of large blocks", [](QByteArray& b) { PutBE(b, 44, 1000, 4); }, true, 0xFF7, 2, 1},
        {"data clump not a multiple", [](QByteArray& b) { PutBE(b, 60, 5000, 4); }, true, 0xF77, 2, 1},
        {"catalog clump not a multiple", [](QByteArray& b) { PutBE(b, 280, 100, 4); }, true, 0xBF7, 2, 1},
    };
    for (const Case& c : cases) {
        QByteArray b = Header();
        c.change(b);
        // No case expects 9, so a code the check forgot to write would show.
        quint8 codes[2] = {9, 9};
        EXPECT_EQ(HFS_CheckVolumeHeader(b.constData(), quint32(b.size()), codes, c.strict), c.word) << c.what;
        EXPECT_EQ(codes[0], c.signature) << c.what;
        EXPECT_EQ(codes[1], c.mounted) << c.what;
    }
    // One byte short of a full header yields no bits at all.
    EXPECT_EQ(HFS_CheckVolumeHeader(Header().constData(), 511, nullptr, false), 0u);
}

TEST(HfsStructures, HeaderDecodeAndCompare)
{
    QByteArray b = Header();
    // Word 6 of the eight 4-byte Finder words that start at 80.
    PutBE(b, 80 + 24, 0x11223344, 4);
    // Wider than 32 bits, so reading only half of the 8-byte size would be noticed.
    PutBE(b, 272, 0x123456789ull, 8);
    // The catalog fork starts at 272, its extents 16 bytes in, and each extent takes 8 bytes: this
    // is the start block of extent 1.
    PutBE(b, 272 + 16 + 8, 77, 4);
    HfsVolumeHeader h;
    ASSERT_TRUE(HFS_ConvertVolumeHeader(b.constData(), quint32(b.size()), &h));
    EXPECT_EQ(QByteArray(h.signature, 2), QByteArray("H+"));
    EXPECT_EQ(QByteArray(h.lastMountedVersion, 4), QByteArray("10.0"));
    EXPECT_EQ(h.blockSize, 4096u);
    EXPECT_EQ(h.finderInfo[6], 0x11223344u);
    EXPECT_EQ(h.catalogFile.logicalSize, 0x123456789ull);
    EXPECT_EQ(h.catalogFile.extents[1].startBlock, 77u);
    quint8 codes[2];
    // The decoded header yields the signature, version and last-mounted bits alone: 1 + 2 + 4.
    EXPECT_EQ(HFS_GetHeaderCodes(h, codes), 0x7u);

    HfsVolumeHeader other = h;
    EXPECT_TRUE(HFS_CompareVolumeHeaders(h, other));
    other.freeBlocks += 5;   // not compared
    EXPECT_TRUE(HFS_CompareVolumeHeaders(h, other));
    other.finderInfo[7] ^= 1;
    EXPECT_FALSE(HFS_CompareVolumeHeaders(h, other));
    // Starts again from h so that the extent below is the only difference left.
    other = h;
    other.catalogFile.extents[3].blockCount = 1;
    EXPECT_FALSE(HFS_CompareVolumeHeaders(h, other));
}

// Every field of a header survives decoding and encoding again, in the stored
// order and in the saved state's little-endian form; the signature and the
// last-mounted version stay as stored in both.
TEST(HfsStructures, HeaderEncodesInBothByteOrders)
{
    QByteArray stored(512, '\0');
    // 37 is odd, so any 256 bytes in a row are all different, and a field that is swapped wrongly
    // or put at a neighbouring offset changes the result.
    for (int i = 0; i < stored.size(); ++i)
        stored[i] = char(i * 37 + 11);
    // Written after the fill, which would otherwise overwrite both texts.
    PutText(stored, 0, "H+", 2);
    PutText(stored, 8, "HFSJ", 4);
    HfsVolumeHeader header;
    ASSERT_TRUE(HFS_ConvertVolumeHeader(stored.constData(), 512, &header));
    QByteArray again(512, '\0');
    ASSERT_TRUE(HFS_SwapVolumeHeaderTo(header, again.data(), 512));
    // Compared as hex so that a mismatch prints readably.
    EXPECT_EQ(again.toHex(), stored.toHex());

    QByteArray host(512, '\0');
    ASSERT_TRUE(HFS_VolumeHeaderToHost(header, host.data(), 512));
    EXPECT_EQ(host.mid(0, 2), QByteArray("H+"));
    EXPECT_EQ(host.mid(8, 4), QByteArray("HFSJ"));
    // The block size at 40, least significant byte first.
    QByteArray reversed = stored.mid(40, 4);
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(host.mid(40, 4), reversed);
    HfsVolumeHeader back;
    // Going through the little-endian form and back must lose nothing, so the stored bytes are
    // expected once more.
    ASSERT_TRUE(HFS_VolumeHeaderFromHost(host.constData(), 512, &back));
    ASSERT_TRUE(HFS_SwapVolumeHeaderTo(back, again.data(), 512));
    EXPECT_EQ(again.toHex(), stored.toHex());
    EXPECT_FALSE(HFS_SwapVolumeHeaderTo(header, again.data(), 511));
    EXPECT_FALSE(HFS_VolumeHeaderFromHost(host.constData(), 511, &back));
}

// The volume has 100 blocks. Checking stops at the first bad extent, and blocks and mask cover
// just the ones before it. When the used extents are all good, the empty slots after them count as
// good too, giving 8 and 0xFF; a fork with no extents gives 0. {98, 2} ends exactly at block 100
// and passes, while {95, 10} would end at 105.
TEST(HfsStructures, ForkExtentsInsideTheVolumeWithoutOverlap)
{
    struct Case {
        const char* what;
        QVector<HfsExtent> extents;
        int count;
        quint32 blocks;
        quint32 mask;
    } cases[] = {
        {"empty fork", {}, 0, 0, 0},
        {"two extents", {{10, 5}, {20, 5}}, 8, 10, 0xFF},
        {"start without length", {{10, 5}, {20, 0}}, 1, 5, 0x1},
        {"past the end", {{10, 5}, {95, 10}}, 1, 5, 0x1},
        {"overlap", {{10, 5}, {12, 5}}, 1, 5, 0x1},
        {"last block at the end", {{10, 5}, {100, 1}}, 1, 5, 0x1},
        {"last block before the end", {{98, 2}}, 8, 2, 0xFF},
    };
    for (const Case& c : cases) {
        HfsForkData fork;
        for (int i = 0; i < c.extents.size(); ++i)
            fork.extents[i] = c.extents[i];
        // Preset to 99 so that the zeros expected for an empty fork must really be written.
        quint32 blocks = 99, mask = 99;
        EXPECT_EQ(HFS_CheckForkExtents(100, fork, &blocks, &mask), c.count) << c.what;
        EXPECT_EQ(blocks, c.blocks) << c.what;
        EXPECT_EQ(mask, c.mask) << c.what;
    }
}

namespace {

// A 512-byte node with the records given as (key length, total bytes).
QByteArray Node(qint8 kind, const QVector<QPair<int, int>>& records, quint32 fLink = 0)
{
    // Records start at 14, after the descriptor, and their offsets are stored backwards from the
    // end of the node. Records of 20 and 30 bytes give 14 at 510, 34 at 508 and, as the start of
    // free space, 64 at 506.
    QByteArray n(512, '\0');
    PutBE(n, 0, fLink, 4);
    n[8] = char(kind);
    n[9] = 1;
    PutBE(n, 10, quint64(records.size()), 2);
    int at = 14;
    for (int i = 0; i < records.size(); ++i) {
        PutBE(n, 512 - 2 * i - 2, quint64(at), 2);
        PutBE(n, at, quint64(records[i].first), 2);
        at += records[i].second;
    }
    // One slot more than there are records: the start of free space also marks where the last
    // record ends.
    PutBE(n, 512 - 2 * records.size() - 2, quint64(at), 2);
    return n;
}

} // namespace

TEST(HfsStructures, NodeChecksAndRecordOffsets)
{
    HfsNodeDescriptor d;
    const QByteArray leaf = Node(-1, {{6, 20}, {8, 30}}, 3);
    EXPECT_EQ(HFS_CheckNode(leaf.constData(), 512, 10, &d), 0u);
    EXPECT_EQ(d.kind, -1);
    EXPECT_EQ(d.numRecords, 2);
    EXPECT_EQ(d.fLink, 3u);
    // The forward link of 3 passes against 10 but is flagged against 3.
    EXPECT_EQ(HFS_CheckNode(leaf.constData(), 512, 3, &d), HfsNodeFlag::ForwardLink);

    struct Case {
        const char* what;
        std::function<void(QByteArray&)> change;
        quint32 flags;
    } cases[] = {
        {"unknown kind", [](QByteArray& n) { n[8] = 5; }, HfsNodeFlag::Kind},
        {"height over 16", [](QByteArray& n) { n[9] = 17; }, HfsNodeFlag::Height},
        {"no records", [](QByteArray& n) { PutBE(n, 10, 0, 2); }, HfsNodeFlag::NoRecords},
        {"table too large", [](QByteArray& n) { PutBE(n, 10, 250, 2); }, HfsNodeFlag::TableRoom},
        {"record 0 not at 14", [](QByteArray& n) { PutBE(n, 510, 16, 2); }, HfsNodeFlag::Table},
        {"odd offset", [](QByteArray& n) { PutBE(n, 508, 35, 2); }, HfsNodeFlag::Table},
        {"offsets not rising", [](QByteArray& n) { PutBE(n, 506, 20, 2); }, HfsNodeFlag::Table},
    };
    for (const Case& c : cases) {
        QByteArray n = leaf;
        c.change(n);
        EXPECT_EQ(HFS_CheckNode(n.constData(), 512, 10, &d), c.flags) << c.what;
    }
    // The offset table is found from the node size, so a wrong size is refused outright.
    EXPECT_EQ(HFS_CheckNode(leaf.constData(), 256, 10, &d), HfsNodeFlag::Unreadable);

    quint32 key = 1, data = 1;
    EXPECT_TRUE(HFS_GetRecordOffsets(0, leaf.constData(), 512, &key, &data));
    EXPECT_EQ(key, 14u);
    // Data follows the 2-byte key length and the key: 14 + 2 + 6 = 22, and for record 1 34 + 2 + 8
    // = 44.
    EXPECT_EQ(data, 22u);
    EXPECT_TRUE(HFS_GetRecordOffsets(1, leaf.constData(), 512, &key, &data));
    EXPECT_EQ(key, 34u);
    EXPECT_EQ(data, 44u);
    // The free-space slot names the record's own slot: an empty record.
    QByteArray empty = leaf;
    PutBE(empty, 508, 508, 2);
    // An empty record counts as success; zero offsets tell the caller that there is no key to
    // read.
    EXPECT_TRUE(HFS_GetRecordOffsets(1, empty.constData(), 512, &key, &data));
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(data, 0u);
    // A key longer than any record may have, and one running past the table.
    QByteArray longKey = leaf;
    PutBE(longKey, 34, 522, 2);
    EXPECT_FALSE(HFS_GetRecordOffsets(1, longKey.constData(), 512, &key, &data));
    QByteArray past = leaf;
    // 34 + 2 + 500 = 536 lies beyond the 512-byte node.
    PutBE(past, 34, 500, 2);
    EXPECT_FALSE(HFS_GetRecordOffsets(1, past.constData(), 512, &key, &data));
    // Slot 300 would lie before the start of the node.
    EXPECT_FALSE(HFS_GetRecordOffsets(300, leaf.constData(), 512, &key, &data));
}

TEST(HfsStructures, CatalogKeyAndRecords)
{
    QByteArray key(16, '\0');
    // The key length leaves out its own 2 bytes: 4 for the parent, 2 for the name length and 3
    // units of 2 bytes make 12.
    PutBE(key, 0, 12, 2);
    PutBE(key, 2, 27, 4);
    PutBE(key, 6, 3, 2);
    PutBE(key, 8, 'a', 2);
    PutBE(key, 10, '/', 2);
    PutBE(key, 12, 0x00E9, 2);
    HfsCatalogKey k;
    ASSERT_TRUE(HFS_ConvertCatalogKey(key.constData(), quint32(key.size()), &k));
    EXPECT_EQ(k.parentID, 27u);
    EXPECT_EQ(k.name, (QVector<quint16>{'a', '/', 0xE9}));
    // A name longer than its key, and one of over 255 units.
    PutBE(key, 0, 8, 2);
    EXPECT_FALSE(HFS_ConvertCatalogKey(key.constData(), quint32(key.size()), &k));
    // The sound length is restored so that only the name length is wrong. 300 units still convert,
    // with an empty name, whereas the short key above fails.
    PutBE(key, 0, 12, 2);
    PutBE(key, 6, 300, 2);
    ASSERT_TRUE(HFS_ConvertCatalogKey(key.constData(), quint32(key.size()), &k));
    EXPECT_TRUE(k.name.isEmpty());

    QByteArray file(248, '\0');
    PutBE(file, 0, 2, 2);
    PutBE(file, 8, 1234, 4);
    file[41] = 0x20;
    PutText(file, 48, "hlnk", 4);
    PutBE(file, 88, 5000, 8);
    PutBE(file, 88 + 12, 2, 4);
    // The resource fork follows the 80-byte data fork: 88 + 80 = 168.
    PutBE(file, 168, 77, 8);
    HfsCatalogFile f;
    ASSERT_TRUE(HFS_ConvertCatalogFile(file.constData(), quint32(file.size()), &f));
    EXPECT_EQ(f.recordType, HfsRecord::File);
    EXPECT_EQ(f.folderID, 1234u);
    EXPECT_EQ(f.ownerFlags, 0x20);
    EXPECT_EQ(QByteArray(f.userInfo, 4), QByteArray("hlnk"));
    EXPECT_EQ(f.dataFork.logicalSize, 5000u);
    EXPECT_EQ(f.dataFork.totalBlocks, 2u);
    EXPECT_EQ(f.resourceFork.logicalSize, 77u);
    // A file record needs all of its 248 bytes.
    EXPECT_FALSE(HFS_ConvertCatalogFile(file.constData(), 247, &f));
}

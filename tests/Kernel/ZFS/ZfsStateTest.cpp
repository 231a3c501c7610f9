// The saved ZFS volume and entry records: the fixed records' layouts, round
// trips of what the pool reader and the walker produce (a restored root
// pointer still reads the pool), and damaged or short streams refused without
// touching what the caller holds.

#include "FS/ZFS/ZfsState.h"
#include "TestUtil.h"
#include "ZfsTestPools.h"

#include <gtest/gtest.h>

using VolumeFakes::MemoryStream;
using ZfsTestPools::BuiltPool;
using ZfsTestPools::LoadedPool;

namespace {

// Decodes a field straight from the written bytes, so layout checks do not depend on the record
// readers being tested. Bytes 34 12 read with a width of 2 give 0x1234.
quint64 Le(const QByteArray& b, int at, int bytes)
{
    return ByteReader(b).LE(size_t(at), size_t(bytes));
}

// The last four numbers run 7, 8, 9, 10, so a record that shifts them by one field shows up in the
// layout test, which looks for 7 at offset 244 and 10 at 268.
ZfsUberblock SampleUberblock(const ZfsBlockPointer& root)
{
    ZfsUberblock ub;
    ub.valid = true;
    ub.version = 5000;
    ub.txg = 0x1234;
    ub.guidSum = 0xFEDCBA9876543210ull;
    ub.timestamp = -1000;   // before 1970 still round-trips
    ub.rootBlock = root;
    ub.softwareVersion = 7;
    ub.mmpDelay = 8;
    ub.mmpConfig = 9;
    ub.checkpointTxg = 10;
    return ub;
}

// Only the first of the three pointer slots is filled, and the bonus matches bonusLength at 168
// bytes. The layout test relies on both: the unset pointer must be saved as a default record, and
// the short bonus must be padded.
ZfsDnode SampleDnode(const ZfsBlockPointer& bp)
{
    ZfsDnode dn;
    dn.valid = true;
    dn.type = 19;
    dn.indirectShift = 17;
    dn.levels = 2;
    dn.pointerCount = 1;
    dn.bonusType = 44;
    dn.checksum = 7;
    dn.compression = 15;
    dn.userUsedAccounted = true;
    dn.dataBlockSectors = 256;
    dn.extraSlots = 1;
    dn.bonusLength = 168;
    dn.maxBlockId = 99;
    dn.spaceUsed = 512 * 3;
    dn.pointers[0] = bp;
    dn.bonus = QByteArray(168, 'z');
    return dn;
}

// Compares pointers through their 211-byte records, so a difference in any saved field counts, not
// just one in the raw 128 bytes. The size check comes first because the loop indexes b by a's
// length.
bool SameBlocks(const QVector<ZfsBlockPointer>& a, const QVector<ZfsBlockPointer>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (ZfsBlockPointerRecord(a[i]) != ZfsBlockPointerRecord(b[i]))
            return false;
    return true;
}

// Pins each field to a byte offset. A moved or widened field fails here even if writer and reader
// still agree with each other, which a round trip alone cannot notice.
TEST(ZfsStateRecords, FieldsSitWhereTheLayoutPutsThem)
{
    BuiltPool pool;
    // Two copies of 1024 bytes take 2 units each, so DVA 0 starts at unit 0 and DVA 1 at unit 2.
    // The raw pointer holds its sizes minus one (1), while the record is expected to hold the real
    // count, 2.
    const ZfsBlockPointer bp = pool.Put(QByteArray(1024, 'a'), 0, 19, 7, 2, 77);
    const QByteArray r = ZfsBlockPointerRecord(bp);
    ASSERT_EQ(r.size(), 211);
    EXPECT_TRUE(r.left(128) == bp.raw);
    EXPECT_EQ(Le(r, 128, 1), 1u);   // non-empty
    EXPECT_EQ(Le(r, 130, 1), 1u);   // valid
    EXPECT_EQ(Le(r, 131, 4), 2u);   // DVA count
    EXPECT_EQ(Le(r, 147 + 8, 8), bp.offset[1]);
    EXPECT_EQ(Le(r, 171, 4), 2u);   // allocated size of DVA 0
    EXPECT_EQ(Le(r, 183, 1), 1u);   // little-endian
    EXPECT_EQ(Le(r, 188, 1), 7u);   // checksum function
    EXPECT_EQ(Le(r, 191, 2), 2u);   // physical size
    EXPECT_EQ(Le(r, 193, 2), 2u);   // logical size
    EXPECT_EQ(Le(r, 195, 8), 77u);  // birth
    EXPECT_EQ(Le(r, 203, 8), 1u);   // fill

    const QByteArray u = ZfsUberblockRecord(SampleUberblock(bp));
    ASSERT_EQ(u.size(), 276);
    EXPECT_EQ(Le(u, 0, 1), 1u);
    EXPECT_EQ(Le(u, 9, 8), 0x1234u);
    // The signed time is stored as its 64-bit two's complement pattern, hence the cast of -1000.
    EXPECT_EQ(Le(u, 25, 8), quint64(-1000));
    // The root pointer is embedded as a whole block-pointer record: 33 + 211 = 244, where the next
    // field starts.
    EXPECT_TRUE(u.mid(33, 211) == r);
    EXPECT_EQ(Le(u, 244, 8), 7u);
    EXPECT_EQ(Le(u, 268, 8), 10u);

    const QByteArray d = ZfsDnodeRecord(SampleDnode(bp));
    ASSERT_EQ(d.size(), 1195);
    EXPECT_EQ(Le(d, 1, 1), 19u);
    EXPECT_EQ(Le(d, 4, 1), 1u);
    EXPECT_EQ(Le(d, 8, 1), 1u);
    EXPECT_EQ(Le(d, 10, 2), 256u);
    EXPECT_EQ(Le(d, 13, 2), 168u);
    EXPECT_EQ(Le(d, 15, 8), 99u);
    // Three pointer records follow offset 31, and 31 + 3 * 211 = 664 is where the bonus begins.
    EXPECT_TRUE(d.mid(31, 211) == r);
    // The bonus area is always 320 bytes: 168 bytes of data, then 152 zeros. The default pointer
    // record after it, at 984, brings the total to 1195.
    EXPECT_TRUE(d.mid(664, 320) == QByteArray(168, 'z') + QByteArray(152, '\0'));
    EXPECT_TRUE(d.mid(984, 211) == ZfsBlockPointerRecord(ZfsBlockPointer()));
}

// A pool's own uberblock and dnodes, saved and read back: the restored root
// pointer still reads the MOS, and the restored file dnode its data.
TEST(ZfsStateRecords, RestoredRecordsStillReadThePool)
{
    TOOLKIT_REQUIRE_TOOL("xz", "xz-utils");
    LoadedPool loaded;
    ASSERT_TRUE(loaded.Load("fxraidz9", 3));
    // The ASSERT macros return from the lambda only, so a failure ends these checks without
    // leaving the test body itself.
    loaded.pool.WithRoot([](const ZfsVdev* root) {
        const ZfsUberblock& ub = root->uberblocks.last();
        MemoryStream stream;
        ASSERT_TRUE(ZfsWriteVolumeRecord(stream, ub, {}));
        ZfsUberblock back;
        // Starts with one list so that the empty result proves the reader replaced the caller's
        // lists and did not merely leave them alone.
        QVector<CExtentList> lists = {CExtentList(1, 2)};
        ASSERT_TRUE(ZfsReadVolumeRecord(stream, &back, &lists));
        EXPECT_TRUE(lists.isEmpty());
        EXPECT_TRUE(ZfsUberblockRecord(back) == ZfsUberblockRecord(ub));
        EXPECT_EQ(back.timestamp, ub.timestamp);
        const QByteArray mosBlock = ZfsReadBlock(root, back.rootBlock);
        // Must come before the comparison: two failed reads would both be empty and would compare
        // equal.
        ASSERT_FALSE(mosBlock.isEmpty());
        EXPECT_TRUE(mosBlock == ZfsReadBlock(root, ub.rootBlock));

        // The MOS's dnodes with their data blocks, as an entry would save them.
        ZfsObjectSetReader mos(root, ZfsParseObjectSet(mosBlock, true), true);
        int saved = 0;
        // Unused object slots are skipped without counting towards the 40. The check for more than
        // 10 after the loop keeps the test from passing on a pool that yielded hardly any dnodes.
        for (quint64 i = 0; i < mos.ObjectCount() && saved < 40; ++i) {
            const ZfsDnode dn = mos.Dnode(i);
            if (!dn.valid)
                continue;
            ++saved;
            // Walks the tree under the first pointer only. The dnode's other pointers are still
            // compared, as part of its record.
            const QVector<ZfsBlockPointer> blocks = ZfsCollectDataBlocks(root, dn.pointers[0]);
            MemoryStream entry;
            ASSERT_TRUE(ZfsWriteEntryRecord(entry, dn, blocks));
            ZfsDnode dnBack;
            QVector<ZfsBlockPointer> blocksBack;
            ASSERT_TRUE(ZfsReadEntryRecord(entry, &dnBack, &blocksBack));
            // The reader must stop exactly at the end of the entry, since anything saved after it
            // would be read from this position.
            EXPECT_EQ(entry.position, entry.bytes.size());
            EXPECT_TRUE(ZfsDnodeRecord(dnBack) == ZfsDnodeRecord(dn)) << i;
            // Checked apart from the record, because the record pads the bonus with zeros and so
            // could hide a bonus that came back with its padding attached.
            EXPECT_TRUE(dnBack.bonus == dn.bonus) << i;
            ASSERT_TRUE(SameBlocks(blocksBack, blocks)) << i;
            // last() needs a non-empty vector, and a dnode without data blocks is a normal case
            // here.
            if (!blocks.isEmpty()) {
                EXPECT_TRUE(ZfsReadBlock(root, blocksBack.last()) == ZfsReadBlock(root, blocks.last())) << i;
            }
        }
        EXPECT_GT(saved, 10);
    });
}

TEST(ZfsStateVolume, ListsRoundTripInTheirLayout)
{
    BuiltPool pool;
    const ZfsUberblock ub = SampleUberblock(pool.Put(QByteArray(512, 'r')));
    // The default-constructed list is still written, as a window and an end mark, so the number
    // and order of the lists survive: three go in and three come out.
    CExtentList full(0, 1ull << 30), empty(0, 4096), failed;
    full.Add(4096, 8192);
    full.Add(1ull << 20, 512);
    const QVector<CExtentList> lists = {full, empty, failed};
    MemoryStream stream;
    ASSERT_TRUE(ZfsWriteVolumeRecord(stream, ub, lists));
    const QByteArray& b = stream.bytes;
    // Each list is a 16-byte window, 16 bytes per range and an 8-byte end mark. With two ranges,
    // none and none that is 56 + 24 + 24, and 388 bytes with the 284 before them.
    ASSERT_EQ(b.size(), 4 + 276 + 4 + (16 + 32 + 8) + (16 + 8) + (16 + 8));
    EXPECT_EQ(Le(b, 0, 4), 276u);
    EXPECT_EQ(Le(b, 280, 4), 3u);
    EXPECT_EQ(Le(b, 284 + 8, 8), 1ull << 30);
    EXPECT_EQ(Le(b, 300, 8), 4096u);
    EXPECT_EQ(Le(b, 308, 8), 8192u);
    EXPECT_TRUE(b.mid(332, 8) == "complete");
    // A list without ranges: its window, then the end mark at once.
    EXPECT_EQ(Le(b, 348, 8), 4096u);
    EXPECT_TRUE(b.mid(356, 8) == "complete");
    EXPECT_TRUE(b.right(8) == "complete");

    ZfsUberblock back;
    QVector<CExtentList> read;
    ASSERT_TRUE(ZfsReadVolumeRecord(stream, &back, &read));
    EXPECT_EQ(stream.position, b.size());
    EXPECT_TRUE(ZfsUberblockRecord(back) == ZfsUberblockRecord(ub));
    ASSERT_EQ(read.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(read[i].IsEqual(lists[i])) << i;

    // No space maps: a count of 0 and nothing after it.
    MemoryStream none;
    ASSERT_TRUE(ZfsWriteVolumeRecord(none, ub, {}));
    EXPECT_EQ(none.bytes.size(), 284);
    EXPECT_EQ(Le(none.bytes, 280, 4), 0u);
}

TEST(ZfsStateVolume, ARangeAtTheEndMarkIsNotWritten)
{
    CExtentList list(0, ~quint64(0));
    // This start value, stored little-endian, is the bytes "complete". A reader would take the
    // range for the end mark and drop the rest of the list, so the writer has to refuse it.
    list.Add(0x6574656C706D6F63ull, 4);
    MemoryStream stream;
    EXPECT_FALSE(ZfsWriteVolumeRecord(stream, ZfsUberblock(), {list}));
    // One unit later is an ordinary range.
    CExtentList later(0, ~quint64(0));
    later.Add(0x6574656C706D6F64ull, 4);
    MemoryStream ok;
    ASSERT_TRUE(ZfsWriteVolumeRecord(ok, ZfsUberblock(), {later}));
    ZfsUberblock ub;
    QVector<CExtentList> read;
    ASSERT_TRUE(ZfsReadVolumeRecord(ok, &ub, &read));
    ASSERT_EQ(read.size(), 1);
    EXPECT_TRUE(read[0].IsEqual(later));
}

// Every shortened or damaged stream is refused, and the caller's uberblock
// and lists stay as they were.
TEST(ZfsStateVolume, DamagedStreamsAreRefused)
{
    BuiltPool pool;
    const ZfsUberblock ub = SampleUberblock(pool.Put(QByteArray(512, 'r')));
    CExtentList list(0, 1 << 20);
    list.Add(512, 512);
    MemoryStream good;
    ASSERT_TRUE(ZfsWriteVolumeRecord(good, ub, {list, list}));

    // The kept values (txg 5, one list starting at 7) differ from those in the stream, so a reader
    // that fills its outputs before it has checked everything is caught. The list count is tested
    // before lists[0] is touched.
    auto refused = [&](const QByteArray& bytes) {
        MemoryStream stream(bytes);
        ZfsUberblock kept = SampleUberblock(ZfsBlockPointer());
        kept.txg = 5;
        QVector<CExtentList> lists = {CExtentList(7, 7)};
        const bool ok = ZfsReadVolumeRecord(stream, &kept, &lists);
        return !ok && kept.txg == 5 && lists.size() == 1 && lists[0].GetFirst() == 7;
    };
    for (int cut = 0; cut < good.bytes.size(); ++cut)
        EXPECT_TRUE(refused(good.bytes.left(cut))) << "cut at " << cut;

    // Offsets add the 4-byte size prefix to the record's own layout: the root pointer's DVA count
    // is at 4 + 33 + 131 = 168. The values sit just past a limit where there is one, such as
    // 0x1000000 for 24 bits; a count of 3 asks for one list more than the two stored.
    const struct {
        const char* name;
        int at, bytes;
        quint64 value;
    } damage[] = {
        {"uberblock record size", 0, 4, 275},
        {"valid byte of the uberblock", 4, 1, 2},
        {"DVA count of the root pointer", 4 + 33 + 131, 4, 4},
        {"vdev of DVA 0 wider than 24 bits", 4 + 33 + 135, 4, 0x1000000},
        {"list count beyond any pool", 280, 4, kZfsMaxSavedVdevs + 1},
        {"list count beyond the stream", 280, 4, 3},
    };
    for (const auto& d : damage) {
        // Each case starts from a fresh copy, so exactly one field is wrong at a time.
        QByteArray bytes = good.bytes;
        ByteWriter(&bytes).PutLE(size_t(d.at), size_t(d.bytes), d.value);
        EXPECT_TRUE(refused(bytes)) << d.name;
    }
}

TEST(ZfsStateEntry, DnodeAndBlocksRoundTrip)
{
    BuiltPool pool;
    const ZfsBlockPointer a = pool.Put(QByteArray(512, 'a')), c = pool.Put(QByteArray(512, 'c'));
    // The indirect block has eight 128-byte slots and only three are given here, the middle one
    // empty. The mid() call below drops whatever the walk returns for the other slots.
    const ZfsBlockPointer l1 = pool.Indirect({&a, nullptr, &c}, 1);
    const QVector<ZfsBlockPointer> blocks = ZfsCollectDataBlocks(&pool.root, l1).mid(0, 3);
    ASSERT_EQ(blocks.size(), 3);
    ASSERT_FALSE(blocks[1].present);   // the hole placeholder
    const ZfsDnode dn = SampleDnode(l1);

    MemoryStream stream;
    ASSERT_TRUE(ZfsWriteEntryRecord(stream, dn, blocks));
    const QByteArray& b = stream.bytes;
    // The dnode record ends at 1199, followed by the pointer record size at 1199, the block count
    // at 1203 and the first block record at 1207.
    ASSERT_EQ(b.size(), 4 + 1195 + 4 + 4 + 3 * 211);
    EXPECT_EQ(Le(b, 0, 4), 1195u);
    EXPECT_EQ(Le(b, 1199, 4), 211u);
    EXPECT_EQ(Le(b, 1203, 4), 3u);

    ZfsDnode back;
    QVector<ZfsBlockPointer> blocksBack;
    ASSERT_TRUE(ZfsReadEntryRecord(stream, &back, &blocksBack));
    EXPECT_TRUE(ZfsDnodeRecord(back) == ZfsDnodeRecord(dn));
    EXPECT_TRUE(back.bonus == dn.bonus);
    EXPECT_EQ(back.pointers[0].lsize, l1.lsize);
    ASSERT_TRUE(SameBlocks(blocksBack, blocks));
    // The middle 512 zeros come from the hole, so its placeholder has to keep its logical size
    // through the save; otherwise the later data would move forward.
    QByteArray contents;
    for (const ZfsBlockPointer& bp : blocksBack)
        contents += ZfsReadBlock(&pool.root, bp);
    EXPECT_TRUE(contents == QByteArray(512, 'a') + QByteArray(512, '\0') + QByteArray(512, 'c'));

    // An entry without a dnode (made empty, as for loading) has no blocks.
    MemoryStream bare;
    ASSERT_TRUE(ZfsWriteEntryRecord(bare, ZfsDnode(), {}));
    // back and blocksBack still hold the previous entry, so this also shows that an empty entry
    // overwrites them.
    ASSERT_TRUE(ZfsReadEntryRecord(bare, &back, &blocksBack));
    EXPECT_FALSE(back.valid);
    EXPECT_TRUE(blocksBack.isEmpty());
}

TEST(ZfsStateEntry, DamagedStreamsAreRefused)
{
    BuiltPool pool;
    const ZfsBlockPointer a = pool.Put(QByteArray(512, 'a'));
    MemoryStream good;
    ASSERT_TRUE(ZfsWriteEntryRecord(good, SampleDnode(a), {a, a}));

    // The sentinels are type 42 and a single default block, against type 19 and two blocks in the
    // stream.
    auto refused = [&](const QByteArray& bytes) {
        MemoryStream stream(bytes);
        ZfsDnode kept;
        kept.type = 42;
        QVector<ZfsBlockPointer> blocks(1);
        const bool ok = ZfsReadEntryRecord(stream, &kept, &blocks);
        return !ok && kept.type == 42 && blocks.size() == 1;
    };
    for (int cut = 0; cut < good.bytes.size(); cut += 7)
        EXPECT_TRUE(refused(good.bytes.left(cut))) << "cut at " << cut;

    // Pointer 1 of the dnode starts at 31 + 211 = 242 in its record, and 1207 is the first data
    // block's record. A level of 32 and an offset of 1 << 63 are the smallest values that no
    // longer fit their fields.
    const struct {
        const char* name;
        int at, bytes;
        quint64 value;
    } damage[] = {
        {"dnode record size", 0, 4, 1194},
        {"block-pointer record size", 1199, 4, 212},
        {"more than three block pointers", 4 + 4, 1, 4},
        {"DVA count of block pointer 1", 4 + 242 + 131, 4, 9},
        {"a block count no walk gives", 1203, 4, kZfsMaxSavedBlocks + 1},
        {"a block count beyond the stream", 1203, 4, 3},
        {"level of a data block wider than 5 bits", 1207 + 186, 1, 32},
        {"offset of a data block wider than 63 bits", 1207 + 147, 8, 1ull << 63},
    };
    for (const auto& d : damage) {
        QByteArray bytes = good.bytes;
        ByteWriter(&bytes).PutLE(size_t(d.at), size_t(d.bytes), d.value);
        EXPECT_TRUE(refused(bytes)) << d.name;
    }
}

TEST(ZfsState, FailedWritesFail)
{
    BuiltPool pool;
    const ZfsBlockPointer a = pool.Put(QByteArray(512, 'a'));
    CExtentList list(0, 1 << 20);
    list.Add(0, 512);
    // One list with one range makes 324 bytes, so the limits fall at the start, in the size
    // prefix, in the uberblock, in the list count, right after the window, and one byte before the
    // end.
    for (int limit : {0, 3, 100, 283, 300, 323}) {
        MemoryStream stream;
        stream.failWritesAfter = limit;
        EXPECT_FALSE(ZfsWriteVolumeRecord(stream, ZfsUberblock(), {list})) << limit;
    }
    // A one-block entry is 1418 bytes. The limits stop it at the start, inside the dnode record,
    // before and after the block count, and inside the block's record.
    for (int limit : {0, 1000, 1203, 1207, 1300}) {
        MemoryStream stream;
        stream.failWritesAfter = limit;
        EXPECT_FALSE(ZfsWriteEntryRecord(stream, SampleDnode(a), {a})) << limit;
    }
}

} // namespace

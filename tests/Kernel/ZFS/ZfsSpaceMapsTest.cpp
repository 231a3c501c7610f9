// ZFS space maps: the committed pools' allocation lists against what zdb
// replayed of their maps, map words decoded from hand-made entries, metaslab
// arrays and maps kept in ordinary blocks and in embedded pointers, and the
// free-cluster test over the concatenated vdevs.

#include "FS/ZFS/ZfsSpaceMaps.h"
#include "TestUtil.h"
#include "ZfsTestPools.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using ZfsTestPools::BuiltPool;
using ZfsTestPools::Embedded;
using ZfsTestPools::LoadedPool;
using ZfsTestPools::Lz4Literals;
using ZfsTestPools::Lz4Payload;

namespace {

// ---- Space-map words ----

quint64 OneWord(quint64 offset, quint64 run, bool freed = false)
{
    // The unit offset starts at bit 16, bit 15 marks a free, and the low 15 bits hold the run less
    // one. OneWord(5, 3) is 0x50002, or 0x58002 as a free. The run must be 1 to 0x8000: more would
    // spill into the free bit, and 0 would wrap round.
    return offset << 16 | quint64(freed) << 15 | (run - 1);
}

QVector<quint64> TwoWord(quint64 offset, quint64 run, bool freed = false, quint64 vdev = 0)
{
    // Both top bits set mark the first word, which holds the run less one from bit 24 and the vdev
    // in the low 24 bits. The second has the free mark in bit 63 and the offset below it. A run of
    // 70000 needs this form, since one word ends at 32768.
    return {3ull << 62 | (run - 1) << 24 | vdev, quint64(freed) << 63 | offset};
}

quint64 Debug(quint64 txg, quint64 action = 0)
{
    // The top bits 10 mark a debug entry, which describes the write and no space. The action
    // stands at bit 60 and the transaction group in the low 50 bits.
    return 2ull << 62 | action << 60 | 1ull << 50 | txg;
}

QByteArray Words(const QVector<quint64>& words)
{
    QByteArray bytes(words.size() * 8, '\0');
    for (int i = 0; i < words.size(); ++i)
        ByteWriter(&bytes).PutLE64(size_t(i) * 8, words[i]);
    return bytes;
}

using Ranges = QVector<QPair<quint64, quint64>>;

// Turns the list into plain pairs of start and length, in the list's own order, so that it can be
// compared with a written-out result.
Ranges RangesOf(const CExtentList& list)
{
    Ranges out;
    for (const CExtentList::Range& r : list.GetRanges())
        out.append({r.start, r.length});
    return out;
}

TEST(ZfsSpaceMapWords, DecodeIntoTheMetaslabList)
{
    // Offsets and runs count units of the metaslab, not bytes. OneWord(0, 1) is the number 0, so a
    // single zero word is a real entry, while the same word can also be padding. The cases fix
    // where the line runs: zeros at the end are dropped, but a second zero between entries, or
    // nothing except several zeros, is refused.
    const struct {
        const char* name;
        QVector<quint64> words;
        bool ok;
        Ranges ranges;
    } cases[] = {
        {"one-word allocation", {OneWord(5, 3)}, true, {{5, 3}}},
        {"longest one-word run", {OneWord(0, 0x8000)}, true, {{0, 0x8000}}},
        {"free after alloc of the same range", {OneWord(5, 3), OneWord(5, 3, true)}, true, {}},
        {"free cuts a range in two", {OneWord(0, 10), OneWord(3, 2, true)}, true, {{0, 3}, {5, 5}}},
        {"free of space never allocated", {OneWord(8, 2, true), OneWord(20, 1)}, true, {{20, 1}}},
        {"adjacent allocations merge", {OneWord(0, 4), OneWord(4, 4)}, true, {{0, 8}}},
        {"two-word entry", TwoWord(1000, 70000), true, {{1000, 70000}}},
        {"two-word free", TwoWord(0, 100) + TwoWord(10, 80, true), true, {{0, 10}, {90, 10}}},
        {"debug entries change nothing", {Debug(16), OneWord(7, 1), Debug(17, 1)}, true, {{7, 1}}},
        {"debug entries alone", {Debug(16)}, true, {}},
        {"a zero word is an allocation of unit 0", {0, OneWord(9, 1)}, true, {{0, 1}, {9, 1}}},
        {"trailing zero words are dropped", {OneWord(9, 1), 0, 0}, true, {{9, 1}}},
        {"two zero words", {0, OneWord(9, 1), 0, OneWord(12, 1)}, false, {}},
        {"only zero words", {0, 0}, false, {}},
        {"two-word entry of vdev 1", TwoWord(0, 4, false, 1), false, {}},
        {"two-word entry with padding", {TwoWord(0, 4)[0] | 1ull << 60, 0}, false, {}},
        {"two-word entry cut off", {OneWord(1, 1), TwoWord(0, 4)[0]}, false, {}},
        {"second word all ones", {TwoWord(0, 4)[0], ~0ull}, false, {}},
        {"range past the metaslab", {OneWord((1 << 20) - 2, 3)}, false, {}},
        {"range ending at the metaslab's end", {OneWord((1 << 20) - 3, 3)}, true, {{(1 << 20) - 3, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The window is the metaslab, units 0 to 1048575. A run of 3 from (1 << 20) - 2 passes its
        // end by one unit, and from (1 << 20) - 3 it just fits.
        CExtentList list(0, 1 << 20);
        list.Add(100, 5);   // replaced by the map
        EXPECT_EQ(ZfsParseSpaceMap(Words(c.words), &list), c.ok);
        // The window must survive a refused map too, so this is checked for all cases, while the
        // ranges are compared just for accepted ones.
        EXPECT_EQ(list.GetCount(), quint64(1) << 20);
        if (c.ok) {
            EXPECT_EQ(RangesOf(list), c.ranges);
        }
    }
}

TEST(ZfsSpaceMapWords, BytesAndWindowEdges)
{
    CExtentList list(0, 64);
    EXPECT_FALSE(ZfsParseSpaceMap(QByteArray(), &list));
    // A trailing part shorter than a word is not a word.
    EXPECT_TRUE(ZfsParseSpaceMap(Words({OneWord(2, 2)}) + QByteArray("\x01\x02\x03", 3), &list));
    EXPECT_EQ(RangesOf(list), Ranges({{2, 2}}));
    // Three bytes hold no whole word, which leaves an empty map, refused like the empty array
    // above.
    EXPECT_FALSE(ZfsParseSpaceMap(QByteArray("\x01\x02\x03", 3), &list));
    // A window that does not start at 0 refuses ranges before it.
    CExtentList shifted(16, 16);
    EXPECT_FALSE(ZfsParseSpaceMap(Words({OneWord(15, 2)}), &shifted));
    // Units 16 to 31 fill the window exactly, so both of its edges are covered.
    EXPECT_TRUE(ZfsParseSpaceMap(Words({OneWord(16, 16)}), &shifted));
    EXPECT_EQ(RangesOf(shifted), Ranges({{16, 16}}));
}

// ---- Metaslab arrays and maps built in code ----

// The MOS of a built pool: object numbers index the records.
struct Mos {
    // An object's number is its index, so 63 is the highest that exists; one case below asks for
    // 64.
    QVector<ZfsDnode> records = QVector<ZfsDnode>(64);

    // Makes a dnode straight in memory, without writing or parsing a record, so its fields must
    // agree with each other here.
    static ZfsDnode Object(quint8 type, const ZfsBlockPointer& bp, int levels = 1)
    {
        ZfsDnode dn;
        dn.valid = true;
        dn.type = type;
        dn.indirectShift = 14;
        dn.levels = quint8(levels);
        dn.dataBlockSectors = 32;
        // An absent pointer gives a count of 0, the shape of an object that was created but never
        // written.
        dn.pointerCount = bp.present ? 1 : 0;
        dn.pointers[0] = bp;
        return dn;
    }

    void Array(int object, const ZfsBlockPointer& bp, int levels = 1) { records[object] = Object(2, bp, levels); }

    // bonus: 320 bytes with the histogram, 24 in older pools.
    void Map(int object, const ZfsBlockPointer& bp, quint64 length, int levels = 1, int bonus = 320)
    {
        // The map's length in bytes stands at byte 8 of the bonus area. It, and not the size of
        // the block, says how many words belong to the map.
        ZfsDnode dn = Object(8, bp, levels);
        dn.bonusType = 7;
        dn.bonusLength = quint16(bonus);
        dn.bonus = QByteArray(bonus, '\0');
        ByteWriter(&dn.bonus).PutLE64(8, length);
        records[object] = dn;
    }
};

ZfsBlockPointer EmbeddedWords(const QVector<quint64>& words)
{
    // The words travel inside the block pointer itself, so no block is written to the pool. That
    // works for a few words only, because the pointer has 128 bytes in all.
    return ZfsBlockPointer::Parse(Embedded(Lz4Payload(Lz4Literals(Words(words)))).constData(), true);
}

QByteArray Block(const QVector<quint64>& words, int size = 512)
{
    // The zero padding reads as "no map" in a metaslab array, and in a map it lies behind the
    // recorded length. Input longer than the size is not cut.
    return Words(words).leftJustified(size, '\0');
}

// The vdev of a built pool as a top-level vdev with metaslabs.
void Describe(ZfsVdev* vdev, quint64 asize, quint64 ashift, qint64 array, quint64 metaslabShift)
{
    // Sizes and shifts work together: asize is in bytes, ashift gives the allocation unit and the
    // metaslab shift the size of a metaslab. 2 MiB with shift 20 means two metaslabs, so the array
    // needs two words.
    vdev->label.SetUInt64(QStringLiteral("vdev_tree->asize"), asize);
    vdev->label.SetUInt64(QStringLiteral("vdev_tree->ashift"), ashift);
    vdev->label.SetUInt64(QStringLiteral("vdev_tree->metaslab_array"), quint64(array));
    vdev->label.SetUInt64(QStringLiteral("vdev_tree->metaslab_shift"), metaslabShift);
}

TEST(ZfsSpaceMapsBuilt, ArraysAndMapsInEveryForm)
{
    // ashift 12, metaslabs of 2^29 bytes, four of them.
    const quint64 asize = 4ull << 29;
    // The lists hold byte offsets in the vdev, not units of a metaslab. Unit 5 of metaslab 2 is 2
    // * 536870912 + 5 * 4096 = 1073762304, and three units are 12288 bytes.
    const Ranges expected = {{(5ull << 12) + (2ull << 29), 3ull << 12}};
    // Two words, hence the length of 16 given to Map below.
    const QVector<quint64> map = {Debug(4), OneWord(5, 3)};
    const struct {
        const char* name;
        bool arrayInBlock;   // else embedded
        bool mapInBlock;
    } forms[] = {
        {"embedded array, map in a block", false, true},
        {"array in an ordinary block, as older pools keep it", true, true},
        {"array in a block, embedded map", true, false},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        BuiltPool pool;
        Describe(&pool.leaf, asize, 12, 10, 29);
        Mos mos;
        // Metaslabs 0 and 1 never had a map; metaslab 3's map was never written.
        const QVector<quint64> objects = {0, 0, 20, 21};
        mos.Array(10, f.arrayInBlock ? pool.Put(Block(objects), 0, 2) : EmbeddedWords(objects));
        // The shorter, older bonus area goes with the arrays kept in a block, so both of its sizes
        // are tried as well.
        mos.Map(20, f.mapInBlock ? pool.Put(Block(map), 0, 8) : EmbeddedWords(map), 16, 1, f.arrayInBlock ? 24 : 320);
        // A length of 0 is fine here because the object has no block either; the same length
        // beside a written block is one of the damaged cases below.
        mos.Map(21, ZfsBlockPointer(), 0);
        QVector<CExtentList> lists;
        ASSERT_TRUE(ZfsReadSpaceMaps(&pool.root, mos.records, &lists));
        ASSERT_EQ(lists.size(), 1);
        EXPECT_EQ(lists[0].GetFirst(), 0u);
        // The window spans the whole vdev, including the metaslabs without a map, which count as
        // unallocated.
        EXPECT_EQ(lists[0].GetCount(), asize);
        EXPECT_EQ(RangesOf(lists[0]), expected);
    }
}

// A long array fills the dnode's direct pointers in turn, as in the raidz
// fixtures; a pointer left empty stands for a block of zero words.
TEST(ZfsSpaceMapsBuilt, ArrayOverSeveralDirectBlocks)
{
    BuiltPool pool;
    Describe(&pool.leaf, 200ull << 20, 9, 10, 20);
    Mos mos;
    mos.Array(10, pool.Put(Block({20}), 0, 2));
    ZfsDnode& array = mos.records[10];
    // One sector per block makes a pointer stand for 64 words. The reader needs this size for the
    // empty second pointer, which has no block to tell it.
    array.dataBlockSectors = 1;
    array.pointerCount = 3;
    array.pointers[2] = pool.Put(Block({0, 21}), 0, 2);   // words 128 and 129
    mos.Map(20, pool.Put(Block({OneWord(3, 1)}), 0, 8), 8);
    mos.Map(21, pool.Put(Block({OneWord(4, 2)}), 0, 8), 8);
    QVector<CExtentList> lists;
    ASSERT_TRUE(ZfsReadSpaceMaps(&pool.root, mos.records, &lists));
    ASSERT_EQ(lists.size(), 1);
    // Pointer 1 stands for words 64 to 127, so the second word of pointer 2 is word 129 and its
    // map belongs to metaslab 129. If the empty pointer were skipped, that map would land in
    // metaslab 65.
    EXPECT_EQ(RangesOf(lists[0]), Ranges({{3 << 9, 1 << 9}, {(129ull << 20) + (4 << 9), 2 << 9}}));
}

TEST(ZfsSpaceMapsBuilt, MapsSpreadOverBlocksAndCutToTheirLength)
{
    BuiltPool pool;
    Describe(&pool.leaf, 2ull << 20, 9, 10, 20);
    Mos mos;
    mos.Array(10, pool.Put(Block({20, 21}), 0, 2));
    // Map 20: two data blocks under a level-1 block; the second holds the
    // entry that frees part of the first's.
    QVector<quint64> words = {OneWord(0, 64)};
    // Debug words fill the first block to exactly 64 words, so the map runs on into the second
    // block without a gap. Zero words would not do here, since more than one between entries is
    // refused.
    while (words.size() < 64)
        words.append(Debug(quint64(words.size())));
    const ZfsBlockPointer first = pool.Put(Block(words), 0, 8);
    const ZfsBlockPointer second = pool.Put(Block({OneWord(16, 16, true)}), 0, 8);
    // The recorded length is 520 bytes: the full first block and one word of the second.
    mos.Map(20, pool.Indirect({&first, &second}, 1, 8), 512 + 8, 2);
    // Map 21: words past the recorded length are not part of it.
    mos.Map(21, pool.Put(Block({OneWord(1, 1), TwoWord(0, 1, false, 1)[0], 0}), 0, 8), 8);
    QVector<CExtentList> lists;
    ASSERT_TRUE(ZfsReadSpaceMaps(&pool.root, mos.records, &lists));
    ASSERT_EQ(lists.size(), 1);
    const quint64 m1 = 1ull << 20;
    // Units 0 to 63 were allocated and 16 to 31 freed again, which leaves 16 units at 0 and 32
    // units at unit 32. Map 21 adds unit 1 of the second metaslab. Its next word, half an entry
    // for another vdev, would have failed the map had it been read.
    EXPECT_EQ(RangesOf(lists[0]), Ranges({{0, 16 << 9}, {32 << 9, 32 << 9}, {m1 + 512, 512}}));
}

// Whatever goes wrong with one vdev's maps leaves that vdev's list at window
// (0, 0), and the free-cluster count then gives up on the whole pool.
TEST(ZfsSpaceMapsBuilt, ADamagedMapFailsItsVdev)
{
    // Each case starts from the same working pool and harms one thing, in the vdev's label, the
    // array or the map, so the failure can be traced to that one step.
    const struct {
        const char* name;
        std::function<void(BuiltPool&, Mos&)> damage;
    } cases[] = {
        {"map entry of vdev 1", [](BuiltPool& p, Mos& m) { m.Map(20, p.Put(Block(TwoWord(0, 1, false, 1)), 0, 8), 16); }},
        {"map object of another type", [](BuiltPool& p, Mos& m) { m.records[20].type = 19; }},
        {"map bonus too short for the length word", [](BuiltPool& p, Mos& m) {
             m.records[20].bonusLength = 16;
             m.records[20].bonus.truncate(16);
         }},
        {"map object past the records", [](BuiltPool& p, Mos& m) { m.Array(10, p.Put(Block({64}), 0, 2)); }},
        {"map block unreadable", [](BuiltPool& p, Mos& m) { p.Flip(m.records[20].pointers[0], 0); }},
        {"map of zero length", [](BuiltPool& p, Mos& m) { ByteWriter(&m.records[20].bonus).PutLE64(8, 0); }},
        {"map longer than any map", [](BuiltPool& p, Mos& m) {
             // One word more than the limit, so that the limit itself stays allowed.
             ByteWriter(&m.records[20].bonus).PutLE64(8, kZfsMaxSpaceMapBytes + 8);
         }},
        {"array of another type", [](BuiltPool& p, Mos& m) { m.records[10].type = 19; }},
        {"array not valid", [](BuiltPool& p, Mos& m) { m.records[10].valid = false; }},
        {"array object 0", [](BuiltPool& p, Mos& m) { p.leaf.label.SetUInt64(QStringLiteral("vdev_tree->metaslab_array"), 0); }},
        {"array without any map", [](BuiltPool& p, Mos& m) { m.Array(10, p.Put(Block({0, 0}), 0, 2)); }},
        {"array block unreadable", [](BuiltPool& p, Mos& m) { p.Flip(m.records[10].pointers[0], 0); }},
        {"metaslab shift below ashift", [](BuiltPool& p, Mos& m) {
             // A metaslab of 2^8 bytes would be smaller than one allocation unit of 2^9.
             p.leaf.label.SetUInt64(QStringLiteral("vdev_tree->metaslab_shift"), 8);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuiltPool pool;
        Describe(&pool.leaf, 2ull << 20, 9, 10, 20);
        Mos mos;
        mos.Array(10, pool.Put(Block({20}), 0, 2));
        mos.Map(20, pool.Put(Block({OneWord(0, 8)}), 0, 8), 8);
        // Runs after the array and map are in place, because several cases change the records or
        // flip bytes of blocks already written.
        c.damage(pool, mos);
        QVector<CExtentList> lists;
        // The call still succeeds: a failure belongs to its vdev, and an empty window marks it. An
        // empty range list alone would not do, as it could also mean that nothing is allocated.
        ASSERT_TRUE(ZfsReadSpaceMaps(&pool.root, mos.records, &lists));
        ASSERT_EQ(lists.size(), 1);
        EXPECT_EQ(lists[0].GetCount(), 0u);
        EXPECT_TRUE(lists[0].GetRanges().isEmpty());
        // Starts at 1 so that the 0 checked below must have been written by the call.
        quint64 free = 1;
        EXPECT_FALSE(ZfsCountFreeClusters(&pool.root, &lists, &free));
        EXPECT_TRUE(lists.isEmpty());
        EXPECT_EQ(free, 0u);
        // With the lists gone, no cluster may be reported free. Not knowing counts as in use.
        EXPECT_FALSE(ZfsIsClusterFree(&pool.root, lists, 100));
    }
}

TEST(ZfsSpaceMapsBuilt, NothingToReadWithoutVdevsOrRecords)
{
    BuiltPool pool;
    Describe(&pool.leaf, 2ull << 20, 9, 10, 20);
    // Filled beforehand, to show that a failed call clears what was there.
    QVector<CExtentList> lists = {CExtentList(0, 5)};
    EXPECT_FALSE(ZfsReadSpaceMaps(&pool.root, {}, &lists));
    EXPECT_TRUE(lists.isEmpty());
    // A root without children has no top-level vdev to read, even though the records are there.
    ZfsVdev bare{NvList(), {}};
    bare.kind = ZfsVdevTopLevel;
    EXPECT_FALSE(ZfsReadSpaceMaps(&bare, Mos().records, &lists));
    EXPECT_FALSE(ZfsReadSpaceMaps(nullptr, Mos().records, &lists));
}

// ---- Clusters over two top-level vdevs ----

struct TwoVdevs {
    // The root keeps the addresses of the two members beside it, so this struct is to be used in
    // place; a copy's root would still point into the original.
    ZfsVdev first{nullptr}, second{nullptr};
    ZfsVdev root{NvList(), {}};

    // 1000 and 500 clusters of 512 bytes.
    TwoVdevs()
    {
        // The metaslab array and shift are 0 because these tests hand over ready lists and read no
        // maps. Just asize and ashift matter, and they give the cluster counts.
        Describe(&first, 1000 * 512, 9, 0, 0);
        Describe(&second, 500 * 512, 9, 0, 0);
        first.kind = second.kind = ZfsVdevLeaf;
        root.kind = ZfsVdevTopLevel;
        root.children = {&first, &second};
    }
};

TEST(ZfsFreeClusters, ClustersRunOverTheVdevsInOrder)
{
    TwoVdevs pool;
    // The lists are in bytes of their own vdev, while clusters are numbered through the pool.
    // Cluster 1200 is cluster 200 of the second vdev, because the first one takes numbers 0 to
    // 999.
    CExtentList a(0, 1000 * 512), b(0, 500 * 512);
    a.Add(10 * 512, 512);
    b.Add(200 * 512, 2 * 512);   // clusters 1200 and 1201 of the pool
    const QVector<CExtentList> lists = {a, b};
    // The cases stand on both sides of each edge: around the allocated ranges, at the step from
    // 999 to 1000 between the vdevs, and at 1500, which is past the pool and not free.
    const struct {
        quint64 cluster;
        bool free;
    } cases[] = {{0, true}, {10, false}, {11, true}, {999, true}, {1000, true},
                 {1199, true}, {1200, false}, {1201, false}, {1202, true}, {1499, true}, {1500, false}};
    for (const auto& c : cases)
        EXPECT_EQ(ZfsIsClusterFree(&pool.root, lists, c.cluster), c.free) << c.cluster;

    // Without a list for the second vdev, or with its maps failed, nothing there is free.
    EXPECT_FALSE(ZfsIsClusterFree(&pool.root, {a}, 1300));
    // A default list has the window (0, 0), the mark of a vdev whose maps failed. It does not
    // spoil the answers for the first vdev, as the next line shows.
    EXPECT_FALSE(ZfsIsClusterFree(&pool.root, {a, CExtentList()}, 1300));
    EXPECT_TRUE(ZfsIsClusterFree(&pool.root, {a, CExtentList()}, 11));
    EXPECT_FALSE(ZfsIsClusterFree(&pool.root, {}, 11));

    // Counted on a copy, since the call may change the lists it gets and empties them when it
    // gives up.
    QVector<CExtentList> counted = lists;
    quint64 free = 0;
    ASSERT_TRUE(ZfsCountFreeClusters(&pool.root, &counted, &free));
    EXPECT_EQ(free, 1500u - 3u);
    EXPECT_EQ(counted.size(), 2);
}

// ---- The committed pools ----

struct Pool {
    const char* name;
    int members;
};

const Pool kPools[] = {{"fxmirror9", 2}, {"fxmirror12", 2}, {"fxraidz9", 3}, {"fxraidz12", 3}};

// zdb -mmm of a pool: each metaslab's map replayed, in vdev byte offsets.
struct ZdbMaps {
    int metaslabs = 0;
    int withMap = 0;
    // The window is as wide as it can be, because the vdev's size is not known while the dump is
    // read.
    CExtentList allocated{0, ~quint64(0)};
};

// A dump that cannot be opened gives no metaslabs and no ranges, which the first two checks of the
// test turn into a failure.
ZdbMaps ReadZdbMaps(const QString& pool)
{
    ZdbMaps maps;
    QFile file(ZfsFixtures::Dir() + pool + QStringLiteral(".zdb-mmm.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return maps;
    const QRegularExpression metaslab(QStringLiteral("^\\tmetaslab +\\d+ +offset +\\w+ +spacemap +(\\d+) "));
    const QRegularExpression range(QStringLiteral("^\\t +\\[ *\\d+\\] +([AF]) +range: +(\\w+)-(\\w+) "));
    // Matching line by line lets the ^ in both patterns mean the start of a line without a
    // multiline option.
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = metaslab.match(line);
        if (m.hasMatch()) {
            ++maps.metaslabs;
            maps.withMap += m.captured(1) != QLatin1String("0");
            continue;
        }
        const QRegularExpressionMatch r = range.match(line);
        if (!r.hasMatch())
            continue;
        const quint64 start = r.captured(2).toULongLong(nullptr, 16);
        // The end printed by zdb is not part of the range: 5000-6200 is 0x1200 bytes, 4608, from
        // 0x5000.
        const quint64 length = r.captured(3).toULongLong(nullptr, 16) - start;
        // The entries must be applied in the order of the dump. A range that was allocated, freed
        // and allocated again ends up allocated only if the last entry wins.
        if (r.captured(1) == QLatin1String("A"))
            maps.allocated.Add(start, length);
        else
            maps.allocated.Remove(start, length);
    }
    return maps;
}

class ZfsSpaceMapPools : public ::testing::TestWithParam<Pool> {
protected:
    void SetUp() override { TOOLKIT_REQUIRE_TOOL("xz", "xz-utils"); }
};

// These pools keep their metaslab arrays in ordinary blocks, and have
// metaslabs without a map between ones with a map.
TEST_P(ZfsSpaceMapPools, ListsMatchWhatZdbReplayed)
{
    const Pool param = GetParam();
    const ZdbMaps zdb = ReadZdbMaps(QString::fromLatin1(param.name));
    // Guards against a dump that was not understood: without it, an empty result on both sides
    // would compare as equal.
    ASSERT_GT(zdb.metaslabs, 100);
    ASSERT_FALSE(zdb.allocated.GetRanges().isEmpty());
    LoadedPool loaded;
    ASSERT_TRUE(loaded.Load(param.name, param.members));
    loaded.pool.WithRoot([&](const ZfsVdev* root) {
        ASSERT_NE(root, nullptr);
        const ZfsBlockPointer& rootBlock = root->uberblocks.last().rootBlock;
        const bool native = rootBlock.byteOrder == 1;
        ZfsObjectSetReader reader(root, ZfsParseObjectSet(ZfsReadBlock(root, rootBlock), native), native);
        ASSERT_TRUE(reader.IsValid());
        QVector<ZfsDnode> records;
        // Invalid dnodes are kept as well, because the space-map code finds an object by its
        // index, and leaving one out would shift all that follow.
        for (quint64 i = 0; i < reader.ObjectCount(); ++i)
            records.append(reader.Dnode(i));
        QVector<qint64> arrays;
        root->GetLayout(&arrays);
        ASSERT_EQ(arrays.size(), 1);
        // value() gives a default dnode for an index outside the list, so a wrong object number
        // cannot read past its end.
        ASSERT_FALSE(records.value(int(arrays[0])).pointers[0].embedded);

        QVector<CExtentList> lists;
        ASSERT_TRUE(ZfsReadSpaceMaps(root, records, &lists));
        ASSERT_EQ(lists.size(), 1);
        const quint64 asize = root->children[0]->GetLayout();
        EXPECT_EQ(lists[0].GetCount(), asize);
        // The vdev's size divided by the metaslab size must give the number of metaslabs that zdb
        // listed.
        EXPECT_EQ(asize >> root->children[0]->label.GetUInt64(QStringLiteral("vdev_tree->metaslab_shift")),
                  quint64(zdb.metaslabs));
        EXPECT_EQ(RangesOf(lists[0]), RangesOf(zdb.allocated));

        const quint64 ashift = root->children[0]->label.GetUInt64(QStringLiteral("vdev_tree->ashift"));
        const CExtentList::Range first = lists[0].GetRanges().first();
        EXPECT_FALSE(ZfsIsClusterFree(root, lists, first.start >> ashift));
        // Ranges that touch are merged in the list, so the place right behind the first one is a
        // gap and must be free.
        EXPECT_TRUE(ZfsIsClusterFree(root, lists, (first.start + first.length) >> ashift));
        quint64 free = 0;
        QVector<CExtentList> counted = lists;
        ASSERT_TRUE(ZfsCountFreeClusters(root, &counted, &free));
        quint64 covered = 0;
        for (const CExtentList::Range& r : zdb.allocated.GetRanges())
            covered += r.length;
        // The expected count comes from zdb's ranges, not from the lists under test. Sizes are
        // bytes of the vdev, and the shift turns them into clusters.
        EXPECT_EQ(free, (asize - covered) >> ashift);
    });
}

INSTANTIATE_TEST_SUITE_P(Pools, ZfsSpaceMapPools, ::testing::ValuesIn(kPools),
                         [](const ::testing::TestParamInfo<Pool>& info) { return std::string(info.param.name); });

} // namespace

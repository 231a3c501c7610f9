// The ZFS object layer: the committed pools read from their uberblock down to
// the sample file, against what zdb recorded of them; and blocks, indirect
// trees and ZAP leaves built in code for checksums, holes and crafted walks.

#include "../VolumeTestFakes.h"
#include "FS/ZFS/ZfsObjects.h"
#include "Schemes/ZfsPool.h"
#include "Structures/ByteReader.h"
#include "TestUtil.h"
#include "ZfsFixtureImages.h"
#include "ZfsTestPools.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using VolumeFakes::MemoryStorage;
using ZfsTestPools::BuiltPool;
using ZfsTestPools::kDataStart;
using ZfsTestPools::LoadedPool;

namespace {

// ---- The committed pools ----

struct Pool {
    const char* name;
    int members;
};

// The name is also the stem of the fixture files and the suffix of the test's name, and the number
// is how many member disks Load is asked for.
const Pool kPools[] = {{"fxmirror9", 2}, {"fxmirror12", 2}, {"fxraidz9", 3}, {"fxraidz12", 3}};

// What zdb -ddddd printed of a dataset and its sample file.
struct ZdbDataset {
    quint64 id = 0;
    QVector<QPair<quint64, quint64>> dvas;   // vdev, byte offset
    quint64 birth = 0, fill = 0;
    // Four hexadecimal words, still as text; the test converts them with base 16 when it compares.
    QStringList checksum;
    quint64 object = 0, parent = 0, size = 0;
};

// Failure shows in the result: if the dump cannot be opened or its header line does not match, the
// defaults come back, and id 0 is what the caller tests for. The last three numbers are searched
// one by one, and one that is not found becomes 0, because an empty capture converts to 0.
ZdbDataset ReadZdbDataset(const QString& pool, const QString& dataset)
{
    QFile file(ZfsFixtures::Dir() + QStringLiteral("%1-%2.blocks.txt").arg(pool, dataset));
    ZdbDataset d;
    if (!file.open(QIODevice::ReadOnly))
        return d;
    const QString text = QString::fromUtf8(file.readAll());
    // A dot does not match a line break here, so the id, the root block pointer and its checksum
    // have to stand on one line of the dump.
    const QRegularExpressionMatch head = QRegularExpression(QStringLiteral(
        "ID (\\d+),.* rootbp (.*) birth=(\\d+)L/\\d+P fill=(\\d+) cksum=(\\S+)")).match(text);
    if (!head.hasMatch())
        return d;
    d.id = head.captured(1).toULongLong();
    // The search runs over the text between "rootbp" and "birth=" alone. Run over the whole dump,
    // it could also pick up the DVAs of other blocks.
    for (auto it = QRegularExpression(QStringLiteral("DVA\\[\\d\\]=<(\\w+):(\\w+):\\w+>")).globalMatch(head.captured(2));
         it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Both fields are hexadecimal, and the third one, a size, is matched but not kept.
        // DVA[0]=<0:4000:200> becomes {0, 16384}.
        d.dvas.append({m.captured(1).toULongLong(nullptr, 16), m.captured(2).toULongLong(nullptr, 16)});
    }
    d.birth = head.captured(3).toULongLong();
    d.fill = head.captured(4).toULongLong();
    d.checksum = head.captured(5).split(QLatin1Char(':'));
    // The object number is the first column of the first line that ends its columns with "ZFS
    // plain file". With a second file in the dataset, the order in the dump would decide which one
    // is taken.
    d.object = QRegularExpression(QStringLiteral("\\n +(\\d+) +\\d+ +\\S+ +\\S+ +\\S+ +\\S+ +\\S+ +ZFS plain file"))
                   .match(text).captured(1).toULongLong();
    d.parent = QRegularExpression(QStringLiteral("\\n\\tparent\\t(\\d+)")).match(text).captured(1).toULongLong();
    d.size = QRegularExpression(QStringLiteral("\\n\\tsize\\t(\\d+)")).match(text).captured(1).toULongLong();
    return d;
}

// Gives 0 when the eight bytes do not fit, so a bonus area that is too short turns into object
// number 0 or size 0 and fails the checks that follow. The offset must not be negative. The bytes
// are taken as little-endian whatever order the pool declares.
quint64 Le64(const QByteArray& bytes, int at)
{
    return at + 8 <= bytes.size() ? qFromLittleEndian<quint64>(bytes.constData() + at) : 0;
}

class ZfsObjectPools : public ::testing::TestWithParam<Pool> {
protected:
    void SetUp() override { TOOLKIT_REQUIRE_TOOL("xz", "xz-utils"); }
};

// Uberblock -> MOS -> object directory -> DSL directories -> each dataset's
// object set -> master node -> root folder -> the sample file's blocks.
TEST_P(ZfsObjectPools, WalksFromTheUberblockToTheSampleFile)
{
    const Pool param = GetParam();
    LoadedPool loaded;
    ASSERT_TRUE(loaded.Load(param.name, param.members));
    // The ASSERT macros return from the function they stand in, which is the lambda here. It must
    // therefore return void, and a failed one ends the walk but not the statements after WithRoot,
    // of which there are none.
    loaded.pool.WithRoot([&](const ZfsVdev* root) {
        ASSERT_NE(root, nullptr);
        // Checked first because last() on an empty list is not allowed.
        ASSERT_FALSE(root->uberblocks.isEmpty());
        const ZfsBlockPointer& rootBlock = root->uberblocks.last().rootBlock;
        // The byte order comes from the pointer that the uberblock holds, and the same flag is
        // handed to the parsing of all object sets and block pointers below.
        const bool native = rootBlock.byteOrder == 1;
        const ZfsObjectSet mos = ZfsParseObjectSet(ZfsReadBlock(root, rootBlock), native);
        ASSERT_TRUE(mos.valid);
        // Type 1 is the pool's own object set; the datasets further down must show type 2, a file
        // system.
        EXPECT_EQ(mos.type, 1u);
        EXPECT_EQ(mos.metaDnode.type, 10);
        ZfsObjectSetReader objects(root, mos, native);
        ASSERT_TRUE(objects.IsValid());

        // Object 1 is the fixed way in. The numbers of the other objects are found by name or read
        // from bonus areas, starting here.
        const ZfsDnode directory = objects.Dnode(1);
        ASSERT_TRUE(directory.valid);
        EXPECT_EQ(directory.type, 1);   // object directory
        QVector<ZfsZapEntry> names;
        ASSERT_TRUE(ZfsReadZap(root, directory, &names));
        // Object numbers in use are above 0, so a value of 0 or less counts as a missing name in
        // this test.
        EXPECT_GT(ZfsZapValue(names, QStringLiteral("config")), 0);
        const qint64 rootDir = ZfsZapValue(names, QStringLiteral("root_dataset"));
        ASSERT_GT(rootDir, 0);

        const ZfsDnode poolDir = objects.Dnode(quint64(rootDir));
        ASSERT_TRUE(poolDir.valid);
        EXPECT_EQ(poolDir.type, 12);   // DSL directory
        // Byte 32 of a DSL directory's bonus holds the number of the ZAP that maps child names to
        // their directories. A short bonus gives object 0, which the type check on the next line
        // has to refuse.
        const ZfsDnode childMap = objects.Dnode(Le64(poolDir.bonus, 32));
        ASSERT_EQ(childMap.type, 13);
        QVector<ZfsZapEntry> children;
        ASSERT_TRUE(ZfsReadZap(root, childMap, &children));

        // Each name is both a child dataset and part of the name of its dump file. A failed ASSERT
        // in one round leaves the lambda, so the datasets after it are not checked in that run.
        for (const char* name : {"gzip", "lzjb", "zle"}) {
            SCOPED_TRACE(name);
            const ZdbDataset zdb = ReadZdbDataset(QString::fromLatin1(param.name), QString::fromLatin1(name));
            ASSERT_NE(zdb.id, 0u);
            const qint64 dirObject = ZfsZapValue(children, QString::fromLatin1(name));
            ASSERT_GT(dirObject, 0);
            // The child map names a DSL directory, not a dataset. Byte 8 of the directory's bonus
            // leads on to its head dataset, whose number is the ID that zdb printed.
            const quint64 head = Le64(objects.Dnode(quint64(dirObject)).bonus, 8);
            EXPECT_EQ(head, zdb.id);
            const ZfsDnode dataset = objects.Dnode(head);
            ASSERT_EQ(dataset.type, 16);   // DSL dataset
            // The block pointer starts at byte 128 and is 128 bytes long, so the bonus must reach
            // byte 256 before Parse may read from it.
            ASSERT_GE(dataset.bonus.size(), 256);
            const ZfsBlockPointer bp = ZfsBlockPointer::Parse(dataset.bonus.constData() + 128, native);
            ASSERT_TRUE(bp.valid);
            // This has to be an ASSERT, since the loop below uses the same index for both lists.
            ASSERT_EQ(bp.dvaCount, zdb.dvas.size());
            for (int i = 0; i < bp.dvaCount; ++i) {
                EXPECT_EQ(quint64(bp.vdev[i]), zdb.dvas[i].first);
                // The parsed offset counts 512-byte sectors, while zdb prints bytes: sector 32
                // stands beside 0x4000.
                EXPECT_EQ(bp.offset[i] * 512, zdb.dvas[i].second);
            }
            EXPECT_EQ(bp.birth, zdb.birth);
            EXPECT_EQ(bp.fill, zdb.fill);
            ASSERT_EQ(zdb.checksum.size(), 4);
            // The checksum fills the end of the 128-byte pointer, as four words at bytes 96, 104,
            // 112 and 120.
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(Le64(bp.raw, 96 + 8 * i), zdb.checksum[i].toULongLong(nullptr, 16));

            const QByteArray fsBlock = ZfsReadBlock(root, bp);
            const ZfsObjectSet fs = ZfsParseObjectSet(fsBlock, native);
            ASSERT_TRUE(fs.valid);
            EXPECT_EQ(fs.metaDnode.levels, 7);   // deeper than any file in these pools
            EXPECT_EQ(fs.type, 2u);
            // From here the walk starts over inside the dataset. Object numbers belong to their
            // object set, so object 1 of this reader is not object 1 of the reader above.
            ZfsObjectSetReader files(root, fs, native);
            const ZfsDnode master = files.Dnode(1);
            ASSERT_EQ(master.type, 21);   // master node
            QVector<ZfsZapEntry> settings;
            ASSERT_TRUE(ZfsReadZap(root, master, &settings));
            // The version matters for the size check further down: ZPL 4 keeps a file's attributes
            // at fixed places in the bonus area, which version 5 no longer does.
            EXPECT_EQ(ZfsZapValue(settings, QStringLiteral("VERSION")), 4);   // ZPL 4
            const qint64 rootFolder = ZfsZapValue(settings, QStringLiteral("ROOT"));
            // The sample file lies directly in the root folder, so the parent zdb printed for the
            // file must be the folder that ROOT names.
            EXPECT_EQ(quint64(rootFolder), zdb.parent);

            QVector<ZfsZapEntry> entries;
            ASSERT_TRUE(ZfsReadZap(root, files.Dnode(quint64(rootFolder)), &entries));
            ASSERT_EQ(entries.size(), 1);
            EXPECT_EQ(entries[0].name, QStringLiteral("sample.bin"));
            // A folder entry keeps the object's type in its top four bits.
            EXPECT_EQ(quint64(entries[0].integers.value(0)) & 0xFFFFFFFFFFFFull, zdb.object);

            const ZfsDnode sample = files.Dnode(zdb.object);
            ASSERT_TRUE(sample.valid);
            EXPECT_EQ(sample.type, 19);
            // The length of the file in bytes, at its fixed place in the bonus area.
            EXPECT_EQ(Le64(sample.bonus, 80), zdb.size);
            // The whole file hangs from the dnode's first pointer. The collected blocks come in
            // file order, so joining them gives the contents.
            QByteArray contents;
            for (const ZfsBlockPointer& block : ZfsCollectDataBlocks(root, sample.pointers[0]))
                contents += ZfsReadBlock(root, block);
            // Blocks are read at their full logical size, and the cut drops what lies behind the
            // end of the file in the last one. If too little was read, left() returns it all and
            // the comparison fails. Comparing inside EXPECT_TRUE keeps a failure from printing the
            // whole file.
            EXPECT_TRUE(contents.left(int(zdb.size)) == ZfsFixtures::SampleFile());
        }
    });
}

// The pool's name becomes the test's suffix. Such a suffix may hold letters, digits and
// underscores and must be unique in the suite, which also binds any pool added to the list.
INSTANTIATE_TEST_SUITE_P(Pools, ZfsObjectPools, ::testing::ValuesIn(kPools),
                         [](const ::testing::TestParamInfo<Pool>& info) { return std::string(info.param.name); });

// A flipped byte on one side of the mirror: the checksum refuses that side and
// the other is read; with both sides bad the block is not read at all.
TEST(ZfsObjectMirror, ChecksumSendsTheReadToTheOtherSide)
{
    TOOLKIT_REQUIRE_TOOL("xz", "xz-utils");
    LoadedPool loaded;
    ASSERT_TRUE(loaded.Load("fxmirror9", 2));
    // A dump that cannot be opened yields empty text, which then fails at the hasMatch check
    // below.
    const QString blocks = QString::fromUtf8([] {
        QFile f(ZfsFixtures::Dir() + QStringLiteral("fxmirror9-gzip.blocks.txt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    // The first data block of the sample file, as zdb placed it.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("\\n +0  L0 0:(\\w+):(\\w+) ")).match(blocks);
    ASSERT_TRUE(m.hasMatch());
    // DVA offsets count from behind the two front labels and the boot area, 4 MiB into the disk. A
    // DVA offset of 0x5000 gives 4194304 + 20480 + 100 = 4214884, the 101st byte of the block.
    // Both sides of a mirror hold the block at the same place, so one position serves both disks.
    const int at = (4 << 20) + int(m.captured(1).toULongLong(nullptr, 16)) + 100;

    // Walks the whole way from the uberblock at each call, so that a call after a flipped byte
    // reads the block again instead of reusing an earlier result. No data block gives empty bytes,
    // the same answer as a block that cannot be read.
    auto firstBlock = [&] {
        return loaded.pool.WithRoot([](const ZfsVdev* root) {
            const ZfsBlockPointer& rootBlock = root->uberblocks.last().rootBlock;
            ZfsObjectSetReader mos(root, ZfsParseObjectSet(ZfsReadBlock(root, rootBlock), true), true);
            QVector<ZfsZapEntry> names, children;
            ZfsReadZap(root, mos.Dnode(1), &names);
            const ZfsDnode poolDir = mos.Dnode(quint64(ZfsZapValue(names, QStringLiteral("root_dataset"))));
            ZfsReadZap(root, mos.Dnode(Le64(poolDir.bonus, 32)), &children);
            const ZfsDnode dir = mos.Dnode(quint64(ZfsZapValue(children, QStringLiteral("gzip"))));
            const ZfsDnode dataset = mos.Dnode(Le64(dir.bonus, 8));
            const ZfsBlockPointer bp = ZfsBlockPointer::Parse(dataset.bonus.constData() + 128, true);
            ZfsObjectSetReader files(root, ZfsParseObjectSet(ZfsReadBlock(root, bp), true), true);
            // Object 5 is the sample file in this one pool. The number is bound to the committed
            // image and has to follow it if the pool is ever built anew.
            const QVector<ZfsBlockPointer> data = ZfsCollectDataBlocks(root, files.Dnode(5).pointers[0]);
            return data.isEmpty() ? QByteArray() : ZfsReadBlock(root, data[0]);
        });
    };
    // The first block holds 128 KiB of the file, 131072 bytes after decompression.
    const QByteArray expected = ZfsFixtures::SampleFile().left(128 << 10);
    ASSERT_TRUE(firstBlock() == expected);
    // Flipping one bit with XOR makes the same statement undo itself. The sequence is: disk 0 bad,
    // then disk 0 restored and disk 1 bad, then both bad. Testing each side alone proves that the
    // result does not depend on which side is tried first.
    loaded.disks[0]->data[at] = char(loaded.disks[0]->data[at] ^ 0x20);
    EXPECT_TRUE(firstBlock() == expected);
    loaded.disks[0]->data[at] = char(loaded.disks[0]->data[at] ^ 0x20);
    loaded.disks[1]->data[at] = char(loaded.disks[1]->data[at] ^ 0x20);
    EXPECT_TRUE(firstBlock() == expected);
    loaded.disks[0]->data[at] = char(loaded.disks[0]->data[at] ^ 0x20);
    EXPECT_TRUE(firstBlock().isEmpty());
}

// ---- Blocks built in code ----

QByteArray Filled(char c, int size = 512)
{
    return QByteArray(size, c);
}

// Two copies of one block are written, the listed ones are damaged, and the read must return a
// copy that still matches the pointer's checksum, or nothing.
TEST(ZfsObjectBlocks, ChecksumsChooseTheGoodCopy)
{
    const struct {
        int function;
        QVector<int> flipped;   // copies with a flipped byte
        bool readable;
    } cases[] = {
        {6, {}, true}, {6, {0}, true}, {6, {0, 1}, false},
        {7, {}, true}, {7, {0}, true}, {7, {1}, true}, {7, {0, 1}, false},
        {8, {}, true}, {8, {0}, true}, {8, {0, 1}, false},
        // Without a checksum a bad copy cannot be told from a good one.
        {2, {0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "function " << c.function << ", flipped " << c.flipped.size());
        BuiltPool pool;
        // Three sectors with two different fills, so that sectors read in the wrong order or cut
        // short would not compare equal.
        const QByteArray data = Filled('a', 1024) + Filled('b', 512);
        // Level 0, type 19, the checksum function of the case, and two copies, each with its own
        // DVA.
        const ZfsBlockPointer bp = pool.Put(data, 0, 19, c.function, 2);
        ASSERT_TRUE(bp.valid);
        ASSERT_EQ(bp.dvaCount, 2);
        for (int copy : c.flipped)
            pool.Flip(bp, copy);
        // With function 2 the damaged first copy may come back as it is, so that case can check
        // the length but not the contents.
        const QByteArray read = ZfsReadBlock(&pool.root, bp);
        if (!c.readable)
            EXPECT_TRUE(read.isEmpty());
        else if (c.function == 2)
            EXPECT_EQ(read.size(), data.size());
        else
            EXPECT_TRUE(read == data);
    }
}

TEST(ZfsObjectBlocks, HolesStandInForMissingBlocksAndReadAsZeros)
{
    BuiltPool pool;
    const ZfsBlockPointer a = pool.Put(Filled('a')), c = pool.Put(Filled('c')), d = pool.Put(Filled('d'));
    // A level-1 block with an empty slot between two data blocks.
    const ZfsBlockPointer l1 = pool.Indirect({&a, nullptr, &c}, 1);
    QVector<ZfsBlockPointer> blocks = ZfsCollectDataBlocks(&pool.root, l1);
    ASSERT_EQ(blocks.size(), 8);   // every slot of the 1 KiB block
    EXPECT_FALSE(blocks[1].present);
    // The empty slot comes back with the size of the data blocks beside it. Without a size,
    // joining the blocks would move 'c' from byte 1024 to byte 512.
    EXPECT_EQ(blocks[1].LogicalBytes(), 512u);
    QByteArray contents;
    for (const ZfsBlockPointer& bp : blocks.mid(0, 3))
        contents += ZfsReadBlock(&pool.root, bp);
    EXPECT_TRUE(contents == Filled('a') + Filled('\0') + Filled('c'));

    // A level-2 block whose first level-1 slot is empty: the data behind the
    // second slot keeps its place, 8 blocks on.
    const ZfsBlockPointer l1d = pool.Indirect({&d}, 1);
    const ZfsBlockPointer l2 = pool.Indirect({nullptr, &l1d}, 2);
    blocks = ZfsCollectDataBlocks(&pool.root, l2);
    // Eight holes for the empty first slot, then at least the one block behind the second slot.
    ASSERT_GE(blocks.size(), 9);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(ZfsReadBlock(&pool.root, blocks[i]) == Filled('\0')) << i;
    EXPECT_TRUE(ZfsReadBlock(&pool.root, blocks[8]) == Filled('d'));

    // A hole that kept its birth: no DVA, valid, and zeros.
    QByteArray raw(128, '\0');
    // The property word of a block pointer, at byte 48 behind the three DVA slots. The lowest
    // field holds the logical size in sectors less one, so its value of 1 means two sectors, the
    // 1024 zeros expected below. The birth goes to byte 80.
    ByteWriter(&raw).PutLE64(size_t(48), (1ull << 63) | 19ull << 48 | 7ull << 40 | 2ull << 32 | 1ull << 16 | 1ull);
    ByteWriter(&raw).PutLE64(size_t(80), 9);
    const ZfsBlockPointer hole = ZfsBlockPointer::Parse(raw.constData(), true);
    ASSERT_TRUE(hole.valid);
    EXPECT_EQ(hole.dvaCount, 0);
    EXPECT_TRUE(ZfsReadBlock(&pool.root, hole) == Filled('\0', 1024));
}

// Each case breaks one rule between a parent and its children, and the answer to all of them is an
// empty list, not the blocks found so far.
TEST(ZfsObjectBlocks, CraftedIndirectTreesEndWithAnError)
{
    BuiltPool pool;
    const ZfsBlockPointer a = pool.Put(Filled('a'));
    const ZfsBlockPointer l1 = pool.Indirect({&a, &a}, 1);
    const ZfsBlockPointer late = pool.Put(Filled('l'), 0, 19, 7, 1, 50);
    const ZfsBlockPointer otherType = pool.Put(Filled('o'), 0, 20);
    // A level-1 block whose child is itself at level 1. A child has to be lower than its parent,
    // or the descent would have no bound.
    const ZfsBlockPointer selfLevel = pool.Indirect({&l1}, 1);
    // The starting tree is accepted, although it names one data block twice. This shows that the
    // refusals below come from what each case adds, and that the rule against repeats concerns
    // indirect blocks.
    ASSERT_EQ(ZfsCollectDataBlocks(&pool.root, l1).size(), 8);

    const struct {
        const char* name;
        ZfsBlockPointer bp;
        // The limit counts holes as well: l1 has just two data blocks, yet its eight slots go past
        // a limit of 4.
        int maxBlocks;
    } cases[] = {
        {"one level-1 block named twice", pool.Indirect({&l1, &l1}, 2), kZfsMaxCollectedBlocks},
        {"a child as high as its parent", selfLevel, kZfsMaxCollectedBlocks},
        {"a child born after its parent", pool.Indirect({&late}, 1), kZfsMaxCollectedBlocks},
        {"a child of another type", pool.Indirect({&otherType}, 1), kZfsMaxCollectedBlocks},
        {"more blocks than allowed", l1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ZfsCollectDataBlocks(&pool.root, c.bp, c.maxBlocks).isEmpty());
    }
}

TEST(ZfsObjectBlocks, DnodeTrimsItsPointerCount)
{
    BuiltPool pool;
    const ZfsBlockPointer a = pool.Put(Filled('a'));
    // Builds a 512-byte dnode record: type, indirect shift, levels and pointer count in the first
    // four bytes, the data block size in sectors at byte 8, the space used at byte 24. Pointers
    // start at byte 64 and take 128 bytes each, so at most three fit (64 + 3 * 128 = 448). A null
    // entry leaves its slot zeroed.
    auto dnode = [&](int count, QVector<const ZfsBlockPointer*> pointers, quint64 used) {
        QByteArray bytes(512, '\0');
        bytes[0] = char(19);
        bytes[1] = char(14);
        bytes[2] = char(1);
        bytes[3] = char(count);
        ByteWriter(&bytes).PutLE16(size_t(8), 1);
        ByteWriter(&bytes).PutLE64(size_t(24), used);
        for (int i = 0; i < pointers.size(); ++i)
            if (pointers[i])
                bytes.replace(64 + 128 * i, 128, pointers[i]->raw);
        return ZfsParseDnode(bytes.constData(), true);
    };
    // The count stops at the first empty pointer, even if a later one is filled: {nullptr, &a}
    // gives 0. A count trimmed to 0 is still valid, while a record that says 0 itself is not, nor
    // is one with a data block but no space used.
    const struct {
        const char* name;
        ZfsDnode dn;
        int count;
        bool valid;
    } cases[] = {
        {"three said, one used", dnode(3, {&a}, 512), 1, true},
        {"first pointer empty", dnode(3, {nullptr, &a}, 512), 0, true},
        {"data but no space used", dnode(1, {&a}, 0), 1, false},
        {"no pointers said", dnode(0, {}, 0), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.dn.pointerCount, c.count);
        EXPECT_EQ(c.dn.valid, c.valid);
    }
}

// ---- ZAP objects ----

QByteArray MicroZap(const QVector<QPair<QByteArray, quint64>>& entries)
{
    // A micro ZAP has a 64-byte header and then 64-byte entries, so seven entries fit into this
    // block.
    QByteArray block(512, '\0');
    ByteWriter(&block).PutLE64(size_t(0), 0x8000000000000003ull);
    for (int i = 0; i < entries.size(); ++i) {
        // The value stands at the start of its entry and the name at byte 14, with 50 bytes of
        // room up to the next entry. A name of 50 bytes or more fills that room and leaves no
        // ending zero.
        ByteWriter(&block).PutLE64(size_t(64 + 64 * i), entries[i].second);
        block.replace(64 + 64 * i + 14, qMin(entries[i].first.size(), 50), entries[i].first.left(50));
    }
    return block;
}

// The second name fills all its 50 bytes. Parsing stops there, so "after" is lost too, but the
// entry before it is kept and the call still succeeds.
TEST(ZfsObjectZap, MicroZapKeepsTheEntriesBeforeAnUnendedName)
{
    QVector<ZfsZapEntry> entries;
    ASSERT_TRUE(ZfsParseMicroZap(MicroZap({{"ROOT", 3}, {QByteArray(50, 'x'), 7}, {"after", 9}}), &entries));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].name, QStringLiteral("ROOT"));
    EXPECT_EQ(entries[0].integers, QVector<qint64>{3});
}

TEST(ZfsObjectZap, ZapUsesItsDnodesFirstTwoPointersOnly)
{
    BuiltPool pool;
    const ZfsBlockPointer micro = pool.Put(MicroZap({{"a", 1}}), 0, 1);
    const ZfsBlockPointer other = pool.Put(MicroZap({{"b", 2}}), 0, 1);
    QVector<ZfsZapEntry> entries;
    const ZfsBlockPointer one[3] = {micro, ZfsBlockPointer(), ZfsBlockPointer()};
    EXPECT_TRUE(ZfsReadZap(&pool.root, one, &entries));
    EXPECT_EQ(ZfsZapValue(entries, QStringLiteral("a")), 1);
    // The list still holds "a" from the call before, so finding it empty afterwards proves that a
    // refused ZAP clears it.
    const ZfsBlockPointer three[3] = {micro, other, other};
    EXPECT_FALSE(ZfsReadZap(&pool.root, three, &entries));
    EXPECT_TRUE(entries.isEmpty());
    // Two direct blocks are a fat ZAP: a micro ZAP is no fat header.
    const ZfsBlockPointer two[3] = {micro, other, ZfsBlockPointer()};
    EXPECT_FALSE(ZfsReadZap(&pool.root, two, &entries));
}

// A 512-byte fat ZAP leaf: 16 hash entries, 18 chunks from byte 80.
struct Leaf {
    QByteArray block = QByteArray(512, '\0');
    // Chunks taken so far, which is also the index of the next free one. It must not pass 18,
    // because nothing here checks it before writing.
    int used = 0;

    Leaf()
    {
        ByteWriter(&block).PutLE64(size_t(0), 0x8000000000000000ull);
        ByteWriter(&block).PutLE32(size_t(24), 0x2AB1EAF);
        // 0xFFFF means "no chunk" wherever a chunk index is stored. A slot left at 0 would point
        // to chunk 0 instead of being empty.
        for (int slot = 0; slot < 16; ++slot)
            Set16(48 + 2 * slot, 0xFFFF);
    }
    // The chunks start behind the hash table, 48 + 16 * 2 = 80, and chunk 17 ends at 80 + 18 * 24
    // = 512, the end of the block.
    static int Chunk(int i) { return 80 + 24 * i; }
    void Set16(int at, quint16 value)
    {
        block[at] = char(value & 0xFF);
        block[at + 1] = char(value >> 8);
    }
    quint16 Get16(int at) const { return ByteReader(block).LE16(size_t(at)); }
    // Stores bytes in a chain of array chunks, 21 to a chunk, and returns the index of the first.
    // A chunk holds its kind at byte 0, the data from byte 1 and the next index at byte 22. The 36
    // bytes of the longest name below, with its ending zero, take two chunks of 21 and 15.
    int Array(const QByteArray& bytes)
    {
        const int first = used;
        for (int at = 0; at < bytes.size(); at += 21) {
            const int c = Chunk(used++);
            block[c] = char(251);
            block.replace(c + 1, qMin(21, int(bytes.size()) - at), bytes.mid(at, 21));
            // The counter has already moved on, so it names the chunk that the next round will
            // fill.
            Set16(c + 22, at + 21 < bytes.size() ? quint16(used) : 0xFFFF);
        }
        return first;
    }
    // An entry with one 64-bit value, put into hash slot `slot`.
    int Add(int slot, const QByteArray& name, quint64 value)
    {
        // The entry's chunk is taken before those of its name and value, so the first entry added
        // is always chunk 0, which the spoiled cases below rely on.
        const int entry = used++;
        const int nameChunk = Array(name + '\0');
        QByteArray big(8, '\0');
        // The integers in a fat ZAP's array chunks are big-endian, unlike the other fields of the
        // leaf.
        ByteWriter(&big).PutBE64(0, value);
        const int valueChunk = Array(big);
        const int c = Chunk(entry);
        block[c] = char(252);
        block[c + 1] = 8;
        // The new entry goes to the front of its slot's chain. The old head must be read here,
        // before the slot is overwritten below.
        Set16(c + 2, Get16(48 + 2 * slot));
        Set16(c + 4, quint16(nameChunk));
        Set16(c + 6, quint16(name.size() + 1));
        Set16(c + 8, quint16(valueChunk));
        Set16(c + 10, 1);
        Set16(48 + 2 * slot, quint16(entry));
        return entry;
    }
    // To be called once, after the last Add, which does not keep the counts up to date. With 10
    // chunks used it records 8 free ones, starts the free list at chunk 10 and ends it at chunk
    // 17.
    void Finish(int entries)
    {
        // The rest of the chunks make the free list.
        Set16(28, quint16(18 - used));
        Set16(30, quint16(entries));
        Set16(34, used < 18 ? quint16(used) : 0xFFFF);
        for (int i = used; i < 18; ++i) {
            block[Chunk(i)] = char(253);
            Set16(Chunk(i) + 22, i + 1 < 18 ? quint16(i + 1) : 0xFFFF);
        }
    }
};

TEST(ZfsObjectZap, FatLeafChainsAreBounded)
{
    // The chunks of this leaf are: gzip entry 0, name 1, value 2; lzjb 3, 4, 5; the long name 6, 7
    // and 8, value 9. Slot 3 leads to lzjb first and then to gzip, and slot 9 leads to entry 6.
    const auto good = [] {
        Leaf leaf;
        leaf.Add(3, "gzip", 33);
        leaf.Add(3, "lzjb", 34);
        leaf.Add(9, "a name longer than twenty-one bytes", 35);
        leaf.Finish(3);
        return leaf;
    };
    QVector<ZfsZapEntry> entries;
    ASSERT_TRUE(ZfsParseFatZapLeaf(good().block, &entries));
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(ZfsZapValue(entries, QStringLiteral("gzip")), 33);
    EXPECT_EQ(ZfsZapValue(entries, QStringLiteral("lzjb")), 34);
    EXPECT_EQ(ZfsZapValue(entries, QStringLiteral("a name longer than twenty-one bytes")), 35);

    // Slots are walked in order, so a fault in slot 3's chain leaves lzjb and gzip and never gets
    // to slot 9. In the second case gzip leads on to entry 6, which is kept as the third, and the
    // walk stops when slot 9 reaches it again. A bad free list or count is noticed after all three
    // entries were read.
    const struct {
        const char* name;
        std::function<void(Leaf&)> spoil;
        int kept;   // entries found before the walk stopped
    } cases[] = {
        {"entry chain back to itself", [](Leaf& l) { l.Set16(Leaf::Chunk(0) + 2, 0); }, 2},
        {"entry chain into another slot's chain",
         [](Leaf& l) { l.Set16(Leaf::Chunk(0) + 2, l.Get16(48 + 18)); }, 3},
        {"name array in a cycle", [](Leaf& l) {
             // Byte 96 + 18 reasoning applies to slot 9 (48 + 2 * 9): its entry's name starts in
             // chunk 7, which is made its own successor.
             const int name = l.Get16(Leaf::Chunk(l.Get16(48 + 18)) + 4);
             l.Set16(Leaf::Chunk(name) + 22, quint16(name));
         }, 2},
        {"chain out of the chunk area", [](Leaf& l) { l.Set16(Leaf::Chunk(0) + 2, 18); }, 2},
        {"free list in a cycle", [](Leaf& l) { l.Set16(Leaf::Chunk(17) + 22, quint16(l.used)); }, 3},
        {"one entry more counted", [](Leaf& l) { l.Set16(30, 4); }, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Leaf leaf = good();
        c.spoil(leaf);
        entries.clear();
        EXPECT_FALSE(ZfsParseFatZapLeaf(leaf.block, &entries));
        EXPECT_EQ(entries.size(), c.kept);
    }
}

// Header and leaf under one level-1 block: the header's entry count must be
// used up by the leaves, and what the leaves hold is kept either way.
TEST(ZfsObjectZap, FatZapCountsItsEntriesOverTheLeaves)
{
    Leaf leaf;
    leaf.Add(1, "x", 1);
    leaf.Add(2, "y", 2);
    leaf.Finish(2);
    // The leaf holds two entries, so a header count of 2 fits and a count of 3 leaves one
    // unaccounted for.
    for (quint64 count : {2, 3}) {
        SCOPED_TRACE(count);
        BuiltPool pool;
        QByteArray header(512, '\0');   // table shift 5: 8 << 6 bytes
        ByteWriter(&header).PutLE64(size_t(0), 0x8000000000000001ull);
        ByteWriter(&header).PutLE64(size_t(8), 0x2F52AB2ABull);
        ByteWriter(&header).PutLE64(size_t(32), 5);
        ByteWriter(&header).PutLE64(size_t(64), 1);
        ByteWriter(&header).PutLE64(size_t(72), count);
        const ZfsBlockPointer h = pool.Put(header, 0, 13), l = pool.Put(leaf.block, 0, 13);
        // The indirect block gets the same type, 13, as the blocks below it, since a child of
        // another type ends the walk.
        const ZfsBlockPointer top = pool.Indirect({&h, &l}, 1, 13);
        ZfsBlockPointer pointers[3];
        pointers[0] = ZfsBlockPointer::Parse(top.raw.constData(), true);
        QVector<ZfsZapEntry> entries;
        // A wrong count makes the call fail but leaves the two entries in the list, unlike a ZAP
        // refused for its pointers, which empties it.
        EXPECT_EQ(ZfsReadZap(&pool.root, pointers, &entries), count == 2);
        ASSERT_EQ(entries.size(), 2);
        EXPECT_EQ(ZfsZapValue(entries, QStringLiteral("y")), 2);
    }
}

} // namespace

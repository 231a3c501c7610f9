// The ZFS vdev tree over members built in code: kinds, completeness, sizes,
// the read path with its raidz column map, and pools assembled from their
// members' labels.

#include "../KernelTestDoubles.h"
#include "Schemes/ZfsPool.h"
#include "Schemes/ZfsVdev.h"
#include "ZfsLabelBuilder.h"

#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace ZfsBuild;

namespace {

constexpr int kDataStart = 4 << 20;

// One disk's place in a pool's configuration.
struct Disk {
    quint64 guid;
    quint64 id;
};

struct TopLevel {
    QByteArray type = "mirror";   // "disk" for a single-disk top-level vdev
    quint64 guid = 0x70;
    quint64 id = 0;
    quint64 children = 1;         // the pool's vdev_children
    quint64 parity = 0;
    quint64 ashift = 9;
    quint64 asize = 1u << 20;
    QVector<Disk> disks;
    bool log = false;
};

// The label of disk `self` of a top-level vdev of pool "tank".
QByteArray MemberLabel(const TopLevel& top, quint64 self, quint64 poolGuid = 0xABCDEF, quint64 version = 5000)
{
    QByteArray tree = Str("type", top.type) + U64("id", top.id) + U64("guid", top.guid) + U64("ashift", top.ashift) +
                      U64("asize", top.asize) + U64("metaslab_array", 30 + top.id) +
                      U64("metaslab_shift", 20 + top.id) + U64("is_log", top.log ? 1 : 0);
    if (top.parity)
        tree += U64("nparity", top.parity);
    if (top.type != "disk") {
        QVector<QByteArray> children;
        for (const Disk& d : top.disks)
            children << Str("type", "disk") + U64("id", d.id) + U64("guid", d.guid);
        tree += Array("children", children);
    }
    return Label(U64("version", version) + Str("name", "tank") + U64("pool_guid", poolGuid) +
                 U64("top_guid", top.guid) + U64("guid", self) + U64("vdev_children", top.children) +
                 List("vdev_tree", tree) + List("features_for_read", Pair("com.delphix:hole_birth", 1, 0, {})));
}

// A member storage: its label at the front, data units after the front labels.
std::unique_ptr<MemStorage> Member(const QByteArray& label, int dataUnits = 64)
{
    auto storage = std::make_unique<MemStorage>(quint64(kDataStart / 512 + dataUnits));
    storage->data.replace(0, label.size(), label);
    for (int unit = 0; unit < dataUnits; ++unit)
        storage->data.replace(kDataStart + unit * 512, 512, QByteArray(512, char(unit)));
    return storage;
}

QByteArray Unit(int storage, int unit)
{
    return QByteArray(512, char(unit)).replace(0, 1, QByteArray(1, char(0x80 + storage)));
}

// Marks every data unit with its storage number, so that joined reads show their source.
void Mark(MemStorage* storage, int number, int dataUnits = 64)
{
    for (int unit = 0; unit < dataUnits; ++unit)
        storage->data.replace(kDataStart + unit * 512, 512, Unit(number, unit));
}

NvList LabelOf(const char* type, quint64 parity = 0, quint64 ashift = 9)
{
    NvList list;
    list.names << "vdev_tree->type" << "vdev_tree->nparity" << "vdev_tree->ashift";
    list.values << QString::fromLatin1(type) << QVariant::fromValue<quint64>(parity)
                << QVariant::fromValue<quint64>(ashift);
    return list;
}

TEST(ZfsRaidzMap, ListsTheDataCellsOfABlockInDataOrder)
{
    const struct {
        int n, p;
        quint64 offset;
        int count;
        QVector<quint64> cells;
    } cases[] = {
        {4, 1, 0, 6, {1, 5, 2, 6, 3, 7}},   // two units in each of columns 1 to 3
        {4, 1, 3, 2, {4, 5}},               // the first data column wraps to column 0 of the next row
        {3, 1, 0, 4, {1, 4, 2, 5}},
        {3, 1, 0, 3, {1, 4, 2}},            // a short last column
        {5, 2, 7, 3, {9, 10, 11}},          // wraps after the first data column
        {5, 2, 8, 3, {10, 11, 12}},         // both parity columns before the wrap
        {4, 3, 2, 1, {5}},                  // column 5 lands in column 1 of the next row
        {4, 2, 2, 2, {4, 5}},
        {2, 1, 9, 3, {10, 12, 14}},         // a raidz1 of two: data wraps into column 0
        {1, 1, 0, 1, {}},
        {4, 0, 0, 1, {}},
        {4, 4, 0, 1, {}},
        {5, 4, 0, 1, {}},
        {4, 1, 0, 0, {}},
        {4, 1, 0, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << "," << c.p << "," << c.offset << "," << c.count);
        EXPECT_EQ(ZfsRaidzMap(c.n, c.p, c.offset, c.count), c.cells);
    }
}

TEST(ZfsVdevTree, KindsAndCompleteness)
{
    const struct {
        const char* type;
        quint64 parity;
        ZfsVdevKind kind;
    } kinds[] = {
        {"mirror", 0, ZfsVdevMirror},     {"MIRROR", 0, ZfsVdevMirror},   {"raidz", 1, ZfsVdevRaidz1},
        {"raidz", 2, ZfsVdevRaidz2},      {"RaidZ", 3, ZfsVdevRaidz3},    {"raidz", 0, ZfsVdevNone},
        {"raidz", 4, ZfsVdevNone},        {"top_level", 0, ZfsVdevTopLevel}, {"spare", 0, ZfsVdevNone},
        {"disk", 0, ZfsVdevNone},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.type);
        EXPECT_EQ(ZfsVdev(LabelOf(k.type, k.parity), {}).kind, k.kind);
    }

    auto disk = Member(MemberLabel(TopLevel{}, 1));
    ZfsVdev leaf(disk.get());
    ASSERT_EQ(leaf.kind, ZfsVdevLeaf);
    ZfsVdev none(nullptr);
    EXPECT_EQ(none.kind, ZfsVdevNone);
    EXPECT_TRUE(none.label.names.isEmpty());
    ZfsVdev emptyMirror(LabelOf("mirror"), {nullptr, nullptr});
    const struct {
        const char* name;
        const ZfsVdev* vdev;
        bool complete;
    } cases[] = {
        {"leaf", &leaf, true},
        {"none", &none, false},
        {"mirror, first slot empty", new ZfsVdev(LabelOf("mirror"), {nullptr, &leaf}), true},
        {"mirror, all slots empty", &emptyMirror, false},
        {"mirror, no children", new ZfsVdev(LabelOf("mirror"), {}), false},
        {"mirror over an unreadable leaf", new ZfsVdev(LabelOf("mirror"), {&none}), false},
        {"raidz1, one slot empty", new ZfsVdev(LabelOf("raidz", 1), {&leaf, nullptr, &leaf}), false},
        {"raidz1, all there", new ZfsVdev(LabelOf("raidz", 1), {&leaf, &leaf, &leaf}), true},
        {"raidz2, no children", new ZfsVdev(LabelOf("raidz", 2), {}), true},
        {"top level, no children", new ZfsVdev(LabelOf("top_level"), {}), true},
        {"top level over an empty mirror", new ZfsVdev(LabelOf("top_level"), {&emptyMirror}), false},
        {"top level with an empty slot", new ZfsVdev(LabelOf("top_level"), {&leaf, nullptr}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.vdev->IsComplete(), c.complete);
    }
    for (const auto& c : cases)
        if (c.vdev != &leaf && c.vdev != &none && c.vdev != &emptyMirror)
            delete c.vdev;
}

TEST(ZfsVdevTree, LayoutSumsTheTopLevelVdevs)
{
    TopLevel a;
    a.type = "disk";
    a.asize = 1ull << 30;
    TopLevel b = a;
    b.id = 1;
    b.guid = 0x71;
    auto diskA = Member(MemberLabel(a, 0x70));
    auto diskB = Member(MemberLabel(b, 0x71));
    ZfsVdev leafA(diskA.get()), leafB(diskB.get());
    ZfsVdev root(LabelOf("top_level"), {&leafA, &leafB});
    QVector<qint64> arrays{99}, shifts{99};
    EXPECT_EQ(root.GetLayout(&arrays, &shifts), 2ull << 30);
    EXPECT_EQ(arrays, (QVector<qint64>{30, 31}));
    EXPECT_EQ(shifts, (QVector<qint64>{20, 21}));

    ZfsVdev gap(LabelOf("top_level"), {nullptr, &leafB});
    EXPECT_EQ(gap.GetLayout(&arrays, &shifts), 1ull << 30);
    EXPECT_EQ(arrays, (QVector<qint64>{-1, 31}));
    EXPECT_EQ(shifts, (QVector<qint64>{-1, 21}));
    EXPECT_EQ(leafA.GetLayout(), 1ull << 30);
}

TEST(ZfsVdevTree, LeafTakesTheFirstSoundLabelCopy)
{
    // Under 512 KiB only the front copies can be read; the second one serves.
    auto small = std::make_unique<MemStorage>(quint64(384 * 1024 / 512));
    small->data.replace(0, 512, QByteArray(512, 'x'));
    const QByteArray label = MemberLabel(TopLevel{}, 1);
    small->data.replace(kZfsLabelBytes, kZfsLabelBytes / 2, label.left(kZfsLabelBytes / 2));
    ZfsVdev front(small.get());
    EXPECT_EQ(front.kind, ZfsVdevNone);   // the second copy runs past the end
    auto fits = std::make_unique<MemStorage>(quint64(2 * kZfsLabelBytes / 512));
    fits->data.replace(kZfsLabelBytes, label.size(), label);
    ZfsVdev second(fits.get());
    EXPECT_EQ(second.kind, ZfsVdevLeaf);
    EXPECT_EQ(second.label.GetUInt64("guid"), 1u);

    // A label only in the last copy of a larger member.
    auto large = std::make_unique<MemStorage>(quint64(8 << 20) / 512);
    large->data.fill('\0');
    large->data.replace(large->data.size() - kZfsLabelBytes, label.size(), label);
    EXPECT_EQ(ZfsVdev(large.get()).kind, ZfsVdevLeaf);
}

TEST(ZfsVdevTree, ReadsJoinChildrenAndSkipEmptyMirrorSlots)
{
    TopLevel a;
    a.type = "disk";
    a.asize = 8 * 512;
    TopLevel b = a;
    b.id = 1;
    auto diskA = Member(MemberLabel(a, 1));
    auto diskB = Member(MemberLabel(b, 2));
    Mark(diskA.get(), 0);
    Mark(diskB.get(), 1);
    ZfsVdev leafA(diskA.get()), leafB(diskB.get());
    EXPECT_EQ(leafA.Read(3, 2), Unit(0, 3) + Unit(0, 4));

    ZfsVdev root(LabelOf("top_level"), {&leafA, &leafB});
    EXPECT_EQ(root.Read(7, 3), Unit(0, 7) + Unit(1, 0) + Unit(1, 1));
    EXPECT_EQ(root.Read(8, 1), Unit(1, 0));
    EXPECT_TRUE(root.Read(15, 2).isEmpty());   // runs past the last child
    EXPECT_TRUE(root.Read(16, 1).isEmpty());
    EXPECT_TRUE(root.Read(0, 0).isEmpty());
    ZfsVdev gap(LabelOf("top_level"), {nullptr, &leafB});
    EXPECT_TRUE(gap.Read(8, 1).isEmpty());   // an empty slot on the way

    ZfsVdev mirror(LabelOf("mirror"), {nullptr, &leafB});
    EXPECT_EQ(mirror.Read(2, 1), Unit(1, 2));
    ZfsVdev lost(LabelOf("mirror"), {nullptr, nullptr});
    EXPECT_TRUE(lost.Read(2, 1).isEmpty());
    // A failed member read is an empty result, never a short one.
    diskB->badSectors.insert(kDataStart / 512 + 5);
    EXPECT_TRUE(mirror.Read(4, 2).isEmpty());
}

struct Raidz {
    TopLevel top;
    std::vector<std::unique_ptr<MemStorage>> disks;
    std::vector<std::unique_ptr<ZfsVdev>> leaves;
    std::unique_ptr<ZfsVdev> vdev;

    Raidz(int n, quint64 parity, quint64 ashift, int dataUnits = 64)
    {
        top.type = "raidz";
        top.parity = parity;
        top.ashift = ashift;
        for (int i = 0; i < n; ++i)
            top.disks.append({quint64(0x100 + i), quint64(i)});
        QVector<ZfsVdev*> table;
        for (int i = 0; i < n; ++i) {
            disks.push_back(Member(MemberLabel(top, quint64(0x100 + i)), dataUnits));
            Mark(disks.back().get(), i, dataUnits);
            leaves.push_back(std::make_unique<ZfsVdev>(disks.back().get()));
            table.append(leaves.back().get());
        }
        vdev = std::make_unique<ZfsVdev>(leaves[0]->label, table);
    }
    QByteArray Sector(int child, int row, int unitsPerSector) const
    {
        QByteArray bytes;
        for (int u = 0; u < unitsPerSector; ++u)
            bytes += Unit(child, row * unitsPerSector + u);
        return bytes;
    }
};

// Raidz columns are sectors of the pool (2^ashift bytes), not 512-byte units.
TEST(ZfsVdevTree, RaidzReadsWholeSectorsOfThePool)
{
    Raidz z(3, 1, 12);
    ASSERT_EQ(z.vdev->kind, ZfsVdevRaidz1);
    // Two sectors at offset 0: parity in column 0, data in columns 1 and 2 of row 0.
    EXPECT_EQ(z.vdev->Read(0, 16), z.Sector(1, 0, 8) + z.Sector(2, 0, 8));
    // A block of three sectors at sector 4 (row 1, column 1): parity in column
    // 1, data in column 2 (two rows) and column 0 of the next row.
    EXPECT_EQ(z.vdev->Read(32, 24), z.Sector(2, 1, 8) + z.Sector(2, 2, 8) + z.Sector(0, 2, 8));
    // Less than a sector: the front of the block's first sector.
    EXPECT_EQ(z.vdev->Read(0, 3), z.Sector(1, 0, 8).left(3 * 512));
    // Not on a sector boundary of the pool: no block starts there.
    EXPECT_TRUE(z.vdev->Read(4, 8).isEmpty());

    Raidz small(3, 1, 9);
    EXPECT_EQ(small.vdev->Read(0, 2), Unit(1, 0) + Unit(2, 0));
    Raidz two(4, 2, 9);
    ASSERT_EQ(two.vdev->kind, ZfsVdevRaidz2);
    EXPECT_EQ(two.vdev->Read(1, 3), Unit(3, 0) + Unit(3, 1) + Unit(0, 1));
}

// In every other MiB of a raidz1 vdev the parity and the first data column
// trade places.
TEST(ZfsVdevTree, Raidz1SwapsParityInOddMegabytes)
{
    Raidz z(3, 1, 9, 700);
    // Offset 2048 units (1 MiB): row 682, column 2. The first data column
    // would lie in column 0 of row 683; it takes the parity's place instead.
    EXPECT_EQ(z.vdev->Read(2048, 2), Unit(2, 682) + Unit(1, 683));
    EXPECT_EQ(z.vdev->Read(2048 - 3, 2), Unit(0, 682) + Unit(1, 682));   // no swap below 1 MiB
    Raidz two(3, 2, 9, 700);
    EXPECT_EQ(two.vdev->Read(2048, 1), Unit(1, 683));   // raidz2 never swaps
}

TEST(ZfsVdevTree, RaidzReadsFailOnlyWhereDataLiesOnAMissingChild)
{
    Raidz z(3, 1, 9);
    z.vdev->children[0] = nullptr;
    EXPECT_FALSE(z.vdev->IsComplete());
    // Column 0 holds only parity for a block at offset 0.
    EXPECT_EQ(z.vdev->Read(0, 2), Unit(1, 0) + Unit(2, 0));
    EXPECT_TRUE(z.vdev->Read(1, 2).isEmpty());
}

// ---- Pools assembled from their members ----

struct PoolMembers {
    std::vector<std::unique_ptr<MemStorage>> disks;
    ZfsPool pool;
    MemStorage* Add(const QByteArray& label)
    {
        disks.push_back(Member(label));
        pool.members.append(disks.back().get());
        pool.Assemble();
        return disks.back().get();
    }
    const ZfsVdev* Root() const
    {
        return pool.WithRoot([](const ZfsVdev* root) { return root; });
    }
};

TopLevel Mirror2()
{
    TopLevel t;
    t.disks = {{0x101, 0}, {0x102, 1}};
    return t;
}

TEST(ZfsPoolAssembly, MirrorMembersJoinOneAtATime)
{
    PoolMembers m;
    const TopLevel top = Mirror2();
    m.Add(MemberLabel(top, 0x102));
    ASSERT_NE(m.Root(), nullptr);
    EXPECT_EQ(m.Root()->kind, ZfsVdevTopLevel);
    ASSERT_EQ(m.Root()->children.size(), 1);
    const ZfsVdev* mirror = m.Root()->children[0];
    EXPECT_EQ(mirror->kind, ZfsVdevMirror);
    ASSERT_EQ(mirror->children.size(), 2);
    EXPECT_EQ(mirror->children[0], nullptr);
    ASSERT_NE(mirror->children[1], nullptr);
    EXPECT_TRUE(m.pool.IsComplete());
    EXPECT_EQ(m.pool.GetLayout(), top.asize);
    // The root's label: the pool's guid, one child per data vdev.
    const NvList& label = m.Root()->label;
    EXPECT_EQ(label.GetUInt64("guid"), 0xABCDEFu);
    EXPECT_EQ(label.GetUInt64("top_guid"), 0xABCDEFu);
    EXPECT_EQ(label.GetUInt64("vdev_children"), 1u);
    EXPECT_EQ(label.GetString("vdev_tree->type"), QStringLiteral("top_level"));
    EXPECT_EQ(label.GetUInt64("vdev_tree->children[0]->guid"), 0x102u);
    EXPECT_EQ(label.CountChildren("vdev_tree->children"), 1);
    EXPECT_TRUE(label.GetString("features_for_read->").isEmpty());
    EXPECT_EQ(label.GetUInt64("vdev_tree->asize"), 0u);

    m.Add(MemberLabel(top, 0x101));
    mirror = m.Root()->children[0];
    ASSERT_EQ(mirror->children.size(), 2);
    EXPECT_NE(mirror->children[0], nullptr);
    EXPECT_NE(mirror->children[1], nullptr);
    EXPECT_EQ(mirror->children[0]->label.GetUInt64("guid"), 0x101u);
}

TEST(ZfsPoolAssembly, RaidzIsCompleteOnlyWithEveryDisk)
{
    PoolMembers m;
    TopLevel top;
    top.type = "raidz";
    top.parity = 1;
    top.disks = {{0x101, 0}, {0x102, 1}, {0x103, 2}};
    m.Add(MemberLabel(top, 0x101));
    EXPECT_FALSE(m.pool.IsComplete());
    m.Add(MemberLabel(top, 0x103));
    EXPECT_FALSE(m.pool.IsComplete());
    m.Add(MemberLabel(top, 0x102));
    EXPECT_TRUE(m.pool.IsComplete());
    EXPECT_EQ(m.Root()->children[0]->kind, ZfsVdevRaidz1);
}

TEST(ZfsPoolAssembly, TopLevelSlots)
{
    auto single = [](quint64 id, quint64 guid, bool log = false) {
        TopLevel t;
        t.type = "disk";
        t.id = id;
        t.guid = guid;
        t.children = 2;
        t.asize = (id + 1) << 20;
        t.log = log;
        return t;
    };
    {
        SCOPED_TRACE("only vdev 1: slot 0 empty");
        PoolMembers m;
        m.Add(MemberLabel(single(1, 0x71), 0x71));
        EXPECT_EQ(m.Root(), nullptr);
        EXPECT_EQ(m.pool.GetLayout(), 0u);
        EXPECT_FALSE(m.pool.IsComplete());
    }
    {
        SCOPED_TRACE("only vdev 0");
        PoolMembers m;
        m.Add(MemberLabel(single(0, 0x70), 0x70));
        ASSERT_NE(m.Root(), nullptr);
        EXPECT_EQ(m.Root()->children.size(), 1);
        EXPECT_TRUE(m.pool.IsComplete());
        EXPECT_EQ(m.pool.GetLayout(), 1u << 20);
    }
    {
        SCOPED_TRACE("both, the later one found first");
        PoolMembers m;
        m.Add(MemberLabel(single(1, 0x71), 0x71));
        m.Add(MemberLabel(single(0, 0x70), 0x70));
        ASSERT_NE(m.Root(), nullptr);
        EXPECT_EQ(m.pool.GetLayout(), 3u << 20);
        EXPECT_EQ(m.Root()->children[0]->label.GetUInt64("guid"), 0x70u);
    }
    {
        SCOPED_TRACE("vdev 1 is a log device");
        PoolMembers m;
        m.Add(MemberLabel(single(0, 0x70), 0x70));
        m.Add(MemberLabel(single(1, 0x71, true), 0x71));
        ASSERT_NE(m.Root(), nullptr);
        EXPECT_EQ(m.Root()->children.size(), 1);
    }
}

TEST(ZfsPoolAssembly, InconsistentConfigurationsGiveNoRoot)
{
    const TopLevel mirror = Mirror2();
    TopLevel badId = mirror;
    badId.disks = {{0x101, 0}, {0x102, 5}};   // child id outside the child table
    TopLevel badTop = mirror;
    badTop.id = 3;                            // top-level id beyond vdev_children
    const struct {
        const char* name;
        QByteArray label;
    } cases[] = {
        {"child id outside the table", MemberLabel(badId, 0x102)},
        {"top-level id outside the slots", MemberLabel(badTop, 0x101)},
        {"top guid not the vdev's", MemberLabel(mirror, 0x101).replace(U64("top_guid", 0x70), U64("top_guid", 0x71))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PoolMembers m;
        m.Add(c.label);
        EXPECT_EQ(m.Root(), nullptr);
        EXPECT_FALSE(m.pool.IsComplete());
    }
}

TEST(ZfsPoolAssembly, MembersOfAnotherPoolOrVersionAreLeftOut)
{
    PoolMembers m;
    const TopLevel top = Mirror2();
    m.Add(MemberLabel(top, 0x101));
    m.Add(MemberLabel(top, 0x102, 0x999));   // another pool's guid
    const ZfsVdev* mirror = m.Root()->children[0];
    EXPECT_EQ(mirror->children[1], nullptr);
    m.Add(MemberLabel(top, 0x102, 0xABCDEF, 28));   // another version
    EXPECT_EQ(m.Root()->children[0]->children[1], nullptr);
    auto blank = std::make_unique<MemStorage>(quint64(1024));
    m.pool.members.prepend(blank.get());   // no label at all: sets neither version nor guid
    m.pool.Assemble();
    ASSERT_NE(m.Root(), nullptr);
    EXPECT_NE(m.Root()->children[0]->children[0], nullptr);
}

// A member storage that holds its data reads until the test lets them go.
class GatedStorage : public MemStorage {
public:
    using MemStorage::MemStorage;
    QSemaphore entered, release;
    std::atomic<bool> gate{false};
    bool TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error) override
    {
        if (read && gate && sector >= quint64(kDataStart / 512)) {
            entered.release();
            release.acquire();
        }
        return MemStorage::TransferSectors(read, sector, count, buffer, error);
    }
};

TEST(ZfsPoolAssembly, ReassemblyWaitsForReadsInProgress)
{
    const TopLevel top = Mirror2();
    GatedStorage disk(quint64(kDataStart / 512 + 64));
    const QByteArray label = MemberLabel(top, 0x101);
    disk.data.replace(0, label.size(), label);
    Mark(&disk, 7);
    ZfsPool pool;
    pool.members.append(&disk);
    pool.Assemble();
    disk.gate = true;

    QByteArray read;
    std::unique_ptr<QThread> reader(QThread::create([&] { read = pool.Read(5, 1); }));
    reader->start();
    ASSERT_TRUE(disk.entered.tryAcquire(1, 10000));
    // The reader is inside the tree; a member joins.
    std::atomic<bool> assembled{false};
    auto second = Member(MemberLabel(top, 0x102));
    std::unique_ptr<QThread> joiner(QThread::create([&] {
        pool.members.append(second.get());
        pool.Assemble();
        assembled = true;
    }));
    joiner->start();
    QThread::msleep(200);
    EXPECT_FALSE(assembled) << "the tree was rebuilt under a reader";
    disk.gate = false;
    disk.release.release();
    ASSERT_TRUE(reader->wait(10000));
    ASSERT_TRUE(joiner->wait(10000));
    EXPECT_TRUE(assembled);
    EXPECT_EQ(read, Unit(7, 5));
    EXPECT_TRUE(pool.IsComplete());
}

} // namespace

/*
 * Checks a RAID handle against member disks laid out independently by the helpers here, so an
 * error in the handle's address arithmetic cannot hide in the expected data. Helpers split one
 * logical byte array into in-memory disks, a handle is built over pointers to them, and reads
 * through it must give the logical bytes back. Tests also cover set validation, writes, lost and
 * failing members, regions of a source disk, concurrent readers and nested sets. Read and write
 * counters on the disks show which members a request reached. Handles work on raw pointers, so the
 * disks are declared first and outlive them.
 */
#include "DeviceTestDoubles.h"

#include "CDevice.h"
#include "Devices/CRaidHandle.h"
#include "Root/CRoot.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Sector size of the in-memory disks; byte positions in the expected data are sector numbers times
// this.
constexpr int kSector = 512;

using Members = std::vector<std::unique_ptr<MemStorage>>;

// The length must be a multiple of the sector size, since the sector count is rounded down.
std::unique_ptr<MemStorage> Disk(const QByteArray& bytes)
{
    auto disk = std::make_unique<MemStorage>(quint64(bytes.size()) / kSector);
    disk->data = bytes;
    return disk;
}

// The list borrows the disks; the Members vector keeps owning them and must outlive a handle built
// from the list.
QVector<cStorage*> Pointers(const Members& members)
{
    QVector<cStorage*> list;
    for (const auto& m : members)
        list.append(m.get());
    return list;
}

// Stripe units dealt to the members in turn.
Members LayStripe(const QByteArray& logical, int n, int unitBytes)
{
    // Each image gets an equal share, so the data must fill whole rows of n units. Otherwise the
    // copy of the last units would run past the end of an image.
    std::vector<QByteArray> images(size_t(n), QByteArray(logical.size() / n, '\0'));
    // Unit u goes to member u % n at row u / n. With four members, unit 6 lands on member 2, one
    // unit into its image.
    for (int u = 0; u < logical.size() / unitBytes; ++u)
        memcpy(images[size_t(u % n)].data() + (u / n) * unitBytes, logical.constData() + u * unitBytes,
               size_t(unitBytes));
    Members members;
    for (const auto& image : images)
        members.push_back(Disk(image));
    return members;
}

// md's RAID 5 layouts: parity starts on the last disk and moves left (left) or
// starts on the first and moves right (right); data fills the other disks in
// disk order (asymmetric) or starting on the disk after parity, wrapping (symmetric).
Members LayRaid5(const QByteArray& logical, int n, int unitBytes, bool left, bool symmetric)
{
    // A row holds n - 1 data units and one parity unit; logical data that does not fill a whole
    // row is dropped, so callers pass full rows.
    const int rows = logical.size() / unitBytes / (n - 1);
    std::vector<QByteArray> images(size_t(n), QByteArray(rows * unitBytes, '\0'));
    for (int r = 0; r < rows; ++r) {
        // With four disks, left puts parity on 3, 2, 1, 0 and then 3 again; right puts it on 0, 1,
        // 2, 3 and then 0 again.
        const int parityDisk = left ? n - 1 - r % n : r % n;
        // dataDisks[j] is the disk of the row's j-th data unit. Only one of the two loops below
        // runs, as the flag is part of their conditions. With parity on disk 2 of four, symmetric
        // gives 3, 0, 1 and asymmetric gives 0, 1, 3.
        std::vector<int> dataDisks;
        for (int j = 1; j < n && symmetric; ++j)
            dataDisks.push_back((parityDisk + j) % n);
        for (int d = 0; d < n && !symmetric; ++d)
            if (d != parityDisk)
                dataDisks.push_back(d);
        // Starts at zero because XOR with zero changes nothing, so after the loop it is the XOR of
        // the row's data units and any one of them can be rebuilt from the rest.
        QByteArray parity(unitBytes, '\0');
        for (int j = 0; j < n - 1; ++j) {
            // Row r begins at logical unit r * (n - 1): with four disks, row 1 holds units 3, 4
            // and 5.
            const char* unit = logical.constData() + (r * (n - 1) + j) * unitBytes;
            memcpy(images[size_t(dataDisks[size_t(j)])].data() + r * unitBytes, unit, size_t(unitBytes));
            for (int b = 0; b < unitBytes; ++b)
                parity[b] = char(parity[b] ^ unit[b]);
        }
        memcpy(images[size_t(parityDisk)].data() + r * unitBytes, parity.constData(), size_t(unitBytes));
    }
    Members members;
    for (const auto& image : images)
        members.push_back(Disk(image));
    return members;
}

// Reads the whole storage in requests of varied size and start.
QByteArray ReadAllVaried(cStorage* storage, quint32 seed)
{
    const quint64 total = storage->GetTotalSectors();
    QByteArray out(int(total * kSector), '\0');
    QRandomGenerator gen(seed);
    quint64 sector = 0;
    while (sector < total) {
        // Between 1 and 70 sectors, cut to what is left. With 16-sector units that gives requests
        // inside one unit as well as requests over several rows, and the count is never zero, so
        // the loop ends even when reads fail.
        const quint32 count = quint32(qMin<quint64>(1 + gen.bounded(70), total - sector));
        // Preset to a value other than 0, so a successful read that leaves the error unset is
        // noticed.
        int error = -1;
        EXPECT_TRUE(storage->ReadSectors(sector, count, out.data() + sector * kSector, &error)) << sector;
        EXPECT_EQ(error, 0);
        sector += count;
    }
    return out;
}

// Ties a RAID 5 kind to the two flags that make LayRaid5 build the same layout.
struct LayoutCase {
    RaidKind kind;
    bool left;
    bool symmetric;
};

} // namespace

TEST(RaidHandle, SetsAreValidatedAndSized)
{
    // Three disks of 1000, 1200 and 1100 sectors striped in 64-sector units.
    MemStorage a(1000), b(1200), c(1100);
    // The smallest member sets the share: 1000 sectors hold 15 whole units of 64, which is 960 per
    // member and 2880 for three.
    quint64 size = 0;
    CRaidHandle stripe(nullptr, nullptr, RaidStripe, {&a, &b, &c}, {}, {}, kSector, 64, &size);
    EXPECT_EQ(size, 2880u);
    QVector<quint64> sizes;
    stripe.GetLayout(nullptr, nullptr, &sizes);
    EXPECT_EQ(sizes, QVector<quint64>({960, 960, 960}));

    // An expected size of 0 means the set is refused. Starts and sizes may be shorter than the
    // member list: a missing start counts as 0 and a missing size as the rest of the member. So
    // {100} over a and b gives 900 + 1200, and start 900 with size 500 leaves only 100 of a's 1000
    // sectors.
    struct Case {
        const char* what;
        RaidKind kind;
        QVector<cStorage*> members;
        QVector<quint64> starts;
        QVector<quint64> sizes;
        unsigned stripe;
        quint64 expected;
    } cases[] = {
        {"spanned sums sizes", RaidSpanned, {&a, &b}, {100}, {}, 0, 900 + 1200},
        {"given size is capped at the member end", RaidSpanned, {&a}, {900}, {500}, 0, 100},
        {"mirror takes the smallest", RaidMirror, {&a, &b, &c}, {}, {}, 0, 1000},
        {"raid 5 uses n-1 members", RaidRaid5LeftAsymmetric, {&a, &b, &c}, {}, {}, 64, 1920},
        {"raid 5 with one missing member", RaidRaid5RightSymmetric, {&a, nullptr, &c}, {}, {}, 64, 1920},
        {"raid 5 with two missing members", RaidRaid5LeftSymmetric, {&a, nullptr, nullptr}, {}, {}, 64, 0},
        {"raid 5 needs three members", RaidRaid5LeftAsymmetric, {&a, &b}, {}, {}, 64, 0},
        {"same member twice", RaidSpanned, {&a, &a}, {}, {}, 0, 0},
        {"start beyond the member", RaidSpanned, {&a}, {1000}, {}, 0, 0},
        {"size zero", RaidSpanned, {&a, &b}, {}, {0, 0}, 0, 0},
        {"stripe without a unit", RaidStripe, {&a, &b}, {}, {}, 0, 0},
        {"stripe unit larger than a member", RaidStripe, {&a, &b}, {}, {}, 2000, 0},
        {"stripe with a missing member", RaidStripe, {&a, nullptr}, {}, {}, 64, 0},
        {"mirror of one", RaidMirror, {&a}, {}, {}, 0, 0},
        {"no kind", RaidNone, {&a}, {}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        // Preset so that a refused set has to store 0 itself. The constructor reports refusal only
        // through the size, and the handle must still answer calls.
        quint64 got = 12345;
        CRaidHandle handle(nullptr, nullptr, c.kind, c.members, c.starts, c.sizes, kSector, c.stripe, &got);
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_EQ(handle.GetTotalSectors(), c.expected) << c.what;
    }
}

TEST(RaidHandle, LayoutsReadLikeMembersBuiltByHand)
{
    const int unit = 16 * kSector;
    const LayoutCase parityCases[] = {
        {RaidRaid5LeftAsymmetric, true, false},
        {RaidRaid5LeftSymmetric, true, true},
        {RaidRaid5RightAsymmetric, false, false},
        {RaidRaid5RightSymmetric, false, true},
    };
    for (const LayoutCase& c : parityCases) {
        for (int n : {3, 4, 5}) {
            // Nine rows move parity through every member at least once, even with five members.
            // The seed differs by kind and member count, so the cases do not share data.
            const QByteArray logical = RandomBytes(unit * (n - 1) * 9, quint32(c.kind * 10 + n));
            Members members = LayRaid5(logical, n, unit, c.left, c.symmetric);
            quint64 size = 0;
            CRaidHandle raid(nullptr, nullptr, c.kind, Pointers(members), {}, {}, kSector, 16, &size);
            ASSERT_EQ(size * kSector, quint64(logical.size()));
            EXPECT_EQ(ReadAllVaried(&raid, 1), logical) << "kind " << c.kind << " members " << n;

            // Every member in turn missing: parity rebuilds its units.
            for (int gone = 0; gone < n; ++gone) {
                QVector<cStorage*> list = Pointers(members);
                // The empty slot stays in the list, because a member's position decides which
                // units it holds; leaving it out would shift the members after it.
                list[gone] = nullptr;
                CRaidHandle degraded(nullptr, nullptr, c.kind, list, {}, {}, kSector, 16, &size);
                EXPECT_EQ(ReadAllVaried(&degraded, 2), logical) << "kind " << c.kind << " without " << gone;
            }
        }
    }

    const QByteArray logical = RandomBytes(unit * 4 * 7, 99);
    Members striped = LayStripe(logical, 4, unit);
    CRaidHandle stripe(nullptr, nullptr, RaidStripe, Pointers(striped), {}, {}, kSector, 16, nullptr);
    EXPECT_EQ(ReadAllVaried(&stripe, 3), logical);

    // The parts are uneven, 112 and 336 sectors, so the join does not fall in the middle and
    // requests across it must be split between members of different size.
    Members halves;
    halves.push_back(Disk(logical.left(logical.size() / 4)));
    halves.push_back(Disk(logical.mid(logical.size() / 4)));
    CRaidHandle spanned(nullptr, nullptr, RaidSpanned, Pointers(halves), {}, {}, kSector, 0, nullptr);
    EXPECT_EQ(ReadAllVaried(&spanned, 4), logical);
}

TEST(RaidHandle, Raid5UnitsLieWhereTheLayoutPutsThem)
{
    // Four members, 16-sector units: data unit 3 (row 1) has parity on member 2
    // and lies on member 0 (left asymmetric) or member 3 (left symmetric).
    for (auto [kind, expected] : {std::pair<RaidKind, int>{RaidRaid5LeftAsymmetric, 0},
                                  std::pair<RaidKind, int>{RaidRaid5LeftSymmetric, 3}}) {
        // New disks for each kind, so the read counters start from zero.
        MemStorage m0(64), m1(64), m2(64), m3(64);
        MemStorage* all[] = {&m0, &m1, &m2, &m3};
        CRaidHandle raid(nullptr, nullptr, kind, {&m0, &m1, &m2, &m3}, {}, {}, kSector, 16, nullptr);
        QByteArray buffer(kSector, '\0');
        int error = 0;
        // Logical sector 53 is sector 5 of unit 3. That unit lies in row 1, so on its member it is
        // sector 16 + 5 = 21.
        ASSERT_TRUE(raid.ReadSectors(3 * 16 + 5, 1, buffer.data(), &error));
        // Only the member holding the unit is read; with all members present, a plain read leaves
        // parity alone.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(all[i]->reads.load(), i == expected ? 1 : 0) << "kind " << kind << " member " << i;
        EXPECT_EQ(buffer, all[expected]->data.mid((16 + 5) * kSector, kSector));
    }
}

namespace {

// Owns the disks of one set, so it has to stay alive as long as the handle that points at them.
struct LaidOut {
    RaidKind kind;
    Members members;
};

// A 4-member stripe and a 5-member RAID 5 set holding the same data in 16-sector units.
std::vector<LaidOut> StripeAndRaid5(const QByteArray& logical)
{
    // Both sets have four data units per row, so the same logical data fits each when its length
    // is a multiple of four units.
    const int unit = 16 * kSector;
    std::vector<LaidOut> sets;
    sets.push_back({RaidStripe, LayStripe(logical, 4, unit)});
    sets.push_back({RaidRaid5LeftSymmetric, LayRaid5(logical, 5, unit, true, true)});
    return sets;
}

} // namespace

// The units a request takes from one member lie side by side there: one read
// per member, however many units, also when the request starts and ends
// inside units.
TEST(RaidHandle, StripedReadsTakeOneReadPerMember)
{
    const QByteArray logical = RandomBytes(16 * kSector * 4 * 12, 41);
    for (LaidOut& c : StripeAndRaid5(logical)) {
        CRaidHandle raid(nullptr, nullptr, c.kind, Pointers(c.members), {}, {}, kSector, 16, nullptr);
        // Sectors 53 to 183 cover units 3 to 11, the first and last in part. In the RAID 5 set,
        // member 3 holds units 3 and 8 in rows 0 and 2 with a parity unit between them, so its
        // single read has to skip that unit.
        const quint64 first = 16 * 3 + 5;
        const quint32 count = 16 * 8 + 3;
        QByteArray buffer(int(count * kSector), '\0');
        int error = -1;
        ASSERT_TRUE(raid.ReadSectors(first, count, buffer.data(), &error)) << "kind " << c.kind;
        EXPECT_EQ(error, 0);
        EXPECT_EQ(buffer, logical.mid(int(first * kSector), buffer.size())) << "kind " << c.kind;
        for (const auto& member : c.members) {
            // Reads made of several pieces have their own counter; the ordinary one staying at 0
            // shows that no unit was fetched separately.
            EXPECT_EQ(member->pieceReads.load(), 1) << "kind " << c.kind;
            EXPECT_EQ(member->reads.load(), 0) << "kind " << c.kind;
        }
    }
}

// The same over devices of raw image files: the members' pieces go down to
// the files in one read each, the RAID 5 parity units passed over.
TEST(RaidHandle, MembersOnImageFilesReadAsLaidOut)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto* root = new CRoot;
    const QByteArray logical = RandomBytes(16 * kSector * 4 * 10, 43);
    // Runs on across both sets, so the second set does not overwrite the image files of the first.
    int file = 0;
    for (LaidOut& c : StripeAndRaid5(logical)) {
        QVector<cStorage*> devices;
        for (const auto& member : c.members) {
            const QString path = dir.filePath(QStringLiteral("m%1.img").arg(file++));
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(member->data) == member->data.size());
            // QFile buffers writes; closing puts all bytes in the file before the device is opened
            // on it.
            out.close();
            devices.append(root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, kSector, 0, 0));
            ASSERT_TRUE(devices.last());
        }
        CRaidHandle raid(nullptr, nullptr, c.kind, devices, {}, {}, kSector, 16, nullptr);
        EXPECT_EQ(ReadAllVaried(&raid, 6), logical) << "kind " << c.kind;
        // One request for all 640 sectors, so each member delivers its whole share at once.
        QByteArray whole(logical.size(), '\0');
        int error = -1;
        ASSERT_TRUE(raid.ReadSectors(0, quint32(whole.size() / kSector), whole.data(), &error));
        EXPECT_EQ(whole, logical) << "kind " << c.kind;

        // Threads at once: each reads its members together on its own ring,
        // or the ordinary way while another thread holds a member file.
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The thread number is captured by value because the loop changes it while threads
            // run. Generator and buffer belong to each thread; the handle is shared, which is what
            // is tested.
            threads.emplace_back([&, t] {
                QRandomGenerator gen(quint32(t + 7));
                QByteArray buffer(96 * kSector, '\0');
                for (int i = 0; i < 300; ++i) {
                    const quint32 count = 1 + gen.bounded(96);
                    // The upper bound is exclusive, so these requests stop short of the last
                    // sector; the sequential reads above cover it. The set must be larger than the
                    // longest request, here 640 against 96 sectors.
                    const quint64 sector = gen.bounded(quint32(raid.GetTotalSectors() - count));
                    int e = 0;
                    if (!raid.ReadSectors(sector, count, buffer.data(), &e) ||
                        memcmp(buffer.constData(), logical.constData() + sector * kSector, count * kSector) != 0)
                        ++wrong;
                }
            });
        }
        // All threads must end before the counter is judged and before the handle they use goes
        // out of scope.
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(wrong.load(), 0) << "kind " << c.kind;
    }
    // The handles over the root's devices are gone with their loop rounds by now, and the root
    // must accept its deletion.
    EXPECT_TRUE(root->DeleteIfIdle());
}

// Both ways are tried first; then the faster one is taken and the other
// tried again now and then, more rarely when it is far slower.
TEST(RaidHandle, SeparateMembersGoSideBySideOnlyWhileThatIsFaster)
{
    // The order of calls matters: the first choice is one after another, and once that has a time,
    // the untried side by side way is chosen even though nothing is known of its speed.
    CRaidHandle::ReadPace pace;
    EXPECT_FALSE(pace.ChooseSideBySide());
    pace.Record(false, 1.0);
    EXPECT_TRUE(pace.ChooseSideBySide());
    pace.Record(true, 0.5);
    // Counts the side by side choices. Every call moves the pace's state on, although no times are
    // recorded here, so the averages stay as they are.
    auto sideBySideShare = [&pace](int rounds) {
        int sideBySide = 0;
        for (int i = 0; i < rounds; ++i)
            sideBySide += pace.ChooseSideBySide() ? 1 : 0;
        return sideBySide;
    };
    EXPECT_EQ(sideBySideShare(640), 630) << "one in 64 rounds tries one after another";
    pace.Record(true, 4.0);   // the average turns: 0.5 x 3/4 + 4 x 1/4 = 1.375
    EXPECT_FALSE(pace.ChooseSideBySide());
    // The average goes from 1.375 to 1.375 x 3/4 + 20 x 1/4 = 6.03 and then to 9.52, over nine
    // times the 1.0 of the other way.
    pace.Record(true, 20.0);
    pace.Record(true, 20.0);
    // 1024 rounds span two whole periods of 512, so the count does not depend on where in a period
    // they start.
    EXPECT_EQ(sideBySideShare(64 * 8 * 2), 2) << "far slower: one in 512";
}

TEST(RaidHandle, Raid5RebuildsAFailingMemberRead)
{
    const int unit = 8 * kSector;
    const QByteArray logical = RandomBytes(unit * 3 * 4, 7);
    Members members = LayRaid5(logical, 4, unit, false, true);
    // With 8-sector units these lie in rows 0, 1 and 2. Member 1 holds data in rows 0 and 2, so
    // sectors 3 and 20 must be rebuilt. In row 1 it holds parity, so sector 9 is not needed for a
    // read.
    members[1]->badSectors = {3, 9, 20};
    CRaidHandle raid(nullptr, nullptr, RaidRaid5RightSymmetric, Pointers(members), {}, {}, kSector, 8, nullptr);
    EXPECT_EQ(ReadAllVaried(&raid, 5), logical);

    // Two failures in one row cannot be rebuilt.
    members[2]->badSectors = {3};
    QByteArray buffer(unit * 3, '\0');
    int error = 0;
    // 24 sectors are exactly row 0, where members 1 and 2 now both fail at sector 3. Parity
    // replaces one lost unit per row, so the request must fail with an error set.
    EXPECT_FALSE(raid.ReadSectors(0, 24, buffer.data(), &error));
    EXPECT_EQ(error, 23);
}

TEST(RaidHandle, WritesLandWhereTheLayoutSays)
{
    const int unit = 4 * kSector;
    const QByteArray before = RandomBytes(unit * 3 * 5, 11);
    const QByteArray after = RandomBytes(before.size(), 12);

    Members striped = LayStripe(before, 3, unit);
    CRaidHandle stripe(nullptr, nullptr, RaidStripe, Pointers(striped), {}, {}, kSector, 4, nullptr);
    int error = -1;
    ASSERT_TRUE(stripe.WriteSectors(0, quint32(after.size() / kSector), after.constData(), &error));
    // Laying the new data out by hand and comparing whole images checks both the content and the
    // place of each written unit.
    Members expected = LayStripe(after, 3, unit);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(striped[size_t(i)]->data, expected[size_t(i)]->data) << i;

    Members mirrored;
    mirrored.push_back(Disk(before));
    mirrored.push_back(Disk(before));
    CRaidHandle mirror(nullptr, nullptr, RaidMirror, Pointers(mirrored), {}, {}, kSector, 0, nullptr);
    ASSERT_TRUE(mirror.WriteSectors(2, 3, after.constData(), &error));
    // Each copy must have the new sectors, whichever one a later read picks.
    for (const auto& m : mirrored)
        EXPECT_EQ(m->data.mid(2 * kSector, 3 * kSector), after.left(3 * kSector));

    // A byte write inside one sector reads that sector and writes it back whole.
    const QByteArray old0 = striped[0]->data.left(kSector);
    // The full write above has already been counted, so the counters are cleared before the byte
    // write.
    striped[0]->reads = 0;
    striped[0]->writes = 0;
    ASSERT_TRUE(stripe.WriteBytes(500, 10, "0123456789", &error));
    EXPECT_EQ(striped[0]->reads.load(), 1);
    EXPECT_EQ(striped[0]->writes.load(), 1);
    EXPECT_EQ(striped[0]->data.mid(500, 10), QByteArray("0123456789"));
    EXPECT_EQ(striped[0]->data.left(500), old0.left(500));
    // Bytes 510 and 511 are the rest of the sector after the ten written ones.
    EXPECT_EQ(striped[0]->data.mid(510, 2), old0.mid(510, 2));

    // Byte reads across sector and unit boundaries.
    QByteArray bytes(3000, '\0');
    // Bytes 1000 to 3999 start inside sector 1 and end inside sector 7, crossing at byte 2048 from
    // the first member's unit to the second's.
    ASSERT_TRUE(stripe.ReadBytes(1000, 3000, bytes.data(), &error));
    QByteArray whole(int(stripe.GetTotalSize()), '\0');
    ASSERT_TRUE(stripe.ReadSectors(0, quint32(stripe.GetTotalSectors()), whole.data(), &error));
    EXPECT_EQ(bytes, whole.mid(1000, 3000));
}

TEST(RaidHandle, WritesRefusedWhereTheSetIsReadOnly)
{
    MemStorage a(64), b(64), c(64);
    // RAID 5 and region handles refuse writes with different codes, 1 and 5. A mirror takes writes
    // only while no member is detached, since the copies would otherwise drift apart.
    CRaidHandle raid5(nullptr, nullptr, RaidRaid5LeftAsymmetric, {&a, &b, &c}, {}, {}, kSector, 8, nullptr);
    CRaidHandle region(nullptr, &a, 0, 32, kSector, nullptr);
    CRaidHandle mirror(nullptr, nullptr, RaidMirror, {&a, &b}, {}, {}, kSector, 0, nullptr);
    QByteArray buffer(kSector, 'x');
    int error = 0;
    EXPECT_FALSE(raid5.WriteSectors(0, 1, buffer.constData(), &error));
    EXPECT_EQ(error, 1);
    EXPECT_FALSE(region.WriteSectors(0, 1, buffer.constData(), &error));
    EXPECT_EQ(error, 5);
    EXPECT_FALSE(raid5.IsWritable());
    EXPECT_FALSE(region.IsWritable());
    EXPECT_TRUE(mirror.IsWritable());
    mirror.DetachMember(&b);
    EXPECT_FALSE(mirror.IsWritable());
    // The refusals must come before any member is reached, so all write counters are still 0.
    EXPECT_EQ(a.writes.load() + b.writes.load() + c.writes.load(), 0);

    // Past the end: clipped like every storage, never sent to a member.
    EXPECT_FALSE(raid5.ReadSectors(raid5.GetTotalSectors(), 1, buffer.data(), &error));
    // The variable still held 5 from the refused region write, so the read itself has to set 0: a
    // request with nothing left to read fails without a device error.
    EXPECT_EQ(error, 0);
}

TEST(RaidHandle, MirrorReadsAlternateAndSurviveADetachedMember)
{
    MemStorage a(32), b(32);
    // Equal copies, so it does not matter which member serves a read.
    b.data = a.data;
    CRaidHandle mirror(nullptr, nullptr, RaidMirror, {&a, &b}, {}, {}, kSector, 0, nullptr);
    QByteArray buffer(kSector, '\0');
    int error = 0;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(mirror.ReadSectors(quint64(i), 1, buffer.data(), &error));
    EXPECT_EQ(a.reads.load(), 2);
    EXPECT_EQ(b.reads.load(), 2);

    // The copies no longer agree, so a read still sent to the detached member shows up in the
    // comparison.
    b.data.fill('\x55');
    mirror.DetachMember(&b);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(mirror.ReadSectors(3, 1, buffer.data(), &error));
        EXPECT_EQ(buffer, a.data.mid(3 * kSector, kSector));
    }

    // A failing member falls over to the other one.
    MemStorage c(32), d(32);
    d.data = c.data;
    c.badSectors = {7};
    CRaidHandle pair(nullptr, nullptr, RaidMirror, {&c, &d}, {}, {}, kSector, 0, nullptr);
    // Reads take turns between members, so three in a row begin at the failing one at least once.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(pair.ReadSectors(7, 1, buffer.data(), &error));
        EXPECT_EQ(buffer, d.data.mid(7 * kSector, kSector));
    }
}

TEST(RaidHandle, RegionMapsSectorsOfAnotherSize)
{
    // 4096-byte sectors over a 512-byte disk from sector 2048, 80 source sectors.
    MemStorage disk(4096);
    quint64 size = 0;
    // The start and length count source sectors of 512 bytes, while the result counts sectors of
    // 4096: 80 / 8 = 10. Region sector 1 therefore begins 4096 bytes after source sector 2048.
    CRaidHandle region(nullptr, &disk, 2048, 80, 4096, &size);
    EXPECT_EQ(size, 10u);
    QByteArray buffer(4096, '\0');
    int error = -1;
    ASSERT_TRUE(region.ReadSectors(1, 1, buffer.data(), &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(buffer, disk.data.mid(2048 * 512 + 4096, 4096));

    quint64 invalid = 1;
    // The disk's sectors end at 4095, so a region starting at 4096 has nothing to cover and gets
    // size 0.
    CRaidHandle beyond(nullptr, &disk, 4096, 1, 512, &invalid);
    EXPECT_EQ(invalid, 0u);
    CRaidHandle noSource(nullptr, nullptr, 0, 1, 512, &invalid);
    EXPECT_EQ(invalid, 0u);
    // This form takes a byte offset before the start sector. It must be smaller than a source
    // sector, so 512 is refused.
    CRaidHandle offsetTooLarge(nullptr, &disk, 512u, 0, 8, 512, &invalid);
    EXPECT_EQ(invalid, 0u);
}

TEST(RaidHandle, RegionEndingAtItsSourceEndReadsItsLastBytes)
{
    // 3000 sectors: the last 1 MiB block of the region runs past the source.
    MemStorage disk(3000);
    quint64 size = 0;
    CRaidHandle region(nullptr, &disk, 100, 2900, 512, &size);
    ASSERT_EQ(size, 2900u);
    QByteArray buffer(4 * kSector, '\0');
    int error = -1;
    // Region sectors 2896 to 2899 are source sectors 2996 to 2999, the very last. A block read not
    // cut to the source's end would fail here.
    ASSERT_TRUE(region.ReadSectors(2896, 4, buffer.data(), &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(buffer, disk.data.right(4 * kSector));
    EXPECT_EQ(ReadAllVaried(&region, 8), disk.data.mid(100 * kSector));

    // With a byte offset the region ends where the source's bytes end.
    CRaidHandle shifted(nullptr, &disk, 100u, 2000, 1000, 512, &size);
    ASSERT_EQ(size, 999u);
    ASSERT_TRUE(shifted.ReadSectors(998, 1, buffer.data(), &error));
    EXPECT_EQ(buffer.left(kSector), disk.data.mid(2000 * 512 + 100 + 998 * 512, kSector));
    // In the middle of a disk the last sector may use the bytes after the region.
    CRaidHandle inside(nullptr, &disk, 100u, 10, 20, 512, &size);
    EXPECT_EQ(size, 20u);
    // The temporary buffer lives until the end of the full expression, so its pointer is valid for
    // the call.
    ASSERT_TRUE(inside.ReadSectors(0, 20, QByteArray(20 * kSector, '\0').data(), &error));
}

TEST(RaidHandle, ConcurrentReadsReturnCorrectData)
{
    const int unit = 8 * kSector;
    const QByteArray logical = RandomBytes(unit * 3 * 64, 21);
    Members members = LayRaid5(logical, 4, unit, true, false);
    QVector<cStorage*> list = Pointers(members);
    list[2] = nullptr;   // every third unit is rebuilt through the work buffer
    CRaidHandle raid5(nullptr, nullptr, RaidRaid5LeftAsymmetric, list, {}, {}, kSector, 8, nullptr);

    MemStorage source(8192);   // 4 MiB: four region blocks
    source.data = RandomBytes(source.data.size(), 22);
    CRaidHandle region(nullptr, &source, 0, 8192, 512, nullptr);

    Members mirrored;
    mirrored.push_back(Disk(logical));
    mirrored.push_back(Disk(logical));
    CRaidHandle mirror(nullptr, nullptr, RaidMirror, Pointers(mirrored), {}, {}, kSector, 0, nullptr);

    // Complete sets read each member once per request, on helper threads.
    Members whole = LayRaid5(logical, 4, unit, true, false);
    // Has its own disks, so this set with all members and the degraded one above do not share any.
    CRaidHandle fullRaid5(nullptr, nullptr, RaidRaid5LeftAsymmetric, Pointers(whole), {}, {}, kSector, 8, nullptr);
    Members striped = LayStripe(logical, 3, unit);
    CRaidHandle stripe(nullptr, nullptr, RaidStripe, Pointers(striped), {}, {}, kSector, 8, nullptr);

    struct Target {
        CRaidHandle* handle;
        const QByteArray* expected;
    } targets[] = {{&raid5, &logical}, {&region, &source.data}, {&mirror, &logical},
                   {&fullRaid5, &logical}, {&stripe, &logical}};

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            QRandomGenerator gen(quint32(t + 100));
            QByteArray buffer(64 * kSector, '\0');
            for (int i = 0; i < 400; ++i) {
                // Each thread steps through all five handles from its own starting point, so
                // different handles, and at times the same one, are read at once.
                const Target& target = targets[(t + i) % 5];
                const quint64 total = target.handle->GetTotalSectors();
                const quint32 count = 1 + gen.bounded(64);
                // The smallest set has 1536 sectors, well above the longest request of 64, so the
                // bound is never zero.
                const quint64 sector = gen.bounded(quint32(total - count));
                int error = 0;
                if (!target.handle->ReadSectors(sector, count, buffer.data(), &error)
                    || memcmp(buffer.constData(), target.expected->constData() + sector * kSector,
                              size_t(count) * kSector) != 0)
                    ++wrong;
            }
        });
    }
    // The joins come before the final check and before the handles and disks are destroyed.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(RaidHandle, LayoutAndNameExpandNestedSets)
{
    auto* a = new MemStorage(64);
    auto* b = new MemStorage(64);
    auto* c = new MemStorage(64);
    // Declared before the handles and so destroyed after them: the outer set deletes the inner one
    // while a and b still exist.
    std::unique_ptr<MemStorage> owned[] = {std::unique_ptr<MemStorage>(a), std::unique_ptr<MemStorage>(b),
                                           std::unique_ptr<MemStorage>(c)};
    // The outer set owns and deletes the inner one.
    auto* inner = new CRaidHandle(nullptr, nullptr, RaidStripe, {a, b}, {}, {}, kSector, 16, nullptr);
    // The inner stripe gives 128 sectors, and c, used from sector 4, gives 60.
    CRaidHandle outer(nullptr, nullptr, RaidSpanned, {inner, c}, {0, 4}, {}, kSector, 0, nullptr);
    EXPECT_EQ(outer.GetTotalSectors(), 128u + 60u);

    QVector<cStorage*> members;
    QVector<quint64> starts, sizes;
    quint32 stripe = 0;
    // The nested stripe is replaced by its own members, and kind and unit come from it too:
    // RaidStripe and 16, although the outer set is spanned with unit 0.
    EXPECT_EQ(outer.GetLayout(&members, &starts, &sizes, &stripe), RaidStripe);
    EXPECT_EQ(members, QVector<cStorage*>({a, b, c}));
    EXPECT_EQ(starts, QVector<quint64>({0, 0, 4}));
    EXPECT_EQ(sizes, QVector<quint64>({64, 64, 60}));
    EXPECT_EQ(stripe, 16u);
    EXPECT_EQ(outer.GetDisplayName(), QStringLiteral("Stripe (RAID 0): mem, mem, mem"));

    CRaidHandle mirror(nullptr, nullptr, RaidMirror, {a, b}, {}, {}, kSector, 0, nullptr);
    mirror.DetachMember(b);
    EXPECT_EQ(mirror.GetDisplayName(), QStringLiteral("Mirror (RAID 1): mem, (missing)"));
    // A detached member keeps its slot: the count stays 2, the child is null and the name shows it
    // as missing, so the other member's index does not change.
    EXPECT_EQ(mirror.GetChildCount(), 2);
    EXPECT_EQ(mirror.GetChild(1), nullptr);
}

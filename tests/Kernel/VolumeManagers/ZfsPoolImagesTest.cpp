// ZFS pools made by the pool tools themselves (tests/fixtures/make_zfs_fixtures.sh):
// every label copy must decode to what zdb -l printed, the newest uberblock
// of the ring to what zdb -uuu printed, and the blocks of the sample file
// (lzjb indirect blocks, then gzip, lzjb and zle data) must decompress to the
// file's bytes at the places zdb -ddddd named.

#include "../DiscoveryTestSupport.h"

#include "FileSystemRecognition.h"
#include "Structures/ZfsBlockPointer.h"
#include "Structures/ZfsCompression.h"
#include "Structures/ZfsLabel.h"
#include "Structures/ZfsUberblock.h"
#include "Schemes/ZfsPool.h"
#include "TestUtil.h"
#include "ZfsFixtureImages.h"
#include "Volumes/VolumeRecognition.h"

#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Disk;

namespace {

const QString kFixtures = QStringLiteral(TEST_SOURCE_DIR "/fixtures/zfs/");
// The two front labels and the boot area before a leaf's first block.
constexpr qint64 kLeafDataStart = 4 << 20;

struct Pool {
    const char* name;
    int members;
    bool mirror;
};

const Pool kPools[] = {{"fxmirror9", 2, true}, {"fxmirror12", 2, true}, {"fxraidz9", 3, false}, {"fxraidz12", 3, false}};

QByteArray Member(const char* pool, int index)
{
    return ZfsFixtures::Member(QString::fromLatin1(pool), index);
}

QString FixtureText(const QString& name)
{
    QFile file(kFixtures + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

using Entries = QVector<QPair<QString, QString>>;

// The labels of a zdb -l text as flat paths, the way the list decoder names
// them: nesting by indentation, children[n] with n in hexadecimal, strings
// without their quotes.
QVector<Entries> ZdbLabels(const QString& text)
{
    static const QRegularExpression line(QStringLiteral("^( *)([^:]+):(?: (.*))?$"));
    static const QRegularExpression child(QStringLiteral("^(.*)\\[(\\d+)\\]$"));
    QVector<Entries> labels;
    QStringList stack;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        if (raw.startsWith(QStringLiteral("LABEL "))) {
            labels.append(Entries());
            continue;
        }
        const QRegularExpressionMatch m = line.match(raw);
        if (labels.isEmpty() || !m.hasMatch())
            continue;
        const int depth = m.captured(1).size() / 4 - 1;
        QString name = m.captured(2);
        const QRegularExpressionMatch c = child.match(name);
        if (c.hasMatch())
            name = QStringLiteral("%1[%2]").arg(c.captured(1)).arg(c.captured(2).toInt(), 0, 16);
        stack = stack.mid(0, depth);
        if (m.captured(3).isEmpty()) {
            stack << name;
            continue;
        }
        QString value = m.captured(3);
        if (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
            value = value.mid(1, value.size() - 2);
        QString path;
        for (const QString& part : stack)
            path += part + QStringLiteral("->");
        labels.last().append({path + name, value});
    }
    return labels;
}

Entries Decoded(const NvList& list)
{
    Entries entries;
    for (int i = 0; i < list.names.size(); ++i)
        entries.append({list.names[i], list.values[i].toString()});
    return entries;
}

// The fields of zdb -uuu: "key = value" lines and the root pointer's text.
QMap<QString, QString> ZdbUberblock(const QString& text)
{
    QMap<QString, QString> fields;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const int eq = raw.indexOf(QStringLiteral(" = "));
        if (eq > 0)
            fields.insert(raw.left(eq).trimmed(), raw.mid(eq + 3).trimmed());
    }
    return fields;
}

quint64 Hex(const QString& text)
{
    return text.toULongLong(nullptr, 16);
}

// What zdb prints of a block pointer, compared field by field.
void ExpectPointerAsPrinted(const ZfsBlockPointer& bp, const QString& text)
{
    SCOPED_TRACE(text.toStdString());
    static const QRegularExpression dva(QStringLiteral("DVA\\[(\\d)\\]=<(\\w+):(\\w+):(\\w+)>"));
    int count = 0;
    for (auto it = dva.globalMatch(text); it.hasNext(); ++count) {
        const QRegularExpressionMatch m = it.next();
        const int i = m.captured(1).toInt();
        EXPECT_EQ(quint64(bp.vdev[i]), Hex(m.captured(2)));
        EXPECT_EQ(bp.offset[i] * 512, Hex(m.captured(3)));
        EXPECT_EQ(quint64(bp.asize[i]) * 512, Hex(m.captured(4)));
    }
    EXPECT_EQ(bp.dvaCount, count);
    static const QRegularExpression size(QStringLiteral("size=(\\w+)L/(\\w+)P birth=(\\d+)L/\\d+P fill=(\\d+)"));
    const QRegularExpressionMatch m = size.match(text);
    ASSERT_TRUE(m.hasMatch());
    EXPECT_EQ(bp.LogicalBytes(), Hex(m.captured(1)));
    EXPECT_EQ(bp.PhysicalBytes(), Hex(m.captured(2)));
    EXPECT_EQ(bp.birth, m.captured(3).toULongLong());
    EXPECT_EQ(bp.fill, m.captured(4).toULongLong());
    EXPECT_TRUE(text.contains(QStringLiteral("[L%1 DMU objset]").arg(bp.level)));
    EXPECT_EQ(bp.objectType, 11);   // the objset
    // Checksum, compression and byte order by the names zdb gives them.
    static const QRegularExpression codes(QStringLiteral("\\] (\\S+) (\\S+) (LE|BE) "));
    const QRegularExpressionMatch c = codes.match(text);
    ASSERT_TRUE(c.hasMatch());
    const QMap<QString, int> checksums = {{"fletcher2", 6}, {"fletcher4", 7}, {"sha256", 8}};
    const QMap<QString, int> compressions = {{"uncompressed", 2}, {"lzjb", 3}, {"gzip-6", 10}, {"zle", 14}};
    EXPECT_EQ(bp.checksum, checksums.value(c.captured(1), -1));
    EXPECT_EQ(bp.compression, compressions.value(c.captured(2), -1));
    EXPECT_EQ(bp.byteOrder, c.captured(3) == QLatin1String("LE") ? 1 : 0);
    EXPECT_TRUE(bp.valid);
}

class ZfsPoolImages : public ::testing::TestWithParam<Pool> {
protected:
    void SetUp() override { TOOLKIT_REQUIRE_TOOL("xz", "xz-utils"); }
};

TEST_P(ZfsPoolImages, LabelsAndNewestUberblockAsZdbPrintsThem)
{
    const Pool pool = GetParam();
    const QMap<QString, QString> zdb = ZdbUberblock(FixtureText(QStringLiteral("%1.zdb-uuu.txt").arg(pool.name)));
    ASSERT_EQ(zdb.value("magic"), QStringLiteral("0000000000bab10c"));
    for (int member = 0; member < pool.members; ++member) {
        SCOPED_TRACE(member);
        const QByteArray image = Member(pool.name, member);
        ASSERT_EQ(image.size(), 64 << 20);
        const QVector<Entries> labels = ZdbLabels(FixtureText(QStringLiteral("%1-%2.zdb-l.txt").arg(pool.name).arg(member)));
        ASSERT_EQ(labels.size(), 4);
        const int offsets[] = {0, kZfsLabelBytes, image.size() - 2 * kZfsLabelBytes, image.size() - kZfsLabelBytes};
        for (int copy = 0; copy < 4; ++copy) {
            SCOPED_TRACE(copy);
            const QByteArray bytes = image.mid(offsets[copy], kZfsLabelBytes);
            NvList list;
            ASSERT_TRUE(ZfsParseLabel(bytes.left(kZfsLabelListBytes), &list));
            EXPECT_EQ(Decoded(list), labels[copy]);
            EXPECT_TRUE(ZfsLabelIdentifiesMember(list));
            EXPECT_EQ(list.CountChildren(QStringLiteral("vdev_tree->children")), pool.members);

            const QVector<ZfsUberblock> ring = ZfsReadUberblockRing(bytes, list.GetUInt64("vdev_tree->ashift"));
            ASSERT_FALSE(ring.isEmpty());
            const ZfsUberblock& newest = ring.last();
            EXPECT_EQ(newest.version, zdb.value("version").toULongLong());
            EXPECT_EQ(newest.txg, zdb.value("txg").toULongLong());
            EXPECT_EQ(newest.guidSum, zdb.value("guid_sum").toULongLong());
            EXPECT_EQ(newest.timestamp / 1000, zdb.value("timestamp").section(' ', 0, 0).toLongLong());
            ExpectPointerAsPrinted(newest.rootBlock, zdb.value("rootbp"));
        }
    }
}

// Recognition sees the uberblocks of a member's label area; discovery still
// takes a whole-disk member for a pool component, not for a file system.
TEST_P(ZfsPoolImages, MemberIsRecognisedAndBecomesAComponent)
{
    CRoot* root = new CRoot;
    QByteArray image = Member(GetParam().name, 0);
    {
        auto device = MemoryDevice(root, image);
        EXPECT_EQ(DetectStorageFileSystem(device.get(), 0, device->GetTotalSize(), true, nullptr), FsZfs);
        EXPECT_EQ(device->GetPartitionStyle(), PartitioningZfs);
        EXPECT_EQ(Flatten(device.get()), (QVector<Part>{{0, quint64(64 << 20) / 512, FsZfs, 0}}));
    }
    // One uberblock of the first label's ring with txg 0: that area is no
    // file system, yet the labels still make the disk a member.
    for (int at = 0x20000 + 512; at < 0x40000; at += 512) {
        if (ByteReader(image).LE64(size_t(at)) == kZfsUberblockMagic) {
            image.replace(at + 16, 8, QByteArray(8, '\0'));
            break;
        }
    }
    {
        auto device = MemoryDevice(root, image);
        EXPECT_NE(DetectStorageFileSystem(device.get(), 0, device->GetTotalSize(), true, nullptr), FsZfs);
        EXPECT_EQ(device->GetPartitionStyle(), PartitioningZfs);
    }
    // The disks' pool device goes with them, on the root's job.
    ASSERT_TRUE(TestUtil::WaitFor([root] { return root->IsInitFinished(); }));
    ASSERT_TRUE(root->DeleteIfIdle());
}

INSTANTIATE_TEST_SUITE_P(Pools, ZfsPoolImages, ::testing::ValuesIn(kPools),
                         [](const ::testing::TestParamInfo<Pool>& info) { return std::string(info.param.name); });

using ZfsFixtures::SampleFile;

struct BlockLine {
    quint64 fileOffset;
    int level;
    quint64 offset, asize, lsize, psize, birth, fill;
};

// The "Indirect blocks" lines of zdb -ddddd: file offset, level, the first
// DVA, sizes, fill and birth.
QVector<BlockLine> ZdbBlocks(const QString& text)
{
    static const QRegularExpression line(
        QStringLiteral("^ *(\\w+) +L(\\d) +0:(\\w+):(\\w+) (\\w+)L/(\\w+)P F=(\\d+) B=(\\d+)/"));
    QVector<BlockLine> blocks;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(raw);
        if (m.hasMatch())
            blocks.append({Hex(m.captured(1)), m.captured(2).toInt(), Hex(m.captured(3)), Hex(m.captured(4)),
                           Hex(m.captured(5)), Hex(m.captured(6)), m.captured(8).toULongLong(),
                           m.captured(7).toULongLong()});
    }
    return blocks;
}

// Mirrors only: a block's bytes lie at its DVA on every member, past the
// front labels. Raidz spreads them over its columns.
TEST(ZfsPoolBlocks, SampleFileDecompressesFromItsBlockPointers)
{
    TOOLKIT_REQUIRE_TOOL("xz", "xz-utils");
    const QByteArray sample = SampleFile();
    ASSERT_EQ(sample.size(), 393216);
    const struct {
        const char* dataset;
        int code;
    } datasets[] = {{"gzip", 10}, {"lzjb", 3}, {"zle", 14}};
    for (const char* pool : {"fxmirror9", "fxmirror12"}) {
        const QByteArray image = Member(pool, 1);
        ASSERT_EQ(image.size(), 64 << 20);
        for (const auto& d : datasets) {
            SCOPED_TRACE(QStringLiteral("%1/%2").arg(pool, d.dataset).toStdString());
            const QVector<BlockLine> lines = ZdbBlocks(FixtureText(QStringLiteral("%1-%2.blocks.txt").arg(pool, d.dataset)));
            ASSERT_EQ(lines.size(), 4);
            const BlockLine& indirect = lines[0];
            ASSERT_EQ(indirect.level, 1);
            // Indirect blocks are metadata, which these pools compress with lzjb.
            const QByteArray pointers =
                ZfsDecompress(image.mid(kLeafDataStart + qint64(indirect.offset), int(indirect.psize)), 3, false);
            ASSERT_GE(quint64(pointers.size()), indirect.lsize);
            for (int i = 0; i < 3; ++i) {
                SCOPED_TRACE(i);
                const BlockLine& expected = lines[i + 1];
                const ZfsBlockPointer bp = ZfsBlockPointer::Parse(pointers.constData() + i * 128, true);
                ASSERT_TRUE(bp.valid);
                EXPECT_EQ(bp.level, 0);
                EXPECT_EQ(bp.objectType, 19);   // a plain file's contents
                EXPECT_EQ(bp.compression, d.code);
                EXPECT_EQ(bp.dvaCount, 1);
                EXPECT_EQ(bp.offset[0] * 512, expected.offset);
                EXPECT_EQ(quint64(bp.asize[0]) * 512, expected.asize);
                EXPECT_EQ(bp.LogicalBytes(), expected.lsize);
                EXPECT_EQ(bp.PhysicalBytes(), expected.psize);
                EXPECT_EQ(bp.birth, expected.birth);
                EXPECT_EQ(bp.fill, expected.fill);
                const QByteArray data = ZfsDecompress(
                    image.mid(kLeafDataStart + qint64(bp.offset[0]) * 512, int(bp.PhysicalBytes())), bp.compression, false);
                ASSERT_GE(quint64(data.size()), quint64(bp.LogicalBytes()));
                EXPECT_TRUE(data.left(int(bp.LogicalBytes())) == sample.mid(int(expected.fileOffset), int(bp.LogicalBytes())));
            }
        }
    }
}

// ---- Pools assembled from their member images ----

using ZfsFixtures::PoolDevice;

QVector<CDevice*> PoolDevices(CRoot* root)
{
    QVector<CDevice*> devices;
    for (int i = 0; i < root->GetDeviceCount(); ++i)
        if (root->GetDevice(i)->GetBiosName() == QLatin1String("Virtual ZFS"))
            devices.append(root->GetDevice(i));
    return devices;
}

// The decompressed contents of a block, read through the pool from copy dva.
QByteArray ReadBlock(const ZfsPool& pool, const ZfsBlockPointer& bp, int dva)
{
    const QByteArray raw = pool.Read(bp.offset[dva], int(bp.PhysicalBytes() / 512));
    if (raw.size() != int(bp.PhysicalBytes()))
        return QByteArray();
    return ZfsDecompress(raw, bp.compression, false).left(int(bp.LogicalBytes()));
}

// The newest root block names the pool's objset, whose first dnode is the
// meta-dnode (object type 10): every copy of it reads the same through the pool.
void ExpectRootBlockReads(const ZfsPool& pool, quint64 txg)
{
    const ZfsUberblock newest = pool.WithRoot([](const ZfsVdev* root) {
        return root && !root->uberblocks.isEmpty() ? root->uberblocks.last() : ZfsUberblock();
    });
    ASSERT_TRUE(newest.valid);
    EXPECT_EQ(newest.txg, txg);
    const ZfsBlockPointer& bp = newest.rootBlock;
    ASSERT_GE(bp.dvaCount, 1);
    const QByteArray first = ReadBlock(pool, bp, 0);
    ASSERT_EQ(first.size(), int(bp.LogicalBytes()));
    EXPECT_TRUE(ZfsIsValidObjectType(quint8(first[0])));
    EXPECT_EQ(quint8(first[0]), 10);
    for (int dva = 1; dva < bp.dvaCount; ++dva)
        EXPECT_TRUE(ReadBlock(pool, bp, dva) == first) << "copy " << dva;
}

struct ZfsPoolDevices : ::testing::TestWithParam<Pool> {
    CRoot* root = new CRoot;
    QTemporaryDir dir;
    void SetUp() override { TOOLKIT_REQUIRE_TOOL("xz", "xz-utils"); }
    void TearDown() override { ASSERT_TRUE(root->DeleteIfIdle()); }
    CDevice* Open(const char* pool, int index)
    {
        const QString path = ZfsFixtures::MemberFile(dir, QString::fromLatin1(pool), index);
        EXPECT_FALSE(path.isEmpty());
        return root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, 512, 0, 0);
    }
    NvList FirstLabel(const char* pool)
    {
        NvList list;
        EXPECT_TRUE(ZfsParseLabel(Member(pool, 0).left(kZfsLabelListBytes), &list));
        return list;
    }
    quint64 Txg(const char* pool)
    {
        return ZdbUberblock(FixtureText(QStringLiteral("%1.zdb-uuu.txt").arg(pool))).value("txg").toULongLong();
    }
};

TEST_P(ZfsPoolDevices, MembersJoinOneAtATime)
{
    const Pool pool = GetParam();
    const NvList label = FirstLabel(pool.name);
    const quint64 ashift = label.GetUInt64("vdev_tree->ashift");
    const quint64 asize = label.GetUInt64("vdev_tree->asize");
    QVector<CDevice*> disks;
    for (int member = 0; member < pool.members; ++member) {
        SCOPED_TRACE(member);
        CDevice* disk = Open(pool.name, member);
        ASSERT_NE(disk, nullptr);
        disks.append(disk);
        EXPECT_EQ(disk->GetPartitionStyle(), PartitioningZfs);
        CDevice* device = PoolDevice(root);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(PoolDevices(root).size(), 1);
        EXPECT_EQ(device->GetPartitionStyle(), PartitioningVirtualManager);
        EXPECT_EQ(device->GetBiosVersion(), QString::fromLatin1(pool.name));
        EXPECT_EQ(device->GetSerialNumberFrom(1),
                  QStringLiteral("%1").arg(label.GetUInt64("pool_guid"), 16, 16, QLatin1Char('0')));
        EXPECT_EQ(device->GetSectorSize(), 1u << ashift);
        EXPECT_EQ(device->GetTotalSize(), asize >> ashift << ashift);
        QVector<CDevice*> members;
        device->GetMemberDevices(&members);
        EXPECT_EQ(members, disks);
        ASSERT_EQ(device->GetChildCount(), 1);
        auto* partition = static_cast<CPartition*>(device->GetChild(0));
        EXPECT_EQ(partition->GetTotalSectors(), device->GetTotalSectors());
        // Raidz needs every disk; a mirror reads from the one it has.
        const bool complete = pool.mirror || member == pool.members - 1;
        EXPECT_EQ(partition->GetDisplayName(), complete ? QStringLiteral("ZFS pool") : QStringLiteral("ZFS pool (not completed)"));
        EXPECT_EQ(partition->GetType(), complete ? FsZfs : FsUnknown);
        EXPECT_EQ(partition->GetOwnVolume() != nullptr, complete);
        std::shared_ptr<ZfsPool> zfs = device->GetZfsPool();
        ASSERT_NE(zfs, nullptr);
        EXPECT_EQ(zfs->IsComplete(), complete);
        if (complete)
            ExpectRootBlockReads(*zfs, Txg(pool.name));
    }
}

// A mirror read while its first disk is missing goes to the other one.
struct ZfsMirrorDevices : ZfsPoolDevices {};

TEST_P(ZfsMirrorDevices, MirrorWithoutItsFirstDiskReads)
{
    const Pool pool = GetParam();
    ASSERT_NE(Open(pool.name, 1), nullptr);
    CDevice* device = PoolDevice(root);
    ASSERT_NE(device, nullptr);
    std::shared_ptr<ZfsPool> zfs = device->GetZfsPool();
    ASSERT_NE(zfs, nullptr);
    const bool firstSlotEmpty = zfs->WithRoot([](const ZfsVdev* root) {
        return root && root->children.size() == 1 && root->children[0]->children.value(0) == nullptr;
    });
    EXPECT_TRUE(firstSlotEmpty);
    ExpectRootBlockReads(*zfs, Txg(pool.name));
}

// The sample file's blocks at the DVAs zdb named, read through the pool's
// device: raidz spreads them over its columns in sectors of 2^ashift bytes.
TEST_P(ZfsPoolDevices, SampleFileReadsThroughTheDevice)
{
    const Pool pool = GetParam();
    for (int member = 0; member < pool.members; ++member)
        ASSERT_NE(Open(pool.name, member), nullptr);
    CDevice* device = PoolDevice(root);
    ASSERT_NE(device, nullptr);
    // A raidz block's columns depend on its size: it is read whole, in one
    // transfer of the device's sectors.
    auto readBlock = [device](quint64 offset, quint64 psize, int code) {
        const quint64 sectorSize = device->GetSectorSize();
        const quint32 count = quint32((psize + sectorSize - 1) / sectorSize);
        QByteArray raw(int(count * sectorSize), '\0');
        int error = 0;
        if (offset % sectorSize != 0 || !device->ReadSectors(offset / sectorSize, count, raw.data(), &error))
            return QByteArray();
        return ZfsDecompress(raw.left(int(psize)), code, false);
    };
    const QByteArray sample = SampleFile();
    for (const char* dataset : {"gzip", "lzjb", "zle"}) {
        SCOPED_TRACE(dataset);
        const QVector<BlockLine> lines = ZdbBlocks(FixtureText(QStringLiteral("%1-%2.blocks.txt").arg(pool.name, dataset)));
        ASSERT_EQ(lines.size(), 4);
        const QByteArray pointers = readBlock(lines[0].offset, lines[0].psize, 3);
        ASSERT_GE(quint64(pointers.size()), lines[0].lsize);
        for (int i = 0; i < 3; ++i) {
            const ZfsBlockPointer bp = ZfsBlockPointer::Parse(pointers.constData() + i * 128, true);
            ASSERT_TRUE(bp.valid);
            EXPECT_EQ(bp.offset[0] * 512, lines[i + 1].offset);
            const QByteArray data = readBlock(bp.offset[0] * 512, bp.PhysicalBytes(), bp.compression);
            ASSERT_GE(quint64(data.size()), quint64(bp.LogicalBytes()));
            EXPECT_TRUE(data.left(int(bp.LogicalBytes())) == sample.mid(int(lines[i + 1].fileOffset), int(bp.LogicalBytes())))
                << "block " << i;
        }
    }
    // The pool device is read, never written.
    QByteArray sectors(2 * int(device->GetSectorSize()), '\1');
    int error = 0;
    EXPECT_FALSE(device->WriteSectors(0, 1, sectors.constData(), &error));
    EXPECT_EQ(error, 1);
    // The last sector reads; the one past the end is clipped and zero-filled.
    EXPECT_FALSE(device->ReadSectors(device->GetTotalSectors() - 1, 2, sectors.data(), &error));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(sectors.mid(int(device->GetSectorSize())) == QByteArray(int(device->GetSectorSize()), '\0'));
}

TEST_P(ZfsPoolDevices, RemovingMembersReassemblesAndLastOneRemovesThePool)
{
    const Pool pool = GetParam();
    QVector<CDevice*> disks;
    for (int member = 0; member < pool.members; ++member)
        disks.append(Open(pool.name, member));
    CDevice* device = PoolDevice(root);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(root->RemoveDevice(disks.first()));
    ASSERT_TRUE(TestUtil::WaitFor([this] { return root->IsInitFinished(); }));
    ASSERT_EQ(PoolDevice(root), device);
    auto* partition = static_cast<CPartition*>(device->GetChild(0));
    EXPECT_EQ(partition->GetDisplayName(), pool.mirror ? QStringLiteral("ZFS pool") : QStringLiteral("ZFS pool (not completed)"));
    EXPECT_EQ(device->GetZfsPool()->members.size(), pool.members - 1);
    QVector<CDevice*> members;
    device->GetMemberDevices(&members);
    EXPECT_EQ(members, disks.mid(1));
    if (pool.mirror)
        ExpectRootBlockReads(*device->GetZfsPool(), Txg(pool.name));
    for (int member = 1; member < pool.members; ++member)
        ASSERT_TRUE(root->RemoveDevice(disks[member]));
    ASSERT_TRUE(TestUtil::WaitFor([this] { return root->IsInitFinished() && !PoolDevice(root); }));
}

INSTANTIATE_TEST_SUITE_P(Pools, ZfsPoolDevices, ::testing::ValuesIn(kPools),
                         [](const ::testing::TestParamInfo<Pool>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Mirrors, ZfsMirrorDevices, ::testing::Values(kPools[0], kPools[1]),
                         [](const ::testing::TestParamInfo<Pool>& info) { return std::string(info.param.name); });

// Another pool, or the same pool at another sector size, gets a device of its
// own, numbered after the virtual devices already there.
TEST(ZfsPoolDeviceNumbers, EachPoolHasItsOwnDevice)
{
    TOOLKIT_REQUIRE_TOOL("xz", "xz-utils");
    CRoot* root = new CRoot;
    {
        QTemporaryDir dir;
        const QVector<QPair<const char*, int>> disks = {{"fxmirror9", 1}, {"fxraidz12", 1}, {"fxmirror9", 0}};
        for (const auto& disk : disks) {
            const QString path = ZfsFixtures::MemberFile(dir, QString::fromLatin1(disk.first), disk.second);
            ASSERT_NE(root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, 512, 0, 0), nullptr);
        }
        const QVector<CDevice*> devices = PoolDevices(root);
        ASSERT_EQ(devices.size(), 2);
        QMap<QString, qint16> numbers;
        for (CDevice* device : devices) {
            qint16 number = -1;
            device->GetImageFiles(nullptr, &number);
            numbers.insert(device->GetBiosVersion(), number);
        }
        EXPECT_EQ(numbers, (QMap<QString, qint16>{{"fxmirror9", 0}, {"fxraidz12", 1}}));
        // The second disk of a pool joins the device that is there.
        for (CDevice* device : devices) {
            QVector<CDevice*> members;
            device->GetMemberDevices(&members);
            EXPECT_EQ(members.size(), device->GetBiosVersion() == QLatin1String("fxmirror9") ? 2 : 1);
        }
    }
    ASSERT_TRUE(root->DeleteIfIdle());
}

} // namespace

// The superblock parse over a real superblock and damaged copies of it, the
// volume built from a found superblock, and the saved forms: the volume state
// with its group records and tree, and the found-superblock record.

#include "XfsFixtures.h"

#include "../DiscoveryTestSupport.h"
#include "../VolumeTestFakes.h"
#include "FS/XFS/XfsScanRecord.h"
#include "Structures/ByteReader.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

using namespace XfsFixtures;

XfsGeometry Parsed(const QByteArray& disk, quint64 volumeBytes, quint64* flags)
{
    XfsGeometry g;
    XFS_ConvertSuperBlock(disk.constData(), g.sb);
    *flags = XFS_ParseSuperBlock(volumeBytes, g);
    return g;
}

// An XFS of that many bytes that mkfs.xfs makes with the options in dir;
// empty when it fails.
QString MadeXfs(const QTemporaryDir& dir, const QStringList& options, qint64 bytes)
{
    const QString image = dir.filePath(QStringLiteral("x.img"));
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes))
        return QString();
    file.close();
    QProcess mkfs;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Below the size mkfs allows outside its own test suite.
    for (const char* name : {"TEST_DIR", "TEST_DEV", "QA_CHECK_FS"})
        environment.insert(QLatin1String(name), QStringLiteral("1"));
    mkfs.setProcessEnvironment(environment);
    mkfs.start(FsFixtures::FindTool(QStringLiteral("mkfs.xfs")), QStringList{"-q", "-f"} + options + QStringList{image});
    if (!mkfs.waitForFinished(60000) || mkfs.exitStatus() != QProcess::NormalExit || mkfs.exitCode() != 0) {
        ADD_FAILURE() << mkfs.readAllStandardError().toStdString();
        return QString();
    }
    return image;
}

} // namespace

// What a damaged superblock keeps: the parse replaces a bad block size and
// a root outside group 0 by defaults, guesses groups it cannot count, and
// refuses a wrong magic; the rest of the parse goes on.
TEST(XfsSuperBlock, ParseKeepsWhatItCanOfDamagedFields)
{
    XFS_REQUIRE_IMAGE(path, "v5");
    const QByteArray image = ReadFile(path);
    const QByteArray sb = image.left(512);
    const quint64 bytes = quint64(image.size());
    quint64 flags = 0;
    const XfsGeometry good = Parsed(sb, bytes, &flags);
    EXPECT_EQ(flags & XfsCheck::Complete, XfsCheck::Complete) << std::hex << flags;
    EXPECT_TRUE(flags & XfsCheck::Features);
    EXPECT_EQ(good.agCount, 4u);
    EXPECT_EQ(good.blockSize, 4096u);

    struct Case {
        const char* what;
        int at;
        int width;
        quint64 value;
        quint64 lost;  // flags that must be gone
        std::function<void(const XfsGeometry&)> check;
    };
    const Case cases[] = {
        {"block size 3000", 4, 4, 3000, XfsCheck::BlockSize,
         [&](const XfsGeometry& g) {
             EXPECT_EQ(g.blockSize, 4096u);
             EXPECT_EQ(g.inodeSize, good.inodeSize);
         }},
        {"root inode in group 1", 56, 8, quint64(1) << (good.agBlockBits + good.inodePerBlockBits), XfsCheck::RootInAg0,
         [&](const XfsGeometry& g) { EXPECT_LT(g.rootInode >> (g.agBlockBits + g.inodePerBlockBits), 1u); }},
        {"no group count and no group size", 84, 8, 0, XfsCheck::AgBlocks,
         [&](const XfsGeometry& g) {
             EXPECT_EQ(g.agCount, 4u) << "the guessed power of two";
             EXPECT_TRUE(g.agBlocks > 0);
         }},
        {"an unknown incompatible feature", 216, 4, 0x80000000ull | 0xB, XfsCheck::Features, {}},
        {"unknown read-only features", 212, 4, 0x100 | 0xD, XfsCheck::Features, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray damaged = sb;
        ByteWriter w(&damaged);
        if (c.width == 4)
            w.PutBE32(size_t(c.at), quint32(c.value));
        else
            w.PutBE64(size_t(c.at), c.value);
        quint64 word = 0;
        const XfsGeometry g = Parsed(damaged, bytes, &word);
        EXPECT_TRUE(word & XfsCheck::Magic);
        EXPECT_FALSE(word & c.lost) << std::hex << word;
        EXPECT_TRUE(word & XfsCheck::InodeSize);
        if (c.check)
            c.check(g);
    }
    QByteArray wrong = sb;
    wrong[0] = 'Y';
    quint64 none = 1;
    Parsed(wrong, bytes, &none);
    EXPECT_EQ(none, 0u);
}

// A superblock that names no root (mkfs leaves it null in most secondary
// copies) places it where mkfs put it: after the group headers, the tree
// roots the features ask for, the free list and a log inside group 0, rounded
// to the inode alignment or the stripe unit. The truth is the root the
// primary superblock of each made file system names.
TEST(XfsSuperBlock, AnUnnamedRootIsPlacedWhereMkfsPutIt)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.xfs", "xfsprogs");
    const struct {
        const char* what;
        QStringList options;
    } cases[] = {
        {"version 5, four groups", {"-d", "agcount=4"}},
        {"version 4", {"-m", "crc=0"}},
        {"reverse map", {"-m", "rmapbt=1"}},
        {"no reflink, no free-inode tree", {"-m", "reflink=0,finobt=0"}},
        {"stripe unit", {"-d", "agcount=4,su=64k,sw=4"}},
        {"1 KiB blocks", {"-b", "size=1024"}},
        {"4 KiB sectors", {"-s", "size=4096"}},
        {"one group, its log inside", {"-d", "agcount=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        QFile file(MadeXfs(dir, c.options, 64 << 20));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray sb = file.read(512);
        ASSERT_EQ(sb.size(), 512);
        const quint64 named = qFromBigEndian<quint64>(sb.constData() + 56);
        quint64 flags = 0;
        EXPECT_EQ(Parsed(sb, quint64(file.size()), &flags).rootInode, named);
        EXPECT_TRUE(flags & XfsCheck::RootInAg0);
        ByteWriter(&sb).PutBE64(56, ~quint64(0));
        const XfsGeometry unnamed = Parsed(sb, quint64(file.size()), &flags);
        EXPECT_FALSE(flags & XfsCheck::RootInAg0);
        EXPECT_EQ(unnamed.rootInode, named);
    }
}

// A volume built from a superblock the raw scan found mounts with the found
// geometry, is never of good quality (the wipe refuses it) and keeps its record.
TEST(XfsFound, VolumeFromAFoundSuperblockMounts)
{
    XFS_REQUIRE_IMAGE(path, "v5");
    Opened opened(path);
    ASSERT_TRUE(opened.volume);
    XfsScanRecord record;
    record.firstSector = 0;
    record.sectorCount = opened.device->GetTotalSectors();
    record.primaryPosition = 0;
    record.copyPosition = 0;
    record.volumeBytes = opened.device->GetTotalSize();
    record.geometry = opened.volume->GetGeometry();
    record.flags = opened.volume->GetFlagWord() & 0xFFFFFFF;
    record.agNumber = 0;
    CVolumeXFS found(opened.device, record);
    EXPECT_EQ(found.GetOrigin(), 2);
    EXPECT_EQ(found.GetGeometry().rootInode, opened.volume->GetGeometry().rootInode);
    EXPECT_EQ(found.GetAgRecordCount(), 4);
    EXPECT_TRUE(found.GetFlagWord() & XfsCheck::RootInode);
    EXPECT_FALSE(found.IsGoodQuality());
    ASSERT_TRUE(found.GetFoundRecord());
    EXPECT_TRUE(found.IsSameVolume(opened.volume));
    TestJob job(opened.root);
    EXPECT_EQ(found.SetWipeParameters(&job, true), 0u);
}

// A found volume read from a group copy that names no root takes the root
// another group's copy names (mkfs names it in the middle and the last
// group's copies) rather than placing it from the copy in use, whose
// features are damaged here so that the placement would miss.
TEST(XfsFound, ACopyThatNamesNoRootTakesTheOneAnotherCopyNames)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.xfs", "xfsprogs");
    QTemporaryDir dir;
    const QString path = MadeXfs(dir, {"-d", "agcount=5"}, 83 << 20);
    ASSERT_FALSE(path.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray primary = file.read(512);
    const quint64 named = qFromBigEndian<quint64>(primary.constData() + 56);
    const quint64 groupBytes = quint64(qFromBigEndian<quint32>(primary.constData() + 84))
                               * qFromBigEndian<quint32>(primary.constData() + 4);
    ASSERT_TRUE(file.seek(qint64(groupBytes)));
    QByteArray copy = file.read(512);
    ASSERT_EQ(qFromBigEndian<quint64>(copy.constData() + 56), ~quint64(0)) << "group 1 names no root";
    ByteWriter(&copy).PutBE32(212, 0);  // no free-inode tree, no reflink
    ASSERT_TRUE(file.seek(qint64(groupBytes)) && file.write(copy) == 512);
    ASSERT_TRUE(file.seek(0) && file.write(QByteArray(512, '\0')) == 512);
    file.close();

    CRoot root;
    CDevice* device = Disk::OpenImage(&root, path);
    ASSERT_NE(device, nullptr);
    XfsScanRecord record;
    record.sectorCount = device->GetTotalSectors();
    record.copyPosition = qint64(groupBytes);
    record.volumeBytes = device->GetTotalSize();
    XFS_ConvertSuperBlock(copy.constData(), record.geometry.sb);
    record.flags = XFS_ParseSuperBlock(record.volumeBytes, record.geometry);
    EXPECT_NE(record.geometry.rootInode, named) << "placed from the damaged copy, the root would be missed";
    record.agNumber = 1;
    CVolumeXFS found(device, record);
    EXPECT_EQ(found.GetGeometry().rootInode, named);
    EXPECT_TRUE(found.GetFlagWord() & XfsCheck::RootInode);
}

// The state of a scanned volume loads into another volume of the same image:
// flag word, geometry, group records with the scan's leaves, and the tree.
TEST(XfsState, ScannedVolumeRoundTrips)
{
    XFS_REQUIRE_IMAGE(path, "v5");
    Opened opened(path);
    ASSERT_TRUE(opened.volume);
    ASSERT_TRUE(RunScan(opened.root, opened.volume));
    VolumeFakes::MemoryStream stream;
    ASSERT_TRUE(opened.volume->SaveToStream(&stream));

    Opened other(path);
    ASSERT_TRUE(other.volume);
    VolumeFakes::MemoryStream reading(stream.bytes);
    ASSERT_TRUE(other.volume->LoadFromStream(&reading, 1)) << other.volume->GetStreamError().toStdString();
    EXPECT_EQ(reading.position, stream.bytes.size());
    EXPECT_EQ(other.volume->GetFlagWord(), opened.volume->GetFlagWord());
    EXPECT_EQ(memcmp(other.volume->GetGeometry().sb, opened.volume->GetGeometry().sb, 512), 0);
    ASSERT_EQ(other.volume->GetAgRecordCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(other.volume->GetAgRecord(i)->flags, opened.volume->GetAgRecord(i)->flags);
        EXPECT_EQ(memcmp(other.volume->GetAgRecord(i)->agi, opened.volume->GetAgRecord(i)->agi, 512), 0);
    }
    EXPECT_EQ(VolumeTree(other.volume), VolumeTree(opened.volume));

    // Every cut-off stream fails to load.
    for (int cut : {0, 1, 100, 700, stream.bytes.size() / 2}) {
        Opened fresh(path);
        VolumeFakes::MemoryStream truncated(stream.bytes.left(cut));
        EXPECT_FALSE(fresh.volume->LoadFromStream(&truncated, 1)) << cut;
    }
}

// The found-superblock record: a label of 5 bytes is stored as exactly 5
// bytes after its length and read back; another tag fails.
TEST(XfsState, ScanRecordRoundTrips)
{
    XfsScanRecord record;
    record.firstSector = 2048;
    record.startByte = 2048 * 512;
    record.sectorCount = 123456;
    record.superBlockOffset = 0;
    record.primaryPosition = -1;
    record.volumeBytes = 123456 * 512;
    record.geometry.agCount = 4;
    record.geometry.rootInode = 128;
    memcpy(record.geometry.sb, "XFSB", 4);
    record.label = QByteArray("abcde");
    record.copyPosition = 99 * 4096;
    record.agNumber = 3;
    record.copiesSeen = 2;
    record.flags = 0xC0BD;
    record.grade = 6;
    VolumeFakes::MemoryStream stream;
    ASSERT_TRUE(XFS_SaveScanRecord(record, &stream));
    EXPECT_EQ(stream.bytes.size(), 1 + 8 * 3 + 4 + 8 * 3 + 4 + kXfsGeometrySize + 2 + 5 + 8 + 8 + 4 + 4 + 4 + 8 + 4);
    EXPECT_EQ(quint8(stream.bytes[0]), 0x71);
    XfsScanRecord loaded;
    VolumeFakes::MemoryStream reading(stream.bytes);
    ASSERT_TRUE(loaded.LoadFromStream(&reading));
    EXPECT_EQ(loaded.label, record.label);
    EXPECT_EQ(loaded.primaryPosition, -1);
    EXPECT_EQ(loaded.agNumber, 3);
    EXPECT_EQ(loaded.flags, record.flags);
    EXPECT_EQ(loaded.geometry.rootInode, 128u);
    EXPECT_EQ(loaded.geometry.agCount, 4u);
    QByteArray wrongTag = stream.bytes;
    wrongTag[0] = char(0x72);
    VolumeFakes::MemoryStream bad(wrongTag);
    EXPECT_FALSE(loaded.LoadFromStream(&bad));
}

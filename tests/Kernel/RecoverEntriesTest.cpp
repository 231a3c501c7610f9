// The recovery job over a table volume into an in-memory target: names and
// collisions, modes, the questions and their answers, stops, free space and
// the true counts.

#include "VolumeTestFakes.h"

#include "Platform/FakeBlockDevices.h"
#include "Platform/FakeTargetFs.h"
#include "Platform/PlatformBackend.h"
#include "TestUtil.h"
#include "Thread_RecoverEntries.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace VolumeFakes;
using Platform::FakeTargetFs;

namespace {

const quint64 kFirst = 100;

// Clusters of 2 sectors from sector 8 of the volume.
QByteArray Expected(const Disk& disk, quint64 cluster, quint64 size)
{
    return disk.Sectors(kFirst + 8 + cluster * 2, (size + 1023) / 1024 * 2).left(int(size));
}

struct Rig {
    explicit Rig(const QVector<Row>& rows, quint64 sectors = 4096, const QString& platformName = QString())
        : disk(sectors, 9, platformName)
    {
        volume.reset(new TableVolume(disk.device, kFirst, sectors - kFirst - 8, rows));
        volume->Mount();
        previous = Platform::SetTargetFs(&fs);
        QObject::connect(&disk.root, &cRoot::kernelRecoverEntry, &context, [this](RecoverEntryEvent& e) {
            proposed << e.folder + e.name;
            if (onName)
                onName(e);
        });
        QObject::connect(&disk.root, &cRoot::kernelAction, &context, [this](const ActionEvent& e) {
            actions.append(e);
            if (onAction)
                *e.answer = onAction(e);
        });
        QObject::connect(&disk.root, &cRoot::kernelString, &context, [this](const StringEvent& e) {
            folderRequests << *e.text;
            *e.text = nextFolder;
        });
    }
    ~Rig() { Platform::SetTargetFs(previous); }

    CEntry* At(const QString& path) const
    {
        CEntry* at = volume->GetRootEntry();
        for (const QString& name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            CEntry* next = nullptr;
            for (int i = 0; at && i < at->GetChildCount(); ++i)
                if (static_cast<CEntry*>(at->GetChild(i))->GetDisplayName() == name)
                    next = static_cast<CEntry*>(at->GetChild(i));
            at = next;
        }
        return at;
    }

    // Runs a request to its end; null result when it was refused.
    std::shared_ptr<const RecoverResult> Run(const QStringList& paths, bool keepTree = false, int mode = 0,
                                             const QStringList& names = {}, const QString& target = "/t")
    {
        QVector<CEntry*> entries;
        for (const QString& path : paths)
            entries << At(path);
        Thread_RecoverEntries* job =
            RecoverEntries(&entries, target, keepTree, &names, mode, false, false, false, false, false, &info);
        if (!job)
            return nullptr;
        const bool ended = TestUtil::WaitFor([job] { return job->isFinished(); }, 30000);
        EXPECT_TRUE(ended);
        QCoreApplication::processEvents();
        return job->GetResult();
    }

    QByteArray Data(const QString& path) const
    {
        const auto node = fs.Find(QStringLiteral("/t"), path);
        return node ? node->data : QByteArray("<missing>");
    }

    Disk disk;
    std::unique_ptr<TableVolume> volume;
    FakeTargetFs fs;
    Platform::ITargetFs* previous;
    QObject context;
    RecoverRequestInfo info;
    QStringList proposed;
    QVector<ActionEvent> actions;
    QStringList folderRequests;
    QString nextFolder;
    std::function<void(RecoverEntryEvent&)> onName;
    std::function<int(const ActionEvent&)> onAction;
};

const QVector<Row> kTree = {
    {"docs", AttrDirectory, 0, {}},
    {"docs/report.txt", 0, 3000, {{0, 3}}},
    {"docs/old.txt", AttrDeleted, 1500, {{4, 2}}},
    {"docs/sub", AttrDirectory | AttrDeleted, 0, {}},
    {"docs/sub/gone.bin", AttrDeleted, 700, {{6, 1}}},
    {"empty.dat", 0, 0, {}},
    {"big.bin", 0, 3u << 20, {{100, 3 * 1024}}},
};

} // namespace

TEST(RecoverEntries, WritesTheTreeWithItsDataAndTrueCounts)
{
    Rig rig(kTree, 16384);
    auto result = rig.Run({"docs", "empty.dat", "big.bin"});
    ASSERT_TRUE(result) << rig.info.refusal.toStdString();
    EXPECT_EQ(rig.fs.List("/t"), QStringList({"big.bin", "docs/", "docs/old.txt", "docs/report.txt", "docs/sub/",
                                              "docs/sub/gone.bin", "empty.dat"}));
    EXPECT_EQ(rig.Data("docs/report.txt"), Expected(rig.disk, 0, 3000));
    EXPECT_EQ(rig.Data("docs/old.txt"), Expected(rig.disk, 4, 1500));
    EXPECT_EQ(rig.Data("docs/sub/gone.bin"), Expected(rig.disk, 6, 700));
    EXPECT_EQ(rig.Data("big.bin"), Expected(rig.disk, 100, 3u << 20));
    EXPECT_EQ(rig.Data("empty.dat"), QByteArray());
    EXPECT_EQ(result->written, 7u);
    EXPECT_EQ(result->recovered, 7u);
    EXPECT_EQ(result->skipped, 0u);
    EXPECT_EQ(result->failed, 0u);
    EXPECT_TRUE(result->zeroFilled.isEmpty());
    EXPECT_EQ(rig.fs.openHandles(), 0);
}

// The data handle a copy made is let go once the file is written, and made
// again for the next copy; a handle the entry held before (files found by
// signature keep their runs only there) stays.
TEST(RecoverEntries, HandlesMadeForTheCopyGoAndHeldOnesStay)
{
    Rig rig(kTree, 16384);
    CEntry* made = rig.At("docs/report.txt");
    CEntry* held = rig.At("big.bin");
    ASSERT_TRUE(made && held);
    CEntryHandle* kept = held->GetHandle();
    ASSERT_EQ(made->GetCachedHandle(), nullptr);
    ASSERT_TRUE(rig.Run({"docs/report.txt", "big.bin"}));
    EXPECT_EQ(made->GetCachedHandle(), nullptr);
    EXPECT_EQ(held->GetCachedHandle(), kept);
    EXPECT_EQ(rig.Data("report.txt"), Expected(rig.disk, 0, 3000));
    EXPECT_EQ(rig.Data("big.bin"), Expected(rig.disk, 100, 3u << 20));
    ASSERT_TRUE(rig.Run({"docs/report.txt"}));
    EXPECT_EQ(rig.Data("report.Renamed_0001.txt"), Expected(rig.disk, 0, 3000));
}

TEST(RecoverEntries, ModesChooseWhatIsWritten)
{
    const struct {
        int mode;
        QStringList written;
    } cases[] = {
        {RecoverAll, {"docs/", "docs/old.txt", "docs/report.txt", "docs/sub/", "docs/sub/gone.bin"}},
        {RecoverExisting, {"docs/", "docs/report.txt"}},
        // docs holds more bytes with its deleted content than without it.
        {RecoverDeleted, {"docs/", "docs/old.txt", "docs/sub/", "docs/sub/gone.bin"}},
    };
    for (const auto& c : cases) {
        Rig rig(kTree);
        ASSERT_TRUE(rig.Run({"docs"}, false, c.mode)) << c.mode;
        EXPECT_EQ(rig.fs.List("/t"), c.written) << c.mode;
    }
}

TEST(RecoverEntries, RefusesRequestsThatCannotRunAndSaysWhy)
{
    Rig rig(kTree);
    QVector<CEntry*> none;
    EXPECT_EQ(RecoverEntries(&none, "/t", false, nullptr, 0, false, false, false, false, false, &rig.info), nullptr);
    EXPECT_FALSE(rig.info.refusal.isEmpty());
    EXPECT_EQ(rig.Run({"docs/report.txt"}, false, 0, {}, "/absent"), nullptr);
    EXPECT_TRUE(rig.info.refusal.contains("/absent"));
    EXPECT_EQ(rig.Run({"docs/report.txt"}, false, 0, {}, ""), nullptr);
    // Nothing is left once the mode has filtered.
    EXPECT_EQ(rig.Run({"docs/old.txt"}, false, RecoverExisting), nullptr);
    EXPECT_FALSE(rig.info.refusal.isEmpty());
    EXPECT_TRUE(rig.fs.List("/t").isEmpty());
    EXPECT_EQ(rig.fs.openHandles(), 0);
}

// The source is a disk partition or a loop device's partition, named as the
// kernel names disks; the target folder's file system lies on the same
// storage by every road the system has (a partition, a mapped device, a
// subvolume whose files carry a number of their own, a loop device over a
// file or over another loop device) or elsewhere.
TEST(RecoverEntries, ATargetOnTheSourceDiskOrLoopDeviceIsRefused)
{
    const quint64 sdb = makedev(8, 16), sdb1 = makedev(8, 17), sdb2 = makedev(8, 18), sda1 = makedev(8, 1);
    const quint64 loop0 = makedev(7, 0), loop0p1 = makedev(7, 1), loop1 = makedev(7, 16), loop2 = makedev(7, 32),
                  loop3 = makedev(7, 48), loop4 = makedev(7, 64);
    const quint64 loop5 = makedev(7, 80), loop6 = makedev(7, 96);
    const quint64 dm0 = makedev(253, 0), dm1 = makedev(253, 1), subvolume = makedev(0, 51), tmpfs = makedev(0, 30);
    const quint64 MiB = 1u << 20;
    const QString disk = "\\\\.\\PhysicalDrive3", loop = "\\\\.\\PhysicalDrive5";
    // The volume lies at bytes [51200, 2093056) of the disk: kFirst sectors in.
    Platform::FakeBlockDevices devices;
    devices.names.insert(disk, sdb);
    devices.names.insert(loop, loop0);
    devices.AddDisk(makedev(8, 0), 100 * MiB);
    devices.AddPartition(sda1, makedev(8, 0), MiB, 50 * MiB);
    devices.AddDisk(sdb, 100 * MiB);
    devices.AddPartition(sdb1, sdb, kFirst * 512, 2 * MiB);
    devices.AddPartition(sdb2, sdb, 4 * MiB, 50 * MiB);
    devices.AddMapped(dm0, 2 * MiB, {sdb1});
    devices.AddMapped(dm1, 50 * MiB, {sdb2});
    // A btrfs from the volume's partition: the mount table names the file
    // system's number, the subvolume's files carry another.
    devices.names.insert("/dev/sdb1", sdb1);
    devices.mountTable = {{1, 0, 0, 20, "/", "/", "tmpfs", "tmpfs"},
                          {2, 1, 0, 50, "/@srv", "/srv", "btrfs", "/dev/sdb1"}};
    devices.AddDisk(loop1, 10 * MiB, "/data/target.img");
    devices.fileSystems.insert("/data/target.img", sdb1);
    devices.AddDisk(loop2, 10 * MiB, "/data/other.img");
    devices.fileSystems.insert("/data/other.img", sda1);
    devices.AddDisk(loop0, 2 * MiB, "/img/disk.img");
    devices.fileSystems.insert("/img/disk.img", sda1);
    devices.AddPartition(loop0p1, loop0, kFirst * 512, MiB);
    devices.AddDisk(loop3, MiB, "/img/disk.img", MiB);
    devices.AddDisk(loop4, MiB, "/img/disk.img", 3 * MiB);
    // Loop devices over the volume's partition and over the loop device's node.
    devices.names.insert("/dev/loop0", loop0);
    devices.AddDisk(loop5, 2 * MiB, "/dev/sdb1");
    devices.AddDisk(loop6, MiB, "/dev/loop0", MiB);

    const struct {
        const char* name;
        QString source;
        quint64 target;
        bool refused;
        QString path = "/t";
    } cases[] = {
        {"disk: the volume's partition", disk, sdb1, true},
        {"disk: the whole disk", disk, sdb, true},
        {"disk: another partition of it", disk, sdb2, false},
        {"disk: another disk", disk, sda1, false},
        {"disk: a mapped device over the volume's partition", disk, dm0, true},
        {"disk: a mapped device over another partition", disk, dm1, false},
        {"disk: a subvolume of a file system mounted from the volume's partition", disk, subvolume, true,
         "/srv/sub"},
        {"disk: a loop device over the volume's partition", disk, loop5, true},
        {"disk: no block device", disk, tmpfs, false},
        {"disk: a loop device over a file in the volume", disk, loop1, true},
        {"disk: a loop device over a file elsewhere", disk, loop2, false},
        {"loop: a partition of the loop device", loop, loop0p1, true},
        {"loop: another loop device over the same file, over the volume", loop, loop3, true},
        {"loop: another loop device over the same file, past the volume", loop, loop4, false},
        {"loop: a loop device over the loop device's node", loop, loop6, true},
        {"loop: the file system that holds the image file", loop, sda1, false},
        {"unknown name: not refused", "\\\\.\\PhysicalDrive9", sdb1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(kTree, 4096, c.source);
        rig.fs.device = c.target;
        if (!rig.fs.Find(c.path, QString()))
            rig.fs.AddRoot(c.path);
        const auto result = rig.Run({"docs/report.txt"}, false, 0, {}, c.path);
        EXPECT_EQ(!result, c.refused);
        EXPECT_EQ(rig.info.targetOnSource, c.refused);
        if (c.refused) {
            EXPECT_TRUE(rig.info.refusal.contains("would overwrite")) << rig.info.refusal.toStdString();
            EXPECT_TRUE(rig.fs.List(c.path).isEmpty());
        } else {
            EXPECT_EQ(rig.fs.List(c.path), QStringList{"report.txt"});
        }
    }
}

namespace {

// A loop device attached over an image file (from an offset on) for the
// length of a test.
struct AttachedLoop {
    QString node;
    explicit AttachedLoop(const QString& file, quint64 offset = 0)
    {
        QProcess losetup;
        losetup.start("losetup", {"-f", "--show", "-o", QString::number(offset), file});
        if (losetup.waitForFinished(10000) && losetup.exitCode() == 0)
            node = QString::fromUtf8(losetup.readAllStandardOutput()).trimmed();
    }
    ~AttachedLoop()
    {
        if (!node.isEmpty())
            QProcess::execute("losetup", {"-d", node});
    }
    quint64 Number() const
    {
        struct stat st;
        return stat(QFile::encodeName(node).constData(), &st) == 0 ? quint64(st.st_rdev) : 0;
    }
};

} // namespace

// The same refusal through the system's own block-device layer: an image
// attached as a loop device, named as the kernel names disks; targets on loop
// devices over the same file (as a mount with an offset makes them) or over
// another one. Needs the right to attach loop devices.
TEST(RecoverEntries, ATargetOnAnAttachedLoopDeviceIsRefused)
{
    TOOLKIT_REQUIRE_TOOL("losetup", "mount");
    QTemporaryDir dir;
    const QString image = dir.filePath("disk.img"), other = dir.filePath("other.img");
    for (const QString& path : {image, other}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(8 << 20));
    }
    AttachedLoop loop(image);
    if (loop.node.isEmpty())
        GTEST_SKIP() << "loop devices cannot be attached here (root and /dev/loop-control are needed)";
    // The volume lies at bytes [51200, 2093056) of the image.
    AttachedLoop over(image, 1 << 20), past(image, 6 << 20), elsewhere(other);
    const QString name = "\\\\.\\PhysicalDrive9";
    Platform::GetFileBackend()->MapDeviceName(name, loop.node);
    const struct {
        const char* name;
        const AttachedLoop& target;
        bool refused;
    } cases[] = {
        {"the loop device itself", loop, true},
        {"a loop device over the image from 1 MiB", over, true},
        {"a loop device over the image from 6 MiB", past, false},
        {"a loop device over another file", elsewhere, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.target.Number(), 0u) << "not attached: " << c.target.node.toStdString();
        Rig rig(kTree, 4096, name);
        rig.fs.device = c.target.Number();
        const auto result = rig.Run({"docs/report.txt"});
        EXPECT_EQ(!result, c.refused);
        EXPECT_EQ(rig.info.targetOnSource, c.refused) << rig.info.refusal.toStdString();
    }
    Platform::GetFileBackend()->MapDeviceName(name, QString());
}

TEST(RecoverEntries, TakenNamesAreNumberedAndNothingIsOverwritten)
{
    Rig rig(kTree);
    auto put = [&](const QString& name) {
        auto node = std::make_shared<FakeTargetFs::Node>();
        node->data = "keep";
        rig.fs.Find("/t", QString())->children.insert(name, node);
    };
    put("report.txt");
    put("report.Renamed_0001.txt");
    put("empty.dat");
    ASSERT_TRUE(rig.Run({"docs/report.txt", "empty.dat"}));
    EXPECT_EQ(rig.proposed, QStringList({"report.Renamed_0002.txt", "empty.Renamed_0001.dat"}));
    EXPECT_EQ(rig.Data("report.txt"), QByteArray("keep"));
    EXPECT_EQ(rig.Data("report.Renamed_0002.txt"), Expected(rig.disk, 0, 3000));

    // A name the listener picks that is taken meanwhile is numbered too.
    Rig again(kTree);
    again.onName = [&again](RecoverEntryEvent& e) {
        e.name = "x.txt";
        auto node = std::make_shared<FakeTargetFs::Node>();
        again.fs.Find("/t", QString())->children.insert("x.txt", node);
    };
    ASSERT_TRUE(again.Run({"docs/report.txt"}));
    EXPECT_EQ(again.Data("x.Renamed_0001.txt"), Expected(again.disk, 0, 3000));

    // Without a listener the proposed names stand, numbered the same way.
    Rig unheard(kTree);
    QObject::disconnect(&unheard.disk.root, &cRoot::kernelRecoverEntry, nullptr, nullptr);
    unheard.fs.Find("/t", QString())->children.insert("report.txt", std::make_shared<FakeTargetFs::Node>());
    ASSERT_TRUE(unheard.Run({"docs/report.txt", "docs"}));
    EXPECT_EQ(unheard.fs.List("/t"), QStringList({"docs/", "docs/old.txt", "docs/report.txt", "docs/sub/",
                                                  "docs/sub/gone.bin", "report.Renamed_0001.txt", "report.txt"}));
    EXPECT_EQ(unheard.Data("report.Renamed_0001.txt"), Expected(unheard.disk, 0, 3000));
}

TEST(RecoverEntries, AnEmptyNameSkipsTheItemButNotAFoldersContent)
{
    Rig rig(kTree);
    rig.onName = [](RecoverEntryEvent& e) {
        if (e.name == "docs" || e.name == "old.txt")
            e.name.clear();
    };
    auto result = rig.Run({"docs"}, false, RecoverAll);
    ASSERT_TRUE(result);
    EXPECT_EQ(rig.fs.List("/t"), QStringList({"docs/", "docs/report.txt", "docs/sub/", "docs/sub/gone.bin"}));
    EXPECT_EQ(result->skipped, 2u);
    EXPECT_EQ(result->written, 3u);
}

TEST(RecoverEntries, NewNamesAndFoldersTravelWithTheirEntriesByPosition)
{
    Rig rig(kTree);
    // The second entry is filtered out by the mode; the third keeps its place.
    auto result = rig.Run({"docs/report.txt", "docs/old.txt", "docs/sub/gone.bin"}, false, RecoverAll,
                          {"a/one.txt", "b/", "c/d/"});
    ASSERT_TRUE(result);
    EXPECT_EQ(rig.fs.List("/t"),
              QStringList({"a/", "a/one.txt", "b/", "b/old.txt", "c/", "c/d/", "c/d/gone.bin"}));

    Rig existing(kTree);
    ASSERT_TRUE(existing.Run({"docs/report.txt", "docs/old.txt", "docs/sub/gone.bin"}, false, RecoverExisting,
                             {"a/", "b/", "c/"}));
    EXPECT_EQ(existing.fs.List("/t"), QStringList({"a/", "a/report.txt"}));

    // With the tree kept, the entry's own folders come along.
    Rig kept(kTree);
    ASSERT_TRUE(kept.Run({"docs/sub/gone.bin"}, true));
    EXPECT_EQ(kept.fs.List("/t"), QStringList({"docs/", "docs/sub/", "docs/sub/gone.bin"}));
}

TEST(RecoverEntries, EntriesOfAnotherVolumeAreReportedNotDropped)
{
    Rig other(kTree);
    Rig rig(kTree);
    QVector<CEntry*> entries{rig.At("docs/report.txt"), other.At("empty.dat")};
    Thread_RecoverEntries* job = RecoverEntries(&entries, "/t", false, nullptr, 0, false, false, false, false, false,
                                                &rig.info);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.info.otherVolume, QVector<CEntry*>({other.At("empty.dat")}));
    EXPECT_EQ(rig.fs.List("/t"), QStringList({"report.txt"}));
}

TEST(RecoverEntries, TimesAreKeptToTheSecondAndReadOnlyStays)
{
    Rig rig({{"a.txt", 0x1, 10, {{0, 1}}}, {"b.txt", 0, 10, {{1, 1}}}});
    // 2026-03-29 01:00:01 UTC, an odd second in the hour Berlin moves its clocks.
    rig.At("a.txt")->SetTimes(1774746001, 1774746001, 1774746003);
    auto result = rig.Run({"a.txt", "b.txt"});
    ASSERT_TRUE(result);
    const auto a = rig.fs.Find("/t", "a.txt");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->writeTime, 1774746001u);
    EXPECT_EQ(a->accessTime, 1774746003u);
    EXPECT_TRUE(a->readOnly);
    // An entry without times keeps the ones the file got when written.
    const auto b = rig.fs.Find("/t", "b.txt");
    EXPECT_EQ(b->writeTime, 0u);
    EXPECT_FALSE(b->readOnly);
}

TEST(RecoverEntries, QuestionsOnTargetFailuresAndTheirAnswers)
{
    const struct {
        const char* name;
        FakeTargetFs::Op op;
        int code;
        int answer;
        bool fileStays;
        quint64 written, failed;
    } cases[] = {
        {"create ignored", FakeTargetFs::OpCreateFile, CreateFileError, Ignore, false, 0, 1},
        {"create retried", FakeTargetFs::OpCreateFile, CreateFileError, Retry, true, 1, 0},
        {"size ignored", FakeTargetFs::OpSetSize, WriteFileError, Ignore, false, 0, 1},
        {"close ignored", FakeTargetFs::OpClose, CloseFileError, Ignore, true, 0, 1},
        {"properties ignored", FakeTargetFs::OpSetProperties, SetFilePropertiesError, Ignore, true, 0, 1},
        {"properties retried", FakeTargetFs::OpSetProperties, SetFilePropertiesError, Retry, true, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(kTree);
        rig.fs.Fail(c.op, EIO);
        const int answer = c.answer;
        rig.onAction = [answer](const ActionEvent&) { return answer; };
        auto result = rig.Run({"docs/report.txt"});
        ASSERT_TRUE(result);
        ASSERT_EQ(rig.actions.size(), 1);
        EXPECT_EQ(rig.actions[0].code, c.code);
        EXPECT_EQ(rig.actions[0].allowed, Abort | Retry | Ignore | IgnoreAll);
        EXPECT_EQ(bool(rig.fs.Find("/t", "report.txt")), c.fileStays);
        EXPECT_EQ(result->written, c.written);
        EXPECT_EQ(result->failed, c.failed);
        EXPECT_EQ(result->failures.size(), int(c.failed));
        EXPECT_EQ(rig.fs.openHandles(), 0);
    }
}

TEST(RecoverEntries, AFailedWriteLeavesZerosThatAreReported)
{
    Rig rig(kTree, 16384);
    rig.fs.Fail(FakeTargetFs::OpWrite, ENOSPC);
    rig.onAction = [](const ActionEvent&) { return int(Ignore); };
    auto result = rig.Run({"big.bin"});
    ASSERT_TRUE(result);
    const QByteArray expected = Expected(rig.disk, 100, 3u << 20);
    const QByteArray data = rig.Data("big.bin");
    ASSERT_EQ(data.size(), expected.size());
    EXPECT_EQ(data.left(1 << 20), QByteArray(1 << 20, '\0'));
    EXPECT_EQ(data.mid(1 << 20), expected.mid(1 << 20));
    ASSERT_EQ(result->zeroFilled.size(), 1);
    EXPECT_EQ(result->zeroFilled[0].ranges, (QVector<QPair<quint64, quint64>>{{0, 1u << 20}}));
    // Nothing failed to read: the zeros are the target's, which is full.
    EXPECT_FALSE(result->zeroFilled[0].unreadable);
    EXPECT_TRUE(result->zeroFilled[0].unwritten);
    EXPECT_TRUE(result->targetFull);
    EXPECT_EQ(result->recovered, 0u);
}

TEST(RecoverEntries, AnUnreadableRangeIgnoredBecomesZerosAndIsListed)
{
    Rig rig(kTree, 16384);
    // Cluster 101 of big.bin: volume sectors 8 + 202, 203.
    rig.disk.image->badSectors.insert(kFirst + 8 + 202);
    rig.onAction = [](const ActionEvent& e) { return e.code == ReadFileError ? int(Ignore) : int(Abort); };
    auto result = rig.Run({"big.bin"});
    ASSERT_TRUE(result);
    ASSERT_EQ(rig.actions.size(), 1);
    EXPECT_EQ(rig.actions[0].code, ReadFileError);
    EXPECT_EQ(result->written, 1u);
    // Written with zeros after Ignore: not counted as recovered.
    EXPECT_EQ(result->recovered, 0u);
    // The listed ranges hold the unreadable sector, stay within the chunk
    // that failed, and are the only bytes that differ.
    ASSERT_EQ(result->zeroFilled.size(), 1);
    QByteArray expected = Expected(rig.disk, 100, 3u << 20);
    quint64 zeroed = 0;
    bool holdsBadSector = false;
    for (const auto& range : result->zeroFilled[0].ranges) {
        expected.replace(int(range.first), int(range.second), QByteArray(int(range.second), '\0'));
        zeroed += range.second;
        holdsBadSector = holdsBadSector || (range.first <= 1024 && range.first + range.second >= 1536);
    }
    EXPECT_TRUE(holdsBadSector);
    EXPECT_LE(zeroed, quint64(1) << 20);
    EXPECT_TRUE(result->zeroFilled[0].unreadable);
    EXPECT_FALSE(result->zeroFilled[0].unwritten);
    EXPECT_FALSE(result->targetFull);
    EXPECT_TRUE(rig.Data("big.bin") == expected);
}

TEST(RecoverEntries, AStopMidFileDeletesThatFileAndKeepsWhatWasWritten)
{
    Rig rig(kTree, 16384);
    Thread_RecoverEntries* running = nullptr;
    rig.onName = [&](RecoverEntryEvent& e) { running = static_cast<Thread_RecoverEntries*>(e.process); };
    // The first read question of big.bin stops the job (Abort).
    rig.disk.image->badSectors.insert(kFirst + 8 + 200 + 2048);
    rig.onAction = [](const ActionEvent&) { return int(Abort); };
    auto result = rig.Run({"docs/report.txt", "big.bin", "empty.dat"});
    ASSERT_TRUE(result);
    EXPECT_NE(running, nullptr);
    EXPECT_EQ(rig.fs.List("/t"), QStringList({"report.txt"}));
    EXPECT_EQ(result->written, 1u);
    EXPECT_EQ(result->failed, 1u);
}

TEST(RecoverEntries, TooLittleRoomAsksForAnotherFolderKeptForLaterItems)
{
    Rig rig(kTree);
    rig.fs.Find("/t", QString())->freeBytes = 2000;
    rig.fs.AddRoot("/u");
    rig.nextFolder = "/u";
    auto result = rig.Run({"docs/old.txt", "docs/report.txt", "docs/sub/gone.bin"});
    ASSERT_TRUE(result);
    EXPECT_EQ(rig.folderRequests, QStringList({"/t"}));
    EXPECT_EQ(rig.fs.List("/t"), QStringList({"old.txt"}));
    EXPECT_EQ(rig.fs.List("/u"), QStringList({"gone.bin", "report.txt"}));
    EXPECT_EQ(result->written, 3u);

    // Giving up fails that one file only.
    Rig giveUp(kTree);
    giveUp.fs.Find("/t", QString())->freeBytes = 2000;
    auto second = giveUp.Run({"docs/report.txt", "docs/old.txt"});
    ASSERT_TRUE(second);
    EXPECT_EQ(giveUp.fs.List("/t"), QStringList({"old.txt"}));
    EXPECT_EQ(second->failed, 1u);
    EXPECT_EQ(second->written, 1u);

    // Files of a folder follow to the new target once it is chosen (the
    // folders made before stay).
    Rig folders(kTree);
    folders.fs.Find("/t", QString())->freeBytes = 2000;
    folders.fs.AddRoot("/u");
    folders.nextFolder = "/u";
    ASSERT_TRUE(folders.Run({"docs"}, false, RecoverAll));
    EXPECT_EQ(folders.fs.List("/t"), QStringList({"docs/", "docs/sub/"}));
    EXPECT_EQ(folders.fs.List("/u"),
              QStringList({"docs/", "docs/old.txt", "docs/report.txt", "docs/sub/", "docs/sub/gone.bin"}));
    EXPECT_EQ(folders.fs.openHandles(), 0);
}

TEST(RecoverEntries, AFolderRemovedMeanwhileIsMadeAgainForItsLaterItems)
{
    Rig rig(kTree);
    rig.onName = [&rig](RecoverEntryEvent& e) {
        if (e.name != "old.txt")
            return;
        const auto root = rig.fs.Find("/t", QString());
        root->children.value("docs")->removed = true;
        root->children.remove("docs");
    };
    auto result = rig.Run({"docs"}, false, RecoverAll);
    ASSERT_TRUE(result);
    EXPECT_EQ(rig.fs.List("/t"), QStringList({"docs/", "docs/old.txt", "docs/sub/", "docs/sub/gone.bin"}));
    EXPECT_EQ(rig.Data("docs/old.txt"), Expected(rig.disk, 4, 1500));
    EXPECT_TRUE(rig.actions.isEmpty());
    EXPECT_EQ(result->written, 5u);
    EXPECT_EQ(result->failed, 0u);
    EXPECT_EQ(rig.fs.openHandles(), 0);
}

// The raw backup is made from the file's own record: an encrypted entry
// without one is asked about, then fails with its reason; nothing is
// written in its place, and never its data as if it were plain.
TEST(RecoverEntries, AnEncryptedFileWithoutItsRecordFailsWithItsReason)
{
    Rig rig({{"secret.txt", AttrEncrypted, 100, {{0, 1}}}, {"plain.txt", 0, 100, {{1, 1}}}});
    rig.onAction = [](const ActionEvent& e) { return e.code == EncryptedFileTarget ? int(Yes) : int(Ignore); };
    auto result = rig.Run({"secret.txt", "plain.txt"});
    ASSERT_TRUE(result);
    EXPECT_EQ(rig.fs.List("/t"), QStringList({"plain.txt"}));
    ASSERT_EQ(result->failures.size(), 1);
    EXPECT_EQ(result->failures[0].path, "secret.txt.EFS");
    EXPECT_TRUE(result->failures[0].reason.contains("record")) << result->failures[0].reason.toStdString();
    EXPECT_TRUE(rig.proposed.contains("secret.txt.EFS"));
}

// An empty file is written only where its data is known to be empty: an
// entry of size 0 whose data its file system cannot map fails, with a reason.
TEST(RecoverEntries, AnEmptyFileWhoseDataCannotBeFoundFailsRatherThanBeingWritten)
{
    Rig rig({{"lost.txt", AttrDeleted, 0, {}}, {"empty.dat", AttrDeleted, 0, {}}});
    CEntry* lost = rig.At("lost.txt");
    ASSERT_TRUE(lost);
    lost->SetStateFlags(lost->GetStateFlags() | CEntry::StateRunsInvalid);
    auto result = rig.Run({"lost.txt", "empty.dat"});
    ASSERT_TRUE(result);
    EXPECT_EQ(rig.fs.List("/t"), QStringList({"empty.dat"}));
    EXPECT_EQ(result->written, 1u);
    EXPECT_EQ(result->failed, 1u);
    ASSERT_EQ(result->failures.size(), 1);
    EXPECT_EQ(result->failures[0].path, "lost.txt");
    EXPECT_TRUE(result->failures[0].reason.contains("cannot be found"));
}

TEST(RecoverEntries, AFolderThatExistsTakesTheContentAndALinkIsNeverFollowed)
{
    Rig rig(kTree);
    auto docs = std::make_shared<FakeTargetFs::Node>();
    docs->folder = true;
    docs->writeTime = 77;
    rig.fs.Find("/t", QString())->children.insert("docs", docs);
    auto link = std::make_shared<FakeTargetFs::Node>();
    link->link = true;
    docs->children.insert("sub", link);
    rig.onAction = [](const ActionEvent&) { return int(Ignore); };
    auto result = rig.Run({"docs"}, false, RecoverAll);
    ASSERT_TRUE(result);
    // No event for the folder that is there; "sub" is a link, so the folder
    // is made under another name.
    EXPECT_FALSE(rig.proposed.contains("docs"));
    EXPECT_EQ(docs->writeTime, 77u);
    EXPECT_TRUE(rig.proposed.contains("docs/sub.Renamed_0001"));
    EXPECT_TRUE(rig.fs.Find("/t", "docs/sub.Renamed_0001/gone.bin"));
    EXPECT_TRUE(link->children.isEmpty());
}

TEST(RecoverNames, EveryComponentIsMadeSafe)
{
    const QString longName = QString(300, QLatin1Char('n')) + ".txt";
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"plain.txt", "plain.txt"},
        {"", "~"},
        {".", "~"},
        {"..", "~~"},
        {"...", "~"},
        {"a/b", "a~b"},
        {"a\\b", "a~b"},
        {QStringLiteral("a") + QChar(0) + "b", "a~b"},
        {"tab\there\x01\x7f", "tab~here~~"},
        {"q\"?*:<>|.txt", "q~~~~~~~.txt"},
        {"trailing. . ", "trailing"},
        {".hidden", ".hidden"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SanitizeFileName(c.in), c.out) << c.in.toStdString();
        // The job makes the listener's answer safe again: a safe name stays as it is.
        EXPECT_EQ(SanitizeFileName(c.out), c.out) << c.in.toStdString();
    }

    const QString cut = SanitizeFileName(longName);
    EXPECT_LE(cut.toUtf8().size(), 255);
    EXPECT_TRUE(cut.endsWith(".txt"));
    EXPECT_EQ(SanitizeFileName(cut), cut);
    EXPECT_NE(cut, SanitizeFileName(QString(301, QLatin1Char('n')) + ".txt"));
    // Four-byte characters are never split.
    const QString wide = SanitizeFileName(QString::fromUtf8("\xF0\x9F\x98\x80").repeated(80));
    EXPECT_LE(wide.toUtf8().size(), 255);
    EXPECT_EQ(QString::fromUtf8(wide.toUtf8()), wide);
    // A replacement that is itself unsafe is not used.
    EXPECT_EQ(SanitizeFileName("a:b", QLatin1Char('/')), "a~b");
}

TEST(RecoverNames, NumbersGoBeforeTheExtensionAndStayWithinTheLimit)
{
    EXPECT_EQ(NumberedFileName("report.txt", 2), "report.Renamed_0002.txt");
    EXPECT_EQ(NumberedFileName("README", 1), "README.Renamed_0001");
    EXPECT_EQ(NumberedFileName(".profile", 12345), ".profile.Renamed_12345");
    const QString numbered = NumberedFileName(QString(250, QLatin1Char('n')) + ".txt", 1);
    EXPECT_LE(numbered.toUtf8().size(), 255);
    EXPECT_TRUE(numbered.endsWith(".Renamed_0001.txt"));
}

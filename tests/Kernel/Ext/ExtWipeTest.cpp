// Wipes of free blocks, free inode records and file slack on copies of images
// with deleted files (1 KiB and 4 KiB blocks, groups whose bitmaps were never
// initialised, with and without metadata checksums), checked by e2fsprogs and
// the Sleuth Kit; and the wipes a volume must refuse.

#include "ExtWipeSupport.h"

#include "../VolumeTestFakes.h"
#include "FS/Ext/ExtScanRecord.h"
#include "KernelEvents.h"

#include <gtest/gtest.h>

using namespace ExtFixtures;
using namespace ExtWipe;
using FsBytes::PutLE;

namespace {

const char* const kWipeImages[] = {"wipe-ext4-4k", "wipe-ext4-1k", "wipe-ext3"};

quint32 BlockSizeOf(const QByteArray& bytes) { return 1024u << quint32(quint8(bytes[1024 + 0x18])); }

} // namespace

// Exactly the blocks dumpe2fs calls free take the pattern, in runs; every other
// byte stays as it was, so the backups in uninitialised groups survive.
TEST(ExtWipe, FreeBlocksTakeThePatternAndNothingElseChanges)
{
    TOOLKIT_REQUIRE_TOOL("dumpe2fs", "e2fsprogs");
    for (const char* name : kWipeImages) {
        SCOPED_TRACE(name);
        EXT_REQUIRE_NAMED_IMAGE(path, name);
        const QByteArray before = ReadFile(path);
        const quint32 blockSize = BlockSizeOf(before);
        const QVector<QPair<quint64, quint64>> free = FreeRanges(path);
        ASSERT_FALSE(free.isEmpty());
        quint64 freeBlocks = 0;
        for (const auto& range : free)
            freeBlocks += range.second;

        Copy copy(before);
        ASSERT_NE(copy.volume, nullptr);
        EXPECT_EQ(copy.volume->SetWipeParameters(copy.job, true, false, false), copy.volume->GetGeometry().blockCount);
        const QByteArray pattern = Pattern(blockSize);
        bool ignoreAll = false;
        EXPECT_TRUE(copy.volume->WipeFreeSpace(pattern.constData(), blockSize, &ignoreAll));
        copy.volume->ClearWipeParameters();
        EXPECT_TRUE(copy.questions.isEmpty());

        QByteArray expected = before;
        for (const auto& range : free)
            for (quint64 block = range.first; block < range.first + range.second; ++block)
                expected.replace(int(block * blockSize), int(blockSize), pattern);
        EXPECT_TRUE(copy.Bytes() == expected);
        EXPECT_LT(copy.handle->writes, int(freeBlocks / 8)) << "free blocks are written in runs";
        QTemporaryDir dir;
        EXPECT_TRUE(FsckClean(Save(dir, copy.Bytes())));
    }
}

// All three passes: the check tools find nothing to mend, every live file
// reads as before, deleted files leave nothing to recover, and slack holds the
// pattern.
TEST(ExtWipe, AllPassesLeaveACleanVolumeWithNothingToRecover)
{
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    for (const char* name : kWipeImages) {
        SCOPED_TRACE(name);
        EXT_REQUIRE_NAMED_IMAGE(path, name);
        const QByteArray before = ReadFile(path);
        const quint32 blockSize = BlockSizeOf(before);
        const QVector<quint64> deleted = DeletedInodes(path);
        ASSERT_GE(deleted.size(), 2);
        for (quint64 inode : deleted)
            ASSERT_TRUE(Icat(path, inode).contains("OLD DATA")) << "the fixture's deleted files still read";
        const QString five = DebugfsOne(path, QStringLiteral("cat five.bin"));

        Copy copy(before);
        ASSERT_NE(copy.volume, nullptr);
        const quint64 inodes = copy.volume->GetGeometry().inodeCount;
        EXPECT_EQ(copy.volume->SetWipeParameters(copy.job, true, true, true),
                  copy.volume->GetGeometry().blockCount + 2 * inodes);
        const QByteArray pattern = Pattern(blockSize);
        bool ignoreAll = false;
        EXPECT_TRUE(copy.volume->WipeFreeSpace(pattern.constData(), blockSize, &ignoreAll));
        copy.volume->ClearWipeParameters();

        QTemporaryDir dir;
        const QString wiped = Save(dir, copy.Bytes());
        EXPECT_TRUE(FsckClean(wiped));
        EXPECT_FALSE(copy.Bytes().contains("OLD DATA"));
        for (quint64 inode : deleted) {
            EXPECT_TRUE(Icat(wiped, inode).isEmpty()) << "inode " << inode;
            const qint64 at = ImapPosition(wiped, QStringLiteral("<%1>").arg(inode), blockSize);
            ASSERT_GT(at, 0);
            EXPECT_EQ(copy.Bytes().mid(int(at), 128), QByteArray(128, '\0')) << "inode " << inode;
        }
        // Every live file as before, five.bin too, whose slack took the pattern.
        for (const char* file : {"small.txt", "mid.bin", "big.bin", "sparse.bin", "docs/hard.txt"})
            EXPECT_EQ(Md5(DebugfsOne(wiped, QStringLiteral("cat %1").arg(file)).toUtf8()),
                      Md5(DebugfsOne(path, QStringLiteral("cat %1").arg(file)).toUtf8()))
                << file;
        EXPECT_EQ(DebugfsOne(wiped, QStringLiteral("cat five.bin")), five);
        const QString blocks = DebugfsOne(wiped, QStringLiteral("blocks five.bin")).trimmed();
        const quint64 last = blocks.split(QLatin1Char(' ')).last().toULongLong();
        ASSERT_GT(last, 0u);
        const quint32 used = 5000 % blockSize;
        EXPECT_EQ(copy.Bytes().mid(int(last * blockSize + used), int(blockSize - used)),
                  pattern.left(int(blockSize - used)));
    }
}

// A volume in use, damaged or on read-only storage is refused before anything
// is written: the job is told once, with Abort as the only answer.
TEST(ExtWipe, RefusedVolumesAreNotWritten)
{
    EXT_REQUIRE_IMAGE(path, "wipe-ext4-1k");
    const QByteArray image = ReadFile(path);
    struct Case {
        const char* what;
        std::function<void(QByteArray&)> damage;
        bool readOnly;
        const char* reason;
        int error;
    };
    const Case cases[] = {
        {"needs journal recovery", [](QByteArray& b) { PutLE(b, 1024 + 0x60, quint8(b[1024 + 0x60]) | 0x4, 1); }, false,
         "the journal needs recovery", 13},
        {"not cleanly unmounted", [](QByteArray& b) { PutLE(b, 1024 + 0x3A, 0, 2); }, false,
         "not cleanly unmounted", 13},
        {"has errors", [](QByteArray& b) { PutLE(b, 1024 + 0x3A, 3, 2); }, false, "has errors", 13},
        {"a check fails", [](QByteArray& b) { PutLE(b, 1024 + 0x54, 0, 4); }, false, "did not pass every check", 13},
        {"read-only storage", [](QByteArray&) {}, true, "read-only", 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = image;
        c.damage(bytes);
        Copy copy(bytes);
        ASSERT_NE(copy.volume, nullptr);
        copy.handle->writable = !c.readOnly;
        EXPECT_EQ(copy.volume->SetWipeParameters(copy.job, true, true, true), 0u);
        ASSERT_EQ(copy.questions.size(), 1);
        EXPECT_EQ(copy.questions[0].code, int(WipeError));
        EXPECT_EQ(copy.questions[0].allowed, int(Abort));
        EXPECT_EQ(copy.questions[0].error, c.error);
        EXPECT_TRUE(copy.Said(QString::fromLatin1(c.reason))) << copy.messages.join('\n').toStdString();
        const QByteArray pattern = Pattern(1024);
        EXPECT_FALSE(copy.volume->WipeFreeSpace(pattern.constData(), 1024, nullptr));
        EXPECT_EQ(copy.handle->writes, 0);
        EXPECT_TRUE(copy.Bytes() == bytes);
    }
}

// A volume the system has mounted is wiped only while it can be held
// exclusively; the hold ends with the wipe.
TEST(ExtWipe, MountedVolumeIsWipedOnlyWhenItCanBeLocked)
{
    EXT_REQUIRE_IMAGE(path, "wipe-ext4-1k");
    const QByteArray image = ReadFile(path);
    const quint64 sectors = quint64(image.size()) / 512;
    for (bool lockable : {false, true}) {
        SCOPED_TRACE(lockable ? "lockable" : "mounted");
        VolumeFakes::Disk disk(sectors);
        disk.image->data = image;
        auto* handle = new VolumeFakes::FakeVolumeHandle(image.size());
        handle->data = image;
        handle->lockSucceeds = lockable;
        PlatformVolumeInfo info;
        info.rootPath = QStringLiteral("/mnt/ext");
        info.driveLetter = 255;
        info.kind = DeviceKindFixed;
        info.length = quint64(image.size());
        info.handle = handle;
        info.fileSystem = FsExt4;
        info.sectorShift = 9;
        auto* volume = new CVolumeExt234(disk.AddPartition(0, sectors), info);
        QObject context;
        QVector<ActionEvent> questions;
        QObject::connect(&disk.root, &cRoot::kernelAction, &context,
                         [&](ActionEvent& e) { questions.append(e); });
        TestJob job(&disk.root);
        const quint64 total = volume->SetWipeParameters(&job, true, false, false);
        const QByteArray pattern = Pattern(1024);
        if (!lockable) {
            EXPECT_EQ(total, 0u);
            ASSERT_EQ(questions.size(), 1);
            EXPECT_EQ(questions[0].error, 32);
            EXPECT_FALSE(volume->WipeFreeSpace(pattern.constData(), 1024, nullptr));
            EXPECT_TRUE(handle->data == image);
            continue;
        }
        EXPECT_GT(total, 0u);
        EXPECT_TRUE(handle->IsLocked());
        EXPECT_TRUE(volume->WipeFreeSpace(pattern.constData(), 1024, nullptr));
        EXPECT_FALSE(handle->data == image);
        volume->ClearWipeParameters();
        EXPECT_FALSE(handle->IsLocked());
        EXPECT_TRUE(questions.isEmpty());
    }
}

// A failed write asks the job: Abort ends the wipe, Retry writes again,
// Ignore goes on, and after Ignore All the job is only told.
TEST(ExtWipe, WriteErrorsAskTheJob)
{
    EXT_REQUIRE_IMAGE(path, "wipe-ext4-4k");
    const QByteArray image = ReadFile(path);
    const QVector<QPair<quint64, quint64>> free = FreeRanges(path);
    ASSERT_GE(free.size(), 3);
    // A sector inside each of the first three free ranges.
    QVector<quint64> bad;
    for (int i = 0; i < 3; ++i)
        bad.append(free[i].first * 8);
    struct Case {
        const char* what;
        QVector<int> answers;
        int failures;
        bool result;
        int asked;
        int notices;
    };
    const Case cases[] = {
        {"abort", {Abort}, 100, false, 1, 0},
        {"retry once", {Retry}, 1, true, 1, 0},
        {"ignore each", {Ignore}, 100, true, 3, 0},
        {"ignore all", {IgnoreAll}, 100, true, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Copy copy(image);
        ASSERT_NE(copy.volume, nullptr);
        copy.answers = c.answers;
        copy.handle->badWrites = bad;
        copy.handle->failures = c.failures;
        ASSERT_GT(copy.volume->SetWipeParameters(copy.job, true, false, false), 0u);
        const QByteArray pattern = Pattern(4096);
        bool ignoreAll = false;
        EXPECT_EQ(copy.volume->WipeFreeSpace(pattern.constData(), 4096, &ignoreAll), c.result);
        ASSERT_EQ(copy.questions.size(), c.asked);
        int notices = 0;
        for (const ActionEvent& q : copy.questions) {
            EXPECT_EQ(q.code, int(SectorWriteError));
            EXPECT_EQ(q.error, 29);
            notices += q.allowed == 0 ? 1 : 0;
        }
        EXPECT_EQ(copy.questions[0].position, bad[0]);
        EXPECT_EQ(notices, c.notices);
        EXPECT_EQ(ignoreAll, c.notices > 0);
        copy.volume->ClearWipeParameters();
    }
}

// A volume built from a found superblock is never wiped.
TEST(ExtWipe, FoundVolumeIsRefused)
{
    EXT_REQUIRE_IMAGE(path, "wipe-ext4-1k");
    const QByteArray image = ReadFile(path);
    Copy copy(image);
    ASSERT_NE(copy.volume, nullptr);
    ExtScanRecord found;
    found.sectorCount = quint64(image.size()) / 512;
    found.mainPosition = 1024;
    found.foundPosition = 1024;
    found.checks = Ext234_ParseSuperBlock(image.constData() + 1024, 1024, quint64(image.size()), &found.geometry);
    auto* volume = new CVolumeExt234(copy.device.get(), found);
    EXPECT_EQ(volume->SetWipeParameters(copy.job, true, true, true), 0u);
    EXPECT_TRUE(copy.Said(QStringLiteral("found superblock")));
    EXPECT_EQ(copy.handle->writes, 0);
    delete volume;
}

// An unreadable bitmap ends its pass with the message that names its group;
// the block pass asks the job too, with Abort as the only answer.
TEST(ExtWipe, UnreadableBitmapsEndThePass)
{
    EXT_REQUIRE_IMAGE(path, "wipe-ext4-1k");
    const QByteArray image = ReadFile(path);
    struct Case {
        const char* what;
        bool blocks;
        quint32 group;
        const char* message;
        int asked;
    };
    const Case cases[] = {
        {"block bitmap", true, 1, "CG #1 Block Map error 23", 1},
        {"inode bitmap", false, 0, "Ext2/3/4 group#0 inode bitmap read error (error code = 23", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Copy copy(image);
        ASSERT_NE(copy.volume, nullptr);
        ExtGroupInfo info;
        ASSERT_TRUE(copy.volume->ReadGroupDescriptor(c.group, &info, nullptr));
        copy.handle->bad = {(c.blocks ? info.blockBitmap : info.inodeBitmap) * 2};
        ASSERT_GT(copy.volume->SetWipeParameters(copy.job, c.blocks, !c.blocks, false), 0u);
        const QByteArray pattern = Pattern(1024);
        EXPECT_FALSE(copy.volume->WipeFreeSpace(pattern.constData(), 1024, nullptr));
        EXPECT_TRUE(copy.Said(QString::fromLatin1(c.message))) << copy.messages.join('\n').toStdString();
        ASSERT_EQ(copy.questions.size(), c.asked);
        if (c.asked) {
            EXPECT_EQ(copy.questions[0].code, int(WipeError));
            EXPECT_EQ(copy.questions[0].allowed, int(Abort));
            EXPECT_EQ(copy.questions[0].error, 23);
        }
    }
}

// A job that has stopped ends the free-block and the free-inode pass: the
// wipe does not run on to its end.
TEST(ExtWipe, AStoppedJobEndsThePass)
{
    EXT_REQUIRE_IMAGE(path, "wipe-ext4-1k");
    const QByteArray image = ReadFile(path);
    const QByteArray pattern = Pattern(1024);
    for (bool blocks : {true, false}) {
        SCOPED_TRACE(blocks ? "free blocks" : "free inodes");
        Copy copy(image);
        ASSERT_NE(copy.volume, nullptr);
        ASSERT_GT(copy.volume->SetWipeParameters(copy.job, blocks, !blocks, false), 0u);
        copy.job->Stop(0);
        copy.handle->writes = 0;
        EXPECT_FALSE(copy.volume->WipeFreeSpace(pattern.constData(), 1024, nullptr));
        if (blocks) {
            EXPECT_EQ(copy.handle->writes, 0) << "stopped before the first run";
        }
        copy.volume->ClearWipeParameters();
    }
}

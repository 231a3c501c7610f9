// Wipes of HFS+ volumes on copies of writer-made images: free blocks, free and
// used catalog nodes and file slack, checked byte by byte and by The Sleuth
// Kit (every live file's data unchanged); and the volumes a wipe must refuse.

#include "HfsFixtures.h"

#include "../VolumeTestFakes.h"

#include <gtest/gtest.h>

using namespace HfsFixtures;
using FsBytes::PutBE;

namespace {

#define HFS_REQUIRE_IMAGE(path, ...)                                                                           \
    TOOLKIT_REQUIRE_TOOL("icat", "sleuthkit");                                                                 \
    const QString path = Image(__VA_ARGS__);                                                                   \
    TOOLKIT_REQUIRE(!path.isEmpty(), "the HFS+ writer (tests/fixtures/make_hfs_image.py) could not run")

constexpr int kBlock = 4096;

QByteArray Pattern()
{
    QByteArray pattern(kBlock, '\0');
    for (int i = 0; i < pattern.size(); ++i)
        pattern[i] = char(0xA5 ^ (i * 7));
    return pattern;
}

// Block numbers the allocation bitmap calls free, the last block left out.
QVector<quint32> FreeBlocks(const QByteArray& image)
{
    const qint64 bitmap = ForkStart(image, 112);
    const quint32 total = ReadBE32(image, 1024 + 44);
    QVector<quint32> free;
    for (quint32 b = 0; b + 1 < total; ++b)
        if (!(quint8(image[int(bitmap + b / 8)]) & (0x80 >> (b % 8))))
            free << b;
    return free;
}

// The live files and their data as icat gives them.
QMap<QString, QByteArray> LiveData(const QString& image)
{
    QMap<QString, QByteArray> data;
    Opened opened(image);
    Walk(opened.volume->GetRootEntry(), QString(), [&](CEntry* e, const QString& p) {
        if (!(e->GetAttributes() & (AttrDirectory | AttrReparse | AttrCompressed)))
            data.insert(p, Md5(Icat(image, QString::number(e->GetId()))));
    });
    return data;
}

struct Wiped {
    bool prepared = false;
    bool result = false;
};

Wiped Wipe(Copy& copy, bool blocks, bool nodes, bool slack, const QByteArray& pattern)
{
    Wiped w;
    w.prepared = copy.volume->SetWipeParameters(copy.job, blocks, nodes, slack) > 0;
    bool readAll = false, writeAll = false;
    w.result = copy.volume->WipeFreeSpace(pattern.constData(), &readAll, &writeAll);
    copy.volume->ClearWipeParameters();
    return w;
}

} // namespace

// Only the free blocks take the pattern, written in runs; the last block (the
// alternate header) and every other byte stay as they were.
TEST(HfsWipe, FreeBlocksTakeThePatternAndNothingElseChanges)
{
    HFS_REQUIRE_IMAGE(path, QStringLiteral("deleted"));
    const QByteArray before = ReadFile(path);
    const QVector<quint32> free = FreeBlocks(before);
    ASSERT_GT(free.size(), 100);
    Copy copy(before);
    ASSERT_NE(copy.volume, nullptr);
    const QByteArray pattern = Pattern();
    EXPECT_EQ(copy.volume->SetWipeParameters(copy.job, true, false, false), quint64(free.size()));
    bool readAll = false, writeAll = false;
    EXPECT_TRUE(copy.volume->WipeFreeSpace(pattern.constData(), &readAll, &writeAll));
    copy.volume->ClearWipeParameters();
    EXPECT_TRUE(copy.questions.isEmpty());
    QByteArray expected = before;
    for (quint32 b : free)
        expected.replace(int(b) * kBlock, kBlock, pattern);
    EXPECT_TRUE(copy.Bytes() == expected);
    EXPECT_LT(copy.handle->writes, free.size() / 8) << "free blocks are written in runs";
}

// The whole wipe with zeros on a volume with deleted files: every live file
// keeps its data, every free block is zero, and a sweep finds no stale record.
TEST(HfsWipe, WholeWipeKeepsLiveFilesAndLeavesNothingToFind)
{
    HFS_REQUIRE_IMAGE(path, QStringLiteral("deleted"));
    const QByteArray before = ReadFile(path);
    const QMap<QString, QByteArray> live = LiveData(path);
    ASSERT_EQ(live.size(), 3);
    Copy copy(before);
    ASSERT_NE(copy.volume, nullptr);
    const Wiped w = Wipe(copy, true, true, true, QByteArray(kBlock, '\0'));
    EXPECT_TRUE(w.prepared);
    EXPECT_TRUE(w.result);
    EXPECT_TRUE(copy.questions.isEmpty());

    QTemporaryDir dir;
    const QString saved = Save(dir, copy.Bytes());
    EXPECT_EQ(LiveData(saved), live);
    for (quint32 b : FreeBlocks(copy.Bytes()))
        ASSERT_EQ(copy.Bytes().mid(int(b) * kBlock, kBlock), QByteArray(kBlock, '\0')) << b;
    // The slack after slack.bin (5000 bytes in two blocks) is zero.
    Opened after(saved);
    ASSERT_NE(after.volume, nullptr);
    QVector<quint64> starts, lengths;
    ASSERT_TRUE(Find(after.volume, QStringLiteral("docs|slack.bin"))->GetSectorRuns(&starts, &lengths));
    const qint64 second = qint64(starts.last() + lengths.last()) - kBlock;
    EXPECT_EQ(copy.Bytes().mid(int(second) + 904, kBlock - 904), QByteArray(kBlock - 904, '\0'));
    EXPECT_NE(copy.Bytes().mid(int(second), 904), QByteArray(904, '\0'));
    ASSERT_TRUE(ScanJob::Run(after.volume));
    const QStringList tree = Tree(after.volume);
    EXPECT_EQ(tree, (QStringList{QStringLiteral("docs #16 0"), QStringLiteral("docs/keep.txt #17 5"),
                                 QStringLiteral("docs/slack.bin #19 5000"), QStringLiteral("live.bin #18 9000")}));
}

// Slack alone: the bytes after each file's end in its last block take the
// pattern, the file's own bytes and every other block stay.
TEST(HfsWipe, SlackTakesThePatternAfterEachFilesEnd)
{
    HFS_REQUIRE_IMAGE(path, QStringLiteral("deleted"));
    const QByteArray before = ReadFile(path);
    Copy copy(before);
    ASSERT_NE(copy.volume, nullptr);
    const QByteArray pattern = Pattern();
    QByteArray expected = before;
    for (const char* name : {"docs|keep.txt", "docs|slack.bin", "live.bin"}) {
        CEntry* file = Find(copy.volume, QString::fromLatin1(name));
        ASSERT_NE(file, nullptr) << name;
        QVector<quint64> starts, lengths;
        ASSERT_TRUE(file->GetSectorRuns(&starts, &lengths));
        const int lastBlock = int(starts.last() + lengths.last()) - kBlock;
        const int used = int(file->GetTotalSize() % kBlock);
        expected.replace(lastBlock + used, kBlock - used, pattern.mid(used));
    }
    const Wiped w = Wipe(copy, false, false, true, pattern);
    EXPECT_TRUE(w.prepared);
    EXPECT_TRUE(w.result);
    EXPECT_TRUE(copy.Bytes() == expected);
}

// Tree nodes alone: free catalog nodes become zeros, the space after the last
// record of used nodes takes the pattern, the header node's records stay.
TEST(HfsWipe, TreeNodesLoseTheirStaleRecords)
{
    HFS_REQUIRE_IMAGE(path, QStringLiteral("deleted"));
    const QByteArray before = ReadFile(path);
    Copy copy(before);
    ASSERT_NE(copy.volume, nullptr);
    const HfsBTree& catalog = copy.volume->Catalog();
    const qint64 start = ForkStart(before, 272);
    const quint32 nodes = catalog.totalNodes;
    const QByteArray pattern = Pattern();
    const Wiped w = Wipe(copy, false, true, false, pattern);
    EXPECT_TRUE(w.prepared);
    EXPECT_TRUE(w.result);
    const QByteArray& after = copy.Bytes();
    const qint64 map = start + 248;
    int freeNodes = 0;
    for (quint32 n = 1; n < nodes; ++n) {
        const int at = int(start) + int(n) * kBlock;
        if (!(quint8(before[int(map + n / 8)]) & (0x80 >> (n % 8)))) {
            ++freeNodes;
            EXPECT_EQ(after.mid(at, kBlock), QByteArray(kBlock, '\0')) << n;
            continue;
        }
        const int records = int(quint8(before[at + 10])) << 8 | quint8(before[at + 11]);
        const int slot = kBlock - 2 * records - 2;
        const int freeAt = int(quint8(before[at + slot])) << 8 | quint8(before[at + slot + 1]);
        EXPECT_EQ(after.mid(at, freeAt), before.mid(at, freeAt)) << n;
        EXPECT_EQ(after.mid(at + freeAt, slot - freeAt), pattern.mid(freeAt, slot - freeAt)) << n;
        EXPECT_EQ(after.mid(at + slot, kBlock - slot), before.mid(at + slot, kBlock - slot)) << n;
    }
    EXPECT_GE(freeNodes, 3);
    EXPECT_EQ(after.mid(int(start), kBlock), before.mid(int(start), kBlock)) << "the header node is full";
    Opened reopened(after);
    ASSERT_NE(reopened.volume, nullptr);
    EXPECT_TRUE(reopened.volume->IsGoodQuality());
}

// Volumes whose free maps cannot be trusted, or that someone else changes, are
// refused before any write: the job hears why and nothing is written.
TEST(HfsWipe, RefusedVolumesAreLeftAlone)
{
    HFS_REQUIRE_IMAGE(path, QStringLiteral("deleted"));
    const QString journaled = Image(QStringLiteral("deleted"), {QStringLiteral("journal")});
    const QString dirty = Image(QStringLiteral("deleted"), {QStringLiteral("dirty")});
    ASSERT_FALSE(journaled.isEmpty());
    ASSERT_FALSE(dirty.isEmpty());
    auto attributes = [](QByteArray image, quint32 clear, quint32 set) {
        for (int at : {1024, image.size() - 1024})
            PutBE(image, at + 4, (ReadBE32(image, at + 4) & ~clear) | set, 4);
        return image;
    };
    const QByteArray plain = ReadFile(path);
    struct Case {
        const char* what;
        QByteArray image;
        bool writable;
        bool refused;
    } cases[] = {
        {"a sound volume", plain, true, false},
        {"an empty journal", ReadFile(journaled), true, false},
        {"a journal with a transaction", ReadFile(dirty), true, true},
        {"not unmounted cleanly", attributes(plain, 0x100, 0), true, true},
        {"marked inconsistent", attributes(plain, 0, 0x800), true, true},
        {"read-only storage", plain, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Copy copy(c.image);
        ASSERT_NE(copy.volume, nullptr);
        copy.handle->writable = c.writable;
        const Wiped w = Wipe(copy, true, true, true, Pattern());
        EXPECT_EQ(w.prepared, !c.refused);
        EXPECT_EQ(w.result, !c.refused);
        if (!c.refused)
            continue;
        ASSERT_EQ(copy.questions.size(), 1);
        EXPECT_EQ(copy.questions[0].code, int(WipeError));
        EXPECT_EQ(copy.handle->writes, 0);
        EXPECT_TRUE(copy.Bytes() == c.image);
        EXPECT_FALSE(copy.messages.filter(QStringLiteral("Free space cannot be wiped")).isEmpty());
    }
}

// A volume the system has mounted is wiped only while it can be held
// exclusively; the hold ends with the wipe.
TEST(HfsWipe, MountedVolumeIsWipedOnlyWhenItCanBeLocked)
{
    HFS_REQUIRE_IMAGE(path, QStringLiteral("deleted"));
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
        info.rootPath = QStringLiteral("/mnt/hfs");
        info.driveLetter = 255;
        info.kind = DeviceKindFixed;
        info.length = quint64(image.size());
        info.handle = handle;
        info.fileSystem = FsHfsPlus;
        info.sectorShift = 9;
        auto* volume = new CVolumeHFS(disk.AddPartition(0, sectors), info);
        QObject context;
        QVector<ActionEvent> questions;
        QObject::connect(&disk.root, &cRoot::kernelAction, &context, [&](ActionEvent& e) { questions.append(e); });
        TestJob job(&disk.root);
        const quint64 total = volume->SetWipeParameters(&job, true, false, false);
        const QByteArray pattern = Pattern();
        bool readAll = false, writeAll = false;
        if (!lockable) {
            EXPECT_EQ(total, 0u);
            ASSERT_EQ(questions.size(), 1);
            EXPECT_FALSE(volume->WipeFreeSpace(pattern.constData(), &readAll, &writeAll));
            EXPECT_TRUE(handle->data == image);
            continue;
        }
        EXPECT_GT(total, 0u);
        EXPECT_TRUE(handle->IsLocked());
        EXPECT_TRUE(volume->WipeFreeSpace(pattern.constData(), &readAll, &writeAll));
        EXPECT_FALSE(handle->data == image);
        volume->ClearWipeParameters();
        EXPECT_FALSE(handle->IsLocked());
        EXPECT_TRUE(questions.isEmpty());
    }
}

// A failed run write asks the job: Abort ends the wipe, Retry writes again,
// Ignore goes on with the next run.
TEST(HfsWipe, WriteErrorsAskTheJob)
{
    HFS_REQUIRE_IMAGE(path, QStringLiteral("deleted"));
    const QByteArray image = ReadFile(path);
    const QVector<quint32> free = FreeBlocks(image);
    const quint64 bad = quint64(free.last()) * (kBlock / 512);
    struct Case {
        const char* what;
        QVector<int> answers;
        int failures;
        bool result;
        bool lastWritten;
    } cases[] = {
        {"abort", {Abort}, 1, false, false},
        {"retry", {Retry}, 1, true, true},
        {"ignore", {Ignore}, 1 << 30, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Copy copy(image);
        ASSERT_NE(copy.volume, nullptr);
        copy.answers = c.answers;
        copy.handle->badWrites = {bad};
        copy.handle->failures = c.failures;
        const Wiped w = Wipe(copy, true, false, false, Pattern());
        EXPECT_TRUE(w.prepared);
        EXPECT_EQ(w.result, c.result);
        ASSERT_GE(copy.questions.size(), 1);
        EXPECT_EQ(copy.questions[0].code, int(SectorWriteError));
        EXPECT_EQ(copy.Bytes().mid(int(free.last()) * kBlock, kBlock) == Pattern(), c.lastWritten);
    }
}

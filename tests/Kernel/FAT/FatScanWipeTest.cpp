// The deleted-folder scan and the wipe of FAT volumes: images that mkfs.fat
// and mtools made, with an orphan folder patched in (its parent's record and
// cluster wiped), checked against the files' own bytes, fls and fsck.fat; and
// small FAT16 volumes written record by record for the edge cases.

#include "FatTestSupport.h"

#include "../HangGuard.h"
#include "../MemoryPlatformFile.h"
#include "../TestJob.h"
#include "Platform/LinuxFileBackend.h"
#include "TestUtil.h"
#include "Thread_ScanVolume.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <iostream>

#include <gtest/gtest.h>

using namespace FatTest;

namespace {

constexpr quint32 kLostFoundAttributes = 0xA0800010;
constexpr quint32 kLostFolderAttributes = 0x80000010;

QByteArray Bytes(int size, int seed)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char(i * 31 + seed + i / 251);
    return data;
}

QByteArray Pattern(int size)
{
    QByteArray pattern(size, '\0');
    for (int i = 0; i < size; ++i)
        pattern[i] = "fat-wipe/"[i % 9];
    return pattern;
}

bool Tool(const QString& program, const QStringList& args, QByteArray* output = nullptr)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.start(FsFixtures::FindTool(program), args);
    if (!process.waitForFinished(120000))
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString Save(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? file.fileName() : QString();
}

// Where a mkfs.fat volume keeps its folders.
struct Layout {
    FatBootSector boot;
    quint64 clusterBytes = 0;
    quint64 RootOffset() const
    {
        if (boot.fatSize16 == 0)
            return ClusterOffset(boot.rootCluster);
        return (boot.reservedSectors + quint64(boot.fatCount) * boot.fatSize16) * boot.bytesPerSector;
    }
    quint64 ClusterOffset(quint32 cluster) const
    {
        const quint64 fat = boot.fatSize16 ? boot.fatSize16 : boot.fatSize32;
        const quint64 data = boot.reservedSectors + quint64(boot.fatCount) * fat
                             + (quint64(boot.rootEntries) * 32 + boot.bytesPerSector - 1) / boot.bytesPerSector;
        return (data + quint64(cluster - 2) * boot.sectorsPerCluster) * boot.bytesPerSector;
    }
};

Layout LayoutOf(const QByteArray& bytes)
{
    Layout layout;
    layout.boot = FAT_DecodeBootSector(bytes.constData(), 512);
    layout.clusterBytes = quint64(layout.boot.bytesPerSector) * layout.boot.sectorsPerCluster;
    return layout;
}

// The offset of the record whose 11 name bytes are given, in the folder
// bytes from `from` on; -1 when absent.
qint64 FindRecord(const QByteArray& bytes, quint64 from, quint64 length, const char* name11)
{
    for (quint64 at = from; at + 32 <= from + length; at += 32)
        if (bytes.mid(int(at), 11) == QByteArray(name11, 11))
            return qint64(at);
    return -1;
}

quint32 ClusterOfRecord(const QByteArray& bytes, qint64 at)
{
    const ByteReader r(bytes.constData() + at, 32);
    return quint32(r.LE16(20)) << 16 | r.LE16(26);
}

// A volume made by mkfs.fat and filled by mtools: live files in the root and
// in DOCS, deleted files, and PARENT/ORPHAN with two files removed by
// mdeltree; then PARENT's record in the root and PARENT's own cluster are
// wiped, so that ORPHAN can only be found in the free clusters.
struct OrphanImage {
    QByteArray bytes;
    QMap<QString, QByteArray> live;   // mtools path -> bytes
    QByteArray alpha = Bytes(3000, 1);
    QByteArray notes = Bytes(700, 2);
    quint32 orphanCluster = 0;
    QString error;
};

OrphanImage MakeOrphanImage(const QTemporaryDir& dir, int fatBits)
{
    OrphanImage image;
    const QString img = dir.filePath(QStringLiteral("fat%1.img").arg(fatBits));
    const QString kib = fatBits == 32 ? QStringLiteral("49152") : QStringLiteral("8192");
    if (!Tool(QStringLiteral("mkfs.fat"), {"-C", "-F", QString::number(fatBits), "-s", "1", "-n", "TEST", img, kib})) {
        image.error = QStringLiteral("mkfs.fat failed");
        return image;
    }
    image.live.insert(QStringLiteral("::/KEEP.TXT"), Bytes(1500, 3));
    image.live.insert(QStringLiteral("::/DOCS/Long report name.doc"), Bytes(5000, 4));
    const QList<QPair<QString, QByteArray>> sources{{QStringLiteral("alpha-data.bin"), image.alpha},
                                                    {QStringLiteral("notes.txt"), image.notes},
                                                    {QStringLiteral("gone.bin"), Bytes(2000, 5)},
                                                    {QStringLiteral("keep.txt"), image.live.value("::/KEEP.TXT")},
                                                    {QStringLiteral("report.doc"),
                                                     image.live.value("::/DOCS/Long report name.doc")}};
    for (const auto& source : sources)
        if (Save(dir, source.first, source.second).isEmpty()) {
            image.error = QStringLiteral("cannot write %1").arg(source.first);
            return image;
        }
    const QList<QStringList> steps{
        {"mcopy", "-i", img, dir.filePath("keep.txt"), "::/KEEP.TXT"},
        {"mmd", "-i", img, "::/DOCS"},
        {"mcopy", "-i", img, dir.filePath("report.doc"), "::/DOCS/Long report name.doc"},
        {"mcopy", "-i", img, dir.filePath("gone.bin"), "::/DOCS/gone.bin"},
        {"mcopy", "-i", img, dir.filePath("gone.bin"), "::/GONE.BIN"},
        {"mmd", "-i", img, "::/PARENT"},
        {"mmd", "-i", img, "::/PARENT/ORPHAN"},
        {"mcopy", "-i", img, dir.filePath("alpha-data.bin"), "::/PARENT/ORPHAN/alpha-data.bin"},
        {"mcopy", "-i", img, dir.filePath("notes.txt"), "::/PARENT/ORPHAN/notes.txt"},
        {"mdel", "-i", img, "::/DOCS/gone.bin"},
        {"mdel", "-i", img, "::/GONE.BIN"},
        {"mdeltree", "-i", img, "::/PARENT"},
    };
    for (QStringList step : steps) {
        const QString program = step.takeFirst();
        if (!Tool(program, step)) {
            image.error = QStringLiteral("%1 %2 failed").arg(program, step.join(QLatin1Char(' ')));
            return image;
        }
    }
    QFile file(img);
    if (!file.open(QIODevice::ReadOnly)) {
        image.error = QStringLiteral("cannot read the image");
        return image;
    }
    image.bytes = file.readAll();
    const Layout layout = LayoutOf(image.bytes);
    const qint64 parent = FindRecord(image.bytes, layout.RootOffset(), layout.clusterBytes, "\xE5" "ARENT     ");
    if (parent < 0 || image.bytes.at(int(parent + 32)) != 0) {
        image.error = QStringLiteral("PARENT is not the root's last record");
        return image;
    }
    const quint32 parentCluster = ClusterOfRecord(image.bytes, parent);
    const qint64 orphan = FindRecord(image.bytes, layout.ClusterOffset(parentCluster), layout.clusterBytes,
                                     "\xE5" "RPHAN     ");
    if (orphan < 0) {
        image.error = QStringLiteral("ORPHAN's record was not found");
        return image;
    }
    image.orphanCluster = ClusterOfRecord(image.bytes, orphan);
    image.bytes.replace(int(parent), 32, QByteArray(32, '\0'));
    image.bytes.replace(int(layout.ClusterOffset(parentCluster)), int(layout.clusterBytes),
                        QByteArray(int(layout.clusterBytes), '\0'));
    return image;
}

#define REQUIRE_MTOOLS()                                                                                            \
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");                                                               \
    TOOLKIT_REQUIRE_TOOL("mdeltree", "mtools")

bool RunScanJob(CVolume* volume)
{
    Thread_ScanVolume* job = Thread_ScanVolume::Create(volume, false, {}, QString(), false);
    if (!job)
        return false;
    const bool ended = TestUtil::WaitFor([job] { return job->isFinished(); }, 120000);
    QCoreApplication::processEvents();
    return ended;
}

// The scan as the job drives it, on this thread.
void RunScan(CVolume* volume, quint64* folders = nullptr, quint64* files = nullptr)
{
    int unit = 0;
    const quint64 total = volume->ScanBegin(true, &unit, QByteArray());
    quint64 f = 0, n = 0;
    for (quint64 position = 0; position < total;) {
        quint64 advance = 1, errorSector = 0;
        int errorCount = 0;
        unsigned errorCode = 0;
        volume->ScanStep(position, &advance, &f, &n, &errorSector, &errorCount, &errorCode);
        ASSERT_LE(advance, total - position);
        position += advance ? advance : 1;
    }
    quint64 count = 0;
    volume->ScanEnd(total, &count, 0);
    if (folders)
        *folders = f;
    if (files)
        *files = n;
}

QStringList LostFolders(CVolume* volume)
{
    QStringList names;
    CEntry* lostFound = FindChild(volume->GetRootEntry(), QStringLiteral("! Lost & Found !"));
    for (int i = 0; lostFound && i < lostFound->GetChildCount(); ++i)
        names << Child(lostFound, i)->GetDisplayName();
    return names;
}

// The root's children's names, sorted, as one text.
std::string NamesOf(CEntry* folder)
{
    QStringList names;
    for (int i = 0; folder && i < folder->GetChildCount(); ++i)
        names << Child(folder, i)->GetDisplayName();
    names.sort();
    return names.join(QLatin1Char('|')).toStdString();
}

// Questions and notices the wipe sends to its job, answered from a list.
struct Answers {
    QObject context;
    QVector<ActionEvent> events;
    int answer = Abort;
    explicit Answers(CRoot* root)
    {
        QObject::connect(root, &cRoot::kernelAction, &context, [this](ActionEvent& event) {
            events.append(event);
            if (event.allowed)
                *event.answer = answer;
        });
    }
};

class FatByBits : public ::testing::TestWithParam<int> {};

} // namespace

// The orphan folder of a real image is found through the scan job that the
// recovery program starts, under "! Lost & Found !" as Virt_Dir_<its cluster>,
// with its deleted files reading as the bytes copied in.
TEST_P(FatByBits, OrphanFolderHangsUnderLostAndFound)
{
    REQUIRE_MTOOLS();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const OrphanImage image = MakeOrphanImage(dir, GetParam());
    ASSERT_TRUE(image.error.isEmpty()) << image.error.toStdString();
    Mounted mounted(image.bytes, GetParam() == 32 ? FsFat32 : FsFat);
    ASSERT_NE(mounted.volume, nullptr);
    const std::string before = NamesOf(mounted.volume->GetRootEntry());
    ASSERT_TRUE(RunScanJob(mounted.volume));

    CEntry* root = mounted.volume->GetRootEntry();
    ASSERT_GT(root->GetChildCount(), 0);
    CEntry* lostFound = Child(root, 0);
    EXPECT_EQ(lostFound->GetDisplayName(), QStringLiteral("! Lost & Found !"));
    EXPECT_EQ(lostFound->GetAttributes(), kLostFoundAttributes);
    EXPECT_EQ(lostFound->GetStateFlags(), 0x2C8u);
    const QString name = QStringLiteral("Virt_Dir_%1").arg(image.orphanCluster, 8, 16, QLatin1Char('0'));
    EXPECT_EQ(LostFolders(mounted.volume), QStringList{name});
    CEntry* orphan = FindChild(lostFound, name);
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->GetAttributes(), kLostFolderAttributes);
    EXPECT_EQ(orphan->GetStateFlags(), 0x2C0u);
    CEntry* alpha = FindChild(orphan, QStringLiteral("alpha-data.bin"));
    ASSERT_NE(alpha, nullptr) << NamesOf(orphan);
    EXPECT_EQ(Md5(ReadAll(alpha)), Md5(image.alpha));
    CEntry* notes = FindChild(orphan, QStringLiteral("_otes.txt"));
    ASSERT_NE(notes, nullptr) << NamesOf(orphan);
    EXPECT_EQ(Md5(ReadAll(notes)), Md5(image.notes));
    // The rest of the tree is as the mount listed it.
    root->RemoveChild(lostFound);
    EXPECT_EQ(NamesOf(root), before);
    root->InsertChildFirst(lostFound);
}

// A whole wipe of a copy: fsck.fat finds it clean, fls finds nothing deleted,
// the live files read as they were copied in, every free cluster and the
// slack after each file hold the pattern.
TEST_P(FatByBits, WipeLeavesCheckersCleanAndLiveFilesWhole)
{
    REQUIRE_MTOOLS();
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const OrphanImage image = MakeOrphanImage(dir, GetParam());
    ASSERT_TRUE(image.error.isEmpty()) << image.error.toStdString();
    QByteArray fls;
    ASSERT_TRUE(Tool(QStringLiteral("fls"), {"-r", "-d", Save(dir, "before.img", image.bytes)}, &fls));
    ASSERT_TRUE(fls.contains("DOCS/_one.bin") && fls.contains("$OrphanFiles/_otes.txt")) << fls.constData();

    Mounted mounted(image.bytes, GetParam() == 32 ? FsFat32 : FsFat);
    ASSERT_NE(mounted.volume, nullptr);
    Answers answers(mounted.root);
    TestJob job(mounted.root);
    const quint32 clusterBytes = mounted.volume->GetClusterSize();
    const QByteArray pattern = Pattern(int(clusterBytes));
    ASSERT_GT(mounted.volume->SetWipeParameters(&job, true, true, true), 0u);
    bool readIgnoreAll = false, writeIgnoreAll = false;
    EXPECT_TRUE(mounted.volume->WipeFreeSpace(pattern.constData(), &readIgnoreAll, &writeIgnoreAll));
    mounted.volume->ClearWipeParameters();
    EXPECT_TRUE(answers.events.isEmpty()) << answers.events.value(0).text.toStdString();

    const QByteArray wiped = Disk::HandleOf(mounted.device.get())->data;
    const QString after = Save(dir, QStringLiteral("after.img"), wiped);
    QByteArray fsck;
    EXPECT_TRUE(Tool(QStringLiteral("fsck.fat"), {"-n", after}, &fsck)) << fsck.constData();
    ASSERT_TRUE(Tool(QStringLiteral("fls"), {"-r", "-d", after}, &fls));
    EXPECT_TRUE(fls.trimmed().isEmpty()) << fls.constData();
    for (auto it = image.live.cbegin(); it != image.live.cend(); ++it) {
        const QString out = dir.filePath(QStringLiteral("out.bin"));
        QFile::remove(out);
        ASSERT_TRUE(Tool(QStringLiteral("mcopy"), {"-i", after, it.key(), out})) << it.key().toStdString();
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(Md5(file.readAll()), Md5(it.value())) << it.key().toStdString();
    }

    Mounted check(wiped, GetParam() == 32 ? FsFat32 : FsFat);
    ASSERT_NE(check.volume, nullptr);
    QByteArray map;
    quint64 free = 0;
    ASSERT_TRUE(check.volume->ReadFreeMap(&map, &free));
    const Layout layout = LayoutOf(wiped);
    quint64 first = 0, last = 0;
    check.volume->GetClusterGeometry(&first, &last, nullptr);
    for (quint64 c = first; c <= last; ++c) {
        if ((quint8(map.at(int(c / 8))) >> (c % 8)) & 1) {
            ASSERT_EQ(wiped.mid(int(layout.ClusterOffset(quint32(c))), int(clusterBytes)), pattern) << "cluster " << c;
        }
    }
    CEntry* keep = FindPath(check.volume, QStringLiteral("KEEP.TXT"));
    ASSERT_NE(keep, nullptr);
    QVector<quint64> starts, counts;
    ASSERT_TRUE(keep->GetClusterRuns(&starts, &counts));
    const quint32 tail = quint32(1500 % clusterBytes);
    const int lastAt = int(layout.ClusterOffset(quint32(starts.last() + counts.last() - 1)));
    EXPECT_EQ(wiped.mid(lastAt + int(tail), int(clusterBytes - tail)), pattern.mid(int(tail)));
}

INSTANTIATE_TEST_SUITE_P(Widths, FatByBits, ::testing::Values(16, 32),
                         [](const ::testing::TestParamInfo<int>& info) { return "Fat" + std::to_string(info.param); });

// Which free clusters the scan lists, on volumes written record by record.
TEST(FatLostFolders, OnlyOutermostFoldersThatNothingHolds)
{
    struct Case {
        const char* name;
        std::function<void(Image&)> build;
        QStringList expected;
    };
    auto lost = [](Image& image, quint32 cluster, quint32 parent) {
        image.DotRecords(cluster, parent);
        image.Record(image.ClusterOffset(cluster) + 64, "\xE5" "ILE    TXT", 0x20, 0, 0);
    };
    const Case cases[] = {
        {"a deleted folder holding a deleted file",
         [&](Image& image) { lost(image, 0x1A2B, 0); },
         {QStringLiteral("Virt_Dir_00001a2b")}},
        {"only dot records and an end mark",
         [](Image& image) { image.DotRecords(40, 0); },
         {}},
        {"dot records naming another cluster",
         [](Image& image) {
             image.Record(image.ClusterOffset(41), ".          ", 0x10, 42, 0);
             image.Record(image.ClusterOffset(41) + 32, "..         ", 0x10, 0, 0);
             image.Record(image.ClusterOffset(41) + 64, "A       TXT", 0x20, 0, 0);
         },
         {}},
        {"a lost folder inside another one",
         [&](Image& image) {
             lost(image, 50, 0);
             image.Record(image.ClusterOffset(50) + 96, "\xE5" "NNER      ", 0x10, 51, 0);
             lost(image, 51, 50);
         },
         {QStringLiteral("Virt_Dir_00000032")}},
        {"a deleted folder the live tree still names",
         [&](Image& image) {
             image.Record(image.RootOffset(), "LIVE       ", 0x10, 60, 0);
             image.DotRecords(60, 0);
             image.Record(image.ClusterOffset(60) + 64, "\xE5" "ONE       ", 0x10, 61, 0);
             image.SetFat(60, 0xFFFF);
             lost(image, 61, 60);
         },
         {}},
        {"a lost folder whose sub-folder names it", [&](Image& image) {
             lost(image, 70, 0);
             image.Record(image.ClusterOffset(70) + 96, "\xE5" "OOP       ", 0x10, 70, 0);
         },
         {QStringLiteral("Virt_Dir_00000046")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        c.build(image);
        Mounted mounted(image.bytes);
        ASSERT_NE(mounted.volume, nullptr);
        HangGuard::Run(c.name, [&] { RunScan(mounted.volume); });
        EXPECT_EQ(LostFolders(mounted.volume), c.expected);
        CEntry* lostFound = FindChild(mounted.volume->GetRootEntry(), QStringLiteral("! Lost & Found !"));
        EXPECT_EQ(lostFound != nullptr, !c.expected.isEmpty());
        if (lostFound) {
            EXPECT_EQ(Child(mounted.volume->GetRootEntry(), 0), lostFound);
        }
    }
}

// A lost folder lists the records up to its end mark, and one nested below
// it lists its own files inside it. A cluster of records after that end,
// which no folder holds, is listed as a folder of its own.
TEST(FatLostFolders, NestedFolderListsItsFilesInsideTheOuterOne)
{
    Image image;
    image.DotRecords(100, 0);
    image.Record(image.ClusterOffset(100) + 64, "\xE5" "UB        ", 0x10, 102, 0);
    image.Record(image.ClusterOffset(101), "\xE5" "ECOND  TXT", 0x20, 0, 0);
    image.DotRecords(102, 100);
    image.Record(image.ClusterOffset(102) + 64, "\xE5" "EEP    BIN", 0x20, 103, 600);
    image.Fill(103, 'k');
    image.Fill(104, 'k');
    Mounted mounted(image.bytes);
    quint64 folders = 0, files = 0;
    RunScan(mounted.volume, &folders, &files);
    ASSERT_EQ(LostFolders(mounted.volume),
              (QStringList{QStringLiteral("Virt_Dir_00000064"), QStringLiteral("Virt_Dir_00000065")}));
    CEntry* outer = FindPath(mounted.volume, QStringLiteral("! Lost & Found !/Virt_Dir_00000064"));
    EXPECT_EQ(NamesOf(outer), "_UB");
    EXPECT_EQ(NamesOf(FindPath(mounted.volume, QStringLiteral("! Lost & Found !/Virt_Dir_00000065"))), "_ECOND.TXT");
    CEntry* deep = FindPath(mounted.volume, QStringLiteral("! Lost & Found !/Virt_Dir_00000064/_UB/_EEP.BIN"));
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(ReadAll(deep), QByteArray(600, 'k'));
    // The counts the job shows take in the lost folders' contents.
    EXPECT_GE(folders, 1u);
    EXPECT_GE(files, 1u);
}

namespace {

// A FAT16 volume for the wipe: in the root a deleted record before the
// label, a 700-byte file, SUB with a deleted record between two files, CLEAN
// with two files and no deleted record.
Image WipeImage()
{
    Image image;
    image.Record(image.RootOffset(), "\xE5" "LD     TXT", 0x20, 0, 0);
    image.Record(image.RootOffset() + 32, "VOLUME     ", 0x08, 0, 0);
    image.Record(image.RootOffset() + 64, "FILE    BIN", 0x20, 3, 700);
    image.Chain({3, 4});
    image.Fill(3, 'a');
    image.Fill(4, 'b');
    image.Record(image.RootOffset() + 96, "SUB        ", 0x10, 5, 0);
    image.SetFat(5, 0xFFFF);
    image.DotRecords(5, 0);
    image.Record(image.ClusterOffset(5) + 64, "A       TXT", 0x20, 0, 0);
    image.Record(image.ClusterOffset(5) + 96, "\xE5" "       TXT", 0x20, 0, 0);
    image.Record(image.ClusterOffset(5) + 128, "B       TXT", 0x20, 0, 0);
    image.Record(image.RootOffset() + 128, "CLEAN      ", 0x10, 6, 0);
    image.SetFat(6, 0xFFFF);
    image.DotRecords(6, 0);
    image.Record(image.ClusterOffset(6) + 64, "C       TXT", 0x20, 0, 0);
    image.Record(image.ClusterOffset(6) + 96, "D       TXT", 0x20, 0, 0);
    return image;
}

} // namespace

// Deleted records are squeezed out and the freed tail zeroed; a folder with
// no deleted record is not written; the slack after the file's 700 bytes
// takes the pattern; the totals count clusters with the fixed root as one.
TEST(FatWipe, SqueezesDeletedRecordsAndWipesSlack)
{
    const Image image = WipeImage();
    Mounted mounted(image.bytes);
    ASSERT_NE(mounted.volume, nullptr);
    Answers answers(mounted.root);
    quint64 first = 0, last = 0;
    mounted.volume->GetClusterGeometry(&first, &last, nullptr);
    const quint64 free = mounted.volume->GetFreeSpace() / 512;
    TestJob job(mounted.root);
    EXPECT_EQ(mounted.volume->SetWipeParameters(&job, false, true, true), last - first + 2 - free);
    EXPECT_EQ(mounted.volume->SetWipeParameters(&job, true, true, true), last - first + 2);
    const QByteArray pattern = Pattern(512);
    bool readIgnoreAll = false, writeIgnoreAll = false;
    ASSERT_TRUE(mounted.volume->WipeFreeSpace(pattern.constData(), &readIgnoreAll, &writeIgnoreAll));
    mounted.volume->ClearWipeParameters();
    EXPECT_TRUE(answers.events.isEmpty());
    const QByteArray& now = Disk::HandleOf(mounted.device.get())->data;

    const quint64 root = image.RootOffset();
    EXPECT_EQ(now.mid(int(root), 128), image.bytes.mid(int(root) + 32, 128)) << "root records moved down";
    EXPECT_EQ(now.mid(int(root) + 128, 32 * 512 - 128), QByteArray(32 * 512 - 128, '\0'));
    const quint64 sub = image.ClusterOffset(5);
    EXPECT_EQ(now.mid(int(sub) + 96, 32), image.bytes.mid(int(sub) + 128, 32));
    EXPECT_EQ(now.mid(int(sub) + 128, 512 - 128), QByteArray(512 - 128, '\0'));
    EXPECT_EQ(now.mid(int(image.ClusterOffset(6)), 512), image.bytes.mid(int(image.ClusterOffset(6)), 512));
    const quint64 tail = image.ClusterOffset(4);
    EXPECT_EQ(now.mid(int(tail), 188), QByteArray(188, 'b'));
    EXPECT_EQ(now.mid(int(tail) + 188, 512 - 188), pattern.mid(188));
    EXPECT_EQ(now.mid(int(image.ClusterOffset(7)), 512), pattern);
    EXPECT_EQ(now.mid(int(image.ClusterOffset(quint32(last))), 512), pattern);
    EXPECT_EQ(mounted.volume->GetLabel(), QStringLiteral("VOLUME"));
}

// A folder holding a record that breaks the rules is not written, and the
// job gets a notice naming it; the rest of the tree is wiped.
TEST(FatWipe, DamagedFolderIsLeftWithANotice)
{
    Image image = WipeImage();
    image.Record(image.ClusterOffset(5) + 160, "WHAT?   TXT", 0x20, 0, 0);
    Mounted mounted(image.bytes);
    Answers answers(mounted.root);
    TestJob job(mounted.root);
    ASSERT_GT(mounted.volume->SetWipeParameters(&job, false, true, false), 0u);
    bool readIgnoreAll = false, writeIgnoreAll = false;
    const QByteArray pattern = Pattern(512);
    ASSERT_TRUE(mounted.volume->WipeFreeSpace(pattern.constData(), &readIgnoreAll, &writeIgnoreAll));
    const QByteArray& now = Disk::HandleOf(mounted.device.get())->data;
    EXPECT_EQ(now.mid(int(image.ClusterOffset(5)), 512), image.bytes.mid(int(image.ClusterOffset(5)), 512));
    EXPECT_NE(now.mid(int(image.RootOffset()), 32), image.bytes.mid(int(image.RootOffset()), 32));
    ASSERT_EQ(answers.events.size(), 1);
    EXPECT_EQ(answers.events[0].code, int(WipeError));
    EXPECT_EQ(answers.events[0].allowed, 0);
    EXPECT_TRUE(answers.events[0].text.endsWith(QStringLiteral("SUB"))) << answers.events[0].text.toStdString();
    EXPECT_EQ(now.mid(int(image.ClusterOffset(7)), 512), image.bytes.mid(int(image.ClusterOffset(7)), 512))
        << "free clusters were not asked for";
}

namespace {

// The handle of a file system the system has mounted: it cannot be locked.
class MountedFile : public MemoryPlatformFile {
public:
    bool Transfer(bool read, quint64 offset, quint32 length, void* buffer) override
    {
        return read ? Read(offset, length, buffer) : Write(offset, length, buffer);
    }
    bool LockVolume() override { return false; }
};

} // namespace

// A volume that must not be wiped is refused before anything is written, and
// the job is told why.
TEST(FatWipe, RefusedVolumesAreNamedAndLeftUntouched)
{
    struct Case {
        const char* name;
        std::function<void(Image&)> edit;
        const char* reason;
        int kind = 0;   // 0 memory disk, 1 read-only disk, 2 mounted by the system
    };
    const Case cases[] = {
        {"FAT entry 1 not clean", [](Image& image) { image.SetFat(1, 0x7FFF); }, "dirty"},
        {"boot sector dirty", [](Image& image) { image.bytes[37] = 1; }, "dirty"},
        {"FAT entry 1 disk error", [](Image& image) { image.SetFat(1, 0xBFFF); }, "disk errors"},
        {"FAT copies differ", [](Image& image) { image.SetFat(0, 0x1234, 1); }, "damaged"},
        {"two files share a cluster",
         [](Image& image) { image.Record(image.ClusterOffset(6) + 128, "E       TXT", 0x20, 4, 100); }, "shares"},
        {"a live chain runs into a free cluster",
         [](Image& image) {
             image.Record(image.ClusterOffset(6) + 128, "E       TXT", 0x20, 20, 1000);
             image.SetFat(20, 21);
         },
         "outside the volume"},
        {"a sub-folder names its parent",
         [](Image& image) { image.Record(image.ClusterOffset(5) + 160, "LOOP       ", 0x10, 5, 0); },
         "names a folder above it"},
        {"read-only", [](Image&) {}, "read-only", 1},
        {"mounted", [](Image&) {}, "mounted", 2},
    };
    const QByteArray pattern = Pattern(512);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = WipeImage();
        c.edit(image);
        CRoot* root = new CRoot;
        Answers answers(root);
        std::unique_ptr<CDevice> device = Disk::MemoryDevice(root, image.bytes, DeviceKindFixed, 9, c.kind == 1);
        auto* partition = new CPartition(device.get(), nullptr, false, nullptr, 0, 0,
                                         quint64(image.bytes.size()) / 512, FsUnknown, false, nullptr, QString());
        device->AttachPartition(partition);
        PlatformVolumeInfo record;
        record.fileSystem = FsFat;
        record.sectorShift = 9;
        record.length = quint64(image.bytes.size());
        if (c.kind == 2) {
            auto* file = new MountedFile;
            file->data = image.bytes;
            file->exists = file->open = true;
            file->SetWritable(true);
            record.handle = file;
        }
        auto* volume = dynamic_cast<CVolumeFAT*>(partition->RecognizeVolume(&record, FsUnallocated));
        ASSERT_NE(volume, nullptr);
        {
            TestJob job(root);
            EXPECT_EQ(volume->SetWipeParameters(&job, true, true, true), 0u);
            ASSERT_EQ(answers.events.size(), 1);
            EXPECT_EQ(answers.events[0].code, int(WipeError));
            EXPECT_TRUE(answers.events[0].text.contains(QLatin1String(c.reason))) << answers.events[0].text.toStdString();
            bool readIgnoreAll = false, writeIgnoreAll = false;
            EXPECT_FALSE(volume->WipeFreeSpace(pattern.constData(), &readIgnoreAll, &writeIgnoreAll));
            EXPECT_EQ(Disk::HandleOf(device.get())->data, image.bytes);
        }
        device.reset();
        root->DeleteIfIdle();
    }
}

// A folder of two clusters whose second one holds records: mtools fills
// the first cluster (512 bytes, 16 records) with empty files, so that the
// folder grows when the first file with data comes, and the data of that
// file lies between the folder's two clusters. The deleted folder lists
// the records of both clusters; fls finds those of the second as orphans,
// and icat's bytes, the originals' and ours agree. Where the deletion left
// the FAT holding the folder (only its record marked), the chain is read.
TEST(FatDeletedFolders, RecordsPastTheFirstClusterAreListed)
{
    REQUIRE_MTOOLS();
    TOOLKIT_REQUIRE_TOOL("icat", "sleuthkit");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString img = dir.filePath(QStringLiteral("grown.img"));
    ASSERT_TRUE(Tool(QStringLiteral("mkfs.fat"), {"-C", "-F", "12", "-s", "1", img, "2048"}));
    ASSERT_TRUE(Tool(QStringLiteral("mmd"), {"-i", img, "::/GROWN"}));
    const QString empty = Save(dir, QStringLiteral("empty"), QByteArray());
    for (int i = 1; i <= 14; ++i)
        ASSERT_TRUE(Tool(QStringLiteral("mcopy"), {"-i", img, empty, QStringLiteral("::/GROWN/E%1.TXT").arg(i)}));
    QMap<QString, QByteArray> second;
    for (int i = 1; i <= 3; ++i) {
        const QString name = QStringLiteral("F%1.BIN").arg(i);
        second.insert(name, Bytes(1000 * i + 7, 10 + i));
        ASSERT_TRUE(Tool(QStringLiteral("mcopy"), {"-i", img, Save(dir, name, second[name]), "::/GROWN/" + name}));
    }
    QFile made(img);
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    const QByteArray before = made.readAll();
    made.close();
    // Only the folder's record marked deleted: the FAT still holds its chain.
    QByteArray marked = before;
    const Layout layout = LayoutOf(before);
    const qint64 record = FindRecord(before, layout.RootOffset(), 32 * 512, "GROWN      ");
    ASSERT_GE(record, 0);
    marked[int(record)] = char(0xE5);
    ASSERT_TRUE(Tool(QStringLiteral("mdeltree"), {"-i", img, "::/GROWN"}));
    QFile deleted(img);
    ASSERT_TRUE(deleted.open(QIODevice::ReadOnly));
    const QByteArray after = deleted.readAll();

    // The oracle: the second cluster's files as orphans, read by icat.
    QByteArray fls;
    ASSERT_TRUE(Tool(QStringLiteral("fls"), {"-r", "-d", img}, &fls));
    const QRegularExpression orphan(QStringLiteral(R"(^-/r \* (\d+):\t\$OrphanFiles/(_\d\.BIN)$)"),
                                    QRegularExpression::MultilineOption);
    QMap<QString, QByteArray> icat;
    for (auto it = orphan.globalMatch(QString::fromUtf8(fls)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QByteArray bytes;
        ASSERT_TRUE(Tool(QStringLiteral("icat"), {img, m.captured(1)}, &bytes));
        icat.insert(m.captured(2), bytes);
    }
    ASSERT_EQ(icat.size(), 3) << fls.constData();

    const struct {
        const char* what;
        QByteArray bytes;
        QString prefix; // the first letter of the names inside: deleted or not
        bool data;      // the second cluster's files read as theirs
    } cases[] = {
        {"deleted by mdeltree", after, QStringLiteral("_"), true},
        {"only the folder's record marked", marked, QStringLiteral("F"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Mounted mounted(c.bytes);
        ASSERT_NE(mounted.volume, nullptr);
        CEntry* folder = FindChild(mounted.volume->GetRootEntry(), QStringLiteral("_ROWN"));
        ASSERT_NE(folder, nullptr) << NamesOf(mounted.volume->GetRootEntry());
        EXPECT_TRUE(folder->GetAttributes() & AttrDeleted);
        EXPECT_EQ(folder->GetChildCount(), 17) << NamesOf(folder);
        for (int i = 1; i <= 3; ++i) {
            CEntry* file = FindChild(folder, c.prefix + QStringLiteral("%1.BIN").arg(i));
            ASSERT_NE(file, nullptr) << NamesOf(folder);
            EXPECT_TRUE(file->GetAttributes() & AttrDeleted);
            const QString name = QStringLiteral("F%1.BIN").arg(i);
            EXPECT_EQ(file->GetTotalSize(), quint64(second[name].size()));
            if (c.data) {
                EXPECT_EQ(Md5(ReadAll(file)), Md5(second[name]));
                EXPECT_EQ(Md5(ReadAll(file)), Md5(icat[QStringLiteral("_%1.BIN").arg(i)]));
            }
        }
    }
}

// A folder of 24 files of 200 KiB (400 clusters each; with long names, three
// records a file, of 600 KiB), copied in by mtools
// and deleted with mdeltree: each cluster of the folder was taken when its
// records filled the one before, so its clusters lie thousands of free
// clusters apart. The quick scan lists every file in the deleted folder by
// name, reading as the original; fls finds the same files. With the
// folder's first cluster overwritten, the files of its later clusters,
// which no folder holds any more, are listed under "! Lost & Found !".
TEST(FatDeletedFolders, FolderClustersFarApartAreFollowedAndTheRestListedAsLost)
{
    REQUIRE_MTOOLS();
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    const struct {
        const char* what;
        bool longNames;   // else 8.3 names, one record a file
        int bytes;        // of each file
        bool overwriteHead;
    } cases[] = {
        {"8.3 names", false, 200 << 10, false},
        {"long names, files of 600 KiB", true, 600 << 10, false},
        {"8.3 names, the first cluster overwritten", false, 200 << 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString img = dir.filePath(QStringLiteral("far.img"));
        ASSERT_TRUE(Tool(QStringLiteral("mkfs.fat"), {"-C", "-F", "16", "-s", "1", img, "16384"}));
        ASSERT_TRUE(Tool(QStringLiteral("mmd"), {"-i", img, "::/HOLIDAYS"}));
        QMap<QString, QByteArray> files; // by the name as stored
        QStringList order;
        for (int i = 1; i <= 24; ++i) {
            const QString name = c.longNames ? QStringLiteral("Holiday picture %1.jpeg").arg(i, 2, 10, QLatin1Char('0'))
                                             : QStringLiteral("PHOTO%1.JPG").arg(i, 2, 10, QLatin1Char('0'));
            files.insert(name, Bytes(c.bytes, i));
            order << name;
            ASSERT_TRUE(Tool(QStringLiteral("mcopy"), {"-i", img, Save(dir, name, files[name]), "::/HOLIDAYS/" + name}));
        }
        QByteArray chain;
        ASSERT_TRUE(Tool(QStringLiteral("mshowfat"), {"-i", img, "::/HOLIDAYS"}, &chain));
        const QRegularExpression run(QStringLiteral("<(\\d+)(?:-(\\d+))?>"));
        QVector<quint32> folderClusters;
        for (auto it = run.globalMatch(QString::fromLatin1(chain)); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const quint32 first = m.captured(1).toUInt();
            const quint32 last = m.captured(2).isEmpty() ? first : m.captured(2).toUInt();
            for (quint32 cluster = first; cluster <= last; ++cluster)
                folderClusters << cluster;
        }
        ASSERT_GE(folderClusters.size(), 2) << chain.constData();
        ASSERT_GT(folderClusters[1] - folderClusters[0], 4096u) << chain.constData();
        ASSERT_TRUE(Tool(QStringLiteral("mdeltree"), {"-i", img, "::/HOLIDAYS"}));
        QFile file(img);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const Layout layout = LayoutOf(bytes);
        // Which files the first cluster named: a record set lies where its short record does.
        QStringList inHead, pastHead;
        for (int i = 0; i < order.size(); ++i) {
            const int record = 2 + (c.longNames ? 3 * i + 2 : i);
            (quint64(record) * 32 < layout.clusterBytes ? inHead : pastHead) << order[i];
        }
        if (c.overwriteHead) {
            bytes.replace(int(layout.ClusterOffset(folderClusters[0])), int(layout.clusterBytes),
                          QByteArray(int(layout.clusterBytes), '\0'));
            file.seek(0);
            file.write(bytes);
        }
        file.close();

        // The peer's view: the deleted files fls names, a deleted name losing its first character.
        QByteArray fls;
        ASSERT_TRUE(Tool(QStringLiteral("fls"), {"-r", "-d", "-p", img}, &fls));
        int peer = 0;
        for (const QString& name : order)
            if (QString::fromUtf8(fls).contains(name.mid(1).toUpper()) || QString::fromUtf8(fls).contains(name.mid(1)))
                ++peer;

        Mounted mounted(bytes);
        ASSERT_NE(mounted.volume, nullptr);
        ASSERT_TRUE(RunScanJob(mounted.volume));
        CEntry* root = mounted.volume->GetRootEntry();
        QVector<CEntry*> places;
        if (!c.overwriteHead) {
            CEntry* folder = FindChild(root, QStringLiteral("_OLIDAYS"));
            ASSERT_NE(folder, nullptr) << NamesOf(root);
            places << folder;
        } else if (CEntry* lost = FindChild(root, QStringLiteral("! Lost & Found !"))) {
            for (int i = 0; i < lost->GetChildCount(); ++i)
                places << Child(lost, i);
        }
        int found = 0, whole = 0;
        for (const QString& name : c.overwriteHead ? pastHead : order) {
            SCOPED_TRACE(name.toStdString());
            const QString shown = c.longNames ? name : QLatin1Char('_') + name.mid(1);
            CEntry* entry = nullptr;
            for (CEntry* place : places)
                if (!entry)
                    entry = FindChild(place, shown);
            EXPECT_NE(entry, nullptr) << (places.isEmpty() ? std::string("no place") : NamesOf(places[0]));
            if (!entry)
                continue;
            ++found;
            EXPECT_TRUE(entry->GetAttributes() & AttrDeleted);
            const bool same = Md5(ReadAll(entry)) == Md5(files[name]);
            EXPECT_TRUE(same);
            whole += same ? 1 : 0;
        }
        if (c.overwriteHead) {
            // What the overwritten cluster named is gone; nothing else is made up.
            for (CEntry* place : places)
                for (const QString& name : inHead)
                    EXPECT_EQ(FindChild(place, QLatin1Char('_') + name.mid(1)), nullptr) << name.toStdString();
        }
        std::cout << c.what << ": found by name " << found << ", md5-exact " << whole << " of "
                  << (c.overwriteHead ? pastHead : order).size() << "; fls names " << peer << "\n";
    }
}

// Two folders filled side by side (a file into one, then one into the
// other) and deleted: their later clusters lie between each other's. Each
// deleted folder lists its own 20 files and none of the other's, though the
// nearest cluster of records after the second folder's first is the
// first's.
TEST(FatDeletedFolders, FoldersThatGrewSideBySideKeepTheirOwnRecords)
{
    REQUIRE_MTOOLS();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString img = dir.filePath(QStringLiteral("side.img"));
    ASSERT_TRUE(Tool(QStringLiteral("mkfs.fat"), {"-C", "-F", "16", "-s", "1", img, "16384"}));
    ASSERT_TRUE(Tool(QStringLiteral("mmd"), {"-i", img, "::/ALPHA", "::/BETA"}));
    QMap<QString, QByteArray> files;
    for (int i = 1; i <= 20; ++i)
        for (const char* folder : {"ALPHA", "BETA"}) {
            // "AL01.BIN", "BE01.BIN": told apart once the first letter is gone.
            const QString name = QStringLiteral("%1%2.BIN").arg(QLatin1String(folder).left(2)).arg(i, 2, 10, QLatin1Char('0'));
            const QString path = QLatin1String(folder) + QLatin1Char('/') + name;
            files.insert(path, Bytes(200 << 10, i * 2 + (folder[0] == 'B')));
            ASSERT_TRUE(Tool(QStringLiteral("mcopy"), {"-i", img, Save(dir, name, files[path]), "::/" + path}));
        }
    QByteArray alpha, beta;
    ASSERT_TRUE(Tool(QStringLiteral("mshowfat"), {"-i", img, "::/ALPHA"}, &alpha));
    ASSERT_TRUE(Tool(QStringLiteral("mshowfat"), {"-i", img, "::/BETA"}, &beta));
    ASSERT_TRUE(Tool(QStringLiteral("mdeltree"), {"-i", img, "::/ALPHA", "::/BETA"}));
    QFile file(img);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Mounted mounted(file.readAll());
    ASSERT_NE(mounted.volume, nullptr);
    ASSERT_TRUE(RunScanJob(mounted.volume));
    CEntry* root = mounted.volume->GetRootEntry();
    for (const char* folder : {"ALPHA", "BETA"}) {
        SCOPED_TRACE(folder);
        CEntry* deleted = FindChild(root, QLatin1Char('_') + QLatin1String(folder).mid(1));
        ASSERT_NE(deleted, nullptr) << NamesOf(root) << "\n" << alpha.constData() << beta.constData();
        QStringList expected;
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            if (it.key().startsWith(QLatin1String(folder)))
                expected << QLatin1Char('_') + it.key().section(QLatin1Char('/'), 1).mid(1);
        expected.sort();
        EXPECT_EQ(NamesOf(deleted), expected.join(QLatin1Char('|')).toStdString());
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (!it.key().startsWith(QLatin1String(folder)))
                continue;
            CEntry* entry = FindChild(deleted, QLatin1Char('_') + it.key().section(QLatin1Char('/'), 1).mid(1));
            ASSERT_NE(entry, nullptr) << it.key().toStdString();
            EXPECT_EQ(Md5(ReadAll(entry)), Md5(it.value())) << it.key().toStdString();
        }
    }
    EXPECT_EQ(FindChild(root, QStringLiteral("! Lost & Found !")), nullptr) << NamesOf(root);
}

// A volume read out of an image file that the system has mounted through a
// loop device is refused as the mounted loop device is; with nothing of the
// loop device mounted the wipe is taken.
TEST(FatWipe, ImageFileMountedThroughALoopDeviceIsRefused)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString image = dir.filePath(QStringLiteral("disk.img"));
    ASSERT_TRUE(Tool(QStringLiteral("mkfs.fat"), {"-C", "-F", "16", "-s", "1", "-n", "LOOPED", image, "8192"}));
    QFile original(image);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();
    const QString loop = dir.filePath(QStringLiteral("sys/block/loop0"));
    ASSERT_TRUE(QDir().mkpath(loop + QStringLiteral("/loop")));
    ASSERT_FALSE(Save(dir, QStringLiteral("sys/block/loop0/dev"), "7:0\n").isEmpty());
    ASSERT_FALSE(Save(dir, QStringLiteral("sys/block/loop0/loop/backing_file"), QFile::encodeName(image) + "\n").isEmpty());
    const QByteArray pattern = Pattern(512);
    for (bool mounted : {true, false}) {
        SCOPED_TRACE(mounted ? "mounted" : "not mounted");
        const QByteArray mounts = mounted ? "60 1 7:0 / /mnt/img rw - vfat /dev/loop0 rw\n" : "";
        const QString mountInfo = Save(dir, QStringLiteral("mountinfo"), mounts);
        ASSERT_FALSE(mountInfo.isEmpty());
        Platform::LinuxFileBackend backend(dir.filePath(QStringLiteral("sys")), mountInfo);
        Platform::IFileBackend* previous = Platform::SetFileBackend(&backend);
        const auto restore = qScopeGuard([previous] { Platform::SetFileBackend(previous); });
        CRoot* root = new CRoot;
        const auto release = qScopeGuard([root] { root->DeleteIfIdle(); });
        Answers answers(root);
        CVolumeFAT* volume = FatVolumeOf(Disk::OpenImage(root, image));
        ASSERT_NE(volume, nullptr);
        TestJob job(root);
        const quint64 total = volume->SetWipeParameters(&job, true, false, false);
        if (mounted) {
            EXPECT_EQ(total, 0u);
            ASSERT_EQ(answers.events.size(), 1);
            EXPECT_EQ(answers.events[0].code, int(WipeError));
            EXPECT_TRUE(answers.events[0].text.contains(QStringLiteral("mounted by the system or in use (error %1)")
                                                            .arg(int(ErrorBusy))))
                << answers.events[0].text.toStdString();
            bool readIgnoreAll = false, writeIgnoreAll = false;
            EXPECT_FALSE(volume->WipeFreeSpace(pattern.constData(), &readIgnoreAll, &writeIgnoreAll));
        } else {
            EXPECT_GT(total, 0u);
            EXPECT_TRUE(answers.events.isEmpty()) << answers.events.value(0).text.toStdString();
        }
        volume->ClearWipeParameters();
        QFile after(image);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_TRUE(after.readAll() == bytes);
    }
}

// The search of an Ext volume for deleted and lost entries, driven by the
// volume scan job over small ext4 images that debugfs changed: the names in
// the gaps of directory blocks against fls, lost entries, and a folder that
// two folders name.

#include "ExtFixtures.h"

#include "Thread_ScanVolume.h"

#include <QSet>
#include <QTemporaryDir>

namespace {

using namespace ExtFixtures;

bool RunDebugfs(const QString& image, const QStringList& requests)
{
    const QString debugfs = FsFixtures::FindTool(QStringLiteral("debugfs"));
    for (const QString& request : requests)
        if (FsFixtures::RunTool(debugfs, {QStringLiteral("-w"), QStringLiteral("-R"), request, image}).isNull())
            return false;
    return true;
}

// A small tree: ext4 made from it, then the debugfs requests run on it.
QString MakeImage(const QTemporaryDir& dir, const QString& name, const QStringList& requests,
                  const QStringList& options = {})
{
    const QString src = dir.filePath(name + QStringLiteral("-src"));
    for (const char* folder : {"docs", "sub", "emptydir"})
        QDir().mkpath(src + QLatin1Char('/') + QLatin1String(folder));
    const QList<QPair<QString, QByteArray>> files = {
        {QStringLiteral("docs/keep.txt"), "kept\n"},
        {QStringLiteral("docs/gone.txt"), "this one goes\n"},
        {QStringLiteral("old.bin"), QByteArray(3000, 'x')},
        {QStringLiteral("readme.txt"), "Hello from the tree.\n"},
        {QStringLiteral("empty.dat"), QByteArray()},
        {QStringLiteral("sub/inner.txt"), "inner\n"},
    };
    for (const auto& file : files) {
        QFile out(src + QLatin1Char('/') + file.first);
        if (!out.open(QIODevice::WriteOnly) || out.write(file.second) != file.second.size())
            return QString();
    }
    const QString image = dir.filePath(name + QStringLiteral(".img"));
    const QString mkfs = FsFixtures::FindTool(QStringLiteral("mkfs.ext4"));
    if (FsFixtures::RunTool(mkfs, QStringList{QStringLiteral("-q"), QStringLiteral("-F")} + options +
                                      QStringList{QStringLiteral("-d"), src, image, QStringLiteral("2048")})
            .isNull())
        return QString();
    return RunDebugfs(image, requests) ? image : QString();
}

struct Scan {
    QVector<ScanVolumeEvent> events;
    bool ended = false;
};

// Runs the volume scan job to its end; deep is the job's full-scan flag.
Scan RunScan(Opened& opened, bool deep)
{
    Scan scan;
    QObject context;
    QObject::connect(opened.root, &cRoot::kernelScanVolume, &context,
                     [&scan](const ScanVolumeEvent& event) { scan.events.append(event); });
    Thread_ScanVolume* job = Thread_ScanVolume::Create(opened.volume, deep, {}, QString(), false);
    if (!job)
        return scan;
    scan.ended = TestUtil::WaitFor([job] { return job->isFinished(); }, 60000);
    QCoreApplication::processEvents();
    return scan;
}

// "d * 15 docs/gone" lines of the tree below the root, sorted.
void Walk(CEntry* folder, const QString& prefix, QStringList* lines, int depth = 0)
{
    ASSERT_LT(depth, 32) << "the tree below " << prefix.toStdString() << " loops";
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        const QString path = prefix + child->GetDisplayName();
        const bool isFolder = child->GetAttributes() & AttrDirectory;
        *lines << QStringLiteral("%1 %2%3 %4")
                      .arg(isFolder ? "d" : "r", child->GetAttributes() & AttrDeleted ? "* " : "")
                      .arg(qint64(child->GetId()))
                      .arg(path);
        if (isFolder)
            Walk(child, path + QLatin1Char('/'), lines, depth + 1);
    }
}

QString Tree(CVolume* volume)
{
    QStringList lines;
    Walk(volume->GetRootEntry(), QString(), &lines);
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

// fls -r -p in the same form (the type as the inode gives it), without its
// own view of orphan inodes.
QString FlsTree(const QString& image)
{
    const QString fls = FsFixtures::FindTool(QStringLiteral("fls"));
    const QString output = QString::fromUtf8(FsFixtures::RunTool(fls, {QStringLiteral("-r"), QStringLiteral("-p"), image}));
    static const QRegularExpression line(QStringLiteral("^\\S/(\\S) (\\* )?(\\d+):\\t(.*)$"));
    QStringList lines;
    for (const QString& text : output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch() && !m.captured(4).startsWith(QLatin1Char('$')))
            lines << QStringLiteral("%1 %2%3 %4").arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4));
    }
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}


} // namespace

// Deleting leaves the name in the gap before the next live record; a deep
// search finds it there with its inode, whose extents or block map still
// hold the data. Without file types in the directory entries the inode's own
// type decides.
TEST(ExtSearch, DeepSearchFindsTheDeletedNamesThatFlsFinds)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    const QStringList variants[] = {{}, {QStringLiteral("-t"), QStringLiteral("ext2"), QStringLiteral("-O"),
                                         QStringLiteral("^filetype")}};
    for (const QStringList& options : variants) {
        SCOPED_TRACE(options.join(QLatin1Char(' ')).toStdString());
        QTemporaryDir dir;
        const QString image = MakeImage(dir, QStringLiteral("deleted"),
                                        {QStringLiteral("rm /docs/gone.txt"), QStringLiteral("rm /old.bin")}, options);
        ASSERT_FALSE(image.isEmpty());
        Opened opened(image);
        ASSERT_NE(opened.volume, nullptr);
        ASSERT_EQ(opened.volume->GetGeometry().fileTypes, options.isEmpty());

        const Scan scan = RunScan(opened, true);
        ASSERT_TRUE(scan.ended);
        EXPECT_TRUE(opened.volume->IsScanned());
        const QString ours = Tree(opened.volume);
        EXPECT_EQ(ours.toStdString(), FlsTree(image).toStdString());
        EXPECT_TRUE(ours.contains(QStringLiteral("r * "))) << "the image holds deleted files";
        EXPECT_EQ(ReadEntry(Find(opened.volume, QStringLiteral("docs/gone.txt"))), QByteArray("this one goes\n"));
        // Folders lost+found, docs, sub, emptydir; six files, deleted ones too.
        ASSERT_FALSE(scan.events.isEmpty());
        EXPECT_EQ(scan.events.last().folderCount, 4u);
        EXPECT_EQ(scan.events.last().foundCount, 6u);
        EXPECT_EQ(Find(opened.volume, QStringLiteral("! Lost & Found !")), nullptr) << "nothing is lost";
    }
}

// Without the deep mode only the chain of live records is read: names that
// were taken away leave their inodes to be numbered. Lost entries with data,
// and lost folders with children, gather under Lost & Found; an empty lost
// folder and a lost file without data are dropped.
TEST(ExtSearch, EntriesThatNoNameReachesAreLost)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    QTemporaryDir dir;
    const QString image = MakeImage(dir, QStringLiteral("lost"), {});
    ASSERT_FALSE(image.isEmpty());
    QMap<QString, quint64> inodes;
    const auto listings = ListFolders(image, {QStringLiteral("/"), QStringLiteral("/docs"), QStringLiteral("/sub")});
    for (auto it = listings.begin(); it != listings.end(); ++it)
        for (const Listed& entry : it.value())
            inodes.insert(entry.name, entry.inode);
    ASSERT_TRUE(RunDebugfs(image, {QStringLiteral("unlink /sub"), QStringLiteral("unlink /emptydir"),
                                   QStringLiteral("unlink /empty.dat"), QStringLiteral("unlink /readme.txt"),
                                   QStringLiteral("rm /docs/gone.txt")}));
    Opened opened(image);
    ASSERT_NE(opened.volume, nullptr);
    ASSERT_TRUE(RunScan(opened, false).ended);

    auto line = [&](const char* kind, const char* name, const QString& path) {
        return QStringLiteral("%1 %2 %3").arg(QLatin1String(kind)).arg(inodes.value(QLatin1String(name))).arg(path);
    };
    const QString lost = QStringLiteral("! Lost & Found !/");
    auto numbered = [&](const char* kind, const char* name) {
        return lost + QStringLiteral("%1_%2").arg(QLatin1String(kind)).arg(inodes.value(QLatin1String(name)), 6, 10,
                                                                            QLatin1Char('0'));
    };
    const QString sub = numbered("Folder", "sub");
    QStringList expected = {
        line("d", "lost+found", QStringLiteral("lost+found")),
        line("d", "docs", QStringLiteral("docs")),
        line("r", "keep.txt", QStringLiteral("docs/keep.txt")),
        line("r", "old.bin", QStringLiteral("old.bin")),
        QStringLiteral("d * -5 ! Lost & Found !"),
        line("d", "sub", sub),
        line("r", "inner.txt", sub + QStringLiteral("/inner.txt")),
        line("r", "readme.txt", numbered("File", "readme.txt")),
        line("r *", "gone.txt", numbered("File", "gone.txt")),
    };
    expected.sort();
    EXPECT_EQ(Tree(opened.volume).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    CEntry* readme = Find(opened.volume, numbered("File", "readme.txt"));
    ASSERT_NE(readme, nullptr);
    EXPECT_EQ(ReadEntry(readme), QByteArray("Hello from the tree.\n"));
}

// A folder that two folders name, one of them inside it, must not end up
// inside itself: the search ends and leaves a tree without loops.
TEST(ExtSearch, AFolderNamedInsideItselfMakesNoLoop)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    QTemporaryDir dir;
    const QString image = MakeImage(dir, QStringLiteral("loop"), {QStringLiteral("mkdir /docs/deep"), QStringLiteral("link /docs /docs/deep/up")});
    ASSERT_FALSE(image.isEmpty());
    for (bool deep : {false, true}) {
        Opened opened(image);
        ASSERT_NE(opened.volume, nullptr);
        ASSERT_TRUE(RunScan(opened, deep).ended);
        QStringList lines;
        Walk(opened.volume->GetRootEntry(), QString(), &lines);
        EXPECT_FALSE(lines.filter(QStringLiteral("keep.txt")).isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
    }
}

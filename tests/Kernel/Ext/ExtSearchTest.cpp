// The search of an Ext volume for deleted and lost entries, driven by the
// volume scan job over small ext4 images that debugfs changed: the names in
// the gaps of directory blocks against fls, lost entries, and a folder that
// two folders name, and the names of files with two links.

#include "ExtFixtures.h"

#include "../VolumeTestFakes.h"
#include "Thread_ScanVolume.h"

#include <QSet>
#include <QTemporaryDir>
#include <unistd.h>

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

// The requests in one writing session: each of its own would find the
// descriptor and bitmap checksums that an earlier one left unsettled.
bool RunDebugfsSession(const QString& image, const QStringList& requests)
{
    QTemporaryFile file;
    if (!file.open())
        return false;
    file.write(requests.join(QLatin1Char('\n')).toUtf8() + '\n');
    file.flush();
    const QString debugfs = FsFixtures::FindTool(QStringLiteral("debugfs"));
    return !FsFixtures::RunTool(debugfs, {QStringLiteral("-w"), QStringLiteral("-f"), file.fileName(), image}).isNull();
}

// A small tree: ext4 made from it, then the debugfs requests run on it.
QString MakeImage(const QTemporaryDir& dir, const QString& name, const QStringList& requests,
                  const QStringList& options = {}, const QString& size = QStringLiteral("2048"))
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
                                      QStringList{QStringLiteral("-d"), src, image, size})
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
QString FlsTree(const QString& image, int sectorOffset = 0)
{
    const QString fls = FsFixtures::FindTool(QStringLiteral("fls"));
    const QString output = QString::fromUtf8(FsFixtures::RunTool(
        fls, {QStringLiteral("-o"), QString::number(sectorOffset), QStringLiteral("-r"), QStringLiteral("-p"), image}));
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

// A file system larger than its partition (a table that cut it short): the
// volume is read as far as it lies inside and the cut is said, instead of
// nothing being listed. The listing equals fls's of the partition, and the
// files read whole. Cut is believed of a volume of one group, or where a
// superblock copy inside the partition claims the same size.
TEST(ExtSearch, AVolumeLargerThanItsPartitionIsReadAsFarAsItLies)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    const struct {
        const char* name;
        QStringList options;
        const char* blocks;
    } cases[] = {
        {"16 MiB of 1 KiB blocks in two groups, a copy inside", {}, "16384"},
        {"64 MiB of 4 KiB blocks in one group", {"-b", "4096"}, "16384"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString fs = MakeImage(dir, QStringLiteral("cut"), {QStringLiteral("rm /docs/gone.txt")}, c.options,
                                     QString::fromLatin1(c.blocks));
        ASSERT_FALSE(fs.isEmpty());
        QFile source(fs);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        // The partition holds the first 12 MiB of the file system.
        const QString disk = dir.filePath(QStringLiteral("disk.img"));
        {
            QFile out(disk);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            ASSERT_TRUE(out.resize(13 << 20));
            ASSERT_TRUE(out.seek(1 << 20));
            ASSERT_EQ(out.write(source.read(12 << 20)), 12 << 20);
        }
        ASSERT_FALSE(FsFixtures::RunTool(QStringLiteral("sh"),
                                         {QStringLiteral("-c"),
                                          QStringLiteral("echo 'start=2048, size=24576, type=83' | sfdisk -q \"$0\""),
                                          disk})
                         .isNull());
        Opened opened(disk);
        ASSERT_NE(opened.volume, nullptr);
        EXPECT_TRUE(opened.volume->IsCut());
        EXPECT_TRUE(opened.Said(QStringLiteral("The volume is cut"))) << opened.messages.join('\n').toStdString();
        EXPECT_EQ(ReadEntry(Find(opened.volume, QStringLiteral("readme.txt"))), QByteArray("Hello from the tree.\n"));
        const Scan scan = RunScan(opened, true);
        ASSERT_TRUE(scan.ended);
        EXPECT_FALSE(opened.Said(QStringLiteral("not accessible"))) << opened.messages.join('\n').toStdString();
        const QString ours = Tree(opened.volume);
        EXPECT_EQ(ours.toStdString(), FlsTree(disk, 2048).toStdString());
        EXPECT_TRUE(ours.contains(QStringLiteral("r * "))) << "the deleted file is listed";
        EXPECT_EQ(ReadEntry(Find(opened.volume, QStringLiteral("old.bin"))), QByteArray(3000, 'x'));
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

// Old names of entries that live on elsewhere: the gap of the folder they
// left still holds them. A deep search places each such entry under its live
// name only, whatever the order of the inodes, and leaves no deleted copy of
// it behind; its listing equals fls's without the names fls marks as
// reallocated. Folders whose old names stand in each other's gaps end side by
// side, with no loop.
TEST(ExtSearch, OldNamesOfMovedEntriesLeaveNoDeletedCopies)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    struct Case {
        const char* name;
        QStringList requests;
        QStringList absent;   // paths that must not be in the tree
    };
    const Case cases[] = {
        // keep.txt's inode lies below the folder it left, old.bin's above.
        {"moved-file",
         {QStringLiteral("mkdir /later"), QStringLiteral("ln /docs/keep.txt /later/keep.txt"),
          QStringLiteral("unlink /later/keep.txt"), QStringLiteral("ln /old.bin /docs/old.bin"),
          QStringLiteral("unlink /old.bin")},
         {QStringLiteral("later/keep.txt"), QStringLiteral("old.bin")}},
        {"moved-folders",
         {QStringLiteral("mkdir /P"), QStringLiteral("mkdir /Q"), QStringLiteral("link /P /Q/P"),
          QStringLiteral("unlink /Q/P"), QStringLiteral("link /Q /P/Q"), QStringLiteral("unlink /P/Q")},
         {QStringLiteral("Q/P"), QStringLiteral("P/Q")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString image = MakeImage(dir, QLatin1String(c.name), c.requests);
        ASSERT_FALSE(image.isEmpty());
        Opened opened(image);
        ASSERT_NE(opened.volume, nullptr);
        ASSERT_TRUE(RunScan(opened, true).ended);
        EXPECT_EQ(Tree(opened.volume).toStdString(), FlsTree(image).toStdString());
        for (const QString& path : c.absent)
            EXPECT_EQ(Find(opened.volume, path), nullptr) << path.toStdString();
    }
    QTemporaryDir dir;
    const QString image = MakeImage(dir, QStringLiteral("moved-file"), cases[0].requests);
    Opened opened(image);
    ASSERT_NE(opened.volume, nullptr);
    ASSERT_TRUE(RunScan(opened, true).ended);
    CEntry* keep = Find(opened.volume, QStringLiteral("docs/keep.txt"));
    ASSERT_NE(keep, nullptr);
    EXPECT_FALSE(keep->GetAttributes() & AttrDeleted);
    EXPECT_EQ(ReadEntry(keep), QByteArray("kept\n"));
}

namespace {

// Every entry below the folder with what the state keeps of it.
void Describe(CEntry* folder, const QString& prefix, QStringList* lines)
{
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntryExt234*>(folder->GetChild(i));
        const QString path = prefix + child->GetDisplayName();
        *lines << QStringLiteral("%1 id %2 size %3 attr %4 state %5 start %6 times %7 %8 %9")
                      .arg(path)
                      .arg(qint64(child->GetId()))
                      .arg(child->GetTotalSize())
                      .arg(child->GetAttributes(), 0, 16)
                      .arg(child->GetStateFlags(), 0, 16)
                      .arg(child->GetStartBlock())
                      .arg(child->GetRawTime(1))
                      .arg(child->GetRawTime(2))
                      .arg(child->GetRawTime(3));
        if (child->GetAttributes() & AttrDirectory)
            Describe(child, path + QLatin1Char('/'), lines);
    }
}

QStringList Describe(CVolume* volume)
{
    QStringList lines;
    Describe(volume->GetRootEntry(), QString(), &lines);
    return lines;
}

} // namespace

// A searched volume saved and loaded into another volume of the same image
// gives the same tree with the same start blocks (none stays none), flags and
// times, is searched, and reads its files through the loaded metadata.
TEST(ExtSearch, StateRoundTripKeepsTheSearchedTree)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    QTemporaryDir dir;
    const QString image = MakeImage(dir, QStringLiteral("state"),
                                    {QStringLiteral("rm /docs/gone.txt"), QStringLiteral("unlink /sub")});
    ASSERT_FALSE(image.isEmpty());
    Opened scanned(image);
    ASSERT_NE(scanned.volume, nullptr);
    ASSERT_TRUE(RunScan(scanned, false).ended);
    const QStringList before = Describe(scanned.volume);
    // The empty file and Lost & Found have no start block.
    for (const QString& name : {QStringLiteral("empty.dat id"), QStringLiteral("! Lost & Found ! id")}) {
        const QStringList lines = before.filter(name);
        ASSERT_EQ(lines.size(), 1) << before.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(lines.first().contains(QStringLiteral(" start -1 "))) << lines.first().toStdString();
    }
    VolumeFakes::MemoryStream stream;
    ASSERT_TRUE(scanned.volume->SaveToStream(&stream));

    Opened loaded(image);
    ASSERT_NE(loaded.volume, nullptr);
    EXPECT_FALSE(loaded.volume->IsScanned());
    ASSERT_TRUE(loaded.volume->LoadFromStream(&stream, 1)) << loaded.volume->GetStreamError().toStdString();
    EXPECT_EQ(stream.position, stream.bytes.size());
    EXPECT_TRUE(loaded.volume->IsScanned());
    EXPECT_EQ(Describe(loaded.volume).join(QLatin1Char('\n')).toStdString(), before.join(QLatin1Char('\n')).toStdString());
    EXPECT_EQ(loaded.volume->GetCheckWord(), scanned.volume->GetCheckWord());
    EXPECT_EQ(loaded.volume->GetMode(), 1);
    EXPECT_EQ(loaded.volume->GetFoundRecord(), nullptr);
    for (int slot = 0; slot < CVolumeExt234::CopySlots; ++slot) {
        EXPECT_EQ(loaded.volume->GetCopyPosition(slot), scanned.volume->GetCopyPosition(slot));
        EXPECT_EQ(loaded.volume->GetCopyCheckWord(slot), scanned.volume->GetCopyCheckWord(slot));
    }
    // A second save of the loaded volume writes the same bytes.
    VolumeFakes::MemoryStream again;
    ASSERT_TRUE(loaded.volume->SaveToStream(&again));
    EXPECT_EQ(again.bytes, stream.bytes);
    EXPECT_EQ(ReadEntry(Find(loaded.volume, QStringLiteral("readme.txt"))), QByteArray("Hello from the tree.\n"));
    // The deleted file, numbered under Lost & Found, reads as it did.
    CEntry* lost = Find(loaded.volume, QStringLiteral("! Lost & Found !"));
    ASSERT_NE(lost, nullptr);
    QByteArrayList deletedData;
    for (int i = 0; i < lost->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(lost->GetChild(i));
        if (child->GetAttributes() & AttrDeleted)
            deletedData << ReadEntry(child);
    }
    EXPECT_EQ(deletedData, QByteArrayList{QByteArray("this one goes\n")});

    // The same through a device state file, as the drive's scan results are kept.
    const QString stateFile = dir.filePath(QStringLiteral("state.fwsi"));
    int error = 0;
    ASSERT_TRUE(scanned.volume->SaveState(stateFile, true, QStringLiteral("test"), QByteArray(), &error)) << error;
    Opened fromFile(image);
    ASSERT_NE(fromFile.volume, nullptr);
    QByteArray client;
    ASSERT_TRUE(fromFile.volume->LoadState(stateFile, &client, &error)) << error;
    EXPECT_TRUE(fromFile.volume->IsScanned());
    EXPECT_EQ(Describe(fromFile.volume).join(QLatin1Char('\n')).toStdString(), before.join(QLatin1Char('\n')).toStdString());
}

namespace {

// Inodes of the names that root, docs and sub list, by name.
QMap<QString, quint64> InodesByName(const QString& image)
{
    QMap<QString, quint64> inodes;
    const auto listings = ListFolders(image, {QStringLiteral("/"), QStringLiteral("/docs"), QStringLiteral("/sub")});
    for (auto it = listings.begin(); it != listings.end(); ++it)
        for (const Listed& entry : it.value())
            inodes.insert(entry.name, entry.inode);
    return inodes;
}

// "{name}" in a path becomes the name's inode in six digits.
QString Expand(QString path, const QMap<QString, quint64>& inodes)
{
    static const QRegularExpression field(QStringLiteral("\\{([^}]+)\\}"));
    for (QRegularExpressionMatch m = field.match(path); m.hasMatch(); m = field.match(path))
        path.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("%1").arg(inodes.value(m.captured(1)), 6, 10, QLatin1Char('0')));
    return path;
}

} // namespace

// Where the search puts entries that one folder alone does not settle.
TEST(ExtSearch, PlacesOfEntriesThatNamesDoNotSettle)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    struct Case {
        const char* what;
        bool deep;
        QStringList requests;
        QStringList present;   // "path" or "* path" for a deleted entry
        QStringList absent;
    };
    const QString lost = QStringLiteral("! Lost & Found !");
    const Case cases[] = {
        {"a folder named in a live and in a deleted folder ends in the live one", true,
         {QStringLiteral("mkdir /D"), QStringLiteral("link /docs /D/docs"), QStringLiteral("kill_file /D"),
          QStringLiteral("unlink /D")},
         {QStringLiteral("docs"), QStringLiteral("docs/keep.txt"), QStringLiteral("* D")},
         {QStringLiteral("D/docs"), lost}},
        // The root's name of the file waits for the end; the later folder's
        // comes after the file's inode and places it at once.
        {"a name in a folder above the inode places it at once", false,
         {QStringLiteral("mkdir /later"), QStringLiteral("ln /readme.txt /later/readme.txt")},
         {QStringLiteral("later/readme.txt")}, {}},
        {"a nameless deleted file without a start block is dropped", false, {QStringLiteral("rm /empty.dat")},
         {QStringLiteral("readme.txt")}, {QStringLiteral("empty.dat"), lost}},
        {"without the full flag a name that only the gap holds is not found", false,
         {QStringLiteral("rm /readme.txt")}, {QStringLiteral("* ! Lost & Found !/File_{readme.txt}")},
         {QStringLiteral("readme.txt")}},
        {"with it the name is found and nothing is lost", true, {QStringLiteral("rm /readme.txt")},
         {QStringLiteral("* readme.txt")}, {lost}},
        {"a lost folder without children disappears, with children it is kept", false,
         {QStringLiteral("unlink /emptydir"), QStringLiteral("unlink /sub")},
         {QStringLiteral("! Lost & Found !/Folder_{sub}/inner.txt")},
         {QStringLiteral("emptydir"), QStringLiteral("sub")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString image = MakeImage(dir, QStringLiteral("case"), {});
        ASSERT_FALSE(image.isEmpty());
        const QMap<QString, quint64> inodes = InodesByName(image);
        ASSERT_TRUE(RunDebugfs(image, c.requests));
        Opened opened(image);
        ASSERT_NE(opened.volume, nullptr);
        ASSERT_TRUE(RunScan(opened, c.deep).ended);
        const QString tree = Tree(opened.volume);
        for (QString path : c.present) {
            const bool deleted = path.startsWith(QLatin1String("* "));
            path = Expand(path.mid(deleted ? 2 : 0), inodes);
            CEntry* entry = Find(opened.volume, path);
            ASSERT_NE(entry, nullptr) << path.toStdString() << "\n" << tree.toStdString();
            EXPECT_EQ(bool(entry->GetAttributes() & AttrDeleted), deleted) << path.toStdString();
        }
        for (const QString& path : c.absent)
            EXPECT_EQ(Find(opened.volume, Expand(path, inodes)), nullptr) << path.toStdString() << "\n"
                                                                           << tree.toStdString();
    }
}

// Inodes above 999,999 are numbered with all their digits. A group whose
// descriptor says its inode table is unused is not read, whatever the table
// holds; once the descriptor says otherwise its inodes are found.
TEST(ExtSearch, HighInodesAndUnusedInodeTables)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    QTemporaryDir dir;
    const QString image = MakeImage(dir, QStringLiteral("high"), {},
                                    {QStringLiteral("-N"), QStringLiteral("1000100"), QStringLiteral("-I"),
                                     QStringLiteral("128"), QStringLiteral("-E"),
                                     QStringLiteral("lazy_itable_init=1,nodiscard")},
                                    QStringLiteral("300M"));
    ASSERT_FALSE(image.isEmpty());
    const quint64 readme = InodesByName(image).value(QStringLiteral("readme.txt"));
    ASSERT_NE(readme, 0u);
    const quint64 high = 1000050;
    const QString perGroup = SuperblockFields(image).value(QStringLiteral("Inodes per group"));
    ASSERT_FALSE(perGroup.isEmpty());
    const quint64 group = (high - 1) / perGroup.toULongLong();
    ASSERT_TRUE(RunDebugfs(image, {QStringLiteral("copy_inode <%1> <%2>").arg(readme).arg(high)}));
    const QString lostHigh = QStringLiteral("! Lost & Found !/File_1000050");
    const QString dumpe2fs = FsFixtures::FindTool(QStringLiteral("dumpe2fs"));
    const QString groups = QString::fromUtf8(FsFixtures::RunTool(dumpe2fs, {image}));
    ASSERT_TRUE(QRegularExpression(QStringLiteral("\\nGroup %1: [^\\n]*INODE_UNINIT").arg(group)).match(groups).hasMatch())
        << "the high inode's group must start with an unused inode table";
    {
        Opened opened(image);
        ASSERT_NE(opened.volume, nullptr);
        ASSERT_TRUE(RunScan(opened, true).ended);
        EXPECT_EQ(Find(opened.volume, lostHigh), nullptr) << Tree(opened.volume).toStdString();
    }
    ASSERT_TRUE(RunDebugfsSession(image, {QStringLiteral("set_bg %1 flags 0").arg(group),
                                   QStringLiteral("set_bg %1 itable_unused 0").arg(group),
                                   QStringLiteral("set_bg %1 checksum calc").arg(group),
                                   QStringLiteral("seti <%1>").arg(high)}));
    Opened opened(image);
    ASSERT_NE(opened.volume, nullptr);
    ASSERT_TRUE(RunScan(opened, false).ended);
    CEntry* found = Find(opened.volume, lostHigh);
    ASSERT_NE(found, nullptr) << Tree(opened.volume).toStdString();
    EXPECT_FALSE(found->GetAttributes() & AttrDeleted);
    EXPECT_EQ(ReadEntry(found), QByteArray("Hello from the tree.\n"));
}

// Debian's forensics sample, whose folders audio2, movie2, pic2 and text2 the
// kernel deleted: a full search finds the folders by their names in the gaps
// of the root, and their files, left with size 0 and no blocks, are dropped
// at the end (fls shows them as orphans).
TEST(ExtSearch, ForensicsSampleThroughTheJob)
{
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    const QString packed = QStringLiteral("/usr/share/forensics-samples/fs.ext4.xz");
    TOOLKIT_REQUIRE(QFileInfo::exists(packed), "forensics-samples-ext4 is not installed");
    const QString path = Dir() + QStringLiteral("/forensics.ext4");
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(Dir());
        const QByteArray bytes = FsFixtures::RunTool(QStringLiteral("xz"), {QStringLiteral("-dc"), packed});
        QFile out(path + QStringLiteral(".part"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        out.close();
        QFile::rename(path + QStringLiteral(".part"), path);
    }
    Opened opened(path);
    ASSERT_NE(opened.volume, nullptr);
    ASSERT_TRUE(RunScan(opened, true).ended);
    EXPECT_EQ(Tree(opened.volume).toStdString(), FlsTree(path, 2048).toStdString());
    for (const char* name : {"audio2", "movie2", "pic2", "text2"}) {
        CEntry* folder = Find(opened.volume, QLatin1String(name));
        ASSERT_NE(folder, nullptr) << name;
        EXPECT_TRUE(folder->GetAttributes() & AttrDeleted) << name;
        EXPECT_EQ(folder->GetChildCount(), 0) << name;
    }
    EXPECT_EQ(Find(opened.volume, QStringLiteral("! Lost & Found !")), nullptr);
}

namespace {

// small.txt with a second name, docs/hard.txt, made by mkfs -d from a tree
// that holds a real hard link (link count 2), beside two files of their own.
QString MakeLinkedImage(const QTemporaryDir& dir, const QString& name, const QStringList& options)
{
    const QString src = dir.filePath(name + QStringLiteral("-src"));
    if (!QDir().mkpath(src + QStringLiteral("/docs")))
        return QString();
    const QList<QPair<QString, QByteArray>> files = {
        {QStringLiteral("small.txt"), "hello\n"},
        {QStringLiteral("junk.bin"), QByteArray(3000, 'j')},
        {QStringLiteral("docs/other.txt"), "other\n"},
    };
    for (const auto& file : files) {
        QFile out(src + QLatin1Char('/') + file.first);
        if (!out.open(QIODevice::WriteOnly) || out.write(file.second) != file.second.size())
            return QString();
    }
    if (::link(QFile::encodeName(src + QStringLiteral("/small.txt")).constData(),
               QFile::encodeName(src + QStringLiteral("/docs/hard.txt")).constData()) != 0)
        return QString();
    const QString image = dir.filePath(name + QStringLiteral(".img"));
    const QString mkfs = FsFixtures::FindTool(QStringLiteral("mkfs.ext4"));
    if (FsFixtures::RunTool(mkfs, QStringList{QStringLiteral("-q"), QStringLiteral("-F")} + options +
                                      QStringList{QStringLiteral("-d"), src, image, QStringLiteral("2048")})
            .isNull())
        return QString();
    return image;
}

// The regular files below the folder, "r 17 docs/hard.txt" lines, deleted
// ones apart.
void WalkFiles(CEntry* folder, const QString& prefix, QStringList* live, QStringList* deleted,
               QVector<CEntry*>* all, int depth = 0)
{
    ASSERT_LT(depth, 32) << "the tree below " << prefix.toStdString() << " loops";
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        const QString path = prefix + child->GetDisplayName();
        if (child->GetAttributes() & AttrDirectory) {
            WalkFiles(child, path + QLatin1Char('/'), live, deleted, all, depth + 1);
            continue;
        }
        const QString line = QStringLiteral("r %1 %2").arg(qint64(child->GetId())).arg(path);
        (child->GetAttributes() & AttrDeleted ? deleted : live)->append(line);
        all->append(child);
    }
}

} // namespace

// Every name of a file with two links shows the file's own state: a live
// link in another folder is live and reads the data, a removed link of a
// file that lives on leaves nothing deleted behind, and a file whose every
// link was removed is deleted under each name found, each with the data.
// The truth is what debugfs was asked to remove; fls is a cross-check of the
// deep search. Without the deep mode only live names are read, so what was
// removed is known by its inode alone.
TEST(ExtSearch, HardLinksKeepTheStateOfTheirFile)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    const struct {
        const char* name;
        QStringList options;
    } variants[] = {
        {"ext4", {}},
        {"ext3", {QStringLiteral("-t"), QStringLiteral("ext3")}},
        {"ext2", {QStringLiteral("-t"), QStringLiteral("ext2")}},
        {"ext2-untyped", {QStringLiteral("-t"), QStringLiteral("ext2"), QStringLiteral("-O"), QStringLiteral("^filetype")}},
    };
    const struct {
        const char* name;
        QStringList requests;
        QStringList live;      // regular files that stay
        QStringList removed;   // names removed whose file is gone
    } cases[] = {
        {"live-link", {QStringLiteral("rm /junk.bin")},
         {QStringLiteral("small.txt"), QStringLiteral("docs/hard.txt"), QStringLiteral("docs/other.txt")},
         {QStringLiteral("junk.bin")}},
        {"one-link-removed", {QStringLiteral("rm /docs/hard.txt"), QStringLiteral("rm /junk.bin")},
         {QStringLiteral("small.txt"), QStringLiteral("docs/other.txt")},
         {QStringLiteral("junk.bin")}},
        {"every-link-removed", {QStringLiteral("rm /docs/hard.txt"), QStringLiteral("rm /small.txt")},
         {QStringLiteral("junk.bin"), QStringLiteral("docs/other.txt")},
         {QStringLiteral("small.txt"), QStringLiteral("docs/hard.txt")}},
    };
    for (const auto& v : variants) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(v.name) + " " + c.name);
            QTemporaryDir dir;
            const QString image = MakeLinkedImage(dir, QLatin1String(c.name), v.options);
            ASSERT_FALSE(image.isEmpty());
            QMap<QString, quint64> inodes;
            const auto listings = ListFolders(image, {QStringLiteral("/"), QStringLiteral("/docs")});
            for (auto it = listings.begin(); it != listings.end(); ++it)
                for (const Listed& entry : it.value())
                    inodes.insert((it.key() == QLatin1String("/") ? QString() : QStringLiteral("docs/")) + entry.name,
                                  entry.inode);
            ASSERT_EQ(inodes.value(QStringLiteral("small.txt")), inodes.value(QStringLiteral("docs/hard.txt")));
            ASSERT_NE(inodes.value(QStringLiteral("small.txt")), 0u);
            ASSERT_TRUE(RunDebugfsSession(image, c.requests));

            auto lines = [&](const QStringList& paths) {
                QStringList out;
                for (const QString& path : paths)
                    out << QStringLiteral("r %1 %2").arg(inodes.value(path)).arg(path);
                out.sort();
                return out.join(QLatin1Char('\n')).toStdString();
            };
            QSet<quint64> removedInodes;
            for (const QString& path : c.removed)
                removedInodes.insert(inodes.value(path));
            const quint64 linked = inodes.value(QStringLiteral("small.txt"));

            for (bool deep : {false, true}) {
                SCOPED_TRACE(deep ? "deep" : "quick");
                Opened opened(image);
                ASSERT_NE(opened.volume, nullptr);
                ASSERT_TRUE(RunScan(opened, deep).ended);
                QStringList live, deleted;
                QVector<CEntry*> all;
                WalkFiles(opened.volume->GetRootEntry(), QString(), &live, &deleted, &all);
                live.sort();
                deleted.sort();
                EXPECT_EQ(live.join(QLatin1Char('\n')).toStdString(), lines(c.live));
                QSet<quint64> deletedInodes;
                for (CEntry* entry : all)
                    if (entry->GetAttributes() & AttrDeleted)
                        deletedInodes.insert(entry->GetId());
                EXPECT_EQ(deletedInodes, removedInodes) << deleted.join(QLatin1Char('|')).toStdString();
                if (deep) {
                    EXPECT_EQ(deleted.join(QLatin1Char('\n')).toStdString(), lines(c.removed));
                    EXPECT_EQ(Tree(opened.volume).toStdString(), FlsTree(image).toStdString());
                }
                for (CEntry* entry : all)
                    EXPECT_TRUE(entry->GetId() != linked || ReadEntry(entry) == QByteArray("hello\n"))
                        << entry->GetDisplayName().toStdString() << " does not read the linked file's data";
            }
        }
    }
}

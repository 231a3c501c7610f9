// The search for deleted and lost entries of a UFS2 volume: the tree the
// scan rebuilds from the inode tables against the source tree, names that a
// deletion left in the spare bytes of a record, and folders whose ".." names
// each other (the tree must never make a folder its own ancestor), and a
// group of very many inodes, searched in steps that a stop can end.

#include "UfsFixtures.h"

#include "Thread_ScanVolume.h"

#include <gtest/gtest.h>

#include <QSet>

#include <atomic>

using namespace UfsFixtures;

namespace {

struct Ids {
    UfsGeometry geometry;
    QMap<QString, quint64> byPath;
};

Ids ReadIds(const QString& image)
{
    Ids ids;
    Opened opened(image);
    if (!opened.volume)
        return ids;
    ids.geometry = opened.volume->GetGeometry();
    XfsFixtures::VolumeTree(opened.volume, &ids.byPath);
    return ids;
}

// Every entry below folder, each seen once (false when an entry shows twice).
bool Collect(CEntry* folder, QSet<CEntry*>* seen, int depth = 0)
{
    if (depth > 64)
        return false;
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        if (seen->contains(child))
            return false;
        seen->insert(child);
        if (!Collect(child, seen, depth + 1))
            return false;
    }
    return true;
}

} // namespace

TEST(UfsSearch, ScannedTreeEqualsTheSourceTree)
{
    UFS_REQUIRE_IMAGE(image, "tree");
    Opened opened(image);
    ASSERT_NE(Scanned(opened.root, opened.volume), nullptr);
    EXPECT_TRUE(opened.volume->IsScanned());
    EXPECT_EQ(XfsFixtures::VolumeTree(opened.volume), XfsFixtures::SourceTree(Tree(QStringLiteral("tree"))));
    // Nothing is lost on a clean volume, so there is no lost folder.
    EXPECT_EQ(XfsFixtures::Child(opened.volume->GetRootEntry(), QStringLiteral("! Lost & Found !")), nullptr);
}

// A file with two names in two folders: the scan shows it under both, live,
// with its data and its one inode, and makes up nothing.
TEST(UfsSearch, EveryNameOfAHardLinkedFileIsTheFile)
{
    UFS_REQUIRE_IMAGE(image, "links");
    Opened opened(image);
    ASSERT_NE(Scanned(opened.root, opened.volume), nullptr);
    QMap<QString, quint64> ids;
    EXPECT_EQ(XfsFixtures::VolumeTree(opened.volume, &ids).join(QLatin1Char('\n')).toStdString(),
              XfsFixtures::SourceTree(Tree(QStringLiteral("links"))).join(QLatin1Char('\n')).toStdString());
    EXPECT_NE(ids.value(QStringLiteral("small.txt")), 0u);
    EXPECT_EQ(ids.value(QStringLiteral("docs/hard.txt")), ids.value(QStringLiteral("small.txt")));
    QSet<CEntry*> seen;
    ASSERT_TRUE(Collect(opened.volume->GetRootEntry(), &seen));
    QStringList odd;
    for (CEntry* entry : seen)
        if (entry->GetAttributes() & AttrDeleted)
            odd << entry->GetDisplayName();
    EXPECT_TRUE(odd.isEmpty()) << "deleted: " << odd.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(XfsFixtures::Child(opened.volume->GetRootEntry(), QStringLiteral("! Lost & Found !")), nullptr);
}

TEST(UfsSearch, DeletedRecordsAreFoundWithTheirNames)
{
    UFS_REQUIRE_IMAGE(image, "tree");
    const Ids ids = ReadIds(image);
    const quint64 small = ids.byPath.value(QStringLiteral("small.txt"));
    const quint64 few = ids.byPath.value(QStringLiteral("docs/few"));
    const quint64 third = ids.byPath.value(QStringLiteral("docs/few/file-3.txt"));
    ASSERT_TRUE(small && few && third);
    QByteArray bytes = ReadImage(image);
    Patcher p{&bytes, ids.geometry};
    // small.txt: its record merged into the one before and its inode unlinked;
    // file-3.txt: only its record merged, the inode stays in use.
    ASSERT_TRUE(p.MergeIntoPrevious(2, "small.txt"));
    p.Set(p.InodeAt(small) + 2, 0, 2);
    ASSERT_TRUE(p.MergeIntoPrevious(few, "file-3.txt"));

    Copy copy(bytes);
    ASSERT_NE(copy.volume, nullptr);
    // Listed on demand, the names are gone.
    EXPECT_EQ(XfsFixtures::Find(copy.volume, QStringLiteral("small.txt")), nullptr);
    ASSERT_NE(Scanned(copy.root, copy.volume), nullptr);

    CEntry* root = copy.volume->GetRootEntry();
    CEntry* lost = XfsFixtures::Child(root, QStringLiteral("! Lost & Found !"));
    ASSERT_NE(lost, nullptr);
    struct Case {
        CEntry* folder;
        QString name;
        quint64 inode;
        QByteArray data;
    };
    const Case cases[] = {
        {root, QStringLiteral("small.txt"), small, QByteArray("hello\n")},
        {XfsFixtures::Find(copy.volume, QStringLiteral("docs/few")), QStringLiteral("file-3.txt"), third,
         QByteArray("few 3\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The name stays where the deletion left it, as a deleted name...
        CEntry* name = XfsFixtures::Child(c.folder, c.name);
        ASSERT_NE(name, nullptr);
        EXPECT_TRUE(name->GetAttributes() & AttrDeleted);
        EXPECT_EQ(name->GetId(), c.inode);
        // ...and the inode, with its data, is in the lost folder under that name.
        CEntry* found = XfsFixtures::Child(lost, c.name);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->GetId(), c.inode);
        EXPECT_TRUE(found->GetAttributes() & AttrDeleted);
        EXPECT_EQ(XfsFixtures::ReadEntry(found), c.data);
    }
    // The rest of the tree is as it was.
    QStringList expected = XfsFixtures::SourceTree(Tree(QStringLiteral("tree")));
    expected.removeAll(QStringLiteral("r small.txt 6 %1").arg(QString::fromLatin1(XfsFixtures::Md5("hello\n"))));
    expected.removeAll(
        QStringLiteral("r docs/few/file-3.txt 6 %1").arg(QString::fromLatin1(XfsFixtures::Md5("few 3\n"))));
    QStringList listed = XfsFixtures::VolumeTree(copy.volume);
    listed.erase(std::remove_if(listed.begin(), listed.end(),
                                [](const QString& line) { return line.contains(QLatin1String("! Lost & Found !")); }),
                 listed.end());
    EXPECT_EQ(listed, expected);
}

TEST(UfsSearch, FoldersNamingEachOtherAsParentStayInTheTree)
{
    UFS_REQUIRE_IMAGE(image, "tree");
    const Ids ids = ReadIds(image);
    const quint64 a = ids.byPath.value(QStringLiteral("empty"));
    const quint64 b = ids.byPath.value(QStringLiteral("docs/deep"));
    ASSERT_TRUE(a && b);
    QByteArray bytes = ReadImage(image);
    Patcher p{&bytes, ids.geometry};
    // Each folder's ".." names the other.
    p.Set(p.FolderAt(a) + 12, b, 4);
    p.Set(p.FolderAt(b) + 12, a, 4);

    Copy copy(bytes);
    ASSERT_NE(Scanned(copy.root, copy.volume), nullptr);
    QSet<CEntry*> seen;
    ASSERT_TRUE(Collect(copy.volume->GetRootEntry(), &seen));
    QSet<quint64> folders;
    for (CEntry* entry : qAsConst(seen))
        if ((entry->GetAttributes() & AttrDirectory) && !(entry->GetAttributes() & AttrVirtual))
            folders.insert(entry->GetId());
    // Both folders, and the folder below the second, are reachable from the root.
    EXPECT_TRUE(folders.contains(a));
    EXPECT_TRUE(folders.contains(b));
    EXPECT_TRUE(folders.contains(ids.byPath.value(QStringLiteral("docs/deep/er"))));
    for (CEntry* entry : qAsConst(seen)) {
        int depth = 0;
        for (CEntry* at = entry->GetParentEntry(); at && depth < 100; at = at->GetParentEntry())
            ++depth;
        EXPECT_LT(depth, 100) << entry->GetDisplayName().toStdString();
    }
}

TEST(UfsSearch, AVolumeWithoutInodeTablesIsNotScanned)
{
    UFS_REQUIRE_IMAGE(image, "ufs1");
    Opened opened(image);
    ASSERT_NE(opened.volume, nullptr);
    int stage = 0;
    EXPECT_EQ(opened.volume->ScanBegin(false, &stage, QByteArray()), 0u);
    EXPECT_EQ(opened.volume->GetRootEntry()->GetChildCount(), 0);
}

namespace {

// big32 is one cylinder group; its superblock raised to as many inodes as
// the group can hold (a million, most of them over data blocks).
QByteArray OneHugeGroup(const QString& image, quint32* inodes)
{
    const QMap<QString, qint64> sb = PythonSuperblock(image);
    const qint64 at = sb.value(QStringLiteral("at"));
    QByteArray bytes = ReadImage(image);
    if (at <= 0 || sb.value(QStringLiteral("ncg")) != 1)
        return QByteArray();
    UfsGeometry g;
    UFS_ParseSuperBlock(bytes.constData() + at, &g, 512);
    const quint32 perBlock = g.blockSize / kUfsInodeSize;
    *inodes = quint32((g.groupBytes - g.inodeOffset) / kUfsInodeSize) / perBlock * perBlock;
    qToLittleEndian<quint32>(*inodes, bytes.data() + at + UfsSb::InodesPerGroup);
    // The group's own count of its inodes, which the search of a last group follows.
    qToLittleEndian<quint32>(*inodes, bytes.data() + g.headerOffset + 116);
    return bytes;
}

} // namespace

TEST(UfsSearch, AGroupOfAMillionInodesIsSearchedInStepsAStopEnds)
{
    UFS_REQUIRE_IMAGE(image, "big32");
    quint32 inodes = 0;
    const QByteArray bytes = OneHugeGroup(image, &inodes);
    ASSERT_FALSE(bytes.isEmpty());
    ASSERT_GT(inodes, 1000000u);

    // Searched to the end in steps, the tree is whole.
    {
        Copy copy(bytes);
        ASSERT_NE(copy.volume, nullptr);
        ASSERT_TRUE(copy.volume->HasHandles()) << copy.messages.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(copy.volume->GetGeometry().lastInode + 1, inodes);
        ASSERT_NE(Scanned(copy.root, copy.volume), nullptr);
        EXPECT_EQ(XfsFixtures::VolumeTree(copy.volume), XfsFixtures::SourceTree(Tree(QStringLiteral("big32"))));
    }

    // A stop at the first progress inside the group ends the search there,
    // not after the whole group.
    Copy copy(bytes);
    ASSERT_NE(copy.volume, nullptr);
    std::atomic<quint64> stoppedAt{0};
    QObject::connect(
        copy.root, &cRoot::kernelProgress, &copy.context,
        [&](const ProgressEvent& e) {
            if (e.processKind == ProcessScanVolume && e.state == Running && e.position > 0 && stoppedAt == 0) {
                stoppedAt = e.position;
                e.process->Stop(0);
            }
        },
        Qt::DirectConnection);
    Thread_ScanVolume* job = Thread_ScanVolume::Create(copy.volume, false, {}, QString(), false);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return job->isFinished(); }, 120000));
    QCoreApplication::processEvents();
    ASSERT_GT(stoppedAt.load(), 0u);
    EXPECT_LT(stoppedAt.load(), quint64(inodes) / 2);
}

// The lost-file search over images changed in memory: a tree rebuilt from
// inode references that loop, and a second search over the first.

#include "BtrfsFixtures.h"

#include "Structures/ByteReader.h"

#include <QSet>
#include <QtEndian>

#include <functional>

namespace {

using namespace BtrfsFixtures;

// The byte position in the image of the item with key in the main tree; -1 when not found.
qint64 ItemPlace(CVolumeBtrFS* volume, const BtrFSKey& key)
{
    BtrfsLeafIndex* index = volume->LeafIndex(CVolumeBtrFS::FsTree);
    if (!index)
        return -1;
    const int number = index->LeafFor(key);
    int error = 0;
    const char* leaf = index->ReadLeaf(number, &error);
    if (!leaf)
        return -1;
    const quint32 count = BtrFS_ReadHeader(leaf, int(index->nodeSize)).nritems;
    for (quint32 i = 0; i < count; ++i) {
        BtrfsItem item;
        if (BtrFS_LeafItem(leaf, int(index->nodeSize), int(i), &item) && item.key == key)
            return qint64(index->handle->TranslateOffset(quint64(number) * index->nodeSize))
                   + kBtrfsHeaderSize + kBtrfsItemSize * qint64(i);
    }
    return -1;
}

} // namespace

// "docs" is made the child of its own child "deep" through its inode
// reference: the two name each other as parent. Both stay reachable from
// the root, the loop cut under "! Lost & Found !", and nothing else moves.
TEST(BtrfsSearch, ReferencesThatLoopEndUnderLostAndFound)
{
    BTRFS_REQUIRE_IMAGE(path, "rootdir");
    QByteArray bytes = ReadFile(path);
    quint64 docs = 0, deep = 0;
    {
        Copy copy(bytes);
        ASSERT_TRUE(copy.volume);
        CEntry* docsEntry = Find(copy.volume, QStringLiteral("docs"));
        CEntry* deepEntry = Find(copy.volume, QStringLiteral("docs/deep"));
        ASSERT_TRUE(docsEntry && deepEntry);
        docs = docsEntry->GetId();
        deep = deepEntry->GetId();
        const qint64 at = ItemPlace(copy.volume, BtrFSKey(docs, BtrfsType::InodeRef, CVolumeBtrFS::RootDirectory));
        ASSERT_GT(at, 0);
        // The key's offset is the parent's object id.
        FsBytes::PutLE(bytes, int(at) + 9, deep, 8);
    }
    Copy copy(bytes);
    ASSERT_TRUE(copy.volume);
    ASSERT_TRUE(RunScan(copy.root, copy.volume));
    const QStringList found = Paths(copy.volume->GetRootEntry());
    EXPECT_TRUE(found.contains(QStringLiteral("small.txt"))) << Lines(found);
    EXPECT_TRUE(found.contains(QStringLiteral("wide/entry-number-400")));
    const QStringList loop = found.filter(QStringLiteral("deep/er/näme_ü.txt"));
    ASSERT_EQ(loop.size(), 1) << Lines(found);
    EXPECT_TRUE(loop[0].startsWith(QStringLiteral("! Lost & Found !/"))) << Lines(found);
    EXPECT_EQ(found.filter(QRegularExpression(QStringLiteral("(^|/)docs/$"))).size(), 1) << Lines(found);
    Q_UNUSED(docs);
}

// A second search drops the tree of the first: nothing is doubled, and a
// tree whose entries all have their parents needs no "! Lost & Found !".
TEST(BtrfsSearch, SecondSearchRebuildsTheSameTree)
{
    BTRFS_REQUIRE_IMAGE(path, "rootdir");
    Opened opened(path);
    ASSERT_TRUE(opened.volume);
    const QStringList listed = Paths(opened.volume->GetRootEntry());
    ASSERT_TRUE(RunScan(opened.root, opened.volume));
    const QStringList first = Paths(opened.volume->GetRootEntry());
    ASSERT_TRUE(RunScan(opened.root, opened.volume));
    const QStringList second = Paths(opened.volume->GetRootEntry());
    EXPECT_EQ(Lines(first), Lines(second));
    EXPECT_EQ(Lines(first), Lines(listed));
    CEntry* big = Find(opened.volume, QStringLiteral("big.bin"));
    ASSERT_TRUE(big);
    EXPECT_EQ(Md5(ReadEntry(big)), Md5(ReadFile(Tree(QStringLiteral("rootdir")) + QStringLiteral("/big.bin"))));
}

namespace {

// Takes out of every leaf the inode items of the object made before its
// latest life (a lower inode generation than the highest one found), with
// the inode references that follow them: their keys get a type the search
// passes over. The leaves are found by their headers (this volume's fsid,
// level 0, the main tree as owner) at every 4 KiB of the image. Gives how
// many items it changed.
int DropOlderLives(QByteArray& bytes, quint64 object)
{
    const int superblock = 0x10000;
    const QByteArray fsid = bytes.mid(superblock + 0x20, 16);
    const int nodeSize = int(qFromLittleEndian<quint32>(bytes.constData() + superblock + 0x94));
    struct Item {
        int at;       // the item's key in the image
        quint8 type;
        quint64 life; // the inode generation of the inode item before it
    };
    QVector<Item> items;
    quint64 latest = 0;
    for (int at = 0; at + nodeSize <= bytes.size(); at += 4096) {
        const char* node = bytes.constData() + at;
        if (bytes.mid(at + 0x20, 16) != fsid || quint8(node[0x64]) != 0 || qFromLittleEndian<quint64>(node + 0x58) != 5)
            continue;
        const quint32 count = qFromLittleEndian<quint32>(node + 0x60);
        quint64 life = 0;
        for (quint32 i = 0; i < count && 0x65 + 25 * (i + 1) <= quint32(nodeSize); ++i) {
            const int item = at + 0x65 + 25 * int(i);
            const char* key = bytes.constData() + item;
            if (qFromLittleEndian<quint64>(key) != object)
                continue;
            const quint8 type = quint8(key[8]);
            if (type == BtrfsType::InodeItem) {
                life = qFromLittleEndian<quint64>(node + 0x65 + qFromLittleEndian<quint32>(key + 17));
                latest = qMax(latest, life);
            }
            if (life && (type == BtrfsType::InodeItem || type == BtrfsType::InodeRef))
                items.append({item, type, life});
        }
    }
    int changed = 0;
    for (const Item& item : items)
        if (item.life < latest) {
            bytes[item.at + 8] = char(0xF0);
            ++changed;
        }
    return changed;
}

} // namespace

// "old" is deleted with its files; after a remount "new" and its one file
// take freed object numbers (of "old" and of one of its files). The search
// keeps each life of a number apart: the deleted files are found under the
// deleted "old", whole, and "new" holds only its own file. Where nothing
// is left of "old" itself, its files go under "! Lost & Found !", never
// into "new".
TEST(BtrfsSearch, ObjectNumbersReusedAfterADeletionKeepEachLifeApart)
{
    BTRFS_REQUIRE_IMAGE(path, "reused");
    const QString tree = Tree(QStringLiteral("reused"));
    const QStringList oldFiles = QDir(tree + QStringLiteral("/old")).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(oldFiles.size(), 4);
    quint64 folderNumber = 0;
    {
        Opened opened(path);
        ASSERT_TRUE(opened.volume);
        CEntry* made = Find(opened.volume, QStringLiteral("new"));
        ASSERT_TRUE(made);
        folderNumber = made->GetId();
    }
    const struct {
        const char* what;
        bool dropOldFolder; // else the deleted files are found in "old"
    } cases[] = {
        {"as made", false},
        {"the old folder's own items gone", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = ReadFile(path);
        if (c.dropOldFolder) {
            ASSERT_GT(DropOlderLives(bytes, folderNumber), 0);
        }
        Copy copy(bytes);
        ASSERT_TRUE(copy.volume);
        CVolumeBtrFS* volume = copy.volume;
        ASSERT_TRUE(RunScan(copy.root, volume));
        const QStringList found = Paths(volume->GetRootEntry());
        EXPECT_EQ(Lines(found.filter(QRegularExpression(QStringLiteral("^new/")))), "new/\nnew/fresh.txt")
            << Lines(found);
        CEntry* fresh = Find(volume, QStringLiteral("new/fresh.txt"));
        ASSERT_TRUE(fresh);
        EXPECT_FALSE(fresh->GetAttributes() & AttrDeleted);
        EXPECT_EQ(Md5(ReadEntry(fresh)), Md5(ReadFile(tree + QStringLiteral("/new/fresh.txt"))));
        // Else the virtual folder that carries the missing parent's number.
        CEntry* folder = Find(volume, QStringLiteral("old"));
        if (c.dropOldFolder) {
            EXPECT_FALSE(folder) << Lines(found);
            folder = nullptr;
            CEntry* lost = Find(volume, QStringLiteral("! Lost & Found !"));
            for (int i = 0; lost && i < lost->GetChildCount(); ++i)
                if (static_cast<CEntry*>(lost->GetChild(i))->GetId() == folderNumber)
                    folder = static_cast<CEntry*>(lost->GetChild(i));
        }
        ASSERT_TRUE(folder) << Lines(found);
        EXPECT_TRUE(folder->GetAttributes() & AttrDeleted);
        for (const QString& name : oldFiles) {
            SCOPED_TRACE(name.toStdString());
            CEntry* entry = FsFixtures::FindBelow(folder, name);
            ASSERT_TRUE(entry) << Lines(found);
            EXPECT_TRUE(entry->GetAttributes() & AttrDeleted);
            EXPECT_EQ(Md5(ReadEntry(entry)), Md5(ReadFile(tree + QStringLiteral("/old/") + name)));
        }
        CEntry* kept = Find(volume, QStringLiteral("keep/kept.txt"));
        ASSERT_TRUE(kept);
        EXPECT_EQ(Md5(ReadEntry(kept)), Md5(ReadFile(tree + QStringLiteral("/keep/kept.txt"))));
    }
}

// Every name of a file with three links (two in one folder, whose inode
// reference holds both, and one in another folder), made by ln through a
// loop mount, shows the file's own state after the search: every live name
// is the live file and reads its data, a removed name of a file that lives
// on leaves nothing deleted behind, and a file whose every name was removed
// is deleted under each of them, with its data, from the leaves the removal
// left behind. What the fixture script did is the truth.
TEST(BtrfsSearch, EveryNameOfAHardLinkedFileIsTheFile)
{
    const QString junk = QStringLiteral("junk.bin ") + QString(3000, QLatin1Char('j'));
    const struct {
        const char* image;
        QStringList live;     // "path content" of the regular files that stay
        QStringList removed;  // the same of the files the script removed, under each name
    } cases[] = {
        {"links-live",
         {QStringLiteral("docs/hard.txt hello"), QStringLiteral("docs/other.txt other"),
          QStringLiteral("same.txt hello"), QStringLiteral("small.txt hello")},
         {junk}},
        {"links-one",
         {QStringLiteral("docs/other.txt other"), QStringLiteral("same.txt hello"),
          QStringLiteral("small.txt hello")},
         {junk}},
        {"links-every",
         {QStringLiteral("docs/other.txt other"), junk},
         {QStringLiteral("docs/hard.txt hello"), QStringLiteral("same.txt hello"), QStringLiteral("small.txt hello")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        BTRFS_REQUIRE_IMAGE(path, c.image);
        Opened opened(path);
        ASSERT_TRUE(opened.volume);
        ASSERT_TRUE(RunScan(opened.root, opened.volume));
        QStringList live, deleted;
        QSet<quint64> linked;
        std::function<void(CEntry*, const QString&, int)> walk = [&](CEntry* folder, const QString& prefix,
                                                                      int depth) {
            ASSERT_LT(depth, 8) << "the tree below " << prefix.toStdString() << " loops";
            for (int i = 0; i < folder->GetChildCount(); ++i) {
                auto* child = static_cast<CEntry*>(folder->GetChild(i));
                const QString at = prefix + child->GetDisplayName();
                const QString line = at + QLatin1Char(' ') + QString::fromLatin1(ReadEntry(child)).trimmed();
                if (child->GetAttributes() & AttrDirectory) {
                    walk(child, at + QLatin1Char('/'), depth + 1);
                } else if (child->GetAttributes() & AttrDeleted) {
                    deleted << line;
                } else {
                    live << line;
                    if (line.endsWith(QLatin1String(" hello")))
                        linked.insert(child->GetId());
                }
            }
        };
        walk(opened.volume->GetRootEntry(), QString(), 0);
        live.sort();
        EXPECT_EQ(live.join(QLatin1Char('|')).toStdString(), c.live.join(QLatin1Char('|')).toStdString());
        EXPECT_LE(linked.size(), 1) << "the names of one file are one inode";
        deleted.sort();
        EXPECT_EQ(deleted.join(QLatin1Char('|')).toStdString(), c.removed.join(QLatin1Char('|')).toStdString());
    }
}

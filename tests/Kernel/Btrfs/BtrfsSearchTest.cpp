// The lost-file search over images changed in memory: a tree rebuilt from
// inode references that loop, and a second search over the first.

#include "BtrfsFixtures.h"

#include "Structures/ByteReader.h"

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

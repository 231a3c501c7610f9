// The Btrfs volume over images mkfs.btrfs made from a generated tree and one
// a loop mount changed (compressed and preallocated files, a subvolume and a
// snapshot, a full balance): mount, copies and grade, the folder tree and
// file contents against the source and btrfs restore.

#include "BtrfsFixtures.h"

#include "Volumes/CEntryHandle.h"

#include <QtEndian>

#include <functional>
#include <iostream>

namespace {

using namespace BtrfsFixtures;

} // namespace

TEST(BtrfsVolume, RootdirImageMountsWithFullGradeAndListsItsTree)
{
    BTRFS_REQUIRE_IMAGE(path, "rootdir");
    Opened opened(path);
    ASSERT_TRUE(opened.volume);
    CVolumeBtrFS* volume = opened.volume;
    quint64 passed = 0, made = 0;
    EXPECT_EQ(volume->GetQualityGrade(&passed, &made), HealthRating(8)) << std::hex << passed << " of " << made;
    EXPECT_EQ(volume->GetLabel(), QStringLiteral("fixture"));
    QStringList expected = SourceTree(Tree(QStringLiteral("rootdir")));
    // Symbolic links are not listed.
    expected = expected.filter(QRegularExpression(QStringLiteral("^[dr] ")));
    EXPECT_EQ(Lines(VolumeTree(volume)), Lines(expected)) << opened.messages.join(QLatin1Char('\n')).toStdString();
}

// After a full balance the chunk tree no longer lies at the byte offset its
// logical address names: the system chunks of the superblock lead to it.
// Files written compressed with zlib, LZO and zstd read as their text, the
// preallocated file as zeros, and the subvolume and the snapshot list as
// folders with the contents of their own trees: the volume is the tree it
// was made from, and what btrfs restore writes of it when restore runs to
// its end (btrfs-progs 6.2 can abort on this image, which is reported).
TEST(BtrfsVolume, BalancedCompressedImageWithSubvolumesReadsAsItWasWritten)
{
    BTRFS_REQUIRE_IMAGE(path, "loop");
    Opened opened(path);
    ASSERT_TRUE(opened.volume);
    CVolumeBtrFS* volume = opened.volume;
    EXPECT_EQ(volume->GetQualityGrade(nullptr, nullptr), HealthRating(8)) << std::hex << volume->GetCheckWord();
    const quint64 chunkRoot = volume->GetGeometry().chunkRoot;
    ASSERT_TRUE(volume->GetLogicalHandle());
    EXPECT_NE(volume->GetLogicalHandle()->TranslateOffset(chunkRoot), chunkRoot);

    const QStringList listed = VolumeTree(volume);
    const QStringList written = SourceTree(Tree(QStringLiteral("loop")));
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(Lines(listed), Lines(written)) << opened.messages.join(QLatin1Char('\n')).toStdString();

    const Restored restored = RestoredTree(path, Dir() + QStringLiteral("/loop.restored"), {QStringLiteral("-s")});
    if (restored.clean) {
        EXPECT_EQ(Lines(listed), Lines(restored.tree)) << "btrfs restore -s";
    } else {
        // The peer is a cross-check only: its crash is reported, never taken as the answer.
        RecordProperty("peer", restored.failure.toStdString());
        std::cout << "[   PEER   ] not compared with btrfs restore -s: " << restored.failure.toStdString() << std::endl;
    }

    const QByteArray text = ReadFile(Tree(QStringLiteral("loop")) + QStringLiteral("/zstd.txt"));
    ASSERT_FALSE(text.isEmpty());
    for (const char* name : {"zstd.txt", "zlib.txt", "lzo.txt"}) {
        SCOPED_TRACE(name);
        CEntry* entry = Find(volume, QString::fromLatin1(name));
        ASSERT_TRUE(entry);
        EXPECT_EQ(Md5(ReadEntry(entry)), Md5(text));
    }
    CEntry* prealloc = Find(volume, QStringLiteral("prealloc.bin"));
    ASSERT_TRUE(prealloc);
    EXPECT_EQ(ReadEntry(prealloc), QByteArray(1 << 20, '\0'));
    // A subvolume's folder is the root of a tree of its own.
    auto* sub = dynamic_cast<CEntryBtrFS*>(Find(volume, QStringLiteral("sub")));
    auto* snap = dynamic_cast<CEntryBtrFS*>(Find(volume, QStringLiteral("snap")));
    ASSERT_TRUE(sub && snap);
    EXPECT_EQ(sub->GetId(), CVolumeBtrFS::RootDirectory);
    EXPECT_NE(sub->GetTree(), CVolumeBtrFS::FsTree);
    EXPECT_NE(sub->GetTree(), snap->GetTree());
}

// Each inode item's leaf position, from the index's table, is where the
// index's own handle finds that leaf, for a balanced image whose leaves lie
// in several runs; and a table over runs with a hole and a merged pair
// matches the handle leaf by leaf.
TEST(BtrfsVolume, LeafPositionsMatchTheLeafIndexHandle)
{
    BTRFS_REQUIRE_IMAGE(path, "loop");
    Opened opened(path);
    ASSERT_TRUE(opened.volume);
    BtrfsLeafIndex* index = opened.volume->LeafIndex(CVolumeBtrFS::FsTree);
    ASSERT_TRUE(index && index->handle);
    int checked = 0;
    std::function<void(CEntry*)> walk = [&](CEntry* folder) {
        for (int i = 0; i < folder->GetChildCount(); ++i) {
            auto* child = dynamic_cast<CEntryBtrFS*>(static_cast<CEntry*>(folder->GetChild(i)));
            ASSERT_TRUE(child);
            if (child->GetTree() == CVolumeBtrFS::FsTree && child->GetLeafNumber() >= 0 && child->GetLeafOffset()) {
                EXPECT_EQ(quint64(child->GetLeafOffset()),
                          index->handle->TranslateOffset(quint64(child->GetLeafNumber()) * index->nodeSize))
                    << child->GetDisplayName().toStdString();
                ++checked;
            }
            if (child->GetAttributes() & AttrDirectory)
                walk(child);
        }
    };
    walk(opened.volume->GetRootEntry());
    EXPECT_GT(checked, 0);

    BtrfsLeafIndex made;
    made.nodeSize = 4096;
    made.records.resize(5);
    made.handle.reset(new CEntryHandle(static_cast<cStorage*>(nullptr), 0));
    made.handle->AddRuns({1 << 20, CEntryHandle::SparseStart, 9 << 20}, {2 * 4096, 4096, 4096});
    for (int number = -1; number <= 5; ++number)
        EXPECT_EQ(made.LeafPosition(number), number >= 0 && number < 5
                                                 ? made.handle->TranslateOffset(quint64(number) * 4096)
                                                 : CEntryHandle::SparseStart)
            << number;
}

// The deleted folders of the forensics sample ("*2") are gone from the
// tree, but older leaves of it remain in the metadata chunks: the search
// finds every deleted folder and file by name, marked deleted, with its size,
// reading as the original. One transaction left two copies of several of
// their inode items, one from before the data was written (size 0); the
// copy with the data counts. Some of the data lies in a chunk freed since,
// which an older leaf of the chunk tree still maps. Where only the empty
// copy survives (the leaf of the other taken away here), the file fails to
// read rather than reading as empty.
TEST(BtrfsSearch, ForensicsSampleDeletedFoldersAreFound)
{
    const QString path = ForensicsImage();
    TOOLKIT_REQUIRE(!path.isEmpty(), "forensics-samples-btrfs is not installed");
    // The leaf (logical 30703616, in the metadata chunk at 30408704 that
    // lies at 38797312 of the partition at 1 MiB) holding the later copies
    // of the inodes of pic2 and text2: its owner changed to another tree.
    const int leaf = (1 << 20) + 38797312 + (30703616 - 30408704);
    const struct {
        const char* what;
        bool breakLeaf;
        int whole;  // deleted files read whole as their originals
        int failed; // deleted files that fail to read (never empty)
    } cases[] = {
        {"as made", false, 18, 0},
        {"the leaf of the later copies taken away", true, 7, 11},
    };
    for (const auto& c : cases) {
        QByteArray bytes = ReadFile(path);
        ASSERT_EQ(qFromLittleEndian<quint64>(bytes.constData() + leaf + 0x30), 30703616u);
        if (c.breakLeaf)
            bytes[leaf + 0x58] = char(7);
        SCOPED_TRACE(c.what);
        Copy copy(bytes);
        ASSERT_TRUE(copy.volume);
        CVolumeBtrFS* volume = copy.volume;
        const QStringList live = Paths(volume->GetRootEntry());
        EXPECT_TRUE(live.contains(QStringLiteral("audio1/debian.mp3"))) << Lines(live);
        EXPECT_FALSE(live.contains(QStringLiteral("audio2/")));
        ASSERT_TRUE(RunScan(copy.root, volume));
        const QStringList found = Paths(volume->GetRootEntry());
        int folders = 0, whole = 0, failed = 0;
        for (const QFileInfo& folder : QDir(ForensicsOriginals()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!folder.fileName().endsWith(QLatin1Char('2')))
                continue;
            ++folders;
            EXPECT_TRUE(found.contains(folder.fileName() + QLatin1Char('/'))) << Lines(found);
            for (const QFileInfo& file : QDir(folder.filePath()).entryInfoList(QDir::Files)) {
                const QString name = folder.fileName() + QLatin1Char('/') + file.fileName();
                SCOPED_TRACE(name.toStdString());
                CEntry* entry = Find(volume, name);
                ASSERT_TRUE(entry);
                EXPECT_TRUE(entry->GetAttributes() & AttrDeleted);
                // Data that cannot be mapped marks the entry, which the
                // recovery then refuses to write, even at size 0.
                entry->GetHandle();
                if (entry->GetStateFlags() & CEntry::StateRunsInvalid) {
                    EXPECT_TRUE(entry->GetTotalSize() == 0 || ReadEntry(entry).isNull());
                    ++failed;
                    continue;
                }
                const QByteArray data = ReadEntry(entry);
                EXPECT_EQ(entry->GetTotalSize(), quint64(file.size()));
                // The packaged original of this one was replaced after the image was made.
                if (name != QStringLiteral("pic2/d-debian.png")) {
                    EXPECT_EQ(Md5(data), Md5(ReadFile(file.filePath())));
                }
                whole += data.size() == file.size() ? 1 : 0;
            }
        }
        EXPECT_EQ(folders, 4);
        EXPECT_EQ(whole, c.whole);
        EXPECT_EQ(failed, c.failed);
        // The live folders keep their place and contents.
        CEntry* mp3 = Find(volume, QStringLiteral("audio1/debian.mp3"));
        ASSERT_TRUE(mp3);
        EXPECT_FALSE(mp3->GetAttributes() & AttrDeleted);
        EXPECT_EQ(Md5(ReadEntry(mp3)), Md5(ReadFile(ForensicsOriginals() + QStringLiteral("/audio1/debian.mp3"))));
    }
}

// The copies of a 160 MiB image (two fit): agreement and grade, the copy
// chosen when the first is damaged, and a copy kept through SelectCopy.
TEST(BtrfsVolume, CopiesAgreementChoiceAndSelection)
{
    BTRFS_REQUIRE_IMAGE(path, "rootdir");
    const QByteArray image = ReadFile(path);
    const int second = int(BtrFS_SuperBlockOffset(1));
    const struct {
        const char* what;
        int at;
        quint64 value;
        HealthRating grade;
        int chosen;
    } cases[] = {
        {"as made", 0, 0, HealthRating(8), 0},
        {"second copy's generation", second + BtrfsSb::Generation, 99, HealthRating(7), 0},
        {"second copy's total_bytes", second + BtrfsSb::TotalBytes, 1 << 30, HealthRating(7), 0},
        // A first copy whose stripe size is no power of two is not used.
        {"first copy's stripe size", 0x10000 + BtrfsSb::StripeSize, 3 * 4096, HealthRating(8), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = image;
        if (c.at)
            FsBytes::PutLE(bytes, c.at, c.value, c.at == 0x10000 + BtrfsSb::StripeSize ? 4 : 8);
        Copy copy(bytes);
        ASSERT_TRUE(copy.volume);
        EXPECT_EQ(copy.volume->GetCopyCount(), 2);
        EXPECT_EQ(copy.volume->GetQualityGrade(nullptr, nullptr), c.grade)
            << std::hex << copy.volume->GetCheckWord();
        EXPECT_EQ(copy.volume->GetChosenCopy(), c.chosen);
        EXPECT_TRUE(XfsFixtures::Child(copy.volume->GetRootEntry(), QStringLiteral("small.txt")));
    }
    Copy copy(image);
    ASSERT_TRUE(copy.volume);
    quint8 current = 0;
    EXPECT_FALSE(copy.volume->SelectCopy(5, 0, &current));
    EXPECT_EQ(current, 0);
    EXPECT_EQ(copy.volume->GetChosenCopy(), 0);
    copy.volume->SelectCopy(1, 0, &current);
    EXPECT_EQ(copy.volume->GetChosenCopy(), 1);
    EXPECT_TRUE(copy.volume->GetCheckWord() & BtrfsCheck::CopyKept);
    copy.volume->Remount();
    EXPECT_EQ(copy.volume->GetChosenCopy(), 1);
    EXPECT_TRUE(XfsFixtures::Child(copy.volume->GetRootEntry(), QStringLiteral("docs")));
    // The boot record: the superblock up to its label, at the copy's place.
    char record[2048];
    quint64 offset = 0;
    int error = 0;
    EXPECT_TRUE(copy.volume->ReadBootRecord(1, record, &offset, &error));
    EXPECT_EQ(offset, quint64(second));
    EXPECT_EQ(QByteArray(record, kBtrfsBootRecordSize), image.mid(second, kBtrfsBootRecordSize));
    EXPECT_FALSE(copy.volume->ReadBootRecord(2, record, &offset, &error));
    EXPECT_EQ(offset, ~quint64(0));
    EXPECT_EQ(copy.volume->QueryLayout(QByteArray()).size(), 61);
}

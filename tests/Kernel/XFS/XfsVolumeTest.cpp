// The XFS volume over images mkfs.xfs made from a protofile (version 5 with
// the distribution's defaults and version 4) and one a loop mount changed
// (B+tree data forks and directories, a hard link): mount and grade, the tree
// the volume scan rebuilds against the source tree and xfs_ncheck, times
// against xfs_db, crafted trees that must end with an error, and the names
// of a file with two links, one or both of them removed.

#include "XfsFixtures.h"

#include "../HangGuard.h"
#include "Structures/ByteReader.h"

#include <QtEndian>

#include <functional>

namespace {

using namespace XfsFixtures;

// A value xfs_db prints as "name = value".
QString DbValue(const QString& output, const QString& name)
{
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("^%1 = (.*)$").arg(QRegularExpression::escape(name)),
                             QRegularExpression::MultilineOption)
              .match(output);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// Seconds since 1970 of a time xfs_db prints in UTC ("Wed Dec 16 11:31:40 2026").
quint32 DbTime(const QString& text)
{
    QDateTime time = QDateTime::fromString(text.simplified(), QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
    time.setTimeSpec(Qt::UTC);
    return time.isValid() ? quint32(time.toSecsSinceEpoch()) : 0;
}

// What the loop mount added to the tree of the B+tree image.
QStringList BtreeAdditions()
{
    QByteArray frag(399 * 8192 + 4096, '\0');
    for (int k = 0; k < 400; ++k)
        memset(frag.data() + k * 8192, k % 256, 4096);
    QStringList lines{QStringLiteral("d names"), QStringLiteral("r frag.bin %1 %2").arg(frag.size()).arg(
                                                     QString::fromLatin1(Md5(frag))),
                      QStringLiteral("r docs/second.txt 6 %1").arg(QString::fromLatin1(Md5("hello\n")))};
    const QString empty = QString::fromLatin1(Md5(QByteArray()));
    for (int i = 0; i < 20000; ++i)
        lines << QStringLiteral("r names/name_%1_with_a_longer_tail.txt 0 %2")
                     .arg(i, 5, 10, QLatin1Char('0'))
                     .arg(empty);
    return lines;
}

} // namespace

// Debian's defaults (bigtime, inobtcount, reflink, sparse inodes, finobt)
// change nothing the family reads: such a volume passes every check, and its
// free count is the superblock's.
TEST(XfsVolume, DefaultVolumesMountWithFullGradeAndFreeCount)
{
    for (const char* name : {"v5", "v4"}) {
        SCOPED_TRACE(name);
        XFS_REQUIRE_IMAGE(path, name);
        Opened opened(path);
        ASSERT_TRUE(opened.volume);
        CVolumeXFS* volume = opened.volume;
        quint64 passed = 0, made = 0;
        EXPECT_EQ(volume->GetQualityGrade(&passed, &made), HealthExcellent)
            << std::hex << passed << " of " << made;
        EXPECT_TRUE(volume->IsGoodQuality());
        const QString sb = XfsDb(path, {QStringLiteral("sb 0"),
                                        QStringLiteral("p fdblocks agcount blocksize rootino")});
        EXPECT_EQ(volume->GetFreeSpace(), DbValue(sb, QStringLiteral("fdblocks")).toULongLong() * 4096);
        EXPECT_EQ(volume->GetGeometry().agCount, DbValue(sb, QStringLiteral("agcount")).toUInt());
        EXPECT_EQ(volume->GetGeometry().rootInode, DbValue(sb, QStringLiteral("rootino")).toULongLong());
        EXPECT_EQ(volume->GetClusterSize(), 4096u);
        EXPECT_EQ(volume->GetLabel(), QStringLiteral("fixture"));
        EXPECT_EQ(volume->GetAgRecordCount(), 4);
    }
}

// A volume of one group (mkfs makes one on 16 MiB) reads its group's
// headers like any other: every check but the size's plausibility passes.
TEST(XfsVolume, OneGroupVolumeReadsItsGroupHeaders)
{
    XFS_REQUIRE_IMAGE(path, "one-group");
    const QString sb = XfsDb(path, {QStringLiteral("sb 0"), QStringLiteral("p agcount")});
    ASSERT_EQ(DbValue(sb, QStringLiteral("agcount")), QStringLiteral("1"));
    Opened opened(path);
    ASSERT_TRUE(opened.volume);
    CVolumeXFS* volume = opened.volume;
    EXPECT_EQ(volume->GetAgRecordCount(), 1);
    quint64 passed = 0, made = 0;
    EXPECT_EQ(volume->GetQualityGrade(&passed, &made), HealthGood) << std::hex << passed;
    // 16 MiB is below the 64 MiB that the data-blocks bit takes as plausible.
    EXPECT_EQ(made & ~passed, XfsCheck::DataBlocks) << std::hex << passed;
    EXPECT_EQ(passed & XfsCheck::UsableWithHeaders, XfsCheck::UsableWithHeaders);
}

// The scan rebuilds the whole tree: every folder form (short form, one
// block, data blocks, B+tree), names, sizes and contents as in the source
// tree, inode numbers as xfs_ncheck gives them, and nothing lost.
TEST(XfsVolume, RebuiltTreeEqualsTheSourceTree)
{
    for (const char* name : {"v5", "v4", "v5-btree", "one-group"}) {
        SCOPED_TRACE(name);
        XFS_REQUIRE_IMAGE(path, name);
        Opened opened(path);
        ASSERT_TRUE(opened.volume);
        ASSERT_TRUE(RunScan(opened.root, opened.volume));
        QMap<QString, quint64> ids;
        const QStringList tree = VolumeTree(opened.volume, &ids);
        QStringList expected = SourceTree(Tree());
        if (QLatin1String(name) == QLatin1String("v5-btree")) {
            expected += BtreeAdditions();
            expected.sort();
        } else if (QLatin1String(name) == QLatin1String("one-group")) {
            expected.erase(std::remove_if(expected.begin(), expected.end(),
                                          [](const QString& line) { return line.startsWith(QLatin1String("d wide"))
                                                                           || line.startsWith(QLatin1String("r wide/")); }),
                           expected.end());
        }
        EXPECT_EQ(tree.size(), expected.size());
        for (int i = 0; i < qMin(tree.size(), expected.size()); ++i) {
            if (tree[i] != expected[i]) {
                ADD_FAILURE() << "first difference: " << tree[i].toStdString() << " <> " << expected[i].toStdString();
                break;
            }
        }
        EXPECT_FALSE(Child(opened.volume->GetRootEntry(), CVolumeXFS::LostFoundName));
        const QMap<QString, quint64> ncheck = NcheckIds(path);
        ASSERT_FALSE(ncheck.isEmpty());
        for (auto it = ncheck.constBegin(); it != ncheck.constEnd(); ++it)
            if (ids.value(it.key()) != it.value() && it.key() != QLatin1String("docs/second.txt")
                && it.key() != QLatin1String("small.txt"))
                ADD_FAILURE() << it.key().toStdString() << " is inode " << it.value() << ", not "
                              << ids.value(it.key());
    }
}

// Times are those xfs_db prints; with big time stamps (version 5 default)
// they are nanoseconds since 1901, so a file of today shows today.
TEST(XfsVolume, TimesAreThoseOfXfsDb)
{
    for (const char* name : {"v5", "v4"}) {
        SCOPED_TRACE(name);
        XFS_REQUIRE_IMAGE(path, name);
        Opened opened(path);
        ASSERT_TRUE(opened.volume);
        ASSERT_TRUE(RunScan(opened.root, opened.volume));
        for (const QString& file :
             {QStringLiteral("small.txt"), QStringLiteral("docs/few"), QStringLiteral("big.bin")}) {
            SCOPED_TRACE(file.toStdString());
            CEntry* entry = Find(opened.volume, file);
            ASSERT_TRUE(entry);
            const QString db = XfsDb(path, {QStringLiteral("path /") + file,
                                            QStringLiteral("p core.mtime.sec core.ctime.sec")});
            const quint32 modified = DbTime(DbValue(db, QStringLiteral("core.mtime.sec")));
            ASSERT_GT(modified, 1700000000u) << db.toStdString();
            EXPECT_EQ(entry->GetRawTime(2), modified);
            if (QLatin1String(name) == QLatin1String("v4")) {
                EXPECT_EQ(entry->GetRawTime(1), DbTime(DbValue(db, QStringLiteral("core.ctime.sec"))));
            }
        }
    }
}

// Files and folders whose data fork is a B+tree read through all its leaves.
TEST(XfsVolume, BtreeFormsReadThroughTheirTrees)
{
    XFS_REQUIRE_IMAGE(path, "v5-btree");
    const QString db = XfsDb(path, {QStringLiteral("path /frag.bin"), QStringLiteral("p core.format"),
                                    QStringLiteral("path /names"), QStringLiteral("p core.format")});
    ASSERT_EQ(db.count(QStringLiteral("core.format = 3")), 2) << db.toStdString();
    Opened opened(path);
    ASSERT_TRUE(opened.volume);
    ASSERT_TRUE(RunScan(opened.root, opened.volume));
    CEntry* frag = Find(opened.volume, QStringLiteral("frag.bin"));
    ASSERT_TRUE(frag);
    const QByteArray data = ReadEntry(frag);
    ASSERT_EQ(data.size(), 399 * 8192 + 4096);
    for (int k = 0; k < 400; ++k) {
        ASSERT_EQ(data[k * 8192], char(k % 256)) << "block " << k;
        ASSERT_EQ(data[k * 8192 + 4096 + (k < 399 ? 0 : -1)], k < 399 ? '\0' : char(k % 256)) << "gap " << k;
    }
    QVector<quint64> starts, counts;
    ASSERT_TRUE(frag->GetClusterRuns(&starts, &counts));
    EXPECT_GE(starts.size(), 799) << "400 blocks and the holes between them";
    CEntry* names = Find(opened.volume, QStringLiteral("names"));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->GetChildCount(), 20000);
    CEntry* wide = Find(opened.volume, QStringLiteral("wide"));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->GetChildCount(), 20000);
}

// A crafted tree whose block names itself as its own child ends the walk with
// an error: the file reads as a failure, the folder gives no names (its
// files end under Lost & Found), and the scan ends.
TEST(XfsVolume, CraftedLoopsEndWithAnError)
{
    XFS_REQUIRE_IMAGE(path, "v5-btree");
    QByteArray bytes = ReadFile(path);
    ASSERT_FALSE(bytes.isEmpty());
    // Each B+tree root in an inode: level 1 with pointers to leaves. Make
    // the root claim level 2 and its first leaf a node of level 1 that
    // points to itself.
    for (const QString& file : {QStringLiteral("/frag.bin"), QStringLiteral("/names")}) {
        const QString db
            = XfsDb(path, {QStringLiteral("path ") + file, QStringLiteral("p u3.bmbt.level u3.bmbt.ptrs[1]")});
        ASSERT_EQ(DbValue(db, QStringLiteral("u3.bmbt.level")), QStringLiteral("1")) << db.toStdString();
        const quint64 leaf = DbValue(db, QStringLiteral("u3.bmbt.ptrs[1]")).toULongLong();
        const QString stack = XfsDb(path, {QStringLiteral("path ") + file, QStringLiteral("stack")});
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("byte offset (\\d+)")).match(stack);
        ASSERT_TRUE(m.hasMatch()) << stack.toStdString();
        const qint64 inodeAt = m.captured(1).toLongLong();
        ASSERT_GT(inodeAt, 0);
        // The root's level at the literal area (176 in a version 3 inode).
        ByteWriter w(&bytes);
        w.PutBE16(size_t(inodeAt) + 176, 2);
        const quint64 agBlocks = 6144;
        const size_t block = size_t(((leaf >> 13) * agBlocks + (leaf & 0x1FFF)) * 4096);
        const size_t capacity = (4096 - 72) / 16;
        w.PutBE16(block + 4, 1);
        w.PutBE16(block + 6, 1);
        w.PutBE64(block + 72, 0);
        w.PutBE64(block + 72 + 8 * capacity, leaf);
    }
    HangGuard::Run("a self-referencing B+tree", [&] {
        Copy copy(bytes);
        ASSERT_TRUE(copy.volume);
        ASSERT_TRUE(RunScan(copy.root, copy.volume));
        CEntry* frag = Find(copy.volume, QStringLiteral("frag.bin"));
        ASSERT_TRUE(frag);
        EXPECT_TRUE(ReadEntry(frag).isNull()) << "never zeros with success";
        EXPECT_TRUE(frag->GetStateFlags() & CEntry::StateRunsInvalid);
        CEntry* names = Find(copy.volume, QStringLiteral("names"));
        ASSERT_TRUE(names);
        EXPECT_EQ(names->GetChildCount(), 0);
        CEntry* lost = Child(copy.volume->GetRootEntry(), CVolumeXFS::LostFoundName);
        ASSERT_TRUE(lost);
        EXPECT_EQ(lost->GetChildCount(), 20000);
    });
}

// Every name of a file with two links, made by ln through a loop mount,
// shows the file's own state after the scan: both names of a live file are
// the same live inode and read its data, a removed name of a file that lives
// on leaves nothing behind, and a file whose every name was removed shows
// under none of them as live. What the fixture script did is the truth;
// xfs_db gives the inode (xfs_ncheck lists one name per inode only).
TEST(XfsVolume, EveryNameOfAHardLinkedFileIsTheFile)
{
    const struct {
        const char* image;
        QStringList live;     // "path content" of the regular files that stay
        QStringList removed;  // names the script removed
    } cases[] = {
        {"links-live",
         {QStringLiteral("docs/hard.txt hello"), QStringLiteral("docs/other.txt other"),
          QStringLiteral("small.txt hello")},
         {QStringLiteral("junk.bin")}},
        {"links-one",
         {QStringLiteral("docs/other.txt other"), QStringLiteral("small.txt hello")},
         {QStringLiteral("docs/hard.txt"), QStringLiteral("junk.bin")}},
        {"links-every",
         {QStringLiteral("docs/other.txt other"), QStringLiteral("junk.bin ") + QString(3000, QLatin1Char('j'))},
         {QStringLiteral("docs/hard.txt"), QStringLiteral("small.txt")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        XFS_REQUIRE_IMAGE(path, c.image);
        Opened opened(path);
        ASSERT_TRUE(opened.volume);
        ASSERT_TRUE(RunScan(opened.root, opened.volume));
        QStringList live, deleted;
        QMap<QString, quint64> ids;
        std::function<void(CEntry*, const QString&, int)> walk = [&](CEntry* folder, const QString& prefix,
                                                                      int depth) {
            ASSERT_LT(depth, 8) << "the tree below " << prefix.toStdString() << " loops";
            for (int i = 0; i < folder->GetChildCount(); ++i) {
                auto* child = static_cast<CEntry*>(folder->GetChild(i));
                const QString at = prefix + child->GetDisplayName();
                if (child->GetAttributes() & AttrDirectory) {
                    walk(child, at + QLatin1Char('/'), depth + 1);
                } else if (child->GetAttributes() & AttrDeleted) {
                    deleted << at;
                } else {
                    live << at + QLatin1Char(' ') + QString::fromLatin1(ReadEntry(child)).trimmed();
                    ids.insert(at, child->GetId());
                }
            }
        };
        walk(opened.volume->GetRootEntry(), QString(), 0);
        live.sort();
        EXPECT_EQ(live.join(QLatin1Char('|')).toStdString(), c.live.join(QLatin1Char('|')).toStdString());
        for (const QString& name : deleted)
            EXPECT_TRUE(c.removed.contains(name)) << name.toStdString() << " is listed deleted";
        EXPECT_EQ(deleted.removeDuplicates(), 0) << deleted.join(QLatin1Char('|')).toStdString();
        for (auto it = ids.constBegin(); it != ids.constEnd(); ++it) {
            const QString db = XfsDb(path, {QStringLiteral("path /") + it.key(), QStringLiteral("inode")});
            EXPECT_TRUE(db.contains(QStringLiteral("current inode number is %1\n").arg(it.value())))
                << it.key().toStdString() << " is inode " << it.value() << ", xfs_db: " << db.toStdString();
        }
    }
}

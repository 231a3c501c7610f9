// The JFS volume on images of jfs_mkfs filled by the test populator: the
// superblock checks, the mount's check word and grade, the folder tree the
// scan builds against the source tree and jfs_debugfs, file data (holes and
// many extents), a folder of 100,000 names, and damaged copies.

#include "JfsFixtures.h"

#include "FS/JFS/JfsStructures.h"
#include "Volumes/CEntryHandle.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cstring>
#include <functional>

using namespace JfsFixtures;

namespace {

// A superblock of a 64 MiB volume of 4 KiB blocks as jfs_mkfs writes it.
JfsGeometry Superblock()
{
    JfsGeometry g;
    char* s = g.sb;
    memcpy(s, "JFS1", 4);
    qToLittleEndian(quint32(1), s + JfsSb::Version);
    qToLittleEndian(quint64(0x1F660), s + JfsSb::Size);
    qToLittleEndian(quint32(4096), s + JfsSb::BlockSize);
    qToLittleEndian(quint16(12), s + JfsSb::BlockLog);
    qToLittleEndian(quint16(3), s + JfsSb::FactorLog);
    qToLittleEndian(quint32(512), s + JfsSb::HardwareBlock);
    qToLittleEndian(quint16(9), s + JfsSb::HardwareLog);
    qToLittleEndian(quint32(0x2000), s + JfsSb::AgSize);
    qToLittleEndian(quint32(0x10200900), s + JfsSb::Flags);
    qToLittleEndian(quint32(2), s + JfsSb::Map2);
    qToLittleEndian(quint32(23), s + JfsSb::Map2 + 4);
    qToLittleEndian(quint32(4), s + JfsSb::Ait2);
    qToLittleEndian(quint32(25), s + JfsSb::Ait2 + 4);
    qToLittleEndian(quint32(52), s + JfsSb::Fsck);
    qToLittleEndian(quint32(16076), s + JfsSb::Fsck + 4);
    s[JfsSb::Uuid] = 1;
    return g;
}

constexpr quint64 kVolumeBytes = 64ull << 20;

} // namespace

TEST(JfsSuperBlock, ParsesTheFieldsOfACleanSuperblock)
{
    JfsGeometry g = Superblock();
    const quint64 word = JFS_ParseSuperBlock(kVolumeBytes, g);
    EXPECT_EQ(word, JfsCheck::Complete | JfsCheck::MadeOnLinux);
    EXPECT_EQ(g.blocks, 0x1F660u >> 3);
    EXPECT_EQ(g.agBlocks, 0x2000u);
    EXPECT_EQ(g.agCount, 2);
    EXPECT_EQ(g.firstDataBlock, 29u);
    EXPECT_EQ(g.lastDataBlock, 16075u);
    EXPECT_EQ(g.blocksPerExtent, 4u);
}

TEST(JfsSuperBlock, EachFaultClearsItsOwnBits)
{
    struct Case {
        const char* what;
        std::function<void(char*)> change;
        quint64 lost;
        quint64 gained;
    };
    const Case cases[] = {
        {"block size 3000, log 12", [](char* s) { qToLittleEndian(quint32(3000), s + JfsSb::BlockSize); },
         JfsCheck::BlockSize, 0},
        {"block size 3000, log 11",
         [](char* s) {
             qToLittleEndian(quint32(3000), s + JfsSb::BlockSize);
             qToLittleEndian(quint16(11), s + JfsSb::BlockLog);
         },
         JfsCheck::BlockSize | JfsCheck::BlockLog, 0},
        {"aggregate of 0x8000 sectors", [](char* s) { qToLittleEndian(quint64(0x8000), s + JfsSb::Size); },
         JfsCheck::AggregateSize, 0},
        {"aggregate beyond the volume", [](char* s) { qToLittleEndian(quint64(0x20001), s + JfsSb::Size); },
         JfsCheck::AggregateSize, 0},
        {"AG of 16 MiB", [](char* s) { qToLittleEndian(quint32(0x1000), s + JfsSb::AgSize); }, JfsCheck::AgSize, 0},
        {"version 3", [](char* s) { qToLittleEndian(quint32(3), s + JfsSb::Version); }, JfsCheck::Version, 0},
        {"zero UUID", [](char* s) { s[JfsSb::Uuid] = 0; }, JfsCheck::Uuid, 0},
        {"not clean", [](char* s) { qToLittleEndian(quint32(2), s + JfsSb::State); }, 0, JfsCheck::NotClean},
        {"secondary map misplaced", [](char* s) { qToLittleEndian(quint32(22), s + JfsSb::Map2 + 4); }, 0,
         JfsCheck::SecondaryLayoutWrong},
        {"made on OS/2", [](char* s) { qToLittleEndian(quint32(0x40000000), s + JfsSb::Flags); },
         JfsCheck::MadeOnLinux, JfsCheck::MadeOnOs2},
    };
    JfsGeometry clean = Superblock();
    const quint64 base = JFS_ParseSuperBlock(kVolumeBytes, clean);
    for (const Case& c : cases) {
        JfsGeometry g = Superblock();
        c.change(g.sb);
        EXPECT_EQ(JFS_ParseSuperBlock(kVolumeBytes, g), (base & ~c.lost) | c.gained) << c.what;
        if (c.lost == JfsCheck::BlockSize) {
            EXPECT_EQ(g.blockSize, 4096u) << c.what;
        }
        if (c.lost == JfsCheck::AgSize) {
            EXPECT_EQ(g.agBlocks, 1u << 13) << c.what;
        }
    }
    JfsGeometry noMagic = Superblock();
    noMagic.sb[0] = 'X';
    EXPECT_EQ(JFS_ParseSuperBlock(kVolumeBytes, noMagic), 0u);
}

TEST(JfsSuperBlock, HelpersFollowTheFormat)
{
    EXPECT_EQ(JFS_DefaultAgLog2(0xFFFFF), 13);
    EXPECT_EQ(JFS_DefaultAgLog2(0x100000), 14);
    EXPECT_EQ(JFS_DefaultAgLog2(quint64(1) << 34), 28);
    // jfs_mkfs's block map of 65227 blocks is 13 pages.
    EXPECT_EQ(JFS_BlockMapSize(65227), 13u * 4096);
    JfsGeometry a = Superblock(), b = Superblock();
    EXPECT_EQ(JFS_CompareSuperBlocks(a.sb, b.sb), 2);
    b.sb[JfsSb::Time] = 9;
    EXPECT_EQ(JFS_CompareSuperBlocks(a.sb, b.sb), 1);
    b.sb[JfsSb::Ait2 + 4] = 9;
    EXPECT_EQ(JFS_CompareSuperBlocks(a.sb, b.sb), 0);
    // The stored geometry keeps its fixed size and fields.
    JFS_ParseSuperBlock(kVolumeBytes, a);
    QByteArray stored(kJfsGeometrySize, '\0');
    a.Store(stored.data());
    JfsGeometry back;
    back.Restore(stored.constData());
    QByteArray again(kJfsGeometrySize, '\0');
    back.Store(again.data());
    EXPECT_EQ(stored, again);
    EXPECT_EQ(stored.mid(111, 4), QByteArray("JFS1"));
}

// jfs_mkfs reads the clock for the aggregate inodes' stamp and again for the
// superblock's time: a run that crosses a second makes a clean volume whose
// two are one apart. A stamp far from the time is still refused.
TEST(JfsVolume, StampNearTheSuperblockTimeMounts)
{
    JFS_REQUIRE_IMAGE(image, "empty");
    const QByteArray bytes = FsFixtures::ReadFile(image);
    ASSERT_GT(bytes.size(), 0x10000);
    const quint32 stamp = JfsU32(bytes.constData() + kJfsPrimaryAit + kJfsInodeSize + JfsIno::Stamp);
    const struct {
        qint64 apart;
        bool whole;
    } cases[] = {{0, true}, {1, true}, {-1, true}, {60, true}, {61, false}, {-61, false}, {86400, false}};
    for (const auto& c : cases) {
        QByteArray patched = bytes;
        for (int superblock : {0x8000, 0xF000})
            qToLittleEndian<quint32>(quint32(qint64(stamp) + c.apart), patched.data() + superblock + JfsSb::Time);
        Opened opened(patched);
        ASSERT_NE(opened.volume, nullptr) << c.apart;
        EXPECT_EQ(opened.volume->ComputeQualityGrade() == HealthExcellent, c.whole) << c.apart;
        EXPECT_EQ(opened.Said(QStringLiteral("Base AIT")), !c.whole) << c.apart;
    }
}

TEST(JfsVolume, MountsAPopulatedVolumeWithEveryCheck)
{
    JFS_REQUIRE_IMAGE(image, "tree");
    Opened opened(image);
    ASSERT_NE(opened.volume, nullptr);
    CVolumeJFS* v = opened.volume;
    EXPECT_EQ(v->GetCheckWord() & JfsCheck::All, JfsCheck::All);
    EXPECT_EQ(v->ComputeQualityGrade(), HealthExcellent);
    EXPECT_TRUE(v->IsGoodQuality());
    EXPECT_EQ(v->GetLabel(), QStringLiteral("fixture"));
    EXPECT_EQ(v->GetClusterSize(), 4096u);
    EXPECT_FALSE(v->IsClusterFree(100));
    // The free blocks of the block map's control page, as jfs_debugfs shows them.
    const QRegularExpressionMatch free =
        QRegularExpression(QStringLiteral("dn_nfree:\\s+0x([0-9a-f]+)")).match(Debugfs(image, QStringLiteral("dm\nx")));
    ASSERT_TRUE(free.hasMatch());
    EXPECT_EQ(v->GetFreeSpace(), free.captured(1).toULongLong(nullptr, 16) * 4096);
    EXPECT_TRUE(opened.messages.isEmpty()) << opened.messages.join(QLatin1Char('\n')).toStdString();
}

TEST(JfsVolume, ScanBuildsTheSourceTree)
{
    JFS_REQUIRE_IMAGE(image, "tree");
    Opened opened(image);
    ASSERT_NE(Scanned(opened.root, opened.volume), nullptr);
    QMap<QString, quint64> ids;
    EXPECT_EQ(XfsFixtures::VolumeTree(opened.volume, &ids), ExpectedTree(QStringLiteral("tree")));
    // Inode numbers as jfs_debugfs lists the root folder and a folder of pages.
    const QMap<QString, quint64> root = DebugfsDir(image, 2);
    ASSERT_FALSE(root.isEmpty());
    for (auto it = root.begin(); it != root.end(); ++it)
        if (it.key() != QLatin1String("lost+found")) {
            EXPECT_EQ(ids.value(it.key()), it.value()) << it.key().toStdString();
        }
    const QMap<QString, quint64> many = DebugfsDir(image, ids.value(QStringLiteral("docs/many")));
    EXPECT_EQ(many.size(), 300);
    for (auto it = many.begin(); it != many.end(); ++it)
        EXPECT_EQ(ids.value(QStringLiteral("docs/many/") + it.key()), it.value());
    EXPECT_EQ(opened.volume->GetRootEntry()->GetId(), 2u);
}

// A file with two names in two folders: the scan shows it live under both,
// with its data and its one inode, and lists nothing deleted.
TEST(JfsVolume, ScanShowsEveryNameOfAHardLinkedFile)
{
    JFS_REQUIRE_IMAGE(image, "links");
    Opened opened(image);
    ASSERT_NE(Scanned(opened.root, opened.volume), nullptr);
    QMap<QString, quint64> ids;
    EXPECT_EQ(XfsFixtures::VolumeTree(opened.volume, &ids).join(QLatin1Char('\n')).toStdString(),
              ExpectedTree(QStringLiteral("links")).join(QLatin1Char('\n')).toStdString());
    const quint64 inode = DebugfsDir(image, 2).value(QStringLiteral("small.txt"));
    ASSERT_NE(inode, 0u);
    EXPECT_EQ(ids.value(QStringLiteral("small.txt")), inode);
    EXPECT_EQ(ids.value(QStringLiteral("docs/hard.txt")), inode);
    QStringList deleted;
    std::function<void(CEntry*, int)> walk = [&](CEntry* folder, int depth) {
        for (int i = 0; depth < 32 && i < folder->GetChildCount(); ++i) {
            auto* child = static_cast<CEntry*>(folder->GetChild(i));
            if (child->GetAttributes() & AttrDeleted)
                deleted << child->GetDisplayName();
            walk(child, depth + 1);
        }
    };
    walk(opened.volume->GetRootEntry(), 0);
    EXPECT_TRUE(deleted.isEmpty()) << deleted.join(QLatin1Char('|')).toStdString();
}

TEST(JfsVolume, FileRunsKeepHolesAndManyExtents)
{
    JFS_REQUIRE_IMAGE(image, "tree");
    Opened opened(image);
    ASSERT_NE(Scanned(opened.root, opened.volume), nullptr);
    CEntry* hole = XfsFixtures::Find(opened.volume, QStringLiteral("hole.bin"));
    CEntry* frag = XfsFixtures::Find(opened.volume, QStringLiteral("frag.bin"));
    CEntry* docs = XfsFixtures::Find(opened.volume, QStringLiteral("docs"));
    ASSERT_TRUE(hole && frag && docs);
    QVector<quint64> starts, lengths;
    ASSERT_TRUE(hole->GetSectorRuns(&starts, &lengths));
    ASSERT_GE(starts.size(), 3);
    EXPECT_EQ(lengths[0], 4096u);
    EXPECT_EQ(starts[1], CEntryHandle::SparseStart);
    EXPECT_EQ(lengths[1], 8192u);
    ASSERT_TRUE(frag->GetClusterRuns(&starts, &lengths));
    EXPECT_EQ(starts.size(), 22);   // one block apart each
    for (quint64 length : lengths)
        EXPECT_EQ(length, 1u);
    EXPECT_FALSE(docs->GetSectorRuns(&starts, &lengths));
    EXPECT_FALSE(static_cast<CEntryJFS*>(hole)->GetStateFlags() & CEntry::StateRunsInvalid);
}

TEST(JfsVolume, AFolderOfAHundredThousandNamesIsReadWhole)
{
    JFS_REQUIRE_IMAGE(image, "wide");
    Opened opened(image);
    ASSERT_NE(Scanned(opened.root, opened.volume), nullptr);
    CEntry* wide = XfsFixtures::Find(opened.volume, QStringLiteral("wide"));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->GetChildCount(), 100000);
    int deleted = 0;
    for (int i = 0; i < wide->GetChildCount(); ++i)
        deleted += (static_cast<CEntry*>(wide->GetChild(i))->GetAttributes() & AttrDeleted) ? 1 : 0;
    EXPECT_EQ(deleted, 0);
    EXPECT_NE(XfsFixtures::Find(opened.volume, QStringLiteral("wide/f099999")), nullptr);
    EXPECT_EQ(XfsFixtures::Find(opened.volume, QStringLiteral("! Lost & Found !")), nullptr);
}

TEST(JfsVolume, ChosenCopyFollowsTheUser)
{
    JFS_REQUIRE_IMAGE(image, "tree");
    Copy copy(XfsFixtures::ReadFile(image));
    ASSERT_NE(copy.volume, nullptr);
    unsigned count = 0, current = 9;
    copy.volume->GetCopies(&count, &current);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(current, 0u);
    quint8 was = 9;
    EXPECT_FALSE(copy.volume->SelectCopy(1, nullptr, &was));
    EXPECT_EQ(was, 0);
    copy.volume->GetCopies(&count, &current);
    EXPECT_EQ(current, 1u);
    EXPECT_TRUE(copy.volume->GetCheckWord() & JfsCheck::SecondaryTaken);
    EXPECT_TRUE(copy.volume->GetCheckWord() & JfsCheck::UserChoice);
}

// Damaged copies: each keeps what it can, reports what it cannot and never crashes.
TEST(JfsVolume, DamagedCopiesGiveTheirGrades)
{
    JFS_REQUIRE_IMAGE(image, "tree");
    const QByteArray bytes = XfsFixtures::ReadFile(image);
    ASSERT_FALSE(bytes.isEmpty());
    // The page of the fileset's IAG 0, through its inode map (aggregate inode 16).
    const char* inode16 = bytes.constData() + 0xB000 + 16 * 512;
    const quint64 mapBlock = JfsXadAddress(inode16 + 224 + 32);
    struct Case {
        const char* what;
        quint64 offset;
        int length;
        HealthRating grade;
        quint64 taken;
        bool tree;
        const char* message;
    };
    const Case cases[] = {
        {"primary superblock", 0x8000, 512, HealthPoor, JfsCheck::SecondaryTaken, true, nullptr},
        {"secondary superblock", 0xF000, 512, HealthPoor, JfsCheck::PrimaryTaken, true, nullptr},
        {"both superblocks", 0x8000, 512, HealthInvalid, JfsCheck::PrimaryTaken, false, nullptr},
        {"fileset IAG 0", (mapBlock + 1) * 4096, 4096, HealthExcellent, JfsCheck::PrimaryTaken, false,
         "Root inode (no.=2) is not readable"},
    };
    for (const Case& c : cases) {
        QByteArray damaged = bytes;
        memset(damaged.data() + c.offset, 0, size_t(c.length));
        if (c.grade == HealthInvalid)
            memset(damaged.data() + 0xF000, 0, 512);
        Copy copy(damaged);
        // Without the magic in either copy the disk shows no JFS volume: the
        // volume a raw scan would build over it mounts what it can.
        std::unique_ptr<CVolumeJFS> found;
        CVolumeJFS* volume = copy.volume;
        if (!volume) {
            JfsScanRecord record;
            record.sectorCount = copy.device->GetTotalSectors();
            found.reset(new CVolumeJFS(copy.device.get(), record));
            volume = found.get();
        }
        EXPECT_EQ(volume->ComputeQualityGrade(), c.grade) << c.what;
        EXPECT_TRUE(volume->GetCheckWord() & c.taken) << c.what;
        if (c.message) {
            EXPECT_TRUE(copy.Said(QString::fromLatin1(c.message))) << c.what;
        }
        ASSERT_TRUE(XfsFixtures::RunScan(copy.root, volume)) << c.what;
        const int children = volume->GetRootEntry()->GetChildCount();
        EXPECT_EQ(children > 0, c.tree) << c.what;
    }
}

// A leaf page whose sibling link leads back to an earlier page: the walk
// reads each page once, reports the loop and keeps the names read so far.
TEST(JfsVolume, ALoopInAFoldersPageChainEndsTheWalk)
{
    JFS_REQUIRE_IMAGE(image, "tree");
    QByteArray bytes = XfsFixtures::ReadFile(image);
    quint64 position = 0;
    {
        Opened opened(image);
        ASSERT_NE(Scanned(opened.root, opened.volume), nullptr);
        auto* many = static_cast<CEntryJFS*>(XfsFixtures::Find(opened.volume, QStringLiteral("docs/many")));
        ASSERT_NE(many, nullptr);
        position = many->GetInodePosition();
    }
    // The folder's internal root (and pages) lead to its first leaf; the
    // second leaf's next link is turned back to the first.
    const char* inode = bytes.constData() + position;
    ASSERT_EQ(quint8(inode[224 + 16]) & 0x04, 0x04);
    const int slot = quint8(inode[248]);
    quint64 first = JfsPxdAddress(inode + 224 + 32 * slot);
    for (int depth = 0; depth < 4 && (bytes[int(first * 4096 + 16)] & 0x04); ++depth) {
        const char* page = bytes.constData() + first * 4096;
        first = JfsPxdAddress(page + 32 * quint8(page[32 * quint8(page[21])]));
    }
    const quint64 second = qFromLittleEndian<quint64>(bytes.constData() + first * 4096);
    ASSERT_NE(second, 0u);
    qToLittleEndian(first, bytes.data() + second * 4096);

    Copy copy(bytes);
    ASSERT_NE(Scanned(copy.root, copy.volume), nullptr);
    CEntry* many = XfsFixtures::Find(copy.volume, QStringLiteral("docs/many"));
    ASSERT_NE(many, nullptr);
    QSet<QString> names;
    for (int i = 0; i < many->GetChildCount(); ++i)
        names.insert(static_cast<CEntry*>(many->GetChild(i))->GetDisplayName());
    EXPECT_EQ(names.size(), many->GetChildCount()) << "a name was read twice";
    EXPECT_GE(many->GetChildCount(), 100);   // two pages of names
    EXPECT_LT(many->GetChildCount(), 300);
    EXPECT_TRUE(copy.Said(QStringLiteral("page buffer")));
    // The files of the page never reached stand in the lost folder.
    CEntry* lost = XfsFixtures::Find(copy.volume, CVolumeJFS::LostFoundName);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->GetChildCount() + many->GetChildCount(), 300);
    for (int i = 0; i < lost->GetChildCount(); ++i) {
        auto* file = static_cast<CEntry*>(lost->GetChild(i));
        EXPECT_EQ(file->GetDisplayName(), QStringLiteral("File_%1").arg(file->GetId(), 10, 16, QLatin1Char('0')));
    }
}

// A folder whose inode names a parent that no folder of the volume is waits
// under the lost folder, in a folder named by that parent's inode, and is
// itself known by its own inode; what it holds keeps its names.
TEST(JfsVolume, AFolderOfAMissingParentIsKnownByItsInode)
{
    JFS_REQUIRE_IMAGE(image, "tree");
    QByteArray bytes = XfsFixtures::ReadFile(image);
    quint64 position = 0, id = 0;
    {
        Opened opened(image);
        ASSERT_NE(Scanned(opened.root, opened.volume), nullptr);
        auto* deep = static_cast<CEntryJFS*>(XfsFixtures::Find(opened.volume, QStringLiteral("docs/deep")));
        ASSERT_NE(deep, nullptr);
        position = deep->GetInodePosition();
        id = deep->GetId();
    }
    const quint32 missing = 99999;
    qToLittleEndian(missing, bytes.data() + position + JfsIno::DirParent);

    Copy copy(bytes);
    ASSERT_NE(Scanned(copy.root, copy.volume), nullptr);
    const QString waiting =
        CVolumeJFS::LostFoundName + QStringLiteral("/Folder_%1").arg(missing, 10, 16, QLatin1Char('0'));
    const QString moved = waiting + QStringLiteral("/Folder_%1").arg(id, 10, 16, QLatin1Char('0'));
    CEntry* folder = XfsFixtures::Find(copy.volume, moved);
    ASSERT_NE(folder, nullptr) << moved.toStdString();
    EXPECT_EQ(folder->GetId(), id);
    EXPECT_NE(XfsFixtures::Find(copy.volume, moved + QStringLiteral("/er")), nullptr);
    EXPECT_EQ(XfsFixtures::Find(copy.volume, CVolumeJFS::LostFoundName)->GetChildCount(), 1);
}

// A name whose inode is no longer live stays in its folder as a deleted
// entry of that name; the files around it keep theirs.
TEST(JfsVolume, ANameOfAFreedInodeStaysAsADeletedEntry)
{
    JFS_REQUIRE_IMAGE(image, "tree");
    QByteArray bytes = XfsFixtures::ReadFile(image);
    quint64 position = 0, id = 0;
    {
        Opened opened(image);
        ASSERT_NE(Scanned(opened.root, opened.volume), nullptr);
        auto* hole = static_cast<CEntryJFS*>(XfsFixtures::Find(opened.volume, QStringLiteral("hole.bin")));
        ASSERT_NE(hole, nullptr);
        position = hole->GetInodePosition();
        id = hole->GetId();
    }
    qToLittleEndian<quint32>(0, bytes.data() + position + JfsIno::Links);

    Copy copy(bytes);
    ASSERT_NE(Scanned(copy.root, copy.volume), nullptr);
    CEntry* hole = XfsFixtures::Find(copy.volume, QStringLiteral("hole.bin"));
    ASSERT_NE(hole, nullptr);
    EXPECT_EQ(hole->GetId(), id);
    EXPECT_EQ(hole->GetParentEntry(), copy.volume->GetRootEntry());
    EXPECT_TRUE(hole->GetAttributes() & AttrDeleted);
    EXPECT_EQ(hole->GetTotalSize(), 0u);
    CEntry* many = XfsFixtures::Find(copy.volume, QStringLiteral("docs/many"));
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many->GetChildCount(), 300);
    EXPECT_EQ(XfsFixtures::Find(copy.volume, CVolumeJFS::LostFoundName), nullptr);
}

// Folders and chains of a FAT16 volume written record by record in memory:
// folder headers, long names that break their rules, deleted names, label
// records, the chain walk of live and deleted files, and the layout reply;
// and short names that mtools wrote in lower case.

#include "FatTestSupport.h"

#include "../HangGuard.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace FatTest;

namespace {

constexpr quint64 kUnknown = ~quint64(0);

quint64 RootRecord(const Image& image, int index) { return image.RootOffset() + quint64(index) * 32; }

std::string Joined(const QStringList& texts) { return texts.join(QLatin1Char('|')).toStdString(); }

std::string NamesOf(CEntry* folder)
{
    QStringList names;
    for (int i = 0; i < folder->GetChildCount(); ++i)
        names << Child(folder, i)->GetDisplayName();
    names.sort();
    return Joined(names);
}

} // namespace

TEST(FatFolders, HeadersOfLiveAndDeletedFolders)
{
    Image image;
    image.Record(RootRecord(image, 0), "SUB        ", 0x10, 3, 0);
    image.DotRecords(3, 0);
    image.Record(image.ClusterOffset(3) + 64, "F       TXT", 0x20, 0, 0);
    image.SetFat(3, 0xFFFF);
    // Folders whose first record is a file.
    image.Record(RootRecord(image, 1), "BAD        ", 0x10, 4, 0);
    image.Record(image.ClusterOffset(4), "X       TXT", 0x20, 0, 0);
    image.SetFat(4, 0xFFFF);
    image.Record(RootRecord(image, 2), "\xE5" "ONE       ", 0x10, 5, 0);
    image.Record(image.ClusterOffset(5), "Y       TXT", 0x20, 0, 0);

    Mounted mounted(image.bytes);
    CEntry* root = mounted.volume->GetRootEntry();
    EXPECT_EQ(NamesOf(root), "BAD|SUB|_ONE");
    CEntry* sub = FindChild(root, QStringLiteral("SUB"));
    EXPECT_EQ(NamesOf(sub), "F.TXT");
    EXPECT_EQ(sub->GetStateFlags(), 0u);
    CEntry* bad = FindChild(root, QStringLiteral("BAD"));
    EXPECT_EQ(bad->GetChildCount(), 0);
    EXPECT_TRUE(bad->GetStateFlags() & CEntryFAT::StateBadFolderHeader);
    CEntry* gone = FindChild(root, QStringLiteral("_ONE"));
    EXPECT_EQ(gone->GetChildCount(), 0);
    EXPECT_TRUE(gone->GetStateFlags() & CEntryFAT::StateBadFolderHeader);
    // Only the live folder is reported.
    EXPECT_EQ(mounted.Texts().filter(QStringLiteral("Invalid folder header in")).size(), 1)
        << mounted.Texts().join(QLatin1Char('\n')).toStdString();
}

// A folder of two clusters apart from each other whose second cannot be read:
// the records of the first are listed and the reading ends at the second.
TEST(FatFolders, AnUnreadableClusterEndsTheFolderThere)
{
    Image image;
    image.Record(RootRecord(image, 0), "SUB        ", 0x10, 3, 0);
    image.Chain({3, 6});
    image.DotRecords(3, 0);
    QStringList first;
    for (int i = 0; i < 14; ++i) {
        const QByteArray name = "F" + QByteArray::number(i).rightJustified(2, '0') + "     TXT";
        image.Record(image.ClusterOffset(3) + 64 + 32 * quint64(i), name.constData(), 0x20, 0, 0);
        first << QStringLiteral("F%1.TXT").arg(i, 2, 10, QLatin1Char('0'));
    }
    image.Record(image.ClusterOffset(6), "LATER   TXT", 0x20, 0, 0);

    Mounted mounted(image.bytes);
    Disk::HandleOf(mounted.device.get())->bad.append(image.ClusterOffset(6) / 512);
    CEntry* sub = FindChild(mounted.volume->GetRootEntry(), QStringLiteral("SUB"));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(NamesOf(sub), Joined(first));
}

TEST(FatFolders, LongNamesThatBreakTheirRulesAndDeletedNames)
{
    Image image;
    // A long name whose checksum belongs to another short name.
    image.LongName(RootRecord(image, 0), QStringLiteral("Quarterly report.txt"), "QUARTE~1TXT");
    image.Record(RootRecord(image, 2), "OTHER   TXT", 0x20, 0, 0);
    // A deleted file with its deleted pieces, and one without pieces.
    image.LongName(RootRecord(image, 3), QStringLiteral("Deleted long name.bin"), "\xE5" "ELETE~1BIN");
    image.bytes[int(RootRecord(image, 3))] = char(0xE5);
    image.bytes[int(RootRecord(image, 4))] = char(0xE5);
    image.Record(RootRecord(image, 5), "\xE5" "ELETE~1BIN", 0x20, 0, 0);
    image.Record(RootRecord(image, 6), "\xE5" "ONE    BIN", 0x20, 0, 0);
    // A good long name still works after them.
    image.LongName(RootRecord(image, 7), QStringLiteral("Fine.name"), "FINE    NAM");
    image.Record(RootRecord(image, 8), "FINE    NAM", 0x20, 0, 0);

    Mounted mounted(image.bytes);
    CEntry* root = mounted.volume->GetRootEntry();
    EXPECT_EQ(NamesOf(root), "Deleted long name.bin|Fine.name|OTHER.TXT|_ONE.BIN");
    const QString path = root->GetPath();
    EXPECT_EQ(Joined(mounted.Texts().filter(QStringLiteral("LFN"))),
              Joined({QStringLiteral("Invalid LFN checksum in %1 offset 0").arg(path),
                      QStringLiteral("Invalid LFN flag in %1 offset 32").arg(path)}));
    CEntry* deleted = FindChild(root, QStringLiteral("Deleted long name.bin"));
    EXPECT_TRUE(deleted->GetAttributes() & AttrDeleted);
    EXPECT_EQ(deleted->GetId(), 3u * 32);
    EXPECT_EQ(FindChild(root, QStringLiteral("Fine.name"))->GetId(), 7u * 32);
    EXPECT_TRUE(FindChild(root, QStringLiteral("_ONE.BIN"))->GetAttributes() & AttrDeleted);
    EXPECT_FALSE(FindChild(root, QStringLiteral("OTHER.TXT"))->GetAttributes() & AttrDeleted);
}

TEST(FatFolders, OnlyTheFirstLiveLabelNamesTheVolume)
{
    Image image;
    image.Record(RootRecord(image, 0), "\xE5" "LD LABEL  ", 0x08, 0, 0);
    image.Record(RootRecord(image, 1), "FIRST      ", 0x08, 0, 0);
    image.Record(RootRecord(image, 2), "SECOND     ", 0x08, 0, 0);
    Mounted mounted(image.bytes);
    EXPECT_EQ(mounted.volume->GetLabel(), QStringLiteral("FIRST"));
    CEntry* root = mounted.volume->GetRootEntry();
    QStringList labels;
    for (int i = 0; i < root->GetChildCount(); ++i) {
        CEntry* entry = Child(root, i);
        EXPECT_EQ(entry->GetDisplayName(), QStringLiteral("$Volume"));
        labels << QString::fromLatin1(ReadAll(entry)) + ((entry->GetAttributes() & AttrDeleted) ? "(deleted)" : "");
    }
    EXPECT_EQ(Joined(labels), "\u00E5LD LABEL  (deleted)|FIRST      |SECOND     ");
    EXPECT_EQ(mounted.volume->GetLabel(), QStringLiteral("FIRST"));
}

// Names that fit 8.3 in one letter case get no long name from mtools: byte 12
// of the short record tells which part was written in lower case.
TEST(FatFolders, ShortNamesWrittenInLowerCase)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("mcopy", "mtools");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString image = dir.filePath(QStringLiteral("lower.img"));
    const QString data = dir.filePath(QStringLiteral("data"));
    QFile file(data);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("contents");
    file.close();
    const auto run = [](const QString& tool, const QStringList& args) {
        return !FsFixtures::RunTool(FsFixtures::FindTool(tool), args).isNull();
    };
    ASSERT_TRUE(run(QStringLiteral("mkfs.fat"), {QStringLiteral("-C"), image, QStringLiteral("1440")}));
    ASSERT_TRUE(run(QStringLiteral("mmd"), {QStringLiteral("-i"), image, QStringLiteral("::/folder")}));
    for (const char* name : {"archive", "read.me", "NOTES.txt", "Mixed.TXT", "folder/lower.c", "gone.bin"})
        ASSERT_TRUE(run(QStringLiteral("mcopy"), {QStringLiteral("-i"), image, data, QStringLiteral("::/") + name}))
            << name;
    ASSERT_TRUE(run(QStringLiteral("mdel"), {QStringLiteral("-i"), image, QStringLiteral("::/gone.bin")}));

    CRoot* root = new CRoot;
    const auto release = qScopeGuard([root] { root->DeleteIfIdle(); });
    CDevice* device = Disk::OpenImage(root, image);
    CVolumeFAT* volume = FatVolumeOf(device);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(NamesOf(volume->GetRootEntry()), "Mixed.TXT|NOTES.txt|_one.bin|archive|folder|read.me");
    CEntry* lower = FindPath(volume, QStringLiteral("folder/lower.c"));
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(ReadAll(lower), QByteArray("contents"));
}

// The chain walk: a live file takes what its size needs and reports a broken
// or looping chain; a deleted file takes free clusters only, from its first one
// on, and stops at one in use; the rest of it reads as zeros.
TEST(FatChains, LiveAndDeletedFiles)
{
    struct Case {
        const char* what;
        const char* name11;
        quint32 clusters;               // the file's size in clusters
        QVector<QVector<quint32>> fat;  // chains written to the FAT
        QVector<quint64> starts, counts;
        bool complete;
        const char* message;
    };
    const QVector<Case> cases = {
        {"live, chain longer than the size", "LIVE    BIN", 3, {{10, 11, 12, 13, 14}}, {10}, {3}, true, ""},
        {"live, fragmented", "LIVE    BIN", 4, {{10, 11, 20, 21}}, {10, 20}, {2, 2}, true, ""},
        {"live, chain shorter than the size", "LIVE    BIN", 3, {{10, 11}}, {10}, {2}, false,
         "LIVE.BIN: Invalid next cluster 2147483647 after 11"},
        {"deleted, FAT entries free", "\xE5" "IVE    BIN", 3, {}, {10}, {3}, true, ""},
        {"deleted, a later cluster taken", "\xE5" "IVE    BIN", 3, {{12, 30}}, {10, kUnknown}, {2, 1}, false, ""},
        {"deleted, first cluster taken", "\xE5" "IVE    BIN", 3, {{10}}, {kUnknown}, {3}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image image;
        image.Record(RootRecord(image, 0), c.name11, 0x20, 10, c.clusters * 512);
        for (const QVector<quint32>& chain : c.fat)
            image.Chain(chain);
        for (quint32 cluster = 10; cluster < 31; ++cluster)
            image.Fill(cluster, char('a' + cluster - 10));
        Mounted mounted(image.bytes);
        CEntry* file = Child(mounted.volume->GetRootEntry(), 0);
        QVector<quint64> starts, counts;
        EXPECT_EQ(file->GetClusterRuns(&starts, &counts), c.complete);
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(counts, c.counts);
        QStringList messages = mounted.messages.texts.filter(QStringLiteral("cluster"));
        messages.removeDuplicates();
        EXPECT_EQ(Joined(messages), c.message);
        // Clusters of the file read as their fill, unknown ones as zeros.
        QByteArray expected;
        for (int i = 0; i < starts.size(); ++i)
            for (quint64 k = 0; k < counts[i]; ++k)
                expected += starts[i] == kUnknown ? QByteArray(512, '\0')
                                                  : QByteArray(512, char('a' + starts[i] + k - 10));
        expected = expected.left(int(c.clusters) * 512);
        if (expected.size() == int(c.clusters) * 512) {
            EXPECT_EQ(ReadAll(file), expected);
        }
    }
}

// A live file's chain that comes back to a cluster it passed: the walk stops
// there, whether the chain is one run or fragments enough to be looked up
// through an index, and wherever it comes back to.
TEST(FatChains, LoopingChainOfALiveFile)
{
    struct Case {
        const char* what;
        int fragments;   // every other cluster from 10 on, or one run when 1
        int length;      // clusters of the chain before it loops
        int backTo;      // the index in the chain it comes back to
    };
    const Case cases[] = {
        {"one run", 1, 2, 0},
        {"fragments, back to an early one", 40, 40, 2},
        {"fragments, back to a late one", 40, 40, 37},
        {"fragments, back into a run", 20, 40, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image image;
        // Clusters in runs of length / fragments, one free cluster between runs.
        QVector<quint32> chain;
        const int perRun = c.length / c.fragments;
        for (int i = 0; i < c.length; ++i)
            chain.append(quint32(10 + i + i / perRun));
        image.Record(RootRecord(image, 0), "LOOP    BIN", 0x20, chain[0], quint32(c.length + 5) * 512);
        image.Chain(chain);
        image.SetFat(chain.last(), chain[c.backTo]);
        Mounted mounted(image.bytes);
        CEntry* file = Child(mounted.volume->GetRootEntry(), 0);
        QVector<quint64> starts, counts;
        for (int i = 0; i < c.length; i += perRun) {
            starts.append(chain[i]);
            counts.append(quint64(perRun));
        }
        EXPECT_EQ(ClusterRuns(file), RunsText(starts, counts));
        EXPECT_TRUE(mounted.messages.Has(
            QStringLiteral("LOOP.BIN: Next cluster %1 duplicated").arg(chain[c.backTo])));
        EXPECT_TRUE(file->GetStateFlags() & CEntry::StateRunsInvalid);
    }
}

// Entries of one folder that all start on one long chain (or one long free
// stretch) list at once: each does not walk the chain while the folder is
// read. Those that were not walked then give the same runs, size, data and
// children as the first when asked. A FAT32 volume of 512-byte clusters from
// mkfs.fat holds the folder BIG (2 MiB of records) and, after it, the long
// stretch.
TEST(FatChains, EntriesCrossLinkedOntoOneLongChain)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    struct Case {
        const char* what;
        quint8 firstByte;
        quint8 attributes;
        bool chained;   // the stretch is a chain in the FAT, else free
    };
    const Case cases[] = {
        {"live files", 'F', 0x20, true},
        {"live folders", 'D', 0x10, true},
        {"deleted files", 0xE5, 0x20, false},
    };
    constexpr quint32 kBig = 3;
    constexpr quint32 kBigClusters = 4096;
    constexpr quint32 kStretch = kBig + kBigClusters;
    constexpr int kEntries = int(kBigClusters * 512 / 32) - 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("cross.img"));
        ASSERT_FALSE(FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("mkfs.fat")),
                                         {QStringLiteral("-F"), QStringLiteral("32"), QStringLiteral("-s"),
                                          QStringLiteral("1"), QStringLiteral("-C"), path, QStringLiteral("131072")})
                         .isNull());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const FatBootSector boot = FAT_DecodeBootSector(file.read(512).constData(), 512);
        const quint64 dataSector = boot.reservedSectors + quint64(boot.fatCount) * boot.fatSize32;
        const quint32 last = quint32(boot.totalSectors32 - dataSector + 1);
        const quint32 stretch = last - kStretch + 1;
        const auto clusterOffset = [&](quint32 cluster) { return qint64((dataSector + cluster - 2) * 512); };
        const auto put = [&](qint64 at, const QByteArray& bytes) {
            ASSERT_TRUE(file.seek(at));
            ASSERT_EQ(file.write(bytes), bytes.size());
        };
        QByteArray fat(int((last + 1) * 4), '\0');
        const auto link = [&](quint32 from, quint32 count) {
            for (quint32 k = 0; k < count; ++k)
                FsBytes::PutLE(fat, int(4 * (from + k)), k + 1 < count ? from + k + 1 : 0x0FFFFFFF, 4);
        };
        file.seek(qint64(boot.reservedSectors) * 512);
        fat.replace(0, 12, file.read(12));
        link(kBig, kBigClusters);
        if (c.chained)
            link(kStretch, stretch);
        for (int copy = 0; copy < boot.fatCount; ++copy)
            put(qint64(boot.reservedSectors + quint64(copy) * boot.fatSize32) * 512, fat);
        put(clusterOffset(boot.rootCluster), ShortRecord("BIG        ", 0x10, kBig) + QByteArray(32, '\0'));
        QByteArray records = ShortRecord(".          ", 0x10, kBig) + ShortRecord("..         ", 0x10, 0);
        const quint32 size = c.attributes & 0x10 ? 0 : stretch * 512;
        for (int i = 0; i < kEntries; ++i) {
            QByteArray name = QByteArray::number(i).rightJustified(7, '0').prepend(char(c.firstByte)) + "BIN";
            records += ShortRecord(name.constData(), c.attributes, kStretch, size);
        }
        put(clusterOffset(kBig), records);
        // As a folder, the stretch holds one file.
        const QByteArray head = ShortRecord(".          ", 0x10, kStretch) + ShortRecord("..         ", 0x10, kBig)
                                + ShortRecord("INNER   BIN", 0x20, 0, 0);
        put(clusterOffset(kStretch), head);
        file.close();

        CRoot* root = new CRoot;
        const auto release = qScopeGuard([root] { root->DeleteIfIdle(); });
        CVolumeFAT* volume = FatVolumeOf(Disk::OpenImage(root, path));
        ASSERT_NE(volume, nullptr);
        CEntry* big = FindPath(volume, QStringLiteral("BIG"));
        ASSERT_NE(big, nullptr);
        int listed = 0;
        HangGuard::Run("listing entries cross-linked onto one chain", [&] { listed = big->GetChildCount(); });
        ASSERT_EQ(listed, kEntries);
        for (int index : {0, kEntries - 1}) {
            CEntry* entry = Child(big, index);
            EXPECT_EQ(ClusterRuns(entry), QStringLiteral("<%1-%2>").arg(kStretch).arg(last)) << index;
            char read[96] = {};
            int error = 0;
            entry->ReadData(0, sizeof read, read, &error);
            EXPECT_EQ(QByteArray(read, sizeof read), head) << index;
            EXPECT_EQ(entry->GetTotalSize(), quint64(stretch) * 512) << index;
            EXPECT_EQ(entry->GetStateFlags() & CEntry::StateRunsInvalid, 0u) << index;
            if (c.attributes & 0x10) {
                EXPECT_EQ(NamesOf(entry), "INNER.BIN") << index;
            }
        }
    }
}

// A deleted file whose first cluster is in use names its owner; a folder that
// points at its own ancestor is neither followed nor read.
TEST(FatChains, OwnersAndLoopsOfFolders)
{
    Image image;
    image.Record(RootRecord(image, 0), "SUB        ", 0x10, 3, 0);
    image.SetFat(3, 0xFFFF);
    image.DotRecords(3, 0);
    image.Record(image.ClusterOffset(3) + 64, "OWNER   BIN", 0x20, 10, 512);
    image.Record(image.ClusterOffset(3) + 96, "SELF       ", 0x10, 3, 0);
    image.SetFat(10, 0xFFFF);
    image.Record(RootRecord(image, 1), "\xE5" "LD     BIN", 0x20, 10, 512);
    Mounted mounted(image.bytes);
    CEntry* root = mounted.volume->GetRootEntry();
    CEntry* old = FindChild(root, QStringLiteral("_LD.BIN"));
    EXPECT_TRUE(old->GetStateFlags() & CEntryFAT::StateClusterInUse);
    EXPECT_EQ(old->FindClusterOwner(), FindPath(mounted.volume, QStringLiteral("SUB/OWNER.BIN")));
    EXPECT_EQ(ReadAll(old), QByteArray(512, '\0'));
    CEntry* self = FindPath(mounted.volume, QStringLiteral("SUB/SELF"));
    ASSERT_NE(self, nullptr);
    EXPECT_TRUE(self->GetStateFlags() & CEntryFAT::StateClusterLoop);
    EXPECT_EQ(self->GetChildCount(), 0);
}

TEST(FatLayout, WhereAnEntrysRecordsLie)
{
    Image image;
    image.LongName(RootRecord(image, 0), QStringLiteral("A long name.txt"), "ALONGN~1TXT");
    image.Record(RootRecord(image, 2), "ALONGN~1TXT", 0x20, 0, 0);
    image.Record(RootRecord(image, 3), "ZERO    TXT", 0x00, 0, 0);
    Mounted mounted(image.bytes);
    CEntry* root = mounted.volume->GetRootEntry();
    const QByteArray reply = FindChild(root, QStringLiteral("A long name.txt"))->QueryLayout(QByteArray());
    ASSERT_EQ(reply.size(), 32);
    QByteArray expected(32, '\0');
    FsBytes::PutLE(expected, 0, 3, 4);
    FsBytes::PutLE(expected, 4, 1, 4);
    FsBytes::PutLE(expected, 12, image.RootOffset(), 8);
    FsBytes::PutLE(expected, 20, 3 * 32, 8);
    FsBytes::PutLE(expected, 28, 1, 4);
    EXPECT_EQ(reply.toHex(), expected.toHex());
    // The last record of its folder, with attribute byte 0, cannot tell where it ends.
    EXPECT_TRUE(FindChild(root, QStringLiteral("ZERO.TXT"))->QueryLayout(QByteArray()).isEmpty());
    EXPECT_TRUE(root->QueryLayout(QByteArray()).isEmpty());
}

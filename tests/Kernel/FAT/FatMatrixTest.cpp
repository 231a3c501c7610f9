// The mkfs.fat matrix against other readers: geometry and free clusters as
// fsck.fat and minfo report them, chains as mshowfat shows them, every entry
// (deleted ones too) as fls lists it, and contents as icat reads them.

#include "FatTestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace FatTest;

namespace {

// Returns the captured group of the first match, read with base 0, so a "0x" prefix means
// hexadecimal. When the pattern finds nothing the result is all ones, not 0, so a changed tool
// output fails a comparison and cannot pass as a real zero.
quint64 Number(const QString& text, const QString& pattern, int group = 1)
{
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(text);
    return match.hasMatch() ? match.captured(group).toULongLong(nullptr, 0) : ~quint64(0);
}

// fls names non-ASCII characters of short names "^"; both sides are compared
// with every non-ASCII character as "^". Letter case counts: both honour the
// lower-case bits of short records.
QString Comparable(QString path)
{
    // Works on the by-value copy, so the caller's string stays as it was. Each UTF-16 unit above
    // 0x7E becomes one "^": "ÄPFEL.TXT" turns into "^PFEL.TXT".
    for (QChar& c : path)
        if (c.unicode() > 0x7E)
            c = QLatin1Char('^');
    return path;
}

// One row of the fls answer. The path and line are compared as text with what the reader lists,
// while the inode serves only to look up the row's MD5.
struct Listed {
    QString path;        // comparable form
    QString line;        // type, deleted, size and times
    quint64 inode = 0;
};

// fls -m lines: 0|/path[ (deleted)]|inode|mode|uid|gid|size|atime|mtime|ctime|crtime
QVector<Listed> FlsListing(const QString& text)
{
    QVector<Listed> rows;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('|'));
        // Index 10, the creation time, is the highest field used below, so a shorter line is
        // dropped before it can be indexed out of range.
        if (f.size() < 11)
            continue;
        QString name = f[1];
        // The names that fls makes up itself start with "/$", and this also drops whatever it
        // lists below such a folder. The volume label is checked separately, through its $Volume
        // entry.
        if (name.startsWith(QLatin1String("/$")) || name.endsWith(QLatin1String("(Volume Label Entry)")))
            continue;
        const bool deleted = name.endsWith(QLatin1String(" (deleted)"));
        // The suffix is 10 characters with its leading space. It has to go, because the reader's
        // paths carry no such mark and the deleted state is kept in the row's line instead.
        if (deleted)
            name.chop(10);
        Listed row;
        row.path = Comparable(name);
        row.inode = f[2].toULongLong();
        // Only the first letter of the mode is kept, "d" or "r". Field 9, the ctime, is passed
        // over: the "c" here is the creation time from field 10.
        row.line = QStringLiteral("%1 %2 size %3 a %4 m %5 c %6")
                       .arg(f[3].left(1), deleted ? QStringLiteral("deleted") : QStringLiteral("live"), f[6], f[7],
                            f[8], f[10]);
        rows.append(row);
    }
    return rows;
}

// Builds the same text as the line in FlsListing, from the reader's entry. The two formats must
// change together, and raw times 3, 2 and 1 must stay in the access, modification and creation
// places.
QString OwnLine(CEntry* entry)
{
    const bool folder = entry->GetAttributes() & AttrDirectory;
    const bool deleted = entry->GetAttributes() & AttrDeleted;
    return QStringLiteral("%1 %2 size %3 a %4 m %5 c %6")
        .arg(folder ? QStringLiteral("d") : QStringLiteral("r"), deleted ? QStringLiteral("deleted") : QStringLiteral("live"))
        .arg(entry->GetTotalSize())
        .arg(entry->GetRawTime(3))
        .arg(entry->GetRawTime(2))
        .arg(entry->GetRawTime(1));
}

// Each test runs once per image name, on a fixture of its own that has the image freshly opened.
// The name is also the stem of the answer files and the source of the expected label.
class FatMatrix : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
        TOOLKIT_REQUIRE_TOOL("mcopy", "mtools");
        TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
        name = QString::fromLatin1(GetParam());
        image = MatrixFile(name + QStringLiteral(".img"));
        TOOLKIT_REQUIRE(!image.isEmpty(), name.toStdString() << ".img was not built (see make_fat_fixtures.sh)");
        device = Disk::OpenImage(root, image);
        volume = FatVolumeOf(device);
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests use volume
        // without checking it again.
        ASSERT_NE(volume, nullptr);
    }
    void TearDown() override { root->DeleteIfIdle(); }
    // The suffix picks the tool's saved output: "fat16-spc4" with ".fsck" reads fat16-spc4.fsck.
    // The tests assert that the text is not empty before they rely on it.
    QString Answer(const char* suffix) { return ReadText(MatrixFile(name + QLatin1String(suffix))); }

    UtcZone utc;
    // Created with the fixture and not in SetUp, because gtest calls TearDown even when SetUp
    // stopped early, and TearDown uses root unconditionally.
    CRoot* root = new CRoot;
    QString name;
    QString image;
    CDevice* device = nullptr;
    CVolumeFAT* volume = nullptr;
};

TEST_P(FatMatrix, GeometryAndFreeClustersAsFsckAndMinfoSay)
{
    const QString fsck = Answer(".fsck");
    const QString minfo = Answer(".minfo");
    // Without this, a lost answer file would show up as a long row of mismatches against all ones.
    ASSERT_FALSE(fsck.isEmpty() || minfo.isEmpty());
    const FatBootSector boot = FAT_DecodeBootSector(volume->GetBootSector().constData(), 512);
    EXPECT_EQ(volume->GetFatBits(), Number(fsck, QStringLiteral("(\\d+) bit entries")));
    // With no match the cast gives -1, which no real count of FAT copies equals.
    EXPECT_EQ(volume->GetFatCopyCount(), int(Number(fsck, QStringLiteral("(\\d+) FATs,"))));
    EXPECT_EQ(volume->GetSectorSize(), Number(fsck, QStringLiteral("(\\d+) bytes per logical sector")));
    EXPECT_EQ(volume->GetClusterSize(), Number(fsck, QStringLiteral("(\\d+) bytes per cluster")));
    quint64 first = 0, last = 0;
    volume->GetClusterGeometry(&first, &last, nullptr);
    const quint64 clusters = Number(fsck, QStringLiteral("(\\d+) data clusters"));
    // Both ends of the range are inclusive, hence the + 1.
    EXPECT_EQ(last - first + 1, clusters);
    const quint64 dataStart = Number(fsck, QStringLiteral("Data area starts at byte \\d+ \\(sector (\\d+)\\)"));
    // FAT numbers its data clusters from 2, so cluster 2 lies at the first sector of the data
    // area.
    EXPECT_EQ(volume->ClusterToSector(2), dataStart);
    // A FAT boot sector has a 16-bit and a 32-bit total, and the one not in use is zero. The sum
    // is therefore the total whichever field holds it.
    EXPECT_EQ(boot.totalSectors32 + boot.totalSectors16, Number(fsck, QStringLiteral("(\\d+) sectors total")));
    // The volume ends with its last whole cluster.
    EXPECT_EQ(volume->GetTotalSectors(), dataStart + clusters * (volume->GetClusterSize() / volume->GetSectorSize()));
    const quint64 used = Number(fsck, QStringLiteral("files, (\\d+)/\\d+ clusters"));
    EXPECT_EQ(volume->GetFreeSpace() / volume->GetClusterSize(), clusters - used);

    EXPECT_EQ(boot.reservedSectors, Number(minfo, QStringLiteral("reserved \\(boot\\) sectors: (\\d+)")));
    // FAT32 keeps its FAT size in a separate 32-bit field, which minfo prints under another name,
    // so both the decoder and the pattern depend on the width.
    EXPECT_EQ(boot.FatSize(volume->GetFatBits() == 32),
              Number(minfo, volume->GetFatBits() == 32 ? QStringLiteral("Big fatlen=(\\d+)")
                                                       : QStringLiteral("sectors per fat: (\\d+)")));
    // The serial number is hexadecimal without a "0x" prefix, which Number would misread, so it is
    // converted here with base 16.
    const QString serial = QRegularExpression(QStringLiteral("serial number: ([0-9A-F]+)")).match(minfo).captured(1);
    EXPECT_EQ(volume->GetSerialNumber(), serial.toUInt(nullptr, 16));
    const QString label = QRegularExpression(QStringLiteral("disk label=\"([^\"]*)\"")).match(minfo).captured(1);
    EXPECT_EQ(volume->GetLabel(), label.trimmed());
    // A label holds 11 characters, so "fat12-1440k-1fat" is expected as "FAT12-1440K".
    EXPECT_EQ(volume->GetLabel(), name.toUpper().left(11));
}

TEST_P(FatMatrix, EveryCheckPassesOnAFreshVolume)
{
    quint64 passed = 0, done = 0;
    const HealthRating grade = volume->GetQualityGrade(&passed, &done);
    const bool fat32 = volume->GetFatBits() == 32;
    // The set of checks depends on the volume. Two FAT copies give 0x39 on FAT12 and FAT16 and
    // 0x7F on FAT32; a FAT32 volume with one copy gives 0x6F.
    const quint64 expectedDone = 0x29 | (fat32 ? 0x46 : 0) | (volume->GetFatCopyCount() > 1 ? 0x10 : 0);
    EXPECT_EQ(done, expectedDone);
    // mlabel rewrites the label of sector 0 only: the backup then differs in
    // that field and the volume grades Good, not Excellent.
    const QByteArray primary = FsFixtures::ReadAt(image, 0, 512);
    // The backup is looked for at sector 6, so its byte offset grows with the sector size: 3072
    // with 512-byte sectors, 24576 with 4096. On FAT12 and FAT16 these bytes are no backup, and
    // the test for fat32 below ignores them.
    const QByteArray backup = FsFixtures::ReadAt(image, 6 * qint64(volume->GetSectorSize()), 512);
    const bool same = !fat32 || primary == backup;
    // Only bit 0x04 may be missing when the two sectors differ, for example 0x7B passed out of
    // 0x7F done.
    EXPECT_EQ(passed, same ? done : done & ~quint64(0x04));
    EXPECT_EQ(grade, same ? HealthExcellent : HealthGood);
    EXPECT_TRUE(volume->IsGoodQuality());
}

TEST_P(FatMatrix, ChainsAsMshowfatShows)
{
    const QString chains = Answer(".chains");
    ASSERT_FALSE(chains.isEmpty());
    int checked = 0;
    for (const QString& line : chains.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The path match is lazy and ends at the first space followed by "<" or by the phrase for
        // empty files, so names with spaces stay whole. "::/Docs/a b.bin <5-9>" gives "/Docs/a
        // b.bin" and "<5-9>".
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^::(/\\S.*?) (<.*|Root directory or empty file)$")).match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const QString path = m.captured(1);
        CEntry* found = nullptr;
        Walk(volume->GetRootEntry(), QString(), [&](CEntry* entry, const QString& ownPath) {
            // Deleted entries are passed over because one may have the same path as a live file,
            // and the chains belong to live files.
            if (!(entry->GetAttributes() & AttrDeleted) && Comparable(ownPath) == Comparable(path))
                found = entry;
        });
        ASSERT_NE(found, nullptr) << path.toStdString();
        bool complete = false;
        const QString runs = ClusterRuns(found, &complete);
        EXPECT_TRUE(complete) << path.toStdString();
        // For an empty file mshowfat prints a phrase instead of runs, and the reader must then
        // report no runs at all.
        const QString expected = m.captured(2).startsWith(QLatin1Char('<')) ? m.captured(2) : QString();
        EXPECT_EQ(runs, expected) << path.toStdString();
        ++checked;
    }
    // A lower bound, so that a truncated answer file cannot pass by checking only a few chains.
    EXPECT_GE(checked, 13);
}

TEST_P(FatMatrix, EntriesAsFlsListsThem)
{
    const QVector<Listed> fls = FlsListing(Answer(".fls"));
    ASSERT_FALSE(fls.isEmpty());
    QStringList expected, own;
    for (const Listed& row : fls)
        expected << row.path + QLatin1Char(' ') + row.line;
    Walk(volume->GetRootEntry(), QString(), [&](CEntry* entry, const QString& path) {
        // Entries marked as not public have no counterpart among the fls rows, since FlsListing
        // drops the made-up names and the label.
        if (!(entry->GetAttributes() & AttrNotPublic))
            own << Comparable(path) + QLatin1Char(' ') + OwnLine(entry);
    });
    // The two sides list in different orders, so both are sorted. Duplicates are kept, so an entry
    // listed twice on one side only still fails. Joining the lines lets gtest show a difference by
    // line.
    expected.sort();
    own.sort();
    EXPECT_EQ(own.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());

    // Names the kernel shows exactly: long names, IBM437 short names, short
    // names written in lower case, and the long names of deleted entries.
    for (const char* path : {"A file with a long name.bin", "Docs/Quarterly report, final version.dat",
                             "Docs/Gr\u00F6\u00DFe.txt", "\u00C4PFEL.TXT", "Deleted with a long name.bin",
                             "_ELSHORT.TXT", "Trash/Inner/two with a long name.bin", "Docs/Deep/Deeper/nested.bin",
                             "Trash/_ne.bin"})
        EXPECT_NE(FindPath(volume, QString::fromUtf8(path)), nullptr) << path;
    CEntry* label = FindChild(volume->GetRootEntry(), QStringLiteral("$Volume"));
    ASSERT_NE(label, nullptr);
    // The label entry's data is the raw 11-byte field, padded with spaces: "FAT16-SPC4" reads back
    // with one trailing space, unlike the trimmed GetLabel.
    EXPECT_EQ(ReadAll(label), name.toUpper().left(11).leftJustified(11, QLatin1Char(' ')).toLatin1());
}

TEST_P(FatMatrix, ContentsAsIcatReadsThem)
{
    const QVector<Listed> fls = FlsListing(Answer(".fls"));
    // Each answer line is an inode, a space and the MD5. The rows of fls tie that inode to a path,
    // and the path leads to the reader's entry.
    QMap<quint64, QByteArray> md5;
    for (const QString& line : Answer(".md5").split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        md5.insert(line.section(QLatin1Char(' '), 0, 0).toULongLong(), line.section(QLatin1Char(' '), 1).toLatin1());
    ASSERT_FALSE(md5.isEmpty());
    QMap<QString, CEntry*> files;
    Walk(volume->GetRootEntry(), QString(), [&](CEntry* entry, const QString& path) {
        if (!(entry->GetAttributes() & (AttrDirectory | AttrNotPublic)))
            files.insert(Comparable(path), entry);
    });
    int compared = 0;
    for (const Listed& row : fls) {
        // Rows without an MD5, such as folders, have nothing to compare.
        if (!md5.contains(row.inode))
            continue;
        CEntry* entry = files.value(row.path);
        ASSERT_NE(entry, nullptr) << row.path.toStdString();
        if (entry->GetStateFlags() & CEntryFAT::StateClusterInUse)
            continue;   // below: another file owns its clusters now
        bool ok = false;
        const QByteArray data = ReadAll(entry, &ok);
        EXPECT_TRUE(ok) << row.path.toStdString();
        EXPECT_EQ(Md5(data), md5.value(row.inode)) << row.path.toStdString();
        ++compared;
    }
    // Entries skipped above are not counted, so this bound shows that enough files were really
    // read.
    EXPECT_GE(compared, 14);
}

// A deleted file whose clusters a newer file took reads as zeros, never as the
// newer file's data, and names that file as the owner of its first cluster.
TEST_P(FatMatrix, DeletedFileWhoseClustersWereTakenReadsAsZeros)
{
    CEntry* reused = FindPath(volume, QStringLiteral("Old/Reused original.bin"));
    CEntry* newcomer = FindPath(volume, QStringLiteral("Newcomer.bin"));
    ASSERT_NE(reused, nullptr);
    ASSERT_NE(newcomer, nullptr);
    EXPECT_TRUE(reused->GetAttributes() & AttrDeleted);
    EXPECT_TRUE(reused->GetStateFlags() & CEntryFAT::StateClusterInUse);
    EXPECT_TRUE(reused->GetStateFlags() & CEntry::StateRunsInvalid);
    EXPECT_EQ(reused->FindClusterOwner(), newcomer);
    // The read must still return the full recorded size, filled with zeros, and not come back
    // short or empty.
    EXPECT_EQ(ReadAll(reused), QByteArray(int(reused->GetTotalSize()), '\0'));
    // Live and intact deleted entries have no owner to look for.
    EXPECT_EQ(newcomer->FindClusterOwner(), nullptr);
    EXPECT_EQ(FindPath(volume, QStringLiteral("Deleted with a long name.bin"))->FindClusterOwner(), nullptr);
}

// A new name here needs an image and its answer files under the same stem, and the image's label
// must be the first 11 characters of the name in upper case.
INSTANTIATE_TEST_SUITE_P(Fat, FatMatrix,
                         ::testing::Values("fat12-360k", "fat12-720k", "fat12-1440k-1fat", "fat12-spc128",
                                           "fat16-spc4", "fat16-4k", "fat32-spc1", "fat32-spc2-1fat", "fat32-4k"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // so "fat32-spc2-1fat" becomes "fat32_spc2_1fat".
                             return QString::fromLatin1(info.param).replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
                         });

} // namespace

namespace {

// Every entry below the root as "path size", sorted.
QStringList Listing(CVolume* volume)
{
    // Nothing is filtered out, so deleted and non-public entries count too. Both sides come from
    // the same reader, so the names need no Comparable.
    QStringList lines;
    Walk(volume->GetRootEntry(), QString(), [&](CEntry* entry, const QString& path) {
        lines << path + QLatin1Char(' ') + QString::number(entry->GetTotalSize());
    });
    lines.sort();
    return lines;
}

} // namespace

// The FAT16 and FAT32 volumes inside an MBR disk mount as they do bare.
TEST(FatMatrixDisk, VolumesInsideAPartitionedDisk)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    const QString disk = MatrixFile(QStringLiteral("disk-fat.img"));
    TOOLKIT_REQUIRE(!disk.isEmpty(), "disk-fat.img was not built (see make_fat_fixtures.sh)");
    CRoot* root = new CRoot;
    CDevice* device = Disk::OpenImage(root, disk);
    ASSERT_NE(device, nullptr);
    QVector<CVolumeFAT*> volumes;
    for (int i = 0; i < device->GetVolumeCount(); ++i)
        if (auto* volume = FatVolumeOf(device, i))
            volumes << volume;
    // Must hold before the loop below indexes volumes[0] and volumes[1]; volumes that are not FAT
    // were left out above.
    ASSERT_EQ(volumes.size(), 2);
    // In the order of the partitions. The second starts 32768 sectors after the first, at sector
    // 34816.
    const struct {
        const char* bare;
        int kind;
        quint64 firstSector;
    } expected[] = {{"fat16-spc4.img", FsFat, 2048}, {"fat32-spc1.img", FsFat32, 2048 + 32768}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].bare);
        CVolumeFAT* inDisk = volumes[i];
        EXPECT_EQ(inDisk->GetFileSystemType(), expected[i].kind);
        EXPECT_EQ(inDisk->GetFirstSector(), expected[i].firstSector);
        // The bare image is opened under the same root as the disk, so both volumes are alive
        // together and can be compared directly.
        CDevice* bareDevice = Disk::OpenImage(root, MatrixFile(QString::fromLatin1(expected[i].bare)));
        CVolumeFAT* bare = FatVolumeOf(bareDevice);
        ASSERT_NE(bare, nullptr);
        EXPECT_EQ(inDisk->GetLabel(), bare->GetLabel());
        EXPECT_EQ(inDisk->GetFreeSpace(), bare->GetFreeSpace());
        EXPECT_EQ(inDisk->GetQualityGrade(nullptr, nullptr), bare->GetQualityGrade(nullptr, nullptr));
        EXPECT_EQ(Listing(inDisk).join(QLatin1Char('\n')).toStdString(), Listing(bare).join(QLatin1Char('\n')).toStdString());
        CEntry* file = FindPath(inDisk, QStringLiteral("A file with a long name.bin"));
        ASSERT_NE(file, nullptr);
        // Equal listings show that the folders were found; reading a file's data also shows that
        // its clusters are located relative to the start of the partition.
        EXPECT_EQ(Md5(ReadAll(file)), Md5(ReadAll(FindPath(bare, QStringLiteral("A file with a long name.bin")))));
    }
    root->DeleteIfIdle();
}

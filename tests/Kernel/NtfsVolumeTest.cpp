// The NTFS volume on images made by mkntfs, ntfscp and the libntfs-3g helper
// (tests/fixtures/make_ntfs_fixtures.sh), with other readers as ground truth:
// ntfsinfo for free clusters, fsstat for the geometry, istat for runs and fls
// for folder contents. Damaged copies of the images must mount as far as they
// can, report what they met and never hang or crash.

#include "HangGuard.h"
#include "NtfsTestSupport.h"
#include "VolumeTestFakes.h"

#include "FS/NTFS/CEntryHandleNTFS.h"
#include "FS/NTFS/CEntryNTFS.h"
#include "FS/NTFS/CVolumeNTFS.h"
#include "Structures/NtfsAttribute.h"
#include "Structures/NtfsFileRecord.h"
#include "Structures/NtfsRunList.h"
#include "Structures/NtfsVolumeRules.h"

#include <QRegularExpression>
#include <QSet>

#include <functional>
#include <random>

#include <gtest/gtest.h>

using namespace Disk;
using namespace NtfsTest;

namespace {

// The number after "key:" in a tool's output; -1 when absent.
qint64 Field(const QString& text, const QString& key, int base = 10)
{
    // The key is escaped, so one with special characters still matches literally, and the first
    // match in the text wins. The digit class admits hexadecimal letters for both bases, and the
    // base decides how the captured digits are read: "Cluster Size: 4096" gives 4096 in base 10.
    const QRegularExpression re(QRegularExpression::escape(key) + QStringLiteral(":\\s*([0-9A-Fa-f]+)"));
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1).toLongLong(nullptr, base) : -1;
}

// The clusters istat lists for the first attribute of that type ("$DATA (128-"),
// sparse ones as 0.
QVector<quint64> IstatClusters(const QString& image, qint64 record, const QString& attribute,
                               const QString& offset = QString())
{
    QStringList args;
    // The Sleuth Kit tools take the volume's start in sectors through -o. An image that is itself
    // a volume passes no option.
    if (!offset.isEmpty())
        args << QStringLiteral("-o") << offset;
    args << image << QString::number(record);
    const QStringList lines = RunText(QStringLiteral("istat"), args).split(QLatin1Char('\n'));
    QVector<quint64> clusters;
    bool inside = false;
    for (const QString& line : lines) {
        // A "Type:" line opens an attribute and the lines below it list its clusters. Once the
        // wanted attribute has been read, the next "Type:" line ends the loop, so the clusters of
        // a second $DATA, such as a named stream, are not added to those of the first.
        if (line.startsWith(QStringLiteral("Type: "))) {
            if (inside)
                break;
            inside = line.contains(attribute);
            continue;
        }
        if (inside)
            for (const QString& word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                clusters.append(word.toULongLong());
    }
    return clusters;
}

// Every cluster of the handle's runs, sparse ones as 0.
QVector<quint64> HandleClusters(CEntryHandleNTFS* handle)
{
    QVector<quint64> starts, lengths, clusters;
    // The two vectors run in parallel: a start of 100 with a length of 3 becomes 100, 101, 102. A
    // sparse run has a marker for a start, which must not be counted up, so it adds one 0 per
    // cluster to match what istat prints.
    handle->GetRuns(&starts, &lengths);
    for (int i = 0; i < starts.size(); ++i)
        for (quint64 c = 0; c < lengths[i]; ++c)
            clusters.append(starts[i] == CEntryHandle::SparseStart ? 0 : starts[i] + c);
    return clusters;
}

// The handle's clusters and istat's agree on those that hold data (istat
// shows the allocated clusters past the data size as 0).
void ExpectIstatClusters(CEntryHandleNTFS* handle, quint32 clusterSize, const QVector<quint64>& istat)
{
    const QVector<quint64> clusters = HandleClusters(handle);
    // Rounds up to whole clusters: 10000 bytes in clusters of 4096 give (10000 + 4095) / 4096 = 3.
    // The totals are compared in full above the values, so a run list that is too long or too
    // short still fails even where the values past the data size are ignored.
    const int used = int((quint64(handle->GetAttributeDataSize()) + clusterSize - 1) / clusterSize);
    EXPECT_EQ(clusters.size(), istat.size());
    EXPECT_EQ(clusters.mid(0, used), istat.mid(0, used));
}

// "record name" of the allocated entries fls lists in a folder (a named
// stream counts as its file), virtual entries left out.
// A set as sorted lines, so that a difference reads well.
std::string Lines(const QSet<QString>& set)
{
    // A QSet has no fixed order. Sorting gives equal sets equal strings, which the comparisons of
    // folder contents rely on.
    QStringList list = set.values();
    list.sort();
    return list.join(QLatin1Char('\n')).toStdString();
}

// Runs fls on one folder record and turns its lines into the same "record name" form that
// Children() makes, so the two sets can be compared directly. If the tool gives no output the set
// is empty.
QSet<QString> FlsFolder(const QString& image, qint64 folder, const QString& offset = QString())
{
    QStringList args{QStringLiteral("-p")};
    if (!offset.isEmpty())
        args << QStringLiteral("-o") << offset;
    args << image << QString::number(folder);
    QSet<QString> names;
    for (const QString& line : RunText(QStringLiteral("fls"), args).split(QLatin1Char('\n'))) {
        // A tab separates the type and address from the name. Lines without one, such as the empty
        // last line, are not entries, and " * " marks a deleted entry.
        const int tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0 || line.startsWith(QStringLiteral("V/V")) || line.contains(QStringLiteral(" * ")))
            continue;
        // A stream is listed as "file:stream". Cutting at the colon leaves the file's name, and
        // the set folds the repeated entry into one.
        const QString name = line.mid(tab + 1).section(QLatin1Char(':'), 0, 0);
        // The record number starts at column 4 and ends at the first dash: in "r/r 64-128-2:" the
        // dash is at 6, so two characters are taken and the result is 64.
        const qint64 record = line.mid(4, line.indexOf(QLatin1Char('-'), 4) - 4).toLongLong();
        names.insert(QStringLiteral("%1 %2").arg(record).arg(name));
    }
    return names;
}

// Gives the folder's entries in the form FlsFolder() uses. The two format strings must stay alike,
// or every comparison with fls fails. Entries with the same record and name count once, so the
// set's size may be below GetChildCount().
QSet<QString> Children(CEntry* folder)
{
    QSet<QString> names;
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        names.insert(QStringLiteral("%1 %2").arg(qint64(child->GetId())).arg(child->GetDisplayName()));
    }
    return names;
}

// Searches by exact display name, case included, and returns the first match or nullptr. The entry
// still belongs to its folder; callers must not delete it.
CEntry* ChildNamed(CEntry* folder, const QString& name)
{
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        if (child->GetDisplayName() == name)
            return child;
    }
    return nullptr;
}

// Asks ifind for the MFT record number behind a path in the image, so the tests need not fix the
// numbers the image builder happened to hand out. Text that does not start with a number, as when
// the path is not found, gives -1.
qint64 Inode(const QString& image, const QString& path)
{
    const QString text = RunText(QStringLiteral("ifind"), {QStringLiteral("-n"), path, image}).trimmed();
    bool ok = false;
    const qint64 n = text.section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
    return ok ? n : -1;
}

// One image and where its volume lies on it. The values go to Mount(), and the name also serves as
// the expected label of an image that is a volume by itself.
struct Fixture {
    const char* name;
    // Power of two of the sector size in bytes: 9 is 512 and 12 is 4096. It must fit the image,
    // since firstSector and sectors are counted in this unit.
    int sectorShift;
    quint64 firstSector; // of the volume on the disk
    quint64 sectors;     // of its partition; 0: the rest of the disk
};

// Holds the root and the in-memory devices a test mounts. Several volumes may be mounted side by
// side, which lets a test compare a damaged copy with a sound twin. NtfsVolumeDamage is an alias
// of this class, so the tool checks in SetUp() and the cleanup in TearDown() apply to those tests
// too.
class NtfsVolume : public ::testing::TestWithParam<Fixture> {
protected:
    // A plain pointer, because TearDown() disposes of it through DeleteIfIdle() and not through
    // delete.
    CRoot* root = new CRoot;
    std::vector<std::unique_ptr<CDevice>> devices;

    void SetUp() override
    {
        TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
        TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
        TOOLKIT_REQUIRE_TOOL("ntfsinfo", "ntfs-3g");
    }
    void TearDown() override
    {
        // The devices were made under the root, so they go first. DeleteIfIdle() must then answer
        // true; a refusal fails the test.
        devices.clear();
        ASSERT_TRUE(root->DeleteIfIdle());
    }

    // Puts a partition on a new in-memory device and has it recognized as NTFS. A count of 0 takes
    // the sectors from first to the end of the disk. The result belongs to the device's objects,
    // not to the test, and is nullptr when no NTFS volume came back.
    CVolumeNTFS* Mount(const QByteArray& disk, int shift, quint64 first, quint64 count = 0)
    {
        return MountInMemory(root, &devices, disk, shift, first, count);
    }

    // Sectors before the volume, as text for the -o option of the Sleuth Kit tools. It is empty
    // for a volume at sector 0, which tells the callers to leave the option out.
    QString Offset(const Fixture& f) { return f.firstSector ? QString::number(f.firstSector) : QString(); }
};

// A message "<volume name>: text"; the name may change while the volume mounts.
bool Reported(const Messages& messages, const QString& text)
{
    // The ": " is part of the comparison, so the text has to be the whole message after the name
    // and not just its tail.
    for (const QString& message : messages.texts)
        if (message.endsWith(QStringLiteral(": ") + text))
            return true;
    return false;
}

// Asks the volume for the sector of one MFT record, counted from the volume's start. The request
// is 12 bytes: the number 1 in 4 bytes, then the record in 8. The reply has the same shape with a
// 4 in front. A reply of another shape gives -2, while -1 is the volume's own answer of all one
// bits for a record it does not have.
qint64 LayoutSector(CVolumeNTFS* volume, qint64 record)
{
    QByteArray request(12, '\0');
    PutLE(request, 0, 1, 4);
    PutLE(request, 4, quint64(record), 8);
    const QByteArray reply = volume->QueryLayout(request);
    if (reply.size() != 12 || ByteReader(reply).LE32(0) != 4)
        return -2;
    return qint64(ByteReader(reply).LE64(4));
}

} // namespace

// Runs once per image. It mounts a sound volume and compares geometry, free space, $MFT's runs,
// the records and the root folder with what independent tools print for the same image. The
// volume's own answers are not used as the expected values where a tool can give them.
TEST_P(NtfsVolume, MountsAndAgreesWithOtherReaders)
{
    const Fixture f = GetParam();
    const QString image = NtfsImage(QString::fromLatin1(f.name));
    TOOLKIT_REQUIRE(!image.isEmpty(), "the NTFS fixture images were not built");
    // Created before the mount, so that messages sent while mounting are collected too.
    Messages messages(root);
    CVolumeNTFS* volume = Mount(ReadImage(image), f.sectorShift, f.firstSector, f.sectors);
    ASSERT_NE(volume, nullptr);
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join(QLatin1Char('\n')).toStdString();

    quint64 passed = 0, done = 0;
    // The set of passed checks is compared as a whole mask, so one check that fails or is left out
    // on a sound image shows up here.
    EXPECT_EQ(volume->GetQualityGrade(&passed, &done), HealthExcellent);
    EXPECT_EQ(passed, quint64(NtfsHealthChecksDone));
    EXPECT_FALSE(volume->IsDamaged());
    EXPECT_TRUE(volume->IsGoodQuality());
    EXPECT_TRUE(volume->GetMountFlags() & NtfsMountMainInUse);
    EXPECT_TRUE(volume->GetMountFlags() & NtfsMountFromMft);
    EXPECT_EQ(volume->GetMajorVersion(), 3);
    EXPECT_EQ(volume->GetMinorVersion(), 1);

    // Geometry and free space as the other readers see them.
    const QString offset = Offset(f);
    QStringList at;
    if (!offset.isEmpty())
        at << QStringLiteral("-o") << offset;
    const QString fsstat = RunText(QStringLiteral("fsstat"), at + QStringList{image});
    // The range names the last sector and starts at 0, hence the 1 added below: "0 - 99" means 100
    // sectors.
    const QRegularExpressionMatch range = QRegularExpression(QStringLiteral("Total Sector Range: 0 - (\\d+)")).match(fsstat);
    ASSERT_TRUE(range.hasMatch()) << fsstat.toStdString();
    EXPECT_EQ(volume->GetTotalSectors(), range.captured(1).toULongLong() + 1);
    EXPECT_EQ(qint64(volume->GetClusterSize()), Field(fsstat, QStringLiteral("Cluster Size")));
    EXPECT_EQ(qint64(volume->GetFileRecordSize()), Field(fsstat, QStringLiteral("Size of MFT Entries")));
    EXPECT_EQ(qint64(volume->GetBootInfo().mftCluster), Field(fsstat, QStringLiteral("First Cluster of MFT")));
    // fsstat prints the serial number in hexadecimal. The mask keeps the low 32 bits, the part
    // compared with GetSerialNumber().
    EXPECT_EQ(qint64(volume->GetSerialNumber()),
              Field(fsstat, QStringLiteral("Volume Serial Number"), 16) & 0xFFFFFFFF);
    EXPECT_EQ(volume->GetLabel(), QString::fromLatin1(f.firstSector ? "part" : f.name));
    EXPECT_EQ(volume->GetBootInfo().hiddenSectors, f.firstSector);

    // ntfsinfo and ntfscluster are run without an offset, so for the partitioned disk they get the
    // image "part", which holds the volume by itself.
    QString partImage = image;
    if (f.firstSector)
        partImage = NtfsImage(QStringLiteral("part"));
    const QString info = RunText(QStringLiteral("ntfsinfo"), {QStringLiteral("-m"), partImage});
    const qint64 free = Field(info, QStringLiteral("Free Clusters"));
    ASSERT_GT(free, 0) << info.toStdString();
    EXPECT_EQ(volume->GetFreeSpace(), quint64(free) * volume->GetClusterSize());
    EXPECT_FALSE(volume->IsClusterFree(volume->GetBootInfo().mftCluster));
    quint64 lastCluster = 0;
    volume->GetClusterGeometry(nullptr, &lastCluster, nullptr);
    // This cluster reads as used and the one before it as free, so a bitmap position that is off
    // by one at the end fails one of the two checks.
    EXPECT_FALSE(volume->IsClusterFree(lastCluster));
    EXPECT_TRUE(volume->IsClusterFree(lastCluster - 1)) << "mkntfs leaves the end of the volume free";
    if (TestUtil::ToolAvailable(QStringLiteral("ntfscluster"))) {
        const NtfsBootInfo& boot = volume->GetBootInfo();
        // Samples the starts of $MFT and its mirror, a cluster near the middle and the one before
        // the last. ntfscluster names the owner of a cluster, so finding none has to agree with a
        // clear bit in the bitmap.
        for (quint64 c : {boot.mftCluster, boot.mirrorCluster, lastCluster / 2 + 1, lastCluster - 1}) {
            const QString owner = RunText(QStringLiteral("ntfscluster"), {QStringLiteral("-c"), QString::number(c),
                                                                         partImage});
            EXPECT_EQ(volume->IsClusterFree(c), owner.contains(QStringLiteral("no inode found"))) << c;
        }
    }

    // $MFT's runs, and where each record lies, as istat decodes them.
    const QVector<quint64> mft = IstatClusters(image, 0, QStringLiteral("$DATA (128-"), offset);
    ASSERT_FALSE(mft.isEmpty());
    ExpectIstatClusters(volume->GetMftData(), volume->GetClusterSize(), mft);
    const quint64 cluster = volume->GetClusterSize(), sector = volume->GetSectorSize();
    for (qint64 record : {qint64(0), qint64(5), qint64(16), volume->GetMftRecordCount() - 1}) {
        SCOPED_TRACE(record);
        // A record's byte offset in $MFT picks the cluster from istat's list, and the remainder is
        // the place inside it. With 1024-byte records, 4096-byte clusters and 512-byte sectors,
        // record 5 is at byte 5120: index 1, remainder 1024. If that cluster is number 5, the
        // sector is (20480 + 1024) / 512 = 42.
        const quint64 byte = quint64(record) * volume->GetFileRecordSize();
        EXPECT_EQ(LayoutSector(volume, record), qint64((mft[int(byte / cluster)] * cluster + byte % cluster) / sector));
    }
    // The first record number past the end must be refused and not worked out from the last run.
    EXPECT_EQ(LayoutSector(volume, volume->GetMftRecordCount()), -1);

    // Every record in use passes the strict check.
    QByteArray bitmap(int((volume->GetMftRecordCount() + 7) / 8), '\0');
    int error = 0;
    // One bit per record, rounded up to whole bytes by the size above: 27 records need (27 + 7) /
    // 8 = 4 bytes.
    ASSERT_TRUE(volume->GetMftBitmap()->ReadStream(0, quint32(bitmap.size()), bitmap.data(), &error));
    QByteArray record(int(volume->GetFileRecordSize()), '\0');
    int inUse = 0;
    for (qint64 n = 0; n < volume->GetMftRecordCount(); ++n) {
        // The lowest bit of a byte stands for its first record: record 10 is in byte 1 under the
        // mask 1 << 2. Unused records are skipped, as they need not hold a valid record.
        if (!(quint8(bitmap[int(n / 8)]) & (1 << (n % 8))))
            continue;
        ++inUse;
        // Starts with all bits set, so a call that returns without writing the flags fails the
        // comparison with 0.
        quint16 types = 0, flags = 0xFFFF;
        EXPECT_TRUE(volume->ReadCheckedRecord(n, record.data(), true, &types, &flags)) << n;
        EXPECT_EQ(flags, 0u) << n;
    }
    // If the bitmap came back as zeros, the loop would check nothing and still pass. This lower
    // limit rules that out.
    EXPECT_GE(inUse, 16);

    // The root folder, read through its index, lists what fls lists.
    CEntry* rootEntry = volume->GetRootEntry();
    ASSERT_NE(rootEntry, nullptr);
    // Record 5 is the root folder in NTFS. The sets are compared as sorted text, so record numbers
    // and names both have to match.
    EXPECT_EQ(Lines(Children(rootEntry)), Lines(FlsFolder(image, 5, offset)));
    CEntry* small = ChildNamed(rootEntry, QStringLiteral("small.txt"));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->GetTotalSize(), 24u);
    // Exactly the file's 24 bytes, newline included. There is no terminating zero, so the length
    // is passed on when the text is compared.
    char text[24];
    ASSERT_TRUE(small->ReadData(0, sizeof(text), text, &error));
    EXPECT_EQ(QByteArray(text, sizeof(text)), QByteArray("hello from a small file\n"));
    CEntry* large = ChildNamed(rootEntry, QStringLiteral("large.bin"));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->GetTotalSize(), 300000u);
    // Stands last on purpose of order: the block above is passed over when ntfscluster is absent,
    // and here its absence is reported after the other checks have run.
    TOOLKIT_REQUIRE_TOOL("ntfscluster", "ntfs-3g");
}

// Each entry gives name, sector shift, first sector and sector count. "4kn" has 4096-byte sectors,
// and "disk" holds its volume in a partition that starts at sector 2048 and is 32768 sectors, or
// 16 MiB, long.
INSTANTIATE_TEST_SUITE_P(Images, NtfsVolume,
                         ::testing::Values(Fixture{"c512", 9, 0, 0}, Fixture{"c4k", 9, 0, 0}, Fixture{"c64k", 9, 0, 0},
                                           Fixture{"4kn", 12, 0, 0}, Fixture{"disk", 9, 2048, 32768}),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                             return std::string("ntfs_") + info.param.name;
                         });

using NtfsVolumeDamage = NtfsVolume;

// Clears the main boot sector and expects the mount to go on from the copy in the last sector.
// This suite uses TEST_F on a class made for parameters, which works as long as the tests do not
// call GetParam().
TEST_F(NtfsVolumeDamage, MountsFromTheSpareBootSector)
{
    const QString image = NtfsImage(QStringLiteral("c4k"));
    TOOLKIT_REQUIRE(!image.isEmpty(), "the NTFS fixture images were not built");
    const QByteArray sound = ReadImage(image);
    QByteArray damaged = sound;
    damaged.replace(0, 512, QByteArray(512, '\0'));

    // Mounted before the message collector exists, so that what is collected comes from the
    // damaged copy.
    CVolumeNTFS* twin = Mount(sound, 9, 0);
    Messages messages(root);
    CVolumeNTFS* volume = Mount(damaged, 9, 0);
    EXPECT_TRUE(Reported(messages, QStringLiteral("Main boot sector is invalid")))
        << messages.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(volume->GetMountFlags() & NtfsMountSpareInUse);
    EXPECT_TRUE(volume->GetMountFlags() & NtfsMountSparePassed);
    EXPECT_TRUE(volume->IsDamaged());
    quint64 passed = 0;
    volume->GetQualityGrade(&passed, nullptr);
    // Two checks have to be missing from the mask: the one for the main boot sector, and the one
    // that compares both copies, which cannot pass when one is blank. Any other missing bit is a
    // failure.
    EXPECT_EQ(passed, quint64(NtfsHealthChecksDone & ~(NtfsHealthMainBoot | NtfsHealthBootsEqual)));
    EXPECT_EQ(volume->GetTotalSectors(), twin->GetTotalSectors());
    EXPECT_EQ(volume->GetFreeSpace(), twin->GetFreeSpace());
    EXPECT_EQ(Lines(Children(volume->GetRootEntry())), Lines(Children(twin->GetRootEntry())));

    // With both copies gone nothing is mounted, and nothing breaks.
    damaged.replace(damaged.size() - 512, 512, QByteArray(512, '\0'));
    CVolumeNTFS* none = Mount(damaged, 9, 0);
    // Mount() still returns an object here, but one without a root folder. Code that walks a
    // volume has to test GetRootEntry() for null first.
    EXPECT_TRUE(none->IsDamaged());
    EXPECT_EQ(none->GetRootEntry(), nullptr);
    EXPECT_TRUE(Reported(messages, QStringLiteral("Error in NTFS bootstrap process")));
}

// A fragmented $MFT, a file whose $DATA lies in three records of an attribute
// list, hard links whose names overflow into an extension record, a large
// folder with INDX records and a deleted file.
TEST_F(NtfsVolumeDamage, AttributeListsAndFragmentsAgreeWithIstat)
{
    const QString image = NtfsImage(QStringLiteral("tool"));
    TOOLKIT_REQUIRE(!image.isEmpty(), "the helper image was not built (ntfs-3g-dev and a C compiler needed)");
    const QByteArray bytes = ReadImage(image);
    CVolumeNTFS* volume = Mount(bytes, 9, 0);
    ASSERT_FALSE(volume->IsDamaged());
    ExpectIstatClusters(volume->GetMftData(), volume->GetClusterSize(),
                        IstatClusters(image, 0, QStringLiteral("$DATA (128-")));
    // Shows that the image really is fragmented. With $MFT in one run, the comparison with istat
    // would say little.
    EXPECT_GT(volume->GetMftData()->GetRunCount(), 10);

    const qint64 huge = Inode(image, QStringLiteral("d/huge"));
    ASSERT_GT(huge, 0);
    CEntryHandleNTFS data(volume, volume->GetClusterByteShift());
    // The null name of length 0 asks for the file's unnamed stream. The attribute list has to be
    // followed for this, since the base record holds just the first part of the runs.
    ASSERT_TRUE(volume->LoadAttribute(huge, NtfsData, nullptr, 0, &data, true));
    EXPECT_EQ(data.GetAttributeDataSize(), 2457600);
    ExpectIstatClusters(&data, volume->GetClusterSize(), IstatClusters(image, huge, QStringLiteral("$DATA (128-")));
    QByteArray content(2457600, '\0');
    int error = 0;
    ASSERT_TRUE(data.ReadStream(0, quint32(content.size()), content.data(), &error));
    // Matching run lists do not prove that reading across them works, so the content is compared
    // byte by byte with icat's output.
    EXPECT_EQ(content, FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("icat")), {image, QString::number(huge)}));

    CEntry* d = ChildNamed(volume->GetRootEntry(), QStringLiteral("d"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Lines(Children(d)), Lines(FlsFolder(image, qint64(d->GetId()))));
    // The fixed total of 342 catches an image that was built short, where both readers would agree
    // on too few entries. "huge", "sub" and the long-named links are among them.
    EXPECT_EQ(Children(d).size(), 300 + 40 + 2);
    CEntry* sub = ChildNamed(d, QStringLiteral("sub"));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetChildCount(), 0) << "the deleted file is not listed";

    // The hard-linked file: names and size from its base and extension records.
    const qint64 hub = Inode(image, QStringLiteral("hub"));
    CEntry* link = ChildNamed(d, QStringLiteral("a_hard_link_with_a_long_name_40"));
    ASSERT_NE(link, nullptr);
    // A hard link is another name for the same MFT record, so the entry found in "d" must carry
    // the record number ifind gives for "hub".
    EXPECT_EQ(qint64(link->GetId()), hub);
    // Built by hand with a record number and no parent folder, so name and size can come from
    // nowhere but the record. No folder owns it, so the test deletes it.
    auto* entry = new CEntryNTFS(volume, nullptr, hub, nullptr, 0, 0, 0);
    EXPECT_TRUE(volume->FillEntryFromRecord(entry, true));
    EXPECT_EQ(entry->GetTotalSize(), 100u);
    // The record holds many names of equal standing, and which one becomes the display name is
    // left open.
    EXPECT_TRUE(entry->GetDisplayName().startsWith(QStringLiteral("a_hard_link_with_a_long_name_"))
                || entry->GetDisplayName() == QStringLiteral("hub"));
    delete entry;

    // A record past the first fragment of $MFT lies in pieces of the volume
    // that cover it exactly.
    QVector<quint64> starts, lengths;
    QByteArray record(int(volume->GetFileRecordSize()), '\0');
    quint16 types = 0, flags = 0;
    ASSERT_TRUE(volume->GetRecordByteRuns(huge, record.data(), &types, &flags, &starts, &lengths));
    ASSERT_EQ(starts.size(), 1);
    // GetRecordByteRuns() answers in bytes and LayoutSector() in sectors of 512. The volume starts
    // at byte 0 of this image, so the same number can index the image below.
    EXPECT_EQ(starts[0], quint64(LayoutSector(volume, huge)) * 512);
    EXPECT_EQ(bytes.mid(int(starts[0]), 4), QByteArray("FILE"));
}

namespace {

// Applies the change to the fixed-up copy of an MFT record or INDX record at
// byte `at` of the image and protects it again.
void ChangeRecord(QByteArray& image, qint64 at, int size, const std::function<void(QByteArray&)>& change)
{
    QByteArray record = image.mid(int(at), size);
    // In the header of both record kinds, the word at 4 is the offset of the update sequence array
    // and the word at 6 its length in words. They are read before the change, which may overwrite
    // them.
    const quint16 usaOffset = quint16(ByteReader(record).LE16(4)), usaCount = quint16(ByteReader(record).LE16(6));
    // On disk the last two bytes of each 512-byte sector hold the sequence number. This puts the
    // real bytes back, so the change works on true content and its edits there are not lost when
    // the record is protected again.
    NTFS_ApplyFixups(record.data(), size_t(size), usaOffset, usaCount);
    change(record);
    // Protected as the sound record was, whatever the change did to the header.
    ASSERT_TRUE(NTFS_ProtectRecord(record.data(), size_t(size), usaOffset, usaCount));
    // The record keeps its size, so the offsets of other records stay valid. A failed assertion
    // above leaves just this helper, with the image unchanged; the caller goes on.
    image.replace(int(at), size, record);
}

} // namespace

// Puts three kinds of damage into one image: an index that loops, a broken run list and a bad
// update sequence count. The sound twin supplies the places to damage and the expected results.
// What lies before the damage must still load, the errors must be named, and the rest of the
// volume must read as before.
TEST_F(NtfsVolumeDamage, DamagedRecordsGiveErrorsAndTheVolumeKeepsWorking)
{
    const QString image = NtfsImage(QStringLiteral("tool"));
    TOOLKIT_REQUIRE(!image.isEmpty(), "the helper image was not built (ntfs-3g-dev and a C compiler needed)");
    const QByteArray sound = ReadImage(image);
    CVolumeNTFS* twin = Mount(sound, 9, 0);
    const qint64 huge = Inode(image, QStringLiteral("d/huge"));
    CEntry* dTwin = ChildNamed(twin->GetRootEntry(), QStringLiteral("d"));
    ASSERT_NE(dTwin, nullptr);
    const qint64 dRecord = qint64(dTwin->GetId());
    const int recordSize = int(twin->GetFileRecordSize());
    // Byte offset of a record in the image. Multiplying by 512 is enough because the volume has
    // 512-byte sectors and starts at the beginning of the image.
    auto recordAt = [&](qint64 n) { return LayoutSector(twin, n) * 512; };

    // The first INDX record of "d" ends with a subnode that is itself: a loop.
    CEntryHandleNTFS allocation(twin, twin->GetClusterByteShift());
    ASSERT_TRUE(twin->LoadAttribute(dRecord, NtfsIndexAllocation, kNtfsIndexName, 4, &allocation, true));
    // TranslatePosition() turns an offset in the attribute into a sector, so offset 0 leads to the
    // INDX record with VCN 0.
    const qint64 indx = allocation.TranslatePosition(0) * 512;
    QByteArray damaged = sound;
    ChangeRecord(damaged, indx, 4096, [](QByteArray& b) {
        const ByteReader r(b);
        // The node header starts at 0x18. The bytes in use, at 0x1C, and the offset of the first
        // entry, at 0x18, are both counted from there: an offset of 0x28 puts the first entry at
        // 0x40.
        const quint32 inUse = r.LE32(0x1C);
        quint32 at = 0x18 + r.LE32(0x18);
        // Steps from entry to entry by the length at +8 until the entry with flag 2, which ends
        // the node. The bound stops the walk if no such entry comes.
        while (at < 0x18 + inUse && !(r.LE16(at + 12) & 2))
            at += r.LE16(at + 8);
        // An end entry has 16 bytes and no key. A subnode's VCN takes 8 more at its end, so the
        // length becomes 24 and the VCN goes to +16.
        PutLE(b, at + 8, 24, 2);
        // 3 combines flag 2, last entry, with flag 1, has a subnode. Without flag 1 the VCN
        // written next would be ignored.
        PutLE(b, at + 12, 3, 2);
        // VCN 0 is this very record, which closes the loop.
        PutLE(b, at + 16, 0, 8);
        // The node grew by the 8 bytes of the VCN. With the old size, the end entry would reach
        // past the bytes in use and be damaged in a different way than intended.
        PutLE(b, 0x1C, inUse + 8, 4);
        // Marks the node as one that has children, to agree with the entry that now points to one.
        PutLE(b, 0x18 + 12, 1, 1);
    });
    // The pieces of "huge" after its base record, from its attribute list.
    QVector<qint64> pieces;
    const QRegularExpression piece(QStringLiteral("Type: 128-\\d+\\s+MFT Entry: (\\d+)\\s+VCN: (\\d+)"));
    auto matches = piece.globalMatch(RunText(QStringLiteral("istat"), {image, QString::number(huge)}));
    while (matches.hasNext()) {
        const QRegularExpressionMatch m = matches.next();
        // An attribute list names one entry per piece of $DATA. The piece at VCN 0 is the start of
        // the file, so those with a higher VCN are the continuations, in file order.
        if (m.captured(2).toLongLong() > 0)
            pieces.append(m.captured(1).toLongLong());
    }
    ASSERT_EQ(pieces.size(), 2) << "the helper no longer spreads $DATA over three records";
    const QVector<quint64> hugeClusters = [&] {
        CEntryHandleNTFS h(twin, twin->GetClusterByteShift());
        twin->LoadAttribute(huge, NtfsData, nullptr, 0, &h, true);
        return HandleClusters(&h);
    }();
    // The second piece's run list ends in a pair with 9 offset bytes instead
    // of its end mark; the third piece has a damaged update sequence count.
    int secondPieceClusters = 0;
    ChangeRecord(damaged, recordAt(pieces[0]), recordSize, [&](QByteArray& b) {
        // A result of 0 means not found; it cannot be a real position, since the record header
        // lies there.
        const size_t at = NTFS_FindAttribute(b.constData(), size_t(recordSize), NtfsData, nullptr, 0, 0xFFFF);
        ASSERT_NE(at, 0u);
        const ByteReader r(b);
        // The word at +0x20 of a non-resident attribute is the offset of its run list. Taken from
        // the attribute's length at +4, it leaves the number of bytes the decoder may read.
        const size_t pairs = at + r.LE16(at + 0x20);
        const NtfsDecodedRuns runs = NTFS_DecodeRunList(reinterpret_cast<const quint8*>(b.constData()) + pairs,
                                                        r.LE32(at + 4) - r.LE16(at + 0x20));
        ASSERT_EQ(runs.error, NtfsRunListError::None);
        secondPieceClusters = int(runs.clusters);
        // runs.bytes includes the end mark, so the last of those bytes is the 0 to replace. In
        // 0x91 the low half asks for 1 length byte and the high half for 9 offset bytes, more than
        // a 64-bit number has.
        PutLE(b, int(pairs + runs.bytes - 1), 0x91, 1);
    });
    // Written straight into the image and not through ChangeRecord(), which would protect the
    // record again with the old count. A sound count is one more than the number of 512-byte
    // sectors, so 3 for a record of 1024 bytes.
    PutLE(damaged, int(recordAt(pieces[1])) + 6, 9, 2);

    Messages messages(root);
    CVolumeNTFS* volume = Mount(damaged, 9, 0);
    ASSERT_FALSE(volume->IsDamaged()) << "the metadata records are sound";
    CEntry* d = ChildNamed(volume->GetRootEntry(), QStringLiteral("d"));
    ASSERT_NE(d, nullptr);
    d->GetChildCount(); // ends, whatever it found
    // Entries below the looping node may be found or lost, so no exact number is expected, just
    // fewer than in the sound folder.
    EXPECT_LT(Children(d).size(), Children(dTwin).size());
    EXPECT_TRUE(Reported(messages, QStringLiteral("MFT INDX(VCN=0): the index of folder #%1 loops").arg(dRecord)))
        << messages.texts.join(QLatin1Char('\n')).toStdString();

    // The runs before the damaged pair stay loaded; the error is named.
    CEntryHandleNTFS data(volume, volume->GetClusterByteShift());
    // Loading still answers true when a later piece is damaged. A caller that needs the whole file
    // has to compare the loaded clusters with the data size.
    EXPECT_TRUE(volume->LoadAttribute(huge, NtfsData, nullptr, 0, &data, true));
    const QVector<quint64> loaded = HandleClusters(&data);
    EXPECT_EQ(loaded, hugeClusters.mid(0, loaded.size()));
    // The comparison above would also pass for an empty list, so the length is fixed too: 215
    // clusters from the base record, the second piece in full up to the damaged pair, and nothing
    // from the third.
    EXPECT_EQ(loaded.size(), 215 + secondPieceClusters);
    EXPECT_TRUE(Reported(messages, QStringLiteral("MFT record #%1: attribute 0x80 holds an invalid mapping pair")
                                   .arg(pieces[0])))
        << messages.texts.join(QLatin1Char('\n')).toStdString();
    quint16 types = 0, flags = 0;
    QByteArray record(recordSize, '\0');
    EXPECT_FALSE(volume->ReadCheckedRecord(pieces[1], record.data(), true, &types, &flags));
    // An exact comparison: the record is refused for its update sequence alone, with no further
    // faults added.
    EXPECT_EQ(flags, quint16(NtfsCheckUpdateSequence));

    // The rest of the volume reads as before.
    EXPECT_EQ(Lines(Children(volume->GetRootEntry())), Lines(Children(twin->GetRootEntry())));
    EXPECT_EQ(volume->GetFreeSpace(), twin->GetFreeSpace());
}

// A boot sector that counts 2^40 sectors in a partition of 16 MiB, over a
// $Bitmap whose data is one sparse run as long as that count needs: free space
// is counted over the clusters the partition holds, not over 16 GiB of zeros.
TEST_F(NtfsVolumeDamage, FreeSpaceCountsTheClustersThePartitionHolds)
{
    const QString image = NtfsImage(QStringLiteral("c4k"));
    TOOLKIT_REQUIRE(!image.isEmpty(), "the NTFS fixture images were not built");
    const QByteArray sound = ReadImage(image);
    CVolumeNTFS* twin = Mount(sound, 9, 0);
    ASSERT_EQ(twin->GetClusterSize(), 4096u);
    // At 8 sectors per cluster, 2^40 sectors make 2^37 clusters, and 8 bits to a byte make that
    // 2^34 bytes.
    const quint64 bitmapBytes = quint64(1) << 34;   // one bit for each of the 2^37 clusters

    QByteArray damaged = sound;
    // The total sector count is the 8-byte field at 0x28 of the boot sector.
    PutLE(damaged, 0x28, quint64(1) << 40, 8);
    // Record 6 is $Bitmap.
    ChangeRecord(damaged, LayoutSector(twin, 6) * 512, int(twin->GetFileRecordSize()), [&](QByteArray& b) {
        const size_t at = NTFS_FindAttribute(b.constData(), size_t(b.size()), NtfsData, nullptr, 0, 0xFFFF);
        ASSERT_NE(at, 0u);
        const ByteReader r(b);
        const int pairs = int(at + r.LE16(at + 0x20));
        // The new run list takes 5 bytes: one header byte, three for the length and the end mark.
        // It has to fit into the attribute's present length, which is not changed.
        ASSERT_GE(int(at + r.LE32(at + 4)) - pairs, 5) << "no room for one sparse run";
        // The last VCN is one less than the number of clusters: 2^34 / 4096 - 1 = 4194303.
        PutLE(b, int(at) + 0x18, bitmapBytes / 4096 - 1, 8);
        // Allocated, data and initialized size. They have to agree with the run, or the attribute
        // could be rejected or cut short before free space is counted.
        for (int field : {0x28, 0x30, 0x38})
            PutLE(b, int(at) + field, bitmapBytes, 8);
        // 0x03 means 3 length bytes and no offset bytes, and a run without an offset is sparse.
        PutLE(b, pairs, 0x03, 1);
        // 2^22 clusters are 0x400000. Run lengths are signed, and the top bit of the three bytes
        // is clear, so the number stays positive.
        PutLE(b, pairs + 1, bitmapBytes / 4096, 3);
        PutLE(b, pairs + 4, 0, 1);
    });

    CVolumeNTFS* volume = Mount(damaged, 9, 0);
    ASSERT_NE(volume->GetVolumeBitmap(), nullptr);
    ASSERT_EQ(volume->GetVolumeBitmap()->GetAttributeDataSize(), qint64(bitmapBytes));
    quint64 free = 0;
    HangGuard::Run("counting the free clusters", [&] { free = volume->GetFreeSpace(); });
    // A sparse bitmap reads as zeros, so each cluster counts as free and the result is the size of
    // the partition, which here is the whole image.
    EXPECT_EQ(free, quint64(sound.size()));
}

// Spoils record 0 of the main $MFT and leaves the mirror's bytes alone. The mount must not switch
// to the mirror by itself; the metadata comes from there after SelectCopy() asks for it.
TEST_F(NtfsVolumeDamage, FirstRecordsFromTheMirrorOnlyWhenChosen)
{
    const QString image = NtfsImage(QStringLiteral("c4k"));
    TOOLKIT_REQUIRE(!image.isEmpty(), "the NTFS fixture images were not built");
    const QByteArray sound = ReadImage(image);
    CVolumeNTFS* twin = Mount(sound, 9, 0);
    QByteArray damaged = sound;
    // Overwrites the "FILE" signature at the start of record 0, which is enough to make the record
    // invalid.
    damaged.replace(int(twin->GetBootInfo().mftCluster * twin->GetClusterSize()), 4, "XXXX");

    Messages messages(root);
    CVolumeNTFS* volume = Mount(damaged, 9, 0);
    EXPECT_TRUE(volume->IsDamaged());
    EXPECT_TRUE(Reported(messages, QStringLiteral("Main $MFT is not valid")));
    EXPECT_TRUE(Reported(messages, QStringLiteral("$MFT mirror is not valid")));
    EXPECT_EQ(volume->GetMftData(), nullptr);

    // A value that is no copy number, so the check below shows that it was written.
    quint8 current = 9;
    quint8 copies = 0;
    // The copies are numbered 0 and 1, so 2 is refused. The call still reports how many copies
    // there are and which one is in use.
    EXPECT_FALSE(volume->SelectCopy(2, &copies, &current));
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(current, 0);
    ASSERT_TRUE(volume->SelectCopy(1, 0, &current));
    EXPECT_TRUE(volume->GetMountFlags() & NtfsMountFromMirror);
    EXPECT_TRUE(volume->IsDamaged()) << "damage stays for the life of the volume";
    ASSERT_NE(volume->GetMftData(), nullptr);
    // Runs from the mirror have to equal the twin's, since both copies of record 0 describe the
    // same $MFT.
    EXPECT_EQ(HandleClusters(volume->GetMftData()), HandleClusters(twin->GetMftData()));
    EXPECT_EQ(Lines(Children(volume->GetRootEntry())), Lines(Children(twin->GetRootEntry())));
    // The same copy again does not remount: the root stays the same object.
    CEntry* rootEntry = volume->GetRootEntry();
    ASSERT_TRUE(volume->SelectCopy(1, 0, &current));
    EXPECT_EQ(current, 1);
    // A remount would replace the root entry, and pointers to entries held elsewhere would no
    // longer fit.
    EXPECT_EQ(volume->GetRootEntry(), rootEntry);
}

// Works on a volume inside a partition, so an answer that mixes up volume and disk positions
// shows. In turn it checks the layout query, a rebuilt boot record, the resize limits, the search
// for the last used cluster, and saving and loading the volume's state.
TEST_F(NtfsVolumeDamage, LayoutBootRecordResizeAndSavedState)
{
    const QString image = NtfsImage(QStringLiteral("disk"));
    TOOLKIT_REQUIRE(!image.isEmpty(), "the NTFS fixture images were not built");
    TOOLKIT_REQUIRE_TOOL("ntfsresize", "ntfs-3g");
    const QByteArray disk = ReadImage(image);
    CVolumeNTFS* volume = Mount(disk, 9, 2048, 32768);
    ASSERT_FALSE(volume->IsDamaged());

    const QByteArray layout = volume->QueryLayout(QByteArray());
    ASSERT_EQ(layout.size(), 48);
    const ByteReader l(layout);
    EXPECT_EQ(l.LE32(0), 1u);
    EXPECT_EQ(l.LE64(4), volume->GetBootInfo().mftCluster);
    EXPECT_EQ(qint64(l.LE32(12)), volume->GetMftRecordCount());
    EXPECT_EQ(l.LE64(24), volume->GetBootInfo().mirrorCluster);
    EXPECT_EQ(l.LE32(40), volume->GetFileRecordSize());
    QByteArray last(4, '\0');
    // The reply to a request of four zero bytes is a 4-byte 5 followed by the last record number
    // in 8 bytes, lowest first. The expected text writes that number as a single byte and seven
    // zeros, so it holds for volumes of up to 256 records: with 64 records, 63 becomes "3f".
    EXPECT_EQ(volume->QueryLayout(last).toHex(),
              QByteArray("05000000") + QByteArray::number(volume->GetMftRecordCount() - 1, 16).rightJustified(2, '0')
                  + QByteArray("00000000000000"));
    PutLE(last, 0, 7, 4);
    EXPECT_TRUE(volume->QueryLayout(last).isEmpty());

    // A fresh boot record equals mkntfs's in every header field.
    QByteArray built;
    int size = 0;
    // Starts at 1 because the right answer is 0; an output that was not written would otherwise
    // pass.
    quint64 primary = 1, backup = 0;
    ASSERT_TRUE(volume->GetBootRecordInfo(&built, &size, &primary, &backup));
    EXPECT_EQ(size, 512);
    EXPECT_EQ(primary, 0u);
    // The copy is in the last of the partition's 32768 sectors, counted from the partition's start
    // and not the disk's.
    EXPECT_EQ(backup, quint64(32767) * 512);
    const QByteArray original = disk.mid(2048 * 512, 512);
    EXPECT_EQ(built.mid(0x0B, 0x0D).toHex(), original.mid(0x0B, 0x0D).toHex()) << "sector and cluster fields";
    // The two ranges leave out bytes 0x18 to 0x1B, which hold sectors per track and the number of
    // heads.
    EXPECT_EQ(built.mid(0x1C, 0x50 - 0x1C).toHex(), original.mid(0x1C, 0x50 - 0x1C).toHex());
    char copy[512];
    quint64 offset = 0;
    ASSERT_TRUE(volume->ReadBootRecord(1, copy, &offset, nullptr));
    EXPECT_EQ(offset, quint64(32767) * 512);
    EXPECT_EQ(QByteArray(copy, 512), original);

    // Shrinking never goes below what a resizer that moves data needs; the
    // rest of the disk is room to grow.
    quint64 smallest = 0, largest = 0, growth = 0;
    EXPECT_TRUE(volume->GetResizeLimits(&smallest, &largest, &growth));
    const QString resize = RunText(QStringLiteral("ntfsresize"), {QStringLiteral("-i"), QStringLiteral("-f"),
                                                                  NtfsImage(QStringLiteral("part"))});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("resize at (\\d+) bytes")).match(resize);
    ASSERT_TRUE(m.hasMatch()) << resize.toStdString();
    // The limits are in sectors and ntfsresize reports bytes, hence the factor of 512.
    EXPECT_GE(smallest * 512, m.captured(1).toULongLong());
    EXPECT_LT(smallest, volume->GetTotalSectors());
    // The sectors from the partition's start to the end of the disk, less one, which the copy of
    // the boot sector takes after the volume.
    EXPECT_EQ(largest, quint64(disk.size() / 512 - 2048 - 1));
    EXPECT_EQ(growth, quint64(volume->GetVolumeBitmap()->GetClusterCount() + 1) << 3);

    // The last used cluster of a range is the one a walk of every bit finds
    // (the range's first when none is used), also where a range starts or
    // ends inside a byte or lies past the bitmap's end.
    CEntryHandleNTFS* bitmap = volume->GetVolumeBitmap();
    std::vector<char> bits(size_t(bitmap->GetDataSize()));
    int readError = 0;
    ASSERT_TRUE(bitmap->Read(0, quint32(bits.size()), bits.data(), &readError) && !readError);
    const qint64 bitCount = qint64(bits.size()) * 8;
    // The plain bit-by-bit search used as the expected result. It stops at the bitmap's last bit
    // when the range goes further, and keeps the range's first cluster when it meets no set bit.
    auto walked = [&](qint64 first, qint64 last) {
        qint64 found = first;
        for (qint64 b = first; b <= qMin(last, bitCount - 1); ++b)
            if ((quint8(bits[size_t(b >> 3)]) >> (b & 7)) & 1)
                found = b;
        return found;
    };
    const qint64 used = walked(0, bitCount - 1);
    ASSERT_GT(used, 16);
    // Ranges that end on, just before or past the last used cluster, and two with nothing used,
    // one of them reaching 4096 bits past the bitmap. {3, 5} stays inside byte 0, and {0, 9} ends
    // on bit 1 of byte 1.
    const std::pair<qint64, qint64> ranges[] = {{1, bitCount - 1}, {1, used}, {1, used - 1}, {used - 3, used + 100},
                                                {used + 1, bitCount - 1}, {used + 1, bitCount + 4096}, {3, 5},
                                                {0, 9}, {used - 70, used - 1}};
    for (const auto& range : ranges)
        EXPECT_EQ(bitmap->FindLastSetBit(range.first, range.second), walked(range.first, range.second))
            << range.first << ".." << range.second;

    // Saved and loaded into another volume of the same disk.
    volume->GetRootEntry()->GetChildCount();
    VolumeFakes::MemoryStream stream;
    ASSERT_TRUE(volume->SaveToStream(&stream));
    // This volume has already been mounted from the disk, so loading replaces a state that is in
    // use and does not fill an empty object.
    CVolumeNTFS* loaded = Mount(disk, 9, 2048, 32768);
    ASSERT_TRUE(loaded->LoadFromStream(&stream, 93));
    // Reading must use up exactly what was written. A field that one side has and the other lacks
    // would leave a difference here.
    EXPECT_EQ(stream.position, stream.bytes.size());
    EXPECT_EQ(loaded->GetMountFlags(), volume->GetMountFlags());
    EXPECT_EQ(loaded->GetBootInfo().Pack(), volume->GetBootInfo().Pack());
    EXPECT_EQ(HandleClusters(loaded->GetMftData()), HandleClusters(volume->GetMftData()));
    EXPECT_EQ(HandleClusters(loaded->GetVolumeBitmap()), HandleClusters(volume->GetVolumeBitmap()));
    EXPECT_EQ(loaded->GetLogFileData(), nullptr);
    EXPECT_EQ(Lines(Children(loaded->GetRootEntry())), Lines(Children(volume->GetRootEntry())));
    EXPECT_EQ(loaded->GetFreeSpace(), volume->GetFreeSpace());
    // A cut stream fails and leaves the volume as it was.
    VolumeFakes::MemoryStream cut(stream.bytes.left(stream.bytes.size() - 20));
    EXPECT_FALSE(loaded->LoadFromStream(&cut, 93));

    EXPECT_TRUE(volume->IsSameVolume(loaded));
    // Comparing a volume with itself answers false; a match means a different object for the same
    // volume.
    EXPECT_FALSE(volume->IsSameVolume(volume));
}

// Random damage behind sound update sequences, in the root's record, a folder's
// record and INDX record and a fragmented file's records: every read answers
// (the sanitizer build checks the bounds), none hangs.
TEST_F(NtfsVolumeDamage, RandomlyDamagedRecordsNeverCrashTheVolume)
{
    const QString image = NtfsImage(QStringLiteral("tool"));
    TOOLKIT_REQUIRE(!image.isEmpty(), "the helper image was not built (ntfs-3g-dev and a C compiler needed)");
    const QByteArray sound = ReadImage(image);
    CVolumeNTFS* twin = Mount(sound, 9, 0);
    CEntry* dTwin = ChildNamed(twin->GetRootEntry(), QStringLiteral("d"));
    ASSERT_NE(dTwin, nullptr);
    const qint64 huge = Inode(image, QStringLiteral("d/huge"));
    const qint64 hub = Inode(image, QStringLiteral("hub"));
    const int recordSize = int(twin->GetFileRecordSize());
    CEntryHandleNTFS allocation(twin, twin->GetClusterByteShift());
    ASSERT_TRUE(twin->LoadAttribute(qint64(dTwin->GetId()), NtfsIndexAllocation, kNtfsIndexName, 4, &allocation, true));
    // A piece of the image to damage: its byte offset and its size, which has to be the full
    // record because ChangeRecord() protects it as a unit.
    struct Target {
        qint64 at;
        int size;
    };
    QVector<Target> targets;
    for (qint64 record : {qint64(5), qint64(dTwin->GetId()), huge, huge + 2, hub, hub + 1})
        targets.append({LayoutSector(twin, record) * 512, recordSize});
    targets.append({allocation.TranslatePosition(0) * 512, 4096});

    // The fixed seed gives the same damage in every run, so a failure can be repeated from the
    // round shown in the trace.
    std::mt19937 random(9);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        // A fresh copy per round keeps damage from piling up, so a failing round does not depend
        // on the ones before it.
        QByteArray damaged = sound;
        for (const Target& t : targets) {
            ChangeRecord(damaged, t.at, t.size, [&](QByteArray& b) {
                // Headers and the first attributes or entries, where the offsets and lengths are.
                for (int i = 0, n = 1 + int(random() % 4); i < n; ++i)
                    b[int(random() % 400)] = char(random());
            });
        }
        CVolumeNTFS* volume = Mount(damaged, 9, 0);
        // A damaged root record may leave no root folder. That is an allowed outcome, as the test
        // has no expectations about what the reads return, just that they return.
        if (CEntry* rootEntry = volume->GetRootEntry()) {
            for (int i = 0; i < rootEntry->GetChildCount(); ++i) {
                auto* child = static_cast<CEntry*>(rootEntry->GetChild(i));
                child->GetChildCount();
                char head[64];
                int error = 0;
                child->ReadData(0, sizeof(head), head, &error);
            }
        }
        CEntryHandleNTFS data(volume, volume->GetClusterByteShift());
        volume->LoadAttribute(huge, NtfsData, nullptr, 0, &data, false);
        auto* entry = new CEntryNTFS(volume, nullptr, hub, nullptr, 0, 0, 0);
        volume->FillEntryFromRecord(entry, false);
        delete entry;
        devices.clear();
    }
}

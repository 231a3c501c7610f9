/*
 * Formats sparse images as NTFS and judges the result from several sides: the region layout alone,
 * the bytes on the image, the verdict of the ntfs-3g and Sleuth Kit tools, and files that ntfs-3g
 * writes afterwards. The earlier tests use Format, which drives the formatter directly and makes
 * the whole image one volume, so volume offsets are file offsets. The last group formats an MBR
 * partition through the format job and reaches it through a loop device. Each test works in its
 * own temporary folder.
 */
#include "NtfsFormatSupport.h"

#include "Structures/NtfsBootSector.h"
#include "Structures/NtfsFileRecord.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cctype>
#include <unistd.h>
#include <ostream>

using namespace NtfsFormat;

namespace {

// 64 bits wide, so that products such as 64 * GiB do not overflow an int.
constexpr quint64 MiB = quint64(1) << 20;
constexpr quint64 GiB = quint64(1) << 30;

// Gives an empty array when the file cannot be opened or positioned and a shorter one at the end
// of the file, so callers must check the size or compare the contents.
QByteArray ReadAt(const QString& path, quint64 offset, int length)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(offset)))
        return QByteArray();
    return file.read(length);
}

// ---------------------------------------------------------------- layout only

struct PlaceCase {
    const char* name;
    quint64 bytes;
    quint32 sectorSize;
    // A cluster is sectorSize << clusterShift bytes: 512 with shift 3 is 4096, and 4096 with shift
    // 0 is 4096 too.
    quint8 clusterShift;
    quint64 mftByteOffset; // 0: refused; 1: one third of the volume
};

// GoogleTest finds this by the argument's namespace and prints the case's name instead of its raw
// bytes. It has to stay in the same namespace as the struct.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

// The refused sizes lie close to accepted ones: 7 MiB is refused here, while the sweep below
// formats 8 MiB with the same clusters; with 4 KiB sectors 32 MiB is refused and 64 MiB is
// accepted. The last case asks for clusters of 512 << 20 bytes, which is 512 MiB.
const PlaceCase kPlaceCases[] = {
    {"2 GiB at one third", 2 * GiB, 512, 3, 1},
    {"4 GiB at 1 GiB", 4 * GiB, 512, 3, GiB},
    {"10 GiB at 3 GiB", 10 * GiB, 512, 3, 3 * GiB},
    {"64 GiB with 4 KiB sectors at 3 GiB", 64 * GiB, 4096, 0, 3 * GiB},
    {"7 MiB refused", 7 * MiB, 512, 3, 0},
    {"32 MiB with 4 KiB sectors refused", 32 * MiB, 4096, 0, 0},
    {"cluster shift above the largest refused", 64 * MiB, 512, 20, 0},
};

class NtfsFormatPlacement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(NtfsFormatPlacement, PlacesTheMftAndRefusesWhatDoesNotFit)
{
    const PlaceCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v.img"));
    ASSERT_TRUE(MakeSparse(path, c.bytes));
    Outcome o;
    // The final false stops after Prepare, so even the 64 GiB case writes nothing. Format returns
    // true for a refused volume as well; the refusal shows only as a total of 0.
    ASSERT_TRUE(Format(path, c.sectorSize, c.clusterShift, true, &o, QString(), false));
    if (c.mftByteOffset == 0) {
        EXPECT_EQ(o.total, 0u);
        return;
    }
    ASSERT_GT(o.total, 0u);
    const quint64 clusterBytes = quint64(c.sectorSize) << c.clusterShift;
    const quint64 sectors = c.bytes / c.sectorSize;
    // The spare boot sector is taken off before dividing. For 2 GiB there are 4194304 sectors;
    // 4194303 / 3 = 1398101, and shifted right by 3 that is cluster 174762. The other cases name a
    // byte offset: 1 GiB in 4 KiB clusters is cluster 262144.
    const quint64 expected =
        c.mftByteOffset == 1 ? (((sectors - 1) / 3) >> c.clusterShift) : c.mftByteOffset / clusterBytes;
    EXPECT_EQ(o.mftCluster, expected);
    // The spare boot sector is the last one; the main one, written last, sector 0.
    EXPECT_EQ(o.regions[CFormatNTFS::RegionSpareBoot].firstSector, sectors - 1);
    EXPECT_EQ(o.regions[CFormatNTFS::RegionMainBoot].firstSector, 0u);
    // Regions 0 to 13 tile the partition up to the spare boot sector.
    quint64 next = 0;
    // Each region that is not empty must start where the one before it ended, so a hole and an
    // overlap both fail. Empty regions are passed over, as their start says nothing. The main boot
    // sector is not part of the walk, since sector 0 is already covered by the tiles.
    for (int i = 0; i <= CFormatNTFS::RegionFreeSpace; ++i) {
        if (o.regions[i].sectors == 0)
            continue;
        EXPECT_EQ(o.regions[i].firstSector, next) << "region " << i;
        next = o.regions[i].firstSector + o.regions[i].sectors;
    }
    EXPECT_EQ(next, sectors - 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, NtfsFormatPlacement, ::testing::ValuesIn(kPlaceCases),
                         [](const ::testing::TestParamInfo<PlaceCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "2 GiB at one third" becomes "2_GiB_at_one_third". Two
                             // cases whose names differ only in punctuation would collide.
                             std::string name;
                             // The cast matters because isalnum is undefined for a negative char.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(NtfsFormatLayout, QuickLeavesOutExactlyTheGapsAndLargeClustersNeedNoGap)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v.img"));
    ASSERT_TRUE(MakeSparse(path, 300 * MiB));
    Outcome quick, full;
    // Shift 7 gives clusters of 512 << 7 = 65536 bytes, or 128 sectors. The two runs differ only
    // in the quick flag, so the difference of their totals is what a quick format leaves out.
    ASSERT_TRUE(Format(path, 512, 7, true, &quick, QString(), false));
    ASSERT_TRUE(Format(path, 512, 7, false, &full, QString(), false));
    ASSERT_GT(quick.total, 0u);
    const quint64 gaps = full.regions[CFormatNTFS::RegionGapBeforeLog].sectors
                         + full.regions[CFormatNTFS::RegionGapBeforeMftBitmap].sectors
                         + full.regions[CFormatNTFS::RegionFreeSpace].sectors;
    EXPECT_EQ(full.total - quick.total, gaps);
    // 64 KiB clusters: no gap before the $MFT bitmap, each small file one cluster.
    EXPECT_EQ(full.regions[CFormatNTFS::RegionGapBeforeMftBitmap].sectors, 0u);
    // $UpCase is excepted because its table of 131072 bytes fills two such clusters, not one.
    for (int i = CFormatNTFS::RegionBoot; i <= CFormatNTFS::RegionRootIndex; ++i)
        if (i != CFormatNTFS::RegionUpCase && i != CFormatNTFS::RegionSds) {
            EXPECT_EQ(full.regions[i].sectors, 128u) << "region " << i;
        }
    // $LogFile of a 300 MiB volume: 2 MiB.
    EXPECT_EQ(full.regions[CFormatNTFS::RegionLogFile].sectors, 2 * MiB / 512);
}

// ---------------------------------------------------------------- contents

TEST(NtfsFormatContents, DescriptorHashesAndUpCaseSamples)
{
    const QByteArray table = CFormatNTFS::BuildSecurityTable();
    ASSERT_EQ(table.size(), 576);
    // Entries start on 16-byte boundaries: the first is 124 bytes long, so the second starts at
    // 128, or 0x80. The last one ends at 0x1C0 + 120 = 568, which rounds up to the table size of
    // 576.
    const quint32 offsets[] = {0, 0x80, 0x100, 0x160, 0x1C0};
    const quint32 lengths[] = {124, 124, 96, 96, 120};
    for (int i = 0; i < 5; ++i) {
        // An entry starts with a 20-byte header: the hash at 0, the id at 4, the entry's own
        // offset at 8 and its length, header included, at 16. The ids count up from 0x100.
        const char* e = table.constData() + offsets[i];
        EXPECT_EQ(qFromLittleEndian<quint32>(e + 4), 0x100u + i);
        EXPECT_EQ(qFromLittleEndian<quint64>(e + 8), offsets[i]);
        EXPECT_EQ(qFromLittleEndian<quint32>(e + 16), lengths[i]);
        // The hash covers the descriptor alone, without the header: 104 of the first entry's 124
        // bytes.
        EXPECT_EQ(qFromLittleEndian<quint32>(e),
                  CFormatNTFS::SecurityHash(reinterpret_cast<const quint8*>(e + 20), lengths[i] - 20));
    }
    // The loop compares with the formatter's own SecurityHash and would pass if both went wrong
    // together. This fixed value would not.
    EXPECT_EQ(qFromLittleEndian<quint32>(table.constData()), 0xF80312F0u);
    EXPECT_EQ(CFormatNTFS::BuildRootSecurity().size(), 4144);

    const QByteArray upcase = CFormatNTFS::BuildUpCaseTable();
    ASSERT_EQ(upcase.size(), 131072);
    // The table holds one 16-bit value for each of the 65536 code units, hence 131072 bytes, and
    // entry n is the upper case of n. The samples take in a pair that leaves Latin-1, 0xFF to
    // 0x178, and a letter that is already upper case and maps to itself.
    auto up = [&](int n) { return qFromLittleEndian<quint16>(upcase.constData() + 2 * n); };
    EXPECT_EQ(up(0x61), 0x41);
    EXPECT_EQ(up(0xFF), 0x178);
    EXPECT_EQ(up(0x101), 0x100);
    EXPECT_EQ(up(0x41), 0x41);
}

TEST(NtfsFormatContents, UpCaseEqualsMkntfsByteForByte)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("icat", "sleuthkit");
    QTemporaryDir dir;
    const QString reference = dir.filePath(QStringLiteral("mkntfs.img"));
    ASSERT_TRUE(MakeSparse(reference, 16 * MiB));
    ASSERT_EQ(Tool(QStringLiteral("mkntfs"), {QStringLiteral("-Q"), QStringLiteral("-F"), QStringLiteral("-q"), reference}), 0);
    const QByteArray theirs = FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("icat")), {reference, QStringLiteral("10")});
    // Must stop the test here: if icat gave nothing for either image, the last comparison would
    // find two empty arrays equal.
    ASSERT_EQ(theirs.size(), 131072);

    const QString ours = dir.filePath(QStringLiteral("ours.img"));
    ASSERT_TRUE(MakeSparse(ours, 16 * MiB));
    Outcome o;
    ASSERT_TRUE(Format(ours, 512, 3, true, &o));
    ASSERT_GT(o.total, 0u);
    // Checks the table as built, then the copy on the image as the file of record 10, so an error
    // in placing it is told apart from an error in its contents.
    EXPECT_EQ(CFormatNTFS::BuildUpCaseTable(), theirs);
    EXPECT_EQ(FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("icat")), {ours, QStringLiteral("10")}), theirs);
}

TEST(NtfsFormatContents, RecordsAreOneSectorOrMoreAndGuardEverySector)
{
    // With 4096-byte sectors a record of 1024 bytes could not carry the
    // sector's update sequence: records are 4096 bytes there.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v.img"));
    for (const quint32 sectorSize : {512u, 4096u}) {
        SCOPED_TRACE(sectorSize);
        // MakeSparse removes the old file first, so the second round starts from zeros and cannot
        // pass on what the first round wrote.
        ASSERT_TRUE(MakeSparse(path, 128 * MiB));
        Outcome o;
        ASSERT_TRUE(Format(path, sectorSize, 0, true, &o));
        ASSERT_GT(o.total, 0u);
        ASSERT_TRUE(o.writesOk);
        const quint32 recordSize = sectorSize == 4096 ? 4096 : 1024;
        EXPECT_EQ(o.recordSize, recordSize);
        NtfsBootInfo info;
        const QByteArray boot = ReadAt(path, 0, 512);
        // The parser returns one bit for each check that passed, and the mask demands all of them.
        EXPECT_EQ(NTFS_ParseBootSector(boot.constData(), size_t(boot.size()), &info) & NtfsBootAllChecks,
                  quint32(NtfsBootAllChecks));
        EXPECT_EQ(info.fileRecordSize, recordSize);
        const quint64 mftOffset = info.mftCluster * info.bytesPerCluster;
        for (int n = 0; n <= 26; ++n) {
            QByteArray record = ReadAt(path, mftOffset + quint64(n) * recordSize, int(recordSize));
            ASSERT_EQ(record.size(), int(recordSize));
            EXPECT_EQ(qFromLittleEndian<quint32>(record.constData() + 28), recordSize) << n;
            // The update sequence has one entry for each 512 bytes plus the sequence number
            // itself: 3 for a record of 1024 bytes and 9 for one of 4096. The stride stays 512 on
            // 4 KiB sectors.
            EXPECT_EQ(qFromLittleEndian<quint16>(record.constData() + 6), recordSize / 512 + 1) << n;
            // Bit 0 of the flags at offset 22 marks a record in use. Records 16 to 23 exist but
            // are free.
            const bool inUse = (qFromLittleEndian<quint16>(record.constData() + 22) & 1) != 0;
            EXPECT_EQ(inUse, n < 16 || n > 23) << n;
            if (inUse) {
                EXPECT_TRUE(NTFS_VerifyRecordFixups(record.constData(), size_t(record.size()), 0x454C4946)) << n;
            }
        }
        // The $MFT bitmap, in the cluster before the $MFT: records 0 to 15 and 24 to 26.
        const QByteArray bits = ReadAt(path, mftOffset - info.bytesPerCluster, 8);
        // One bit for each record, lowest bit first: ff ff is 0 to 15, 00 is 16 to 23, and 07 is
        // 24 to 26.
        EXPECT_EQ(bits.toHex(), QByteArray("ffff000700000000"));
        // No label: an empty $VOLUME_NAME.
        const QMap<QString, QString> values = NtfsInfo(path);
        // The map is empty when ntfsinfo could not run, and then this check is left out. The
        // default "?" keeps a missing line from passing as an empty name.
        if (!values.isEmpty()) {
            EXPECT_EQ(values.value(QStringLiteral("Volume Name"), QStringLiteral("?")), QString());
        }
    }
}

// ---------------------------------------------------------------- tool sweep

struct SweepCase {
    const char* name;
    quint64 bytes;
    quint32 sectorSize;
    quint8 clusterShift;
    bool quick;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

// The full formats are the small ones, because a full format also writes the gaps and free space
// that a quick one leaves as holes in the sparse file.
const SweepCase kSweep[] = {
    {"8 MiB 512 B clusters full", 8 * MiB, 512, 0, false},
    {"8 MiB 4 KiB clusters full", 8 * MiB, 512, 3, false},
    {"64 MiB 4 KiB sectors full", 64 * MiB, 4096, 0, false},
    {"300 MiB 64 KiB clusters", 300 * MiB, 512, 7, true},
    {"2 GiB 2 KiB clusters", 2 * GiB, 512, 2, true},
    {"4 GiB 4 KiB sectors 64 KiB clusters", 4 * GiB, 4096, 4, true},
    {"64 GiB 4 KiB clusters", 64 * GiB, 512, 3, true},
    {"64 GiB 4 KiB sectors", 64 * GiB, 4096, 0, true},
};

class NtfsFormatSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(NtfsFormatSweep, ToolsAcceptTheVolumeAndTheKernelListsIt)
{
    const SweepCase& c = GetParam();
    TOOLKIT_REQUIRE_TOOL("ntfsfix", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("ntfsinfo", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("ntfsresize", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    TOOLKIT_REQUIRE_TOOL("istat", "sleuthkit");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ours.img"));
    ASSERT_TRUE(MakeSparse(path, c.bytes));
    Outcome o;
    // The blanks around the label are there on purpose: ntfsinfo and the kernel must both show
    // "Fresh Volume" without them.
    ASSERT_TRUE(Format(path, c.sectorSize, c.clusterShift, c.quick, &o, QStringLiteral("  Fresh Volume ")));
    ASSERT_GT(o.total, 0u);
    EXPECT_TRUE(o.writesOk);
    EXPECT_EQ(o.written, o.total);
    // Has to come before last(), which needs a list that is not empty.
    ASSERT_FALSE(o.blockSectors.isEmpty());
    // With sector 0 written last, a format that stops early has not yet put its new main boot
    // sector in place.
    EXPECT_EQ(o.blockSectors.last(), 0u) << "sector 0 goes last";

    QString text;
    // With -n ntfsfix writes nothing, so the tools after it still see the formatter's own bytes.
    EXPECT_EQ(Tool(QStringLiteral("ntfsfix"), {QStringLiteral("-n"), path}, &text), 0) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("processed successfully"))) << text.toStdString();
    EXPECT_EQ(Tool(QStringLiteral("ntfsresize"), {QStringLiteral("--check"), QStringLiteral("--no-progress-bar"), path}, &text), 0)
        << text.toStdString();
    const QMap<QString, QString> ours = NtfsInfo(path);
    // Without this, a failed ntfsinfo would show up below only as a row of puzzling empty values.
    ASSERT_FALSE(ours.isEmpty());
    EXPECT_EQ(ours.value(QStringLiteral("Volume Name")), QStringLiteral("Fresh Volume"));
    EXPECT_EQ(ours.value(QStringLiteral("Volume Version")), QStringLiteral("3.1"));
    EXPECT_EQ(ours.value(QStringLiteral("MFT Record Size")).toUInt(), o.recordSize);
    EXPECT_EQ(ours.value(QStringLiteral("LCN of Data Attribute for FILE_MFT")).toULongLong(), o.mftCluster);

    // mkntfs over a volume of the same size and geometry: the same record and
    // cluster sizes; the $MFT and its mirror are placed differently.
    const QString reference = dir.filePath(QStringLiteral("mkntfs.img"));
    ASSERT_TRUE(MakeSparse(reference, c.bytes));
    const quint32 clusterBytes = c.sectorSize << c.clusterShift;
    // -F is needed because the target is a plain file and not a block device. A plain file reports
    // no sector size either, so it is passed with -s, next to the cluster size in bytes.
    ASSERT_EQ(Tool(QStringLiteral("mkntfs"),
                  {QStringLiteral("-Q"), QStringLiteral("-F"), QStringLiteral("-q"), QStringLiteral("-s"),
                   QString::number(c.sectorSize), QStringLiteral("-c"), QString::number(clusterBytes), reference},
                  &text),
              0)
        << text.toStdString();
    const QMap<QString, QString> theirs = NtfsInfo(reference);
    QFile::remove(reference);
    EXPECT_EQ(ours.value(QStringLiteral("MFT Record Size")), theirs.value(QStringLiteral("MFT Record Size")));
    EXPECT_EQ(ours.value(QStringLiteral("Cluster Size")), theirs.value(QStringLiteral("Cluster Size")));
    EXPECT_EQ(ours.value(QStringLiteral("Index Block Size")), theirs.value(QStringLiteral("Index Block Size")));
    // Printed for information only; these numbers may differ between the two formatters and no
    // check depends on them.
    std::cout << "[ layout   ] " << c.name << ": clusters ours " << ours.value(QStringLiteral("Volume Size in Clusters")).toStdString()
              << " mkntfs " << theirs.value(QStringLiteral("Volume Size in Clusters")).toStdString() << "; $MFT at ours "
              << ours.value(QStringLiteral("LCN of Data Attribute for FILE_MFT")).toStdString() << " mkntfs "
              << theirs.value(QStringLiteral("LCN of Data Attribute for FILE_MFT")).toStdString() << "; $MFTMirr at ours "
              << ours.value(QStringLiteral("LCN of Data Attribute for File_MFTMirr")).toStdString() << " mkntfs "
              << theirs.value(QStringLiteral("LCN of Data Attribute for File_MFTMirr")).toStdString() << "; record "
              << ours.value(QStringLiteral("MFT Record Size")).toStdString() << std::endl;

    // The sleuth kit walks every system file.
    const QString offset = QStringLiteral("0");
    // The -r is needed because $Quota, $ObjId and $Reparse lie inside the $Extend folder and not
    // in the root.
    ASSERT_EQ(Tool(QStringLiteral("fls"), {QStringLiteral("-r"), QStringLiteral("-f"), QStringLiteral("ntfs"), path}, &text), 0)
        << text.toStdString();
    for (const char* name : {"$MFT", "$MFTMirr", "$LogFile", "$Volume", "$AttrDef", "$Bitmap", "$Boot", "$BadClus",
                             "$Secure", "$UpCase", "$Extend", "$Quota", "$ObjId", "$Reparse"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(name))) << name << "\n" << text.toStdString();
    for (int n = 0; n <= 26; ++n) {
        const int rc = Tool(QStringLiteral("istat"), {QStringLiteral("-f"), QStringLiteral("ntfs"), path, QString::number(n)}, &text);
        // For a free record istat may either fail or report it as not allocated; both are
        // accepted.
        if (n >= 16 && n <= 23) {
            EXPECT_TRUE(rc != 0 || text.contains(QStringLiteral("Not Allocated"))) << n << text.toStdString();
            continue;
        }
        EXPECT_EQ(rc, 0) << n << text.toStdString();
        // "Not Allocated" contains "Allocated", so the second search is what gives the first one
        // its meaning.
        EXPECT_TRUE(text.contains(QStringLiteral("Allocated")) && !text.contains(QStringLiteral("Not Allocated"))) << n;
    }

    // The kernel recognises the new volume and lists its root.
    CRoot* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, c.sectorSize, 0, 0);
    ASSERT_NE(device, nullptr);
    CVolume* volume = device->GetVolumeCount() ? device->GetVolume(0) : nullptr;
    // The cast yields null for a missing volume as well as for one of another type, so this one
    // check covers both and must precede the uses of volume below.
    ASSERT_NE(dynamic_cast<CVolumeNTFS*>(volume), nullptr);
    EXPECT_EQ(volume->GetFileSystemType(), FsNtfs);
    EXPECT_EQ(volume->GetLabel(), QStringLiteral("Fresh Volume"));
    ASSERT_NE(volume->GetRootEntry(), nullptr);
    root->DeleteIfIdle();
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsFormatSweep, ::testing::ValuesIn(kSweep),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace

namespace {

// ---------------------------------------------------------------- a file written into the new volume

bool WaitForMount(const QString& mountPoint, bool mounted, int timeoutMs)
{
    // Polls the mount table every 50 ms until the mount point is listed, or gone when mounted is
    // false, and returns false when the time is up. A failed open of the table counts as no answer
    // and is tried again.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QFile mounts(QStringLiteral("/proc/mounts"));
        if (mounts.open(QIODevice::ReadOnly)) {
            // The spaces on both sides make it match a whole field, so a folder named mnt does not
            // match mnt2. The path itself must hold no space, as the table writes one as an
            // escape.
            const bool listed = QString::fromUtf8(mounts.readAll()).contains(QLatin1Char(' ') + mountPoint + QLatin1Char(' '));
            if (listed == mounted)
                return true;
        }
        QThread::msleep(50);
    }
    return false;
}

TEST(NtfsFormatWrite, AFileWrittenByNtfs3gReadsBackThroughTheKernel)
{
    TOOLKIT_REQUIRE_TOOL("ntfs-3g", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("fusermount", "fuse3");
    TOOLKIT_REQUIRE_TOOL("ntfscat", "ntfs-3g");
    if (!QFile::exists(QStringLiteral("/dev/fuse")))
        GTEST_SKIP() << "no /dev/fuse here: ntfs-3g cannot mount the image";
    for (const quint32 sectorSize : {512u, 4096u}) {
        SCOPED_TRACE(sectorSize);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v.img"));
        const QString mountPoint = dir.filePath(QStringLiteral("mnt"));
        ASSERT_TRUE(QDir().mkpath(mountPoint));
        ASSERT_TRUE(MakeSparse(path, 80 * MiB));
        Outcome o;
        ASSERT_TRUE(Format(path, sectorSize, 0, true, &o, QStringLiteral("Data")));
        ASSERT_GT(o.total, 0u);

        QProcess mount;
        mount.setProcessChannelMode(QProcess::MergedChannels);
        // no_detach keeps ntfs-3g in the foreground, so this process lives as long as the mount
        // does and its end can be waited for.
        mount.start(FsFixtures::FindTool(QStringLiteral("ntfs-3g")), {QStringLiteral("-o"), QStringLiteral("no_detach"), path, mountPoint});
        if (!mount.waitForStarted(5000) || !WaitForMount(mountPoint, true, 10000)) {
            mount.kill();
            mount.waitForFinished(2000);
            // A machine that does not allow FUSE mounts skips the test instead of failing it. This
            // also drops the rounds still to come.
            GTEST_SKIP() << "ntfs-3g could not mount through FUSE here: " << mount.readAll().toStdString();
        }
        // 307217 bytes leave 17 over for both sector sizes, so the end of the file falls inside a
        // sector and the exact length is tested too.
        QByteArray data(300 * 1024 + 17, '\0');
        quint32 x = 0x1234567;
        // A fixed seed gives the same bytes on every run, and since they do not form a simple
        // pattern, a misplaced or zeroed cluster changes the hash.
        for (char& b : data) {
            x = x * 1103515245u + 12345u;
            b = char(x >> 24);
        }
        QFile file(mountPoint + QStringLiteral("/data.bin"));
        const bool written = file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
        file.close();
        Tool(QStringLiteral("fusermount"), {QStringLiteral("-u"), mountPoint});
        // ntfs-3g must have ended before the image is read directly, or data it still holds would
        // be missing.
        mount.waitForFinished(20000);
        // Checked only after the unmount, since a failed ASSERT leaves the test at once and would
        // leave the mount behind.
        ASSERT_TRUE(written);

        QString text;
        EXPECT_EQ(Tool(QStringLiteral("ntfsfix"), {QStringLiteral("-n"), path}, &text), 0) << text.toStdString();
        EXPECT_EQ(Md5(FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("ntfscat")), {path, QStringLiteral("data.bin")})),
                  Md5(data));

        CRoot* root = new CRoot;
        CDevice* device = root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, sectorSize, 0, 0);
        ASSERT_NE(device, nullptr);
        CVolume* volume = device->GetVolumeCount() ? device->GetVolume(0) : nullptr;
        ASSERT_NE(dynamic_cast<CVolumeNTFS*>(volume), nullptr);
        // FindChild accepts a null folder and then returns null, so a volume without a root entry
        // fails in the next line and does not crash.
        CEntry* entry = FindChild(volume->GetRootEntry(), QStringLiteral("data.bin"));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(Md5(ReadAll(entry)), Md5(data));
        root->DeleteIfIdle();
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------- files written by ntfs-3g into a volume the format job made

struct WrittenCase {
    const char* name;
    quint32 sectorSize;
    quint8 clusterShift;
};

void PrintTo(const WrittenCase& c, std::ostream* os) { *os << c.name; }

const WrittenCase kWritten[] = {
    {"512 B sectors 4 KiB clusters", 512, 3},
    {"512 B sectors 64 KiB clusters", 512, 7},
    {"4 KiB sectors 4 KiB clusters", 4096, 0},
    {"4 KiB sectors 64 KiB clusters", 4096, 4},
};

// Gives each test a freshly formatted partition of 160 MiB, seen through a loop device with the
// sector size under test. The tools then learn the sector size from the device, which an image
// file could not tell them.
class NtfsFormatWritten : public ::testing::TestWithParam<WrittenCase> {
protected:
    void SetUp() override
    {
        TOOLKIT_REQUIRE_TOOL("ntfscp", "ntfs-3g");
        TOOLKIT_REQUIRE_TOOL("ntfsfix", "ntfs-3g");
        TOOLKIT_REQUIRE_TOOL("ntfscat", "ntfs-3g");
        TOOLKIT_REQUIRE_TOOL("losetup", "util-linux");
        TOOLKIT_REQUIRE(geteuid() == 0, "a loop device of the image's sector size needs root");
        ASSERT_TRUE(dir.isValid());
        const WrittenCase& c = GetParam();
        image = dir.filePath(QStringLiteral("disk.img"));
        ASSERT_TRUE(FormatPartitionThroughJob(image, c.sectorSize, c.clusterShift, 160 * MiB, &first));
        // The device starts at the partition, not at the MBR. first is 2048 with 512-byte sectors
        // and 256 with 4096-byte ones, 1 MiB either way.
        loop.reset(new LoopDevice(image, first * c.sectorSize, 160 * MiB, c.sectorSize));
        ASSERT_TRUE(loop->ok()) << "losetup failed";
    }

    // Every record of the $MFT and of its mirror: a FILE record whose update
    // sequence matches every 512-byte stride, or (past the system records) zeros.
    void ExpectEveryRecordProtected(const char* when)
    {
        // A failed ASSERT below ends only this method; the test that called it goes on.
        SCOPED_TRACE(when);
        QFile volume(loop->path());
        ASSERT_TRUE(volume.open(QIODevice::ReadOnly));
        NtfsBootInfo info;
        const QByteArray boot = volume.read(512);
        ASSERT_EQ(NTFS_ParseBootSector(boot.constData(), size_t(boot.size()), &info) & NtfsBootAllChecks,
                  quint32(NtfsBootAllChecks));
        const quint32 size = info.fileRecordSize;
        struct Area {
            const char* name;
            quint64 offset;
            quint64 records;
        };
        // From the $MFT the first 4 MiB are read: 4096 records of 1024 bytes or 1024 records of
        // 4096 bytes.
        const Area areas[] = {{"$MFT", info.mftCluster * info.bytesPerCluster, (4 * MiB) / size},
                              {"$MFTMirr", info.mirrorCluster * info.bytesPerCluster, 4}};
        for (const Area& area : areas) {
            ASSERT_TRUE(volume.seek(qint64(area.offset)));
            const QByteArray bytes = volume.read(qint64(area.records * size));
            ASSERT_EQ(quint64(bytes.size()), area.records * size);
            int unprotected = 0, firstBad = -1;
            for (quint64 n = 0; n < area.records; ++n) {
                const char* record = bytes.constData() + n * size;
                const bool zero = std::all_of(record, record + size, [](char b) { return b == 0; });
                const bool sound = NTFS_VerifyRecordFixups(record, size, 0x454C4946);
                // An all-zero record passes only above number 26. Among the system records it
                // counts as broken, and so it does in the mirror, whose four records are numbers 0
                // to 3.
                if (!sound && !(zero && n > 26)) {
                    ++unprotected;
                    if (firstBad < 0)
                        firstBad = int(n);
                }
            }
            EXPECT_EQ(unprotected, 0) << area.name << ": first record without a sound update sequence " << firstBad;
        }
    }

    QTemporaryDir dir;
    QString image;
    quint64 first = 0;
    // Declared after dir, so it is destroyed first: the loop device is detached before the folder
    // with its image is removed.
    std::unique_ptr<LoopDevice> loop;
};

TEST_P(NtfsFormatWritten, Ntfs3gWritesFilesWithoutComplaint)
{
    ExpectEveryRecordProtected("as formatted");

    // Several new files, each taking a new record; ntfs-3g reads every record
    // it hands out and says so when the record's update sequence is broken.
    QStringList messages;
    QVector<QByteArray> contents;
    for (int i = 0; i < 6; ++i) {
        // One large file and five small ones of 700 to 3500 bytes, so that both many clusters and
        // few are allocated.
        QByteArray data(i == 0 ? 300 * 1024 + 17 : 700 * i, '\0');
        // The product wraps at 32 bits, which is fine for a seed. A different seed for each file
        // means that mixed-up contents are noticed.
        quint32 x = 0x9E3779B9u * quint32(i + 1);
        for (char& b : data) {
            x = x * 1103515245u + 12345u;
            b = char(x >> 24);
        }
        contents.append(data);
        const QString source = dir.filePath(QStringLiteral("src%1.bin").arg(i));
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
        file.close();
        QString text;
        EXPECT_EQ(Tool(QStringLiteral("ntfscp"), {loop->path(), source, QStringLiteral("file%1.bin").arg(i)}, &text), 0)
            << text.toStdString();
        // Output counts as a complaint even when ntfscp ends with 0, because it can warn about a
        // record and still succeed.
        if (!text.trimmed().isEmpty())
            messages << text.trimmed();
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QStringLiteral("\n---\n")).toStdString();

    QString text;
    EXPECT_EQ(Tool(QStringLiteral("ntfsfix"), {QStringLiteral("-n"), loop->path()}, &text), 0) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("multi-sector"))) << text.toStdString();
    // Read back only after all six are written, so damage that a later file does to an earlier one
    // is seen.
    for (int i = 0; i < contents.size(); ++i)
        EXPECT_EQ(Md5(FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("ntfscat")),
                                          {loop->path(), QStringLiteral("file%1.bin").arg(i)})),
                  Md5(contents[i]))
            << i;
    // New files have changed the $MFT, so its records are checked again with their new update
    // sequences.
    ExpectEveryRecordProtected("after ntfscp");
}

TEST_P(NtfsFormatWritten, FilesWrittenThroughAMountLeaveNoComplaint)
{
    TOOLKIT_REQUIRE_TOOL("ntfs-3g", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("fusermount", "fuse3");
    TOOLKIT_REQUIRE(QFile::exists(QStringLiteral("/dev/fuse")), "no /dev/fuse here: ntfs-3g cannot mount");
    const QString mountPoint = dir.filePath(QStringLiteral("mnt"));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    // In the foreground with its messages on stderr, so that its end means
    // every write reached the disk and what it complained of is seen.
    QProcess mount;
    mount.setProcessChannelMode(QProcess::MergedChannels);
    mount.start(FsFixtures::FindTool(QStringLiteral("ntfs-3g")),
                {QStringLiteral("-o"), QStringLiteral("no_detach,debug"), loop->path(), mountPoint});
    const bool mounted = mount.waitForStarted(5000) && WaitForMount(mountPoint, true, 10000);
    if (!mounted) {
        // The process is stopped before leaving, as it may be waiting or may have mounted too
        // late.
        mount.kill();
        mount.waitForFinished(2000);
        TOOLKIT_REQUIRE(false, "ntfs-3g could not mount through FUSE here: " << mount.readAll().toStdString());
    }
    bool written = true;
    for (int i = 0; i < 40; ++i) {
        QFile file(mountPoint + QStringLiteral("/f%1.txt").arg(i));
        // Once one write fails, the && keeps the rest from being tried and the result stays false.
        // File 27 holds 127 letters "b".
        written = written && file.open(QIODevice::WriteOnly) && file.write(QByteArray(100 + i, char('a' + i % 26))) > 0;
    }
    Tool(QStringLiteral("fusermount"), {QStringLiteral("-u"), mountPoint});
    // Its end is needed before both the log and the device are read, for only then are they
    // complete.
    EXPECT_TRUE(mount.waitForFinished(30000));
    ASSERT_TRUE(written);
    const QString log = QString::fromUtf8(mount.readAll());
    QStringList complaints;
    // With debug on, the log is full of ordinary lines, so only these two phrases count, unlike in
    // the ntfscp test, where any output does.
    for (const QString& line : log.split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("multi-sector")) || line.contains(QStringLiteral("Input/output error")))
            complaints << line;
    EXPECT_TRUE(complaints.isEmpty()) << complaints.size() << " complaints, first: " << complaints.value(0).toStdString();

    QString text;
    EXPECT_EQ(Tool(QStringLiteral("ntfsfix"), {QStringLiteral("-n"), loop->path()}, &text), 0) << text.toStdString();
    ExpectEveryRecordProtected("after the mount");
}

INSTANTIATE_TEST_SUITE_P(Geometries, NtfsFormatWritten, ::testing::ValuesIn(kWritten),
                         [](const ::testing::TestParamInfo<WrittenCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace

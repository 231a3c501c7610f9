// The runs of a file as the cluster chains list shows them, in disk,
// partition and file coordinates: a hand-made file on a fake volume, and
// files of NTFS and FAT volumes checked against istat, ntfsinfo and mshowfat.

#include "ClusterChainsModel.h"
#include "KernelFakes.h"
#include "StorageKinds.h"

#include "Kernel/CEntry.h"
#include "Kernel/CPartition.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QRegularExpression>

using HexEditor::ClusterChainsModel;
using HexEditor::FileViewDisk;
using HexEditor::FileViewFile;
using HexEditor::FileViewPartition;
using HexEditor::StorageFile;
using namespace HexFakes;

namespace {

// Stands for the start of a run that has no clusters on disk, and for its disk and partition
// offsets, which do not exist either.
constexpr qint64 Sparse = -1;

// A run as a peer tool reports it: first cluster, or Sparse, and the length in clusters.
struct PeerRun {
    qint64 start;
    qint64 length;
};

// Offsets of every row in the three modes.
struct Offsets {
    QVector<qint64> disk, partition, file;
    bool operator==(const Offsets& other) const
    {
        return disk == other.disk && partition == other.partition && file == other.file;
    }
};

// Found by GoogleTest through the argument's namespace, so a failed comparison prints the three
// offset lists instead of raw bytes.
void PrintTo(const Offsets& o, std::ostream* out)
{
    auto list = [](const QVector<qint64>& values) {
        QStringList texts;
        for (qint64 v : values)
            texts << QString::number(v);
        return texts.join(QLatin1Char(',')).toStdString();
    };
    *out << "disk {" << list(o.disk) << "} partition {" << list(o.partition) << "} file {" << list(o.file) << "}";
}

// The model is const here, yet its offsets change with the view mode of the storage it was built
// on. The storage is left in FileViewFile, so a caller that needs another mode must set it again.
Offsets offsetsOf(StorageFile& storage, const ClusterChainsModel& model)
{
    Offsets o;
    for (auto mode : {FileViewDisk, FileViewPartition, FileViewFile}) {
        storage.setViewMode(mode);
        QVector<qint64>& list = mode == FileViewDisk ? o.disk : mode == FileViewPartition ? o.partition : o.file;
        for (int row = 0; row < model.rowCount(); ++row)
            list << model.rowOffset(row);
    }
    return o;
}

// Offsets a peer's runs give: a run's volume sector from sectorOf.
Offsets expectedOffsets(const QVector<PeerRun>& runs, qint64 clusterBytes, qint64 partitionStart,
                        const std::function<qint64(qint64)>& sectorOf)
{
    Offsets o;
    // Runs are taken in file order, so a running sum gives each file offset. With 4096-byte
    // clusters, lengths 8, 4 and 2 start at 0, 32768 and 49152.
    qint64 file = 0;
    for (const PeerRun& run : runs) {
        // Sparse must not reach sectorOf, which would turn -1 into a sector that looks real.
        const qint64 sector = run.start == Sparse ? Sparse : sectorOf(run.start);
        o.partition << (sector == Sparse ? Sparse : sector * 512);
        o.disk << (sector == Sparse ? Sparse : (partitionStart + sector) * 512);
        o.file << file;
        // A sparse run advances the file offset too: it takes up room in the file though none on
        // disk.
        file += run.length * clusterBytes;
    }
    return o;
}

// Takes the rows as they stand, without merging neighbours, so a comparison with a peer's runs
// also checks where the model splits them.
QVector<PeerRun> modelRuns(const ClusterChainsModel& model)
{
    QVector<PeerRun> runs;
    for (int row = 0; row < model.rowCount(); ++row)
        runs.append({model.runStart(row), model.runLength(row)});
    return runs;
}

// Needed by the comparison of whole QVector<PeerRun> values in the tests, not only of single runs.
bool operator==(const PeerRun& a, const PeerRun& b)
{
    return a.start == b.start && a.length == b.length;
}

// istat's cluster list of the first $DATA attribute, folded into runs (0 is sparse).
QVector<PeerRun> istatRuns(const QString& text)
{
    QVector<PeerRun> runs;
    // Without a $DATA attribute the result is empty, which the callers' size checks turn into a
    // failure.
    const int at = text.indexOf(QStringLiteral("$DATA"));
    if (at < 0)
        return runs;
    // The clusters begin on the line after the attribute's heading, whose own numbers must not be
    // taken for clusters.
    const QString list = text.mid(text.indexOf(QLatin1Char('\n'), at) + 1);
    for (const QString& word : list.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 cluster = word.toLongLong(&ok);
        // The first word that is not a number ends the list, so the text that follows the clusters
        // is left out.
        if (!ok)
            break;
        const qint64 start = cluster == 0 ? Sparse : cluster;
        // A zero extends only a sparse run, and a cluster extends only a real run that ends just
        // before it: 100 101 0 0 200 folds into {100, 2}, {Sparse, 2}, {200, 1}. The test for a
        // real last run matters because a sparse run of 6 would otherwise give -1 + 6 = 5 and
        // swallow cluster 5.
        const bool continues = !runs.isEmpty()
                               && (start == Sparse ? runs.last().start == Sparse
                                                   : runs.last().start != Sparse
                                                         && runs.last().start + runs.last().length == start);
        if (continues)
            runs.last().length++;
        else
            runs.append({start, 1});
    }
    return runs;
}

// ntfsinfo's run list: "VCN LCN Length" rows, "<HOLE>" for sparse runs.
QVector<PeerRun> ntfsinfoRuns(const QString& text)
{
    QVector<PeerRun> runs;
    // The pattern must match a whole line, so other hexadecimal values in the verbose output are
    // passed over. The first column, the VCN, is matched but not captured, hence group 1 is the
    // LCN and group 2 the length.
    const QRegularExpression row(QStringLiteral("^\\s*0x[0-9a-f]+\\s+(0x[0-9a-f]+|<HOLE>)\\s+(0x[0-9a-f]+)\\s*$"),
                                 QRegularExpression::MultilineOption);
    for (auto it = row.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qint64 start = m.captured(1) == QLatin1String("<HOLE>") ? Sparse : m.captured(1).toLongLong(nullptr, 16);
        runs.append({start, m.captured(2).toLongLong(nullptr, 16)});
    }
    return runs;
}

// mshowfat's "<a-b> <c>" chains.
QVector<PeerRun> mshowfatRuns(const QString& text)
{
    QVector<PeerRun> runs;
    // The second number is optional: a chain of one cluster, such as <7>, has no end and counts as
    // 7 to 7.
    const QRegularExpression chain(QStringLiteral("<(\\d+)(?:-(\\d+))?>"));
    for (auto it = chain.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qint64 first = m.captured(1).toLongLong();
        const qint64 last = m.captured(2).isEmpty() ? first : m.captured(2).toLongLong();
        // Both ends belong to the chain, so <5-9> is 5 clusters.
        runs.append({first, last - first + 1});
    }
    return runs;
}

// Looks only at the direct children of the root of the partition's first volume and ignores case.
// A null partition, a missing volume or root and an unknown name all give nullptr, so callers
// assert on the result.
CEntry* fileNamed(CPartition* partition, const QString& name)
{
    CVolume* volume = partition ? partition->GetVolume(0) : nullptr;
    CEntry* root = volume ? volume->GetRootEntry() : nullptr;
    for (int i = 0; root && i < root->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(root->GetChild(i));
        if (child->GetDisplayName().compare(name, Qt::CaseInsensitive) == 0)
            return child;
    }
    return nullptr;
}

// A file of three runs on a fake FAT volume of 4096-byte clusters whose
// partition starts at sector 2048; cluster c lies at volume sector 8c.
struct ThreeRunFile {
    VolumeFakes::Disk disk{8192};
    // The size matches the runs, 8 + 4 + 2 = 14 clusters, and quint64(-1) as a start marks the
    // sparse one.
    VolumeFakes::Row row{QStringLiteral("a.bin"), 0, 14 * 4096, {{100, 8}, {quint64(-1), 4}, {300, 2}}};
    // The entry points into the volume and its rows, so it is declared after the volume and is
    // destroyed before it.
    std::unique_ptr<FakeVolume> volume;
    std::unique_ptr<FakeEntry> entry;
    ThreeRunFile()
    {
        // A cluster shift of 3 gives 8 sectors to a cluster, so the volume's 4096 sectors hold 512
        // clusters and the last run, 300 to 301, fits.
        volume = std::make_unique<FakeVolume>(disk.device, 2048, 4096, FsFat32, 3, QVector<VolumeFakes::Row>{row});
        entry = std::make_unique<FakeEntry>(volume.get(), &volume->rows[0], QByteArray());
    }
};

}

TEST(ClusterChains, RowsOfAFileInItsThreeCoordinates)
{
    // Offsets and numbers are compared as text, so the default locale is fixed for the length of
    // the test.
    EnglishLocale english;
    ThreeRunFile file;
    StorageFile storage(file.entry.get());
    ClusterChainsModel model(&storage, QFont());
    ASSERT_EQ(model.rowCount(), 3);
    // Cluster 100 is volume sector 800, byte 800 * 512 = 409600 of the partition and (2048 + 800)
    // * 512 = 1458176 of the disk. The sparse row has a place only in the file, at 8 * 4096 =
    // 32768.
    const Offsets expected{{1458176, Sparse, 512 * (2048 + 2400)}, {409600, Sparse, 512 * 2400}, {0, 32768, 49152}};
    EXPECT_EQ(offsetsOf(storage, model), expected);

    // offsetsOf left the storage in file view, so the mode is set again before the offset column
    // is read.
    storage.setViewMode(FileViewPartition);
    EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("00409600"));
    model.setHexOffsets(true);
    // 409600 is 0x64000; both bases are padded with zeros to eight digits.
    EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("00064000"));
    EXPECT_EQ(model.data(model.index(1, 1), Qt::DisplayRole).toString(), QString()) << "a sparse run has no place";
    EXPECT_EQ(model.data(model.index(1, 2), Qt::DisplayRole).toString(), QStringLiteral("sparse"));
    EXPECT_EQ(model.data(model.index(1, 0), Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
    // A row with clusters returns no colour at all, which leaves the choice to the view.
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::ForegroundRole).isValid());
    EXPECT_EQ(model.data(model.index(2, 2), Qt::DisplayRole).toString(), QStringLiteral("300"));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("First  cluster"));
    // Rows outside the list give the same -1 as a sparse run, so the value alone does not tell the
    // two apart.
    EXPECT_EQ(model.rowOffset(3), -1);
    EXPECT_EQ(model.rowOffset(-1), -1);
}

TEST(ClusterChains, AResidentFileHasNoRows)
{
    ThreeRunFile file;
    // The row keeps its three runs, so an empty model can only follow from the attributes. They
    // are set on the row and on the new entry before the storage and the model are built.
    file.volume->rows[0].attributes = 0x10000000;
    file.entry = std::make_unique<FakeEntry>(file.volume.get(), &file.volume->rows[0], QByteArray());
    file.entry->SetAttributes(0x10000000);
    StorageFile storage(file.entry.get());
    ClusterChainsModel model(&storage, QFont());
    EXPECT_TRUE(model.isEmpty());
    EXPECT_EQ(model.rowCount(), 0);
}

namespace {

// Both starts are in 512-byte sectors. NTFS takes 32768 sectors from 2048 and ends at 34816, below
// the FAT start; FAT takes 40960 and ends at 77824, inside the 48 MiB image.
constexpr qint64 NtfsStart = 2048;
constexpr qint64 FatStart = 36864;

// An MBR disk with NTFS (4 KiB clusters) and FAT16 (2 KiB clusters), each
// holding a file in two pieces; NTFS also a sparse one.
struct TwoVolumeDisk {
    QTemporaryDir dir;
    QString path;
    bool built = false;
    TwoVolumeDisk()
    {
        path = dir.filePath(QStringLiteral("disk.img"));
        // mtools takes an image name with a byte offset after @@. The name is relative because
        // shell() changes to the folder first.
        const QString fat = QStringLiteral("disk.img@@%1").arg(FatStart * 512);
        // The order of the copies makes the fragments. On NTFS, small takes 2 clusters and b the
        // next ones, so the 5 clusters of big cannot stay in one piece. On FAT, small leaves 4
        // free clusters and big needs 10. The NTFS image is copied into the disk only after its
        // last change, so ntfs.img stays an equal copy that the NTFS tools can read by itself.
        built = shell(dir, QStringLiteral(
            "head -c 8000 /dev/urandom > small; head -c 9000 /dev/urandom > b; head -c 20000 /dev/urandom > big;"
            "truncate -s 48M disk.img; truncate -s 16M ntfs.img;"
            "printf 'label: dos\\nstart=%1, size=32768, type=7\\nstart=%2, size=40960, type=6\\n' | sfdisk -q disk.img;"
            "mkntfs -q -F -Q -s 512 -c 4096 -p %1 -H 255 -S 63 ntfs.img 2>/dev/null;"
            // frag.bin grows past b.bin; b.bin gets a hole and a run after it.
            "ntfscp ntfs.img small frag.bin; ntfscp ntfs.img b b.bin; ntfscp ntfs.img big frag.bin;"
            "ntfsfallocate -o 40960 -l 8192 ntfs.img b.bin >/dev/null 2>&1;"
            "dd if=ntfs.img of=disk.img bs=512 seek=%1 conv=notrunc status=none;"
            "mkfs.fat -F 16 -s 4 --offset %2 disk.img 20480 >/dev/null;"
            // FRAG.BIN fills the clusters X.BIN left and goes on after B.BIN.
            "mcopy -i %3 small ::/X.BIN; mcopy -i %3 b ::/B.BIN; mdel -i %3 ::/X.BIN; mcopy -i %3 big ::/FRAG.BIN")
            .arg(NtfsStart).arg(FatStart).arg(fat));
    }
    QString tool(const QString& program, const QStringList& args) const { return output(program, args); }
};

}

// What building the two-volume disk needs.
#define REQUIRE_DISK_TOOLS()                                 \
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");                 \
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");               \
    TOOLKIT_REQUIRE_TOOL("ntfsfallocate", "ntfs-3g");        \
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");          \
    TOOLKIT_REQUIRE_TOOL("mcopy", "mtools")

TEST(ClusterChains, NtfsRunsEqualIstatAndNtfsinfo)
{
    REQUIRE_DISK_TOOLS();
    TOOLKIT_REQUIRE_TOOL("ntfsinfo", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("istat", "sleuthkit");
    TwoVolumeDisk image;
    ASSERT_TRUE(image.built);
    ImageDisk disk(image.path);
    ASSERT_EQ(disk.partitions().size(), 2);
    const QString ntfs = image.dir.filePath(QStringLiteral("ntfs.img"));
    // 4096 / 512 = 8 sectors to a cluster, and NTFS counts clusters from the start of the volume,
    // so no offset is added.
    auto clusterSector = [](qint64 cluster) { return cluster * 8; };

    CEntry* frag = fileNamed(disk.partitions()[0], QStringLiteral("frag.bin"));
    ASSERT_NE(frag, nullptr);
    // istat is asked by MFT record number, not by name: 64 is frag.bin and 65, used below, is
    // b.bin. The numbers follow the order in which the script creates the files.
    const QVector<PeerRun> fragRuns = istatRuns(image.tool(QStringLiteral("istat"), {ntfs, QStringLiteral("64")}));
    ASSERT_EQ(fragRuns.size(), 2) << "the fixture is fragmented";
    StorageFile fragStorage(frag);
    ClusterChainsModel fragModel(&fragStorage, QFont());
    EXPECT_EQ(modelRuns(fragModel), fragRuns);
    EXPECT_EQ(offsetsOf(fragStorage, fragModel), expectedOffsets(fragRuns, 4096, NtfsStart, clusterSector));

    CEntry* sparse = fileNamed(disk.partitions()[0], QStringLiteral("b.bin"));
    ASSERT_NE(sparse, nullptr);
    const QVector<PeerRun> sparseRuns =
        ntfsinfoRuns(image.tool(QStringLiteral("ntfsinfo"), {QStringLiteral("-v"), QStringLiteral("-i"),
                                                              QStringLiteral("65"), ntfs}));
    ASSERT_EQ(sparseRuns.size(), 3);
    // Makes sure the middle run really is the hole, or the comparison below would pass without
    // testing a sparse run.
    ASSERT_EQ(sparseRuns[1].start, Sparse);
    StorageFile sparseStorage(sparse);
    ClusterChainsModel sparseModel(&sparseStorage, QFont());
    EXPECT_EQ(modelRuns(sparseModel), sparseRuns);
    EXPECT_EQ(offsetsOf(sparseStorage, sparseModel), expectedOffsets(sparseRuns, 4096, NtfsStart, clusterSector));
    // istat agrees on the clusters inside the initialized size.
    const QVector<PeerRun> initialized = istatRuns(image.tool(QStringLiteral("istat"), {ntfs, QStringLiteral("65")}));
    ASSERT_FALSE(initialized.isEmpty());
    EXPECT_EQ(initialized[0], sparseRuns[0]);

    // The bytes at a run's disk offset are the file's bytes at its file offset.
    fragStorage.setViewMode(FileViewFile);
    // rowOffset and read both follow the view mode, so the mode is set before either is called.
    // Row 1 is used because row 0 has file offset 0 and would prove less.
    const QByteArray inFile = fragStorage.read(DiskArea(quint64(fragModel.rowOffset(1)), 4096), false);
    fragStorage.setViewMode(FileViewDisk);
    EXPECT_EQ(fragStorage.read(DiskArea(quint64(fragModel.rowOffset(1)), 4096), false), inFile);
}

TEST(ClusterChains, FatRunsEqualMshowfat)
{
    REQUIRE_DISK_TOOLS();
    TOOLKIT_REQUIRE_TOOL("mshowfat", "mtools");
    TOOLKIT_REQUIRE_TOOL("minfo", "mtools");
    TwoVolumeDisk image;
    ASSERT_TRUE(image.built);
    ImageDisk disk(image.path);
    ASSERT_EQ(disk.partitions().size(), 2);
    // The tools run outside the image's folder, unlike the script, so the full path goes before
    // the @@ offset.
    const QString fat = QStringLiteral("%1@@%2").arg(image.path).arg(FatStart * 512);
    const QString info = image.tool(QStringLiteral("minfo"), {QStringLiteral("-i"), fat, QStringLiteral("::")});
    const qint64 reserved = numberAfter(info, QStringLiteral("reserved (boot) sectors:"));
    const qint64 fats = numberAfter(info, QStringLiteral("fats:"));
    const qint64 fatSectors = numberAfter(info, QStringLiteral("sectors per fat:"));
    const qint64 rootSlots = numberAfter(info, QStringLiteral("max available root directory slots:"));
    const qint64 spc = numberAfter(info, QStringLiteral("cluster size:"));
    // numberAfter gives -1 for a missing key, so a change in minfo's wording stops the test here
    // instead of yielding a wrong data start.
    ASSERT_TRUE(reserved > 0 && fats > 0 && fatSectors > 0 && rootSlots > 0 && spc > 0) << info.toStdString();
    // The data area follows the reserved sectors, the FAT copies and the fixed root directory,
    // whose slots take 32 bytes each: 512 slots would be 32 sectors.
    const qint64 dataStart = reserved + fats * fatSectors + rootSlots * 32 / 512;

    const QVector<PeerRun> runs = mshowfatRuns(
        image.tool(QStringLiteral("mshowfat"), {QStringLiteral("-i"), fat, QStringLiteral("::/FRAG.BIN")}));
    ASSERT_EQ(runs.size(), 2) << "the fixture is fragmented";
    CEntry* frag = fileNamed(disk.partitions()[1], QStringLiteral("FRAG.BIN"));
    ASSERT_NE(frag, nullptr);
    StorageFile storage(frag);
    ClusterChainsModel model(&storage, QFont());
    EXPECT_EQ(modelRuns(model), runs);
    // FAT numbers its data clusters from 2, so cluster 2 lies at dataStart, and with 4 sectors to
    // a cluster, cluster 5 lies 12 sectors further.
    EXPECT_EQ(offsetsOf(storage, model), expectedOffsets(runs, spc * 512, FatStart, [&](qint64 cluster) {
                  return dataStart + (cluster - 2) * spc;
              }));
}

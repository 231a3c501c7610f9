// BSD disklabels: synthesized labels for the rules, a label written by fdisk
// and util-linux's sample checked against partx on the same images.

#include "FileSystemFixtures.h"
#include "KernelTestDoubles.h"

#include "KernelEnums.h"
#include "Schemes/BsdDiskLabel.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

using namespace FsBytes;

namespace {

// A partition over memory that keeps only its first 8 sectors; its sectors
// start at firstSector on the device.
class MemPartition : public MemStorage {
public:
    MemPartition(quint64 firstSector, quint64 sectors, cStorage* parent = nullptr)
        : MemStorage(8), first(firstSector), count(sectors), parent(parent)
    {
        data.fill('\0');
    }
    quint64 first;
    quint64 count;
    cStorage* parent;
    quint64 GetFirstSector() override { return first; }
    quint64 GetTotalSectors() override { return count; }
    StorageLevel GetKind() override { return StorageLevelPartition; }
    cStorage* GetParent() override { return parent; }
};

struct Slot {
    quint32 size, offset;
    quint8 fsType;
};

// The label of a partition at 2048 of 30720 sectors on a 32768-sector disk of
// 64 sectors and 16 heads.
QByteArray Label(const QVector<Slot>& entries, quint32 cylinders = 32)
{
    QByteArray b(int(kBsdLabelLength), '\0');
    PutLE(b, 0, 0x82564557, 4);
    PutLE(b, 40, 512, 4);
    PutLE(b, 44, 64, 4);
    PutLE(b, 48, 16, 4);
    PutLE(b, 52, cylinders, 4);
    PutLE(b, 132, 0x82564557, 4);
    PutLE(b, 138, 8, 2);
    for (int i = 0; i < entries.size(); ++i) {
        PutLE(b, 148 + 16 * i, entries[i].size, 4);
        PutLE(b, 152 + 16 * i, entries[i].offset, 4);
        b[160 + 16 * i] = char(entries[i].fsType);
    }
    return b;
}

QVector<BsdSlice> Decode(const QByteArray& label, quint32 sectorSize = 512)
{
    return DecodeBsdDiskLabel(label.constData(), quint32(label.size()), sectorSize, 2048, 30720);
}

QString Text(const QVector<BsdSlice>& slices)
{
    QStringList parts;
    for (const BsdSlice& s : slices)
        parts << QStringLiteral("%1:%2+%3").arg(s.kind).arg(s.firstSector).arg(s.sectorCount);
    return parts.join(QLatin1Char(' '));
}

TEST(BsdLabel, SlicesInOrder)
{
    // c is the conventional slot for the whole disk; d is unused.
    const QByteArray label = Label({{16384, 16384, 1}, {8192, 4096, 7}, {32768, 0, 7}, {0, 0, 0}, {2048, 2048, 7}});
    EXPECT_EQ(Text(Decode(label)), QStringLiteral("17:2048+2048 17:4096+8192 24:16384+16384"));
}

TEST(BsdLabel, RefusedLabels)
{
    const QVector<Slot> entries = {{8192, 4096, 7}};
    struct Case { const char* what; int at; quint32 value; };
    const Case cases[] = {
        {"first magic", 0, 0x82564556},
        {"second magic", 132, 0},
        {"sector size", 40, 4096},
        {"no sectors per track", 44, 0},
        {"no tracks per cylinder", 48, 0},
        {"no cylinders", 52, 0},
    };
    for (const Case& c : cases) {
        QByteArray label = Label(entries);
        PutLE(label, c.at, c.value, 4);
        EXPECT_TRUE(Decode(label).isEmpty()) << c.what;
    }
    const QByteArray label = Label(entries);
    EXPECT_TRUE(DecodeBsdDiskLabel(label.constData(), kBsdLabelLength - 1, 512, 2048, 30720).isEmpty());
    EXPECT_TRUE(DecodeBsdDiskLabel(nullptr, kBsdLabelLength, 512, 2048, 30720).isEmpty());
    EXPECT_EQ(Decode(label, 4096).size(), 0);
}

TEST(BsdLabel, GeometryNeedNotEndWithThePartition)
{
    // Labelling tools round the disk to whole cylinders of their own choice.
    for (quint32 cylinders : {31u, 32u, 33u, 1000u})
        EXPECT_EQ(Text(Decode(Label({{8192, 4096, 7}}, cylinders))), QStringLiteral("17:4096+8192")) << cylinders;
}

TEST(BsdLabel, SlicesOutsideThePartitionAreSkipped)
{
    const QByteArray label = Label({{1024, 1024, 7}, {2048, 31744, 7}, {30720, 2048, 7}, {30719, 2049, 1}});
    EXPECT_EQ(Text(Decode(label)), QStringLiteral("17:2048+30720 24:2049+30719"));
}

TEST(BsdLabel, ReadThroughThePartition)
{
    MemPartition partition(2048, 30720);
    const QByteArray label = Label({{8192, 4096, 7}, {16384, 16384, 1}});
    partition.data.replace(int(kBsdLabelOffset), label.size(), label);
    EXPECT_EQ(Text(UFS_ReadDiskLabel(&partition)), QStringLiteral("17:4096+8192 24:16384+16384"));

    // A slice of another partition never holds a label of its own.
    MemPartition outer(2048, 30720);
    MemPartition slice(2048, 30720, &outer);
    slice.data = partition.data;
    EXPECT_TRUE(UFS_ReadDiskLabel(&slice).isEmpty());

    // An unreadable label sector gives no slices.
    MemPartition damaged(2048, 30720);
    damaged.data = partition.data;
    damaged.badSectors.insert(1);
    EXPECT_TRUE(UFS_ReadDiskLabel(&damaged).isEmpty());
    EXPECT_TRUE(UFS_ReadDiskLabel(nullptr).isEmpty());

    // A partition too short to hold the label.
    MemPartition tiny(2048, 1);
    EXPECT_TRUE(UFS_ReadDiskLabel(&tiny).isEmpty());
}

// partx's view of the nested slices: lines of number, start, sectors, type.
QString PartxSlices(const QString& image)
{
    const QString partx = FsFixtures::FindTool(QStringLiteral("partx"));
    if (partx.isEmpty())
        return QString();
    const QByteArray output = FsFixtures::RunTool(partx, {"-g", "-o", "NR,START,SECTORS,TYPE", image});
    QStringList parts;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() != 4 || fields[0].toInt() < 5)
            continue;
        const int kind = fields[3].toInt(nullptr, 16) == 7 ? FsUfs : FsUnknown;
        parts << QStringLiteral("%1:%2+%3").arg(kind).arg(QString::fromLatin1(fields[1]), QString::fromLatin1(fields[2]));
    }
    return parts.join(QLatin1Char(' '));
}

void ExpectSameAsPartx(const QString& image, quint64 first, quint64 sectors)
{
    const QString expected = PartxSlices(image);
    TOOLKIT_REQUIRE(!expected.isNull(), "partx is not installed");
    ASSERT_FALSE(expected.isEmpty()) << "partx lists no BSD slices in " << image.toStdString();
    MemPartition partition(first, sectors);
    const QByteArray head = FsFixtures::ReadAt(image, qint64(first) * 512, 4096);
    ASSERT_EQ(head.size(), 4096);
    partition.data.replace(0, head.size(), head);
    EXPECT_EQ(Text(UFS_ReadDiskLabel(&partition)), expected);
}

TEST(BsdLabel, LabelWrittenByFdisk)
{
    // fdisk's geometry is the whole disk in 255-head cylinders, not the
    // partition's end.
    const QString image = FsFixtures::Image(QStringLiteral("bsd-fdisk"));
    TOOLKIT_REQUIRE(!image.isEmpty(), "bsd-fdisk.img was not built (fdisk is missing; see make_fixtures.sh)");
    ExpectSameAsPartx(image, 2048, 30720);
}

TEST(BsdLabel, PublicSample)
{
    if (TestUtil::SharedTestDataDir().isEmpty()) {
        GTEST_SKIP() << "the shared test data folder is absent";
    }
    const QString image = FsFixtures::PublicSample(QStringLiteral("pt-dos+bsd"));
    ASSERT_FALSE(image.isEmpty()) << "could not decompress pt-dos+bsd";
    ExpectSameAsPartx(image, 7680, 8704);
}

} // namespace

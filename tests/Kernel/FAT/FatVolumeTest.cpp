// The FAT volume's own choices on images edited in memory: the entry width,
// FAT32's reserved bits, which boot sector it mounts from, its checks and
// grades, the FAT copy it reads and an edited boot record.

#include "FatTestSupport.h"

#include "../VolumeTestFakes.h"

#include <gtest/gtest.h>

using namespace FatTest;

namespace {

// The head of the matrix's FAT32 volume, as bytes to edit: its files lie in
// the first 4 MiB, and a partition of that size mounts as a smaller volume.
QByteArray Fat32Bytes()
{
    const QString path = MatrixFile(QStringLiteral("fat32-spc1.img"));
    QFile file(path);
    return !path.isEmpty() && file.open(QIODevice::ReadOnly) ? file.read(4 << 20) : QByteArray();
}

#define REQUIRE_FAT32_BYTES(bytes)                                                                                  \
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");                                                               \
    const QByteArray bytes = Fat32Bytes();                                                                          \
    TOOLKIT_REQUIRE(!bytes.isEmpty(), "fat32-spc1.img was not built (see make_fat_fixtures.sh)")

quint32 Le32(const QByteArray& b, int at) { return ByteReader(b).LE32(size_t(at)); }

// Sets a FAT32 entry in every FAT copy of the volume bytes.
void SetFat32(QByteArray& b, quint32 cluster, quint32 value)
{
    const FatBootSector boot = FAT_DecodeBootSector(b.constData(), 512);
    for (int copy = 0; copy < boot.fatCount; ++copy) {
        const int at = int((boot.reservedSectors + quint64(copy) * boot.fatSize32) * boot.bytesPerSector + 4 * cluster);
        FsBytes::PutLE(b, at, value, 4);
    }
}

quint32 Fat32Entry(const QByteArray& b, quint32 cluster)
{
    const FatBootSector boot = FAT_DecodeBootSector(b.constData(), 512);
    return Le32(b, int(boot.reservedSectors * boot.bytesPerSector + 4 * cluster));
}

// A FAT12 entry in both copies of the in-memory image.
void SetFat12(Image& image, quint32 cluster, quint32 value)
{
    for (int copy = 0; copy < image.boot.fatCount; ++copy) {
        const int at = int(image.FatOffset(copy) + cluster * 3 / 2);
        const quint32 pair = quint8(image.bytes[at]) | quint32(quint8(image.bytes[at + 1])) << 8;
        const quint32 merged = (cluster & 1) ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | value;
        FsBytes::PutLE(image.bytes, at, merged, 2);
    }
}

quint64 FreeClusters(CVolume* volume) { return volume->GetFreeSpace() / volume->GetClusterSize(); }

quint64 ClusterCount(CVolume* volume)
{
    quint64 first = 0, last = 0;
    volume->GetClusterGeometry(&first, &last, nullptr);
    return last - first + 1;
}

} // namespace

// A FAT sized for 16-bit entries over fewer than 4085 clusters is FAT12: the
// cluster count decides, not the room in the FAT.
TEST(FatVolume, EntryWidthFollowsTheClusterCount)
{
    Image image;
    image.bytes[13] = 2;   // two sectors per cluster: about 4040 clusters
    for (int copy = 0; copy < image.boot.fatCount; ++copy)
        image.bytes[int(image.FatOffset(copy) + 3)] = 0;
    SetFat12(image, 2, 3);
    SetFat12(image, 3, 4);
    SetFat12(image, 4, 0xFFF);
    image.Record(image.RootOffset(), "FILE    BIN", 0x20, 2, 3 * 1024);
    Mounted mounted(image.bytes);
    CVolumeFAT* volume = mounted.volume;
    EXPECT_LT(ClusterCount(volume), 4085u);
    EXPECT_EQ(volume->GetFatBits(), 12);
    EXPECT_EQ(ClusterRuns(Child(volume->GetRootEntry(), 0)), QStringLiteral("<2-4>"));
    EXPECT_EQ(FreeClusters(volume), ClusterCount(volume) - 3);
    EXPECT_EQ(volume->GetQualityGrade(nullptr, nullptr), HealthExcellent);
}

TEST(FatVolume, FatTooSmallForItsClusters)
{
    Image image;
    FsBytes::PutLE(image.bytes, 22, 8, 2);   // 8 sectors hold 2730 12-bit entries
    Mounted mounted(image.bytes);
    EXPECT_TRUE(mounted.Texts().contains(QStringLiteral("Cannot calculate FAT12 or FAT16 table")));
    quint64 passed = 0, done = 0;
    EXPECT_EQ(mounted.volume->GetQualityGrade(&passed, &done), HealthVeryBad);
    EXPECT_EQ(done, 0x29u);
    EXPECT_EQ(mounted.volume->GetRootEntry(), nullptr);
}

// Bits 28 to 31 of a FAT32 entry are reserved: set on a chain they change
// neither the chain nor the data, and on a free entry it stays free.
TEST(FatVolume, Fat32ReservedBitsChangeNothing)
{
    REQUIRE_FAT32_BYTES(bytes);
    const QString path = QStringLiteral("A file with a long name.bin");
    QByteArray edited = bytes;
    Mounted plain(bytes, FsFat32);
    ASSERT_NE(plain.volume, nullptr);
    const quint64 last = ClusterCount(plain.volume) + 1;
    ASSERT_EQ(Fat32Entry(bytes, quint32(last)), 0u);
    for (quint32 cluster = 10; cluster <= 13; ++cluster)
        SetFat32(edited, cluster, Fat32Entry(bytes, cluster) | 0xF0000000);
    SetFat32(edited, quint32(last), 0x70000000);
    SetFat32(edited, 1, Fat32Entry(bytes, 1) & ~0x08000000u);   // a clean-shutdown bit cleared
    Mounted masked(edited, FsFat32);
    EXPECT_EQ(FreeClusters(masked.volume), FreeClusters(plain.volume));
    EXPECT_EQ(masked.volume->GetFatEntry(13), CVolumeFAT::LastEndOfChain);
    EXPECT_TRUE(masked.volume->IsClusterFree(last));
    CEntry* before = FindPath(plain.volume, path);
    CEntry* after = FindPath(masked.volume, path);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(ClusterRuns(after), QStringLiteral("<10-13>"));
    EXPECT_EQ(Md5(ReadAll(after)), Md5(ReadAll(before)));
    quint64 passed = 0, done = 0;
    masked.volume->GetQualityGrade(&passed, &done);
    EXPECT_TRUE(passed & CVolumeFAT::CheckPrimaryFat);
}

TEST(FatVolume, BootSectorChoice)
{
    REQUIRE_FAT32_BYTES(bytes);
    Image fat16;
    const QByteArray zeros(512, '\0');
    QByteArray noPrimary = bytes;
    noPrimary.replace(0, 512, zeros);
    QByteArray neither = noPrimary;
    neither.replace(6 * 512, 512, zeros);
    struct Case {
        const char* what;
        QByteArray bytes;
        int typed;
        int kind;
        QStringList messages;
    };
    const QString bad0 = QStringLiteral("Invalid boot sector 0");
    const QString bad6 = QStringLiteral("Invalid boot sector 6");
    const Case cases[] = {
        {"FAT32, sector 0 lost: the backup at 6", noPrimary, FsFat32, FsFat32, {bad0}},
        {"FAT32, sectors 0 and 6 lost", neither, FsFat32, FsUnknown, {bad0, bad6}},
        {"typed FAT, holding FAT32", bytes, FsFat, FsUnknown, {bad0}},
        {"typed FAT32, holding FAT16", fat16.bytes, FsFat32, FsFat, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mounted mounted(c.bytes, c.typed);
        ASSERT_NE(mounted.volume, nullptr);
        EXPECT_EQ(mounted.volume->GetFileSystemType(), c.kind);
        EXPECT_EQ(mounted.Texts().filter(QStringLiteral("boot sector")).join(QLatin1Char('|')).toStdString(),
                  c.messages.join(QLatin1Char('|')).toStdString());
    }
    // From the backup the volume lists what it held, and grades Bad for the lost primary.
    Mounted intact(bytes, FsFat32), backup(noPrimary, FsFat32);
    EXPECT_EQ(backup.volume->GetRootEntry()->GetChildCount(), intact.volume->GetRootEntry()->GetChildCount());
    EXPECT_EQ(backup.volume->GetQualityGrade(nullptr, nullptr), HealthBad);
}

TEST(FatVolume, ChecksAndGrades)
{
    REQUIRE_FAT32_BYTES(fat32);
    struct Case {
        const char* what;
        QByteArray bytes;
        int kind;
        quint64 done, passed;
        HealthRating grade;
    };
    Image headBit;   // entry 1 with its clean-shutdown bit 15 cleared
    headBit.bytes[int(headBit.FatOffset(0) + 3)] = 0x7F;
    Image media;     // the first FAT's first byte is not the media byte
    media.bytes[int(media.FatOffset(0))] = char(0xF0);
    Image stray;     // a non-zero byte after the root's end marker
    stray.Record(stray.RootOffset(), "FILE    TXT", 0x20, 0, 0);
    stray.bytes[int(stray.RootOffset() + 5 * 32)] = 'x';
    QByteArray noBackup = fat32;
    FsBytes::PutLE(noBackup, 50, 0, 2);
    const Case cases[] = {
        {"entry 1 with bit 15 clear", headBit.bytes, FsFat, 0x39, 0x39, HealthExcellent},
        {"media byte differs", media.bytes, FsFat, 0x39, 0x31, HealthBad},
        {"stray bytes after the root", stray.bytes, FsFat, 0x39, 0x19, HealthVeryBad},
        {"FAT32 without a backup", noBackup, FsFat32, 0x39, 0x39, HealthExcellent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mounted mounted(c.bytes, c.kind);
        quint64 passed = 0, done = 0;
        EXPECT_EQ(mounted.volume->GetQualityGrade(&passed, &done), c.grade);
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(passed, c.passed);
    }
    Mounted mounted(noBackup, FsFat32);
    EXPECT_FALSE(mounted.volume->ReadBootRecord(1, nullptr, nullptr, nullptr));
    EXPECT_TRUE(mounted.volume->ReadBootRecord(0, nullptr, nullptr, nullptr));
}

// Chains and free clusters come from the chosen FAT copy.
TEST(FatVolume, SelectCopyReadsTheOtherFat)
{
    Image image;
    image.Record(image.RootOffset(), "FILE    BIN", 0x20, 10, 3 * 512);
    image.Chain({10, 11, 12});
    image.SetFat(10, 20, 1);
    image.SetFat(11, 0, 1);
    image.SetFat(12, 0, 1);
    image.SetFat(20, 21, 1);
    image.SetFat(21, 0xFFFF, 1);
    image.SetFat(40, 0xFFFF, 1);
    Mounted mounted(image.bytes);
    CVolumeFAT* volume = mounted.volume;
    const quint64 free = FreeClusters(volume);
    EXPECT_EQ(ClusterRuns(Child(volume->GetRootEntry(), 0)), QStringLiteral("<10-12>"));
    quint8 current = 0;
    EXPECT_TRUE(volume->SelectCopy(1, 0, &current));
    EXPECT_EQ(current, 0);
    EXPECT_EQ(volume->GetActiveFatCopy(), 1);
    EXPECT_EQ(ClusterRuns(Child(volume->GetRootEntry(), 0)), QStringLiteral("<10> <20-21>"));
    EXPECT_EQ(FreeClusters(volume), free - 1);
    quint8 copies = 0;
    EXPECT_FALSE(volume->SelectCopy(255, &copies, &current));
    EXPECT_EQ(copies, 2) << "asking reports the FATs";
    EXPECT_EQ(current, 1);
    EXPECT_FALSE(volume->SelectCopy(2, nullptr, nullptr));
    EXPECT_EQ(volume->GetActiveFatCopy(), 1);
}

// An edited boot record is kept and mounted from, whether or not it is a FAT
// boot sector; the result tells which.
TEST(FatVolume, WriteBootRecord)
{
    Image image;
    Mounted mounted(image.bytes);
    CVolumeFAT* volume = mounted.volume;
    QByteArray relabelled = image.bytes.left(512);
    FsBytes::PutText(relabelled, 43, "RENAMED    ", 11);
    EXPECT_TRUE(volume->WriteBootRecord(relabelled.constData(), 512));
    EXPECT_EQ(volume->GetBootSector().left(512), relabelled);
    EXPECT_EQ(volume->GetQualityGrade(nullptr, nullptr), HealthExcellent);
    char sector[512];
    int error = 0;
    ASSERT_TRUE(volume->ReadBootRecord(0, sector, nullptr, &error));
    EXPECT_EQ(QByteArray(sector, 512), relabelled);

    const QByteArray zeros(512, '\0');
    EXPECT_FALSE(volume->WriteBootRecord(zeros.constData(), 512));
    EXPECT_EQ(volume->GetBootSector().left(512), zeros);
    EXPECT_TRUE(mounted.Texts().contains(QStringLiteral("Invalid field BytesPerSector in boot sector")));
    EXPECT_EQ(volume->GetQualityGrade(nullptr, nullptr), HealthInvalid);
}

// The saved state brings back the chosen FAT copy and the metadata entries it
// names; a cut or damaged state is refused.
TEST(FatVolume, StateStreamRoundTrip)
{
    Image image;
    image.Record(image.RootOffset(), "FILE    BIN", 0x20, 10, 3 * 512);
    image.Chain({10, 11, 12});
    Mounted saved(image.bytes), loaded(image.bytes);
    ASSERT_TRUE(saved.volume->SelectCopy(1, 0, nullptr));
    VolumeFakes::MemoryStream stream;
    ASSERT_TRUE(saved.volume->SaveToStream(&stream));

    VolumeFakes::MemoryStream in(stream.bytes);
    ASSERT_TRUE(loaded.volume->LoadFromStream(&in, 93)) << qPrintable(loaded.volume->GetStreamError());
    EXPECT_EQ(in.position, stream.bytes.size());
    EXPECT_EQ(loaded.volume->GetActiveFatCopy(), 1);
    EXPECT_EQ(loaded.volume->GetFatCopyCount(), 2);
    EXPECT_EQ(loaded.volume->GetFatEntry(11), 12u);
    char sector[512];
    int error = 0;
    EXPECT_TRUE(loaded.volume->ReadBootRecord(0, sector, nullptr, &error));
    EXPECT_EQ(QByteArray(sector, 512), image.bytes.left(512));
    VolumeFakes::MemoryStream again;
    ASSERT_TRUE(loaded.volume->SaveToStream(&again));
    EXPECT_EQ(again.bytes, stream.bytes);

    QByteArray badIndex = stream.bytes;
    FsBytes::PutLE(badIndex, 514, 99, 4);   // "$Boot" at a metadata index that does not exist
    for (const QByteArray& bytes : {stream.bytes.left(300), badIndex}) {
        Mounted target(image.bytes);
        VolumeFakes::MemoryStream bad(bytes);
        EXPECT_FALSE(target.volume->LoadFromStream(&bad, 93));
    }
}

// The record the boot-record editor gets: the template's code and message
// around this volume's parameters, the total cut to whole clusters; the layout
// reply and the same-volume test read the same parameters.
TEST(FatVolume, RebuiltBootRecordAndLayout)
{
    Image image;
    image.bytes[13] = 2;
    FsBytes::PutLE(image.bytes, 19, 8191, 2);   // the data area ends with half a cluster
    FsBytes::PutText(image.bytes, 0x80, "stale boot code", 15);
    Mounted mounted(image.bytes);
    CVolumeFAT* volume = mounted.volume;
    QByteArray record;
    int size = 0;
    quint64 primary = 0, backup = 0;
    ASSERT_TRUE(volume->GetBootRecordInfo(&record, &size, &primary, &backup));
    EXPECT_EQ(size, 512);
    EXPECT_EQ(primary, 0u);
    EXPECT_EQ(backup, ~quint64(0));
    QByteArray expected = FAT_BootSectorTemplate();
    expected.replace(3, 59, image.bytes.mid(3, 59));
    FsBytes::PutLE(expected, 19, 8190, 2);
    EXPECT_EQ(record.toHex().toStdString(), expected.toHex().toStdString());

    const QByteArray layout = volume->QueryLayout(QByteArray());
    QByteArray expectedLayout(11, '\0');
    FsBytes::PutLE(expectedLayout, 4, 2, 1);
    FsBytes::PutLE(expectedLayout, 5, image.boot.fatSize16, 4);
    FsBytes::PutLE(expectedLayout, 9, image.boot.reservedSectors, 2);
    EXPECT_EQ(layout.toHex(), expectedLayout.toHex());

    Mounted twin(image.bytes), other(Image().bytes);
    EXPECT_TRUE(volume->IsSameVolume(twin.volume));
    EXPECT_FALSE(volume->IsSameVolume(other.volume));
}

// A volume a raw scan found mounts from the boot sector it was given, at its
// place on the device.
TEST(FatVolume, FoundVolumeMountsFromTheGivenBootSector)
{
    Image image;
    image.Record(image.RootOffset(), "FILE    BIN", 0x20, 10, 512);
    image.SetFat(10, 0xFFFF);
    image.Fill(10, 'f');
    CRoot* root = new CRoot;
    auto device = Disk::MemoryDevice(root, QByteArray(100 * 512, '\0') + image.bytes);
    auto* volume = new CVolumeFAT(device.get(), 100, 8192, FsFat, QString(), 0, 9, 0, 0, image.bytes.left(512),
                                  QDateTime());
    EXPECT_EQ(volume->GetFileSystemType(), FsFat);
    EXPECT_EQ(volume->GetQualityGrade(nullptr, nullptr), HealthExcellent);
    EXPECT_EQ(volume->GetLabel(), QStringLiteral("TEST"));
    CEntry* file = FindChild(volume->GetRootEntry(), QStringLiteral("FILE.BIN"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(file), QByteArray(512, 'f'));
    delete volume;
    device.reset();
    root->DeleteIfIdle();
}

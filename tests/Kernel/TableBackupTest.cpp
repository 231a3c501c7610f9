/*
 * Checks that a disk's partition tables and boot sectors can be saved to a file and written back.
 * The image tests copy a fixture, back it up, zero the table areas, restore, and compare the whole
 * copy with the untouched fixture; the others use disks in memory, whose bytes and bad sectors a
 * test changes directly. The offsets throughout follow the backup's layout: a 164-byte header,
 * then records of an 8-byte little-endian sector number and that sector's data.
 */
#include "DiscoveryTestSupport.h"

#include <QTemporaryDir>
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Disk;

namespace {

struct BackupFixture : ::testing::Test {
    CRoot* root = new CRoot;
    QTemporaryDir dir;
    // Runs after the test body, when devices held by its local smart pointers are gone, and before
    // dir is destroyed, so the image files outlive the root.
    void TearDown() override { ASSERT_TRUE(root->DeleteIfIdle()); }

    // A sparse private copy of a fixture disk; empty when it was not built.
    QString Copy(const QString& name)
    {
        const QString source = FsFixtures::Image(name);
        if (source.isEmpty())
            return QString();
        const QString path = dir.filePath(name + QStringLiteral(".img"));
        if (FsFixtures::RunTool(QStringLiteral("cp"), {"--sparse=always", source, path}).isNull())
            return QString();
        return path;
    }
};

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    // Opening with WriteOnly truncates, so a path used again holds nothing of its earlier content;
    // the destructor flushes and closes the file before the caller goes on.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QVector<quint64> RecordSectors(const QByteArray& backup, int sectorSize = 512)
{
    QVector<quint64> sectors;
    // Only the sector number has to fit, so a record with cut-off data would still be listed. With
    // 512-byte sectors the records start at 164, 684, 1204 and so on.
    for (int at = 164; at + 8 <= backup.size(); at += 8 + sectorSize)
        sectors.append(LE64(backup, size_t(at)));
    return sectors;
}

} // namespace

TEST_F(BackupFixture, MbrDiskSavesTablesAndBootSectorsAndRestoresThem)
{
    const QString path = Copy(QStringLiteral("disk-mbr"));
    TOOLKIT_REQUIRE(!path.isEmpty(), "disk-mbr fixture not built");
    const QString original = FsFixtures::Image(QStringLiteral("disk-mbr"));
    CDevice* device = OpenImage(root, path);
    ASSERT_NE(device, nullptr);
    const QString backup = dir.filePath(QStringLiteral("table.bin"));
    // Starts as non-zero so that the check for 0 below proves a successful backup sets it.
    int error = -1;
    ASSERT_TRUE(device->BackupTableSectors(backup, &error));
    EXPECT_EQ(error, 0);
    const QByteArray saved = ReadAll(backup);
    EXPECT_EQ(LE32(saved, 0), 0x24081957u);
    EXPECT_EQ(LE32(saved, 148), 512u);
    EXPECT_EQ(LE64(saved, 156), device->GetTotalSectors());
    // Sector 0; FAT16 and Ext2 primaries; the extended partition; each logical
    // partition's EBR and first sector, exFAT's backup boot region (+12) and
    // NTFS's backup boot sector (last sector).
    const QVector<quint64> expected = {0,     2048,  34816, 51200,  51200,  53248,
                                       53260, 69632, 71680, 104447, 104448, 106496};
    // 51200 stands twice because the extended partition starts with the first logical partition's
    // EBR: the backup keeps duplicates and this order.
    EXPECT_EQ(RecordSectors(saved), expected);
    const QByteArray image = ReadAll(path);
    // Record 2, for example, starts at 164 + 2 * 520 = 1204, so its data at 1212 must equal the
    // image's bytes from 34816 * 512.
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(saved.mid(164 + i * 520 + 8, 512), image.mid(int(expected[i] * 512), 512)) << expected[i];

    // Wipe every saved sector, restore, and the disk is as it was.
    {
        // The inner block closes the file, so the zeros are written out before the device reads
        // the disk again.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        for (quint64 sector : expected) {
            file.seek(qint64(sector * 512));
            file.write(QByteArray(512, '\0'));
        }
    }
    // The device now sees a disk without tables, so the restore has to work from the backup file
    // alone.
    ASSERT_TRUE(device->Reload(&error));
    ASSERT_TRUE(device->RestoreTableSectors(backup, &error));
    EXPECT_EQ(error, 0);
    // Comparing whole images also shows that nothing outside the saved sectors was changed. Equal
    // files make cmp print nothing, so success is a result that is not null, even if empty.
    EXPECT_FALSE(FsFixtures::RunTool(QStringLiteral("cmp"), {original, path}).isNull()) << "restored disk differs";
    EXPECT_EQ(device->GetVolumeCount(), 5);
}

TEST_F(BackupFixture, GptDiskSavesBothHeadersAndBothArrays)
{
    const QString path = Copy(QStringLiteral("disk-gpt"));
    TOOLKIT_REQUIRE(!path.isEmpty(), "disk-gpt fixture not built");
    CDevice* device = OpenImage(root, path);
    ASSERT_NE(device, nullptr);
    const quint64 total = device->GetTotalSectors();
    const QString backup = dir.filePath(QStringLiteral("gpt.bin"));
    int error = 0;
    ASSERT_TRUE(device->BackupTableSectors(backup, &error));
    const QVector<quint64> sectors = RecordSectors(ReadAll(backup));
    // Drops the records before sector 1, leaving the GPT part: both headers, then both arrays.
    QVector<quint64> gpt = sectors.mid(sectors.indexOf(1));
    QVector<quint64> expected = {1, total - 1};
    for (quint64 i = 0; i < 32; ++i)
        expected.append(2 + i);
    // The backup array is saved from its end downwards, total - 2 to total - 33.
    for (quint64 i = 0; i < 32; ++i)
        expected.append(total - 2 - i);
    EXPECT_EQ(gpt, expected);

    // Restore onto a copy with both tables wiped gives the same table area.
    const QString original = FsFixtures::Image(QStringLiteral("disk-gpt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(0);
        // Sectors 0 to 33: the MBR, the primary header and its 32 array sectors. The second write
        // clears the last 33, the backup array and header.
        file.write(QByteArray(34 * 512, '\0'));
        file.seek(qint64(total - 33) * 512);
        file.write(QByteArray(33 * 512, '\0'));
    }
    ASSERT_TRUE(device->RestoreTableSectors(backup, &error));
    EXPECT_FALSE(FsFixtures::RunTool(QStringLiteral("cmp"), {original, path}).isNull()) << "restored disk differs";
    EXPECT_EQ(device->GetPartitionStyle(), PartitioningGpt);
}

TEST_F(BackupFixture, RestoreRefusesFilesThatDoNotFitTheDisk)
{
    QByteArray disk(4096 * 512, '\0');
    PutSignature(disk, 0);
    PutMbrEntry(disk, 0, 0, 0x83, 2048, 2048);
    auto device = MemoryDevice(root, disk);
    const QString good = dir.filePath(QStringLiteral("good.bin"));
    int error = 0;
    ASSERT_TRUE(device->BackupTableSectors(good, &error));
    const QByteArray saved = ReadAll(good);
    // Fixes the file at 164 + 2 * 520 = 1204 bytes, which the offsets in the cases below rely on.
    ASSERT_EQ(RecordSectors(saved), QVector<quint64>({0, 2048}));

    struct Case {
        const char* what;
        std::function<void(QByteArray&)> change;
        int error;
    };
    // Each case spoils one thing in a good file. 163 bytes is one short of the header, and 513 is
    // no whole number of 520-byte records. The last case passes the header checks, but its second
    // record names sector 4096 on a disk that ends at 4095.
    const QVector<Case> cases = {
        {"163 bytes", [](QByteArray& b) { b.truncate(163); }, 11},
        {"a record of 513 bytes", [](QByteArray& b) { b = b.left(164) + QByteArray(513, 'x'); }, 11},
        {"another magic", [](QByteArray& b) { b[0] = 0; }, 17},
        {"another sector count", [](QByteArray& b) { PutLE(b, 156, 8192, 8); }, 17},
        {"another sector size", [](QByteArray& b) { PutLE(b, 148, 4096, 4); }, 17},
        {"another disk's identity", [](QByteArray& b) { FsBytes::PutText(b, 4, "OTHER DISK", 10); }, 17},
        {"a record past the end of the disk", [](QByteArray& b) { PutLE(b, 164 + 520, 4096, 8); }, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = saved;
        c.change(bytes);
        const QString path = dir.filePath(QStringLiteral("bad.bin"));
        WriteAll(path, bytes);
        // Sector 0 is changed first, so a refused restore shows as an unchanged disk.
        HandleOf(device.get())->data[0] = 'Q';
        EXPECT_FALSE(device->RestoreTableSectors(path, &error));
        EXPECT_EQ(error, c.error);
        // In the last case the first record is valid, so this holds only if every record is
        // checked before the first write.
        EXPECT_EQ(HandleOf(device.get())->data[0], 'Q');
    }
    EXPECT_TRUE(device->RestoreTableSectors(good, &error));
    EXPECT_EQ(HandleOf(device.get())->data[0], '\0');

    EXPECT_FALSE(device->RestoreTableSectors(dir.filePath(QStringLiteral("missing.bin")), &error));
    EXPECT_EQ(error, 2);
}

TEST_F(BackupFixture, FailedBackupKeepsThePreviousFile)
{
    QByteArray disk(4096 * 512, '\0');
    PutSignature(disk, 0);
    PutMbrEntry(disk, 0, 0, 0x83, 2048, 2048);
    auto device = MemoryDevice(root, disk);
    const QString path = dir.filePath(QStringLiteral("table.bin"));
    int error = 0;
    ASSERT_TRUE(device->BackupTableSectors(path, &error));
    const QByteArray first = ReadAll(path);

    // Sector 2048 is the second of the two saved sectors, so the backup fails although sector 0
    // can be read.
    HandleOf(device.get())->bad = {2048};
    EXPECT_FALSE(device->BackupTableSectors(path, &error));
    EXPECT_EQ(error, 23);
    EXPECT_EQ(ReadAll(path), first);
    // Nothing partly written may stay in the folder either.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("table.bin")}));

    // A later good backup replaces it and leaves nothing beside it.
    HandleOf(device.get())->bad.clear();
    HandleOf(device.get())->data[2048 * 512] = 'N';
    ASSERT_TRUE(device->BackupTableSectors(path, &error));
    // The first data byte of the second record, the one for sector 2048.
    EXPECT_EQ(ReadAll(path).at(164 + 520 + 8), 'N');
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("table.bin")}));
}

TEST_F(BackupFixture, OnlyReadyDisksTakePart)
{
    const QByteArray disk(64 * 2048, '\0');
    auto optical = MemoryDevice(root, disk, DeviceKindOptical, 11);
    int error = 0;
    const QString path = dir.filePath(QStringLiteral("cd.bin"));
    EXPECT_FALSE(optical->BackupTableSectors(path, &error));
    EXPECT_EQ(error, 22);
    // The file does not exist, yet the error is 22 and not the 2 of a missing file: the disk is
    // checked first.
    EXPECT_FALSE(optical->RestoreTableSectors(path, &error));
    EXPECT_EQ(error, 22);
    EXPECT_FALSE(QFileInfo::exists(path));
}

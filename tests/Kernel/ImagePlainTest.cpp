/*
 * Drives the raw, fragmented and backup image handles, and the file view over a storage entry,
 * with small patterned contents, and compares the bytes moved and the errors returned. In
 * ReadWrite the first argument is true for a read and false for a write. Where a transfer should
 * fail, an EventLog on the same root shows which platform event it raised. Handles are locals
 * built on the fixture's root, so they are gone before TearDown asks the root to delete itself.
 */
#include "ImageTestSupport.h"
#include "KernelTestDoubles.h"
#include "Platform/EventLog.h"

#include "Images/CImageHandle_Backup.h"
#include "Images/CImageHandle_Fragmented.h"
#include "Images/CImageHandle_Raw.h"
#include "Images/CPlatformFileX.h"
#include "Root/CRoot.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

using namespace ImageTest;

namespace {

struct PlainImageTest : ::testing::Test {
    CRoot* root = new CRoot;
    QTemporaryDir dir;
    void TearDown() override { ASSERT_TRUE(root->DeleteIfIdle()); }

    QString File(const QString& name, const QByteArray& data)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(WriteFile(path, data));
        return path;
    }
};

} // namespace

TEST_F(PlainImageTest, RawFilesLaidEndToEndDropTrailingPartSectors)
{
    // 1000 bytes hold one whole sector and 488 bytes that are dropped, so with the three sectors
    // of b the total is 4, and sector 1 is the first of b.
    const QByteArray a = Pattern(2, 1).left(1000);
    const QByteArray b = Pattern(3, 2);
    CImageHandle_Raw handle(root, 9, {File("a", a), File("b", b)}, nullptr);
    EXPECT_EQ(handle.GetTotalSectors(), 4u);
    EXPECT_TRUE(handle.IsWritable());
    QByteArray buffer(4 * 512, '\0');
    int error = -1;
    ASSERT_TRUE(handle.ReadWrite(true, 0, 4, buffer.data(), &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(buffer, a.left(512) + b);

    QByteArray write = Pattern(2, 3);
    ASSERT_TRUE(handle.ReadWrite(false, 0, 2, write.data(), &error));
    // The two-sector write is split at the file border: sector 0 goes to a, sector 1 to b, and the
    // 488 dropped bytes of a stay as they were.
    EXPECT_EQ(ReadFile(dir.filePath("a")), write.left(512) + a.mid(512));
    EXPECT_EQ(ReadFile(dir.filePath("b")).left(512), write.mid(512));

    EventLog log(root);
    // Sector 4 is the first one past the end.
    EXPECT_FALSE(handle.ReadWrite(true, 4, 1, buffer.data(), &error));
    ASSERT_EQ(log.platform.size(), 1);
    EXPECT_EQ(log.platform[0].operation, 20);
    // With more than one file the event names just the first and the last.
    EXPECT_EQ(log.platform[0].path, "Image (" + dir.filePath("a") + ",...," + dir.filePath("b") + ")");
}

TEST_F(PlainImageTest, FragmentedFilesAreSortedAndGapsReadAsZeros)
{
    const QByteArray first = Pattern(10, 1);
    const QByteArray second = Pattern(20, 2);
    // Starts [100, 0] and total 50: the second file comes first; the total grows to 110.
    CImageHandle_Fragmented handle(root, 9, {File("f1", first), File("f2", second)}, {100, 0, 50});
    // The last file starts at 100 and is 10 sectors long, so it needs 110 whatever total was
    // passed. Sectors 20 to 99 form the gap of 80.
    EXPECT_EQ(handle.GetTotalSectors(), 110u);
    EXPECT_EQ(handle.GetFileNames(), QStringList({dir.filePath("f2"), dir.filePath("f1")}));

    QByteArray buffer(110 * 512, 'x');
    int error = -1;
    ASSERT_TRUE(handle.ReadWrite(true, 0, 110, buffer.data(), &error));
    EXPECT_EQ(buffer, second + QByteArray(80 * 512, '\0') + first);

    QByteArray data = Pattern(2, 3);
    // Sector 101 is the second sector of f1, so the data lands at byte 512 of that file.
    EXPECT_TRUE(handle.ReadWrite(false, 101, 2, data.data(), &error));
    EXPECT_EQ(ReadFile(dir.filePath("f1")).mid(512, 1024), data);
}

TEST_F(PlainImageTest, FragmentedWritesIntoGapsOrPastTheEndFailAndWriteNothing)
{
    const QByteArray first = Pattern(10, 1);
    const QByteArray second = Pattern(10, 2);
    CImageHandle_Fragmented handle(root, 9, {File("f1", first), File("f2", second)}, {0, 20, 40});
    ASSERT_EQ(handle.GetTotalSectors(), 40u);
    EventLog log(root);
    struct Case {
        quint64 sector;
        quint32 count;
        int operation;
    };
    // The files cover sectors 0 to 9 and 20 to 29. The first three cases run into a gap, lie in it
    // or run out of it, and give 22. The last two pass the end at 40 and give 20, even though
    // sector 39 is itself in a gap. In the first case sectors 8 and 9 do belong to f1, yet they
    // must stay unwritten, so the whole range has to be checked before any of it is written.
    for (const Case& c : {Case{8, 4, 22}, Case{12, 2, 22}, Case{18, 4, 22}, Case{39, 2, 20}, Case{40, 1, 20}}) {
        SCOPED_TRACE(c.sector);
        log.Clear();
        QByteArray data = Pattern(int(c.count), 9);
        int error = 0;
        EXPECT_FALSE(handle.ReadWrite(false, c.sector, c.count, data.data(), &error));
        EXPECT_NE(error, 0);
        ASSERT_EQ(log.platform.size(), 1);
        EXPECT_EQ(log.platform[0].operation, c.operation);
    }
    EXPECT_EQ(ReadFile(dir.filePath("f1")), first);
    EXPECT_EQ(ReadFile(dir.filePath("f2")), second);
    // Reading past the total gives what lies inside, then fails.
    QByteArray buffer(2 * 512, 'x');
    int error = 0;
    EXPECT_FALSE(handle.ReadWrite(true, 39, 2, buffer.data(), &error));
    EXPECT_EQ(buffer.left(512), QByteArray(512, '\0'));
}

TEST_F(PlainImageTest, BackupHandleReadsHeadGapsAndTail)
{
    CImageHandle_Backup empty(root, 9);
    EXPECT_EQ(empty.GetTotalSectors(), 0u);
    EXPECT_FALSE(empty.IsWritable());

    CImageHandle_Backup handle(root, 9);
    const QByteArray head = Pattern(2, 1);
    const QByteArray tail = Pattern(1, 2);
    // Two head sectors, a gap of three and one tail sector make six.
    handle.SetContent(head, {3}, tail);
    ASSERT_EQ(handle.GetTotalSectors(), 6u);
    QByteArray buffer(6 * 512, 'x');
    int error = 0;
    EXPECT_TRUE(handle.ReadWrite(true, 0, 2, buffer.data(), &error));
    EXPECT_EQ(buffer.left(1024), head);
    // A read that touches the gap reports failure but still fills the buffer, with zeros for the
    // gap, so its content is usable. The read of the head alone succeeds.
    EXPECT_FALSE(handle.ReadWrite(true, 0, 6, buffer.data(), &error));
    EXPECT_EQ(error, 38);
    EXPECT_EQ(buffer, head + QByteArray(3 * 512, '\0') + tail);
    EXPECT_FALSE(handle.ReadWrite(true, 5, 2, buffer.data(), &error));
    EXPECT_FALSE(handle.ReadWrite(false, 0, 1, buffer.data(), &error));
    EXPECT_EQ(error, 1);
    EXPECT_TRUE(handle.ReadWrite(true, 0, 0, buffer.data(), &error));
}

TEST_F(PlainImageTest, FileViewReadsItsEntryAndNeverWrites)
{
    MemStorage entry(8);
    CPlatformFileX view(root, &entry);
    EXPECT_TRUE(view.IsOpen());
    EXPECT_FALSE(view.IsWritable());
    EXPECT_FALSE(view.Open(true));
    EXPECT_FALSE(view.SetSize(10));
    quint64 size = 0;
    EXPECT_TRUE(view.GetSize(&size));
    EXPECT_EQ(size, 8u * 512);
    QByteArray buffer(100, '\0');
    // Offsets here are bytes, not sectors: 1000 to 1099 crosses the sector border at 1024.
    EXPECT_TRUE(view.Read(1000, 100, buffer.data()));
    EXPECT_EQ(buffer, entry.data.mid(1000, 100));
    EXPECT_FALSE(view.Write(0, 100, buffer.constData()));
    EXPECT_EQ(view.GetLastError(), 1);
    // 4000 + 200 is 4200, past the entry's 4096 bytes.
    EXPECT_FALSE(view.Read(4000, 200, buffer.data()));
    EXPECT_NE(view.GetLastError(), 0);

    // A raw image inside an entry: readable, not writable.
    CImageHandle_Raw raw(root, 9, {}, &entry);
    // The file list is empty, so the size comes from the entry.
    EXPECT_EQ(raw.GetTotalSectors(), 8u);
    EXPECT_FALSE(raw.IsWritable());
    QByteArray sector(512, '\0');
    int error = 0;
    EXPECT_TRUE(raw.ReadWrite(true, 3, 1, sector.data(), &error));
    EXPECT_EQ(sector, entry.data.mid(3 * 512, 512));
    EXPECT_FALSE(raw.ReadWrite(false, 3, 1, sector.data(), &error));
    EXPECT_EQ(error, 1);
}

TEST_F(PlainImageTest, RootAddsFragmentedDevices)
{
    const QString a = File("a", Pattern(10, 1));
    // The 10-sector file is placed at sector 5 of 30. The test does not delete the device, and
    // DeleteIfIdle in TearDown still has to succeed after it was added.
    CDevice* device = root->AddImageDevice({a}, {5}, 30, 512, 0, 0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetTotalSectors(), 30u);
    QStringList files;
    EXPECT_EQ(device->GetImageFiles(nullptr, nullptr, &files), StorageKindFragmented);
    // A sector size of 1000, a missing file and a backup image opened from files each give a null
    // pointer, not an empty device.
    EXPECT_EQ(root->AddImageDevice({a}, {5}, 30, 1000, 0, 0), nullptr);
    EXPECT_EQ(root->AddImageDevice({dir.filePath("missing")}, {0}, 30, 512, 0, 0), nullptr);
    EXPECT_EQ(root->OpenImageFiles(StorageKindBackup, {a}, DeviceKindFixed, 512, 0, 0), nullptr);
}

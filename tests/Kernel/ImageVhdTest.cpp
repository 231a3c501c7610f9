/*
 * Checks CImageHandle_VirtualPC against images made by qemu and against headers built here byte by
 * byte. Most tests keep a raw file beside the VHD: the same writes go to both, and then the
 * handle, or qemu-img itself, must find them equal. Other tests patch or build a file to reach
 * cases such as a differencing disk, a misplaced footer or growth into a second file. Tests that
 * write work on copies in the temporary folder, so the shared fixtures stay unchanged. The last
 * ones go through CRoot and the image creation job instead of a bare handle.
 */
#include "ImageCreateJobSupport.h"
#include "ImageTestSupport.h"
#include "Platform/EventLog.h"

#include "CDevice.h"
#include "Images/CImageHandle_VirtualPC.h"
#include "Root/CRoot.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

using namespace ImageTest;

namespace {

// What one allocated block takes up in a dynamic VHD: a 512-byte sector bitmap and 2 MiB of data,
// 512 + 2097152.
constexpr quint32 kRecord = 2097664;

// A footer written from the published layout, independent of the handle.
QByteArray MakeFooter(quint64 diskBytes, quint32 type, quint64 dataOffset)
{
    // Fields not set here, such as the geometry, stay zero. Numbers are big-endian, and the type
    // is 3 for a dynamic disk and 4 for a differencing one.
    QByteArray f(512, '\0');
    PutText(f, 0, "conectix");
    PutBE(f, 8, 2, 4);
    PutBE(f, 12, 0x00010000, 4);
    PutBE(f, 16, dataOffset, 8);
    PutBE(f, 40, diskBytes, 8);
    PutBE(f, 48, diskBytes, 8);
    PutBE(f, 60, type, 4);
    quint32 sum = 0;
    // The checksum is the complement of the sum of all bytes, taken while its own field is still
    // zero, so it must be written last. Without the cast, bytes from 0x80 up would be added as
    // negative numbers where char is signed.
    for (char c : f)
        sum += quint8(c);
    PutBE(f, 64, ~sum, 4);
    return f;
}

QByteArray MakeDynamicHeader(quint32 entries)
{
    QByteArray h(1024, '\0');
    PutText(h, 0, "cxsparse");
    PutBE(h, 8, ~quint64(0), 8);
    // The block table follows the footer copy (512 bytes) and this header (1024 bytes), hence
    // 1536.
    PutBE(h, 16, 1536, 8);
    PutBE(h, 24, 0x00010000, 4);
    PutBE(h, 28, entries, 4);
    PutBE(h, 32, 0x200000, 4);
    quint32 sum = 0;
    for (char c : h)
        sum += quint8(c);
    PutBE(h, 36, ~sum, 4);
    return h;
}

// Overwrites bytes in place: ReadWrite mode does not truncate the file. A failed assertion here
// ends only this function, and the calling test goes on with its failure recorded.
void Patch(const QString& path, qint64 at, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(at));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// TearDown runs once the test body's local handles are gone, and requires that the root can then
// be deleted.
struct VhdTest : ::testing::Test {
    CRoot* root = new CRoot;
    QTemporaryDir dir;
    void TearDown() override { ASSERT_TRUE(root->DeleteIfIdle()); }

    std::unique_ptr<CImageHandle_VirtualPC> Open(const QStringList& files)
    {
        return std::make_unique<CImageHandle_VirtualPC>(root, files, nullptr);
    }
};

} // namespace

TEST_F(VhdTest, QemuImagesReadAsConvertGivesThem)
{
    for (const char* name : {"vhd-fixed.vhd", "vhd-dynamic.vhd", "vhd-forced.vhd", "vhd-empty.vhd"}) {
        SCOPED_TRACE(name);
        const QString image = Fixture(QString::fromLatin1(name));
        TOOLKIT_REQUIRE(!image.isEmpty(), "qemu-img is not available");
        auto handle = Open({image});
        // A failed open shows as zero sectors, so this stops with the handle's own error text
        // before any comparison.
        ASSERT_GT(handle->GetTotalSectors(), 0u) << handle->GetOpenError().toStdString();
        EXPECT_EQ(FirstDifference(handle.get(), image + ".raw"), -1);
    }
}

// The default qemu size is no whole number of blocks: the last block is partly used.
TEST_F(VhdTest, PartlyUsedLastBlockIsValid)
{
    REQUIRE_FIXTURE(image, "vhd-dynamic.vhd");
    auto handle = Open({image});
    // That is 20536 sectors: five blocks of 4096 and 56 sectors of a sixth.
    EXPECT_EQ(handle->GetTotalSectors(), 10514432u / 512);
    EXPECT_TRUE(handle->IsDynamic());
    EXPECT_TRUE(handle->IsWritable());
}

TEST_F(VhdTest, WritesMatchARawCopyForQemu)
{
    for (const char* name : {"vhd-fixed.vhd", "vhd-dynamic.vhd", "vhd-empty.vhd"}) {
        SCOPED_TRACE(name);
        const QString source = Fixture(QString::fromLatin1(name));
        TOOLKIT_REQUIRE(!source.isEmpty(), "qemu-img is not available");
        const QString image = dir.filePath(QString::fromLatin1(name));
        const QString rawPath = image + ".raw";
        ASSERT_TRUE(CopyFile(source, image) && CopyFile(source + ".raw", rawPath));
        QFile raw(rawPath);
        ASSERT_TRUE(raw.open(QIODevice::ReadWrite));
        {
            // The inner scope closes the handle before qemu-img opens the file.
            auto handle = Open({image});
            ASSERT_TRUE(handle->IsWritable());
            const quint64 last = handle->GetTotalSectors() - 1;
            EXPECT_TRUE(WriteBoth(handle.get(), &raw, 0, Pattern(1, 1)));
            // Sectors 4090 to 4095 belong to block 0 and 4096 to 4101 to block 1, so one request
            // has to be split over two blocks.
            EXPECT_TRUE(WriteBoth(handle.get(), &raw, 4090, Pattern(12, 2)));     // across a block edge
            EXPECT_TRUE(WriteBoth(handle.get(), &raw, last, Pattern(1, 3)));      // in the last block
            EXPECT_TRUE(WriteBoth(handle.get(), &raw, last - 5000, QByteArray(8 * 512, '\0')));
            EXPECT_TRUE(WriteBoth(handle.get(), &raw, 700, Pattern(300, 4)));
            EXPECT_TRUE(WriteBoth(handle.get(), &raw, 1, Pattern(2, 5)));          // into a cached block
        }
        // QFile buffers its writes, so the raw copy must be closed before another program reads
        // it.
        raw.close();
        QByteArray output;
        EXPECT_EQ(RunTool("qemu-img", {"compare", "-f", "vpc", "-F", "raw", image, rawPath}, &output), 0)
            << output.toStdString();
        // A new handle has nothing cached and sees what really reached the file.
        auto reopened = Open({image});
        EXPECT_EQ(FirstDifference(reopened.get(), rawPath), -1);
    }
}

// Large reads go past the record cache and keep the last block's bitmap: a
// later write into that block must show in the next large read of it.
TEST_F(VhdTest, LargeReadsSeeWritesMadeThroughTheSameHandle)
{
    REQUIRE_FIXTURE(source, "vhd-forced.vhd");
    const QString image = dir.filePath("reads.vhd");
    const QString rawPath = image + ".raw";
    ASSERT_TRUE(CopyFile(source, image) && CopyFile(source + ".raw", rawPath));
    QFile raw(rawPath);
    ASSERT_TRUE(raw.open(QIODevice::ReadWrite));
    auto handle = Open({image});
    // Block 0 is new (only sector 10's bit set); the writes into block 2 move
    // the record cache away from it.
    EXPECT_TRUE(WriteBoth(handle.get(), &raw, 10, Pattern(1, 1)));
    EXPECT_TRUE(WriteBoth(handle.get(), &raw, 2 * 4096 + 1, Pattern(1, 2)));
    QByteArray block(4096 * 512, '\0');
    int error = 0;
    // Reads the whole of block 0, so its bitmap is the one kept, with the bits of sectors 300 to
    // 302 still clear. The next write sets them.
    ASSERT_TRUE(handle->ReadWrite(true, 0, 4096, block.data(), &error));
    EXPECT_TRUE(WriteBoth(handle.get(), &raw, 300, Pattern(3, 3)));
    // Moves the record cache back to block 2, so the comparison below cannot get block 0 from it.
    EXPECT_TRUE(WriteBoth(handle.get(), &raw, 2 * 4096 + 2, Pattern(1, 4)));
    // FirstDifference opens the raw file by its path and would miss bytes still in this QFile's
    // buffer.
    raw.flush();
    EXPECT_EQ(FirstDifference(handle.get(), rawPath), -1);
}

TEST_F(VhdTest, NewBlockTakesTheFooterPlaceAndReadsUnwrittenSectorsAsZero)
{
    REQUIRE_FIXTURE(source, "vhd-forced.vhd");
    const QString image = dir.filePath("grow.vhd");
    ASSERT_TRUE(CopyFile(source, image));
    const qint64 before = QFileInfo(image).size();
    const QByteArray footer = ReadFile(image).right(512);
    auto handle = Open({image});
    int error = 0;
    QByteArray data = Pattern(1, 9);
    ASSERT_TRUE(handle->ReadWrite(false, 0, 1, data.data(), &error));
    // The file grows by exactly one record: the new block starts where the footer was, and the
    // footer is written again behind it.
    EXPECT_EQ(QFileInfo(image).size(), before + kRecord);
    const QByteArray bytes = ReadFile(image);
    EXPECT_EQ(bytes.right(512), footer);
    // Table entry 0 holds the sector number of the new record's bitmap, which is the old footer's
    // position divided by 512.
    EXPECT_EQ(qFromBigEndian<quint32>(bytes.constData() + 1536), quint32((before - 512) / 512));
    // Filled with x, so the zeros expected for sector 1 must come from the handle.
    QByteArray back(1024, 'x');
    EXPECT_TRUE(handle->ReadWrite(true, 0, 2, back.data(), &error));
    EXPECT_EQ(back.left(512), data);
    EXPECT_EQ(back.mid(512), QByteArray(512, '\0'));
}

TEST_F(VhdTest, RefusedAndReadOnlyImages)
{
    REQUIRE_FIXTURE(source, "vhd-forced.vhd");
    const qint64 size = QFileInfo(source).size();

    const QString differencing = dir.filePath("diff.vhd");
    ASSERT_TRUE(CopyFile(source, differencing));
    // The new footer has a valid checksum and goes over both copies, at the start and at the end,
    // so that the type is what gets the image refused.
    const QByteArray diffFooter = MakeFooter(8 << 20, 4, 512);
    Patch(differencing, 0, diffFooter);
    Patch(differencing, size - 512, diffFooter);
    auto diff = Open({differencing});
    EXPECT_EQ(diff->GetTotalSectors(), 0u);
    EXPECT_TRUE(diff->GetOpenError().contains("Differencing"));

    const QString damaged = dir.filePath("sum.vhd");
    ASSERT_TRUE(CopyFile(source, damaged));
    // Breaks the checksum of the end footer only. The copy at the start is left alone, and the
    // image is refused all the same.
    Patch(damaged, size - 512 + 64, QByteArray(4, '\x01'));
    EXPECT_EQ(Open({damaged})->GetTotalSectors(), 0u);

    // Too few table entries for the disk size.
    const QString shortTable = dir.filePath("short.vhd");
    ASSERT_TRUE(CopyFile(source, shortTable));
    // Three entries of 2 MiB reach only 6 MiB. The header's checksum is valid, so it gives no
    // other reason to refuse.
    Patch(shortTable, 512, MakeDynamicHeader(3));
    EXPECT_EQ(Open({shortTable})->GetTotalSectors(), 0u);

    // A footer that does not follow the last block: readable, not writable.
    const QString gap = dir.filePath("gap.vhd");
    QByteArray bytes = ReadFile(source);
    // The extra sector goes in just before the footer. Block positions do not change, so the table
    // stays right and reading still works.
    bytes.insert(bytes.size() - 512, QByteArray(512, '\0'));
    ASSERT_TRUE(WriteFile(gap, bytes));
    auto readOnly = Open({gap});
    ASSERT_GT(readOnly->GetTotalSectors(), 0u);
    EXPECT_FALSE(readOnly->IsWritable());
    EventLog log(root);
    QByteArray sector(512, '\0');
    int error = 0;
    EXPECT_FALSE(readOnly->ReadWrite(false, 0, 1, sector.data(), &error));
    ASSERT_EQ(log.platform.size(), 1);
    EXPECT_EQ(log.platform[0].operation, 22);
    EXPECT_EQ(ReadFile(gap), bytes);
}

TEST_F(VhdTest, RequestAcrossTheEndTransfersTheInsideAndFails)
{
    REQUIRE_FIXTURE(source, "vhd-dynamic.vhd");
    auto handle = Open({source});
    EventLog log(root);
    const quint64 last = handle->GetTotalSectors() - 1;
    QByteArray buffer(1024, 'x');
    int error = 0;
    EXPECT_FALSE(handle->ReadWrite(true, last, 2, buffer.data(), &error));
    // The last sector, which the fixture fills with 0x44, is delivered although the request fails.
    EXPECT_EQ(buffer.left(512), QByteArray(512, '\x44'));
    ASSERT_EQ(log.platform.size(), 1);
    EXPECT_EQ(log.platform[0].operation, 20);
    EXPECT_EQ(log.platform[0].path, "Image (" + source + ")");
    // The event describes the request as it was made: its start and all 1024 bytes, including the
    // half past the end.
    EXPECT_EQ(log.platform[0].position, last * 512);
    EXPECT_EQ(log.platform[0].length, 1024u);
}

// A base file about to pass 4 GiB continues in ".v01"; sparse files keep it small.
TEST_F(VhdTest, GrowthPastFourGigabytesContinuesInANewFile)
{
    const QString base = dir.filePath("big.vhd");
    // This is 4 GiB less 2 MiB. One more record of 2 MiB + 512 bytes would bring the file to 4 GiB
    // + 512, just over the limit.
    const quint64 fileSize = 0xFFE00000ull;
    // Puts block 0 right before the footer, as a writable image needs.
    const quint64 record0 = fileSize - 512 - kRecord;
    const QByteArray footer = MakeFooter(4 * 0x200000ull, 3, 512);
    {
        QFile f(base);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Entries of all ones mean blocks not allocated; only entry 0 is then given a position, as
        // a sector number.
        QByteArray table(512, '\xFF');
        PutBE(table, 0, record0 / 512, 4);
        f.write(footer);
        f.write(MakeDynamicHeader(4));
        f.write(table);
        ASSERT_TRUE(f.resize(qint64(fileSize)));
        f.seek(qint64(record0));
        // Sets every bit in block 0's bitmap, so all its sectors count as written. The one after
        // the bitmap is sector 0.
        f.write(QByteArray(512, '\xFF'));
        f.write(Pattern(1, 7));
        f.seek(qint64(fileSize - 512));
        f.write(footer);
    }
    {
        auto handle = Open({base});
        ASSERT_TRUE(handle->IsWritable()) << handle->GetOpenError().toStdString();
        QByteArray data = Pattern(2, 8);
        int error = 0;
        // Sector 4106 is in block 1, which has no record yet, so this write makes the image grow.
        ASSERT_TRUE(handle->ReadWrite(false, 4096 + 10, 2, data.data(), &error)) << error;
        EXPECT_EQ(handle->GetFileNames(), QStringList({base, dir.filePath("big.v01")}));
    }
    // The base file loses its footer, which now stands at the end of the new file behind the one
    // record there.
    EXPECT_EQ(quint64(QFileInfo(base).size()), fileSize - 512);
    const QByteArray next = ReadFile(dir.filePath("big.v01"));
    ASSERT_EQ(next.size(), int(kRecord + 512));
    EXPECT_EQ(next.right(512), footer);

    // Both names must be given, in order. Sector 0 then comes from the base file and sector 4106
    // from the second one.
    auto reopened = Open({base, dir.filePath("big.v01")});
    ASSERT_GT(reopened->GetTotalSectors(), 0u) << reopened->GetOpenError().toStdString();
    QByteArray back(512, '\0');
    int error = 0;
    EXPECT_TRUE(reopened->ReadWrite(true, 0, 1, back.data(), &error));
    EXPECT_EQ(back, Pattern(1, 7));
    QByteArray two(1024, '\0');
    EXPECT_TRUE(reopened->ReadWrite(true, 4096 + 10, 2, two.data(), &error));
    EXPECT_EQ(two, Pattern(2, 8));
    EXPECT_TRUE(reopened->IsWritable());
}

TEST_F(VhdTest, RootOpensVhdAsFixedDisk)
{
    REQUIRE_FIXTURE(image, "vhd-dynamic.vhd");
    // Asks for an optical device on purpose; the device must still come out as a fixed disk.
    CDevice* device = root->OpenImageFiles(StorageKindVirtualPC, {image}, DeviceKindOptical, 0, 0, 0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetTotalSectors(), 10514432u / 512);
    EXPECT_EQ(device->GetInfo().kind, int(DeviceKindFixed));
    QStringList files;
    EXPECT_EQ(device->GetImageFiles(nullptr, nullptr, &files), StorageKindVirtualPC);
    EXPECT_EQ(files, QStringList{image});
}

// Four threads in four blocks share the handle's one-block cache.
TEST_F(VhdTest, ConcurrentReadsInDifferentBlocksGetTheirOwnBytes)
{
    REQUIRE_FIXTURE(image, "vhd-dynamic.vhd");
    auto handle = Open({image});
    ASSERT_TRUE(handle->IsDynamic());
    // These are the first sectors of blocks 0, 1, 3 and 5, the last being the partly used one.
    EXPECT_TRUE(ConcurrentReadsMatch(handle.get(), ReadFile(image + ".raw"), {0, 4096, 12288, 20480}, 4, 100));
}

// A raw image of a VHD copies allocated runs inside the operating system where
// they line up with the image's memory pages (a fixed VHD) and reads the rest
// (a dynamic VHD's blocks behind their bitmaps, holes, a block whose bitmap is
// partly set) the ordinary way.
TEST_F(VhdTest, RawImageOfAVhdHoldsWhatItReads)
{
    REQUIRE_FIXTURE(forced, "vhd-forced.vhd");
    const QString partial = dir.filePath("partial.vhd");
    const QString partialRaw = partial + ".raw";
    ASSERT_TRUE(CopyFile(forced, partial) && CopyFile(forced + ".raw", partialRaw));
    {
        QFile raw(partialRaw);
        ASSERT_TRUE(raw.open(QIODevice::ReadWrite));
        auto handle = Open({partial});
        // Only sector 10 of block 0 is written, which leaves that block's bitmap partly set. The
        // scope then closes handle and raw file before the copy job reads them.
        ASSERT_TRUE(WriteBoth(handle.get(), &raw, 10, Pattern(1, 1)));
    }
    for (const QString& image : {Fixture("vhd-fixed.vhd"), Fixture("vhd-dynamic.vhd"), partial}) {
        SCOPED_TRACE(image.toStdString());
        CDevice* device = root->OpenImageFiles(StorageKindVirtualPC, {image}, DeviceKindFixed, 512, 0, 0);
        ASSERT_NE(device, nullptr);
        ImageJobTest::JobEvents run(root);
        const QString base = dir.filePath(QFileInfo(image).baseName() + "-copy/img");
        ASSERT_TRUE(run.Run(Thread_CreateImage::Start(device, base, QString(), 0, device->GetTotalSectors(),
                                                      QString(), 0, 1 << 20, 0, false, false, false, false)));
        const QByteArray expected = ReadFile(image + ".raw");
        EXPECT_TRUE(ImageJobTest::Joined(run.CreatedPieces()) == expected);
        // The job's own checksum must also match, so bytes copied inside the operating system have
        // to be counted in it like those read the ordinary way.
        ASSERT_NE(run.Final(), nullptr);
        EXPECT_EQ(quint32(run.Final()->checksum), ImageJobTest::Adler(expected));
    }
}

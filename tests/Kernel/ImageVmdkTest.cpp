/*
 * Opens VMDK disk images through CImageHandle_VMWare and CRoot and compares what they read, write,
 * list or refuse with raw copies, with qemu-img and with hand-made files. The fixture gives each
 * test its own CRoot and temporary folder, and tests that write work on copies there, so the
 * shared fixture images stay unchanged. A refused image still yields a handle object, which shows
 * the refusal as zero total sectors and gives the reason in GetOpenError. Several write tests
 * close the handle and open the image again, so that the check rests on what reached the file and
 * not on state held in memory.
 */
#include "ImageTestSupport.h"
#include "Platform/EventLog.h"

#include "CDevice.h"
#include "Images/CImageHandle_VMWare.h"
#include "Platform/CPlatformFile.h"
#include "Root/CRoot.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

#include <sys/resource.h>

using namespace ImageTest;

namespace {

// GoogleTest builds a new object of this type for each test, so root and dir are never shared
// between tests. The folder is removed only when the object is destroyed, which is after TearDown.
struct VmdkTest : ::testing::Test {
    CRoot* root = new CRoot;
    QTemporaryDir dir;
    // Runs after the test body, when the handles held in its local variables are already
    // destroyed. A root that does not count as idle by then fails the test here.
    void TearDown() override { ASSERT_TRUE(root->DeleteIfIdle()); }

    // Construction does not report failure by itself: callers must look at GetTotalSectors, which
    // is 0 for a refused image, before they read or write.
    std::unique_ptr<CImageHandle_VMWare> Open(const QStringList& files)
    {
        return std::make_unique<CImageHandle_VMWare>(root, files, nullptr);
    }
    // Copies the two-gigabyte set (descriptor and its three extents) into the temporary folder.
    QString CopySplitSet()
    {
        // The files keep their names in the copy because the descriptor refers to its extents by
        // file name. An empty result means that the fixture or one of the copies was not
        // available.
        const QString source = Fixture("vmdk-2gb.vmdk");
        if (source.isEmpty())
            return QString();
        const QString folder = QFileInfo(source).path();
        for (const QString& name :
             {QString("vmdk-2gb.vmdk"), QString("vmdk-2gb-s001.vmdk"), QString("vmdk-2gb-s002.vmdk")})
            if (!CopyFile(folder + "/" + name, dir.filePath(name)))
                return QString();
        return dir.filePath("vmdk-2gb.vmdk");
    }
    // Writes a text descriptor into the temporary folder, so relative extent names resolve there.
    // A parentCID of ffffffff means that the disk has no parent; any other value marks a child
    // disk.
    QString Descriptor(const QString& name, const QString& extentLines, const QString& parent = "ffffffff")
    {
        const QString path = dir.filePath(name);
        // The two-argument form of arg replaces both markers in one pass, so a percent sign inside
        // extentLines would not be taken for a marker.
        WriteFile(path, QString("# Disk DescriptorFile\nversion=1\nCID=12345678\nparentCID=%1\n"
                                "createType=\"twoGbMaxExtentSparse\"\n\n# Extent description\n%2\n")
                            .arg(parent, extentLines)
                            .toLatin1());
        return path;
    }
};

} // namespace

TEST_F(VmdkTest, QemuImagesReadAsConvertGivesThem)
{
    for (const char* name : {"vmdk-mono.vmdk", "vmdk-2gb.vmdk"}) {
        SCOPED_TRACE(name);
        const QString image = Fixture(QString::fromLatin1(name));
        TOOLKIT_REQUIRE(!image.isEmpty(), "qemu-img is not available");
        auto handle = Open({image});
        ASSERT_GT(handle->GetTotalSectors(), 0u) << handle->GetOpenError().toStdString();
        // The .raw file beside the fixture holds the expected disk contents, and -1 means that no
        // differing position was found. The size check comes first because a refused image has
        // nothing to compare.
        EXPECT_EQ(FirstDifference(handle.get(), image + ".raw"), -1);
    }
}

TEST_F(VmdkTest, SplitSetListsItsExtentsAndKeepsTheDescriptor)
{
    const QString descriptor = CopySplitSet();
    TOOLKIT_REQUIRE(!descriptor.isEmpty(), "qemu-img is not available");
    {
        // The inner block ends the life of the handle, so the check after it also covers what
        // closing does to the descriptor file.
        auto handle = Open({descriptor});
        ASSERT_EQ(handle->GetExtents().size(), 2);
        // Extent starts are counted in 512-byte sectors on the whole disk: 4194304 sectors are 2
        // GiB, so the second extent begins where the first ends. The total of 3 << 21 = 6291456
        // sectors is 3 GiB, which leaves 1 GiB for the second.
        EXPECT_EQ(handle->GetExtents()[1].start, 4194304u);
        EXPECT_EQ(handle->GetTotalSectors(), 3ull << 21);
        // The file list begins with the first extent and not with the descriptor that was passed
        // to Open.
        EXPECT_EQ(handle->GetFileNames().first(), dir.filePath("vmdk-2gb-s001.vmdk"));
    }
    EXPECT_TRUE(QFile::exists(descriptor));
}

// Each write goes to the image and to a raw file alike, so the raw file is the expected result.
// The image is then judged twice: by qemu-img, which shares no code with the handle, and by a
// newly opened handle.
TEST_F(VmdkTest, WritesMatchARawCopyAndQemuChecksThem)
{
    const QString mono = Fixture("vmdk-mono.vmdk");
    TOOLKIT_REQUIRE(!mono.isEmpty(), "qemu-img is not available");
    ASSERT_TRUE(CopyFile(mono, dir.filePath("mono.vmdk")));
    const QString split = CopySplitSet();
    ASSERT_FALSE(split.isEmpty());
    for (const QString& image : {dir.filePath("mono.vmdk"), split}) {
        SCOPED_TRACE(image.toStdString());
        const QString source = image.endsWith("mono.vmdk") ? mono : Fixture("vmdk-2gb.vmdk");
        const QString rawPath = image + ".raw";
        ASSERT_TRUE(CopyFile(source + ".raw", rawPath));
        QFile raw(rawPath);
        ASSERT_TRUE(raw.open(QIODevice::ReadWrite));
        {
            auto handle = Open({image});
            ASSERT_GT(handle->GetTotalSectors(), 0u);
            const quint64 last = handle->GetTotalSectors() - 1;
            // Grains here are 128 sectors. Sector 1 lies in grain 0, sector 1000 in grain 7 (896
            // to 1023), and 20 sectors from 120 run to 139, crossing the border at 128.
            EXPECT_TRUE(WriteBoth(handle.get(), &raw, 1, Pattern(1, 1)));          // allocated grain
            EXPECT_TRUE(WriteBoth(handle.get(), &raw, 1000, Pattern(1, 2)));       // new grain
            EXPECT_TRUE(WriteBoth(handle.get(), &raw, 120, Pattern(20, 3)));       // across grains
            // 4096 zero bytes are eight sectors, 5000 to 5007, all inside grain 39. The write
            // after it covers the very last sector of the disk.
            EXPECT_TRUE(WriteBoth(handle.get(), &raw, 5000, QByteArray(4096, '\0')));
            EXPECT_TRUE(WriteBoth(handle.get(), &raw, last, Pattern(1, 4)));
            if (handle->GetExtents().size() > 1) { // across the first extent's end
                // Eight sectors from 4194300 put four in the first extent and four in the second,
                // which starts at 4194304. One request must therefore be split over two files.
                EXPECT_TRUE(WriteBoth(handle.get(), &raw, 4194300, Pattern(8, 5)));
            }
        }
        // Closing flushes what QFile still buffers; otherwise qemu-img could compare the image
        // with an incomplete raw file. The image handle is already gone at this point.
        raw.close();
        QByteArray output;
        EXPECT_EQ(RunTool("qemu-img", {"compare", "-f", "vmdk", "-F", "raw", image, rawPath}, &output), 0)
            << output.toStdString();
        EXPECT_EQ(RunTool("qemu-img", {"check", "-f", "vmdk", image}, &output), 0) << output.toStdString();
        auto reopened = Open({image});
        EXPECT_EQ(FirstDifference(reopened.get(), rawPath), -1);
    }
}

TEST_F(VmdkTest, ZerosIntoAnUnallocatedGrainChangeNothingAndOneSectorAppendsAGrain)
{
    REQUIRE_FIXTURE(source, "vmdk-mono.vmdk");
    const QString image = dir.filePath("m.vmdk");
    ASSERT_TRUE(CopyFile(source, image));
    const QByteArray before = ReadFile(image);
    auto handle = Open({image});
    int error = 0;
    QByteArray zeros(512, '\0');
    // Sector 9000 lies in grain 70 (8960 to 9087). The zero write must come before the data write,
    // because afterwards the grain is allocated and the case of an absent grain can no longer be
    // seen.
    ASSERT_TRUE(handle->ReadWrite(false, 9000, 1, zeros.data(), &error));
    EXPECT_EQ(ReadFile(image), before);
    QByteArray data = Pattern(1, 6);
    ASSERT_TRUE(handle->ReadWrite(false, 9000, 1, data.data(), &error));
    // One sector of data makes the file grow by a whole grain, 128 * 512 = 65536 bytes, and by
    // nothing else, so no new grain table was added. The file is read while the handle is still
    // open.
    EXPECT_EQ(ReadFile(image).size(), before.size() + 128 * 512);
}

TEST_F(VmdkTest, RefusedKindsSayWhy)
{
    struct Case {
        const char* fixture;
        const char* text;
    };
    // The expected texts are matched with regard to case, so changing the wording of these
    // messages in the handle breaks the test.
    for (const Case& c : {Case{"vmdk-stream.vmdk", "stream-optimized"}, Case{"vmdk-flat.vmdk", "FLAT"},
                          Case{"vmdk-child.vmdk", "parent"}}) {
        SCOPED_TRACE(c.fixture);
        const QString image = Fixture(QString::fromLatin1(c.fixture));
        TOOLKIT_REQUIRE(!image.isEmpty(), "qemu-img is not available");
        auto handle = Open({image});
        EXPECT_EQ(handle->GetTotalSectors(), 0u);
        EXPECT_TRUE(handle->GetOpenError().contains(c.text)) << handle->GetOpenError().toStdString();
    }
}

TEST_F(VmdkTest, DescriptorsThatCannotBeOpened)
{
    const QString mono = Fixture("vmdk-mono.vmdk");
    TOOLKIT_REQUIRE(!mono.isEmpty(), "qemu-img is not available");
    ASSERT_TRUE(CopyFile(mono, dir.filePath("e.vmdk")));
    QDir(dir.path()).mkdir("sub");
    ASSERT_TRUE(CopyFile(mono, dir.filePath("sub/e.vmdk")));
    // One descriptor to try: its extent lines, its parentCID and a part of the expected error.
    struct Case {
        const char* lines;
        const char* parent;
        const char* text; // empty: opens
    };
    // The source image holds 20480 sectors in grains of 128. Extent names may go down into sub,
    // but sub/../../e.vmdk ends one level above the descriptor's folder and is refused, as is an
    // absolute path. A line of 64 sectors covers half a grain. In the last case the first line is
    // valid and the second asks for 40960 of 20480 sectors, which refuses the whole disk and not
    // just that extent.
    const Case cases[] = {
        {"RW 20480 SPARSE \"e.vmdk\"", "ffffffff", ""},
        {"RW 20480 SPARSE \"sub/e.vmdk\"", "ffffffff", ""},
        {"RW 20480 SPARSE \"../e.vmdk\"", "ffffffff", "leaves"},
        {"RW 20480 SPARSE \"sub/../../e.vmdk\"", "ffffffff", "leaves"},
        {"RW 20480 SPARSE \"/etc/passwd\"", "ffffffff", "leaves"},
        {"RW 20480 SPARSE \"e.vmdk\"", "0badf00d", "parent"},
        {"RW 64 SPARSE \"e.vmdk\"", "ffffffff", "smaller than one grain"},
        // More than the extent holds: a disk of 1.86 TB whose every read would fail.
        {"RW 3900000000 SPARSE \"e.vmdk\"", "ffffffff", "whose header holds 20480"},
        {"RW 20480 SPARSE \"e.vmdk\"\nRW 40960 SPARSE \"sub/e.vmdk\"", "ffffffff", "whose header holds 20480"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const QString descriptor = Descriptor("d.vmdk", c.lines, c.parent);
        auto handle = Open({descriptor});
        if (*c.text) {
            EXPECT_EQ(handle->GetTotalSectors(), 0u);
            EXPECT_TRUE(handle->GetOpenError().contains(c.text)) << handle->GetOpenError().toStdString();
        } else {
            EXPECT_EQ(handle->GetTotalSectors(), 20480u) << handle->GetOpenError().toStdString();
        }
        // The descriptor must survive both outcomes, a refusal as well as a successful open.
        EXPECT_TRUE(QFile::exists(descriptor));
    }
}

// A descriptor of two extents with a long comment between them: past the
// first 0xFE00 bytes it was cut, and opened as a disk of its first extent
// alone. Up to 1 MiB it is read whole, by inspection and the handle alike;
// longer it is refused, saying so.
TEST_F(VmdkTest, LongDescriptorsAreReadWholeOrRefused)
{
    const QString mono = Fixture("vmdk-mono.vmdk");
    TOOLKIT_REQUIRE(!mono.isEmpty(), "qemu-img is not available");
    ASSERT_TRUE(CopyFile(mono, dir.filePath("e.vmdk")));
    ASSERT_TRUE(CopyFile(mono, dir.filePath("f.vmdk")));
    const struct {
        const char* name;
        int commentBytes;
        quint64 sectors; // 0: refused
    } cases[] = {
        {"short", 100, 40960},
        {"past 0xFE00", 0xFE00, 40960},
        {"past 1 MiB", 1 << 20, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray text = "# Disk DescriptorFile\nversion=1\nCID=12345678\nparentCID=ffffffff\n"
                          "createType=\"twoGbMaxExtentSparse\"\nddb.geometry.sectors = \"63\"\n"
                          "ddb.geometry.heads = \"16\"\nRW 20480 SPARSE \"e.vmdk\"\n";
        const QByteArray line = "# " + QByteArray(76, 'c') + "\n";
        // Padding stops once the text reaches commentBytes. The opening lines alone are longer
        // than 100 bytes, so the short case gets no padding; the last case passes 1048576 bytes
        // even before the final extent line.
        while (text.size() < c.commentBytes)
            text += line;
        // The second extent stands behind the padding, so a reader that stopped early would report
        // 20480 sectors instead of 40960.
        text += "RW 20480 SPARSE \"f.vmdk\"\n";
        const QString path = dir.filePath("d.vmdk");
        WriteFile(path, text);
        auto handle = Open({path});
        EXPECT_EQ(handle->GetTotalSectors(), c.sectors) << handle->GetOpenError().toStdString();
        if (!c.sectors) {
            EXPECT_TRUE(handle->GetOpenError().contains("longer than 1048576 bytes"))
                << handle->GetOpenError().toStdString();
        }
        int kind = -1;
        quint64 listed = 0;
        root->GetImageFileInfo(path, &kind, nullptr, &listed, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr);
        if (c.sectors) {
            EXPECT_EQ(listed, c.sectors);
        }
    }
}

// Inspection and the handle once read descriptors apart: tab-separated
// extent lines made an image that inspection listed and the handle refused,
// and a zero-sector line counted for one and spoiled the other.
TEST_F(VmdkTest, InspectionAndHandleReadTheSameDescriptor)
{
    const QString mono = Fixture("vmdk-mono.vmdk");
    TOOLKIT_REQUIRE(!mono.isEmpty(), "qemu-img is not available");
    ASSERT_TRUE(CopyFile(mono, dir.filePath("e.vmdk")));
    const struct {
        const char* lines;
        quint64 sectors; // 0: neither takes it
    } cases[] = {
        {"RW\t20480\tSPARSE\t\"e.vmdk\"", 20480},
        {"RW 20480 SPARSE \"e.vmdk\"\nRW 0 SPARSE \"e.vmdk\"", 0},
    };
    // The second case has a usable first line, yet the zero-sector line beside it makes both
    // readers reject the descriptor as a whole. Inspection then returns false and the sector count
    // stays 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const QString path = Descriptor("d.vmdk", QString::fromLatin1(c.lines) +
                                                      "\nddb.geometry.sectors = \"63\"\nddb.geometry.heads = \"16\"");
        int kind = -1;
        quint64 sectors = 0;
        const bool listed = root->GetImageFileInfo(path, &kind, nullptr, &sectors, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(listed, c.sectors != 0);
        EXPECT_EQ(sectors, c.sectors);
        EXPECT_EQ(Open({path})->GetTotalSectors(), c.sectors);
    }
}

TEST_F(VmdkTest, ReadOnlyAndNoAccessExtents)
{
    REQUIRE_FIXTURE(mono, "vmdk-mono.vmdk");
    ASSERT_TRUE(CopyFile(mono, dir.filePath("a.vmdk")));
    ASSERT_TRUE(CopyFile(mono, dir.filePath("b.vmdk")));
    const QByteArray before = ReadFile(dir.filePath("a.vmdk"));
    // The two extents take sectors 0 to 20479 and 20480 to 40959. Both count towards the disk
    // size, though one cannot be written and the other cannot be accessed at all.
    auto handle = Open({Descriptor("d.vmdk", "RDONLY 20480 SPARSE \"a.vmdk\"\nNOACCESS 20480 SPARSE \"b.vmdk\"")});
    ASSERT_EQ(handle->GetTotalSectors(), 40960u);
    // The log starts after the image is open, so its entries come from the requests below: the
    // refused write is operation 22 and the refused read is operation 21. The reported path names
    // the extent file, not the descriptor.
    EventLog log(root);
    QByteArray data = Pattern(1, 1);
    int error = 0;
    EXPECT_FALSE(handle->ReadWrite(false, 0, 1, data.data(), &error));
    EXPECT_FALSE(handle->ReadWrite(true, 20480, 1, data.data(), &error));
    ASSERT_EQ(log.platform.size(), 2);
    EXPECT_EQ(log.platform[0].operation, 22);
    EXPECT_EQ(log.platform[0].path, "Image (" + dir.filePath("a.vmdk") + ")");
    EXPECT_EQ(log.platform[1].operation, 21);
    EXPECT_EQ(ReadFile(dir.filePath("a.vmdk")), before);
    // A read-only extent must still be readable. The buffer held the pattern of the refused write,
    // so the 0x11 bytes can only come from the image.
    EXPECT_TRUE(handle->ReadWrite(true, 0, 1, data.data(), &error));
    EXPECT_EQ(data, QByteArray(512, '\x11'));
}

TEST_F(VmdkTest, HeaderChecks)
{
    REQUIRE_FIXTURE(mono, "vmdk-mono.vmdk");
    const QByteArray good = ReadFile(mono);
    // One header field to overwrite: at is its byte offset and size its width in bytes, stored
    // little-endian.
    struct Case {
        const char* what;
        int at;
        quint64 value;
        int size;
    };
    const Case cases[] = {
        {"grain size 8", 20, 8, 8},      {"256 table entries", 44, 256, 4}, {"flags 1", 8, 1, 4},
        {"compression 1", 77, 1, 2},     {"version 2", 4, 2, 4},            {"unclean", 72, 1, 1},
        {"grain directory 0", 56, 0, 8}, {"grain 2^16", 20, 65536, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts again from the good header, so a refusal is due to the one changed
        // field and not to an earlier case.
        QByteArray bytes = good;
        PutLE(bytes, c.at, c.value, c.size);
        const QString path = dir.filePath("h.vmdk");
        ASSERT_TRUE(WriteFile(path, bytes));
        EXPECT_EQ(Open({path})->GetTotalSectors(), 0u);
    }
    // The magic in lower case still opens.
    QByteArray lower = good;
    PutText(lower, 0, "kdmv");
    ASSERT_TRUE(WriteFile(dir.filePath("l.vmdk"), lower));
    EXPECT_EQ(Open({dir.filePath("l.vmdk")})->GetTotalSectors(), 20480u);
}

TEST_F(VmdkTest, RootOpensVmdkAndReportsRefusals)
{
    REQUIRE_FIXTURE(mono, "vmdk-mono.vmdk");
    // Going through the root, success gives a device and a refusal gives a null pointer. The
    // reason for the refusal is then found in the internal log, not in the platform log that
    // records failed reads and writes.
    CDevice* device = root->OpenImageFiles(StorageKindVMware, {mono}, DeviceKindFixed, 512, 0, 0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetTotalSectors(), 20480u);
    EventLog log(root);
    EXPECT_EQ(root->OpenImageFiles(StorageKindVMware, {Fixture("vmdk-stream.vmdk")}, DeviceKindFixed, 512, 0, 0),
              nullptr);
    ASSERT_EQ(log.internal.size(), 1);
    EXPECT_TRUE(log.internal[0].contains("stream-optimized"));
}

// Writes from four threads into grains of their own, most of them new.
TEST_F(VmdkTest, ConcurrentWritesInDifferentGrainsKeepTheirBytes)
{
    REQUIRE_FIXTURE(source, "vmdk-mono.vmdk");
    const QString image = dir.filePath(QStringLiteral("c.vmdk"));
    ASSERT_TRUE(CopyFile(source, image));
    QByteArray expected = ReadFile(source + ".raw");
    const int sectors = 64;
    {
        auto handle = Open({image});
        ASSERT_TRUE(handle->IsWritable());
        EXPECT_TRUE(OnThreads(4, [&](int t) {
            // Thread t writes every eighth sector from 8192 + t * 1024 up to 504 sectors further,
            // which touches four grains of 128 sectors. The ranges start 1024 sectors apart, so
            // threads share no grain but do compete when new grains are added to the file.
            for (int i = 0; i < sectors; ++i) {
                QByteArray data = Pattern(1, t * 1000 + i);
                int error = 0;
                if (!handle->ReadWrite(false, quint64(8192 + t * 1024 + i * 8), 1, data.data(), &error))
                    return false;
            }
            return true;
        }));
    }
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < sectors; ++i)
            expected.replace((8192 + t * 1024 + i * 8) * 512, 512, Pattern(1, t * 1000 + i));
    // The writing handle is closed before this, and the whole disk is read back in one request, so
    // lost or misplaced grains anywhere show up, not only in the written sectors.
    auto reopened = Open({image});
    QByteArray back(expected.size(), '\0');
    int error = 0;
    ASSERT_TRUE(reopened->ReadWrite(true, 0, quint32(expected.size() / 512), back.data(), &error));
    EXPECT_TRUE(back == expected);
}

namespace {

// A hosted sparse extent of 16-sector grains whose grain directory (and its
// redundant copy, on the same sectors) holds directoryBytes of zeros: tables
// never allocated, as many as the capacity needs. The file is sparse.
bool WriteEmptyDirectoryExtent(const QString& path, quint64 directoryBytes)
{
    QByteArray header(512, '\0');
    PutText(header, 0, "KDMV");
    PutLE(header, 4, 1, 4);
    PutLE(header, 8, 3, 4);
    // Capacity is entries * 512 grains per table * 16 sectors per grain. A directory of 16 MiB has
    // 4194304 four-byte entries, which gives 34359738368 sectors, or 16 TiB.
    PutLE(header, 12, directoryBytes / 4 * 512 * 16, 8);
    PutLE(header, 20, 16, 8);
    PutLE(header, 44, 512, 4);
    // Both directory offsets are sector 1, directly behind the 512-byte header, where the zeros
    // added by the resize begin.
    PutLE(header, 48, 1, 8);
    PutLE(header, 56, 1, 8);
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(header) == header.size() &&
           file.resize(qint64(512 + directoryBytes));
}

// Peak resident memory of the test program so far, in bytes.
quint64 PeakMemory()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in units of 1024 bytes. As a peak it never falls, so the difference
    // of a later and an earlier value cannot wrap below zero.
    return quint64(usage.ru_maxrss) * 1024;
}

} // namespace

// A directory of tables never allocated costs no table memory and reads as
// zeros; one larger than any hosted disk needs leaves its extent without access
// instead of allocating tables by the million.
TEST_F(VmdkTest, DirectoryOfUnallocatedTables)
{
    const struct {
        // With 512 four-byte entries a table takes 2 KiB, so 4194304 tables would need 8 GiB if
        // they were all allocated. The limit of 1 GiB below would catch that.
        quint64 directoryBytes;
        bool readable;
    } cases[] = {{quint64(16) << 20, true}, {quint64(64) << 20, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directoryBytes);
        const QString path = dir.filePath(QStringLiteral("empty.vmdk"));
        ASSERT_TRUE(WriteEmptyDirectoryExtent(path, c.directoryBytes));
        const quint64 peakBefore = PeakMemory();
        auto handle = Open({path});
        const quint64 sectors = c.directoryBytes / 4 * 512 * 16;
        // The size is reported even for the directory that is too large; only access to the extent
        // fails, not the opening.
        ASSERT_EQ(handle->GetTotalSectors(), sectors);
        EXPECT_LT(PeakMemory() - peakBefore, quint64(1) << 30);
        EventLog log(root);
        QByteArray data(2 * 512, '\x55');
        int error = 0;
        EXPECT_EQ(handle->ReadWrite(true, sectors - 2, 2, data.data(), &error), c.readable);
        if (c.readable) {
            EXPECT_EQ(data, QByteArray(2 * 512, '\0'));
        }
        EXPECT_FALSE(handle->ReadWrite(false, 0, 1, data.data(), &error));
        // The write fails in both cases and logs one event. The unreadable extent adds a second
        // one for its failed read.
        EXPECT_EQ(log.platform.size(), c.readable ? 1 : 2);
    }
}

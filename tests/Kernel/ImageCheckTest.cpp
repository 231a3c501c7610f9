/*
 * Builds image files in a temporary folder, runs the checking job on them and compares the result
 * code it sends. Sound images come from plain bytes, from the creation job or from qemu; faulty
 * ones are such images with bytes changed, or headers built by hand around an oversized table.
 * Most tests go through CheckFiles, from the start of the job to its result. The two that act on a
 * running job hook its progress signal instead and step in while it works. Where one fault is
 * tested, checksums around it are made again, so that no other fault answers first.
 */
#include "ImageCreateJobSupport.h"
#include "ImageTestSupport.h"
#include "VolumeTestFakes.h"

#include "Images/CImageHandle_VMWare.h"
#include "Images/CImageHandle_Varnu.h"
#include "Images/CImageHandle_VirtualPC.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QtEndian>

using namespace ImageJobTest;

namespace {

using Check = Thread_CheckImage;

class ImageCheckTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString Path(const QString& name) const { return dir.filePath(name); }

    // For raw images a is the sector size in bytes and b the expected Adler-32, passed as an int
    // with the same bits. The other types are called here without either.
    int CheckFiles(int type, const QStringList& paths, int a = 0, int b = 0)
    {
        return CheckResult(&root, type, paths, a, b);
    }

    // An own-format image of mixed data in one piece, made by the creation job.
    QString MakeOwnImage(quint32 blockBytes)
    {
        // 2048 sectors of 512 bytes make 1 MiB, far below the 64 MiB split, so the image is one
        // piece whose name ends in .001. The disk and its root go when this function returns; Run
        // has waited for the job by then, and the file stays in the test's folder.
        VolumeFakes::Disk disk(2048);
        disk.image->data = MixedData(2048 * 512, 3);
        source = disk.image->data;
        JobEvents events(&disk.root);
        const QString base = Path(QStringLiteral("own%1").arg(++made));
        events.Run(Thread_CreateImage::Start(disk.device, base, QString(), 0, 2048, QString(), 5, blockBytes,
                                             64 << 20, false, false, false, false));
        return base + ".001";
    }

    QTemporaryDir dir;
    CRoot root;
    QByteArray source;
    int made = 0;
};

TEST_F(ImageCheckTest, RawImages)
{
    const QByteArray data = MixedData(3 << 20, 9);
    const QString a = Path(QStringLiteral("raw.001"));
    const QString b = Path(QStringLiteral("raw.002"));
    ASSERT_TRUE(ImageTest::WriteFile(a, data.left(1 << 20)));
    ASSERT_TRUE(ImageTest::WriteFile(b, data.mid(1 << 20)));
    const int adler = int(Adler(data));
    EXPECT_EQ(CheckFiles(Check::TypeRaw, {a, b}, 512, adler), Check::ResultConsistent);
    EXPECT_EQ(CheckFiles(Check::TypeRaw, {a, b}, 4096, adler), Check::ResultConsistent);
    EXPECT_EQ(CheckFiles(Check::TypeRaw, {a, b}, 512, adler + 1), Check::ResultChecksumMismatch);

    // A trailing byte belongs to no sector.
    ASSERT_TRUE(ImageTest::WriteFile(b, data.mid(1 << 20) + 'x'));
    // The second piece is now 2 MiB and one byte. The checksum passed is that of the whole
    // sectors, yet the answer is the broken size and not a checksum mismatch.
    EXPECT_EQ(CheckFiles(Check::TypeRaw, {a, b}, 512, adler), Check::ResultInconsistent);

    EXPECT_EQ(Check::Start(&root, Check::TypeRaw, {a}, 500, 0), nullptr);
    EXPECT_EQ(Check::Start(&root, 5, {a}, 512, 0), nullptr);
    EXPECT_EQ(Check::Start(&root, Check::TypeRaw, {a, Path(QStringLiteral("missing"))}, 512, 0), nullptr);
}

// A raw image is read in parts side by side: pieces that end inside a part,
// a part that spans three pieces and a last step shorter than one part must
// sum as one stream read in order would.
TEST_F(ImageCheckTest, RawPiecesEndingInsideParts)
{
    const QByteArray data = MixedData((5 << 20) + 3 * 512, 4);
    const int adler = int(Adler(data));
    const struct {
        const char* name;
        // Offsets rise and are multiples of 512, so pieces hold whole sectors. The last piece runs
        // to the end of the data: the single offset 5243904 in the third case gives pieces of
        // 5243904 and 512 bytes.
        QVector<int> ends;   // bytes at which each piece but the last ends
    } cases[] = {
        {"uneven pieces", {333 * 512, (1 << 20) + 1536, (3 << 20) - 512}},
        {"small pieces inside one part", {512, 1024, 64 * 1024, 300 * 1024}},
        {"one sector at the end", {(5 << 20) + 2 * 512}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList paths;
        int from = 0;
        for (int i = 0; i <= c.ends.size(); ++i) {
            const int to = i < c.ends.size() ? c.ends[i] : data.size();
            // The first three letters of the case name (une, sma, one) keep the cases' files
            // apart, as in une.001. A new case needs a different start, or it shares file names
            // with another.
            paths << Path(QStringLiteral("%1.%2").arg(QLatin1String(c.name).left(3)).arg(i + 1, 3, 10, QChar('0')));
            ASSERT_TRUE(ImageTest::WriteFile(paths.last(), data.mid(from, to - from)));
            from = to;
        }
        EXPECT_EQ(CheckFiles(Check::TypeRaw, paths, 512, adler), Check::ResultConsistent);
        EXPECT_EQ(CheckFiles(Check::TypeRaw, paths, 512, adler ^ 1), Check::ResultChecksumMismatch);
    }
}

// A piece cut short while it is checked is a failed read, not a sound image
// or a crash, whichever reader meets the missing bytes first.
TEST_F(ImageCheckTest, PieceCutShortIsAReadFailure)
{
    const QByteArray data = MixedData(8 << 20, 6);
    const QString path = Path(QStringLiteral("cut.raw"));
    ASSERT_TRUE(ImageTest::WriteFile(path, data));
    JobEvents events(&root);
    // Holds the result of the resize, so a failed one is tried again at the next Running event.
    // The assertion after the run makes sure that the result is judged for a file that really was
    // cut.
    bool cut = false;
    // A direct connection runs the handler in the emitting thread, at the moment of the event. The
    // default kind would queue a signal from the job's thread for this one, and the cut might come
    // after the check had ended.
    QObject::connect(
        &root, &cRoot::kernelProgress, &events.context,
        [&](const ProgressEvent& event) {
            if (event.state == Running && !cut)
                cut = QFile::resize(path, 3 << 20);
        },
        Qt::DirectConnection);
    ASSERT_TRUE(events.Run(Check::Start(&root, Check::TypeRaw, {path}, 512, int(Adler(data)))));
    ASSERT_TRUE(cut);
    EXPECT_EQ(events.checks, QVector<int>({Check::ResultReadFailed}));
}

TEST_F(ImageCheckTest, OwnFormatDamage)
{
    // One group (E = 8192 blocks of 64 KiB): its index record lies just before the trailer.
    const QString good = MakeOwnImage(65536);
    ASSERT_EQ(CheckFiles(Check::TypeOwn, {good}), Check::ResultConsistent);
    const QByteArray image = ImageTest::ReadFile(good);
    const int size = image.size();
    const quint64 recordAt = qFromLittleEndian<quint64>(image.constData() + size - 24);
    // An index record is a 32-bit packed length, a 32-bit Adler-32 of the unpacked entries and,
    // from byte 8 on, the entries packed by zlib.
    const quint32 recordLength = qFromLittleEndian<quint32>(image.constData() + recordAt);

    struct Case {
        const char* name;
        std::function<QByteArray(QByteArray)> damage;
        int result;
    };
    const Case cases[] = {
        {"byte after the trailer", [](QByteArray b) { return b + 'x'; }, Check::ResultNotRecognised},
        {"header changed", [](QByteArray b) { b[32] = char(b[32] + 1); return b; }, Check::ResultNotRecognised},
        {"block damaged", [](QByteArray b) { b[300] = char(~b[300]); return b; }, Check::ResultInconsistent},
        {"block ends before it starts",
         [&](QByteArray b) {
             // 1 MiB in blocks of 64 KiB gives 16 blocks with 8 bytes of index each, 128 bytes in
             // all. The size follows from the disk in MakeOwnImage and the block size above; if
             // the entries outgrow the buffer, uncompress fails.
             QByteArray entries(16 * 8, '\0');
             uLongf length = uLongf(entries.size());
             uncompress(reinterpret_cast<Bytef*>(entries.data()), &length,
                        reinterpret_cast<const Bytef*>(b.constData() + recordAt + 8), recordLength);
             // The first two entries change places, so their order runs backwards. The record is
             // then packed and summed anew, because a stale checksum would give the job a
             // different reason to object.
             QByteArray first = entries.mid(0, 8);
             entries.replace(0, 8, entries.mid(8, 8));
             entries.replace(8, 8, first);
             QByteArray packed(256, '\0');
             uLongf packedLength = uLongf(packed.size());
             compress2(reinterpret_cast<Bytef*>(packed.data()), &packedLength,
                       reinterpret_cast<const Bytef*>(entries.constData()), uLong(length), 5);
             QByteArray record(8, '\0');
             qToLittleEndian<quint32>(quint32(packedLength), record.data());
             qToLittleEndian<quint32>(Adler(entries.left(int(length))), record.data() + 4);
             record += packed.left(int(packedLength));
             // The new record starts where the old one did, so the offset stored in the trailer
             // still holds even if the packed length changes and the trailer moves.
             return b.left(int(recordAt)) + record + b.mid(int(recordAt + 8 + recordLength));
         },
         Check::ResultInconsistent},
        {"data checksum differs",
         [](QByteArray b) {
             const int check = b.size() - 16;
             const quint32 wrong = qFromLittleEndian<quint32>(b.constData() + check + 4) + 1;
             uchar field[4];
             qToLittleEndian<quint32>(wrong, field);
             // The header's sum covers the data checksum, put at byte 68 of a copy of the 128
             // header bytes. It has to be made again with the wrong value: a header that fails its
             // sum is not recognised, as the second case shows, and the data checksum would not
             // decide the result.
             QByteArray header = b.left(128);
             header.replace(68, 4, reinterpret_cast<const char*>(field), 4);
             qToLittleEndian<quint32>(wrong, b.data() + check + 4);
             qToLittleEndian<quint32>(Adler(header), b.data() + check);
             return b;
         },
         Check::ResultChecksumMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(QStringLiteral("damaged.img"));
        ASSERT_TRUE(ImageTest::WriteFile(path, c.damage(image)));
        EXPECT_EQ(CheckFiles(Check::TypeOwn, {path}), c.result);
    }
    EXPECT_EQ(CheckFiles(Check::TypeVhd, {good}), Check::ResultNotRecognised);
}

// Sparse images whose block table (VHD), table of index records or texts (own
// format) or grain directory (VMDK) lie in the file but run to 4 GiB: more than
// any disk needs, and more than one buffer holds. Handles and check job refuse
// them before reading them.
TEST_F(ImageCheckTest, TablesAndTextsOfFourGigabytesAreRefused)
{
    const quint64 table = quint64(4) << 30;
    // Sets the length first, then writes the few pieces that matter; the gaps read as zeros. On
    // file systems that support holes, a file of over 4 GiB takes little space this way. False
    // means a failed open, resize, seek or write.
    auto sparse = [](const QString& path, quint64 size, const QList<QPair<quint64, QByteArray>>& pieces) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(qint64(size)))
            return false;
        for (const auto& piece : pieces)
            if (!file.seek(qint64(piece.first)) || file.write(piece.second) != piece.second.size())
                return false;
        return true;
    };

    // VHD: footer copies at both ends, the dynamic header at 512, 2^30 table entries from 1536.
    const QString vhd = Path(QStringLiteral("table.vhd"));
    QByteArray footer(512, '\0');
    ImageTest::PutText(footer, 0, "conectix");
    ImageTest::PutBE(footer, 8, 2, 4);
    ImageTest::PutBE(footer, 12, 0x00010000, 4);
    ImageTest::PutBE(footer, 16, 512, 8);
    ImageTest::PutBE(footer, 48, 16 << 20, 8);
    ImageTest::PutBE(footer, 60, Vhd::kDiskDynamic, 4);
    ImageTest::PutBE(footer, 64, Vhd::Checksum(footer.constData(), 512, 64), 4);
    QByteArray dynamic(1024, '\0');
    ImageTest::PutText(dynamic, 0, "cxsparse");
    ImageTest::PutBE(dynamic, 8, ~quint64(0), 8);
    ImageTest::PutBE(dynamic, 16, 1536, 8);
    ImageTest::PutBE(dynamic, 24, 0x00010000, 4);
    // 2^30 entries of 4 bytes make the 4 GiB table. The 16 MiB disk needs just 8 of them, at 2 MiB
    // to a block.
    ImageTest::PutBE(dynamic, 28, table / 4, 4);
    ImageTest::PutBE(dynamic, 32, 0x200000, 4);
    ImageTest::PutBE(dynamic, 36, Vhd::Checksum(dynamic.constData(), 1024, 36), 4);
    const quint64 vhdSize = 1536 + table + 512;
    ASSERT_TRUE(sparse(vhd, vhdSize, {{0, footer}, {512, dynamic}, {vhdSize - 512, footer}}));

    // Own format: blocks of one sector, 64 to an index record, 2^29 records.
    const QString own = Path(QStringLiteral("table.img"));
    VarnuHeader header;
    // 2^32 / 8 gives 2^29 record offsets of 8 bytes; at 64 one-sector blocks to a record that is
    // 2^35 sectors. Header and file length therefore agree on the size of the table.
    header.sectorCount = (table / 8) * 64;
    header.sectorShift = 9;
    header.mediaCode = "FIX";
    header.sectorsPerBlock = 1;
    header.textBytes = quint32(header.ExpectedTextBytes());
    const QByteArray headerBytes = EncodeVarnuHeader(header);
    const VarnuCheckWord check{0, VarnuHeaderChecksum(headerBytes, 0)};
    const QByteArray trailer = EncodeVarnuTrailer({}, check);
    const quint64 ownSize = Varnu::kHeaderSize + header.textBytes + table + Varnu::kTrailerSize;
    ASSERT_TRUE(sparse(own, ownSize, {{0, headerBytes}, {ownSize - Varnu::kTrailerSize, trailer}}));

    // Own format again: one record of small blocks, after texts of almost 4 GiB.
    const QString texts = Path(QStringLiteral("texts.img"));
    VarnuHeader wordy = header;
    wordy.sectorCount = 1000;
    wordy.sectorsPerBlock = 128;
    wordy.textLengths[0] = 0x7FFFFFF8;
    wordy.textBytes = quint32(wordy.ExpectedTextBytes());
    const QByteArray wordyBytes = EncodeVarnuHeader(wordy);
    const QByteArray wordyTrailer = EncodeVarnuTrailer({0}, {0, VarnuHeaderChecksum(wordyBytes, 0)});
    // textBytes is widened before the sum, as almost 4 GiB plus header and trailer could wrap in
    // 32 bits. The trailer's real size counts, since it also carries one record offset.
    const quint64 textsSize = Varnu::kHeaderSize + quint64(wordy.textBytes) + wordyTrailer.size();
    ASSERT_TRUE(sparse(texts, textsSize, {{0, wordyBytes}, {textsSize - wordyTrailer.size(), wordyTrailer}}));

    // VMDK: one extent of 16-sector grains whose directories (the same sectors) name 2^30 tables.
    const QString vmdk = Path(QStringLiteral("table.vmdk"));
    QByteArray extent(512, '\0');
    ImageTest::PutText(extent, 0, "KDMV");
    ImageTest::PutLE(extent, 4, 1, 4);
    ImageTest::PutLE(extent, 8, 3, 4);
    // 2^30 tables of 512 entries, each for a grain of 16 sectors, give 2^43 sectors. Both
    // directory offsets, at bytes 48 and 56, name sector 1, and 2^30 directory entries of 4 bytes
    // fill the file to its end.
    ImageTest::PutLE(extent, 12, table / 4 * 512 * 16, 8);
    ImageTest::PutLE(extent, 20, 16, 8);
    ImageTest::PutLE(extent, 44, 512, 4);
    ImageTest::PutLE(extent, 48, 1, 8);
    ImageTest::PutLE(extent, 56, 1, 8);
    ASSERT_TRUE(sparse(vmdk, 512 + table, {{0, extent}}));

    EXPECT_EQ(CImageHandle_VirtualPC(&root, {vhd}, nullptr).GetTotalSectors(), 0u);
    EXPECT_EQ(CImageHandle_Varnu(&root, {own}, nullptr, nullptr, nullptr, nullptr).GetTotalSectors(), 0u);
    EXPECT_EQ(CImageHandle_Varnu(&root, {texts}, nullptr, nullptr, nullptr, nullptr).GetTotalSectors(), 0u);
    EXPECT_EQ(CheckFiles(Check::TypeVhd, {vhd}), Check::ResultNotRecognised);
    EXPECT_EQ(CheckFiles(Check::TypeOwn, {own}), Check::ResultNotRecognised);
    EXPECT_EQ(CheckFiles(Check::TypeOwn, {texts}), Check::ResultNotRecognised);
    EXPECT_EQ(CheckFiles(Check::TypeVmdk, {vmdk}), Check::ResultNotRecognised);
    // The handle opens the extent without access (its directory unread), as for a directory outside the file.
    CImageHandle_VMWare handle(&root, {vmdk}, nullptr);
    ASSERT_FALSE(handle.GetExtents().isEmpty());
    EXPECT_TRUE(handle.GetExtents().first().noAccess);
}

TEST_F(ImageCheckTest, StoppingEndsWithFive)
{
    const QString path = Path(QStringLiteral("big.raw"));
    ASSERT_TRUE(ImageTest::WriteFile(path, QByteArray(8 << 20, 'a')));
    JobEvents events(&root);
    QObject::connect(
        &root, &cRoot::kernelProgress, &events.context,
        [](const ProgressEvent& event) {
            if (event.state == Running && event.total)
                event.process->Stop(0);
        },
        Qt::DirectConnection);
    // The expected checksum 0 does not fit this data, so a job that missed the stop would end in a
    // mismatch and could not pass by accident.
    ASSERT_TRUE(events.Run(Check::Start(&root, Check::TypeRaw, {path}, 512, 0)));
    EXPECT_EQ(events.checks, QVector<int>({Check::ResultStopped}));
}

// ---- VHD and VMDK images made by qemu ----

class QemuImageCheckTest : public ImageCheckTest {
protected:
    // A writable copy of a fixture.
    QString Copy(const QString& fixture, const QString& name)
    {
        const QString path = Path(name);
        return ImageTest::CopyFile(fixture, path) ? path : QString();
    }
    // ReadWrite keeps the other bytes, while WriteOnly alone would empty the file. A failed
    // assertion leaves just this helper, not the calling test, which runs on with the failure
    // recorded.
    static void Patch(const QString& path, qint64 at, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(at));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    static QByteArray Read(const QString& path, qint64 at, int length)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(at))
            return QByteArray();
        return file.read(length);
    }
    static QByteArray BE32(quint32 value)
    {
        QByteArray bytes(4, '\0');
        qToBigEndian(value, bytes.data());
        return bytes;
    }
    // Byte offset of the VHD block table.
    static qint64 TableOffset(const QString& path)
    {
        // Two steps: byte 16 of the footer copy at the start of the file gives the dynamic header,
        // and byte 16 of that header gives the table. A fixed VHD has no footer copy there, so the
        // image must be a dynamic one.
        const QByteArray footer = Read(path, 0, 512);
        const qint64 header = qint64(qFromBigEndian<quint64>(footer.constData() + 16));
        return qint64(qFromBigEndian<quint64>(Read(path, header + 16, 8).constData()));
    }
};

TEST_F(QemuImageCheckTest, VhdImages)
{
    for (const char* name : {"vhd-fixed.vhd", "vhd-dynamic.vhd", "vhd-forced.vhd", "vhd-empty.vhd"}) {
        SCOPED_TRACE(name);
        const QString path = ImageTest::Fixture(QString::fromLatin1(name));
        TOOLKIT_REQUIRE(!path.isEmpty(), "qemu-img is not available");
        EXPECT_EQ(CheckFiles(Check::TypeVhd, {path}), Check::ResultConsistent);
    }
    REQUIRE_FIXTURE(forced, "vhd-forced.vhd");
    // Block 2 holds data; blocks 0, 1 and 3 are empty.
    const QString twice = Copy(forced, QStringLiteral("twice.vhd"));
    const qint64 table = TableOffset(twice);
    // Table entries are 4 bytes, so block 2 sits at table + 8. Written over entry 0 as well, its
    // value makes two blocks claim the same place in the file.
    const QByteArray allocated = Read(twice, table + 8, 4);
    Patch(twice, table, allocated);
    EXPECT_EQ(CheckFiles(Check::TypeVhd, {twice}), Check::ResultInconsistent);

    const QString orphan = Copy(forced, QStringLiteral("orphan.vhd"));
    // All ones mark a block as absent. Its data stay in the file with no entry pointing to them,
    // which counts as damage in a VHD.
    Patch(orphan, table + 8, BE32(0xFFFFFFFF));
    EXPECT_EQ(CheckFiles(Check::TypeVhd, {orphan}), Check::ResultInconsistent);

    // A differencing disk is not one this job checks.
    const QString differencing = Copy(forced, QStringLiteral("diff.vhd"));
    const qint64 size = QFileInfo(differencing).size();
    // The type changes in both footer copies, each with a new checksum, so that the disk type is
    // what gets refused and not a damaged or unequal footer.
    QByteArray footer = Read(differencing, 0, 512);
    ImageTest::PutBE(footer, 60, 4, 4);
    ImageTest::PutBE(footer, 64, Vhd::Checksum(footer.constData(), 512, 64), 4);
    Patch(differencing, 0, footer);
    Patch(differencing, size - 512, footer);
    EXPECT_EQ(CheckFiles(Check::TypeVhd, {differencing}), Check::ResultNotRecognised);
}

TEST_F(QemuImageCheckTest, VmdkImages)
{
    REQUIRE_FIXTURE(mono, "vmdk-mono.vmdk");
    REQUIRE_FIXTURE(split, "vmdk-2gb.vmdk");
    EXPECT_EQ(CheckFiles(Check::TypeVmdk, {mono}), Check::ResultConsistent);
    EXPECT_EQ(CheckFiles(Check::TypeVmdk, {split}), Check::ResultConsistent);

    // Space no grain uses is no fault in an extent file.
    const QString padded = Copy(mono, QStringLiteral("padded.vmdk"));
    QFile file(padded);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(QByteArray(65536, '\0'));
    file.close();
    EXPECT_EQ(CheckFiles(Check::TypeVmdk, {padded}), Check::ResultConsistent);

    // The two copies of the first grain table differ.
    const QString differ = Copy(mono, QStringLiteral("differ.vmdk"));
    const QByteArray header = Read(differ, 0, 79);
    const qint64 redundant = qint64(qFromLittleEndian<quint64>(header.constData() + 48)) * 512;
    const qint64 table = qint64(qFromLittleEndian<quint32>(Read(differ, redundant, 4).constData())) * 512;
    // Entry 7 lies at byte 28 of the table. Its low byte changes in this copy alone, and the two
    // copies differ even if the byte wraps from 255 to 0.
    QByteArray entry = Read(differ, table + 4 * 7, 4);
    entry[0] = char(entry[0] + 1);
    Patch(differ, table + 4 * 7, entry);
    EXPECT_EQ(CheckFiles(Check::TypeVmdk, {differ}), Check::ResultInconsistent);

    EXPECT_EQ(CheckFiles(Check::TypeVmdk, {ImageTest::Fixture(QStringLiteral("vhd-forced.vhd"))}),
              Check::ResultNotRecognised);
}

} // namespace

/*
 * Builds images with VarnuImageWriter and checks them from two sides: through CImageHandle_Varnu,
 * and through a small second reader below that shares none of the handle's code, so a mistake made
 * alike in writer and handle still shows. The fixture's Write turns a byte array into a file, Open
 * gives a handle on one or more files, and ReadAll reads that handle back for comparison with the
 * array. The damage tests take a good image, change chosen bytes and write it out again; a refused
 * image shows as a handle with zero sectors. Handles report to the fixture's root, which must be
 * idle again when a test ends.
 */
#include "ImageTestSupport.h"
#include "Platform/EventLog.h"

#include "CDevice.h"
#include "Images/CImageHandle_Varnu.h"
#include "Images/VarnuImageWriter.h"
#include "Platform/CPlatformFile.h"
#include "Root/CRoot.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <zlib.h>

using namespace ImageTest;

namespace {

// Starts at the highest byte and shifts down to the lowest, so the bytes 34 12 give 0x1234. It
// takes up to 8 bytes and does no bounds check: the caller must know that at + size lies inside
// the array.
quint64 LE(const QByteArray& b, qint64 at, int size)
{
    quint64 v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | quint8(b[int(at + i)]);
    return v;
}

// The capacity must be at least the unpacked size, because uncompress fails when the output does
// not fit. Failure of any kind comes back as an empty array, which callers can tell from success
// since no block or index record is empty.
QByteArray Inflate(const QByteArray& packed, uLong capacity)
{
    QByteArray out(int(capacity), '\0');
    uLongf length = capacity;
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(packed.constData()),
                   uLong(packed.size())) != Z_OK)
        return QByteArray();
    out.resize(int(length));
    return out;
}

// A reader written from the format's layout alone: the sectors of the whole
// image, or an empty array and *why.
QByteArray ReadIndependently(const QByteArray& s, QString* why)
{
    auto fail = [&](const char* text) {
        *why = QString::fromLatin1(text);
        return QByteArray();
    };
    // The smallest image considered has the 128-byte header and a 24-byte tail: one top table
    // entry, the check word and the end magic. The end magic is the start magic with its top bit
    // set.
    if (s.size() < 128 + 24 || LE(s, 0, 8) != 0x0356485307AF0A08ull || LE(s, s.size() - 8, 8) != 0x8356485307AF0A08ull)
        return fail("magic");
    const quint64 count = LE(s, 16, 8);
    const int shift = quint8(s[28]);
    const quint64 perBlock = LE(s, 64, 4);
    const quint64 blockBytes = perBlock << shift;
    // An index record unpacks to at most one block's worth of 8-byte offsets, so e is the number
    // of blocks in a full group: 512-byte blocks give 64, 32 KiB blocks give 4096.
    const quint64 e = blockBytes / 8;
    // Both divisions round up. With 1000 sectors, one per block and e = 64, there are 1000 blocks
    // and 999 / 64 + 1 = 16 groups, the last holding 1000 - 15 * 64 = 40 blocks. 128 such sectors
    // give exactly 2 groups, not 3.
    const quint64 blocks = (count - 1) / perBlock + 1;
    const quint64 n = ((count - 1) / perBlock) / e + 1;
    // The check word holds two Adler-32 values: the header's in the low half and that of all the
    // sector data in the high half.
    const quint64 check = LE(s, s.size() - 16, 8);
    QByteArray header = s.left(128);
    // The header checksum is taken with the data checksum in bytes 68 to 71, lowest byte first, so
    // those four bytes are filled in from the check word before summing.
    for (int i = 0; i < 4; ++i)
        header[68 + i] = char((check >> (32 + 8 * i)) & 0xFF);
    if (adler32(1, reinterpret_cast<const Bytef*>(header.constData()), 128) != (check & 0xFFFFFFFF))
        return fail("header checksum");
    // The top table is found from the end of the file, in front of the 16 bytes of check word and
    // end magic, with one 8-byte record offset per group.
    const qint64 table = s.size() - 16 - qint64(8 * n);
    QByteArray image;
    for (quint64 r = 0; r < n; ++r) {
        const qint64 t = qint64(LE(s, table + qint64(8 * r), 8));
        // A record is its packed length (4 bytes), the Adler-32 of its unpacked entries (4 bytes),
        // then the packed entries.
        const QByteArray entries = Inflate(s.mid(int(t + 8), int(LE(s, t, 4))), uLong(blockBytes));
        if (entries.isEmpty() || adler32(1, reinterpret_cast<const Bytef*>(entries.constData()), uInt(entries.size())) !=
                                     LE(s, t + 4, 4))
            return fail("index record");
        const quint64 inGroup = qMin(e, blocks - r * e);
        if (quint64(entries.size()) != 8 * inGroup)
            return fail("index record length");
        for (quint64 j = 0; j < inGroup; ++j) {
            const qint64 u = qint64(LE(entries, qint64(8 * j), 8));
            // No block lengths are stored. A block ends where the next one begins, and the last of
            // a group ends at the group's index record, so records must directly follow their
            // blocks.
            const qint64 v = j + 1 < inGroup ? qint64(LE(entries, qint64(8 * (j + 1)), 8)) : t;
            const QByteArray block = Inflate(s.mid(int(u), int(v - u)), uLong(blockBytes));
            if (block.isEmpty())
                return fail("block");
            image += block;
        }
    }
    // Single blocks are not checked for length, as the last may be short; a wrong length anywhere
    // shows up in this total.
    if (quint64(image.size()) != count << shift)
        return fail("sector count");
    if (adler32(1, reinterpret_cast<const Bytef*>(image.constData()), uInt(image.size())) != (check >> 32))
        return fail("data checksum");
    return image;
}

// The test body's local handles are destroyed before TearDown runs, so they no longer use the root
// when it is asked to go. Nothing else in the fixture deletes the root.
struct VarnuTest : ::testing::Test {
    CRoot* root = new CRoot;
    QTemporaryDir dir;
    void TearDown() override { ASSERT_TRUE(root->DeleteIfIdle()); }

    // The sector shift keeps its default, which the tests with 512-byte sectors rely on; others
    // set it afterwards. The description has a non-ASCII letter so that its round trip tests the
    // text encoding too.
    VarnuImageInfo Info(quint64 sectors, quint32 perBlock)
    {
        VarnuImageInfo info;
        info.sectorCount = sectors;
        info.sectorsPerBlock = perBlock;
        info.mediaCode = "FIX";
        info.description = QStringLiteral("Disk \u00e9 one");
        info.biosName = QStringLiteral("BIOS");
        info.serialNumber = QStringLiteral("SN-1");
        info.kernelVersion = "15.01.17";
        info.creationTime = 1700000000;
        return info;
    }
    // Writes an image of data (sector size 2^shift) with our writer; its path.
    QString Write(const QString& name, const QByteArray& data, VarnuImageInfo info, int level = 6)
    {
        const QString path = dir.filePath(name);
        CPlatformFile file(nullptr, path, PlatformFileFile);
        EXPECT_TRUE(file.Create());
        VarnuImageWriter writer(&file, info, level);
        EXPECT_TRUE(writer.Begin());
        // The writer gets one block per call and only the last may be shorter: 1000 sectors at 64
        // per block make 15 full calls and one of 40 sectors. The data must be as long as
        // info.sectorCount says.
        const qint64 blockBytes = qint64(info.sectorsPerBlock) << info.sectorShift;
        for (qint64 at = 0; at < data.size(); at += blockBytes)
            EXPECT_TRUE(writer.AddBlock(data.constData() + at, quint32(qMin<qint64>(blockBytes, data.size() - at))));
        EXPECT_TRUE(writer.Finish());
        // Closed before the path is returned, since callers read the file back at once.
        file.Close(false);
        return path;
    }
    std::unique_ptr<CImageHandle_Varnu> Open(const QStringList& files, int* media = nullptr, quint8* shift = nullptr,
                                             QString* description = nullptr)
    {
        return std::make_unique<CImageHandle_Varnu>(root, files, nullptr, media, shift, description);
    }
    // Gives an empty array as soon as one request fails, so a comparison with the expected data
    // fails too.
    QByteArray ReadAll(CImageHandle* handle)
    {
        QByteArray out(int(handle->GetTotalSectors() << handle->GetSectorShift()), '\0');
        int error = 0;
        // Odd request sizes so that requests start and end inside blocks.
        for (quint64 s = 0; s < handle->GetTotalSectors(); s += 7) {
            const quint32 n = quint32(qMin<quint64>(7, handle->GetTotalSectors() - s));
            if (!handle->ReadWrite(true, s, n, out.data() + (s << handle->GetSectorShift()), &error))
                return QByteArray();
        }
        return out;
    }
};

} // namespace

TEST_F(VarnuTest, WriterOutputReadsTheSameIndependentlyAndThroughTheHandle)
{
    struct Case {
        quint64 sectors;
        quint32 perBlock;
        quint8 shift;
        int level;
    };
    // One group; many groups with a partial last one; an exact multiple of E
    // blocks (E = 64 for one 512-byte sector per block); 4 KiB sectors; level 0.
    for (const Case& c : {Case{1000, 64, 9, 6}, Case{1000, 1, 9, 1}, Case{128, 1, 9, 9}, Case{300, 3, 12, 6},
                          Case{100, 8, 9, 0}}) {
        SCOPED_TRACE(c.sectors * 1000 + c.perBlock);
        VarnuImageInfo info = Info(c.sectors, c.perBlock);
        info.sectorShift = c.shift;
        // Pattern counts in 512-byte units, so 300 sectors of 4 KiB become 300 << 12 >> 9 = 2400
        // units.
        const QByteArray data = Pattern(int(c.sectors << c.shift >> 9), int(c.perBlock));
        const QString path = Write("w.img", data, info, c.level);
        QString why;
        EXPECT_EQ(ReadIndependently(ReadFile(path), &why), data) << why.toStdString();
        // Starts at a value that no media code here has, so the later check proves that opening
        // the image set it.
        int media = -1;
        quint8 shift = 0;
        QString description;
        auto handle = Open({path}, &media, &shift, &description);
        ASSERT_EQ(handle->GetTotalSectors(), c.sectors) << handle->GetOpenError().toStdString();
        EXPECT_EQ(media, 2);
        EXPECT_EQ(shift, c.shift);
        EXPECT_EQ(description, info.description);
        EXPECT_EQ(handle->GetString(3), QStringLiteral("SN-1"));
        EXPECT_FALSE(handle->IsWritable());
        EXPECT_EQ(ReadAll(handle.get()), data);
    }
}

TEST_F(VarnuTest, OneGroupImageHasTheDocumentedTrailer)
{
    const QByteArray data = Pattern(1000, 3);
    const QByteArray bytes = ReadFile(Write("a.img", data, Info(1000, 64)));
    // 16 blocks, E = 4096, N = 1: top table entry, check word, end magic.
    const qint64 record = qint64(LE(bytes, bytes.size() - 24, 8));
    const quint64 length = LE(bytes, record, 4);
    // The record's 8 leading bytes and its packed entries must end exactly where the 8-byte top
    // table entry begins, 24 bytes before the end of the file.
    EXPECT_EQ(record + 8 + qint64(length), bytes.size() - 24);
    EXPECT_EQ(Inflate(bytes.mid(int(record + 8), int(length)), 32768).size(), 16 * 8);
}

TEST_F(VarnuTest, PiecesReadAsOneStream)
{
    const QByteArray data = Pattern(500, 4);
    const QByteArray bytes = ReadFile(Write("whole.img", data, Info(500, 16)));
    // Pieces end between whole writes, as the creation job cuts them: here
    // before blocks 10 and 20 (32 blocks in a single group).
    const qint64 record = qint64(LE(bytes, bytes.size() - 24, 8));
    const QByteArray entries = Inflate(bytes.mid(int(record + 8), int(LE(bytes, record, 4))), 8192);
    // Entry 10 is at byte 80 of the unpacked record and holds the offset in the whole stream where
    // block 10 starts, so both cuts fall between blocks.
    const int cut1 = int(LE(entries, 10 * 8, 8));
    const int cut2 = int(LE(entries, 20 * 8, 8));
    ASSERT_TRUE(WriteFile(dir.filePath("p.001"), bytes.left(cut1)));
    ASSERT_TRUE(WriteFile(dir.filePath("p.002"), bytes.mid(cut1, cut2 - cut1)));
    ASSERT_TRUE(WriteFile(dir.filePath("p.003"), bytes.mid(cut2)));
    auto handle = Open({dir.filePath("p.001"), dir.filePath("p.002"), dir.filePath("p.003")});
    ASSERT_EQ(handle->GetTotalSectors(), 500u);
    EXPECT_EQ(ReadAll(handle.get()), data);
}

TEST_F(VarnuTest, DamagedHeadersAreRefusedBeforeAnyAllocation)
{
    // 100 sectors at 8 per block make 13 blocks in one group. Each case below damages a fresh copy
    // of this image, so no case builds on another.
    const QByteArray good = ReadFile(Write("g.img", Pattern(100, 5), Info(100, 8)));
    struct Case {
        const char* what;
        int at;
        quint64 value;
        int size;
    };
    // The large values are picked for the arithmetic. 0x80000000 sectors of 512 bytes make a block
    // of 2^40 bytes, whose low 32 bits are zero; 0x100000 sectors make one of 512 MiB. 2^60
    // sectors at 8 per block are 2^57 blocks, or 2^48 groups of 512, and would need a top table of
    // 2^51 bytes.
    const Case cases[] = {
        {"magic", 0, 1, 8},
        {"no sectors", 16, 0, 8},
        {"shift 3", 28, 3, 1},
        {"shift 16", 28, 16, 1},
        {"no sectors per block", 64, 0, 4},
        {"block bytes overflow 32 bits", 64, 0x80000000u, 4},
        {"block far larger than the file", 64, 0x100000, 4},
        {"sector count needing a huge top table", 16, quint64(1) << 60, 8},
        {"checksum slot", 68, 2, 4},
        {"string area size", 72, 4, 4},
        {"signature", 126, 0x55AA, 2},
        {"first sector (checksum)", 8, 7, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = good;
        PutLE(bytes, c.at, c.value, c.size);
        ASSERT_TRUE(WriteFile(dir.filePath("bad.img"), bytes));
        EXPECT_EQ(Open({dir.filePath("bad.img")})->GetTotalSectors(), 0u);
    }
    // Cutting 1 byte moves the end magic out of place, and 16 takes off exactly the check word and
    // the end magic.
    for (int cut : {1, 16, 100}) {
        ASSERT_TRUE(WriteFile(dir.filePath("cut.img"), good.left(good.size() - cut)));
        EXPECT_EQ(Open({dir.filePath("cut.img")})->GetTotalSectors(), 0u);
    }
    QByteArray lower = good;
    PutText(lower, 29, "fix");
    ASSERT_TRUE(WriteFile(dir.filePath("lower.img"), lower));
    int media = -1;
    // The media code is under the header checksum: a changed code fails it.
    EXPECT_EQ(Open({dir.filePath("lower.img")}, &media)->GetTotalSectors(), 0u);
    // A refused image must leave the caller's media value as it was.
    EXPECT_EQ(media, -1);
}

TEST_F(VarnuTest, MediaCodeIgnoresLetterCase)
{
    for (const char* code : {"flp", "FiX", "rem", "CDR", "XYZ"}) {
        VarnuImageInfo info = Info(10, 4);
        info.mediaCode = code;
        int media = -1;
        auto handle = Open({Write("m.img", Pattern(10, 1), info)}, &media);
        ASSERT_EQ(handle->GetTotalSectors(), 10u);
        // The expected number comes from the upper-case spelling, so each code must open as its
        // capitals would, including XYZ.
        EXPECT_EQ(media, Varnu::MediaCodeFromText(QByteArray(code).toUpper().constData()));
    }
    EXPECT_EQ(Varnu::MediaCodeFromText("fix"), 2);
    EXPECT_EQ(Varnu::MediaCodeFromText("cdr"), 4);
    EXPECT_EQ(Varnu::MediaCodeFromText("\0\0\0"), 0);
}

// A record listing fewer blocks than its group holds must fail those reads,
// not serve blocks of the record read before it.
TEST_F(VarnuTest, ShortIndexRecordFailsItsReads)
{
    const QByteArray data = Pattern(100, 6);
    QByteArray bytes = ReadFile(Write("s.img", data, Info(100, 1)));
    // E = 64: record 0 lists 64 blocks, record 1 the other 36.
    const qint64 table = bytes.size() - 16 - 16;
    // The second of the two table entries leads to record 1. Only the first 20 of its 36 entries
    // are kept, which list sectors 64 to 83.
    const qint64 second = qint64(LE(bytes, table + 8, 8));
    const QByteArray entries = Inflate(bytes.mid(int(second + 8), int(LE(bytes, second, 4))), 512).left(20 * 8);
    QByteArray packed(256, '\0');
    uLongf length = 256;
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &length,
                        reinterpret_cast<const Bytef*>(entries.constData()), uLong(entries.size()), 6), Z_OK);
    QByteArray record(8, '\0');
    PutLE(record, 0, length, 4);
    // Length and checksum are made to fit the shortened entries, so the number of entries is the
    // one thing wrong with the record.
    PutLE(record, 4, adler32(1, reinterpret_cast<const Bytef*>(entries.constData()), uInt(entries.size())), 4);
    record += packed.left(int(length));
    // Record 1 still starts at the same offset, so the top table stays right. The tail moves
    // forward, which does no harm because it is located from the end of the file.
    bytes = bytes.left(int(second)) + record + bytes.mid(int(table));
    ASSERT_TRUE(WriteFile(dir.filePath("short.img"), bytes));

    auto handle = Open({dir.filePath("short.img")});
    ASSERT_EQ(handle->GetTotalSectors(), 100u);
    QByteArray sector(512, '\0');
    int error = 0;
    // This read must come first: it loads record 0, whose entries a faulty lookup could then use
    // for the reads in group 1.
    EXPECT_TRUE(handle->ReadWrite(true, 10, 1, sector.data(), &error));
    EXPECT_EQ(sector, data.mid(10 * 512, 512));
    EXPECT_FALSE(handle->ReadWrite(true, 64 + 25, 1, sector.data(), &error));
    // Entry 5 is among the 20 kept, yet its read fails as well: the whole record is refused, not
    // just the entries it lacks.
    EXPECT_FALSE(handle->ReadWrite(true, 64 + 5, 1, sector.data(), &error));
}

TEST_F(VarnuTest, DamagedBlockFailsOnlyItsOwnReads)
{
    const QByteArray data = Pattern(64, 7);
    QByteArray bytes = ReadFile(Write("d.img", data, Info(64, 8)));
    const QByteArray strings = VarnuImageWriter::BuildStrings(Info(64, 8));
    // Block 0 directly follows the 128-byte header and the string area, so the strings must be
    // built from the same info as the image for this offset to be right.
    bytes[128 + strings.size() + 20] = char(bytes[128 + strings.size() + 20] ^ 0x5A); // inside block 0
    ASSERT_TRUE(WriteFile(dir.filePath("d.img"), bytes));
    auto handle = Open({dir.filePath("d.img")});
    QByteArray sector(512, '\0');
    int error = 0;
    EXPECT_FALSE(handle->ReadWrite(true, 0, 1, sector.data(), &error));
    // Sector 8 is the first of block 1, which the damage does not touch.
    EXPECT_TRUE(handle->ReadWrite(true, 8, 1, sector.data(), &error));
    EXPECT_EQ(sector, data.mid(8 * 512, 512));
}

TEST_F(VarnuTest, WritesAndRequestsPastTheEndFailWithEvents)
{
    const QByteArray data = Pattern(50, 8);
    const QString path = Write("e.img", data, Info(50, 8));
    const QByteArray before = ReadFile(path);
    auto handle = Open({path});
    // Created after the image is opened, so the two events counted below are those of the two
    // requests.
    EventLog log(root);
    QByteArray buffer(1024, 'x');
    int error = 0;
    EXPECT_FALSE(handle->ReadWrite(false, 0, 1, buffer.data(), &error));
    EXPECT_FALSE(handle->ReadWrite(true, 49, 2, buffer.data(), &error));
    // Sector 49 is the last one and is still delivered, although the request as a whole fails. Its
    // event gives the full 1024 bytes asked for, not the 512 that were read.
    EXPECT_EQ(buffer.left(512), data.right(512));
    ASSERT_EQ(log.platform.size(), 2);
    EXPECT_EQ(log.platform[0].operation, 22);
    EXPECT_EQ(log.platform[1].operation, 20);
    EXPECT_EQ(log.platform[1].length, 1024u);
    EXPECT_EQ(ReadFile(path), before);
}

TEST_F(VarnuTest, RootTakesMediaShiftAndDescriptionFromTheImage)
{
    VarnuImageInfo info = Info(40, 4);
    info.mediaCode = "CDR";
    info.sectorShift = 11;
    const QString path = Write("r.img", Pattern(160, 9), info);
    // The call asks for a fixed disk with 512-byte sectors, while the image says CDR and 2048. The
    // checks below show that the image wins.
    CDevice* device = root->OpenImageFiles(StorageKindOwnImage, {path}, DeviceKindFixed, 512, 0, 0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetTotalSectors(), 40u);
    EXPECT_EQ(device->GetInfo().kind, int(DeviceKindOptical));
    EXPECT_EQ(device->GetInfo().sectorShift, 11);
    EXPECT_EQ(device->GetInfo().model, info.description);
}

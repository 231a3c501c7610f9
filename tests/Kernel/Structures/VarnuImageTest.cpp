/*
 * Checks how a Varnu image's header, layout, texts, index record heads and trailer are encoded,
 * decoded and refused. SampleHeader supplies one consistent header, and the tests either read it
 * back or change a single aspect of it and expect a refusal. The layout test works on numbers
 * alone, with file sizes passed in, so terabyte files cost nothing. The last test covers the
 * structures outside the header, including buffers that end too early.
 */
#include "Structures/ByteReader.h"
#include "Structures/VarnuImage.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

VarnuHeader SampleHeader()
{
    VarnuHeader h;
    // Each byte differs, so a swapped or shifted field cannot read back as the same value.
    h.firstSector = 0x0102030405060708ull;
    h.sectorCount = 1000;
    h.sectorShift = 9;
    h.mediaCode = "FIX";
    h.sectorsPerTrack = 63;
    h.tracksPerCylinder = 255;
    // Lengths count UTF-16 units without a terminator; they match the texts "Disk" and a
    // two-character text used in the last test.
    h.textLengths[0] = 4;
    h.textLengths[3] = 2;
    h.writerVersion = "5.3.1";
    h.creationTime = 1700000000;
    h.sectorsPerBlock = 128;
    // Has to follow the lengths it is computed from, because a header whose text size disagrees
    // with them is rejected.
    h.textBytes = quint32(h.ExpectedTextBytes());
    return h;
}

TEST(VarnuImage, HeaderRoundTripsEveryField)
{
    const QByteArray bytes = EncodeVarnuHeader(SampleHeader());
    ASSERT_EQ(bytes.size(), Varnu::kHeaderSize);
    // Spot checks of the layout itself, not only of the round trip.
    EXPECT_EQ(LE64(bytes, 0), Varnu::kMagic);
    EXPECT_EQ(LE32(bytes, 64), 128u);
    // Two bytes for each of the 4 + 2 characters and for one extra unit in each of the four texts:
    // 20 bytes.
    EXPECT_EQ(LE32(bytes, 72), 2u * (4 + 2 + 4));
    EXPECT_EQ(LE16(bytes, 126), 0xAA55);

    VarnuHeader back;
    ASSERT_TRUE(DecodeVarnuHeader(bytes.constData(), size_t(bytes.size()), &back));
    EXPECT_EQ(back.firstSector, 0x0102030405060708ull);
    EXPECT_EQ(back.sectorCount, 1000u);
    EXPECT_EQ(back.sectorShift, 9);
    EXPECT_EQ(back.mediaCode, QByteArray("FIX"));
    EXPECT_EQ(Varnu::MediaCodeFromText(back.mediaCode.constData()), 2);
    EXPECT_EQ(back.sectorsPerTrack, 63u);
    EXPECT_EQ(back.tracksPerCylinder, 255u);
    EXPECT_EQ(back.textLengths[0], 4u);
    EXPECT_EQ(back.textLengths[3], 2u);
    EXPECT_EQ(back.writerVersion, QByteArray("5.3.1"));
    EXPECT_EQ(back.creationTime, 1700000000u);
    EXPECT_EQ(back.textBytes, 20u);
}

TEST(VarnuImage, HeadersThatAreRejected)
{
    struct Case {
        const char* what;
        // Changes one thing in an otherwise valid header, so a rejection can be put down to that
        // change.
        std::function<void(QByteArray*)> spoil;
    };
    // The shift in byte 28 is tried on both sides of the accepted range: 3 means 8-byte sectors
    // and 16 means 64 KiB, while the sample's 9 means 512 bytes.
    const Case cases[] = {
        {"magic", [](QByteArray* b) { (*b)[0] = 0; }},
        {"signature", [](QByteArray* b) { (*b)[126] = 0; }},
        {"no sectors", [](QByteArray* b) { ByteWriter(b).PutLE64(16, 0); }},
        {"sectors of 8 bytes", [](QByteArray* b) { (*b)[28] = 3; }},
        {"sectors of 64 KiB", [](QByteArray* b) { (*b)[28] = 16; }},
        {"no block size", [](QByteArray* b) { ByteWriter(b).PutLE32(64, 0); }},
        {"checksum slot not as written", [](QByteArray* b) { ByteWriter(b).PutLE32(68, 2); }},
        {"text size off by two", [](QByteArray* b) { ByteWriter(b).PutLE32(72, 22); }},
        // Lengths whose sum wraps 32 bits must not match a small text size.
        {"lengths that wrap",
         [](QByteArray* b) {
             ByteWriter(b).PutLE32(24, 0xFFFFFFFF);
             ByteWriter(b).PutLE32(40, 1);
         }},
        {"one byte short", [](QByteArray* b) { b->chop(1); }},
    };
    for (const Case& c : cases) {
        // Encoded anew for each case, so that one spoiled field does not carry over to the next.
        QByteArray bytes = EncodeVarnuHeader(SampleHeader());
        c.spoil(&bytes);
        VarnuHeader out;
        EXPECT_FALSE(DecodeVarnuHeader(bytes.constData(), size_t(bytes.size()), &out)) << c.what;
    }
}

TEST(VarnuImage, LayoutMustFitTheFile)
{
    VarnuHeader h = SampleHeader();   // 1000 sectors in blocks of 64 KiB: 8 blocks, one record
    VarnuLayout layout;
    // Header 128, texts 20, check word 16 and one 8-byte entry of the top table: 172 bytes, the
    // least a file with one record can have.
    const quint64 smallest = 128 + 20 + 16 + 8;
    ASSERT_TRUE(VarnuLayoutFor(h, smallest, &layout));
    EXPECT_EQ(layout.blockBytes, 65536u);
    // A record holds as many 8-byte entries as fit in a block: 65536 / 8 = 8192. The 8 blocks are
    // 1000 * 512 / 65536 = 7.8, rounded up.
    EXPECT_EQ(layout.perRecord, 8192u);
    EXPECT_EQ(layout.blockCount, 8u);
    EXPECT_EQ(layout.recordCount, 1u);
    EXPECT_FALSE(VarnuLayoutFor(h, smallest - 1, &layout)) << "no room for the top table";

    h.sectorsPerBlock = 0x100000;     // 512 MiB blocks
    EXPECT_FALSE(VarnuLayoutFor(h, 1ull << 40, &layout)) << "block above the largest written";
    h.sectorsPerBlock = 0x8000;       // 16 MiB blocks from a file far too small to inflate to one
    EXPECT_FALSE(VarnuLayoutFor(h, 4096, &layout));

    h = SampleHeader();
    h.sectorCount = ~quint64(0);      // more records than any file holds
    EXPECT_FALSE(VarnuLayoutFor(h, 1 << 20, &layout));

    // One-sector blocks, 64 to a record: 2^28 records make a top table of 2 GiB,
    // more than one buffer holds, even in a file that has room for it.
    h.sectorsPerBlock = 1;
    // 64 sectors per record times 2^28 records, at 8 bytes each, is 2^31 bytes of top table.
    h.sectorCount = quint64(64) << 28;
    EXPECT_FALSE(VarnuLayoutFor(h, 1ull << 40, &layout));
    // One record fewer brings the table to 2^31 - 8 bytes, which one buffer can still hold.
    h.sectorCount -= 64;
    ASSERT_TRUE(VarnuLayoutFor(h, 1ull << 40, &layout));
    EXPECT_EQ(layout.recordCount, (quint64(1) << 28) - 1);

    h = SampleHeader();
    h.textLengths[0] = 0x7FFFFFF0;    // texts of almost 4 GiB, in a file with room for them
    // 2 * (0x7FFFFFF0 + 2 + 4) = 0xFFFFFFEC still fits 32 bits, so the header agrees with itself
    // and the refusal comes from the size alone.
    h.textBytes = quint32(h.ExpectedTextBytes());
    EXPECT_FALSE(VarnuLayoutFor(h, 1ull << 40, &layout));
}

TEST(VarnuImage, TrailerTextsAndIndexRecords)
{
    // Two 8-byte table entries followed by the 16-byte check word; the decoder finds the check
    // word from the end of the buffer it is given.
    const QByteArray trailer = EncodeVarnuTrailer({0x80, 0x1000}, {0xAABBCCDD, 0x11223344});
    ASSERT_EQ(trailer.size(), 32);
    EXPECT_EQ(DecodeVarnuTopTable(trailer.left(16), 2), (QVector<quint64>{0x80, 0x1000}));
    // 12 bytes hold one whole entry and half of another, and the half is dropped.
    EXPECT_EQ(DecodeVarnuTopTable(trailer.left(12), 2).size(), 1) << "entries past the table are not read";
    VarnuCheckWord check;
    ASSERT_TRUE(DecodeVarnuTrailer(trailer.constData(), size_t(trailer.size()), &check));
    EXPECT_EQ(check.dataChecksum, 0xAABBCCDDu);
    EXPECT_EQ(check.headerChecksum, 0x11223344u);
    QByteArray unfinished = trailer;
    // Clearing the last byte of the check word is enough for the trailer to count as not written
    // to the end.
    unfinished[31] = 0;
    EXPECT_FALSE(DecodeVarnuTrailer(unfinished.constData(), size_t(unfinished.size()), &check));
    EXPECT_FALSE(DecodeVarnuTrailer(trailer.constData(), 15, &check));

    // The header checksum covers the header with the data checksum in its slot.
    const QByteArray header = EncodeVarnuHeader(SampleHeader());
    EXPECT_NE(VarnuHeaderChecksum(header, 1), VarnuHeaderChecksum(header, 2));

    // Both characters of the last text take one UTF-16 unit each, which gives the length 2 in the
    // sample header.
    const QString texts[4] = {QStringLiteral("Disk"), QString(), QString(), QStringLiteral("\u00e9\u4e2d")};
    const QByteArray block = EncodeVarnuTexts(texts);
    EXPECT_EQ(block.size(), 20);
    QString back[4];
    DecodeVarnuTexts(block, SampleHeader().textLengths, back);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(back[t], texts[t]) << t;
    // Lengths from a damaged header never read or reserve past the block.
    const quint32 huge[4] = {0x7FFFFFFF, 3, 3, 3};
    DecodeVarnuTexts(block, huge, back);
    // The first length claims the whole block, 20 bytes or 10 units, terminators included, and
    // nothing is left for the other texts.
    EXPECT_EQ(back[0].size(), 10);
    EXPECT_TRUE(back[1].isEmpty());

    char head[Varnu::kRecordHeadSize];
    EncodeVarnuRecordHead({1234, 0xCAFEF00D}, head, sizeof(head));
    const VarnuRecordHead read = DecodeVarnuRecordHead(head, sizeof(head));
    EXPECT_EQ(read.length, 1234u);
    EXPECT_EQ(read.checksum, 0xCAFEF00Du);
    // Six bytes cut the checksum in half, and a field that is not wholly there reads as zero.
    EXPECT_EQ(DecodeVarnuRecordHead(head, 6).checksum, 0u);
}

} // namespace

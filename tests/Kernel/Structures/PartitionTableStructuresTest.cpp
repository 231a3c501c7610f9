/*
 * Checks the MBR and GPT decoders, encoders and table checks against sectors built byte by byte in
 * memory. MbrSectorBytes and GptHeaderBytes write at fixed offsets through ByteWriter, so a
 * decoder is held against the layout itself and not only against its own encoder. The scheme tests
 * work on entries from Entry instead: they sort a table, read findings by sorted index and walk a
 * chain of extended tables. Damaged or shortened copies of the same bytes cover the failing paths.
 */
#include "KernelHelpers.h"
#include "Structures/ByteReader.h"
#include "Structures/GptTable.h"
#include "Schemes/MbrScheme.h"
#include "Structures/MbrEntry.h"

#include <gtest/gtest.h>

namespace {

// A 512-byte sector as sfdisk writes it: one active FAT32 entry and one
// extended entry, disk signature 0x12345678.
QByteArray MbrSectorBytes()
{
    // The zeroed buffer leaves entries 2 and 3 blank, which the case for index 2 relies on.
    char s[512] = {};
    ByteWriter w(s, sizeof(s));
    w.PutLE32(440, 0x12345678);
    // Bytes 8 to 11 are the little-endian first sector, 00 08 00 00 = 2048, and bytes 12 to 15 the
    // count, 00 00 10 00 = 0x100000.
    const quint8 first[16] = {0x80, 0x20, 0x21, 0x00, 0x0C, 0xFE, 0xFF, 0xFF, 0x00, 0x08, 0, 0, 0x00, 0x00, 0x10, 0};
    // Starts at 0x100800, exactly where the first entry ends (2048 + 0x100000), so the two entries
    // touch without overlapping.
    const quint8 second[16] = {0x00, 0xFE, 0xFF, 0xFF, 0x0F, 0xFE, 0xFF, 0xFF, 0x00, 0x08, 0x10, 0, 0x00, 0xF8, 0x0F, 0};
    for (int i = 0; i < 16; ++i) {
        w.PutU8(446 + size_t(i), first[i]);
        w.PutU8(462 + size_t(i), second[i]);
    }
    w.PutU8(510, 0x55);
    w.PutU8(511, 0xAA);
    return QByteArray(s, sizeof(s));
}

TEST(MbrStructures, SectorEntriesAndSignature)
{
    const QByteArray s = MbrSectorBytes();
    MbrSector mbr;
    ASSERT_TRUE(DecodeMbrSector(s.constData(), size_t(s.size()), &mbr));
    EXPECT_EQ(mbr.diskSignature, 0x12345678u);

    // A blank entry is neither active nor extended, and it does not count as complete either.
    const struct {
        int index;
        bool active, extended, blank, complete;
        quint8 type;
        quint32 first, count;
    } cases[] = {
        {0, true, false, false, true, 0x0C, 2048, 0x100000},
        {1, false, true, false, true, 0x0F, 0x100800, 0x0FF800},
        {2, false, false, true, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const MbrEntry& e = mbr.entries[c.index];
        EXPECT_EQ(e.Active(), c.active) << c.index;
        EXPECT_EQ(e.IsExtended(), c.extended) << c.index;
        EXPECT_EQ(e.IsBlank(), c.blank) << c.index;
        EXPECT_EQ(e.IsComplete(), c.complete) << c.index;
        EXPECT_EQ(e.type, c.type) << c.index;
        EXPECT_EQ(e.firstSector, c.first) << c.index;
        EXPECT_EQ(e.sectorCount, c.count) << c.index;
        // The entry encodes back to its own bytes.
        char back[16];
        EncodeMbrEntry(e, back, sizeof(back));
        EXPECT_EQ(QByteArray(back, 16), s.mid(446 + 16 * c.index, 16)) << c.index;
    }

    // A type without CHS addresses, or a size of 0, is not a complete entry.
    MbrEntry partial = mbr.entries[0];
    // The first CHS byte keeps its 0xFE, so a head number alone does not make the address count as
    // present.
    partial.chsLast[1] = partial.chsLast[2] = 0;
    EXPECT_FALSE(partial.IsComplete());

    QByteArray unsigned_ = s;
    unsigned_[511] = 0;
    // The return value reports the missing signature only; the output is filled all the same, so a
    // caller has to check the result before using the entries.
    EXPECT_FALSE(DecodeMbrSector(unsigned_.constData(), size_t(unsigned_.size()), &mbr));
    EXPECT_EQ(mbr.entries[0].firstSector, 2048u) << "entries are still decoded";
    // A buffer cut inside the table: the missing entries read as blank, nothing past the end.
    EXPECT_FALSE(DecodeMbrSector(s.constData(), 470, &mbr));
    // 470 bytes hold entry 0 (446 to 461) and half of entry 1. The type byte of entry 1, at 466,
    // is inside the buffer, yet the entry reads as blank: entries are taken whole or not at all.
    EXPECT_EQ(mbr.entries[0].type, 0x0C);
    EXPECT_TRUE(mbr.entries[1].IsBlank());
}

// Makes an entry that passes as well formed: the CHS bytes are set to 1 because an entry whose
// last CHS address is empty is not complete, whatever its sectors say.
MbrEntry Entry(quint32 first, quint32 count)
{
    MbrEntry e;
    e.chsFirst[1] = 1;
    e.type = 0x83;
    e.chsLast[1] = 1;
    e.firstSector = first;
    e.sectorCount = count;
    return e;
}

TEST(MbrScheme, SortedEntriesAndWhatIsWrongWithThem)
{
    MbrEntry entries[4] = {Entry(5000, 100), MbrEntry(), Entry(100, 5000), Entry(2048, 10)};
    entries[1].type = 0x07;   // a type in an entry that starts nowhere
    // Sorting is by first sector, so the order becomes 0, 100, 2048, 5000, and the findings below
    // are indexed by these new positions, not by the original ones.
    SortMbrEntries(entries);
    EXPECT_EQ(entries[0].firstSector, 0u);
    EXPECT_EQ(entries[1].firstSector, 100u);
    EXPECT_EQ(entries[3].firstSector, 5000u);

    // The area is 5050 sectors long from sector 0. Both 100 + 5000 and 5000 + 100 end at 5100,
    // which is 50 sectors too far.
    const MbrTableFindings f = CheckMbrTable(entries, 0, 5050);
    const bool malformed[4] = {true, false, false, false};
    // 100+5000 runs into 2048 and past the end of the area; 5000+100 passes
    // only the end, where no other entry lies: too big, not overlapped.
    const bool overlapping[4] = {false, true, false, false};
    const bool oversized[4] = {false, true, false, true};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(f.malformed[k], malformed[k]) << k;
        // Only the entry that runs into a later one is marked: 2048 + 10 lies inside entry 1 but
        // keeps a clear flag itself.
        EXPECT_EQ(f.overlapping[k], overlapping[k]) << k;
        EXPECT_EQ(f.oversized[k], oversized[k]) << k;
    }
    // Sizes are held against 2^32 sectors counted from the disk's start.
    MbrEntry far[4] = {Entry(0x80000000u, 0x7FFFFFFFu), MbrEntry(), MbrEntry(), MbrEntry()};
    // The blank entries start at 0 and sort to the front, which moves the one real entry to index
    // 3.
    SortMbrEntries(far);
    // With the table at sector 0 the entry ends at 0x80000000 + 0x7FFFFFFF = 0xFFFFFFFF and fits.
    // A table at sector 2 shifts the end to 0x100000001, past 2^32. The huge area size keeps the
    // other limit out of play.
    EXPECT_FALSE(CheckMbrTable(far, 0, ~quint64(0)).oversized[3]);
    EXPECT_TRUE(CheckMbrTable(far, 2, ~quint64(0)).oversized[3]);
}

TEST(MbrScheme, ChainLinksAreRelativeToTheFirstExtendedPartition)
{
    MbrChain chain;
    quint64 next = 0;
    // The first link sets the base for the later ones, so 500 leads to 1000 + 500 = 1500.
    ASSERT_TRUE(chain.Follow(1000, &next));
    EXPECT_EQ(next, 1000u);
    ASSERT_TRUE(chain.Follow(500, &next));
    EXPECT_EQ(next, 1500u);
    EXPECT_FALSE(chain.Follow(500, &next)) << "a link back to a table already read loops";
    EXPECT_FALSE(chain.Follow(0xFFFFFFFFu, &next)) << "past 32 bits";
    // The sum wraps in 64 bits: 1000 + (2^64 - 1000) = 0, the sector of the MBR, which counts as
    // already read.
    EXPECT_FALSE(chain.Follow(quint64(0) - 1000, &next)) << "back to the MBR";

    MbrChain runaway;
    int followed = 0;
    // The links grow by one each time and lead to a new table (1, 3, 4, ...), so neither the loop
    // check nor the 32-bit limit ends the walk; the cap on tables must.
    while (runaway.Follow(quint64(followed) + 1, &next))
        ++followed;
    EXPECT_EQ(followed, MbrChain::kMaxTables - 1);
}

QByteArray GptHeaderBytes()
{
    char h[92] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};
    ByteWriter w(h, sizeof(h));
    w.PutLE32(8, 0x00010000);
    w.PutLE32(12, 92);
    w.PutLE64(24, 1);
    w.PutLE64(32, 2047);
    w.PutLE64(40, 34);
    w.PutLE64(48, 2014);
    for (size_t i = 0; i < 16; ++i)
        w.PutU8(56 + i, quint8(0xA0 + i));
    w.PutLE64(72, 2);
    w.PutLE32(80, 128);
    w.PutLE32(84, 128);
    w.PutLE32(88, 0xDEADBEEF);
    // Has to be the last write: the CRC is taken over all 92 bytes while its own field at 16 is
    // still zero.
    w.PutLE32(16, CalcCrc32(h, 92));
    return QByteArray(h, sizeof(h));
}

TEST(GptStructures, HeaderFieldsCrcAndRoundTrip)
{
    const QByteArray bytes = GptHeaderBytes();
    const GptHeader h = DecodeGptHeader(bytes.constData(), size_t(bytes.size()));
    EXPECT_TRUE(GptSignatureMatches(h));
    EXPECT_EQ(h.revision, 0x00010000u);
    EXPECT_EQ(h.headerSize, 92u);
    EXPECT_EQ(h.myLba, 1u);
    EXPECT_EQ(h.alternateLba, 2047u);
    EXPECT_EQ(h.firstUsableLba, 34u);
    EXPECT_EQ(h.lastUsableLba, 2014u);
    EXPECT_EQ(h.diskGuid[15], 0xAF);
    EXPECT_EQ(h.entryLba, 2u);
    EXPECT_EQ(h.entryCount, 128u);
    EXPECT_EQ(h.entrySize, 128u);
    EXPECT_EQ(h.entryArrayCrc, 0xDEADBEEFu);
    EXPECT_EQ(EncodeGptHeader(h), bytes);

    // The CRC counts its own field as zero; over a whole sector the rest is zeros.
    EXPECT_EQ(GptHeaderCrc(h, 92, 512), h.headerCrc);
    QByteArray sector = bytes;
    ByteWriter(&sector).PutLE32(16, 0);
    sector.append(QByteArray(420, '\0'));
    // Here the CRC spans the 92 header bytes with the CRC field cleared, plus 420 zeros, which
    // makes 512.
    EXPECT_EQ(GptHeaderCrc(h, 512, 512), CalcCrc32(sector.constData(), 512));
    EXPECT_EQ(GptHeaderCrc(h, 4096, 512), CalcCrc32(sector.constData(), 512)) << "never past the sector";

    GptHeader lower = h;
    // The signature is compared without regard to letter case, but a wrong letter still fails.
    memcpy(lower.signature, "efi part", 8);
    EXPECT_TRUE(GptSignatureMatches(lower));
    memcpy(lower.signature, "EFI PARX", 8);
    EXPECT_FALSE(GptSignatureMatches(lower));

    // Byte 80 is where entryLba (72 to 79) ends and entryCount begins.
    const GptHeader cut = DecodeGptHeader(bytes.constData(), 80);
    EXPECT_EQ(cut.entryLba, 2u);
    EXPECT_EQ(cut.entryCount, 0u) << "fields past the bytes read as zero";
}

TEST(GptStructures, EntryRoundTrip)
{
    GptEntry e;
    // The type GUID is held as two 64-bit words, and after the round trip it must equal
    // kGptTypeMsReserved.
    e.typeGuid[0] = 0x4DB80B5CE3C9E316ull;
    e.typeGuid[1] = 0xAE1502F02DF97D81ull;
    e.uniqueGuid[0] = 1;
    e.uniqueGuid[1] = 2;
    e.firstLba = 2048;
    e.lastLba = 4095;
    e.attributes = 0x8000000000000001ull;
    const QString name = QStringLiteral("Basic data \u00e9");
    for (int i = 0; i < name.size(); ++i)
        e.name[i] = name[i].unicode();
    char bytes[128];
    EncodeGptEntry(e, bytes, sizeof(bytes));
    const ByteReader r(bytes, sizeof(bytes));
    EXPECT_EQ(r.LE64(32), 2048u);
    // The accented letter is the twelfth character, index 11, at two bytes per character from
    // offset 56.
    EXPECT_EQ(r.LE16(56 + 2 * 11), 0x00E9);
    const GptEntry back = DecodeGptEntry(bytes, sizeof(bytes));
    EXPECT_TRUE(GptTypeIs(back, kGptTypeMsReserved));
    EXPECT_EQ(back.lastLba, 4095u);
    EXPECT_EQ(back.attributes, 0x8000000000000001ull);
    EXPECT_EQ(back.name[11], 0x00E9);
    EXPECT_EQ(back.name[35], 0);
    // 40 bytes end just before lastLba, which therefore reads as zero.
    EXPECT_EQ(DecodeGptEntry(bytes, 40).lastLba, 0u);
}

} // namespace

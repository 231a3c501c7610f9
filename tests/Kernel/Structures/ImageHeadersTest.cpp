/*
 * Checks the decoders for VHD footers, dynamic headers and block tables, and for VMDK sparse
 * headers and text descriptors, on bytes held in memory. The binary tests share one path: a sample
 * builder returns a good structure, the decoder must accept it and fill in the expected fields,
 * then a table of lambdas alters a fresh copy and the decoder must give the verdict listed. The
 * VHD structures carry a checksum, so a changed field has to be followed by Seal before the
 * decoder can judge that field. The descriptor tests feed text instead, where one unreadable
 * extent line refuses the whole descriptor.
 */
#include "StructureSamples.h"
#include "Structures/VmdkDescriptor.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace StructureSamples;

TEST(VhdStructures, FooterFieldsAndRejections)
{
    VhdFooter f;
    const QByteArray good = Footer(Vhd::kDiskDynamic, 512, 10u << 20);
    ASSERT_TRUE(DecodeVhdFooter(good.constData(), size_t(good.size()), &f));
    EXPECT_EQ(f.diskType, Vhd::kDiskDynamic);
    EXPECT_EQ(f.dataOffset, 512u);
    EXPECT_EQ(f.currentSize, 10u << 20);

    // The geometry takes four bytes: a big-endian cylinder count at 56, heads at 58 and sectors
    // per track at 59. Where char is signed, 255 is stored as -1, so getting 255 back shows that
    // the byte is read as unsigned.
    QByteArray chs = good;
    ByteWriter(&chs).PutBE16(56, 0x1234);
    chs[58] = 16;
    chs[59] = char(255);
    Seal(&chs, 64);
    ASSERT_TRUE(DecodeVhdFooter(chs.constData(), size_t(chs.size()), &f));
    EXPECT_EQ(f.cylinders, 0x1234u);
    EXPECT_EQ(f.heads, 16u);
    EXPECT_EQ(f.sectorsPerTrack, 255u);

    QByteArray upper = good;
    upper.replace(0, 8, "CONECTIX");
    // The cookie's letters count towards the checksum. Left unsealed, the footer would be refused
    // for its sum, whatever the decoder thinks of upper case.
    Seal(&upper, 64);
    EXPECT_TRUE(DecodeVhdFooter(upper.constData(), size_t(upper.size()), &f)) << "the cookie's case does not matter";

    // Cases that change a field seal the copy again, which leaves that field as the only ground
    // for refusal. The checksum case must stay unsealed, or the changed byte would be summed in
    // and accepted.
    const struct {
        const char* what;
        std::function<void(QByteArray*)> spoil;
    } cases[] = {
        {"cookie", [](QByteArray* b) { (*b)[1] = 'x'; Seal(b, 64); }},
        {"features", [](QByteArray* b) { ByteWriter(b).PutBE32(8, 3); Seal(b, 64); }},
        {"version", [](QByteArray* b) { ByteWriter(b).PutBE32(12, 0x00020000); Seal(b, 64); }},
        {"checksum", [](QByteArray* b) { (*b)[100] = 1; }},
        {"saved state", [](QByteArray* b) { (*b)[84] = 1; Seal(b, 64); }},
        {"short", [](QByteArray* b) { b->chop(1); }},
    };
    for (const auto& c : cases) {
        QByteArray b = good;
        c.spoil(&b);
        EXPECT_FALSE(DecodeVhdFooter(b.constData(), size_t(b.size()), &f)) << c.what;
    }
}

TEST(VhdStructures, DynamicHeaderAndBlockTable)
{
    VhdDynamicHeader h;
    const QByteArray good = DynamicHeader(1536, 5);
    ASSERT_TRUE(DecodeVhdDynamicHeader(good.constData(), size_t(good.size()), &h));
    EXPECT_EQ(h.tableOffset, 1536u);
    EXPECT_EQ(h.tableEntries, 5u);
    // The checksum of this header sits at 36, not at 64 as in the footer. The last two cases cover
    // the part beyond a footer's 512 bytes: byte 700 has to be included in the sum, and a buffer
    // that ends at 512 is too short.
    const struct {
        const char* what;
        std::function<void(QByteArray*)> spoil;
    } cases[] = {
        {"cookie", [](QByteArray* b) { (*b)[0] = 'y'; Seal(b, 36); }},
        {"data offset in use", [](QByteArray* b) { ByteWriter(b).PutBE64(8, 0); Seal(b, 36); }},
        {"version", [](QByteArray* b) { ByteWriter(b).PutBE32(24, 0x00020000); Seal(b, 36); }},
        {"1 MiB blocks", [](QByteArray* b) { ByteWriter(b).PutBE32(32, 0x100000); Seal(b, 36); }},
        {"more entries than any disk has blocks",
         [](QByteArray* b) { ByteWriter(b).PutBE32(28, Vhd::kMaxTableEntries + 1); Seal(b, 36); }},
        {"checksum", [](QByteArray* b) { (*b)[700] = 1; }},
        {"footer-sized buffer", [](QByteArray* b) { b->truncate(512); }},
    };
    for (const auto& c : cases) {
        QByteArray b = good;
        c.spoil(&b);
        EXPECT_FALSE(DecodeVhdDynamicHeader(b.constData(), size_t(b.size()), &h)) << c.what;
    }

    // Twelve 0xFF bytes are three 4-byte entries, all unallocated. Writing at byte 4 fills the
    // middle one, so a wrong stride or byte order would show in the decoded list.
    QByteArray table(12, '\xFF');
    EncodeVhdTableEntry(0x1234, table.data() + 4, 4);
    EXPECT_EQ(DecodeVhdBlockTable(table.constData(), size_t(table.size()), 3),
              (QVector<quint32>{Vhd::kUnallocated, 0x1234, Vhd::kUnallocated}));
    // Ten bytes hold two whole entries and half of a third. The count of 1000 is only an upper
    // bound, as a damaged header could promise more entries than were read.
    EXPECT_EQ(DecodeVhdBlockTable(table.constData(), 10, 1000).size(), 2) << "entries past the bytes are not read";
}

TEST(VmdkStructures, SparseHeaderFieldsAndTheOneRule)
{
    VmdkSparseHeader h;
    const QByteArray good = SparseHeader();
    ASSERT_EQ(DecodeVmdkSparseHeader(good.constData(), size_t(good.size()), &h), VmdkHeaderProblem::None);
    EXPECT_EQ(h.capacity, 4096u);
    EXPECT_EQ(h.grainSectors, 128u);
    EXPECT_EQ(h.descriptorSector, 1u);
    EXPECT_EQ(h.descriptorSectors, 20u);
    EXPECT_EQ(h.redundantDirectorySector, 21u);
    // The sample's parts follow one another: the descriptor starts at sector 1 and takes 20, so
    // the redundant directory is at 21, and the main one comes 20 sectors later at 41.
    EXPECT_EQ(h.directorySector, 41u);

    // There is no checksum to renew here, so a single write makes each case. The problem matters
    // as much as the refusal: a grain of 1 << 16 sectors is 32 MiB and a power of two, so it gets
    // GrainTooLarge, while 96 sectors is plain Invalid. The compression field takes bytes 77 and
    // 78, so a header cut to 78 bytes holds only half of it.
    const struct {
        const char* what;
        std::function<void(QByteArray*)> spoil;
        VmdkHeaderProblem problem;
    } cases[] = {
        {"lower-case magic", [](QByteArray* b) { b->replace(0, 4, "kdmv"); }, VmdkHeaderProblem::None},
        {"magic", [](QByteArray* b) { (*b)[0] = 'X'; }, VmdkHeaderProblem::NotSparse},
        {"cut before the compression field", [](QByteArray* b) { b->truncate(78); }, VmdkHeaderProblem::NotSparse},
        {"deflate", [](QByteArray* b) { ByteWriter(b).PutLE16(77, 1); }, VmdkHeaderProblem::Compressed},
        {"compressed grain flag", [](QByteArray* b) { ByteWriter(b).PutLE32(8, 0x10003); },
         VmdkHeaderProblem::Compressed},
        {"version 3", [](QByteArray* b) { ByteWriter(b).PutLE32(4, 3); }, VmdkHeaderProblem::Version},
        {"flags", [](QByteArray* b) { ByteWriter(b).PutLE32(8, 1); }, VmdkHeaderProblem::Invalid},
        {"no capacity", [](QByteArray* b) { ByteWriter(b).PutLE64(12, 0); }, VmdkHeaderProblem::Invalid},
        // Image inspection once took grains of any size and tables of any length.
        {"grain of 8 sectors", [](QByteArray* b) { ByteWriter(b).PutLE64(20, 8); }, VmdkHeaderProblem::Invalid},
        {"grain not a power of two", [](QByteArray* b) { ByteWriter(b).PutLE64(20, 96); },
         VmdkHeaderProblem::Invalid},
        {"256 entries per table", [](QByteArray* b) { ByteWriter(b).PutLE32(44, 256); }, VmdkHeaderProblem::Invalid},
        {"no redundant directory", [](QByteArray* b) { ByteWriter(b).PutLE64(48, 0); }, VmdkHeaderProblem::Invalid},
        {"no directory", [](QByteArray* b) { ByteWriter(b).PutLE64(56, 0); }, VmdkHeaderProblem::Invalid},
        {"grain of 32 MiB", [](QByteArray* b) { ByteWriter(b).PutLE64(20, 1 << 16); },
         VmdkHeaderProblem::GrainTooLarge},
        {"not closed", [](QByteArray* b) { (*b)[72] = 1; }, VmdkHeaderProblem::Unclean},
    };
    for (const auto& c : cases) {
        QByteArray b = good;
        c.spoil(&b);
        EXPECT_EQ(DecodeVmdkSparseHeader(b.constData(), size_t(b.size()), &h), c.problem) << c.what;
    }
}

TEST(VmdkStructures, DescriptorKeysAndExtentLines)
{
    // One text mixes what the parser has to put up with: CRLF and LF ends, indented keys, blanks
    // around the equals sign and inside quotes, tabs between fields, and either case in keys and
    // extent words.
    const QByteArray text = "# Disk DescriptorFile\r\n  Version = 1\r\nparentCID=ffffffff\r\ncreateType=\"monolithicSparse\"\n"
                            "rw 1000 sparse \"a disk.vmdk\"\n"
                            "RDONLY\t24\tFLAT\t\"b.vmdk\"\t7\n"
                            "NOACCESS 1 ZERO\n"
                            "# RW 5 SPARSE \"commented.vmdk\"\n"
                            "ddb.geometry.sectors = \" 17 \"\nddb.geometry.heads = \"300\"\nDDB.GEOMETRY.HEADS=\"4\"\n";
    VmdkDescriptor d;
    ASSERT_TRUE(DecodeVmdkDescriptor(text.constData(), size_t(text.size()), &d));
    EXPECT_TRUE(d.version1);
    EXPECT_FALSE(d.hasParent);
    EXPECT_EQ(d.createType, "monolithicSparse");
    EXPECT_EQ(d.sectorsPerTrack, 17u);
    EXPECT_EQ(d.heads, 4u) << "an out-of-range line does not count";
    // The loop below indexes three extents, so a wrong count has to stop the test here. A fourth
    // would mean that the commented-out RW line was read.
    ASSERT_EQ(d.extents.size(), 3);
    // Access is numbered RW 1, RDONLY 2, NOACCESS 3. The kind comes back in upper case even from
    // "sparse", and an offset that the line leaves out is 0.
    const struct {
        quint32 access;
        quint64 sectors;
        const char* kind;
        const char* name;
        quint64 offset;
    } expected[] = {{1, 1000, "SPARSE", "a disk.vmdk", 0}, {2, 24, "FLAT", "b.vmdk", 7}, {3, 1, "ZERO", "", 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d.extents[i].access, expected[i].access) << i;
        EXPECT_EQ(d.extents[i].sectors, expected[i].sectors) << i;
        EXPECT_EQ(d.extents[i].kind, expected[i].kind) << i;
        EXPECT_EQ(d.extents[i].fileName, expected[i].name) << i;
        EXPECT_EQ(d.extents[i].offset, expected[i].offset) << i;
    }

    const char raw[] = "parentCID = 0badf00d\nRW 8 SPARSE \"d.vmdk\"\n\0RW 9 SPARSE \"after-nul.vmdk\"\n";
    // The length is given because the text has a NUL inside, at which a plain conversion from
    // char* would stop. Taking 1 off sizeof drops just the literal's own terminator.
    const QByteArray delta(raw, int(sizeof(raw)) - 1);
    // The same d is used again, still holding version1 and three extents from the first text. The
    // checks below therefore also show that decoding starts from a cleared result.
    ASSERT_TRUE(DecodeVmdkDescriptor(delta.constData(), size_t(delta.size()), &d));
    EXPECT_TRUE(d.hasParent);
    EXPECT_FALSE(d.version1);
    EXPECT_EQ(d.extents.size(), 1) << "the text ends at the first NUL";
}

TEST(VmdkStructures, DescriptorWithAnUnreadableExtentLineIsNotUsed)
{
    const char* bad[] = {
        "RW 0 SPARSE \"a.vmdk\"",            // no sectors
        "RW many SPARSE \"a.vmdk\"",         // count not a number
        "RW 99999999999999999999 SPARSE \"a\"", // count past 64 bits
        "RW 10 FLAT",                        // only ZERO goes without a name
        "RW 10 SPARSE a.vmdk",               // name not quoted
        "RW 10 SPARSE \"\"",                 // empty name
        "RW 10 SPARSE \"a.vmdk\" junk",      // neither offset nor end
        "RW 10",
    };
    for (const char* line : bad) {
        // The good extent comes first, so the refusal can't be put down to a descriptor without
        // extents.
        const QByteArray text = QByteArray("version=1\nRW 5 SPARSE \"good.vmdk\"\n") + line + "\n";
        VmdkDescriptor d;
        EXPECT_FALSE(DecodeVmdkDescriptor(text.constData(), size_t(text.size()), &d)) << line;
        EXPECT_TRUE(d.malformedExtent) << line;
    }
    VmdkDescriptor d;
    // The last text has ten bytes and begins with a NUL. Its extent line is well formed but lies
    // past the end of the text, so it counts as no extent.
    for (const QByteArray& text : {QByteArray(), QByteArray("version=1\n"), QByteArray("\0RW 5 ZERO", 10)})
        EXPECT_FALSE(DecodeVmdkDescriptor(text.constData(), size_t(text.size()), &d)) << "no extent";
}

} // namespace

#include "StructureSamples.h"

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

    QByteArray upper = good;
    upper.replace(0, 8, "CONECTIX");
    Seal(&upper, 64);
    EXPECT_TRUE(DecodeVhdFooter(upper.constData(), size_t(upper.size()), &f)) << "the cookie's case does not matter";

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
    const struct {
        const char* what;
        std::function<void(QByteArray*)> spoil;
    } cases[] = {
        {"cookie", [](QByteArray* b) { (*b)[0] = 'y'; Seal(b, 36); }},
        {"data offset in use", [](QByteArray* b) { ByteWriter(b).PutBE64(8, 0); Seal(b, 36); }},
        {"version", [](QByteArray* b) { ByteWriter(b).PutBE32(24, 0x00020000); Seal(b, 36); }},
        {"1 MiB blocks", [](QByteArray* b) { ByteWriter(b).PutBE32(32, 0x100000); Seal(b, 36); }},
        {"checksum", [](QByteArray* b) { (*b)[700] = 1; }},
        {"footer-sized buffer", [](QByteArray* b) { b->truncate(512); }},
    };
    for (const auto& c : cases) {
        QByteArray b = good;
        c.spoil(&b);
        EXPECT_FALSE(DecodeVhdDynamicHeader(b.constData(), size_t(b.size()), &h)) << c.what;
    }

    QByteArray table(12, '\xFF');
    EncodeVhdTableEntry(0x1234, table.data() + 4, 4);
    EXPECT_EQ(DecodeVhdBlockTable(table.constData(), size_t(table.size()), 3),
              (QVector<quint32>{Vhd::kUnallocated, 0x1234, Vhd::kUnallocated}));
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
    EXPECT_EQ(h.directorySector, 41u);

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

} // namespace

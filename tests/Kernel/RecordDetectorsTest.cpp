// The detectors of loose NTFS and FAT records, disk images and design files
// over sources in memory, each rule shown by changing one field of a good file.

#include "AddressSpaceLimit.h"
#include "RecordTestSupport.h"

#include <functional>

using namespace DocTest;
using namespace RecordTest;

namespace {

// The file planted at sector 3 of a source of random-looking bytes, scanned
// with every row of these detectors selected.
QVector<Source::Found> Planted(const QByteArray& file, int sectors = 0, char after = 0x5C)
{
    const int total = sectors ? sectors : 3 + (file.size() + 511) / 512 + 4;
    Source source(total, after);
    for (int i = 0; i < 3 * int(kSector); ++i)
        source.bytes[i] = char(i * 7 + 3);
    source.Put(3 * int(kSector), file);
    return Scan(source, RecordTypes());
}

QVector<Source::Found> One(int type, quint64 size) { return {{unsigned(type), 3, size}}; }

QByteArray Edited(QByteArray bytes, int at, const QByteArray& with)
{
    bytes.replace(at, with.size(), with);
    return bytes;
}

struct Case {
    const char* what;
    QByteArray file;
    QVector<Source::Found> found;
};

void RunCases(const std::vector<Case>& cases, int sectors = 0, char after = 0x5C)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Planted(c.file, sectors, after), c.found);
    }
}

} // namespace

// A loose MFT record is taken when its update sequence holds and its
// attributes end properly; an index record when its entries lead to the
// closing one.
TEST(RecordDetectors, NtfsRecords)
{
    const QByteArray file = FileRecord();
    const QByteArray index = IndexRecord();
    const int firstAttribute = 56;
    const int second = firstAttribute + 0x60;
    RunCases({
        {"a file record ending with the end marker", file, One(kFileRecord, 1024)},
        {"its update sequence does not match", Edited(file, 510, Le16(8)), {}},
        {"the sequence number itself differs", Edited(file, 48, Le16(9)), {}},
        {"an empty record: the end marker first", Edited(file, firstAttribute, Le32(0xFFFFFFFF)), {}},
        {"an attribute of length 0 ends the walk", Edited(file, second + 4, Le32(0)), One(kFileRecord, 1024)},
        {"an attribute past the used size", Edited(file, second + 4, Le32(0x300)), {}},
        {"a non-resident flag of 2", Edited(file, second + 8, QByteArray(1, '\2')), {}},
        {"allocated size not (count - 1) x 512", Edited(file, 28, Le32(1536)), {}},
        {"update sequence offset too low", Edited(file, 4, Le16(40)), {}},
        {"first attribute inside the update sequence", Edited(file, 20, Le16(50)), {}},
        {"an index record", index, One(kIndexRecord, 4096)},
        {"an index entry of length 0", Edited(index, 64 + 8, Le16(0)), {}},
        {"an index entry reaching past the used size", Edited(index, 64 + 8, Le16(0x300)), {}},
        {"an index record with a torn block", Edited(index, 2046, Le16(3)), {}},
        {"index record size not the update sequence's", Edited(index, 6, Le16(5)), {}},
    });
}

// A directory runs over the sectors that hold entries: the sector with the
// end entry and zeros after it counts, the zero sector after it ends it, and
// a sector that is not entries ends it before itself.
TEST(RecordDetectors, FatDirectories)
{
    const QByteArray first = DirectorySector(LongEntry(0x41) + ShortEntry("README  TXT", 0x20, 1234)
                                             + ShortEntry("\xE5OLD    TXT", 0x20, 99) + LongEntry(0xE5));
    const QByteArray full = DirectorySector(FullSector().left(512 - 64));
    const QByteArray zeros(512, '\0');
    QByteArray noise(512, '\0');
    for (int i = 0; i < 512; ++i)
        noise[i] = char(i * 13 + 1);
    RunCases({
        {"one sector with the end entry", first + zeros, One(kDirectory, 512)},
        {"two full sectors then the end", full + FullSector() + first.mid(64) + zeros, One(kDirectory, 1536)},
        {"a sector of noise ends it", full + noise, One(kDirectory, 512)},
        {"bytes after the end entry", Edited(first, 400, "x"), {}},
        {"a long name with a cluster", DirectorySector(Edited(LongEntry(0x41), 26, Le16(3))), {}},
        {"a long name with sequence 21", DirectorySector(LongEntry(0x55)), {}},
        {"a deleted long name with any sequence", DirectorySector(Edited(LongEntry(0x55), 0, "\xE5")),
         One(kDirectory, 512)},
        {"a name with a control byte", DirectorySector(ShortEntry("READ\x01   TXT", 0x20)), {}},
        {"an attribute of 0x40", DirectorySector(ShortEntry("README  TXT", 0x40)), {}},
        {"a live folder with a size ends it before", DirectorySector(ShortEntry("SUB        ", 0x10, 512)), {}},
        {"a deleted folder with a size", DirectorySector(ShortEntry("\xE5SUB       ", 0x10, 512)),
         One(kDirectory, 512)},
        {"no \"..\" entry", Edited(first, 32, "X"), {}},
    });
    // A directory at the very end of the source ends there.
    Source source(4, 0);
    source.Put(2 * int(kSector), full + FullSector());
    EXPECT_EQ(Scan(source, {kDirectory}), (QVector<Source::Found>{{kDirectory, 2, 1024}}));
}

// A binary STL is followed triangle by triangle across sectors; its header
// must hold "solid" and no control characters.
TEST(RecordDetectors, BinaryStl)
{
    const QByteArray stl = BinaryStl(40);
    const int size = 84 + 40 * 50;
    QByteArray badAttribute = stl;
    badAttribute.replace(84 + 30 * 50 + 48, 2, Le16(1));
    RunCases({
        {"forty triangles", stl, One(kStl, size)},
        {"a header without solid", BinaryStl(40, "binary made by the record tests"), {}},
        {"solid followed by a line feed", BinaryStl(40, "solid name\nmore"), {}},
        {"only solid", BinaryStl(40, "solid"), One(kStl, size)},
        {"a short header text", BinaryStl(40, "sol"), {}},
        {"a triangle with attribute bytes", badAttribute, {}},
        {"no triangles", BinaryStl(0), {}},
    });
    // More triangles than the source holds from the header on open nothing.
    EXPECT_EQ(Planted(BinaryStl(40).left(84 + 30 * 50), 3 + 4), (QVector<Source::Found>{}));

    // A scan that jumps over the file's middle drops it rather than read
    // another sector's bytes as triangles.
    Source source(12, 0);
    source.Put(int(kSector), stl);
    EXPECT_EQ(Scan(source, {kStl}, {1, 2, 5, 6, 7, 8}), (QVector<Source::Found>{}));
}

// A DXF is a walk over code and value lines ended by CR LF up to the pair "0 EOF".
TEST(RecordDetectors, AsciiDxf)
{
    const QByteArray dxf = AsciiDxf(1200);
    ASSERT_GT(dxf.size(), 65536 + 512) << "the walk must cross one of its 64 KiB reads";
    QByteArray comment = "999\r\nmade here\r\n" + dxf.mid(dxf.indexOf("  0\r\nSECTION"));
    const QByteArray bare = dxf.mid(dxf.indexOf("  0\r\nSECTION") + 2);
    // The first code written other ways: a comment's 999 or a section's 0.
    const QByteArray fromSection = dxf.mid(dxf.indexOf("\r\nSECTION"));
    auto firstCode = [&](const char* code) { return QByteArray(code) + fromSection; };
    RunCases({
        {"999 with a leading zero", "0999\r\nmade here\r\n" + bare, One(kDxf, quint64(bare.size()) + 17)},
        {"999 after a blank", " 999\r\nmade here\r\n" + bare, One(kDxf, quint64(bare.size()) + 17)},
        {"0 after a blank", firstCode(" 0"), One(kDxf, quint64(fromSection.size()) + 2)},
        {"0 written 00", firstCode("00"), One(kDxf, quint64(fromSection.size()) + 2)},
        {"0 with a blank after it", firstCode("0 "), One(kDxf, quint64(fromSection.size()) + 2)},
        {"a first code of 9", firstCode("9"), {}},
        {"a first code of 10", firstCode("10"), {}},
    });
    RunCases({
        {"a drawing", dxf, One(kDxf, quint64(dxf.size()))},
        {"a drawing without the leading comment", comment, One(kDxf, quint64(comment.size()))},
        {"a first code without blanks", bare, One(kDxf, quint64(bare.size()))},
        {"Unix line ends", AsciiDxf(3, "\n"), {}},
        {"a code that is no number", Edited(dxf, dxf.indexOf(" 10\r\n", 600), "1x"), {}},
        {"a value with a tab", Edited(dxf, dxf.indexOf("LINE"), "LI\tE"), {}},
        {"not a section first", Edited(dxf, dxf.indexOf("SECTION"), "SECTIOM"), {}},
        {"no EOF pair", dxf.left(dxf.size() - 9), {}},
    });
    // A drawing that ends at the source's last byte.
    const QByteArray small = AsciiDxf(20);
    Source source(2 + (small.size() + 511) / 512, 0);
    source.bytes.truncate(2 * int(kSector));
    source.bytes += small;
    EXPECT_EQ(Scan(source, {kDxf}), (QVector<Source::Found>{{kDxf, 2, quint64(small.size())}}));
}

// An AutoCAD drawing ends after its sentinel sections or its last section
// locator, whichever lies further.
TEST(RecordDetectors, AutoCadDrawings)
{
    quint64 size = 0;
    const QByteArray r2000 = Drawing("AC1015", &size);
    QByteArray version18 = r2000;
    version18.replace(0, 6, "AC1018");
    QByteArray overlapping = r2000;
    overlapping.replace(25 + 9 + 5, 4, Le32(5000));
    const quint64 sectionsEnd = 54 + 336 + 238 + 138;
    RunCases({
        {"a version 15 drawing: its last locator", r2000, One(kDwg, size)},
        {"a version 18 drawing: its sections", version18, One(kDwg, sectionsEnd)},
        {"overlapping locators: its sections", overlapping, One(kDwg, sectionsEnd)},
        {"version 16", Edited(r2000, 0, "AC1016"), {}},
        {"a broken end sentinel", Edited(r2000, 54 + 336 + 230, "x"), {}},
        {"byte 12 of 2", Edited(r2000, 12, QByteArray(1, '\2')), {}},
    });
}

// A 3D Studio scene: version, editor data and keyframer, the last ending the main chunk.
TEST(RecordDetectors, StudioScenes)
{
    const QByteArray scene = Scene(6);
    RunCases({
        {"a scene", scene, One(k3ds, quint64(scene.size()))},
        {"no version chunk first", Edited(scene, 6, Le16(0x0003)), {}},
        {"keyframer ending before the main chunk", Edited(scene, 2, Le32(quint32(scene.size() + 10))), {}},
        {"editor data missing", Edited(scene, 16, Le16(0x3D3E)), {}},
    });
}

// The sections of an EPS follow its header and one another without gaps.
TEST(RecordDetectors, EncapsulatedPostScript)
{
    RunCases({
        {"PostScript and a TIFF preview", Eps(30, 1000, 0, 0, 1030, 700), One(kEps, 1730)},
        {"PostScript only", Eps(30, 1500, 0, 0, 0, 0), One(kEps, 1530)},
        {"a metafile preview before the PostScript", Eps(630, 900, 30, 600, 0, 0), One(kEps, 1530)},
        {"a preview after a gap", Eps(30, 1000, 0, 0, 1100, 700), {}},
        {"PostScript not after the header", Eps(40, 1000, 0, 0, 0, 0), {}},
    });
}

// A VirtualBox image is sized by its allocated blocks; its map must give
// each allocated block one distinct place below the allocated count.
TEST(RecordDetectors, VirtualBoxImages)
{
    auto image = [](const QVector<quint32>& map, quint32 allocated) {
        QByteArray h = QByteArray("<<< Oracle VM VirtualBox Disk Image >>>\n");
        h += QByteArray(64 - h.size(), '\0') + Le32(0xBEDA107F) + Le32(0x00010001);
        h += QByteArray(340 - h.size(), '\0') + Le32(512) + Le32(1024);
        h += QByteArray(376 - h.size(), '\0') + Le32(4096) + Le32(0) + Le32(quint32(map.size())) + Le32(allocated);
        h += QByteArray(512 - h.size(), '\0');
        for (quint32 entry : map)
            h += Le32(entry);
        h += QByteArray(1024 - h.size(), '\0');
        return h + QByteArray(int(allocated) * 4096, 'd');
    };
    const quint32 none = 0xFFFFFFFF;
    RunCases({
        {"three of four blocks", image({0, none, 2, 1}, 3), One(kVdi, 3 * 4096 + 1024)},
        {"no block allocated", image({none, none}, 0), One(kVdi, 1024)},
        {"a block twice", image({0, 0, 1}, 3), {}},
        {"a block beyond the allocated count", image({0, 3}, 3), {}},
        {"more allocated than blocks", image({0, 1}, 3), {}},
        {"another text", Edited(image({0}, 1), 4, "QEMU"), {}},
    });
}

// A VHDX ends after its required regions, or after its last payload block
// when that lies further; its allocation table and metadata must hold.
TEST(RecordDetectors, VhdxDisks)
{
    const int MiB = 1024 * 1024;
    auto disk = [MiB](const QVector<quint64>& table, const char* parameters) {
        QByteArray f(4 * MiB, '\0');
        f.replace(0, 8, "vhdxfile");
        f.replace(64 * 1024, 80,
                  QByteArray("head") + QByteArray(60, '\0') + Le16(0) + Le16(1) + Le32(MiB) + Le64(MiB));
        const QByteArray regions = QByteArray("regi") + Le32(0) + Le32(2) + Le32(0)
                                   + QByteArray(16, 'b') + Le64(2 * MiB) + Le32(MiB) + Le32(1)
                                   + QByteArray(16, 'm') + Le64(3 * MiB) + Le32(MiB) + Le32(1);
        f.replace(192 * 1024, regions.size(), regions);
        for (int i = 0; i < table.size(); ++i)
            f.replace(2 * MiB + 8 * i, 8, Le64(table[i]));
        const QByteArray metadata = QByteArray("metadata") + Le16(0) + Le16(1) + QByteArray(20, '\0')
                                    + QByteArray(parameters, 16) + Le32(64 * 1024) + Le32(8);
        f.replace(3 * MiB, metadata.size(), metadata);
        f.replace(3 * MiB + 64 * 1024, 4, Le32(MiB));
        return f + QByteArray(2 * MiB, 'p');
    };
    const char* parameters = "\x37\x67\xA1\xCA\x36\xFA\x43\x4D\xB3\xB6\x33\xF0\xAA\x44\xE7\x6B";
    const char* other = "\x38\x67\xA1\xCA\x36\xFA\x43\x4D\xB3\xB6\x33\xF0\xAA\x44\xE7\x6B";
    const quint64 present = 6, four = 4ull * MiB, five = 5ull * MiB;
    RunCases({
        {"payload blocks beyond the metadata", disk({four | present, 0, five | 7}, parameters), One(kVhdx, 6 * MiB)},
        {"no payload block: the regions' end", disk({0, 2, 3}, parameters), One(kVhdx, 4 * MiB)},
        {"no File Parameters item", disk({four | present}, other), {}},
        {"a table entry of state 5", disk({four | 5}, parameters), {}},
        {"an absent block with an offset", disk({four | 0}, parameters), {}},
        {"no region table", Edited(disk({four | present}, parameters), 192 * 1024, "rego"), {}},
        {"log version 1", Edited(disk({four | present}, parameters), 64 * 1024 + 64, Le16(1)), {}},
    });
}

// Sizes that a header names are weighed against the source before anything
// is made room for: a VHDX region of 4 GiB and a VirtualBox map of 262144
// entries over a source of a few sectors cost no memory. The region is no
// allocation table then, so the disk is not taken; the map past the source's
// end counts as unallocated, so that image is.
TEST(RecordDetectors, HeaderSizesAllocateNothingBeyondTheSource)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address space limit does not hold under AddressSanitizer";
#endif
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(TestLimits::WithinOneGibibyte([] {
                    QByteArray vhdx(512 * 1024, '\0');
                    vhdx.replace(0, 8, "vhdxfile");
                    const QByteArray head = QByteArray("head") + QByteArray(60, '\0') + Le16(0) + Le16(1)
                                            + Le32(1024 * 1024) + Le64(1024 * 1024);
                    vhdx.replace(64 * 1024, head.size(), head);
                    const QByteArray table = QByteArray("regi") + Le32(0) + Le32(1) + Le32(0) + QByteArray(16, 'g')
                                             + Le64(3 * 1024 * 1024) + Le32(0xFFF00000u) + Le32(1);
                    vhdx.replace(192 * 1024, table.size(), table);
                    Source source(1024 + 8, 0);
                    source.Put(0, vhdx);
                    QByteArray vdi = QByteArray("<<< Oracle VM VirtualBox Disk Image >>>\n");
                    vdi += QByteArray(340 - vdi.size(), '\0') + Le32(512) + Le32(512 + 4 * 262144);
                    vdi += QByteArray(376 - vdi.size(), '\0') + Le32(1 << 20) + Le32(0) + Le32(262144) + Le32(0);
                    source.Put(1024 * int(kSector), vdi);
                    FileTypes engine;
                    engine.BeginScan(&source, quint64(source.bytes.size()), kSector, {kVhdx, kVdi});
                    for (int s = 0; s < 1024 + 8; ++s)
                        if (!engine.ScanSector(quint64(s), source.bytes.constData() + s * int(kSector)))
                            _exit(3);
                    if (source.found != QVector<Source::Found>{{kVdi, 1024, 512 + 4 * 262144}})
                        _exit(4);
                }),
                ::testing::ExitedWithCode(0), "");
}

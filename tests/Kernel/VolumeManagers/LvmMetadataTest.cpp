// The LVM2 metadata text: what the parser accepts and refuses, and how the
// assembly turns groups into extents, layouts and volumes.

#include "KernelEnums.h"
#include "Structures/LvmLabel.h"
#include "Structures/LvmMetadata.h"

#include <gtest/gtest.h>

namespace {

// Checks the LVM2 support from text to volumes by writing metadata as strings and comparing what
// comes back. Group wraps logical volume sections, written by Linear or by a test itself, into a
// whole group over pv0 and pv1; Read hands the text to the parser and, only when that succeeds,
// passes the result to the assembly. The tests then follow indexes from a volume to its layout and
// on to its extents, so these three lists have to come from the same group. The checksum and label
// tests stand apart and call their functions directly.
const char kPvIdA[] = "aaaaaa-aaaa-aaaa-aaaa-aaaa-aaaa-aaaaaa";
const char kPvIdB[] = "bbbbbb-bbbb-bbbb-bbbb-bbbb-bbbb-bbbbbb";

// A group of two 64 MiB physical volumes with 4 MiB extents (8192 units) and
// the given logical volumes.
QByteArray Group(const QByteArray& volumes, const QByteArray& format = "lvm2")
{
    // The numbers fit together: 15 extents of 8192 units after a start of 2048 end at unit 124928,
    // inside dev_size 131072, so the valid extent numbers are 0 to 14 on both volumes. Some tests
    // damage this text by replacing exact substrings; with other spacing or values here such a
    // replacement finds nothing and the text stays valid.
    return "contents = \"Text Format Volume Group\"\n"
           "vg {\n id = \"gggggg-gggg-gggg-gggg-gggg-gggg-gggggg\"\n format = \"" + format + "\"\n"
           " extent_size = 8192\n"
           " physical_volumes {\n"
           "  pv0 {\n id = \"" + QByteArray(kPvIdA) + "\"\n dev_size = 131072\n pe_start = 2048\n pe_count = 15\n }\n"
           "  pv1 {\n id = \"" + QByteArray(kPvIdB) + "\"\n dev_size = 131072\n pe_start = 2048\n pe_count = 15\n }\n"
           " }\n"
           " logical_volumes {\n" + volumes + " }\n}\n";
}

QByteArray Linear(const QByteArray& name, const QByteArray& pv, int pe, int count, bool visible = true)
{
    // One segment with one stripe, so the count extents follow one another on pv from extent pe
    // onward. The id is the name plus "-id", which the snapshot test relies on when it looks for
    // the origin. With visible false only READ remains in the status.
    return name + " {\n id = \"" + name + "-id\"\n status = [\"READ\"" + (visible ? ", \"visible\"" : "") +
           "]\n segment_count = 1\n segment1 {\n start_extent = 0\n extent_count = " + QByteArray::number(count) +
           "\n type = \"striped\"\n stripe_count = 1\n stripes = [\"" + pv + "\", " + QByteArray::number(pe) +
           "]\n }\n}\n";
}

// On a refused text only message is filled; groups and invalid stay empty, so a test has to check
// parsed before it indexes groups.
struct Result {
    bool parsed = false;
    QString message;
    QVector<VolumeManagerGroup> groups;
    QStringList invalid;
};

Result Read(const QByteArray& text, quint32 sectorSize = 512)
{
    Result r;
    QVector<LvmVolumeGroup> parsed;
    // "Disk 1" is the device name that the expected messages of the malformed texts quote.
    r.parsed = ParseLvmMetadata(text, QStringLiteral("Disk 1"), &parsed, &r.message);
    // invalid comes from the assembly alone: a group or volume can be refused there although the
    // text parsed.
    if (r.parsed)
        r.groups = AssembleLvmGroups(parsed, sectorSize, 4096 + 1024, &r.invalid);
    return r;
}

// Matches the full name, including what the assembly adds, as in "mlog (Log of 'mir')". The
// pointer refers into g.volumes, so it is good only while that group exists unchanged; a name that
// is not there gives null.
const VolumeManagerVolume* FindVolume(const VolumeManagerGroup& g, const QString& name)
{
    for (const VolumeManagerVolume& v : g.volumes)
        if (v.name == name)
            return &v;
    return nullptr;
}

TEST(LvmChecksum, MatchesTheToolsSeedAndTable)
{
    // The label of a real volume checks with this over bytes 20..511; here the
    // seed itself and one known value pin the variant (no final inversion).
    EXPECT_EQ(LvmChecksum("", 0), 0xF597A6CFu);
    const QByteArray zeros(4, '\0');
    quint32 crc = 0xF597A6CF;
    // Mixing a zero byte into the register changes nothing, so the checksum of four zero bytes is
    // the seed after 32 single-bit steps with the reflected polynomial. That gives an expected
    // value without using the function under test.
    for (int i = 0; i < 4 * 8; ++i)
        crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
    EXPECT_EQ(LvmChecksum(zeros.constData(), 4), crc);
}

TEST(LvmParser, AcceptsEscapesCommentsAndQuotedDelimiters)
{
    const QByteArray text = "description = \"Write from lvchange --config 'log { prefix = \\\"  \\\\ \\\" }'\"\n"
                            "# a comment with { braces\n" +
                            Group(Linear("lv1", "pv0", 0, 2).replace("status = [", "tags = [\"a#{=\", \"b\",]\n status = ["));
    const Result r = Read(text);
    ASSERT_TRUE(r.parsed) << r.message.toStdString();
    ASSERT_EQ(r.groups.size(), 1);
    EXPECT_NE(FindVolume(r.groups[0], QStringLiteral("lv1")), nullptr);
}

TEST(LvmParser, RefusesMalformedText)
{
    // message is only the beginning of the expected text, since the check uses startsWith. In the
    // first case the byte 0xC3 is at offset 13, which is reported as position 14, after quoting
    // the 13 characters before it. Damage at a certain place is expected as "Invalid data ('",
    // whereas a text that ends inside a group or has none gets the longer form.
    struct Case {
        const char* what;
        QByteArray text;
        const char* message;
    } cases[] = {
        {"byte of 0x80 or more", "vg {\n id = \"x\xc3\xa9\" }", "Invalid symbol (pos 14) in LVM configuration ('vg {\n id = \"x') on device 'Disk 1'"},
        {"historical section", Group("").replace(" logical_volumes", " historical_volumes"), "Invalid data ('"},
        {"second id", Group("").replace("pe_count = 15\n }\n  pv1", "pe_count = 15\n id = \"x\"\n }\n  pv1"), "Invalid data ('"},
        {"negative number", Group("").replace("pe_start = 2048", "pe_start = -1"), "Invalid data ('"},
        {"fraction", Group("").replace("extent_size = 8192", "extent_size = 1.5"), "Invalid data ('"},
        {"unclosed string", "vg { id = \"abc }", "Invalid data ('"},
        {"group left open", "vg { id = \"a\"", "Invalid data in LVM configuration ("},
        {"no group", "a = 1\n", "Invalid data in LVM configuration ("},
    };
    for (const Case& c : cases) {
        const Result r = Read(c.text);
        // Expectations that do not stop the test, so one failing case still lets the others run;
        // what names the case in the output.
        EXPECT_FALSE(r.parsed) << c.what;
        EXPECT_TRUE(r.message.startsWith(QString::fromUtf8(c.message))) << c.what << ": " << r.message.toStdString();
    }
}

TEST(LvmAssembly, LinearStripedAndSpannedVolumes)
{
    // Four extents over two stripes make two on each volume: 2 and 3 of pv0, 0 and 1 of pv1. The
    // other two volumes use different extents, so nothing in this group is claimed twice.
    const QByteArray striped = "st {\n id = \"st-id\"\n status = [\"VISIBLE\"]\n segment_count = 1\n segment1 {\n"
                               " start_extent = 0\n extent_count = 4\n type = \"striped\"\n stripe_count = 2\n"
                               " stripe_size = 128\n stripes = [\"pv0\", 2, \"pv1\", 0]\n }\n}\n";
    // The second segment starts at logical extent 1, right where the first ends, and lies on the
    // other physical volume. It takes two segments that cannot be one run to get a spanned layout.
    const QByteArray spanned = "sp {\n id = \"sp-id\"\n status = [\"VISIBLE\"]\n segment_count = 2\n"
                               " segment1 {\n start_extent = 0\n extent_count = 1\n type = \"striped\"\n"
                               " stripe_count = 1\n stripes = [\"pv0\", 4]\n }\n"
                               " segment2 {\n start_extent = 1\n extent_count = 2\n type = \"striped\"\n"
                               " stripe_count = 1\n stripes = [\"pv1\", 2]\n }\n}\n";
    const Result r = Read(Group(Linear("lin", "pv0", 0, 2) + striped + spanned));
    ASSERT_TRUE(r.parsed) << r.message.toStdString();
    EXPECT_TRUE(r.invalid.isEmpty()) << r.invalid.join(", ").toStdString();
    const VolumeManagerGroup& g = r.groups[0];
    // memberIds keeps the order in which the physical volumes are listed, and memberIndex of an
    // extent is a position in this list.
    EXPECT_EQ(g.memberIds, (QVector<QString>{kPvIdA, kPvIdB}));

    const VolumeManagerVolume* lin = FindVolume(g, QStringLiteral("lin"));
    ASSERT_NE(lin, nullptr);
    EXPECT_EQ(g.layouts[lin->layout].kind, int(RaidSimple));
    // Here a layout member is used directly as an index into extents. When the member is itself a
    // layout, the value has to go through LayoutIndexOf first, as in the RAID 10 check.
    const VolumeManagerExtent& e = g.extents[g.layouts[lin->layout].members[0]];
    EXPECT_EQ(e.memberIndex, 0);
    // The offset counts from the first extent of the physical volume; the pe_start of 2048 is not
    // part of it.
    EXPECT_EQ(e.offset, 0u);
    EXPECT_EQ(e.length, 2u * 8192);
    // An extent is named after its physical volume and its first extent number there.
    EXPECT_EQ(e.name, QStringLiteral("pv0-0"));

    const VolumeManagerVolume* st = FindVolume(g, QStringLiteral("st"));
    ASSERT_NE(st, nullptr);
    const VolumeManagerLayout& stripe = g.layouts[st->layout];
    EXPECT_EQ(stripe.kind, int(RaidStripe));
    EXPECT_EQ(stripe.stripeSize, 128u);
    ASSERT_EQ(stripe.members.size(), 2);
    EXPECT_EQ(g.extents[stripe.members[0]].offset, 2u * 8192);
    // The length is the share of one stripe, 4 / 2 = 2 extents, not the size of the whole volume.
    EXPECT_EQ(g.extents[stripe.members[0]].length, 2u * 8192);
    EXPECT_EQ(g.extents[stripe.members[1]].memberIndex, 1);
    EXPECT_EQ(g.extents[stripe.members[1]].name, QStringLiteral("pv1-0"));

    const VolumeManagerVolume* sp = FindVolume(g, QStringLiteral("sp"));
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(g.layouts[sp->layout].kind, int(RaidSpanned));
    EXPECT_EQ(g.layouts[sp->layout].members.size(), 2);
}

// The text keeps counting in units of 512 bytes whatever the disk's sector size is, while the
// assembled extents and stripe sizes are in disk sectors. With 4096-byte sectors the values are
// therefore divided by 8: 8192 becomes 1024 and a stripe of 128 becomes 16.
TEST(LvmAssembly, SizesCountHalfKilobytesOnLargeSectorDisks)
{
    const QByteArray striped = "st {\n id = \"st-id\"\n status = [\"VISIBLE\"]\n segment_count = 1\n segment1 {\n"
                               " start_extent = 0\n extent_count = 2\n type = \"striped\"\n stripe_count = 2\n"
                               " stripe_size = 128\n stripes = [\"pv0\", 3, \"pv1\", 1]\n }\n}\n";
    const Result r = Read(Group(Linear("lin", "pv0", 1, 2) + striped), 4096);
    ASSERT_TRUE(r.parsed);
    EXPECT_TRUE(r.invalid.isEmpty()) << r.invalid.join(", ").toStdString();
    const VolumeManagerGroup& g = r.groups[0];
    const VolumeManagerVolume* lin = FindVolume(g, QStringLiteral("lin"));
    ASSERT_NE(lin, nullptr);
    const VolumeManagerExtent& e = g.extents[g.layouts[lin->layout].members[0]];
    EXPECT_EQ(e.offset, 1024u);    // one 4 MiB extent in 4096-byte sectors
    EXPECT_EQ(e.length, 2048u);
    const VolumeManagerLayout& stripe = g.layouts[FindVolume(g, "st")->layout];
    EXPECT_EQ(stripe.stripeSize, 16u);   // 64 KiB
}

TEST(LvmAssembly, RefusedDefinitionsAreListedAndLeftOut)
{
    // Segment 1 covers logical extent 0, so segment 2 would have to start at 1; it starts at 2 and
    // is the one reported.
    const QByteArray gap = "gap {\n id = \"gap-id\"\n status = [\"VISIBLE\"]\n segment_count = 2\n"
                           " segment1 {\n start_extent = 0\n extent_count = 1\n type = \"striped\"\n"
                           " stripe_count = 1\n stripes = [\"pv0\", 4]\n }\n"
                           " segment2 {\n start_extent = 2\n extent_count = 1\n type = \"striped\"\n"
                           " stripe_count = 1\n stripes = [\"pv0\", 6]\n }\n}\n";
    // Three extents cannot be shared evenly by two stripes. Extent 8 exists on both volumes, so
    // the place of the stripes is not what gets refused.
    const QByteArray uneven = "odd {\n id = \"odd-id\"\n segment_count = 1\n segment1 {\n start_extent = 0\n"
                              " extent_count = 3\n type = \"striped\"\n stripe_count = 2\n stripe_size = 128\n"
                              " stripes = [\"pv0\", 8, \"pv1\", 8]\n }\n}\n";
    const QByteArray thin = "thin {\n id = \"thin-id\"\n segment_count = 1\n segment1 {\n start_extent = 0\n"
                            " extent_count = 1\n type = \"thin\"\n }\n}\n";
    // "beyond" asks for extents 14 and 15 of pv1, where 14 is the last. The sound volume comes at
    // the end to show that the refusals before it do not stop the assembly.
    const Result r = Read(Group(Linear("beyond", "pv1", 14, 2) + gap + uneven + thin + Linear("ok", "pv0", 0, 1)));
    ASSERT_TRUE(r.parsed);
    // The entries follow the order of the text and say how deep the trouble lies: volume and
    // segment, and for a bad extent range also the physical volume with the first extent.
    EXPECT_EQ(r.invalid, (QStringList{"beyond:segment1:pv1-14", "gap:segment2", "odd:segment1", "thin:segment1"}));
    ASSERT_EQ(r.groups.size(), 1);
    ASSERT_EQ(r.groups[0].volumes.size(), 1);
    EXPECT_EQ(r.groups[0].volumes[0].name, QStringLiteral("ok"));

    // A wrong format is refused in the assembly, not by the parser: the whole group is dropped and
    // listed by its own name. The comparison ignores case, as "LVM2" still gives a group.
    const Result wrongFormat = Read(Group(Linear("ok", "pv0", 0, 1), "lvm1"));
    EXPECT_TRUE(wrongFormat.groups.isEmpty());
    EXPECT_EQ(wrongFormat.invalid, QStringList{"vg"});
    EXPECT_EQ(Read(Group(Linear("ok", "pv0", 0, 1), "LVM2")).groups.size(), 1);
}

TEST(LvmAssembly, MirrorRaidAndSnapshotVolumes)
{
    // The mirror comes before its images: the passes start again after each one.
    const QByteArray mirror = "mir {\n id = \"mir-id\"\n status = [\"VISIBLE\"]\n segment_count = 1\n segment1 {\n"
                              " start_extent = 0\n extent_count = 1\n type = \"mirror\"\n mirror_count = 2\n"
                              " mirror_log = \"mlog\"\n mirrors = [\"m0\", 0, \"m1\", 0]\n }\n}\n";
    // raids alternates metadata and image volumes, two names for each of the four devices. Two
    // extents of data over two mirrored pairs need one extent per device, which is the size the
    // parts get.
    const QByteArray raid = "r10 {\n id = \"r10-id\"\n status = [\"VISIBLE\"]\n segment_count = 1\n segment1 {\n"
                            " start_extent = 0\n extent_count = 2\n type = \"raid10\"\n device_count = 4\n"
                            " stripe_size = 128\n raids = [\"rm0\", \"ri0\", \"rm1\", \"ri1\", \"rm2\", \"ri2\", "
                            "\"rm3\", \"ri3\"]\n }\n}\n";
    const QByteArray snapshot = "snapshot0 {\n id = \"s0-id\"\n status = [\"READ\"]\n segment_count = 1\n"
                                " segment1 {\n start_extent = 0\n extent_count = 1\n type = \"snapshot\"\n"
                                " chunk_size = 8\n origin = \"m0\"\n cow_store = \"cow\"\n }\n}\n";
    // The parts are written as hidden volumes, so a visible one in the result was made visible by
    // the assembly.
    QByteArray parts = Linear("m0", "pv0", 0, 1, false) + Linear("m1", "pv1", 0, 1, false) +
                       Linear("mlog", "pv0", 1, 1, false) + Linear("cow", "pv0", 2, 1, false);
    // Even parts go to pv0 and odd ones to pv1, with metadata at extents 3 to 6 and images at 7 to
    // 10. Extents 0 to 2 of pv0 are taken by m0, mlog and cow, so there is no overlap.
    for (int i = 0; i < 4; ++i) {
        parts += Linear("rm" + QByteArray::number(i), i % 2 ? "pv1" : "pv0", 3 + i, 1, false);
        parts += Linear("ri" + QByteArray::number(i), i % 2 ? "pv1" : "pv0", 7 + i, 1, false);
    }
    const Result r = Read(Group(mirror + raid + snapshot + parts));
    ASSERT_TRUE(r.parsed);
    EXPECT_TRUE(r.invalid.isEmpty()) << r.invalid.join(", ").toStdString();
    const VolumeManagerGroup& g = r.groups[0];

    const VolumeManagerVolume* mir = FindVolume(g, QStringLiteral("mir"));
    ASSERT_NE(mir, nullptr);
    EXPECT_EQ(g.layouts[mir->layout].kind, int(RaidMirror));
    EXPECT_EQ(g.layouts[mir->layout].members.size(), 2);
    // The log was hidden in the text; it comes out visible, with its owner added to its name.
    const VolumeManagerVolume* log = FindVolume(g, QStringLiteral("mlog (Log of 'mir')"));
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->visible);

    const VolumeManagerVolume* r10 = FindVolume(g, QStringLiteral("r10"));
    const VolumeManagerVolume* meta = FindVolume(g, QStringLiteral("Metadata of 'r10'"));
    ASSERT_NE(r10, nullptr);
    ASSERT_NE(meta, nullptr);
    EXPECT_TRUE(meta->visible);
    // The metadata volumes are put together in the same shape as the data: a stripe over two
    // members, each of them a mirror layout.
    for (const VolumeManagerVolume* v : {r10, meta}) {
        const VolumeManagerLayout& stripe = g.layouts[v->layout];
        EXPECT_EQ(stripe.kind, int(RaidStripe));
        EXPECT_EQ(stripe.stripeSize, 128u);
        ASSERT_EQ(stripe.members.size(), 2);
        for (int m : stripe.members)
            EXPECT_EQ(g.layouts[LayoutIndexOf(m)].kind, int(RaidMirror));
    }

    // The snapshot0 entry gives no volume of its own. Its cow store stands for it, renamed,
    // visible and linked to the origin by id rather than by name, while the origin m0 stays
    // hidden.
    const VolumeManagerVolume* cow = FindVolume(g, QStringLiteral("cow (Snapshot of 'm0')"));
    ASSERT_NE(cow, nullptr);
    EXPECT_TRUE(cow->visible);
    EXPECT_EQ(cow->originId, QStringLiteral("m0-id"));
    EXPECT_EQ(FindVolume(g, QStringLiteral("snapshot0")), nullptr);
    EXPECT_FALSE(FindVolume(g, QStringLiteral("m0"))->visible);
}

TEST(LvmLabelChecks, AreasAgainstTheRange)
{
    // All values are bytes. The metadata area ends at 4096 + 4096 = 8192, exactly where the data
    // begins, and touching is allowed; an empty string means that no objection was found.
    LvmLabel label;
    label.deviceSize = 1 << 20;
    label.dataOffset = 8192;
    label.metaOffset = 4096;
    label.metaSize = 4096;
    EXPECT_EQ(CheckLvmLabelAreas(label, 512, 1 << 20, "d"), QString());
    // On 4096-byte sectors the label shares the first sector; areas start at 4096.
    EXPECT_EQ(CheckLvmLabelAreas(label, 4096, 1 << 20, "d"), QString());
    // 6144 is one and a half sectors of 4096 bytes. The area would also reach 10240, past the data
    // offset, but the message is about the offset, so that check comes first.
    label.metaOffset = 6144;
    EXPECT_EQ(CheckLvmLabelAreas(label, 4096, 1 << 20, "d"), QStringLiteral("Invalid 'header.x68_MetaOffset' (6144) in LVM on device 'd'"));
    label.metaOffset = 4096;
    // The range is now 524288 bytes, half of the size the label claims.
    EXPECT_EQ(CheckLvmLabelAreas(label, 512, 1 << 19, "d"), QStringLiteral("Invalid 'header.x40_DeviceSize' (1048576) in LVM on device 'd'"));
    // 4096 + 8192 = 12288 lies past the data offset of 8192, so the areas overlap.
    label.metaSize = 8192;
    EXPECT_EQ(CheckLvmLabelAreas(label, 512, 1 << 20, "d"), QStringLiteral("Crossing Meta and Data in LVM on device 'd'"));
}

} // namespace

// The field tables of boot records and superblocks: their shape, the byte
// order of each family, and the values they decode from mkfs-made volumes
// against each family's own tool.

#include "DiskManagerTestSupport.h"
#include "FieldTables.h"
#include "TestUtil.h"

#include <QDir>

#include <functional>

using namespace DiskManager;
using namespace DiskManagerTest;

namespace {

// The order check walks the map of boot record tables, while the extent check asks volumeFields
// for the joined Ext tables. A new table or an added field makes the fixed counts here fail, so
// they have to change together with the tables.
TEST(FieldTables, EveryTableRunsUpwardWithoutOverlapAndExtKindsJoinTheirParts)
{
    const auto& tables = bootRecordFields();
    EXPECT_EQ(tables.keys().size(), 11);
    for (auto it = tables.cbegin(); it != tables.cend(); ++it) {
        // Holds the first byte after the previous field and restarts at 0 for the next table. A
        // field at offset 4 with size 4 sets it to 8, so the next one may start at 8 or later.
        // Gaps pass; an overlap or a step backwards fails.
        int end = 0;
        for (const FieldDescriptor& f : it.value()) {
            EXPECT_GE(f.offset, end) << "kind " << it.key() << " " << f.name.toStdString();
            EXPECT_GT(f.size, 0);
            end = f.offset + f.size;
        }
    }
    const struct {
        int kind;
        int count;
        // Index of the last byte covered, inclusive: 263 means the fields end after 264 bytes. It
        // is compared with offset + size - 1 of the last descriptor.
        int last;
    } ext[] = {{14, 47, 263}, {15, 60, 372}, {16, 79, 687}};
    for (const auto& e : ext) {
        const QList<FieldDescriptor> fields = volumeFields(e.kind);
        EXPECT_EQ(fields.size(), e.count) << e.kind;
        EXPECT_EQ(fields.first().offset, 0);
        EXPECT_EQ(fields.last().offset + fields.last().size - 1, e.last) << e.kind;
    }
    for (int kind : {7, 8, 9, 10}) {
        const FieldDescriptor& last = tables.value(kind).last();
        EXPECT_EQ(last.offset, 510) << kind;
        EXPECT_EQ(last.size, 2) << kind;
    }
    // ReFS, APFS, UDF, CDFS, Btrfs, ZFS and "no volume" have no table.
    for (int kind : {18, 23, 11, 12, 20, 19, 24}) {
        EXPECT_TRUE(volumeFields(kind).isEmpty()) << kind;
    }
    EXPECT_EQ(mbrEntryFields().size(), 10);
}

TEST(FieldTables, XfsDescribesTheSuperblockAndBigEndianFamiliesKnowTheirOrder)
{
    const QList<FieldDescriptor> xfs = volumeFields(21);
    // This has to stop the test on failure, because first() on an empty list is not allowed.
    ASSERT_FALSE(xfs.isEmpty());
    EXPECT_TRUE(xfs.first().name.contains(QLatin1String("XFSB")));
    EXPECT_EQ(byteOrderOf(21), ByteOrder::Big);
    EXPECT_EQ(byteOrderOf(13), ByteOrder::Big);
    // The little-endian kinds are listed one by one, so a family that slips into the wrong branch
    // of byteOrderOf is named in the failure output.
    for (int kind : {7, 8, 9, 10, 14, 15, 16, 17, 22}) {
        EXPECT_EQ(byteOrderOf(kind), ByteOrder::Little) << kind;
    }

    // One number read and written in both orders.
    QByteArray record(16, '\0');
    // Bytes 4 to 7 of the 16-byte record, with room on both sides. The value 0x01020304 used below
    // has four different bytes, so a swapped order cannot pass by chance.
    const FieldDescriptor field{4, 4, QStringLiteral("n"), 4, false};
    ASSERT_TRUE(storeFieldValue(record, field, ByteOrder::Big, 0x01020304));
    EXPECT_EQ(record.mid(4, 4), QByteArray::fromHex("01020304"));
    // The bytes 01 02 03 04 are still in the record; taking the first as the lowest gives
    // 0x04030201. The order is an argument of the read and is not kept with the field.
    EXPECT_EQ(fieldValue(record, field, ByteOrder::Little), 0x04030201u);
    EXPECT_EQ(fieldValue(record, field, ByteOrder::Big), 0x01020304u);
    // A field past the record's end is neither read nor written.
    const FieldDescriptor outside{14, 4, QStringLiteral("x"), 4, false};
    // Offset 14 plus size 4 ends at 18, beyond the 16 bytes. The store reports false, whereas the
    // read gives a plain 0, which a caller cannot tell from a stored zero.
    EXPECT_FALSE(storeFieldValue(record, outside, ByteOrder::Little, 1));
    EXPECT_EQ(fieldValue(record, outside, ByteOrder::Little), 0u);
}

// The low byte holds the sector in bits 0 to 5 and bits 8 and 9 of the cylinder in bits 6 and 7;
// the high byte holds the cylinder's low eight bits. Cylinder 768 is 0x300, so its top bits give
// 0xC0, sector 2 makes that 0xC2, and the high byte is 0x00.
TEST(FieldTables, ChsWordsPackAndUnpack)
{
    // The rows sit on the edges of the packing: 1023/63 fills all 16 bits, 255 is the last
    // cylinder that fits the high byte alone, and 256 is the first that needs the two borrowed
    // bits.
    const struct {
        quint16 cylinder;
        quint16 sector;
        quint8 low;
        quint8 high;
    } cases[] = {{0, 1, 0x01, 0x00}, {1023, 63, 0xFF, 0xFF}, {256, 1, 0x41, 0x00}, {255, 63, 0x3F, 0xFF},
                 {768, 2, 0xC2, 0x00}};
    for (const auto& c : cases) {
        const quint16 word = packChs(c.cylinder, c.sector);
        EXPECT_EQ(quint8(word), c.low) << c.cylinder << "/" << c.sector;
        EXPECT_EQ(quint8(word >> 8), c.high) << c.cylinder << "/" << c.sector;
        // Unpacking is checked against the input as well as the bytes, so a matching mistake in
        // packing and unpacking is still caught by the byte checks above.
        EXPECT_EQ(chsCylinder(word), c.cylinder);
        EXPECT_EQ(chsSector(word), c.sector);
    }
}

// ---- Decoded values against the family's tool

struct Check {
    // Name of the descriptor in the family's table, looked up with findField. Renaming a field in
    // the table makes the lookup assertion fail until this name follows.
    const char* field;
    // Label under which the tool prints the value; toolValue uses it to pick the value out of the
    // output.
    const char* label;
    // What the tool prints for the field's value; identity when empty.
    std::function<quint64(quint64)> shown;
    // Compares the field's text instead of a number; shown and bareHex are then not consulted.
    bool text = false;
    // The tool prints the number in hexadecimal without a prefix.
    bool bareHex = false;
};

// One row of the comparison: make builds the image, recordSize bytes are read at recordOffset,
// describe gets the tool's text for the same image, and checks pairs the two. Initialisation is
// positional, so the order of the members matters to the list in families().
struct Family {
    const char* name;
    // Selects the field table through volumeFields and the byte order in decoded().
    int kind;
    // The program that reads the image back, not the one that makes it. Its availability decides
    // whether the family is compared.
    const char* tool;
    const char* package;
    // Makes the image in the folder; its path, empty on failure.
    std::function<QString(const QTemporaryDir&)> make;
    // Byte position of the record in the image, not a sector number: 1024 for Ext4 is two 512-byte
    // sectors in.
    qint64 recordOffset;
    int recordSize;
    std::function<QString(const QString& image)> describe;
    QList<Check> checks;
};

// The image path goes last on the command line, after the options; arguments is taken by value so
// it can be extended here. The result is tested with isNull, not isEmpty, so a quiet formatter
// that prints nothing still counts as a success.
QString mkfs(const QTemporaryDir& dir, const char* name, qint64 bytes, const QString& program, QStringList arguments)
{
    const QString path = sparseFile(dir, QLatin1String(name), bytes);
    arguments << path;
    return run(program, arguments).isNull() ? QString() : path;
}

// Ext superblocks store the block size as a shift: 0 means 1024 bytes and 2 means 4096. The result
// fits 64 bits for shifts up to 53.
quint64 shiftOf1024(quint64 v)
{
    return 1024ull << v;
}

// Turns a stored base-2 logarithm into the count the tool prints, so 4 becomes 16. The shift must
// stay below 64.
quint64 powerOfTwo(quint64 v)
{
    return 1ull << v;
}

// The NTFS conversions assume 512-byte sectors and 8-sector clusters: 8 sectors per cluster become
// 8 * 512 = 4096 bytes, and 32767 sectors become 4095 clusters because the division drops the
// remainder. Changing the mkntfs options for sector or cluster size would require changing both
// lambdas.
const QList<Family>& families()
{
    // Built once, on the first call, and returned by reference. The lambdas merely get stored
    // here; no tool runs until the test calls them.
    static const QList<Family> list = {
        {"FAT16", 7, "minfo", "mtools",
         [](const QTemporaryDir& d) {
             // 16 MiB is 32768 sectors of 512 bytes, which fits the 16-bit total that the "small
             // size" check reads. A volume of 65536 sectors or more would not fit there. The fixed
             // label and serial number give known values to compare.
             return mkfs(d, "fat16.img", 16 << 20, "mkfs.fat", {"-F16", "-n", "LABEL16", "-i", "1234ABCD"});
         },
         0, 512, [](const QString& image) { return run("minfo", {"-i", image, "::"}); },
         {{"Bytes per sector", "sector size", {}},
          {"Sectors per cluster", "cluster size", {}},
          {"Reserved sectors", "reserved (boot) sectors", {}},
          {"Number of FATs", "fats", {}},
          {"Root entries", "max available root directory slots", {}},
          {"Total sectors (under 32 MB)", "small size", {}},
          {"Media descriptor", "media descriptor byte", {}},
          {"Sectors per FAT", "sectors per fat", {}},
          {"Sectors per track", "sectors per track", {}},
          {"Heads", "heads", {}},
          {"Hidden Sectors", "hidden sectors", {}},
          {"Volume serial number", "serial number", {}, false, true},
          {"Volume label", "disk label", {}, true},
          {"File System ID", "disk type", {}, true}}},
        {"FAT32", 8, "minfo", "mtools",
         [](const QTemporaryDir& d) {
             // 40 MiB is 81920 sectors, too many for a 16-bit count, so the total is in the 32-bit
             // field that minfo prints as "big size".
             return mkfs(d, "fat32.img", 40 << 20, "mkfs.fat", {"-F32", "-n", "LABEL32", "-i", "0A0B0C0D"});
         },
         0, 512, [](const QString& image) { return run("minfo", {"-i", image, "::"}); },
         {{"Bytes per sector", "sector size", {}},
          {"Sectors per cluster", "cluster size", {}},
          {"Reserved sectors", "reserved (boot) sectors", {}},
          {"Number of FATs", "fats", {}},
          {"Sectors per track", "sectors per track", {}},
          {"Number of heads", "heads", {}},
          {"Total sectors", "big size", {}},
          {"Sectors per FAT", "Big fatlen", {}},
          {"Root Cluster", "rootCluster", {}},
          {"System Information sector", "infoSector location", {}},
          {"Backup boot sector", "backup boot sector", {}},
          {"Volume serial number", "serial number", {}, false, true},
          {"Volume label", "disk label", {}, true}}},
        {"exFAT", 9, "dump.exfat", "exfatprogs",
         [](const QTemporaryDir& d) { return mkfs(d, "exfat.img", 16 << 20, "mkfs.exfat", {"-L", "XL"}); }, 0, 512,
         [](const QString& image) { return run("dump.exfat", {image}); },
         {{"Total Sectors", "Volume Length(sectors)", {}},
          {"FAT First Sector", "FAT Offset(sector offset)", {}},
          {"FAT Total Sectors", "FAT Length(sectors)", {}},
          {"Reserved sectors", "Cluster Heap Offset (sector offset)", {}},
          {"Total Clusters", "Cluster Count", {}},
          {"Root Cluster", "Root Cluster (cluster offset)", {}},
          {"Serial Number", "Volume Serial", {}},
          {"Bytes per Sector Shift", "Sector Size Bits", {}},
          {"Sectors per Cluster Shift", "Sector per Cluster bits", {}}}},
        {"NTFS", 10, "ntfsinfo", "ntfs-3g",
         [](const QTemporaryDir& d) { return mkfs(d, "ntfs.img", 16 << 20, "mkntfs", {"-F", "-q", "-L", "NLABEL"}); },
         0, 512, [](const QString& image) { return run("ntfsinfo", {"-m", image}); },
         {{"Bytes per sector", "Sector Size", {}},
          {"Sectors per cluster", "Cluster Size", [](quint64 v) { return v * 512; }},
          {"$MFT cluster number", "LCN of Data Attribute for FILE_MFT", {}},
          {"$MFTMirr cluster number", "LCN of Data Attribute for File_MFTMirr", {}},
          {"Sectors (large volume)", "Volume Size in Clusters", [](quint64 v) { return v / 8; }}}},
        {"Ext4", 16, "dumpe2fs", "e2fsprogs",
         [](const QTemporaryDir& d) { return mkfs(d, "ext4.img", 16 << 20, "mkfs.ext4", {"-q", "-L", "ELABEL"}); },
         1024, 1024, [](const QString& image) { return run("dumpe2fs", {"-h", image}); },
         {{"Inodes count", "Inode count", {}},
          {"Blocks count", "Block count", {}},
          {"Reserved blocks count", "Reserved block count", {}},
          {"Free blocks count", "Free blocks", {}},
          {"Free inodes count", "Free inodes", {}},
          {"First Data Block", "First block", {}},
          {"Block size", "Block size", shiftOf1024},
          {"Blocks per group", "Blocks per group", {}},
          {"Inodes per group", "Inodes per group", {}},
          {"Magic signature", "Filesystem magic number", {}},
          {"Inode size", "Inode size", {}},
          {"First non-reserved inode", "First inode", {}},
          {"Journal INum", "Journal inode", {}},
          {"Min bytes in inode", "Required extra isize", {}},
          {"Reserve bytes in inode", "Desired extra isize", {}},
          {"FLEX_BG group size", "Flex block group size", powerOfTwo},
          {"Volume name", "Filesystem volume name", {}, true}}},
        {"XFS", 21, "xfs_db", "xfsprogs",
         [](const QTemporaryDir& d) { return mkfs(d, "xfs.img", 320 << 20, "mkfs.xfs", {"-q", "-L", "XLABEL"}); }, 0,
         512, [](const QString& image) { return run("xfs_db", {"-r", "-c", "sb 0", "-c", "p", image}); },
         {{"Magic number (XFSB)", "magicnum", {}},
          {"Block size", "blocksize", {}},
          {"Data blocks", "dblocks", {}},
          {"Internal log start block", "logstart", {}},
          {"Root inode", "rootino", {}},
          {"AG size in blocks", "agblocks", {}},
          {"AG count", "agcount", {}},
          {"Log blocks", "logblocks", {}},
          {"Version", "versionnum", {}},
          {"Sector size", "sectsize", {}},
          {"Inode size", "inodesize", {}},
          {"Inodes per block", "inopblock", {}},
          {"Log2 of block size", "blocklog", {}},
          {"Max % of space for inodes", "imax_pct", {}},
          {"Allocated inodes", "icount", {}},
          {"Free inodes", "ifree", {}},
          {"Free data blocks", "fdblocks", {}},
          {"Additional features", "features2", {}},
          {"Read-only compatible features", "features_ro_compat", {}},
          {"Incompatible features", "features_incompat", {}}}},
        {"JFS", 22, "jfs_tune", "jfsutils",
         [](const QTemporaryDir& d) { return mkfs(d, "jfs.img", 64 << 20, "mkfs.jfs", {"-q", "-L", "JLABEL"}); },
         32768, 512, [](const QString& image) { return run("jfs_tune", {"-l", image}); },
         {{"Version number", "JFS version", {}},
          {"Block size in bytes", "Aggregate block size", {}},
          {"Size in blocks", "Aggregate size", {}},
          {"HW/LVM block size in bytes", "Physical block size", {}},
          {"AG size in AG blocks", "Allocation group size", {}}}},
        // makefs writes UFS1, whose superblock sits at 8192; its leading
        // fields are those of UFS2.
        {"UFS", 17, "fsstat", "sleuthkit",
         [](const QTemporaryDir& d) {
             // makefs builds its image from a directory tree and creates the file itself, so this
             // row needs an existing, here empty, folder instead of the sparse file that mkfs()
             // prepares.
             const QString content = d.filePath(QStringLiteral("content"));
             QDir().mkpath(content);
             const QString path = d.filePath(QStringLiteral("ufs.img"));
             return run("makefs", {"-t", "ffs", "-s", "8m", path, content}).isNull() ? QString() : path;
         },
         8192, 1536, [](const QString& image) { return run("fsstat", {image}); },
         {{"Number of cylinder groups", "Number of Cylinder Groups", {}},
          {"Block size in bytes", "Block Size", {}},
          {"Fragment size", "Fragment Size", {}},
          {"Inodes per cylinder group", "Inodes per group", {}},
          {"Fragments per cylinder group", "Fragments per group", {}}}},
    };
    return list;
}

// Magic numbers and numbers of the big-endian families are compared as the
// tools print them, so a field read in the wrong order shows at once.
quint64 decoded(const QByteArray& record, const FieldDescriptor& field, int kind)
{
    // Four-byte fields of this type are read in the order the bytes stand, whatever the family: 0A
    // 0B 0C 0D gives 0x0A0B0C0D. Other sizes of the type fall through to the rules below.
    if (field.typeCode == 8 && field.size == 4)
        return fieldValue(record, field, ByteOrder::Big);
    // Among the kinds in families(), 21 is the big-endian one. HFS+, kind 13, does not pass
    // through here; its own test calls fieldValue with byteOrderOf.
    if (field.typeCode == 14 || field.typeCode == 20)
        return fieldValue(record, field, kind == 21 ? ByteOrder::Big : ByteOrder::Little);
    return fieldValue(record, field, byteOrderOf(kind));
}

TEST(FieldTables, DecodedFieldsEqualWhatEachFamilysToolReads)
{
    // Absent tools are collected and reported after the loop, so one of them does not keep the
    // remaining families from being compared.
    QStringList missing;
    for (const Family& family : families()) {
        SCOPED_TRACE(family.name);
        if (!TestUtil::ToolAvailable(QLatin1String(family.tool))) {
            missing << QStringLiteral("%1 (Debian package %2)").arg(QLatin1String(family.tool), QLatin1String(family.package));
            continue;
        }
        // The folder and the image in it are deleted at the end of this pass, so both the record
        // and the tool's output have to be taken before then.
        QTemporaryDir dir;
        const QString image = family.make(dir);
        // An ASSERT leaves the whole test, not just this family: later families are then not
        // compared and the list of missing tools is not reported.
        ASSERT_FALSE(image.isEmpty());
        const QByteArray record = readAt(image, family.recordOffset, family.recordSize);
        ASSERT_EQ(record.size(), family.recordSize);
        const QString output = family.describe(image);
        ASSERT_FALSE(output.isEmpty());
        const QList<FieldDescriptor> fields = volumeFields(family.kind);
        for (const Check& check : family.checks) {
            SCOPED_TRACE(check.field);
            const FieldDescriptor* field = findField(fields, QLatin1String(check.field));
            ASSERT_NE(field, nullptr);
            QString shown = toolValue(output, QLatin1String(check.label));
            // A null string means the label was not found, while an empty value may be legitimate,
            // hence isNull.
            ASSERT_FALSE(shown.isNull()) << "the tool printed no " << check.label;
            if (check.text) {
                // Quotes are removed and both sides trimmed because tools may quote a label and
                // records pad it: a FAT label takes 11 bytes, so LABEL16 is stored with four
                // trailing spaces.
                shown.remove(QLatin1Char('"')).remove(QLatin1Char('\''));
                EXPECT_EQ(fieldText(record, *field).trimmed(), shown.trimmed());
                continue;
            }
            bool ok = true;
            // A serial number such as 1234ABCD has no 0x prefix, so base 16 has to be given
            // explicitly; it parses to 305441741.
            const quint64 expected = check.bareHex ? shown.toULongLong(&ok, 16) : toolNumber(shown, &ok);
            ASSERT_TRUE(ok) << shown.toStdString();
            const quint64 value = decoded(record, *field, family.kind);
            // An empty std::function tests as false and must not be called, as that would throw.
            // With a conversion, a stored Ext4 block size of 2 is compared as 4096.
            EXPECT_EQ(check.shown ? check.shown(value) : value, expected) << shown.toStdString();
        }
    }
    TOOLKIT_REQUIRE(missing.isEmpty(), missing.join(QStringLiteral(", ")).toStdString() + " not installed: not compared");
}

// HFS+ is made by no Debian tool: the public image's header against fsstat.
TEST(FieldTables, HfsPlusHeaderDecodesBigEndianAsFsstatReadsIt)
{
    TOOLKIT_REQUIRE_TOOL("fsstat", "sleuthkit");
    const QString shared = TestUtil::SharedTestDataDir();
    // Absent image data skips the test instead of failing it, and GTEST_SKIP returns at once, so
    // nothing below runs without the file.
    if (shared.isEmpty())
        GTEST_SKIP() << "../shared/testdata is absent: no HFS+ image";
    const QString image = shared + QStringLiteral("/dfvfs/hfsplus.raw");
    if (!QFile::exists(image))
        GTEST_SKIP() << "dfvfs/hfsplus.raw is absent";
    // An HFS+ volume header starts 1024 bytes into the volume, after the reserved boot blocks, and
    // is 512 bytes long.
    const QByteArray header = readAt(image, 1024, 512);
    ASSERT_EQ(header.size(), 512);
    const QString output = run(QStringLiteral("fsstat"), {image});
    const QList<FieldDescriptor> fields = volumeFields(13);
    const struct {
        const char* field;
        const char* label;
    } checks[] = {{"File count", "Number of files"},
                  {"Folder count", "Number of folders"},
                  {"Block size", "Allocation Block Size"},
                  {"Free blocks", "Number of Free Blocks"}};
    for (const auto& c : checks) {
        const FieldDescriptor* field = findField(fields, QLatin1String(c.field));
        // The pointer is dereferenced just below, so a name absent from the table has to end the
        // test here.
        ASSERT_NE(field, nullptr) << c.field;
        bool ok = true;
        EXPECT_EQ(fieldValue(header, *field, byteOrderOf(13)), toolNumber(toolValue(output, c.label), &ok)) << c.field;
    }
    EXPECT_EQ(fieldText(header, *findField(fields, QStringLiteral("Signature"))), QStringLiteral("H+"));
    // "Block Range: 0 - N" counts N + 1 blocks.
    bool ok = true;
    const QString range = toolValue(output, QStringLiteral("Block Range"));
    // section with start 1 keeps what follows the first dash: "0 - 99" leaves " 99", and the
    // header must then hold 100 blocks.
    EXPECT_EQ(fieldValue(header, *findField(fields, QStringLiteral("Total blocks")), ByteOrder::Big),
              toolNumber(range.section(QLatin1Char('-'), 1), &ok) + 1);
}

}

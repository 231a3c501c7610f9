// The MBR and GPT templates: entry names, links and record sizes on tables
// written here, and every row against sfdisk, sgdisk and mmls on images those
// tools made (a GPT on 4096-byte sectors is written here, mmls reads it).

#include "TemplateTestSupport.h"

#include "../KernelFakes.h"
#include "../MemoryTarget.h"
#include "StorageKinds.h"
#include "templates/GptModel.h"
#include "templates/MbrModel.h"

#include "Kernel/KernelHelpers.h"

#include <QRegularExpression>
#include <QUuid>

#include <zlib.h>

#include <algorithm>

using namespace HexEditor::Templates;
using namespace TemplateTests;
using FsBytes::PutLE;

namespace {

// The GUID's on-disk bytes: its first three groups least significant byte first.
QByteArray onDiskGuid(const QString& text)
{
    // RFC 4122 byte order stores the first three groups most significant byte first, so groups of
    // 4, 2 and 2 bytes are reversed and the last eight bytes stay put. EBD0A0A2-B9E5-4433 becomes
    // A2 A0 D0 EB E5 B9 33 44. Text that does not parse as a GUID gives the null GUID.
    QByteArray bytes = QUuid(text).toRfc4122();
    std::reverse(bytes.begin(), bytes.begin() + 4);
    std::reverse(bytes.begin() + 4, bytes.begin() + 6);
    std::reverse(bytes.begin() + 6, bytes.begin() + 8);
    return bytes;
}

// A GUID shown as hex bytes, in the usual text form.
QString guidText(const QString& hexBytes)
{
    // fromHex skips characters that are not hex digits, so "A2 A0 D0" and "a2a0d0" both work. The
    // input must stand for 16 bytes. The three reversals are the same as in onDiskGuid, because
    // reversing a group twice restores it. The result is upper case without braces, the form the
    // tools' output is compared in.
    QByteArray bytes = QByteArray::fromHex(hexBytes.toLatin1());
    std::reverse(bytes.begin(), bytes.begin() + 4);
    std::reverse(bytes.begin() + 4, bytes.begin() + 6);
    std::reverse(bytes.begin() + 6, bytes.begin() + 8);
    return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces).toUpper();
}

// Lets a test look up a row that may not exist: an invalid index gives null here and does not
// reach nodeOf.
const Node* nodeAt(const Model& model, const QModelIndex& index)
{
    return index.isValid() ? model.nodeOf(index) : nullptr;
}

// Fills one 16-byte slot of the partition table; k counts from 1. Slot 1 starts at byte 446 and
// slot 4 at 494, ending at 510 where the signature begins. The active flag and the head/cylinder
// bytes are left as they were, and the signature is up to the caller.
void putMbrEntry(QByteArray& sector, int k, quint8 type, quint32 first, quint32 count)
{
    const int entry = 446 + 16 * (k - 1);
    sector[entry + 4] = char(type);
    PutLE(sector, entry + 8, first, 4);
    PutLE(sector, entry + 12, count, 4);
}

// A GPT entry array and header for sectorSize-byte sectors.
QByteArray gptEntry(const QString& type, quint64 first, quint64 last, const QString& name = QString())
{
    QByteArray entry(128, '\0');
    entry.replace(0, 16, onDiskGuid(type));
    // The unique GUID differs on each call, so a test cannot expect a fixed value for it.
    entry.replace(16, 16, onDiskGuid(QUuid::createUuid().toString()));
    PutLE(entry, 32, first, 8);
    PutLE(entry, 40, last, 8);
    // The name is UTF-16, two bytes per unit with the low byte first, from byte 56 to the end of
    // the entry. That leaves room for 72 bytes, or 36 units. The attribute flags at bytes 48 to 55
    // stay zero.
    for (int i = 0; i < name.size(); ++i)
        PutLE(entry, 56 + 2 * i, name.at(i).unicode(), 2);
    return entry;
}

// A zeroed in-memory disk with a storage on top. The storage gets the target's address, so target
// is declared first and is constructed before storage and destroyed after it.
struct SectorDisk {
    SectorDisk(quint64 sectors, quint32 sectorSize) : target(sectors, sectorSize), storage(&target)
    {
        // Table slots a test does not write must read as zero to show up as unused.
        target.data.fill('\0');
    }
    MemoryTarget target;
    HexEditor::Storage storage;
};

// A type the name table knows, in text form; onDiskGuid turns it into the bytes an entry holds.
const char* const kBasicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";

} // namespace

class PartitionTemplatesTest : public TemplateLocaleTest {};

TEST_F(PartitionTemplatesTest, MbrNamesItsEntriesAndLinksTheirFirstSectors)
{
    // The disk is only 1 MiB, while entries 1 and 2 start at sectors 2048 and 411648, beyond its
    // end. Names and links are still expected, as they come from the table alone.
    SectorDisk disk(2048, 512);
    QByteArray sector(512, '\0');
    // 409600 sectors of 512 bytes are 209715200 bytes, shown as 200 MB; the 102400 of the next
    // entry make 50.0 MB.
    putMbrEntry(sector, 1, 0x07, 2048, 409600);
    putMbrEntry(sector, 2, 0x05, 411648, 102400);
    putMbrEntry(sector, 3, 0xEE, 7, 1);
    // Stored low byte first, so the row shows the bytes as 92 1C 54 5B.
    PutLE(sector, 440, 0x5B541C92, 4);
    sector[510] = char(0x55);
    sector[511] = char(0xAA);
    disk.target.data.replace(0, 512, sector);
    disk.target.data.replace(100 * 512, 512, sector);

    MbrModel model(&disk.storage);
    EXPECT_TRUE(model.isTemplate());
    EXPECT_EQ(model.type(), Mbr);
    model.setOffset(0, true);
    EXPECT_EQ(rowNames(model),
              QStringList({"Bootstrap code", "Disk serial number", "(reserved)", "Partition 1 (NTFS, 200 MB)",
                           "Partition 2 (Extended, 50.0 MB)", "Partition 3 (Unknown, 512 bytes)",
                           "Partition 4 (Unused)", "Signature (55 AA)"}));
    // Three rows come before the entries, so entry k is row k + 2. Entries 1 to 3 are in use and
    // start expanded; the unused fourth does not.
    EXPECT_EQ(model.expandedRows(), (QList<QPair<int, int>>{{3, 0}, {4, 0}, {5, 0}}));
    EXPECT_EQ(valueOf(rowNamed(model, "Disk serial number")), "92 1C 54 5B");
    const QModelIndex first = rowNamed(model, "Partition 1 (NTFS, 200 MB)");
    EXPECT_EQ(rowNames(model, first),
              QStringList({"Active partition flag (80 = active)", "Start head",
                           "Start sector (bits 0-5), cylinder (bits 6-7)", "Start cylinder (lower 8 bits)",
                           "File system ID", "End head", "End sector (bits 0-5), cylinder (bits 6-7)",
                           "End cylinder (lower 8 bits)", "First sector", "Total sectors"}));
    EXPECT_EQ(valueOf(rowNamed(model, "File system ID", first)), "0x07");

    struct Link {
        int entry;
        int linkTemplate;
        quint64 sector;
    };
    // The same table at sector 0 and, as an extended boot record, at sector 100:
    // entries count from the sector that holds them.
    for (quint64 table : {0u, 100u}) {
        // Entry 1 starts at sector 2048 of its table: with the table at sector 0 the link goes to
        // byte 2048 * 512 = 1048576, with the table at 100 to (100 + 2048) * 512 = 1099776.
        model.setOffset(table * 512, true);
        // The file system ID picks the template to open: 0x07 leads to the NTFS boot sector. 0x05
        // and 0xEE have no template here, yet their rows remain links with a target offset.
        for (const Link& link : {Link{1, NtfsBoot, 2048}, Link{2, None, 411648}, Link{3, None, 7}}) {
            const Node* node = nodeAt(model, rowNamed(model, "First sector", model.index(link.entry + 2, 0)));
            ASSERT_NE(node, nullptr);
            EXPECT_TRUE(node->isLink);
            EXPECT_EQ(node->linkTemplate, link.linkTemplate) << link.entry;
            EXPECT_EQ(node->linkOffset, (table + link.sector) * 512) << link.entry << " at " << table;
        }
    }
    // A sector count is not a position, so it must not be followed as a link.
    EXPECT_FALSE(nodeAt(model, rowNamed(model, "Total sectors", model.index(3, 0)))->isLink);
}

TEST_F(PartitionTemplatesTest, MbrSizesUseTheStorageSectorSize)
{
    SectorDisk disk(16, 4096);
    QByteArray sector(512, '\0');
    // 2560 sectors of 4096 bytes are 10 MB; counted with a fixed 512 bytes they would show as 1.25
    // MB. The link offset depends on the sector size in the same way.
    putMbrEntry(sector, 1, 0x83, 256, 2560);
    disk.target.data.replace(0, 512, sector);
    MbrModel model(&disk.storage);
    model.setOffset(0, true);
    EXPECT_EQ(model.index(3, 0).data().toString(), "Partition 1 (Ext2, 10.0 MB)");
    EXPECT_EQ(nodeAt(model, rowNamed(model, "First sector", model.index(3, 0)))->linkOffset, 256u * 4096);
    EXPECT_EQ(nodeAt(model, rowNamed(model, "First sector", model.index(3, 0)))->linkTemplate, int(ExtBoot));
    // The disk has 65536 bytes, so 511 are left from here, one short of the 512-byte record. The
    // model must then drop the rows it had built for offset 0.
    model.setOffset(16 * 4096 - 511, true);
    EXPECT_EQ(model.rowCount(), 0) << "a record past the end builds nothing";
}

TEST_F(PartitionTemplatesTest, GptRecordSizeFollowsTheSectorSize)
{
    // The record is one header sector plus 128 entries of 128 bytes, 16384 bytes: 512 + 16384 =
    // 16896 and 4096 + 16384 = 20480. Sector sizes 127 and 0 give 0, which means no record.
    const QPair<quint32, int> sizes[] = {{512, 16896}, {1024, 17408}, {2048, 18432}, {4096, 20480}, {127, 0}, {0, 0}};
    for (const auto& size : sizes)
        EXPECT_EQ(GptModel::recordSizeFor(size.first), size.second) << size.first;

    HexEditor::Storage detached(nullptr);
    GptModel model(&detached);
    model.setOffset(0, true);
    EXPECT_EQ(model.recordSize(), 0);
    EXPECT_EQ(model.rowCount(), 0) << "no sector size, no table";
}

TEST_F(PartitionTemplatesTest, GptEntriesOn4096ByteSectors)
{
    SectorDisk disk(64, 4096);
    QByteArray header(4096, '\0');
    // Only the signature and two LBAs are filled in, no checksums; the rows are expected all the
    // same.
    header.replace(0, 8, QByteArray("EFI PART"));
    PutLE(header, 24, 1, 8);
    PutLE(header, 32, 63, 8);
    disk.target.data.replace(4096, 4096, header);
    const QString unknown = QStringLiteral("0FC63DAF-8483-4772-8E79-3D69D8477DE4");
    // Entry 1 covers sectors 6 to 31, which is 26 * 4096 bytes or 104 KB, and entry 2 covers two
    // sectors, 8 KB. Entry 3 has sectors but a null type, entry 4 has a type but both LBAs 0; each
    // of these alone makes an entry unused.
    const QByteArray entries = gptEntry(kBasicData, 6, 31) + gptEntry(unknown, 32, 33) + gptEntry(QString(), 40, 41)
                               + gptEntry(kBasicData, 0, 0);
    // The entry array starts in sector 2, right after the header sector.
    disk.target.data.replace(8192, entries.size(), entries);

    GptModel model(&disk.storage);
    EXPECT_EQ(model.recordSize(), 20480);
    model.setOffset(4096, true);
    // One header row and 128 entry rows, whether used or not.
    ASSERT_EQ(model.rowCount(), 129);
    const QModelIndex head = model.index(0, 0);
    EXPECT_EQ(head.data().toString(), "GPT Header");
    EXPECT_EQ(head.data(Model::SizeRole).toInt(), 4096);
    const QModelIndex reserved = model.index(model.rowCount(head) - 1, 0, head);
    // The defined header fields end at byte 92, and the reserved row takes the rest of the sector:
    // 4096 - 92 = 4004. With 512-byte sectors it would be 420.
    EXPECT_EQ(reserved.data(Model::OffsetRole).toInt(), 92);
    EXPECT_EQ(reserved.data(Model::SizeRole).toInt(), 4004);
    const Node* current = nodeAt(model, rowNamed(model, "Current LBA", head));
    EXPECT_EQ(current->linkTemplate, int(Gpt));
    EXPECT_EQ(current->linkOffset, 4096u);
    EXPECT_EQ(nodeAt(model, rowNamed(model, "Backup LBA", head))->linkOffset, 63u * 4096);

    EXPECT_EQ(rowNames(model).mid(1, 5), QStringList({"Entry 1 (104 KB)", "Entry 2 (8.00 KB)", "Entry 3 (unused)",
                                                      "Entry 4 (unused)", "Entry 5 (unused)"}));
    EXPECT_EQ(model.expandedRows(), (QList<QPair<int, int>>{{1, 0}, {2, 0}}));
    const QModelIndex entry1 = model.index(1, 0);
    // Offsets are relative to the record, not the disk. The record begins at the header, so the
    // first entry lies one sector in.
    EXPECT_EQ(entry1.data(Model::OffsetRole).toInt(), 4096);
    const QModelIndex type1 = rowNamed(model, "Partition type GUID", entry1);
    // A known type is shown by name as a decoded value, an unknown one as its raw bytes. guidText
    // can therefore only read back the second.
    EXPECT_EQ(type1.data(Model::TypeRole).toInt(), int(Decoded));
    EXPECT_EQ(valueOf(type1), "Basic Data Partition");
    const QModelIndex type2 = rowNamed(model, "Partition type GUID", model.index(2, 0));
    EXPECT_EQ(type2.data(Model::TypeRole).toInt(), int(HexBytes));
    EXPECT_EQ(guidText(valueOf(type2)), unknown);
    EXPECT_EQ(nodeAt(model, rowNamed(model, "Last LBA", model.index(2, 0)))->linkOffset, 33u * 4096);
}

TEST_F(PartitionTemplatesTest, GptEntryEndingBeforeItsStartShowsAnInvalidRange)
{
    // With an inclusive last LBA the size is last - first + 1. Both bad ranges would give 0 that
    // way, and must be reported as invalid instead of as an empty partition. First 1 with last 0
    // must also not pass for an unused entry, which has both at 0. Sectors 34 to 34 are a valid
    // range of one sector.
    const struct {
        quint64 first;
        quint64 last;
        QString name;
    } cases[] = {
        {2048, 2047, QStringLiteral("Entry 1 (invalid range)")},
        {1, 0, QStringLiteral("Entry 2 (invalid range)")},
        {34, 34, QStringLiteral("Entry 3 (%1)").arg(FormatSize(512))},
    };
    SectorDisk disk(64, 512);
    QByteArray entries;
    for (const auto& c : cases)
        entries += gptEntry(kBasicData, c.first, c.last);
    disk.target.data.replace(1024, entries.size(), entries);
    GptModel model(&disk.storage);
    model.setOffset(512, true);
    ASSERT_EQ(model.rowCount(), 129);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(model.index(k, 0).data().toString(), cases[k - 1].name);
}

TEST_F(PartitionTemplatesTest, GptTypeNamesCompareOnDiskBytes)
{
    EXPECT_EQ(gptPartitionTypeName(QByteArray::fromHex("28732AC11FF8D211BA4B00A0C93EC93B")), "EFI System Partition");
    EXPECT_EQ(gptPartitionTypeName(QUuid(QStringLiteral("C12A7328-F81F-11D2-BA4B-00A0C93EC93B")).toRfc4122()), "")
        << "the GUID in network order is another GUID";
    EXPECT_EQ(gptPartitionTypeName(QByteArray(16, '\0')), "");
    EXPECT_EQ(gptPartitionTypeName(onDiskGuid("6A90BA39-1DD2-11B2-99A6-080020736631")), "Solaris /var partition");
    EXPECT_EQ(gptPartitionTypeName(onDiskGuid("2DB519EC-B10F-11DC-B99B-0019D1879648")),
              "NetBSD encrypted partition");
    // The lookup needs all 16 bytes; a known GUID cut to 15 has no name.
    EXPECT_EQ(gptPartitionTypeName(onDiskGuid(kBasicData).left(15)), "");
}

// ---- against the partitioning tools

namespace {

// "name : start=  2048, size= 20480, type=7, bootable" as key -> value.
QMap<QString, QString> sfdiskFields(const QString& line)
{
    QMap<QString, QString> fields;
    const int colon = line.indexOf(QLatin1String(" : "));
    for (const QString& part : line.mid(colon + 3).split(QLatin1Char(','))) {
        // A part without an equals sign, such as bootable, becomes a key with an empty value, so
        // callers test it with contains(). Padding after the sign is trimmed, so "start=  2048"
        // gives 2048, and quotes around a value are removed.
        const QString field = part.trimmed();
        const int equals = field.indexOf(QLatin1Char('='));
        QString value = equals < 0 ? QString() : field.mid(equals + 1).trimmed();
        if (value.startsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        fields.insert(equals < 0 ? field : field.left(equals), value);
    }
    return fields;
}

QList<QMap<QString, QString>> sfdiskPartitions(const QString& dump)
{
    // The list keeps the order of the dump, and the tests index it by position. Header lines such
    // as label-id do not contain the start field and are skipped.
    QList<QMap<QString, QString>> list;
    for (const QString& line : dump.split(QLatin1Char('\n')))
        if (line.contains(QLatin1String(" : start=")))
            list << sfdiskFields(line);
    return list;
}

QString sfdiskHeader(const QString& dump, const QString& key)
{
    // Multiline mode lets ^ and $ match at each line of the dump. A missing key yields an empty
    // string.
    const QRegularExpression pattern(QStringLiteral("^%1: (\\S+)$").arg(key), QRegularExpression::MultilineOption);
    return pattern.match(dump).captured(1);
}

struct MmlsRow {
    QString slot;
    quint64 start;
    quint64 length;
    QString description;
};

QList<MmlsRow> mmlsRows(const QString& listing)
{
    QList<MmlsRow> rows;
    // Columns are row number, slot, start, end, length and description; the end is matched but not
    // kept. The gaps use [ \t] because \s would also match a newline and let one match run into
    // the next line.
    const QRegularExpression pattern(QStringLiteral("^\\d+:[ \\t]+(\\S+)[ \\t]+(\\d+)[ \\t]+\\d+[ \\t]+(\\d+)[ \\t]*(.*)$"),
                                     QRegularExpression::MultilineOption);
    for (auto it = pattern.globalMatch(listing); it.hasNext();) {
        const auto match = it.next();
        rows << MmlsRow{match.captured(1), match.captured(2).toULongLong(), match.captured(3).toULongLong(),
                        match.captured(4).trimmed()};
    }
    return rows;
}

// "Key: value" of sgdisk's listings.
QString sgdiskField(const QString& text, const QString& key)
{
    // Keys such as "Disk identifier (GUID)" contain parentheses, which would be read as a group if
    // not escaped.
    const QRegularExpression pattern(QStringLiteral("^%1: (.*)$").arg(QRegularExpression::escape(key)),
                                     QRegularExpression::MultilineOption);
    return pattern.match(text).captured(1).trimmed();
}

} // namespace

TEST_F(PartitionTemplatesTest, MbrChainAgreesWithSfdiskAndMmls)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mmls", "sleuthkit");
    QTemporaryDir dir;
    // Partitions 1 and 2 are primaries, 3 is the extended one with no size given, and the last
    // three are logicals inside it. That makes six partitions in the dump, five of them holding
    // data.
    ASSERT_TRUE(HexFakes::shell(dir, QStringLiteral(
        "truncate -s 64M mbr.img; printf 'label: dos\\nlabel-id: 0x5b541c92\\n"
        "start=2048, size=20480, type=7, bootable\\nstart=22528, size=8192, type=83\\nstart=30720, type=5\\n"
        "start=32768, size=4096, type=c\\nstart=38912, size=4096, type=82\\nstart=45056, size=2048, type=af\\n'"
        " | sfdisk -q mbr.img")));
    const QString path = dir.filePath(QStringLiteral("mbr.img"));
    const QString dump = HexFakes::output(QStringLiteral("sfdisk"), {QStringLiteral("-d"), path});
    const QList<MmlsRow> mmls = mmlsRows(HexFakes::output(QStringLiteral("mmls"), {QStringLiteral("-t"),
                                                                                   QStringLiteral("dos"), path}));
    const QList<QMap<QString, QString>> partitions = sfdiskPartitions(dump);
    ASSERT_EQ(partitions.size(), 6) << dump.toStdString();
    HexFakes::ImageDisk disk(path);
    ASSERT_NE(disk.device, nullptr);
    HexEditor::StorageDevice storage(disk.device);
    MbrModel model(&storage);

    // The tables: the MBR, then each extended boot record mmls lists.
    QList<quint64> tables = {0};
    for (const MmlsRow& row : mmls)
        if (row.description.startsWith(QLatin1String("Extended Table")))
            tables << row.start;
    // The MBR and one extended boot record for each of the three logical partitions.
    ASSERT_EQ(tables.size(), 4);
    // Partition 3, the extended one, is at index 2. Its start is the base for the link entries in
    // the loop below.
    const quint64 extendedStart = partitions[2].value("start").toULongLong();

    model.setOffset(0, true);
    EXPECT_EQ(valueOf(rowNamed(model, "Disk serial number")),
              QStringLiteral("92 1C 54 5B")) << sfdiskHeader(dump, "label-id").toStdString();
    EXPECT_EQ(valueOf(rowNamed(model, "Signature (55 AA)")), "55 AA");

    int dataEntries = 0;
    for (int table = 0; table < tables.size(); ++table) {
        model.setOffset(tables[table] * 512, true);
        for (int k = 1; k <= 4; ++k) {
            const QModelIndex entry = model.index(k + 2, 0);
            const quint64 type = shownNumber(valueOf(rowNamed(model, "File system ID", entry)));
            const quint64 first = shownNumber(valueOf(rowNamed(model, "First sector", entry)));
            const quint64 count = shownNumber(valueOf(rowNamed(model, "Total sectors", entry)));
            if (type == 0) {
                EXPECT_EQ(entry.data().toString(), QStringLiteral("Partition %1 (Unused)").arg(k));
                continue;
            }
            // A link entry of an extended record counts from the extended partition.
            const bool link = type == 0x05;
            // A data entry counts from its own table: the first logical is in the record at 30720
            // with first sector 2048, giving 32768. In the MBR both bases are 0, so the table > 0
            // test keeps the extended entry from having its own start added twice.
            const quint64 start = (link && table > 0 ? extendedStart : tables[table]) + first;
            const auto found = std::find_if(mmls.begin(), mmls.end(), [&](const MmlsRow& row) {
                // The type is padded to two digits to match the way mmls ends its descriptions, as
                // in (0x07).
                return row.start == start && row.length == count
                       && row.description.endsWith(QStringLiteral("(0x%1)").arg(type, 2, 16, QLatin1Char('0')));
            });
            EXPECT_NE(found, mmls.end()) << "table " << table << " entry " << k << " start " << start;
            // Links only have to match a row of mmls; the checks below are for entries that
            // describe data.
            if (link)
                continue;
            ++dataEntries;
            // The data partition as sfdisk numbers it: primaries 1-4, logicals from 5.
            const QMap<QString, QString> fields = partitions[table == 0 ? k - 1 : 2 + table];
            EXPECT_EQ(fields.value("start").toULongLong(), start);
            EXPECT_EQ(fields.value("size").toULongLong(), count);
            EXPECT_EQ(fields.value("type").toULongLong(nullptr, 16), type);
            EXPECT_EQ(valueOf(rowNamed(model, "Active partition flag (80 = active)", entry)),
                      fields.contains("bootable") ? "0x80" : "0x00");
            EXPECT_EQ(nodeAt(model, rowNamed(model, "First sector", entry))->linkOffset, start * 512);
            EXPECT_TRUE(entry.data().toString().endsWith(FormatSize(count * 512) + QLatin1Char(')')));
        }
    }
    // Entries that read as unused are skipped above, so the count proves that two primaries and
    // three logicals really were compared.
    EXPECT_EQ(dataEntries, 5);
}

TEST_F(PartitionTemplatesTest, GptAgreesWithSfdiskSgdiskAndMmls)
{
    TOOLKIT_REQUIRE_TOOL("sgdisk", "gdisk");
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mmls", "sleuthkit");
    QTemporaryDir dir;
    // Partition 3 gets attribute bits 2 and 60, so that the flags comparison has a value other
    // than zero with bits at both ends.
    ASSERT_TRUE(HexFakes::shell(dir, QStringLiteral(
        "truncate -s 8M gpt.img; sgdisk -n 1:2048:+1M -t 1:8300 -c 1:'linux data' -n 2:0:+2M -t 2:ef00 -c 2:esp "
        "-n 3:0:+1M -t 3:0700 -A 3:set:2 -A 3:set:60 gpt.img >/dev/null")));
    const QString path = dir.filePath(QStringLiteral("gpt.img"));
    const QString dump = HexFakes::output(QStringLiteral("sfdisk"), {QStringLiteral("-d"), path});
    const QString printed = HexFakes::output(QStringLiteral("sgdisk"), {QStringLiteral("-p"), path});
    const QList<MmlsRow> mmls =
        mmlsRows(HexFakes::output(QStringLiteral("mmls"), {QStringLiteral("-t"), QStringLiteral("gpt"), path}));
    HexFakes::ImageDisk disk(path);
    ASSERT_NE(disk.device, nullptr);
    HexEditor::StorageDevice storage(disk.device);
    GptModel model(&storage);
    model.setOffset(512, true);
    ASSERT_EQ(model.rowCount(), 129);

    const QModelIndex head = model.index(0, 0);
    auto headerValue = [&](const char* name) { return valueOf(rowNamed(model, name, head)); };
    EXPECT_EQ(guidText(headerValue("Disk GUID")), sfdiskHeader(dump, "label-id"));
    EXPECT_EQ(guidText(headerValue("Disk GUID")), sgdiskField(printed, "Disk identifier (GUID)"));
    EXPECT_EQ(shownNumber(headerValue("First usable LBA")), sfdiskHeader(dump, "first-lba").toULongLong());
    EXPECT_EQ(shownNumber(headerValue("Last usable LBA")), sfdiskHeader(dump, "last-lba").toULongLong());
    EXPECT_TRUE(printed.contains(QStringLiteral("holds up to %1 entries").arg(headerValue("Number of entries"))));
    EXPECT_TRUE(printed.contains(QStringLiteral("begins at sector %1 ").arg(headerValue("Starting LBA of entries"))));
    EXPECT_EQ(headerValue("Signature (EFI PART)"), "45 46 49 20 50 41 52 54");
    EXPECT_EQ(shownNumber(headerValue("Current LBA")), 1u);
    // mmls lists the entry array as a row of its own, whose start must be the LBA given in the
    // header.
    const auto meta = std::find_if(mmls.begin(), mmls.end(), [](const MmlsRow& row) {
        return row.description == QLatin1String("Partition Table");
    });
    ASSERT_NE(meta, mmls.end());
    EXPECT_EQ(meta->start, shownNumber(headerValue("Starting LBA of entries")));

    const QList<QMap<QString, QString>> partitions = sfdiskPartitions(dump);
    ASSERT_EQ(partitions.size(), 3);
    for (int k = 1; k <= 3; ++k) {
        const QModelIndex entry = model.index(k, 0);
        auto field = [&](const char* name) { return valueOf(rowNamed(model, name, entry)); };
        const QMap<QString, QString> fields = partitions[k - 1];
        const QString info = HexFakes::output(QStringLiteral("sgdisk"), {QStringLiteral("-i"), QString::number(k), path});
        const QModelIndex typeRow = rowNamed(model, "Partition type GUID", entry);
        // The shown value may be a name instead of the GUID, so the raw bytes are read through
        // BytesRole.
        const QByteArray typeBytes = typeRow.sibling(typeRow.row(), Model::ValueColumn).data(Model::BytesRole).toByteArray();
        const QString type = guidText(QString::fromLatin1(typeBytes.toHex()));
        EXPECT_EQ(type, fields.value("type"));
        // sgdisk prints more text after the GUID. The first 37 characters are the 36 of the GUID
        // and the space that follows it.
        EXPECT_EQ(type + QLatin1Char(' '), sgdiskField(info, "Partition GUID code").left(37));
        // The name where the table knows the type, else the bytes.
        const QString name = gptPartitionTypeName(typeBytes);
        EXPECT_EQ(valueOf(typeRow), name.isEmpty() ? QString::fromLatin1(typeBytes.toHex(' ').toUpper()) : name);
        EXPECT_EQ(guidText(field("Unique partition GUID")), fields.value("uuid"));
        EXPECT_EQ(guidText(field("Unique partition GUID")), sgdiskField(info, "Partition unique GUID"));
        const quint64 first = shownNumber(field("First LBA"));
        const quint64 last = shownNumber(field("Last LBA"));
        EXPECT_EQ(first, fields.value("start").toULongLong());
        // The last LBA belongs to the partition, hence the + 1.
        EXPECT_EQ(last - first + 1, fields.value("size").toULongLong());
        // The space after the number keeps 2048 from matching a line that begins with 20480.
        EXPECT_TRUE(sgdiskField(info, "First sector").startsWith(QStringLiteral("%1 ").arg(first)));
        EXPECT_TRUE(sgdiskField(info, "Last sector").startsWith(QStringLiteral("%1 ").arg(last)));
        // All 16 digits are compared: bits 2 and 60 of partition 3 read 1000000000000004.
        EXPECT_EQ(QStringLiteral("%1").arg(shownBytesNumber(field("Attribute flags")), 16, 16, QLatin1Char('0')).toUpper(),
                  sgdiskField(info, "Attribute flags"));
        EXPECT_EQ(field("Partition name"), fields.value("name"));
        EXPECT_EQ(QStringLiteral("'%1'").arg(field("Partition name")), sgdiskField(info, "Partition name"));
        EXPECT_EQ(entry.data().toString(), QStringLiteral("Entry %1 (%2)").arg(k).arg(FormatSize((last - first + 1) * 512)));
        const auto row = std::find_if(mmls.begin(), mmls.end(), [&](const MmlsRow& r) {
            // mmls numbers GPT slots from 0 with three digits, so entry 1 is slot 000.
            return r.slot == QStringLiteral("%1").arg(k - 1, 3, 10, QLatin1Char('0'));
        });
        ASSERT_NE(row, mmls.end()) << k;
        EXPECT_EQ(row->start, first);
        EXPECT_EQ(row->length, last - first + 1);
        EXPECT_EQ(row->description, field("Partition name"));
    }
    EXPECT_EQ(model.index(4, 0).data().toString(), "Entry 4 (unused)");
    EXPECT_EQ(model.expandedRows().size(), 3);
}

TEST_F(PartitionTemplatesTest, GptOn4096ByteSectorsAgreesWithMmls)
{
    TOOLKIT_REQUIRE_TOOL("mmls", "sleuthkit");
    constexpr quint32 kSector = 4096;
    constexpr quint64 kSectors = 2048; // 8 MiB
    // 256 to 511 is 256 sectors, 1 MiB; 512 to 1279 is 768 sectors, 3 MiB.
    QByteArray entries = gptEntry(kBasicData, 256, 511, QStringLiteral("data")) +
                         gptEntry(QStringLiteral("0657FD6D-A4AB-43C4-84E5-0933C84B4F4F"), 512, 1279,
                                  QStringLiteral("swap"));
    // The array is padded to its full 16384 bytes before the checksum is taken, since that covers
    // all 128 entries and not just the two in use.
    entries.append(QByteArray(128 * 128 - entries.size(), '\0'));
    QByteArray header(92, '\0');
    header.replace(0, 8, QByteArray("EFI PART"));
    PutLE(header, 8, 0x10000, 4);
    PutLE(header, 12, 92, 4);
    PutLE(header, 24, 1, 8);
    PutLE(header, 32, kSectors - 1, 8);
    // Sector 0 holds the MBR, 1 the header and 2 to 5 the entries, so 6 is the first usable one.
    // At the end the last five sectors are kept for a backup, which leaves 2042 as the last usable
    // one.
    PutLE(header, 40, 6, 8);
    PutLE(header, 48, kSectors - 6, 8);
    header.replace(56, 16, onDiskGuid(QUuid::createUuid().toString()));
    PutLE(header, 72, 2, 8);
    PutLE(header, 80, 128, 4);
    PutLE(header, 84, 128, 4);
    PutLE(header, 88, crc32(0, reinterpret_cast<const Bytef*>(entries.constData()), uInt(entries.size())), 4);
    // This must come last: the header checksum covers all 92 bytes, including the entry checksum
    // just stored, and is computed while its own field at byte 16 is still zero.
    PutLE(header, 16, crc32(0, reinterpret_cast<const Bytef*>(header.constData()), 92), 4);
    QByteArray image(int(kSectors * kSector), '\0');
    // The protective entry spans everything after sector 0, 2047 sectors.
    putMbrEntry(image, 1, 0xEE, 1, kSectors - 1);
    image[510] = char(0x55);
    image[511] = char(0xAA);
    image.replace(int(kSector), header.size(), header);
    image.replace(int(2 * kSector), entries.size(), entries);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gpt4k.img"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(image);
    // Closing writes out buffered data, so that mmls and the disk opened below see the whole
    // image.
    file.close();

    const QString listing = HexFakes::output(QStringLiteral("mmls"), {QStringLiteral("-b"), QString::number(kSector),
                                                                      QStringLiteral("-t"), QStringLiteral("gpt"), path});
    const QList<MmlsRow> mmls = mmlsRows(listing);
    HexFakes::ImageDisk disk(path, kSector);
    ASSERT_NE(disk.device, nullptr);
    HexEditor::StorageDevice storage(disk.device);
    GptModel model(&storage);
    EXPECT_EQ(model.recordSize(), 20480);
    model.setOffset(kSector, true);
    ASSERT_EQ(model.rowCount(), 129);
    int compared = 0;
    for (const MmlsRow& row : mmls) {
        // Rows for metadata and unallocated space do not have a three-digit slot and have no entry
        // to compare with.
        if (row.slot.size() != 3 || !row.slot.at(0).isDigit())
            continue;
        // Slot 0 is Entry 1, and row 0 is the header, so the row is the slot plus one.
        const QModelIndex entry = model.index(row.slot.toInt() + 1, 0);
        EXPECT_EQ(entry.data(Model::OffsetRole).toInt(), int(kSector) + 128 * row.slot.toInt());
        EXPECT_EQ(shownNumber(valueOf(rowNamed(model, "First LBA", entry))), row.start);
        EXPECT_EQ(shownNumber(valueOf(rowNamed(model, "Last LBA", entry))) + 1 - row.start, row.length);
        EXPECT_EQ(valueOf(rowNamed(model, "Partition name", entry)), row.description);
        EXPECT_EQ(nodeAt(model, rowNamed(model, "First LBA", entry))->linkOffset, row.start * kSector);
        EXPECT_EQ(entry.data().toString(),
                  QStringLiteral("Entry %1 (%2)").arg(row.slot.toInt() + 1).arg(FormatSize(row.length * kSector)));
        ++compared;
    }
    // Without this count the test would pass even if mmls listed no partitions and the loop
    // compared nothing.
    EXPECT_EQ(compared, 2) << listing.toStdString();
    const auto table = std::find_if(mmls.begin(), mmls.end(), [](const MmlsRow& row) {
        return row.description == QLatin1String("Partition Table");
    });
    ASSERT_NE(table, mmls.end());
    EXPECT_EQ(shownNumber(valueOf(rowNamed(model, "Starting LBA of entries", model.index(0, 0)))), table->start);
    EXPECT_EQ(table->length, 4u) << "128 entries fill four 4096-byte sectors";
}

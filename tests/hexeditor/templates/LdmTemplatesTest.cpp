// The LDM templates: big-endian fields, the record kinds of a database
// record and its bounded data row on records written here, and every compared
// row against the kernel's decoders and ldmtool on the dynamic disks the
// volume-manager tests synthesize.

#include "TemplateTestSupport.h"

#include "../../Kernel/VolumeManagers/LdmDiskImages.h"
#include "../MemoryTarget.h"
#include "Storage.h"
#include "templates/LdmModels.h"

#include "Structures/LdmDatabase.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace HexEditor::Templates;
using namespace TemplateTests;

namespace {

// Lays out one 128-byte record by hand: the signature at 0, sequence number 7 at 4, the type byte
// at 19 and the data length at 20, numbers most significant byte first. The data would start at
// 24, which leaves room for 128 - 24 = 104 bytes. The length is written as given, even when it
// claims more than that, so a caller can ask for a record that lies about its size.
QByteArray vblk(quint8 type, quint32 length)
{
    QByteArray v(128, '\0');
    LdmImages::PutText(v, 0, "VBLK");
    LdmImages::PutBE(v, 4, 7, 4);
    v[19] = char(type);
    LdmImages::PutBE(v, 20, length, 4);
    return v;
}

} // namespace

class LdmTemplateTest : public TemplateLocaleTest {};

// Runs one model over records that differ in type and length alone. The second group must take its
// name from the type byte, and the "Data" row must appear just when the claimed bytes are there
// and fit into the record.
TEST_F(LdmTemplateTest, RecordKindAndDataRowFollowTheRecord)
{
    struct Case {
        quint8 type;
        // Bytes the record claims to hold. 104 is the largest claim that fits behind the 24-byte
        // head, 105 is one too many, and 0xFFFFFFFF would pass a 32-bit end check, since 24 +
        // 0xFFFFFFFF wraps to 23.
        quint32 length;
        const char* kind;
        int dataSize; // 0: no "Data" row
    } cases[] = {
        {0x51, 32, "Volume", 32},     {0x32, 1, "Component", 1}, {0x33, 104, "Partition", 104},
        {0x34, 105, "Disk", 0},       {0x35, 0, "Disk Group", 0}, {0x44, 20, "Data", 20},
        {0x45, 0xFFFFFFFF, "Data", 0},
    };
    for (const Case& c : cases) {
        MemoryTarget target(1, 512);
        // The record sits at byte 128 rather than 0, so a row offset that counted from the start
        // of the storage would differ from one that counts from the record.
        target.data.replace(128, 128, vblk(c.type, c.length));
        HexEditor::Storage storage(&target);
        LdmVblkModel model(&storage);
        EXPECT_TRUE(model.isBigEndian());
        model.setOffset(128, true);
        // An assertion, because the indexes taken below rely on both groups being there.
        ASSERT_EQ(rowNames(model), QStringList({"Standard header", QLatin1String(c.kind)})) << c.kind;
        const QModelIndex kind = model.index(1, 0);
        EXPECT_EQ(model.rowCount(model.index(0, 0)), 5);
        QStringList rows{"Update status", "Flags", "Record type", "Data length"};
        if (c.dataSize)
            rows << QStringLiteral("Data");
        EXPECT_EQ(rowNames(model, kind), rows) << c.kind << " " << c.length;
        // The length row shows what the record claims, also when that claim costs it the "Data"
        // row.
        EXPECT_EQ(shownNumber(valueOf(rowNamed(model, "Data length", kind))), c.length);
        if (c.dataSize) {
            const QModelIndex data = rowNamed(model, "Data", kind);
            // Relative to the record: 24, not 128 + 24 = 152.
            EXPECT_EQ(data.data(Model::OffsetRole).toInt(), 24);
            EXPECT_EQ(data.data(Model::SizeRole).toInt(), c.dataSize);
        }
    }

    // A record past the end, or unreadable, builds nothing.
    MemoryTarget target(1, 512);
    HexEditor::Storage storage(&target);
    LdmVblkModel model(&storage);
    // 385 + 128 = 513, one byte more than the 512 the target holds.
    model.setOffset(385, true);
    EXPECT_EQ(model.rowCount(), 0);
    // Offset 0 would fit, so the empty tree that follows comes from the failed read and not from
    // the bounds.
    target.badReads.insert(0);
    model.setOffset(0, true);
    EXPECT_EQ(model.rowCount(), 0);
}

// Follows byte order in both directions: stored bytes to shown text, and an edit back to the bytes
// announced for writing. It also pins what a tree looks like when its record does not fit.
TEST_F(LdmTemplateTest, NumbersAreBigEndianBothWays)
{
    MemoryTarget target(2, 512);
    target.data.fill('\0');
    LdmImages::PutText(target.data, 0, "VMDB");
    LdmImages::PutText(target.data, 512, "PRIVHEAD");
    // 2026-12-16 14:30:00 UTC as a FILETIME, most significant byte first.
    LdmImages::PutBE(target.data, 512 + 16, 134419050000000000ull, 8);
    HexEditor::Storage storage(&target);

    LdmVmdbModel vmdb(&storage);
    EXPECT_EQ(vmdb.rowCount(), 20) << "the tree stands before any record is read";
    vmdb.setOffset(0, true);
    vmdb.setEditable(true);
    QSignalSpy modified(&vmdb, &Model::templateModified);
    const QModelIndex total = rowNamed(vmdb, "Total VBLK records");
    // An edit is handed over as raw bytes in storage order. 00 00 00 01 means 1 here; read least
    // significant byte first it would be 16,777,216.
    ASSERT_TRUE(vmdb.setData(total.sibling(total.row(), Model::ValueColumn), QByteArray::fromHex("00000001")));
    ASSERT_EQ(modified.size(), 1);
    // The signal carries a flat list that alternates offset and bytes, so one changed field makes
    // two entries.
    const QVariantList changes = modified.at(0).at(0).toList();
    ASSERT_EQ(changes.size(), 2);
    // The record starts at 0, so the field's own offset 4 is also its place in the storage.
    EXPECT_EQ(changes[0].toULongLong(), 4u);
    EXPECT_EQ(changes[1].toByteArray(), QByteArray::fromHex("00000001"));
    EXPECT_EQ(valueOf(total), "1");
    // Display text and edit value are separate roles; both have to follow the edit.
    EXPECT_EQ(total.sibling(total.row(), Model::ValueColumn).data(Qt::EditRole).toULongLong(), 1u);

    LdmPrivHeadModel head(&storage);
    head.setOffset(512, true);
    // The second argument picks the side: true places the primary record, false the copy shown in
    // the column beside it. Both may point at the same bytes.
    head.setOffset(512, false);
    EXPECT_EQ(editValueOf(rowNamed(head, "Time stamp")), "2026-12-16 14:30:00");
    EXPECT_EQ(valueOf(rowNamed(head, "Signature")), "PRIVHEAD");
    // A copy at 513 would end at 1025 of 1024 bytes. The primary at 512 still fits, yet the whole
    // tree goes.
    head.setOffset(513, false);
    EXPECT_EQ(head.rowCount(), 0) << "a copy that does not fit shows nothing";

    // The fixed trees keep their rows with no record under them.
    MemoryTarget tiny(1, 256);
    // The storage is 256 bytes long and holds no complete record of this kind.
    HexEditor::Storage small(&tiny);
    LdmKlogModel klog(&small);
    klog.setOffset(0, true);
    EXPECT_EQ(rowNames(klog), QStringList({"Signature", "Log count", "KLOGs number", "KLOG index", "Committed Id 1",
                                           "Pending Id 1"}));
    // The row is there but its value is blank, which differs from a stored 0.
    EXPECT_EQ(valueOf(rowNamed(klog, "Log count")), "");
}

// ---- a dynamic disk as the volume-manager tests make it

TEST_F(LdmTemplateTest, RowsAgreeWithTheKernelDecodersAndLdmtool)
{
    using namespace LdmImages;
    const Layout group = LdmImages::Group(false);
    QByteArray bytes = MakeDisk(group, 0);
    // The backup private header in the last sector, as Windows keeps it.
    const QByteArray header = bytes.mid(6 * 512, 512);
    // The bytes are copied unchanged from sector 6, so both copies of the header carry equal
    // fields and can be checked against the same decoded values.
    bytes.replace(int((kSectors - 1) * 512), 512, header);
    // A log header at the start of the log area.
    const quint64 log = (kMetaStart + kConfigStart + kConfigSize) * 512;
    // The offset above is in bytes and counts from the start of the disk: the log area follows
    // directly behind the configuration area inside the metadata partition.
    QByteArray klog(512, '\0');
    PutText(klog, 0, "KLOG");
    PutBE(klog, 12, 1, 4);
    // Comes back below as "KLOGs number", 4.
    PutBE(klog, 16, 4, 4);
    // An 8-byte number at the odd offset 25, shown below as "Committed Id 1". Reading it from an
    // aligned offset would give another value than 10.
    PutBE(klog, 25, 10, 8);
    bytes.replace(int(log), 512, klog);
    MemoryTarget target(kSectors, 512);
    target.data = bytes;
    HexEditor::Storage storage(&target);

    LdmPrivateHeader decoded;
    // The kernel's decoder reads the same 512 bytes by its own code, so its result serves as the
    // expected value for the rows below.
    ASSERT_TRUE(DecodeLdmPrivateHeader(header.constData(), size_t(header.size()), &decoded));
    LdmPrivHeadModel head(&storage);
    head.setOffset(6 * 512, true);
    head.setOffset((kSectors - 1) * 512, false);
    // Finds a row by its name and turns its shown text back into a number, so the comparisons
    // below do not depend on how digits are grouped.
    auto number = [](const Model& model, const char* row, int column = Model::ValueColumn) {
        return shownNumber(valueOf(rowNamed(model, row), column));
    };
    // Primary and copy must agree field by field; running the same checks on both columns catches
    // a column that is filled from the wrong record.
    for (int column : {int(Model::ValueColumn), int(Model::CopyValueColumn)}) {
        EXPECT_EQ(valueOf(rowNamed(head, "Signature"), column), "PRIVHEAD");
        EXPECT_EQ(valueOf(rowNamed(head, "Disk Id GUID (string)"), column), decoded.diskId);
        EXPECT_EQ(valueOf(rowNamed(head, "Disk group Id GUID (string)"), column), QString::fromLatin1(decoded.groupId));
        EXPECT_EQ(valueOf(rowNamed(head, "Disk group name"), column), QString::fromLatin1(decoded.groupName));
        EXPECT_EQ(number(head, "Data partition start", column), decoded.dataStart);
        EXPECT_EQ(number(head, "Data partition size", column), decoded.dataSize);
        EXPECT_EQ(number(head, "Meta partition start", column), decoded.metaStart);
        EXPECT_EQ(number(head, "Meta partition size", column), decoded.metaSize);
        EXPECT_EQ(number(head, "Primary TOC block", column), decoded.tocSectors[0]);
        EXPECT_EQ(number(head, "Backup TOC block", column), decoded.tocSectors[1]);
        // The same number in both columns: the last sector is where the copy was put above, and
        // the copied header names it too.
        EXPECT_EQ(number(head, "Backup Header", column), kSectors - 1);
        EXPECT_EQ(number(head, "Major version", column), 2u);
        EXPECT_EQ(number(head, "Minor version", column), 12u);
    }

    LdmTocModel toc(&storage);
    // The header gives the table's sector relative to the metadata partition, so the partition's
    // start is added before the step to bytes.
    const quint64 tocAt = (decoded.metaStart + decoded.tocSectors[0]) * 512;
    toc.setOffset(tocAt, true);
    // Without a copy offset the copy column checked for "Config size" below would have no record
    // behind it.
    toc.setOffset((decoded.metaStart + decoded.tocSectors[1]) * 512, false);
    LdmTocBlock tocBlock;
    ASSERT_TRUE(DecodeLdmTocBlock(bytes.constData() + tocAt, 512, &tocBlock));
    EXPECT_TRUE(tocBlock.checksumOk);
    EXPECT_EQ(valueOf(rowNamed(toc, "Signature")), "TOCBLOCK");
    EXPECT_EQ(valueOf(rowNamed(toc, "Config name")), "config");
    EXPECT_EQ(number(toc, "Config start"), tocBlock.configStart);
    EXPECT_EQ(number(toc, "Config size"), tocBlock.configSize);
    EXPECT_EQ(number(toc, "Config size", Model::CopyValueColumn), tocBlock.configSize);
    EXPECT_EQ(valueOf(rowNamed(toc, "Log name")), "log");
    // The row counts sectors from the start of the metadata partition, while log counts bytes from
    // the start of the disk; both sides are brought to bytes within the partition.
    EXPECT_EQ(number(toc, "Log start") * 512, log - decoded.metaStart * 512);

    // Again a start relative to the metadata partition, this time taken from the table of
    // contents. The records are reached through this chain: private header, table of contents,
    // database header, record.
    const quint64 config = (decoded.metaStart + tocBlock.configStart) * 512;
    ::LdmVmdb vmdb;
    ASSERT_TRUE(DecodeLdmVmdb(bytes.constData() + config, 512, &vmdb));
    LdmVmdbModel database(&storage);
    database.setOffset(config, true);
    EXPECT_EQ(valueOf(rowNamed(database, "Signature")), "VMDB");
    EXPECT_EQ(number(database, "Total VBLK records"), vmdb.totalRecords);
    EXPECT_EQ(number(database, "VBLK size"), vmdb.vblkSize);
    EXPECT_EQ(number(database, "First VBLK offset"), vmdb.firstOffset);
    EXPECT_EQ(number(database, "Update status"), vmdb.updateStatus);
    EXPECT_EQ(valueOf(rowNamed(database, "Disk group name")), QString::fromLatin1(vmdb.groupName));
    EXPECT_EQ(valueOf(rowNamed(database, "Disk group Id")), QString::fromLatin1(vmdb.groupId));
    // Pairs each counter row with the type byte it counts, the same type bytes the first test uses
    // for these kinds.
    const QPair<const char*, quint8> counts[] = {{"Committed volume VBLKs", 0x51}, {"Committed component VBLKs", 0x32},
                                                 {"Committed partition VBLKs", 0x33}, {"Committed disk VBLKs", 0x34}};
    // Counts the records the disk was made from, so the header's counters are checked against the
    // input and not against another reading of the same header.
    for (const auto& count : counts)
        EXPECT_EQ(number(database, count.first),
                  quint64(std::count_if(group.records.begin(), group.records.end(),
                                        [&](const Record& r) { return r.type == count.second; }))) << count.first;

    LdmKlogModel logHeader(&storage);
    logHeader.setOffset(log, true);
    EXPECT_EQ(valueOf(rowNamed(logHeader, "Signature")), "KLOG");
    EXPECT_EQ(number(logHeader, "KLOGs number"), 4u);
    EXPECT_EQ(number(logHeader, "Committed Id 1"), 10u);

    // Each record after the header, one 128-byte step at a time.
    LdmVblkModel record(&storage);
    for (int i = 0; i < group.records.size(); ++i) {
        const Record& r = group.records[i];
        // First offset and step both come from the decoded database header. With a step of 128,
        // record 2 lies 256 bytes behind the first one.
        record.setOffset(config + vmdb.firstOffset + quint64(i) * vmdb.vblkSize, true);
        ASSERT_EQ(record.rowCount(), 2) << i;
        const QModelIndex kind = record.index(1, 0);
        EXPECT_EQ(kind.data().toString(), LdmVblkModel::kindName(r.type)) << i;
        EXPECT_EQ(shownNumber(valueOf(rowNamed(record, "Data length", kind))), quint64(r.data.size())) << i;
        // Sequence numbers on this disk begin at 4, so record 0 shows 4 and record 2 shows 6.
        EXPECT_EQ(shownNumber(valueOf(rowNamed(record, "Sequence number", record.index(0, 0)))), quint64(i + 4)) << i;
        const QModelIndex data = rowNamed(record, "Data", kind);
        // Holds because each record of this group has data that is neither empty nor too long for
        // one record.
        ASSERT_TRUE(data.isValid()) << i;
        // Compares the stored bytes through their own role, since the display text is a formatted
        // form of them.
        EXPECT_EQ(data.sibling(data.row(), Model::ValueColumn).data(Model::BytesRole).toByteArray(), r.data) << i;
    }
    EXPECT_EQ(LdmVblkModel::kindName(group.records.first().type), "Disk Group");

    // ldmtool reads the same disk: its group name and this disk's GUID are
    // in the records the template shows.
    TOOLKIT_REQUIRE_TOOL("ldmtool", "ldmtool");
    // ldmtool takes a path with a blank for two (the program's default folder name has one).
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/ldm-XXXXXX"));
    QStringList devices;
    for (int k = 0; k < 2; ++k) {
        const QString path = dir.filePath(QStringLiteral("disk%1.img").arg(k));
        // The file object ends with each pass of the loop and closes there, so the image is
        // complete on disk before the tool opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Disk 0 is the image the models read, with the backup header and log header added; disk 1
        // is made fresh from the same group. The tool is given both members.
        const QByteArray disk = k == 0 ? bytes : MakeDisk(group, 1);
        ASSERT_EQ(file.write(disk), disk.size());
        devices << QStringLiteral("-d") << path;
    }
    // Runs "-d disk0 -d disk1 show ..." and parses the output as JSON. Output that is no JSON
    // object turns into an empty object, so a failed call shows up as a mismatch in the
    // comparisons below.
    auto show = [&](const QStringList& what) {
        return QJsonDocument::fromJson(FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("ldmtool")), devices + QStringList{"show"} + what))
            .object();
    };
    const QJsonObject diskGroup = show({QStringLiteral("diskgroup"), QString::fromLatin1(kGroupId)});
    EXPECT_EQ(diskGroup[QStringLiteral("name")].toString(), valueOf(rowNamed(head, "Disk group name")));
    bool found = false;
    // The group lists its disks by name, so each name needs a second call to learn the GUID.
    for (const QJsonValue& name : diskGroup[QStringLiteral("disks")].toArray()) {
        const QJsonObject disk = show({QStringLiteral("disk"), QString::fromLatin1(kGroupId), name.toString()});
        // One match is enough: the other member has its own GUID, and the order of the list does
        // not matter.
        found = found || disk[QStringLiteral("guid")].toString() == valueOf(rowNamed(head, "Disk Id GUID (string)"));
    }
    EXPECT_TRUE(found) << "ldmtool knows the disk the private header names";
}

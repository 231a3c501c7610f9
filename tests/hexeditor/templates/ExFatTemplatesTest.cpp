// The exFAT boot sector and directory entry templates: the layout each entry
// type byte selects, and every compared row against dump.exfat, fls and istat
// on a volume mkfs.exfat made and the test populator filled. A label edited
// through the template reads back in dump.exfat with fsck.exfat still clean.

#include "TemplateTestSupport.h"

#include "../KernelFakes.h"
#include "../MemoryTarget.h"
#include "StorageKinds.h"
#include "templates/ExFatModels.h"

#include <QFile>
#include <QRegularExpression>

#include <memory>

using namespace HexEditor::Templates;
using namespace TemplateTests;
using FsBytes::PutLE;

// Two sets of tests drive the template models from different sources. The first feeds hand-made
// bytes from a MemoryTarget and checks which rows appear. The second opens a real image through
// ImageDisk and StorageDevice and takes the expected numbers from the text that command line tools
// print about it. That image is built on the first call of exFatVolume() and shared by the later
// tests, so the test that writes works on its own copy. In both sets a model is first moved with
// setOffset(), and its rows are then looked up by title.
class ExFatEntryTest : public TemplateLocaleTest {};

TEST_F(ExFatEntryTest, TypeByteSelectsTheLayout)
{
    struct Case {
        quint8 type;
        const char* group;
        // Counts the rows directly under the group. Rows nested deeper, such as "In use" below
        // "Entry type", are not part of it.
        int rows;
    } cases[] = {
        {0x81, "Allocation Bitmap Entry", 5},  {0x82, "Up-Case Table Entry", 6},
        {0x83, "Volume Label Entry", 4},       {0x85, "File Directory Entry", 14},
        {0xA0, "Volume GUID Entry", 6},        {0xC0, "Stream Extension Entry", 10},
        {0xC1, "File Name Entry", 3},          {0x84, "Primary Directory Entry", 7},
        {0x86, "Primary Directory Entry", 7},  {0x9F, "Primary Directory Entry", 7},
        {0xA1, "Primary Directory Entry", 7},  {0xBF, "Primary Directory Entry", 7},
        {0xC2, "Secondary Directory Entry", 5}, {0xFF, "Secondary Directory Entry", 5},
        // Deleted entries and the end mark keep only their category bit.
        {0x05, "Primary Directory Entry", 7},  {0x40, "Secondary Directory Entry", 5},
        {0x41, "Secondary Directory Entry", 5}, {0x00, "Primary Directory Entry", 7},
    };
    MemoryTarget target(1, 512);
    target.data.fill('\0');
    HexEditor::Storage storage(&target);
    ExFatEntryModel model(&storage);
    for (const Case& c : cases) {
        // Offset 64 is the third 32-byte slot of the sector. The byte changes behind the storage,
        // so discard() has to come before setOffset() for the model to see the new type.
        target.data[64] = char(c.type);
        storage.discard();
        model.setOffset(64, true);
        EXPECT_EQ(model.recordSize(), 32);
        ASSERT_EQ(rowNames(model), QStringList({QLatin1String(c.group)})) << int(c.type);
        EXPECT_EQ(model.rowCount(model.index(0, 0)), c.rows) << c.group;
        EXPECT_EQ(ExFatEntryModel::kindName(c.type), QLatin1String(c.group));
        EXPECT_TRUE(model.expandedRows().isEmpty()) << "the group is not opened by itself";
    }

    // The generic layouts show the three bits of the type byte, the checksum
    // of a primary entry as a number.
    target.data[64] = char(0x86);
    // Bytes 2 and 3 of the entry at 64 become 34 12. Read as little-endian that is 0x1234, or
    // 4660, which the row shows with a thousands separator.
    PutLE(target.data, 66, 0x1234, 2);
    storage.discard();
    model.setOffset(64, true);
    const QString primary = QStringLiteral("Primary Directory Entry");
    // 0x86 is 1000 0110 in binary: the top bit gives "In use" 1 and the bit below it gives
    // category 0.
    EXPECT_EQ(valueOf(rowAt(model, {primary, "Entry type", "In use"})), "1");
    EXPECT_EQ(valueOf(rowAt(model, {primary, "Entry type", "Category (0-primary, 1-secondary)"})), "0");
    EXPECT_EQ(valueOf(rowAt(model, {primary, "Set checksum"})), "4,660");

    // Where no whole entry can be read there is no tree.
    model.setOffset(500, true);
    // An entry at 500 would end at 532, beyond the 512 bytes of the target.
    EXPECT_EQ(model.rowCount(), 0);
    // The same offset gave a full tree just above, so the empty tree can only come from the failed
    // read. The discard() keeps bytes read earlier from hiding it.
    target.badReads.insert(0);
    storage.discard();
    model.setOffset(64, true);
    EXPECT_EQ(model.rowCount(), 0) << "an unreadable entry";
}

TEST_F(ExFatEntryTest, BootSectorIsTwentyOnePlainRows)
{
    MemoryTarget target(2, 512);
    HexEditor::Storage storage(&target);
    ExFatBootModel model(&storage);
    model.setOffset(0, true);
    EXPECT_EQ(model.rowCount(), 21);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_FALSE(model.nodeOf(rowNamed(model, "Root cluster"))->isLink) << "a plain number";
    EXPECT_TRUE(model.expandedRows().isEmpty());
    // A boot record at 513 would end at byte 1025, one past the two sectors of the target.
    model.setOffset(513, true);
    EXPECT_EQ(model.rowCount(), 0) << "no record, no tree";
    target.badReads.insert(1);
    model.setOffset(512, true);
    // Unlike the entry model, whose layout hangs on the type byte, the boot model has a fixed set
    // of rows. A failed read therefore leaves the titles in place and empties the values.
    EXPECT_EQ(model.rowCount(), 21) << "an unreadable sector keeps the rows";
    EXPECT_EQ(valueOf(rowNamed(model, "Total sectors")), "");
}

// ---- a volume made by mkfs.exfat

namespace {

// Longer than the 15 characters one name entry holds, so the root folder walk has to join several
// pieces. It goes into the shell script between single quotes and so must not contain one.
const QString kLongName = QStringLiteral("a long exfat file name that needs three name entries.bin");

struct ExFatVolume {
    // Owns the image on disk: the folder is removed together with this object, so path is valid
    // only as long as the volume lives.
    QTemporaryDir dir;
    QString path;
    QString dump;
    QString fls;
    // Turns true only after the script has succeeded and both listings have come back with text.
    // Tests assert it before they use the other fields.
    bool built = false;

    ExFatVolume()
    {
        path = dir.filePath(QStringLiteral("e.img"));
        // The order matters: the source tree must exist before the populator copies it, and the
        // image must be sized and formatted before it is filled. Deleting gone.txt leaves entries
        // in the root folder whose in-use bit is cleared. The 9000 byte file gives a length that
        // is not a whole number of sectors.
        const QString script =
            QStringLiteral("mkdir -p src/FOLDER; printf 'hello\\n' > src/a.txt; head -c 9000 /dev/zero > 'src/%1';"
                           "printf 'x\\n' > src/gone.txt; printf 'y\\n' > src/FOLDER/in.txt;"
                           "truncate -s 8M e.img; mkfs.exfat -L PEERS e.img >/dev/null;"
                           "python3 '%2' e.img src --delete gone.txt")
                .arg(kLongName, QStringLiteral(TEST_SOURCE_DIR "/fixtures/exfat_populate.py"));
        if (!HexFakes::shell(dir, script))
            return;
        dump = HexFakes::output(QStringLiteral("dump.exfat"), {path});
        fls = HexFakes::output(QStringLiteral("fls"), {QStringLiteral("-f"), QStringLiteral("exfat"), path});
        built = !dump.isEmpty() && !fls.isEmpty();
    }

    // The key must match the wording of dump.exfat to the letter, including its uneven spacing
    // before brackets.
    quint64 dumped(const char* key) const { return quint64(HexFakes::numberAfter(dump, QLatin1String(key))); }
    quint64 rootOffset() const
    {
        // Clusters are numbered from 2, hence the subtraction. For example, with the heap at
        // sector 4096, root cluster 5 and 3 bits per cluster, the sector is 4096 + (3 << 3) =
        // 4120. With 9 sector bits the byte offset is 4120 << 9 = 2109440.
        const quint64 sector = dumped("Cluster Heap Offset (sector offset):")
                               + ((dumped("Root Cluster (cluster offset):") - 2) << dumped("Sector per Cluster bits:"));
        return sector << dumped("Sector Size Bits:");
    }
};

const ExFatVolume& exFatVolume()
{
    static std::unique_ptr<ExFatVolume> made;
    // A failed build is kept as well and not tried again, so each caller has to check built.
    if (!made)
        made = std::make_unique<ExFatVolume>();
    return *made;
}

// Goes before the first use of exFatVolume(), because building the volume already runs several of
// these tools. The last line has no semicolon, as the place of use supplies it.
#define REQUIRE_EXFAT_TOOLS()                              \
    TOOLKIT_REQUIRE_TOOL("mkfs.exfat", "exfatprogs");      \
    TOOLKIT_REQUIRE_TOOL("dump.exfat", "exfatprogs");      \
    TOOLKIT_REQUIRE_TOOL("fsck.exfat", "exfatprogs");      \
    TOOLKIT_REQUIRE_TOOL("python3", "python3");            \
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");              \
    TOOLKIT_REQUIRE_TOOL("istat", "sleuthkit")

quint64 number(const Model& model, const QStringList& path)
{
    const QModelIndex index = rowAt(model, path);
    // ASSERT_TRUE cannot be used here because it needs a function that returns void. A missing row
    // is recorded as a failure and the function still returns a number.
    EXPECT_TRUE(index.isValid()) << path.join(QLatin1Char('/')).toStdString();
    const QString shown = valueOf(index);
    // Rows of type HexBytes show their value as bytes and the others as a formatted number, so
    // each kind needs its own parser.
    return index.data(Model::TypeRole).toInt() == HexBytes ? shownBytesNumber(shown) : shownNumber(shown);
}

} // namespace

class ExFatPeerTest : public TemplateLocaleTest {};

TEST_F(ExFatPeerTest, BootSectorAgreesWithDumpExfat)
{
    REQUIRE_EXFAT_TOOLS();
    const ExFatVolume& volume = exFatVolume();
    ASSERT_TRUE(volume.built);
    // Disk, storage and model each build on the one before. As locals they are destroyed in
    // reverse order, so none outlives what it reads from.
    HexFakes::ImageDisk disk(volume.path);
    ASSERT_NE(disk.device, nullptr);
    HexEditor::StorageDevice storage(disk.device);
    ExFatBootModel model(&storage);
    model.setOffset(0, true);
    // Each pair holds the row title in the template and the label that dump.exfat prints before
    // the same value.
    const QPair<const char*, const char*> rows[] = {
        {"Total sectors", "Volume Length(sectors):"},
        {"FAT first sector", "FAT Offset(sector offset):"},
        {"FAT total sectors", "FAT Length(sectors):"},
        // The first sector of the cluster heap.
        {"Reserved sectors", "Cluster Heap Offset (sector offset):"},
        {"Total clusters", "Cluster Count:"},
        {"Root cluster", "Root Cluster (cluster offset):"},
        {"Bytes per sector shift", "Sector Size Bits:"},
        {"Sectors per cluster shift", "Sector per Cluster bits:"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(number(model, {QLatin1String(row.first)}), volume.dumped(row.second)) << row.first;
    // The number is padded to eight lower-case hex digits to match the printed form: 0x1a2b would
    // become 0x00001a2b.
    EXPECT_EQ(QStringLiteral("0x%1").arg(number(model, {QStringLiteral("Serial number")}), 8, 16, QLatin1Char('0')),
              QRegularExpression(QStringLiteral("Volume Serial:\\s+(0x[0-9a-f]+)")).match(volume.dump).captured(1));
    EXPECT_EQ(valueOf(rowNamed(model, "File system")), "EXFAT   ");
    EXPECT_EQ(number(model, {QStringLiteral("Number of FATs")}), 1u);
    EXPECT_EQ(valueOf(rowNamed(model, "Signature (55 AA)")), "55 AA");
}

TEST_F(ExFatPeerTest, RootFolderEntriesAgreeWithDumpExfatFlsAndIstat)
{
    REQUIRE_EXFAT_TOOLS();
    const ExFatVolume& volume = exFatVolume();
    ASSERT_TRUE(volume.built);
    HexFakes::ImageDisk disk(volume.path);
    ASSERT_NE(disk.device, nullptr);
    HexEditor::StorageDevice storage(disk.device);
    ExFatEntryModel model(&storage);

    // Entry by entry to the end mark: each file set's name from its name
    // entries, its size and first cluster from its stream extension.
    struct File {
        QString name;
        quint64 size = 0;
        quint64 cluster = 0;
        bool directory = false;
        bool deleted = false;
    };
    // The last element is the file set being read. Stream and name entries follow their file entry
    // on disk, so they are added to that element.
    QList<File> files;
    QStringList kinds;
    const quint64 root = volume.rootOffset();
    // Stops after 64 entries, or 2048 bytes, even if no end mark turns up. The walk is linear and
    // does not follow the cluster chain.
    for (quint64 at = root; at < root + 64 * 32; at += 32) {
        model.setOffset(at, true);
        ASSERT_EQ(model.rowCount(), 1);
        const QString kind = model.index(0, 0).data().toString();
        // The raw byte is needed because the group title is not unique: a deleted file entry
        // (0x05) and the end mark (0x00) both show as "Primary Directory Entry".
        const quint8 type = quint8(model.primaryRecord().at(0));
        // Must come before the title is collected. Otherwise the end mark would add "Primary
        // Directory Entry" to kinds and satisfy the later check for the deleted file without any
        // such file.
        if (type == 0)
            break;
        kinds << kind;
        if (kind == QLatin1String("Volume Label Entry")) {
            EXPECT_EQ(valueOf(rowAt(model, {kind, "Volume label"})),
                      volume.dump.section(QStringLiteral("Volume label:"), 1).section(QLatin1Char('\n'), 0, 0).trimmed());
            EXPECT_EQ(number(model, {kind, "Character count (max 11)"}), volume.dumped("Volume label character count:"));
        } else if (kind == QLatin1String("Allocation Bitmap Entry")) {
            EXPECT_EQ(number(model, {kind, "First cluster"}), volume.dumped("Bitmap start cluster:"));
            EXPECT_EQ(number(model, {kind, "Data length"}), volume.dumped("Bitmap size:"));
        } else if (kind == QLatin1String("Up-Case Table Entry")) {
            EXPECT_EQ(number(model, {kind, "First cluster"}), volume.dumped("Upcase table start cluster:"));
            EXPECT_EQ(number(model, {kind, "Data length"}), volume.dumped("Upcase table size:"));
        } else if (kind == QLatin1String("File Directory Entry") || type == 0x05) {
            File file;
            file.deleted = type == 0x05;
            // A deleted entry gets the generic layout, which has no attribute rows to look up, so
            // the flag is tested first.
            file.directory = !file.deleted && valueOf(rowAt(model, {kind, "File attributes", "Directory"})) == "1";
            files << file;
        } else if ((kind == QLatin1String("Stream Extension Entry") || type == 0x40) && !files.isEmpty()) {
            // A deleted stream (0x40) also has the generic layout, so its size and cluster stay 0.
            // Its name entries (0x41) match no branch and the name stays empty.
            if (!files.last().deleted) {
                files.last().size = number(model, {kind, "Data length"});
                files.last().cluster = number(model, {kind, "First cluster"});
                EXPECT_EQ(number(model, {kind, "Valid data length"}), files.last().size);
            }
        } else if ((kind == QLatin1String("File Name Entry")) && !files.isEmpty()) {
            files.last().name += valueOf(rowAt(model, {kind, "File name"}));
        }
    }
    EXPECT_EQ(kinds.mid(0, 3), QStringList({"Volume Label Entry", "Allocation Bitmap Entry", "Up-Case Table Entry"}));
    EXPECT_TRUE(kinds.contains(QLatin1String("Primary Directory Entry"))) << "the deleted file entry";
    EXPECT_TRUE(kinds.contains(QLatin1String("Secondary Directory Entry"))) << "its deleted stream and name";

    // fls names every live file; istat gives its size and first sector.
    const QRegularExpression line(QStringLiteral("^([rd])/[rd] (\\d+):\\t(.+)$"), QRegularExpression::MultilineOption);
    QMap<QString, int> fls;
    for (auto match = line.globalMatch(volume.fls); match.hasNext();) {
        const auto m = match.next();
        if (!m.captured(3).startsWith(QLatin1Char('$')) && !m.captured(3).contains(QLatin1String("(Volume Label Entry)")))
            fls.insert(m.captured(3), m.captured(2).toInt());
    }
    QStringList live;
    for (const File& file : files) {
        if (file.deleted)
            continue;
        live << file.name;
        ASSERT_TRUE(fls.contains(file.name)) << file.name.toStdString();
        const QString istat = HexFakes::output(
            QStringLiteral("istat"), {QStringLiteral("-f"), QStringLiteral("exfat"), volume.path, QString::number(fls.value(file.name))});
        EXPECT_EQ(quint64(HexFakes::numberAfter(istat, QStringLiteral("\nSize: "))), file.size) << file.name.toStdString();
        // The same cluster arithmetic as in rootOffset(), left in sectors because istat lists
        // sector numbers.
        const quint64 firstSector = volume.dumped("Cluster Heap Offset (sector offset):")
                                    + ((file.cluster - 2) << volume.dumped("Sector per Cluster bits:"));
        EXPECT_EQ(quint64(HexFakes::numberAfter(istat, QStringLiteral("Sectors:\n"))), firstSector) << file.name.toStdString();
        EXPECT_EQ(file.directory, file.name == QLatin1String("FOLDER"));
    }
    // QMap returns its keys in ascending order, so the names found by the walk are sorted before
    // the two lists are compared.
    live.sort();
    EXPECT_EQ(live, fls.keys());
    EXPECT_TRUE(live.contains(kLongName));
}

TEST_F(ExFatPeerTest, LabelEditReadsBackInDumpExfatAndFsckStaysClean)
{
    REQUIRE_EXFAT_TOOLS();
    TOOLKIT_REQUIRE_TOOL("cmp", "diffutils");
    const ExFatVolume& volume = exFatVolume();
    ASSERT_TRUE(volume.built);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("edited.img"));
    // The shared volume stays untouched, both for the other tests and as the reference for the
    // byte comparison at the end.
    ASSERT_TRUE(QFile::copy(volume.path, path));
    HexFakes::ImageDisk disk(path);
    ASSERT_NE(disk.device, nullptr);
    HexEditor::StorageDevice storage(disk.device);
    ExFatEntryModel model(&storage);
    model.setEditable(true);
    QList<QPair<quint64, QByteArray>> undo;
    QObject::connect(&model, &Model::templateModified, [&](const QVariantList& changes) {
        // The signal carries a flat list of offset, bytes, offset, bytes, so each step takes two
        // elements.
        for (int i = 0; i + 1 < changes.size(); i += 2) {
            const quint64 offset = changes[i].toULongLong();
            const QByteArray bytes = changes[i + 1].toByteArray();
            // The old bytes must be read before the write replaces them. Prepending puts the
            // latest change first, so undoing runs backwards.
            undo.prepend({offset, storage.read(DiskArea(offset, quint64(bytes.size())), true)});
            storage.write(offset, bytes, true);
            model.onDataChanged(DiskArea(offset, quint64(bytes.size())));
        }
    });
    model.setOffset(volume.rootOffset(), true);
    const QString kind = QStringLiteral("Volume Label Entry");
    // Room for 11 UTF-16 units of two bytes. "EDITED" fills the first 12 bytes and the ten zeros
    // after it clear the rest of the field.
    QByteArray name(22, '\0');
    const QString label = QStringLiteral("EDITED");
    for (int i = 0; i < label.size(); ++i)
        PutLE(name, 2 * i, label.at(i).unicode(), 2);
    const QModelIndex text = rowAt(model, {kind, "Volume label"});
    const QModelIndex count = rowAt(model, {kind, "Character count (max 11)"});
    ASSERT_TRUE(text.isValid() && count.isValid());
    EXPECT_TRUE(model.setData(text.sibling(text.row(), Model::ValueColumn), name));
    // The character count is a field of its own, one byte with the value 6 here, and has to be set
    // along with the text.
    EXPECT_TRUE(model.setData(count.sibling(count.row(), Model::ValueColumn), QByteArray(1, char(label.size()))));
    // The tools open the image file by path, so the edits have to be committed before dump.exfat
    // runs.
    ASSERT_TRUE(storage.commit());
    const QString dump = HexFakes::output(QStringLiteral("dump.exfat"), {path});
    EXPECT_TRUE(dump.contains(QRegularExpression(QStringLiteral("Volume label:\\s+EDITED\\n")))) << dump.toStdString();
    EXPECT_EQ(HexFakes::numberAfter(dump, QStringLiteral("Volume label character count:")), 6);
    // The -n option checks without repairing, so fsck.exfat does not change the image that is
    // compared afterwards.
    EXPECT_FALSE(FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("fsck.exfat")), {QStringLiteral("-n"), path}).isNull());

    // One change for the text and one for the count; more would mean that an edit touched
    // something else.
    ASSERT_EQ(undo.size(), 2);
    for (const auto& step : undo)
        storage.write(step.first, step.second, true);
    ASSERT_TRUE(storage.commit());
    // Once the old bytes are back, the copy must equal the shared image byte for byte, which shows
    // that the edits changed nothing outside the recorded ranges.
    EXPECT_FALSE(FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("cmp")), {volume.path, path}).isNull());
}

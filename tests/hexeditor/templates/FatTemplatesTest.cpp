// The FAT boot sector and directory entry templates: their shapes, links and
// edge cases on sectors written here, and every compared row against minfo,
// fsstat, fls, istat and mshowfat on volumes mkfs.fat made and mtools filled
// (512- and 4096-byte sectors). Edits saved through the templates read back in
// minfo and mdir with fsck.fat still clean, and undoing them restores the bytes.

#include "TemplateTestSupport.h"

#include "../KernelFakes.h"
#include "../MemoryTarget.h"
#include "StorageKinds.h"
#include "templates/FatBootModel.h"
#include "templates/FatDirEntryModel.h"

#include "CVolume.h"

#include <QFile>
#include <QRegularExpression>

#include <memory>

using namespace HexEditor::Templates;
using namespace TemplateTests;
using FsBytes::PutLE;

namespace {

// Builds one 512-byte boot sector with the fields the FAT32 tests compute with. Bytes per sector
// is fixed at 512 even when the storage has larger sectors, and the backup sector number is fixed
// at 6. Everything not written stays zero, so the media descriptor at byte 21 shows as 0x00 and
// the total sector count is 0 until a test fills it in.
QByteArray fat32Sector(quint32 rootCluster, quint16 reserved, quint8 fats, quint32 perFat, quint8 perCluster)
{
    QByteArray boot(512, '\0');
    boot.replace(3, 8, QByteArray("mkfs.fat"));
    PutLE(boot, 11, 512, 2);
    boot[13] = char(perCluster);
    PutLE(boot, 14, reserved, 2);
    boot[16] = char(fats);
    PutLE(boot, 36, perFat, 4);
    PutLE(boot, 44, rootCluster, 4);
    PutLE(boot, 50, 6, 2);
    boot[510] = char(0x55);
    boot[511] = char(0xAA);
    return boot;
}

// Returns null for a path that names no row, so a caller has to check the result before reading
// its link fields, unless an earlier check has already proved that the row exists.
const Node* nodeAt(const Model& model, const QStringList& path)
{
    const QModelIndex index = rowAt(model, path);
    return index.isValid() ? model.nodeOf(index) : nullptr;
}

// A directory entry: eleven name bytes, attributes, first cluster and size.
QByteArray shortEntry(const QByteArray& name11, quint8 attributes, quint32 cluster = 0, quint32 size = 0)
{
    // The name is padded with blanks to eleven bytes and cut if longer, so "PEERS" fills eight
    // name and three extension bytes. The cluster number is split into two 16-bit halves:
    // 0x00012345 puts 1 at byte 20 and 0x2345 at byte 26.
    QByteArray entry(32, '\0');
    entry.replace(0, 11, name11.leftJustified(11, ' ', true));
    entry[11] = char(attributes);
    PutLE(entry, 20, cluster >> 16, 2);
    PutLE(entry, 26, cluster & 0xFFFF, 2);
    PutLE(entry, 28, size, 4);
    return entry;
}

// A long-name entry holding up to 13 characters of text.
QByteArray longEntry(quint8 sequence, const QString& text, quint8 attributes = 0x0F)
{
    // Starting from 0xFF gives unused character slots the 0xFFFF filler that long-name entries
    // carry. The bytes that are not text, which are type, checksum and the cluster word, then have
    // to be cleared one by one.
    QByteArray entry(32, char(0xFF));
    entry[0] = char(sequence);
    entry[11] = char(attributes);
    entry[12] = 0;
    entry[13] = 0;
    entry[26] = 0;
    entry[27] = 0;
    // The 13 UTF-16 characters of a long entry lie in three separate runs, given here as byte
    // offset and character count: 5 + 6 + 2.
    const int runs[][2] = {{1, 5}, {14, 6}, {28, 2}};
    int k = 0;
    for (const auto& run : runs)
        for (int i = 0; i < run[1]; ++i, ++k) {
            // The character right after the text becomes a zero terminator and later slots keep
            // 0xFFFF. With "me.txt", k = 0 to 5 write letters, k = 6 writes the zero and k = 7 to
            // 12 are left alone. A text of exactly 13 characters gets no terminator.
            if (k <= text.size())
                PutLE(entry, run[0] + 2 * i, k < text.size() ? text.at(k).unicode() : 0, 2);
        }
    return entry;
}

} // namespace

// ---- the boot sectors on sectors written here

class FatBootTest : public TemplateLocaleTest {};

// The two boot models behave differently without a record: the FAT12/16 tree keeps its rows with
// empty values, while the FAT32 tree disappears. Both report the two parameter block groups as
// expanded, and for FAT12/16 this has to hold at readable and unreadable positions alike.
TEST_F(FatBootTest, FatTreeStandsWithoutARecordAndKeepsItsGroupsOpen)
{
    // A single 256-byte sector is the whole storage, so a 512-byte boot sector cannot fit at any
    // position.
    MemoryTarget tiny(1, 256);
    HexEditor::Storage small(&tiny);
    FatBootModel fat(&small);
    Fat32BootModel fat32(&small);
    fat.setOffset(0, true);
    fat32.setOffset(0, true);
    EXPECT_EQ(rowNames(fat), QStringList({"JMP instruction", "OEM ID", "BIOS Parameter Block",
                                          "Extended BIOS Parameter Block", "Bootstrap code", "Signature (55 AA)"}));
    EXPECT_EQ(valueOf(rowAt(fat, {"BIOS Parameter Block", "Bytes per sector"})), "") << "no record, no values";
    EXPECT_EQ(fat32.rowCount(), 0) << "FAT32 builds no tree without its record";

    MemoryTarget target(4, 512);
    target.data.replace(512, 512, fat32Sector(2, 32, 2, 1000, 8));
    HexEditor::Storage storage(&target);
    FatBootModel model(&storage);
    const QList<QPair<int, int>> groups{{2, 0}, {3, 0}};
    EXPECT_EQ(model.expandedRows(), groups) << "from the constructor on";
    // The storage is 4 * 512 = 2048 bytes long. A record at 1536 ends exactly at the end and still
    // fits; at 1537 it is one byte too long, and the rows must stay all the same.
    for (quint64 offset : {quint64(0), quint64(512), quint64(1536), quint64(1537)}) {
        model.setOffset(offset, true);
        EXPECT_EQ(model.expandedRows(), groups) << offset;
        EXPECT_EQ(model.rowCount(model.index(2, 0)), 12) << offset;
        EXPECT_EQ(model.rowCount(model.index(3, 0)), 6) << offset;
    }
    model.setOffset(512, true);
    EXPECT_EQ(valueOf(rowAt(model, {"BIOS Parameter Block", "Reserved sectors"})), "32");
    EXPECT_EQ(valueOf(rowAt(model, {"BIOS Parameter Block", "Media descriptor"})), "0x00");
    EXPECT_EQ(valueOf(rowNamed(model, "Signature (55 AA)")), "55 AA");

    Fat32BootModel model32(&storage);
    EXPECT_EQ(model32.columnCount(), 4);
    model32.setOffset(512, true);
    // The primary and the copy are set separately, told apart by the second argument. Here both
    // point at the same sector, which is enough for the full tree.
    model32.setOffset(512, false);
    EXPECT_EQ(model32.expandedRows(), groups);
    EXPECT_EQ(model32.rowCount(model32.index(2, 0)), 19);
    model32.setOffset(1537, false);
    EXPECT_EQ(model32.rowCount(), 0) << "a copy that does not fit suppresses the tree";
}

// Root folder and backup links from a FAT32 sector, counted from the primary
// position in the storage's sectors; a target outside the volume is no link.
TEST_F(FatBootTest, Fat32LinksLeadToTheRootFolderAndTheBackup)
{
    struct Case {
        const char* what;
        quint32 storageSectorSize;
        quint64 position;      // of the boot sector, in storage bytes
        quint32 rootCluster;
        quint32 totalSectors;  // 0: no volume size to check against
        qint64 root;           // expected target, -1 no link
        qint64 backup;
    } cases[] = {
        {"the worked example", 512, 0, 2, 0, 1040384, 3072},
        {"cluster 5 of 8 sectors", 512, 0, 5, 0, 1040384 + 3 * 8 * 512, 3072},
        {"a volume further on the disk", 512, 64 * 512, 2, 0, 64 * 512 + 1040384, 64 * 512 + 3072},
        {"4096-byte storage sectors", 4096, 0, 2, 0, 2032 * 4096, 6 * 4096},
        {"root cluster 0 wraps far past the end", 512, 0, 0, 0, -1, 3072},
        {"root cluster past the volume's sectors", 512, 0, 200, 2100, -1, 3072},
    };
    // In the first case the data area starts at sector 32 + 2 * 1000 = 2032, and cluster 2 is its
    // first cluster, so the root lies at 2032 * 512 = 1040384. Cluster 5 is three clusters of 8
    // sectors further on. The backup is sector 6, at 3072. Cluster 200 would start at 2032 + 198 *
    // 8 = 3616, past a volume of 2100 sectors.
    for (const Case& c : cases) {
        // Sizes of 4 MiB and 16 MiB keep the expected targets inside the storage, the farthest
        // being 2032 * 4096 = 8323072. A missing link therefore comes from the cluster number and
        // not from a storage that is too small.
        MemoryTarget target(c.storageSectorSize == 512 ? 8192 : 4096, c.storageSectorSize);
        QByteArray boot = fat32Sector(c.rootCluster, 32, 2, 1000, 8);
        // Byte 32 holds the 32-bit total sector count. Zero leaves the model without a volume
        // size, so a target can then be ruled out by the end of the storage alone.
        PutLE(boot, 32, c.totalSectors, 4);
        target.data.replace(int(c.position), 512, boot);
        HexEditor::Storage storage(&target);
        Fat32BootModel model(&storage);
        model.setOffset(c.position, true);
        model.setOffset(c.position, false);
        const Node* root = nodeAt(model, {"BIOS Parameter Block", "Root cluster"});
        const Node* backup = nodeAt(model, {"BIOS Parameter Block", "Backup Boot sector"});
        // These two checks stop the test on a missing row, because the lines below read through
        // the pointers.
        ASSERT_NE(root, nullptr) << c.what;
        ASSERT_NE(backup, nullptr) << c.what;
        EXPECT_EQ(root->isLink, c.root >= 0) << c.what;
        if (c.root >= 0) {
            EXPECT_EQ(root->linkTemplate, int(FatDirEntry)) << c.what;
            EXPECT_EQ(root->linkOffset, quint64(c.root)) << c.what;
            EXPECT_EQ(root->linkCopyOffset, root->linkOffset) << c.what << ": the copy is the same sector";
        }
        EXPECT_TRUE(backup->isLink) << c.what;
        EXPECT_EQ(backup->linkTemplate, int(Fat32Boot)) << c.what;
        EXPECT_EQ(backup->linkOffset, quint64(c.backup)) << c.what;
    }

    // An unreadable copy offers no targets of its own; the primary's stay.
    MemoryTarget target(8192, 512);
    target.data.replace(0, 512, fat32Sector(2, 32, 2, 1000, 8));
    // Reads of sector 6, where the copy is placed, fail. The position itself fits in the storage,
    // so the tree is still built with an empty copy record, unlike a copy that runs past the end.
    target.badReads.insert(6);
    HexEditor::Storage storage(&target);
    Fat32BootModel model(&storage);
    model.setOffset(0, true);
    model.setOffset(6 * 512, false);
    EXPECT_TRUE(model.copyRecord().isEmpty());
    const Node* root = nodeAt(model, {"BIOS Parameter Block", "Root cluster"});
    ASSERT_TRUE(root && root->isLink);
    EXPECT_EQ(root->linkOffset, 1040384u);
    EXPECT_GE(root->linkCopyOffset, storage.size()) << "a copy target no position accepts";
}

// ---- directory entries written here

class FatDirEntryTest : public TemplateLocaleTest {};

// Checks how the first entry decides how many entries form the record. In the sequence byte, bit
// 0x40 marks the first stored entry of a set and the low bits count its long entries: 0x42 gives
// two long entries plus the short one, 3 * 32 = 96 bytes. Without the mark, or with a count of
// zero, the record is a single entry. Long entries are recognized by their attributes, ignoring
// the two top bits, so 0x4F and 0x8F count like 0x0F.
TEST_F(FatDirEntryTest, RecordSizeAndGroupsFollowTheEntryAtThePosition)
{
    const QByteArray readme = shortEntry("README  TXT", 0x20);
    struct Case {
        const char* what;
        QByteArray bytes;
        int recordSize;
        QStringList groups;
    } cases[] = {
        {"a set of two long entries and its short one",
         longEntry(0x42, QStringLiteral("me.txt")) + longEntry(0x01, QStringLiteral("a long file n")) + readme, 96,
         {"Long entry (me.txt)", "Long entry (a long file n)", "Short entry (README.TXT)"}},
        {"a long entry from the middle of a set", longEntry(0x02, QStringLiteral("abcdefghijklm")) + readme, 32,
         {"Long entry (abcdefghijklm)"}},
        {"sequence 0x40 counts no further entry", longEntry(0x40, QStringLiteral("x")) + readme, 32,
         {"Long entry (x)"}},
        {"attribute 0x4F passes the long-name test", longEntry(0x01, QStringLiteral("y"), 0x4F), 32, {"Long entry (y)"}},
        {"attribute 0x8F passes the long-name test", longEntry(0x01, QStringLiteral("z"), 0x8F), 32, {"Long entry (z)"}},
        {"a volume label is a short entry", shortEntry("PEERS", 0x08), 32, {"Short entry (PEERS)"}},
        {"a folder's name has no dot", shortEntry("FOLDER", 0x10), 32, {"Short entry (FOLDER)"}},
        {"the end of a folder", QByteArray(32, '\0'), 32, {"Short entry (............)"}},
    };
    // The expected groups double as the expected row count and the expected expansion, since every
    // entry of a set has its own top-level row and starts open. An all-zero entry shows a dot for
    // each of its 8 + 3 zero bytes plus the separating dot, which makes twelve.
    for (const Case& c : cases) {
        MemoryTarget target(4, 512);
        target.data.replace(512, c.bytes.size(), c.bytes);
        HexEditor::Storage storage(&target);
        FatDirEntryModel model(&storage);
        model.setOffset(512, true);
        EXPECT_EQ(model.recordSize(), c.recordSize) << c.what;
        EXPECT_EQ(rowNames(model), c.groups) << c.what;
        QList<QPair<int, int>> expanded;
        for (int row = 0; row < c.groups.size(); ++row)
            expanded << qMakePair(row, 0);
        EXPECT_EQ(model.expandedRows(), expanded) << c.what;
    }
}

// The deletion mark overwrites the sequence byte, so a deleted long entry is read as if its count
// were real: 0xE5 & 0x3F = 37 long entries plus one short, 38 * 32 = 1216 bytes. The rows after
// the first are simply whatever entries follow.
TEST_F(FatDirEntryTest, DeletedLongEntryReadsThirtyEightEntriesOrNothing)
{
    // 0xE5 has bit 0x40 set and counts 37 more entries.
    MemoryTarget target(8, 512);
    target.data.fill('\0');
    QByteArray deleted = longEntry(0xE5, QStringLiteral("gone"));
    target.data.replace(512, 32, deleted);
    // The second entry is a deleted short one. Its first name byte is 0xE5 as well and is shown as
    // the Latin-1 character with that code.
    target.data.replace(544, 32, shortEntry("\xE5ONE    TXT", 0x20));
    HexEditor::Storage storage(&target);
    FatDirEntryModel model(&storage);
    model.setOffset(512, true);
    EXPECT_EQ(model.recordSize(), 1216);
    ASSERT_EQ(model.rowCount(), 38);
    EXPECT_EQ(model.index(0, 0).data().toString(), "Long entry (gone)");
    EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("Short entry (\u00E5ONE.TXT)"));
    EXPECT_EQ(model.index(37, 0).data().toString(), "Short entry (............)");

    // Near the end the whole set does not fit: no rows, the size stays.
    model.setOffset(8 * 512 - 64, true);
    model.setOffset(8 * 512 - 64, true);
    target.data.replace(8 * 512 - 64, 32, deleted);
    model.setOffset(8 * 512 - 64, true);
    EXPECT_EQ(model.recordSize(), 1216);
    EXPECT_EQ(model.rowCount(), 0);

    // Past the end nothing is built at all.
    model.setOffset(8 * 512 - 16, true);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(FatDirEntryTest, ShortEntryRowsShowTheFields)
{
    MemoryTarget target(2, 512);
    // Attribute 0x21 combines read only (0x01) and archive (0x20). The cluster 0x00012345 shows as
    // two separate rows, 1 for the high word and 0x2345 = 9,029 for the low word.
    QByteArray entry = shortEntry("README  TXT", 0x21, 0x00012345, 1234567);
    // A packed time has the hour from bit 11, the minutes from bit 5 and the seconds in units of
    // two, so 5 stands for 10 seconds.
    PutLE(entry, 22, (14 << 11) | (30 << 5) | 5, 2);   // 14:30:10
    // A packed date counts its years from 1980, so 46 is 2026, with the month from bit 5 and the
    // day in the low five bits.
    PutLE(entry, 24, (46 << 9) | (12 << 5) | 16, 2);   // 2026-12-16
    target.data.replace(0, 32, entry);
    HexEditor::Storage storage(&target);
    FatDirEntryModel model(&storage);
    model.setOffset(0, true);
    const QString group = QStringLiteral("Short entry (README.TXT)");
    EXPECT_EQ(valueOf(rowAt(model, {group, "File name"})), "README  ");
    EXPECT_EQ(valueOf(rowAt(model, {group, "File extension"})), "TXT");
    EXPECT_EQ(valueOf(rowAt(model, {group, "Attributes", "Read only"})), "1");
    EXPECT_EQ(valueOf(rowAt(model, {group, "Attributes", "Archive"})), "1");
    EXPECT_EQ(valueOf(rowAt(model, {group, "Attributes", "Directory"})), "0");
    EXPECT_EQ(valueOf(rowAt(model, {group, "First cluster (high word)"})), "1");
    EXPECT_EQ(valueOf(rowAt(model, {group, "First cluster (low word)"})), "9,029");
    EXPECT_EQ(valueOf(rowAt(model, {group, "File size"})), "1,234,567");
    EXPECT_EQ(editValueOf(rowAt(model, {group, "Modified date/time"})), "2026-12-16 14:30:10");
    // A storage that is no volume has no clusters to lead to.
    EXPECT_FALSE(nodeAt(model, {group, "First cluster (low word)"})->isLink);
}

// ---- volumes made by mkfs.fat and filled by mtools

namespace {

// How one test volume is made: the FAT width and sector size go to mkfs.fat, the size goes to
// truncate. The name is also the image's file name and the suffix of the parameterized tests.
struct FatMaking {
    const char* name;
    int bits;
    quint32 sectorSize;
    const char* size;
};

// Tests select a volume by its index here, so the order matters: FatEditTest picks 1 and 4 by
// number. Adding a row also means enlarging the array in fatVolume and the range given to
// FatPeerTest.
const FatMaking kFats[] = {{"fat12", 12, 512, "1440K"},   {"fat16", 16, 512, "32M"}, {"fat16_4k", 16, 4096, "64M"},
                           {"fat32", 32, 512, "64M"},     {"fat32_4k", 32, 4096, "300M"}};

// These 40 characters need four long entries at 13 characters each, so the set with its short
// entry is five entries, 160 bytes. That makes walkFolder join several name parts and step over a
// long set.
const QString kThreeEntryName = QStringLiteral("a name long enough for three entries.txt");

// Owns the temporary folder with the image and the text the peer tools printed about it. The image
// lives as long as this object, and the tests sharing it must leave it unchanged, because the
// stored outputs describe it as it was made.
struct FatVolume {
    QTemporaryDir dir;
    QString name;
    QString path;
    quint32 sectorSize = 0;
    int bits = 0;
    QString minfo;
    QString fsstat;
    QString fls;
    bool built = false;

    // Makes the image with one shell script and then collects the tool outputs. The order of the
    // copies fixes the order of the root folder: the label, README.TXT next, and last a file that
    // is deleted again so that erased entries remain. On failure built stays false, and the tests
    // check it before they use the rest.
    explicit FatVolume(const FatMaking& making)
        : name(QLatin1String(making.name)), sectorSize(making.sectorSize), bits(making.bits)
    {
        path = dir.filePath(name + QStringLiteral(".img"));
        // One sector per cluster is forced on all but FAT12. On the two FAT32 volumes this yields
        // more than 65535 clusters, so the high word of a cluster number is really used: 64M is
        // 131072 sectors of 512 bytes, 300M is 76800 of 4096 bytes.
        const QString script =
            QStringLiteral("export MTOOLS_SKIP_CHECK=1 TZ=UTC; printf 'hello\\n' > t.txt; head -c 5000 /dev/zero > z.bin;"
                           "truncate -s %1 v.img; mkfs.fat -F %2 -S %3 %4 -n PEERS -i 1234ABCD v.img >/dev/null;"
                           "mcopy -i v.img t.txt ::README.TXT; mcopy -i v.img t.txt ::lower.txt;"
                           "mcopy -i v.img z.bin '::a long file name.txt'; mcopy -i v.img t.txt '::%5';"
                           "mmd -i v.img ::FOLDER; mcopy -i v.img t.txt '::FOLDER/inner file.txt';"
                           "mcopy -i v.img t.txt '::gone with the wind.txt'; mdel -i v.img '::gone with the wind.txt';"
                           "mv v.img '%6'")
                .arg(QLatin1String(making.size))
                .arg(making.bits)
                .arg(making.sectorSize)
                .arg(making.bits == 12 ? QString() : QStringLiteral("-s 1"), kThreeEntryName, path);
        if (!HexFakes::shell(dir, script))
            return;
        minfo = HexFakes::output(QStringLiteral("minfo"), {QStringLiteral("-i"), path, QStringLiteral("::")});
        fsstat = HexFakes::output(QStringLiteral("fsstat"), {QStringLiteral("-f"), QStringLiteral("fat"), path});
        fls = HexFakes::output(QStringLiteral("fls"), {QStringLiteral("-f"), QStringLiteral("fat"), path});
        built = !minfo.isEmpty() && !fsstat.isEmpty() && !fls.isEmpty();
    }

    // "** Root Directory: 132 - 163" (FAT12/16) or "*** Root Directory: 182 - 182"
    // (FAT32, inside the cluster area): the first sector fsstat names.
    quint64 rootSector() const
    {
        // The result is a sector number within the volume, to be multiplied by the volume's sector
        // size. Without a match the captured text is empty and the result is 0.
        return QRegularExpression(QStringLiteral("\\*+ Root Directory: (\\d+)")).match(fsstat).captured(1).toULongLong();
    }
};

// Builds each volume on first use and keeps it until the program ends, so several tests share one
// image. A failed build is kept too and not tried again; callers notice it through built.
const FatVolume& fatVolume(int kind)
{
    static std::unique_ptr<FatVolume> made[5];
    if (!made[kind])
        made[kind] = std::make_unique<FatVolume>(kFats[kind]);
    return *made[kind];
}

#define REQUIRE_FAT_TOOLS()                             \
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");     \
    TOOLKIT_REQUIRE_TOOL("fsck.fat", "dosfstools");     \
    TOOLKIT_REQUIRE_TOOL("mcopy", "mtools");            \
    TOOLKIT_REQUIRE_TOOL("minfo", "mtools");            \
    TOOLKIT_REQUIRE_TOOL("mshowfat", "mtools");         \
    TOOLKIT_REQUIRE_TOOL("fsstat", "sleuthkit");        \
    TOOLKIT_REQUIRE_TOOL("istat", "sleuthkit")

// minfo's "key: value" or "key=value" of one line, as text.
QString minfoValue(const QString& minfo, const QString& key)
{
    // The key is escaped because some keys hold parentheses, such as "reserved (boot) sectors",
    // and anchored to the start of a line so that a short key like "heads" cannot match inside
    // another line.
    const QRegularExpression pattern(QStringLiteral("^%1\\s*[:=]\\s*(.*)$").arg(QRegularExpression::escape(key)),
                                     QRegularExpression::MultilineOption);
    QString value = pattern.match(minfo).captured(1);
    // Just the quotes are removed. Blanks inside them stay, which the comparisons of padded fields
    // such as the 11-character volume label depend on.
    if (value.startsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2);
    return value;
}

// A key that minfo did not print gives an empty text and so 0, the same as a real zero.
quint64 minfoNumber(const QString& minfo, const QString& key)
{
    // "512 bytes", "1 sectors", "0xf8": the first word.
    const QString text = minfoValue(minfo, key).section(QLatin1Char(' '), 0, 0);
    return text.startsWith(QLatin1String("0x")) ? text.mid(2).toULongLong(nullptr, 16) : text.toULongLong();
}

// One directory entry set as the template shows it from its first entry.
struct ShownEntry {
    QString name;      // the long name, else the 8.3 name
    quint32 cluster = 0;
    quint32 size = 0;
    bool isLink = false;
    int linkTemplate = -1;
    quint64 linkOffset = 0;
    bool deleted = false;
};

// Walks a folder's entries from offset with the template, set by set, up to
// the end mark or count entries.
QList<ShownEntry> walkFolder(FatDirEntryModel& model, quint64 offset, int count)
{
    QList<ShownEntry> entries;
    const quint64 end = offset + quint64(count) * 32;
    while (offset < end) {
        model.setOffset(offset, true);
        const QByteArray record = model.primaryRecord();
        if (record.isEmpty() || record.at(0) == 0)
            break;
        ShownEntry shown;
        shown.deleted = quint8(record.at(0)) == 0xE5;
        // A deleted set's first entry counts 37 more: walk it entry by entry.
        const int groups = shown.deleted ? 1 : model.rowCount();
        QString longName;
        // The parts of a long name are stored last part first, so reading the rows from the bottom
        // up joins them in reading order: "a long file n" and then "ame.txt". The prefix "Long
        // entry (" is 12 characters and the closing bracket makes 13.
        for (int row = groups - 1; row >= 0; --row) {
            const QString group = model.index(row, 0).data().toString();
            if (group.startsWith(QLatin1String("Long entry (")))
                longName += group.mid(12, group.size() - 13);
        }
        // In a live set the last row is the short entry, which holds the cluster and size. For a
        // deleted set it is the first row, so a deleted long entry adds nothing to the list and
        // the deleted short entry is added when the walk reaches it.
        const QModelIndex last = model.index(groups - 1, 0);
        const QString group = last.data().toString();
        if (group.startsWith(QLatin1String("Short entry ("))) {
            shown.name = longName.isEmpty() ? group.mid(13, group.size() - 14) : longName;
            // The shift binds tighter than the bitwise or, so the high word moves up 16 bits
            // before the low word is joined to it.
            shown.cluster = quint32(shownNumber(valueOf(rowNamed(model, "First cluster (low word)", last))))
                            | quint32(shownNumber(valueOf(rowNamed(model, "First cluster (high word)", last)))) << 16;
            shown.size = quint32(shownNumber(valueOf(rowNamed(model, "File size", last))));
            const Node* link = model.nodeOf(rowNamed(model, "First cluster (low word)", last));
            shown.isLink = link->isLink;
            shown.linkTemplate = link->linkTemplate;
            shown.linkOffset = link->linkOffset;
            entries << shown;
        }
        // A live set is skipped as a whole, for example 96 bytes for two long entries and a short
        // one. A deleted entry reports a size counted from its 0xE5 byte, so it is passed 32 bytes
        // at a time.
        offset += shown.deleted ? 32 : quint64(model.recordSize());
    }
    return entries;
}

// fls's names and addresses of the root's live files ("r/r 4:\tREADME.TXT").
QMap<QString, int> flsFiles(const QString& fls)
{
    QMap<QString, int> files;
    const QRegularExpression line(QStringLiteral("^[rd]/[rd] (\\d+):\\t(.+)$"), QRegularExpression::MultilineOption);
    auto match = line.globalMatch(fls);
    while (match.hasNext()) {
        const auto m = match.next();
        if (!m.captured(2).contains(QLatin1String("(Volume Label Entry)")))
            files.insert(m.captured(2).toUpper(), m.captured(1).toInt());
    }
    return files;
}

// Gives the first volume found on the image, or null when there is no device or no volume on it.
CVolume* volumeOf(const HexFakes::ImageDisk& disk)
{
    return disk.device && disk.device->GetVolumeCount() > 0 ? disk.device->GetVolume(0) : nullptr;
}

} // namespace

class FatPeerTest : public TemplateLocaleTest, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Volumes, FatPeerTest, ::testing::Range(0, 5),
                         [](const ::testing::TestParamInfo<int>& info) { return kFats[info.param].name; });

// Compares the rows by their shown text, turned back into numbers, so the formatting is tested
// along with the decoding. FAT32 volumes also have their backup sector compared row by row.
TEST_P(FatPeerTest, BootSectorAgreesWithMinfoAndItsLinksWithFsstat)
{
    REQUIRE_FAT_TOOLS();
    const FatVolume& volume = fatVolume(GetParam());
    ASSERT_TRUE(volume.built);
    const std::string where = volume.name.toStdString();
    HexFakes::ImageDisk disk(volume.path, volume.sectorSize);
    ASSERT_NE(disk.device, nullptr);
    HexEditor::StorageDevice storage(disk.device);
    const bool fat32 = volume.bits == 32;
    std::unique_ptr<Model> model;
    if (fat32)
        model = std::make_unique<Fat32BootModel>(&storage);
    else
        model = std::make_unique<FatBootModel>(&storage);
    model->setOffset(0, true);
    // The backup lies where minfo says.
    const quint64 backup = minfoNumber(volume.minfo, QStringLiteral("backup boot sector")) * volume.sectorSize;
    model->setOffset(backup, false);
    const QModelIndex bpb = rowNamed(*model, "BIOS Parameter Block");
    const QModelIndex ebpb = rowNamed(*model, "Extended BIOS Parameter Block");
    ASSERT_TRUE(bpb.isValid() && ebpb.isValid()) << where;
    // Besides returning the number, this checks on FAT32 that the copy column shows the same text
    // as the primary. Rows shown as raw bytes need their own conversion, chosen by the row's type.
    auto number = [&](const QModelIndex& group, const char* row) {
        const QModelIndex index = rowNamed(*model, QLatin1String(row), group);
        EXPECT_TRUE(index.isValid()) << where << " " << row;
        const QString shown = valueOf(index);
        if (fat32) {
            EXPECT_EQ(valueOf(index, Model::CopyValueColumn), shown) << where << " the backup of " << row;
        }
        return index.data(Model::TypeRole).toInt() == HexBytes ? shownBytesNumber(shown) : shownNumber(shown);
    };
    const QPair<const char*, const char*> bpbRows[] = {
        {"Bytes per sector", "sector size"},   {"Sectors per cluster", "cluster size"},
        {"Reserved sectors", "reserved (boot) sectors"}, {"Number of FATs", "fats"},
        {"Media descriptor", "media descriptor byte"},   {"Sectors per track", "sectors per track"},
        {"Number of heads", "heads"},          {"Hidden sectors", "hidden sectors"}};
    for (const auto& row : bpbRows)
        EXPECT_EQ(number(bpb, row.first), minfoNumber(volume.minfo, QLatin1String(row.second))) << where << " " << row.first;
    if (fat32) {
        const QPair<const char*, const char*> rows[] = {
            {"Total sectors", "big size"},       {"Sectors per FAT", "Big fatlen"},
            {"Extended flags", "Extended flags"}, {"Version", "FS version"},
            {"Root cluster", "rootCluster"},      {"System Information sector", "infoSector location"},
            {"Backup Boot sector", "backup boot sector"}};
        for (const auto& row : rows)
            EXPECT_EQ(number(bpb, row.first), minfoNumber(volume.minfo, QLatin1String(row.second))) << where << " " << row.first;
    } else {
        const QPair<const char*, const char*> rows[] = {
            {"Root entries", "max available root directory slots"}, {"Total sectors (small)", "small size"},
            {"Sectors per FAT", "sectors per fat"},                  {"Total sectors (large)", "big size"}};
        for (const auto& row : rows)
            EXPECT_EQ(number(bpb, row.first), minfoNumber(volume.minfo, QLatin1String(row.second))) << where << " " << row.first;
    }
    EXPECT_EQ(number(ebpb, "Physical drive"), minfoNumber(volume.minfo, QStringLiteral("physical drive id"))) << where;
    EXPECT_EQ(number(ebpb, "Extended signature"), minfoNumber(volume.minfo, QStringLiteral("dos4"))) << where;
    // Both sides are compared as lower-case hex text. The serial number 1234ABCD has no leading
    // zero, so the unpadded conversion gives all eight digits.
    EXPECT_EQ(QString::number(number(ebpb, "Serial number"), 16), minfoValue(volume.minfo, QStringLiteral("serial number")).toLower())
        << where;
    EXPECT_EQ(valueOf(rowNamed(*model, "Volume label", ebpb)), minfoValue(volume.minfo, QStringLiteral("disk label"))) << where;
    EXPECT_EQ(valueOf(rowNamed(*model, "File system", ebpb)), minfoValue(volume.minfo, QStringLiteral("disk type"))) << where;
    EXPECT_EQ(valueOf(rowNamed(*model, "OEM ID")), minfoValue(volume.minfo, QStringLiteral("banner"))) << where;
    if (!fat32)
        return;

    // The links go where fsstat puts the root folder and the backup.
    const Node* root = model->nodeOf(rowNamed(*model, "Root cluster", bpb));
    const Node* copy = model->nodeOf(rowNamed(*model, "Backup Boot sector", bpb));
    ASSERT_TRUE(root->isLink && copy->isLink) << where;
    EXPECT_EQ(root->linkOffset, volume.rootSector() * volume.sectorSize) << where;
    EXPECT_EQ(root->linkCopyOffset, root->linkOffset) << where;
    EXPECT_EQ(copy->linkOffset,
              quint64(HexFakes::numberAfter(volume.fsstat, QStringLiteral("** Backup Boot Sector:"))) * volume.sectorSize)
        << where;
}

// Walks the root folder with the template and looks up each live file in the peer tools: fls for
// the name and address, mshowfat for the first cluster, istat for the size and first sector. At
// the end the two lists of names must be equal, so neither side may show a file the other lacks.
TEST_P(FatPeerTest, RootFolderEntriesAgreeWithFlsIstatAndMshowfat)
{
    REQUIRE_FAT_TOOLS();
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    const FatVolume& volume = fatVolume(GetParam());
    ASSERT_TRUE(volume.built);
    const std::string where = volume.name.toStdString();
    HexFakes::ImageDisk disk(volume.path, volume.sectorSize);
    CVolume* kernelVolume = volumeOf(disk);
    ASSERT_NE(kernelVolume, nullptr) << where;
    HexEditor::StorageVolume storage(kernelVolume);

    // On FAT12/16 the root folder is a fixed area in front of the clusters, so its position is
    // taken from fsstat. On FAT32 it is an ordinary cluster chain and the link has to lead to the
    // same place.
    quint64 root = volume.rootSector() * volume.sectorSize;
    if (volume.bits == 32) {
        // Reached the way a user does: through the boot sector's link.
        Fat32BootModel boot(&storage);
        boot.setOffset(0, true);
        boot.setOffset(0, false);
        const Node* link = boot.nodeOf(rowAt(boot, {"BIOS Parameter Block", "Root cluster"}));
        ASSERT_TRUE(link && link->isLink) << where;
        EXPECT_EQ(link->linkOffset, root) << where;
        root = link->linkOffset;
    }
    FatDirEntryModel model(&storage);
    model.setOffset(root, true);
    EXPECT_EQ(rowNames(model), QStringList({"Short entry (PEERS)"})) << where << ": the label comes first";
    const QList<ShownEntry> entries = walkFolder(model, root, 64);
    const QMap<QString, int> fls = flsFiles(volume.fls);
    QStringList shownLive;
    for (const ShownEntry& entry : entries) {
        // The deletion mark replaces the first character of the short name, so the original name
        // cannot be looked up; the shown mark is all there is to check.
        if (entry.deleted) {
            EXPECT_TRUE(entry.name.startsWith(QChar(0xE5))) << where;
            continue;
        }
        // The label entry is left out here because flsFiles leaves it out too.
        if (entry.name == QLatin1String("PEERS"))
            continue;
        shownLive << entry.name.toUpper();
        const int address = fls.value(entry.name.toUpper(), -1);
        ASSERT_GE(address, 0) << where << " " << entry.name.toStdString();
        const std::string at = where + " " + entry.name.toStdString();
        // mshowfat prints the chain as "<first-last>" from the first cluster.
        const QString chain = HexFakes::output(QStringLiteral("mshowfat"),
                                               {QStringLiteral("-i"), volume.path, QStringLiteral("::/") + entry.name});
        EXPECT_EQ(quint64(HexFakes::numberAfter(chain, QStringLiteral("<"))), entry.cluster) << at;
        const QString istat = HexFakes::output(QStringLiteral("istat"),
                                               {QStringLiteral("-f"), QStringLiteral("fat"), volume.path, QString::number(address)});
        // A folder's entry stores a size of 0, while istat reports the space the folder takes, so
        // sizes are compared for files alone.
        if (!entry.name.startsWith(QLatin1String("FOLDER"))) {
            EXPECT_EQ(quint64(HexFakes::numberAfter(istat, QStringLiteral("\nSize: "))), entry.size) << at;
        }
        ASSERT_TRUE(entry.isLink) << at;
        EXPECT_EQ(entry.linkTemplate, int(None)) << at;
        EXPECT_EQ(entry.linkOffset,
                  quint64(HexFakes::numberAfter(istat, QStringLiteral("Sectors:\n"))) * volume.sectorSize)
            << at;
    }
    // The map returns its keys in sorted order, which is why the shown names are sorted before the
    // comparison.
    const QStringList flsLive = fls.keys();
    shownLive.sort();
    EXPECT_EQ(shownLive, flsLive) << where;
    EXPECT_TRUE(shownLive.contains(kThreeEntryName.toUpper())) << where;
    EXPECT_TRUE(volume.fls.contains(QLatin1String("* ")) && std::any_of(entries.begin(), entries.end(), [](const ShownEntry& e) {
        return e.deleted;
    })) << where << ": both see the deleted file";

    // The same entries seen in the partition give no links; a cluster past
    // the volume's last gives none either.
    HexEditor::StoragePartition partition(kernelVolume->GetPartition());
    FatDirEntryModel onPartition(&partition);
    const QList<ShownEntry> plain = walkFolder(onPartition, root, 64);
    ASSERT_EQ(plain.size(), entries.size()) << where;
    for (const ShownEntry& entry : plain)
        EXPECT_FALSE(entry.isLink) << where << " " << entry.name.toStdString();
}

// Tries the edges of the valid cluster range on one entry: 0 and 1 are below the first data
// cluster, 2 is the first, last is the highest accepted and last + 1 must already fail. Low and
// high word rows must agree, since together they name one cluster.
TEST_P(FatPeerTest, ClustersOutsideTheVolumeAreNoLinks)
{
    REQUIRE_FAT_TOOLS();
    const FatVolume& volume = fatVolume(GetParam());
    ASSERT_TRUE(volume.built);
    const std::string where = volume.name.toStdString();
    HexFakes::ImageDisk disk(volume.path, volume.sectorSize);
    CVolume* kernelVolume = volumeOf(disk);
    ASSERT_NE(kernelVolume, nullptr) << where;
    quint64 first = 0, last = 0;
    kernelVolume->GetClusterGeometry(&first, &last, nullptr);
    HexEditor::StorageVolume storage(kernelVolume);
    // A free slot of the root folder, edited in the cache only.
    const quint64 slot = volume.rootSector() * volume.sectorSize + 60 * 32;
    FatDirEntryModel model(&storage);
    const QPair<quint32, bool> cases[] = {{0, false}, {1, false}, {2, true}, {quint32(last), true},
                                          {quint32(last + 1), false}, {0x0FFFFFF7, false}};
    for (const auto& c : cases) {
        // The write has to take all 32 bytes, and the position is then set again so that the model
        // reads the new entry.
        ASSERT_EQ(storage.write(slot, shortEntry("EDGE    BIN", 0x20, c.first, 1), true), 32u);
        model.setOffset(slot, true);
        const Node* low = nodeAt(model, {"Short entry (EDGE.BIN)", "First cluster (low word)"});
        const Node* high = nodeAt(model, {"Short entry (EDGE.BIN)", "First cluster (high word)"});
        ASSERT_TRUE(low && high) << where;
        EXPECT_EQ(low->isLink, c.second) << where << " cluster " << c.first;
        EXPECT_EQ(high->isLink, c.second) << where << " cluster " << c.first;
        if (c.second) {
            EXPECT_EQ(low->linkOffset, kernelVolume->ClusterToSector(c.first) * volume.sectorSize) << where;
            EXPECT_LT(low->linkOffset, storage.size()) << where;
            EXPECT_EQ(high->linkOffset, low->linkOffset) << where;
        }
    }
    // Drops the pending writes. The image is shared with other tests and must not change.
    storage.discard();
}

// ---- edits saved through the templates

class FatEditTest : public TemplateLocaleTest, public ::testing::WithParamInterface<int> {};

// Index 1 is the 512-byte FAT16 volume and index 4 the 4096-byte FAT32 volume, so both boot models
// and both sector sizes are covered.
INSTANTIATE_TEST_SUITE_P(Edits, FatEditTest, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& info) { return kFats[info.param].name; });

// Works on a copy of the shared image. The edits go from a template through the storage cache into
// the file, are judged there by the peer tools, and are then reversed from the recorded old bytes.
// The untouched original serves as the reference at the end.
TEST_P(FatEditTest, LabelAndNameEditsReadBackInThePeersAndUndoRestoresTheBytes)
{
    REQUIRE_FAT_TOOLS();
    TOOLKIT_REQUIRE_TOOL("mdir", "mtools");
    TOOLKIT_REQUIRE_TOOL("cmp", "diffutils");
    const FatVolume& volume = fatVolume(GetParam());
    ASSERT_TRUE(volume.built);
    const std::string where = volume.name.toStdString();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("edited.img"));
    ASSERT_TRUE(QFile::copy(volume.path, path));
    const bool fat32 = volume.bits == 32;
    const quint64 root = volume.rootSector() * volume.sectorSize;

    HexFakes::ImageDisk disk(path, volume.sectorSize);
    ASSERT_NE(disk.device, nullptr);
    HexEditor::StorageDevice storage(disk.device);
    QList<QPair<quint64, QByteArray>> undo;
    // Every change list a template reports becomes pending edits, as the editor makes them.
    auto apply = [&](Model& model) {
        return QObject::connect(&model, &Model::templateModified, [&](const QVariantList& changes) {
            for (int i = 0; i + 1 < changes.size(); i += 2) {
                const quint64 offset = changes[i].toULongLong();
                const QByteArray bytes = changes[i + 1].toByteArray();
                undo.prepend({offset, storage.read(DiskArea(offset, quint64(bytes.size())), true)});
                storage.write(offset, bytes, true);
                model.onDataChanged(DiskArea(offset, quint64(bytes.size())));
            }
        });
    };
    // The given bytes replace a field, so callers pass them padded to its full length: 11 for the
    // label, 8 for a file name. The assertion leaves just this lambda when the row is missing, and
    // the test itself goes on.
    auto edit = [&](Model& model, const QModelIndex& row, const QByteArray& bytes, int column = Model::ValueColumn) {
        ASSERT_TRUE(row.isValid()) << where;
        EXPECT_TRUE(model.setData(row.sibling(row.row(), column), bytes)) << where << " " << row.data().toString().toStdString();
    };

    std::unique_ptr<Model> boot;
    if (fat32)
        boot = std::make_unique<Fat32BootModel>(&storage);
    else
        boot = std::make_unique<FatBootModel>(&storage);
    boot->setEditable(true);
    apply(*boot);
    boot->setOffset(0, true);
    // On the FAT32 volume the backup boot sector is sector 6, so this position makes the copy
    // column editable against the real backup.
    boot->setOffset(6 * volume.sectorSize, false);
    const QByteArray label("EDITED     ");
    edit(*boot, rowAt(*boot, {"Extended BIOS Parameter Block", "Volume label"}), label);
    if (fat32) {
        // fsck.fat compares the backup with the boot sector.
        edit(*boot, rowAt(*boot, {"Extended BIOS Parameter Block", "Volume label"}), label, Model::CopyValueColumn);
    }
    EXPECT_EQ(valueOf(rowAt(*boot, {"Extended BIOS Parameter Block", "Volume label"})), QString::fromLatin1(label));

    FatDirEntryModel entry(&storage);
    entry.setEditable(true);
    apply(entry);
    entry.setOffset(root, true);
    // The label is also stored as the first root folder entry, apart from the boot sector field.
    // minfo's "disk label" is checked against the boot sector and mdir's heading against this
    // entry, so both are changed.
    edit(entry, rowAt(entry, {"Short entry (PEERS)", "File name"}), "EDITED  ");
    EXPECT_EQ(rowNames(entry), QStringList({"Short entry (EDITED)"}));
    // The label takes one entry, and README.TXT was the first file copied and needs no long entry,
    // so it is the second entry, 32 bytes in.
    entry.setOffset(root + 32, true);
    ASSERT_EQ(rowNames(entry), QStringList({"Short entry (README.TXT)"})) << where;
    edit(entry, rowAt(entry, {"Short entry (README.TXT)", "File name"}), "RENAMED ");
    // Up to here the edits are pending in the storage. The peer tools open the image file
    // themselves, so they can see the edits only after this commit.
    ASSERT_TRUE(storage.commit()) << where;

    EXPECT_EQ(minfoValue(HexFakes::output(QStringLiteral("minfo"), {QStringLiteral("-i"), path, QStringLiteral("::")}),
                         QStringLiteral("disk label")),
              QString::fromLatin1(label)) << where;
    // Set for the whole process so that mdir inherits it, as the script that made the volume did
    // for its own mtools calls.
    qputenv("MTOOLS_SKIP_CHECK", "1");
    const QString mdir = HexFakes::output(QStringLiteral("mdir"), {QStringLiteral("-i"), path, QStringLiteral("::")});
    EXPECT_TRUE(mdir.contains(QLatin1String("Volume in drive : is EDITED"))) << where << mdir.toStdString();
    EXPECT_TRUE(mdir.contains(QRegularExpression(QStringLiteral("\\nRENAMED\\s+TXT ")))) << where << mdir.toStdString();
    EXPECT_FALSE(mdir.contains(QLatin1String("README"))) << where;
    // What counts is a result that is not null, whatever text the tool printed.
    EXPECT_FALSE(FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("fsck.fat")), {QStringLiteral("-n"), path}).isNull())
        << where << ": fsck.fat -n finds nothing to mend";

    // Undo, saved: byte for byte the volume mkfs.fat and mtools left.
    EXPECT_EQ(undo.size(), fat32 ? 4 : 3) << where;
    // Newest first, so that overlapping edits would also end at the oldest bytes. These writes go
    // straight to the storage and not through a model, so the list does not grow while it is being
    // walked.
    for (const auto& step : undo)
        storage.write(step.first, step.second, true);
    ASSERT_TRUE(storage.commit()) << where;
    // cmp prints nothing when the files are equal, so the test asks for a non-null result and not
    // for any text.
    EXPECT_FALSE(FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("cmp")), {volume.path, path}).isNull()) << where;
}

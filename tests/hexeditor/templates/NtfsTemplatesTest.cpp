// The NTFS boot sector and MFT record templates on volumes made by mkntfs
// (512- and 4096-byte sectors, 1 KiB and 4 KiB records, and 4 KiB records on
// 512-byte sectors) with files copied in by ntfscp: every compared row equals
// what ntfsinfo, fsstat and istat print. Template edits at stride ends are
// saved and undone, and the peers still read the records.

#include "TemplateTestSupport.h"

#include "../KernelFakes.h"
#include "../MemoryTarget.h"
#include "ByteFields.h"
#include "StorageKinds.h"
#include "templates/MftRecordModel.h"
#include "templates/NtfsBootModel.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

#include <memory>
#include <vector>

using namespace HexEditor::Templates;
using namespace TemplateTests;
using FsBytes::PutLE;

// ---- the boot sector on sectors written here

class NtfsBootTest : public TemplateLocaleTest {};

// One byte can't hold counts above 255, so values beyond 0x80 are read as negative exponents of
// two, while values up to and including 0x80 are plain counts.
TEST_F(NtfsBootTest, DecodesSectorsPerCluster)
{
    // 0xF4 is -12 as a signed byte, hence 2^12 = 4096, and 0xFF is -1, hence 2. 0xEB is -21 and
    // gives 2^21, the largest result expected here; one step further, 0xEA (-22) must decode to 0.
    // 0x80 sits on the border and has to stay 128 instead of becoming a power.
    const QPair<int, quint64> cases[] = {{0x08, 8}, {0x80, 128}, {0xF4, 4096}, {0xEB, 1u << 21}, {0xEA, 0},
                                         {0x00, 0}, {0x01, 1}, {0xFF, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(NtfsBootModel::sectorsPerCluster(quint8(c.first)), c.second) << c.first;
}

// Works on a storage in memory of 64 sectors with 4096 bytes each, the primary boot sector in
// sector 0 and its copy in sector 63. The two differ in sectors per cluster, so a link that mixes
// up primary, copy or the claimed sector size comes out as a different number.
TEST_F(NtfsBootTest, LinksCountFromThePrimaryPositionInStorageSectors)
{
    // A 4096-byte-sector disk whose boot sector claims 512-byte sectors.
    MemoryTarget target(64, 4096);
    QByteArray boot(512, '\0');
    boot.replace(3, 8, QByteArray("NTFS    "));
    // Byte 11 holds the bytes per sector, byte 13 the sectors per cluster, and bytes 48 and 56 the
    // clusters of $MFT and $MFTMirr. The claimed 512 contradicts the storage's 4096 on purpose,
    // because the links must follow the storage.
    PutLE(boot, 11, 512, 2);
    boot[13] = char(0xF4); // 4096 sectors per cluster
    PutLE(boot, 48, 3, 8);
    PutLE(boot, 56, 5, 8);
    QByteArray copy = boot;
    // With 8 in place of 4096 sectors per cluster, the same $MFT cluster 3 leads to 4096 * 3 * 8 =
    // 98304 for the copy and to 4096 * 3 * 4096 = 50331648 for the primary.
    copy[13] = 8;
    target.data.replace(0, 512, boot);
    target.data.replace(63 * 4096, 512, copy);
    HexEditor::Storage storage(&target);
    NtfsBootModel model(&storage);
    EXPECT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(Model::CopyValueColumn, Qt::Horizontal).toString(), "Copy Value");
    model.setOffset(0, true);
    model.setOffset(63 * 4096, false);

    EXPECT_EQ(rowNames(model), QStringList({"JMP instruction", "OEM ID", "BIOS Parameter Block", "Bootstrap code",
                                            "Signature (55 AA)"}));
    // Row 2 at the top level is the BIOS Parameter Block, the group that holds the fields checked
    // below.
    EXPECT_EQ(model.expandedRows(), (QList<QPair<int, int>>{{2, 0}}));
    EXPECT_EQ(model.rowCount(model.index(2, 0)), 19);
    const Node* mft = model.nodeOf(rowAt(model, {"BIOS Parameter Block", "$MFT cluster number"}));
    EXPECT_EQ(mft->linkTemplate, int(MftRecord));
    EXPECT_EQ(mft->linkOffset, 4096u * 3 * 4096);
    EXPECT_EQ(mft->linkCopyOffset, 4096u * 3 * 8) << "the copy's link also counts from the primary position";
    EXPECT_EQ(model.nodeOf(rowAt(model, {"BIOS Parameter Block", "$MFTMirr cluster number"}))->linkOffset,
              4096u * 5 * 4096);
    EXPECT_EQ(valueOf(rowAt(model, {"BIOS Parameter Block", "Sectors per cluster"}), Model::CopyValueColumn), "8");

    // An unreadable copy keeps the tree, with its links on the primary position.
    target.badReads.insert(63);
    // Sector 1 is all zeros, so its $MFT link adds nothing to the position it starts from. The
    // copy's link is therefore expected to be 4096, the primary position itself, and neither 0 nor
    // the copy's own position.
    model.setOffset(4096, true);
    model.setOffset(63 * 4096, false);
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_TRUE(model.copyRecord().isEmpty());
    EXPECT_EQ(model.nodeOf(rowAt(model, {"BIOS Parameter Block", "$MFT cluster number"}))->linkCopyOffset, 4096u);

    // From here only 511 bytes are left on the storage, one fewer than a boot sector needs.
    model.setOffset(64 * 4096 - 511, false);
    EXPECT_EQ(model.rowCount(), 0) << "a copy past the end leaves no tree";
}

// ---- volumes made by mkntfs

namespace {

// 4 KiB records on 512-byte sectors: mkntfs ties the record size to the
// sector size, so a 4096-byte-sector volume is told that its sectors are 512.
bool shrinkSectors(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // Only this first sector is rewritten. The backup at the end of the volume keeps the geometry
    // mkntfs gave it, which the boot sector test has to allow for.
    QByteArray boot = file.read(512);
    // Must be read before byte 11 is overwritten below; a sector size of 4096 gives a factor of 8.
    const quint64 factor = HexEditor::ByteFields::le(boot, 11, 2) / 512;
    PutLE(boot, 11, 512, 2);
    // The cluster keeps its size in bytes: one sector of 4096 becomes eight of 512. The plain
    // multiplication needs a stored count that is not a negative exponent, and a product that
    // still fits a plain count.
    boot[13] = char(quint8(boot[13]) * factor);
    // Equals (old + 1) * factor - 1, so a total that is one less than the sectors on the disk
    // stays one less in the smaller unit. On 32 MiB, 8191 of 8192 large sectors become 65535 of
    // 65536 small ones, and dividing by the 8 sectors per cluster still gives 8191 clusters.
    PutLE(boot, 40, HexEditor::ByteFields::le(boot, 40, 8) * factor + factor - 1, 8);
    // The read above moved the file position to 512, so without this the new sector would land
    // behind the old one.
    file.seek(0);
    return file.write(boot) == 512;
}

// The recipe for one test volume. The name becomes both the image's file name and the suffix of
// the test's name.
struct VolumeMaking {
    const char* name;
    quint32 sectorSize;  // the one mkntfs writes for
    bool shrunk;         // then told it is 512 bytes
};

// The position in this array is the test parameter and the index into the made volumes, so a new
// entry also needs a larger array in volume() and a wider range where the suite is instantiated.
const VolumeMaking kVolumes[] = {{"n512", 512, false}, {"n4k", 4096, false}, {"n4k512", 4096, true}};

// The name has to start before offset 510 of its record and end after 512, which the record test
// checks. It must also stay within the 255 characters NTFS allows and contain no single quote,
// since it is passed to the shell inside single quotes.
const QString kLongName = QStringLiteral("a file whose name is long enough to run its record past the first "
                                         "stride, so that the name itself carries a fixed-up word somewhere in "
                                         "the middle of it, which only a correct fix-up shows in full.txt");

// A finished image together with what the tests need to find records in it. The image lies in the
// temporary directory owned by this object, so it disappears with the object; tests that write
// must work on a copy.
struct Volume {
    QTemporaryDir dir;
    QString name;
    QString path;
    // For the shrunk volume this is 512, although mkntfs wrote it for 4096. Code that looks for
    // the backup boot sector has to take the size from kVolumes instead.
    quint32 sectorSize = 0;  // the disk's and the boot sector's
    quint32 recordSize = 0;
    quint32 clusterSize = 0;
    // The position of record 0 in bytes from the start of the image. Record n is then looked up at
    // mftOffset + n * recordSize, which needs the part of the $MFT in use to lie in one piece.
    quint64 mftOffset = 0;
    QVector<QPair<QString, int>> files; // name, record
    QString ntfsinfo;
    // Becomes true at the very end of the constructor, so an early return after any failed step
    // leaves it false. The tests assert it before they use the other members.
    bool built = false;

    // Makes the image in a fixed order: source files, mkntfs, the optional change of sector size,
    // the copies, and last the ntfsinfo report from which the sizes are taken.
    explicit Volume(const VolumeMaking& layout) : name(QLatin1String(layout.name))
    {
        path = dir.filePath(name + QStringLiteral(".img"));
        sectorSize = layout.shrunk ? 512 : layout.sectorSize;
        // At 3000 bytes b.bin cannot fit inside a 1 KiB record, so on that volume its data must be
        // non-resident. The shorter files cut from it keep the same leading bytes.
        QByteArray bytes(3000, '\0');
        // The i / 7 term breaks the period of 256 that i * 37 alone would have in a byte, so bytes
        // taken from the wrong stride don't pass for the right ones.
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 37 + i / 7);
        QFile b(dir.filePath(QStringLiteral("b.bin")));
        if (!b.open(QIODevice::WriteOnly) || b.write(bytes) != bytes.size())
            return;
        // Closing flushes the bytes to disk before the shell script cuts c.bin and d.bin from the
        // file.
        b.close();
        // ntfscp gives the new files the first free records, from 64 on.
        const QStringList names = {QStringLiteral("a.txt"), QStringLiteral("b.bin"), QStringLiteral("c.bin"),
                                   QStringLiteral("d.bin")};
        // The image is a regular file and no block device, which is why mkntfs needs -F. Clusters
        // are 4096 bytes on all volumes, so they differ in sector and record size. The image has
        // 16 MiB for 512-byte sectors and 32 MiB for 4096-byte ones.
        QString script = QStringLiteral("printf 'hello\\n' > a.txt; head -c 400 b.bin > c.bin; head -c 2000 b.bin > d.bin;"
                                        "truncate -s %1M v.img; mkntfs -q -F -Q -s %2 -c 4096 -L Peers v.img 2>/dev/null;")
                             .arg(layout.sectorSize == 512 ? 16 : 32)
                             .arg(layout.sectorSize);
        // The arg() call applies to the mv part alone, because it binds before the plus. The
        // script in front of it is already filled in.
        if (!HexFakes::shell(dir, script + QStringLiteral("mv v.img '%1'").arg(path)))
            return;
        // Comes before the copies, so that ntfscp already works with the 512-byte sectors the
        // tests will use.
        if (layout.shrunk && !shrinkSectors(path))
            return;
        // The files are copied one at a time and in this order because the record numbers are
        // derived from it: a.txt is expected in 64, b.bin in 65, c.bin in 66 and d.bin in 67.
        for (int i = 0; i < names.size(); ++i) {
            if (!HexFakes::shell(dir, QStringLiteral("ntfscp -q '%1' %2 %2").arg(path, names[i])))
                return;
            files << qMakePair(names[i], 64 + i);
        }
        // The content of a.txt goes in a second time under the long name, which takes the next
        // record, 68.
        if (!HexFakes::shell(dir, QStringLiteral("ntfscp -q '%1' a.txt '%2'").arg(path, kLongName)))
            return;
        files << qMakePair(kLongName, 64 + int(names.size()));
        ntfsinfo = HexFakes::output(QStringLiteral("ntfsinfo"), {QStringLiteral("-m"), path});
        recordSize = quint32(HexFakes::numberAfter(ntfsinfo, QStringLiteral("MFT Record Size:")));
        clusterSize = quint32(HexFakes::numberAfter(ntfsinfo, QStringLiteral("Cluster Size:")));
        // ntfsinfo gives the place of the $MFT as a cluster number, so cluster 4 with 4096-byte
        // clusters would mean byte 16384.
        mftOffset = quint64(HexFakes::numberAfter(ntfsinfo, QStringLiteral("FILE_MFT:"))) * clusterSize;
        built = recordSize > 0 && clusterSize > 0;
    }

    // Returns the MFT record number noted for a file under exactly this name, or -1 for a name
    // that was not copied in.
    int record(const QString& file) const
    {
        for (const auto& entry : files)
            if (entry.first == file)
                return entry.second;
        return -1;
    }
};

// Each volume is made once per test program, when a test first needs it.
const Volume& volume(int kind)
{
    static std::unique_ptr<Volume> made[3];
    // A volume whose making failed is kept as well. Later tests on it then stop at their check of
    // built instead of running the tools again. The kind must be 0, 1 or 2.
    if (!made[kind])
        made[kind] = std::make_unique<Volume>(kVolumes[kind]);
    return *made[kind];
}

// The last line has no semicolon, as the test that uses the macro writes it. A test that calls a
// further peer needs that tool added here.
#define REQUIRE_NTFS_TOOLS()                          \
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");        \
    TOOLKIT_REQUIRE_TOOL("ntfscp", "ntfs-3g");        \
    TOOLKIT_REQUIRE_TOOL("ntfsinfo", "ntfs-3g");      \
    TOOLKIT_REQUIRE_TOOL("istat", "sleuthkit");       \
    TOOLKIT_REQUIRE_TOOL("icat", "sleuthkit");        \
    TOOLKIT_REQUIRE_TOOL("fsstat", "sleuthkit")

// The standard outputs of the commands, run side by side: each peer process
// spends most of its time starting.
QStringList outputsOf(const QList<QStringList>& commands)
{
    // A QProcess can be neither copied nor moved, so the vector holds pointers to them.
    std::vector<std::unique_ptr<QProcess>> processes;
    // start() does not wait for the program, so this loop sets them all going and the waiting is
    // left to the second loop. The first string of a command is the program, the rest are its
    // arguments.
    for (const QStringList& command : commands) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->start(FsFixtures::FindTool(command.first()), command.mid(1));
    }
    QStringList outputs;
    for (auto& process : processes) {
        process->waitForFinished(60000);
        // A crash or a non-zero exit code gives an empty string in place of the output. The result
        // thus has one entry per command in the order given, and callers can both index it and
        // take an empty entry as a refusal.
        outputs << (process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0
                        ? QString::fromLocal8Bit(process->readAllStandardOutput())
                        : QString());
    }
    return outputs;
}

// The value in parentheses of "ARCHIVE (0x00000020)".
quint64 parenthesised(const QString& text)
{
    // The words in front are ignored and the hexadecimal number alone is taken, which makes 32 of
    // the example above.
    return shownNumber(QRegularExpression(QStringLiteral("\\((0x[0-9a-fA-F]+)\\)")).match(text).captured(1));
}

// ntfsinfo's "Mon Dec 14 21:04:12 2026 UTC" as the template's editor shows times.
QString peerTime(const QString& text)
{
    // simplified() turns the double space before a one-digit day into a single one, which the
    // pattern with its single d needs. The C locale provides the English day and month names
    // whatever locale the test runs in. The example above becomes "2026-12-14 21:04:12"; the text
    // is only rearranged, with no change of time zone.
    const QDateTime time =
        QLocale::c().toDateTime(text.simplified().remove(QLatin1String(" UTC")), QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// One record as ntfsinfo -v -i prints it.
struct PeerAttribute {
    quint32 type = 0;
    // Keyed by the label as ntfsinfo prints it, case included. If a label occurs twice in one
    // attribute, the later value replaces the earlier.
    QMap<QString, QString> fields;
    QList<QPair<qint64, quint64>> runs; // LCN (-1 for a hole), length
};

// The header holds the labelled lines printed before the first attribute. The attributes keep the
// order of the output, and the comparison pairs them with the template's groups by position.
struct PeerRecord {
    QMap<QString, QString> header;
    QList<PeerAttribute> attributes;
};

// Splits at the first colon or tab, whichever comes sooner, so the colons of a time stay in the
// value: "File Creation Time:" followed by "Mon Dec 14 21:04:12 2026 UTC" is cut after "Time". A
// line with neither separator is returned whole as both key and value.
QPair<QString, QString> keyValue(const QString& line)
{
    const QString text = line.trimmed();
    int split = text.indexOf(QLatin1Char(':'));
    const int tab = text.indexOf(QLatin1Char('\t'));
    if (split < 0 || (tab >= 0 && tab < split))
        split = tab;
    return {text.left(split).trimmed(), text.mid(split + 1).trimmed()};
}

// What ntfsinfo -v -i prints of one record.
PeerRecord ntfsinfoRecord(const QString& text)
{
    PeerRecord result;
    // True while the lines belong to a run list. It is needed because a run is recognised by its
    // three leading tabs, which alone don't say what the line is about.
    bool inRuns = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Dumping attribute"))) {
            PeerAttribute attribute;
            attribute.type = quint32(shownNumber(QRegularExpression(QStringLiteral("\\((0x[0-9a-f]+)\\)")).match(line).captured(1)));
            result.attributes << attribute;
            inRuns = false;
        } else if (line.startsWith(QLatin1String("\t\t\t")) && inRuns) {
            // A run has three columns: VCN, LCN and length. Lines that split into another number
            // of words are passed over. A hole has no LCN and is stored as -1.
            const QStringList columns = line.simplified().split(QLatin1Char(' '));
            if (columns.size() == 3)
                result.attributes.last().runs << qMakePair(columns[1] == QLatin1String("<HOLE>") ? -1 : qint64(shownNumber(columns[1])),
                                                           shownNumber(columns[2]));
        } else if (line.startsWith(QLatin1Char('\t')) && !line.startsWith(QLatin1String("\t\t"))
                   && !result.attributes.isEmpty()) {
            const auto field = keyValue(line);
            // Set anew by each line with a single tab, so the next ordinary field ends the run
            // list. Lines with exactly two tabs match none of the branches and are ignored.
            inRuns = field.first == QLatin1String("Runlist");
            result.attributes.last().fields.insert(field.first, field.second);
        } else if (!line.startsWith(QLatin1Char('\t')) && result.attributes.isEmpty() && line.contains(QLatin1Char(':'))) {
            // Unindented lines count as header lines only until the first attribute has been seen,
            // so what ntfsinfo prints at the end cannot overwrite a header field.
            const auto field = keyValue(line);
            result.header.insert(field.first, field.second);
        }
    }
    return result;
}

// One attribute line of istat: "Type: $DATA (128-1)   Name: N/A   Non-Resident   size: 3000  init_size: 3000".
struct IstatAttribute {
    quint32 type;
    // The second number in parentheses: "(128-1)" is type 128 with attribute ID 1. The pair is
    // what finds the matching group in the template.
    int id;
    QString name;
    bool resident;
    quint64 size;
    qint64 initialized; // -1 for resident ones
    QList<QPair<quint64, quint64>> runs;
};

// The whole output is kept beside the parsed attributes, because sequence number, link count,
// times and file name are searched for in the text itself.
struct IstatRecord {
    QString text;
    QList<IstatAttribute> attributes;
};

// What istat -r prints of one record.
IstatRecord istatRecord(const QString& text)
{
    IstatRecord result;
    result.text = text;
    // The name is matched lazily up to the word that tells residency, so names with spaces are
    // taken whole. The init_size part is optional, and its absence is turned into -1 below. For
    // the sample line above the captures are 128, 1, N/A, Non-Resident, 3000 and 3000.
    const QRegularExpression attribute(QStringLiteral(
        "^Type: \\S+ \\((\\d+)-(\\d+)\\)\\s+Name: (.*?)\\s+(Resident|Non-Resident)\\s+size: (\\d+)(?:\\s+init_size: (\\d+))?"));
    const QRegularExpression run(QStringLiteral("Starting address: (\\d+), length: (\\d+)"));
    for (const QString& line : result.text.split(QLatin1Char('\n'))) {
        const auto match = attribute.match(line);
        if (match.hasMatch()) {
            result.attributes << IstatAttribute{match.captured(1).toUInt(), match.captured(2).toInt(), match.captured(3),
                                                match.captured(4) == QLatin1String("Resident"),
                                                match.captured(5).toULongLong(),
                                                match.captured(6).isEmpty() ? -1 : match.captured(6).toLongLong(), {}};
        } else if (run.match(line).hasMatch() && !result.attributes.isEmpty()) {
            // A run line carries no attribute of its own and belongs to the attribute line last
            // seen above it.
            const auto r = run.match(line);
            result.attributes.last().runs << qMakePair(r.captured(1).toULongLong(), r.captured(2).toULongLong());
        }
    }
    return result;
}

// A time line of istat ("Created:\t2026-12-14 21:04:12.726098000 (UTC)") in
// the section that begins with heading.
QString istatTime(const QString& text, const QString& heading, const QString& key)
{
    // The same keys can appear again in other sections, such as the one for $FILE_NAME, so the
    // search starts at the heading and takes the first match after it. The capture ends at the
    // seconds, since the template's editor text has no fraction to compare with.
    const QString section = text.mid(text.indexOf(heading));
    const QRegularExpression pattern(QStringLiteral("^%1:\\s+(\\S+ \\d\\d:\\d\\d:\\d\\d)").arg(key),
                                     QRegularExpression::MultilineOption);
    return pattern.match(section).captured(1);
}

// Pairs a row of the template with a label of the peer. The kind says how the two texts are
// brought to a common form before they are compared.
struct Row {
    const char* ours;
    const char* theirs;
    // Bytes is for rows the template shows as raw bytes, and Attributes for the same where the
    // peer puts its number in parentheses after words. Quoted is for text that the peer encloses
    // in single quotes.
    enum Kind { Number, Bytes, Time, Attributes, Quoted } kind;
};

// Compares each listed row under parent with the peer's field; a field the
// peer does not print is skipped. Returns how many were compared.
int compareRows(const Model& model, const QModelIndex& parent, const QMap<QString, QString>& theirs,
                std::initializer_list<Row> rows, const std::string& where)
{
    int compared = 0;
    for (const Row& row : rows) {
        // A label that the peer spells differently is skipped silently too, so the returned count
        // matters: the record test demands a minimum, which a set of lost labels would miss.
        if (!theirs.contains(QLatin1String(row.theirs)))
            continue;
        const QModelIndex index = rowNamed(model, QLatin1String(row.ours), parent);
        // Expectations are used here since gtest's ASSERT macros work only in functions that
        // return void, and this one returns the count.
        EXPECT_TRUE(index.isValid()) << where << ": " << row.ours;
        const QString value = theirs.value(QLatin1String(row.theirs));
        const QString shown = valueOf(index);
        switch (row.kind) {
        case Row::Number:
            EXPECT_EQ(shownNumber(shown), shownNumber(value)) << where << ": " << row.ours;
            break;
        case Row::Bytes:
            EXPECT_EQ(shownBytesNumber(shown), shownNumber(value)) << where << ": " << row.ours;
            break;
        case Row::Time:
            // The editor's text is compared, not the displayed value, because peerTime() produces
            // the editor's format.
            EXPECT_EQ(editValueOf(index), peerTime(value)) << where << ": " << row.ours;
            break;
        case Row::Attributes:
            EXPECT_EQ(shownBytesNumber(shown), parenthesised(value)) << where << ": " << row.ours;
            break;
        case Row::Quoted:
            EXPECT_EQ(QStringLiteral("'%1'").arg(shown), value) << where << ": " << row.ours;
            break;
        }
        ++compared;
    }
    return compared;
}

// Finds the top-level groups of the attributes by their label, such as "Attribute $10", in the
// order of the rows. The header rows and the end marker don't match the prefix.
QList<QModelIndex> attributeGroups(const Model& model)
{
    QList<QModelIndex> groups;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        if (index.data().toString().startsWith(QLatin1String("Attribute $")))
            groups << index;
    }
    return groups;
}

// Every field both print, of one record.
int compareWithNtfsinfo(const Model& model, const PeerRecord& peer, const std::string& where)
{
    int compared = compareRows(model, {}, peer.header,
        {{"Offset to the update sequence", "Upd. Seq. Array Off.", Row::Number},
         {"Update sequence size in words", "Upd. Seq. Array Count", Row::Number},
         {"Update sequence number", "Upd. Seq. Number", Row::Bytes},
         {"$LogFile Sequence Number (LSN)", "LogFile Seq. Number", Row::Number},
         {"Sequence number", "MFT Record Seq. Numb.", Row::Number},
         {"Hard link count", "Number of Hard Links", Row::Number},
         {"Offset to the first attribute", "Attribute Offset", Row::Number},
         {"Real size of the FILE record", "Bytes Used", Row::Number},
         {"Allocated size of the FILE record", "Bytes Allocated", Row::Number},
         {"Next attribute ID", "Next Attribute Instance", Row::Number}}, where);
    // ntfsinfo names the flags that are set, so a missing word stands for a bit of 0.
    const QString flags = peer.header.value(QStringLiteral("MFT Record Flags"));
    EXPECT_EQ(valueOf(rowAt(model, {"Flags", "In use"})), flags.contains(QLatin1String("IN_USE")) ? "1" : "0") << where;
    EXPECT_EQ(valueOf(rowAt(model, {"Flags", "Directory"})), flags.contains(QLatin1String("DIRECTORY")) ? "1" : "0")
        << where;

    const QList<QModelIndex> groups = attributeGroups(model);
    EXPECT_EQ(groups.size(), peer.attributes.size()) << where;
    // The counts were compared above, but a mismatch there doesn't stop the function. The smaller
    // of the two keeps the index within both lists.
    for (int i = 0; i < qMin(groups.size(), peer.attributes.size()); ++i) {
        const QModelIndex group = groups[i];
        const PeerAttribute& theirs = peer.attributes[i];
        const std::string at = where + " attribute " + std::to_string(i);
        EXPECT_EQ(shownNumber(valueOf(rowNamed(model, "Attribute type", group))), theirs.type) << at;
        compared += compareRows(model, group, theirs.fields,
            {{"Length (including header)", "Attribute length", Row::Number},
             {"Name length", "Name length", Row::Number},
             {"Name offset", "Name offset", Row::Number},
             {"Flags", "Attribute flags", Row::Bytes},
             {"Attribute ID", "Attribute instance", Row::Number}}, at);
        // Decides which half of the attribute header exists: lengths and offset of the value for
        // resident attributes, VCNs and sizes for non-resident ones.
        const bool resident = theirs.fields.value(QStringLiteral("Resident")) == QLatin1String("Yes");
        EXPECT_EQ(valueOf(rowNamed(model, "Non-resident flag", group)), resident ? "0" : "1") << at;
        const QString typeName = attributeTypeName(theirs.type);
        // The body is named after the type, so the group for 0x10 holds a row
        // $STANDARD_INFORMATION. Its children are the decoded fields of a resident attribute or
        // the data runs of a non-resident one.
        const QModelIndex body = rowNamed(model, typeName, group);
        EXPECT_TRUE(body.isValid()) << at;
        if (resident) {
            compared += compareRows(model, group, theirs.fields,
                {{"Length of the attribute", "Data size", Row::Number},
                 {"Offset to the attribute data", "Data offset", Row::Number},
                 {"Indexed flag", "Resident flags", Row::Number},
                 {"Attribute name", "Attribute name", Row::Quoted}}, at);
        } else {
            // Labels are matched with their case. "Allocated size" here belongs to the attribute
            // header, whereas "Allocated Size" further down comes from a file name or an index
            // header.
            compared += compareRows(model, group, theirs.fields,
                {{"First VCN", "Lowest VCN", Row::Number},
                 {"Last VCN", "Highest VCN", Row::Number},
                 {"Data runs offset", "Mapping pairs offset", Row::Number},
                 {"Compression unit size", "Compression unit", Row::Number},
                 {"Real size", "Data size", Row::Number},
                 {"Allocated size", "Allocated size", Row::Number},
                 {"Initialized size", "Initialized size", Row::Number}}, at);
            if (!theirs.runs.isEmpty()) {
                EXPECT_EQ(model.rowCount(body), theirs.runs.size()) << at;
                for (int r = 0; r < qMin(model.rowCount(body), theirs.runs.size()); ++r) {
                    const QModelIndex run = model.index(r, 0, body);
                    const QModelIndex first = rowNamed(model, "First cluster", run);
                    // The template gives a hole no "First cluster" row, so a missing row is turned
                    // into the same -1 that the parser stores for a hole.
                    EXPECT_EQ(first.isValid() ? qint64(shownNumber(valueOf(first))) : -1, theirs.runs[r].first) << at;
                    EXPECT_EQ(shownNumber(valueOf(rowNamed(model, "Cluster count", run))), theirs.runs[r].second) << at;
                    ++compared;
                }
            }
            // The body of a non-resident attribute consists of runs, so the comparison of decoded
            // values below applies to resident ones alone.
            continue;
        }
        switch (theirs.type) {
        // The types not listed here end in the default branch; for them the attribute header
        // checked above is all that is compared.
        case 0x10:
            compared += compareRows(model, body, theirs.fields,
                {{"File created (UTC)", "File Creation Time", Row::Time},
                 {"File modified (UTC)", "File Altered Time", Row::Time},
                 {"Record changed (UTC)", "MFT Changed Time", Row::Time},
                 {"Last access time (UTC)", "Last Accessed Time", Row::Time},
                 {"File Permissions", "File attributes", Row::Attributes},
                 {"Maximum number of versions", "Maximum versions", Row::Number},
                 {"Version number", "Version number", Row::Number},
                 {"Class Id", "Class ID", Row::Number},
                 {"Owner Id", "User ID", Row::Number},
                 {"Security Id", "Security ID", Row::Number},
                 {"Quota Charged", "Quota charged", Row::Number}}, at);
            break;
        case 0x30:
            compared += compareRows(model, body, theirs.fields,
                {{"Parent directory file record number", "Parent directory", Row::Number},
                 {"File created (UTC)", "File Creation Time", Row::Time},
                 {"File modified (UTC)", "File Altered Time", Row::Time},
                 {"Record changed (UTC)", "MFT Changed Time", Row::Time},
                 {"Last access time (UTC)", "Last Accessed Time", Row::Time},
                 {"Allocated size", "Allocated Size", Row::Number},
                 {"Real size", "Data Size", Row::Number},
                 {"File name length", "Filename Length", Row::Number},
                 {"File attributes", "File attributes", Row::Attributes},
                 {"File name", "Filename", Row::Quoted}}, at);
            break;
        case 0x50:
            compared += compareRows(model, rowNamed(model, "Header", body), theirs.fields,
                {{"Revision", "Revision", Row::Number}, {"Control flags", "Control", Row::Bytes}}, at);
            break;
        case 0x60:
            compared += compareRows(model, body, theirs.fields, {{"Name", "Volume Name", Row::Quoted}}, at);
            break;
        case 0x70:
            // ntfsinfo prints the version as one text, so the two rows are joined with a dot: 3
            // and 1 make "3.1". This check does not add to the count.
            EXPECT_EQ(QStringLiteral("%1.%2").arg(valueOf(rowNamed(model, "Major version number", body)),
                                                   valueOf(rowNamed(model, "Minor version number", body))),
                      theirs.fields.value(QStringLiteral("Volume Version"))) << at;
            compared += compareRows(model, body, theirs.fields, {{"Flags", "Volume Flags", Row::Attributes}}, at);
            break;
        case 0x90:
            // The fields sit in two subgroups of the body, so the peer's single set of labels is
            // compared in two calls with different parents.
            compared += compareRows(model, rowNamed(model, "Index Root", body), theirs.fields,
                {{"Collation rule", "Collation Rule", Row::Number},
                 {"Size of index allocation entry", "Index Block Size", Row::Number},
                 {"Clusters per index record", "Clusters Per Block", Row::Number}}, at);
            compared += compareRows(model, rowNamed(model, "Index Header", body), theirs.fields,
                {{"Offset to first index entry", "Entries Offset", Row::Number},
                 {"Total size of the index entries", "Index Size", Row::Number},
                 {"Allocated size of the index entries", "Allocated Size", Row::Number},
                 {"Flags", "Index header flags", Row::Bytes}}, at);
            break;
        default:
            break;
        }
    }
    return compared;
}

// Returns void so that it can use ASSERT macros. A failed one ends this function only, and the
// caller goes on with its next record. An empty text, which also stands for an istat that failed,
// is caught first.
void compareWithIstat(const Model& model, const IstatRecord& peer, int record, const std::string& where)
{
    ASSERT_FALSE(peer.text.isEmpty()) << where;
    // The space after the number keeps record 6 from matching "Entry: 64".
    EXPECT_TRUE(peer.text.contains(QStringLiteral("Entry: %1 ").arg(record))) << where;
    EXPECT_EQ(HexFakes::numberAfter(peer.text, QStringLiteral("Sequence: ")),
              qint64(shownNumber(valueOf(rowNamed(model, "Sequence number"))))) << where;
    EXPECT_EQ(HexFakes::numberAfter(peer.text, QStringLiteral("\nLinks: ")),
              qint64(shownNumber(valueOf(rowNamed(model, "Hard link count"))))) << where;
    EXPECT_EQ(peer.text.contains(QLatin1String("\nAllocated ")), valueOf(rowAt(model, {"Flags", "In use"})) == "1")
        << where;
    // istat misreads a time of 0 (mkntfs leaves some so); ntfsinfo checks those.
    const QModelIndex times = rowAt(model, {"Attribute $10", "$STANDARD_INFORMATION"});
    // istat has its own names for the four times; its "MFT Modified" is the time the record itself
    // was changed.
    const QPair<const char*, const char*> timeRows[] = {{"File created (UTC)", "Created"},
                                                         {"File modified (UTC)", "File Modified"},
                                                         {"Record changed (UTC)", "MFT Modified"},
                                                         {"Last access time (UTC)", "Accessed"}};
    for (const auto& time : timeRows) {
        const QString ours = editValueOf(rowNamed(model, time.first, times));
        // This is how a stored time of 0 is shown, as NTFS counts time from the start of 1601.
        if (ours != QLatin1String("1601-01-01 00:00:00")) {
            EXPECT_EQ(ours, istatTime(peer.text, QStringLiteral("$STANDARD_INFORMATION Attribute"),
                                      QLatin1String(time.second))) << where << " " << time.first;
        }
    }

    const QList<QModelIndex> groups = attributeGroups(model);
    for (const IstatAttribute& theirs : peer.attributes) {
        const std::string at = where + " type " + std::to_string(theirs.type) + "-" + std::to_string(theirs.id);
        // The search goes by type and ID, so the order in which istat lists the attributes does
        // not matter.
        const auto group = std::find_if(groups.begin(), groups.end(), [&](const QModelIndex& g) {
            return shownNumber(valueOf(rowNamed(model, "Attribute type", g))) == theirs.type
                   && int(shownNumber(valueOf(rowNamed(model, "Attribute ID", g)))) == theirs.id;
        });
        ASSERT_NE(group, groups.end()) << at;
        EXPECT_EQ(valueOf(rowNamed(model, "Non-resident flag", *group)), theirs.resident ? "0" : "1") << at;
        const int nameLength = int(shownNumber(valueOf(rowNamed(model, "Name length", *group))));
        // istat writes N/A for an attribute without a name, which the template shows as a name
        // length of 0.
        EXPECT_EQ(nameLength, theirs.name == QLatin1String("N/A") ? 0 : theirs.name.size()) << at;
        if (theirs.resident) {
            EXPECT_EQ(shownNumber(valueOf(rowNamed(model, "Length of the attribute", *group))), theirs.size) << at;
            if (nameLength) {
                EXPECT_EQ(valueOf(rowNamed(model, "Attribute name", *group)), theirs.name) << at;
            }
            continue;
        }
        EXPECT_EQ(shownNumber(valueOf(rowNamed(model, "Real size", *group))), theirs.size) << at;
        EXPECT_EQ(qint64(shownNumber(valueOf(rowNamed(model, "Initialized size", *group)))), theirs.initialized) << at;
        // istat lists the runs that hold data, up to the data's size.
        const QModelIndex body = rowNamed(model, attributeTypeName(theirs.type), *group);
        // Holes are left out by looking for a "First cluster" row, since istat lists no run for
        // them. What remains can be compared by position.
        QList<QPair<quint64, quint64>> runs;
        for (int r = 0; r < model.rowCount(body); ++r) {
            const QModelIndex first = rowNamed(model, "First cluster", model.index(r, 0, body));
            if (first.isValid())
                runs << qMakePair(shownNumber(valueOf(first)),
                                  shownNumber(valueOf(rowNamed(model, "Cluster count", model.index(r, 0, body)))));
        }
        ASSERT_LE(theirs.runs.size(), runs.size()) << at;
        for (int r = 0; r < theirs.runs.size(); ++r) {
            EXPECT_EQ(theirs.runs[r].first, runs[r].first) << at;
            // The start of a run must be equal, but its length may be shorter in istat: with 16
            // clusters allocated and data in 10 of them, 10 against 16 is accepted. For the same
            // reason the template may have more runs.
            EXPECT_LE(theirs.runs[r].second, runs[r].second) << at;
        }
    }
    const QModelIndex name = rowAt(model, {"Attribute $30", "$FILE_NAME", "File name"});
    // A record without a $FILE_NAME attribute has no such row and skips this check.
    if (name.isValid()) {
        // The line breaks on both sides make the whole line count, so a name that is merely the
        // beginning of a longer one doesn't match.
        EXPECT_TRUE(peer.text.contains(QStringLiteral("\nName: %1\n").arg(valueOf(name)))) << where;
    }
}

QStringList ntfsinfoCommand(const QString& path, int record)
{
    // The program comes first, as outputsOf() expects. The -v is needed for the details that the
    // parser reads, the run lists among them.
    return {QStringLiteral("ntfsinfo"), QStringLiteral("-v"), QStringLiteral("-i"), QString::number(record), path};
}

QStringList istatCommand(const QString& path, int record)
{
    return {QStringLiteral("istat"), QStringLiteral("-r"), path, QString::number(record)};
}

bool istatReads(const QString& path, int record)
{
    // An istat that exits with an error yields an empty output here, which is how a damaged record
    // shows.
    return !outputsOf({istatCommand(path, record)}).first().isEmpty();
}

QByteArray icat(const QString& path, int record)
{
    // The content is arbitrary binary data, so it is fetched as bytes and not through outputsOf(),
    // which converts to text.
    return FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("icat")), {path, QString::number(record)});
}

// ntfsinfo reports a damaged record on its error stream and leaves it out.
bool ntfsinfoReads(const QString& path, int record)
{
    const QString text = HexFakes::output(QStringLiteral("ntfsinfo"), {QStringLiteral("-i"), QString::number(record), path});
    // Both the beginning and the end of the report are required, so a report that breaks off
    // halfway counts as not read. The space after the number separates record 6 from record 64.
    return text.contains(QStringLiteral("Dumping Inode %1 ").arg(record)) && text.contains(QLatin1String("End of inode reached"));
}

} // namespace

// The parameter is an index into kVolumes, and through volume() the tests of one index share the
// same image.
class NtfsPeerTest : public TemplateLocaleTest, public ::testing::WithParamInterface<int> {};

// The range excludes its upper end, giving 0, 1 and 2. gtest accepts only letters, digits and
// underscores in these names, so the names in kVolumes must keep to them.
INSTANTIATE_TEST_SUITE_P(Volumes, NtfsPeerTest, ::testing::Range(0, 3),
                         [](const ::testing::TestParamInfo<int>& info) { return kVolumes[info.param].name; });

TEST_P(NtfsPeerTest, BootSectorAgreesWithNtfsinfoAndFsstat)
{
    REQUIRE_NTFS_TOOLS();
    // The leading colons are required: the local variable hides the function of the same name
    // already within its own initializer.
    const Volume& volume = ::volume(GetParam());
    ASSERT_TRUE(volume.built);
    {
        const std::string where = volume.name.toStdString();
        const QString fsstat = HexFakes::output(QStringLiteral("fsstat"), {volume.path});
        HexFakes::ImageDisk disk(volume.path, volume.sectorSize);
        ASSERT_NE(disk.device, nullptr) << where;
        HexEditor::StorageDevice storage(disk.device);
        NtfsBootModel model(&storage);
        model.setOffset(0, true);
        // The backup in the volume's last sector of its own size.
        const VolumeMaking& layout = kVolumes[GetParam()];
        // The size mkntfs wrote for is used, not the one the disk now has. On the shrunk 32 MiB
        // image the backup starts at 33554432 - 4096 = 33550336, while 512 bytes before the end
        // would be the middle of that last sector.
        const quint64 backup = storage.size() - layout.sectorSize;
        model.setOffset(backup, false);
        const QModelIndex bpb = rowNamed(model, "BIOS Parameter Block");
        ASSERT_TRUE(bpb.isValid()) << where;
        auto field = [&](const char* name) { return shownNumber(valueOf(rowNamed(model, name, bpb))); };
        // The field shows the stored byte, which has to be decoded before it can be used as a
        // count.
        const quint64 spc = NtfsBootModel::sectorsPerCluster(quint8(field("Sectors per cluster")));
        EXPECT_EQ(field("Bytes per sector"), quint64(HexFakes::numberAfter(volume.ntfsinfo, QStringLiteral("Sector Size:"))))
            << where;
        EXPECT_EQ(field("Bytes per sector") * spc, volume.clusterSize) << where;
        // The integer division drops sectors that don't fill a cluster: 32767 sectors with 8 to a
        // cluster are 4095 clusters.
        EXPECT_EQ(field("Total sectors") / spc,
                  quint64(HexFakes::numberAfter(volume.ntfsinfo, QStringLiteral("Volume Size in Clusters:"))))
            << where;
        // fsstat prints the number of the last sector, counted from 0, so one is added to get the
        // total.
        EXPECT_EQ(field("Total sectors"),
                  quint64(HexFakes::numberAfter(fsstat, QStringLiteral("Total Sector Range: 0 - "))) + 1)
            << where;
        EXPECT_EQ(field("$MFT cluster number") * volume.clusterSize, volume.mftOffset) << where;
        EXPECT_EQ(field("$MFTMirr cluster number"),
                  quint64(HexFakes::numberAfter(volume.ntfsinfo, QStringLiteral("File_MFTMirr:")))) << where;
        // Negative counts are powers of two in bytes.
        auto size = [&](quint64 value) {
            // 0xF6 is -10 as a signed byte and means 2^10 = 1024 bytes, a record smaller than a
            // cluster. A positive 1 means one cluster, here 4096 bytes.
            const qint8 byte = qint8(value & 0xFF);
            return byte < 0 ? quint64(1) << -byte : quint64(byte) * volume.clusterSize;
        };
        EXPECT_EQ(size(field("Clusters per File Record Segment")), volume.recordSize) << where;
        EXPECT_EQ(size(field("Clusters per Index Block")),
                  quint64(HexFakes::numberAfter(volume.ntfsinfo, QStringLiteral("Index Block Size:")))) << where;
        // The field is padded with spaces to eight characters, so both sides are trimmed.
        EXPECT_EQ(valueOf(rowNamed(model, "OEM ID")).trimmed(),
                  fsstat.section(QStringLiteral("OEM Name: "), 1).section(QLatin1Char('\n'), 0, 0).trimmed()) << where;
        // The number is written with 16 hexadecimal digits in capitals, leading zeros included, to
        // equal fsstat's text.
        EXPECT_EQ(QStringLiteral("%1").arg(shownBytesNumber(valueOf(rowNamed(model, "Volume serial number", bpb))), 16, 16,
                                           QLatin1Char('0')).toUpper(),
                  fsstat.section(QStringLiteral("Volume Serial Number: "), 1).section(QLatin1Char('\n'), 0, 0)) << where;
        EXPECT_EQ(valueOf(rowNamed(model, "Signature (55 AA)")), "55 AA") << where;

        // The links lead to the first record of each table, from the storage's sectors.
        const Node* mft = model.nodeOf(rowNamed(model, "$MFT cluster number", bpb));
        // The first check derives the link from the fields the template shows, the second below
        // compares it with the place ntfsinfo reports.
        EXPECT_EQ(mft->linkOffset, storage.sectorSize() * field("$MFT cluster number") * spc) << where;
        EXPECT_EQ(mft->linkOffset, volume.mftOffset) << where;
        // The shrunk volume's backup still says 4096-byte sectors.
        if (!layout.shrunk) {
            EXPECT_EQ(valueOf(rowNamed(model, "$MFT cluster number", bpb), Model::CopyValueColumn),
                      valueOf(rowNamed(model, "$MFT cluster number", bpb))) << where;
            // On the shrunk volume the copy still has one sector per cluster. Counted in the
            // storage's 512-byte sectors, its link would come out at an eighth of the primary's.
            EXPECT_EQ(mft->linkCopyOffset, mft->linkOffset) << where;
        }
    }
}

TEST_P(NtfsPeerTest, MftRecordsAgreeWithNtfsinfoAndIstat)
{
    REQUIRE_NTFS_TOOLS();
    const Volume& volume = ::volume(GetParam());
    ASSERT_TRUE(volume.built);
    {
        HexFakes::ImageDisk disk(volume.path, volume.sectorSize);
        ASSERT_NE(disk.device, nullptr);
        HexEditor::StorageDevice storage(disk.device);
        MftRecordModel model(&storage);
        QList<int> records;
        // Records 0 to 15 belong to the file system itself and cover attribute types that ordinary
        // files lack. The copied files follow from index 16 on.
        for (int record = 0; record < 16; ++record)
            records << record;
        for (const auto& file : volume.files)
            records << file.second;
        // Two commands are queued per record, so the outputs for records[i] are found at 2 * i and
        // 2 * i + 1. The first is for ntfsinfo, the second for istat.
        QList<QStringList> commands;
        for (int record : records)
            commands << ntfsinfoCommand(volume.path, record) << istatCommand(volume.path, record);
        const QStringList outputs = outputsOf(commands);
        int compared = 0;
        for (int i = 0; i < records.size(); ++i) {
            const int record = records[i];
            const std::string where = volume.name.toStdString() + " record " + std::to_string(record);
            model.setOffset(volume.mftOffset + quint64(record) * volume.recordSize, true);
            ASSERT_EQ(model.recordSize(), int(volume.recordSize)) << where;
            // Ending in the end marker shows that the template walked through all the attributes
            // and did not stop at one it couldn't follow. The tree is printed on failure.
            EXPECT_EQ(rowNames(model).last(), "End marker") << where << treeText(model).toStdString();
            compared += compareWithNtfsinfo(model, ntfsinfoRecord(outputs[2 * i]), where);
            compareWithIstat(model, istatRecord(outputs[2 * i + 1]), record, where);
            if (i >= 16) {
                EXPECT_EQ(valueOf(rowAt(model, {"Attribute $30", "$FILE_NAME", "File name"})), volume.files[i - 16].first)
                    << where;
            }
        }
        // The floor guards against comparisons that were skipped unnoticed. With 16 system records
        // and 5 files it asks for more than 840 compared rows.
        EXPECT_GT(compared, 40 * records.size()) << volume.name.toStdString();
        // The long name runs across the first stride's end.
        model.setOffset(volume.mftOffset + quint64(volume.record(kLongName)) * volume.recordSize, true);
        const QModelIndex name = rowAt(model, {"Attribute $30", "$FILE_NAME", "File name"});
        // On disk the bytes at 510 and 511 hold the update sequence number and not the name's own.
        // The two bounds prove that the name covers them, so the equality below can hold only
        // after a correct fix-up.
        EXPECT_LT(name.data(Model::OffsetRole).toInt(), 510);
        EXPECT_GT(name.data(Model::OffsetRole).toInt() + name.data(Model::SizeRole).toInt(), 512);
        EXPECT_EQ(valueOf(name), kLongName);
    }
}

// Changes a resident file's data through the template, saves it, undoes it, and asks the peers
// after each save. A second image gets the same data without the fix-up.
TEST_P(NtfsPeerTest, EditsAcrossStrideEndsSurviveSaveAndUndo)
{
    REQUIRE_NTFS_TOOLS();
    const Volume& volume = ::volume(GetParam());
    ASSERT_TRUE(volume.built);
    {
        const std::string where = volume.name.toStdString();
        // A resident file whose data covers every stride end of its record.
        const QString file = volume.recordSize == 1024 ? QStringLiteral("c.bin") : QStringLiteral("d.bin");
        const int record = volume.record(file);
        const quint64 position = volume.mftOffset + quint64(record) * volume.recordSize;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("edited.img"));
        const QString torn = dir.filePath(QStringLiteral("torn.img"));
        // The volume is shared with the other tests, so both experiments run on copies of it.
        ASSERT_TRUE(QFile::copy(volume.path, path));
        ASSERT_TRUE(QFile::copy(volume.path, torn));
        const QByteArray original = icat(path, record);

        QVariantList changes;
        QByteArray edited;
        {
            HexFakes::ImageDisk disk(path, volume.sectorSize);
            ASSERT_NE(disk.device, nullptr);
            HexEditor::StorageDevice storage(disk.device);
            MftRecordModel model(&storage);
            model.setOffset(position, true);
            model.setEditable(true);
            const QModelIndex data = rowAt(model, {"Attribute $80", "$DATA", "Data"});
            ASSERT_TRUE(data.isValid()) << where;
            const int from = data.data(Model::OffsetRole).toInt();
            const int to = from + data.data(Model::SizeRole).toInt();
            // Together with the next check this makes sure that at least the stride end at 510
            // lies inside the data; without it the test would pass without touching a fix-up.
            ASSERT_LT(from, 510) << where;
            ASSERT_GT(to, int(volume.recordSize) / 2) << where;
            ASSERT_EQ(model.primaryRecord().mid(from, to - from), original) << where << " the fixed-up data";
            edited = original;
            // Inverting all bits changes every byte, so those under the stride ends certainly
            // differ from before.
            for (char& byte : edited)
                byte = char(~byte);
            QSignalSpy modified(&model, &Model::templateModified);
            ASSERT_TRUE(model.setData(data.sibling(data.row(), Model::ValueColumn), edited));
            // The whole edit must arrive as one signal, so that an editor can undo it in a single
            // step. Its argument is a flat list in which offsets and bytes alternate.
            ASSERT_EQ(modified.size(), 1);
            changes = modified.at(0).at(0).toList();
            // The field, then two pairs for each stride end it covers.
            int strides = 0;
            // Counts the stride ends, two bytes before each multiple of 512, that lie within the
            // data. Data from 300 to 2300 would cover 510, 1022, 1534 and 2046, which makes 2 + 4
            // * 4 = 18 list entries.
            for (int end = 510; end < to; end += 512)
                strides += end >= from ? 1 : 0;
            EXPECT_EQ(changes.size(), 2 + 4 * strides) << where;

            // Save, as the editor does: the pairs as pending edits, then commit.
            QList<QPair<quint64, QByteArray>> undo;
            // The order of the pairs has to be kept. The field's own bytes also run over the
            // stride ends, and the later pairs put the right words back there.
            for (int i = 0; i < changes.size(); i += 2) {
                const quint64 offset = changes[i].toULongLong();
                const QByteArray bytes = changes[i + 1].toByteArray();
                // The old bytes are read before the write replaces them. Prepending reverses the
                // order, which matters because pairs overlap: the one written first must be
                // restored last.
                undo.prepend({offset, storage.read(DiskArea(offset, quint64(bytes.size())), true)});
                ASSERT_EQ(storage.write(offset, bytes, true), quint32(bytes.size()));
            }
            // The peers read the image file and not this storage, so pending edits have to be
            // committed before they are asked.
            ASSERT_TRUE(storage.commit());
            EXPECT_TRUE(ntfsinfoReads(path, record)) << where;
            EXPECT_TRUE(istatReads(path, record)) << where;
            // Reading the record is not enough: icat must also return the inverted data, with the
            // right bytes at the stride ends.
            EXPECT_EQ(icat(path, record), edited) << where;

            // One undo of the whole change, saved, leaves the record as it was.
            for (const auto& step : undo)
                storage.write(step.first, step.second, true);
            ASSERT_TRUE(storage.commit());
            EXPECT_TRUE(ntfsinfoReads(path, record)) << where;
            EXPECT_TRUE(istatReads(path, record)) << where;
            EXPECT_EQ(icat(path, record), original) << where;
        }

        // The peers do notice a stride end written without its fix-up.
        HexFakes::ImageDisk tornDisk(torn, volume.sectorSize);
        ASSERT_NE(tornDisk.device, nullptr);
        HexEditor::StorageDevice tornStorage(tornDisk.device);
        // Only the first pair, the field itself, is written. Data now stands at offset 510 of the
        // record where the update sequence number belongs. The offset holds for this image too,
        // since it was copied from the same volume.
        tornStorage.write(changes[0].toULongLong(), changes[1].toByteArray(), true);
        ASSERT_TRUE(tornStorage.commit());
        // If the peers accepted this record, their acceptance of the saved edit above would prove
        // nothing about the fix-up.
        EXPECT_FALSE(ntfsinfoReads(torn, record)) << where;
        EXPECT_FALSE(istatReads(torn, record)) << where;
    }
}

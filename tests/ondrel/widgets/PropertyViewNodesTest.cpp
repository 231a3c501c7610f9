// Properties (F4) of each kind of node of an image with FAT32, NTFS and ext4
// volumes: the property view shows the values that blkid, fsstat and istat
// read from the same image.
// PROPERTY_SHOTS=<folder> keeps a picture of the view for each node there.

#include "../../nodes/NodeTreeImage.h"
#include "OndrelWidgetTestSupport.h"

#include "NodeRoot.h"
#include "ProgramServices.h"
#include "Property.h"
#include "PropertyTreeCtrl.h"
#include "PropertyView.h"
#include "Kernel/StorageEnumerator.h"

#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

using NodeTest::TreeImage;

namespace {

// The value of the first row with the title, searched depth first.
QString valueOf(const PropertyItem* item, const QString& title)
{
    // A child's own title is tested before its subtree, and its subtree before the next sibling,
    // so with duplicate titles the upper one wins.
    for (const PropertyItem* child : *item) {
        if (child->title == title)
            return child->value;
        const QString found = valueOf(child, title);
        // Tests for null, not for empty: a nested row whose value is an empty but non-null string
        // still ends the search, while a null result lets it go on with the next sibling.
        if (!found.isNull())
            return found;
    }
    return QString();
}

// The value of a "KEY=value" pair of blkid's export format.
// The program shows a volume serial's low 32 bits in hexadecimal without
// leading zeros, "-" after the fourth digit (saved volume states are keyed by
// that text); blkid pads both halves.
QString shownSerial(const QString& uuid)
{
    // Worked through: "0012-3456" loses its dash, is read as hexadecimal 0x123456, printed as
    // "123456" and returned as "1234-56". Of a 16-digit serial only the last eight digits count,
    // so "0123456789ABCDEF" gives "89AB-CDEF".
    QString text = uuid;
    text.remove(QLatin1Char('-'));
    QString digits = QString::number(text.right(8).toUInt(nullptr, 16), 16).toUpper();
    // Short numbers are filled with spaces on the right, so the dash still comes after four
    // characters: 0xAB gives "AB", then two spaces, then "-".
    if (digits.size() < 4)
        digits = digits.leftJustified(4, QLatin1Char(' '));
    return digits.insert(4, QLatin1Char('-'));
}

// Reads one value of the volume that starts at the sector; sector 0 probes the start of the disk
// itself, as for the partition table type. The key goes into the pattern unescaped, so it must be
// a plain word. Without a matching line the result is empty.
QString blkidValue(const QString& image, quint64 sector, const QString& key)
{
    // blkid takes its offset in bytes, hence the factor of 512; sector 2048 becomes 1048576.
    const QString output = NodeTest::run(QStringLiteral("blkid"), {QStringLiteral("-p"), QStringLiteral("-o"), QStringLiteral("export"),
                                                                   QStringLiteral("-O"), QString::number(sector * 512), image});
    const QRegularExpression line(QStringLiteral("^%1=(.*)$").arg(key), QRegularExpression::MultilineOption);
    return line.match(output).captured(1);
}

// The text after "label:" on a line of a sleuthkit tool's output.
QString toolValue(const QString& output, const QString& label)
{
    // The label is escaped because one of them, "* FAT 0", starts with a character that has a
    // meaning in patterns. As the colon is optional, a label also matches a longer one that begins
    // with the same text; the first such line in the output is taken.
    const QRegularExpression line(QStringLiteral("^%1:?\\s*(.*)$").arg(QRegularExpression::escape(label)),
                                  QRegularExpression::MultilineOption);
    return line.match(output).captured(1).trimmed();
}

// Gives each test a node tree with a real kernel root over a fake storage enumerator, and one
// property view that is reused for each node shown.
class PropertyViewNodes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake is installed before the kernel root is created, and the node tree is wired
        // again because its root instance has changed.
        previousMachine = Platform::SetStorageEnumerator(&machine);
        NodeRoot::setInstance(new NodeRoot(CreateRoot()));
        Ondrel::wireNodeTree();
    }
    void TearDown() override
    {
        // Undoes the setup from the inside out: the root made over the fake goes first, then the
        // previous enumerator returns. The tree is left with a root without a kernel.
        NodeRoot::setInstance(new NodeRoot(nullptr));
        Ondrel::wireNodeTree();
        Platform::SetStorageEnumerator(previousMachine);
    }

    // What the view shows after Properties on the node, as a tree.
    const PropertyItem* show(NodeCore* node, const QString& shot)
    {
        // Fills the view in every run; the pictures are an extra that needs the environment
        // variable. Rows that share a shot name write the same file, so the last one remains.
        view.onNodeProperty(node, true);
        const QString folder = QProcessEnvironment::systemEnvironment().value(QStringLiteral("PROPERTY_SHOTS"));
        if (!folder.isEmpty()) {
            view.resize(520, 640);
            view.show();
            view.tree()->expandAll();
            view.grab().save(folder + QLatin1Char('/') + shot + QStringLiteral(".png"));
        }
        return view.shownItem();
    }

    // Declared first and so destroyed last, after the view; by then TearDown has already
    // uninstalled it.
    Platform::FakeStorageEnumerator machine;
    Platform::IStorageEnumerator* previousMachine = nullptr;
    PropertyView view{QStringLiteral("properties")};
};

}

// Each row: the node, a title in its tree, and the tool's reading of the same
// value. Dates are left out: the tools print them in their own zone.
TEST_F(PropertyViewNodes, ShowValuesTheToolsReadFromTheImage)
{
    NODE_TREE_REQUIRE_TOOLS();
    TOOLKIT_REQUIRE_TOOL("blkid", "util-linux");
    TOOLKIT_REQUIRE_TOOL("fsstat", "sleuthkit");
    TOOLKIT_REQUIRE_TOOL("istat", "sleuthkit");
    const TreeImage& image = TreeImage::get();
    ASSERT_FALSE(image.path.isEmpty());
    NodeDevice* disk = NodeRoot::instance()->mountImage(DiskImages::Descriptor(image.path));
    ASSERT_NE(disk, nullptr);
    // Has to finish before the partitions are looked up by their start sector below.
    Threads::NodeTagged::runAndWait(disk, false, false);
    NodePartition* fat = NodeTest::partitionAtSector(disk, TreeImage::FatStart);
    NodePartition* ntfs = NodeTest::partitionAtSector(disk, TreeImage::NtfsStart);
    NodePartition* ext = NodeTest::partitionAtSector(disk, TreeImage::ExtStart);
    // Checked for all three volumes first, because the lines below go through driveNode() without
    // a test of their own.
    for (NodePartition* partition : {fat, ntfs, ext})
        ASSERT_NE(NodeTest::populatedDrive(partition), nullptr);
    NodeCore* ntfsRoot = ntfs->driveNode()->rootFolder();
    NodeCore* docs = NodeTest::childNamed(ntfsRoot, QStringLiteral("docs"));
    NodeCore* ntfsReadme = NodeTest::childNamed(ntfsRoot, QStringLiteral("readme.txt"));
    NodeCore* extReadme = NodeTest::childNamed(ext->driveNode()->rootFolder(), QStringLiteral("readme.txt"));
    ASSERT_TRUE(docs && ntfsReadme && extReadme);

    const QString path = image.path;
    // The sleuthkit tools take the volume's offset in sectors, unlike blkid, so the number is
    // passed as it is.
    const auto fsstat = [&path](quint64 sector) {
        return NodeTest::run(QStringLiteral("fsstat"), {QStringLiteral("-o"), QString::number(sector), path});
    };
    const auto istat = [&path](quint64 sector, NodeCore* node) {
        return NodeTest::run(QStringLiteral("istat"), {QStringLiteral("-o"), QString::number(sector), path,
                                                       node->text(26)});  // the entry's id
    };
    // Each tool runs once per volume or entry here, and the rows below pick their values out of
    // the kept text.
    const QString fatStat = fsstat(TreeImage::FatStart);
    const QString ntfsStat = fsstat(TreeImage::NtfsStart);
    const QString extStat = fsstat(TreeImage::ExtStart);
    const QString docsStat = istat(TreeImage::NtfsStart, docs);
    const QString readmeStat = istat(TreeImage::NtfsStart, ntfsReadme);
    const QString extReadmeStat = istat(TreeImage::ExtStart, extReadme);
    // "first - last" of a range as a count.
    const auto rangeCount = [](const QString& range, quint64 unit = 1) {
        // Both ends belong to the range, hence the + 1: "0 - 999" gives 1000, shown as "1,000"
        // with English grouping. With a unit of 2, as for the ext4 block range, the same text
        // gives "2,000" sectors. Text that is not two ends gives an empty string.
        const QStringList ends = range.split(QStringLiteral(" - "));
        return ends.size() == 2 ? QLocale(QLocale::English).toString((ends[1].toULongLong() - ends[0].toULongLong() + 1) * unit)
                                : QString();
    };
    const QStringList fat0 = toolValue(fatStat, QStringLiteral("* FAT 0")).split(QStringLiteral(" - "));
    // The rows index both ends, so the split must have given exactly two. The size of the FAT is
    // again last minus first plus one: "32 - 1039" gives 1008.
    ASSERT_EQ(fat0.size(), 2) << fatStat.toStdString();
    // Translates blkid's short type names into the wording of the view; a type not listed here
    // gives an empty string, which stops the row's check.
    const QMap<QString, QString> partitionStyles{{QStringLiteral("dos"), QStringLiteral("Master Boot Record")},
                                                 {QStringLiteral("gpt"), QStringLiteral("GUID Partition Table")}};

    // All expected texts are built before the first node is shown. Numbers go through the English
    // locale where the view groups digits, and section() keeps the first word where a tool adds a
    // unit or more text after the number.
    const struct {
        const char* shot;
        NodeCore* node;
        const char* title;
        QString expected;
    } rows[] = {
        {"device", disk, "Partition Style", partitionStyles.value(blkidValue(path, 0, QStringLiteral("PTTYPE")))},
        {"partition", fat, "File System", blkidValue(path, TreeImage::FatStart, QStringLiteral("VERSION"))},
        {"partition", fat, "Total Sectors", rangeCount(toolValue(fatStat, QStringLiteral("Total Range")))},
        {"fat-volume", fat->driveNode(), "Volume Name", blkidValue(path, TreeImage::FatStart, QStringLiteral("LABEL"))},
        {"fat-volume", fat->driveNode(), "Serial Number",
         shownSerial(blkidValue(path, TreeImage::FatStart, QStringLiteral("UUID")))},
        {"fat-volume", fat->driveNode(), "Cluster Size", toolValue(fatStat, QStringLiteral("Cluster Size")) + " bytes"},
        {"fat-volume", fat->driveNode(), "First Sector of FAT", fat0[0]},
        {"fat-volume", fat->driveNode(), "Size of FAT", QString::number(fat0[1].toInt() - fat0[0].toInt() + 1)},
        {"ntfs-volume", ntfs->driveNode(), "Volume Name", blkidValue(path, TreeImage::NtfsStart, QStringLiteral("LABEL"))},
        {"ntfs-volume", ntfs->driveNode(), "Serial Number",
         shownSerial(blkidValue(path, TreeImage::NtfsStart, QStringLiteral("UUID")))},
        {"ntfs-volume", ntfs->driveNode(), "Cluster Size", toolValue(ntfsStat, QStringLiteral("Cluster Size")) + " bytes"},
        {"ntfs-volume", ntfs->driveNode(), "MFT Position", toolValue(ntfsStat, QStringLiteral("First Cluster of MFT"))},
        {"ntfs-volume", ntfs->driveNode(), "$Mirror File Position",
         QLocale(QLocale::English).toString(toolValue(ntfsStat, QStringLiteral("First Cluster of MFT Mirror")).toInt())},
        {"ntfs-volume", ntfs->driveNode(), "$MFT record size",
         QLocale(QLocale::English).toString(toolValue(ntfsStat, QStringLiteral("Size of MFT Entries")).section(' ', 0, 0).toInt())},
        {"ext-volume", ext->driveNode(), "Volume Name", blkidValue(path, TreeImage::ExtStart, QStringLiteral("LABEL"))},
        {"ext-volume", ext->driveNode(), "Cluster Size", toolValue(extStat, QStringLiteral("Block Size")) + " bytes"},
        {"ext-volume", ext->driveNode(), "Total Sectors", rangeCount(toolValue(extStat, QStringLiteral("Block Range")), 2)},
        {"folder", docs, "Name", toolValue(docsStat, QStringLiteral("Name"))},
        {"folder", docs, "Parent ID", toolValue(docsStat, QStringLiteral("Parent MFT Entry")).section(QLatin1Char(' '), 0, 0).trimmed()},
        {"file", ntfsReadme, "Name", toolValue(readmeStat, QStringLiteral("Name"))},
        {"file", ntfsReadme, "Parent ID", toolValue(readmeStat, QStringLiteral("Parent MFT Entry")).section(QLatin1Char(' '), 0, 0).trimmed()},
        {"file", ntfsReadme, "Size",
         QRegularExpression(QStringLiteral("\\$DATA .* size: (\\d+)")).match(readmeStat).captured(1) + " bytes (" +
             QRegularExpression(QStringLiteral("\\$DATA .* size: (\\d+)")).match(readmeStat).captured(1) + " bytes)"},
        {"ext-file", extReadme, "Size", toolValue(extReadmeStat, QStringLiteral("size")) + " bytes (" +
                                            toolValue(extReadmeStat, QStringLiteral("size")) + " bytes)"},
    };
    for (const auto& row : rows) {
        // Names the row in every failure below, as "fat-volume: Cluster Size", since all rows run
        // in one test.
        SCOPED_TRACE(std::string(row.shot) + ": " + row.title);
        // Needed because valueOf() returns a null string for a title it does not find, and Qt
        // treats null and empty strings as equal: an empty reading would pass against a missing
        // row.
        ASSERT_FALSE(row.expected.isEmpty()) << "the tool did not tell";
        const PropertyItem* shown = show(row.node, QLatin1String(row.shot));
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(view.windowTitle(), shown->title + QStringLiteral(" Properties"));
        // On a mismatch the whole shown tree is printed, which tells a wrong value from a missing
        // or renamed row.
        EXPECT_EQ(valueOf(shown, QLatin1String(row.title)), row.expected) << shown->toHtml(RenderChildren).toStdString();
    }
}

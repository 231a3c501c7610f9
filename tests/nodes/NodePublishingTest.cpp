// How disks, partitions and volumes show themselves outside the tree: the XML
// of a whole image disk checked against the partitioning and probing tools,
// report lines, property trees read as tables, and tool tips.

#include "NodeTreeImage.h"
#include "TestPrinters.h"

#include "ComponentInfo.h"
#include "EraseMarkerImage.h"
#include "Kernel/CPartition.h"
#include "Kernel/CVolume.h"
#include "Kernel/KernelTexts.h"
#include "TextFunctions.h"
#include "XmlWriter.h"

#include "../Kernel/VolumeTestFakes.h"

#include <QBuffer>
#include <QDebug>
#include <QScopeGuard>
#include <QTextStream>
#include <QRegularExpression>
#include <QTextDocument>
#include <QXmlStreamReader>
#include <QtEndian>

#include <memory>

using namespace NodeTest;

namespace {

// "Group/Title" -> value of every row below the root, hidden rows marked "(hidden)".
QMap<QString, QString> rowsOf(const PropertyItem* item, const QString& prefix = QString())
{
    // Sibling rows with the same title collapse into one, since insert() keeps the last value, and
    // the map is sorted by path. It can therefore tell which rows exist and what they hold, but
    // not how many there were or in which order.
    QMap<QString, QString> rows;
    for (const PropertyItem* child : *item) {
        // Rows directly below the root get no leading slash: a group "General" is filed as
        // "General" and its child as "General/Name".
        const QString path = prefix.isEmpty() ? child->title : prefix + QLatin1Char('/') + child->title;
        // The suffix becomes part of the value, so a test that compares a value exactly also
        // checks that the row is visible. Groups are inserted as rows too, which lets contains()
        // find a group that has no children.
        rows.insert(path, child->value + (child->hidden ? QStringLiteral(" (hidden)") : QString()));
        const auto below = rowsOf(child, path);
        for (auto it = below.begin(); it != below.end(); ++it)
            rows.insert(it.key(), it.value());
    }
    return rows;
}

// Follows one title per level and returns the style of the last row, or -1 when a title on the way
// is missing. An empty path gives the style of the item itself.
int styleOf(const PropertyItem* item, const QStringList& path)
{
    for (const QString& title : path) {
        const PropertyItem* found = nullptr;
        // There is no break, so the last of several equal titles wins, as in rowsOf(). Both
        // helpers then speak of the same row.
        for (const PropertyItem* child : *item)
            if (child->title == title)
                found = child;
        if (!found)
            return -1;
        item = found;
    }
    return item->style;
}

// Lets grouped numbers be compared with plain ones: "83,968" becomes "83968". Several numbers in
// one text run together, so "40 MB (41943040)" becomes "4041943040", and such a text can only be
// compared by its end.
QString digits(const QString& text)
{
    return QString(text).remove(QRegularExpression(QStringLiteral("[^0-9]")));
}

// sfdisk -d: start and size of each partition, in table order.
QList<QPair<quint64, quint64>> sfdiskPartitions(const QString& image)
{
    QList<QPair<quint64, quint64>> list;
    // The blanks after each equals sign are optional because sfdisk pads its numbers into columns.
    // Lines without both fields, such as the dump's header, give no match.
    static const QRegularExpression row(QStringLiteral("start=\\s*(\\d+),\\s*size=\\s*(\\d+)"));
    auto it = row.globalMatch(run(QStringLiteral("sfdisk"), {QStringLiteral("-d"), image}));
    while (it.hasNext()) {
        const auto match = it.next();
        // The pair is start and size in sectors, not start and end.
        list << qMakePair(match.captured(1).toULongLong(), match.captured(2).toULongLong());
    }
    return list;
}

// blkid -p of the volume at that byte offset: KEY=value pairs.
QMap<QString, QString> blkidProbe(const QString& image, quint64 offset)
{
    QMap<QString, QString> values;
    // With -p blkid probes the image itself instead of using its cache, and -O takes the offset in
    // bytes, so callers must multiply a start sector by 512.
    const QString out = run(QStringLiteral("blkid"), {QStringLiteral("-p"), QStringLiteral("-o"),
                                                      QStringLiteral("export"), QStringLiteral("-O"),
                                                      QString::number(offset), image});
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The split is at the first equals sign, so a value may contain further ones. Lines
        // without a key before the sign are dropped.
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1));
    }
    return values;
}

struct XmlElement {
    QString name;
    QXmlStreamAttributes attributes;
    // A missing attribute reads as an empty string here, the same as an empty one. Tests that care
    // about presence ask attributes.hasAttribute() instead.
    QString attribute(const char* key) const { return attributes.value(QLatin1String(key)).toString(); }
};

// Flattens the document into its start tags in document order. Nesting is lost, but a parent still
// comes before its children, and callers rely on that to address elements by index.
QList<XmlElement> elementsOf(const QByteArray& xml)
{
    QList<XmlElement> list;
    QXmlStreamReader reader(xml);
    // atEnd() also turns true on a parse error, so malformed input ends the loop and leaves the
    // elements read up to that point.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            list << XmlElement{reader.name().toString(), reader.attributes()};
    }
    // An ASSERT would not compile in a function that returns a value, so a parse error is recorded
    // here and the caller carries on with the partial list.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return list;
}

// The render bits go to the writer, not to the node, and decide which parts a node writes. With
// 0xC077 the geometry elements appear, with 0x1 they do not.
QByteArray publish(NodeCore* node, quint16 render)
{
    QByteArray xml;
    // The buffer writes straight into the byte array and must be open before the writer starts the
    // document. Being declared in this order, the writer is destroyed before the buffer it points
    // to.
    QBuffer buffer(&xml);
    buffer.open(QIODevice::WriteOnly);
    XmlWriter writer(&buffer, render);
    writer.writeStartDocument();
    node->publishXml(writer);
    writer.writeEndDocument();
    return xml;
}

// Reduces rich text to what a user would read: the tags go and a line break becomes a newline.
// Tests can then check wording without pinning the markup.
QString shownText(const QString& richText)
{
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText();
}

// Mounts the shared tree image afresh for every test that uses this fixture. Tests read the device
// without a null check, because GoogleTest does not run a test body after a fatal failure in
// SetUp().
struct TreeDiskFixture : RootFixture {
    NodeDevice* device = nullptr;

    void SetUp() override
    {
        RootFixture::SetUp();
        NODE_TREE_REQUIRE_TOOLS();
        ASSERT_FALSE(TreeImage::get().path.isEmpty());
        device = mount(TreeImage::get().path);
        ASSERT_NE(device, nullptr);
    }
    NodePartition* partitionAt(quint64 sector) const
    {
        // A missing partition is reported here but still returned as null, since a fatal check is
        // not possible in a function with a result. Callers have to check the pointer before using
        // it.
        NodePartition* partition = partitionAtSector(device, sector);
        EXPECT_NE(partition, nullptr) << sector;
        return partition;
    }
};

}

TEST_F(TreeDiskFixture, TheXmlOfAWholeDiskIsWellFormedAndAgreesWithSfdiskAndBlkid)
{
    TOOLKIT_REQUIRE_TOOL("xmllint", "libxml2-utils");
    TOOLKIT_REQUIRE_TOOL("blkid", "util-linux");
    const QString image = TreeImage::get().path;
    // As the hardware-information file writes it: geometry included.
    const QByteArray xml = publish(device, 0xC077);
    const QString file = dir.filePath(QStringLiteral("disk.xml"));
    {
        // The inner scope closes the file, and with it flushes the data, before xmllint opens it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(xml);
    }
    // xmllint exits with 0 when the document is well-formed. This is a second opinion next to the
    // Qt reader used below.
    EXPECT_EQ(QProcess::execute(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file}), 0) << xml.toStdString();

    const QList<XmlElement> elements = elementsOf(xml);
    // Guards the fixed indexes 0 to 3 that follow: disk, geometry, hidden areas and the partition
    // list come in that order.
    ASSERT_GE(elements.size(), 4);
    const XmlElement& disk = elements.at(0);
    EXPECT_EQ(disk.name, QStringLiteral("device"));
    EXPECT_EQ(disk.attribute("title"), device->title());
    EXPECT_EQ(disk.attribute("is-ready"), QStringLiteral("true"));
    EXPECT_EQ(disk.attribute("is-initialized"), QStringLiteral("true"));
    // The size text may hold a rounded figure before the exact one, and digits() joins them, so
    // the comparison is made at the end of the string.
    EXPECT_TRUE(digits(disk.attribute("size")).endsWith(QString::number(TreeImage::DiskBytes)))
        << disk.attribute("size").toStdString();
    EXPECT_EQ(elements.at(1).name, QStringLiteral("geometry"));
    EXPECT_EQ(elements.at(1).attribute("partitioning"), QStringLiteral("MBR (Basic)"));
    EXPECT_EQ(digits(elements.at(1).attribute("total-sec")), QString::number(TreeImage::DiskBytes / 512));
    EXPECT_EQ(elements.at(1).attribute("bps"), QStringLiteral("512"));
    EXPECT_EQ(elements.at(2).name, QStringLiteral("disk-hidden-areas"));
    EXPECT_EQ(elements.at(2).attribute("supported"), QStringLiteral("false"));
    EXPECT_EQ(elements.at(3).name, QStringLiteral("partitions"));

    // Each partition with its geometry and its volume, in the order of the table.
    QList<XmlElement> partitions, geometries, drives;
    // Starts behind the four leading elements, so the disk's own geometry at index 1 is not taken
    // for that of a partition.
    for (int i = 4; i < elements.size(); ++i) {
        const XmlElement& element = elements.at(i);
        // sfdisk lists no free space.
        if (element.name == QLatin1String("partition") && element.attribute("type") == QLatin1String("Unallocated"))
            continue;
        // A geometry counts only while a listed partition still lacks one. After the first
        // partition and its geometry the counts are 1 and 1, so a geometry that follows for the
        // volume or for free space is passed over until the second partition makes them 2 and 1.
        if (element.name == QLatin1String("partition"))
            partitions << element;
        else if (element.name == QLatin1String("drive"))
            drives << element;
        else if (element.name == QLatin1String("geometry") && partitions.size() > geometries.size())
            geometries << element;
    }
    const auto table = sfdiskPartitions(image);
    // The size checks are fatal because the loop below uses one index for all four lists.
    ASSERT_EQ(table.size(), 4);
    ASSERT_EQ(partitions.size(), table.size());
    ASSERT_EQ(geometries.size(), table.size());
    ASSERT_EQ(drives.size(), table.size());
    // Translates blkid's type names into the program's. Both sides are lowered before they are
    // compared, so the case used here does not matter, while a type missing from the map gives an
    // empty name and fails.
    const QMap<QString, QString> names = {{"vfat", "FAT32"}, {"ntfs", "NTFS"}, {"ext4", "Ext4"}, {"exfat", "exFAT"}};
    for (int i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(partitions.at(i).attribute("type"), QStringLiteral("Primary"));
        EXPECT_EQ(partitions.at(i).attribute("active-part"), QStringLiteral("No"));
        EXPECT_EQ(digits(geometries.at(i).attribute("first-sec")), QString::number(table.at(i).first));
        EXPECT_EQ(digits(geometries.at(i).attribute("total-sec")), QString::number(table.at(i).second));
        // The offset is expected in sectors, the same figure as first-sec, not in bytes.
        EXPECT_EQ(digits(geometries.at(i).attribute("offset")), QString::number(table.at(i).first));
        // blkid wants bytes: a start sector of 2048 becomes 1048576.
        const auto probe = blkidProbe(image, table.at(i).first * 512);
        const XmlElement& drive = drives.at(i);
        EXPECT_EQ(drive.attribute("volume-name"), probe.value(QStringLiteral("LABEL")));
        EXPECT_EQ(drive.attribute("filesystem").toLower(), names.value(probe.value(QStringLiteral("TYPE"))).toLower());
        EXPECT_EQ(partitions.at(i).attribute("filesystem"), drive.attribute("filesystem"));
        // Only the presence of the letter is checked, so an empty one passes.
        EXPECT_TRUE(drive.attributes.hasAttribute(QLatin1String("volume-letter")));
    }
    // FAT's serial is what blkid calls its UUID.
    EXPECT_EQ(drives.at(0).attribute("serial-number"), blkidProbe(image, table.at(0).first * 512).value("UUID"));

    // Without the geometry bits: no geometry elements at all.
    for (const XmlElement& element : elementsOf(publish(device, 0x1)))
        EXPECT_NE(element.name, QStringLiteral("geometry"));
}

TEST_F(TreeDiskFixture, AVolumeWritesDateFormattedOnlyWhenItsCreationTimeIsValid)
{
    for (NodeDrive* drive : device->drives()) {
        SCOPED_TRACE(drive->text(36).toStdString());
        // The kernel volume's own answer decides what is expected. File systems with and without a
        // creation time go through the same loop, and XML and property tree must agree on it.
        const bool valid = drive->volume()->GetCreationTime().isValid();
        // value(0) gives a blank element when nothing was written, where at(0) would be out of
        // range.
        const XmlElement element = elementsOf(publish(drive, 0)).value(0);
        EXPECT_EQ(element.attributes.hasAttribute(QLatin1String("date-formatted")), valid);
        // The caller owns the tree that properties() returns. rowsOf() copies the strings out of
        // it, so the rows outlive the tree.
        const std::unique_ptr<PropertyItem> tree(drive->properties());
        const auto rows = rowsOf(tree.get());
        EXPECT_EQ(rows.contains(QStringLiteral("Volume General/Date Formatted")), valid);
    }
}

TEST_F(TreeDiskFixture, ReportLinesNameThePartitionAndItsFirstSector)
{
    NodePartition* fat = partitionAt(TreeImage::FatStart);
    ASSERT_NE(fat, nullptr);
    QString html, text;
    QTextStream htmlStream(&html), textStream(&text);
    fat->publishHtml(htmlStream);
    fat->publishText(textStream);
    htmlStream.flush();
    textStream.flush();
    // The first sector is spelled out as 2048, so these lines must change together with
    // TreeImage::FatStart.
    EXPECT_EQ(html, QStringLiteral("<b>TREEFAT (1:)</b> starting from <b>2048</b> sector;"));
    EXPECT_EQ(text, QStringLiteral("'TREEFAT (1:)' starting from 2048 sector;"));
    EXPECT_EQ(fat->title(), QStringLiteral("TREEFAT (1:)"));
}

TEST_F(TreeDiskFixture, PropertyTreesReadAsTables)
{
    const std::unique_ptr<PropertyItem> diskTree(device->properties());
    const auto disk = rowsOf(diskTree.get());
    const QString type = device->text(NodePropertyId::Type);
    // The first group is titled with the disk's type, so its paths are built at run time. The last
    // entry is a row directly below the root and has no group in front.
    const QMap<QString, QString> diskRows = {
        {type + "/Name", device->title()},
        {type + "/Status", "Ready"},
        {"Device Size/Size", device->text(19)},
        {"Device Geometry/Partition Style", GetPartitioningName(uint(device->partitionStyle()), true)},
        {"Device Geometry/Partitioning", "MBR (Basic)"},
        {"Device Geometry/Total Sectors", formatNumber(TreeImage::DiskBytes / 512)},
        {"Device Geometry/Bytes per Sector", "512"},
        {"Disk Hidden Areas", "Unsupported"},
    };
    // value() gives an empty string for a missing path, which no expected value here equals, so an
    // absent row fails as surely as a wrong one.
    for (auto it = diskRows.begin(); it != diskRows.end(); ++it)
        EXPECT_EQ(disk.value(it.key()), it.value()) << it.key().toStdString();
    // An image has no product rows; a disk that is no SSD no security rows.
    for (const char* absent : {"/Product Name", "/Serial Number"})
        EXPECT_FALSE(disk.contains(type + QLatin1String(absent))) << absent;
    // These are looked up at the top level, where a group would be filed under its bare title.
    for (const char* absent : {"Secure Erase Supported", "Disk in Frozen State", "Interrupted process",
                               "RAID Configuration"})
        EXPECT_FALSE(disk.contains(QLatin1String(absent))) << absent;
    // The image's descriptor closes the tree.
    const std::unique_ptr<PropertyItem> descriptor(device->descriptor().properties());
    ASSERT_GT(diskTree->childCount(), 0);
    EXPECT_EQ(diskTree->child(diskTree->childCount() - 1)->title, descriptor->title);

    NodePartition* fat = partitionAt(TreeImage::FatStart);
    // driveNode() is reached only when the partition exists, and the lines below use it without a
    // further check.
    ASSERT_TRUE(fat && fat->driveNode());
    // The volume's tree hangs below the partition's under the volume's title, so its rows need
    // that title as a prefix.
    const QString volume = fat->driveNode()->title() + QLatin1Char('/');
    const std::unique_ptr<PropertyItem> partTree(fat->properties());
    const auto part = rowsOf(partTree.get());
    const QMap<QString, QString> partRows = {
        {"General/Name", fat->title()},
        {"General/Type", "Primary"},
        {"General/Active Partition", "No"},
        {"General/File System", "FAT32"},
        {"Partition Geometry/First Sector", formatNumber(TreeImage::FatStart)},
        {"Partition Geometry/Total Sectors", formatNumber(TreeImage::FatSectors)},
        // The volume's own tree follows under its root.
        {volume + "Volume General/Volume Name", "TREEFAT"},
        {volume + "Volume General/Serial Number", "1234-ABCD"},
        {volume + "Volume General/Scanned", "No"},
        {volume + "Volume Meta Data/Number of FATs", "2"},
        {volume + "Volume Geometry/First Sector", formatNumber(TreeImage::FatStart)},
    };
    for (auto it = partRows.begin(); it != partRows.end(); ++it)
        EXPECT_EQ(part.value(it.key()), it.value()) << it.key().toStdString();
    // The flattened rows carry no style, so colouring is checked by walking the tree again.
    EXPECT_EQ(styleOf(partTree.get(), {"General", "Active Partition"}), PropertyItem::Critical);
    const QString volumeTitle = fat->driveNode()->title();
    EXPECT_EQ(part.value(volume + QStringLiteral("Volume Integrity Info/Overall Integrity Status")),
              QStringLiteral("Excellent"));
    EXPECT_EQ(styleOf(partTree.get(), {volumeTitle, "Volume Integrity Info", "Overall Integrity Status"}),
              PropertyItem::Success);
    EXPECT_EQ(part.value(volume + QStringLiteral("Volume Integrity Info/Primary Boot Sector")), QStringLiteral("Valid"));
    // The HTML form of the same tree, children included.
    const QString html = shownText(partTree->toHtml(RenderRichText | RenderChildren));
    // And its text form.
    const QString plain = partTree->toHtml(RenderChildren);
    // The three texts are a group title of the partition, a row title of the volume and a value of
    // the volume. Finding them all shows that nested rows and values reach both forms.
    for (const char* shown : {"Partition Geometry", "Number of FATs", "1234-ABCD"}) {
        EXPECT_TRUE(html.contains(QLatin1String(shown))) << shown;
        EXPECT_TRUE(plain.contains(QLatin1String(shown))) << shown;
    }
    EXPECT_FALSE(part.contains(QStringLiteral("General/RAID Type")));
    EXPECT_FALSE(part.contains(volume + QStringLiteral("Scan Attributes")));
    EXPECT_FALSE(part.contains(volume + QStringLiteral("Volume RAID Info")));
    // mkfs.vfat reserves 32 sectors before the first FAT of a FAT32 volume.
    EXPECT_EQ(part.value(volume + QStringLiteral("Volume Meta Data/First Sector of FAT")), formatNumber(32));
    EXPECT_FALSE(part.value(volume + QStringLiteral("Volume Integrity Info/Overall Integrity Status")).isEmpty());

    // NTFS describes its file table instead.
    NodePartition* ntfs = partitionAt(TreeImage::NtfsStart);
    ASSERT_TRUE(ntfs && ntfs->driveNode());
    // This tree is taken from the volume node itself, so its paths start with the group and have
    // no volume title in front.
    const std::unique_ptr<PropertyItem> ntfsTree(ntfs->driveNode()->properties());
    const auto ntfsRows = rowsOf(ntfsTree.get());
    EXPECT_EQ(ntfsRows.value(QStringLiteral("Volume Meta Data/$MFT record size")), formatNumber(1024));
    EXPECT_FALSE(ntfsRows.contains(QStringLiteral("Volume Meta Data/Number of FATs")));
}

TEST_F(TreeDiskFixture, DeveloperRowsAreHiddenAndOnlyThereWithTheFeature)
{
    NodePartition* fat = partitionAt(TreeImage::FatStart);
    ASSERT_NE(fat, nullptr);
    auto& info = Framework::ComponentInfo::instance();
    // The cast comes before the shift because shifting a plain int by 63 is undefined.
    const quint64 developer = quint64(1) << 63;
    const bool was = info.features() & developer;
    // The feature set belongs to a shared instance. The guard puts the bit back on every way out
    // of the test, so later tests do not inherit the developer rows.
    const auto restore = qScopeGuard([&] { info.setFeatures(developer, was); });
    // Cleared explicitly, so the first half holds even if the feature was on when the test began.
    info.setFeatures(developer, false);
    std::unique_ptr<PropertyItem> tree(device->properties());
    EXPECT_FALSE(rowsOf(tree.get()).contains(QStringLiteral("Disk Attributes")));
    info.setFeatures(developer, true);
    // Rows are chosen while a tree is built, so it has to be built again after the switch. reset()
    // frees the previous tree.
    tree.reset(device->properties());
    auto rows = rowsOf(tree.get());
    // Only the hidden mark is checked here; the two rows below are compared in full, mark
    // included.
    EXPECT_TRUE(rows.value(QStringLiteral("Disk Attributes")).endsWith(QStringLiteral("(hidden)")));
    EXPECT_EQ(rows.value(QStringLiteral("Device Key")), device->key() + QStringLiteral(" (hidden)"));
    tree.reset(fat->properties());
    rows = rowsOf(tree.get());
    EXPECT_EQ(rows.value(QStringLiteral("General/Partition Attributes")),
              partitionFlagsText(fat->kind()) + QStringLiteral(" (hidden)"));
}

TEST_F(TreeDiskFixture, ToolTipsFillTheirPlaceholdersInOrder)
{
    NodePartition* fat = partitionAt(TreeImage::FatStart);
    ASSERT_TRUE(fat && fat->driveNode());
    NodeDrive* drive = fat->driveNode();
    const QString size = fat->text(17);

    // The type first on one line, for the partition and the volume alike.
    EXPECT_EQ(fat->toolTip(0), QStringLiteral("Primary: %1, %2 [FAT32]").arg(fat->title(), size));
    // The two-argument arg() fills both places in one pass, so a percent sign inside a title is
    // not taken for a placeholder.
    EXPECT_EQ(drive->toolTip(0), QStringLiteral("Volume: %1, %2 [FAT32]").arg(drive->title(), drive->text(17)));
    // The disk map's form: "%3" takes the file system, "%4" the size part.
    const QString map = fat->toolTip(RenderRichText);
    // The trailing blank belongs to the expected text. The strings are compared as std::string so
    // that a failure prints them readably.
    EXPECT_EQ(shownText(map).toStdString(), QStringLiteral("%1\nFile System: FAT32 Size: %2 ").arg(fat->title(), size).toStdString());
    EXPECT_EQ(fat->toolTip(RenderRichText | 0x100), map) << "no system or start-up marks on an image";
    // The volume's map form, on one line with 0x800 and six-digit colours with 0x4000.
    const QString driveTip = drive->toolTip(RenderRichText);
    EXPECT_TRUE(driveTip.contains(QStringLiteral("<b>FAT32</b>  Type:<b>Volume</b>")));
    EXPECT_TRUE(driveTip.contains(QStringLiteral("<br/>")));
    // The flag 0x800 keeps the tip on one line: the break found just above must be gone.
    EXPECT_FALSE(drive->toolTip(RenderRichText | 0x800).contains(QStringLiteral("<br/>")));

    // A partition being worked on shows only its state.
    fat->NodeCore::setAttribute(+NodeAttr::Busy, true);
    EXPECT_EQ(fat->toolTip(RenderRichText), QStringLiteral("<span style='color:#0099FF;'><b>Busy</b></span>"));
    // The qualified name calls NodeCore's own version and bypasses an override in the partition
    // class. The mark is taken back so that the disk's tips below are made with no partition busy.
    fat->NodeCore::setAttribute(+NodeAttr::Busy, false);

    // The disk: one line with its title, type, status and size.
    EXPECT_EQ(device->toolTip(0), QStringLiteral("%1, %2, Ready [%3]")
                                      .arg(device->title(), device->text(NodePropertyId::Type), device->text(17)));
    const QString rich = device->toolTip(RenderRichText | 0x100);
    EXPECT_TRUE(shownText(rich).contains(QStringLiteral("Status: Ready"))) << rich.toStdString();
    // The same tip without 0x100 must lack the status, which ties that part to the flag.
    EXPECT_FALSE(shownText(device->toolTip(RenderRichText)).contains(QStringLiteral("Status:")));
    EXPECT_FALSE(device->toolTip(RenderRichText | 0x100 | 0x800).contains(QStringLiteral("<br/>")));
}

TEST_F(TreeDiskFixture, AnUnallocatedAreaAndTheDebugFormOfAPartition)
{
    // The space before the first partition.
    NodePartition* area = partitionAt(1);
    // Sector 0 holds the partition table, so the free area is looked up by sector 1. The kind
    // check makes sure that this is free space and not a partition.
    ASSERT_TRUE(area && area->isPartitionKind(PartitionKind::Unallocated));
    EXPECT_EQ(area->toolTip(0), QStringLiteral("%1, %2").arg(area->title(), area->text(17)));
    EXPECT_EQ(shownText(area->toolTip(RenderRichText)).toStdString(), QStringLiteral("Unallocated\nSize: %1 ").arg(area->text(17)).toStdString());

    NodePartition* fat = partitionAt(TreeImage::FatStart);
    ASSERT_NE(fat, nullptr);
    QString out;
    // The temporary QDebug is destroyed at the end of the statement, so the text is complete when
    // the next line reads it.
    QDebug(&out) << fat;
    // The upper bound is the last sector inside the partition: 2048 + 81920 - 1 = 83967. The first
    // arg() fills %1 with the pointer as a decimal number, the second fills %2 and %3.
    EXPECT_EQ(out, QStringLiteral("(%1) %2 [Primary] - key: %3\nFS: FAT32\nBounds: Range from: 2048 to 83967 (size: 81920);\n\n")
                       .arg(quintptr(fat))
                       .arg(fat->title(), fat->key()));
    // QDebug appends to the string, so the earlier text has to go first.
    out.clear();
    // The cast selects the overload for partitions; a bare nullptr would be printed by Qt's own
    // operator.
    QDebug(&out) << static_cast<const NodePartition*>(nullptr);
    EXPECT_EQ(out, QStringLiteral("NULL!"));
}

TEST(PartitionFlagsText, NamesTheBitsInTableOrderJoinedWithAnd)
{
    // Names follow the table and not the order in which the bits are combined: Volume, Logical and
    // Mounted read "Logical, Volume and Mounted". The last name is joined with "and", earlier ones
    // with commas. With no bit set the expected text keeps its comma and blank.
    const struct {
        quint32 kind;
        const char* text;
    } cases[] = {
        {0, "None, "},
        {PartitionKind::Primary, "Primary"},
        {PartitionKind::Primary | PartitionKind::Active, "Primary and Active"},
        {PartitionKind::Volume | PartitionKind::Logical | PartitionKind::Mounted, "Logical, Volume and Mounted"},
        {PartitionKind::Extended | PartitionKind::Reserved, "Extended and Reserved"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(partitionFlagsText(c.kind), QString::fromLatin1(c.text)) << c.kind;
}

// A disk whose first sector holds the mark of an erase that was stopped.
TEST_F(RootFixture, AnInterruptedEraseGetsItsGroup)
{
    // A verification of 0 must read "No", and another value is shown as a percentage.
    const struct {
        const char* name;
        quint8 verification;
        const char* shown;
    } cases[] = {{"unverified", 0, "No"}, {"verified", 10, "10%"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is 1 MiB long, 2048 sectors of 512 bytes.
        const QString path = sparseFile(dir, QLatin1String(c.name) + QStringLiteral(".img"), 2048 * 512);
        // Fields not set below keep what MarkerFields gives them. That holds for the started time,
        // which is read back from the structure for the comparison.
        MarkerFields fields;
        fields.method = 2; // three passes
        fields.pass = 1;
        fields.erased = 1024;
        fields.verification = c.verification;
        QFile file(path);
        // Opening with WriteOnly alone would truncate the file to nothing. ReadWrite keeps its
        // length, and the marker replaces the bytes from offset 0 on.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(BuildMarker(fields));
        // Closed before mounting, so that the marker has left QFile's buffer when the disk is
        // read.
        file.close();
        NodeDevice* node = mount(path);
        ASSERT_NE(node, nullptr);
        const std::unique_ptr<PropertyItem> tree(node->properties());
        const auto rows = rowsOf(tree.get());
        const QString group = QStringLiteral("Interrupted process/");
        EXPECT_FALSE(rows.contains(group + "Previous time")) << "a null time";
        // fromSecsSinceEpoch() converts to local time, so the expected text depends on the time
        // zone of the machine just as the row does.
        EXPECT_EQ(rows.value(group + "Started time"),
                  QDateTime::fromSecsSinceEpoch(fields.started).toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));
        EXPECT_TRUE(rows.contains(group + "Stopped time"));
        EXPECT_TRUE(rows.value(group + "Erasing Method").endsWith(QStringLiteral("; 3 passes")));
        EXPECT_EQ(rows.value(group + "Verification"), QLatin1String(c.shown));
        EXPECT_EQ(rows.value(group + "Current pass"), QStringLiteral("1"));
        EXPECT_EQ(rows.value(group + "Erased in current pass"), QStringLiteral("1024"));
        EXPECT_EQ(rows.value(group + "Initialize Disk"), QStringLiteral("Yes"));
        EXPECT_EQ(rows.value(group + "Fingerprint"), QStringLiteral("ABC"));
        EXPECT_EQ(rows.value(group + "Overall progress"), QStringLiteral("50%"));
    }
}

// Nodes that lost their kernel object still describe themselves, from the
// texts they have left.
TEST(NodePublishing, NodesWithoutAKernelObjectStillDescribeThemselves)
{
    // All three are built without a kernel object and without a parent, so the calls below must
    // manage on the nodes alone.
    NodeDevice device(nullptr, nullptr);
    NodePartition partition(nullptr, nullptr);
    NodeDrive drive(nullptr, nullptr);
    const struct {
        const char* kind;
        NodeCore* node;
        const char* element;
    } cases[] = {{"device", &device, "device"}, {"partition", &partition, "partition"}, {"drive", &drive, "drive"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::unique_ptr<PropertyItem> tree(c.node->properties());
        ASSERT_NE(tree, nullptr);
        EXPECT_FALSE(c.node->toolTip(RenderRichText | 0x100).isEmpty());
        EXPECT_FALSE(c.node->toolTip(0).isEmpty());
        // The same bits as for the whole disk, so geometry is asked for although there is nothing
        // to take it from.
        const QList<XmlElement> elements = elementsOf(publish(c.node, 0xC077));
        // Fatal, because first() on an empty list is not allowed.
        ASSERT_FALSE(elements.isEmpty());
        EXPECT_EQ(elements.first().name, QLatin1String(c.element));
    }
    EXPECT_EQ(elementsOf(publish(&device, 0)).first().attribute("title"), QStringLiteral("Invalid device"));
}

namespace {

// A volume on the tree disk whose self-description, RAID layout and checks
// the test chooses.
struct DescribedVolume : VolumeFakes::TableVolume {
    explicit DescribedVolume(CDevice* device) : VolumeFakes::TableVolume(device, 2048, 1024, {}) {}
    // Only an empty request is answered with the prepared record; a request with content gets
    // nothing back.
    QByteArray QueryLayout(const QByteArray& request) override { return request.isEmpty() ? layout : QByteArray(); }
    // Both output pointers may be null. The stripe is reported as 128 sectors whatever the kind,
    // so a mirror has a figure too and the node must decide not to show it.
    RaidKind GetRaidLayout(QVector<cStorage*>* partitions, quint32* stripeSectors) override
    {
        if (partitions)
            *partitions = members;
        if (stripeSectors)
            *stripeSectors = 128;
        return raid;
    }
    HealthRating GetQualityGrade(quint64* checksPassed, quint64* checksMade) override
    {
        if (checksPassed)
            *checksPassed = passed;
        if (checksMade)
            *checksMade = made;
        return grade;
    }
    QByteArray layout;
    RaidKind raid = RaidKind(0);
    // The pointers are borrowed from mounted partitions and are not deleted here, so the mounted
    // disk must outlive the volume.
    QVector<cStorage*> members;
    HealthRating grade = HealthExcellent;
    // One bit stands for one check. The defaults say that three checks were made and the first two
    // of them passed.
    quint64 passed = 0x3, made = 0x7;
};

// Gives a record of zero bytes with the kind in its first four, little-endian. The size must be at
// least 4, or the kind would be written past the end.
QByteArray record(qint32 kind, int size)
{
    QByteArray bytes(size, '\0');
    qToLittleEndian(kind, bytes.data());
    return bytes;
}

}

TEST_F(TreeDiskFixture, TheVolumeMetaDataFollowsTheKindOfTheSelfDescription)
{
    // The record is 61 bytes long, so index 60, set below to the superblock count, is its last
    // byte. Bytes 4 to 19 take the UUID, and whatever stays zero is expected as zeros.
    QByteArray btrfs = record(8, 61);
    for (int i = 0; i < 16; ++i)
        btrfs[4 + i] = char(0xA0 + i);
    btrfs[60] = 3;
    btrfs[44 + 2] = 1; // 65536, little-endian
    // A record of just 20 bytes with the position 4 stored right behind the kind. Two rows are
    // expected from it, and no record size as on a full NTFS volume.
    QByteArray shortNtfs = record(1, 20);
    qToLittleEndian<quint64>(4, shortNtfs.data() + 4);
    const struct {
        const char* name;
        QByteArray layout;
        QMap<QString, QString> rows; // below "Volume Meta Data"; empty: the group has none
        bool group;
    } cases[] = {
        {"btrfs", btrfs,
         {{"UUID", "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF "},
          {"File System ID", QString("0 ").repeated(16)},
          {"Root Address", "0"},
          {"Address", formatNumber(65536)},
          {"File Tree Address", "0"},
          {"Superblocks Count", "3"}},
         true},
        {"short ntfs", shortNtfs, {{"MFT Position", "4"}, {"MFT Size", "0"}}, true},
        {"unknown kind", record(5, 64), {}, true},
        {"none", QByteArray(), {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The drive node holds a pointer to this volume. Being declared after it, the node is
        // destroyed first.
        DescribedVolume volume(device->device());
        volume.layout = c.layout;
        NodeDrive drive(&volume, nullptr);
        const std::unique_ptr<PropertyItem> tree(drive.properties());
        QMap<QString, QString> meta;
        const auto rows = rowsOf(tree.get());
        // Keeps the rows below the group and strips the 17 characters of "Volume Meta Data/". The
        // group's own row has no slash and is left out.
        for (auto it = rows.begin(); it != rows.end(); ++it)
            if (it.key().startsWith(QLatin1String("Volume Meta Data/")))
                meta.insert(it.key().mid(17), it.value());
        // An unknown kind still opens the group but leaves it empty, while an empty record gives
        // no group at all.
        EXPECT_EQ(rows.contains(QStringLiteral("Volume Meta Data")), c.group);
        // Both key lists are sorted, so this compares the whole set: an extra row fails as well as
        // a missing one.
        EXPECT_EQ(meta.keys(), c.rows.keys());
        for (auto it = c.rows.begin(); it != c.rows.end(); ++it)
            EXPECT_EQ(meta.value(it.key()).toStdString(), it.value().toStdString()) << it.key().toStdString();
    }
}

TEST_F(TreeDiskFixture, RaidVolumesListTheirMembersAndStripesTheirBlockSize)
{
    NodePartition* fat = partitionAt(TreeImage::FatStart);
    NodePartition* ext = partitionAt(TreeImage::ExtStart);
    NodePartition* exfat = partitionAt(TreeImage::ExfatStart);
    ASSERT_TRUE(fat && ext && exfat);
    const struct {
        const char* name;
        RaidKind kind;
        bool blockSize;
    } cases[] = {{"raid 5", RaidRaid5LeftSymmetric, true}, {"stripe", RaidStripe, true}, {"mirror", RaidMirror, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DescribedVolume volume(device->device());
        volume.raid = c.kind;
        // Three partitions of one disk stand in for the members, which is why the Device row below
        // has the same name for all of them.
        volume.members = {fat->partition(), ext->partition(), exfat->partition()};
        NodeDrive drive(&volume, nullptr);
        const std::unique_ptr<PropertyItem> tree(drive.properties());
        const auto rows = rowsOf(tree.get());
        EXPECT_EQ(rows.value(QStringLiteral("Volume RAID Info/RAID Type")), GetRaidKindName(uint(c.kind)));
        // A stripe of 128 sectors is shown with its size in bytes, 128 * 512 = 65536, formatted.
        // For the mirror the value is empty, and the next check shows that the row is absent and
        // not just blank.
        EXPECT_EQ(rows.value(QStringLiteral("Volume RAID Info/Block Size")),
                  c.blockSize ? QStringLiteral("128 (%1)").arg(formatBytes(128 * 512)) : QString());
        EXPECT_EQ(rows.contains(QStringLiteral("Volume RAID Info/Block Size")), c.blockSize);
        for (int i = 0; i < 3; ++i) {
            // Member groups count from 1 while the list counts from 0.
            const QString group = QStringLiteral("Volume RAID Info/Partition %1/").arg(i + 1);
            EXPECT_EQ(rows.value(group + "Name"), volume.members.at(i)->GetDisplayName());
            EXPECT_EQ(rows.value(group + "Device"), device->device()->GetDisplayName());
        }
        EXPECT_FALSE(rows.contains(QStringLiteral("Volume RAID Info/Partition 4")));
    }
}

TEST_F(TreeDiskFixture, IntegrityRowsFollowTheChecksDoneAndPassed)
{
    // A check made and passed reads "Valid", one made but not passed "Invalid". With passed 0x5
    // and made 0x1, bit 0 is "Valid" and bit 2, passed but not made, is "Yes". When made is all
    // ones, just the passed bit gives a row, again "Yes", and the other 63 give none.
    const struct {
        const char* name;
        HealthRating grade;
        quint64 passed, made;
        int style;
        QStringList values; // of the check rows, in order
    } cases[] = {
        {"excellent", HealthExcellent, 0x3, 0x3, PropertyItem::Success, {"Valid", "Valid"}},
        {"one failed", HealthPoor, 0x1, 0x3, PropertyItem::Warning, {"Valid", "Invalid"}},
        {"passed but not done", HealthAcceptable, 0x5, 0x1, PropertyItem::Normal, {"Valid", "Yes"}},
        {"all ones done", HealthInvalid, 0x1, ~quint64(0), PropertyItem::Critical, {"Yes"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DescribedVolume volume(device->device());
        volume.grade = c.grade;
        volume.passed = c.passed;
        volume.made = c.made;
        NodeDrive drive(&volume, nullptr);
        const std::unique_ptr<PropertyItem> tree(drive.properties());
        // The group is searched in the tree itself because the order of its rows matters here, and
        // the flattened map would sort them.
        const PropertyItem* group = nullptr;
        for (const PropertyItem* child : *tree)
            if (child->title == QLatin1String("Volume Integrity Info"))
                group = child;
        ASSERT_NE(group, nullptr);
        ASSERT_GE(group->childCount(), 1);
        EXPECT_EQ(group->child(0)->value, GetHealthRatingName(uint(c.grade)));
        EXPECT_EQ(group->child(0)->style, c.style);
        QStringList values;
        // Row 0 is the overall grade, so the checks start at 1. Comparing the whole list pins
        // their number and order too.
        for (int i = 1; i < group->childCount(); ++i)
            values << group->child(i)->value;
        EXPECT_EQ(values, c.values);
    }
}

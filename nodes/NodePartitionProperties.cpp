// How partition and drive nodes show themselves outside the tree: property
// trees, tool tips of the tree and the disk map, XML elements and report lines.

#include "NodeDrive.h"
#include "NodePartition.h"
#include "NodeScanner.h"

#include "ComponentInfo.h"
#include "Kernel/CDevice.h"
#include "Kernel/CPartition.h"
#include "Kernel/CVolume.h"
#include "Kernel/KernelHelpers.h"
#include "Kernel/KernelTexts.h"
#include "NodeText.h"
#include "TextFunctions.h"
#include "Threads/Tagged.h"
#include "XmlWriter.h"

#include <QDebug>
#include <QTextStream>
#include <QtEndian>

#include <iterator>
#include <memory>

namespace {

constexpr quint64 kDeveloperFeature = quint64(1) << 63;
constexpr quint32 kMarks = 0x100 | 0x200;
constexpr quint32 kNormalizeColors = 0x4000;
constexpr quint32 kSingleLine = 0x800;
constexpr quint16 kWithGeometry = 0x10 | 0x1000;

bool developerInfo()
{
    return Framework::ComponentInfo::instance().features() & kDeveloperFeature;
}

PropertyItem* addRow(PropertyItem* group, const NodeCore* node, int id, int style = PropertyItem::Normal)
{
    return group->addItem(propertyTitle(id), node->text(id), style);
}

void writeAttributes(XmlWriter& writer, const NodeCore* node, std::initializer_list<int> ids)
{
    for (int id : ids)
        writer.writeAttribute(propertyKey(id), node->text(id));
}

const FlagName kPartitionKindNames[] = {
    {PartitionKind::Extended, "Extended, "}, {PartitionKind::Ldm, "LDM, "},
    {PartitionKind::Dynamic, "Dynamic, "},   {PartitionKind::Primary, "Primary, "},
    {PartitionKind::Logical, "Logical, "},   {PartitionKind::Unallocated, "Unallocated, "},
    {PartitionKind::Active, "Active, "},     {PartitionKind::Damaged, "Damaged, "},
    {PartitionKind::Reserved, "Reserved, "}, {PartitionKind::Virtual, "Virtual, "},
    {PartitionKind::Volume, "Volume, "},     {PartitionKind::Mounted, "Mounted, "},
};

// A volume's place: a drive letter gets its colon, a mount point stays as it is.
QString letterText(const QString& place)
{
    return place.size() == 1 ? place + QLatin1Char(':') : place;
}

}

QString partitionFlagsText(quint32 kind)
{
    QString list;
    for (const FlagName& name : kPartitionKindNames) {
        if (kind & name.bit)
            list += QLatin1String(name.text);
    }
    if (list.isEmpty())
        return QStringLiteral("None, ");
    return joinWithAnd(list);
}

// ---- Partition node

PropertyItem* NodePartition::properties()
{
    PropertyItem* root = NodeStorage::properties();
    PropertyItem* general = root->addGroup(nodeTr("General"));
    addRow(general, this, NodePropertyId::Title);
    addRow(general, this, NodePropertyId::Type);
    const bool active = m_partition && m_partition->IsActive();
    addRow(general, this, NodePropertyId::ActivePartition, active ? PropertyItem::Success : PropertyItem::Critical);
    addRow(general, this, 36);
    const QString node = systemDeviceNode();
    if (!node.isEmpty())
        general->addItem(nodeTr("Device Node"), node,
                         nodeTr("The operating system's node of this partition, or of its disk when the system "
                                "lists none for the partition;"),
                         PropertyItem::Normal);
    if (m_drive && m_drive->raidType() != 0)
        addRow(general, this, 48);
    if (developerInfo()) {
        general->addItem(nodeTr("Partition Attributes"), partitionFlagsText(m_kind), true);
        general->addItem(nodeTr("Disk Attributes"), deviceFlagsText(storageState()), true);
    }
    PropertyItem* geometry = root->addGroup(QStringLiteral("Partition Geometry"));
    for (int id : {NodePropertyId::FirstSector, NodePropertyId::OffsetSectors, NodePropertyId::Segment,
                   NodePropertyId::BytesPerSector, NodePropertyId::BytesPerPhysicalSector, NodePropertyId::TotalSectors})
        addRow(geometry, this, id);
    if (m_drive) {
        const std::unique_ptr<PropertyItem> volume(m_drive->properties());
        root->appendCopy(volume.get());
    }
    return root;
}

QString NodePartition::systemDeviceNode() const
{
    CVolume* own = m_partition ? m_partition->GetOwnVolume() : nullptr;
    if (own && !own->GetDeviceNode().isEmpty())
        return own->GetDeviceNode();
    CDevice* disk = device();
    if (!disk || disk->GetDeviceNode().isEmpty())
        return QString();
    return nodeTr("none; on %1").arg(disk->GetDeviceNode());
}

QString NodePartition::toolTip(quint32 flags) const
{
    if (!(flags & RenderRichText)) {
        if (m_kind & PartitionKind::Unallocated)
            return QStringLiteral("%1, %2").arg(text(NodePropertyId::Title), text(NodePropertyId::Size));
        return QStringLiteral("%4: %1, %2 [%3]")
            .arg(text(NodePropertyId::Title), text(NodePropertyId::Size), text(36), text(NodePropertyId::Type));
    }
    if (testAny(NodeAttr::Queued | NodeAttr::Busy))
        return QStringLiteral("<span style='color:%2;'><b>%1</b></span>")
            .arg(NodeCore::text(NodePropertyId::Status), QStringLiteral("#0099FF"));
    // What a scan for lost data found here, where the user scanned.
    QString finds;
    if (m_scanner && testAny(+NodeAttr::Scanned)) {
        const QString volumes = m_scanner->text(34);
        const QString files = m_scanner->text(33);
        finds = nodeTr("<br/><span style='white-space:nowrap;'>Found: <b>%1</b> %2, <b>%3</b> %4</span>")
                    .arg(volumes, volumes == QLatin1String("1") ? nodeTr("volume") : nodeTr("volumes"), files,
                         files == QLatin1String("1") ? nodeTr("file") : nodeTr("files"));
    }
    if (m_kind & PartitionKind::Unallocated)
        return nodeTr("<b style='white-space:nowrap;'>Unallocated</b><br/> "
                      "<span style='white-space:nowrap;'>Size: <b>%1</b></span> ")
                   .arg(text(NodePropertyId::Size))
               + finds;
    const QString sizePart = size() ? nodeTr("<span style='white-space:nowrap;'>Size: <b>%1</b></span>")
                                          .arg(text(NodePropertyId::Size))
                                    : QString();
    QString marks;
    if ((flags & kMarks) && m_drive) {
        if (m_drive->testVolumeState(DeviceFlags::System))
            marks += QStringLiteral("<br/><span style='color:%1;'><b>%2</b></span>")
                         .arg(QStringLiteral("#AA0000"), nodeTr("System Disk"));
        if (m_drive->testVolumeState(DeviceFlags::StartUp))
            marks += QStringLiteral("<br/><span style='color:%1;'><b>%2</b></span>")
                         .arg(QStringLiteral("#0099FF"), nodeTr("Application Startup Volume"));
    }
    // Labels come from the disk: text, not markup. One pass of arg: a label
    // holding "%1" stays as it is.
    return nodeTr("<b style='white-space:nowrap;'>%1</b><br/> "
                  "<span style='white-space:nowrap;'>File System: <b>%3</b></span> %4 %5")
               .arg(text(NodePropertyId::Title).toHtmlEscaped(), text(36).toHtmlEscaped(), sizePart, marks)
           + finds;
}

void NodePartition::publishXml(XmlWriter& writer)
{
    writer.writeStartElement(QStringLiteral("partition"));
    writeAttributes(writer, this, {NodePropertyId::Title, NodePropertyId::Type, NodePropertyId::ActivePartition, 36});
    if (writer.testAny(kWithGeometry)) {
        writer.writeStartElement(QStringLiteral("geometry"));
        writeAttributes(writer, this,
                        {NodePropertyId::FirstSector, NodePropertyId::OffsetSectors, NodePropertyId::Segment,
                         NodePropertyId::BytesPerSector, NodePropertyId::TotalSectors});
        writer.writeEndElement();
    }
    if (m_drive)
        m_drive->publishXml(writer);
    writer.writeEndElement();
}

void NodePartition::publishHtml(QTextStream& stream) const
{
    stream << "<b>" << text(NodePropertyId::Title).toHtmlEscaped() << "</b>"
           << " starting from <b>" << startSector() << "</b> sector;";
}

void NodePartition::publishText(QTextStream& stream) const
{
    stream << "'" << text(NodePropertyId::Title) << "' starting from " << startSector() << " sector;";
}

QDebug operator<<(QDebug debug, const NodePartition* node)
{
    QString text;
    if (!node) {
        text = QStringLiteral("NULL!");
    } else {
        const DiskArea area = node->area();
        text = QStringLiteral("(%1) %2 [%3] - key: %4\nFS: %5\nBounds: Range from: %6 to %7 (size: %8);\n\n")
                   .arg(QString::number(quintptr(node)), node->text(NodePropertyId::Title),
                        node->text(NodePropertyId::Type), node->text(NodePropertyId::Key), node->text(36),
                        QString::number(area.start), QString::number(area.last()), QString::number(area.count));
    }
    // Written as it is: no quotes, no blank after it.
    const bool spaces = debug.autoInsertSpaces();
    debug.noquote().nospace() << text;
    debug.setAutoInsertSpaces(spaces);
    return debug.quote();
}

// ---- Drive node

namespace {

struct MetaRow {
    int offset;
    int width; // bytes; 16 is shown in hexadecimal
    const char* title;
    const char* description;
};

const MetaRow kFatRows[] = {
    {4, 1, "Number of FATs", "Number of FAT tables"},
    {5, 4, "Size of FAT", "Size of file table in sectors"},
    {9, 2, "First Sector of FAT", "First sector of first FAT"},
};
const MetaRow kNtfsRows[] = {
    {4, 8, "MFT Position", "$MFT file position in clusters"},
    {12, 4, "MFT Size", "$MFT file size in MFT records"},
    {16, 8, "Bitmap Position", "$MFT file Bitmap position in clusters"},
    {24, 8, "$Mirror File Position", "$MFTMirror file position in clusters"},
    {32, 8, "$Bitmap File Position", "$Bitmap file position in clusters"},
    {40, 4, "$MFT record size", "$MFT record size (in bytes)"},
    {44, 4, "$INDX record size", "$INDX record size (in bytes)"},
};
const MetaRow kHfsRows[] = {
    {4, 8, "Catalog File position", "Catalog File position in bytes in the volume"},
    {12, 4, "Node Size", "Catalog File node size (bytes)"},
    {16, 4, "Root Index", "Catalog File root node index"},
    {20, 4, "First Leaf Node Index", "Catalog File first leaf node index"},
    {24, 4, "Last Leaf Node Index", "Catalog File last leaf node index"},
    {28, 4, "Total Nodes", "Catalog File total nodes number"},
    {32, 4, "Free Nodes", "Catalog File not taken (free) nodes number"},
};
const MetaRow kBtrfsRows[] = {
    {4, 16, "UUID", "Universally unique identifier"},
    {20, 16, "File System ID", nullptr},
    {36, 8, "Root Address", "Physical address of root of the root tree"},
    {44, 8, "Address", "Physical address (from the partition start)"},
    {52, 8, "File Tree Address", "Physical address of the file system tree"},
    {60, 1, "Superblocks Count", "Number of superblocks used in this volume"},
};

QString metaValue(const QByteArray& record, const MetaRow& row, bool plainFirst)
{
    const auto* p = reinterpret_cast<const uchar*>(record.constData()) + row.offset;
    switch (row.width) {
    case 1: return plainFirst ? QString::number(p[0]) : formatNumber(p[0]);
    case 2: return formatNumber(qFromLittleEndian<quint16>(p));
    case 4: return formatNumber(qFromLittleEndian<quint32>(p));
    case 8: return formatNumber(qFromLittleEndian<quint64>(p));
    default: return toHexString(record.mid(row.offset, row.width));
    }
}

template <std::size_t N>
void addMetaRows(PropertyItem* group, const QByteArray& record, const MetaRow (&rows)[N], bool plainByte = false)
{
    for (const MetaRow& row : rows) {
        // A short reply shows what it holds.
        if (record.size() < row.offset + row.width)
            continue;
        group->addItem(nodeTr(row.title), metaValue(record, row, plainByte),
                       row.description ? nodeTr(row.description) : QString(), PropertyItem::Normal);
    }
}

void addMetaData(PropertyItem* root, CVolume* volume)
{
    const QByteArray record = volume->QueryLayout(QByteArray());
    if (record.isEmpty())
        return;
    PropertyItem* group = root->addGroup(nodeTr("Volume Meta Data"));
    if (record.size() < 4)
        return;
    switch (qFromLittleEndian<qint32>(record.constData())) {
    case 0: addMetaRows(group, record, kFatRows, true); break;
    case 1: addMetaRows(group, record, kNtfsRows); break;
    case 2: addMetaRows(group, record, kHfsRows); break;
    case 8: addMetaRows(group, record, kBtrfsRows); break;
    default: break;
    }
}

int gradeStyle(int grade)
{
    if (grade <= 1)
        return PropertyItem::Critical;
    if (grade <= 3)
        return PropertyItem::Warning;
    return grade <= 5 ? PropertyItem::Normal : PropertyItem::Success;
}

void addIntegrity(PropertyItem* root, CVolume* volume)
{
    quint64 passed = 0, made = 0;
    const int grade = int(volume->GetQualityGrade(&passed, &made));
    const int kind = int(volume->GetFileSystemType());
    if (kind == FsReFS && (made & 0x2) && !(passed & 0x2))
        made &= ~quint64(0x6);
    PropertyItem* group = root->addGroup(nodeTr("Volume Integrity Info"));
    group->addItem(nodeTr("Overall Integrity Status"), GetHealthRatingName(uint(grade)), gradeStyle(grade));
    static const int bits[] = {0,  1,  2,  3,  4,  5,  6,  16, 17, 18, 19, 20, 21, 22, 23,
                               24, 25, 26, 27, 28, 8,  9,  10, 12, 13, 14};
    const quint64 all = ~quint64(0);
    for (int bit : bits) {
        const quint64 mask = quint64(1) << bit;
        const QString title = GetCheckItemName(mask, kind);
        if (made != all && (made & mask)) {
            const bool valid = passed & mask;
            group->addItem(title, valid ? nodeTr("Valid") : nodeTr("Invalid"),
                           valid ? PropertyItem::Success : PropertyItem::Critical);
        } else if (passed != all && (passed & mask)) {
            group->addItem(title, nodeTr("Yes"));
        }
    }
}

}

void NodeDrive::addRaidInfo(PropertyItem* root) const
{
    QVector<cStorage*> members;
    quint32 stripe = 0;
    const int kind = int(m_volume->GetRaidLayout(&members, &stripe));
    if (kind == 0)
        return;
    PropertyItem* group = root->addGroup(nodeTr("Volume RAID Info"));
    addRow(group, this, 48);
    if (kind == 3 || (kind >= 5 && kind <= 8)) {
        CDevice* disk = device();
        const quint64 sectorBytes = disk ? disk->GetSectorSize() : sectorSize();
        group->addItem(nodeTr("Block Size"),
                       nodeTr("%1 (%2)").arg(QString::number(stripe), formatBytes(sectorBytes * stripe)));
    }
    for (int i = 0; i < members.size(); ++i) {
        PropertyItem* member = group->addGroup(nodeTr("Partition %1").arg(i + 1));
        cStorage* storage = members.at(i);
        member->addItem(nodeTr("Name"), storage ? storage->GetDisplayName() : QString());
        if (cStorage* disk = storage ? storage->GetDevice() : nullptr)
            member->addItem(nodeTr("Device"), disk->GetDisplayName());
    }
}

PropertyItem* NodeDrive::properties()
{
    PropertyItem* root = NodeStorage::properties();
    if (developerInfo())
        root->addItem(nodeTr("Disk Attributes"), deviceFlagsText(m_state), true);
    if (!m_volume)
        return root;
    PropertyItem* general = root->addGroup(nodeTr("%1 General").arg(text(NodePropertyId::Type)));
    addRow(general, this, 43);
    general->addItem(propertyTitle(45), letterText(text(45)));
    for (int id : {int(NodePropertyId::Type), 36, int(NodePropertyId::SerialNumber), 44})
        addRow(general, this, id);
    if (m_volume->GetCreationTime().isValid())
        addRow(general, this, 47);
    if (fileSystemType() != FsUnknown)
        addRow(general, this, NodePropertyId::Status,
               m_volume->IsReady() ? PropertyItem::Normal : PropertyItem::Critical);
    const bool scanned = m_volume->IsScanned();
    general->addItem(nodeTr("Scanned"), scanned ? nodeTr("Yes") : nodeTr("No"),
                     scanned ? PropertyItem::Success : PropertyItem::Normal);
    const QString description = m_texts.value(NodePropertyId::Info);
    if (!description.isEmpty())
        general->addItem(nodeTr("Description"), description,
                         testAny(+NodeAttr::Warning) ? PropertyItem::Warning : PropertyItem::Normal);

    addRaidInfo(root);
    addIntegrity(root, m_volume);

    PropertyItem* capacity = root->addGroup(nodeTr("Volume Capacity"));
    addRow(capacity, this, NodePropertyId::SizeBytes);
    addRow(capacity, this, NodePropertyId::FreeSpace);
    if (scanned) {
        addRow(capacity, this, NodePropertyId::UsedSpaceBytes);
        addRow(capacity, this, NodePropertyId::FreeSpaceBytes);
    }
    PropertyItem* geometry = root->addGroup(nodeTr("Volume Geometry"));
    for (int id : {NodePropertyId::FirstSector, NodePropertyId::TotalSectors, NodePropertyId::BytesPerSector,
                   NodePropertyId::ClusterSize})
        addRow(geometry, this, id);
    addMetaData(root, m_volume);

    if (testAny(+NodeAttr::Scanned)) {
        PropertyItem* scan = root->addGroup(nodeTr("Scan Attributes"));
        scan->addItem(nodeTr("Scan Time"), Threads::formatElapsedTime(QTime(0, 0).addMSecs(int(scanMilliseconds()))));
        const bool changed = m_volume->IsChanged();
        scan->addItem(nodeTr("Rescan Required"), changed ? nodeTr("Yes") : nodeTr("No"),
                      nodeTr("If Volume (Logical Drive) content has been changed since last scan. Another scan is "
                             "advised."),
                      changed ? PropertyItem::Warning : PropertyItem::Normal);
    }
    return root;
}

QString NodeDrive::toolTip(quint32 flags) const
{
    if (!(flags & RenderRichText))
        return QStringLiteral("%4: %1, %2 [%3]")
            .arg(text(NodePropertyId::Title), text(NodePropertyId::Size), text(36), text(NodePropertyId::Type));
    // Labels come from the disk: text, not markup.
    QString tip = nodeTr("<span style='white-space:nowrap;'><b>%1</b> [%2]</span> <br/>"
                         "<span style='white-space:nowrap;'><b>%3</b>  Type:<b>%4</b></span>")
                      .arg(text(NodePropertyId::Title).toHtmlEscaped(), text(NodePropertyId::Size),
                           text(36).toHtmlEscaped(), text(NodePropertyId::Type).toHtmlEscaped());
    if (flags & kNormalizeColors)
        tip = normalizeColorCodes(tip);
    if (flags & kSingleLine)
        tip.remove(QStringLiteral("<br/>"));
    return tip;
}

void NodeDrive::publishXml(XmlWriter& writer)
{
    writer.writeStartElement(QStringLiteral("drive"));
    writer.writeAttribute(propertyKey(43), text(43));
    writer.writeAttribute(propertyKey(45), letterText(text(45)));
    writeAttributes(writer, this, {NodePropertyId::Type, 36, NodePropertyId::SerialNumber, 44});
    if (m_volume && m_volume->GetCreationTime().isValid())
        writeAttributes(writer, this, {47});
    if (writer.testAny(kWithGeometry)) {
        writer.writeStartElement(QStringLiteral("geometry"));
        writeAttributes(writer, this,
                        {NodePropertyId::SizeBytes, NodePropertyId::FreeSpace, NodePropertyId::FirstSector,
                         NodePropertyId::TotalSectors, NodePropertyId::BytesPerSector, NodePropertyId::ClusterSize});
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

// How a device node shows itself outside the tree: its property tree, its
// tool tips and its XML element with the partitions below it.

#include "NodeDevice.h"

#include "ComponentInfo.h"
#include "Kernel/CDevice.h"
#include "Kernel/EraseRecords.h"
#include "Kernel/KernelHelpers.h"
#include "Kernel/KernelTexts.h"
#include "NodeText.h"
#include "TextFunctions.h"
#include "XmlWriter.h"

#include <QColor>

#include <memory>

namespace {

// The cast has to come before the shift: 1 << 63 would overflow a plain int, while a quint64 holds
// bit 63 as its top bit.
constexpr quint64 kDeveloperFeature = quint64(1) << 63;
// toolTip masks its flags with both bits, so either 0x100 or 0x200 alone is enough to bring in the
// status line.
constexpr quint32 kStatusLine = 0x100 | 0x200;
constexpr quint32 kNormalizeColors = 0x4000;
constexpr quint32 kSingleLine = 0x800;
// publishXml passes this to testAny, so one of the two render attributes is enough for the
// geometry element.
constexpr quint16 kWithGeometry = 0x10 | 0x1000;

// Title and value both follow from the property id. The value goes through the node's text(), so a
// row shows the same words that text(id) gives elsewhere, cached ones included.
void addRow(PropertyItem* group, const NodeCore* node, int id, const QString& description = QString())
{
    group->addItem(propertyTitle(id), node->text(id), description, PropertyItem::Normal);
}

// Adds the group only when the kernel holds a record of a stopped erase. The record supplies the
// rows up to the fingerprint, while the overall percentage is taken from the values map that
// properties() passes in.
void addInterruptedErase(PropertyItem* root, CDevice* device, const QVariantMap& values)
{
    InterruptedEraseInfo record;
    if (!device->GetInterruptedErase(&record))
        return;
    PropertyItem* group = root->addGroup(nodeTr("Interrupted process"));
    const QString format = QStringLiteral("dd/MM/yyyy hh:mm:ss");
    group->addDateTime(nodeTr("Previous time"), record.previousTime, format);
    group->addDateTime(nodeTr("Started time"), record.startedTime, format);
    group->addDateTime(nodeTr("Stopped time"), record.stoppedTime, format);
    QString method;
    // The return value is the method's pass count and the name comes back through the pointer. A
    // count of 1 gives "1 pass", 3 gives "3 passes", and zero or less leaves the pass text empty.
    const int passes = GetEraseMethod(record.eraseMethod, &method, nullptr);
    const QString passText = passes == 1  ? nodeTr("1 pass")
                             : passes > 1 ? nodeTr("%1 passes").arg(passes)
                                          : QString();
    group->addItem(nodeTr("Erasing Method"), QStringLiteral("%1; %2").arg(method, passText));
    // A percentage of 0 means that no verification was asked for and reads "No"; 10 reads "10%".
    group->addItem(nodeTr("Verification"), record.verificationPercentage
                                               ? nodeTr("%1%").arg(record.verificationPercentage)
                                               : nodeTr("No"));
    group->addItem(nodeTr("Current pass"), QString::number(record.currentPass));
    group->addItem(nodeTr("Erased in current pass"), QString::number(record.erasedInCurrentPass));
    group->addItem(nodeTr("Initialize Disk"), record.initializeDisk ? nodeTr("Yes") : nodeTr("No"));
    if (!record.fingerprint.isEmpty())
        group->addItem(nodeTr("Fingerprint"), record.fingerprint);
    // The key may be absent from the map; the row is then left out instead of showing a bare
    // percent sign.
    if (values.contains(QStringLiteral("progress")))
        group->addItem(nodeTr("Overall progress"), values.value(QStringLiteral("progress")).toString() +
                                                       QLatin1Char('%'));
}

// Lists the members of a RAID set in the order of the kernel's layout. A device of layout kind 0
// is no set and gets no group.
void addRaidConfiguration(PropertyItem* root, CDevice* device)
{
    QList<cStorage*> members;
    QVector<quint64> starts, sizes;
    quint32 blockSectors = 0;
    const RaidKind kind = device->GetRaidLayout(nullptr, &members, &starts, &sizes, &blockSectors);
    if (kind == 0)
        return;
    PropertyItem* group = root->addGroup(nodeTr("RAID Configuration"));
    group->addItem(nodeTr("Type"), GetRaidKindName(uint(kind)));
    // The three lists can differ in length, so the longest one sets the number of disks. With 2
    // members but 3 starts and 3 sizes, a third disk is still listed with its sectors.
    const int count = qMax(members.size(), qMax(starts.size(), sizes.size()));
    for (int i = 0; i < count; ++i) {
        PropertyItem* disk = group->addGroup(nodeTr("Disk %1").arg(i + 1));
        // value() returns null or 0 past the end of a list where operator[] must not be used. A
        // null member, whether stored so or past the end, is shown as a damaged disk.
        cStorage* member = members.value(i);
        disk->addItem(nodeTr("Name"), member ? member->GetDisplayName() : nodeTr("Damaged Disk"));
        disk->addItem(nodeTr("First Sector"), formatNumber(starts.value(i)));
        disk->addItem(nodeTr("Total Sectors"), formatNumber(sizes.value(i)));
    }
    group->addItem(nodeTr("Sectors per Block"), formatNumber(blockSectors));
}

}

// Extends the tree of the base class group by group; the order of the calls is the order on the
// screen. Without a kernel device only the base rows are returned, since nearly everything below
// asks m_device.
PropertyItem* NodeDevice::properties()
{
    PropertyItem* root = NodeStorage::properties();
    if (!m_device)
        return root;
    // The raw flag words, the key and the port are diagnostic rows, shown only when the program's
    // feature word has the developer bit.
    if (Framework::ComponentInfo::instance().features() & kDeveloperFeature) {
        root->addItem(nodeTr("Disk Attributes"), deviceFlagsText(m_flags), true);
        root->addItem(nodeTr("Device Key"), key(), true);
        root->addItem(nodeTr("Node Attributes"), attributesText(), true);
        root->addItem(nodeTr("Controller Port"), text(NodePropertyId::Port), true);
    }
    addInterruptedErase(root, m_device, const_cast<NodeDevice*>(this)->processingValues());

    PropertyItem* device = root->addGroup(nodeTr("%1").arg(text(NodePropertyId::Type)));
    addRow(device, this, NodePropertyId::Title);
    // Images and RAID sets skip the hardware names, the system's device node and the serials.
    if (!(m_flags & (DeviceFlags::DiskImage | DeviceFlags::Raid))) {
        for (int id : {NodePropertyId::PlatformName, NodePropertyId::BiosName, NodePropertyId::ProductName,
                       NodePropertyId::ProductRevision, NodePropertyId::SerialNumber})
            addRow(device, this, id);
        const QString node = m_device->GetDeviceNode();
        if (!node.isEmpty())
            device->addItem(nodeTr("Device Node"), node,
                            nodeTr("The operating system's node of this disk; two attachments of one image file "
                                   "differ here;"),
                            PropertyItem::Normal);
        // The row above already shows the chosen serial. The loop adds the serial of another
        // source only where it is present and differs, so three equal serials make one row.
        const QString serial = text(NodePropertyId::SerialNumber);
        const char* const sourceTitles[] = {"IOControl Serial Number", "SMART Serial Number", "WMI Serial Number"};
        // Sources are numbered from 1 and the titles from 0, hence source - 1: source 2 takes the
        // SMART title. A further source needs both a new title and a new upper bound.
        for (quint8 source = 1; source <= 3; ++source) {
            const QString other = m_device->GetSerialNumberFrom(source);
            if (!other.isEmpty() && other != serial)
                device->addItem(nodeTr(sourceTitles[source - 1]), other);
        }
    }
    for (int id : {NodePropertyId::Port, NodePropertyId::Status, NodePropertyId::Type})
        addRow(device, this, id);

    PropertyItem* size = root->addGroup(nodeTr("Device Size"));
    addRow(size, this, NodePropertyId::SizeBytes);
    addRow(size, this, NodePropertyId::FreeSpaceBytes, nodeTr("Total size of all unallocated areas on this Disk;"));
    // Starts at 0 so that the row reads as an empty span if the call leaves the variable alone.
    // The total over all areas is the separate row above.
    quint64 largest = 0;
    m_device->GetUnallocatedSpace(&largest);
    size->addItem(nodeTr("Unallocated Span"), nodeTr("%1 (%2)").arg(FormatSize(largest), formatBytes(largest)),
                  nodeTr("Size of largest continuous unallocated chunk presented on this Disk;"), PropertyItem::Normal);

    addRaidConfiguration(root, m_device);

    PropertyItem* geometry = root->addGroup(nodeTr("Device Geometry"));
    geometry->addItem(nodeTr("Partition Style"), GetPartitioningName(uint(m_device->GetPartitionStyle()), true));
    for (int id : {NodePropertyId::Partitioning, NodePropertyId::TotalSectors, NodePropertyId::BytesPerSector,
                   NodePropertyId::BytesPerPhysicalSector})
        addRow(geometry, this, id);

    // The three sector counts are shown only once the flag says that they were read; otherwise a
    // single "Unsupported" row stands in place of the group.
    if (m_flags & DeviceFlags::HpaDcoReady) {
        PropertyItem* hidden = root->addGroup(nodeTr("Disk Hidden Areas"));
        for (int id : {NodePropertyId::VisibleSectors, NodePropertyId::HpaHiddenSectors,
                       NodePropertyId::DcoHiddenSectors})
            addRow(hidden, this, id);
    } else {
        root->addItem(nodeTr("Disk Hidden Areas"), nodeTr("Unsupported"));
    }

    // Both rows concern the drive's own erase command and appear for solid-state disks only. The
    // colours run opposite ways: support is good news, a frozen state is a warning.
    if (m_flags & DeviceFlags::Ssd) {
        const bool supported = m_flags & DeviceFlags::SecuritySupported;
        root->addItem(nodeTr("Secure Erase Supported"), supported ? nodeTr("Yes") : nodeTr("No"),
                      supported ? PropertyItem::Success : PropertyItem::Warning);
        const bool frozen = m_flags & DeviceFlags::SecurityFrozen;
        root->addItem(nodeTr("Disk in Frozen State"), frozen ? nodeTr("Yes") : nodeTr("No"),
                      frozen ? PropertyItem::Warning : PropertyItem::Success);
    }

    if ((m_flags & DeviceFlags::DiskImage) && !m_descriptor.files().isEmpty()) {
        // The tree is asked of a local copy, which leaves the node's own descriptor as it is.
        DiskImages::Descriptor descriptor = m_descriptor;
        // This tree belongs to the function and is freed at the end of the block; root therefore
        // takes a copy of it and not the pointer.
        const std::unique_ptr<PropertyItem> tree(descriptor.properties());
        root->appendCopy(tree.get());
    }
    return root;
}

QString NodeDevice::toolTip(quint32 flags) const
{
    // Names and serials come from the disk or the user: text, not markup.
    auto escaped = [this](int id) { return text(id).toHtmlEscaped(); };
    // The one-line form returns from this branch, so the status, colour and line-break flags have
    // no effect on it. It always carries the status and is not escaped, because it is not markup.
    if (!(flags & RenderRichText)) {
        QString tip;
        if (m_flags & (DeviceFlags::DiskImage | DeviceFlags::Raid | DeviceFlags::Virtual)) {
            tip = text(NodePropertyId::Title);
        } else {
            tip = text(NodePropertyId::ProductName);
            const QString serial = text(NodePropertyId::SerialNumber);
            if (!serial.isEmpty())
                tip += QStringLiteral(", S/N: ") + serial;
            if (testAny(+NodeAttr::System))
                tip += nodeTr(", System Disk");
        }
        // The four texts are filled in by one arg() call. Chained calls would search text already
        // inserted, and a name holding "%2" would then be replaced as well.
        return tip + QStringLiteral(", %1, %2 [%3]")
                         .arg(text(NodePropertyId::Type), text(NodePropertyId::Status), text(NodePropertyId::Size));
    }
    QString tip;
    // A disk without a product name (an image, a RAID set) is named by its title.
    QString product = escaped(NodePropertyId::ProductName);
    if (product.isEmpty())
        product = escaped(NodePropertyId::Title);
    if (!product.isEmpty())
        tip += QStringLiteral("<span style='white-space:nowrap;'><b>%1</b></span><br/> ").arg(product);
    const QString serial = escaped(NodePropertyId::SerialNumber);
    // The hyphens are swapped for U+02D7 in a copy made for display, so a serial copied out of the
    // tip does not compare equal to the stored one.
    if (!serial.isEmpty())
        tip += nodeTr("<span style='white-space:nowrap;'>Serial: <b>%1</b></span> ")
                   .arg(QString(serial).replace(QLatin1Char('-'), QChar(0x02D7)));
    // An LDM disk gets no type at all; the empty string still fills its marker in the size line
    // below. A dynamic disk gets ", Dynamic" after its type.
    const QString type = (m_flags & DeviceFlags::Ldm)
                             ? QString()
                             : nodeTr("Type: <b>%1%2</b>")
                                   .arg(escaped(NodePropertyId::Type),
                                        (m_flags & DeviceFlags::Dynamic) ? nodeTr(", Dynamic") : QString());
    // arg() fills the markers in rising order, whatever their numbers: the type goes to %1 and the
    // size, the second argument, to %3.
    tip += nodeTr("<span style='white-space:nowrap;'>%1&nbsp;&nbsp;</span> "
                  "<span style='white-space:nowrap;'>Size: <b>%3</b></span> ")
               .arg(type, text(NodePropertyId::Size));
    if (flags & kStatusLine) {
        const QVariant color = data(NodePropertyId::Status, Qt::ForegroundRole);
        // A status without a colour of its own gives a variant that does not convert to QColor;
        // black is used then, so the style attribute is never left empty.
        const QString colorName = color.canConvert<QColor>() ? color.value<QColor>().name() : QColor(Qt::black).name();
        tip += QStringLiteral("<br/><span style='white-space:nowrap;'>%3<b style='color: %2'>%1</b></span>")
                   .arg(escaped(NodePropertyId::Status), colorName, nodeTr("Status: "));
    }
    if (flags & kNormalizeColors)
        tip = normalizeColorCodes(tip);
    // Only the exact spelling "<br/>" is removed, so a line break added to the tip above has to be
    // written the same way.
    if (flags & kSingleLine)
        tip.remove(QStringLiteral("<br/>"));
    return tip;
}

void NodeDevice::publishXml(XmlWriter& writer)
{
    // Attributes belong to the start tag, so all those of "device" are written before the first
    // child element is opened. Each start below needs its end, in reverse order.
    writer.writeStartElement(QStringLiteral("device"));
    for (int id : {NodePropertyId::Title, NodePropertyId::ProductName, NodePropertyId::ProductRevision,
                   NodePropertyId::SerialNumber, NodePropertyId::Type, NodePropertyId::SizeBytes, NodePropertyId::Port})
        writer.writeAttribute(propertyKey(id), text(id));
    auto boolText = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    writer.writeAttribute(QStringLiteral("is-ready"), boolText(!(m_flags & DeviceFlags::NotReady)));
    writer.writeAttribute(QStringLiteral("is-initialized"), boolText(!(m_flags & DeviceFlags::NotInitialized)));
    if (writer.testAny(kWithGeometry)) {
        writer.writeStartElement(QStringLiteral("geometry"));
        for (int id : {NodePropertyId::Partitioning, NodePropertyId::TotalSectors, NodePropertyId::FirstSector,
                       NodePropertyId::BytesPerSector})
            writer.writeAttribute(propertyKey(id), text(id));
        // Nested inside "geometry": the first of the two end calls below closes this element, the
        // second closes "geometry". The element is written for unsupported disks too, with
        // supported="false" and no counts.
        writer.writeStartElement(QStringLiteral("disk-hidden-areas"));
        const bool supported = m_flags & DeviceFlags::HpaDcoReady;
        writer.writeAttribute(QStringLiteral("supported"), boolText(supported));
        if (supported) {
            for (int id : {NodePropertyId::VisibleSectors, NodePropertyId::HpaHiddenSectors,
                           NodePropertyId::DcoHiddenSectors})
                writer.writeAttribute(propertyKey(id), text(id));
        }
        writer.writeEndElement();
        writer.writeEndElement();
    }
    writer.writeStartElement(QStringLiteral("partitions"));
    NodeCoreList partitions;
    collectPartitions(partitions, 0xe);
    // An extended partition is followed by the logical ones inside it.
    for (NodeCore* partition : qAsConst(partitions)) {
        partition->publishXml(writer);
        // Only the direct children of each partition are looked at, and only those with the
        // partition attribute; a volume node below a partition is passed over here.
        if (auto* outer = dynamic_cast<NodeStatic*>(partition)) {
            for (NodeCore* inner : outer->children()) {
                if (inner && inner->testAny(+NodeAttr::Partition))
                    inner->publishXml(writer);
            }
        }
    }
    writer.writeEndElement();
    writer.writeEndElement();
}

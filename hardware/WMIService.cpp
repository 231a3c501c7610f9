/*
 * Takes the hardware inventory in one pass when constructed: each query to the source yields
 * property bags, each bag becomes a record, and the property tree and the XML are later built from
 * those records without asking the source again. Log lines first go into m_logSteps, where a step
 * names its parent by number, and publishLog turns them into entries of the application log. That
 * split lets the queries run on one thread and the log be written on another. Disks are keyed by
 * lower-case device id, and enumerateDiskDrives fills the map, the port locations and the listing
 * order together.
 */
#include "WMIService.h"

#include "InventorySource.h"
#include "RecordFields.h"

#include "ApplicationLog.h"
#include "XmlWriter.h"

#include <QCoreApplication>

#include <algorithm>

namespace Hardware {

namespace {
// Passed unchanged with each step that publishLog writes.
constexpr quint32 kFlags = 0x220;
// The four kinds of step. The two heading kinds open a block whose number then serves as the
// parent of the detail and success steps below it.
constexpr quint32 kHeading = 1;
constexpr quint32 kSubHeading = 65;
constexpr quint32 kDetail = 72;
constexpr quint32 kSuccess = 80;

// Looks the text up under the fixed context "WMIService"; the translation files must use the same
// context, or the English source text comes back.
QString tr(const char* text)
{
    return QCoreApplication::translate("WMIService", text);
}


// Builds a new record for each object of the class and overwrites the previous one, so the last
// object wins: with two processors reported, the record describes the second. When the source has
// none, the record keeps its default state, which is how computerSystem.filled stays false.
template <class Record>
void keepLast(IInventorySource& source, const char* wmiClass, Record& record)
{
    for (const PropertyBag& bag : source.query(QString::fromLatin1(wmiClass)))
        record = Record(&bag);
}
}

WMIService::WMIService(IInventorySource& source, bool holdLog)
{
    // The list is still empty here, so this step gets number 0 and becomes the parent of the
    // blocks below.
    const int top = log(QStringLiteral("WMI Service requests"), kHeading, -1);
    // The system's files need no connection of their own; reading them cannot fail as a whole.
    log(QStringLiteral("Inventory sources opened"), kSuccess, top);

    enumerateLogicalDisks(source, top);
    enumeratePhysicalMedia(source, top);

    for (const PropertyBag& bag : source.query(QStringLiteral("Win32_IDEController")))
        ideControllers.append(Win32IDEController(&bag));
    log(QStringLiteral("IDE Controller enumeration completed"), kSuccess, top);
    for (const PropertyBag& bag : source.query(QStringLiteral("Win32_SCSIController")))
        scsiControllers.append(Win32SCSIController(&bag));
    log(QStringLiteral("SCSI Controller enumeration completed"), kSuccess, top);

    enumerateDiskDrives(source, top);
    queryComputerSystem(source, top);
    log(QStringLiteral("WMI service queries completed"), kSuccess, top);
    // With holdLog set the steps stay in m_logSteps, and the caller has to call publishLog later
    // or they never reach the log.
    if (!holdLog)
        publishLog();
}

// Stores the step and returns its index. A number is used instead of a LogEntry pointer because no
// entry exists until publishLog runs. The parent must be -1 or a number returned earlier, since
// publishLog resolves it among the entries already made.
int WMIService::log(const QString& text, quint32 type, int parent)
{
    m_logSteps.append({text, type, parent});
    return m_logSteps.size() - 1;
}

void WMIService::publishLog()
{
    // A step whose parent the log refused goes to the top, as a direct write would put it.
    QVector<LogEntry*> entries;
    // entries runs parallel to m_logSteps: step 5 becomes entries[5], so a parent number is also
    // an index here. This holds only while each step appends exactly one entry, even a null one.
    entries.reserve(m_logSteps.size());
    for (const LogStep& step : qAsConst(m_logSteps)) {
        LogEntry* parent = step.parent >= 0 ? entries[step.parent] : nullptr;
        entries.append(ApplicationLog::log(step.text, step.type, kFlags, parent));
    }
    // Makes a second call write nothing. Numbers handed out before this point are void afterwards,
    // because the next step starts again at 0.
    m_logSteps.clear();
}

void WMIService::enumerateLogicalDisks(IInventorySource& source, int parent)
{
    logicalDisks.clear();
    int heading = log(QStringLiteral("Enumerate logical drives"), kSubHeading, parent);
    log(QStringLiteral("Successfully executed Logical Disks query"), kSuccess, heading);
    for (const PropertyBag& bag : source.query(QStringLiteral("Win32_LogicalDisk"))) {
        logicalDisks.append(Win32LogicalDisk(&bag));
        log(QStringLiteral("Retrieved data for: %1").arg(logicalDisks.last().name), kSuccess, heading);
    }
    log(QStringLiteral("Logical drives enumeration completed"), kSuccess, heading);
}

void WMIService::enumeratePhysicalMedia(IInventorySource& source, int parent)
{
    physicalMedia.clear();
    for (const PropertyBag& bag : source.query(QStringLiteral("Win32_PhysicalMedia")))
        physicalMedia.append(Win32PhysicalMedia(&bag));
    log(QStringLiteral("Physical Media enumeration completed"), kSuccess, parent);
}

// The widths are minimums, so larger numbers are kept whole: port 10, bus 3, target 12, unit 100
// gives "10-03-12-100". The port itself is not padded.
QString WMIService::portLocationText(quint16 port, quint32 bus, quint16 target, quint16 unit)
{
    return QStringLiteral("%1-%2-%3-%4")
        .arg(port)
        .arg(bus, 2, 10, QLatin1Char('0'))
        .arg(target, 2, 10, QLatin1Char('0'))
        .arg(unit, 2, 10, QLatin1Char('0'));
}

// Fills diskDrives, portLocations and diskDriveOrder as one set, clearing all three first so that
// no key from an earlier run survives in just one of them. Ids that differ only in letter case
// share one entry, and the later disk replaces the earlier.
void WMIService::enumerateDiskDrives(IInventorySource& source, int parent)
{
    diskDrives.clear();
    portLocations.clear();
    diskDriveOrder.clear();
    int heading = log(QStringLiteral("Enumerate disk drives"), kSubHeading, parent);
    log(QStringLiteral("Successfully executed Disk Drives query"), kSuccess, heading);

    // Needed only for the sort at the end: the bus path of each disk under the same key as in
    // diskDrives.
    QHash<QString, QString> busPaths;
    for (const PropertyBag& bag : source.query(QStringLiteral("Win32_DiskDrive"))) {
        const Win32DiskDrive drive(&bag);
        // portLocation lowers its argument in the same way; the two must stay alike for lookups to
        // match.
        const QString key = drive.deviceId.toLower();
        diskDrives.insert(key, drive);
        busPaths.insert(key, drive.pnpDeviceId);
        // A disk without a SCSI address (virtio) has none of the four values.
        // 0:0:0:0 itself is a real address here: the first disk of the
        // first ATA port.
        if (!bag.contains(QStringLiteral("SCSIPort")))
            continue;
        // A disk skipped above is still in diskDrives and is still listed; it only lacks a port
        // location and the detail line in the log.
        portLocations.insert(key, portLocationText(drive.scsiPort, drive.scsiBus, drive.scsiTargetId,
                                                   drive.scsiLogicalUnit));
        log(QStringLiteral("Disk info - ID: %1, Caption: %2, SCSIPort: %3, SCSIBus: %4, SCSITargetId: %5, "
                           "SCSILogicalUnit: %6")
                .arg(drive.deviceId, drive.caption)
                .arg(drive.scsiPort)
                .arg(drive.scsiBus)
                .arg(drive.scsiTargetId)
                .arg(drive.scsiLogicalUnit),
            kDetail, heading);
    }
    // A QHash gives its keys in an arbitrary order that can change between runs, hence the sort.
    diskDriveOrder = diskDrives.keys();
    // Compares bus paths as plain text, so a path ending in "10" comes before the same path ending
    // in "2". Disks with equal paths, such as two empty ones, fall back to the key, which is
    // unique, so the order is fully determined.
    std::sort(diskDriveOrder.begin(), diskDriveOrder.end(), [&](const QString& a, const QString& b) {
        // Each key went into busPaths together with diskDrives, so these lookups insert nothing
        // and the first reference stays valid during the second lookup.
        const QString& pa = busPaths[a];
        const QString& pb = busPaths[b];
        return pa != pb ? pa < pb : a < b;
    });
    log(QStringLiteral("Disk drives enumeration completed"), kSuccess, heading);
}

// Reads the four classes of which one record each is kept. A class without objects leaves its
// record at the defaults, and the log steps are the same either way.
void WMIService::queryComputerSystem(IInventorySource& source, int parent)
{
    int heading = log(QStringLiteral("Reading hardware info"), kHeading, parent);
    log(QStringLiteral("Successfully executed Hardware Info query"), kSuccess, heading);
    keepLast(source, "Win32_ComputerSystem", computerSystem);
    log(QStringLiteral("Hardware info queries completed"), kSuccess, heading);

    heading = log(QStringLiteral("Reading BIOS info"), kHeading, parent);
    log(QStringLiteral("Successfully executed BIOS Info query"), kSuccess, heading);
    keepLast(source, "Win32_BIOS", bios);
    log(QStringLiteral("BIOS info queries completed"), kSuccess, heading);

    heading = log(QStringLiteral("Reading Base Board info"), kHeading, parent);
    log(QStringLiteral("Successfully executed Base Board Info query"), kSuccess, heading);
    keepLast(source, "Win32_BaseBoard", baseBoard);
    log(QStringLiteral("Base Board info queries completed"), kSuccess, heading);

    heading = log(QStringLiteral("Reading Processor info"), kSubHeading, parent);
    log(QStringLiteral("Successfully executed Processor Info query"), kSuccess, heading);
    keepLast(source, "Win32_Processor", processor);
    log(QStringLiteral("Processor info queries completed"), kSuccess, heading);
}

// The element is written even when both lists are empty, so a reader of the document can count on
// finding it.
void WMIService::publishXml(XmlWriter& writer) const
{
    writer.writeStartElement(QStringLiteral("controllers"));
    for (const Win32IDEController& controller : ideControllers)
        controller.publishXml(writer);
    for (const Win32SCSIController& controller : scsiControllers)
        controller.publishXml(writer);
    writer.writeEndElement();
}

// Builds a fresh tree on each call and keeps no pointer to it, so the caller has to take charge of
// it.
PropertyItem* WMIService::properties()
{
    auto* root = new PropertyItem(QStringLiteral("Controllers"));
    const QString none = tr("None detected");

    PropertyItem* ide = root->addGroup(tr("IDE Controllers"));
    // The text goes on the group's own row, so an empty group still tells the user something.
    if (ideControllers.isEmpty())
        ide->value = none;
    for (Win32IDEController& controller : ideControllers)
        ide->appendChild(controller.properties());

    PropertyItem* scsi = root->addGroup(tr("SCSI Controllers"));
    if (scsiControllers.isEmpty())
        scsi->value = none;
    for (Win32SCSIController& controller : scsiControllers)
        scsi->appendChild(controller.properties());

    // Kept in a variable because collapseTitle below must get the same translated text as the
    // group's row.
    const QString extraTitle = tr("Extra WMI Attributes");
    PropertyItem* extra = root->addGroup(extraTitle);
    // Without a computer-system object the rows would show nothing but defaults, so they are left
    // out. The firmware and board records have no such flag and are added regardless.
    if (computerSystem.filled)
        extra->appendChild(computerSystem.properties());
    extra->appendChild(bios.properties());
    extra->appendChild(baseBoard.properties());
    PropertyItem* logical = extra->addGroup(tr("Logical Disks"));
    for (Win32LogicalDisk& disk : logicalDisks)
        logical->appendChild(disk.properties());
    PropertyItem* drives = extra->addGroup(tr("Disk Drives"));
    if (diskDrives.isEmpty())
        drives->value = none;
    // Goes by the sorted keys, not by the hash. A disk put into diskDrives without its key in
    // diskDriveOrder would not appear, and a key without a disk would make operator[] insert an
    // empty record.
    for (const QString& key : diskDriveOrder)
        drives->appendChild(diskDrives[key].properties());
    PropertyItem* media = extra->addGroup(tr("Physical Media"));
    for (Win32PhysicalMedia& medium : physicalMedia)
        media->appendChild(medium.properties());

    Fields::collapseTitle(extraTitle);
    return root;
}

}

// The inventory service: what it keeps of each query, the port locations of
// the disks, its log lines and its "Controllers" tree.

#include "FakeMachine.h"

#include "WMIService.h"

#include "ApplicationLog.h"
#include "GenericView.h"

#include "XmlWriter.h"
#include "TestUtil.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

using namespace Hardware;

namespace {

// Makes a disk record with no SCSI address. The service still keeps such a disk, but gives it an
// empty location and writes no "Disk info" line for it.
PropertyBag drive(const char* id, const char* caption, const char* busPath)
{
    return PropertyBag{{QStringLiteral("DeviceID"), QString::fromLatin1(id)},
                       {QStringLiteral("Caption"), QString::fromLatin1(caption)},
                       {QStringLiteral("PNPDeviceID"), QString::fromLatin1(busPath)}};
}

// Adds the four address numbers to the plain record. The location text joins them in this
// parameter order, so 3, 0, 12, 0 reads as "3-00-12-00".
PropertyBag scsiDrive(const char* id, const char* busPath, int port, int bus, int target, int unit)
{
    PropertyBag bag = drive(id, "Disk", busPath);
    bag.insert(QStringLiteral("SCSIPort"), port);
    bag.insert(QStringLiteral("SCSIBus"), bus);
    bag.insert(QStringLiteral("SCSITargetId"), target);
    bag.insert(QStringLiteral("SCSILogicalUnit"), unit);
    return bag;
}

// The newest top entry of the log with its children, "text" lines indented by depth.
QStringList lastLogTree()
{
    QStringList lines;
    ApplicationLog* log = ApplicationLog::instance();
    // Without a log or entries the list stays empty, so a comparison with an expected tree fails
    // instead of reading a null pointer.
    if (!log || log->topLevelCount() == 0)
        return lines;
    // The lambda calls itself, so it needs a named std::function captured by reference; auto could
    // not refer to itself here. Each depth adds two spaces, which is why a grandchild such as
    // "Disk info" is expected with four.
    std::function<void(const LogEntry*, int)> walk = [&](const LogEntry* entry, int depth) {
        lines << QString(depth * 2, QLatin1Char(' ')) + entry->text();
        for (int i = 0; i < entry->childCount(); ++i)
            walk(entry->childAt(i), depth + 1);
    };
    // Index 0 is the newest entry. Newer entries with other texts are passed over, and the break
    // keeps the trees of services built earlier in the same process out of the result.
    for (int i = 0; i < log->topLevelCount(); ++i) {
        if (log->topLevelAt(i)->text() == QLatin1String("WMI Service requests")) {
            walk(log->topLevelAt(i), 0);
            break;
        }
    }
    return lines;
}

// Searches direct children only and returns the first match, or null. The item stays owned by its
// tree, so the tree must outlive the pointer.
const PropertyItem* child(const PropertyItem* item, const QString& title)
{
    for (const PropertyItem* c : *item) {
        if (c->title == title)
            return c;
    }
    return nullptr;
}

}

TEST(WMIService, PortLocationsOfTheDisks)
{
    FakeInventorySource source;
    // The bus paths run b, c, d, a, e on purpose: sorting by them moves drive 4 to the front, so
    // the order check below cannot pass on insertion order. Drive 1 is spelled in capitals to
    // exercise the lower-casing of keys.
    source.objects.insert(QStringLiteral("Win32_DiskDrive"),
                          {scsiDrive("\\\\.\\PHYSICALDRIVE1", "/devices/b", 3, 0, 12, 0),
                           scsiDrive("\\\\.\\PhysicalDrive2", "/devices/c", 1, 0, 0, 0),
                           scsiDrive("\\\\.\\PhysicalDrive3", "/devices/d", 1, 0, 123, 0),
                           scsiDrive("\\\\.\\PhysicalDrive4", "/devices/a", 0, 0, 0, 0),
                           drive("\\\\.\\PhysicalDrive5", "virtio", "/devices/e")});
    // The constructor runs the queries and writes the log tree, so the source has to be filled
    // before this line.
    WMIService service(source);
    // The port is written as it is, while bus, target and unit are padded to at least two digits:
    // target 0 becomes "00" and 123 stays whole. A disk without an address and an unknown disk
    // both answer with an empty text. The letter case of the ids differs from the records to show
    // that lookup ignores it.
    const struct {
        const char* id;
        const char* location;
    } cases[] = {
        {"\\\\.\\physicaldrive1", "3-00-12-00"},
        {"\\\\.\\PHYSICALDRIVE2", "1-00-00-00"},
        {"\\\\.\\PhysicalDrive3", "1-00-123-00"},
        {"\\\\.\\PhysicalDrive4", "0-00-00-00"},
        {"\\\\.\\PhysicalDrive5", ""},
        {"\\\\.\\PhysicalDrive9", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(service.portLocation(QString::fromLatin1(c.id)), QString::fromLatin1(c.location)) << c.id;
    }
    EXPECT_EQ(service.diskDrives.size(), 5);
    EXPECT_TRUE(service.diskDrives.contains(QStringLiteral("\\\\.\\physicaldrive1")));
    EXPECT_EQ(service.diskDriveOrder,
              (QStringList{"\\\\.\\physicaldrive4", "\\\\.\\physicaldrive1", "\\\\.\\physicaldrive2",
                           "\\\\.\\physicaldrive3", "\\\\.\\physicaldrive5"}))
        << "disks in bus-path order";

    const QStringList log = lastLogTree();
    // The log shows the id as the source spelled it, in capitals here, although the map key is in
    // lower case.
    EXPECT_TRUE(log.contains(QStringLiteral("    Disk info - ID: \\\\.\\PHYSICALDRIVE1, Caption: Disk, SCSIPort: 3, "
                                            "SCSIBus: 0, SCSITargetId: 12, SCSILogicalUnit: 0")))
        << log.join('\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("Disk info")).size(), 4) << "none for the disk without an address";
}

// Taken on a worker, the service keeps its steps until publishLog on the
// log's thread: what the program logged meanwhile stays before them, and the
// tree is the one a service on the log's thread writes.
TEST(WMIService, HeldStepsGoToTheLogWhenPublished)
{
    FakeInventorySource source;
    source.objects.insert(QStringLiteral("Win32_DiskDrive"),
                          {scsiDrive("\\\\.\\PhysicalDrive1", "/devices/a", 1, 0, 2, 0)});
    // This service writes its tree at once, on the log's thread, and so supplies the reference
    // text for the held one.
    const WMIService direct(source);
    const QStringList written = lastLogTree();
    ApplicationLog* log = ApplicationLog::instance();
    ASSERT_NE(log, nullptr);
    // Counted after the direct service has logged, so that only what follows shows up in the
    // differences.
    const int before = log->topLevelCount();

    std::unique_ptr<WMIService> held;
    // The second argument makes the service hold its steps instead of logging them.
    std::thread worker([&] { held = std::make_unique<WMIService>(source, true); });
    // The join must come before any use of held, which the worker assigns.
    worker.join();
    // Delivers events already queued for this thread, so an entry the worker had posted to the log
    // would be counted by the next check rather than slip in later.
    QCoreApplication::sendPostedEvents();
    ApplicationLog::log(QStringLiteral("Meanwhile"), 0);
    ASSERT_EQ(log->topLevelCount(), before + 1);
    // The query results can be used before the log is published.
    EXPECT_EQ(held->portLocation(QStringLiteral("\\\\.\\PhysicalDrive1")), QStringLiteral("1-00-02-00"));

    held->publishLog();
    ASSERT_EQ(log->topLevelCount(), before + 2);
    // The published tree took index 0 and pushed the entry logged meanwhile to 1, so publishing
    // sets the place in the log, not the time of the queries.
    EXPECT_EQ(log->topLevelAt(1)->text(), QStringLiteral("Meanwhile"));
    EXPECT_EQ(lastLogTree(), written);
    held->publishLog();
    EXPECT_EQ(log->topLevelCount(), before + 2) << "written once";
}

TEST(WMIService, EmptyInventoryLogsEveryStepAndShowsNoneDetected)
{
    QStringList& collapsed = Framework::GenericView::collapsedGroups();
    // The list of collapsed groups is shared by the whole process and reached by reference, so a
    // copy is kept and put back at the end for the other tests.
    const QStringList saved = collapsed;
    collapsed.clear();
    FakeInventorySource source;
    WMIService service(source);
    // Steps are logged even when a query returns no objects. The order is part of the expectation,
    // and there is no "Disk info" line because there is no disk.
    EXPECT_EQ(lastLogTree(), (QStringList{
                                 "WMI Service requests",
                                 "  Inventory sources opened",
                                 "  Enumerate logical drives",
                                 "    Successfully executed Logical Disks query",
                                 "    Logical drives enumeration completed",
                                 "  Physical Media enumeration completed",
                                 "  IDE Controller enumeration completed",
                                 "  SCSI Controller enumeration completed",
                                 "  Enumerate disk drives",
                                 "    Successfully executed Disk Drives query",
                                 "    Disk drives enumeration completed",
                                 "  Reading hardware info",
                                 "    Successfully executed Hardware Info query",
                                 "    Hardware info queries completed",
                                 "  Reading BIOS info",
                                 "    Successfully executed BIOS Info query",
                                 "    BIOS info queries completed",
                                 "  Reading Base Board info",
                                 "    Successfully executed Base Board Info query",
                                 "    Base Board info queries completed",
                                 "  Reading Processor info",
                                 "    Successfully executed Processor Info query",
                                 "    Processor info queries completed",
                                 "  WMI service queries completed",
                             }));

    // The caller owns the returned tree, hence the unique_ptr.
    std::unique_ptr<PropertyItem> tree(service.properties());
    EXPECT_EQ(tree->title, QStringLiteral("Controllers"));
    EXPECT_EQ(child(tree.get(), "IDE Controllers")->value, QStringLiteral("None detected"));
    EXPECT_EQ(child(tree.get(), "SCSI Controllers")->value, QStringLiteral("None detected"));
    const PropertyItem* extra = child(tree.get(), "Extra WMI Attributes");
    QStringList titles;
    for (const PropertyItem* item : *extra)
        titles << item->title + QLatin1Char('=') + item->value;
    EXPECT_EQ(titles, (QStringList{"BIOS Information=", "Base Board Information=", "Logical Disks=",
                                   "Disk Drives=None detected", "Physical Media="}))
        << "no computer-system tree without its record";
    // Builds a second tree and drops it at once. Building one adds its group to the collapsed
    // list, and the count of 1 below shows that a repeat adds no duplicate.
    std::unique_ptr<PropertyItem>(service.properties());
    EXPECT_EQ(collapsed.count(QStringLiteral("Extra WMI Attributes")), 1);
    collapsed = saved;
}

TEST(WMIService, SingleRecordsKeepTheLastObject)
{
    FakeInventorySource source;
    // Two processors feed a single record, so the later object replaces the earlier one and
    // "second" remains.
    source.objects.insert(QStringLiteral("Win32_Processor"),
                          {PropertyBag{{QStringLiteral("Name"), QStringLiteral("first")}},
                           PropertyBag{{QStringLiteral("Name"), QStringLiteral("second")}}});
    source.objects.insert(QStringLiteral("Win32_ComputerSystem"), {PropertyBag{{QStringLiteral("Name"), QStringLiteral("box")}}});
    WMIService service(source);
    EXPECT_EQ(service.processor.name, QStringLiteral("second"));
    EXPECT_TRUE(service.computerSystem.filled);
    std::unique_ptr<PropertyItem> tree(service.properties());
    // With a computer-system record this subtree comes first; in the empty inventory the list
    // starts with "BIOS Information" instead.
    EXPECT_EQ(child(tree.get(), "Extra WMI Attributes")->at(0)->title, QStringLiteral("Hardware Information"));
}

TEST(WMIService, FakeMachinePortLocationsAgreeWithLsblk)
{
    HardwareTest::Machine m;
    WMIService service(m.source);
    // By kernel name: HCTL as lsblk reads it and the location we give.
    const struct {
        const char* name;
        const char* location;
    } expected[] = {
        {"nvme0n1", ""}, {"sda", "0-00-00-00"}, {"sdb", "6-00-00-00"}, {"sdc", "2-00-01-00"}, {"vda", ""},
    };
    QHash<QString, QString> byName;
    for (const QString& key : service.diskDriveOrder) {
        const Win32DiskDrive& d = service.diskDrives[key];
        // Section -1 takes the text after the last slash of the bus path, which is the kernel name
        // here, so the results can be matched with lsblk's NAME column.
        byName.insert(d.pnpDeviceId.section(QLatin1Char('/'), -1), service.portLocation(d.deviceId));
    }
    for (const auto& e : expected) {
        EXPECT_EQ(byName.value(QString::fromLatin1(e.name), QStringLiteral("<none>")), QString::fromLatin1(e.location)) << e.name;
    }
    EXPECT_EQ(service.ideControllers.size(), 1);
    EXPECT_EQ(service.scsiControllers.size(), 4);

    TOOLKIT_REQUIRE_TOOL("lsblk", "util-linux");
    const QString lsblk = QStandardPaths::findExecutable(QStringLiteral("lsblk"));
    QProcess process;
    // With --sysroot lsblk reads the fake machine's tree instead of the real one; -d leaves out
    // partitions and -n the heading, so each line is one disk.
    process.start(lsblk, {QStringLiteral("--sysroot"), m.dir.path(), QStringLiteral("-d"), QStringLiteral("-n"),
                          QStringLiteral("-o"), QStringLiteral("NAME,HCTL")});
    ASSERT_TRUE(process.waitForFinished(10000));
    int compared = 0;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // Simplifying reduces the column padding to single spaces. A disk without an HCTL then
        // leaves one word, as does the empty text after the last newline, and both are skipped.
        const QStringList words = line.simplified().split(QLatin1Char(' '));
        if (words.size() != 2)
            continue;
        // HCTL is host:channel:target:lun, so 2:0:1:0 for sdc has to come out as "2-00-01-00". The
        // size check guards the four indexes used below.
        const QStringList hctl = words[1].split(QLatin1Char(':'));
        ASSERT_EQ(hctl.size(), 4);
        EXPECT_EQ(byName.value(words[0]),
                  WMIService::portLocationText(hctl[0].toUShort(), hctl[1].toUInt(), hctl[2].toUShort(), hctl[3].toUShort()))
            << words[0].toStdString();
        ++compared;
    }
    // Without this count the loop would also pass if lsblk printed nothing.
    EXPECT_EQ(compared, 3) << "lsblk gives the SATA, USB and SAS disks an HCTL";
}

TEST(WMIService, ControllersElementOfTheHardwareFile)
{
    FakeInventorySource source;
    // The blanks and the control character around the name must be gone from the file, and the
    // ampersand in the device id must be escaped there.
    source.objects.insert(QStringLiteral("Win32_IDEController"),
                          {PropertyBag{{QStringLiteral("Name"), QStringLiteral("  SATA AHCI\x01 ")},
                                       {QStringLiteral("DeviceID"), QStringLiteral("PCI\\VEN_1A01&DEV_2922")}}});
    // The control character is joined as a QChar because a \x escape takes in all hex digits after
    // it: "\x1f3sas" would swallow the 3. The second record is empty to show what is written when
    // properties are absent.
    source.objects.insert(QStringLiteral("Win32_SCSIController"),
                          {PropertyBag{{QStringLiteral("Name"), QStringLiteral("   ")},
                                       {QStringLiteral("DriverName"), QString(QStringLiteral("mpt") + QChar(0x1f) + QStringLiteral("3sas"))}},
                           PropertyBag{}});
    WMIService service(source);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope destroys the writer before the buffer is read, so anything it still
        // writes on destruction is included.
        XmlWriter writer(&buffer, 0xC077);
        writer.setAutoFormatting(true);
        service.publishXml(writer);
    }
    // A name of blanks only gives an empty name element, while a missing name gives none. The
    // driver attribute is written for SCSI controllers even when empty. Trimming drops the
    // whitespace around the element.
    EXPECT_EQ(QString::fromUtf8(buffer.data()).trimmed(), QStringLiteral("<controllers>\n"
                                                               "    <!--IDE Controller-->\n"
                                                               "    <ide>\n"
                                                               "        <name>SATA AHCI</name>\n"
                                                               "        <device-id>PCI\\VEN_1A01&amp;DEV_2922</device-id>\n"
                                                               "    </ide>\n"
                                                               "    <!--SCSI Controller-->\n"
                                                               "    <scsi driver=\"mpt3sas\">\n"
                                                               "        <name></name>\n"
                                                               "    </scsi>\n"
                                                               "    <!--SCSI Controller-->\n"
                                                               "    <scsi driver=\"\"/>\n"
                                                               "</controllers>"))
        << buffer.data().toStdString();

    FakeInventorySource none;
    WMIService empty(none);
    QBuffer emptyBuffer;
    emptyBuffer.open(QIODevice::WriteOnly);
    {
        XmlWriter writer(&emptyBuffer, 0xC077);
        empty.publishXml(writer);
    }
    // With no controllers the element closes itself. Formatting was not switched on for this
    // writer, so the bytes are compared without trimming.
    EXPECT_EQ(emptyBuffer.data(), QByteArray("<controllers/>"));
}

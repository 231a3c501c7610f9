// The inventory on Linux over fake system trees: disk drives of each kind
// (AHCI SATA, NVMe, USB stick, virtio, SAS), their controllers, the
// computer's own records, mounted file systems, and trees with nothing or
// odd values in them. Where lsblk is found it reads the same tree.

#include "FakeMachine.h"

#include "InventorySource.h"
#include "Win32Records.h"
#include "Win32StorageRecords.h"
#include "TestUtil.h"
#include "platform/InventorySystem.h"

#include "Kernel/StorageEnumerator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Hardware;
using HardwareTest::FakeSystemTree;
using HardwareTest::Machine;
using HardwareTest::kPci;

namespace {

// Queries the inventory source over trees built in temporary folders and compares the typed
// records with literal tables, or with what lsblk and lsscsi print for the same tree. Machine
// builds the full tree and the source over it; a test may still change the fake system's fields
// before it queries. A query gives property bags, which the record types wrap, and the disk tests
// do this through drives(). The last-but-one test leaves the source aside and checks how paths and
// links resolve under a root.
QList<Win32DiskDrive> drives(LinuxInventorySource& source)
{
    QList<Win32DiskDrive> result;
    for (const PropertyBag& bag : source.query(QStringLiteral("Win32_DiskDrive")))
        result.append(Win32DiskDrive(&bag));
    return result;
}

QString lsblkPath()
{
    // An empty string when lsblk is not on the PATH, so the caller requires the tool first.
    return QStandardPaths::findExecutable(QStringLiteral("lsblk"));
}

}

TEST(LinuxInventory, DiskDrivesOfEachKind)
{
    Machine m;
    // The drives are expected in the order of their kernel names: nvme0n1, sda, sdb, sdc, vda. The
    // rows below and the drive numbers in their ids follow that order.
    const QList<Win32DiskDrive> list = drives(m.source);
    const struct {
        const char* id;
        const char* model;
        const char* serial;
        const char* firmware;
        const char* interface;
        const char* media;
        // Sysfs counts 512-byte units whatever the sector size, so the rows multiply by 512 even
        // for the NVMe disk with 4096-byte sectors.
        quint64 size;
        quint32 sectorSize;
        quint32 partitions;
        // The numbers come from the last folder of the SCSI device's path: 2:0:1:0 is port 2, bus
        // 0, target 1, unit 0.
        int port, bus, target, lun;   // -1: no SCSI address
        const char* pnpEnd;
    } expected[] = {
        {"\\\\.\\PhysicalDrive0", "Example NVMe 1TB", "NV0123456789", "1B2QEXM7", "SCSI", "Fixed hard disk media",
         2000409264ull * 512, 4096, 1, -1, -1, -1, -1, "/nvme/nvme0/block/nvme0n1"},
        {"\\\\.\\PhysicalDrive1", "Example SSD 870", "S5SSNF0R123456", "2B6Q", "IDE", "Fixed hard disk media",
         1953525168ull * 512, 512, 2, 0, 0, 0, 0, "/0:0:0:0/block/sda"},
        {"\\\\.\\PhysicalDrive2", "Flash Drive", "4C530001230516115263", "1100", "USB", "Removable Media",
         60437492ull * 512, 512, 1, 6, 0, 0, 0, "/6:0:0:0/block/sdb"},
        {"\\\\.\\PhysicalDrive3", "ST4000NM0025", "ZC1ABCDE", "E003", "SCSI", "Fixed hard disk media",
         7814037168ull * 512, 512, 0, 2, 0, 1, 0, "/2:0:1:0/block/sdc"},
        {"\\\\.\\PhysicalDrive4", "", "VIRTIO-SERIAL-1", "", "SCSI", "Fixed hard disk media", 41943040ull * 512, 512,
         1, -1, -1, -1, -1, "/virtio1/block/vda"},
    };
    // Must stop the test on a mismatch, as the loop indexes the table by the list's position.
    ASSERT_EQ(list.size(), int(std::size(expected))) << "the loop device is no disk drive";
    // A second query for the raw bags; bags[i] matches list[i] because both queries must give the
    // drives in the same order.
    const QList<PropertyBag> bags = m.source.query(QStringLiteral("Win32_DiskDrive"));
    for (int i = 0; i < list.size(); ++i) {
        const Win32DiskDrive& d = list[i];
        const auto& e = expected[i];
        SCOPED_TRACE(e.id);
        EXPECT_EQ(d.deviceId, QString::fromLatin1(e.id));
        EXPECT_EQ(d.name, d.deviceId);
        EXPECT_EQ(d.index, quint32(i));
        EXPECT_EQ(d.model, QString::fromLatin1(e.model));
        // The virtio disk is the one row without a model, and its caption falls back to the kernel
        // name.
        EXPECT_EQ(d.caption, d.model.isEmpty() ? QStringLiteral("vda") : d.model);
        EXPECT_EQ(d.serialNumber, QString::fromLatin1(e.serial));
        EXPECT_EQ(d.firmwareRevision, QString::fromLatin1(e.firmware));
        EXPECT_EQ(d.interfaceType, QString::fromLatin1(e.interface));
        EXPECT_EQ(d.mediaType, QString::fromLatin1(e.media));
        EXPECT_EQ(d.size, e.size);
        EXPECT_EQ(d.bytesPerSector, e.sectorSize);
        // In logical sectors, not sysfs units: for the NVMe disk 2000409264 * 512 / 4096 =
        // 250051158.
        EXPECT_EQ(d.totalSectors, e.size / e.sectorSize);
        EXPECT_EQ(d.partitions, e.partitions);
        EXPECT_EQ(d.status, QStringLiteral("OK"));
        EXPECT_TRUE(d.mediaLoaded);
        EXPECT_EQ(d.systemName, QStringLiteral("box"));
        // The id is the sysfs path from /devices on, without the leading sys folder.
        EXPECT_TRUE(d.pnpDeviceId.startsWith(QLatin1String("/devices/pci0000:00/"))) << d.pnpDeviceId.toStdString();
        EXPECT_TRUE(d.pnpDeviceId.endsWith(QLatin1String(e.pnpEnd))) << d.pnpDeviceId.toStdString();
        // A missing address reads as zero in the typed record, hence -1 becomes 0 here. That looks
        // the same as the real 0:0:0:0 of sda, so the raw bag is checked further down for whether
        // the property exists.
        EXPECT_EQ(d.scsiPort, quint16(qMax(0, e.port)));
        EXPECT_EQ(d.scsiBus, quint32(qMax(0, e.bus)));
        EXPECT_EQ(d.scsiTargetId, quint16(qMax(0, e.target)));
        EXPECT_EQ(d.scsiLogicalUnit, quint16(qMax(0, e.lun)));
        EXPECT_EQ(bags[i].contains(QStringLiteral("SCSIPort")), e.port >= 0) << "no address at all rather than 0:0:0:0";
    }

    const QList<PropertyBag> media = m.source.query(QStringLiteral("Win32_PhysicalMedia"));
    // Guards media[0] below, and holds the rule of one medium for each drive.
    ASSERT_EQ(media.size(), list.size());
    const Win32PhysicalMedia first(&media[0]);
    EXPECT_EQ(first.tag, QStringLiteral("\\\\.\\PhysicalDrive0"));
    EXPECT_EQ(first.serialNumber, QStringLiteral("NV0123456789"));
}

TEST(LinuxInventory, ControllersFromThePciBus)
{
    Machine m;
    // Of the storage functions in the tree, the AHCI one (class 0x010601) belongs here; the NVMe,
    // SAS, virtio and RAID ones are expected among the SCSI controllers.
    const QList<PropertyBag> ide = m.source.query(QStringLiteral("Win32_IDEController"));
    ASSERT_EQ(ide.size(), 1);
    const Win32IDEController ahci(&ide[0]);
    EXPECT_EQ(ahci.name, QStringLiteral("Six-port SATA AHCI Controller"));
    EXPECT_EQ(ahci.caption, ahci.name);
    EXPECT_EQ(ahci.manufacturer, QStringLiteral("Example Silicon"));
    // SUBSYS puts the subsystem device before its vendor: device 0x1100 and vendor 0x1af4 give
    // 11001AF4. The hex digits are upper case, in the slot name too.
    EXPECT_EQ(ahci.deviceId, QStringLiteral("PCI\\VEN_1A01&DEV_2922&SUBSYS_11001AF4&REV_02\\0000:00:1F.2"));
    EXPECT_EQ(ahci.pnpDeviceId, ahci.deviceId);
    EXPECT_EQ(ahci.status, QStringLiteral("OK"));
    EXPECT_EQ(ahci.availability, 3);

    const QList<PropertyBag> scsi = m.source.query(QStringLiteral("Win32_SCSIController"));
    const struct {
        // Device 7777 has no line in the fake PCI name list, which has no RAID subclass either, so
        // the second row's name cannot come from that list.
        const char* name;
        const char* maker;
        const char* driver;
        const char* status;
        // The function without a driver link must report Error and 28; a bound driver gives OK and
        // 0.
        quint32 errorCode;
    } expected[] = {
        // In slot order: 00:02.0, 00:1f.3, 01:00.0, 03:00.0.
        {"Virtio block device", "Example Virtual Devices", "virtio-pci", "OK", 0},
        {"RAID bus controller", "Example Silicon", "", "Error", 28},
        {"Eight-lane NVMe Controller", "Example Silicon", "nvme", "OK", 0},
        {"SAS3008 Fusion Adapter", "Example Host Adapters", "mpt3sas", "OK", 0},
    };
    ASSERT_EQ(scsi.size(), int(std::size(expected))) << "the USB host controller is no storage controller";
    for (int i = 0; i < scsi.size(); ++i) {
        const Win32SCSIController c(&scsi[i]);
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(c.name, QString::fromLatin1(expected[i].name));
        EXPECT_EQ(c.manufacturer, QString::fromLatin1(expected[i].maker));
        EXPECT_EQ(c.driverName, QString::fromLatin1(expected[i].driver));
        EXPECT_EQ(c.status, QString::fromLatin1(expected[i].status));
        EXPECT_EQ(c.configManagerErrorCode, expected[i].errorCode);
        // The index counts within this class alone. The AHCI function at 00:1f.2 sorts between the
        // first two rows but leaves no gap in the numbers.
        EXPECT_EQ(c.index, quint32(i));
    }
}

TEST(LinuxInventory, TheComputerItsFirmwareBoardAndProcessors)
{
    Machine m;
    // Set after Machine has built its source, so the expectations below hold only if the source
    // reads these values when it is queried.
    m.system.user = QStringLiteral("alice");
    m.system.domain = QStringLiteral("example.org");
    m.system.offsetMinutes = -300;
    // value(0) gives an empty bag when the list is empty, so a missing record fails the checks
    // instead of indexing out of range. The bag needs a name because the record is built from its
    // address.
    const PropertyBag systemBag = m.source.query(QStringLiteral("Win32_ComputerSystem")).value(0);
    const Win32ComputerSystem system(&systemBag);
    EXPECT_TRUE(system.filled);
    EXPECT_EQ(system.name, QStringLiteral("box"));
    EXPECT_EQ(system.dnsHostName, QStringLiteral("box"));
    EXPECT_EQ(system.domain, QStringLiteral("example.org"));
    EXPECT_EQ(system.userName, QStringLiteral("alice"));
    EXPECT_EQ(system.systemType, QStringLiteral("x86_64"));
    EXPECT_EQ(system.manufacturer, QStringLiteral("Example Computers"));
    EXPECT_EQ(system.model, QStringLiteral("Model 7"));
    EXPECT_EQ(system.systemFamily, QStringLiteral("Sevens"));
    EXPECT_EQ(system.systemSkuNumber, QStringLiteral("SKU-7"));
    EXPECT_EQ(system.pcSystemType, 2) << "chassis 10 is a notebook";
    // MemTotal is in kB and the record in bytes: 16777216 * 1024 = 17179869184.
    EXPECT_EQ(system.totalPhysicalMemory, 16777216ull * 1024);
    // The fake cpuinfo has four processor entries whose physical ids are 0, 0, 1, 1, which makes
    // four logical processors in two packages.
    EXPECT_EQ(system.numberOfLogicalProcessors, 4u);
    EXPECT_EQ(system.numberOfProcessors, 2u);
    // Comes from the word hypervisor in the cpuinfo flags.
    EXPECT_TRUE(system.hypervisorPresent);
    EXPECT_EQ(system.currentTimeZone, -300);
    EXPECT_TRUE(system.enableDaylightSavingsTime);

    const PropertyBag biosBag = m.source.query(QStringLiteral("Win32_BIOS")).value(0);
    const Win32BIOS bios(&biosBag);
    EXPECT_EQ(bios.manufacturer, QStringLiteral("Example Firmware Inc."));
    EXPECT_EQ(bios.smbiosBiosVersion, QStringLiteral("F.10"));
    EXPECT_EQ(bios.smbiosMajorVersion, 3);
    EXPECT_EQ(bios.smbiosMinorVersion, 4);
    // The firmware writes month before day, so 04/12/2019 is 12 April.
    EXPECT_EQ(bios.releaseDate, QDateTime(QDate(2019, 4, 12), QTime(0, 0)));
    // The release "5.17" is two whole numbers around a dot, not a decimal fraction, so the minor
    // part is 17. The embedded controller's "1.4" splits the same way.
    EXPECT_EQ(bios.systemBiosMajorVersion, 5);
    EXPECT_EQ(bios.systemBiosMinorVersion, 17);
    EXPECT_EQ(bios.embeddedControllerMajorVersion, 1);
    EXPECT_EQ(bios.embeddedControllerMinorVersion, 4);
    EXPECT_TRUE(bios.smbiosPresent);
    EXPECT_TRUE(bios.serialNumber.isEmpty()) << "the tree holds no serial, as for a normal user";
    ASSERT_EQ(bios.biosVersion.size(), 1);

    const PropertyBag boardBag = m.source.query(QStringLiteral("Win32_BaseBoard")).value(0);
    const Win32BaseBoard board(&boardBag);
    EXPECT_EQ(board.manufacturer, QStringLiteral("Example Boards"));
    EXPECT_EQ(board.product, QStringLiteral("B-700"));
    EXPECT_EQ(board.version, QStringLiteral("1.0"));
    EXPECT_TRUE(board.hostingBoard);

    const QList<PropertyBag> processors = m.source.query(QStringLiteral("Win32_Processor"));
    ASSERT_EQ(processors.size(), 2) << "one per package";
    // Entries 0 and 1 are named A and share package 0; entries 2 and 3 are named B in package 1.
    // Each package must take the name from its own entries.
    EXPECT_EQ(Win32Processor(&processors[0]).name, QStringLiteral("Example CPU A @ 3.00GHz"));
    EXPECT_EQ(Win32Processor(&processors[1]).name, QStringLiteral("Example CPU B @ 3.00GHz"));
    // A class the source has no data for gives an empty list, not a blank record.
    EXPECT_TRUE(m.source.query(QStringLiteral("Win32_Fan")).isEmpty());
}

TEST(LinuxInventory, MountedFileSystemsAreLogicalDisks)
{
    Machine m;
    QList<Win32LogicalDisk> disks;
    for (const PropertyBag& bag : m.source.query(QStringLiteral("Win32_LogicalDisk")))
        disks.append(Win32LogicalDisk(&bag));
    const struct {
        const char* mountPoint;
        const char* fileSystem;
        // 3 is expected for the fixed disks, 4 for the network share and 2 for the stick, whose
        // disk sdb has its removable flag set.
        quint32 driveType;
        // Labels come from the udev records, where \x20 stands for a space. The stick's record has
        // just the encoded label key, so that key must be read too.
        const char* label;
        // A short FAT id loses its dash, ABCD-1234 becoming ABCD1234, while the long UUID of the
        // ext4 root gives no serial.
        const char* serial;
        // Machine registers space figures for / and /boot/efi alone; the share and the stick have
        // none and read as 0.
        quint64 size;
        // Filled for the network mount with the source field of its mountinfo line.
        const char* provider;
    } expected[] = {
        {"/", "ext4", 3, "root", "", 1000000000, ""},
        {"/boot/efi", "vfat", 3, "EFI SYSTEM", "ABCD1234", 536870912, ""},
        {"/mnt/share", "nfs4", 4, "", "", 0, "server:/export"},
        {"/media/u/USB STICK", "vfat", 2, "USB STICK", "1234ABCD", 0, ""},
    };
    // The tree mounts /dev/sda1 on /boot/efi twice (ids 23 and 27), which must give one row;
    // devtmpfs and tmpfs give none.
    ASSERT_EQ(disks.size(), int(std::size(expected))) << "no pseudo file systems; a mount over another counts once";
    for (int i = 0; i < disks.size(); ++i) {
        const Win32LogicalDisk& d = disks[i];
        const auto& e = expected[i];
        SCOPED_TRACE(e.mountPoint);
        // The stick's mount point is written with \040 in mountinfo and must come back with a real
        // space.
        EXPECT_EQ(d.deviceId, QString::fromUtf8(e.mountPoint));
        EXPECT_EQ(d.caption, d.deviceId);
        EXPECT_EQ(d.fileSystem, QString::fromLatin1(e.fileSystem));
        EXPECT_EQ(d.driveType, e.driveType);
        EXPECT_EQ(d.volumeName, QString::fromLatin1(e.label));
        EXPECT_EQ(d.volumeSerialNumber, QString::fromLatin1(e.serial));
        EXPECT_EQ(d.size, e.size);
        EXPECT_EQ(d.providerName, QString::fromLatin1(e.provider));
    }
}

TEST(LinuxInventory, EmptyAndOddTreesGiveEmptyProperties)
{
    // Nothing at all: no firmware table (as in many containers), no procfs, no disks.
    QTemporaryDir empty;
    InventorySystemFake bare(empty.path());
    Platform::SysfsStorageEnumerator none(empty.path() + "/sys", empty.path() + "/proc", empty.path() + "/dev");
    LinuxInventorySource nothing(bare, none);
    // value(0) yields an empty bag if there is no record, so these checks cover the empty values
    // and not whether a record exists.
    const PropertyBag systemBag = nothing.query(QStringLiteral("Win32_ComputerSystem")).value(0);
    const Win32ComputerSystem system(&systemBag);
    EXPECT_TRUE(system.manufacturer.isEmpty());
    EXPECT_EQ(system.totalPhysicalMemory, 0u);
    EXPECT_EQ(system.numberOfLogicalProcessors, 0u);
    const PropertyBag biosBag = nothing.query(QStringLiteral("Win32_BIOS")).value(0);
    EXPECT_FALSE(Win32BIOS(&biosBag).smbiosPresent);
    // Indexing with [0] relies on a board record being returned even for an empty tree. It is
    // blank then, and hostingBoard is false.
    EXPECT_FALSE(Win32BaseBoard(&nothing.query(QStringLiteral("Win32_BaseBoard"))[0]).hostingBoard);
    // Unlike the board, these classes give no record at all when the tree holds nothing for them.
    for (const char* cls : {"Win32_Processor", "Win32_DiskDrive", "Win32_PhysicalMedia", "Win32_IDEController",
                            "Win32_SCSIController", "Win32_LogicalDisk"})
        EXPECT_TRUE(nothing.query(QString::fromLatin1(cls)).isEmpty()) << cls;

    // Odd values: words where numbers belong, a date that is none, a disk
    // whose device link leads nowhere and whose files are missing.
    QTemporaryDir odd;
    FakeSystemTree t(odd.path());
    const QString dmi = QStringLiteral("sys/class/dmi/id/");
    t.file(dmi + "chassis_type", "desk");
    // Month 13 and day 45, so that no reading order makes it a date.
    t.file(dmi + "bios_date", "13/45/2019");
    t.file(dmi + "bios_release", "x.y");
    // The explicit length keeps the bytes after the NUL; built from the bare literal, the array
    // would end at V.
    t.file(dmi + "bios_version", QByteArray("V\0X", 3));
    t.file("proc/meminfo", "MemTotal: lots\n");
    // Cut off in the middle of a line: one processor entry, then a model name without colon, value
    // or newline. It counts as a logical processor below but gives no processor record.
    t.file("proc/cpuinfo", "processor\t: 0\nmodel name", false);
    // One line of a single word, one with too few fields, and one that ends after the file system
    // type with no source. None may become a logical disk.
    t.file("proc/self/mountinfo", "garbage\n1 2 3\n21 1 8:2 / / rw - ext4\n", false);
    // A class that is not a hex number must not make the function a controller.
    t.file("sys/bus/pci/devices/0000:00:09.0/class", "storage");
    t.file("usr/share/misc/pci.ids", "1a01", false);
    const QString scsi = kPci + "0000:00:10.0/host9/target9:0:0/9:0:0:0";
    // Written by itself instead of through scsiDevice(), so the vendor, model, revision and type
    // files are absent.
    t.file(scsi + "/state", "offline");
    t.disk({scsi, "sdz", 65, 144, 0, 512, false, 0, {}});
    // Has to follow disk(), which writes its own size file; this replaces that number with a word.
    t.file(scsi + "/block/sdz/size", "many");
    t.file("usr/share/misc/pci.ids", "1a01", false);
    InventorySystemFake oddSystem(odd.path());
    Platform::SysfsStorageEnumerator oddDisks(odd.path() + "/sys", odd.path() + "/proc", odd.path() + "/dev");
    LinuxInventorySource source(oddSystem, oddDisks);
    const PropertyBag oddSystemBag = source.query(QStringLiteral("Win32_ComputerSystem")).value(0);
    const Win32ComputerSystem oddRecord(&oddSystemBag);
    EXPECT_EQ(oddRecord.pcSystemType, 0);
    EXPECT_EQ(oddRecord.totalPhysicalMemory, 0u);
    EXPECT_EQ(oddRecord.numberOfLogicalProcessors, 1u);
    const PropertyBag oddBiosBag = source.query(QStringLiteral("Win32_BIOS")).value(0);
    const Win32BIOS oddBios(&oddBiosBag);
    EXPECT_FALSE(oddBios.releaseDate.isValid());
    // "x.y" has no numbers in it, and each part that cannot be read becomes 0.
    EXPECT_EQ(oddBios.systemBiosMajorVersion, 0);
    EXPECT_EQ(oddBios.name, QStringLiteral("V")) << "a text stops at a NUL";
    EXPECT_TRUE(source.query(QStringLiteral("Win32_Processor")).isEmpty());
    EXPECT_TRUE(source.query(QStringLiteral("Win32_LogicalDisk")).isEmpty());
    EXPECT_TRUE(source.query(QStringLiteral("Win32_SCSIController")).isEmpty());
    const QList<Win32DiskDrive> list = drives(source);
    // The broken disk must still be listed, with size 0, no media and status Error, rather than be
    // dropped.
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].size, 0u);
    EXPECT_FALSE(list[0].mediaLoaded);
    EXPECT_EQ(list[0].status, QStringLiteral("Error"));
    // The address is still known from the folder name 9:0:0:0, although most of the device's files
    // are missing.
    EXPECT_EQ(list[0].scsiPort, 9);
}

TEST(LinuxInventory, DisksAgreeWithLsblkOnTheSameTree)
{
    TOOLKIT_REQUIRE_TOOL("lsblk", "util-linux");
    const QString lsblk = lsblkPath();
    Machine m;
    QProcess process;
    // --sysroot points lsblk at the fake tree, -J asks for JSON, -O for every column and -b for
    // sizes in plain bytes.
    process.start(lsblk, {QStringLiteral("--sysroot"), m.dir.path(), QStringLiteral("-J"), QStringLiteral("-O"),
                          QStringLiteral("-b")});
    ASSERT_TRUE(process.waitForFinished(10000));
    const QJsonArray devices = QJsonDocument::fromJson(process.readAllStandardOutput()).object()["blockdevices"].toArray();
    // Output that is not valid JSON also ends up as an empty array here, so this one check covers
    // a failed run and shows the tool's error text.
    ASSERT_FALSE(devices.isEmpty()) << process.readAllStandardError().toStdString();

    const QList<Win32DiskDrive> list = drives(m.source);
    int compared = 0;
    for (const QJsonValue& value : devices) {
        const QJsonObject device = value.toObject();
        const QString name = device["name"].toString();
        // The slash in front makes the whole last path part match, not just the end of a longer
        // name.
        const auto it = std::find_if(list.begin(), list.end(), [&](const Win32DiskDrive& d) {
            return d.pnpDeviceId.endsWith(QLatin1Char('/') + name);
        });
        // lsblk lists the attached image, but the inventory must not, and it stays out of the
        // count.
        if (name.startsWith(QLatin1String("loop"))) {
            EXPECT_EQ(it, list.end());
            continue;
        }
        ASSERT_NE(it, list.end()) << name.toStdString();
        SCOPED_TRACE(name.toStdString());
        ++compared;
        // JSON numbers pass through a double, which is exact up to 2^53; the largest disk here has
        // 4000787030016 bytes.
        EXPECT_EQ(it->size, quint64(device["size"].toDouble()));
        EXPECT_EQ(it->bytesPerSector, quint32(device["log-sec"].toInt()));
        // A USB disk counts as removable even where the rm flag is not set.
        EXPECT_EQ(it->mediaType == QLatin1String("Removable Media"), device["rm"].toBool() || device["tran"].toString() == "usb");
        // A null column means lsblk found no value, so there is nothing to compare. Values are
        // trimmed because the tree pads its SCSI and NVMe texts with spaces.
        if (!device["model"].isNull()) {
            EXPECT_EQ(it->model, device["model"].toString().trimmed());
        }
        if (!device["rev"].isNull()) {
            EXPECT_EQ(it->firmwareRevision, device["rev"].toString().trimmed());
        }
        if (!device["serial"].isNull()) {
            EXPECT_EQ(it->serialNumber, device["serial"].toString().trimmed());
        }
        if (!device["vendor"].isNull()) {
            EXPECT_EQ(it->manufacturer, device["vendor"].toString().trimmed());
        }
        const QString hctl = device["hctl"].toString();
        // The record of an NVMe disk has no SCSI address and its fields read as zeros, so a
        // comparison would mean nothing.
        if (!hctl.isEmpty() && !name.startsWith(QLatin1String("nvme"))) {
            EXPECT_EQ(hctl, QStringLiteral("%1:%2:%3:%4")
                                .arg(it->scsiPort).arg(it->scsiBus).arg(it->scsiTargetId).arg(it->scsiLogicalUnit));
        }
        // The transport lsblk finds is the interface the record names.
        static const QHash<QString, QString> interfaces{{QStringLiteral("sata"), QStringLiteral("IDE")},
                                                        {QStringLiteral("ata"), QStringLiteral("IDE")},
                                                        {QStringLiteral("usb"), QStringLiteral("USB")},
                                                        {QStringLiteral("sas"), QStringLiteral("SCSI")},
                                                        {QStringLiteral("nvme"), QStringLiteral("SCSI")}};
        if (!device["tran"].isNull()) {
            // A transport missing from the table becomes "?", which matches no interface name, so
            // it fails here instead of passing unnoticed.
            EXPECT_EQ(it->interfaceType, interfaces.value(device["tran"].toString(), QStringLiteral("?")));
        }
        // A disk without partitions may have no children key; that reads as an empty array and so
        // as 0, as for sdc.
        EXPECT_EQ(int(it->partitions), device["children"].toArray().size());
    }
    // Each listed device found a drive above; equal counts show that no drive is missing from
    // lsblk's side.
    EXPECT_EQ(compared, list.size());
}

TEST(InventorySystemLinux, LinksResolveInsideTheRootOnly)
{
    QTemporaryDir dir;
    FakeSystemTree t(dir.path());
    t.file("sys/devices/a/b/value", "1");
    t.link("sys/block/x", "sys/devices/a/b");
    // Leads from a folder back to its parent, so a path can pass through the same link repeatedly
    // without being an endless loop.
    t.link("sys/devices/a/b/up", "sys/devices/a");
    // Writes the target text exactly as given, whereas FakeSystemTree::link() would turn it into a
    // relative path. ASSERT_EQ returns from the lambda alone, which must therefore return void.
    const auto raw = [&](const char* path, const char* target) {
        QDir().mkpath(QFileInfo(dir.path() + "/" + path).path());
        ASSERT_EQ(::symlink(target, QFile::encodeName(dir.path() + "/" + path).constData()), 0);
    };
    raw("sys/loop1", "loop2");
    raw("sys/loop2", "loop1");
    // The first step up reaches the root folder and the rest climb above it, so the link must not
    // resolve.
    raw("sys/out", "../../../../../../..");
    // An absolute target is taken from the tree's root, not the machine's, so sys/absolute/b is
    // sys/devices/a/b.
    raw("sys/absolute", "/sys/devices/a");
    raw("sys/dangling", "devices/none");
    const InventorySystemLinux system(dir.path());
    const struct {
        const char* path;
        // Empty where the path must not resolve. In sys/block/x/up/b/up/b the steps are a/b, a,
        // a/b, a, a/b under sys/devices: the link up is followed twice and the path is still
        // valid. A path that itself starts with a slash is refused, although a link's target may.
        const char* resolved;
    } cases[] = {
        {"sys/block/x", "sys/devices/a/b"},
        {"sys/block/x/value", "sys/devices/a/b/value"},
        {"sys/block/x/up", "sys/devices/a"},
        {"sys/block/x/up/b/up/b", "sys/devices/a/b"},
        {"sys/absolute/b", "sys/devices/a/b"},
        {"sys/loop1", ""},
        {"sys/out", ""},
        {"sys/dangling", ""},
        {"sys/none", ""},
        {"../etc", ""},
        {"/sys", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(system.resolve(QString::fromLatin1(c.path)), QString::fromLatin1(c.resolved));
    }
    // The newline is the one file() adds after each value; reading does not strip it.
    EXPECT_EQ(system.readFile(QStringLiteral("sys/block/x/value")), QByteArray("1\n"));
    EXPECT_TRUE(system.readFile(QStringLiteral("sys/loop1")).isEmpty());
    // The folder is reached through a link, and the links inside it are listed by name beside the
    // files.
    EXPECT_EQ(system.entries(QStringLiteral("sys/block/x")), (QStringList{"up", "value"}));
}

TEST(LinuxInventory, ScsiAddressesAgreeWithLsscsiOnTheSameTree)
{
    TOOLKIT_REQUIRE_TOOL("lsscsi", "lsscsi");
    const QString lsscsi = QStandardPaths::findExecutable(QStringLiteral("lsscsi"));
    Machine m;
    QProcess process;
    // -y makes lsscsi read this sysfs folder in place of /sys.
    process.start(lsscsi, {QStringLiteral("-y"), m.dir.path() + QStringLiteral("/sys")});
    ASSERT_TRUE(process.waitForFinished(10000));
    // "[2:0:1:0]    disk    EXAMPLE  ST4000NM0025     E003  -": columns as wide as their texts need.
    static const QRegularExpression line(QStringLiteral("^\\[(\\d+):(\\d+):(\\d+):(\\d+)\\]\\s+disk\\s+(.*)$"));
    const QList<Win32DiskDrive> list = drives(m.source);
    int compared = 0;
    for (const QString& text : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(text);
        // Skips the empty text after the last newline and lines whose address is not four plain
        // numbers.
        if (!match.hasMatch())
            continue;
        SCOPED_TRACE(text.toStdString());
        const auto it = std::find_if(list.begin(), list.end(), [&](const Win32DiskDrive& d) {
            // The NVMe drive's address fields read as zeros, like sda's 0:0:0:0, and it comes
            // first in the list, so it has to be excluded. The virtio drive reads as zeros too but
            // follows sda, where the search has already stopped.
            return !d.pnpDeviceId.contains(QLatin1String("/nvme/")) && d.scsiPort == match.captured(1).toUInt()
                   && d.scsiBus == match.captured(2).toUInt() && d.scsiTargetId == match.captured(3).toUInt()
                   && d.scsiLogicalUnit == match.captured(4).toUInt();
        });
        ASSERT_NE(it, list.end());
        ++compared;
        // Collapses the column padding to single spaces so that the joined vendor, model and
        // revision can match.
        const QString rest = match.captured(5).simplified();
        // Compares the beginning only, because the device column follows the revision.
        EXPECT_TRUE(rest.startsWith(it->manufacturer + QLatin1Char(' ') + it->model + QLatin1Char(' ') + it->firmwareRevision))
            << it->model.toStdString();
    }
    // Without this count the test would pass even if no line matched. The NVMe and virtio disks
    // have no SCSI device in the tree.
    EXPECT_EQ(compared, 3) << "the SATA, USB and SAS disks";
}

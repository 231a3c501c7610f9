// The hardware inventory on a large fake machine.
//
// inventory-64: every inventory object of a fake system tree with 64 disks
// (16 SATA behind 4 AHCI controllers, 16 NVMe namespaces on 8 controllers,
// 32 SAS disks behind 4 host adapters; two partitions each) and 16 storage
// controllers is built and every record read from it, against
// `lsblk --sysroot TREE -J -O` listing the same tree. Ours runs in process,
// lsblk as a whole process (its start-up on an empty tree is printed beside
// it). Page cache warm for both; medians of alternating rounds.
//
// With --machine it prints instead this machine's disk, controller and
// firmware records beside what lsblk -J -O -b, lspci -mm -nn -D and
// /sys/class/dmi/id say, one "MACHINE" line each, with agree=0 or 1.

#include "BenchSupport.h"

#include "FakeSystemTree.h"

#include "InventorySource.h"
#include "Win32Records.h"
#include "Win32StorageRecords.h"
#include "platform/InventorySystem.h"

#include "Kernel/StorageEnumerator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// An odd count keeps Median exact: with 15 times, index 15 / 2 = 7 has seven values on each side.
constexpr int kRounds = 15;

// Writes the tree in the order SATA, SAS, NVMe. The running host and scsiMinor counters are shared
// by the first two groups, so host numbers and sd names never repeat. A change to the number of
// disks or controllers here must be matched by the expected sum in main.
void BuildTree(const HardwareTest::FakeSystemTree& t)
{
    const QString pci = QStringLiteral("sys/devices/pci0000:00/");
    int host = 0, scsiMinor = 0;
    // Adds one sd disk below parent and moves scsiMinor on by 16, the step from one disk to the
    // next. The callers therefore give no name or number, but the order of their calls decides
    // which disk becomes sda.
    const auto scsiDisk = [&](const QString& parent, const QByteArray& model) {
        // The index of the disk, 0 to 47 in this tree. One letter is enough up to 25 (sdz); after
        // that two are needed: 26 gives 26 / 26 - 1 = 0 and 26 % 26 = 0, so sdaa, and the last
        // disk, 47, becomes sdav.
        const int letter = scsiMinor / 16;
        const QString name = QStringLiteral("sd") + (letter < 26 ? QString(QChar('a' + letter))
                                                                 : QString(QChar('a' + letter / 26 - 1)) + QChar('a' + letter % 26));
        t.scsiDevice(parent, "ATA     ", model, "1A2B");
        t.disk({parent, name, 8 + scsiMinor / 256 * 57, scsiMinor % 256, 1953525168, 512, false, 2, {}});
        scsiMinor += 16;
    };
    for (int c = 0; c < 4; ++c) {
        const QString slot = pci + QStringLiteral("0000:00:1%1.0").arg(c);
        t.pciFunction(slot, 0x010601, 0x1a01, 0x2922, 0x1a01, 0x0001, 0x02, QStringLiteral("ahci"));
        // Each AHCI port is a SCSI host of its own, so host goes up with the port and ends at 16.
        // The ata number is one higher than the host: the first disk lies under
        // ata1/host0/target0:0:0/0:0:0:0.
        for (int p = 0; p < 4; ++p, ++host) {
            t.file(QStringLiteral("sys/class/scsi_host/host%1/proc_name").arg(host), "ahci");
            scsiDisk(slot + QStringLiteral("/ata%1/host%2/target%2:0:0/%2:0:0:0").arg(host + 1).arg(host),
                     "Example SSD " + QByteArray::number(host));
        }
    }
    // Here host goes up once per adapter, from 16 to 19, because the eight disks of an adapter
    // share its host and differ only in port and target number.
    for (int c = 0; c < 4; ++c, ++host) {
        const QString slot = pci + QStringLiteral("0000:00:0%1.0/0000:0%1:00.0").arg(c + 4);
        t.pciFunction(slot, 0x010700, 0x1a02, 0x0097, 0x1a02, 0x30e0, 0x02, QStringLiteral("mpt3sas"));
        t.dir(QStringLiteral("sys/class/sas_host/host%1").arg(host));
        for (int d = 0; d < 8; ++d) {
            scsiDisk(slot + QStringLiteral("/host%1/port-%1:%2/end_device-%1:%2/target%1:0:%2/%1:0:%2:0").arg(host).arg(d),
                     "Example SAS " + QByteArray::number(d));
        }
    }
    for (int c = 0; c < 8; ++c) {
        // Buses 20 to 27 keep these functions apart from the SAS adapters, which sit on buses 04
        // to 07.
        const QString slot = pci + QStringLiteral("0000:00:0%1.0/0000:2%1:00.0").arg(c);
        t.pciFunction(slot, 0x010802, 0x1a01, 0x5400, 0x1a01, 0x0001, 0x01, QStringLiteral("nvme"));
        const QString controller = slot + QStringLiteral("/nvme/nvme%1").arg(c);
        t.file(controller + QStringLiteral("/model"), "Example NVMe");
        t.file(controller + QStringLiteral("/serial"), "NV" + QByteArray::number(c));
        t.file(controller + QStringLiteral("/firmware_rev"), "1B2Q");
        t.file(controller + QStringLiteral("/state"), "live");
        for (int n = 1; n <= 2; ++n) {
            // Each namespace has 8 minors to itself, counted across all controllers: nvme3n2 gets
            // (3 * 2 + 2 - 1) * 8 = 56.
            t.disk({controller, QStringLiteral("nvme%1n%2").arg(c).arg(n), 259, (c * 2 + n - 1) * 8, 2000409264, 512,
                    false, 2, {}});
        }
    }
    // All 16 logical processors carry physical id 0, so they make up one package, and main expects
    // one processor record rather than 16.
    QByteArray cpuinfo;
    for (int i = 0; i < 16; ++i)
        cpuinfo += "processor\t: " + QByteArray::number(i) + "\nmodel name\t: Example CPU\nphysical id\t: 0\n\n";
    t.file(QStringLiteral("proc/cpuinfo"), cpuinfo, false);
    t.file(QStringLiteral("proc/meminfo"), "MemTotal:       67108864 kB\n", false);
    t.file(QStringLiteral("proc/self/mountinfo"), "21 1 8:2 / / rw - ext4 /dev/sda2 rw\n", false);
    t.file(QStringLiteral("sys/class/dmi/id/bios_vendor"), "Example Firmware");
    // The ids are those given to the PCI functions above, 1a01 with 2922 and 5400, and 1a02 with
    // 0097. A new id up there needs its line here to have a name.
    t.file(QStringLiteral("usr/share/misc/pci.ids"),
           "1a01  Example Silicon\n\t2922  SATA AHCI\n\t5400  NVMe\n1a02  Example Adapters\n\t0097  SAS\n", false);
}

// Queries each class in turn and adds 1 for a record whose chosen field is filled, so an empty
// record lowers the sum instead of passing unseen. The system, the enumerator and the source are
// made anew on each call, which puts their construction inside the time main takes.
int RecordsBuilt(const QString& root)
{
    Hardware::InventorySystemFake system(root);
    Platform::SysfsStorageEnumerator disks(root + QStringLiteral("/sys"), root + QStringLiteral("/proc"),
                                           root + QStringLiteral("/dev"));
    Hardware::LinuxInventorySource source(system, disks);
    int count = 0;
    for (const Hardware::PropertyBag& bag : source.query(QStringLiteral("Win32_ComputerSystem")))
        count += Hardware::Win32ComputerSystem(&bag).filled;
    for (const Hardware::PropertyBag& bag : source.query(QStringLiteral("Win32_BIOS")))
        count += !Hardware::Win32BIOS(&bag).manufacturer.isEmpty();
    for (const Hardware::PropertyBag& bag : source.query(QStringLiteral("Win32_BaseBoard")))
        count += Hardware::Win32BaseBoard(&bag).hostingBoard;
    for (const Hardware::PropertyBag& bag : source.query(QStringLiteral("Win32_Processor")))
        count += !Hardware::Win32Processor(&bag).name.isEmpty();
    for (const Hardware::PropertyBag& bag : source.query(QStringLiteral("Win32_DiskDrive")))
        count += Hardware::Win32DiskDrive(&bag).size > 0;
    for (const Hardware::PropertyBag& bag : source.query(QStringLiteral("Win32_PhysicalMedia")))
        count += !Hardware::Win32PhysicalMedia(&bag).tag.isEmpty();
    for (const Hardware::PropertyBag& bag : source.query(QStringLiteral("Win32_IDEController")))
        count += !Hardware::Win32IDEController(&bag).name.isEmpty();
    for (const Hardware::PropertyBag& bag : source.query(QStringLiteral("Win32_SCSIController")))
        count += !Hardware::Win32SCSIController(&bag).name.isEmpty();
    // The expected sum in main has no share for logical disks: one with a device id would push the
    // count past it.
    for (const Hardware::PropertyBag& bag : source.query(QStringLiteral("Win32_LogicalDisk")))
        count += !Hardware::Win32LogicalDisk(&bag).deviceId.isEmpty();
    return count;
}

// Takes the values by copy, so the caller's order survives the sort. There must be at least one
// value; with an even count the upper of the two middle ones is returned.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}

// Gives an empty array when the program cannot be started or runs longer than 20 seconds. The exit
// code is not looked at, so whatever a failing program printed is still used.
QByteArray Output(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(20000) ? process.readAllStandardOutput() : QByteArray();
}

// Walks over our own records and looks up the tool's answer for each, so a device that only the
// tool lists gets no line. The status is 0 only when no compared pair differs.
int Machine()
{
    Hardware::InventorySystemLinux system;
    Platform::SysfsStorageEnumerator enumerator;
    Hardware::LinuxInventorySource source(system, enumerator);
    int disagreements = 0;
    // The texts must match exactly, which is why the callers trim what the tools say and turn
    // numbers into text on both sides.
    const auto line = [&](const QString& what, const QString& ours, const QString& tool) {
        const bool agree = ours == tool;
        disagreements += !agree;
        std::printf("MACHINE %s ours=\"%s\" tool=\"%s\" agree=%d\n", qPrintable(what), qPrintable(ours),
                    qPrintable(tool), agree);
    };

    const QJsonArray devices =
        QJsonDocument::fromJson(Output(Bench::Tool(QStringLiteral("lsblk")), {"-J", "-O", "-b"})).object()["blockdevices"].toArray();
    for (const Hardware::PropertyBag& bag : source.query(QStringLiteral("Win32_DiskDrive"))) {
        const Hardware::Win32DiskDrive drive(&bag);
        const QString name = drive.pnpDeviceId.section(QLatin1Char('/'), -1);
        // Stays empty when lsblk has no top-level device of that name; its fields then read as 0
        // or as empty text, and the lines below show the difference.
        QJsonObject device;
        for (const QJsonValue& value : devices) {
            if (value.toObject()["name"].toString() == name)
                device = value.toObject();
        }
        const QString id = QStringLiteral("disk %1 (%2)").arg(drive.deviceId, name);
        // The -b option makes lsblk report bytes. The number passes through a double, which is
        // exact up to 2^53, or 8 PiB.
        line(id + " size", QString::number(drive.size), QString::number(quint64(device["size"].toDouble())));
        line(id + " sector", QString::number(drive.bytesPerSector), QString::number(device["log-sec"].toInt()));
        line(id + " model", drive.model, device["model"].toString().trimmed());
        // lsblk takes the serial of most disks from the udev database only.
        if (!device["serial"].isNull())
            line(id + " serial", drive.serialNumber, device["serial"].toString().trimmed());
        else
            std::printf("MACHINE %s serial ours=\"%s\" tool=none\n", qPrintable(id), qPrintable(drive.serialNumber));
        line(id + " revision", drive.firmwareRevision, device["rev"].toString().trimmed());
        line(id + " partitions", QString::number(drive.partitions), QString::number(device["children"].toArray().size()));
    }

    // lspci -mm -nn -D: slot "class [cccc]" "vendor [vvvv]" "device [dddd]" ...
    QHash<QString, QStringList> functions;
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    for (const QString& text : QString::fromUtf8(Output(Bench::Tool(QStringLiteral("lspci")), {"-mm", "-nn", "-D"})).split('\n')) {
        QStringList fields;
        // Cuts the id off each quoted field: "Example Silicon [1a01]" becomes Example Silicon.
        // Field 0 is then the class, 1 the vendor and 2 the device.
        for (auto it = quoted.globalMatch(text); it.hasNext();)
            fields << it.next().captured(1).section(QStringLiteral(" ["), 0, 0);
        // The key is put in upper case, 0000:0a:00.0 as 0000:0A:00.0, while the loop below looks
        // up the end of the device id unchanged, so the two must agree in case.
        if (!text.isEmpty())
            functions.insert(text.section(QLatin1Char(' '), 0, 0).toUpper(), fields);
    }
    for (const char* cls : {"Win32_IDEController", "Win32_SCSIController"}) {
        for (const Hardware::PropertyBag& bag : source.query(QString::fromLatin1(cls))) {
            // IDE records are read through the SCSI type as well; only the device id, name and
            // manufacturer are used.
            const Hardware::Win32SCSIController controller(&bag);
            const QString slot = controller.deviceId.section(QLatin1Char('\\'), -1);
            const QStringList fields = functions.value(slot);
            // A slot lspci did not list gives an empty list, and value() on it an empty string, so
            // the line shows a disagreement instead of an index error.
            line(QStringLiteral("controller %1 name").arg(slot), controller.name, fields.value(2));
            line(QStringLiteral("controller %1 maker").arg(slot), controller.manufacturer, fields.value(1));
        }
    }

    // A file that is missing or not readable by this user gives an empty string, which agrees only
    // with an empty field of ours.
    const auto dmi = [](const char* name) {
        QFile file(QStringLiteral("/sys/class/dmi/id/") + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    };
    // The record takes a pointer to its bag, so the bag is kept in a named variable beside it.
    const Hardware::PropertyBag biosBag = source.query(QStringLiteral("Win32_BIOS")).value(0);
    const Hardware::Win32BIOS bios(&biosBag);
    line("bios vendor", bios.manufacturer, dmi("bios_vendor"));
    line("bios version", bios.smbiosBiosVersion, dmi("bios_version"));
    const Hardware::PropertyBag boardBag = source.query(QStringLiteral("Win32_BaseBoard")).value(0);
    const Hardware::Win32BaseBoard board(&boardBag);
    line("board maker", board.manufacturer, dmi("board_vendor"));
    line("board product", board.product, dmi("board_name"));
    const Hardware::PropertyBag systemBag = source.query(QStringLiteral("Win32_ComputerSystem")).value(0);
    const Hardware::Win32ComputerSystem computer(&systemBag);
    line("system maker", computer.manufacturer, dmi("sys_vendor"));
    line("system model", computer.model, dmi("product_name"));
    std::printf("MACHINE disagreements=%d\n", disagreements);
    return disagreements ? 1 : 0;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--machine")))
        return Machine();
    const QString lsblk = Bench::Tool(QStringLiteral("lsblk"));
    if (lsblk.isEmpty()) {
        std::printf("BENCH inventory-64 skipped=lsblk-missing\n");
        return 0;
    }
    QTemporaryDir dir, empty;
    BuildTree(HardwareTest::FakeSystemTree(dir.path()));
    // An empty block folder gives lsblk a valid tree without disks, so its time there is close to
    // bare start-up.
    QDir().mkpath(empty.path() + QStringLiteral("/sys/block"));

    // 1 system, 1 firmware, 1 board, 1 processor, 64 disks and media, 4 IDE, 12 SCSI controllers.
    const int expected = 4 + 64 * 2 + 16;
    // This untimed call reads the tree once before the rounds and supplies the count that is
    // checked; the counts of the timed calls are dropped.
    const int built = RecordsBuilt(dir.path());
    const QStringList args{QStringLiteral("--sysroot"), dir.path(), QStringLiteral("-J"), QStringLiteral("-O")};
    const QStringList emptyArgs{QStringLiteral("--sysroot"), empty.path(), QStringLiteral("-J"), QStringLiteral("-O")};
    std::vector<double> ours, peer, peerEmpty;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        RecordsBuilt(dir.path());
        ours.push_back(timer.nsecsElapsed() / 1e6);
        const Bench::Run run = Bench::RunProcess(lsblk, args);
        if (!run.ok)
            return 1;
        peer.push_back(run.seconds * 1000);
        peerEmpty.push_back(Bench::RunProcess(lsblk, emptyArgs).seconds * 1000);
    }
    // The ratio printed is that of the two medians, not the median of the rounds' ratios, and
    // lsblk's start-up is still part of its time.
    const double oursMs = Median(ours), peerMs = Median(peer);
    std::printf("BENCH inventory-64 ratio_to_lsblk=%.3f ours_ms=%.2f lsblk_ms=%.2f lsblk_empty_tree_ms=%.2f "
                "records=%d expected=%d\n",
                oursMs / peerMs, oursMs, peerMs, Median(peerEmpty), built, expected);
    // Only a wrong record count fails the bench here; the ratio has no limit.
    return built == expected ? 0 : 1;
}

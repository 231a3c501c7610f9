// The hardware inventory's readers of the system's files: firmware texts,
// procfs (meminfo, cpuinfo, mountinfo), the udev database, the PCI functions
// and name list, the disks' sysfs folders with their links, and os-release.
// The input is a list of files: a byte choosing the path (or, for a link,
// the link whose target follows), a 16-bit little-endian length and the
// bytes. Every inventory class is queried, the records go into the
// hardware-information file's section, and that must read back as XML.
#include "InventorySource.h"
#include "WMIService.h"
#include "platform/InventorySystem.h"

#include "Kernel/StorageEnumerator.h"
#include "XmlWriter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QMap>
#include <QXmlStreamReader>

#include <cstdint>
#include <cstdlib>

namespace {

using namespace Hardware;

// Builds a small system tree in memory from the input, runs the Linux inventory source over it and
// two fixed disks, and aborts if the XML written from the records does not parse. MemorySystem
// answers readFile, entries and exists through resolve, so a link in the input redirects all
// three. The tree is filled before the first query.
const char* const kFiles[] = {
    "sys/class/dmi/id/sys_vendor", "sys/class/dmi/id/product_name", "sys/class/dmi/id/product_family",
    "sys/class/dmi/id/chassis_type", "sys/class/dmi/id/bios_version", "sys/class/dmi/id/bios_vendor",
    "sys/class/dmi/id/bios_date", "sys/class/dmi/id/bios_release", "sys/class/dmi/id/ec_firmware_release",
    "sys/class/dmi/id/board_vendor", "sys/class/dmi/id/board_name", "sys/class/dmi/id/board_serial",
    "sys/firmware/dmi/tables/smbios_entry_point", "proc/meminfo", "proc/cpuinfo", "proc/self/mountinfo",
    "run/udev/data/b8:0", "run/udev/data/b8:1", "run/udev/data/b259:0", "sys/block/sda/dev",
    "sys/block/sda/device/state", "sys/block/sda/sda1/partition", "sys/block/nvme0n1/dev",
    "sys/bus/pci/devices/0000:00:1f.2/class", "sys/bus/pci/devices/0000:00:1f.2/vendor",
    "sys/bus/pci/devices/0000:00:1f.2/device", "sys/bus/pci/devices/0000:00:1f.2/subsystem_vendor",
    "sys/bus/pci/devices/0000:00:1f.2/subsystem_device", "sys/bus/pci/devices/0000:00:1f.2/revision",
    "sys/bus/pci/devices/0000:01:00.0/class", "sys/bus/pci/devices/0000:01:00.0/vendor",
    "sys/bus/pci/devices/0000:01:00.0/device", "usr/share/misc/pci.ids", "etc/os-release",
    "proc/sys/kernel/osrelease", "proc/sys/kernel/ostype", "sys/devices/pci0000:00/block/sda/removable",
    "sys/devices/pci0000:00/block/sda/sda1/partition"};
const char* const kLinks[] = {"sys/block/sda", "sys/block/sda/device", "sys/block/nvme0n1",
                              "sys/bus/pci/devices/0000:00:1f.2/driver", "sys/dev/block/8:0", "sys/dev/block/8:1"};
// The selector byte runs through both tables: 0 to 37 pick a file, 38 to 43 a link, and higher
// values are skipped. A path added to or moved within either table changes what saved inputs mean.
constexpr int kFileCount = int(sizeof kFiles / sizeof *kFiles);
constexpr int kLinkCount = int(sizeof kLinks / sizeof *kLinks);

// A tree of files and links in memory, read as the system's own would be.
class MemorySystem : public InventorySystemFake {
public:
    MemorySystem() : InventorySystemFake(QStringLiteral("/nonexistent-fuzz-root")) {}
    // Keys are paths relative to the tree's root, with no leading slash. The map must stay sorted,
    // because exists searches it with lowerBound.
    QMap<QString, QByteArray> files;
    QHash<QString, QString> links;

    // A path that is absent or resolves to nothing reads as empty bytes, just like an empty file.
    QByteArray readFile(const QString& path) const override { return files.value(resolve(path)); }
    QStringList entries(const QString& path) const override
    {
        // Folders exist only as prefixes of stored files: sys/block/sda/dev and
        // sys/block/sda/device/state make sys/block list sda once. An unresolved path gives the
        // folder "/", which no key starts with, so the list is empty.
        const QString folder = resolve(path) + QLatin1Char('/');
        QStringList names;
        for (const QString& file : files.keys())
            if (file.startsWith(folder)) {
                const QString name = file.mid(folder.size()).section(QLatin1Char('/'), 0, 0);
                if (!names.contains(name))
                    names.append(name);
            }
        names.sort();
        return names;
    }
    // The longest linked prefix is replaced by its target, a few times over.
    QString resolve(const QString& path) const override
    {
        QString at = QDir::cleanPath(path);
        // The limit of eight rounds ends links that point at each other.
        for (int round = 0; round < 8; ++round) {
            bool replaced = false;
            // Drops one trailing component at a time, so the deepest link wins:
            // sys/block/sda/device is tried before sys/block/sda.
            for (QString prefix = at; !prefix.isEmpty(); prefix = prefix.section(QLatin1Char('/'), 0, -2)) {
                const auto link = links.constFind(prefix);
                if (link == links.cend())
                    continue;
                const QString target = QDir::cleanPath(link.value());
                // With sys/block/sda linked to sys/devices/pci0000:00/block/sda, the path
                // sys/block/sda/removable becomes sys/devices/pci0000:00/block/sda/removable.
                // Targets count from the tree's root, not from the link's folder.
                at = target + at.mid(prefix.size());
                replaced = true;
                break;
            }
            if (!replaced)
                break;
        }
        // Absolute paths and those climbing above the root become an empty string, which the
        // callers treat as not found.
        return at.startsWith(QLatin1String("..")) || at.startsWith(QLatin1Char('/')) ? QString() : at;
    }
    bool exists(const QString& path) const override
    {
        const QString at = resolve(path);
        if (at.isEmpty())
            return false;
        if (files.contains(at))
            return true;
        // Any key under the folder sorts at or after its name plus a slash, so the first key from
        // there on settles the answer.
        const auto after = files.lowerBound(at + QLatin1Char('/'));
        return after != files.cend() && after.key().startsWith(at + QLatin1Char('/'));
    }
};

// Creates the application object on the first input only and keeps it for the life of the process.
// QCoreApplication holds on to argc and argv, so they must be static.
void Init()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    static int argc = 1;
    static char name[] = "fuzz_inventory_sources";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    Init();
    MemorySystem system;
    // A record needs its three header bytes; a shorter tail is ignored.
    for (size_t at = 0; at + 3 <= size;) {
        const int kind = data[at];
        // A length beyond the input is cut to what remains: 500 declared with 20 bytes left gives
        // 20. The loop condition keeps the subtraction from wrapping.
        const size_t length = qMin<size_t>(size - at - 3, size_t(data[at + 1]) | size_t(data[at + 2]) << 8);
        const QByteArray bytes(reinterpret_cast<const char*>(data) + at + 3, int(length));
        at += 3 + length;
        // A later record for the same path or link replaces the earlier one.
        if (kind < kFileCount)
            system.files.insert(QString::fromLatin1(kFiles[kind]), bytes);
        else if (kind < kFileCount + kLinkCount)
            system.links.insert(QString::fromLatin1(kLinks[kind - kFileCount]), QString::fromUtf8(bytes));
    }
    Platform::FakeStorageEnumerator disks;
    Platform::DiskRecord sda;
    sda.name = QStringLiteral("sda");
    sda.logicalName = QStringLiteral("\\\\.\\PhysicalDrive0");
    sda.sizeBytes = quint64(1) << 30;
    // The copy keeps sda's size; the names of both disks match the sys/block paths in the tables.
    Platform::DiskRecord nvme = sda;
    nvme.name = QStringLiteral("nvme0n1");
    nvme.logicalName = QStringLiteral("\\\\.\\PhysicalDrive1");
    nvme.number = 1;
    nvme.logicalBlockSize = 4096;
    disks.disks = {sda, nvme};

    LinuxInventorySource source(system, disks);
    for (const char* name : {"Win32_ComputerSystem", "Win32_BIOS", "Win32_BaseBoard", "Win32_Processor",
                             "Win32_DiskDrive", "Win32_PhysicalMedia", "Win32_IDEController", "Win32_SCSIController",
                             "Win32_LogicalDisk"})
        source.query(QString::fromLatin1(name));
    system.productName();
    system.kernelVersion();
    system.kernelType();

    // The records as the hardware-information file writes them.
    WMIService service(source, true);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block destroys the writer before the buffer is parsed.
        XmlWriter writer(&buffer, 0xFFFF);
        writer.writeStartDocument();
        // The section needs one enclosing root element to be a well-formed document.
        writer.writeStartElement(QStringLiteral("hardware"));
        service.publishXml(writer);
        writer.writeEndElement();
        writer.writeEndDocument();
    }
    QXmlStreamReader reader(buffer.data());
    // atEnd also turns true on an error, so the loop ends either way and hasError tells the two
    // apart.
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        abort();
    return 0;
}

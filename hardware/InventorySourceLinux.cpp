/*
 * Answers inventory queries on Linux by turning sysfs, procfs, udev and firmware data into
 * property bags keyed with WMI property names. query() picks one builder per class; the builders
 * read through the borrowed IInventorySystem and mostly leave a key out when its text is empty, so
 * a missing key means unknown. Disks come from the enumerator and are read once, after which the
 * drive and media lists share the cached records. The PCI name list is also loaded on first use
 * and kept, while computer, processor, controller and mount data are read again for each query.
 */
#include "InventorySource.h"

#include "platform/InventorySystem.h"

#include "Kernel/StorageEnumerator.h"

#include <QRegularExpression>
#include <QSet>

namespace Hardware {

namespace {
// File names are appended directly, so the closing slash is needed. Like the other paths here it
// has no leading slash.
const QString kDmi = QStringLiteral("sys/class/dmi/id/");

// Narrows to a 32-bit int. Quantities that can outgrow it, such as byte and sector counts, go
// through decimal() instead.
QVariant i4(qint64 value)
{
    return QVariant(int(value));
}

// Keeps only the low byte, so the value must already lie in 0 to 255; versionPair() checks that
// for its callers.
QVariant ui1(int value)
{
    return QVariant::fromValue(uchar(value));
}

// WMI hands out 64-bit integers as decimal strings, and the records keep that form.
QVariant decimal(quint64 value)
{
    return QString::number(value);
}

// An empty value adds no key at all. logicalDisks() relies on this when it asks contains() whether
// a volume label was found.
void putText(PropertyBag& bag, const char* name, const QString& value)
{
    if (!value.isEmpty())
        bag.insert(QString::fromLatin1(name), value);
}

// "key : value" lines of procfs files, one block per processor in cpuinfo.
QString lineValue(const QString& line)
{
    // Splits at the first colon, so a value may contain further colons.
    const int colon = line.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : line.mid(colon + 1).trimmed();
}

// The key is trimmed because cpuinfo pads it with tabs before the colon. A line without a colon
// gives an empty key, which matches none of the names compared below.
QString lineKey(const QString& line)
{
    const int colon = line.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : line.left(colon).trimmed();
}

// "a.b" of the firmware's release files into two bytes; false when it is not such a pair.
bool versionPair(const QString& text, int* major, int* minor)
{
    // Anchored at both ends: "1.24" gives 1 and 24, while "1.2.3" or an empty text is refused.
    static const QRegularExpression pair(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = pair.match(text);
    if (!match.hasMatch())
        return false;
    *major = match.captured(1).toInt();
    *minor = match.captured(2).toInt();
    // Three digits allow up to 999, but each half must fit a byte. By now both outputs are
    // written, so after false their values must not be used.
    return *major <= 255 && *minor <= 255;
}

// The firmware writes its date as MM/DD/YYYY; the records read the DMTF form.
QString dmtfDate(const QString& text)
{
    static const QRegularExpression date(QStringLiteral("^(\\d{2})/(\\d{2})/(\\d{4})$"));
    const QRegularExpressionMatch match = date.match(text);
    if (!match.hasMatch())
        return QString();
    // QDate takes year, month, day, hence the captures in the order 3, 1, 2. A day such as 02/30
    // passes the pattern but is not valid and gives an empty text, so putText() leaves the key
    // out. The time of day is not known and is written as midnight with offset zero.
    const QDate day(match.captured(3).toInt(), match.captured(1).toInt(), match.captured(2).toInt());
    return day.isValid() ? day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("000000.000000+000") : QString();
}

// The firmware's chassis type as the kind of computer: 1 desktop, 2 mobile,
// 4 server, 8 slate; 0 when the type says nothing of it.
int systemType(int chassis, bool extended)
{
    switch (chassis) {
    case 3: case 4: case 5: case 6: case 7: case 13: case 15: case 16: case 24: case 35: case 36:
        return 1;
    case 8: case 9: case 10: case 11: case 14: case 31:
        return 2;
    // These two types count as mobile (2) for the plain property and as slate (8) only for the
    // extended one.
    case 30: case 32:
        return extended ? 8 : 2;
    case 17: case 23: case 28: case 29:
        return 4;
    default:
        return 0;
    }
}

// udev writes bytes it does not keep as \xHH.
QString decodeUdev(const QString& text)
{
    if (!text.contains(QLatin1String("\\x")))
        return text;
    QByteArray bytes = text.toUtf8(), out;
    for (int i = 0; i < bytes.size(); ++i) {
        bool ok = false;
        // An escape takes four bytes, so three more must follow the backslash. A cut-off or
        // malformed one is copied as it stands.
        if (bytes[i] == '\\' && i + 3 < bytes.size() && bytes[i + 1] == 'x') {
            const int value = bytes.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(value));
                // Three here and one from the loop step over the whole escape.
                i += 3;
                continue;
            }
        }
        out.append(bytes[i]);
    }
    // Converted only after all bytes are collected, since one character can be spread over several
    // escapes: \xc3\xa4 is a single letter in UTF-8.
    return QString::fromUtf8(out);
}

// mountinfo escapes space, tab, newline and backslash as three octal digits.
QString unescapeMount(const QByteArray& field)
{
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            // "\040" is octal 40, that is 32, a space. A backslash without three octal digits
            // after it is kept literally.
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    // The octal escapes stand for bytes, so the UTF-8 conversion has to wait until the field is
    // whole.
    return QString::fromUtf8(out);
}

// A volume serial of eight hex digits from a file system's id: FAT's
// "ABCD-1234", NTFS's sixteen digits (its low half). Longer ids give none.
QString volumeSerial(const QString& uuid)
{
    QString digits = uuid;
    digits.remove(QLatin1Char('-'));
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{8,16}$"));
    // With the dash removed, ABCD-1234 passes as ABCD1234. Of sixteen digits such as
    // 0123456789abcdef the last eight are kept, giving 89ABCDEF. The usual 32-digit UUID fails the
    // length test.
    return hex.match(digits).hasMatch() ? digits.right(8).toUpper() : QString();
}

// Names of the mass-storage subclasses (PCI class 0x01), for controllers the
// name list does not know.
QString storageClassName(int subclass)
{
    // controllers() falls back to these when pciName() finds nothing, so a controller has a name
    // in either case.
    switch (subclass) {
    case 0x00: return QStringLiteral("SCSI storage controller");
    case 0x01: return QStringLiteral("IDE interface");
    case 0x02: return QStringLiteral("Floppy disk controller");
    case 0x03: return QStringLiteral("IPI bus controller");
    case 0x04: return QStringLiteral("RAID bus controller");
    case 0x05: return QStringLiteral("ATA controller");
    case 0x06: return QStringLiteral("SATA controller");
    case 0x07: return QStringLiteral("Serial Attached SCSI controller");
    case 0x08: return QStringLiteral("Non-Volatile memory controller");
    case 0x09: return QStringLiteral("Universal Flash Storage controller");
    default: return QStringLiteral("Mass storage controller");
    }
}

// -1 stands for an empty or malformed number. Callers must test for it before they narrow the
// value or shift it.
int hexNumber(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 16);
    return ok ? value : -1;
}
}

// Only the references are stored and nothing is read yet; both objects must outlive this one.
LinuxInventorySource::LinuxInventorySource(const IInventorySystem& system, Platform::IStorageEnumerator& disks)
    : m_system(system), m_enumerator(disks)
{
}

QString LinuxInventorySource::text(const QString& path) const
{
    // Trimmed because sysfs ends its values with a newline, which would spoil comparisons such as
    // the one with "1" for removable.
    return QString::fromUtf8(m_system.readFile(path)).trimmed();
}

// The device is a "major:minor" pair as sysfs writes it; 8:0 reads the entry run/udev/data/b8:0,
// where b marks a block device.
QString LinuxInventorySource::udevValue(const QString& device, const char* key) const
{
    if (device.isEmpty())
        return QString();
    const QByteArray data = m_system.readFile(QStringLiteral("run/udev/data/b") + device);
    // The equals sign belongs to the prefix: without it a search for ID_FS_LABEL would also match
    // the line of ID_FS_LABEL_ENC.
    const QByteArray prefix = QByteArray("E:") + key + '=';
    for (const QByteArray& line : data.split('\n')) {
        // Trimming comes before decoding, so spaces written as \x20 survive it. A caller that does
        // not want them has to trim the result again, as disks() does for the model.
        if (line.startsWith(prefix))
            return decodeUdev(QString::fromUtf8(line.mid(prefix.size())).trimmed());
    }
    return QString();
}

// Names must match exactly. The first three classes give one object even when little could be read
// for it; the others give as many as were found, possibly none.
QList<PropertyBag> LinuxInventorySource::query(const QString& wmiClass)
{
    if (wmiClass == QLatin1String("Win32_ComputerSystem"))
        return {computerSystem()};
    if (wmiClass == QLatin1String("Win32_BIOS"))
        return {bios()};
    if (wmiClass == QLatin1String("Win32_BaseBoard"))
        return {baseBoard()};
    if (wmiClass == QLatin1String("Win32_Processor"))
        return processors();
    if (wmiClass == QLatin1String("Win32_DiskDrive"))
        return diskDrives();
    if (wmiClass == QLatin1String("Win32_PhysicalMedia"))
        return physicalMedia();
    if (wmiClass == QLatin1String("Win32_IDEController"))
        return ideControllers();
    if (wmiClass == QLatin1String("Win32_SCSIController"))
        return scsiControllers();
    if (wmiClass == QLatin1String("Win32_LogicalDisk"))
        return logicalDisks();
    return {};
}

PropertyBag LinuxInventorySource::computerSystem() const
{
    PropertyBag bag;
    const QString host = m_system.hostName();
    putText(bag, "Caption", host);
    putText(bag, "Name", host);
    putText(bag, "DNSHostName", host);
    putText(bag, "Domain", m_system.domainName());
    putText(bag, "UserName", m_system.userName());
    putText(bag, "SystemType", m_system.machine());
    bag.insert(QStringLiteral("CreationClassName"), QStringLiteral("Win32_ComputerSystem"));
    putText(bag, "Manufacturer", text(kDmi + QStringLiteral("sys_vendor")));
    putText(bag, "Model", text(kDmi + QStringLiteral("product_name")));
    putText(bag, "SystemFamily", text(kDmi + QStringLiteral("product_family")));
    putText(bag, "SystemSKUNumber", text(kDmi + QStringLiteral("product_sku")));

    bool ok = false;
    // An empty or non-numeric type clears ok and leaves both properties out. A number that
    // systemType() does not know still gives them, with value 0.
    const int chassis = text(kDmi + QStringLiteral("chassis_type")).toInt(&ok);
    if (ok) {
        bag.insert(QStringLiteral("PCSystemType"), i4(systemType(chassis, false)));
        bag.insert(QStringLiteral("PCSystemTypeEx"), i4(systemType(chassis, true)));
    }

    const int offset = m_system.utcOffsetMinutes();
    // Stored as a short because the WMI property is a signed 16-bit number.
    bag.insert(QStringLiteral("CurrentTimeZone"), QVariant::fromValue(short(offset)));
    bag.insert(QStringLiteral("DaylightInEffect"), m_system.daylightInEffect());
    bag.insert(QStringLiteral("EnableDaylightSavingsTime"), m_system.hasDaylightTime());

    for (const QByteArray& line : m_system.readFile(QStringLiteral("proc/meminfo")).split('\n')) {
        if (line.startsWith("MemTotal:")) {
            // mid(9) drops "MemTotal:", and simplified() collapses the padding so that the number
            // is the first word. 8000000 kB becomes 8192000000 bytes; an unreadable number leaves
            // the property out.
            const QList<QByteArray> words = line.mid(9).simplified().split(' ');
            bool numberOk = false;
            const quint64 kilobytes = words.value(0).toULongLong(&numberOk);
            if (numberOk)
                bag.insert(QStringLiteral("TotalPhysicalMemory"), decimal(kilobytes * 1024));
            break;
        }
    }

    // cpuinfo has one block per logical processor. The blocks are counted, and the distinct
    // "physical id" values give the number of packages: eight blocks with ids 0 and 1 make 8
    // logical processors and 2 packages.
    int logical = 0;
    QSet<QString> packages;
    bool hypervisor = false;
    for (const QString& line : QString::fromUtf8(m_system.readFile(QStringLiteral("proc/cpuinfo"))).split(QLatin1Char('\n'))) {
        const QString key = lineKey(line);
        if (key == QLatin1String("processor"))
            ++logical;
        else if (key == QLatin1String("physical id"))
            packages.insert(lineValue(line));
        else if (key == QLatin1String("flags") && !hypervisor)
            hypervisor = lineValue(line).split(QLatin1Char(' ')).contains(QStringLiteral("hypervisor"));
    }
    // Without a single block the three properties stay out instead of claiming zero processors.
    if (logical > 0) {
        bag.insert(QStringLiteral("NumberOfLogicalProcessors"), i4(logical));
        // Some architectures list no "physical id"; the empty set then still counts as one
        // package.
        bag.insert(QStringLiteral("NumberOfProcessors"), i4(qMax(1, packages.size())));
        bag.insert(QStringLiteral("HypervisorPresent"), hypervisor);
    }
    return bag;
}

PropertyBag LinuxInventorySource::bios() const
{
    PropertyBag bag;
    const QString version = text(kDmi + QStringLiteral("bios_version"));
    putText(bag, "Manufacturer", text(kDmi + QStringLiteral("bios_vendor")));
    putText(bag, "Name", version);
    putText(bag, "Caption", version);
    putText(bag, "Description", version);
    putText(bag, "Version", version);
    putText(bag, "SMBIOSBIOSVersion", version);
    // This property is an array in WMI, hence a list with one entry.
    if (!version.isEmpty())
        bag.insert(QStringLiteral("BIOSVersion"), QStringList{version});
    putText(bag, "ReleaseDate", dmtfDate(text(kDmi + QStringLiteral("bios_date"))));
    // Only root may read the system's serial number.
    putText(bag, "SerialNumber", text(kDmi + QStringLiteral("product_serial")));
    int major = 0, minor = 0;
    // major and minor are reused for the second pair below, so they may be read only inside the
    // branch whose check succeeded.
    if (versionPair(text(kDmi + QStringLiteral("bios_release")), &major, &minor)) {
        bag.insert(QStringLiteral("SystemBiosMajorVersion"), ui1(major));
        bag.insert(QStringLiteral("SystemBiosMinorVersion"), ui1(minor));
    }
    if (versionPair(text(kDmi + QStringLiteral("ec_firmware_release")), &major, &minor)) {
        bag.insert(QStringLiteral("EmbeddedControllerMajorVersion"), ui1(major));
        bag.insert(QStringLiteral("EmbeddedControllerMinorVersion"), ui1(minor));
    }

    // The table's entry point is for root only too; its version is public.
    const QByteArray entry = m_system.readFile(QStringLiteral("sys/firmware/dmi/tables/smbios_entry_point"));
    // The two anchors have different layouts: after "_SM3_" the version sits in bytes 7 and 8,
    // after "_SM_" in bytes 6 and 7. The size checks cover the last byte read. The quint8 casts
    // keep values from 0x80 up from turning negative where char is signed.
    if (entry.startsWith("_SM3_") && entry.size() >= 9) {
        bag.insert(QStringLiteral("SMBIOSMajorVersion"), i4(quint8(entry[7])));
        bag.insert(QStringLiteral("SMBIOSMinorVersion"), i4(quint8(entry[8])));
    } else if (entry.startsWith("_SM_") && entry.size() >= 8) {
        bag.insert(QStringLiteral("SMBIOSMajorVersion"), i4(quint8(entry[6])));
        bag.insert(QStringLiteral("SMBIOSMinorVersion"), i4(quint8(entry[7])));
    }
    // The entry point may be unreadable for an ordinary user, so a known version or vendor also
    // proves that the firmware tables are there.
    const bool present = !entry.isEmpty() || !version.isEmpty() || !text(kDmi + QStringLiteral("bios_vendor")).isEmpty();
    bag.insert(QStringLiteral("SMBIOSPresent"), present);
    bag.insert(QStringLiteral("PrimaryBIOS"), present);
    return bag;
}

PropertyBag LinuxInventorySource::baseBoard() const
{
    PropertyBag bag;
    const QString vendor = text(kDmi + QStringLiteral("board_vendor"));
    const QString product = text(kDmi + QStringLiteral("board_name"));
    putText(bag, "Manufacturer", vendor);
    putText(bag, "Product", product);
    putText(bag, "Version", text(kDmi + QStringLiteral("board_version")));
    putText(bag, "SerialNumber", text(kDmi + QStringLiteral("board_serial")));
    // The fixed names are given only when a vendor or product is known; otherwise the bag holds at
    // most a version and a serial number.
    if (!vendor.isEmpty() || !product.isEmpty()) {
        const QString board = QStringLiteral("Base Board");
        bag.insert(QStringLiteral("Caption"), board);
        bag.insert(QStringLiteral("Description"), board);
        bag.insert(QStringLiteral("Name"), board);
        bag.insert(QStringLiteral("Tag"), board);
        bag.insert(QStringLiteral("CreationClassName"), QStringLiteral("Win32_BaseBoard"));
        bag.insert(QStringLiteral("HostingBoard"), true);
    }
    return bag;
}

QList<PropertyBag> LinuxInventorySource::processors() const
{
    // One object per package, named after its first logical processor.
    QList<PropertyBag> result;
    QSet<QString> seen;
    QString name, package;
    // Closes the block read so far. It adds nothing for a block without a model name or for a
    // package already listed. Where no "physical id" exists the package stays empty for all
    // blocks, so they merge into one object.
    const auto flush = [&]() {
        if (name.isEmpty() || seen.contains(package))
            return;
        seen.insert(package);
        result.append(PropertyBag{{QStringLiteral("Name"), name}});
    };
    QString fallback;
    for (const QString& line : QString::fromUtf8(m_system.readFile(QStringLiteral("proc/cpuinfo"))).split(QLatin1Char('\n'))) {
        const QString key = lineKey(line);
        if (key == QLatin1String("processor")) {
            // A "processor" line opens the next block, so the previous one is written first and
            // its values are then cleared; otherwise a block without its own name would inherit
            // the earlier one.
            flush();
            name.clear();
            package.clear();
        } else if (key == QLatin1String("model name")) {
            name = lineValue(line);
        } else if (key == QLatin1String("physical id")) {
            package = lineValue(line);
        } else if ((key == QLatin1String("Processor") || key == QLatin1String("cpu model")) && fallback.isEmpty()) {
            // Only the first such line is kept. It serves systems whose cpuinfo has no "model
            // name", and is used below only if no object came out of the blocks. The capital in
            // "Processor" matters: the lower-case key starts a block.
            fallback = lineValue(line);
        }
    }
    // The last block has no "processor" line after it to write it out.
    flush();
    if (result.isEmpty() && !fallback.isEmpty())
        result.append(PropertyBag{{QStringLiteral("Name"), fallback}});
    return result;
}

const QVector<LinuxInventorySource::Disk>& LinuxInventorySource::disks()
{
    // The list is read once in the life of this object, so disks attached later do not appear. The
    // flag, not the vector, marks the reading as done, which keeps a machine without disks from
    // being scanned again.
    if (m_disksRead)
        return m_disks;
    m_disksRead = true;
    const QString host = m_system.hostName();
    static const QRegularExpression hctlForm(QStringLiteral("^(\\d+):(\\d+):(\\d+):(\\d+)$"));

    for (const Platform::DiskRecord& record : m_enumerator.ListDisks()) {
        // Attached images are the program's own, not the machine's hardware.
        if (record.deviceClass != 1 || record.name.startsWith(QLatin1String("loop")))
            continue;
        const QString base = QStringLiteral("sys/block/") + record.name;
        // The resolved path runs through the buses the disk hangs on; the interface type is read
        // from its folder names further down.
        const QString devicePath = m_system.resolve(base);
        const QString deviceLink = m_system.resolve(base + QStringLiteral("/device"));
        const QString majorMinor = text(base + QStringLiteral("/dev"));

        PropertyBag bag;
        // The enumerator's logical name serves as the id. It is also stored as the tag below, so
        // drive and media records of one disk can be matched.
        bag.insert(QStringLiteral("DeviceID"), record.logicalName);
        bag.insert(QStringLiteral("Name"), record.logicalName);
        bag.insert(QStringLiteral("Index"), i4(record.number));
        bag.insert(QStringLiteral("CreationClassName"), QStringLiteral("Win32_DiskDrive"));
        bag.insert(QStringLiteral("SystemCreationClassName"), QStringLiteral("Win32_ComputerSystem"));
        putText(bag, "SystemName", host);
        bag.insert(QStringLiteral("Description"), QStringLiteral("Disk drive"));
        if (!devicePath.isEmpty())
            bag.insert(QStringLiteral("PNPDeviceID"), devicePath.mid(3));   // without "sys"

        // Three sources in falling order: the enumerator, udev's encoded name, which keeps its
        // spaces, and udev's plain name, where spaces have become underscores.
        QString model = record.model.trimmed();
        if (model.isEmpty())
            model = udevValue(majorMinor, "ID_MODEL_ENC").trimmed();
        if (model.isEmpty())
            model = udevValue(majorMinor, "ID_MODEL");
        putText(bag, "Model", model);
        // Model stays out when nothing is known, but the caption is filled in any case, then with
        // the kernel's name for the disk.
        bag.insert(QStringLiteral("Caption"), model.isEmpty() ? record.name : model);
        putText(bag, "Manufacturer", record.vendor.trimmed());
        putText(bag, "FirmwareRevision", record.revision.trimmed());
        QString serial = QString::fromUtf8(record.serial).trimmed();
        if (serial.isEmpty())
            serial = udevValue(majorMinor, "ID_SERIAL_SHORT");
        putText(bag, "SerialNumber", serial);

        // The path decides: a "/usb" folder means USB, an "/ata" folder IDE, and everything else,
        // NVMe and virtio included, is reported as SCSI.
        const bool usb = devicePath.contains(QLatin1String("/usb"));
        QString interface = QStringLiteral("SCSI");
        if (usb)
            interface = QStringLiteral("USB");
        else if (devicePath.contains(QLatin1String("/ata")))
            interface = QStringLiteral("IDE");
        bag.insert(QStringLiteral("InterfaceType"), interface);
        // USB disks count as removable even if the kernel does not flag them so. This drives both
        // the media type and the capability list below.
        const bool removable = record.removable || usb;
        bag.insert(QStringLiteral("MediaType"),
                   removable ? QStringLiteral("Removable Media") : QStringLiteral("Fixed hard disk media"));
        // A drive without a medium, such as an empty card reader, reports size zero.
        bag.insert(QStringLiteral("MediaLoaded"), record.sizeBytes > 0);

        // Where the disk sits: H:C:T:L of a SCSI device. NVMe and virtio
        // disks have no SCSI address; an NVMe controller's number counts
        // apart from the SCSI hosts and would give two disks one location.
        const QRegularExpressionMatch hctl = hctlForm.match(deviceLink.section(QLatin1Char('/'), -1));
        // The last folder of the device link is the address: 2:0:1:0 gives port 2, bus 0, target 1
        // and unit 0. A name of another form, such as nvme0, leaves all four keys out.
        if (hctl.hasMatch()) {
            bag.insert(QStringLiteral("SCSIPort"), i4(hctl.captured(1).toLongLong()));
            bag.insert(QStringLiteral("SCSIBus"), i4(hctl.captured(2).toLongLong()));
            bag.insert(QStringLiteral("SCSITargetId"), i4(hctl.captured(3).toLongLong()));
            bag.insert(QStringLiteral("SCSILogicalUnit"), i4(hctl.captured(4).toLongLong()));
        }

        // A block size of zero would divide by zero in the next step, so 512 takes its place.
        const quint32 sectorSize = record.logicalBlockSize ? record.logicalBlockSize : 512;
        const quint64 sectors = record.sizeBytes / sectorSize;
        bag.insert(QStringLiteral("BytesPerSector"), i4(sectorSize));
        bag.insert(QStringLiteral("Size"), decimal(record.sizeBytes));
        bag.insert(QStringLiteral("TotalSectors"), decimal(sectors));
        // The customary translation geometry: 255 heads of 63 sectors.
        const quint64 cylinders = sectors / (255 * 63);
        bag.insert(QStringLiteral("SectorsPerTrack"), i4(63));
        bag.insert(QStringLiteral("TracksPerCylinder"), i4(255));
        bag.insert(QStringLiteral("TotalHeads"), i4(255));
        // Whole cylinders of 255 * 63 = 16065 sectors, the rest being dropped: 1953525168 sectors
        // give 121601 cylinders and 31008255 tracks. The geometry therefore covers slightly less
        // than TotalSectors says.
        bag.insert(QStringLiteral("TotalCylinders"), decimal(cylinders));
        bag.insert(QStringLiteral("TotalTracks"), decimal(cylinders * 255));

        int partitions = 0;
        for (const QString& entry : m_system.entries(base)) {
            // Partitions are subfolders named after the disk that hold a "partition" file; the
            // other entries of the folder, such as queue, fail these tests.
            if (entry.startsWith(record.name) && m_system.exists(base + QLatin1Char('/') + entry + QStringLiteral("/partition")))
                ++partitions;
        }
        bag.insert(QStringLiteral("Partitions"), i4(partitions));

        // The two lists run in parallel, the description at a position explaining the number
        // there, so they must grow together.
        QVector<int> capabilities{3};
        QStringList descriptions{QStringLiteral("Random Access")};
        if (!record.readOnly) {
            capabilities << 4;
            descriptions << QStringLiteral("Supports Writing");
        }
        if (removable) {
            capabilities << 7;
            descriptions << QStringLiteral("Supports Removable Media");
        }
        bag.insert(QStringLiteral("Capabilities"), QVariant::fromValue(capabilities));
        bag.insert(QStringLiteral("CapabilityDescriptions"), descriptions);

        // A SCSI device says whether it runs, an NVMe controller whether it lives.
        QString state = text(base + QStringLiteral("/device/state"));
        // No state at all counts as working, since not every driver offers one. Words outside both
        // lists end up as Degraded.
        if (state.isEmpty() || state == QLatin1String("running") || state == QLatin1String("live"))
            bag.insert(QStringLiteral("Status"), QStringLiteral("OK"));
        else if (state == QLatin1String("offline") || state == QLatin1String("dead") || state == QLatin1String("deleting"))
            bag.insert(QStringLiteral("Status"), QStringLiteral("Error"));
        else
            bag.insert(QStringLiteral("Status"), QStringLiteral("Degraded"));

        // The serial number is kept beside the bag, so that physicalMedia() gets the same one,
        // udev fallback included.
        m_disks.append(Disk{bag, record.logicalName, serial});
    }
    return m_disks;
}

QList<PropertyBag> LinuxInventorySource::diskDrives()
{
    QList<PropertyBag> result;
    for (const Disk& disk : disks())
        result.append(disk.drive);
    return result;
}

QList<PropertyBag> LinuxInventorySource::physicalMedia()
{
    QList<PropertyBag> result;
    for (const Disk& disk : disks()) {
        // The tag equals the DeviceID of the drive record for the same disk.
        PropertyBag bag{{QStringLiteral("Tag"), disk.tag},
                        {QStringLiteral("CreationClassName"), QStringLiteral("Win32_PhysicalMedia")}};
        putText(bag, "SerialNumber", disk.serial);
        result.append(bag);
    }
    return result;
}

QString LinuxInventorySource::pciName(quint16 vendor, int device) const
{
    if (!m_pciIdsRead) {
        // Set before reading, so a system without the list is not searched again for each
        // controller.
        m_pciIdsRead = true;
        // Distributions keep the list in different places; the first one with content is used.
        for (const char* path : {"usr/share/misc/pci.ids", "usr/share/hwdata/pci.ids"}) {
            m_pciIds = m_system.readFile(QString::fromLatin1(path));
            if (!m_pciIds.isEmpty())
                break;
        }
    }
    // Vendors start a line with four hex digits, their devices follow on
    // lines with one tab; a device of -1 asks for the vendor's name.
    const QByteArray vendorKey = '\n' + QByteArray::number(vendor, 16).rightJustified(4, '0') + "  ";
    // The leading newline ties the key to the start of a line and the two spaces end it, so the
    // digits cannot match inside a name or a device line. Vendor 0x5ac is searched as "05ac",
    // padded and in lower case like the list.
    const int at = m_pciIds.indexOf(vendorKey);
    if (at < 0)
        return QString();
    const int nameStart = at + vendorKey.size();
    const int nameEnd = m_pciIds.indexOf('\n', nameStart);
    if (device < 0)
        return QString::fromUtf8(m_pciIds.mid(nameStart, nameEnd - nameStart)).trimmed();
    const QByteArray deviceKey = "\n\t" + QByteArray::number(device, 16).rightJustified(4, '0') + "  ";
    // line stands on the newline before the line under test, which is why the device key starts
    // with a newline and a tab. Subsystem lines have two tabs and cannot match. The walk ends at
    // the first line that starts with neither a tab nor #, so a device of the next vendor is not
    // taken for this one's.
    int line = nameEnd;
    while (line >= 0 && line + 1 < m_pciIds.size() && (m_pciIds[line + 1] == '\t' || m_pciIds[line + 1] == '#')) {
        if (m_pciIds.mid(line, deviceKey.size()) == deviceKey) {
            const int start = line + deviceKey.size();
            return QString::fromUtf8(m_pciIds.mid(start, m_pciIds.indexOf('\n', start) - start)).trimmed();
        }
        // At the end of the list indexOf gives -1, which ends the loop.
        line = m_pciIds.indexOf('\n', line + 1);
    }
    return QString();
}

QList<PropertyBag> LinuxInventorySource::controllers(bool ide)
{
    // Mass-storage functions of the PCI bus. Parallel and serial ATA
    // controllers of the ATA kinds form the IDE list, all others the SCSI list.
    QList<PropertyBag> result;
    const QString host = m_system.hostName();
    const QString devices = QStringLiteral("sys/bus/pci/devices/");
    for (const QString& slot : m_system.entries(devices)) {
        const QString base = devices + slot + QLatin1Char('/');
        const int classCode = hexNumber(text(base + QStringLiteral("class")).remove(QStringLiteral("0x")));
        // The class code is base class, subclass and programming interface, one byte each:
        // 0x010601 has base class 0x01 and subclass 0x06. An unreadable code is -1 and must be
        // sorted out before the shift.
        if (classCode < 0 || (classCode >> 16) != 0x01)
            continue;
        const int subclass = (classCode >> 8) & 0xFF;
        // Keeps the functions whose kind agrees with the list asked for, so each mass-storage
        // function lands in exactly one of the two lists: subclass 0x06 in the IDE list, 0x08 in
        // the SCSI list.
        if ((subclass == 0x01 || subclass == 0x06) != ide)
            continue;
        const int vendor = hexNumber(text(base + QStringLiteral("vendor")).remove(QStringLiteral("0x")));
        const int device = hexNumber(text(base + QStringLiteral("device")).remove(QStringLiteral("0x")));
        const int subVendor = hexNumber(text(base + QStringLiteral("subsystem_vendor")).remove(QStringLiteral("0x")));
        const int subDevice = hexNumber(text(base + QStringLiteral("subsystem_device")).remove(QStringLiteral("0x")));
        const int revision = hexNumber(text(base + QStringLiteral("revision")).remove(QStringLiteral("0x")));
        // The link leads to the driver's folder, whose last part is its name, such as ahci.
        const QString driver = m_system.resolve(base + QStringLiteral("driver")).section(QLatin1Char('/'), -1);

        PropertyBag bag;
        // Both numbers must be known: a device of -1 would fetch the vendor's name instead, and a
        // vendor of -1 would turn into 0xFFFF.
        QString name = vendor >= 0 && device >= 0 ? pciName(quint16(vendor), device) : QString();
        if (name.isEmpty())
            name = storageClassName(subclass);
        bag.insert(QStringLiteral("Name"), name);
        bag.insert(QStringLiteral("Caption"), name);
        bag.insert(QStringLiteral("Description"), name);
        if (vendor >= 0)
            putText(bag, "Manufacturer", pciName(quint16(vendor), -1));
        const auto hex = [](int value, int digits) {
            // Unreadable numbers arrive as -1 and are written as zeros, which keeps the id's
            // fields at their fixed width.
            return QString::number(qMax(0, value), 16).toUpper().rightJustified(digits, QLatin1Char('0'));
        };
        // Vendor 0x1234 and device 0x11 start the id with PCI\VEN_1234&DEV_0011. In SUBSYS the
        // device comes before the vendor. The slot at the end keeps two identical cards apart.
        const QString id = QStringLiteral("PCI\\VEN_%1&DEV_%2&SUBSYS_%3%4&REV_%5\\%6")
                               .arg(hex(vendor, 4), hex(device, 4), hex(subDevice, 4), hex(subVendor, 4),
                                    hex(revision, 2), slot.toUpper());
        bag.insert(QStringLiteral("DeviceID"), id);
        bag.insert(QStringLiteral("PNPDeviceID"), id);
        // Without a driver the function is there but does not work.
        const bool bound = !driver.isEmpty();
        // Status, error code and availability all express whether a driver is bound and have to
        // stay in step.
        bag.insert(QStringLiteral("Status"), bound ? QStringLiteral("OK") : QStringLiteral("Error"));
        bag.insert(QStringLiteral("ConfigManagerErrorCode"), i4(bound ? 0 : 28));
        bag.insert(QStringLiteral("Availability"), i4(bound ? 3 : 8));
        bag.insert(QStringLiteral("CreationClassName"),
                   ide ? QStringLiteral("Win32_IDEController") : QStringLiteral("Win32_SCSIController"));
        bag.insert(QStringLiteral("SystemCreationClassName"), QStringLiteral("Win32_ComputerSystem"));
        putText(bag, "SystemName", host);
        if (!ide) {
            putText(bag, "DriverName", driver);
            if (revision >= 0)
                bag.insert(QStringLiteral("HardwareVersion"), hex(revision, 2));
            // The size before the append is this controller's position, so the first gets 0.
            // Functions left out above take no number.
            bag.insert(QStringLiteral("Index"), i4(result.size()));
        }
        result.append(bag);
    }
    return result;
}

QList<PropertyBag> LinuxInventorySource::logicalDisks() const
{
    static const QSet<QString> network{QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("cifs"),
                                       QStringLiteral("smb3"), QStringLiteral("smbfs")};
    QList<PropertyBag> result;
    QHash<QString, int> byMountPoint;
    const QString host = m_system.hostName();
    for (const QByteArray& line : m_system.readFile(QStringLiteral("proc/self/mountinfo")).split('\n')) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const QList<QByteArray> fields = line.split(' ');
        // The number of optional fields varies, so type and source are found from the lone dash.
        // Six fixed fields come before it, hence at least index 6; with one optional field it is
        // at 7, the type at 8 and the source at 9. The empty last line has no dash and is skipped.
        const int dash = fields.indexOf("-");
        if (fields.size() < 5 || dash < 6 || dash + 2 >= fields.size())
            continue;
        const QString majorMinor = QString::fromLatin1(fields[2]);
        const QString mountPoint = unescapeMount(fields[4]);
        const QString type = unescapeMount(fields[dash + 1]);
        const QString source = unescapeMount(fields[dash + 2]);
        const bool remote = network.contains(type);
        // Leaves out kernel file systems such as proc and tmpfs, whose source is no device.
        // Network mounts have no device either and are let through by their type.
        if (!remote && !source.startsWith(QLatin1String("/dev/")))
            continue;

        PropertyBag bag;
        bag.insert(QStringLiteral("DeviceID"), mountPoint);
        bag.insert(QStringLiteral("Name"), mountPoint);
        bag.insert(QStringLiteral("Caption"), mountPoint);
        bag.insert(QStringLiteral("FileSystem"), type);
        bag.insert(QStringLiteral("CreationClassName"), QStringLiteral("Win32_LogicalDisk"));
        bag.insert(QStringLiteral("SystemCreationClassName"), QStringLiteral("Win32_ComputerSystem"));
        putText(bag, "SystemName", host);

        int driveType = 3;
        if (remote) {
            driveType = 4;
            bag.insert(QStringLiteral("ProviderName"), source);
        } else {
            // The disk of a partition is the folder above it.
            QString device = m_system.resolve(QStringLiteral("sys/dev/block/") + majorMinor);
            // For 8:1 the link may end in block/sda/sda1. The "partition" file shows that this is
            // a partition, and cutting the last part leaves block/sda, the folder that has the
            // "removable" file.
            if (!device.isEmpty() && m_system.exists(device + QStringLiteral("/partition")))
                device = device.section(QLatin1Char('/'), 0, -2);
            const QString kernelName = device.section(QLatin1Char('/'), -1);
            // Optical drives are tested first, since they also report themselves as removable and
            // would otherwise get type 2. A device that does not resolve stays at type 3.
            if (kernelName.startsWith(QLatin1String("sr")))
                driveType = 5;
            else if (!device.isEmpty() && (text(device + QStringLiteral("/removable")) == QLatin1String("1")
                                           || device.contains(QLatin1String("/usb"))))
                driveType = 2;
            // The encoded label is preferred because it decodes to the original characters; the
            // plain one has some of them replaced.
            putText(bag, "VolumeName", udevValue(majorMinor, "ID_FS_LABEL_ENC"));
            if (!bag.contains(QStringLiteral("VolumeName")))
                putText(bag, "VolumeName", udevValue(majorMinor, "ID_FS_LABEL"));
            putText(bag, "VolumeSerialNumber", volumeSerial(udevValue(majorMinor, "ID_FS_UUID")));
            // Only local file systems are asked for their space: a network
            // server that does not answer would hold the start here.
            const FileSystemSpace space = m_system.space(mountPoint);
            // Without valid figures the three keys stay out, so an unknown size is not mistaken
            // for zero.
            if (space.valid) {
                bag.insert(QStringLiteral("Size"), decimal(space.size));
                bag.insert(QStringLiteral("FreeSpace"), decimal(space.free));
                bag.insert(QStringLiteral("MaximumComponentLength"), i4(space.maxNameLength));
            }
        }
        bag.insert(QStringLiteral("DriveType"), i4(driveType));
        // Follows the drive type: 3 gives 12, 2 gives 11, and network and optical drives give 0.
        bag.insert(QStringLiteral("MediaType"), i4(driveType == 3 ? 12 : driveType == 2 ? 11 : 0));
        static const char* const descriptions[] = {"", "", "Removable Disk", "Local Fixed Disk", "Network Connection",
                                                   "CD-ROM Disc"};
        // Indexed by the drive type, which is 2 to 5 here; the two empty entries only fill the
        // places below. A new type needs an entry in the table, or this reads past its end.
        bag.insert(QStringLiteral("Description"), QString::fromLatin1(descriptions[driveType]));

        // A later mount on the same folder hides the earlier one.
        const auto it = byMountPoint.constFind(mountPoint);
        if (it != byMountPoint.constEnd()) {
            // Replaced in place, so the positions stored for other mount points stay right and the
            // order of the list does not change.
            result[it.value()] = bag;
        } else {
            // The size before the append is the index the new object is about to get, so this has
            // to come first.
            byMountPoint.insert(mountPoint, result.size());
            result.append(bag);
        }
    }
    return result;
}

}

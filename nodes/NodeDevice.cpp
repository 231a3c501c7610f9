/*
 * Turns one kernel disk into a tree node: its state becomes bits in m_flags, its properties become
 * texts cached in m_texts, and its partitions become child nodes. The constructor derives the
 * flags; populate() then builds the children and ends in refreshState(), which folds their state
 * back into the disk's own flags. Around a re-read of the kernel device, beginUpdate() detaches
 * the partition nodes and files them in m_updateMap by first sector, and endUpdate() binds them to
 * the new kernel partitions, so the two must run in that order. Texts and colours are derived from
 * the flags, so the flags have to be current before either is asked for.
 */
#include "NodeDevice.h"

#include "ApplicationLog.h"
#include "GenericError.h"
#include "Kernel/CDevice.h"
#include "Kernel/CPartition.h"
#include "Kernel/EraseRecords.h"
#include "Kernel/KernelHelpers.h"
#include "Kernel/KernelTexts.h"
#include "NodeDrive.h"
#include "NodePartition.h"
#include "NodeRoot.h"
#include "Population.h"
#include "SettingsXml.h"
#include "TextFunctions.h"
#include "Themes.h"
#include "platform/SystemSummary.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFont>

namespace {
// Looks texts up in the "NodeCore" translation context; under another context name the existing
// translations would not be found.
QString tr(const char* text)
{
    return QCoreApplication::translate("NodeCore", text);
}

QColor nodeColor(const char* name)
{
    return ThemePalette::current().color(QStringLiteral("node/") + QLatin1String(name));
}

// A function-local static is built on first use, so a factory can be installed at any point of
// program start. Until then it is empty, which createPartitionNode() tests for.
NodeDevice::PartitionNodeFactory& partitionFactory()
{
    static NodeDevice::PartitionNodeFactory factory;
    return factory;
}

// Takes a value snapshot of a kernel partition and, for a container, of the partitions inside it.
// The caller passes true for the disk's direct children; the recursion passes false, so everything
// nested is marked Logical.
PartitionRecord recordOf(cStorage* storage, bool topLevel)
{
    PartitionRecord record;
    record.first = storage->GetFirstSector();
    record.count = storage->GetTotalSectors();
    record.kind = topLevel ? PartitionKind::Primary : PartitionKind::Logical;
    // Storage that is not a CPartition keeps the bare Primary or Logical kind. The type bits are
    // added to that kind, so an extended partition on the top level ends up as Primary and
    // Extended.
    if (auto* partition = dynamic_cast<CPartition*>(storage)) {
        switch (partition->GetType()) {
        case FsExtended: record.kind |= PartitionKind::Extended; break;
        case FsDataArea: record.kind |= PartitionKind::Ldm; break;
        case FsUnallocated: record.kind |= PartitionKind::Unallocated; break;
        default: break;
        }
        if (partition->IsActive())
            record.kind |= PartitionKind::Active;
    }
    if (record.isContainer()) {
        for (int i = 0; i < storage->GetChildCount(); ++i) {
            cStorage* child = storage->GetChild(i);
            if (child && child->GetKind() == StorageLevelPartition)
                record.children << recordOf(child, false);
        }
    }
    return record;
}

const quint32 kRoleFont = Qt::FontRole;
const quint32 kRoleForeground = Qt::ForegroundRole;
}

// A null device is accepted: the flags are then not computed, and the accessors below answer with
// defaults. computeFlags() uses m_device unchecked, hence the test. As this runs in a constructor,
// virtual calls made from it reach this class's versions, not those of a derived class.
NodeDevice::NodeDevice(CDevice* device, NodeCore* parent) : NodeStorage(+NodeAttr::Disk, parent), m_device(device)
{
    if (m_device)
        computeFlags();
}

NodeDevice::~NodeDevice()
{
    m_updateMap.clear();
}

// The factory is shared by all device nodes, and it affects partition nodes created from now on;
// existing children stay as they are.
void NodeDevice::setPartitionNodeFactory(PartitionNodeFactory factory)
{
    partitionFactory() = std::move(factory);
}

// The new node gets this device as parent but is not yet in the child list; populate() and
// endUpdate() append it. An installed factory may return null, and both callers skip the partition
// then.
NodeStatic* NodeDevice::createPartitionNode(cStorage* partition)
{
    return partitionFactory() ? partitionFactory()(partition, this) : new NodePartition(partition, this);
}

// ---- Flags

void NodeDevice::readNotReady()
{
    setFlag(DeviceFlags::NotReady, !m_device->IsReady());
}

// A disk in LVM style is never flagged, whatever IsInitialized() reports. computeFlags() also
// takes the flag back for disk images and RAID devices.
void NodeDevice::readNotInitialized()
{
    setFlag(DeviceFlags::NotInitialized,
            m_device->GetPartitionStyle() != PartitioningLvm && !m_device->IsInitialized());
}

// Failure and warning count only with a valid table, so an unsuccessful read clears all three
// flags. smartAttributes() returns an invalid table for a locked node, so locking has the same
// effect here.
void NodeDevice::readSmartFlags()
{
    const SMART_ATTR_ARRAY table = smartAttributes();
    setFlag(DeviceFlags::SmartReady, table.valid);
    setFlag(DeviceFlags::SmartFailed, table.valid && table.anyFailure());
    setFlag(DeviceFlags::SmartWarnings, table.valid && table.anyWarning());
}

void NodeDevice::readHiddenAreaFlag()
{
    // The sector counts are thrown away here; what matters is whether the query succeeds.
    // hiddenAreaText() asks again for the numbers.
    quint64 accessible = 0, hpa = 0, dco = 0;
    setFlag(DeviceFlags::HpaDcoReady, m_device->GetHiddenAreas(&accessible, &hpa, &dco));
}

void NodeDevice::readDynamic()
{
    setFlag(DeviceFlags::Dynamic, m_device->HasLdm() || m_device->HasLvm() || m_device->HasWss());
}

void NodeDevice::readSecurity()
{
    quint8 identify[512] = {};
    // When the identify block cannot be read, both security flags keep their previous values
    // instead of being cleared.
    if (!m_device->ReadIdentifyData(identify))
        return;
    // Word 128 of the ATA identify data holds the security status; it sits at bytes 256 and 257,
    // low byte first. Bytes 0x09 and 0x00 give 0x0009: bit 0 says security is supported, bit 3
    // says it is frozen.
    const quint16 security = quint16(identify[256] | (identify[257] << 8));
    setFlag(DeviceFlags::SecuritySupported, security & 0x1);
    setFlag(DeviceFlags::SecurityFrozen, security & 0x8);
}

// The order matters: the kind bits from the switch feed the NotInitialized correction, the Ssd
// flag and the key, and Ssd in turn feeds SecureErasable. Needs a non-null m_device.
void NodeDevice::computeFlags()
{
    readNotReady();
    readNotInitialized();
    setFlag(DeviceFlags::Ldm, m_device->GetPartitionStyle() == PartitioningVirtualManager);
    setFlag(DeviceFlags::DiskImage, m_device->GetImageFiles() != StorageKindDevice);
    // The switch below merely adds a bit, so the kind found by an earlier run has to be cleared
    // first or the disk could carry two kinds.
    m_flags &= ~quint32(DeviceFlags::Floppy | DeviceFlags::Optical | DeviceFlags::Removable | DeviceFlags::Fixed |
                        DeviceFlags::Raid | DeviceFlags::Virtual | DeviceFlags::UnknownKind);
    switch (m_device->GetDeviceType()) {
    case DeviceKindFloppy: m_flags |= DeviceFlags::Floppy; break;
    case DeviceKindFixed: m_flags |= DeviceFlags::Fixed; break;
    case DeviceKindRemovable: m_flags |= DeviceFlags::Removable; break;
    case DeviceKindOptical: m_flags |= DeviceFlags::Optical; break;
    case DeviceKindVirtualManager:
    case DeviceKindVirtual: m_flags |= DeviceFlags::Virtual; break;
    case DeviceKindRaid: m_flags |= DeviceFlags::Raid; break;
    case DeviceKindUnknown: m_flags |= DeviceFlags::UnknownKind; break;
    default: break;
    }
    // Images and RAID devices are not reported as uninitialized. This has to follow both
    // readNotInitialized() and the switch, which supply the bits involved.
    if (m_flags & (DeviceFlags::DiskImage | DeviceFlags::Raid))
        m_flags &= ~quint32(DeviceFlags::NotInitialized);
    readSmartFlags();
    readHiddenAreaFlag();
    readDynamic();
    setFlag(DeviceFlags::Wss, m_device->HasWss());
    // A rotation rate of 0 marks an SSD, but on Fixed disks alone: a fixed disk reporting 7200 is
    // not one, and neither is a removable stick reporting 0.
    setFlag(DeviceFlags::Ssd, (m_flags & DeviceFlags::Fixed) && m_device->GetRotationRate() == 0);
    readSecurity();
    setFlag(DeviceFlags::SecureErasable, m_flags & DeviceFlags::Ssd);
    // An empty port text on a disk that is not ready proves nothing, so NoPort is left clear
    // there.
    setFlag(DeviceFlags::NoPort, text(NodePropertyId::Port).isEmpty() && !(m_flags & DeviceFlags::NotReady));
    // Runs late because it also drops the cached texts, including those computed while the flags
    // were still incomplete.
    updateSerialNumber();
    m_attributes = (m_flags & DeviceFlags::NotReady) ? (m_attributes & ~quint32(NodeAttr::Ready))
                                                       : (m_attributes | NodeAttr::Ready);
}

// Rebuilds the flags that depend on the children, so it must run after the child list has changed.
// It collects the state words of partition and drive nodes into one; other kinds of children add
// nothing.
void NodeDevice::refreshState()
{
    quint32 below = 0;
    for (NodeCore* child : childList()) {
        if (auto* partition = dynamic_cast<NodePartition*>(child))
            below |= partition->storageState();
        else if (auto* drive = dynamic_cast<NodeDrive*>(child))
            below |= drive->volumeState();
    }
    // The two bits are replaced, not added to, so a disk loses System or StartUp once the volume
    // that gave it the bit is gone.
    m_flags = (m_flags & ~quint32(DeviceFlags::System | DeviceFlags::StartUp)) |
              (below & (DeviceFlags::System | DeviceFlags::StartUp));
    readSecurity();
    setFlag(DeviceFlags::SecureErasable, m_flags & DeviceFlags::Ssd);
    // One wipeable child is enough to make the disk wipeable, unless the disk is flagged Wss.
    setFlag(DeviceFlags::Wipeable, (below & DeviceFlags::Wipeable) && !(m_flags & DeviceFlags::Wss));
    setFlag(DeviceFlags::Erasable, !(m_flags & (DeviceFlags::Ldm | DeviceFlags::Virtual)));
    readInterruptedErase();
}

void NodeDevice::readInterruptedErase()
{
    InterruptedEraseInfo record;
    const bool interrupted = m_device->GetInterruptedErase(&record);
    setFlag(DeviceFlags::InterruptedErase, interrupted);
    if (!interrupted)
        return;
    // The erase method's pass count is the yardstick for the percentage; the result goes into the
    // processing values next to it.
    processingValues().insert(QStringLiteral("progress"),
                    eraseProgress(record, quint64(GetEraseMethod(record.eraseMethod, nullptr, nullptr)),
                                  m_device->GetTotalSectors()));
    processingValues().insert(QStringLiteral("result"), tr("Interrupted Erase"));
}

// Returns the percentage done over all passes, or 0 when there is nothing to measure against.
// currentPass counts the passes already finished: with 3 passes over 1000 sectors, currentPass 1
// and 500 sectors erased in the running pass, 1500 of 3000 sectors are done, which gives 50.
int NodeDevice::eraseProgress(const InterruptedEraseInfo& record, quint64 passes, quint64 sectors)
{
    // A user-defined method records no pass count: nothing to measure against.
    if (!passes || !sectors)
        return 0;
    // Floating point keeps the fraction until qRound(); whole-number division would cut it off.
    const float done = float(record.currentPass) * float(sectors) + float(record.erasedInCurrentPass);
    return qRound(done * 100.0f / (float(sectors) * float(passes)));
}

bool NodeDevice::isReadOnly() const
{
    return m_flags & (DeviceFlags::UnknownKind | DeviceFlags::NotReady | DeviceFlags::Optical);
}

// Computes the word afresh on each call and leaves m_attributes untouched. A queued or busy node
// is reported as not ready even though its stored Ready bit may be set, so use this method rather
// than the field to judge readiness.
quint32 NodeDevice::attributes() const
{
    quint32 word = m_attributes;
    word = isReadOnly() ? (word | NodeAttr::ReadOnly) : (word & ~quint32(NodeAttr::ReadOnly));
    const bool notReady = (m_flags & DeviceFlags::NotReady) || (m_attributes & (NodeAttr::Queued | NodeAttr::Busy)) ||
                          !(m_attributes & +NodeAttr::Ready);
    word = notReady ? (word & ~quint32(NodeAttr::Ready)) : (word | NodeAttr::Ready);
    // Bits inside this mask rise from the children to the disk. Each child answers through its own
    // attributes(), so a child that gathers bits in the same way passes on those from deeper
    // levels.
    for (NodeCore* child : children()) {
        if (child)
            word |= child->attributes() & 0x10601000;
    }
    return word;
}

// ---- Texts

QString NodeDevice::text(int id) const
{
    // The cache is asked first, even before the device pointer. A text put into m_texts by hand,
    // as setDescriptor() does with the key, therefore wins over the computed one.
    if (hasCachedText(id))
        return m_texts.value(id);
    if (!m_device)
        return tr("Invalid device");
    switch (id) {
    case NodePropertyId::Name:
        return QStringLiteral("device");
    // Returned without caching, because it follows flags that change at run time. The first match
    // wins, so the tests run from the most to the least pressing state: a disk with both SMART
    // failures and an interrupted erase shows the failure. Not Ready replaces the base text, the
    // others are appended to it.
    case NodePropertyId::Status: {
        const QString base = NodeStatic::text(NodePropertyId::Status);
        if (m_flags & DeviceFlags::NotReady)
            return tr("Not Ready");
        if (m_flags & DeviceFlags::SmartFailed)
            return QStringLiteral("%1, SMART Failed").arg(base);
        if (m_flags & DeviceFlags::InterruptedErase)
            return QStringLiteral("%1, Interrupted Erase").arg(base);
        if (m_flags & DeviceFlags::NotInitialized) {
            // A table that could not be read is not a missing one.
            const QString failure = tableReadFailure();
            if (!failure.isEmpty())
                return tr("%1, Partition Table Unreadable: %2").arg(base, failure);
            return QStringLiteral("%1, Not Initialized").arg(base);
        }
        if (m_flags & DeviceFlags::SmartWarnings)
            return QStringLiteral("%1, SMART Warnings").arg(base);
        return base;
    }
    default:
        break;
    }
    const QString computed = computeText(id);
    // Texts with these property numbers are stored after the first computation; others are
    // computed on each request. An id added here needs a text that stays valid until
    // refreshTexts() drops it.
    static const QList<int> cached = {2, 4, 6, 28, 29, 41, 51, 52, 53, 54, 58, 59, 60, 61, 62, 63};
    if (cached.contains(id))
        m_texts.insert(id, computed);
    return computed;
}

// Produces the text without looking at the cache and expects a non-null device, which text() has
// checked. Ids not listed here go on to geometryText().
QString NodeDevice::computeText(int id) const
{
    const bool image = m_flags & DeviceFlags::DiskImage;
    switch (id) {
    case NodePropertyId::Title: {
        QString title = image ? (m_descriptor.caption.isEmpty() ? tr("Unknown Disk Image") : m_descriptor.caption)
                              : m_device->GetPlatformName();
        if (title.isEmpty())
            title = m_device->GetDisplayName();
        // Strips the device path prefixes of Linux and Windows: "/dev/sda" becomes "sda", and
        // "\\.\PhysicalDrive0" becomes "PhysicalDrive0".
        return title.remove(QStringLiteral("/dev/")).remove(QStringLiteral("\\\\.\\"));
    }
    case NodePropertyId::Info: {
        if (!image)
            return QString();
        // One file is named, while two or more are summed up without names. An empty descriptor
        // still yields a readable source.
        const QString source = m_descriptor.files().size() >= 2 ? tr("combined file chunks")
                               : m_descriptor.files().size() == 1 ? m_descriptor.files().first()
                                                                   : tr("unidentified source");
        return tr("Loaded from %1").arg(source);
    }
    case NodePropertyId::Key:
        return buildKey();
    case NodePropertyId::Type: {
        const StorageKind kind = m_device->GetImageFiles();
        if (kind != StorageKindDevice)
            return GetStorageKindName(kind);
        return GetDeviceKindName(m_device->GetDeviceType()) + ((m_flags & DeviceFlags::Ssd) ? tr(", SSD") : QString());
    }
    case NodePropertyId::Path:
        return m_device->GetDisplayName();
    case NodePropertyId::SerialNumber:
        // Before updateSerialNumber() has made its choice, the kernel's source 0 answers. This
        // lets a key that contains the serial number be built while the serial is still being
        // looked up.
        return m_serialChosen ? m_serial : m_device->GetSerialNumberFrom(0);
    case NodePropertyId::PlatformName: {
        const QString name = m_device->GetPlatformName();
        // The fallback gives a device without a platform name a usable, non-empty text; the port
        // lookup below takes this text as its argument.
        return name.isEmpty() ? QStringLiteral("device-%1").arg(uniqueShortTag()) : name;
    }
    case NodePropertyId::ProductName: {
        // An image is named by its file, as a loop disk is by its backing file.
        if (image) {
            // The kernel's own file list has priority and the descriptor's is the substitute.
            // Three files starting with disk.001 read "disk.001 (and 2 more file(s))"; with no
            // file at all the BIOS name is used.
            QStringList files;
            m_device->GetImageFiles(nullptr, nullptr, &files);
            if (files.isEmpty())
                files = m_descriptor.files();
            if (files.size() > 1)
                return QCoreApplication::translate("NodeCore", "%1 (and %n more file(s))", nullptr, files.size() - 1)
                    .arg(files.first());
            if (files.size() == 1)
                return files.first();
        }
        return m_device->GetBiosName();
    }
    case NodePropertyId::ProductRevision:
        return m_device->GetBiosVersion();
    case NodePropertyId::UnallocatedSpace:
        return FormatSize(m_device->GetUnallocatedSpace(nullptr));
    case NodePropertyId::Partitioning: {
        const bool dynamic = m_device->HasLdm() || m_device->HasLvm() || m_device->HasWss();
        return QStringLiteral("%1 (%2)").arg(GetPartitioningName(m_device->GetPartitionStyle(), false),
                                             dynamic ? tr("Dynamic") : tr("Basic"));
    }
    case NodePropertyId::Port:
        // Without a system summary the port text is empty, and computeFlags() then sets NoPort on
        // a disk that is ready.
        if (const NodesPlatform::ISystemSummary* system = NodesPlatform::systemSummary())
            return system->diskPortLocation(text(NodePropertyId::PlatformName).toLower());
        return QString();
    case NodePropertyId::BiosName: {
        int deviceClass = 0;
        qint16 number = 0;
        if (m_device->GetImageFiles(&deviceClass, &number) == StorageKindDevice && deviceClass == 1)
            return QStringLiteral("%1h").arg(0x80 + number, 2, 16, QLatin1Char('0'));
        return QString();
    }
    case NodePropertyId::VisibleSectors:
    case NodePropertyId::HpaHiddenSectors:
    case NodePropertyId::DcoHiddenSectors:
        return hiddenAreaText(id);
    default:
        return geometryText(id);
    }
}

// A failed query gives an empty text, so an unknown hidden area is not mistaken for one of zero
// sectors.
QString NodeDevice::hiddenAreaText(int id) const
{
    quint64 accessible = 0, hpa = 0, dco = 0;
    if (!m_device->GetHiddenAreas(&accessible, &hpa, &dco))
        return QString();
    const HiddenSectors hidden = hiddenSectors(accessible, hpa, dco);
    if (id == NodePropertyId::VisibleSectors)
        return formatNumber(accessible);
    return formatNumber(id == NodePropertyId::HpaHiddenSectors ? hidden.hpa : hidden.dco);
}

// Builds the name under which a disk is recognised, for instance in the settings. Virtual, RAID
// and image devices are tested before the physical kinds and use a short tag; physical disks
// combine name, revision and serial number. Changing a format here cuts the link to entries stored
// under the old key.
QString NodeDevice::buildKey() const
{
    QString key;
    if (m_flags & DeviceFlags::Virtual)
        key = QStringLiteral("virtual-%1").arg(uniqueShortTag());
    else if (m_flags & DeviceFlags::Raid)
        key = QStringLiteral("raid-%1").arg(uniqueShortTag());
    else if (m_flags & DeviceFlags::DiskImage)
        key = QStringLiteral("di-%1").arg(uniqueShortTag());
    else if (m_flags & DeviceFlags::Removable)
        key = QStringLiteral("rem-%1-%2-%3")
                  .arg(text(NodePropertyId::BiosName), text(NodePropertyId::ProductRevision),
                       text(NodePropertyId::SerialNumber));
    else
        key = QStringLiteral("disk-%1-%2-%3")
                  .arg(text(NodePropertyId::ProductName), text(NodePropertyId::ProductRevision),
                       text(NodePropertyId::SerialNumber));
    return sanitizeName(key);
}

// Drops cached texts so that they are computed again on the next request. Name, key, platform name
// and port are kept, so an entry placed under Key by setDescriptor() survives as well.
void NodeDevice::refreshTexts()
{
    for (auto it = m_texts.begin(); it != m_texts.end();) {
        const int id = it.key();
        if (id == NodePropertyId::Name || id == NodePropertyId::Key || id == NodePropertyId::PlatformName ||
            id == NodePropertyId::Port)
            ++it;
        else
            it = m_texts.erase(it);
    }
}

// Handles font and text colour here and leaves other roles to NodeStorage. Italics mark a disk
// that is not ready or that carries the System or StartUp flag.
QVariant NodeDevice::data(int id, int role) const
{
    const quint32 word = attributes();
    if (role == int(kRoleFont)) {
        if (!(word & +NodeAttr::Ready) || (m_flags & (DeviceFlags::System | DeviceFlags::StartUp))) {
            QFont font;
            font.setItalic(true);
            return font;
        }
        return NodeStorage::data(id, role);
    }
    if (role != int(kRoleForeground))
        return NodeStorage::data(id, role);
    // The status column is coloured by state, first match first: a Warning attribute hides an
    // invalid disk, and a busy disk hides the critical colour. The remaining columns are coloured
    // by the kind of disk.
    if (id == NodePropertyId::Status) {
        if (word & +NodeAttr::Warning)
            return nodeColor("warning");
        if (m_flags & (DeviceFlags::NotReady | DeviceFlags::NotInitialized))
            return nodeColor("invalid");
        if (m_flags & (DeviceFlags::SmartWarnings | DeviceFlags::StartUp))
            return nodeColor("warning");
        if (word & (NodeAttr::Queued | NodeAttr::Busy))
            return nodeColor("busy");
        if ((word & 0x98000000) || (m_flags & 0x3000000))
            return nodeColor("critical");
        return NodeStorage::data(id, role);
    }
    if (m_flags & DeviceFlags::DiskImage)
        return nodeColor("image");
    if (m_flags & DeviceFlags::Virtual)
        return nodeColor("virtual");
    if (m_flags & (DeviceFlags::Raid | DeviceFlags::Ldm | DeviceFlags::Dynamic))
        return nodeColor("raid");
    return NodeStorage::data(id, role);
}

QIcon NodeDevice::icon() const
{
    struct Rule {
        quint32 bit;
        bool set;
        const char* name;
    };
    // The first matching row decides, so the order is the priority. The Fixed row matches when the
    // bit is absent: a device that is not fixed and has not matched earlier gets the warning icon,
    // and the rows after it are reached by fixed disks alone. A fixed SSD holding the system shows
    // "windows", not "ssd".
    static const Rule rules[] = {
        {DeviceFlags::Floppy, true, "floppy"},        {DeviceFlags::Removable, true, "removable"},
        {DeviceFlags::Optical, true, "cd_dvd"},       {DeviceFlags::Ldm, true, "array"},
        {DeviceFlags::Raid, true, "array"},           {DeviceFlags::Virtual, true, "virtual"},
        {DeviceFlags::Fixed, false, "warning"},       {DeviceFlags::System, true, "windows"},
        {DeviceFlags::NotReady, true, "warning"},     {DeviceFlags::Ssd, true, "ssd"},
        {DeviceFlags::DiskImage, true, "image"},      {DeviceFlags::NotInitialized, true, "warning"},
    };
    const char* name = "device";
    for (const Rule& rule : rules) {
        if (bool(m_flags & rule.bit) == rule.set) {
            name = rule.name;
            break;
        }
    }
    QIcon icon(QStringLiteral(":/disk/") + QLatin1String(name));
    // The second file gives QIcon another size to choose from when a larger picture is requested.
    icon.addFile(QStringLiteral(":/disk/48/") + QLatin1String(name));
    return icon;
}

void NodeDevice::fillEntries(NodeEntries& entries, QList<int> ids) const
{
    // The list is taken by value so that an empty one can be replaced by this default selection
    // without touching the caller's.
    if (ids.isEmpty())
        ids = {2, 60, 52, 41, 28, 17, 49};
    NodeStorage::fillEntries(entries, ids);
}

const NodeColumnSet& NodeDevice::columns() const
{
    // Built on the first call and shared by all device nodes, so the returned reference stays
    // valid.
    static const NodeColumnSet set = makeColumnSet(
        {{2, 140, AlignLeft, true}, {28, 60, AlignLeft, true}, {32, 70, AlignLeft, true}, {64, 50, AlignRight, false},
         {36, 70, AlignLeft, true}, {69, 60, AlignRight, false}, {65, 100, AlignRight, true},
         {66, 100, AlignRight, true}, {68, 80, AlignRight, true}, {49, 90, AlignRight, false},
         {17, 70, AlignRight, true}, {4, 0, AlignLeft, true}},
        NodePropertyId::FirstSector);
    return set;
}

// ---- Kernel object and geometry

cStorage* NodeDevice::storage() const
{
    return m_device;
}

CPartMan* NodeDevice::partMan() const
{
    return m_device ? m_device->GetPartMan() : nullptr;
}

quint64 NodeDevice::startSector() const { return m_device ? m_device->GetFirstSector() : 0; }
quint64 NodeDevice::sectorCount() const { return m_device ? m_device->GetTotalSectors() : 0; }
quint64 NodeDevice::size() const { return m_device ? m_device->GetTotalSize() : 0; }
quint64 NodeDevice::freeSpace() const { return m_device ? m_device->GetUnallocatedSpace(nullptr) : 0; }
quint32 NodeDevice::sectorSize() const { return m_device ? m_device->GetSectorSize() : 0; }
quint32 NodeDevice::physicalSectorSize() const { return m_device ? m_device->GetPhysicalSectorSize() : 0; }
// Without a device, the usual 63 sectors and 255 tracks are returned instead of 0, so cylinder
// arithmetic does not divide by zero.
quint32 NodeDevice::sectorsPerTrack() const { return m_device ? m_device->GetSectorsPerTrack() : 63; }
quint32 NodeDevice::tracksPerCylinder() const { return m_device ? m_device->GetTracksPerCylinder() : 255; }

int NodeDevice::deviceType() const
{
    return m_device ? m_device->GetDeviceType() : 0;
}

int NodeDevice::partitionStyle() const
{
    return m_device ? m_device->GetPartitionStyle() : 0;
}

// Error 0 means the table was read, and gives an empty text; text() relies on this to tell an
// unreadable table from a missing one.
QString NodeDevice::tableReadFailure() const
{
    const int error = m_device ? m_device->GetTableReadError() : 0;
    return error ? GenericError::systemErrorText(quint32(error)) : QString();
}

// ---- Partitions

QVector<PartitionRecord> NodeDevice::partitionLayout() const
{
    QVector<PartitionRecord> layout;
    if (!m_device)
        return layout;
    for (int i = 0; i < m_device->GetChildCount(); ++i) {
        cStorage* child = m_device->GetChild(i);
        if (child && child->GetKind() == StorageLevelPartition)
            layout << recordOf(child, true);
    }
    return layout;
}

quint16 NodeDevice::partitionCreationFlags() const
{
    // The leading :: is needed here and in the two methods below: inside the class the plain name
    // finds the member, which hides the free function of the same name.
    return m_device ? ::partitionCreationFlags(partitionStyle(), m_flags, partitionLayout()) : 0;
}

bool NodeDevice::canConvertToGpt() const
{
    return m_device && ::canConvertToGpt(partitionStyle(), m_flags, sectorCount(), partitionLayout());
}

bool NodeDevice::canConvertToMbr() const
{
    return m_device && ::canConvertToMbr(partitionStyle(), m_flags, partitionLayout());
}

// Checks the top level and one level below it, so free space inside an extended partition counts
// too.
bool NodeDevice::hasUnallocatedAreas() const
{
    for (const PartitionRecord& record : partitionLayout()) {
        if (record.kind & PartitionKind::Unallocated)
            return true;
        for (const PartitionRecord& child : record.children) {
            if (child.kind & PartitionKind::Unallocated)
                return true;
        }
    }
    return false;
}

void NodeDevice::collectPartitions(NodeCoreList& list, quint8 filter) const
{
    for (NodeCore* child : children()) {
        // Partitions are added when all three bits of 0xe are set in the filter: 0xf passes, 0x6
        // adds nothing.
        if (child && child->testAny(+NodeAttr::Partition) && (filter & 0xe) == 0xe)
            list << child;
    }
}

// Appends to the caller's list without clearing it, so results of several disks can be gathered.
// Partition nodes add their own drives; drives hanging directly below the disk are added unless
// already listed.
void NodeDevice::collectDrives(NodeCoreList& list) const
{
    // A dynamic disk's volumes span disks; they belong to no single one.
    if (m_flags & DeviceFlags::Dynamic)
        return;
    for (NodeCore* child : children()) {
        if (auto* partition = dynamic_cast<NodePartition*>(child))
            partition->collectDrives(list);
        else if (child && child->testAny(+NodeAttr::Drive) && !list.contains(child))
            list << child;
    }
}

QList<NodeDrive*> NodeDevice::drives() const
{
    NodeCoreList list;
    collectDrives(list);
    QList<NodeDrive*> drives;
    for (NodeCore* node : list) {
        if (auto* drive = dynamic_cast<NodeDrive*>(node))
            drives << drive;
    }
    return drives;
}

// Matches the exact first sector; a sector inside a drive finds nothing and returns null.
NodeDrive* NodeDevice::driveAt(quint64 sector) const
{
    for (NodeDrive* drive : drives()) {
        if (drive->startSector() == sector)
            return drive;
    }
    return nullptr;
}

// Finds the nodes of disks tied to this one through assemblies such as arrays. If disks A and B
// form array M, asking A yields M first and then, through M's members, B; A itself is left out.
QList<NodeDevice*> NodeDevice::relatedDevices() const
{
    QList<NodeDevice*> related;
    // The disk's own tree; a disk not yet in one asks the program's.
    NodeRoot* root = NodeRoot::ownerOf(this);
    if (!root)
        root = NodeRoot::existingInstance();
    if (!m_device || !root)
        return related;
    // Filters all results in one place: devices without a node in the tree, this disk itself and
    // repeats are dropped.
    const auto addNode = [&](CDevice* device) {
        NodeDevice* node = root->deviceNode(device);
        if (node && node != this && !related.contains(node))
            related << node;
    };
    QList<CDevice*> assemblies;
    QVector<CDevice*> members;
    m_device->GetAssemblies(&assemblies);
    m_device->GetMemberDevices(&members);
    for (CDevice* device : assemblies)
        addNode(device);
    for (CDevice* device : members)
        addNode(device);
    // Goes one step further through the assemblies, which is how the sibling members are reached.
    for (CDevice* assembly : assemblies) {
        QList<CDevice*> owners;
        QVector<CDevice*> parts;
        assembly->GetAssemblies(&owners);
        assembly->GetMemberDevices(&parts);
        for (CDevice* device : owners)
            addNode(device);
        for (CDevice* device : parts)
            addNode(device);
    }
    return related;
}

// ---- Population and change notices

void NodeDevice::populate(Threads::NodeTag& tag)
{
    if (!m_device || !m_device->IsReady())
        return;
    if ((m_attributes & +NodeAttr::Populated) && !tag.isFullRefresh())
        return;
    // The old children must go before the loop appends new ones, or a full refresh would list
    // partitions twice.
    reset(tag.isFullRefresh());
    if (m_flags & DeviceFlags::NotReady)
        return;
    for (int i = 0; i < m_device->GetChildCount(); ++i) {
        cStorage* child = m_device->GetChild(i);
        if (child && child->GetKind() == StorageLevelPartition) {
            if (NodeStatic* node = createPartitionNode(child)) {
                Threads::NodeTag childTag(node, tag.isRecursive(), tag.isFullRefresh());
                node->populate(childTag);
                appendChild(node);
            }
        }
    }
    changed(tag.isFullRefresh());
    m_attributes &= ~quint32(NodeAttr::Invalidated);
    m_attributes |= +NodeAttr::Populated;
    // Comes last because it reads the state of the children just added.
    refreshState();
}

void NodeDevice::reset(bool deep)
{
    qDeleteAll(takeChildren());
    // The map may still point to the children deleted above; a later endUpdate() would otherwise
    // work on freed nodes.
    m_updateMap.clear();
    NodeStorage::reset(deep);
}

bool NodeDevice::reloadDevice(int* error)
{
    return m_device->Reload(error);
}

// Makes the kernel re-read the disk and throws GenericError if that fails. Queued, busy and
// virtual disks are skipped silently. The child nodes are not touched here; matching them is the
// work of beginUpdate() and endUpdate().
void NodeDevice::update()
{
    if (m_attributes & (NodeAttr::Queued | NodeAttr::Busy) || (m_flags & DeviceFlags::Virtual))
        return;
    if (!m_device)
        throw GenericError(tr("Invalid device to update - %1").arg(title()), 5);
    int error = 0;
    // The user asked for the re-read: a failure is shown, not kept quiet.
    if (!reloadDevice(&error)) {
        // The system's own words where the kernel has them.
        const QString reason = m_device->GetReloadReason();
        // A disk the system lists no more was removed (a loop device
        // detached, a stick pulled): that is news, not a failed read.
        if (m_device->IsGone()) {
            // Removal is logged and the method returns normally, so the caller sees no exception
            // for it.
            ApplicationLog::log(reason.isEmpty() ? tr("Disk %1 has been removed").arg(title())
                                                 : tr("Disk %1 has been removed: %2").arg(title(), reason),
                                0, 0x210);
            return;
        }
        // The text for the error code comes first and the kernel's reason follows in brackets;
        // without a reason the code's text stands alone.
        const QString why = GenericError::systemErrorText(quint32(error));
        throw GenericError(tr("Unable to update device %1; %2")
                               .arg(title(), reason.isEmpty() ? why : QStringLiteral("%1 (%2)").arg(why, reason)),
                           0);
    }
}

// Prepares the partition nodes for a re-read that may replace the kernel's partition objects. The
// nodes stay in the tree but hold no storage until endUpdate() gives them a new one, so they must
// not be expected to answer for a partition in between.
void NodeDevice::beginUpdate()
{
    m_attributes |= +NodeAttr::Invalidated;
    m_updateMap.clear();
    for (NodeCore* child : children()) {
        auto* node = dynamic_cast<NodeStatic*>(child);
        auto* kernel = dynamic_cast<IKernelStorage*>(node);
        if (!node || !kernel || !node->testAny(+NodeAttr::Partition))
            continue;
        // Read before setStorage(nullptr) below, while the node still has the storage that knows
        // its position.
        const quint64 first = dynamic_cast<IStorageGeometry*>(node) ? dynamic_cast<IStorageGeometry*>(node)->startSector()
                                                                    : 0;
        // Two children on one first sector: only the later one can be bound
        // again, so the earlier goes now instead of staying without storage.
        if (NodeStatic* earlier = m_updateMap.value(first)) {
            removeChild(earlier);
            delete earlier;
        }
        m_updateMap.insert(first, node);
        kernel->setStorage(nullptr);
    }
}

// Brings the node in line with the re-read device. The first sector identifies a partition: with
// nodes at 2048 and 409600 and a kernel now reporting 2048 and 819200, the first is bound again, a
// node is created for 819200 and the one at 409600 is deleted. Rebinding keeps the node object,
// and so pointers to it, alive.
void NodeDevice::endUpdate()
{
    if (!m_device)
        return;
    ApplicationLog::log(tr("Validating device content of %1").arg(title()), 1, 0x240);
    readNotReady();
    readNotInitialized();
    readSmartFlags();
    readHiddenAreaFlag();
    readDynamic();
    if (m_device->IsReady()) {
        for (int i = 0; i < m_device->GetChildCount(); ++i) {
            cStorage* child = m_device->GetChild(i);
            if (!child || child->GetKind() != StorageLevelPartition)
                continue;
            // take() also removes the entry, so what is left in the map after the loop are nodes
            // whose partition no longer exists.
            if (NodeStatic* node = m_updateMap.take(child->GetFirstSector())) {
                if (auto* kernel = dynamic_cast<IKernelStorage*>(node))
                    kernel->setStorage(child);
            } else if (NodeStatic* created = createPartitionNode(child)) {
                appendChild(created);
            }
        }
        for (NodeStatic* gone : qAsConst(m_updateMap)) {
            removeChild(gone);
            delete gone;
        }
        m_updateMap.clear();
    } else {
        // A disk that is not ready has no partitions to match; reset() deletes the children and
        // empties the map with them.
        reset(true);
    }
    updateSerialNumber();
    // Needs the final child list, so it follows both the rebinding and the deletion.
    refreshState();
    m_attributes &= ~quint32(NodeAttr::Invalidated);
}

// ---- Serial number, descriptor, S.M.A.R.T.

QString NodeDevice::serialFromSettings() const
{
    SettingsXml* settings = SettingsXml::instance();
    if (!settings || !m_device)
        return QString();
    const SettingsXmlElement serials = settings->rootChild(QStringLiteral("storages")).child(QStringLiteral("serial-numbers"));
    SettingsXmlElement element = serials.childByAttribute(QStringLiteral("device"), QStringLiteral("id"), key(), false);
    if (element.isNull())
        element = serials;
    const quint16 source = element.readUInt16({QStringLiteral("source"), 2});
    QString serial = source == 4 ? element.readString({QStringLiteral("user-defined"), QString()})
                                 : m_device->GetSerialNumberFrom(quint8(source));
    if (element.readBool({QStringLiteral("swap-symbols"), false}))
        serial = swapCharPairs(serial);
    return serial;
}

// Takes the serial number from the settings and, if that is empty, tries kernel sources 1 to 3
// until one answers. An empty user-defined serial therefore falls back to the disk's own.
void NodeDevice::updateSerialNumber()
{
    if (!m_device)
        return;
    QString serial = serialFromSettings();
    for (quint8 source = 1; serial.isEmpty() && source <= 3; ++source)
        serial = m_device->GetSerialNumberFrom(source);
    m_serial = serial.trimmed();
    // Set even if no serial was found: from here on text() returns m_serial, empty or not, instead
    // of asking source 0.
    m_serialChosen = true;
    // A serial text cached earlier would hide the new choice.
    refreshTexts();
}

// Stores where an image came from. An empty caption is replaced by a numbered one, such as "Disk
// Image 3" for image number 3, so the title does not fall back to the unknown image text.
void NodeDevice::setDescriptor(const DiskImages::Descriptor& descriptor)
{
    m_descriptor = descriptor;
    if (m_descriptor.caption.isEmpty() && m_device) {
        qint16 number = 0;
        m_device->GetImageFiles(nullptr, &number);
        m_descriptor.caption = tr("Disk Image %1").arg(number);
    }
    // Written straight into the cache, so it takes precedence over the tag-based key from
    // buildKey().
    m_texts.insert(NodePropertyId::Key, m_descriptor.normalizedName());
    // These texts may have been cached from the previous descriptor and have to be computed again.
    for (int id : {NodePropertyId::Title, NodePropertyId::ProductName, NodePropertyId::Type, NodePropertyId::Info})
        m_texts.remove(id);
}

// Reads the table from the device on each call. A locked node or a failed query returns a table
// that is not valid, and callers must test that before using the values; the read time is set on
// success alone.
SMART_ATTR_ARRAY NodeDevice::smartAttributes() const
{
    SMART_ATTR_ARRAY table;
    if (!m_device || (attributes() & +NodeAttr::Locked))
        return table;
    if (m_device->GetSmartAttributes(&table.ids, &table.values, &table.worsts, &table.thresholds, &table.types,
                                     &table.updated, &table.whenFailed, &table.rawValues)) {
        table.readTime = QDateTime::currentMSecsSinceEpoch();
        table.valid = true;
    }
    return table;
}

SMART_PARAM NodeDevice::smartParameters() const
{
    SMART_PARAM params;
    if (!m_device || (attributes() & +NodeAttr::Locked))
        return params;
    // The query writes these two as int while the fields are unsigned, hence the detour. They
    // start at 0, so a query that fills in nothing leaves 0 in the result.
    int offlineSeconds = 0, capabilities = 0;
    params.valid = m_device->GetIdentity(&params.model, &params.serialNumber, &params.firmware, &params.capacity,
                                         &params.ataVersion, &params.ataStandard, &params.smartSupport,
                                         &params.offlineStatus, &params.selfTestStatus, &offlineSeconds,
                                         &params.offlineCapabilities, &capabilities, &params.errorLogCapabilities,
                                         &params.shortSelfTestMinutes, &params.extendedSelfTestMinutes,
                                         &params.conveyanceSelfTestMinutes);
    params.offlineSeconds = quint32(offlineSeconds);
    params.smartCapabilities = quint32(capabilities);
    return params;
}

// Relies on the SmartReady flag from the last readSmartFlags(). Without it, empty structures are
// passed on and the device is not queried.
PropertyItem* NodeDevice::smartProperties()
{
    const QString typeText = text(NodePropertyId::Type);
    const bool ready = m_flags & DeviceFlags::SmartReady;
    return smartPropertyTree(QStringLiteral("%1: %2").arg(typeText, title()), typeText, ready,
                             ready ? smartParameters() : SMART_PARAM(), ready ? smartAttributes() : SMART_ATTR_ARRAY());
}

/*
 * Carries out the parts of a disk task. Table and attribute jobs work inside execute(): they find
 * the owning Options, call the disk's writer or the partition node, and record a result or the
 * GenericError they caught. Formatting and resizing run as kernel processes through a Tag: start()
 * checks and launches or stores a refusal, and complete() does the follow-up work and passes the
 * result to the job inside Options. The FAT helpers pick the MBR type byte, from a planned size
 * before a partition is made and from the boot sector after a format.
 */
#include "DiskManagerJobs.h"

#include "DiskManagerOptions.h"
#include "GenericError.h"
#include "Kernel/CDevice.h"
#include "Kernel/CPartMan.h"
#include "Kernel/CPartition.h"
#include "Kernel/CVolume.h"
#include "Kernel/FileSystemRecognition.h"
#include "Kernel/KernelHelpers.h"
#include "Kernel/KernelTexts.h"
#include "Kernel/Thread_FormatVolume.h"
#include "Kernel/Thread_ResizeVolume.h"
#include "Kernel/VolumeLabels.h"
#include "NodeDevice.h"
#include "NodeRoot.h"
#include "Population.h"
#include "Property.h"

#include <QLocale>
#include <QtEndian>

namespace DiskManager {

namespace {

QString stateTr(const char* text)
{
    return QCoreApplication::translate("ActionState", text);
}

QString tagTr(const char* text)
{
    return QCoreApplication::translate("ProcessTag", text);
}

QString styleName(int style)
{
    return GetPartitioningName(uint(style), true);
}

// The kernel's code with the writer's own account of a refusal.
QString kernelStatus(KernelError status, int detail, CPartMan* writer)
{
    // The system's own words where it gave any, not those of a code's translation.
    QString text = GetKernelErrorText(status, detail, writer ? writer->GetLastSystemReason() : QString());
    // The writer's message is added after the code's text, so a refusal reads "code text: reason".
    // A null writer leaves the code's text alone.
    const QString why = writer ? writer->GetLastMessage() : QString();
    if (!why.isEmpty())
        text += QStringLiteral(": ") + why;
    return text;
}

// The first steps every table job shares: the owner, its disk and the disk's
// writer. Throws GenericError.
CPartMan* tableWriter(const ActionState* job, Options** options, NodeDevice** device)
{
    *options = optionsOf(job);
    // The three checks depend on each other in this order: the device comes from the options and
    // the writer from the device. Callers may use both out parameters without a check once this
    // returns.
    if (!*options)
        throw GenericError(stateTr("Invalid structure"), 0);
    *device = (*options)->device();
    if (!*device)
        throw GenericError(stateTr("Invalid structure parameter"), 0);
    CPartMan* writer = (*device)->partMan();
    if (!writer)
        throw GenericError(stateTr("Command is not supported for this type of device"), 0);
    return writer;
}

// The owner and its partition node for the attribute jobs. Throws GenericError.
NodePartition* attributeTarget(const ActionState* job)
{
    Options* options = optionsOf(job);
    if (!options)
        throw GenericError(stateTr("Invalid structure"), 0);
    NodePartition* partition = options->partitionNode();
    if (!partition)
        throw GenericError(stateTr("Invalid structure parameter"), 0);
    return partition;
}

NodeDrive* ownerDrive(const ActionState* job)
{
    Options* options = optionsOf(job);
    return options ? options->driveNode() : nullptr;
}

QIcon iconOf(quint64 operation)
{
    return Options::operationIcon(operation);
}

// Prefers the root that owns the node and falls back to the existing instance. Both may be
// missing, so the result can be null.
NodeRoot* rootOfNode(NodeCore* node)
{
    NodeRoot* root = node ? NodeRoot::ownerOf(node) : nullptr;
    return root ? root : NodeRoot::existingInstance();
}

// The checks both tags make before their job starts; the refusal text, or
// empty to go on.
QString startRefusal(ProcessTag& tag, CProcess* held)
{
    // A tag holds at most one process: once m_job is set, a second start is refused.
    if (held)
        return tagTr("Failed to start. Process '%1' already executed.").arg(tag.title());
    // Both start() methods rely on this check and use their Options cast without testing it again.
    if (!dynamic_cast<Options*>(tag.owner()))
        return tagTr("Invalid process token to start ");
    return QString();
}

// Has to run before the process is started, so that the user's retry count is in place for its
// first access. Without a root node the count is left as it is.
void applyRetryCount(ProcessTag& tag)
{
    if (NodeRoot* root = rootOfNode(tag.target()))
        root->setRetryCount(tag.owner()->errorFilter.retries);
}

// The type a new volume's MBR entry should have, or 0 to leave it.
quint8 wantedTypeAfterFormat(CPartition* partition, CDevice* device)
{
    if (!partition || !device || device->GetPartitionStyle() != PartitioningMbr)
        return 0;
    // Unlike the planned width used for a new partition, this looks at the volume the format
    // really made.
    CVolume* volume = partition->GetOwnVolume();
    const int kind = volume ? volume->GetFileSystemType() : FsUnknown;
    int bits = 0;
    if (kind == FsFat || kind == FsFat32) {
        // The buffer takes one whole sector, 4096 bytes on a 4K disk, and never less than the 512
        // bytes the FAT check needs.
        QByteArray sector(int(qMax<quint32>(partition->GetSectorSize(), 512)), '\0');
        int error = 0;
        if (!partition->ReadSectors(0, 1, sector.data(), &error))
            return 0;
        bits = fatBitsOfBootSector(sector);
        if (!bits)
            return 0;
    }
    // FsFat32 is passed as FsFat with the measured width, so the cluster count decides between the
    // types and not the reported name. For other file systems bits stays 0 and is not looked at.
    return volumePartitionType(kind == FsFat32 ? FsFat : kind, bits, partition->GetFirstSector(),
                               partition->GetTotalSectors(),
                               chsLimitOf(device->GetSectorsPerTrack(), device->GetTracksPerCylinder()));
}

// Every partition node below, logical ones inside their extended partition too.
void allPartitions(NodeStatic* under, NodeCoreList& list)
{
    for (NodeCore* child : under->children()) {
        if (dynamic_cast<NodePartition*>(child)) {
            list.append(child);
            // A partition is listed before those inside it. Nodes that are not partitions are
            // neither listed nor searched.
            allPartitions(static_cast<NodeStatic*>(child), list);
        }
    }
}

} // namespace

Options* optionsOf(const ActionState* job)
{
    // Null for a null job and for an owner of another type. Callers have to test the result.
    return job ? dynamic_cast<Options*>(job->owner()) : nullptr;
}

// ---- MBR type of a new volume ----

quint64 chsLimitOf(quint32 sectorsPerTrack, quint32 tracksPerCylinder)
{
    // Geometry that is zero or too large for CHS falls back to the largest value, 63 sectors and
    // 255 heads. That gives 1024 * 255 * 63 = 16450560 sectors; the 64-bit operands keep the
    // product from overflowing.
    const quint64 s = sectorsPerTrack == 0 || sectorsPerTrack > 63 ? 63 : sectorsPerTrack;
    const quint64 h = tracksPerCylinder == 0 || tracksPerCylinder > 255 ? 255 : tracksPerCylinder;
    return 1024 * h * s;
}

// Returns the MBR type byte for a volume, or 0 where this code has no type for the kind, which
// callers take as "leave it". A FAT16 volume of 204800 sectors at sector 2048 ends at 206848,
// below the usual limit of 16450560, and gets 0x06. The same volume at sector 20000000 gets 0x0E.
quint8 volumePartitionType(int kind, int fatBits, quint64 firstSector, quint64 sectorCount, quint64 chsLimit)
{
    // Past the last sector CHS can name, only the LBA types tell the truth.
    const bool beyondChs = sectorCount == 0 || firstSector + sectorCount > chsLimit;
    switch (kind) {
    case FsFat:
        // FAT12 has no LBA type of its own here, so it keeps 0x01 wherever it lies.
        if (fatBits == 12)
            return 0x01;
        if (fatBits == 32)
            return beyondChs ? 0x0C : 0x0B;
        if (beyondChs)
            return 0x0E;
        // The older type 0x04 is for FAT16 volumes whose sector count fits in 16 bits: 65535
        // sectors give 0x04, 65536 give 0x06.
        return sectorCount < 65536 ? 0x04 : 0x06;
    case FsFat32:
        return beyondChs ? 0x0C : 0x0B;
    case FsExFat:
    case FsNtfs:
        return 0x07;
    default:
        return 0;
    }
}

// Works out the FAT width, 12, 16 or 32, from the layout fields of a boot sector, or 0 when the
// sector is too short or does not describe a plausible FAT volume. The fields are little-endian
// and some are unaligned, hence the byte-wise reads.
int fatBitsOfBootSector(const QByteArray& sector)
{
    if (sector.size() < 512)
        return 0;
    const auto* b = reinterpret_cast<const uchar*>(sector.constData());
    const quint32 bytesPerSector = qFromLittleEndian<quint16>(b + 11);
    const quint32 perCluster = b[13];
    const quint32 reserved = qFromLittleEndian<quint16>(b + 14);
    const quint32 fats = b[16];
    const quint32 rootEntries = qFromLittleEndian<quint16>(b + 17);
    const quint16 total16 = qFromLittleEndian<quint16>(b + 19);
    const quint16 fat16 = qFromLittleEndian<quint16>(b + 22);
    // A zero 16-bit field means the value did not fit and stands in the 32-bit field. The same
    // holds for the FAT size below, where FAT32 leaves the short field zero.
    const quint64 total = total16 ? total16 : qFromLittleEndian<quint32>(b + 32);
    const quint64 fatSize = fat16 ? fat16 : qFromLittleEndian<quint32>(b + 36);
    const bool powerOfTwo = perCluster && !(perCluster & (perCluster - 1));
    // These tests also guard the arithmetic below: perCluster and bytesPerSector are divisors and
    // must not be zero.
    if (b[510] != 0x55 || b[511] != 0xAA || bytesPerSector < 512 || bytesPerSector > 4096
        || (bytesPerSector & (bytesPerSector - 1)) || !powerOfTwo || !reserved || !fats || !fatSize)
        return 0;
    // Directory entries take 32 bytes each, rounded up to whole sectors: 512 entries in 512-byte
    // sectors need 32. FAT32 has no fixed root directory, so its 0 entries give 0.
    const quint64 rootSectors = (quint64(rootEntries) * 32 + bytesPerSector - 1) / bytesPerSector;
    const quint64 meta = reserved + quint64(fats) * fatSize + rootSectors;
    // The difference below is unsigned; without this test a volume smaller than its own metadata
    // would wrap to a huge cluster count.
    if (total <= meta)
        return 0;
    // The width follows from the cluster count alone.
    const quint64 clusters = (total - meta) / perCluster;
    if (clusters < 4085)
        return 12;
    return clusters < 65525 ? 16 : 32;
}

// Brings the type byte of a partition's MBR entry in line with the file system now on it. True
// means the entry was rewritten and a backup is due. False means either that nothing was changed
// or that the writer refused; a refusal fills why, if the caller gave one.
bool matchPartitionType(NodePartition* node, QString* why)
{
    CPartition* partition = node ? node->partition() : nullptr;
    CDevice* device = node ? node->device() : nullptr;
    const quint8 wanted = wantedTypeAfterFormat(partition, device);
    // A wanted type other than 0 also proves that partition and device are not null, so neither is
    // tested again below.
    if (!wanted)
        return false;
    PartitionEntryInfo entry;
    partition->GetTableEntry(&entry);
    // An MBR entry sits 32 bytes into the record; its type is byte 4.
    if (entry.bytes[36] == wanted)
        return false;
    CPartMan* writer = device->GetPartMan();
    if (!writer)
        return false;
    int detail = 0;
    // Start and size are passed back unchanged: the writer's resize is used here to change the
    // type alone.
    const KernelError status = writer->ResizePartition(partition, partition->GetFirstSector(),
                                                       partition->GetTotalSectors(), wanted, false, nullptr, &detail);
    if (status == KernelErrorValid)
        return true;
    if (why)
        *why = tagTr("The partition type could not be set to 0x%1: %2")
                   .arg(wanted, 2, 16, QLatin1Char('0'))
                   .arg(kernelStatus(status, detail, writer));
    return false;
}

// The FAT width to expect before the volume exists, so that the table entry can be written first.
// 0 means the kind is not FAT.
int plannedFatBits(int kind, quint32 sectorSize, quint32 physicalSectorSize, quint64 sectorCount)
{
    if (kind == FsFat32)
        return 32;
    if (kind != FsFat)
        return 0;
    // The format job takes FAT12 where the FAT16 rules allow no cluster size.
    return GetValidClusterSizesEx(FsFat, sectorSize, physicalSectorSize, sectorCount) ? 16 : 12;
}

// ---- InitializeDisk ----

InitializeDisk::InitializeDisk(Options* owner) : Job(stateTr("Create Master Boot Record"), owner) {}

QIcon InitializeDisk::actionIcon() const
{
    QIcon icon;
    const QString name = style == 1 ? QStringLiteral("sync") : QStringLiteral("info");
    icon.addFile(QStringLiteral(":/part/") + name);
    icon.addFile(QStringLiteral(":/part/32/") + name);
    icon.addFile(QStringLiteral(":/part/48/") + name);
    return icon;
}

// Back to "no style chosen": 0 is the starting value, and the chosen style has to be set again
// before execute().
void InitializeDisk::reset()
{
    ActionState::reset();
    style = 0;
    clearTable = false;
    // Back to the values the options start with: the page shows these boxes
    // as the user's defaults.
    bootstrapCode = true;
    updateSerial = true;
    serial = -1;
}

// Writes a new partition table in one of two ways, picked by the operation flag in the options:
// Initialize writes a table of the chosen style, ConvertStyle replaces the old style with an empty
// GPT or an MBR holding one partition. Errors end in setError() and do not leave the method, so
// the caller has to look at the result.
void InitializeDisk::execute()
{
    // A job that already has a result is not run a second time; the same guard opens the other
    // execute() methods.
    if (result())
        return;
    try {
        Options* options = nullptr;
        NodeDevice* device = nullptr;
        CPartMan* writer = tableWriter(this, &options, &device);
        const int current = device->partitionStyle();
        // Nothing has been written at this point, so asking for the style the disk already has
        // leaves it untouched.
        if (style == current)
            throw GenericError(stateTr("Device %1 already initialized as %2").arg(device->title(), styleName(current)),
                               4);
        int detail = 0;
        KernelError status = KernelErrorValid;
        if (options->isSet(Operation::Initialize)) {
            if (style == PartitioningGpt) {
                status = writer->InitializeGPT(bootstrapCode, clearTable, updateSerial, serial, &detail);
                if (status != KernelErrorValid)
                    throw GenericError(stateTr("Unable to %1: %2.").arg(title(), kernelStatus(status, detail, writer)),
                                       0);
            } else if (style == PartitioningMbr) {
                // A disk without a table has no entries to keep: what sector 0
                // holds there is no table, so the new one starts empty.
                const bool clear = clearTable || current == PartitioningRaw;
                status = writer->InitializeMBR(bootstrapCode, clear, updateSerial, serial, &detail);
                if (status != KernelErrorValid)
                    throw GenericError(stateTr("Unable to %1: %2").arg(title(), kernelStatus(status, detail, writer)),
                                       0);
            } else {
                throw GenericError(stateTr("Unable to initialize disk as %1").arg(styleName(style)), 0);
            }
            complete(0x01, stateTr("Device %1 has been initialized as %2").arg(device->title(), styleName(style)));
        } else if (options->isSet(Operation::ConvertStyle)) {
            if (style == PartitioningGpt) {
                status = writer->InitializeEmptyGPT(bootstrapCode, updateSerial, serial, &detail);
            } else if (style == PartitioningMbr) {
                // The one partition is for a FAT volume: its type says which FAT.
                const quint8 type = volumePartitionType(
                    FsFat, plannedFatBits(FsFat, device->sectorSize(), device->physicalSectorSize(), partitionSize),
                    partitionStart, partitionSize, chsLimitOf(device->sectorsPerTrack(), device->tracksPerCylinder()));
                status = writer->InitializeWithPartition(bootstrapCode, updateSerial, serial, partitionStart,
                                                         partitionSize, type, true, nullptr, &detail);
            } else {
                throw GenericError(stateTr("Unable to convert partition style: '%1'").arg(styleName(style)), 0);
            }
            if (status != KernelErrorValid)
                throw GenericError(
                    stateTr("Unable to convert partition style: %1.").arg(kernelStatus(status, detail, writer)), 0);
            complete(0x01, stateTr("Device %1 partitioning style has been converted to %2")
                               .arg(device->title(), styleName(style)));
        }
    } catch (const GenericError& error) {
        setError(error);
    }
}

// Without a root it makes a free-standing group and returns it, so the caller then holds the only
// pointer to it.
PropertyItem* InitializeDisk::fillProperties(PropertyItem* root)
{
    PropertyItem* group = root ? root->addGroup(title()) : new PropertyItem(title());
    group->addItem(stateTr("Partition Style"), styleName(style));
    group->addYesNo(stateTr("Clear primary partition table"), clearTable, 0);
    group->addYesNo(stateTr("Create typical Bootstrap code"), bootstrapCode, 1);
    group->addYesNo(stateTr("Update Serial"), updateSerial, 1);
    group->addItem(stateTr("New Serial"), QString::number(quint32(serial)));
    return group;
}

// ---- CreatePartition ----

CreatePartition::CreatePartition(Options* owner) : Job(stateTr("Create Partition"), owner) {}

QIcon CreatePartition::actionIcon() const
{
    return iconOf(Operation::Create);
}

void CreatePartition::reset()
{
    ActionState::reset();
    firstSector = 0;
    sectorCount = 0;
    primary = true;
    fileSystem = FsUnknown;
}

// Makes the partition through the disk's writer, then looks for its node in the tree and keeps it
// in created for the steps that follow. It succeeds only when both are done: a partition whose
// node cannot be found is reported as an error.
void CreatePartition::execute()
{
    if (result())
        return;
    try {
        Options* options = nullptr;
        NodeDevice* device = nullptr;
        CPartMan* writer = tableWriter(this, &options, &device);
        // Free space inside an extended partition needs room for the logical
        // partition's own record before it: the writer leaves that gap (and
        // keeps the alignment) itself, so the start is not moved here too.
        quint8 type = FileSystemToPartitionType(fileSystem);
        // A partition made for a volume gets the type of the file system the
        // operation formats it with.
        const FormatVolume& format = options->formatVolume;
        // Only an MBR entry is refined this way, and only when the same operation also formats the
        // partition. If volumePartitionType() knows no type for the file system, the type found
        // above stays.
        if (fileSystem == FsFat && format.use && options->isSet(Operation::Create)
            && device->partitionStyle() == PartitioningMbr) {
            const int bits =
                plannedFatBits(format.fileSystem, device->sectorSize(), device->physicalSectorSize(), sectorCount);
            if (const quint8 wanted =
                    volumePartitionType(format.fileSystem, bits, firstSector, sectorCount,
                                        chsLimitOf(device->sectorsPerTrack(), device->tracksPerCylinder())))
                type = wanted;
        }
        // Filled by the writer with the new partition; the search below still works by position if
        // it stays null.
        CPartition* made = nullptr;
        int detail = 0;
        const KernelError status = writer->CreatePartition(firstSector, sectorCount, type, true, &made, &detail);
        if (status != KernelErrorValid)
            throw GenericError(stateTr("Unable to create partition: %1").arg(kernelStatus(status, detail, writer)), 0);
        // The writer may have moved the start on (the record's gap, the
        // alignment): the new partition is the one that starts in the range.
        created = nullptr;
        NodeCoreList parts;
        allPartitions(device, parts);
        for (NodeCore* node : parts) {
            auto* part = dynamic_cast<NodePartition*>(node);
            // An extended partition is what was made only when one was asked for.
            if (!part || part->isPartitionKind(PartitionKind::Unallocated)
                || part->isPartitionKind(PartitionKind::Extended) != (fileSystem == FsExtended))
                continue;
            // The writer's own pointer wins over position: it replaces an earlier in-range match,
            // and a later in-range node cannot replace it.
            const bool same = made && part->partition() == made;
            // For 204800 sectors asked for at 2048, a start from 2048 up to 206847 counts, so a
            // start moved on to 4096 is still found.
            const bool inRange = part->startSector() >= firstSector && part->startSector() < firstSector + sectorCount;
            if (same || (!created && inRange))
                created = part;
        }
        const quint64 start = created ? created->startSector() : firstSector;
        ApplicationLog::log(QStringLiteral("PART %1 %2+%3").arg(created ? created->title() : QStringLiteral("-"))
                                .arg(start)
                                .arg(created ? created->sectorCount() : 0),
                            1, 0x8000);
        if (!created)
            throw GenericError(stateTr("Unable to create partition: %1")
                                   .arg(GetKernelErrorText(KernelErrorPartitionNotFound, 0)),
                               0);
        complete(0x01, QString());
    } catch (const GenericError& error) {
        setError(error);
        // The error is recorded and also thrown on, unlike in the other execute() methods here,
        // which keep it to themselves. A caller has to be ready to catch it.
        throw;
    }
}

// Adds nothing and returns null without a root, where InitializeDisk would make a group of its
// own.
PropertyItem* CreatePartition::fillProperties(PropertyItem* root)
{
    if (!root)
        return nullptr;
    QString what;
    // Once the partition exists, its place in the tree decides the wording: a partition inside
    // another one is a volume. Before that the primary flag does.
    if (created && dynamic_cast<NodePartition*>(created->parent()))
        what = stateTr("Volume");
    else
        what = primary ? stateTr("Primary Partition") : stateTr("Extended Partition");
    PropertyItem* item = root->addItem(stateTr("Create new"), what);
    const QLocale english(QLocale::English);
    item->addItem(stateTr("Offset, sectors"), english.toString(firstSector));
    Options* options = optionsOf(this);
    // Sectors are shown when the user chose them and also when there are no options to ask.
    // Otherwise the size is turned into bytes first: 204800 sectors of 512 bytes are 104857600.
    if (!options || options->useSectors)
        item->addItem(stateTr("Size, %1").arg(stateTr("sectors")), english.toString(sectorCount));
    else
        item->addItem(stateTr("Size, %1").arg(stateTr("Mb")),
                      FormatSize(quint64(options->formatVolume.sectorSize()) * sectorCount));
    return item;
}

// ---- CreateVirtual ----

CreateVirtual::CreateVirtual(Options* owner) : Job(stateTr("Create virtual"), owner) {}

QIcon CreateVirtual::actionIcon() const
{
    return iconOf(virtualPartition ? Operation::VirtualPartition : Operation::VirtualDisk);
}

// ---- FormatVolume ----

FormatVolume::FormatVolume(Options* owner) : Job(stateTr("Format Volume"), owner) {}

QIcon FormatVolume::actionIcon() const
{
    return iconOf(Operation::Format);
}

// Does not fail for want of context: 1 without options, so that a product stays a plain sector
// count, and 512 without a device.
quint32 FormatVolume::sectorSize() const
{
    Options* options = optionsOf(this);
    if (!options)
        return 1;
    return options->device() ? options->device()->sectorSize() : 512;
}

quint64 FormatVolume::sectorCount() const
{
    auto* options = dynamic_cast<ProcessingOptions*>(owner());
    return options && options->device() ? options->device()->sectorCount() : 0;
}

// Presets the job from the volume that is on the drive now, so that a format keeps its file
// system, label and cluster size unless the user changes them. Without a drive the neutral values
// set first remain.
void FormatVolume::reset()
{
    ActionState::reset();
    clusterShift = 0;
    label.clear();
    fileSystem = 0;
    quick = true;
    NodeDrive* drive = ownerDrive(this);
    if (!drive)
        return;
    fileSystem = drive->fileSystemType();
    label = drive->volume() ? drive->volume()->GetLabel() : QString();
    const quint32 bytes = sectorSize();
    if (bytes && drive->volume()) {
        // The shift is the power of two of the sectors per cluster: 4096-byte clusters on 512-byte
        // sectors are 8 sectors, so the shift is 3. A count that is no power of two matches
        // nothing and leaves 0.
        const quint32 perCluster = drive->volume()->GetClusterSize() / bytes;
        for (quint8 p = 0; p < 32; ++p) {
            if ((quint32(1) << p) == perCluster) {
                clusterShift = p;
                break;
            }
        }
    }
}

FormatVolume::Tag::Tag(Options* owner, NodeCore* target) : ProcessTag(owner, ProcessFormatVolume, target)
{
    ApplicationLog::log(QStringLiteral("PROC-TAG %1").arg(target ? target->title() : QString()), 1, 0x8000);
}

// Starts the format process, or returns null and keeps the reason in m_refusal for complete() to
// report. The order matters: the owner is proven to be Options before its format settings are
// read, and the label is checked before anything is started.
CProcess* FormatVolume::Tag::start()
{
    m_refusal = startRefusal(*this, m_job);
    if (!m_refusal.isEmpty())
        return nullptr;
    auto* node = dynamic_cast<NodePartition*>(target());
    if (!node || !node->partition()) {
        m_refusal = tagTr("Invalid process context to start");
        return nullptr;
    }
    applyRetryCount(*this);
    const FormatVolume& job = dynamic_cast<Options*>(owner())->formatVolume;
    // The kernel refuses these too; this says which characters.
    const QString badLabel = CheckVolumeLabel(job.fileSystem, job.label, false);
    if (!badLabel.isEmpty()) {
        m_refusal = tagTr("Unable to format with the label '%1': %2").arg(job.label, badLabel);
        return nullptr;
    }
    // The settings are handed over here, at the start.
    m_job = static_cast<CProcess*>(Thread_FormatVolume::Start(node->partition(), FileSystemKind(job.fileSystem),
                                                             job.clusterShift, job.label, job.quick));
    return m_job;
}

void FormatVolume::Tag::complete(quint8 result, const QString& message)
{
    // The kernel says "Failed to start" for every refusal; ours says why.
    const QString text = !m_job && !m_refusal.isEmpty() ? m_refusal : message;
    // Has to come first, because the test below reads the stored result back. The parameter named
    // result hides the method, hence this->result().
    ProcessTag::complete(result, text);
    Options* options = dynamic_cast<Options*>(owner());
    auto* node = dynamic_cast<NodePartition*>(target());
    // The boot sector is worth reading only after a process really ran and left none of the 0x7C
    // bits in the result.
    if (options && node && m_job && (this->result() & 0x7C) == 0) {
        QString why;
        // The new table entry goes to the device's backup like every other.
        if (matchPartitionType(node, &why))
            options->saveBackup();
        else if (!why.isEmpty())
            log(why, 4);
    }
    // Done after a failed or refused format too, and waited for, so the node is brought up to date
    // before the job itself is marked complete.
    if (NodeCore* populated = target())
        Threads::NodeTagged::runAndWait(populated, true, false);
    if (options)
        options->formatVolume.complete(result, text);
}

// ---- VolumeLetter ----

VolumeLetter::VolumeLetter(Options* owner) : Job(stateTr("Set volume letter"), owner) {}

// 255 stands for no letter. A drive's letter replaces it only when its index is one of the 26.
void VolumeLetter::reset()
{
    ActionState::reset();
    letter = 255;
    if (NodeDrive* drive = ownerDrive(this)) {
        // As an unsigned number a negative index becomes very large, -1 turning into 4294967295,
        // so the single test below rejects both ends.
        const quint32 index = quint32(drive->letterIndex());
        if (index < 26)
            letter = qint32(index);
    }
}

void VolumeLetter::execute()
{
    // A job that is not wanted is closed with the code 0x80 and touches nothing, not even the node
    // lookup. The label and active jobs do the same.
    if (!use) {
        complete(0x80, QString());
        return;
    }
    if (result())
        return;
    try {
        NodePartition* partition = attributeTarget(this);
        partition->setVolumeLetter(quint8(letter));
        // Index 2 is shown as C. Anything outside 0 to 25, such as the 255 from reset(), is shown
        // as none.
        const QString shown = letter >= 0 && letter < 26 ? QString(QChar('A' + letter)) : stateTr("none");
        complete(0x01, stateTr("Volume Letter assigned as: '%1'").arg(shown));
    } catch (const GenericError& error) {
        setError(error);
    }
}

// ---- VolumeLabel ----

VolumeLabel::VolumeLabel(Options* owner) : Job(stateTr("Set volume label"), owner) {}

QIcon VolumeLabel::actionIcon() const
{
    return iconOf(Operation::Attributes);
}

void VolumeLabel::reset()
{
    ActionState::reset();
    label.clear();
    if (NodeDrive* drive = ownerDrive(this))
        label = drive->volume() ? drive->volume()->GetLabel() : QString();
}

void VolumeLabel::execute()
{
    if (!use) {
        complete(0x80, QString());
        return;
    }
    if (result())
        return;
    try {
        attributeTarget(this)->setVolumeLabel(label);
        complete(0x01, stateTr("Volume Label assigned: '%1'").arg(label));
    } catch (const GenericError& error) {
        setError(error);
    }
}

// The kind whose label rules apply, or FsUnknown when no volume is there or will be made.
int VolumeLabel::fileSystem() const
{
    // Creating: the volume the format makes; otherwise the drive's own.
    Options* options = optionsOf(this);
    if (options && options->isSet(Operation::Create))
        return options->formatVolume.use ? options->formatVolume.fileSystem : int(FsUnknown);
    NodeDrive* drive = ownerDrive(this);
    return drive ? drive->fileSystemType() : int(FsUnknown);
}

// Tells why a label cannot be set, or returns an empty string when it can. When creating, the
// planned format is judged, since there is no volume yet; otherwise the volume on the drive.
QString VolumeLabel::unsupportedReason() const
{
    Options* options = optionsOf(this);
    if (options && options->isSet(Operation::Create)) {
        if (!options->formatVolume.use)
            return stateTr("A new partition gets a label when it is formatted");
        return HasVolumeLabelWriter(fileSystem()) ? QString() : stateTr("Labels of this file system cannot be set");
    }
    NodeDrive* drive = ownerDrive(this);
    // Tested before the file system, so the last check can use the volume without a test of its
    // own.
    if (!drive || !drive->volume())
        return stateTr("The partition holds no volume to label");
    const int kind = drive->fileSystemType();
    if (!HasVolumeLabelWriter(kind))
        return stateTr("Labels of %1 volumes cannot be set here").arg(GetFileSystemName(uint(kind)));
    if (drive->volume()->IsFoundVolume())
        return stateTr("A volume found by a scan is never written");
    return QString();
}

QString VolumeLabel::labelProblem(const QString& text) const
{
    const int kind = fileSystem();
    // A file system without a label writer gives no problem text here; unsupportedReason()
    // accounts for that case.
    return HasVolumeLabelWriter(kind) ? CheckVolumeLabel(kind, text) : QString();
}

// ---- ActivePartition ----

ActivePartition::ActivePartition(Options* owner) : Job(stateTr("Set active partition"), owner)
{
    // A new job is set to mark the partition active; reset() replaces this with the state the
    // drive has now.
    use = true;
}

QIcon ActivePartition::actionIcon() const
{
    return iconOf(Operation::SetActive);
}

void ActivePartition::reset()
{
    ActionState::reset();
    use = false;
    clearMark = false;
    if (NodeDrive* drive = ownerDrive(this))
        use = drive->isActivePartition();
}

// Two flags give three outcomes: use sets the mark, clearMark without use takes it away, and
// neither closes the job with 0x80. When both are set, use wins.
void ActivePartition::execute()
{
    if (!use && !clearMark) {
        complete(0x80, QString());
        return;
    }
    if (result())
        return;
    try {
        NodePartition* partition = attributeTarget(this);
        if (!use) {
            // A partition already in the wanted state is left alone and reported as skipped, so
            // the table is not written for nothing. The branch that sets the mark does the same.
            if (!partition->isPartitionKind(PartitionKind::Active)) {
                complete(0x20, stateTr("Changing active partition has been skipped"));
                return;
            }
            // The title is read before the change, so nothing is asked of the node after it.
            const QString name = partition->title();
            partition->setActive(false);
            complete(0x01, stateTr("Partition %1 is no longer active").arg(name));
            return;
        }
        if (partition->isPartitionKind(PartitionKind::Active)) {
            complete(0x20, stateTr("Changing active partition has been skipped"));
            return;
        }
        const QString name = partition->title();
        partition->setActive(true);
        complete(0x01, stateTr("Partition %1 has been set as %2").arg(name, stateTr("Active")));
    } catch (const GenericError& error) {
        setError(error);
    }
}

// ---- ConvertPartitonTable ----

ConvertPartitonTable::ConvertPartitonTable(Options* owner) : Job(stateTr("Convert Partition Table"), owner)
{
}

QIcon ConvertPartitonTable::actionIcon() const
{
    return iconOf(Operation::ConvertTable);
}

void ConvertPartitonTable::reset()
{
    ActionState::reset();
    style = 0;
}

// Changes the table's style through the writer's own conversion, where InitializeDisk writes a new
// table. The target has to be set beforehand: the 0 left by reset() is not a style this method
// converts to.
void ConvertPartitonTable::execute()
{
    if (result())
        return;
    try {
        Options* options = nullptr;
        NodeDevice* device = nullptr;
        CPartMan* writer = tableWriter(this, &options, &device);
        const int current = device->partitionStyle();
        if (style == current)
            throw GenericError(stateTr("Device %1 already initialized as %2").arg(device->title(), styleName(current)),
                               4);
        int detail = 0;
        // Needs no starting value: the branch that does not assign it throws.
        KernelError status;
        if (style == PartitioningGpt)
            status = writer->ConvertToGPT(&detail);
        else if (style == PartitioningMbr)
            status = writer->ConvertToMBR(&detail);
        else
            throw GenericError(stateTr("Unable to convert partition table (%1)").arg(styleName(style)), 0);
        // A refused conversion is a failure with the writer's reason, never a success.
        if (status != KernelErrorValid)
            throw GenericError(stateTr("Unable to convert partition table to %1: %2.")
                                   .arg(styleName(style), kernelStatus(status, detail, writer)),
                               0);
        // Success carries no text of its own.
        complete(0x01, QString());
    } catch (const GenericError& error) {
        setError(error);
    }
}

// ---- ResizePartiton ----

ResizePartiton::ResizePartiton(Options* owner) : Job(stateTr("Resize Partition"), owner) {}

QIcon ResizePartiton::actionIcon() const
{
    return iconOf(Operation::Format);
}

void ResizePartiton::reset()
{
    ActionState::reset();
    // Any negative size means that none has been chosen; start() refuses to run with it.
    newSize = -1;
}

ResizePartiton::Tag::Tag(Options* owner, NodeCore* target) : ProcessTag(owner, ProcessResizeVolume, target) {}

CProcess* ResizePartiton::Tag::start()
{
    m_refusal = startRefusal(*this, m_job);
    if (!m_refusal.isEmpty())
        return nullptr;
    Options* options = dynamic_cast<Options*>(owner());
    // Safe to use without a null test, as startRefusal() has just proven the owner's type.
    NodeDrive* drive = options->driveNode();
    if (!drive || !drive->volume()) {
        m_refusal = tagTr("Invalid process context to start");
        return nullptr;
    }
    // Stops the -1 from reset() before the unsigned cast below, which would turn it into
    // 18446744073709551615.
    if (options->resizePartition.newSize < 0) {
        m_refusal = tagTr("No new size has been chosen");
        return nullptr;
    }
    applyRetryCount(*this);
    m_job = static_cast<CProcess*>(
        Thread_ResizeVolume::Start(drive->volume(), quint64(options->resizePartition.newSize)));
    return m_job;
}

// Works like the format tag's complete(): a stored refusal replaces the kernel's general message,
// the tag's own result is set before it is tested, and the job in the options is completed last,
// after the backup.
void ResizePartiton::Tag::complete(quint8 result, const QString& message)
{
    const QString text = !m_job && !m_refusal.isEmpty() ? m_refusal : message;
    ProcessTag::complete(result, text);
    Options* options = dynamic_cast<Options*>(owner());
    // The partition entry moved with the volume: its record goes to the backup.
    if (options && m_job && (this->result() & 0x7C) == 0)
        options->saveBackup();
    if (options)
        options->resizePartition.complete(result, text);
}

}

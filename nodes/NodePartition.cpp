/*
 * Ties a tree node to a partition owned by the kernel and builds the children below it: a volume
 * node, the results of a scan, or nodes for the partitions inside. Binding goes through
 * setStorage, which derives the kind bits from the kernel object and then runs a population,
 * unless an extended partition already has its children. The kind bits, the volume node and the
 * cached texts are shared state that nearly every query reads. The kernel pointer is null between
 * a detach and the next binding, so the geometry then answers 0. The volume node is held both as a
 * member and in the child list, and the two must change together.
 */
#include "NodePartition.h"

#include "ApplicationLog.h"
#include "FileIcon.h"
#include "GenericError.h"
#include "Kernel/CDevice.h"
#include "Kernel/CPartMan.h"
#include "Kernel/CPartition.h"
#include "Kernel/CVolume.h"
#include "Kernel/KernelHelpers.h"
#include "Kernel/KernelTexts.h"
#include "NodeDevice.h"
#include "NodeScanner.h"
#include "NodeDrive.h"
#include "NodeRoot.h"
#include "NodeText.h"
#include "Population.h"
#include "TextFunctions.h"

namespace {
// The kind bits that follow from the kernel's partition type. recomputeKind clears them as a group
// before it sets the one that fits, so a new bit of this sort must be added here too, or it would
// outlive a change of type.
constexpr quint32 kFsBits = PartitionKind::Extended | PartitionKind::Unallocated | PartitionKind::Damaged |
                            PartitionKind::Reserved | PartitionKind::Ldm;

// Null for a null node and for children that are no partitions, such as a volume or scan node, so
// loops over mixed children can skip on the result.
NodePartition* asPartition(NodeCore* node)
{
    return node && node->testAny(+NodeAttr::Partition) ? dynamic_cast<NodePartition*>(node) : nullptr;
}
}

NodePartition::NodePartition(cStorage* partition, NodeStatic* parent) : NodeStorage(+NodeAttr::Partition, parent)
{
    // Binding also runs the first population. Virtual calls made from here reach this class's own
    // versions, not those of a derived class, because the derived part does not exist yet.
    setStorage(partition);
}

NodePartition::~NodePartition()
{
    // Sets m_scanner to null when the scanner was listed, so the delete below frees only an
    // unlisted one and never the same node twice.
    dropChildren();
    // A scanner child that was never listed is not in the child list.
    delete m_scanner;
    m_scanner = nullptr;
    NodeStatic::reset(false);
    // Kept children are still in the child list, which deleted them.
    m_keptChildren.clear();
}

// ---- Binding to the kernel

void NodePartition::setStorage(cStorage* storage)
{
    // A storage that is no partition casts to null and therefore detaches the node, just as a null
    // argument does.
    auto* partition = dynamic_cast<CPartition*>(storage);
    // Views on the old partition or its volume read through objects that go.
    if (m_partition && partition != m_partition)
        if (NodeRoot* root = NodeRoot::ownerOf(this))
            root->announceStorageReplaced(this);
    // Set for the whole change of binding and cleared only once a partition is bound; a detached
    // node keeps it, which stops refreshTexts from dropping texts that could not be read again.
    m_attributes |= +NodeAttr::Invalidated;
    // The volume node reads a kernel volume that may go with the old partition, so it goes on
    // every call, even when the same partition is bound again.
    if (m_drive) {
        removeChild(m_drive);
        delete m_drive;
        m_drive = nullptr;
    }
    // m_kind still describes the previous binding here, since recomputeKind runs further down. A
    // new node has no kind bits yet, so it skips this block and gets its children from the
    // population instead.
    if (m_kind & (PartitionKind::Extended | PartitionKind::Ldm)) {
        if (m_partition && !partition) {
            // The kernel replaces the partitions inside too: the kept nodes
            // let go of theirs (and of their volumes) until they are bound again.
            m_keptChildren.clear();
            for (NodeCore* child : childList()) {
                if (NodePartition* node = asPartition(child)) {
                    // The start sector must be read before the node is detached, because
                    // startSector() answers 0 without a partition. An inner node that holds
                    // partitions itself keeps them in the same way when its turn comes.
                    m_keptChildren.insert(node->startSector(), node);
                    node->setStorage(nullptr);
                }
            }
            // Kind bits and child nodes stay as they are, so the next call with a partition enters
            // the branch below and can match the kept nodes.
            m_partition = nullptr;
            return;
        }
        if (!m_partition && partition) {
            for (int i = 0; i < partition->GetChildCount(); ++i) {
                cStorage* child = partition->GetChild(i);
                if (!child || child->GetKind() != StorageLevelPartition)
                    continue;
                // Nodes are matched by first sector, and take() gives null when none fits. With
                // nodes kept for 2048 and 411648 and new partitions at 2048 and 616448, the first
                // node is bound again, 616448 gets a new node, and 411648 stays in the map to be
                // deleted below.
                if (NodePartition* kept = m_keptChildren.take(child->GetFirstSector()))
                    kept->setStorage(child);
                else
                    appendChild(new NodePartition(child, this));
            }
            // Whatever was not taken has no partition any more. These nodes are still in the child
            // list, so each must leave it before it is deleted.
            for (NodePartition* gone : qAsConst(m_keptChildren)) {
                removeChild(gone);
                delete gone;
            }
            m_keptChildren.clear();
        }
    }
    m_partition = partition;
    if (!m_partition)
        return;
    // Needs the new m_partition, and must come before the test for an extended partition below,
    // which relies on the fresh kind.
    recomputeKind();
    setAttribute(+NodeAttr::Ready, m_partition->IsReady());
    m_attributes &= ~quint32(NodeAttr::Invalidated);
    // The children of an extended partition were bound again above, so it is finished. Other
    // kinds, and an extended partition not yet populated, go on to a population.
    if ((m_kind & PartitionKind::Extended) && testAny(+NodeAttr::Populated))
        return;
    Threads::NodeTagged::runAndWait(this, false, true);
}

bool NodePartition::onRaidDisk()
{
    // False as well when no device node can be found for the partition.
    auto* disk = dynamic_cast<NodeDevice*>(deviceNode());
    return disk && (disk->flags() & DeviceFlags::Raid);
}

void NodePartition::recomputeKind()
{
    // A partition directly under the device is primary; one whose parent is another storage, such
    // as an extended partition, counts as logical.
    m_kind |= m_partition->GetParent() == m_partition->GetDevice() ? PartitionKind::Primary : PartitionKind::Logical;
    // Volume and Mounted are left alone here: populate sets them and dropChildren clears them. A
    // type not named in the switch gets none of the cleared bits.
    m_kind &= ~kFsBits;
    switch (m_partition->GetType()) {
    case FsUnallocated: m_kind |= PartitionKind::Unallocated; break;
    case FsExtended: m_kind |= PartitionKind::Extended; break;
    case FsMetadataArea:
    case FsMsReserved: m_kind |= PartitionKind::Reserved; break;
    case FsDataArea: m_kind |= PartitionKind::Ldm; break;
    case FsUnknown: m_kind |= PartitionKind::Damaged; break;
    default: break;
    }
    m_kind &= ~quint32(PartitionKind::Dynamic | PartitionKind::Virtual | PartitionKind::Active);
    // Without a device node, Dynamic and Virtual stay clear. For a partition with a volume these
    // are first values only; populate replaces them with what the volume reports.
    if (auto* disk = dynamic_cast<NodeDevice*>(deviceNode())) {
        if (disk->flags() & DeviceFlags::Dynamic)
            m_kind |= PartitionKind::Dynamic;
        if (disk->flags() & (DeviceFlags::Virtual | DeviceFlags::DiskImage) || onRaidDisk())
            m_kind |= PartitionKind::Virtual;
    }
    if (m_partition->IsActive())
        m_kind |= PartitionKind::Active;
}

// ---- Children

void NodePartition::dropDrive()
{
    if (!m_drive)
        return;
    // The views must let go while the node still exists, so this comes before the removal.
    if (NodeRoot* root = NodeRoot::ownerOf(this))
        root->announceStorageReplaced(this);
    removeChild(m_drive);
    delete m_drive;
    m_drive = nullptr;
    // Without this the next ordinary population would return at once and the partition would stay
    // without its volume node. The Volume and Mounted bits remain until that population resets the
    // node.
    m_attributes &= ~quint32(NodeAttr::Populated);
}

void NodePartition::adoptDrive(NodeDrive* drive)
{
    // The caller must see to it that m_drive is null, or the earlier volume node would be left in
    // the child list with no member pointing to it. populate does so through its reset and its
    // test of m_drive.
    m_drive = drive;
    appendChild(drive);
}

void NodePartition::populate(Threads::NodeTag& tag)
{
    if (testAny(+NodeAttr::Populated) && !tag.isFullRefresh())
        return;
    // This deletes a scanner that an earlier population listed but spares one that scanNode has
    // made since. An ordinary refresh can therefore list the new scanner below, while a full
    // refresh discards that one too.
    reset(tag.isFullRefresh());
    if (tag.isFullRefresh()) {
        delete m_scanner;
        m_scanner = nullptr;
    }
    if (!m_partition)
        return;
    // Stays clear until the last line, so a population cut short by an exception is done again by
    // the next call instead of passing for complete.
    m_attributes &= ~quint32(NodeAttr::Populated);
    // An attached volume comes first: when there is one, neither the scan results nor the
    // partition's own children are listed.
    if (CVolume* attached = m_partition->GetAttachedVolume()) {
        adoptDrive(new NodeDrive(attached, this));
        m_kind |= PartitionKind::Volume | PartitionKind::Dynamic;
    } else if (m_scanner) {
        // The scan's results stand in for the partition's own children.
        m_scanner->populate(tag);
        appendChild(m_scanner);
    } else {
        for (int i = 0; i < m_partition->GetChildCount(); ++i) {
            cStorage* child = m_partition->GetChild(i);
            if (!child)
                continue;
            if (child->GetKind() == StorageLevelPartition) {
                auto* node = new NodePartition(child, this);
                Threads::NodeTag childTag(node, tag.isRecursive(), false);
                node->populate(childTag);
                // Listed only after its own population, so the child enters the list with its
                // children in place.
                appendChild(node);
            } else if (child->GetKind() == StorageLevelVolume && !m_drive) {
                // Only the first volume found gets a node; the test of m_drive passes over further
                // ones.
                adoptDrive(new NodeDrive(static_cast<CVolume*>(child), this));
                m_kind |= PartitionKind::Volume;
                m_kind = m_drive->hasGuidName() ? (m_kind | PartitionKind::Mounted)
                                                : (m_kind & ~quint32(PartitionKind::Mounted));
            }
        }
    }
    // From here the volume's state overrules what recomputeKind took from the disk. If the disk is
    // dynamic but the volume does not report it, the Dynamic bit is cleared.
    if (m_drive) {
        auto follow = [this](quint32 bit, bool on) { m_kind = on ? (m_kind | bit) : (m_kind & ~bit); };
        follow(PartitionKind::Dynamic, m_drive->testVolumeState(DeviceFlags::Dynamic));
        // A volume on an assembled disk still lies on its members.
        follow(PartitionKind::Virtual, m_drive->testVolumeState(DeviceFlags::Virtual) || onRaidDisk());
        const bool warning = m_drive->testAny(+NodeAttr::Warning);
        m_attributes = warning ? (m_attributes | NodeAttr::Warning) : (m_attributes & ~quint32(NodeAttr::Warning));
        const bool system = m_drive->testVolumeState(DeviceFlags::System);
        m_attributes = system ? (m_attributes | NodeAttr::System) : (m_attributes & ~quint32(NodeAttr::System));
        // text() looks in the cache first, so the partition shows the volume's warning as its own
        // information.
        if (warning)
            m_texts.insert(NodePropertyId::Info, m_drive->text(NodePropertyId::Info));
    }
    changed(tag.isFullRefresh());
    m_attributes |= +NodeAttr::Populated;
}

NodeScanner* NodePartition::scanNode()
{
    if (!m_scanner) {
        m_scanner = createScanNode();
        // populate returns early on a populated node, so the flag must go for the new scanner to
        // be listed. Later calls return the same scanner and leave the flag alone.
        m_attributes &= ~quint32(NodeAttr::Populated);
    }
    return m_scanner;
}

NodeScanner* NodePartition::createScanNode() { return NodeScanner::create(this); }

void NodePartition::dropChildren()
{
    // A scanner not yet listed is spared, because it is waiting for the population that will list
    // it.
    if (m_scanner && children().contains(m_scanner)) {
        removeChild(m_scanner);
        delete m_scanner;
        m_scanner = nullptr;
    }
    // Handled before the bulk delete, which would otherwise free the node and leave m_drive
    // pointing at it.
    if (m_drive) {
        removeChild(m_drive);
        delete m_drive;
        m_drive = nullptr;
    }
    // Both bits describe the volume node that has just gone; the next population sets them again
    // if there is a volume.
    m_kind &= ~quint32(PartitionKind::Volume | PartitionKind::Mounted);
    qDeleteAll(takeChildren());
}

void NodePartition::reset(bool deep)
{
    // A shallow reset must not leave a volume node nobody owns.
    dropChildren();
    NodeStorage::reset(deep);
}

// ---- States

quint32 NodePartition::storageState() const
{
    // The volume node is usually among the children as well. Adding its bits twice does no harm,
    // as they are only joined by "or".
    quint32 word = m_drive ? m_drive->volumeState() : 0;
    for (NodeCore* child : children()) {
        if (NodePartition* node = asPartition(child))
            word |= node->storageState();
        else if (auto* drive = dynamic_cast<NodeDrive*>(child))
            word |= drive->volumeState();
    }
    // Free space has no volume to report that it can be wiped, so the bit is granted here, except
    // on a dynamic disk.
    const bool freeSpace = (m_kind & PartitionKind::Unallocated) && !(m_kind & PartitionKind::Dynamic);
    word = (word & DeviceFlags::Wipeable) || freeSpace ? (word | DeviceFlags::Wipeable)
                                                       : (word & ~quint32(DeviceFlags::Wipeable));
    // Erasable is the default without a volume: a basic partition with no volume node gets the
    // bit. With a volume, the joined states must contain it, and a dynamic partition loses it in
    // either case.
    const bool notErasable = (m_drive && !(word & DeviceFlags::Erasable)) || (m_kind & PartitionKind::Dynamic);
    word = notErasable ? (word & ~quint32(DeviceFlags::Erasable)) : (word | DeviceFlags::Erasable);
    return word;
}

quint32 NodePartition::attributes() const
{
    quint32 word = m_attributes;
    // These four states rise from the children, so work queued on a volume also shows on its
    // partition, and through it on an extended partition around it.
    for (NodeCore* child : children())
        word |= child->attributes() & (NodeAttr::Modified | NodeAttr::Busy | NodeAttr::Queued | NodeAttr::System);
    const bool busy = word & (NodeAttr::Queued | NodeAttr::Busy);
    word = busy ? (word & ~quint32(NodeAttr::Ready)) : (word | NodeAttr::Ready);
    // One of these bits is enough, since testStorageState asks for any of the mask, whereas
    // isPartitionKind asks for all of it.
    if (testStorageState(DeviceFlags::Optical | DeviceFlags::System | DeviceFlags::NotReady | DeviceFlags::StartUp |
                         DeviceFlags::UnknownKind))
        word |= +NodeAttr::ReadOnly;
    return word;
}

quint64 NodePartition::freeSpaceAfter() const
{
    if (!m_partition)
        return 0;
    cStorage* holder = m_partition->GetParent();
    if (!holder)
        return 0;
    // The bound keeps i + 1 valid. The last partition is never matched and falls through to 0, as
    // nothing follows it. The result is in the unit of size(), not in sectors.
    for (int i = 0; i + 1 < holder->GetChildCount(); ++i) {
        if (holder->GetChild(i) != m_partition)
            continue;
        auto* next = dynamic_cast<CPartition*>(holder->GetChild(i + 1));
        return next && next->GetType() == FsUnallocated ? next->GetTotalSize() : 0;
    }
    return 0;
}

DiskArea NodePartition::area() const
{
    if (!m_partition)
        return DiskArea(0, 0);
    auto* disk = dynamic_cast<CDevice*>(m_partition->GetDevice());
    const quint64 first = startSector();
    const quint64 count = sectorCount();
    // Free space of 8 MB or less is returned whole, because the margins could use it up.
    if ((m_kind & PartitionKind::Unallocated) && disk && sizeMB() > 8) {
        const quint32 bytes = disk->GetSectorSize();
        // With 512-byte sectors the margin is 8388608 / 512 = 16384 sectors. Free space from 34
        // with 1000000 sectors, on a disk of 1000034, then starts at 2048 and ends before 983650,
        // which leaves 981602 sectors. A disk smaller than the margin gives an empty area.
        const quint64 margin = bytes ? 8388608 / bytes : 0;
        const quint64 start = qMax<quint64>(first, 2048);
        const quint64 total = disk->GetTotalSectors();
        const quint64 end = qMin<quint64>(first + count, total > margin ? total - margin : 0);
        return end > start ? DiskArea(start, end - start) : DiskArea(start, 0);
    }
    return DiskArea(first, count);
}

// ---- Looking up children

void NodePartition::collectPartitions(NodeCoreList& list, quint8 filter) const
{
    for (NodeCore* child : children()) {
        NodePartition* node = asPartition(child);
        if (!node)
            continue;
        // All three bits of 0xe together list every partition, while of these only 0x8 means
        // something alone. So 0x18 lists free space and partitions with a volume, and 0x6 lists
        // nothing. Only direct children are looked at.
        const bool all = (filter & 0xe) == 0xe;
        const bool free = (filter & 0x8) && node->isPartitionKind(PartitionKind::Unallocated);
        const bool withVolume = (filter & 0x10) && (node->m_kind & (PartitionKind::Volume | PartitionKind::Mounted));
        if (all || free || withVolume)
            list << node;
    }
}

void NodePartition::collectDrives(NodeCoreList& list) const
{
    // Goes into inner partitions at any depth. The list may already hold entries, and a volume
    // node found in it is not added again.
    for (NodeCore* child : children()) {
        if (NodePartition* node = asPartition(child))
            node->collectDrives(list);
        else if (child->testAny(+NodeAttr::Drive) && !list.contains(child))
            list << child;
    }
}

void NodePartition::raidMemberDevices(NodeCoreList& list) const
{
    if (m_drive)
        m_drive->raidMemberDevices(list);
    else
        NodeDrive::addAssemblyMembers(this, list);
}

NodePartition* NodePartition::partitionAt(quint64 sector, bool inside) const
{
    for (NodeCore* child : children()) {
        NodePartition* node = asPartition(child);
        if (!node)
            continue;
        const quint64 start = node->startSector();
        // The end is exclusive: a partition at 2048 with 1000 sectors matches 2048 to 3047 but not
        // 3048. Without inside, only 2048 itself matches. A sector in a logical partition gives
        // the extended partition, as only direct children are tried.
        if (start == sector || (inside && start < sector && sector < start + node->sectorCount()))
            return node;
    }
    return nullptr;
}

NodePartition* NodePartition::partitionNode(cStorage* storage) const
{
    for (NodeCore* child : children())
        if (NodePartition* node = asPartition(child))
            if (node->m_partition && node->m_partition == storage)
                return node;
    return nullptr;
}

NodePartition* NodePartition::wrapping(const NodeStatic* under, const cStorage* storage)
{
    // Refusing a null storage matters here too: detached nodes hold a null partition and would
    // compare equal to it.
    if (!under || !storage)
        return nullptr;
    for (NodeCore* child : under->children()) {
        NodePartition* node = asPartition(child);
        if (!node)
            continue;
        if (node->m_partition == storage)
            return node;
        if (NodePartition* inner = wrapping(node, storage))
            return inner;
    }
    return nullptr;
}

QVector<cStorage*> NodePartition::raidMembers(const NodeCore* node)
{
    const auto* kernel = dynamic_cast<const IKernelStorage*>(node);
    // A node that offers no kernel storage, or has no volume, gives an empty list.
    CVolume* volume = kernel ? kernel->volume() : nullptr;
    QVector<cStorage*> members;
    if (!volume)
        return members;
    volume->GetRaidLayout(&members, nullptr);
    members.append(volume->GetParent());
    return members;
}

void NodePartition::raidMemberDevices(NodeCoreList& list, const NodeCore* node)
{
    NodeRoot* root = NodeRoot::ownerOf(node);
    if (!root)
        return;
    for (cStorage* member : raidMembers(node)) {
        NodeDevice* device = root->findNode(member);
        // Several members can lie on one disk, and the volume's parent may share a disk with a
        // member, so repeats are dropped.
        if (device && !list.contains(device))
            list << device;
    }
}

// ---- Operations

void NodePartition::resizeQuery(qint64& first, qint64& last, quint64& volumeMin, quint64& volumeMax,
                                quint64& extendDelta)
{
    // A detached node returns without touching the output values, so the caller should set them
    // beforehand.
    if (!m_partition)
        return;
    CPartMan* writer = partMan();
    if (!writer)
        throw GenericError(nodeTr("Invalid Device - unable to retrieve partition management control"), 0);
    int detail = 0;
    const KernelError result =
        writer->GetResizeLimits(m_partition, &first, &last, &volumeMin, &volumeMax, &extendDelta, true, &detail);
    // Logged before the result is checked, so a refused query leaves its figures in the log as
    // well.
    if (LogEntry* entry = ApplicationLog::log(nodeTr("Resize partition query"), 1, 0x8000)) {
        entry->add(nodeTr("Part first sector: %1").arg(formatNumber(quint64(first))), 1);
        entry->add(nodeTr("Part last sector: %1").arg(formatNumber(quint64(last))), 1);
        // Both ends belong to the partition, hence the added 1: sectors 2048 to 4095 make 2048.
        entry->add(nodeTr("Part size: %1").arg(last - first + 1), 1);
        entry->add(nodeTr("Vol min size, sec: %1").arg(formatNumber(volumeMin)), 1);
        entry->add(nodeTr("Vol max size, sec: %1").arg(formatNumber(volumeMax)), 1);
        entry->add(nodeTr("Vol size, sec: %1")
                       .arg(m_drive ? formatNumber(m_drive->sectorCount()) : nodeTr("N/A")),
                   1);
        entry->add(nodeTr("Extend delta, sec: %1").arg(formatNumber(extendDelta)), 1);
    }
    if (result != KernelErrorValid)
        throw GenericError(GetKernelErrorText(result, detail), 0);
}

void NodePartition::setActive(bool make)
{
    // Only making an active partition active again is pointless; clearing
    // the mark is how it stops being active.
    if (make && (m_kind & PartitionKind::Active))
        throw GenericError(nodeTr("Partition is already active"), 2);
    CPartMan* writer = partMan();
    if (!writer)
        throw GenericError(nodeTr("Invalid Device - unable to retrieve partition management control"), 0);
    int detail = 0;
    // A null partition asks the writer to clear the mark. m_kind is not touched here; the Active
    // bit follows when recomputeKind next runs.
    const KernelError result = writer->SetActivePartition(make ? m_partition : nullptr, &detail);
    if (result != KernelErrorValid) {
        // The writer's own account names what held the disk (a mount point).
        const QString why = writer->GetLastMessage();
        // arg() fills the lowest-numbered marker present, so the single argument lands in %2.
        throw GenericError(nodeTr("Unable to set Active partition: %2.")
                               .arg(why.isEmpty() ? GetKernelErrorText(result, detail) : why),
                           0);
    }
}

void NodePartition::setVolumeLabel(const QString& label)
{
    if (!m_drive)
        throw GenericError(nodeTr("Invalid Volume - unable to set Volume Label"), 0);
    m_drive->setLabel(label);
}

void NodePartition::setVolumeLetter(quint8 letter)
{
    if (!m_drive)
        throw GenericError(nodeTr("Invalid Volume - unable to set Volume Letter"), 0);
    m_drive->setLetter(letter);
}

// ---- Texts and look

void NodePartition::refreshTexts()
{
    // While the node is detached or being bound, the cached texts are all it can show, so they are
    // kept.
    if (!testAny(+NodeAttr::Invalidated))
        NodeStorage::refreshTexts();
}

QString NodePartition::text(int id) const
{
    // The cache comes before the test for a partition, so a name stored earlier still shows on a
    // detached node. Past that test, the cases may use m_partition freely.
    if (hasCachedText(id))
        return m_texts.value(id);
    if (!m_partition)
        return id == 2 ? nodeTr("Unknown") : NodeStorage::geometryText(id);
    switch (id) {
    case 2: {
        QString name;
        if (m_kind & PartitionKind::Extended)
            name = nodeTr("Extended Partition");
        else if (m_kind & PartitionKind::Ldm)
            name = m_partition->GetDisplayName();
        else if (m_kind & PartitionKind::Unallocated)
            name = nodeTr("Unallocated Space");
        else if (m_drive)
            name = m_drive->text(2);
        else
            name = m_partition->GetDisplayName();
        // An empty name is not stored, so the next call asks for it again.
        if (!name.isEmpty())
            m_texts.insert(2, name);
        return name;
    }
    case 3:
        return QStringLiteral("%1 %2 %3")
            .arg(FormatSize(size()), text(28), m_kind & PartitionKind::Unallocated ? QString() : text(36));
    case 5: return QStringLiteral("partition");
    // Without a volume the key is built from kind, file system and start: a primary partition at
    // 2048 gives "part-Primary-", the file system name and "-2048", before sanitizeName. It is
    // cached, so later calls return the same key while the cache holds it.
    case 6: {
        const QString tail = m_drive ? m_drive->text(6)
                                     : QStringLiteral("%1-%2-%3").arg(text(28), text(36)).arg(startSector());
        const QString key = sanitizeName(QStringLiteral("part-") + tail);
        m_texts.insert(6, key);
        return key;
    }
    // Several bits can be set at once and the first match wins: a primary partition on a dynamic
    // disk reads "Dynamic".
    case 28:
        if (m_kind & PartitionKind::Extended)
            return nodeTr("Extended");
        if (m_kind & PartitionKind::Ldm)
            return nodeTr("Data LDM");
        if (m_kind & PartitionKind::Unallocated)
            return nodeTr("Unallocated");
        if (m_kind & PartitionKind::Dynamic)
            return nodeTr("Dynamic");
        if (m_kind & PartitionKind::Primary)
            return nodeTr("Primary");
        return m_kind & PartitionKind::Logical ? nodeTr("Logical") : nodeTr("Partition");
    case 29: return QStringLiteral("%1 > %2").arg(parent() ? parent()->text(29) : QString(), text(2));
    // The volume's own file system is preferred; the type held by the partition serves when there
    // is no volume node.
    case 36: return GetFileSystemName(uint(m_drive ? m_drive->fileSystemType() : m_partition->GetType()));
    case 43: {
        const NodeCoreList list = children();
        if (list.isEmpty())
            return nodeTr(" ");
        return list.first()->testAny(+NodeAttr::Drive) ? list.first()->text(2) : nodeTr("Extended Root");
    }
    case 48: return GetRaidKindName(uint(m_drive ? m_drive->raidType() : 0));
    case 64: return m_kind & PartitionKind::Active ? nodeTr("Yes") : nodeTr("No");
    // Counted from the partition's segment: a start of 2050048 in a segment at 2048000 gives 2048.
    case 65: return formatNumber(startSector() - m_partition->GetSegment());
    case 67: return formatNumber(startSector() + sectorCount() - 1);
    case 69: return formatNumber(m_partition->GetSegment());
    default: return NodeStorage::geometryText(id);
    }
}

QVariant NodePartition::data(int id, int role) const
{
    if (role == Qt::ForegroundRole && (m_kind & PartitionKind::Virtual))
        return nodeColor("virtual");
    return NodeStorage::data(id, role);
}

QIcon NodePartition::icon() const
{
    if (m_kind & PartitionKind::Unallocated)
        return fileIcon(QStringLiteral(":/part/unalloc"));
    return QIcon(m_kind & PartitionKind::Damaged ? QStringLiteral(":/part/warning") : QStringLiteral(":/part/default"));
}

void NodePartition::fillEntries(NodeEntries& entries, QList<int> ids) const
{
    // An empty list asks for the default set.
    if (ids.isEmpty())
        ids = {2, 28, 36, 65, 66, 68, 17, 49};
    NodeStorage::fillEntries(entries, ids);
}

bool NodePartition::lessThan(const NodeCore* other, int id) const
{
    auto* theirs = dynamic_cast<const NodePartition*>(other);
    // Compares the numbers themselves, as formatted texts would sort digit by digit. When either
    // side has no partition, the base class decides.
    if (theirs && m_partition && theirs->m_partition) {
        switch (id) {
        case 65:
            return startSector() - m_partition->GetSegment() <
                   theirs->startSector() - theirs->m_partition->GetSegment();
        // The last sector would need a 1 taken off on both sides, which does not change the order.
        case 67: return startSector() + sectorCount() < theirs->startSector() + theirs->sectorCount();
        case 69: return m_partition->GetSegment() < theirs->m_partition->GetSegment();
        default: break;
        }
    }
    return NodeStorage::lessThan(other, id);
}

const NodeColumnSet& NodePartition::columns() const
{
    // Built on the first call and shared by all partition nodes, so the returned reference stays
    // valid.
    static const NodeColumnSet set = makeColumnSet(
        {{2, 130, AlignLeft, true}, {32, 70, AlignLeft, true}, {28, 100, AlignLeft, true}, {36, 80, AlignLeft, true},
         {43, 100, AlignLeft, true}, {17, 70, AlignRight, true}, {66, 70, AlignRight, false},
         {68, 70, AlignRight, false}, {41, 100, AlignLeft, true}, {47, 100, AlignRight, false},
         {4, 0, AlignLeft, true}},
        NodePropertyId::FirstSector);
    return set;
}

// ---- Geometry and kernel objects

quint64 NodePartition::startSector() const { return m_partition ? m_partition->GetFirstSector() : 0; }
quint64 NodePartition::sectorCount() const { return m_partition ? m_partition->GetTotalSectors() : 0; }
quint64 NodePartition::size() const { return m_partition ? m_partition->GetTotalSize() : 0; }
quint32 NodePartition::sectorSize() const { return m_partition ? m_partition->GetSectorSize() : 0; }
quint32 NodePartition::physicalSectorSize() const { return m_partition ? m_partition->GetPhysicalSectorSize() : 0; }
// Clusters belong to the file system, so the value comes from the volume node and is 0 without
// one, even when a partition is bound.
quint32 NodePartition::clusterSize() const { return m_drive ? m_drive->clusterSize() : 0; }

cStorage* NodePartition::storage() const
{
    return m_partition;
}

CDevice* NodePartition::device() const
{
    return deviceOfStorage(m_partition);
}

CVolume* NodePartition::volume() const
{
    return m_drive ? m_drive->volume() : nullptr;
}

CPartMan* NodePartition::partMan() const
{
    return partManOf(device());
}

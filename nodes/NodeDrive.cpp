/*
 * Wraps one kernel volume as a tree node: it keeps a state word and a warning, gives texts,
 * colours and icons, and carries out label, letter, file-table and scan-result changes. The
 * constructor mixes the disk's flags with the volume's own into m_state, from which the look, the
 * warning and the read-only bit are then derived. Everything below the volume hangs on one root
 * folder, which populate() fills under a lock and a deep reset deletes. Operations that replace
 * the volume's contents first announce it to the tree's root, then reset deeply, and only then
 * call the kernel. Failed changes are reported by throwing GenericError.
 */
#include "NodeDrive.h"

#include "ComponentInfo.h"
#include "FileIcon.h"
#include "GenericError.h"
#include "Kernel/CDevice.h"
#include "Kernel/CPartition.h"
#include "Kernel/CVolume.h"
#include "Kernel/KernelHelpers.h"
#include "Kernel/KernelTexts.h"
#include "NodeDevice.h"
#include "NodeFolder.h"
#include "NodePartition.h"
#include "NodeRoot.h"
#include "NodeText.h"
#include "Paths.h"
#include "TextFunctions.h"
#include "platform/FileServices.h"

#include <QFileInfo>
#include <QFont>

namespace {
// Volumes on these lie where the program must not write on its own.
constexpr quint32 kReadOnlyStates = DeviceFlags::Floppy | DeviceFlags::Optical | DeviceFlags::Dynamic |
                                    DeviceFlags::Raid | DeviceFlags::Ldm | DeviceFlags::System |
                                    DeviceFlags::NotReady | DeviceFlags::StartUp | DeviceFlags::UnknownKind;
}

// Builds the node in a fixed order: attributes, then the state word, then the root folder, then
// the warning. While Invalidated is set, setAttribute() returns before updateWarning(), which
// would otherwise judge a state word that is still incomplete.
NodeDrive::NodeDrive(CVolume* volume, NodeStatic* parent) : NodeStorage(+NodeAttr::Drive, parent), m_volume(volume)
{
    // No description until the state word is known.
    m_attributes |= +NodeAttr::Invalidated;
    if (m_volume) {
        // A volume that the system does not know is marked Deleted; text() and icon() then present
        // it as a detected one.
        setAttribute(+NodeAttr::Deleted, !m_volume->IsKnownVolume(nullptr));
        setAttribute(+NodeAttr::Scanned, m_volume->IsScanned());
        setAttribute(+NodeAttr::Ready, m_volume->IsReady());
    }
    if (auto* disk = dynamic_cast<NodeDevice*>(deviceNode())) {
        // The volume starts from the flags of its disk, and the lines below correct the bits that
        // mean something else for a volume.
        const quint32 flags = disk->flags();
        m_state |= flags;
        // For a volume, Raid means an LDM disk that is also virtual. Ldm with Virtual sets the
        // bit; Ldm alone clears it, even if the disk brought it along.
        const bool raid = (flags & DeviceFlags::Ldm) && (flags & DeviceFlags::Virtual);
        m_state = raid ? (m_state | DeviceFlags::Raid) : (m_state & ~quint32(DeviceFlags::Raid));
    }
    auto setState = [this](quint32 bit, bool on) { m_state = on ? (m_state | bit) : (m_state & ~bit); };
    // Replaces the disk's NotReady with the volume's own: a ready disk can hold a volume that is
    // not ready.
    setState(DeviceFlags::NotReady, !m_volume || !m_volume->IsReady());
    const QString mount = mountPoint();
    const NodesPlatform::ISystemVolumeInfo& system = NodesPlatform::systemVolumeInfo();
    // The test for an empty mount point matters: an unmounted volume would otherwise match a
    // system mount point that is itself unknown and empty.
    setState(DeviceFlags::System, !mount.isEmpty() && mount == system.systemMountPoint());
    setState(DeviceFlags::StartUp, !mount.isEmpty() && mount == system.startUpMountPoint());
    m_attributes &= ~quint32(NodeAttr::Invalidated);
    setAttribute(+NodeAttr::System, m_state & DeviceFlags::System);
    // The system and start-up volumes are never marked Wipeable, whatever their quality. The two
    // bits must therefore be settled before this test.
    if (m_state & (DeviceFlags::System | DeviceFlags::StartUp))
        setState(DeviceFlags::Wipeable, false);
    else
        setState(DeviceFlags::Wipeable, m_volume && m_volume->IsGoodQuality());
    const quint32 deviceWord = m_state;
    setState(DeviceFlags::Erasable,
             !(m_state & (DeviceFlags::System | DeviceFlags::StartUp | DeviceFlags::Virtual | DeviceFlags::Dynamic |
                          DeviceFlags::Raid)) &&
                 !(deviceWord & (DeviceFlags::Ldm | DeviceFlags::Dynamic)));
    if (m_volume) {
        // The folder is held twice, as m_root and as an entry of the child list. populate() and
        // reset() have to keep the two in step.
        m_root = new NodeFolderRoot(m_volume, this);
        childList() << m_root;
    }
    updateWarning();
}

NodeDrive::~NodeDrive()
{
    // Set first, so that an attribute change during the teardown no longer recomputes the warning.
    m_attributes |= +NodeAttr::Invalidated;
    // The child list is emptied before the folder is deleted, so it never holds a pointer to a
    // dead node. The shallow reset leaves m_root alive, which is why it is deleted here.
    NodeStatic::reset(false);
    delete m_root;
    m_root = nullptr;
}

// ---- Attributes and warnings

void NodeDrive::setAttribute(quint32 mask, bool on)
{
    // Read before the base class changes the word; afterwards a first scan could not be told from
    // a repeated setting of the same bit.
    const bool wasScanned = testAny(+NodeAttr::Scanned);
    NodeStorage::setAttribute(mask, on);
    // Busy starts the clock and the first change to Scanned reads it: Busy at 0 ms and Scanned at
    // 4000 ms store 4000. A volume that was already scanned when the node was built has no running
    // clock and stores nothing.
    if (on && (mask & +NodeAttr::Busy))
        m_scanClock.start();
    if (on && (mask & +NodeAttr::Scanned) && !wasScanned && m_scanClock.isValid())
        m_scanMilliseconds = m_scanClock.elapsed();
    if (testAny(+NodeAttr::Invalidated))
        return;
    updateWarning();
    // On RAID and dynamic disks the partition node above shows the same Busy state, both when it
    // is set and when it is cleared. The qualified call changes the partition's word without
    // running an override of setAttribute().
    if ((m_state & (DeviceFlags::Raid | DeviceFlags::Dynamic)) && (mask & +NodeAttr::Busy)) {
        if (auto* holder = dynamic_cast<NodePartition*>(parent()))
            holder->NodeCore::setAttribute(+NodeAttr::Busy, testAny(+NodeAttr::Busy));
    }
}

void NodeDrive::setVolumeState(quint32 mask, bool on)
{
    // The description and the warning depend on these bits, so they are worked out again after
    // each change.
    m_state = on ? (m_state | mask) : (m_state & ~mask);
    updateWarning();
}

// Rebuilds the warning bit and the Info text from nothing, so a warning whose cause has gone
// disappears. The bit is written straight into m_attributes: going through setAttribute() would
// call this method again without end.
void NodeDrive::updateWarning()
{
    m_attributes &= ~quint32(NodeAttr::Warning);
    QString description = m_state & DeviceFlags::DiskImage ? nodeTr("Disk Image Volume")
                          : m_state & DeviceFlags::Raid   ? nodeTr("RAID Assembly Volume")
                                                          : QString();
    // Sets the bit and appends the reason, so several reasons and the kind of volume share one
    // text, parted by "; ".
    auto warn = [&](const char* text) {
        m_attributes |= +NodeAttr::Warning;
        if (!description.isEmpty())
            description += QStringLiteral("; ");
        description += nodeTr(text);
    };
    // A volume without a mount point is the normal case here, so a missing
    // "letter" raises no warning.
    if (m_volume && !(m_state & (DeviceFlags::Detected | DeviceFlags::DiskImage | DeviceFlags::Virtual))) {
        if (m_volume->GetFileSystemType() == FsUnknown)
            warn("Volume is unaccessible by OS due to unknown file system");
        quint64 passed = 0, made = 0;
        const HealthRating grade = m_volume->GetQualityGrade(&passed, &made);
        // On ReFS a failed check 0x2 takes 0x4 out of the judgement with it. With made 0x7 and
        // passed 0x1, made becomes 0x1 and no failed check is left.
        if (m_volume->GetFileSystemType() == FsReFS && (made & 0x2) && !(passed & 0x2))
            made &= ~quint64(0x6);
        // made & ~passed keeps the checks that were made but not passed: made 0x5 and passed 0x4
        // leave 0x1 and warn. A check that was never made does not count against the volume.
        if (grade != HealthExcellent || (made & ~passed))
            warn("Inconsistent volume integrity. See volume properties for details");
    }
    // Stored even when empty, so that the text of an earlier warning is overwritten.
    m_texts.insert(NodePropertyId::Info, description);
}

void NodeDrive::refreshTexts()
{
    // Key and Info are carried over the base refresh. The key has to stay the same for as long as
    // the node lives, and Info comes from updateWarning(), which is not run here.
    const QString key = m_texts.value(NodePropertyId::Key);
    const QString description = m_texts.value(NodePropertyId::Info);
    NodeStorage::refreshTexts();
    if (!key.isEmpty())
        m_texts.insert(NodePropertyId::Key, key);
    m_texts.insert(NodePropertyId::Info, description);
}

// Works on a copy and leaves the stored word alone. Ready here means only that no work is queued
// or running on the node; whether the volume itself is ready is told by NotReady in the state
// word.
quint32 NodeDrive::attributes() const
{
    quint32 word = m_attributes;
    const bool busy = word & (NodeAttr::Queued | NodeAttr::Busy);
    word = busy ? (word & ~quint32(NodeAttr::Ready)) : (word | NodeAttr::Ready);
    if (testVolumeState(kReadOnlyStates))
        word |= +NodeAttr::ReadOnly;
    return word;
}

// ---- Population

void NodeDrive::populate(Threads::NodeTag& tag)
{
    // Populated is tested under the lock, so a second thread that waited here finds the work done
    // and does not read the root folder again.
    m_populateLock.acquire();
    try {
        if (m_volume && !(m_attributes & +NodeAttr::Populated)) {
            if (!m_root) {
                m_root = new NodeFolderRoot(m_volume, this);
                appendChild(m_root);
            } else if (!children().contains(m_root)) {
                // A shallow reset emptied the list; the root folder stays the one child.
                appendChild(m_root);
            }
            m_root->populate(tag);
            // Set only after the folder was read; if populate() throws, the bit stays clear and a
            // later call tries again.
            setAttribute(+NodeAttr::Populated, true);
        }
    } catch (...) {
        // The lock is not tied to a scope, so the failing path has to release it too, or the next
        // populate() would wait for ever.
        m_populateLock.release();
        throw;
    }
    m_populateLock.release();
}

void NodeDrive::reset(bool deep)
{
    if (deep && m_root) {
        // The announcement goes out while the nodes still exist, so that whoever holds them can
        // let go before they are deleted. A node outside a NodeRoot tree has nobody to tell.
        if (NodeRoot* root = NodeRoot::ownerOf(this))
            root->announceChildrenReplaced(this);
        // Out of the child list first, then deleted; a null m_root tells populate() to make a new
        // folder.
        removeChild(m_root);
        delete m_root;
        m_root = nullptr;
    }
    NodeStorage::reset(deep);
}

// ---- Texts and look

QString NodeDrive::text(int id) const
{
    // The restore status shows the key; both read the one cached key.
    if (id == 55)
        id = 6;
    if (hasCachedText(id))
        return m_texts.value(id);
    // The key is the one text this method stores on first use. Other texts missing from the cache
    // are computed again at each call.
    if (id == 6) {
        const QString key = computeText(6);
        m_texts.insert(6, key);
        return key;
    }
    return computeText(id);
}

QString NodeDrive::serialText() const
{
    // A serial of 0 counts as none and gives an empty text, as does a missing volume. 0x1A2B3C4D
    // reads "1A2B-3C4D".
    const quint32 serial = m_volume ? m_volume->GetSerialNumber() : 0;
    if (!serial)
        return QString();
    QString digits = QString::number(serial, 16).toUpper();
    if (digits.size() < 4)
        digits = digits.leftJustified(4, QLatin1Char(' '));
    return digits.insert(4, QLatin1Char('-'));
}

// Works out a text without looking at the cache. Without a volume, and for ids that have no case
// here, the geometry texts of the base class answer.
QString NodeDrive::computeText(int id) const
{
    if (!m_volume)
        return NodeStorage::geometryText(id);
    switch (id) {
    case 2: {
        // The alternate name is used only when the volume has no label, so a label given by the
        // user wins. The "[not ready]" mark is cut out because case 32 tells that state.
        QString name = m_volume->GetDisplayName();
        if (!m_volume->GetAlternateName().isEmpty() && m_volume->GetLabel().isEmpty())
            name = m_volume->GetAlternateName();
        return name.remove(QStringLiteral("[not ready]"));
    }
    case 5:
        if (m_state & DeviceFlags::Virtual)
            return QStringLiteral("drive-virtual");
        return testAny(+NodeAttr::Deleted) ? QStringLiteral("drive-detected") : QStringLiteral("drive");
    case 6: {
        // Gives "drive-1A2B-3C4D-" and the tag, or "drive-" and the tag when there is no serial.
        // The serial alone would not do, since a copied volume carries the same one.
        QString key = QStringLiteral("drive");
        const QString serial = serialText();
        if (!serial.isEmpty())
            key += QLatin1Char('-') + serial;
        return key + QLatin1Char('-') + uniqueShortTag();
    }
    case 28:
        if (m_volume->IsKnownVolume(nullptr))
            return nodeTr("Volume");
        if (m_state & DeviceFlags::DetectedLive)
            return nodeTr("Detected Volume");
        if (m_state & DeviceFlags::DiskImage)
            return nodeTr("Disk Image");
        return m_state & DeviceFlags::Virtual ? nodeTr("Virtual Volume") : nodeTr("Volume");
    case 29: {
        const QString above = parent() ? parent()->text(29) : QString();
        return QStringLiteral("%1 > %2").arg(above, text(2));
    }
    case 32:
        // An unknown file system reads as damaged before readiness or a finished scan is looked
        // at.
        if (m_volume->GetFileSystemType() == FsUnknown)
            return QStringLiteral("Damaged");
        return (m_state & DeviceFlags::NotReady ? nodeTr("Not Ready") : nodeTr("Ready")) +
               (testAny(+NodeAttr::Scanned) ? nodeTr(", Scanned") : QString());
    case 36: return GetFileSystemName(uint(m_volume->GetFileSystemType()));
    case 41: return serialText();
    case 43: return m_volume->GetLabel();
    case 44: return m_volume->GetGuidName();
    case 45: return mountPoint();
    case 47: {
        const QDateTime created = m_volume->GetCreationTime();
        return created.isValid() ? shortDateTime(created) : nodeTr("Unknown");
    }
    case 48: return GetRaidKindName(uint(m_volume->GetRaidLayout(nullptr, nullptr)));
    default: return NodeStorage::geometryText(id);
    }
}

QVariant NodeDrive::data(int id, int role) const
{
    // The italics apply to each column, since id is not tested.
    if (role == Qt::FontRole && (m_state & (DeviceFlags::System | DeviceFlags::StartUp))) {
        QFont font;
        font.setItalic(true);
        return font;
    }
    // The status column is left to the base class, so its colour can tell the status and not the
    // kind of volume. The first match below wins: a start-up volume gets its colour only when it
    // is none of the kinds before it.
    if (role == Qt::ForegroundRole && id != NodePropertyId::Status) {
        if (m_state & DeviceFlags::System)
            return nodeColor("system");
        if (m_state & DeviceFlags::Virtual)
            return nodeColor("virtual");
        if (m_state & DeviceFlags::DiskImage)
            return nodeColor("image");
        if (m_state & (DeviceFlags::Raid | DeviceFlags::Ldm))
            return nodeColor("raid");
        if (m_state & DeviceFlags::StartUp)
            return nodeColor("warning");
    }
    return NodeStorage::data(id, role);
}

QIcon NodeDrive::icon() const
{
    if (!m_volume)
        return fileIcon(QStringLiteral(":/disk/error"));
    // The order of the tests is the order of precedence. A live detected volume passes this one
    // and gets the icon of its kind further down.
    if (testAny(+NodeAttr::Deleted) && !(m_state & DeviceFlags::DetectedLive))
        return fileIcon(QStringLiteral(":/part/deleted"));
    if (m_state & DeviceFlags::Floppy)
        return fileIcon(QStringLiteral(":/disk/floppy"));
    if (m_state & DeviceFlags::Removable)
        return fileIcon(QStringLiteral(":/disk/removable"));
    if (m_state & DeviceFlags::Optical)
        return fileIcon(QStringLiteral(":/disk/cd_dvd"));
    if (testAny(+NodeAttr::Warning) || (m_state & DeviceFlags::NotReady))
        return fileIcon(QStringLiteral(":/disk/drive_warning"));
    // updateWarning() raises no warning for virtual volumes, so a ready one gets past the test
    // above and reaches this icon.
    if (!m_volume->IsKnownVolume(nullptr) && (m_state & DeviceFlags::Virtual))
        return fileIcon(QStringLiteral(":/part/virt"));
    return fileIcon(QStringLiteral(":/disk/drive"));
}

bool NodeDrive::isDescendantOf(const NodeCore* node) const
{
    // Two nodes that wrap the same kernel volume count as one here, so a file below one of them is
    // also a descendant of the other. Otherwise the question goes up to the parent.
    if (auto* drive = dynamic_cast<const NodeDrive*>(node))
        if (drive->m_volume == m_volume)
            return true;
    return parent() && parent()->isDescendantOf(node);
}

void NodeDrive::fillEntries(NodeEntries& entries, QList<int> ids) const
{
    if (ids.isEmpty())
        ids = {2, 43, 36, 28, 17, 41, 66, 68};
    NodeStorage::fillEntries(entries, ids);
}

bool NodeDrive::lessThan(const NodeCore* other, int id) const
{
    if (auto* drive = dynamic_cast<const NodeDrive*>(other)) {
        // Drives sort by letter and not by name. The index 255 of a node without a volume puts it
        // last, and the unsigned cast would do the same for a negative index.
        if (id == 2)
            return quint32(letterIndex()) < quint32(drive->letterIndex());
        // Compares the dates themselves; their short texts would not sort in the order of time.
        if (id == 47 && m_volume && drive->m_volume)
            return m_volume->GetCreationTime() < drive->m_volume->GetCreationTime();
    }
    return NodeStorage::lessThan(other, id);
}

const NodeColumnSet& NodeDrive::columns() const
{
    return folderColumns();
}

// ---- Volume questions

int NodeDrive::fileSystemType() const
{
    return m_volume ? int(m_volume->GetFileSystemType()) : 0;
}

// Tells whether the file tree has to come from a scan and not from reading the volume directly. An
// Ext4 volume found by the raw scan answers true, one that was not found that way false; XFS and
// JFS answer true in both cases.
bool NodeDrive::treeComesFromScan() const
{
    const int kind = fileSystemType();
    if (kind == FsXfs || kind == FsJfs)
        return true;
    // A volume the raw scan rebuilt of these families is a shell until a
    // scan of it mounts it and reads its tree.
    const bool shellWhenFound = kind == FsExt2 || kind == FsExt3 || kind == FsExt4 || kind == FsBtrfs
                                || kind == FsUfs || kind == FsHfsPlus;
    return shellWhenFound && m_volume && m_volume->IsFoundVolume();
}

int NodeDrive::letterIndex() const
{
    return m_volume ? m_volume->GetDriveLetter() : 255;
}

bool NodeDrive::hasDriveLetter() const
{
    const int index = letterIndex();
    return index >= 1 && index <= 25;
}

QString NodeDrive::mountPoint() const
{
    return NodesPlatform::systemVolumeInfo().mountPoint(m_volume);
}

bool NodeDrive::hasGuidName() const
{
    return m_volume && !m_volume->GetGuidName().isEmpty();
}

bool NodeDrive::isActivePartition() const
{
    // A volume need not hang below a partition node; for another kind of parent the cast gives
    // null and the answer is false.
    auto* holder = dynamic_cast<const NodePartition*>(parent());
    return holder && holder->isPartitionKind(PartitionKind::Active);
}

int NodeDrive::raidType() const
{
    return m_volume ? int(m_volume->GetRaidLayout(nullptr, nullptr)) : 0;
}

int NodeDrive::qualityGrade() const
{
    return m_volume ? int(m_volume->GetQualityGrade(nullptr, nullptr)) : 0;
}

QString NodeDrive::rootPath() const
{
    // Empty after a deep reset until populate() has made the folder again.
    return m_root ? m_root->entryPath() : QString();
}

namespace {

// Maps a kernel storage to the node of its disk and adds it once, so two members on the same disk
// give one entry. A storage whose disk has no node is skipped.
void addDiskOf(const NodeCore* node, cStorage* storage, NodeCoreList& list)
{
    NodeRoot* root = NodeRoot::ownerOf(node);
    NodeDevice* disk = root ? root->deviceNode(dynamic_cast<CDevice*>(storage ? storage->GetDevice() : nullptr))
                            : nullptr;
    if (disk && !list.contains(disk))
        list << disk;
}

}

void NodeDrive::addAssemblyMembers(const NodeCore* node, NodeCoreList& list)
{
    // Finding the disk changes nothing; the lookup is only not marked const.
    auto* disk = dynamic_cast<NodeDevice*>(node ? const_cast<NodeCore*>(node)->deviceNode() : nullptr);
    QVector<CDevice*> members;
    if (disk && disk->device())
        disk->device()->GetMemberDevices(&members);
    for (CDevice* member : qAsConst(members))
        addDiskOf(node, member, list);
}

void NodeDrive::raidMemberDevices(NodeCoreList& list) const
{
    // Members come from two sources: the partitions of the volume's own RAID layout and the member
    // devices of the assembled disk. addDiskOf() drops those that both name.
    QVector<cStorage*> partitions;
    if (m_volume)
        m_volume->GetRaidLayout(&partitions, nullptr);
    for (cStorage* partition : qAsConst(partitions))
        addDiskOf(this, partition, list);
    addAssemblyMembers(this, list);
}

// ---- Changes

void NodeDrive::setLabel(const QString& label)
{
    // Without a known file system there is nowhere to keep a label, so the call is refused before
    // the kernel is asked.
    const int kind = fileSystemType();
    if (kind == FsUnallocated || kind == FsUnknown)
        throw GenericError(nodeTr("Invalid File System - unable to set Volume Label"), 0);
    int detail = 0;
    if (!m_volume->SetLabel(label, &detail)) {
        // The volume's own account says what kept the label off (a mount, a
        // character the family cannot keep); the code alone where it has none.
        const QString why = m_volume->GetLabelRefusal();
        throw GenericError(nodeTr("Unable to assign Volume Label '%1'; %2")
                               .arg(label, why.isEmpty() ? GenericError::systemErrorText(quint32(detail)) : why),
                           0);
    }
}

void NodeDrive::setLetter(quint8 index)
{
    int detail = 0;
    // The letter in the message counts from 'A', so index 2 is reported as 'C'.
    if (!m_volume || !m_volume->SetDriveLetter(index, &detail))
        throw GenericError(nodeTr("Unable to assign Volume Letter '%1'; %2")
                               .arg(QChar('A' + index), GenericError::systemErrorText(quint32(detail))),
                           0);
}

bool NodeDrive::setActiveFileTable(quint8 copy)
{
    // Views on the files below read through entries the remount replaces.
    if (NodeRoot* root = NodeRoot::ownerOf(this))
        root->announceStorageReplaced(this);
    // The tree is dropped before the kernel switches copies, because its nodes stand for entries
    // of the old table. If the switch fails the tree is gone all the same, and the next populate()
    // builds it anew. The method returns true or throws.
    reset(true);
    quint8 current = 0;
    if (!m_volume || !m_volume->SelectCopy(copy, nullptr, &current))
        throw GenericError(nodeTr("Unable to set Active File Table on volume %1").arg(text(2)), 0);
    return true;
}

void NodeDrive::saveScanResults(const QString& path)
{
    if (!testAny(+NodeAttr::Scanned))
        throw GenericError(nodeTr("Volume (Logical Drive) is not scanned - skipping saving Scan Results"), 5);
    makeParentPath(path);
    int detail = 0;
    if (!m_volume->SaveState(path, true, Framework::ComponentInfo::instance().name(), QByteArray(), &detail))
        throw GenericError(nodeTr("Unable to save scan result for volume %1 to the file '%2'; %3")
                               .arg(text(2), path, GenericError::systemErrorText(quint32(detail))),
                           0);
    // Reached only after a successful save; a failure throws before this and leaves Modified as it
    // was.
    setAttribute(+NodeAttr::Modified, false);
}

void NodeDrive::loadScanResults(const QString& path)
{
    // Tested before anything is torn down, so a mistyped path leaves the present tree standing.
    if (!QFileInfo::exists(path))
        throw GenericError(nodeTr("Scan Results file '%1' is missing").arg(path), 0);
    if (NodeRoot* root = NodeRoot::ownerOf(this))
        root->announceStorageReplaced(this);
    // From here on the old tree is gone, even if the load below fails.
    reset(true);
    QByteArray client;
    int detail = 0;
    if (!m_volume || !m_volume->LoadState(path, &client, &detail))
        throw GenericError(nodeTr("Unable to load scan result for volume %1 from the file '%2'; %3")
                               .arg(text(2), path, GenericError::systemErrorText(quint32(detail))),
                           0);
    // What was just loaded matches the file, so there is nothing left to save.
    setAttribute(+NodeAttr::Modified, false);
}

// ---- Geometry, kernel objects, files

quint64 NodeDrive::startSector() const { return m_volume ? m_volume->GetFirstSector() : 0; }
quint64 NodeDrive::sectorCount() const { return m_volume ? m_volume->GetTotalSectors() : 0; }
quint64 NodeDrive::size() const { return m_volume ? m_volume->GetTotalSize() : 0; }
quint64 NodeDrive::freeSpace() const { return m_volume ? m_volume->GetFreeSpace() : 0; }
// This is 0 without a volume, so a caller that divides by it has to test it first.
quint32 NodeDrive::sectorSize() const { return m_volume ? m_volume->GetSectorSize() : 0; }
quint32 NodeDrive::physicalSectorSize() const { return m_volume ? m_volume->GetPhysicalSectorSize() : 0; }
quint32 NodeDrive::clusterSize() const { return m_volume ? m_volume->GetClusterSize() : 0; }

cStorage* NodeDrive::storage() const
{
    return m_volume;
}

CDevice* NodeDrive::device() const
{
    return deviceOfStorage(m_volume);
}

CPartition* NodeDrive::partition() const
{
    // Null when the kernel's parent of the volume is not a partition.
    return m_volume ? dynamic_cast<CPartition*>(m_volume->GetParent()) : nullptr;
}

CPartMan* NodeDrive::partMan() const
{
    return partManOf(device());
}

// Goes the other way from the member function of the same name: it starts at a RAID node and
// gathers the drive nodes on its member partitions, not the disks. Members without a partition
// node or without a drive are skipped.
void NodeDrive::raidMemberDevices(NodeCoreList& list, const NodeCore* node)
{
    NodeRoot* root = NodeRoot::ownerOf(node);
    if (!root)
        return;
    for (cStorage* member : NodePartition::raidMembers(node)) {
        NodePartition* partition = NodePartition::wrapping(root->findNode(member), member);
        NodeDrive* drive = partition ? partition->driveNode() : nullptr;
        if (drive && !list.contains(drive))
            list << drive;
    }
}

void NodeDrive::countFiles(FileCounter& counter) const
{
    // Without a root folder the counter stays as it is; nothing is populated from here.
    if (m_root)
        m_root->countFiles(counter);
}

void NodeDrive::collectFileTargets(FileTargetList& list, QStringList& pathParts, bool recurse,
                                   bool onlyChecked) const
{
    // The list and the path parts are handed on as they are, so after a deep reset the list simply
    // gains nothing.
    if (m_root)
        m_root->collectFileTargets(list, pathParts, recurse, onlyChecked);
}

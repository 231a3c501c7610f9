#include "NodeMenus.h"

#include "NodeComputer.h"
#include "NodeDevice.h"
#include "NodeDrive.h"
#include "NodeFile.h"
#include "NodeFolder.h"
#include "NodeNetwork.h"
#include "NodePartition.h"

#include "Kernel/CEntry.h"
#include "Kernel/CVolume.h"

#include <QFileInfo>

namespace {

using Framework::NodeMenuKind;
using Framework::NodeMenuSubject;

constexpr int LetterProperty = 45;

// The folder where the system shows the volume's files; empty when the
// system has not mounted it.
QString systemMountPoint(const NodeDrive* drive)
{
    return drive ? drive->mountPoint() : QString();
}

int partitioningOf(NodeCore* node)
{
    auto* disk = dynamic_cast<NodeDevice*>(node ? node->deviceNode() : nullptr);
    return disk ? disk->partitionStyle() : PartitioningRaw;
}

void fillDevice(NodeMenuSubject& s, NodeDevice* disk)
{
    s.kind = NodeMenuKind::Device;
    s.deviceState = disk->flags();
    s.partitioning = disk->partitionStyle();
    s.hasKernelDevice = disk->device() != nullptr;
    s.canConvertToGpt = disk->canConvertToGpt();
    s.canConvertToMbr = disk->canConvertToMbr();
    s.hasUnallocatedSpace = disk->hasUnallocatedAreas();
    s.defaultAction = disk->defaultAction();
}

// Asking for copy 255 changes nothing: it reports the copies and the one in use.
void fillTableCopies(NodeMenuSubject& s, CVolume* volume)
{
    quint8 copies = 0;
    quint8 inUse = 255;
    if (!volume)
        return;
    volume->SelectCopy(255, &copies, &inUse);
    s.tableCopies = copies;
    s.tableInUse = inUse;
}

void fillPartition(NodeMenuSubject& s, NodePartition* partition)
{
    s.kind = NodeMenuKind::Partition;
    s.partitionKind = partition->kind();
    s.storageState = partition->storageState();
    NodeDrive* drive = partition->driveNode();
    CVolume* volume = partition->volume();
    s.fileSystem = volume ? int(volume->GetFileSystemType()) : int(FsUnknown);
    s.partitioning = partitioningOf(partition);
    fillTableCopies(s, volume);
    s.hasKernelDevice = partition->device() != nullptr;
    s.inRaidAssembly = drive && drive->raidType() != 0;
    s.hasGuidName = drive && drive->hasGuidName();
    // The system opens only what it has mounted itself.
    s.systemReachable = !systemMountPoint(drive).isEmpty();
    s.defaultAction = partition->defaultAction();
}

void fillDrive(NodeMenuSubject& s, NodeDrive* drive)
{
    s.kind = NodeMenuKind::Drive;
    s.storageState = drive->volumeState();
    s.fileSystem = drive->fileSystemType();
    s.partitioning = partitioningOf(drive);
    fillTableCopies(s, drive->volume());
    s.hasKernelDevice = drive->device() != nullptr;
    s.inRaidAssembly = drive->raidType() != 0;
    s.hasGuidName = drive->hasGuidName();
    // Where the system mounts volumes in folders, a mount point stands for the letter.
    s.systemReachable = !systemMountPoint(drive).isEmpty();
    s.hasDriveLetter = drive->hasDriveLetter() || s.systemReachable;
    s.defaultAction = drive->defaultAction();
}

void fillFolder(NodeMenuSubject& s, NodeFolder* folder)
{
    s.kind = NodeMenuKind::Folder;
    s.hasKernelEntry = folder->entry() != nullptr;
    const QString mount = systemMountPoint(folder->driveNode());
    if (!mount.isEmpty()) {
        const QString inside = folder->entryPath();
        s.pathExists = QFileInfo(inside.isEmpty() ? mount : mount + QLatin1Char('/') + inside).isDir();
    }
}

void fillFile(NodeMenuSubject& s, NodeFile* file)
{
    s.kind = NodeMenuKind::File;
    s.hasKernelEntry = file->entry() != nullptr;
    s.entryTotalSize = file->entry() ? file->entry()->GetTotalSize() : 0;
    s.defaultAction = file->defaultAction();
}

}

Framework::NodeMenuSubject nodeMenuSubject(NodeCore* node)
{
    NodeMenuSubject s;
    if (!node)
        return s;
    s.node = node;
    s.attributes = node->attributes();
    if (auto* disk = dynamic_cast<NodeDevice*>(node))
        fillDevice(s, disk);
    else if (auto* partition = dynamic_cast<NodePartition*>(node))
        fillPartition(s, partition);
    else if (auto* drive = dynamic_cast<NodeDrive*>(node))
        fillDrive(s, drive);
    else if (auto* folder = dynamic_cast<NodeFolder*>(node))
        fillFolder(s, folder);
    else if (auto* file = dynamic_cast<NodeFile*>(node))
        fillFile(s, file);
    else if (dynamic_cast<NodeNetwork*>(node))
        s.kind = NodeMenuKind::Network;
    else if (dynamic_cast<NodeNetServer*>(node))
        s.kind = NodeMenuKind::NetServer;
    else if (dynamic_cast<NodeNetSharedFolder*>(node)) {
        s.kind = NodeMenuKind::NetSharedFolder;
        s.sharePath = node->text(NodePropertyId::Path);
    } else if (dynamic_cast<NodeNetDrive*>(node)) {
        s.kind = NodeMenuKind::NetDrive;
        s.volumeLetter = node->text(LetterProperty);
    }
    return s;
}

QMenu* nodeContextMenu(NodeCore* node, quint32 flags)
{
    return Framework::NodeContextMenu::create(nodeMenuSubject(node), flags);
}

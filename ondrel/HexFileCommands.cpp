/*
 * Connects the hex editor's commands to the node tree and to the disk manager. A file path is
 * resolved in two steps: the drive with the deepest mount point above the file is chosen, then the
 * rest of the path is followed down from its root folder, title by title. Disk commands are passed
 * on to the disk manager, whose refusal reasons, together with the one made here, decide which
 * commands are enabled and what their tips say.
 */
#include "HexFileCommands.h"

#include "GenericError.h"
#include "diskmanager/DiskManagerCommands.h"
#include "diskmanager/EditBootRecordsDlg.h"
#include "diskmanager/PartitionTableDlg.h"
#include "NodeDevice.h"
#include "NodeDrive.h"
#include "NodeFolder.h"
#include "NodePartition.h"
#include "NodeRoot.h"
#include "Population.h"
#include "progress/NodePopulation.h"

#include <QDir>
#include <QFileInfo>

namespace Solution {

namespace {

// Drives lie below a disk's partitions; their folders are not walked.
void collectDrives(NodeCore* node, QList<NodeDrive*>& drives)
{
    // A drive is taken without looking below it, and files and folders are skipped; any other
    // node, such as a partition, is searched further down.
    for (NodeCore* child : node->items().nodes) {
        if (auto* drive = dynamic_cast<NodeDrive*>(child))
            drives << drive;
        else if (!child->testAny(NodeAttr::Folder | NodeAttr::File))
            collectDrives(child, drives);
    }
}

QString canonical(const QString& path)
{
    // Resolves symbolic links and dots, so that file and mount point compare as plain text. Qt
    // gives an empty string for a path that does not exist.
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

// A folder's child by its title; the system may show another case than the
// volume stores (short names), so an exact match goes first.
NodeCore* childNamed(NodeCore* folder, const QString& name)
{
    // An unpopulated folder is filled first, and the call waits for that; otherwise its list of
    // children could not be relied on.
    if (auto* node = dynamic_cast<NodeFolder*>(folder))
        if (!node->testAny(+NodeAttr::Populated))
            Threads::NodeTagged::runAndWait(node, false, false);
    NodeCore* loose = nullptr;
    for (NodeCore* child : folder->items().nodes) {
        const QString title = child->title();
        if (title == name)
            return child;
        // Only the first title that differs in case is kept, and the loop goes on in case an exact
        // one follows. With "README" before "readme", a search for "readme" gives the second, a
        // search for "Readme" the first.
        if (!loose && title.compare(name, Qt::CaseInsensitive) == 0)
            loose = child;
    }
    return loose;
}

}

HexCommander::HexCommander() : HexEditor::Commander(true, true, true) {}

void HexCommander::runDiskCommand(const DiskCommand& command)
{
    // The hex editor has its own command type, so the fields are copied one by one; a field added
    // there has to be added here too.
    DiskManager::Command task;
    task.operation = command.operation;
    task.context = command.context;
    task.fromDeviceView = command.fromDeviceView;
    task.sender = command.sender;
    task.data = command.data;
    DiskManager::runCommand(task);
}

void HexCommander::editPartitionTable(NodeCore* node)
{
    DiskManager::editPartitionTable(node);
}

void HexCommander::editBootRecords(NodeCore* node)
{
    DiskManager::editBootRecords(node);
}

// Change Attributes works on a volume the system lists with a path of its
// own; a partition of a disk the system did not split into partition devices
// (a loop device without partition scanning) has none.
QString HexCommander::attributesRefusal(NodeCore* node)
{
    auto* partition = dynamic_cast<NodePartition*>(node);
    // A partition is judged by the drive it holds, any other node by being a drive itself; null in
    // either case means there is no volume.
    NodeDrive* drive = partition ? partition->driveNode() : dynamic_cast<NodeDrive*>(node);
    if (!drive)
        return tr("the partition holds no volume");
    if (!drive->hasGuidName())
        return tr("the system lists no device of its own for this volume (such as /dev/sdb1 or /dev/loop0p1)");
    return QString();
}

bool HexCommander::allows(const QString& id, NodeCore* node) const
{
    // Both commands are enabled exactly when their refusal text is empty, the same text tipFor
    // shows.
    if (id == QLatin1String("cmdPart_Boot"))
        return DiskManager::bootRecordsRefusal(node).isEmpty();
    if (id == QLatin1String("cmdPart_Rename"))
        return attributesRefusal(node).isEmpty();
    return HexEditor::Commander::allows(id, node);
}

QString HexCommander::tipFor(const QString& id, NodeCore* node) const
{
    QString reason;
    if (id == QLatin1String("cmdPart_Boot"))
        reason = DiskManager::bootRecordsRefusal(node);
    else if (id == QLatin1String("cmdPart_Rename"))
        reason = attributesRefusal(node);
    else
        return HexEditor::Commander::tipFor(id, node);
    const CommandInfo info = commandInfo(id);
    return reason.isEmpty() ? info.tip : QStringLiteral("%1: %2").arg(info.text, reason);
}

// Compares canonical paths, so a file that does not exist belongs to no drive. Without a loaded
// node tree the answer is null as well; the tree is not created for this.
NodeDrive* HexCommander::driveHolding(const QString& path)
{
    const QString file = canonical(path);
    NodeRoot* root = NodeRoot::existingInstance();
    if (file.isEmpty() || !root)
        return nullptr;
    QList<NodeDrive*> drives;
    for (NodeDevice* device : root->allDevices())
        collectDrives(device, drives);
    NodeDrive* best = nullptr;
    int bestLength = -1;
    for (NodeDrive* drive : drives) {
        const QString mount = canonical(drive->mountPoint());
        // Drives that are not mounted are skipped. A mount point no longer than the best one so
        // far cannot improve on it, so of two equal ones the first stays.
        if (mount.isEmpty() || mount.size() <= bestLength)
            continue;
        // The closing slash keeps "/media/usb" from claiming "/media/usb2/a.txt". For
        // "/media/usb/a.txt" both "/" and "/media/usb" fit, and the longer one wins.
        if (file.startsWith(mount.endsWith(QLatin1Char('/')) ? mount : mount + QLatin1Char('/'))) {
            best = drive;
            bestLength = mount.size();
        }
    }
    return best;
}

NodeCore* HexCommander::driveOfPath(const QString& path)
{
    return driveHolding(path);
}

NodeCore* HexCommander::plainFileNode(const QString& path)
{
    NodeRoot* root = NodeRoot::existingInstance();
    try {
        // Thrown inside the try block so that a missing tree and a failure to open the file are
        // reported in the same way, after which the caller gets null.
        if (!root)
            throw GenericError(tr("%1 cannot be opened: no disk tree is loaded.").arg(QDir::toNativeSeparators(path)),
                               0);
        return root->openPlainFile(path);
    } catch (const GenericError& error) {
        error.reportUnder(nullptr, false, true);
    }
    return nullptr;
}

NodeCore* HexCommander::entryNode(const QString& path)
{
    NodeDrive* drive = driveHolding(path);
    NodeCore* node = drive ? drive->rootFolder() : nullptr;
    if (node) {
        // With the mount point "/media/usb", the file "/media/usb/docs/a.txt" leaves "docs/a.txt":
        // first "docs" is looked up in the root folder, then "a.txt" in "docs".
        const QString below = QDir(canonical(drive->mountPoint())).relativeFilePath(canonical(path));
        for (const QString& name : below.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            node = childNamed(node, name);
            // A missing part ends the walk with null, which is reported below.
            if (!node)
                break;
        }
    }
    // A path that ends at a folder is treated like one not found, since only a file's node may be
    // returned.
    if (!node || node->testAny(+NodeAttr::Folder))
        GenericError(tr("%1 was not found on its volume.").arg(QDir::toNativeSeparators(path)), 0)
            .reportUnder(nullptr, false, true);
    return node && !node->testAny(+NodeAttr::Folder) ? node : nullptr;
}

QThread* HexCommander::populate(NodeCore* drive)
{
    return Core::NodePopulation::createAutoDeleting(drive, false);
}

}

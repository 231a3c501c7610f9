#include "Commander.h"

#include "LayoutQueries.h"

#include "Kernel/CEntry.h"

#include "ApplicationIdentity.h"
#include "ApplicationLog.h"
#include "ComponentInfo.h"
#include "GenericError.h"
#include "Message.h"
#include "TextFunctions.h"
#include "nodes/NodeCore.h"

#include <QAction>
#include <QFileDialog>
#include <QThread>

namespace HexEditor {

namespace {
constexpr quint32 AttrPartition = 0x10;
constexpr quint32 AttrDrive = 0x20;
constexpr quint32 AttrFolder = 0x40;
constexpr quint32 AttrFile = 0x80;
constexpr quint32 AttrOpenable = 0xF8;
constexpr quint32 AttrOpenCommand = 0x8 | 0x10 | 0x20 | 0x80;
constexpr quint32 AttrBusy = 0x400000;
constexpr quint32 AttrPopulated = 0x2000000;
constexpr quint64 NoRecord = ~quint64(0);

constexpr int TitleProperty = 2;
constexpr int TypeProperty = 28;

// The 32- and 48-pixel icons sit one level deeper: ":/part/create", ":/part/32/create".
CommandInfo command(const char* id, const char* icon, const char* shortcut, const QString& text, const QString& tip)
{
    const QString icon16 = QLatin1String(icon);
    auto sized = [&icon16](const char* size) {
        if (icon16.isEmpty())
            return QString();
        const int slash = icon16.lastIndexOf(QLatin1Char('/'));
        return icon16.left(slash + 1) + QLatin1String(size) + icon16.mid(slash);
    };
    return {QLatin1String(id), icon16, sized("32"), sized("48"), QLatin1String(shortcut), text, tip};
}

bool editingOn()
{
    return ComponentInfo::instance().hasFeatures(quint64(Features::Edit));
}

// The entry's own record: its byte offset in the volume and the record kind;
// false when the node has no entry or the entry has no record.
bool fileRecordOf(NodeCore* node, quint64& offset, quint32& kind)
{
    auto* storage = dynamic_cast<IKernelStorage*>(node);
    if (!storage || !node->testAny(AttrFolder | AttrFile) || !storage->entry())
        return false;
    if (!Layout::entryRecord(storage->entry(), &offset, &kind))
        return false;
    return offset != NoRecord;
}

void addUnder(LogEntry* entry, const QString& text)
{
    if (entry)
        entry->add(text, 1, 0x8000);
}

NodeCore* driveAbove(NodeCore* node)
{
    for (NodeCore* up = node ? node->parent() : nullptr; up; up = up->parent()) {
        if (up->testAny(0x20))
            return up;
    }
    return nullptr;
}
}

Commander::Commander(bool editsPartitionTables, bool editsBootRecords, bool managesDisks)
{
    registerCommands(editsPartitionTables, editsBootRecords, managesDisks);
}

Commander::~Commander() = default;

void Commander::registerCommands(bool editsPartitionTables, bool editsBootRecords, bool managesDisks)
{
    const bool editing = editingOn();
    const QString product = ComponentInfo::instance().name();
    struct Row {
        CommandInfo info;
        void (Commander::*slot)();
        bool available;
    };
    const QList<Row> rows = {
        {command("cmdHex_NodeOpen", editing ? ":/hexeditor/edit" : ":/hexeditor/view", "Ctrl+H",
                 editing ? tr("Edit") : tr("Open"), tr("Open selected item(s) in %1.").arg(product)),
         &Commander::triggerOpenInHexEditor, true},
        {command("cmdHex_FileRecord", ":/hexeditor/record", "Ctrl+Shift+H", tr("Inspect File Record"),
                 tr("Open file table record of selected item in Ondrel.")),
         &Commander::triggerOpenRecordInHex, true},
        {command("cmdDisk_Init", ":/disk/ok", "", tr("Initialize Disk..."),
                 tr("You must initialize a disk before Operating System can access it.")),
         &Commander::triggerDiskInit, managesDisks},
        {command("cmdDisk_Virtual", ":/disk/add", "", tr("Create Virtual Disk..."),
                 tr("Create virtual disk based on selected with different sector size.")),
         &Commander::triggerCreateVirtual, false},
        {command("cmdPart_Create", ":/part/create", "", tr("Create New Partition..."),
                 tr("Create New Partition (volume) on unallocated space.")),
         &Commander::triggerPartCreate, managesDisks},
        {command("cmdPart_Format", ":/part/format", "", tr("Format..."), tr("Format Existing Partition.")),
         &Commander::triggerPartFormat, managesDisks},
        {command("cmdPart_Resize", ":/part/resize", "", tr("Resize..."), tr("Resize Existing Partition.")),
         &Commander::triggerPartResize, managesDisks},
        {command("cmdPart_Virtual", ":/part/virt_add", "", tr("Create Virtual Partition..."),
                 tr("Create Virtual Partition on Disk.")),
         &Commander::triggerCreateVirtual, false},
        {command("cmdPart_Clone", ":/part/virt_copy", "", tr("Create Virtual Copy"),
                 tr("Create Virtual copy of Existing Partition.")),
         &Commander::triggerPartClone, false},
        // Without virtual partitions, removing one is deleting the partition, asked like it. Del
        // stays with the node list's removal (the shortcut owners keep it there).
        {command("cmdPart_Remove", ":/part/remove", "Del", tr("Remove"), tr("Remove Virtual Partition.")),
         &Commander::triggerPartDelete, managesDisks},
        {command("cmdPart_Rename", ":/part/rename", "", tr("Change Attributes..."),
                 tr("Change Partition Label and Volume Letter.")),
         &Commander::triggerPartAttributes, managesDisks},
        {command("cmdPart_Delete", ":/part/delete", "", tr("Delete"), tr("Delete Partition.")),
         &Commander::triggerPartDelete, managesDisks},
        {command("cmdPart_Active", ":/part/active", "", tr("Set Active"), tr("Set Partition as Active.")),
         &Commander::triggerPartSetActive, managesDisks},
        {command("cmdPart_Convert", ":/part/sync", "", tr("Convert Partition Style"), tr("Convert Partition Style.")),
         &Commander::triggerPartConvert, managesDisks},
        {command("cmdPart_ConvGPT", "", "", tr("Convert to GPT Disk"), tr("Convert to GPT Disk.")),
         &Commander::triggerPartConvertTables, managesDisks},
        {command("cmdPart_ConvMBR", "", "", tr("Convert to MBR Disk"), tr("Convert to MBR Disk.")),
         &Commander::triggerPartConvertTables, managesDisks},
        {command("cmdPart_FT", "", "", tr("FT"), tr("Set Active File Table.")), &Commander::triggerToggleFileTable,
         managesDisks},
        {command("cmdPart_Table", ":/part/info", "", tr("Partition Table..."), tr("Edit Partition Table.")),
         &Commander::triggerPartEditTable, editsPartitionTables},
        {command("cmdPart_Boot", ":/part/edit", "", tr("Edit Boot Records..."),
                 tr("Compare and Modify Primary and Secondary Boot Records.")),
         &Commander::triggerPartSyncBoot, editsBootRecords},
        {command("cmdRollback", ":/part/rollback", "", tr("Rollback Partition Changes"),
                 tr("Roll back changes made to devices since last saved restore point.")),
         &Commander::triggerRollback, managesDisks},
        {command("cmdDisk_Rollback", ":/part/rollback", "", tr("Rollback Partition Changes..."),
                 tr("Roll back changes made to devices since last saved restore point.")),
         &Commander::triggerDiskRollback, managesDisks},
    };
    for (const Row& row : rows) {
        QAction* action = registerCommand(row.info);
        connect(action, &QAction::triggered, this, row.slot);
        // Commands whose engine the program lacks (always the virtual disks
        // and partitions) stay visible and disabled.
        if (!row.available)
            setUnavailable(row.info.id);
    }
}

void Commander::onSelectionChanged(INodeSource*, NodeCoreList nodes)
{
    updateNodeActions(nodes);
}

void Commander::updateNodeActions(const NodeCoreList& nodes)
{
    quint32 attributes = 0;
    for (const NodeCore* node : nodes)
        attributes |= node ? node->attributes() : 0;
    if (QAction* open = actions.value(QStringLiteral("cmdHex_NodeOpen")))
        open->setEnabled((attributes & AttrOpenCommand) && !(attributes & AttrBusy));
    // An entry without a record of its own has nothing to inspect.
    if (QAction* record = actions.value(QStringLiteral("cmdHex_FileRecord"))) {
        quint64 offset = 0;
        quint32 kind = 0;
        record->setEnabled(!nodes.isEmpty() && fileRecordOf(nodes.first(), offset, kind));
    }
}

bool Commander::allows(const QString& id, NodeCore* node) const
{
    if (id != QLatin1String("cmdHex_FileRecord"))
        return true;
    quint64 offset = 0;
    quint32 kind = 0;
    return fileRecordOf(node, offset, kind);
}

void Commander::triggerOpenInHexEditor()
{
    for (NodeCore* node : selectedNodes()) {
        if (!node || node->testAny(AttrBusy))
            continue;
        if (!node->testAny(AttrOpenable))
            node = node->deviceNode();
        if (!node) {
            GenericError(tr("Invalid item to open in %1").arg(ComponentInfo::instance().name()), 5)
                .reportUnder(nullptr, true, true);
            return;
        }
        emit openInHexEditor(node);
    }
}

void Commander::triggerOpenRecordInHex()
{
    if (!handlerGuard.tryAcquire())
        return;
    const NodeCoreList nodes = selectedNodes();
    NodeCore* first = nodes.isEmpty() ? nullptr : nodes.first();
    LogEntry* entry = ApplicationLog::log(tr("Open file record in Ondrel"), 0, 0x210);
    try {
        if (!first)
            throw GenericError(tr("No item selected to open."), 5);
        addUnder(entry, tr("Name: %1").arg(first->text(TitleProperty)));
        addUnder(entry, tr("Type: %1").arg(first->text(TypeProperty)));
        if (!first->testAny(AttrFolder | AttrFile))
            throw GenericError(tr("Invalid item to open."), 0);
        auto* storage = dynamic_cast<IKernelStorage*>(first);
        NodeCore* drive = driveAbove(first);
        if (!storage || !storage->entry() || !drive)
            throw GenericError(tr("No valid file record to open."), 0);
        quint64 offset = 0;
        quint32 kind = 0;
        if (!Layout::entryRecord(storage->entry(), &offset, &kind))
            throw GenericError(tr("Empty file record entry."), 0);
        // All bits set: the entry has no record, so there is no place to open.
        if (offset == NoRecord)
            throw GenericError(tr("No valid file record to open."), 0);
        const Templates::Type type = entryRecordTemplate(kind);
        emit openInHexEditor(drive, offset, true, type, offset);
        addUnder(entry, tr("Offset: %1").arg(formatBytes(offset)));
        addUnder(entry, tr("Template index: %1").arg(int(type)));
        if (entry)
            entry->setFlag(0x10, true);
    } catch (const GenericError& error) {
        error.reportUnder(entry, false, true);
    }
    handlerGuard.release();
}

// --- Open File -----------------------------------------------------------

QString Commander::askFilePath()
{
    return QFileDialog::getOpenFileName(nullptr, tr("Open File in %1.").arg(ApplicationIdentity::shortName),
                                        QString(), tr("All Files (*.*)"));
}

NodeCore* Commander::driveOfPath(const QString&)
{
    return nullptr;
}

NodeCore* Commander::entryNode(const QString&)
{
    return nullptr;
}

NodeCore* Commander::plainFileNode(const QString&)
{
    return nullptr;
}

QThread* Commander::populate(NodeCore*)
{
    return nullptr;
}

void Commander::triggerOpenFile()
{
    if (m_pendingPath.isEmpty())
        m_pendingPath = askFilePath();
    if (m_pendingPath.isEmpty())
        return;
    NodeCore* drive = driveOfPath(m_pendingPath);
    if (!drive) {
        const QString path = m_pendingPath;
        m_pendingPath.clear();
        if (NodeCore* node = plainFileNode(path))
            emit openInHexEditor(node);
        return;
    }
    if (drive->testAny(AttrPopulated) || m_populating == drive) {
        finishOpenFile(drive);
        return;
    }
    QThread* filling = populate(drive);
    if (!filling) {
        finishOpenFile(drive);
        return;
    }
    // One filling per request: a drive that stays unfilled ends the request
    // instead of starting the filling again and again.
    m_populating = drive;
    connect(filling, &QThread::finished, this, &Commander::triggerOpenFile, Qt::QueuedConnection);
    filling->start();
}

void Commander::finishOpenFile(NodeCore* drive)
{
    const QString path = m_pendingPath;
    m_pendingPath.clear();
    m_populating = nullptr;
    if (!drive->testAny(AttrPopulated)) {
        GenericError(tr("The folders of the volume holding %1 could not be read.").arg(path), 0)
            .reportUnder(nullptr, true, true);
        return;
    }
    if (NodeCore* node = entryNode(path))
        emit openInHexEditor(node);
}

// --- Disk management -----------------------------------------------------

void Commander::startDiskCommand(const QString& operation, NodeCore* context)
{
    DiskCommand command;
    command.operation = operation;
    command.context = context;
    command.fromDeviceView = selectionSource && selectionSource->isDeviceSource();
    if (auto* action = qobject_cast<QAction*>(sender())) {
        command.sender = action->objectName();
        command.data = action->data();
    }
    runDiskCommand(command);
}

void Commander::runDiskCommand(const DiskCommand& command)
{
    const CommandInfo info = commandInfo(command.sender);
    GenericError(IFeatureCommander::unavailableTip(info.text.isEmpty() ? command.operation : info.text), 0)
        .reportUnder(nullptr, false, true);
}

void Commander::triggerDiskInit()
{
    startDiskCommand(QStringLiteral("init"), selectedNode());
}

void Commander::triggerPartConvert()
{
    startDiskCommand(QStringLiteral("style"), selectedNode());
}

void Commander::triggerPartConvertTables()
{
    startDiskCommand(QStringLiteral("convert"), selectedNode());
}

void Commander::triggerRollback()
{
    startDiskCommand(QStringLiteral("rollback"), nullptr);
}

void Commander::triggerDiskRollback()
{
    startDiskCommand(QStringLiteral("rollback"), selectedDeviceNode());
}

void Commander::triggerPartAttributes()
{
    startDiskCommand(QStringLiteral("attr"), selectedNode());
}

void Commander::triggerPartCreate()
{
    startDiskCommand(QStringLiteral("create"), selectedNode());
}

void Commander::triggerPartFormat()
{
    startDiskCommand(QStringLiteral("format"), selectedNode());
}

void Commander::triggerPartResize()
{
    startDiskCommand(QStringLiteral("resize"), selectedNode());
}

void Commander::triggerToggleFileTable()
{
    startDiskCommand(QStringLiteral("table"), selectedNode());
}

// A second delete while the first one still asks does nothing.
void Commander::triggerPartDelete()
{
    if (!handlerGuard.tryAcquire())
        return;
    startDiskCommand(QStringLiteral("delete"), selectedNode());
    handlerGuard.release();
}

void Commander::triggerPartSetActive()
{
    const NodeCoreList nodes = selectedNodes();
    NodeCore* partition = nodes.isEmpty() ? nullptr : nodes.first();
    // Without a selected partition nothing may change: the engine would clear
    // the flag of every partition on the disk.
    if (!partition || !partition->testAny(AttrPartition | AttrDrive)) {
        GenericError(tr("Select the partition to set as active."), 0).reportUnder(nullptr, false, true);
        return;
    }
    const int answer = Message::showMessage(
        tr("Set Active"),
        tr("Set partition '%1' as active? The disk then starts from it.\nDo you want to continue?")
            .arg(partition->text(TitleProperty)),
        QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes) {
        GenericError(tr("Setting Partition as Active has been declined."), 4).reportUnder(nullptr, false, true);
        return;
    }
    startDiskCommand(QStringLiteral("active"), partition);
}

void Commander::triggerPartEditTable()
{
    if (!handlerGuard.tryAcquire())
        return;
    const NodeCoreList nodes = selectedNodes();
    NodeCore* node = nodes.isEmpty() ? nullptr : nodes.first();
    if (!node || !node->deviceNode())
        GenericError(tr("Select the disk whose partition table to edit."), 0).reportUnder(nullptr, false, true);
    else
        editPartitionTable(node);
    handlerGuard.release();
}

void Commander::triggerPartSyncBoot()
{
    if (!handlerGuard.tryAcquire())
        return;
    const NodeCoreList nodes = selectedNodes();
    NodeCore* node = nodes.isEmpty() ? nullptr : nodes.first();
    if (!node || !node->testAny(AttrPartition | AttrDrive))
        GenericError(tr("Select the volume whose boot records to edit."), 0).reportUnder(nullptr, false, true);
    else
        editBootRecords(node);
    handlerGuard.release();
}

}

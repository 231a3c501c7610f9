/*
 * Runs one disk-management operation, chosen by bits in the mask, from its pages to its final
 * message. The constructors take in the device and targets and register the jobs of that operation
 * in m_states; sheets asks a factory for the pages that fill them, and perform then runs them at
 * once or hands the options to the kernel queue. The queue path comes back through createTag and
 * updateMessage. A Rollback job for each disk, held in m_rollbacks, writes the partition records
 * to a backup file after changes and can undo them to a restore point. RollbackTag does that
 * undoing as a kernel job and then brings the backup file into line with the disk.
 */
#include "DiskManagerOptions.h"

#include "GenericError.h"
#include "IProcessResult.h"
#include "NodeDevice.h"
#include "Population.h"
#include "kernel/Kernel.h"
#include "Kernel/CDevice.h"
#include "Kernel/CPartMan.h"
#include "Kernel/KernelTexts.h"
#include "Message.h"
#include "Paths.h"
#include "SettingsXml.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>

namespace DiskManager {

namespace {

// The static is made on the first call, so setFileChooser works however early it is called. There
// is one chooser for the whole process, not one for each job; while it is empty, chooseFile falls
// back to the Qt dialog.
Options::Rollback::FileChooser& fileChooser()
{
    static Options::Rollback::FileChooser chooser;
    return chooser;
}

// An empty answer means the user backed out, and saveBackup then stops without writing. A chooser
// that is set in place of the dialog has to keep to that, and leaves the overwrite question to
// saveBackup as well.
QString chooseFile(const QString& caption, const QString& proposed, const QString& filter)
{
    if (fileChooser())
        return fileChooser()(caption, proposed, filter);
    // The overwrite question is ours: it says what happens to the old file.
    return QFileDialog::getSaveFileName(nullptr, caption, proposed, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

// Makes the missing processing and disk-management elements on the way, so even a caller that only
// reads may add empty elements to the settings tree. The result is null only when there are no
// settings at all, or when an element could not be added; callers test for it before they go on.
SettingsXmlElement diskManagementElement()
{
    SettingsXml* settings = SettingsXml::instance();
    if (!settings)
        return SettingsXmlElement();
    SettingsXmlElement processing = settings->root().child(QStringLiteral("processing"));
    if (processing.isNull())
        processing = settings->root().appendChild(QStringLiteral("processing"));
    SettingsXmlElement element = processing.child(QStringLiteral("disk-management"));
    if (element.isNull())
        element = processing.appendChild(QStringLiteral("disk-management"));
    return element;
}

// Joins the status text with the writer's own last message, as in "status: message". Since the
// message is whatever the writer said last, call this straight after the failed call and before
// the writer is used again. A null writer leaves just the status text.
QString kernelStatusText(KernelError status, int detail, CPartMan* writer)
{
    QString text = GetKernelErrorText(status, detail);
    const QString why = writer ? writer->GetLastMessage() : QString();
    if (!why.isEmpty())
        text += QStringLiteral(": ") + why;
    return text;
}

// The cast gives null both for a null node and for a node that has no kernel storage behind it, so
// callers need one check for the two cases.
CDevice* kernelDeviceOf(NodeCore* node)
{
    auto* storage = dynamic_cast<IKernelStorage*>(node);
    return storage ? storage->device() : nullptr;
}

QString deviceTitle(NodeCore* device)
{
    return device ? device->title() : Options::Rollback::tr("Unassigned");
}

} // namespace

namespace {

Options::SheetFactory& sheetFactory()
{
    static Options::SheetFactory factory;
    return factory;
}

// Looks the text up in the ActionState context, while optionsText uses ProcessingOptions. A text
// moved from one helper to the other keeps compiling but no longer finds its translation.
QString stateText(const char* text)
{
    return QCoreApplication::translate("ActionState", text);
}

QString optionsText(const char* text)
{
    return QCoreApplication::translate("ProcessingOptions", text);
}

// The stored choice of the rollback page for a device; true when none.
bool storedBackupUse(const QString& id)
{
    const SettingsXmlElement parent = diskManagementElement();
    if (parent.isNull())
        return true;
    const SettingsXmlElement element = parent.childByAttribute(QStringLiteral("backup"), QStringLiteral("id"), id, false);
    return element.isNull() || element.readBool({QStringLiteral("use"), true});
}

} // namespace

// The jobs get this as owner while it is still being built, so their constructors may keep the
// pointer but must not count on the other members. The dialog and message bits are added to
// whatever mask the caller gives.
Options::Options(quint64 mask, NodeCore* context, ActionState* owner)
    : ProcessingOptions(nullptr, owner, mask | ProcessingMask::ShowDialog | ProcessingMask::ShowMessage),
      initializeDisk(this), createPartition(this), createVirtual(this), formatVolume(this), volumeLetter(this),
      volumeLabel(this), activePartition(this), convertTable(this), resizePartition(this)
{
    construct(context, true);
}

Options::Options(NodeDevice* device, ActionState* owner, const quint64& mask)
    : ProcessingOptions(device, owner, mask), initializeDisk(this), createPartition(this), createVirtual(this),
      formatVolume(this), volumeLetter(this), volumeLabel(this), activePartition(this), convertTable(this),
      resizePartition(this)
{
    // Its callers (the boot-record and table editors) check the disk themselves.
    construct(nullptr, false);
}

// The rollback jobs go here, in the destructor's body, while the other members of their owner
// still exist. m_states can still hold their bare pointers afterwards, so nothing below this line
// may walk it.
Options::~Options()
{
    m_rollbacks.clear();
}

// Shared end of both constructors. The order counts: the device comes before the target, the
// context is checked before jobs are registered, and the jobs are reset only once they are in
// m_states. A GenericError from any of these steps does not leave the constructor but becomes the
// error of the options, which perform looks at before it starts.
void Options::construct(NodeCore* context, bool check)
{
    createVirtual.virtualPartition = isSet(Operation::VirtualPartition);
    createVirtual.setTitle(createVirtual.virtualPartition ? stateText("Create Virtual Partition")
                                                          : stateText("Create Virtual Disk"));
    try {
        NodeDevice* device = context ? dynamic_cast<NodeDevice*>(context->deviceNode()) : this->device();
        load();
        // The base versions are named on purpose, here and for addTarget and resetDefaults below.
        // The overrides would load the settings or reset the jobs a second time; the rollback job
        // that the override would make is made by hand in the next step.
        ProcessingOptions::cacheDeviceInfo(device);
        if (device)
            rollback(device);
        if (context)
            ProcessingOptions::addTarget(context);
        if (check)
            validateContext();
        registerJobs();
        // This reaches just the registered jobs; a job that the operation does not use keeps the
        // values it was built with.
        for (auto& entry : m_states)
            entry.second->reset();
        ProcessingOptions::resetDefaults();
        // The quick choice is the user's, kept from the last run.
        if (SettingsXml* settings = SettingsXml::instance()) {
            // Read again because the resets above come after load and may have put the format job
            // back to its defaults. Without a stored element the choice is quick.
            const SettingsXmlElement own = settings->rootChild(QStringLiteral("processing")).child(elementName());
            formatVolume.quick = own.isNull() || own.readBool({QStringLiteral("quick"), true});
        }
    } catch (const GenericError& error) {
        setError(error);
    }
}

// Throws for a context the operation cannot work on, and construct turns that into the stored
// error. Only a rollback may come without a device, since its page lets the user pick the disk.
// Initialize wants the whole disk and refuses a partition or volume, while formatting, resizing,
// deleting and the like need one.
void Options::validateContext() const
{
    const bool volume = partitionNode() || driveNode();
    if (!device() && (mask & ProcessingMask::Operations) != Operation::Rollback)
        throw GenericError(optionsText("Invalid context!"), 5);
    if (volume && isSet(Operation::Initialize))
        throw GenericError(optionsText("Invalid context - device required!"), 5);
    if (!volume
        && (isSet(Operation::Attributes) || isSet(Operation::Format) || isSet(Operation::Resize) || isSet(Operation::SetActive)
            || isSet(Operation::ConvertStyle) || isSet(Operation::Delete)))
        throw GenericError(optionsText("Invalid context - partition or volume required!"), 5);
}

void Options::registerState(const QString& key, ActionState* job)
{
    m_states[key] = job;
}

// The number is the count of jobs so far plus one, so a job may be registered twice under
// different keys without replacing the first. For Create the keys come out as 1-create, 2-format,
// 3-letter, 4-label and 5-active, and a rollback job added after them is 6-rollback.
void Options::registerNumbered(const QString& name, ActionState* job)
{
    registerState(QStringLiteral("%1-%2").arg(m_states.size() + 1).arg(name), job);
}

// What is listed here decides which jobs are reset by resetDefaults and counted by result. A new
// job of an operation has to be added here, or its failure would not show in the outcome of the
// whole.
void Options::registerJobs()
{
    if (isSet(Operation::Initialize))
        registerNumbered(QStringLiteral("init"), &initializeDisk);
    if (isSet(Operation::ConvertTable))
        registerNumbered(QStringLiteral("convert"), &convertTable);
    if (isSet(Operation::Create)) {
        registerNumbered(QStringLiteral("create"), &createPartition);
        registerNumbered(QStringLiteral("format"), &formatVolume);
        registerNumbered(QStringLiteral("letter"), &volumeLetter);
        registerNumbered(QStringLiteral("label"), &volumeLabel);
        registerNumbered(QStringLiteral("active"), &activePartition);
    }
    // Changing the style is done by the same job object as Initialize, so both operations share
    // its members and its result.
    if (isSet(Operation::ConvertStyle))
        registerNumbered(QStringLiteral("init"), &initializeDisk);
    if (isSet(Operation::Format)) {
        registerNumbered(QStringLiteral("format"), &formatVolume);
        registerNumbered(QStringLiteral("label"), &volumeLabel);
    }
    if (isSet(Operation::Resize))
        registerNumbered(QStringLiteral("resize"), &resizePartition);
    if (isSet(Operation::Attributes)) {
        registerState(QStringLiteral("letter"), &volumeLetter);
        registerState(QStringLiteral("label"), &volumeLabel);
        registerState(QStringLiteral("active"), &activePartition);
    } else if (isSet(Operation::SetActive)) {
        registerState(QStringLiteral("active"), &activePartition);
    }
    // With no device this registers the shared empty job from rollback. The Rollback operation
    // itself is left out, because rollbackTo adds its job when it runs.
    if ((mask & 0x200000000FD30000ull) && !isSet(Operation::Rollback))
        registerNumbered(QStringLiteral("rollback"), rollback(device()));
}

// An operation that is not in the table gives an empty icon, not a default one. The same name is
// looked up in three resource folders so that the icon has a picture for several sizes.
QIcon Options::operationIcon(quint64 operation)
{
    static const struct {
        quint64 value;
        const char* name;
    } icons[] = {{Operation::Initialize, "info"},      {Operation::VirtualPartition, "virt_add"},
                 {Operation::ConvertTable, "default"}, {Operation::ConvertStyle, "default"},
                 {Operation::FileTable, "default"},    {Operation::Rollback, "rollback"},
                 {Operation::SetActive, "active"},     {Operation::Delete, "delete"},
                 {Operation::Attributes, "rename"},    {Operation::SyncBoot, "sync"},
                 {Operation::EditTable, "edit"},       {Operation::Create, "create"},
                 {Operation::Format, "format"},        {Operation::Resize, "resize"}};
    QIcon icon;
    if (operation == Operation::VirtualDisk) {
        for (int i = 0; i < 3; ++i)
            icon.addFile(QStringLiteral(":/disk/32/add"));
        return icon;
    }
    for (const auto& entry : icons) {
        if (entry.value != operation)
            continue;
        const QString name = QString::fromLatin1(entry.name);
        icon.addFile(QStringLiteral(":/part/") + name);
        icon.addFile(QStringLiteral(":/part/32/") + name);
        icon.addFile(QStringLiteral(":/part/48/") + name);
        break;
    }
    return icon;
}

// The first operation in the list that is set decides the icon, so the order matters when a mask
// holds more than one. The run icon is the answer when none of them is set.
QIcon Options::actionIcon() const
{
    if (isSet(Operation::Initialize))
        return initializeDisk.actionIcon();
    for (quint64 operation :
         {Operation::Create, Operation::VirtualDisk, Operation::VirtualPartition, Operation::ConvertTable,
          Operation::Rollback, Operation::ConvertStyle, Operation::Format, Operation::SetActive, Operation::Delete,
          Operation::Resize, Operation::Attributes, Operation::SyncBoot, Operation::EditTable, Operation::FileTable}) {
        if (isSet(operation))
            return operationIcon(operation);
    }
    QIcon icon(QStringLiteral(":/processes/run"));
    icon.addFile(QStringLiteral(":/processes/32/run"));
    icon.addFile(QStringLiteral(":/processes/48/run"));
    return icon;
}

// The tests go from top to bottom and the first operation that is set gives the text. Initialize
// has two texts: style 1 warns that the existing partitions will be deleted, other styles only say
// why the disk must be initialized.
QString Options::processTitle() const
{
    if (isSet(Operation::Initialize)) {
        if (initializeDisk.style == 1)
            return stateText("At least one partition must exist on disk with MBR partition style - select all space "
                             "available (default) or use sliders or text fields to specify exact partition "
                             "boundaries.<p><b>WARNING!</b> All existing partition(s) on this disk will be deleted - "
                             "back up any data you want to keep before this action.");
        const QString application =
            QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
        return stateText("Disk must be initialized to let <b>%1</b> use it for partitioning.")
            .arg(application.trimmed());
    }
    if (isSet(Operation::VirtualDisk))
        return optionsText("Create virtual disk based on real physical disk providing disk first sector and size in "
                           "sectors and also sector size in bytes.");
    if (isSet(Operation::VirtualPartition))
        return optionsText("To create Virtual Partition, select partition boundaries (first sector and size), File "
                           "System and click OK to complete.");
    if (isSet(Operation::ConvertTable))
        return title();
    if (isSet(Operation::Rollback))
        return optionsText("Select <b>Disk</b> and <b>Restore Point</b> to rollback. You can select and load another "
                           "<i>Partition Information file (*.BPI)<i> for selected Disk.");
    if (isSet(Operation::Create))
        return stateText("Create new partition on unallocated space.<br/> To create <b>New Partition</b> on Physical "
                         "Disk select partition boundaries within unallocated space. Formatting and other partition "
                         "attributes are optional.");
    if (isSet(Operation::ConvertStyle))
        return title();
    if (isSet(Operation::Format))
        return stateText("Format volume with selected <b>File System</b> and <b>Allocation size unit</b>. Volume "
                         "label is optional.");
    if (isSet(Operation::SetActive) || isSet(Operation::Delete))
        return title();
    if (isSet(Operation::Resize))
        return optionsText("To resize partition (volume) use one default option below or drag-n-release right side "
                           "partition (volume) slider to choose desired size. Use <b>Custom</b> option to enter exact "
                           "new size measured in sectors or megabytes.");
    if (isSet(Operation::Attributes))
        return optionsText("Change drive letter and volume label for selected drive.");
    if (isSet(Operation::SyncBoot))
        return optionsText("Compare and Modify Primary and Secondary Boot Records.");
    if (isSet(Operation::FileTable))
        return title();
    if (isSet(Operation::EditTable))
        return optionsText("View and edit Master Boot Record fields.");
    return ProcessingOptions::processTitle();
}

void Options::setSheetFactory(SheetFactory factory)
{
    sheetFactory() = std::move(factory);
}

// Pages are made by name through the factory, which keeps this code free of the page classes.
// Without a factory, or when it gives null for a name, the page is left out and the error handling
// pages still come. Create is the one operation here with three pages of its own.
QList<FeatureSheet*> Options::sheets(const FeatureSheetAttr& attributes)
{
    QList<FeatureSheet*> pages;
    // The extra bits are added to the attributes the caller asked for, so they can switch
    // something on for one page but never take a caller's bit away.
    const auto add = [&](const char* name, quint16 extra) {
        if (const SheetFactory& factory = sheetFactory()) {
            if (FeatureSheet* page = factory(QString::fromLatin1(name), *this, quint16(quint16(attributes) | extra)))
                pages.append(page);
        }
    };
    if (isSet(Operation::Initialize)) {
        add("DiskManager::InitializeDiskSheet", 0);
    } else if (isSet(Operation::Create)) {
        add("DiskManager::CreatePartitionSheet", 0x400);
        add("DiskManager::FormatPartitionSheet", 0x430);
        add("DiskManager::PartitionAttributesSheet", 0x400);
    } else if (isSet(Operation::Rollback)) {
        add("DiskManager::RollbackPartitionSheet", 0x400);
    } else if (isSet(Operation::Resize)) {
        add("DiskManager::ResizePartitionSheet", 0);
    } else if (isSet(Operation::Format)) {
        add("DiskManager::FormatPartitionSheet", 0);
    } else if (isSet(Operation::Attributes)) {
        add("DiskManager::PartitionAttributesSheet", 0);
    } else if (isSet(Operation::VirtualDisk)) {
        add("DiskManager::CreateVirtualDiskSheet", 0);
    } else if (isSet(Operation::VirtualPartition)) {
        add("DiskManager::CreateVirtualPartitionSheet", 0);
    }
    // This mask is a part of the one in registerJobs: the bits 0x08900000 are missing here. An
    // operation with just those bits gets a rollback job, and so a backup, without a page for it.
    if ((mask & 0x2000000007430000ull) && !isSet(Operation::Rollback))
        add("DiskManager::RollbackPartitionSheet", 0x430);
    return pages + errorHandlingSheets(attributes);
}

// Keeps the targets on a single disk. A node of another disk first clears the targets and makes
// that disk the current one, so adding nodes of two disks in turn leaves only the last disk's. A
// node without a disk is ignored.
void Options::addTarget(NodeCore* node)
{
    auto* disk = node ? dynamic_cast<NodeDevice*>(node->deviceNode()) : nullptr;
    if (!disk)
        return;
    if (disk != device()) {
        clearTargets();
        cacheDeviceInfo(disk);
    }
    ProcessingOptions::addTarget(node);
}

// Also makes sure the disk has its rollback job, which loads the backup file if there is one. The
// settings are loaded again on each call, so quick and the active mark go back to their stored
// values.
void Options::cacheDeviceInfo(NodeDevice* device)
{
    load();
    ProcessingOptions::cacheDeviceInfo(device);
    if (device)
        rollback(device);
}

// Answers for a partition target and for a drive target, whose partition is its parent. For Create
// the target is not the answer: it is the partition the job made, and null before that.
NodePartition* Options::partitionNode() const
{
    if (isSet(Operation::Create)) {
        // The made partition, while the disk still lists it.
        NodePartition* made = createPartition.created;
        // The remembered pointer may outlive its node when the disk is read again, so it is only
        // compared with the nodes the disk lists now and returned when it is among them.
        if (!made || !device())
            return nullptr;
        NodeCoreList parts;
        device()->collectPartitions(parts, 0xe);
        return parts.contains(made) ? made : nullptr;
    }
    NodeCore* node = firstTarget();
    if (!node)
        return nullptr;
    if (node->testAny(+NodeAttr::Partition))
        return dynamic_cast<NodePartition*>(node);
    if (node->testAny(+NodeAttr::Drive))
        return dynamic_cast<NodePartition*>(node->parent());
    return nullptr;
}

CPartition* Options::partition() const
{
    NodePartition* node = partitionNode();
    return node ? node->partition() : nullptr;
}

// The counterpart of partitionNode: from a partition target it goes down to the drive, from a
// drive target it returns the target itself. It looks at the first target only, and gives null for
// other nodes.
NodeDrive* Options::driveNode() const
{
    NodeCore* node = firstTarget();
    if (!node)
        return nullptr;
    if (node->testAny(+NodeAttr::Partition)) {
        auto* partition = dynamic_cast<NodePartition*>(node);
        return partition ? partition->driveNode() : nullptr;
    }
    if (node->testAny(+NodeAttr::Drive))
        return dynamic_cast<NodeDrive*>(node);
    return nullptr;
}

// Makes the kernel job's tag for one target; null means there is nothing to run for it. Operations
// that perform carries out on the user-interface thread have no tag and end in the last return.
ProcessTag* Options::createTag(NodeCore* target)
{
    if (!target)
        return nullptr;
    if ((mask & ProcessingMask::Operations) == RollbackMask)
        return kernelDeviceOf(target) ? new RollbackTag(this, target) : nullptr;
    if (isSet(Operation::Create)) {
        // The format is marked 0x20, which result passes over, so a creation without a format is
        // not counted as failed.
        if (!formatVolume.use) {
            formatVolume.complete(0x20, QString());
            return nullptr;
        }
        // Without the made partition the tag refuses to start, saying why.
        NodePartition* made = partitionNode();
        return new FormatVolume::Tag(this, made ? static_cast<NodeCore*>(made) : target);
    }
    if (isSet(Operation::Format))
        return new FormatVolume::Tag(this, target);
    if (isSet(Operation::Resize))
        return new ResizePartiton::Tag(this, target);
    return nullptr;
}

// For a creation with a format this is the second half of the run. Label, letter and active mark
// need the formatted volume, so they wait until the format job is through, and the backup is
// written again after them to take in their changes. In other cases, or when the format's result
// matches 0x7C, the base handles the message.
void Options::updateMessage(const QString& message)
{
    if ((mask & ProcessingMask::Operations) == (Operation::Create & ProcessingMask::Operations) && formatVolume.use
        && !formatVolume.testResult(0x7C)) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        volumeLabel.execute();
        volumeLetter.execute();
        activePartition.execute();
        saveBackup();
        QGuiApplication::restoreOverrideCursor();
        finishWith(QStringLiteral("create"));
        return;
    }
    ProcessingOptions::updateMessage(message);
}

// Once a final result is stored it stands, and the jobs are not asked any more. Before that each
// job is merged in if its result lies in 0x01 to 0x1F: 0x10 has a bit of 0x1C and counts as 0x04,
// 0x01 counts as 0x01. Results such as 0x20 or the 0x80 to 0x82 of a backup fall outside the range
// and change nothing.
quint8 Options::result() const
{
    const quint8 own = ProcessingOptions::result();
    if (storedResult())
        return own;
    // A failed job counts as an error of the whole operation.
    quint8 merged = own;
    for (const auto& entry : m_states) {
        const quint8 job = entry.second->result();
        if (job < 0x01 || job > 0x1F)
            continue;
        merged = mergeResult(merged, (job & 0x1C) ? quint8(0x04) : quint8(job & 0x03));
    }
    return merged;
}

// Only the initialize and create jobs add rows of their own, and only when the operation has
// registered them; the other jobs do not show in the list.
PropertyItem* Options::properties()
{
    PropertyItem* root = ProcessingOptions::properties();
    root->addItem(optionsText("Use Sectors"), useSectors ? optionsText("Yes") : optionsText("No"));
    PropertyItem* actions = root->addGroup(optionsText("Actions"));
    for (const auto& entry : m_states) {
        if (entry.second == &initializeDisk)
            initializeDisk.fillProperties(actions);
        else if (entry.second == &createPartition)
            createPartition.fillProperties(actions);
    }
    return root;
}

// Missing settings mean a quick format and no active mark. The constructors run this through load
// before the jobs are reset, which is why construct reads quick once more.
void Options::loadXml(SettingsXmlElement element)
{
    ProcessingOptions::loadXml(element);
    const SettingsXmlElement own = element.child(elementName());
    formatVolume.quick = own.isNull() || own.readBool({QStringLiteral("quick"), true});
    activePartition.use = !own.isNull() && own.readBool({QStringLiteral("active"), false});
}

void Options::saveXml(SettingsXmlElement element, bool flush)
{
    ProcessingOptions::saveXml(element, true);
    SettingsXmlElement own = element.child(elementName());
    if (own.isNull())
        own = element.appendChild(elementName());
    own.writeAttribute(QStringLiteral("quick"), formatVolume.quick);
    own.writeAttribute(QStringLiteral("active"), bool(activePartition.use));
    // Writing the file is tied to flush, so a caller that saves several elements can leave it to
    // the last one. An element without a document has no file to go to.
    if (flush && element.document())
        element.document()->save();
}

// The jobs go first and the base after them. Jobs outside m_states are not touched.
void Options::resetDefaults()
{
    for (auto& entry : m_states)
        entry.second->reset();
    ProcessingOptions::resetDefaults();
}

void Options::saveBackup()
{
    if (NodeDevice* disk = device())
        rollback(disk)->saveBackup();
}

void Options::finishWith(const QString& key)
{
    finishCurrent({key, true}, QStringLiteral("disk-management"));
}

// True means the work is now with the kernel queue and ends later; false means it is over, well or
// badly, when the call returns. An earlier result that matches 0x7C, such as a refused context,
// stops the run before anything is touched.
bool Options::perform(Core::Kernel* kernel)
{
    if (testResult(0x7C))
        return false;
    const quint64 operation = mask & ProcessingMask::Operations;
    const bool queued = isSet(Operation::Format) || isSet(Operation::Resize) || operation == Operation::Rollback;
    if (queued && kernel) {
        // The queue path works through targets, and the rollback page may have chosen a disk
        // without adding one. The disk itself then becomes the target that createTag is asked
        // about.
        if (operation == Operation::Rollback && !targetCount() && device())
            ProcessingOptions::addTarget(device());
        kernel->enqueue(this);
        return true;
    }
    // Creation has two stages. The partition is made here on the user-interface thread; then
    // either the format goes to the queue and updateMessage does the rest, or the operation ends
    // right here.
    if (isSet(Operation::Create)) {
        // An extended partition holds partitions, never a volume to format.
        if (createPartition.fileSystem == FsExtended)
            formatVolume.use = false;
        try {
            createPartition.execute();
        } catch (const GenericError& error) {
            // The job has reported it; the operation ends with it. What the
            // writer did write still goes to the backup.
            saveBackup();
            finish(0x10, error.text(), {QStringLiteral("create"), true}, QStringLiteral("disk-management"));
            return false;
        }
        // Saved before the format starts, so the new partition is in the backup file even if the
        // format fails or is stopped.
        saveBackup();
        if (formatVolume.use && kernel) {
            kernel->enqueue(this);
            return true;
        }
        // Without a format there is no volume to label, give a letter or mark, so the three jobs
        // are closed with 0x20 without being run.
        for (ActionState* job : {static_cast<ActionState*>(&volumeLabel), static_cast<ActionState*>(&volumeLetter),
                                 static_cast<ActionState*>(&activePartition)})
            job->complete(0x20, QString());
        // Reached only when a format was wanted but there is no kernel. The 0x10 is merged by
        // result as 0x04, so the operation does not pass for a full success although the partition
        // was made.
        if (formatVolume.use)
            formatVolume.complete(0x10, stateText("No task queue to format the new partition"));
        finishWith(QStringLiteral("create"));
        return false;
    }
    // Formatting, resizing and rolling back have no way to run on this thread, so without a queue
    // they end with an error that says so.
    if (queued) {
        finish(0x10, optionsText("No task queue to run %1").arg(title()), {QStringLiteral("disk-management"), true},
               QStringLiteral("disk-management"));
        return false;
    }
    return performOnUiThread();
}

// The result is always false, since nothing is left running when it returns. In most branches the
// jobs keep their own errors and finishWith closes the operation over their merged result.
bool Options::performOnUiThread()
{
    const quint64 operation = mask & ProcessingMask::Operations;
    if (isSet(Operation::Initialize)) {
        initializeDisk.execute();
        // A failed initialization writes no backup, unlike the two conversions below, which save
        // whatever their outcome.
        if (initializeDisk.isResult(0x01) && rollback(device())->use)
            saveBackup();
        finishWith(QStringLiteral("init"));
    } else if (isSet(Operation::ConvertTable)) {
        convertTable.execute();
        saveBackup();
        finishWith(QStringLiteral("convert"));
    } else if (isSet(Operation::ConvertStyle)) {
        initializeDisk.execute();
        saveBackup();
        finishWith(QStringLiteral("style"));
    } else if (isSet(Operation::Attributes)) {
        // The three jobs run one after the other whether or not the one before succeeded, so a
        // label that fails does not hold back the letter. The backup is saved once, after the last
        // of them.
        volumeLabel.execute();
        volumeLetter.execute();
        activePartition.execute();
        saveBackup();
        if (NodeCore* node = firstTarget())
            Threads::NodeTagged::runAndWait(node, true, false);
        // Three jobs that each had nothing to do are no success.
        bool acted = false;
        for (const ActionState* job : {static_cast<ActionState*>(&volumeLabel),
                                       static_cast<ActionState*>(&volumeLetter),
                                       static_cast<ActionState*>(&activePartition)})
            acted = acted || (job->result() >= 0x01 && job->result() <= 0x1F);
        // If, say, all three end with 0x20, none lies in 0x01 to 0x1F and the operation ends as
        // 0x20 with its own message. One job in that range, even a failed one, is enough to go on
        // to the merged result.
        if (!acted) {
            finish(0x20, optionsText("Nothing has been changed: the attributes are as they were"),
                   {QStringLiteral("attr"), true}, QStringLiteral("disk-management"));
            return false;
        }
        const NodePartition* partition = partitionNode();
        // Taken before finish, because result returns the stored value once there is one and would
        // no longer merge the jobs. The phrase in the message and the code then come from the same
        // value.
        const quint8 outcome = result();
        finish(outcome,
               optionsText("Changing partition attributes (%1) %2.")
                   .arg(partition ? partition->title() : QString(), IProcessResult::resultPhrase(outcome)),
               {QStringLiteral("attr"), true}, QStringLiteral("disk-management"));
    } else if (isSet(Operation::SetActive) || isSet(Operation::Delete)) {
        const bool active = isSet(Operation::SetActive);
        const QString key = active ? QStringLiteral("active") : QStringLiteral("delete");
        NodePartition* node = partitionNode();
        CPartition* kernelPartition = node ? node->partition() : nullptr;
        CPartMan* writer = node ? node->partMan() : nullptr;
        // Both the kernel's partition and its writer are needed. A missing node leaves the two
        // null, so this one check covers that case too.
        if (!kernelPartition || !writer) {
            finish(0x10, stateText("Command is not supported for this type of device"), {key, true},
                   QStringLiteral("disk-management"));
            return false;
        }
        // Kept before the kernel call because the message needs it afterwards, when a deleted
        // partition's node can no longer be relied on.
        const QString name = node->title();
        int detail = 0;
        const KernelError status = active ? writer->SetActivePartition(kernelPartition, &detail)
                                          : writer->DeletePartition(kernelPartition, &detail);
        if (status != KernelErrorValid) {
            const QString why = kernelStatusText(status, detail, writer);
            finish(0x10,
                   active ? stateText("Unable to set Active partition: %1.").arg(why)
                          : stateText("Unable to delete partition %1: %2.").arg(name, why),
                   {key, true}, QStringLiteral("disk-management"));
            return false;
        }
        saveBackup();
        finish(0x01,
               active ? stateText("Partition %1 has been set as %2").arg(name, stateText("Active"))
                      : stateText("Partition %1 has been deleted").arg(name),
               {key, true}, QStringLiteral("disk-management"));
    } else if (operation == Operation::Rollback) {
        rollback(device())->execute();
        finishWith(QStringLiteral("rollback"));
    }
    return false;
}

// Returns the disk's job and makes it on first use; it never returns null. m_rollbacks owns the
// jobs, so the pointer must not be deleted or kept beyond the options.
Options::Rollback* Options::rollback(NodeCore* device)
{
    if (!device) {
        // One object serves all options without a device. It has no owner, so device gives null
        // for it and saveBackup does nothing. Values stored in it would be seen by the others that
        // share it.
        static Rollback empty(nullptr, nullptr);
        return &empty;
    }
    auto found = m_rollbacks.find(device->key());
    if (found != m_rollbacks.end()) {
        // A reload may have put a new node in the old one's place.
        found->second->m_device = device;
        return found->second.get();
    }
    std::unique_ptr<Rollback> job(new Rollback(this, device));
    // The choice and the path must be in place before the load, which reads the path and carries
    // use across its reset. Passing false marks the load as one nobody asked for: a file that
    // cannot be read is set aside and logged instead of becoming an error.
    job->use = storedBackupUse(job->deviceKey);
    job->backupPath = Rollback::defaultBackupFile(job->deviceKey);
    job->logBackupFile();
    job->loadBackup(false);
    Rollback* made = job.get();
    m_rollbacks[device->key()] = std::move(job);
    return made;
}

// Only looks up; unlike rollback it neither makes a job nor loads a file. Null when the key is
// unknown or its node is gone.
NodeCore* Options::rollbackDevice(const QString& deviceKey) const
{
    const auto found = m_rollbacks.find(deviceKey);
    return found == m_rollbacks.end() ? nullptr : found->second->m_device.get();
}

Options::Rollback::Rollback(Options* owner, NodeCore* device)
    : ActionState(tr("Rollback partition/disk backup"), owner), m_device(device)
{
    if (device)
        deviceKey = device->key();
}

QIcon Options::Rollback::actionIcon() const
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/part/rollback"));
    icon.addFile(QStringLiteral(":/part/32/rollback"));
    icon.addFile(QStringLiteral(":/part/48/rollback"));
    return icon;
}

// Path and device key survive, the rest goes back to its start values. Since use is read from the
// settings again, loadBackup, saveBackup and rollbackTo put their current value back after calling
// this. The chosen restore point is lost too, so it has to be read before any of them runs.
void Options::Rollback::reset()
{
    ActionState::reset();
    // The rollback page keeps the choice per device.
    use = storedBackupUse(deviceKey.isEmpty() ? QStringLiteral("default") : deviceKey);
    comment.clear();
    version.clear();
    clientData.clear();
    restorePoint = -1;
}

NodeCore* Options::Rollback::device() const
{
    // The shared empty job has no owner and so no device.
    if (!dynamic_cast<Options*>(m_owner) || deviceKey.isEmpty())
        return nullptr;
    return m_device.get();
}

CDevice* Options::Rollback::kernelDevice() const
{
    NodeCore* node = device();
    return kernelDeviceOf(node);
}

// A job without a device uses the id "default", the same one that reset falls back to, so both
// look at the same stored entry.
SettingsXmlElement Options::Rollback::settingsNode() const
{
    const SettingsXmlElement parent = diskManagementElement();
    if (parent.isNull())
        return parent;
    NodeCore* node = device();
    const QString id = node ? node->key() : QStringLiteral("default");
    return parent.childByAttribute(QStringLiteral("backup"), QStringLiteral("id"), id, true);
}

// Replaces control characters and the characters Windows forbids in file names with an underscore,
// so a device key cannot lead into another folder: \\.\PhysicalDrive0 becomes __._PhysicalDrive0.
// A key that leaves nothing, or only dots, becomes "disk".
QString Options::Rollback::fileNameFromKey(const QString& key)
{
    QString name;
    for (QChar c : key) {
        const bool unfit = c.category() == QChar::Other_Control || c == QLatin1Char('/') || c == QLatin1Char('\\')
                           || c == QLatin1Char(':') || c == QLatin1Char('*') || c == QLatin1Char('?')
                           || c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>')
                           || c == QLatin1Char('|');
        name += unfit ? QLatin1Char('_') : c;
    }
    name = name.trimmed();
    // Dots alone would name the folder or its parent.
    if (name.isEmpty() || name.count(QLatin1Char('.')) == name.size())
        name = QStringLiteral("disk");
    return name;
}

// Joins the folder from the settings with the cleaned key: the folder /data/backups and the key
// sda give /data/backups/sda.bkp, with the slash added when it is missing. All three parts go into
// one arg call, so a percent sign in the folder is not taken for a place marker.
QString Options::Rollback::defaultBackupFile(const QString& deviceKey)
{
    const SettingsXmlElement element = diskManagementElement();
    const XmlAttribute<QString> key{QStringLiteral("path"), QStringLiteral("%USER%/backups/")};
    QString folder = element.isNull() ? expandPathMacros(key.defaultValue) : element.readPath(key);
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return QStringLiteral("%1%2.%3").arg(folder, fileNameFromKey(deviceKey), QStringLiteral("bkp"));
}

void Options::Rollback::setFileChooser(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}

void Options::Rollback::logBackupFile()
{
    log(tr("Partition Backup file '%1' has been set for Physical Device %2").arg(backupPath, deviceTitle(device())),
        0);
}

// The new file is read at once, which replaces the comment, version and client data and clears the
// chosen restore point. The path stays even when the file does not exist yet, so the next save can
// create it there.
void Options::Rollback::setBackupFile(const QString& path)
{
    backupPath = path;
    logBackupFile();
    loadBackup();
}

// A missing file is normal for a disk that has not been changed yet and ends as 0x82, a loaded one
// as 0x81. Both lie outside the range that result merges, so loading alone never decides the
// outcome of an operation. The argument asked only matters when the kernel refuses the file.
void Options::Rollback::loadBackup(bool asked)
{
    if (backupPath.isEmpty() || !QFileInfo(backupPath).isFile()) {
        complete(0x82, tr("Partition Backup Info file '%1' is not exist!").arg(backupPath));
        return;
    }
    const bool keepUse = use;
    reset();
    use = keepUse;
    CDevice* disk = kernelDevice();
    CPartMan* writer = disk ? disk->GetPartMan() : nullptr;
    if (!writer) {
        setError(GenericError(tr("Command is not supported for this type of device"), 0));
        return;
    }
    int detail = 0;
    const KernelError status = writer->LoadBackup(backupPath, &comment, &version, &clientData, &detail);
    if (status != KernelErrorValid) {
        const QString why = tr("Unable to load Partition Backup Info from file %1; %2")
                                .arg(backupPath, kernelStatusText(status, detail, writer));
        if (asked) {
            setError(GenericError(why, 0));
            return;
        }
        setAsideUnloadable(why);
        return;
    }
    complete(0x81, tr("Partition Backup Info file %1 has been loaded").arg(backupPath));
}

// Moves the file out of the way and ends as 0x82, not as an error, so opening the options goes on.
// The text goes to the log and is also kept as the job's message.
void Options::Rollback::setAsideUnloadable(const QString& why)
{
    // Nobody asked for this file (an older session's, say, from before the
    // disk was changed elsewhere): no box. It is kept under another name, so
    // that the next change can start a new file in its place.
    const QFileInfo info(backupPath);
    // Only the last suffix is cut: sda.bkp becomes sda.unloadable- with the date and time and .bkp
    // after it. If that name is taken, -2, -3 and so on are tried, since QFile::rename does not
    // replace an existing file.
    const QString stem = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".unloadable-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem + QStringLiteral(".bkp");
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = QStringLiteral("%1-%2.bkp").arg(stem).arg(n);
    QString text;
    if (QFile::rename(backupPath, aside)) {
        text = tr("%1. The file was renamed to %2; the disk goes on without partition backup records")
                   .arg(why, aside);
    } else {
        text = tr("%1. The file could not be renamed to %2 and is left as it is").arg(why, aside);
    }
    log(text, 2);
    complete(0x82, text);
}

// Writes the disk's partition records to its backup file, asking for a place first if none is set.
// Failures are reported here and do not reach the caller, so the disk change that came before
// still counts as done.
void Options::Rollback::saveBackup()
{
    NodeCore* node = device();
    if (!node)
        return;
    // Switched off by the user: 0x80 is outside the range that result merges, so the operation's
    // outcome stays as the other jobs made it.
    if (!use) {
        complete(0x80, QString());
        return;
    }
    SettingsXmlElement settings = diskManagementElement();
    const bool keepUse = use;
    reset();
    use = keepUse;
    try {
        if (backupPath.isEmpty()) {
            const int answer = Message::ask(
                tr("Device Partition Backup File"),
                tr("Partition Backup is not set for this device. Partition backup is used to save partition changes "
                   "made to particular device. Assign partition backup location?"),
                XmlAttribute<bool>{QStringLiteral("set"), true}, QStringLiteral("disk-management"),
                QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes)
                throw GenericError(tr("Saving disk backup canceled by user"), 4);
            QString proposed = defaultBackupFile(deviceKey);
            // Goes round until a name is settled. No to overwriting opens the chooser again with
            // the refused name as the proposal; cancelling either box leaves the whole save
            // without a result, as the job was reset above.
            for (;;) {
                const QString chosen = chooseFile(tr("Assign Device Partition Backup File"), proposed,
                                                  tr("Physical Disk Partition Backup File (*.bkp)"));
                if (chosen.isEmpty())
                    return;
                if (QFileInfo::exists(chosen)) {
                    // Saving replaces the file only once the new one is complete,
                    // and refuses another disk's file: nothing is deleted here.
                    const int overwrite = Message::showMessage(
                        tr("Device Partition Backup File"),
                        tr("Partition Backup File %1 already exists. Overwrite existing file?").arg(chosen),
                        QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                        QMessageBox::Yes);
                    if (overwrite == QMessageBox::Cancel)
                        return;
                    if (overwrite == QMessageBox::No) {
                        proposed = chosen;
                        continue;
                    }
                }
                backupPath = normalizePath(chosen);
                break;
            }
        }
        CDevice* disk = kernelDevice();
        CPartMan* writer = disk ? disk->GetPartMan() : nullptr;
        if (!writer)
            throw GenericError(tr("Command is not supported for this type of device"), 0);
        // The folder may not exist on the first save. The answer is not looked at, because a
        // folder that could not be made shows up as a failed SaveBackup.
        QDir().mkpath(QFileInfo(backupPath).absolutePath());
        int detail = 0;
        const KernelError status =
            writer->SaveBackup(backupPath, QCoreApplication::applicationName(), QByteArray(), &detail);
        if (status != KernelErrorValid) {
            // The detail is tried as a system error code first, as that tells more about a file
            // that cannot be written. Only when it has no text is the kernel's status used.
            QString why = GenericError::systemErrorText(quint32(detail));
            if (why.isEmpty())
                why = kernelStatusText(status, detail, writer);
            throw GenericError(tr("Unable to save Partition Backup Info file: %1.").arg(why), 0);
        }
        settingsNode().writeAttribute(QStringLiteral("path"), backupPath);
        if (!settings.isNull())
            settings.save();
        complete(0x01, tr("Partition changes on disk %1 has been stored to %2")
                           .arg(node->title(), QFileInfo(backupPath).fileName()));
    } catch (const GenericError& error) {
        error.reportUnder(nullptr, false, true);
    }
}

// Brings the file into line after records were undone. It does not look at use: a file that still
// lists undone records would be wrong even with backups switched off. It shows no box and sets no
// result, but logs the outcome and hands the reason to the caller, who decides what it means. The
// argument why may be null.
bool Options::Rollback::storeAfterRollback(QString* why)
{
    CDevice* disk = kernelDevice();
    CPartMan* writer = disk ? disk->GetPartMan() : nullptr;
    int detail = 0;
    // Starts as a failure, so a missing writer or an empty path ends in the error branch below
    // without a test of its own.
    KernelError status = KernelErrorInvalidParameter;
    // The disk's first file may go into a folder not made yet.
    if (writer && !backupPath.isEmpty())
        QDir().mkpath(QFileInfo(backupPath).absolutePath());
    if (writer && !backupPath.isEmpty())
        status = writer->SaveBackup(backupPath, QCoreApplication::applicationName(), QByteArray(), &detail);
    if (status == KernelErrorValid) {
        log(tr("Device backup successfully updated"), 0);
        return true;
    }
    const QString text = backupPath.isEmpty() ? tr("no backup file is set") : kernelStatusText(status, detail, writer);
    log(tr("Device backup updated with errors - %1").arg(text), 4);
    if (why)
        *why = text;
    return false;
}

// Rolls back on the calling thread, while RollbackTag does the same work as a kernel job. Success
// needs two things, the disk undone and the file rewritten; if either fails, the job ends with an
// error that says which.
void Options::Rollback::rollbackTo(int index)
{
    const bool keepUse = use;
    reset();
    use = keepUse;
    // The shared empty job has no owner and stops here.
    auto* options = dynamic_cast<Options*>(m_owner);
    if (!options) {
        setError(GenericError(tr("Invalid structure"), 0));
        return;
    }
    // The run counts in the options' result.
    bool listed = false;
    // Looked up first so that a second rollback does not add the same job again under a new
    // number.
    for (const auto& entry : options->m_states)
        listed = listed || entry.second == this;
    if (!listed)
        options->registerNumbered(QStringLiteral("rollback"), this);
    NodeCore* node = device();
    if (!node) {
        setError(GenericError(tr("Invalid structure parameter"), 0));
        return;
    }
    CDevice* disk = kernelDeviceOf(node);
    CPartMan* writer = disk ? disk->GetPartMan() : nullptr;
    if (!writer) {
        setError(GenericError(tr("Command is not supported for this type of device"), 0));
        return;
    }
    const QVector<PartManJob> points = writer->GetRestorePoints();
    // The index counts from 0 in the writer's present list: with three restore points 0 to 2 are
    // valid. The test also keeps a negative index from turning into a huge one in the cast to
    // unsigned below.
    if (index < 0 || index >= points.size()) {
        setError(GenericError(
            tr("Unable to roll back to Restore Point - invalid Restore Point index selected."), 0));
        return;
    }
    // Copied before the rollback, since the messages afterwards still name the point that was
    // chosen.
    const PartManJob chosen = points[index];
    int detail = 0;
    const KernelError status = writer->Rollback(unsigned(index), &detail);
    if (status != KernelErrorValid) {
        setError(GenericError(
            tr("Unable to roll back to Restore Point; %1.").arg(kernelStatusText(status, detail, writer)), 0));
        return;
    }
    QString why;
    // The disk is rolled back, but a file that still lists the undone records
    // would offer them again: the run is not done until the file agrees.
    if (!storeAfterRollback(&why)) {
        setError(GenericError(tr("The disk was rolled back to Restore Point '%1', but its backup file %2 could not be "
                                 "updated: %3")
                                  .arg(GetPartManJobName(chosen.kind), backupPath, why),
                              0));
        return;
    }
    complete(0x01, tr("Rolling back to Restore Point '%1' made at %2 on Physical Device %3")
                       .arg(GetPartManJobName(chosen.kind), QLocale().toString(chosen.time, QLocale::LongFormat),
                            node->key()));
}

RollbackTag::RollbackTag(Options* owner, NodeCore* target)
    : ProcessTag(owner, ProcessRollback, target)
{
    setTitle(tr("Roll back partition changes"));
}

RollbackTag::~RollbackTag() = default;

// Null means that the job cannot start: the owner is not the options, the target has no kernel
// device, or no restore point was chosen. The last test must come before the cast to unsigned,
// where -1 would become 4294967295.
CProcess* RollbackTag::start()
{
    auto* options = dynamic_cast<Options*>(owner());
    NodeCore* node = target();
    if (!options || !kernelDeviceOf(node))
        return nullptr;
    Options::Rollback* job = options->rollback(node);
    if (job->restorePoint < 0)
        return nullptr;
    // Made new for each start and shared with the kernel job, which leaves its findings there.
    // That it exists is also how complete knows that a run was really started.
    m_outcome = std::make_shared<Thread_Rollback::Outcome>();
    m_job = static_cast<CProcess*>(
        Thread_Rollback::Start(kernelDeviceOf(node), unsigned(job->restorePoint), m_outcome));
    return m_job;
}

// Runs after the kernel job and may replace its result: the outcome is success only if the disk
// was rolled back and the file could be rewritten. A run that never started goes to the base
// unchanged.
void RollbackTag::complete(quint8 result, const QString& message)
{
    auto* options = dynamic_cast<Options*>(owner());
    if (!m_outcome || !options || !target()) {
        ProcessTag::complete(result, message);
        return;
    }
    // Moving it out leaves m_outcome null, so a second call would go straight to the base and not
    // write the file again.
    std::shared_ptr<Thread_Rollback::Outcome> outcome = std::move(m_outcome);
    KernelError status;
    int detail, undone;
    QString why;
    {
        // The values are copied under the lock and the lock is released at the end of the block,
        // so it is not held while the backup file is written.
        QMutexLocker lock(&outcome->mutex);
        status = outcome->result;
        detail = outcome->detail;
        undone = outcome->undone;
        why = outcome->message;
    }
    Options::Rollback* job = options->rollback(target());
    QString fileWhy;
    // Whatever was undone, also by a run stopped halfway, leaves the file.
    const bool stored = undone == 0 || job->storeAfterRollback(&fileWhy);
    // The kernel's failure is told first, even if the file could not be written either; that
    // second failure is then found only in the log, where storeAfterRollback put it. With two
    // records undone before the stop, the file has already been rewritten at this point.
    if (status != KernelErrorValid) {
        QString text = GetKernelErrorText(status, detail);
        if (!why.isEmpty())
            text += QStringLiteral(": ") + why;
        ProcessTag::complete(0x10, tr("Unable to roll back to Restore Point; %1.").arg(text));
        return;
    }
    // The disk is right but the file still offers records that are gone, so the kernel's success
    // is turned into 0x10.
    if (!stored) {
        ProcessTag::complete(0x10, tr("The disk was rolled back, but its backup file %1 could not be updated: %2")
                                       .arg(job->backupPath, fileWhy));
        return;
    }
    ProcessTag::complete(result, message);
}

}

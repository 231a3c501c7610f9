/*
 * Turns an operation key into a disk task that is either finished here or handed to a queue.
 * runCommand() looks the key up in a fixed table, builds the options on the heap and takes the
 * steps the row asks for in a fixed order: refusal check, table style, questions or dialog, then
 * the work. The helpers report a bad context or the user's No by throwing GenericError;
 * runCommand() catches it and records it in the options. Declined and canceled commands carry the
 * code 4, the other errors raised here 0.
 */
#include "DiskManagerCommands.h"

#include "DiskManagerOptions.h"

#include "Application.h"
#include "GenericError.h"
#include "Message.h"
#include "NodeDevice.h"
#include "NodeDrive.h"
#include "kernel/Kernel.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace DiskManager {

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("HexEditor::Commander", source);
}

// Which question the row puts before the work. It does not cover every question: "init" also
// passes through confirmInitializeUnreadable() ahead of its dialog.
enum class Ask {
    TaskDialog,
    Nothing,
    // The delete question instead of a dialog.
    Delete,
};

struct Row {
    const char* operation;
    quint64 mask;
    Ask ask;
    // The options' own refusal ends the command before anything is asked.
    bool check;
    // The work runs here under the wait cursor (not queued, not set active).
    bool waitCursor;
    // Queued tasks show their progress where the selection did not come
    // from a view that shows it.
    bool progress;
};

// A row's mask serves twice: the options are built from it, and runCommand() compares it to pick
// an operation's own steps. An operation without a row is unknown to isCommand() and is reported
// as an invalid command.
const Row rows[] = {
    {"init", Operation::Initialize, Ask::TaskDialog, true, true, false},
    {"style", Operation::ConvertStyle, Ask::TaskDialog, true, true, false},
    {"convert", Operation::ConvertTable, Ask::Nothing, false, true, false},
    {"rollback", Operation::Rollback, Ask::TaskDialog, true, false, false},
    {"attr", Operation::Attributes, Ask::TaskDialog, true, true, false},
    {"active", Operation::SetActive, Ask::Nothing, false, false, false},
    {"delete", Operation::Delete, Ask::Delete, true, true, false},
    {"table", Operation::FileTable, Ask::Nothing, true, true, false},
    {"create", Operation::Create, Ask::TaskDialog, true, true, true},
    {"format", Operation::Format, Ask::TaskDialog, true, false, true},
    {"resize", Operation::Resize, Ask::TaskDialog, true, false, true},
};

// The comparison is case-sensitive, so "Init" finds nothing. The result points into the static
// table and stays valid; null means an unknown key.
const Row* rowOf(const QString& operation)
{
    for (const Row& row : rows) {
        if (operation == QLatin1String(row.operation))
            return &row;
    }
    return nullptr;
}

// Qt keeps override cursors on a stack, so each set needs exactly one restore. The destructor
// gives it on every way out of the scope, a thrown GenericError included.
class WaitCursor {
public:
    explicit WaitCursor(bool on) : m_on(on)
    {
        if (m_on)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (m_on)
            QGuiApplication::restoreOverrideCursor();
    }
    // A copy would restore the cursor a second time and take away somebody else's override.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_on;
};

// Null when there is no application object or when its processing kernel is not a Core::Kernel.
Core::Kernel* applicationQueue()
{
    Framework::Application* app = Framework::Application::instance();
    return app ? dynamic_cast<Core::Kernel*>(app->processingKernel()) : nullptr;
}

void confirmDelete(Options& options)
{
    NodePartition* partition = options.partitionNode();
    const QString name = partition ? partition->title() : QString();
    const int answer = Message::showMessage(
        text("Delete Partition"),
        text("Deleting partition '%1' will make all data on it unaccessible. Back up any data you want to keep "
             "before deleting.\nDo you want to continue?")
            .arg(name),
        QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    // Closing the box without an answer counts as No, because only Yes goes on.
    if (answer != QMessageBox::Yes)
        throw GenericError(text("Deleting Partition has been declined."), 4);
}

// A disk whose first sector could not be read may be failing and still hold
// its data: initializing it is asked for in so many words.
void confirmInitializeUnreadable(Options& options)
{
    auto* disk = dynamic_cast<NodeDevice*>(options.device());
    const QString failure = disk ? disk->tableReadFailure() : QString();
    // This also covers a device that is not a NodeDevice, so disk is not null from here on.
    if (failure.isEmpty())
        return;
    const int answer = Message::showMessage(
        text("Initialize Disk"),
        text("The partition table of disk %1 could not be read: %2. The disk may be failing; a scan or a disk "
             "image may still save its data. Initializing writes a new, empty table over it.\nDo you want to "
             "initialize the disk anyway?")
            .arg(disk->title(), failure),
        QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        throw GenericError(text("Initializing Disk has been declined."), 4);
}

// Makes the volume read another copy of its file table and ends the command.
void selectFileTable(Options& options, const QVariant& data)
{
    bool number = false;
    const uint index = data.toUInt(&number);
    // A missing index must not pass as 0, which is a valid choice: the first table.
    if (!data.isValid() || !number)
        throw GenericError(text("Invalid command."), 0);
    NodeDrive* drive = options.driveNode();
    if (!drive)
        throw GenericError(text("Invalid context."), 0);
    const QString name = drive->title();
    {
        // The inner block takes the wait cursor away before finish() reports the result.
        const WaitCursor wait(true);
        drive->setActiveFileTable(quint8(index));
        options.saveBackup();
    }
    // Indexes count from 0 and the message from 1: index 1 is shown as File Table #2.
    options.finish(0x01, text("Volume %1 has been successfully set to File Table #%2.").arg(name).arg(quint8(index) + 1),
                   {QStringLiteral("table"), true}, QStringLiteral("disk-management"));
}

} // namespace

bool isCommand(const QString& operation)
{
    return rowOf(operation) != nullptr;
}

void runCommand(const Command& command, Core::Kernel* kernel)
{
    const Row* row = rowOf(command.operation);
    if (!row) {
        // There are no options yet to hold the error, so it is reported directly.
        GenericError(text("Invalid command"), 0).reportUnder(nullptr, false, true);
        return;
    }
    if (!kernel)
        kernel = applicationQueue();
    quint64 mask = row->mask;
    // The flag goes into the local copy only. The tests below use row->mask, which still equals
    // the bare operation value when progress is added.
    if (row->progress && !command.fromDeviceView)
        mask |= ProcessingMask::ShowProgress;
    auto* options = new Options(mask, command.context);
    bool queued = false;
    try {
        if (row->check && options->testResult(0x7C))
            throw GenericError(options->resultText(), 0);
        // This operation has no dialog to choose the style in, so the sender's name has to settle
        // it before perform() runs.
        if (row->mask == Operation::ConvertTable) {
            if (command.sender == QLatin1String("cmdPart_ConvGPT"))
                options->convertTable.style = PartitioningGpt;
            else if (command.sender == QLatin1String("cmdPart_ConvMBR"))
                options->convertTable.style = PartitioningMbr;
            else
                throw GenericError(text("Invalid command"), 0);
        }
        // Asked before the dialog, so that a No spares the user the settings.
        if (row->mask == Operation::Initialize)
            confirmInitializeUnreadable(*options);
        if (row->ask == Ask::TaskDialog && !options->execTaskDialog(FeatureSheetAttr(0x4004), nullptr))
            throw GenericError(text("%1 has been canceled").arg(options->title()), 4);
        if (row->ask == Ask::Delete) {
            confirmDelete(*options);
            const WaitCursor wait(true);
            auto* disk = dynamic_cast<NodeDevice*>(options->device());
            // A disk that is one volume has no table to delete from.
            if (!disk || disk->partitionStyle() == PartitioningVolume)
                throw GenericError(text("Invalid partition."), 0);
        }
        if (row->mask == Operation::FileTable) {
            selectFileTable(*options, command.data);
        } else {
            const WaitCursor wait(row->waitCursor);
            // If perform() throws, the assignment does not happen and queued stays false, so the
            // options are deleted below after the error has been recorded.
            queued = options->perform(kernel);
        }
    } catch (const GenericError& error) {
        options->setError(error);
    }
    // Handed to the queue, the options are the kernel's to delete.
    if (!queued)
        delete options;
}

}

/*
 * Registers the commands that open disks, files and images and that start scans, and follows each
 * scan to its end. One refusal test decides whether a scan command is enabled, what its tip says
 * and whether a trigger skips a node. A started scan puts its node into a set; the progress
 * dialog's signal takes it out again and leads to the log entry and, for a partition with a
 * scanner node, to a message. The static finders search the application's commander list, so they
 * give null until a fitting commander is registered.
 */
#include "EditorCommands.h"

#include "Application.h"
#include "ApplicationLog.h"
#include "ApplicationIdentity.h"
#include "GenericError.h"
#include "Message.h"
#include "hexeditor/window/Commander.h"
#include "NodeDrive.h"
#include "NodeDriveDetected.h"
#include "NodePartition.h"
#include "NodeScanner.h"
#include "progress/ProgressSimpleDlg.h"

#include <QAction>
#include <QTimer>

namespace Solution {

namespace {

// The 32- and 48-pixel icons sit in the icon group's size folder:
// ":/disk/32/device", ":/explorer/32/folder/document".
CommandInfo command(const char* id, const QString& icon, const char* shortcut, const QString& text,
                    const QString& tip)
{
    auto sized = [&icon](const char* size) {
        // The search starts at index 2 to pass over the leading ":/". For ":/disk/device" it finds
        // the slash at index 6, and the size goes in behind it: ":/disk/" + "32" + "/" + "device".
        const int slash = icon.indexOf(QLatin1Char('/'), 2);
        return icon.left(slash + 1) + QLatin1String(size) + QLatin1Char('/') + icon.mid(slash + 1);
    };
    return {QLatin1String(id), icon, sized("32"), sized("48"), QLatin1String(shortcut), text, tip};
}

}

// Each command is registered first, and the action that comes back is then connected to its signal
// or slot.
Commander::Commander()
{
    const QString name = ApplicationIdentity::shortName;
    QAction* explorer = registerCommand(command("cmdOpen_Explorer", QStringLiteral(":/disk/device"), "Ctrl+E",
                                               tr("Open Disk"),
                                               tr("Open physical disk, Partition or Volume in %1.").arg(name)));
    connect(explorer, &QAction::triggered, this, [this] { emit openInExplorer(DiskExplorerView::DeviceList); });
    QAction* browser = registerCommand(
        command("cmdOpen_Browser", QStringLiteral(":/disk/view"), "", tr("File Browser"),
                tr("Browse Local Computer and open Files or File Records in %1.").arg(name)));
    connect(browser, &QAction::triggered, this, [this] { emit openInExplorer(DiskExplorerView::FileNavigator); });
    QAction* file = registerCommand(command("cmdHex_File", QStringLiteral(":/explorer/folder/document"), "",
                                           tr("Open File..."), tr("Open File in %1.").arg(name)));
    connect(file, &QAction::triggered, this, [] {
        // Looked up when the command is triggered, not here: the program registers the hex
        // editor's commander only after this one has been built.
        if (HexEditor::Commander* editor = hexEditorCommander())
            editor->triggerOpenFile();
    });
    QAction* mount = registerCommand(command("cmdDI_Mount", QStringLiteral(":/data/add"), "",
                                            tr("Open Disk Image..."), tr("Open Disk Image file as virtual disk.")));
    connect(mount, &QAction::triggered, this, &Commander::triggerDiskImageMount);
    QAction* scanVolume =
        registerCommand(command("cmdScan_Volume", QStringLiteral(":/tools/search"), "", tr("Scan Volume"),
                                tr("Search the volume for deleted and lost files.")));
    connect(scanVolume, &QAction::triggered, this, &Commander::triggerScanVolume);
    QAction* scanDisk =
        registerCommand(command("cmdScan_Disk", QStringLiteral(":/tools/search"), "", tr("Scan for Lost Data"),
                                tr("Search the sectors for lost volumes and for files by their signatures.")));
    connect(scanDisk, &QAction::triggered, this, &Commander::triggerScanDisk);
}

Commander::~Commander() = default;

namespace {

// Gives the first commander in list order that is a T or derives from it, so the order of
// registration decides when several fit. Null when there is no application yet or none fits.
template <typename T>
T* findCommander()
{
    Framework::Application* app = Framework::Application::instance();
    if (!app)
        return nullptr;
    for (IFeatureCommander* commander : app->commanders().commanders()) {
        if (auto* found = dynamic_cast<T*>(commander))
            return found;
    }
    return nullptr;
}

}

HexEditor::Commander* Commander::hexEditorCommander()
{
    return findCommander<HexEditor::Commander>();
}

Core::Commander* Commander::coreCommander()
{
    // A Solution::Commander is a Core::Commander as well and therefore matches this search.
    return findCommander<Core::Commander>();
}

// Tests run from the node's type to its state, and the first failure gives the text. Any id other
// than cmdScan_Volume is judged as a disk scan, so callers check the id first. A null node is
// refused too, because dynamic_cast of null gives null.
QString Commander::scanRefusal(const QString& id, NodeCore* node)
{
    if (id == QLatin1String("cmdScan_Volume")) {
        auto* drive = dynamic_cast<NodeDrive*>(node);
        if (!drive)
            return tr("only a volume can be scanned");
        // Tested after the cast to NodeDrive, so a detected volume gets this more exact reason.
        if (dynamic_cast<NodeDriveDetected*>(node))
            return tr("the volume was found by a scan, which lists its files already");
        if (!drive->volume())
            return tr("the volume cannot be read");
        return QString();
    }
    auto* partition = dynamic_cast<NodePartition*>(node);
    if (!partition)
        return tr("only a partition or free space on a disk can be scanned");
    if (!partition->device())
        return tr("the area lies on no readable disk");
    if (partition->sectorCount() == 0)
        return tr("the area has no sectors");
    return QString();
}

bool Commander::allows(const QString& id, NodeCore* node) const
{
    // Enabled exactly when there is no reason to refuse, which keeps this answer and the tip in
    // step.
    if (id == QLatin1String("cmdScan_Volume") || id == QLatin1String("cmdScan_Disk"))
        return scanRefusal(id, node).isEmpty();
    return Core::Commander::allows(id, node);
}

QString Commander::tipFor(const QString& id, NodeCore* node) const
{
    if (id != QLatin1String("cmdScan_Volume") && id != QLatin1String("cmdScan_Disk"))
        return Core::Commander::tipFor(id, node);
    const CommandInfo info = commandInfo(id);
    const QString reason = scanRefusal(id, node);
    // A refused scan shows the command's name and the reason, as in "Scan Volume: the volume
    // cannot be read".
    return reason.isEmpty() ? info.tip : QStringLiteral("%1: %2").arg(info.text, reason);
}

namespace {

void reportNotStarted(NodeCore* node)
{
    GenericError(Commander::tr("The scan of %1 could not be started: the kernel refused it or another job uses it")
                     .arg(node->text(2)),
                 0)
        .report();
}

}

// A small area is scanned before its progress window can be seen: the
// Output window says that the scan ran and where its finds are.
void Commander::scanStarted(NodeCore* node)
{
    // This runs for every started scan; the unique connection keeps one link to the dialog instead
    // of adding another each time.
    connect(progressDialog(), &ProgressSimpleDlg::nodeProcessed, this, &Commander::onScanProcessed,
            Qt::UniqueConnection);
    // The set tells this commander's scans from other nodes the dialog reports.
    m_scanning.insert(node);
    ApplicationLog::log(tr("Scan of %1 started").arg(node->text(2)), 0);
}

void Commander::onScanProcessed(NodeCore* node)
{
    // A node not in the set was not started here and is ignored. Removing it also means that a
    // second signal for the same scan reports nothing.
    if (!m_scanning.remove(node))
        return;
    auto* partition = dynamic_cast<NodePartition*>(node);
    NodeScanner* scanner = partition ? partition->scanNode() : nullptr;
    // A node that is no partition, such as a scanned volume, or a partition without a scanner node
    // has no place of finds to name, so the log entry is all it gets.
    if (!scanner) {
        ApplicationLog::log(tr("Scan of %1 completed").arg(node->text(2)), 0x10);
        return;
    }
    // Both names go in with one arg call, so a "%2" inside a node's name is not taken for a
    // placeholder.
    ApplicationLog::log(tr("Scan of %1 completed: its finds are under '%2'").arg(node->text(2), scanner->text(2)),
                        0x10);
    // The user asked for the scan: its end says what it found and where,
    // once the progress window has gone.
    const QString volumes = scanner->text(34) == QLatin1String("1") ? tr("1 lost volume")
                                                                     : tr("%1 lost volumes").arg(scanner->text(34));
    // Text 33 of the scanner is its file count and text 34 its count of lost volumes. Only "1"
    // takes the singular, so zero reads "0 files".
    const QString files = scanner->text(33) == QLatin1String("1") ? tr("1 file") : tr("%1 files").arg(scanner->text(33));
    const QString text = tr("<p>Scan of %1 completed: %2 and %3 found."
                            "<p>They are listed under '%4' in the scanned area: select the area on the disk map "
                            "and open it in the File Browser (Ctrl+B).")
                             .arg(node->text(2).toHtmlEscaped(), volumes, files, scanner->text(2).toHtmlEscaped());
    // The message waits for the next turn of the event loop, after this slot has returned. The
    // text is captured by value because the locals are gone by then, and with this as context the
    // call is dropped if the commander is destroyed first.
    QTimer::singleShot(0, this, [text] {
        Message::showMessage(tr("Scan for Lost Data"), text, QMessageBox::Information, QMessageBox::Ok,
                             QMessageBox::Ok);
    });
}

void Commander::triggerScanVolume()
{
    for (NodeCore* node : selectedNodes()) {
        // Nodes that are refused, queued or busy are passed over without a message, so a mixed
        // selection still scans the rest and no node gets a second job.
        if (!allows(QStringLiteral("cmdScan_Volume"), node) || node->testAny(NodeAttr::Queued | NodeAttr::Busy))
            continue;
        if (progressDialog()->startScanVolume(node, true, false))
            scanStarted(node);
        else
            reportNotStarted(node);
    }
}

void Commander::triggerScanDisk()
{
    for (NodeCore* node : selectedNodes()) {
        if (!allows(QStringLiteral("cmdScan_Disk"), node) || node->testAny(NodeAttr::Queued | NodeAttr::Busy))
            continue;
        progressDialog()->startScanDevice(node);
        // Unlike the volume scan, no return value is tested here: the node's Queued or Busy mark
        // after the call tells whether the scan was taken.
        if (node->testAny(NodeAttr::Queued | NodeAttr::Busy))
            scanStarted(node);
        else
            reportNotStarted(node);
    }
}

}

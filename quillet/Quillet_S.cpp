/*
 * Builds the main window and stands between its pages and the storage kernel. A short timer starts
 * the kernel's enumeration, whose closing event fills the drive list; scans and recoveries then
 * report through kernel signals, which are matched to the shell's list of running jobs and passed
 * to the page concerned. Some of those handlers also answer the kernel by writing into the event.
 * The kernel root is reached through the shell state, so it must be set before the first slot runs
 * and is taken out again when the window is destroyed. Closing and refreshing are refused while
 * work is under way.
 */
#include "Quillet_S.h"

#include "ActionMessageText.h"
#include "PreviewModule.h"
#include "RecoveryNumbering.h"
#include "ShellDialogs.h"
#include "ShellLog.h"
#include "ShellResources.h"
#include "ShellState.h"
#include "ShellUtilities.h"
#include "about_Dlg.h"
#include "simpleModeWidget.h"
#include "simpleMode_fillTree_thread.h"
#include "wait_form.h"

#include "help/HelpBrowser.h"
#include "help/HelpView.h"

#include "platform/FrameworkPlatform.h"
#include "platform/TaskbarProgressLinux.h"

#include "Kernel/CDevice.h"
#include "Kernel/CEntry.h"
#include "Kernel/CProcess.h"
#include "Kernel/CVolume.h"
#include "Kernel/KernelEnums.h"
#include "Kernel/KernelErrors.h"
#include "Kernel/StorageEnumerator.h"
#include "Kernel/Thread_RecoverEntries.h"
#include "Kernel/cRoot.h"

#include "update/UpdateWizard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollArea>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Job names are compared with these as prefixes, so a job may carry a suffix after them. The match
// is case-sensitive, and a job whose name starts with none of the three gets no progress display
// here.
const char* const kQuickScan = "simpleMode_qScan";
const char* const kSignatureSearch = "simpleMode_sScan";
const char* const kRecovery = "sRecovery";
const char* const kRecoverWhy = QT_TRANSLATE_NOOP("Quillet_S", "Scan a volume and check the files to recover first.");

// How long closing waits for the kernel to finish its enumeration before the
// root is left to the end of the process.
constexpr int kRootEndWaitMs = 10000;

Quillet_S::TaskbarFactory& taskbarFactory()
{
    // The static lives inside the function and is handed out by reference, so a replacement can be
    // assigned through it, and it is built on first use whatever the order of other static
    // objects.
    static Quillet_S::TaskbarFactory factory = [] {
        return std::unique_ptr<Platform::ITaskbarProgress>(new Platform::LinuxTaskbarProgress);
    };
    return factory;
}

bool startsWith(const QString& name, const char* prefix)
{
    return name.startsWith(QLatin1String(prefix), Qt::CaseSensitive);
}

// Gives the job's index in the shell's list, or -1 when it has no record. The index holds only
// until the list changes, so look it up again after anything that may remove a record.
int recordOf(QThread* job)
{
    const QList<RunningJob>& jobs = shell().runningJobs;
    for (int i = 0; i < jobs.size(); ++i)
        if (jobs[i].job == job)
            return i;
    return -1;
}

}

// Must be called before the window's first initialisation, because the window asks the factory a
// single time. An empty function is accepted and leaves the window without taskbar progress.
void Quillet_S::setTaskbarFactory(TaskbarFactory factory)
{
    taskbarFactory() = std::move(factory);
}

Quillet_S::Quillet_S(QWidget* parent, cRoot* root) : QMainWindow(parent)
{
    registerShellResources();
    // The module is started and closed once at start-up.
    m_previewClient = new myPreview(this);
    m_previewClient->releaseModule();
    setupForm();
    retranslateForm();

    m_central = new simpleModeWidget(this);
    centralWidget()->layout()->addWidget(m_central);
    connect(m_central, &simpleModeWidget::simpleMode_back_clicked, this, &Quillet_S::simpleMode_back_clicked);
    connect(m_central, &simpleModeWidget::setRecovery_Enabled, this, &Quillet_S::setRecovery_Enabled);
    connect(m_central, &simpleModeWidget::scanEnable, this, &Quillet_S::scanEnable);
    connect(m_central, &simpleModeWidget::setPreview_Enabled, this, &Quillet_S::setPreview_Enabled);
    connect(m_central, &simpleModeWidget::needShowPreview, this, &Quillet_S::needShowPreview);

    m_waitForm = new wait_form(this);

    connect(m_saveHardwareInfo, &QAction::triggered, this, &Quillet_S::saveHWInfoAction);
    connect(m_exit, &QAction::triggered, this, &Quillet_S::exitProgram);
    connect(m_checkUpdates, &QAction::triggered, this, &Quillet_S::checkUpdate);
    connect(m_refresh, &QAction::triggered, this, &Quillet_S::simpleMode_back_clicked);
    connect(m_scan, &QAction::triggered, this, &Quillet_S::simpleMode_scan);
    connect(m_recover, &QAction::triggered, this, &Quillet_S::simpleMode_scan);
    connect(m_preview, &QAction::triggered, this, &Quillet_S::simpleMode_preview);
    connect(m_help, &QAction::triggered, this, &Quillet_S::showHelp);
    connect(m_about, &QAction::triggered, this, &Quillet_S::about);

    // A root passed in and one created here are treated alike from now on: the window owns it, and
    // the destructor deletes it once it is idle.
    cRoot* kernel = root ? root : CreateRoot(KernelEdition::Recovery);
    shell().kernelRoot = kernel;
    // Progress at every hundredth, or after a second within one; an estimate
    // once a thousandth is done. A failed read of 5 s or more skips one more sector.
    kernel->SetProgressOptions(100, 1, 1000);
    kernel->SetSlowReadSkip(5000, 1);
    connect(kernel, &cRoot::kernelStorage, this, &Quillet_S::kernelStorage);
    connect(kernel, &cRoot::kernelAction, this, &Quillet_S::kernelAction);
    connect(kernel, &cRoot::kernelString, this, &Quillet_S::kernelString);
    connect(kernel, &cRoot::kernelScanDevice, this, &Quillet_S::kernelScanDevice);
    connect(kernel, &cRoot::kernelProgress, this, &Quillet_S::kernelProgress);
    connect(kernel, &cRoot::kernelRecoverEntry, this, &Quillet_S::kernelRecoverEntry);

    m_central->driveList()->clearVolumes();
    showDriveListWidgets(false);

    // The file may come from another set of screens, or be edited by hand.
    const QRect place = windowPlaceOnScreens(QRect(shell().windowPos, shell().windowSize), availableScreens(),
                                             QPoint(kDefaultWindowX, kDefaultWindowY),
                                             QSize(kDefaultWindowWidth, kDefaultWindowHeight));
    move(place.topLeft());
    resize(place.size());
    m_firstStart = true;
    // Initialisation starts from the event loop, after the constructor has returned and the caller
    // has shown the window, so the wait form appears over a visible window and the signals above
    // are already connected.
    QTimer::singleShot(10, this, &Quillet_S::initSystem);
}

// Puts the primary screen first and the others after it in Qt's order. The primary is skipped in
// the loop so that it is not listed twice, and with no screen at all the list is empty.
QVector<QRect> Quillet_S::availableScreens()
{
    QVector<QRect> screens;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        screens << primary->availableGeometry();
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            screens << screen->availableGeometry();
    return screens;
}

void Quillet_S::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Show events come again after hiding or minimising; the flag limits the fitting to the first
    // one, so a place the user has chosen later is not corrected.
    if (m_frameFitted)
        return;
    m_frameFitted = true;
    // The frame's size is known only once the window manager has framed it.
    QTimer::singleShot(100, this, &Quillet_S::fitFrameOnScreens);
}

// Moves the window back if its frame, not just its content, would leave the screens. Maximised,
// minimised and full-screen windows are left alone, since their geometry belongs to the window
// manager.
void Quillet_S::fitFrameOnScreens()
{
    if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        return;
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    QVector<QRect> screens = availableScreens();
    // Each screen is shrunk by the frame's thickness, so that fitting the inner area also fits the
    // frame. With a title bar of 30 and borders of 8, a screen's top moves down 30, its left edge
    // right 8, and its right and bottom edges inwards by 8.
    for (QRect& screen : screens)
        screen.adjust(inner.left() - frame.left(), inner.top() - frame.top(), inner.right() - frame.right(),
                      inner.bottom() - frame.bottom());
    const QRect place = windowPlaceOnScreens(inner, screens, QPoint(kDefaultWindowX, kDefaultWindowY),
                                             QSize(kDefaultWindowWidth, kDefaultWindowHeight));
    if (place != inner)
        setGeometry(place);
}

Quillet_S::~Quillet_S()
{
    cRoot* kernel = shell().kernelRoot;
    // The shared pointer is cleared and the signals are cut before the wait, so that no kernel
    // event reaches a window that is being taken down, while the local pointer carries the root
    // through the loop.
    shell().kernelRoot = nullptr;
    if (!kernel)
        return;
    disconnect(kernel, nullptr, this, nullptr);
    const QDeadlineTimer deadline(kRootEndWaitMs);
    for (;;) {
        // The scan page's scanner keeps a volume over one of the root's
        // devices: it goes before the root, once no job uses it.
        if (!kernel->IsProcessRunning(nullptr))
            m_central->scanPage()->deleteScanner();
        // Each round tries to delete the root and otherwise sleeps 10 ms, until the deadline
        // passes. On a timeout the root is deliberately not deleted, since its own work still uses
        // it; the cost is memory held until the process ends.
        if (DeleteRootIfIdle(kernel))
            break;
        if (deadline.hasExpired()) {
            shellLog(QStringLiteral("The storage kernel is still busy and is left to the end of the program."));
            return;
        }
        // Its enumeration may wait for a queued call to this thread.
        QCoreApplication::sendPostedEvents(kernel, QEvent::MetaCall);
        QThread::msleep(10);
    }
}

void Quillet_S::setupForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("Quillet_SClass"));
    resize(840, 614);
    setWindowIcon(QIcon(QStringLiteral(":/Quillet_S/Resources/cubes.png")));

    // The object names are more than labels: action() finds an action by this name, so a changed
    // name makes that lookup return null. The window is the parent and deletes the actions.
    auto makeAction = [this](const char* name) {
        auto* action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    m_saveHardwareInfo = makeAction("actionSave_Hardware_Info");
    m_exit = makeAction("actionExit");
    m_refresh = makeAction("actionRefresh_2");
    m_scan = makeAction("actionScan");
    m_preview = makeAction("actionPreview");
    m_recover = makeAction("actionRecover");
    m_help = makeAction("actionContents");
    m_checkUpdates = makeAction("actionCheck_for_Updates");
    m_about = makeAction("actionAbout");

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto* layout = new QVBoxLayout(central);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(central);

    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("menuBar"));
    bar->setGeometry(QRect(0, 0, 840, 21));
    m_fileMenu = new QMenu(bar);
    m_fileMenu->setObjectName(QStringLiteral("menuFile"));
    m_actionMenu = new QMenu(bar);
    m_actionMenu->setObjectName(QStringLiteral("menuAction"));
    m_helpMenu = new QMenu(bar);
    m_helpMenu->setObjectName(QStringLiteral("menuHelp"));
    setMenuBar(bar);
    bar->addAction(m_fileMenu->menuAction());
    bar->addAction(m_actionMenu->menuAction());
    bar->addAction(m_helpMenu->menuAction());

    m_fileMenu->addAction(m_saveHardwareInfo);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_exit);
    m_actionMenu->addAction(m_refresh);
    m_actionMenu->addAction(m_scan);
    m_actionMenu->addSeparator();
    m_actionMenu->addAction(m_preview);
    m_actionMenu->addAction(m_recover);
    m_helpMenu->addAction(m_help);
    m_helpMenu->addSeparator();
    m_helpMenu->addAction(m_checkUpdates);
    m_helpMenu->addSeparator();
    m_helpMenu->addAction(m_about);
    // The disabled entries say why in their tool tips.
    for (QMenu* menu : {m_fileMenu, m_actionMenu, m_helpMenu})
        menu->setToolTipsVisible(true);

    m_preview->setEnabled(false);
    // The boot environment installs nothing: shown disabled, with the reason.
    m_checkUpdates->setEnabled(!shell().bootEnvironment);
}

void Quillet_S::retranslateForm()
{
    // This title stands until the first initialisation, which replaces it through restoreTitle().
    // Later progress titles are undone by the same method, so they do not bring this one back.
    setWindowTitle(QCoreApplication::translate("Quillet_SClass", "Corvid Quillet Light"));
    m_saveHardwareInfo->setText(tr("Save Hardware Info..."));
    m_exit->setText(tr("Exit"));
    m_refresh->setText(tr("Refresh"));
    m_refresh->setShortcut(QKeySequence(QStringLiteral("F5")));
    m_scan->setText(tr("Scan"));
    m_scan->setToolTip(tr("Choose a volume in the list to scan it."));
    m_preview->setText(tr("Preview"));
    m_preview->setToolTip(tr("Choose a file in the list of found files to preview it."));
    m_recover->setText(tr("Recover..."));
    m_recover->setToolTip(tr(kRecoverWhy));
    m_help->setText(tr("Help"));
    m_help->setShortcut(QKeySequence(QStringLiteral("F1")));
    m_checkUpdates->setText(tr("Check for Updates"));
    m_checkUpdates->setToolTip(shell().bootEnvironment
                                   ? tr("Updates are not installed in the boot environment.")
                                   : tr("Look for a newer version, or go back to one installed before."));
    m_about->setText(tr("About"));
    m_about->setToolTip(tr("Versions of the program, its update framework and storage kernel."));
    m_fileMenu->setTitle(tr("File"));
    m_actionMenu->setTitle(tr("Action"));
    m_helpMenu->setTitle(tr("Help"));
}

QAction* Quillet_S::action(const char* objectName) const
{
    return findChild<QAction*>(QLatin1String(objectName));
}

void Quillet_S::restoreTitle()
{
    setWindowTitle(tr("Tarnwell"));
}

// Switches the page between its drive list and the label shown in its place. Widgets are looked up
// by object name and a missing one is skipped silently, so renaming one in the page stops it from
// being switched. The second button is hidden along with the list, but showing the list does not
// bring it back.
void Quillet_S::showDriveListWidgets(bool shown)
{
    for (const char* name : {"widget", "widget_2", "scrollArea", "pushButton"})
        if (QWidget* widget = m_central->findChild<QWidget*>(QLatin1String(name)))
            widget->setVisible(shown);
    if (!shown)
        if (QWidget* back = m_central->findChild<QWidget*>(QStringLiteral("pushButton_2")))
            back->hide();
    if (QWidget* none = m_central->findChild<QWidget*>(QStringLiteral("label")))
        none->setVisible(!shown);
}

// The thread that fills the tree of found files is asked about apart from the kernel's jobs;
// closing and refreshing therefore test both before they go ahead.
bool Quillet_S::fillThreadRunning() const
{
    return m_central->scanPage()->fillThread()->isRunning();
}

// Empties the list, disables the actions that need a choice and starts the enumeration. It returns
// while that still runs: the wait form stays up until fillDriveList() closes it. Refresh comes
// through here too, so everything in it must bear being repeated.
void Quillet_S::initSystem()
{
    m_previewClient->setWindowRect(x(), y(), width() + 8, height() + 30);
    if (!m_taskbarTried) {
        // Set before the factory is asked, so that a null result is not asked for again at each
        // refresh. The progress code tests the pointer before each use.
        m_taskbarTried = true;
        m_taskbar = taskbarFactory() ? taskbarFactory()() : nullptr;
    }
    m_central->driveList()->clearVolumes();
    showDriveListWidgets(false);
    m_refresh->setEnabled(true);
    m_scan->setEnabled(false);
    m_recover->setEnabled(false);
    m_preview->setEnabled(false);

    m_waitForm->setText(QStringLiteral("<span style=\"font-size:14px;\"><font color=\"#A3A5A7\"><B>%1</B>")
                            .arg(tr("Ininitializing Kernel...")));
    m_waitForm->start();
    m_waitForm->show();
    // Fixed and removable disks and images; no volume devices or other kinds.
    if (!shell().kernelRoot->StartInit(true, false, true, true, false, false, false, false)) {
        // If the enumeration does not start, the wait form is closed here, because the closing
        // event that would normally do so cannot be counted on. The permission must be set before
        // close().
        m_waitForm->allowClose = true;
        m_waitForm->close();
    }
    if (m_firstStart) {
        restoreTitle();
        m_firstStart = false;
    }
}

void Quillet_S::exitProgram()
{
    close();
}

void Quillet_S::kernelStorage(const StorageEvent& event)
{
    // Events that carry an object are passed over; the list is built in one go when the refresh as
    // a whole has finished, not disk by disk.
    if (!event.object && Recovery::storageEventKind(event.kind) == Recovery::RefreshFinished)
        fillDriveList();
}

// Adds a tile for each ready volume of each device, then lets the wait form go. If none is ready,
// the list stays hidden and the label that initSystem() put up remains. The wait cursor is
// restored on the single way out of the filling loops, so a return added there must restore it
// too.
void Quillet_S::fillDriveList()
{
    cRoot* kernel = shell().kernelRoot;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool filled = false;
    for (int i = 0; i < kernel->GetDeviceCount(); ++i) {
        CDevice* device = kernel->GetDevice(i);
        if (!device || device->GetVolumeCount() == 0)
            continue;
        for (int j = 0; j < device->GetVolumeCount(); ++j) {
            CVolume* volume = device->GetVolume(j);
            if (volume && volume->IsReady()) {
                m_central->driveList()->addVolume(volume);
                filled = true;
            }
        }
    }
    if (filled) {
        m_central->driveList()->layoutTiles();
        showDriveListWidgets(true);
    }
    QApplication::restoreOverrideCursor();
    // Lay the newly shown widgets out again.
    if (!isMaximized() && !isMinimized()) {
        // The second call reads the height already grown by the first, so the size ends where it
        // began: 614, 615, 614. A maximised or minimised window is left out, as a resize would
        // disturb that state.
        resize(width(), height() + 1);
        resize(width(), height() - 1);
    }
    m_waitForm->allowClose = true;
    m_waitForm->close();
    logUnlistedDisks();
}

// The program runs with the rights it was started with: a disk it cannot open
// is left out of the list, and the log says which and why.
void Quillet_S::logUnlistedDisks()
{
    cRoot* kernel = shell().kernelRoot;
    // Names are compared in lower case on both sides, so a difference in case alone does not
    // report a listed disk as missing.
    QSet<QString> listed;
    for (int i = 0; i < kernel->GetDeviceCount(); ++i)
        if (CDevice* device = kernel->GetDevice(i))
            listed.insert(device->GetPlatformName().toLower());
    for (const Platform::DiskRecord& disk : Platform::GetStorageEnumerator()->ListDisks()) {
        if (disk.deviceClass != PlatformClassPhysicalDrive || listed.contains(disk.logicalName.toLower()))
            continue;
        // The disk is opened for reading just to obtain the system's reason for a refusal. If the
        // opening succeeds, rights were not the obstacle and the other wording is used; the file
        // closes itself at the end of the round.
        QFile probe(disk.node);
        const QString reason = probe.open(QIODevice::ReadOnly) ? QStringLiteral("it did not answer as a disk")
                                                               : probe.errorString();
        const QString model = disk.model.trimmed();
        const QString name = model.isEmpty() ? disk.node : QStringLiteral("%1 (%2)").arg(disk.node, model);
        shellLog(QStringLiteral("%1 is not listed: %2.").arg(name, reason));
    }
}

void Quillet_S::kernelProgress(const ProgressEvent& event)
{
    const int record = recordOf(event.process);
    if (record < 0)
        return;
    // This is a copy on purpose: the record is removed below while the name is still needed to
    // choose which page to tell.
    const QString name = shell().runningJobs[record].name;
    if (Recovery::processState(event.state) == Recovery::Ended) {
        if (startsWith(name, kQuickScan) || startsWith(name, kSignatureSearch) || startsWith(name, kRecovery)) {
            // The record goes before the page is told, so a finish handler that looks at the
            // running jobs no longer finds this one. The stop code is passed on for the page to
            // tell how the job ended.
            shell().runningJobs.removeAt(record);
            if (m_taskbar)
                m_taskbar->setState(this, Platform::TaskbarState::NoProgress);
            restoreTitle();
            const int stop = Recovery::stopCode(event.stopCode);
            if (startsWith(name, kQuickScan))
                m_central->scanPage()->onQuickScanFinished(stop);
            else if (startsWith(name, kSignatureSearch))
                m_central->scanPage()->onSignatureSearchFinished(stop);
            else
                m_central->recoveryFinished(stop);
        }
        // One highest value serves all jobs, so it must return to 0 here, or the next job would
        // appear to start where this one stopped.
        shell().highestPercent = 0;
        return;
    }
    if (!startsWith(name, kQuickScan) && !startsWith(name, kSignatureSearch) && !startsWith(name, kRecovery))
        return;
    // The result is cut to a whole number: position 300 of 800 gives 37.5 and shows 37, and a
    // total of 0 gives 0 instead of a division by zero. The display then never falls within a job:
    // if 35 follows 37, 37 is shown again.
    int percent = event.total == 0 ? 0 : int(100.0 / double(event.total) * double(event.position));
    if (percent > shell().highestPercent)
        shell().highestPercent = percent;
    else
        percent = shell().highestPercent;
    if (startsWith(name, kRecovery))
        m_central->recoveryProgress(percent);
    else
        m_central->scanPage()->showProgress(percent, event.remainingSeconds);
    setWindowTitle(tr("%1% complete Corvid Quillet").arg(percent));
    if (m_taskbar) {
        m_taskbar->setState(this, Platform::TaskbarState::Normal);
        m_taskbar->setProgress(this, percent, 100);
    }
}

void Quillet_S::kernelAction(ActionEvent& event)
{
    const ActionMessage message = actionMessageText(this, event);
    // A notice asks nothing; a box without a button of its answers leaves the job's own.
    if (event.allowed != 0 && message.answer != 0 && event.answer)
        *event.answer = message.answer;
}

void Quillet_S::kernelString(StringEvent& event)
{
    if (!event.text)
        return;
    // The job is looked up after the dialog, not before, because it may have ended while the user
    // was choosing. A cancelled choice and a vanished job both answer with an empty text.
    const QString folder = selectNewPath(this);
    if (folder.isEmpty() || recordOf(event.process) < 0)
        *event.text = QString();
    else
        *event.text = QDir::toNativeSeparators(folder);
}

void Quillet_S::kernelScanDevice(const ScanDeviceEvent& event)
{
    // Finds of a scanner the page no longer keeps (a late event) are dropped.
    simpleMode_treeWidget* page = m_central->scanPage();
    if (event.typeIndex != -1 && event.scanner && event.scanner == page->scanner())
        page->onSignatureFileFound(event.size, event.typeIndex, event.entry);
}

void Quillet_S::kernelRecoverEntry(RecoverEntryEvent& event)
{
    // The entry's own name; the job's proposal is not used, but for the
    // extension of an encrypted file's raw backup, which is what gets written.
    // The folder below the target came with the request, by the entry's place
    // in the list.
    QString name = event.entry ? event.entry->GetDisplayName() : event.name;
    const QString backup = QStringLiteral(".EFS");
    if (event.entry && (event.entry->GetAttributes() & AttrEncrypted) && event.name.endsWith(backup))
        name += backup;
    // The cast gives null for a job of another kind; target and folder then stay empty and the
    // name is made without a folder. Otherwise target "/mnt/out" and event folder "Docs" give
    // "/mnt/out/Docs", while an empty event folder gives the target itself.
    auto* job = dynamic_cast<Thread_RecoverEntries*>(event.process);
    const QString target = job ? job->GetTargetFolder() : QString();
    QString folder;
    if (!target.isEmpty())
        folder = event.folder.isEmpty() ? target : target + QLatin1Char('/') + event.folder;
    // The name written back into the event is the handler's answer to the job. It is made from the
    // entry's own name, so an encrypted "a.txt" proposed with the backup ending becomes
    // "a.txt.EFS".
    event.name = recoveredItemName(folder, name);
    ++shell().recoveredCount;
}

// Records the window's place and column widths only when the close is accepted; runQuillet()
// writes them to the file after the event loop. A refused close leaves the earlier values as they
// were.
void Quillet_S::closeEvent(QCloseEvent* event)
{
    if (!fillThreadRunning() && !shell().kernelRoot->IsProcessRunning(nullptr)) {
        // pos() counts the frame and size() does not, which matches the move() and resize() that
        // the constructor restores them with. Mixing in geometry() here would shift the window by
        // its frame at each start.
        shell().windowPos = pos();
        shell().windowSize = size();
        const QTreeView* view = m_central->scanPage()->view();
        // Six widths are kept, and the last two places belong to columns 9 and 10, not 4 and 5.
        // Whatever reads this text must use the same order.
        shell().columnWidthsText = QStringLiteral("%1,%2,%3,%4,%5,%6")
                                       .arg(view->columnWidth(0))
                                       .arg(view->columnWidth(1))
                                       .arg(view->columnWidth(2))
                                       .arg(view->columnWidth(3))
                                       .arg(view->columnWidth(9))
                                       .arg(view->columnWidth(10));
        event->accept();
        return;
    }
    warningBox(this, tr("Active process is in progress"));
    event->ignore();
}

void Quillet_S::simpleMode_back_clicked()
{
    if (shell().kernelRoot->IsProcessRunning(nullptr)) {
        warningBox(this, tr("You must stop process first."));
        return;
    }
    if (fillThreadRunning()) {
        warningBox(this, tr("Active process is in progress"));
        return;
    }
    // The scan page is reset before the new enumeration, and only after both checks, since running
    // work may still be using what the reset throws away.
    m_central->resetScanPage();
    initSystem();
}

void Quillet_S::setRecovery_Enabled(bool enabled)
{
    m_recover->setEnabled(enabled);
    // The tip explains why the entry is disabled, so it is cleared on enabling and put back on
    // disabling; state and text must change together.
    m_recover->setToolTip(enabled ? QString() : tr(kRecoverWhy));
}

void Quillet_S::setPreview_Enabled(bool enabled)
{
    m_preview->setEnabled(enabled);
    m_preview->setToolTip(enabled ? QString() : tr("Choose a file in the list of found files to preview it."));
}

void Quillet_S::simpleMode_preview()
{
    m_central->toolButton_5_simpleTreeWidget_clicked();
}

void Quillet_S::needShowPreview(const QString& path, quint64)
{
    if (!m_previewClient->showFile(path))
        errorBox(this, tr("Error loading Preview module"));
}

void Quillet_S::scanEnable(bool enabled)
{
    m_scan->setEnabled(enabled);
}

void Quillet_S::checkUpdate()
{
    // The menu entry is already disabled in this case, but the slot can also be called directly,
    // so the rule is kept here as well.
    if (shell().bootEnvironment)
        return;
    Update::runUpdateWizard();
}

void Quillet_S::simpleMode_scan()
{
    // Scan and Recover both arrive here and are passed to the same button handler of the page, so
    // the difference between them is not made in this window.
    m_central->on_pushButton_clicked();
}

void Quillet_S::saveHWInfoAction()
{
    QFileDialog::Options options;
    if (shell().bootEnvironment)
        options |= QFileDialog::DontUseNativeDialog;
    const QString name = shellDialogs().saveFileName(this, tr("Save Hardware info"), QStringLiteral("Hardware Info.xml"),
                                                     tr("HD Info (*.xml)"), options);
    if (name.isEmpty())
        return;
    // The report names no style sheet: there is none to point to.
    // Either way the user is told: a save that ends without a word leaves
    // them looking for the file.
    int error = 0;
    // The messages show the absolute path even if the dialog gave a relative one: "hw.xml" chosen
    // in "/home/u" is shown as "/home/u/hw.xml", so the user can find the file.
    const QString shown = QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath());
    if (!shell().kernelRoot->WriteHardwareReport(QDir::toNativeSeparators(name), QStringLiteral("Tarnwell"),
                                                 QString(), QStringList(), QString(), &error))
        errorBox(this, tr("Cannot save the hardware information to %1: %2").arg(shown, GetSystemErrorText(error)));
    else
        informationBox(this, tr("The hardware information is saved in %1").arg(shown));
}

void Quillet_S::about()
{
    about_Dlg dialog(this);
    dialog.exec();
}

void Quillet_S::showHelp()
{
    const QString collection = shell().programFolder + QStringLiteral("Quillet.qhc");
    // The help window is made on first use and kept as a child of this one. The collection is set
    // again at each call, before the page is requested, so a help file that failed once can still
    // open on a later try.
    if (!m_helpView) {
        m_helpView = new HelpView(this);
        m_helpView->setWindowTitle(tr("%1 Help").arg(tr("Tarnwell")));
    }
    // A missing or unreadable help file is said in a box, not in an empty window.
    if (!m_helpView->browser()->setHelpCollection(collection)) {
        errorBox(this, m_helpView->browser()->errorText());
        return;
    }
    m_helpView->onQtHelpRequest(collection, QUrl(QStringLiteral("qthelp://corvid.quillet/doc/easy-recovery-mode.htm")),
                                false);
}

/*
 * Runs the program from start to exit. The constructor starts the system inventory and wires the
 * frame's services; setupKernel then builds the node tree, the kernel and the commanders. onStart
 * logs the versions and announces the first states, and onInitialized restores drives and images,
 * checks for updates and later runs the command line. On exit a requested power action may follow,
 * and the destructor takes the node tree down if it was built.
 */
#include "OndrelApplication.h"

#include "ActionContext.h"
#include "ApplicationIdentity.h"
#include "ApplicationLog.h"
#include "CommandLine.h"
#include "CommandLineAction.h"
#include "ComponentInfo.h"
#include "DiskManagerSheets.h"
#include "EditorCommands.h"
#include "HexFileCommands.h"
#include "GenericError.h"
#include "diskimages/CreateSheet.h"
#include "diskimages/MountSheet.h"
#include "diskimages/VerifySheet.h"
#include "images/DiskImageTasks.h"
#include "ISystemInfo.h"
#include "IUpdateCheck.h"
#include "Kernel/cRoot.h"
#include "Message.h"
#include "NetworkMappings.h"
#include "NodeRoot.h"
#include "Paths.h"
#include "ProgramServices.h"
#include "Sounds.h"
#include "preferences/GeneralSheet.h"
#include "update/ProductIdentity.h"
#include "hexeditor/window/Commander.h"
#include "hexeditor/window/HexEditorSheet.h"
#include "kernel/Kernel.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

namespace {

// The computer node of the node tree runs it.
bool runPowerAction(int action)
{
    Framework::INodeTree* tree = Framework::nodeTree();
    // Without a node tree the action counts as failed.
    return tree && tree->executePowerAction(action);
}

Application::PowerRunner& powerRunner()
{
    // A function-local static, so the runner is set before its first use whatever the order of
    // static initialization.
    static Application::PowerRunner runner = runPowerAction;
    return runner;
}

}

Application::Application(int& argc, char** argv) : Framework::Application(argc, argv)
{
    // The inventory runs beside the rest of the start; main() takes it
    // before the window that shows it. It chooses the disks it lists first.
    Ondrel::startSystemInfo();
    Update::setProductIdentity(Update::kOndrelProductId, ApplicationIdentity::fullVersion, 0);
    Ondrel::wireFrameServices(*this);
}

// The action goes first, while the node tree its context reaches into still exists. The frame's
// pointer to the tree is cleared before the root is destroyed, so nodeTree() does not hand out a
// dead object.
Application::~Application()
{
    delete m_action;
    m_action = nullptr;
    // The kernel root goes before the commanders that may still look at it.
    if (m_nodeTreeStarted) {
        Framework::setNodeTree(nullptr);
        NodeRoot::destroyInstance();
    }
    m_nodeTreeStarted = false;
}

Application* Application::instance()
{
    // Null when there is no application or it is of another class.
    return qobject_cast<Application*>(Framework::Application::instance());
}

void Application::setPowerRunner(PowerRunner runner)
{
    // Null puts the default runner back.
    powerRunner() = runner ? runner : PowerRunner(runPowerAction);
}

// The order matters: the root comes before the kernel that is built on it, the sheet factories
// before the commanders, and the commanders before the signals and the command-line action that
// use them.
void Application::setupKernel()
{
    NodeRoot* root = NodeRoot::instance();
    // Set as soon as the root exists; the destructor and onStart test it before they touch the
    // root.
    m_nodeTreeStarted = true;
    Ondrel::wireNodeTree();
    // Emptied before the hex editor's entry is appended further down; clearing it later would lose
    // that entry.
    ApplicationIdentity::components.clear();
    // The first enumeration is the kernel's start; it says so once.
    auto* kernel = new Core::Kernel(root, root->kernelRoot());
    Ondrel::wireProcessingKernel(*this, kernel);

    // Before the commanders: the create command is offered with its page.
    DiskImages::OptionsCreate::setSheetFactory([](DiskImages::OptionsCreate& options, quint16 attributes) {
        // The cast makes the lambda return the base pointer, FeatureSheet*, instead of the page's
        // own type.
        return static_cast<FeatureSheet*>(new DiskImages::CreateSheet(options, attributes));
    });
    DiskImages::OptionsVerify::setSheetFactory([](DiskImages::OptionsVerify& options, quint16 attributes) {
        return static_cast<FeatureSheet*>(new DiskImages::VerifySheet(options, attributes));
    });
    DiskImages::OptionsOpen::setSheetFactory([](DiskImages::OptionsOpen& options, quint16 attributes) {
        return static_cast<FeatureSheet*>(new DiskImages::MountSheet(options, attributes));
    });
    Ondrel::installDiskManagerSheets();
    // Appended before the hex editor's commander, because searches of the list take the first
    // match.
    m_editorCommander = new Solution::Commander;
    commanders().append(m_editorCommander);
    m_hexCommander = new Solution::HexCommander;
    commanders().append(m_hexCommander);
    ApplicationIdentity::components.append(&HexEditor::ComponentInfo::instance());
    setEditorSheetFactory([](quint16 attributes) { return new HexEditorSheet(attributes); });
    Framework::GeneralSheet::initKey().defaultValue = 0x1038;

    // Both commanders are in the list by now; the list is told when a refresh of the tree starts
    // and when it ends.
    connect(root, &NodeRoot::refreshStarted, &commanders(), &FeatureCommanderList::onRefreshStarted);
    connect(root, &NodeRoot::refreshCompleted, &commanders(), &FeatureCommanderList::onRefreshCompleted);

    m_action = new CLI::ProcessingAction(programActionContext());
    m_action->setTitle(QCoreApplication::translate("ActionState", "Execute %1 with command line arguments")
                           .arg(ApplicationIdentity::shortName));
    CLI::ProcessingAction* action = m_action;
    // The action receives the result byte through this callback and completes its tasks with it.
    kernel->host().setCommandLineAction(action, [action](quint8 result) { action->completeTasks(result); });
}

// The first group of bits outranks the second: 0x12 holds bits of both and gives 1, while 0x42
// gives 2. Bits outside both groups do not count, so 0x01 gives 0.
int Application::exitCodeOf(quint8 resultByte)
{
    if (resultByte & (0x04 | 0x08 | 0x10))
        return 1;
    if (resultByte & (0x02 | 0x40))
        return 2;
    return 0;
}

int Application::exec()
{
    // The value returned by the event loop is dropped; the process's exit code comes from the
    // result byte alone, and only a code other than zero is logged.
    QApplication::exec();
    const int code = exitCodeOf(resultByte());
    if (code != 0)
        ApplicationLog::log(tr("Exiting with error code: %1").arg(code), 1, 528);
    return code;
}

bool Application::executeCommand(const QString& verb, const QString& argument)
{
    // The base class goes first; the disk image verb is tried only if it does not know the verb.
    return Framework::Application::executeCommand(verb, argument) || executeDiskImageVerb(*this, verb, argument);
}

bool Application::executeDiskImageVerb(Framework::Application& application, const QString& verb,
                                       const QString& argument)
{
    // False leaves any other verb unhandled. True below means that the verb was recognized, not
    // that the image was mounted.
    if (verb != QLatin1String("di"))
        return false;
    // The mount command takes the image path as its action's data.
    application.trigger(QStringLiteral("cmdDI_Mount"), argument);
    return true;
}

void Application::onStart()
{
    ApplicationLog::log(tr("Default working location set to '%1'").arg(moduleFolder()), 0, 576);
    // The details hang below the version entry, so they are left out if the log returns no entry.
    if (LogEntry* version = ApplicationLog::log(tr("Version: %1").arg(ApplicationIdentity::fullVersion), 0, 528)) {
        ApplicationLog* log = ApplicationLog::instance();
        log->addChild(version, tr("Edition: %1%2").arg(ApplicationIdentity::version, ApplicationIdentity::platformSuffix), 0, 0);
        log->addChild(version, tr("File Version: %1").arg(ApplicationIdentity::fullVersion), 0, 0);
        // The flag is tested first, so NodeRoot::instance() is not called before setupKernel has
        // run; until then the version reads "pending...".
        const QString kernelVersion = m_nodeTreeStarted && NodeRoot::instance()->hasKernelRoot()
                                          ? GetKernelVersion()
                                          : tr("pending...");
        log->addChild(version, tr("Internal Kernel Version: %1").arg(kernelVersion), 0, 0);
        log->addChild(version, tr("Qt Library: %1").arg(QString::fromLatin1(qVersion())), 0, 0);
    }
    if (const Framework::ISystemInfo* system = systemInfo())
        system->logSystemInfo();
    commanders().updateActions();
    Framework::Application::onStart();
    // Sent once at the start so that listeners take over the present states without waiting for a
    // change.
    emit onlineStateChanged(isOnline());
    emit sessionStateChanged();
    emit applicationStateChanged();
}

void Application::onInitialized()
{
    // Network drives come before the images, so that an image stored on one can be reached when it
    // is mounted.
    mapNetworkDrives();
    remountImages();
    checkForUpdates();
    playWelcome();
    ApplicationLog::log(tr("Application initialization completed"), 16, 528);
    // The command line waits another second and runs from the event loop, after this method has
    // returned.
    QTimer::singleShot(1000, this, &Application::onProcessCommandLine);
}

void Application::onProcessCommandLine()
{
    // The action exists only once setupKernel has run; without it, or without an action among the
    // arguments, nothing happens.
    if (m_action && CLI::Arguments::instance() && CLI::Arguments::instance()->hasAction())
        m_action->run();
}

void Application::onExit()
{
    SoundPlayer::instance()->play(SoundExit);
    ApplicationLog::log(tr("Application closed at (%1)")
                            .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"))),
                        1, 576);
    // Comes last, after the closing entry has been logged, since it may ask the user and then
    // restart or switch off the computer.
    runFinalAction(finalAction());
}

void Application::runFinalAction(int action)
{
    // Values outside 1 to 3 ask for no power action. The test also keeps the index into the names
    // within its bounds.
    if (action < 1 || action > 3)
        return;
    // The empty first entry lets the action number serve as the index: 1 is "restart", 3 is "shut
    // down".
    static const char* const names[] = {"", "restart", "hibernate", "shut down"};
    // The unattended run asked for it: the count-down presses OK by itself,
    // and a user at the screen has a minute to cancel.
    const QString text = tr("The computer will %1 now. Press OK to go ahead, or Cancel to stay (%2 seconds left).")
                             .arg(tr(names[action]), QStringLiteral("%1"));
    // The text still holds a "%1" where the seconds belong: it was put in for "%2" by the same arg
    // call, which does not replace what it has just inserted. Anything but OK cancels.
    if (Message::showMessage(QString(), text, QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel,
                             QMessageBox::Ok, 60)
        != QMessageBox::Ok) {
        ApplicationLog::log(tr("Final action canceled by the user"), 2, 528);
        return;
    }
    if (!powerRunner()(action))
        ApplicationLog::log(tr("The final action could not be run"), 4, 528);
}

void Application::mapNetworkDrives()
{
    Framework::mapAutomaticNetworkDrives();
}

void Application::remountImages()
{
    // An image named on the command line joins those remembered in the settings.
    remountImages(CLI::Arguments::stringOption(QStringLiteral("mountdi")));
}

void Application::remountImages(const QString& given)
{
    Core::Commander* commander = Solution::Commander::coreCommander();
    NodeRoot* root = NodeRoot::existingInstance();
    if (!commander || !root)
        return;
    QStringList paths;
    if (SettingsXml* settings = SettingsXml::instance()) {
        const SettingsXmlElement mounted =
            settings->rootChild(QStringLiteral("storages")).child(QStringLiteral("mounted-images"));
        for (const SettingsXmlElement& image : mounted.children()) {
            // Prepending turns the stored order round: a list of C, B, A, newest first, becomes A,
            // B, C. The image from the command line is added behind them and so is mounted last.
            if (!image.isNull() && !image.text().isEmpty())
                paths.prepend(image.text());
        }
    }
    // Each mount moves its image to the front of the list, which is newest
    // first: the oldest mounts first so that the order stays.
    if (!given.isEmpty())
        paths << QFileInfo(given).absoluteFilePath();
    // The paths were copied out of the settings beforehand, so mounting may reorder the stored
    // list without disturbing this loop.
    for (const QString& path : qAsConst(paths)) {
        // An image that is already in the tree is not mounted again.
        if (root->findImage(path))
            continue;
        DiskImages::OptionsOpen options(path, 0x300);
        commander->mountDiskImage(&options);
    }
}

void Application::checkForUpdates()
{
    SettingsXml* settings = SettingsXml::instance();
    if (!settings || isBootEnvironment())
        return;
    const SettingsXmlElement triggers = settings->rootChild(QStringLiteral("general")).child(QStringLiteral("triggers"));
    // The check is made only if the setting reads exactly "true"; a missing setting counts as
    // "false".
    if (triggers.readString({QStringLiteral("updates"), QStringLiteral("false")}) != QLatin1String("true"))
        return;
    Framework::IUpdateCheck* check = Framework::updateCheck();
    if (!check)
        return;
    check->checkLatestVersion([this](bool found, int version) {
        // The number packs three parts, with two digits for the last: 4215 gives 4, 2 and 15, so
        // "4.2.15", and 4005 gives "4.0.5".
        if (found)
            setUpdateVersion(QStringLiteral("%1.%2.%3").arg(version / 1000).arg((version % 1000) / 100).arg(version % 100));
        // Scheduled for either answer, two seconds after it arrives; only the version text depends
        // on whether one was found.
        QTimer::singleShot(2000, this, &Application::notifyUpdateAvailable);
    });
}

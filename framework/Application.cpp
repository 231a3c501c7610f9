#include "Application.h"

#include "ApplicationIdentity.h"
#include "ApplicationLog.h"
#include "ComponentInfo.h"
#include "DeferredIconStyle.h"
#include "GenericError.h"
#include "IHelpController.h"
#include "INodeTree.h"
#include "IProcessingKernel.h"
#include "ISystemInfo.h"
#include "Paths.h"
#include "Threads/Generic.h"
#include "platform/FrameworkPlatform.h"
#include "Message.h"
#include "Sounds.h"

#include <QAction>
#include <QCursor>
#include <QSysInfo>
#include <QTimer>

#include <utility>

namespace Framework {

namespace {
Application* g_application = nullptr;
// The welcome tune waits this long at most for the main window to show.
constexpr int kWelcomeLatestMs = 3000;
}

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv), m_startTime(QDateTime::currentDateTime()), m_theme(ThemePalette::current()),
      m_commanders(nullptr)
{
    g_application = this;
    setStyle(new DeferredIconStyle);
    setApplicationName(ApplicationIdentity::productName);
    setOrganizationName(ApplicationIdentity::companyName);
    // The log may have been created before the application; it belongs to this thread.
    if (ApplicationLog* log = ApplicationLog::instance()) {
        log->moveToThread(thread());
        connect(this, &Application::settingsChanged, log, &ApplicationLog::onSettingsChanged);
    }
    if (SettingsXml* settings = SettingsXml::instance())
        loadXml(settings->rootChild(QStringLiteral("general")));
    registerIconResources();
    // The system sends no notice of a link going up or down that Qt passes on: look now and then.
    m_online = Platform::networkState().isOnline();
    m_networkPoll = new QTimer(this);
    m_networkPoll->setInterval(5000);
    connect(m_networkPoll, &QTimer::timeout, this, &Application::checkOnlineState);
    m_networkPoll->start();
    if (ComponentInfo::instance().hasFeatures(quint64(Features::CompiledSounds)))
        registerSoundResources();
    connect(this, &Application::settingsChanged, SoundPlayer::instance(), &SoundPlayer::onSettingsChanged);
    qRegisterMetaType<ResultCode>("ResultCode");
    qRegisterMetaType<ResultCode>("ResCode");
    qRegisterMetaType<GenericError>("GenericError");
}

Application::~Application()
{
    if (m_kernel) {
        m_kernel->disconnect();
        delete m_kernel;
        m_kernel = nullptr;
    }
    delete m_help;
    m_help = nullptr;
    if (g_application == this)
        g_application = nullptr;
}

Application* Application::instance()
{
    return g_application;
}

QString Application::applicationTitle() const
{
    return QStringLiteral("%1 %2").arg(ApplicationIdentity::productName, editionName()).trimmed();
}

QString Application::editionName() const
{
    return ApplicationIdentity::editionName;
}

bool Application::isExecuting() const
{
    return m_kernel && m_kernel->isExecuting();
}

bool Application::isKernelBusy() const
{
    return m_kernel && (m_kernel->isExecuting() || !m_kernel->isQueueEmpty());
}

bool Application::isOnline() const
{
    return m_online;
}

void Application::checkOnlineState()
{
    const bool online = Platform::networkState().isOnline();
    if (online == m_online)
        return;
    m_online = online;
    ApplicationLog::log(online ? tr("Network is on-line") : tr("Network is off-line"), 0x800, 528);
    emit onlineStateChanged(online);
}

void Application::setFinalAction(int action)
{
    m_finalAction = action;
}

bool Application::quitWhenQueuesEmpty() const
{
    return false;
}

void Application::addResult(quint8 result)
{
    m_resultByte |= result;
}

quint16 Application::mode() const
{
    return m_mode;
}

void Application::setMode(quint16 mode, bool save)
{
    const quint16 old = m_mode;
    m_mode = mode;
    if (old == 2 && mode != 2)
        restoreCursors();
    if (mode == 2 && old != 2) {
        restoreCursors();
        if (!ComponentInfo::instance().hasFeatures(quint64(Features::ThemeFile)))
            setOverrideCursor(QCursor(Qt::BlankCursor));
    }
    if (save) {
        this->save();
        emit applicationStateChanged();
    }
}

void Application::restoreCursors()
{
    while (const QCursor* cursor = overrideCursor()) {
        if (m_mode == 2 && cursor->shape() == Qt::BlankCursor)
            break;
        restoreOverrideCursor();
    }
}

void Application::notifySessionStateChanged()
{
    emit sessionStateChanged();
}

void Application::reloadSettings()
{
    if (m_settingsGuard.tryAcquire(1)) {
        load();
        m_settingsGuard.release(1);
    }
    emit settingsChanged();
}

void Application::notifyUpdateAvailable()
{
    if (m_updateVersion.isEmpty()) {
        ApplicationLog::log(tr("Current version is up to date"), 16, 528);
        return;
    }
    ApplicationLog::log(tr("The new update <b>%1</b> is now available for download!").arg(m_updateVersion), 16, 528);
    if (Message::showMessage(QString(),
                             tr("Updated software <b>%1</b> is now available for download! Do you want to install "
                                "it now?")
                                 .arg(m_updateVersion),
                             QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes)
        trigger(QStringLiteral("cmdCheckUpdates"), QVariant());
    m_updateVersion.clear();
}

bool Application::executeCommand(const QString& verb, const QString& argument)
{
    if (verb != QLatin1String("exec"))
        return false;
    IFeatureCommander* commander = m_commanders.find(argument);
    QAction* found = commander ? commander->action(argument, nullptr) : nullptr;
    if (!found)
        return false;
    found->trigger();
    return true;
}

QAction* Application::action(const QString& id, QWidget* parent)
{
    IFeatureCommander* commander = m_commanders.find(id);
    return commander ? commander->action(id, parent) : nullptr;
}

QAction* Application::createAction(const QString& id, QWidget* parent)
{
    IFeatureCommander* commander = m_commanders.find(id);
    return commander ? commander->createAction(id, parent) : nullptr;
}

CommandInfo Application::commandInfo(const QString& id) const
{
    IFeatureCommander* commander = m_commanders.find(id);
    return commander ? commander->commandInfo(id) : CommandInfo();
}

bool Application::isCommandUnavailable(const QString& id) const
{
    IFeatureCommander* commander = m_commanders.find(id);
    return commander && commander->isUnavailable(id);
}

bool Application::commandAllows(const QString& id, NodeCore* node) const
{
    IFeatureCommander* commander = m_commanders.find(id);
    return !commander || commander->allows(id, node);
}

QString Application::commandTip(const QString& id, NodeCore* node) const
{
    IFeatureCommander* commander = m_commanders.find(id);
    return commander ? commander->tipFor(id, node) : QString();
}

void Application::trigger(const QString& id, const QVariant& data)
{
    if (IFeatureCommander* commander = m_commanders.find(id))
        commander->trigger(id, data);
}

QString Application::applicationFolder()
{
    return moduleFolder();
}

bool Application::isBootEnvironment()
{
    return Platform::bootEnvironment().isBootEnvironment(applicationFolder());
}

void Application::showHelp(const QString& key)
{
    if (m_help)
        m_help->showHelp(key, false);
}

void Application::addRecentEntry(SettingsXmlElement element, const QString& path, const QString& title, int maximum)
{
    QList<SettingsXmlElement> entries;
    for (const SettingsXmlElement& child : element.children()) {
        if (!child.isNull())
            entries << child;
    }
    for (const SettingsXmlElement& child : entries) {
        if (child.text() == path) {
            element.prependElement(child.element());
            element.save();
            return;
        }
    }
    SettingsXmlElement created = element.prependChild(QStringLiteral("file"));
    if (!title.isEmpty())
        created.writeAttribute(QStringLiteral("title"), title);
    created.setText(path);
    if (maximum > 0 && entries.size() > maximum)
        element.removeLastChild();
    element.save();
}

void Application::removeRecentEntry(SettingsXmlElement element, const QString& path)
{
    for (const SettingsXmlElement& child : element.children()) {
        if (!child.isNull() && child.text() == path) {
            element.removeChild(child);
            element.save();
            return;
        }
    }
}

void Application::restart()
{
    quit();
    QStringList args = arguments();
    if (args.isEmpty())
        return;
    if (m_releaseInstance)
        m_releaseInstance();
    const QString program = args.takeFirst();
    Platform::externalOpener().startDetached(program, args);
}

void Application::setSystemSuspend(bool allowed)
{
    if (allowed != m_sleepAllowed)
        ApplicationLog::log(tr("System suspend mode is set %1").arg(allowed ? tr("ON") : tr("OFF")), 1, 576);
    Platform::systemSleep().setSleepAllowed(allowed);
    m_sleepAllowed = allowed;
}

void Application::save()
{
    if (SettingsXml* settings = SettingsXml::instance())
        saveXml(settings->rootChild(QStringLiteral("general")), true);
}

void Application::saveXml(SettingsXmlElement element, bool saveDocument)
{
    element.writeAttribute(QStringLiteral("mode"), m_mode);
    if (saveDocument)
        element.save();
}

void Application::load()
{
    if (SettingsXml* settings = SettingsXml::instance())
        loadXml(settings->rootChild(QStringLiteral("general")));
}

void Application::loadXml(SettingsXmlElement element)
{
    setMode(element.readUInt16({QStringLiteral("mode"), 0}), false);
    m_theme.applyTheme(element.child(QStringLiteral("environment"))
                           .readString({QStringLiteral("style"), QStringLiteral("Dark theme")}));
    INodeTree* tree = nodeTree();
    if (tree && tree->hasKernelRoot())
        tree->updateSerialNumbers();
    QHash<QString, QString>& tags = m_tagExpander.userTags();
    tags.insert(QStringLiteral("{AppName}"), ApplicationIdentity::productName);
    tags.insert(QStringLiteral("{AppVersion}"), ApplicationIdentity::version);
    tags.insert(QStringLiteral("{ComputerID}"),
                tree ? tree->computerId(element.readUInt16({QStringLiteral("local-id"), 0})) : QString());
    tags.insert(QStringLiteral("{OS}"), m_systemInfo ? m_systemInfo->osProductName() : QString());
    tags.insert(QStringLiteral("{KernelVersion}"),
                QStringLiteral("%1 (%2)").arg(QSysInfo::kernelVersion(), QSysInfo::kernelType()));
}

void Application::setProcessingKernel(IProcessingKernel* kernel)
{
    if (m_kernel == kernel)
        return;
    delete m_kernel;
    m_kernel = kernel;
    if (!m_kernel)
        return;
    connect(m_kernel, &IProcessingKernel::executionStart, &m_commanders, &FeatureCommanderList::onExecutionStart);
    connect(m_kernel, &IProcessingKernel::executionComplete, &m_commanders,
            &FeatureCommanderList::onExecutionComplete);
    connect(m_kernel, &IProcessingKernel::executionOptionsStart, &m_commanders,
            &FeatureCommanderList::onExecutionOptionsStart);
    connect(m_kernel, &IProcessingKernel::executionOptionsComplete, &m_commanders,
            &FeatureCommanderList::onExecutionOptionsComplete);
    connect(m_kernel, &IProcessingKernel::initialized, this, &Application::onInitialized);
}

void Application::setHelpController(IHelpController* help)
{
    if (m_help == help)
        return;
    delete m_help;
    m_help = help;
}

void Application::setSystemInfo(ISystemInfo* info)
{
    m_systemInfo.reset(info);
    // The tag of the system's name was read before the program could set it.
    m_tagExpander.userTags().insert(QStringLiteral("{OS}"), info ? info->osProductName() : QString());
}

void Application::onStart()
{
    // The log and every listener read their settings now.
    emit settingsChanged();
}

void Application::onInitialized()
{
    playWelcome();
}

void Application::mainWindowBuilding(QWidget* window)
{
    m_windowBuilding = window;
}

void Application::mainWindowShown(QWidget* window)
{
    if (window != m_windowBuilding)
        return;
    m_windowBuilding = nullptr;
    // After the show has been handled in full.
    if (m_welcomePending)
        QTimer::singleShot(0, this, &Application::playPendingWelcome);
}

void Application::playWelcome()
{
    if (!m_windowBuilding || m_windowBuilding->isVisible()) {
        SoundPlayer::instance()->play(SoundWelcome);
        return;
    }
    m_welcomePending = true;
    QTimer::singleShot(kWelcomeLatestMs, this, &Application::playPendingWelcome);
}

void Application::playPendingWelcome()
{
    if (!std::exchange(m_welcomePending, false))
        return;
    SoundPlayer::instance()->play(SoundWelcome);
}

void Application::onExit()
{
    SoundPlayer::instance()->play(SoundExit);
}

void Application::onSelectionSourceChanges(INodeSource* source)
{
    m_commanders.onSelectionSourceChanges(source);
}

void Application::onProcessCommandLine() {}

}

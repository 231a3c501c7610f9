#include "platform/FrameworkPlatformLinux.h"

#include "ApplicationIdentity.h"
#include "Kernel/KernelErrors.h"
#include "Kernel/KernelTexts.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>
#include <cstring>

namespace Platform {

QString LinuxProgramPaths::programFolder() const
{
    // Tests and portable set-ups run the program against another folder.
    const QString override = qEnvironmentVariable("TOOLKIT_PROGRAM_FOLDER");
    if (!override.isEmpty())
        return QDir::cleanPath(QDir(override).absolutePath());
    // The module's own file, as the kernel sees it; no application object needed.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (exe.isEmpty())
        return QString();
    return QFileInfo(exe).absolutePath();
}

bool LinuxProgramPaths::isPortable() const
{
    const QString folder = programFolder();
    return !folder.isEmpty() && QFileInfo::exists(QDir(folder).filePath(ApplicationIdentity::settingsFileName));
}

namespace {
QString userFolder(QStandardPaths::StandardLocation location)
{
    return QDir(QStandardPaths::writableLocation(location)).filePath(ApplicationIdentity::shortName.toLower());
}
}

QString LinuxProgramPaths::settingsFolder() const
{
    return isPortable() ? programFolder() : userFolder(QStandardPaths::GenericConfigLocation);
}

QString LinuxProgramPaths::dataFolder() const
{
    return isPortable() ? programFolder() : userFolder(QStandardPaths::GenericDataLocation);
}

int LinuxExternalOpener::openAddress(const QString& address)
{
    QUrl url = QUrl::fromUserInput(address);
    if (url.isLocalFile()) {
        const QFileInfo info(url.toLocalFile());
        if (!info.exists())
            return info.dir().exists() ? 2 : 3;
    }
    // The desktop starts its handler detached; the address is one argument,
    // never part of a command line.
    return QDesktopServices::openUrl(url) ? 42 : 31;
}

bool LinuxExternalOpener::startDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

bool LinuxBootEnvironment::isBootEnvironment(const QString&) const
{
    return m_flag;
}

void LinuxSystemSleep::setSleepAllowed(bool) {}

QString LinuxSystemErrorTexts::errorText(quint32 code) const
{
    // What Linux said, by its words and the errno's name; the kernel's own
    // codes, which no errno stands behind, read as its table says.
    const int value = ::GetSystemErrorErrno(int(code));
    if (value == 0)
        return ::GetSystemErrorText(int(code));
    char buffer[256];
    return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(strerror_r(value, buffer, sizeof buffer)),
                                         ::GetErrnoName(value));
}

LinuxNetworkState::LinuxNetworkState(const QString& interfaces) : m_interfaces(interfaces) {}

bool LinuxNetworkState::isOnline() const
{
    // Any interface but the loopback whose link the kernel reports as up.
    const QDir folder(m_interfaces);
    for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        if (name == QLatin1String("lo"))
            continue;
        QFile state(folder.filePath(name + QStringLiteral("/operstate")));
        if (state.open(QIODevice::ReadOnly) && state.readAll().trimmed() == "up")
            return true;
    }
    return false;
}

namespace {
template <class T, class Linux>
struct Slot {
    Linux linux;
    std::atomic<T*> current{nullptr};
    T& get() { T* p = current.load(); return p ? *p : linux; }
};
Slot<IProgramPaths, LinuxProgramPaths>& pathsSlot() { static Slot<IProgramPaths, LinuxProgramPaths> s; return s; }
Slot<IExternalOpener, LinuxExternalOpener>& openerSlot() { static Slot<IExternalOpener, LinuxExternalOpener> s; return s; }
Slot<IBootEnvironment, LinuxBootEnvironment>& bootSlot() { static Slot<IBootEnvironment, LinuxBootEnvironment> s; return s; }
Slot<ISystemSleep, LinuxSystemSleep>& sleepSlot() { static Slot<ISystemSleep, LinuxSystemSleep> s; return s; }
Slot<INetworkState, LinuxNetworkState>& networkSlot() { static Slot<INetworkState, LinuxNetworkState> s; return s; }
Slot<ISystemErrorTexts, LinuxSystemErrorTexts>& errorSlot() { static Slot<ISystemErrorTexts, LinuxSystemErrorTexts> s; return s; }
}

IProgramPaths& programPaths() { return pathsSlot().get(); }
IExternalOpener& externalOpener() { return openerSlot().get(); }
IBootEnvironment& bootEnvironment() { return bootSlot().get(); }
ISystemSleep& systemSleep() { return sleepSlot().get(); }
ISystemErrorTexts& systemErrorTexts() { return errorSlot().get(); }
INetworkState& networkState() { return networkSlot().get(); }

void setProgramPaths(IProgramPaths* paths) { pathsSlot().current = paths; }
void setExternalOpener(IExternalOpener* opener) { openerSlot().current = opener; }
void setBootEnvironment(IBootEnvironment* boot) { bootSlot().current = boot; }
void setSystemSleep(ISystemSleep* sleep) { sleepSlot().current = sleep; }
void setSystemErrorTexts(ISystemErrorTexts* texts) { errorSlot().current = texts; }
void setNetworkState(INetworkState* state) { networkSlot().current = state; }

}

#include "platform/FrameworkPlatformLinux.h"

#include "ApplicationIdentity.h"
#include "Kernel/KernelErrors.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>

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
    // The kernel's own table: its codes keep their numbers on every platform.
    return ::GetSystemErrorText(int(code));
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
Slot<ISystemErrorTexts, LinuxSystemErrorTexts>& errorSlot() { static Slot<ISystemErrorTexts, LinuxSystemErrorTexts> s; return s; }
}

IProgramPaths& programPaths() { return pathsSlot().get(); }
IExternalOpener& externalOpener() { return openerSlot().get(); }
IBootEnvironment& bootEnvironment() { return bootSlot().get(); }
ISystemSleep& systemSleep() { return sleepSlot().get(); }
ISystemErrorTexts& systemErrorTexts() { return errorSlot().get(); }

void setProgramPaths(IProgramPaths* paths) { pathsSlot().current = paths; }
void setExternalOpener(IExternalOpener* opener) { openerSlot().current = opener; }
void setBootEnvironment(IBootEnvironment* boot) { bootSlot().current = boot; }
void setSystemSleep(ISystemSleep* sleep) { sleepSlot().current = sleep; }
void setSystemErrorTexts(ISystemErrorTexts* texts) { errorSlot().current = texts; }

}

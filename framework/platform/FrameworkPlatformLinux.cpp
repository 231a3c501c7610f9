#include "platform/FrameworkPlatformLinux.h"

#include "ApplicationIdentity.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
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

int errnoFromKernelCode(quint32 code)
{
    switch (code) {
    case 1: return ENOSYS;        // invalid function
    case 2: return ENOENT;        // file not found
    case 3: return ENOENT;        // path not found
    case 5: return EACCES;        // access denied
    case 6: return EBADF;         // invalid handle
    case 8: return ENOMEM;        // not enough memory
    case 14: return ENOMEM;       // out of memory
    case 15: return ENODEV;       // invalid drive
    case 19: return EROFS;        // write protected
    case 21: return ENOMEDIUM;    // device not ready
    case 23: return EIO;          // data error (CRC)
    case 25: return ESPIPE;       // seek error
    case 29: return EIO;          // write fault
    case 30: return EIO;          // read fault
    case 32: return EBUSY;        // sharing violation
    case 33: return EBUSY;        // lock violation
    case 38: return ENODATA;      // end of file
    case 39: return ENOSPC;       // disk full
    case 50: return EOPNOTSUPP;   // not supported
    case 55: return ENODEV;       // device does not exist
    case 80: return EEXIST;       // file exists
    case 87: return EINVAL;       // invalid parameter
    case 112: return ENOSPC;      // not enough space
    case 183: return EEXIST;      // already exists
    case 1110: return ENOMEDIUM;  // media changed
    case 1117: return EIO;        // I/O device error
    case 1224: return EBUSY;      // file in use by a mapping
    default: return 0;
    }
}

QString LinuxSystemErrorTexts::errorText(quint32 code) const
{
    const int err = errnoFromKernelCode(code);
    if (err == 0)
        return QStringLiteral("Unknown error %1").arg(code);
    char buffer[256] = {};
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(err, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text ? text : buffer);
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

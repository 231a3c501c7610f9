/*
 * Serves power, folder, file and version requests with plain Linux calls and answers failed file
 * calls in the kernel's error codes. GetSystemServices hands out an installed object or the
 * built-in Linux one; the free functions for power and the version text go through it, so an
 * installed object answers for them too. The processor count and the path checks at the end ask
 * the system directly, whatever SetSystemServices installed.
 */
#include "PlatformServices.h"

#include "PlatformBackend.h"
#include "PlatformEventSink.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStringList>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

// Has to come straight after the call that failed, before another one can change errno;
// SetFileTimes therefore takes the error before it closes the descriptor.
int LastError()
{
    return Win32ErrorFromErrno(errno);
}

// Power through systemd with fixed arguments; logind decides whether the
// caller may do it, so no privilege of our own is needed.
bool RunSystemctl(const char* verb)
{
    // execute waits for the command to end and gives a negative value when it cannot start or
    // crashes, so those count as a refusal too.
    return QProcess::execute(QStringLiteral("systemctl"), {QString::fromLatin1(verb)}) == 0;
}

class LinuxSystemServices : public ISystemServices {
public:
    bool Power(PowerAction action) override
    {
        switch (action) {
        case PowerAction::Reboot:
            return RunSystemctl("reboot");
        case PowerAction::Shutdown:
            return RunSystemctl("poweroff");
        case PowerAction::Suspend:
            return RunSystemctl("suspend");
        }
        return false;
    }

    // Linux has no drive letters, and labels are written by each file
    // system's own tool.
    int SetVolumeLabel(const QString&, const QString&) override { return ErrorNotSupported; }
    int SetMountPoint(const QString&, const QString&) override { return ErrorNotSupported; }
    int DeleteMountPoint(const QString&) override { return ErrorNotSupported; }

    int CreateFolder(const QString& path) override
    {
        return mkdir(Native(path).constData(), 0777) == 0 ? ErrorSuccess : LastError();
    }

    PathKind GetPathKind(const QString& path) override
    {
        // stat follows links, so a link to a folder is a folder and a dangling one is None. Device
        // nodes count as File.
        struct stat info {};
        if (stat(Native(path).constData(), &info) != 0)
            return PathKind::None;
        return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::File;
    }

    int DeleteFile(const QString& path) override
    {
        return unlink(Native(path).constData()) == 0 ? ErrorSuccess : LastError();
    }

    int MoveFile(const QString& source, const QString& target) override
    {
        const QByteArray from = Native(source);
        const QByteArray to = Native(target);
        // The system checks the target and renames in one step here. EEXIST, and EXDEV for a
        // target on another file system, are final; nothing is copied.
        if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return ErrorSuccess;
        if (errno != EINVAL && errno != ENOSYS)
            return LastError();
        // File systems without the no-replace flag: refuse an existing target first.
        struct stat info {};
        // lstat and not stat: a dangling link at the target is a name in use as well.
        if (lstat(to.constData(), &info) == 0)
            return ErrorAlreadyExists;
        return rename(from.constData(), to.constData()) == 0 ? ErrorSuccess : LastError();
    }

    int ReplaceFile(const QString& source, const QString& target) override
    {
        return rename(Native(source).constData(), Native(target).constData()) == 0 ? ErrorSuccess : LastError();
    }

    int SetFileTimes(const QString& path, bool isFolder, qint64 creation, qint64 access, qint64 write,
                     int* failedOp) override
    {
        Q_UNUSED(creation); // Linux keeps no settable creation time.
        *failedOp = 0;
        const QByteArray native = Native(path);
        // O_PATH needs no read permission on the object, and O_DIRECTORY turns away anything but a
        // folder (ENOTDIR, so ErrorPathNotFound). The descriptor serves the checks; the times are
        // set by path.
        const int fd = open(native.constData(), O_PATH | O_CLOEXEC | (isFolder ? O_DIRECTORY : 0));
        if (fd < 0) {
            *failedOp = 17;
            return LastError();
        }
        struct stat info {};
        int error = ErrorSuccess;
        if (fstat(fd, &info) != 0) {
            error = LastError();
        } else if (!isFolder && S_ISDIR(info.st_mode)) {
            // O_DIRECTORY has no opposite, so a folder met where a file was meant is caught here,
            // with the code EISDIR would give.
            error = ErrorAccessDenied;
        }
        if (error) {
            close(fd);
            *failedOp = 17;
            return error;
        }
        if (access || write) {
            struct timespec times[2] = {};
            times[0].tv_sec = time_t(access);
            // UTIME_OMIT makes the system ignore tv_sec: access 0 and write 1000 leave the access
            // time alone and set the write time to 1000 seconds after 1970.
            times[0].tv_nsec = access ? 0 : UTIME_OMIT;
            times[1].tv_sec = time_t(write);
            times[1].tv_nsec = write ? 0 : UTIME_OMIT;
            if (utimensat(AT_FDCWD, native.constData(), times, 0) != 0) {
                error = LastError();
                close(fd);
                *failedOp = 25;
                return error;
            }
        }
        if (close(fd) != 0) {
            *failedOp = 24;
            return LastError();
        }
        return ErrorSuccess;
    }

    // Only read-only has a counterpart: the write permission bits.
    int SetFileAttributes(const QString& path, quint32 attributes) override
    {
        const QByteArray native = Native(path);
        struct stat info {};
        if (stat(native.constData(), &info) != 0)
            return LastError();
        // Drops the file type bits, leaving what chmod takes. A mode of 0664 becomes 0444 with bit
        // 0x1 set; without the bit that becomes 0644, as only the owner's write permission
        // returns.
        mode_t mode = info.st_mode & 07777;
        if (attributes & 0x1)
            mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
        else
            mode |= S_IWUSR;
        // An unchanged mode skips chmod, so a caller who does not own the file still gets success.
        if (mode != (info.st_mode & 07777) && chmod(native.constData(), mode) != 0)
            return LastError();
        return ErrorSuccess;
    }

    QString GetProductVersion() override { return QSysInfo::productVersion(); }
    QString GetKernelVersion() override { return QSysInfo::kernelVersion(); }
    QString GetPrettyProductName() override { return QSysInfo::prettyProductName(); }
};

ISystemServices* DefaultServices()
{
    static LinuxSystemServices services;
    return &services;
}

// Null stands for the Linux services. The pointer is not owned: whoever installs an object keeps
// it alive while it is in use.
std::atomic<ISystemServices*> g_services{nullptr};

} // namespace

ISystemServices* GetSystemServices()
{
    ISystemServices* services = g_services.load();
    return services ? services : DefaultServices();
}

ISystemServices* SetSystemServices(ISystemServices* services)
{
    // The default object is stored as null and returned as itself, so the result is never null and
    // can be handed back later to restore the former state.
    ISystemServices* previous = g_services.exchange(services == DefaultServices() ? nullptr : services);
    return previous ? previous : DefaultServices();
}

bool RebootSystem()
{
    return GetSystemServices()->Power(PowerAction::Reboot);
}

bool ShutdownSystem()
{
    return GetSystemServices()->Power(PowerAction::Shutdown);
}

bool SuspendSystem()
{
    return GetSystemServices()->Power(PowerAction::Suspend);
}

QString GetWindowsVersionText(cPlatformEventSink* events)
{
    ISystemServices* services = GetSystemServices();
    if (services->GetProductVersion() == QLatin1String("unknown")) {
        const QString text = QStringLiteral("Unknown Windows version");
        if (events)
            events->SendInternalEvent(text);
        return text;
    }
    static const QHash<QString, QString> builds = {
        {QStringLiteral("14393"), QStringLiteral("Windows Server 2016")},
        {QStringLiteral("17763"), QStringLiteral("Windows Server 2019")},
        {QStringLiteral("19044"), QStringLiteral("Windows 10 21H2")},
        {QStringLiteral("19045"), QStringLiteral("Windows 10 22H2")},
        {QStringLiteral("20348"), QStringLiteral("Windows Server 2022")},
        {QStringLiteral("22000"), QStringLiteral("Windows 11 21H2")},
        {QStringLiteral("22621"), QStringLiteral("Windows 11 22H2")},
        {QStringLiteral("22631"), QStringLiteral("Windows 11 23H2")},
        {QStringLiteral("26100"), QStringLiteral("Windows 11 24H2")},
    };
    // "10.0.19045" gives the build "19045" and so "Windows 10 22H2". A Linux release such as
    // "6.1.0-18-amd64" also has three parts, but "0-18-amd64" matches no row and the pretty name
    // is used.
    const QStringList parts = services->GetKernelVersion().split(QLatin1Char('.'));
    if (parts.size() == 3) {
        const auto it = builds.constFind(parts[2]);
        if (it != builds.constEnd())
            return it.value();
    }
    return services->GetPrettyProductName();
}

int UsableProcessorCount()
{
    // Qt's ideal thread count is every processor of the machine, also when
    // the process has been limited to a few of them.
    cpu_set_t set;
    CPU_ZERO(&set);
    // The mask is that of the calling thread. The call fails where the system's mask is larger
    // than cpu_set_t, and the online count takes over.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}

namespace {

// Does the work of both checks below. why is written only on a refusal, so it says nothing after
// true. A block device "/dev/sda" passes with diskToo; without it the answer is false and
// "/dev/sda is a disk, not a file".
bool NamedPathIs(const QString& path, bool diskToo, QString* why)
{
    struct stat info {};
    if (path.isEmpty() || stat(Native(path).constData(), &info) != 0)
        return true;   // absent: whoever opens it says so
    if (S_ISREG(info.st_mode) || (diskToo && S_ISBLK(info.st_mode)))
        return true;
    if (why) {
        *why = S_ISDIR(info.st_mode)   ? QStringLiteral("%1 is a folder, not a file").arg(path)
               : S_ISBLK(info.st_mode) ? QStringLiteral("%1 is a disk, not a file").arg(path)
                                       : QStringLiteral("%1 is not a file or a disk").arg(path);
    }
    return false;
}

} // namespace

bool IsFileOrDisk(const QString& path, QString* why)
{
    return NamedPathIs(path, true, why);
}

bool IsPlainFile(const QString& path, QString* why)
{
    return NamedPathIs(path, false, why);
}

} // namespace Platform

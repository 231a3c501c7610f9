/*
 * Opens, creates, fills and stamps recovered files and folders through Linux calls that take an
 * open descriptor plus one name. A caller opens the root, walks down with OpenFolder, creates a
 * file, writes to it, sets its properties through the same descriptor and closes it. Failed calls
 * come back as errno values through LastError. What gets created is handed to the user behind sudo
 * or pkexec, who is looked up once. GetTargetFs returns an installed replacement or else one
 * shared Linux object.
 */
#include "TargetFs.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Platform {

namespace {

// Call it straight after the failing call, before another call can overwrite errno. A zero errno
// becomes EIO, since returning 0 would read as success.
int LastError()
{
    return errno ? errno : EIO;
}

// Names reach the system as UTF-8 bytes, not through the locale.
QByteArray Bytes(const QString& name)
{
    return name.toUtf8();
}

// A failed fchown is ignored: the data is still written, it just keeps the owner it was created
// with.
void GiveToInvokingUser(int fd)
{
    uint uid = 0, gid = 0;
    if (InvokingUser(&uid, &gid))
        (void)fchown(fd, uid, gid);
}

class LinuxTargetFs : public ITargetFs {
public:
    int OpenRoot(const QString& path, int* handle) override
    {
        // No O_NOFOLLOW here, unlike in OpenFolder and CreateFile: the target folder itself may be
        // reached through a link.
        const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return LastError();
        *handle = fd;
        return 0;
    }

    int OpenFolder(int parent, const QString& name, bool create, int* handle, bool* created) override
    {
        const QByteArray bytes = Bytes(name);
        bool made = false;
        if (create) {
            // EEXIST is no failure yet: the openat below decides whether the existing thing is a
            // folder. made stays false then, so an existing folder keeps its owner.
            if (mkdirat(parent, bytes.constData(), 0777) == 0)
                made = true;
            else if (errno != EEXIST)
                return LastError();
        }
        const int fd = openat(parent, bytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // A link where the folder should be gives ELOOP, a file ENOTDIR.
            return LastError();
        }
        if (made)
            GiveToInvokingUser(fd);
        if (created)
            *created = made;
        *handle = fd;
        return 0;
    }

    int CreateFile(int parent, const QString& name, int* handle) override
    {
        // The umask still cuts mode 0666: with 022 the file gets 0644.
        const int fd = openat(parent, Bytes(name).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0)
            return LastError();
        GiveToInvokingUser(fd);
        *handle = fd;
        return 0;
    }

    int SetSize(int handle, quint64 size) override
    {
        if (ftruncate(handle, off_t(size)) != 0)
            return LastError();
        return 0;
    }

    int Write(int handle, quint64 offset, const char* data, quint32 length) override
    {
        // pwrite may take less than asked. With 100 bytes for offset 4096 and 60 accepted, the
        // next round writes 40 bytes from data + 60 at offset 4156.
        quint32 done = 0;
        while (done < length) {
            const ssize_t n = pwrite(handle, data + done, length - done, off_t(offset + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return LastError();
            }
            // Without this exit a write that makes no progress would loop forever.
            if (n == 0)
                return ENOSPC;
            done += quint32(n);
        }
        return 0;
    }

    int Close(int handle) override { return close(handle) == 0 ? 0 : LastError(); }

    int Remove(int parent, const QString& name) override
    {
        return unlinkat(parent, Bytes(name).constData(), 0) == 0 ? 0 : LastError();
    }

    bool Exists(int parent, const QString& name) override
    {
        // Any failure of fstatat counts as absent; CreateFile still refuses a taken name through
        // O_EXCL.
        struct stat st;
        return fstatat(parent, Bytes(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }

    int SetProperties(int handle, bool isFolder, quint32 accessTime, quint32 writeTime,
                      quint32 attributes) override
    {
        return SetDescriptorProperties(handle, isFolder, accessTime, writeTime, attributes);
    }

    int FreeSpace(int handle, quint64* bytes) override
    {
        struct statvfs st;
        if (fstatvfs(handle, &st) != 0)
            return LastError();
        *bytes = quint64(st.f_bavail) * quint64(st.f_frsize);
        return 0;
    }

    int DeviceOf(int handle, quint64* device) override
    {
        struct stat st;
        if (fstat(handle, &st) != 0)
            return LastError();
        *device = quint64(st.st_dev);
        return 0;
    }

    int PathOf(int handle, QString* path) override
    {
        char buffer[PATH_MAX];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(handle);
        // readlink adds no terminating zero and cuts a long path silently, so a result that fills
        // the whole buffer is refused as possibly cut.
        const ssize_t length = readlink(link.constData(), buffer, sizeof(buffer));
        if (length <= 0 || size_t(length) >= sizeof(buffer) || buffer[0] != '/')
            return length < 0 ? LastError() : ENAMETOOLONG;
        *path = QString::fromUtf8(buffer, int(length));
        return 0;
    }
};

} // namespace

ITargetFs* GetLinuxTargetFs()
{
    static LinuxTargetFs fs;
    return &fs;
}

namespace {

ITargetFs* g_targetFs = nullptr;

} // namespace

ITargetFs* GetTargetFs()
{
    return g_targetFs ? g_targetFs : GetLinuxTargetFs();
}

ITargetFs* SetTargetFs(ITargetFs* fs)
{
    // Ownership stays with the caller. Passing the returned pointer back restores the earlier
    // state, null included.
    ITargetFs* previous = g_targetFs;
    g_targetFs = fs;
    return previous;
}

int SetDescriptorProperties(int fd, bool isFolder, quint32 accessTime, quint32 writeTime, quint32 attributes)
{
    struct timespec times[2];
    times[0].tv_sec = time_t(accessTime);
    // UTIME_OMIT leaves that one time as it is, so either time can be set without the other.
    times[0].tv_nsec = accessTime ? 0 : UTIME_OMIT;
    times[1].tv_sec = time_t(writeTime);
    times[1].tv_nsec = writeTime ? 0 : UTIME_OMIT;
    if ((accessTime || writeTime) && futimens(fd, times) != 0)
        return LastError();
    if (isFolder || !(attributes & 0x1))
        return 0;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return LastError();
    // Clears the three write bits and keeps the rest: 0644 becomes 0444.
    if (fchmod(fd, st.st_mode & 07555) != 0)
        return LastError();
    return 0;
}

namespace {

struct Invoker {
    bool known = false;
    uint uid = 0;
    uint gid = 0;
};

Invoker FindInvoker()
{
    Invoker invoker;
    // Without root rights there is nobody to hand files to. User 0 is turned down below for the
    // same reason: root would get its own files.
    if (geteuid() != 0)
        return invoker;
    bool ok = false;
    uint user = qEnvironmentVariable("PKEXEC_UID").toUInt(&ok);
    if (!ok)
        user = qEnvironmentVariable("SUDO_UID").toUInt(&ok);
    if (!ok || user == 0)
        return invoker;
    bool gidOk = false;
    const uint group = qEnvironmentVariable("SUDO_GID").toUInt(&gidOk);
    invoker.known = true;
    invoker.uid = user;
    // An id of -1 tells fchown to leave the group unchanged.
    invoker.gid = gidOk ? group : uint(-1);
    return invoker;
}

} // namespace

bool InvokingUser(uint* uid, uint* gid)
{
    // Asked for every file written: looked up once, as it does not change.
    static const Invoker invoker = FindInvoker();
    if (!invoker.known)
        return false;
    *uid = invoker.uid;
    *gid = invoker.gid;
    return true;
}

} // namespace Platform

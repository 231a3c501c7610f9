#include "LinuxFileBackend.h"

#include "BlockDevices.h"
#include "LinuxReadRing.h"
#include "MountTable.h"
#include "PageBuffer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <new>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Platform {

namespace {

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

bool IsLogicalName(const QString& path)
{
    return path.startsWith(QLatin1String("\\\\.\\")) || path.startsWith(QLatin1String("\\\\?\\"));
}

QString CleanMountPath(const QString& path)
{
    QString clean = QDir::cleanPath(path);
    return clean.isEmpty() ? path : clean;
}

// The largest piece without a buffer: the scratch those pieces' bytes land in.
quint32 ScratchBytes(const ReadPiece* pieces, int count)
{
    quint32 skipped = 0;
    for (int i = 0; i < count; ++i)
        if (!pieces[i].buffer)
            skipped = std::max(skipped, pieces[i].length);
    return skipped;
}

// The pieces as vectors of one read; returns their bytes.
quint64 ToVectors(const ReadPiece* pieces, int count, char* scratch, iovec* vectors)
{
    quint64 length = 0;
    for (int i = 0; i < count; ++i) {
        vectors[i].iov_base = pieces[i].buffer ? pieces[i].buffer : scratch;
        vectors[i].iov_len = pieces[i].length;
        length += pieces[i].length;
    }
    return length;
}

// Block-device writes this process has made. The whole disk and each of its
// partitions keep page caches of their own, so a write through one node leaves
// the others with old copies: a node that last read before some write drops
// its cached pages once, at its next read. Reads keep the read-ahead otherwise.
std::atomic<quint64> g_blockWrites{0};

// The last failure of a backend call, per thread: platform files report it
// on the thread that made the call.
thread_local SystemFailure t_lastFailure;

int Failed(const QString& node, int code, int errnoValue = 0, const QString& reason = QString())
{
    t_lastFailure.node = node;
    t_lastFailure.code = code;
    t_lastFailure.reason = !reason.isEmpty() ? reason : errnoValue ? SystemReason(errnoValue) : QString();
    t_lastFailure.errnoValue = errnoValue;
    return code;
}

class LinuxFileHandle : public IFileHandle {
public:
    LinuxFileHandle(int fd, const QString& node, PlatformFileKind kind, bool readOnly, bool claimed,
                    const struct stat& info, const QString& sysRoot, const QString& mountInfoPath)
        : m_fd(fd), m_node(node), m_kind(kind), m_readOnly(readOnly), m_claimed(claimed),
          m_block(S_ISBLK(info.st_mode)), m_device(info.st_rdev), m_sysRoot(sysRoot),
          m_mountInfoPath(mountInfoPath), m_seenWrites(g_blockWrites.load())
    {
        m_failure.node = node;
        // Pages read before this program (or another) wrote through another node.
        if (m_block)
            posix_fadvise(m_fd, 0, 0, POSIX_FADV_DONTNEED);
    }

    ~LinuxFileHandle() override { Close(); }

    int Seek(quint64 offset) override
    {
        if (offset > quint64(LLONG_MAX))
            return Fail(ErrorInvalidParameter);
        m_position = offset;
        return ErrorSuccess;
    }

    int Tell(quint64* position) override
    {
        *position = m_position;
        return ErrorSuccess;
    }

    int Read(void* buffer, quint32 length, quint32* done) override
    {
        const ReadPiece piece{buffer, length};
        return ReadPieces(&piece, 1, done);
    }

    // One preadv for all pieces; the bytes of pieces without a buffer land in
    // a scratch buffer of this call.
    int ReadPieces(const ReadPiece* pieces, int count, quint32* done) override
    {
        if (count > IOV_MAX)
            return IFileHandle::ReadPieces(pieces, count, done);
        *done = 0;
        DropStaleCache();
        const quint32 skipped = ScratchBytes(pieces, count);
        const PageBuffer scratch = AllocatePageBuffer(skipped);
        if (skipped && !scratch)
            return Fail(ErrorNotEnoughMemory);
        QVarLengthArray<iovec, 64> vectors(count);
        const quint64 length = ToVectors(pieces, count, scratch.get(), vectors.data());
        quint64 total = 0;
        iovec* next = vectors.data();
        int left = count;
        while (total < length) {
            const ssize_t n = preadv(m_fd, next, left, off_t(m_position + total));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return MapError(errno);
            }
            if (n == 0)
                break;
            total += quint64(n);
            // Step over the pieces filled; the one filled in part goes on from its rest.
            size_t rest = size_t(n);
            while (left > 0 && rest >= next->iov_len) {
                rest -= next->iov_len;
                ++next;
                --left;
            }
            if (left > 0) {
                next->iov_base = static_cast<char*>(next->iov_base) + rest;
                next->iov_len -= rest;
            }
        }
        *done = quint32(total);
        m_position += total;
        return ErrorSuccess;
    }

    int Write(const void* buffer, quint32 length, quint32* done) override
    {
        *done = 0;
        if (m_readOnly)
            return Fail(ErrorAccessDenied);
        quint32 total = 0;
        while (total < length) {
            const ssize_t n = pwrite(m_fd, static_cast<const char*>(buffer) + total, length - total,
                                     off_t(m_position + total));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return MapError(errno);
            }
            if (n == 0)
                break;
            total += quint32(n);
        }
        if (m_block && total > 0) {
            // Raw device writes reach the disk before the call returns.
            const int synced = fdatasync(m_fd) == 0 ? 0 : errno;
            posix_fadvise(m_fd, off_t(m_position), off_t(total), POSIX_FADV_DONTNEED);
            // Our own pages stay valid when nobody else wrote since our last look.
            const quint64 before = g_blockWrites.fetch_add(1);
            if (before == m_seenWrites)
                m_seenWrites = before + 1;
            if (synced)
                return MapError(synced);
        }
        *done = total;
        m_position += total;
        return ErrorSuccess;
    }

    int GetSize(quint64* size) override
    {
        *size = 0;
        if (m_block) {
            quint64 bytes = 0;
            if (ioctl(m_fd, BLKGETSIZE64, &bytes) != 0)
                return MapError(errno);
            *size = bytes;
            return ErrorSuccess;
        }
        struct stat info {};
        if (fstat(m_fd, &info) != 0)
            return MapError(errno);
        *size = quint64(info.st_size);
        return ErrorSuccess;
    }

    int SetEnd() override
    {
        if (m_readOnly)
            return Fail(ErrorAccessDenied);
        if (ftruncate(m_fd, off_t(m_position)) != 0)
            return MapError(errno);
        return ErrorSuccess;
    }

    int Control(quint32 code, const void*, quint32, void*, quint32, quint32* returned) override
    {
        if (returned)
            *returned = 0;
        switch (code) {
        case IoctlDiskIsWritable:
            return IsWritable();
        case FsctlAllowExtendedDasdIo:
            return ErrorSuccess;
        case FsctlLockVolume:
            return Claim();
        case FsctlUnlockVolume:
            ReleaseClaim();
            return ErrorSuccess;
        case FsctlDismountVolume:
            return Dismount();
        case IoctlDiskUpdateProperties:
            if (!m_block)
                return ErrorInvalidFunction;
            if (ioctl(m_fd, BLKRRPART) != 0) {
                // The system keeps no partitions for this disk (a loop device
                // attached without partition scanning): nothing to re-read.
                if (errno == EINVAL)
                    return Fail(ErrorNotSupported, EINVAL);
                return MapError(errno);
            }
            return ErrorSuccess;
        default:
            return ErrorInvalidFunction;
        }
    }

    int GetLayout(quint32 capacity, QVector<LayoutEntry>* entries) override
    {
        entries->clear();
        if (!m_block)
            return Fail(ErrorInvalidFunction);
        const int error = ReadSysfsLayout(m_sysRoot, major(m_device), minor(m_device), capacity, entries);
        return error ? Fail(error) : error;
    }

    int Close() override
    {
        ReleaseClaim();
        if (m_fd < 0)
            return ErrorSuccess;
        const int fd = m_fd;
        // The descriptor is gone after close() even when it reports an error.
        m_fd = -1;
        if (close(fd) != 0 && errno != EINTR)
            return MapError(errno);
        return ErrorSuccess;
    }

    int WriteAccess() override
    {
        if (!m_readOnly)
            return ErrorSuccess;
        if (faccessat(AT_FDCWD, Native(m_node).constData(), W_OK, AT_EACCESS) != 0)
            return MapError(errno);
        // A volume is written under an exclusive claim, which a mount refuses.
        if (m_block && m_kind == PlatformFileVolume && m_claimFd < 0) {
            const int fd = open(Native(m_node).constData(), O_RDONLY | O_EXCL | O_CLOEXEC);
            if (fd < 0)
                return MapError(errno);
            close(fd);
        }
        return ErrorSuccess;
    }

    int NativeDescriptor() const override { return m_fd; }

    // Reads and writes name their offsets (pread, pwrite): moving the
    // descriptor's own offset here disturbs none of them.
    int NextData(quint64 offset, quint64* data) override
    {
        *data = offset;
        if (m_fd < 0 || m_block || offset > quint64(LLONG_MAX))
            return ErrorSuccess;
        const off_t at = lseek(m_fd, off_t(offset), SEEK_DATA);
        if (at >= 0) {
            *data = qMax(quint64(at), offset);
            return ErrorSuccess;
        }
        struct stat info;
        if (errno == ENXIO && fstat(m_fd, &info) == 0 && quint64(info.st_size) > offset)
            *data = quint64(info.st_size);
        return ErrorSuccess;
    }

    SystemFailure LastFailure() const override { return m_failure; }

    // The descriptor for a read made elsewhere (with the stale pages dropped
    // as a read of this handle would) and the error code for what it answered.
    int DescriptorForRead()
    {
        DropStaleCache();
        return m_fd;
    }
    int ErrorFor(int errnoValue) { return MapError(errnoValue); }

private:
    void DropStaleCache()
    {
        if (!m_block)
            return;
        const quint64 writes = g_blockWrites.load();
        if (writes != m_seenWrites) {
            posix_fadvise(m_fd, 0, 0, POSIX_FADV_DONTNEED);
            m_seenWrites = writes;
        }
    }

    // The code of a failure of this handle, kept with what the system said.
    int Fail(int code, int errnoValue = 0)
    {
        m_failure.code = code;
        m_failure.reason = errnoValue ? SystemReason(errnoValue) : QString();
        m_failure.errnoValue = errnoValue;
        return code;
    }

    int MapError(int value)
    {
        // A volume whose device vanished is invalid for good, as on the
        // original platform.
        if (m_kind == PlatformFileVolume && (value == ENODEV || value == ENXIO))
            return Fail(ErrorFileInvalid, value);
        return Fail(Win32ErrorFromErrno(value), value);
    }

    int IsWritable()
    {
        if (!m_block)
            return ErrorSuccess;
        int readOnly = 0;
        if (ioctl(m_fd, BLKROGET, &readOnly) != 0)
            return MapError(errno);
        return readOnly ? ErrorWriteProtect : ErrorSuccess;
    }

    // Lock: an exclusive claim of the block device, refused while mounted.
    int Claim()
    {
        if (!m_block || m_claimed || m_claimFd >= 0)
            return ErrorSuccess;
        const int fd = open(Native(m_node).constData(), O_RDONLY | O_EXCL | O_CLOEXEC);
        if (fd < 0)
            return MapError(errno);
        m_claimFd = fd;
        return ErrorSuccess;
    }

    void ReleaseClaim()
    {
        if (m_claimFd >= 0) {
            close(m_claimFd);
            m_claimFd = -1;
        }
    }

    // Unmounts every mount on this device's storage, newest first; never
    // forced or lazy. A mount is found by its source as well as by the number
    // its files carry: a btrfs subvolume and a file system in user space carry
    // numbers of their own, and a disk's partitions hold it too.
    int Dismount()
    {
        if (!m_block)
            return ErrorSuccess;
        LinuxBlockDevices devices(m_sysRoot, m_mountInfoPath);
        const QVector<MountEntry> mounts = MountsOver(&devices, BottomStretches(&devices, quint64(m_device)));
        for (int i = mounts.size() - 1; i >= 0; --i) {
            if (umount2(Native(mounts[i].mountPoint).constData(), 0) != 0)
                return MapError(errno);
        }
        return ErrorSuccess;
    }

    int m_fd;
    QString m_node;
    PlatformFileKind m_kind;
    bool m_readOnly;
    bool m_claimed;
    bool m_block;
    dev_t m_device;
    QString m_sysRoot;
    QString m_mountInfoPath;
    quint64 m_position = 0;
    int m_claimFd = -1;
    quint64 m_seenWrites;
    SystemFailure m_failure;
};

std::atomic<IFileBackend*> g_backend{nullptr};

} // namespace

LinuxFileBackend::LinuxFileBackend(const QString& sysRoot, const QString& mountInfoPath)
    : m_sysRoot(sysRoot), m_mountInfoPath(mountInfoPath)
{
}

void LinuxFileBackend::MapDeviceName(const QString& name, const QString& target)
{
    QMutexLocker lock(&m_mutex);
    if (target.isEmpty())
        m_names.remove(name.toLower());
    else
        m_names.insert(name.toLower(), target);
}

QString LinuxFileBackend::SystemName(const QString& name) const
{
    QString node;
    return Resolve(name, PlatformFileVolume, &node) == ErrorSuccess ? node : QString();
}

int LinuxFileBackend::Resolve(const QString& path, PlatformFileKind kind, QString* target) const
{
    target->clear();
    if (path.isEmpty())
        return ErrorFileNotFound;
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_names.constFind(path.toLower());
        if (it != m_names.constEnd()) {
            *target = it.value();
            return ErrorSuccess;
        }
    }
    if (IsLogicalName(path))
        return ErrorFileNotFound;
    if (kind == PlatformFileVolume && QFileInfo(path).isDir()) {
        // A volume named by its mount point is served by the mounted device.
        const QString mountPoint = CleanMountPath(path);
        const QVector<MountEntry> mounts = ReadMountInfo(m_mountInfoPath);
        for (int i = mounts.size() - 1; i >= 0; --i) {
            if (mounts[i].mountPoint == mountPoint && mounts[i].source.startsWith(QLatin1String("/dev/"))) {
                *target = mounts[i].source;
                return ErrorSuccess;
            }
        }
        return ErrorFileNotFound;
    }
    *target = path;
    return ErrorSuccess;
}

IFileHandle* LinuxFileBackend::Open(const QString& path, PlatformFileKind kind, bool readOnly, bool create,
                                    int* error)
{
    *error = ErrorSuccess;
    QString node;
    if (int resolved = Resolve(path, kind, &node)) {
        *error = Failed(QString(), resolved);
        return nullptr;
    }
    const QByteArray native = Native(node);
    int flags = (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
    if (create && !readOnly)
        flags |= O_CREAT | O_TRUNC;
    bool claimed = false;
    struct stat before {};
    const bool disk = stat(native.constData(), &before) == 0 && S_ISBLK(before.st_mode);
    if (!create && kind == PlatformFileVolume && !readOnly && disk) {
        flags |= O_EXCL;
        claimed = true;
    }
    // A named pipe (or a terminal) would hold the open until something else
    // spoke: what is not known as a disk opens without waiting and is asked
    // what it is before anything reads it. A disk opens as it always did.
    if (!disk)
        flags |= O_NONBLOCK;
    int fd;
    do {
        fd = open(native.constData(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int failure = errno;
        *error = Failed(node, Win32ErrorFromErrno(failure), failure);
        return nullptr;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int failure = S_ISDIR(info.st_mode) ? EISDIR : errno;
        *error = Failed(node, S_ISDIR(info.st_mode) ? int(ErrorAccessDenied) : Win32ErrorFromErrno(failure), failure);
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
        *error = Failed(node, ErrorNotSupported, 0, QStringLiteral("%1 is not a file or a disk").arg(node));
        close(fd);
        return nullptr;
    }
    if ((flags & O_NONBLOCK) && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int failure = errno;
        *error = Failed(node, Win32ErrorFromErrno(failure), failure);
        close(fd);
        return nullptr;
    }
    return new LinuxFileHandle(fd, node, kind, readOnly, claimed, info, m_sysRoot, m_mountInfoPath);
}

// Each run of pieces with buffers is one read of the ring: the bytes passed
// over between runs (a RAID 5 set's parity units) are not read at all, where
// one read across them would copy them into a scratch buffer for nothing.
bool LinuxFileBackend::ReadTogether(HandleRead* reads, int count)
{
    struct Run {
        int owner;
        quint64 from;     // bytes from the owner's offset
        quint64 length;
    };
    QVarLengthArray<LinuxFileHandle*, 16> handles;
    QVarLengthArray<Run, 32> runs;
    int vectorCount = 0;
    for (int i = 0; i < count; ++i) {
        auto* handle = dynamic_cast<LinuxFileHandle*>(reads[i].handle);
        if (!handle || reads[i].count <= 0 || reads[i].count > IOV_MAX)
            return false;
        handles.append(handle);
        quint64 at = 0;
        for (int p = 0; p < reads[i].count; ++p) {
            const ReadPiece& piece = reads[i].pieces[p];
            if (piece.buffer) {
                if (p == 0 || !reads[i].pieces[p - 1].buffer)
                    runs.append({i, at, 0});
                runs.back().length += piece.length;
                ++vectorCount;
            }
            at += piece.length;
        }
    }
    QVarLengthArray<iovec, 64> vectors(vectorCount);
    QVarLengthArray<RingRead, 32> ring(runs.size());
    QVarLengthArray<int, 16> descriptors;
    for (int i = 0; i < count; ++i)
        descriptors.append(handles[i]->DescriptorForRead());
    int next = 0;
    int run = 0;
    for (int i = 0; i < count; ++i) {
        for (int p = 0; p < reads[i].count; ++p) {
            const ReadPiece& piece = reads[i].pieces[p];
            if (!piece.buffer)
                continue;
            if (p == 0 || !reads[i].pieces[p - 1].buffer) {
                ring[run] = {descriptors[i], vectors.data() + next, 0, reads[i].offset + runs[run].from, 0};
                ++run;
            }
            vectors[next++] = {piece.buffer, piece.length};
            ++ring[run - 1].count;
        }
    }
    if (!ReadInRing(ring.data(), ring.size()))
        return false;
    // The bytes up to the first run that came back short, or all of them.
    for (int i = 0; i < count; ++i) {
        reads[i].done = reads[i].length;
        reads[i].error = ErrorSuccess;
    }
    QVarLengthArray<bool, 16> settled(count);
    std::fill(settled.begin(), settled.end(), false);
    for (int r = 0; r < runs.size(); ++r) {
        const int owner = runs[r].owner;
        if (settled[owner] || ring[r].result == qint64(runs[r].length))
            continue;
        settled[owner] = true;
        reads[owner].done = quint32(runs[r].from + quint64(qMax<qint64>(ring[r].result, 0)));
        if (ring[r].result < 0)
            reads[owner].error = handles[owner]->ErrorFor(int(-ring[r].result));
    }
    return true;
}

int LinuxFileBackend::DeleteFile(const QString& path)
{
    if (unlink(Native(path).constData()) != 0) {
        const int failure = errno;
        return Failed(path, Win32ErrorFromErrno(failure), failure);
    }
    return ErrorSuccess;
}

SystemFailure LinuxFileBackend::LastFailure() const
{
    return t_lastFailure;
}

int LinuxFileBackend::GetFreeSpace(const QString& path, quint64* bytes)
{
    *bytes = 0;
    QString node;
    if (int resolved = Resolve(path, PlatformFileFile, &node))
        return Failed(QString(), resolved);
    const QByteArray native = Native(node);
    struct stat info {};
    if (stat(native.constData(), &info) != 0) {
        const int failure = errno;
        return Failed(node, Win32ErrorFromErrno(failure), failure);
    }
    QString mountPoint = node;
    if (S_ISBLK(info.st_mode)) {
        // A mount of the device's own storage, by whatever number its files
        // carry: not one of a partition on it or of a disk it is part of.
        mountPoint.clear();
        LinuxBlockDevices devices(m_sysRoot, m_mountInfoPath);
        const QVector<StorageStretch> own = BottomStretches(&devices, quint64(info.st_rdev));
        for (const MountEntry& entry : MountsOver(&devices, own)) {
            if (MountStretches(&devices, entry) == own) {
                mountPoint = entry.mountPoint;
                break;
            }
        }
        if (mountPoint.isEmpty())
            return Failed(node, ErrorNotReady);
    }
    struct statvfs fs {};
    if (statvfs(Native(mountPoint).constData(), &fs) != 0) {
        const int failure = errno;
        return Failed(node, Win32ErrorFromErrno(failure), failure);
    }
    *bytes = quint64(fs.f_bavail) * quint64(fs.f_frsize);
    return ErrorSuccess;
}

namespace {

QByteArray ReadSysfsLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray text = file.readAll();
    if (text.endsWith('\n'))
        text.chop(1);
    return text;
}

// "major:minor" as sysfs writes a device's number; false for anything else.
bool ParseDeviceNumber(const QByteArray& text, QPair<quint32, quint32>* number)
{
    const QList<QByteArray> parts = text.trimmed().split(':');
    bool majorOk = false;
    bool minorOk = false;
    if (parts.size() == 2) {
        number->first = parts[0].toUInt(&majorOk);
        number->second = parts[1].toUInt(&minorOk);
    }
    return majorOk && minorOk;
}

} // namespace

int LinuxFileBackend::LoopMountOf(const QString& path)
{
    QString node;
    if (Resolve(path, PlatformFileFile, &node))
        return ErrorSuccess;
    struct stat file {};
    if (stat(Native(node).constData(), &file) != 0 || !S_ISREG(file.st_mode))
        return ErrorSuccess;
    // The loop devices that serve the file, and the partitions on them: the
    // file named may be a link to it, or the same file by another path.
    QVector<QPair<quint32, quint32>> numbers;
    QStringList nodes;
    const QDir block(m_sysRoot + QStringLiteral("/block"));
    for (const QString& loop : block.entryList({QStringLiteral("loop*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir device(block.filePath(loop));
        const QByteArray backing = ReadSysfsLine(device.filePath(QStringLiteral("loop/backing_file")));
        struct stat served {};
        if (backing.isEmpty() || stat(backing.constData(), &served) != 0 || served.st_dev != file.st_dev ||
            served.st_ino != file.st_ino)
            continue;
        QStringList names{loop};
        for (const QString& part : device.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFileInfo::exists(device.filePath(part + QStringLiteral("/partition"))))
                names << part;
        for (const QString& name : names) {
            QPair<quint32, quint32> number;
            const QString dir = name == loop ? device.path() : device.filePath(name);
            if (ParseDeviceNumber(ReadSysfsLine(dir + QStringLiteral("/dev")), &number))
                numbers << number;
            nodes << QStringLiteral("/dev/") + name;
        }
    }
    for (const MountEntry& entry : ReadMountInfo(m_mountInfoPath)) {
        if (numbers.contains(qMakePair(entry.major, entry.minor)) || nodes.contains(entry.source))
            return Failed(node, ErrorBusy, EBUSY);
        // A file system in user space may be mounted straight out of the file.
        struct stat source {};
        if (entry.major == 0 && entry.source.startsWith(QLatin1Char('/'))
            && stat(Native(entry.source).constData(), &source) == 0 && S_ISREG(source.st_mode)
            && source.st_dev == file.st_dev && source.st_ino == file.st_ino)
            return Failed(node, ErrorBusy, EBUSY);
    }
    return ErrorSuccess;
}

int ReadSysfsLayout(const QString& sysRoot, quint32 major, quint32 minor, quint32 capacity,
                    QVector<LayoutEntry>* entries)
{
    entries->clear();
    const QDir disk(QStringLiteral("%1/dev/block/%2:%3").arg(sysRoot).arg(major).arg(minor));
    if (!disk.exists())
        return ErrorDevNotExist;
    const QStringList names = disk.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        QFile numberFile(disk.filePath(name + QStringLiteral("/partition")));
        QFile startFile(disk.filePath(name + QStringLiteral("/start")));
        if (!numberFile.open(QIODevice::ReadOnly) || !startFile.open(QIODevice::ReadOnly))
            continue;
        bool numberOk = false;
        bool startOk = false;
        LayoutEntry entry;
        entry.number = numberFile.readAll().trimmed().toUInt(&numberOk);
        // sysfs gives starts in 512-byte units whatever the sector size.
        const qint64 start = startFile.readAll().trimmed().toLongLong(&startOk);
        if (!numberOk || !startOk || start < 0 || start > LLONG_MAX / 512)
            continue;
        entry.offset = start * 512;
        entries->append(entry);
    }
    if (quint32(entries->size()) > capacity) {
        entries->clear();
        return ErrorInsufficientBuffer;
    }
    return ErrorSuccess;
}

namespace {

IFileBackend* DefaultBackend()
{
    static LinuxFileBackend linuxBackend;
    return &linuxBackend;
}

} // namespace

IFileBackend* GetFileBackend()
{
    IFileBackend* backend = g_backend.load();
    return backend ? backend : DefaultBackend();
}

IFileBackend* SetFileBackend(IFileBackend* backend)
{
    IFileBackend* previous = g_backend.exchange(backend == DefaultBackend() ? nullptr : backend);
    return previous ? previous : DefaultBackend();
}

} // namespace Platform

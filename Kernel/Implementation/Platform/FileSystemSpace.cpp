/*
 * Answers from statvfs and pathconf unless a replacement query is installed, which then serves
 * every thread.
 */
#include "FileSystemSpace.h"

#include "PlatformBackend.h"

#include <QFile>
#include <QMutex>

#include <cerrno>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Platform {

namespace {

QMutex g_mutex;
SpaceQuery g_query;

int QuerySystem(const QString& path, FileSystemSpace* space)
{
    const QByteArray native = QFile::encodeName(path);
    struct statvfs fs {};
    if (statvfs(native.constData(), &fs) != 0)
        return Win32ErrorFromErrno(errno);
    space->freeBytes = quint64(fs.f_bavail) * quint64(fs.f_frsize);
    // Bits of the largest file size: 32 on FAT (4 GiB - 1), 64 or unknown elsewhere.
    errno = 0;
    const long bits = pathconf(native.constData(), _PC_FILESIZEBITS);
    // A failed or unknown answer counts as no limit, not as an error. The upper bound keeps the
    // shift below the width of the type.
    space->maxFileSize = (bits > 0 && bits < 64) ? (quint64(1) << bits) - 1 : ~quint64(0);
    return 0;
}

} // namespace

int QueryFileSystemSpace(const QString& path, FileSystemSpace* space)
{
    *space = FileSystemSpace();
    SpaceQuery query;
    {
        // The query is copied under the lock but run outside it, so it may itself call
        // SetFileSystemSpaceQuery without a deadlock.
        QMutexLocker lock(&g_mutex);
        query = g_query;
    }
    return query ? query(path, space) : QuerySystem(path, space);
}

SpaceQuery SetFileSystemSpaceQuery(SpaceQuery query)
{
    QMutexLocker lock(&g_mutex);
    SpaceQuery previous = std::move(g_query);
    g_query = std::move(query);
    return previous;
}

} // namespace Platform

// The root's file, folder, drive-letter and label services: thin wrappers
// over the platform services that turn failures into platform events.
#include "CRoot.h"

#include "Platform/PlatformBackend.h"
#include "Platform/PlatformServices.h"
#include "Platform/TargetFs.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTime>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace Platform;

namespace {

enum : int {
    OpDeleteMountPoint = 14,
    OpSetMountPoint = 15,
    OpSetVolumeLabel = 16,
    OpSetFileAttributes = 26,
    OpDeleteFile = 27,
    OpMoveFile = 28,
    OpCreateDirectory = 29
};

// The attribute bits a file may be given here.
constexpr quint32 kSettableAttributes = 0x1 | 0x2 | 0x4 | 0x20 | 0x80 | 0x100 | 0x1000 | 0x2000;

void ClearError(int* error)
{
    if (error)
        *error = 0;
}

QString DriveRoot(quint8 letter)
{
    return QStringLiteral("%1:\\").arg(QChar('A' + letter));
}

QString WithSeparator(const QString& path)
{
    const QString separator = QDir::separator();
    return path.endsWith(separator) ? path : path + separator;
}

// A time goes through the local MS-DOS date and time, as the stored times of
// the kernel's files always have: two-second steps, years 1980 to 2107.
qint64 ToDosResolution(quint32 seconds)
{
    if (seconds == 0)
        return 0;
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
    const int year = qBound(1980, local.date().year(), 2107);
    const QDate date(year, local.date().month(), local.date().day());
    const QTime time(local.time().hour(), local.time().minute(), local.time().second() / 2 * 2);
    return QDateTime(date, time, Qt::LocalTime).toSecsSinceEpoch();
}

} // namespace

bool CRoot::SetVolumeLabel(const QString& rootPath, const QString& label, int* error)
{
    ClearError(error);
    if (rootPath.isEmpty())
        return false;
    const int result = GetSystemServices()->SetVolumeLabel(WithSeparator(rootPath), label);
    if (result) {
        if (error)
            *error = result;
        SendPlatformEvent(OpSetVolumeLabel, rootPath, 0, 0, result);
        return false;
    }
    return true;
}

bool CRoot::AssignDriveLetter(const QString& volumeName, quint8 letter, int* error)
{
    ClearError(error);
    if (volumeName.isEmpty() || letter > 25)
        return false;
    const int result = GetSystemServices()->SetMountPoint(DriveRoot(letter), WithSeparator(volumeName));
    if (result) {
        if (error)
            *error = result;
        SendPlatformEvent(OpSetMountPoint, volumeName, 0, 0, result);
        return false;
    }
    return true;
}

bool CRoot::DeleteDriveLetter(quint8 letter, int* error)
{
    ClearError(error);
    if (letter > 25)
        return false;
    const QString mountPoint = DriveRoot(letter);
    const int result = GetSystemServices()->DeleteMountPoint(mountPoint);
    if (result) {
        if (error)
            *error = result;
        SendPlatformEvent(OpDeleteMountPoint, mountPoint, 0, 0, result);
        return false;
    }
    return true;
}

bool CRoot::CreateFolder(const QString& path, int* error)
{
    ClearError(error);
    if (path.isEmpty())
        return false;
    const int result = GetSystemServices()->CreateFolder(path);
    if (result) {
        if (error)
            *error = result;
        SendPlatformEvent(OpCreateDirectory, path, 0, 0, result);
        return false;
    }
    return true;
}

bool CRoot::FileExists(const QString& path)
{
    return !path.isEmpty() && GetSystemServices()->GetPathKind(path) == PathKind::File;
}

bool CRoot::FolderExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    // A drive root ("C:"): this platform has no drive letters.
    if (path.size() == 2 && path[0].isLetter() && path[0].unicode() < 0x80 && path[1] == QLatin1Char(':'))
        return false;
    return GetSystemServices()->GetPathKind(path) == PathKind::Folder;
}

bool CRoot::RemoveFile(const QString& path, int* error)
{
    ClearError(error);
    if (path.isEmpty())
        return false;
    ISystemServices* services = GetSystemServices();
    // Clearing the attributes makes a read-only file deletable.
    int result = services->SetFileAttributes(path, 0);
    if (!result)
        result = services->DeleteFile(path);
    if (result) {
        if (error)
            *error = result;
        SendPlatformEvent(OpDeleteFile, path, 0, 0, result);
        return false;
    }
    return true;
}

bool CRoot::RenameFile(const QString& source, const QString& target, int* error)
{
    ClearError(error);
    if (source.isEmpty() || target.isEmpty())
        return false;
    const int result = GetSystemServices()->MoveFile(source, target);
    if (result) {
        if (error)
            *error = result;
        SendPlatformEvent(OpMoveFile, source, 0, 0, result);
        return false;
    }
    return true;
}

bool CRoot::SetFileTimesAndAttributes(const QString& path, bool isFolder, quint32 creationTime,
                                      quint32 accessTime, quint32 writeTime, quint32 attributes, int* error)
{
    ClearError(error);
    if (path.isEmpty())
        return false;
    ISystemServices* services = GetSystemServices();
    int failedOp = 0;
    const int timesResult = services->SetFileTimes(path, isFolder, ToDosResolution(creationTime),
                                                   ToDosResolution(accessTime), ToDosResolution(writeTime),
                                                   &failedOp);
    if (timesResult) {
        if (error)
            *error = timesResult;
        SendPlatformEvent(failedOp, path, 0, 0, timesResult);
    }
    if (isFolder)
        return timesResult == 0;
    const int attributesResult = services->SetFileAttributes(path, attributes & kSettableAttributes);
    if (attributesResult) {
        if (error)
            *error = attributesResult;
        SendPlatformEvent(OpSetFileAttributes, path, 0, 0, attributesResult);
    }
    return timesResult == 0 && attributesResult == 0;
}

bool CRoot::SetFileProperties(const QString& path, bool isFolder, quint32 creationTime, quint32 accessTime,
                              quint32 writeTime, quint32 attributes, int* error)
{
    Q_UNUSED(creationTime);
    ClearError(error);
    if (path.isEmpty())
        return false;
    int result = 0;
    const int fd = open(QFile::encodeName(path).constData(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (isFolder ? O_DIRECTORY : 0));
    if (fd < 0) {
        result = errno;
    } else {
        result = Platform::SetDescriptorProperties(fd, isFolder, accessTime, writeTime, attributes);
        close(fd);
    }
    if (result) {
        const int code = Platform::Win32ErrorFromErrno(result);
        if (error)
            *error = code;
        SendPlatformEvent(OpSetFileAttributes, path, 0, 0, code);
        return false;
    }
    return true;
}

/*
 * Carries out file operations on the nodes map, which is keyed by whole path, and only records
 * power, label and mount requests. Operations that can fail ask Take for an injected error, and
 * the file operations do so before touching the map, so an injected failure changes no node.
 * Parent folders are never looked up, so a path can exist without them.
 */
#include "FakeSystemServices.h"

#include "PlatformBackend.h"

namespace Platform {

FakeSystemServices::FakeSystemServices()
{
    m_previous = SetSystemServices(this);
}

FakeSystemServices::~FakeSystemServices()
{
    SetSystemServices(m_previous);
}

// An error is removed as it is handed out, so the following call of the same kind succeeds. The
// failing step is written only when there is an error and the caller passed a pointer.
int FakeSystemServices::Take(Call call, int* failedOp)
{
    const auto it = m_failures.find(call);
    if (it == m_failures.end())
        return ErrorSuccess;
    // Copied before the erase, which invalidates the iterator.
    const QPair<int, int> failure = it.value();
    m_failures.erase(it);
    if (failedOp)
        *failedOp = failure.second;
    return failure.first;
}

bool FakeSystemServices::Power(PowerAction action)
{
    powerRequests.append(action);
    return powerResult;
}

int FakeSystemServices::SetVolumeLabel(const QString& rootPath, const QString& label)
{
    // Recorded before Take, so calls that fail are listed too.
    mountCalls.append(QStringLiteral("label %1 %2").arg(rootPath, label));
    return Take(CallLabel);
}

int FakeSystemServices::SetMountPoint(const QString& mountPoint, const QString& volumeName)
{
    mountCalls.append(QStringLiteral("set %1 %2").arg(mountPoint, volumeName));
    return Take(CallSetMountPoint);
}

int FakeSystemServices::DeleteMountPoint(const QString& mountPoint)
{
    mountCalls.append(QStringLiteral("delete %1").arg(mountPoint));
    return Take(CallDeleteMountPoint);
}

int FakeSystemServices::CreateFolder(const QString& path)
{
    if (int error = Take(CallCreateFolder))
        return error;
    if (nodes.contains(path))
        return ErrorAlreadyExists;
    nodes[path].folder = true;
    return ErrorSuccess;
}

PathKind FakeSystemServices::GetPathKind(const QString& path)
{
    const auto it = nodes.constFind(path);
    if (it == nodes.constEnd())
        return PathKind::None;
    return it->folder ? PathKind::Folder : PathKind::File;
}

int FakeSystemServices::DeleteFile(const QString& path)
{
    if (int error = Take(CallDelete))
        return error;
    const auto it = nodes.find(path);
    if (it == nodes.end())
        return ErrorFileNotFound;
    // Folders, and files with the lowest attribute bit set, are refused and stay in the map.
    if (it->folder || (it->attributes & 0x1))
        return ErrorAccessDenied;
    nodes.erase(it);
    return ErrorSuccess;
}

int FakeSystemServices::MoveFile(const QString& source, const QString& target)
{
    if (int error = Take(CallMove))
        return error;
    if (!nodes.contains(source))
        return ErrorFileNotFound;
    if (nodes.contains(target))
        return ErrorAlreadyExists;
    // The node moves with its attributes and times. Only this one key changes: entries below a
    // moved folder keep their old paths.
    nodes[target] = nodes.take(source);
    return ErrorSuccess;
}

int FakeSystemServices::ReplaceFile(const QString& source, const QString& target)
{
    if (int error = Take(CallReplace))
        return error;
    if (!nodes.contains(source))
        return ErrorFileNotFound;
    // Unlike MoveFile, an existing target file is overwritten; only a folder in its place is
    // refused.
    if (nodes.contains(target) && nodes.value(target).folder)
        return ErrorAccessDenied;
    nodes[target] = nodes.take(source);
    return ErrorSuccess;
}

int FakeSystemServices::SetFileTimes(const QString& path, bool isFolder, qint64 creation, qint64 access,
                                     qint64 write, int* failedOp)
{
    *failedOp = 0;
    if (int error = Take(CallSetTimes, failedOp))
        return error;
    const auto it = nodes.find(path);
    // A missing path and a node of the wrong kind give different errors but the same failing step.
    if (it == nodes.end() || it->folder != isFolder) {
        *failedOp = 17;
        return it == nodes.end() ? ErrorFileNotFound : ErrorAccessDenied;
    }
    // A zero time leaves the stored one alone: 0, 5, 0 changes the access time only.
    if (creation)
        it->creation = creation;
    if (access)
        it->access = access;
    if (write)
        it->write = write;
    return ErrorSuccess;
}

int FakeSystemServices::SetFileAttributes(const QString& path, quint32 attributes)
{
    if (int error = Take(CallSetAttributes))
        return error;
    const auto it = nodes.find(path);
    if (it == nodes.end())
        return ErrorFileNotFound;
    it->attributes = attributes;
    return ErrorSuccess;
}

} // namespace Platform

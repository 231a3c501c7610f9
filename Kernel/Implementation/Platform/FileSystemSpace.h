#pragma once

// Room on the file system that holds a path: free bytes for the caller and the
// largest file it accepts. The image creation job asks this when the kernel
// knows no volume for its destination. Tests replace the query.

#include <QString>

#include <functional>

namespace Platform {

struct FileSystemSpace {
    quint64 freeBytes = 0;
    quint64 maxFileSize = ~quint64(0);   // all ones: no limit known
};

using SpaceQuery = std::function<int(const QString& path, FileSystemSpace* space)>;

// A Win32 error code, 0 on success.
int QueryFileSystemSpace(const QString& path, FileSystemSpace* space);
// Installs a query (null: back to the system's) and returns the previous one.
SpaceQuery SetFileSystemSpaceQuery(SpaceQuery query);

} // namespace Platform

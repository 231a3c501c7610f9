#pragma once

// The folder tree that recovered data is written into. Everything happens
// below one open handle of the target folder, one name at a time: a name is
// never joined into a path, every create is exclusive, and no symbolic link
// below the target is followed. Results are errno values, 0 on success.

#include <QString>

namespace Platform {

class ITargetFs {
public:
    virtual ~ITargetFs() = default;

    // The target folder itself, as the user named it.
    virtual int OpenRoot(const QString& path, int* handle) = 0;
    // A folder below parent; with create it is made when missing (*created
    // tells). A symbolic link or a file of that name is refused.
    virtual int OpenFolder(int parent, const QString& name, bool create, int* handle, bool* created) = 0;
    // A new file below parent; EEXIST when the name is taken by anything.
    virtual int CreateFile(int parent, const QString& name, int* handle) = 0;
    virtual int SetSize(int handle, quint64 size) = 0;
    virtual int Write(int handle, quint64 offset, const char* data, quint32 length) = 0;
    virtual int Close(int handle) = 0;
    // Removes a file that the caller created below parent.
    virtual int Remove(int parent, const QString& name) = 0;
    // Whether parent holds anything of that name (a dangling link included).
    virtual bool Exists(int parent, const QString& name) = 0;
    // Times as seconds since 1970 UTC, 0 keeps what the system set; read-only
    // (attribute bit 0x1) leaves no write bits on a file.
    virtual int SetProperties(int handle, bool isFolder, quint32 accessTime, quint32 writeTime,
                              quint32 attributes) = 0;
    virtual int FreeSpace(int handle, quint64* bytes) = 0;
    // The device number of the file system that holds the handle.
    virtual int DeviceOf(int handle, quint64* device) = 0;
    // The absolute path of an open folder as the system resolves it now.
    virtual int PathOf(int handle, QString* path) = 0;
};

// The system's own.
ITargetFs* GetLinuxTargetFs();
// The one the recovery job uses: the system's unless a test installed another.
ITargetFs* GetTargetFs();
// Installs one (null: back to the system's) and returns the previous one.
ITargetFs* SetTargetFs(ITargetFs* fs);

// Sets times and modes on an open descriptor, as ITargetFs::SetProperties does.
int SetDescriptorProperties(int fd, bool isFolder, quint32 accessTime, quint32 writeTime, quint32 attributes);

// Under sudo or pkexec: the invoking user, who should own what is written;
// false when the program runs as itself.
bool InvokingUser(uint* uid, uint* gid);

} // namespace Platform

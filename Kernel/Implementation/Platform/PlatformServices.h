#pragma once

// Operating-system services the kernel uses besides the platform file: power,
// drive letters and labels, files and folders, the system's name, error texts
// and the kernel's 8-bit code pages. Each call goes through ISystemServices;
// the Linux implementation serves the programs, tests install a fake.

#include "KernelPlatform.h"

#include <QByteArray>
#include <QChar>
#include <QString>

class cPlatformEventSink;

namespace Platform {

enum class PowerAction { Reboot, Shutdown, Suspend };

enum class PathKind { None, File, Folder };

class ISystemServices {
public:
    virtual ~ISystemServices() = default;

    virtual bool Power(PowerAction action) = 0;

    // Drive letters and labels; Win32 error codes as everywhere in the layer.
    virtual int SetVolumeLabel(const QString& rootPath, const QString& label) = 0;
    virtual int SetMountPoint(const QString& mountPoint, const QString& volumeName) = 0;
    virtual int DeleteMountPoint(const QString& mountPoint) = 0;

    virtual int CreateFolder(const QString& path) = 0;
    virtual PathKind GetPathKind(const QString& path) = 0;
    virtual int DeleteFile(const QString& path) = 0;
    // Never replaces an existing target.
    virtual int MoveFile(const QString& source, const QString& target) = 0;
    // Moves source over target in one step, replacing target when it exists:
    // there is never a moment without a file at target.
    virtual int ReplaceFile(const QString& source, const QString& target) = 0;
    // Times in seconds since 1970, 0 leaves a time as it is. On failure
    // *failedOp names the failing call as a PlatformOp (17 open, 25 set, 24 close).
    virtual int SetFileTimes(const QString& path, bool isFolder, qint64 creation, qint64 access, qint64 write,
                             int* failedOp) = 0;
    // Attribute bits of the original platform (read-only 0x1, hidden 0x2 ...).
    virtual int SetFileAttributes(const QString& path, quint32 attributes) = 0;

    virtual QString GetProductVersion() = 0;
    virtual QString GetKernelVersion() = 0;
    virtual QString GetPrettyProductName() = 0;
};

// The services in use; the Linux ones unless a test installed others.
ISystemServices* GetSystemServices();
// Installs services (null: back to the Linux ones) and returns the previous ones.
ISystemServices* SetSystemServices(ISystemServices* services);

// Name of the running operating system. With a sink, an unknown product
// version is also reported as an internal event.
QString GetWindowsVersionText(cPlatformEventSink* events = nullptr);

// One character of the OEM code page (IBM437); 0 when it has no counterpart.
QChar OemToWideChar(char c);
// '?' for characters the code page lacks, as the original conversion
// without a default character does.
char WideToOemChar(QChar c);

// The kernel's own text files use one fixed 8-bit code page (Windows-1252),
// never the locale's: every byte decodes to exactly one character.
QString DecodeLocal8Bit(const QByteArray& bytes);
// Characters outside the code page become '?'.
QByteArray EncodeLocal8Bit(const QString& text);

} // namespace Platform

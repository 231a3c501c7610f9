#pragma once

// The seam between the platform file and the operating system. CPlatformFile
// talks only to these interfaces; LinuxFileBackend serves real files and block
// devices, FakeFileBackend serves the tests from memory. Every call answers a
// Win32 error code (0 on success) so that the kernel keeps one set of codes.

#include "KernelEnums.h"
#include "KernelErrors.h"

#include <QString>
#include <QVector>

namespace Platform {

// Control codes the platform file issues; the backends answer these and
// refuse others with ErrorInvalidFunction.
enum ControlCode : quint32 {
    IoctlDiskIsWritable = 0x70024,
    IoctlDiskGetDriveLayoutEx = 0x70050,
    IoctlDiskUpdateProperties = 0x70140,
    FsctlLockVolume = 0x90018,
    FsctlUnlockVolume = 0x9001C,
    FsctlDismountVolume = 0x90020,
    FsctlAllowExtendedDasdIo = 0x90083
};

// What the operating system said of a failed call beside the kernel's code:
// the object the call reached (the device node behind a mount point or a
// logical name) and its own words for the failure. A reason belongs to the
// code it came with; none where the system gave none.
struct SystemFailure {
    QString node;
    int code = 0;
    QString reason;
    // The errno the system call set; 0 when the failure is the layer's own.
    int errnoValue = 0;
};

// One partition of a disk's layout: its number (0 for an unused slot) and its
// start in bytes.
struct LayoutEntry {
    quint32 number = 0;
    qint64 offset = 0;
};

// One buffer of a read into several: the pieces take the bytes one after
// another. A piece without a buffer passes its bytes over.
struct ReadPiece {
    void* buffer;
    quint32 length;
};

// One open native handle. Reads and writes work at the handle's own file
// pointer and move it by the bytes transferred; a failed call moves nothing.
class IFileHandle {
public:
    virtual ~IFileHandle() = default;
    virtual int Seek(quint64 offset) = 0;
    virtual int Tell(quint64* position) = 0;
    virtual int Read(void* buffer, quint32 length, quint32* done) = 0;
    // A read into the pieces in turn; *done counts the bytes read and passed
    // over. Backends that take several buffers in one call override it.
    virtual int ReadPieces(const ReadPiece* pieces, int count, quint32* done);
    virtual int Write(const void* buffer, quint32 length, quint32* done) = 0;
    virtual int GetSize(quint64* size) = 0;
    // Ends the file at the file pointer.
    virtual int SetEnd() = 0;
    virtual int Control(quint32 code, const void* in, quint32 inSize, void* out, quint32 outSize,
                        quint32* returned) = 0;
    // The partitions of a whole disk; ErrorInsufficientBuffer when there are
    // more than capacity of them.
    virtual int GetLayout(quint32 capacity, QVector<LayoutEntry>* entries) = 0;
    // Whether a read-write open of this handle's object would be let through
    // (0) or the error it would meet, asked without opening it so; 0 for a
    // read-write handle and where the backend cannot tell.
    virtual int WriteAccess() { return ErrorSuccess; }
    // Releases the native handle; the object is deleted by the caller only
    // after a successful close.
    virtual int Close() = 0;
    // The operating system's descriptor behind the handle, -1 without one
    // (in-memory handles); controller commands are sent on it.
    virtual int NativeDescriptor() const { return -1; }
    // The first byte at or after offset that the file holds data for; the
    // bytes before it read as zeros. Offset itself where the system keeps no
    // holes or cannot tell, the file's size when only a hole follows.
    virtual int NextData(quint64 offset, quint64* data)
    {
        *data = offset;
        return ErrorSuccess;
    }
    // The node this handle reached and the system's account of its last failed call.
    virtual SystemFailure LastFailure() const { return SystemFailure(); }
};

// One read of several handed to the backend together: the pieces of one
// handle from offset on (the handle's file pointer is left alone).
struct HandleRead {
    IFileHandle* handle;
    quint64 offset;
    const ReadPiece* pieces;
    int count;
    quint32 length;     // the pieces' bytes
    quint32 done = 0;   // out: bytes read and passed over
    int error = 0;      // out
};

class IFileBackend {
public:
    virtual ~IFileBackend() = default;
    // Opens an existing object (or creates/truncates a file when create is set).
    // Device names such as "\\.\PhysicalDrive0" are the kernel's logical names;
    // the backend maps them to its own devices.
    virtual IFileHandle* Open(const QString& path, PlatformFileKind kind, bool readOnly, bool create,
                              int* error) = 0;
    virtual int DeleteFile(const QString& path) = 0;
    // Free bytes available to the caller on the volume behind path.
    virtual int GetFreeSpace(const QString& path, quint64* bytes) = 0;
    // Maps a logical device name ("\\.\PhysicalDrive0", a volume root path)
    // to the backend's own device; an empty target removes the mapping.
    virtual void MapDeviceName(const QString& name, const QString& target) = 0;
    // The system's own name of what a kernel name stands for (the device node
    // behind a logical name or a mounted volume's folder); empty when the
    // backend knows none. The name itself where it is the system's already.
    virtual QString SystemName(const QString& name) const { return name; }
    // Whether the system has a file system mounted out of the file: ErrorBusy
    // when a loop device serves it and a file system of that loop device (or
    // of a partition on it) is mounted, as a claim of the loop device meets,
    // or when a file system in user space is mounted straight from the file;
    // 0 otherwise, and where the backend cannot tell.
    virtual int LoopMountOf(const QString& path)
    {
        Q_UNUSED(path);
        return ErrorSuccess;
    }
    // The system's account of the last Open, DeleteFile, GetFreeSpace or
    // LoopMountOf that failed on the calling thread.
    virtual SystemFailure LastFailure() const { return SystemFailure(); }
    // Reads of several handles in one system call, where the backend can;
    // false, with nothing reported, leaves the caller to read each by itself.
    virtual bool ReadTogether(HandleRead* reads, int count)
    {
        Q_UNUSED(reads);
        Q_UNUSED(count);
        return false;
    }
};

// The backend every platform file uses; the Linux one unless a test installed another.
IFileBackend* GetFileBackend();
// Installs a backend (null: back to the Linux one) and returns the previous one.
IFileBackend* SetFileBackend(IFileBackend* backend);

// The kernel's error code for an errno value.
int Win32ErrorFromErrno(int errnoValue);
// The system's own words for an errno value ("Operation not permitted").
QString SystemReason(int errnoValue);

} // namespace Platform

#pragma once

// The kernel's only handle on the operating system's storage: one object wraps one
// native handle on a disk, optical drive, mounted volume or ordinary file. Every
// operation is virtual (CPlatformFileX derives from it) and holds the object's
// recursive mutex for its whole run. The handle is opened read-only; the first
// write, resize or lock reopens it read-write when writing is allowed, so that
// a look at an image or a disk never opens it for writing.

#include "KernelEnums.h"
#include "PlatformEventSink.h"

#include <QMutex>
#include <QString>
#include <QVector>

namespace Platform {
class IFileBackend;
class IFileHandle;
struct ReadPiece;
struct ScsiRequest;
struct SystemFailure;
}

class CPlatformFile {
public:
    CPlatformFile(cPlatformEventSink* events, const QString& path, PlatformFileKind kind);
    virtual ~CPlatformFile();

    virtual QString GetPath();
    // Whether writes can succeed: the writable flag, what the disk says of
    // write protection and, while the handle is read-only, whether the system
    // would let it be opened for writing (asked without opening it so).
    virtual bool IsWritable();
    virtual bool IsOpen();
    virtual bool IsLocked();
    virtual bool Rename(const QString& path);
    virtual bool SetWritable(bool writable);
    virtual bool Create();
    virtual bool Open(bool reportFailure);
    virtual bool GetSize(quint64* size);
    virtual bool SetSize(quint64 size);
    virtual bool GetPosition(quint64* position);
    virtual bool Read(quint64 offset, quint32 length, void* buffer);
    virtual bool Write(quint64 offset, quint32 length, const void* buffer);
    virtual bool Transfer(bool read, quint64 offset, quint32 length, void* buffer);
    // Reads the bytes from offset on into the pieces in turn (a piece without a
    // buffer passes its bytes over) in one system call where it can; the
    // pieces' lengths add up to at most 4 GiB - 1.
    virtual bool ReadPieces(quint64 offset, const Platform::ReadPiece* pieces, int count);
    // Reads of several open files (plain ones, none busy on another thread)
    // in one system call where the platform can. False, with nothing reported
    // and the buffers' contents undefined, when any of them could not be read
    // that way completely: the caller then reads them the ordinary way, which
    // retries and reports.
    struct TogetherRead {
        CPlatformFile* file;
        quint64 offset;
        const Platform::ReadPiece* pieces;
        int count;
    };
    static bool ReadTogether(const TogetherRead* reads, int count);
    // For a plain file: the first byte at or after offset that holds data
    // (Platform::IFileHandle::NextData); offset itself for every other kind
    // and when it cannot be told. Nothing is reported.
    quint64 NextData(quint64 offset);
    virtual bool Flush(int* error);
    virtual bool LockVolume();
    virtual bool DismountVolume(bool force);
    virtual bool UnlockVolume();
    // An exclusive claim of a disk while its partitioning sectors are
    // written, taken on the handle that writes them: the system refuses it
    // while anything on the disk is mounted or claimed. Plain files need none.
    virtual bool ClaimDevice();
    virtual void ReleaseDevice();
    // For a plain file: ErrorBusy while the system has a file system mounted
    // out of it through a loop device, else 0.
    virtual int LoopMountError();
    virtual bool GetFreeSpace(quint64* bytes);
    virtual bool UpdateProperties();
    virtual bool GetPartitionOffsets(QVector<qint64>* offsets);
    virtual bool Close(bool deleteFile);
    virtual int GetLastError();
    // The system's own words for the last failed call on the handle (its
    // strerror text); empty when it gave none.
    QString GetLastReason();
    virtual bool HasFatalError();
    virtual Platform::IFileHandle* GetHandle();
    virtual bool DeviceIoControl(quint32 code, const void* in, quint32 inSize, void* out, quint32 outSize,
                                 quint32* returned);
    // Commands to the disk's controller (Platform::IAtaTransport) on this handle's
    // own descriptor (opened when needed) under its mutex, so they queue with its
    // transfers; the answer becomes the last error.
    virtual int SendScsi(Platform::ScsiRequest* request);
    virtual int DriveCommand(quint8 command, quint8 sectorNumber, quint8 features, quint8 sectorCount, quint8* data,
                             quint8* status, quint8* error);

    PlatformFileKind GetKind() const { return m_kind; }
    cPlatformEventSink* GetEventSink() const { return m_events; }
    // For the block stream, which leaves its own reasons (a data error) and
    // puts an earlier error back after closing.
    void SetLastError(int error)
    {
        QMutexLocker lock(&m_mutex);
        m_lastError = error;
    }

protected:
    // ReadPieces as one Read per piece, for views that read another way.
    bool ReadEachPiece(quint64 offset, const Platform::ReadPiece* pieces, int count);

    QRecursiveMutex m_mutex;
    cPlatformEventSink* m_events;
    PlatformFileKind m_kind;
    QString m_path;
    Platform::IFileHandle* m_handle = nullptr;
    int m_lastError = 0;
    bool m_writable = true;
    bool m_handleWritable = false;   // the held handle was opened read-write
    bool m_locked = false;
    int m_fatalError = 0;

private:
    void Misuse(const char* text);
    // A failed call with what the system said of it: the handle's account
    // for calls on the handle, the backend's for the others.
    void Report(int operation, quint64 position, quint64 length, int error, const Platform::SystemFailure& failure);
    Platform::SystemFailure HandleFailure() const;
    bool OpenOnDemand();
    // The held handle reopened read-write before a write, when writing is
    // allowed; a refusal clears the writable flag and keeps the read-only
    // handle, which then refuses the write itself.
    void OpenForWriting();
    bool OpenForCommands();
    bool MoveTo(quint64 offset, quint32 length);
    // A transfer of length bytes at offset, each attempt made by once(&done).
    template <typename Attempt> bool Move(bool read, quint64 offset, quint32 length, Attempt once);
    int GetAttempts() const;
};

// Kernel path to the long-path form of the original file API. Kept for callers
// that compare or display such paths; the Linux calls take paths unchanged.
QString ToWin32Path(const QString& path);

// Opens a native handle through the installed backend: read-write (read-only
// when readOnly), on an existing object (created or truncated when create).
// Null on failure with *error set.
Platform::IFileHandle* OpenWin32Handle(const QString& path, bool readOnly, bool create, int* error,
                                       PlatformFileKind kind = PlatformFileFile);

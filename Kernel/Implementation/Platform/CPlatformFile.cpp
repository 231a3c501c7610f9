/*
 * Wraps one native handle to a file, device or volume and turns its error codes into a last error
 * and events for the sink. Handles are opened on first use and read-only; OpenForWriting swaps in
 * a read-write one when a write comes. Reads and writes meet in Move, which seeks, retries,
 * reopens a changed volume and remembers a lost device in m_fatalError. A volume is locked,
 * dismounted and then unlocked, and the unlock also closes it. Methods take m_mutex and call one
 * another while holding it, so the mutex must stay recursive.
 */
#include "CPlatformFile.h"

#include "AtaTransport.h"
#include "PlatformBackend.h"

#include <QScopeGuard>
#include <QVarLengthArray>

#include <typeinfo>

using namespace Platform;

namespace {

// PlatformOp codes of the calls this class reports.
enum : int {
    OpDriveLayout = 6,
    OpCreateFile = 17,
    OpOpenFile = 18,
    OpGetFileSize = 19,
    OpSetFilePointer = 20,
    OpReadFile = 21,
    OpWriteFile = 22,
    OpSetEndOfFile = 23,
    OpCloseHandle = 24,
    OpDeleteFile = 27
};

// Upper limit for the growing layout request in GetPartitionOffsets.
constexpr quint32 kMaxLayoutEntries = 128;

} // namespace

CPlatformFile::CPlatformFile(cPlatformEventSink* events, const QString& path, PlatformFileKind kind)
    : m_events(events), m_kind(kind), m_path(path)
{
}

// An owner is expected to close first, so a handle still open is reported as misuse. Close can
// refuse, which is why the handle is tested again afterwards.
CPlatformFile::~CPlatformFile()
{
    QMutexLocker lock(&m_mutex);
    if (!m_handle)
        return;
    Misuse("Not closed handle %1");
    Close(false);
    if (m_handle) {
        // Still locked or the close failed: the native handle must not leak
        // (on Linux it would keep the device claimed).
        m_handle->Close();
        delete m_handle;
        m_handle = nullptr;
    }
}

// Reports a call made in the wrong state or on the wrong kind of object. It leaves m_lastError
// alone, so a caller that gets false may find no error code there.
void CPlatformFile::Misuse(const char* text)
{
    if (m_events)
        m_events->SendInternalEvent(QString::fromLatin1(text).arg(m_path));
}

void CPlatformFile::Report(int operation, quint64 position, quint64 length, int error,
                           const SystemFailure& failure)
{
    if (!m_events)
        return;
    PlatformEvent event;
    event.operation = operation;
    event.path = m_path;
    event.position = position;
    event.length = length;
    event.error = error;
    event.node = failure.node;
    // The backend's last failure may stem from another call, so its reason and errno are attached
    // only when its code matches the error being reported.
    if (failure.code == error) {
        event.reason = failure.reason;
        event.systemErrno = failure.errnoValue;
    }
    m_events->SendPlatformFailure(event);
}

// Returned by value, and empty without a handle, so callers can use it after a failed open.
SystemFailure CPlatformFile::HandleFailure() const
{
    return m_handle ? m_handle->LastFailure() : SystemFailure();
}

QString CPlatformFile::GetLastReason()
{
    QMutexLocker lock(&m_mutex);
    return HandleFailure().reason;
}

bool CPlatformFile::OpenOnDemand()
{
    return m_handle || Open(true);
}

// Needs an open handle. length takes no part in the seek and serves only the failure event.
bool CPlatformFile::MoveTo(quint64 offset, quint32 length)
{
    const int error = m_handle->Seek(offset);
    if (!error)
        return true;
    m_lastError = error;
    Report(OpSetFilePointer, offset, length, error, HandleFailure());
    return false;
}

// Files get one try. Devices and volumes get the sink's count, or 2 without a sink, and at least
// 1: a count of 0 would otherwise skip the transfer loop in Move altogether.
int CPlatformFile::GetAttempts() const
{
    if (m_kind == PlatformFileFile)
        return 1;
    const int count = m_events ? m_events->GetRetryCount() : 2;
    return qMax(1, count);
}

QString CPlatformFile::GetPath()
{
    QMutexLocker lock(&m_mutex);
    return m_path;
}

// For a device or volume this may open the object, as DeviceIoControl does so on demand, and it
// resets the last error.
bool CPlatformFile::IsWritable()
{
    QMutexLocker lock(&m_mutex);
    if (!m_writable)
        return false;
    if (m_kind == PlatformFileDevice || m_kind == PlatformFileVolume) {
        // Only a write-protect answer counts as a no. A drive that fails the request for another
        // reason is still taken as writable.
        if (!DeviceIoControl(IoctlDiskIsWritable, nullptr, 0, nullptr, 0, nullptr) &&
            m_lastError == ErrorWriteProtect)
            return false;
    }
    if (m_handle && !m_handleWritable && m_handle->WriteAccess() != ErrorSuccess)
        return false;
    // Read again because the open on demand above may have cleared it.
    return m_writable;
}

bool CPlatformFile::IsOpen()
{
    QMutexLocker lock(&m_mutex);
    return m_handle != nullptr;
}

bool CPlatformFile::IsLocked()
{
    QMutexLocker lock(&m_mutex);
    return m_locked;
}

// Refused while open, since the handle would stay on the old object while events and a later
// delete used the new path.
bool CPlatformFile::Rename(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    if (m_handle) {
        Misuse("Attempt to rename non closed file %1");
        return false;
    }
    m_path = path;
    return true;
}

// Returns the value just set, not success. The setting lasts until Close, which puts it back to
// true.
bool CPlatformFile::SetWritable(bool writable)
{
    QMutexLocker lock(&m_mutex);
    m_writable = writable;
    return writable;
}

// Only for plain files. It sets m_writable whatever SetWritable said before, and the handle is
// read-write from the start, so OpenForWriting has nothing to do later.
bool CPlatformFile::Create()
{
    QMutexLocker lock(&m_mutex);
    if (m_kind != PlatformFileFile) {
        Misuse("Attempt to create storage file %1");
        return false;
    }
    if (m_handle) {
        Misuse("Attempt to create non closed file %1");
        return false;
    }
    m_lastError = 0;
    m_writable = true;
    int error = 0;
    m_handle = OpenWin32Handle(m_path, false, true, &error, m_kind);
    if (!m_handle) {
        m_lastError = error;
        Report(OpCreateFile, 0, 0, error, GetFileBackend()->LastFailure());
        return false;
    }
    m_handleWritable = true;
    if (m_events)
        KERNEL_DEBUG(m_events, 2, QStringLiteral("Create: ") + m_path);
    return true;
}

// A second open is refused because it would lose the first handle. The failure event can be left
// out for probes, but the error code is kept either way.
bool CPlatformFile::Open(bool reportFailure)
{
    QMutexLocker lock(&m_mutex);
    if (m_handle) {
        Misuse("Attempt to reopen non closed file %1");
        return false;
    }
    m_lastError = 0;
    int error = 0;
    // Read-only until a write asks for more: an evidence image or a disk
    // that is only looked at is never opened for writing.
    m_handle = OpenWin32Handle(m_path, true, false, &error, m_kind);
    m_lastError = error;
    if (!m_handle) {
        if (reportFailure)
            Report(OpOpenFile, 0, 0, error, GetFileBackend()->LastFailure());
        return false;
    }
    m_handleWritable = false;
    // Whether writing is allowed is settled now, by who opens the object,
    // as a read-write open would have settled it.
    if (m_writable && m_handle->WriteAccess() != ErrorSuccess)
        m_writable = false;
    if (m_events)
        KERNEL_DEBUG(m_events, 2, QStringLiteral("Open: ") + m_path);
    return true;
}

// Swaps the read-only handle for a read-write one on the first write. It returns nothing: after a
// refusal m_writable is false, the old handle stays, and the caller's own operation meets the
// error.
void CPlatformFile::OpenForWriting()
{
    if (!m_handle || m_handleWritable || !m_writable)
        return;
    // Opened before the read-only handle goes, so that a refusal leaves the
    // object as it was. Every caller moves the file pointer next.
    int error = 0;
    Platform::IFileHandle* writable = OpenWin32Handle(m_path, false, false, &error, m_kind);
    if (!writable) {
        m_writable = false;
        return;
    }
    m_handle->Close();
    delete m_handle;
    m_handle = writable;
    m_handleWritable = true;
    if (m_kind == PlatformFileVolume) {
        // A read-only volume handle does not get extended access.
        DeviceIoControl(FsctlAllowExtendedDasdIo, nullptr, 0, nullptr, 0, nullptr);
        // A refusal of extended access is no failure of the write that is under way, so its error
        // is wiped.
        m_lastError = 0;
    }
}

bool CPlatformFile::GetSize(quint64* size)
{
    QMutexLocker lock(&m_mutex);
    if (m_kind != PlatformFileFile) {
        Misuse("Attempt to get size of storage file %1");
        return false;
    }
    m_lastError = 0;
    *size = 0;
    // Opening on demand leaves the object open for the calls that follow.
    if (!OpenOnDemand())
        return false;
    const int error = m_handle->GetSize(size);
    if (error) {
        m_lastError = error;
        Report(OpGetFileSize, 0, 0, error, HandleFailure());
        return false;
    }
    return true;
}

// Resizes by seeking to the new end and cutting or extending there, so the file pointer is left at
// size.
bool CPlatformFile::SetSize(quint64 size)
{
    QMutexLocker lock(&m_mutex);
    if (m_kind != PlatformFileFile) {
        Misuse("Attempt to resize storage file %1");
        return false;
    }
    m_lastError = 0;
    if (!OpenOnDemand())
        return false;
    OpenForWriting();
    int error = m_handle->Seek(size);
    if (error) {
        m_lastError = error;
        Report(OpSetFilePointer, size, 0, error, HandleFailure());
        return false;
    }
    error = m_handle->SetEnd();
    if (error) {
        m_lastError = error;
        Report(OpSetEndOfFile, size, 0, error, HandleFailure());
        return false;
    }
    return true;
}

// Does not open on demand: a closed object has no position and gives the invalid-handle error.
bool CPlatformFile::GetPosition(quint64* position)
{
    QMutexLocker lock(&m_mutex);
    *position = 0;
    if (m_fatalError) {
        m_lastError = m_fatalError;
        return false;
    }
    const int error = m_handle ? m_handle->Tell(position) : int(ErrorInvalidHandle);
    if (error) {
        m_lastError = error;
        Report(OpSetFilePointer, 0, 0, error, HandleFailure());
        return false;
    }
    return true;
}

bool CPlatformFile::Read(quint64 offset, quint32 length, void* buffer)
{
    return Transfer(true, offset, length, buffer);
}

bool CPlatformFile::Write(quint64 offset, quint32 length, const void* buffer)
{
    return Transfer(false, offset, length, const_cast<void*>(buffer));
}

// The common path of single and scattered transfers; once makes one attempt and sets done to the
// bytes moved. The lock is held from the seek to the last attempt, so no other thread can move the
// file pointer in between.
template <typename Attempt> bool CPlatformFile::Move(bool read, quint64 offset, quint32 length, Attempt once)
{
    QMutexLocker lock(&m_mutex);
    m_lastError = 0;
    if (!m_handle && !Open(true))
        return false;
    if (!read)
        OpenForWriting();
    // With a file of 4096 bytes, a write at -1 goes to offset 4096. Devices and volumes get no
    // such meaning, and the value is used as an ordinary offset.
    if (m_kind == PlatformFileFile && offset == ~quint64(0)) {
        // -1: append on writes, continue at the file pointer on reads.
        if (!(read ? GetPosition(&offset) : GetSize(&offset)))
            return false;
    }
    // Once a device is lost, each later transfer fails here without touching the handle.
    if (m_fatalError) {
        m_lastError = m_fatalError;
        return false;
    }
    // Comes after OpenForWriting, as a swapped handle does not carry over the old file pointer.
    if (!MoveTo(offset, length))
        return false;

    const int operation = read ? OpReadFile : OpWriteFile;
    const int attempts = GetAttempts();
    bool reopened = false;
    int error = 0;
    for (int attempt = 0; attempt < attempts;) {
        m_lastError = 0;
        quint32 done = 0;
        error = once(&done);
        if (!error) {
            // A read of 512 bytes with 200 left ends as end-of-file and false; the 200 bytes may
            // already be in the buffer.
            if (done == length)
                return true;
            // A short transfer is the end of the object: no retry.
            m_lastError = ErrorHandleEof;
            Report(operation, offset, length, ErrorHandleEof, HandleFailure());
            return false;
        }
        m_lastError = error;
        // A changed medium makes the volume handle stale, so it is closed, opened and positioned
        // anew. This happens once per call and uses up no attempt; a second such error counts as
        // an ordinary failure.
        if (m_kind == PlatformFileVolume && error == ErrorMediaChanged && !reopened) {
            reopened = true;
            if (Close(false) && Open(true)) {
                if (!read)
                    OpenForWriting();
                if (!MoveTo(offset, length))
                    return false;
                continue;
            }
            // Close and Open overwrite the last error, so the transfer's own error is put back.
            // Without a handle there is nothing left to retry on.
            m_lastError = error;
            if (!m_handle)
                break;
        }
        const bool gone = (m_kind == PlatformFileDevice && (error == ErrorFileNotFound || error == ErrorDevNotExist)) ||
                          (m_kind == PlatformFileVolume && error == ErrorFileInvalid);
        if (gone) {
            // Kept for the life of the object, as Close does not clear it. No event is sent here;
            // callers learn of the loss from the result and HasFatalError.
            m_fatalError = error;
            return false;
        }
        ++attempt;
    }
    Report(operation, offset, length, error, HandleFailure());
    return false;
}

// Plain fallback that handles the pieces one after another from the current file pointer. A piece
// without a buffer is skipped by a seek but counts as done: 512 bytes, a gap of 1024 and another
// 512 give 2048.
int Platform::IFileHandle::ReadPieces(const ReadPiece* pieces, int count, quint32* done)
{
    *done = 0;
    for (int i = 0; i < count; ++i) {
        quint32 got = 0;
        if (pieces[i].buffer) {
            if (const int error = Read(pieces[i].buffer, pieces[i].length, &got))
                return error;
        } else {
            quint64 position = 0;
            if (const int error = Tell(&position))
                return error;
            if (const int error = Seek(position + pieces[i].length))
                return error;
            got = pieces[i].length;
        }
        *done += got;
        // A short piece ends the run, since the bytes of the next one would no longer follow on;
        // Move then sees done below length.
        if (got < pieces[i].length)
            break;
    }
    return ErrorSuccess;
}

// A hint for skipping holes. Where it cannot tell, it answers offset itself, meaning data may
// start right there, and it never answers less than offset.
quint64 CPlatformFile::NextData(quint64 offset)
{
    QMutexLocker lock(&m_mutex);
    quint64 data = offset;
    if (m_kind != PlatformFileFile || !m_handle || m_fatalError || m_handle->NextData(offset, &data) != ErrorSuccess)
        return offset;
    return qMax(data, offset);
}

bool CPlatformFile::Transfer(bool read, quint64 offset, quint32 length, void* buffer)
{
    return Move(read, offset, length, [this, read, length, buffer](quint32* done) {
        return read ? m_handle->Read(buffer, length, done) : m_handle->Write(buffer, length, done);
    });
}

// Offers the pieces to Move as one transfer from offset, with the gaps counted in its length.
bool CPlatformFile::ReadPieces(quint64 offset, const ReadPiece* pieces, int count)
{
    quint64 length = 0;
    for (int i = 0; i < count; ++i)
        length += pieces[i].length;
    // Move counts in 32 bits, so a larger sum is refused here before the cast could cut it.
    if (length > 0xFFFFFFFFull) {
        QMutexLocker lock(&m_mutex);
        m_lastError = ErrorInvalidParameter;
        return false;
    }
    return Move(true, offset, quint32(length),
                [this, pieces, count](quint32* done) { return m_handle->ReadPieces(pieces, count, done); });
}

// Tries to hand reads of several files to the backend in one go. False means the caller must read
// each the ordinary way; buffers may be partly filled by then, and no event is sent.
bool CPlatformFile::ReadTogether(const TogetherRead* reads, int count)
{
    // Only try-locks: a file another thread is using goes the ordinary way,
    // and no order of locking can deadlock.
    QVarLengthArray<CPlatformFile*, 16> locked;
    // Declared before the first lock is taken, so each early return gives back exactly the locks
    // obtained so far.
    const auto unlock = qScopeGuard([&locked] {
        for (CPlatformFile* file : locked)
            file->m_mutex.unlock();
    });
    QVarLengthArray<Platform::HandleRead, 16> handles;
    for (int i = 0; i < count; ++i) {
        CPlatformFile* file = reads[i].file;
        // Views that read another way override ReadPieces.
        if (!file || typeid(*file) != typeid(CPlatformFile) || !file->m_mutex.tryLock())
            return false;
        locked.append(file);
        quint64 length = 0;
        for (int p = 0; p < reads[i].count; ++p)
            length += reads[i].pieces[p].length;
        // Closed files are not opened here; the ordinary path does that and reports what goes
        // wrong.
        if (!file->m_handle || file->m_fatalError || length > 0xFFFFFFFFull)
            return false;
        handles.append({file->m_handle, reads[i].offset, reads[i].pieces, reads[i].count, quint32(length)});
    }
    if (!Platform::GetFileBackend()->ReadTogether(handles.data(), handles.size()))
        return false;
    // One failed or short read fails the whole batch, and the ordinary path then finds and reports
    // the error.
    for (const Platform::HandleRead& read : handles)
        if (read.error || read.done != read.length)
            return false;
    // As after an ordinary read: the file pointer after the bytes, no error.
    for (int i = 0; i < count; ++i) {
        handles[i].handle->Seek(reads[i].offset + handles[i].length);
        reads[i].file->m_lastError = 0;
    }
    return true;
}

// Turns the pieces into separate Read calls. A piece without a buffer only advances offset: after
// 512 bytes at 0 and a gap of 1024, the next read starts at 1536.
bool CPlatformFile::ReadEachPiece(quint64 offset, const ReadPiece* pieces, int count)
{
    for (int i = 0; i < count; ++i) {
        if (pieces[i].buffer && !Read(offset, pieces[i].length, pieces[i].buffer))
            return false;
        offset += pieces[i].length;
    }
    return true;
}

bool CPlatformFile::Flush(int* error)
{
    QMutexLocker lock(&m_mutex);
    *error = 0;
    if (m_kind == PlatformFileFile) {
        Misuse("Attempt to flush for file %1");
        return false;
    }
    // Nothing is cached in this layer; only a lost device can fail.
    *error = m_fatalError;
    return m_fatalError == 0;
}

// Once it succeeds, Close refuses until UnlockVolume clears the mark, so the handle that owns the
// lock cannot go away unnoticed.
bool CPlatformFile::LockVolume()
{
    QMutexLocker lock(&m_mutex);
    if (m_kind != PlatformFileVolume) {
        Misuse("Attempt to lock non volume handle %1");
        return false;
    }
    if (m_locked) {
        Misuse("Attempt to lock locked volume handle %1");
        return false;
    }
    m_lastError = 0;
    if (!OpenOnDemand())
        return false;
    // A lock comes before writes, and the claim it takes belongs to the
    // handle that makes them.
    OpenForWriting();
    if (!DeviceIoControl(FsctlLockVolume, nullptr, 0, nullptr, 0, nullptr))
        return false;
    m_locked = true;
    return true;
}

// Without force the volume must be locked, and the handle stays open for the unlock. With force no
// lock is asked for: the volume is opened if needed and closed again after the dismount.
bool CPlatformFile::DismountVolume(bool force)
{
    QMutexLocker lock(&m_mutex);
    if (m_kind != PlatformFileVolume) {
        Misuse("Attempt to dismount non volume handle %1");
        return false;
    }
    if (!force && !m_locked) {
        Misuse("Attempt to dismount non locked volume handle %1");
        return false;
    }
    m_lastError = 0;
    if (!m_handle) {
        if (!force) {
            m_lastError = ErrorInvalidHandle;
            return false;
        }
        if (!Open(true))
            return false;
    }
    if (!DeviceIoControl(FsctlDismountVolume, nullptr, 0, nullptr, 0, nullptr))
        return false;
    return force ? Close(false) : true;
}

// Takes the same control as LockVolume but leaves m_locked alone, so Close stays possible, and it
// sends no event when the claim is refused. For a plain file there is nothing to claim and it
// succeeds.
bool CPlatformFile::ClaimDevice()
{
    QMutexLocker lock(&m_mutex);
    if (m_kind == PlatformFileFile)
        return true;
    m_lastError = 0;
    if (m_fatalError) {
        m_lastError = m_fatalError;
        return false;
    }
    if (!OpenOnDemand())
        return false;
    // The claim belongs to a handle, so the read-write one must be in place first; a later swap
    // would drop it.
    OpenForWriting();
    const int error = m_handle->Control(FsctlLockVolume, nullptr, 0, nullptr, 0, nullptr);
    if (error) {
        m_lastError = error;
        return false;
    }
    return true;
}

// Does nothing on a closed object, and the result of the release is ignored.
void CPlatformFile::ReleaseDevice()
{
    QMutexLocker lock(&m_mutex);
    if (m_kind != PlatformFileFile && m_handle)
        m_handle->Control(FsctlUnlockVolume, nullptr, 0, nullptr, 0, nullptr);
}

bool CPlatformFile::UnlockVolume()
{
    QMutexLocker lock(&m_mutex);
    if (m_kind != PlatformFileVolume) {
        Misuse("Attempt to unlock non volume handle %1");
        return false;
    }
    if (!m_locked) {
        Misuse("Attempt to unlock non locked volume handle %1");
        return false;
    }
    m_lastError = 0;
    if (!m_handle) {
        m_lastError = ErrorInvalidHandle;
        return false;
    }
    if (!DeviceIoControl(FsctlUnlockVolume, nullptr, 0, nullptr, 0, nullptr))
        return false;
    // Cleared before Close, which refuses a locked volume. If the unlock itself fails, the mark
    // stays and the call can be repeated.
    m_locked = false;
    return Close(false);
}

int CPlatformFile::LoopMountError()
{
    QMutexLocker lock(&m_mutex);
    return m_kind == PlatformFileFile ? GetFileBackend()->LoopMountOf(m_path) : 0;
}

bool CPlatformFile::GetFreeSpace(quint64* bytes)
{
    QMutexLocker lock(&m_mutex);
    if (m_kind != PlatformFileVolume) {
        Misuse("Attempt to get free space from non volume handle %1");
        return false;
    }
    *bytes = 0;
    m_lastError = 0;
    // Asked by path, so the volume need not be open.
    const int error = GetFileBackend()->GetFreeSpace(m_path, bytes);
    if (error) {
        m_lastError = error;
        Report(OpGetFileSize, 0, 0, error, GetFileBackend()->LastFailure());
        return false;
    }
    return true;
}

// The handle is closed after the update, so the next use opens the device afresh.
bool CPlatformFile::UpdateProperties()
{
    QMutexLocker lock(&m_mutex);
    if (m_kind != PlatformFileDevice) {
        Misuse("Attempt to updating non device handle %1");
        return false;
    }
    m_lastError = 0;
    if (!OpenOnDemand())
        return false;
    if (!DeviceIoControl(IoctlDiskUpdateProperties, nullptr, 0, nullptr, 0, nullptr))
        return false;
    return Close(false);
}

// Fills offsets in ascending order of partition number. False with an empty list covers a failed
// request, too many entries and a number that occurs twice.
bool CPlatformFile::GetPartitionOffsets(QVector<qint64>* offsets)
{
    QMutexLocker lock(&m_mutex);
    offsets->clear();
    if (m_kind != PlatformFileDevice) {
        Misuse("Attempt to get layout info from non device handle %1");
        return false;
    }
    m_lastError = 0;
    if (!OpenOnDemand())
        return false;
    if (m_fatalError) {
        m_lastError = m_fatalError;
        return false;
    }
    QVector<LayoutEntry> entries;
    quint32 capacity = 0;
    bool fetched = false;
    // The size of the table is not known beforehand, so the request grows by one entry until it
    // fits. With three entries, 1 and 2 are answered as too small and 3 succeeds; a table without
    // entries fits at 1 and fails the count check below.
    for (capacity = 1; capacity <= kMaxLayoutEntries && !fetched; ++capacity) {
        const int error = m_handle->GetLayout(capacity, &entries);
        if (!error) {
            fetched = true;
            break;
        }
        if (error != ErrorInsufficientBuffer) {
            m_lastError = error;
            Report(OpDriveLayout, 0, 0, error, HandleFailure());
            return false;
        }
        m_lastError = 0;
    }
    // From here on only local copies and the caller's list are used.
    lock.unlock();
    // The answer must fill exactly the slots asked for.
    if (!fetched || quint32(entries.size()) != capacity)
        return false;

    QVector<quint32> numbers;
    for (const LayoutEntry& entry : entries) {
        // Entries numbered 0 are left out of the result.
        if (entry.number == 0)
            continue;
        const auto place = std::lower_bound(numbers.begin(), numbers.end(), entry.number);
        if (place != numbers.end() && *place == entry.number) {
            offsets->clear();
            return false;
        }
        // Both lists get the new item at the same index, which keeps each offset beside its
        // number: entries numbered 2 and then 1 come out with the offset of 1 first.
        const int index = int(place - numbers.begin());
        numbers.insert(index, entry.number);
        offsets->insert(index, entry.offset);
    }
    return true;
}

// If the native close fails, the handle is kept, so the call can be tried again or left to the
// destructor.
bool CPlatformFile::Close(bool deleteFile)
{
    QMutexLocker lock(&m_mutex);
    if (!m_handle) {
        Misuse("Attempt to close non opened file %1");
        return false;
    }
    if (m_locked) {
        Misuse("Attempt to close locked volume %1");
        return false;
    }
    m_lastError = 0;
    int error = m_handle->Close();
    if (error) {
        m_lastError = error;
        Report(OpCloseHandle, 0, 0, error, HandleFailure());
        return false;
    }
    delete m_handle;
    m_handle = nullptr;
    m_handleWritable = false;
    // Back to the default, so that the next Open settles it anew from the object's access.
    m_writable = true;
    if (m_events)
        KERNEL_DEBUG(m_events, 3, QStringLiteral("Close: ") + m_path);
    // Deleted after the handle is gone. If that fails the result is false although the file is
    // closed.
    if (m_kind == PlatformFileFile && deleteFile) {
        error = GetFileBackend()->DeleteFile(m_path);
        if (error) {
            m_lastError = error;
            Report(OpDeleteFile, 0, 0, error, GetFileBackend()->LastFailure());
            return false;
        }
    }
    return true;
}

int CPlatformFile::GetLastError()
{
    QMutexLocker lock(&m_mutex);
    return m_lastError;
}

bool CPlatformFile::HasFatalError()
{
    QMutexLocker lock(&m_mutex);
    return m_fatalError != 0;
}

// The handle stays owned by this object, and Close or the first write may delete it, so the
// pointer must not be kept across such calls.
Platform::IFileHandle* CPlatformFile::GetHandle()
{
    QMutexLocker lock(&m_mutex);
    return m_handle;
}

// Failures of the control itself are left to the caller through m_lastError and raise no event;
// only a failed open does.
bool CPlatformFile::DeviceIoControl(quint32 code, const void* in, quint32 inSize, void* out, quint32 outSize,
                                    quint32* returned)
{
    QMutexLocker lock(&m_mutex);
    if (returned)
        *returned = 0;
    if (m_kind == PlatformFileFile) {
        Misuse("Attempt to DIOC for file %1");
        return false;
    }
    m_lastError = 0;
    if (m_fatalError) {
        m_lastError = m_fatalError;
        return false;
    }
    if (!OpenOnDemand())
        return false;
    quint32 count = 0;
    const int error = m_handle->Control(code, in, inSize, out, outSize, &count);
    // Set on failure too, as some controls return part of their data together with an error.
    if (returned)
        *returned = count;
    if (error) {
        m_lastError = error;
        return false;
    }
    return true;
}

// Adds the prefix for long paths: "C:/data/a.img" becomes "\\?\C:\data\a.img".
QString ToWin32Path(const QString& path)
{
    QString text = path;
    text.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (text.size() >= 2) {
        const QChar letter = text[0].toUpper();
        if (letter >= QLatin1Char('A') && letter <= QLatin1Char('Z') && text[1] == QLatin1Char(':'))
            return QStringLiteral("\\\\?\\") + text;
    }
    // A network path loses one leading backslash, so "\\server\share\x" becomes
    // "\\?\UNC\server\share\x". Paths that already begin with "\\?\" or "\\.\" pass unchanged.
    if (text.size() >= 5 && text.startsWith(QLatin1String("\\\\")) && text[2] != QLatin1Char('?') &&
        text[2] != QLatin1Char('.') && text.indexOf(QLatin1Char('\\'), 2) >= 3)
        return QStringLiteral("\\\\?\\UNC") + text.mid(1);
    return text;
}

Platform::IFileHandle* OpenWin32Handle(const QString& path, bool readOnly, bool create, int* error,
                                       PlatformFileKind kind)
{
    *error = 0;
    return GetFileBackend()->Open(path, kind, readOnly, create, error);
}

bool CPlatformFile::OpenForCommands()
{
    if (m_handle)
        return true;
    // A probe of a drive that cannot be opened is no failure to tell the user about.
    if (Open(false))
        return true;
    // The callers return m_lastError as their result, where 0 would read as a command that reached
    // the drive.
    if (!m_lastError)
        m_lastError = ErrorInvalidHandle;
    return false;
}

// The answer is the transport's error code; the drive's own verdict is in the request. The lock is
// held until the command returns, so the handle cannot be closed meanwhile.
int CPlatformFile::SendScsi(Platform::ScsiRequest* request)
{
    QMutexLocker lock(&m_mutex);
    if (!OpenForCommands())
        return m_lastError;
    m_lastError = Platform::GetAtaTransport()->SendScsi(m_handle, request);
    return m_lastError;
}

// When the open fails, status and error are left as the caller set them.
int CPlatformFile::DriveCommand(quint8 command, quint8 sectorNumber, quint8 features, quint8 sectorCount,
                                quint8* data, quint8* status, quint8* error)
{
    QMutexLocker lock(&m_mutex);
    if (!OpenForCommands())
        return m_lastError;
    m_lastError = Platform::GetAtaTransport()->DriveCommand(m_handle, command, sectorNumber, features, sectorCount,
                                                            data, status, error);
    return m_lastError;
}

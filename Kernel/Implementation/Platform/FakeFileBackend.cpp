/*
 * Serves files from a map of objects that tests fill and inspect. Open resolves a path to a key
 * and returns a handle holding that key and a position, and the handle looks the object up again
 * whenever it needs it. Calls that can be made to fail pass through Enter first, which counts them
 * and hands out the next queued error. Close gives the handle's count back to the backend.
 */
#include "FakeFileBackend.h"

#include <cstring>

namespace Platform {

namespace {

// Holds a path instead of an object pointer, so an object deleted while the handle is open shows
// up as a null Find and not as a dangling pointer. The backend must outlive the handle.
class FakeFileHandle : public IFileHandle {
public:
    FakeFileHandle(FakeFileBackend* backend, const QString& path, bool readOnly)
        : m_backend(backend), m_path(path), m_readOnly(readOnly)
    {
    }

    int Seek(quint64 offset) override
    {
        if (int error = m_backend->Enter(FakeFileBackend::OpSeek))
            return error;
        // Any offset is accepted, even past the end: a read there moves 0 bytes and a write there
        // grows the data.
        m_position = offset;
        return ErrorSuccess;
    }

    int Tell(quint64* position) override
    {
        if (int error = m_backend->Enter(FakeFileBackend::OpTell))
            return error;
        *position = m_position;
        return ErrorSuccess;
    }

    int Read(void* buffer, quint32 length, quint32* done) override
    {
        *done = 0;
        if (int error = m_backend->Enter(FakeFileBackend::OpRead))
            return error;
        FakeFileBackend::Object* object = m_backend->Find(m_path);
        if (!object)
            return ErrorDevNotExist;
        quint64 size = quint64(object->data.size());
        // With 10 bytes of data and position 8, a 4-byte read gets 2. At or past the end the count
        // is 0 with success, and testing that first keeps the unsigned subtraction from wrapping.
        quint32 count = m_position >= size ? 0 : quint32(qMin<quint64>(length, size - m_position));
        quint32 limit = 0;
        // A pending limit can only lower the count, and it is used up even when the read was
        // already shorter.
        if (m_backend->TakeShort(FakeFileBackend::OpRead, &limit))
            count = qMin(count, limit);
        if (count)
            std::memcpy(buffer, object->data.constData() + m_position, count);
        m_position += count;
        *done = count;
        return ErrorSuccess;
    }

    int Write(const void* buffer, quint32 length, quint32* done) override
    {
        *done = 0;
        if (int error = m_backend->Enter(FakeFileBackend::OpWrite))
            return error;
        // Checked after Enter, so a refused write is still counted and still uses up a queued
        // error.
        if (m_readOnly)
            return ErrorAccessDenied;
        FakeFileBackend::Object* object = m_backend->Find(m_path);
        if (!object)
            return ErrorDevNotExist;
        quint32 count = length;
        quint32 limit = 0;
        if (m_backend->TakeShort(FakeFileBackend::OpWrite, &limit))
            count = qMin(count, limit);
        if (m_position + count > quint64(object->data.size()))
            object->data.resize(int(m_position + count));
        // The pointer is taken after the resize, which may have moved the bytes.
        if (count)
            std::memcpy(object->data.data() + m_position, buffer, count);
        m_position += count;
        *done = count;
        return ErrorSuccess;
    }

    int GetSize(quint64* size) override
    {
        *size = 0;
        if (int error = m_backend->Enter(FakeFileBackend::OpSize))
            return error;
        FakeFileBackend::Object* object = m_backend->Find(m_path);
        if (!object)
            return ErrorDevNotExist;
        *size = quint64(object->data.size());
        return ErrorSuccess;
    }

    int SetEnd() override
    {
        if (int error = m_backend->Enter(FakeFileBackend::OpSetEnd))
            return error;
        if (m_readOnly)
            return ErrorAccessDenied;
        FakeFileBackend::Object* object = m_backend->Find(m_path);
        if (!object)
            return ErrorDevNotExist;
        // The new end is the current position, so callers seek first: at position 3, 10 bytes are
        // cut to 3.
        object->data.resize(int(m_position));
        return ErrorSuccess;
    }

    int Control(quint32 code, const void*, quint32, void*, quint32, quint32* returned) override
    {
        if (returned)
            *returned = 0;
        // Noted before either kind of injected error, so ControlCodes also lists the calls that
        // failed.
        m_backend->NoteControl(code);
        if (int error = m_backend->Enter(FakeFileBackend::OpControl))
            return error;
        // Unlike the queue behind Enter, this error is not used up: it comes back for the code
        // until it is set to 0. A queued error wins when both are set.
        if (int error = m_backend->ControlError(code))
            return error;
        FakeFileBackend::Object* object = m_backend->Find(m_path);
        if (code == IoctlDiskIsWritable && object && object->writeProtected)
            return ErrorWriteProtect;
        return ErrorSuccess;
    }

    int WriteAccess() override
    {
        FakeFileBackend::Object* object = m_backend->Find(m_path);
        // Neither counted nor open to injected errors. A read-write handle always succeeds here,
        // because Open has already checked the object's flag.
        return m_readOnly && object && object->readOnly ? ErrorAccessDenied : ErrorSuccess;
    }

    int GetLayout(quint32 capacity, QVector<LayoutEntry>* entries) override
    {
        entries->clear();
        if (int error = m_backend->Enter(FakeFileBackend::OpLayout))
            return error;
        FakeFileBackend::Object* object = m_backend->Find(m_path);
        if (!object)
            return ErrorDevNotExist;
        // Three entries with a capacity of 2 fail and leave the list empty; a list that exactly
        // fills the capacity is returned whole.
        if (quint32(object->layout.size()) > capacity)
            return ErrorInsufficientBuffer;
        *entries = object->layout;
        return ErrorSuccess;
    }

    int Close() override
    {
        // An injected error returns before the handle is marked closed, so it still counts as open
        // and Close can be called again.
        if (int error = m_backend->Enter(FakeFileBackend::OpClose))
            return error;
        // A repeated Close succeeds without lowering the open count twice.
        if (!m_closed) {
            m_closed = true;
            m_backend->NoteClosed();
        }
        return ErrorSuccess;
    }

private:
    FakeFileBackend* m_backend;
    QString m_path;
    bool m_readOnly;
    bool m_closed = false;
    quint64 m_position = 0;
};

} // namespace

FakeFileBackend::FakeFileBackend()
{
    // The backend replaced here is put back by the destructor, so nested fakes must be destroyed
    // in the reverse order of their creation.
    m_previous = SetFileBackend(this);
}

FakeFileBackend::~FakeFileBackend()
{
    SetFileBackend(m_previous);
}

QString FakeFileBackend::Key(const QString& path) const
{
    // Only mapped names ignore case. A path with no mapping is returned unchanged, so its case has
    // to match the one given to Add.
    return m_names.value(path.toLower(), path);
}

// Stores under the path as given, without Key, so an object meant to be reached by a mapped name
// is added under the mapping's target. Adding a path again replaces its data but keeps its flags,
// layout and counters.
FakeFileBackend::Object& FakeFileBackend::Add(const QString& path, const QByteArray& data)
{
    Object& object = m_objects[path];
    object.data = data;
    return object;
}

FakeFileBackend::Object* FakeFileBackend::Find(const QString& path)
{
    auto it = m_objects.find(Key(path));
    return it == m_objects.end() ? nullptr : &it->second;
}

// Errors queue up per operation in the order given: error 5 twice and then 19 once makes three
// calls fail with 5, 5 and 19, and the fourth succeeds.
void FakeFileBackend::FailNext(Op op, int error, int times)
{
    for (int i = 0; i < times; ++i)
        m_failures[op].append(error);
}

int FakeFileBackend::Enter(Op op)
{
    ++m_calls[op];
    QVector<int>& queue = m_failures[op];
    return queue.isEmpty() ? ErrorSuccess : queue.takeFirst();
}

// Handles ask for the limit only after their other checks pass, so a failed call leaves it for the
// next one.
bool FakeFileBackend::TakeShort(Op op, quint32* bytes)
{
    auto it = m_short.find(op);
    if (it == m_short.end())
        return false;
    *bytes = it.value();
    m_short.erase(it);
    return true;
}

IFileHandle* FakeFileBackend::Open(const QString& path, PlatformFileKind kind, bool readOnly, bool create,
                                   int* error)
{
    Q_UNUSED(kind);
    *error = Enter(OpOpen);
    if (*error)
        return nullptr;
    const QString key = Key(path);
    // Creating empties an existing object but keeps its flags. A create request on a read-only
    // open counts as a plain open, so a missing object is an error.
    if (create && !readOnly) {
        m_objects[key].data.clear();
    } else if (m_objects.count(key) == 0) {
        *error = ErrorFileNotFound;
        return nullptr;
    }
    if (!readOnly && m_objects[key].readOnly) {
        *error = ErrorAccessDenied;
        return nullptr;
    }
    // Reached only after every refusal, so a failed open leaves the count unchanged.
    ++m_openHandles;
    if (!readOnly)
        ++m_objects[key].readWriteOpens;
    return new FakeFileHandle(this, key, readOnly);
}

int FakeFileBackend::DeleteFile(const QString& path)
{
    if (int error = Enter(OpDelete))
        return error;
    // Open handles do not prevent the removal; their next read or write answers ErrorDevNotExist.
    return m_objects.erase(Key(path)) ? ErrorSuccess : ErrorFileNotFound;
}

int FakeFileBackend::GetFreeSpace(const QString& path, quint64* bytes)
{
    *bytes = 0;
    if (int error = Enter(OpFreeSpace))
        return error;
    Object* object = Find(path);
    if (!object)
        return ErrorPathNotFound;
    *bytes = object->freeBytes;
    return ErrorSuccess;
}

void FakeFileBackend::MapDeviceName(const QString& name, const QString& target)
{
    if (target.isEmpty())
        m_names.remove(name.toLower());
    else
        m_names.insert(name.toLower(), target);
}

} // namespace Platform

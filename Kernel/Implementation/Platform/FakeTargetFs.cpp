/*
 * Keeps a tree of shared nodes and gives out integer handles to them. Work starts with OpenRoot,
 * goes down through OpenFolder and CreateFile, and ends with Close for each handle. Parents and
 * handles both own nodes, so a node taken out of the tree lives on while a handle refers to it.
 * Results are errno values with 0 for success, and Injected supplies the ones a test asked for.
 */
#include "FakeTargetFs.h"

#include <cerrno>
#include <cstring>
#include <functional>

namespace Platform {

FakeTargetFs::FakeTargetFs()
{
    AddRoot(QStringLiteral("/t"));
}

// Adding a path again puts a new empty folder in its place; handles opened on the old one keep the
// old tree.
std::shared_ptr<FakeTargetFs::Node> FakeTargetFs::AddRoot(const QString& path)
{
    auto node = std::make_shared<Node>();
    node->folder = true;
    m_roots.insert(path, node);
    return node;
}

std::shared_ptr<FakeTargetFs::Node> FakeTargetFs::Find(const QString& root, const QString& path) const
{
    std::shared_ptr<Node> at = m_roots.value(root);
    // Empty parts are skipped, so "a//b/" finds the same node as "a/b" and an empty path finds the
    // root itself. An unknown root or a missing step ends in null.
    for (const QString& name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!at)
            return nullptr;
        at = at->children.value(name);
    }
    return at;
}

QStringList FakeTargetFs::List(const QString& root) const
{
    QStringList out;
    // Held in a std::function so that the lambda can call itself by name. Names come in key order,
    // each folder before its contents: "a/", "a/b", "c".
    std::function<void(const Node&, const QString&)> walk = [&](const Node& node, const QString& prefix) {
        for (auto it = node.children.cbegin(); it != node.children.cend(); ++it) {
            const QString path = prefix + it.key();
            out << (it.value()->folder ? path + QLatin1Char('/') : path);
            if (it.value()->folder)
                walk(*it.value(), path + QLatin1Char('/'));
        }
    };
    if (const auto node = m_roots.value(root))
        walk(*node, QString());
    return out;
}

void FakeTargetFs::Fail(Op op, int error, int count, int after)
{
    m_failError[op] = error;
    // Zero in m_failCount means nothing is armed, so a request for every call is kept as -1, which
    // Injected never counts down.
    m_failCount[op] = count == 0 ? -1 : count;
    m_failAfter[op] = after;
}

// With count 2 and after 1, the first call passes and lowers after to 0, the second and third
// fail, and the fourth passes.
int FakeTargetFs::Injected(Op op)
{
    if (m_failCount[op] != 0 && m_failAfter[op] > 0) {
        --m_failAfter[op];
        return 0;
    }
    if (m_failCount[op] == 0)
        return 0;
    if (m_failCount[op] > 0)
        --m_failCount[op];
    return m_failError[op];
}

int FakeTargetFs::NewHandle(const std::shared_ptr<Node>& node)
{
    m_handles.insert(m_nextHandle, node);
    // Numbers are not reused, so a closed handle answers EBADF and cannot reach a node opened
    // later.
    return m_nextHandle++;
}

std::shared_ptr<FakeTargetFs::Node> FakeTargetFs::At(int handle) const
{
    return m_handles.value(handle);
}

int FakeTargetFs::OpenRoot(const QString& path, int* handle)
{
    if (const int error = Injected(OpOpenRoot))
        return error;
    const auto node = m_roots.value(path);
    if (!node)
        return ENOENT;
    *handle = NewHandle(node);
    return 0;
}

int FakeTargetFs::OpenFolder(int parent, const QString& name, bool create, int* handle, bool* created)
{
    // A bad handle is reported before Injected runs, so it does not use up an armed failure.
    const auto folder = At(parent);
    if (!folder || !folder->folder)
        return EBADF;
    if (const int error = Injected(OpOpenFolder))
        return error;
    // The length limit counts UTF-8 bytes, not characters: 127 letters of two bytes each make 254
    // and pass, 128 make 256 and are refused.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(0)) || name.toUtf8().size() > 255)
        return EINVAL;
    std::shared_ptr<Node> node = folder->children.value(name);
    bool made = false;
    if (!node) {
        // A removed folder still opens children it already has, but gets no new ones.
        if (!create || folder->removed)
            return ENOENT;
        node = std::make_shared<Node>();
        node->folder = true;
        folder->children.insert(name, node);
        made = true;
    }
    // Tested before the folder flag, so a link is refused even if it is also marked as a folder.
    if (node->link)
        return ELOOP;
    if (!node->folder)
        return ENOTDIR;
    if (created)
        *created = made;
    *handle = NewHandle(node);
    return 0;
}

int FakeTargetFs::CreateFile(int parent, const QString& name, int* handle)
{
    const auto folder = At(parent);
    if (!folder || !folder->folder)
        return EBADF;
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(0)) || name.toUtf8().size() > 255)
        return EINVAL;
    // A name already taken by a file, folder or link is refused; existing data is never truncated
    // here.
    if (folder->children.contains(name))
        return EEXIST;
    if (folder->removed)
        return ENOENT;
    if (const int error = Injected(OpCreateFile))
        return error;
    auto node = std::make_shared<Node>();
    folder->children.insert(name, node);
    *handle = NewHandle(node);
    return 0;
}

int FakeTargetFs::SetSize(int handle, quint64 size)
{
    const auto node = At(handle);
    if (!node)
        return EBADF;
    if (const int error = Injected(OpSetSize))
        return error;
    const int old = node->data.size();
    node->data.resize(int(size));
    // QByteArray leaves the bytes gained by a resize unset, so they are zeroed: growing from 4 to
    // 10 clears 6 bytes from index 4. Shrinking skips this.
    if (node->data.size() > old)
        memset(node->data.data() + old, 0, size_t(node->data.size() - old));
    return 0;
}

int FakeTargetFs::Write(int handle, quint64 offset, const char* data, quint32 length)
{
    const auto node = At(handle);
    if (!node)
        return EBADF;
    if (const int error = Injected(OpWrite))
        return error;
    // A write past the end leaves zeros in the gap: with 4 bytes of data, 2 bytes at offset 6 grow
    // it to 8, and bytes 4 and 5 stay zero.
    if (quint64(node->data.size()) < offset + length) {
        const int old = node->data.size();
        node->data.resize(int(offset + length));
        memset(node->data.data() + old, 0, size_t(node->data.size() - old));
    }
    memcpy(node->data.data() + offset, data, length);
    return 0;
}

int FakeTargetFs::Close(int handle)
{
    // The handle is gone even when an injected error is returned, so closing it again gives EBADF.
    if (!m_handles.remove(handle))
        return EBADF;
    return Injected(OpClose);
}

int FakeTargetFs::Remove(int parent, const QString& name)
{
    const auto folder = At(parent);
    if (!folder)
        return EBADF;
    if (const int error = Injected(OpRemove))
        return error;
    // A folder goes with everything below it, empty or not.
    return folder->children.remove(name) ? 0 : ENOENT;
}

bool FakeTargetFs::Exists(int parent, const QString& name)
{
    const auto folder = At(parent);
    return folder && folder->children.contains(name);
}

int FakeTargetFs::SetProperties(int handle, bool isFolder, quint32 accessTime, quint32 writeTime,
                                quint32 attributes)
{
    const auto node = At(handle);
    if (!node)
        return EBADF;
    if (const int error = Injected(OpSetProperties))
        return error;
    // Zero times leave the stored ones unchanged, and the attributes are ignored for folders.
    if (accessTime)
        node->accessTime = accessTime;
    if (writeTime)
        node->writeTime = writeTime;
    if (!isFolder)
        node->readOnly = attributes & 0x1;
    return 0;
}

int FakeTargetFs::FreeSpace(int handle, quint64* bytes)
{
    const auto node = At(handle);
    if (!node)
        return EBADF;
    *bytes = node->freeBytes;
    return 0;
}

int FakeTargetFs::DeviceOf(int handle, quint64* out)
{
    if (!At(handle))
        return EBADF;
    *out = device;
    return 0;
}

int FakeTargetFs::PathOf(int handle, QString* path)
{
    const auto node = At(handle);
    if (!node)
        return EBADF;
    for (auto it = m_roots.constBegin(); it != m_roots.constEnd(); ++it) {
        // Matches the node itself, so a handle opened on a root before AddRoot replaced it gets
        // ENOENT.
        if (it.value() == node) {
            *path = it.key();
            return 0;
        }
    }
    return ENOENT;
}

} // namespace Platform

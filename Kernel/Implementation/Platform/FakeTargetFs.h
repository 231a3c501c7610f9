#pragma once

// An in-memory target folder tree for tests: files and folders by name, with
// failures injected per operation and a settable free-space figure.

#include "TargetFs.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace Platform {

class FakeTargetFs : public ITargetFs {
public:
    enum Op { OpOpenRoot, OpOpenFolder, OpCreateFile, OpSetSize, OpWrite, OpClose, OpRemove, OpSetProperties,
              OpCount };

    struct Node {
        bool folder = false;
        bool link = false;
        QByteArray data;
        quint32 accessTime = 0;
        quint32 writeTime = 0;
        bool readOnly = false;
        // Taken out of its folder while open: nothing new can be made in it.
        bool removed = false;
        // What FreeSpace answers for a handle of this folder.
        quint64 freeBytes = ~quint64(0) >> 1;
        QMap<QString, std::shared_ptr<Node>> children;
    };

    FakeTargetFs();

    int OpenRoot(const QString& path, int* handle) override;
    int OpenFolder(int parent, const QString& name, bool create, int* handle, bool* created) override;
    int CreateFile(int parent, const QString& name, int* handle) override;
    int SetSize(int handle, quint64 size) override;
    int Write(int handle, quint64 offset, const char* data, quint32 length) override;
    int Close(int handle) override;
    int Remove(int parent, const QString& name) override;
    bool Exists(int parent, const QString& name) override;
    int SetProperties(int handle, bool isFolder, quint32 accessTime, quint32 writeTime,
                      quint32 attributes) override;
    int FreeSpace(int handle, quint64* bytes) override;
    int DeviceOf(int handle, quint64* device) override;
    // The path a root was added under; other folders have none.
    int PathOf(int handle, QString* path) override;

    // Folders that OpenRoot knows, by path; "/t" exists from the start.
    std::shared_ptr<Node> AddRoot(const QString& path);
    // The node at "a/b/c" below a root, or null.
    std::shared_ptr<Node> Find(const QString& root, const QString& path) const;
    // Every path below a root, folders with a trailing '/'.
    QStringList List(const QString& root) const;

    // The next count calls of op, after the first `after` ones, fail with
    // error (0 count: every call).
    void Fail(Op op, int error, int count = 1, int after = 0);
    quint64 device = 99;
    int openHandles() const { return int(m_handles.size()); }

private:
    int Injected(Op op);
    int NewHandle(const std::shared_ptr<Node>& node);
    std::shared_ptr<Node> At(int handle) const;

    QMap<QString, std::shared_ptr<Node>> m_roots;
    QMap<int, std::shared_ptr<Node>> m_handles;
    int m_nextHandle = 100;
    int m_failError[OpCount] = {};
    int m_failCount[OpCount] = {};
    int m_failAfter[OpCount] = {};
};

} // namespace Platform

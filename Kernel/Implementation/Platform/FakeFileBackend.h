#pragma once

// In-memory files and devices for tests, with injected errors and short
// transfers and a count of every call. Not thread-safe: one test thread.

#include "PlatformBackend.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QVector>

#include <map>

namespace Platform {

class FakeFileBackend : public IFileBackend {
public:
    enum Op { OpOpen, OpRead, OpWrite, OpSeek, OpTell, OpSize, OpSetEnd, OpControl, OpLayout, OpClose,
              OpDelete, OpFreeSpace, OpCount };

    struct Object {
        QByteArray data;
        bool readOnly = false;       // read-write opens are refused with 5
        bool writeProtected = false; // the writable query answers 19
        int readWriteOpens = 0;      // handles opened for writing so far
        QVector<LayoutEntry> layout;
        quint64 freeBytes = 0;
    };

    // Installs itself as the platform's backend for its lifetime.
    FakeFileBackend();
    ~FakeFileBackend() override;

    IFileHandle* Open(const QString& path, PlatformFileKind kind, bool readOnly, bool create, int* error) override;
    int DeleteFile(const QString& path) override;
    int GetFreeSpace(const QString& path, quint64* bytes) override;
    void MapDeviceName(const QString& name, const QString& target) override;

    Object& Add(const QString& path, const QByteArray& data = QByteArray());
    Object* Find(const QString& path);

    // The next `times` calls of op fail with error.
    void FailNext(Op op, int error, int times = 1);
    void ClearFailures() { m_failures.clear(); }
    // Every call of this control code fails with error (0 clears it).
    void FailControl(quint32 code, int error) { m_controlErrors[code] = error; }
    // The next read or write moves only `bytes` bytes and succeeds.
    void ShortNext(Op op, quint32 bytes) { m_short[op] = bytes; }

    int Calls(Op op) const { return m_calls[op]; }
    const QVector<quint32>& ControlCodes() const { return m_controlCodes; }
    int OpenHandles() const { return m_openHandles; }

    // Used by the fake handles.
    int Enter(Op op);
    bool TakeShort(Op op, quint32* bytes);
    int ControlError(quint32 code) const { return m_controlErrors.value(code); }
    void NoteControl(quint32 code) { m_controlCodes.append(code); }
    void NoteClosed() { --m_openHandles; }

private:
    QString Key(const QString& path) const;

    IFileBackend* m_previous = nullptr;
    std::map<QString, Object> m_objects; // stable references
    QHash<QString, QString> m_names;
    QMap<int, QVector<int>> m_failures;
    QMap<int, quint32> m_short;
    QMap<quint32, int> m_controlErrors;
    int m_calls[OpCount] = {};
    QVector<quint32> m_controlCodes;
    int m_openHandles = 0;
};

} // namespace Platform

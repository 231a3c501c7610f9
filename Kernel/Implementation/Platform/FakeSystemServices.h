/*
 * Lets a test set up and inspect state through public members while the code under test reaches
 * the same state through ISystemServices. The constructor makes the object the current services
 * and the destructor restores the earlier ones, so nested instances must end in reverse order.
 */
#pragma once

// In-memory system services for tests: a small tree of files and folders,
// recorded power requests, settable version texts and injected failures.

#include "PlatformServices.h"

#include <QMap>
#include <QVector>

namespace Platform {

class FakeSystemServices : public ISystemServices {
public:
    enum Call { CallLabel, CallSetMountPoint, CallDeleteMountPoint, CallCreateFolder, CallDelete, CallMove,
                CallSetTimes, CallSetAttributes, CallReplace, CallCount };

    // New nodes start with zero times. SetFileTimes reads zero as no change, so a time once set
    // can return to zero only by writing the field directly.
    struct Node {
        bool folder = false;
        quint32 attributes = 0;
        qint64 creation = 0;
        qint64 access = 0;
        qint64 write = 0;
    };

    // Installs itself for its lifetime.
    FakeSystemServices();
    ~FakeSystemServices() override;

    bool Power(PowerAction action) override;
    int SetVolumeLabel(const QString& rootPath, const QString& label) override;
    int SetMountPoint(const QString& mountPoint, const QString& volumeName) override;
    int DeleteMountPoint(const QString& mountPoint) override;
    int CreateFolder(const QString& path) override;
    PathKind GetPathKind(const QString& path) override;
    int DeleteFile(const QString& path) override;
    int MoveFile(const QString& source, const QString& target) override;
    int ReplaceFile(const QString& source, const QString& target) override;
    int SetFileTimes(const QString& path, bool isFolder, qint64 creation, qint64 access, qint64 write,
                     int* failedOp) override;
    int SetFileAttributes(const QString& path, quint32 attributes) override;
    QString GetProductVersion() override { return productVersion; }
    QString GetKernelVersion() override { return kernelVersion; }
    QString GetPrettyProductName() override { return prettyName; }

    // The next call fails with error; failedOp names the failing step of SetFileTimes.
    void FailNext(Call call, int error, int failedOp = 0) { m_failures[call] = {error, failedOp}; }

    // Keys are compared exactly, including case and separators, and a folder holds no list of its
    // contents.
    QMap<QString, Node> nodes;
    QVector<PowerAction> powerRequests;
    // What Power returns; the request is recorded whichever value is set.
    bool powerResult = true;
    QString productVersion = QStringLiteral("12");
    QString kernelVersion = QStringLiteral("6.1.0");
    QString prettyName = QStringLiteral("Test System 12");
    // One text per call in call order, label changes included, such as "set" followed by the mount
    // point and the volume name.
    QVector<QString> mountCalls;

private:
    int Take(Call call, int* failedOp = nullptr);

    ISystemServices* m_previous = nullptr;
    // Call to its error and failing step. There is one slot per call, so a second FailNext before
    // the call replaces the first.
    QMap<int, QPair<int, int>> m_failures;
};

} // namespace Platform

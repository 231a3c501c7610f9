#pragma once

// In-memory fakes of the frame's platform services, for tests.

#include "platform/FrameworkPlatform.h"

#include <QMutex>
#include <QStringList>

namespace Platform {

class FakeProgramPaths : public IProgramPaths {
public:
    explicit FakeProgramPaths(const QString& folder) : m_folder(folder) {}
    QString programFolder() const override { return m_folder; }
    void setFolder(const QString& folder) { m_folder = folder; }

private:
    QString m_folder;
};

class FakeExternalOpener : public IExternalOpener {
public:
    int openAddress(const QString& address) override
    {
        QMutexLocker lock(&m_mutex);
        opened << address;
        return result;
    }
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        QMutexLocker lock(&m_mutex);
        started << (QStringList() << program << arguments);
        return startResult;
    }

    int result = 42;
    bool startResult = true;
    QStringList opened;
    QList<QStringList> started;

private:
    QMutex m_mutex;
};

class FakeBootEnvironment : public IBootEnvironment {
public:
    bool isBootEnvironment(const QString&) const override { return boot; }
    bool boot = false;
};

class FakeSystemSleep : public ISystemSleep {
public:
    void setSleepAllowed(bool allowed) override { calls << allowed; }
    QList<bool> calls;
};

class FakeNetworkState : public INetworkState {
public:
    bool isOnline() const override { return online; }
    bool online = true;
};

class FakeSystemErrorTexts : public ISystemErrorTexts {
public:
    QString errorText(quint32 code) const override { return QStringLiteral("system text %1").arg(code); }
};

}

#pragma once

// Keeping the system awake while tasks run, and the power actions at the end
// of all tasks. Nothing here forces a restart or a shutdown.

#include <QList>
#include <QString>

class QProcess;

namespace NodesPlatform {

class IPowerControl {
public:
    virtual ~IPowerControl() = default;
    // False keeps the system from sleeping until it is allowed again. Returns
    // false when the request could not be made; sleepProblem() says why.
    virtual bool setSleepAllowed(bool allowed) = 0;
    virtual QString sleepProblem() const { return QString(); }
    virtual bool restart() = 0;
    virtual bool suspend() = 0;
    virtual bool shutdown() = 0;
};

// Inhibits sleep by holding a systemd-inhibit lock; the power actions go
// through the storage kernel's system services.
class LinuxPowerControl : public IPowerControl {
public:
    // Who holds the lock and why, as the system's list of locks shows them.
    explicit LinuxPowerControl(const QString& who = QStringLiteral("Ondrel"),
                               const QString& why = QStringLiteral("Tasks are running"));
    ~LinuxPowerControl() override;
    bool setSleepAllowed(bool allowed) override;
    QString sleepProblem() const override { return m_problem; }
    bool restart() override;
    bool suspend() override;
    bool shutdown() override;

private:
    QString m_who;
    QString m_why;
    QProcess* m_inhibitor = nullptr;
    QString m_problem;
};

// Records the requests.
class FakePowerControl : public IPowerControl {
public:
    bool setSleepAllowed(bool allowed) override
    {
        sleepAllowed << allowed;
        return sleepAnswer;
    }
    QString sleepProblem() const override { return sleepAnswer ? QString() : QStringLiteral("refused by the test"); }
    bool restart() override { return record(1); }
    bool suspend() override { return record(2); }
    bool shutdown() override { return record(3); }
    QList<bool> sleepAllowed;
    QList<int> actions;
    bool answer = true;
    bool sleepAnswer = true;

private:
    bool record(int action)
    {
        actions << action;
        return answer;
    }
};

// The process-wide one; the Linux one unless a test set another (null restores it).
IPowerControl& powerControl();
void setPowerControl(IPowerControl* control);

}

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
    // False keeps the system from sleeping until it is allowed again.
    virtual void setSleepAllowed(bool allowed) = 0;
    virtual bool restart() = 0;
    virtual bool suspend() = 0;
    virtual bool shutdown() = 0;
};

// Inhibits sleep by holding a systemd-inhibit lock; the power actions go
// through the storage kernel's system services.
class LinuxPowerControl : public IPowerControl {
public:
    ~LinuxPowerControl() override;
    void setSleepAllowed(bool allowed) override;
    bool restart() override;
    bool suspend() override;
    bool shutdown() override;

private:
    QProcess* m_inhibitor = nullptr;
};

// Records the requests.
class FakePowerControl : public IPowerControl {
public:
    void setSleepAllowed(bool allowed) override { sleepAllowed << allowed; }
    bool restart() override { return record(1); }
    bool suspend() override { return record(2); }
    bool shutdown() override { return record(3); }
    QList<bool> sleepAllowed;
    QList<int> actions;
    bool answer = true;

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

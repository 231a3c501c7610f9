#include "PowerControl.h"

#include "Kernel/KernelPlatform.h"

#include <QProcess>

namespace NodesPlatform {

namespace {
// The lock tool gives up at once when there is no login manager to ask; one
// that still runs after this long holds its lock.
constexpr int kStartMs = 5000;
constexpr int kSettleMs = 200;
}

LinuxPowerControl::LinuxPowerControl(const QString& who, const QString& why) : m_who(who), m_why(why) {}

LinuxPowerControl::~LinuxPowerControl()
{
    setSleepAllowed(true);
}

bool LinuxPowerControl::setSleepAllowed(bool allowed)
{
    if (allowed) {
        if (m_inhibitor) {
            m_inhibitor->kill();
            m_inhibitor->waitForFinished(1000);
            delete m_inhibitor;
            m_inhibitor = nullptr;
        }
        return true;
    }
    if (m_inhibitor)
        return true;
    m_problem.clear();
    // The lock lasts as long as the child runs.
    auto* inhibitor = new QProcess;
    inhibitor->start(QStringLiteral("systemd-inhibit"),
                     {QStringLiteral("--what=sleep:idle"), QStringLiteral("--who=") + m_who,
                      QStringLiteral("--why=") + m_why, QStringLiteral("--mode=block"), QStringLiteral("sleep"),
                      QStringLiteral("infinity")});
    if (!inhibitor->waitForStarted(kStartMs)) {
        m_problem = QStringLiteral("systemd-inhibit: %1").arg(inhibitor->errorString());
        delete inhibitor;
        return false;
    }
    if (inhibitor->waitForFinished(kSettleMs)) {
        const QString said = QString::fromLocal8Bit(inhibitor->readAllStandardError()).trimmed();
        m_problem = QStringLiteral("systemd-inhibit: %1")
                        .arg(said.isEmpty() ? QStringLiteral("ended with exit code %1").arg(inhibitor->exitCode())
                                            : said);
        delete inhibitor;
        return false;
    }
    m_inhibitor = inhibitor;
    return true;
}

bool LinuxPowerControl::restart()
{
    return Platform::RebootSystem();
}

bool LinuxPowerControl::suspend()
{
    return Platform::SuspendSystem();
}

bool LinuxPowerControl::shutdown()
{
    return Platform::ShutdownSystem();
}

namespace {
IPowerControl* g_power = nullptr;
}

IPowerControl& powerControl()
{
    static LinuxPowerControl system;
    return g_power ? *g_power : system;
}

void setPowerControl(IPowerControl* control)
{
    g_power = control;
}

}

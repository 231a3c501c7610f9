#include "PowerControl.h"

#include "Kernel/KernelPlatform.h"

#include <QProcess>

namespace NodesPlatform {

LinuxPowerControl::~LinuxPowerControl()
{
    setSleepAllowed(true);
}

void LinuxPowerControl::setSleepAllowed(bool allowed)
{
    if (allowed) {
        if (m_inhibitor) {
            m_inhibitor->kill();
            m_inhibitor->waitForFinished(1000);
            delete m_inhibitor;
            m_inhibitor = nullptr;
        }
        return;
    }
    if (m_inhibitor)
        return;
    // The lock lasts as long as the child runs.
    m_inhibitor = new QProcess;
    m_inhibitor->start(QStringLiteral("systemd-inhibit"),
                       {QStringLiteral("--what=sleep:idle"), QStringLiteral("--who=Ondrel"),
                        QStringLiteral("--why=Tasks are running"), QStringLiteral("--mode=block"),
                        QStringLiteral("sleep"), QStringLiteral("infinity")});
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

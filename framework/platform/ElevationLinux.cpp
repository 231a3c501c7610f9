#include "platform/Elevation.h"

#include <QProcess>
#include <QStandardPaths>

namespace Platform {

namespace {

IElevation* g_elevation = nullptr;

QString findElevator()
{
    QString path = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(QStringLiteral("pkexec"), {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    return path;
}

}

IElevation& elevation()
{
    static LinuxElevation linuxElevation;
    return g_elevation ? *g_elevation : linuxElevation;
}

void setElevation(IElevation* elevation)
{
    g_elevation = elevation;
}

LinuxElevation::LinuxElevation(const QString& elevator) : m_elevator(elevator.isEmpty() ? findElevator() : elevator) {}

IElevation::Outcome LinuxElevation::runElevated(const QString& program, const QStringList& arguments,
                                                const Environment& environment)
{
    Outcome outcome;
    if (m_elevator.isEmpty()) {
        outcome.why = QStringLiteral("pkexec (polkit) is not installed");
        return outcome;
    }
    QStringList command{QStringLiteral("env")};
    for (const auto& value : environment)
        command << value.first + QLatin1Char('=') + value.second;
    command << program << arguments;
    QProcess process;
    // The elevated program's own output goes where this one's goes.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(m_elevator, command);
    if (!process.waitForStarted(-1)) {
        outcome.why = process.errorString();
        return outcome;
    }
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit) {
        outcome.kind = Outcome::Ran;
        outcome.exitCode = 1;
        return outcome;
    }
    const int code = process.exitCode();
    outcome.kind = code == DismissedCode || code == RefusedCode ? Outcome::Declined : Outcome::Ran;
    outcome.exitCode = code;
    return outcome;
}

}

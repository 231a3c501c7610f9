/*
 * Runs the program from its first shell values to its exit code. The folders and the version go
 * into the shell state first, because the settings path and the window build on them. The window
 * then works inside the event loop, and its close handler leaves its place in the shell state,
 * which is written out once the loop has ended.
 */
#include "QuilletMain.h"

#include "QuilletSettings.h"
#include "Quillet_S.h"
#include "ShellResources.h"
#include "ShellLog.h"
#include "ShellState.h"

#include "update/ProductIdentity.h"
#include "platform/FrameworkPlatform.h"
#include "platform/TerminationSignals.h"
#include "nodes/platform/PowerControl.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <memory>

QString shellStyleSheet()
{
    QFile file(QStringLiteral(":/Quillet_S/Resources/_styleL.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = file.readAll();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}

int runQuillet(const std::function<cRoot*()>& makeRoot, NodesPlatform::IPowerControl& power)
{
    registerShellResources();
    ShellState& state = shell();
    state.versionText = QStringLiteral("26.0.2");
    QString folder = Platform::programPaths().programFolder();
    // File names are appended straight to this folder later, so it must end in a separator:
    // "/opt/q" becomes "/opt/q/", and a folder that already has one stays as it is.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    state.programFolder = folder;
    state.bootEnvironment = Platform::bootEnvironment().isBootEnvironment(folder);
    state.settingsFolder = settingsFolderFor(folder);
    Update::setProductIdentity(Update::kQuilletProductId, state.versionText, 0);
    Update::setSettingsPath(state.settingsFolder + QStringLiteral("settings.ini"), false);

    qApp->setStyleSheet(shellStyleSheet());
    loadSettings();

    if (!power.setSleepAllowed(false))
        shellLog(QStringLiteral("The computer may sleep while the program runs: %1").arg(power.sleepProblem()));

    auto window = std::make_unique<Quillet_S>(nullptr, makeRoot());
    // A request to end closes the window the user's way: refused while a job
    // runs, else the settings are saved. A second request ends at once.
    Quillet_S* shown = window.get();
    if (!Platform::watchTerminationRequests(shown, [shown] { shown->close(); }))
        shellLog(QStringLiteral("Requests to end the program cannot be watched; they end it without saving."));
    window->show();
    const int result = QApplication::exec();
    saveSettings();
    if (!power.setSleepAllowed(true))
        shellLog(QStringLiteral("The keep-awake lock could not be given back: %1").arg(power.sleepProblem()));
    // The window goes last, after the settings and the lock: its destructor may wait about ten
    // seconds for the storage kernel, and neither should depend on that wait.
    window.reset();
    return result;
}

#include "AdministratorRights.h"

#include "ShellDialogs.h"
#include "ShellLog.h"

#include "platform/Elevation.h"
#include "platform/ProcessInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcessEnvironment>

const char* const kElevatedStartVariable = "QUILLET_L_ELEVATED";

namespace {

const char* const kContext = "AdministratorRights";

QString tr(const char* text)
{
    return QCoreApplication::translate(kContext, text);
}

// What the program started as root needs to reach the user's display.
Platform::IElevation::Environment displayEnvironment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    Platform::IElevation::Environment values;
    if (system.contains(QStringLiteral("DISPLAY")))
        values.append({QStringLiteral("DISPLAY"), system.value(QStringLiteral("DISPLAY"))});
    QString authority = system.value(QStringLiteral("XAUTHORITY"));
    // Without the variable X reads the cookie from the home folder, which root's is not.
    if (authority.isEmpty()) {
        const QString own = QDir::home().filePath(QStringLiteral(".Xauthority"));
        if (QFileInfo::exists(own))
            authority = own;
    }
    if (!authority.isEmpty())
        values.append({QStringLiteral("XAUTHORITY"), authority});
    values.append({QLatin1String(kElevatedStartVariable), QStringLiteral("1")});
    return values;
}

}

bool offerAdministratorRights(const QStringList& arguments, int* exitCode)
{
    *exitCode = 0;
    if (Platform::processInfo().isAdministrator())
        return true;
    const QString goingOn = QStringLiteral("Quillet_L goes on without administrator rights: %1.");
    if (qEnvironmentVariableIsSet(kElevatedStartVariable)) {
        shellLog(goingOn.arg(QStringLiteral("it was started again through pkexec and still has none")));
        return true;
    }
    Platform::IElevation& elevation = Platform::elevation();
    if (elevation.elevator().isEmpty()) {
        shellLog(goingOn.arg(QStringLiteral("pkexec (polkit) is not installed to ask for them")));
        return true;
    }
    QMessageBox box(QMessageBox::Question, tr("Administrator Rights"),
                    tr("Quillet_L reads the computer's disks directly, which needs administrator rights. Without "
                       "them it lists only the disks your user may read.\n\nStart Quillet_L again as "
                       "administrator? The system asks for the password."),
                    QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    shellDialogs().runBox(box);
    if (box.clickedButton() != box.button(QMessageBox::Yes)) {
        shellLog(goingOn.arg(QStringLiteral("the start as administrator was declined")));
        return true;
    }
    const Platform::IElevation::Outcome outcome = elevation.runElevated(
        QCoreApplication::applicationFilePath(), arguments.mid(1), displayEnvironment());
    switch (outcome.kind) {
    case Platform::IElevation::Outcome::Ran:
        *exitCode = outcome.exitCode;
        return false;
    case Platform::IElevation::Outcome::Declined:
        shellLog(goingOn.arg(QStringLiteral("the system did not grant them")));
        return true;
    case Platform::IElevation::Outcome::Failed:
        break;
    }
    shellLog(goingOn.arg(QStringLiteral("pkexec could not be started (%1)").arg(outcome.why)));
    return true;
}

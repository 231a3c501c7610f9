/*
 * Installs the fake services as the process-wide ones, then lets the real application start on top
 * of them and keeps what that start wrote. FrameworkTestPlatform is the first base, so its
 * constructor runs before that of Framework::Application and its destructor after it; the fakes
 * thus outlive the application that uses them.
 */
#include "FrameworkTestApplication.h"

#include "ApplicationIdentity.h"
#include "ApplicationLog.h"

#include <QDir>
#include <QFile>

FrameworkTestPlatform::FrameworkTestPlatform() : paths(QString())
{
    // Has to be set before the application object exists, since Qt picks its platform plugin then;
    // a value from the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    paths.setFolder(folder.path());
    Platform::setProgramPaths(&paths);
    Platform::setExternalOpener(&opener);
    Platform::setBootEnvironment(&boot);
    Platform::setSystemSleep(&sleep);
    Platform::setSystemErrorTexts(&errorTexts);
    Platform::setNetworkState(&network);
    Message::setPresenter(&messages);
    Platform::setSoundOutput(&sounds);
    Platform::setDriveLetters(&driveLetters);
    Platform::setNetworkShares(&shares);
}

// Unhooks each fake before the members are destroyed, so no global pointer is left dangling.
FrameworkTestPlatform::~FrameworkTestPlatform()
{
    Platform::setNetworkShares(nullptr);
    Platform::setDriveLetters(nullptr);
    Platform::setSoundOutput(nullptr);
    Message::setPresenter(nullptr);
    Platform::setNetworkState(nullptr);
    Platform::setSystemErrorTexts(nullptr);
    Platform::setSystemSleep(nullptr);
    Platform::setBootEnvironment(nullptr);
    Platform::setExternalOpener(nullptr);
    Platform::setProgramPaths(nullptr);
}

FrameworkTestApplication::FrameworkTestApplication(int& argc, char** argv) : Framework::Application(argc, argv)
{
    QFile settings(QDir(folder.path()).filePath(ApplicationIdentity::settingsFileName));
    // With no settings file the array stays empty.
    if (settings.open(QIODevice::ReadOnly))
        firstSettingsFile = settings.readAll();
    if (ApplicationLog* log = ApplicationLog::instance()) {
        for (int i = log->topLevelCount() - 1; i >= 0; --i)
            firstLogTexts << log->topLevelAt(i)->text();
    }
}

FrameworkTestApplication* FrameworkTestApplication::instance()
{
    return static_cast<FrameworkTestApplication*>(Framework::Application::instance());
}

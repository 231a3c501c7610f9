#pragma once

// Helpers of the tests of Ondrel's window classes: the editor's commanders in
// the application's list for the scope of a test, a clean settings document,
// and the services of a main window that never lists the machine's disks.

#include "Application.h"
#include "DeviceChangeMonitor.h"
#include "EditorCommands.h"
#include "HexFileCommands.h"
#include "FrameworkTestApplication.h"
#include "IFeatureCommander.h"
#include "MainView.h"
#include "SettingsXml.h"
#include "hexeditor/window/Commander.h"
#include "platform/DeviceWatcherFake.h"

#include <QObject>
#include <QString>

namespace OndrelWidgetTest {

inline FrameworkTestApplication* app()
{
    return FrameworkTestApplication::instance();
}

inline SettingsXmlElement root()
{
    return SettingsXml::instance()->root();
}

// Forgets what earlier tests left in the elements these tests use.
inline void resetSettings()
{
    for (const char* tag : {"views", "splash", "welcome", "processing"})
        root().removeChildren(QLatin1String(tag));
    SettingsXml::instance()->save();
}

// Device changes come from a fake watcher, and the monitor's timers run
// only when a test moves them.
inline Framework::MainViewServices fakeServices()
{
    static Platform::FakeDeviceWatcher watcher;
    static Framework::ManualMonitorTimers timers;
    Framework::MainViewServices services;
    services.deviceWatcher = &watcher;
    services.timers = &timers;
    return services;
}

// The commands that no stand-in registers yet.
class ExtraCommander : public QObject, public IFeatureCommander {
    Q_OBJECT
public:
    ExtraCommander()
    {
        registerCommand({QStringLiteral("cmdRollback"), QString(), QString(), QString(), QString(),
                         QStringLiteral("Rollback"), QString()});
    }
};

// The program's hex commander, answering the file dialog with a set path
// (none: the command ends at once).
class ProgramHexCommander : public Solution::HexCommander {
    Q_OBJECT
public:
    QString chosenPath;

protected:
    QString askFilePath() override { return chosenPath; }
};

// The editor's commanders in the order the program registers them, then the
// extra commands; removed again at the end of the scope.
class EditorCommandersScope {
public:
    EditorCommandersScope()
    {
        for (IFeatureCommander* commander : {static_cast<IFeatureCommander*>(solution),
                                             static_cast<IFeatureCommander*>(hex),
                                             static_cast<IFeatureCommander*>(extra)})
            app()->commanders().append(commander);
    }
    ~EditorCommandersScope()
    {
        app()->commanders().remove(extra);
        app()->commanders().remove(hex);
        app()->commanders().remove(solution);
        delete extra;
        delete hex;
        delete solution;
    }
    EditorCommandersScope(const EditorCommandersScope&) = delete;
    EditorCommandersScope& operator=(const EditorCommandersScope&) = delete;

    Solution::Commander* solution = new Solution::Commander;
    ProgramHexCommander* hex = new ProgramHexCommander;
    ExtraCommander* extra = new ExtraCommander;
};

}

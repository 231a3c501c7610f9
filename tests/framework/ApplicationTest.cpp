/*
 * Drives the one application object through its services: identity and tags, mode, settings,
 * recent entries, system state, restart, update notices and start-up. The platform behind it is a
 * set of fakes: tests set fields such as the online state or the message answer as input, and read
 * lists such as the started programs or the sleep calls as output. Application, settings and log
 * outlive a single test, so tests empty the records they count, and several put back what they
 * changed, some with scope guards that also run when an assertion leaves early. Many results are
 * read from the newest log entry.
 */
#include "ApplicationIdentity.h"
#include "ApplicationLog.h"
#include "FrameworkTestApplication.h"
#include "TestPrinters.h"
#include "CommandLine.h"
#include "FrameworkFakes.h"

#include <QAction>
#include <memory>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <QScopeGuard>

#include <gtest/gtest.h>

namespace {

FrameworkTestApplication* app()
{
    return FrameworkTestApplication::instance();
}

// Index 0 is the newest top-level entry, so this gives the latest message, or an empty string when
// the log is empty.
QString lastLogText()
{
    LogEntry* entry = ApplicationLog::instance()->topLevelAt(0);
    return entry ? entry->text() : QString();
}

TEST(Application, IdentityAndTitle)
{
    EXPECT_EQ(app()->applicationTitle(), QStringLiteral("Corvid Ondrel"));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Corvid Ondrel"));
    EXPECT_EQ(app()->applicationFolder(), app()->programFolder());
    EXPECT_EQ(app()->tagValues().value(QStringLiteral("{AppVersion}")), QStringLiteral("25.0"));
    EXPECT_TRUE(app()->tagValues().value(QStringLiteral("{KernelVersion}")).endsWith(QStringLiteral("(linux)")));
    EXPECT_EQ(app()->tagValues().value(QStringLiteral("{OS}")), QStringLiteral("Test OS 1.0"))
        << "the system information arrives after the application was made";
    quint16 counter = 1;
    EXPECT_EQ(app()->tagExpander().expand(QStringLiteral("{AppVersion} {OS}.log"), counter, QDateTime(), true),
              QStringLiteral("25.0 Test OS 1.0.log"))
        << "the log's name takes the application's tag values";
    EXPECT_EQ(QMetaType::type("ResCode"), QMetaType::type("ResultCode"));
}

TEST(Application, ModeTwoHidesThePointerOnce)
{
    // Qt keeps override pointers on a stack. Setting the mode twice must push just one, or a
    // single restore would leave the pointer hidden.
    app()->setMode(2, false);
    app()->setMode(2, false);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "no second blank pointer was stacked";
    // The restore above took away the pointer that the mode had set. Another is pushed so that
    // leaving the mode has one to remove.
    QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));

    QSignalSpy state(app(), &Framework::Application::applicationStateChanged);
    app()->setMode(0, true);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(state.count(), 1);
    // The default of 9 differs from the expected 0, so a mode that was not stored would be
    // noticed.
    EXPECT_EQ(SettingsXml::instance()->rootChild(QStringLiteral("general")).readUInt16({QStringLiteral("mode"), 9}), 0);
}

TEST(Application, ReloadSettingsReadsGeneralAndNotifies)
{
    QSignalSpy changed(app(), &Framework::Application::settingsChanged);
    // Written straight to the settings, so the application learns of it through the reload.
    SettingsXml::instance()->rootChild(QStringLiteral("general")).writeAttribute(QStringLiteral("mode"), 1);
    app()->reloadSettings();
    EXPECT_EQ(app()->mode(), 1);
    EXPECT_EQ(changed.count(), 1);
    // Puts the running mode back for the tests that follow.
    app()->setMode(0, false);
}

TEST(Application, RecentEntries)
{
    QTemporaryDir dir;
    // A settings file of its own keeps these entries out of the application's shared settings.
    SettingsXml settings(dir.filePath(QStringLiteral("s.xml")));
    SettingsXmlElement list = settings.rootChild(QStringLiteral("recent-files"));
    // Reads the children again at each call, so it shows the list as it is at that moment.
    auto texts = [&] {
        QStringList result;
        for (const SettingsXmlElement& e : list.children())
            result << e.text();
        return result;
    };
    for (int i = 1; i <= 6; ++i)
        app()->addRecentEntry(list, QStringLiteral("/img/%1.img").arg(i), QString(), 6);
    EXPECT_EQ(texts().size(), 6);
    // The limit counts the entries kept beside the new one. With 6, the seventh entry makes the
    // list seven long, and the eighth pushes out the oldest, /img/1.img.
    app()->addRecentEntry(list, QStringLiteral("/img/7.img"), QStringLiteral("Seven"), 6);
    EXPECT_EQ(texts().size(), 7);
    app()->addRecentEntry(list, QStringLiteral("/img/8.img"), QString(), 6);
    EXPECT_EQ(texts(), (QStringList{"/img/8.img", "/img/7.img", "/img/6.img", "/img/5.img", "/img/4.img", "/img/3.img",
                                    "/img/2.img"}));
    // A name already in the list moves to the front and the length stays the same. It keeps its
    // first title, so "other" is ignored.
    app()->addRecentEntry(list, QStringLiteral("/img/7.img"), QStringLiteral("other"), 6);
    EXPECT_EQ(texts().first(), QStringLiteral("/img/7.img"));
    EXPECT_EQ(texts().size(), 7);
    EXPECT_EQ(list.children().first().readString({QStringLiteral("title"), {}}), QStringLiteral("Seven"));
    // Names that differ by case are different files.
    app()->removeRecentEntry(list, QStringLiteral("/img/8.IMG"));
    EXPECT_TRUE(texts().contains(QStringLiteral("/img/8.img")));
    // The different case makes this a new entry, so /img/2.img drops off the end. Removing this
    // one and /img/8.img then leaves the five names checked below.
    app()->addRecentEntry(list, QStringLiteral("/IMG/7.IMG"), QString(), 6);
    EXPECT_EQ(texts().mid(0, 2), (QStringList{"/IMG/7.IMG", "/img/7.img"}));
    app()->removeRecentEntry(list, QStringLiteral("/IMG/7.IMG"));
    app()->removeRecentEntry(list, QStringLiteral("/img/8.img"));
    EXPECT_FALSE(texts().contains(QStringLiteral("/img/8.img")));
    EXPECT_EQ(texts(), (QStringList{"/img/7.img", "/img/6.img", "/img/5.img", "/img/4.img", "/img/3.img"}));
    // Saved with every change.
    SettingsXml again(dir.filePath(QStringLiteral("s.xml")));
    EXPECT_EQ(again.rootChild(QStringLiteral("recent-files")).children().size(), 5);
}

TEST(Application, SystemSuspendLogsOnlyChanges)
{
    auto& sleep = app()->platform().sleep;
    sleep.calls.clear();
    ApplicationLog::instance()->clear();
    // Suspend mode is expected to be on already, so nothing is logged. The call still reaches the
    // platform, which is why three calls are recorded for two log entries.
    app()->setSystemSuspend(true);
    EXPECT_EQ(ApplicationLog::instance()->rowCount(), 0);
    app()->setSystemSuspend(false);
    EXPECT_EQ(lastLogText(), QStringLiteral("System suspend mode is set OFF"));
    // 576 is 0x240, that is 0x200 + 0x40.
    EXPECT_EQ(ApplicationLog::instance()->topLevelAt(0)->flags(), 576u);
    app()->setSystemSuspend(true);
    EXPECT_EQ(lastLogText(), QStringLiteral("System suspend mode is set ON"));
    EXPECT_EQ(sleep.calls, (QList<bool>{true, false, true}));
}

TEST(Application, OnlineStateChangesAreLoggedAndAnnounced)
{
    auto& network = app()->platform().network;
    // Puts the fake back on-line and lets the application check again, so that its own state
    // follows, even if an assertion ends the test early.
    const auto restore = qScopeGuard([&] {
        network.online = true;
        app()->checkOnlineState();
    });
    ASSERT_TRUE(app()->isOnline());
    QSignalSpy announced(app(), &Framework::Application::onlineStateChanged);
    ApplicationLog::instance()->clear();
    // The check compares the platform's answer with the state held, and stays silent when they
    // agree.
    app()->checkOnlineState();
    EXPECT_EQ(announced.count(), 0) << "no change, no notice";
    EXPECT_EQ(ApplicationLog::instance()->rowCount(), 0);

    network.online = false;
    app()->checkOnlineState();
    EXPECT_FALSE(app()->isOnline());
    ASSERT_EQ(announced.count(), 1);
    // The first index picks the emitted signal, the second its argument.
    EXPECT_EQ(announced.at(0).at(0).toBool(), false);
    EXPECT_EQ(lastLogText(), QStringLiteral("Network is off-line"));
    EXPECT_EQ(ApplicationLog::instance()->topLevelAt(0)->type(), 0x800u);

    network.online = true;
    app()->checkOnlineState();
    EXPECT_TRUE(app()->isOnline());
    EXPECT_EQ(announced.count(), 2);
    EXPECT_EQ(lastLogText(), QStringLiteral("Network is on-line"));
}

TEST(Application, BootEnvironmentAndKernelState)
{
    auto& boot = app()->platform().boot;
    EXPECT_FALSE(app()->isBootEnvironment());
    // The answer is asked for at each call, so changing the fake shows at once.
    boot.boot = true;
    EXPECT_TRUE(app()->isBootEnvironment());
    boot.boot = false;

    EXPECT_FALSE(app()->isExecuting());
    EXPECT_FALSE(app()->isKernelBusy());
    auto* kernel = new Core::Kernel;
    app()->setProcessingKernel(kernel);
    // Work waiting in the queue makes the kernel busy but not yet executing, so the two questions
    // have different answers here.
    kernel->setQueueEmpty(false);
    EXPECT_FALSE(app()->isExecuting());
    EXPECT_TRUE(app()->isKernelBusy());
    kernel->setExecuting(true);
    EXPECT_TRUE(app()->isExecuting());
    app()->setProcessingKernel(nullptr);
    EXPECT_FALSE(app()->isKernelBusy());

    app()->addResult(0x02);
    app()->addResult(0x40);
    // Results gather as bits: 0x02 | 0x40 = 0x42. The mask leaves out bits that may have been
    // added before.
    EXPECT_EQ(app()->resultByte() & 0x42, 0x42);
}

TEST(Application, RestartReleasesTheInstanceBlockBeforeStartingTheProgram)
{
    auto& opener = app()->platform().opener;
    opener.started.clear();
    // Stays at -1 if the release is not called. 0 means that it ran before the program was
    // started, 1 that it ran after.
    int startedWhenReleased = -1;
    app()->setSingleInstanceRelease([&] { startedWhenReleased = opener.started.size(); });
    // The callback holds a reference to a local variable, so it has to be taken out before the
    // test returns.
    const auto restore = qScopeGuard([] { app()->setSingleInstanceRelease(nullptr); });
    // restart() quits the event loop it runs in.
    QTimer::singleShot(0, app(), [] { app()->restart(); });
    QCoreApplication::exec();
    EXPECT_EQ(startedWhenReleased, 0);
    ASSERT_EQ(opener.started.size(), 1);
    // The new program gets the full argument list, with the program name as its first item.
    EXPECT_EQ(opener.started.first(), QCoreApplication::arguments());
}

// Stands in for the part of the program that owns the update command, and counts how often the
// command is triggered. The command is found by its name, so the name registered here has to match
// the one the update notice asks for.
class UpdateCommander : public QObject, public IFeatureCommander {
public:
    UpdateCommander()
    {
        QAction* a = registerCommand({QStringLiteral("cmdCheckUpdates"), {}, {}, {}, {}, QStringLiteral("Check"), {}});
        connect(a, &QAction::triggered, this, [this] { ++checks; });
    }
    int checks = 0;
};

TEST(Application, UpdateNoticeAsksAndRunsTheUpdateCommand)
{
    UpdateCommander own;
    auto* commander = &own;
    app()->commanders().append(commander);
    // The commander is a local object. The guard is declared after it and so runs first, taking
    // the pointer off the list before the object is destroyed.
    auto restore = qScopeGuard([&] { app()->commanders().remove(commander); });
    auto& messages = app()->platform().messages;
    messages.shown.clear();
    // Has to be set before the notice, because the answer decides whether the command is run.
    messages.answer = QMessageBox::Yes;
    app()->setUpdateVersion(QStringLiteral("25.1.0"));
    app()->notifyUpdateAvailable();
    EXPECT_EQ(lastLogText(), QStringLiteral("The new update 25.1.0 is now available for download!"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown.first().buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(commander->checks, 1);
    EXPECT_TRUE(app()->updateVersion().isEmpty());
    // The first notice used up the version, so with none set this one reports that the program is
    // up to date.
    app()->notifyUpdateAvailable();
    EXPECT_EQ(lastLogText(), QStringLiteral("Current version is up to date"));
    // Later tests share this fake, so the agreeing answer is not left in place.
    messages.answer = QMessageBox::Ok;
}

TEST(Application, StartLoadsTheLogSettingsAndWritesTheirDefaults)
{
    const QString folder = app()->programFolder();
    // Without the element, start-up has no log settings to read and has to fall back on its
    // defaults and store them.
    SettingsXml::instance()->root().removeChildren(QStringLiteral("log"));
    app()->onStart();
    const QString logPath = QDir(folder).filePath(ApplicationIdentity::logFileName);
    EXPECT_EQ(ApplicationLog::instance()->logFileName(), logPath);
    EXPECT_TRUE(QFile::exists(logPath));

    // A second object on the same path reads what was saved to disk, not what the first one holds
    // in memory.
    SettingsXml reread(SettingsXml::instance()->path());
    SettingsXmlElement log = reread.rootChild(QStringLiteral("log"));
    EXPECT_EQ(log.readUInt16({QStringLiteral("attr"), 0}), 1);
    EXPECT_EQ(log.readString({QStringLiteral("file"), {}}), QStringLiteral("ondrel.log"));
    EXPECT_EQ(log.readChildText({QStringLiteral("path"), {}}), folder + QLatin1Char('/'));
}

TEST(Application, LogPathOptionOverridesTheSettings)
{
    QTemporaryDir dir;
    // The options count for as long as this object exists; it is not passed to the application.
    // Holding it by pointer lets the test end that in the middle.
    auto args = std::make_unique<CLI::Arguments>(QStringList{
        QStringLiteral("ondrel"), QStringLiteral("-logpath=") + dir.filePath(QStringLiteral("runs/run.log")),
        QStringLiteral("-clearlog")});
    SettingsXmlElement log = SettingsXml::instance()->rootChild(QStringLiteral("log"));
    log.writeAttribute(QStringLiteral("attr"), 1);
    log.child(QStringLiteral("path")).setText(QStringLiteral("/kept/"));
    app()->onStart();
    EXPECT_EQ(ApplicationLog::instance()->logFileName(), dir.filePath(QStringLiteral("runs/run.log")));
    EXPECT_TRUE(ApplicationLog::instance()->testAny(0x20));
    app()->save();
    // The option turned on 0x20 in the running log. Had that been saved, the stored word would be
    // 0x1 + 0x20 = 0x21.
    EXPECT_EQ(log.readUInt16({QStringLiteral("attr"), 0}), 1) << "clearlog leaves the stored word alone";
    EXPECT_EQ(log.readChildText({QStringLiteral("path"), {}}), QStringLiteral("/kept/")) << "logpath is not stored";
    // With the options gone, the next start takes the folder from the settings again.
    args.reset();
    log.child(QStringLiteral("path")).setText(app()->programFolder());
    // The option set this flag on the shared log, so it is cleared by hand for later tests.
    ApplicationLog::instance()->setFlag(0x20, false);
    app()->onStart();
    EXPECT_EQ(ApplicationLog::instance()->logFileName(), QDir(app()->programFolder()).filePath(QStringLiteral("ondrel.log")));
}

TEST(Application, ShowHelpReachesTheHelpController)
{
    // The key has to arrive unchanged, with the bar between its two parts.
    app()->showHelp(QStringLiteral("disk-images|mount"));
    EXPECT_EQ(FrameworkFakes::help().lastKey(), QStringLiteral("disk-images|mount"));
}

}

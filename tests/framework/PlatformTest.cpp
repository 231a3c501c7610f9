/*
 * Tests the Linux implementations of the platform interfaces against the real system. Temporary
 * folders take the place of the network links and of the program, config and data folders, the
 * environment is changed and put back, and process checks use a forked child or death tests. Each
 * test builds its own platform object, so the state they could share is that of the process, such
 * as its environment.
 */
#include "Kernel/KernelErrors.h"
#include "TestPrinters.h"
#include "platform/FrameworkPlatformLinux.h"
#include "platform/ProcessInfoLinux.h"
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A code reads as Linux says it, with the errno's name; the kernel's own
// codes and unknown ones keep the kernel's texts, and no text is the code's
// number (17, 145 and 206 once had none at all).
TEST(LinuxPlatform, CodesGetTheLinuxWordsOfTheirErrno)
{
    Platform::LinuxSystemErrorTexts texts;
    // The input is the kernel's code and not an errno: 5 gives EACCES, which is 13 on Linux, and
    // 17 gives EXDEV, which is 18. Looking the number up directly with strerror would give the
    // wrong words.
    const struct {
        quint32 code;
        const char* text;
    } cases[] = {
        {2, "No such file or directory (ENOENT)"},
        {5, "Permission denied (EACCES)"},
        {17, "Invalid cross-device link (EXDEV)"},
        {87, "Invalid argument (EINVAL)"},
        {145, "Directory not empty (ENOTEMPTY)"},
        {170, "Device or resource busy (EBUSY)"},
        {206, "File name too long (ENAMETOOLONG)"},
        {23, "A data error occurred on the medium."},
        {1110, "The medium in the drive may have changed."},
        {99999, "System error 99999."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts.errorText(c.code).toStdString(), c.text) << c.code;
}

TEST(LinuxPlatform, OnlineWhenALinkOtherThanTheLoopbackIsUp)
{
    const struct {
        const char* name;
        // Link name and the text of its state file; a null text makes the link's folder without
        // the file.
        QList<QPair<const char*, const char*>> links;
        bool online;
    } cases[] = {
        {"no links", {}, false},
        {"only the loopback, up", {{"lo", "up"}}, false},
        {"a wired link down", {{"lo", "unknown"}, {"eth0", "down"}}, false},
        {"a wireless link up", {{"lo", "unknown"}, {"eth0", "down"}, {"wlan0", "up\n"}}, true},
        {"a link without a state file", {{"eth0", nullptr}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        for (const auto& link : c.links) {
            // Same layout as /sys/class/net, a folder for each link with an operstate file in it.
            // The "up\n" case has the line end the kernel writes, so the text must be trimmed
            // before it is compared.
            ASSERT_TRUE(QDir(dir.path()).mkpath(QLatin1String(link.first)));
            if (!link.second)
                continue;
            // Closed at the end of each pass, which flushes the text before isOnline() reads the
            // folder.
            QFile state(dir.filePath(QLatin1String(link.first) + QStringLiteral("/operstate")));
            ASSERT_TRUE(state.open(QIODevice::WriteOnly));
            state.write(link.second);
        }
        EXPECT_EQ(Platform::LinuxNetworkState(dir.path()).isOnline(), c.online);
    }
}

TEST(LinuxPlatform, BootEnvironmentOnlyWithItsFlag)
{
    Platform::LinuxBootEnvironment boot;
    // The path has no say in the answer: both calls pass a different folder, and only the flag
    // changes the result.
    EXPECT_FALSE(boot.isBootEnvironment(QStringLiteral("x:/program files/kessa")));
    boot.setFlag(true);
    EXPECT_TRUE(boot.isBootEnvironment(QStringLiteral("/opt/ondrel")));
}

TEST(LinuxPlatform, MissingFilesAreReportedWithoutStartingAnything)
{
    QTemporaryDir dir;
    Platform::LinuxExternalOpener opener;
    // 2 means the file is missing from an existing folder, 3 that the folder is missing too.
    EXPECT_EQ(opener.openAddress(dir.filePath(QStringLiteral("missing.pdf"))), 2);
    EXPECT_EQ(opener.openAddress(dir.filePath(QStringLiteral("no/such/missing.pdf"))), 3);
}

TEST(LinuxPlatform, ProgramFolderIsTheExecutablesFolder)
{
    Platform::LinuxProgramPaths paths;
    EXPECT_EQ(paths.programFolder(), QCoreApplication::applicationDirPath());
}

TEST(LinuxPlatform, SettingsAndLogGoToTheUsersFoldersUnlessTheInstallIsPortable)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("program"));
    const QString config = dir.filePath(QStringLiteral("config"));
    const QString data = dir.filePath(QStringLiteral("data"));
    const char* const names[] = {"TOOLKIT_PROGRAM_FOLDER", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    QList<QByteArray> saved;
    for (const char* name : names)
        saved << qgetenv(name);
    // Also runs when an assertion leaves the test early. A null saved value means the variable was
    // not set, so it is removed again instead of being set to an empty one.
    const auto restore = qScopeGuard([&] {
        for (int i = 0; i < 3; ++i) {
            if (saved.at(i).isNull())
                qunsetenv(names[i]);
            else
                qputenv(names[i], saved.at(i));
        }
    });
    qputenv("TOOLKIT_PROGRAM_FOLDER", program.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    qputenv("XDG_DATA_HOME", data.toLocal8Bit());
    ASSERT_TRUE(QDir().mkpath(program));

    Platform::LinuxProgramPaths paths;
    EXPECT_FALSE(paths.isPortable());
    EXPECT_EQ(paths.settingsFolder(), config + QStringLiteral("/ondrel"));
    EXPECT_EQ(paths.dataFolder(), data + QStringLiteral("/ondrel"));

    // An empty file is enough: its presence in the program folder makes the install portable, and
    // its content does not matter.
    QFile settings(QDir(program).filePath(QStringLiteral("settings-ondrel.xml")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.close();
    // The same object answered false before the file was there, so the answer must be worked out
    // on each call and not kept.
    EXPECT_TRUE(paths.isPortable());
    EXPECT_EQ(paths.settingsFolder(), program);
    EXPECT_EQ(paths.dataFolder(), program);
}

// The single-instance block's owner that was killed but not yet reaped by its
// parent (a zombie) has ended: its block is free to take over.
TEST(LinuxPlatform, AProcessThatEndedNoLongerExistsBeforeItIsReaped)
{
    const Platform::LinuxProcessInfo processes;
    EXPECT_TRUE(processes.processExists(processes.currentProcessId()));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit skips the exit handlers and stream buffers copied from the parent, which would
    // otherwise run or be written twice.
    if (child == 0)
        ::_exit(0);
    // Reaps the child on every way out of the test, so no zombie stays behind.
    const auto reap = qScopeGuard([child] { ::waitpid(child, nullptr, 0); });
    // Returns once the child has ended, and leaves it unreaped.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
    // The process id is still taken at this point, and kill(pid, 0) would succeed for a zombie, so
    // the check has to look at the process state.
    EXPECT_FALSE(processes.processExists(child));
}

// The first request to end reaches the program's handler; a second one, when
// the first has not ended the run, ends the process at once.
TEST(LinuxPlatformDeathTest, ASecondTerminationRequestEndsTheProcess)
{
    // This style starts the test program afresh for each death test instead of only forking, so
    // the child does not inherit a process with threads in an unknown state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto requestsHandled = [](int requests) {
        QObject context;
        int handled = 0;
        // The requests are raised before the event loop runs, so with two of them the second
        // arrives while the first is still waiting to be handled.
        Platform::watchTerminationRequests(&context, [&handled] { ++handled; });
        for (int i = 0; i < requests; ++i)
            ::raise(SIGTERM);
        // The wait runs the event loop until the handler was called, and the exit code carries the
        // count to the parent. After five seconds without a call it is 0, which fails the first
        // expectation below.
        std::_Exit(QTest::qWaitFor([&handled] { return handled > 0; }, 5000) ? handled : 0);
    };
    EXPECT_EXIT(requestsHandled(1), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(requestsHandled(2), ::testing::KilledBySignal(SIGTERM), "");
}

}

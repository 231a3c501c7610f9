/*
 * Runs LinuxPowerControl against shell scripts posing as systemd-inhibit, so each table row
 * decides whether the sleep lock is taken and which problem text is expected.
 */
#include "platform/PowerControl.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Puts a stand-in of the lock tool first on PATH while it lives.
struct InhibitTool {
    QTemporaryDir dir;
    // Read by the member initializer, before the constructor body replaces PATH.
    QByteArray previousPath = qgetenv("PATH");
    explicit InhibitTool(const QByteArray& script)
    {
        if (!script.isEmpty()) {
            QFile tool(dir.filePath(QStringLiteral("systemd-inhibit")));
            tool.open(QIODevice::WriteOnly);
            tool.write("#!/bin/sh\n" + script);
            // Closed before use: the script must be flushed, and Linux refuses to execute a file
            // still open for writing.
            tool.close();
            tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // PATH becomes this directory alone, so an empty script leaves no tool to find, and
        // scripts need absolute paths such as /bin/sleep.
        qputenv("PATH", dir.path().toLocal8Bit());
    }
    ~InhibitTool() { qputenv("PATH", previousPath); }
};

}

// A lock that cannot be taken is reported with the tool's reason instead of
// passing as held; a held lock is given back.
TEST(PowerControl, KeepAwakeRequestSaysWhetherItHolds)
{
    struct Case {
        const char* what;
        QByteArray script;
        bool held;
        const char* problem;
    };
    const Case cases[] = {
        {"no login manager", "echo 'Failed to connect to bus: No such file or directory' >&2\nexit 1\n", false,
         "systemd-inhibit: Failed to connect to bus: No such file or directory"},
        {"ends without a word", "exit 3\n", false, "systemd-inhibit: ended with exit code 3"},
        {"tool missing", "", false, "systemd-inhibit: "},
        {"lock held", "exec /bin/sleep 30\n", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before power, hence destroyed after it: PATH and the script outlast the lock's
        // holder.
        InhibitTool tool(c.script);
        NodesPlatform::LinuxPowerControl power(QStringLiteral("Test"), QStringLiteral("testing"));
        EXPECT_EQ(power.setSleepAllowed(false), c.held);
        if (!c.held) {
            EXPECT_TRUE(power.sleepProblem().startsWith(QLatin1String(c.problem))) << power.sleepProblem().toStdString();
        }
        EXPECT_EQ(power.sleepProblem().isEmpty(), c.held);
        // Allowing sleep succeeds in the rows where no lock was held as well.
        EXPECT_TRUE(power.setSleepAllowed(true));
    }
}

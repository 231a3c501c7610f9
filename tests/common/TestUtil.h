#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

#include <gtest/gtest.h>

namespace TestUtil {

// Runs the event loop until cond() holds or timeoutMs passes; true when it held.
// The time is scaled by Scaled().
bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 5000);

// A wait in milliseconds stretched by TOOLKIT_TEST_TIME_SCALE (a whole number,
// 1 unless set): sanitizer builds on a busy machine run many times slower.
int Scaled(int milliseconds);

// Folder of the public test images beside the checkout, or empty when absent.
QString SharedTestDataDir();

// True when the program is found on PATH (or in /usr/sbin, /sbin).
bool ToolAvailable(const QString& program);

// True under CI (environment variable CI is "true"), where every fixture tool
// has been installed and a missing one is a failure, not a skip.
bool RunningUnderCi();

// A peer tool run as a cross-check: its standard output when it ended
// cleanly (exit 0), else what went wrong (did not start or end, crashed,
// exit code and the end of its messages).
struct PeerRun {
    bool clean = false;
    QString output;
    QString failure;
};
PeerRun RunPeer(const QString& program, const QStringList& arguments, int timeoutMs = 60000);

// A peer that did not run cleanly is reported, never taken as the answer:
// the test's "peer" property and a "[   PEER   ] not compared with ..." line.
void PeerNotCompared(const QString& peer, const QString& failure);

}

// Skips the test when a fixture tool is missing, saying which package brings
// it; under CI the same condition fails the test, so that a missing oracle
// never passes silently.
#define TOOLKIT_REQUIRE_TOOL(program, package)                                              \
    do {                                                                                    \
        if (!TestUtil::ToolAvailable(QStringLiteral(program))) {                            \
            if (TestUtil::RunningUnderCi())                                                 \
                FAIL() << program " is missing under CI (Debian package " package ")";      \
            else                                                                            \
                GTEST_SKIP() << program " is not installed (Debian package " package ")";   \
        }                                                                                   \
    } while (0)

// The same for any other precondition that CI must meet (fixture folder built ...).
#define TOOLKIT_REQUIRE(condition, why)                                                     \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            if (TestUtil::RunningUnderCi())                                                 \
                FAIL() << "under CI: " << why;                                              \
            else                                                                            \
                GTEST_SKIP() << why;                                                        \
        }                                                                                   \
    } while (0)

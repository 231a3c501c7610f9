/*
 * Helpers that let tests wait, find their data and tools, and run other programs as a cross-check.
 * Scaled() is the common clock: WaitFor and the end-of-run limit in RunPeer both go through it, so
 * one environment variable stretches them together. RunPeer reports trouble in its result instead
 * of failing the test, and PeerNotCompared can then record that text.
 */
#include "TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <iostream>

namespace TestUtil {

int Scaled(int milliseconds)
{
    bool ok = false;
    const int scale = qEnvironmentVariableIntValue("TOOLKIT_TEST_TIME_SCALE", &ok);
    // An unset, non-numeric or below-2 scale leaves the time as it is; a scale of 4 turns 5000
    // into 20000.
    return ok && scale > 1 ? milliseconds * scale : milliseconds;
}

bool WaitFor(const std::function<bool()>& cond, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    const qint64 limit = Scaled(timeoutMs);
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!cond()) {
        if (timer.elapsed() > limit)
            return false;
        // Queued calls and timers of this thread run here; without it a condition that depends on
        // them would not come true.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QString SharedTestDataDir()
{
#ifdef TEST_SHARED_DIR
    QDir dir(QStringLiteral(TEST_SHARED_DIR "/testdata/public"));
    if (dir.exists())
        return dir.absolutePath();
#endif
    return QString();
}

bool ToolAvailable(const QString& program)
{
    if (!QStandardPaths::findExecutable(program).isEmpty())
        return true;
    return !QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty();
}

bool RunningUnderCi()
{
    // Exact match: a value such as "1" does not count.
    return qgetenv("CI") == "true";
}

PeerRun RunPeer(const QString& program, const QStringList& arguments, int timeoutMs)
{
    PeerRun run;
    const QString call = (QStringList{program} << arguments).join(QLatin1Char(' '));
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        run.failure = QStringLiteral("%1 did not start").arg(call);
        return run;
    }
    // A peer that reads standard input sees its end at once instead of waiting until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(Scaled(timeoutMs))) {
        process.kill();
        // Collects the killed process, so that it is not still running when the QProcess is
        // destroyed.
        process.waitForFinished(1000);
        run.failure = QStringLiteral("%1 did not end in %2 s").arg(call).arg(Scaled(timeoutMs) / 1000);
        return run;
    }
    // Only the last 400 characters are kept, where tools usually put the final error.
    const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed().right(400);
    // Tested before the exit code, which means nothing after a crash.
    if (process.exitStatus() != QProcess::NormalExit)
        run.failure = QStringLiteral("%1 crashed: %2").arg(call, said);
    else if (process.exitCode() != 0)
        run.failure = QStringLiteral("%1 ended with %2: %3").arg(call).arg(process.exitCode()).arg(said);
    else
        run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.clean = run.failure.isEmpty();
    return run;
}

void PeerNotCompared(const QString& peer, const QString& failure)
{
    ::testing::Test::RecordProperty("peer", failure.toStdString());
    std::cout << "[   PEER   ] not compared with " << peer.toStdString() << ": " << failure.toStdString() << std::endl;
}

}

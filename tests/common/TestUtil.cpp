#include "TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

namespace TestUtil {

int Scaled(int milliseconds)
{
    bool ok = false;
    const int scale = qEnvironmentVariableIntValue("TOOLKIT_TEST_TIME_SCALE", &ok);
    return ok && scale > 1 ? milliseconds * scale : milliseconds;
}

bool WaitFor(const std::function<bool()>& cond, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    const qint64 limit = Scaled(timeoutMs);
    while (!cond()) {
        if (timer.elapsed() > limit)
            return false;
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
    return qgetenv("CI") == "true";
}

}

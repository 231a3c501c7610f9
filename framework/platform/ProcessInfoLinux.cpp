#include "platform/ProcessInfoLinux.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace Platform {

namespace {
IProcessInfo* g_info = nullptr;
}

IProcessInfo& processInfo()
{
    static LinuxProcessInfo linuxInfo;
    return g_info ? *g_info : linuxInfo;
}

void setProcessInfo(IProcessInfo* info)
{
    g_info = info;
}

qint64 LinuxProcessInfo::currentProcessId() const
{
    return ::getpid();
}

bool LinuxProcessInfo::processExists(qint64 pid) const
{
    if (pid <= 0)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

quint64 LinuxProcessInfo::processStartTicks(qint64 pid) const
{
    // Field 22 of /proc/<pid>/stat.
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    // The command name may hold blanks and parentheses: count fields after the last ')'.
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // Fields after the name start with field 3 (state).
    return fields.size() > 19 ? fields.at(19).toULongLong() : 0;
}

bool LinuxProcessInfo::hasThreadNamed(const QByteArray& prefix) const
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (ids.isEmpty())
        return true;
    for (const QString& id : ids) {
        QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(prefix))
            return true;
    }
    return false;
}

bool LinuxProcessInfo::isAdministrator() const
{
    return ::geteuid() == 0;
}

}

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

namespace {

// The fields of /proc/<pid>/stat after the command name, from field 3 (the
// state) on; empty when the file cannot be read.
QList<QByteArray> statFields(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = file.readAll();
    // The command name may hold blanks and parentheses: count fields after the last ')'.
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 2).split(' ');
}

}

quint32 LinuxProcessInfo::userId() const
{
    return ::getuid();
}

bool LinuxProcessInfo::processExists(qint64 pid) const
{
    if (pid <= 0)
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    // A zombie still answers the signal test, but it has ended: only its
    // parent's wait keeps it listed.
    const QList<QByteArray> fields = statFields(pid);
    return fields.isEmpty() || (fields.first() != "Z" && fields.first() != "X");
}

quint64 LinuxProcessInfo::processStartTicks(qint64 pid) const
{
    // Field 22 of /proc/<pid>/stat.
    const QList<QByteArray> fields = statFields(pid);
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

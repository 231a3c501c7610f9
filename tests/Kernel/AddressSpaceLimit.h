#pragma once

// Work run under a bound on the process's address space, for tests that show
// a header's sizes cost no memory: the child of a death test calls it.

#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

#include <functional>

namespace TestLimits {

// Runs the work in a child process whose address space may grow by 1 GiB at
// most; the child ends with 0 when the work returns.
inline void WithinOneGibibyte(const std::function<void()>& work)
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return;
    const rlim_t now = rlim_t(statm.readAll().split(' ').value(0).toULongLong()) * 4096;
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = now + (rlim_t(1) << 30);
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        _exit(2);
    work();
    _exit(0);
}

} // namespace TestLimits

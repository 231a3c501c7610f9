#pragma once

// What the input/output benchmarks share: whole processes timed the same way
// for our side and the peer's (optionally held to some processors), medians
// of paired rounds, and the page-cache state of a file made the same for both.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Bench {

// A peer tool, also where root's tools live when PATH leaves them out.
inline QString Tool(const QString& name)
{
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                 QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

struct Run {
    bool ok = false;
    double seconds = 0;      // wall time from fork to exit
    double cpuSeconds = 0;   // user + system time of the process and its threads
    double peakRssMiB = 0;   // the largest resident set the process had
};

// Runs program with args, its standard output into outputPath when given
// (else /dev/null), on the processors in cpus when given.
inline Run RunProcess(const QString& program, const QStringList& args, const QString& outputPath = QString(),
                      const cpu_set_t* cpus = nullptr)
{
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString& arg : args)
        storage.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    const QByteArray output = outputPath.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(outputPath);

    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        if (cpus)
            sched_setaffinity(0, sizeof *cpus, cpus);
        const int out = open(output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDWR);
        if (out < 0 || null < 0)
            _exit(126);
        dup2(out, 1);
        dup2(null, 2);
        dup2(null, 0);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakRssMiB = double(usage.ru_maxrss) / 1024;   // kilobytes on Linux
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

inline double Min(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

inline double Max(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Seconds a peer takes only to start and end (args that do no work, such as
// asking for its version); negative when it failed. Where our side runs
// in-process it pays no such cost, so the peer's time less this is the work
// both sides are compared on.
inline double StartSeconds(const QString& program, const QStringList& args)
{
    const Run run = RunProcess(program, args);
    return run.ok ? run.seconds : -1;
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Paired rounds of our process against the peer's, the order alternating so
// that neither side always runs after the other; the first pair warms both
// and is not counted. False as soon as a run failed.
struct Paired {
    std::vector<double> ratios, ourSeconds, theirSeconds;
};
template <typename Ours, typename Theirs> bool RunPaired(int rounds, Ours ours, Theirs theirs, Paired* paired)
{
    for (int round = 0; round <= rounds; ++round) {
        Run a, b;
        if (round % 2 == 0) {
            a = ours();
            b = theirs();
        } else {
            b = theirs();
            a = ours();
        }
        if (!a.ok || !b.ok)
            return false;
        if (round == 0)
            continue;
        paired->ratios.push_back(a.seconds / b.seconds);
        paired->ourSeconds.push_back(a.seconds);
        paired->theirSeconds.push_back(b.seconds);
    }
    return true;
}

// The first count processors this process may use.
inline cpu_set_t FirstProcessors(int count)
{
    cpu_set_t mine;
    CPU_ZERO(&mine);
    sched_getaffinity(0, sizeof mine, &mine);
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
        if (CPU_ISSET(cpu, &mine)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    return chosen;
}

inline int ProcessorCount()
{
    cpu_set_t mine;
    CPU_ZERO(&mine);
    return sched_getaffinity(0, sizeof mine, &mine) == 0 ? CPU_COUNT(&mine) : 1;
}

// Reads a file (or device) to its end, so that its pages are in the page cache.
inline void WarmCache(const QString& path)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return;
    std::vector<char> buffer(1 << 20);
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
    close(fd);
}

// Drops a file's (or device's) clean pages from the page cache.
inline void DropCache(const QString& path)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

// Files and bytes a program wrote under an output folder.
struct Totals {
    quint64 files = 0;
    quint64 bytes = 0;
};

inline Totals CountOutput(const QString& dir)
{
    Totals totals;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++totals.files;
        totals.bytes += quint64(it.fileInfo().size());
    }
    return totals;
}

// An empty output folder and nothing dirty to write back, before a timed run.
inline bool PrepareOutput(const QString& dir)
{
    QDir(dir).removeRecursively();
    sync();
    return QDir().mkpath(dir);
}

// A QTemporaryDir template for scratch files of about bytes in all: in
// /dev/shm when it has room for them with a quarter to spare, so that
// neither side of a race waits on the disk's write-back; else the temporary
// folder.
inline QString ScratchTemplate(const QString& name, qint64 bytes)
{
    const QString shm = QStringLiteral("/dev/shm");
    const QStorageInfo memory(shm);
    const bool room = QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() && memory.isValid()
                      && memory.bytesAvailable() > bytes + bytes / 4;
    return (room ? shm : QDir::tempPath()) + QLatin1Char('/') + name + QStringLiteral("-XXXXXX");
}

} // namespace Bench

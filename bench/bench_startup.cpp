// Start-up of Ondrel against a bare Qt Widgets program, in the same run, with
// an empty device list: time from process start to the main window shown,
// time to the moment the event loop went idle after that (the last sleep
// before 200 ms without waking) and the processor time used until then, and
// Ondrel's peak memory. Both are whole processes on the offscreen display,
// started alike, with settings and log folders of the benchmark's own (the
// warm-up start writes the settings a first start leaves, so the rounds time
// the usual start, never the user's settings). The two take turns at going
// first; each figure is the median of the rounds' ratios, ours over the bare
// program's, with their least and greatest; the seconds are medians.
//   BENCH startup ratio_to_bare_qt=<shown> min=<> max=<> idle_ratio=<> cpu_ratio=<> rss_mb=<peak>
//         ondrel_s=<> bare_qt_s=<> ondrel_idle_ms=<> bare_idle_ms=<> ondrel_cpu_ms=<> bare_cpu_ms=<> rounds=<>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct Sample {
    double ms = -1;
    double idleMs = -1;
    double cpuMs = -1;
    double rssMb = 0;
};

// Starts the program, reads its "<NAME> shown <ns>" and "<NAME> idle <ns> cpu
// <ns>" lines, ends it with SIGTERM when it does not end by itself, and takes
// its peak memory. Each program keeps its own settings under home.
Sample runOnce(const char* program, const std::string& home)
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    const long long started = monotonicNs();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        const int devnull = open("/dev/null", 1);
        if (devnull >= 0)
            dup2(devnull, 2);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("ONDREL_REPORT_SHOWN", "1", 1);
        setenv("ONDREL_NO_DEVICES", "1", 1);
        setenv("ONDREL_MESSAGE_ANSWER", "default", 1);
        // Settings and log go to the user's folders unless the program folder holds them.
        setenv("TOOLKIT_PROGRAM_FOLDER", (home + "/program").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("ONDREL_INSTANCE_KEY", ("ondrel-bench-" + std::to_string(getpid())).c_str(), 1);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    Sample sample;
    std::string text;
    char buffer[256];
    ssize_t got;
    pollfd wait{out[0], POLLIN, 0};
    // A program that never shows its window or never goes idle fails the round after 30 s.
    while (text.find(" cpu ") == std::string::npos && poll(&wait, 1, 30000) > 0
           && (got = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(got));
    const size_t at = text.find(" shown ");
    const size_t idle = text.find(" idle ");
    const size_t cpu = text.find(" cpu ");
    if (at != std::string::npos && idle != std::string::npos && cpu != std::string::npos) {
        sample.ms = double(std::atoll(text.c_str() + at + 7) - started) / 1e6;
        sample.idleMs = double(std::atoll(text.c_str() + idle + 6) - started) / 1e6;
        sample.cpuMs = double(std::atoll(text.c_str() + cpu + 5)) / 1e6;
    }
    kill(pid, SIGTERM);
    close(out[0]);
    int status = 0;
    rusage usage{};
    // A program that does not end within 10 s of SIGTERM fails the round.
    pid_t ended = 0;
    for (int waited = 0; waited < 1000 && (ended = wait4(pid, &status, WNOHANG, &usage)) == 0; ++waited)
        usleep(10000);
    if (ended != pid) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
        sample.ms = -1;
    }
    sample.rssMb = double(usage.ru_maxrss) / 1024.0;
    return sample;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}

int main()
{
    char folderTemplate[] = "/tmp/bench-startup-XXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    if (!folder) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string oursHome = std::string(folder) + "/ondrel", bareHome = std::string(folder) + "/bare";
    std::vector<double> ours, bare, ratios, idleRatios, cpuRatios, oursIdle, bareIdle, oursCpu, bareCpu;
    double peak = 0;
    const int rounds = 15;
    // One warm-up each, not counted: it fills the caches and writes the
    // settings a first start leaves. Then the two take turns at going first.
    runOnce(ONDREL_BINARY, oursHome);
    runOnce(BARE_BINARY, bareHome);
    for (int round = 1; round <= rounds; ++round) {
        Sample o, b;
        if (round % 2 == 0) {
            o = runOnce(ONDREL_BINARY, oursHome);
            b = runOnce(BARE_BINARY, bareHome);
        } else {
            b = runOnce(BARE_BINARY, bareHome);
            o = runOnce(ONDREL_BINARY, oursHome);
        }
        if (o.ms < 0 || b.ms < 0) {
            std::fprintf(stderr, "bench_startup: a program did not report its window shown and idle\n");
            return 1;
        }
        ours.push_back(o.ms);
        bare.push_back(b.ms);
        ratios.push_back(o.ms / b.ms);
        idleRatios.push_back(o.idleMs / b.idleMs);
        cpuRatios.push_back(o.cpuMs / b.cpuMs);
        oursIdle.push_back(o.idleMs);
        bareIdle.push_back(b.idleMs);
        oursCpu.push_back(o.cpuMs);
        bareCpu.push_back(b.cpuMs);
        peak = std::max(peak, o.rssMb);
    }
    const std::string cleanup = std::string("rm -rf '") + folder + "'";
    if (std::system(cleanup.c_str()) != 0)
        std::fprintf(stderr, "bench_startup: could not remove %s\n", folder);
    std::printf("BENCH startup ratio_to_bare_qt=%.2f min=%.2f max=%.2f idle_ratio=%.2f cpu_ratio=%.2f rss_mb=%.1f "
                "ondrel_s=%.4f bare_qt_s=%.4f ondrel_idle_ms=%.1f bare_idle_ms=%.1f ondrel_cpu_ms=%.1f "
                "bare_cpu_ms=%.1f rounds=%d\n",
                median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), median(idleRatios), median(cpuRatios), peak,
                median(ours) / 1000, median(bare) / 1000, median(oursIdle), median(bareIdle), median(oursCpu),
                median(bareCpu), rounds);
    return 0;
}

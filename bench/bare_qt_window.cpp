// The yardstick of the start-up benchmark: the smallest Qt Widgets program
// that shows an empty main window. Prints "BARE shown <monotonic ns>" when
// the window is shown, and "BARE idle <monotonic ns> cpu <ns>" once its event
// loop has slept for 200 ms (the moment it went to sleep and the processor
// time used until then), then ends. The same rule as Ondrel's unattended report.

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMainWindow>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace {

long long Ns(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

std::atomic<long long> sleepingSince{0};
std::atomic<long long> cpuWhenAsleep{0};

class Window : public QMainWindow {
protected:
    void showEvent(QShowEvent* event) override
    {
        QMainWindow::showEvent(event);
        std::printf("BARE shown %lld\n", Ns(CLOCK_MONOTONIC));
        std::fflush(stdout);
        auto* loop = QAbstractEventDispatcher::instance();
        connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, [] {
            cpuWhenAsleep = Ns(CLOCK_PROCESS_CPUTIME_ID);
            sleepingSince = Ns(CLOCK_MONOTONIC);
        });
        connect(loop, &QAbstractEventDispatcher::awake, this, [] { sleepingSince = 0; });
        std::thread([] {
            long long since = 0;
            while ((since = sleepingSince.load()) == 0 || Ns(CLOCK_MONOTONIC) - since < 200000000)
                usleep(10000);
            std::printf("BARE idle %lld cpu %lld\n", since, cpuWhenAsleep.load());
            std::fflush(stdout);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }).detach();
    }
};

}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window window;
    window.resize(800, 600);
    window.show();
    return app.exec();
}

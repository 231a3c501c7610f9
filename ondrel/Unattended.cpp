#include "Unattended.h"

#include "Message.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QPointer>
#include <QSocketNotifier>
#include <QTextDocumentFragment>
#include <QWidget>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <thread>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Unattended {

namespace {

class AnsweringPresenter : public Message::Presenter {
public:
    explicit AnsweringPresenter(const QString& answer) : m_answer(answer) {}

    void run(Message& box) override
    {
        const QString text = QTextDocumentFragment::fromHtml(box.text()).toPlainText();
        std::fprintf(stderr, "MESSAGE [%s] %s\n", qPrintable(box.windowTitle()), qPrintable(text));
        std::fflush(stderr);
        for (QAbstractButton* button : box.buttons()) {
            const QString name = buttonName(box.standardButton(button));
            if (!name.isEmpty() && name.compare(m_answer, Qt::CaseInsensitive) == 0) {
                button->click();
                return;
            }
        }
    }

private:
    static QString buttonName(QMessageBox::StandardButton button)
    {
        switch (button) {
        case QMessageBox::Ok: return QStringLiteral("Ok");
        case QMessageBox::Cancel: return QStringLiteral("Cancel");
        case QMessageBox::Yes: return QStringLiteral("Yes");
        case QMessageBox::No: return QStringLiteral("No");
        case QMessageBox::Abort: return QStringLiteral("Abort");
        case QMessageBox::Retry: return QStringLiteral("Retry");
        case QMessageBox::Ignore: return QStringLiteral("Ignore");
        case QMessageBox::Help: return QStringLiteral("Help");
        default: return QString();
        }
    }

    QString m_answer;
};

int g_signalPipe[2] = {-1, -1};

long long clockNs(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Work still queued after the window shows (deferred building, worker results)
// wakes the loop again; a sleep this long means there is none left.
constexpr long long kQuietNs = 200000000;
std::atomic<long long> g_asleepSince{0};   // 0 while the loop is awake
std::atomic<long long> g_cpuAtSleep{0};

void reportIdle()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [] {
        g_cpuAtSleep = clockNs(CLOCK_PROCESS_CPUTIME_ID);
        g_asleepSince = clockNs(CLOCK_MONOTONIC);
    });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [] { g_asleepSince = 0; });
    std::thread([] {
        for (;;) {
            ::usleep(10000);
            const long long since = g_asleepSince.load();
            if (since != 0 && clockNs(CLOCK_MONOTONIC) - since >= kQuietNs) {
                std::printf("ONDREL idle %lld cpu %lld\n", since, g_cpuAtSleep.load());
                std::fflush(stdout);
                return;
            }
        }
    }).detach();
}

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

}

void installMessageAnswers()
{
    if (!qEnvironmentVariableIsSet("ONDREL_MESSAGE_ANSWER"))
        return;
    static AnsweringPresenter presenter(qEnvironmentVariable("ONDREL_MESSAGE_ANSWER"));
    Message::setPresenter(&presenter);
}

void windowShown(QWidget* mainWindow)
{
    static bool reported = false;
    if (reported || !qEnvironmentVariableIsSet("ONDREL_REPORT_SHOWN"))
        return;
    reported = true;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("ONDREL shown %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    reportIdle();
}

void closeOnTermination(QWidget* mainWindow)
{
    if (g_signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, mainWindow);
    QPointer<QWidget> window(mainWindow);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [window] {
        char byte;
        [[maybe_unused]] ssize_t got = ::read(g_signalPipe[0], &byte, 1);
        if (window)
            window->close();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

}

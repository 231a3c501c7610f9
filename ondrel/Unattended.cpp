#include "Unattended.h"

#include "Message.h"
#include "platform/TerminationSignals.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QPointer>
#include <QTextDocumentFragment>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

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

long long monotonicNs()
{
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

long long processCpuNs()
{
    return static_cast<long long>(std::clock() * (1e9 / CLOCKS_PER_SEC));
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
        g_cpuAtSleep = processCpuNs();
        g_asleepSince = monotonicNs();
    });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [] { g_asleepSince = 0; });
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const long long since = g_asleepSince.load();
            if (since != 0 && monotonicNs() - since >= kQuietNs) {
                std::printf("ONDREL idle %lld cpu %lld\n", since, g_cpuAtSleep.load());
                std::fflush(stdout);
                return;
            }
        }
    }).detach();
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
    // The monotonic clock, as the start-up benchmark reads it.
    std::printf("ONDREL shown %lld\n", monotonicNs());
    std::fflush(stdout);
    reportIdle();
}

void closeOnTermination(QWidget* mainWindow)
{
    QPointer<QWidget> window(mainWindow);
    Platform::watchTerminationRequests(mainWindow, [window] {
        if (window)
            window->close();
    });
}

}

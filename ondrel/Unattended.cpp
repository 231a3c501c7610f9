#include "Unattended.h"

#include "Message.h"
#include "platform/TerminationSignals.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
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
        if (m_answer.compare(QLatin1String("show"), Qt::CaseInsensitive) == 0) {
            box.exec();
            return;
        }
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

bool g_terminationRequested = false;

// As Escape closes them, so that each question gets its cancel answer; one
// that ignores Escape is rejected.
void closeDialogs()
{
    QList<QPointer<QDialog>> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            dialogs << dialog;
    }
    for (const QPointer<QDialog>& dialog : dialogs) {
        if (!dialog || !dialog->isVisible())
            continue;
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog, &escape);
        if (dialog && dialog->isVisible())
            dialog->reject();
    }
}

void endRun(const QPointer<QWidget>& window)
{
    g_terminationRequested = true;
    // First, so that every event loop ends, also the modal ones still open
    // and any that closing opens (a question returns its default at once).
    QCoreApplication::quit();
    closeDialogs();
    // The normal way, which saves the window's state; a refusal (tasks still
    // queued, a view that keeps its edits) no longer keeps the run alive.
    if (window)
        window->close();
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

void endOnTermination(QWidget* mainWindow)
{
    QPointer<QWidget> window(mainWindow);
    QObject* context = mainWindow ? static_cast<QObject*>(mainWindow) : QCoreApplication::instance();
    Platform::watchTerminationRequests(context, [window] { endRun(window); });
}

bool terminationRequested()
{
    return g_terminationRequested;
}

}

#include "Unattended.h"

#include "Message.h"
#include "platform/TerminationSignals.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTextDocumentFragment>
#include <QWidget>

#include <chrono>
#include <cstdio>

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
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("ONDREL shown %lld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fflush(stdout);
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

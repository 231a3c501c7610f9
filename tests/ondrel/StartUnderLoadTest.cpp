// Many starts of the real ondrel binary on an X display of the test's own,
// several at once: each start must answer what a user does at its first
// window. A thread that touched Qt before the application object existed
// made itself Qt's main thread; the window was then drawn but the display's
// events never woke it.

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>
#include <vector>

namespace {

// An Xvfb server of its own; it picks a free display number and says which.
// It never resets: a server that resets when its last client leaves refuses
// the next one meanwhile.
class OwnDisplay {
public:
    OwnDisplay()
    {
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!m_server.waitForStarted(TestUtil::Scaled(5000)))
            return;
        QByteArray said;
        QElapsedTimer clock;
        clock.start();
        while (!said.contains('\n') && clock.elapsed() < TestUtil::Scaled(15000)) {
            m_server.waitForReadyRead(100);
            said += m_server.readAllStandardOutput();
        }
        const QByteArray number = said.trimmed();
        if (!number.isEmpty())
            m_name = QStringLiteral(":") + QString::fromLatin1(number);
    }
    ~OwnDisplay()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        m_server.waitForFinished(2000);
    }
    QString name() const { return m_name; }
    QString problem() const { return QString::fromLocal8Bit(m_server.readAllStandardError()); }

private:
    mutable QProcess m_server;
    QString m_name;
};

// xdotool's answer; empty when it failed or did not end in time.
QString xdotool(const QString& display, const QStringList& arguments)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(TestUtil::Scaled(5000))) {
        tool.kill();
        tool.waitForFinished(2000);
        return QString();
    }
    return tool.exitCode() == 0 ? QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed() : QString();
}

// One start of "ondrel -version" on the display: its box is shown, found by
// the process id and answered with Return, as a user presses it; the run
// must then end.
class Start {
public:
    Start(const QString& display, int number) : m_display(display), m_number(number)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("TOOLKIT_PROGRAM_FOLDER"), m_folder.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_folder.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("ONDREL_INSTANCE_KEY"),
                   QStringLiteral("ondrel-start-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        env.insert(QStringLiteral("ONDREL_NO_DEVICES"), QStringLiteral("1"));
        // The display of its own has no session bus. Without an address the
        // D-Bus library starts one by forking from a busy process and
        // allocating in the child before exec, which deadlocks under the
        // address sanitizer's allocator; a desktop always names its bus.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        // The box's text goes to standard error, then the box waits for its answer.
        env.insert(QStringLiteral("ONDREL_MESSAGE_ANSWER"), QStringLiteral("show"));
        m_program.setProcessEnvironment(env);
        m_program.start(QStringLiteral(ONDREL_BINARY), {QStringLiteral("-version")});
    }
    ~Start()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(5000);
        }
    }

    // Waits for the box on the display; false when the run shows none.
    bool waitForBox()
    {
        if (!m_program.waitForStarted(TestUtil::Scaled(5000)))
            return false;
        const QString pid = QString::number(m_program.processId());
        QElapsedTimer clock;
        clock.start();
        while (m_window.isEmpty() && m_program.state() == QProcess::Running
               && clock.elapsed() < TestUtil::Scaled(30000)) {
            m_program.waitForReadyRead(100);
            m_errors += QString::fromLocal8Bit(m_program.readAllStandardError());
            if (m_errors.contains(QLatin1String("Version: ")))
                m_window = xdotool(m_display, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--pid"), pid})
                               .section(QLatin1Char('\n'), 0, 0);
        }
        return !m_window.isEmpty();
    }

    // Presses Return in the box; empty when the run then ended as it should,
    // else what went wrong.
    QString answer()
    {
        bool answered = false;
        if (!m_window.isEmpty()) {
            xdotool(m_display, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window});
            xdotool(m_display, {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Return")});
            answered = m_program.waitForFinished(TestUtil::Scaled(10000));
        }
        m_errors += QString::fromLocal8Bit(m_program.readAllStandardError());
        QString fault;
        if (m_window.isEmpty())
            fault = QStringLiteral("start %1 showed no box").arg(m_number);
        else if (!answered)
            fault = QStringLiteral("start %1 did not answer Return in its box").arg(m_number);
        else if (m_errors.contains(QLatin1String("was not created in the main() thread")))
            fault = QStringLiteral("start %1 made its application object off Qt's main thread").arg(m_number);
        if (!fault.isEmpty())
            fault += QStringLiteral(" (standard error: %1)").arg(m_errors.trimmed());
        return fault;
    }

private:
    QString m_display;
    int m_number;
    QTemporaryDir m_folder;
    QProcess m_program;
    QString m_errors;
    QString m_window;
};

}

TEST(OndrelStartUnderLoad, EveryStartAnswersItsFirstBox)
{
    TOOLKIT_REQUIRE_TOOL("Xvfb", "xvfb");
    TOOLKIT_REQUIRE_TOOL("xdotool", "xdotool");
    const OwnDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb gave no display: " << display.problem().toStdString();
    // The load is the program's own: eight starts at once, each racing the
    // others for the processors at the same moments of its start. Spinning
    // threads in this process found the fault less often: the worker must
    // find a processor at once to come first.
    constexpr int Starts = 100;
    constexpr int Together = 8;
    QStringList faults;
    for (int first = 1; first <= Starts; first += Together) {
        std::vector<std::unique_ptr<Start>> starts;
        for (int i = first; i < first + Together && i <= Starts; ++i)
            starts.push_back(std::make_unique<Start>(display.name(), i));
        // Every box of the group is up before any is answered: a box that
        // appears takes the keyboard focus from the one being answered.
        for (const std::unique_ptr<Start>& start : starts)
            start->waitForBox();
        for (const std::unique_ptr<Start>& start : starts) {
            const QString fault = start->answer();
            if (!fault.isEmpty())
                faults << fault;
        }
    }
    RecordProperty("starts", Starts);
    RecordProperty("faulty_starts", faults.size());
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " of " << Starts << " starts:\n"
                                  << faults.join(QLatin1Char('\n')).toStdString();
}

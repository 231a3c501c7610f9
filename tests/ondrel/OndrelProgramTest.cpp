// The real ondrel binary, run headless against a temporary program folder
// with an empty device list; message boxes answer themselves and print
// their texts to standard error.

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSharedMemory>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <csignal>

namespace {

// GoogleTest builds a new fixture for each test, so each test has its own folder and key:
// settings, log and single-instance block are not shared with other tests or with the user's own
// running program. Processes started within one test do share them, and the tests of a second
// start and of a crashed run depend on that.
class OndrelProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no program is started without a folder
        // of its own.
        ASSERT_TRUE(m_folder.isValid());
        m_key = QStringLiteral("ondrel-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    // Built on the system's environment, so that PATH and the like stay, with the values below put
    // over it. The answer decides what message boxes do: Abort and Ignore pick a button, while
    // "show" leaves the box open.
    QProcessEnvironment environment(const QString& answer) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TOOLKIT_PROGRAM_FOLDER"), m_folder.path());
        // The user's folders, where settings and log go unless the program's folder holds the settings.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_folder.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("ONDREL_INSTANCE_KEY"), m_key);
        env.insert(QStringLiteral("ONDREL_NO_DEVICES"), QStringLiteral("1"));
        env.insert(QStringLiteral("ONDREL_MESSAGE_ANSWER"), answer);
        return env;
    }

    // A terminal or an SSH session without X: no platform chosen, Qt's own
    // default (X11) with the display given, or none.
    QProcessEnvironment headlessEnvironment(const QString& display) const
    {
        // Takes the full test environment and removes what would let Qt find a screen.
        // WAYLAND_DISPLAY and the DISPLAY of the session running the tests have to go as well, or
        // the program could open a window there.
        QProcessEnvironment env = environment(QStringLiteral("default"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DISPLAY"));
        // An empty argument leaves DISPLAY unset, which is a different case from a display that is
        // set but cannot be opened.
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        return env;
    }

    // An X display number that no server serves here.
    static QString unusedDisplay()
    {
        // A number counts as free when it has neither a socket nor a lock file: without X90 and
        // .X90-lock the result is ":90".
        for (int number = 90; number < 1000; ++number) {
            if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
                && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                return QStringLiteral(":%1").arg(number);
        }
        // Empty when all 910 numbers are taken; the caller asserts that it got one.
        return QString();
    }

    // ASSERT_TRUE works only in a function returning void and leaves only that function. After a
    // failed start the caller therefore goes on, and finish() then gives -1.
    void start(QProcess& process, const QStringList& arguments, const QString& answer = QStringLiteral("default"))
    {
        process.setProcessEnvironment(environment(answer));
        process.start(QStringLiteral(ONDREL_BINARY), arguments);
        ASSERT_TRUE(process.waitForStarted(TestUtil::Scaled(5000)));
    }

    // The value -1 cannot be mistaken for an exit code, as a process here ends with 0 to 255.
    static int finish(QProcess& process)
    {
        // waitForFinished also returns false for a process already known to have ended, so nothing
        // may have waited for the end before this call.
        if (!process.waitForFinished(TestUtil::Scaled(15000))) {
            process.kill();
            // The killed process is waited for, so that it is gone before anything else uses the
            // same folder and key.
            process.waitForFinished(2000);
            return -1;
        }
        // After a crash exitCode() means nothing, so the exit status is looked at first.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Runs to its end; the exit code, or -1 when it crashed or did not end in time.
    int run(QProcess& process, const QStringList& arguments, const QString& answer = QStringLiteral("default"))
    {
        start(process, arguments, answer);
        return finish(process);
    }

    // Closes the main window the way a session end does.
    static int terminate(QProcess& process)
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        return finish(process);
    }

    // Waits until standard error holds the text; what was read is kept in the buffer.
    static bool waitForError(QProcess& process, const QString& text, QString& buffer)
    {
        // Reads before it waits, and adds to the buffer because the text can arrive in pieces. The
        // caller keeps the buffer, since what was read here cannot be read from the process again.
        for (int waited = 0; waited < TestUtil::Scaled(15000); waited += 50) {
            buffer += QString::fromUtf8(process.readAllStandardError());
            if (buffer.contains(text))
                return true;
            // No event loop runs in these tests; this wait is what makes QProcess take in the
            // pipe's data.
            process.waitForReadyRead(50);
        }
        return false;
    }

    // Opens the file anew on each call and so sees what a running program has added since. A
    // missing log and an empty one both give an empty string. The default folder lies under the
    // XDG_DATA_HOME that environment() sets.
    QString logText(const QString& folder = QStringLiteral("data/ondrel")) const
    {
        QFile file(QDir(m_folder.filePath(folder)).filePath(QStringLiteral("ondrel.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Waits for one more line with the text than the log held before.
    bool waitForLog(const QString& text, int before) const
    {
        // Counts instead of searching, because runs in one folder write to the same log. After a
        // crashed run has left one line, before is 1 and the wait ends when the count reaches 2.
        for (int waited = 0; waited < TestUtil::Scaled(15000); waited += 50) {
            if (logText().count(text) > before)
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // Returns once the program has logged the end of its initialization, so a signal sent
    // afterwards meets a fully started program.
    void startPlain(QProcess& process, const QStringList& arguments = {},
                    const QString& answer = QStringLiteral("default"))
    {
        const QString completed = QStringLiteral("Application initialization completed");
        // Counted before the start: a fast program could otherwise write its line first, the line
        // would be counted as an old one, and the wait would run out.
        const int before = logText().count(completed);
        start(process, arguments, answer);
        ASSERT_TRUE(waitForLog(completed, before)) << logText().toStdString();
    }

    // Outlives the QProcess objects, which are locals of the test bodies, so the folder is removed
    // only after they are gone.
    QTemporaryDir m_folder;
    QString m_key;
};

// The run ends once the option has been handled: the log has the opening lines but not the one
// that marks a completed initialization.
TEST_F(OndrelProgramTest, VersionShowsThePageAndEndsWithZero)
{
    QProcess process;
    EXPECT_EQ(run(process, {QStringLiteral("-v")}), 0);
    const QString shown = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(shown.contains(QStringLiteral("Version: "))) << shown.toStdString();
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("Initializing...")));
    EXPECT_TRUE(log.contains(QStringLiteral("Command line attributes: ")));
    EXPECT_FALSE(log.contains(QStringLiteral("Application initialization completed")));
}

// The refused value must appear in the message, and Abort must end the run with 1 before
// initialization completes.
TEST_F(OndrelProgramTest, WrongRetryCountIsACommandLineErrorThatAbortEnds)
{
    QProcess process;
    EXPECT_EQ(run(process, {QStringLiteral("-ra=101")}, QStringLiteral("Abort")), 1);
    const QString shown = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(shown.contains(QStringLiteral("[Command line processing error]"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Wrong number of retry attempts: 101"))) << shown.toStdString();
    EXPECT_FALSE(logText().contains(QStringLiteral("Application initialization completed")));
}

// The same wrong argument as above, answered differently. startPlain succeeds only when the
// initialization line appears, so the error did not stop the start.
TEST_F(OndrelProgramTest, IgnoredCommandLineErrorStartsTheProgram)
{
    QProcess process;
    startPlain(process, {QStringLiteral("-ra=101")}, QStringLiteral("Ignore"));
    EXPECT_EQ(terminate(process), 0);
}

TEST_F(OndrelProgramTest, PlainRunLogsItsLifeAndEndsWithZeroWhenClosed)
{
    QProcess process;
    startPlain(process);
    EXPECT_EQ(terminate(process), 0);
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    EXPECT_FALSE(errors.contains(QStringLiteral("MainView::"))) << errors.toStdString();
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("Version: "))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Qt Library: ")));
    // The brackets around the time are literal, hence escaped; the digits are matched by count
    // only, as the time differs from run to run.
    const QRegularExpression closed(
        QStringLiteral("Application closed at \\(\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\)"));
    const QRegularExpressionMatch match = closed.match(log);
    ASSERT_TRUE(match.hasMatch()) << log.toStdString();
    // The closing line must come after the initialization line. indexOf would give -1 for a
    // missing line and let this pass, but startPlain has already waited for that line.
    EXPECT_GT(match.capturedStart(), log.indexOf(QStringLiteral("Application initialization completed")));
}

// The command line's hardware file: a bare name lands in the user's documents
// folder, the default until a file is saved elsewhere, and the program ends.
TEST_F(OndrelProgramTest, TestOptionSavesTheHardwareFileInTheDocumentsFolder)
{
    // HOME will point at the parent of this folder, so the file does not land in the real user's
    // documents.
    const QString documents = m_folder.filePath(QStringLiteral("home/Documents"));
    ASSERT_TRUE(QDir().mkpath(documents));
    QProcess process;
    // start() would set the plain environment, so the process is started by hand here; HOME must
    // be set before the start, as the child gets its environment then.
    QProcessEnvironment env = environment(QStringLiteral("default"));
    env.insert(QStringLiteral("HOME"), m_folder.filePath(QStringLiteral("home")));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ONDREL_BINARY), {QStringLiteral("-test=hw.xml")});
    ASSERT_TRUE(process.waitForStarted(TestUtil::Scaled(5000)));
    // Only a crash or a timeout fails here; the exit codes of this option are checked in the next
    // test.
    EXPECT_NE(finish(process), -1);
    QFile file(QDir(documents).filePath(QStringLiteral("hw.xml")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << logText().toStdString();
    EXPECT_TRUE(file.readAll().contains("<hardware-info"));
    EXPECT_TRUE(logText().contains(QStringLiteral("Hardware Info File has been saved at '%1'").arg(file.fileName())))
        << logText().toStdString();
}

// "-test FILE" with a blank writes the same well-formed file; a file that
// cannot be written ends the run with a non-zero code and says why.
TEST_F(OndrelProgramTest, TestOptionWithABlankWritesTheFileOrFailsTheRun)
{
    TOOLKIT_REQUIRE_TOOL("xmllint", "libxml2-utils");
    const QString file = m_folder.filePath(QStringLiteral("out.xml"));
    QProcess process;
    // Option and file are two arguments here, unlike "-test=hw.xml" above, and the path is
    // absolute, so the documents folder plays no part.
    EXPECT_EQ(run(process, {QStringLiteral("-test"), file}), 0);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << logText().toStdString();
    const QByteArray xml = written.readAll();
    // The tags are cut before their attribute values or closing bracket, because those can differ
    // between machines.
    for (const char* part : {"<hardware-info created=", "<sysinfo os=", "<hardware>", "<controllers", "<devices"})
        EXPECT_TRUE(xml.contains(part)) << part;
    // Nothing may follow the end tag, not even a line break.
    EXPECT_TRUE(xml.endsWith("</hardware-info>"));
    // xmllint returns non-zero for a file that is not well-formed, which the searches for single
    // tags would not notice.
    EXPECT_EQ(QProcess::execute(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file}), 0);

    // The folder "missing" does not exist, so the file cannot be created; the last check shows
    // that the program did not make the folder and file itself.
    const QString missing = m_folder.filePath(QStringLiteral("missing/out.xml"));
    QProcess failing;
    EXPECT_EQ(run(failing, {QStringLiteral("-test"), missing}), 1);
    const QString said = QString::fromUtf8(failing.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("Unable to save Hardware Info file at %1").arg(missing))) << said.toStdString();
    EXPECT_FALSE(QFile::exists(missing));
}

// Both processes get the fixture's key. The first is closed only after the second has ended, so
// the second meets a living owner.
TEST_F(OndrelProgramTest, SecondStartReportsAlreadyRunningAndLeavesTheFirstAlone)
{
    QProcess first;
    startPlain(first);
    QProcess second;
    EXPECT_EQ(run(second, {}), 1);
    const QString shown = QString::fromUtf8(second.readAllStandardError());
    EXPECT_TRUE(shown.contains(QStringLiteral("Corvid Ondrel is already running"))) << shown.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(terminate(first), 0);
}

TEST_F(OndrelProgramTest, LockOfACrashedRunIsTakenOver)
{
    QProcess crashed;
    startPlain(crashed);
    // SIGKILL cannot be handled, so the program has no chance to remove its block.
    crashed.kill();
    // Until its parent has waited for it, a killed process keeps its id in the process table, and
    // the next start could take it for a living owner.
    ASSERT_TRUE(crashed.waitForFinished(TestUtil::Scaled(5000)));
    QProcess next;
    startPlain(next);
    EXPECT_EQ(terminate(next), 0);
    const QString shown = QString::fromUtf8(next.readAllStandardError());
    EXPECT_FALSE(shown.contains(QStringLiteral("is already running"))) << shown.toStdString();
}

TEST_F(OndrelProgramTest, SettingsAndLogGoToTheUsersFoldersUnlessBesideTheProgram)
{
    QProcess process;
    // Even this short run must write the settings file and the log, so no main window is needed to
    // see where they go.
    EXPECT_EQ(run(process, {QStringLiteral("-v")}), 0);
    EXPECT_TRUE(QFile::exists(m_folder.filePath(QStringLiteral("config/ondrel/settings-ondrel.xml"))));
    EXPECT_TRUE(logText(QStringLiteral("data/ondrel")).contains(QStringLiteral("Initializing...")));
    EXPECT_FALSE(QFile::exists(m_folder.filePath(QStringLiteral("ondrel.log"))));

    // A settings file beside the program makes the install portable.
    QFile::remove(m_folder.filePath(QStringLiteral("config/ondrel/settings-ondrel.xml")));
    QFile beside(m_folder.filePath(QStringLiteral("settings-ondrel.xml")));
    ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
    beside.write("<settings/>\n");
    beside.close();
    QProcess portable;
    EXPECT_EQ(run(portable, {QStringLiteral("-v")}), 0);
    // The folder "." is the program folder itself: the log moves together with the settings.
    EXPECT_TRUE(logText(QStringLiteral(".")).contains(QStringLiteral("Initializing...")));
    // The file from the first run was removed above, so finding none shows that the portable run
    // did not write there.
    EXPECT_FALSE(QFile::exists(m_folder.filePath(QStringLiteral("config/ondrel/settings-ondrel.xml"))));
}

TEST_F(OndrelProgramTest, VersionAlsoPrintsOnATerminal)
{
    // The page goes to standard output only when that is a terminal: script(1) gives it one.
    TOOLKIT_REQUIRE_TOOL("script", "bsdutils");
    const struct {
        const char* option;
        const char* text;
    } cases[] = {{"-v", "Version: "}}; // the help page waits in its own window
    for (const auto& c : cases) {
        // QProcess gives the child a pipe as standard output, so the page must be missing there.
        QProcess plain;
        EXPECT_EQ(run(plain, {QLatin1String(c.option)}), 0);
        EXPECT_FALSE(QString::fromUtf8(plain.readAllStandardOutput()).contains(QLatin1String(c.text))) << c.option;

        QProcess terminal;
        terminal.setProcessEnvironment(environment(QStringLiteral("default")));
        // With -e script returns the exit code of the command and not its own. Standard error is
        // thrown away inside the command because the terminal would mix it into the output, and
        // the page is printed there in any case: the check below would then pass without standard
        // output.
        terminal.start(QStringLiteral("script"),
                       {QStringLiteral("-qec"), QStringLiteral(ONDREL_BINARY " ") + QLatin1String(c.option) + QStringLiteral(" 2>/dev/null"),
                        QStringLiteral("/dev/null")});
        ASSERT_TRUE(terminal.waitForStarted(TestUtil::Scaled(5000)));
        EXPECT_EQ(finish(terminal), 0) << c.option;
        EXPECT_TRUE(QString::fromUtf8(terminal.readAllStandardOutput()).contains(QLatin1String(c.text))) << c.option;
    }
}

TEST_F(OndrelProgramTest, WithoutADisplayTheStartSaysWhatIsMissingAndEnds)
{
    const QString unused = unusedDisplay();
    ASSERT_FALSE(unused.isEmpty());
    const struct {
        const char* what;
        QString display;
        const char* cause;
    } cases[] = {
        {"no DISPLAY", QString(), "DISPLAY is not set"},
        {"a DISPLAY that no server serves", unused, "cannot be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The log of the case before would already hold a completed report, so each case starts
        // without one.
        QFile::remove(QDir(m_folder.filePath(QStringLiteral("data/ondrel"))).filePath(QStringLiteral("ondrel.log")));
        QProcess process;
        process.setProcessEnvironment(headlessEnvironment(c.display));
        process.start(QStringLiteral(ONDREL_BINARY), QStringList());
        ASSERT_TRUE(process.waitForStarted(TestUtil::Scaled(5000)));
        // The code 3 sets this end apart from the 1 of a command line error or a second start.
        EXPECT_EQ(finish(process), 3);
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        // Other output on standard error is allowed; only lines with "display" in lower case are
        // kept, and there must be exactly one, which first() below also needs.
        const QStringList lines = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QStringLiteral("display"));
        ASSERT_EQ(lines.size(), 1) << errors.toStdString();
        const QString& line = lines.first();
        EXPECT_TRUE(line.contains(QStringLiteral("Corvid Ondrel needs a graphical display"))) << errors.toStdString();
        EXPECT_TRUE(line.contains(QLatin1String(c.cause))) << errors.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("xvfb-run ./run ondrel"))) << errors.toStdString();
        const QString log = logText();
        // The log must hold the same line word for word, for a user who never sees standard error.
        EXPECT_TRUE(log.contains(line)) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Application initialization completed")));
    }
}

// With a display a pipe gets no version page, as tested above. Without one there is no box to show
// it in, so the page must go to standard output whatever that is.
TEST_F(OndrelProgramTest, WithoutADisplayHelpAndVersionArePrintedOnAPipeWithoutAWindow)
{
    const struct {
        const char* option;
        const char* text;
    } cases[] = {{"-version", "Version: "}, {"-help", "Display descriptions of command line parameters."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        QProcess process;
        process.setProcessEnvironment(headlessEnvironment(QString()));
        process.start(QStringLiteral(ONDREL_BINARY), {QLatin1String(c.option)});
        ASSERT_TRUE(process.waitForStarted(TestUtil::Scaled(5000)));
        // A window would wait for its reader: the run would not end.
        EXPECT_EQ(finish(process), 0);
        EXPECT_TRUE(QString::fromUtf8(process.readAllStandardOutput()).contains(QLatin1String(c.text)));
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        // Message boxes announce themselves on standard error with this prefix, so its absence
        // shows that none was opened.
        EXPECT_FALSE(errors.contains(QStringLiteral("MESSAGE ["))) << errors.toStdString();
        EXPECT_FALSE(errors.contains(QStringLiteral("graphical display"))) << errors.toStdString();
    }
}

TEST_F(OndrelProgramTest, TerminationWithABoxOpenEndsTheRunAndFreesTheLock)
{
    // The order of the rows matters: both runs write to one log, and the second leaves the closing
    // line that the first must not have.
    const struct {
        const char* what;
        const char* option;
        int exitCode;
        bool windowWasUp;
    } cases[] = {
        // The command line's error box, before the main window exists.
        {"start-up box", "-ra=101", 1, false},
        // The command-line action's error box over the main window.
        {"box over the main window", "-d=5", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess process;
        // With "show" the box prints its text and then stays open, so the signal sent below
        // arrives while it waits.
        start(process, {QLatin1String(c.option)}, QStringLiteral("show"));
        QString errors;
        ASSERT_TRUE(waitForError(process, QStringLiteral("MESSAGE [Command line processing error]"), errors))
            << errors.toStdString();
        EXPECT_EQ(terminate(process), c.exitCode);
        EXPECT_EQ(logText().contains(QStringLiteral("Application closed at")), c.windowWasUp);
        // A run that ends its own way removes the block; a killed one leaves it behind.
        QSharedMemory block(m_key);
        EXPECT_FALSE(block.attach()) << "the single-instance block is still there";
    }
}

}

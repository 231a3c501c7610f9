// Quillet_L started without administrator rights: the offer to start again
// through pkexec, what the elevated start is handed, and when this process
// goes on as it is.

#include "AdministratorRights.h"
#include "QuilletTestSupport.h"

#include "platform/ElevationFake.h"
#include "platform/ProcessInfoFake.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

using namespace QuilletTest;
using Outcome = Platform::IElevation::Outcome;

namespace {

// The fakes installed for one test, and the environment put back after it.
struct Rights : ::testing::Test {
    // Google Test builds a new fixture for each test, so these fakes start from their defaults
    // every time. SetUp() hands out their addresses, which is why TearDown() has to withdraw them
    // before the fixture is destroyed.
    Platform::FakeProcessInfo process;
    Platform::FakeElevation elevation;
    FakeDialogs dialogs;
    // The three variables are read while the fixture is constructed, before SetUp() overwrites
    // them. A null array records that a variable was not set at all.
    QByteArray display = qgetenv("DISPLAY");
    QByteArray authority = qgetenv("XAUTHORITY");
    QByteArray marker = qgetenv(kElevatedStartVariable);
    void SetUp() override
    {
        // Without administrator rights the offer has a reason to appear; a case that needs the
        // opposite sets it itself.
        process.administrator = false;
        Platform::setProcessInfo(&process);
        Platform::setElevation(&elevation);
        // Recognisable values, which the test of the elevated start looks for in the environment
        // it is handed.
        qputenv("DISPLAY", ":7");
        qputenv("XAUTHORITY", "/run/user/1000/xauth_test");
        // A mark inherited from the surrounding environment would suppress the question.
        qunsetenv(kElevatedStartVariable);
    }
    void TearDown() override
    {
        Platform::setProcessInfo(nullptr);
        Platform::setElevation(nullptr);
        restore("DISPLAY", display);
        restore("XAUTHORITY", authority);
        restore(kElevatedStartVariable, marker);
    }
    static void restore(const char* name, const QByteArray& value)
    {
        // isNull() and not isEmpty(): a variable that was set to nothing comes back as an empty
        // array that is not null, and has to be set again, not removed.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
};

}

// When the question comes and what each answer leads to.
TEST_F(Rights, TheOfferAndItsAnswers)
{
    struct Case {
        const char* what;
        bool administrator;
        bool marked;           // started through pkexec already
        bool pkexec;
        const char* answer;    // the button clicked; null: no question expected
        Outcome::Kind outcome;
        // The exit code the fake elevation reports. It is expected at the caller only in the row
        // where this process does not go on.
        int elevatedExit;
        // The expected return value: true when this process carries on itself, false when the
        // elevated start has run in its place.
        bool goesOn;
    };
    // In the first three rows one fact is enough to skip the question: rights already held, the
    // mark, or no pkexec. After a Yes the outcome decides: only Ran ends this process, while
    // Declined and Failed let it go on without the rights.
    const Case cases[] = {
        {"already administrator", true, false, true, nullptr, Outcome::Ran, 0, true},
        {"started through pkexec and still none", false, true, true, nullptr, Outcome::Ran, 0, true},
        {"no pkexec", false, false, false, nullptr, Outcome::Ran, 0, true},
        {"declined here", false, false, true, "&No", Outcome::Ran, 0, true},
        {"the system refused", false, false, true, "&Yes", Outcome::Declined, 127, true},
        {"pkexec did not start", false, false, true, "&Yes", Outcome::Failed, 0, true},
        {"ran as administrator", false, false, true, "&Yes", Outcome::Ran, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share the fixture's fakes, so each row sets the rights, mark, path and outcome
        // anew and clears the run counter and the boxes of the row before.
        process.administrator = c.administrator;
        if (c.marked)
            qputenv(kElevatedStartVariable, "1");
        else
            qunsetenv(kElevatedStartVariable);
        elevation.elevatorPath = c.pkexec ? QStringLiteral("/usr/bin/pkexec") : QString();
        elevation.outcome.kind = c.outcome;
        elevation.outcome.exitCode = c.elevatedExit;
        elevation.runs = 0;
        dialogs.boxes.clear();
        dialogs.clicks = c.answer ? QStringList{QLatin1String(c.answer)} : QStringList();
        // No row expects -1, so the check at the end also proves that exitCode is written when
        // this process goes on.
        int exitCode = -1;
        EXPECT_EQ(offerAdministratorRights({QStringLiteral("quillet"), QStringLiteral("-style=fusion")}, &exitCode),
                  c.goesOn);
        ASSERT_EQ(dialogs.boxes.size(), c.answer ? 1 : 0);
        if (c.answer) {
            EXPECT_EQ(dialogs.boxes.first().title, QStringLiteral("Administrator Rights"));
            EXPECT_EQ(dialogs.boxes.first().buttons.size(), 2);
        }
        // The counter counts attempts: a refused or failed start is still one run, whereas a No or
        // a skipped question leaves it at 0.
        const bool asked = c.answer && QByteArray(c.answer) == "&Yes";
        EXPECT_EQ(elevation.runs, asked ? 1 : 0);
        // The 127 of the refused start must not reach the caller, who gets 0 and goes on; the 4 of
        // the start that ran is passed through.
        EXPECT_EQ(exitCode, c.goesOn ? 0 : c.elevatedExit);
    }
}

// The elevated start is this program with its arguments, told the user's
// display and its cookie, and marked; no password is among what it is handed.
TEST_F(Rights, TheElevatedStartGetsTheDisplayAndTheMark)
{
    dialogs.clicks = QStringList{QStringLiteral("&Yes")};
    elevation.outcome.kind = Outcome::Ran;
    int exitCode = -1;
    EXPECT_FALSE(offerAdministratorRights({QStringLiteral("quillet"), QStringLiteral("-style=fusion")}, &exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(elevation.ranProgram, QCoreApplication::applicationFilePath());
    // The first element of the list is the program's own name and is left out; the program is
    // given by its full path instead.
    EXPECT_EQ(elevation.ranArguments, QStringList{QStringLiteral("-style=fusion")});
    // pkexec starts a program with a reduced environment, so the display and its cookie have to be
    // passed explicitly. The mark keeps the elevated start from asking again.
    const Platform::IElevation::Environment expected{{QStringLiteral("DISPLAY"), QStringLiteral(":7")},
                                                     {QStringLiteral("XAUTHORITY"), QStringLiteral("/run/user/1000/xauth_test")},
                                                     {QLatin1String(kElevatedStartVariable), QStringLiteral("1")}};
    EXPECT_EQ(elevation.ranEnvironment, expected);
}

// The Linux elevation over a stand-in for pkexec that records how it was
// called: "env", the values, the program and its arguments; pkexec's own
// codes for a dismissed or refused authorisation are a decline, any other
// code is the program's.
TEST(LinuxElevation, RunsTheProgramThroughEnvAndTellsADeclineFromAnExit)
{
    TOOLKIT_REQUIRE_TOOL("sh", "dash");
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("called"));
    const QString script = dir.filePath(QStringLiteral("pkexec"));
    {
        // The inner block closes the file before it is run: Linux refuses to execute a file that
        // is open for writing, and buffered text might not have been written yet.
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The script writes each argument on a line of its own and exits with the code in
        // STAND_IN_CODE. arg() replaces %1 with the record's path and leaves %s for the shell's
        // printf.
        file.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\nexit \"$STAND_IN_CODE\"\n")
                       .arg(record)
                       .toUtf8());
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray previous = qgetenv("STAND_IN_CODE");
    Platform::LinuxElevation elevation(script);
    EXPECT_EQ(elevation.elevator(), script);
    // 126 and 127 are a decline, while 0 and 3 stand for codes of the program. The exit code is
    // reported unchanged in both kinds.
    const struct {
        int code;
        Outcome::Kind kind;
    } cases[] = {{0, Outcome::Ran}, {3, Outcome::Ran}, {126, Outcome::Declined}, {127, Outcome::Declined}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Set before the run, because the script reads it from the environment it inherits from
        // this process.
        qputenv("STAND_IN_CODE", QByteArray::number(c.code));
        const Outcome outcome = elevation.runElevated(QStringLiteral("/opt/quillet/quillet"), {QStringLiteral("-a b")},
                                                      {{QStringLiteral("DISPLAY"), QStringLiteral(":0")},
                                                       {QStringLiteral("XAUTHORITY"), QStringLiteral("/tmp/x y")}});
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.exitCode, c.code);
        QFile called(record);
        ASSERT_TRUE(called.open(QIODevice::ReadOnly));
        // The record is overwritten on each run, so it holds this call alone. The blanks in
        // "/tmp/x y" and "-a b" show that arguments arrive whole: if a shell had split them they
        // would fill more lines.
        EXPECT_EQ(QString::fromUtf8(called.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                  (QStringList{"env", "DISPLAY=:0", "XAUTHORITY=/tmp/x y", "/opt/quillet/quillet", "-a b"}));
    }
    if (previous.isNull())
        qunsetenv("STAND_IN_CODE");
    else
        qputenv("STAND_IN_CODE", previous);

    // An elevator that cannot be started is told apart from one that ran and refused: Failed with
    // a reason, not Declined.
    Platform::LinuxElevation missing(dir.filePath(QStringLiteral("no-such-pkexec")));
    const Outcome failed = missing.runElevated(QStringLiteral("/opt/quillet/quillet"), {}, {});
    EXPECT_EQ(failed.kind, Outcome::Failed);
    EXPECT_FALSE(failed.why.isEmpty());
}

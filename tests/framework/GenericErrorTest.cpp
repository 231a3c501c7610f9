/*
 * Checks how GenericError turns a text and a type number into a log entry, a message box, both or
 * neither. The first flag of report() suppresses the box; reportUnder() also takes an owning log
 * entry and a flag that decides on logging. Log and recorded boxes belong to shared objects, so
 * the fixture empties them before each test.
 */
#include "ApplicationLog.h"
#include "FrameworkTestApplication.h"
#include "GenericError.h"
#include "TestPrinters.h"

#include <QCursor>

#include <gtest/gtest.h>

namespace {

class GenericErrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log = ApplicationLog::instance();
        log->clear();
        messages().shown.clear();
    }
    FakeMessagePresenter& messages() { return FrameworkTestApplication::instance()->platform().messages; }
    ApplicationLog* log = nullptr;
};

TEST_F(GenericErrorTest, TypesAreReportedAsTheirTableSays)
{
    // A null title means that the type is logged without a box: type 4 logs as 0x2 and shows
    // "Warning", type 5 logs as 0x1000 and shows nothing.
    struct Case {
        int type;
        quint32 logType;
        quint32 flags;
        const char* title;
    } cases[] = {
        {0, 0x4, 0x330, "Error"},   {1, 0x4, 0x330, nullptr}, {2, 0x2, 0x330, "Warning"},
        {3, 0x2, 0x330, nullptr},   {4, 0x2, 0x330, "Warning"}, {5, 0x1000, 0x210, nullptr},
    };
    for (const Case& c : cases) {
        log->clear();
        messages().shown.clear();
        GenericError(QStringLiteral("<b>Bad</b> thing"), c.type).report(false);
        ASSERT_EQ(log->rowCount(), 1) << c.type;
        const LogEntry* entry = log->topLevelAt(0);
        // The log entry loses the markup, while the box below keeps it.
        EXPECT_EQ(entry->text(), QStringLiteral("Bad thing")) << c.type;
        EXPECT_EQ(entry->type(), c.logType) << c.type;
        EXPECT_EQ(entry->flags(), c.flags) << c.type;
        if (!c.title) {
            EXPECT_TRUE(messages().shown.isEmpty()) << c.type;
            continue;
        }
        ASSERT_EQ(messages().shown.size(), 1) << c.type;
        const auto& box = messages().shown.first();
        EXPECT_EQ(box.title, QLatin1String(c.title));
        EXPECT_EQ(box.text, QStringLiteral("<b>Bad</b> thing"));
        // The icon is the same for all types with a box, also for those titled "Warning".
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(box.defaultButton, QMessageBox::Ok);
    }
}

TEST_F(GenericErrorTest, OtherTypesAreNeitherLoggedNorShown)
{
    // 6 and -1 lie just outside the handled range 0 to 5.
    GenericError(QStringLiteral("x"), 6).report(false);
    GenericError(QStringLiteral("x"), -1).report(false);
    EXPECT_EQ(log->rowCount(), 0);
    EXPECT_TRUE(messages().shown.isEmpty());
}

TEST_F(GenericErrorTest, QuietReportsAreLoggedOnly)
{
    GenericError(QStringLiteral("quiet"), 0).report(true);
    EXPECT_EQ(log->rowCount(), 1);
    EXPECT_TRUE(messages().shown.isEmpty());
    // Type 0 normally does both; here both are switched off, so the count stays at the one entry
    // from above.
    GenericError(QStringLiteral("unlogged"), 0).reportUnder(nullptr, true, false);
    EXPECT_EQ(log->rowCount(), 1);
}

TEST_F(GenericErrorTest, ReportsUnderAnOwnerTakeItsFlags)
{
    LogEntry* owner = log->add(QStringLiteral("task"), 0, 0x210);
    GenericError(QStringLiteral("done"), 5).reportUnder(owner, false, true);
    GenericError(QStringLiteral("failed"), 1).reportUnder(owner, false, true);
    ASSERT_EQ(owner->childCount(), 2);
    EXPECT_EQ(owner->childAt(0)->type(), 0x1000u);
    EXPECT_EQ(owner->childAt(0)->flags(), 0x210u);
    // This is the value type 1 has without an owner, although the owner carries 0x210.
    EXPECT_EQ(owner->childAt(1)->flags(), 0x330u);
    log->clear();
    // The owner is gone: the report goes nowhere and nothing breaks.
    GenericError(QStringLiteral("late"), 1).reportUnder(owner, true, true);
    EXPECT_EQ(log->rowCount(), 0);
}

TEST_F(GenericErrorTest, ReportRestoresTheNormalCursor)
{
    // Override cursors form a stack. With two pushed, restoring once would leave one behind, so
    // the null below proves that all are removed.
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    GenericError(QStringLiteral("x"), 1).report(false);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(GenericErrorTest, ErrorTexts)
{
    EXPECT_EQ(GenericError::systemErrorText(0), QString());
    EXPECT_EQ(GenericError::systemErrorString(0), QString());
    // The system's words alone: the code's number means nothing on Linux.
    EXPECT_EQ(GenericError::systemErrorText(5), QStringLiteral("system text 5"));
    EXPECT_EQ(GenericError::networkErrorText(), QStringLiteral("Unable to determine network error."));
}

}

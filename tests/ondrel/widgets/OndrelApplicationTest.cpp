// Parts of Ondrel's application object that run without its own application
// instance: the final power action of an unattended run.

#include "OndrelApplication.h"

#include "FrameworkTestApplication.h"
#include "OndrelWidgetTestSupport.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

namespace {

FakeMessagePresenter& presenter()
{
    return FrameworkTestApplication::instance()->platform().messages;
}

struct FinalActionCase {
    QMessageBox::StandardButton answer; // NoButton: the count-down ran out
    QList<int> powered;
};

class FinalActionTest : public ::testing::TestWithParam<FinalActionCase> {};

TEST_P(FinalActionTest, CountDownGoesAheadUnlessCanceled)
{
    QList<int> powered;
    Application::setPowerRunner([&powered](int action) {
        powered << action;
        return true;
    });
    const auto restore = qScopeGuard([] {
        Application::setPowerRunner(nullptr);
        presenter().answer = QMessageBox::Ok;
    });
    presenter().shown.clear();
    presenter().answer = GetParam().answer;

    Application::runFinalAction(3);
    ASSERT_EQ(presenter().shown.size(), 1);
    EXPECT_EQ(presenter().shown.first().defaultButton, QMessageBox::Ok) << "the count-down presses it";
    EXPECT_EQ(powered, GetParam().powered);

    Application::runFinalAction(0);
    EXPECT_EQ(presenter().shown.size(), 1) << "no final action, no box";
}

INSTANTIATE_TEST_SUITE_P(Answers, FinalActionTest,
                         ::testing::Values(FinalActionCase{QMessageBox::NoButton, {3}},
                                           FinalActionCase{QMessageBox::Ok, {3}},
                                           FinalActionCase{QMessageBox::Cancel, {}}));

TEST(OndrelApplication, DiVerbMountsTheImageGiven)
{
    OndrelWidgetTest::EditorCommandersScope commanders;
    const int before = commanders.solution->diskImageMounts;
    EXPECT_TRUE(Application::executeDiskImageVerb(*FrameworkTestApplication::instance(), QStringLiteral("di"),
                                                  QStringLiteral("C:/images/a.vhd")));
    EXPECT_EQ(commanders.solution->diskImageMounts, before + 1);
    EXPECT_FALSE(Application::executeDiskImageVerb(*FrameworkTestApplication::instance(), QStringLiteral("dx"),
                                                   QStringLiteral("/images/a.vhd")));
    EXPECT_EQ(commanders.solution->diskImageMounts, before + 1);
}

}

#include "standins/Help.h"

#include "ApplicationIdentity.h"
#include "FrameworkTestApplication.h"

#include <gtest/gtest.h>

// Until the help library exists, a user's request opens the on-line manual;
// the context that views and dialogs report opens nothing.
TEST(HelpStandIn, OnlyTheUsersRequestOpensTheManual)
{
    Platform::FakeExternalOpener& opener = FrameworkTestApplication::instance()->platform().opener;
    opener.opened.clear();
    HelpController help;
    help.showHelp(QStringLiteral("view-topic"), true);
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_EQ(help.lastKey(), QStringLiteral("view-topic"));
    help.showHelp(QString(), false);
    EXPECT_EQ(opener.opened, QStringList{ApplicationIdentity::manualPage});
    EXPECT_EQ(help.lastKey(), QStringLiteral("default"));
}

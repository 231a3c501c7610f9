#include "platform/FontWarmUp.h"

#include <QFont>
#include <QFontMetrics>

#include <gtest/gtest.h>

// The warm-up may end in any order with the program's own font use; it never
// blocks a second wait nor the end of its owner.
TEST(FontWarmUpTest, WaitsOnceAndLeavesFontsUsable)
{
    {
        Platform::FontWarmUp unused;
    }
    Platform::FontWarmUp fonts;
    fonts.wait();
    fonts.wait();
    EXPECT_GT(QFontMetrics(QFont()).height(), 0);
}

/*
 * Checks that a default-constructed DiskArea equals one built from two zeros.
 */
#include "DiskArea.h"

#include <gtest/gtest.h>

TEST(DiskArea, DefaultIsEmptyAtZero)
{
    EXPECT_EQ(DiskArea(), DiskArea(0, 0));
}

/*
 * Expects mapNetworkShare to throw GenericError both for a bad drive letter, "1:", and for a valid
 * one, "x:", with different messages.
 */
#include "GenericError.h"
#include "standins/NetworkShares.h"

#include <gtest/gtest.h>

namespace {

// The explorer's share mapping as the program has it until the explorer exists.
TEST(NetworkShares, LetterIsCheckedAndTheMappingFailsWithItsError)
{
    try {
        mapNetworkShare(QString(), QString(), QStringLiteral("//srv/a"), QStringLiteral("1:"));
        FAIL() << "a digit is no drive letter";
    } catch (const GenericError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("Incorrect letter: 1: for mapping network resource"));
        EXPECT_EQ(error.type(), 1);
    }
    try {
        mapNetworkShare(QString(), QString(), QStringLiteral("//srv/a"), QStringLiteral("x:"));
        FAIL() << "no mapping exists yet";
    } catch (const GenericError& error) {
        // Only the beginning is compared, so the text after the share's name is free to vary.
        EXPECT_TRUE(error.text().startsWith(QStringLiteral("Cannot connect to: //srv/a. "))) << error.text().toStdString();
    }
}

}

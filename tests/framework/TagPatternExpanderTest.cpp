/*
 * Expands a table of patterns with one expander, one user tag and a fixed time, and checks both
 * the resulting text and the counter left behind.
 */
#include "TagPatternExpander.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

TEST(TagPatternExpander, TheApplicationsTagsAndTheCatalogueFillPatterns)
{
    TagPatternExpander expander;
    expander.userTags().insert(QStringLiteral("{Case}"), QStringLiteral("c42"));
    const QDateTime when(QDate(2026, 3, 9), QTime(7, 5, 4));
    struct Case {
        const char* pattern;
        const char* expected;
        int counterAfter;
    };
    const Case cases[] = {
        {"plain.log", "plain.log", 7},
        {"run-{Sequence 00#}.log", "run-007.log", 8},
        {"{Sequence #}{Sequence #}", "77", 8},  // one number per form
        {"AppLog-{Date(YYYY-MM-DD)}_{Time(HHmmss)}.log", "AppLog-2026-03-09_070504.log", 7},
        {"{Case}-{Unknown}-{SerialNumber}x", "c42-{Unknown}-x", 7},  // unfilled catalogue tags go
        // Braces that make no known tag stay text.
        {"a{b{Sequence #}}c", "a{b7}c", 8},
        {"{open", "{open", 7},
        {"close}", "close}", 7},
        {"{}", "{}", 7},
    };
    for (const Case& c : cases) {
        // Starts at 7 for each pattern, so an 8 afterwards shows that the pattern drew a number:
        // "run-{Sequence 00#}.log" pads it to 007 and leaves 8, while a pattern without a Sequence
        // tag leaves 7.
        quint16 counter = 7;
        EXPECT_EQ(expander.expand(QLatin1String(c.pattern), counter, when, false), QLatin1String(c.expected))
            << c.pattern;
        EXPECT_EQ(counter, c.counterAfter) << c.pattern;
    }
}

}

#include "Core/EraseMethods.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

TEST(EraseMethods, LookUpByIdWithUnknownIds)
{
    struct Case {
        int id;
        int passes;
        const char* name;
        quint8 flag;
    };
    const Case cases[] = {
        {0, 1, "One Pass Zeros", 0},
        {2, 3, "US DoD 5220.22-M", 1},
        {16, 35, "Peter Gutmann", 1},
        {17, 0, "User Defined", 0},
        {26, 3, "NIST 800-88 rev.1 (Three Passes)", 0},
        {27, 2, "IEEE Std 2883-2022 Clear", 1},
        {28, 0, "", 0},
        {-1, 0, "", 0},
    };
    for (const Case& c : cases) {
        QString name = "stale";
        quint8 flag = 7;
        EXPECT_EQ(GetEraseMethod(c.id, &name, &flag), c.passes) << c.id;
        EXPECT_EQ(name, QString(c.name)) << c.id;
        EXPECT_EQ(flag, c.flag) << c.id;
    }
    EXPECT_EQ(GetEraseMethod(4, nullptr, nullptr), 7);
}

TEST(EraseMethods, TableHasEveryIdOnceWithItsOptions)
{
    QSet<QString> names;
    for (int id = 0; id < 28; ++id) {
        const EraseMethod* method = FindEraseMethod(id);
        ASSERT_NE(method, nullptr) << id;
        EXPECT_EQ(method->id, id);
        names.insert(method->name);
        const quint8 expected0 = method->flag ? (id == 27 ? 5 : 100) : 0;
        const quint8 expected1 = method->flag ? (id == 27 ? 5 : 10) : 0;
        EXPECT_EQ(method->options[0], expected0) << id;
        EXPECT_EQ(method->options[1], expected1) << id;
        EXPECT_EQ(method->options[2], 100) << id;
    }
    EXPECT_EQ(names.size(), 28);
    EXPECT_EQ(FindEraseMethod(28), nullptr);
}

TEST(FillBuffer, PatternCopiesAreCutAtTheEnd)
{
    const unsigned char twoBytes[] = {0x55, 0xAA};
    unsigned char out[5] = {};
    FillBuffer(out, 5, twoBytes, 2);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(out), 5), QByteArray::fromHex("55aa55aa55"));

    const unsigned char threeBytes[] = {1, 2, 3};
    unsigned char shortOut[4] = {9, 9, 9, 9};
    FillBuffer(shortOut, 2, threeBytes, 3);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(shortOut), 4), QByteArray::fromHex("01020909"));

    FillBuffer(shortOut, 0, nullptr, 0); // nothing to do, nothing drawn
}

TEST(FillBuffer, FillerFollowsTheGeneratorAcrossCalls)
{
    SetFillBufferState(1);
    unsigned char first[4];
    FillBuffer(first, 4, nullptr, 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(first), 4), QByteArray::fromHex("c0e22900"));

    // Length 6 draws two states; the next call goes on from the second.
    auto next = [](quint32 s) { return s * 214013u + 2531011u; };
    const quint32 s1 = next(1), s2 = next(s1), s3 = next(s2);
    SetFillBufferState(1);
    unsigned char six[6];
    FillBuffer(six, 6, nullptr, 0);
    EXPECT_EQ(six[0], quint8(s1));
    EXPECT_EQ(six[3], quint8(s1 >> 24));
    EXPECT_EQ(six[4], quint8(s2));
    EXPECT_EQ(six[5], quint8(s2 >> 8));
    EXPECT_EQ(GetFillBufferState(), s2);
    unsigned char more[4];
    FillBuffer(more, 4, nullptr, 0);
    EXPECT_EQ(more[0], quint8(s3));
    EXPECT_EQ(GetFillBufferState(), s3);

    // A zero state seeds itself from the time of day and then moves on.
    SetFillBufferState(0);
    FillBuffer(more, 4, nullptr, 0);
    EXPECT_NE(GetFillBufferState(), 0u);
}

}

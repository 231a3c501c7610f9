#include "KernelErrors.h"
#include "Platform/PlatformBackend.h"

#include <QSet>
#include <cerrno>
#include <gtest/gtest.h>

namespace {

bool InTable(int code)
{
    for (const SystemErrorEntry& entry : GetSystemErrorTable()) {
        if (entry.code == code)
            return true;
    }
    return false;
}

TEST(SystemErrors, EveryCodeHasItsOwnTextOnOneLine)
{
    QSet<int> codes;
    QSet<QString> texts;
    for (const SystemErrorEntry& entry : GetSystemErrorTable()) {
        EXPECT_FALSE(codes.contains(entry.code)) << entry.name;
        codes.insert(entry.code);
        const QString text = GetSystemErrorText(entry.code);
        EXPECT_EQ(text, QString::fromLatin1(entry.text)) << entry.name;
        EXPECT_FALSE(texts.contains(text)) << entry.name;
        texts.insert(text);
        EXPECT_TRUE(text.endsWith(QLatin1Char('.')) && !text.contains(QLatin1Char('\n'))) << entry.name;
    }
}

TEST(SystemErrors, EveryCodeThePlatformRaisesHasAText)
{
    // Not the same device, folder not empty and name too long read "Unknown
    // error" while the frame turned codes back into errno values.
    for (int code : {ErrorNotSameDevice, ErrorDirNotEmpty, ErrorFilenameTooLong})
        EXPECT_TRUE(InTable(code)) << code;
    EXPECT_EQ(GetSystemErrorText(17), QStringLiteral("The file cannot be moved to another device."));
    EXPECT_EQ(GetSystemErrorText(145), QStringLiteral("The folder is not empty."));
    EXPECT_EQ(GetSystemErrorText(206), QStringLiteral("The file name is too long."));
    for (int value = 0; value < 4096; ++value)
        EXPECT_TRUE(InTable(Platform::Win32ErrorFromErrno(value))) << "errno " << value;
}

// A message says what the system said: each code the platform makes of an
// errno turns back into an errno that gives the same code; the kernel's own
// codes have none.
TEST(SystemErrors, CodesTurnBackIntoAnErrnoOfTheirOwn)
{
    for (int value = 1; value < 4096; ++value) {
        const int code = Platform::Win32ErrorFromErrno(value);
        if (code == ErrorIoDevice && value != EIO)
            continue; // every errno the platform does not name
        const int back = GetSystemErrorErrno(code);
        EXPECT_NE(back, 0) << "errno " << value;
        EXPECT_EQ(Platform::Win32ErrorFromErrno(back), code) << "errno " << value;
    }
    for (int code : {int(ErrorSuccess), int(ErrorCrc), int(ErrorHandleEof), int(ErrorMediaChanged), 424242})
        EXPECT_EQ(GetSystemErrorErrno(code), 0) << code;
}

TEST(SystemErrors, CodesOutsideTheTableKeepTheirNumber)
{
    EXPECT_EQ(GetSystemErrorText(424242), QStringLiteral("System error 424242."));
    EXPECT_EQ(GetSystemErrorText(-1), QStringLiteral("System error -1."));
}

} // namespace

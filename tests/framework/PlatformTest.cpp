#include "Kernel/KernelErrors.h"
#include "TestPrinters.h"
#include "platform/FrameworkPlatformLinux.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(LinuxPlatform, KernelCodesGetTheKernelsTexts)
{
    // 17, 145 and 206 had no text while the frame mapped codes back to errno.
    Platform::LinuxSystemErrorTexts texts;
    for (quint32 code : {2u, 5u, 17u, 145u, 206u, 1110u})
        EXPECT_EQ(texts.errorText(code), GetSystemErrorText(int(code))) << code;
    EXPECT_EQ(texts.errorText(17), QStringLiteral("The file cannot be moved to another device."));
    EXPECT_EQ(texts.errorText(99999), QStringLiteral("System error 99999."));
}

TEST(LinuxPlatform, BootEnvironmentOnlyWithItsFlag)
{
    Platform::LinuxBootEnvironment boot;
    EXPECT_FALSE(boot.isBootEnvironment(QStringLiteral("x:/program files/kessa")));
    boot.setFlag(true);
    EXPECT_TRUE(boot.isBootEnvironment(QStringLiteral("/opt/ondrel")));
}

TEST(LinuxPlatform, MissingFilesAreReportedWithoutStartingAnything)
{
    QTemporaryDir dir;
    Platform::LinuxExternalOpener opener;
    EXPECT_EQ(opener.openAddress(dir.filePath(QStringLiteral("missing.pdf"))), 2);
    EXPECT_EQ(opener.openAddress(dir.filePath(QStringLiteral("no/such/missing.pdf"))), 3);
}

TEST(LinuxPlatform, ProgramFolderIsTheExecutablesFolder)
{
    Platform::LinuxProgramPaths paths;
    EXPECT_EQ(paths.programFolder(), QCoreApplication::applicationDirPath());
}

}

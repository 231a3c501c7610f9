#include "TestPrinters.h"
#include "platform/FrameworkPlatformLinux.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cerrno>
#include <gtest/gtest.h>

namespace {

TEST(LinuxPlatform, KernelCodesGetTheSystemTexts)
{
    Platform::LinuxSystemErrorTexts texts;
    EXPECT_EQ(Platform::errnoFromKernelCode(5), EACCES);
    EXPECT_EQ(Platform::errnoFromKernelCode(1110), ENOMEDIUM);
    EXPECT_EQ(texts.errorText(5), QString::fromLocal8Bit(strerror(EACCES)));
    EXPECT_EQ(texts.errorText(2), QString::fromLocal8Bit(strerror(ENOENT)));
    EXPECT_EQ(texts.errorText(99999), QStringLiteral("Unknown error 99999"));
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

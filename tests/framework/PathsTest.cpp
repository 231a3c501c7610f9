/*
 * Tests the path helpers against real temporary folders, and openExternal against the recording
 * opener of the test application's platform. That platform is shared by the tests, so they clear
 * the lists they compare and set the result code and boot flag again after use. Log checks read
 * the top entry straight after the call.
 */
#include "ApplicationLog.h"
#include "FrameworkTestApplication.h"
#include "Paths.h"
#include "TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString lastLogText()
{
    LogEntry* entry = ApplicationLog::instance()->topLevelAt(0);
    return entry ? entry->text() : QString();
}

TEST(Paths, NormalizePathTable)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    // The unnamed QFile creates an empty file and closes it at the end of the statement.
    QFile(folder + QStringLiteral("/README")).open(QIODevice::WriteOnly);
    // An existing folder gains a trailing slash (folder + "/x/.." becomes folder + "/"), while an
    // existing file and a missing path gain none. A slash already in the input stays, as in
    // "/a/b/../c/".
    struct Case {
        QString input;
        QString expected;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("/a/b/../c/"), QStringLiteral("/a/c/")},
        {QStringLiteral("/a//b/./c.txt"), QStringLiteral("/a/b/c.txt")},
        {QStringLiteral("/dev/sdb"), QStringLiteral("/dev/sdb")},
        {QStringLiteral("README"), QStringLiteral("README")},
        {folder + QStringLiteral("/README"), folder + QStringLiteral("/README")},
        {folder + QStringLiteral("/x/.."), folder + QStringLiteral("/")},
        {QStringLiteral("/no/such/folder"), QStringLiteral("/no/such/folder")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizePath(c.input), c.expected) << c.input.toStdString();
}

TEST(Paths, MacrosExpandToFolders)
{
    const QString app = FrameworkTestApplication::instance()->programFolder();
    EXPECT_EQ(moduleFolder(), app);
    // A macro expands with its trailing slash, so "%APP%ondrel.log" needs no separator, and the
    // one in "%USER%/a.txt" is not doubled.
    EXPECT_EQ(expandPathMacros(QStringLiteral("%APP%")), app + QLatin1Char('/'));
    EXPECT_EQ(expandPathMacros(QStringLiteral("%APP%ondrel.log")), app + QStringLiteral("/ondrel.log"));
    EXPECT_EQ(expandPathMacros(QStringLiteral("%TEMP%")), QDir::tempPath() + QLatin1Char('/'));
    EXPECT_EQ(expandPathMacros(QStringLiteral("%USER%/a.txt")), QDir::homePath() + QStringLiteral("/a.txt"));
    EXPECT_EQ(expandPathMacros(QStringLiteral("%CURRENT%")), QDir::currentPath() + QLatin1Char('/'));
    // Case-sensitive: a lower-case macro stays.
    EXPECT_EQ(expandPathMacros(QStringLiteral("%app%x.txt")), QStringLiteral("%app%x.txt"));
}

TEST(Paths, MakeParentPathAndDriveLetters)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/a/b/c.log");
    // Creates the folders above the file, here both a and a/b.
    makeParentPath(file);
    EXPECT_TRUE(QDir(dir.path() + QStringLiteral("/a/b")).exists());
    EXPECT_EQ(driveLetterFromMask(0x1), QLatin1Char('A'));
    // The lowest set bit decides: 0x4 | 0x8 has bits 2 and 3, and 'A' + 2 is 'C'. An empty mask
    // gives '[', the character after 'Z'.
    EXPECT_EQ(driveLetterFromMask(0x4 | 0x8), QLatin1Char('C'));
    EXPECT_EQ(driveLetterFromMask(0), QLatin1Char('['));
}

TEST(Paths, OpenExternalHandsTheAddressOverUnchanged)
{
    auto& platform = FrameworkTestApplication::instance()->platform();
    platform.opener.opened.clear();
    // A space, a quote and a semicolon would each change a shell command line; the opener must
    // receive the very same string.
    const QString hostile = QStringLiteral("https://example.org/a b\";rm -rf ~");
    openExternal(hostile);
    ASSERT_EQ(platform.opener.opened.size(), 1);
    EXPECT_EQ(platform.opener.opened.first(), hostile);
    EXPECT_EQ(lastLogText(), QStringLiteral("Opening default explorer for address: '%1'").arg(hostile));

    // Select shows the item's folder.
    openExternal(QStringLiteral("/srv/images/disk.img"), true);
    EXPECT_EQ(platform.opener.opened.last(), QStringLiteral("/srv/images"));
}

TEST(Paths, OpenExternalLogsShellFailures)
{
    auto& platform = FrameworkTestApplication::instance()->platform();
    platform.opener.result = 2;
    openExternal(QStringLiteral("/nothing/here.pdf"));
    // Set before the first assertion, which may leave the test, so that the failing result 2 does
    // not reach later tests.
    platform.opener.result = 42;
    LogEntry* entry = ApplicationLog::instance()->topLevelAt(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("Unable to handle '/nothing/here.pdf' - The specified file was not found"));
    EXPECT_EQ(entry->type(), 0x4u);
    EXPECT_EQ(entry->flags(), 0x220u);
    EXPECT_EQ(shellFailureText(7), QStringLiteral("Unknown error"));
}

TEST(Paths, OpenExternalInTheBootEnvironmentStartsDetachedWithOneArgument)
{
    auto& platform = FrameworkTestApplication::instance()->platform();
    platform.boot.boot = true;
    platform.opener.started.clear();
    platform.opener.opened.clear();
    openExternal(QStringLiteral("http://x.example/?a=1&b=2"));
    openExternal(QStringLiteral("/mnt/doc.pdf"));
    // Cleared ahead of ASSERT_EQ, which returns on failure and would otherwise leave the boot
    // environment on.
    platform.boot.boot = false;
    ASSERT_EQ(platform.opener.started.size(), 2);
    // The whole address is one list element, so its '&' cannot split it.
    EXPECT_EQ(platform.opener.started[0],
              (QStringList{QStringLiteral("../Browser/palemoon.exe"), QStringLiteral("http://x.example/?a=1&b=2")}));
    EXPECT_EQ(platform.opener.started[1], (QStringList{QStringLiteral("explorer.exe"), QStringLiteral("/mnt/doc.pdf")}));
    EXPECT_TRUE(platform.opener.opened.isEmpty());
}

}

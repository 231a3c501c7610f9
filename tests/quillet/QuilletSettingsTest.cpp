#include "QuilletSettings.h"
#include "NamedPipe.h"
#include "UserTemplates.h"
#include "QuilletTestSupport.h"
#include "ShellLog.h"
#include "ShellState.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct SettingsFixture : ::testing::Test {
    QTemporaryDir dir;
    QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
    void SetUp() override
    {
        shell() = ShellState();
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    }
    void TearDown() override
    {
        qputenv("XDG_CONFIG_HOME", previousConfig);
        shell() = ShellState();
    }
    QString programFolder()
    {
        QDir().mkpath(dir.filePath(QStringLiteral("program")));
        return dir.filePath(QStringLiteral("program"));
    }
};

}

// The user's configuration folder, unless the program's folder already holds
// the file: a portable install keeps it there.
TEST_F(SettingsFixture, FileLivesInTheConfigurationFolderUnlessPortable)
{
    const QString program = programFolder();
    EXPECT_EQ(settingsFolderFor(program), dir.filePath(QStringLiteral("config/quillet/")));
    QFile portable(program + QStringLiteral("/quillet.ini"));
    ASSERT_TRUE(portable.open(QIODevice::WriteOnly));
    portable.close();
    EXPECT_EQ(settingsFolderFor(program), program + QLatin1Char('/'));
}

TEST_F(SettingsFixture, FirstStartGivesTheDefaults)
{
    shell().settingsFolder = settingsFolderFor(programFolder());
    loadSettings();
    EXPECT_EQ(shell().windowPos, QPoint(80, 80));
    EXPECT_EQ(shell().windowSize, QSize(800, 600));
    EXPECT_EQ(shell().columnWidthsText, "400,120,120,160,160,160");
}

// Saving keeps the three values and drops every other key of the file.
TEST_F(SettingsFixture, SavedFileHoldsExactlyTheThreeKeys)
{
    const QString program = programFolder();
    const QString path = program + QStringLiteral("/quillet.ini");
    {
        QSettings old(path, QSettings::IniFormat);
        old.setValue(QStringLiteral("pos"), QPoint(10, 20));
        old.setValue(QStringLiteral("theme"), QStringLiteral("dark"));
        old.setValue(QStringLiteral("Recent/last"), QStringLiteral("/mnt"));
    }
    shell().settingsFolder = settingsFolderFor(program);
    loadSettings();
    EXPECT_EQ(shell().windowPos, QPoint(10, 20));
    EXPECT_EQ(shell().windowSize, QSize(800, 600));

    shell().windowPos = QPoint(120, 90);
    shell().windowSize = QSize(1000, 700);
    shell().columnWidthsText = QStringLiteral("300,100,100,150,150,150");
    ASSERT_TRUE(saveSettings());
    QSettings saved(path, QSettings::IniFormat);
    EXPECT_EQ(saved.allKeys(), (QStringList{"pos", "simpleModeColumnW", "size"}));
    EXPECT_EQ(saved.value(QStringLiteral("pos")).toPoint(), QPoint(120, 90));
    EXPECT_EQ(saved.value(QStringLiteral("size")).toSize(), QSize(1000, 700));
    EXPECT_EQ(saved.value(QStringLiteral("simpleModeColumnW")).toString(), "300,100,100,150,150,150");
}

// A settings file that cannot be written is said in the log, not passed over.
TEST_F(SettingsFixture, FailedWriteIsLogged)
{
    QFile blocker(dir.filePath(QStringLiteral("config")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    shell().settingsFolder = settingsFolderFor(programFolder());
    loadSettings();
    QuilletTest::LogCapture log;
    EXPECT_FALSE(saveSettings());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith("The window settings were not saved to " + dir.filePath("config/quillet/"
                                                                                                   "quillet.ini")))
        << log.lines()[0].toStdString();
}

// QSettings decodes "@Variant(...)" values recursively while it reads a
// file: one nested a hundred thousand deep ended the program at start. Such
// a file is kept aside, the window starts with the defaults, and the next
// save writes a fresh file.
TEST_F(SettingsFixture, AFileWithADeeplyNestedEncodedValueIsKeptAside)
{
    const QString program = programFolder();
    const QString path = program + QStringLiteral("/quillet.ini");
    QByteArray nested = "[General]\npos=@Point(10 20)\nx=@Variant(";
    for (int i = 0; i < 100000; ++i)
        nested += "\\0\\0\\0\\t\\0\\0\\0\\x1";
    nested += "\\0\\0\\0\\x2\\0\\0\\0\\a)\n";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(nested);
    file.close();
    shell().settingsFolder = settingsFolderFor(program);
    QuilletTest::LogCapture log;
    loadSettings();
    EXPECT_EQ(shell().windowPos, QPoint(80, 80));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].contains(QStringLiteral("it is kept as"))) << log.lines()[0].toStdString();
    QFile kept(path + QStringLiteral(".bak"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), nested);

    ASSERT_TRUE(saveSettings());
    shell().windowPos = QPoint();
    loadSettings();
    EXPECT_EQ(shell().windowPos, QPoint(80, 80));
}

// A named pipe as the settings file, or as the templates file the settings
// name, would hold the start until something wrote to it: the window starts
// from its defaults, the templates are said to be unreadable, and nothing
// opens or replaces the pipe.
TEST_F(SettingsFixture, NamedPipesForSettingsOrTemplatesAreNotWaitedOn)
{
    const QString program = programFolder();
    const QString ini = program + QStringLiteral("/quillet.ini");
    const QString templates = dir.filePath(QStringLiteral("templates.ini"));
    TestUtil::NamedPipe iniPipe(ini);
    TestUtil::NamedPipe templatesPipe(templates);
    ASSERT_TRUE(iniPipe.made && templatesPipe.made);
    shell().settingsFolder = settingsFolderFor(program);
    ASSERT_EQ(shell().settingsFolder, program + QLatin1Char('/'));
    QuilletTest::LogCapture log;
    loadSettings();
    EXPECT_EQ(shell().windowPos, QPoint(80, 80));
    EXPECT_EQ(shell().windowSize, QSize(800, 600));
    EXPECT_FALSE(saveSettings());
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_TRUE(log.lines()[0].contains(ini + " is not a file or a disk")) << log.lines()[0].toStdString();

    restoreUserTemplatesPath(templates);
    EXPECT_TRUE(userTemplatesText().isEmpty());
    QString error;
    EXPECT_FALSE(setUserTemplatesPath(templates, &error));
    EXPECT_TRUE(error.contains(templates + " is not a file or a disk")) << error.toStdString();
    restoreUserTemplatesPath(QString());

    for (const TestUtil::NamedPipe* pipe : {&iniPipe, &templatesPipe}) {
        EXPECT_FALSE(pipe->WaitedOn());
        EXPECT_TRUE(pipe->StillAPipe());
    }
}

#include "ProductIdentity.h"
#include "QVarnuSettings.h"
#include "UpdateTestSupport.h"
#include "NamedPipe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSettings>

#include <climits>

using namespace Update;

TEST(ProductIdentity, VersionTextsAndNumbers)
{
    const struct {
        const char* text;
        int number;
    } toNumber[] = {{"25.0.7", 25007}, {"26.0.2", 26002}, {"1.5", 1500},  {"1.51", 6100}, {"6.1", 6100},
                    {"26.0.2.9", 26002}, {"", 0},          {"abc", 0},     {"26..2", 26002}, {"26.0.10", 26010},
                    // A history entry's text of seven digits once overflowed.
                    {"2147484", INT_MAX}, {"-2147484", INT_MIN}, {"2147483.647", INT_MAX}};
    for (const auto& c : toNumber)
        EXPECT_EQ(versionTextToNumber(QString::fromLatin1(c.text)), c.number) << c.text;

    const struct {
        int number;
        const char* text;
    } toText[] = {{25007, "25.0.7"}, {26000, "26"}, {26100, "26.1"}, {26010, "26.0.10"}, {0, "0"}};
    for (const auto& c : toText)
        EXPECT_EQ(versionNumberToText(c.number), QString::fromLatin1(c.text)) << c.number;
}

TEST(ProductIdentity, IdentityOfEachProgram)
{
    setProductIdentity(kOndrelProductId, QStringLiteral("25.0.7"), 0);
    EXPECT_EQ(productId(), 23);
    EXPECT_EQ(productVersion(), 25007);
    EXPECT_EQ(productVersionText(), QStringLiteral("25.0.7"));
    EXPECT_EQ(productDisplayName(), QStringLiteral("Corvid Ondrel"));
    EXPECT_EQ(frameworkVersionText(), QStringLiteral("1.51"));

    setProductIdentity(kQuilletProductId, QStringLiteral("26.0.2"), 0);
    EXPECT_EQ(productId(), 6);
    EXPECT_EQ(productOsCode(), 0);
    EXPECT_EQ(productDisplayName(), QStringLiteral("Quillet_L"));
    // 66.0.0 is 66000, past the 16-bit version number.
    setProductIdentity(kQuilletProductId, QStringLiteral("66.0.0"), 0);
    EXPECT_NE(productVersion(), 66000);
    setProductIdentity(kQuilletProductId, QStringLiteral("26.0.2"), 0);

    // The wizard's pictures are registered with the identity.
    EXPECT_EQ(QImage(QStringLiteral(":/images/logo.png")).size(), QSize(48, 48));
    EXPECT_EQ(QImage(QStringLiteral(":/images/watermark.png")).size(), QSize(137, 386));
}

TEST_F(UpdateFolderTest, SettingsPathNeverTheWorkingFolder)
{
    setSettingsPath(QStringLiteral("settings.ini"), true);
    EXPECT_EQ(settingsPath(), QCoreApplication::applicationDirPath() + QStringLiteral("/settings.ini"));
    setSettingsPath(QStringLiteral("settings.ini"), false);
    EXPECT_EQ(settingsPath(), QStringLiteral("settings.ini"));
    // A bare name is read from the configuration folder, not where the program was started.
    EXPECT_TRUE(QDir::isAbsolutePath(settingsFilePath()));
    EXPECT_TRUE(settingsFilePath().startsWith(path(QStringLiteral("config")))) << qPrintable(settingsFilePath());
    writeUpdateHistory(0, HistoryVersion, QStringLiteral("26.0.3"));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("settings.ini"))));
    EXPECT_EQ(readUpdateHistory(0, HistoryVersion), QStringLiteral("26.0.3"));
}

TEST_F(UpdateFolderTest, HistoryListRecordAndRollback)
{
    // Missing file: empty history; the first download is entry 0.
    EXPECT_EQ(updateHistoryCount(), 0);
    EXPECT_EQ(recordUpdateDownload(QStringLiteral("26.0.3"), QStringLiteral("/u/26.0.3/setup"),
                                   QStringLiteral("Fixes"), QString()),
              0);
    EXPECT_EQ(updateHistoryCount(), 1);
    EXPECT_FALSE(readUpdateHistory(0, HistoryDate).isEmpty());

    // The same version again overwrites its entry.
    const QString notes = QStringLiteral("<p>line one,\n\"quoted\"; a=b</p>\r\nlast, line");
    EXPECT_EQ(recordUpdateDownload(QStringLiteral("26.0.3"), QStringLiteral("/u/26.0.3/setup2"),
                                   QStringLiteral("Fixes 2"), notes),
              0);
    EXPECT_EQ(updateHistoryCount(), 1);
    EXPECT_EQ(readUpdateHistory(0, HistorySetup), QStringLiteral("/u/26.0.3/setup2"));
    EXPECT_EQ(readUpdateHistory(0, HistoryNotes), notes);

    // A gap at entry 1 ends the list; the rollback search goes past it.
    writeUpdateHistory(2, HistoryVersion, QStringLiteral("25.9.1"));
    EXPECT_EQ(updateHistoryCount(), 1);
    EXPECT_EQ(findUpdateForRollback(25901), 2);
    EXPECT_EQ(findUpdateForRollback(26003), 0);
    EXPECT_EQ(findUpdateForRollback(12345), -1);
    EXPECT_EQ(recordUpdateDownload(QStringLiteral("26.0.4"), QString(), QString(), QString()), 1);

    // A failed installation is written over the title of its entry.
    EXPECT_EQ(recordUpdateStatus(QStringLiteral("26.0.4"), QStringLiteral("Install Error #3")), 1);
    EXPECT_EQ(readUpdateHistory(1, HistoryTitle), QStringLiteral("Install Error #3"));
    EXPECT_EQ(recordUpdateStatus(QStringLiteral("30.0.0"), QStringLiteral("x")), -1);

    // Field 5 is no field.
    writeUpdateHistory(0, 5, QStringLiteral("x"));
    EXPECT_TRUE(readUpdateHistory(0, 5).isEmpty());
    QSettings raw(settingsFilePath(), QSettings::IniFormat);
    const QRegularExpression known(QStringLiteral("\\AUpdates/Update[0-9]+_(Version|Title|Date|Notes|Setup)\\z"));
    for (const QString& key : raw.allKeys())
        EXPECT_TRUE(known.match(key).hasMatch()) << qPrintable(key);
    EXPECT_EQ(raw.value(QStringLiteral("Updates/Update0_Version")).toString(), QStringLiteral("26.0.3"));
}

TEST_F(UpdateFolderTest, ServiceSettingsDefaultToUpdatesOff)
{
    const ServiceSettings defaults = readServiceSettings();
    EXPECT_TRUE(defaults.server.isEmpty());
    EXPECT_TRUE(defaults.publicKey.isEmpty());
    EXPECT_EQ(defaults.downloadCode, QStringLiteral("full"));
    EXPECT_EQ(defaults.timeoutSeconds, 60);
    {
        QVarnuSettings service(QStringLiteral("Service"));
        service.setValue(QStringLiteral("Server"), QStringLiteral("https://updates.example"));
        service.setValue(QStringLiteral("TimeoutSeconds"), QStringLiteral("-4"));
    }
    EXPECT_EQ(readServiceSettings().server, QStringLiteral("https://updates.example"));
    EXPECT_EQ(readServiceSettings().timeoutSeconds, 60);
}

// The update settings are read at every start: a value nested a hundred
// thousand deep in "@Variant(...)" ended the program in QSettings' reading.
// The file is kept aside and the settings start from their defaults; a text
// that merely begins with "@" (written "@@") stays where it is.
TEST_F(UpdateFolderTest, AFileWithADeeplyNestedEncodedValueIsKeptAside)
{
    {
        QVarnuSettings service(QStringLiteral("Service"));
        service.setValue(QStringLiteral("Server"), QStringLiteral("@Variant(https://updates.example)"));
    }
    EXPECT_EQ(readServiceSettings().server, QStringLiteral("@Variant(https://updates.example)"));
    EXPECT_FALSE(QFile::exists(settingsFilePath() + QStringLiteral(".bak")));

    QByteArray nested = "[Service]\nServer=https://updates.example\n[Updates]\nUpdate0_Version=@Variant(";
    for (int i = 0; i < 100000; ++i)
        nested += "\\0\\0\\0\\t\\0\\0\\0\\x1";
    nested += "\\0\\0\\0\\x2\\0\\0\\0\\a)\n";
    {
        QFile file(settingsFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(nested);
    }
    EXPECT_TRUE(readServiceSettings().server.isEmpty());
    EXPECT_EQ(updateHistoryCount(), 0);
    QFile kept(settingsFilePath() + QStringLiteral(".bak"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), nested);
    writeUpdateHistory(0, HistoryVersion, QStringLiteral("26.0.3"));
    EXPECT_EQ(readUpdateHistory(0, HistoryVersion), QStringLiteral("26.0.3"));
}

// A named pipe as the update settings file would hold every start: it is
// neither read nor written, and the settings keep their defaults.
TEST_F(UpdateFolderTest, ANamedPipeAsTheSettingsFileKeepsTheDefaults)
{
    const QString ini = path(QStringLiteral("settings.ini"));
    TestUtil::NamedPipe pipe(ini);
    ASSERT_TRUE(pipe.made);
    EXPECT_TRUE(readServiceSettings().server.isEmpty());
    EXPECT_EQ(readServiceSettings().timeoutSeconds, 60);
    writeUpdateHistory(0, HistoryVersion, QStringLiteral("26.0.3"));
    EXPECT_EQ(updateHistoryCount(), 0);
    EXPECT_FALSE(pipe.WaitedOn());
    EXPECT_TRUE(pipe.StillAPipe());
}

// The help controller: which source a key goes to (help view, PDF manual,
// on-line manual), the page address it builds, the stored context key, and
// what it logs about the help files it found.

#include "help/HelpController.h"

#include "ApplicationIdentity.h"
#include "ApplicationLog.h"
#include "FrameworkTestApplication.h"
#include "LogLines.h"
#include "SettingsXml.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Request {
    QString collection;
    QUrl page;
    bool isContext = false;
};

class HelpControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        opener().opened.clear();
        ApplicationLog::instance()->clear();
    }
    void TearDown() override { setSettingsSource(8); }

    static Platform::FakeExternalOpener& opener() { return FrameworkTestApplication::instance()->platform().opener; }

    void makeFile(const char* suffix)
    {
        QFile file(folder.path() + QLatin1Char('/') + ApplicationIdentity::helpName + QLatin1String(suffix));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    static void setSettingsSource(quint16 source)
    {
        SettingsXml::instance()->root().child(QStringLiteral("general")).child(QStringLiteral("help")).writeAttribute(
            QStringLiteral("src"), source);
    }
    // The controller's requests to the help view while it runs the call.
    QList<Request> requests(HelpController& help, const std::function<void()>& call)
    {
        QList<Request> seen;
        const auto connection = QObject::connect(&help, &HelpController::qtHelpRequest,
                                                 [&](const QString& pfne, const QUrl& source, bool isContext) {
                                                     seen << Request{pfne, source, isContext};
                                                 });
        call();
        QObject::disconnect(connection);
        return seen;
    }

    QTemporaryDir folder;
};

QUrl collectionPage(const char* page)
{
    return QUrl(QStringLiteral("qthelp://corvid.ondrel/doc/") + QLatin1String(page));
}

}

// Both files found: the log names them and the help view is the default.
// Neither found: both are logged as missing and a request does nothing.
TEST_F(HelpControllerTest, LooksForTheHelpFilesOnceAndLogsWhatItFound)
{
    {
        HelpController help(folder.path());
        EXPECT_EQ(help.attributes(), 0u);
        const QStringList lines = TestLog::logLines();
        EXPECT_TRUE(lines.filter(QStringLiteral("Application help document file (PDF)")).value(0).contains("is missing"));
        EXPECT_TRUE(lines.filter(QStringLiteral("Application context help file")).value(0).contains("is missing"));
        EXPECT_TRUE(requests(help, [&] { help.showHelp(QStringLiteral("view-log"), false); }).isEmpty());
        EXPECT_TRUE(opener().opened.isEmpty());
    }
    makeFile(".pdf");
    makeFile(".qhc");
    ApplicationLog::instance()->clear();
    HelpController help(folder.path());
    EXPECT_EQ(help.attributes(), 0x09u);
    EXPECT_EQ(help.helpCollectionFile(), folder.path() + QStringLiteral("/Ondrel.qhc"));
    EXPECT_EQ(TestLog::logLines().filter(QStringLiteral("selected")).size(), 2) << TestLog::logLines().join('\n').toStdString();
}

// Each row: the sources present, the settings' choice, the key, whether the
// request is a context change; then the page the help view gets or the
// address opened on the desktop ("<pdf>": the manual; none of either:
// nothing happens).
TEST_F(HelpControllerTest, PicksTheSourceAndBuildsThePageAddress)
{
    makeFile(".pdf");
    makeFile(".qhc");
    const QString manual = ApplicationIdentity::manualPage + QStringLiteral("/");
    struct Case {
        const char* name;
        bool pdf;
        bool online;
        quint16 setting;
        const char* key;
        bool isContext;
        QUrl viewPage;
        QString opened;
    };
    const Case cases[] = {
        {"context help, topic and anchor", true, true, 8, "pref-general|sound", false,
         collectionPage("pref-general.htm#sound"), {}},
        {"empty key is the start page", true, true, 8, "", false, collectionPage("get-started.htm"), {}},
        {"web chosen, empty key", true, true, 4, "", false, {}, manual + QStringLiteral("get-started.html")},
        {"web chosen, anchor", true, true, 4, "view-log|filters", false, {}, manual + QStringLiteral("view-log.html#filters")},
        {"web chosen but offline: first available is the PDF", true, false, 4, "view-log", false, {},
         QStringLiteral("<pdf>")},
        {"web chosen, offline, no PDF: the help view", false, false, 4, "T|A", false, collectionPage("T.htm#A"), {}},
        {"setting outside 1, 4, 8 falls back", false, true, 2, "view-log", false, {},
         manual + QStringLiteral("view-log.html")},
        {"context change while PDF is the source", true, true, 1, "view-log", true, {}, {}},
        {"context change while web is the source", true, true, 4, "view-log", true, {}, {}},
        {"context change with the help view", true, true, 8, "view-log", true, collectionPage("view-log.htm"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.pdf)
            QFile::remove(folder.path() + QStringLiteral("/Ondrel.pdf"));
        else
            makeFile(".pdf");
        HelpController help(folder.path());
        setSettingsSource(c.setting);
        help.onSettingsChanged();
        help.onOnlineStateChanged(c.online);
        opener().opened.clear();
        const QList<Request> seen = requests(help, [&] { help.showHelp(QLatin1String(c.key), c.isContext); });
        if (c.viewPage.isValid()) {
            ASSERT_EQ(seen.size(), 1);
            EXPECT_EQ(seen[0].page, c.viewPage);
            EXPECT_EQ(seen[0].collection, help.helpCollectionFile());
            EXPECT_EQ(seen[0].isContext, c.isContext);
        } else {
            EXPECT_TRUE(seen.isEmpty());
        }
        QStringList opened;
        if (c.opened == QLatin1String("<pdf>"))
            opened << folder.path() + QStringLiteral("/Ondrel.pdf");
        else if (!c.opened.isEmpty())
            opened << c.opened;
        EXPECT_EQ(opener().opened, opened);
    }
}

// A key without a topic takes topic and anchor from the view last in front;
// a dialog's context moves the help view but is not kept.
TEST_F(HelpControllerTest, AKeyWithoutATopicTakesTheViewsContext)
{
    makeFile(".qhc");
    HelpController help(folder.path());
    help.onSettingsChanged();
    QList<Request> seen = requests(help, [&] {
        help.viewContextChanged(QStringLiteral("view-properties|smart"));
        help.showHelp(QStringLiteral("|other"), false);
        help.showHelp(QString(), false);
    });
    ASSERT_EQ(seen.size(), 3);
    EXPECT_TRUE(seen[0].isContext);
    EXPECT_EQ(seen[1].page, collectionPage("view-properties.htm#smart"));
    EXPECT_EQ(seen[2].page, collectionPage("view-properties.htm#smart"));
    EXPECT_FALSE(seen[2].isContext);
    EXPECT_EQ(help.contextKey(), QStringLiteral("view-properties|smart"));
}

// The settings' choice is logged by its name, any other value as "None".
TEST_F(HelpControllerTest, LogsTheDefaultSourceByName)
{
    HelpController help(folder.path());
    for (quint16 source : {1, 2}) {
        setSettingsSource(source);
        help.onSettingsChanged();
    }
    const QStringList lines = TestLog::logLines().filter(QStringLiteral("Default help source is set as"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("'None'") || lines[1].contains("'None'"));
    EXPECT_TRUE(lines[0].contains("'PDF Document'") || lines[1].contains("'PDF Document'"));
}

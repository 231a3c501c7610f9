// The help view over the Ondrel collection the build makes: a request shows
// its page and the contents; context requests follow only an open view that
// follows the context; a missing or broken collection is said on the page
// and in the status bar; links; the settings it keeps; its default place.

#include "help/HelpBrowser.h"
#include "help/HelpView.h"

#include "FrameworkTestApplication.h"
#include "GenericDlg.h"
#include "SettingsXml.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHelpContentWidget>
#include <QDir>
#include <QFileInfo>
#include <QHelpEngine>
#include <QHelpSearchEngine>
#include <QSignalSpy>
#include <QTest>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#if defined(ONDREL_HELP_DIR)

namespace {

// The help engine's copies go to a cache folder of the run, not the user's.
class CacheHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("XDG_CACHE_HOME", m_dir.path().toLocal8Bit());
    }
    static QString path() { return qEnvironmentVariable("XDG_CACHE_HOME"); }

private:
    QTemporaryDir m_dir;
};
::testing::Environment* const kCacheHome = ::testing::AddGlobalTestEnvironment(new CacheHome);

// A copy of the collection: the engine writes into the file and builds its
// index beside it, and tests run side by side.
QString copiedCollection(const QTemporaryDir& dir)
{
    for (const char* name : {"Ondrel.qhc", "Ondrel.qch"})
        QFile::copy(QStringLiteral(ONDREL_HELP_DIR "/") + QLatin1String(name), dir.filePath(QLatin1String(name)));
    return dir.filePath(QStringLiteral("Ondrel.qhc"));
}

QUrl page(const char* name)
{
    return QUrl(QStringLiteral("qthelp://corvid.ondrel/doc/") + QLatin1String(name));
}

}

TEST(HelpView, ARequestShowsItsPageWithTheContentsAndContextRequestsFollowOnlyAnOpenView)
{
    QTemporaryDir dir;
    const QString kCollection = copiedCollection(dir);
    QWidget host;
    HelpView view(&host);
    EXPECT_EQ(view.objectName(), QStringLiteral("help"));
    // A context change before the view was ever shown moves nothing.
    view.onQtHelpRequest(kCollection, page("view-log.htm"), true);
    EXPECT_TRUE(view.browser()->source().isEmpty());
    EXPECT_FALSE(view.isVisible());

    view.onQtHelpRequest(kCollection, page("vx-find.htm"), false);
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(view.browser()->source(), page("vx-find.htm"));
    EXPECT_TRUE(view.browser()->toPlainText().contains(QStringLiteral("Find and find results")));
    EXPECT_EQ(view.statusText(), QStringLiteral("Help set ready, '%1'").arg(kCollection));
    ASSERT_EQ(view.tabs()->count(), 1);
    EXPECT_EQ(view.tabs()->tabText(0), QStringLiteral("Contents"));
    // The contents come from the background; their entry of the page is then current.
    QHelpContentWidget* contents = view.browser()->engine()->contentWidget();
    QDeadlineTimer deadline(5000);
    while (!contents->currentIndex().isValid() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(contents->currentIndex().data().toString(), QStringLiteral("Find and find results"));

    view.onQtHelpRequest(kCollection, page("view-log.htm"), true);
    EXPECT_EQ(view.browser()->source(), page("view-log.htm"));
    view.followContextAction()->setChecked(false);
    view.onQtHelpRequest(kCollection, page("part-table.htm"), true);
    EXPECT_EQ(view.browser()->source(), page("view-log.htm"));

    // Links between pages stay in the view; an address outside goes to the desktop.
    Platform::FakeExternalOpener& opener = FrameworkTestApplication::instance()->platform().opener;
    opener.opened.clear();
    view.browser()->onAnchorClicked(QUrl(QStringLiteral("pref-general.htm")));
    EXPECT_EQ(view.browser()->source(), page("pref-general.htm"));
    view.browser()->onAnchorClicked(QUrl(QStringLiteral("https://example.org/x")));
    EXPECT_EQ(opener.opened, QStringList{QStringLiteral("https://example.org/x")});
    view.browser()->backward();
    EXPECT_EQ(view.browser()->source(), page("view-log.htm"));

    // Unchecking every Show item hides the left pane.
    view.showContentsAction()->trigger();
    EXPECT_EQ(view.tabs()->count(), 0);
    EXPECT_FALSE(view.tabs()->isVisible());
    view.showSearchAction()->trigger();
    EXPECT_EQ(view.tabs()->tabText(0), QStringLiteral("Search"));
    EXPECT_TRUE(view.tabs()->isVisible());
}

TEST(HelpView, AMissingOrBrokenCollectionIsSaidInsteadOfAPage)
{
    QTemporaryDir dir;
    const QString broken = dir.path() + QStringLiteral("/Ondrel.qhc");
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\x5a'));
    }
    struct Case {
        QString path;
        const char* says;
    };
    for (const Case& c : {Case{dir.path() + QStringLiteral("/none.qhc"), "is missing"}, Case{broken, "Ondrel.qhc"}}) {
        SCOPED_TRACE(c.says);
        QWidget host;
        HelpView view(&host);
        view.onQtHelpRequest(c.path, page("get-started.htm"), false);
        EXPECT_TRUE(view.isVisible());
        EXPECT_FALSE(view.browser()->isReady());
        EXPECT_TRUE(view.statusText().startsWith(QStringLiteral("Error: "))) << view.statusText().toStdString();
        EXPECT_TRUE(view.browser()->toPlainText().contains(QLatin1String(c.says)))
            << view.browser()->toPlainText().toStdString();
        EXPECT_EQ(view.tabs()->count(), 0);
        // Toggling a tab without a collection adds nothing.
        view.showIndexAction()->trigger();
        EXPECT_EQ(view.tabs()->count(), 0);
    }
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/none.qhc"))) << "no empty collection is made";
}

// The program's folder gets nothing from the help window: the engine works on
// a copy in the user's cache folder and builds its search index there; the
// copy is kept while the program's files stay as they are.
TEST(HelpView, TheEngineWorksOnACopyInTheUsersCacheFolder)
{
    QTemporaryDir program;
    const QString collection = copiedCollection(program);
    const auto listing = [&program] {
        QStringList files;
        for (const QFileInfo& file : QDir(program.path()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            files << QStringLiteral("%1 %2 %3").arg(file.fileName()).arg(file.size()).arg(file.lastModified().toMSecsSinceEpoch());
        return files;
    };
    const QStringList before = listing();
    ASSERT_EQ(before.size(), 2);
    const QString help = QDir(CacheHome::path()).filePath(QStringLiteral("ondrel/help"));
    QDir(help).removeRecursively();

    // The engine indexes the pages by itself once it is set up; a search
    // while it does finds nothing yet.
    const auto searchFinds = [](HelpBrowser* browser, const QString& word) {
        QHelpSearchEngine* search = browser->searchEngine();
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            QSignalSpy searched(search, &QHelpSearchEngine::searchingFinished);
            search->search(word);
            if ((searched.count() > 0 || searched.wait(5000)) && search->searchResultCount() > 0)
                return true;
            QTest::qWait(100);
        }
        return false;
    };
    QString copied;
    {
        QWidget host;
        HelpView view(&host);
        view.onQtHelpRequest(collection, page("vx-find.htm"), false);
        ASSERT_TRUE(view.browser()->isReady()) << view.statusText().toStdString();
        EXPECT_TRUE(view.browser()->toPlainText().contains(QStringLiteral("Find and find results")));
        copied = view.browser()->engine()->collectionFile();
        EXPECT_TRUE(copied.startsWith(help + QLatin1Char('/'))) << copied.toStdString();
        EXPECT_TRUE(searchFinds(view.browser(), QStringLiteral("bookmarks")));
        EXPECT_TRUE(QFileInfo(QFileInfo(copied).dir().filePath(QStringLiteral(".Ondrel"))).isDir());
    }
    EXPECT_EQ(listing(), before);

    // Opened again, the copy and its index stay; changed pages are copied anew.
    const QString pages = QFileInfo(copied).dir().filePath(QStringLiteral("Ondrel.qch"));
    const QDateTime copiedAt = QFileInfo(pages).lastModified();
    QFile marker(QFileInfo(copied).dir().filePath(QStringLiteral(".Ondrel/kept")));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "pages changed" : "pages as they were");
        if (changed) {
            QFile original(program.filePath(QStringLiteral("Ondrel.qch")));
            ASSERT_TRUE(original.open(QIODevice::ReadWrite));
            ASSERT_TRUE(original.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
        }
        QWidget host;
        HelpView view(&host);
        view.onQtHelpRequest(collection, page("vx-find.htm"), false);
        ASSERT_TRUE(view.browser()->isReady()) << view.statusText().toStdString();
        EXPECT_EQ(view.browser()->engine()->collectionFile(), copied);
        EXPECT_EQ(marker.exists(), !changed);
        EXPECT_EQ(QFileInfo(pages).lastModified() == copiedAt, !changed);
        EXPECT_TRUE(searchFinds(view.browser(), QStringLiteral("bookmarks")));
    }
}

// Above a modal dialog the help window sits on the dialog, and the dialog
// hands it back to its host when it closes, so it does not go with it.
TEST(HelpView, MovesOntoAModalDialogAndIsHandedBackWhenItCloses)
{
    QTemporaryDir dir;
    const QString collection = copiedCollection(dir);
    QWidget host;
    auto* view = new HelpView(&host);
    {
        Framework::Help::PopupDlg dialog;
        dialog.setModal(true);
        dialog.show();
        ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
        view->onQtHelpRequest(collection, page("preferences.htm"), false);
        EXPECT_EQ(view->parentWidget(), &dialog);
        EXPECT_TRUE(view->isVisible());
        dialog.done(QDialog::Rejected);
        EXPECT_EQ(view->parentWidget(), &host);
        EXPECT_TRUE(view->isVisible());
    }
    // Still alive after the dialog went: it answers the next request.
    view->onQtHelpRequest(collection, page("view-log.htm"), false);
    EXPECT_EQ(view->browser()->source(), page("view-log.htm"));
    EXPECT_EQ(view->parentWidget(), &host);
}

// Show Index is kept as show-search and Show Search as show-index: files
// written so far read back the same way.
TEST(HelpView, KeepsItsItemsAndSplitterInTheSettings)
{
    const SettingsXmlElement views = SettingsXml::instance()->root().child(QStringLiteral("views"));
    views.removeChild(views.child(QStringLiteral("help")));
    {
        QWidget host;
        HelpView view(&host);
        EXPECT_TRUE(view.showContentsAction()->isChecked());
        EXPECT_TRUE(view.followContextAction()->isChecked());
        view.showIndexAction()->setChecked(true);
        view.followContextAction()->setChecked(false);
        view.saveXml(views, false);
    }
    const SettingsXmlElement own = views.child(QStringLiteral("help"));
    EXPECT_EQ(own.element().attribute(QStringLiteral("show-search")), QStringLiteral("true"));
    EXPECT_EQ(own.element().attribute(QStringLiteral("show-index")), QStringLiteral("false"));
    EXPECT_EQ(own.element().attribute(QStringLiteral("follow-context")), QStringLiteral("false"));
    EXPECT_FALSE(own.child(QStringLiteral("splitter")).child(QStringLiteral("state")).element().text().isEmpty());
    QWidget host;
    HelpView view(&host);
    EXPECT_TRUE(view.showIndexAction()->isChecked());
    EXPECT_FALSE(view.showSearchAction()->isChecked());
    EXPECT_FALSE(view.followContextAction()->isChecked());
    views.removeChild(own);
}

TEST(HelpView, WithoutAPlaceItTakesTheRightOfTheScreen)
{
    EXPECT_EQ(HelpView::defaultPlace(QRect(0, 0, 1920, 1040)), QRect(1152, 104, 730, 832));
}

#endif

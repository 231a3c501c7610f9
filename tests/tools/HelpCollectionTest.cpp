// The help collections the build makes beside the two programs, opened
// through the Qt help engine as the help view opens them: every topic the
// programs ask for has its page (and its anchor), every link between the
// pages leads to a page, and the search index finds words of the pages.

#include "FrameworkTestApplication.h"

#include <QDir>
#include <QFile>
#include <QHelpEngine>
#include <QHelpSearchEngine>
#include <QHelpSearchResult>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#if defined(ONDREL_HELP_DIR) && defined(QUILLET_HELP_DIR)

namespace {

struct Collection {
    const char* folder;
    const char* name;
    const char* space;
    // The keys ("topic|anchor") the program's views, dialogs and pages ask for.
    QStringList keys;
};

const QList<Collection>& collections()
{
    static const QList<Collection> list = {
        {ONDREL_HELP_DIR, "Ondrel", "corvid.ondrel",
         {"get-started", "explorer", "explorer-files", "hex-viewer", "de-overview", "ond-templates", "vx-inspector",
          "vx-bookmarks", "vx-find", "vx-cluster-chain", "ond-edit-block", "ond-nav-sector", "ond-nav-offset",
          "ond-nav-volume", "view-log", "view-properties", "view-properties|topic_hmd_qkg_ft__section_sws_qty_3t",
          "preferences", "pref-general", "pref-general|topic_pref_general__environment_section",
          "pref-general|topic_pref_general__sound_notifications_section", "options-errors",
          "options-errors|topic_error_handling__smart_diagnostics", "disk-viewer-options", "mapping-network",
          "part-table"}},
        {QUILLET_HELP_DIR, "Quillet", "corvid.quillet", {"easy-recovery-mode"}},
    };
    return list;
}

// A copy of the collection in a folder of the test's own, so that the
// search index is built afresh and nothing is written beside the programs.
class OpenCollection {
public:
    explicit OpenCollection(const Collection& c)
    {
        for (const char* suffix : {".qhc", ".qch"}) {
            const QString name = QLatin1String(c.name) + QLatin1String(suffix);
            copied &= QFile::copy(QLatin1String(c.folder) + QLatin1Char('/') + name, dir.path() + QLatin1Char('/') + name);
        }
        engine = std::make_unique<QHelpEngine>(dir.path() + QLatin1Char('/') + QLatin1String(c.name) + ".qhc");
    }
    QTemporaryDir dir;
    bool copied = true;
    std::unique_ptr<QHelpEngine> engine;
};

}

TEST(HelpCollection, EveryTopicOfTheProgramsHasItsPageAndEveryLinkLeadsToAPage)
{
    for (const Collection& c : collections()) {
        SCOPED_TRACE(c.name);
        OpenCollection open(c);
        ASSERT_TRUE(open.copied) << "the build makes the collection beside the program";
        ASSERT_TRUE(open.engine->setupData()) << open.engine->error().toStdString();
        ASSERT_EQ(open.engine->registeredDocumentations(), QStringList{QLatin1String(c.space)});
        for (const QString& key : c.keys) {
            SCOPED_TRACE(key.toStdString());
            const QString topic = key.section(QLatin1Char('|'), 0, 0);
            const QString anchor = key.section(QLatin1Char('|'), 1, 1);
            const QUrl page(QStringLiteral("qthelp://%1/doc/%2.htm").arg(QLatin1String(c.space), topic));
            const QByteArray text = open.engine->fileData(page);
            ASSERT_FALSE(text.isEmpty()) << "no page";
            EXPECT_TRUE(text.contains("<h1>"));
            if (!anchor.isEmpty()) {
                EXPECT_TRUE(text.contains(QStringLiteral("id=\"%1\"").arg(anchor).toUtf8())) << "no anchor";
            }
        }

        // Links between the pages are relative; each must name a file of the collection.
        const QList<QUrl> files = open.engine->files(QLatin1String(c.space), QStringList(), QStringLiteral("htm"));
        EXPECT_GE(files.size(), c.keys.size() > 1 ? 20 : 5);
        const QRegularExpression href(QStringLiteral("href=\"([^\"#]*)(#[^\"]*)?\""));
        for (const QUrl& file : files) {
            const QString text = QString::fromUtf8(open.engine->fileData(file));
            for (auto match = href.globalMatch(text); match.hasNext();) {
                const QString target = match.next().captured(1);
                if (target.isEmpty() || target.contains(QLatin1Char(':')))
                    continue;
                EXPECT_FALSE(open.engine->fileData(file.resolved(QUrl(target))).isEmpty())
                    << file.toString().toStdString() << " -> " << target.toStdString();
            }
        }
    }
}

TEST(HelpCollection, TheSearchIndexFindsAWordOfThePages)
{
    struct Case {
        int collection;
        const char* word;
        const char* page;
    };
    for (const Case& c : {Case{0, "bookmarks", "vx-bookmarks.htm"}, Case{1, "signatures", "file-types.htm"}}) {
        SCOPED_TRACE(c.word);
        OpenCollection open(collections()[c.collection]);
        ASSERT_TRUE(open.engine->setupData());
        QHelpSearchEngine* search = open.engine->searchEngine();
        QSignalSpy indexed(search, &QHelpSearchEngine::indexingFinished);
        search->reindexDocumentation();
        ASSERT_TRUE(indexed.count() > 0 || indexed.wait(20000));
        QSignalSpy searched(search, &QHelpSearchEngine::searchingFinished);
        search->search(QLatin1String(c.word));
        ASSERT_TRUE(searched.count() > 0 || searched.wait(20000));
        ASSERT_GT(search->searchResultCount(), 0);
        QStringList pages;
        for (const QHelpSearchResult& result : search->searchResults(0, search->searchResultCount()))
            pages << result.url().fileName();
        EXPECT_TRUE(pages.contains(QLatin1String(c.page))) << pages.join(' ').toStdString();
    }
}

#endif

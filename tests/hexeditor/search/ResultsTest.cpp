/*
 * Checks the model that keeps finished searches with their hits, and the tree view that walks
 * them, without running a search: the tests feed criteria and offsets straight into the model. A
 * search goes in first, then its hits, because hits are filed under the current search, which is
 * the newest one until it is removed. The model tests read back rows, previews and criteria
 * through model indexes. The view tests let the view follow the model's changes and observe the
 * current tree row, the emitted signals and the state of the actions.
 */
#include "SearchTestSupport.h"
#include "TestPrinters.h"

#include "search/ResultsModel.h"
#include "search/ResultsView.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace SearchTests;
using HexEditor::Search::Criteria;
using HexEditor::Search::ResultsModel;
using HexEditor::Search::ResultsView;

namespace {

// A storage of 1 MiB: 7 decimal and 6 hexadecimal digits, so 8 are shown.
QByteArray previewBytes()
{
    // 0x100000 is 1048576. The letters repeat every 26 bytes, so "FGH" lies at 5 and again at 109
    // (4 * 26 + 5); from offset 200 on there are only dashes. The preview tests count on these
    // positions.
    QByteArray bytes(0x100000, '-');
    for (int i = 0; i < 200; ++i)
        bytes[i] = char('A' + i % 26);
    return bytes;
}

// The other criteria keep their defaults; the row titles below show that case is ignored by
// default. Direction 0 reads as Down, 1 as Up.
Criteria search(const QByteArray& pattern, int direction = 0)
{
    Criteria criteria;
    criteria.pattern = pattern;
    criteria.direction = direction;
    return criteria;
}

// The member order matters: the model is built on the storage in searched and the tester on the
// model, so they are created in that order and destroyed in reverse. The tester watches the
// model's changes and, in Fatal mode, ends the program at the first breach of the item model
// rules.
struct Results {
    Results() : searched(previewBytes()), model(&searched.storage, QFont()), tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal) {}
    // Without a hit the row is a top-level search row; with one, row names the search and hit is
    // the child row below it, counted in ascending order of offset.
    QString text(int row, int column, int hit = -1) const
    {
        const QModelIndex parent = hit < 0 ? QModelIndex() : model.index(row, 0);
        return model.data(model.index(hit < 0 ? row : hit, column, parent)).toString();
    }
    Searched searched;
    ResultsModel model;
    QAbstractItemModelTester tester;
};

}

TEST(SearchResults, SearchRowsListTheirHitsOncePerOffsetInAscendingOrder)
{
    Results results;
    results.model.addResult(5); // no search yet: dropped
    EXPECT_EQ(results.model.rowCount(), 0);
    results.model.addSearch(search("abc", 1));
    // Unsorted and with 100 twice: the three rows left are 100, 200 and 300.
    for (qint64 offset : {300, 100, 200, 100})
        results.model.addResult(offset);
    ASSERT_EQ(results.model.rowCount(), 1);
    const QModelIndex row = results.model.index(0, 0);
    ASSERT_EQ(results.model.rowCount(row), 3);
    EXPECT_EQ(results.text(0, 0), QStringLiteral("'abc', Up, ignoring case (3 hits)"));
    EXPECT_EQ(results.text(0, 0, 0), QStringLiteral("00000100"));
    EXPECT_EQ(results.text(0, 0, 2), QStringLiteral("00000300"));
    EXPECT_TRUE(results.model.data(row, Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(results.model.data(results.model.index(0, 0, row), Qt::ToolTipRole).toString(),
              results.model.criteriaAt(row)->description());

    // The newest search is row 0 and takes the new hits.
    results.model.addSearch(search("xyz"));
    results.model.addResult(7);
    EXPECT_EQ(results.model.rowCount(results.model.index(0, 0)), 1);
    EXPECT_EQ(results.model.rowCount(results.model.index(1, 0)), 3);
    EXPECT_EQ(results.model.results(results.model.criteriaAt(results.model.index(1, 0))).size(), 3);
    // Criteria that were never added to the model have no hits; the answer is an empty list.
    Criteria stranger;
    EXPECT_TRUE(results.model.results(&stranger).isEmpty());
    EXPECT_TRUE(results.model.item(results.model.index(0, 0)).isNoHit());
    // A hit row leads to the criteria of the search above it, the same object that the search row
    // itself gives.
    EXPECT_EQ(results.model.criteriaAt(results.model.index(0, 0, results.model.index(1, 0))),
              results.model.criteriaAt(results.model.index(1, 0)));
    // The highlight pairs the offsets of one search with a single length, here the 3 bytes of
    // "xyz".
    const HexEditor::SearchHighlight highlight = results.model.highlight(results.model.current());
    EXPECT_EQ(highlight.hits, QVector<quint64>{7});
    EXPECT_EQ(highlight.length, 3);
}

TEST(SearchResults, OffsetsShowInEightDigitsDecimalOrHexadecimal)
{
    Results results;
    results.model.addSearch(search("A"));
    results.model.addResult(255);
    EXPECT_EQ(results.model.offsetDigits(), 8);
    EXPECT_EQ(results.text(0, 0, 0), QStringLiteral("00000255"));
    results.model.setHexOffsets(true);
    EXPECT_EQ(results.text(0, 0, 0), QStringLiteral("000000FF"));
}

TEST(SearchResults, PreviewsShowTheBytesAroundTheHitWithTheHitInBold)
{
    // A preview holds up to 48 bytes and starts 12 before the hit, or at 0 when fewer precede it.
    // The hit at 109 therefore shows 97 to 144, and the one at 5 shows 0 to 47.
    Results results;
    results.model.addSearch(search("FGH"));
    results.model.addResult(5);
    results.model.addResult(109);
    const QByteArray& bytes = results.searched.target.data;
    // The end is exclusive: shown(0, 5) gives bytes 0 to 4.
    auto shown = [&bytes](int from, int to) { return QString::fromLatin1(bytes.mid(from, to - from)); };
    // Bytes 0 to 47, the bold part at characters 5 to 7.
    EXPECT_EQ(results.text(0, 1, 0), shown(0, 5) + "<b>FGH</b>" + shown(8, 48));
    // Bytes 97 to 144, the bold part at characters 12 to 14.
    EXPECT_EQ(results.text(0, 1, 1), shown(97, 109) + "<b>FGH</b>" + shown(112, 145));

    // Near the end fewer bytes are left; the bold part is what the disk holds.
    results.model.addResult(0x100000 - 3);
    // 12 bytes before the hit and its own 3 are all that is left, so the text stops after the bold
    // part. The hit sorts last and is child row 2.
    EXPECT_EQ(results.text(0, 1, 2), QString(12, '-') + "<b>---</b>");
}

// The bold part is the disk's own bytes, not the pattern typed: a search that
// ignores case finds "FGH" for "fgh", a "Not" search bytes unlike the pattern.
TEST(SearchResults, PreviewsShowTheHitsOwnBytesNotThePattern)
{
    const struct {
        const char* name;
        QByteArray pattern;
        qint64 offset;
        const char* bold;
    } cases[] = {
        {"ignoring case", "fgh", 5, "FGH"},
        {"not the pattern", "FGH", 6, "GHI"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Results results;
        results.model.addSearch(search(c.pattern));
        // The offset is entered by hand and the model takes it without comparing bytes. The
        // pattern settles how many bytes are bold: 3 from offset 6 are "GHI".
        results.model.addResult(c.offset);
        EXPECT_TRUE(results.text(0, 1, 0).contains(QStringLiteral("<b>%1</b>").arg(QLatin1String(c.bold))))
            << results.text(0, 1, 0).toStdString();
    }
}

TEST(SearchResults, DiskBytesAndPatternsNeverBecomeMarkup)
{
    // The hit at 30 has its preview start at 18, just where the first markup lies. The storage
    // ends at 64, so the preview has 46 bytes rather than 48: 12 before, 6 in bold and 28 spaces.
    QByteArray bytes(64, ' ');
    bytes.replace(18, 12, "a<b>b</b>&c ");
    bytes.replace(30, 6, "<i>x</");
    Searched searched(bytes);
    ResultsModel model(&searched.storage, QFont());
    Criteria criteria = search("<i>x</");
    model.addSearch(criteria);
    model.addResult(30);
    const QString preview = model.data(model.index(0, 1, model.index(0, 0))).toString();
    EXPECT_EQ(preview, QStringLiteral("a&lt;b&gt;b&lt;/b&gt;&amp;c <b>&lt;i&gt;x&lt;/</b>") + QString(28, ' '));
    // The tool tip's pattern is text too; so is a pattern that looks like a placeholder.
    EXPECT_TRUE(model.criteriaAt(model.index(0, 0))->description().contains(QStringLiteral("<b>&lt;i&gt;x&lt;/ (3C 69 3E 78)</b>")));
    // Were the pattern inserted before a later placeholder is filled in, its own %1 or %2 would be
    // replaced as well. The description escapes the pattern and lists its first four bytes in
    // hexadecimal; the title is plain text and keeps the angle brackets.
    criteria.pattern = "%2%1<b>";
    EXPECT_TRUE(criteria.description().contains(QStringLiteral("<b>%2%1&lt;b&gt; (25 32 25 31)</b>")));
    EXPECT_EQ(criteria.title(), QStringLiteral("'%2%1<b>', Down, ignoring case"));
}

TEST(SearchResults, RemovingAndClearing)
{
    Results results;
    results.model.addSearch(search("A"));
    results.model.addResult(1);
    results.model.addResult(2);
    // Kept to compare addresses while its search is still in the model; it is not used once the
    // search row is removed.
    Criteria* first = results.model.current();
    results.model.remove(results.model.index(0, 0, results.model.index(0, 0)));
    EXPECT_EQ(results.model.rowCount(results.model.index(0, 0)), 1);
    EXPECT_EQ(results.model.current(), first) << "removing a hit keeps its search current";
    EXPECT_TRUE(results.model.hasResults());

    results.model.remove(results.model.index(0, 0));
    EXPECT_EQ(results.model.rowCount(), 0);
    EXPECT_EQ(results.model.current(), nullptr);
    results.model.addResult(9);
    EXPECT_EQ(results.model.rowCount(), 0) << "hits wait for a new search";
    EXPECT_FALSE(results.model.hasResults());

    results.model.addSearch(search("B"));
    results.model.addResult(3);
    results.model.clear();
    EXPECT_EQ(results.model.rowCount(), 0);
    EXPECT_EQ(results.model.current(), nullptr);
}

namespace {

// The view is declared after the results, so it is built on a living model and destroyed before
// it.
struct Panel {
    Panel() : view(&results.model) {}
    QModelIndex current() const { return view.tree()->selectionModel()->currentIndex(); }
    // Offset of the current hit, or -1 - row for a search row.
    qint64 where() const
    {
        // Search rows give negative values, row 0 is -1 and row 1 is -2, so they can't be mistaken
        // for offsets. An invalid index has row -1 and gives 0; the hits in these tests lie at
        // other offsets.
        const QModelIndex c = current();
        return c.parent().isValid() ? results.model.item(c).offset : -1 - c.row();
    }
    Results results;
    ResultsView view;
};

}

TEST(SearchResultsView, EachNewRowBecomesCurrentAndTakesTheEditorThere)
{
    Panel panel;
    QSignalSpy searches(&panel.view, &ResultsView::searchSelected);
    QSignalSpy hits(&panel.view, &ResultsView::resultSelected);
    panel.results.model.addSearch(search("A", 1));
    EXPECT_EQ(panel.where(), -1);
    // Descending offsets put each new hit at child row 0, above the earlier ones, so the selection
    // has to follow the new hit and not a row number.
    for (qint64 offset : {300, 200, 100}) {
        panel.results.model.addResult(offset);
        EXPECT_EQ(panel.where(), offset);
        EXPECT_EQ(hits.last().at(0).value<ResultsModel::Item>().offset, offset);
    }
    EXPECT_EQ(searches.last().at(0).value<Criteria*>(), panel.results.model.current());
    // A new search collapses the older ones.
    panel.results.model.addSearch(search("B"));
    EXPECT_TRUE(panel.view.tree()->isExpanded(panel.results.model.index(0, 0)));
    EXPECT_FALSE(panel.view.tree()->isExpanded(panel.results.model.index(1, 0)));
    EXPECT_TRUE(panel.view.tree()->isFirstColumnSpanned(1, QModelIndex()));
    // Moving to a search row is reported through resultSelected too, with an item that holds no
    // hit.
    EXPECT_TRUE(hits.last().at(0).value<ResultsModel::Item>().isNoHit());
}

TEST(SearchResultsView, PreviousAndNextWalkEveryHitAndWrap)
{
    Panel panel;
    panel.results.model.addSearch(search("A"));
    panel.results.model.addResult(10);
    panel.results.model.addResult(20);
    panel.results.model.addSearch(search("B"));
    panel.results.model.addResult(5);
    // Rows: search B {5}, search A {10, 20}.
    QVector<qint64> walk;
    // The walk starts at hit 5, which became current when it was added last. Next passes over the
    // search rows and wraps from 20 back to 5; the walk back then starts at 10.
    for (int i = 0; i < 4; ++i) {
        panel.view.nextAction()->trigger();
        walk << panel.where();
    }
    EXPECT_EQ(walk, (QVector<qint64>{10, 20, 5, 10}));
    walk.clear();
    for (int i = 0; i < 4; ++i) {
        panel.view.previousAction()->trigger();
        walk << panel.where();
    }
    EXPECT_EQ(walk, (QVector<qint64>{5, 20, 10, 5}));
}

TEST(SearchResultsView, ActionsFollowTheModelAndDetaching)
{
    Panel panel;
    EXPECT_FALSE(panel.view.nextAction()->isEnabled());
    EXPECT_FALSE(panel.view.removeAllAction()->isEnabled());
    panel.results.model.addSearch(search("A"));
    panel.results.model.addResult(10);
    EXPECT_TRUE(panel.view.nextAction()->isEnabled());
    EXPECT_TRUE(panel.view.removeAction()->isEnabled());
    EXPECT_TRUE(panel.view.removeAllAction()->isEnabled());

    QSignalSpy searches(&panel.view, &ResultsView::searchSelected);
    // The current row is the hit at 10. The first signal after its removal carries a null search,
    // so receivers have to accept null; the search row itself stays, with no hits.
    panel.view.removeAction()->trigger();
    ASSERT_GE(searches.count(), 1);
    EXPECT_EQ(searches.first().at(0).value<Criteria*>(), nullptr);
    EXPECT_EQ(panel.results.model.rowCount(panel.results.model.index(0, 0)), 0);
    panel.view.removeAllAction()->trigger();
    EXPECT_EQ(panel.results.model.rowCount(), 0);
    EXPECT_FALSE(panel.view.removeAllAction()->isEnabled());

    panel.results.model.addSearch(search("A"));
    QSignalSpy find(&panel.view, &ResultsView::search);
    panel.view.findAction()->trigger();
    EXPECT_EQ(find.count(), 1);
    // The caller owns the menu, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(panel.view.contextMenuAt(QPoint(1, 1)));
    EXPECT_EQ(menu->actions().size(), 5);

    panel.view.detachModel();
    EXPECT_EQ(panel.view.tree()->model(), nullptr);
    for (QAction* action : {panel.view.findAction(), panel.view.previousAction(), panel.view.nextAction(),
                            panel.view.removeAction(), panel.view.removeAllAction()})
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
}

TEST(SearchResultsView, TheViewOutlivesItsModel)
{
    // On the heap so that the model can go before the view, the reverse of the order in Panel. The
    // view must drop its pointer by itself, and triggering an action afterwards must not reach the
    // deleted model.
    auto* results = new Results;
    ResultsView view(&results->model);
    results->model.addSearch(search("A"));
    delete results;
    EXPECT_EQ(view.model(), nullptr);
    view.nextAction()->trigger();
    EXPECT_FALSE(view.removeAllAction()->isEnabled());
}

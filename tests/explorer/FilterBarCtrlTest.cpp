// The file filter bar: the masks it makes of a text, its history kept in the
// settings, Reset and the advanced options, and in the browser view the bar
// that filters the chosen folder's files of the test image.

#include "NavigatorTestSupport.h"

#include "DiskBrowserView.h"
#include "FilterBarCtrl.h"
#include "SettingsXml.h"
#include "ToolBarCtrl.h"

#include <QAction>
#include <QCompleter>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

#include <gtest/gtest.h>

using namespace BrowserTest;

namespace {

// Reads back only the mask texts, in filter order. Case sensitivity and hideEmpty are not part of
// the result, so tests that care about them check them separately.
QStringList patternsOf(const NodeFilter& filter)
{
    QStringList patterns;
    for (const QRegExp& pattern : filter.patterns)
        patterns << pattern.pattern();
    return patterns;
}

// Fetched anew on each call from the shared settings instance. The bar keeps its history in this
// same element, so tests can seed it before a bar is built and read back what the bar wrote.
SettingsXmlElement barSettings()
{
    return SettingsXml::instance()->rootChild(QStringLiteral("filter-bar"));
}

// The bar with no history; what it emits is kept as copies.
struct FilterBar : ::testing::Test {
    void SetUp() override
    {
        // A new bar takes its history from the settings, so the element must be cleared before the
        // bar is built.
        barSettings().clear(true);
        bar.reset(new FilterBarCtrl);
        // The signal hands out a reference, so the lambda appends a copy that stays valid after
        // the call. It captures the fixture; TearDown destroys the bar, and with it the
        // connection, before the list goes.
        QObject::connect(bar.get(), &FilterBarCtrl::triggerFilter, [this](NodeFilter& filter) { emitted << filter; });
    }
    void TearDown() override
    {
        // The bar goes before the clear, so it cannot write to the element afterwards and leave
        // history for the next test.
        bar.reset();
        barSettings().clear(true);
    }
    void apply(const QString& text)
    {
        bar->edit()->setText(text);
        QTest::keyClick(bar->edit(), Qt::Key_Return);
    }
    QAction* option(const char* name) const { return bar->namedAction(QLatin1String(name)); }

    std::unique_ptr<FilterBarCtrl> bar;
    QList<NodeFilter> emitted;
};

}

TEST(FilterBarMasks, TheTextBecomesWildcardPatternsInItsOrder)
{
    struct Case {
        const char* text;
        bool caseSensitive;
        QStringList patterns;
        bool empty;                // NodeFilter::isEmpty
        const char* matches;       // a name the filter takes; null for none
        const char* misses;        // a name it leaves out; null for none
    };
    // Parts are split at semicolons and trimmed, and the mask's own letter case is kept. "*.jpg;
    // *.PNG" gives "*.jpg" and "*.PNG"; "photo.png" passes when case is ignored and fails when it
    // counts. In "report?.doc" the question mark takes exactly one character, so "report12.doc" is
    // left out.
    const Case cases[] = {
        {"*.jpg; *.PNG", false, {"*.jpg", "*.PNG"}, false, "photo.png", "photo.gif"},
        {"*.jpg; *.PNG", true, {"*.jpg", "*.PNG"}, false, "photo.PNG", "photo.png"},
        {"report?.doc", false, {"report?.doc"}, false, "Report1.doc", "report12.doc"},
        {"[ab]*.txt", false, {"[ab]*.txt"}, false, "b.txt", "c.txt"},
        {";;;", false, {}, true, "anything", nullptr},
        {"", false, {}, true, "anything", nullptr},
        // A blank first part is an empty pattern: the filter counts as empty.
        {"  ;*.txt", false, {"", "*.txt"}, true, "a.txt", "a.doc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SCOPED_TRACE(c.caseSensitive);
        const NodeFilter filter = FilterBarCtrl::buildFilter(QString::fromLatin1(c.text), c.caseSensitive, false);
        EXPECT_EQ(patternsOf(filter), c.patterns);
        // Counting as empty does not mean matching everything: "  ;*.txt" is empty because of its
        // blank first pattern, yet matchesName still refuses "a.doc".
        EXPECT_EQ(filter.isEmpty(), c.empty);
        EXPECT_FALSE(filter.hideEmpty);
        if (c.matches) {
            EXPECT_TRUE(filter.matchesName(QLatin1String(c.matches)));
        }
        if (c.misses) {
            EXPECT_FALSE(filter.matchesName(QLatin1String(c.misses)));
        }
    }
}

TEST_F(FilterBar, AppliedTextsGoIntoTheHistoryOnceEach)
{
    EXPECT_EQ(bar->windowTitle(), QStringLiteral("File Filter"));
    EXPECT_EQ(bar->focusAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
    EXPECT_FALSE(bar->actions().contains(bar->focusAction)) << "the host places the focus action";
    EXPECT_EQ(bar->edit()->completer()->caseSensitivity(), Qt::CaseInsensitive);

    apply(QStringLiteral("*.txt"));
    apply(QStringLiteral("*.txt"));
    apply(QStringLiteral("*.TXT"));
    apply(QString());
    // Four applies leave two entries: the second "*.txt" is a repeat and the last text is empty.
    // The completer ignores case, but the history does not.
    EXPECT_EQ(bar->history(), (QStringList{"*.txt", "*.TXT"})) << "letter case makes another text; empty is none";
    EXPECT_EQ(barSettings().textsByTag(QStringLiteral("item")), bar->history());
    auto* model = qobject_cast<QStringListModel*>(bar->edit()->completer()->model());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->stringList(), bar->history());

    // Every apply emits, the empty text a filter without patterns.
    ASSERT_EQ(emitted.size(), 4);
    EXPECT_EQ(patternsOf(emitted.at(0)), QStringList{"*.txt"});
    EXPECT_EQ(emitted.at(0).patterns.first().caseSensitivity(), Qt::CaseInsensitive);
    EXPECT_TRUE(emitted.at(0).hideEmpty);
    // Index 3 is the empty text: it stays out of the history but still emits, which is how a user
    // clears the filter with Return.
    EXPECT_TRUE(emitted.at(3).patterns.isEmpty());

    // "apply" on the bar does the same as Return.
    bar->edit()->setText(QStringLiteral("*.doc"));
    option("apply")->trigger();
    EXPECT_EQ(patternsOf(emitted.last()), QStringList{"*.doc"});

    // At most 32 characters can be typed.
    bar->edit()->clear();
    // Typed key by key, as the limit is on typing: of the 40 characters the last 8 are dropped.
    QTest::keyClicks(bar->edit(), QString(40, QLatin1Char('x')));
    EXPECT_EQ(bar->edit()->text().size(), 32);
}

TEST_F(FilterBar, TheHistoryKeepsTheNewestTextsUpToItsSize)
{
    // The fixture's bar is removed first, so that only the bar built below works on the seeded
    // history.
    bar.reset();
    barSettings().setChildTexts(QStringLiteral("item"), {"a", "b", "c"});
    barSettings().writeAttribute(QStringLiteral("size"), 3);
    FilterBarCtrl sized;
    EXPECT_EQ(sized.history(), (QStringList{"a", "b", "c"}));
    sized.edit()->setText(QStringLiteral("d"));
    sized.onReturnPressed();
    // With a size of 3 and "a", "b", "c" stored, adding "d" drops "a", the oldest, from the front.
    EXPECT_EQ(sized.history(), (QStringList{"b", "c", "d"}));
    EXPECT_EQ(barSettings().textsByTag(QStringLiteral("item")), (QStringList{"b", "c", "d"}));
}

TEST_F(FilterBar, ResetAndTheOptions)
{
    EXPECT_FALSE(option("filter_case")->isChecked());
    EXPECT_TRUE(option("hide_empty")->isChecked()) << "the bar starts at the default filter";

    // An option applies at once only with a filter that has a first mask.
    bar->edit()->setText(QStringLiteral("  ;*.txt"));
    // Nothing is emitted because the first mask is blank, but the option stays checked. That is
    // why the filter emitted by the next option is case-sensitive.
    option("filter_case")->trigger();
    EXPECT_TRUE(emitted.isEmpty());
    bar->edit()->setText(QStringLiteral("*.txt"));
    option("hide_empty")->trigger();
    ASSERT_EQ(emitted.size(), 1);
    EXPECT_EQ(emitted.last().patterns.first().caseSensitivity(), Qt::CaseSensitive);
    EXPECT_FALSE(emitted.last().hideEmpty);

    // Reset emits even though it leaves no mask, unlike the options, so listeners learn that the
    // filter is gone.
    option("reset")->trigger();
    EXPECT_TRUE(bar->edit()->text().isEmpty());
    EXPECT_FALSE(option("filter_case")->isChecked());
    EXPECT_TRUE(option("hide_empty")->isChecked());
    ASSERT_EQ(emitted.size(), 2);
    EXPECT_TRUE(emitted.last().patterns.isEmpty());
    EXPECT_TRUE(emitted.last().hideEmpty);
}

// In the browser the bar waits for a folder; its masks then filter that
// folder's files, and Reset brings them all back.
TEST_F(BrowserImageFixture, TheBrowsersFilterBarFiltersTheChosenFolder)
{
    // This test runs on the image fixture, which does not clear the bar's settings, so it does so
    // itself.
    barSettings().clear(true);
    NodeDrive* volume = drive(BrowserImage::ExtStart);
    ASSERT_NE(volume, nullptr);
    DiskBrowserView view(volume, 0, nullptr);
    view.resize(900, 500);
    view.show();
    FilterBarCtrl* bar = view.filterBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(view.actions().contains(bar->focusAction)) << "Ctrl+F works anywhere in the view";
    EXPECT_FALSE(bar->isEnabled());
    EXPECT_FALSE(bar->toolTip().isEmpty()) << "a disabled bar says why";

    const FileNavigatorCtrl& navigator = *view.navigator();
    DiskBrowserModel* model = navigator.model();
    const QModelIndex volumeRow = model->findIndex(volume, QModelIndex());
    ASSERT_TRUE(volumeRow.isValid());
    // The empty key stands for the volume's root folder. openInList needs the count to know when
    // the list is complete.
    const int rootEntries = BrowserImage::written(BrowserImage::ExtStart).value(QString()).live.size();
    openInList(navigator, volumeRow, rootEntries);
    // The root has to be opened first, or there is no "pics" row to find. The index is persistent
    // because filtering changes the model's rows while the test still needs this one.
    const QPersistentModelIndex pics = folderRow(navigator, volumeRow, QStringLiteral("pics"));
    ASSERT_TRUE(pics.isValid());
    EXPECT_EQ(openInList(navigator, pics, 3).size(), 3);
    ASSERT_TRUE(bar->isEnabled());
    EXPECT_TRUE(bar->toolTip().isEmpty());

    // Reads the browser model itself, not the file list's proxy, and sorts the titles so that row
    // order does not matter.
    const auto rowsOf = [&](const QModelIndex& row) {
        QStringList titles;
        for (int i = 0; i < model->rowCount(row); ++i)
            titles << model->index(i, 0, row).data().toString();
        titles.sort();
        return titles;
    };
    struct Step {
        const char* text;
        const char* action;   // "return", or an action of the bar
        QStringList rows;
    };
    // The steps build on each other. "*.JPG" first finds both jpg files with case ignored;
    // filter_case then makes it find none. The option stays on, so in the last step only "*.png"
    // finds a file.
    const Step steps[] = {
        {"*.JPG", "return", {"a.jpg", "b.jpg"}},
        {"*.JPG", "filter_case", {}},
        {"*.png;*.JPG", "apply", {"c.png"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        SCOPED_TRACE(step.action);
        // The spy exists before the action, so a signal sent during the action is counted; the
        // wait below is only for one that comes later.
        QSignalSpy filtered(model, &DiskBrowserModel::filesFiltered);
        bar->edit()->setText(QLatin1String(step.text));
        if (QLatin1String(step.action) == QLatin1String("return"))
            QTest::keyClick(bar->edit(), Qt::Key_Return);
        else
            bar->namedAction(QLatin1String(step.action))->trigger();
        ASSERT_TRUE(filtered.count() > 0 || filtered.wait(10000));
        EXPECT_EQ(rowsOf(pics), step.rows);
        // A filtered folder's title carries a suffix, so looking it up again by the plain name
        // would fail. After Reset the title is plain again.
        EXPECT_TRUE(pics.data().toString().startsWith(QStringLiteral("pics [")));
    }

    // Reset: the folder's own rows again.
    bar->namedAction(QStringLiteral("reset"))->trigger();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return rowsOf(pics).size() == 3; }, 10000));
    EXPECT_EQ(rowsOf(pics), (QStringList{"a.jpg", "b.jpg", "c.png"}));
    EXPECT_EQ(pics.data().toString(), QStringLiteral("pics"));
}

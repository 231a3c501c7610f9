// The task dialog: its pages as a tree under "processing", the strip of steps
// and the switches of the task's flag word, and running it for a task.

#include "../framework/OptionPages.h"
#include "ProcessingTestSupport.h"
#include "SolutionNoteCtrl.h"
#include "preferences/ErrorsSheet.h"
#include "tasks/FeatureTaskDlg.h"
#include "tasks/ProcessTag.h"
#include "tasks/ProcessingOptions.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>

#include <functional>
#include <gtest/gtest.h>

using namespace WidgetStatus;

namespace {

// Builds a real task dialog over throwaway pages and checks what the dialog, the pages and the
// task's flag word do to each other. A TestTask hands out pages from a lambda, the dialog loads
// them from the settings while it is constructed, and the test then edits, clicks or accepts
// without showing a window. The settings singleton and the dialog's runner are shared by the whole
// process, so the fixture clears both around its tests. Dialogs built by hand and those reached
// through execTaskDialog() get the same attribute word, kTaskDialog.
constexpr quint16 kTaskDialog = SheetAttr::TaskDialog | SheetAttr::HeaderDescription;
// A page with this word also needs a QGroupBox of its own, handed to the TestPage constructor; the
// tests switch the page through that box.
constexpr quint16 kCheckable = SheetAttr::GroupTitled | SheetAttr::GroupCheckable;
constexpr quint16 kAdvancedOnly = SheetAttr::AdvancedContent | SheetAttr::AdvancedOnly;

// A task whose pages the test makes; it remembers the last ones made.
class TestTask : public ProcessingOptions {
public:
    using Pages = std::function<QList<FeatureSheet*>(quint16 attributes)>;

    TestTask(quint64 mask, Pages pages, ActionState* owner = nullptr)
        : ProcessingOptions(nullptr, owner, mask), m_pages(std::move(pages))
    {
    }
    QString elementName() const override { return QStringLiteral("test-task"); }
    QString processTitle() const override { return QStringLiteral("Test processing"); }
    // The tests end at the dialog and never queue the task, so no tag is needed.
    ProcessTag* createTag(NodeCore*) override { return nullptr; }
    // Each call replaces the list, so made belongs to the dialog built last. The pointers are
    // plain ones and the pages end with their dialog, so read them only while that dialog lives.
    QList<FeatureSheet*> sheets(const FeatureSheetAttr& attributes) override
    {
        made = m_pages(quint16(attributes));
        return made;
    }

    QList<FeatureSheet*> made;

private:
    Pages m_pages;
};

// The dialog's constructor is the options' to call; the tests build it themselves.
struct TaskDlg : FeatureTaskDlg {
    explicit TaskDlg(ProcessingOptions& options) : FeatureTaskDlg(options, kTaskDialog) {}
};

// A page that cannot be left, and a page that is not enabled.
struct StickyPage : TestPage {
    using TestPage::TestPage;
    // Invalid whatever the edit holds, so the case needs no setup to block leaving the page.
    bool isValid() const override { return false; }
};
struct HiddenPage : TestPage {
    // Zero clears every status flag, Enabled among them. It is assigned in the body because a base
    // class member cannot stand in this initializer list.
    HiddenPage(const QString& key, quint16 attributes) : TestPage(key, attributes) { m_status = 0; }
};

// Writes what happens to it, in order, into a shared journal.
struct JournalPage : TestPage {
    // The journal is only pointed to, so it must outlive the pages; the test declares it ahead of
    // the task and the dialog for that reason.
    JournalPage(const QString& key, quint16 attributes, QStringList* journal)
        : TestPage(key, attributes), journal(journal)
    {
    }
    // The entry is added after the base has loaded, so the real loading still happens and the
    // edit's text can be checked along with the order.
    void loadXml(SettingsXmlElement element) override
    {
        TestPage::loadXml(element);
        *journal << key() + QStringLiteral(":load");
    }
    void saveXml(SettingsXmlElement element, bool flush) override
    {
        TestPage::saveXml(element, flush);
        *journal << key() + QStringLiteral(":save");
    }
    // Only records the call and leaves out the base version, so text found in the edit cannot have
    // come from TestPage::readOptions().
    void readOptions() override { *journal << key() + QStringLiteral(":read"); }
    void writeOptions() override { *journal << key() + QStringLiteral(":write"); }
    QStringList* journal;
};

struct TaskDialogTest : ::testing::Test {
    void SetUp() override { reset(); }
    void TearDown() override
    {
        // The runner is a static hook: left in place, it would answer for the dialogs of later
        // tests too.
        FeatureTaskDlg::setRunner(nullptr);
        reset();
    }
    // Drops just the two branches these tests touch and writes the file as well, because one test
    // reads the settings back from disk. It also runs between the rows of a table, where a value
    // saved by one row would otherwise be the next row's starting point.
    static void reset()
    {
        SettingsXml::instance()->root().removeChildren(QStringLiteral("processing"));
        SettingsXml::instance()->root().removeChildren(QStringLiteral("dialogs"));
        SettingsXml::instance()->save();
    }
    // Fetched anew on each call, since reset() removes the element and a kept copy would outlive
    // it.
    static SettingsXmlElement processing() { return SettingsXml::instance()->rootChild(QStringLiteral("processing")); }
    // Holds what the tree lists, not what the task made: disabled, duplicate and unlisted advanced
    // pages are missing here though they are in made.
    static QStringList treeKeys(const FeatureContainerDlg& dialog)
    {
        QStringList keys;
        for (FeatureSheet* page : dialog.index().sheetsInTreeOrder())
            keys << page->key();
        return keys;
    }
    // The strip has two steps that are no pages, confirm in front and complete at the end, so
    // three step pages give five keys.
    static QStringList stepKeys(const FeatureTaskDlg& dialog)
    {
        QStringList keys;
        for (const SequenceStepItem* item : dialog.strip()->items())
            keys << item->key();
        return keys;
    }
    static QPushButton* ok(const FeatureContainerDlg& dialog) { return dialog.buttonBox()->button(QDialogButtonBox::Ok); }
    // The cast is unchecked, so use it only for tasks whose pages are TestPage or derived from it,
    // not for the one that makes an ErrorsSheet.
    static TestPage* page(const TestTask& task, int i) { return static_cast<TestPage*>(task.made.at(i)); }
    // Hands the event straight to the item through the scene, so neither a visible view nor mouse
    // coordinates are needed. The key must name an existing step.
    static void doubleClick(FeatureSequenceCtrl* strip, const QString& key)
    {
        QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseDoubleClick);
        event.setButton(Qt::LeftButton);
        strip->scene()->sendEvent(strip->item(key), &event);
    }
};

// Three pages in a tree: a with its child a1, and b; every page is a step.
QList<FeatureSheet*> treePages(quint16 word, quint16 parentExtra = 0)
{
    // parentExtra goes to a alone, not to a1 or b, and the group box is made only when that word
    // asks for a checkable one.
    auto* a = new TestPage(QStringLiteral("a"), word | parentExtra, nullptr, QString(),
                           parentExtra & SheetAttr::GroupCheckable ? new QGroupBox : nullptr);
    // The child is reached through its parent and is not in the returned list, so made.at(1) is b
    // and a1 is made.first()->childSheets().first().
    a->addSheet(new TestPage(QStringLiteral("a1"), word, a));
    return {a, new TestPage(QStringLiteral("b"), word)};
}

TEST_F(TaskDialogTest, EdgeCasesOfThePageTree)
{
    // Each row pairs a page factory with its check. The factory runs while the dialog is being
    // built, the check afterwards on the finished dialog.
    const struct {
        const char* name;
        TestTask::Pages pages;
        std::function<void(TaskDlg&, TestTask&)> check;
    } cases[] = {
        {"the pages are walked as a tree, children after their parent",
         [](quint16 word) { return treePages(word | SheetAttr::TaskStep); },
         [](TaskDlg& dialog, TestTask& task) {
             EXPECT_EQ(treeKeys(dialog), (QStringList{"a", "a1", "b"}));
             EXPECT_FALSE(dialog.index().flat);
             EXPECT_EQ(stepKeys(dialog), (QStringList{"confirm", "a", "a1", "b", "complete"}));
             EXPECT_EQ(dialog.index().item(task.made.first())->childCount(), 1);
             // A child's error counts while its parent is on.
             static_cast<TestPage*>(task.made.first()->childSheets().first())->edit->clear();
             EXPECT_FALSE(ok(dialog)->isEnabled());
             EXPECT_TRUE(dialog.note()->text().contains(QStringLiteral("Page a1</b>: Enter a value")));
         }},
        {"the children of a switched-off page block nothing and are named nowhere",
         [](quint16 word) { return treePages(word | SheetAttr::TaskStep, kCheckable); },
         [](TaskDlg& dialog, TestTask& task) {
             FeatureSheet* a = task.made.first();
             a->groupBox()->setChecked(false);
             static_cast<TestPage*>(a->childSheets().first())->edit->clear();
             EXPECT_TRUE(ok(dialog)->isEnabled());
             EXPECT_EQ(dialog.note()->kinds(), Ok);
             EXPECT_TRUE(dialog.note()->text().startsWith(QStringLiteral("Ready!")));
             // The child is still decorated by its own level.
             QTreeWidgetItem* child = dialog.index().item(a->childSheets().first());
             EXPECT_EQ(child->foreground(0).color(), ThemePalette::current().color(QStringLiteral("text/critical")));
             // The child's edit is still empty, so switching the parent on again must bring the
             // block back without any further edit.
             a->groupBox()->setChecked(true);
             EXPECT_FALSE(ok(dialog)->isEnabled());
         }},
        {"of two pages with one key the second is neither shown nor listed",
         [](quint16 word) {
             return QList<FeatureSheet*>{new TestPage(QStringLiteral("a"), word), new TestPage(QStringLiteral("a"), word),
                                         new TestPage(QStringLiteral("b"), word)};
         },
         [](TaskDlg& dialog, TestTask& task) {
             EXPECT_EQ(treeKeys(dialog), (QStringList{"a", "b"}));
             auto* stack = dialog.findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
             // indexOf() gives -1 for a widget that is not in the stack.
             EXPECT_LT(stack->indexOf(task.made.at(1)), 0);
             EXPECT_EQ(task.made.at(1)->parent(), &dialog) << "the dialog still ends it";
         }},
        {"a page without Enabled is in the stack, not in the tree",
         [](quint16 word) {
             return QList<FeatureSheet*>{new TestPage(QStringLiteral("a"), word), new HiddenPage(QStringLiteral("h"), word),
                                         new TestPage(QStringLiteral("b"), word)};
         },
         [](TaskDlg& dialog, TestTask& task) {
             EXPECT_EQ(treeKeys(dialog), (QStringList{"a", "b"}));
             auto* stack = dialog.findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
             EXPECT_GE(stack->indexOf(task.made.at(1)), 0);
             // Going to b first tells two outcomes apart: the request for h ends on the first
             // page, a, and does not simply leave the current page as it was.
             dialog.moveToSheet(QStringLiteral("b"));
             dialog.moveToSheet(QStringLiteral("h"));
             EXPECT_EQ(dialog.currentSheet(), task.made.first());
         }},
        {"an advanced-only page is listed only in advanced mode and still loads under processing",
         [](quint16 word) {
             return QList<FeatureSheet*>{new TestPage(QStringLiteral("a"), word),
                                         new TestPage(QStringLiteral("adv"), word | kAdvancedOnly)};
         },
         [](TaskDlg& dialog, TestTask& task) {
             EXPECT_EQ(treeKeys(dialog), (QStringList{"a"}));
             // The text was loaded while the page was still missing from the tree, so loading does
             // not wait for advanced mode.
             EXPECT_EQ(page(task, 1)->edit->text(), QStringLiteral("stored"));
             ASSERT_NE(dialog.advancedButton(), nullptr);
             dialog.advancedButton()->click();
             EXPECT_EQ(treeKeys(dialog), (QStringList{"a", "adv"}));
         }},
        {"an invalid page cannot be left: the selection snaps back",
         [](quint16 word) {
             return QList<FeatureSheet*>{new StickyPage(QStringLiteral("a"), word), new TestPage(QStringLiteral("b"), word)};
         },
         [](TaskDlg& dialog, TestTask& task) {
             ASSERT_EQ(dialog.currentSheet(), task.made.first());
             dialog.pageTree()->setCurrentItem(dialog.index().item(task.made.at(1)));
             EXPECT_EQ(dialog.currentSheet(), task.made.first());
             // The current page and the tree's highlight are checked separately, since a refused
             // change could restore one and leave the other on b.
             EXPECT_EQ(dialog.pageTree()->selectedItems(),
                       QList<QTreeWidgetItem*>{dialog.index().item(task.made.first())});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must be stored before the dialog is built, because the pages load in its constructor.
        // Only the advanced-only row reads it.
        processing().child(QStringLiteral("adv")).writeAttribute(QStringLiteral("value"), QStringLiteral("stored"));
        TestTask task(ProcessingMask::ShowDialog, c.pages);
        // Declared after the task so that it is destroyed first; it was built on a reference to
        // that task.
        TaskDlg dialog(task);
        c.check(dialog, task);
    }
}

TEST_F(TaskDialogTest, PagesLoadFromProcessingBeforeTheOptionsAndSaveThereOnOk)
{
    QStringList journal;
    processing().child(QStringLiteral("a")).writeAttribute(QStringLiteral("value"), QStringLiteral("stored"));
    TestTask task(ProcessingMask::ShowDialog, [&journal](quint16 word) {
        return QList<FeatureSheet*>{new JournalPage(QStringLiteral("a"), word | SheetAttr::TaskStep, &journal),
                                    new JournalPage(QStringLiteral("b"), word | SheetAttr::TaskStep, &journal)};
    });
    TaskDlg dialog(task);
    // Each page finishes load and read before the next one starts, so what the options supply
    // comes after the stored value of the same page.
    EXPECT_EQ(journal, (QStringList{"a:load", "a:read", "b:load", "b:read"}));
    EXPECT_EQ(page(task, 0)->edit->text(), QStringLiteral("stored"));
    EXPECT_EQ(dialog.objectName(), QStringLiteral("FeatureTaskDlg"));
    EXPECT_EQ(ok(dialog)->text(), task.operationsText());
    EXPECT_EQ(dialog.note()->noteText(), QStringLiteral("Press <b>%1</b> to begin processing").arg(task.operationsText()));
    EXPECT_EQ(dialog.note()->text(),
              QStringLiteral("Ready! Click <b>%1</b> to commence execution.").arg(task.operationsText()));

    // Drops the entries made during construction, so the next comparison sees accept() alone.
    journal.clear();
    page(task, 1)->edit->setText(QStringLiteral("typed"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    // Both pages are saved though only b was edited, and each saves its XML before it writes to
    // the options.
    EXPECT_EQ(journal, (QStringList{"a:save", "a:write", "b:save", "b:write"}));
    // A second SettingsXml parses the file from disk, which proves that accept() wrote it and did
    // not just change the tree in memory.
    SettingsXml reread(SettingsXml::instance()->path());
    EXPECT_EQ(reread.root().childByPath(QStringLiteral("processing/b")).readString({QStringLiteral("value"), QString()}),
              QStringLiteral("typed"));
}

TEST_F(TaskDialogTest, StripFollowsThePagesAndSwitchesTheTask)
{
    // Static, so the runner can count without capturing anything. It returns 0 and never opens the
    // dialog.
    static int runs;
    FeatureTaskDlg::setRunner([](FeatureTaskDlg&) {
        ++runs;
        return 0;
    });
    TestTask task(ProcessingMask::ShowDialog, [](quint16 word) {
        return QList<FeatureSheet*>{
            new TestPage(QStringLiteral("a"), word | SheetAttr::TaskStep),
            new TestPage(QStringLiteral("b"), word | SheetAttr::TaskStep | kCheckable, nullptr, QString(), new QGroupBox)};
    });
    TaskDlg dialog(task);
    FeatureSequenceCtrl* strip = dialog.strip();
    ASSERT_NE(strip, nullptr);
    EXPECT_FALSE(strip->isHidden());
    EXPECT_FALSE(strip->item(QStringLiteral("confirm"))->selectable);
    EXPECT_TRUE(strip->item(QStringLiteral("confirm"))->checked);
    EXPECT_FALSE(strip->item(QStringLiteral("complete"))->checked);

    // Picking a page selects its step; picking a step selects the page.
    dialog.pageTree()->setCurrentItem(dialog.index().item(task.made.at(1)));
    EXPECT_TRUE(strip->item(QStringLiteral("b"))->isSelected());
    EXPECT_FALSE(strip->item(QStringLiteral("a"))->isSelected());
    // Selecting a graphics item from code adds it to the selection, so b has to be deselected
    // first or both steps would be selected.
    strip->item(QStringLiteral("b"))->setSelected(false);
    strip->item(QStringLiteral("a"))->setSelected(true);
    EXPECT_EQ(dialog.currentSheet(), task.made.first());

    // Start and Complete flip bits 62 and 63, which the task keeps for its next run.
    const struct {
        // The rows build on each other. The task starts with ShowDialog; confirm clears it,
        // leaving 0, complete adds ShowMessage, confirm brings ShowDialog back for both bits, and
        // complete removes ShowMessage, which ends at the starting mask. Reordering the rows
        // changes the expected masks.
        const char* step;
        quint64 mask;
    } flips[] = {
        {"confirm", 0},
        {"complete", ProcessingMask::ShowMessage},
        {"confirm", ProcessingMask::ShowDialog | ProcessingMask::ShowMessage},
        {"complete", ProcessingMask::ShowDialog},
    };
    for (const auto& flip : flips) {
        SCOPED_TRACE(flip.step);
        doubleClick(strip, QString::fromLatin1(flip.step));
        EXPECT_EQ(task.mask & ProcessingMask::UserBits, flip.mask);
        EXPECT_EQ(strip->item(QStringLiteral("confirm"))->checked, bool(flip.mask & ProcessingMask::ShowDialog));
        EXPECT_EQ(strip->item(QStringLiteral("complete"))->checked, bool(flip.mask & ProcessingMask::ShowMessage));
        // A second task with the same element name starts with both bits set, so its final mask
        // can equal the row's only if the kept bits replace the constructor's. The last check of
        // the loop relies on this.
        TestTask next(ProcessingMask::ShowDialog | ProcessingMask::ShowMessage, [](quint16) { return QList<FeatureSheet*>{}; });
        runs = 0;
        // With bit 62 set, the result is the runner's 0 and runs is 1; without it the runner is
        // skipped and the result is 1, meaning go ahead.
        EXPECT_EQ(next.execTaskDialog(FeatureSheetAttr(kTaskDialog)), flip.mask & ProcessingMask::ShowDialog ? 0 : 1);
        EXPECT_EQ(runs, flip.mask & ProcessingMask::ShowDialog ? 1 : 0) << "the next run shows the dialog by bit 62";
        EXPECT_EQ(next.mask & ProcessingMask::UserBits, flip.mask);
    }

    // A double click on the step of a checkable page switches the page off and on.
    FeatureSheet* b = task.made.at(1);
    ASSERT_TRUE(b->groupBox()->isChecked());
    doubleClick(strip, QStringLiteral("b"));
    EXPECT_FALSE(b->groupBox()->isChecked());
    EXPECT_FALSE(strip->item(QStringLiteral("b"))->isActive());
    doubleClick(strip, QStringLiteral("b"));
    EXPECT_TRUE(b->groupBox()->isChecked());
    EXPECT_TRUE(strip->item(QStringLiteral("b"))->isActive());
    // A page without a checkable box stays as it is.
    doubleClick(strip, QStringLiteral("a"));
    EXPECT_TRUE(strip->item(QStringLiteral("a"))->isActive());

    // One report per change of a page, however often the tree was rebuilt.
    QSignalSpy modified(&dialog, &FeatureTaskDlg::pageModified);
    page(task, 0)->edit->setText(QStringLiteral("changed"));
    EXPECT_EQ(modified.count(), 1);
}

TEST_F(TaskDialogTest, ALonePageLeavesTheHeaderToTheTask)
{
    TestTask task(ProcessingMask::ShowDialog, [](quint16 word) {
        // The page asks for a step and a title of its own, so the checks below show that the
        // dialog takes both away when it is the only page.
        return QList<FeatureSheet*>{new TestPage(QStringLiteral("a"), word | SheetAttr::TaskStep | SheetAttr::HeaderTitle)};
    });
    TaskDlg dialog(task);
    // isHidden() tells whether a widget was hidden explicitly. isVisible() would be false for all
    // of them, as the dialog is never shown.
    EXPECT_TRUE(dialog.strip()->isHidden());
    EXPECT_TRUE(dialog.pageTree()->isHidden());
    EXPECT_TRUE(dialog.findChild<QWidget*>(QStringLiteral("widgetPageHeader"))->isHidden());
    EXPECT_FALSE(task.made.first()->testAny(SheetAttr::HeaderIcon | SheetAttr::HeaderTitle | SheetAttr::HeaderDescription));
    auto* header = dialog.findChild<DialogHeaderCtrl*>(QStringLiteral("widgetHeader"));
    EXPECT_FALSE(header->isHidden());
    EXPECT_EQ(header->descriptionLabel()->text(), QStringLiteral("Test processing"));
    EXPECT_FALSE(header->iconLabel()->isHidden()) << "the task's icon";
    EXPECT_EQ(dialog.windowTitle(), task.title());
}

TEST_F(TaskDialogTest, ExecTaskDialogRunsOnlyWithBit62AndReadsTheOptionsBack)
{
    static int runs = 0;
    static int answer = 0;
    // Plays the user: changes the retry count, then accepts or rejects. The value is set in both
    // cases, so the cancelled row proves that an edit made before cancelling is dropped.
    FeatureTaskDlg::setRunner([](FeatureTaskDlg& dialog) {
        ++runs;
        auto* retries = dialog.findChild<QSpinBox*>(QStringLiteral("spinRetryAttempt"));
        EXPECT_NE(retries, nullptr);
        // EXPECT_NE does not stop the lambda, and the ASSERT macros cannot be used in a function
        // that returns a value, so the null case needs its own guard.
        if (retries)
            retries->setValue(7);
        if (answer == 1)
            dialog.accept();
        else
            dialog.reject();
        return dialog.result();
    });
    const auto errorPage = [](quint16 word) {
        return QList<FeatureSheet*>{new Framework::ErrorsSheet(word | SheetAttr::TaskStep)};
    };
    // Retries start at 3 and the runner types 7. Only the accepted row without an owner ends at 7;
    // in the first row the runner is never called, cancelling discards the 7, and with an owner
    // the task keeps its 3 even after an accept.
    const struct {
        const char* name;
        quint64 mask;
        bool owned;
        int answer;
        int result;
        int runs;
        int retries;
    } cases[] = {
        {"without bit 62 the task runs as it is", 0, false, 0, 1, 0, 3},
        {"cancelled", ProcessingMask::ShowDialog, false, 0, 0, 1, 3},
        {"accepted: the options read what the pages saved", ProcessingMask::ShowDialog, false, 1, 1, 1, 7},
        {"accepted with an owner: the options stay as they are", ProcessingMask::ShowDialog, true, 1, 1, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The accepted row saves 7, and the row after it must start from 3 again.
        reset();
        runs = 0;
        answer = c.answer;
        // Made for every row but passed only when owned is set; declared before the task, so it
        // outlives it.
        ActionState owner(QStringLiteral("owner"));
        TestTask task(c.mask, errorPage, c.owned ? &owner : nullptr);
        // Fixes the baseline: a 3 in the table means unchanged only if the task really began with
        // 3.
        ASSERT_EQ(task.errorFilter.retries, 3);
        EXPECT_EQ(task.execTaskDialog(FeatureSheetAttr(kTaskDialog)), c.result);
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(task.errorFilter.retries, c.retries);
    }
}

}

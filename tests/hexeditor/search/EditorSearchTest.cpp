// The editor control's side of searching: where a search starts and goes on,
// what a hit does to the caret and the results, refusal while a run goes on,
// stopping, closing, and the hand-off of bulk transfers.

#include "SearchTestSupport.h"

#include "BulkTransfer.h"
#include "EditorCtrl.h"
#include "FrameworkTestApplication.h"
#include "TestUtil.h"
#include "search/FindDlg.h"
#include "search/ResultsView.h"

#include <QAction>
#include <QLineEdit>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace SearchTests;
using HexEditor::EditorCtrl;
using HexEditor::Search::Criteria;

namespace {

// "AAAA" at 100 to 107 (hits 100 to 104), then "AAAA" at 600 and 2000.
QByteArray continuationBytes()
{
    QByteArray bytes(4096, '.');
    bytes.replace(100, 8, "AAAAAAAA");
    bytes.replace(600, 4, "AAAA");
    bytes.replace(2000, 4, "AAAA");
    return bytes;
}

}

TEST(EditorSearch, FindNextAndPreviousGoOnFromTheHitOrFromTheCaret)
{
    Control control(continuationBytes());
    const Criteria criteria = bytesCriteria("AAAA");
    ASSERT_TRUE(control.run(criteria));
    EXPECT_EQ(control.caret(), 100u);
    EXPECT_EQ(control.searched.storage.selection(), DiskArea(100, 4));
    EXPECT_EQ(control.editor.searchParams().position, 100u);

    // Right after the hit the next run starts 4 bytes on: 104, not 101. A
    // second Find with the same options from the dialog goes on the same way.
    ASSERT_TRUE(control.run(criteria));
    EXPECT_EQ(control.caret(), 104u);
    // After the caret moved, from the caret.
    control.editor.setCaretOffset(500);
    ASSERT_TRUE(control.next(0));
    EXPECT_EQ(control.caret(), 600u);
    // Find Previous from the hit at 600 looks before 600.
    ASSERT_TRUE(control.next(1));
    EXPECT_EQ(control.caret(), 104u);
    EXPECT_EQ(control.searches(), 1) << "one search row took all of them";

    // Any other option starts over with a row of its own.
    Criteria changed = criteria;
    changed.negate = true;
    ASSERT_TRUE(control.run(changed));
    EXPECT_EQ(control.searches(), 2);
}

TEST(EditorSearch, FindAllStartsOverFromZeroAndListsEveryHit)
{
    Control control(continuationBytes());
    control.editor.setCaretOffset(1000);
    Criteria all = bytesCriteria("AAAA", 0, true);
    ASSERT_TRUE(control.run(all));
    ASSERT_TRUE(control.run(all));
    EXPECT_EQ(control.searches(), 2) << "Find All is always a new search";
    HexEditor::Search::ResultsModel* model = control.editor.resultsModel();
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 7);
    // The caret goes to the first hit only when the run ends.
    EXPECT_EQ(control.caret(), 100u);
    EXPECT_EQ(control.editor.selectedSearch(), model->current());
}

TEST(EditorSearch, APerBlockFindNextMovesPastTheBlockOfItsHit)
{
    QByteArray bytes(8 * 512, '.');
    for (int block : {0, 1, 4})
        bytes.replace(block * 512, 4, "MARK");
    for (int block : {2, 6})
        bytes.replace(block * 512 + 3, 4, "MARK");
    Control control(bytes);
    Criteria criteria = bytesCriteria("MARK");
    criteria.perBlock = true;
    QVector<quint64> walk;
    ASSERT_TRUE(control.run(criteria));
    walk << control.caret();
    for (int step = 0; step < 3; ++step) {
        ASSERT_TRUE(control.next(0));
        walk << control.caret();
    }
    ASSERT_TRUE(control.next(1));
    walk << control.caret();
    EXPECT_EQ(walk, (QVector<quint64>{0, 512, 2048, 0, 2048}));

    // At offset 3, upwards: from the hit in block 6 to the one in block 2.
    criteria.blockOffset = 3;
    criteria.direction = 1;
    control.editor.setCaretOffset(4000);
    ASSERT_TRUE(control.run(criteria));
    EXPECT_EQ(control.caret(), 6u * 512 + 3);
    ASSERT_TRUE(control.next(1));
    EXPECT_EQ(control.caret(), 2u * 512 + 3);
}

TEST(EditorSearch, AStartWhileARunGoesOnIsRefused)
{
    Control control(continuationBytes());
    // The worker waits in its first report until the event loop runs.
    ASSERT_TRUE(control.editor.runSearch(bytesCriteria("AAAA", 0, true)));
    EXPECT_TRUE(control.editor.isSearchRunning());
    EXPECT_FALSE(control.editor.runSearch(bytesCriteria("other")));
    EXPECT_EQ(control.editor.searchThread()->params().criteria.pattern, QByteArray("AAAA"));
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !control.editor.isSearchRunning(); }));
    EXPECT_EQ(control.searches(), 1);
    EXPECT_TRUE(control.run(bytesCriteria("other")));
}

TEST(EditorSearch, StopAsksAndEndsTheRunOnlyWhenTheUserAgrees)
{
    for (bool agree : {false, true}) {
        SCOPED_TRACE(agree ? "yes" : "no");
        Control control(continuationBytes());
        // Asked once the run has begun its one chunk: its first hit waits
        // for this thread, and six more follow in the same chunk.
        QSemaphore begun;
        QObject::connect(control.editor.searchThread(), &Threads::Generic::progress, [&begun] { begun.release(); });
        ASSERT_TRUE(control.editor.runSearch(bytesCriteria("AAAA", 0, true)));
        ASSERT_TRUE(begun.tryAcquire(1, TestUtil::Scaled(5000)));
        messages().answer = agree ? QMessageBox::Yes : QMessageBox::No;
        control.editor.onThreadStop();
        ASSERT_EQ(messages().shown.size(), 1);
        EXPECT_EQ(messages().shown[0].title, QStringLiteral("Searching"));
        EXPECT_TRUE(messages().shown[0].text.contains(QStringLiteral("Stop search?")));
        ASSERT_TRUE(TestUtil::WaitFor([&] { return !control.editor.isSearchRunning(); }));
        control.editor.searchThread()->wait();
        EXPECT_EQ(control.editor.searchThread()->result(), agree ? 0x40 : 0x01);
        EXPECT_EQ(control.editor.searchThread()->resultCode(), agree ? 3 : 0);
    }
}

TEST(EditorSearch, ClosingDuringARunAsksAndAControlGoesWithoutWaitingForever)
{
    Control control(continuationBytes());
    ASSERT_TRUE(control.editor.runSearch(bytesCriteria("AAAA", 0, true)));
    int result = 0;
    messages().answer = QMessageBox::No;
    control.editor.closeCheckWorkers(result);
    EXPECT_EQ(result, 3);
    EXPECT_TRUE(messages().shown.last().text.contains(QStringLiteral("This view cannot be closed while search")));
    messages().answer = QMessageBox::Yes;
    result = 0;
    control.editor.closeCheckWorkers(result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(TestUtil::WaitFor([&] { return control.editor.searchThread()->isFinished(); }));

    // Deleted while its worker waits in a report to it.
    Searched searched(continuationBytes());
    auto* editor = new EditorCtrl(&searched.storage, false);
    ASSERT_TRUE(editor->runSearch(bytesCriteria("AAAA", 0, true)));
    delete editor;
}

TEST(EditorSearch, TheResultsPanelTakesTheEditorToEachHit)
{
    Control control(continuationBytes());
    HexEditor::Search::ResultsView view(control.editor.resultsModel());
    HexEditor::Search::connectToEditor(&view, &control.editor);
    ASSERT_TRUE(control.run(bytesCriteria("AAAA", 0, true)));
    // The last hit found is the current row; the one before it is 600.
    view.previousAction()->trigger();
    EXPECT_EQ(control.caret(), 600u);
    EXPECT_EQ(control.searched.storage.selection(), DiskArea(600, 4));
    EXPECT_EQ(control.editor.selectedSearch(), control.editor.resultsModel()->current());

    // Removing the search row leaves nothing selected and nothing painted.
    view.tree()->selectionModel()->setCurrentIndex(control.editor.resultsModel()->index(0, 0),
                                                   QItemSelectionModel::ClearAndSelect);
    view.removeAction()->trigger();
    EXPECT_EQ(control.editor.selectedSearch(), nullptr);

    // The panel's Find... opens the editor's dialog.
    view.findAction()->trigger();
    ASSERT_NE(control.editor.findDialog(), nullptr);
    EXPECT_TRUE(control.editor.findDialog()->isVisible());
    control.editor.findDialog()->hide();
    view.detachModel();
}

TEST(EditorSearch, FindOpensTheDialogWithTheStartOfTheSelection)
{
    QByteArray bytes(3 * 0x100000 + 512, '\x41');
    Control control(bytes);
    control.editor.setSelection(DiskArea(0, 3 * 0x100000));
    control.editor.openFind();
    HexEditor::Search::FindDlg* dialog = control.editor.findDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // As much of the selection as the Hex field takes.
    EXPECT_EQ(dialog->criteria().pattern, QByteArray(HexEditor::Search::FindDlg::MaxPatternBytes, '\x41'));
    control.editor.openFind();
    EXPECT_EQ(control.editor.findDialog(), dialog) << "one dialog per control";
    dialog->hide();
}

TEST(EditorSearch, TheEditorsFindCommandsDriveTheControlsOwnSearch)
{
    using HexEditor::EditorAction;
    Control control(continuationBytes());
    QAction* find = control.editor.action(EditorAction::Find);
    QAction* next = control.editor.action(EditorAction::FindNext);
    QAction* previous = control.editor.action(EditorAction::FindPrevious);
    EXPECT_TRUE(find->isEnabled());
    EXPECT_FALSE(next->isEnabled()) << "nothing to go on with yet";
    find->trigger();
    ASSERT_NE(control.editor.findDialog(), nullptr);
    EXPECT_TRUE(control.editor.findDialog()->isVisible());
    control.editor.findDialog()->hide();

    ASSERT_TRUE(control.run(bytesCriteria("AAAA")));
    EXPECT_EQ(control.caret(), 100u);
    ASSERT_TRUE(next->isEnabled());
    control.editor.setCaretOffset(500);
    next->trigger();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !control.editor.isSearchRunning(); }));
    EXPECT_EQ(control.caret(), 600u);
    ASSERT_TRUE(previous->isEnabled());
    previous->trigger();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !control.editor.isSearchRunning(); }));
    EXPECT_EQ(control.caret(), 104u);

    // The stop request and the close check reach the control's own worker.
    ASSERT_TRUE(control.editor.runSearch(bytesCriteria("AAAA", 0, true)));
    EXPECT_FALSE(next->isEnabled()) << "while a run goes on";
    messages().answer = QMessageBox::No;
    int result = 0;
    control.editor.closeCheck(result);
    EXPECT_EQ(result, 3);
    EXPECT_TRUE(messages().shown.last().text.contains(QStringLiteral("while search is in progress")));
    messages().answer = QMessageBox::Yes;
    control.editor.onThreadStop();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !control.editor.isSearchRunning(); }));
}

namespace {

// A transfer that asks one question, reports one error and ends.
class FakeTransfer : public HexEditor::BulkTransfer::Thread {
public:
    void run() override
    {
        QMessageBox::StandardButton answer = QMessageBox::NoButton;
        emit query(QStringLiteral("Overwrite?"), answer, QMessageBox::Question,
                   QMessageBox::Yes | QMessageBox::No);
        answerSeen = answer;
        emit error(GenericError(QStringLiteral("Short write"), 2));
        setResult(0x02, QStringLiteral("Copied with warnings"));
        emit finished(ResultCode(result()), note());
    }
    QMessageBox::StandardButton answerSeen = QMessageBox::NoButton;
};

QString chosenPath;
QString fakeChooser(QWidget*, bool, const QString&, const QString&, const QString&)
{
    return chosenPath;
}

}

TEST(EditorSearch, BulkTransfersAreNamedStartedAndAnswered)
{
    Control control(continuationBytes());
    control.editor.setSelection(DiskArea(16, 100));
    auto* transfer = new FakeTransfer;
    control.editor.setBulkTransferThread(transfer);
    HexEditor::BulkTransfer::setFileChooser(&fakeChooser);
    chosenPath = QStringLiteral("/tmp/out/part.bin");
    messages().answer = QMessageBox::No;
    control.editor.onSaveData();
    HexEditor::BulkTransfer::setFileChooser(nullptr);
    EXPECT_EQ(transfer->name(), QStringLiteral("Save selection to file 'part.bin'"));
    EXPECT_EQ(transfer->job().kind, HexEditor::BulkTransfer::Kind::SaveToFile);
    EXPECT_EQ(transfer->job().sourceArea, DiskArea(16, 100));
    EXPECT_FALSE(control.editor.startBulkTransfer(HexEditor::BulkTransfer::Job())) << "still running";
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !control.editor.isBulkTransferRunning(); }));
    transfer->wait();
    // The question's answer reached the worker.
    EXPECT_EQ(transfer->answerSeen, QMessageBox::No);
    ASSERT_GE(messages().shown.size(), 3);
    EXPECT_EQ(messages().shown[0].title, QStringLiteral("Save selection to file 'part.bin'"));
    EXPECT_TRUE(messages().shown[0].text.contains(QStringLiteral("Overwrite?")));
    EXPECT_TRUE(messages().shown.last().text.contains(QStringLiteral("Copied with warnings")));
    EXPECT_TRUE(messages().shown.last().alwaysShow);

    HexEditor::BulkTransfer::Job copy;
    copy.kind = HexEditor::BulkTransfer::Kind::CopyWithinStorage;
    EXPECT_TRUE(control.editor.startBulkTransfer(copy));
    EXPECT_EQ(transfer->name(), QStringLiteral("Transfer data between storages"));
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !control.editor.isBulkTransferRunning(); }));
}

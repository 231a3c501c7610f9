// The editor control's commands on the data as a whole: copy and formatted
// copy (golden texts beside this file), save and its failure, the questions
// before the window closes, the stop request and the file transfers handed
// to the transfer worker.

#include "../KernelFakes.h"
#include "EditorTestSupport.h"

#include "StorageKinds.h"
#include "Threads/Generic.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>

using namespace EditorTests;
using HexEditor::EditorAction;
using HexEditor::EditorCtrl;

namespace {

// A worker that runs until it is stopped.
class IdleWorker : public Threads::Generic {
public:
    explicit IdleWorker(const QString& name) : Generic(name) {}
    // A QThread must not be destroyed while it runs, and run() belongs to this class, so the
    // thread has to end before this part of the object is gone. For a worker that was never
    // started, wait() returns at once.
    ~IdleWorker() override
    {
        stop();
        wait();
    }

protected:
    void run() override
    {
        // Looks for the request about once a millisecond, so a stop takes effect almost at once
        // without keeping a processor busy.
        while (!isStopRequested())
            msleep(1);
    }
};

// Its worker is a real thread that runs only when a test starts it; until then the editor sees a
// search that is idle. Hiding and showing the find dialog are just counted.
struct FakeSearch : HexEditor::EditorSearch {
    Threads::Generic* worker() override { return &thread; }
    void openFind(const QByteArray& pattern) override { opened.append(pattern); }
    bool canContinue() const override { return false; }
    void findNext() override {}
    void findPrevious() override {}
    void hideFind() override { ++hidden; }
    void showFind() override { ++shownAgain; }
    IdleWorker thread{QStringLiteral("Searching")};
    QList<QByteArray> opened;
    int hidden = 0;
    int shownAgain = 0;
};

// Writes each request down as a line of text instead of touching a file, so the tests can compare
// name, place and path in one go. The thread is started only to look busy.
struct FakeTransfer : HexEditor::EditorTransfer {
    Threads::Generic* worker() override { return &thread; }
    void startSave(const QString& name, HexEditor::Storage&, const DiskArea& area, const QString& path) override
    {
        // The area reads start+count, so 16+32 means 32 bytes from byte 16.
        jobs.append(QStringLiteral("save %1 %2+%3 %4").arg(name).arg(area.start).arg(area.count).arg(path));
    }
    void startInsert(const QString& name, HexEditor::Storage&, quint64 offset, const QString& path) override
    {
        jobs.append(QStringLiteral("insert %1 %2 %3").arg(name).arg(offset).arg(path));
    }
    IdleWorker thread{QStringLiteral("Transfer")};
    QStringList jobs;
};

// Picks the file in the next file dialog.
void answerFileDialog(const QString& path)
{
    // Must be called before the command is triggered: the file dialog blocks in its own event
    // loop, and the timer fires there. accept() is protected in QFileDialog, so it is called by
    // name. Without an open file dialog nothing happens.
    QTimer::singleShot(0, [path] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
}

TEST(EditorCommands, CopyTakesUpToOneMebibyteInTheCaretsColumnForm)
{
    // The list of messages is shared by the tests, so what earlier ones left would spoil the count
    // below.
    messages().shown.clear();
    Editor fixture(4 << 20);
    EditorCtrl& editor = fixture.editor;
    QGuiApplication::clipboard()->clear();
    // One byte over the limit is refused as a whole, not cut down; exactly 1 << 20 bytes still
    // pass below.
    editor.setSelection(DiskArea(0, (1 << 20) + 1));
    editor.action(EditorAction::Copy)->trigger();
    ASSERT_EQ(messages().shown.size(), 1);
    EXPECT_EQ(messages().shown.first().title, QStringLiteral("Selection is too big to copy"));
    EXPECT_EQ(messages().shown.first().icon, QMessageBox::Critical);
    // After clear() there may be no data object at all, so null counts as untouched.
    const QMimeData* untouched = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(!untouched || !untouched->hasFormat(QStringLiteral("application/hexeditor.binary")));

    editor.setSelection(DiskArea(0, 1 << 20));
    editor.action(EditorAction::Copy)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("application/hexeditor.binary")).size(),
              1 << 20);
    EXPECT_EQ(QGuiApplication::clipboard()->text().size(), 2 << 20) << "two digits per byte";

    // The length is given because the bytes contain a zero, which would otherwise end the text
    // early. They are 41 01 E9 00 7A.
    const QByteArray bytes("A\x01\xE9\x00z", 5);
    // In Unicode form two bytes make a character. From offset 0, 41 01 gives U+0141, E9 00 gives
    // U+00E9, and the lone 7A is left out. From offset 1, 41 is skipped: 01 E9 and 00 7A read as
    // U+E901 and U+7A00 in little-endian order, as U+01E9 and z in big-endian order.
    const struct {
        int area;
        quint64 offset;
        bool bigEndian;
        QString text;
    } cases[] = {
        {HexEditor::HexColumn, 0, false, QStringLiteral("4101E9007A")},
        {HexEditor::TextColumn, 0, false, QStringLiteral("A.\u00E9.z")},
        {HexEditor::UnicodeColumn, 0, false, QStringLiteral("\u0141\u00E9")},
        // From an odd offset the first byte is skipped; the order follows the column.
        {HexEditor::UnicodeColumn, 1, false, QStringLiteral("\uE901\u7A00")},
        {HexEditor::UnicodeColumn, 1, true, QStringLiteral("\u01E9z")},
    };
    for (const auto& c : cases) {
        editor.setBigEndian(c.bigEndian);
        // Called directly, so the offset can be odd or even without a selection; it decides how
        // the bytes pair up.
        EXPECT_EQ(editor.copyText(bytes, c.offset, c.area), c.text) << c.area << " " << c.offset;
    }
    EXPECT_EQ(editor.copyText(QByteArray("x"), 4, HexEditor::UnicodeColumn), QString()) << "one byte: no character";
}

TEST(EditorCommands, FormattedCopyMatchesTheGoldenTables)
{
    Editor fixture;
    EditorCtrl& editor = fixture.editor;
    // 64 different values in a row, so a byte printed in the wrong row or column changes the text.
    for (int i = 0; i < 64; ++i)
        fixture.target.data[i] = char(0x30 + i);
    // A control character and a byte beyond ASCII, both inside the second selection, show how the
    // text part prints them.
    fixture.target.data[0x20] = char(0x07);
    fixture.target.data[0x21] = char(0xFF);
    // Bytes 0x12 to 0x16: a short piece that lies within one row of 16 and touches neither end of
    // it.
    editor.setSelection(DiskArea(0x12, 5));
    editor.action(EditorAction::CopyFormatted)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), golden("formatted-5-bytes-at-0x12.txt"));

    editor.setHexOffsets(true);
    // 0x0D + 0x25 = 0x32, so the block runs from column 13 of the first row to column 1 of the
    // fourth, with two full rows between.
    editor.setSelection(DiskArea(0x0D, 0x25));
    editor.action(EditorAction::CopyFormatted)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), golden("formatted-hex-offsets.txt"));
}

TEST(EditorCommands, SaveAsksFirstThenCommitsAndEmptiesTheUndoList)
{
    messages().shown.clear();
    Editor fixture;
    EditorCtrl& editor = fixture.editor;
    EXPECT_FALSE(editor.action(EditorAction::Save)->isEnabled()) << "nothing to save";
    editor.undoList().write(100, QByteArray("new"));
    EXPECT_TRUE(editor.action(EditorAction::Save)->isEnabled());

    // onSave() asks first and returns false on No. The change stays in the undo list, which is why
    // the second call below still has something to save.
    messages().answer = QMessageBox::No;
    EXPECT_FALSE(editor.onSave());
    ASSERT_EQ(messages().shown.size(), 1);
    EXPECT_EQ(messages().shown.first().buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(messages().shown.first().text,
              QStringLiteral("<p>You are going to write data to mem. Please note that this operation can seriously "
                             "damage file system. Proceed only if absolutely sure.<br>Do you want to save your "
                             "changes?"));
    EXPECT_TRUE(fixture.target.written.isEmpty());

    messages().answer = QMessageBox::Yes;
    EXPECT_TRUE(editor.onSave());
    // The answer is shared as well, so it goes back to Ok for whatever asks next.
    messages().answer = QMessageBox::Ok;
    EXPECT_EQ(fixture.target.data.mid(100, 3), QByteArray("new"));
    // What has been committed can no longer be undone, so Undo is disabled together with Save.
    EXPECT_TRUE(editor.undoList().entries().isEmpty());
    EXPECT_FALSE(editor.action(EditorAction::Undo)->isEnabled());
    EXPECT_FALSE(editor.action(EditorAction::Save)->isEnabled());
}

TEST(EditorCommands, AFailedSaveKeepsTheUndoListAndTheUnsavedBytes)
{
    messages().shown.clear();
    Editor fixture;
    // Sector 1 refuses writes. Of the two changes below, offset 10 lies in sector 0 and offset 600
    // in sector 1, so just one of them meets the error.
    fixture.target.badWrites = {1};
    EditorCtrl& editor = fixture.editor;
    editor.undoList().write(10, QByteArray("ok"));
    editor.undoList().write(600, QByteArray("lost?"));
    // saveChanges() does not ask, unlike onSave(): the single message found below is the report of
    // the failure.
    EXPECT_FALSE(editor.saveChanges());
    // Both entries stay, including the one in the sector that can be written, so the list still
    // describes every change.
    EXPECT_EQ(editor.undoList().entries().size(), 2);
    EXPECT_TRUE(editor.action(EditorAction::Save)->isEnabled()) << "Save can be tried again";
    // Byte 600 is byte 88 of sector 1. Its mark has to survive the failure, since a later save
    // must know that it is still unsaved.
    EXPECT_TRUE(fixture.storage.cachedSector(1)->modified.testBit(600 - 512));
    EXPECT_EQ(fixture.storage.read(DiskArea(600, 5), true), QByteArray("lost?"));
    // The report is shown from the event loop and not inside saveChanges(), so pending events have
    // to run before the messages are counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(messages().shown.size(), 1);
    EXPECT_TRUE(messages().shown.first().text.contains(QStringLiteral("Failed to write sector 1 to mem")))
        << messages().shown.first().text.toStdString();

    // With the sector writable again, the same call must finish the save from what was kept.
    fixture.target.badWrites.clear();
    EXPECT_TRUE(editor.saveChanges());
    EXPECT_EQ(fixture.target.data.mid(600, 5), QByteArray("lost?"));
}

TEST(EditorCommands, CloseCheckAsksAboutSavingThenAboutTheRunningSearch)
{
    // Result 0 lets the window close and 3 keeps it open. No to saving leads on to the question
    // about the search, and No there keeps the window open with the search running. Cancel, or a
    // save that fails, ends the check before the search is mentioned.
    const struct {
        QList<QMessageBox::StandardButton> answers;
        bool failingWrite;
        int result;
        bool searchStopped;
    } cases[] = {
        {{QMessageBox::No, QMessageBox::Yes}, false, 0, true},
        {{QMessageBox::No, QMessageBox::No}, false, 3, false},
        {{QMessageBox::Cancel}, false, 3, false},
        {{QMessageBox::Yes}, true, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.answers.first()));
        Editor fixture;
        FakeSearch search;
        EditorCtrl& editor = fixture.editor;
        editor.setSearch(&search);
        // The change at offset 4 lies in sector 0, so this makes the save after Yes fail.
        if (c.failingWrite)
            fixture.target.badWrites = {0};
        editor.undoList().write(4, QByteArray("x"));
        search.thread.start();

        QList<QString> texts;
        // Answers each question with the next button of the list and keeps its text, so both the
        // order and the number of questions can be checked.
        struct Script : Message::Presenter {
            void run(Message& box) override
            {
                texts->append(box.text());
                box.button(answers->takeFirst())->click();
            }
            QList<QMessageBox::StandardButton>* answers;
            QList<QString>* texts;
        };
        QList<QMessageBox::StandardButton> answers = c.answers;
        Script script;
        script.answers = &answers;
        script.texts = &texts;
        Message::setPresenter(&script);
        int result = 0;
        editor.closeCheck(result);
        // Put back before the script goes out of scope. It also has to happen before events run
        // again: the report of a failed write arrives from the event loop, and the script has no
        // answer left for it.
        Message::setPresenter(&messages());

        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(answers.isEmpty()) << "every question was asked";
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_TRUE(texts.first().startsWith(QStringLiteral("<p>Content of mem has been modified.")));
        if (texts.size() > 1) {
            EXPECT_TRUE(texts.at(1).contains(QStringLiteral("while search is in progress")));
        }
        // Looked at right after closeCheck(), so the check must have waited for the thread to end
        // and not merely asked it to.
        EXPECT_EQ(search.thread.isFinished(), c.searchStopped);
        EXPECT_EQ(editor.storage() == nullptr, c.result == 0) << "the control lets go of the storage on close";
        // Delivers a pending failure report while the fixture still exists, so it cannot turn up
        // in the next round.
        QCoreApplication::processEvents();
    }
}

TEST(EditorCommands, StopRequestPausesAndAsksEachRunningWorker)
{
    messages().shown.clear();
    Editor fixture;
    FakeSearch search;
    EditorCtrl& editor = fixture.editor;
    editor.setSearch(&search);
    search.thread.start();

    // After No the worker must go on as if nothing had happened: neither paused nor asked to stop,
    // and the find dialog hidden once and shown once.
    messages().answer = QMessageBox::No;
    editor.onThreadStop();
    EXPECT_EQ(messages().shown.last().title, QStringLiteral("Searching"));
    EXPECT_EQ(messages().shown.last().text, QStringLiteral("<p>Stop search?"));
    EXPECT_EQ(search.hidden, 1);
    EXPECT_EQ(search.shownAgain, 1) << "No brings the find dialog back";
    EXPECT_FALSE(search.thread.isPaused());
    EXPECT_FALSE(search.thread.isStopRequested());

    messages().answer = QMessageBox::Yes;
    editor.onThreadStop();
    messages().answer = QMessageBox::Ok;
    EXPECT_TRUE(search.thread.isStopRequested());
    // The stop carries the result code 3, which tells this end from a normal one.
    EXPECT_EQ(search.thread.resultCode(), 3);
    // The worker leaves its loop by itself once the request is set; the limit keeps a failure from
    // hanging the test.
    EXPECT_TRUE(search.thread.wait(2000));
}

TEST(EditorCommands, FileTransfersGoToTheTransferWorkerOneAtATime)
{
    messages().shown.clear();
    QTemporaryDir dir;
    // The file is really written, so that there is something to pick. The save target further down
    // is a new name that does not exist yet.
    const QString source = dir.filePath(QStringLiteral("in.bin"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("data");
    file.close();

    Editor fixture;
    FakeTransfer transfer;
    EditorCtrl& editor = fixture.editor;
    EXPECT_FALSE(editor.action(EditorAction::InsertFromFile)->isEnabled());
    EXPECT_TRUE(editor.action(EditorAction::InsertFromFile)->toolTip().contains(QStringLiteral("not available")));
    editor.setTransfer(&transfer);
    EXPECT_TRUE(editor.action(EditorAction::InsertFromFile)->isEnabled());

    // The caret gives the offset for the insert, which returns as 300 in the recorded job.
    editor.setCaretOffset(300);
    // The file goes to the disk at once: the user is asked first, and No writes nothing.
    answerFileDialog(source);
    messages().answer = QMessageBox::No;
    editor.action(EditorAction::InsertFromFile)->trigger();
    EXPECT_TRUE(transfer.jobs.isEmpty());
    ASSERT_EQ(messages().shown.size(), 1);
    EXPECT_TRUE(messages().shown.first().text.contains(QStringLiteral("seriously damage file system")));
    messages().shown.clear();
    // Each file dialog needs an answer of its own, because the timer fires once.
    answerFileDialog(source);
    messages().answer = QMessageBox::Yes;
    editor.action(EditorAction::InsertFromFile)->trigger();
    messages().shown.clear();
    messages().answer = QMessageBox::Ok;
    editor.setSelection(DiskArea(16, 32));
    const QString target = dir.filePath(QStringLiteral("out.bin"));
    answerFileDialog(target);
    editor.action(EditorAction::SaveSelection)->trigger();
    // Exactly two jobs: the insert that was answered with No left none behind.
    EXPECT_EQ(transfer.jobs, QStringList({QStringLiteral("insert Insert data from file '%1' 300 %1").arg(source),
                                          QStringLiteral("save Save selection to file '%1' 16+32 %1").arg(target)}));

    // Another job waits until the running one has ended.
    transfer.thread.start();
    // No file dialog answer is prepared this time, so the refusal has to come before any file is
    // asked for.
    editor.action(EditorAction::SaveSelection)->trigger();
    EXPECT_EQ(transfer.jobs.size(), 2);
    ASSERT_EQ(messages().shown.size(), 1);
    EXPECT_TRUE(messages().shown.first().text.contains(QStringLiteral("still running")));
}

TEST(EditorCommands, ChangingTheFileViewAsksAndNoDropsTheChanges)
{
    HexFakes::FileDisk file(FsFat32, HexFakes::Row{QStringLiteral("a.bin"), 0, 3000, {{100, 8}}}, QByteArray());
    HexEditor::StorageFile storage(file.entry.get());
    // Built directly, because the views belong to a storage made for a file; the fixture used
    // elsewhere brings its own storage.
    EditorCtrl editor(&storage, false);
    editor.resize(1000, heightForRows(editor, 20));
    // The byte on the disk where the file begins. The storage starts in the disk view, so the
    // change has to be written there to hit the file's first bytes.
    const quint64 fileStart = storage.fileOffset();
    editor.undoList().write(fileStart, QByteArray("edit"));

    messages().shown.clear();
    messages().answer = QMessageBox::Cancel;
    editor.onFileViewModeChanged(HexEditor::FileViewFile);
    EXPECT_EQ(storage.viewMode(), HexEditor::FileViewDisk) << "Cancel changes nothing";
    EXPECT_EQ(editor.undoList().entries().size(), 1);
    ASSERT_EQ(messages().shown.size(), 1);
    EXPECT_EQ(messages().shown.first().text,
              QStringLiteral("<p>Data have been modified. They must be saved before proceeding.<br>Do you want to save "
                             "your changes?"));
    EXPECT_EQ(messages().shown.first().buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);

    // No goes on without saving: the mode changes, the undo list is emptied, and the bytes read
    // again equal those of the disk image.
    messages().answer = QMessageBox::No;
    editor.onFileViewModeChanged(HexEditor::FileViewFile);
    messages().answer = QMessageBox::Ok;
    EXPECT_EQ(storage.viewMode(), HexEditor::FileViewFile);
    EXPECT_TRUE(editor.undoList().entries().isEmpty());
    EXPECT_EQ(storage.read(DiskArea(0, 4), true), file.volumeDisk.disk.image->data.mid(int(fileStart), 4))
        << "the change is gone";
    // In the file view offsets count from the file's first byte. Back in the disk view the caret
    // returns to fileStart, which is the same byte.
    EXPECT_EQ(editor.caret.offset(), 0u);

    // Without changes the mode changes at once; the disk view greys the other sectors.
    editor.onFileViewModeChanged(HexEditor::FileViewDisk);
    // Still the two questions from Cancel and No, so this change asked nothing.
    EXPECT_EQ(messages().shown.size(), 2);
    EXPECT_EQ(editor.caret.offset(), fileStart);
}

// A mark stays on the byte it was set on: the file's first byte is not the
// disk's first byte, and a mark set in the disk view is the disk's own.
TEST(EditorCommands, BookmarksStayOnTheirBytesAcrossFileViews)
{
    const QString group = QStringLiteral("bookmarks");
    // The settings tree is one for the whole process, so marks are removed before the test and
    // again at its end.
    SettingsXml::instance()->root().removeChildren(group);
    HexFakes::FileDisk file(FsFat32, HexFakes::Row{QStringLiteral("a.bin"), 0, 3000, {{100, 8}}}, QByteArray());
    HexEditor::StorageFile storage(file.entry.get());
    EditorCtrl editor(&storage, false);
    HexEditor::BookmarksModel* marks = editor.bookmarksModel();
    // Asks the storage for its size at each call, because the range to search depends on the view
    // that is active then.
    auto offsets = [&] {
        QList<qint64> list;
        for (const auto& mark : marks->bookmarksIn(0, storage.size()))
            list << mark.offset;
        return list;
    };
    editor.onFileViewModeChanged(HexEditor::FileViewFile);
    marks->toggleBookmark(0);
    editor.onFileViewModeChanged(HexEditor::FileViewDisk);
    const quint64 fileStart = storage.fileOffset();
    // If the file began at disk byte 0, both views would use the same offset and the checks below
    // would prove nothing.
    ASSERT_NE(fileStart, 0u);
    // The list is empty as a whole, so the file's mark does not appear at fileStart either: it
    // belongs to the file and not to the disk.
    EXPECT_EQ(offsets(), QList<qint64>()) << "disk byte 0 holds no mark";
    // A second mark on the same byte, this time owned by the disk. From here on the file view
    // lists only offset 0, the disk view only fileStart, and the partition view neither.
    marks->toggleBookmark(fileStart);
    editor.onFileViewModeChanged(HexEditor::FileViewPartition);
    EXPECT_EQ(offsets(), QList<qint64>());
    editor.onFileViewModeChanged(HexEditor::FileViewFile);
    EXPECT_EQ(offsets(), QList<qint64>{0});
    editor.onFileViewModeChanged(HexEditor::FileViewDisk);
    EXPECT_EQ(offsets(), QList<qint64>{qint64(fileStart)});

    // The disk opened itself shows the marks set on its bytes.
    HexEditor::StorageDevice disk(file.volumeDisk.disk.device);
    // A separate model that knows nothing of the editor's. Whatever it loads must already have
    // been put into the settings tree by the toggles above.
    HexEditor::BookmarksModel diskMarks(&disk);
    diskMarks.loadXml(SettingsXml::instance()->root());
    // One mark and not two: the file's own mark is kept apart from the disk's in the settings as
    // well.
    ASSERT_EQ(diskMarks.count(), 1);
    EXPECT_EQ(diskMarks.bookmarkAt(0).offset, qint64(fileStart));
    SettingsXml::instance()->root().removeChildren(group);
}

}

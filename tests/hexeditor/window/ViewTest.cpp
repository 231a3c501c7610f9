// The hex editor window: storage and title by node, the shared docks, the
// close rules (disk removed, task started) and the window's controls.

#include "../KernelFakes.h"
#include "WindowTestSupport.h"

#include "EditorCtrl.h"
#include "window/HexEditorSheet.h"
#include "window/Panels.h"
#include "window/StatusCtrl.h"
#include "search/ResultsView.h"
#include "search/SearchThread.h"
#include "Threads/Generic.h"

#include "ComponentInfo.h"
#include "DockView.h"
#include "views/FileNavigatorPane.h"
#include "SettingsXml.h"
#include "GenericError.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QSplitter>

using HexEditor::View;
using namespace WindowTests;

namespace {

// What the window asks of the navigator the program registers.
class StubPane : public FileNavigatorPane {
public:
    // The parameter hides the member of the same name, but the initializer list still sets the
    // member from it, so a test can read back what the window asked for.
    StubPane(quint8 attributes, QWidget* parent) : FileNavigatorPane(parent), attributes(attributes) {}
    // The value is only recorded, not acted on, so a test can compare it with what the window
    // passed.
    void setMenuFlags(const int& flags) override { menuFlags = flags; }
    void setDocumentRoot(NodeCore* node) override { root = node; }
    NodeCoreList selectedNodes() const override { return {}; }
    // Leaves an empty mark in whatever element the window hands over. Finding that mark below the
    // window's own element later proves where the pane's settings go.
    void saveXml(SettingsXmlElement element, bool) override { element.child(QStringLiteral("stub")); }
    // Counts calls instead of reading anything. Tests compare the count before and after a step,
    // because building the window may already have loaded the pane.
    void loadXml(SettingsXmlElement) override { ++loads; }
    quint8 attributes;
    int menuFlags = 0;
    NodeCore* root = nullptr;
    int loads = 0;
};

// Registers the stub as the navigator for the scope.
struct StubNavigator {
    StubNavigator()
    {
        // The maker is shared by the whole program and is used when a window is built, so this
        // object has to exist before the window that should get a pane.
        FileNavigatorPane::setMaker([](quint8 attributes, QWidget* parent) { return new StubPane(attributes, parent); });
    }
    // Clears the maker again, otherwise windows built by later tests would get a stub pane too.
    ~StubNavigator() { FileNavigatorPane::setMaker(nullptr); }
};

// Makes a distinct task identity out of a number. The pointer leads to no object, so it may be
// compared and hashed, as the lookups in FakeTasks do, but not dereferenced.
ProcessTag* tag(quintptr id)
{
    return reinterpret_cast<ProcessTag*>(id);
}

// Changes two bytes without saving them.
void editTwoBytes(View& view)
{
    // Disk and file windows open read-only, so editing has to be switched on before the write.
    view.editor()->setEditable(true);
    // The edit goes into the undo list, not to the storage. In a raw image the bytes at 16 and 17
    // are 0x70 and 0x77, so writing 0x41 and 0x42 changes both.
    view.editor()->undoList().write(0x10, QByteArray("AB"));
    // A fatal assertion in a helper returns from the helper alone; the calling test goes on after
    // it.
    ASSERT_TRUE(view.editor()->isModified());
}

TEST_F(WindowFixture, ADiskNodeOpensOverItsDeviceWithItsTitleAndDiskPanels)
{
    const QString path = rawImage(QStringLiteral("disk.img"));
    NodeDevice* disk = mount(path);
    ASSERT_NE(disk, nullptr);
    View view(disk, QString());
    // The cast gives null both for a missing storage and for one of another kind, so one assertion
    // covers both.
    ASSERT_NE(dynamic_cast<HexEditor::StorageDevice*>(view.storage()), nullptr);
    EXPECT_EQ(view.storage()->size(), quint64(1 << 20));
    // The same name is the key of the window's element in the settings, as the tests that look
    // below "views" rely on.
    EXPECT_EQ(view.objectName(), QStringLiteral("view-hexeditor") + disk->text(6));
    QString title = disk->text(2);
    // The mounted disk's name may be short or long, so the expectation follows the cutting rule.
    // The dots are added after the cut and don't count towards TitleLength.
    if (title.size() > View::TitleLength)
        title = title.left(View::TitleLength) + QStringLiteral("...");
    EXPECT_EQ(view.windowTitle(), title + QStringLiteral(" - Ondrel"));
    EXPECT_EQ(view.auxiliaryWidget(), view.status());
    // A file window has a fifth panel for cluster chains; a disk has no chains, which is why that
    // panel is null below.
    EXPECT_EQ(view.panels().size(), 4);
    EXPECT_EQ(view.clusterChainsView(), nullptr);
    EXPECT_TRUE(view.usesSideView(QStringLiteral("smart")));
    EXPECT_FALSE(view.usesSideView(QStringLiteral("view-hex-cluster-chains")));
    EXPECT_EQ(view.diskModeAction(), nullptr);
    EXPECT_EQ(view.recordBrowseAction(), nullptr);
    EXPECT_EQ(view.navigator(), nullptr) << "a disk has no volume to browse";
    EXPECT_EQ(view.recordOpenAction(), nullptr);
    EXPECT_FALSE(view.editor()->isEditable());
}

// A file that no listed volume holds opens on its own: every byte is shown,
// the last sector only as far as the file goes, and a save writes the edited
// byte alone without making the file longer. An empty file is refused.
TEST_F(WindowFixture, AFileOnItsOwnShowsEveryByteAndASaveKeepsItsSize)
{
    // The sizes sit around the 512-byte sector edge: a single byte, one short of a sector, exactly
    // one, one over, and eight sectors plus one byte.
    for (const int size : {1, 511, 512, 513, 4097}) {
        SCOPED_TRACE(size);
        QByteArray data(size, '\0');
        // Neighbouring bytes differ by 13 modulo 256, so a read that is off by one position
        // returns a different value. Byte 0 is 1, byte 1 is 14, and byte 20 is 261, stored as 5.
        for (int i = 0; i < size; ++i)
            data[i] = char(i * 13 + 1);
        const QString path = dir.filePath(QStringLiteral("plain%1.bin").arg(size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(data) == size);
        // Closing flushes the buffered bytes to disk; the copy and the window below would
        // otherwise see a shorter file.
        file.close();
        // The copy is the reference for the original content, since the save changes the file
        // itself.
        const QString copy = path + QStringLiteral(".copy");
        ASSERT_TRUE(QFile::copy(path, copy));

        NodeCore* node = root->openPlainFile(path);
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->testAny(0x80));
        EXPECT_EQ(node->title(), QFileInfo(path).fileName());
        EXPECT_EQ(root->openPlainFile(path), node) << "a second opening finds the first";
        {
            // The window lives in its own block, so it is gone before the file is read again, and
            // anything written while closing would show in the comparison.
            View view(node, QString());
            ASSERT_NE(view.storage(), nullptr);
            EXPECT_EQ(view.storage()->size(), quint64(size));
            // The last byte is the one most easily lost to sector rounding. With 513 bytes it is
            // at offset 512, alone in the second sector.
            EXPECT_EQ(view.storage()->read(DiskArea(quint64(size) - 1, 1), true), data.right(1));
            EXPECT_FALSE(view.editor()->isEditable());
            EXPECT_FALSE(view.usesSideView(QStringLiteral("view-hex-cluster-chains"))) << "no volume, no clusters";

            view.editor()->setEditable(true);
            // The complement differs from any byte value, so this is a real change for every size:
            // for size 1, 0x01 becomes 0xFE. A save that wrote the whole last sector would
            // lengthen the file at this place.
            view.editor()->undoList().write(quint64(size) - 1, QByteArray(1, char(~data.at(size - 1))));
            EXPECT_EQ(fileBytes(path), fileBytes(copy)) << "nothing is written before the save";
            // Earlier rounds of the loop have shown their own question, so the list is emptied to
            // count this save alone.
            messages().shown.clear();
            messages().answer = QMessageBox::Yes;
            EXPECT_TRUE(view.editor()->onSave());
            // The answer stays in force until it is changed, and the fixture does not reset it, so
            // it is put back before other code can ask.
            messages().answer = QMessageBox::Ok;
            ASSERT_EQ(messages().shown.size(), 1);
            EXPECT_TRUE(messages().shown.first().text.contains(QLatin1String("Are you sure you want to write changes")))
                << messages().shown.first().text.toStdString();
        }
        const QByteArray after = fileBytes(path);
        QByteArray expected = fileBytes(copy);
        // fileBytes returns an empty array when the file can't be read; checking the size first
        // keeps the index below in range.
        ASSERT_EQ(expected.size(), size);
        expected[size - 1] = char(~expected.at(size - 1));
        EXPECT_EQ(after.size(), size);
        EXPECT_EQ(after, expected);
    }

    const QString empty = dir.filePath(QStringLiteral("empty.bin"));
    QFile file(empty);
    // Opening for writing creates the file with no bytes in it, which is all this case needs.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    try {
        root->openPlainFile(empty);
        // Reached only if the call returned normally. The failure is recorded without leaving the
        // test.
        ADD_FAILURE() << "an empty file has nothing to show";
    } catch (const GenericError& error) {
        EXPECT_TRUE(error.text().contains(QLatin1String("is empty"))) << error.text().toStdString();
    }
}

TEST(HexEditorWindow, TitlesAreCutAfterThirtyCharactersAndNoNodeShowsTheProductAlone)
{
    // Thirty characters is the last length that stays whole. One more is cut back to thirty and
    // gets the dots, so the two nodes lie on either side of the limit.
    const QString thirty(30, QLatin1Char('t'));
    PlainNode exact(0x8, thirty);
    PlainNode longer(0x8, thirty + QLatin1Char('x'));
    View first(&exact, QString());
    View second(&longer, QString());
    // Without a node there is no text to append, so both the title and the object name shrink to
    // their fixed part.
    View none(nullptr, QString());
    EXPECT_EQ(first.windowTitle(), thirty + QStringLiteral(" - Ondrel"));
    EXPECT_EQ(second.windowTitle(), thirty + QStringLiteral("... - Ondrel"));
    EXPECT_EQ(none.windowTitle(), QStringLiteral("Ondrel"));
    EXPECT_EQ(none.objectName(), QStringLiteral("view-hexeditor"));
    // A node without kernel objects gives no storage; the editor shows nothing.
    EXPECT_EQ(first.storage(), nullptr);
    // The panels are built even when there is no node and no storage behind the window.
    EXPECT_EQ(none.panels().size(), 4);
    EXPECT_FALSE(none.usesSideView(QStringLiteral("view-hex-templates")));
}

TEST(HexEditorWindow, ApplyTemplateChoosesAutomaticallyOrMovesBothPositions)
{
    PlainNode disk(0x8, QStringLiteral("disk"));
    View view(&disk, QString());
    // Automatic choice needs bytes to look at. With no storage it ends at None and the given 0x200
    // is not taken over, so the offset below stays 0.
    view.applyTemplate(HexEditor::Templates::Automatic, 0x200);
    ASSERT_NE(view.templatesView()->currentModel(), nullptr);
    EXPECT_EQ(view.templatesView()->currentModel()->type(), HexEditor::Templates::None) << "no storage, no template";
    EXPECT_EQ(view.templatesView()->templateOffset(true), 0u);
    // A template named outright moves the positions even without storage; the two values of the
    // flag read the two positions.
    view.applyTemplate(HexEditor::Templates::None, 0x400);
    EXPECT_EQ(view.templatesView()->templateOffset(true), 0x400u);
    EXPECT_EQ(view.templatesView()->templateOffset(false), 0x400u);
}

TEST(HexEditorWindow, TheActiveWindowOwnsTheDocksAndADeletedOneLeavesThemEmpty)
{
    // The main window makes the docks; windows only use them.
    QMainWindow host;
    // The default argument of the dock functions is not available through a function pointer, so
    // the host is passed here. Later calls without an argument return the docks made now. The host
    // is declared before the windows and so is destroyed after them.
    for (auto make : {&View::templatesDock, &View::bookmarksDock, &View::inspectorDock, &View::findResultsDock,
                      &View::clusterChainsDock})
        make(&host);
    PlainNode first(0x8, QStringLiteral("first"));
    PlainNode second(0x8, QStringLiteral("second"));
    // Made on the heap so that it can be deleted in the middle of the test while the other window
    // lives on.
    auto* one = new View(&first, QString());
    View two(&second, QString());
    one->onViewActivated();
    EXPECT_EQ(View::templatesDock()->view(), one->templatesView());
    EXPECT_EQ(View::findResultsDock()->view(), one->resultsView());
    EXPECT_EQ(View::templatesDock()->objectName(), QStringLiteral("view-hex-templates-dock"));
    // Activating the second window replaces the first one's panels in the same docks.
    two.onViewActivated();
    EXPECT_EQ(View::templatesDock()->view(), two.templatesView());
    EXPECT_EQ(View::bookmarksDock()->view(), two.bookmarksView());
    EXPECT_EQ(View::inspectorDock()->view(), two.inspectorView());
    // The first window is brought back so that the one being deleted is the one the docks show.
    // Deleting a window that is not shown is a different case, tested below.
    one->onViewActivated();
    delete one;
    // The dock keeps its name and title with a stand-in until the next window
    // brings its panel.
    Framework::GenericView* standIn = View::templatesDock()->view();
    // The dock must not keep a pointer to the deleted window's panel, nor be left without a view.
    ASSERT_NE(standIn, nullptr);
    EXPECT_EQ(standIn->objectName(), QStringLiteral("view-hex-templates"));
    EXPECT_EQ(View::templatesDock()->windowTitle(), QStringLiteral("Templates"));
    EXPECT_EQ(View::findResultsDock()->windowTitle(), QStringLiteral("Find Results"));
    two.onViewActivated();
    EXPECT_EQ(View::templatesDock()->view(), two.templatesView());
}

// Closing a window that is not shown in the docks leaves the shown window's
// panels where they are, with their titles.
TEST(HexEditorWindow, ClosingAnotherWindowLeavesTheShownPanels)
{
    QMainWindow host;
    for (auto make : {&View::templatesDock, &View::bookmarksDock, &View::inspectorDock, &View::findResultsDock,
                      &View::clusterChainsDock})
        make(&host);
    PlainNode first(0x8, QStringLiteral("first"));
    PlainNode second(0x8, QStringLiteral("second"));
    View one(&first, QString());
    auto* two = new View(&second, QString());
    // The order matters: the second window's panels go into the docks first and are then displaced
    // by the first one's. Deleting it must not clear docks that have since passed to another
    // window.
    two->onViewActivated();
    one.onViewActivated();
    delete two;
    EXPECT_EQ(View::templatesDock()->view(), one.templatesView());
    EXPECT_EQ(View::bookmarksDock()->view(), one.bookmarksView());
    EXPECT_EQ(View::inspectorDock()->view(), one.inspectorView());
    EXPECT_EQ(View::findResultsDock()->view(), one.resultsView());
    EXPECT_EQ(View::findResultsDock()->windowTitle(), QStringLiteral("Find Results"));
}

// A window on one of two disks, and the bytes of its image before any edit.
struct TwoDisks : WindowFixture {
    void SetUp() override
    {
        // The base comes first: mounting needs the node root it creates.
        WindowFixture::SetUp();
        path = rawImage(QStringLiteral("disk.img"));
        // Taken before mounting, so a byte changed by any later step, mounting included, would
        // show against it.
        before = fileBytes(path);
        disk = mount(path);
        other = mount(rawImage(QStringLiteral("other.img")));
        ASSERT_TRUE(disk && other);
        // Held by pointer so that TearDown decides when the window goes, ahead of the node root.
        view.reset(new View(disk, QString()));
        // Counting the signal tells whether the window closed. The object itself outlives the
        // signal, so tests can still look at its editor afterwards.
        closed.reset(new QSignalSpy(view.get(), &Framework::GenericView::viewClosed));
    }
    void TearDown() override
    {
        // The spy goes before the window it watches, and the window before the root whose disk
        // node it shows; the base TearDown destroys that root.
        closed.reset();
        view.reset();
        WindowFixture::TearDown();
    }
    QString path;
    QByteArray before;
    NodeDevice* disk = nullptr;
    NodeDevice* other = nullptr;
    std::unique_ptr<View> view;
    std::unique_ptr<QSignalSpy> closed;
};

TEST_F(TwoDisks, RemovingTheDiskClosesItsWindowAndDropsTheEditsAfterSaying)
{
    editTwoBytes(*view);

    // The signal is sent by hand and nothing is unmounted, so both nodes stay valid and can be
    // examined after it.
    emit root->deviceRemoved(other);
    EXPECT_EQ(closed->count(), 0) << "another disk's removal leaves the window";

    // Yes is the answer that lets a save write its bytes. If the removal offered to save, the
    // image would differ from the earlier copy at the end.
    messages().answer = QMessageBox::Yes;
    emit root->deviceRemoved(disk);
    EXPECT_EQ(closed->count(), 1);
    ASSERT_EQ(messages().shown.size(), 1);
    EXPECT_TRUE(messages().shown.first().text.contains(QStringLiteral("removed")));
    EXPECT_FALSE(view->editor()->isModified());
    EXPECT_EQ(fileBytes(path), before) << "nothing may be written to a removed disk";
}

// A search that runs until it is stopped.
struct EndlessSearch : HexEditor::EditorSearch {
    struct Worker : Threads::Generic {
        Worker() : Generic(QStringLiteral("Searching")) {}
        ~Worker() override
        {
            // The thread is stopped and joined while the Worker is still whole, since run() uses
            // the object until it returns. Leaving out the wait would let the thread run on in a
            // destroyed object.
            stop();
            wait();
        }
        void run() override
        {
            // The request is polled about every millisecond, so the thread ends soon after stop()
            // and not before it.
            while (!isStopRequested())
                msleep(1);
        }
    };
    // This is how the editor reaches the running thread to stop it. The other overrides do nothing
    // because the removal below needs none of them.
    Threads::Generic* worker() override { return &thread; }
    void openFind(const QByteArray&) override {}
    bool canContinue() const override { return false; }
    void findNext() override {}
    void findPrevious() override {}
    void hideFind() override {}
    void showFind() override {}
    Worker thread;
};

// The kernel deletes a removed disk as soon as its windows have heard of it:
// a running worker is stopped without a question, and the window closes.
TEST_F(TwoDisks, RemovingTheDiskEndsItsWindowEvenWhileAWorkerRuns)
{
    EndlessSearch search;
    view->editor()->setSearch(&search);
    // Started directly, without going through a search request, so the worker is certain to be
    // still running when the disk is removed.
    search.thread.start();
    editTwoBytes(*view);

    // No would refuse any question about stopping the search. The thread can therefore only end
    // below because the removal does not depend on an answer.
    messages().answer = QMessageBox::No;
    emit root->deviceRemoved(disk);
    EXPECT_EQ(closed->count(), 1);
    // Checked straight after the signal returns, so the window has to wait for the thread inside
    // its handler; asking it to stop is not enough.
    EXPECT_TRUE(search.thread.isFinished()) << "nothing reads the disk once it is gone";
    // The window object still exists, but its editor has already let go of the storage.
    EXPECT_EQ(view->editor()->storage(), nullptr);
    for (const FakeMessagePresenter::Shown& shown : messages().shown)
        EXPECT_FALSE(shown.text.contains(QStringLiteral("Stop search"))) << "the removal is not a question";
    EXPECT_EQ(fileBytes(path), before);
    // The search is local to this test while the window lives until TearDown, so the editor must
    // drop its pointer before the search is destroyed.
    view->editor()->setSearch(nullptr);
}

// The question comes before the task starts: Yes keeps the task from the disk
// and the window with its edits, No lets it start, and the window closes
// then. A task another window already canceled asks nothing more.
TEST_F(TwoDisks, ATaskOnTheDiskClosesTheWindowUnlessTheUserCancelsItToKeepTheEdits)
{
    // Task 1 works on the other disk and task 2 on the window's own, so the same signals can be
    // sent for both.
    tasks.targets.insert(tag(1), other);
    tasks.targets.insert(tag(2), disk);
    // Plays the kernel's question before a task. The flag goes in with the state left by earlier
    // listeners and is read once the signal returns, so the window has to decide within its
    // handler. For task 2 it goes in false and comes back true after Yes, false after No.
    const auto starting = [&](ProcessTag* t, bool canceledBefore = false) {
        bool cancel = canceledBefore;
        emit kernel->executionStarting(t, &cancel);
        return cancel;
    };

    editTwoBytes(*view);
    EXPECT_FALSE(starting(tag(1)));
    // A task that was not canceled goes on to its start, so both signals are sent, in that order.
    emit kernel->executionStart(tag(1));
    EXPECT_EQ(closed->count(), 0);
    EXPECT_TRUE(messages().shown.isEmpty()) << "a task on another disk asks nothing";

    messages().answer = QMessageBox::Yes;
    EXPECT_TRUE(starting(tag(2)));
    ASSERT_EQ(messages().shown.size(), 1);
    EXPECT_TRUE(messages().shown.first().text.contains(QStringLiteral("A task is starting on the disk")));
    EXPECT_EQ(closed->count(), 0) << "the task was canceled, so the window and its edits stay";
    EXPECT_TRUE(view->editor()->isModified());

    // The flag goes in as true and must come out as true: a window may cancel a task but not
    // revive one that is already canceled.
    EXPECT_TRUE(starting(tag(2), true));
    EXPECT_EQ(messages().shown.size(), 1) << "already canceled: no second question";

    messages().answer = QMessageBox::No;
    EXPECT_FALSE(starting(tag(2)));
    EXPECT_EQ(closed->count(), 0) << "the window closes when the task starts";
    emit kernel->executionStart(tag(2));
    EXPECT_EQ(closed->count(), 1);
    // Choosing No gives up the edits: they are discarded when the window closes, not saved.
    EXPECT_FALSE(view->editor()->isModified());
    EXPECT_EQ(fileBytes(path), before) << "nothing may be written to a busy disk";
}

TEST_F(WindowFixture, AnUnchangedWindowClosesQuietlyWhenATaskStartsOnItsDisk)
{
    NodeDevice* disk = mount(rawImage(QStringLiteral("disk.img")));
    ASSERT_NE(disk, nullptr);
    View view(disk, QString());
    QSignalSpy closed(&view, &Framework::GenericView::viewClosed);
    tasks.targets.insert(tag(3), disk);
    // The start is sent without the question before it; the start signal alone is enough to close
    // the window.
    emit kernel->executionStart(tag(3));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(messages().shown.isEmpty());
}

// An image of the disk only reads it: the windows on the disk and on files
// of its volumes stay open, without a question.
TEST_F(WindowFixture, ATaskThatOnlyReadsTheDiskLeavesItsUnchangedWindowsOpen)
{
    NodeDevice* disk = mount(rawImage(QStringLiteral("disk.img")));
    ASSERT_NE(disk, nullptr);
    View view(disk, QString());
    // The file node is below the disk and is not itself the task's target, so its window is
    // concerned only through its parent.
    PlainNode file(0x80, QStringLiteral("a.txt"), disk);
    View fileView(&file, QString());
    QSignalSpy closed(&view, &Framework::GenericView::viewClosed);
    QSignalSpy fileClosed(&fileView, &Framework::GenericView::viewClosed);
    tasks.targets.insert(tag(4), disk);
    // This entry makes the difference: the same start signal for a task not listed as a reader
    // closes the disk's window, as the test above shows.
    tasks.readers.insert(tag(4));
    emit kernel->executionStart(tag(4));
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(fileClosed.count(), 0);
    EXPECT_TRUE(messages().shown.isEmpty());
}

TEST_F(WindowFixture, CustomizeEntriesSetTheEditorAndAreSaved)
{
    NodeDevice* disk = mount(rawImage(QStringLiteral("disk.img")));
    ASSERT_NE(disk, nullptr);
    View view(disk, QString());
    HexEditor::EditorCtrl* editor = view.editor();

    // The actions are keyed by the number of bytes per line. value() gives a null pointer for a
    // missing key, so 32 has to be one of the offered widths.
    view.lineActions().value(32)->trigger();
    EXPECT_EQ(editor->bytesPerLine, 32);
    // Checks every entry, not just the chosen one: choosing 32 must also untick the width that was
    // set before.
    for (auto it = view.lineActions().cbegin(); it != view.lineActions().cend(); ++it)
        EXPECT_EQ(it.value()->isChecked(), it.key() == 32) << int(it.key());
    // The path uses the plain window name without the node's text, because these settings are
    // shared by all editor windows.
    const SettingsXmlElement stored = SettingsXml::instance()->root().child(QStringLiteral("views"))
                                          .child(QStringLiteral("view-hexeditor")).child(QStringLiteral("hex-editor"))
                                          .child(QStringLiteral("viewport"));
    // The value is there while the window is still open, so it is stored when chosen and not on
    // closing. The default of 0 can't be mistaken for 32.
    EXPECT_EQ(stored.readUInt8({QStringLiteral("bytes"), 0}), 32);

    view.textSizeActions().value(11)->trigger();
    // A checkable action that is not in an exclusive group would be unticked by a second trigger.
    view.textSizeActions().value(11)->trigger();
    EXPECT_TRUE(view.textSizeActions().value(11)->isChecked()) << "choosing the chosen size keeps it";
    EXPECT_EQ(editor->editorFont.pointSize(), 11);

    const int columns = editor->columns.visibleColumns;
    // If the text column were already hidden, unchecking its action would change nothing and the
    // test would prove nothing.
    ASSERT_TRUE(columns & HexEditor::TextColumn);
    view.asciiAction()->setChecked(false);
    // The columns are a bit mask; only the text bit may go, and the others must stay as they were.
    EXPECT_EQ(editor->columns.visibleColumns, columns & ~HexEditor::TextColumn);

    // Setting the opposite of the editor's state guarantees a change. If the editor did not
    // follow, the action and the editor would disagree on the next line.
    view.hexOffsetAction()->setChecked(!editor->hexOffsets);
    EXPECT_EQ(view.hexOffsetAction()->isChecked(), editor->hexOffsets);
    // The other direction: the change starts in the editor and the action has to follow.
    editor->setBigEndian(!editor->bigEndian);
    EXPECT_EQ(view.bigEndianAction()->isChecked(), editor->bigEndian) << "the toggle mirrors the editor";

    // A new window of the same node comes back with the stored settings.
    View again(disk, QString());
    EXPECT_EQ(again.editor()->bytesPerLine, 32);
    EXPECT_TRUE(again.lineActions().value(32)->isChecked());
    EXPECT_FALSE(again.asciiAction()->isChecked());
}

// What the settings page stores is what new windows show, the font's name
// too; a window stored before the settings were shared keeps its own.
TEST_F(WindowFixture, TheSettingsPageReachesNewWindows)
{
    NodeDevice* disk = mount(rawImage(QStringLiteral("page.img")));
    ASSERT_NE(disk, nullptr);
    const SettingsXmlElement views = SettingsXml::instance()->root().child(QStringLiteral("views"));
    const QString own = QStringLiteral("view-hexeditor") + disk->text(6);
    // Removes leftovers under the disk's own name, so that the width written next is the only
    // thing stored there.
    views.removeChildren(own);
    views.child(own).child(QStringLiteral("hex-editor")).child(QStringLiteral("viewport"))
        .writeAttribute(QStringLiteral("bytes"), 8);
    {
        // Opened and closed before the page is used, to show that the node's own element is read
        // first: 8 comes from there.
        View stored(disk, QString());
        EXPECT_EQ(stored.editor()->bytesPerLine, 8);
    }

    HexEditorSheet page(0);
    // Loading fills the controls from the settings, so it has to come before the choices made
    // below or it would overwrite them.
    page.load();
    // findData returns -1 for an unknown value, which would clear the selection, so 64 must be
    // among the widths on the page.
    page.cboBytesPerLine->setCurrentIndex(page.cboBytesPerLine->findData(64));
    page.chkHexUseHexOffset->setChecked(true);
    // With no fonts installed the count is 0 and the index becomes -1, which leaves the text
    // empty. That is why the family is compared only when it is not empty.
    page.cboHexFontFamilies->setCurrentIndex(page.cboHexFontFamilies->count() - 1);
    const QString family = page.cboHexFontFamilies->currentText();
    page.save();
    View view(disk, QString());
    // The same node opened with 8 before the page was saved; now the page's choice wins.
    EXPECT_EQ(view.editor()->bytesPerLine, 64);
    EXPECT_TRUE(view.editor()->hexOffsets);
    if (!family.isEmpty()) {
        EXPECT_EQ(view.editor()->editorFont.family(), family);
    }
    // The fixture clears only the shared element, so what is stored under the disk's own name has
    // to be removed here.
    views.removeChildren(own);
}

// Cancel in the question before a switch keeps the storage's mode: the menu
// ticks it and the next window opens in it.
TEST(HexEditorWindow, ACancelledModeChangeKeepsTheModeTickedAndStored)
{
    // The fake disk owns the entry that the node only points to, so it is declared first and
    // outlives both the node and the windows.
    HexFakes::FileDisk file(FsFat32, VolumeFakes::Row{QStringLiteral("a.bin"), 0, 4, {}}, QByteArray());
    PlainNode drive(0x20, QStringLiteral("D:"));
    FileNode node(file.entry.get(), &drive);
    QString name;
    {
        View view(&node, QString());
        // Kept for the cleanup at the end, when the window that knows the name is gone.
        name = view.objectName();
        auto* storage = static_cast<HexEditor::StorageFile*>(view.storage());
        view.diskModeAction()->trigger();
        ASSERT_EQ(storage->viewMode(), HexEditor::FileViewDisk);
        // Unsaved edits are what make the next mode switch ask.
        editTwoBytes(view);
        messages().answer = QMessageBox::Cancel;
        view.fileModeAction()->trigger();
        messages().answer = QMessageBox::Ok;
        EXPECT_EQ(storage->viewMode(), HexEditor::FileViewDisk);
        // Triggering a checkable action moves the tick at once, so after Cancel the window has to
        // set it back to the mode the storage still has.
        EXPECT_TRUE(view.diskModeAction()->isChecked());
        EXPECT_FALSE(view.fileModeAction()->isChecked());
        // Both bytes were written in one call, so a single undo takes the whole edit back and the
        // window goes without unsaved changes.
        view.editor()->undoList().undo();
    }
    {
        View again(&node, QString());
        // With nothing stored a file opens in file mode, so a tick on disk mode can only come from
        // the stored choice.
        EXPECT_TRUE(again.diskModeAction()->isChecked());
    }
    // The next test of this node starts with nothing stored.
    SettingsXml::instance()->root().child(QStringLiteral("views")).removeChildren(name);
}

TEST(HexEditorWindow, AFileWindowHasModesAClusterChainsPanelAndItsDrive)
{
    HexFakes::FileDisk file(FsFat32, VolumeFakes::Row{QStringLiteral("a.bin"), 0, 4, {}}, QByteArray());
    PlainNode drive(0x20, QStringLiteral("D:"));
    FileNode node(file.entry.get(), &drive);
    View view(&node, QString());
    ASSERT_NE(dynamic_cast<HexEditor::StorageFile*>(view.storage()), nullptr);
    // The drive is the file node's parent, which the window finds by itself.
    EXPECT_EQ(view.driveNode(), &drive);
    ASSERT_NE(view.clusterChainsView(), nullptr);
    EXPECT_EQ(view.panels().size(), 5);
    EXPECT_TRUE(view.usesSideView(QStringLiteral("view-hex-cluster-chains")));
    ASSERT_NE(view.diskModeAction(), nullptr);
    EXPECT_TRUE(view.fileModeAction()->isChecked()) << "file mode when nothing is stored";
    ASSERT_NE(view.recordBrowseAction(), nullptr);
    EXPECT_FALSE(view.recordOpenAction()->isEnabled());

    QList<int> modes;
    // Collecting the modes in a list checks both the value and the number of signals: the single
    // trigger below must give exactly one entry.
    QObject::connect(&view, &View::fileViewModeChanged, [&modes](HexEditor::FileViewMode mode) { modes << mode; });
    view.partitionModeAction()->trigger();
    EXPECT_EQ(modes, QList<int>{1});
    EXPECT_EQ(view.clusterChainsView()->model(), view.editor()->clusterChainsModel());
    EXPECT_EQ(static_cast<HexEditor::StorageFile*>(view.storage())->viewMode(), HexEditor::FileViewPartition);

    // The chosen mode comes back with the next window of the file.
    View again(&node, QString());
    EXPECT_TRUE(again.partitionModeAction()->isChecked());
}

// An edition of the editor without the navigator feature builds no pane:
// Browse File Records is shown disabled and says why. With it, the pane is
// the program's navigator: attribute byte 0x28, menu flags 0x800, rooted at
// the drive, hidden, its settings inside the window's.
TEST(HexEditorWindow, TheNavigatorPaneComesWithItsFeatureAndADrive)
{
    HexFakes::FileDisk file(FsFat32, VolumeFakes::Row{QStringLiteral("a.bin"), 0, 4, {}}, QByteArray());
    PlainNode drive(0x20, QStringLiteral("D:"));
    FileNode node(file.entry.get(), &drive);
    {
        View view(&node, QString());
        EXPECT_EQ(view.navigator(), nullptr) << "a program that registers no navigator has no pane";
        EXPECT_FALSE(view.recordBrowseAction()->isEnabled());
    }
    // Stays registered to the end of the test, so the last window lacks a pane because of the
    // feature alone.
    StubNavigator registered;
    {
        View view(&node, QString());
        ASSERT_NE(view.navigator(), nullptr);
        EXPECT_EQ(view.splitter()->widget(0), static_cast<QWidget*>(view.navigator()));
        EXPECT_TRUE(view.recordBrowseAction()->isEnabled());
        auto* pane = static_cast<StubPane*>(view.navigator());
        EXPECT_EQ(pane->attributes, 0x28);
        EXPECT_EQ(pane->menuFlags, 0x800);
        EXPECT_EQ(pane->root, &drive);
        EXPECT_TRUE(pane->isHidden());
        view.save();
        EXPECT_TRUE(SettingsXml::instance()->root().child(QStringLiteral("views")).child(view.objectName())
                        .hasChild(QStringLiteral("stub")));
        // The pane may have been loaded while the window was built, so only the increase is
        // checked.
        const int loads = pane->loads;
        view.load();
        EXPECT_EQ(pane->loads, loads + 1);
    }
    HexEditor::ComponentInfo& component = HexEditor::ComponentInfo::instance();
    // The component is one object for the whole program. The feature is off only while the next
    // window is built and is restored at once; that window stays without a pane, so the feature is
    // consulted during construction.
    component.setFeatures(0x80, false);
    View view(&node, QString());
    component.setFeatures(0x80, true);
    EXPECT_EQ(view.navigator(), nullptr);
    EXPECT_EQ(view.splitter(), nullptr);
    // With no pane there is nothing to split, so the editor itself fills the window.
    EXPECT_EQ(view.centralWidget(), view.editor());
    EXPECT_FALSE(view.recordBrowseAction()->isEnabled());
    EXPECT_FALSE(view.recordBrowseAction()->toolTip().isEmpty());
    // Disabling an action blocks the user, not the code, so the toggle can still arrive here and
    // must do no harm without a pane.
    view.recordBrowseAction()->setChecked(true);
    // With no pane to ask for a selection, the window answers with its own node.
    EXPECT_EQ(view.selectedNodes(), NodeCoreList{&node});
}

TEST_F(WindowFixture, AClosingWindowEndsItsSearchBeforeItsStorageGoes)
{
    NodeDevice* disk = mount(rawImage(QStringLiteral("disk.img")));
    ASSERT_NE(disk, nullptr);
    auto* view = new View(disk, QString());
    HexEditor::Search::Criteria criteria;
    // A pattern that does not occur, together with finding all matches, makes the search go
    // through the whole image instead of stopping at a hit.
    criteria.pattern = QByteArray("never there at all");
    criteria.findAll = true;
    ASSERT_TRUE(view->editor()->runSearch(criteria));
    ASSERT_TRUE(view->editor()->isSearchRunning());
    // The pointer turns null when the thread object is destroyed, so it can be asked about safely
    // after the delete has begun.
    QPointer<QThread> worker = view->editor()->searchThread();
    bool workerGoneFirst = false;
    // Both objects go within the one delete, so their order can be seen only from inside it. The
    // flag starts as false, so a storage that is not destroyed at all fails the test as well.
    QObject::connect(view->storage(), &QObject::destroyed, [&] { workerGoneFirst = worker.isNull(); });
    delete view;
    EXPECT_TRUE(workerGoneFirst);
}

TEST_F(WindowFixture, TheStatusFollowsTheEditor)
{
    NodeDevice* disk = mount(rawImage(QStringLiteral("disk.img")));
    ASSERT_NE(disk, nullptr);
    View view(disk, QString());
    // 0x210 is 528, and 528 divided by 512 is 1 with 16 left over, so the caret is in sector 1,
    // counted from 0.
    view.editor()->setCaretOffset(0x210);
    EXPECT_EQ(view.status()->offsetLabel()->text(), QStringLiteral("Offset: <b>528 (0x210)</b>"));
    EXPECT_EQ(view.status()->sectorLabel()->text(), QStringLiteral("Sector: <b>1 (0x1)</b>"));
}

}

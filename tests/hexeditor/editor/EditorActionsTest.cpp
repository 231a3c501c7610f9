// The editor control's 27 commands: their table, the rule that enables each
// (a golden matrix beside this file), the menus and tool bars with and
// without the edit feature, the Navigate entries of the storage's regions,
// the context menu and the go-to and bookmark handlers.

#include "EditorTestSupport.h"

#include "StorageRegion.h"
#include "Threads/Generic.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace EditorTests;
using HexEditor::EditorAction;
using HexEditor::EditorCtrl;

namespace {

// Object names in order, "|" for a separator, "Title[...]" for a submenu.
QString describe(const QList<QAction*>& actions)
{
    // Submenus are described by the same function, so nesting shows as nested brackets, as in
    // "Tables[Backup]". An action without an object name, such as a region entry, appears under
    // its text.
    QStringList parts;
    for (QAction* item : actions) {
        if (item->isSeparator())
            parts << QStringLiteral("|");
        else if (item->menu())
            parts << item->text() + QLatin1Char('[') + describe(item->menu()->actions()) + QLatin1Char(']');
        else
            parts << (item->objectName().isEmpty() ? item->text() : item->objectName());
    }
    return parts.join(QLatin1Char(' '));
}

// The one answer that matters is canContinue(): it stands for a search that already has something
// to look for. The null worker means that no search is running.
struct ContinuableSearch : HexEditor::EditorSearch {
    Threads::Generic* worker() override { return nullptr; }
    void openFind(const QByteArray&) override {}
    bool canContinue() const override { return true; }
    void findNext() override {}
    void findPrevious() override {}
    void hideFind() override {}
    void showFind() override {}
};

// Only its presence counts: the editor has a transfer service, and neither start call does
// anything.
struct NoTransfer : HexEditor::EditorTransfer {
    Threads::Generic* worker() override { return nullptr; }
    void startSave(const QString&, HexEditor::Storage&, const DiskArea&, const QString&) override {}
    void startInsert(const QString&, HexEditor::Storage&, quint64, const QString&) override {}
};

// Each command becomes one line of text, in enum order, and the whole table is compared at once. A
// new, moved or renamed command therefore changes the golden file.
TEST(EditorActions, TheTableOfCommands)
{
    Editor fixture;
    QStringList lines;
    for (int i = 0; i < HexEditor::EditorActionCount; ++i) {
        QAction* item = fixture.editor.action(EditorAction(i));
        // Stops the test here, because the lines below use the pointer.
        ASSERT_NE(item, nullptr) << i;
        QStringList keys;
        for (const QKeySequence& key : item->shortcuts())
            keys << key.toString(QKeySequence::PortableText);
        lines << QStringLiteral("%1 | %2 | %3 | %4%5%6")
                     .arg(item->objectName(), item->text(), keys.join(QStringLiteral(", ")),
                          item->icon().isNull() ? QString() : QStringLiteral("icon "),
                          item->isCheckable() ? QStringLiteral("checkable ") : QString(), item->toolTip());
        // With this context a key works only while the control itself has the focus, so the same
        // keys stay free for other widgets of the window.
        EXPECT_EQ(item->shortcutContext(), Qt::WidgetShortcut);
        EXPECT_EQ(item->parent(), &fixture.editor);
        // Being the action's parent is not enough for Qt: a widget shortcut works only after
        // addAction() has put the action on the widget.
        if (!item->shortcuts().isEmpty()) {
            EXPECT_TRUE(fixture.editor.actions().contains(item)) << "its keys work while the control has the focus";
        }
    }
    EXPECT_EQ(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'), golden("actions.txt"));

    // Must stand before the second editor, which builds its table without the edit feature; the
    // first one already has its full table.
    EditFeature viewer(false);
    Editor viewing;
    // Comparing two truth values checks both directions: an editing command must be missing, and
    // any other command must be there.
    for (int i = 0; i < HexEditor::EditorActionCount; ++i)
        EXPECT_EQ(viewing.editor.action(EditorAction(i)) == nullptr, HexEditor::isEditingAction(EditorAction(i))) << i;
}

// Each row is a state of an editor and each column a command. The states of the editable control
// build on one another, so moving a step changes the rows after it.
TEST(EditorActions, EnablingMatrix)
{
    // A command waiting for a part of the program says so.
    {
        // No dialogs are installed here. The block is selected, so the missing fill dialog is what
        // keeps the command disabled, and the tool tip has to give that reason.
        Editor bare;
        QAction* fill = bare.editor.action(EditorAction::FillBlock);
        bare.editor.setSelection(DiskArea(0, 4));
        EXPECT_FALSE(fill->isEnabled());
        EXPECT_EQ(fill->toolTip(), QStringLiteral("Fill selected block with text or hex data (not available: this "
                                                  "version has no fill dialog)"));
    }
    // The clipboard is shared by the whole process, so it gets a known content before the first
    // row that may depend on it.
    QGuiApplication::clipboard()->setText(QStringLiteral("text"));
    // One column per command, in the order of the table; x enabled.
    QStringList rows;
    // Writes the legend as a staircase: line i starts with i spaces, so its "v" stands right above
    // column i of the rows below.
    for (int i = 0; i < HexEditor::EditorActionCount; ++i)
        rows << QString(i, QLatin1Char(' ')) + QStringLiteral("v ") + HexEditor::editorActionId(EditorAction(i));
    // Appends one line for the state as it is at the call: a mark for each command, then the name
    // of the state.
    auto row = [&rows](const char* state, EditorCtrl& editor) {
        QString marks;
        for (int i = 0; i < HexEditor::EditorActionCount; ++i)
            marks += editor.action(EditorAction(i))->isEnabled() ? QLatin1Char('x') : QLatin1Char('.');
        rows << marks + QLatin1Char(' ') + QLatin1String(state);
    };
    {
        // A control without a storage must still have its actions, since row() uses each pointer
        // unchecked.
        EditorCtrl none(nullptr, false);
        row("no storage", none);
    }
    Editor readOnly(64 * 512, 512, 20, true);
    row("read only", readOnly.editor);
    readOnly.editor.setSelection(DiskArea(0, 4));
    row("read only, selection", readOnly.editor);

    Editor fixture;
    EditorCtrl& editor = fixture.editor;
    row("editable", editor);
    // Goes through the undo list, as an edit does; undoing it next leaves a change that can be
    // redone, which is a state of its own.
    editor.undoList().write(0, QByteArray("a"));
    row("editable, a change", editor);
    editor.undoList().undo();
    row("editable, a change undone", editor);
    QGuiApplication::clipboard()->clear();
    row("editable, empty clipboard", editor);
    QGuiApplication::clipboard()->setText(QStringLiteral("text"));

    // The services come in only now, so the rows above show the commands without them and the rows
    // below with them.
    ScriptedDialogs dialogs;
    ContinuableSearch search;
    NoTransfer transfer;
    HexEditor::BookmarksStandIn bookmarks;
    editor.setSearch(&search);
    editor.setTransfer(&transfer);
    editor.setBookmarkSource(&bookmarks);
    editor.setSelection(DiskArea(0, 4));
    // The jump to 5000 leaves an earlier position in the history for Back to return to.
    editor.setCaretOffset(5000);
    row("editable, selection, history, services", editor);
    editor.action(EditorAction::Back)->trigger();
    row("after Back", editor);
    // The command toggles, and the control is editable at this point, so this trigger switches
    // editing off.
    editor.action(EditorAction::AllowEdit)->trigger();
    row("Allow Edit switched off", editor);
    EXPECT_EQ(rows.join(QLatin1Char('\n')) + QLatin1Char('\n'), golden("enabling.txt"));

}

TEST(EditorActions, AllowEditSwitchesEditingAndReportsIt)
{
    Editor fixture(64 * 512, 512, 20, true);
    EditorCtrl& editor = fixture.editor;
    // The spy counts the reports as well: one for each switch, whether it comes from the command
    // or from setEditable(). Argument 1 is the read-only flag.
    QSignalSpy states(&editor, &EditorCtrl::stateChanged);
    QAction* allow = editor.action(EditorAction::AllowEdit);
    EXPECT_FALSE(allow->isChecked());
    allow->trigger();
    EXPECT_TRUE(editor.isEditable());
    EXPECT_TRUE(allow->isChecked());
    ASSERT_EQ(states.size(), 1);
    EXPECT_EQ(states.last().at(1).toBool(), false) << "no longer read only";
    // Called directly and not through the action, so the check mark has to follow the state of the
    // control.
    editor.setEditable(false);
    EXPECT_FALSE(allow->isChecked());
    EXPECT_EQ(states.size(), 2);

    // Without the edit feature the switch does nothing.
    EditFeature viewer(false);
    // This editor was built before the feature was switched off, so setEditable() must ask for the
    // feature at the call and not rely on how the control was built.
    editor.setEditable(true);
    EXPECT_FALSE(editor.isEditable());
}

TEST(EditorActions, MenusAndToolBarsWithAndWithoutTheEditFeature)
{
    for (bool editing : {true, false}) {
        SCOPED_TRACE(editing);
        // Set before the editor is made, because the set of existing commands is settled when the
        // control is built.
        EditFeature feature(editing);
        Editor fixture;
        EditorCtrl& editor = fixture.editor;
        QMenu edit;
        editor.fillEditMenu(&edit);
        QMenu context;
        editor.buildContextMenu(&context);
        QToolBar tools;
        editor.fillToolsToolBar(&tools);
        QToolBar bar;
        editor.fillDefaultToolBar(&bar);
        if (editing) {
            // The edit menu, the context menu and the tool bars group the same commands
            // differently, so each has its own expected text.
            EXPECT_EQ(describe(edit.actions()),
                      QStringLiteral("hexUndo hexRedo hexRevert | hexBlockBegin hexBlockEnd hexSelectAll "
                                     "hexClearSelection hexFillBlock | hexSaveSelection hexInsertFromFile | hexFind "
                                     "hexFindNext hexFindPrevious | hexCopy hexCopyFormatted hexPaste | hexAllowEdit"));
            EXPECT_EQ(describe(context.actions()),
                      QStringLiteral("hexUndo hexRedo hexRevert | hexCopy hexCopyFormatted hexPaste | "
                                     "hexSetTemplatePosition hexSetTemplateCopyPosition | hexBlockBegin hexBlockEnd "
                                     "hexSelectAll hexClearSelection hexFillBlock | hexSaveSelection "
                                     "hexInsertFromFile | hexFind hexFindNext hexFindPrevious Bookmarks[hexToggleBookmark "
                                     "hexNextBookmark hexPreviousBookmark] | hexAllowEdit"));
            EXPECT_EQ(describe(tools.actions()),
                      QStringLiteral("hexUndo hexRedo hexRevert | hexCopy hexCopyFormatted hexPaste | hexBlockBegin "
                                     "hexBlockEnd"));
            EXPECT_EQ(describe(bar.actions()),
                      QStringLiteral("hexSave | hexBack hexForward | hexFind hexFindPrevious hexFindNext | "
                                     "Advanced[hexBlockBegin hexBlockEnd hexSelectAll hexClearSelection | hexFillBlock "
                                     "| hexSaveSelection hexInsertFromFile | hexAllowEdit] Navigate[hexGoToOffset "
                                     "hexGoToSector] |"));
        } else {
            // Where a whole group of editing commands drops out, its separator goes too: no menu
            // starts or ends with one, and no two stand together.
            EXPECT_EQ(describe(edit.actions()),
                      QStringLiteral("hexBlockBegin hexBlockEnd hexSelectAll hexClearSelection | hexSaveSelection "
                                     "hexInsertFromFile | hexFind hexFindNext hexFindPrevious | hexCopy "
                                     "hexCopyFormatted"));
            // Without Fill Block the selection commands and the file commands form one group here,
            // while the edit menu above keeps a separator between them.
            EXPECT_EQ(describe(context.actions()),
                      QStringLiteral("hexCopy hexCopyFormatted | hexSetTemplatePosition hexSetTemplateCopyPosition | "
                                     "hexBlockBegin hexBlockEnd hexSelectAll hexClearSelection hexSaveSelection "
                                     "hexInsertFromFile | hexFind hexFindNext hexFindPrevious "
                                     "Bookmarks[hexToggleBookmark hexNextBookmark hexPreviousBookmark]"));
            EXPECT_EQ(describe(tools.actions()),
                      QStringLiteral("hexCopy hexCopyFormatted | hexBlockBegin hexBlockEnd"));
        }
        // The opener has no object name, so it is found by its text. The button to examine is the
        // widget the tool bar made for that action.
        QAction* opener = nullptr;
        for (QAction* item : bar.actions())
            if (item->text() == QStringLiteral("Advanced"))
                opener = item;
        ASSERT_NE(opener, nullptr);
        auto* advanced = qobject_cast<QToolButton*>(bar.widgetForAction(opener));
        ASSERT_NE(advanced, nullptr);
        // The opener has no command of its own, so a press anywhere on the button has to open the
        // menu.
        EXPECT_EQ(advanced->popupMode(), QToolButton::InstantPopup);
    }
}

TEST(EditorActions, EditingKeysDoNothingInTheViewer)
{
    EditFeature viewer(false);
    Editor fixture;
    EditorCtrl& editor = fixture.editor;
    // The shortcuts belong to the widget, so without the focus the keys would do nothing and the
    // test would pass for the wrong reason.
    ASSERT_TRUE(giveFocus(editor));
    // Valid hex text, so that a paste, if it happened, would have something to write.
    QGuiApplication::clipboard()->setText(QStringLiteral("AAAA"));
    // Read with true, the storage includes changes not yet saved. A paste held only in memory
    // would therefore show up, and the target's list of writes covers a save.
    const QByteArray before = fixture.storage.read(DiskArea(0, 16), true);
    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&editor, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(fixture.storage.read(DiskArea(0, 16), true), before);
    EXPECT_TRUE(fixture.target.written.isEmpty());

    // The copy keys still work.
    editor.setSelection(DiskArea(0, 2));
    QTest::keyClick(&editor, Qt::Key_C, Qt::ControlModifier);
    // Two bytes become four upper-case digits, the form of the hex column.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1(before.left(2).toHex().toUpper()));
}

TEST(EditorActions, RegionsBecomeNavigateEntries)
{
    HexEditor::StorageRegion root;
    // The last number of a place is its template, with 0 for none; the flag before it tells the
    // main position (true) from the copy position (false).
    root.children = {HexEditor::StorageRegion::separator(),
                     HexEditor::StorageRegion::place(QStringLiteral("Boot sector"), 0, true, 3),
                     HexEditor::StorageRegion::place(QStringLiteral("Data"), 4096, true, 0)};
    // A region with children becomes a submenu. Its children are filled in before it is added to
    // the root, which the menu is built from.
    HexEditor::StorageRegion tables = HexEditor::StorageRegion::place(QStringLiteral("Tables"), 0, true, 0);
    tables.children = {HexEditor::StorageRegion::place(QStringLiteral("Backup"), 6144, false, 3)};
    // This region has no fixed place: activating it asks for a record number, and the answer gives
    // the offset.
    HexEditor::StorageRegion mft{QStringLiteral("MFT No..."), 0, true, 0, HexEditor::StorageRegion::AskMftRecord, {}};
    root.children << tables << mft;

    Editor fixture;
    EditorCtrl& editor = fixture.editor;
    QMenu menu;
    editor.fillNavigateMenu(&menu);
    QMenu* navigate = menu.actions().first()->menu();
    ASSERT_NE(navigate, nullptr);
    EXPECT_EQ(menu.actions().first()->text(), QStringLiteral("Navigate "));
    editor.addRegionActions(navigate, root);
    // One of the two separators is the region list's own first entry; the other does not come from
    // the regions.
    EXPECT_EQ(describe(navigate->actions()),
              QStringLiteral("hexGoToOffset hexGoToSector | | Boot sector Data Tables[Backup] MFT No..."));
    QAction* askMft = navigate->actions().last();
    EXPECT_FALSE(askMft->isEnabled()) << "no dialog to ask with";

    QSignalSpy positions(&editor, &EditorCtrl::templateOffsetChanged);
    QSignalSpy requests(&editor, &EditorCtrl::templateRequest);
    // Index 5 counts the separators too: two go-to commands, two separators, Boot sector, then
    // Data at 4096.
    navigate->actions().at(5)->trigger();
    EXPECT_EQ(editor.caret.offset(), 4096u);
    EXPECT_TRUE(positions.isEmpty()) << "a plain place only moves the caret";
    // Backup carries template 3, so besides moving it reports a position and requests that
    // template.
    editor.activateRegion(tables.children.first());
    ASSERT_EQ(positions.size(), 1);
    EXPECT_EQ(positions.last().at(0).toULongLong(), 6144u);
    EXPECT_FALSE(positions.last().at(1).toBool()) << "a backup goes to the copy position";
    EXPECT_EQ(requests.last().at(0).value<HexEditor::Templates::Type>(), HexEditor::Templates::Type(3));

    // From here on there is a dialog to ask with, and it answers with the offset set below.
    ScriptedDialogs dialogs;
    dialogs.offset = 0x4000;
    editor.activateRegion(mft);
    ASSERT_EQ(positions.size(), 2);
    EXPECT_EQ(positions.last().at(0).toULongLong(), 0x4000u);
    // The region itself names template 0; type 8 comes with the question for an MFT record.
    EXPECT_EQ(requests.last().at(0).value<HexEditor::Templates::Type>(), HexEditor::Templates::Type(8));
}

TEST(EditorActions, GoToAndBookmarksMoveTheCaret)
{
    Editor fixture;
    EditorCtrl& editor = fixture.editor;
    ScriptedDialogs dialogs;
    HexEditor::BookmarksStandIn bookmarks;
    editor.setBookmarkSource(&bookmarks);
    editor.setCaretOffset(77);
    // 1 GiB is far beyond the 32768 bytes of data, so the caret has to end on the last byte,
    // 32767. The dialog must have been given the caret from before the jump, 77.
    dialogs.offset = 1 << 30;
    editor.action(EditorAction::GoToOffset)->trigger();
    EXPECT_EQ(dialogs.askedCaret, 77u);
    EXPECT_EQ(editor.caret.offset(), 64u * 512 - 1) << "brought into the data";
    dialogs.offset = 2048;
    editor.action(EditorAction::GoToSector)->trigger();
    EXPECT_EQ(editor.caret.offset(), 2048u);

    // Without an enabled bookmark Next leaves the caret.
    bookmarks.add(QStringLiteral("off"), 100, false);
    editor.action(EditorAction::NextBookmark)->trigger();
    EXPECT_EQ(editor.caret.offset(), 2048u);
    editor.setCaretOffset(300);
    editor.action(EditorAction::ToggleBookmark)->trigger();
    editor.setCaretOffset(9000);
    editor.action(EditorAction::NextBookmark)->trigger();
    EXPECT_EQ(editor.caret.offset(), 300u) << "around the end to the first enabled one";
    // With a single enabled bookmark, going back from it ends on it again.
    editor.action(EditorAction::PreviousBookmark)->trigger();
    EXPECT_EQ(editor.caret.offset(), 300u);
}

TEST(EditorActions, RightClickMovesTheCaretOnlyOverTheBytes)
{
    Editor fixture;
    EditorCtrl& editor = fixture.editor;
    editor.show();
    QString shown;
    auto rightClick = [&](const QPoint& point) {
        // The menu runs an event loop of its own and sendEvent() does not return until it closes.
        // The timer is set beforehand, so that it fires inside that loop, notes the entries and
        // closes the menu.
        QTimer::singleShot(0, [&shown] {
            if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                shown = describe(popup->actions());
                popup->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, editor.mapToGlobal(point));
        QCoreApplication::sendEvent(&editor, &event);
    };
    editor.setCaretOffset(5);
    // Row 2, column 3 with 16 bytes to a row is byte 2 * 16 + 3 = 35. The two clicks before it
    // borrow its x or y, so they miss the bytes in one direction only.
    const QPoint byte = editor.cellRect(2, 3, HexEditor::HexColumn).center();
    rightClick(QPoint(byte.x(), editor.headerHeight() / 2));
    EXPECT_EQ(editor.caret.offset(), 5u) << "header row";
    rightClick(QPoint(editor.visibleColumn(HexEditor::OffsetColumn)->left + 3, byte.y()));
    EXPECT_EQ(editor.caret.offset(), 5u) << "offset column";
    rightClick(byte);
    EXPECT_EQ(editor.caret.offset(), 35u);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("hexUndo hexRedo hexRevert |"))) << shown.toStdString();
}

}

/*
 * Tests the tag pattern widgets from the inside out: the text control that treats a tag in braces
 * as one unit, the popup that lists tags by group, and the editor that joins both with a preview.
 * The text tests put the cursor at a known offset, send a key or a new cursor and compare text and
 * selection. In the editor a chosen tag travels by signal from the popup into the text, which in
 * turn renews the preview.
 */
#include "FrameworkTestApplication.h"
#include "TagPatternEditorCtrl.h"

#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The text control with its paste hook reachable.
struct TextCtrl : TagPatternTextCtrl {
    TextCtrl()
    {
        setLineCount(1);
    }
    // Calls the protected function that Qt uses for pasted and dropped data, so the system
    // clipboard is not involved.
    void paste(const QMimeData& data) { insertFromMimeData(&data); }
    void place(const QString& text, int position)
    {
        // Leaves the cursor at offset 0, so setTextCursor below counts as a move to the right. A
        // position inside a tag would therefore end up as a selection, not as a plain cursor.
        setPlainText(text);
        QTextCursor cursor = textCursor();
        cursor.setPosition(position);
        setTextCursor(cursor);
    }
};

// The formats the highlighter gave the first line: start, length, bold, colour.
QStringList formatsOf(const QPlainTextEdit& edit)
{
    QStringList shown;
    // The highlighter keeps its formats in the block's layout and not in the text's own character
    // formats. For example, "1+10 75 #006699" means ten characters from offset 1, weight 75 and
    // that colour; "-" stands for no colour set.
    for (const QTextLayout::FormatRange& range : edit.document()->firstBlock().layout()->formats()) {
        const QTextCharFormat& format = range.format;
        shown << QStringLiteral("%1+%2 %3 %4")
                     .arg(range.start)
                     .arg(range.length)
                     .arg(format.fontWeight())
                     .arg(format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color().name()
                                                                            : QStringLiteral("-"));
    }
    return shown;
}

TEST(TagPatternTextCtrl, KeysTreatATagAsOneUnit)
{
    // Positions are offsets between characters: in "x{Date(YY)}" 11 lies just after the closing
    // brace. The search for a partner stops at the next brace of the same kind, so in "a{b{c}" the
    // first '{' meets another '{' before any '}' and counts as an ordinary character.
    const struct {
        const char* text;
        int position;
        Qt::Key key;
        const char* expected;
        const char* why;
    } cases[] = {
        {"x{Date(YY)}", 11, Qt::Key_Backspace, "x", "Backspace after a tag removes it whole"},
        {"a{Time(HH)}b", 1, Qt::Key_Delete, "ab", "Delete before a tag removes it whole"},
        {"ab", 1, Qt::Key_Backspace, "b", "an ordinary character"},
        {"ab}", 3, Qt::Key_Backspace, "ab", "a '}' without its '{' is one character"},
        {"{a}b}", 5, Qt::Key_Backspace, "{a}b", "a stray '}' after a closed tag"},
        {"a{bc", 1, Qt::Key_Delete, "abc", "a '{' without its '}' is one character"},
        {"a{b{c}", 1, Qt::Key_Delete, "ab{c}", "a '{' whose '}' closes a later tag"},
        {"x{A}", 4, Qt::Key_Return, "x{A}", "Return adds no line"},
        {"x{A}", 4, Qt::Key_Enter, "x{A}", "Enter adds no line"},
    };
    for (const auto& c : cases) {
        // A fresh control for each row keeps cursor and text of one case out of the next.
        TextCtrl ctrl;
        ctrl.place(QLatin1String(c.text), c.position);
        QTest::keyClick(&ctrl, c.key);
        EXPECT_EQ(ctrl.toPlainText(), QLatin1String(c.expected)) << c.why;
    }
}

TEST(TagPatternTextCtrl, ReadOnlyLeavesEveryKeyToTheEditor)
{
    TextCtrl ctrl;
    ctrl.place(QStringLiteral("x{Date(YY)}"), 11);
    // Comes after place, with the cursor right behind the tag, where Backspace would otherwise
    // remove it whole.
    ctrl.setReadOnly(true);
    QTest::keyClick(&ctrl, Qt::Key_Backspace);
    EXPECT_EQ(ctrl.toPlainText(), QStringLiteral("x{Date(YY)}"));
}

TEST(TagPatternTextCtrl, MovingIntoATagSelectsItWhole)
{
    TextCtrl ctrl;
    // The tag covers offsets 2 to 12. Both ends count as outside, so a cursor at 2 selects
    // nothing.
    ctrl.place(QStringLiteral("ab{Date(YY)}cd"), 2);
    ASSERT_FALSE(ctrl.textCursor().hasSelection());

    // An ordinary step would land on 3, inside the tag, so the selection grows to both braces.
    QTest::keyClick(&ctrl, Qt::Key_Right);
    EXPECT_EQ(ctrl.textCursor().selectedText(), QStringLiteral("{Date(YY)}"));
    EXPECT_EQ(ctrl.textCursor().position(), 12) << "moving right ends after the '}'";

    // Right ends the selection on its far side, Left from there re-enters the tag.
    QTest::keyClick(&ctrl, Qt::Key_Right);
    EXPECT_EQ(ctrl.textCursor().position(), 12);
    EXPECT_FALSE(ctrl.textCursor().hasSelection());
    QTest::keyClick(&ctrl, Qt::Key_Left);
    EXPECT_EQ(ctrl.textCursor().selectedText(), QStringLiteral("{Date(YY)}"));
    EXPECT_EQ(ctrl.textCursor().position(), 2) << "moving left ends on the '{'";
    // With a selection present, Left only drops it at its left end, 2; it takes one more key press
    // to reach 1.
    QTest::keyClick(&ctrl, Qt::Key_Left);
    EXPECT_EQ(ctrl.textCursor().position(), 2);
    QTest::keyClick(&ctrl, Qt::Key_Left);
    EXPECT_EQ(ctrl.textCursor().position(), 1);

    // A click lands like a move: after the tag when it lies right of the last place.
    ctrl.place(QStringLiteral("ab{Date(YY)}cd"), 0);
    QTextCursor click = ctrl.textCursor();
    click.setPosition(6);
    ctrl.setTextCursor(click);
    EXPECT_EQ(ctrl.textCursor().selectedText(), QStringLiteral("{Date(YY)}"));
    EXPECT_EQ(ctrl.textCursor().position(), 12);
}

TEST(TagPatternTextCtrl, BracesWithoutPartnersLeaveTheCursorAlone)
{
    // The three cases are a '{' never closed, a '}' never opened, and a cursor between a '}' on
    // its left and a '{' on its right, which do not form a pair around it.
    for (const auto& [text, position] : {std::pair<const char*, int>{"ab{cd", 4}, {"ab}cd", 1}, {"a}b{c", 2}}) {
        TextCtrl ctrl;
        ctrl.place(QLatin1String(text), 0);
        QTextCursor cursor = ctrl.textCursor();
        cursor.setPosition(position);
        ctrl.setTextCursor(cursor);
        EXPECT_FALSE(ctrl.textCursor().hasSelection()) << text;
        EXPECT_EQ(ctrl.textCursor().position(), position) << text;
    }
}

TEST(TagPatternTextCtrl, OnlyPlainTextIsPasted)
{
    TextCtrl ctrl;
    QMimeData plain;
    plain.setText(QStringLiteral("a\nb"));
    ctrl.paste(plain);
    EXPECT_EQ(ctrl.toPlainText(), QStringLiteral("a\nb")) << "a pasted line break stays";

    ctrl.clear();
    QMimeData picture;
    picture.setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
    ctrl.paste(picture);
    QMimeData html;
    // Sets text/html alone, with no text/plain beside it, so there is nothing the control would
    // accept.
    html.setHtml(QStringLiteral("<b>x</b>"));
    ctrl.paste(html);
    EXPECT_EQ(ctrl.toPlainText(), QString());
}

TEST(TagPatternTextCtrl, TagsAreBoldAndColouredOnlyWhileEnabled)
{
    TextCtrl ctrl;
    // The first tag starts at 1 and the second at 15, each ten characters long; the empty braces
    // at 12 and 13 get no format.
    ctrl.setPlainText(QStringLiteral("a{Date(YY)}b{}c{Time(HH)}"));
    EXPECT_EQ(formatsOf(ctrl), (QStringList{"1+10 75 #006699", "15+10 75 #006699"})) << "\"{}\" is no tag";
    // The text does not change here, so the highlighter must run again on the change of state
    // alone. Bold stays and only the colour goes.
    ctrl.setEnabled(false);
    EXPECT_EQ(formatsOf(ctrl), (QStringList{"1+10 75 -", "15+10 75 -"}));
    ctrl.setEnabled(true);
    EXPECT_EQ(formatsOf(ctrl), (QStringList{"1+10 75 #006699", "15+10 75 #006699"}));
}

TEST(TagPatternSelector, GroupsHeadTheirTagsOnlyWhenThereAreSeveral)
{
    // The unknown name in the middle is skipped without leaving an empty group, so three names
    // give two items.
    TagPatternSelector two(nullptr, {QStringLiteral("General"), QStringLiteral("No such group"),
                                     QStringLiteral("Date and Time")});
    ASSERT_EQ(two.topLevelItemCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const QTreeWidgetItem* group = two.topLevelItem(i);
        EXPECT_TRUE(group->font(0).bold() && group->font(0).italic());
        EXPECT_FALSE(group->flags() & Qt::ItemIsSelectable);
        EXPECT_FALSE(group->isExpanded());
        EXPECT_GT(group->childCount(), 0);
    }
    EXPECT_EQ(two.topLevelItem(0)->text(0), QStringLiteral("General"));
    EXPECT_EQ(two.topLevelItem(1)->text(0), QStringLiteral("Date and Time"));
    EXPECT_TRUE(two.windowFlags() & Qt::Popup);

    TagPatternSelector one(nullptr, {QStringLiteral("Date and Time")});
    ASSERT_GT(one.topLevelItemCount(), 0);
    // With a single group the heading is left out and its tags move up to the top level, as many
    // as the same group has children above.
    EXPECT_EQ(one.topLevelItemCount(), two.topLevelItem(1)->childCount());
    EXPECT_TRUE(one.topLevelItem(0)->text(0).startsWith(QLatin1Char('{')));
    EXPECT_TRUE(one.topLevelItem(0)->flags() & Qt::ItemIsSelectable);
}

TEST(TagPatternSelector, AGroupOpensAndTheLastOneFoldsLater)
{
    TagPatternSelector selector(nullptr, {QStringLiteral("General"), QStringLiteral("Date and Time")});
    QTreeWidgetItem* general = selector.topLevelItem(0);
    QTreeWidgetItem* dates = selector.topLevelItem(1);
    // Becoming the current item is enough to open a group; no click is needed.
    selector.setCurrentItem(general);
    EXPECT_TRUE(general->isExpanded());
    selector.setCurrentItem(general->child(0));
    EXPECT_TRUE(general->isExpanded()) << "a tag item changes nothing";
    selector.setCurrentItem(dates);
    EXPECT_TRUE(dates->isExpanded());
    EXPECT_TRUE(general->isExpanded()) << "the fold waits for its timer";
    // Runs the event loop until the timer has folded the group, for five seconds at most.
    QTRY_VERIFY_WITH_TIMEOUT(!general->isExpanded(), 5000);
    EXPECT_TRUE(dates->isExpanded());
}

TEST(TagPatternSelector, ClickingATagSendsItAndClickingAGroupDoesNot)
{
    TagPatternSelector selector(nullptr, {QStringLiteral("General"), QStringLiteral("Date and Time")});
    QSignalSpy sent(&selector, &TagPatternSelector::selectedTag);
    // Group headings and a null item go through the same slot as tags and must be ignored there.
    selector.onItemClicked(selector.topLevelItem(1), 0);
    selector.onItemClicked(nullptr, 0);
    EXPECT_EQ(sent.count(), 0);
    QTreeWidgetItem* tag = selector.topLevelItem(1)->child(0);
    selector.onItemClicked(tag, 0);
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(0).toString(), tag->text(0));
}

TEST(TagPatternEditorCtrl, PreviewInsertButtonAndChosenTags)
{
    TagPatternEditorCtrl editor(QStringLiteral("Name:"));
    EXPECT_FALSE(editor.insertButton()->isEnabled()) << "no selector yet";
    EXPECT_EQ(editor.textCtrl()->lineCount(), 1);
    EXPECT_EQ(editor.label(), QStringLiteral("Name:"));
    EXPECT_EQ(editor.insertButton()->objectName(), QStringLiteral("showSelector"));
    // The tool tip is built from the label without its colon: "Name:" gives "Insert Name Tag".
    EXPECT_EQ(editor.insertButton()->toolTip(), QStringLiteral("Insert Name Tag"));

    QSignalSpy changed(&editor, &TagPatternEditorCtrl::completeChanged);
    editor.textCtrl()->setPlainText(QStringLiteral("AppLog-{Date(YYYY-MM-DD)}_{Time(HHmmss)}.log"));
    // The preview fills the tags from a fixed sample time and not from the clock, so the expected
    // text can be written out in full.
    EXPECT_EQ(editor.previewLabel()->text(), QStringLiteral("Preview: AppLog-2012-08-24_184503.log"));
    EXPECT_GE(changed.count(), 1);

    editor.showTagSelector({QStringLiteral("Date and Time")});
    EXPECT_TRUE(editor.insertButton()->isEnabled());
    // The button needs both a selector and an enabled editor; enabling the editor again must bring
    // it back.
    editor.setEnabled(false);
    EXPECT_FALSE(editor.insertButton()->isEnabled());
    editor.setEnabled(true);
    EXPECT_TRUE(editor.insertButton()->isEnabled());

    // A chosen tag replaces the selection.
    QTextCursor cursor = editor.textCtrl()->textCursor();
    cursor.setPosition(0);
    // Selects the first six characters, "AppLog". They lie outside any tag, so the control leaves
    // the selection as it is.
    cursor.setPosition(6, QTextCursor::KeepAnchor);
    editor.textCtrl()->setTextCursor(cursor);
    TagPatternSelector* selector = editor.tagSelector();
    ASSERT_NE(selector, nullptr);
    // Sent by hand in place of a click, so the popup need not be open for the tag to reach the
    // text.
    emit selector->selectedTag(QStringLiteral("{Time(HHmmss)}"));
    EXPECT_EQ(editor.textCtrl()->toPlainText(),
              QStringLiteral("{Time(HHmmss)}-{Date(YYYY-MM-DD)}_{Time(HHmmss)}.log"));

    editor.setLabel(QString());
    // findChild without a name returns the first QLabel it meets, so this relies on the label
    // being found ahead of the preview.
    EXPECT_TRUE(editor.findChild<QLabel*>()->isHidden());
}

TEST(TagPatternEditorCtrl, TheInsertButtonOpensThePopupBelowTheText)
{
    TagPatternEditorCtrl editor;
    editor.resize(400, 60);
    editor.show();
    editor.showTagSelector({QStringLiteral("General"), QStringLiteral("Date and Time")});
    editor.insertButton()->click();
    TagPatternSelector* selector = editor.tagSelector();
    EXPECT_TRUE(selector->isVisible());
    // The popup has its own size and does not take on the editor's width of 400.
    EXPECT_EQ(selector->size(), QSize(300, 200));
    QTest::keyClick(selector, Qt::Key_Escape);
    EXPECT_FALSE(selector->isVisible());
    EXPECT_EQ(editor.tagSelector(), selector) << "closing hides; the popup stays attached";
}

}

// Back and Forward of the editor control: which caret moves enter the
// history, the cap of 61 entries, and template positions coming back as
// template requests.

#include "EditorTestSupport.h"

#include "../templates/TestModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace EditorTests;
using HexEditor::NavigationHistory;

namespace {

// Drives the history through caret moves, direct pushes and an attached template, then compares
// the stored offsets, oldest first, with the expected list. Back and Forward move a current
// position within that list, and the control follows with its caret or with signals. A new control
// already holds one entry, offset 0.
QVector<quint64> offsets(const NavigationHistory& history)
{
    QVector<quint64> list;
    for (const NavigationHistory::Entry& entry : history.entries())
        list.append(entry.offset);
    return list;
}

TEST(NavigationHistory, FarCaretMovesEnterAndBackForwardReturnToThem)
{
    // 1 MiB, because the caret later goes to 300000 and the default storage ends at 32768.
    Editor fixture(1 << 20);
    HexEditor::EditorCtrl& editor = fixture.editor;
    NavigationHistory& history = editor.history();
    EXPECT_EQ(offsets(history), QVector<quint64>({0}));
    EXPECT_FALSE(history.canGoBack());

    editor.setCaretOffset(1000);   // near: not kept
    editor.setCaretOffset(5000);
    editor.setCaretOffset(20000);
    EXPECT_EQ(offsets(history), QVector<quint64>({0, 5000, 20000}));
    EXPECT_TRUE(history.canGoBack());
    EXPECT_FALSE(history.canGoForward());

    history.back();
    EXPECT_EQ(editor.caret.offset(), 5000u);
    history.back();
    EXPECT_EQ(editor.caret.offset(), 0u);
    EXPECT_FALSE(history.canGoBack());
    // Already at the oldest entry, so this step must leave the caret where it is.
    history.back();
    EXPECT_EQ(editor.caret.offset(), 0u);
    history.forward();
    EXPECT_EQ(editor.caret.offset(), 5000u);
    EXPECT_EQ(offsets(history), QVector<quint64>({0, 5000, 20000})) << "returning adds nothing";

    // The offset of the current entry changes nothing; another drops the way forward.
    history.push(5000, 0);
    EXPECT_TRUE(history.canGoForward());
    // The current entry is 5000, so 20000 after it is dropped and 300000 takes its place.
    editor.setCaretOffset(300000);
    EXPECT_EQ(offsets(history), QVector<quint64>({0, 5000, 300000}));
    EXPECT_FALSE(history.canGoForward());
}

TEST(NavigationHistory, KeepsSixtyOneEntries)
{
    Editor fixture;
    NavigationHistory& history = fixture.editor.history();
    history.clear();
    for (quint64 i = 1; i <= 61; ++i)
        history.push(i * 10000, 0);
    ASSERT_EQ(history.entries().size(), 61);
    // The 62nd push drops 10000, which leaves 20000 as the oldest. These offsets lie past the end
    // of the storage, and push() records them all the same.
    history.push(999999, 0);
    EXPECT_EQ(history.entries().size(), 61);
    EXPECT_EQ(history.entries().first().offset, 20000u) << "the oldest went first";
    EXPECT_EQ(history.entries().last().offset, 999999u);
    history.push(999999, 5);
    EXPECT_EQ(history.entries().last().offset, 999999u);
    EXPECT_EQ(history.entries().last().templateType, 5) << "the same offset only takes the new template";
}

TEST(NavigationHistory, TemplatePositionsComeBackAsRequests)
{
    Editor fixture(1 << 20);
    HexEditor::EditorCtrl& editor = fixture.editor;
    TestTemplates::TestModel model(&fixture.storage, nullptr);
    // Positioned before it is attached, so setTemplate() enters 0x8000 together with the
    // template's type.
    model.setOffset(0x8000, true);
    editor.setTemplate(&model);
    editor.setCaretOffset(0x40000);
    ASSERT_EQ(offsets(editor.history()), QVector<quint64>({0, 0x8000, 0x40000}));
    EXPECT_EQ(editor.history().entries().at(1).templateType, int(HexEditor::Templates::Mbr));

    // The spies start after the setup, so they count just the signals that back() causes.
    QSignalSpy positions(&editor, &HexEditor::EditorCtrl::templateOffsetChanged);
    QSignalSpy requests(&editor, &HexEditor::EditorCtrl::templateRequest);
    editor.history().back();
    ASSERT_EQ(positions.count(), 1);
    EXPECT_EQ(positions.first().at(0).toULongLong(), 0x8000u);
    EXPECT_TRUE(positions.first().at(1).toBool());
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(requests.first().at(0).value<HexEditor::Templates::Type>(), HexEditor::Templates::Mbr);
    // The entry at 0 carries no template, so the request count stays at 1.
    editor.history().back();
    EXPECT_EQ(editor.caret.offset(), 0u);
    EXPECT_EQ(requests.count(), 1) << "a plain position only moves the caret";
}

}

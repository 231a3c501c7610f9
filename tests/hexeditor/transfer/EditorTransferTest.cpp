// Insert from file through the editor control with the real worker: the same
// safeguards as Save, and an undo list that cannot write stale bytes later.

#include "../editor/EditorTestSupport.h"

#include "BulkTransfer.h"

#include "Message.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace EditorTests;
using HexEditor::EditorAction;

namespace {

QString g_path;
QString chosen(QWidget*, bool, const QString&, const QString&, const QString&)
{
    return g_path;
}

TEST(EditorTransfer, InsertSavesPendingEditsWritesTheFileAndClearsUndo)
{
    QTemporaryDir dir;
    g_path = dir.filePath(QStringLiteral("in.bin"));
    QFile file(g_path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(700, 'I'));
    file.close();

    Editor fixture;
    HexEditor::EditorCtrl& editor = fixture.editor;
    editor.setBulkTransferThread(new HexEditor::BulkTransfer::Thread);
    editor.setEditable(true);
    editor.undoList().write(5000, QByteArray("typed"));
    ASSERT_TRUE(editor.undoList().canUndo());
    editor.setCaretOffset(100);
    HexEditor::BulkTransfer::setFileChooser(&chosen);
    Message::setPresenter(&messages());
    messages().shown.clear();
    // Confirm the write, then agree to save the pending edit first.
    messages().answer = QMessageBox::Yes;
    editor.action(EditorAction::InsertFromFile)->trigger();
    HexEditor::BulkTransfer::setFileChooser(nullptr);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !editor.isBulkTransferRunning(); }));
    editor.bulkTransferThread()->wait();
    messages().answer = QMessageBox::Ok;

    EXPECT_EQ(fixture.target.data.mid(100, 700), QByteArray(700, 'I'));
    EXPECT_EQ(fixture.target.data.mid(5000, 5), QByteArray("typed"));
    EXPECT_FALSE(editor.undoList().canUndo()) << "undo would write old bytes over the inserted data";
    EXPECT_EQ(editor.bulkTransferThread()->result(), ResultSuccess);
    ASSERT_GE(messages().shown.size(), 3);
    EXPECT_TRUE(messages().shown[0].text.contains(QStringLiteral("seriously damage file system")));
    EXPECT_TRUE(messages().shown[1].text.contains(QStringLiteral("must be saved to continue")));
}

}

// Insert from file through the editor control with the real worker: the same
// safeguards as Save, no command while it runs, and an undo list that cannot
// write stale bytes later.

#include "../editor/EditorTestSupport.h"

#include "BulkTransfer.h"

#include "Message.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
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

// While the worker writes, the commands stay off wherever they are shown (the
// main window's Edit menu takes them from the control), so no edit can land in
// a sector the worker writes at once.
TEST(EditorTransfer, NoCommandWorksWhileTheWorkerRuns)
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
    editor.setSelection(DiskArea(0, 16));
    QGuiApplication::clipboard()->setText(QStringLiteral("41"));
    editor.setCaretOffset(100);
    QMenu edit;
    editor.fillEditMenu(&edit);

    // The worker's question comes while it runs: the enabled entries are noted then.
    struct Watch : Message::Presenter {
        void run(Message& box) override
        {
            if (box.text().contains(QStringLiteral("must be saved")))
                for (QAction* item : menu->actions())
                    if (!item->isSeparator() && item->isEnabled())
                        enabledWhileRunning << item->objectName();
            QAbstractButton* yes = box.button(QMessageBox::Yes);
            if (QAbstractButton* answer = yes ? yes : box.buttons().value(0))
                answer->click();
        }
        QMenu* menu = nullptr;
        QStringList enabledWhileRunning;
    } watch;
    watch.menu = &edit;
    HexEditor::BulkTransfer::setFileChooser(&chosen);
    Message::setPresenter(&watch);
    editor.action(EditorAction::InsertFromFile)->trigger();
    HexEditor::BulkTransfer::setFileChooser(nullptr);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !editor.isBulkTransferRunning(); }));
    editor.bulkTransferThread()->wait();
    Message::setPresenter(&messages());

    EXPECT_EQ(watch.enabledWhileRunning, QStringList());
    EXPECT_EQ(fixture.target.data.mid(100, 700), QByteArray(700, 'I'));
    EXPECT_TRUE(editor.action(EditorAction::Paste)->isEnabled()) << "the commands come back at the end";
    EXPECT_TRUE(editor.action(EditorAction::Copy)->isEnabled());
}

}

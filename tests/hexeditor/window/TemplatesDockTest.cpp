// The templates dock inside a real hex editor window over an sfdisk image:
// a value typed in the field tree is one step of Undo, Save writes it, and
// sfdisk reads the change back.

#include "WindowTestSupport.h"

#include "EditorActions.h"
#include "EditorCtrl.h"
#include "templates/TemplateTreeCtrl.h"
#include "templates/TemplatesView.h"

#include "../templates/TemplateTestSupport.h"

#include "Message.h"
#include "TestUtil.h"

#include <QAction>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

using namespace WindowTests;
using HexEditor::EditorAction;
using HexEditor::Templates::Model;

namespace {

// Follows one edit from the field tree to the disk image. sfdisk makes an image with one
// partition, the window opens on it, and a new partition type is typed into the templates dock.
// The test then checks the undo list and the editor's bytes, and after Save asks sfdisk what the
// image holds.
QString sfdiskDump(const QString& path)
{
    QProcess sfdisk;
    sfdisk.start(QStringLiteral("sfdisk"), {QStringLiteral("-d"), path});
    sfdisk.waitForFinished(30000);
    return QString::fromLocal8Bit(sfdisk.readAllStandardOutput());
}

}

TEST_F(WindowFixture, AFieldTypedInTheDockIsOneUndoStepAndSaveWritesIt)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    const QString path = dir.filePath(QStringLiteral("mbr.img"));
    QProcess make;
    // 8 MiB are 16,384 sectors of 512 bytes, so a partition that ends before sector 2048 + 4096 =
    // 6144 fits.
    make.start(QStringLiteral("bash"), {QStringLiteral("-c"),
                                        QStringLiteral("truncate -s 8M '%1' && printf 'start=2048, size=4096, type=83\\n'"
                                                       " | sfdisk -q '%1'").arg(path)});
    ASSERT_TRUE(make.waitForFinished(30000) && make.exitCode() == 0);
    ASSERT_TRUE(sfdiskDump(path).contains(QStringLiteral("type=83")));
    NodeDevice* disk = mount(path);
    ASSERT_NE(disk, nullptr);

    HexEditor::View view(disk, QString());
    HexEditor::Templates::View* dock = view.templatesView();
    ASSERT_NE(dock->currentModel(), nullptr);
    ASSERT_EQ(dock->currentModel()->type(), HexEditor::Templates::Mbr) << "an MBR disk opens on its MBR";
    HexEditor::EditorCtrl* editor = view.editor();
    editor->action(EditorAction::AllowEdit)->trigger();
    ASSERT_TRUE(dock->currentModel()->isEditable());

    Model* mbr = dock->currentModel();
    // Row 3 of the MBR template is the entry of the first partition.
    const QModelIndex entry = mbr->index(3, 0);
    const QModelIndex id = TemplateTests::rowNamed(*mbr, QStringLiteral("File system ID"), entry);
    ASSERT_EQ(TemplateTests::valueOf(id), QStringLiteral("0x83"));
    HexEditor::Templates::TemplateTreeCtrl* tree = dock->tree();
    const QModelIndex cell = id.sibling(id.row(), Model::ValueColumn);
    tree->setCurrentIndex(cell);
    tree->edit(cell);
    // The line edit exists only once edit() has opened the cell, so it is looked up afterwards.
    auto* field = tree->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    // The cell shows 0x83, but its editor holds the bare digits, so the new value is typed without
    // a prefix.
    EXPECT_EQ(field->text(), QStringLiteral("83"));
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("0c"));
    QTest::keyClick(field, Qt::Key_Return);
    // A closed cell editor is deleted later, and no event loop runs here to do it, so the pending
    // deletions are carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_EQ(editor->undoList().entries().size(), 1);
    // The partition table starts at 0x1BE and the type is byte 4 of an entry: 0x1BE + 4 = 0x1C2.
    EXPECT_EQ(editor->storage()->read(DiskArea(0x1C2, 1), true), QByteArray("\x0C", 1));
    // The tree was rebuilt from the changed bytes.
    const QModelIndex shown = TemplateTests::rowNamed(*dock->currentModel(), QStringLiteral("File system ID"),
                                                      dock->currentModel()->index(3, 0));
    EXPECT_EQ(TemplateTests::valueOf(shown), QStringLiteral("0x0C"));
    editor->undoList().undo();
    EXPECT_EQ(editor->storage()->read(DiskArea(0x1C2, 1), true), QByteArray("\x83", 1));
    // Puts 0x0C back so that there is a change to save.
    editor->undoList().redo();
    EXPECT_TRUE(sfdiskDump(path).contains(QStringLiteral("type=83"))) << "nothing reaches the disk before Save";

    Message::setPresenter(&messages());
    // Saving asks for confirmation, and Yes lets it go on.
    messages().answer = QMessageBox::Yes;
    const bool saved = editor->onSave();
    // Reset before the assertion, which would leave the test at once and skip it.
    messages().answer = QMessageBox::Ok;
    ASSERT_TRUE(saved);
    // sfdisk prints the type without a leading zero, so 0x0C reads as c. Start and size are
    // compared too, to show that they stayed as they were.
    EXPECT_TRUE(sfdiskDump(path).contains(QStringLiteral("start=        2048, size=        4096, type=c")))
        << sfdiskDump(path).toStdString();
}

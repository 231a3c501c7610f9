// From the node tree to the disk: an sfdisk image mounted through the node
// root, its device node opened by "cmdHex_NodeOpen", a byte typed and saved
// with Ctrl+S; and the command line's -d, -o and -t opening a real window.

#include "SolutionWindowManager.h"

#include "CommandLine.h"
#include "CommandLineAction.h"
#include "ComponentInfo.h"
#include "DiskImageDescriptor.h"
#include "NodeDevice.h"
#include "NodeRoot.h"
#include "OndrelWidgetTestSupport.h"
#include "../../nodes/NodeTestSupport.h"
#include "ProgramServices.h"
#include "TestUtil.h"
#include "hexeditor/EditorCtrl.h"
#include "hexeditor/window/Panels.h"
#include "Kernel/StorageEnumerator.h"
#include "Kernel/cRoot.h"
#include "standins/ActionContext.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace OndrelWidgetTest;

namespace {

using NodeTest::run;

struct Selection : INodeSource {
    NodeCoreList nodes;
    NodeCoreList selectedNodes() const override { return nodes; }
};

// The program's node root over a kernel root that lists no machine disks.
class HexWindowEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousMachine = Platform::SetStorageEnumerator(&machine);
        NodeRoot::setInstance(new NodeRoot(CreateRoot()));
        Ondrel::wireNodeTree();
        resetSettings();
    }
    void TearDown() override
    {
        manager.reset();
        NodeRoot::setInstance(new NodeRoot(nullptr));
        Ondrel::wireNodeTree();
        Platform::SetStorageEnumerator(previousMachine);
        messagesPresenter().answer = QMessageBox::Ok;
    }
    static FakeMessagePresenter& messagesPresenter() { return FrameworkTestApplication::instance()->platform().messages; }

    // 8 MiB with one partition, as sfdisk writes it; a copy to compare with.
    bool makeImages()
    {
        image = dir.filePath(QStringLiteral("disk.img"));
        original = dir.filePath(QStringLiteral("original.img"));
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(8 << 20))
            return false;
        file.close();
        run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), image},
            "label: dos\nstart=2048, size=8192, type=83\n");
        return QFile::copy(image, original);
    }
    NodeDevice* mount()
    {
        DiskImages::Descriptor descriptor;
        descriptor.imagePath = image;
        descriptor.files = QStringList{image};
        return NodeRoot::instance()->mountImage(descriptor);
    }
    QStringList changedBytes() const
    {
        const QString listing = run(QStringLiteral("bash"), {QStringLiteral("-c"),
                                                            QStringLiteral("cmp -l '%1' '%2'; true").arg(original, image)});
        QStringList lines;
        for (const QString& line : listing.split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty())
                lines << line.simplified();
        return lines;
    }

    QTemporaryDir dir;
    QString image;
    QString original;
    Platform::FakeStorageEnumerator machine;
    Platform::IStorageEnumerator* previousMachine = nullptr;
    EditorCommandersScope commanders;
    std::unique_ptr<Solution::WindowManager> manager{new Solution::WindowManager(nullptr)};
};

TEST_F(HexWindowEndToEnd, OpenAllowEditTypeAndSaveChangeOneByteOfTheImage)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("cmp", "diffutils");
    ASSERT_TRUE(makeImages());
    NodeDevice* disk = mount();
    ASSERT_NE(disk, nullptr);

    Selection selection;
    selection.nodes = NodeCoreList{disk};
    commanders.hex->selectionSource = &selection;
    commanders.hex->updateNodeActions(selection.nodes);
    QAction* open = commanders.hex->action(QStringLiteral("cmdHex_NodeOpen"));
    ASSERT_TRUE(open->isEnabled());
    open->trigger();
    open->trigger();
    EXPECT_EQ(manager->count(), 1) << "the same node twice gives the same tab";
    HexEditor::View* view = manager->hexEditorViews().value(disk);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(dynamic_cast<HexEditor::StorageDevice*>(view->storage()), nullptr);

    // Ctrl+S is the editor's own shortcut: its window must be active.
    manager->resize(1000, 700);
    manager->show();
    QApplication::setActiveWindow(manager.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(manager.get()));
    HexEditor::EditorCtrl* editor = view->editor();
    editor->setFocus();
    QAction* allow = editor->action(HexEditor::EditorAction::AllowEdit);
    ASSERT_NE(allow, nullptr);
    allow->trigger();
    ASSERT_TRUE(editor->isEditable());
    editor->setCaretOffset(0x10);
    QTest::keyClick(editor, '4');
    QTest::keyClick(editor, '1');
    EXPECT_TRUE(changedBytes().isEmpty()) << "nothing is written before Save";

    messagesPresenter().shown.clear();
    messagesPresenter().answer = QMessageBox::Yes;
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(messagesPresenter().shown.size(), 1);
    // cmp counts from 1 and prints octal: byte 0x10 went from 0 to 0x41.
    EXPECT_EQ(changedBytes(), QStringList{QStringLiteral("17 0 101")});
    EXPECT_FALSE(editor->isModified());
    commanders.hex->selectionSource = nullptr;
}

TEST_F(HexWindowEndToEnd, TheCommandLineOpensARealWindowAtTheDiskOffsetAndTemplate)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    ASSERT_TRUE(makeImages());
    NodeDevice* disk = mount();
    ASSERT_NE(disk, nullptr);
    const quint64 features = HexEditor::ComponentInfo::instance().features();

    CLI::Arguments args(QStringList{QStringLiteral("ondrel"), QStringLiteral("-d=%1").arg(disk->text(2)),
                                               QStringLiteral("-o=1024"), QStringLiteral("-t=1"),
                                               QStringLiteral("-to=0")});
    CLI::ProcessingAction action(programActionContext());
    EXPECT_EQ(action.run(), 0x01);

    HexEditor::View* view = manager->hexEditorViews().value(disk);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(manager->currentView(), view);
    EXPECT_EQ(view->editor()->caret.offset(), 1024u);
    EXPECT_EQ(view->editor()->viewport.topOffset, 1024u) << "the view starts at the offset";
    EXPECT_FALSE(view->editor()->isEditable());
    EXPECT_EQ(view->templatesView()->templateOffset(true), 0u);
    ASSERT_NE(view->templatesView()->currentModel(), nullptr);
    EXPECT_EQ(view->templatesView()->currentModel()->type(), HexEditor::Templates::Mbr);

    HexEditor::ComponentInfo& component = HexEditor::ComponentInfo::instance();
    component.setFeatures(0xFFFF, false);
    component.setFeatures(features, true);
}

}

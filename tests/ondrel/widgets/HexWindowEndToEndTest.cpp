// From the node tree to the disk: an sfdisk image mounted through the node
// root, its device node opened by "cmdHex_NodeOpen", a byte typed and saved
// with Ctrl+S; and the command line's -d, -o, -t, -vo and -f opening a real
// window.

#include "SolutionWindowManager.h"

#include "CommandLine.h"
#include "CommandLineAction.h"
#include "ComponentInfo.h"
#include "DiskImageDescriptor.h"
#include "HexFileCommands.h"
#include "Message.h"
#include "NodeDevice.h"
#include "NodeRoot.h"
#include "OndrelWidgetTestSupport.h"
#include "../../nodes/NodeTestSupport.h"
#include "../../nodes/NodeTreeImage.h"
#include "platform/FileServices.h"
#include "ProgramServices.h"
#include "TestUtil.h"
#include "tasks/ProcessTag.h"
#include "hexeditor/EditorCtrl.h"
#include "hexeditor/window/Panels.h"
#include "hexeditor/LayoutQueries.h"
#include "hexeditor/templates/TemplatesView.h"
#include "DiskBrowserModel.h"
#include "ExplorerNodeTreeCtrl.h"
#include "FileNavigatorCtrl.h"
#include "NodeSortFilterModel.h"
#include "FileNavigatorPathCtrl.h"
#include "progress/ProgressSimpleDlg.h"
#include "SettingsXml.h"
#include "images/DiskImageTasks.h"
#include "kernel/Kernel.h"
#include "Kernel/CVolume.h"
#include "Kernel/StorageEnumerator.h"
#include "Kernel/cRoot.h"
#include "ActionContext.h"

#include <QAction>
#include <QFile>
#include <QItemSelectionModel>
#include <QScopeGuard>
#include <QSplitter>
#include <QTreeView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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
        editorFeatures = HexEditor::ComponentInfo::instance().features();
    }
    void TearDown() override
    {
        // A command-line action leaves the editor a viewer for the rest of the
        // process: the next test gets the editor it started with.
        HexEditor::ComponentInfo& editor = HexEditor::ComponentInfo::instance();
        editor.setFeatures(0xFFFF, false);
        editor.setFeatures(editorFeatures, true);
        commanders.hex->selectionSource = nullptr;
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
        return NodeRoot::instance()->mountImage(DiskImages::Descriptor(image));
    }
    // The FAT volume of the node tree's image, mounted; null when the image or its volume is missing.
    NodeDrive* mountTreeFatDrive()
    {
        const NodeTest::TreeImage& tree = NodeTest::TreeImage::get();
        if (tree.path.isEmpty())
            return nullptr;
        DiskImages::Descriptor descriptor;
        descriptor.addFile(tree.path);
        NodeDevice* disk = NodeRoot::instance()->mountImage(descriptor);
        NodePartition* partition = disk ? NodeTest::partitionAtSector(disk, NodeTest::TreeImage::FatStart) : nullptr;
        return partition ? partition->driveNode() : nullptr;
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

    // Opens the disk through "cmdHex_NodeOpen" (twice: one tab), allows edits
    // and types "41" at 0x10, nothing saved yet.
    HexEditor::View* openAndType(NodeDevice* disk)
    {
        selection.nodes = NodeCoreList{disk};
        commanders.hex->selectionSource = &selection;
        commanders.hex->updateNodeActions(selection.nodes);
        QAction* open = commanders.hex->action(QStringLiteral("cmdHex_NodeOpen"));
        EXPECT_TRUE(open->isEnabled());
        open->trigger();
        open->trigger();
        EXPECT_EQ(manager->count(), 1) << "the same node twice gives the same tab";
        HexEditor::View* view = manager->hexEditorViews().value(disk);
        if (!view || !dynamic_cast<HexEditor::StorageDevice*>(view->storage()))
            return nullptr;
        // Ctrl+S is the editor's own shortcut: its window must be active.
        manager->resize(1000, 700);
        manager->show();
        QApplication::setActiveWindow(manager.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(manager.get()));
        HexEditor::EditorCtrl* editor = view->editor();
        editor->setFocus();
        QAction* allow = editor->action(HexEditor::EditorAction::AllowEdit);
        if (!allow)
            return nullptr;
        allow->trigger();
        EXPECT_TRUE(editor->isEditable());
        editor->setCaretOffset(0x10);
        QTest::keyClick(editor, '4');
        QTest::keyClick(editor, '1');
        EXPECT_TRUE(editor->isModified());
        return view;
    }

    QTemporaryDir dir;
    QString image;
    QString original;
    quint64 editorFeatures = 0;
    Platform::FakeStorageEnumerator machine;
    Platform::IStorageEnumerator* previousMachine = nullptr;
    EditorCommandersScope commanders;
    Selection selection;
    std::unique_ptr<Solution::WindowManager> manager{new Solution::WindowManager(nullptr)};
};

TEST_F(HexWindowEndToEnd, OpenAllowEditTypeAndSaveChangeOneByteOfTheImage)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("cmp", "diffutils");
    ASSERT_TRUE(makeImages());
    NodeDevice* disk = mount();
    ASSERT_NE(disk, nullptr);

    HexEditor::View* view = openAndType(disk);
    ASSERT_NE(view, nullptr);
    HexEditor::EditorCtrl* editor = view->editor();
    EXPECT_TRUE(changedBytes().isEmpty()) << "nothing is written before Save";

    messagesPresenter().shown.clear();
    messagesPresenter().answer = QMessageBox::Yes;
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(messagesPresenter().shown.size(), 1);
    // cmp counts from 1 and prints octal: byte 0x10 went from 0 to 0x41.
    EXPECT_EQ(changedBytes(), QStringList{QStringLiteral("17 0 101")});
    EXPECT_FALSE(editor->isModified());
}

// The program's task queue asks the window before a task starts on its disk,
// in a real modal box that the test answers only after the event loop has run
// a while: Yes keeps the task from the disk (it ends canceled, no image is
// made) and the window with its edits, No lets it run and closes the window.
// The task's record lives through the box either way, and the image is never
// written.
TEST_F(HexWindowEndToEnd, ATaskStartingOnTheDiskIsCanceledToKeepTheEditsOrClosesTheWindow)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("cmp", "diffutils");
    ASSERT_TRUE(makeImages());
    NodeDevice* disk = mount();
    ASSERT_NE(disk, nullptr);
    Framework::Application& app = *Framework::Application::instance();
    struct StopRecorder : Core::KernelHost {
        void stopJob(CProcess* job, int reason) override
        {
            reasons << reason;
            KernelHost::stopJob(job, reason);
        }
        QList<int> reasons;
    } host;
    // Runs the box modally; the answer comes after the loop has turned.
    struct ModalBoxes : Message::Presenter {
        QMessageBox::StandardButton answer = QMessageBox::No;
        QStringList texts;
        void run(Message& box) override
        {
            texts << box.text();
            QTimer::singleShot(500, &box, [&box, this] {
                if (QAbstractButton* button = box.button(answer))
                    button->click();
            });
            box.exec();
        }
    } boxes;
    Message::setPresenter(&boxes);
    const auto restore = qScopeGuard([] { Message::setPresenter(&messagesPresenter()); });
    for (const QMessageBox::StandardButton answer : {QMessageBox::Yes, QMessageBox::No}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        host.reasons.clear();
        boxes.texts.clear();
        auto* kernel = new Core::Kernel(NodeRoot::instance(), NodeRoot::instance()->kernelRoot(), &host);
        kernel->setDequeueDelay(0);
        Ondrel::wireProcessingKernel(app, kernel);
        HexEditor::View* view = openAndType(disk);
        ASSERT_NE(view, nullptr);

        auto* task = new DiskImages::OptionsCreate(disk);
        const QString made = dir.filePath(QStringLiteral("copy-%1.dim").arg(int(answer)));
        task->descriptorFor(disk).path = made;
        quint8 result = 0;
        QObject::connect(kernel, &Core::Kernel::executionOptionsComplete,
                         [&](ProcessingOptions* done) { result = done->result(); });
        int disposed = 0;
        QObject::connect(kernel, &Core::Kernel::disposingState, [&](IProcessState*) { ++disposed; });
        boxes.answer = answer;
        kernel->enqueue(task);
        ASSERT_TRUE(TestUtil::WaitFor([&] { return result != 0 && disposed > 0; }, 10000));
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(boxes.texts.first().contains(QStringLiteral("A task is starting on the disk")));

        if (answer == QMessageBox::Yes) {
            EXPECT_EQ(result, 0x40) << "canceled by the user";
            EXPECT_TRUE(host.reasons.isEmpty()) << "the job never started, so nothing is stopped";
            EXPECT_FALSE(QFile::exists(made));
            ASSERT_EQ(manager->hexEditorViews().value(disk), view);
            EXPECT_TRUE(view->editor()->isModified());
            view->editor()->undoList().clear();
            view->storage()->discard();
            manager.reset(new Solution::WindowManager(nullptr));
        } else {
            EXPECT_EQ(result, 0x01);
            EXPECT_TRUE(host.reasons.isEmpty());
            EXPECT_TRUE(QFile::exists(made));
            EXPECT_TRUE(TestUtil::WaitFor([&] { return !manager->hexEditorViews().value(disk); }, 5000));
        }
        EXPECT_TRUE(changedBytes().isEmpty());
        Ondrel::wireProcessingKernel(app, nullptr);
    }
}

// "Open File..." with a file of a volume the system shows at a mount point:
// the volume's drive is filled on a worker and the file's node opens. The
// image's source tree stands in for the system's mount of its FAT volume.
TEST_F(HexWindowEndToEnd, OpenFileOpensTheFileOfAMountedImagesVolume)
{
    NODE_TREE_REQUIRE_TOOLS();
    const NodeTest::TreeImage& image = NodeTest::TreeImage::get();
    NodeDrive* drive = mountTreeFatDrive();
    ASSERT_NE(drive, nullptr);
    NodesPlatform::FakeSystemVolumeInfo system;
    system.mounts.insert(drive->volume(), image.folder);
    NodesPlatform::setSystemVolumeInfo(&system);
    const auto restore = qScopeGuard([] { NodesPlatform::setSystemVolumeInfo(nullptr); });

    // A folder outside every mount point: the user is told, nothing opens.
    messagesPresenter().shown.clear();
    commanders.hex->chosenPath = dir.path();
    Framework::Application::instance()->trigger(QStringLiteral("cmdHex_File"));
    EXPECT_EQ(manager->count(), 0);
    ASSERT_EQ(messagesPresenter().shown.size(), 1);
    EXPECT_TRUE(messagesPresenter().shown.first().text.contains(QStringLiteral("is not a file")));

    commanders.hex->chosenPath = image.folder + QStringLiteral("/docs/thousand.txt");
    Framework::Application::instance()->trigger(QStringLiteral("cmdHex_File"));
    ASSERT_TRUE(TestUtil::WaitFor([&] { return manager->count() == 1; }, 10000));
    auto* view = dynamic_cast<HexEditor::View*>(manager->currentView());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->node(), nullptr);
    EXPECT_TRUE(view->node()->testAny(+NodeAttr::File));
    // mcopy stores the short name only; the system shows it in lower case.
    EXPECT_EQ(view->node()->title(), QStringLiteral("thousand.txt"));
    EXPECT_EQ(view->driveNode(), drive);
    QFile source(commanders.hex->chosenPath);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    EXPECT_EQ(view->storage()->read(DiskArea(0, 1000), true), source.readAll());
    commanders.hex->chosenPath.clear();
}

// "Open File..." with a file that no listed volume holds (the user cannot
// read its disk, here: no disk is listed at all) opens the file on its own,
// read-only, every byte of it, a file shorter than a sector too; the same
// file again gives the same window, and an empty file says why it is not shown.
TEST_F(HexWindowEndToEnd, OpenFileOpensAFileOnNoListedVolumeOnItsOwn)
{
    QByteArray bytes(3000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 13 + 7);
    const QString path = dir.filePath(QStringLiteral("plain.bin"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    ASSERT_EQ(Solution::HexCommander::driveHolding(path), nullptr);
    messagesPresenter().shown.clear();
    for (int round = 0; round < 2; ++round) {
        commanders.hex->chosenPath = path;
        Framework::Application::instance()->trigger(QStringLiteral("cmdHex_File"));
        ASSERT_EQ(manager->count(), 1);
    }
    EXPECT_TRUE(messagesPresenter().shown.isEmpty());
    auto* view = dynamic_cast<HexEditor::View*>(manager->currentView());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->storage(), nullptr);
    EXPECT_EQ(view->storage()->size(), quint64(bytes.size()));
    EXPECT_EQ(view->storage()->read(DiskArea(0, quint64(bytes.size())), true), bytes);
    EXPECT_FALSE(view->editor()->isEditable()) << "nothing is written before the user allows it";

    const QString tiny = dir.filePath(QStringLiteral("tiny.bin"));
    {
        QFile file(tiny);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("short");
    }
    commanders.hex->chosenPath = tiny;
    Framework::Application::instance()->trigger(QStringLiteral("cmdHex_File"));
    ASSERT_EQ(manager->count(), 2);
    view = dynamic_cast<HexEditor::View*>(manager->currentView());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->storage(), nullptr);
    EXPECT_EQ(view->storage()->size(), 5u);
    EXPECT_EQ(view->storage()->read(DiskArea(0, 5), true), QByteArray("short"));
    EXPECT_TRUE(messagesPresenter().shown.isEmpty());

    const QString empty = dir.filePath(QStringLiteral("empty.bin"));
    {
        QFile file(empty);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    commanders.hex->chosenPath = empty;
    Framework::Application::instance()->trigger(QStringLiteral("cmdHex_File"));
    EXPECT_EQ(manager->count(), 2);
    ASSERT_EQ(messagesPresenter().shown.size(), 1);
    EXPECT_TRUE(messagesPresenter().shown.first().text.contains(QStringLiteral("is empty")));
    commanders.hex->chosenPath.clear();
}

// The window of a FAT volume: Browse File Records shows the volume's folders
// and files above the editor, in the navigator's file list with its path
// bar; a chosen file gets its record's template, and Open File Record (or
// activating the row) opens the file in a window of its own. The splitter's
// sizes come back from the settings.
TEST_F(HexWindowEndToEnd, TheVolumeWindowBrowsesItsFilesAndOpensOneInItsOwnWindow)
{
    NODE_TREE_REQUIRE_TOOLS();
    NodeDrive* drive = mountTreeFatDrive();
    ASSERT_NE(drive, nullptr);

    manager->onOpenInHexEditor(drive);
    HexEditor::View* view = manager->hexEditorViews().value(drive);
    ASSERT_NE(view, nullptr);
    manager->resize(1000, 700);
    manager->show();
    auto* navigator = dynamic_cast<FileNavigatorCtrl*>(view->navigator());
    ASSERT_NE(navigator, nullptr) << "the program's navigator";
    ASSERT_NE(view->splitter(), nullptr);
    EXPECT_EQ(view->splitter()->objectName(), QStringLiteral("splitter"));
    EXPECT_EQ(view->splitter()->widget(1), view->editor());
    EXPECT_TRUE(navigator->isHidden());
    EXPECT_EQ(navigator->value(), 0x28);
    EXPECT_EQ(navigator->fileList()->menuFlags(), 0x800u);
    EXPECT_EQ(navigator->fileList()->sortModel(), nullptr) << "nothing is read while the pane is closed";
    QTest::qWait(300);
    EXPECT_TRUE(navigator->progressDialog()->isHidden()) << "nothing is read while the pane is closed";
    EXPECT_FALSE(view->recordOpenAction()->isEnabled());
    EXPECT_EQ(view->selectedNodes(), NodeCoreList{drive});

    view->recordBrowseAction()->setChecked(true);
    EXPECT_FALSE(navigator->isHidden());
    EXPECT_TRUE(navigator->navigationTree()->isHidden());
    EXPECT_FALSE(navigator->pathBar()->isHidden());
    ExplorerNodeTreeCtrl* list = navigator->fileList();
    NodeCore* ten = nullptr;
    // The volume is read in the navigator's progress window; its files come after.
    ASSERT_TRUE(TestUtil::WaitFor([&] {
        ten = drive->rootFolder() ? NodeTest::childNamed(drive->rootFolder(), QStringLiteral("ten.bin")) : nullptr;
        return ten && list->sortModel() && list->sortModel()->rowCount(list->rootIndex()) > 0;
    }, 10000));
    EXPECT_EQ(list->sortModel()->nodeAt(list->rootIndex()), drive);
    NodeCore* docs = NodeTest::childNamed(drive->rootFolder(), QStringLiteral("docs"));
    ASSERT_NE(docs, nullptr);
    const auto rowOf = [list](NodeCore* node) {
        NodeSortFilterModel* proxy = list->sortModel();
        return proxy->mapFromSource(proxy->nodeModel()->findIndex(node, QModelIndex()));
    };

    ASSERT_TRUE(TestUtil::WaitFor([&] { return navigator->progressDialog()->isHidden() && rowOf(ten).isValid(); }));

    // A folder: no Open File Record; a file: its record's template and offset.
    QItemSelectionModel* selection = list->selectionModel();
    selection->select(rowOf(docs), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return navigator->selectedNodes() == NodeCoreList{docs}; }));
    EXPECT_FALSE(view->recordOpenAction()->isEnabled());
    selection->select(rowOf(ten), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return view->recordOpenAction()->isEnabled(); }));
    EXPECT_EQ(view->selectedNodes(), NodeCoreList{ten});
    const QPair<quint64, int> record = HexEditor::entryRecordLocation(dynamic_cast<IKernelStorage*>(ten)->storage());
    ASSERT_NE(record.first, 0u);
    EXPECT_EQ(view->templatesView()->templateOffset(true), record.first);
    EXPECT_EQ(view->templatesView()->templateOffset(false), record.first);
    view->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/hex-navigator.png"));

    view->recordOpenAction()->trigger();
    ASSERT_EQ(manager->count(), 2) << "the volume's window stays";
    HexEditor::View* fileView = manager->hexEditorViews().value(ten);
    ASSERT_NE(fileView, nullptr);
    EXPECT_EQ(fileView->storage()->read(DiskArea(0, 10), true), QByteArray("0123456789"));
    ASSERT_NE(fileView->navigator(), nullptr) << "a file's window browses its volume too";
    EXPECT_TRUE(fileView->navigator()->isHidden());

    // Activating a row of the volume's window, current again, opens it too.
    manager->onOpenInHexEditor(drive);
    ASSERT_EQ(manager->currentView(), view);
    NodeCore* readme = NodeTest::childNamed(drive->rootFolder(), QStringLiteral("readme.txt"));
    const QModelIndex readmeRow = rowOf(readme);
    ASSERT_TRUE(readmeRow.isValid());
    selection->select(readmeRow, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return navigator->selectedNodes() == NodeCoreList{readme}; }));
    emit list->activated(readmeRow);
    EXPECT_EQ(manager->count(), 3);
    ASSERT_NE(manager->hexEditorViews().value(readme), nullptr);

    // The splitter's state goes to the window's settings and comes back from them.
    manager->onOpenInHexEditor(drive);
    view->splitter()->setSizes({150, 450});
    view->save();
    const QByteArray saved = view->splitter()->saveState();
    const SettingsXmlElement state = SettingsXml::instance()->root().child(QStringLiteral("views"))
                                         .child(view->objectName()).child(QStringLiteral("splitter"))
                                         .child(QStringLiteral("state"));
    EXPECT_EQ(state.text(), QString::fromLatin1(saved.toHex()));
    view->splitter()->setSizes({400, 200});
    view->load();
    EXPECT_EQ(view->splitter()->saveState(), saved);

    // Off: the pane goes, the template positions go back to 0, the window's node is the selection.
    const QList<int> sizes = view->splitter()->sizes();
    view->recordBrowseAction()->setChecked(false);
    EXPECT_TRUE(navigator->isHidden());
    EXPECT_FALSE(view->recordOpenAction()->isEnabled());
    EXPECT_EQ(view->templatesView()->templateOffset(true), 0u);
    EXPECT_EQ(view->selectedNodes(), NodeCoreList{drive});
    view->recordBrowseAction()->setChecked(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->splitter()->sizes(), sizes) << "shown again at the size it was left with";
}

TEST_F(HexWindowEndToEnd, TheCommandLineOpensARealWindowAtTheDiskOffsetAndTemplate)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    ASSERT_TRUE(makeImages());
    NodeDevice* disk = mount();
    ASSERT_NE(disk, nullptr);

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
}

// -vo names a volume by its first sector on the disk given with -d.
TEST_F(HexWindowEndToEnd, TheCommandLineOpensTheVolumeAtAVolumeOffset)
{
    NODE_TREE_REQUIRE_TOOLS();
    NodeDrive* fat = mountTreeFatDrive();
    ASSERT_NE(fat, nullptr);
    auto* disk = dynamic_cast<NodeDevice*>(fat->deviceNode());
    ASSERT_NE(disk, nullptr);
    NodePartition* ntfs = NodeTest::partitionAtSector(disk, NodeTest::TreeImage::NtfsStart);
    ASSERT_TRUE(ntfs && ntfs->driveNode());

    const struct {
        quint64 sector;
        NodeDrive* drive;
    } cases[] = {{NodeTest::TreeImage::FatStart, fat}, {NodeTest::TreeImage::NtfsStart, ntfs->driveNode()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sector);
        CLI::Arguments args(QStringList{QStringLiteral("ondrel"), QStringLiteral("-d=%1").arg(disk->text(2)),
                                        QStringLiteral("-vo=%1").arg(c.sector)});
        CLI::ProcessingAction action(programActionContext());
        EXPECT_EQ(action.run(), 0x01) << action.message().toStdString();
        HexEditor::View* view = manager->hexEditorViews().value(c.drive);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(manager->currentView(), view);
        EXPECT_FALSE(view->editor()->isEditable());
        // The volume's own first sector: the boot sector's jump and name.
        const QByteArray boot = view->storage()->read(DiskArea(0, 11), true);
        EXPECT_EQ(boot.mid(3), c.drive == fat ? QByteArray("mkfs.fat") : QByteArray("NTFS    "));
    }
}

// -f names a file by its path; the volume holding it is read first, on a
// population thread, and the action goes on when that ends.
TEST_F(HexWindowEndToEnd, TheCommandLineOpensAFileOfAVolumeAfterReadingTheVolume)
{
    NODE_TREE_REQUIRE_TOOLS();
    const NodeTest::TreeImage& image = NodeTest::TreeImage::get();
    NodeDrive* drive = mountTreeFatDrive();
    ASSERT_NE(drive, nullptr);
    ASSERT_FALSE(drive->testAny(+NodeAttr::Populated));
    // The kernel names a volume that is not mounted by its number.
    const QString path = QString::number(drive->volume()->GetDriveLetter() & 0x7FFFFFFF) +
                         QStringLiteral(":/docs/thousand.txt");

    CLI::Arguments args(QStringList{QStringLiteral("ondrel"), QStringLiteral("-f=%1").arg(path)});
    CLI::ProcessingAction action(programActionContext());
    action.run();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return action.result() != 0; }, 10000));
    EXPECT_EQ(action.result(), 0x01) << action.message().toStdString();
    EXPECT_TRUE(drive->testAny(+NodeAttr::Populated));

    NodeCore* docs = NodeTest::childNamed(drive->rootFolder(), QStringLiteral("docs"));
    ASSERT_NE(docs, nullptr);
    NodeCore* file = NodeTest::childNamed(docs, QStringLiteral("thousand.txt"));
    ASSERT_NE(file, nullptr);
    HexEditor::View* view = manager->hexEditorViews().value(file);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(manager->currentView(), view);
    QFile source(image.folder + QStringLiteral("/docs/thousand.txt"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    EXPECT_EQ(view->storage()->read(DiskArea(0, 1000), true), source.readAll());
}

}

// The browser view over the disk image of the browser tests: its Customize
// menu by the kind of its node, the "Error" view of no node, the events that
// close or disable it, its settings kept per node, and the ext4 volume's
// folders listed as the image was made (fls as a cross-check).

#include "NavigatorTestSupport.h"

#include "Application.h"
#include "DiskBrowserView.h"
#include "FilterBarCtrl.h"
#include "WindowManager.h"
#include "kernel/Kernel.h"
#include "tasks/ProcessTag.h"
#include "Themes.h"
#include "ToolBarCtrl.h"
#include "WidgetEnds.h"

#include <QDir>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace BrowserTest;
using NodeTest::fatDisk;
using NodeTest::firstVolume;

namespace {

// An entry as the tests compare them: its object name (the navigator's
// filter keys), "|" for a separator, else its text.
QStringList entryNames(const QList<QAction*>& actions)
{
    QStringList names;
    for (const QAction* action : actions)
        names << (action->isSeparator() ? QStringLiteral("|")
                  : action->objectName().isEmpty() ? action->text()
                                                   : action->objectName());
    return names;
}

bool sameIcon(const QIcon& a, const QIcon& b)
{
    return a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
}

struct BrowserViewFixture : BrowserImageFixture {
    void SetUp() override
    {
        BrowserImageFixture::SetUp();
        if (SettingsXml* settings = SettingsXml::instance())
            settings->root().removeChildren(QStringLiteral("views"));
    }
    SettingsXmlElement viewsElement() const { return SettingsXml::instance()->root().child(QStringLiteral("views")); }
};

}

// A volume offers its entries' filter only, a disk its free space too, the
// tree's root and My Computer every filter of the disks; each with the
// navigator's pane switch last.
TEST_F(BrowserViewFixture, CustomizeMenuOffersTheFiltersThatFitItsNode)
{
    NodeDrive* volume = drive(BrowserImage::ExtStart);
    ASSERT_NE(volume, nullptr);
    const QStringList wholeTree{"bmfMyComp",  "|",           "bmfDevices",    "bmfSysDvc", "bmfRemovable", "bmfNotReady",
                                "|",          "bmfUnalloc",  "bmfSysEntries", "|",         "Navigator Pane"};
    const struct {
        const char* name;
        NodeCore* node;
        QStringList entries;
    } cases[] = {
        {"volume", volume, {"bmfSysEntries", "|", "Navigator Pane"}},
        {"disk", device, {"bmfUnalloc", "bmfSysEntries", "|", "Navigator Pane"}},
        {"My Computer", root->computerNode(), wholeTree},
        {"root", root.get(), wholeTree},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.node, nullptr);
        DiskBrowserView view(c.node, 0, nullptr);
        ASSERT_NE(view.customizeMenu(), nullptr);
        EXPECT_EQ(entryNames(view.customizeMenu()->actions()), c.entries);
        EXPECT_EQ(entryNames(view.controlToolBar()->actions()),
                  (QStringList{QStringLiteral("Customize "), QStringLiteral("filter-bar")}));
        EXPECT_EQ(view.viewName(), QStringLiteral("browser") + c.node->key());
        EXPECT_EQ(view.objectName(), view.viewName()) << "its settings go under its own name";
        EXPECT_EQ(view.windowTitle(), QStringLiteral("Browsing %1").arg(c.node->text(2)));
        ASSERT_NE(view.navigator()->model(), nullptr);
        const BrowserFilter& filter = view.navigator()->model()->filter();
        EXPECT_EQ(filter.nodeKinds, 0xEAu);
        EXPECT_EQ(filter.partitionInclude, 0x20);
        EXPECT_EQ(filter.entryAttributes, 0x7FFFFFFFu);
        // The View menu starts with the pane switch.
        QMenu menu;
        view.fillViewMenu(&menu);
        ASSERT_FALSE(menu.actions().isEmpty());
        EXPECT_EQ(menu.actions().first(), view.navigatorPaneAction());
    }
}

TEST(DiskBrowserViewAlone, ANullNodeMakesTheErrorViewWithAnEmptyNavigator)
{
    DiskBrowserView view(nullptr, 0, nullptr);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Error"));
    EXPECT_TRUE(sameIcon(view.windowIcon(), QIcon(QStringLiteral(":/sign/error"))));
    EXPECT_EQ(view.viewName(), QStringLiteral("browserbrowser"));
    EXPECT_EQ(view.navigator()->model(), nullptr);
    EXPECT_TRUE(view.selectedNodes().isEmpty());
    EXPECT_EQ(entryNames(view.customizeMenu()->actions()),
              (QStringList{QStringLiteral("bmfSysEntries"), QStringLiteral("|"), QStringLiteral("Navigator Pane")}));
    EXPECT_EQ(view.helpTopic(), QStringLiteral("explorer-files"));
    EXPECT_EQ(view.helpAnchor(), QStringLiteral("browser"));
    EXPECT_EQ(view.sizeHint(), QSize(480, 320));
    for (const char* side : {"smart", "properties", "view-console", "file-preview"}) {
        EXPECT_TRUE(view.usesSideView(QLatin1String(side))) << side;
    }
    EXPECT_FALSE(view.usesSideView(QStringLiteral("hex")));
    // Nothing happens without a node to lie on anything.
    ProcessTag tag(nullptr, 1, nullptr);
    view.onExecutionStart(&tag);
    view.onDeviceRemoved(nullptr);
    EXPECT_TRUE(view.isEnabled());
}

// A browser view closed, then the style sheet set again (Preferences): the
// sheet repolishes each widget it styled until told of its end, so every
// widget of the view says it went.
TEST(DiskBrowserViewAlone, EveryWidgetOfAClosedViewReportsItsEndToTheStyleSheet)
{
    auto view = std::make_unique<DiskBrowserView>(nullptr, 0, nullptr);
    view->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(TestUtil::WidgetsSilentOnDelete(std::move(view)).toStdString(), "");

    ThemePalette& theme = ThemePalette::current();
    theme.applyTheme(theme.themeName());
    QCoreApplication::processEvents();
}

// The view closes for good when the storage under its node goes or a task
// starts on the disk it lies on; other disks' events leave it open.
TEST_F(BrowserViewFixture, ClosesWhenItsDiskGoesOrATaskStartsOnIt)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools");
    NodeDrive* ext = drive(BrowserImage::ExtStart);
    NodeDrive* fat = drive(BrowserImage::FatStart);
    ASSERT_NE(ext, nullptr);
    ASSERT_NE(fat, nullptr);
    NodeDevice* other = mount(fatDisk(dir, QStringLiteral("other.img")));
    ASSERT_NE(other, nullptr);
    auto* extPartition = dynamic_cast<NodeStatic*>(ext->parent());
    ASSERT_NE(extPartition, nullptr);

    const auto taskOn = [](NodeCore* target) {
        return [target](DiskBrowserView& view) {
            ProcessTag tag(nullptr, 1, target);
            view.onExecutionStart(&tag);
        };
    };
    const struct {
        const char* name;
        std::function<void(DiskBrowserView&)> event;
        bool closes;
    } cases[] = {
        {"another disk goes", [&](DiskBrowserView&) { emit root->deviceRemoved(other); }, false},
        {"a task on another disk", taskOn(other), false},
        {"a task without a target", taskOn(nullptr), false},
        {"the volume is read again", [&](DiskBrowserView&) { emit root->storageReplaced(ext); }, false},
        {"its disk goes", [&](DiskBrowserView&) { emit root->deviceRemoved(device); }, true},
        {"a task on its disk", taskOn(device), true},
        {"a task on the other volume of its disk", taskOn(fat), true},
        {"its partition's storage is replaced", [&](DiskBrowserView&) { emit root->storageReplaced(extPartition); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiskBrowserView view(ext, Framework::ViewAttr::Persistent, nullptr);
        QSignalSpy closed(&view, &Framework::GenericView::viewClosed);
        c.event(view);
        EXPECT_EQ(closed.count(), c.closes ? 1 : 0);
        EXPECT_EQ(view.rootNode() == nullptr, c.closes);
        EXPECT_EQ(view.testAny(Framework::ViewAttr::DeleteOnClose), c.closes);
        EXPECT_EQ(view.testAny(Framework::ViewAttr::Persistent), !c.closes);
        // A closed view hears nothing more of the tree.
        emit root->deviceRemoved(device);
        EXPECT_EQ(closed.count(), 1);
    }
}

// A task on a member disk of a RAID set closes a view of a volume on the
// set; the task arrives through the processing kernel's signal.
TEST_F(BrowserViewFixture, ATaskOnARaidMemberClosesAViewOfTheSetsVolume)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools");
    QList<NodeDevice*> halves;
    NodeDevice* raid = spannedFatRaid(&halves);
    ASSERT_NE(raid, nullptr);
    NodePartition* partition = firstVolume(raid);
    ASSERT_NE(partition, nullptr);
    // The application owns its kernel and deletes it when it is unset.
    auto* kernel = new Core::Kernel(root.get(), root->kernelRoot());
    Framework::Application::instance()->setProcessingKernel(kernel);
    const auto unset = qScopeGuard([] { Framework::Application::instance()->setProcessingKernel(nullptr); });

    DiskBrowserView view(partition->driveNode(), 0, nullptr);
    DiskBrowserView elsewhere(drive(BrowserImage::ExtStart), 0, nullptr);
    QSignalSpy closed(&view, &Framework::GenericView::viewClosed);
    QSignalSpy stays(&elsewhere, &Framework::GenericView::viewClosed);
    ProcessTag tag(nullptr, 1, halves.last());
    emit kernel->executionStart(&tag);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(stays.count(), 0);
}

TEST_F(BrowserViewFixture, IsDisabledWhileTheTreeRefreshes)
{
    DiskBrowserView view(device, 0, nullptr);
    emit root->refreshStarted(true);
    EXPECT_FALSE(view.isEnabled());
    emit root->refreshCompleted();
    EXPECT_TRUE(view.isEnabled());
}

// The pane switch and the filter choices of one node's view are kept under
// that view's own name; another node's view keeps its own.
TEST_F(BrowserViewFixture, ViewsOfDifferentNodesKeepSeparateSettings)
{
    NodeDrive* fat = drive(BrowserImage::FatStart);
    NodeDrive* ext = drive(BrowserImage::ExtStart);
    ASSERT_NE(fat, nullptr);
    ASSERT_NE(ext, nullptr);
    QString fatName;
    {
        DiskBrowserView fatView(fat, 0, nullptr);
        DiskBrowserView extView(ext, 0, nullptr);
        fatName = fatView.viewName();
        ASSERT_NE(fatName, extView.viewName());
        EXPECT_TRUE(fatView.navigatorPaneAction()->isChecked());
        fatView.navigatorPaneAction()->trigger();
        EXPECT_FALSE(fatView.navigator()->testAny(+FileNavigatorAttr::NavigationPane));
        fatView.navigator()->filterAction(QStringLiteral("bmfSysEntries"))->trigger();
        EXPECT_TRUE(extView.navigator()->testAny(+FileNavigatorAttr::NavigationPane));
    }
    const SettingsXmlElement stored = viewsElement().child(fatName).child(QStringLiteral("navigator"));
    EXPECT_EQ(stored.readUInt({QStringLiteral("attr"), 0x10}) & 0x10, 0u);

    DiskBrowserView fatAgain(fat, 0, nullptr);
    DiskBrowserView extAgain(ext, 0, nullptr);
    EXPECT_FALSE(fatAgain.navigatorPaneAction()->isChecked());
    EXPECT_FALSE(fatAgain.navigator()->testAny(+FileNavigatorAttr::NavigationPane));
    EXPECT_TRUE(extAgain.navigatorPaneAction()->isChecked());
    EXPECT_TRUE(extAgain.navigator()->testAny(+FileNavigatorAttr::NavigationPane));
    EXPECT_NE(fatAgain.navigator()->filterAction(QStringLiteral("bmfSysEntries"))->isChecked(),
              extAgain.navigator()->filterAction(QStringLiteral("bmfSysEntries"))->isChecked());
}

// The browser view of the ext4 volume: each folder chosen in its navigation
// tree lists in its file list the names the builder left in it, and what
// fls lists where fls runs cleanly.
TEST_F(BrowserViewFixture, Ext4VolumeListsTheTreeItWasMadeFrom)
{
    NodeDrive* volume = drive(BrowserImage::ExtStart);
    ASSERT_NE(volume, nullptr);
    QMap<QString, QStringList> expected;
    const QMap<QString, BrowserImage::Folder> written = BrowserImage::written(BrowserImage::ExtStart);
    for (auto it = written.constBegin(); it != written.constEnd(); ++it)
        expected[it.key()] = it->live;
    ASSERT_GT(expected.size(), 2);
    QString failure;
    const QMap<QString, QStringList> theirs = flsTree(BrowserImage::get().path, BrowserImage::ExtStart, QString(), &failure);
    DiskBrowserView view(volume, 0, nullptr);
    view.resize(900, 500);
    view.show();
    const FileNavigatorCtrl& navigator = *view.navigator();
    const QModelIndex volumeRow = navigator.model()->findIndex(volume, QModelIndex());
    ASSERT_TRUE(volumeRow.isValid());
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        const QModelIndex row = folderRow(navigator, volumeRow, it.key());
        ASSERT_TRUE(row.isValid()) << it.key().toStdString();
        const QStringList names = openInList(navigator, row, it.value().size());
        EXPECT_EQ(nameList(names).toStdString(), nameList(it.value()).toStdString()) << "in /" << it.key().toStdString();
        if (failure.isEmpty())
            EXPECT_EQ(nameList(names).toStdString(), nameList(theirs.value(it.key())).toStdString())
                << "in /" << it.key().toStdString() << " (fls)";
    }
    if (!failure.isEmpty())
        TestUtil::PeerNotCompared(QStringLiteral("fls"), failure);
}

// A file chosen in the list leaves the filter bar on: its masks, Apply and
// Reset work on the folder the list shows.
TEST_F(BrowserViewFixture, FilterBarWorksOnTheListsFolderWhileAFileIsChosen)
{
    NodeDrive* volume = drive(BrowserImage::ExtStart);
    ASSERT_NE(volume, nullptr);
    DiskBrowserView view(volume, 0, nullptr);
    view.resize(900, 500);
    view.show();
    view.controlToolBar();
    FilterBarCtrl* bar = view.filterBar();
    ASSERT_NE(bar, nullptr);
    const FileNavigatorCtrl& navigator = *view.navigator();
    const QModelIndex volumeRow = navigator.model()->findIndex(volume, QModelIndex());
    ASSERT_TRUE(volumeRow.isValid());
    // The volume's folder rows come with its listing.
    openInList(navigator, volumeRow, BrowserImage::written(BrowserImage::ExtStart).value(QString()).live.size());
    const QModelIndex pics = folderRow(navigator, volumeRow, QStringLiteral("pics"));
    ASSERT_TRUE(pics.isValid());
    const QStringList all = openInList(navigator, pics, 3);
    ASSERT_EQ(nameList(all).toStdString(), nameList({"a.jpg", "b.jpg", "c.png"}).toStdString());

    ExplorerNodeTreeCtrl* list = navigator.fileList();
    NodeSortFilterModel* proxy = list->sortModel();
    QModelIndex file;
    for (int row = 0; row < proxy->rowCount(list->rootIndex()); ++row)
        if (proxy->index(row, 0, list->rootIndex()).data().toString() == QLatin1String("b.jpg"))
            file = proxy->index(row, 0, list->rootIndex());
    ASSERT_TRUE(file.isValid());
    list->selectionModel()->setCurrentIndex(file, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    NodeCore* chosen = proxy->nodeAt(file);
    ASSERT_TRUE(chosen && chosen->testAny(+NodeAttr::File));
    // The list reports its choice after a moment, as after a click.
    ASSERT_TRUE(TestUtil::WaitFor([&] { return navigator.selectedNodes() == NodeCoreList{chosen}; }, 5000));
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_TRUE(bar->focusAction->isEnabled());

    const struct {
        const char* step;
        const char* text;
        QStringList shown;
    } steps[] = {
        {"typed and applied", "*.png", {"c.png"}},
        {"another mask", "a*; B.JPG", {"a.jpg", "b.jpg"}},
        {"reset", nullptr, all},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        if (s.text) {
            bar->edit()->setText(QLatin1String(s.text));
            bar->namedAction(QStringLiteral("apply"))->trigger();
        } else {
            bar->namedAction(QStringLiteral("reset"))->trigger();
            EXPECT_TRUE(bar->edit()->text().isEmpty());
        }
        EXPECT_TRUE(TestUtil::WaitFor([&] { return nameList(listedNames(navigator)) == nameList(s.shown); }, 10000))
            << nameList(listedNames(navigator)).toStdString();
        EXPECT_TRUE(bar->isEnabled());
        // A picture of the filtered list for whoever asks for one.
        const QString shots = qEnvironmentVariable("TOOLKIT_SCREENSHOT_DIR");
        if (!shots.isEmpty() && s.text && QLatin1String(s.text) == QLatin1String("*.png"))
            view.grab().save(QDir(shots).filePath(QStringLiteral("browser-filter-with-a-file-chosen.png")));
    }
}

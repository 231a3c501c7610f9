// "Scan for Lost Data" as a user reaches it: the program's main window, the
// explorer's disk map, a right click on the free space of an image disk and
// the entry of the menu that opens. The scan shows its progress and leaves
// its node, with the lost volume (FAT, then NTFS) found in the free space,
// under the area.

#include "../../nodes/NodeTestSupport.h"
#include "OndrelWidgetTestSupport.h"

#include "ApplicationLog.h"
#include "DeviceChangeMonitor.h"
#include "DiskExplorerView.h"
#include "FileNavigatorCtrl.h"
#include "DiskBrowserModel.h"
#include "DiskBrowserView.h"
#include "Kernel/CVolume.h"
#include "Kernel/KernelEnums.h"
#include "NodeDriveDetected.h"
#include "NodeScanner.h"
#include "Population.h"
#include "ProgramServices.h"
#include "SolutionMainView.h"
#include "SolutionWindowManager.h"
#include "WelcomeView.h"
#include "devicelist/DeviceListViewCtrl.h"
#include "devicemap/PartitionItem.h"
#include "platform/DeviceWatcherFake.h"
#include "progress/ProgressSimpleDlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QAbstractItemModel>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

using namespace OndrelWidgetTest;

namespace {

class Window : public Solution::MainView {
public:
    Window() : Solution::MainView(Qt::WindowFlags(), nullptr, fakeServices()) {}
};

class ScanFromMapMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetSettings();
        root().child(QStringLiteral("splash")).writeAttribute(QStringLiteral("visible"), false);
        previous = Platform::SetStorageEnumerator(&machine);
        NodeRoot::setInstance(new NodeRoot(CreateRoot()));
        Ondrel::wireNodeTree();
    }
    void TearDown() override
    {
        window.reset();
        NodeRoot::setInstance(new NodeRoot(nullptr));
        Ondrel::wireNodeTree();
        Platform::SetStorageEnumerator(previous);
        Framework::setWelcomeGroups({});
        resetSettings();
    }

    // The map's item of the disk's free space that holds the sector.
    PartitionItem* areaHolding(DeviceListViewCtrl* list, NodeDevice* disk, quint64 sector) const
    {
        for (QGraphicsItem* item : list->scene()->items()) {
            auto* area = dynamic_cast<PartitionItem*>(item);
            NodePartition* node = area ? area->partitionNode() : nullptr;
            if (node && area->device() == disk && (node->kind() & PartitionKind::Unallocated)
                && node->startSector() <= sector && sector < node->startSector() + node->sectorCount())
                return area;
        }
        return nullptr;
    }

    static FakeMessagePresenter& messages() { return FrameworkTestApplication::instance()->platform().messages; }
    // The texts of every row of a browser's model, the rows below loaded as a
    // user opens them.
    static QStringList shownRows(QAbstractItemModel* model)
    {
        QStringList rows;
        if (!model)
            return rows;
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            if (model->canFetchMore(parent))
                model->fetchMore(parent);
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex index = model->index(row, 0, parent);
                rows << index.data().toString();
                walk(index);
            }
        };
        walk(QModelIndex());
        return rows;
    }

    EditorCommandersScope commanders;
    QTemporaryDir dir;
    Platform::FakeStorageEnumerator machine;
    Platform::IStorageEnumerator* previous = nullptr;
    std::unique_ptr<Window> window;
};

}

TEST_F(ScanFromMapMenuTest, ScanForLostDataFromTheFreeSpaceMenuScansAndFindsTheLostVolume)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    // 16 MiB: one small partition, and a volume in the free space after it
    // that no table entry points at.
    constexpr quint64 LostStart = 12288;
    const struct {
        const char* name;
        int family;
        // Puts the lost volume at LostStart of the disk image.
        std::function<void(const QString& disk)> make;
    } cases[] = {
        {"FAT16", FsFat,
         [this](const QString& disk) {
             NodeTest::run(QStringLiteral("mkfs.vfat"),
                           {QStringLiteral("-F"), QStringLiteral("16"), QStringLiteral("-s"), QStringLiteral("2"),
                            QStringLiteral("-n"), QStringLiteral("LOSTFAT"), QStringLiteral("--offset=%1").arg(LostStart),
                            disk, QStringLiteral("8192")});
         }},
        // Large enough for the NTFS detector, which takes no volume under 8192 sectors.
        {"NTFS", FsNtfs,
         [this](const QString& disk) {
             const QString volume = NodeTest::sparseFile(dir, QStringLiteral("ntfs.part"), 12288 * 512);
             NodeTest::run(QStringLiteral("mkntfs"),
                           {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-Q"), QStringLiteral("-p"),
                            QString::number(LostStart), QStringLiteral("-L"), QStringLiteral("LOSTNTFS"), volume});
             NodeTest::run(QStringLiteral("dd"),
                           {QStringLiteral("if=") + volume, QStringLiteral("of=") + disk, QStringLiteral("bs=512"),
                            QStringLiteral("seek=%1").arg(LostStart), QStringLiteral("conv=notrunc,sparse"),
                            QStringLiteral("status=none")});
         }},
    };

    window = std::make_unique<Window>();
    window->initialize();
    // The workspace as the end of the first refresh shows it without a welcome view.
    window->ensureWorkspace();
    window->resize(1200, 700);
    window->show();
    QApplication::setActiveWindow(window.get());
    auto* manager = qobject_cast<Solution::WindowManager*>(window->windowManager());
    ASSERT_NE(manager, nullptr);
    auto* explorer = qobject_cast<DiskExplorerView*>(manager->currentView());
    ASSERT_NE(explorer, nullptr);
    NodeDevice* disk = nullptr;
    NodePartition* free = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = NodeTest::sparseFile(dir, QStringLiteral("lost-%1.img").arg(QLatin1String(c.name)), 16 << 20);
        NodeTest::run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), path},
                      "label: dos\nstart=2048, size=6144, type=6\n");
        c.make(path);
        ASSERT_FALSE(HasFailure());

        disk = NodeRoot::instance()->mountImage(DiskImages::Descriptor(path));
        ASSERT_NE(disk, nullptr);
        DeviceListViewCtrl* list = explorer->deviceList();
        PartitionItem* area = nullptr;
        ASSERT_TRUE(TestUtil::WaitFor([&] { return (area = areaHolding(list, disk, LostStart)) != nullptr; }, 5000));
        free = area->partitionNode();
        list->ensureVisible(area);
        QCoreApplication::processEvents();

        // A right click on the area selects it and opens its menu; the entry is
        // then picked as a user picks it. The window is the active one again
        // after the previous case's progress window.
        QApplication::setActiveWindow(window.get());
        list->scene()->clearSelection();
        // The press gives the map the focus first, and with it the commanders'
        // source; then the area is selected.
        list->viewport()->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(TestUtil::WaitFor([&] { return list->viewport()->hasFocus() || list->hasFocus(); }, 5000));
        area->setSelected(true);
        const QPoint at = list->mapFromScene(area->mapToScene(area->boundingRect().center()));
        bool offered = false;
        bool enabled = false;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions()) {
                if (action->objectName() != QLatin1String("cmdScan_Disk"))
                    continue;
                offered = true;
                enabled = action->isEnabled();
                menu->setActiveAction(action);
            }
            if (enabled)
                QTest::keyClick(menu, Qt::Key_Return);
            else
                menu->close();
        });
        messages().shown.clear();
        ApplicationLog* log = ApplicationLog::instance();
        const int logged = log->topLevelCount();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &event);
        ASSERT_TRUE(offered);
        ASSERT_TRUE(enabled);

        EXPECT_TRUE(commanders.solution->progressDialog()->isVisible());
        ASSERT_TRUE(TestUtil::WaitFor([&] {
            return free->scanNode() && free->scanNode()->isComplete()
                && !free->testAny(NodeAttr::Busy | NodeAttr::Queued);
        }, 30000)) << "the menu's command started no scan of the free space";
        NodeScanner* scanner = free->scanNode();
        ASSERT_TRUE(Threads::NodeTagged::runAndWait(scanner, false, true));
        QStringList found;
        for (NodeCore* child : scanner->children()) {
            if (auto* detected = dynamic_cast<NodeDriveDetected*>(child)) {
                found << child->text(2);
                ASSERT_NE(detected->volume(), nullptr);
                EXPECT_EQ(detected->volume()->GetFileSystemType(), c.family);
                EXPECT_EQ(detected->volume()->GetFirstSector(), LostStart);
            }
        }
        EXPECT_EQ(found.size(), 1) << found.join(u'|').toStdString();
        // The end of the scan says what it found and where.
        ASSERT_TRUE(TestUtil::WaitFor([] { return !messages().shown.isEmpty(); }, 5000));
        const QString said = messages().shown.last().text;
        EXPECT_EQ(messages().shown.last().title, QStringLiteral("Scan for Lost Data"));
        const QString files = scanner->text(33);
        const QString filesWord = files == QLatin1String("1") ? QStringLiteral("file") : QStringLiteral("files");
        EXPECT_TRUE(said.contains(QStringLiteral("1 lost volume and %1 %2 found").arg(files, filesWord)))
            << said.toStdString();
        EXPECT_TRUE(said.contains(scanner->text(2))) << said.toStdString();
        // The map's block of the area shows the finds.
        EXPECT_TRUE(free->toolTip(0x1000).contains(QStringLiteral("Found: <b>1</b> volume, <b>%1</b> %2").arg(files, filesWord)))
            << free->toolTip(0x1000).toStdString();
        // The area opens in the file browser, whose tree lists the found volume under it.
        ASSERT_TRUE(app()->commandAllows(QStringLiteral("cmdNode_Browse"), free))
            << app()->commandTip(QStringLiteral("cmdNode_Browse"), free).toStdString();
        QApplication::setActiveWindow(window.get());
        list->viewport()->setFocus(Qt::MouseFocusReason);
        area->setSelected(true);
        QCoreApplication::processEvents();
        app()->trigger(QStringLiteral("cmdNode_Browse"));
        auto* browser = qobject_cast<DiskBrowserView*>(manager->currentView());
        ASSERT_NE(browser, nullptr) << "no file browser opened on the scanned area";
        EXPECT_EQ(browser->rootNode(), free);
        QStringList rows;
        ASSERT_TRUE(TestUtil::WaitFor([&] {
            rows = shownRows(browser->navigator()->model());
            return rows.contains(found.first());
        }, 10000)) << rows.join(u'|').toStdString();
        browser->close();
        QCoreApplication::processEvents();
        // However fast the scan, the Output window says that it ran.
        QStringList lines;
        for (int row = 0; row < log->topLevelCount() - logged; ++row)
            lines << log->topLevelAt(row)->text();
        const QString name = free->text(2);
        EXPECT_TRUE(lines.contains(QStringLiteral("Scan of %1 started").arg(name))) << lines.join(u'|').toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("Scan of %1 completed: its finds are under '%2'").arg(name, scanner->text(2))))
            << lines.join(u'|').toStdString();
    }

    // Where a scan cannot run, it is refused with the reason in its tip.
    const struct {
        const char* id;
        NodeCore* node;
        const char* reason;
    } refused[] = {
        {"cmdScan_Disk", disk, "only a partition or free space on a disk can be scanned"},
        {"cmdScan_Volume", free, "only a volume can be scanned"},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(app()->commandAllows(QLatin1String(r.id), r.node)) << r.id;
        EXPECT_TRUE(app()->commandTip(QLatin1String(r.id), r.node).endsWith(QLatin1String(r.reason)))
            << r.id << ": " << app()->commandTip(QLatin1String(r.id), r.node).toStdString();
    }
}

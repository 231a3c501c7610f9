#include "QuilletTestSupport.h"
#include "Quillet_S.h"
#include "RecoveryNumbering.h"
#include "ShellState.h"
#include "simpleModeWidget.h"
#include "volume_Conteiner.h"
#include "volume_RWidget.h"
#include "wait_form.h"

#include "platform/FileServices.h"

#include "Kernel/CDevice.h"
#include "Kernel/CVolume.h"
#include "Kernel/KernelHelpers.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QSignalSpy>

#include <memory>

using namespace QuilletTest;

namespace {

bool sameIcon(QLabel* label, const char* resource)
{
    const QPixmap shown = label->pixmap(Qt::ReturnByValue);
    return !shown.isNull() && shown.toImage() == QPixmap(QLatin1String(resource)).toImage();
}

// A tool's standard output; empty when it does not end well.
QString outputOf(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

quint64 field(const QString& text, const QString& pattern)
{
    const QRegularExpressionMatch match = QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text);
    return match.hasMatch() ? match.captured(1).toULongLong() : 0;
}

// What the Sleuth Kit tells of the file system that starts at a sector of a
// disk image: its type ("" when fsstat knows none), its bytes as the file
// system counts them, cut at its partition's end, and its free bytes: fsstat's
// count where it has one, else the unallocated units that blkls lists. The
// volumes of the families that are recognised but not read count nothing free.
struct SleuthSizes {
    QString type;
    quint64 free = 0;
    quint64 total = 0;
};

SleuthSizes sleuthSizes(const QString& image, quint64 sector)
{
    SleuthSizes sizes;
    const QString partitions = outputOf(QStringLiteral("mmls"), {image});
    sizes.total = field(partitions, QStringLiteral("^\\d+:\\s+\\d+:\\d+\\s+0*%1\\s+\\d+\\s+(\\d+)").arg(sector)) * 512;
    const QString stat = outputOf(QStringLiteral("fsstat"), {QStringLiteral("-o"), QString::number(sector), image});
    sizes.type = QRegularExpression(QStringLiteral("^File System Type: (\\S+)"), QRegularExpression::MultilineOption)
                     .match(stat)
                     .captured(1);
    const quint64 sectorSize = field(stat, QStringLiteral("^Sector Size: (\\d+)"));
    const quint64 clusterSize = field(stat, QStringLiteral("^Cluster Size: (\\d+)"));
    const auto unallocatedUnits = [&] {
        const QString list =
            outputOf(QStringLiteral("blkls"), {QStringLiteral("-l"), QStringLiteral("-o"), QString::number(sector), image});
        return quint64(list.count(QRegularExpression(QStringLiteral("^\\d+\\|f$"), QRegularExpression::MultilineOption)));
    };
    quint64 own = sizes.total;
    if (sizes.type == QLatin1String("FAT32")) {
        own = (field(stat, QStringLiteral("^Total Range: 0 - (\\d+)")) + 1) * sectorSize;
        sizes.free = field(stat, QStringLiteral("^Free Sector Count \\(FS Info\\): (\\d+)")) * sectorSize;
    } else if (sizes.type == QLatin1String("Ext4")) {
        const quint64 blockSize = field(stat, QStringLiteral("^Block Size: (\\d+)"));
        own = (field(stat, QStringLiteral("^Block Range: 0 - (\\d+)")) + 1) * blockSize;
        sizes.free = field(stat, QStringLiteral("^Free Blocks: (\\d+)")) * blockSize;
    } else if (sizes.type == QLatin1String("NTFS")) {
        own = (field(stat, QStringLiteral("^Total Sector Range: 0 - (\\d+)")) + 1) * sectorSize;
        sizes.free = unallocatedUnits() * clusterSize;
    } else if (sizes.type == QLatin1String("exFAT")) {
        own = (field(stat, QStringLiteral("^Range: 0 - (\\d+)")) + 1) * sectorSize;
        // blkls counts sectors; only whole clusters inside the partition are free.
        const quint64 heap = field(stat, QStringLiteral("^\\*\\* Cluster Heap: (\\d+)"));
        const quint64 perCluster = clusterSize / sectorSize;
        const quint64 sectors = qMin(own, sizes.total) / sectorSize;
        const quint64 end = sectors > heap ? heap + (sectors - heap) / perCluster * perCluster : 0;
        const QString list =
            outputOf(QStringLiteral("blkls"), {QStringLiteral("-l"), QStringLiteral("-o"), QString::number(sector), image});
        const QRegularExpression unit(QStringLiteral("^(\\d+)\\|f$"), QRegularExpression::MultilineOption);
        for (auto it = unit.globalMatch(list); it.hasNext();)
            if (it.next().captured(1).toULongLong() < end)
                sizes.free += sectorSize;
    }
    sizes.total = qMin(own, sizes.total);
    return sizes;
}

// A disk with FAT32, NTFS and ext4 partitions, each holding a file or two.
QString mixedDisk(const QTemporaryDir& dir)
{
    const QString disk = dir.filePath(QStringLiteral("mixed.img"));
    const QString fat = dir.filePath(QStringLiteral("fat.img"));
    const QString ntfs = dir.filePath(QStringLiteral("ntfs.img"));
    const QString ext = dir.filePath(QStringLiteral("ext.img"));
    const QString files = dir.filePath(QStringLiteral("files"));
    QDir().mkpath(files);
    QFile small(files + QStringLiteral("/small.txt"));
    QFile big(files + QStringLiteral("/big.bin"));
    if (!small.open(QIODevice::WriteOnly) || small.write("small\n") != 6 || !big.open(QIODevice::WriteOnly) ||
        big.write(QByteArray(300000, 'b')) != 300000)
        return QString();
    small.close();
    big.close();
    const QString script = QStringLiteral(
        "set -e\n"
        "truncate -s 80M \"$0\"\n"
        "printf 'label: dos\\nstart=2048, size=81920, type=c\\nstart=83968, size=32768, type=7\\n"
        "start=116736, size=32768, type=83\\n' | sfdisk -q --no-reread \"$0\"\n"
        "mkfs.fat -C -F 32 -s 1 -n MIXFAT \"$1\" 40960 >/dev/null\n"
        "mcopy -i \"$1\" \"$4/small.txt\" \"$4/big.bin\" ::/\n"
        "truncate -s 16M \"$2\"\n"
        "mkntfs -q -F -Q -L MIXNTFS \"$2\" >/dev/null 2>&1\n"
        "ntfscp -q \"$2\" \"$4/big.bin\" big.bin\n"
        "mkfs.ext4 -q -F -L MIXEXT -d \"$4\" \"$3\" 16384\n"
        "dd if=\"$1\" of=\"$0\" bs=512 seek=2048 conv=notrunc,sparse status=none\n"
        "dd if=\"$2\" of=\"$0\" bs=512 seek=83968 conv=notrunc,sparse status=none\n"
        "dd if=\"$3\" of=\"$0\" bs=512 seek=116736 conv=notrunc,sparse status=none\n");
    if (!runTool(QStringLiteral("sh"), {QStringLiteral("-c"), script, disk, fat, ntfs, ext, files}))
        return QString();
    return disk;
}

struct DriveListFixture : ::testing::Test {
    QTemporaryDir dir;
    NoMachineDisks machine;
    FakeDialogs dialogs;
    cRoot* root = nullptr;
    std::unique_ptr<Quillet_S> window;

    void SetUp() override
    {
        TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
        shell() = ShellState();
        shell().programFolder = dir.path() + QLatin1Char('/');
        shell().windowPos = QPoint(80, 80);
        shell().windowSize = QSize(800, 600);
        shell().columnWidthsText = defaultColumnWidthsText();
        Quillet_S::setTaskbarFactory(nullptr);
        root = CreateRoot();
    }
    void TearDown() override
    {
        if (window) {
            ASSERT_TRUE(TestUtil::WaitFor([] { return !shell().kernelRoot->IsProcessRunning(nullptr); }));
            window.reset();
        } else if (root) {
            DeleteRootIfIdle(root);
        }
        shell() = ShellState();
    }
    CDevice* addImage(const QString& path, DeviceKind kind = DeviceKindFixed)
    {
        return path.isEmpty() ? nullptr : root->OpenImageFiles(StorageKindRawImage, {path}, kind, 512, 0, 0);
    }
    CVolume* fatVolume(const QString& name = QStringLiteral("one.img"))
    {
        CDevice* device = addImage(fatImage(dir, name, QStringLiteral("ONE")));
        return device && device->GetVolumeCount() == 1 ? device->GetVolume(0) : nullptr;
    }
    void start()
    {
        window.reset(new Quillet_S(nullptr, root));
        window->show();
        ASSERT_TRUE(TestUtil::WaitFor([this] {
            return window->windowTitle() == "Tarnwell" && root->IsInitFinished() && !window->waitForm()->isVisible();
        }, 30000));
    }
    volume_Conteiner* panel() const { return window->centralPage()->driveList(); }
};

// Sends a mouse event of the type to the tile's middle.
void mouse(QWidget* tile, QEvent::Type type, Qt::MouseButton button = Qt::LeftButton)
{
    const QPoint at(tile->width() / 2, tile->height() / 2);
    QMouseEvent event(type, at, tile->mapToGlobal(at), button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(tile, &event);
}

}

// Each ready volume of the images gets a tile in device order, with its name,
// its free and total bytes as the Sleuth Kit counts them, the used share and
// the icon of its kind of device; the volume the system runs from has its own.
// The samples' btrfs, ext4 and exFAT file systems claim more than their
// partitions hold: the volumes end with their partitions, and the ext4 one
// counts more free bytes than that.
TEST_F(DriveListFixture, TilesShowTheVolumesAsTheSleuthKitCountsThem)
{
    TOOLKIT_REQUIRE_TOOL("fsstat", "sleuthkit");
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mcopy", "mtools");
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    const QString packed = QStringLiteral("/usr/share/forensics-samples/fs.multiple.xz");
    TOOLKIT_REQUIRE(QFile::exists(packed), "forensics-samples-multiple is not installed");

    const QString disk = mixedDisk(dir);
    ASSERT_FALSE(disk.isEmpty());
    const QString multiple = dir.filePath(QStringLiteral("multiple.img"));
    ASSERT_TRUE(runTool(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("xz -dc \"$0\" > \"$1\""), packed,
                                               multiple}));
    CDevice* mixed = addImage(disk);
    CDevice* samples = addImage(multiple, DeviceKindRemovable);
    ASSERT_TRUE(mixed && samples);

    NodesPlatform::FakeSystemVolumeInfo system;
    ASSERT_GE(mixed->GetVolumeCount(), 2);
    system.mounts.insert(mixed->GetVolume(1), QStringLiteral("/"));
    system.mounts.insert(mixed->GetVolume(0), QStringLiteral("/mnt/fat"));
    NodesPlatform::setSystemVolumeInfo(&system);
    start();
    NodesPlatform::setSystemVolumeInfo(nullptr);

    QList<CVolume*> expected;
    for (int i = 0; i < root->GetDeviceCount(); ++i)
        for (int j = 0; j < root->GetDevice(i)->GetVolumeCount(); ++j)
            if (root->GetDevice(i)->GetVolume(j)->IsReady())
                expected << root->GetDevice(i)->GetVolume(j);
    EXPECT_EQ(panel()->volumes(), expected);

    QStringList seen;
    for (const VolumeTile& record : panel()->tiles()) {
        if (!record.used) {
            EXPECT_TRUE(record.tile->isHidden());
            continue;
        }
        CVolume* volume = record.volume;
        volume_RWidget* tile = record.tile;
        const SleuthSizes sizes = sleuthSizes(volume->GetDevice() == mixed ? disk : multiple, volume->GetFirstSector());
        SCOPED_TRACE(volume->GetDisplayName().toStdString() + " " + sizes.type.toStdString());
        seen << sizes.type;
        ASSERT_GT(sizes.total, 0u);
        EXPECT_TRUE(tile->isVisibleTo(panel()));
        EXPECT_EQ(tile->nameLabel()->text(), volume->GetDisplayName());
        EXPECT_EQ(tile->freeLabel()->text(),
                  QStringLiteral("%1 free of %2").arg(FormatSize(sizes.free), FormatSize(sizes.total)));
        // A file system that counts more free than its partition holds shows none used.
        const quint64 used = sizes.total - qMin(sizes.free, sizes.total);
        EXPECT_EQ(tile->usedBar()->value(), int(100.0 / sizes.total * used));
        const char* icon = volume->GetDevice() == samples ? ":/Quillet_S/Resources/data_USB48.png"
                           : volume == mixed->GetVolume(1) ? ":/Quillet_S/Resources/data_forbidden.png"
                                                           : ":/Quillet_S/Resources/data32.png";
        EXPECT_TRUE(sameIcon(tile->iconLabel(), icon)) << icon;
    }
    // The samples' first partition holds a btrfs volume, which fsstat does not know.
    EXPECT_EQ(seen, QStringList({"FAT32", "NTFS", "Ext4", "", "Ext4", "exFAT", "NTFS"}));
}

// Without an image the notice stays and no tile is shown.
TEST_F(DriveListFixture, NoImageGivesTheNotice)
{
    start();
    EXPECT_TRUE(panel()->volumes().isEmpty());
    auto* notice = window->centralPage()->findChild<QLabel*>("label");
    EXPECT_TRUE(notice->isVisibleTo(window.get()));
    EXPECT_TRUE(notice->text().contains("No Volumes Found"));
    for (const VolumeTile& record : panel()->tiles())
        EXPECT_TRUE(record.tile->isHidden());
}

// The panel lays its tiles out in rows 300 pixels apart as its width allows;
// its minimum height grows by 80 a row beyond the first, hidden tiles not counted.
TEST_F(DriveListFixture, RowsFollowThePanelsWidth)
{
    CVolume* volume = fatVolume();
    ASSERT_TRUE(volume);
    struct Case {
        int width;
        int volumes;
        int perRow;
        int minimumHeight;
    };
    // A panel a little narrower than a column (the default window's) still
    // starts at the top: no row is left empty.
    const Case cases[] = {{650, 5, 2, 260}, {650, 2, 2, 100}, {950, 5, 3, 180}, {1000, 30, 3, 820}, {298, 6, 1, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " px, " << c.volumes << " volumes");
        volume_Conteiner panel;
        panel.clearVolumes();
        EXPECT_EQ(panel.minimumHeight(), 100);
        for (int i = 0; i < c.volumes; ++i)
            panel.addVolume(volume);
        panel.resize(c.width, 400);
        panel.layoutTiles();
        EXPECT_EQ(panel.minimumHeight(), c.minimumHeight);
        for (int i = 0; i < c.volumes; ++i)
            EXPECT_EQ(panel.tiles()[i].tile->geometry(), QRect(4 + i % c.perRow * 300, 4 + i / c.perRow * 80, 270, 56))
                << i;
    }
}

// More volumes than the thirty tiles made with the panel get tiles of their
// own; none is written over the first.
TEST_F(DriveListFixture, MoreVolumesThanTilesGetTilesOfTheirOwn)
{
    CVolume* first = fatVolume();
    CVolume* other = fatVolume(QStringLiteral("two.img"));
    ASSERT_TRUE(first && other);
    volume_Conteiner panel;
    panel.clearVolumes();
    panel.addVolume(first);
    for (int i = 1; i < 31; ++i)
        panel.addVolume(other);
    ASSERT_EQ(panel.tiles().size(), 31);
    EXPECT_EQ(panel.tiles()[0].volume, first);
    EXPECT_EQ(panel.tiles()[0].tile->nameLabel()->text(), first->GetDisplayName());
    EXPECT_EQ(panel.tiles()[30].volume, other);
    EXPECT_FALSE(panel.tiles()[30].tile->isHidden());
    panel.resize(650, 400);
    panel.layoutTiles();
    EXPECT_EQ(panel.minimumHeight(), 15 * 80 + 100);
    EXPECT_EQ(panel.tiles()[30].tile->pos(), QPoint(4, 15 * 80 + 4));

    // Cleared, every tile is free again and the next volume takes the first.
    panel.clearVolumes();
    panel.addVolume(other);
    EXPECT_EQ(panel.volumes(), QList<CVolume*>{other});
    EXPECT_TRUE(panel.tiles()[30].tile->isHidden());
}

// Thirty-one images in the window: thirty-one tiles, each inside the panel's
// minimum height, so that scrolling reaches every one.
TEST_F(DriveListFixture, ThirtyOneVolumesGiveThirtyOneTiles)
{
    for (int i = 0; i < 31; ++i)
        ASSERT_TRUE(addImage(fatImage(dir, QStringLiteral("v%1.img").arg(i), QStringLiteral("V%1").arg(i), 1)));
    start();
    QList<CVolume*> expected;
    for (int i = 0; i < root->GetDeviceCount(); ++i)
        expected << root->GetDevice(i)->GetVolume(0);
    ASSERT_EQ(expected.size(), 31);
    EXPECT_EQ(panel()->volumes(), expected);
    ASSERT_EQ(panel()->tiles().size(), 31);
    QSet<QString> places;
    for (const VolumeTile& record : panel()->tiles()) {
        EXPECT_TRUE(record.tile->isVisibleTo(panel()));
        EXPECT_EQ(record.tile->nameLabel()->text(), record.volume->GetDisplayName());
        EXPECT_LE(record.tile->geometry().bottom(), panel()->minimumHeight());
        places.insert(QStringLiteral("%1,%2").arg(record.tile->x()).arg(record.tile->y()));
    }
    EXPECT_EQ(places.size(), 31);

    // A new enumeration reuses them all.
    window->action("actionRefresh_2")->trigger();
    ASSERT_TRUE(TestUtil::WaitFor([this] { return root->IsInitFinished() && !window->waitForm()->isVisible(); }));
    EXPECT_EQ(panel()->tiles().size(), 31);
    EXPECT_EQ(panel()->volumes(), expected);
}

// The default window shows six volumes' tiles at once; with more, the panel
// scrolls as its content asks: the bar spans the panel, and dragged to its
// end it shows the last tile.
TEST_F(DriveListFixture, TheDefaultWindowShowsSixTilesAndScrollsToMore)
{
    // The volumes come after the page has settled, as a slower enumeration
    // brings them.
    start();
    QTest::qWait(300);
    auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("scrollArea"));
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    const auto inView = [&](int i) {
        volume_RWidget* tile = panel()->tiles()[i].tile;
        return scroll->viewport()->rect().contains(QRect(tile->mapTo(scroll->viewport(), QPoint(0, 0)), tile->size()));
    };
    int made = 0;
    for (const int volumes : {6, 9}) {
        SCOPED_TRACE(volumes);
        for (; made < volumes; ++made)
            ASSERT_TRUE(addImage(fatImage(dir, QStringLiteral("s%1.img").arg(made), QStringLiteral("S%1").arg(made), 1)));
        window->action("actionRefresh_2")->trigger();
        ASSERT_TRUE(TestUtil::WaitFor([&] { return root->IsInitFinished() && panel()->volumes().size() == volumes; }));
        QTest::qWait(300);
        bar->setValue(0);
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->maximum(), qMax(0, panel()->height() - scroll->viewport()->height()));
        EXPECT_EQ(bar->value(), -panel()->y());
        EXPECT_TRUE(inView(0));
        EXPECT_EQ(inView(volumes - 1), volumes == 6);
        const QString shots = qEnvironmentVariable("TOOLKIT_SCREENSHOT_DIR");
        if (!shots.isEmpty() && volumes == 6)
            window->grab().save(QDir(shots).filePath(QStringLiteral("quillet-six-tiles.png")));
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        EXPECT_TRUE(inView(volumes - 1));
    }
}

// A released mouse button focuses the tile once; a right one asks for a
// menu too; a double click reports the tile and its volume; clearing the
// list drops the focus.
TEST_F(DriveListFixture, TheReleasedTileTakesTheFocus)
{
    CVolume* volume = fatVolume();
    CVolume* other = fatVolume(QStringLiteral("two.img"));
    ASSERT_TRUE(volume && other);
    volume_Conteiner panel;
    panel.clearVolumes();
    panel.addVolume(volume);
    panel.addVolume(other);
    QSignalSpy focused(&panel, &volume_Conteiner::vol_has_focus);
    QSignalSpy cleared(&panel, &volume_Conteiner::needClearFocus);
    QSignalSpy menu(&panel, &volume_Conteiner::vContNeedContMenu);
    QSignalSpy doubled(&panel, &volume_Conteiner::dblClicked);
    QSignalSpy emptied(&panel, &volume_Conteiner::vol_list_clear);
    const auto focusedTiles = [&panel] {
        QList<int> tiles;
        for (int i = 0; i < panel.tiles().size(); ++i)
            if (panel.tiles()[i].focused)
                tiles << i;
        return tiles;
    };
    volume_RWidget* first = panel.tiles()[0].tile;
    volume_RWidget* second = panel.tiles()[1].tile;
    const QString blue = "QFrame {background-color: #b1e9fc;}";
    const QString white = "QFrame {background-color: #ffffff;}";

    mouse(second, QEvent::MouseButtonRelease);
    EXPECT_EQ(focusedTiles(), QList<int>{1});
    EXPECT_EQ(second->styleSheet(), blue);
    EXPECT_EQ(first->styleSheet(), white);
    EXPECT_EQ(focused.count(), 1);
    EXPECT_EQ(cleared.count(), 1);
    mouse(second, QEvent::MouseButtonRelease);
    EXPECT_EQ(focused.count(), 1);

    mouse(first, QEvent::MouseButtonRelease, Qt::RightButton);
    EXPECT_EQ(focusedTiles(), QList<int>{0});
    EXPECT_EQ(first->styleSheet(), blue);
    EXPECT_EQ(second->styleSheet(), white);
    EXPECT_EQ(focused.count(), 2);
    EXPECT_EQ(menu.count(), 1);

    mouse(second, QEvent::MouseButtonDblClick);
    ASSERT_EQ(doubled.count(), 1);
    EXPECT_EQ(doubled[0][0].toInt(), 1);
    EXPECT_EQ(doubled[0][1].toULongLong(), quint64(reinterpret_cast<quintptr>(other)));

    panel.clearVolumes();
    EXPECT_TRUE(focusedTiles().isEmpty());
    EXPECT_EQ(first->styleSheet(), white);
    EXPECT_TRUE(first->isHidden() && second->isHidden());
    EXPECT_TRUE(panel.volumes().isEmpty());
    EXPECT_EQ(emptied.count(), 1);
}

// The wait form is up, and refuses to close, until the enumeration has ended;
// then it is gone and the tiles are there.
TEST_F(DriveListFixture, WaitFormStaysUpUntilTheEnumerationEnds)
{
    ASSERT_TRUE(addImage(fatImage(dir, QStringLiteral("one.img"), QStringLiteral("ONE"))));
    QStringList seen;
    QObject listener;
    // Connected before the window, so heard before it fills the list.
    QObject::connect(root, &cRoot::kernelStorage, &listener, [&](const StorageEvent& event) {
        if (event.object || !window || Recovery::storageEventKind(event.kind) != Recovery::RefreshFinished)
            return;
        wait_form* form = window->waitForm();
        const bool closed = form->close();
        seen << QStringLiteral("shown %1 closed %2 tiles %3")
                    .arg(form->isVisible())
                    .arg(closed)
                    .arg(window->centralPage()->driveList()->volumes().size());
    });
    start();
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen, QStringList{"shown 1 closed 0 tiles 0"});
    EXPECT_FALSE(window->waitForm()->isVisible());
    EXPECT_FALSE(window->waitForm()->allowClose);
    EXPECT_EQ(panel()->volumes().size(), 1);
}

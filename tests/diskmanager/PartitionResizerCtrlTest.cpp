// The resize bar: its rooms from the writer's limits, the size clamped to
// them, drags that never leave them, the legend row by height, the error
// item, and the limits of a real NTFS partition.

#include "../explorer/DeviceMapTestSupport.h"

#include "diskmanager/PartitionResizerCtrl.h"
#include "NodeDrive.h"
#include "TestUtil.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace {

// The largest quint64, asked for as a size below to show that the upper clamp holds for any
// request.
constexpr quint64 AllOnes = ~quint64(0);

TEST(PartitionResizer, RoomsCountOnlyBeyondTheMinimumRoom)
{
    // A side has room only when it spans more than 2,048 sectors, and the largest size counts one
    // less than it says. With largest at size + 2049 the extend room is 2,048 and drops to 0; with
    // size + 2050 it is 2,049 and is kept whole. Both limits at 0 leave the size fixed.
    const quint64 size = 1000000;
    const struct {
        const char* what;
        quint64 smallest, largest;
        quint64 shrink, extend;
    } cases[] = {
        {"no limits: not resizable", 0, 0, 0, 0},
        {"2,048 sectors each way is no room", size - 2048, size + 2049, 0, 0},
        {"2,049 sectors shrink; the largest counts one less", size - 2049, size + 2050, 2049, 2049},
        {"largest 2,049 above: no extend room here", size - 10, size + 2049, 0, 0},
        {"wide limits", 5000, 4 * size + 1, size - 5000, 3 * size},
    };
    for (const auto& c : cases) {
        // Built without a partition, the item gets all its numbers from setLimits, which must also
        // leave it without an error text.
        PartitionResizeItem item(nullptr);
        item.setLimits(size, c.smallest, c.largest);
        EXPECT_TRUE(item.errorText().isEmpty()) << c.what;
        EXPECT_EQ(item.minimumSize(), size - c.shrink) << c.what;
        EXPECT_EQ(item.maximumSize(), size + c.extend) << c.what;
        EXPECT_EQ(item.currentSize(), size) << c.what;
    }
}

TEST(PartitionResizer, SetSizeClampsToTheLimitsAndEmitsNothing)
{
    // The usable range becomes 40,000 to 300,000, because the largest value itself is excluded.
    // Both sides have far more than 2,048 sectors, so neither is dropped.
    PartitionResizeItem item(nullptr);
    item.setLimits(100000, 40000, 300001);
    QSignalSpy changed(&item, &PartitionResizeItem::sizeChanged);
    QSignalSpy dragged(&item, &PartitionResizeItem::sizeDragged);
    const struct {
        quint64 asked, got;
    } cases[] = {{0, 40000}, {AllOnes, 300000}, {123457, 123457}, {39999, 40000}, {300001, 300000},
                 {16777219, 300000}, {40000, 40000}};
    for (const auto& c : cases) {
        item.setSize(c.asked);
        EXPECT_EQ(item.currentSize(), c.got) << c.asked;
    }
    // A size set by code is silent even when it was clamped; the signals report what the mouse
    // does.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(dragged.count(), 0);
}

// A shown resize bar with its limits set and laid out, ready for mouse events. The tests speak in
// scene coordinates and the helpers turn them into events on the viewport.
struct Drag {
    PartitionResizerCtrl ctrl{nullptr};
    PartitionResizeItem* item = nullptr;

    Drag(quint64 original, quint64 smallest, quint64 largest)
    {
        // Without the frame no border is taken off the viewport, so the whole 802 by 122 pixels
        // belong to the bar's scene.
        ctrl.setFrameShape(QFrame::NoFrame);
        ctrl.resize(802, 122);
        ctrl.show();
        item = ctrl.item();
        item->setLimits(original, smallest, largest);
        item->setGeometry(item->boundingRect());
    }
    // Mouse events are delivered in viewport pixels while the handle's rectangle is in scene
    // coordinates, so points are mapped here first.
    QPoint at(qreal x, qreal y) const { return ctrl.mapFromScene(QPointF(x, y)); }
    // QTest moves the cursor instead of sending a move, which an offscreen
    // screen never turns into an event.
    void moveTo(const QPoint& point, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        // A move has no button of its own; the held left button goes into the button state, which
        // marks it as part of a drag. sendEvent delivers at once, so the signals can be counted on
        // the next line.
        QMouseEvent move(QEvent::MouseMove, point, ctrl.viewport()->mapToGlobal(point), Qt::NoButton, buttons, {});
        QApplication::sendEvent(ctrl.viewport(), &move);
    }
};

TEST(PartitionResizer, DragsStayWithinTheLimits)
{
    // 16,777,219 sectors: past a float's whole numbers, still exact.
    const quint64 original = 16777219;
    // The range is 4,194,304 to 33,554,438 sectors. A float would turn that upper end into
    // 33,554,440, past the limit, so the exact comparison below catches a calculation in single
    // precision.
    Drag drag(original, original / 4, 2 * original + 1);
    QSignalSpy changed(&drag.ctrl, &PartitionResizerCtrl::sizeChanged);
    QSignalSpy dragged(&drag.ctrl, &PartitionResizerCtrl::sizeDragged);
    QWidget* surface = drag.ctrl.viewport();
    // The handle is taken at the original size, before a drag moves it; the press that starts the
    // real drag depends on this position.
    const QRectF handle = drag.item->handleRect();
    const qreal y = handle.center().y();

    // Away from the handle: no drag.
    QTest::mousePress(surface, Qt::LeftButton, {}, drag.at(50, y));
    drag.moveTo(drag.at(700, y));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, drag.at(700, y));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(dragged.count(), 0);

    QTest::mousePress(surface, Qt::LeftButton, {}, drag.at(handle.center().x(), y));
    // Close to the right edge the pointer asks for more than is allowed, so the size stops at the
    // largest value less one, which is twice the original.
    drag.moveTo(drag.at(799, y));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).toULongLong(), 2 * original);
    drag.moveTo(drag.at(2, y));
    EXPECT_EQ(changed.last().at(0).toULongLong(), original / 4) << "the minimum";
    EXPECT_EQ(drag.item->currentSize(), drag.item->minimumSize());
    drag.moveTo(drag.at(400, y));
    const quint64 middle = drag.item->currentSize();
    // Strictly between the limits: the handle follows the pointer and does not just jump from one
    // end to the other.
    EXPECT_GT(middle, drag.item->minimumSize());
    EXPECT_LT(middle, drag.item->maximumSize());
    drag.moveTo(drag.at(400, y));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, drag.at(400, y));
    // The four moves give maximum, minimum, middle and middle again. The last one still counts as
    // a drag but changes nothing, hence three changes against four drags.
    EXPECT_EQ(changed.count(), 3) << "an unchanged size is not reported again";
    EXPECT_EQ(dragged.count(), 4);
    // Checks the whole record, so a value outside the limits that was corrected later would still
    // fail.
    for (const QList<QVariant>& signal : changed) {
        EXPECT_GE(signal.at(0).toULongLong(), drag.item->minimumSize());
        EXPECT_LE(signal.at(0).toULongLong(), drag.item->maximumSize());
    }
}

TEST(PartitionResizer, TheLegendNeedsRoom)
{
    // The item is two pixels lower than the control. At 82 it is 80 high, has no legend and its
    // bar ends at 75; at 83 it is 81 high, the legend appears and the bar ends at 56.
    for (const auto& c : {std::make_pair(82, false), std::make_pair(83, true)}) {
        PartitionResizerCtrl ctrl(nullptr);
        ctrl.resize(400, c.first);
        ctrl.item()->setLimits(1000000, 0, 0);
        // The control is not shown here, so the test gives the item its geometry directly and does
        // not wait for a resize event.
        ctrl.item()->setGeometry(QRectF(0, 0, 398, c.first - 2));
        EXPECT_EQ(ctrl.item()->hasLegend(), c.second) << c.first;
        const QRectF bar = ctrl.item()->barAt(1000000);
        EXPECT_DOUBLE_EQ(bar.bottom(), (c.first - 2) - (c.second ? 25 : 5)) << c.first;
    }
}

TEST(PartitionResizer, WithoutAPartitionOnlyTheErrorIsPainted)
{
    PartitionResizerCtrl ctrl(nullptr);
    ctrl.resize(600, 120);
    ctrl.show();
    EXPECT_EQ(ctrl.item()->errorText(), QStringLiteral("Error: No valid partition assigned"));
    // Equal limits leave nothing to drag.
    EXPECT_EQ(ctrl.item()->minimumSize(), ctrl.item()->maximumSize());
    QImage image(598, 118, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so without the white ground the count of red ones would
    // mean nothing.
    image.fill(Qt::white);
    QPainter painter(&image);
    ctrl.scene()->render(&painter, QRectF(), ctrl.scene()->sceneRect());
    painter.end();
    // The critical text colour is red in every theme.
    int reddish = 0;
    // A pixel counts when its red exceeds its green by more than 48. White and grey have equal
    // channels and drop out.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            reddish += qRed(image.pixel(x, y)) > qGreen(image.pixel(x, y)) + 0x30 ? 1 : 0;
    EXPECT_GT(reddish, 200) << "the error text";
}

// Adds the temporary directory and the mounting of images, which the tests on bare limits do
// without.
struct ResizerImage : NodeTest::RootFixture {};

// An mkntfs volume in an MBR partition: the bar shows its sectors and the
// writer's limits, the smallest inside the volume.
TEST_F(ResizerImage, AnNtfsPartitionShowsItsLimits)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    const quint64 volumeSectors = 40960;
    const QString disk = NodeTest::sparseFile(dir, QStringLiteral("disk.img"), 64 << 20);
    NodeTest::run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), disk},
                  "label: dos\nstart=2048, size=40960, type=7\n");
    // The volume is made in a file of its own, 40,960 sectors or 20 MiB, and then copied to its
    // place, since mkntfs formats the whole file it is given. The -p option tells it the start
    // sector the partition has on the disk.
    const QString part = NodeTest::sparseFile(dir, QStringLiteral("part.img"), qint64(volumeSectors) * 512);
    NodeTest::run(QStringLiteral("mkntfs"), {QStringLiteral("-F"), QStringLiteral("-Q"), QStringLiteral("-q"),
                                             QStringLiteral("-p"), QStringLiteral("2048"), part});
    {
        // ReadWrite keeps the partition table already in the disk image, where WriteOnly would
        // truncate it. The inner block closes both files, so the data is flushed before the image
        // is mounted.
        QFile in(part), out(disk);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::ReadWrite));
        out.seek(2048 * 512);
        out.write(in.readAll());
    }
    NodeDevice* device = mount(disk);
    ASSERT_NE(device, nullptr);
    NodePartition* partition = NodeTest::firstVolume(device);
    ASSERT_NE(partition, nullptr);
    PartitionResizerCtrl ctrl(partition);
    ctrl.resize(800, 120);
    PartitionResizeItem* item = ctrl.item();
    EXPECT_TRUE(item->errorText().isEmpty()) << item->errorText().toStdString();
    EXPECT_EQ(item->originalSize(), partition->driveNode()->sectorCount());
    EXPECT_LT(item->minimumSize(), item->originalSize());
    EXPECT_GT(item->minimumSize(), 0u);
    // The partition ends at sector 43,008 of 131,072, which leaves 88,064 sectors to grow into.
    EXPECT_GT(item->maximumSize(), item->originalSize()) << "free space follows the partition";
    // No pixel is checked: painting a bar with a real partition's limits just has to run through.
    QImage image(798, 118, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    ctrl.scene()->render(&painter, QRectF(), ctrl.scene()->sceneRect());
}

}

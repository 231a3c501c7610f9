// Paints a disk list of 32 disk items with 12 partitions each offscreen (the
// items' own paint path: frames, icons, texts and every block) and, in the
// same run, the same scene as plain filled rectangles: one per disk item and
// one per block, in the blocks' colours. Rounds alternate; medians compared.
// Like a view between its paints, the items keep what a repaint reuses: the
// shaped texts, the pictures of texts that lie on a plain colour and those of
// still blocks (checked against the block's look and the pixels under it on
// every paint). One paint before the rounds makes them, as a view's first
// paint does; every round is a whole paint that checks and copies them.
//   BENCH devmap-paint ratio_to_rects=<items / rectangles> ours_s=<items> rects_s=<rectangles>

#include "devicemap/DeviceItem.h"
#include "devicemap/PartitionItem.h"
#include "devicemap/PartitionItemLayout.h"
#include "BenchSupport.h"
#include "DiskImageDescriptor.h"
#include "NodeDevice.h"
#include "NodeRoot.h"
#include "Kernel/StorageEnumerator.h"
#include "Kernel/cRoot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

constexpr int kDisks = 32;
constexpr int kPartitions = 12;
constexpr int kWidth = 1000;
constexpr int kRowHeight = 90;
const int kRounds = qEnvironmentVariableIntValue("BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 40;
// The device list's row: title line, information panel, blocks, context menu.
constexpr quint32 kRowStyle = 0x70020;

// A 64 MiB GPT disk with twelve 4 MiB partitions and gaps between some.
bool makeDisk(const QString& path, int seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(64) << 20))
        return false;
    file.close();
    QByteArray script("label: gpt\n");
    quint64 start = 2048;
    for (int i = 0; i < kPartitions; ++i) {
        script += QStringLiteral("start=%1, size=8192, type=L\n").arg(start).toLatin1();
        start += 8192 + ((i + seed) % 3 == 0 ? 2048 : 0);
    }
    QProcess sfdisk;
    sfdisk.start(Bench::Tool(QStringLiteral("sfdisk")), {QStringLiteral("--no-reread"), QStringLiteral("-q"), path});
    sfdisk.write(script);
    sfdisk.closeWriteChannel();
    return sfdisk.waitForFinished(60000) && sfdisk.exitCode() == 0;
}

double paintItems(QGraphicsScene& scene, QImage& image)
{
    QElapsedTimer timer;
    timer.start();
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    scene.render(&painter, QRectF(image.rect()), scene.sceneRect());
    painter.end();
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Rect {
    QRectF rect;
    QColor color;
};

double paintRects(const std::vector<Rect>& rects, QImage& image)
{
    QElapsedTimer timer;
    timer.start();
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    for (const Rect& r : rects)
        painter.fillRect(r.rect, r.color);
    painter.end();
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf"));
    QTemporaryDir dir;
    if (!dir.isValid() || Bench::Tool(QStringLiteral("sfdisk")).isEmpty()) {
        std::printf("BENCH devmap-paint failed=1 (no sfdisk)\n");
        return 1;
    }
    Platform::FakeStorageEnumerator machine;
    Platform::SetStorageEnumerator(&machine);
    NodeRoot root(CreateRoot());
    QGraphicsScene scene;
    scene.setSceneRect(0, 0, kWidth, kDisks * kRowHeight);
    std::vector<Rect> rects;
    int blocks = 0;
    for (int i = 0; i < kDisks; ++i) {
        const QString path = dir.filePath(QStringLiteral("disk%1.img").arg(i));
        NodeDevice* disk = makeDisk(path, i) ? root.mountImage(DiskImages::Descriptor(path)) : nullptr;
        if (!disk) {
            std::printf("BENCH devmap-paint failed=1 (disk %d did not open)\n", i);
            return 1;
        }
        auto* item = new DeviceItem(disk, kRowStyle, nullptr);
        scene.addItem(item);
        item->setItemRect(QRectF(0, i * kRowHeight, kWidth, kRowHeight));
        rects.push_back({item->itemRect(), item->backgroundColor()});
        for (PartitionItem* block : item->layout()->blocks()) {
            rects.push_back({block->itemRect(), PartitionItem::partitionKind(block->partitionNode()).color});
            ++blocks;
        }
    }
    QImage image(kWidth, kDisks * kRowHeight, QImage::Format_ARGB32_Premultiplied);
    // The first paint lays out texts, draws the kept text pictures and loads
    // icons: warm both up once.
    paintItems(scene, image);
    paintRects(rects, image);
    std::vector<double> ours, theirs;
    // Each side goes first in every other round, so neither always paints
    // into the image the other just left in the cache.
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            ours.push_back(paintItems(scene, image));
            theirs.push_back(paintRects(rects, image));
        } else {
            theirs.push_back(paintRects(rects, image));
            ours.push_back(paintItems(scene, image));
        }
    }
    const double itemsMs = median(ours);
    const double rectsMs = median(theirs);
    std::printf("BENCH devmap-paint ratio_to_rects=%.2f ours_s=%.5f rects_s=%.5f disks=%d blocks=%d rounds=%d "
                "processors=%d\n",
                itemsMs / rectsMs, itemsMs / 1000, rectsMs / 1000, kDisks, blocks, kRounds, Bench::ProcessorCount());
    scene.clear();
    return 0;
}

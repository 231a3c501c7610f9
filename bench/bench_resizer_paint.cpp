// Paints the resize page's bar at 800 pixels wide over a real NTFS partition
// (legend, bands, kind stripe and the partition's description), the way its
// view repaints it after every drag step, and reports the median time of one
// whole paint. The figure stands alone: it is measured against a frame budget
// of a few milliseconds, not against another program.
//   BENCH resizer-paint ms=<median milliseconds per paint>

#include "diskmanager/PartitionResizerCtrl.h"
#include "BenchSupport.h"
#include "DiskImageDescriptor.h"
#include "NodeDevice.h"
#include "NodeDrive.h"
#include "NodePartition.h"
#include "NodeRoot.h"
#include "Kernel/StorageEnumerator.h"
#include "Kernel/cRoot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

const int kRounds = qEnvironmentVariableIntValue("BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 200;

bool run(const QString& tool, const QStringList& args, const QByteArray& input = QByteArray())
{
    QProcess process;
    process.start(Bench::Tool(tool), args);
    process.write(input);
    process.closeWriteChannel();
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// 256 MiB disk: one 128 MiB NTFS partition from sector 2048, free space after.
bool makeDisk(const QTemporaryDir& dir, QString* disk)
{
    *disk = dir.filePath(QStringLiteral("disk.img"));
    const QString part = dir.filePath(QStringLiteral("part.img"));
    QFile d(*disk), p(part);
    if (!d.open(QIODevice::ReadWrite) || !d.resize(qint64(256) << 20) || !p.open(QIODevice::WriteOnly)
        || !p.resize(qint64(128) << 20))
        return false;
    p.close();
    if (!run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), *disk},
             "label: dos\nstart=2048, size=262144, type=7\n")
        || !run(QStringLiteral("mkntfs"), {QStringLiteral("-F"), QStringLiteral("-Q"), QStringLiteral("-q"),
                                           QStringLiteral("-p"), QStringLiteral("2048"), part}))
        return false;
    if (!p.open(QIODevice::ReadOnly) || !d.seek(qint64(2048) * 512))
        return false;
    while (!p.atEnd())
        if (d.write(p.read(1 << 20)) < 0)
            return false;
    return true;
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    QTemporaryDir dir;
    QString disk;
    if (!dir.isValid() || Bench::Tool(QStringLiteral("mkntfs")).isEmpty() || !makeDisk(dir, &disk)) {
        std::printf("BENCH resizer-paint failed=1 (no sfdisk or mkntfs, or the image could not be made)\n");
        return 1;
    }
    Platform::FakeStorageEnumerator machine;
    Platform::SetStorageEnumerator(&machine);
    NodeRoot root(CreateRoot());
    NodeDevice* device = root.mountImage(DiskImages::Descriptor(disk));
    NodePartition* partition = nullptr;
    for (NodeCore* child : device ? device->children() : QList<NodeCore*>())
        if (auto* candidate = dynamic_cast<NodePartition*>(child))
            if (candidate->driveNode())
                partition = candidate;
    if (!partition) {
        std::printf("BENCH resizer-paint failed=1 (the NTFS partition did not open)\n");
        return 1;
    }
    PartitionResizerCtrl ctrl(partition);
    ctrl.resize(802, 122);
    ctrl.show();
    app.processEvents();
    PartitionResizeItem* item = ctrl.item();
    if (!item->errorText().isEmpty()) {
        std::printf("BENCH resizer-paint failed=1 (%s)\n", qPrintable(item->errorText()));
        return 1;
    }
    // A paint as the view makes it: into its backing store's kind of image.
    QImage surface(ctrl.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ms;
    const quint64 span = item->maximumSize() - item->minimumSize();
    for (int i = 0; i <= kRounds; ++i) {
        item->setSize(item->minimumSize() + span * quint64(i % 10) / 10);
        QElapsedTimer timer;
        timer.start();
        QPainter painter(&surface);
        ctrl.scene()->render(&painter, QRectF(), ctrl.scene()->sceneRect());
        painter.end();
        if (i > 0) // the first paint lays out fonts and texts once
            ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    if (!qEnvironmentVariableIsEmpty("BENCH_RESIZER_SHOT"))
        surface.save(qEnvironmentVariable("BENCH_RESIZER_SHOT"));
    std::printf("BENCH resizer-paint ms=%.3f width=800 rounds=%d\n", Bench::Median(ms), kRounds);
    return 0;
}

// The recovery program's preview of a found 12 MiB JPEG, from the copy on
// disk to the window showing it (the module's load and show, offscreen),
// against a plain Qt image reader decoding the same file, both in this
// process, the file in the page cache, rounds in alternating order. The
// preview decodes no larger than its window needs, so it may beat the full
// decode; the figure that counts is its own time.

#include "BenchSupport.h"

#include "PreviewModule.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRounds = 9;

// A photograph-like JPEG of about 12 MiB: smooth gradients with noise.
QByteArray MakeJpeg()
{
    QImage image(4300, 3150, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(96));
            line[x] = qRgb((x / 24 + noise) & 0xFF, (y / 18 + noise) & 0xFF, ((x + y) / 40 + noise) & 0xFF);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 97);
    return bytes;
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("found.jpg"));
    const QByteArray jpeg = MakeJpeg();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size()) {
            std::printf("BENCH preview-jpeg-12m skipped=1 (the picture could not be written)\n");
            return 0;
        }
    }
    std::unique_ptr<IPreviewModule> module = PreviewModules::create();
    if (!module) {
        std::printf("BENCH preview-jpeg-12m skipped=1 (no preview window)\n");
        return 0;
    }
    Bench::WarmCache(path);
    auto ours = [&] {
        QElapsedTimer timer;
        timer.start();
        module->load(path);
        module->show();
        QCoreApplication::processEvents();
        return timer.nsecsElapsed() / 1e6;
    };
    auto peer = [&] {
        QElapsedTimer timer;
        timer.start();
        QImageReader reader(path);
        const QImage image = reader.read();
        const double ms = timer.nsecsElapsed() / 1e6;
        return image.isNull() ? -1.0 : ms;
    };
    ours();
    peer();
    std::vector<double> oursMs, peerMs, ratios;
    for (int round = 0; round < kRounds; ++round) {
        double a, b;
        if (round % 2) {
            b = peer();
            a = ours();
        } else {
            a = ours();
            b = peer();
        }
        oursMs.push_back(a);
        peerMs.push_back(b);
        ratios.push_back(b > 0 ? a / b : 0);
    }
    module->close();
    std::printf("BENCH preview-jpeg-12m ms=%.1f min=%.1f max=%.1f bytes=%lld ratio_to_qimage=%.2f qimage_s=%.3f "
                "goal_ms=300\n",
                Bench::Median(oursMs), *std::min_element(oursMs.begin(), oursMs.end()),
                *std::max_element(oursMs.begin(), oursMs.end()), static_cast<long long>(jpeg.size()), Bench::Median(ratios),
                Bench::Median(peerMs) / 1000.0);
    return 0;
}

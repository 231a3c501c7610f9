// Opens a 2 TB sparse raw image through the kernel as a disk, shows it in the
// hex editor control offscreen and moves the caret to the last byte (the view
// scrolls to the end), painting before and after. The time runs from opening
// the image to the second paint; the font system is warmed first by a control
// without a storage, as the program's window would have done. The figure is
// the median of rounds that each open the image afresh; memory is the
// process's peak resident size over all of them.
//   BENCH hex-open-2tb seconds=<median> rounds=<> rss_mb=<>

#include "EditorCtrl.h"
#include "StorageKinds.h"

#include "Root/CRoot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr qint64 kImageBytes = qint64(2) << 40;
constexpr int kRounds = 11;

double peakResidentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("2tb.img"));
    QFile sparse(path);
    if (!dir.isValid() || !sparse.open(QIODevice::WriteOnly) || !sparse.resize(kImageBytes)) {
        std::fprintf(stderr, "hex-open-2tb: cannot make a sparse file of 2 TB in %s\n", qPrintable(dir.path()));
        return 1;
    }
    sparse.close();
    {
        HexEditor::EditorCtrl warm(nullptr, true);
        warm.resize(1000, 700);
        QImage image(warm.size(), QImage::Format_ARGB32_Premultiplied);
        warm.render(&image);
    }

    std::vector<double> seconds;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        auto* root = new CRoot;
        CDevice* device = root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, 512, 0, 0);
        if (!device) {
            std::fprintf(stderr, "hex-open-2tb: the image does not open\n");
            return 1;
        }
        bool atEnd = false;
        {
            HexEditor::StorageDevice storage(device);
            HexEditor::EditorCtrl editor(&storage, true);
            editor.resize(1000, 700);
            editor.updateLayout();
            QImage image(editor.size(), QImage::Format_ARGB32_Premultiplied);
            editor.render(&image);
            editor.setCaretOffset(storage.size() - 1);
            editor.render(&image);
            seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
            atEnd = storage.size() == quint64(kImageBytes) && editor.caret.offset() == storage.size() - 1 &&
                    editor.viewport.isRowVisible(editor.caret.row) &&
                    editor.viewport.topRow() == editor.viewport.lastTopRow();
        }
        root->DeleteIfIdle();
        if (!atEnd) {
            std::fprintf(stderr, "hex-open-2tb: the view did not reach the end\n");
            return 1;
        }
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("BENCH hex-open-2tb seconds=%.4f rounds=%d rss_mb=%.1f\n", seconds[seconds.size() / 2], kRounds,
                peakResidentMb());
    return 0;
}

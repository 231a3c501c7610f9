// Formatted copy of 1 MiB against hexdump -C of the same bytes, both as whole
// processes writing their text to /dev/null. Ours is this program started
// again with --copy: it opens the image through the kernel as a disk, shows it
// in the hex editor control offscreen, selects the 1 MiB, runs Copy Formatted
// and writes the text the clipboard holds. Paired rounds in alternating order
// over the same file (in the page cache after the first read); the figure is
// the median of the pairs' ratios.
//   BENCH hex-formatted-copy ratio_to_hexdump=<ours / hexdump> ours_s=<> hexdump_s=<>

#include "BenchSupport.h"
#include "EditorCtrl.h"
#include "HexBenchImage.h"
#include "StorageKinds.h"

#include "Root/CRoot.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kBytes = 1 << 20;
constexpr int kRounds = 9;

int copyFormatted(int argc, char** argv, const QString& path)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CRoot* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, 512, 0, 0);
    if (!device)
        return 1;
    int status = 1;
    {
        HexEditor::StorageDevice storage(device);
        HexEditor::EditorCtrl editor(&storage, true);
        editor.setSelection(DiskArea(0, kBytes));
        editor.action(HexEditor::EditorAction::CopyFormatted)->trigger();
        const QMimeData* clip = QApplication::clipboard()->mimeData();
        const QByteArray text = clip ? clip->data(QStringLiteral("text/plain")) : QByteArray();
        if (text.size() > kBytes && std::fwrite(text.constData(), 1, size_t(text.size()), stdout) == size_t(text.size()))
            status = 0;
    }
    root->DeleteIfIdle();
    return status;
}

}

int main(int argc, char** argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--copy")
        return copyFormatted(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    const QString hexdump = QStandardPaths::findExecutable(QStringLiteral("hexdump"));
    if (hexdump.isEmpty()) {
        std::fprintf(stderr, "hex-formatted-copy: hexdump is not installed (Debian package bsdextrautils)\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("copy.img"));
    if (!dir.isValid() || writeRandomImage(path, kBytes, 3).isEmpty()) {
        std::fprintf(stderr, "hex-formatted-copy: cannot write the image in %s\n", qPrintable(dir.path()));
        return 1;
    }

    const QString self = QCoreApplication::applicationFilePath();
    // Paired rounds in alternating order; the first pair warms the page cache
    // and the dynamic loader and is not counted.
    Bench::Paired paired;
    if (!Bench::RunPaired(
            kRounds, [&] { return Bench::RunProcess(self, {QStringLiteral("--copy"), path}); },
            [&] { return Bench::RunProcess(hexdump, {QStringLiteral("-C"), path}); }, &paired)) {
        std::printf("BENCH hex-formatted-copy failed=1 (a run failed)\n");
        return 1;
    }
    std::printf("BENCH hex-formatted-copy ratio_to_hexdump=%.3f ours_s=%.4f hexdump_s=%.4f\n",
                Bench::Median(paired.ratios), Bench::Median(paired.ourSeconds), Bench::Median(paired.theirSeconds));
    return 0;
}

// Formatted copy of 1 MiB against hexdump -C of the same bytes, both as whole
// processes writing their text to /dev/null. Ours is this program started
// again with --copy: it opens the image through the kernel as a disk, shows it
// in the hex editor control offscreen, selects the 1 MiB, runs Copy Formatted
// and writes the text the clipboard holds. Rounds alternate over the same file (in the
// page cache after the first read); medians are compared.
//   BENCH hex-formatted-copy ratio_to_hexdump=<ours / hexdump> copy_ms=<> hexdump_ms=<>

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

double runMs(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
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
    std::vector<double> ours;
    std::vector<double> peer;
    // A first round of each warms the page cache and the dynamic loader.
    for (int round = -1; round < kRounds; ++round) {
        const double copyMs = runMs(self, {QStringLiteral("--copy"), path});
        const double dumpMs = runMs(hexdump, {QStringLiteral("-C"), path});
        if (copyMs < 0 || dumpMs < 0) {
            std::fprintf(stderr, "hex-formatted-copy: a run failed (ours %.1f ms, hexdump %.1f ms)\n", copyMs, dumpMs);
            return 1;
        }
        if (round >= 0) {
            ours.push_back(copyMs);
            peer.push_back(dumpMs);
        }
    }
    const double copyMs = median(ours);
    const double dumpMs = median(peer);
    std::printf("BENCH hex-formatted-copy ratio_to_hexdump=%.3f copy_ms=%.1f hexdump_ms=%.1f\n", copyMs / dumpMs,
                copyMs, dumpMs);
    return 0;
}

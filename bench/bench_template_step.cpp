// Steps the MBR template down 1,000 records with the templates dock's "Move
// down" command over the first MiB of a raw image opened through the kernel
// as a disk; the dock is shown offscreen and every step is painted before the
// next, in rounds that each start again at the first record. The figure is
// the median of the 1,000 steps' wall time; the process's processor time
// beside it (median too) shows what a loaded machine adds.
//   BENCH template-step-1000 seconds=<> per_step_ms=<> cpu_seconds=<> rounds=<> final_offset_ok=<0 or 1>

#include "HexBenchImage.h"
#include "StorageKinds.h"
#include "templates/TemplatesView.h"

#include "Root/CRoot.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
constexpr int kSteps = 1000;
constexpr quint64 kRecord = 512;
constexpr int kRounds = 11;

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
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("steps.img"));
    if (!dir.isValid() || writeRandomImage(path, 1 << 20, 7).isEmpty()) {
        std::fprintf(stderr, "template-step-1000: cannot write the image in %s\n", qPrintable(dir.path()));
        return 1;
    }
    CRoot* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, 512, 0, 0);
    if (!device) {
        std::fprintf(stderr, "template-step-1000: the kernel cannot open %s\n", qPrintable(path));
        return 1;
    }
    int status = 0;
    {
        HexEditor::StorageDevice storage(device);
        HexEditor::Templates::View view(&storage);
        view.resize(600, 800);
        view.show();
        view.selector()->selectTemplate(HexEditor::Templates::Mbr);
        QAction* down = view.action(HexEditor::Templates::View::MoveDown);
        std::vector<double> seconds, cpuSeconds;
        bool ok = true;
        for (int round = 0; round < kRounds; ++round) {
            view.setTemplateOffset(0, true);
            QApplication::processEvents();

            QElapsedTimer timer;
            const std::clock_t cpuStart = std::clock();
            timer.start();
            for (int i = 0; i < kSteps; ++i) {
                down->trigger();
                // Let the tree lay out and paint what each step shows.
                QApplication::processEvents();
            }
            seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
            cpuSeconds.push_back(double(std::clock() - cpuStart) / CLOCKS_PER_SEC);
            ok = ok && view.templateOffset(true) == kSteps * kRecord
                 && view.currentModel()->primaryOffset() == kSteps * kRecord;
        }
        const double wall = median(seconds);
        std::printf("BENCH template-step-1000 seconds=%.4f per_step_ms=%.3f cpu_seconds=%.4f rounds=%d "
                    "final_offset_ok=%d\n",
                    wall, wall * 1000 / kSteps, median(cpuSeconds), kRounds, ok ? 1 : 0);
        if (!ok)
            status = 1;
    }
    root->DeleteIfIdle();
    return status;
}

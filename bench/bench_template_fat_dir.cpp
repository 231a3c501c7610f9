// Steps the FAT directory entry template over 1,000 consecutive entries of a
// folder: a FAT16 volume made by mkfs.fat, whose folder mcopy fills with
// files of long names (sets of two and three entries) and short names,
// opened through the kernel and shown as the mounted volume, so that every
// short entry works out its first-cluster link. The templates dock is shown
// offscreen and each step is painted before the next; rounds start again at
// the folder's first entry. The figure is the median round's wall time; the
// process's processor time beside it (median too) shows what a loaded
// machine adds.
//   BENCH template-fat-dir-step-1000 seconds=<> per_step_ms=<> cpu_seconds=<> rounds=<> entries_ok=<0 or 1>

#include "StorageKinds.h"
#include "templates/TemplatesView.h"

#include "CDevice.h"
#include "CVolume.h"
#include "Root/CRoot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
constexpr int kSteps = 1000;
constexpr int kFiles = 450;
constexpr int kRounds = 11;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool run(const QString& folder, const QString& script)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("set -e; ") + script});
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (const char* tool : {"mkfs.fat", "mcopy", "mshowfat"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool), {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}).isEmpty()) {
            std::fprintf(stderr, "template-fat-dir-step-1000: %s not found (dosfstools, mtools)\n", tool);
            return 1;
        }
    }
    QTemporaryDir dir;
    // Long names of 14 to 30 characters take two or three entries beside the short one.
    const QString script =
        QStringLiteral("export PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1; mkdir files;"
                       "for i in $(seq 1 %1); do case $((i % 3)) in"
                       " 0) n=\"F$i.TXT\";; 1) n=\"file number $i.txt\";; *) n=\"a longer file name number $i.txt\";; esac;"
                       " printf '%s' \"$i\" > \"files/$n\"; done;"
                       "truncate -s 64M v.img; mkfs.fat -F 16 -n BENCH v.img >/dev/null;"
                       "mmd -i v.img ::FOLDER; mcopy -i v.img files/* ::FOLDER/")
            .arg(kFiles);
    if (!dir.isValid() || !run(dir.path(), script)) {
        std::fprintf(stderr, "template-fat-dir-step-1000: cannot make the volume in %s\n", qPrintable(dir.path()));
        return 1;
    }
    CRoot* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {dir.filePath(QStringLiteral("v.img"))},
                                           DeviceKindFixed, 512, 0, 0);
    CVolume* volume = device && device->GetVolumeCount() > 0 ? device->GetVolume(0) : nullptr;
    if (!volume) {
        std::fprintf(stderr, "template-fat-dir-step-1000: the kernel does not mount the volume\n");
        return 1;
    }
    int status = 0;
    {
        HexEditor::StorageVolume storage(volume);
        // The folder's first cluster, from its entry in the root folder.
        quint64 folder = 0;
        {
            HexEditor::Templates::View probe(&storage);
            probe.selector()->selectTemplate(HexEditor::Templates::FatDirEntry);
            const QByteArray boot = storage.read(DiskArea(0, 512), false);
            auto le16 = [&](int at) { return quint64(quint8(boot[at])) | quint64(quint8(boot[at + 1])) << 8; };
            const quint64 rootFolder = (le16(14) + quint64(quint8(boot[16])) * le16(22)) * le16(11);
            for (quint64 at = rootFolder; at < rootFolder + 512 * 32 && !folder; at += 32) {
                probe.setTemplateOffset(at, true);
                const QByteArray entry = probe.currentModel()->primaryRecord();
                if (entry.startsWith("FOLDER     "))
                    folder = volume->ClusterToSector(quint8(entry[26]) | quint8(entry[27]) << 8) * 512;
            }
        }
        HexEditor::Templates::View view(&storage);
        view.resize(600, 800);
        view.show();
        view.selector()->selectTemplate(HexEditor::Templates::FatDirEntry);
        std::vector<double> seconds, cpuSeconds;
        bool ok = folder != 0;
        for (int round = 0; round < kRounds && ok; ++round) {
            view.setTemplateOffset(folder, true);
            QApplication::processEvents();
            int shown = 0;
            QElapsedTimer timer;
            const std::clock_t cpuStart = std::clock();
            timer.start();
            for (int i = 0; i < kSteps; ++i) {
                view.setTemplateOffset(folder + 32 * quint64(i), true);
                // Let the tree lay out and paint what each step shows.
                QApplication::processEvents();
                shown += view.currentModel()->rowCount() > 0 ? 1 : 0;
            }
            seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
            cpuSeconds.push_back(double(std::clock() - cpuStart) / CLOCKS_PER_SEC);
            ok = shown == kSteps && view.currentModel()->primaryOffset() == folder + 32 * (kSteps - 1);
        }
        const double wall = seconds.empty() ? 0 : median(seconds);
        std::printf("BENCH template-fat-dir-step-1000 seconds=%.4f per_step_ms=%.3f cpu_seconds=%.4f rounds=%d "
                    "entries_ok=%d\n",
                    wall, wall * 1000 / kSteps, cpuSeconds.empty() ? 0 : median(cpuSeconds), kRounds, ok ? 1 : 0);
        if (!ok)
            status = 1;
    }
    root->DeleteIfIdle();
    return status;
}

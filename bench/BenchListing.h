#pragma once

// What the listing benchmarks share: timing a whole process whose output is
// drained, and the child side that writes every entry of a volume the way
// "fls -r -p" does, one line each.

#include "CDevice.h"
#include "CEntry.h"
#include "CVolume.h"
#include "Root/CRoot.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace Bench {

// Seconds for the process to run to its end with its output drained; the
// lines (and bytes) it wrote go out. Negative on failure.
inline double TimeDrained(const QString& program, const QStringList& args, qint64* lines, qint64* bytes = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    *lines = 0;
    if (bytes)
        *bytes = 0;
    if (!process.waitForStarted())
        return -1;
    while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
        if (!process.bytesAvailable())
            process.waitForReadyRead(100);
        const QByteArray chunk = process.readAll();
        *lines += chunk.count('\n');
        if (bytes)
            *bytes += chunk.size();
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? seconds : -1;
}

// Every entry below folder as "type inode:<tab>path".
inline void WalkAsFls(CEntry* folder, const QByteArray& path, FILE* out)
{
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        const bool isFolder = child->GetAttributes() & AttrDirectory;
        const QByteArray childPath = path + child->GetDisplayName().toUtf8();
        std::fprintf(out, "%s %llu:\t%s\n", isFolder ? "d/d" : "r/r", static_cast<unsigned long long>(child->GetId()),
                     childPath.constData());
        if (isFolder)
            WalkAsFls(child, childPath + '/', out);
    }
}

// The child side for a raw image holding one volume.
inline int ListImage(const QString& image)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    if (!device || device->GetVolumeCount() != 1)
        return 1;
    WalkAsFls(device->GetVolume(0)->GetRootEntry(), QByteArray(), stdout);
    std::fflush(stdout);
    root->DeleteIfIdle();
    return 0;
}

}

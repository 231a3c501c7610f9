#pragma once

// A partitioned disk image whose ext4 volume holds one folder "big" of many
// empty files (one in ten a picture), for the benchmarks of the browser
// model and the file navigator. mkfs.ext4 -d links a folder's entries one by
// one through a linear search of the folder, so a folder of 200,000 files
// takes it the better part of an hour: the volumes are kept in a cache folder
// (BENCH_BROWSER_CACHE, else bench-browser-1 in the temporary folder) and
// made only when missing.

#include "BenchSupport.h"
#include "ExtBenchImage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace BrowserBench {

constexpr quint64 kStart = 2048;
// One file in ten is a picture.
constexpr int kPictureEvery = 10;

using Bench::Tool;

inline QString FileName(int i)
{
    return i % kPictureEvery == 0 ? QStringLiteral("photo-%1.jpg").arg(i, 6, 10, QLatin1Char('0'))
                                  : QStringLiteral("file-%1.dat").arg(i, 6, 10, QLatin1Char('0'));
}

inline qint64 VolumeBytes(int files)
{
    return (qint64(64) << 20) + qint64(files) * 768;
}

// The cached ext4 volume whose folder "big" holds files empty files; made
// when missing (under a temporary name until it is whole).
inline QString CachedVolume(const QString& cache, int files)
{
    const QString volume = cache + QStringLiteral("/volume-%1.img").arg(files);
    if (QFile::exists(volume))
        return volume;
    QTemporaryDir scratch(ExtBench::ScratchTemplate(QStringLiteral("bench-browser")));
    const QString big = scratch.filePath(QStringLiteral("tree/big"));
    if (!scratch.isValid() || !QDir().mkpath(big))
        return QString();
    for (int i = 0; i < files; ++i) {
        QFile file(big + QLatin1Char('/') + FileName(i));
        if (!file.open(QIODevice::WriteOnly))
            return QString();
    }
    const QString part = volume + QStringLiteral(".part");
    if (!ExtBench::MakeImage(scratch.filePath(QStringLiteral("tree")), part, VolumeBytes(files), files + 1000) ||
        !QFile::rename(part, volume))
        return QString();
    return volume;
}

// A disk with one partition at kStart holding the volume.
inline bool MakeDisk(const QString& volume, int files, const QString& disk)
{
    const qint64 bytes = VolumeBytes(files);
    {
        QFile file(disk);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes + (qint64(2) << 20)))
            return false;
    }
    QProcess sfdisk;
    sfdisk.start(Tool(QStringLiteral("sfdisk")), {QStringLiteral("--no-reread"), QStringLiteral("-q"), disk});
    sfdisk.write(QStringLiteral("label: dos\nstart=%1, size=%2, type=83\n").arg(kStart).arg(bytes / 512).toLatin1());
    sfdisk.closeWriteChannel();
    if (!sfdisk.waitForFinished(60000) || sfdisk.exitCode() != 0)
        return false;
    const bool placed = ExtBench::RunTool(Tool(QStringLiteral("dd")),
                                          {QStringLiteral("if=") + volume, QStringLiteral("of=") + disk,
                                           QStringLiteral("bs=1M"), QStringLiteral("seek=%1").arg(kStart * 512),
                                           QStringLiteral("oflag=seek_bytes"), QStringLiteral("conv=notrunc,sparse")});
    return placed;
}

// The inode fls knows the folder "big" by.
inline QString BigInode(const QString& disk)
{
    QProcess fls;
    fls.start(Tool(QStringLiteral("fls")), {QStringLiteral("-o"), QString::number(kStart), disk});
    fls.waitForFinished(60000);
    static const QRegularExpression line(QStringLiteral("^d/d ([0-9]+):\\tbig$"), QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(fls.readAllStandardOutput())).captured(1);
}

// The cache folder of the volumes.
inline QString CacheFolder()
{
    QString cache = qEnvironmentVariable("BENCH_BROWSER_CACHE");
    if (cache.isEmpty())
        cache = QDir::tempPath() + QStringLiteral("/bench-browser-1");
    QDir().mkpath(cache);
    return cache;
}

} // namespace BrowserBench

#pragma once

// A partitioned disk image whose ext4 volume holds one folder "big" of many
// empty files (one in ten a picture), for the benchmarks of the browser
// model and the file navigator. mkfs.ext4 -d and debugfs look a new name up
// by a linear search of the folder, and e2fsck mends a wrong entry type as
// slowly, so a big folder made by them takes up to an hour. Here the folder
// is indexed while still small, the rest is linked as FIFOs (debugfs mknod,
// which skips the look-up), the inodes are made regular files, and the entry
// types are set in the folder's blocks directly. The volumes are still kept
// in a cache folder (BENCH_BROWSER_CACHE, else bench-browser-2 in the
// temporary folder).

#include "BenchSupport.h"
#include "ExtBenchImage.h"

#include "KernelChecksums.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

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

// Files linked while the folder "big" is small and not yet indexed.
constexpr int kSeedFiles = 1000;

inline QString DebugfsOutput(const QString& image, const QString& request)
{
    QProcess debugfs;
    debugfs.start(Tool(QStringLiteral("debugfs")), {QStringLiteral("-R"), request, image});
    if (!debugfs.waitForFinished(600000) || debugfs.exitCode() != 0)
        return QString();
    return QString::fromUtf8(debugfs.readAllStandardOutput());
}

// Sets the entry type of every FIFO entry of folder's blocks to a regular
// file, keeping the block checksums of a volume with metadata checksums.
inline bool RetypeFifoEntries(const QString& image, const QString& folder)
{
    const QString stat = DebugfsOutput(image, QStringLiteral("stat ") + folder);
    const QString blockList = DebugfsOutput(image, QStringLiteral("blocks ") + folder);
    static const QRegularExpression inodeLine(QStringLiteral("Inode: ([0-9]+)"));
    static const QRegularExpression generationLine(QStringLiteral("Generation: ([0-9]+)"));
    const quint32 inode = inodeLine.match(stat).captured(1).toUInt();
    const quint32 generation = generationLine.match(stat).captured(1).toUInt();
    const QStringList blocks = blockList.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QFile file(image);
    if (inode == 0 || blocks.isEmpty() || !file.open(QIODevice::ReadWrite) || !file.seek(1024))
        return false;
    const QByteArray super = file.read(1024);
    if (super.size() != 1024)
        return false;
    const auto* sb = reinterpret_cast<const uchar*>(super.constData());
    const quint32 blockSize = 1024u << qFromLittleEndian<quint32>(sb + 24);
    const bool checksums = qFromLittleEndian<quint32>(sb + 0x64) & 0x400;
    quint32 seed = qFromLittleEndian<quint32>(sb + 0x60) & 0x2000 ? qFromLittleEndian<quint32>(sb + 0x270)
                                                                   : CalcCrc32c(~0u, sb + 0x68, 16);
    uchar number[4];
    qToLittleEndian(inode, number);
    seed = CalcCrc32c(seed, number, 4);
    qToLittleEndian(generation, number);
    seed = CalcCrc32c(seed, number, 4);
    constexpr uchar kFifo = 5, kRegular = 1;
    for (const QString& text : blocks) {
        const qint64 at = text.toLongLong() * blockSize;
        QByteArray block;
        if (!file.seek(at) || (block = file.read(blockSize)).size() != int(blockSize))
            return false;
        auto* bytes = reinterpret_cast<uchar*>(block.data());
        bool changed = false;
        for (quint32 pos = 0; pos + 8 <= blockSize;) {
            const quint16 length = qFromLittleEndian<quint16>(bytes + pos + 4);
            if (length < 8 || pos + length > blockSize)
                break;
            if (qFromLittleEndian<quint32>(bytes + pos) != 0 && bytes[pos + 7] == kFifo) {
                bytes[pos + 7] = kRegular;
                changed = true;
            }
            pos += length;
        }
        if (!changed)
            continue;
        const quint32 tail = blockSize - 12;
        if (checksums && qFromLittleEndian<quint32>(bytes + tail) == 0 && bytes[tail + 7] == 0xDE)
            qToLittleEndian(CalcCrc32c(seed, bytes, tail), bytes + tail + 8);
        if (!file.seek(at) || file.write(block) != block.size())
            return false;
    }
    return true;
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
    const int seeded = qMin(files, kSeedFiles);
    for (int i = 0; i < seeded; ++i) {
        QFile file(big + QLatin1Char('/') + FileName(i));
        if (!file.open(QIODevice::WriteOnly))
            return QString();
    }
    const QString part = volume + QStringLiteral(".part");
    const QString e2fsck = Tool(QStringLiteral("e2fsck"));
    if (!ExtBench::MakeImage(scratch.filePath(QStringLiteral("tree")), part, VolumeBytes(files), files + 1000))
        return QString();
    {
        // Exit code 1: the folders were indexed.
        QProcess index;
        index.setStandardOutputFile(QProcess::nullDevice());
        index.start(e2fsck, {QStringLiteral("-fyD"), part});
        if (!index.waitForFinished(600000) || index.exitStatus() != QProcess::NormalExit || index.exitCode() > 1)
            return QString();
    }
    if (files > seeded) {
        QStringList requests{QStringLiteral("cd big")};
        for (int i = seeded; i < files; ++i)
            requests << QStringLiteral("mknod %1 p").arg(FileName(i));
        if (!ExtBench::RunDebugfs(part, requests, scratch.filePath(QStringLiteral("link.txt"))))
            return QString();
        // "ls -p" rows: /inode/mode/uid/gid/name/size/
        requests.clear();
        const QStringList rows = DebugfsOutput(part, QStringLiteral("ls -p big")).split(QLatin1Char('\n'));
        for (const QString& row : rows) {
            const QStringList fields = row.split(QLatin1Char('/'));
            if (fields.size() > 2 && fields[2].startsWith(QLatin1String("010")))
                requests << QStringLiteral("sif <%1> mode 0100644").arg(fields[1]);
        }
        if (requests.size() != files - seeded ||
            !ExtBench::RunDebugfs(part, requests, scratch.filePath(QStringLiteral("mode.txt"))) ||
            !RetypeFifoEntries(part, QStringLiteral("big")))
            return QString();
    }
    // Whole and consistent, or not kept.
    if (!ExtBench::RunTool(e2fsck, {QStringLiteral("-fn"), part}) || !QFile::rename(part, volume))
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
        cache = QDir::tempPath() + QStringLiteral("/bench-browser-2");
    QDir().mkpath(cache);
    return cache;
}

} // namespace BrowserBench

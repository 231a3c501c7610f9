#pragma once

// The ext4 images of the Ext benchmarks: a tree of folders and files written
// here, turned into an image by mkfs.ext4, and changed by debugfs where a
// benchmark needs deleted entries.

#include "BenchSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <functional>

namespace ExtBench {

using Bench::Tool;

// A template for a QTemporaryDir holding many small files: in /dev/shm when it
// is there, as a disk file system mounted with discard takes minutes to remove
// 100,000 files.
inline QString ScratchTemplate(const QString& name)
{
    const QString shm = QStringLiteral("/dev/shm");
    return (QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm : QDir::tempPath()) + QLatin1Char('/')
           + name + QStringLiteral("-XXXXXX");
}

inline QString FolderName(int folder) { return QStringLiteral("folder-%1").arg(folder, 3, 10, QLatin1Char('0')); }

inline QString FileName(int file) { return QStringLiteral("file-%1.dat").arg(file, 4, 10, QLatin1Char('0')); }

// folders folders of files files each; content(folder, file) gives a file's bytes.
inline bool MakeTree(const QString& root, int folders, int files,
                     const std::function<QByteArray(int, int)>& content)
{
    for (int f = 0; f < folders; ++f) {
        const QString folder = root + QLatin1Char('/') + FolderName(f);
        if (!QDir().mkpath(folder))
            return false;
        for (int i = 0; i < files; ++i) {
            QFile file(folder + QLatin1Char('/') + FileName(i));
            const QByteArray bytes = content(f, i);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                return false;
        }
    }
    return true;
}

inline bool RunTool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    return process.waitForFinished(1800000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

// An ext4 image of bytes bytes with room for inodes inodes, filled from tree.
inline bool MakeImage(const QString& tree, const QString& image, qint64 bytes, int inodes)
{
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes))
        return false;
    file.close();
    return RunTool(Tool(QStringLiteral("mkfs.ext4")), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-N"),
                                                       QString::number(inodes), QStringLiteral("-d"), tree, image});
}

// Runs the debugfs requests (one a line) on the image, writable.
inline bool RunDebugfs(const QString& image, const QStringList& requests, const QString& scriptPath)
{
    QFile script(scriptPath);
    if (!script.open(QIODevice::WriteOnly) || script.write(requests.join(QLatin1Char('\n')).toUtf8() + '\n') < 0)
        return false;
    script.close();
    return RunTool(Tool(QStringLiteral("debugfs")), {QStringLiteral("-w"), QStringLiteral("-f"), scriptPath, image});
}

} // namespace ExtBench

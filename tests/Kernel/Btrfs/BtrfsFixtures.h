#pragma once

// Btrfs images made by tests/fixtures/make_btrfs_fixtures.sh (once per build
// folder) with the trees they were made from, the volume of an image opened
// through the kernel, and btrfs-progs as a cross-check. The tree walk and the
// scan job come from the XFS fixtures, which work on any volume.

#include "../XFS/XfsFixtures.h"

#include "FS/Btrfs/CEntryBtrFS.h"
#include "FS/Btrfs/CVolumeBtrFS.h"

#include <QProcess>

namespace BtrfsFixtures {

using XfsFixtures::Find;
using XfsFixtures::Md5;
using XfsFixtures::ReadEntry;
using XfsFixtures::ReadFile;
using XfsFixtures::RunScan;
using XfsFixtures::SourceTree;
using XfsFixtures::VolumeTree;

// One line per entry, for readable failures.
inline std::string Lines(const QStringList& lines) { return lines.join(QLatin1Char('\n')).toStdString(); }

inline QString Dir() { return QCoreApplication::applicationDirPath() + QStringLiteral("/fixtures/btrfs"); }

inline QString Image(const QString& name)
{
    return FsFixtures::ScriptImage(Dir(), QStringLiteral(TEST_SOURCE_DIR "/fixtures/make_btrfs_fixtures.sh"), name, 900000);
}

inline QString Tree(const QString& name) { return Dir() + QLatin1Char('/') + name + QStringLiteral(".tree"); }

// Skips the test when btrfs-progs is missing (fails under CI) or the image
// could not be made (the loop image needs a loop mount as root).
#define BTRFS_REQUIRE_IMAGE(path, name)                                                                         \
    TOOLKIT_REQUIRE_TOOL("mkfs.btrfs", "btrfs-progs");                                                         \
    const QString path = BtrfsFixtures::Image(QString::fromLatin1(name));                                     \
    TOOLKIT_REQUIRE(!path.isEmpty(), std::string(name) + ".img could not be made (see make_btrfs_fixtures.sh)")

// The first Btrfs volume of an image, opened as a raw image device.
using Opened = FsFixtures::OpenedVolume<CVolumeBtrFS>;

// What btrfs restore wrote of the image, in the tree's line form, and
// whether it ran to a clean end; a restore that crashed or failed says how
// (what it wrote before is then no answer to compare with).
struct Restored {
    bool clean = false;
    QString failure;
    QStringList tree;
};

inline Restored RestoredTree(const QString& image, const QString& target, const QStringList& options = {})
{
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    Restored restored;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(FsFixtures::FindTool(QStringLiteral("btrfs")),
                  QStringList{QStringLiteral("restore")} << options << image << target);
    if (!process.waitForStarted(5000)) {
        restored.failure = QStringLiteral("btrfs did not start");
        return restored;
    }
    const bool ended = process.waitForFinished(120000);
    if (!ended) {
        process.kill();
        process.waitForFinished(1000);
    }
    const QString said = QString::fromLocal8Bit(process.readAll()).trimmed().right(400);
    if (!ended)
        restored.failure = QStringLiteral("btrfs restore did not end in two minutes");
    else if (process.exitStatus() != QProcess::NormalExit)
        restored.failure = QStringLiteral("btrfs restore crashed: %1").arg(said);
    else if (process.exitCode() != 0)
        restored.failure = QStringLiteral("btrfs restore ended with %1: %2").arg(process.exitCode()).arg(said);
    restored.clean = restored.failure.isEmpty();
    restored.tree = SourceTree(target);
    return restored;
}

// An image held in memory (to be changed before it is opened).
using Copy = FsFixtures::VolumeCopy<CVolumeBtrFS>;

// Debian's forensics sample (folders ending in "2" deleted), decompressed
// into the build folder; empty when the package is not installed.
inline QString ForensicsImage()
{
    const QString source = QStringLiteral("/usr/share/forensics-samples/fs.btrfs.xz");
    if (!QFileInfo::exists(source))
        return QString();
    const QString target = Dir() + QStringLiteral("/forensics.img");
    if (QFileInfo::exists(target))
        return target;
    QDir().mkpath(Dir());
    const QString temp = target + QStringLiteral(".%1").arg(QCoreApplication::applicationPid());
    const QByteArray data = FsFixtures::RunTool(QStringLiteral("xz"), {QStringLiteral("-dc"), source}, 600000);
    QFile file(temp);
    if (data.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return QString();
    file.close();
    if (!QFile::rename(temp, target))
        QFile::remove(temp);
    return QFileInfo::exists(target) ? target : QString();
}

inline QString ForensicsOriginals() { return QStringLiteral("/usr/share/forensics-samples/original-files"); }

// Every entry under folder, as "path" lines ("path/" for folders), sorted.
inline QStringList Paths(CEntry* folder, const QString& prefix = QString(), int depth = 0)
{
    QStringList lines;
    for (int i = 0; folder && depth < 64 && i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        const QString path = prefix + child->GetDisplayName();
        if (child->GetAttributes() & AttrDirectory) {
            lines << path + QLatin1Char('/');
            lines << Paths(child, path + QLatin1Char('/'), depth + 1);
        } else {
            lines << path;
        }
    }
    lines.sort();
    return lines;
}

} // namespace BtrfsFixtures

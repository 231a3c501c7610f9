#pragma once

// JFS images made by tests/fixtures/make_jfs_fixtures.sh (once per build
// folder) with the trees they were made from, jfs_debugfs as an oracle, the
// volume of an image opened through the kernel, a writable copy in memory,
// and the volume scan that builds its tree. The tree helpers are the XFS
// family's (they walk any volume).

#include "../XFS/XfsFixtures.h"

#include "FS/JFS/CEntryJFS.h"
#include "FS/JFS/CVolumeJFS.h"

#include <QProcess>

namespace JfsFixtures {

inline QString Dir() { return QCoreApplication::applicationDirPath() + QStringLiteral("/fixtures/jfs"); }

inline QString Image(const QString& name)
{
    return FsFixtures::ScriptImage(Dir(), QStringLiteral(TEST_SOURCE_DIR "/fixtures/make_jfs_fixtures.sh"), name);
}

inline QString Tree(const QString& name) { return Dir() + QLatin1Char('/') + name + QStringLiteral(".tree"); }

#define JFS_REQUIRE_IMAGE(path, name)                                                                           \
    TOOLKIT_REQUIRE_TOOL("jfs_mkfs", "jfsutils");                                                              \
    const QString path = JfsFixtures::Image(QString::fromLatin1(name));                                       \
    TOOLKIT_REQUIRE(!path.isEmpty(), std::string(name) + ".img could not be made (see make_jfs_fixtures.sh)")

// jfs_debugfs running the commands on the image (each answered, then quit).
inline QString Debugfs(const QString& image, const QString& commands)
{
    QProcess process;
    process.start(FsFixtures::FindTool(QStringLiteral("jfs_debugfs")), {image});
    if (!process.waitForStarted(10000))
        return QString();
    process.write((commands + QStringLiteral("\nq\n")).toUtf8());
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The names and inode numbers of a folder as jfs_debugfs lists them.
inline QMap<QString, quint64> DebugfsDir(const QString& image, quint64 inode)
{
    QMap<QString, quint64> names;
    static const QRegularExpression line(QStringLiteral("^(\\d+)\\t(.+)$"));
    for (const QString& text : Debugfs(image, QStringLiteral("dir %1").arg(inode)).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch())
            names.insert(m.captured(2), m.captured(1).toULongLong());
    }
    return names;
}

using Opened = FsFixtures::OpenedVolume<CVolumeJFS>;

using Copy = FsFixtures::VolumeCopy<CVolumeJFS>;

// The source tree's lines as the volume must show them: the populator gives
// hole.bin a hole of two blocks after its first block.
inline QStringList ExpectedTree(const QString& name)
{
    QStringList lines = XfsFixtures::SourceTree(Tree(name));
    const QByteArray source = XfsFixtures::ReadFile(Tree(name) + QStringLiteral("/hole.bin"));
    if (!source.isEmpty()) {
        const QByteArray holed = source.left(4096) + QByteArray(8192, '\0') + source.mid(4096);
        for (QString& line : lines)
            if (line.startsWith(QLatin1String("r hole.bin ")))
                line = QStringLiteral("r hole.bin %1 %2").arg(holed.size()).arg(QString::fromLatin1(
                                                                                    XfsFixtures::Md5(holed)));
        lines.sort();
    }
    return lines;
}

inline CVolumeJFS* Scanned(CRoot* root, CVolumeJFS* volume)
{
    return volume && XfsFixtures::RunScan(root, volume) ? volume : nullptr;
}

} // namespace JfsFixtures

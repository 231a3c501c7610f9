#pragma once

// XFS images made by tests/fixtures/make_xfs_fixtures.sh (once per build
// folder), the tree they were made from, xfs_db and xfs_ncheck as oracles,
// the volume of an image opened through the kernel, and the volume scan that
// builds its tree.

#include "../Ext/ExtWipeSupport.h"
#include "../ScanJobSupport.h"
#include "../VolumeFixtures.h"

#include "FS/XFS/CEntryXFS.h"
#include "FS/XFS/CVolumeXFS.h"
#include "Thread_ScanVolume.h"

#include "TestUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <unistd.h>

namespace XfsFixtures {

inline QString Dir() { return QCoreApplication::applicationDirPath() + QStringLiteral("/fixtures/xfs"); }

inline QString Image(const QString& name)
{
    return FsFixtures::ScriptImage(Dir(), QStringLiteral(TEST_SOURCE_DIR "/fixtures/make_xfs_fixtures.sh"), name);
}

// Skips the test when xfsprogs is missing (fails under CI) or the image could
// not be made (the B+tree and dirty-log images need a loop mount as root).
#define XFS_REQUIRE_IMAGE(path, name)                                                                           \
    TOOLKIT_REQUIRE_TOOL("mkfs.xfs", "xfsprogs");                                                              \
    const QString path = XfsFixtures::Image(QString::fromLatin1(name));                                       \
    TOOLKIT_REQUIRE(!path.isEmpty(), std::string(name) + ".img could not be made (see make_xfs_fixtures.sh)")

inline QString Tree() { return Dir() + QStringLiteral("/tree"); }

using FsFixtures::Child;
using FsFixtures::Find;
using FsFixtures::Md5;
using FsFixtures::ReadEntry;
using FsFixtures::ReadFile;

// xfs_db -r running the commands on the image, in UTC.
inline QString XfsDb(const QString& image, const QStringList& commands)
{
    QStringList args{QStringLiteral("-r")};
    for (const QString& command : commands)
        args << QStringLiteral("-c") << command;
    args << image;
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "UTC");
    const QString output = QString::fromUtf8(FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("xfs_db")), args));
    qputenv("TZ", zone);
    return output;
}

using Opened = FsFixtures::OpenedVolume<CVolumeXFS>;

using Copy = FsFixtures::VolumeCopy<CVolumeXFS>;

// Runs the volume scan job to its end; false when it did not end.
inline bool RunScan(cRoot* root, CVolume* volume)
{
    Q_UNUSED(root);
    return ScanJob::Run(volume);
}

// "d path", "l path size" and "r path size md5" lines of a volume's tree
// (live entries only), sorted; ids by path into ids when given.
inline void Walk(CEntry* folder, const QString& prefix, QStringList* lines, QMap<QString, quint64>* ids, int depth = 0)
{
    if (depth > 64)
        return;
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        const QString path = prefix + child->GetDisplayName();
        const quint32 attributes = child->GetAttributes();
        if (attributes & AttrDeleted)
            continue;
        if (ids)
            ids->insert(path, child->GetId());
        if (attributes & AttrDirectory) {
            *lines << QStringLiteral("d ") + path;
            Walk(child, path + QLatin1Char('/'), lines, ids, depth + 1);
        } else if (attributes & AttrLink) {
            *lines << QStringLiteral("l %1 %2").arg(path).arg(child->GetTotalSize());
        } else {
            *lines << QStringLiteral("r %1 %2 %3").arg(path).arg(child->GetTotalSize()).arg(
                          QString::fromLatin1(Md5(ReadEntry(child))));
        }
    }
}

inline QStringList VolumeTree(CVolume* volume, QMap<QString, quint64>* ids = nullptr)
{
    QStringList lines;
    Walk(volume->GetRootEntry(), QString(), &lines, ids);
    lines.sort();
    return lines;
}

// The same lines of a folder of the host.
inline QStringList SourceTree(const QString& root)
{
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString full = it.next();
        const QFileInfo info(full);
        const QString path = QDir(root).relativeFilePath(full);
        if (info.isSymLink()) {
            char target[4096];
            const ssize_t length = readlink(QFile::encodeName(full).constData(), target, sizeof target);
            lines << QStringLiteral("l %1 %2").arg(path).arg(qMax<ssize_t>(length, 0));
        } else if (info.isDir()) {
            lines << QStringLiteral("d ") + path;
        } else {
            const QString md5 = QString::fromLatin1(Md5(ReadFile(full)));
            lines << QStringLiteral("r %1 %2 %3").arg(path).arg(info.size()).arg(md5);
        }
    }
    lines.sort();
    return lines;
}

// xfs_ncheck's inode of every path (folders without their "/.").
inline QMap<QString, quint64> NcheckIds(const QString& image)
{
    QMap<QString, quint64> ids;
    const QString output = QString::fromUtf8(
        FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("xfs_ncheck")), {image}));
    static const QRegularExpression line(QStringLiteral("^\\s*(\\d+)\\s+(.*)$"));
    for (const QString& text : output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        QString path = m.captured(2);
        if (path.endsWith(QLatin1String("/.")))
            path.chop(2);
        ids.insert(path, m.captured(1).toULongLong());
    }
    return ids;
}

} // namespace XfsFixtures

#pragma once

// The member images of the committed ZFS pools (tests/fixtures/zfs, made by
// tests/fixtures/make_zfs_fixtures.sh): fxmirror9 and fxmirror12 with two
// disks, fxraidz9 and fxraidz12 with three, at sector shifts 9 and 12.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace ZfsFixtures {

inline QString Dir()
{
    return QStringLiteral(TEST_SOURCE_DIR "/fixtures/zfs/");
}

// Member index of a pool, unpacked; null when xz failed.
inline QByteArray Member(const QString& pool, int index)
{
    QProcess xz;
    xz.start(QStringLiteral("xz"), {QStringLiteral("-dc"), Dir() + QStringLiteral("%1-%2.img.xz").arg(pool).arg(index)});
    if (!xz.waitForStarted(5000))
        return QByteArray();
    xz.closeWriteChannel();
    if (!xz.waitForFinished(120000) || xz.exitStatus() != QProcess::NormalExit || xz.exitCode() != 0)
        return QByteArray();
    return xz.readAllStandardOutput();
}

// The member written into dir as an image file; empty when that failed.
inline QString MemberFile(const QTemporaryDir& dir, const QString& pool, int index)
{
    const QByteArray bytes = Member(pool, index);
    if (bytes.isEmpty())
        return QString();
    const QString path = dir.filePath(QStringLiteral("%1-%2.img").arg(pool).arg(index));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

} // namespace ZfsFixtures

#pragma once

// The member images of the committed ZFS pools (tests/fixtures/zfs, made by
// tests/fixtures/make_zfs_fixtures.sh): fxmirror9 and fxmirror12 with two
// disks, fxraidz9 and fxraidz12 with three, at sector shifts 9 and 12; and
// fxtree9 and fxtree12, mirrors of two disks holding a tree of files, folders
// and links (tests/fixtures/make_zfs_tree_fixture.sh). The pool "fxchild",
// one disk with a child dataset mounted outside the pool, is written at test
// time by tests/fixtures/zfs_write_pool.py.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstring>
#include <functional>

namespace ZfsFixtures {

inline QString Dir()
{
    return QStringLiteral(TEST_SOURCE_DIR "/fixtures/zfs/");
}

// Member index of a pool unpacked into path. xz writes into the file itself,
// leaving the long zero runs of a member as holes: several times quicker than
// taking 64 MiB through a pipe.
inline bool Unpack(const QString& pool, int index, const QString& path)
{
    QProcess xz;
    xz.setStandardOutputFile(path);
    xz.start(QStringLiteral("xz"), {QStringLiteral("-dc"), Dir() + QStringLiteral("%1-%2.img.xz").arg(pool).arg(index)});
    if (!xz.waitForStarted(5000))
        return false;
    xz.closeWriteChannel();
    return xz.waitForFinished(120000) && xz.exitStatus() == QProcess::NormalExit && xz.exitCode() == 0;
}

// Member index of a pool, unpacked; null when xz failed.
inline QByteArray Member(const QString& pool, int index)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("member.img"));
    QFile file(path);
    if (!dir.isValid() || !Unpack(pool, index, path) || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The member written into dir as an image file; empty when that failed. edit,
// when given, may change the member's bytes first (its size stays): only the
// pages it changed are written over the unpacked file.
inline QString MemberFile(const QTemporaryDir& dir, const QString& pool, int index,
                          const std::function<void(QByteArray&)>& edit = {})
{
    const QString path = dir.filePath(QStringLiteral("%1-%2.img").arg(pool).arg(index));
    if (!Unpack(pool, index, path))
        return QString();
    if (!edit)
        return path;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return QString();
    const QByteArray sound = file.readAll();
    QByteArray edited = sound;
    edit(edited);
    if (sound.isEmpty() || edited.size() != sound.size())
        return QString();
    const int page = 4096;
    for (int at = 0; at < sound.size(); at += page) {
        const int length = qMin(page, sound.size() - at);
        if (memcmp(sound.constData() + at, edited.constData() + at, size_t(length)) == 0)
            continue;
        if (!file.seek(at) || file.write(edited.constData() + at, length) != length)
            return QString();
    }
    return path;
}

// The pool "fxchild" written into dir as fxchild.img, with its manifest beside
// it (fxchild.img.manifest); empty when that failed.
inline QString WrittenPool(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("fxchild.img"));
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral(TEST_SOURCE_DIR "/fixtures/zfs_write_pool.py"), path});
    if (!python.waitForStarted(5000))
        return QString();
    python.closeWriteChannel();
    if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return QString();
    return path;
}

// The sample file the fixture script wrote into every dataset.
inline QByteArray SampleFile()
{
    QByteArray b;
    for (int chunk = 0; chunk < 96; ++chunk) {
        for (int line = 0; line < 40; ++line)
            b += QByteArray::number(chunk * 40 + line).rightJustified(8, '0') + " quick brown fox jumps over the lazy dog.\n";
        b += QByteArray(4096 - 2000, '\0');
    }
    return b;
}

// The pool device ("Virtual ZFS") the root assembled, null when none.
template <typename Root>
auto PoolDevice(Root* root) -> decltype(root->GetDevice(0))
{
    for (int i = 0; i < root->GetDeviceCount(); ++i)
        if (root->GetDevice(i)->GetBiosName() == QLatin1String("Virtual ZFS"))
            return root->GetDevice(i);
    return nullptr;
}

} // namespace ZfsFixtures

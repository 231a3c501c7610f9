#pragma once

// Disk images for the recognition tests: the ones tests/fixtures/make_fixtures.sh
// builds with the distribution's mkfs tools (once per build folder), those of
// the other fixture scripts, a volume a tool makes on a file of a size, the
// public superblock samples beside the checkout, and blkid as the second opinion.

#include "TestUtil.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

// Writers for synthesized structures.
namespace FsBytes {

inline void PutLE(QByteArray& b, int at, quint64 value, int size)
{
    for (int i = 0; i < size; ++i)
        b[at + i] = char((value >> (8 * i)) & 0xFF);
}

inline void PutBE(QByteArray& b, int at, quint64 value, int size)
{
    for (int i = 0; i < size; ++i)
        b[at + i] = char((value >> (8 * (size - 1 - i))) & 0xFF);
}

inline void PutText(QByteArray& b, int at, const char* text, int size)
{
    for (int i = 0; i < size; ++i)
        b[at + i] = text[i];
}

} // namespace FsBytes

namespace FsFixtures {

// Runs a program to its end; its standard output, or a null array when it
// could not run or failed.
inline QByteArray RunTool(const QString& program, const QStringList& args, int timeoutMs = 120000)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(5000))
        return QByteArray();
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(1000);
        return QByteArray();
    }
    QByteArray output = process.readAllStandardOutput();
    if (output.isNull())
        output = QByteArray("");
    return output;
}

inline QString FindTool(const QString& name)
{
    return QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
}

// Folder of the built images; empty when the script could not run.
inline QString ImageDir()
{
    static const QString dir = [] {
        const QString out = QCoreApplication::applicationDirPath() + QStringLiteral("/fixtures");
        const QString script = QStringLiteral(TEST_SOURCE_DIR "/fixtures/make_fixtures.sh");
        if (RunTool(QStringLiteral("bash"), {script, out}, 600000).isNull())
            return QString();
        return out;
    }();
    return dir;
}

// Path of a built image, or empty when it was left out.
inline QString Image(const QString& name)
{
    const QString dir = ImageDir();
    if (dir.isEmpty())
        return QString();
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".img");
    return QFileInfo::exists(path) ? path : QString();
}

// Path of name in the build folder's folder, which the fixture script
// (tests/fixtures/script) fills the first time a test of the program asks;
// empty when the script failed or did not make it. The scripts keep what
// they made while they are unchanged, so a folder is built once per build.
inline QString ScriptFixture(const char* script, const QString& name,
                             const QString& folder = QStringLiteral("fixtures"))
{
    static QMutex mutex;
    static QHash<QString, QString> dirs;
    QMutexLocker lock(&mutex);
    const QString key = QLatin1String(script) + QLatin1Char(' ') + folder;
    auto dir = dirs.find(key);
    if (dir == dirs.end()) {
        const QString out = QCoreApplication::applicationDirPath() + QLatin1Char('/') + folder;
        const QString path = QStringLiteral(TEST_SOURCE_DIR "/fixtures/") + QLatin1String(script);
        dir = dirs.insert(key, RunTool(QStringLiteral("bash"), {path, out}, 600000).isNull() ? QString() : out);
    }
    const QString path = *dir + QLatin1Char('/') + name;
    return !dir->isEmpty() && QFileInfo::exists(path) ? path : QString();
}

// The bytes a tool makes of a file of that many bytes (none for a tool that
// makes its own: 0), the file's path standing for IMAGE in the arguments;
// empty when the tool is missing or fails.
inline QByteArray MadeImage(const QString& program, const QStringList& arguments, quint64 bytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v.img"));
    QFile file(path);
    if (bytes && (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(bytes))))
        return QByteArray();
    file.close();
    QStringList args = arguments;
    for (QString& a : args)
        a.replace(QStringLiteral("IMAGE"), path);
    if (RunTool(program, args, 120000).isNull())
        return QByteArray();
    QFile made(path);
    return made.open(QIODevice::ReadOnly) ? made.readAll() : QByteArray();
}

// The util-linux sample of that name, decompressed into the build folder;
// empty when the shared test data or xz is absent.
inline QString PublicSample(const QString& name)
{
    const QString shared = TestUtil::SharedTestDataDir();
    if (shared.isEmpty())
        return QString();
    const QString source = shared + QStringLiteral("/util-linux/") + name + QStringLiteral(".img.xz");
    if (!QFileInfo::exists(source))
        return QString();
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/fixtures/public");
    QDir().mkpath(dir);
    const QString target = dir + QLatin1Char('/') + name + QStringLiteral(".img");
    if (QFileInfo::exists(target))
        return target;
    const QByteArray data = RunTool(QStringLiteral("xz"), {QStringLiteral("-dc"), source});
    if (data.isEmpty())
        return QString();
    // Written under a private name first: other test programs may read it.
    const QString temp = target + QStringLiteral(".%1").arg(QCoreApplication::applicationPid());
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return QString();
    file.close();
    if (!QFile::rename(temp, target)) {
        QFile::remove(temp);
        if (!QFileInfo::exists(target))
            return QString();
    }
    return target;
}

// Bytes from offset; shorter at the end of the file, empty when unreadable.
inline QByteArray ReadAt(const QString& path, qint64 offset, qint64 length)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return QByteArray();
    return file.read(length);
}

// blkid's low-level probe of a file as KEY=value pairs; empty when blkid is
// absent or finds nothing.
inline QMap<QString, QString> BlkidProbe(const QString& path)
{
    QMap<QString, QString> values;
    const QString blkid = FindTool(QStringLiteral("blkid"));
    if (blkid.isEmpty())
        return values;
    const QByteArray output = RunTool(blkid, {QStringLiteral("-p"), QStringLiteral("-o"), QStringLiteral("export"), path});
    for (const QByteArray& line : output.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return values;
}

} // namespace FsFixtures

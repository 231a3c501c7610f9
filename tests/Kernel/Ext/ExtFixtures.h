#pragma once

// Ext images made by tests/fixtures/make_ext_fixtures.sh (once per build
// folder), the tree they were made from, debugfs as the oracle, and the Ext
// volume of an image opened through the kernel.

#include "../VolumeFixtures.h"

#include "FS/Ext/CEntryExt234.h"
#include "FS/Ext/CVolumeExt234.h"

#include "TestUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryFile>

namespace ExtFixtures {

inline QString Dir() { return QCoreApplication::applicationDirPath() + QStringLiteral("/fixtures/ext"); }

inline QString Image(const QString& name)
{
    return FsFixtures::ScriptImage(Dir(), QStringLiteral(TEST_SOURCE_DIR "/fixtures/make_ext_fixtures.sh"), name, 300000);
}

// Skips the test when e2fsprogs is missing (fails under CI) or the image could not be made.
#define EXT_REQUIRE_IMAGE(path, name)                                                                           \
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");                                                            \
    const QString path = ExtFixtures::Image(QStringLiteral(name));                                             \
    TOOLKIT_REQUIRE(!path.isEmpty(), name ".img could not be made (see make_ext_fixtures.sh)")

// The tree the images were made from.
inline QString Tree() { return Dir() + QStringLiteral("/tree"); }

using FsFixtures::Md5;
using FsFixtures::ReadFile;

// The output of debugfs running the requests (one per line) on the image.
inline QString Debugfs(const QString& image, const QStringList& requests)
{
    QTemporaryFile file;
    if (!file.open())
        return QString();
    file.write(requests.join(QLatin1Char('\n')).toUtf8() + '\n');
    file.flush();
    const QString debugfs = FsFixtures::FindTool(QStringLiteral("debugfs"));
    return QString::fromUtf8(FsFixtures::RunTool(debugfs, {QStringLiteral("-f"), file.fileName(), image}));
}

inline QString DebugfsOne(const QString& image, const QString& request) { return Debugfs(image, {request}); }

struct Listed {
    quint64 inode;
    quint32 mode;
    QString name;
    quint64 size;
    bool operator<(const Listed& o) const { return name < o.name || (name == o.name && inode < o.inode); }
    bool operator==(const Listed& o) const
    {
        return inode == o.inode && mode == o.mode && name == o.name && size == o.size;
    }
};

inline void PrintTo(const Listed& l, std::ostream* os)
{
    *os << l.name.toStdString() << " #" << l.inode << " mode " << std::oct << l.mode << std::dec << " size " << l.size;
}

// "ls -p" of each folder: the regular files and folders it holds, without
// "." and "..", sorted by name.
inline QMap<QString, QVector<Listed>> ListFolders(const QString& image, const QStringList& folders)
{
    QStringList requests;
    for (const QString& folder : folders)
        requests << QStringLiteral("ls -p \"%1\"").arg(folder);
    const QString output = Debugfs(image, requests);
    QMap<QString, QVector<Listed>> listings;
    QString current;
    const QRegularExpression line(QStringLiteral("^/(\\d+)/(\\d+)/\\d+/\\d+/(.*)/(\\d*)/$"));
    for (const QString& text : output.split(QLatin1Char('\n'))) {
        if (text.startsWith(QLatin1String("debugfs: ls -p "))) {
            current = text.mid(15);
            current.remove(QLatin1Char('"'));
            listings[current];
            continue;
        }
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        const quint32 mode = m.captured(2).toUInt(nullptr, 8);
        const QString name = m.captured(3);
        const quint32 type = mode >> 12;
        if (name == QLatin1String(".") || name == QLatin1String("..") || (type != 04 && type != 010))
            continue;
        listings[current].append({m.captured(1).toULongLong(), mode, name, m.captured(4).toULongLong()});
    }
    for (auto& list : listings)
        std::sort(list.begin(), list.end());
    return listings;
}

using Opened = FsFixtures::OpenedVolume<CVolumeExt234>;

// The same over a copy in memory, for images a test changes first.
using InMemory = FsFixtures::OpenedVolume<CVolumeExt234>;

using FsFixtures::Child;
using FsFixtures::Find;
using FsFixtures::ReadEntry;

// The inode's record position from "imap": block and offset.
inline qint64 ImapPosition(const QString& image, const QString& path, quint32 blockSize)
{
    const QString output = DebugfsOne(image, QStringLiteral("imap \"%1\"").arg(path));
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("located at block (\\d+), offset 0x([0-9a-f]+)")).match(output);
    return m.hasMatch() ? qint64(m.captured(1).toLongLong() * blockSize + m.captured(2).toLongLong(nullptr, 16)) : -1;
}

// Values of "Name: value" lines of dumpe2fs -h.
inline QMap<QString, QString> SuperblockFields(const QString& image)
{
    QMap<QString, QString> fields;
    const QString dumpe2fs = FsFixtures::FindTool(QStringLiteral("dumpe2fs"));
    const QString output = QString::fromUtf8(FsFixtures::RunTool(dumpe2fs, {QStringLiteral("-h"), image}));
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0)
            fields.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    return fields;
}

} // namespace ExtFixtures

#pragma once

// HFS+ volumes made by the tests' own writer (tests/fixtures/make_hfs_image.py,
// once per build folder), The Sleuth Kit as the oracle, and the volume of an image
// opened through the kernel.

#include "../Ext/ExtWipeSupport.h"
#include "../ScanJobSupport.h"
#include "../VolumeFixtures.h"

#include "FS/HFS/CEntryHFS.h"
#include "FS/HFS/CVolumeHFS.h"

#include "TestUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

namespace HfsFixtures {

inline QString Dir() { return QCoreApplication::applicationDirPath() + QStringLiteral("/fixtures/hfs"); }

// Path of a writer-made image ("basic"), made on first use; empty when it could not be made.
inline QString Image(const QString& mode, const QStringList& arguments = {})
{
    const QString path = Dir() + QLatin1Char('/') + mode + arguments.join(QLatin1Char('-')) + QStringLiteral(".img");
    if (QFileInfo::exists(path))
        return path;
    QDir().mkpath(Dir());
    // Tests run in parallel: each writes its own copy and the first rename
    // wins, so nobody opens an image half written.
    const QString partial = path + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
    const QString script = QStringLiteral(TEST_SOURCE_DIR "/fixtures/make_hfs_image.py");
    if (FsFixtures::RunTool(QStringLiteral("python3"), QStringList{script, partial, mode} + arguments, 600000).isNull()) {
        QFile::remove(partial);
        return QString();
    }
    if (!QFile::rename(partial, path))
        QFile::remove(partial);
    return QFileInfo::exists(path) ? path : QString();
}

using FsFixtures::Child;
using FsFixtures::Md5;
using FsFixtures::ReadEntry;
using FsFixtures::ReadFile;

struct Listed {
    QString path;      // names joined by "/", each name as stored ("/" kept inside a name as ":")
    quint64 inode;
    bool folder;
    bool operator<(const Listed& o) const { return path < o.path; }
    bool operator==(const Listed& o) const { return path == o.path && inode == o.inode && folder == o.folder; }
};

inline void PrintTo(const Listed& l, std::ostream* os)
{
    *os << l.path.toStdString() << " #" << l.inode << (l.folder ? " (folder)" : "");
}

// "fls -r -p": every live entry but the special files, with the private folders'
// names as the family shows them.
inline QVector<Listed> Fls(const QString& image)
{
    const QString out = QString::fromUtf8(
        FsFixtures::RunTool(QStringLiteral("fls"), {QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-f"),
                                                    QStringLiteral("hfs"), image}));
    QVector<Listed> list;
    const QRegularExpression line(QStringLiteral("^([a-z-])/([a-z-]) (\\*?)\\s*(\\d+):\\t(.*)$"));
    for (const QString& text : out.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch() || !m.captured(3).isEmpty())
            continue;
        QString path = m.captured(5);
        if (path.startsWith(QLatin1Char('$')) && !path.contains(QLatin1Char('/')))
            continue;
        path.replace(QStringLiteral("^^^^HFS+ Private Data"), QStringLiteral("HFS+ Private Data"));
        path.replace(QStringLiteral(".HFS+ Private Directory Data^"), QStringLiteral(".HFS+ Private Directory Data"));
        list.append({path, m.captured(4).toULongLong(), m.captured(1) == QLatin1String("d")});
    }
    std::sort(list.begin(), list.end());
    return list;
}

// The bytes of every live file as The Sleuth Kit reads them, by path as Fls
// names it: one tsk_recover run rather than an icat per file.
inline QHash<QString, QByteArray> Recovered(const QString& image)
{
    QHash<QString, QByteArray> files;
    QTemporaryDir dir;
    if (!dir.isValid()
        || FsFixtures::RunTool(QStringLiteral("tsk_recover"),
                               {QStringLiteral("-a"), QStringLiteral("-f"), QStringLiteral("hfs"), image, dir.path()})
               .isNull())
        return files;
    QDirIterator it(dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString full = it.next();
        QString path = QDir(dir.path()).relativeFilePath(full);
        path.replace(QStringLiteral("^^^^HFS+ Private Data"), QStringLiteral("HFS+ Private Data"));
        path.replace(QStringLiteral(".HFS+ Private Directory Data^"), QStringLiteral(".HFS+ Private Directory Data"));
        files.insert(path, ReadFile(full));
    }
    return files;
}

// The bytes icat gives for an inode ("19", "23-4353").
inline QByteArray Icat(const QString& image, const QString& address)
{
    return FsFixtures::RunTool(QStringLiteral("icat"), {QStringLiteral("-f"), QStringLiteral("hfs"), image, address});
}

// Every entry under the folder, depth first, with its path as fls writes it;
// streams are left out.
inline void Walk(CEntry* folder, const QString& prefix, const std::function<void(CEntry*, const QString&)>& visit)
{
    for (int i = 0; folder && i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        if (child->GetAttributes() & AttrNamedStream)
            continue;
        QString name = child->GetDisplayName();
        name.replace(QLatin1Char('/'), QLatin1Char(':'));
        const QString path = prefix.isEmpty() ? name : prefix + QLatin1Char('/') + name;
        visit(child, path);
        if (child->GetAttributes() & AttrDirectory)
            Walk(child, path, visit);
    }
}

// The entry at a path of names from the root; names are separated by "|", as a
// name may hold "/".
inline CEntry* Find(CVolume* volume, const QString& path) { return FsFixtures::Find(volume, path, QLatin1Char('|')); }

// The volume of an image (or of bytes in memory), with the messages it sent.
using Opened = FsFixtures::OpenedVolume<CVolumeHFS>;

// Big-endian fields of an image in memory.
inline quint32 ReadBE32(const QByteArray& b, qint64 at)
{
    return quint32(quint8(b[int(at)])) << 24 | quint32(quint8(b[int(at + 1)])) << 16
        | quint32(quint8(b[int(at + 2)])) << 8 | quint32(quint8(b[int(at + 3)]));
}

// Byte position of the first extent of a fork in the volume header (112
// allocation, 192 extents, 272 catalog).
inline qint64 ForkStart(const QByteArray& image, int fork)
{
    return qint64(ReadBE32(image, 1024 + fork + 16)) * ReadBE32(image, 1024 + 40);
}

// A writable copy in memory (see ExtWipe::VolumeCopy).
using Copy = ExtWipe::VolumeCopy<CVolumeHFS>;

// The bytes saved as a file the tools can read, in dir.
inline QString Save(const QTemporaryDir& dir, const QByteArray& bytes) { return ExtWipe::Save(dir, bytes); }

// Every entry as "path #id size", streams left out, sorted.
inline QStringList Tree(CVolume* volume)
{
    QStringList lines;
    Walk(volume->GetRootEntry(), QString(), [&](CEntry* entry, const QString& path) {
        lines << QStringLiteral("%1 #%2 %3").arg(path).arg(qint64(entry->GetId())).arg(entry->GetTotalSize());
    });
    lines.sort();
    return lines;
}

} // namespace HfsFixtures

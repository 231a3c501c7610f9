#pragma once

// APFS containers: empty ones from mkapfs, populated ones from the tests' own
// populator (tests/fixtures/apfs_populate.py, once per build folder), the
// public sample container, The Sleuth Kit as the oracle, and the volume of an
// image (or of bytes in memory) opened through the kernel.

#include "../HFS/HfsFixtures.h"

#include "FS/APFS/CEntryApFS.h"
#include "FS/APFS/CVolumeApFS.h"
#include "Structures/ApfsStructures.h"

namespace ApfsFixtures {

using HfsFixtures::Child;
using HfsFixtures::Md5;
using HfsFixtures::ReadEntry;
using HfsFixtures::ReadFile;

inline QString Dir() { return QCoreApplication::applicationDirPath() + QStringLiteral("/fixtures/apfs"); }

inline QString Sample() { return QStringLiteral(TEST_SHARED_DIR "/testdata/public/dfvfs/apfs.raw"); }

// mkapfs, then the populator in the given mode; made once, empty path on failure.
inline QString Image(const QString& mode, const QStringList& arguments = {}, int mebibytes = 128)
{
    const QString path = Dir() + QLatin1Char('/') + mode + arguments.join(QLatin1Char('-')) + QStringLiteral(".img");
    if (QFileInfo::exists(path))
        return path;
    QDir().mkpath(Dir());
    const QString partial = path + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
    QFile::remove(partial);
    {
        QFile file(partial);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(mebibytes) << 20))
            return QString();
    }
    bool made = !FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("mkapfs")),
                                     {QStringLiteral("-L"), QStringLiteral("Tests"), partial})
                     .isNull();
    if (made && mode != QLatin1String("empty")) {
        const QString script = QStringLiteral(TEST_SOURCE_DIR "/fixtures/apfs_populate.py");
        made = !FsFixtures::RunTool(QStringLiteral("python3"), QStringList{script, partial, mode} + arguments, 600000)
                    .isNull();
    }
    if (!made) {
        QFile::remove(partial);
        return QString();
    }
    QFile::remove(path + QStringLiteral(".manifest"));
    QFile::rename(partial + QStringLiteral(".manifest"), path + QStringLiteral(".manifest"));
    if (!QFile::rename(partial, path))
        QFile::remove(partial);
    return QFileInfo::exists(path) ? path : QString();
}

// The populator's manifest of an image: "folder PATH", "file PATH SIZE MD5",
// "link PATH TARGET", "packed PATH SIZE MD5", "second PATH".
inline QStringList Manifest(const QString& image)
{
    QFile file(image + QStringLiteral(".manifest"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

#define APFS_REQUIRE_IMAGE(path, mode)                                                                          \
    TOOLKIT_REQUIRE_TOOL("mkapfs", "apfsprogs");                                                               \
    const QString path = ApfsFixtures::Image(QStringLiteral(mode));                                           \
    TOOLKIT_REQUIRE(!path.isEmpty(), std::string(mode) + " APFS image could not be made")

// The block of the first volume superblock, as pstat names it.
inline QString VolumeBlock(const QString& image)
{
    const QString out = QString::fromUtf8(FsFixtures::RunTool(QStringLiteral("pstat"), {image}));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("APSB Block Number: (\\d+)")).match(out);
    return m.hasMatch() ? m.captured(1) : QString();
}

inline quint64 PstatFreeBlocks(const QString& image)
{
    const QString out = QString::fromUtf8(FsFixtures::RunTool(QStringLiteral("pstat"), {image}));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Number of Free Blocks: (\\d+)")).match(out);
    return m.hasMatch() ? m.captured(1).toULongLong() : ~quint64(0);
}

struct Listed {
    QString path;
    quint64 inode;
    bool folder;
    bool operator<(const Listed& o) const { return path < o.path; }
    bool operator==(const Listed& o) const { return path == o.path && inode == o.inode && folder == o.folder; }
};

inline void PrintTo(const Listed& l, std::ostream* os)
{
    *os << l.path.toStdString() << " #" << l.inode << (l.folder ? " (folder)" : "");
}

// "fls -r -p -B": every entry of the first volume.
inline QVector<Listed> Fls(const QString& image)
{
    const QString out = QString::fromUtf8(FsFixtures::RunTool(
        QStringLiteral("fls"), {QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-B"), VolumeBlock(image), image}));
    QVector<Listed> list;
    const QRegularExpression line(QStringLiteral("^([a-z-])/([a-z-]) (\\*?)\\s*(\\d+):\\t(.*)$"));
    for (const QString& text : out.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch() && m.captured(3).isEmpty())
            list.append({m.captured(5), m.captured(4).toULongLong(), m.captured(1) == QLatin1String("d")});
    }
    std::sort(list.begin(), list.end());
    return list;
}

inline QByteArray Icat(const QString& image, quint64 inode)
{
    return FsFixtures::RunTool(QStringLiteral("icat"),
                               {QStringLiteral("-B"), VolumeBlock(image), image, QString::number(inode)});
}

// Every entry under the root with its path and object id.
inline QVector<Listed> List(CVolumeApFS* volume)
{
    QVector<Listed> list;
    HfsFixtures::Walk(volume->GetRootEntry(), QString(), [&](CEntry* e, const QString& path) {
        const auto id = e->GetId();
        const auto& records = volume->GetRecords(int(id >> 32));
        list.append({path, records.at(int(id & 0xFFFFFFFF)).oid, (e->GetAttributes() & AttrDirectory) != 0});
    });
    std::sort(list.begin(), list.end());
    return list;
}

inline CEntry* Find(CVolume* volume, const QString& path) { return HfsFixtures::Find(volume, path); }

// The container of an image or of bytes, with the messages it sent.
using Opened = FsFixtures::OpenedVolume<CVolumeApFS>;

} // namespace ApfsFixtures

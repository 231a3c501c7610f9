#pragma once

// A writable copy of an Ext image in memory for the wipe and superblock
// tests: its volume, a job that answers the questions, the image's bytes as
// they are now, and e2fsprogs and the Sleuth Kit run on them.

#include "ExtFixtures.h"

#include "../TestJob.h"

#include <QTemporaryDir>

// EXT_REQUIRE_IMAGE for a name that is not a literal.
#define EXT_REQUIRE_NAMED_IMAGE(path, name)                                                                     \
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");                                                            \
    const QString path = ExtFixtures::Image(QString::fromLatin1(name));                                        \
    TOOLKIT_REQUIRE(!path.isEmpty(), std::string(name) + ".img could not be made (see make_ext_fixtures.sh)")

namespace ExtWipe {

using FsFixtures::VolumeCopy;
using FsFixtures::WipeImageHandle;

using Copy = VolumeCopy<CVolumeExt234>;

// The bytes saved as a file the tools can read, in dir.
inline QString Save(const QTemporaryDir& dir, const QByteArray& bytes, const QString& name = QStringLiteral("copy.img"))
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Whether "e2fsck -fn" finds nothing to mend.
inline bool FsckClean(const QString& path)
{
    return !FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("e2fsck")), {QStringLiteral("-fn"), path})
                .isNull();
}

// The free block ranges dumpe2fs lists (bitmaps never initialised included).
inline QVector<QPair<quint64, quint64>> FreeRanges(const QString& path)
{
    QVector<QPair<quint64, quint64>> ranges;
    const QString output = QString::fromUtf8(
        FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("dumpe2fs")), {path}));
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        // The groups' lines, not the superblock's count.
        const QString text = line.trimmed();
        if (!line.startsWith(QLatin1Char(' ')) || !text.startsWith(QLatin1String("Free blocks: ")))
            continue;
        for (const QString& part : text.mid(13).split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
            const QStringList ends = part.split(QLatin1Char('-'));
            const quint64 first = ends.first().toULongLong();
            ranges.append({first, ends.last().toULongLong() - first + 1});
        }
    }
    return ranges;
}

// Inode numbers of the deleted names "fls -r -d" lists.
inline QVector<quint64> DeletedInodes(const QString& path)
{
    QVector<quint64> inodes;
    const QString output = QString::fromUtf8(FsFixtures::RunTool(
        FsFixtures::FindTool(QStringLiteral("fls")), {QStringLiteral("-r"), QStringLiteral("-d"), path}));
    const QRegularExpression line(QStringLiteral("\\* (\\d+)(\\(realloc\\))?:"));
    for (const QString& text : output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch() && m.captured(2).isEmpty())
            inodes.append(m.captured(1).toULongLong());
    }
    return inodes;
}

inline QByteArray Icat(const QString& path, quint64 inode)
{
    return FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("icat")), {path, QString::number(inode)});
}

// A pattern block of recognisable bytes.
inline QByteArray Pattern(quint32 blockSize)
{
    QByteArray pattern(int(blockSize), '\0');
    for (int i = 0; i < pattern.size(); ++i)
        pattern[i] = char(0xA5 ^ (i * 7));
    return pattern;
}

} // namespace ExtWipe

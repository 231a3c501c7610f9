#pragma once

// testdisk as an oracle of lost volumes: where its deeper search finds them.

#include "FileSystemFixtures.h"
#include "VolumeFixtures.h"

#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

namespace ScanTest {

// The rows of testdisk's last search in its log, after its deeper search of
// a copy of the image; empty when testdisk did not run.
inline QString TestdiskSearch(const QString& image)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.img"));
    if (FsFixtures::RunTool(QStringLiteral("sh"),
                            {"-c", "cp --sparse=always \"$0\" \"$1\" && cd \"$2\" && testdisk /log /cmd \"$1\" "
                                   "analyze,search,search >/dev/null 2>&1",
                             image, copy, dir.path()})
            .isNull())
        return QString();
    const QString text = QString::fromUtf8(FsFixtures::ReadFile(dir.filePath(QStringLiteral("testdisk.log"))));
    const int last = text.lastIndexOf(QStringLiteral("search_part()"));
    const int end = text.indexOf(QStringLiteral("interface_write()"), last);
    return text.mid(last, end < 0 ? -1 : end - last);
}

// The sector of a row's first cylinder, head and sector (captures 1 to 3; the
// sector counts from 1) on the 255-head, 63-sector geometry testdisk uses here.
inline quint64 TestdiskSector(const QRegularExpressionMatch& row)
{
    return (row.captured(1).toULongLong() * 255 + row.captured(2).toULongLong()) * 63 + row.captured(3).toULongLong()
           - 1;
}

// Starts of the volumes testdisk's deeper search listed (its log's last search).
inline QVector<quint64> TestdiskStarts(const QString& image)
{
    static const QRegularExpression row(
        QStringLiteral("^\\s+(?:FAT12|FAT16|FAT32|exFAT|HPFS - NTFS)\\b.*\\s(\\d+)\\s+(\\d+)\\s+(\\d+)"
                       "\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)"),
        QRegularExpression::MultilineOption);
    QVector<quint64> starts;
    auto it = row.globalMatch(TestdiskSearch(image));
    while (it.hasNext()) {
        const quint64 start = TestdiskSector(it.next());
        if (!starts.contains(start))
            starts.append(start);
    }
    return starts;
}

} // namespace ScanTest

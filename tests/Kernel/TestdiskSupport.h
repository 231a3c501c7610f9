#pragma once

// testdisk as an oracle of lost volumes: where its deeper search finds them.

#include "FileSystemFixtures.h"
#include "VolumeFixtures.h"

#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

namespace ScanTest {

// Starts of the volumes testdisk's deeper search listed (its log's last search).
inline QVector<quint64> TestdiskStarts(const QString& image)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.img"));
    if (FsFixtures::RunTool(QStringLiteral("sh"),
                            {"-c", "cp --sparse=always \"$0\" \"$1\" && cd \"$2\" && testdisk /log /cmd \"$1\" "
                                   "analyze,search,search >/dev/null 2>&1",
                             image, copy, dir.path()})
            .isNull())
        return {};
    const QString text = QString::fromUtf8(FsFixtures::ReadFile(dir.filePath(QStringLiteral("testdisk.log"))));
    const int last = text.lastIndexOf(QStringLiteral("search_part()"));
    const int end = text.indexOf(QStringLiteral("interface_write()"), last);
    const QString part = text.mid(last, end < 0 ? -1 : end - last);
    static const QRegularExpression row(
        QStringLiteral("^\\s+(?:FAT12|FAT16|FAT32|exFAT|HPFS - NTFS)\\b.*\\s(\\d+)\\s+(\\d+)\\s+(\\d+)"
                       "\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)"),
        QRegularExpression::MultilineOption);
    QVector<quint64> starts;
    auto it = row.globalMatch(part);
    while (it.hasNext()) {
        const auto m = it.next();
        const quint64 start = (m.captured(1).toULongLong() * 255 + m.captured(2).toULongLong()) * 63
                              + m.captured(3).toULongLong() - 1;
        if (!starts.contains(start))
            starts.append(start);
    }
    return starts;
}

} // namespace ScanTest

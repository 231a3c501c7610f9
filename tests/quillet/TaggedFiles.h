#pragma once

// Small tagged files written in code, for the organizer's tests and
// benchmark: JPEG photos with an EXIF block of text tags and MP3 files with
// an ID3v2.3 tag before a few MPEG audio frames. Which tags a file carries
// and their values vary with its number, so that attribute counts differ.
// Also a reader of exiftool's CSV output.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtEndian>

namespace TaggedFiles {

// An 8x8 grey baseline JPEG (JFIF), the EXIF block goes after its APP0.
inline QByteArray tinyJpeg()
{
    static const unsigned char bytes[] = {
        0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01,
        0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x10, 0x0b, 0x0c, 0x0e, 0x0c, 0x0a, 0x10, 0x0e, 0x0d, 0x0e, 0x12,
        0x11, 0x10, 0x13, 0x18, 0x28, 0x1a, 0x18, 0x16, 0x16, 0x18, 0x31, 0x23, 0x25, 0x1d, 0x28, 0x3a, 0x33, 0x3d,
        0x3c, 0x39, 0x33, 0x38, 0x37, 0x40, 0x48, 0x5c, 0x4e, 0x40, 0x44, 0x57, 0x45, 0x37, 0x38, 0x50, 0x6d, 0x51,
        0x57, 0x5f, 0x62, 0x67, 0x68, 0x67, 0x3e, 0x4d, 0x71, 0x79, 0x70, 0x64, 0x78, 0x5c, 0x65, 0x67, 0x63, 0xff,
        0xc0, 0x00, 0x0b, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00, 0xff, 0xc4, 0x00, 0x14, 0x00, 0x01,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xff, 0xc4,
        0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3f, 0x00, 0x1f, 0xff, 0xd9};
    return QByteArray(reinterpret_cast<const char*>(bytes), int(sizeof bytes));
}

// A JPEG whose IFD0 holds the ASCII tags (tag number, text), little-endian.
inline QByteArray jpegWithExif(QVector<QPair<quint16, QByteArray>> tags)
{
    std::sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const int n = tags.size();
    QByteArray tiff("II\x2a\x00\x08\x00\x00\x00", 8);
    const int dataStart = 8 + 2 + 12 * n + 4;
    QByteArray entries, data;
    auto le16 = [](quint16 v) { QByteArray b(2, 0); qToLittleEndian(v, b.data()); return b; };
    auto le32 = [](quint32 v) { QByteArray b(4, 0); qToLittleEndian(v, b.data()); return b; };
    for (const auto& tag : tags) {
        QByteArray text = tag.second + '\0';
        entries += le16(tag.first) + le16(2) + le32(quint32(text.size()));
        if (text.size() <= 4) {
            entries += text.leftJustified(4, '\0');
        } else {
            entries += le32(quint32(dataStart + data.size()));
            data += text;
            if (data.size() % 2)
                data += '\0';
        }
    }
    tiff += le16(quint16(n)) + entries + le32(0) + data;
    QByteArray app1("\xff\xe1", 2);
    QByteArray length(2, 0);
    qToBigEndian(quint16(2 + 6 + tiff.size()), length.data());
    app1 += length + QByteArray("Exif\0\0", 6) + tiff;
    QByteArray jpeg = tinyJpeg();
    jpeg.insert(20, app1);
    return jpeg;
}

// An MP3 file: an ID3v2.3 tag with the frames (id, Latin-1 text; "COMM"
// gets a language and an empty description), then MPEG-1 layer III frames.
inline QByteArray mp3WithId3(const QVector<QPair<QByteArray, QByteArray>>& frames, int audioFrames = 3)
{
    QByteArray body;
    for (const auto& frame : frames) {
        QByteArray content("\x00", 1);
        if (frame.first == "COMM")
            content += QByteArray("eng\0", 4);
        content += frame.second;
        QByteArray size(4, 0);
        qToBigEndian(quint32(content.size()), size.data());
        body += frame.first + size + QByteArray(2, '\0') + content;
    }
    const quint32 length = quint32(body.size());
    QByteArray tag("ID3\x03\x00\x00", 6);
    tag += char((length >> 21) & 0x7f);
    tag += char((length >> 14) & 0x7f);
    tag += char((length >> 7) & 0x7f);
    tag += char(length & 0x7f);
    QByteArray file = tag + body;
    // 128 kbit/s at 44.1 kHz, no padding: 417 bytes a frame.
    for (int i = 0; i < audioFrames; ++i) {
        QByteArray audio(417, '\0');
        audio[0] = char(0xff);
        audio[1] = char(0xfb);
        audio[2] = char(0x90);
        audio[3] = char(0x00);
        file += audio;
    }
    return file;
}

// File number i: two photos in three, every third a song.
inline QByteArray taggedFile(int i, QString* name)
{
    if (i % 3 == 2) {
        *name = QStringLiteral("song%1.mp3").arg(i, 5, 10, QLatin1Char('0'));
        QVector<QPair<QByteArray, QByteArray>> frames{{"TIT2", "Song " + QByteArray::number(i)},
                                                      {"TALB", "Album " + QByteArray::number(i % 5)},
                                                      {"TYER", QByteArray::number(2010 + i % 10)}};
        if (i % 4 != 3)
            frames.append(qMakePair(QByteArray("TPE1"), "Band " + QByteArray::number(i % 6)));
        if (i % 2 == 0)
            frames.append(qMakePair(QByteArray("TRCK"), QByteArray::number(i % 12 + 1)));
        if (i % 9 == 2)
            frames.append(qMakePair(QByteArray("COMM"), "Note " + QByteArray::number(i % 4)));
        if (i % 5 < 2)
            frames.append(qMakePair(QByteArray("TCON"), QByteArray("Rock")));
        return mp3WithId3(frames);
    }
    *name = QStringLiteral("photo%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
    static const char* const makers[] = {"Canon", "NIKON CORPORATION", "FUJIFILM", "Apple"};
    QVector<QPair<quint16, QByteArray>> tags{qMakePair(quint16(271), QByteArray(makers[i % 4])),
                                             qMakePair(quint16(272), "Model-" + QByteArray::number(i % 7))};
    if (i % 5 != 0)
        tags.append(qMakePair(quint16(315), "Artist " + QByteArray::number(i % 3)));
    if (i % 2 == 0)
        tags.append(qMakePair(quint16(33432), "(c) Owner " + QByteArray::number(i % 4)));
    if (i % 3 == 0)
        tags.append(qMakePair(quint16(270), i % 10 == 3 ? QByteArray("Line one\nline two") : "Trip day " + QByteArray::number(i % 10)));
    if (i % 4 == 1)
        tags.append(qMakePair(quint16(305), "Editor 1." + QByteArray::number(i % 3)));
    return jpegWithExif(tags);
}

// Writes files 0 to count-1 into folder; false when one cannot be written.
inline bool writeTaggedFiles(const QString& folder, int count)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QString name;
        const QByteArray bytes = taggedFile(i, &name);
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// exiftool's names of our attributes (upper-case property names). The ID3v2
// version has no column of its own there; every ID3v2 tag has a size.
inline const QHash<QString, QString>& exiftoolColumns()
{
    static const QHash<QString, QString> columns{
        {"MANUFACTURER", "Make"}, {"MODEL", "Model"},     {"ARTIST", "Artist"},   {"COPYRIGHT", "Copyright"},
        {"DESCRIPTION", "ImageDescription"}, {"SOFTWARE", "Software"}, {"TITLE", "Title"}, {"ALBUM", "Album"},
        {"YEAR", "Year"},         {"TRACK", "Track"},     {"COMMENTS", "Comment"}, {"#TCON", "Genre"},
        {"VERSION", "ID3Size"},   {"WIDTH", "ImageWidth"}, {"HEIGHT", "ImageHeight"}};
    return columns;
}

// The rows of a CSV text (quoted fields may hold commas, quotes and line feeds).
inline QVector<QStringList> parseCsv(const QString& text)
{
    QVector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row << field;
            field.clear();
        } else if (c == '\n') {
            row << field;
            field.clear();
            rows << row;
            row.clear();
        } else if (c != '\r') {
            field += c;
        }
    }
    if (!field.isEmpty() || !row.isEmpty()) {
        row << field;
        rows << row;
    }
    return rows;
}

}

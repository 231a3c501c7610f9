#pragma once

// What both programs' previews make of a file's bytes: a picture decoded with
// a bound on what its header may ask for, the text test by type, and one
// sector as rows of hexadecimal and characters.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace PreviewContent {

// A header may declare any size; larger pictures are refused before a pixel
// is decoded, so a small file cannot make the preview allocate gigabytes.
constexpr qint64 MaxPicturePixels = 8192LL * 8192LL;
// Pictures are decoded no larger than this on their long side.
constexpr int DecodeBound = 2048;

struct Picture {
    QImage image;
    // Set when the bytes are a picture whose declared size was refused.
    QString refusal;
};

// The bytes as a picture scaled to fit bound (kept whole when smaller); a
// null image when no image reader takes them.
Picture decodePicture(const QByteArray& data, QSize bound = QSize(DecodeBound, DecodeBound));

// Whether a file of this name is text by its type ("notes.txt", "page.html").
bool isTextName(const QString& fileName);

// Rows of sixteen bytes from data (one sector, sectorBytes long) that starts
// at offset start of a file of fileSize bytes: the offset, the bytes in
// hexadecimal and as characters; bytes past the file's end show as 00 and '.'.
QString hexHtml(const QByteArray& data, quint64 start, quint64 fileSize, quint32 sectorBytes, const QString& gridColor);

}

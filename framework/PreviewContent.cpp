/*
 * Turns file bytes into something a preview can show: a bounded picture or an HTML hex dump, with
 * a test by name for text files. The functions keep no state between calls apart from a shared
 * MIME database, and decodePicture checks the declared size before it asks for pixels.
 */
#include "PreviewContent.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QMimeDatabase>

namespace PreviewContent {

Picture decodePicture(const QByteArray& data, QSize bound)
{
    Picture result;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return result;
    const QSize declared = reader.size();
    if (declared.isValid()) {
        // Widened to 64 bits because 65536 x 65536 would overflow an int. The limit is on area, so
        // 16384 x 4096 still passes while 8193 x 8192 is refused.
        if (qint64(declared.width()) * declared.height() > MaxPicturePixels) {
            result.refusal = QCoreApplication::translate("PreviewContent", "Picture of %1 x %2 pixels is too large for preview")
                                 .arg(declared.width())
                                 .arg(declared.height());
            return result;
        }
        // Scaling happens during the read and keeps proportions: 4096 x 1024 within a 2048 square
        // becomes 2048 x 512. The test keeps smaller pictures from being enlarged.
        if (bound.isValid() && (declared.width() > bound.width() || declared.height() > bound.height()))
            reader.setScaledSize(declared.scaled(bound, Qt::KeepAspectRatio));
    }
    result.image = reader.read();
    return result;
}

bool isTextName(const QString& fileName)
{
    if (fileName.isEmpty())
        return false;
    static const QMimeDatabase database;
    // Matches by extension without opening the file, so the name need not exist on disk.
    const QMimeType type = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault() && type.inherits(QStringLiteral("text/plain"));
}

QString hexHtml(const QByteArray& data, quint64 start, quint64 fileSize, quint32 sectorBytes, const QString& gridColor)
{
    QString html;
    quint64 offset = start;
    for (quint32 row = 0; row < sectorBytes; row += 16) {
        html += QStringLiteral("<span style='color:%1'>%2</span>  ").arg(gridColor).arg(offset, 8, 16, QLatin1Char('0'));
        html += QStringLiteral("<code>");
        for (quint32 i = 0; i < 16; ++i) {
            if (i == 8)
                html += QStringLiteral(" -");
            // offset stays at the row's start during this loop; the character loop below advances
            // it by 16 for the next row.
            const bool inside = offset + i < fileSize && row + i < quint32(data.size());
            html += inside ? QStringLiteral(" %1").arg(quint8(data.at(int(row + i))), 2, 16, QLatin1Char('0')).toUpper()
                           : QStringLiteral(" 00");
        }
        html += QStringLiteral("        ");
        for (quint32 i = 0; i < 16; ++i, ++offset) {
            const char byte = row + i < quint32(data.size()) ? data.at(int(row + i)) : '\0';
            if (offset < fileSize && quint8(byte) >= 0x20) {
                const QString character = QString::fromLocal8Bit(&byte, 1);
                // Escaped so that file bytes are not read as markup.
                html += character == QLatin1String("<") ? QStringLiteral("&lt;")
                        : character == QLatin1String("&") ? QStringLiteral("&amp;")
                                                          : character;
            } else {
                html += QLatin1Char('.');
            }
        }
        html += QStringLiteral("</code><br />\n\r");
    }
    // Drops the line ending after the last row but keeps its break tag.
    html.chop(2);
    return html;
}

}

// Properties functions of the document rows.

#include "FileProperties.h"

#include "Structures/AnsiCodePage.h"

#include <QByteArray>

#include <algorithm>

namespace {

const quint32 kMaxPdfRead = 1u << 20;

// A piece of the file as text split into tokens at blanks and line ends.
QStringList PdfTokens(const QByteArray& bytes)
{
    const int zero = bytes.indexOf('\0');
    QString text = DecodeWindows1252(zero < 0 ? bytes : bytes.left(zero));
    text.replace(QLatin1Char(' '), QLatin1Char('\n'));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// count bytes at offset, or an empty array when they cannot be read.
QByteArray ReadBytes(FileTypesBase* reader, quint64 offset, quint32 count)
{
    QByteArray bytes(int(count), '\0');
    if (count == 0 || !ReadProperty(reader, offset, count, bytes.data()))
        return QByteArray();
    return bytes;
}

} // namespace

void Properties_PDF(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    if (size < 128)
        return;
    const QByteArray head = ReadBytes(reader, 0, 8);
    if (head.size() != 8 || !head.startsWith("%PDF-1.") || head[7] < '0' || head[7] > '7')
        return;

    // The trailer: startxref, the cross-reference offset and %%EOF last.
    const QStringList tail = PdfTokens(ReadBytes(reader, size - 127, 127));
    if (tail.size() < 3 || tail.at(tail.size() - 3) != QLatin1String("startxref")
        || tail.last() != QLatin1String("%%EOF"))
        return;
    const quint32 lastBytes = quint32(std::min<quint64>(255, size));
    const QString last = QString::fromLatin1(ReadBytes(reader, size - lastBytes, lastBytes).replace('\0', ' '));
    const int info = last.indexOf(QLatin1String("/Info "));
    if (info < 0)
        return;
    const int numberStart = info + 6;
    const int blank = last.indexOf(QLatin1Char(' '), numberStart);
    const QString infoNumber = last.mid(numberStart, blank < 0 ? -1 : blank - numberStart);
    bool ok = false;
    infoNumber.toULongLong(&ok, 10);
    if (!ok)
        return;

    const quint64 xref = tail.at(tail.size() - 2).toULongLong(&ok, 10);
    if (!ok || xref == 0 || xref >= size)
        return;
    const QStringList xrefHead = PdfTokens(ReadBytes(reader, xref, quint32(std::min<quint64>(127, size - xref))));
    if (xrefHead.size() <= 3 || xrefHead.first() != QLatin1String("xref"))
        return;
    const quint64 entries = xrefHead.at(2).toULongLong(&ok, 10);
    if (!ok || entries == 0 || entries >= size)
        return;
    const quint64 tableBytes = std::min<quint64>({size - xref, std::min<quint64>(entries, kMaxPdfRead) * 64, kMaxPdfRead});
    QStringList table = PdfTokens(ReadBytes(reader, xref, quint32(tableBytes)));
    if (table.size() <= 5)
        return;
    table.erase(table.begin(), table.begin() + 3);
    while (quint64(table.size()) > 3 * entries)
        table.removeLast();
    QVector<quint64> offsets;
    for (int i = 0; i < table.size(); i += 3) {
        const quint64 offset = table.at(i).toULongLong(&ok, 10);
        if (!ok || offset >= size)
            return;
        offsets.append(offset);
    }
    offsets.append(size);
    std::sort(offsets.begin(), offsets.end());

    for (int i = 0; i + 1 < offsets.size(); ++i) {
        const quint64 gap = offsets[i + 1] - offsets[i];
        // The object's number first: only the information object is read whole.
        const QStringList tokens = PdfTokens(ReadBytes(reader, offsets[i], quint32(std::min<quint64>(gap, 64))));
        if (tokens.size() < 3 || tokens.at(2) != QLatin1String("obj") || tokens.first() != infoNumber)
            continue;
        const QByteArray object = ReadBytes(reader, offsets[i], quint32(std::min<quint64>(gap, kMaxPdfRead)));
        if (object.isEmpty())
            continue;
        QStringList keys, texts;
        ReadPdfDictionary(object.constData(), unsigned(object.size()), &keys, &texts);
        for (int k = 0; k < keys.size(); ++k)
            AddPdfInfoProperty(names, keys[k], values, texts[k]);
        return;
    }
}

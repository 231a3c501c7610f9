/*
 * Drops forbidden characters from attribute values and texts, then passes them to
 * QXmlStreamWriter, which escapes and writes them.
 */
#include "XmlWriter.h"

#include <algorithm>

XmlWriter::XmlWriter(QIODevice* device, quint16 renderAttributes)
    : Attributes<RenderAttr>(renderAttributes), QXmlStreamWriter(device)
{
}

QString XmlWriter::xmlText(const QString& text)
{
    // Looks at single UTF-16 units: surrogates pass, so a character beyond U+FFFF keeps both
    // halves.
    const auto allowed = [](ushort c) {
        return c >= 0x20 ? c != 0xFFFE && c != 0xFFFF : c == 0x09 || c == 0x0A || c == 0x0D;
    };
    if (std::all_of(text.begin(), text.end(), [&](QChar c) { return allowed(c.unicode()); }))
        return text;
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        if (allowed(c.unicode()))
            clean.append(c);
    }
    return clean;
}

void XmlWriter::writeAttribute(const QString& qualifiedName, const QString& value)
{
    // The qualified call reaches Qt's overload; unqualified, this method would call itself without
    // end.
    QXmlStreamWriter::writeAttribute(qualifiedName, xmlText(value));
}

void XmlWriter::writeCharacters(const QString& text)
{
    QXmlStreamWriter::writeCharacters(xmlText(text));
}

void XmlWriter::writeTextElement(const QString& qualifiedName, const QString& text)
{
    QXmlStreamWriter::writeTextElement(qualifiedName, xmlText(text));
}

void XmlWriter::writeTitled(const QString& name, const TitledText& entry)
{
    writeStartElement(name);
    // The attribute must come before the text, which closes the start tag.
    writeAttribute(QStringLiteral("title"), entry.title);
    writeCharacters(entry.text);
    writeEndElement();
}

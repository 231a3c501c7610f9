#include "XmlWriter.h"

XmlWriter::XmlWriter(QIODevice* device, quint16 renderAttributes)
    : Attributes<RenderAttr>(renderAttributes), QXmlStreamWriter(device)
{
}

void XmlWriter::writeTitled(const QString& name, const TitledText& entry)
{
    writeStartElement(name);
    writeAttribute(QStringLiteral("title"), entry.title);
    writeCharacters(entry.text);
    writeEndElement();
}

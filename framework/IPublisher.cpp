#include "IPublisher.h"

#include "XmlWriter.h"

void IPublisher::publishXmlBegin(XmlWriter& writer) const
{
    writer.writeStartElement(QStringLiteral("node"));
}

void IPublisher::publishXml(XmlWriter& writer) const
{
    publishXmlBegin(writer);
    publishXmlBody(writer);
    writer.writeEndElement();
}

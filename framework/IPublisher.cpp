/*
 * Supplies the default XML frame around a publisher's body and a printer with preset page
 * settings.
 */
#include "IPublisher.h"

#include "XmlWriter.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

void IPublisher::publishXmlBegin(XmlWriter& writer) const
{
    writer.writeStartElement(QStringLiteral("node"));
}

void IPublisher::publishXml(XmlWriter& writer) const
{
    // An override of publishXmlBegin() must leave exactly one element open, and the body must
    // close what it opens, because one end tag follows here.
    publishXmlBegin(writer);
    publishXmlBody(writer);
    writer.writeEndElement();
}

QPrinter* IPublisher::createPrinter(const QString& printerName) const
{
    auto* printer = new QPrinter(QPrinter::HighResolution);
    printer->setColorMode(QPrinter::Color);
    printer->setPageOrientation(QPageLayout::Portrait);
    printer->setPageSize(QPageSize(QPageSize::Letter));
    printer->setFullPage(false);
    if (!printerName.isNull())
        printer->setPrinterName(printerName);
    return printer;
}

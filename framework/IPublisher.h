#pragma once

// An object that renders itself into a report: a printed page, an XML
// document, HTML or plain text. Publishers override only what they write;
// the rest writes nothing.

class DrawCaret;
class QPrinter;
class QString;
class QTextStream;
class XmlWriter;

class IPublisher {
public:
    virtual ~IPublisher() = default;
    // A high-resolution colour printer for Letter pages, portrait, within the
    // margins; a null name keeps the system's default printer. The caller owns it.
    virtual QPrinter* createPrinter(const QString& printerName) const;
    virtual void publishPainter(DrawCaret& caret) const {}
    // Starts the object's element ("node" unless overridden).
    virtual void publishXmlBegin(XmlWriter& writer) const;
    virtual void publishXmlBody(XmlWriter& writer) const {}
    // Begin, body, end of the element.
    virtual void publishXml(XmlWriter& writer) const;
    virtual void publishHtml(QTextStream& stream) const {}
    virtual void publishText(QTextStream& stream) const {}
};

#pragma once

// The XML stream that objects publish themselves into for reports and the
// hardware-information file. The render attribute word tells the publishers
// what to write. Ending the writer leaves the document open and the device
// open: the owner of the device finishes both. Texts and attribute values
// lose the control characters XML 1.0 cannot hold (device identity texts
// carry them); Qt 5 would write them as they are, giving a file no reader
// accepts.

#include "Attributes.h"

#include <QString>
#include <QXmlStreamWriter>

class QIODevice;

enum class RenderAttr : quint16 {};

// One titled entry of a report.
struct TitledText {
    QString title;
    QString text;
};

class XmlWriter : public Attributes<RenderAttr>, public QXmlStreamWriter {
public:
    XmlWriter(QIODevice* device, quint16 renderAttributes);

    using QXmlStreamWriter::writeAttribute;
    using QXmlStreamWriter::writeCharacters;
    using QXmlStreamWriter::writeTextElement;
    void writeAttribute(const QString& qualifiedName, const QString& value);
    void writeCharacters(const QString& text);
    void writeTextElement(const QString& qualifiedName, const QString& text);
    // Without the characters XML 1.0 forbids; tab, line feed and carriage return stay.
    static QString xmlText(const QString& text);

    // <name title="...">text</name>
    void writeTitled(const QString& name, const TitledText& entry);
};

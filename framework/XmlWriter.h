#pragma once

// The XML stream that objects publish themselves into for reports and the
// hardware-information file. The render attribute word tells the publishers
// what to write. Ending the writer leaves the document open and the device
// open: the owner of the device finishes both.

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

    // <name title="...">text</name>
    void writeTitled(const QString& name, const TitledText& entry);
};

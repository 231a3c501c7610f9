#pragma once

// The titled values of a long action (started at, duration, errors ...),
// ordered by key, that its reports, property trees and tool tips show.

#include "IPublisher.h"
#include "Property.h"

#include <QColor>
#include <QMap>
#include <QString>

struct NamedEntry {
    QString title;
    QString text;
    quint8 hidden = 0;   // non-zero keeps the entry out of every report
};

class CachedEntries : public IPublisher, public IProperty, public QMap<QString, NamedEntry> {
public:
    // Inserts or replaces a visible entry.
    void setEntry(const QString& key, const QString& title, const QString& text);
    // Empty when absent.
    QString text(const QString& key) const;
    // The text by reference; a missing key is first inserted with empty title and text.
    QString& textRef(const QString& key);
    // Present and not empty.
    virtual bool hasText(const QString& key) const;

    void publishPainter(DrawCaret& caret) const override;
    // One element per visible entry, named by its key, without an element around them.
    void publishXml(XmlWriter& writer) const override;
    PropertyItem* fillProperties(PropertyItem* root) override;
    // Flag 0x1000: HTML spans; else "title: text; " pairs.
    QString toolTip(quint32 flags) const override;

    // One report row "title:" / text in the colour, when the key is present.
    void drawEntry(const QString& key, DrawCaret& caret, const QColor& color) const;
    // The element publishXml writes for that one key, when present.
    void writeEntry(const QString& key, XmlWriter& writer) const;
};

#pragma once

// Turns a field's bytes into the text the template tree shows and the
// starting value of its editor. Reads only inside the record it is given: a
// field that runs past the record's end is unreadable, never padded from
// whatever follows.

#include <QByteArray>
#include <QLocale>
#include <QVariant>

namespace HexEditor {
namespace Templates {

class FieldRenderer {
public:
    FieldRenderer(const QByteArray& record, bool bigEndian, const QLocale& locale);

    // The Value column's text; parentSize is a BitFlag's container width.
    // Invalid for codes that show nothing (Group, Heading, Decoded, unknown).
    QVariant display(int type, int offset, int size, int parentSize = 0) const;
    // The editor's starting value: a number for UInt8/16/32/64, text for the
    // others that can be edited, invalid for the rest.
    QVariant edit(int type, int offset, int size, int parentSize = 0) const;

    // Whether the field's bytes lie wholly inside the record.
    bool readable(int type, int offset, int size, int parentSize = 0) const;

    // The shown text of a field that does not fit its record.
    static QString unreadableText();
    // Whether display shows anything for the code: false for the codes whose
    // Value column stays empty whatever the bytes.
    static bool showsValue(int type);

private:
    quint64 readNumber(int offset, int width, bool honourByteOrder) const;
    QString hexBytes(int offset, int size, bool spaced) const;
    QString ansiText(int offset, int size) const;
    QString utf16Text(int offset, int size, bool swapUnits, bool stopAtFirstZero) const;
    QString utf8Text(int offset) const;
    QString dateTimeText(const QDateTime& value) const;

    const QByteArray& m_record;
    bool m_bigEndian;
    QLocale m_locale;
};

// The fixed byte width of a numeric or time code; 0 for codes whose width is
// the node's size.
int fixedWidth(int type);

} // namespace Templates
} // namespace HexEditor

#pragma once

// What the data inspector makes of the bytes at the caret: the fixed list of
// interpretations and the text of each one. Kept apart from the panel so the
// values can be checked without widgets.

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QVector>

namespace HexEditor {
namespace Inspector {

enum Field : quint32 {
    RawHex = 0x1,
    Sector = 0x2,
    Offset = 0x4,
    AnsiChar = 0x10,
    UnicodeChar = 0x20,
    Binary = 0x80,
    Utf8Char = 0x100,
    Int8 = 0x1000,
    UInt8 = 0x2000,
    Int16 = 0x4000,
    UInt16 = 0x8000,
    Int32 = 0x10000,
    UInt32 = 0x20000,
    Int64 = 0x40000,
    UInt64 = 0x80000,
    DosTime = 0x1000000,
    WindowsTime = 0x2000000,
    UnixTime = 0x4000000,
};

constexpr quint32 ServiceFields = RawHex | Sector | Offset;
constexpr quint32 DefaultFields = 0x40550B0;

enum Format { Decimal = 0, Hexadecimal = 1, Octal = 2 };

struct FieldInfo {
    quint32 id;
    const char* name;
};

// Every field in the order the list shows them.
const QVector<FieldInfo>& fieldTable();
QString fieldName(quint32 id);
inline bool isService(quint32 id) { return (id & ServiceFields) != 0; }

struct Value {
    QString text;
    bool valid = false;
};

// Everything a value depends on besides the field.
struct Settings {
    QByteArray bytes;
    bool bigEndian = false;
    bool useLocale = true;
    int format = Decimal;
    QLocale locale;
    QString sectorText;
    QString offsetText;
    // Whether the list's font has a glyph for a character; null accepts all.
    bool (*hasGlyph)(QChar ch, const void* context) = nullptr;
    const void* glyphContext = nullptr;
};

Value fieldValue(quint32 id, const Settings& settings);

// "%1 (0x%2)": grouped decimal and upper-case hexadecimal.
QString positionText(quint64 value, const QLocale& locale);

}
}

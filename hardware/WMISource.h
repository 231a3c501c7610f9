#pragma once

// Typed reads out of one inventory object. An object is the set of named
// values that the inventory source found for one thing (the computer, a disk,
// a controller); the records copy each field out of it by property name. The
// value types stand for the inventory's own kinds:
//
//   QString      text (64-bit numbers travel as decimal text)
//   int          32-bit integer      short   16-bit integer
//   uchar        byte                bool    flag
//   float        32-bit real
//   QStringList  array of text       QVector<int>  array of 32-bit integers
//   QByteArray   array of bytes
//
// A property that is missing, has no value (an invalid QVariant) or holds
// another type gives the default of the read; no read ever fails or reports.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVarLengthArray>
#include <QVariant>
#include <QVector>

namespace Hardware {

using PropertyBag = QHash<QString, QVariant>;

using TextArray = QVarLengthArray<QString, 256>;
using UInt16Array = QVarLengthArray<quint16, 256>;
using ByteArray = QVarLengthArray<quint8, 256>;

class WMISource {
public:
    // Set only by a computer-system record read from an object.
    bool filled = false;

    // A null object is allowed and gives the defaults.
    static QVariant getVariant(const PropertyBag* object, const QString& name);
    // The text up to its first NUL character.
    static QString getString(const PropertyBag* object, const QString& name);
    // The day of a "yyyyMMdd..." text at 00:00:00 local time; invalid otherwise.
    static QDateTime getDateTime(const PropertyBag* object, const QString& name);
    static float getFloat(const PropertyBag* object, const QString& name);
    static TextArray getStringArray(const PropertyBag* object, const QString& name);
    // The low 16 bits of each 32-bit element.
    static UInt16Array getUInt16Array(const PropertyBag* object, const QString& name);
    static ByteArray getByteArray(const PropertyBag* object, const QString& name);

    // The number kinds the records take from getVariant and getString.
    static quint8 getUInt8(const PropertyBag* object, const QString& name);
    static quint16 getUInt16(const PropertyBag* object, const QString& name);
    static qint16 getInt16(const PropertyBag* object, const QString& name);
    static quint32 getUInt32(const PropertyBag* object, const QString& name);
    static quint64 getUInt64(const PropertyBag* object, const QString& name);
    static qint64 getInt64(const PropertyBag* object, const QString& name);
    static bool getBool(const PropertyBag* object, const QString& name);
};

}

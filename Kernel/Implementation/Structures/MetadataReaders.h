#pragma once

// Readers of metadata blocks that several file formats carry: TIFF/EXIF tag
// directories, XML elements (XMP and office document properties), AMF0
// values (Flash video) and PDF document information. Each works on bytes the
// caller has already read and bounded, adds through AddFileProperty (so a
// name already in the list keeps its value) and never reads outside its
// buffer, however damaged the block.

#include "FilePropertyList.h"

#include <QDateTime>
#include <QtGlobal>

// Limits that keep a damaged block from making a walk long or deep.
namespace MetadataLimits {
constexpr int MaxTiffDirectories = 256; // directories walked in one block
constexpr int MaxAmfDepth = 32;         // objects and arrays nested in each other
constexpr int MaxPdfField = 127;        // bytes kept of a PDF name or string
} // namespace MetadataLimits

// The property a TIFF tag gives; empty for a tag without one.
QString TiffTagPropertyName(quint16 tag);

// What holds a TIFF structure. In a TIFF file every directory describes an
// image of the file. In a JPEG's EXIF block the first directory's next one
// is the thumbnail's, and the frame header, not a tag, gives the size.
enum class ExifHolder { Tiff, Jpeg };

// Walks the TIFF structure in data (byte order, magic, directory chain and
// the directories that tags point to).
void AddExifProperties(const quint8* data, unsigned length, QStringList* names, QVector<QVariant>* values,
                       ExifHolder holder = ExifHolder::Tiff);

// Adds the trimmed text of the first element with that tag as property,
// typed: bool, integer, double, date and time, else text.
void AddXmlElementProperty(const QString& xml, const QString& tag, const QString& property, QStringList* names,
                           QVector<QVariant>* values);

// Reads AMF0 values from *position (moved on as they are read) up to end;
// named: each value follows a 16-bit length-prefixed name; count values are
// read, all bits set for up to the object end marker. False on a value that
// is unknown, damaged, reaches past end or nests too deep.
bool ParseAmfValues(quint64 end, const quint8* data, unsigned* position, bool named, unsigned count,
                    QStringList* names, QVector<QVariant>* values, int depth = 0);
// Adds the value under the property an AMF0 name stands for, if any.
void AddAmfProperty(QStringList* names, const QString& amfName, QVector<QVariant>* values, const QVariant& value);

// The key and literal-string pairs of a PDF object ("n 0 obj << ... >> endobj");
// true when at least one pair was found.
bool ReadPdfDictionary(const char* object, unsigned length, QStringList* keys, QStringList* texts);
// Adds one document information entry: dates ("D:..."), hexadecimal UTF-16
// ("<FEFF...>") and parenthesised texts are turned into their values.
void AddPdfInfoProperty(QStringList* names, const QString& key, QVector<QVariant>* values, const QString& text);

// Date forms the readers share; an invalid QDateTime when the text does not fit.
QDateTime ExifDateTime(const QString& text);
QDateTime XmlDateTime(const QString& text);

#pragma once

// PDF objects as a document's information needs them: a reader of the object
// syntax over bytes in memory (numbers, strings, names, arrays, dictionaries,
// references, and where a stream's data begins), the text a string stands
// for, and the filters that cross-reference and object streams use. Nothing
// here reads outside its buffer, however damaged the bytes.

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

struct PdfObject {
    enum Kind { None, Null, Bool, Number, String, Name, Array, Dictionary, Reference, Keyword };
    Kind kind = None;
    double number = 0;     // Number; Bool as 0 or 1
    bool integer = false;  // a Number written without a fraction
    QByteArray bytes;      // String (escapes undone), Name (#xx undone, no slash), Keyword
    quint32 objectNumber = 0;
    quint32 generation = 0; // Reference
    QVector<PdfObject> items;                        // Array
    QVector<QPair<QByteArray, PdfObject>> entries;   // Dictionary, in file order

    // The value of a dictionary's key; null when absent or not a dictionary.
    const PdfObject* Get(const char* key) const;
    // A Number written as a whole number that fits; false otherwise.
    bool Integer(qint64* value) const;
    bool IsName(const char* name) const { return kind == Name && bytes == name; }
};

// Limits that keep damaged bytes from making a read deep or long.
namespace PdfLimits {
constexpr int MaxDepth = 32;            // arrays and dictionaries inside each other
constexpr int MaxItems = 1 << 16;       // members of one array or dictionary
constexpr int MaxDecoded = 64 << 20;    // bytes a stream may unpack to
} // namespace PdfLimits

class PdfParser {
public:
    PdfParser(const char* data, int length, int position = 0) : m_data(data), m_length(length), m_at(position) {}
    int Position() const { return m_at; }
    void SetPosition(int position) { m_at = position; }
    // Past blanks and comments; false at the end of the bytes.
    bool SkipBlanks();
    // One object at the position ("n g R" a reference); false when the bytes
    // end first or do not form one.
    bool ReadObject(PdfObject* object, int depth = 0);
    // "n g obj", the object, and for a dictionary followed by "stream" the
    // position of the stream's first data byte in *stream (else -1).
    bool ReadIndirectObject(quint32* number, quint32* generation, PdfObject* object, int* stream);

private:
    bool ReadToken(QByteArray* token);
    bool ReadLiteralString(QByteArray* out);
    bool ReadHexString(QByteArray* out);
    void ReadName(QByteArray* out);

    const char* m_data;
    int m_length;
    int m_at;
};

// The text of a string: UTF-16 big-endian after its mark FE FF, UTF-8 after
// EF BB BF, else the PDF document encoding.
QString PdfText(const QByteArray& bytes);

// A stream's data through its dictionary's filters: none, or FlateDecode with
// the PNG and TIFF predictors of DecodeParms. False for another filter, a
// damaged stream or more than limit bytes of output.
bool PdfDecodeStream(const PdfObject& dictionary, const QByteArray& raw, QByteArray* decoded,
                     int limit = PdfLimits::MaxDecoded);

// The document information of a PDF: the Info dictionary that a trailer
// names, found through the cross-reference tables and streams of every
// revision of the file, in an object stream too.

#include "FileProperties.h"

#include "Structures/PdfObjects.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// An object's first read; a larger one only when it did not end inside.
constexpr quint32 kObjectWindow = 64u << 10;
constexpr quint32 kMaxObjectRead = 1u << 20;
// A cross-reference table of a few hundred thousand objects.
constexpr quint32 kMaxTableRead = 8u << 20;
// The stored bytes of a cross-reference or object stream.
constexpr quint32 kMaxStreamRead = 32u << 20;
// Revisions followed back through Prev, and object streams kept unpacked.
constexpr int kMaxSections = 64;
constexpr int kMaxObjectStreams = 8;

struct XrefEntry {
    quint8 type = 0;    // 0 free, 1 at an offset, 2 inside an object stream
    quint64 where = 0;  // the offset, or the object stream's number
    quint32 index = 0;  // the place inside the object stream
};

class PdfFile {
public:
    PdfFile(quint64 size, FileTypesBase* reader) : m_size(size), m_reader(reader) {}

    // Walks the revisions from the newest section at offset.
    void ReadSections(quint64 offset);
    bool Encrypted() const { return m_encrypted; }
    bool HasInfo() const { return m_hasInfo; }
    quint32 InfoNumber() const { return m_info; }
    // The object of that number, through its entry.
    bool Resolve(quint32 number, PdfObject* object);

private:
    QByteArray Read(quint64 offset, quint64 count) const;
    bool ReadSection(quint64 offset, QVector<quint64>* more);
    bool ReadTable(const QByteArray& bytes, QVector<quint64>* more);
    void ReadStreamEntries(const PdfObject& dictionary, const QByteArray& data);
    void TakeTrailer(const PdfObject& trailer, QVector<quint64>* more);
    void Add(quint32 number, const XrefEntry& entry);
    // The indirect object at an offset that must carry that number; with
    // data, also its stream's bytes as stored.
    bool ObjectAt(quint64 offset, quint32 number, PdfObject* object, QByteArray* data);
    bool StreamLength(const PdfObject& dictionary, qint64* length);
    bool FromObjectStream(quint32 stream, quint32 index, quint32 number, PdfObject* object);

    quint64 m_size;
    FileTypesBase* m_reader;
    QHash<quint32, XrefEntry> m_entries;
    struct ObjectStream {
        qint64 count = 0;
        qint64 first = 0; // where the objects begin, after the header
        QByteArray data;  // unpacked
    };
    QHash<quint32, ObjectStream> m_streams;
    bool m_encrypted = false;
    bool m_hasInfo = false;
    quint32 m_info = 0;
};

QByteArray PdfFile::Read(quint64 offset, quint64 count) const
{
    if (offset >= m_size)
        return QByteArray();
    count = std::min(count, m_size - offset);
    QByteArray bytes(int(count), '\0');
    if (count == 0 || !ReadProperty(m_reader, offset, quint32(count), bytes.data()))
        return QByteArray();
    return bytes;
}

void PdfFile::Add(quint32 number, const XrefEntry& entry)
{
    // The newest revision is read first: its entry stands.
    if (!m_entries.contains(number))
        m_entries.insert(number, entry);
}

void PdfFile::ReadSections(quint64 offset)
{
    QVector<quint64> waiting{offset};
    QSet<quint64> read;
    while (!waiting.isEmpty() && read.size() < kMaxSections) {
        const quint64 at = waiting.takeFirst();
        if (at == 0 || at >= m_size || read.contains(at))
            continue;
        read.insert(at);
        QVector<quint64> more;
        if (ReadSection(at, &more))
            waiting = more + waiting;
    }
}

void PdfFile::TakeTrailer(const PdfObject& trailer, QVector<quint64>* more)
{
    const PdfObject* info = trailer.Get("Info");
    if (!m_hasInfo && info && info->kind == PdfObject::Reference) {
        m_hasInfo = true;
        m_info = info->objectNumber;
    }
    const PdfObject* encrypt = trailer.Get("Encrypt");
    if (encrypt && encrypt->kind != PdfObject::Null)
        m_encrypted = true;
    qint64 offset = 0;
    // A file written for old and new readers alike keeps its compressed
    // objects in the stream that XRefStm names; it stands before Prev.
    if (const PdfObject* stream = trailer.Get("XRefStm"); stream && stream->Integer(&offset) && offset > 0)
        more->append(quint64(offset));
    if (const PdfObject* previous = trailer.Get("Prev"); previous && previous->Integer(&offset) && offset > 0)
        more->append(quint64(offset));
}

bool PdfFile::ReadSection(quint64 offset, QVector<quint64>* more)
{
    const QByteArray head = Read(offset, 64);
    PdfParser probe(head.constData(), head.size());
    PdfObject first;
    if (!probe.ReadObject(&first))
        return false;
    if (first.kind == PdfObject::Keyword && first.bytes == "xref")
        return ReadTable(Read(offset, kMaxTableRead), more);
    // A cross-reference stream: "n g obj << /Type /XRef ... >> stream".
    qint64 number = 0;
    if (!first.Integer(&number) || number < 0 || number > 0xFFFFFFFFll)
        return false;
    PdfObject dictionary;
    QByteArray data;
    if (!ObjectAt(offset, quint32(number), &dictionary, &data) || !dictionary.Get("Type")
        || !dictionary.Get("Type")->IsName("XRef"))
        return false;
    QByteArray decoded;
    if (PdfDecodeStream(dictionary, data, &decoded))
        ReadStreamEntries(dictionary, decoded);
    TakeTrailer(dictionary, more);
    return true;
}

bool PdfFile::ReadTable(const QByteArray& bytes, QVector<quint64>* more)
{
    PdfParser parser(bytes.constData(), bytes.size());
    PdfObject token;
    if (!parser.ReadObject(&token)) // "xref"
        return false;
    for (;;) {
        if (!parser.ReadObject(&token))
            return false;
        if (token.kind == PdfObject::Keyword && token.bytes == "trailer") {
            PdfObject trailer;
            if (!parser.ReadObject(&trailer) || trailer.kind != PdfObject::Dictionary)
                return false;
            TakeTrailer(trailer, more);
            return true;
        }
        // A subsection: its first object number and its count of entries.
        qint64 firstNumber = 0, count = 0;
        PdfObject countToken;
        if (!token.Integer(&firstNumber) || firstNumber < 0 || !parser.ReadObject(&countToken)
            || !countToken.Integer(&count) || count < 0 || firstNumber + count > 0xFFFFFFFFll)
            return false;
        for (qint64 i = 0; i < count; ++i) {
            PdfObject where, generation, kind;
            qint64 offset = 0, ignored = 0;
            if (!parser.ReadObject(&where) || !where.Integer(&offset) || !parser.ReadObject(&generation)
                || !generation.Integer(&ignored) || !parser.ReadObject(&kind) || kind.kind != PdfObject::Keyword)
                return false;
            XrefEntry entry;
            if (kind.bytes == "n" && offset > 0 && quint64(offset) < m_size) {
                entry.type = 1;
                entry.where = quint64(offset);
            }
            Add(quint32(firstNumber + i), entry);
        }
    }
}

void PdfFile::ReadStreamEntries(const PdfObject& dictionary, const QByteArray& data)
{
    const PdfObject* w = dictionary.Get("W");
    if (!w || w->kind != PdfObject::Array || w->items.size() != 3)
        return;
    qint64 widths[3] = {};
    for (int i = 0; i < 3; ++i)
        if (!w->items[i].Integer(&widths[i]) || widths[i] < 0 || widths[i] > 8)
            return;
    const int row = int(widths[0] + widths[1] + widths[2]);
    if (row == 0)
        return;
    QVector<qint64> ranges;
    if (const PdfObject* index = dictionary.Get("Index"); index && index->kind == PdfObject::Array) {
        for (const PdfObject& item : index->items) {
            qint64 value = 0;
            if (!item.Integer(&value) || value < 0)
                return;
            ranges.append(value);
        }
    } else {
        qint64 count = 0;
        if (const PdfObject* size = dictionary.Get("Size"); !size || !size->Integer(&count) || count < 0)
            return;
        ranges = {0, count};
    }
    const auto* bytes = reinterpret_cast<const quint8*>(data.constData());
    auto field = [&](qint64 at, int width) {
        quint64 value = 0;
        for (int i = 0; i < width; ++i)
            value = value << 8 | bytes[at + i];
        return value;
    };
    qint64 at = 0;
    for (int r = 0; r + 1 < ranges.size(); r += 2) {
        for (qint64 i = 0; i < ranges[r + 1]; ++i, at += row) {
            if (at + row > data.size() || ranges[r] + i > 0xFFFFFFFFll)
                return;
            // Without a type field every entry is an object at an offset.
            const quint64 type = widths[0] ? field(at, int(widths[0])) : 1;
            const quint64 second = field(at + widths[0], int(widths[1]));
            const quint64 third = field(at + widths[0] + widths[1], int(widths[2]));
            XrefEntry entry;
            if (type == 1 && second > 0 && second < m_size) {
                entry.type = 1;
                entry.where = second;
            } else if (type == 2 && second <= 0xFFFFFFFFull && third <= 0xFFFFFFFFull) {
                entry.type = 2;
                entry.where = second;
                entry.index = quint32(third);
            }
            Add(quint32(ranges[r] + i), entry);
        }
    }
}

bool PdfFile::StreamLength(const PdfObject& dictionary, qint64* length)
{
    const PdfObject* value = dictionary.Get("Length");
    if (!value)
        return false;
    if (value->kind == PdfObject::Reference) {
        // Written after the stream as an object of its own; never a stream.
        const XrefEntry entry = m_entries.value(value->objectNumber);
        PdfObject number;
        return entry.type == 1 && ObjectAt(entry.where, value->objectNumber, &number, nullptr)
               && number.Integer(length) && *length >= 0;
    }
    return value->Integer(length) && *length >= 0;
}

bool PdfFile::ObjectAt(quint64 offset, quint32 number, PdfObject* object, QByteArray* data)
{
    for (quint32 window = kObjectWindow;; window = kMaxObjectRead) {
        const QByteArray bytes = Read(offset, window);
        PdfParser parser(bytes.constData(), bytes.size());
        quint32 found = 0, generation = 0;
        int stream = -1;
        if (parser.ReadIndirectObject(&found, &generation, object, &stream)) {
            if (found != number)
                return false;
            if (!data)
                return true;
            if (stream < 0)
                return false;
            qint64 length = 0;
            if (StreamLength(*object, &length)) {
                if (quint64(length) > kMaxStreamRead)
                    return false;
                *data = Read(offset + quint64(stream), quint64(length));
                return data->size() == length;
            }
            // No usable length: the data runs to the keyword that ends it.
            const int end = bytes.indexOf("endstream", stream);
            if (end < 0)
                return false;
            *data = bytes.mid(stream, end - stream);
            return true;
        }
        // Only an object cut by the window is read again, larger.
        if (window == kMaxObjectRead || quint64(bytes.size()) < window)
            return false;
    }
}

bool PdfFile::FromObjectStream(quint32 stream, quint32 index, quint32 number, PdfObject* object)
{
    if (!m_streams.contains(stream)) {
        const XrefEntry entry = m_entries.value(stream);
        PdfObject dictionary;
        QByteArray stored, unpacked;
        if (m_streams.size() >= kMaxObjectStreams || entry.type != 1
            || !ObjectAt(entry.where, stream, &dictionary, &stored) || !dictionary.Get("Type")
            || !dictionary.Get("Type")->IsName("ObjStm") || !PdfDecodeStream(dictionary, stored, &unpacked))
            return false;
        qint64 count = 0, first = 0;
        if (!dictionary.Get("N") || !dictionary.Get("N")->Integer(&count) || !dictionary.Get("First")
            || !dictionary.Get("First")->Integer(&first) || count < 0 || first < 0 || first > unpacked.size())
            return false;
        m_streams.insert(stream, {count, first, unpacked});
    }
    const ObjectStream& kept = m_streams[stream];
    if (qint64(index) >= kept.count)
        return false;
    PdfParser parser(kept.data.constData(), int(kept.first));
    // The header: pairs of object number and offset from First.
    PdfObject pairNumber, pairOffset;
    qint64 objectNumber = 0, offset = 0;
    for (quint32 i = 0; i <= index; ++i)
        if (!parser.ReadObject(&pairNumber) || !pairNumber.Integer(&objectNumber) || !parser.ReadObject(&pairOffset)
            || !pairOffset.Integer(&offset))
            return false;
    if (objectNumber != number || offset < 0 || kept.first + offset >= kept.data.size())
        return false;
    PdfParser objects(kept.data.constData(), kept.data.size(), int(kept.first + offset));
    return objects.ReadObject(object);
}

bool PdfFile::Resolve(quint32 number, PdfObject* object)
{
    const XrefEntry entry = m_entries.value(number);
    if (entry.type == 1)
        return ObjectAt(entry.where, number, object, nullptr);
    if (entry.type == 2 && entry.where != number)
        return FromObjectStream(quint32(entry.where), entry.index, number, object);
    return false;
}

// The offset that the last "startxref" of the file's end gives; 0 for none.
quint64 StartOfCrossReferences(quint64 size, FileTypesBase* reader)
{
    const quint32 tailLength = quint32(std::min<quint64>(size, 1024));
    QByteArray tail(int(tailLength), '\0');
    if (!ReadProperty(reader, size - tailLength, tailLength, tail.data()))
        return 0;
    const int keyword = tail.lastIndexOf("startxref");
    if (keyword < 0)
        return 0;
    PdfParser parser(tail.constData(), tail.size(), keyword + 9);
    PdfObject offset;
    qint64 value = 0;
    if (!parser.ReadObject(&offset) || !offset.Integer(&value) || value <= 0 || quint64(value) >= size)
        return 0;
    return quint64(value);
}

} // namespace

void Properties_PDF(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    char head[8] = {};
    if (size < 128 || !ReadProperty(reader, 0, 8, head) || memcmp(head, "%PDF-1.", 7) != 0 || head[7] < '0'
        || head[7] > '7')
        return;
    const quint64 start = StartOfCrossReferences(size, reader);
    if (start == 0)
        return;
    PdfFile file(size, reader);
    file.ReadSections(start);
    // The strings of an encrypted file are ciphertext: none is shown.
    PdfObject info;
    if (file.Encrypted() || !file.HasInfo() || !file.Resolve(file.InfoNumber(), &info)
        || info.kind != PdfObject::Dictionary)
        return;
    for (const auto& entry : info.entries) {
        PdfObject value = entry.second;
        // A string may stand in an object of its own.
        if (value.kind == PdfObject::Reference) {
            PdfObject target;
            if (!file.Resolve(value.objectNumber, &target))
                continue;
            value = target;
        }
        if (value.kind != PdfObject::String)
            continue;
        QString text = PdfText(value.bytes);
        while (text.endsWith(QChar(0)))
            text.chop(1);
        text = text.trimmed();
        const QString key = QString::fromLatin1(entry.first).trimmed();
        if (text.startsWith(QLatin1String("D:")))
            AddPdfInfoProperty(names, key, values, text);
        else if (!text.isEmpty())
            AddFileProperty(names, key, values, text);
    }
}

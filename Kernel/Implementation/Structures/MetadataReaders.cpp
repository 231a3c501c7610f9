#include "MetadataReaders.h"

#include "AnsiCodePage.h"
#include "ByteReader.h"

#include <QDateTime>
#include <QSet>

#include <cmath>
#include <cstring>

namespace {

// ---- TIFF and EXIF ----

bool IsDirectoryPointer(quint16 tag)
{
    return tag == 330 || tag == 33424 || tag == 34665 || tag == 34853 || tag == 40965 || tag == 65024;
}

bool IsDateTag(quint16 tag) { return tag == 306 || tag == 36867 || tag == 36868; }

class TiffBlock {
public:
    TiffBlock(const quint8* data, unsigned length, bool bigEndian)
        : m_data(data), m_bytes(data, length), m_length(length), m_bigEndian(bigEndian)
    {
    }
    unsigned Length() const { return m_length; }
    bool Has(quint64 at, quint64 count) const { return at <= m_length && count <= m_length - at; }
    quint16 U16(unsigned at) const { return m_bigEndian ? m_bytes.BE16(at) : m_bytes.LE16(at); }
    quint32 U32(unsigned at) const { return m_bigEndian ? m_bytes.BE32(at) : m_bytes.LE32(at); }
    const quint8* At(unsigned at) const { return m_data + at; }

private:
    const quint8* m_data;
    ByteReader m_bytes;
    unsigned m_length;
    bool m_bigEndian;
};

// Where the first length bytes of an entry's value lie: inline in its value
// field when all its count bytes fit there, else at its value offset; null
// outside the block.
const quint8* ValueBytes(const TiffBlock& block, unsigned entry, quint32 length)
{
    if (block.U32(entry + 4) <= 4)
        return length <= 4 ? block.At(entry + 8) : nullptr;
    const quint32 offset = block.U32(entry + 8);
    return block.Has(offset, length) ? block.At(offset) : nullptr;
}

bool TextStartsWith(const TiffBlock& block, unsigned entry, const char* lower, quint32 length)
{
    if (block.U16(entry + 2) != 2 || block.U32(entry + 4) < length)
        return false;
    const quint8* bytes = ValueBytes(block, entry, length);
    if (!bytes)
        return false;
    for (quint32 i = 0; i < length; ++i) {
        quint8 c = bytes[i];
        if (c >= 'A' && c <= 'Z')
            c = quint8(c + ('a' - 'A'));
        if (c != quint8(lower[i]))
            return false;
    }
    return true;
}

// The entry's value by its type; a null QVariant for none.
QVariant EntryValue(const TiffBlock& block, unsigned entry)
{
    const quint16 type = block.U16(entry + 2);
    const quint32 count = block.U32(entry + 4);
    const unsigned field = entry + 8;
    QVariant value;
    switch (type) {
    case 1:
    case 6:
        if (count == 1)
            value = type == 1 ? qint32(*block.At(field)) : qint32(qint8(*block.At(field)));
        break;
    case 2: {
        if (count >= 4096)
            break;
        const quint8* bytes = ValueBytes(block, entry, count);
        if (!bytes || bytes[0] == 0)
            break;
        const void* zero = memchr(bytes, 0, count);
        const int used = zero ? int(static_cast<const quint8*>(zero) - bytes) : int(count);
        const QString text = QString::fromLatin1(reinterpret_cast<const char*>(bytes), used).trimmed();
        if (!text.isEmpty())
            value = text;
        break;
    }
    case 3:
    case 8:
        if (count == 1) {
            const quint16 raw = block.U16(field);
            value = type == 3 ? qint32(raw) : qint32(qint16(raw));
        }
        break;
    case 4:
        if (count == 1)
            value = block.U32(field);
        break;
    case 9:
        if (count == 1)
            value = qint32(block.U32(field));
        break;
    case 5:
    case 10:
        if (count == 1) {
            const quint32 offset = block.U32(field);
            if (block.Has(offset, 8)) {
                // The two 32-bit halves as one number in the machine's order.
                quint64 raw = 0;
                memcpy(&raw, block.At(offset), 8);
                value = type == 5 ? QVariant(quint64(raw)) : QVariant(qint64(raw));
            }
        }
        break;
    default:
        break;
    }
    if (value.type() != QVariant::String && value.isValid() && value.toLongLong() == 0 && value.toULongLong() == 0)
        return QVariant();
    return value;
}

// ---- XML ----

// The characters an element's text stands for: the five predefined entities,
// decimal and hexadecimal character references and CDATA sections; anything
// else that begins with "&" stays as written.
QString DecodeXmlText(const QString& text)
{
    if (!text.contains(QLatin1Char('&')) && !text.contains(QLatin1String("<![CDATA[")))
        return text;
    static const struct {
        const char* name;
        char character;
    } kEntities[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size();) {
        if (text.midRef(i, 9) == QLatin1String("<![CDATA[")) {
            const int end = text.indexOf(QLatin1String("]]>"), i + 9);
            const int stop = end < 0 ? text.size() : end;
            out += text.midRef(i + 9, stop - i - 9);
            i = end < 0 ? stop : end + 3;
            continue;
        }
        const QChar c = text.at(i);
        const int semicolon = c == QLatin1Char('&') ? text.indexOf(QLatin1Char(';'), i + 1) : -1;
        // Names and references are short: a far semicolon belongs to other text.
        if (semicolon < 0 || semicolon - i > 12) {
            out += c;
            ++i;
            continue;
        }
        const QStringRef name = text.midRef(i + 1, semicolon - i - 1);
        bool decoded = false;
        if (name.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const bool hex = name.size() > 1 && (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X'));
            const uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                const char32_t point = char32_t(code);
                out += QString::fromUcs4(&point, 1);
                decoded = true;
            }
        } else {
            for (const auto& entity : kEntities)
                if (name == QLatin1String(entity.name)) {
                    out += QLatin1Char(entity.character);
                    decoded = true;
                    break;
                }
        }
        if (decoded) {
            i = semicolon + 1;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// ---- AMF0 ----

double BigEndianDouble(const quint8* bytes)
{
    const quint64 bits = qFromBigEndian<quint64>(bytes);
    double value = 0;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// ---- PDF ----

QString DecodePdfBytes(const QByteArray& bytes, bool utf16)
{
    if (utf16) {
        QString text;
        for (int i = 0; i + 1 < bytes.size(); i += 2)
            text.append(QChar(ushort(quint8(bytes[i]) * 256 + quint8(bytes[i + 1]))));
        return text;
    }
    const int zero = bytes.indexOf('\0');
    return DecodeWindows1252(zero < 0 ? bytes : bytes.left(zero));
}

} // namespace

QString TiffTagPropertyName(quint16 tag)
{
    FileProperty property;
    switch (tag) {
    case 256: property = FileProperty::Width; break;
    case 257: property = FileProperty::Height; break;
    case 269: property = FileProperty::Document; break;
    case 270: property = FileProperty::Description; break;
    case 271: property = FileProperty::Manufacturer; break;
    case 272: property = FileProperty::Model; break;
    case 285: property = FileProperty::PageName; break;
    case 305: property = FileProperty::Software; break;
    case 306: property = FileProperty::Modified; break;
    case 315: property = FileProperty::Artist; break;
    case 316: property = FileProperty::HostComputer; break;
    case 33405: property = FileProperty::Model; break;
    case 33432: property = FileProperty::Copyright; break;
    case 36867: property = FileProperty::OriginalDate; break;
    case 36868: property = FileProperty::Created; break;
    case 50708: property = FileProperty::CameraModel; break;
    case 50735: property = FileProperty::CameraSerial; break;
    case 50827: property = FileProperty::FileName; break;
    default: return QString();
    }
    return FilePropertyName(property);
}

QDateTime ExifDateTime(const QString& text)
{
    const QString head = text.left(19);
    QDateTime time = QDateTime::fromString(head, QStringLiteral("yyyy:MM:dd hh:mm:ss"));
    if (!time.isValid())
        time = QDateTime::fromString(head, QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    return time;
}

QDateTime XmlDateTime(const QString& text)
{
    QDateTime time = QDateTime::fromString(text.left(23), QStringLiteral("yyyy-MM-dd'T'hh:mm:ss.z"));
    if (!time.isValid())
        time = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd'T'hh:mm:ss"));
    return time;
}

void AddExifProperties(const quint8* data, unsigned length, QStringList* names, QVector<QVariant>* values,
                       ExifHolder holder)
{
    const bool inJpeg = holder == ExifHolder::Jpeg;
    if (!data || length < 22)
        return;
    bool bigEndian;
    if (data[0] == 'I' && data[1] == 'I')
        bigEndian = false;
    else if (data[0] == 'M' && data[1] == 'M')
        bigEndian = true;
    else
        return;
    const TiffBlock block(data, length, bigEndian);
    const quint16 magic = block.U16(2);
    if (magic != 42 && magic != 0x55 && magic != 0x4F52 && magic != 0x5352)
        return;
    const quint32 first = block.U32(4);
    if (first < 8)
        return;

    QVector<quint32> queue{first};
    QSet<quint32> walked;
    bool sony = false, sonyA1 = false;
    while (!queue.isEmpty() && queue.size() < 16 && walked.size() < MetadataLimits::MaxTiffDirectories) {
        const quint32 at = queue.takeFirst();
        if (walked.contains(at))
            continue;
        walked.insert(at);
        if (at < 4 || at >= length - 2)
            continue;
        const quint32 count = block.U16(at);
        if (quint64(at) + 6 + 12 * quint64(count) > length)
            continue;
        for (quint32 i = 0; i < count; ++i) {
            const unsigned entry = at + 2 + 12 * i;
            if (!block.Has(entry, 12))
                return;
            const quint16 tag = block.U16(entry);
            if (block.U32(entry + 4) == 0)
                continue;
            if (tag == 271 && TextStartsWith(block, entry, "sony", 4))
                sony = true;
            if (sony && tag == 272 && TextStartsWith(block, entry, "dslr-a1", 7))
                sonyA1 = true;
            if (IsDirectoryPointer(tag) && block.U32(entry + 4) == 1) {
                if (!(tag == 330 && sonyA1))
                    queue.append(block.U32(entry + 8));
                continue;
            }
            if (inJpeg && (tag == 256 || tag == 257))
                continue;
            QVariant value = EntryValue(block, entry);
            if (!value.isValid())
                continue;
            if (IsDateTag(tag) && value.type() == QVariant::String) {
                const QDateTime time = ExifDateTime(value.toString());
                if (time.isValid())
                    value = time;
            }
            const QString name = TiffTagPropertyName(tag);
            if (!name.isEmpty())
                AddFileProperty(names, name, values, value);
        }
        const quint32 next = block.U32(at + 2 + 12 * count);
        if (next != 0 && !inJpeg && !queue.contains(next))
            queue.append(next);
    }
}

void AddXmlElementProperty(const QString& xml, const QString& tag, const QString& property, QStringList* names,
                           QVector<QVariant>* values)
{
    if (tag.isEmpty())
        return;
    const QString open = QLatin1Char('<') + tag;
    const int start = xml.indexOf(open, 0, Qt::CaseInsensitive);
    if (start < 0)
        return;
    const int close = xml.indexOf(QLatin1Char('>'), start + open.size());
    if (close < 0)
        return;
    const int end = xml.indexOf(QStringLiteral("</") + tag + QLatin1Char('>'), close + 1, Qt::CaseInsensitive);
    if (end < 0)
        return;
    const QString text = DecodeXmlText(xml.mid(close + 1, end - close - 1)).trimmed();
    QVariant value;
    bool ok = false;
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        value = true;
    } else if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        value = false;
    } else if (const int number = text.toInt(&ok, 10); ok) {
        value = number;
    } else if (const double real = text.toDouble(&ok); ok) {
        value = real;
    } else if (const QDateTime time = XmlDateTime(text); time.isValid()) {
        value = time;
    } else {
        value = text;
    }
    AddFileProperty(names, property, values, value);
}

void AddAmfProperty(QStringList* names, const QString& amfName, QVector<QVariant>* values, const QVariant& value)
{
    static const struct {
        const char* amf;
        FileProperty property;
    } kTable[] = {
        {"name", FileProperty::Name},
        {"width", FileProperty::Width},
        {"height", FileProperty::Height},
        {"duration", FileProperty::Duration},
        {"creator", FileProperty::Manufacturer},
        {"metadatacreator", FileProperty::Software},
        {"metadatadate", FileProperty::Created},
        {"stereo", FileProperty::Stereo},
    };
    const QString lower = amfName.toLower();
    for (const auto& row : kTable)
        if (lower == QLatin1String(row.amf)) {
            AddFileProperty(names, row.property, values, value);
            return;
        }
}

bool ParseAmfValues(quint64 end, const quint8* data, unsigned* position, bool named, unsigned count,
                    QStringList* names, QVector<QVariant>* values, int depth)
{
    if (!data || !position || depth > MetadataLimits::MaxAmfDepth)
        return false;
    // Whether n more bytes lie before end.
    auto fits = [&](quint64 n) { return quint64(*position) + n <= end; };
    for (unsigned read = 0; count == ~0u || read < count; ++read) {
        QString name;
        if (named) {
            if (!fits(2))
                return false;
            const quint16 length = qFromBigEndian<quint16>(data + *position);
            *position += 2;
            if (!fits(length))
                return false;
            const char* bytes = reinterpret_cast<const char*>(data + *position);
            const void* zero = memchr(bytes, 0, length);
            name = QString::fromLatin1(bytes, zero ? int(static_cast<const char*>(zero) - bytes) : int(length));
            *position += length;
        }
        if (!fits(1))
            return false;
        const quint8 type = data[(*position)++];
        QVariant value;
        switch (type) {
        case 0:
            if (!fits(8))
                return false;
            value = BigEndianDouble(data + *position);
            *position += 8;
            break;
        case 1:
            if (!fits(1))
                return false;
            value = data[(*position)++] != 0;
            break;
        case 2: {
            if (!fits(2))
                return false;
            const quint16 length = qFromBigEndian<quint16>(data + *position);
            *position += 2;
            if (!fits(length))
                return false;
            const char* bytes = reinterpret_cast<const char*>(data + *position);
            const void* zero = memchr(bytes, 0, length);
            value = QString::fromUtf8(bytes, zero ? int(static_cast<const char*>(zero) - bytes) : int(length));
            *position += length;
            break;
        }
        case 3:
            if (!ParseAmfValues(end, data, position, true, ~0u, names, values, depth + 1))
                return false;
            break;
        case 7:
            if (!fits(2))
                return false;
            value = qint32(qFromBigEndian<quint16>(data + *position));
            *position += 2;
            AddAmfProperty(names, name, values, value);
            return true;
        case 8:
        case 10: {
            if (!fits(4))
                return false;
            const quint32 members = qFromBigEndian<quint32>(data + *position);
            *position += 4;
            if (members != 0
                && !ParseAmfValues(end, data, position, type == 8, members, names, values, depth + 1))
                return false;
            break;
        }
        case 9:
            return true;
        case 11: {
            if (!fits(10))
                return false;
            const double milliseconds = BigEndianDouble(data + *position);
            const qint16 zone = qint16(qFromBigEndian<quint16>(data + *position + 8));
            *position += 10;
            // A damaged double (not finite, or beyond any calendar) gives no date.
            if (std::isfinite(milliseconds) && std::fabs(milliseconds) < 1e16) {
                const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime);
                value = epoch.addMSecs(qint64(milliseconds) + qint64(zone) * 60000);
            } else {
                value = QDateTime();
            }
            break;
        }
        case 12: {
            if (!fits(4))
                return false;
            const quint32 length = qFromBigEndian<quint32>(data + *position);
            *position += 4;
            if (!fits(length))
                return false;
            *position += length;
            break;
        }
        default:
            return false;
        }
        if (type == 0 || type == 1 || type == 2 || type == 11)
            AddAmfProperty(names, name, values, value);
    }
    return true;
}

bool ReadPdfDictionary(const char* object, unsigned length, QStringList* keys, QStringList* texts)
{
    if (!object || length < 30 || !keys || !texts)
        return false;
    QByteArray probe = QByteArray(object, 15) + QByteArray(object + length - 12, 12);
    const int zero = probe.indexOf('\0');
    if (zero >= 0)
        probe.truncate(zero);
    if (!probe.contains("<<") || !probe.contains(">>") || !probe.contains("endobj"))
        return false;

    enum { Outside, InName, InString } state = Outside;
    QByteArray name, key, string;
    int namePositions = 0; // a blank uses a position without being kept
    bool nameEnded = false, utf16 = false;
    int nesting = 0;
    auto keep = [](QByteArray* into, char c) {
        if (into->size() < MetadataLimits::MaxPdfField)
            into->append(c);
    };
    for (unsigned i = 0; i < length; ++i) {
        const char c = object[i];
        switch (state) {
        case Outside:
            if (c == '/') {
                state = InName;
                name.clear();
                namePositions = 0;
                nameEnded = false;
            }
            break;
        case InName:
            if (c == '(') {
                key = name;
                state = InString;
                string.clear();
                utf16 = false;
                nesting = 0;
            } else if (c == '/') {
                // A name whose value is not a string (a name, number or
                // reference) is followed by the next key: that one counts.
                name.clear();
                namePositions = 0;
                nameEnded = false;
            } else if (c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0') {
                nameEnded = true;
                ++namePositions;
            } else if (!nameEnded && namePositions < MetadataLimits::MaxPdfField) {
                name.append(c);
                ++namePositions;
            }
            break;
        case InString:
            if (c == '\\' && i + 1 < length) {
                // Escapes: \n \r \t \b \f, \( \) \\, up to three octal digits,
                // and a backslash before a line end that joins two lines.
                const char e = object[++i];
                char byte = 0;
                bool store = true;
                switch (e) {
                case 'n': byte = '\n'; break;
                case 'r': byte = '\r'; break;
                case 't': byte = '\t'; break;
                case 'b': byte = '\b'; break;
                case 'f': byte = '\f'; break;
                case '\r':
                    if (i + 1 < length && object[i + 1] == '\n')
                        ++i;
                    store = false;
                    break;
                case '\n': store = false; break;
                default:
                    if (e >= '0' && e <= '7') {
                        int octal = e - '0';
                        for (int digits = 1; digits < 3 && i + 1 < length && object[i + 1] >= '0'
                                             && object[i + 1] <= '7';
                             ++digits)
                            octal = octal * 8 + (object[++i] - '0');
                        byte = char(octal & 0xFF);
                    } else {
                        byte = e;
                    }
                }
                if (store)
                    keep(&string, byte);
            } else if (c == '(') {
                ++nesting;
                keep(&string, c);
            } else if (c == ')' && nesting > 0) {
                --nesting;
                keep(&string, c);
            } else if (c == ')') {
                state = Outside;
                if (string.startsWith("\xFE\xFF")) {
                    utf16 = true;
                    string.remove(0, 2);
                }
                const QString keyText = DecodeWindows1252(key);
                const QString text = DecodePdfBytes(string, utf16);
                if (!keyText.isEmpty() && !text.isEmpty()) {
                    keys->append(keyText);
                    texts->append(text);
                }
            } else {
                keep(&string, c);
            }
            break;
        }
    }
    return !texts->isEmpty();
}

void AddPdfInfoProperty(QStringList* names, const QString& key, QVector<QVariant>* values, const QString& text)
{
    QString k = key.trimmed();
    QString t = text.trimmed();
    if (k.isEmpty() || t.isEmpty())
        return;
    const int paren = k.indexOf(QLatin1Char('('));
    if (paren > 0 && t.endsWith(QLatin1Char(')'))) {
        const QString joined = k + QLatin1Char(' ') + t;
        k = k.left(paren).trimmed();
        t = joined.mid(k.size()).trimmed();
    }
    QVariant value = t;
    if (t.startsWith(QLatin1String("D:"))) {
        const QDateTime time = QDateTime::fromString(t.mid(2, 14), QStringLiteral("yyyyMMddhhmmss"));
        if (!time.isValid())
            return;
        value = time;
    } else if (t.size() >= 7 && t.startsWith(QLatin1String("<FEFF"), Qt::CaseInsensitive)
               && t.endsWith(QLatin1Char('>'))) {
        const QString digits = t.mid(5, t.size() - 6);
        QString decoded;
        for (int at = 0; at + 4 <= digits.size(); at += 4) {
            bool ok = false;
            const uint unit = digits.mid(at, 4).toUInt(&ok, 16);
            if (!ok)
                return;
            if (unit >= 32 && unit <= 127)
                decoded.append(QChar(ushort(unit)));
        }
        value = decoded;
    } else if (t.size() >= 3 && t.startsWith(QLatin1Char('(')) && t.endsWith(QLatin1Char(')'))) {
        value = t.mid(1, t.size() - 2).trimmed();
    }
    AddFileProperty(names, k, values, value);
}

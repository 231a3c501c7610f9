/*
 * Parses PDF objects from a byte buffer and decodes the text and streams they hold. The parser's
 * methods share one cursor, m_at: ReadObject picks a reader by the first character and calls
 * itself for nested values, and ReadIndirectObject builds on it for numbered objects. A stream's
 * data is not read there; only its offset is reported. PdfDecodeStream then takes the raw bytes
 * with their dictionary, inflates them and undoes the predictor. References are returned as they
 * stand and never followed.
 */
#include "PdfObjects.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

// These characters end a token or name without being consumed, so "/A/B" reads as two names.
bool IsDelimiter(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/'
           || c == '%';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ParseNumber(const QByteArray& token, double* value, bool* integer)
{
    if (token.isEmpty())
        return false;
    int i = token[0] == '+' || token[0] == '-' ? 1 : 0;
    bool digits = false, point = false;
    for (; i < token.size(); ++i) {
        if (token[i] >= '0' && token[i] <= '9')
            digits = true;
        else if (token[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    if (!digits)
        return false;
    bool ok = false;
    *value = token.toDouble(&ok);
    *integer = !point;
    return ok;
}

// The characters of bytes 0x18-0x1F and 0x80-0xAD of the PDF document
// encoding; the other bytes up to 0xFF are those of Latin-1.
char16_t PdfDocCharacter(quint8 byte)
{
    static const char16_t kLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
    static const char16_t kHigh[46] = {
        0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212, 0x2030,
        0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
        0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC, 0x00A1, 0x00A2, 0x00A3,
        0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0xFFFD};
    if (byte >= 0x18 && byte <= 0x1F)
        return kLow[byte - 0x18];
    if (byte >= 0x80 && byte <= 0xAD)
        return kHigh[byte - 0x80];
    return char16_t(byte);
}

// Returns whichever of left (a), above (b) and upper left (c) is nearest to a + b - c. For 10, 20
// and 12 the estimate is 18, so 20 is taken. Ties must go to a, then b, as PNG prescribes, or the
// restored bytes would differ from those encoded.
int PaethPredictor(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Inflates zlib data in chunks of 16 KiB and is lenient about damaged ends. On false, out may hold
// part of the data.
bool Inflate(const QByteArray& raw, QByteArray* out, int limit)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
    z.avail_in = uInt(raw.size());
    out->clear();
    char chunk[16384];
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        result = inflate(&z, Z_NO_FLUSH);
        const int produced = int(sizeof chunk - z.avail_out);
        // Tested before appending, so the output never grows past limit however strongly the input
        // expands.
        if (out->size() + produced > limit) {
            inflateEnd(&z);
            return false;
        }
        out->append(chunk, produced);
        if (result == Z_BUF_ERROR && z.avail_in == 0)
            break; // a stream cut short: what came out is kept
    }
    inflateEnd(&z);
    // Input that ends early counts as success, even with no output. Corrupt data, which includes a
    // wrong checksum at the end, is accepted only if something came out before it.
    return result == Z_STREAM_END || result == Z_BUF_ERROR || (result == Z_DATA_ERROR && !out->isEmpty());
}

// Undoes a PNG (10 and above) or TIFF (2) predictor over rows of columns
// samples of colors components of bits each.
bool Unpredict(QByteArray* data, int predictor, int colors, int bits, int columns)
{
    if (predictor <= 1)
        return true;
    if (colors < 1 || colors > 32 || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) || columns < 1
        || columns > (1 << 20))
        return false;
    // The distance in bytes to the same component of the pixel to the left: 3 for three 8-bit
    // colors. Samples smaller than a byte use the byte before, hence the minimum of 1.
    const int pixel = std::max(1, colors * bits / 8);
    // Rounded up to whole bytes: 10 columns of one 1-bit color take 2. The limits above keep the
    // product at 2^29 or less, so it fits an int.
    const int row = (colors * bits * columns + 7) / 8;
    auto* bytes = reinterpret_cast<quint8*>(data->data());
    if (predictor == 2) {
        if (bits != 8)
            return false;
        // Runs left to right in place, because each byte adds its neighbour after that one has
        // been restored. The first pixel of a row stays as stored.
        for (int start = 0; start + row <= data->size(); start += row)
            for (int i = pixel; i < row; ++i)
                bytes[start + i] = quint8(bytes[start + i] + bytes[start + i - pixel]);
        return true;
    }
    if (predictor < 10)
        return false;
    QByteArray out;
    // The row above the first one counts as zeros.
    QByteArray previous(row, '\0');
    // Each row is led by a byte naming its own filter, so the exact predictor value from 10 up
    // makes no difference. An incomplete last row is dropped.
    for (int start = 0; start + 1 + row <= data->size(); start += 1 + row) {
        const quint8 type = bytes[start];
        QByteArray current(reinterpret_cast<const char*>(bytes + start + 1), row);
        auto* c = reinterpret_cast<quint8*>(current.data());
        const auto* p = reinterpret_cast<const quint8*>(previous.constData());
        for (int i = 0; i < row; ++i) {
            // Both neighbours must be restored values: c is already decoded up to i, and p is the
            // finished previous row. Sums wrap modulo 256.
            const int left = i >= pixel ? c[i - pixel] : 0;
            const int upLeft = i >= pixel ? p[i - pixel] : 0;
            switch (type) {
            case 0: break;
            case 1: c[i] = quint8(c[i] + left); break;
            case 2: c[i] = quint8(c[i] + p[i]); break;
            case 3: c[i] = quint8(c[i] + (left + p[i]) / 2); break;
            case 4: c[i] = quint8(c[i] + PaethPredictor(left, p[i], upLeft)); break;
            default: return false;
            }
        }
        out += current;
        previous = current;
    }
    *data = out;
    return true;
}

} // namespace

// Returns null for a missing key and for anything but a dictionary. With duplicate keys the first
// entry wins. The pointer leads into this object and is valid only while its entries stay
// unchanged.
const PdfObject* PdfObject::Get(const char* key) const
{
    if (kind != Dictionary)
        return nullptr;
    for (const auto& entry : entries)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

// Leaves value untouched on failure, which lets PdfDecodeStream preset its defaults. The bound of
// 9e15 lies below 2^53, so the double still holds each whole number exactly.
bool PdfObject::Integer(qint64* value) const
{
    if (kind != Number || !integer || !std::isfinite(number) || std::fabs(number) > 9e15)
        return false;
    *value = qint64(number);
    return true;
}

// Moves past white space and comments. True means that m_at stands on a character that can be
// read; false means the end of the data. A comment stops at its line end, which the next pass
// skips as a blank.
bool PdfParser::SkipBlanks()
{
    while (m_at < m_length) {
        const char c = m_data[m_at];
        if (IsBlank(c)) {
            ++m_at;
        } else if (c == '%') {
            while (m_at < m_length && m_data[m_at] != '\n' && m_data[m_at] != '\r')
                ++m_at;
        } else {
            return true;
        }
    }
    return false;
}

// Fails with an empty token when a delimiter comes next, and leaves the cursor on it.
bool PdfParser::ReadToken(QByteArray* token)
{
    token->clear();
    if (!SkipBlanks())
        return false;
    const int start = m_at;
    while (m_at < m_length && !IsBlank(m_data[m_at]) && !IsDelimiter(m_data[m_at]))
        ++m_at;
    *token = QByteArray(m_data + start, m_at - start);
    return !token->isEmpty();
}

// Copies bytes up to the matching parenthesis, so "(a(b)c)" gives "a(b)c". Returns false if the
// data ends first.
bool PdfParser::ReadLiteralString(QByteArray* out)
{
    // At the opening parenthesis.
    ++m_at;
    int nesting = 0;
    while (m_at < m_length) {
        const char c = m_data[m_at++];
        if (c == '\\') {
            if (m_at >= m_length)
                return false;
            const char e = m_data[m_at++];
            switch (e) {
            case 'n': out->append('\n'); break;
            case 'r': out->append('\r'); break;
            case 't': out->append('\t'); break;
            case 'b': out->append('\b'); break;
            case 'f': out->append('\f'); break;
            // A backslash before a line end joins the lines: nothing is appended, and CR LF counts
            // as one end.
            case '\r':
                if (m_at < m_length && m_data[m_at] == '\n')
                    ++m_at;
                break;
            case '\n': break;
            default:
                if (e >= '0' && e <= '7') {
                    int octal = e - '0';
                    // Takes up to three octal digits: "\53" gives "+", while "\0053" gives byte 5
                    // followed by the character 3. Larger values keep their low 8 bits.
                    for (int digits = 1; digits < 3 && m_at < m_length && m_data[m_at] >= '0' && m_data[m_at] <= '7';
                         ++digits)
                        octal = octal * 8 + (m_data[m_at++] - '0');
                    out->append(char(octal & 0xFF));
                } else {
                    // Escaped parentheses and backslashes arrive here and are copied without
                    // changing the nesting count.
                    out->append(e);
                }
            }
        } else if (c == '(') {
            ++nesting;
            out->append(c);
        } else if (c == ')') {
            if (nesting == 0)
                return true;
            --nesting;
            out->append(c);
        } else if (c == '\r') {
            // An end of line inside a string stands for one line feed.
            if (m_at < m_length && m_data[m_at] == '\n')
                ++m_at;
            out->append('\n');
        } else {
            out->append(c);
        }
    }
    return false;
}

bool PdfParser::ReadHexString(QByteArray* out)
{
    // At the "<" that is not "<<".
    ++m_at;
    // Holds the first digit of a pair until its second arrives, or -1 when none is waiting.
    int high = -1;
    while (m_at < m_length) {
        const char c = m_data[m_at++];
        if (c == '>') {
            // A missing last digit counts as 0, so "<7>" gives the byte 0x70.
            if (high >= 0)
                out->append(char(high << 4));
            return true;
        }
        if (IsBlank(c))
            continue;
        const int digit = HexDigit(c);
        if (digit < 0)
            return false;
        if (high < 0) {
            high = digit;
        } else {
            out->append(char(high << 4 | digit));
            high = -1;
        }
    }
    return false;
}

void PdfParser::ReadName(QByteArray* out)
{
    // At the slash.
    ++m_at;
    while (m_at < m_length && !IsBlank(m_data[m_at]) && !IsDelimiter(m_data[m_at])) {
        const char c = m_data[m_at++];
        // "#" with two hex digits stands for one byte, so "/A#20B" reads as "A B". Without them
        // the "#" is kept as an ordinary character.
        if (c == '#' && m_at + 1 < m_length && HexDigit(m_data[m_at]) >= 0 && HexDigit(m_data[m_at + 1]) >= 0) {
            out->append(char(HexDigit(m_data[m_at]) << 4 | HexDigit(m_data[m_at + 1])));
            m_at += 2;
        } else {
            out->append(c);
        }
    }
}

// Reads one value of any kind at the cursor. On false the object may be partly filled and the
// cursor is not put back. The depth check bounds the recursion, so deeply nested input cannot
// exhaust the stack.
bool PdfParser::ReadObject(PdfObject* object, int depth)
{
    *object = PdfObject();
    if (depth > PdfLimits::MaxDepth || !SkipBlanks())
        return false;
    const char c = m_data[m_at];
    if (c == '(') {
        object->kind = PdfObject::String;
        return ReadLiteralString(&object->bytes);
    }
    // Must come before the test for a single "<", which would take a dictionary for a hex string.
    if (c == '<' && m_at + 1 < m_length && m_data[m_at + 1] == '<') {
        m_at += 2;
        object->kind = PdfObject::Dictionary;
        while (SkipBlanks()) {
            if (m_data[m_at] == '>') {
                if (m_at + 1 >= m_length || m_data[m_at + 1] != '>')
                    return false;
                m_at += 2;
                return true;
            }
            // A key must be a name. Duplicates are stored as well, and each counts toward the
            // limit.
            if (m_data[m_at] != '/' || object->entries.size() >= PdfLimits::MaxItems)
                return false;
            QByteArray key;
            ReadName(&key);
            PdfObject value;
            if (!ReadObject(&value, depth + 1))
                return false;
            object->entries.append({key, value});
        }
        return false;
    }
    if (c == '<') {
        object->kind = PdfObject::String;
        return ReadHexString(&object->bytes);
    }
    if (c == '[') {
        ++m_at;
        object->kind = PdfObject::Array;
        while (SkipBlanks()) {
            if (m_data[m_at] == ']') {
                ++m_at;
                return true;
            }
            PdfObject item;
            if (object->items.size() >= PdfLimits::MaxItems || !ReadObject(&item, depth + 1))
                return false;
            object->items.append(item);
        }
        return false;
    }
    if (c == '/') {
        object->kind = PdfObject::Name;
        ReadName(&object->bytes);
        return true;
    }
    // Closing marks with no opening, and braces, start no value. With these gone the next
    // character belongs to a token, so ReadToken finds at least one byte.
    if (c == ')' || c == '>' || c == ']' || c == '{' || c == '}')
        return false;
    QByteArray token;
    if (!ReadToken(&token))
        return false;
    if (ParseNumber(token, &object->number, &object->integer)) {
        object->kind = PdfObject::Number;
        // "n g R": two whole numbers and R make a reference.
        const int after = m_at;
        QByteArray second, third;
        double generation = 0;
        bool whole = false;
        // Looks ahead for the rest of a reference: "12 0 R" becomes object 12, generation 0. Signs
        // and points rule it out, so "-1 0 R" and "1.0 0 R" begin with a plain number.
        if (object->integer && object->number >= 0 && ReadToken(&second)
            && ParseNumber(second, &generation, &whole) && whole && generation >= 0 && ReadToken(&third)
            && third == "R") {
            object->kind = PdfObject::Reference;
            // Clamped first, because converting a double beyond the range of quint32 is undefined.
            object->objectNumber = quint32(std::min(object->number, 4294967295.0));
            object->generation = quint32(std::min(generation, 65535.0));
            return true;
        }
        // Gives back the tokens read ahead; otherwise "[1 2 3]" would lose the 2 and the 3.
        m_at = after;
        return true;
    }
    if (token == "true" || token == "false") {
        object->kind = PdfObject::Bool;
        object->number = token == "true" ? 1 : 0;
    } else if (token == "null") {
        object->kind = PdfObject::Null;
    } else {
        // Any other word is accepted as a keyword, "obj" and "endobj" included, so callers have to
        // check the kind.
        object->kind = PdfObject::Keyword;
        object->bytes = token;
    }
    return true;
}

// Reads "12 0 obj" and the value after it. stream receives the offset of the data in the buffer,
// or -1 if there is none. The closing "endobj" is neither read nor required, and with a stream the
// cursor stays at the start of its data.
bool PdfParser::ReadIndirectObject(quint32* number, quint32* generation, PdfObject* object, int* stream)
{
    *stream = -1;
    PdfObject n, g, keyword;
    qint64 value = 0, gen = 0;
    if (!ReadObject(&n) || !n.Integer(&value) || value < 0 || value > 0xFFFFFFFFll || !ReadObject(&g)
        || !g.Integer(&gen) || gen < 0 || gen > 0xFFFF || !ReadObject(&keyword) || keyword.kind != PdfObject::Keyword
        || keyword.bytes != "obj")
        return false;
    *number = quint32(value);
    *generation = quint32(gen);
    if (!ReadObject(object))
        return false;
    if (object->kind == PdfObject::Dictionary) {
        const int after = m_at;
        QByteArray token;
        if (ReadToken(&token) && token == "stream") {
            // The data begins after the end of line that follows the keyword.
            if (m_at < m_length && m_data[m_at] == '\r')
                ++m_at;
            if (m_at < m_length && m_data[m_at] == '\n')
                ++m_at;
            *stream = m_at;
        } else {
            // The word after the dictionary was not "stream", so it is left for the next read.
            m_at = after;
        }
    }
    return true;
}

// The first bytes choose the encoding: FE FF means big-endian UTF-16, EF BB BF means UTF-8, and
// anything else is PDF document encoding. The mark itself is not part of the text.
QString PdfText(const QByteArray& bytes)
{
    if (bytes.size() >= 2 && quint8(bytes[0]) == 0xFE && quint8(bytes[1]) == 0xFF) {
        QString text;
        text.reserve((bytes.size() - 2) / 2);
        // FE FF 00 41 gives "A"; an odd last byte is ignored. The casts to quint8 keep bytes from
        // 0x80 up from being sign-extended into the other half.
        for (int i = 2; i + 1 < bytes.size(); i += 2)
            text.append(QChar(ushort(quint8(bytes[i]) << 8 | quint8(bytes[i + 1]))));
        return text;
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    QString text;
    text.reserve(bytes.size());
    for (char c : bytes)
        text.append(QChar(PdfDocCharacter(quint8(c))));
    return text;
}

// Applies no filter or one Flate filter, then the predictor. limit bounds the unpacked size before
// the predictor runs, and the predictor never makes the data longer.
bool PdfDecodeStream(const PdfObject& dictionary, const QByteArray& raw, QByteArray* decoded, int limit)
{
    const PdfObject* filter = dictionary.Get("Filter");
    const PdfObject* parameters = dictionary.Get("DecodeParms");
    if (filter && filter->kind == PdfObject::Array) {
        // One filter at most: chains of several are not used where we read.
        if (filter->items.size() > 1)
            return false;
        // An empty filter array means unfiltered data. When both entries are arrays, the first
        // parameters belong to the first filter.
        filter = filter->items.isEmpty() ? nullptr : &filter->items[0];
        if (parameters && parameters->kind == PdfObject::Array)
            parameters = parameters->items.isEmpty() ? nullptr : &parameters->items[0];
    }
    if (!filter || filter->kind == PdfObject::Null) {
        if (raw.size() > limit)
            return false;
        *decoded = raw;
        return true;
    }
    if (!filter->IsName("FlateDecode") && !filter->IsName("Fl"))
        return false;
    if (!Inflate(raw, decoded, limit))
        return false;
    // These values stay in force for a key that is absent or not a whole number, and when the
    // parameters are not a dictionary.
    qint64 predictor = 1, colors = 1, bits = 8, columns = 1;
    if (parameters && parameters->kind == PdfObject::Dictionary) {
        if (const PdfObject* p = parameters->Get("Predictor"))
            p->Integer(&predictor);
        if (const PdfObject* p = parameters->Get("Colors"))
            p->Integer(&colors);
        if (const PdfObject* p = parameters->Get("BitsPerComponent"))
            p->Integer(&bits);
        if (const PdfObject* p = parameters->Get("Columns"))
            p->Integer(&columns);
    }
    // Upper limits are tested while the values still have 64 bits; otherwise a column count of
    // 4294967297 could narrow to 1 in the casts below.
    if (predictor < 0 || predictor > 15 || colors > 32 || bits > 16 || columns > (1 << 20))
        return false;
    return Unpredict(decoded, int(predictor), int(colors), int(bits), int(columns));
}

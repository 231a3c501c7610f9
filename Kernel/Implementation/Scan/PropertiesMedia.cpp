// Properties functions of the audio and video rows: tags and descriptive
// texts. Every walk moves forward on each step and reads only what its
// lengths allow inside the file; a damaged file adds what came before.

#include "FileProperties.h"

#include "Structures/AnsiCodePage.h"
#include "Structures/ByteReader.h"

#include <QDateTime>
#include <QTextCodec>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// count bytes at offset with extra zero bytes after them; empty when they
// pass the file's size or cannot be read. Nothing is allocated for a length
// that a damaged field claims beyond the file.
QByteArray ReadBlock(FileTypesBase* reader, quint64 size, quint64 offset, quint32 count, int zeros = 0)
{
    // The last test subtracts instead of adding, so a large count cannot wrap; the test before it
    // keeps the subtraction from going below zero. No block above 16 MiB is read.
    if (count > (1u << 24) || offset > size || count > size - offset)
        return QByteArray();
    // The extra zeros lie after the bytes read and are part of size(). Callers that ask for them,
    // to have a terminator, must keep the real length themselves.
    QByteArray bytes(int(count) + zeros, '\0');
    // A count of 0 without extra zeros also gives an empty result, which looks like a failure;
    // where that matters, as in Properties_ASF, the caller checks the length too.
    if (!ReadProperty(reader, offset, count, bytes.data()))
        return QByteArray();
    return bytes;
}

// The bytes up to the first zero byte, at most limit of them.
QByteArray ToNul(const QByteArray& bytes, int from = 0, int limit = -1)
{
    // A start at or past the end gives an empty array that is not null.
    if (from < 0 || from >= bytes.size())
        return QByteArray("");
    int end = bytes.indexOf('\0', from);
    if (end < 0)
        end = bytes.size();
    // The limit counts from the start position: from 33 with a limit of 30, the text ends at 63 at
    // the latest.
    if (limit >= 0)
        end = std::min(end, from + limit);
    return bytes.mid(from, end - from);
}

// Little-endian UTF-16 units up to the first zero unit, at most limit units.
QString Utf16ToNul(const QByteArray& bytes, int from, int limit, bool bigEndian = false)
{
    QString text;
    const ByteReader r(bytes);
    // Stops at the limit or at the end of the buffer, whichever comes first, so a caller may pass
    // a limit larger than what is there.
    for (int i = 0; i < limit && r.Has(size_t(from) + 2 * size_t(i), 2); ++i) {
        const size_t at = size_t(from) + 2 * size_t(i);
        const quint16 unit = bigEndian ? r.BE16(at) : r.LE16(at);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

// A "name=value" comment of Vorbis; false when it has no name.
bool SplitComment(const QByteArray& comment, QString* name, QString* value)
{
    const int equals = comment.indexOf('=');
    // Covers both a missing sign (-1) and a name of no characters (0). Only the first sign splits,
    // so "TITLE=a=b" gives the name TITLE and the value "a=b".
    if (equals < 1)
        return false;
    *name = QString::fromLatin1(comment.left(equals));
    *value = QString::fromLatin1(comment.mid(equals + 1));
    return true;
}

// Text to its first zero byte as UTF-8 when it is valid UTF-8, else as
// Latin-1: older files wrote their texts in an 8-bit code page.
QString Utf8OrLatin1(const char* text)
{
    // The length is found by the zero byte, so the text must have one inside its buffer.
    const int length = int(qstrlen(text));
    QTextCodec::ConverterState state;
    // With a state object, the decoder reports broken sequences, which would otherwise show only
    // as replacement characters in the text.
    const QString decoded = QTextCodec::codecForName("UTF-8")->toUnicode(text, length, &state);
    // Remaining characters are the bytes of a sequence cut off at the end. A lone 0xE9 opens such
    // a sequence without finishing it, so the text is read as Latin-1, where the byte is an e with
    // an acute accent.
    return state.invalidChars == 0 && state.remainingChars == 0 ? decoded : QString::fromLatin1(text, length);
}

// ---- ID3v2 ----

QString Id3FrameName(const QByteArray& id)
{
    // Frames that have a property name. TPE1 and TPE2 share one name, as both hold performers.
    static const struct {
        const char* id;
        FileProperty name;
    } kFrames[] = {
        {"TPE1", FileProperty::Artist},    {"TPE2", FileProperty::Artist},   {"TIT1", FileProperty::GroupDescription},
        {"TIT2", FileProperty::Title},     {"TPE3", FileProperty::Conductor}, {"TIT3", FileProperty::Subtitle},
        {"TALB", FileProperty::Album},     {"TPUB", FileProperty::Publisher}, {"TRCK", FileProperty::Track},
        {"COMM", FileProperty::Comments},  {"TCOM", FileProperty::Composer}, {"TYER", FileProperty::Year},
    };
    for (const auto& frame : kFrames)
        if (id == frame.id)
            return FilePropertyName(frame.name);
    // A frame that is not in the table is still shown under its own id: "TENC" becomes "#TENC".
    return QLatin1Char('#') + QString::fromLatin1(id);
}

// Where a zero-terminated text of that encoding ends in [from, end): the
// position after its terminator, or end.
int Id3TextEnd(const QByteArray& bytes, int from, int end, quint8 encoding)
{
    // These are the two UTF-16 encodings, which end with a zero unit. Steps of 2 from the start
    // matter: the big-endian units 01 00 and 00 41 have two zero bytes side by side that belong to
    // different characters.
    if (encoding == 1 || encoding == 2) {
        for (int i = from; i + 1 < end; i += 2)
            if (bytes[i] == '\0' && bytes[i + 1] == '\0')
                return i + 2;
        return end;
    }
    for (int i = from; i < end; ++i)
        if (bytes[i] == '\0')
            return i + 1;
    return end;
}

// The text of a frame's value in [from, end) by its encoding byte; null for
// an encoding we do not know or a UTF-16 text without its byte order mark.
QString Id3Text(const QByteArray& bytes, int from, int end, quint8 encoding)
{
    if (from >= end)
        return QString();
    switch (encoding) {
    // Decoded as Windows-1252, which agrees with Latin-1 on the letters and also has characters
    // from 0x80 to 0x9F, where Latin-1 has control codes.
    case 0:
        return DecodeWindows1252(ToNul(bytes, from, end - from));
    case 3:
        return QString::fromUtf8(ToNul(bytes, from, end - from));
    case 1: {
        // Without two bytes there is no byte order mark to read.
        if (end - from < 2)
            return QString();
        // The mark is put together in little-endian order, so the bytes FF FE give 0xFEFF and mean
        // little-endian text, while FE FF gives 0xFFFE and means big-endian.
        const quint16 mark = quint16(quint8(bytes[from]) | quint8(bytes[from + 1]) << 8);
        if (mark != 0xFEFF && mark != 0xFFFE)
            return QString();
        // The mark takes one unit, hence the start 2 bytes on and one unit less: 12 bytes hold 5
        // characters.
        return Utf16ToNul(bytes, from + 2, (end - from) / 2 - 1, mark == 0xFFFE);
    }
    // This encoding is UTF-16 in big-endian order without a mark.
    case 2:
        return Utf16ToNul(bytes, from, (end - from) / 2, true);
    default:
        return QString();
    }
}

// Undoes unsynchronisation: the zero byte written after each 0xFF.
QByteArray Resynchronised(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (int i = 0; i < bytes.size(); ++i) {
        out += bytes[i];
        // Only one zero is dropped after an FF: FF 00 E0 becomes FF E0, and FF 00 00 becomes FF
        // 00. An FF followed by something else is left as it is.
        if (quint8(bytes[i]) == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == '\0')
            ++i;
    }
    return out;
}

// Joins four bytes of 7 bits each, the form in which ID3v2 writes sizes so that none of their
// bytes has the top bit set. 00 00 02 01 gives 2 * 128 + 1 = 257. The result stays below 2^28, so
// adding a header length to it cannot wrap.
quint32 Synchsafe(const quint8* bytes)
{
    return quint32(bytes[0] & 0x7F) << 21 | quint32(bytes[1] & 0x7F) << 14 | quint32(bytes[2] & 0x7F) << 7
           | (bytes[3] & 0x7F);
}

// The ID3v2 tag at the start of the file; false when its header claims more
// than the file holds, which also rules out the ID3v1 tag.
bool AddId3v2(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    quint8 head[10] = {};
    // Without a usable header the result is true, because the file may still have the old tag at
    // its end. A size byte with its top bit set cannot come from a real tag.
    if (size <= 22 || !ReadProperty(reader, 0, 10, head) || memcmp(head, "ID3", 3) != 0 || head[3] == 0xFF
        || head[4] == 0xFF || (head[6] | head[7] | head[8] | head[9]) & 0x80)
        return true;
    // The stored size leaves out the 10-byte header. With it added, the number is also the
    // position in the file where the tag ends.
    const quint32 tagLength = Synchsafe(head + 6) + 10;
    if (tagLength < 23 || size < tagLength)
        return false;
    // The revision goes into the second byte: version 3 revision 0 gives 3, and version 4 revision
    // 1 gives 4 + 256 = 260.
    AddFileProperty(names, FileProperty::Version, values, qint32(head[3] + 256 * head[4]));
    const quint8 major = head[3], flags = head[5];
    const bool version4 = major >= 4;
    const bool unsynchronised = flags & 0x80;

    // Up to version 3 unsynchronisation covers the whole tag, frame headers
    // included: such a tag is read whole and mended first. Otherwise frames
    // are read one by one, so a tag with large pictures costs little.
    QByteArray whole;
    quint64 end = tagLength;
    if (unsynchronised && !version4) {
        whole = ReadBlock(reader, size, 10, tagLength - 10);
        // The tag could not be loaded, but that says nothing against the one at the end of the
        // file, so the result is true.
        if (whole.isEmpty())
            return true;
        whole = Resynchronised(whole);
        // Mending drops bytes, so the end is counted again. The 10 stands for the header, which is
        // not in the array but is still counted in positions.
        end = 10 + quint64(whole.size());
    }
    // Tag bytes at a position (counted as if from the file's start), count of
    // them; empty when they cannot be had.
    auto tagBytes = [&](quint64 position, quint32 count) {
        // The array stays null unless the tag was loaded whole, so this tells the two ways of
        // reading apart.
        if (whole.isNull())
            return ReadBlock(reader, size, position, count);
        // Each subtraction is made only after the test before it has shown that it cannot go below
        // zero.
        if (position < 10 || position - 10 > quint64(whole.size()) || count > quint64(whole.size()) - (position - 10))
            return QByteArray();
        return whole.mid(int(position - 10), int(count));
    };

    quint64 position = 10;
    if (flags & 0x40) {
        // The extended header: its size counts itself in version 4 (synchsafe)
        // and leaves out its own 4 bytes in version 3.
        const QByteArray extended = tagBytes(position, 4);
        if (extended.size() != 4)
            return true;
        const auto* e = reinterpret_cast<const quint8*>(extended.constData());
        // A stored size of 6 means a step of 6 bytes in version 4 and of 4 + 6 = 10 in version 3.
        const quint64 skip = version4 ? Synchsafe(e) : 4 + quint64(qFromBigEndian<quint32>(e));
        if (skip < 6 || position + skip > end)
            return true;
        position += skip;
    }
    // A frame's header and encoding byte are 11 bytes: a last frame holding
    // one character (a track number "9") still fits.
    while (end >= position + 11) {
        const QByteArray header = tagBytes(position, 10);
        if (header.size() != 10)
            return true;
        const auto* frame = reinterpret_cast<const quint8*>(header.constData());
        // An id of zeros is the padding that may follow the last frame.
        if (frame[0] == 0 && frame[1] == 0 && frame[2] == 0 && frame[3] == 0)
            break;
        // Version 4 writes frame sizes synchsafe like the tag's own.
        const quint32 frameSize = version4 ? Synchsafe(frame + 4) : qFromBigEndian<quint32>(frame + 4);
        // A frame that claims more than the tag holds ends the list; the frames before it have
        // been added already.
        if (position + 10 + frameSize > end)
            break;
        const QByteArray id(reinterpret_cast<const char*>(frame), 4);
        const quint8 format = frame[9];
        // Bytes that some flags put before the data; compressed and encrypted
        // frames hold no text to show.
        int prefix = 0;
        bool readable = true;
        if (version4) {
            // In these flags, 0x40 adds a group byte, 0x04 an encryption byte and 0x01 a 4-byte
            // data length. The mask 0x0C joins compression (0x08) and encryption (0x04).
            prefix = (format & 0x40 ? 1 : 0) + (format & 0x04 ? 1 : 0) + (format & 0x01 ? 4 : 0);
            readable = !(format & 0x0C);
        } else {
            // Version 3 places its flags elsewhere: 0x80 is compression with a 4-byte size, 0x40
            // encryption and 0x20 a group, each of these two with one byte. A frame with only the
            // group flag has a prefix of 1 and stays readable.
            prefix = (format & 0x80 ? 4 : 0) + (format & 0x40 ? 1 : 0) + (format & 0x20 ? 1 : 0);
            readable = !(format & 0xC0);
        }
        // Something must be left after the prefix and the encoding byte. Frames above 64 KiB, such
        // as large pictures, are passed over without reading their data.
        if (readable && frameSize > quint32(prefix) + 1 && frameSize <= (1u << 16)) {
            QByteArray data = tagBytes(position + 10, frameSize);
            if (data.isEmpty())
                return true;
            // Once the prefix is gone, the first byte is the encoding.
            data.remove(0, prefix);
            // In version 4 a frame's size counts the bytes as stored, so the frame is cut out
            // first and mended afterwards. An older tag was mended whole above and must not be
            // mended twice, which would drop real zero bytes.
            if (version4 && (unsynchronised || (format & 0x02)))
                data = Resynchronised(data);
            if (data.size() > 1) {
                const quint8 encoding = quint8(data[0]);
                // Two zeros follow the text, enough to end it in any of the encodings; textEnd
                // still marks where the real data stops.
                const QByteArray text = data.mid(1) + QByteArray(2, '\0');
                const int textEnd = data.size() - 1;
                int from = 0;
                // For "eng", a zero and "Hello", the search starts at 3, finds the zero that ends
                // an empty description and returns 4, where the comment starts. The minimum keeps
                // the start inside a frame shorter than its language code.
                if (id == "COMM") // the language and the short description come first
                    from = Id3TextEnd(text, std::min(3, textEnd), textEnd, encoding);
                AddFileProperty(names, Id3FrameName(id), values, Id3Text(text, from, textEnd, encoding));
            }
        }
        // Reached for frames that were passed over as well, so one unreadable frame does not hide
        // the next.
        position += quint64(frameSize) + 10;
    }
    return true;
}

// Reads the fixed 128-byte ID3v1 tag at the end of the file. Properties_MP3 calls it after
// AddId3v2, so the values of the newer tag are added first.
void AddId3v1(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    if (size <= 128)
        return;
    QByteArray tag = ReadBlock(reader, size, size - 128, 128);
    // The mark is compared without case.
    if (tag.size() != 128 || !tag.left(3).toUpper().startsWith("TAG"))
        return;
    // The last byte is the genre number; 0 adds nothing.
    if (tag[127] != '\0')
        AddFileProperty(names, FileProperty::Genre, values, qint32(quint8(tag[127])));
    tag[127] = '\0';
    // The fields lie back to back (3 + 30 = 33, 33 + 30 = 63 and so on). The length is passed as a
    // limit because a text that fills its field has no zero byte, and without the limit a full
    // title would run on into the artist.
    const struct {
        int at, length;
        FileProperty name;
    } fields[] = {{3, 30, FileProperty::Title},
                  {33, 30, FileProperty::Artist},
                  {63, 30, FileProperty::Album},
                  {93, 4, FileProperty::Year},
                  {97, 30, FileProperty::Comments}};
    for (const auto& f : fields) {
        const QString text = DecodeWindows1252(ToNul(tag, f.at, f.length)).trimmed();
        if (!text.isEmpty())
            AddFileProperty(names, f.name, values, text);
    }
}

// Vorbis comments in bytes from position: count, then length-prefixed texts.
// stopAtNameless: a comment without "name=" ends the list (Ogg) or is skipped (FLAC).
void AddVorbisComments(const QByteArray& bytes, int position, bool stopAtNameless, QStringList* names,
                       QVector<QVariant>* values)
{
    const ByteReader r(bytes);
    // The position must be that of the comment count, which stands right after the vendor text.
    if (!r.Has(size_t(position), 4))
        return;
    quint32 count = r.LE32(size_t(position));
    size_t at = size_t(position) + 4;
    // The count comes from the file and may be far too high; the loop then ends when the bytes run
    // out, as a comment takes at least the 4 bytes of its length.
    while (count-- > 0 && r.Has(at, 4)) {
        const quint32 length = r.LE32(at);
        at += 4;
        // A comment that is cut off ends the list, because the start of the next one cannot be
        // known.
        if (!r.Has(at, length))
            return;
        QString name, value;
        if (SplitComment(bytes.mid(int(at), int(length)), &name, &value))
            AddFileProperty(names, name, values, value);
        else if (stopAtNameless)
            return;
        at += length;
    }
}

// A GUID as it stands in an ASF file.
bool IsGuid(const quint8* bytes, quint32 a, quint16 b, quint16 c, quint64 d)
{
    // Rebuilds the 16 bytes so that callers can write a GUID the way it is printed. The first
    // three parts are stored little-endian, so 0x75B22630 becomes 30 26 B2 75, while the last 8
    // bytes keep their printed order.
    quint8 guid[16];
    qToLittleEndian(a, guid);
    qToLittleEndian(b, guid + 4);
    qToLittleEndian(c, guid + 6);
    qToBigEndian(d, guid + 8);
    return memcmp(bytes, guid, 16) == 0;
}

// Puts four letters into a number exactly as they lie in memory, so it equals a number copied in
// the same way from the bytes of a file. The name must have at least 4 characters.
quint32 BoxType(const char* name)
{
    quint32 type;
    memcpy(&type, name, 4);
    return type;
}

// Walks the items of an ilst box. An item is a size, a 4-byte type and a "data" box, whose own
// size, name, kind and a further number take 16 bytes, so the text starts at 24. A text of 5 bytes
// sits in a data box of 21 and an item of 29.
void AddIsoItemList(const QByteArray& list, QStringList* names, QVector<QVariant>* values)
{
    const ByteReader r(list);
    size_t at = 0;
    // The position never passes the end, as the item size is checked against the rest below, so
    // this unsigned subtraction cannot wrap.
    while (r.Size() - at > 24) {
        const quint32 itemSize = r.BE32(at);
        // A size of 0 would keep the loop on the same item forever.
        if (itemSize == 0 || itemSize > r.Size() - at)
            return;
        if (itemSize > 24 && quint8(list[int(at) + 4]) == 0xA9) {
            const QByteArray type = list.mid(int(at) + 5, 3).toLower();
            // Count serves as the sign for "no name of ours".
            FileProperty name = FileProperty::Count;
            if (type == "nam")
                name = FileProperty::Title;
            else if (type == "cmt")
                name = FileProperty::Comments;
            else if (type == "art")
                name = FileProperty::Artist;
            else if (type == "day")
                name = FileProperty::Year;
            // The item must hold exactly one data box, and a kind of 1 means UTF-8 text; pictures
            // and numbers are passed over.
            if (name != FileProperty::Count && itemSize == quint64(r.BE32(at + 8)) + 8
                && list.mid(int(at) + 12, 4) == "data" && r.BE32(at + 16) == 1 && r.BE32(at + 20) == 0)
                AddFileProperty(names, name, values, QString::fromUtf8(list.mid(int(at) + 24, int(itemSize) - 24)));
        }
        at += itemSize;
    }
}

// Walks the entries of an Xtra box: entry size, name length, the name, then a value count, a value
// size, a value type and the value. Only two text values are taken.
void AddIsoXtra(const QByteArray& xtra, QStringList* names, QVector<QVariant>* values)
{
    const ByteReader r(xtra);
    size_t at = 0;
    while (r.Size() - at > 18) {
        const quint32 entrySize = r.BE32(at), nameLength = r.BE32(at + 4);
        if (entrySize == 0 || entrySize > r.Size() - at)
            return;
        // The fixed fields take 4 + 4 before the name and 4 + 4 + 2 after it, 18 bytes together,
        // so the entry must be at least that much longer than its name.
        if (entrySize > 18 && nameLength < entrySize - 8 && nameLength > 3 && quint64(nameLength) + 17 < entrySize) {
            const QByteArray name = xtra.mid(int(at) + 8, int(nameLength));
            const size_t base = at + nameLength; // the fields below count from the entry
            const quint32 valueCount = r.BE32(base + 8), valueSize = r.BE32(base + 12);
            // A value type of 8 is UTF-16 text. The value size counts its own 4 bytes and the 2 of
            // the type, so a size of 26 leaves (26 - 6) / 2 = 10 characters.
            if (name.left(3).toUpper() == "WM/" && (valueCount == 1 || valueCount == 3) && valueSize > 7
                && valueSize <= entrySize - nameLength - 12 && r.BE16(base + 16) == 8) {
                // Lower case after the prefix is cut, so the two names below match however the
                // file spells them.
                const QString key = QString::fromLatin1(name.mid(3)).toLower();
                const QString text = Utf16ToNul(xtra, int(base + 18), int((valueSize - 6) / 2));
                if (key == QLatin1String("subtitle"))
                    AddFileProperty(names, FileProperty::Subtitle, values, text);
                else if (key == QLatin1String("category"))
                    AddFileProperty(names, FileProperty::Tags, values, text);
            }
        }
        at += entrySize;
    }
}

} // namespace

// Adds both ID3 tags when the file has both, so a title can be handed on once from each. A damaged
// size in the first tag keeps the second from being read.
void Properties_MP3(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    if (AddId3v2(size, reader, names, values))
        AddId3v1(size, reader, names, values);
}

// Looks for the comment header of an Ogg Vorbis stream. Pages with header flags are stepped over,
// and the first page without them must begin with that packet; in either case nothing after it is
// read.
void Properties_OGG(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    quint64 position = 0;
    // 27 bytes are the fixed part of a page header; the table of segment lengths follows it.
    while (size >= position + 27) {
        quint8 page[27] = {};
        if (!ReadProperty(reader, position, 27, page) || memcmp(page, "OggS", 4) != 0)
            return;
        const quint8 segments = page[26];
        if (segments == 0 || size < position + 27 + segments)
            return;
        // The segment count is a single byte, so 255 entries are enough for all values.
        quint8 lacing[255] = {};
        if (!ReadProperty(reader, position + 27, segments, lacing))
            return;
        const quint64 data = position + 27 + segments;
        // Flags mark a page that starts or ends a stream or continues a packet. The identification
        // header stands on a starting page, so it is stepped over here.
        if (page[5] != 0) {
            // The data of a page is as long as its segments together: lengths of 255, 255 and 40
            // make 550 bytes, and the next page starts right after them.
            quint64 skip = 0;
            for (int i = 0; i < segments; ++i)
                skip += lacing[i];
            position = data + skip;
            continue;
        }
        // The comment header's first segment: up to 255 bytes of it.
        const quint32 length = lacing[0];
        // A packet type byte, "vorbis" and the vendor length take 1 + 6 + 4 = 11 bytes; one more
        // must follow.
        if (length < 12 || size < data + length)
            return;
        const QByteArray packet = ReadBlock(reader, size, data, length);
        if (packet.isEmpty() || packet.mid(1, 6) != "vorbis")
            return;
        const ByteReader r(packet);
        const quint32 vendor = r.LE32(7);
        // The length is at least 12 here, so the subtraction cannot go below zero.
        if (vendor > length - 11)
            return;
        AddFileProperty(names, FileProperty::Vendor, values, QString::fromLatin1(packet.mid(11, int(vendor))));
        // The comment count needs 4 bytes after the vendor text. The packet may be cut at 255
        // bytes in the middle of a comment; AddVorbisComments then stops at its bounds test.
        if (length - 11 - vendor > 3)
            AddVorbisComments(packet, int(11 + vendor), true, names, values);
        return;
    }
}

// Steps through the metadata blocks of a FLAC file up to the first comment block and reads that
// one only.
void Properties_FLA(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    quint8 head[4] = {};
    if (size <= 7 || !ReadProperty(reader, 0, 4, head) || memcmp(head, "fLaC", 4) != 0)
        return;
    quint64 position = 4;
    // The fixed number of rounds also ends a damaged chain.
    for (int block = 0; block < 255; ++block) {
        quint8 header[4] = {};
        if (!ReadProperty(reader, position, 4, header))
            return;
        // The first byte holds the last-block flag and a 7-bit type, and the other three the
        // length, high byte first: 00 01 02 is 256 + 2 = 258.
        const quint32 length = quint32(header[1]) << 16 | quint32(header[2]) << 8 | header[3];
        // Type 4 is the comment block. Nine bytes are a vendor length, a comment count and at
        // least one byte more.
        if ((header[0] & 0x7F) == 4 && length >= 9) {
            const QByteArray comments = ReadBlock(reader, size, position + 4, length);
            const ByteReader r(comments);
            const quint32 vendor = r.LE32(0);
            // The vendor length (4), the vendor text and the count (4) must leave something in the
            // block. The count then stands at vendor + 4.
            if (!comments.isEmpty() && quint64(vendor) + 8 < length)
                AddVorbisComments(comments, int(vendor + 4), false, names, values);
            return;
        }
        // Tested after the comment check, because the comment block may itself be the last one.
        if (header[0] & 0x80)
            return;
        position += quint64(length) + 4;
    }
}

// Reads an APE tag by working out where the audio data ends, either from the sizes in a "MAC "
// header or by stepping over "wvpk" blocks. The tag must begin exactly there; it is not searched
// for from the end of the file.
void Properties_APE(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    quint8 head[52] = {};
    if (size <= 51 || !ReadProperty(reader, 0, 52, head))
        return;
    const ByteReader h(head, sizeof head);
    quint64 tag = 0;
    if (memcmp(head, "MAC ", 4) == 0 && h.LE16(4) >= 3980 && h.LE16(6) == 0 && h.LE32(8) < 0x10000
        && h.LE32(12) < 0x10000) {
        // Descriptor, header, seek table, header data, terminating data and frames.
        tag = quint64(h.LE32(8)) + h.LE32(12) + h.LE32(16) + h.LE32(20) + h.LE32(32) + h.LE64(24);
    } else {
        // WavPack blocks one after the other up to the tag.
        for (;;) {
            quint8 block[32] = {};
            if (!ReadProperty(reader, tag, 32, block))
                return;
            // The stored size leaves out the 8 bytes of the mark and the size itself, hence the 8
            // added for the step. A size of 24 would be a block with its 32-byte header and no
            // data.
            const quint32 blockSize = qFromLittleEndian<quint32>(block + 4);
            if (memcmp(block, "wvpk", 4) != 0 || blockSize <= 24)
                break;
            tag += quint64(blockSize) + 8;
            // A block without samples is stepped over and ends the search.
            if (qFromLittleEndian<quint32>(block + 20) == 0)
                break;
            // Each block moves on by at least 25 + 8 = 33 bytes, so the file size bounds the loop.
            if (size < tag + 32)
                return;
        }
    }
    // Position 0 means that not even the first block was recognised.
    if (tag == 0 || size < tag + 32)
        return;
    quint8 header[32] = {}, footer[32] = {};
    if (!ReadProperty(reader, tag, 32, header) || memcmp(header, "APETAGEX", 8) != 0)
        return;
    // The size counts the items and the footer but not the header. With 100 bytes of items it is
    // 132: the footer starts 132 bytes after the header's start, and the whole tag takes 164.
    const quint32 tagSize = qFromLittleEndian<quint32>(header + 12);
    // Header and footer must name the same size, which confirms that the tag really ends where the
    // header says.
    if (tagSize < 33 || tagSize > 0x100000 || size < tag + tagSize + 32
        || !ReadProperty(reader, tag + tagSize, 32, footer) || memcmp(footer, "APETAGEX", 8) != 0
        || qFromLittleEndian<quint32>(footer + 12) != tagSize)
        return;
    const quint32 itemBytes = tagSize - 32;
    const QByteArray items = ReadBlock(reader, size, tag + 32, itemBytes, 1);
    if (items.isEmpty())
        return;
    // The reader is given the length without the added zero, so that byte is never taken for item
    // data.
    const ByteReader r(items.constData(), itemBytes);
    quint64 at = 0;
    while (at + 8 <= itemBytes) {
        // An item is a value length, 4 bytes of flags, the key with a zero byte and the value. For
        // the key "Artist" with "Bach", the key starts 8 bytes in, its zero is at 14, the value at
        // 15 and the next item at 19.
        const quint32 length = r.LE32(size_t(at));
        const int keyAt = int(at + 8);
        const int keyEnd = items.indexOf('\0', keyAt);
        // The added zero lets the search succeed at the very end, and this test then refuses a key
        // that is ended by it alone.
        if (keyEnd < 0 || quint64(keyEnd) >= itemBytes)
            return;
        const quint64 valueAt = quint64(keyEnd) + 1;
        if (valueAt + length > itemBytes)
            return;
        const QByteArray value = items.mid(int(valueAt), int(length));
        // Plain ASCII only; other values are binary or texts we would garble.
        const bool plain = std::all_of(value.begin(), value.end(), [](char c) { return quint8(c) >= 0x20 && quint8(c) <= 0x7F; });
        if (plain) {
            const QString key = QString::fromUtf8(items.mid(keyAt, keyEnd - keyAt)).trimmed();
            const QString text = QString::fromLatin1(value).trimmed();
            // Both are trimmed before the test, so an item made of blanks adds nothing.
            if (!key.isEmpty() && !text.isEmpty())
                AddFileProperty(names, key, values, text);
        }
        at = valueAt + length;
    }
}

// Walks the chunks of an AIFF or AIFC file and adds the texts of those in the table.
void Properties_AIF(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    quint8 head[12] = {};
    if (size <= 11 || !ReadProperty(reader, 0, 12, head) || memcmp(head, "FORM", 4) != 0
        || qFromBigEndian<quint32>(head + 4) < 12 || (memcmp(head + 8, "AIFF", 4) != 0 && memcmp(head + 8, "AIFC", 4) != 0))
        return;
    static const struct {
        const char* id;
        FileProperty name;
    } kChunks[] = {{"ANNO", FileProperty::Annotation}, {"APPL", FileProperty::ProgramName},
                   {"AUTH", FileProperty::Author},     {"NAME", FileProperty::Name},
                   {"(c) ", FileProperty::Copyright},  {"COMM", FileProperty::Comments}};
    quint64 position = 12;
    while (position + 8 < size) {
        quint8 chunk[8] = {};
        if (!ReadProperty(reader, position, 8, chunk))
            return;
        const quint32 length = qFromBigEndian<quint32>(chunk + 4);
        // Large chunks, such as the sound itself, are stepped over without being read.
        if (length < 0x10000) {
            for (const auto& known : kChunks) {
                if (memcmp(chunk, known.id, 4) != 0)
                    continue;
                // "COMM" is the common chunk with numbers, and only its AIFC form has a text. 18
                // bytes of numbers, 4 of compression type and a length byte put the text at 23;
                // the plain AIFF form is too short and is left out.
                const bool common = known.name == FileProperty::Comments;
                if (common && length <= 23)
                    break;
                // The common chunk of AIFC ends with its compression name after a length byte.
                const QByteArray bytes = ReadBlock(reader, size, position + 8, length, 1);
                // The byte added after the chunk ends a text that fills it.
                if (!bytes.isEmpty())
                    AddFileProperty(names, known.name, values, DecodeWindows1252(ToNul(bytes, common ? 23 : 0)));
                break;
            }
        }
        // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14.
        position += 8 + quint64(length) + (length & 1);
    }
}

// Reads the annotation that a .snd file may have between its 24-byte header and the sound data. It
// is split at zero bytes into texts, which become named values or comments.
void Properties_SND(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    quint8 head[24] = {};
    if (size <= 23 || !ReadProperty(reader, 0, 24, head) || memcmp(head, ".snd", 4) != 0)
        return;
    const ByteReader h(head, sizeof head);
    const quint32 dataOffset = h.BE32(4), dataSize = h.BE32(8);
    // A data offset of 24 leaves no room for an annotation. Files that give their data size as
    // unknown (all bits set) add nothing either.
    if (dataOffset <= 24 || dataOffset % 4 != 0 || dataSize == 0 || dataSize == 0xFFFFFFFF || h.BE32(12) == 0
        || h.BE32(16) == 0 || h.BE32(20) == 0)
        return;
    const quint32 length = dataOffset - 24;
    if (length > 0x100000)
        return;
    const QByteArray annotation = ReadBlock(reader, size, 24, length, 1);
    // A block that could not be read gives one empty piece, which is passed over like the blanks
    // between texts.
    for (const QByteArray& piece : annotation.split('\0')) {
        const QString text = QString::fromUtf8(piece).trimmed();
        if (text.isEmpty())
            continue;
        const int colon = text.indexOf(QLatin1Char(':'));
        // A text without a colon has no name and goes in as a comment. Otherwise the first colon
        // splits: "Time: 10:30" gives the name "Time" and the value "10:30".
        if (colon < 0) {
            AddFileProperty(names, FileProperty::Comments, values, text);
            continue;
        }
        const QString name = text.left(colon).trimmed(), value = text.mid(colon + 1).trimmed();
        if (!name.isEmpty() && !value.isEmpty())
            AddFileProperty(names, name, values, value);
    }
}

// Adds the text events that open the tracks of a MIDI file. The chunk buffer holds the header at
// the current position whenever the loop condition is tested.
void Properties_MID(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    // Ordered by event type, with type 1 at index 0.
    static const char* const kEvents[] = {"#1/TextEvent", "Copyright", "Track", "Instrument Name",
                                          "#5/Lyrics", "#6/Marker", "#7/CuePoint"};
    quint8 chunk[8] = {};
    if (size < 8 || !ReadProperty(reader, 0, 8, chunk) || memcmp(chunk, "MThd", 4) != 0)
        return;
    quint64 position = 0;
    while (memcmp(chunk, "MThd", 4) == 0 || memcmp(chunk, "MTrk", 4) == 0) {
        const quint32 length = qFromBigEndian<quint32>(chunk + 4);
        if (memcmp(chunk, "MTrk", 4) == 0) {
            // The end is taken from the chunk's length in 64 bits, so a false length cannot wrap
            // to a place before the events.
            const quint64 end = position + 8 + length;
            quint64 event = position + 8;
            while (end > event + 4) {
                quint8 head[4] = {};
                if (!ReadProperty(reader, event, 4, head))
                    return;
                // Only the text events at time zero that open a track are read.
                if (head[0] != 0 || head[1] != 0xFF || head[2] < 1 || head[2] > 7)
                    break;
                const quint8 textLength = head[3];
                // Zeroed and longer than the 255 bytes that can be read, so the text has the
                // terminator that Utf8OrLatin1 needs.
                quint8 text[257] = {};
                // A read of no bytes is left out, but the empty text is still handed on.
                if (textLength && !ReadProperty(reader, event + 4, textLength, text))
                    return;
                // Type 3 takes kEvents[2], "Track"; the range test above keeps the index between 0
                // and 6.
                AddFileProperty(names, QLatin1String(kEvents[head[2] - 1]), values,
                                Utf8OrLatin1(reinterpret_cast<const char*>(text)));
                event += 4 + quint64(textLength);
            }
        }
        // Moves on by the chunk's length and not from where the events broke off, so the next
        // header is found whatever the track holds.
        position += 8 + quint64(length);
        if (!ReadProperty(reader, position, 8, chunk))
            return;
    }
}

// Steps over the chunks of an .RMF file until the content description ("cont"), adds its texts and
// stops there.
void Properties_RMF(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    quint8 head[8] = {};
    if (size <= 7 || !ReadProperty(reader, 0, 8, head) || memcmp(head, ".RMF", 4) != 0
        || qFromBigEndian<quint32>(head + 4) < 8)
        return;
    // The size in the first chunk includes its own header, so it is also the position of the
    // second one.
    quint64 position = qFromBigEndian<quint32>(head + 4);
    while (position < size && position + 8 <= size) {
        quint8 chunk[8] = {};
        if (!ReadProperty(reader, position, 8, chunk))
            return;
        quint64 chunkSize = qFromBigEndian<quint32>(chunk + 4);
        if (chunkSize == 0 || chunkSize >= 0x1000000)
            return;
        const QByteArray id = QByteArray(reinterpret_cast<const char*>(chunk), 4).toLower();
        // An unknown name means the walk is no longer at a chunk border, so it ends.
        if (id != "prop" && id != "mdpr" && id != "cont" && id != "data" && id != "indx")
            return;
        // The size counts the 8-byte header; a smaller one would put the next chunk inside this
        // one.
        if (chunkSize < 8)
            return;
        if (id == "indx" && chunkSize >= 20) {
            quint8 index[20] = {};
            if (size < position + 20 || !ReadProperty(reader, position, 20, index))
                return;
            // An index takes 20 bytes and 14 for an entry: 3 entries need 20 + 42 = 62. The larger
            // of this and the stored size is used for the step.
            chunkSize = std::max<quint64>(chunkSize, 20 + 14 * quint64(qFromBigEndian<quint32>(index + 10)));
        } else if (id == "cont" && chunkSize >= 12) {
            if (position + chunkSize > size)
                return;
            // Read from the chunk's start, header included, so the positions below count from
            // there.
            const QByteArray bytes = ReadBlock(reader, size, position, quint32(chunkSize), 1);
            if (bytes.isEmpty())
                return;
            const ByteReader r(bytes.constData(), size_t(chunkSize));
            const FileProperty fields[] = {FileProperty::Title, FileProperty::Author, FileProperty::Copyright,
                                           FileProperty::Comments};
            // The texts begin after name, size and version: 4 + 4 + 2 = 10.
            quint64 at = 10;
            for (int i = 0; i < 4; ++i) {
                const quint16 length = r.BE16(size_t(at));
                // Each text but the last has the next one's length after it.
                const quint64 after = at + 2 + length + (i < 3 ? 2 : 0);
                if (!r.Has(size_t(at), 2) || after > chunkSize)
                    return;
                // A title of 5 bytes has its length at 10 and its text from 12 to 16, and the next
                // length stands at 17.
                const QString text = QString::fromUtf8(ToNul(bytes, int(at + 2), length)).trimmed();
                if (!text.isEmpty())
                    AddFileProperty(names, fields[i], values, text);
                at += 2 + length;
            }
            return;
        }
        position += chunkSize;
    }
}

// Walks the objects in the header of an ASF file. Two kinds give properties: the content
// description, with texts in a fixed order, and the extended one, with names and typed values.
// Both end at the first entry that does not fit, while the walk over the objects goes on.
void Properties_ASF(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    quint8 head[28] = {};
    if (size <= 27 || !ReadProperty(reader, 0, 28, head)
        || !IsGuid(head, 0x75B22630, 0x668E, 0x11CF, 0xA6D900AA0062CE6Cull))
        return;
    const quint64 headerSize = qFromLittleEndian<quint64>(head + 16);
    if (headerSize > size)
        return;
    quint32 objects = qFromLittleEndian<quint32>(head + 24);
    // The header object is a GUID (16), a size (8), a count (4) and 2 more bytes, so the first
    // inner object starts at 30.
    quint64 position = 30;
    while (headerSize >= position + 24 && objects-- > 0) {
        quint8 object[24] = {};
        if (!ReadProperty(reader, position, 24, object))
            return;
        const quint64 objectSize = qFromLittleEndian<quint64>(object + 16);
        // The size includes the object's own 24 bytes, so a smaller one is refused. The limit of
        // 2^32 lets the cast to 32 bits below keep the whole number.
        if (objectSize >= (1ull << 32) || objectSize < 24 || position + objectSize > headerSize)
            return;
        const bool description = IsGuid(object, 0x75B22633, 0x668E, 0x11CF, 0xA6D900AA0062CE6Cull);
        const bool extended = IsGuid(object, 0xD2D0A440, 0xE307, 0x11D2, 0x97F000A0C95EA850ull);
        if ((description || extended) && objectSize % 2 == 0) {
            const QByteArray bytes = ReadBlock(reader, size, position + 24, quint32(objectSize - 24));
            // An object of exactly 24 bytes has no content, so being empty is a failure only for
            // longer ones.
            if (bytes.isEmpty() && objectSize > 24)
                return;
            const ByteReader r(bytes);
            if (description) {
                const FileProperty fields[] = {FileProperty::Title, FileProperty::Artist, FileProperty::Copyright,
                                               FileProperty::Comments};
                // Five 2-byte lengths come first, so the texts start at 10.
                size_t at = 10;
                // There are five texts but only four names; the last text is checked and not
                // added.
                for (int i = 0; i < 5; ++i) {
                    const quint16 length = r.LE16(2 * size_t(i));
                    // A length is in bytes and must be even, leave room for one character and the
                    // zero unit, and end in that zero. The first text that does not fit ends the
                    // list, since the places of the later ones depend on it.
                    if (!r.Has(0, 10) || length % 2 || length < 4 || !r.Has(at, length) || r.LE16(at + length - 2) != 0)
                        break;
                    if (i < 4)
                        AddFileProperty(names, fields[i], values, Utf16ToNul(bytes, int(at), length / 2));
                    at += length;
                }
            } else {
                quint16 count = r.LE16(0);
                size_t at = 2;
                while (count-- > 0 && r.Has(at, 12)) {
                    const quint16 nameLength = r.LE16(at);
                    // Asks for the name, its type and length fields and 2 bytes of value. The name
                    // starts at + 2, so its last unit, which must be zero, stands at + nameLength.
                    if (nameLength % 2 || nameLength < 4 || !r.Has(at + 2, size_t(nameLength) + 6)
                        || r.LE16(at + nameLength) != 0)
                        break;
                    const QString name = Utf16ToNul(bytes, int(at + 2), nameLength / 2);
                    const size_t typeAt = at + 2 + nameLength;
                    const quint16 type = r.LE16(typeAt), length = r.LE16(typeAt + 2);
                    const size_t valueAt = typeAt + 4;
                    // Checked before the value is looked at, since the value's last unit is found
                    // from this length.
                    if (length % 2 || !r.Has(valueAt, length))
                        break;
                    QVariant value;
                    if ((type == 0 || type == 1) && length >= 4 && r.LE16(valueAt + length - 2) == 0) {
                        value = Utf16ToNul(bytes, int(valueAt), length / 2);
                    } else if (type == 2 && length <= 8) {
                        // A truth value may be 2 or 4 bytes wide, so a bit set in any of its bytes
                        // counts as true.
                        bool set = false;
                        for (size_t i = 0; i < length; ++i)
                            set = set || r.U8(valueAt + i) != 0;
                        value = set;
                    } else if (type == 3 && length <= 8 && length > 0) {
                        value = quint64(r.LE(valueAt, length));
                    } else if (type == 4 && length == 8) {
                        const QDateTime time =
                            QDateTime::fromMSecsSinceEpoch(qint64(r.LE64(valueAt) / 1000000), Qt::UTC);
                        if (time.isValid())
                            value = time;
                    }
                    // Only names with this prefix are taken, and the prefix is cut: "WM/Genre"
                    // becomes "Genre". At least 4 characters leave something after it.
                    if (name.size() >= 4 && name.startsWith(QLatin1String("WM/"), Qt::CaseInsensitive)
                        && !name.contains(QLatin1Char('|')))
                        AddFileProperty(names, name.mid(3), values, value);
                    at = valueAt + length;
                }
            }
        }
        position += objectSize;
    }
}

// Goes down the boxes from moov to udta, then to the item list inside meta and to the Xtra box
// beside it. A box is searched for within the range of the one around it, and its size is checked
// against that range before use.
void Properties_MOV(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    // The file must open with a box of a type the family uses; a search for
    // "moov" through any file would read boxes into whatever bytes it finds.
    quint8 first[8] = {};
    if (size < 8 || !ReadProperty(reader, 0, 8, first))
        return;
    int known = 0;
    // The codes are four-letter types written one after the other, so number i starts at 4 * i.
    // They are compared with bytes 4 to 7, the type of the first box.
    const char* codes = IsoBoxTypeCodes(&known);
    bool isoFile = false;
    for (int i = 0; i < known && !isoFile; ++i)
        isoFile = memcmp(first + 4, codes + 4 * i, 4) == 0;
    if (!isoFile)
        return;
    quint64 moovSize = 0, udtaSize = 0;
    const quint64 moov = FindIsoBox(0, size, reader, BoxType("moov"), false, &moovSize);
    // A position of 0 means that the box was not found. Sizes come from the file, so the end has
    // to be checked as well.
    if (!moov || moov + moovSize > size)
        return;
    const quint64 udta = FindIsoBox(moov, moovSize, reader, BoxType("udta"), false, &udtaSize);
    if (!udta || udta + udtaSize > moov + moovSize)
        return;
    quint64 metaSize = 0, listSize = 0, xtraSize = 0;
    const quint64 meta = FindIsoBox(udta, udtaSize, reader, BoxType("meta"), false, &metaSize);
    // A missing or oversized meta box is no reason to stop, because the Xtra box is looked for on
    // its own.
    if (meta && meta + metaSize <= udta + udtaSize) {
        const quint64 list = FindIsoBox(meta, metaSize, reader, BoxType("ilst"), true, &listSize);
        // AddIsoItemList needs more than 24 bytes to find an item; the upper limit keeps the read
        // small.
        if (list && list + listSize <= meta + metaSize && listSize >= 25 && listSize <= 65535)
            AddIsoItemList(ReadBlock(reader, size, list, quint32(listSize)), names, values);
    }
    const quint64 xtra = FindIsoBox(udta, udtaSize, reader, BoxType("Xtra"), false, &xtraSize);
    // The same kind of limits for AddIsoXtra, which needs more than 18 bytes.
    if (xtra && xtra + xtraSize <= udta + udtaSize && xtraSize >= 19 && xtraSize <= 65535)
        AddIsoXtra(ReadBlock(reader, size, xtra, quint32(xtraSize)), names, values);
}

// Steps over the audio and video tags of an FLV file to the first script tag with data and hands
// its values to ParseAmfValues. Later script tags are not read.
void Properties_FLV(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    quint8 head[9] = {};
    // The flags byte may only say audio (0x04) and video (0x01); another bit set means the file is
    // refused.
    if (size < 9 || !ReadProperty(reader, 0, 9, head) || memcmp(head, "FLV", 3) != 0 || (head[4] & ~0x05) != 0
        || qFromBigEndian<quint32>(head + 5) < 9)
        return;
    quint64 position = qFromBigEndian<quint32>(head + 5);
    quint32 previousData = 0;
    // 15 bytes are the 4-byte size of the tag before and the 11-byte header of this one.
    while (size >= position + 15) {
        quint8 tag[15] = {};
        if (!ReadProperty(reader, position, 15, tag))
            return;
        const quint32 previous = qFromBigEndian<quint32>(tag);
        const quint8 type = tag[4];
        const quint32 dataSize = quint32(tag[5]) << 16 | quint32(tag[6]) << 8 | tag[7];
        // The size noted for the tag before counts its 11-byte header: 100 bytes of data give 111.
        // A mismatch shows that the walk has left the tag borders; 0 is let through, as it stands
        // before the first tag.
        if (previous != 0 && previous != previousData + 11)
            return;
        // Clears bit 0x20, so audio (8), video (9) and script (18) tags are recognised with or
        // without it.
        const quint8 plain = type & ~0x20;
        if (type != 250 && plain != 8 && plain != 9 && plain != 18)
            return;
        if (plain == 18 && dataSize > 0) {
            const QByteArray data = ReadBlock(reader, size, position + 15, dataSize);
            if (data.isEmpty())
                return;
            // After the first byte: the event's name, then its values, all named.
            unsigned at = 1;
            ParseAmfValues(quint64(data.size()), reinterpret_cast<const quint8*>(data.constData()), &at, true, ~0u,
                           names, values);
            return;
        }
        previousData = dataSize;
        // Moves to the size field after this tag's data, which is where the next 15 bytes are
        // read.
        position += quint64(dataSize) + 15;
    }
}

// Reads name and value pairs from the first 1024 bytes of an FBR recording. They are collected
// first and added only when the whole list is sound and holds the two names that identify such a
// file.
void Properties_FBR(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    static const quint8 kMagic[10] = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0x00, 0x0B};
    const QByteArray head = size >= 1024 ? ReadBlock(reader, size, 0, 1024) : QByteArray();
    if (head.size() != 1024 || memcmp(head.constData(), kMagic, sizeof kMagic) != 0)
        return;
    // Held back from the caller's lists, so a return from inside the loop adds nothing at all.
    QStringList found;
    QVector<QVariant> foundValues;
    int at = 48;
    for (;;) {
        if (at >= head.size())
            return;
        // A pair is a length byte, the name, a length byte and the value. With a name of 6 bytes
        // at 48, the name fills 49 to 54, the value's length stands at 55 and the value starts at
        // 56. A name length of 0 ends the list.
        const int nameLength = quint8(head[at]);
        if (nameLength == 0)
            break;
        // Strictly less than the size, because the value's length byte must still follow the name.
        if (nameLength >= 128 || at + 1 + nameLength >= head.size())
            return;
        const QString name = DecodeWindows1252(head.mid(at + 1, nameLength));
        const int valueLengthAt = at + 1 + nameLength;
        const int valueLength = quint8(head[valueLengthAt]);
        const int valueAt = valueLengthAt + 1;
        if (valueLength >= 128 || valueAt + valueLength > head.size())
            return;
        const QByteArray value = head.mid(valueAt, valueLength);
        const bool binary = std::any_of(value.begin(), value.end(), [](char c) { return quint8(c) < 0x20; });
        const ByteReader r(value);
        QVariant typed;
        if (binary && (valueLength == 1 || valueLength == 2))
            typed = qint32(r.LE(0, size_t(valueLength)));
        else if (binary && valueLength == 4)
            typed = r.LE32(0);
        else if (binary && valueLength == 8)
            typed = r.LE64(0);
        else if (valueLength == 0 || value.back() != '\0')
            return;
        else
            typed = DecodeWindows1252(value.left(valueLength - 1)).trimmed();
        found.append(name);
        foundValues.append(typed);
        at = valueAt + valueLength;
    }
    // Only a recording's own header names both.
    if (!found.contains(QLatin1String("movieguid"), Qt::CaseInsensitive)
        || !found.contains(QLatin1String("length"), Qt::CaseInsensitive))
        return;
    // Both lists grew together in the loop, so one index fits both.
    for (int i = 0; i < found.size(); ++i)
        AddFileProperty(names, found[i], values, foundValues[i]);
}

// Properties functions of the image rows.

#include "FileProperties.h"

#include <QtEndian>

#include "Structures/ByteReader.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <memory>

// Reads descriptive values such as pixel sizes, camera texts and dates out of image files and
// hands them on as name and value pairs through two lists owned by the caller. A Properties_
// function first checks the file's signature and minimum size, then follows offsets and lengths
// found in the file; when it gives up, pairs added earlier stay. Two of the formats contain
// others: Properties_RAF passes windows of its file to Properties_JPG, and Properties_MRW does the
// same with Properties_TIF, so those two must count offsets from the start of the reader they get.
// TIFF entries are decoded by TiffFile, which holds the byte order and the size limit. ReadPart
// lets a walk pass over one unreadable piece, yet end when the reader itself has failed. Nothing
// is kept between calls.
void Properties_JPG(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    quint8 head[4] = {};
    // FF D8 starts the image, and the third FF is the first byte of the marker after it, so two
    // start bytes alone are not enough.
    if (size < 4 || !ReadProperty(reader, 0, 4, head) || head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF)
        return;
    // The walk starts right after the start marker, which has no length field; the segments read
    // below all have one.
    quint64 position = 2;
    // Each segment moves the walk on by at least 5 bytes, and the size bounds it.
    while (size >= position + 4) {
        quint8 marker[4] = {};
        if (!ReadProperty(reader, position, 4, marker))
            return;
        // The length counts its own two bytes but not the marker. A segment at 2 with length 16
        // has its payload at 6, and the next marker stands at 2 + 16 + 2 = 20.
        const quint16 length = qFromBigEndian<quint16>(marker + 2);
        // D9 ends the image and DA opens the compressed data, which is not a chain of segments, so
        // both end the walk. A length under 3 leaves no payload, and a segment running past the
        // size is refused before its payload is read.
        if (marker[0] != 0xFF || marker[1] == 0xD9 || marker[1] == 0xDA || length < 3 || size < position + length + 2)
            return;
        const quint8 kind = marker[1];
        // A frame header (SOF0 to SOF15 less DHT, JPG and DAC): the image's
        // height and width follow its precision byte.
        if (kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC && length >= 7) {
            // The payload begins 4 bytes after the segment's start. A length of at least 7 means
            // that it holds the 5 bytes read here: precision, height and width.
            quint8 frame[5] = {};
            if (ReadProperty(reader, position + 4, 5, frame)) {
                // Height comes before width: the bytes 08 04 38 07 80 give a height of 0x0438 =
                // 1080 and a width of 0x0780 = 1920.
                const quint16 height = qFromBigEndian<quint16>(frame + 1), width = qFromBigEndian<quint16>(frame + 3);
                // A height of 0 (set later by a DNL marker) gives no size.
                if (width != 0 && height != 0) {
                    AddFileProperty(names, FileProperty::Width, values, qint32(width));
                    AddFileProperty(names, FileProperty::Height, values, qint32(height));
                }
            }
        }
        // APP1 to APP15 and the comment segment. APP0 (0xE0) is left out, so a JFIF header adds no
        // text.
        if ((kind >= 0xE1 && kind <= 0xEF) || kind == 0xFE) {
            // The payload with a zero byte after it, so texts end inside the buffer.
            const unsigned payload = length - 2u;
            // The trailing () zeroes the array, which makes the extra byte a terminator. The
            // length is 3 to 65535 here, so the payload is at least 1 byte and the buffer stays
            // under 64 KiB.
            std::unique_ptr<quint8[]> buffer(new quint8[payload + 1]());
            // A failed read loses this segment's texts only; the walk still moves on below.
            if (ReadProperty(reader, position + 4, payload, buffer.get())) {
                const char* text = reinterpret_cast<const char*>(buffer.get());
                if (kind == 0xFE) {
                    AddFileProperty(names, FileProperty::Comments, values, QString::fromLatin1(text));
                } else if (kind == 0xE1) {
                    // Six bytes stand before the TIFF data: "Exif", a zero and one more that is
                    // not compared. A length of 100 means 98 payload bytes, of which 98 - 6 = 92,
                    // the length less 8, are passed on. The test for more than 8 keeps that number
                    // above zero.
                    if (length > 8 && memcmp(buffer.get(), "Exif\0", 5) == 0)
                        AddExifProperties(buffer.get() + 6, length - 8u, names, values, ExifHolder::Jpeg);
                } else {
                    // The marker gives the name: 0xED - 0xE0 = 13 makes "APP13". An APP1 segment
                    // that is not Exif never gets here and adds nothing.
                    AddFileProperty(names, QStringLiteral("APP%1").arg(kind - 0xE0), values,
                                    QString::fromLatin1(text));
                }
            }
        }
        position += quint64(length) + 2;
    }
}

namespace {

// A read that may also come back empty: Stop when the reader failed for
// good, Skip when it served nothing (past the end), else Ok.
enum class Got { Ok, Skip, Stop };

// Folds the reader's two signals into one result: a false return becomes Stop, and a true return
// with the flag raised becomes Skip. A null reader counts as Stop. The buffer may be used only
// after Ok.
Got ReadPart(FileTypesBase* reader, quint64 offset, quint32 length, void* buffer)
{
    // Starts as false, so a reader that leaves the flag alone counts as having served the bytes.
    bool failed = false;
    if (!reader || !reader->Read(offset, length, static_cast<char*>(buffer), &failed))
        return Got::Stop;
    return failed ? Got::Skip : Got::Ok;
}

// Text up to the first zero byte (or the end) of a fixed field.
QByteArray ToNul(const quint8* bytes, size_t length)
{
    // The search is bounded by length, so the field needs no terminator; without a zero byte it is
    // taken whole.
    const void* zero = memchr(bytes, 0, length);
    const size_t used = zero ? size_t(static_cast<const quint8*>(zero) - bytes) : length;
    // The constructor copies the bytes, so the result stays valid after the caller's buffer is
    // gone.
    return QByteArray(reinterpret_cast<const char*>(bytes), int(used));
}

// UTF-16 little-endian text from unit at up to the first zero unit or the
// end of the buffer; *units gets its length.
QString Utf16ToNul(const ByteReader& bytes, size_t at, size_t* units)
{
    QString text;
    size_t i = at;
    // The bounds test comes first, so a text without a zero unit ends at the last whole unit, and
    // a start past the end gives an empty text.
    while (bytes.Has(i, 2) && bytes.LE16(i) != 0) {
        text.append(QChar(bytes.LE16(i)));
        i += 2;
    }
    // The zero unit is not counted. Callers that step to the next text add 1 for it.
    if (units)
        *units = (i - at) / 2;
    return text;
}

// ---- TIFF through a reader ----

bool IsTiffDirectoryPointer(quint16 tag)
{
    // The value of these tags is the position of another directory, for example 330 for SubIFDs,
    // 34665 for Exif and 34853 for GPS. Properties_TIF queues that position instead of adding the
    // entry as a property.
    return tag == 330 || tag == 33424 || tag == 34665 || tag == 34853 || tag == 40965 || tag == 65024;
}

// Decodes directory entries in the file's byte order. An entry is 12 bytes: tag (2), type (2),
// count (4) and a value field (4) that holds either the value or its offset. The methods expect a
// pointer to all 12 bytes, still in file order. The reader is not owned and must outlive the
// object.
class TiffFile {
public:
    // The size is that of the reader's own view: for a block inside another file it is the block's
    // length, not the file's.
    TiffFile(FileTypesBase* reader, quint64 size, bool bigEndian)
        : m_reader(reader), m_size(size), m_bigEndian(bigEndian)
    {
    }
    // The bytes are taken through a byte pointer, so the address needs no alignment. The bytes 01
    // 00 give 256 in a big-endian file and 1 in a little-endian one.
    quint16 U16(const quint8* at) const { return m_bigEndian ? qFromBigEndian<quint16>(at) : qFromLittleEndian<quint16>(at); }
    quint32 U32(const quint8* at) const { return m_bigEndian ? qFromBigEndian<quint32>(at) : qFromLittleEndian<quint32>(at); }

    // The first length bytes of an entry's value: inline when all its bytes
    // fit in the field, else read at its offset. Skip when they lie past the
    // end of the file.
    Got ValueBytes(const quint8* entry, quint32 length, QByteArray* bytes) const
    {
        const quint32 count = U32(entry + 4);
        const quint16 type = U16(entry + 2);
        // The products are made in 64 bits, so a huge count cannot wrap to a small total and pass
        // as inline. Type 3 with a count of 2 takes 4 bytes and sits in the field; a count of 3
        // takes 6 and is read at an offset.
        const quint64 total = type == 2 ? count : (type == 3 || type == 8) ? 2ull * count : quint64(count) * 4;
        if (total <= 4) {
            // The inline field has 4 bytes, and copying more would run into the next entry.
            if (length > 4)
                return Got::Skip;
            *bytes = QByteArray(reinterpret_cast<const char*>(entry + 8), int(length));
            return Got::Ok;
        }
        const quint32 offset = U32(entry + 8);
        // The sum is 64-bit too: offset 0xFFFFFFF0 plus 32 bytes would wrap to 16 in 32 bits and
        // look as if it fitted.
        if (m_size < quint64(offset) + length)
            return Got::Skip;
        // Filling with a size also resizes the array, so the read below gets room for length
        // bytes.
        bytes->fill('\0', int(length));
        return ReadPart(m_reader, offset, length, bytes->data());
    }

    // Whether a text entry begins with lower (compared without case).
    Got TextStartsWith(const quint8* entry, const char* lower, Got* matched) const
    {
        *matched = Got::Skip;
        const quint32 length = quint32(strlen(lower));
        // Another type or a text shorter than the prefix is no match but also no error: the result
        // is Ok while *matched stays Skip.
        if (U16(entry + 2) != 2 || U32(entry + 4) < length)
            return Got::Ok;
        QByteArray bytes;
        const Got got = ValueBytes(entry, length, &bytes);
        // A text past the end of the file counts as no match; only a reader that failed for good
        // is passed up.
        if (got != Got::Ok)
            return got == Got::Stop ? Got::Stop : Got::Ok;
        // Only the file's bytes are folded here, so the prefix must be given in lower case.
        if (bytes.toLower() == QByteArray(lower))
            *matched = Got::Ok;
        return Got::Ok;
    }

    // The entry's value by its type, null for none; Stop when a read failed.
    Got Value(const quint8* entry, QVariant* value) const
    {
        const quint16 type = U16(entry + 2);
        const quint32 count = U32(entry + 4);
        const quint8* field = entry + 8;
        *value = QVariant();
        switch (type) {
        // Types 1 and 6 are the unsigned and the signed byte: 0xFF gives 255 or -1. As with the
        // other numbers below, only a single value is taken, and an array leaves the result null.
        case 1:
        case 6:
            if (count == 1)
                *value = type == 1 ? qint32(field[0]) : qint32(qint8(field[0]));
            break;
        case 2: {
            // Longer texts are left out before a read, which keeps the buffer below 4096 bytes.
            if (count >= 4096)
                break;
            QByteArray bytes;
            const Got got = ValueBytes(entry, count, &bytes);
            if (got == Got::Stop)
                return got;
            // A text past the end of the file, or one that opens with a zero byte, counts as
            // missing and leaves the value null without stopping the walk.
            if (got != Got::Ok || bytes.isEmpty() || bytes[0] == '\0')
                break;
            // Cuts the text at its first zero byte, so padding does not get into it. A text that
            // fills its count without a terminator is kept whole.
            const int zero = bytes.indexOf('\0');
            const QString text = QString::fromLatin1(zero < 0 ? bytes : bytes.left(zero)).trimmed();
            if (!text.isEmpty())
                *value = text;
            break;
        }
        // A 16-bit value stands in the first two bytes of the field in both byte orders, so U16 on
        // the field reads it. 0xFFFE gives 65534 for type 3 and -2 for type 8.
        case 3:
        case 8:
            if (count == 1)
                *value = type == 3 ? qint32(U16(field)) : qint32(qint16(U16(field)));
            break;
        // Kept unsigned, so numbers from 2^31 up do not turn negative.
        case 4:
            if (count == 1)
                *value = U32(field);
            break;
        case 9:
            if (count == 1)
                *value = qint32(U32(field));
            break;
        // A rational takes 8 bytes and cannot fit in the field, which therefore holds its offset.
        case 5:
        case 10:
            if (count == 1) {
                const quint32 offset = U32(field);
                if (m_size < quint64(offset) + 8)
                    break;
                quint8 raw[8] = {};
                const Got got = ReadPart(m_reader, offset, 8, raw);
                if (got == Got::Stop)
                    return got;
                if (got == Got::Ok) {
                    // The two 32-bit halves as one number in the machine's order, as in a block.
                    quint64 number = 0;
                    // Copied with memcpy because a byte array need not be aligned for a 64-bit
                    // number.
                    memcpy(&number, raw, 8);
                    *value = type == 5 ? QVariant(quint64(number)) : QVariant(qint64(number));
                }
            }
            break;
        default:
            break;
        }
        // A number of zero counts as not set and is dropped. Texts are exempt, because a text of
        // letters would also convert to 0 and be lost.
        if (value->type() != QVariant::String && value->isValid() && value->toLongLong() == 0
            && value->toULongLong() == 0)
            *value = QVariant();
        return Got::Ok;
    }

private:
    FileTypesBase* m_reader;
    quint64 m_size;
    bool m_bigEndian;
};

// The first count characters of a fixed-width field ("yyyy_MM_dd",
// "hh:mm:ss" and the like); the caller's parse gives null when they do not fit.
QString FixedText(const QByteArray& text, int count) { return QString::fromLatin1(text.left(count)); }

// Joins two parts that a file stores separately and that may be missing: both give a local
// date-time, one alone stays a plain date or time, and neither gives a null value. Default-made
// QDate and QTime objects are invalid, so callers may pass parts they never filled.
QVariant JoinDateAndTime(const QDate& date, const QTime& time)
{
    if (date.isValid() && time.isValid())
        return QDateTime(date, time, Qt::LocalTime);
    if (date.isValid())
        return date;
    if (time.isValid())
        return time;
    return QVariant();
}

} // namespace

// Adds the size of a BMP image once the header's numbers agree with each other. Width and height
// are added together or not at all.
void Properties_BMP(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    quint8 head[38] = {};
    if (size < 38 || !ReadProperty(reader, 0, 38, head) || head[0] != 'B' || head[1] != 'M')
        return;
    const ByteReader b(head, sizeof head);
    const quint32 width = b.LE32(18), height = b.LE32(22);
    const quint16 bits = b.LE16(28);
    // The height is read as unsigned. A negative one, which marks rows stored from the top down,
    // appears as a huge number and adds nothing: -600 reads as 4294966696.
    if (width < 1 || width > 65535 || height < 1 || height > 65535)
        return;
    // The file size noted at 2 must cover the pixel offset at 10 plus the image size at 34: an
    // offset of 54 and 300 image bytes need at least 354. An image size of 0, usual without
    // compression, asks for the offset alone.
    if (b.LE32(2) < quint32(b.LE32(10) + b.LE32(34)))
        return;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return;
    AddFileProperty(names, FileProperty::Width, values, width);
    AddFileProperty(names, FileProperty::Height, values, height);
}

// Adds the logical screen size, which follows the 6-byte signature. The frames are not read.
void Properties_GIF(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    quint8 head[13] = {};
    if (size < 13 || !ReadProperty(reader, 0, 13, head))
        return;
    if (memcmp(head, "GIF87a", 6) != 0 && memcmp(head, "GIF89a", 6) != 0)
        return;
    const ByteReader b(head, sizeof head);
    // A zero side gives no size at all. The numbers are little-endian: the bytes 40 01 are 0x0140
    // = 320.
    if (b.LE16(6) == 0 || b.LE16(8) == 0)
        return;
    AddFileProperty(names, FileProperty::Width, values, qint32(b.LE16(6)));
    AddFileProperty(names, FileProperty::Height, values, qint32(b.LE16(8)));
}

// Adds the size of a PCX image. The format's mark is a single byte, 10, so many other header
// fields are held to their allowed values before the file is believed to be one.
void Properties_PCX(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    quint8 head[128] = {};
    if (size < 128 || !ReadProperty(reader, 0, 128, head))
        return;
    const ByteReader b(head, sizeof head);
    const quint8 version = head[1];
    // The image window is stored as two corners, both inside the image, and not as a width and a
    // height.
    const quint16 xMin = b.LE16(4), yMin = b.LE16(6), xMax = b.LE16(8), yMax = b.LE16(10);
    const quint16 lineBytes = b.LE16(66), palette = b.LE16(68);
    // The bytes per line must be even because the format pads its lines to an even number. One
    // field out of range is enough to refuse the file.
    if (head[0] != 10 || (version != 0 && version != 2 && version != 3 && version != 5) || head[2] != 1
        || head[3] < 1 || head[3] > 8 || xMin >= xMax || yMin >= yMax || b.LE16(12) == 0 || b.LE16(14) == 0
        || head[65] == 0 || lineBytes == 0 || lineBytes % 2 != 0 || (palette != 1 && palette != 2))
        return;
    // Both corners count, hence the 1: columns 0 to 639 make 639 - 0 + 1 = 640.
    AddFileProperty(names, FileProperty::Width, values, qint32(xMax - xMin + 1));
    AddFileProperty(names, FileProperty::Height, values, qint32(yMax - yMin + 1));
}

// Adds the canvas size of a PSD document from its fixed header; layers are not read.
void Properties_PSD(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    quint8 head[30] = {};
    if (size < 30 || !ReadProperty(reader, 0, 30, head) || memcmp(head, "8BPS", 4) != 0)
        return;
    const ByteReader b(head, sizeof head);
    // Numbers are big-endian here, and the height at 14 stands before the width at 18.
    const quint32 height = b.BE32(14), width = b.BE32(18);
    // The number at 12 is only compared with zero, which gives the same answer in either byte
    // order.
    if (b.LE16(12) == 0 || height == 0 || width == 0)
        return;
    AddFileProperty(names, FileProperty::Width, values, width);
    AddFileProperty(names, FileProperty::Height, values, height);
}

// Walks the directories of a TIFF-structured file through a queue and adds a property for entries
// whose tag has a name. A directory or pointer entry can queue further ones, which are taken in
// the order they were found. Stop from a read ends the whole walk, while Skip passes over one
// directory or value.
void Properties_TIF(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    quint8 head[8] = {};
    // 22 bytes are the 8-byte header plus the least useful directory: a 2-byte count and one entry
    // of 12.
    if (size < 22 || ReadPart(reader, 0, 8, head) != Got::Ok)
        return;
    bool bigEndian;
    // II means little-endian and MM big-endian. The numbers after these two bytes cannot be read
    // before this is known.
    if (head[0] == 'I' && head[1] == 'I')
        bigEndian = false;
    else if (head[0] == 'M' && head[1] == 'M')
        bigEndian = true;
    else
        return;
    const TiffFile file(reader, size, bigEndian);
    const quint16 magic = file.U16(head + 2);
    // 42 is the number of plain TIFF; the other accepted values belong to files walked in the same
    // way.
    if (magic != 42 && magic != 0x55 && magic != 0x4F52 && magic != 0x5352)
        return;
    const quint32 first = file.U32(head + 4);
    // A directory before offset 8 would overlap the header.
    if (first < 8)
        return;

    // Each directory walked once, at most 15 waiting: a damaged chain ends.
    QVector<quint32> queue{first};
    QSet<quint32> walked;
    // Both flags stay set across directories. The model (272) is looked at only after the make
    // (271) has matched, which works because TIFF sorts the entries of a directory by tag.
    bool sony = false, sonyA1 = false;
    while (!queue.isEmpty() && queue.size() < 16 && walked.size() < MetadataLimits::MaxTiffDirectories) {
        const quint32 at = queue.takeFirst();
        // Pointer entries are queued without a look at what is waiting, so the same position can
        // come up twice; the second time it is dropped here.
        if (walked.contains(at))
            continue;
        walked.insert(at);
        quint8 countBytes[2] = {};
        Got got = ReadPart(reader, at, 2, countBytes);
        if (got == Got::Stop)
            return;
        if (got == Got::Skip)
            continue;
        const quint32 count = file.U16(countBytes);
        // A directory takes 2 bytes for the count, 12 for an entry and 4 for the link: 10 entries
        // need 2 + 120 + 4 = 126 bytes from its start. One that does not fit, or has 256 entries
        // or more, is passed over and the queue goes on.
        if (count >= 256 || size < quint64(at) + 12 * quint64(count) + 6)
            continue;
        // The entries and the next-directory link in one read.
        const quint32 length = 12 * count + 4;
        QByteArray directory(int(length), '\0');
        got = ReadPart(reader, quint64(at) + 2, length, directory.data());
        if (got == Got::Stop)
            return;
        if (got == Got::Skip)
            continue;
        const quint8* entries = reinterpret_cast<const quint8*>(directory.constData());
        for (quint32 i = 0; i < count; ++i) {
            const quint8* entry = entries + 12 * i;
            const quint16 tag = file.U16(entry);
            // An entry without values has nothing to add, and as a pointer it has nowhere to lead.
            if (file.U32(entry + 4) == 0)
                continue;
            Got matched = Got::Skip;
            if (tag == 271) {
                if (file.TextStartsWith(entry, "sony", &matched) == Got::Stop)
                    return;
                sony = sony || matched == Got::Ok;
            }
            if (sony && tag == 272) {
                if (file.TextStartsWith(entry, "dslr-a1", &matched) == Got::Stop)
                    return;
                sonyA1 = sonyA1 || matched == Got::Ok;
            }
            // With a count of 1 the field itself is the position. With more, the field would lead
            // to a list of positions, so such an entry goes on to the name lookup instead.
            if (IsTiffDirectoryPointer(tag) && file.U32(entry + 4) == 1) {
                // That camera's SubIFDs hold no tags of ours and mislead the walk.
                if (!(tag == 330 && sonyA1))
                    queue.append(file.U32(entry + 8));
                continue;
            }
            const QString name = TiffTagPropertyName(tag);
            // Checked before the value is fetched, which saves a read for tags that are not shown.
            if (name.isEmpty())
                continue;
            QVariant value;
            if (file.Value(entry, &value) == Got::Stop)
                return;
            if (!value.isValid())
                continue;
            // These are the date tags. A text that parses becomes a date-time; one that does not
            // is still added as it stands.
            if ((tag == 306 || tag == 36867 || tag == 36868) && value.type() == QVariant::String) {
                const QDateTime time = ExifDateTime(value.toString());
                if (time.isValid())
                    value = time;
            }
            AddFileProperty(names, name, values, value);
        }
        // The link follows the last entry: with 10 entries it starts at byte 120 of the buffer.
        const quint32 next = file.U32(entries + 12 * count);
        // A link of 0 ends the chain. Others must leave room for the directory's 2-byte count
        // before the end of the file.
        if (next > 3 && size >= 2 && next < size - 2 && !queue.contains(next))
            queue.append(next);
    }
}

// Takes the blocks listed in a RAF raw file's directory and tries each as a JPEG. A block of
// another kind fails the signature test of Properties_JPG and adds nothing.
void Properties_RAF(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    quint8 head[508] = {};
    if (size < 508 || !ReadProperty(reader, 0, 508, head) || memcmp(head, "FUJIFILMCCD-RAW ", 16) != 0)
        return;
    const ByteReader b(head, sizeof head);
    // The directory ends where its first block begins.
    unsigned limit = 53;
    quint32 previousEnd = 0;
    for (unsigned i = 0; i < limit; ++i) {
        // Entries are 8 bytes, an offset and then a length. At most 53 of them are read, and the
        // last would end at 84 + 53 * 8 = 508, the size of head.
        const quint32 offset = b.BE32(84 + 8 * i), length = b.BE32(88 + 8 * i);
        // Blocks have to follow one another in the file. The first entry that breaks this ends the
        // function, and what earlier blocks gave stays.
        if (offset == 0 || length == 0 || (i > 0 && offset < previousEnd))
            return;
        // A first block at 148 leaves room for (148 - 84) / 8 = 8 entries, so the loop stops
        // before it takes block data for entries. The minimum lets later blocks lower the limit
        // but not raise it.
        if (offset >= 84)
            limit = std::min<unsigned>(limit, (offset - 84) / 8);
        previousEnd = offset + length;
        // Within the window, offset 0 is the block's first byte, as Properties_JPG expects.
        FileTypesWindowReader window(reader, offset, length);
        Properties_JPG(length, &window, names, values);
    }
}

// Walks the blocks of an MRW raw file and offers the content of each to Properties_TIF, which
// supplies the properties.
void Properties_MRW(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    quint8 head[33] = {};
    // The mark begins with a zero byte, so it is compared by length; a string compare would end at
    // that byte.
    if (size <= 32 || !ReadProperty(reader, 0, 33, head) || memcmp(head, "\0MRM", 4) != 0)
        return;
    const ByteReader b(head, sizeof head);
    if (b.BE32(4) == 0 || b.LE16(24) == 0 || b.LE16(26) == 0 || head[32] == 0)
        return;
    // The number at 4 counts what follows the first 8 bytes, so 1000 puts the end of the blocks at
    // 1008.
    const quint32 end = b.BE32(4) + 8;
    quint32 position = 8;
    // A block header past the end of the file ends the walk too: zeros read
    // as a length would step 8 bytes at a time up to a header length of 4 GiB.
    while (position < end) {
        quint8 block[8] = {};
        if (!ReadProperty(reader, position, 8, block))
            return;
        const quint32 length = qFromBigEndian<quint32>(block + 4);
        // Only the TIFF block gives anything; the others fail its checks.
        FileTypesWindowReader window(reader, quint64(position) + 8, length);
        Properties_TIF(length, &window, names, values);
        // Steps over the 8-byte block header and the content: position 8 with length 100 leads to
        // 116. The test below ends the walk when the 32-bit sum wraps: length 0xFFFFFFF8 at
        // position 8 would lead back to 8 and loop forever.
        const quint32 next = position + length + 8;
        if (next <= position)
            return;
        position = next;
    }
}

// Checks a CRW raw file from both ends, first the header and then the trailer, and takes four
// texts from fixed places in the block that the trailer describes.
void Properties_CRW(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    quint8 head[26] = {};
    // 40 bytes are the 26-byte header and the 14-byte trailer, so the two never overlap.
    if (size < 40 || !ReadProperty(reader, 0, 26, head))
        return;
    bool big;
    if (head[0] == 'I' && head[1] == 'I')
        big = false;
    else if (head[0] == 'M' && head[1] == 'M')
        big = true;
    else
        return;
    const ByteReader b(head, sizeof head);
    auto u32 = [big](const ByteReader& r, size_t at) { return big ? r.BE32(at) : r.LE32(at); };
    // The length field must name the 26 bytes read above, and the last 8 of them must be zero.
    if (u32(b, 2) != 26 || memcmp(head + 6, "HEAPCCDR", 8) != 0 || u32(b, 14) != 0x00010002
        || memcmp(head + 18, "\0\0\0\0\0\0\0\0", 8) != 0)
        return;
    quint8 tail[14] = {};
    if (!ReadProperty(reader, size - 14, 14, tail))
        return;
    const ByteReader t(tail, sizeof tail);
    const quint16 tag = big ? t.BE16(0) : t.LE16(0);
    // The file's last 14 bytes hold a tag, the block's length, its offset and the position of the
    // directory.
    const quint32 length = u32(t, 2), offset = u32(t, 6), directory = u32(t, 10);
    // The numbers must confirm each other: the block has to end where the directory begins. At
    // least 496 bytes keep the last field, at 494, inside the block, and 65536 limits the memory
    // taken.
    if (tag != 0x300A || quint64(length) + offset != directory || directory > size || length < 496
        || length > 65536 || size < length)
        return;
    // One byte more than is read, left at zero, so the buffer ends with a terminator.
    QByteArray bytes(int(length) + 1, '\0');
    if (!ReadProperty(reader, size - length, length, bytes.data()))
        return;
    const quint8* data = reinterpret_cast<const quint8*>(bytes.constData());
    const struct {
        unsigned at;
        FileProperty name;
    } fields[] = {{4, FileProperty::FileName},
                  {462, FileProperty::Manufacturer},
                  {468, FileProperty::Model},
                  {494, FileProperty::CameraFirmware}};
    // The limit given to ToNul is the rest of the buffer, so even the field at 494 stays inside:
    // the smallest buffer has 497 bytes and leaves it 3.
    for (const auto& f : fields)
        AddFileProperty(names, f.name, values, QString::fromUtf8(ToNul(data + f.at, bytes.size() - f.at)));
}

// Adds the pairs stored in the PROP sections of an X3F raw file. The path starts at the end: the
// last 4 bytes lead to the directory, its entries lead to the sections, and a section holds a
// table of positions followed by UTF-16 texts.
void Properties_X3F(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    // The file's own mark first: the directory pointer at the end alone
    // would take any file whose last word happens to lead to "SECd".
    quint8 mark[4] = {}, word[4] = {};
    if (size <= 27 || !ReadProperty(reader, 0, 4, mark) || memcmp(mark, "FOVb", 4) != 0
        || !ReadProperty(reader, size - 4, 4, word))
        return;
    // Widened to 64 bits, so the sums made with it below cannot wrap.
    const quint64 directory = qFromLittleEndian<quint32>(word);
    quint8 head[12] = {};
    if (directory + 28 >= size || !ReadProperty(reader, directory, 12, head) || memcmp(head, "SECd", 4) != 0)
        return;
    const quint32 count = qFromLittleEndian<quint32>(head + 8);
    // The directory must reach exactly to the end of the file: 12 bytes of head, 12 for an entry
    // and the 4-byte pointer. Five entries make 12 + 60 + 4 = 76. This also ties the loop count to
    // the real file size.
    if (count == 0 || size != directory + 12 * quint64(count) + 16)
        return;
    for (quint32 i = 0; i < count; ++i) {
        quint8 entry[12] = {};
        if (ReadPart(reader, directory + 12 + 12 * quint64(i), 12, entry) == Got::Stop)
            return;
        if (memcmp(entry + 8, "PROP", 4) != 0)
            continue;
        const quint32 offset = qFromLittleEndian<quint32>(entry), length = qFromLittleEndian<quint32>(entry + 4);
        if (quint32(offset + length) > directory)
            return;
        // An oversized section is passed over and the next entry is tried, which keeps buffers
        // under 64 KiB.
        if (length > 0xFFFF)
            continue;
        QByteArray section(int(length) + 2, '\0');
        if (!ReadProperty(reader, offset, length, section.data()))
            continue;
        // The reader covers only the bytes taken from the file, not the two added zeros.
        const ByteReader s(section.constData(), length);
        const quint32 pairs = s.LE32(8), characters = s.LE32(20);
        // The head takes 24 bytes, a pair 8 and a character 2: 3 pairs and 100 characters need 24
        // + 24 + 200 = 248. The sum is 64-bit, so large counts cannot wrap and pass.
        if (pairs == 0 || quint64(length) < 24 + 8 * quint64(pairs) + 2 * quint64(characters))
            continue;
        // Names and values are counted in UTF-16 units from the character data.
        const size_t text = 24 + 8 * size_t(pairs);
        quint64 previousEnd = 0;
        for (quint32 p = 0; p < pairs; ++p) {
            const quint64 nameAt = s.LE32(24 + 8 * p), valueAt = s.LE32(28 + 8 * p);
            // Texts must come in rising order without overlap, so pairs cannot send the loop back
            // over the same characters again and again.
            if (nameAt < previousEnd || nameAt > characters)
                break;
            size_t nameUnits = 0, valueUnits = 0;
            const QString name = Utf16ToNul(s, text + 2 * nameAt, &nameUnits);
            // The value starts after the name and its zero unit: a name of 4 units at position 0
            // ends with a zero at 4, so the value may start at 5 or later.
            if (valueAt < nameAt + nameUnits + 1 || valueAt > characters)
                break;
            const QString value = Utf16ToNul(s, text + 2 * valueAt, &valueUnits);
            AddFileProperty(names, name, values, value);
            previousEnd = valueAt + valueUnits + 1;
        }
    }
}

// Adds the picture size and file name from the first block of an R3D video, then the items of the
// metadata that follows the 37-byte head of the second block. Dates and times of day come as
// separate items, so they are kept in locals and joined after the loop.
void Properties_R3D(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    quint8 head[99] = {};
    if (size <= 98 || !ReadProperty(reader, 0, 99, head))
        return;
    const ByteReader b(head, sizeof head);
    const quint32 headerLength = b.BE32(0);
    // The first block's length is also the position of the second block, which is why it must lie
    // inside the file.
    if (headerLength == 0 || headerLength > size || memcmp(head + 4, "RED1", 4) != 0 || b.BE16(54) == 0
        || b.BE16(58) == 0)
        return;
    AddFileProperty(names, FileProperty::Width, values, qint32(b.BE16(54)));
    AddFileProperty(names, FileProperty::Height, values, qint32(b.BE16(58)));
    // The 32-byte name counts only when it holds a zero byte; otherwise no name is added.
    if (memchr(head + 67, 0, 32))
        AddFileProperty(names, FileProperty::FileName, values, QString::fromLatin1(ToNul(head + 67, 32)));

    quint8 chunk[37] = {};
    if (size < quint64(headerLength) + 37 || !ReadProperty(reader, headerLength, 37, chunk))
        return;
    const ByteReader c(chunk, sizeof chunk);
    const quint32 chunkLength = c.BE32(0), metaLength = c.BE32(32);
    if (chunkLength == 0 || size < quint32(headerLength + chunkLength) || memcmp(chunk + 4, "REDV", 4) != 0
        || metaLength == 0 || quint64(metaLength) > quint64(chunkLength) + 37)
        return;
    // At most 16 MiB are allocated, and only when the file holds that much after the head.
    if (metaLength > (1u << 24) || size < quint64(headerLength) + 37 + metaLength)
        return;
    QByteArray meta(int(metaLength), '\0');
    if (!ReadProperty(reader, quint64(headerLength) + 37, metaLength, meta.data()))
        return;

    // Filled by the items 35 and 36 (shooting) and 48 and 49 (formatting), in whatever order they
    // come; a missing item leaves its part invalid.
    QDate shootDate, formatDate;
    QTime shootTime, formatTime;
    const int total = meta.size();
    for (int item = 0; item < total;) {
        // The first byte of an item is its full length, then come type, key, value and a closing
        // zero. The bytes 06 10 19 41 42 00 are an item of 6 bytes with type 16, key 25 and the
        // value "AB".
        const int n = quint8(meta[item]);
        // A length of 0 would never move on, and a missing closing zero shows that the walk has
        // lost the item borders. The loop ends, and what was found stays.
        if (n == 0 || n > 127 || item + n > total || meta[item + n - 1] != '\0')
            break;
        // An item may be only 1 or 2 bytes long and stand at the very end, so both bytes are
        // checked against the total before they are read.
        const quint8 type = item + 1 < total ? quint8(meta[item + 1]) : 0;
        const quint8 key = item + 2 < total ? quint8(meta[item + 2]) : 0;
        // The value: from the third byte to the item's closing zero.
        const QByteArray raw = meta.mid(item + 3, n - 3);
        const QByteArray value = raw.left(raw.indexOf('\0') < 0 ? raw.size() : raw.indexOf('\0'));
        // These helpers look at this round's bytes and run only for the keys that call them.
        auto text = [&] { return QString::fromLatin1(value).trimmed(); };
        // Eight characters plus three bytes in front and the closing zero make 12, the least
        // length asked of such items below. In the same way, 10 characters need 14 and 14 need 18.
        auto timeOfDay = [&] { return QTime::fromString(FixedText(raw, 8), QStringLiteral("hh:mm:ss")); };
        // Shorter than its own three header bytes: no value to read.
        if (n >= 3 && type == 16) {
            switch (key) {
            case 0:
                if (n >= 12)
                    AddFileProperty(names, FileProperty::StartEdgeCode, values, timeOfDay());
                break;
            case 1:
                if (n >= 12)
                    AddFileProperty(names, FileProperty::StartTimeCode, values, timeOfDay());
                break;
            case 2:
            case 3:
            case 4:
                if (n >= 14) {
                    const FileProperty which = key == 2 ? FileProperty::AuxiliaryDate1
                                               : key == 3 ? FileProperty::AuxiliaryDate2
                                                          : FileProperty::AuxiliaryDate3;
                    AddFileProperty(names, which, values,
                                    QDate::fromString(FixedText(raw, 10), QStringLiteral("yyyy_MM_dd")));
                }
                break;
            case 5:
                if (n >= 18)
                    AddFileProperty(names, FileProperty::RecordDateTime, values,
                                    QDateTime::fromString(FixedText(raw, 14), QStringLiteral("yyyyMMddhhmmss")));
                break;
            case 6:
                // The model is the first 8 characters, bytes 3 to 10 of the item, and the serial
                // number starts at byte 11. Its search for a zero byte succeeds because the item's
                // closing zero is included.
                if (n >= 12)
                    AddFileProperty(names, FileProperty::CameraModel, values, FixedText(raw, 8).trimmed());
                if (n >= 36) {
                    const QByteArray serial = meta.mid(item + 11, n - 11);
                    AddFileProperty(names, FileProperty::CameraSerial, values,
                                    QString::fromLatin1(serial.left(serial.indexOf('\0'))).trimmed());
                }
                break;
            case 25:
                if (n >= 5)
                    AddFileProperty(names, FileProperty::CameraNumber, values, text());
                break;
            case 26:
                if (n >= 7) {
                    bool ok = false;
                    // Read as decimal, so "007" gives 7. A text that is not a number adds nothing.
                    const uint reel = text().toUInt(&ok, 10);
                    if (ok)
                        AddFileProperty(names, FileProperty::ReelNumber, values, reel);
                }
                break;
            case 35:
                if (n >= 12)
                    shootDate = QDate::fromString(FixedText(raw, 8), QStringLiteral("yyyyMMdd"));
                break;
            case 36:
                if (n >= 10)
                    shootTime = QTime::fromString(FixedText(raw, 6), QStringLiteral("hhmmss"));
                break;
            case 37:
                if (n >= 5)
                    AddFileProperty(names, FileProperty::CameraFirmware, values, text());
                break;
            case 41:
                if (n >= 12)
                    AddFileProperty(names, FileProperty::ReelTodTimeCode, values, timeOfDay());
                break;
            case 42:
                if (n >= 5)
                    AddFileProperty(names, FileProperty::StorageName, values, text());
                break;
            case 48:
                if (n >= 12)
                    formatDate = QDate::fromString(FixedText(raw, 8), QStringLiteral("yyyyMMdd"));
                break;
            case 49:
                if (n >= 10)
                    formatTime = QTime::fromString(FixedText(raw, 6), QStringLiteral("hhmmss"));
                break;
            case 50:
                if (n >= 5)
                    AddFileProperty(names, FileProperty::StorageSerial, values, text());
                break;
            case 51:
                if (n >= 5)
                    AddFileProperty(names, FileProperty::StorageModel, values, text());
                break;
            case 54:
                if (n >= 5)
                    AddFileProperty(names, FileProperty::AspectRatio, values, text());
                break;
            default:
                break;
            }
        }
        // Items of another type or key are stepped over by their own length.
        item += n;
    }
    // Also reached when the loop broke off early, so a damaged tail does not cost the dates
    // already read.
    AddFileProperty(names, FileProperty::OriginalShootDateTime, values, JoinDateAndTime(shootDate, shootTime));
    AddFileProperty(names, FileProperty::FormattedDateTime, values, JoinDateAndTime(formatDate, formatTime));
}

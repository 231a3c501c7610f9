/*
 * Builds small binary files in memory as QByteArray values, from the inside out: byte-order
 * helpers encode single fields, block helpers wrap a body with its id and length, and whole-file
 * functions join the blocks. Formats with fixed offsets start from a zeroed buffer that Put
 * overwrites in place, while chunked formats are concatenated so that lengths come from finished
 * bodies. No state is shared, so calls are independent of each other. The formats differ in what a
 * size field counts (the body alone, the body and its header, or something between), so a size
 * expression can't be carried from one to another.
 */
#pragma once

// Image, camera raw, audio and video files written in code for the
// properties tests: only the structures the readers walk, with filler where
// pixels or samples would be.

#include "MetadataSamples.h"

#include <QString>
#include <QtEndian>

namespace MediaSamples {

inline QByteArray LE16(quint16 v) { QByteArray b(2, '\0'); qToLittleEndian(v, reinterpret_cast<uchar*>(b.data())); return b; }
inline QByteArray LE32(quint32 v) { QByteArray b(4, '\0'); qToLittleEndian(v, reinterpret_cast<uchar*>(b.data())); return b; }
inline QByteArray LE64(quint64 v) { QByteArray b(8, '\0'); qToLittleEndian(v, reinterpret_cast<uchar*>(b.data())); return b; }
inline QByteArray BE16(quint16 v) { QByteArray b(2, '\0'); qToBigEndian(v, reinterpret_cast<uchar*>(b.data())); return b; }
inline QByteArray BE32(quint32 v) { QByteArray b(4, '\0'); qToBigEndian(v, reinterpret_cast<uchar*>(b.data())); return b; }
// The terminator is part of the returned bytes, so callers that store size() count it too: "A"
// gives 41 00 00 00 and a length of 4. Characters beyond 16 bits come out as their two surrogates,
// since the loop runs over QChar units.
inline QByteArray Utf16(const QString& s, bool zero = true)
{
    QByteArray b;
    for (QChar c : s)
        b += LE16(c.unicode());
    return zero ? b + LE16(0) : b;
}
// Replaces exactly as many bytes as the field has, so the length and the later offsets stay put as
// long as the field ends inside the buffer. A field running past the end would lengthen the array.
// The buffer is taken by value, which is why callers assign the result back.
inline QByteArray Put(QByteArray b, int at, const QByteArray& field) { return b.replace(at, field.size(), field); }

// ---- Images ----

inline QByteArray Bmp(qint32 width, qint32 height, quint16 bits = 24)
{
    QByteArray b(54, '\0');
    b = Put(b, 0, "BM");
    // The size is the 54 header bytes plus the 16 filler bytes, whatever the width and height
    // claim. The same 16 stands at offset 34 as the size of the pixel data, so all three change
    // together.
    b = Put(b, 2, LE32(54 + 16));
    b = Put(b, 10, LE32(54));
    b = Put(b, 14, LE32(40));
    b = Put(b, 18, LE32(quint32(width)));
    // The cast keeps the bit pattern, so a negative height reaches the file as its two's
    // complement value.
    b = Put(b, 22, LE32(quint32(height)));
    b = Put(b, 26, LE16(1));
    b = Put(b, 28, LE16(bits));
    b = Put(b, 34, LE32(16));
    return b + QByteArray(16, 'p');
}

inline QByteArray Gif(quint16 width, quint16 height, const char* version = "GIF89a")
{
    // The explicit length is needed because the literal starts with a zero byte and would
    // otherwise become an empty array.
    return QByteArray(version) + LE16(width) + LE16(height) + QByteArray("\0\0\0;", 4);
}

inline QByteArray Pcx(quint16 width, quint16 height, quint8 version = 5)
{
    QByteArray b(128, '\0');
    b[0] = 10;
    b[1] = char(version);
    b[2] = 1;
    b[3] = 8;
    // The picture's window starts at (10, 20) instead of the origin, so a reader that takes the
    // maximum for the size gets it wrong. Width 100 is stored as 10 to 109, and the size is
    // maximum minus minimum plus one.
    b = Put(b, 4, LE16(10));
    b = Put(b, 6, LE16(20));
    b = Put(b, 8, LE16(quint16(10 + width - 1)));
    b = Put(b, 10, LE16(quint16(20 + height - 1)));
    b = Put(b, 12, LE16(72));
    b = Put(b, 14, LE16(72));
    b[65] = 1;
    // Bytes per line are rounded up to an even number: width 101 gives 102, width 100 stays 100.
    b = Put(b, 66, LE16(quint16((width + 1) & ~1)));
    b = Put(b, 68, LE16(1));
    return b + QByteArray(64, '\x0C');
}

inline QByteArray Psd(quint32 width, quint32 height)
{
    QByteArray b(30, '\0');
    b = Put(b, 0, "8BPS");
    b = Put(b, 4, BE16(1));
    b = Put(b, 12, LE16(3)); // any non-zero channel count
    // Height comes before width here, and both are big-endian, unlike the formats above.
    b = Put(b, 14, BE32(height));
    b = Put(b, 18, BE32(width));
    return b + QByteArray(40, '\0');
}

// A RAF whose directory's first block is the JPEG.
inline QByteArray Raf(const QByteArray& jpeg)
{
    QByteArray b(508, '\0');
    b = Put(b, 0, "FUJIFILMCCD-RAW 0201FF383501");
    // Offset and length pairs: the JPEG starts right after the 508 header bytes and the next block
    // right after the JPEG. A JPEG of 100 bytes gives 508, 100 and then 608, 64.
    b = Put(b, 84, BE32(508) + BE32(quint32(jpeg.size())));
    b = Put(b, 92, BE32(quint32(508 + jpeg.size())) + BE32(64));
    return b + jpeg + QByteArray(64, 'r');
}

// An MRW of a PRD block and a TTW block holding the TIFF.
inline QByteArray Mrw(const QByteArray& tiff)
{
    // The 24 counts what follows the length field: 8 characters, four 16-bit numbers and 8 closing
    // bytes. With its id and length the block takes 32 bytes, so the TIFF begins at 8 + 32 + 8 =
    // 48 in the file.
    QByteArray prd = QByteArray("\0PRD", 4) + BE32(24) + QByteArray("21810002") + BE16(16) + BE16(24) + BE16(16)
                     + BE16(24) + QByteArray("\x0C\x0C\0\0\0\0\0\0", 8);
    QByteArray ttw = QByteArray("\0TTW", 4) + BE32(quint32(tiff.size())) + tiff;
    return QByteArray("\0MRM", 4) + BE32(quint32(prd.size() + ttw.size())) + prd + ttw + QByteArray(100, 'r');
}

// A CRW whose last 512 bytes are the directory block the reader takes the texts from.
inline QByteArray Crw(const QByteArray& name, const QByteArray& maker, const QByteArray& model,
                      const QByteArray& firmware)
{
    // The 26 is the length of this header itself: 2 + 4 + 8 + 4 + 8.
    QByteArray head = QByteArray("II") + LE32(26) + "HEAPCCDR" + LE32(0x00010002) + QByteArray(8, '\0');
    QByteArray block(512, '\0');
    block = Put(block, 4, name + '\0');
    // The cuts make the fields meet exactly: 5 characters and a zero end at 468, 25 and a zero at
    // 494, 3 and a zero at 498, and the 14-byte entry there ends at 512. The name at offset 4
    // isn't cut, so it has to end before 462.
    block = Put(block, 462, maker.left(5) + '\0');
    block = Put(block, 468, model.left(25) + '\0');
    block = Put(block, 494, firmware.left(3) + '\0');
    block = Put(block, 498, LE16(0x300A) + LE32(512) + LE32(100) + LE32(612));
    return head + QByteArray(200, 'c') + block;
}

// An X3F with an image section and a property section of name/value pairs;
// pairOffsets overrides the pairs' character offsets when given.
inline QByteArray X3f(const QVector<QPair<QString, QString>>& properties, QVector<quint32> pairOffsets = {})
{
    QByteArray characters;
    QVector<quint32> offsets;
    for (const auto& p : properties) {
        // Offsets count UTF-16 units, not bytes, hence the halving. The pair "A", "B" takes 4
        // bytes for each string with its terminator, giving offsets 0 and 2.
        offsets.append(quint32(characters.size() / 2));
        characters += Utf16(p.first);
        offsets.append(quint32(characters.size() / 2));
        characters += Utf16(p.second);
    }
    // An override replaces the offsets alone; the pair count and the characters still come from
    // the properties. It needs two offsets per pair, or the characters no longer start where the
    // count says.
    if (!pairOffsets.isEmpty())
        offsets = pairOffsets;
    QByteArray section = QByteArray("SECp") + LE32(0x00020000) + LE32(quint32(properties.size())) + LE32(0) + LE32(0)
                         + LE32(quint32(characters.size() / 2));
    for (quint32 o : offsets)
        section += LE32(o);
    section += characters;
    QByteArray file = QByteArray("FOVb") + LE32(0x00020000) + QByteArray(56, '\0');
    const quint32 imageAt = quint32(file.size());
    file += QByteArray("SECi") + QByteArray(60, 'i');
    const quint32 propAt = quint32(file.size());
    file += section;
    const quint32 directory = quint32(file.size());
    file += QByteArray("SECd") + LE32(0x00020000) + LE32(2);
    file += LE32(imageAt) + LE32(64) + "IMAG";
    file += LE32(propAt) + LE32(quint32(section.size())) + "PROP";
    // The last four bytes of the file hold the directory's position, so nothing may be appended
    // after them.
    return file + LE32(directory);
}

// An R3D of a header and a video chunk whose metadata holds items {length,
// 16, key, value, 0}.
inline QByteArray R3dItem(quint8 key, const QByteArray& value, quint8 type = 16)
{
    // The length byte counts the whole item, itself included: length, type, key and closing zero
    // add 4 to the value, so "A" gives 5. Being one byte, it limits a value to 251 bytes. Starting
    // with a QByteArray makes the plus signs append bytes instead of adding numbers.
    return QByteArray(1, char(value.size() + 4)) + char(type) + char(key) + value + '\0';
}
inline QByteArray R3d(quint16 width, quint16 height, const QByteArray& name, const QByteArray& items)
{
    QByteArray head(128, '\0');
    head = Put(head, 0, BE32(128));
    head = Put(head, 4, "RED1");
    head = Put(head, 54, BE16(width));
    head = Put(head, 58, BE16(height));
    // The header is 128 bytes by its own length field, which leaves room for a name of 60 bytes
    // and its zero.
    head = Put(head, 67, name + '\0');
    QByteArray chunk(37, '\0');
    // The chunk's length covers its 37 fixed bytes and the items that follow them, but not the
    // filler at the end of the file.
    const quint32 length = quint32(37 + items.size());
    chunk = Put(chunk, 0, BE32(length));
    chunk = Put(chunk, 4, "REDV");
    chunk = Put(chunk, 32, BE32(quint32(items.size())));
    return head + chunk + items + QByteArray(32, 'v');
}

// ---- Audio ----

// One ID3v2 frame; version 4 writes its size synchsafe.
inline QByteArray Id3Frame(const char* id, const QByteArray& body, int version = 3)
{
    const quint32 n = quint32(body.size());
    // Synchsafe spreads the number over bytes of 7 bits, keeping each top bit clear. A body of 200
    // bytes (0xC8) becomes 0x148, stored as 00 00 01 48; version 3 stores 00 00 00 C8. The masks
    // cover 21 bits.
    const quint32 size = version >= 4 ? ((n & 0x7F) | (n & 0x3F80) << 1 | (n & 0x1FC000) << 2) : n;
    return QByteArray(id, 4) + BE32(size) + QByteArray(2, '\0') + body;
}
inline QByteArray Id3v2(const QByteArray& frames, int version = 3, int padding = 64)
{
    // The tag size includes the padding but not the ten header bytes, and is written in 7-bit
    // groups whatever the version. Frames of 136 bytes with 64 of padding make 200, stored as 00
    // 00 01 48.
    const quint32 n = quint32(frames.size() + padding);
    QByteArray h = QByteArray("ID3") + char(version) + char(0) + char(0);
    h += char((n >> 21) & 0x7F);
    h += char((n >> 14) & 0x7F);
    h += char((n >> 7) & 0x7F);
    h += char(n & 0x7F);
    return h + frames + QByteArray(padding, '\0');
}
// An ID3v2 tag of that version and header flags around a body (an extended
// header and frames, as they stand in the file), with padding after it.
inline QByteArray Id3Tag(int version, quint8 flags, const QByteArray& body, int padding = 16)
{
    QByteArray t = Id3v2(body, version, padding);
    // Id3v2 leaves byte 5 zero, so the flags are set afterwards. They don't change the body: a
    // caller that sets the unsynchronisation flag has to pass bytes already treated that way.
    t[5] = char(flags);
    return t;
}
// Unsynchronisation as a writer does it: a zero byte after every 0xFF.
inline QByteArray Unsynchronised(const QByteArray& bytes)
{
    QByteArray out;
    for (char c : bytes) {
        out += c;
        // The cast matters where char is signed: 0xFF would then be -1 and never equal the
        // constant. FF E0 becomes FF 00 E0, and a final 0xFF gets its zero as well.
        if (quint8(c) == 0xFF)
            out += '\0';
    }
    return out;
}
inline QByteArray Id3v1(const QByteArray& title, const QByteArray& artist, const QByteArray& album,
                        const QByteArray& year, const QByteArray& comment, quint8 genre)
{
    QByteArray t(128, '\0');
    t = Put(t, 0, "TAG");
    // Cutting each text to its field keeps it from spilling into the next one; shorter texts stay
    // padded with zeros. The fields fill the 128 bytes completely, with the genre in the last.
    t = Put(t, 3, title.left(30));
    t = Put(t, 33, artist.left(30));
    t = Put(t, 63, album.left(30));
    t = Put(t, 93, year.left(4));
    t = Put(t, 97, comment.left(30));
    t[127] = char(genre);
    return t;
}
// A few MPEG audio frames' worth of filler between the tags.
inline QByteArray MpegFrames()
{
    QByteArray f;
    for (int i = 0; i < 4; ++i)
        f += QByteArray("\xFF\xFB\x90\x64", 4) + QByteArray(413, '\0');
    return f;
}

inline QByteArray FlacBlock(quint8 type, const QByteArray& body, bool last = false)
{
    const quint32 n = quint32(body.size());
    // The top bit of the type byte marks the last metadata block, and the length is 24 bits,
    // big-endian: 34 is stored as 00 00 22. The body has to stay below 16 MiB.
    return QByteArray(1, char(type | (last ? 0x80 : 0))) + char(n >> 16) + char((n >> 8) & 0xFF) + char(n & 0xFF) + body;
}
inline QByteArray VorbisComments(const QByteArray& vendor, const QVector<QByteArray>& comments)
{
    // Lengths are little-endian here even inside FLAC, whose block lengths are big-endian. The
    // closing framing byte that Ogg wants is left to the caller, because FLAC has none.
    QByteArray b = LE32(quint32(vendor.size())) + vendor + LE32(quint32(comments.size()));
    for (const QByteArray& c : comments)
        b += LE32(quint32(c.size())) + c;
    return b;
}
inline QByteArray Flac(const QVector<QByteArray>& comments, int paddingBlocks)
{
    QByteArray f = "fLaC" + FlacBlock(0, QByteArray(34, '\x11'));
    // Padding blocks push the comments further into the file, so a reader has to step over blocks
    // by length. With two of them the comment block starts at 4 + 38 + 16 = 58.
    for (int i = 0; i < paddingBlocks; ++i)
        f += FlacBlock(1, QByteArray(4, '\0'));
    return f + FlacBlock(4, VorbisComments("vendor", comments), true) + QByteArray(64, '\xFF');
}

// An Ogg stream: an identification page, then a page whose first segment is
// the comment packet (cut to 255 bytes, as lacing makes it).
inline QByteArray OggPage(quint8 type, const QByteArray& packet, quint32 sequence)
{
    QVector<quint8> lacing;
    int left = packet.size();
    // A packet ends at the first lacing value below 255, so one whose size is a multiple of 255
    // needs a closing zero: 100 gives 100; 255 gives 255, 0; 600 gives 255, 255, 90. The count is
    // stored in one byte, so the table can describe a packet of up to 65024 bytes.
    do {
        lacing.append(quint8(std::min(left, 255)));
        left -= 255;
    } while (left >= 0 && lacing.size() < 255 && lacing.last() == 255);
    QByteArray p = QByteArray("OggS") + char(0) + char(type) + QByteArray(8, '\0') + LE32(1) + LE32(sequence)
                   + LE32(0) + char(lacing.size());
    for (quint8 l : lacing)
        p += char(l);
    return p + packet;
}
inline QByteArray Ogg(const QVector<QByteArray>& comments)
{
    const QByteArray id = QByteArray("\x01vorbis", 7) + QByteArray(23, '\x01');
    const QByteArray comment = QByteArray("\x03vorbis", 7) + VorbisComments("Encoder 1", comments) + char(1);
    return OggPage(2, id, 0) + OggPage(0, comment, 1) + OggPage(0, QByteArray(100, 'a'), 2);
}

inline QByteArray ApeTagBlock(const QVector<QPair<QByteArray, QByteArray>>& items, bool header = true)
{
    QByteArray body;
    for (const auto& i : items)
        body += LE32(quint32(i.second.size())) + LE32(0) + i.first + '\0' + i.second;
    // Header and footer share one layout and differ in bit 29 of the flags. The size counts the
    // items and the 32-byte footer but not the header: an item "Title" with the value "X" takes 15
    // bytes, so 47 is stored while the tag occupies 79.
    auto part = [&](quint32 flags) {
        return QByteArray("APETAGEX") + LE32(2000) + LE32(quint32(body.size() + 32)) + LE32(quint32(items.size()))
               + LE32(flags) + QByteArray(8, '\0');
    };
    return (header ? part(0xA0000000) : QByteArray()) + body + part(0x80000000);
}
// A WavPack stream of two blocks, then the tag.
inline QByteArray WavPack(const QByteArray& tag)
{
    auto block = [](quint32 samples) {
        // The block size leaves out the id and the size field: 124 is stored for a block of 132
        // bytes. The second block therefore starts at 132 and the tag at 264.
        return QByteArray("wvpk") + LE32(32 + 100 - 8) + LE16(0x410) + QByteArray(2, '\0') + LE32(0) + LE32(0)
               + LE32(samples) + QByteArray(8, '\0') + QByteArray(100, 'w');
    };
    return block(100) + block(0) + tag;
}

inline QByteArray AiffChunk(const char* id, const QByteArray& body)
{
    QByteArray c = QByteArray(id, 4) + BE32(quint32(body.size())) + body;
    // Chunks start on even positions, and the padding byte isn't counted: a body of 5 bytes stores
    // 5 and occupies 14 with its header.
    return body.size() % 2 ? c + '\0' : c;
}
inline QByteArray Aifc(const QByteArray& compressionName, const QVector<QPair<const char*, QByteArray>>& chunks)
{
    QByteArray comm = BE16(1) + BE32(10) + BE16(16) + QByteArray("\x40\x0B\xFA\0\0\0\0\0\0\0", 10) + "NONE"
                      + char(compressionName.size()) + compressionName;
    QByteArray body = "AIFC" + AiffChunk("FVER", BE32(0xA2805140)) + AiffChunk("COMM", comm);
    for (const auto& c : chunks)
        body += AiffChunk(c.first, c.second);
    // The sound chunk comes after the caller's chunks, so texts are found before the samples. The
    // FORM size below counts from "AIFC" on, without the first 8 bytes.
    body += AiffChunk("SSND", QByteArray(8, '\0') + QByteArray(40, 's'));
    return "FORM" + BE32(quint32(body.size())) + body;
}

inline QByteArray Snd(const QByteArray& annotation)
{
    QByteArray a = annotation;
    // Rounding up to 4 bytes moves the data offset along: 5 characters become 8 and the sound
    // starts at 32. A length that is already a multiple of 4 gets no zero at its end.
    while (a.size() % 4)
        a += '\0';
    return QByteArray(".snd") + BE32(quint32(24 + a.size())) + BE32(64) + BE32(2) + BE32(8000) + BE32(1) + a
           + QByteArray(64, '\x80');
}

inline QByteArray MidiText(quint8 type, const QByteArray& text)
{
    // MIDI lengths hold 7 bits per byte, so this single byte is right for texts of up to 127
    // bytes.
    return QByteArray(1, '\0') + char(0xFF) + char(type) + char(text.size()) + text;
}
inline QByteArray Midi(const QVector<QByteArray>& tracks)
{
    QByteArray m = QByteArray("MThd") + BE32(6) + BE16(1) + BE16(quint16(tracks.size())) + BE16(96);
    for (const QByteArray& events : tracks) {
        // A short note and the end-of-track event follow the caller's events, so even an empty
        // list gives a complete track of 12 bytes.
        const QByteArray body = events + QByteArray("\x00\x90\x3C\x40\x60\x80\x3C\x00\x00\xFF\x2F\x00", 12);
        m += QByteArray("MTrk") + BE32(quint32(body.size())) + body;
    }
    return m;
}

inline QByteArray RealMedia(const QVector<QByteArray>& texts)
{
    QByteArray cont = BE16(0);
    for (const QByteArray& t : texts)
        cont += BE16(quint16(t.size())) + t;
    // Chunk sizes in this format include the id and the size field: 4 + 4 + 2 + 40 = 50.
    QByteArray prop = QByteArray("PROP") + BE32(50) + BE16(0) + QByteArray(40, '\0');
    QByteArray contChunk = QByteArray("CONT") + BE32(quint32(8 + cont.size())) + cont;
    QByteArray data = QByteArray("DATA") + BE32(18) + BE16(0) + BE32(0) + BE32(0);
    return QByteArray(".RMF") + BE32(18) + BE16(0) + BE32(0) + BE32(4) + prop + contChunk + data;
}

// ---- ASF ----

inline QByteArray AsfGuid(quint32 a, quint16 b, quint16 c, quint64 d)
{
    // The first three parts are little-endian and the last eight bytes stand in reading order, so
    // 0x75B22630 begins 30 26 B2 75.
    QByteArray g = LE32(a) + LE16(b) + LE16(c);
    QByteArray tail(8, '\0');
    qToBigEndian(d, reinterpret_cast<uchar*>(tail.data()));
    return g + tail;
}
inline QByteArray AsfObject(const QByteArray& guid, const QByteArray& body)
{
    return guid + LE64(quint64(body.size() + 24)) + body;
}
inline QByteArray AsfDescription(const QVector<QString>& five)
{
    QByteArray lengths, texts;
    for (const QString& s : five) {
        // A null string is stored with length 0, while an empty one still has its terminator and
        // length 2. All five lengths come before the first text, so the vector has to hold five
        // entries.
        const QByteArray t = s.isNull() ? QByteArray() : Utf16(s);
        lengths += LE16(quint16(t.size()));
        texts += t;
    }
    return AsfObject(AsfGuid(0x75B22633, 0x668E, 0x11CF, 0xA6D900AA0062CE6Cull), lengths + texts);
}
// The value is given as finished bytes, and nothing checks them against the type, so a test can
// pair them freely.
struct AsfAttribute {
    QString name;
    quint16 type;
    QByteArray value;
};
inline QByteArray AsfExtended(const QVector<AsfAttribute>& attributes)
{
    QByteArray b = LE16(quint16(attributes.size()));
    for (const AsfAttribute& a : attributes) {
        const QByteArray name = Utf16(a.name);
        b += LE16(quint16(name.size())) + name + LE16(a.type) + LE16(quint16(a.value.size())) + a.value;
    }
    return AsfObject(AsfGuid(0xD2D0A440, 0xE307, 0x11D2, 0x97F000A0C95EA850ull), b);
}
inline QByteArray Asf(const QVector<QByteArray>& objects)
{
    // A file properties object first, as writers place it.
    QByteArray inner = AsfObject(AsfGuid(0x8CABDCA1, 0xA947, 0x11CF, 0x8EE400C00C205365ull), QByteArray(80, '\0'));
    for (const QByteArray& o : objects)
        inner += o;
    const QByteArray header = AsfGuid(0x75B22630, 0x668E, 0x11CF, 0xA6D900AA0062CE6Cull)
                              + LE64(quint64(30 + inner.size())) + LE32(quint32(objects.size() + 1)) + "\x01\x02";
    return header + inner + QByteArray(64, 'd');
}

// ---- ISO base media ----

inline QByteArray Box(const char* type, const QByteArray& body)
{
    return BE32(quint32(body.size() + 8)) + QByteArray(type, 4) + body;
}
inline QByteArray IlstItem(const char* type3, const QByteArray& utf8)
{
    const QByteArray data = Box("data", BE32(1) + BE32(0) + utf8);
    // The 0xA9 byte is added here so that callers can pass "ART" in a plain literal; written
    // together, the A would be read as part of the hex escape. Box isn't used for this level
    // because it takes the type as one string.
    return BE32(quint32(data.size() + 8)) + QByteArray("\xA9", 1) + QByteArray(type3, 3) + data;
}
inline QByteArray XtraEntry(const QByteArray& name, const QString& text)
{
    const QByteArray value = Utf16(text);
    // The three lengths count differently: the name's covers just the name, the value's covers
    // itself, the 2-byte type and the text, and the entry's covers everything. The text "A" takes
    // 4 bytes, so its value length is 10.
    const QByteArray body = BE32(quint32(name.size())) + name + BE32(1) + BE32(quint32(value.size() + 6)) + BE16(8)
                            + value;
    return BE32(quint32(body.size() + 4)) + body;
}
inline QByteArray Mov(const QByteArray& items, const QByteArray& xtra)
{
    // The four zero bytes before the first child are this box's version and flags; a reader has to
    // skip them before walking the boxes inside.
    const QByteArray meta = Box("meta", BE32(0) + Box("hdlr", BE32(0) + BE32(0) + "mdirappl" + QByteArray(9, '\0'))
                                            + Box("ilst", items));
    const QByteArray udta = Box("udta", meta + Box("Xtra", xtra));
    // The movie box comes after the media data, so a reader has to step over 20 + 72 bytes to
    // reach it at 92.
    return Box("ftyp", QByteArray("qt  ") + BE32(0x200) + "qt  ") + Box("mdat", QByteArray(64, 'm'))
           + Box("moov", Box("mvhd", QByteArray(100, '\0')) + udta);
}

// ---- FlashBack ----

inline QByteArray FlashBack(const QVector<QPair<QByteArray, QByteArray>>& pairs)
{
    QByteArray b = QByteArray("\x1F\x8B\x08\0\0\0\0\0\0\x0B", 10) + QByteArray(38, '\0');
    for (const auto& p : pairs)
        b += char(p.first.size()) + p.first + char(p.second.size()) + p.second;
    // A zero length byte where the next name would start ends the list.
    b += '\0';
    // The padding brings the file to 1124 bytes however many pairs it holds, as long as the pairs
    // fit in that.
    return b + QByteArray(1024 - b.size() + 100, '\0');
}

} // namespace MediaSamples

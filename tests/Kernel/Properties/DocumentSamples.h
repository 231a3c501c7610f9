/*
 * Turns short lists of values into complete file images held in a QByteArray, with a builder for
 * each format. The Put, Le and Be helpers settle byte order, and the builders combine them by
 * appending or by writing at fixed offsets. Callers pass small structs such as Property, ZipMember
 * or NtfsAttribute in a list, whose order the output keeps. PropertySet returns bytes that can
 * serve as the data of an OleStream for CompoundFile. No state is shared between calls.
 */
#pragma once

// Small documents, e-books, NTFS file records and disk headers built in
// memory for the properties tests: each writer lays out only what the
// readers look at, in the formats' own layouts.

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtEndian>

#include <zlib.h>

namespace DocumentSamples {

// Overwrites bytes in place and does not grow the array, so at plus the width must lie inside b.
inline void PutLe16(QByteArray& b, int at, quint16 v) { qToLittleEndian(v, reinterpret_cast<uchar*>(b.data() + at)); }
inline void PutLe32(QByteArray& b, int at, quint32 v) { qToLittleEndian(v, reinterpret_cast<uchar*>(b.data() + at)); }
inline void PutLe64(QByteArray& b, int at, quint64 v) { qToLittleEndian(v, reinterpret_cast<uchar*>(b.data() + at)); }
inline QByteArray Le16(quint16 v) { QByteArray b(2, '\0'); PutLe16(b, 0, v); return b; }
inline QByteArray Le32(quint32 v) { QByteArray b(4, '\0'); PutLe32(b, 0, v); return b; }
inline QByteArray Le64(quint64 v) { QByteArray b(8, '\0'); PutLe64(b, 0, v); return b; }
inline QByteArray Be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, reinterpret_cast<uchar*>(b.data()));
    return b;
}
// b cut or filled up to n bytes.
inline QByteArray Padded(const QByteArray& b, int n, char fill = '\0')
{
    return b.size() >= n ? b.left(n) : b + QByteArray(n - b.size(), fill);
}
inline QByteArray Utf16(const QString& s)
{
    QByteArray b;
    for (QChar c : s)
        b += Le16(c.unicode());
    return b;
}

// ---- Property sets and compound files ----

const uchar kSummaryId[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                              0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
const uchar kDocumentSummaryId[16] = {0x02, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                      0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};

// PropertySet joins values without padding, so each should already be a multiple of four bytes, as
// Lpstr, FileTime and Int16 return them.
struct Property {
    quint32 id;
    QByteArray value; // type and payload
};
// The stored length counts the terminating zero but not the padding: "abcd" gets length 5, and its
// 13 bytes are filled up to 16.
inline QByteArray Lpstr(const QByteArray& text)
{
    QByteArray v = Le32(30) + Le32(quint32(text.size() + 1)) + text + '\0';
    while (v.size() % 4)
        v += '\0';
    return v;
}
inline QByteArray FileTime(quint64 ticks) { return Le32(64) + Le64(ticks); }
inline QByteArray Int16(quint16 v) { return Le32(2) + Le16(v) + Le16(0); }
// 100 ns ticks since 1601 of a UTC time.
inline quint64 Ticks(qint64 secondsSince1970) { return quint64(secondsSince1970 + 11644473600LL) * 10000000ull; }

inline QByteArray PropertySet(const uchar* formatId, const QVector<Property>& properties)
{
    QByteArray set = Le16(0xFFFE) + Le16(0) + Le32(0x00020006) + QByteArray(16, '\0') + Le32(1)
                     + QByteArray(reinterpret_cast<const char*>(formatId), 16) + Le32(48);
    QByteArray pairs, data;
    // Value offsets count from the section's size field, not from the start of the set. With two
    // properties the values begin at 24; if the first is an Int16 of 8 bytes, the second is at 32.
    const int valuesAt = 8 + 8 * properties.size();
    for (const Property& p : properties) {
        pairs += Le32(p.id) + Le32(quint32(valuesAt + data.size()));
        data += p.value;
    }
    return set + Le32(quint32(valuesAt + data.size())) + Le32(quint32(properties.size())) + pairs + data;
}

struct OleStream {
    QString name;
    QByteArray data;
};

// A version 3 compound file (512-byte sectors, 64-byte mini sectors, cutoff
// 4096): streams below the cutoff live in the mini stream. fatSectors above
// 109 adds the DIFAT sectors they need; the FAT sectors past the first are
// empty.
inline QByteArray CompoundFile(const QVector<OleStream>& streams, int fatSectors = 1)
{
    const quint32 kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF;
    // The header lists 109 FAT sectors and each DIFAT sector 127 more, its last word being the
    // link to the next. So 236 FAT sectors need one DIFAT sector and 237 need two.
    const int difatSectors = fatSectors > 109 ? (fatSectors - 110) / 127 + 1 : 0;
    QVector<QByteArray> sectors;
    QVector<quint32> fat;
    // Stores data in consecutive sectors and returns the first one's number. sectors and fat grow
    // together, so after an append sectors.size() is the number of the following sector, which is
    // what the new entry must hold; the last entry then becomes the end mark. Empty data takes no
    // sector.
    auto chain = [&](const QByteArray& data) -> quint32 {
        if (data.isEmpty())
            return kEnd;
        const quint32 first = quint32(sectors.size());
        for (int at = 0; at < data.size(); at += 512) {
            sectors.append(Padded(data.mid(at, 512), 512));
            fat.append(quint32(sectors.size()));
        }
        fat.last() = kEnd;
        return first;
    };
    // Placeholders go in first so that the FAT sectors are numbered from 0 and the DIFAT sectors
    // follow directly. The header fields and the DIFAT loop below count on these positions.
    for (int i = 0; i < fatSectors; ++i) {
        sectors.append(QByteArray(512, '\xFF'));
        fat.append(0xFFFFFFFD);
    }
    for (int i = 0; i < difatSectors; ++i) {
        sectors.append(QByteArray(512, '\xFF'));
        fat.append(0xFFFFFFFC);
    }
    QByteArray miniStream, miniFat;
    QVector<quint32> starts;
    QVector<OleStream> regular;
    for (const OleStream& s : streams) {
        if (s.data.size() < 4096) {
            // Mini sector numbers count 64-byte units of the mini stream. A first stream of 100
            // bytes takes numbers 0 and 1 and fills 128 bytes, so the next one starts at 2.
            const quint32 first = quint32(miniStream.size() / 64);
            const int count = (s.data.size() + 63) / 64;
            for (int i = 0; i < count; ++i)
                miniFat += Le32(i + 1 < count ? first + quint32(i) + 1 : kEnd);
            miniStream += Padded(s.data, count * 64);
            starts.append(first);
        } else {
            starts.append(0); // set below
        }
    }
    QByteArray directory(128 * (streams.size() + 1), '\0');
    // Fills a 128-byte directory entry in place. The name must not exceed 31 UTF-16 units, or with
    // its terminator it would run into the length and type fields. The stored name length is in
    // bytes and includes the terminator.
    auto entry = [&](int i, const QString& name, int type, quint32 start, quint32 size) {
        const int at = 128 * i;
        const QByteArray n = Utf16(name) + Le16(0);
        directory.replace(at, n.size(), n);
        PutLe16(directory, at + 64, quint16(n.size()));
        directory[at + 66] = char(type);
        directory[at + 67] = 1;
        PutLe32(directory, at + 68, kFree);
        // The streams form a chain of right siblings, 1 to 2 to 3, hanging from the root as its
        // child 1.
        PutLe32(directory, at + 72, i > 0 && i < streams.size() ? quint32(i + 1) : kFree);
        PutLe32(directory, at + 76, i == 0 && !streams.isEmpty() ? 1 : kFree);
        PutLe32(directory, at + 116, start);
        PutLe32(directory, at + 120, size);
    };
    while (directory.size() % 512)
        directory += QByteArray(128, '\0');
    // The order of these calls fixes the sector numbers. With one FAT sector and streams of 100
    // and 5000 bytes, the directory is sector 1, the mini FAT 2, the mini stream 3, and the larger
    // stream takes 4 to 13.
    const quint32 directoryStart = chain(directory);
    const quint32 miniFatStart = chain(miniFat);
    const quint32 miniStreamStart = chain(miniStream);
    for (int i = 0; i < streams.size(); ++i)
        if (streams[i].data.size() >= 4096)
            starts[i] = chain(streams[i].data);
    // The root entry carries the start and size of the mini stream, through which readers find the
    // streams below the cutoff.
    entry(0, QStringLiteral("Root Entry"), 5, miniStreamStart, quint32(miniStream.size()));
    for (int i = 0; i < streams.size(); ++i)
        entry(i + 1, streams[i].name, 2, starts[i], quint32(streams[i].data.size()));
    // The directory was laid out before its entries were known.
    for (int i = 0; i < directory.size() / 512; ++i)
        sectors[int(directoryStart) + i] = directory.mid(512 * i, 512);

    QByteArray fatBytes;
    for (quint32 v : fat)
        fatBytes += Le32(v);
    // A FAT sector holds 128 entries, so with the default argument all sectors together, the FAT
    // included, must not exceed 128.
    Q_ASSERT(fatBytes.size() <= 512 * fatSectors);
    sectors[0] = Padded(fatBytes, 512, '\xFF');

    QByteArray header(512, '\0');
    header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    PutLe16(header, 24, 0x3E);
    PutLe16(header, 26, 3);
    PutLe16(header, 28, 0xFFFE);
    // Sector sizes are stored as powers of two: 9 for 512 bytes, 6 for 64.
    PutLe16(header, 30, 9);
    PutLe16(header, 32, 6);
    PutLe32(header, 44, quint32(fatSectors));
    PutLe32(header, 48, directoryStart);
    PutLe32(header, 56, 4096);
    PutLe32(header, 60, miniFatStart);
    PutLe32(header, 64, miniFat.isEmpty() ? 0 : quint32((miniFat.size() + 511) / 512));
    PutLe32(header, 68, difatSectors ? quint32(fatSectors) : kEnd);
    PutLe32(header, 72, quint32(difatSectors));
    for (int i = 0; i < 109; ++i)
        PutLe32(header, 76 + 4 * i, i < fatSectors ? quint32(i) : kFree);
    for (int d = 0; d < difatSectors; ++d) {
        QByteArray s(512, '\xFF');
        for (int i = 0; i < 127; ++i) {
            // The first slot of the first DIFAT sector names FAT sector 109, that of the second
            // 236.
            const int f = 109 + 127 * d + i;
            if (f < fatSectors)
                PutLe32(s, 4 * i, quint32(f));
        }
        PutLe32(s, 508, d + 1 < difatSectors ? quint32(fatSectors + d + 1) : kEnd);
        sectors[fatSectors + d] = s;
    }
    // The header fills the 512 bytes before sector 0, so sector n begins at 512 * (n + 1).
    QByteArray file = header;
    for (const QByteArray& s : sectors)
        file += s;
    return file;
}

// ---- ZIP ----

struct ZipMember {
    // A name and data alone make a deflated member with plain 32-bit central fields.
    ZipMember(const QByteArray& n = QByteArray(), const QByteArray& d = QByteArray(), bool packed = true,
              const QByteArray& extra = QByteArray(), bool sizes64 = false)
        : name(n), data(d), deflate(packed), localExtra(extra), zip64(sizes64)
    {
    }
    QByteArray name;
    QByteArray data;
    bool deflate = true;
    QByteArray localExtra; // the local header's own extra field
    bool zip64 = false;    // all-ones sizes and offset in the central entry, values in its ZIP64 field
};

// Negative window bits make zlib leave out its own header and checksum, as ZIP members require.
// deflateBound sizes the buffer so that a single Z_FINISH call can take all the input.
inline QByteArray RawDeflate(const QByteArray& data)
{
    z_stream z = {};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

// zip64End: the end records of ZIP64 with all-ones marks in the plain one.
inline QByteArray ZipWith(const QVector<ZipMember>& members, const QByteArray& comment = QByteArray(),
                          bool zip64End = false)
{
    QByteArray file, central;
    for (const ZipMember& m : members) {
        const QByteArray packed = m.deflate ? RawDeflate(m.data) : m.data;
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(m.data.constData()), uInt(m.data.size())));
        const quint32 local = quint32(file.size());
        const quint16 method = m.deflate ? 8 : 0;
        file += QByteArray("PK\x03\x04") + Le16(20) + Le16(0) + Le16(method) + Le32(0) + Le32(crc)
                + Le32(quint32(packed.size())) + Le32(quint32(m.data.size())) + Le16(quint16(m.name.size()))
                + Le16(quint16(m.localExtra.size())) + m.name + m.localExtra + packed;
        QByteArray extra;
        // The ZIP64 field puts the uncompressed size before the compressed one, the reverse of the
        // entry's plain fields. The local header keeps real sizes either way.
        if (m.zip64)
            extra = Le16(1) + Le16(24) + Le64(quint64(m.data.size())) + Le64(quint64(packed.size())) + Le64(local);
        central += QByteArray("PK\x01\x02") + Le16(45) + Le16(20) + Le16(0) + Le16(method) + Le32(0) + Le32(crc)
                   + Le32(m.zip64 ? 0xFFFFFFFF : quint32(packed.size()))
                   + Le32(m.zip64 ? 0xFFFFFFFF : quint32(m.data.size())) + Le16(quint16(m.name.size()))
                   + Le16(quint16(extra.size())) + Le16(0) + Le16(0) + Le16(0) + Le32(0)
                   + Le32(m.zip64 ? 0xFFFFFFFF : local) + m.name + extra;
    }
    const quint32 directoryAt = quint32(file.size());
    file += central;
    if (zip64End) {
        const quint64 recordAt = quint64(file.size());
        // 44 is the record's length after its signature and this field: 12 bytes of versions and
        // disk numbers, then four 64-bit values.
        file += QByteArray("PK\x06\x06") + Le64(44) + Le16(45) + Le16(45) + Le32(0) + Le32(0)
                + Le64(quint64(members.size())) + Le64(quint64(members.size())) + Le64(quint64(central.size()))
                + Le64(directoryAt);
        file += QByteArray("PK\x06\x07") + Le32(0) + Le64(recordAt) + Le32(1);
    }
    file += QByteArray("PK\x05\x06") + Le16(0) + Le16(0) + Le16(quint16(members.size()))
            + Le16(quint16(members.size())) + Le32(zip64End ? 0xFFFFFFFF : quint32(central.size()))
            + Le32(zip64End ? 0xFFFFFFFF : directoryAt) + Le16(quint16(comment.size())) + comment;
    return file;
}

// ---- E-books ----

struct ExthRecord {
    quint32 type;
    QByteArray data;
};

// A Mobipocket file: database name, a record 0 with its MOBI header
// (encoding at 28) and, when records are given, an EXTH block after it.
inline QByteArray MobiWith(const QByteArray& databaseName, quint32 encoding, const QVector<ExthRecord>& records)
{
    // Record 0 begins at byte 88. Cutting the name at 31 leaves its 32-byte field a terminating
    // zero.
    QByteArray file = Padded(databaseName.left(31), 78 + 8 + 2);
    file.replace(60, 8, "BOOKMOBI");
    QByteArray record0(16, '\0');
    QByteArray mobi = QByteArray("MOBI") + Be32(232) + Be32(2) + Be32(encoding);
    record0 += Padded(mobi, 232);
    if (!records.isEmpty()) {
        QByteArray body;
        // Lengths include their own heads, 8 bytes for a record and 12 for the block: a single
        // record with 5 bytes of data gives 13 and 25.
        for (const ExthRecord& r : records)
            body += Be32(r.type) + Be32(quint32(8 + r.data.size())) + r.data;
        record0 += QByteArray("EXTH") + Be32(quint32(12 + body.size())) + Be32(quint32(records.size())) + body;
    }
    return file + record0 + QByteArray(64, '\0');
}

// A Rocket eBook with one info record of that text.
inline QByteArray RocketBook(const QByteArray& info)
{
    // The entry at toc holds the text's length at byte 164 and its offset at 168. An info of 40
    // bytes gives a file of 256, ending in 16 zero bytes.
    const int toc = 128, data = 200;
    QByteArray file(data + info.size() + 16, '\0');
    file.replace(0, 4, "\xB0\x0C\xB0\x0C", 4);
    file.replace(6, 4, "NUVO");
    PutLe32(file, 24, toc);
    PutLe32(file, 28, quint32(file.size()));
    PutLe32(file, toc + 36, quint32(info.size()));
    PutLe32(file, toc + 40, data);
    file.replace(data, info.size(), info);
    return file;
}

// ---- NTFS file records ----

struct NtfsAttribute {
    quint32 type;
    QByteArray value; // resident
};

inline NtfsAttribute StandardInformation(quint64 created, quint64 modified, quint64 changed, quint64 read)
{
    return {0x10, Le64(created) + Le64(modified) + Le64(changed) + Le64(read) + QByteArray(40, '\0')};
}
// namespace 1 is the long name, 2 the DOS name.
inline NtfsAttribute FileNameAttribute(const QString& name, quint64 realSize, quint8 space)
{
    // The fixed part is 64 bytes, followed by the name's length in UTF-16 units, the namespace and
    // the name. The length has one byte, so names stop at 255 units.
    QByteArray v = Le64(5) + QByteArray(32, '\0') + Le64(realSize) + Le64(realSize) + Le32(0) + Le32(0);
    v += char(name.size());
    v += char(space);
    v += Utf16(name);
    return {0x30, v};
}

// A 1024-byte record in its on-disk form (update sequence applied).
inline QByteArray NtfsRecord(quint32 number, const QVector<NtfsAttribute>& attributes)
{
    QByteArray r(1024, '\0');
    r.replace(0, 4, "FILE");
    PutLe16(r, 4, 48);
    // Three words: the sequence number and one saved word for each 512-byte sector. They end at
    // 54, and the attributes start at the next multiple of 8.
    PutLe16(r, 6, 3);
    PutLe16(r, 16, 1);
    PutLe16(r, 18, 1);
    PutLe16(r, 20, 56);
    PutLe16(r, 22, 1);
    PutLe32(r, 28, 1024);
    PutLe32(r, 44, number);
    int at = 56;
    for (const NtfsAttribute& a : attributes) {
        // Header and value rounded up to a multiple of 8: a 76-byte value gives 100, stored as
        // 104. All attributes must end by 1016 to leave room for the end mark.
        const int length = (24 + a.value.size() + 7) / 8 * 8;
        PutLe32(r, at, a.type);
        PutLe32(r, at + 4, quint32(length));
        PutLe32(r, at + 16, quint32(a.value.size()));
        PutLe16(r, at + 20, 24);
        r.replace(at + 24, a.value.size(), a.value);
        at += length;
    }
    PutLe32(r, at, 0xFFFFFFFF);
    PutLe32(r, 24, quint32(at + 8));
    // The update sequence: number 7, the sectors' last words saved in the array.
    PutLe16(r, 48, 7);
    // This must stay the last step. The words at 510 and 1022 may belong to an attribute, so they
    // are saved at 50 and 52 before the 7 replaces them; a later write there would break the match
    // that readers check before restoring them.
    for (int i = 1; i <= 2; ++i) {
        r.replace(48 + 2 * i, 2, r.mid(512 * i - 2, 2));
        PutLe16(r, 512 * i - 2, 7);
    }
    return r;
}

} // namespace DocumentSamples

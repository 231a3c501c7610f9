#pragma once

// Small files of the file-system record, disk image and design rows, built
// field by field from their public layouts: a loose NTFS file record and
// index record, FAT directory sectors, binary STL, ASCII DXF, an AutoCAD
// drawing with its sections, a 3D Studio scene and an EPS with a binary
// header. The tests change single fields of them to show each rule.

#include "DocumentTestSupport.h"

#include <QByteArray>
#include <QVector>

namespace RecordTest {

using DocTest::Le16;
using DocTest::Le32;
using DocTest::Le64;

// Catalogue indices of the rows these tests look for.
enum {
    kIso = 117, kStl = 118, kDwg = 120, k3ds = 131, kDxf = 133, kEps = 138, kFileRecord = 142, kIndexRecord = 143,
    kDirectory = 145, kVhdx = 156, kVdi = 159,
};

inline QVector<int> RecordTypes()
{
    return {kIso, kStl, kDwg, k3ds, kDxf, kEps, kFileRecord, kIndexRecord, kDirectory, kVhdx, kVdi};
}

// Puts an update sequence over the record: number 7 at the end of each
// 512-byte block, the bytes it covers saved at offset.
inline void ProtectRecord(QByteArray* record, int offset, int count)
{
    record->replace(offset, 2, Le16(7));
    for (int i = 1; i < count; ++i) {
        record->replace(offset + 2 * i, 2, record->mid(i * 512 - 2, 2));
        record->replace(i * 512 - 2, 2, Le16(7));
    }
}

// A 1024-byte MFT record with a standard-information and a file-name
// attribute and the end marker, protected by its update sequence.
inline QByteArray FileRecord()
{
    QByteArray r(1024, '\0');
    r.replace(0, 4, "FILE");
    r.replace(4, 2, Le16(48));
    r.replace(6, 2, Le16(3));
    r.replace(16, 2, Le16(1));
    r.replace(18, 2, Le16(1));
    r.replace(20, 2, Le16(56));
    r.replace(22, 2, Le16(1));
    r.replace(24, 4, Le32(56 + 0x60 + 0x68 + 8));
    r.replace(28, 4, Le32(1024));
    r.replace(56, 8, Le32(0x10) + Le32(0x60));
    r.replace(56 + 0x60, 8, Le32(0x30) + Le32(0x68));
    r.replace(56 + 0x60 + 0x68, 4, Le32(0xFFFFFFFF));
    // Bytes under the sequence numbers that are not zero, to see them put back.
    r[510] = 'x';
    r[1022] = 'y';
    ProtectRecord(&r, 48, 3);
    return r;
}

// A 4096-byte index record: two entries and the closing one.
inline QByteArray IndexRecord()
{
    QByteArray r(4096, '\0');
    r.replace(0, 4, "INDX");
    r.replace(4, 2, Le16(40));
    r.replace(6, 2, Le16(9));
    const int entries = 0x28;
    const int used = entries + 2 * 0x68 + 0x10;
    r.replace(24, 4, Le32(entries));
    r.replace(28, 4, Le32(used));
    r.replace(32, 4, Le32(4096 - 24));
    for (int i = 0; i < 2; ++i) {
        const int at = 24 + entries + i * 0x68;
        r.replace(at, 8, Le64(0x0001000000000040ull + quint64(i)));
        r.replace(at + 8, 2, Le16(0x68));
        r.replace(at + 10, 2, Le16(0x50));
    }
    const int end = 24 + entries + 2 * 0x68;
    r.replace(end + 8, 2, Le16(0x10));
    r.replace(end + 12, 2, Le16(2));
    ProtectRecord(&r, 40, 9);
    return r;
}

// One 32-byte short entry.
inline QByteArray ShortEntry(const char name[11], quint8 attributes, quint32 size = 0, quint16 cluster = 5)
{
    QByteArray e(name, 11);
    e += char(attributes);
    e += QByteArray(14, '\0');
    e += Le16(cluster);
    e += Le32(size);
    return e;
}

// One long-name entry piece with its sequence byte.
inline QByteArray LongEntry(quint8 sequence)
{
    QByteArray e(32, '\0');
    e[0] = char(sequence);
    e.replace(1, 10, QByteArray("a\0b\0c\0d\0e\0", 10));
    e[11] = 0x0F;
    e[13] = 0x42;
    return e;
}

// A directory's first sector: ".", "..", then entries up to a full sector.
inline QByteArray DirectorySector(const QByteArray& entries)
{
    QByteArray s = ShortEntry(".          ", 0x10) + ShortEntry("..         ", 0x10, 0, 0) + entries;
    return s + QByteArray(512 - s.size(), '\0');
}

// A sector full of entries (no end entry).
inline QByteArray FullSector()
{
    QByteArray s;
    for (int i = 0; i < 8; ++i)
        s += LongEntry(quint8(0x41)) + ShortEntry("FILE    TXT", 0x20, 100);
    return s;
}

// A binary STL of that many triangles; the header text must hold "solid".
inline QByteArray BinaryStl(quint32 triangles, const QByteArray& text = "solid made by the record tests")
{
    QByteArray f = text.left(80) + QByteArray(80 - qMin(80, text.size()), '\0') + Le32(triangles);
    for (quint32 i = 0; i < triangles; ++i) {
        QByteArray t(50, '\0');
        for (int v = 0; v < 12; ++v)
            t.replace(4 * v, 4, Le32(0x3F800000u + i + quint32(v)));
        f += t;
    }
    return f;
}

// An ASCII DXF of a header and an entities section with lines, ended by EOF.
inline QByteArray AsciiDxf(int lines, const char* lineEnd = "\r\n")
{
    QByteArray pairs;
    auto pair = [&](const char* code, const QByteArray& value) { pairs += code + QByteArray(lineEnd) + value + lineEnd; };
    pair("999", "written by the record tests");
    pair("  0", "SECTION");
    pair("  2", "HEADER");
    pair("  9", "$ACADVER");
    pair("  1", "AC1009");
    pair("  0", "ENDSEC");
    pair("  0", "SECTION");
    pair("  2", "ENTITIES");
    for (int i = 0; i < lines; ++i) {
        pair("  0", "LINE");
        pair("  8", "0");
        pair(" 10", QByteArray::number(i) + ".0");
        pair(" 20", "0.0");
        pair(" 11", QByteArray::number(i + 1) + ".0");
        pair(" 21", "1.0");
    }
    pair("  0", "ENDSEC");
    pair("  0", "EOF");
    return pairs;
}

// A section of a drawing between its sentinels.
inline QByteArray DwgSection(const char* start, const char* end, const QByteArray& data, int extra)
{
    return QByteArray(start, 16) + Le32(quint32(data.size())) + data + QByteArray(extra, '\x5A') + QByteArray(end, 16);
}

const char kHeaderStart[] = "\xCF\x7B\x1F\x23\xFD\xDE\x38\xA9\x5F\x7C\x68\xB8\x4E\x6D\x33\x5F";
const char kHeaderEnd[] = "\x30\x84\xE0\xDC\x02\x21\xC7\x56\xA0\x83\x97\x47\xB1\x92\xCC\xA0";
const char kClassesStart[] = "\x8D\xA1\xC4\xB8\xC4\xA9\xF8\xC5\xC0\xDC\xF4\x5F\xE7\xCF\xB6\x8A";
const char kClassesEnd[] = "\x72\x5E\x3B\x47\x3B\x56\x07\x3A\x3F\x23\x0B\xA0\x18\x30\x49\x75";
const char kPreviewStart[] = "\x1F\x25\x6D\x07\xD4\x36\x28\x28\x9D\x57\xCA\x3F\x9D\x44\x10\x2B";
const char kPreviewEnd[] = "\xE0\xDA\x92\xF8\x2B\xC9\xD7\xD7\x62\xA8\x35\xC0\x62\xBB\xEF\xD4";

// A drawing of that version: its header with the section locators, the
// preview, header variables and classes sections, then object data up to
// the object map the locators name last. size: where its last locator ends.
inline QByteArray Drawing(const char* version, quint64* size)
{
    const int locators = 3;
    const int first = 25 + 9 * locators + 2;
    const QByteArray preview = DwgSection(kPreviewStart, kPreviewEnd, QByteArray(300, 'p'), 0);
    const QByteArray header = DwgSection(kHeaderStart, kHeaderEnd, QByteArray(200, 'h'), 2);
    const QByteArray classes = DwgSection(kClassesStart, kClassesEnd, QByteArray(100, 'c'), 2);
    const quint32 headerAt = quint32(first + preview.size());
    const quint32 classesAt = headerAt + quint32(header.size());
    const quint32 objectsAt = classesAt + quint32(classes.size());
    const quint32 mapAt = objectsAt + 1500;
    QByteArray f = QByteArray(version, 6) + QByteArray(5, '\0') + char(0) + char(1) + Le32(quint32(first))
                   + QByteArray(2, '\0') + Le16(30) + Le32(locators);
    f += char(0) + Le32(headerAt) + Le32(quint32(header.size()));
    f += char(1) + Le32(classesAt) + Le32(quint32(classes.size()));
    f += char(2) + Le32(mapAt) + Le32(600);
    f += QByteArray(2, '\0');
    f += preview + header + classes + QByteArray(1500, 'o') + QByteArray(600, 'm');
    *size = mapAt + 600;
    return f;
}

inline QByteArray Chunk(quint16 id, const QByteArray& data) { return Le16(id) + Le32(quint32(data.size() + 6)) + data; }

// A 3D Studio scene: version, editor data and keyframer under the main chunk.
inline QByteArray Scene(int objects)
{
    QByteArray editor;
    for (int i = 0; i < objects; ++i)
        editor += Chunk(0x4000, QByteArray("box") + char(0) + QByteArray(200, 'v'));
    return Chunk(0x4D4D, Chunk(0x0002, Le32(3)) + Chunk(0x3D3D, editor) + Chunk(0xB000, QByteArray(120, 'k')));
}

// An EPS with a binary header: {offset, length} of its PostScript, metafile and TIFF sections.
inline QByteArray Eps(quint32 psAt, quint32 psLength, quint32 wmfAt, quint32 wmfLength, quint32 tiffAt,
                      quint32 tiffLength)
{
    QByteArray f = QByteArray("\xC5\xD0\xD3\xC6", 4) + Le32(psAt) + Le32(psLength) + Le32(wmfAt) + Le32(wmfLength)
                   + Le32(tiffAt) + Le32(tiffLength) + Le16(0xFFFF);
    const quint32 end = qMax(psAt + psLength, qMax(wmfAt + wmfLength, tiffAt + tiffLength));
    f += QByteArray(int(end) - f.size(), 'e');
    if (psLength)
        f.replace(int(psAt), 11, "%!PS-Adobe-");
    return f;
}

} // namespace RecordTest

#pragma once

// Archives written field by field for the archive detectors' tests: a ZIP
// writer (stored or deflated members, with or without the 28-byte local extra
// field that Info-ZIP's zip writes), and the kinds no Debian tool writes.

#include "DocumentTestSupport.h"

#include <zlib.h>

namespace ArcTest {

using DocTest::Le16;
using DocTest::Le32;

inline QByteArray RawDeflate(const QByteArray& data)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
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

struct ZipMember {
    QByteArray name;
    QByteArray data;
    bool deflated = true;
};

// Info-ZIP's extra fields: in the local header a time stamp of 13 bytes and
// the owner of 15 (28 in all), in the directory a shorter stamp (24).
inline QByteArray InfoZipLocalExtra()
{
    return QByteArray("UT", 2) + Le16(9) + QByteArray("\x03", 1) + Le32(0x5F000000) + Le32(0x5F000000)
           + QByteArray("ux", 2) + Le16(11) + QByteArray("\x01\x04", 2) + Le32(1000) + QByteArray("\x04", 1)
           + Le32(1000);
}
inline QByteArray InfoZipCentralExtra()
{
    return QByteArray("UT", 2) + Le16(5) + QByteArray("\x03", 1) + Le32(0x5F000000) + QByteArray("ux", 2)
           + Le16(11) + QByteArray("\x01\x04", 2) + Le32(1000) + QByteArray("\x04", 1) + Le32(1000);
}

inline QByteArray Zip(const QVector<ZipMember>& members, bool infoZipExtra, const QByteArray& comment = {})
{
    QByteArray file, directory;
    for (const ZipMember& m : members) {
        const QByteArray packed = m.deflated ? RawDeflate(m.data) : m.data;
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(m.data.constData()), uInt(m.data.size())));
        const QByteArray localExtra = infoZipExtra ? InfoZipLocalExtra() : QByteArray();
        const QByteArray centralExtra = infoZipExtra ? InfoZipCentralExtra() : QByteArray();
        const QByteArray common = Le16(m.deflated ? 8 : 0) + Le16(0x6000) + Le16(0x5A21) + Le32(crc)
                                  + Le32(quint32(packed.size())) + Le32(quint32(m.data.size()))
                                  + Le16(quint32(m.name.size()));
        const quint32 offset = quint32(file.size());
        file += QByteArray("PK\x03\x04", 4) + Le16(20) + Le16(0) + common + Le16(quint32(localExtra.size())) + m.name
                + localExtra + packed;
        directory += QByteArray("PK\x01\x02", 4) + Le16(0x031E) + Le16(20) + Le16(0) + common
                     + Le16(quint32(centralExtra.size())) + Le16(0) + Le16(0) + Le16(0) + Le32(0x81A40000) + Le32(offset)
                     + m.name + centralExtra;
    }
    const quint32 at = quint32(file.size());
    file += directory;
    file += QByteArray("PK\x05\x06", 4) + Le16(0) + Le16(0) + Le16(quint32(members.size()))
            + Le16(quint32(members.size())) + Le32(quint32(directory.size())) + Le32(at)
            + Le16(quint32(comment.size())) + comment;
    return file;
}

// A RAR archive before version 5: the archive header, one stored file, the end block.
inline QByteArray Rar4(const QByteArray& data, quint8 endType = 0x7B)
{
    const QByteArray name("note.txt");
    QByteArray f = QByteArray("Rar!\x1A\x07\x00", 7);
    f += Le16(0x90CF) + QByteArray("\x73", 1) + Le16(0) + Le16(13) + QByteArray(6, '\0');
    const quint32 fileHeader = 32 + quint32(name.size());
    f += Le16(0) + QByteArray("\x74", 1) + Le16(0x8000) + Le16(fileHeader) + Le32(quint32(data.size()))
         + Le32(quint32(data.size())) + QByteArray("\x02", 1) + Le32(0) + Le32(0x5A215A21) + QByteArray("\x1D\x30", 2)
         + Le16(quint32(name.size())) + Le32(0x20) + name;
    f += data;
    f += Le16(0x3DC4) + QByteArray(1, char(endType)) + Le16(0x4000) + Le16(7);
    return f;
}

// A ZOO archive: the 34-byte header, then one directory entry per member
// (56 bytes, its data after it), then the empty entry that ends the list.
inline QByteArray Zoo(const QVector<QByteArray>& members)
{
    const quint32 kTag = 0xFDC4A7DCu;
    QByteArray f = QByteArray("ZOO 2.10 Archive.\x1A", 18) + QByteArray(2, '\0') + Le32(kTag) + Le32(34)
                   + Le32(quint32(0u - 34u)) + QByteArray("\x02\x01", 2);
    for (const QByteArray& m : members) {
        const quint32 at = quint32(f.size());
        const quint32 data = at + 56;
        const quint32 next = data + quint32(m.size());
        // Date, time and CRC, then the original and the packed size.
        QByteArray e = Le32(kTag) + QByteArray("\x01\x00", 2) + Le32(next) + Le32(data) + QByteArray(6, '\0')
                       + Le32(quint32(m.size())) + Le32(quint32(m.size()));
        e += QByteArray(56 - e.size(), '\0');
        f += e + m;
    }
    QByteArray last = Le32(kTag) + QByteArray("\x01\x00", 2) + Le32(0) + Le32(0);
    return f + last + QByteArray(56 - last.size(), '\0');
}

// An ARC archive of one stored member under the given method, then the end mark.
inline QByteArray Arc(const QByteArray& member, quint8 method)
{
    QByteArray name("MEMBER.TXT");
    name += QByteArray(13 - name.size(), '\0');
    const QByteArray header = QByteArray(1, '\x1A') + char(method) + name + Le32(quint32(member.size()))
                              + QByteArray(6, '\0') + Le32(quint32(member.size()));
    return header + member + QByteArray("\x1A\x00", 2);
}

// Catalogue indices of the archive rows and the kinds built on ZIP.
enum {
    k7z = 83, kArc = 84, kArj = 85, kCab = 86, kGz = 87, kLzh = 88, kTar = 89, kRar = 90, kZip = 91, kZoo = 92,
    kDocx = 94, kXlsx = 97, kOdt = 98, kPptx = 100, kXps = 104, kOdg = 122, kOdp = 123, kOds = 124, kOdf = 125,
    kOdb = 126, kXz = 139, kLz4 = 140, kBz2 = 141, kMusx = 164, kLibreOdt = 167, kLibreOdg = 168, kLibreOdp = 169,
    kLibreOds = 170, kLibreOdf = 171, kLibreOdb = 172, kWpsDocx = 173, kWpsXlsx = 174, kWpsPptx = 175, kPages = 176,
    kNumbers = 177, kKey = 178, kIdml = 179, kEpub = 181, kSdocx = 187,
};

inline QVector<int> ArchiveTypes(bool recovery = false)
{
    QVector<int> types{k7z,  kArc, kArj, kCab, kGz, kLzh, kTar, kRar, kZip, kZoo, kDocx, kXlsx, kOdt, kPptx, kXps,
                       kOdg, kOdp, kOds, kOdf, kOdb, kXz,  kLz4, kBz2, kMusx, kLibreOdt, kLibreOdg, kLibreOdp,
                       kLibreOds, kLibreOdf, kLibreOdb, kWpsDocx, kWpsXlsx, kWpsPptx, kPages, kNumbers, kKey,
                       kIdml, kEpub};
    if (recovery)
        types.append(kSdocx);
    return types;
}

} // namespace ArcTest

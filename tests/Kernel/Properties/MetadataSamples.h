#pragma once

// Metadata blocks written in code for the reader tests and the fuzz seeds:
// TIFF directories, AMF0 values and PDF files.

#include <QByteArray>
#include <QVector>
#include <QtEndian>

namespace MetadataSamples {

// One TIFF directory entry; data: the value's bytes when they do not fit in
// the 4-byte field (placed after the directories, the offset filled in).
struct TiffEntry {
    quint16 tag, type;
    quint32 count, value;
    QByteArray data;
};

inline TiffEntry Text(quint16 tag, const QByteArray& text)
{
    QByteArray bytes = text + '\0';
    TiffEntry e{tag, 2, quint32(bytes.size()), 0, {}};
    if (bytes.size() <= 4)
        e.value = qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>((bytes + QByteArray(4, '\0')).constData()));
    else
        e.data = bytes;
    return e;
}

class TiffWriter {
public:
    explicit TiffWriter(bool bigEndian = false) : m_big(bigEndian) {}
    // Directories in order, each ending with a link to the next (or to next
    // when given: -2 for none, else a directory's index).
    void AddDirectory(const QVector<TiffEntry>& entries, int next = -1)
    {
        m_dirs.append(entries);
        m_next.append(next);
    }
    // Where the directory with that index lies in the block.
    quint32 DirectoryAt(int index) const
    {
        quint32 at = 8;
        for (int i = 0; i < index; ++i)
            at += 2 + 12 * quint32(m_dirs[i].size()) + 4;
        return at;
    }
    QByteArray Block() const
    {
        QByteArray b = m_big ? QByteArray("MM\0\x2A", 4) : QByteArray("II\x2A\0", 4);
        b += Word(8);
        QByteArray data;
        const quint32 dataAt = DirectoryAt(m_dirs.size());
        for (int d = 0; d < m_dirs.size(); ++d) {
            b += Half(quint16(m_dirs[d].size()));
            for (const TiffEntry& e : m_dirs[d]) {
                b += Half(e.tag) + Half(e.type) + Word(e.count);
                if (!e.data.isEmpty()) {
                    b += Word(dataAt + quint32(data.size()));
                    data += e.data;
                    if (data.size() % 2)
                        data += '\0';
                } else if ((e.type == 3 || e.type == 8) && e.count == 1) {
                    b += Half(quint16(e.value)) + QByteArray(2, '\0');
                } else if (e.type == 2 || e.type == 1 || e.type == 6) {
                    // Inline bytes stand in file order.
                    b += QByteArray(reinterpret_cast<const char*>(&e.value), 4);
                } else {
                    b += Word(e.value);
                }
            }
            const int next = m_next[d];
            b += Word(next == -2 ? 0 : next == -1 ? (d + 1 < m_dirs.size() ? DirectoryAt(d + 1) : 0)
                                                  : DirectoryAt(next));
        }
        return b + data;
    }

private:
    QByteArray Half(quint16 v) const
    {
        uchar b[2];
        m_big ? qToBigEndian(v, b) : qToLittleEndian(v, b);
        return QByteArray(reinterpret_cast<const char*>(b), 2);
    }
    QByteArray Word(quint32 v) const
    {
        uchar b[4];
        m_big ? qToBigEndian(v, b) : qToLittleEndian(v, b);
        return QByteArray(reinterpret_cast<const char*>(b), 4);
    }
    bool m_big;
    QVector<QVector<TiffEntry>> m_dirs;
    QVector<int> m_next;
};

// A JPEG of a few segments around an EXIF block: SOI, APP1 "Exif\0\0" +
// block, the other segments given, then a scan start and the end.
inline QByteArray JpegWith(const QByteArray& exif, const QVector<QPair<quint8, QByteArray>>& segments = {})
{
    QByteArray j("\xFF\xD8", 2);
    auto add = [&](quint8 marker, const QByteArray& payload) {
        const int length = payload.size() + 2;
        j += char(0xFF);
        j += char(marker);
        j += char(length >> 8);
        j += char(length & 0xFF);
        j += payload;
    };
    if (!exif.isEmpty())
        add(0xE1, QByteArray("Exif\0\0", 6) + exif);
    for (const auto& s : segments)
        add(s.first, s.second);
    j += QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    j += QByteArray(200, '\x55');
    j += QByteArray("\xFF\xD9", 2);
    return j;
}

// AMF0 pieces, big-endian as the format has them.
inline QByteArray AmfName(const QByteArray& name)
{
    QByteArray b(2, '\0');
    qToBigEndian(quint16(name.size()), reinterpret_cast<uchar*>(b.data()));
    return b + name;
}
inline QByteArray AmfNumber(double v)
{
    QByteArray b(9, '\0');
    b[0] = 0;
    quint64 bits;
    memcpy(&bits, &v, 8);
    qToBigEndian(bits, reinterpret_cast<uchar*>(b.data() + 1));
    return b;
}
inline QByteArray AmfString(const QByteArray& s) { return QByteArray(1, '\x02') + AmfName(s); }
inline QByteArray AmfBool(bool v) { return QByteArray(1, '\x01') + char(v ? 1 : 0); }
inline QByteArray AmfDate(double ms, qint16 zone)
{
    QByteArray b = AmfNumber(ms);
    b[0] = 11;
    QByteArray z(2, '\0');
    qToBigEndian(quint16(zone), reinterpret_cast<uchar*>(z.data()));
    return b + z;
}
inline QByteArray AmfEcma(const QVector<QPair<QByteArray, QByteArray>>& members)
{
    QByteArray b(5, '\0');
    b[0] = 8;
    qToBigEndian(quint32(members.size()), reinterpret_cast<uchar*>(b.data() + 1));
    for (const auto& m : members)
        b += AmfName(m.first) + m.second;
    return b + QByteArray("\0\0\x09", 3);
}

// A PDF 1.4 of a catalog, a page tree and an information object whose
// dictionary body is info ("/Title (x) ..."), with a classic cross-reference
// table and the trailer naming the information object.
// padding: bytes of a comment line between the cross-reference table and
// the trailer.
inline QByteArray PdfWith(const QByteArray& info, int padding = 0)
{
    QByteArray pdf("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    QVector<int> offsets;
    auto object = [&](const QByteArray& body) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    object("<< " + info + " >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
    const int xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (int at : offsets)
        pdf += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    if (padding > 0)
        pdf += '%' + QByteArray(padding, 'p') + '\n';
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R /Info 3 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A PDF of the objects 1 to n (each body as it stands between "obj" and
// "endobj"), its cross-reference table and a trailer of those entries.
inline QByteArray PdfOf(const QVector<QByteArray>& objects, const QByteArray& trailer)
{
    QByteArray pdf("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    QVector<int> offsets;
    for (const QByteArray& body : objects) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    }
    const int xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (int at : offsets)
        pdf += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " " + trailer + " >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A later revision of a PDF: objects of the given numbers written again, a
// table for them and a trailer that points back to the previous one.
inline QByteArray PdfUpdate(const QByteArray& pdf, const QVector<QPair<int, QByteArray>>& objects,
                            const QByteArray& trailer)
{
    const int start = pdf.lastIndexOf("startxref\n") + 10;
    const QByteArray previous = pdf.mid(start, pdf.indexOf('\n', start) - start);
    QByteArray out = pdf;
    QByteArray table = "xref\n";
    for (const auto& o : objects) {
        table += QByteArray::number(o.first) + " 1\n" + QByteArray::number(out.size()).rightJustified(10, '0')
                 + " 00000 n \n";
        out += QByteArray::number(o.first) + " 0 obj\n" + o.second + "\nendobj\n";
    }
    const int xref = out.size();
    out += table + "trailer\n<< " + trailer + " /Prev " + previous + " >>\nstartxref\n" + QByteArray::number(xref)
           + "\n%%EOF\n";
    return out;
}

// The same objects with a cross-reference stream in place of the table
// (stored, fields of 1, 4 and 2 bytes), as PDF 1.5 writes it.
inline QByteArray PdfWithXrefStream(const QVector<QByteArray>& objects, const QByteArray& trailer)
{
    QByteArray pdf("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
    QVector<int> offsets;
    for (const QByteArray& body : objects) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    }
    const int xref = pdf.size();
    offsets.append(xref);
    auto row = [](int type, quint32 second, quint16 third) {
        uchar r[7] = {uchar(type)};
        qToBigEndian(second, r + 1);
        qToBigEndian(third, r + 5);
        return QByteArray(reinterpret_cast<const char*>(r), 7);
    };
    QByteArray data = row(0, 0, 65535);
    for (int at : offsets)
        data += row(1, quint32(at), 0);
    pdf += QByteArray::number(offsets.size()) + " 0 obj\n<< /Type /XRef /Size " + QByteArray::number(offsets.size() + 1)
           + " /W [1 4 2] /Length " + QByteArray::number(data.size()) + " " + trailer + " >>\nstream\n" + data
           + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace MetadataSamples

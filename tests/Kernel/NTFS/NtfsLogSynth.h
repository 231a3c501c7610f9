#pragma once

// A small writer of NTFS journal data for the tests and benchmarks, made from
// the published layouts and sharing no code with the kernel: restart pages,
// record pages ("RCRD") with their update sequence, log records with the
// client data of the operations the journal recovery reads (mapping-pair
// updates and change-journal writes), FILE record images, and change-journal
// records of versions 2 and 3. Also the cluster lists of a file as istat
// prints them, to put the output into an mkntfs image.

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace NtfsLogSynth {

inline void Put(QByteArray& b, int at, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + i] = char(value >> (8 * i));
}

inline quint64 Get(const QByteArray& b, int at, int bytes)
{
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= quint64(quint8(b[at + i])) << (8 * i);
    return value;
}

inline int Align8(int value) { return (value + 7) & ~7; }

// Moves the last two bytes of each 512-byte sector of block into the update
// sequence array at usaOffset and writes the sequence number there.
inline void Protect(QByteArray& block, int usaOffset, quint16 number)
{
    const int sectors = block.size() / 512;
    Put(block, 4, quint64(usaOffset), 2);
    Put(block, 6, quint64(sectors + 1), 2);
    Put(block, usaOffset, number, 2);
    for (int i = 1; i <= sectors; ++i) {
        const int end = i * 512 - 2;
        Put(block, usaOffset + 2 * i, Get(block, end, 2), 2);
        Put(block, end, number, 2);
    }
}

inline QByteArray Utf16(const QString& text)
{
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

constexpr quint64 kUnixEpochInNtfs = 116444736000000000ull;
inline quint64 NtfsTime(quint32 unixSeconds) { return kUnixEpochInNtfs + quint64(unixSeconds) * 10000000ull; }

struct Restart {
    QByteArray magic = "RSTR";
    quint32 systemPage = 4096;
    quint32 logPage = 4096;
    qint64 currentLsn = 0x1000;
    quint64 chkdskLsn = 0;
    quint64 fileSize = 0;
    int sequenceBits = -1;   // -1: 67 minus the bit length of the file size
    bool protect = true;
};

// A restart page: the header, the restart area at 0x30 with one client in use.
inline QByteArray RestartPage(const Restart& r)
{
    QByteArray page(int(r.systemPage), '\0');
    page.replace(0, 4, r.magic);
    Put(page, 0x08, r.chkdskLsn, 8);
    Put(page, 0x10, r.systemPage, 4);
    Put(page, 0x14, r.logPage, 4);
    const int area = 0x30;
    Put(page, 0x18, area, 2);
    Put(page, 0x1A, 1, 2);
    Put(page, 0x1C, 1, 2);
    int bits = 0;
    for (quint64 size = r.fileSize; size; size >>= 1)
        ++bits;
    Put(page, area + 0x00, quint64(r.currentLsn), 8);
    Put(page, area + 0x08, 1, 2);        // clients
    Put(page, area + 0x0A, 0xFFFF, 2);   // no free client
    Put(page, area + 0x0C, 0, 2);        // client 0 in use
    Put(page, area + 0x10, quint64(r.sequenceBits >= 0 ? r.sequenceBits : 67 - bits), 4);
    Put(page, area + 0x14, 0x40 + 0xA0, 2);
    Put(page, area + 0x16, 0x40, 2);
    Put(page, area + 0x18, r.fileSize, 8);
    Put(page, area + 0x24, 48, 2);
    Put(page, area + 0x26, 64, 2);
    const int client = area + 0x40;
    Put(page, client + 0x10, 0xFFFF, 2);
    Put(page, client + 0x12, 0xFFFF, 2);
    Put(page, client + 0x1C, 8, 4);
    page.replace(client + 0x20, 8, Utf16(QStringLiteral("NTFS")));
    if (r.protect)
        Protect(page, 0x1E, 1);
    return page;
}

// The record pages of a log from page firstPage on, handed to sink one by one
// (protected): records run on from page to page past each page's 64-byte
// header; pages form groups of groupPages pages.
class RecordPages {
public:
    using Sink = std::function<void(qint64 page, const QByteArray& bytes)>;
    RecordPages(quint32 pageSize, qint64 firstPage, int groupPages, Sink sink)
        : m_pageSize(int(pageSize)), m_first(firstPage), m_group(groupPages), m_sink(std::move(sink))
    {
        Open(firstPage);
    }

    // Appends a log record (48-byte header + client data); its log position.
    qint64 Add(qint64 lsn, const QByteArray& client)
    {
        if (m_pageSize - m_at < 48)
            Next();
        if (m_firstRecord < 0)
            m_firstRecord = m_at;
        const qint64 position = m_page * m_pageSize + m_at;
        QByteArray record(48, '\0');
        Put(record, 0x00, quint64(lsn), 8);
        Put(record, 0x18, quint64(client.size()), 4);
        Put(record, 0x20, 1, 4);   // a client record
        record += client;
        record.append(QByteArray(Align8(record.size()) - record.size(), '\0'));
        m_lastLsn = lsn;
        for (int done = 0; done < record.size();) {
            if (m_at == m_pageSize)
                Next();
            const int chunk = qMin(m_pageSize - m_at, record.size() - done);
            m_bytes.replace(m_at, chunk, record.mid(done, chunk));
            m_at += chunk;
            done += chunk;
        }
        return position;
    }

    // Writes the open page and pads the last group with empty pages.
    void Finish()
    {
        Emit();
        while ((m_page + 1 - m_first) % m_group) {
            Open(m_page + 1);
            Emit();
        }
    }
    qint64 NextPage() const { return m_page + 1; }

private:
    void Open(qint64 page)
    {
        m_page = page;
        m_bytes = QByteArray(m_pageSize, '\0');
        m_at = 64;
        m_firstRecord = -1;
    }
    void Emit()
    {
        m_bytes.replace(0, 4, "RCRD");
        Put(m_bytes, 0x08, quint64(m_lastLsn), 8);
        Put(m_bytes, 0x14, quint64(m_group), 2);
        Put(m_bytes, 0x16, quint64((m_page - m_first) % m_group + 1), 2);
        Put(m_bytes, 0x18, quint64(m_firstRecord < 0 ? m_pageSize : m_firstRecord), 2);
        Put(m_bytes, 0x20, quint64(m_lastLsn), 8);
        Protect(m_bytes, 0x28, 3);
        m_sink(m_page, m_bytes);
    }
    void Next()
    {
        Emit();
        Open(m_page + 1);
    }

    int m_pageSize;
    qint64 m_first;
    int m_group;
    Sink m_sink;
    qint64 m_page = 0;
    QByteArray m_bytes;
    int m_at = 64;
    int m_firstRecord = -1;
    qint64 m_lastLsn = 0;
};

// An empty record page with data placed at offsets (FILE images in the
// buffer pages 2 and 3).
inline QByteArray DataPage(quint32 pageSize, const QVector<QPair<int, QByteArray>>& pieces)
{
    QByteArray page(int(pageSize), '\0');
    page.replace(0, 4, "RCRD");
    Put(page, 0x14, 1, 2);
    Put(page, 0x16, 1, 2);
    Put(page, 0x18, pageSize, 2);
    for (const auto& piece : pieces)
        page.replace(piece.first, piece.second.size(), piece.second);
    Protect(page, 0x28, 2);
    return page;
}

struct Run {
    qint64 start;   // -1: sparse
    qint64 length;
};

// Mapping pairs of runs, ended by a 0 byte.
inline QByteArray MappingPairs(const QVector<Run>& runs)
{
    auto size = [](qint64 value, bool isSigned) {
        int bytes = 1;
        while (bytes < 8) {
            const qint64 low = -(qint64(1) << (8 * bytes - 1)), high = (qint64(1) << (8 * bytes - 1)) - 1;
            if (isSigned ? (value >= low && value <= high) : (quint64(value) >> (8 * bytes - 1)) == 0)
                break;
            ++bytes;
        }
        return bytes;
    };
    QByteArray out;
    qint64 previous = 0;
    for (const Run& run : runs) {
        const int lengthSize = size(run.length, false);
        const int offsetSize = run.start < 0 ? 0 : size(run.start - previous, true);
        QByteArray pair(1 + lengthSize + offsetSize, '\0');
        pair[0] = char((offsetSize << 4) | lengthSize);
        Put(pair, 1, quint64(run.length), lengthSize);
        if (run.start >= 0) {
            Put(pair, 1 + lengthSize, quint64(run.start - previous), offsetSize);
            previous = run.start;
        }
        out += pair;
    }
    out.append('\0');
    return out;
}

// Client data of a mapping-pairs update (redo and undo operation 9).
inline QByteArray MappingPairsUpdate(const QByteArray& redo, const QByteArray& undo)
{
    const int redoAt = 0x28, undoAt = redoAt + Align8(redo.size());
    QByteArray client(undoAt + Align8(undo.size()), '\0');
    Put(client, 0, 9, 2);
    Put(client, 2, 9, 2);
    Put(client, 4, quint64(redoAt), 2);
    Put(client, 6, quint64(redo.size()), 2);
    Put(client, 8, quint64(undoAt), 2);
    Put(client, 10, quint64(undo.size()), 2);
    client.replace(redoAt, redo.size(), redo);
    client.replace(undoAt, undo.size(), undo);
    return client;
}

// Client data of any other operation pair, without data.
inline QByteArray Operation(quint16 redo, quint16 undo)
{
    QByteArray client(0x28, '\0');
    Put(client, 0, redo, 2);
    Put(client, 2, undo, 2);
    Put(client, 4, 0x28, 2);
    Put(client, 8, 0x28, 2);
    return client;
}

struct Usn {
    quint64 file = 0;
    quint64 parent = 0;
    qint64 usn = 0;
    quint32 time = 1700000000;
    quint32 reason = 0x100;
    quint32 attributes = 0x20;
    QString name;
    int version = 2;
};

// A change-journal record of version 2 (name at 60) or 3 (name at 76).
inline QByteArray UsnRecord(const Usn& u)
{
    const QByteArray name = Utf16(u.name);
    const bool three = u.version == 3;
    const int nameAt = three ? 76 : 60;
    QByteArray r(Align8(nameAt + name.size()), '\0');
    Put(r, 0, quint64(r.size()), 4);
    Put(r, 4, three ? 3 : 2, 2);
    if (three) {
        Put(r, 0x08, u.file, 8);
        Put(r, 0x18, u.parent, 8);
        Put(r, 0x28, quint64(u.usn), 8);
        Put(r, 0x30, NtfsTime(u.time), 8);
        Put(r, 0x38, u.reason, 4);
        Put(r, 0x44, u.attributes, 4);
        Put(r, 0x48, quint64(name.size()), 2);
        Put(r, 0x4A, quint64(nameAt), 2);
    } else {
        Put(r, 0x08, u.file, 8);
        Put(r, 0x10, u.parent, 8);
        Put(r, 0x18, quint64(u.usn), 8);
        Put(r, 0x20, NtfsTime(u.time), 8);
        Put(r, 0x28, u.reason, 4);
        Put(r, 0x34, u.attributes, 4);
        Put(r, 0x38, quint64(name.size()), 2);
        Put(r, 0x3A, quint64(nameAt), 2);
    }
    r.replace(nameAt, name.size(), name);
    return r;
}

// Client data of a change-journal write through the log (redo operation 8).
inline QByteArray UsnWrite(const QByteArray& record)
{
    QByteArray client(0x28 + record.size(), '\0');
    Put(client, 0, 8, 2);
    Put(client, 2, 0, 2);
    Put(client, 4, 0x28, 2);
    Put(client, 6, quint64(record.size()), 2);
    Put(client, 8, quint64(0x28 + record.size()), 2);
    client.replace(0x28, record.size(), record);
    return client;
}

struct Image {
    quint32 number = 0;
    quint64 parent = 0;   // file reference of the folder
    QString name;
    bool folder = false;
    bool inUse = true;   // as the log recorded it, before any deletion
    QByteArray data;      // resident $DATA of a file
    quint64 baseReference = 0;
    bool attributeList = false;
    quint32 time = 1700000000;
};

// A FILE record image of 1024 bytes as the log keeps it (in memory form): its
// bytes in use only.
inline QByteArray FileImage(const Image& image)
{
    auto attribute = [](quint32 type, quint16 id, const QByteArray& value) {
        QByteArray a(24 + Align8(value.size()), '\0');
        Put(a, 0, type, 4);
        Put(a, 4, quint64(a.size()), 4);
        Put(a, 0x0E, id, 2);
        Put(a, 0x10, quint64(value.size()), 4);
        Put(a, 0x14, 24, 2);
        a.replace(24, value.size(), value);
        return a;
    };
    QByteArray standard(72, '\0');
    for (int at : {0, 8, 16, 24})
        Put(standard, at, NtfsTime(image.time), 8);
    Put(standard, 32, image.folder ? 0x10 : 0x20, 4);
    const QByteArray name = Utf16(image.name);
    QByteArray fileName(66 + name.size(), '\0');
    Put(fileName, 0, image.parent, 8);
    for (int at : {8, 16, 24, 32})
        Put(fileName, at, NtfsTime(image.time), 8);
    Put(fileName, 0x28, quint64(image.data.size()), 8);
    Put(fileName, 0x30, quint64(image.data.size()), 8);
    Put(fileName, 0x38, image.folder ? 0x10000000 : 0x20, 4);
    Put(fileName, 0x40, quint64(image.name.size()), 1);
    Put(fileName, 0x41, 1, 1);
    fileName.replace(0x42, name.size(), name);
    QByteArray attributes = attribute(0x10, 0, standard);
    if (image.attributeList)
        attributes += attribute(0x20, 3, QByteArray(32, '\0'));
    attributes += attribute(0x30, 1, fileName);
    if (!image.folder)
        attributes += attribute(0x80, 2, image.data);
    QByteArray r(56, '\0');
    r.replace(0, 4, "FILE");
    Put(r, 0x04, 48, 2);
    Put(r, 0x06, 3, 2);
    Put(r, 0x10, 1, 2);
    Put(r, 0x12, 1, 2);
    Put(r, 0x14, 56, 2);
    Put(r, 0x16, (image.inUse ? 1 : 0) | (image.folder ? 2 : 0), 2);
    Put(r, 0x1C, 1024, 4);
    Put(r, 0x20, image.baseReference, 8);
    Put(r, 0x28, 4, 2);
    Put(r, 0x2C, image.number, 4);
    r += attributes;
    r += QByteArray("\xFF\xFF\xFF\xFF\0\0\0\0", 8);
    Put(r, 0x18, quint64(r.size()), 4);
    return r;
}

// The clusters of the attribute of a file whose istat line holds attribute
// (0 for a sparse cluster); empty when istat is missing or it is not listed.
inline QVector<qint64> IstatClusters(const QString& istat, const QString& image, quint64 inode,
                                     const QString& attribute)
{
    QProcess process;
    process.start(istat, {image, QString::number(inode)});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    QVector<qint64> clusters;
    bool inside = false;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("Type: "))) {
            inside = line.contains(attribute);
            continue;
        }
        if (!inside)
            continue;
        if (line.trimmed().isEmpty())
            break;
        for (const QString& item : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            clusters.append(item.toLongLong());
    }
    return clusters;
}

} // namespace NtfsLogSynth

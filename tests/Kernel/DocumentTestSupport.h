#pragma once

// Sources in memory for the document and text detectors, the scan that feeds
// them to the engine sector by sector and in uneven blocks, and a small
// compound-file writer for the compound-file fixtures.

#include "Scan/FileTypes.h"
#include "FoundRowsLedger.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstring>
#include <ostream>

namespace DocTest {

const unsigned kSector = 512;

struct Source : FileTypesBase {
    explicit Source(int sectors, char fill = 0) : bytes(sectors * int(kSector), fill) {}
    bool Read(quint64 offset, quint32 length, char* buffer, bool* failed) override
    {
        maxRead = qMax(maxRead, length);
        ++reads;
        *failed = offset + length > quint64(bytes.size());
        if (!*failed)
            memcpy(buffer, bytes.constData() + offset, length);
        return true;
    }
    struct Found {
        unsigned index;
        quint64 sector, size;
        bool operator==(const Found& o) const { return index == o.index && sector == o.sector && size == o.size; }
    };
    void ReportFile(unsigned index, quint64 sector, quint64 size, const quint64*, const QString&,
                    const QDateTime&) override
    {
        found.append({index, sector, size});
        FoundRows::Note(int(index));
    }
    void Put(int at, const QByteArray& data) { bytes.replace(at, data.size(), data); }
    QByteArray bytes;
    quint32 maxRead = 0;
    int reads = 0;
    QVector<Found> found;
};

inline std::ostream& operator<<(std::ostream& os, const Source::Found& f)
{
    return os << "{type " << f.index << ", sector " << f.sector << ", size " << f.size << "}";
}

// Scans every sector (or the listed ones) with the given catalogue types
// selected; a whole scan is repeated in uneven blocks from a buffer that is
// overwritten after each call, which must find the same. Both are also run
// with every row offered every sector, which must find the same as offering
// a row only the sectors its files can begin in.
inline QVector<Source::Found> Scan(Source& source, const QVector<int>& types, QVector<quint64> sectors = {},
                                   KernelEdition edition = GetKernelEdition())
{
    const bool whole = sectors.isEmpty();
    if (whole)
        for (quint64 s = 0; s < quint64(source.bytes.size()) / kSector; ++s)
            sectors.append(s);
    QVector<Source::Found> everySector;
    for (bool every : {true, false}) {
        source.found.clear();
        FileTypes engine(edition);
        engine.SetOfferEverySector(every);
        engine.BeginScan(&source, quint64(source.bytes.size()), kSector, types);
        for (quint64 s : sectors)
            EXPECT_TRUE(engine.ScanSector(s, source.bytes.constData() + s * kSector));
        if (every)
            everySector = source.found;
    }
    const QVector<Source::Found> bySector = source.found;
    EXPECT_EQ(bySector, everySector) << "offered only where files can begin";
    if (whole) {
        source.found.clear();
        FileTypes blocks(edition);
        blocks.BeginScan(&source, quint64(source.bytes.size()), kSector, types);
        QByteArray buffer;
        quint64 size = 1;
        for (quint64 s = 0; s < quint64(sectors.size()); s += size, size = size % 3 + 1) {
            const quint64 count = qMin<quint64>(size, quint64(sectors.size()) - s);
            buffer = source.bytes.mid(int(s * kSector), int(count * kSector));
            EXPECT_TRUE(blocks.ScanSectors(s, buffer.constData(), count, kSector));
            buffer.fill(char(0xEE));
        }
        EXPECT_EQ(source.found, bySector) << "in blocks";
    }
    return bySector;
}

inline QByteArray Le32(quint32 v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    return QByteArray(b, 4);
}
inline QByteArray Le16(quint32 v) { return Le32(v).left(2); }
inline QByteArray Le64(quint64 v) { return Le32(quint32(v)) + Le32(quint32(v >> 32)); }
inline QByteArray Be32(quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

inline void PutLe32(QByteArray* bytes, int at, quint32 v) { bytes->replace(at, 4, Le32(v)); }

// A version 3 compound file with 512-byte sectors: the allocation table
// first, then the directory, then one stream per entry (storages have none).
// Every stream is at least 4096 bytes, so all live in the regular sectors.
struct CompoundEntry {
    QString name;
    bool storage;
};

inline QByteArray CompoundFile(const QVector<CompoundEntry>& entries, char fill = 's')
{
    const quint32 kStream = 8; // sectors of each stream
    const quint32 dirEntries = quint32(entries.size()) + 1;
    const quint32 dirSectors = (dirEntries + 3) / 4;
    quint32 streams = 0;
    for (const auto& e : entries)
        streams += e.storage ? 0 : kStream;
    quint32 fatSectors = 1;
    while ((fatSectors + dirSectors + streams + 127) / 128 > fatSectors)
        ++fatSectors;
    const quint32 total = fatSectors + dirSectors + streams;
    QByteArray file((total + 1) * 512, '\0');
    auto sector = [](quint32 n) { return int(n + 1) * 512; };

    QByteArray h = QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(16, '\0') + Le16(0x3E) + Le16(3)
                   + Le16(0xFFFE) + Le16(9) + Le16(6) + QByteArray(6, '\0') + Le32(0) + Le32(fatSectors)
                   + Le32(fatSectors) + Le32(0) + Le32(4096) + Le32(0xFFFFFFFE) + Le32(0) + Le32(0xFFFFFFFE)
                   + Le32(0);
    for (quint32 i = 0; i < 109; ++i)
        h += Le32(i < fatSectors ? i : 0xFFFFFFFF);
    file.replace(0, 512, h);

    QVector<quint32> fat(int(fatSectors * 128), 0xFFFFFFFF);
    for (quint32 i = 0; i < fatSectors; ++i)
        fat[int(i)] = 0xFFFFFFFD;
    auto chain = [&](quint32 first, quint32 count) {
        for (quint32 i = 0; i < count; ++i)
            fat[int(first + i)] = i + 1 < count ? first + i + 1 : 0xFFFFFFFE;
    };
    chain(fatSectors, dirSectors);

    auto entry = [](const QString& name, quint8 type, quint32 right, quint32 child, quint32 start, quint32 size) {
        QByteArray e(128, '\0');
        for (int i = 0; i < name.size() && i < 31; ++i)
            e.replace(2 * i, 2, Le16(name.at(i).unicode()));
        e.replace(64, 2, Le16(quint32(2 * (name.size() + 1))));
        e[66] = char(type);
        e[67] = 1;
        e.replace(68, 4, Le32(0xFFFFFFFF));
        e.replace(72, 4, Le32(right));
        e.replace(76, 4, Le32(child));
        e.replace(116, 4, Le32(start));
        e.replace(120, 4, Le32(size));
        return e;
    };
    QByteArray dir = entry(QStringLiteral("Root Entry"), 5, 0xFFFFFFFF, entries.isEmpty() ? 0xFFFFFFFF : 1,
                           0xFFFFFFFE, 0);
    quint32 next = fatSectors + dirSectors;
    for (int i = 0; i < entries.size(); ++i) {
        const quint32 right = i + 1 < entries.size() ? quint32(i + 2) : 0xFFFFFFFF;
        if (entries[i].storage) {
            dir += entry(entries[i].name, 1, right, 0xFFFFFFFF, 0, 0);
            continue;
        }
        dir += entry(entries[i].name, 2, right, 0xFFFFFFFF, next, kStream * 512);
        chain(next, kStream);
        file.replace(sector(next), int(kStream * 512), QByteArray(int(kStream * 512), fill));
        next += kStream;
    }
    while (dir.size() < int(dirSectors * 512))
        dir += entry(QString(), 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0).replace(64, 2, Le16(0));
    file.replace(sector(fatSectors), dir.size(), dir);
    for (int i = 0; i < fat.size(); ++i)
        PutLe32(&file, sector(0) + 4 * i, fat[i]);
    return file;
}

// ---- Formats written field by field ----

inline QByteArray CompiledHelp(quint32 version, quint64 marker, quint64 size)
{
    return QByteArray("ITSF") + Le32(version) + Le32(0x60) + QByteArray(0x60 - 12, '\0') + Le64(marker) + Le64(size);
}

// The header's length points to the section position, 0x100.
inline QByteArray LitBook(quint64 size)
{
    return QByteArray("ITOLITLS") + Le32(1) + Le32(40) + QByteArray(24, '\0') + Le64(0x100)
           + QByteArray(0x100 - 48, '\0') + Le64(0x1FE) + Le64(size);
}

inline QByteArray RocketBook(const QByteArray& at6, quint32 size)
{
    return QByteArray("\xB0\x0C\xB0\x0C\0\0", 6) + at6 + QByteArray(18, '\0') + Le32(size);
}

inline QByteArray OneNote(quint64 size)
{
    return QByteArray("\xE4\x52\x5C\x7B\x8C\xD8\xA7\x4D\xAE\xB1\x53\x78\xD0\x29\x96\xD3", 16) + QByteArray(180, '\0')
           + Le64(size);
}

// An Outlook data file header: the 32-bit size 0x12345 at 168, the 64-bit one at 184.
inline QByteArray OutlookData(const char* client, quint32 format, quint32 clientVersion, quint8 platform,
                              quint64 size64 = 0x140000000ull)
{
    QByteArray h = QByteArray("!BDN") + Le32(0) + QByteArray(client, 2) + Le16(format) + Le16(clientVersion);
    h += QByteArray(2, char(platform));
    return h + QByteArray(168 - h.size(), '\0') + Le32(0x12345) + QByteArray(12, '\0') + Le64(size64);
}

// A Mobipocket book of 3152 bytes with its end marker, else 3148.
inline QByteArray Mobipocket(quint8 version, quint8 type, bool end)
{
    QByteArray f = QByteArray(60, 'n') + "BOOKMOBI" + QByteArray(40, '\0');
    f += QByteArray(16, '\0') + "MOBI" + Be32(232) + Be32(type) + Be32(65001) + Be32(7) + Be32(version);
    f += QByteArray(3000, 't');
    if (end)
        f += QByteArray("\xE9\x8E\x0D\x0A", 4);
    return f;
}

inline QByteArray InDesignHeader()
{
    return QByteArray("\x06\x06\xED\xF5\xD8\x1D\x46\xE5\xBD\x31\xEF\xE7\xFE\x74\xB7\x1D" "DOCUMENT", 24);
}

inline QByteArray InDesignTrailer() { return QByteArray("\x0A<?xpacket end=\"w\"?>\xFD\xCE\xDB\x70", 24); }

// Catalogue indices of the rows these tests look for.
enum {
    kDjvu = 78, kFb2 = 79, kLit = 80, kRb = 82, kDoc = 93, kXls = 96, kPpt = 99, kPst = 101, kRpt = 102, kVsd = 103,
    kOle = 105, kPdf = 106, kHtm = 113, kChm = 114, kXml = 115, kRtf = 116, kMax = 132, kMsg = 146, kOst = 148,
    kVcproj = 151, kUser = 152, kSvg = 153, kAi = 154, kPub = 158, kOne = 163, kIndd = 180, kMobi = 182, kAzw = 183,
    kAzw3 = 184, kAzw4 = 185, kPrc = 186,
};

} // namespace DocTest

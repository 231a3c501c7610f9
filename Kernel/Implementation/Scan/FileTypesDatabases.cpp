// Detect functions of the database and data-file rows. Most database files
// are made of fixed-size pages: a detector takes the size from a header field
// or walks the pages and stops at the first one that does not belong. A size
// from a header is checked against what is left of the source before it is
// reported or anything is allocated by it: a file that would run past the
// source's end is no hit. Firebird and SQLite files are followed as the scan
// passes over their pages.

#include "FileTypes.h"
#include "FileTypesBytes.h"

#include <QByteArray>

#include <cstring>

using namespace FileTypeBytes;

namespace {

enum Row : unsigned {
    kRowMdb = 5, kRowQbw = 15, kRowFmp = 30, kRowFdb = 55, kRowDb3 = 67, kRowMdf = 68, kRowBcb = 70,
    kRowFrm = 72, kRowIbd = 73, kRowMyi = 74, kRowAqd = 76,
};

bool AllZero(const QByteArray& bytes)
{
    for (char c : bytes)
        if (c != 0)
            return false;
    return true;
}

} // namespace

void FileTypes::InstallDatabaseDetectors()
{
    const struct {
        unsigned row;
        bool (FileTypes::*detect)();
    } rows[] = {
        {kRowMdb, &FileTypes::Detect_MDB}, {kRowQbw, &FileTypes::Detect_QBW}, {kRowFmp, &FileTypes::Detect_FMP},
        {kRowFdb, &FileTypes::Detect_FDB}, {kRowDb3, &FileTypes::Detect_DB3}, {kRowMdf, &FileTypes::Detect_MDF},
        {kRowFrm, &FileTypes::Detect_FRM}, {kRowIbd, &FileTypes::Detect_IBD}, {kRowMyi, &FileTypes::Detect_MYI},
        {kRowAqd, &FileTypes::Detect_AQD}, {kRowBcb, &FileTypes::Detect_BCB},
    };
    for (const auto& r : rows) {
        auto detect = r.detect;
        m_functions[r.row].detect = [detect](FileTypes& engine) { return (engine.*detect)(); };
        m_functions[r.row].builtIn = detect;
    }
    DeclareStarts(kRowMdb, {{0, 8, "\0\1\0\0Stan"}});
    DeclareStarts(kRowQbw, {{96, 4, "MAUI"}});
    DeclareStarts(kRowFmp, {{0, 8, "\0\1\0\0\0\2\0\1"}});
    DeclareStarts(kRowFdb, {{0, 4, "\x01\x00\x39\x30"}}, &FileTypes::FdbOpen);
    DeclareStarts(kRowDb3, {{0, 8, "SQLite f"}}, &FileTypes::Db3Open);
    DeclareStarts(kRowMdf, {{0, 2, "\x01\x0F"}});
    DeclareStarts(kRowFrm, {{0, 2, "\xFE\x01"}});
    // Page 0 of a tablespace carries the page number 0.
    // Page 0's checksum is not zero.
    DeclareStarts(kRowIbd, {{4, 4, "\0\0\0\0"}}, nullptr, 0, 4);
    DeclareStarts(kRowMyi, {{0, 4, "\xFE\xFE\x07\x01"}});
    DeclareStarts(kRowAqd, {{0, 2, "AQ"}});
    // Four zero bytes and the block size 512 begin the file: keyed there, it
    // shares the pairs of the keys at the first byte.
    DeclareStarts(kRowBcb, {{0, 6, "\0\0\0\0\0\x02"}});
}

void FileTypes::ResetDatabaseState()
{
    m_fdb = {kNone, 0, 0};
    m_db3 = {kNone, 0, 0};
}

// ---- Jet and ACE ----

bool FileTypes::Detect_MDB()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, "\0\1\0\0Standard", 12) != 0)
        return true;
    const quint32 version = Le32(p + 20);
    unsigned variant;
    if (memcmp(p + 12, " Jet DB\0", 8) == 0 && version <= 1)
        variant = 0;
    else if (memcmp(p + 12, " ACE DB\0", 8) == 0 && version == 2)
        variant = 1;
    else
        return true;
    const quint64 pageSize = version == 0 ? 2048 : 4096;
    QByteArray page;
    quint64 offset = pageSize;
    for (;;) {
        // The size is a 32-bit field of the found file.
        if (offset > 0xFFFFFFFFu)
            return true;
        unsigned char word[2];
        bool pastEnd = false;
        if (!ReadAt(qint64(offset), 2, word, &pastEnd))
            return false;
        if (pastEnd)
            return true;
        const quint32 type = Le16(word);
        if (type >= 0x0101 && type <= 0x010A) {
            offset += pageSize;
            continue;
        }
        if (type != 0)
            break;
        // A page of zeros belongs; one that only begins with a zero word does not.
        page.resize(int(pageSize));
        if (!ReadAt(qint64(offset), unsigned(pageSize), page.data(), &pastEnd))
            return false;
        if (pastEnd)
            return true;
        if (!AllZero(page))
            break;
        offset += pageSize;
    }
    ReportFoundFile(variant, m_currentSector, offset, nullptr);
    return true;
}

// ---- QuickBooks, FileMaker, MyISAM ----

bool FileTypes::Detect_QBW()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p + 96, "MAUI", 4) != 0)
        return true;
    const quint32 last = Le32(p + 52);
    if (Le32(p + 36) >= last)
        return true;
    const quint64 size = (quint64(last) + 1) * 1024;
    if (size > m_sourceSize - qMin(m_sourceSize, m_currentSector * m_sectorSize))
        return true;
    ReportFoundFile(0, m_currentSector, size, nullptr);
    return true;
}

bool FileTypes::Detect_FMP()
{
    static const unsigned char kHead[15] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01,
                                            0x00, 0x05, 0x00, 0x02, 0x00, 0x02, 0xC0};
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, kHead, sizeof kHead) != 0 || (p[15] != 0 && p[15] != 'H'))
        return true;
    unsigned char text[8];
    bool pastEnd = false;
    if (!ReadAt(542, sizeof text, text, &pastEnd))
        return false;
    if (pastEnd || memcmp(text, "Pro ", 4) != 0)
        return true;
    // The version: decimal digits up to a '.', which is not the first character.
    unsigned version = 0, digits = 0;
    bool dot = false;
    for (unsigned i = 4; i < sizeof text; ++i) {
        if (text[i] == '.') {
            dot = true;
            break;
        }
        if (text[i] < '0' || text[i] > '9')
            return true;
        version = version * 10 + unsigned(text[i] - '0');
        ++digits;
    }
    if (!dot || digits == 0)
        return true;
    unsigned variant;
    switch (version) {
    case 3: variant = 1; break;
    case 5: variant = 2; break;
    case 7: variant = 3; break;
    case 12: variant = 0; break;
    default: return true;
    }
    quint64 size;
    unsigned char count[4];
    if (version <= 5) {
        if (!ReadAt(2056, 2, count, &pastEnd))
            return false;
        size = (quint64(Be16(count)) + 2) * 1024;
    } else {
        if (!ReadAt(4104, 4, count, &pastEnd))
            return false;
        size = (quint64(Be32(count)) + 1) * 4096;
    }
    if (pastEnd || size > m_sourceSize - qMin(m_sourceSize, m_currentSector * m_sectorSize))
        return true;
    ReportFoundFile(variant, m_currentSector, size, nullptr);
    return true;
}

bool FileTypes::Detect_MYI()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, "\xFE\xFE\x07\x01", 4) != 0 || p[8] != 0x00 || p[9] != 0xB0 || p[10] != 0x00 || p[11] != 0x64)
        return true;
    const quint64 size = Be64(p + 60);
    if (size == 0 || size > m_sourceSize - qMin(m_sourceSize, m_currentSector * m_sectorSize))
        return true;
    ReportFoundFile(0, m_currentSector, size, nullptr);
    return true;
}

// ---- Firebird ----

bool FileTypes::Detect_FDB()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    const quint32 pageSize = Le16(p + 16);
    // A page holds at least its type, flags and checksum.
    if (Le32(p) == 0x30390001u && pageSize >= 4
        && (pageSize % m_sectorSize == 0 || m_sectorSize % pageSize == 0)) {
        if (m_fdb.startSector != kNone)
            ReportFoundFile(0, m_fdb.startSector, m_fdb.size, nullptr);
        m_fdb = {m_currentSector, pageSize, quint16(pageSize)};
    }
    if (m_fdb.startSector == kNone)
        return true;
    return WalkFdbPages();
}

// Tests the pages of the open Firebird file that begin in the current sector.
bool FileTypes::WalkFdbPages()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    const quint64 sectorStart = m_currentSector * quint64(m_sectorSize);
    for (;;) {
        const quint64 page = m_fdb.startSector * quint64(m_sectorSize) + m_fdb.size;
        if (page >= sectorStart + m_sectorSize)
            return true;
        const bool good = page >= sectorStart && p[page - sectorStart + 2] == 0x39 && p[page - sectorStart + 3] == 0x30
                          && quint64(m_fdb.size) + m_fdb.pageSize <= 0xFFFFFFFFu;
        if (!good) {
            ReportFoundFile(0, m_fdb.startSector, m_fdb.size, nullptr);
            m_fdb = {kNone, 0, 0};
            return true;
        }
        m_fdb.size += m_fdb.pageSize;
    }
}

// ---- SQLite ----

bool FileTypes::Detect_DB3()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, "SQLite format 3\0", 16) == 0 && (p[18] == 1 || p[18] == 2) && (p[19] == 1 || p[19] == 2)
        && p[21] == 64 && p[22] == 32 && p[23] == 32 && Be32(p + 44) >= 1 && Be32(p + 44) <= 4 && Be32(p + 56) >= 1
        && Be32(p + 56) <= 3) {
        m_db3 = {kNone, 0, 0};
        const quint32 pageSize = Be16(p + 16);
        bool listed = false;
        for (quint32 size = 512; size <= 32768; size *= 2)
            listed = listed || pageSize == size;
        if (!listed || pageSize < m_sectorSize || pageSize % m_sectorSize != 0)
            return true;
        const quint32 pages = Be32(p + 28);
        if (pages != 0 && Be32(p + 92) == Be32(p + 24)) {
            const quint64 size = quint64(pageSize) * pages;
            if (size <= m_sourceSize - qMin(m_sourceSize, m_currentSector * m_sectorSize))
                ReportFoundFile(0, m_currentSector, size, nullptr);
            return true;
        }
        // The walk starts at the second page, with or without a freelist.
        const quint16 perPage = quint16(pageSize / m_sectorSize);
        m_db3 = {m_currentSector, m_currentSector + perPage, perPage};
        return true;
    }
    if (m_db3.startSector == kNone)
        return true;
    if (m_currentSector > m_db3.nextSector) {
        m_db3 = {kNone, 0, 0};
        return true;
    }
    if (m_currentSector < m_db3.nextSector)
        return true;
    // A b-tree page: interior or leaf, of an index or a table.
    if (p[0] == 2 || p[0] == 5 || p[0] == 10 || p[0] == 13) {
        m_db3.nextSector += m_db3.sectorsPerPage;
        return true;
    }
    ReportFoundFile(0, m_db3.startSector, (m_currentSector - m_db3.startSector) * m_sectorSize, nullptr);
    m_db3 = {kNone, 0, 0};
    return true;
}

// ---- SQL Server ----

bool FileTypes::Detect_MDF()
{
    const quint64 kPage = 8192;
    const unsigned kInterval = 8088;
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (Le16(p) != 0x0F01 || Le32(p + 32) != 0)
        return true;
    auto isPfs = [](Bytes h, quint64 number) {
        return Le16(h) == 0x0B01 && Le16(h + 30) == 8188 && Le32(h + 32) == number;
    };
    unsigned char header[36];
    bool pastEnd = false;
    if (!ReadAt(qint64(kPage), sizeof header, header, &pastEnd))
        return false;
    if (pastEnd || !isPfs(header, 1))
        return true;
    QByteArray allocation(int(kInterval), '\0');
    if (!ReadAt(qint64(kPage + 100), kInterval, allocation.data(), &pastEnd))
        return false;
    if (pastEnd || allocation.at(0) == 0 || allocation.at(1) == 0)
        return true;
    // The last page of the interval that its free space page marks allocated:
    // pages after it count for nothing, and are not read.
    auto lastAllocated = [&]() {
        unsigned last = 0;
        for (unsigned i = kInterval; i-- > 0;)
            if (quint8(allocation[int(i)]) & 0x40) {
                last = i;
                break;
            }
        return last;
    };
    unsigned last = lastAllocated();
    const quint64 pages = (m_sourceSize - qMin(m_sourceSize, m_currentSector * m_sectorSize)) / kPage;
    quint64 highest = 1;
    unsigned accepted = 2;
    for (quint64 number = 2;; ++number) {
        const unsigned index = unsigned(number % kInterval);
        if (index != 0 && (index > last || !(quint8(allocation[int(index)]) & 0x40))) {
            // An unallocated page ends the walk only where the source ends.
            if (number >= pages)
                break;
            if (index > last)
                number += kInterval - 1 - index;
            continue;
        }
        if (!ReadAt(qint64(number * kPage), sizeof header, header, &pastEnd))
            return false;
        // The source's end ends the walk like a page that does not belong.
        if (pastEnd)
            break;
        if (number % kInterval == 0) {
            if (!isPfs(header, number))
                break;
            if (!ReadAt(qint64(number * kPage + 100), kInterval, allocation.data(), &pastEnd))
                return false;
            if (pastEnd || allocation.at(0) == 0)
                return true;
            last = lastAllocated();
        }
        const bool allocated = quint8(allocation[int(number % kInterval)]) & 0x40;
        if (!allocated || Le16(header) == 0)
            continue;
        if (Le32(header + 32) != number) {
            if (accepted < 8)
                return true;
            break;
        }
        ++accepted;
        highest = number;
    }
    ReportFoundFile(0, m_currentSector, kPage * (highest + 1), nullptr);
    return true;
}

// ---- MySQL table definitions ----

bool FileTypes::Detect_FRM()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    const quint32 block = Le16(p + 6), fileLength = Le32(p + 10), forms = Le16(p + 68) * 256;
    if (Le16(p) != 0x01FE || block == 0 || fileLength % block != 0 || Le16(p + 64) != 0x2F2F
        || forms < 2 * block || forms >= fileLength)
        return true;
    unsigned char head[256];
    bool pastEnd = false;
    if (!ReadAt(qint64(forms), sizeof head, head, &pastEnd))
        return false;
    const quint32 length = Le16(head);
    if (pastEnd || length <= 287 || Le16(head + 2) < length)
        return true;
    // The block is read whole only when the source holds it.
    if (quint64(forms) + length > m_sourceSize - qMin(m_sourceSize, m_currentSector * m_sectorSize))
        return true;
    QByteArray bytes(int(length), '\0');
    if (!ReadAt(qint64(forms), length, bytes.data(), &pastEnd))
        return false;
    if (pastEnd)
        return true;
    Bytes b = reinterpret_cast<Bytes>(bytes.constData());
    const quint32 screens = Le16(b + 256), fields = Le16(b + 258);
    QVector<QByteArray> names;
    quint32 at = 288;
    for (quint32 s = 0; s < screens; ++s) {
        if (at + 4 > length)
            return true;
        const quint32 screenLength = Le16(b + at);
        if (screenLength <= 3 || at + screenLength > length || b[at + 2] != b[at + 3] + 1)
            return true;
        const quint32 entries = b[at + 2], screenEnd = at + screenLength;
        quint32 entry = at + 4;
        for (quint32 i = 0; i < entries; ++i) {
            if (entry + 3 > screenEnd)
                return true;
            const quint32 nameLength = b[entry + 2];
            if ((i > 0 && Le16(b + entry) != i + 3) || nameLength == 0 || entry + 3 + nameLength > screenEnd
                || b[entry + 3 + nameLength - 1] != 0)
                return true;
            if (i > 0) {
                if (quint32(names.size()) == fields)
                    return true;
                names.append(QByteArray(reinterpret_cast<const char*>(b + entry + 3), int(nameLength - 1)));
            }
            entry += nameLength + 3;
        }
        at = screenEnd;
    }
    if (quint32(names.size()) != fields)
        return true;
    QByteArray expected(1, char(0xFF));
    for (const QByteArray& name : names)
        expected += name + char(0xFF);
    if (names.isEmpty())
        expected += char(0xFF);
    QByteArray actual(expected.size(), '\0');
    if (!ReadAt(qint64(forms) + at + 17 * qint64(fields), unsigned(actual.size()), actual.data(), &pastEnd))
        return false;
    if (pastEnd || actual != expected || fileLength < forms + length)
        return true;
    ReportFoundFile(0, m_currentSector, quint64(forms) + length, nullptr);
    return true;
}

// ---- InnoDB ----

bool FileTypes::Detect_IBD()
{
    const quint64 kPage = 16384;
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    const quint64 size = quint64(Be16(p + 48)) * kPage;
    // Page 0 is no page of zeros: it names the size.
    if (Le32(p) == 0 || Be32(p + 4) != 0 || size <= 65535)
        return true;
    if (size > m_sourceSize - qMin(m_sourceSize, m_currentSector * m_sectorSize))
        return true;
    QByteArray buffer(int(kPage), '\0');
    Bytes page = reinterpret_cast<Bytes>(buffer.constData());
    for (quint64 index = 0; index * kPage < size; ++index) {
        bool pastEnd = false;
        if (!ReadAt(qint64(index * kPage), unsigned(kPage), buffer.data(), &pastEnd))
            return false;
        if (pastEnd)
            return true;
        const quint32 first = Le32(page);
        const bool own = first != 0 && first == Le32(page + 16376) && Le32(page + 16380) == Le32(page + 20)
                         && Be32(page + 4) == index;
        if (!own && !AllZero(buffer)) {
            // Page 0 must be the tablespace's own.
            if (index == 0)
                return true;
            break;
        }
        if (index >= 1 && Be16(page + 40) != 0xFFFF && Be16(page + 40) > 0x3FF0)
            return true;
    }
    ReportFoundFile(0, m_currentSector, size, nullptr);
    return true;
}

// ---- Ancestral Quest ----

bool FileTypes::Detect_AQD()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, "AQ", 2) != 0 || memcmp(p + 4, "100\0", 4) != 0)
        return true;
    const bool v35 = memcmp(p + 8, "3500", 4) == 0;
    if (!v35 && memcmp(p + 8, "3600", 4) != 0)
        return true;
    auto isMark = [v35](Bytes m) {
        return v35 ? memcmp(m, "\0\0\0\0\x41", 5) == 0 && m[6] == 0xFF && m[7] == 0xFF
                   : memcmp(m, "\0\0\x41", 3) == 0 && memcmp(m + 4, "\xFF\xFF\0\0", 4) == 0;
    };
    quint64 reads = 0;
    for (quint64 at = 26616;; at += 8192) {
        unsigned char mark[8];
        bool pastEnd = false;
        if (!ReadAt(qint64(at), sizeof mark, mark, &pastEnd))
            return false;
        if (pastEnd)
            return true;
        ++reads;
        if (!isMark(mark))
            break;
    }
    if (reads > 1)
        ReportFoundFile(0, m_currentSector, 8192 * reads + 10240, nullptr);
    return true;
}

// ---- Bestcase ----

bool FileTypes::Detect_BCB()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    const quint32 size = Le32(p + 6);
    if (Le32(p) != 0 || Le16(p + 4) != 512 || size % 256 != 0 || size < 512 || Le32(p + 10) != size
        || memcmp(p + 14, "tOpS", 4) != 0)
        return true;
    if (size > m_sourceSize - qMin(m_sourceSize, m_currentSector * m_sectorSize))
        return true;
    for (int region = 0; region < 60; ++region) {
        const quint64 start = (quint64(Le32(p + 32 + 4 * region)) + 2) * 256;
        const quint64 end = (quint64(Le32(p + 272 + 4 * region)) + 2) * 256;
        if (end < start || end > size)
            return true;
        for (quint64 record = start; record < end;) {
            unsigned char head[6];
            bool pastEnd = false;
            if (!ReadAt(qint64(record), sizeof head, head, &pastEnd))
                return false;
            const quint32 length = Le16(head + 4);
            if (pastEnd || Le32(head) != record || length == 0 || record + length > end)
                return true;
            record = (record + length + 255) / 256 * 256;
        }
    }
    ReportFoundFile(0, m_currentSector, size, nullptr);
    return true;
}

// Detect functions of the file-system record, disk image and design rows:
// loose NTFS file and index records, FAT directory clusters, ISO 9660 images,
// VHDX and VirtualBox disks, binary STL, AutoCAD drawings, 3D Studio scenes,
// ASCII DXF and EPS files with a binary header. Tables and maps whose length
// comes from a header are weighed against the source before they are read,
// so a damaged header never makes the scan allocate what the source cannot
// hold.

#include "FileTypes.h"
#include "FileTypesBytes.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace FileTypeBytes;

namespace {

// The header text of a binary STL: printable bytes up to a zero byte, at most
// 80; *length of them. False when a control character comes first. Every
// sector is asked, so 16 bytes are looked at a time where the processor can.
bool StlHeaderText(Bytes p, unsigned* length)
{
#if defined(__SSE2__)
    const __m128i control = _mm_set1_epi8(0x1F);
    for (unsigned at = 0; at < 80; at += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const unsigned low = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(x, control), control)));
        if (low == 0)
            continue;
        const unsigned first = unsigned(__builtin_ctz(low));
        if (p[at + first] != 0)
            return false;
        *length = at + first;
        return true;
    }
    *length = 80;
    return true;
#else
    unsigned n = 0;
    for (; n < 80 && p[n] != 0; ++n)
        if (p[n] < 0x20)
            return false;
    *length = n;
    return true;
#endif
}

bool ContainsSolid(Bytes p, unsigned length)
{
    for (unsigned at = 0; at + 5 <= length;) {
        const void* s = memchr(p + at, 's', length - 4 - at);
        if (!s)
            return false;
        at = unsigned(static_cast<Bytes>(s) - p);
        if (memcmp(p + at, "solid", 5) == 0)
            return true;
        ++at;
    }
    return false;
}

const unsigned kNoType = ~0u;

enum Row : unsigned {
    kRowIso = 51, kRowStl = 52, kRowDwg = 53, kRowA3d = 57, kRowDxf = 58, kRowEps = 59, kRowNtf = 63,
    kRowFat = 65, kRowVhd = 69, kRowVdi = 71,
};

const quint64 kMiB = 1024 * 1024;
const unsigned kRecordBuffer = 64 * 1024;

// Puts the saved values of an update sequence back in place of the sequence
// number at the end of each 512-byte block; false when a block does not end
// with the sequence number (a torn or foreign record).
bool ApplyUpdateSequence(unsigned char* record, unsigned offset, unsigned count)
{
    const quint32 number = Le16(record + offset);
    for (unsigned i = 1; i < count; ++i) {
        unsigned char* last = record + i * 512 - 2;
        if (Le16(last) != number)
            return false;
        memcpy(last, record + offset + 2 * i, 2);
    }
    return true;
}

// Both-endian fields of ISO 9660: the little-endian half followed by the big-endian one.
bool Both16(Bytes p, quint32* value)
{
    *value = Le16(p);
    return *value == Be16(p + 2);
}
bool Both32(Bytes p, quint32* value)
{
    *value = Le32(p);
    return *value == Be32(p + 4);
}

bool IsoDirectoryIsRoot(Bytes record)
{
    return record[0] == 34 && record[1] == 0 && record[25] == 2 && record[32] == 1 && record[33] == 0;
}

// The File Parameters item of a VHDX metadata table, as its GUID stands on disk.
const unsigned char kFileParameters[16] = {0x37, 0x67, 0xA1, 0xCA, 0x36, 0xFA, 0x43, 0x4D,
                                           0xB3, 0xB6, 0x33, 0xF0, 0xAA, 0x44, 0xE7, 0x6B};

const char kVdiText[] = "<<< Oracle VM VirtualBox Disk Image >>>\n";

struct DwgSentinel {
    unsigned char start[16];
    unsigned extra;
    unsigned char end[16];
};
const DwgSentinel kDwgSentinels[] = {
    {{0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9, 0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F},
     2,
     {0x30, 0x84, 0xE0, 0xDC, 0x02, 0x21, 0xC7, 0x56, 0xA0, 0x83, 0x97, 0x47, 0xB1, 0x92, 0xCC, 0xA0}},
    {{0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5, 0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A},
     2,
     {0x72, 0x5E, 0x3B, 0x47, 0x3B, 0x56, 0x07, 0x3A, 0x3F, 0x23, 0x0B, 0xA0, 0x18, 0x30, 0x49, 0x75}},
    {{0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28, 0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B},
     0,
     {0xE0, 0xDA, 0x92, 0xF8, 0x2B, 0xC9, 0xD7, 0xD7, 0x62, 0xA8, 0x35, 0xC0, 0x62, 0xBB, 0xEF, 0xD4}},
};

// A FAT directory sector: 1 when it holds entries, 0 when it ends the
// directory before it, -1 when it does not look like directory entries.
int FatDirectorySector(Bytes sector, unsigned size)
{
    if (sector[0] == 0)
        return 0;
    bool ended = false;
    for (unsigned at = 0; at + 32 <= size; at += 32) {
        Bytes e = sector + at;
        if (ended) {
            for (unsigned i = 0; i < 32; ++i)
                if (e[i] != 0)
                    return -1;
            continue;
        }
        if (e[0] == 0) {
            ended = true;
            continue;
        }
        const unsigned attributes = e[11];
        if (attributes == 0x0F) {
            if (Le16(e + 26) != 0 || e[12] != 0)
                return -1;
            if (e[0] != 0xE5 && (e[0] & 0xBF) > 20)
                return -1;
            continue;
        }
        for (unsigned i = 0; i < 11; ++i)
            if (e[i] < 0x20)
                return -1;
        if (attributes >= 0x40)
            return -1;
        // A folder holds no size: one with a size is no entry of a directory.
        if ((attributes & 0x10) && e[0] != 0xE5 && Le32(e + 28) != 0)
            return 0;
    }
    return 1;
}

// An ASCII DXF begins with a group code line: blanks, digits and blanks,
// then CR LF; its code is a comment's 999 or a section's 0, leading zeros
// allowed. Its first two bytes are one of these pairs: a blank and a blank,
// a 0 or a 9; a 0 and a 0, a 9, a blank or the CR; or 99.
std::vector<FileTypes::StartKey> DxfStartKeys()
{
    static const FileTypes::PairKeys blank(0, " ", " 09"), zero(0, "0", "09 \r"), nine(0, "9", "9");
    std::vector<FileTypes::StartKey> keys = blank.keys;
    keys.insert(keys.end(), zero.keys.begin(), zero.keys.end());
    keys.insert(keys.end(), nine.keys.begin(), nine.keys.end());
    return keys;
}

} // namespace

void FileTypes::InstallRecordDetectors()
{
    const struct {
        unsigned row;
        bool (FileTypes::*detect)();
    } rows[] = {
        {kRowNtf, &FileTypes::Detect_NTF}, {kRowFat, &FileTypes::Detect_FAT}, {kRowIso, &FileTypes::Detect_ISO},
        {kRowVhd, &FileTypes::Detect_VHD}, {kRowVdi, &FileTypes::Detect_VDI}, {kRowStl, &FileTypes::Detect_STL},
        {kRowDwg, &FileTypes::Detect_DWG}, {kRowA3d, &FileTypes::Detect_A3D}, {kRowDxf, &FileTypes::Detect_DXF},
        {kRowEps, &FileTypes::Detect_EPS},
    };
    for (const auto& r : rows) {
        auto detect = r.detect;
        m_functions[r.row].detect = [detect](FileTypes& engine) { return (engine.*detect)(); };
        m_functions[r.row].builtIn = detect;
    }
    // The bytes each kind starts with; STL has none and is offered every sector.
    // A binary file's header text holds "solid" within its 80 bytes.
    DeclareContent(kRowStl, "soli", 0, 75, &FileTypes::StlOpen);
    DeclareStarts(kRowNtf, {{0, 4, "FILE"}, {0, 4, "INDX"}});
    DeclareStarts(kRowFat, {{0, 8, ".       "}});
    DeclareStarts(kRowIso, {{1, 5, "CD001"}});
    DeclareStarts(kRowVhd, {{0, 8, "vhdxfile"}});
    DeclareStarts(kRowVdi, {{0, 8, kVdiText}});
    DeclareStarts(kRowDwg, {{0, 4, "AC10"}});
    DeclareStarts(kRowA3d, {{0, 2, "MM"}});
    DeclareStarts(kRowDxf, DxfStartKeys());
    DeclareStarts(kRowEps, {{0, 4, "\xC5\xD0\xD3\xC6"}});
}

void FileTypes::ResetRecordState()
{
    m_isoLastSector = kNone;
    m_stl = {kNone, 0, 0};
    m_stlLastSector = kNone;
}

// ---- NTFS records ----

bool FileTypes::Detect_NTF()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    const bool file = memcmp(p, "FILE", 4) == 0;
    if (!file && memcmp(p, "INDX", 4) != 0)
        return true;
    const unsigned ss = m_sectorSize;
    const quint32 o = Le16(p + 4), c = Le16(p + 6);
    quint64 recordSize = 0;
    quint32 walkFrom = 0, used = 0;
    if (file) {
        const quint32 allocated = Le32(p + 28), u = Le32(p + 24), f = Le16(p + 20);
        if (allocated % ss != 0 || u > allocated || o <= 47 || c <= 1 || u < 2 * c + o
            || quint64(allocated) != quint64(c - 1) * 512 || f < 2 * c + o || u < f + 4)
            return true;
        recordSize = allocated;
        walkFrom = f;
        used = u;
    } else {
        const quint64 allocated = Le32(p + 32), u = Le32(p + 28), e = Le32(p + 24);
        if ((allocated + 24) % ss != 0 || u > allocated || o <= 39 || c <= 1 || u + 24 < 2 * c + o
            || quint64(c - 1) * 512 != allocated + 24 || e + 24 < 2 * c + o || u < e + 8)
            return true;
        recordSize = allocated + 24;
        walkFrom = quint32(e + 24);
        used = quint32(u);
    }
    if (recordSize > kRecordBuffer || 2 * c + o > recordSize)
        return true;
    std::vector<unsigned char> record(kRecordBuffer);
    bool pastEnd = false;
    if (!ReadAt(0, unsigned(recordSize), record.data(), &pastEnd))
        return false;
    if (pastEnd || !ApplyUpdateSequence(record.data(), o, c))
        return true;
    Bytes r = record.data();
    const quint64 size = recordSize;

    if (file) {
        // Attributes follow one another up to the end marker.
        quint64 at = walkFrom;
        for (unsigned walked = 0;; ++walked) {
            if (at + 4 > size)
                return true;
            const quint32 type = Le32(r + at);
            if (type == 0xFFFFFFFFu) {
                if (walked == 0)
                    return true;
                break;
            }
            if (at + 9 > size)
                return true;
            const quint32 length = Le32(r + at + 4);
            if (length == 0)
                break;
            if (at + length > quint64(used) + 4 || r[at + 8] > 1)
                return true;
            at += length;
        }
        ReportFoundFile(0, m_currentSector, size, nullptr);
        return true;
    }
    // Index entries up to the one without a file reference.
    quint64 at = walkFrom;
    for (;;) {
        if (at + 10 > size)
            return true;
        static const unsigned char kZero[8] = {};
        if (memcmp(r + at, kZero, 8) == 0)
            break;
        const quint32 length = Le16(r + at + 8);
        if (length == 0 || at + length > quint64(used) + 34)
            return true;
        at += length;
    }
    ReportFoundFile(1, m_currentSector, size, nullptr);
    return true;
}

// ---- FAT directories ----

bool FileTypes::Detect_FAT()
{
    const unsigned ss = m_sectorSize;
    if (ss < 32 || ss % 32 != 0)
        return true;
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, ".          ", 11) != 0 || memcmp(p + 32, "..         ", 11) != 0)
        return true;
    std::vector<unsigned char> sector(ss);
    quint64 accepted = 0;
    for (;;) {
        bool pastEnd = false;
        if (!ReadAt(qint64(accepted * ss), ss, sector.data(), &pastEnd))
            return false;
        // The source's end ends the directory as any other sector would.
        if (pastEnd || FatDirectorySector(sector.data(), ss) != 1)
            break;
        ++accepted;
    }
    if (accepted != 0)
        ReportFoundFile(0, m_currentSector, accepted * ss, nullptr);
    return true;
}

// ---- ISO 9660 images ----

unsigned FileTypes::CheckIsoVolumeDescriptor(const unsigned char* d)
{
    if (memcmp(d + 1, "CD001", 5) != 0 || d[6] != 1)
        return kNoType;
    const unsigned type = d[0];
    if (type != 1 && type != 2)
        return type;
    quint32 spaceSize = 0, setSize = 0, sequence = 0, blockSize = 0, pathTable = 0;
    if (!Both32(d + 80, &spaceSize) || spaceSize <= 20 || !Both16(d + 120, &setSize) || setSize != 1
        || !Both16(d + 124, &sequence) || sequence != 1 || !Both16(d + 128, &blockSize) || blockSize != 2048
        || !Both32(d + 132, &pathTable) || pathTable < 10)
        return kNoType;
    // The path table locations: the optional ones, when given, stand in both byte orders.
    bool anyTable = false;
    for (unsigned at = 140; at <= 152; at += 2)
        anyTable = anyTable || Le16(d + at) != 0;
    if (anyTable) {
        for (unsigned at : {144u, 152u}) {
            const quint32 a = Le16(d + at), b = Le16(d + at + 2);
            if (a != 0 && b != 0 && a != (((b & 0xFF) << 8) | (b >> 8)))
                return kNoType;
        }
    } else if (Le16(d + 154) == 0) {
        return kNoType;
    }
    Bytes root = d + 156;
    quint32 extent = 0, length = 0;
    if (!IsoDirectoryIsRoot(root) || !Both32(root + 2, &extent) || extent < 18 || extent >= spaceSize
        || !Both32(root + 10, &length) || length == 0)
        return kNoType;
    return type;
}

bool FileTypes::Detect_ISO()
{
    const unsigned ss = m_sectorSize;
    if (ss < 512 || (2048 % ss != 0 && ss % 2048 != 0))
        return true;
    if (m_isoLastSector != kNone && m_currentSector <= m_isoLastSector)
        return true;
    const quint64 offset = m_currentSector * ss;
    if (offset < 32768)
        return true;
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p + 1, "CD001", 5) != 0 || (p[0] != 1 && p[0] != 2))
        return true;
    QByteArray descriptors(16 * 2048, '\0');
    unsigned char* d = reinterpret_cast<unsigned char*>(descriptors.data());
    bool pastEnd = false;
    if (!ReadAt(0, 2048, d, &pastEnd))
        return false;
    if (pastEnd)
        return true;
    const unsigned first = CheckIsoVolumeDescriptor(d);
    if (first != 1 && first != 2)
        return true;
    m_isoLastSector = m_currentSector;
    Bytes primary = first == 1 ? d : nullptr;
    Bytes supplementary = first == 2 ? d : nullptr;
    bool terminated = false;
    for (unsigned i = 1; i < 16 && !terminated; ++i) {
        unsigned char* next = d + i * 2048;
        if (!ReadAt(qint64(i) * 2048, 2048, next, &pastEnd))
            return false;
        if (pastEnd)
            return true;
        const unsigned type = CheckIsoVolumeDescriptor(next);
        if (type == 1 || type == 2) {
            Bytes& slot = type == 1 ? primary : supplementary;
            if (slot)
                return true;
            slot = next;
        } else if (type == 255) {
            m_isoLastSector = m_currentSector + quint64(i + 1) * 2048 / ss - 1;
            terminated = true;
        }
    }
    if (!terminated)
        return true;
    if (primary && supplementary && Le32(primary + 80) != Le32(supplementary + 80))
        return true;
    // Each descriptor's root directory begins with its own "." record.
    for (Bytes descriptor : {primary, supplementary}) {
        if (!descriptor)
            continue;
        Bytes root = descriptor + 156;
        unsigned char record[34];
        const qint64 at = qint64(Le32(root + 2)) * 2048 - 32768;
        if (!ReadAt(at, 34, record, &pastEnd))
            return false;
        if (pastEnd || !IsoDirectoryIsRoot(record) || memcmp(record + 2, root + 2, 16) != 0
            || memcmp(record + 28, root + 28, 4) != 0)
            return true;
    }
    Bytes described = primary ? primary : supplementary;
    ReportFoundFile(0, m_currentSector - 32768 / ss, quint64(2048) * Le32(described + 80), nullptr);
    return true;
}

// ---- VHDX ----

// One region of a VHDX region table: a metadata table gives the block size,
// any other region is read as a block allocation table. valid false: the
// region gives no hit.
bool FileTypes::WalkVhdxRegion(quint64 offset, quint32 length, quint32* blockSize, bool* metadata,
                               quint64* highestPayload, bool* valid)
{
    *valid = false;
    *metadata = false;
    // The whole region must lie in the source before any of it is read.
    const quint64 start = m_currentSector * m_sectorSize;
    if (offset > m_sourceSize - qMin(m_sourceSize, start) || length > m_sourceSize - start - offset)
        return true;
    unsigned char head[32];
    bool pastEnd = false;
    if (!ReadAt(qint64(offset), 32, head, &pastEnd))
        return false;
    if (pastEnd)
        return true;
    if (memcmp(head, "metadata", 8) == 0 && Le16(head + 8) == 0 && Le16(head + 10) != 0) {
        *metadata = true;
        const unsigned count = qMin<unsigned>(Le16(head + 10), 2047);
        std::vector<unsigned char> entries(size_t(count) * 32);
        if (!ReadAt(qint64(offset + 32), unsigned(entries.size()), entries.data(), &pastEnd))
            return false;
        if (pastEnd)
            return true;
        for (unsigned i = 0; i < count; ++i) {
            Bytes e = entries.data() + i * 32;
            if (memcmp(e, kFileParameters, 16) != 0 || Le32(e + 16) < 64 || Le32(e + 20) != 8)
                continue;
            unsigned char parameters[4];
            if (!ReadAt(qint64(offset + Le32(e + 16)), 4, parameters, &pastEnd))
                return false;
            if (pastEnd)
                return true;
            *blockSize = Le32(parameters);
            *valid = true;
            return true;
        }
        return true;
    }
    // The allocation table in pieces: its length is the header's word only.
    const unsigned kPiece = 1024 * 1024;
    std::vector<unsigned char> piece(qMin<quint64>(kPiece, length));
    for (quint64 done = 0; done < length; done += kPiece) {
        const unsigned n = unsigned(qMin<quint64>(kPiece, length - done));
        if (!ReadAt(qint64(offset + done), n, piece.data(), &pastEnd))
            return false;
        if (pastEnd)
            return true;
        for (unsigned at = 0; at + 8 <= n; at += 8) {
            const quint64 entry = Le64(piece.data() + at);
            const quint64 state = entry & 0xFFFFF;
            if (state <= 3) {
                if (entry > 0xFFFFF)
                    return true;
            } else if (state == 6 || state == 7) {
                *highestPayload = qMax(*highestPayload, entry & ~quint64(0xFFFFF));
            } else {
                return true;
            }
        }
    }
    *valid = true;
    return true;
}

bool FileTypes::Detect_VHD()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, "vhdxfile", 8) != 0)
        return true;
    bool pastEnd = false;
    unsigned char header[80];
    quint64 end = 0;
    bool headerFound = false;
    for (qint64 at : {qint64(64 * 1024), qint64(128 * 1024)}) {
        if (!ReadAt(at, sizeof header, header, &pastEnd))
            return false;
        if (pastEnd)
            return true;
        if (memcmp(header, "head", 4) != 0)
            continue;
        const quint64 logLength = Le32(header + 68), logOffset = Le64(header + 72);
        if (Le16(header + 64) != 0 || Le16(header + 66) != 1 || logLength % kMiB != 0 || logOffset == 0
            || logOffset % kMiB != 0)
            continue;
        end = logOffset + logLength;
        headerFound = true;
        break;
    }
    if (!headerFound)
        return true;
    std::vector<unsigned char> table(64 * 1024);
    bool tableFound = false;
    for (qint64 at : {qint64(192 * 1024), qint64(256 * 1024)}) {
        if (!ReadAt(at, unsigned(table.size()), table.data(), &pastEnd))
            return false;
        if (pastEnd)
            return true;
        if (memcmp(table.data(), "regi", 4) == 0 && Le32(table.data() + 12) == 0) {
            tableFound = true;
            break;
        }
    }
    if (!tableFound)
        return true;
    const unsigned count = qMin<unsigned>(Le32(table.data() + 8), 2047);
    quint32 blockSize = 0;
    quint64 highestPayload = 0;
    for (unsigned i = 0; i < count; ++i) {
        Bytes e = table.data() + 16 + i * 32;
        const quint64 offset = Le64(e + 16);
        const quint32 length = Le32(e + 24);
        if (offset == 0 || offset % kMiB != 0 || length % kMiB != 0)
            continue;
        if (Le32(e + 28) & 1)
            end = qMax(end, offset + length);
        bool metadata = false, valid = false;
        if (!WalkVhdxRegion(offset, length, &blockSize, &metadata, &highestPayload, &valid))
            return false;
        if (!valid)
            return true;
    }
    quint64 size = end;
    if (blockSize != 0 && highestPayload != 0 && highestPayload + blockSize > end)
        size = highestPayload + blockSize;
    if (size != 0)
        ReportFoundFile(0, m_currentSector, size, nullptr);
    return true;
}

// ---- VirtualBox images ----

bool FileTypes::Detect_VDI()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    const unsigned textLength = sizeof kVdiText - 1;
    if (m_sectorSize < 392 || memcmp(p, kVdiText, textLength + 1) != 0)
        return true;
    const quint32 map = Le32(p + 340), data = Le32(p + 344), blocks = Le32(p + 384), blockSize = Le32(p + 376),
                  allocated = Le32(p + 388);
    if (map < 512 || data <= map || (data - map) % 4 != 0 || blocks == 0 || data - map < quint64(blocks) * 4
        || blockSize == 0 || allocated > blocks)
        return true;
    const quint64 start = m_currentSector * m_sectorSize;
    // A map that would reach past the source counts as unallocated: it is never read, nor made room for.
    if (blocks <= 262144 && start + map + quint64(blocks) * 4 <= m_sourceSize) {
        std::vector<unsigned char> bytes(size_t(blocks) * 4);
        bool pastEnd = false;
        if (!ReadAt(qint64(map), unsigned(bytes.size()), bytes.data(), &pastEnd))
            return false;
        if (!pastEnd) {
            std::vector<quint32> used;
            for (quint32 i = 0; i < blocks; ++i) {
                const quint32 entry = Le32(bytes.data() + 4 * i);
                if (entry != 0xFFFFFFFFu)
                    used.push_back(entry);
            }
            std::sort(used.begin(), used.end());
            if (std::adjacent_find(used.begin(), used.end()) != used.end())
                return true;
            if (!used.empty() && used.back() >= allocated)
                return true;
        }
    }
    ReportFoundFile(0, m_currentSector, quint64(blockSize) * allocated + data, nullptr);
    return true;
}

// ---- Binary STL ----

// Steps the open candidate over the triangles that end in the current sector.
bool FileTypes::StepStlCandidate()
{
    const qint64 ss = m_sectorSize;
    Bytes window = reinterpret_cast<Bytes>(PreviousBytes());
    const qint64 sectorStart = qint64(m_currentSector - m_stl.startSector) * ss;
    for (;;) {
        const qint64 at = qint64(m_stl.next) - sectorStart;
        if (at + 50 > ss)
            return true;
        // Before the previous sector: the scan skipped what lay between.
        if (at < -ss) {
            m_stl.startSector = kNone;
            return true;
        }
        Bytes record = window + ss + at;
        if (Le16(record + 48) != 0) {
            m_stl.startSector = kNone;
            return true;
        }
        if (--m_stl.left == 0) {
            const quint64 start = m_stl.startSector;
            m_stl.startSector = kNone;
            ReportFoundFile(0, start, quint64(m_stl.next) + 50, nullptr);
            return true;
        }
        m_stl.next += 50;
    }
}

bool FileTypes::Detect_STL()
{
    const unsigned ss = m_sectorSize;
    if (ss <= 83)
        return true;
    // After a gap the previous sector's bytes are not the file's.
    if (m_stl.startSector != kNone && m_currentSector != m_stlLastSector + 1)
        m_stl.startSector = kNone;
    m_stlLastSector = m_currentSector;
    if (m_stl.startSector != kNone)
        StepStlCandidate();
    if (m_stl.startSector != kNone)
        return true;
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    unsigned length = 0;
    if (!StlHeaderText(p, &length) || length <= 4 || !ContainsSolid(p, length))
        return true;
    const quint32 triangles = Le32(p + 80);
    // No triangles, or more than the source can hold from here: nothing to follow.
    const quint64 room = m_sourceSize - qMin(m_sourceSize, m_currentSector * ss);
    if (triangles == 0 || 84 + quint64(triangles) * 50 > room)
        return true;
    m_stl = {m_currentSector, 84, triangles};
    StepStlCandidate();
    return true;
}

// ---- AutoCAD drawings ----

bool FileTypes::Detect_DWG()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, "AC10", 4) != 0 || (p[4] >> 4) != 3 || (p[5] >> 4) != 3 || p[6] != 0 || p[7] != 0 || p[8] != 0
        || p[9] != 0 || p[10] != 0 || (p[12] != 0 && p[12] != 1 && p[12] != 3))
        return true;
    const unsigned version = (p[4] & 0xF) * 10 + (p[5] & 0xF);
    static const unsigned kVersions[] = {12, 14, 15, 18, 21, 24, 27};
    if (std::find(std::begin(kVersions), std::end(kVersions), version) == std::end(kVersions))
        return true;
    bool pastEnd = false;
    quint64 end = 0;
    // Sections that stand between their sentinels, one after another.
    for (quint64 at = Le32(p + 13);;) {
        unsigned char head[20];
        if (!ReadAt(qint64(at), 16, head, &pastEnd))
            return false;
        // Nothing after the last section: the walk ends there.
        if (pastEnd)
            break;
        const DwgSentinel* sentinel = nullptr;
        for (const DwgSentinel& s : kDwgSentinels)
            if (memcmp(head, s.start, 16) == 0)
                sentinel = &s;
        if (!sentinel)
            break;
        if (!ReadAt(qint64(at) + 16, 4, head + 16, &pastEnd))
            return false;
        if (pastEnd)
            return true;
        const quint64 closing = at + 20 + Le32(head + 16) + sentinel->extra;
        unsigned char tail[16];
        if (!ReadAt(qint64(closing), sizeof tail, tail, &pastEnd))
            return false;
        if (pastEnd || memcmp(tail, sentinel->end, 16) != 0)
            return true;
        at = closing + 16;
        end = at;
    }
    if (version <= 15) {
        const quint32 count = Le32(p + 21);
        if (count >= 1 && count <= 512) {
            std::vector<unsigned char> bytes(size_t(count) * 9);
            if (!ReadAt(25, unsigned(bytes.size()), bytes.data(), &pastEnd))
                return false;
            if (pastEnd)
                return true;
            std::vector<std::pair<quint64, quint64>> records;
            for (quint32 i = 0; i < count; ++i)
                records.emplace_back(Le32(bytes.data() + 9 * i + 1), Le32(bytes.data() + 9 * i + 5));
            std::sort(records.begin(), records.end());
            bool overlap = false;
            for (size_t i = 0; i + 1 < records.size(); ++i)
                overlap = overlap || records[i].first + records[i].second > records[i + 1].first;
            if (!overlap)
                end = qMax(end, records.back().first + records.back().second);
        }
    }
    if (end != 0)
        ReportFoundFile(0, m_currentSector, end, nullptr);
    return true;
}

// ---- 3D Studio ----

bool FileTypes::Detect_A3D()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (Le16(p) != 0x4D4D || Le16(p + 6) != 0x0002)
        return true;
    const quint64 total = Le32(p + 2);
    const quint64 editor = 6 + quint64(Le32(p + 8));
    unsigned char chunk[6];
    bool pastEnd = false;
    if (editor >= total)
        return true;
    if (!ReadAt(qint64(editor), 6, chunk, &pastEnd))
        return false;
    if (pastEnd || Le16(chunk) != 0x3D3D)
        return true;
    const quint64 keyframer = editor + Le32(chunk + 2);
    if (!ReadAt(qint64(keyframer), 6, chunk, &pastEnd))
        return false;
    if (pastEnd || Le16(chunk) != 0xB000 || keyframer + Le32(chunk + 2) != total)
        return true;
    ReportFoundFile(0, m_currentSector, total, nullptr);
    return true;
}

// ---- ASCII DXF ----

namespace {

// Lines of a text read in pieces through the engine; every line must end
// with a carriage return and a line feed.
class CrLfLines {
public:
    explicit CrLfLines(FileTypes& engine) : m_engine(engine), m_buffer(kRecordBuffer) {}
    // 1 with the line's text, 0 when there is none (or it is too long), -1 on a failed read.
    int Next(QByteArray* line)
    {
        for (int pass = 0; pass < 2; ++pass) {
            const unsigned char* from = m_buffer.data() + m_at;
            const size_t left = m_filled - m_at;
            const auto* cr = static_cast<const unsigned char*>(memchr(from, '\r', left));
            if (cr && size_t(cr - from) + 1 < left) {
                if (cr[1] != '\n')
                    return 0;
                *line = QByteArray(reinterpret_cast<const char*>(from), int(cr - from));
                m_at += unsigned(cr - from) + 2;
                return 1;
            }
            // A line longer than the buffer, or one the source's end cuts.
            if (pass == 1)
                return 0;
            const int read = Refill();
            if (read <= 0)
                return read;
        }
        return 0;
    }
    // The offset from the first byte of the current sector after the last line given.
    quint64 Position() const { return m_base + m_at; }

private:
    // Reads from the first unused byte up to 64 KiB, stopping at the source's end.
    int Refill()
    {
        m_base += m_at;
        m_at = 0;
        const quint64 start = m_engine.CurrentSector() * m_engine.SectorSize() + m_base;
        const quint64 left = m_engine.SourceSize() > start ? m_engine.SourceSize() - start : 0;
        m_filled = unsigned(qMin<quint64>(left, m_buffer.size()));
        if (m_filled == 0)
            return 0;
        bool pastEnd = false;
        if (!m_engine.ReadAt(qint64(m_base), m_filled, m_buffer.data(), &pastEnd))
            return -1;
        return pastEnd ? 0 : 1;
    }

    FileTypes& m_engine;
    std::vector<unsigned char> m_buffer;
    quint64 m_base = 0;
    unsigned m_at = 0;
    unsigned m_filled = 0;
};

bool GroupCode(const QByteArray& line, quint32* code)
{
    const QByteArray digits = line.trimmed();
    if (digits.isEmpty() || digits.size() > 9)
        return false;
    quint32 value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + quint32(c - '0');
    }
    *code = value;
    return true;
}

bool PlainValue(const QByteArray& line)
{
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

} // namespace

bool FileTypes::Detect_DXF()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    // The first group code: blanks and digits up to a line end in this sector.
    unsigned i = 0;
    while (i < m_sectorSize && p[i] == ' ')
        ++i;
    if (i >= m_sectorSize || p[i] < '0' || p[i] > '9')
        return true;
    while (i < m_sectorSize && ((p[i] >= '0' && p[i] <= '9') || p[i] == ' '))
        ++i;
    if (i + 1 >= m_sectorSize || p[i] != '\r' || p[i + 1] != '\n')
        return true;
    CrLfLines lines(*this);
    bool first = true, sectionSeen = false;
    for (;;) {
        QByteArray code, value;
        int got = lines.Next(&code);
        if (got == 1)
            got = lines.Next(&value);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (first && lines.Position() > m_sectorSize)
            return true;
        first = false;
        quint32 number = 0;
        if (!GroupCode(code, &number) || !PlainValue(value))
            return true;
        if (!sectionSeen) {
            if (number == 999)
                continue;
            if (number != 0 || value.trimmed() != "SECTION")
                return true;
            sectionSeen = true;
            continue;
        }
        if (number == 0 && value.trimmed() == "EOF") {
            ReportFoundFile(0, m_currentSector, lines.Position(), nullptr);
            return true;
        }
    }
}

// ---- EPS with a binary header ----

bool FileTypes::Detect_EPS()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (p[0] != 0xC5 || p[1] != 0xD0 || p[2] != 0xD3 || p[3] != 0xC6)
        return true;
    std::pair<quint64, quint64> sections[3] = {
        {Le32(p + 4), Le32(p + 8)}, {Le32(p + 12), Le32(p + 16)}, {Le32(p + 20), Le32(p + 24)}};
    std::stable_sort(std::begin(sections), std::end(sections),
                     [](const std::pair<quint64, quint64>& a, const std::pair<quint64, quint64>& b) {
                         return a.first < b.first;
                     });
    // Absent sections (offset 0) sort first and stand at the header's end.
    auto offset = [&](int i) { return i < 2 && sections[i].first == 0 ? quint64(30) : sections[i].first; };
    if (offset(0) + sections[0].second != offset(1) || offset(1) + sections[1].second != offset(2)
        || sections[2].first == 0)
        return true;
    ReportFoundFile(0, m_currentSector, sections[2].first + sections[2].second, nullptr);
    return true;
}

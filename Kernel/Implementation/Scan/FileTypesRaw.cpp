// Detect functions of the TIFF and camera raw rows. The TIFF walk follows the
// whole directory tree and claims every byte range the structure names; the
// file ends where the highest claim ends. Canon CIFF and Sigma files are
// followed across sectors in candidate slots.

#include "FileTypes.h"
#include "FileTypesBytes.h"

#include <QVector>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

using namespace FileTypeBytes;

namespace {

// TIFF variants by the catalogue's "TIF" row.
enum TiffVariant {
    // The value goes to ReportFoundFile as a plain number, so the order of these constants cannot
    // be changed on its own.
    kTif = 0, kArw = 1, kCr2 = 2, kDng = 3, kNef = 4, kOrf = 5, kPef = 6, kRaw = 7, kSr2 = 8, kSrf = 9,
    k3fr = 10, kRw2 = 11, kErf = 12, kKdc = 13, kDcr = 14, kMos = 15, kMef = 16, kSrw = 17,
};

// Byte ranges one TIFF claims, by offset; touching ranges are merged. A
// claim is checked against its neighbours only, so a file of many strips
// costs a logarithm a claim; ends are 64-bit and never wrap to the start.
class TiffRangeSet {
public:
    // False, changing nothing, when the range overlaps one already claimed.
    bool Add(quint32 offset, quint32 length)
    {
        // An empty range is accepted without being stored; a stored one would leave an entry that
        // covers nothing.
        if (length == 0)
            return true;
        const quint64 start = offset, end = start + length;
        // The first range that starts after the new one; the range before it is the only other one
        // that can touch or overlap, since the stored ranges are disjoint and sorted.
        const auto next = m_ranges.upper_bound(start);
        if (next != m_ranges.end() && next->first < end)
            return false;
        auto at = next == m_ranges.begin() ? m_ranges.end() : std::prev(next);
        if (at != m_ranges.end() && at->second > start)
            return false;
        // Joins to the left first, then to the right. With 0-8 and 20-30 stored, adding offset 8
        // and length 12 stretches the first to 20, and since the next starts there, both become
        // 0-30.
        if (at != m_ranges.end() && at->second == start)
            at->second = end;
        else
            at = m_ranges.emplace_hint(next, start, end);
        if (next != m_ranges.end() && next->first == end) {
            at->second = next->second;
            m_ranges.erase(next);
        }
        return true;
    }
    // Where the furthest range ends; 0 when nothing is claimed.
    quint64 End() const { return m_ranges.empty() ? 0 : m_ranges.rbegin()->second; }

private:
    // Disjoint at all times, and touching neighbours are joined, so a file claimed without gaps is
    // a single entry.
    std::map<quint64, quint64> m_ranges; // start, end
};

// Entries with these tags hold offsets of further directories, which WalkTiffDirectory enters by
// recursion.
const quint16 kPointerTags[] = {0x014A, 0x8290, 0x8769, 0x8825, 0xA005, 0xFE00};
// In each pair the first tag lists offsets and the second the matching byte counts.
const quint16 kDataPairs[][2] = {{0x0111, 0x0117}, {0x0144, 0x0145}, {0x0201, 0x0202}};

// The prefixes must be in lower case for StartsNoCase and no longer than 8 characters, as no more
// of the maker's name is read. The first match in this order wins.
const struct {
    const char* prefix;
    int variant;
} kMakers[] = {
    {"canon", kCr2}, {"nikon", kNef}, {"pentax", kPef}, {"leica", kRaw}, {"hassel", k3fr}, {"panaso", kRw2},
    {"seiko", kErf}, {"kodak", kDcr}, {"mamiya", kMef}, {"sony", kSr2}, {"samsung", kSrw},
};

bool StartsNoCase(const char* text, unsigned length, const char* lowerPrefix)
{
    const unsigned n = unsigned(strlen(lowerPrefix));
    // The text may come straight from the file without a terminator, so its length is compared
    // before any character is.
    return length >= n && EqualNoCase(text, lowerPrefix, int(n));
}

// Bytes per value by TIFF type. Unknown types also get 1, but the walk leaves a directory at a
// type outside 1 to 12 before it uses this size.
unsigned ElementSize(unsigned type)
{
    switch (type) {
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 1;
    }
}

// The values of one directory entry, in order. An entry has none past its own
// count, nor past the end of the source, whatever count it states; values at
// an offset are read a block at a time, so each costs a share of one read.
class TiffValues {
public:
    // field: the entry's value field as it stands; sourceLeft: the bytes from
    // the first byte of the file to the end of the source.
    TiffValues(bool bigEndian, unsigned type, quint32 count, const unsigned char* field, quint64 sourceLeft)
        : m_bigEndian(bigEndian), m_element(ElementSize(type))
    {
        memcpy(m_field, field, 4);
        // TIFF stores values in the entry itself when they fit in its four bytes, and otherwise
        // stores their offset there. The product is 64-bit so that a huge count cannot wrap into
        // the small case.
        m_inline = quint64(count) * m_element <= 4;
        if (m_inline) {
            m_count = count;
            return;
        }
        m_offset = Get32(m_field);
        // The count is cut to the whole values that fit before the end of the source: at offset
        // 1000 with 1100 bytes left, 500 values of 4 bytes become 25. An offset past the end
        // leaves none.
        m_count = m_offset < sourceLeft ? quint32(qMin<quint64>(count, (sourceLeft - m_offset) / m_element)) : 0;
    }
    quint32 Count() const { return m_count; }

    // The i-th value, the first 4 bytes of an 8-byte one; absent past the
    // values there are. read(position, length, buffer, pastEnd) reads the
    // file; false only when it fails.
    template <typename Read>
    bool At(quint32 i, quint32* out, bool* absent, Read&& read)
    {
        *out = 0;
        *absent = i >= m_count;
        // Absence is not a failure: the call returns true and the caller has to look at *absent
        // before it uses the value.
        if (*absent)
            return true;
        if (m_inline) {
            *out = Decode(m_field + i * m_element);
            return true;
        }
        const qint64 position = qint64(m_offset) + qint64(i) * m_element;
        // m_held starts at 0, so the first call always loads. The test of i against m_first comes
        // first because i - m_first is unsigned.
        if (i < m_first || i - m_first >= m_held) {
            // At most 4096 bytes, or 1024 values of 4 bytes, and never more than the values left.
            const quint32 n = qMin<quint32>(m_count - i, kBlockBytes / m_element);
            m_block.resize(size_t(n) * m_element);
            bool pastEnd = false;
            if (!read(position, unsigned(m_block.size()), m_block.data(), &pastEnd))
                return false;
            m_first = i;
            // After a short read m_held is 0, so the next call does not take the block's contents
            // for values and tries a read again.
            m_held = pastEnd ? 0 : n;
            if (pastEnd) {
                // A block that cannot be read whole: this value alone.
                unsigned char b[4];
                // Four bytes are enough, since Decode looks at no more than that even for 8-byte
                // values.
                if (!read(position, qMin(m_element, 4u), b, absent))
                    return false;
                if (!*absent)
                    *out = Decode(b);
                return true;
            }
        }
        *out = Decode(m_block.data() + size_t(i - m_first) * m_element);
        return true;
    }

private:
    static constexpr unsigned kBlockBytes = 4096;
    quint32 Get32(const unsigned char* p) const { return m_bigEndian ? Be32(p) : Le32(p); }
    quint32 Decode(const unsigned char* p) const
    {
        // Two-byte values stored in the entry are packed from its first byte in either byte order,
        // so decoding by position works for both cases.
        return m_element == 1 ? p[0] : m_element == 2 ? (m_bigEndian ? Be16(p) : Le16(p)) : Get32(p);
    }

    bool m_bigEndian;
    unsigned m_element;
    bool m_inline = true;
    unsigned char m_field[4];
    quint32 m_offset = 0;
    quint32 m_count = 0;
    std::vector<unsigned char> m_block;
    quint32 m_first = 0, m_held = 0;
};

// A four-character tag as it stands in the file.
quint32 Tag(const char* four)
{
    // The bytes are copied in the machine's own order. Two results can be compared with each
    // other, but the number itself differs between machines and must not be compared with a
    // constant.
    quint32 v;
    memcpy(&v, four, 4);
    return v;
}

} // namespace

// One instance is passed by reference through the whole recursion, so claims, variant and sizes
// found in a subdirectory count for the file.
struct FileTypes::TiffWalk {
    bool bigEndian = false;
    int variant = kTif;
    TiffRangeSet ranges;
    // When not 0, this size replaces the end of the highest claim.
    quint64 size = 0;
    // Bytes added to the size after it has been settled, for data that lies behind the ranges
    // claimed.
    quint64 extra = 0;
    bool pastEnd = false;
    quint32 Get16(const unsigned char* p) const { return bigEndian ? Be16(p) : Le16(p); }
    quint32 Get32(const unsigned char* p) const { return bigEndian ? Be32(p) : Le32(p); }
};

// Writes into the table that InstallBuiltInDetectors allocates, so it may run only after that.
void FileTypes::InstallRawDetectors()
{
    const struct {
        unsigned row;
        bool (FileTypes::*detect)();
    } rows[] = {
        {21, &FileTypes::Detect_TIF}, {1, &FileTypes::Detect_CRW},  {17, &FileTypes::Detect_RAF},
        {10, &FileTypes::Detect_MRW}, {23, &FileTypes::Detect_X3F}, {16, &FileTypes::Detect_R3D},
    };
    for (const auto& r : rows) {
        auto detect = r.detect;
        m_functions[r.row].detect = [detect](FileTypes& engine) { return (engine.*detect)(); };
        m_functions[r.row].builtIn = detect;
    }
    DeclareStarts(21, {{0, 2, "II"}, {0, 2, "MM"}});
    // The byte order, the header's size (26) and the heap's name begin the
    // file: tested from its first byte, they share the TIFF keys' pairs.
    DeclareStarts(1, {{0, 8, "II\x1A\0\0\0HE"}, {0, 8, "MM\0\0\0\x1AHE"}}, &FileTypes::CrwOpen);
    DeclareStarts(17, {{0, 8, "FUJIFILM"}});
    DeclareStarts(10, {{0, 4, "\0MRM"}});
    DeclareStarts(23, {{0, 4, "FOVb"}}, &FileTypes::X3fOpen);
    // The first four bytes hold the first atom's size, which varies, so the key is its type at
    // offset 4.
    DeclareStarts(16, {{4, 4, "RED1"}});
}

// While this is true, sectors without the CRW header matter as well, because Detect_CRW looks in
// them for the trailer of an open file.
bool FileTypes::CrwOpen() const
{
    for (const CrwCandidate& slot : m_crw)
        if (slot.startSector != kNone)
            return true;
    return false;
}

bool FileTypes::X3fOpen() const
{
    for (const X3fCandidate& slot : m_x3f)
        if (slot.startSector != kNone)
            return true;
    return false;
}

// Puts every slot back to free. Clearing the last sector too means the next sector given to
// Detect_X3F is not taken for a gap.
void FileTypes::ResetRawState()
{
    for (CrwCandidate& slot : m_crw)
        slot = {kNone, false};
    for (X3fCandidate& slot : m_x3f)
        slot = {kNone, 0, 0, 0};
    m_x3fLastSector = kNone;
}

// ---- TIFF ----

bool FileTypes::Detect_TIF()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    TiffWalk walk;
    if (p[0] == 'I' && p[1] == 'I')
        walk.bigEndian = false;
    else if (p[0] == 'M' && p[1] == 'M')
        walk.bigEndian = true;
    else
        return true;
    const quint32 first = walk.Get32(p + 4);
    // A directory cannot start inside the 8-byte header.
    if (first < 8)
        return true;
    switch (walk.Get16(p + 2)) {
    case 42: case 85: walk.variant = kTif; break;
    case 0x4F52: case 0x5352: walk.variant = kOrf; break;
    default: return true;
    }
    // The header is claimed first, so that a directory or data range pointing into it is refused
    // as an overlap.
    walk.ranges.Add(0, 8);
    // False means only that a read failed. A malformed directory ends its walk with true, and the
    // file is then sized by what was claimed up to that point.
    if (!WalkTiffDirectory(0, first, walk))
        return false;
    quint64 size = walk.size;
    // Without a size from the directories, the end of the highest claim is rounded up to a
    // multiple of four: 1001 becomes 1004.
    if (size == 0)
        size = (walk.ranges.End() + 3) & ~quint64(3);
    size += walk.extra;
    // Sizes come from the file's own fields: the found file ends at the end
    // of the source at the latest.
    const quint64 base = m_currentSector * quint64(m_sectorSize);
    // The inner minimum keeps the subtraction from wrapping if the sector starts past the source's
    // end.
    size = qMin(size, m_sourceSize - qMin(m_sourceSize, base));
    ReportFoundFile(unsigned(walk.variant), m_currentSector, size, nullptr);
    return true;
}

// Walks one directory and the chain of directories linked after it; the recursion is for those
// that entries point to. A bad entry or an overlap ends this walk with true and leaves the claims
// already made in place.
bool FileTypes::WalkTiffDirectory(unsigned depth, quint32 offset, TiffWalk& walk)
{
    // This limit and the one on the chain bound the recursion and the loop whatever the file
    // states.
    if (depth >= 255)
        return true;
    const quint64 base = m_currentSector * quint64(m_sectorSize);
    const quint64 sourceLeft = m_sourceSize - qMin(m_sourceSize, base);
    for (int chain = 0; chain < 255; ++chain) {
        unsigned char countBytes[2];
        if (!ReadAt(offset, 2, countBytes, &walk.pastEnd))
            return false;
        if (walk.pastEnd)
            return true;
        const quint32 count = walk.Get16(countBytes);
        // A directory is a 2-byte count, 12 bytes for each entry and the 4-byte offset of the next
        // one: 10 entries make 126 bytes. The claim also breaks cycles, since a directory met
        // again overlaps its own earlier claim.
        if (!walk.ranges.Add(offset, 12 * count + 6))
            return true;

        // Offsets and byte counts are separate entries that can come in either order, so both are
        // kept until the whole directory has been read. The value field stays in raw bytes, as
        // TiffValues decodes it itself.
        struct Remembered {
            quint16 tag;
            unsigned type;
            quint32 count;
            unsigned char value[4];
        };
        QVector<Remembered> remembered;
        auto read = [this](qint64 position, unsigned length, void* buffer, bool* pastEnd) {
            return ReadAt(position, length, buffer, pastEnd);
        };
        for (quint32 e = 0; e < count; ++e) {
            unsigned char entry[12];
            if (!ReadAt(qint64(offset) + 2 + 12 * qint64(e), 12, entry, &walk.pastEnd))
                return false;
            if (walk.pastEnd)
                return true;
            quint32 tag = walk.Get16(entry);
            unsigned type = walk.Get16(entry + 2);
            quint32 n = walk.Get32(entry + 4);
            quint32 value = walk.Get32(entry + 8);

            // Variant rules.
            if (tag == 0x8290 && walk.variant == kTif)
                walk.variant = kKdc;
            else if (tag == 0x8602 || tag == 0x8606)
                walk.variant = kMos;
            else if (tag == 0xC612)
                walk.variant = kDng;
            else if (tag == 0xFE00)
                walk.variant = kKdc;
            else if ((tag == 271 && walk.variant == kTif) || (tag == 272 && walk.variant == kSr2)) {
                // Tag 271 is the maker and tag 272 the model. The model is looked at only once the
                // maker has set kSr2: "SONY" gives kSr2, and a model of "DSLR-A100" then changes
                // that to kArw.
                if (type == 2 && n >= 4) {
                    char text[8];
                    const unsigned length = qMin<quint32>(n, 8);
                    // Four characters fit in the entry, where the value field is the text itself
                    // and not an offset.
                    if (n <= 4) {
                        memcpy(text, entry + 8, length);
                    } else {
                        if (!ReadAt(value, length, text, &walk.pastEnd))
                            return false;
                        if (walk.pastEnd)
                            return true;
                    }
                    if (tag == 271) {
                        for (const auto& maker : kMakers)
                            if (StartsNoCase(text, length, maker.prefix)) {
                                walk.variant = maker.variant;
                                break;
                            }
                    } else if (StartsNoCase(text, length, "dsc-f")) {
                        walk.variant = kSrf;
                    } else if (StartsNoCase(text, length, "dslr-a1")) {
                        walk.variant = kArw;
                    }
                }
            }

            // A maker note that holds a directory after its name is walked as one.
            if (tag == 0x927C && type == 7 && n >= 19 && n <= 1048575 && value != 0
                && quint64(value) + n <= sourceLeft) {
                // The condition above limits n to just under 1 MiB and to the bytes left in the
                // source, so the allocation stays small whatever the entry states.
                std::unique_ptr<char[]> note(new char[n]);
                bool pastEnd = false;
                if (!ReadAt(value, n, note.get(), &pastEnd))
                    return false;
                if (!pastEnd) {
                    const quint32 textLength = quint32(strnlen(note.get(), n));
                    if (textLength > 1) {
                        // The directory is expected at the next multiple of four after the name: a
                        // name of 5 characters puts it at 8.
                        const quint32 k = (textLength + 3) & ~3u;
                        if (quint64(k) + 2 < n) {
                            const quint32 m = walk.Get16(reinterpret_cast<Bytes>(note.get()) + k);
                            // The note must have room for all m entries behind the name. Only the
                            // name's part is claimed here, because the directory claims its own
                            // range when it is walked; claiming the whole note would make that
                            // fail.
                            if (m != 0 && n >= 12 * quint64(m) + k + 6 && walk.ranges.Add(value, k)) {
                                // The entry is rewritten as a pointer with one 4-byte offset, so
                                // that the pointer code below walks the note like any other
                                // subdirectory.
                                tag = 0x8769;
                                type = 4;
                                n = 1;
                                value += k;
                                const quint32 v = value;
                                // TiffValues reads the offset from the entry's bytes and not from
                                // value, so the new offset is stored there in the file's own byte
                                // order.
                                if (walk.bigEndian) {
                                    const unsigned char b[4] = {quint8(v >> 24), quint8(v >> 16), quint8(v >> 8),
                                                                quint8(v)};
                                    memcpy(entry + 8, b, 4);
                                } else {
                                    const unsigned char b[4] = {quint8(v), quint8(v >> 8), quint8(v >> 16),
                                                                quint8(v >> 24)};
                                    memcpy(entry + 8, b, 4);
                                }
                            }
                        }
                    }
                }
            }

            // An invalid type is taken as a sign that this is no directory. The walk of it ends
            // here, so the strips and tiles remembered so far are not claimed and the next
            // directory is not followed.
            if (type == 0 || type > 12)
                return true;
            const unsigned element = ElementSize(type);
            const quint64 dataLength = quint64(n) * element;
            const bool inlineData = dataLength <= 4;

            // Built after the maker note step, as that may have changed the type, the count and
            // the value bytes.
            TiffValues values(walk.bigEndian, type, n, entry + 8, sourceLeft);

            bool pointer = std::find(std::begin(kPointerTags), std::end(kPointerTags), tag) != std::end(kPointerTags);
            if (pointer && tag == 0x014A && walk.variant == kArw) {
                quint32 v = 0;
                bool absent = false;
                if (!values.At(0, &v, &absent, read))
                    return false;
                // For this variant the tag's first value is taken as the size of the file and not
                // as a directory offset; Detect_TIF then uses it in place of the claims.
                walk.size = v;
                pointer = false;
            }
            if (pointer) {
                if (n > 15)
                    return true;
                // Values of 8 bytes are not offsets, so the entry is passed over while the
                // directory goes on.
                if (element == 8)
                    continue;
                for (quint32 i = 0; i < values.Count(); ++i) {
                    quint32 v = 0;
                    bool absent = false;
                    if (!values.At(i, &v, &absent, read))
                        return false;
                    if (absent)
                        continue;
                    // The subdirectory changes walk.variant as well, so its entries can decide how
                    // the rest of this directory is read.
                    if (!WalkTiffDirectory(depth + 1, v, walk))
                        return false;
                }
                continue;
            }

            if (tag == 0xC634) {
                if (dataLength > 4) {
                    // Longer data lies at the offset in the entry and is claimed as a whole. If
                    // the claim overlaps, nothing is added and the walk goes on.
                    walk.ranges.Add(value, quint32(dataLength));
                    continue;
                }
                if (dataLength == 4) {
                    // The entry holds where the private data lies.
                    unsigned char head[8];
                    bool pastEnd = false;
                    if (!ReadAt(value, 8, head, &pastEnd))
                        return false;
                    if (pastEnd)
                        continue;
                    const quint32 v = walk.Get32(head);
                    if (v != 0x49524D00) {
                        // The low 16 bits are taken as the count of a directory, with the same
                        // size formula as for a walked one. It is claimed but not entered.
                        walk.ranges.Add(value, 12 * (v & 0xFFFF) + 6);
                        continue;
                    }
                    const quint32 length = walk.Get32(head + 4);
                    // The blocks are read one header at a time: the length
                    // comes from the file and is never allocated.
                    if (!walk.ranges.Add(value, length + 8) || quint64(value) + 8 + length > sourceLeft)
                        continue;
                    // The blocks start after the 8 bytes just read, and block counts from here, so
                    // it can be compared with length directly.
                    const quint64 data = quint64(value) + 8;
                    quint64 block = 0;
                    while (block + 8 <= length) {
                        unsigned char b[8];
                        if (!ReadAt(qint64(data + block), 8, b, &pastEnd))
                            return false;
                        if (pastEnd)
                            break;
                        const quint32 blockLength = walk.Get32(b + 4);
                        if (b[0] == 0 && (memcmp(b + 1, "PRD", 3) == 0 || memcmp(b + 1, "WBG", 3) == 0
                                          || memcmp(b + 1, "TTW", 3) == 0)) {
                            // This block's 8-byte header, its data and the header of another block
                            // must fit, which is where the 16 comes from. With block 0 and 100
                            // bytes of data, length must be at least 116.
                            if (block + blockLength + 16 > length)
                                break;
                            block += quint64(blockLength) + 8;
                            continue;
                        }
                        // The four bytes wanted are at 88 within the block, so the block must have
                        // 92 bytes before the end of the data.
                        if (b[0] == 0 && memcmp(b + 1, "RIF", 3) == 0 && block + 92 <= length) {
                            unsigned char x[4];
                            if (!ReadAt(qint64(data + block + 88), 4, x, &pastEnd))
                                return false;
                            // Detect_TIF adds this to the size. When the bytes lie past the end of
                            // the source, the earlier value stays.
                            if (!pastEnd)
                                walk.extra = walk.Get32(x);
                        }
                        break;
                    }
                }
                continue;
            }

            for (const auto& pair : kDataPairs)
                if (tag == pair[0] || tag == pair[1]) {
                    // The entry is remembered and then still goes on to the claim below: a list of
                    // offsets too long for the entry is itself data in the file.
                    Remembered r{quint16(tag), type, n, {}};
                    memcpy(r.value, entry + 8, 4);
                    remembered.append(r);
                    break;
                }
            // Data held in the entry is covered by the directory's own claim. A refused claim is
            // not an error here; the range simply adds nothing.
            if (!inlineData && dataLength <= 0xFFFFFFFFu)
                walk.ranges.Add(value, quint32(dataLength));
        }

        // Strips, tiles and the embedded JPEG.
        for (const auto& pair : kDataPairs) {
            int offsets = -1, lengths = -1;
            for (int i = 0; i < remembered.size(); ++i) {
                // The first entry with the tag is used if there are several.
                if (offsets < 0 && remembered[i].tag == pair[0])
                    offsets = i;
                if (lengths < 0 && remembered[i].tag == pair[1])
                    lengths = i;
            }
            auto valuesOf = [&](int i) {
                const Remembered& r = remembered[i];
                return TiffValues(walk.bigEndian, r.type, r.count, r.value, sourceLeft);
            };
            if (offsets >= 0 && lengths >= 0) {
                // Each list keeps a block of its own, so reading the two in turn does not make
                // them throw out each other's data.
                TiffValues o = valuesOf(offsets), l = valuesOf(lengths);
                // Each entry is read up to its own count: the pairs end with
                // the shorter one, or where the source ends.
                const quint32 pairs = qMin(o.Count(), l.Count());
                for (quint32 j = 0; j < pairs; ++j) {
                    quint32 at = 0, length = 0;
                    bool absentOffset = false, absentLength = false;
                    if (!o.At(j, &at, &absentOffset, read) || !l.At(j, &length, &absentLength, read))
                        return false;
                    // A value that cannot be read claims nothing.
                    if (!absentOffset && !absentLength)
                        walk.ranges.Add(at, length);
                }
            } else if (lengths >= 0 && pair[1] == 0x0117) {
                // Strip byte counts without any strip offsets cannot be claimed as a range, so the
                // first count is added to the file's size through extra.
                quint32 v = 0;
                bool absent = false;
                if (!valuesOf(lengths).At(0, &v, &absent, read))
                    return false;
                walk.extra = v;
            }
            if (offsets >= 0)
                remembered.remove(offsets);
            // Removing the offsets entry moves later ones down by one. With offsets at 0 and
            // lengths at 1, the second removal must therefore use index 0.
            if (lengths >= 0)
                remembered.remove(lengths > offsets && offsets >= 0 ? lengths - 1 : lengths);
        }

        unsigned char nextBytes[4];
        bool pastEnd = false;
        // The link to the next directory follows the last entry. It lies inside the range claimed
        // for this directory.
        if (!ReadAt(qint64(offset) + 2 + 12 * qint64(count), 4, nextBytes, &pastEnd))
            return false;
        if (pastEnd)
            return true;
        const quint32 next = walk.Get32(nextBytes);
        if (next == 0 || next == 0xFFFFFFFF)
            return true;
        // A linked directory is handled by another turn of the loop and not by recursion, so the
        // depth stays the same.
        offset = next;
    }
    return true;
}

// ---- Canon CIFF ----

bool FileTypes::Detect_CRW()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    static const unsigned char kZero[8] = {};
    bool open = false, bigEndian = false;
    // The heap's name is at 6, after the byte order and the header size; the eight bytes from 18
    // must be zero.
    if (memcmp(p + 6, "HEAPCCDR", 8) == 0 && memcmp(p + 18, kZero, 8) == 0) {
        if (p[0] == 'I' && p[1] == 'I' && Le32(p + 2) == 26 && Le32(p + 14) == 0x00010002)
            open = true;
        else if (p[0] == 'M' && p[1] == 'M' && Be32(p + 2) == 26 && Be32(p + 14) == 0x00010002)
            open = bigEndian = true;
    }
    if (open) {
        // Open slots are kept together from index 0 with the oldest first. Removing the first one
        // this way keeps that order and leaves the last slot free.
        auto shiftDown = [this] {
            for (unsigned i = 0; i + 1 < CrwSlots; ++i)
                m_crw[i] = m_crw[i + 1];
            m_crw[CrwSlots - 1] = {kNone, false};
        };
        // With every slot in use, the oldest candidate is dropped for the new one.
        if (m_crw[CrwSlots - 1].startSector != kNone) {
            shiftDown();
            m_crw[CrwSlots - 1] = {m_currentSector, bigEndian};
        } else {
            for (unsigned i = 0; i < CrwSlots;) {
                if (m_crw[i].startSector == kNone) {
                    m_crw[i] = {m_currentSector, bigEndian};
                    break;
                }
                // The trailer's offsets are 32-bit, so a candidate that began 4 GiB or more ago is
                // dropped. The index is not raised after that, because the next candidate has
                // moved into this slot.
                if ((m_currentSector - m_crw[i].startSector) * quint64(m_sectorSize) >= (quint64(1) << 32)) {
                    shiftDown();
                    continue;
                }
                ++i;
            }
        }
    }
    // As the slots have no gaps, a free first slot means that nothing is open.
    if (m_crw[0].startSector == kNone)
        return true;

    // The root heap's trailer: its last 14 bytes end at the file's end.
    const Bytes window = reinterpret_cast<Bytes>(m_view);
    const quint64 sectorStart = m_currentSector * quint64(m_sectorSize);
    for (unsigned i = 0; i < m_sectorSize; ++i) {
        // The 14 bytes tested end just before byte i of the current sector. At i = 0 they lie
        // wholly in the previous sector, so a trailer that ends exactly on a sector boundary is
        // found when the next sector arrives.
        const Bytes t = window + m_sectorSize + i - 14;
        bool big;
        if (t[0] == 0x0A && t[1] == 0x30)
            big = false;
        else if (t[0] == 0x30 && t[1] == 0x0A)
            big = true;
        else
            continue;
        const quint32 recordSize = big ? Be32(t + 2) : Le32(t + 2);
        const quint32 recordOffset = big ? Be32(t + 6) : Le32(t + 6);
        const quint32 tableOffset = big ? Be32(t + 10) : Le32(t + 10);
        // The record must end exactly where the table starts. This relation between the fields
        // sorts out chance matches of the two tag bytes; the sum is 64-bit so that it cannot wrap
        // into a match.
        if (recordSize <= 14 || quint64(tableOffset) != quint64(recordOffset) + recordSize)
            continue;
        const quint64 end = sectorStart + i;
        // Offsets count from the heap, which begins after the 26-byte header, so the file needs at
        // least that many bytes before the trailer's end.
        if (end < quint64(tableOffset) + 26)
            continue;
        // The last sector in which the file can begin and still hold its table. With 512-byte
        // sectors, an end at 20000 and a table at 9000, it is 10974 / 512 = 21.
        const quint64 limit = (end - tableOffset - 26) / m_sectorSize;
        for (int s = int(CrwSlots) - 1; s >= 0; --s) {
            // Copied, since the slot is overwritten when the later ones move down. The newest
            // candidate that fits is tried first, so a file that began inside another one is
            // closed before the outer one.
            const CrwCandidate c = m_crw[s];
            if (c.startSector == kNone || c.startSector > limit || c.bigEndian != big)
                continue;
            ReportFoundFile(0, c.startSector, end - c.startSector * m_sectorSize, nullptr);
            for (unsigned k = unsigned(s); k + 1 < CrwSlots; ++k)
                m_crw[k] = m_crw[k + 1];
            m_crw[CrwSlots - 1] = {kNone, false};
            break;
        }
        if (m_crw[0].startSector == kNone)
            break;
    }
    return true;
}

// ---- Fuji ----

bool FileTypes::Detect_RAF()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, "FUJIFILM", 8) != 0 || memcmp(p + 8, "CCD-RAW ", 8) != 0)
        return true;
    // The table starts at 84 and has 8 bytes per entry, so 53 entries end at 508, inside a
    // 512-byte sector.
    qint64 limit = 53;
    quint64 end = 0, previousEnd = 0;
    for (qint64 i = 0; i < limit; ++i) {
        const quint32 offset = Be32(p + 84 + 8 * i);
        const quint32 length = Be32(p + 88 + 8 * i);
        if (offset == 0 || length == 0)
            break;
        // The parts must be in ascending order without overlap, which makes the last part's end
        // the end of the file.
        if (i > 0 && offset < previousEnd)
            return true;
        // The table cannot run into the data it describes. A part at offset 148 leaves room for
        // (148 - 84) / 8 = 8 entries.
        limit = qMin<qint64>(limit, (qint64(offset) - 84) / 8);
        previousEnd = end = quint64(offset) + length;
    }
    if (end != 0)
        ReportFoundFile(0, m_currentSector, end, nullptr);
    return true;
}

// ---- Minolta ----

bool FileTypes::Detect_MRW()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (p[0] != 0 || memcmp(p + 1, "MRM", 3) != 0 || Le32(p + 4) < 8 || Be16(p + 24) == 0 || Be16(p + 26) == 0
        || p[32] == 0)
        return true;
    // The pixel data follows a header of the stated size plus 8 bytes. With 50000 stated and 3000
    // by 2000 pixels of 12 bits, the size is 50008 + 9000000 = 9050008. The product is formed in
    // 64 bits, as the three factors can exceed 32.
    const quint32 size = Be32(p + 4) + 8 + quint32((quint64(Be16(p + 26)) * Be16(p + 24) * p[32]) / 8);
    ReportFoundFile(0, m_currentSector, size, nullptr);
    return true;
}

// ---- Sigma ----

bool FileTypes::Detect_X3F()
{
    // A candidate's next position must lie in the sectors seen: after a gap
    // in the scan the walk cannot go on.
    if (m_x3fLastSector != kNone && m_currentSector != m_x3fLastSector + 1)
        for (X3fCandidate& slot : m_x3f)
            slot = {kNone, 0, 0, 0};
    // Set after the gap test, which needs the previous value.
    m_x3fLastSector = m_currentSector;

    const quint64 ss = m_sectorSize;
    const quint64 sectorStart = m_currentSector * ss;
    // The slot holds the start sector, the next position to look at, the last section's position
    // and the state. The positions count bytes from the start of the source, and the walk begins
    // behind 36 bytes of header. If no slot is free, the new file is not followed.
    if (memcmp(CurrentBytes(), "FOVb", 4) == 0)
        for (X3fCandidate& slot : m_x3f)
            if (slot.startSector == kNone) {
                slot = {m_currentSector, sectorStart + 36, sectorStart, 0};
                break;
            }

    const Bytes window = reinterpret_cast<Bytes>(m_view);
    for (X3fCandidate& c : m_x3f) {
        if (c.startSector == kNone)
            continue;
        // The position has fallen out of the two sectors in view and cannot be read any more. The
        // sector size is added on the left because subtracting it from sectorStart would wrap in
        // sector 0.
        if (c.next + ss < sectorStart) {
            c = {kNone, 0, 0, 0};
            continue;
        }
        bool dropped = false;
        // Up to 24 bytes are read at the position, for the SECp fields, so all of them must be in
        // view. Otherwise the loop stops and goes on with a later sector. The state is the last
        // letter of the latest section's tag.
        while (c.state != 'd' && c.next + 24 <= sectorStart + ss) {
            // The position may lie in the sector before this one: a signed step.
            const Bytes at = window + qint64(ss) + (qint64(c.next) - qint64(sectorStart));
            const quint32 tag = Tag(reinterpret_cast<const char*>(at));
            if (tag == Tag("SECi")) {
                c.lastSection = c.next;
                c.state = 'i';
                c.next += 24;
            } else if (tag == Tag("SECc")) {
                c.lastSection = c.next;
                c.state = 'c';
                c.next += 8;
            } else if (tag == Tag("SECp")) {
                const quint32 entries = Le32(at + 8), data = Le32(at + 20);
                c.lastSection = c.next;
                c.state = 'p';
                // The section's size follows from its own fields: 3 entries and 5 data units make
                // 24 + 24 + 10, plus 2 because an odd number of units is padded, 60 in all.
                c.next += 24 + 8 * quint64(entries) + 2 * quint64(data) + (data & 1 ? 2 : 0);
            } else if (tag == Tag("SECd")) {
                c.lastSection = c.next;
                c.state = 'd';
                // The directory has 12 bytes of header and 12 for each entry, so next now points
                // at the 4-byte pointer that closes the file.
                c.next += 12 * quint64(Le32(at + 8)) + 12;
            } else {
                // Data that belongs to no known section is searched in steps of four bytes for the
                // next tag. Behind a SECp, whose size is known exactly, another section must
                // follow at once, or the candidate is dropped.
                if (c.next - c.lastSection > 0xFFFFFFFFull || c.state == 'p') {
                    dropped = true;
                    break;
                }
                c.next += 4;
            }
        }
        if (dropped) {
            c = {kNone, 0, 0, 0};
            continue;
        }
        // The pointer may lie beyond this sector, in which case the slot stays in state 'd' until
        // the sector that holds it.
        if (c.state == 'd' && c.next + 4 <= sectorStart + ss && c.next + ss >= sectorStart) {
            const quint32 pointer = Le32(window + qint64(ss) + (qint64(c.next) - qint64(sectorStart)));
            const quint64 fileStart = c.startSector * ss;
            // The file's last four bytes must give the directory's offset from the start of the
            // file. Only then is it reported, with the size ending after these bytes; the slot is
            // freed in either case.
            if (quint64(pointer) == c.lastSection - fileStart)
                ReportFoundFile(0, c.startSector, c.next + 4 - fileStart, nullptr);
            c = {kNone, 0, 0, 0};
        }
    }
    return true;
}

// ---- RED ----

bool FileTypes::Detect_R3D()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (Be32(p) == 0 || memcmp(p + 4, "RED1", 4) != 0)
        return true;
    static const char kListed[][5] = {"REDA", "RPAD", "RDAO", "RDVO", "RDAS", "RDVS", "REDV"};
    // The first atom has been checked already, so the walk starts at the second one, which lies
    // the first one's size into the file.
    quint64 position = Be32(p);
    for (;;) {
        unsigned char atom[8];
        bool pastEnd = false;
        if (!ReadAt(qint64(position), 8, atom, &pastEnd))
            return false;
        if (pastEnd)
            return true;
        // The size includes the 8 bytes of size and type. A size of 0 would keep the loop on the
        // same atom for ever.
        const quint32 size = Be32(atom);
        if (size == 0)
            return true;
        // Added before the type is tested, so that at the closing REOB atom the position is
        // already the end of the file.
        position += size;
        if (memcmp(atom + 4, "REOB", 4) == 0) {
            ReportFoundFile(0, m_currentSector, position, nullptr);
            return true;
        }
        bool listed = false;
        for (const char* type : kListed)
            listed = listed || memcmp(atom + 4, type, 4) == 0;
        // Any type that is not in the list ends the walk without a report, so a file counts only
        // if its whole chain up to REOB is made of known atoms.
        if (!listed)
            return true;
    }
}

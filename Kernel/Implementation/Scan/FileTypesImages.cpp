// Detect functions of the image rows. Each tests its signature on the current
// sector's bytes first, reads further structure through ReadAt and reports
// at most one file per call; a read that fails ends it with false, a range
// past the end of the source ends it without a hit.

#include "FileTypes.h"
#include "FileTypesBytes.h"

#include "KernelHelpers.h"

#include <QByteArray>

#include <cstring>

using namespace FileTypeBytes;

namespace {

// Serves one byte at a time from blocks read through the engine, cut at the
// end of the source so that a byte is absent only when it lies past it.
class ByteCursor {
public:
    // Positions count from the start of the current sector, not from the start of the source.
    // Nothing is read until the first call of Next.
    ByteCursor(FileTypes& engine, quint64 position) : m_engine(engine), m_position(position) {}
    // False: a read failed. *absent: the byte lies past the end of the source.
    bool Next(unsigned char* byte, bool* absent)
    {
        *absent = false;
        // A fresh cursor has m_length 0, so this test holds at once and the first call loads a
        // block. Later it holds when the position has run off the block, whether step by step or
        // through Skip.
        if (m_position < m_start || m_position >= m_start + m_length) {
            // The comparison with base comes first because source - base is unsigned and would
            // wrap to a huge value if the sector lay past the source's end.
            const quint64 base = m_engine.CurrentSector() * quint64(m_engine.SectorSize());
            const quint64 source = m_engine.SourceSize();
            if (base > source || m_position >= source - base) {
                *absent = true;
                return true;
            }
            const unsigned length = unsigned(qMin<quint64>(sizeof m_block, source - base - m_position));
            bool pastEnd = false;
            if (!m_engine.ReadAt(qint64(m_position), length, m_block, &pastEnd))
                return false;
            if (pastEnd) {
                *absent = true;
                return true;
            }
            // The block's bounds are updated after the read has succeeded, so a failed or absent
            // read never leaves bounds that describe bytes not loaded.
            m_start = m_position;
            m_length = length;
        }
        *byte = m_block[m_position - m_start];
        ++m_position;
        return true;
    }
    quint64 Position() const { return m_position; }
    // Moves on without reading; the next call of Next loads a new block if the position has left
    // the current one. Position may therefore lie past the last byte that was read.
    void Skip(quint64 bytes) { m_position += bytes; }

private:
    FileTypes& m_engine;
    quint64 m_position;
    quint64 m_start = 0;
    quint64 m_length = 0;
    unsigned char m_block[4096];
};

// Payload size of a C4D element by its tag; 0xFFFFFFFF for an unknown tag.
quint64 C4dPayload(unsigned tag, quint32 unit, Bytes after)
{
    // The sizes exclude the tag byte, which Detect_C4D adds. Only the last group looks at the
    // bytes after the tag: it needs four of them for its length, so the caller must have five
    // bytes of an element in view.
    switch (tag) {
    case 1: case 17: case 18: return 8;
    case 2: return 0;
    case 12: case 21: return 1;
    case 15: case 16: return 4;
    case 19: return unit;
    // The unit is 8 or 4, as Detect_C4D sets it from the first byte of the file, so this payload
    // is 16 or 8 bytes.
    case 22: return 2u * unit;
    case 23: return 3u * unit;
    case 25: return 12u * unit;
    case 128: case 129: case 130: case 131: case 133: case 134: case 135: case 140:
        // Widened before the addition: a stated length of 0xFFFFFFFF becomes 0x100000003 instead
        // of wrapping to 3, and the caller's limit test then ends the file there.
        return quint64(Be32(after)) + 4;
    default: return 0xFFFFFFFFu;
    }
}

// Detect_PNG steps over these types by their length alone. IEND, MEND and MHDR are left out on
// purpose of the walk: the end types must reach the test that reports the file, and MHDR gets its
// CRC checked.
const char kPngListed[][5] = {"IHDR", "PLTE", "IDAT", "tRNS", "gAMA", "cHRM", "sRGB", "iCCP", "iTXt",
                              "tEXt", "zTXt", "bKGD", "pHYs", "sBIT", "sPLT", "hIST", "tIME"};

// type points into a chunk header and has no terminating zero, so exactly four bytes are compared.
bool PngListed(Bytes type)
{
    for (const char* listed : kPngListed)
        if (memcmp(type, listed, 4) == 0)
            return true;
    return false;
}

} // namespace

void FileTypes::InstallBuiltInDetectors()
{
    // This allocates the table that the Install functions called below fill by row number, so it
    // must run before them; resetting it later would discard their entries.
    m_functions.reset(new RowFunctions[ParserCount]);
    const struct {
        unsigned row;
        bool (FileTypes::*detect)();
    } rows[] = {
        {0, &FileTypes::Detect_BMP},  {3, &FileTypes::Detect_ICO},  {4, &FileTypes::Detect_JPG},
        {13, &FileTypes::Detect_PNG}, {20, &FileTypes::Detect_SWF}, {35, &FileTypes::Detect_GIF},
        {41, &FileTypes::Detect_PSD}, {48, &FileTypes::Detect_PCX}, {54, &FileTypes::Detect_C4D},
        {56, &FileTypes::Detect_JP2},
    };
    for (const auto& r : rows) {
        // The member pointer is copied so that the lambda holds its own value. Capturing r would
        // leave a reference into the local rows array, which is gone when the detector runs.
        auto detect = r.detect;
        m_functions[r.row].detect = [detect](FileTypes& engine) { return (engine.*detect)(); };
        m_functions[r.row].builtIn = detect;
    }
    DeclareStarts(0, {{0, 2, "BM"}});
    // The key contains zero bytes, so its length is given beside it and cannot be found by looking
    // for a terminator.
    DeclareStarts(3, {{0, 4, "\0\0\1\0"}});
    // Detect_JPG also has work in sectors that do not begin with the key, because an open
    // candidate's end is looked for there. JpgOpen tells whether such a candidate exists.
    DeclareStarts(4, {{0, 3, "\xFF\xD8\xFF"}}, &FileTypes::JpgOpen);
    DeclareStarts(13, {{0, 4, "\x89PNG"}, {0, 4, "\x8AMNG"}});
    DeclareStarts(20, {{0, 3, "FWS"}, {0, 3, "CWS"}});
    DeclareStarts(35, {{0, 4, "GIF8"}});
    DeclareStarts(41, {{0, 4, "8BPS"}});
    // The maker's byte, a version (0, 2, 3 or 5), run-length encoding.
    DeclareStarts(48, {{0, 3, "\x0A\x00\x01"}, {0, 3, "\x0A\x02\x01"}, {0, 3, "\x0A\x03\x01"}, {0, 3, "\x0A\x05\x01"}});
    // The key starts at byte 1 because byte 0 varies: Detect_C4D takes 'Q' there for one layout
    // and anything else for the other.
    DeclareStarts(54, {{1, 7, "C4DC4D6"}}, &FileTypes::C4dOpen);
    DeclareStarts(56, {{0, 3, "\xFF\x4F\xFF"}});
    InstallDocumentDetectors();
    InstallRawDetectors();
    InstallAudioDetectors();
    InstallArchiveDetectors();
    InstallRecordDetectors();
    InstallDatabaseDetectors();
    InstallVideoDetectors();
}

// A start sector with all bits set marks a free slot. Sector 0 cannot serve for that, since a file
// may begin there.
bool FileTypes::JpgOpen() const
{
    for (const JpgCandidate& slot : m_jpg)
        if (slot.startSector != ~quint64(0))
            return true;
    return false;
}

void FileTypes::CloseJpgCandidates()
{
    for (JpgCandidate& slot : m_jpg)
        slot = {~quint64(0), 0};
}

// Frees the one C4D slot and returns whether it was in use. With report set, the offset of the
// first element not yet stepped over becomes the file size, so the report has to come before the
// slot is cleared.
bool FileTypes::CloseC4dCandidate(bool report)
{
    if (m_c4d.startSector == ~quint64(0))
        return false;
    if (report)
        ReportFoundFile(0, m_c4d.startSector, m_c4d.elementOffset, nullptr);
    m_c4d = {~quint64(0), 0, 0};
    return true;
}

bool FileTypes::Detect_BMP()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (p[0] != 'B' || p[1] != 'M')
        return true;
    // Read as signed, so a negative height, which BMP uses for rows stored top down, fails the
    // range test below just as zero does.
    const qint32 width = qint32(Le32(p + 18));
    const qint32 height = qint32(Le32(p + 22));
    if (width < 1 || width > 65535 || height < 1 || height > 65535)
        return true;
    const quint32 fileSize = Le32(p + 2);
    // The file must be large enough for the pixel data's offset (at 10) plus its stated size (at
    // 34). With offset 54 and 30000 bytes of pixels, a file size of 30054 passes and 30053 does
    // not. A stated pixel size of 0 leaves the offset alone to be compared.
    if (fileSize < quint32(Le32(p + 34) + Le32(p + 10)))
        return true;
    switch (Le16(p + 28)) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return true;
    }
    ReportFoundFile(0, m_currentSector, fileSize, nullptr);
    return true;
}

bool FileTypes::Detect_PCX()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    const unsigned version = p[1], bits = p[3];
    if (p[0] != 0x0A || p[2] != 1 || bits < 1 || bits > 8
        || (version != 0 && version != 2 && version != 3 && version != 5))
        return true;
    // The corners are inclusive, hence the + 1 in the line count below: yMin 0 and yMax 199 make
    // 200 lines, which at 320 bytes per line and one plane unpack to 64000 bytes.
    const quint32 xMin = Le16(p + 4), yMin = Le16(p + 6), xMax = Le16(p + 8), yMax = Le16(p + 10);
    const quint32 planes = p[65], bytesPerLine = Le16(p + 66);
    if (xMin >= xMax || yMin >= yMax || Le16(p + 12) == 0 || Le16(p + 14) == 0 || planes == 0 || bytesPerLine == 0
        || bytesPerLine % 2 != 0 || Le16(p + 68) > 2)
        return true;
    // Every scan line holds bytes per line bytes for each plane, whatever the
    // bits per pixel: the line length already counts them.
    quint64 count = quint64(yMax - yMin + 1) * bytesPerLine * planes;
    // The encoded data follows the 128-byte header. The loop decodes nothing; it counts unpacked
    // bytes down to zero to learn where the packed data ends.
    ByteCursor cursor(*this, 128);
    while (count > 0) {
        unsigned char byte = 0;
        bool absent = false;
        if (!cursor.Next(&byte, &absent))
            return false;
        if (absent)
            return true;
        // A byte below 0xC0 stands for itself. From 0xC0 up, the low six bits are a repeat count
        // and the next byte is the value: 0xC5 0x07 unpacks to five bytes of 7.
        if (byte < 0xC0) {
            --count;
            continue;
        }
        // The run is capped at what is left, as a run that goes beyond the image would wrap the
        // unsigned count and keep the loop going. A run of length 0 takes nothing off, but the
        // cursor still moves on by two bytes.
        count -= qMin<quint64>(count, byte & 0x3F);
        cursor.Skip(1);
    }
    quint64 size = cursor.Position();
    // An 8-bit version 5 file may carry a palette after the image: one marker byte and 256 colours
    // of three bytes, 769 in all. If the marker is missing or past the end of the source, the size
    // stays at the end of the image data.
    if (version == 5 && bits == 8) {
        unsigned char marker = 0;
        bool pastEnd = false;
        if (!ReadAt(qint64(size), 1, &marker, &pastEnd))
            return false;
        if (!pastEnd && (marker == 0x0C || marker == 0x0A))
            size += 769;
    }
    ReportFoundFile(0, m_currentSector, size, nullptr);
    return true;
}

bool FileTypes::Detect_JPG()
{
    // Open candidates are searched in the previous and current sectors only:
    // after a gap in the scan their end could lie in bytes never seen.
    if (m_jpgLastSector != ~quint64(0) && m_currentSector != m_jpgLastSector + 1)
        CloseJpgCandidates();
    // Recorded before any of the returns below, so a sector whose read fails still counts as seen
    // when the next one is compared with it.
    m_jpgLastSector = m_currentSector;

    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) {
        quint64 offset = 2;
        bool open = true;
        // Walks the marker segments from just after the start marker up to the start of scan. The
        // step limit bounds the work on a long chain; when it is reached, the candidate stays open
        // with the offset walked to so far.
        for (int step = 0; step < 4096; ++step) {
            unsigned char m[4];
            bool pastEnd = false;
            if (!ReadAt(qint64(offset), 4, m, &pastEnd))
                return false;
            // A second start marker or an end marker ahead of the scan means there is no image to
            // follow, so no slot is taken.
            if (pastEnd || m[0] != 0xFF || m[1] == 0xD8 || m[1] == 0xD9) {
                open = false;
                break;
            }
            const unsigned marker = m[1];
            // Extra 0xFF bytes may pad a marker, so the walk moves one byte and looks again.
            if (marker == 0xFF) {
                offset += 1;
                continue;
            }
            // These markers stand alone and have no length field; reading one would take the
            // following bytes for a size.
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
                offset += 2;
                continue;
            }
            const quint32 length = Be16(m + 2);
            if (length >= 0xFFFE) {
                open = false;
                break;
            }
            // The length counts its own two bytes but not the marker's two. A segment at offset 2
            // with length 16 therefore leads to offset 20. After the scan header this offset is
            // where the search for the end marker begins.
            offset += 2 + length;
            if (marker == 0xDA)
                break;
        }
        if (open) {
            unsigned free = 0;
            while (free < JpgSlots && m_jpg[free].startSector != ~quint64(0))
                ++free;
            if (free == JpgSlots) {
                // The oldest candidate gives way.
                memmove(m_jpg, m_jpg + 1, sizeof(JpgCandidate) * (JpgSlots - 1));
                free = JpgSlots - 1;
            }
            m_jpg[free] = {m_currentSector, offset};
        }
    }

    const quint64 sectorSize = m_sectorSize;
    // The previous and the current sector lie next to each other in memory, so a file offset o is
    // found at index o + sectorSize - base. With 512-byte sectors and base 1024, offset 1000 is at
    // index 488, in the previous sector.
    Bytes window = reinterpret_cast<Bytes>(PreviousBytes());
    for (JpgCandidate& slot : m_jpg) {
        if (slot.startSector == ~quint64(0))
            continue;
        const quint64 base = (m_currentSector - slot.startSector) * sectorSize;
        // In the candidate's own first sector base is 0; the minimum keeps the subtraction from
        // wrapping and leaves the sector before the file out of the search.
        const quint64 windowStart = base - qMin(base, sectorSize);
        const quint64 end = base + sectorSize;
        quint64 o = qMax(slot.searchOffset, windowStart);
        // The end marker 0xFF 0xD9 after a byte that is not 0xFF.
        bool found = false;
        while (o + 2 < end) {
            // o is the first byte of a three-byte pattern, so the search for 0xD9 starts two bytes
            // further on. The two bytes before each hit are then tested, and on a mismatch ++o
            // makes the next search begin right after that hit.
            const void* d9 = memchr(window + (o + 2 + sectorSize - base), 0xD9, size_t(end - (o + 2)));
            if (!d9)
                break;
            const quint64 at = quint64(static_cast<Bytes>(d9) - window) + base - sectorSize;
            o = at - 2;
            if (window[at - 1 + sectorSize - base] == 0xFF && window[o + sectorSize - base] != 0xFF) {
                found = true;
                break;
            }
            ++o;
        }
        if (found) {
            const quint64 start = slot.startSector;
            // The start is saved and the slot freed before the report, and o + 3 is the offset
            // just past the 0xD9.
            slot = {~quint64(0), 0};
            ReportFoundFile(0, start, o + 3, nullptr);
        } else {
            // Resuming two bytes before the sector's end catches a pattern that is split between
            // this sector and the next. The maximum keeps an offset that already lies further on,
            // behind long header segments.
            slot.searchOffset = qMax(slot.searchOffset, end - 2);
        }
    }
    return true;
}

bool FileTypes::Detect_ICO()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    const quint32 count = Le16(p + 4);
    if (Le16(p) != 0 || Le16(p + 2) != 1 || count == 0)
        return true;
    // The images must follow the directory without gaps and in order. With two entries the first
    // must start at 6 + 32 = 38; if it is 1000 bytes long, the second must start at 1038. After
    // the last entry the sum is the file size.
    quint64 expected = 6 + 16 * quint64(count);
    for (quint32 i = 0; i < count; ++i) {
        unsigned char entry[16];
        bool pastEnd = false;
        if (!ReadAt(qint64(6 + 16 * i), sizeof entry, entry, &pastEnd))
            return false;
        if (pastEnd)
            return true;
        const quint32 size = Le32(entry + 8);
        if (entry[3] != 0 || size == 0 || Le32(entry + 12) != expected)
            return true;
        expected += size;
    }
    ReportFoundFile(0, m_currentSector, expected, nullptr);
    return true;
}

bool FileTypes::Detect_GIF()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, "GIF8", 4) != 0 || (memcmp(p + 4, "7a", 2) != 0 && memcmp(p + 4, "9a", 2) != 0)
        || Le16(p + 6) == 0 || Le16(p + 8) == 0)
        return true;
    // The signature takes 6 bytes and the screen descriptor 7. A global colour table follows if
    // the top bit of byte 10 is set: three bytes for each of 2 to the power of n + 1 colours, so n
    // = 7 adds 768.
    quint64 position = 13;
    if (p[10] & 0x80)
        position += 3u << ((p[10] & 7) + 1);
    const quint64 base = m_currentSector * quint64(m_sectorSize);
    // True while the position is at a data sub-block and not at a block introducer, which decides
    // how the next byte is read.
    bool subBlocks = false;
    for (;;) {
        // Cut at the end of the source: a trailer in the last bytes counts.
        if (base > m_sourceSize || position >= m_sourceSize - base)
            return true;
        // Zero-filled, because near the end of the source fewer than ten bytes are read and the
        // tests below look at bytes past that length.
        unsigned char b[10] = {};
        const unsigned length = unsigned(qMin<quint64>(sizeof b, m_sourceSize - base - position));
        bool pastEnd = false;
        if (!ReadAt(qint64(position), length, b, &pastEnd))
            return false;
        if (pastEnd)
            return true;
        if (subBlocks) {
            // A sub-block is a length byte and that many bytes; the one with length 0 closes the
            // chain and is itself stepped over.
            position += quint64(b[0]) + 1;
            subBlocks = b[0] != 0;
        } else if (b[0] == 0x21 && b[1] == 0xF9 && b[2] == 4) {
            // Two introducer bytes, the size byte, four bytes of data and the closing zero: this
            // extension has a fixed form and needs no sub-block walk.
            position += 8;
        } else if (b[0] == 0x21 && b[1] == 0x01 && b[2] == 12) {
            position += 15;
            subBlocks = true;
        } else if (b[0] == 0x21 && b[1] == 0xFE) {
            position += 2;
            subBlocks = true;
        } else if (b[0] == 0x21 && b[1] == 0xFF && b[2] == 11) {
            position += 14;
            subBlocks = true;
        } else if (b[0] == 0x2C) {
            // The image descriptor has 10 bytes, and the code size byte that precedes the image
            // data is the eleventh. It really comes after the local colour table, but the sum is
            // the same in either order.
            position += 11;
            if (b[9] & 0x80)
                position += 3u << ((b[9] & 7) + 1);
            subBlocks = true;
        } else {
            // Only the trailer byte reports a file; any other byte where a block should begin
            // gives the candidate up.
            if (b[0] == 0x3B)
                ReportFoundFile(0, m_currentSector, position + 1, nullptr);
            return true;
        }
    }
}

bool FileTypes::Detect_PNG()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    static const unsigned char kMng[8] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    unsigned variant;
    // The first chunk's type is at 12, after the 8-byte signature and the chunk's 4-byte length.
    if (memcmp(p, kPng, 8) == 0 && memcmp(p + 12, "IHD", 3) == 0)
        variant = 0;
    else if (memcmp(p, kMng, 8) == 0 && memcmp(p + 12, "MHD", 3) == 0)
        variant = 1;
    else
        return true;
    const char* endType = variant == 0 ? "IEND" : "MEND";
    quint64 offset = 8;
    QByteArray chunk;
    for (;;) {
        unsigned char head[8];
        bool pastEnd = false;
        if (!ReadAt(qint64(offset), sizeof head, head, &pastEnd))
            return false;
        if (pastEnd)
            return true;
        const quint32 length = Be32(head);
        Bytes type = head + 4;
        if (type[0] && type[1] && type[2] && type[3] && PngListed(type)) {
            // Length, type and CRC add 12 bytes to the data: an IHDR at 8 with 13 bytes of data
            // leads to 33. The CRC of a listed chunk is not read.
            offset += quint64(length) + 12;
            continue;
        }
        // The length comes from the file and sizes the buffer below; this bound keeps the
        // allocation to 1 MiB at most.
        if (length > 0xFFFF8)
            return true;
        if (length == 0 && memcmp(type, endType, 4) == 0) {
            ReportFoundFile(variant, m_currentSector, offset + 12, nullptr);
            return true;
        }
        // Any other chunk must carry its CRC over type and data.
        chunk.resize(int(length) + 8);
        // Reads from the type onwards: 4 bytes of type, the data and 4 bytes of CRC, which is
        // length + 8. The CRC is computed over the first length + 4 of them.
        if (!ReadAt(qint64(offset + 4), length + 8, chunk.data(), &pastEnd))
            return false;
        if (pastEnd)
            return true;
        if (CalcCrc32(chunk.constData(), length + 4) != Be32(reinterpret_cast<Bytes>(chunk.constData()) + length + 4))
            return true;
        offset += quint64(length) + 12;
    }
}

bool FileTypes::Detect_JP2()
{
    quint64 resume = 0;
    return WalkJ2CCodestream(&resume);
}

// Called with *resume 0, the codestream is expected at the current sector's first byte and is
// reported here. Otherwise *resume is where a codestream starts within a larger file; nothing is
// reported, and *resume returns the offset past its end marker, or 0 if the walk did not get
// there.
bool FileTypes::WalkJ2CCodestream(quint64* resume)
{
    const bool own = *resume == 0;
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (own && (p[0] != 0xFF || p[1] != 0x4F || p[2] != 0xFF))
        return true;
    // The old value has to be used before it is cleared. Clearing it now makes each early return
    // below tell the caller that no end was found.
    quint64 position = *resume + 2;
    *resume = 0;
    quint32 tileParts = 0;
    for (int step = 0; step < 4096; ++step) {
        unsigned char m[4];
        bool pastEnd = false;
        if (!ReadAt(qint64(position), sizeof m, m, &pastEnd))
            return false;
        if (pastEnd || m[0] != 0xFF)
            return true;
        const unsigned marker = m[1];
        const quint32 length = Be16(m + 2);
        if (marker == 0xFF) {
            position += 1;
        } else if (marker >= 0x50 && marker <= 0x6F && length >= 1 && length <= 0xFFFD) {
            // The length counts its own two bytes, not the marker's two.
            position += length + 2;
        } else if (marker == 0x90 && length == 10) {
            unsigned char sot[8];
            if (!ReadAt(qint64(position + 4), sizeof sot, sot, &pastEnd))
                return false;
            // The tile index must equal the number of tile parts met so far, so the parts have to
            // come as 0, 1, 2 and so on.
            if (pastEnd || Be16(sot) != tileParts)
                return true;
            ++tileParts;
            // The tile part's length is counted from its own marker, so it is added to the
            // marker's position. A length of 0 stays on the same marker, where the index no longer
            // matches the raised count and the walk ends.
            position += Be32(sot + 2);
        } else if (marker == 0xD9) {
            if (own)
                ReportFoundFile(0, m_currentSector, position + 2, nullptr);
            else
                *resume = position + 2;
            return true;
        } else {
            return true;
        }
    }
    return true;
}

bool FileTypes::Detect_C4D()
{
    // A candidate is walked in the previous and current sectors only; after a
    // gap in the scan it is dropped unreported, like one open at the end.
    if (m_c4dLastSector != ~quint64(0) && m_currentSector != m_c4dLastSector + 1)
        CloseC4dCandidate(false);
    m_c4dLastSector = m_currentSector;

    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p + 1, "C4DC4D6", 7) == 0) {
        // A new header also ends the file before it, which is therefore reported with the elements
        // walked so far.
        CloseC4dCandidate(true);
        // The members are the start sector, the offset of the first element and the unit that
        // C4dPayload multiplies.
        if (p[0] == 'Q')
            m_c4d = {m_currentSector, 13, 8};
        else
            m_c4d = {m_currentSector, 8, 4};
    }
    if (m_c4d.startSector == ~quint64(0))
        return true;
    const quint64 sectorSize = m_sectorSize;
    const quint64 base = (m_currentSector - m_c4d.startSector) * sectorSize;
    const quint64 windowStart = base - qMin(base, sectorSize);
    Bytes window = reinterpret_cast<Bytes>(PreviousBytes());
    for (;;) {
        const quint64 at = m_c4d.elementOffset;
        // Five bytes must be in view, the tag and a possible 4-byte length. If they are not, the
        // offset is kept and the walk goes on when a later sector brings them.
        if (at < windowStart || at + 5 > base + sectorSize)
            return true;
        Bytes element = window + (at + sectorSize - base);
        const quint64 payload = C4dPayload(element[0], m_c4d.unit, element + 1);
        // The offset is 32-bit: an element that would move it past that ends the file.
        if (payload >= 0xFFFFFFFFu || at + payload + 1 > 0xFFFFFFFFu) {
            CloseC4dCandidate(true);
            return true;
        }
        // The extra 1 is the tag byte: tag 15 at offset 8 has 4 bytes of payload, so the next
        // element is at 13.
        m_c4d.elementOffset = quint32(at + payload + 1);
    }
}

bool FileTypes::Detect_PSD()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, "8BPS", 4) != 0)
        return true;
    const quint32 channels = Be16(p + 12), height = Be32(p + 14), width = Be32(p + 18);
    if (channels == 0 || height == 0 || width == 0)
        return true;
    // The header's 26 bytes, a 4-byte length and the colour data of that length.
    quint64 position = 30 + quint64(Be32(p + 26));
    unsigned char field[4];
    bool pastEnd = false;
    // Both turns read a section length, but the second leaves out the length field's own 4 bytes,
    // which the + 4 and + 6 below make up for. With no colour data, 100 bytes of resources and 200
    // of layers, the position goes 30, 134, 334; the compression is at 338 and the pixels start at
    // 340.
    for (int section = 0; section < 2; ++section) {
        if (!ReadAt(qint64(position), 4, field, &pastEnd))
            return false;
        if (pastEnd)
            return true;
        position += quint64(Be32(field)) + (section == 0 ? 4 : 0);
    }
    if (!ReadAt(qint64(position + 4), 2, field, &pastEnd))
        return false;
    if (pastEnd)
        return true;
    const quint32 compression = Be16(field);
    position += 6;
    if (compression == 0) {
        // The first factor is 64-bit, so the whole product is. Three channels of 100 by 50 pixels
        // at 8 bits give 120000 bits, or 15000 bytes.
        const quint64 bits = quint64(Be16(p + 22)) * channels * width * height;
        ReportFoundFile(0, m_currentSector, position + bits / 8, nullptr);
        return true;
    }
    if (compression != 1)
        return true;
    // The row byte counts: two bytes per row of every channel. The table is
    // summed in pieces and never held whole; one that would reach past the
    // end of the source ends the candidate before anything is read.
    const quint64 rows = quint32(channels * height);
    const quint64 base = m_currentSector * quint64(m_sectorSize);
    if (base > m_sourceSize || position > m_sourceSize - base || rows * 2 > m_sourceSize - base - position)
        return true;
    quint64 size = position;
    unsigned char table[8192];
    for (quint64 done = 0; done < rows;) {
        const unsigned count = unsigned(qMin<quint64>(sizeof table / 2, rows - done));
        if (!ReadAt(qint64(position + done * 2), count * 2, table, &pastEnd))
            return false;
        if (pastEnd)
            return true;
        for (unsigned i = 0; i < count; ++i)
            size += Be16(table + 2 * i) + 2;
        done += count;
    }
    ReportFoundFile(0, m_currentSector, size, nullptr);
    return true;
}

bool FileTypes::Detect_SWF()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    const bool plain = memcmp(p, "FWS", 3) == 0;
    if ((!plain && memcmp(p, "CWS", 3) != 0) || p[3] >= 16)
        return true;
    const quint32 length = Le32(p + 4);
    // The stated length includes the 8-byte header, so this also keeps length - 8 below from
    // wrapping.
    if (length <= 8)
        return true;
    if (plain) {
        ReportFoundFile(0, m_currentSector, length, nullptr);
        return true;
    }
    quint64 end = 0, produced = 0;
    quint32 adler = 0;
    // The compressed stream starts at 10, after the 8-byte file header and the two bytes of zlib
    // header. The stated length describes the unpacked file, so the size on disk has to come from
    // where the stream ends.
    if (!InflateAt(10, length - 8, &end, &produced, &adler))
        return false;
    if (end == 0)
        return true;
    unsigned char stored[4];
    bool pastEnd = false;
    if (!ReadAt(qint64(end), sizeof stored, stored, &pastEnd))
        return false;
    // The zlib stream closes with its Adler-32 in big-endian order. Only a match with the unpacked
    // data's sum reports the file, whose size then includes these four bytes.
    if (!pastEnd && Be32(stored) == adler)
        ReportFoundFile(0, m_currentSector, end + 4, nullptr);
    return true;
}

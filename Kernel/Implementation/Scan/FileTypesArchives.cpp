// Detect functions of the archive and compressed-file rows. ZIP is found
// backwards from its end record and told apart by member names and contents;
// the other archives are walked forwards from their first header; TAR, XZ and
// bzip2 candidates follow the scan across sectors. Every size and position
// summed from header fields is 64-bit, and a file never reaches past the end
// of the source.

#include "FileTypes.h"
#include "FileTypesBytes.h"

#include "Core/Bzip2StreamWalker.h"

#include <QByteArray>

#include <zlib.h>

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace FileTypeBytes;

namespace {

// Parser rows and the "ZIP" variants they report.
enum Row : unsigned {
    // Each value is used directly as an index into m_functions and as the row passed to the
    // Declare calls, so a changed number moves a detector to another parser's slot.
    kRowRar = 18, kRowZip = 24, kRowLzh = 26, kRowArj = 28, kRowCab = 29, kRowTgz = 32, kRowArc = 39,
    kRowA7z = 43, kRowZoo = 46, kRowTar = 47, kRowXz = 60, kRowLz4 = 61, kRowBz2 = 62,
};
enum ZipVariantNumber : unsigned {
    // The larger numbers that have no name here, 12 to 22, are written as literals in Remapped and
    // ZipVariant; a new variant has to avoid those too. kNoVariant doubles as "not named yet"
    // inside the directory walk and "a read failed" as its result.
    kZipPlain = 0, kPptx = 1, kXlsx = 2, kDocx = 3, kOdt = 4, kXps = 5, kOdg = 6, kOdp = 7, kOds = 8, kOdb = 9,
    kOdf = 10, kMusx = 11, kIdml = 24, kEpub = 25, kSdocx = 26, kNoVariant = ~0u,
};

QByteArray Lower(QByteArray text)
{
    // Only ASCII letters change, whatever the locale, and the length stays the same, so offsets
    // found in the lowered text also hold for the original.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// The generator named in an OpenDocument meta file: 3 LibreOffice, 2
// OpenOffice, 1 Microsoft, 0 none.
int GeneratorOf(const QByteArray& lower)
{
    // The search starts at the second byte, so a tag at the very start of the text does not count.
    // The caller passes text that is already lower case.
    const int open = lower.indexOf("<meta:generator>", 1);
    if (open < 0)
        return 0;
    // 16 is the length of the opening tag, so from is the first byte of the generator's name.
    const int from = open + 16;
    const int close = lower.indexOf("</meta:generator>", from);
    if (close < 0)
        return 0;
    const QByteArray generator = lower.mid(from, close - from);
    if (generator.contains("libreoffice"))
        return 3;
    if (generator.contains("openoffice"))
        return 2;
    return generator.contains("microsoft") ? 1 : 0;
}

// Expects lowered text. A type that is not recognised hands back the variant passed in, so an
// earlier finding survives it.
unsigned VariantOfMimeType(const QByteArray& lower, unsigned variant)
{
    static const char kOpenDocument[] = "application/vnd.oasis.opendocument.";
    if (lower == "application/epub+zip")
        return kEpub;
    if (lower.startsWith("application/vnd.adobe.indesign-idml-package"))
        return kIdml;
    if (lower.startsWith(kOpenDocument)) {
        static const struct {
            const char* rest;
            unsigned variant;
        } kKinds[] = {{"text", kOdt},  {"graphics", kOdg}, {"presentation", kOdp},
                      {"spreadsheet", kOds}, {"base", kOdb},  {"formula", kOdf}};
        // sizeof counts the terminating zero, hence the minus 1.
        // "application/vnd.oasis.opendocument.text" leaves "text" and gives kOdt; the rest is
        // compared whole, so "text-template" matches no kind and the old variant stays.
        const QByteArray rest = lower.mid(int(sizeof kOpenDocument) - 1);
        for (const auto& k : kKinds)
            if (rest == k.rest)
                return k.variant;
        return variant;
    }
    return lower == "application/vnd.makemusic.notation" ? kMusx : variant;
}

// LibreOffice's own rows of the OpenDocument kinds, and WPS's of the Office ones.
unsigned Remapped(unsigned variant, int generator, bool wps)
{
    // Only generator 3 moves a variant: kOds (8) becomes 15 for LibreOffice and stays 8 for the
    // other generators. A kind without a row of its own falls through to the final return.
    if (generator == 3) {
        switch (variant) {
        case kOdt: return 12;
        case kOdg: return 13;
        case kOdp: return 14;
        case kOds: return 15;
        case kOdb: return 16;
        case kOdf: return 17;
        default: break;
        }
    }
    if (wps) {
        switch (variant) {
        case kPptx: return 20;
        case kXlsx: return 19;
        case kDocx: return 18;
        default: break;
        }
    }
    return variant;
}

// The first "PK\5\6" that begins in [from, last]; end: the end of the
// readable bytes (at least last + 4). Null when there is none.
const char* FindEndRecordPlain(const char* from, const char* last, const char*)
{
    // After a 'P' that does not start the signature, the loop's own increment resumes one byte
    // further on. The test reads up to q + 3, which is why the readable bytes must reach last + 4.
    // With from beyond last the result is null.
    for (const char* q = from; q <= last; ++q) {
        q = static_cast<const char*>(memchr(q, 'P', size_t(last - q + 1)));
        if (!q || (q[1] == 'K' && q[2] == 5 && q[3] == 6))
            return q;
    }
    return nullptr;
}

#if defined(__x86_64__)
// Every sector of a deep scan is searched: 32 positions at a time for a "PK"
// pair, the rare pair then tested whole.
__attribute__((target("avx2"))) const char* FindEndRecordWide(const char* from, const char* last, const char* end)
{
    const __m256i p = _mm256_set1_epi8('P'), k = _mm256_set1_epi8('K');
    const char* q = from;
    // The second load starts one byte later, so a round touches 33 bytes; the other condition
    // keeps all 32 tested positions at or before last.
    for (; q + 33 <= end && q + 31 <= last; q += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
        // Bit n is set when q[n] is 'P' and q[n + 1] is 'K'.
        unsigned pairs = unsigned(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, p), _mm256_cmpeq_epi8(b, k))));
        // Clearing the lowest set bit each time visits the pairs in rising order, so the match
        // returned is the first one.
        for (; pairs != 0; pairs &= pairs - 1) {
            const char* at = q + __builtin_ctz(pairs);
            if (at[2] == 5 && at[3] == 6)
                return at;
        }
    }
    // Fewer than 32 positions are left here, too few for a full round.
    return q <= last ? FindEndRecordPlain(q, last, end) : nullptr;
}
#endif

const char* FindEndRecord(const char* from, const char* last, const char* end)
{
#if defined(__x86_64__)
    // The processor is asked once, on the first call, and the answer is kept for the later ones.
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        return FindEndRecordWide(from, last, end);
#endif
    return FindEndRecordPlain(from, last, end);
}

bool IsOctalDigit(unsigned char c) { return c >= '0' && c <= '7'; }

// A TAR size field: up to 11 blanks, then octal digits up to a zero byte or
// a blank (or the end of the field), at least one, within 32 bits.
bool TarSize(Bytes field, quint64* size)
{
    // Stopping at 11 leaves at least one byte for the digit loop. A field of 12 blanks then breaks
    // there at once with no digits and is refused.
    int i = 0;
    while (i < 11 && field[i] == ' ')
        ++i;
    quint64 value = 0;
    int digits = 0;
    for (; i < 12; ++i) {
        const unsigned char c = field[i];
        if (c == 0 || c == ' ')
            break;
        if (!IsOctalDigit(c))
            return false;
        value = value * 8 + (c - '0');
        // Checked after each digit, so the 64-bit value cannot overflow. For example "00000001750"
        // and a zero byte gives 512 + 448 + 40 = 1000.
        if (value > 0xFFFFFFFFu)
            return false;
        ++digits;
    }
    *size = value;
    return digits > 0;
}

bool IsTarHeader(Bytes block, quint64* dataSize)
{
    static const unsigned char kZero[4] = {};
    // Headers without the "ustar" mark pass when the mark's first four bytes are zero. A block of
    // zeros passes this test as well, but its size field has no digit, so TarSize refuses it and
    // the zero blocks at an archive's end stop the walk.
    const bool ustar = memcmp(block + 257, "ustar", 5) == 0;
    if (!ustar && memcmp(block + 257, kZero, 4) != 0)
        return false;
    return TarSize(block + 124, dataSize);
}

bool IsLz4FrameMagic(quint32 magic)
{
    // The mask drops the low four bits, which lets through the sixteen skippable magics.
    return magic == 0x184D2204u || (magic & 0xFFFFFFF0u) == 0x184D2A50u || magic == 0x184C2102u;
}

// The methods of an LHA header, five bytes each at the multiples of 4.
const char kLhaMethods[] = "-lh0-lh1-lh2-lh3-lh4-lh5-lh6-lh7-lhd-lzs-lz4-";

bool IsLhaMethod(Bytes method)
{
    // A method holding a zero byte cannot match, as the table has none inside its entries.
    if (memchr(method, 0, 5))
        return false;
    // Neighbouring entries share a dash: "-lh0-" stands at 0 and "-lh1-" at 4. The bound leaves
    // out the terminating zero, so the last entry tried is "-lz4-" at 40.
    for (unsigned at = 0; at + 5 < sizeof kLhaMethods; at += 4)
        if (memcmp(kLhaMethods + at, method, 5) == 0)
            return true;
    return false;
}

} // namespace

void FileTypes::InstallArchiveDetectors()
{
    // One table ties each row to its member function, so a new detector needs an entry here as
    // well as a declaration of its content or start keys below.
    const struct {
        unsigned row;
        bool (FileTypes::*detect)();
    } rows[] = {
        {kRowZip, &FileTypes::Detect_ZIP}, {kRowRar, &FileTypes::Detect_RAR}, {kRowA7z, &FileTypes::Detect_A7Z},
        {kRowArc, &FileTypes::Detect_ARC}, {kRowArj, &FileTypes::Detect_ARJ}, {kRowCab, &FileTypes::Detect_CAB},
        {kRowTgz, &FileTypes::Detect_TGZ}, {kRowLzh, &FileTypes::Detect_LZH}, {kRowTar, &FileTypes::Detect_TAR},
        {kRowZoo, &FileTypes::Detect_ZOO}, {kRowXz, &FileTypes::Detect_AXZ},  {kRowLz4, &FileTypes::Detect_LZ4},
        {kRowBz2, &FileTypes::Detect_BZ2},
    };
    for (const auto& r : rows) {
        // The lambda captures this copy by value, because the table is gone once the function
        // returns.
        auto detect = r.detect;
        m_functions[r.row].detect = [detect](FileTypes& engine) { return (engine.*detect)(); };
        m_functions[r.row].builtIn = detect;
    }
    // ZIP is found from its end record, which may stand anywhere: every sector.
    // An archive is found at its end record, which may begin up to 3 bytes before a sector.
    DeclareContent(kRowZip, "PK\x05\x06", -3, -4);
    // A key is an offset in the sector, a length and the bytes. The length is given because some
    // keys contain zero bytes, as this one does at its end.
    DeclareStarts(kRowRar, {{0, 7, "Rar!\x1A\x07\x00"}});
    DeclareStarts(kRowA7z, {{0, 6, "7z\xBC\xAF\x27\x1C"}});
    // The first header: its mark, then a method from 2 to 11.
    static const PairKeys arcHeads(0, "\x1A", FileTypeBytes::ByteRange(2, 11));
    DeclareStarts(kRowArc, arcHeads.keys);
    DeclareStarts(kRowArj, {{0, 2, "\x60\xEA"}});
    DeclareStarts(kRowCab, {{0, 4, "MSCF"}});
    DeclareStarts(kRowTgz, {{0, 2, "\x1F\x8B"}});
    // A header's method at offset 2.
    std::vector<StartKey> lhaKeys;
    // Each key points at five bytes inside the shared table; no zero ends them, so the length of 5
    // is what bounds them.
    for (unsigned at = 0; at + 5 < sizeof kLhaMethods; at += 4)
        lhaKeys.push_back({2, 5, kLhaMethods + at});
    DeclareStarts(kRowLzh, lhaKeys);
    // A header's size field begins with a blank or an octal digit.
    DeclareStarts(kRowTar, {{257, 5, "ustar"}, {257, 4, "\0\0\0\0"}}, &FileTypes::TarOpen, 124, 1);
    DeclareStarts(kRowZoo, {{20, 4, "\xDC\xA7\xC4\xFD"}});
    // The literal is split because '7' is a hex digit and would otherwise be read as part of the
    // \xFD escape.
    DeclareStarts(kRowXz, {{0, 6, "\xFD" "7zXZ\0"}}, &FileTypes::XzOpen);
    // A frame's magic, a legacy frame's, or a skippable frame's: 0x184D2A50
    // to 0x184D2A5F.
    static const struct Skippable {
        // The four bytes fill each entry with no terminating zero, so the keys made from it must
        // state their length.
        char magic[16][4];
        Skippable()
        {
            for (int i = 0; i < 16; ++i) {
                memcpy(magic[i], "\x50\x2A\x4D\x18", 4);
                // The magic is stored low byte first, so the varying digit is in byte 0: i = 10
                // gives 0x5A, the magic 0x184D2A5A.
                magic[i][0] = char(0x50 + i);
            }
        }
    } skippable;
    std::vector<StartKey> lz4Keys{{0, 4, "\x04\x22\x4D\x18"}, {0, 4, "\x02\x21\x4C\x18"}};
    for (const auto& magic : skippable.magic)
        lz4Keys.push_back({0, 4, magic});
    DeclareStarts(kRowLz4, lz4Keys);
    DeclareStarts(kRowBz2, {{0, 3, "BZh"}}, &FileTypes::Bz2Open);
}

void FileTypes::ResetArchiveState()
{
    // Forgets the candidates followed across sectors, so that nothing from an earlier scan is
    // joined to the next one.
    m_tar = {kNone, 0, false};
    m_tarLastSector = kNone;
    m_xz = {kNone, 0};
    m_xzLastSector = kNone;
    // Passing false frees the walker without reporting its streams.
    CloseBzip2Candidate(false);
    m_bz2LastSector = kNone;
}

// ---- ZIP ----

bool FileTypes::Detect_ZIP()
{
    // The end record's signature may begin up to 3 bytes before this sector.
    const qint64 ss = qint64(m_sectorSize);
    const char* sector = CurrentBytes();
    // The last start tried keeps all four signature bytes inside this sector. With 512-byte
    // sectors the starts run from -3 to 508; a signature at 509 is found from the next sector as
    // -3, so none is missed or found twice.
    const char* last = sector + ss - 4;
    const char* q = FindEndRecord(sector - 3, last, sector + ss);
    if (!q)
        return true;
    const qint64 at = q - sector;
    unsigned char end[22];
    bool pastEnd = false;
    // Positions given to ReadAt count from the current sector and may be negative. A false result
    // is a failed read and is passed on as false; pastEnd only means that the bytes are not there.
    if (!ReadAt(at, sizeof end, end, &pastEnd))
        return false;
    if (pastEnd)
        return true;
    const quint64 directorySize = Le32(end + 12);
    // The directory's offset plus its size is the archive's length up to the end record, taking
    // the record to follow the directory directly. With offset 5000, size 220 and the signature at
    // 10340, the archive starts at 5120, which is sector 10 of 512 bytes.
    const quint64 beforeEnd = quint64(Le32(end + 16)) + directorySize;
    // A negative at wraps in the unsigned cast and the sum comes out right: sector 10 and at = -2
    // give 5118.
    const quint64 signature = m_currentSector * quint64(ss) + quint64(at);
    // The archive begins at a sector boundary within the source.
    if (beforeEnd > signature || (signature - beforeEnd) % quint64(ss) != 0)
        return true;
    const quint64 fileStart = signature - beforeEnd;
    bool complete = false;
    const unsigned variant = ZipVariant(fileStart, at - qint64(directorySize), directorySize, &complete);
    if (variant == kNoVariant)
        return false;
    // A directory that did not add up makes the end record a chance match or a damaged one, so
    // nothing is reported.
    if (!complete)
        return true;
    // 22 is the fixed part of the end record; the length of the comment behind it is at offset 20.
    const quint64 size = qMin(beforeEnd + 22 + Le16(end + 20), m_sourceSize - fileStart);
    ReportFoundFile(variant, fileStart / quint64(ss), size, nullptr);
    return true;
}

// Walks the central directory at directory (relative to the current sector)
// and names the container kind. kNoVariant only when a read failed; complete
// is set when the entries fill the directory exactly.
unsigned FileTypes::ZipVariant(quint64 fileStart, qint64 directory, quint64 directorySize, bool* complete)
{
    *complete = false;
    // Where the archive begins, counted from the current sector; usually negative, since the end
    // record comes last.
    const qint64 start = qint64(fileStart) - qint64(m_currentSector * m_sectorSize);
    const bool recovery = m_builtInCount > BuiltInCount;
    unsigned variant = kNoVariant;
    int generator = 0;
    bool wps = false;
    bool pageIds = false;
    quint64 walked = 0;
    while (walked < directorySize) {
        unsigned char e[46];
        bool pastEnd = false;
        if (!ReadAt(directory + qint64(walked), sizeof e, e, &pastEnd))
            return kNoVariant;
        if (pastEnd || memcmp(e, "PK\x01\x02", 4) != 0)
            return kZipPlain;
        const quint16 method = quint16(Le16(e + 10));
        const quint32 crc = Le32(e + 16), packed = Le32(e + 20), unpacked = Le32(e + 24);
        const unsigned nameLength = Le16(e + 28);
        const quint64 entryAt = walked;
        // An entry is 46 fixed bytes, then name, extra field and comment. walked grows by at least
        // 46 each round, so the loop ends on any input. It is advanced before the filters below so
        // that a skipped entry is still stepped over.
        walked += 46 + quint64(nameLength) + Le16(e + 30) + Le16(e + 32);
        if (walked > directorySize)
            return kZipPlain;
        // Empty members, such as plain directory entries, and members above 65535 bytes take no
        // part in the naming. The limit also bounds the buffers allocated below from sizes read
        // off the disk.
        if (nameLength == 0 || packed < 1 || packed > 65535 || unpacked < 1 || unpacked > 65535)
            continue;
        QByteArray name(int(nameLength), '\0');
        if (!ReadAt(directory + qint64(entryAt) + 46, nameLength, name.data(), &pastEnd))
            return kNoVariant;
        if (pastEnd)
            return kZipPlain;
        name = Lower(name);
        const bool mimeType = name == "mimetype";
        const bool appXml = name == "docprops/app.xml";
        const bool iWork = name == "metadata/buildversionhistory.plist";
        const bool meta = name == "meta.xml" || name.endsWith("/meta.xml") || name == "designmap.xml";
        if (mimeType || appXml || iWork || meta) {
            // The data follows the local header's own name and extra field,
            // whose lengths need not match the directory's.
            const qint64 local = start + qint64(Le32(e + 42));
            unsigned char header[30];
            if (!ReadAt(local, sizeof header, header, &pastEnd))
                return kNoVariant;
            // Stays empty when the member lies past the end of the source; the entry can then
            // still count by its name.
            QByteArray stored;
            if (!pastEnd) {
                stored.resize(int(packed));
                if (!ReadAt(local + 30 + qint64(Le16(header + 26)) + qint64(Le16(header + 28)), packed,
                            stored.data(), &pastEnd))
                    return kNoVariant;
                if (pastEnd)
                    stored.clear();
            }
            QByteArray text(int(unpacked), '\0');
            const bool expanded = !stored.isEmpty()
                                  && InflateBuffer(method, reinterpret_cast<const quint8*>(stored.constData()),
                                                   packed, text.data(), unpacked, crc);
            // Classified from the packed bytes, so this works even when they do not expand. If
            // they do, the text below can still replace the result with 21 or 22.
            if (iWork && !stored.isEmpty())
                variant = unsigned(ClassifyIWorkDocument(stored));
            if (expanded) {
                text = Lower(text);
                if (mimeType) {
                    variant = VariantOfMimeType(text, variant);
                } else if (appXml) {
                    // 13 is the length of the opening tag, so the three bytes compared are the
                    // start of the application's name.
                    const int application = text.indexOf("<application>", 1);
                    if (application >= 0 && text.mid(application + 13, 3) == "wps")
                        wps = true;
                } else if (iWork) {
                    if (text.contains("<string>pages</string>"))
                        variant = 21;
                    else if (text.contains("<string>numbers</string>"))
                        variant = 22;
                } else if (const int g = GeneratorOf(text)) {
                    generator = g;
                }
            }
        }
        // The flag has to be set by an earlier entry, or by this one, before a "note.note" name
        // can count, so the directory's order matters here.
        if (recovery && name == "pageidinfo.dat")
            pageIds = true;
        // Names are only a fallback: the first one that matches decides and later names are not
        // tried. A mimetype or iWork member replaces the variant even when a name has already set
        // it.
        if (variant == kNoVariant) {
            if (pageIds && name.startsWith("note.note"))
                variant = kSdocx;
            else if (name.startsWith("fixeddocseq.fdseq"))
                variant = kXps;
            else if (name.startsWith("word/"))
                variant = kDocx;
            else if (name.startsWith("xl/"))
                variant = kXlsx;
            else if (name.startsWith("ppt/"))
                variant = kPptx;
        }
    }
    *complete = true;
    // Remapping waits until all entries are seen, because the generator or application may come
    // after the naming entry. "word/document.xml" gives kDocx, and a later app.xml naming WPS
    // turns it into 18. An unnamed archive becomes kZipPlain, since kNoVariant would tell the
    // caller that a read failed.
    return variant == kNoVariant ? kZipPlain : Remapped(variant, generator, wps);
}

// ---- Archives walked from their first header ----

bool FileTypes::Detect_RAR()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, "Rar!\x1A\x07\x00", 7) != 0)
        return true;
    // The 7-byte mark is checked above; the block chain starts right behind it.
    quint64 position = 7;
    bool archiveHeader = false, file = false;
    for (;;) {
        unsigned char b[36];
        bool pastEnd = false;
        if (!ReadAt(qint64(position), sizeof b, b, &pastEnd))
            return false;
        if (pastEnd)
            return true;
        // In a block head the type is at 2, the flags at 3 and the header's size at 5.
        const quint32 headerSize = Le16(b + 5);
        // A block is at least its own 7-byte head: a smaller size would not move on.
        if (headerSize < 7)
            return true;
        switch (b[2]) {
        case 0x73:
            position += headerSize;
            archiveHeader = true;
            continue;
        case 0x74:
            // A file block is followed by its packed data: a header of 50 bytes and 1000 packed
            // bytes move on by 1050. Flag 0x100 says that the upper half of the packed size is
            // stored at 32.
            position += headerSize + quint64(Le32(b + 7));
            if (Le16(b + 3) & 0x100)
                position += quint64(Le32(b + 32)) << 32;
            file = true;
            continue;
        case 0x7A:
            position += headerSize + quint64(Le32(b + 7));
            file = true;
            continue;
        case 0x7B:
            // The end block alone proves little; the archive header and at least one block with
            // data must have come before it.
            if (archiveHeader && file)
                ReportFoundFile(0, m_currentSector, qMin(position + headerSize, m_sourceSize - m_currentSector * m_sectorSize),
                                nullptr);
            return true;
        default:
            return true;
        }
    }
}

bool FileTypes::Detect_A7Z()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, "7z\xBC\xAF\x27\x1C", 6) != 0)
        return true;
    const quint64 offset = Le64(p + 12), length = Le64(p + 20);
    // The offset counts from the end of the 32-byte start header. Small offsets and an empty end
    // header are not taken as an archive.
    if (offset <= 32 || length == 0)
        return true;
    const quint64 room = m_sourceSize - m_currentSector * m_sectorSize;
    // Fields past the source's size say nothing more than that it is cut off.
    const quint64 size = offset >= room || length >= room ? room : qMin(room, offset + length + 32);
    ReportFoundFile(0, m_currentSector, size, nullptr);
    return true;
}

bool FileTypes::Detect_ARC()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    // The packed size is at 15 and the expanded size at 25; an entry that would expand to less
    // than its packed size is refused, here and for every later header.
    if (p[0] != 0x1A || p[1] < 2 || p[1] > 11 || Le32(p + 25) < Le32(p + 15))
        return true;
    quint64 position = 0;
    unsigned entries = 0;
    for (;;) {
        unsigned char b[29];
        bool pastEnd = false;
        if (!ReadAt(qint64(position), sizeof b, b, &pastEnd))
            return false;
        if (pastEnd || b[0] != 0x1A)
            return true;
        // Method 0 is the two-byte end mark. It counts only after an entry: one entry with 100
        // packed bytes puts the mark at 129 and gives a size of 131.
        if (b[1] == 0) {
            if (entries > 0)
                ReportFoundFile(0, m_currentSector, position + 2, nullptr);
            return true;
        }
        if (b[1] < 2 || b[1] > 11 || Le32(b + 25) < Le32(b + 15))
            return true;
        position += 29 + quint64(Le32(b + 15));
        ++entries;
    }
}

bool FileTypes::Detect_ARJ()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (p[0] != 0x60 || p[1] != 0xEA || Le16(p + 2) < 1 || Le16(p + 2) > 2600)
        return true;
    quint64 position = 0;
    // The first header describes the archive and the later ones its files, and the two are stepped
    // over differently below.
    for (bool first = true;; first = false) {
        unsigned char b[28];
        bool pastEnd = false;
        if (!ReadAt(qint64(position), sizeof b, b, &pastEnd))
            return false;
        if (pastEnd || b[0] != 0x60 || b[1] != 0xEA)
            return true;
        const quint32 basic = Le16(b + 2);
        // The end header is these 4 bytes alone: what follows them is no part of it.
        if (basic == 0) {
            ReportFoundFile(0, m_currentSector, position + 4, nullptr);
            return true;
        }
        if (basic > 2600 || b[4] >= basic + 6)
            return true;
        unsigned char extended[2];
        // The mark and size (4 bytes), the basic header and its 4-byte CRC come first, so the
        // extended header's size is at basic + 8.
        if (!ReadAt(qint64(position + basic + 8), sizeof extended, extended, &pastEnd))
            return false;
        if (pastEnd)
            return true;
        const quint32 e = Le16(extended);
        // For a file header the field at 16 is the packed data that follows. In the first header
        // it is added only when the field at 20 is not zero.
        if (!first || Le32(b + 20) != 0)
            position += Le32(b + 16);
        // Without an extended header the step is basic + 8 plus the 2-byte zero size, so 40 gives
        // 50. With one, its e bytes and a further 4-byte CRC are added.
        position += e ? basic + e + 14 : basic + 10;
    }
}

bool FileTypes::Detect_CAB()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, "MSCF", 4) != 0)
        return true;
    const quint64 cabinet = Le32(p + 8), folders = Le16(p + 26), files = Le16(p + 28);
    // The 36-byte header, 8 bytes per folder and 16 per file must leave room for data: one folder
    // and two files need a cabinet above 76 bytes. The first file entry cannot start before the
    // folder table ends, and the format version must be 1.3.
    if (36 + 8 * folders + 16 * files >= cabinet || Le32(p + 16) < 36 + 8 * folders || Le16(p + 24) != 0x0103)
        return true;
    quint64 size = cabinet;
    // A block appended after the cabinet, named in a 20-byte header reserve.
    if ((Le16(p + 30) & 4) && Le32(p + 36) == 20 && Le32(p + 44) >= cabinet)
        size = quint64(Le32(p + 44)) + Le32(p + 48);
    ReportFoundFile(0, m_currentSector, qMin(size, m_sourceSize - m_currentSector * m_sectorSize), nullptr);
    return true;
}

bool FileTypes::Detect_LZH()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (p[20] > 2 || !IsLhaMethod(p + 2))
        return true;
    quint64 position = 0;
    for (;;) {
        unsigned char b[21];
        bool pastEnd = false;
        if (!ReadAt(qint64(position), sizeof b, b, &pastEnd))
            return false;
        if (pastEnd) {
            // Running out of source at the first header finds nothing; after at least one whole
            // step it simply ends the archive.
            if (position == 0)
                return true;
            break;
        }
        const unsigned level = b[20];
        if (level > 2 || !IsLhaMethod(b + 2))
            break;
        // Level 2 stores the whole header's length in 16 bits. Levels 0 and 1 store one byte that
        // leaves out the first two bytes, hence the 2 added below: a header of 30 with 1000 packed
        // bytes moves on by 1032.
        const quint64 header = level == 2 ? Le16(b) : b[0];
        if (header == 0)
            break;
        position += header + quint64(Le32(b + 7)) + (level < 2 ? 2 : 0);
    }
    // The extra byte is the zero that closes the archive, cut off where the source ends before it.
    if (position != 0)
        ReportFoundFile(0, m_currentSector, qMin(position + 1, m_sourceSize - m_currentSector * m_sectorSize),
                        nullptr);
    return true;
}

bool FileTypes::Detect_ZOO()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    const quint32 first = Le32(p + 24);
    // The offset of the first entry is stored a second time negated, which serves as a check: 42
    // must be followed by 0xFFFFFFD6.
    if (Le32(p + 20) != 0xFDC4A7DCu || first <= 33 || Le32(p + 28) != quint32(0u - first))
        return true;
    quint64 position = first;
    for (;;) {
        unsigned char b[56];
        bool pastEnd = false;
        if (!ReadAt(qint64(position), sizeof b, b, &pastEnd))
            return false;
        if (pastEnd || Le32(b) != 0xFDC4A7DCu)
            return true;
        const quint64 next = Le32(b + 6);
        // A next offset of zero marks the closing entry, whose 56 bytes are the file's end.
        if (next == 0) {
            ReportFoundFile(0, m_currentSector, position + 56, nullptr);
            return true;
        }
        // Each entry lies after the one before: an offset back to itself would loop.
        if (next < quint64(Le32(b + 10)) + Le32(b + 24) || next <= position)
            return true;
        position = next;
    }
}

bool FileTypes::Detect_LZ4()
{
    if (!IsLz4FrameMagic(Le32(reinterpret_cast<Bytes>(CurrentBytes()))))
        return true;
    const quint64 room = m_sourceSize - m_currentSector * m_sectorSize;
    quint64 position = 0;
    bool pastEnd = false;
    // Returns false only for a failed read. It shares pastEnd with the walk, and the caller must
    // test that before using the value.
    auto read32 = [&](quint64 at, quint32* value) {
        unsigned char b[4];
        if (!ReadAt(qint64(at), 4, b, &pastEnd))
            return false;
        *value = Le32(b);
        return true;
    };
    for (;;) {
        // A walk that reached the end of the source with whole frames ends there.
        if (position != 0 && room - qMin(room, position) < 8)
            break;
        unsigned char h[8];
        if (!ReadAt(qint64(position), sizeof h, h, &pastEnd))
            return false;
        if (pastEnd)
            return true;
        const quint32 magic = Le32(h);
        if (magic == 0x184D2204u) {
            const unsigned flags = h[4], blockSize = h[5];
            // The version bits must be 01 and the reserved bits zero; frames with a dictionary id
            // are not followed. A refused frame ends the walk, and the frames before it are still
            // reported.
            if ((flags >> 6) != 1 || (flags & 3) != 0 || (blockSize & 0x8F) != 0)
                break;
            // Magic, two descriptor bytes and the header checksum make 7; flag 8 adds an 8-byte
            // content size.
            position += (flags & 8) ? 15 : 7;
            for (;;) {
                quint32 block = 0;
                if (!read32(position, &block))
                    return false;
                if (pastEnd)
                    return true;
                position += 4;
                if (block == 0)
                    break;
                // The top bit of a block's size only marks it as stored uncompressed, so it is
                // masked off. Flag 0x10 adds a 4-byte checksum after each block.
                position += (block & 0x7FFFFFFFu) + ((flags & 0x10) ? 4 : 0);
            }
            if (flags & 4)
                position += 4;
        } else if ((magic & 0xFFFFFFF0u) == 0x184D2A50u) {
            position += 8 + quint64(Le32(h + 4));
        } else if (magic == 0x184C2102u) {
            position += 4;
            for (;;) {
                quint32 block = 0;
                if (!read32(position, &block))
                    return false;
                if (pastEnd)
                    return true;
                // A legacy frame has no end mark of its own, so the magic of a following frame
                // ends it. position is left on that magic for the outer loop to read.
                if (IsLz4FrameMagic(block))
                    break;
                position += 4;
                if (block == 0)
                    break;
                position += block;
            }
        } else {
            break;
        }
    }
    if (position != 0)
        ReportFoundFile(0, m_currentSector, qMin(position, room), nullptr);
    return true;
}

// ---- gzip ----

bool FileTypes::WalkGzipMember(quint64 maxOutput, quint64* memberEnd)
{
    *memberEnd = 0;
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    const unsigned flags = p[3], os = p[9];
    if (p[0] != 0x1F || p[1] != 0x8B || p[2] != 8 || flags > 0x1F || (p[8] != 0 && p[8] != 2 && p[8] != 4)
        || (os > 13 && os != 255))
        return true;
    const quint64 room = m_sourceSize - m_currentSector * m_sectorSize;
    quint64 header = 10;
    bool pastEnd = false;
    // The extra field has a 2-byte length at 10 and its data from 12 on.
    if (flags & 4)
        header = 12 + Le16(p + 10);
    // The name and the comment end with a zero byte within their limits.
    for (unsigned field : {8u, 16u}) {
        if (!(flags & field))
            continue;
        const quint32 limit = field == 8 ? 260 : 65536;
        if (header >= room)
            return true;
        // Cut to what the source still holds, so a short name near the end can be read without
        // running past it.
        const quint32 length = quint32(qMin<quint64>(limit, room - header));
        QByteArray text(int(length), '\0');
        if (!ReadAt(qint64(header), length, text.data(), &pastEnd))
            return false;
        if (pastEnd)
            return true;
        const int zero = text.indexOf('\0');
        if (zero < 0)
            return true;
        header += quint64(zero) + 1;
    }
    if (flags & 2)
        header += 2;
    quint64 deflateEnd = 0, expanded = 0;
    quint32 adler = 0;
    if (!InflateAt(header, maxOutput, &deflateEnd, &expanded, &adler))
        return false;
    // A zero end means that the deflate data did not come to a proper end within the limit.
    if (deflateEnd == 0)
        return true;
    unsigned char size[4];
    // The trailer is a 4-byte CRC and then the expanded length, so the length is 4 bytes past the
    // deflate data.
    if (!ReadAt(qint64(deflateEnd + 4), sizeof size, size, &pastEnd))
        return false;
    // The stored length has only 32 bits, so a larger output could match it by wrapping; such
    // members are not accepted. The 8 added is the trailer.
    if (!pastEnd && expanded < (quint64(1) << 32) && Le32(size) == expanded)
        *memberEnd = deflateEnd + 8;
    return true;
}

bool FileTypes::Detect_TGZ()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (p[0] != 0x1F || p[1] != 0x8B)
        return true;
    quint64 end = 0;
    // The largest 64-bit value leaves the output unlimited in practice.
    if (!WalkGzipMember(~quint64(0), &end))
        return false;
    // Smaller members are left to the screen-recording row.
    if (end > 48)
        ReportFoundFile(0, m_currentSector, end, nullptr);
    return true;
}

// ---- Followed across sectors ----

bool FileTypes::Detect_TAR()
{
    // Headers stand at multiples of 512 from the archive's start, so with such sectors each header
    // lies whole within one sector.
    if (m_sectorSize % 512 != 0)
        return true;
    const quint64 sectorStart = m_currentSector * m_sectorSize;
    // A jump in the scan does no harm while it lands at or before the next header, since only the
    // headers are needed and member data may be passed over.
    if (m_tar.startSector != kNone && m_currentSector != m_tarLastSector + 1
        && sectorStart > m_tar.startSector * m_sectorSize + m_tar.size)
        // The scan passed over where the next header stands.
        m_tar = {kNone, 0, false};
    m_tarLastSector = m_currentSector;
    if (m_tar.startSector == kNone)
        m_tar = {m_currentSector, 0, false};
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    for (;;) {
        const quint64 next = m_tar.startSector * m_sectorSize + m_tar.size;
        // The next header is in a later sector; the candidate stays open until the scan gets
        // there. With larger sectors the loop may first have taken several headers from this one.
        if (next >= sectorStart + m_sectorSize)
            return true;
        quint64 dataSize = 0;
        if (next >= sectorStart && IsTarHeader(p + (next - sectorStart), &dataSize)) {
            m_tar.ustar = m_tar.ustar || memcmp(p + (next - sectorStart) + 257, "ustar", 5) == 0;
            // Data is padded to whole blocks: 1000 bytes take 1024, so with the header the step is
            // 1536.
            m_tar.size += 512 + (dataSize + 511) / 512 * 512;
            continue;
        }
        // The first block that is not a header ends the archive, and the size stops before it. At
        // least one header must have had the "ustar" mark, since the zero-mark form alone is too
        // weak a sign.
        if (m_tar.ustar && m_tar.size != 0)
            ReportFoundFile(0, m_tar.startSector, m_tar.size, nullptr);
        m_tar = {kNone, 0, false};
        return true;
    }
}

bool FileTypes::Detect_AXZ()
{
    Bytes view = reinterpret_cast<Bytes>(PreviousBytes());
    // The view begins with the previous sector, so the footer test below can look back up to 8
    // bytes from the start of this one.
    Bytes p = view + m_sectorSize;
    if (m_xz.startSector != kNone && m_currentSector != m_xzLastSector + 1)
        m_xz = {kNone, 0};
    m_xzLastSector = m_currentSector;
    if (memcmp(p, "\xFD" "7zXZ\0", 6) == 0) {
        const quint16 flags = quint16(Le16(p + 6));
        // The accepted check types are none, CRC32, CRC64 and SHA-256; the two flag bytes must
        // also agree with the CRC behind them. A valid header replaces a candidate still being
        // followed.
        if ((p[6] == 0 && (p[7] == 0 || p[7] == 1 || p[7] == 4 || p[7] == 0x0A))
            && quint32(crc32(0, p + 6, 2)) == Le32(p + 8))
            m_xz = {m_currentSector, flags};
    }
    if (m_xz.startSector == kNone)
        return true;
    // In the stream's own first sector the footer follows the 12-byte header.
    const unsigned first = m_currentSector == m_xz.startSector ? 20 : 0;
    // The parts of an XZ stream are padded to 4 bytes, so the footer's flags can only stand at
    // multiples of 4.
    for (unsigned i = first; i + 4 <= m_sectorSize; i += 4) {
        Bytes f = p + i;
        if (Le16(f) != m_xz.flags || f[2] != 'Y' || f[3] != 'Z')
            continue;
        // The footer is a CRC, the backward size, the flags and "YZ". The CRC at f - 8 covers the
        // six bytes from f - 4.
        if (quint32(crc32(0, f - 4, 6)) != Le32(f - 8))
            continue;
        // With 512-byte sectors, a start in sector 10 and i = 100 in sector 12 give 1024 + 104 =
        // 1128 bytes.
        ReportFoundFile(0, m_xz.startSector, (m_currentSector - m_xz.startSector) * m_sectorSize + i + 4, nullptr);
        m_xz = {kNone, 0};
        return true;
    }
    return true;
}

void FileTypes::CloseBzip2Candidate(bool report)
{
    // A last stream end of zero means that no stream was completed, so nothing is reported.
    // Without a walker the call only clears the fields, so callers need not check first.
    if (report && m_bz2Walker && m_bz2Walker->LastStreamEnd() != 0)
        ReportFoundFile(0, m_bz2Start, m_bz2Walker->LastStreamEnd(), nullptr);
    delete m_bz2Walker;
    m_bz2Walker = nullptr;
    m_bz2Start = kNone;
}

bool FileTypes::Detect_BZ2()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    // A gap in the scan breaks the stream being followed; its complete streams stay.
    if (m_bz2Walker && m_currentSector != m_bz2LastSector + 1)
        CloseBzip2Candidate(true);
    m_bz2LastSector = m_currentSector;
    if (p[0] == 'B' && p[1] == 'Z' && p[2] == 'h' && p[3] >= '1' && p[3] <= '9') {
        // A file that ended just before this sector is kept with what it had.
        CloseBzip2Candidate(true);
        // Set after the close above, which resets both the start and the walker. The new walker is
        // owned here and freed by CloseBzip2Candidate.
        m_bz2Start = m_currentSector;
        m_bz2Walker = new Bzip2StreamWalker;
    }
    if (!m_bz2Walker)
        return true;
    // On an error the streams completed before it are still reported, up to the end of the last
    // one.
    if (m_bz2Walker->Feed(p, m_sectorSize) == Bzip2StreamWalker::Result::Error) {
        CloseBzip2Candidate(true);
        return true;
    }
    // Streams that end with the source are whole: nothing follows to break them.
    if ((m_currentSector + 1) * m_sectorSize >= m_sourceSize && m_bz2Walker->AtStreamBoundary())
        CloseBzip2Candidate(true);
    return true;
}

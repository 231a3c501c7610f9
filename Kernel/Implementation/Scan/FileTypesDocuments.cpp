// Detect functions of the document rows: compound files, PDF, compiled help
// and LIT, DjVu and Rocket e-books, Mobipocket, OneNote, InDesign and Outlook
// data files. Like the image rows they return false only when a read failed;
// a structure that does not fit ends the candidate without a hit.

#include "FileTypes.h"
#include "FileTypesBytes.h"

#include <QSet>

#include <cctype>
#include <cstring>
#include <memory>

using namespace FileTypeBytes;

namespace {

// Entries from kSpecial up are marks, not sector numbers, so a value must be below it before it is
// used as a place to read.
const quint32 kEndOfChain = 0xFFFFFFFEu;
const quint32 kFreeEntry = 0xFFFFFFFFu;
const quint32 kSpecial = 0xFFFFFFFCu;
// Bounds both the header's count of allocation sectors and the length of the directory chain.
const quint32 kMaxFatSectors = 16256;
// A candidate keeps kUnknownVariant until a directory entry names its kind; if none does, it is
// reported as kOtherCompoundFile.
const quint32 kUnknownVariant = ~0u;
const unsigned kOtherCompoundFile = 5;

// One directory entry's name as characters; a character above 127 never matches.
struct EntryName {
    unsigned length = 0; // in bytes, with the terminating zero
    unsigned count = 0;  // characters before it
    // Only the first count elements are filled; the rest stay uninitialized, so a comparison must
    // check count before reading them.
    quint16 chars[32];

    // The stored length covers the terminating zero, two bytes a character: 10 gives count 4, as
    // for "book". A length below 2 gives an empty name, and a damaged large one is cut to the 32
    // characters an entry can hold.
    explicit EntryName(Bytes entry)
    {
        length = Le16(entry + 64);
        count = length >= 2 ? qMin(32u, length / 2 - 1) : 0;
        for (unsigned i = 0; i < count; ++i) {
            const quint32 c = Le16(entry + 2 * i);
            // 0xFFFF stays 0xFFFF when the case bit is set, so a replaced character fails both
            // kinds of comparison.
            chars[i] = c > 127 ? 0xFFFF : quint16(c);
        }
    }
    // Only the entry's side is folded to lower case, so word must be given in lower case.
    bool Is(const char* word) const { return unsigned(strlen(word)) == count && StartsWith(word, true); }
    bool StartsWith(const char* word, bool ignoreCase) const
    {
        const unsigned n = unsigned(strlen(word));
        if (n > count)
            return false;
        for (unsigned i = 0; i < n; ++i) {
            // Setting bit 0x20 lowers letters and leaves digits and blanks as they are, but it
            // turns an underscore into 0x7F. Words with underscores must therefore be compared
            // with ignoreCase false.
            const quint16 c = ignoreCase ? quint16(chars[i] | 0x20) : chars[i];
            if (c != quint16(static_cast<unsigned char>(word[i])))
                return false;
        }
        return true;
    }
};

// The document kind that a directory entry's whole name stands for.
int VariantOfName(const EntryName& name)
{
    static const struct {
        const char* name;
        int variant;
    } kNames[] = {
        {"pictures", 0}, {"power", 0}, {"powerpoint document", 0}, {"pp40", 0},
        {"book", 1}, {"workbook", 1}, {"worksheet", 1},
        {"worddocument", 2},
        {"visioinformation", 3}, {"visiodocument", 3}, {"visio", 3},
        {"crystalreportdesignerstream", 4}, {"reportinfo", 4},
        {"videopostqueue", 6},
    };
    for (const auto& n : kNames)
        if (name.Is(n.name))
            return n.variant;
    // The caller tests for zero or more, as 0 is a kind of its own.
    return -1;
}

bool IsPdfBlank(unsigned char c) { return c == '\r' || c == '\n' || c == ' '; }
bool IsPdfSpace(unsigned char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '\f' || c == 0; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The offset an end line names: "%%EOF" at eof in w, blanks before it, then
// the decimal offset of the cross-reference section (at most 10 digits)
// with a blank before it, none of it before w.
bool PdfEndLineOffset(Bytes w, qint64 eof, quint64* offset)
{
    // An end mark at position 0 makes q negative, and nothing before w may be read.
    qint64 q = eof - 1;
    if (q < 0 || !IsPdfBlank(w[q]))
        return false;
    while (q >= 0 && IsPdfBlank(w[q]))
        --q;
    // The digits are met from the right, so each one is weighted by scale: for "173" the value
    // grows 3, 73, 173.
    quint64 value = 0, scale = 1;
    int digits = 0;
    // The loop takes up to eleven digits so that a number that is too long is refused below
    // instead of being cut to its last ten.
    while (q >= 0 && IsDigit(w[q]) && digits <= 10) {
        value += quint64(w[q] - '0') * scale;
        scale *= 10;
        ++digits;
        --q;
    }
    // Reaching the front of w also fails: the number might begin earlier, and its leading digits
    // would be lost.
    if (digits == 0 || digits > 10 || q < 0 || !IsPdfBlank(w[q]))
        return false;
    *offset = value;
    return true;
}

// Whether the bytes begin an indirect object ("12 0 obj"); after: where its
// body begins.
bool PdfObjectHeader(Bytes b, unsigned n, unsigned* after)
{
    unsigned i = 0;
    // Two passes read the object number and the generation. With "12 0 obj" i is 3 after the first
    // and 5 after the second, "obj" matches there and the body begins at 8. An eleventh digit
    // fails the white-space test.
    for (int number = 0; number < 2; ++number) {
        const unsigned first = i;
        while (i < n && IsDigit(b[i]) && i - first < 10)
            ++i;
        if (i == first || i >= n || !IsPdfSpace(b[i]))
            return false;
        while (i < n && IsPdfSpace(b[i]))
            ++i;
    }
    if (i + 3 > n || memcmp(b + i, "obj", 3) != 0)
        return false;
    *after = i + 3;
    return true;
}

} // namespace

void FileTypes::InstallDocumentDetectors()
{
    const struct {
        unsigned row;
        bool (FileTypes::*detect)();
    } rows[] = {
        {11, &FileTypes::Detect_OLE}, {12, &FileTypes::Detect_PDF}, {27, &FileTypes::Detect_CHM},
        {2, &FileTypes::Detect_DJV},  {78, &FileTypes::Detect_MOB}, {75, &FileTypes::Detect_ONE},
        {77, &FileTypes::Detect_IND}, {14, &FileTypes::Detect_PST}, {22, &FileTypes::Detect_TXT},
    };
    for (const auto& r : rows) {
        // The lambda keeps its own copy of the member pointer, because rows and r are gone once
        // this method returns.
        auto detect = r.detect;
        m_functions[r.row].detect = [detect](FileTypes& engine) { return (engine.*detect)(); };
        m_functions[r.row].builtIn = detect;
    }
    // A start key may be shorter than what the detector compares (rows 75 and 77 declare the first
    // 8 bytes of a longer mark), so each detector tests the sector again. The rows of compiled
    // help, DjVu, Mobipocket, OneNote and Outlook files pass no open function: their detectors
    // settle a candidate in the call that sees its first sector and keep nothing between calls.
    DeclareStarts(11, {{0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"}}, &FileTypes::OleOpen);
    DeclareStarts(12, {{0, 7, "%PDF-1."}}, &FileTypes::PdfOpen);
    DeclareStarts(27, {{0, 4, "ITSF"}, {0, 8, "ITOLITLS"}});
    DeclareStarts(2, {{0, 8, "AT&TFORM"}, {0, 4, "\xB0\x0C\xB0\x0C"}});
    DeclareStarts(78, {{60, 8, "BOOKMOBI"}});
    DeclareStarts(75, {{0, 8, "\xE4\x52\x5C\x7B\x8C\xD8\xA7\x4D"}});
    DeclareStarts(77, {{0, 8, "\x06\x06\xED\xF5\xD8\x1D\x46\xE5"}}, &FileTypes::IndOpen);
    DeclareStarts(14, {{0, 4, "!BDN"}});
    // A document opens on a byte-order mark or on its opening keyword, white
    // space before it or not: white space followed by white space or a
    // keyword's first character, or a keyword's first two characters.
    static const PairKeys blankStarts(0, " \t\r\n", " \t\r\n%{<");
    // The shared pairs are const, so the keyword and byte-order keys are added to a copy.
    std::vector<StartKey> textKeys = blankStarts.keys;
    textKeys.insert(textKeys.end(), {{0, 2, "%!"}, {0, 2, "{\\"}, {0, 2, "<?"}, {0, 2, "<!"}, {0, 2, "<h"},
                                     {0, 2, "<H"}, {0, 3, "\xEF\xBB\xBF"}, {0, 2, "\xFF\xFE"}, {0, 2, "\xFE\xFF"}});
    DeclareStarts(22, textKeys, &FileTypes::TxtOpen);
}

bool FileTypes::PdfOpen() const
{
    for (quint64 slot : m_pdf)
        if (slot != kNone)
            return true;
    return false;
}

// Puts every candidate back to "none open". The last-sector fields must go back to kNone too, or
// the first sector of the next scan would be judged against the place where the former one
// stopped.
void FileTypes::ResetDocumentState()
{
    m_ole = CompoundFileCandidate();
    for (quint64& slot : m_pdf)
        slot = kNone;
    m_ind = {kNone, 0};
    m_indLastSector = kNone;
    m_txt = TextCandidate();
    m_txtLastSector = kNone;
}

// ---- Compound files ----

void FileTypes::CloseCompoundFile(bool report)
{
    // The size adds 2 to the highest sector number, one because numbering starts at 0 and one for
    // the header, which takes up a sector's length. Highest sector 9 with shift 9 gives 11 * 512 =
    // 5632 bytes.
    if (report && m_ole.startSector != kNone)
        ReportFoundFile(m_ole.variant == kUnknownVariant ? kOtherCompoundFile : m_ole.variant, m_ole.startSector,
                        (quint64(m_ole.highestSector) + 2) << m_ole.sectorShift, nullptr);
    // Cleared whether reported or not, so that the caller can open the next candidate at once.
    m_ole = CompoundFileCandidate();
}

// The header on the current sector passed its first test: checks the
// allocation lists and the directory chain, and opens a candidate when they
// hold. Every list is bounded by the sectors the source can hold from here,
// and every chain keeps a visited set, so a damaged header that loops or
// names sectors far past the end ends without a candidate.
bool FileTypes::OpenCompoundFile()
{
    // Detect_OLE has already held shift to 9..15 and count to 1..kMaxFatSectors; the shifts and
    // the reserve below depend on that.
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    const unsigned shift = Le16(p + 30);
    const quint32 count = Le32(p + 44);
    const quint32 firstDirectory = Le32(p + 48);
    const quint32 perSector = 1u << (shift - 2);
    const quint32 extraFirst = Le32(p + 68), extraCount = Le32(p + 72);
    if (firstDirectory >= kSpecial)
        return true;
    // The header itself lists 109 allocation sectors. Each extra sector holds perSector - 1 more,
    // its last entry being the link to the next one. With 512-byte sectors a count of 236 needs
    // 126 / 127 + 1 = 1 extra sector and 237 needs 2. A header whose own figure differs is
    // refused.
    if (count > 109) {
        if (extraCount != (count - 110) / (perSector - 1) + 1)
            return true;
    } else if (extraFirst != kEndOfChain || extraCount != 0) {
        return true;
    }
    const quint64 base = m_currentSector * quint64(m_sectorSize);
    if (base >= m_sourceSize)
        return true;
    // Sectors of the compound file that fit in the source after its header.
    const quint64 capacity = qMax<quint64>(1, (m_sourceSize - base) >> shift) - 1;

    // Starts with the directory and is raised by every list sector and directory sector found
    // below. The scan closes a candidate once it passes the highest sector, so this keeps it open
    // until all allocation and directory sectors have gone by.
    quint32 highest = firstDirectory;
    QVector<quint32> fat;
    fat.reserve(int(count));
    for (quint32 i = 0; i < count && i < 109; ++i)
        fat.append(Le32(p + 76 + 4 * i));
    QSet<quint32> seen;
    QByteArray entries;
    // Runs until count entries are collected, not until an end mark; with 109 or fewer it does not
    // run at all.
    for (quint32 extra = extraFirst; quint32(fat.size()) < count;) {
        if (extra > 0x7FFFFBu || extra >= capacity || seen.contains(extra))
            return true;
        seen.insert(extra);
        highest = qMax(highest, extra);
        const quint32 wanted = qMin(perSector - 1, count - quint32(fat.size()));
        // The last entry names the next extra-list sector, read only when more entries are due.
        const bool more = quint32(fat.size()) + wanted < count;
        // Reads no more than is needed: count 150 leaves 41 entries, so 164 bytes are read and the
        // link is left alone.
        const unsigned length = (more ? perSector : wanted) * 4;
        entries.resize(int(length));
        bool pastEnd = false;
        // ReadAt counts from the start of the current sector, which here holds the header; the + 1
        // steps over that header, since sector 0 follows it.
        if (!ReadAt(qint64((quint64(extra) + 1) << shift), length, entries.data(), &pastEnd))
            return false;
        if (pastEnd)
            return true;
        Bytes e = reinterpret_cast<Bytes>(entries.constData());
        for (quint32 i = 0; i < wanted; ++i)
            fat.append(Le32(e + 4 * i));
        if (more)
            extra = Le32(e + 4 * (perSector - 1));
    }
    // A mark among the listed sectors means the list is shorter than the header claims, and the
    // candidate is refused.
    for (quint32 sector : fat) {
        if (sector >= kSpecial)
            return true;
        highest = qMax(highest, sector);
    }

    QVector<quint32> directory;
    QSet<quint32> visited;
    const quint64 longest = qMin<quint64>(kMaxFatSectors, capacity);
    // Follows the directory chain through the allocation table. It must reach a proper end mark; a
    // loop, a free entry or a sector outside the source gives up the candidate.
    for (quint32 g = firstDirectory;;) {
        if (visited.contains(g) || quint64(directory.size()) >= longest || g >= capacity)
            return true;
        directory.append(g);
        visited.insert(g);
        highest = qMax(highest, g);
        // The upper bits of g choose the allocation sector, the lower bits the entry within it.
        // With shift 9, g = 300 is in the table's sector 2, entry 44, which is 176 bytes in.
        const quint32 e = g >> (shift - 2);
        if (e >= count)
            return true;
        unsigned char next[4];
        bool pastEnd = false;
        if (!ReadAt(qint64(((quint64(fat[int(e)]) + 1) << shift) + 4 * quint64(g & (perSector - 1))), 4, next,
                    &pastEnd))
            return false;
        if (pastEnd)
            return true;
        const quint32 n = Le32(next);
        if (n == kEndOfChain)
            break;
        if (n >= kSpecial)
            return true;
        g = n;
    }
    // The candidate is filled in only after every check has passed, so the early returns above
    // leave none open.
    m_ole.startSector = m_currentSector;
    m_ole.sectorShift = quint16(shift);
    m_ole.highestSector = highest;
    m_ole.fatSectors = fat;
    m_ole.directorySectors = directory;
    m_ole.variant = kUnknownVariant;
    m_ole.markers = 0;
    return true;
}

// A piece of compound-file sector sectorNumber, from offset within it, that
// the scan passes: allocation sectors raise the highest sector in use,
// directory sectors name the document kind.
void FileTypes::CompoundFileSector(quint64 sectorNumber, quint32 offset, Bytes bytes, unsigned length)
{
    const quint32 perSector = 1u << (m_ole.sectorShift - 2);
    // The range test comes before the cast, which would otherwise fold a large number onto a
    // listed sector.
    const int fatIndex = sectorNumber < kSpecial ? m_ole.fatSectors.indexOf(quint32(sectorNumber)) : -1;
    if (fatIndex >= 0) {
        // The number of the sector that the first entry of this piece describes. A piece at offset
        // 512 of the second allocation sector, with 4096-byte sectors, starts at 1024 + 128 =
        // 1152.
        const quint64 first = quint64(fatIndex) * perSector + offset / 4;
        for (unsigned i = 0; i + 4 <= length; i += 4) {
            const quint32 value = Le32(bytes + i);
            // An entry tells of two sectors: a plain value names the next one in a chain, and any
            // value but the free mark shows that the entry's own sector is in use, chain ends
            // included.
            if (value < kSpecial)
                m_ole.highestSector = qMax(m_ole.highestSector, value);
            if (value != kFreeEntry)
                m_ole.highestSector = qMax<quint32>(m_ole.highestSector, quint32(first + i / 4));
        }
        return;
    }
    // The first entry that settles the kind wins; later directory sectors are then passed over.
    if (m_ole.variant != kUnknownVariant || sectorNumber >= kSpecial
        || !m_ole.directorySectors.contains(quint32(sectorNumber)))
        return;
    // Entries are 128 bytes long and aligned within the sector, so the loop starts at the first
    // border in this piece: offset 512 gives 0, offset 100 gives 28. An entry that does not lie
    // whole in the piece is left out.
    for (unsigned at = (128 - offset % 128) % 128; at + 128 <= length; at += 128) {
        Bytes entry = bytes + at;
        const EntryName name(entry);
        // Unused entries have type 0 in byte 66 and drop out here, as do entries whose name length
        // or colour flag is out of range.
        if (name.length < 1 || name.length > 64 || entry[66] < 1 || entry[66] > 5 || entry[67] > 1)
            continue;
        const int variant = VariantOfName(name);
        if (variant >= 0) {
            m_ole.variant = quint32(variant);
            return;
        }
        // A message has all three property streams; a publication its three
        // storages and none of them.
        if (name.length > 40 && name.StartsWith("__properties_version", false))
            m_ole.markers |= 1;
        else if (name.length > 32 && name.StartsWith("__nameid_version", false))
            m_ole.markers |= 2;
        else if (name.length > 30 && name.StartsWith("__recip_version", false))
            m_ole.markers |= 4;
        // Equality, not a bit test: a publication mark set earlier keeps this from matching, and a
        // property stream keeps 0x70 below from matching.
        if (m_ole.markers == 7) {
            m_ole.variant = 7;
            return;
        }
        if (name.length > 10 && name.StartsWith("quill", true))
            m_ole.markers |= 0x10;
        else if (name.length > 12 && name.StartsWith("escher", true))
            m_ole.markers |= 0x20;
        else if (name.length > 16 && name.StartsWith("envelope", true))
            m_ole.markers |= 0x40;
        if (m_ole.markers == 0x70) {
            m_ole.variant = 8;
            return;
        }
    }
}

bool FileTypes::Detect_OLE()
{
    static const unsigned char kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    // These bounds are what OpenCompoundFile relies on for its shifts and allocations.
    const quint32 shift = Le16(p + 30), count = Le32(p + 44);
    if (memcmp(p, kMagic, 8) == 0 && Le16(p + 28) == 0xFFFE && shift >= 9 && shift <= 15 && count >= 1
        && count <= kMaxFatSectors) {
        // A new header ends the open candidate. With highest sector 9, shift 9 and 512-byte device
        // sectors, the file ends 11 sectors after its start; a header anywhere else drops the
        // candidate without a report.
        if (m_ole.startSector != kNone) {
            // Reported only when this header stands exactly where it ends.
            const bool atEnd = m_currentSector > m_ole.startSector
                               && quint64(m_ole.highestSector) + 2
                                      == (((m_currentSector - m_ole.startSector) * m_sectorSize) >> m_ole.sectorShift);
            CloseCompoundFile(atEnd);
        }
        return OpenCompoundFile();
    }
    if (m_ole.startSector == kNone)
        return true;
    // The scan has moved back to before the candidate, and the unsigned subtraction below would
    // wrap.
    if (m_currentSector < m_ole.startSector) {
        CloseCompoundFile(false);
        return true;
    }
    // The device sector may hold part of a compound-file sector or several.
    const quint64 begin = (m_currentSector - m_ole.startSector) * m_sectorSize;
    const quint64 end = begin + m_sectorSize;
    const unsigned oleShift = m_ole.sectorShift;
    // Cuts the device sector at compound-file sector borders. A 4096-byte device sector gives
    // eight pieces with shift 9, while with shift 12 a 512-byte one is a single piece of a larger
    // sector.
    for (quint64 at = begin; at < end;) {
        const quint64 number = at >> oleShift;
        const quint64 pieceEnd = qMin(end, (number + 1) << oleShift);
        // Number 0 is the header, so file sector numbers are one less than number.
        if (number >= 1) {
            // Nothing in use lies beyond the highest sector, and the allocation sectors have all
            // passed by now, so the size is final.
            if (number - 1 > m_ole.highestSector) {
                CloseCompoundFile(true);
                return true;
            }
            CompoundFileSector(number - 1, quint32(at & ((quint64(1) << oleShift) - 1)), p + (at - begin),
                               unsigned(pieceEnd - at));
        }
        at = pieceEnd;
    }
    return true;
}

// ---- PDF ----

bool FileTypes::Detect_PDF()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, "%PDF-1.", 7) == 0 && p[7] >= '0' && p[7] <= '7') {
        unsigned free = 0;
        while (free < PdfSlots && m_pdf[free] != kNone)
            ++free;
        // With all slots taken the oldest start is dropped, and the others move down to keep their
        // order.
        if (free == PdfSlots) {
            memmove(m_pdf, m_pdf + 1, sizeof(quint64) * (PdfSlots - 1));
            free = PdfSlots - 1;
        }
        m_pdf[free] = m_currentSector;
    }
    // Slots are filled from the front and cleared together, so an empty first slot means that no
    // PDF is open.
    if (m_pdf[0] == kNone)
        return true;

    // The previous sector's bytes, then the current one's: "%%EOF" may begin
    // up to four bytes before the current sector.
    const unsigned ss = m_sectorSize;
    Bytes w = reinterpret_cast<Bytes>(PreviousBytes());
    quint64 eof = kNone;
    // A mark lying wholly in the previous sector was seen in the last call, so the search begins
    // at its last four bytes: with 512-byte sectors, from 508 to 1019.
    for (quint64 s = ss - 4; s + 5 <= 2 * quint64(ss); ++s) {
        const void* hit = memchr(w + s, '%', size_t(2 * quint64(ss) - 4 - s));
        if (!hit)
            break;
        s = quint64(static_cast<Bytes>(hit) - w);
        if (memcmp(w + s, "%%EOF", 5) == 0) {
            eof = s;
            break;
        }
    }
    quint64 offset = 0;
    if (eof == kNone || eof == 0 || !PdfEndLineOffset(w, qint64(eof), &offset))
        return true;

    // Counts the bytes of the current sector that belong to the file. A mark at 600 gives 600 + 5
    // - 512 = 93; the earliest possible one, at 508, gives 1. Line ends after the mark are
    // included as far as this sector goes.
    quint64 size = eof + 5 - ss;
    while (size < ss && (w[ss + size] == '\r' || w[ss + size] == '\n'))
        ++size;
    // The offset counts from the file's own start, so it tells which open start this end line
    // belongs to: the first one for which it lands on a cross-reference section.
    for (quint64 start : m_pdf) {
        if (start == kNone || start > m_currentSector)
            continue;
        const quint64 passed = (m_currentSector - start) * ss;
        // The section lies in what the scan has passed or in the end line's
        // own sector, and so in the source.
        if (passed + ss <= offset || start * quint64(ss) + offset + 4 > m_sourceSize)
            continue;
        bool section = false;
        // The position is relative to the current sector and may be negative. With 5120 bytes
        // passed and offset 5000 it is -120, and 632 bytes remain up to the end of this sector.
        if (!PdfCrossReferenceAt(qint64(offset) - qint64(passed), passed + ss - offset, &section))
            return false;
        if (!section)
            continue;
        // The end so far, counted from the file's start; PdfFollowUpdates moves it on if updates
        // follow.
        quint64 end = passed + size;
        if (!PdfFollowUpdates(-qint64(passed), &end))
            return false;
        ReportFoundFile(0, start, end, nullptr);
        // Every slot is cleared, not just the matching one, as one end line closes the whole set
        // of candidates.
        for (quint64& slot : m_pdf)
            slot = kNone;
        return true;
    }
    return true;
}

// Looks at position, counted from the current sector, for at most limit bytes. The return value
// tells of read failures alone; the answer is in found.
bool FileTypes::PdfCrossReferenceAt(qint64 position, quint64 limit, bool* found)
{
    *found = false;
    unsigned char b[2048];
    const unsigned n = unsigned(qMin<quint64>(sizeof b, limit));
    if (n < 4)
        return true;
    bool pastEnd = false;
    if (!ReadAt(position, n, b, &pastEnd))
        return false;
    if (pastEnd)
        return true;
    if (memcmp(b, "xref", 4) == 0) {
        *found = true;
        return true;
    }
    // A cross-reference stream: an object whose dictionary, before its
    // data, says /Type /XRef.
    unsigned i = 0;
    if (!PdfObjectHeader(b, n, &i))
        return true;
    for (; i + 6 <= n; ++i) {
        // The dictionary ends here; a "/Type" in the data after it would prove nothing.
        if (memcmp(b + i, "stream", 6) == 0)
            return true;
        if (b[i] != '/' || i + 5 > n || memcmp(b + i, "/Type", 5) != 0)
            continue;
        // White space between the two names is optional, so "/Type/XRef" matches as well.
        unsigned j = i + 5;
        while (j < n && IsPdfSpace(b[j]))
            ++j;
        // A letter or digit after it would make this a longer name, such as "/XRefStm".
        if (j + 5 <= n && memcmp(b + j, "/XRef", 5) == 0 && (j + 5 == n || !isalnum(b[j + 5]))) {
            *found = true;
            return true;
        }
    }
    return true;
}

bool FileTypes::PdfFollowUpdates(qint64 fileStart, quint64* end)
{
    // An update appends objects, a cross-reference section naming the one
    // before and an end line of its own; the file ends with the last one.
    const quint64 ss = m_sectorSize;
    // fileStart is relative to the current sector, zero or negative, while end counts from the
    // file's start; adding the two gives a position for ReadAt.
    const quint64 absoluteStart = quint64(qint64(m_currentSector * ss) + fileStart);
    const quint64 available = m_sourceSize - qMin(m_sourceSize, absoluteStart);
    const quint64 kMaxUpdate = 16 << 20;
    // Successive chunks overlap by kKeep bytes, so that an end line cut by a chunk border is seen
    // whole, with the offset before it, in the next chunk.
    const unsigned kChunk = 64 * 1024, kKeep = 64;
    std::unique_ptr<unsigned char[]> buffer;
    // Each round accepts one update and moves end past it; the bound stops a source that holds an
    // endless run of them.
    for (int revisions = 0; revisions < 1000; ++revisions) {
        const quint64 from = *end;
        unsigned char head[32];
        const unsigned headLength = unsigned(qMin<quint64>(sizeof head, available - qMin(available, from)));
        bool pastEnd = false;
        // Fewer than four bytes left means the source ends here, which is a normal finish and
        // returns true; with a long enough head the same branch means that the read failed.
        if (headLength < 4 || !ReadAt(fileStart + qint64(from), headLength, head, &pastEnd))
            return headLength < 4;
        if (pastEnd)
            return true;
        unsigned h = 0;
        while (h < headLength && IsPdfSpace(head[h]))
            ++h;
        unsigned body = 0;
        // An update opens with a table or an object. Anything else is foreign data after the file,
        // and end stays where it is.
        if (!(h + 4 <= headLength && memcmp(head + h, "xref", 4) == 0) && !PdfObjectHeader(head + h, headLength - h, &body))
            return true;
        // The next end line whose offset names a cross-reference section of
        // the update; "%%EOF" may stand in the update's streams too.
        if (!buffer)
            buffer.reset(new unsigned char[kChunk]);
        unsigned char* b = buffer.get();
        quint64 at = from;
        bool extended = false;
        while (!extended && at < available && at - from < kMaxUpdate) {
            const unsigned length = unsigned(qMin<quint64>(kChunk, available - at));
            if (!ReadAt(fileStart + qint64(at), length, b, &pastEnd))
                return false;
            if (pastEnd || length < 5)
                return true;
            // Every "%%EOF" in the chunk is tried until one proves to be an end line whose offset
            // leads to a section.
            for (unsigned i = 0; i + 5 <= length && !extended; ++i) {
                const void* hit = memchr(b + i, '%', length - 4 - i);
                if (!hit)
                    break;
                i = unsigned(static_cast<const unsigned char*>(hit) - b);
                quint64 offset = 0;
                if (memcmp(b + i, "%%EOF", 5) != 0 || !PdfEndLineOffset(b, qint64(i), &offset))
                    continue;
                // The section may lie before the update: a linearized file's
                // last end line names the section of its first page.
                const quint64 eof = at + i;
                // A section stands before the end line that names it; the test also keeps eof -
                // offset from wrapping.
                if (offset >= eof)
                    continue;
                bool section = false;
                if (!PdfCrossReferenceAt(fileStart + qint64(offset), eof - offset, &section))
                    return false;
                if (!section)
                    continue;
                quint64 next = eof + 5;
                unsigned k = i + 5;
                while (k < length && (b[k] == '\r' || b[k] == '\n')) {
                    ++next;
                    ++k;
                }
                *end = next;
                extended = true;
            }
            // A chunk no longer than the overlap would not move at forward, and one that reaches
            // the end of the source leaves nothing to read.
            if (length <= kKeep || at + length >= available)
                break;
            at += length - kKeep;
        }
        // No end line within the size limit: the end of the last complete revision stands.
        if (!extended)
            return true;
    }
    return true;
}

// ---- E-books and help files ----

bool FileTypes::Detect_CHM()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    unsigned variant;
    quint64 section;
    if (memcmp(p, "ITSF", 4) == 0 && Le32(p + 4) != 0 && Le32(p + 8) >= 29) {
        variant = 0;
        section = Le32(p + 8);
    } else if (memcmp(p, "ITOLITLS", 8) == 0 && Le32(p + 8) != 0 && Le32(p + 12) >= 33) {
        variant = 1;
        unsigned char at[8];
        bool pastEnd = false;
        // This format reaches its size by one more step: the header gives the place of an
        // eight-byte offset, and that offset leads to the section.
        if (!ReadAt(qint64(Le32(p + 12)), 8, at, &pastEnd))
            return false;
        if (pastEnd)
            return true;
        section = Le64(at);
    } else {
        return true;
    }
    // Tested before the value, which may be any 64-bit number, is turned into a signed read
    // position.
    if (section >= m_sourceSize)
        return true;
    unsigned char head[16];
    bool pastEnd = false;
    if (!ReadAt(qint64(section), sizeof head, head, &pastEnd))
        return false;
    if (pastEnd || Le64(head) != 0x01FE)
        return true;
    const quint64 size = Le64(head + 8);
    // The size must reach beyond the 16 bytes just read, which belong to the file: a section at 96
    // needs more than 112.
    if (size > section + 16)
        ReportFoundFile(variant, m_currentSector, size, nullptr);
    return true;
}

bool FileTypes::Detect_DJV()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, "AT&TFORM", 8) == 0) {
        const quint32 length = Be32(p + 8);
        // The length counts what follows it, so the 12 bytes of the two marks and the length
        // itself are added: 1000 gives 1012. A zero length is no hit.
        if (length != 0)
            ReportFoundFile(0, m_currentSector, quint64(length) + 12, nullptr);
        return true;
    }
    static const unsigned char kRocket[4] = {0xB0, 0x0C, 0xB0, 0x0C};
    if (memcmp(p, kRocket, 4) == 0 && (Le32(p + 6) == 0 || memcmp(p + 6, "NUVO", 4) == 0) && Le32(p + 28) != 0)
        ReportFoundFile(1, m_currentSector, Le32(p + 28), nullptr);
    return true;
}

// There is no size to read here, so the end is found by searching ahead for the end marker, block
// by block from the first sector, within this one call.
bool FileTypes::Detect_MOB()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p + 60, "BOOKMOBI", 8) != 0)
        return true;
    // 50 MiB, or 800 blocks. When no marker turns up within it, the file is reported at this
    // length; if the source ends first, nothing is reported.
    const quint64 kLongest = 0x3200000;
    const quint64 kBlock = 0x10000;
    static const unsigned char kEnd[4] = {0xE9, 0x8E, 0x0D, 0x0A};
    const quint64 base = m_currentSector * quint64(m_sectorSize);
    if (base >= m_sourceSize)
        return true;
    unsigned variant = 0;
    bool named = false;
    QByteArray block(int(kBlock), '\0');
    for (quint64 offset = 0; offset < kLongest; offset += kBlock) {
        // Cut at the end of the source: an end marker in its last bytes counts.
        if (offset >= m_sourceSize - base)
            return true;
        const unsigned length = unsigned(qMin(kBlock, m_sourceSize - base - offset));
        bool pastEnd = false;
        if (!ReadAt(qint64(offset), length, block.data(), &pastEnd))
            return false;
        if (pastEnd)
            return true;
        Bytes b = reinterpret_cast<Bytes>(block.constData());
        // The "BOOKMOBI" at 60 has a "MOBI" of its own at 64, so the search starts one byte later.
        // 24 bytes must fit because the version is read at i + 23. After the first match, named
        // stops the search for the later blocks too.
        for (unsigned i = 65; !named && i <= 65511 && i + 24 <= length; ++i) {
            if (memcmp(b + i, "MOBI", 4) != 0)
                continue;
            named = true;
            // Versions other than 4, 5, 7 and 8 leave the variant at 0.
            const unsigned version = b[i + 23];
            if (version == 8)
                variant = 2;
            else if (version == 4)
                variant = b[i + 11] == 2 ? 4 : 3;
            else if (version == 5 || version == 7)
                variant = 1;
        }
        for (unsigned i = 0; i <= 65531 && i + 4 <= length; ++i) {
            // The count stops where the four marker bytes still fit into what was read, so the
            // comparison stays within the block.
            const void* hit = memchr(b + i, 0xE9, qMin<size_t>(65532, length - 3) - i);
            if (!hit)
                break;
            i = unsigned(static_cast<Bytes>(hit) - b);
            if (memcmp(b + i, kEnd, 4) == 0) {
                // The marker belongs to the file: found at 100 in the third block, it gives 131072
                // + 100 + 4 = 131176 bytes.
                ReportFoundFile(variant, m_currentSector, offset + i + 4, nullptr);
                return true;
            }
        }
    }
    ReportFoundFile(variant, m_currentSector, kLongest, nullptr);
    return true;
}

bool FileTypes::Detect_ONE()
{
    static const unsigned char kGuid[16] = {0xE4, 0x52, 0x5C, 0x7B, 0x8C, 0xD8, 0xA7, 0x4D,
                                            0xAE, 0xB1, 0x53, 0x78, 0xD0, 0x29, 0x96, 0xD3};
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    // The start key covers half of this identifier, so all 16 bytes are compared here.
    if (memcmp(p, kGuid, 16) != 0)
        return true;
    const quint64 size = Le64(p + 196);
    if (size != 0)
        ReportFoundFile(0, m_currentSector, size, nullptr);
    return true;
}

bool FileTypes::Detect_IND()
{
    static const unsigned char kHeader[24] = {0x06, 0x06, 0xED, 0xF5, 0xD8, 0x1D, 0x46, 0xE5, 0xBD, 0x31, 0xEF, 0xE7,
                                              0xFE, 0x74, 0xB7, 0x1D, 'D',  'O',  'C',  'U',  'M',  'E',  'N',  'T'};
    // 24 bytes without the terminating zero that the array also holds, which is why the length is
    // written out where it is compared.
    static const char kTrailer[] = "\x0A<?xpacket end=\"w\"?>\xFD\xCE\xDB\x70";
    // The trailer is sought in the previous and current sectors only: after a
    // gap in the scan it could lie in bytes never seen.
    if (m_indLastSector != kNone && m_currentSector != m_indLastSector + 1)
        m_ind = {kNone, 0};
    m_indLastSector = m_currentSector;

    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    // A second header within 16 sectors of the start belongs to the same document and does not
    // restart it: with a start at 100, one at 108 is ignored and one at 117 opens a new candidate.
    // The search begins at 24, behind the header.
    if (memcmp(p, kHeader, 24) == 0
        && (m_ind.startSector == kNone || m_currentSector - m_ind.startSector > 16))
        m_ind = {m_currentSector, 24};
    if (m_ind.startSector == kNone)
        return true;
    const quint64 ss = m_sectorSize;
    const quint64 base = (m_currentSector - m_ind.startSector) * ss;
    // Offsets here count from the document's start. The previous sector is part of the window
    // except on the first sector, where it lies before the document.
    const quint64 windowStart = base - qMin(base, ss);
    const quint64 end = base + ss;
    Bytes w = reinterpret_cast<Bytes>(PreviousBytes());
    // w begins one sector before base, so offset o is found at o + ss - base: in the third
    // 512-byte sector base is 1024, and offset 512 is w[0].
    quint64 o = qMax(m_ind.searchOffset, windowStart);
    for (; o + 24 <= end; ++o) {
        const void* hit = memchr(w + (o + ss - base), 0x0A, size_t(end - 24 - o + 1));
        if (!hit) {
            // The first offset whose 24 bytes are not all here yet. The next call resumes from it,
            // so a trailer cut by the sector border is still found.
            o = end - 23;
            break;
        }
        o = quint64(static_cast<Bytes>(hit) - w) + base - ss;
        if (memcmp(w + (o + ss - base), kTrailer, 24) == 0) {
            // The start is saved and the candidate closed before the report, which needs the
            // start.
            const quint64 start = m_ind.startSector;
            m_ind = {kNone, 0};
            // The size is the trailer's end cut down to a multiple of 4096, plus one block: 10000
            // gives 8192 + 4096 = 12288, and so does an end of exactly 8192.
            ReportFoundFile(0, start, ((o + 24) & ~quint64(4095)) + 4096, nullptr);
            return true;
        }
    }
    m_ind.searchOffset = o;
    return true;
}

bool FileTypes::Detect_PST()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, "!BDN", 4) != 0 || p[14] != 1 || p[15] != 1)
        return true;
    const quint32 format = Le16(p + 10), client = Le16(p + 12);
    // The format number decides where the size stands: eight bytes at 184 for 23, four bytes at
    // 168 for 14 and 15. Other numbers give no hit.
    if (memcmp(p + 8, "SM", 2) == 0 && client == 19) {
        if (format == 23)
            ReportFoundFile(0, m_currentSector, Le64(p + 184), nullptr);
        else if (format == 14 || format == 15)
            ReportFoundFile(0, m_currentSector, Le32(p + 168), nullptr);
    } else if (memcmp(p + 8, "SO", 2) == 0 && client == 12 && (format == 35 || format == 36)) {
        ReportFoundFile(1, m_currentSector, Le64(p + 184), nullptr);
    }
    return true;
}

// Readers that several detect and properties functions share: ISO base media
// boxes and brands, the tags behind MPEG audio, raw deflate, iWork documents
// and the sector chains of compound files.

#include "FileTypes.h"

#include <QSet>

#include <zlib.h>

#include <climits>
#include <cstring>
#include <memory>

namespace {

// Loads the characters in memory order, so the value depends on the host's byte order and matches
// only codes loaded from bytes the same way.
quint32 Code(const char* four)
{
    quint32 value;
    memcpy(&value, four, 4);
    return value;
}

// A code's position in this string is the number ClassifyIsoBox returns, so inserting one in the
// middle renumbers the rest. "ftyp" must stay first, because number 0 is the case that looks at
// the brand.
const char kBoxTypes[] = "ftypmdatmoovjp2hjp2cpnotudtauuidmooffreeskipjP2 jP  wideloadctabimapmattkmatclipcrgnsync"
                         "chaptmcdscptssrcPICTxml meta";
constexpr int kBoxTypeCount = 29;

// The search steps four bytes at a time up to the terminating null, so short brands are padded
// with spaces. The comparison is exact and the brands are stored in lower case.
const struct {
    int variant;
    const char* brands; // four bytes each
} kBrands[] = {
    {0, "3g2a"},
    {1, "3ge63ge73gg63gp13gp23gp33gp43gp53gp63gp73gr63gr73gs63gs7kddi"},
    {2, "caqv"},
    {3, "odcf"},
    {4, "jp2 "},
    {5, "jp20"},
    {6, "jpm "},
    {7, "jpx "},
    {8, "m4a "},
    {9, "m4b "},
    {10, "m4p "},
    {11, "m4v "},
    {12, "mppi"},
    {13, "qt  "},
    {14, "avc1iso2isommmp4mp41mp42mp71msnvndasndscndshndsmndspndssndxcndxhndxmndxpndxsxavc"},
    {15, "mp21"},
    {16, "mqt "},
    {17, "sdv "},
    {18, "f4v "},
    {19, "mj2smjp2"},
    {20, "crx "},
    // Only the recovery program's catalogue has a row for it.
    {21, "heic"},
};

quint32 Big32(const unsigned char* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
}

// Searched as byte strings anywhere in the data, with no word boundary: "Blank" also matches
// inside a longer name.
const char* const kPagesMarkers[] = {
    "<string>pages</string>", "Blank", "BlankLandscape", "20_Blank_Black", "21_Note-taking", "04_Essay",
    "21_Contemporary_Report", "23_Academic_Report", "27_Professional_Report_ISO", "04_Term_Paper",
    "09_School_Report", "06_Visual_Report", "00_ResearchPaper", "01_Modern_Report",
    "02_Modern_Business_Project_Proposal", "00B_Blank_Portrait", "08B_Basic_Portrait", "27_ContemporaryNovel_ISO",
    "29_ElegantNovel", "26_PersonalNovel", "25_EdgyNovel", "11B_Novel_Portrait", "11B_Novel_Modern",
    "11B_Novel_Traditional", "26_Professional", "25_Instructional", "00C_Textbook_Portrait", "00B_Blank_Landscape",
    "07B_Basic_Landscape", "28_Guide_Landscape", "21_TrainingBook_Landscape", "27_PhotoBook_Landscape_ISO",
    "26_Cookbook_Landscape", "02B_Report_Landscape", "13_StoryBook", "06B_Lesson", "00D_Textbook_Landscape",
    "23_Classic_Letter", "26_ProfessionalLetter", "24_ContemporaryLetter", "29_PersonalLetter", "03_Theme_Letter",
    "02_Modern_Business-Letter", "03_Theme_Letter_Traditional", "06_New_Photo", "05_NewElegant-Letter",
    "01_BoldType_Letter", "01_Modern_Fun-Letter", "03_Modern_Business-CV", "23_Classic_Resume",
    "26_ProfessionalResume", "24_ContemporaryResume", "29_PersonalResume", "03_Theme_Resume",
    "02_Modern_Business-Resume", "05_NewElegant-Resume", "01_BoldType_Resume", "01_Modern_Fun-Resume", "10_For_Rent",
    "07_For_Sale_Scooter", "10_For_Sale_Bicycle", "10_Found_Flyer", "10_Photo_Poster-Letter_size",
    "10_Photo_Poster-Tabloid_size", "01_Event_Poster-Letter_size", "01_Event_Poster-Tabloid_size",
    "06_Party_Poster-Letter_size", "06_Party_Poster-Tabloid_size", "06_School_Event_Poster-Letter_size",
    "06_School_Event_Poster-Tabloid_size", "01_Typographic_Poster-Letter_size", "01_Typographic_Poster-Tabloid_size",
    "04_Real_Estate_Flyer", "08_Classic_Informal_Newsletter", "08_Journal_Newsletter", "01_Simple_Newsletter_Sans",
    "07_Simple_Newsletter_Serif", "12_School_Newsletter", "06_Photo_Card-Vertical", "08_Photo_Card-Horizontal",
    "06_Birthday_Card", "10_Moving_Card", "04_Real_Estate_Postcard", "01_Gallery_Card", "05_NewClassic-Envelope",
    "03_Theme_Envelope", "02_Modern_Business-Envelope", "05_NewElegant-Envelope", "01_BoldType_Envelope",
    "01_Modern_Fun-Envelope", "05_NewClassic-BusinessCard", "03_Theme_BusinessCard",
    "02_Modern_Business-BusinessCard", "05_NewElegant-BusinessCard", "01_BoldType_Business_Card",
    "01_Modern_Fun-BusinessCard", "04_Classic_Certificate", "11_Kids_Certificate", "02_Modern_Invoice",
    "05_Elegant_Brochure-New", "01_Museum_Brochure",
};

const char* const kNumbersMarkers[] = {
    "<string>numbers</string>", "21_Table_and_Chart", "21_Pivot_Table_Basics", "21_Simple_Charts", "21_Checklist",
    "21_SumChecklist", "21_BasicCategories", "21_Simple_Budget", "21_Personal_Budget", "21_Personal_Savings",
    "26_Stocks", "26_Net_Worth", "26_School_Savings", "26_Retirement_Savings", "26_LoanComparison",
    "26_MortgageCalculator", "07_Calendar", "07_Schedule", "01_Running_Log", "08_Home_Improvement",
    "TeamOrganization", "29_Baby_Record", "25_Travel_Planner", "25_Party_Planner", "26_Meal_Planner",
    "26_Recipe_ISO", "21_EmployeeSchedule", "02_Invoice", "21_ROI", "21_BreakEvenAnalysis", "28_AttendanceSheet",
    "28_GradeBook", "28_GPA", "28_Dice_Lab", "28_Correlation_Lab", "07_AcademicCalendar",
};

const char* const kKeyMarkers[] = {
    "<string>key</string>", "<string>keynote</string>", "20_BasicBlack", "21_BasicWhite", "Black",
    "23_ClassicWhite", "White", "28_Academy", "25_BoldColor_ISO", "24_Briefing", "New_Template9", "New_Template7",
    "27_Showcase", "New_Template5", "BrushedCanvas", "Craft", "New_Template8", "New_Template6", "Kyoto",
    "New_Template4", "New_Template3", "Editorial", "26_FeatureStory", "29_Lookbook", "30_BasicColor",
    "22_ColorGradient", "31_ColorGradientLight", "Gradient", "ModernPortfolio", "New_Template1", "Showroom",
    "New_Template2", "Blueprint", "Chalkboard", "GraphPaper", "Industrial", "LeatherBook", "PhotoPortfolio", "Formal",
    "HardCover", "Harmony", "LinenBook", "Moroccan", "Parchment", "Renaissance", "Typeset", "Vintage",
};

template <size_t N>
bool ContainsAny(const QByteArray& data, const char* const (&markers)[N])
{
    for (const char* marker : markers)
        if (data.contains(marker))
            return true;
    return false;
}


// A field of decimal digits only; -1 otherwise.
qint64 Decimal(const char* bytes, int length)
{
    qint64 value = 0;
    for (int i = 0; i < length; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9')
            return -1;
        value = value * 10 + (bytes[i] - '0');
    }
    return value;
}

// Owns one zlib inflate state. The destructor frees it on early returns; code that must know
// whether zlib ended well calls Release itself.
struct InflateStream {
    z_stream z;
    bool ready = false;
    InflateStream()
    {
        memset(&z, 0, sizeof z);
        // Negative window bits select raw deflate, without header or trailing checksum, and a
        // window of 2^15 bytes = 32 KiB. The users of the stream compute their own checksums.
        ready = inflateInit2(&z, -15) == Z_OK;
    }
    // False when the release reports an error.
    bool Release()
    {
        if (!ready)
            return true;
        // Cleared before inflateEnd, so that the destructor does not end the state a second time
        // after an explicit Release.
        ready = false;
        return inflateEnd(&z) == Z_OK;
    }
    ~InflateStream() { Release(); }
};

} // namespace

// Only bytes is folded, and only A to Z whatever the locale; lowerText must already be lower case.
// A null does not stop the comparison, so both sides must hold length bytes.
bool EqualNoCase(const char* bytes, const char* lowerText, int length)
{
    for (int i = 0; i < length; ++i) {
        char c = bytes[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != lowerText[i])
            return false;
    }
    return true;
}

const char* IsoBoxTypeCodes(int* count)
{
    *count = kBoxTypeCount;
    return kBoxTypes;
}

// Returns the type's index in kBoxTypes, or 255 when it is unknown. "moov" gives 2 and leaves
// variant untouched; "ftyp" with brand "qt  " gives 0 and variant 13; "ftyp" with a brand outside
// the table gives 255. variant may be null.
quint8 ClassifyIsoBox(quint32 boxType, quint32 brand, int* variant)
{
    int number = -1;
    for (int i = 0; i < kBoxTypeCount; ++i)
        if (Code(kBoxTypes + 4 * i) == boxType) {
            number = i;
            break;
        }
    if (number < 0)
        return 255;
    if (number > 0)
        return quint8(number);
    for (const auto& row : kBrands)
        for (const char* b = row.brands; *b; b += 4)
            if (Code(b) == brand) {
                if (variant)
                    *variant = row.variant;
                return 0;
            }
    return 255;
}

// Walks neighbouring boxes by their size fields, without descending into them, and returns where
// the wanted box's payload starts, or 0 when there is none. With start 100, a 16-byte box followed
// by a wanted one of 40 bytes gives 100 + 16 + 8 = 124 and a payload size of 32.
quint64 FindIsoBox(quint64 start, quint64 length, FileTypesBase* reader, quint32 type, bool zeroSizeStepsFour,
                   quint64* payloadSize)
{
    *payloadSize = 0;
    if (length < 8)
        return 0;
    unsigned char wanted[4];
    memcpy(wanted, &type, 4);
    quint64 o = 0;
    while (o + 8 <= length) {
        unsigned char header[16] = {};
        bool failed = false;
        if (!reader->Read(start + o, 16, reinterpret_cast<char*>(header), &failed))
            return 0;
        quint64 size = Big32(header);
        quint64 headerLength = 8;
        if (size == 1) {
            size = (quint64(Big32(header + 8)) << 32) | Big32(header + 12);
            headerLength = 16;
        } else if (size > 0x7FFFFFFF) {
            return 0;
        }
        // On request the walk passes over zero words, four bytes at a time. Otherwise a zero size
        // fails the next test and ends the search, since it could not move the walk forward.
        if (zeroSizeStepsFour && size == 0) {
            o += 4;
            continue;
        }
        if (size < 8)
            return 0;
        // Setting bit 0x20 folds letter case, so "MOOV" equals "moov"; spaces and digits have that
        // bit already.
        bool same = true;
        for (int i = 0; i < 4 && same; ++i)
            same = (header[4 + i] | 0x20) == (wanted[i] | 0x20);
        if (same) {
            *payloadSize = size - headerLength;
            return start + o + headerLength;
        }
        if (size > length - o)
            return 0;
        o += size;
    }
    return 0;
}

// Moves position past a Lyrics3 tag and then past a 128-byte ID3v1 tag, each only if present.
// False means that a read failed, and position is then unchanged; finding no tag still gives true.
bool FileTypes::GetLyrics3Size(quint64* position)
{
    quint64 p = *position;
    char begin[11];
    bool pastEnd = false;
    if (!ReadAt(qint64(p), sizeof begin, begin, &pastEnd))
        return false;
    if (!pastEnd && EqualNoCase(begin, "lyricsbegin", 11)) {
        char end[9];
        if (!ReadAt(qint64(p + 5091), sizeof end, end, &pastEnd))
            return false;
        if (!pastEnd && EqualNoCase(end, "lyricsend", 9)) {
            p += 5100;
        } else {
            // Version 2: fields of a three-letter id and a five-digit size,
            // closed by a six-digit tag size and "LYRICS200".
            quint64 q = p + 11;
            for (;;) {
                char field[15];
                if (!ReadAt(qint64(q), sizeof field, field, &pastEnd))
                    return false;
                if (pastEnd)
                    break;
                // The closing size counts from "LYRICSBEGIN" up to the size itself and must agree
                // with the fields walked. One field of 2 bytes puts q at p + 11 + 8 + 2 = p + 21;
                // "000021LYRICS200" there matches, and p moves on by 21 + 15 = 36.
                const qint64 total = Decimal(field, 6);
                if (total >= 0 && EqualNoCase(field + 6, "lyrics200", 9)) {
                    if (q == p + quint64(total))
                        p = q + 15;
                    break;
                }
                const qint64 fieldSize = Decimal(field + 3, 5);
                if (fieldSize < 0)
                    break;
                q += quint64(fieldSize) + 8;
            }
        }
    }
    char tag[3];
    if (!ReadAt(qint64(p), sizeof tag, tag, &pastEnd))
        return false;
    if (!pastEnd && EqualNoCase(tag, "tag", 3))
        p += 128;
    *position = p;
    return true;
}

// Tries the bytes at position as a raw deflate stream. False is kept for a failed read; a stream
// that is invalid, cut short or too long returns true with end at 0, so the caller must test end.
// On success end is the position just after the stream, and adler is the Adler-32 of its output.
bool FileTypes::InflateAt(quint64 position, quint64 maxOutput, quint64* end, quint64* outputLength, quint32* adler)
{
    *end = 0;
    *outputLength = 0;
    *adler = 1;
    InflateStream stream;
    if (!stream.ready)
        return true;
    const quint32 kStep = 1u << 20;
    // Kept for the whole scan: most streams tried are false and end in their
    // first bytes, so reads start small and grow, into pages touched before.
    if (!m_inflateBuffers)
        m_inflateBuffers.reset(new unsigned char[2 * size_t(kStep)]);
    unsigned char* input = m_inflateBuffers.get();
    unsigned char* output = input + kStep;
    quint32 step = 16u << 10;
    // position counts from the start of the current sector but m_sourceSize from the start of the
    // source, so base links the two.
    const quint64 base = m_currentSector * quint64(m_sectorSize);
    quint64 adlerValue = 1;
    // step doubles from 16 KiB and reaches 1 MiB after six turns. A limit of 0 skips the loop and
    // leaves end at 0.
    for (; maxOutput > 0; step = qMin(kStep, 2 * step)) {
        // Reads are cut at the end of the source, so that a stream lying in
        // its last mebibyte is followed too.
        if (base > m_sourceSize || position >= m_sourceSize - base)
            return true;
        const quint32 length = quint32(qMin<quint64>(step, m_sourceSize - base - position));
        bool pastEnd = false;
        if (!ReadAt(qint64(position), length, input, &pastEnd))
            return false;
        if (pastEnd)
            return true;
        stream.z.next_in = input;
        stream.z.avail_in = length;
        stream.z.next_out = output;
        // One byte more than allowed shows a stream too long without
        // inflating the rest of what was read.
        const quint32 room = maxOutput >= kStep ? kStep : quint32(maxOutput + 1);
        stream.z.avail_out = room;
        const int status = inflate(&stream.z, Z_SYNC_FLUSH);
        if (status < 0)
            return true;
        const quint32 produced = room - stream.z.avail_out;
        const quint32 consumed = length - stream.z.avail_in;
        // Without progress in input or output, another turn could go on like this one without end.
        if (produced == 0 && consumed == 0 && status != Z_STREAM_END)
            return true;
        *outputLength += produced;
        adlerValue = adler32(uLong(adlerValue), output, produced);
        *adler = quint32(adlerValue);
        // Input that zlib left because the output was full is not kept; the next turn reads it
        // again from here.
        position += consumed;
        // With 100 bytes still allowed, room was 101, so a count of 101 ends the attempt here with
        // end still 0.
        if (produced > maxOutput)
            return true;
        maxOutput -= produced;
        if (status == Z_STREAM_END) {
            *end = position;
            break;
        }
    }
    if (!stream.Release())
        *end = 0;
    return true;
}

// Unpacks a block whose sizes and CRC-32 are known beforehand: method 0 copies, any other value
// inflates. On false, destination may already have been written to.
bool InflateBuffer(quint16 method, const quint8* source, unsigned sourceLength, void* destination,
                   unsigned destinationLength, quint32 crc)
{
    if (method == 0) {
        if (sourceLength != destinationLength)
            return false;
        if (destinationLength)
            memcpy(destination, source, destinationLength);
    } else {
        InflateStream stream;
        if (!stream.ready)
            return false;
        stream.z.next_in = const_cast<quint8*>(source);
        stream.z.avail_in = sourceLength;
        stream.z.next_out = static_cast<Bytef*>(destination);
        stream.z.avail_out = destinationLength;
        const int status = inflate(&stream.z, Z_SYNC_FLUSH);
        // The stream must end exactly where both buffers do, so leftover input or a short output
        // is refused even when zlib reports no error.
        if (status != Z_STREAM_END || stream.z.avail_in != 0 || stream.z.avail_out != 0)
            return false;
        if (!stream.Release())
            return false;
    }
    return quint32(crc32(0, static_cast<const Bytef*>(destination), destinationLength)) == crc;
}

// The first list with a hit decides: data holding both "Blank" and "21_Checklist" gives 21. The
// same 21 is the answer when nothing matches, so it does not prove that a marker was found.
int ClassifyIWorkDocument(const QByteArray& data)
{
    if (ContainsAny(data, kPagesMarkers))
        return 21;
    if (ContainsAny(data, kNumbersMarkers))
        return 22;
    if (ContainsAny(data, kKeyMarkers))
        return 23;
    return 21;
}

// Follows a chain through the allocation table and returns true only on reaching the end mark
// 0xFFFFFFFE. chain is appended to, not cleared: earlier contents count toward the length limit,
// and on false it may hold a partial chain.
bool ReadCompoundFileChain(quint32 firstSector, quint16 sectorShift, const QVector<quint32>& fatSectors,
                           quint32 highestSector, FileTypesBase* reader, QVector<quint32>* chain)
{
    // Sectors of 128 bytes to 64 KiB; anything else is no compound file.
    if (sectorShift < 7 || sectorShift > 16)
        return false;
    // A table entry takes 4 bytes, so a 512-byte sector (shift 9) holds 2^7 = 128 of them.
    const unsigned entryShift = sectorShift - 2u;
    // A chain visits every sector once at most, so it cannot be longer than
    // [0, highest]; the set finds a loop at once however long the chain is.
    QSet<quint32> visited;
    quint32 s = firstSector;
    for (;;) {
        // However large the source, no structure read through a chain needs
        // more sectors than this.
        if (s > highestSector || chain->size() >= MaxCompoundFileChain)
            return false;
        chain->append(s);
        visited.insert(s);
        const quint32 e = s >> entryShift;
        if (e >= quint32(fatSectors.size()))
            return false;
        // The header takes the place of one sector, so sector n starts at (n + 1) << sectorShift.
        // With shift 9 and s = 300, e is 2 and the entry is number 44 of that table sector; if
        // fatSectors[2] is 5, at is 6 * 512 + 44 * 4 = 3248.
        const quint64 at = ((quint64(fatSectors[int(e)]) + 1) << sectorShift) + quint64(s - (e << entryShift)) * 4;
        unsigned char entry[4];
        bool failed = false;
        if (!reader->Read(at, 4, reinterpret_cast<char*>(entry), &failed))
            return false;
        // An entry that could not be read stands for s itself, which is already in visited, so the
        // walk ends below with false.
        const quint32 next = failed ? s
                                    : quint32(entry[0]) | (quint32(entry[1]) << 8) | (quint32(entry[2]) << 16)
                                          | (quint32(entry[3]) << 24);
        if (next == 0xFFFFFFFEu)
            return true;
        if (next >= 0xFFFFFFFCu || visited.contains(next) || next > highestSector)
            return false;
        s = next;
    }
}

// Joins whole sectors in chain order, so the result can run past the stream's own length. A failed
// read discards everything gathered, and an empty chain gives the same empty array.
QByteArray ReadCompoundFileSectors(const QVector<quint32>& chain, unsigned sectorShift, FileTypesBase* reader)
{
    // The total must fit an int: with shift 9, at most 4194303 sectors pass. The range of
    // sectorShift is tested first because the last test shifts by it.
    if (sectorShift < 7 || sectorShift > 16 || chain.size() > (INT_MAX >> sectorShift))
        return QByteArray();
    const int sectorBytes = 1 << sectorShift;
    // Grown as the sectors arrive: a chain that names sectors past the end of
    // the source costs no more memory than the sectors that could be read.
    QByteArray data;
    for (quint32 sector : chain) {
        const int at = data.size();
        data.resize(at + sectorBytes);
        bool failed = false;
        if (!reader->Read((quint64(sector) + 1) << sectorShift, quint32(sectorBytes), data.data() + at, &failed)
            || failed)
            return QByteArray();
    }
    return data;
}

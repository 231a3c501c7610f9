// Detect functions of the video and multimedia rows. Container formats are
// walked box by box (or chunk, object, element, tag) from their first header;
// MPEG program and transport streams are followed packet by packet as the
// scan passes over their sectors, on the sector bytes alone. A walk that
// reaches the source's end exactly ends there with the size found: a file
// that fills the disk up to its last byte is still a whole file.

#include "FileTypes.h"
#include "FileTypesBytes.h"

#include <QByteArray>

#include <cstring>

using namespace FileTypeBytes;

namespace {

// Stands in the length field of a MovPiece for media data found without a box header, whose real
// length is unknown until a header with a matching 'mdat' box turns up. Pieces with a real length
// never hold it, and each matching loop tests for it to tell the two kinds apart.
const quint64 kBare = ~quint64(0);

quint32 Be24(Bytes p) { return (quint32(p[0]) << 16) | Be16(p + 1); }

// The values index m_functions and go to DeclareStarts, so each must stay equal to the position of
// its row in the table of file types.
enum Row : unsigned {
    kRowMov = 7, kRowMpg = 9, kRowRif = 19, kRowAsf = 25, kRowMts = 31, kRowMxf = 33, kRowMkv = 34, kRowRmf = 36,
    kRowFli = 44, kRowFlv = 49, kRowFbr = 66,
};

// Loads the four characters in host byte order without needing alignment. The number is only
// meaningful against another one made the same way, so both sides of a comparison must go through
// this function.
quint32 Code(const char* four)
{
    quint32 value;
    memcpy(&value, four, 4);
    return value;
}

// Bytes from position (relative to the current sector) up to the source's
// end: *got of them, the rest of the buffer zero. *got is 0 at or past the
// end; *beyond is set when position lies past the end. False when a read
// failed for good.
bool ReadUpTo(FileTypes& engine, quint64 position, unsigned length, unsigned char* buffer, unsigned* got,
              bool* beyond = nullptr)
{
    memset(buffer, 0, length);
    *got = 0;
    const quint64 base = engine.CurrentSector() * quint64(engine.SectorSize());
    // The qMin keeps the subtraction from wrapping when the current sector already lies at or past
    // the source's end; left is then 0.
    const quint64 left = engine.SourceSize() - qMin(engine.SourceSize(), base);
    // Exactly at the end and past the end are different answers. With 1000 bytes left, position
    // 1000 gives *got 0 and *beyond false, which a walk takes as a clean finish; position 1001
    // sets *beyond, which means the last element claimed more than there is.
    if (beyond)
        *beyond = position > left;
    if (position >= left)
        return true;
    const unsigned take = unsigned(qMin<quint64>(length, left - position));
    bool pastEnd = false;
    if (!engine.ReadAt(qint64(position), take, buffer, &pastEnd))
        return false;
    // Whatever a partial read left in the buffer is wiped, so callers that look at the bytes
    // before testing *got see zeros.
    if (pastEnd) {
        memset(buffer, 0, length);
        return true;
    }
    *got = take;
    return true;
}

// Counts from the start of the current sector, not from a walk's position; callers subtract their
// own offset and must know that it is not larger.
quint64 BytesLeft(const FileTypes& engine)
{
    const quint64 base = engine.CurrentSector() * quint64(engine.SectorSize());
    return engine.SourceSize() - qMin(engine.SourceSize(), base);
}

// ---- ASF object identifiers, as they stand in the file ----
const unsigned char kAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
// Differs from kAsfHeader in its first byte alone, and other identifiers here share long tails
// too, so only a comparison of all 16 bytes tells them apart.
const unsigned char kAsfData[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                    0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const unsigned char kAsfSimpleIndex[16] = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                           0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
const unsigned char kAsfIndex[16] = {0xD3, 0x29, 0xE2, 0xD6, 0xDA, 0x35, 0xD1, 0x11,
                                     0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE};
const unsigned char kAsfMediaObjectIndex[16] = {0xF8, 0x03, 0xB1, 0xFE, 0xAD, 0x12, 0x64, 0x4C,
                                                0x84, 0x0F, 0x2A, 0x1D, 0x2F, 0x7A, 0xD4, 0x8C};
const unsigned char kAsfTimecodeIndex[16] = {0xD0, 0x3F, 0xB7, 0x3C, 0x4A, 0x0C, 0x03, 0x48,
                                             0x95, 0x3D, 0xED, 0xF7, 0xB6, 0x22, 0x8F, 0x0C};
const unsigned char kAsfStreamProperties[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                                0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const unsigned char kAsfAudioMedia[16] = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                                          0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
const unsigned char kAsfVideoMedia[16] = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                                          0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
// A stream of one of these kinds makes the whole file variant 0 in Detect_ASF, even when audio or
// video streams stand beside it.
const unsigned char kAsfOtherMedia[5][16] = {
    {0xC0, 0xCF, 0xDA, 0x59, 0xE6, 0x59, 0xD0, 0x11, 0xA3, 0xAC, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6}, // command
    {0x00, 0xE1, 0x1B, 0xB6, 0x4E, 0x5B, 0xCF, 0x11, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}, // JFIF
    {0xE0, 0x7D, 0x90, 0x35, 0x15, 0xE4, 0xCF, 0x11, 0xA9, 0x17, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}, // degradable JPEG
    {0x2C, 0x22, 0xBD, 0x91, 0x1C, 0xF2, 0x7A, 0x49, 0x8B, 0x6D, 0x5A, 0xA8, 0x6B, 0xFC, 0x01, 0x85}, // file transfer
    {0xE2, 0x65, 0xFB, 0x3A, 0xEF, 0x47, 0xF2, 0x40, 0xAC, 0x2C, 0x70, 0xA9, 0x0D, 0x71, 0xD3, 0x43}, // binary
};

bool SameGuid(Bytes p, const unsigned char (&guid)[16]) { return memcmp(p, guid, 16) == 0; }

// ---- EBML ----

// The length of a variable-length integer from its first byte; 0 for a zero byte.
unsigned VintLength(unsigned char first)
{
    // The position of the highest set bit gives the length: 0x1A (0001 1010) means 4 bytes, 0x42
    // means 2, 0x01 means 8.
    for (unsigned n = 1; n <= 8; ++n)
        if (first & (0x80u >> (n - 1)))
            return n;
    return 0;
}

// The value of a variable-length integer of n bytes; *unknown when every value bit is set.
quint64 VintValue(Bytes p, unsigned n, bool* unknown)
{
    // The mask drops the length marker bit and keeps the value bits of the first byte. For n = 2
    // the bytes 40 7F give 0x00 and then 0x7F, so 127; for n = 8 the first byte adds nothing. A
    // single FF gives 127 as well, but there all 7 value bits are set, so it counts as unknown.
    quint64 value = p[0] & (0xFFu >> n);
    for (unsigned i = 1; i < n; ++i)
        value = (value << 8) | p[i];
    *unknown = value == (quint64(1) << (7 * n)) - 1;
    return value;
}

// Identifiers are compared with their length marker bits still in place, as the caller joins the
// raw bytes. An identifier that is not listed ends the walk in Detect_MKV, so the list decides
// where a file is taken to stop.
bool IsMatroskaId(quint32 id, unsigned length)
{
    if (length == 2)
        return id == 0x4282 || id == 0x4285 || id == 0x4286 || id == 0x4287 || id == 0x42F2 || id == 0x42F3
               || id == 0x42F7;
    if (length == 4)
        return id == 0x18538067 || id == 0x114D9B74 || id == 0x1549A966 || id == 0x1654AE6B || id == 0x1F43B675
               || id == 0x1C53BB6B || id == 0x1941A469 || id == 0x1043A770 || id == 0x1254C367;
    return false;
}

// Detect_FLI drops the whole file at the first type refused here, so a type missing from the list
// costs every file that uses it.
bool IsFlicChunk(quint32 type)
{
    return type == 3 || type == 4 || type == 7 || (type >= 11 && type <= 13) || type == 15 || type == 16 || type == 18
           || (type >= 25 && type <= 27) || (type >= 31 && type <= 43) || type == 0xF100 || type == 0xF1E0
           || (type >= 0xF1FA && type <= 0xF1FC);
}

// Only the text is folded, so the second argument must already be lower case or it can never
// match.
bool ContainsNoCase(const QByteArray& text, const char* lower)
{
    return text.toLower().contains(lower);
}

} // namespace

void FileTypes::InstallVideoDetectors()
{
    const struct {
        unsigned row;
        bool (FileTypes::*detect)();
    } rows[] = {
        {kRowMov, &FileTypes::Detect_MOV}, {kRowRif, &FileTypes::Detect_RIF}, {kRowAsf, &FileTypes::Detect_ASF},
        {kRowMkv, &FileTypes::Detect_MKV}, {kRowMpg, &FileTypes::Detect_MPG}, {kRowMts, &FileTypes::Detect_MTS},
        {kRowMxf, &FileTypes::Detect_MXF}, {kRowFli, &FileTypes::Detect_FLI}, {kRowFlv, &FileTypes::Detect_FLV},
        {kRowFbr, &FileTypes::Detect_FBR}, {kRowRmf, &FileTypes::Detect_RMF},
    };
    // The member pointer is copied out of the row and captured by value, because the stored
    // function is called long after this local table is gone. The same pointer is also kept in
    // builtIn.
    for (const auto& r : rows) {
        auto detect = r.detect;
        m_functions[r.row].detect = [detect](FileTypes& engine) { return (engine.*detect)(); };
        m_functions[r.row].builtIn = detect;
    }
    // A box header names a known type at offset 4; a bare media-data piece
    // begins with its own fixed bytes.
    static const std::vector<StartKey> movKeys = [] {
        // The key holds zero bytes, so its length is given outright and not taken from the string.
        // It is the first 8 bytes of the 10 that Detect_MOV compares in kBareStart. The box type
        // codes that follow lie packed, four characters each, with no terminator between them.
        std::vector<StartKey> keys{{0, 8, "\0\0\0\x02\x09\x10\0\0"}};
        int count = 0;
        const char* codes = IsoBoxTypeCodes(&count);
        for (int i = 0; i < count; ++i)
            keys.push_back({4, 4, codes + 4 * i});
        return keys;
    }();
    DeclareStarts(kRowMov, movKeys);
    DeclareStarts(kRowRif, {{0, 4, "RIFF"}, {0, 4, "RIFX"}});
    // Half of the identifier serves as the key; Detect_ASF compares all 16 bytes.
    DeclareStarts(kRowAsf, {{0, 8, reinterpret_cast<const char*>(kAsfHeader)}});
    DeclareStarts(kRowMkv, {{0, 4, "\x1A\x45\xDF\xA3"}});
    // Detect_MPG has to see later sectors too while a stream is being followed, and those seldom
    // begin with a pack header. That is why this row names MpgOpen beside its key.
    DeclareStarts(kRowMpg, {{0, 4, "\0\0\x01\xBA"}}, &FileTypes::MpgOpen);
    // The first packet: its sync byte, then the start of a unit of the
    // program table (packet id 0), error and priority bits either way.
    DeclareStarts(kRowMts,
                  {{4, 3, "\x47\x40\x00"}, {4, 3, "\x47\x60\x00"}, {4, 3, "\x47\xC0\x00"}, {4, 3, "\x47\xE0\x00"}},
                  &FileTypes::MtsOpen);
    DeclareStarts(kRowMxf, {{0, 7, "\x06\x0E\x2B\x34\x02\x05\x01"}});
    // The file magic is little-endian at offset 4, so these are 0xAF11, 0xAF12, 0xAF30, 0xAF31 and
    // 0xAF44. Detect_FLI tests the same five, and the two lists must change together.
    DeclareStarts(kRowFli, {{4, 2, "\x11\xAF"}, {4, 2, "\x12\xAF"}, {4, 2, "\x30\xAF"}, {4, 2, "\x31\xAF"},
                            {4, 2, "\x44\xAF"}});
    DeclareStarts(kRowFlv, {{0, 3, "FLV"}});
    // The key is just the start of a gzip member, which many other files share; Detect_FBR does
    // the real sorting out. FbrOpen is named because the end mark has to be looked for in later
    // sectors.
    DeclareStarts(kRowFbr, {{0, 2, "\x1F\x8B"}}, &FileTypes::FbrOpen);
    DeclareStarts(kRowRmf, {{0, 4, ".RMF"}});
}

void FileTypes::ResetVideoState()
{
    // A slot is free when its startSector is kNone, whatever its other fields hold. All state that
    // the video rows carry from sector to sector is cleared here.
    for (MovPiece& slot : m_mov)
        slot = {kNone, 0};
    for (MpgStream& slot : m_mpg)
        slot = {kNone, 0, 0, 0, 0};
    // Must always equal the number of m_mpg slots in use, since Detect_MPG skips sectors on the
    // strength of it. It is therefore cleared together with the slots.
    m_mpgBusy = 0;
    m_mts = {kNone, 0, 0, false};
    m_fbrStart = kNone;
}

// ---- ISO base media and QuickTime ----

void FileTypes::RememberMovPiece(quint64 startSector, quint64 length)
{
    // Used slots stand at the front in order of age: new pieces take the first free slot and
    // DropMovPiece closes gaps. That is why slot 0 is the oldest when the table is full.
    for (MovPiece& slot : m_mov)
        if (slot.startSector == kNone) {
            slot = {startSector, length};
            return;
        }
    // All busy: the oldest piece goes.
    memmove(&m_mov[0], &m_mov[1], sizeof(MovPiece) * (MovSlots - 1));
    m_mov[MovSlots - 1] = {startSector, length};
}

// Moves the later pieces down by one, so the slot just dropped now holds the next piece. Loops
// that drop a piece must look at the same slot again before going on.
void FileTypes::DropMovPiece(unsigned slot)
{
    memmove(&m_mov[slot], &m_mov[slot + 1], sizeof(MovPiece) * (MovSlots - 1 - slot));
    m_mov[MovSlots - 1] = {kNone, 0};
}

// A header whose media data begins at a sector boundary takes every bare
// media-data start that lies far enough before it. True when one was reported.
bool FileTypes::MovBarePiecesBefore(unsigned variant, quint64 boxStart, quint64 mdatSize)
{
    bool reported = false;
    for (unsigned slot = 0; slot < MovSlots;) {
        const MovPiece piece = m_mov[slot];
        // Only pieces before this sector count, and the gap must hold the whole box, otherwise the
        // data would run into the header that describes it. mdatSize includes the 8-byte box
        // header.
        if (piece.startSector != kNone && piece.length == kBare && piece.startSector < m_currentSector
            && (m_currentSector - piece.startSector) * m_sectorSize >= mdatSize) {
            // The box header belongs to the part at the current sector, so the data run is 8 bytes
            // shorter than the box. With boxStart 504 and a box of 100008 bytes, the first part is
            // 512 bytes here and the second 100000 bytes at the piece.
            const quint64 runs[3] = {1, piece.startSector, mdatSize - 8};
            ReportFoundFile(variant, m_currentSector, boxStart + 8, runs);
            DropMovPiece(slot);
            reported = true;
            continue;
        }
        ++slot;
    }
    return reported;
}

// Walks the boxes from the current sector and sorts the result three ways: a whole file is
// reported, media data without its index is remembered, and an index without media data is matched
// with pieces remembered earlier. The scan must therefore reach the media data before the index
// that completes it.
bool FileTypes::Detect_MOV()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    static const unsigned char kBareStart[10] = {0, 0, 0, 2, 9, 0x10, 0, 0, 0, 0x20};
    // Nothing can be reported yet, as the bare data does not tell its own length. A later header
    // with a fitting 'mdat' box supplies it.
    if (memcmp(p, kBareStart, sizeof kBareStart) == 0) {
        RememberMovPiece(m_currentSector, kBare);
        return true;
    }
    // The first box's type decides most sectors at once: box types are printable.
    for (int i = 4; i < 8; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E)
            return true;
    // 255 means an unknown type. 'ftyp' is let through by name because its answer depends on the
    // brand, and none is passed here; the walk below asks again with the brand read from the box.
    if (ClassifyIsoBox(Code(reinterpret_cast<const char*>(p + 4)), 0, nullptr) == 255
        && memcmp(p + 4, "ftyp", 4) != 0)
        return true;

    // The variant that stands when no box in the walk names a more exact one.
    int variant = 13;
    bool moov = false, mdat = false, jp2h = false, jp2c = false, meta = false;
    quint64 offset = 0;
    for (;;) {
        unsigned char h[16];
        unsigned got = 0;
        bool beyond = false;
        if (!ReadUpTo(*this, offset, sizeof h, h, &got, &beyond))
            return false;
        if (beyond)
            return true;
        // Too few bytes for a box header, which includes the exact end of the source. The file
        // ends at offset, after the last box accepted.
        if (got < 8)
            break;
        quint64 size = Be32(h);
        const bool wide = size == 1;
        // A 32-bit size of 1 says that the real size follows the type as 64 bits, in h[8] to
        // h[15].
        if (wide) {
            if (got < 16)
                break;
            size = Be64(h + 8);
        }
        const quint32 type = Code(reinterpret_cast<const char*>(h + 4));
        if (size < 8) {
            // Size 0 means that the box runs to the end of the file, which on a raw disk says
            // nothing. Only a JPEG 2000 codestream after its 'jp2h' box can be followed by its own
            // markers; for other boxes the walk ends here.
            if (size == 0 && jp2h && type == Code("jp2c")) {
                unsigned char start[3];
                if (!ReadUpTo(*this, offset + 8, 3, start, &got))
                    return false;
                if (got == 3 && start[0] == 0xFF && start[1] == 0x4F && start[2] == 0xFF) {
                    // Goes in as the start of the codestream and comes back as the offset at which
                    // it ends, relative to the current sector. A 0 means that no end was found,
                    // and nothing is reported.
                    quint64 resume = offset + 8;
                    if (!WalkJ2CCodestream(&resume))
                        return false;
                    if (resume != 0)
                        ReportFoundFile(4, m_currentSector, resume, nullptr);
                    return true;
                }
            }
            break;
        }
        // Sizes of 2 GB and more are believed only in the 64-bit form; in the 32-bit field they
        // are taken for foreign data, and the walk stops before this box.
        if (!wide && size > 0x7FFFFFFF)
            break;
        quint32 brand = 0;
        // Builds the brand with h[8] as the lowest byte and sets bit 0x20 in each, which folds
        // upper-case letters to lower case and leaves digits and blanks alone: 'M4A ' becomes 'm4a
        // '. A wide box has its size in these bytes, so its brand stays 0.
        if (!wide)
            for (int i = 3; i >= 0; --i)
                brand = (brand << 8) | (h[8 + i] | 0x20);
        int boxVariant = variant;
        quint8 number = ClassifyIsoBox(type, brand, &boxVariant);
        // Variant 21 is found only when the recovery rows are there. Stopping at the first box
        // leaves offset 0, so nothing is reported.
        if (number == 0 && boxVariant == 21 && !HasRecoveryRows())
            break;
        if (number == 255 && type == Code("ftyp") && HasRecoveryRows() && !wide && brand == Code("mif1")) {
            // An image file names its kind among the compatible brands.
            unsigned char brands[64];
            const unsigned length = unsigned(qMin<quint64>(size, sizeof brands));
            if (!ReadUpTo(*this, offset, length, brands, &got))
                return false;
            // Compatible brands begin at byte 16, after size, type, major brand and version. The
            // 64-byte buffer covers the first 12 of them; a later 'heic' goes unseen.
            for (unsigned at = 16; at + 4 <= got; at += 4)
                if (EqualNoCase(reinterpret_cast<const char*>(brands + at), "heic", 4)) {
                    number = 0;
                    boxVariant = 21;
                }
        }
        // An unknown type is the normal way for a walk to end: what follows on the disk belongs to
        // something else, and the boxes so far make up the file.
        if (number == 255)
            break;
        if (number == 0)
            variant = boxVariant;
        const quint64 boxStart = offset;
        switch (number) {
        case 2: moov = true; break;
        case 3: jp2h = true; break;
        case 4: jp2c = true; break;
        case 28: meta = true; break;
        case 1:
            mdat = true;
            // The index came first and the payload would begin on a sector boundary, so the data
            // may lie in a separate run elsewhere. If a bare piece fits, the bytes that follow
            // here are not taken for the payload, and the walk ends.
            if (moov && (m_currentSector * m_sectorSize + boxStart + 8) % m_sectorSize == 0
                && MovBarePiecesBefore(unsigned(variant), boxStart, size))
                return true;
            break;
        default: break;
        }
        // A box that reaches past the source's end: the file is cut off (and
        // a 64-bit size never wraps the walk round).
        if (size > BytesLeft(*this) - qMin(BytesLeft(*this), boxStart))
            return true;
        offset = boxStart + size;
    }
    const quint64 end = offset;
    // Not even the first box was accepted.
    if (end == 0)
        return true;
    // An image file keeps its item list in 'meta' where a movie has 'moov'.
    if (variant == 21 && meta)
        moov = true;
    if (mdat && moov) {
        ReportFoundFile(unsigned(variant), m_currentSector, end, nullptr);
    } else if (mdat) {
        // The length covers every box walked so far, not just 'mdat', so an 'ftyp' in front stays
        // with its data until an index turns up.
        RememberMovPiece(m_currentSector, end);
    } else if (moov) {
        for (unsigned slot = 0; slot < MovSlots;) {
            const MovPiece piece = m_mov[slot];
            // The piece must end before this sector, with its length rounded up to whole sectors:
            // 1000 bytes in 512-byte sectors take 2, so a piece at sector 10 fits an index from
            // sector 12 on. The length is never 0 here, so length - 1 cannot wrap.
            if (piece.startSector != kNone && piece.length != kBare
                && m_currentSector >= piece.startSector + (piece.length - 1) / m_sectorSize + 1) {
                const quint64 runs[3] = {1, piece.startSector, piece.length};
                ReportFoundFile(unsigned(variant), m_currentSector, end, runs);
                DropMovPiece(slot);
                // The next piece has moved into this slot, so slot must not advance. One index is
                // reported with every piece that fits, as nothing here tells which one is its own.
                continue;
            }
            ++slot;
        }
    } else if (jp2h && jp2c) {
        ReportFoundFile(unsigned(variant), m_currentSector, end, nullptr);
    }
    return true;
}

// ---- RIFF ----

bool FileTypes::Detect_RIF()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    quint64 size = 0;
    unsigned variant = 0;
    const bool riff = memcmp(p, "RIFF", 4) == 0;
    if (riff) {
        // The stored length leaves out the first 8 bytes. Widening before the addition keeps a
        // length near 4 GB from wrapping to a small one.
        size = quint64(Le32(p + 4)) + 8;
        // CDR is compared on three characters, so its fourth may be anything. Number 5 is missing
        // because it belongs to RIFX, set below.
        static const struct {
            const char* form;
            unsigned length;
            unsigned variant;
        } kForms[] = {{"CDR", 3, 0},  {"AVI ", 4, 1}, {"WAVE", 4, 2}, {"ACON", 4, 3},
                      {"CDXA", 4, 4}, {"CMX1", 4, 6}, {"AMV ", 4, 7}, {"4XMV", 4, 8}};
        bool known = false;
        for (const auto& f : kForms)
            if (memcmp(p + 8, f.form, f.length) == 0) {
                variant = f.variant;
                known = true;
                break;
            }
        if (!known)
            return true;
    } else if (memcmp(p, "RIFX", 4) == 0) {
        size = quint64(Be32(p + 4)) + 8;
        variant = 5;
    } else {
        return true;
    }
    // Chunk lengths follow the byte order of the file's first four bytes: little-endian for RIFF,
    // big-endian for RIFX.
    auto length = [&](Bytes q) { return quint64(riff ? Le32(q) : Be32(q)); };

    if (variant == 8 && m_sectorSize >= 48 && memcmp(p + 12, "LIST", 4) == 0 && memcmp(p + 20, "HEAD", 4) == 0
        && memcmp(p + 24, "LIST", 4) == 0 && memcmp(p + 32, "HNFO", 4) == 0 && memcmp(p + 36, "name", 4) == 0) {
        const quint64 list = Le32(p + 28), nameLength = Le32(p + 40);
        const char* text = reinterpret_cast<const char*>(p + 44);
        // The 12 bytes are the list type and the name chunk's own type and length. The text must
        // end with a zero byte inside nameLength, itself held within the sector, because the
        // QByteArray below reads up to that zero.
        if (list >= nameLength + 12 && nameLength <= m_sectorSize - 44
            && qstrnlen(text, uint(nameLength)) < nameLength) {
            const QByteArray name(text);
            const int dot = name.lastIndexOf('.');
            if (dot > 0) {
                const QByteArray extension = name.mid(dot + 1).toUpper();
                // The stored name's extension decides: 4XA makes variant 9, 4XM keeps 8, and any
                // other extension drops the file. A name with no dot, or none that could be read,
                // keeps 8.
                if (extension == "4XA")
                    variant = 9;
                else if (extension != "4XM")
                    return true;
            }
        }
    }

    if (variant == 7 && size == 8) {
        // A stored length of 0: the header chunks, then the frames.
        quint64 position = 12;
        bool movi = false;
        for (;;) {
            unsigned char c[8];
            bool pastEnd = false;
            if (!ReadAt(qint64(position), 8, c, &pastEnd))
                return false;
            if (pastEnd)
                return true;
            // A list with a stored length of 0 advances by 8 only, onto its list type, and 'hdrl'
            // or 'strl' then advances by 4 to the first chunk inside. A list with a real length is
            // skipped whole. Only 'movi' switches to frames.
            if (!movi) {
                if (!memcmp(c, "LIST", 4) || !memcmp(c, "strh", 4) || !memcmp(c, "strf", 4) || !memcmp(c, "amvh", 4))
                    position += length(c + 4) + 8;
                else if (!memcmp(c, "hdrl", 4) || !memcmp(c, "strl", 4))
                    position += 4;
                else if (!memcmp(c, "movi", 4)) {
                    position += 4;
                    movi = true;
                } else
                    return true;
            } else {
                if (!memcmp(c, "00dc", 4) || !memcmp(c, "01wb", 4)) {
                    position += length(c + 4) + 8;
                } else {
                    // The end mark counts as part of the file. Anything else that is not a frame
                    // also ends it, at the position already reached.
                    if (!memcmp(c, "AMV_", 4) && !memcmp(c + 4, "END_", 4))
                        position += 8;
                    break;
                }
            }
        }
        size = position;
    }

    // Trailing blocks; a file that ends at the source's end has none.
    const quint64 left = BytesLeft(*this);
    // The file is cut off by the source's end. Past this test left - size cannot wrap, and the
    // loop below keeps it so.
    if (size > left)
        return true;
    for (;;) {
        unsigned char t[8];
        unsigned got = 0;
        if (!ReadUpTo(*this, size, sizeof t, t, &got))
            return false;
        quint64 add = 0;
        if (got >= 3 && memcmp(t, "TAG", 3) == 0)
            add = 128;
        else if (got == 8 && memcmp(t, "JUNK", 4) == 0)
            add = length(t + 4) + 8;
        // A block counts only when it fits whole before the source's end. As add is above 0
        // whenever the loop goes on, size grows each time and the loop must finish.
        if (add == 0 || add > left - size)
            break;
        size += add;
    }

    // An XMP packet written after the file.
    const unsigned xmpLength = unsigned(qMin<quint64>(65536, left - size));
    if (xmpLength > 0) {
        // The extra zero byte ends the buffer for the conversion to text below. The text stops at
        // the first zero byte, so a packet is found only if no zero stands before its end.
        QByteArray xmp(int(xmpLength) + 1, '\0');
        bool pastEnd = false;
        // A failed read is not passed on here: the file is already known to be whole, and only the
        // packet would be left out.
        if (ReadAt(qint64(size), xmpLength, xmp.data(), &pastEnd) && !pastEnd) {
            const QByteArray text(xmp.constData());
            const int begin = text.indexOf("<?xpacket begin=");
            const int end = begin < 0 ? -1 : text.indexOf("<?xpacket end=", begin);
            const int close = end < 0 ? -1 : text.indexOf("?>", end);
            // close is the offset of "?>" from the end of the file, and the 2 covers those
            // characters: found at 3000, it adds 3002 bytes, with whatever stood in front of the
            // packet.
            if (close >= 0)
                size += quint64(close) + 2;
        }
    }
    ReportFoundFile(variant, m_currentSector, size, nullptr);
    return true;
}

// ---- ASF ----

bool FileTypes::Detect_ASF()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (!SameGuid(p, kAsfHeader))
        return true;
    unsigned char h[30];
    bool pastEnd = false;
    if (!ReadAt(0, sizeof h, h, &pastEnd))
        return false;
    if (pastEnd)
        return true;
    // The header object's size counts its own first 30 bytes, so the objects inside begin at
    // position 30 and must end exactly at header.
    const quint64 header = quint64(Le32(h + 16)) | (quint64(Le32(h + 20)) << 32);
    const quint32 count = Le32(h + 24);
    bool audio = false, video = false, other = false;
    quint64 position = 30;
    for (quint32 i = 0; i < count; ++i) {
        unsigned char o[40];
        // Testing position first keeps header - position from wrapping; every later subtraction in
        // this loop relies on it.
        if (position > header || header - position < 24)
            return true;
        if (!ReadAt(qint64(position), 24, o, &pastEnd))
            return false;
        if (pastEnd)
            return true;
        const quint64 size = quint64(Le32(o + 16)) | (quint64(Le32(o + 20)) << 32);
        // An object is at least its 24-byte identifier and size. This also makes each turn
        // advance, so a huge count cannot hold the loop longer than header allows.
        if (size < 24)
            return true;
        // The stream type is the 16 bytes right after the object's identifier and size, and they
        // are all that is needed to choose the variant.
        if (SameGuid(o, kAsfStreamProperties)) {
            if (header - position < 48)
                return true;
            if (!ReadAt(qint64(position + 24), 16, o + 24, &pastEnd))
                return false;
            if (pastEnd)
                return true;
            Bytes type = o + 24;
            if (SameGuid(type, kAsfAudioMedia))
                audio = true;
            else if (SameGuid(type, kAsfVideoMedia))
                video = true;
            else
                for (const auto& guid : kAsfOtherMedia)
                    if (SameGuid(type, guid))
                        other = true;
        }
        if (size > header - position)
            return true;
        position += size;
    }
    // The objects counted must fill the header exactly and show at least one known stream type, or
    // the header is not believed.
    if (position != header || !(audio || video || other))
        return true;
    for (;;) {
        unsigned char o[24];
        unsigned got = 0;
        bool beyond = false;
        if (!ReadUpTo(*this, position, sizeof o, o, &got, &beyond))
            return false;
        if (beyond)
            return true;
        if (got < 24)
            break;
        // The data object and the indexes follow the header. Any other identifier ends the file at
        // position.
        if (!SameGuid(o, kAsfHeader) && !SameGuid(o, kAsfData) && !SameGuid(o, kAsfSimpleIndex)
            && !SameGuid(o, kAsfIndex) && !SameGuid(o, kAsfMediaObjectIndex) && !SameGuid(o, kAsfTimecodeIndex))
            break;
        const quint64 size = quint64(Le32(o + 16)) | (quint64(Le32(o + 20)) << 32);
        if (size < 24)
            break;
        // Unlike an unknown identifier, a known object that does not fit means a cut-off file, and
        // nothing is reported. The 24 bytes just read prove that position is not past the end, so
        // the subtraction holds.
        if (size > BytesLeft(*this) - position)
            return true;
        position += size;
    }
    ReportFoundFile(other ? 0 : video ? 1 : 2, m_currentSector, position, nullptr);
    return true;
}

// ---- Matroska ----

bool FileTypes::Detect_MKV()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (p[0] != 0x1A || p[1] != 0x45 || p[2] != 0xDF || p[3] != 0xA3)
        return true;
    // Into the EBML header, whatever the width of its size.
    const unsigned headerSizeLength = VintLength(p[4]);
    if (headerSizeLength == 0)
        return true;
    bool unknown = false;
    const quint64 start = 4 + headerSizeLength;
    // The end of the EBML header is kept only to tell whether a document type lies inside it; the
    // walk itself does not stop there.
    const quint64 headerEnd = start + VintValue(p + 4, headerSizeLength, &unknown);
    bool webm = false;
    quint64 offset = start;
    for (;;) {
        unsigned char e[12];
        unsigned got = 0;
        bool beyond = false;
        if (!ReadUpTo(*this, offset, sizeof e, e, &got, &beyond))
            return false;
        if (beyond)
            return true;
        // Bytes past the source's end read as zero and give length 0, so a file that ends with the
        // source leaves the loop here with offset at its end.
        const unsigned idLength = VintLength(e[0]);
        if (idLength != 2 && idLength != 4)
            break;
        quint32 id = 0;
        for (unsigned i = 0; i < idLength; ++i)
            id = (id << 8) | e[i];
        if (!IsMatroskaId(id, idLength))
            break;
        const unsigned sizeLength = VintLength(e[idLength]);
        if (sizeLength == 0)
            return true;
        if (idLength + sizeLength > got)
            break;
        const quint64 size = VintValue(e + idLength, sizeLength, &unknown);
        const quint64 dataStart = offset + idLength + sizeLength;
        if (id == 0x4282 && dataStart < headerEnd && !webm) {
            // The document type, perhaps padded with zero bytes.
            unsigned char type[16];
            const unsigned length = unsigned(qMin<quint64>(size, sizeof type));
            unsigned typeGot = 0;
            if (!ReadUpTo(*this, dataStart, length, type, &typeGot))
                return false;
            QByteArray text(reinterpret_cast<const char*>(type), int(typeGot));
            // A writer may reserve more room than the name needs, so 'webm' followed by zeros
            // still counts, up to 16 bytes in all.
            while (text.endsWith('\0'))
                text.chop(1);
            webm = size <= sizeof type && text == "webm";
        }
        // An element of unknown size is entered instead of skipped: the walk goes on with its
        // first child, and the children's own sizes lead to the end.
        if (unknown)
            offset = dataStart;
        else if (size > ~quint64(0) - dataStart)
            return true;
        else
            offset = dataStart + size;
    }
    if (offset <= start)
        return true;
    // The separate WebM variant is given only with the recovery rows; otherwise such a file is
    // reported as variant 0.
    ReportFoundFile(webm && HasRecoveryRows() ? 1 : 0, m_currentSector, offset, nullptr);
    return true;
}

// ---- MPEG program streams ----

// Follows one stream over the current sector. False only when a read failed.
bool FileTypes::AdvanceMpgStream(unsigned slot)
{
    MpgStream& s = m_mpg[slot];
    const quint64 ss = m_sectorSize;
    const quint64 base = m_currentSector * ss;
    const quint64 streamBase = s.startSector * ss;
    auto close = [&](bool report) {
        // The slot is copied and freed before the report, so the table and m_mpgBusy already agree
        // when ReportFoundFile runs. A stream in which no system header was seen is dropped in
        // silence.
        const MpgStream ended = s;
        s = {kNone, 0, 0, 0, 0};
        --m_mpgBusy;
        if (report && ended.systemHeader)
            ReportFoundFile(ended.variant, ended.startSector, ended.streamEnd, nullptr);
    };
    // Only the previous and the current sector are at hand. A stream whose next byte lies before
    // both has missed sectors and cannot be followed; at sector 0 there is no previous one.
    if (m_currentSector == 0 ? streamBase + s.walk < base : streamBase + s.walk < base - ss) {
        close(false);
        return true;
    }
    // The previous sector's bytes stand just before the current one's.
    Bytes view = reinterpret_cast<Bytes>(PreviousBytes());
    // A pack header needs 14 bytes in view. If fewer are left the walk waits, and the next call
    // finds the start of the header in the previous sector, so at most 13 bytes are carried over.
    while (streamBase + s.walk + 14 <= base + ss) {
        const quint64 at = streamBase + s.walk;
        if (at + ss < base) {
            close(false);
            return true;
        }
        Bytes q = view + (at + ss - base);
        // Zero stuffing: 00 00 00 00 or 00 00 00 01.
        if (q[0] == 0 && q[1] == 0 && q[2] == 0 && (q[3] == 0 || q[3] == 1)) {
            // Only walk moves, not streamEnd, so zeros after the last packet are not counted into
            // the file unless another pack or packet follows them.
            s.walk += 1;
            continue;
        }
        if (q[0] != 0 || q[1] != 0 || q[2] != 1) {
            close(true);
            return true;
        }
        const unsigned code = q[3];
        if (code == 0xBA) {
            quint64 length = 12;
            // These two bits mark the MPEG-2 pack header, 14 bytes plus 0 to 7 stuffing bytes
            // given by the low three bits of q[13]: 0xF9 gives 15. Other pack headers are taken as
            // 12 bytes long.
            if ((q[4] & 0xC0) == 0x40) {
                if (!(q[4] & 4) || !(q[6] & 4) || !(q[8] & 4) || !(q[9] & 1) || (q[12] & 3) != 3) {
                    close(false);
                    return true;
                }
                if (!(q[10] & 1) || !(q[11] & 0x80))
                    s.variant = 1;
                length = 14 + (q[13] & 7);
            }
            s.walk += length;
            s.streamEnd = s.walk;
        } else if (code == 0xB9) {
            s.streamEnd += 4;
            close(true);
            return true;
        } else if (code >= 0x80) {
            if (code == 0xBB)
                s.systemHeader = 1;
            // The length field does not count the 6 bytes up to its own end. The walk may land
            // many sectors ahead; until the scan gets there, the loop's condition fails at once
            // and the slot just waits.
            s.walk += 6 + Be16(q + 4);
            s.streamEnd = s.walk;
        } else {
            close(true);
            return true;
        }
    }
    return true;
}

bool FileTypes::Detect_MPG()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    const bool packStart = p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA;
    if (!packStart && m_mpgBusy == 0)
        return true;
    const quint64 base = m_currentSector * quint64(m_sectorSize);
    unsigned first = 0;
    bool any = m_mpgBusy > 0;
    if (packStart) {
        bool continues = false;
        for (const MpgStream& s : m_mpg) {
            if (s.startSector == kNone)
                continue;
            const quint64 at = s.startSector * quint64(m_sectorSize) + s.walk;
            // The pack header is the next one of a stream already being followed, not a new file.
            // The 13 bytes match what AdvanceMpgStream may leave over at the end of a sector, with
            // possible zeros before the header.
            continues = continues || (at <= base && base - at <= 13);
        }
        if (!continues)
            for (unsigned slot = MpgSlots; slot-- > 0;)
                if (m_mpg[slot].startSector == kNone) {
                    m_mpg[slot] = {m_currentSector, 0, 0, 0, 0};
                    ++m_mpgBusy;
                    first = slot;
                    any = true;
                    break;
                }
    }
    if (!any)
        return true;
    for (unsigned slot = first; slot < MpgSlots; ++slot)
        if (m_mpg[slot].startSector != kNone && !AdvanceMpgStream(slot))
            return false;
    return true;
}

// ---- MPEG transport streams of 192-byte packets ----

bool FileTypes::Detect_MTS()
{
    // With both 192 and the sector size divisible by 8, a packet that starts in a sector has at
    // least 8 bytes there. The code reads only q[0] to q[6], so it never needs the next sector.
    if (m_sectorSize < 192 || m_sectorSize % 8 != 0)
        return true;
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (m_mts.startSector == kNone) {
        if (p[4] != 0x47)
            return true;
        m_mts = {m_currentSector, 0, 0, false};
    }
    const quint64 ss = m_sectorSize;
    const quint64 base = m_currentSector * ss;
    for (;;) {
        const quint64 at = m_mts.startSector * ss + m_mts.offset;
        // The next packet starts in a later sector. With 512-byte sectors the packets at 0, 192
        // and 384 are checked in the first, and the one at 576 waits for the second, at byte 64.
        if (at >= base + ss)
            return true;
        if (at < base) {
            // Sectors were left out: the stream cannot be followed.
            m_mts = {kNone, 0, 0, false};
            return true;
        }
        Bytes q = p + (at - base);
        const quint32 arrival = Be32(q);
        const unsigned pid = ((q[5] & 0x1F) << 8) | q[6];
        const bool unitStart = q[5] & 0x40;
        // The stream ends when the sync byte is missing or the 4-byte arrival stamp before it runs
        // backwards. It is reported from 256 packets on (256 * 192 = 49152, one above 0xBFFF), as
        // a few chance matches prove little.
        if (q[4] != 0x47 || arrival < m_mts.lastArrival) {
            if (m_mts.offset > 0xBFFF)
                ReportFoundFile(0, m_mts.startSector, m_mts.offset, nullptr);
            m_mts = {kNone, 0, 0, false};
            return true;
        }
        // The stream must open with a unit start of packet id 0, and the first other packet after
        // null packets (id 0x1FFF) must start a unit too. Otherwise the stream is given up
        // unreported, however long it already is.
        if ((m_mts.offset == 0 && (!unitStart || pid != 0)) || (m_mts.afterNull && pid != 0x1FFF && !unitStart)) {
            m_mts = {kNone, 0, 0, false};
            return true;
        }
        m_mts.afterNull = pid == 0x1FFF;
        m_mts.lastArrival = arrival;
        m_mts.offset += 192;
    }
}

// ---- MXF ----

bool FileTypes::Detect_MXF()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    static const unsigned char kPartition[7] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01};
    // Bytes 7 and 14 of the key are left open. Byte 13 is 2 in this opening partition and must be
    // 4 in the footer partition.
    if (memcmp(p, kPartition, 7) != 0 || p[8] != 0x0D || p[12] != 1 || p[13] != 2 || p[15] != 0)
        return true;
    unsigned char h[84];
    bool pastEnd = false;
    if (!ReadAt(0, sizeof h, h, &pastEnd))
        return false;
    if (pastEnd)
        return true;
    const quint64 footer = Be64(h + 44);
    // The opening partition must give 0 both as its own offset and as that of the one before it. A
    // footer offset of 84 or less, 0 included, leaves no way to find the end, so such a file is
    // passed over.
    if (Be16(h + 20) != 1 || Be64(h + 28) != 0 || Be64(h + 36) != 0 || footer <= 84)
        return true;
    if (!ReadAt(qint64(footer), sizeof h, h, &pastEnd))
        return false;
    // The footer repeats its own offset in two fields. Both must equal the offset it was read
    // from, which ties it to this header and not to another file's remains.
    if (pastEnd || memcmp(h, kPartition, 4) != 0 || h[4] != 2 || h[5] != 5 || h[6] != 1 || h[8] != 0x0D
        || h[12] != 1 || h[13] != 4 || h[15] != 0 || h[16] != 0x83 || Be16(h + 20) != 1 || Be64(h + 44) != Be64(h + 28)
        || Be64(h + 28) != footer || Be64(h + 72) != 0)
        return true;
    // The packets after the footer; the random index pack that closes a file
    // is written with a short length, so every BER length form is taken.
    quint64 position = footer;
    for (;;) {
        // Room for a 16-byte key, one length byte and up to 8 more, the longest form accepted.
        unsigned char k[25];
        unsigned got = 0;
        if (!ReadUpTo(*this, position, sizeof k, k, &got))
            return false;
        if (got < 17 || memcmp(k, kPartition, 4) != 0 || k[6] != 1 || k[15] != 0)
            break;
        quint64 length = k[16];
        unsigned header = 17;
        // With the high bit set, the low seven bits tell how many length bytes follow: 83 00 00 68
        // is a length of 104 after a 20-byte header. Without it the byte is the length itself.
        if (length & 0x80) {
            const unsigned bytes = unsigned(length & 0x7F);
            if (bytes == 0 || bytes > 8 || got < 17 + bytes)
                break;
            length = 0;
            for (unsigned i = 0; i < bytes; ++i)
                length = (length << 8) | k[17 + i];
            header += bytes;
        }
        const quint64 left = BytesLeft(*this) - position;
        // Testing length alone first keeps header + length from wrapping. A packet that does not
        // fit ends the walk, and the file is reported without it.
        if (length > left || header + length > left)
            break;
        position += header + length;
    }
    ReportFoundFile(0, m_currentSector, position, nullptr);
    return true;
}

// ---- FLIC ----

bool FileTypes::Detect_FLI()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (m_sectorSize < 22)
        return true;
    const quint64 size = Le32(p);
    const quint32 magic = Le16(p + 4), flags = Le16(p + 14);
    if (size <= 128 || (magic != 0xAF11 && magic != 0xAF12 && magic != 0xAF30 && magic != 0xAF31 && magic != 0xAF44)
        || Le16(p + 6) == 0 || Le16(p + 8) == 0 || Le16(p + 10) == 0 || Le16(p + 12) == 0 || (flags != 0 && flags != 3)
        || Le32(p + 16) == 0 || Le16(p + 20) != 0)
        return true;
    // The chunks begin right after the fixed 128-byte header.
    quint64 position = 128;
    while (position < size) {
        unsigned char c[6];
        bool pastEnd = false;
        if (!ReadAt(qint64(position), sizeof c, c, &pastEnd))
            return false;
        if (pastEnd)
            return true;
        const quint32 chunk = Le32(c), type = Le16(c + 4);
        // A chunk length of 0 would leave position where it is and the loop would never end.
        if (chunk == 0 || !IsFlicChunk(type))
            return true;
        position += chunk;
    }
    // The chunks must meet the stored size exactly; a last chunk that overshoots it means that
    // this is not a whole file.
    if (position == size)
        ReportFoundFile(magic == 0xAF11 ? 0 : 1, m_currentSector, size, nullptr);
    return true;
}

// ---- FLV ----

bool FileTypes::Detect_FLV()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, "FLV", 3) != 0 || (p[4] & ~0x05) != 0 || Be32(p + 5) <= 8)
        return true;
    // position always stands on the 4-byte field before a tag, which repeats the size of the tag
    // in front of it, and not on the tag itself.
    quint64 position = Be32(p + 5);
    quint64 lastTag = 0;
    for (;;) {
        unsigned char t[15];
        unsigned got = 0;
        if (!ReadUpTo(*this, position, sizeof t, t, &got))
            return false;
        // The size field after the last tag is missing, so the file is cut off.
        if (got < 4)
            return true;
        const quint32 previous = Be32(t);
        if (got < 15 || (previous != 0 && previous != lastTag))
            break;
        // Bit 0x20 is ignored, so a tag counts with or without it; 0xFA is accepted just as it
        // stands.
        const unsigned type = t[4] & ~0x20u;
        if (type != 8 && type != 9 && type != 18 && t[4] != 0xFA)
            break;
        // A tag is its 11-byte header and its data: 100 bytes of data make 111, the next size
        // field lies 115 bytes on and must hold 111 or 0.
        lastTag = quint64(Be24(t + 5)) + 11;
        position += 4 + lastTag;
    }
    // The 4 bytes are the size field that closes the last tag.
    ReportFoundFile(0, m_currentSector, position + 4, nullptr);
    return true;
}

// ---- FlashBack screen recordings ----

bool FileTypes::Detect_FBR()
{
    if (m_fbrStart != kNone) {
        const char* view = PreviousBytes();
        const quint64 base = m_currentSector * quint64(m_sectorSize);
        // Starts three bytes before the sector boundary, so an end mark split between two sectors
        // is found, while one that lay whole in the previous sector is not looked at again.
        for (unsigned at = m_sectorSize - 3; at + 4 <= 2 * m_sectorSize; ++at)
            if (memcmp(view + at, "ELBB", 4) == 0) {
                // The view starts one sector before the current one, so its first byte is at base
                // - m_sectorSize in the source; the 4 takes in the mark itself.
                const quint64 end = base - m_sectorSize + at + 4;
                const quint64 start = m_fbrStart;
                m_fbrStart = kNone;
                if (end > start * m_sectorSize)
                    ReportFoundFile(0, start, end - start * m_sectorSize, nullptr);
                break;
            }
    }
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (p[0] != 0x1F || p[1] != 0x8B || m_sectorSize < 64)
        return true;
    quint64 member = 0;
    if (!WalkGzipMember(256, &member))
        return false;
    // The gzip member must end by byte 48, because the list of names is read from there.
    if (member < 1 || member > 48)
        return true;
    // Names with their values, each after a 32-bit length, up to a zero length.
    bool guid = false, length = false;
    quint64 at = 48;
    for (;;) {
        if (at + 4 > m_sectorSize)
            return true;
        const quint32 nameLength = Le32(p + at);
        if (nameLength == 0)
            break;
        at += 4;
        // at is known not to exceed the sector size here, so the subtraction cannot wrap.
        // Comparing this way round also keeps a huge stored length from overflowing at.
        if (nameLength > m_sectorSize - at)
            return true;
        const QByteArray name = QByteArray(reinterpret_cast<const char*>(p + at), int(nameLength)).toLower();
        guid = guid || name == "movieguid";
        length = length || name == "length";
        at += nameLength;
        if (at + 4 > m_sectorSize)
            return true;
        const quint32 valueLength = Le32(p + at);
        at += 4;
        if (valueLength > m_sectorSize - at)
            return true;
        at += valueLength;
    }
    if (!guid || !length)
        return true;
    unsigned char cata[8];
    bool pastEnd = false;
    if (!ReadAt(1024, sizeof cata, cata, &pastEnd))
        return false;
    // A length of up to 1016 with its 8 bytes of type and length fits in 1024 bytes.
    if (pastEnd || memcmp(cata, "CATA", 4) != 0 || Le32(cata + 4) > 1016)
        return true;
    // Only the start is known now; the file is reported when a later sector brings the end mark. A
    // new start replaces one that is still open.
    m_fbrStart = m_currentSector;
    return true;
}

// ---- RealMedia ----

bool FileTypes::Detect_RMF()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, ".RMF", 4) != 0 || Le32(p + 4) <= 7)
        return true;
    quint64 position = Be32(p + 4);
    bool audio = false, video = false, variableRate = false;
    for (;;) {
        unsigned char c[8];
        unsigned got = 0;
        bool beyond = false;
        if (!ReadUpTo(*this, position, sizeof c, c, &got, &beyond))
            return false;
        if (beyond)
            return true;
        if (got < 8)
            break;
        const quint64 size = Be32(c + 4);
        const char* type = reinterpret_cast<const char*>(c);
        if (size < 8)
            break;
        if (EqualNoCase(type, "mdpr", 4)) {
            if (size > 41) {
                // The name starts at byte 41 and its length is one byte, so it ends at 296 at the
                // latest and stays in the buffer. Bytes past the source's end are zero.
                unsigned char m[298];
                if (!ReadUpTo(*this, position, sizeof m, m, &got))
                    return false;
                const QByteArray name(reinterpret_cast<const char*>(m + 41), m[40]);
                if (ContainsNoCase(name, "audio"))
                    audio = true;
                if (ContainsNoCase(name, "video")) {
                    video = true;
                    // Two differing rates in one video stream are enough to make the whole file
                    // variant 2.
                    if (Be32(m + 12) != Be32(m + 16))
                        variableRate = true;
                }
            }
            position += size;
        } else if (EqualNoCase(type, "indx", 4)) {
            quint64 step = size;
            if (size >= 20) {
                unsigned char x[14];
                if (!ReadUpTo(*this, position, sizeof x, x, &got))
                    return false;
                // An index has a 20-byte header and 14 bytes for each entry. The larger of the
                // stored size and the counted one is used, so with a size of 20 and 100 entries
                // the walk advances 1420 bytes.
                step = qMax<quint64>(size, 20 + 14 * quint64(Be32(x + 10)));
            }
            position += step;
        } else if (EqualNoCase(type, "prop", 4) || EqualNoCase(type, "cont", 4) || EqualNoCase(type, "data", 4)) {
            position += size;
        } else {
            // A chunk of any other type ends the file in front of it.
            break;
        }
    }
    // Without a stream named audio or video the chunks prove too little, and nothing is reported.
    if (!video && !audio)
        return true;
    ReportFoundFile(video ? (variableRate ? 2 : 1) : 0, m_currentSector, position, nullptr);
    return true;
}

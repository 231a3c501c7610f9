// Detect functions of the audio rows. MPEG audio and AC-3 streams are followed
// frame by frame as the scan passes over their sectors; the FLAC walk parses
// every frame down to its residual to find where the stream ends, reading
// through large blocks so that a long file costs few reads.

#include "FileTypes.h"
#include "FileTypesBytes.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

typedef const unsigned char* Bytes;

const quint64 kNone = ~quint64(0);

quint32 Le32(Bytes p) { return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24); }
quint32 Be16(Bytes p) { return (quint32(p[0]) << 8) | p[1]; }
quint32 Be32(Bytes p) { return (Be16(p) << 16) | Be16(p + 2); }

// Big-endian bit fields from a position relative to the current sector,
// served from blocks read through the engine and cut at the source's end.
class BitReader {
public:
    enum Status { Ok, End, Failed };

    BitReader(FileTypes& engine, quint64 bytePosition) : m_engine(engine), m_bit(bytePosition * 8)
    {
        const quint64 base = engine.CurrentSector() * quint64(engine.SectorSize());
        m_sourceLeft = engine.SourceSize() - qMin(engine.SourceSize(), base);
    }

    Status status() const { return m_status; }
    quint64 BytePosition() const { return m_bit >> 3; }

    // n from 0 to 32.
    bool Take(unsigned n, quint32* value)
    {
        if (n == 0) {
            *value = 0;
            return m_status == Ok;
        }
        if (!Have(n))
            return false;
        *value = quint32((Word() << (m_bit & 7)) >> (64 - n));
        m_bit += n;
        return true;
    }

    bool Skip(quint64 n)
    {
        if (m_status != Ok)
            return false;
        if (m_bit + n > m_sourceLeft * 8) {
            m_status = End;
            return false;
        }
        m_bit += n;
        return true;
    }

    // Zero bits up to a one bit, which is consumed too; more than maxZeros ends.
    bool Unary(unsigned maxZeros, unsigned* zeros)
    {
        unsigned count = 0;
        for (;;) {
            if (!Have(1))
                return false;
            const unsigned shift = unsigned(m_bit & 7);
            const quint64 w = Word() << shift;
            const quint64 available = qMin<quint64>(64 - shift, (m_start + m_length) * 8 - m_bit);
            const unsigned lz = w == 0 ? 64u : unsigned(__builtin_clzll(w));
            if (lz < available) {
                count += lz;
                m_bit += lz + 1;
                if (count > maxZeros) {
                    m_status = End;
                    return false;
                }
                *zeros = count;
                return true;
            }
            count += unsigned(available);
            m_bit += available;
            if (count > maxZeros) {
                m_status = End;
                return false;
            }
        }
    }

    // count Rice-coded values with the given parameter.
    bool RiceValues(quint32 count, unsigned parameter)
    {
        while (count > 0) {
            const quint64 byte = m_bit >> 3;
            if (byte >= m_start && byte + 16 <= m_start + m_length) {
                // The codes whose unary part ends in the 64 bits from the
                // position's byte are taken from one load, one after another:
                // the bits shifted in are zeros, so a set bit is a loaded one.
                quint64 w = Word() << unsigned(m_bit & 7);
                const quint32 before = count;
                while (count > 0 && w != 0) {
                    const unsigned length = unsigned(__builtin_clzll(w)) + 1 + parameter;
                    m_bit += length;
                    --count;
                    w = length < 64 ? w << length : 0;
                }
                if (count != before)
                    continue;
            }
            unsigned zeros = 0;
            if (!Unary(254, &zeros) || !Skip(parameter))
                return false;
            --count;
        }
        return true;
    }

    void AlignToByte() { m_bit = (m_bit + 7) & ~quint64(7); }

private:
    static const unsigned kBlock = 64 * 1024;

    quint64 Word() const
    {
        const unsigned char* p = m_buffer.get() + ((m_bit >> 3) - m_start);
        quint64 w = 0;
        for (int i = 0; i < 8; ++i)
            w = (w << 8) | p[i];
        return w;
    }

    // Whether n bits from the position are in the source, with the 8 bytes
    // from the position's byte in the buffer (zeros past the source's end).
    bool Have(unsigned n)
    {
        if (m_status != Ok)
            return false;
        if (m_bit + n > m_sourceLeft * 8) {
            m_status = End;
            return false;
        }
        const quint64 byte = m_bit >> 3;
        if (byte >= m_start && byte + 8 <= m_start + m_length)
            return true;
        if (byte >= m_start && m_start + m_length == m_sourceLeft && byte < m_sourceLeft)
            return true;
        if (!m_buffer)
            m_buffer.reset(new unsigned char[kBlock + 8]);
        const unsigned length = unsigned(qMin<quint64>(kBlock, m_sourceLeft - byte));
        bool pastEnd = false;
        if (!m_engine.ReadAt(qint64(byte), length, m_buffer.get(), &pastEnd)) {
            m_status = Failed;
            return false;
        }
        if (pastEnd) {
            m_status = End;
            return false;
        }
        memset(m_buffer.get() + length, 0, 8);
        m_start = byte;
        m_length = length;
        return true;
    }

    FileTypes& m_engine;
    quint64 m_bit;
    quint64 m_sourceLeft = 0;
    std::unique_ptr<unsigned char[]> m_buffer;
    quint64 m_start = 0;
    quint64 m_length = 0;
    Status m_status = Ok;
};

// Bit rates in kbit/s: MPEG-1 layers I, II, III, then MPEG-2 and 2.5 layer I and layers II and III.
const quint16 kBitRates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};

// CRC-16 with the polynomial 0x8005, most significant bit first, over whole bytes.
quint16 Crc16(quint16 crc, const unsigned char* bytes, unsigned length)
{
    for (unsigned i = 0; i < length; ++i) {
        crc ^= quint16(bytes[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = quint16(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// AC-3 frame sizes in 16-bit words by frame-size code, for 48, 44.1 and 32 kHz.
const quint16 kAc3Words[3][38] = {
    {64, 64, 80, 80, 96, 96, 112, 112, 128, 128, 160, 160, 192, 192, 224, 224, 256, 256, 320,
     320, 384, 384, 448, 448, 512, 512, 640, 640, 768, 768, 896, 896, 1024, 1024, 1152, 1152, 1280, 1280},
    {69, 70, 87, 88, 104, 105, 121, 122, 139, 140, 174, 175, 208, 209, 243, 244, 278, 279, 348,
     349, 417, 418, 487, 488, 557, 558, 696, 697, 835, 836, 975, 976, 1114, 1115, 1253, 1254, 1393, 1394},
    {96, 96, 120, 120, 144, 144, 168, 168, 192, 192, 240, 240, 288, 288, 336, 336, 384, 384, 480,
     480, 576, 576, 672, 672, 768, 768, 960, 960, 1152, 1152, 1344, 1344, 1536, 1536, 1728, 1728, 1920, 1920},
};

} // namespace

void FileTypes::InstallAudioDetectors()
{
    const struct {
        unsigned row;
        bool (FileTypes::*detect)();
    } rows[] = {
        {8, &FileTypes::Detect_MP3},  {38, &FileTypes::Detect_OGG}, {45, &FileTypes::Detect_FLA},
        {37, &FileTypes::Detect_APE}, {40, &FileTypes::Detect_AIF}, {42, &FileTypes::Detect_SND},
        {6, &FileTypes::Detect_MID},  {50, &FileTypes::Detect_MMF}, {64, &FileTypes::Detect_AC3},
    };
    for (const auto& r : rows) {
        auto detect = r.detect;
        m_functions[r.row].detect = [detect](FileTypes& engine) { return (engine.*detect)(); };
        m_functions[r.row].builtIn = detect;
    }
    // An MPEG audio stream may begin with any frame header: its eleven sync
    // bits fill the first byte and the second's top three.
    static const PairKeys frameSyncs(0, "\xFF", FileTypeBytes::ByteRange(0xE0, 0xFF));
    std::vector<StartKey> mp3Keys = frameSyncs.keys;
    mp3Keys.push_back({0, 3, "ID3"});
    DeclareStarts(8, mp3Keys, &FileTypes::Mp3Open);
    DeclareStarts(38, {{0, 4, "OggS"}});
    DeclareStarts(45, {{0, 4, "fLaC"}});
    DeclareStarts(37, {{0, 4, "MAC "}, {0, 4, "wvpk"}});
    DeclareStarts(40, {{0, 4, "FORM"}});
    DeclareStarts(42, {{0, 4, ".snd"}});
    DeclareStarts(6, {{0, 4, "MThd"}});
    DeclareStarts(50, {{0, 4, "MMMD"}});
    DeclareStarts(64, {{0, 2, "\x0B\x77"}}, &FileTypes::Ac3Open);
}

bool FileTypes::Ac3Open() const
{
    for (const Ac3Candidate& slot : m_ac3)
        if (slot.startSector != kNone)
            return true;
    return false;
}

void FileTypes::ResetAudioState()
{
    m_mp3 = Mp3Candidate();
    m_mp3LastSector = kNone;
    for (Ac3Candidate& slot : m_ac3)
        slot = {kNone, 0};
    m_ac3LastSector = kNone;
}

// ---- MPEG audio and AAC ----

// Ends the open stream at end (a source offset) and reports it when it plays
// for more than ten seconds. False only when a read failed.
bool FileTypes::EndMp3Stream(quint64 end)
{
    const Mp3Candidate c = m_mp3;
    m_mp3 = Mp3Candidate();
    // Ten seconds keep chance frames in other data from being reported; a
    // stream behind an ID3v2 tag is a file whatever its length.
    if (c.duration <= 10000 && !(c.tagged && c.framed))
        return true;
    const quint64 sectorStart = m_currentSector * quint64(m_sectorSize);
    // Relative to the current sector; it may lie before it (wrapping).
    quint64 position = end - sectorStart;
    if (!GetLyrics3Size(&position))
        return false;
    const quint64 fileStart = c.startSector * quint64(m_sectorSize);
    ReportFoundFile(0, c.startSector, sectorStart + position - fileStart, nullptr);
    return true;
}

bool FileTypes::Detect_MP3()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    const quint64 ss = m_sectorSize;
    const quint64 sectorStart = m_currentSector * ss;

    // An open stream lies in sectors seen one after another; after a gap it
    // ends with the frames taken so far.
    if (m_mp3.startSector != kNone && m_mp3LastSector != kNone && m_currentSector != m_mp3LastSector + 1
        && !EndMp3Stream(m_mp3.end))
        return false;
    m_mp3LastSector = m_currentSector;

    // 1. ID3v2 tag.
    quint64 tagEnd = 0;
    if (memcmp(p, "ID3", 3) == 0 && p[3] != 0xFF && p[4] != 0xFF && ((p[6] | p[7] | p[8] | p[9]) & 0x80) == 0)
        tagEnd = ((quint64(p[6]) << 21) | (quint64(p[7]) << 14) | (quint64(p[8]) << 7) | p[9]) + 10;
    // Most sectors begin with neither a tag nor a frame and follow no stream:
    // the stages below would find nothing there.
    // A frame's sync is eleven bits: the second byte's top three bits are set
    // too (ADTS has them as well).
    if (tagEnd == 0 && m_mp3.startSector == kNone && (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0))
        return true;

    // 2. ADTS frames.
    {
        quint64 position = tagEnd;
        unsigned frames = 0;
        for (;;) {
            unsigned char h[8];
            bool pastEnd = false;
            if (!ReadAt(qint64(position), 8, h, &pastEnd))
                return false;
            if (pastEnd || EqualNoCase(reinterpret_cast<const char*>(h), "tag", 3)
                || EqualNoCase(reinterpret_cast<const char*>(h), "lyricsbe", 8) || h[0] != 0xFF
                || (h[1] & 0xF6) != 0xF0)
                break;
            const quint32 length = (quint32(h[3] & 3) << 11) | (quint32(h[4]) << 3) | (h[5] >> 5);
            if (length < 6)
                break;
            position += length;
            ++frames;
        }
        if (frames >= 11) {
            if (!GetLyrics3Size(&position))
                return false;
            ReportFoundFile(1, m_currentSector, position, nullptr);
            return true;
        }
    }

    // 3. MPEG audio frames. A tag starts a new file: the stream before it
    // ends there rather than being dropped with it.
    if (tagEnd != 0 && m_mp3.startSector != kNone && m_mp3.framed && !EndMp3Stream(m_mp3.end))
        return false;
    if (tagEnd != 0 || m_mp3.startSector == kNone) {
        m_mp3 = Mp3Candidate();
        m_mp3.startSector = m_currentSector;
        m_mp3.end = sectorStart + tagEnd;
        m_mp3.tagged = tagEnd != 0;
    }
    const Bytes window = reinterpret_cast<Bytes>(m_view);
    for (;;) {
        const quint64 probe = m_mp3.end + m_mp3.skipped;
        if (probe + 4 > sectorStart + ss)
            return true; // the next sector goes on
        const qint64 relative = qint64(probe - sectorStart);
        const Bytes h = window + qint64(ss) + relative;
        if (EqualNoCase(reinterpret_cast<const char*>(h), "tag", 3)
            || EqualNoCase(reinterpret_cast<const char*>(h), "lyri", 4))
            return EndMp3Stream(probe);

        unsigned frameLength = 0, samples = 0, rate = 0;
        const unsigned version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3, rateIndex = (h[2] >> 2) & 3,
                       bitRateIndex = h[2] >> 4;
        // A stream keeps its version, layer and sampling rate: a header of
        // another form after the first frame is other data.
        const bool sameForm = !m_mp3.framed || ((h[1] & 0x1E) == m_mp3.form[0] && (h[2] & 0x0C) == m_mp3.form[1]);
        if (h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && version != 1 && layer != 0 && rateIndex != 3
            && bitRateIndex != 0 && bitRateIndex != 15 && (h[3] & 3) != 2 && sameForm) {
            const bool mpeg1 = version == 3;
            const bool mono = (h[3] >> 6) == 3;
            bool crcOk = true;
            if ((h[1] & 1) == 0) {
                unsigned n = 0;
                if (layer == 1)
                    n = 6 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
                else if (layer == 3)
                    n = mono ? 16 : 18 + 2 * ((h[3] >> 4) & 3);
                if (n != 0) {
                    unsigned char frame[48];
                    bool pastEnd = false;
                    if (!ReadAt(relative, n, frame, &pastEnd)) {
                        m_mp3 = Mp3Candidate();
                        return false;
                    }
                    if (pastEnd)
                        return EndMp3Stream(m_mp3.end);
                    quint16 crc = Crc16(0xFFFF, frame + 2, 2);
                    crc = Crc16(crc, frame + 6, n - 6);
                    crcOk = crc == Be16(frame + 4);
                }
            }
            if (crcOk) {
                const unsigned table = mpeg1 ? 3 - layer : layer == 3 ? 3 : 4;
                rate = (rateIndex == 0 ? 44100 : rateIndex == 1 ? 48000 : 32000) >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
                samples = layer == 3 ? 384 : layer == 2 ? 1152 : mpeg1 ? 1152 : 576;
                const unsigned padding = (h[2] >> 1) & 1 ? (layer == 3 ? 4 : 1) : 0;
                frameLength = unsigned(quint64(kBitRates[table][bitRateIndex]) * samples * 125 / rate) + padding;
            }
        }
        if (frameLength < 4) {
            if (!m_mp3.framed && m_mp3.end == m_mp3.startSector * ss) {
                // Without an ID3v2 tag the stream begins at a sector's start.
                m_mp3 = Mp3Candidate();
                return true;
            }
            // Bytes that can begin neither a frame nor a tag fail the same
            // tests: they are passed in one step, up to the sector's last probe.
            quint32 step = 1;
            while (m_mp3.skipped + step < 1024 && relative + qint64(step) + 4 <= qint64(ss)) {
                const quint8 c = h[step];
                if (c == 0xFF || c == 't' || c == 'T' || c == 'l' || c == 'L')
                    break;
                ++step;
            }
            m_mp3.skipped += step;
            if (m_mp3.skipped >= 1024)
                return EndMp3Stream(m_mp3.end);
            continue;
        }
        if (!m_mp3.framed) {
            m_mp3.form[0] = quint8(h[1] & 0x1E);
            m_mp3.form[1] = quint8(h[2] & 0x0C);
        }
        m_mp3.end += m_mp3.skipped + frameLength;
        m_mp3.skipped = 0;
        m_mp3.duration += samples * 1000 / rate;
        m_mp3.framed = true;
    }
}

// ---- Ogg ----

bool FileTypes::Detect_OGG()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, "OggS", 4) != 0 || p[26] == 0)
        return true;
    const quint64 base = m_currentSector * quint64(m_sectorSize);
    const quint64 left = m_sourceSize - qMin(m_sourceSize, base);
    quint64 position = 0;
    unsigned char page[282];
    // The logical streams multiplexed in the file, by serial number: their
    // first pages open the file, and it ends with the last stream's last page.
    // Once every stream of a group has ended, a first page right after it
    // opens the next group of the same file (a chained stream, as `cat` of
    // two files or a radio capture makes).
    constexpr int kMaxStreams = 32;
    quint32 serials[kMaxStreams];
    bool ended[kMaxStreams];
    int streams = 0, open = 0;
    bool opening = true;
    // The end of the last group that ended: what a later group that does
    // not fit in the source leaves of the file.
    quint64 whole = 0;
    auto cut = [&]() {
        if (whole != 0)
            ReportFoundFile(0, m_currentSector, whole, nullptr);
        return true;
    };
    for (;;) {
        // Reads are cut at the source's end, so that a stream ending there is
        // found; a page that does not fit in the source is no hit.
        const unsigned length = unsigned(qMin<quint64>(sizeof page, left - qMin(left, position)));
        if (length == 0)
            break;
        bool pastEnd = false;
        if (!ReadAt(qint64(position), length, page, &pastEnd)) {
            cut();
            return false;
        }
        if (pastEnd)
            return cut();
        if (length < 4 || memcmp(page, "OggS", 4) != 0)
            break;
        if (length < 27)
            return cut();
        const unsigned segments = page[26];
        if (segments == 0)
            break;
        if (length < 27 + segments)
            return cut();
        if (streams != 0 && open == 0) {
            // Every stream has ended: only a first page goes on.
            if (!(page[5] & 2))
                break;
            streams = 0;
            opening = true;
        }
        const quint32 serial = Le32(page + 14);
        int stream = 0;
        while (stream < streams && serials[stream] != serial)
            ++stream;
        if (page[5] & 2) {
            // A stream's first page: only in the group that opens the file.
            if (!opening || stream < streams || streams == kMaxStreams)
                break;
            serials[streams] = serial;
            ended[streams++] = false;
            ++open;
        } else {
            opening = false;
            // A page of no stream of this file, or of one that has ended.
            if (stream == streams || ended[stream])
                break;
        }
        quint64 body = 0;
        for (unsigned i = 0; i < segments; ++i)
            body += page[27 + i];
        if (position + 27 + segments + body > left)
            return cut();
        position += 27 + segments + body;
        if (page[5] & 4) {
            ended[stream] = true;
            if (--open == 0)
                whole = position;
        }
    }
    if (position != 0)
        ReportFoundFile(0, m_currentSector, position, nullptr);
    return true;
}

// ---- FLAC ----

bool FileTypes::Detect_FLA()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, "fLaC", 4) != 0)
        return true;
    // The STREAMINFO block stands in the first sector.
    if ((p[4] & 0x7F) != 0 || ((quint32(p[5]) << 16) | (quint32(p[6]) << 8) | p[7]) != 34)
        return true;
    const unsigned streamBits = (((p[8 + 12] & 1) << 4) | (p[8 + 13] >> 4)) + 1;
    if (streamBits < 4 || streamBits > 32)
        return true;
    quint64 position = 42;
    if ((p[4] & 0x80) == 0) {
        for (int i = 0; i < 255; ++i) {
            unsigned char h[4];
            bool pastEnd = false;
            if (!ReadAt(qint64(position), 4, h, &pastEnd))
                return false;
            if (pastEnd)
                return true;
            position += 4 + ((quint32(h[1]) << 16) | (quint32(h[2]) << 8) | h[3]);
            if (h[0] & 0x80)
                break;
        }
    }

    BitReader r(*this, position);
    quint64 end = position;
    for (;;) {
        end = r.BytePosition();
        quint32 v = 0;
        if (!r.Take(14, &v) || v != 0x3FFE || !r.Skip(2))
            break;
        quint32 blockCode = 0, rateCode = 0, assignment = 0, sizeCode = 0;
        if (!r.Take(4, &blockCode) || blockCode == 0 || !r.Take(4, &rateCode) || !r.Take(4, &assignment)
            || assignment > 10 || !r.Take(3, &sizeCode) || sizeCode == 3 || sizeCode == 7 || !r.Skip(1))
            break;
        static const unsigned kSampleBits[8] = {0, 8, 12, 0, 16, 20, 24, 0};
        const unsigned sampleBits = sizeCode == 0 ? streamBits : kSampleBits[sizeCode];
        const unsigned channels = assignment <= 7 ? assignment + 1 : 2;

        quint32 first = 0;
        if (!r.Take(8, &first))
            break;
        unsigned ones = 0;
        while (ones < 8 && (first & (0x80u >> ones)))
            ++ones;
        bool ok = true;
        for (unsigned i = 1; i < ones && ok; ++i) {
            quint32 b = 0;
            ok = r.Take(8, &b);
            if (ok && (b & 0xC0) != 0x80)
                break;
        }
        if (!ok)
            break;

        quint32 blockSize = 0;
        if (blockCode == 1) {
            blockSize = 192;
        } else if (blockCode <= 5) {
            blockSize = 576u << (blockCode - 2);
        } else if (blockCode == 6 || blockCode == 7) {
            if (!r.Take(blockCode == 6 ? 8 : 16, &blockSize))
                break;
            ++blockSize;
        } else {
            blockSize = 256u << (blockCode - 8);
        }
        if (rateCode == 15 || (rateCode == 12 && !r.Skip(8)) || ((rateCode == 13 || rateCode == 14) && !r.Skip(16))
            || !r.Skip(8))
            break;

        for (unsigned ch = 0; ch < channels && ok; ++ch) {
            unsigned bits = sampleBits;
            if ((assignment == 8 && ch == 1) || (assignment == 9 && ch == 0) || (assignment == 10 && ch == 1))
                ++bits;
            quint32 type = 0, wasted = 0;
            if (!r.Skip(1) || !r.Take(6, &type) || !r.Take(1, &wasted)) {
                ok = false;
                break;
            }
            if (wasted) {
                unsigned zeros = 0;
                if (!r.Unary(254, &zeros) || zeros + 1 > bits) {
                    ok = false;
                    break;
                }
                bits -= zeros + 1;
            }
            unsigned order = 0;
            if (type == 0) {
                ok = r.Skip(bits);
                continue;
            }
            if (type == 1) {
                ok = r.Skip(quint64(blockSize) * bits);
                continue;
            }
            if (type >= 8 && type <= 12) {
                order = type - 8;
                ok = r.Skip(quint64(order) * bits);
            } else if (type >= 32) {
                order = (type & 31) + 1;
                quint32 precision = 0;
                ok = r.Skip(quint64(order) * bits) && r.Take(4, &precision) && precision != 15
                     && r.Skip(quint64(precision + 1) * order + 5);
            } else {
                ok = false;
            }
            if (!ok)
                break;
            // The residual.
            quint32 method = 0, partitionOrder = 0;
            if (!r.Take(2, &method) || method > 1 || !r.Take(4, &partitionOrder)) {
                ok = false;
                break;
            }
            const unsigned parameterBits = method == 0 ? 4 : 5;
            const quint32 escape = method == 0 ? 15 : 31;
            const quint32 partitions = 1u << partitionOrder;
            const quint32 perPartition = blockSize >> partitionOrder;
            if (perPartition < order) {
                ok = false;
                break;
            }
            for (quint32 part = 0; part < partitions && ok; ++part) {
                const quint32 samples = part == 0 ? perPartition - order : perPartition;
                quint32 parameter = 0;
                if (!r.Take(parameterBits, &parameter)) {
                    ok = false;
                    break;
                }
                if (parameter == escape) {
                    quint32 raw = 0;
                    ok = r.Take(5, &raw) && r.Skip(quint64(samples) * raw);
                } else {
                    ok = r.RiceValues(samples, parameter);
                }
            }
        }
        if (!ok)
            break;
        r.AlignToByte();
        if (!r.Skip(16))
            break;
    }
    if (end != 0)
        ReportFoundFile(0, m_currentSector, end, nullptr);
    return r.status() != BitReader::Failed;
}

// ---- Monkey's Audio and WavPack ----

bool FileTypes::Detect_APE()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    quint64 size = 0;
    unsigned variant = 0;
    if (memcmp(p, "MAC ", 4) == 0) {
        if ((quint32(p[4]) | (quint32(p[5]) << 8)) < 3980 || p[6] != 0 || p[7] != 0 || Le32(p + 8) >= 65536
            || Le32(p + 12) >= 65536)
            return true;
        size = quint64(Le32(p + 8)) + Le32(p + 12) + Le32(p + 16) + Le32(p + 20)
               + (quint64(Le32(p + 24)) | (quint64(Le32(p + 28)) << 32)) + Le32(p + 32);
    } else if (memcmp(p, "wvpk", 4) == 0 && Le32(p + 4) > 24) {
        variant = 1;
        const quint64 base = m_currentSector * quint64(m_sectorSize);
        const quint64 left = m_sourceSize - qMin(m_sourceSize, base);
        quint64 position = 0;
        for (;;) {
            // Reads are cut at the source's end, so that a file ending there
            // is found; a block that does not fit in the source is no hit.
            if (position > left)
                return true;
            if (left - position < 32)
                break;
            unsigned char block[32];
            bool pastEnd = false;
            if (!ReadAt(qint64(position), 32, block, &pastEnd))
                return false;
            if (pastEnd)
                return true;
            if (memcmp(block, "wvpk", 4) != 0 || Le32(block + 4) <= 24)
                break;
            position += quint64(Le32(block + 4)) + 8;
            if (Le32(block + 20) == 0)
                break;
        }
        if (position > left)
            return true;
        size = position;
    } else {
        return true;
    }
    if (size == 0)
        return true;

    // An APEv2 tag with its header and footer.
    unsigned char header[32], footer[32];
    bool pastEnd = false;
    if (ReadAt(qint64(size), 32, header, &pastEnd) && !pastEnd && memcmp(header, "APETAGEX", 8) == 0
        && Le32(header + 12) > 32) {
        const quint32 tagSize = Le32(header + 12);
        if (ReadAt(qint64(size + tagSize), 32, footer, &pastEnd) && !pastEnd && memcmp(footer, "APETAGEX", 8) == 0
            && Le32(footer + 12) == tagSize)
            size += quint64(tagSize) + 32;
    }
    ReportFoundFile(variant, m_currentSector, size, nullptr);
    return true;
}

// ---- AIFF, Sun audio ----

bool FileTypes::Detect_AIF()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, "FORM", 4) != 0 || Le32(p + 4) <= 11)
        return true;
    unsigned variant;
    if (memcmp(p + 8, "AIFF", 4) == 0)
        variant = 0;
    else if (memcmp(p + 8, "AIFC", 4) == 0)
        variant = 1;
    else
        return true;
    ReportFoundFile(variant, m_currentSector, quint64(Be32(p + 4)) + 8, nullptr);
    return true;
}

bool FileTypes::Detect_SND()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, ".snd", 4) != 0)
        return true;
    const quint32 offset = Be32(p + 4), size = Be32(p + 8);
    if (offset < 24 || offset % 4 != 0 || size == 0 || size == 0xFFFFFFFF || Be32(p + 12) == 0 || Be32(p + 16) == 0
        || Be32(p + 20) == 0)
        return true;
    ReportFoundFile(0, m_currentSector, quint64(offset) + size, nullptr);
    return true;
}

// ---- MIDI ----

bool FileTypes::Detect_MID()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, "MThd", 4) != 0)
        return true;
    const quint64 base = m_currentSector * quint64(m_sectorSize);
    const quint64 left = m_sourceSize - qMin(m_sourceSize, base);
    quint64 position = 0;
    for (;;) {
        // The read after the last chunk is cut at the source's end: a file
        // that ends there is found.
        if (position > left)
            return true;
        if (left - position < 8)
            break;
        unsigned char chunk[8];
        bool pastEnd = false;
        if (!ReadAt(qint64(position), 8, chunk, &pastEnd))
            return false;
        if (pastEnd)
            return true;
        if (memcmp(chunk, "MThd", 4) != 0 && memcmp(chunk, "MTrk", 4) != 0)
            break;
        position += quint64(Be32(chunk + 4)) + 8;
    }
    ReportFoundFile(0, m_currentSector, position, nullptr);
    return true;
}

// ---- SMAF ----

bool FileTypes::Detect_MMF()
{
    Bytes p = reinterpret_cast<Bytes>(CurrentBytes());
    if (memcmp(p, "MMMD", 4) != 0 || Be32(p + 4) == 0)
        return true;
    const quint64 end = quint64(Be32(p + 4)) + 8;
    static const char kIds[] = "CNTIOPDAMSTRMTR ATR ";
    quint64 position = 8;
    unsigned chunks = 0;
    while (position < end) {
        unsigned char chunk[8];
        bool pastEnd = false;
        if (!ReadAt(qint64(position), 8, chunk, &pastEnd))
            return false;
        if (pastEnd || chunk[0] == 0)
            break;
        char id[4] = {char(chunk[0]), char(chunk[1]), char(chunk[2]), char(chunk[3])};
        // A track number; writers number tracks from 0.
        if (chunk[3] <= 31)
            id[3] = ' ';
        bool known = false;
        for (int i = 0; i + 4 <= int(sizeof kIds) - 1 && !known; i += 4)
            known = memcmp(kIds + i, id, 4) == 0;
        if (!known)
            break;
        position += quint64(Be32(chunk + 4)) + 8;
        ++chunks;
    }
    if (chunks >= 2 && end >= position && end <= position + 7)
        ReportFoundFile(0, m_currentSector, end, nullptr);
    return true;
}

// ---- AC-3 ----

bool FileTypes::Detect_AC3()
{
    const quint64 ss = m_sectorSize;
    const quint64 sectorStart = m_currentSector * ss;
    const Bytes window = reinterpret_cast<Bytes>(m_view);
    // A stream is a file when its first two frames pass their checks: sync
    // words followed by a plausible size code turn up in any data.
    bool failed = false;
    auto finish = [this, &failed](Ac3Candidate& c) {
        bool checked = false;
        if (c.next != 0 && !failed && !Ac3FramesCheck(c.startSector, c.next, &checked))
            failed = true;
        if (checked)
            ReportFoundFile(0, c.startSector, c.next, nullptr);
        c = {kNone, 0};
    };
    // After a gap in the scan a stream ends with the frames it has.
    Bytes p = window + ss;
    bool open = false;
    for (const Ac3Candidate& c : m_ac3)
        open |= c.startSector != kNone;
    if (!open && (p[0] != 0x0B || p[1] != 0x77)) {
        m_ac3LastSector = m_currentSector;
        return true;
    }
    if (m_ac3LastSector != kNone && m_currentSector != m_ac3LastSector + 1)
        for (Ac3Candidate& c : m_ac3)
            if (c.startSector != kNone && c.startSector * ss + c.next + ss < sectorStart)
                finish(c);
    m_ac3LastSector = m_currentSector;

    if (p[0] == 0x0B && p[1] == 0x77) {
        bool continues = false;
        for (const Ac3Candidate& c : m_ac3)
            continues = continues || (c.startSector != kNone && c.startSector * ss + c.next == sectorStart);
        if (!continues)
            for (Ac3Candidate& c : m_ac3)
                if (c.startSector == kNone) {
                    c = {m_currentSector, 0};
                    break;
                }
    }
    for (Ac3Candidate& c : m_ac3) {
        if (c.startSector == kNone)
            continue;
        for (;;) {
            const quint64 at = c.startSector * ss + c.next;
            if (at + 5 > sectorStart + ss)
                break;
            if (at + ss < sectorStart) {
                finish(c);
                break;
            }
            // The frame may begin in the sector before this one: a signed step.
            const Bytes f = window + qint64(ss) + (qint64(at) - qint64(sectorStart));
            const unsigned rateCode = f[4] >> 6, sizeCode = f[4] & 0x3F;
            if (f[0] != 0x0B || f[1] != 0x77 || f[4] > 191 || sizeCode > 37) {
                finish(c);
                break;
            }
            c.next += 2 * quint64(kAc3Words[rateCode][sizeCode]);
        }
    }
    return !failed;
}

bool FileTypes::Ac3FramesCheck(quint64 startSector, quint64 length, bool* passed)
{
    *passed = false;
    // Relative to the current sector: the stream began at or before it.
    const qint64 start = qint64(startSector * quint64(m_sectorSize)) - qint64(m_currentSector * quint64(m_sectorSize));
    unsigned char frame[2 * 1920];
    quint64 at = 0;
    for (int n = 0; n < 2; ++n) {
        if (at + 5 > length)
            return true;
        bool pastEnd = false;
        if (!ReadAt(start + qint64(at), 5, frame, &pastEnd))
            return false;
        if (pastEnd || frame[4] > 191 || (frame[4] & 0x3F) > 37)
            return true;
        const unsigned words = kAc3Words[frame[4] >> 6][frame[4] & 0x3F];
        const unsigned bytes = 2 * words;
        if (at + bytes > length)
            return true;
        if (!ReadAt(start + qint64(at), bytes, frame, &pastEnd))
            return false;
        if (pastEnd)
            return true;
        // crc1 makes the first five eighths after the sync word check to
        // zero, crc2 (the last word) the whole frame after it.
        const unsigned first = 2 * ((words >> 1) + (words >> 3));
        const quint16 head = Crc16(0, frame + 2, first - 2);
        if (head != 0 || Crc16(head, frame + first, bytes - first) != 0)
            return true;
        at += bytes;
    }
    *passed = true;
    return true;
}

// The audio rows' detect functions over streams written frame by frame in
// memory and over flac's own file: where a stream begins, what it passes
// over, where it ends, and that reads are cut at the end of the source.

#include "DocumentTestSupport.h"
#include "TestUtil.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace DocTest;

namespace {

enum {
    kAu = 45, kAiff = 46, kAifc = 47, kAac = 48, kApe = 49, kFlac = 50, kMid = 51, kMmf = 52, kMp3 = 53, kOgg = 54,
    kWvc = 58, kAc3 = 144,
};

const QVector<int> kAudioTypes{kAu, kAiff, kAifc, kAac, kApe, kFlac, kMid, kMmf, kMp3, kOgg, kWvc, kAc3};

QByteArray AudioFixture(const char* name)
{
    QFile file(QStringLiteral(TEST_SOURCE_DIR "/fixtures/audio/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz, no CRC: 417 bytes and 26 ms each.
const int kFrame = 417;
QByteArray Mp3Frames(int count)
{
    QByteArray frame = QByteArray("\xFF\xFB\x90\x00", 4) + QByteArray(kFrame - 4, 'm');
    return frame.repeated(count);
}

// MPEG-2.5 layer III, 8 kbit/s, 8 kHz, mono, no CRC: 72 bytes and 72 ms each.
QByteArray Mpeg25Frames(int count)
{
    return (QByteArray("\xFF\xE3\x18\xC0", 4) + QByteArray(68, 'm')).repeated(count);
}

QByteArray Id3v2(quint32 size)
{
    return QByteArray("ID3\x03\0\0", 6) + char((size >> 21) & 0x7F) + char((size >> 14) & 0x7F)
           + char((size >> 7) & 0x7F) + char(size & 0x7F) + QByteArray(int(size), 't');
}

// CRC-16 with the polynomial 0x8005, most significant bit first, from 0.
quint16 Crc16(const QByteArray& bytes, int from, int to)
{
    quint16 crc = 0;
    for (int i = from; i < to; ++i) {
        crc ^= quint16(quint8(bytes[i]) << 8);
        for (int b = 0; b < 8; ++b)
            crc = quint16(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// A 48 kHz AC-3 frame of frame-size code 14 (224 words) whose CRCs check:
// crc1 (bytes 2-3) makes the first five eighths after the sync word check
// to zero, crc2 (the last two bytes) the rest.
const int kAc3Frame = 448;
QByteArray Ac3Frame(char fill)
{
    QByteArray f = QByteArray("\x0B\x77\0\0\x0E", 5) + QByteArray(kAc3Frame - 5, fill);
    const int first = 2 * ((224 >> 1) + (224 >> 3));
    // The CRC is linear in crc1: the value whose bits' images cancel the rest.
    auto image = [&](quint16 v) {
        f[2] = char(v >> 8);
        f[3] = char(v);
        return Crc16(f, 2, first);
    };
    const quint16 base = image(0);
    quint16 bits[16];
    for (int b = 0; b < 16; ++b)
        bits[b] = quint16(image(quint16(1u << b)) ^ base);
    for (quint32 v = 0; v < 0x10000; ++v) {
        quint16 c = base;
        for (int b = 0; b < 16; ++b)
            if (v & (1u << b))
                c ^= bits[b];
        if (c == 0) {
            image(quint16(v));
            break;
        }
    }
    const quint16 crc2 = Crc16(f, first, kAc3Frame - 2);
    f[kAc3Frame - 2] = char(crc2 >> 8);
    f[kAc3Frame - 1] = char(crc2);
    return f;
}

QVector<Source::Found> ScanIn(const QByteArray& bytes, int sector, int sectors)
{
    Source source(sectors, 0);
    source.Put(sector * int(kSector), bytes);
    return Scan(source, kAudioTypes);
}

} // namespace

// The MPEG audio stream: from a sector's start or after an ID3v2 tag, over
// up to 1023 other bytes, closed by "TAG" with its 128 bytes, reported when
// longer than ten seconds or behind a tag; frames keep the stream's form.
TEST(AudioDetectors, MpegAudioStream)
{
    const QByteArray v1 = QByteArray("TAG") + QByteArray(125, 'x');
    const QByteArray long400 = Mp3Frames(400); // 10.4 s
    // Other bytes that begin like a tag or a frame, but are neither.
    const QByteArray mixed = QByteArray("jtTlL\xFF", 6).repeated(171).left(1023);
    const struct {
        const char* name;
        QByteArray bytes;
        int at;       // offset in the first sector
        quint64 size; // 0: not found
    } cases[] = {
        {"400 frames", long400, 0, 400 * kFrame},
        {"10 seconds or less", Mp3Frames(384), 0, 0},
        {"ID3v1 tag at the end", long400 + v1, 0, 400 * kFrame + 128},
        {"ID3v2 tag and other bytes before the first frame",
         Id3v2(300) + QByteArray(100, 'j') + long400, 0, 310 + 100 + 400 * kFrame},
        {"1023 other bytes between frames", Mp3Frames(200) + QByteArray(1023, 'j') + Mp3Frames(200), 0,
         400 * kFrame + 1023},
        {"1024 other bytes end the stream", long400 + QByteArray(1024, 'j') + Mp3Frames(10), 0, 400 * kFrame},
        {"1023 other bytes like a tag's or a frame's first", Mp3Frames(200) + mixed + Mp3Frames(200), 0,
         400 * kFrame + 1023},
        {"1024 of them end the stream", long400 + mixed + "j" + Mp3Frames(10), 0, 400 * kFrame},
        {"ID3v1 tag after other bytes", long400 + mixed.left(100) + v1, 0, 400 * kFrame + 100 + 128},
        {"no tag and not at a sector's start", long400, 100, 0},
        {"short, behind an ID3v2 tag", Id3v2(300) + Mp3Frames(50), 0, 310 + 50 * kFrame},
        {"MPEG-2.5 frames, whose sync has the fewest bits", Mpeg25Frames(150), 0, 150 * 72},
        {"a header of another version after the stream", long400 + QByteArray("\xFF\xF3\x90\x00", 4) + QByteArray(300, 'j'),
         0, 400 * kFrame},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVector<Source::Found> expected;
        if (c.size)
            expected.append({kMp3, 2, c.size});
        const QByteArray bytes = QByteArray(c.at, 'z') + c.bytes;
        EXPECT_EQ(ScanIn(bytes, 2, 2 + bytes.size() / int(kSector) + 8), expected);
    }
}

// A stream followed by the next file's ID3v2 tag ends where that tag begins:
// both files are found.
TEST(AudioDetectors, TagOfTheNextFileEndsTheStream)
{
    const QByteArray first = Mp3Frames(400) + QByteArray(112, '\0'); // 326 whole sectors
    ASSERT_EQ(first.size() % int(kSector), 0);
    const QByteArray second = Id3v2(300) + Mp3Frames(400);
    EXPECT_EQ(ScanIn(first + second, 2, 2 + (first.size() + second.size()) / int(kSector) + 8),
              (QVector<Source::Found>{{kMp3, 2, 400 * kFrame}, {kMp3, 2 + 326, 310 + 400 * kFrame}}));
}

// Eleven ADTS frames are an aac file, and the MPEG audio stream is not
// opened on that sector; ten are not enough.
TEST(AudioDetectors, AdtsFrames)
{
    auto adts = [](int frames) {
        const int length = 200;
        QByteArray frame = QByteArray("\xFF\xF1\x50\x80", 4) + char((length >> 3) & 0xFF) + char((length & 7) << 5)
                           + QByteArray(length - 6, 'a');
        return frame.repeated(frames);
    };
    EXPECT_EQ(ScanIn(adts(11), 2, 12), (QVector<Source::Found>{{kAac, 2, 2200}}));
    EXPECT_TRUE(ScanIn(adts(10), 2, 12).isEmpty());
    EXPECT_EQ(ScanIn(adts(11) + QByteArray("TAG") + QByteArray(125, 'x'), 2, 12),
              (QVector<Source::Found>{{kAac, 2, 2328}}));
}

// flac's own file: walked frame by frame to its end, through few large
// reads; cut by the end of the source, up to the last whole frame; only
// metadata, the metadata's size.
TEST(AudioDetectors, FlacFrameWalk)
{
    const QByteArray flac = AudioFixture("stereo.flac");
    ASSERT_FALSE(flac.isEmpty());
    QFile framesFile(QStringLiteral(TEST_SOURCE_DIR "/fixtures/audio/stereo.flac.frames"));
    ASSERT_TRUE(framesFile.open(QIODevice::ReadOnly));
    QVector<quint64> frames;
    for (const QByteArray& line : framesFile.readAll().split('\n'))
        if (!line.isEmpty())
            frames.append(line.toULongLong());
    ASSERT_EQ(frames.size(), 4);

    Source whole(4 + flac.size() / int(kSector) + 4, 0);
    whole.Put(4 * int(kSector), flac);
    EXPECT_EQ(Scan(whole, {kFlac}), (QVector<Source::Found>{{kFlac, 4, quint64(flac.size())}}));
    // Two scans (sector by sector, then in blocks), each one walk in 64 KiB reads.
    EXPECT_LE(whole.reads, 4) << "the walk reads in blocks, not field by field";

    // The source ends inside the last frame, then inside the second.
    for (int k : {3, 1}) {
        SCOPED_TRACE(k);
        const quint64 cut = frames[k] + 100;
        const int sectors = int((4 * kSector + cut) / kSector);
        Source source(sectors + 1, 0);
        source.Put(4 * int(kSector), flac.left(int(cut)));
        source.bytes.resize(int(4 * kSector + cut));
        // The engine sees the source end at the cut, inside the frame.
        FileTypes engine;
        engine.BeginScan(&source, 4 * kSector + cut, kSector, {kFlac});
        for (int s = 0; s < sectors; ++s)
            ASSERT_TRUE(engine.ScanSector(quint64(s), source.bytes.constData() + s * kSector));
        EXPECT_EQ(source.found, (QVector<Source::Found>{{kFlac, 4, frames[k]}}));
    }

    const QByteArray metadataOnly = flac.left(int(frames[0]));
    EXPECT_EQ(ScanIn(metadataOnly + QByteArray(600, '\xA5'), 2, 8),
              (QVector<Source::Found>{{kFlac, 2, frames[0]}}));
}

// Ogg pages to the end-of-stream page; a last page that runs past the source
// is no file, one that ends exactly at the source's end is.
TEST(AudioDetectors, OggPages)
{
    auto page = [](quint8 type, int body) {
        QByteArray p = QByteArray("OggS\0", 5) + char(type) + QByteArray(20, '\0');
        QByteArray table;
        for (int left = body; left > 0; left -= 255)
            table += char(qMin(left, 255));
        return p + char(table.size()) + table + QByteArray(body, 'o');
    };
    const QByteArray stream = page(2, 300) + page(0, 1000) + page(4, 120);
    EXPECT_EQ(ScanIn(stream + QByteArray(700, '\0'), 2, 12), (QVector<Source::Found>{{kOgg, 2, quint64(stream.size())}}));

    // Ending exactly at the source's end.
    const QByteArray full = page(2, 300) + page(0, 1000) + page(4, 148);
    ASSERT_EQ(full.size(), 3 * 512);
    Source atEnd(5, 0);
    atEnd.Put(2 * 512, full);
    EXPECT_EQ(Scan(atEnd, {kOgg}), (QVector<Source::Found>{{kOgg, 2, 3 * 512}}));

    // The last page (1360 to 1508) runs past the end at 1400.
    Source cut(4, 0);
    cut.Put(512, stream);
    cut.bytes.resize(512 + 1400);
    FileTypes engine;
    engine.BeginScan(&cut, 512 + 1400, kSector, {kOgg});
    for (int s = 0; s < 3; ++s)
        ASSERT_TRUE(engine.ScanSector(quint64(s), cut.bytes.constData() + s * kSector));
    EXPECT_TRUE(cut.found.isEmpty());
}

// A file of several logical streams (video and audio, told apart by their
// serial numbers) ends with the last page of the last stream to end; a page
// of a stream the file did not open ends it before that page. A first page
// right after every stream has ended chains a further group onto the file
// (one that begins part-way into a sector, which a scan of sector starts
// alone never finds); a later group cut by the source's end leaves the
// groups before it.
TEST(AudioDetectors, OggStreamsMultiplexed)
{
    auto page = [](quint8 type, int body, quint32 serial) {
        const QByteArray p = QByteArray("OggS\0", 5) + char(type) + QByteArray(8, '\0') + Le32(serial)
                             + QByteArray(8, '\0');
        return p + char(1) + char(body) + QByteArray(body, 'o');
    };
    const quint32 video = 0x51F0A5E4, audio = 0xFE23F807;
    const QByteArray opening = page(2, 200, video) + page(2, 100, audio);
    const QByteArray twoStreams = opening + page(0, 250, video) + page(0, 90, audio) + page(4, 120, video)
                                  + page(0, 200, audio) + page(0, 200, audio) + page(4, 60, audio);
    const QByteArray strange = opening + page(0, 250, video) + page(0, 90, 77) + page(4, 120, video);
    const QByteArray chained = page(2, 100, audio) + page(4, 100, audio) + page(2, 100, video) + page(4, 100, video);
    // Three groups, the last of the same serial number as the first (`cat a.ogg b.ogg a.ogg`).
    const QByteArray thrice = page(2, 100, audio) + page(4, 100, audio) + page(2, 60, video) + page(4, 60, video)
                              + page(2, 100, audio) + page(4, 100, audio);
    const QByteArray afterEnd = page(2, 100, audio) + page(4, 100, audio) + page(0, 100, audio);
    const QByteArray lateOpening = page(2, 100, audio) + page(0, 100, audio) + page(2, 100, video)
                                   + page(4, 100, audio);
    QByteArray sample;
    QFile file(QStringLiteral("/usr/share/forensics-samples/original-files/movie2/movie-hello.ogg"));
    if (file.open(QIODevice::ReadOnly))
        sample = file.readAll();
    const struct {
        const char* what;
        QByteArray bytes;
        quint64 size; // 0: no hit
    } cases[] = {
        {"video ends before audio", twoStreams, quint64(twoStreams.size())},
        {"a page of another serial number", strange, quint64(opening.size() + 28 + 250)},
        {"a chained group after all ended continues the file", chained, 4 * 128},
        {"three chained groups, one serial number used twice", thrice, quint64(thrice.size())},
        {"a page after all ended that opens no stream", afterEnd, 2 * 128},
        {"a first page after the opening group", lateOpening, 2 * 128},
        {"no first page", page(0, 100, audio) + page(4, 100, audio), 0},
        {"the forensics sample's movie", sample, quint64(sample.size())},
    };
    bool sampleMissing = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.bytes.isEmpty()) {
            sampleMissing = true;
            continue;
        }
        QVector<Source::Found> expected;
        if (c.size)
            expected.append({kOgg, 2, c.size});
        EXPECT_EQ(ScanIn(c.bytes + QByteArray(600, '\0'), 2, 2 + (c.bytes.size() + 600 + 511) / 512 + 1), expected);
    }
    TOOLKIT_REQUIRE(!sampleMissing, "forensics-samples-files is not installed: its movie was not checked");
}

// A chained group whose last page runs past the source's end: the file is
// the groups before it; a first group so cut is no file.
TEST(AudioDetectors, OggChainCutBySourceEnd)
{
    auto page = [](quint8 type, int body, quint32 serial) {
        const QByteArray p = QByteArray("OggS\0", 5) + char(type) + QByteArray(8, '\0') + Le32(serial)
                             + QByteArray(8, '\0');
        return p + char(1) + char(body) + QByteArray(body, 'o');
    };
    const QByteArray first = page(2, 200, 1) + page(4, 200, 1);
    const QByteArray chained = first + page(2, 200, 2) + page(4, 200, 2);
    const struct {
        const char* what;
        int keep;      // bytes of the stream in the source
        quint64 size;  // 0: no hit
    } cases[] = {
        {"the second group's last page cut", chained.size() - 50, quint64(first.size())},
        {"the second group's first page cut", first.size() + 100, quint64(first.size())},
        {"the first group's last page cut", first.size() - 50, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Source source(6, 0);
        source.Put(512, chained.left(c.keep));
        const int end = 512 + c.keep;
        FileTypes engine;
        engine.BeginScan(&source, quint64(end), kSector, {kOgg});
        for (int s = 0; s * 512 < end; ++s)
            ASSERT_TRUE(engine.ScanSector(quint64(s), source.bytes.constData() + s * kSector));
        QVector<Source::Found> expected;
        if (c.size)
            expected.append({kOgg, 1, c.size});
        EXPECT_EQ(source.found, expected);
    }
}

// Monkey's Audio from its header's lengths, WavPack block by block; an APEv2
// tag counts when its header and footer agree.
TEST(AudioDetectors, MonkeysAudioAndWavPack)
{
    const QByteArray ape = AudioFixture("tone.ape");
    ASSERT_FALSE(ape.isEmpty());
    EXPECT_EQ(ScanIn(ape, 2, 12), (QVector<Source::Found>{{kApe, 2, quint64(ape.size())}}));
    // A footer whose size differs: the tag is left out.
    QByteArray badFooter = ape;
    const int footer = badFooter.size() - 32;
    badFooter[footer + 12] = char(badFooter[footer + 12] + 1);
    const quint64 tagBytes = 32 + quint8(ape[footer + 12]); // header and items
    EXPECT_EQ(ScanIn(badFooter, 2, 12), (QVector<Source::Found>{{kApe, 2, quint64(ape.size()) - tagBytes}}));

    auto block = [](quint32 samples, int bytes) {
        return QByteArray("wvpk") + Le32(quint32(bytes - 8)) + QByteArray(12, '\0') + Le32(samples)
               + QByteArray(bytes - 24, 'w');
    };
    const QByteArray wv = block(100, 700) + block(100, 600) + block(0, 64);
    EXPECT_EQ(ScanIn(wv + QByteArray(300, 'x'), 2, 12), (QVector<Source::Found>{{kWvc, 2, 1364}}));
    // At the very end of the source, with no end block: found.
    const QByteArray open = block(100, 700) + block(100, 836);
    Source atEnd(6, 0);
    atEnd.Put(3 * 512, open);
    EXPECT_EQ(Scan(atEnd, {kWvc}), (QVector<Source::Found>{{kWvc, 3, 1536}}));
}

// Headers that carry the size, as a table: AIFF, AIFC, Sun audio, SMAF and
// MIDI; a MIDI file that ends at the source's last byte is found.
TEST(AudioDetectors, SizedHeaders)
{
    const QByteArray mthd = QByteArray("MThd") + Be32(6) + QByteArray("\0\1\0\1\0\x60", 6);
    const QByteArray mtrk = QByteArray("MTrk") + Be32(12) + QByteArray("\0\x90\x3C\x40\x60\x80\x3C\0\0\xFF\x2F\0", 12);
    const QByteArray midi = mthd + mtrk;
    const struct {
        const char* name;
        QByteArray bytes;
        int type;
        quint64 size;
    } cases[] = {
        {"aiff", QByteArray("FORM") + Be32(1000) + "AIFF", kAiff, 1008},
        {"aifc", QByteArray("FORM") + Be32(1000) + "AIFC", kAifc, 1008},
        {"form of another kind", QByteArray("FORM") + Be32(1000) + "8SVX", -1, 0},
        {"sun audio", QByteArray(".snd") + Be32(32) + Be32(2000) + Be32(3) + Be32(8000) + Be32(1), kAu, 2032},
        {"sun audio of unknown length", QByteArray(".snd") + Be32(32) + Be32(0xFFFFFFFF) + Be32(3) + Be32(8000)
                                            + Be32(1), -1, 0},
        {"midi and other data", midi + "RIFF" + Be32(4), kMid, quint64(midi.size())},
        {"smaf", QByteArray("MMMD") + Be32(9 + 28) + "CNTI" + Be32(1) + "c" + "ATR\1" + Be32(20)
                     + QByteArray(20, 'a'),
         kMmf, 8 + 8 + 1 + 8 + 20},
        {"smaf of one chunk", QByteArray("MMMD") + Be32(9) + "CNTI" + Be32(1) + "c", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVector<Source::Found> expected;
        if (c.type >= 0)
            expected.append({unsigned(c.type), 2, c.size});
        EXPECT_EQ(ScanIn(c.bytes, 2, 6), expected);
    }

    // A MIDI file filling the source's last sector exactly.
    const QByteArray full = mthd + QByteArray("MTrk") + Be32(512 - 14 - 8) + QByteArray(512 - 22, 'n');
    Source atEnd(4, 0);
    atEnd.Put(3 * 512, full);
    EXPECT_EQ(Scan(atEnd, {kMid}), (QVector<Source::Found>{{kMid, 3, 512}}));
    // One whose last chunk runs past the end: not found.
    Source cut(4, 0);
    cut.Put(3 * 512, (mthd + QByteArray("MTrk") + Be32(4000)).leftJustified(512, 'n'));
    EXPECT_TRUE(Scan(cut, {kMid}).isEmpty());
}

// An AC-3 stream over many sectors is reported once, from its first frame's
// sector, up to the first byte that is no frame; it is a file only when its
// first two frames pass their CRCs, so sync words in other data are none.
TEST(AudioDetectors, Ac3Stream)
{
    const QByteArray frame = Ac3Frame('c');
    QByteArray badSizeCode = frame.repeated(4);
    badSizeCode[3 * kAc3Frame + 4] = char(0x3F);
    QByteArray secondFails = frame.repeated(4);
    secondFails[kAc3Frame + 100] = 'd';
    QByteArray laterFails = frame.repeated(4);
    laterFails[3 * kAc3Frame + 100] = 'd';
    QByteArray crc1Only = frame.repeated(4);
    crc1Only[kAc3Frame - 100] = 'd'; // in the first frame's last three eighths
    // A sector of other data that begins with a sync word and a size code
    // that fits, and one where a second such word stands where the first
    // frame ends.
    const QByteArray chance = QByteArray("\x0B\x77\x12\x34\x0E", 5) + QByteArray(kAc3Frame - 5, 'c');
    const QByteArray tone = AudioFixture("tone.ac3");
    ASSERT_FALSE(tone.isEmpty());
    const struct {
        const char* what;
        QByteArray bytes;
        quint64 size; // 0: no hit
    } cases[] = {
        {"twenty frames", frame.repeated(20) + QByteArray(100, 'x'), 20 * kAc3Frame},
        {"a bad frame-size code ends the stream", badSizeCode, 3 * kAc3Frame},
        {"a later frame's CRC is not checked", laterFails, 4 * kAc3Frame},
        {"the second frame's CRC fails", secondFails, 0},
        {"the first frame's crc2 fails", crc1Only, 0},
        {"one frame", frame + QByteArray(600, 'x'), 0},
        {"sync words in other data", chance + QByteArray(300, 'x'), 0},
        {"two sync words in other data", chance.repeated(2) + QByteArray(300, 'x'), 0},
        {"ffmpeg's stream", tone, quint64(tone.size())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QVector<Source::Found> expected;
        if (c.size)
            expected.append({kAc3, 2, c.size});
        EXPECT_EQ(ScanIn(c.bytes, 2, 2 + (c.bytes.size() + 511) / 512 + 2), expected);
    }
}

// A scan that jumps over sectors: an AC-3 stream ends with the frames seen
// before the gap (its rest is found again where a frame begins a sector), an
// MPEG audio stream too (and is then too short to report).
TEST(AudioDetectors, StreamsEndAtAGapInTheScan)
{
    const QByteArray frame = Ac3Frame('c');
    Source ac3(30, 0);
    ac3.Put(2 * 512, frame.repeated(20));
    EXPECT_EQ(Scan(ac3, {kAc3}, {0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}),
              (QVector<Source::Found>{{kAc3, 2, 4 * 448}, {kAc3, 16, 4 * 448}}));

    Source mp3(400, 0);
    mp3.Put(2 * 512, Mp3Frames(400));
    QVector<quint64> sectors;
    for (quint64 s = 0; s < 400; ++s)
        if (s < 100 || s > 300)
            sectors.append(s);
    EXPECT_TRUE(Scan(mp3, {kMp3}, sectors).isEmpty());
}

// The device scan with the audio, TIFF and camera raw types selected, over
// real files: what lame, ffmpeg, oggenc, flac, sox, wavpack and imagemagick
// wrote, and the kinds put together from their layouts
// (tests/fixtures/audio and raw, made by make_audio_raw_fixtures.sh, with what
// file and exiftool call each in peers.txt), planted at known sectors of
// random bytes and in a FAT image's free space. Found offsets and sizes must
// be the planted ones, agree with photorec's report where photorec finds the
// file whole, and pass the format checkers. And Debian's ext4 sample, whose
// deleted audio2/deleted.mp3 and deleted.ogg are found whole.

#include "PlantedScanSupport.h"
#include "TestUtil.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtMath>

#include <gtest/gtest.h>

using namespace PlantedScan;

namespace {

enum Peer { Same, Differs, Unknown };

// A MIDI file of one track: a header and a short tune.
QByteArray Midi()
{
    QByteArray track;
    for (int note : {60, 62, 64, 65, 67}) {
        track += QByteArray("\x00\x90", 2) + char(note) + char(0x50);
        track += QByteArray("\x60\x80", 2) + char(note) + char(0);
    }
    track += QByteArray("\x00\xFF\x2F\x00", 4);
    auto be32 = [](int v) {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(b, 4);
    };
    return QByteArray("MThd") + be32(6) + QByteArray("\0\0\0\1\0\x60", 6) + "MTrk" + be32(track.size()) + track;
}

// In this order, no MPEG audio stream that ends in frames is followed by
// another that begins with one: a stream walk would run on into it.
const struct Kind {
    const char* file; // under fixtures/, or "song.mid" written here
    int type;         // catalogue index
    bool roundUp;     // the TIFF walk rounds the end of its ranges up to 4
    Peer peer;        // photorec's report for the planted file
    const char* checker; // "flac", "exiftool" or "ffprobe": the found bytes pass it
} kKinds[] = {
    {"audio/plain.mp3", 53, false, Same, "ffprobe"},
    {"audio/tone.aac", 48, false, Unknown, "ffprobe"},
    {"audio/tagged.mp3", 53, false, Same, "ffprobe"},
    {"audio/tone.ac3", 144, false, Unknown, "ffprobe"},
    {"audio/crc.mp3", 53, false, Same, "ffprobe"},
    {"audio/tone.mmf", 52, false, Unknown, "ffprobe"},
    {"audio/vbr.mp3", 53, false, Same, "ffprobe"},
    {"audio/tone.ogg", 54, false, Same, "ffprobe"},
    {"audio/mpeg1.mp3", 53, false, Same, "ffprobe"},
    {"audio/tone.flac", 50, false, Differs, "flac"}, // photorec runs on to a block's end
    {"audio/lyrics.mp3", 53, false, Differs, "ffprobe"}, // photorec stops before the Lyrics3 and ID3v1 tags
    {"audio/stereo.flac", 50, false, Differs, "flac"}, // photorec runs on to a block's end
    {"audio/tone.aiff", 46, false, Same, "ffprobe"},
    {"audio/tone.aifc", 47, false, Same, "ffprobe"},
    {"audio/tone.au", 45, false, Same, "ffprobe"},
    {"audio/tone.wv", 58, false, Same, "ffprobe"},
    {"audio/tone.wvc", 58, false, Same, nullptr},
    {"audio/tone.ape", 49, false, Differs, "exiftool"}, // photorec finds none
    {"song.mid", 51, false, Same, nullptr}, // exiftool reads no MIDI
    {"raw/strips-le.tif", 9, true, Differs, "exiftool"}, // photorec runs on past the end
    {"raw/tiles-be.tif", 9, true, Differs, "exiftool"}, // photorec finds none
    {"raw/unknown-maker.tif", 9, true, Differs, "exiftool"}, // photorec runs on past the end
    {"raw/camera.arw", 27, false, Differs, "exiftool"}, // photorec finds none
    {"raw/camera.cr2", 10, true, Differs, "exiftool"}, // photorec runs on past the end
    {"raw/camera.dng", 12, true, Differs, "exiftool"}, // photorec runs on past the end
    {"raw/camera.nef", 21, true, Same, "exiftool"},
    {"raw/camera.orf", 22, true, Differs, "exiftool"}, // photorec finds none
    {"raw/camera.pef", 24, true, Differs, "exiftool"}, // photorec runs on past the end
    {"raw/camera.raw", 19, true, Differs, "exiftool"}, // photorec runs on past the end
    {"raw/camera.sr2", 28, true, Differs, "exiftool"}, // photorec runs on past the end
    {"raw/camera.srf", 29, true, Differs, "exiftool"}, // photorec runs on past the end
    {"raw/camera.3fr", 14, true, Differs, "exiftool"}, // photorec runs on past the end
    {"raw/camera.rw2", 23, true, Differs, "exiftool"}, // photorec runs on past the end
    {"raw/camera.erf", 25, true, Differs, "exiftool"}, // photorec runs on past the end
    {"raw/camera.dcr", 16, true, Differs, "exiftool"}, // photorec runs on past the end
    {"raw/camera.mos", 18, true, Differs, "exiftool"}, // photorec runs on past the end
    {"raw/camera.mef", 20, true, Differs, "exiftool"}, // photorec runs on past the end
    {"raw/camera.srw", 30, true, Differs, "exiftool"}, // photorec runs on past the end
    {"raw/camera.crw", 11, false, Same, "exiftool"},
    {"raw/camera.raf", 13, false, Same, "exiftool"},
    {"raw/camera.mrw", 17, false, Same, "exiftool"},
    {"raw/camera.x3f", 26, false, Differs, "exiftool"}, // photorec runs on past the end
    {"raw/clip.r3d", 41, false, Unknown, "exiftool"},
};

const QVector<int> kTypes{9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                          29, 30, 41, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 58, 144};

const char kPhotorecFamilies[] = "tif,raw,crw,raf,mrw,x3f,mp3,ogg,flac,ape,aif,au,mid,wv";

QByteArray Fixture(const char* name)
{
    if (QLatin1String(name) == QLatin1String("song.mid"))
        return Midi();
    QFile file(QStringLiteral(TEST_SOURCE_DIR "/fixtures/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint64 FoundSize(const Kind& kind, quint64 bytes) { return kind.roundUp ? (bytes + 3) & ~quint64(3) : bytes; }

// The found bytes pass the format checker of their kind.
void ExpectCheckersPass(const QVector<Hit>& hits, const QVector<QByteArray>& contents, const QString& dir)
{
    for (int i = 0; i < hits.size(); ++i) {
        const Kind* kind = nullptr;
        for (const auto& k : kKinds)
            if (k.type == hits[i].type && FoundSize(k, quint64(Fixture(k.file).size())) == hits[i].size)
                kind = &k;
        if (!kind || !kind->checker)
            continue;
        const QString path = QStringLiteral("%1/found%2.%3")
                                 .arg(dir)
                                 .arg(i)
                                 .arg(QFileInfo(QLatin1String(kind->file)).suffix());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents[i]);
        file.close();
        const QString checker = QLatin1String(kind->checker);
        QStringList args;
        if (checker == QLatin1String("flac"))
            args = QStringList{QStringLiteral("-t"), QStringLiteral("-s"), path};
        else if (checker == QLatin1String("ffprobe"))
            args = QStringList{QStringLiteral("-v"), QStringLiteral("error"), path};
        else
            args = QStringList{QStringLiteral("-validate"), QStringLiteral("-error"), QStringLiteral("-s3"), path};
        QByteArray output;
        const bool ok = RunTool(checker, args, &output);
        EXPECT_TRUE(ok && (checker != QLatin1String("exiftool") || !output.contains("Error")))
            << kind->file << " " << output.constData();
    }
}

} // namespace

// Every kind at a known sector of random bytes, each followed by a few
// sectors of zeros (the stream walks read on past a file's end): found
// exactly, as photorec finds those it knows whole, and passing the checkers.
TEST(AudioRawScanImages, PlantedInRawBytes)
{
    TOOLKIT_REQUIRE_TOOL("ffprobe", "ffmpeg");
    TOOLKIT_REQUIRE_TOOL("flac", "flac");
    TOOLKIT_REQUIRE_TOOL("exiftool", "libimage-exiftool-perl");
    const int kBytes = 4 * 1024 * 1024;
    QByteArray image = RandomBytes(kBytes, 99);
    QVector<Hit> planted;
    QMap<QString, quint64> sectorOf;
    quint64 sector = 64;
    for (const auto& kind : kKinds) {
        const QByteArray data = Fixture(kind.file);
        ASSERT_FALSE(data.isEmpty()) << kind.file;
        const quint64 sectors = quint64(data.size() + 511) / 512;
        image.replace(int(sector * 512), int((sectors + 4) * 512), QByteArray(int((sectors + 4) * 512), '\0'));
        image.replace(int(sector * 512), data.size(), data);
        planted.append({sector, FoundSize(kind, quint64(data.size())), kind.type});
        sectorOf.insert(QLatin1String(kind.file), sector);
        sector += sectors + 4 + 13;
    }
    ASSERT_LT(sector * 512, quint64(kBytes));
    std::sort(planted.begin(), planted.end());
    QVector<QByteArray> contents;
    const QVector<Hit> hits = ScanBytes(image, kTypes, &contents);
    EXPECT_EQ(hits, planted);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ExpectCheckersPass(hits, contents, dir.path());
    TOOLKIT_REQUIRE_TOOL("photorec", "testdisk");
    const QString path = dir.filePath(QStringLiteral("planted.img"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    const QMap<quint64, quint64> peer = Photorec(path, dir.path(), QLatin1String(kPhotorecFamilies));
    for (const auto& kind : kKinds) {
        if (kind.peer == Unknown)
            continue;
        const quint64 at = sectorOf.value(QLatin1String(kind.file));
        const quint64 size = quint64(Fixture(kind.file).size());
        EXPECT_EQ(peer.value(at) == size, kind.peer == Same)
            << kind.file << ": photorec gives " << peer.value(at) << ", the file has " << size;
    }
}

// Files copied into a FAT image and deleted again: found where the file
// system had put them, with their sizes.
TEST(AudioRawScanImages, DeletedFromFatFreeSpace)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("mcopy", "mtools");
    TOOLKIT_REQUIRE_TOOL("mshowfat", "mtools");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QVector<QPair<QString, QByteArray>> files;
    QVector<const Kind*> kinds;
    for (const auto& kind : kKinds) {
        files.append({QFileInfo(QLatin1String(kind.file)).fileName(), Fixture(kind.file)});
        kinds.append(&kind);
    }
    QByteArray image;
    QVector<quint64> sectors;
    ASSERT_TRUE(DeletedFromFat(dir.path(), files, 8192, &image, &sectors));
    QVector<Hit> planted;
    for (int i = 0; i < files.size(); ++i)
        planted.append({sectors[i], FoundSize(*kinds[i], quint64(files[i].second.size())), kinds[i]->type});
    std::sort(planted.begin(), planted.end());
    EXPECT_EQ(ScanBytes(image, kTypes), planted);
}

// A 16-bit mono WAV file of a sine tone at 8 kHz.
QByteArray SineWav(int hertz, int milliseconds)
{
    const int samples = 8 * milliseconds;
    QByteArray data;
    for (int i = 0; i < samples; ++i) {
        const qint16 v = qint16(12000 * qSin(2 * M_PI * hertz * i / 8000.0));
        data += char(v & 0xFF);
        data += char((v >> 8) & 0xFF);
    }
    auto le = [](quint32 v, int bytes) {
        QByteArray b;
        for (int i = 0; i < bytes; ++i)
            b += char((v >> (8 * i)) & 0xFF);
        return b;
    };
    return "RIFF" + le(36 + quint32(data.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4)
           + le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(quint32(data.size()), 4) + data;
}

// Two Ogg files one after the other, as `cat` joins them: two that oggenc
// wrote here, and the forensics sample's two Vorbis files. Each second link
// starts part-way into a sector. The scan finds each chain as one file,
// byte for byte; photorec, beside it, carves the same.
TEST(AudioRawScanImages, ChainedOggIsOneFile)
{
    TOOLKIT_REQUIRE_TOOL("oggenc", "vorbis-tools");
    const QString originals = QStringLiteral("/usr/share/forensics-samples/original-files/");
    TOOLKIT_REQUIRE(QFileInfo::exists(originals), "the Debian package forensics-samples-files is not installed");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QVector<QByteArray> tones;
    for (const auto& tone : {qMakePair(440, 1700), qMakePair(660, 2300)}) {
        const QString wav = dir.filePath(QStringLiteral("tone%1.wav").arg(tone.first));
        const QString ogg = dir.filePath(QStringLiteral("tone%1.ogg").arg(tone.first));
        QFile file(wav);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(SineWav(tone.first, tone.second));
        file.close();
        QByteArray output;
        ASSERT_TRUE(RunTool(QStringLiteral("oggenc"), {QStringLiteral("--quiet"), QStringLiteral("-q"),
                                                       QStringLiteral("0"), wav, QStringLiteral("-o"), ogg},
                            &output))
            << output.constData();
        QFile encoded(ogg);
        ASSERT_TRUE(encoded.open(QIODevice::ReadOnly));
        tones << encoded.readAll();
    }
    QVector<QByteArray> sample;
    for (const char* name : {"audio1/debian.ogg", "audio2/deleted.ogg"}) {
        QFile file(originals + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        sample << file.readAll();
    }
    const struct {
        const char* what;
        QVector<QByteArray> links;
    } cases[] = {{"two files oggenc wrote", tones}, {"the forensics sample's two Ogg files", sample}};

    QByteArray image = RandomBytes(1 << 20, 7);
    QVector<Hit> planted;
    QVector<QByteArray> chains;
    int at = 64;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.links[0].startsWith("OggS") && c.links[1].startsWith("OggS"));
        ASSERT_NE(c.links[0].size() % 512, 0) << "the second link should start part-way into a sector";
        const QByteArray chained = c.links[0] + c.links[1];
        const int span = (chained.size() + 511) / 512 + 4;
        ASSERT_LT((at + span) * 512, image.size());
        image.replace(at * 512, span * 512, QByteArray(span * 512, '\0'));
        image.replace(at * 512, chained.size(), chained);
        planted.append({quint64(at), quint64(chained.size()), 54});
        chains << chained;
        at += span + 16;
    }
    QVector<QByteArray> contents;
    const QVector<Hit> hits = ScanBytes(image, {54}, &contents);
    ASSERT_EQ(hits, planted);
    for (int i = 0; i < chains.size(); ++i)
        EXPECT_EQ(QCryptographicHash::hash(contents[i], QCryptographicHash::Md5),
                  QCryptographicHash::hash(chains[i], QCryptographicHash::Md5))
            << cases[i].what;

    TOOLKIT_REQUIRE_TOOL("photorec", "testdisk");
    const QString path = dir.filePath(QStringLiteral("planted.img"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    const QMap<quint64, quint64> peer = Photorec(path, dir.path(), QStringLiteral("ogg"));
    for (int i = 0; i < planted.size(); ++i)
        EXPECT_EQ(peer.value(planted[i].sector), planted[i].size)
            << cases[i].what << ": photorec's carve differs from the planted chain (first link "
            << cases[i].links[0].size() << " bytes)";
}

// Debian's ext4 sample: the kernel cleared the inodes of the deleted audio2/
// and movie2/ files, whose data lies contiguous; the deep scan finds the mp3
// and the ogg whole, and the ogg of video and audio streams up to the last
// page of its last stream.
TEST(AudioRawScanImages, Ext4SampleDeletedAudio)
{
    const QString packed = QStringLiteral("/usr/share/forensics-samples/fs.ext4.xz");
    const QString originals = QStringLiteral("/usr/share/forensics-samples/original-files/");
    TOOLKIT_REQUIRE(QFileInfo::exists(packed) && QFileInfo::exists(originals),
                    "the Debian packages forensics-samples-ext4 and forensics-samples-files are not installed");
    QByteArray image;
    ASSERT_TRUE(RunTool(QStringLiteral("xz"), {QStringLiteral("-dc"), packed}, &image));
    QVector<QByteArray> contents;
    const QVector<Hit> hits = ScanBytes(image, {53, 54}, &contents);
    QSet<QByteArray> found;
    for (const QByteArray& bytes : contents)
        found.insert(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    for (const char* name : {"audio2/deleted.mp3", "audio2/deleted.ogg", "movie2/movie-hello.ogg"}) {
        QFile original(originals + QLatin1String(name));
        ASSERT_TRUE(original.open(QIODevice::ReadOnly)) << name;
        EXPECT_TRUE(found.contains(QCryptographicHash::hash(original.readAll(), QCryptographicHash::Md5).toHex()))
            << name;
    }
}

// The device scan with the video and multimedia types selected, over real
// files: the containers of make_video_fixtures.sh (tests/fixtures/video),
// with what ffprobe and photorec said of them recorded beside them in
// peers.txt, planted at known sectors of a raw image of random bytes. And
// Debian's ext4 forensics sample, whose deleted movie and wave files are
// found whole.

#include "PlantedScanSupport.h"

#include "cRoot.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMap>

using PlantedScan::Hit;
using PlantedScan::RunTool;
using PlantedScan::ScanBytes;

namespace {

enum {
    k3g2 = 59, k3gp = 60, kCdc = 61, kDcf = 62, kF4v = 63, kM4a = 68, kM4b = 69, kM4p = 70, kM4v = 71, kMaf = 72,
    kMov = 73, kMp4 = 74, kMpgIso = 75, kMqv = 76, kSdv = 77, kMj2 = 128, kCr3 = 165, kAsf = 31, kAvi = 32,
    kFlv = 35, kMkv = 36, kMpeg = 37, kMts = 39, kMxf = 40, kRm = 42, kWmv = 44, kRa = 55, kWav = 56, kWma = 57,
    kM2v = 130, kFli = 33, kFlc = 34, kWebm = 188, kHeic = 189,
};

QByteArray Be32(quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}
QByteArray Le32(quint32 v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    return QByteArray(b, 4);
}
QByteArray Le16(quint32 v) { return Le32(v).left(2); }
QByteArray Box(const char* type, const QByteArray& payload) { return Be32(quint32(payload.size() + 8)) + type + payload; }

// What no tool here writes, made field by field: HEIC images (Apple's major
// brand, and a mif1 file that lists heic), FLIC animations, and a QuickTime
// recording whose media data lies before its header.
struct Made {
    const char* name;
    QByteArray data;
    int type;
};

QByteArray Flic(quint16 magic)
{
    QByteArray body;
    for (int frame = 0; frame < 3; ++frame)
        body += Le32(1000) + Le16(0xF1FA) + Le16(1) + QByteArray(1000 - 8, char('a' + frame));
    QByteArray header = Le32(quint32(128 + body.size())) + Le16(magic) + Le16(3) + Le16(320) + Le16(200) + Le16(8)
                        + Le16(3) + Le32(70) + Le16(0);
    return header + QByteArray(128 - header.size(), '\0') + body;
}

QVector<Made> MadeContainers()
{
    const QByteArray image = Box("meta", QByteArray(400, 'i')) + Box("mdat", QByteArray(5000, 'h'));
    return {
        {"apple.heic", Box("ftyp", "heic" + Be32(0) + "mif1heic") + image, kHeic},
        {"mif1.heic", Box("ftyp", "mif1" + Be32(0) + "mif1heicmiaf") + image, kHeic},
        {"frames.fli", Flic(0xAF11), kFli},
        {"frames.flc", Flic(0xAF12), kFlc},
    };
}

QVector<int> VideoTypes()
{
    QVector<int> types{4, 8, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 42, 43, 44, 55, 56, 57, 119, 128, 130,
                       134, 135, 136, 137, 147, 165, 188, 189};
    for (int t = 59; t <= 77; ++t)
        types.append(t);
    return types;
}

QByteArray Fixture(const QString& name)
{
    QFile file(QStringLiteral(TEST_SOURCE_DIR "/fixtures/video/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What photorec made of a file alone in an image of random bytes.
enum class Photorec {
    Same,    // our size
    Rounded, // a few bytes more: it ends MXF at the next 4-byte boundary of its KLV walk
    ToEnd,   // it carved on past the file (RealMedia)
    None,    // no family of its finds it (elementary MPEG-2 video, 192-byte-packet transport streams)
};

// The committed files, the row each is found as (-1: none), photorec's
// answer, and how far our size reaches past the file: ffmpeg's RealMedia
// files end 10 bytes short of what their DATA chunk says.
const struct {
    const char* file;
    int type;
    Photorec photorec;
    quint64 beyond = 0;
} kFixtures[] = {
    {"brand-3g2a.mp4", k3g2, Photorec::Same},   {"brand-3gp4.mp4", k3gp, Photorec::Same},
    {"brand-caqv.mp4", kCdc, Photorec::Same},   {"brand-odcf.mp4", kDcf, Photorec::Same},
    {"brand-f4v.mp4", kF4v, Photorec::Same},    {"brand-m4a.mp4", kM4a, Photorec::Same},
    {"brand-m4b.mp4", kM4b, Photorec::Same},    {"brand-m4p.mp4", kM4p, Photorec::Same},
    {"brand-m4v.mp4", kM4v, Photorec::Same},    {"brand-mppi.mp4", kMaf, Photorec::Same},
    {"brand-qt.mp4", kMov, Photorec::Same},     {"brand-isom.mp4", kMp4, Photorec::Same},
    {"brand-mp21.mp4", kMpgIso, Photorec::Same}, {"brand-mqt.mp4", kMqv, Photorec::Same},
    {"brand-sdv.mp4", kSdv, Photorec::Same},    {"brand-mj2s.mp4", kMj2, Photorec::Same},
    {"brand-crx.mp4", kCr3, Photorec::Same},    {"clip.mov", kMov, Photorec::Same},
    {"clip.asf", kWmv, Photorec::Same},         {"clip.wmv", kWmv, Photorec::Same},
    {"tone.wma", kWma, Photorec::Same},         {"clip.avi", kAvi, Photorec::Same},
    {"tone.wav", kWav, Photorec::Same},         {"clip.flv", kFlv, Photorec::Same},
    {"clip.mkv", kMkv, Photorec::Same},         {"clip.webm", kWebm, Photorec::Same},
    {"wide-ebml.webm", kWebm, Photorec::Same},  {"short-ebml.webm", kWebm, Photorec::Same},
    {"clip.mpeg", kMpeg, Photorec::Same},       {"clip.vob", kM2v, Photorec::Same},
    {"clip.m2v", -1, Photorec::None},           {"clip.mts", kMts, Photorec::None},
    {"clip.mxf", kMxf, Photorec::Rounded},      {"clip.rm", kRm, Photorec::ToEnd, 10},
    {"tone.ra", kRa, Photorec::ToEnd, 10},
};

// Sets the recovery program's catalogue (WebM, HEIC) for the scans of a test.
struct RecoveryEdition {
    RecoveryEdition() { delete CreateRoot(KernelEdition::Recovery); }
    ~RecoveryEdition() { delete CreateRoot(KernelEdition::Editor); }
};

struct Planted {
    QByteArray image;
    QVector<Hit> expected;
};

Planted PlantAll()
{
    Planted p;
    p.image = PlantedScan::RandomBytes(4 * 1024 * 1024, 101);
    quint64 sector = 64;
    for (const auto& f : kFixtures) {
        const QByteArray data = Fixture(QLatin1String(f.file));
        EXPECT_FALSE(data.isEmpty()) << f.file;
        // The sector after a file is zeros, as on a disk whose files end in slack.
        QByteArray padded = data + QByteArray(int((512 - data.size() % 512) % 512) + 512, '\0');
        p.image.replace(int(sector * 512), padded.size(), padded);
        if (f.type >= 0)
            p.expected.append({sector, quint64(data.size()) + f.beyond, f.type});
        sector += quint64(padded.size()) / 512 + 29;
    }
    for (const Made& m : MadeContainers()) {
        p.image.replace(int(sector * 512), m.data.size(), m.data);
        p.image.replace(int(sector * 512) + m.data.size(), 512, QByteArray(512, '\0'));
        p.expected.append({sector, quint64(m.data.size()), m.type});
        sector += quint64(m.data.size()) / 512 + 31;
    }
    // The recording: its media data, then 40 sectors on its header, whose
    // 'mdat' box header fills the last bytes of a sector.
    const QByteArray media = QByteArray("\0\0\0\x02\x09\x10\0\0\0\x20", 10) + QByteArray(6000, 'v');
    QByteArray header = Box("ftyp", "qt  " + Be32(0) + "qt  ") + Box("moov", QByteArray(700, 'm'));
    header += Box("free", QByteArray(int(512 - (header.size() + 16) % 512), 'f'));
    header += Be32(quint32(media.size() + 8)) + "mdat";
    p.image.replace(int(sector * 512), media.size(), media);
    sector += quint64(media.size()) / 512 + 40;
    p.image.replace(int(sector * 512), header.size(), header);
    p.expected.append({sector, quint64(header.size() + media.size()), kMov});
    sector += quint64(header.size()) / 512 + 31;
    EXPECT_LT(sector * 512, quint64(p.image.size()));
    std::sort(p.expected.begin(), p.expected.end());
    return p;
}

QMap<QString, QStringList> Peers() { return PlantedScan::PeerLines(Fixture(QStringLiteral("peers.txt"))); }

} // namespace

// Every container is found at the sector it was planted with its size and
// kind (the recording in two pieces with both); ffprobe read every committed file; photorec names our sizes where it
// knows the end of a family.
TEST(VideoScanImages, PlantedInRawBytes)
{
    RecoveryEdition recovery;
    const Planted p = PlantAll();
    const QVector<Hit> hits = ScanBytes(p.image, VideoTypes());
    EXPECT_EQ(hits, p.expected);

    const QMap<QString, QStringList> said = Peers();
    for (const auto& f : kFixtures) {
        SCOPED_TRACE(f.file);
        ASSERT_TRUE(said.contains(QLatin1String(f.file)));
        const QStringList& peer = said[QLatin1String(f.file)];
        const QByteArray data = Fixture(QLatin1String(f.file));
        EXPECT_EQ(peer.value(1).toLongLong(), data.size());
        EXPECT_NE(peer.value(2), "fails");
        bool known = false;
        const quint64 photorec = peer.value(3).toULongLong(&known);
        EXPECT_EQ(known, f.photorec != Photorec::None) << peer.value(3).toStdString();
        if (f.type < 0 || !known)
            continue;
        quint64 ours = 0;
        for (const Hit& h : hits)
            if (h.type == f.type && QByteArray(p.image.constData() + h.sector * 512, data.size()) == data)
                ours = h.size;
        ASSERT_NE(ours, 0u);
        if (f.photorec == Photorec::Same)
            EXPECT_EQ(photorec, ours);
        else if (f.photorec == Photorec::Rounded)
            EXPECT_EQ(photorec, (ours + 3) / 4 * 4);
        else
            EXPECT_GT(photorec, ours);
    }
}

// Debian's ext4 forensics sample: the folders movie2 and audio2 were deleted
// with their files, whose bytes still stand whole in the free space.
TEST(VideoScanImages, ForensicsSampleDeletedMoviesAndWave)
{
    const QString packed = QStringLiteral("/usr/share/forensics-samples/fs.ext4.xz");
    const QString originals = QStringLiteral("/usr/share/forensics-samples/original-files/");
    TOOLKIT_REQUIRE(QFileInfo::exists(packed), "the Debian package forensics-samples-ext4 is not installed");
    TOOLKIT_REQUIRE(QFileInfo::exists(originals), "the Debian package forensics-samples-files is not installed");
    QByteArray image;
    ASSERT_TRUE(RunTool(QStringLiteral("xz"), {QStringLiteral("-dc"), packed}, &image));
    QVector<QByteArray> contents;
    const QVector<Hit> hits = ScanBytes(image, VideoTypes(), &contents);
    for (const char* name : {"movie2/movie-hello.avi", "movie2/movie-hello.mpeg", "audio2/deleted.wav"}) {
        QFile file(originals + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QByteArray wanted = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5);
        bool found = false;
        for (const QByteArray& c : contents)
            found = found || QCryptographicHash::hash(c, QCryptographicHash::Md5) == wanted;
        EXPECT_TRUE(found) << hits.size() << " files found, none is " << name;
    }
}

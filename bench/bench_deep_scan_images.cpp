// The deep scan for image, camera raw, audio, archive and video files: a 1 GiB
// image of random bytes with 200 files planted at known sectors (the tests'
// fixtures of imagemagick, ffmpeg, lame, oggenc, flac, sox, wavpack, the
// archivers and LibreOffice and the kinds built from their layouts, each kind
// in turn), scanned with those types selected, against photorec with the
// matching families and against cat of
// the image to /dev/null. All three are whole processes timed alike, from
// fork to exit: ours (this program started with --scan) opens the image as a
// program does and runs the device scan job to its end; photorec carves to a
// folder on tmpfs (512-byte blocks, no partition table); cat reads the image
// to nothing. The image is in the page cache for all (one round first, not
// counted); the order turns each round; figures are medians. Every planted
// file must be found with its exact size (a TIFF's rounded up to 4 bytes).
// Prints BENCH deep-scan-images-1g ratio_to_photorec=<ours / photorec>
// ratio_to_cat=<ours / cat> found=<found>/<planted>. Started with --make IMAGE
// it only writes the image, for a profiler's runs of --scan IMAGE.

#include "DeepScanBench.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

constexpr int kRounds = 5;
constexpr int kPlanted = 200;
// Under the fixtures folder; TIFF walks round the end up to 4 bytes, and
// ffmpeg's RealMedia files end 10 bytes short of their DATA chunk.
const struct {
    const char* name;
    bool roundUp;
    quint64 beyond = 0;
} kFixtures[] = {
    {"images/gradient.bmp", false}, {"images/truecolor.pcx", false}, {"images/palette.pcx", false},
    {"images/baseline.jpg", false}, {"images/progressive.jpg", false}, {"images/exif-thumbnail.jpg", false},
    {"images/two-sizes.ico", false}, {"images/old.gif", false}, {"images/plain.gif", false},
    {"images/gradient.png", false}, {"images/two-frames.mng", false}, {"images/raw.psd", false},
    {"images/rle.psd", false}, {"images/plain.swf", false}, {"images/compressed.swf", false},
    {"images/scene.c4d", false}, {"images/codestream.j2c", false},
    {"audio/plain.mp3", false}, {"audio/tone.aac", false}, {"audio/tagged.mp3", false}, {"audio/tone.ac3", false},
    {"audio/crc.mp3", false}, {"audio/tone.mmf", false}, {"audio/vbr.mp3", false}, {"audio/tone.ogg", false},
    {"audio/mpeg1.mp3", false}, {"audio/tone.flac", false}, {"audio/lyrics.mp3", false},
    {"audio/stereo.flac", false}, {"audio/tone.aiff", false}, {"audio/tone.aifc", false}, {"audio/tone.au", false},
    {"audio/tone.wv", false}, {"audio/tone.wvc", false}, {"audio/tone.ape", false},
    {"raw/strips-le.tif", true}, {"raw/tiles-be.tif", true}, {"raw/unknown-maker.tif", true},
    {"raw/camera.arw", false}, {"raw/camera.cr2", true}, {"raw/camera.dng", true}, {"raw/camera.nef", true},
    {"raw/camera.orf", true}, {"raw/camera.pef", true}, {"raw/camera.raw", true}, {"raw/camera.sr2", true},
    {"raw/camera.srf", true}, {"raw/camera.3fr", true}, {"raw/camera.rw2", true}, {"raw/camera.erf", true},
    {"raw/camera.dcr", true}, {"raw/camera.mos", true}, {"raw/camera.mef", true}, {"raw/camera.srw", true},
    {"raw/camera.crw", false}, {"raw/camera.raf", false}, {"raw/camera.mrw", false}, {"raw/camera.x3f", false},
    {"raw/clip.r3d", false},
    {"archives/deflated.zip", false}, {"archives/stored-x.zip", false}, {"archives/book.epub", false},
    {"archives/letter.docx", false}, {"archives/sheet.xlsx", false}, {"archives/slides.pptx", false},
    {"archives/letter.odt", false}, {"archives/sheet.ods", false}, {"archives/files.7z", false},
    {"archives/notes.txt.gz", false}, {"archives/two-streams.bz2", false}, {"archives/notes.txt.xz", false},
    {"archives/notes.txt.lz4", false}, {"archives/files.arj", false}, {"archives/files.arc", false},
    {"archives/files.lzh", false}, {"archives/files.cab", false},
    {"video/brand-isom.mp4", false}, {"video/brand-3gp4.mp4", false}, {"video/brand-m4a.mp4", false},
    {"video/brand-crx.mp4", false}, {"video/clip.mov", false}, {"video/clip.avi", false}, {"video/tone.wav", false},
    {"video/clip.asf", false}, {"video/clip.wmv", false}, {"video/tone.wma", false}, {"video/clip.flv", false},
    {"video/clip.mkv", false}, {"video/clip.webm", false}, {"video/wide-ebml.webm", false},
    {"video/clip.mpeg", false}, {"video/clip.vob", false}, {"video/clip.mts", false}, {"video/clip.mxf", false},
    {"video/clip.rm", false, 10}, {"video/tone.ra", false, 10},
};
const QVector<int> kImageTypes{0,  1,  2,  3,  5,  6,  7,  107, 108, 121, 129, 9,  10, 11, 12, 13, 14, 15,
                               16, 17, 18, 19, 20, 21, 22, 23,  24,  25,  26,  27, 28, 29, 30, 41, 45, 46,
                               47, 48, 49, 50, 51, 52, 53, 54,  58,  144,
                               // archives and the documents built on ZIP
                               83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 94, 97, 98, 100, 104, 122, 123, 124,
                               125, 126, 139, 140, 141, 164, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176,
                               177, 178, 179, 181,
                               // video and multimedia containers
                               4, 8, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 42, 43, 44, 55, 56, 57, 59, 60,
                               61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 119, 128,
                               130, 134, 135, 136, 137, 147, 165};
const char kPhotorecFamilies[] = "partition_none,fileopt,everything,disable,jpg,enable,png,enable,gif,enable,"
                                 "bmp,enable,ico,enable,pcx,enable,psd,enable,swf,enable,c4d,enable,"
                                 "tif,enable,raw,enable,crw,enable,raf,enable,mrw,enable,x3f,enable,"
                                 "mp3,enable,ogg,enable,flac,enable,ape,enable,aif,enable,au,enable,mid,enable,"
                                 "wv,enable,zip,enable,7z,enable,gz,enable,bz2,enable,xz,enable,arj,enable,"
                                 "lzh,enable,cab,enable,mov,enable,riff,enable,asf,enable,mkv,enable,mpg,enable,"
                                 "mxf,enable,flv,enable,rm,enable,m2ts,enable,blocksize,512,search";

} // namespace

int main(int argc, char** argv)
{
    // The scanning child runs no event loop: it starts without the application object.
    if (argc == 3 && QByteArray(argv[1]) == "--scan")
        return DeepScanBench::ScanOnly(QString::fromLocal8Bit(argv[2]), kImageTypes);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();

    const QString photorec = Bench::Tool(QStringLiteral("photorec"));
    if (photorec.isEmpty()) {
        fprintf(stderr, "bench_deep_scan_images: photorec (package testdisk) is needed as the peer\n");
        return 1;
    }
    QTemporaryDir dir;
    QTemporaryDir carved(QStringLiteral("/dev/shm/deep-scan-XXXXXX"));
    const QString image = dir.filePath(QStringLiteral("random.img"));
    QVector<QByteArray> files;
    for (const auto& fixture : kFixtures) {
        QFile file(QStringLiteral(FIXTURES "/") + QLatin1String(fixture.name));
        if (file.open(QIODevice::ReadOnly))
            files.append(file.readAll());
    }
    std::map<quint64, int> plantedFiles;
    std::map<quint64, quint64> planted;
    // Started with --make IMAGE it only writes the image, for a profiler's runs of --scan.
    const bool makeOnly = args.size() == 3 && args.at(1) == QLatin1String("--make");
    const bool made = files.size() == int(sizeof kFixtures / sizeof kFixtures[0])
                      && DeepScanBench::MakeImage(makeOnly ? args.at(2) : image, files, kPlanted, &plantedFiles);
    if (makeOnly)
        return made ? 0 : 1;
    std::map<quint64, const char*> names;
    for (const auto& p : plantedFiles) {
        const quint64 size = quint64(files[p.second].size());
        const auto& fixture = kFixtures[p.second];
        planted[p.first] = (fixture.roundUp ? (size + 3) & ~quint64(3) : size) + fixture.beyond;
        names[p.first] = fixture.name;
    }
    if (!dir.isValid() || !carved.isValid() || !made) {
        fprintf(stderr, "bench_deep_scan_images: could not make the image\n");
        return 1;
    }
    const QString self = app.applicationFilePath();
    const QStringList ourArgs{QStringLiteral("--scan"), image};
    const QString output = dir.filePath(QStringLiteral("scan.out"));
    const QString recup = carved.filePath(QStringLiteral("recup"));
    const QStringList peerArgs{QStringLiteral("/d"), recup, QStringLiteral("/cmd"), image,
                               QLatin1String(kPhotorecFamilies)};

    // photorec keeps its session file in the folder it runs in.
    QDir::setCurrent(dir.path());
    Bench::WarmCache(image);
    std::vector<double> toPeer, toCat, ours, peer, cat, scans;
    int found = 0;
    for (int round = -1; round < kRounds; ++round) {
        QFile::remove(dir.filePath(QStringLiteral("photorec.ses")));
        QDir(carved.path()).removeRecursively();
        QDir().mkpath(carved.path());
        Bench::Run a, b, c;
        const int order = (round + 3) % 3;
        for (int k = 0; k < 3; ++k) {
            switch ((order + k) % 3) {
            case 0: a = Bench::RunProcess(self, ourArgs, output); break;
            case 1: b = Bench::RunProcess(photorec, peerArgs); break;
            default: c = Bench::RunProcess(QStringLiteral("cat"), {image}); break;
            }
        }
        if (!a.ok || !b.ok || !c.ok || !QFile::exists(output)) {
            fprintf(stderr, "bench_deep_scan_images: a run failed\n");
            return 1;
        }
        double scan = 0;
        const DeepScanBench::Hits hits = DeepScanBench::ReadHits(output, &scan);
        found = 0;
        for (const auto& p : planted) {
            const bool same = DeepScanBench::HasHit(hits, p.first, p.second);
            found += same;
            if (!same && round < 0)
                fprintf(stderr, "bench_deep_scan_images: %s at sector %llu: planted %llu bytes\n", names[p.first],
                        static_cast<unsigned long long>(p.first), static_cast<unsigned long long>(p.second));
        }
        if (round < 0)
            continue;
        toPeer.push_back(a.seconds / b.seconds);
        toCat.push_back(a.seconds / c.seconds);
        ours.push_back(a.seconds);
        peer.push_back(b.seconds);
        cat.push_back(c.seconds);
        scans.push_back(scan);
    }
    printf("BENCH deep-scan-images-1g ratio_to_photorec=%.2f ratio_to_cat=%.2f found=%d/%d our_process_s=%.3f "
           "photorec_s=%.3f cat_s=%.3f scan_job_s=%.3f rounds=%d processors=%d load=%.1f\n",
           Bench::Median(toPeer), Bench::Median(toCat), found, int(planted.size()), Bench::Median(ours),
           Bench::Median(peer), Bench::Median(cat), Bench::Median(scans), kRounds, Bench::ProcessorCount(),
           DeepScanBench::LoadAverage());
    return found == int(planted.size()) ? 0 : 1;
}

// The deep scan for image, camera raw and audio files: a 1 GiB image of
// random bytes with 120 files planted at known sectors (the tests' fixtures
// of imagemagick, ffmpeg, lame, oggenc, flac, sox and wavpack and the kinds
// built from their layouts, each kind in turn), scanned with those types
// selected, against photorec with the matching families and against cat of
// the image to /dev/null. All three are whole processes timed alike, from
// fork to exit: ours (this program started with --scan) opens the image as a
// program does and runs the device scan job to its end; photorec carves to a
// folder on tmpfs (512-byte blocks, no partition table); cat reads the image
// to nothing. The image is in the page cache for all (one round first, not
// counted); the order turns each round; figures are medians. Every planted
// file must be found with its exact size (a TIFF's rounded up to 4 bytes).
// Prints BENCH deep-scan-images-1g ratio_to_photorec=<ours / photorec>
// ratio_to_cat=<ours / cat> found=<found>/<planted>.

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
constexpr int kPlanted = 120;
// Under the fixtures folder; TIFF walks round the end up to 4 bytes.
const struct {
    const char* name;
    bool roundUp;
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
    {"raw/camera.kdc", true}, {"raw/camera.mos", true}, {"raw/camera.mef", true}, {"raw/camera.srw", true},
    {"raw/camera.crw", false}, {"raw/camera.raf", false}, {"raw/camera.mrw", false}, {"raw/camera.x3f", false},
    {"raw/clip.r3d", false},
};
const QVector<int> kImageTypes{0,  1,  2,  3,  5,  6,  7,  107, 108, 121, 129, 9,  10, 11, 12, 13, 14, 15,
                               16, 17, 18, 19, 20, 21, 22, 23,  24,  25,  26,  27, 28, 29, 30, 41, 45, 46,
                               47, 48, 49, 50, 51, 52, 53, 54,  58,  144};
const char kPhotorecFamilies[] = "partition_none,fileopt,everything,disable,jpg,enable,png,enable,gif,enable,"
                                 "bmp,enable,ico,enable,pcx,enable,psd,enable,swf,enable,c4d,enable,"
                                 "tif,enable,raw,enable,crw,enable,raf,enable,mrw,enable,x3f,enable,"
                                 "mp3,enable,ogg,enable,flac,enable,ape,enable,aif,enable,au,enable,mid,enable,"
                                 "wv,enable,blocksize,512,search";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--scan"))
        return DeepScanBench::ScanOnly(args.at(2), kImageTypes);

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
    const bool made = files.size() == int(sizeof kFixtures / sizeof kFixtures[0])
                      && DeepScanBench::MakeImage(image, files, kPlanted, &plantedFiles);
    for (const auto& p : plantedFiles) {
        const quint64 size = quint64(files[p.second].size());
        planted[p.first] = kFixtures[p.second].roundUp ? (size + 3) & ~quint64(3) : size;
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
        for (const auto& p : planted)
            found += DeepScanBench::HasHit(hits, p.first, p.second);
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

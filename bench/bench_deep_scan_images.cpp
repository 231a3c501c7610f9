// The deep scan for image, camera raw, audio, archive and video files: a 1 GiB
// image of random bytes with 200 files planted at known sectors (the tests'
// fixtures of imagemagick, ffmpeg, lame, oggenc, flac, sox, wavpack, the
// archivers and LibreOffice and the kinds built from their layouts, each kind
// in turn), scanned with those types selected, against cat of the image to
// /dev/null and, scanning and then recovering every find to a folder on tmpfs
// as Quillet_L does, against photorec with the matching families carving to
// the same tmpfs (512-byte blocks, no partition table, not paranoid, as in
// bench_deep_scan_all). All are whole processes timed alike, from fork to
// exit: ours (this program started with --scan or --recover) opens the image
// as a program does and runs the device scan job to its end, with the
// readers the image gets and again with one. The image is in the page cache
// for all (one round first, not counted); the order turns each round;
// figures are medians. Every planted file must be found with its exact size
// (a TIFF's rounded up to 4 bytes) by both scans. Prints BENCH
// deep-scan-images-1g ratio_to_cat=<ours / cat> cat_s=<s> threads=<N>
// found=<found>/<planted> ratio_to_cat_single=<one reader / cat>
// ratio_to_photorec=<ours with recovery / photorec>. Started with --make
// IMAGE it only writes the image, for a profiler's runs of --scan IMAGE [READERS].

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
const char kPhotorecFamilies[] = "partition_none,options,paranoid_no,fileopt,everything,disable,jpg,enable,png,enable,gif,enable,"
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
    if ((argc == 3 || argc == 4) && QByteArray(argv[1]) == "--scan")
        return DeepScanBench::ScanOnly(QString::fromLocal8Bit(argv[2]), kImageTypes, argc == 4 ? atoi(argv[3]) : 0);
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--recover")
        return DeepScanBench::ScanOnly(QString::fromLocal8Bit(argv[2]), kImageTypes, 0, QString::fromLocal8Bit(argv[3]));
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
    const QString output = dir.filePath(QStringLiteral("scan.out"));
    const QString recup = carved.filePath(QStringLiteral("recup"));
    const QString recovered = carved.filePath(QStringLiteral("ours"));
    std::vector<DeepScanBench::Timed> runs{
        {self, {QStringLiteral("--scan"), image}, true},
        {self, {QStringLiteral("--scan"), image, QStringLiteral("1")}, true},
        {self, {QStringLiteral("--recover"), image, recovered}, true},
        {photorec, {QStringLiteral("/d"), recup, QStringLiteral("/cmd"), image, QLatin1String(kPhotorecFamilies)}},
        {QStringLiteral("cat"), {image}}};

    // photorec keeps its session file in the folder it runs in.
    QDir::setCurrent(dir.path());
    Bench::WarmCache(image);
    std::vector<double> toPeer, toCat, toCatSingle, ours, single, recovering, peer, cat, scans;
    int found = 0;
    for (int round = -1; round < kRounds; ++round) {
        QFile::remove(dir.filePath(QStringLiteral("photorec.ses")));
        QDir(carved.path()).removeRecursively();
        QDir().mkpath(carved.path());
        QDir().mkpath(recovered);
        if (!DeepScanBench::RunRound(runs, round, output)) {
            fprintf(stderr, "bench_deep_scan_images: a run failed\n");
            return 1;
        }
        found = 0;
        for (const auto& p : planted) {
            const bool same = DeepScanBench::HasHit(runs[0].hits, p.first, p.second)
                              && DeepScanBench::HasHit(runs[1].hits, p.first, p.second);
            found += same;
            if (!same && round < 0)
                fprintf(stderr, "bench_deep_scan_images: %s at sector %llu: planted %llu bytes\n", names[p.first],
                        static_cast<unsigned long long>(p.first), static_cast<unsigned long long>(p.second));
        }
        if (round < 0)
            continue;
        const double catSeconds = runs[4].run.seconds;
        toPeer.push_back(runs[2].run.seconds / runs[3].run.seconds);
        toCat.push_back(runs[0].run.seconds / catSeconds);
        toCatSingle.push_back(runs[1].run.seconds / catSeconds);
        ours.push_back(runs[0].run.seconds);
        single.push_back(runs[1].run.seconds);
        recovering.push_back(runs[2].run.seconds);
        peer.push_back(runs[3].run.seconds);
        cat.push_back(catSeconds);
        scans.push_back(runs[0].scan);
    }
    printf("BENCH deep-scan-images-1g ratio_to_cat=%.2f cat_s=%.3f threads=%d found=%d/%d ratio_to_cat_single=%.2f "
           "ratio_to_photorec=%.2f our_scan_s=%.3f our_single_s=%.3f our_recovery_s=%.3f photorec_s=%.3f "
           "scan_job_s=%.3f rounds=%d processors=%d load=%.1f\n",
           Bench::Median(toCat), Bench::Median(cat), runs[0].threads, found, int(planted.size()),
           Bench::Median(toCatSingle), Bench::Median(toPeer), Bench::Median(ours), Bench::Median(single),
           Bench::Median(recovering), Bench::Median(peer), Bench::Median(scans), kRounds, Bench::ProcessorCount(),
           DeepScanBench::LoadAverage());
    return found == int(planted.size()) ? 0 : 1;
}

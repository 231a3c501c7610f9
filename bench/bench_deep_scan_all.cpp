// The whole deep scan: a 1 GiB image of random bytes with a planted mix of
// every family that has fixtures (pictures, camera raw, audio, documents,
// text, archives, databases; the tests' files, each kind in turn), scanned
// with Quillet_L's default selection and then with every type that has a
// detector, against cat of the image to /dev/null, and, scanning and then
// recovering every find to a folder on tmpfs as Quillet_L does, against
// photorec with every family carving to the same tmpfs (512-byte blocks, no
// partition table, not paranoid); then the same on an image of zeros. All
// are whole processes timed alike, from fork to exit: ours is this program
// started with --scan (or --recover); our scan runs with the readers the
// image gets and again with one, whose figure stays printed beside. The
// image is in the page cache for all (one round first, not counted); the
// order turns each round; figures are medians. A planted file counts as
// found when both scans have a hit at its sector with its size (a TIFF's
// rounded up to 4 bytes). Prints BENCH deep-scan-all-1g
// selection=<default|all> ratio_to_cat=<ours / cat> cat_s=<s> threads=<N>
// found=<found>/<planted> ratio_to_cat_single=<one reader / cat>
// ratio_to_photorec=<ours with recovery / photorec>, and the same as
// deep-scan-all-1g-zeros. Started with --make IMAGE [zeros] it only writes
// the image, for a profiler's runs of --scan IMAGE default|all [READERS].

#include "DeepScanBench.h"

#include "Scan/FileTypes.h"

#include <QDir>
#include <QTemporaryDir>

#include <set>
#include <vector>

namespace {

constexpr int kRounds = 5;
constexpr int kPlanted = 200;

// Under the fixtures folder, with the catalogue row each is found as.
const struct {
    const char* name;
    int type;
    bool roundUp;
} kFixtures[] = {
    {"images/gradient.bmp", 0, false}, {"images/truecolor.pcx", 1, false}, {"images/baseline.jpg", 2, false},
    {"images/progressive.jpg", 2, false}, {"images/two-sizes.ico", 3, false}, {"images/plain.gif", 5, false},
    {"images/gradient.png", 6, false}, {"images/two-frames.mng", 7, false}, {"images/rle.psd", 107, false},
    {"images/compressed.swf", 108, false}, {"images/scene.c4d", 121, false}, {"images/codestream.j2c", 129, false},
    {"audio/plain.mp3", 53, false}, {"audio/tone.aac", 48, false}, {"audio/tone.ac3", 144, false},
    {"audio/tone.mmf", 52, false}, {"audio/tone.ogg", 54, false}, {"audio/tone.flac", 50, false},
    {"audio/tone.aiff", 46, false}, {"audio/tone.aifc", 47, false}, {"audio/tone.au", 45, false},
    {"audio/tone.wvc", 58, false}, {"audio/tone.ape", 49, false},
    {"raw/strips-le.tif", 9, true}, {"raw/camera.cr2", 10, true}, {"raw/camera.nef", 21, true},
    {"raw/camera.crw", 11, false}, {"raw/camera.raf", 13, false}, {"raw/camera.mrw", 17, false},
    {"raw/camera.x3f", 26, false}, {"raw/clip.r3d", 41, false},
    {"documents/letter.doc", 93, false}, {"documents/sheet.xls", 96, false}, {"documents/page.pdf", 106, false},
    {"documents/page.djvu", 78, false}, {"documents/book.mobi", 182, false}, {"documents/book.azw3", 184, false},
    {"documents/letter.rtf", 116, false}, {"documents/page.htm", 113, false}, {"documents/plain.xml", 115, false},
    {"documents/book.fb2", 79, false},
    {"archives/deflated.zip", 91, false}, {"archives/letter.docx", 94, false}, {"archives/sheet.xlsx", 97, false},
    {"archives/letter.odt", 167, false}, {"archives/book.epub", 181, false}, {"archives/files.7z", 83, false},
    {"archives/notes.txt.gz", 87, false}, {"archives/two-streams.bz2", 141, false},
    {"archives/notes.txt.xz", 139, false}, {"archives/notes.txt.lz4", 140, false}, {"archives/files.arj", 85, false},
    {"archives/files.arc", 84, false}, {"archives/files.lzh", 88, false}, {"archives/files.cab", 86, false},
    {"databases/notes.db3", 150, false}, {"databases/jet4.mdb", 95, false}, {"databases/ace.accdb", 149, false},
    {"databases/company.qbw", 81, false}, {"databases/contacts.fp5", 110, false},
    {"databases/contacts.fmp12", 112, false}, {"databases/employees.fdb", 127, false},
    {"databases/sales.mdf", 155, false}, {"databases/items.frm", 160, false}, {"databases/orders.ibd", 161, false},
    {"databases/orders.myi", 162, false}, {"databases/family.aq", 166, false}, {"databases/client.bcb", 157, false},
};
const char kPhotorecEverything[] = "partition_none,options,paranoid_no,fileopt,everything,enable,blocksize,512,search";

// Quillet_L's file-type panel: the groups of pictures, videos, audio and
// office documents start checked, but for pcx, mng, flac and svg; types
// without a detector are disabled.
QVector<int> Selection(bool all)
{
    FileTypes catalogue;
    QVector<int> types;
    for (unsigned i = 0; i < catalogue.GetFileTypeCount(); ++i) {
        int group = -1;
        catalogue.GetFileTypeInfo(i, nullptr, nullptr, &group, nullptr, nullptr, nullptr);
        const bool byDefault = (group == 0 || group == 2 || group == 3 || group == 7) && i != 1 && i != 7 && i != 50
                               && i != 153;
        if (catalogue.HasDetector(i) && (all || byDefault))
            types.append(int(i));
    }
    return types;
}

struct Figures {
    std::vector<double> toPeer, toCat, toCatSingle, ours, single, recovering, scans;
    int found = 0;
    int threads = 0;
};

// Rounds of both selections (with the readers the image gets, with one
// reader, and scanning then recovering every find), photorec and cat over
// one image; false when a run failed.
bool Measure(const QString& self, const QString& photorec, const QString& image, QTemporaryDir& dir,
             QTemporaryDir& carved, const std::map<quint64, quint64>* planted[2], Figures figures[2],
             std::vector<double>* peer, std::vector<double>* cat)
{
    const QString output = dir.filePath(QStringLiteral("scan.out"));
    const QString recup = carved.filePath(QStringLiteral("recup"));
    const QString ours = carved.filePath(QStringLiteral("ours"));
    std::vector<DeepScanBench::Timed> runs;
    for (const char* selection : {"default", "all"}) {
        const QString s = QLatin1String(selection);
        runs.push_back({self, {QStringLiteral("--scan"), image, s}, true});
        runs.push_back({self, {QStringLiteral("--scan"), image, s, QStringLiteral("1")}, true});
        runs.push_back({self, {QStringLiteral("--recover"), image, s, ours}, true});
    }
    runs.push_back({photorec, {QStringLiteral("/d"), recup, QStringLiteral("/cmd"), image,
                               QLatin1String(kPhotorecEverything)}});
    runs.push_back({QStringLiteral("cat"), {image}});
    DeepScanBench::Timed& peerRun = runs[6];
    DeepScanBench::Timed& catRun = runs[7];
    Bench::WarmCache(image);
    for (int round = -1; round < kRounds; ++round) {
        QFile::remove(dir.filePath(QStringLiteral("photorec.ses")));
        QDir(carved.path()).removeRecursively();
        QDir().mkpath(carved.path());
        QDir().mkpath(ours);
        if (!DeepScanBench::RunRound(runs, round, output))
            return false;
        for (int s = 0; s < 2; ++s) {
            const DeepScanBench::Timed& parallel = runs[size_t(3 * s)];
            const DeepScanBench::Timed& single = runs[size_t(3 * s + 1)];
            const DeepScanBench::Timed& recovering = runs[size_t(3 * s + 2)];
            figures[s].found = 0;
            for (const auto& p : *planted[s])
                figures[s].found += DeepScanBench::HasHit(parallel.hits, p.first, p.second)
                                    && DeepScanBench::HasHit(single.hits, p.first, p.second);
            figures[s].threads = parallel.threads;
            if (round < 0)
                continue;
            figures[s].toPeer.push_back(recovering.run.seconds / peerRun.run.seconds);
            figures[s].toCat.push_back(parallel.run.seconds / catRun.run.seconds);
            figures[s].toCatSingle.push_back(single.run.seconds / catRun.run.seconds);
            figures[s].ours.push_back(parallel.run.seconds);
            figures[s].single.push_back(single.run.seconds);
            figures[s].recovering.push_back(recovering.run.seconds);
            figures[s].scans.push_back(parallel.scan);
        }
        if (round >= 0) {
            peer->push_back(peerRun.run.seconds);
            cat->push_back(catRun.run.seconds);
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // The scanning child runs no event loop: it starts without the application object.
    if ((argc == 4 || argc == 5) && QByteArray(argv[1]) == "--scan")
        return DeepScanBench::ScanOnly(QString::fromLocal8Bit(argv[2]), Selection(QByteArray(argv[3]) == "all"),
                                       argc == 5 ? atoi(argv[4]) : 0);
    QCoreApplication app(argc, argv);
    if (argc == 5 && QByteArray(argv[1]) == "--recover")
        return DeepScanBench::ScanOnly(QString::fromLocal8Bit(argv[2]), Selection(QByteArray(argv[3]) == "all"), 0,
                                       QString::fromLocal8Bit(argv[4]));
    const QStringList args = app.arguments();

    const QString photorec = Bench::Tool(QStringLiteral("photorec"));
    if (photorec.isEmpty()) {
        fprintf(stderr, "bench_deep_scan_all: photorec (package testdisk) is needed as the peer\n");
        return 1;
    }
    QVector<QByteArray> files;
    for (const auto& fixture : kFixtures) {
        QFile file(QStringLiteral(FIXTURES "/") + QLatin1String(fixture.name));
        if (!file.open(QIODevice::ReadOnly)) {
            fprintf(stderr, "bench_deep_scan_all: no fixture %s\n", fixture.name);
            return 1;
        }
        files.append(file.readAll());
    }
    // Only the image, kept for a profiler's runs of --scan.
    if ((args.size() == 3 || args.size() == 4) && args.at(1) == QLatin1String("--make")) {
        const bool zeros = args.size() == 4 && args.at(3) == QLatin1String("zeros");
        std::map<quint64, int> planted;
        return DeepScanBench::MakeImage(args.at(2), zeros ? QVector<QByteArray>() : files, zeros ? 0 : kPlanted,
                                        &planted, zeros)
                   ? 0
                   : 1;
    }
    const QVector<int> byDefault = Selection(false);
    const QString self = app.applicationFilePath();
    int status = 0;
    for (bool zeros : {false, true}) {
        QTemporaryDir dir;
        QTemporaryDir carved(QStringLiteral("/dev/shm/deep-scan-all-XXXXXX"));
        const QString image = dir.filePath(QStringLiteral("image.img"));
        std::map<quint64, int> plantedFiles;
        if (!dir.isValid() || !carved.isValid()
            || !DeepScanBench::MakeImage(image, zeros ? QVector<QByteArray>() : files, zeros ? 0 : kPlanted,
                                         &plantedFiles, zeros)) {
            fprintf(stderr, "bench_deep_scan_all: could not make the image\n");
            return 1;
        }
        // What each selection should find: the planted files of its types.
        std::map<quint64, quint64> planted[2];
        for (const auto& p : plantedFiles) {
            const auto& f = kFixtures[p.second];
            const quint64 size = quint64(files[p.second].size());
            const quint64 expected = f.roundUp ? (size + 3) & ~quint64(3) : size;
            planted[1][p.first] = expected;
            if (byDefault.contains(f.type))
                planted[0][p.first] = expected;
        }
        // photorec keeps its session file in the folder it runs in.
        QDir::setCurrent(dir.path());
        const std::map<quint64, quint64>* plantedBy[2] = {&planted[0], &planted[1]};
        Figures figures[2];
        std::vector<double> peer, cat;
        if (!Measure(self, photorec, image, dir, carved, plantedBy, figures, &peer, &cat)) {
            fprintf(stderr, "bench_deep_scan_all: a run failed\n");
            return 1;
        }
        for (int s = 0; s < 2; ++s) {
            printf("BENCH deep-scan-all-1g%s selection=%s ratio_to_cat=%.2f cat_s=%.3f threads=%d found=%d/%d "
                   "ratio_to_cat_single=%.2f ratio_to_photorec=%.2f our_scan_s=%.3f our_single_s=%.3f "
                   "our_recovery_s=%.3f photorec_s=%.3f scan_job_s=%.3f rounds=%d processors=%d load=%.1f\n",
                   zeros ? "-zeros" : "", s == 0 ? "default" : "all", Bench::Median(figures[s].toCat),
                   Bench::Median(cat), figures[s].threads, figures[s].found, int(planted[s].size()),
                   Bench::Median(figures[s].toCatSingle), Bench::Median(figures[s].toPeer),
                   Bench::Median(figures[s].ours), Bench::Median(figures[s].single),
                   Bench::Median(figures[s].recovering), Bench::Median(peer), Bench::Median(figures[s].scans),
                   kRounds, Bench::ProcessorCount(), DeepScanBench::LoadAverage());
            fflush(stdout);
            if (figures[s].found != int(planted[s].size()))
                status = 1;
        }
    }
    return status;
}

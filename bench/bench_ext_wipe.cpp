// The free-block wipe of a 1 GiB ext4 image against zerofree: the image is
// made over bytes of 0xFF (so every free block holds something to overwrite)
// with 100 MiB of files, half of them deleted with debugfs. Each round wipes
// one fresh copy with the kernel (this program started again with --wipe: a
// started job wiping the free blocks with a pattern of zeros, its progress
// going through the root) and another with "zerofree"; both are whole
// processes over copies in /dev/shm when it is there. Paired rounds in
// alternating order after a warm-up pair, the figure their median:
//   ext-wipe-1g  ratio_to_zerofree  our time over zerofree's (below 1: faster)
// The two wiped copies must be the same bytes but for block 0, where
// zerofree's closing updates the superblock's write time and counters.

#include "BenchSupport.h"
#include "ExtBenchImage.h"

#include "CDevice.h"
#include "CProcess.h"
#include "FS/Ext/CVolumeExt234.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kRounds = 3;
constexpr int kFiles = 100;
constexpr qint64 kImageBytes = qint64(1) << 30;

// The wipe of free blocks as a job run on its own thread: it asks its
// questions and reports its progress through the root, whose thread turns its
// event loop meanwhile.
class WipeJob : public CProcess {
public:
    WipeJob(CRoot* root, CVolumeExt234* volume) : CProcess(root, ProcessScanVolume, volume), m_volume(volume) {}
    quint64 Prepare(int*) override
    {
        m_blockSize = m_volume->GetGeometry().blockSize;
        m_total = m_volume->SetWipeParameters(this, true, false, false);
        return m_total;
    }
    bool Step(quint64, quint64* advance) override
    {
        const QByteArray zeros(int(m_blockSize), '\0');
        bool ignoreAll = false;
        m_wiped = m_volume->WipeFreeSpace(zeros.constData(), m_blockSize, &ignoreAll);
        *advance = m_total;
        return m_wiped;
    }
    void Finish() override { m_volume->ClearWipeParameters(); }
    bool Wiped() const { return m_wiped; }

private:
    CVolumeExt234* m_volume;
    quint32 m_blockSize = 0;
    quint64 m_total = 0;
    bool m_wiped = false;
};

int Wipe(const QString& image)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    auto* volume = device && device->GetVolumeCount() == 1 ? dynamic_cast<CVolumeExt234*>(device->GetVolume(0))
                                                           : nullptr;
    if (!volume)
        return 1;
    // The root owns the job once it is registered, as it does the programs' jobs.
    auto* job = new WipeJob(root, volume);
    root->RegisterProcessUsage(job, {volume});
    QObject::connect(job, &QThread::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    job->start();
    QCoreApplication::exec();
    job->wait();
    const bool wiped = job->Wiped();
    root->DeleteIfIdle();
    return wiped ? 0 : 2;
}

int Fail(const char* name, const char* why)
{
    std::printf("BENCH %s failed=1 (%s)\n", name, why);
    return 1;
}

bool MakeBase(const QString& image, const QTemporaryDir& dir)
{
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray ones(1 << 20, '\xFF');
    for (qint64 done = 0; done < kImageBytes; done += ones.size())
        if (file.write(ones) != ones.size())
            return false;
    file.close();
    const QString tree = dir.filePath(QStringLiteral("tree"));
    if (!ExtBench::MakeTree(tree, 1, kFiles, [](int, int i) { return QByteArray(1 << 20, char('a' + i % 26)); }))
        return false;
    if (!ExtBench::RunTool(ExtBench::Tool(QStringLiteral("mkfs.ext4")),
                           {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-d"), tree, image}))
        return false;
    QDir(tree).removeRecursively();
    QStringList removals;
    for (int i = 0; i < kFiles; i += 2)
        removals << QStringLiteral("rm /%1/%2").arg(ExtBench::FolderName(0), ExtBench::FileName(i));
    return ExtBench::RunDebugfs(image, removals, dir.filePath(QStringLiteral("remove.txt")));
}

bool Fresh(const QString& base, const QString& copy)
{
    QFile::remove(copy);
    if (!QFile::copy(base, copy))
        return false;
    Bench::WarmCache(copy);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--wipe")
        return Wipe(QString::fromLocal8Bit(argv[2]));

    const char* name = "ext-wipe-1g";
    const QString zerofree = Bench::Tool(QStringLiteral("zerofree"));
    if (zerofree.isEmpty() || Bench::Tool(QStringLiteral("mkfs.ext4")).isEmpty()
        || Bench::Tool(QStringLiteral("debugfs")).isEmpty()) {
        std::printf("BENCH %s skipped=1 (zerofree, mkfs.ext4 or debugfs not found)\n", name);
        return 0;
    }
    QTemporaryDir dir(ExtBench::ScratchTemplate(QStringLiteral("bench_ext_wipe")));
    if (!dir.isValid())
        return Fail(name, "no scratch folder");
    const QString base = dir.filePath(QStringLiteral("base.img"));
    const QString ours = dir.filePath(QStringLiteral("ours.img"));
    const QString theirs = dir.filePath(QStringLiteral("theirs.img"));
    if (!MakeBase(base, dir))
        return Fail(name, "the image could not be made");

    const QString self = QCoreApplication::applicationFilePath();
    std::vector<double> ratios, ourSeconds, theirSeconds;
    // The first pair warms both programs and is not counted.
    for (int round = 0; round <= kRounds; ++round) {
        if (!Fresh(base, ours) || !Fresh(base, theirs))
            return Fail(name, "no room for the copies");
        Bench::Run a, b;
        auto runOurs = [&] { a = Bench::RunProcess(self, {QStringLiteral("--wipe"), ours}); };
        auto runTheirs = [&] { b = Bench::RunProcess(zerofree, {theirs}); };
        if (round % 2 == 0) {
            runOurs();
            runTheirs();
        } else {
            runTheirs();
            runOurs();
        }
        if (!a.ok || !b.ok)
            return Fail(name, a.ok ? "zerofree failed" : "our wipe failed");
        if (round == 0)
            continue;
        ratios.push_back(a.seconds / b.seconds);
        ourSeconds.push_back(a.seconds);
        theirSeconds.push_back(b.seconds);
    }
    QFile a(ours), b(theirs);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return Fail(name, "the copies cannot be read");
    qint64 differing = 0;
    for (bool first = true; !a.atEnd(); first = false) {
        const QByteArray x = a.read(1 << 20), y = b.read(1 << 20);
        for (int i = first ? 4096 : 0; i < x.size(); i += 4096)
            differing += x.mid(i, 4096) != y.mid(i, 4096) ? 1 : 0;
    }
    if (differing)
        std::printf("BENCH %s failed=1 (the wiped copies differ in %lld blocks)\n", name,
                    static_cast<long long>(differing));
    else
        std::printf("BENCH %s ratio_to_zerofree=%.2f ours_s=%.3f zerofree_s=%.3f\n", name, Bench::Median(ratios),
                    Bench::Median(ourSeconds), Bench::Median(theirSeconds));
    return differing ? 1 : 0;
}

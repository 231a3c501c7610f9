#pragma once

// What the listing benchmarks share: their tree of files, timing a whole
// process whose output is drained, the child side that writes every entry of a
// volume the way "fls -r -p" does, one line each, and the paired rounds.

#include "BenchSupport.h"
#include "ExtBenchImage.h"
#include "CDevice.h"
#include "CEntry.h"
#include "CVolume.h"
#include "Root/CRoot.h"
#include "Thread_ScanVolume.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Bench {

// Seconds for the process to run to its end with its output drained; the
// lines (and bytes) it wrote go out. Negative on failure.
inline double TimeDrained(const QString& program, const QStringList& args, qint64* lines, qint64* bytes = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    *lines = 0;
    if (bytes)
        *bytes = 0;
    if (!process.waitForStarted())
        return -1;
    while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
        if (!process.bytesAvailable())
            process.waitForReadyRead(100);
        const QByteArray chunk = process.readAll();
        *lines += chunk.count('\n');
        if (bytes)
            *bytes += chunk.size();
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? seconds : -1;
}

// Lines gathered into large writes, with the paths kept in one growing
// buffer: a formatted print and a path copy per entry showed in the listing
// children's profiles.
class LineWriter {
public:
    explicit LineWriter(FILE* out) : m_out(out) {}
    ~LineWriter() { Flush(); }
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    void Add(const char* data, size_t size)
    {
        if (m_used + size > sizeof m_buffer)
            Flush();
        if (size > sizeof m_buffer) {
            std::fwrite(data, 1, size, m_out);
            return;
        }
        std::memcpy(m_buffer + m_used, data, size);
        m_used += size;
    }
    void Add(const std::string& text) { Add(text.data(), text.size()); }
    void Add(const QByteArray& text) { Add(text.constData(), size_t(text.size())); }
    void Add(char c) { Add(&c, 1); }
    void AddNumber(unsigned long long value)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        char text[24];
        for (int i = 0; i < n; ++i)
            text[i] = digits[n - 1 - i];
        Add(text, size_t(n));
    }
    void Flush()
    {
        if (m_used)
            std::fwrite(m_buffer, 1, m_used, m_out);
        m_used = 0;
        std::fflush(m_out);
    }

private:
    FILE* m_out;
    size_t m_used = 0;
    char m_buffer[1 << 16];
};

// The entry's name in UTF-8 after path, without a string made per entry.
inline void AppendName(CEntry* entry, QByteArray* path) { entry->AppendNameUtf8(path); }

inline void WalkAsFls(CEntry* folder, QByteArray* path, LineWriter* out)
{
    const int base = path->size();
    const int count = folder->GetChildCount();
    for (int i = 0; i < count; ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        const bool isFolder = child->GetAttributes() & AttrDirectory;
        AppendName(child, path);
        out->Add(isFolder ? "d/d " : "r/r ", 4);
        out->AddNumber(static_cast<unsigned long long>(child->GetId()));
        out->Add(":\t", 2);
        out->Add(*path);
        out->Add('\n');
        if (isFolder) {
            path->push_back('/');
            WalkAsFls(child, path, out);
        }
        path->resize(base);
    }
}

// Every entry below folder as "type inode:<tab>path".
inline void WalkAsFls(CEntry* folder, const QByteArray& path, FILE* out)
{
    LineWriter writer(out);
    QByteArray at = path;
    at.reserve(4096);
    WalkAsFls(folder, &at, &writer);
}

// The child side for a raw image holding one volume.
inline int ListImage(const QString& image)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    if (!device || device->GetVolumeCount() != 1)
        return 1;
    WalkAsFls(device->GetVolume(0)->GetRootEntry(), QByteArray(), stdout);
    std::fflush(stdout);
    root->DeleteIfIdle();
    return 0;
}

inline void WalkFiles(CEntry* folder, QByteArray* path, LineWriter* out)
{
    const int base = path->size();
    const int count = folder->GetChildCount();
    for (int i = 0; i < count; ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        const quint32 attributes = child->GetAttributes();
        AppendName(child, path);
        if (attributes & AttrDirectory) {
            path->push_back('/');
            WalkFiles(child, path, out);
        } else if (!(attributes & AttrDeleted)) {
            out->AddNumber(static_cast<unsigned long long>(child->GetId()));
            out->Add('\t');
            out->Add(*path);
            out->Add('\n');
        }
        path->resize(base);
    }
}

// Every live file below folder as "inode<tab>path".
inline void WalkFiles(CEntry* folder, const QByteArray& path, FILE* out)
{
    LineWriter writer(out);
    QByteArray at = path;
    at.reserve(4096);
    WalkFiles(folder, &at, &writer);
}

// Every entry below folder as "inode<tab>size<tab>path"; *files counts those
// that are no folders.
inline void WalkWithSizes(CEntry* folder, const QByteArray& path, FILE* out, int* files)
{
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        const QByteArray childPath = path + child->GetDisplayName().toUtf8();
        std::fprintf(out, "%llu\t%llu\t%s\n", static_cast<unsigned long long>(child->GetId()),
                     static_cast<unsigned long long>(child->GetTotalSize()), childPath.constData());
        if (child->GetAttributes() & AttrDirectory)
            WalkWithSizes(child, childPath + '/', out, files);
        else
            ++*files;
    }
}

// The child side that runs the volume scan job (full: the deleted-file
// search too) on a raw image holding one volume, then writes its entries with
// walk.
using EntryWalk = void (*)(CEntry* folder, const QByteArray& path, FILE* out);

// The volume scan job as the programs start it (full: the family's deep mode),
// run to its end; false when it did not start or a step failed.
inline bool RunScanJob(CVolume* volume, bool full = false)
{
    Thread_ScanVolume* job = Thread_ScanVolume::Create(volume, full, {}, QString(), false);
    if (!job)
        return false;
    // The job's events come to this thread: the loop turns while it runs.
    QObject::connect(job, &QThread::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    if (!job->isFinished())
        QCoreApplication::exec();
    job->wait();
    return job->GetFailedSteps() == 0;
}

inline int ScanImage(const QString& image, bool full = false, EntryWalk walk = WalkFiles)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    if (!device || device->GetVolumeCount() != 1)
        return 1;
    CVolume* volume = device->GetVolume(0);
    if (!RunScanJob(volume, full))
        return 2;
    walk(volume->GetRootEntry(), QByteArray(), stdout);
    std::fflush(stdout);
    root->DeleteIfIdle();
    return 0;
}

// The tree the listing benchmarks put on their volumes: 100 folders of 1,000
// small files, kListEntries entries in all.
constexpr int kListFolders = 100;
constexpr int kListFilesPerFolder = 1000;
constexpr int kListEntries = kListFolders * (kListFilesPerFolder + 1);

// folders folders named by folderName (a printf pattern of the folder's
// number) below root, each with filesPerFolder files named by fileName (of the
// file's number) that hold their number as text. Written with bare system
// calls: one process, no per-file Qt path or string formatting, which showed
// as most of the set-up on a loaded machine.
inline bool MakeTree(const QString& root, int folders, int filesPerFolder, const char* folderName,
                     const char* fileName)
{
    const QByteArray base = QFile::encodeName(root);
    if (!QDir().mkpath(root))
        return false;
    std::string path(base.constData(), size_t(base.size()));
    for (int f = 0; f < folders; ++f) {
        char folder[64];
        std::snprintf(folder, sizeof folder, folderName, f);
        path.resize(size_t(base.size()));
        path += folder;
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        const size_t at = path.size();
        for (int i = 0; i < filesPerFolder; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, fileName, i);
            path.resize(at);
            path += name;
            char text[16];
            const int length = std::snprintf(text, sizeof text, "%d", i);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            const bool written = ::write(fd, text, size_t(length)) == length;
            if (::close(fd) != 0 || !written)
                return false;
        }
    }
    return true;
}

inline bool MakeListTree(const QString& root)
{
    return MakeTree(root, kListFolders, kListFilesPerFolder, "/folder-%03d", "/file-%04d.dat");
}

// A QTemporaryDir template for the listing trees and their images: in memory
// where /dev/shm is, as writing and then removing 100,000 files on a disk
// file system mounted with discard took minutes of the set-up under load.
inline QString ListScratch(const char* name) { return ExtBench::ScratchTemplate(QLatin1String(name)); }

// The timings of paired rounds of this program started again with --list
// against a peer listing the same image: the first pair warms the page cache
// and is not counted; the order alternates so that neither side always runs
// after the other.
struct ListingRounds {
    std::vector<double> ours, theirs, ratios;
    qint64 ourLines = 0, theirLines = 0;
};

// runs counted pairs against peer with its arguments; false when a listing failed.
inline bool PairListings(const QString& image, const QString& peer, const QStringList& peerArgs, int runs,
                         ListingRounds* rounds)
{
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList ourArgs{QStringLiteral("--list"), image};
    for (int run = 0; run <= runs; ++run) {
        double a = -1, b = -1;
        if (run % 2 == 0) {
            a = TimeDrained(self, ourArgs, &rounds->ourLines);
            b = TimeDrained(peer, peerArgs, &rounds->theirLines);
        } else {
            b = TimeDrained(peer, peerArgs, &rounds->theirLines);
            a = TimeDrained(self, ourArgs, &rounds->ourLines);
        }
        if (a < 0 || b < 0)
            return false;
        if (run > 0) {
            rounds->ours.push_back(a);
            rounds->theirs.push_back(b);
            rounds->ratios.push_back(a / b);
        }
    }
    return true;
}

// The paired rounds against "fls -r -p" over the image; prints the BENCH line
// under name and returns the exit code. Both listings stay well under their
// goal, so five counted pairs do; min= and max= give the spread of their ratios.
inline int CompareListings(const char* name, const QString& fls, const QString& image, int runs = 5)
{
    ListingRounds r;
    if (!PairListings(image, fls, {QStringLiteral("-r"), QStringLiteral("-p"), image}, runs, &r)) {
        std::printf("BENCH %s failed=1 (a listing failed)\n", name);
        return 1;
    }
    // Both sides list more than the tree: fls its own virtual entries, we the
    // family's metadata files; at least the tree must be there.
    if (r.ourLines < kListEntries) {
        std::printf("BENCH %s failed=1 (listed %lld of %d entries)\n", name, static_cast<long long>(r.ourLines),
                    kListEntries);
        return 1;
    }
    std::printf("BENCH %s ratio_to_fls=%.2f min=%.2f max=%.2f ours_s=%.3f fls_s=%.3f entries=%lld fls_lines=%lld "
                "rounds=%d\n",
                name, Median(r.ratios), Min(r.ratios), Max(r.ratios), Median(r.ours), Median(r.theirs),
                static_cast<long long>(r.ourLines), static_cast<long long>(r.theirLines), runs);
    return 0;
}

}

// The gzip and bzip2 detectors against the formats' own tests of the same
// bytes: a 200 MB gzip file and a 100 MB bzip2 file, each planted between
// random bytes in an image file that is read once into the page cache. Ours
// runs the signature engine as the device scan does, through a reader over the
// image (pread): for gzip one call on the member's first sector, which follows
// the whole member; for bzip2 the sectors from the file's first on, handed in
// 1 MiB blocks until the walker reports the file. The peers are gzip -t and
// bzip2 -t on the file itself. Rounds take turns after a warm-up of ours;
// figures are medians. Both
// detectors must find their file with its exact size.
// Prints BENCH detect-gzip-200m ratio_to_gzip_t=<ours / gzip -t> (both
// inflate the whole member) and BENCH detect-bzip2-100m
// yardstick_ratio_to_bzip2_t=<ours / bzip2 -t>, a yardstick without a goal:
// bzip2 -t decodes every block, our walker only finds where they end.

#include "BenchSupport.h"

#include "Scan/FileTypes.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kRounds = 3;
// bzip2 -t takes half a minute and more, and the yardstick has no goal: one
// counted pair after the warm-up.
constexpr int kYardstickRounds = 1;
constexpr quint64 kGzipBytes = 200ull << 20;
constexpr quint64 kBzip2Bytes = 100ull << 20;
constexpr quint64 kMargin = 1ull << 20;

// Text of words drawn from a fixed vocabulary.
class Words {
public:
    Words()
    {
        for (int i = 0; i < 4096; ++i) {
            QByteArray w;
            const int length = 2 + int(Next() % 9);
            for (int j = 0; j < length; ++j)
                w.append(char('a' + Next() % 26));
            m_vocabulary.append(w);
        }
    }
    void Fill(QByteArray* block)
    {
        block->clear();
        while (block->size() < (1 << 20)) {
            block->append(m_vocabulary[int(Next() % 4096)]);
            block->append(Next() % 13 ? ' ' : '\n');
        }
    }

private:
    quint64 Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state >> 11;
    }
    quint64 m_state = 0x2545F4914F6CDD1Dull;
    QVector<QByteArray> m_vocabulary;
};

bool WriteRandom(QFile* file, quint64 bytes)
{
    QByteArray block(int(bytes), '\0');
    quint32 state = 99;
    for (int i = 0; i + 4 <= block.size(); i += 4) {
        state = state * 1664525u + 1013904223u;
        memcpy(block.data() + i, &state, 4);
    }
    return file->write(block) == block.size();
}

// A gzip file of at least the wanted size, written by zlib.
bool MakeGzip(const QString& path, quint64 wanted)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    Words words;
    QByteArray in, buffer(1 << 20, '\0');
    quint64 written = 0;
    bool last = false;
    while (!last) {
        words.Fill(&in);
        last = written >= wanted;
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = uInt(in.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = uInt(buffer.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            const qint64 produced = buffer.size() - qint64(z.avail_out);
            if (out.write(buffer.constData(), produced) != produced)
                return false;
            written += quint64(produced);
        } while (z.avail_out == 0 || (last && z.avail_in > 0));
    }
    deflateEnd(&z);
    return true;
}

// A bzip2 file of at least the wanted size: streams of bzip2 -9 over 64 MiB
// of words each, one after the other, as a parallel compressor writes them;
// as many streams are compressed at once as there are processors.
bool MakeBzip2(const QString& path, const QString& textPath, quint64 wanted)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    Words words;
    QByteArray in;
    const int batch = qMax(1, Bench::ProcessorCount());
    while (quint64(out.size()) < wanted) {
        std::vector<std::unique_ptr<QProcess>> compressors;
        for (int part = 0; part < batch; ++part) {
            const QString partText = textPath + QString::number(part);
            QFile text(partText);
            if (!text.open(QIODevice::WriteOnly))
                return false;
            for (int mib = 0; mib < 64; ++mib) {
                words.Fill(&in);
                if (text.write(in) != in.size())
                    return false;
            }
            text.close();
            compressors.push_back(std::make_unique<QProcess>());
            compressors.back()->setStandardOutputFile(partText + QStringLiteral(".bz2"));
            compressors.back()->start(Bench::Tool(QStringLiteral("bzip2")), {QStringLiteral("-9c"), partText});
        }
        bool ok = true;
        for (int part = 0; part < batch; ++part) {
            QProcess& bzip2 = *compressors[size_t(part)];
            ok = bzip2.waitForFinished(-1) && bzip2.exitStatus() == QProcess::NormalExit && bzip2.exitCode() == 0
                && ok;
            const QString partText = textPath + QString::number(part);
            QFile stream(partText + QStringLiteral(".bz2"));
            if (ok && quint64(out.size()) < wanted
                && (!stream.open(QIODevice::ReadOnly) || out.write(stream.readAll()) < 0))
                ok = false;
            stream.close();
            QFile::remove(partText);
            QFile::remove(partText + QStringLiteral(".bz2"));
        }
        if (!ok)
            return false;
    }
    return true;
}

// The file between random bytes: its first byte at kMargin.
bool MakeImage(const QString& image, const QString& file)
{
    QFile out(image), in(file);
    if (!out.open(QIODevice::WriteOnly) || !in.open(QIODevice::ReadOnly) || !WriteRandom(&out, kMargin))
        return false;
    while (!in.atEnd())
        if (out.write(in.read(1 << 20)) < 0)
            return false;
    return WriteRandom(&out, kMargin);
}

struct ImageReader : FileTypesBase {
    int fd = -1;
    quint64 size = 0;
    quint64 foundSize = 0;
    bool Read(quint64 offset, quint32 length, char* buffer, bool* failed) override
    {
        *failed = offset + length > size || pread(fd, buffer, length, off_t(offset)) != ssize_t(length);
        return true;
    }
    void ReportFile(unsigned, quint64, quint64 fileSize, const quint64*, const QString&, const QDateTime&) override
    {
        foundSize = fileSize;
    }
};

// Seconds of our detector over the planted file; foundSize what it reported.
double Detect(const QString& image, int type, bool wholeWalk, quint64* foundSize)
{
    ImageReader reader;
    reader.fd = open(QFile::encodeName(image).constData(), O_RDONLY);
    reader.size = quint64(QFileInfo(image).size());
    const auto start = std::chrono::steady_clock::now();
    FileTypes engine(KernelEdition::Editor);
    engine.BeginScan(&reader, reader.size, 512, {type});
    const quint64 first = kMargin / 512;
    if (!wholeWalk) {
        char sector[512];
        bool failed = false;
        reader.Read(kMargin, 512, sector, &failed);
        engine.ScanSector(first, sector);
    } else {
        std::vector<char> block(1 << 20);
        for (quint64 at = kMargin; at < reader.size && reader.foundSize == 0; at += block.size()) {
            const quint64 length = qMin<quint64>(block.size(), reader.size - at);
            if (pread(reader.fd, block.data(), length, off_t(at)) != ssize_t(length))
                break;
            engine.ScanSectors(at / 512, block.data(), length / 512, 512);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(reader.fd);
    *foundSize = reader.foundSize;
    return seconds;
}

bool Measure(const char* name, const char* figure, const QString& tool, const QString& file, const QString& image,
             int type, bool wholeWalk, int rounds)
{
    const quint64 size = quint64(QFileInfo(file).size());
    Bench::WarmCache(image);
    Bench::WarmCache(file);
    std::vector<double> ours, peers;
    for (int round = 0; round <= rounds; ++round) {
        quint64 found = 0;
        double mine = 0;
        Bench::Run peer;
        // The warm-up round runs ours alone: both files are in the page
        // cache already, all that a first run of the peer would settle.
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn + round) % 2 == 0)
                mine = Detect(image, type, wholeWalk, &found);
            else if (round > 0)
                peer = Bench::RunProcess(tool, {QStringLiteral("-t"), file});
            else
                peer.ok = true;
        }
        if (found != size || !peer.ok) {
            fprintf(stderr, "bench_archive_detect: %s: found %llu of %llu bytes, peer %s\n", name,
                    static_cast<unsigned long long>(found), static_cast<unsigned long long>(size),
                    peer.ok ? "passed" : "failed");
            return false;
        }
        if (round == 0)
            continue; // the first round only settles the caches
        ours.push_back(mine);
        peers.push_back(peer.seconds);
    }
    const double our = Bench::Median(ours), their = Bench::Median(peers);
    printf("BENCH %s %s=%.2f ours_s=%.3f %s_t_s=%.3f file_mb=%.1f rounds=%d\n", name, figure, our / their, our,
           qPrintable(QFileInfo(tool).fileName()), their, double(size) / 1e6, rounds);
    fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString gzip = Bench::Tool(QStringLiteral("gzip")), bzip2 = Bench::Tool(QStringLiteral("bzip2"));
    if (gzip.isEmpty() || bzip2.isEmpty()) {
        fprintf(stderr, "bench_archive_detect: gzip and bzip2 are needed as the peers\n");
        return 1;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString gz = dir.filePath(QStringLiteral("words.gz")), gzImage = dir.filePath(QStringLiteral("gz.img"));
    if (!MakeGzip(gz, kGzipBytes) || !MakeImage(gzImage, gz)) {
        fprintf(stderr, "bench_archive_detect: the gzip image could not be made\n");
        return 1;
    }
    bool ok = Measure("detect-gzip-200m", "ratio_to_gzip_t", gzip, gz, gzImage, 87, false, kRounds);
    QFile::remove(gzImage);
    QFile::remove(gz);
    const QString bz = dir.filePath(QStringLiteral("words.bz2")), bzImage = dir.filePath(QStringLiteral("bz.img"));
    if (!MakeBzip2(bz, dir.filePath(QStringLiteral("words.txt")), kBzip2Bytes) || !MakeImage(bzImage, bz)) {
        fprintf(stderr, "bench_archive_detect: the bzip2 image could not be made\n");
        return 1;
    }
    // bzip2 -t undoes every block's transform and checks its CRC; our walker
    // only follows the coded symbols to the block's end, and no tool does
    // only that: the figure shows the scale and has no goal.
    ok = Measure("detect-bzip2-100m", "yardstick_ratio_to_bzip2_t", bzip2, bz, bzImage, 141, true,
                 kYardstickRounds) && ok;
    return ok ? 0 : 1;
}

// Properties of 1,000 mixed media files: pictures, camera raw, audio and
// video, copied in turn from the tests' fixtures, each under a name of its
// own. Ours (this program started with --read) reads every file's properties
// through the parser row of its extension, one reader over the file, as the
// property view does; the peer is `exiftool -fast -j` over the same folder.
// Both are whole processes timed alike, from fork to exit; the order turns
// each round; figures are medians. Every copy must give as many properties
// as its fixture.
// Prints BENCH properties-media-1k ratio_to_exiftool=<ours / exiftool>.

#include "BenchSupport.h"

#include "Scan/FileProperties.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kFiles = 1000;
// Ours takes a fourteenth of exiftool's time and less: three counted rounds
// after the warm-up, their spread in min= and max=.
constexpr int kRounds = 3;

// Under the fixtures folder, with the parser row of the kind.
const struct {
    const char* path;
    int row;
} kFixtures[] = {
    {"images/gradient.bmp", 0}, {"images/plain.gif", 35},    {"images/palette.pcx", 48},
    {"images/raw.psd", 41},     {"images/exif-thumbnail.jpg", 4}, {"raw/camera.cr2", 21},
    {"raw/camera.nef", 21},     {"raw/camera.mrw", 10},      {"raw/camera.raf", 17},
    {"raw/camera.x3f", 23},     {"raw/camera.crw", 1},       {"raw/clip.r3d", 16},
    {"audio/tagged.mp3", 8},    {"audio/tone.flac", 45},     {"audio/tone.ogg", 38},
    {"audio/tone.ape", 37},     {"audio/tone.aifc", 40},     {"audio/tone.au", 42},
    {"video/clip.asf", 25},     {"video/clip.wmv", 25},      {"video/clip.mov", 7},
    {"video/brand-m4a.mp4", 7}, {"video/clip.flv", 49},      {"video/clip.rm", 36},
};

int RowOf(const QString& name)
{
    const QString suffix = QFileInfo(name).suffix();
    for (const auto& f : kFixtures)
        if (QFileInfo(QLatin1String(f.path)).suffix() == suffix)
            return f.row;
    return -1;
}

class FileReader : public FileTypesBase {
public:
    explicit FileReader(QFile* file) : m_file(file) {}
    bool Read(quint64 offset, quint32 length, char* buffer, bool* failed) override
    {
        *failed = offset + length > quint64(m_file->size());
        if (*failed)
            return true;
        return m_file->seek(qint64(offset)) && m_file->read(buffer, length) == qint64(length);
    }

private:
    QFile* m_file;
};

int PropertiesOf(const QString& path, int row)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    FileReader reader(&file);
    QStringList names;
    QVector<QVariant> values;
    GetFileTypeProperties(quint64(file.size()), &reader, {row}, &names, &values);
    return names.size();
}

int ReadAll(const QString& folder)
{
    int files = 0, properties = 0;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        const int count = PropertiesOf(folder + QLatin1Char('/') + name, RowOf(name));
        if (count < 0)
            return 1;
        ++files;
        properties += count;
    }
    printf("files %d properties %d\n", files, properties);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--read"))
        return ReadAll(args.at(2));

    const QString exiftool = Bench::Tool(QStringLiteral("exiftool"));
    if (exiftool.isEmpty()) {
        fprintf(stderr, "bench_properties_media: exiftool is needed\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("media"));
    if (!dir.isValid() || !QDir().mkpath(folder))
        return 1;
    // The properties the copies must give in all: each fixture's own count.
    int expected = 0;
    const int kinds = int(sizeof kFixtures / sizeof kFixtures[0]);
    for (int i = 0; i < kFiles; ++i) {
        const auto& f = kFixtures[i % kinds];
        const QString source = QStringLiteral(FIXTURES "/") + QLatin1String(f.path);
        const QString copy = folder + QStringLiteral("/file%1.").arg(i, 4, 10, QLatin1Char('0'))
                             + QFileInfo(source).suffix();
        if (!QFile::copy(source, copy)) {
            fprintf(stderr, "bench_properties_media: could not copy %s\n", f.path);
            return 1;
        }
        expected += PropertiesOf(source, f.row);
    }

    const QString self = app.applicationFilePath();
    const QString output = dir.filePath(QStringLiteral("read.out"));
    const QStringList peerArgs{QStringLiteral("-fast"), QStringLiteral("-j"), QStringLiteral("-q"), folder};
    std::vector<double> ratio, ours, peer;
    int properties = 0;
    for (int round = -1; round < kRounds; ++round) {
        Bench::Run a, b;
        if (round % 2 == 0) {
            a = Bench::RunProcess(self, {QStringLiteral("--read"), folder}, output);
            b = Bench::RunProcess(exiftool, peerArgs, dir.filePath(QStringLiteral("exiftool.json")));
        } else {
            b = Bench::RunProcess(exiftool, peerArgs, dir.filePath(QStringLiteral("exiftool.json")));
            a = Bench::RunProcess(self, {QStringLiteral("--read"), folder}, output);
        }
        QFile result(output);
        if (!a.ok || !b.ok || !result.open(QIODevice::ReadOnly)) {
            fprintf(stderr, "bench_properties_media: a run failed\n");
            return 1;
        }
        const QList<QByteArray> f = result.readAll().trimmed().split(' ');
        properties = f.value(3).toInt();
        if (round < 0)
            continue;
        ratio.push_back(a.seconds / b.seconds);
        ours.push_back(a.seconds);
        peer.push_back(b.seconds);
    }
    printf("BENCH properties-media-1k ratio_to_exiftool=%.3f min=%.3f max=%.3f files=%d kinds=%d properties=%d "
           "expected=%d our_process_s=%.3f exiftool_s=%.3f rounds=%d\n",
           Bench::Median(ratio), Bench::Min(ratio), Bench::Max(ratio), kFiles, kinds, properties, expected, Bench::Median(ours), Bench::Median(peer),
           kRounds);
    return properties == expected && expected > 0 ? 0 : 1;
}

// Properties of 1,000 JPEG files with EXIF: imagemagick makes a photo,
// exiftool writes its tags, and 1,000 copies each get a name of their own in
// the EXIF block. Ours (this program started with --read) reads every file's
// properties through the JPEG row as the property view does, one reader over
// the file; the peer is `exiftool -fast -j` over the same folder. Both are
// whole processes timed alike, from fork to exit; the order turns each round;
// figures are medians. Every file must give its own name.
// Prints BENCH properties-jpeg-1k ratio_to_exiftool=<ours / exiftool>.

#include "BenchSupport.h"

#include "Scan/FileProperties.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kFiles = 1000;
// Ours takes a fourteenth of exiftool's time and less: three counted rounds
// after the warm-up, their spread in min= and max=.
constexpr int kRounds = 3;
constexpr int kJpgRow = 4;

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

int ReadAll(const QString& folder)
{
    int named = 0, properties = 0;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        FileReader reader(&file);
        QStringList names;
        QVector<QVariant> values;
        GetFileTypeProperties(quint64(file.size()), &reader, {kJpgRow}, &names, &values);
        properties += names.size();
        const int at = names.indexOf(QStringLiteral("File Name"));
        if (at >= 0 && values[at].toString() + QStringLiteral(".jpg") == name)
            ++named;
    }
    printf("named %d properties %d\n", named, properties);
    return 0;
}

bool Run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--read"))
        return ReadAll(args.at(2));

    const QString exiftool = Bench::Tool(QStringLiteral("exiftool"));
    const QString convert = Bench::Tool(QStringLiteral("convert"));
    if (exiftool.isEmpty() || convert.isEmpty()) {
        fprintf(stderr, "bench_properties_jpeg: exiftool and imagemagick's convert are needed\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("base.jpg"));
    const QString folder = dir.filePath(QStringLiteral("photos"));
    if (!dir.isValid() || !QDir().mkpath(folder)
        || !Run(convert, {QStringLiteral("-size"), QStringLiteral("640x480"), QStringLiteral("plasma:"),
                          QStringLiteral("-quality"), QStringLiteral("85"), base})
        || !Run(exiftool, {QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-Make=Maker"),
                           QStringLiteral("-Model=Model X"), QStringLiteral("-Artist=Ann Lee"),
                           QStringLiteral("-Software=Soft 2"), QStringLiteral("-Copyright=(c) Ann"),
                           QStringLiteral("-DateTimeOriginal=2019:05:01 10:20:30"),
                           QStringLiteral("-CreateDate=2020:01:02 03:04:05"),
                           QStringLiteral("-ModifyDate=2021:02:03 04:05:06"),
                           QStringLiteral("-OriginalRawFileName=IMG_00000"), QStringLiteral("-Comment=bench"), base})) {
        fprintf(stderr, "bench_properties_jpeg: could not make the photo\n");
        return 1;
    }
    QFile in(base);
    if (!in.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray photo = in.readAll();
    const int nameAt = photo.indexOf("IMG_00000");
    if (nameAt < 0)
        return 1;
    for (int i = 0; i < kFiles; ++i) {
        QByteArray copy = photo;
        const QByteArray name = "IMG_" + QByteArray::number(i).rightJustified(5, '0');
        copy.replace(nameAt, name.size(), name);
        QFile out(folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".jpg"));
        if (!out.open(QIODevice::WriteOnly) || out.write(copy) != copy.size())
            return 1;
    }

    const QString self = app.applicationFilePath();
    const QString output = dir.filePath(QStringLiteral("read.out"));
    const QStringList peerArgs{QStringLiteral("-fast"), QStringLiteral("-j"), QStringLiteral("-q"), folder};
    std::vector<double> ratio, ours, peer;
    int named = 0;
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
            fprintf(stderr, "bench_properties_jpeg: a run failed\n");
            return 1;
        }
        const QList<QByteArray> f = result.readAll().trimmed().split(' ');
        named = f.value(1).toInt();
        if (round < 0)
            continue;
        ratio.push_back(a.seconds / b.seconds);
        ours.push_back(a.seconds);
        peer.push_back(b.seconds);
    }
    printf("BENCH properties-jpeg-1k ratio_to_exiftool=%.3f min=%.3f max=%.3f named=%d files=%d our_process_s=%.3f "
           "exiftool_s=%.3f rounds=%d\n",
           Bench::Median(ratio), Bench::Min(ratio), Bench::Max(ratio), named, kFiles, Bench::Median(ours), Bench::Median(peer), kRounds);
    return named == kFiles ? 0 : 1;
}

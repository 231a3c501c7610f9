// The device scan with the image types selected, over real files: the
// fixtures that imagemagick and ffmpeg wrote (tests/fixtures/images, made by
// make_image_fixtures.sh) planted at known sectors of a raw image of random
// bytes and in a FAT image's free space, and DFTT's JPEG search image. Found
// offsets and sizes must be the planted ones, agree with photorec's report
// where photorec finds the file whole, and read back as pictures for identify.

#include "ScanDeviceSupport.h"

#include "CEntry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace ScanTest;

namespace {

// How photorec's report sees a planted file: the same offset and size, or not
// so (another size, or no file there).
enum Peer { Same, Differs };

const struct PlantedKind {
    const char* file;
    int type;   // catalogue index
    Peer peer;
    bool picture; // identify reads it
} kKinds[] = {
    {"gradient.bmp", 0, Same, true},
    {"truecolor.pcx", 1, Differs, true},   // photorec runs on past the end
    {"palette.pcx", 1, Differs, true},     // photorec finds none
    {"baseline.jpg", 2, Same, true},
    {"progressive.jpg", 2, Same, true},
    {"exif-thumbnail.jpg", 2, Same, true},
    {"two-sizes.ico", 3, Same, true},
    {"old.gif", 5, Same, true},
    {"plain.gif", 5, Same, true},
    {"gradient.png", 6, Same, true},
    {"two-frames.mng", 7, Same, true},
    {"raw.psd", 107, Differs, true},       // photorec runs on past the end
    {"rle.psd", 107, Differs, true},
    {"plain.swf", 108, Same, false},
    {"compressed.swf", 108, Differs, false}, // photorec gives the inflated length
    {"scene.c4d", 121, Differs, false},      // photorec runs on past the end
    {"codestream.j2c", 129, Differs, true},  // photorec has no such family
};

const QVector<int> kImageTypes{0, 1, 2, 3, 5, 6, 7, 107, 108, 121, 129};

QByteArray Fixture(const char* name)
{
    QFile file(QStringLiteral(TEST_SOURCE_DIR "/fixtures/images/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Hit {
    quint64 sector, size;
    int type;
    bool operator<(const Hit& o) const { return sector < o.sector; }
    bool operator==(const Hit& o) const { return sector == o.sector && size == o.size && type == o.type; }
};

std::ostream& operator<<(std::ostream& os, const Hit& h)
{
    return os << "{sector " << h.sector << ", size " << h.size << ", type " << h.type << "}";
}

// Scans the bytes as a disk with the image types selected; the hits in sector order.
QVector<Hit> ScanBytes(const QByteArray& bytes, QVector<QByteArray>* contents = nullptr)
{
    ScanDisk disk(quint64(bytes.size()) / 512);
    disk.image->data = bytes;
    std::unique_ptr<CScanner> scanner(new CScanner(disk.device, {0}, {disk.device->GetTotalSectors()}, {}, false,
                                                   false, nullptr, kImageTypes, QString(), false));
    const ScanRun run = RunScan(disk, scanner.get());
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.actions.isEmpty());
    QVector<Hit> hits;
    for (unsigned i = 0; i < scanner->GetFoundFileCount(); ++i) {
        quint64 sector = 0;
        int type = -1;
        CEntry* file = scanner->GetFoundFile(i, &sector, &type);
        hits.append({sector, file->GetTotalSize(), type});
    }
    std::sort(hits.begin(), hits.end());
    if (contents)
        for (const Hit& h : hits)
            contents->append(bytes.mid(int(h.sector * 512), int(h.size)));
    return hits;
}

bool RunTool(const QString& program, const QStringList& args, QByteArray* output = nullptr,
             const QString& folder = QString())
{
    QProcess process;
    // photorec leaves its log in the folder it runs in.
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return false;
    if (output)
        *output = process.readAll();
    return process.exitCode() == 0;
}

bool HasTool(const char* name)
{
    return !QStandardPaths::findExecutable(QLatin1String(name), {QStringLiteral("/usr/bin"), QStringLiteral("/bin"),
                                                                  QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                .isEmpty();
}

// photorec over the image with the same families: start sector -> file size.
QMap<quint64, quint64> Photorec(const QString& image, const QString& dir)
{
    QMap<quint64, quint64> files;
    const QString out = dir + QStringLiteral("/rec");
    RunTool(QStringLiteral("photorec"),
        {QStringLiteral("/log"), QStringLiteral("/d"), out, QStringLiteral("/cmd"), image,
         QStringLiteral("partition_none,fileopt,everything,disable,jpg,enable,png,enable,gif,enable,bmp,enable,"
                        "ico,enable,pcx,enable,psd,enable,swf,enable,c4d,enable,blocksize,512,search")},
            nullptr, dir);
    QFile report(out + QStringLiteral(".1/report.xml"));
    if (!report.open(QIODevice::ReadOnly))
        return files;
    const QString xml = QString::fromUtf8(report.readAll());
    QRegularExpression object(QStringLiteral("<fileobject>.*?<filesize>(\\d+)</filesize>.*?img_offset='(\\d+)'"),
                              QRegularExpression::DotMatchesEverythingOption);
    for (auto it = object.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        files.insert(m.captured(2).toULongLong() / 512, m.captured(1).toULongLong());
    }
    return files;
}

// identify reads every found picture as the type it was found as.
void ExpectPictures(const QVector<Hit>& hits, const QVector<QByteArray>& contents, const QString& dir)
{
    for (int i = 0; i < hits.size(); ++i) {
        const char* extension = nullptr;
        for (const auto& k : kKinds)
            if (k.type == hits[i].type && k.picture)
                extension = strrchr(k.file, '.') + 1;
        if (!extension)
            continue;
        const QString path = QStringLiteral("%1/found%2.%3").arg(dir).arg(i).arg(QLatin1String(extension));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents[i]);
        file.close();
        QByteArray output;
        EXPECT_TRUE(RunTool(QStringLiteral("identify"), {QStringLiteral("-regard-warnings"), path}, &output))
            << hits[i] << output.constData();
    }
}

} // namespace

// Every kind at a known sector of random bytes, the compressed Flash file in
// the image's last sectors: found exactly, as photorec finds those it knows
// whole, and readable by identify.
TEST(ImageScanImages, PlantedInRawBytes)
{
    const int kBytes = 8 * 1024 * 1024;
    QByteArray image(kBytes, '\0');
    quint32 state = 2024;
    for (int i = 0; i < kBytes; i += 4) {
        state = state * 1664525u + 1013904223u;
        memcpy(image.data() + i, &state, 4);
    }
    QVector<Hit> planted;
    quint64 sector = 64;
    for (const auto& kind : kKinds) {
        const QByteArray data = Fixture(kind.file);
        ASSERT_FALSE(data.isEmpty()) << kind.file;
        quint64 at = sector;
        if (QLatin1String(kind.file) == QLatin1String("compressed.swf"))
            at = quint64(kBytes) / 512 - quint64(data.size() + 511) / 512;
        else
            sector += quint64(data.size() + 511) / 512 + 29;
        // The rest of the last sector is zero, as a file's slack usually is.
        const int end = int(at * 512) + data.size();
        image.replace(int(at * 512), data.size(), data);
        image.replace(end, (512 - end % 512) % 512, QByteArray((512 - end % 512) % 512, '\0'));
        planted.append({at, quint64(data.size()), kind.type});
    }
    std::sort(planted.begin(), planted.end());
    QVector<QByteArray> contents;
    const QVector<Hit> hits = ScanBytes(image, &contents);
    EXPECT_EQ(hits, planted);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    if (HasTool("identify"))
        ExpectPictures(hits, contents, dir.path());
    if (!HasTool("photorec"))
        GTEST_SKIP() << "photorec (package testdisk) is not installed: the peer comparison is skipped";
    const QString path = dir.filePath(QStringLiteral("planted.img"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    const QMap<quint64, quint64> peer = Photorec(path, dir.path());
    for (const auto& kind : kKinds) {
        if (kind.peer != Same)
            continue;
        const auto hit = std::find_if(planted.begin(), planted.end(), [&](const Hit& h) {
            return Fixture(kind.file).size() == int(h.size) && h.type == kind.type;
        });
        ASSERT_NE(hit, planted.end());
        EXPECT_EQ(peer.value(hit->sector), hit->size) << kind.file;
    }
}

// Files copied into a FAT image and deleted again: found where the file
// system had put them, with their sizes.
TEST(ImageScanImages, DeletedFromFatFreeSpace)
{
    if (!HasTool("mkfs.fat") || !HasTool("mcopy") || !HasTool("mshowfat"))
        GTEST_SKIP() << "dosfstools and mtools are needed to make the FAT image";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString image = dir.filePath(QStringLiteral("fat.img"));
    ASSERT_TRUE(RunTool(QStringLiteral("mkfs.fat"), {QStringLiteral("-C"), QStringLiteral("-s"), QStringLiteral("2"),
                                                 image, QStringLiteral("4096")}));
    const QString fixtures = QStringLiteral(TEST_SOURCE_DIR "/fixtures/images/");
    QFile boot(image);
    ASSERT_TRUE(boot.open(QIODevice::ReadOnly));
    const QByteArray head = boot.read(512);
    boot.close();
    const auto u16 = [&](int at) { return quint32(quint8(head[at])) | (quint32(quint8(head[at + 1])) << 8); };
    const quint32 reserved = u16(14), fats = quint8(head[16]), rootEntries = u16(17), fatSectors = u16(22);
    const quint32 perCluster = quint8(head[13]);
    const quint64 dataStart = reserved + fats * fatSectors + (rootEntries * 32 + 511) / 512;

    QVector<Hit> planted;
    QStringList names;
    for (const auto& kind : kKinds) {
        const QString name = QLatin1String(kind.file);
        ASSERT_TRUE(RunTool(QStringLiteral("mcopy"), {QStringLiteral("-i"), image, fixtures + name,
                                                  QStringLiteral("::/") + name}));
        QByteArray chain;
        ASSERT_TRUE(
            RunTool(QStringLiteral("mshowfat"), {QStringLiteral("-i"), image, QStringLiteral("::/") + name}, &chain));
        // "::/name <first-last> ...": the files of a fresh volume are contiguous.
        const auto m = QRegularExpression(QStringLiteral("<(\\d+)")).match(QString::fromLatin1(chain));
        ASSERT_TRUE(m.hasMatch()) << chain.constData();
        const quint64 cluster = m.captured(1).toULongLong();
        planted.append({dataStart + (cluster - 2) * perCluster, quint64(Fixture(kind.file).size()), kind.type});
        names << QStringLiteral("::/") + name;
    }
    ASSERT_TRUE(RunTool(QStringLiteral("mdel"), QStringList{QStringLiteral("-i"), image} + names));
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::sort(planted.begin(), planted.end());
    EXPECT_EQ(ScanBytes(file.readAll()), planted);
}

// DFTT's JPEG search image: the pictures that start a sector of the NTFS
// volume are found whole, the decoys are not.
TEST(ImageScanImages, DfttJpegSearch)
{
    const QString zip = QStringLiteral(TEST_SHARED_DIR "/testdata/public/dftt/8-jpeg-search.zip");
    if (!QFile::exists(zip))
        GTEST_SKIP() << "../shared/testdata/public/dftt is absent: DFTT #8 is not checked";
    if (!HasTool("unzip"))
        GTEST_SKIP() << "unzip is needed to open DFTT #8";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray image;
    ASSERT_TRUE(RunTool(QStringLiteral("unzip"),
                        {QStringLiteral("-p"), zip, QStringLiteral("8-jpeg-search/8-jpeg-search.dd")},
                    &image));
    ASSERT_EQ(image.size(), 10289152);

    // The answer sheet's MD5s, and where each picture begins when it begins a
    // sector (cluster size 512). The rest are decoys or lie inside other
    // files, not at a sector's start.
    const struct {
        const char* name;
        const char* md5;
        quint64 sector; // 0: not found
        bool whole;     // the found bytes are the file
    } sheet[] = {
        {"alloc/file1.jpg", "75b8d00568815a36c3809b46fc84ba6d", 530, true},
        {"alloc/file2.dat", "de5d83153339931371719f4e5c924eba", 10056, true},
        {"invalid/file3.jpg", "1ba4e91591f0541eda255ee26f7533bc", 0, false},
        {"invalid/file4.jpg", "c8de721102617158e8492121bdad3711", 0, false},
        {"invalid/file5.rtf", "86f14fc525648c39d878829f288c0543", 0, false},
        {"del1/file6.jpg", "afd55222024a4e22f7f5a3a665320763", 1705, true},
        {"del2/file7.hmm", "0c452c5800fcfa7c66027ae89c4f068a", 1066, true},
        {"file8.jpg in archive/file8.zip", "f9956284a89156ef6967b49eced9d1b1", 0, false},
        {"file9.jpg in archive/file9.boo", "c5a6917669c77d20f30ecb39d389eb7d", 0, false},
        {"file10.jpg in archive/file10.tar.gz", "c476a66ccdc2796b4f6f8e27273dd788", 0, false},
        {"misc/file11.dat", "f407ab92da959c7ab03292cfe596a99d", 0, false},
        {"misc/file12.doc", "61c0b55639e52d1ce82aba834ada2bab", 0, false},
        // Its clusters are in two runs: the carve from its first sector runs on
        // over other data to the next end marker.
        {"misc/file13.dll:here", "9b787e63e3b64562730c5aecaab1e1f8", 6688, false},
    };
    QVector<QByteArray> contents;
    const QVector<Hit> hits = ScanBytes(image, &contents);
    QMap<quint64, QByteArray> found;
    for (int i = 0; i < hits.size(); ++i)
        found.insert(hits[i].sector, QCryptographicHash::hash(contents[i], QCryptographicHash::Md5).toHex());
    int expected = 0;
    for (const auto& row : sheet) {
        bool atStart = false;
        for (auto it = found.begin(); it != found.end(); ++it)
            atStart = atStart || (it.value() == row.md5);
        EXPECT_EQ(atStart, row.whole) << row.name;
        if (row.sector == 0)
            continue;
        ++expected;
        ASSERT_TRUE(found.contains(row.sector)) << row.name;
        EXPECT_EQ(found.value(row.sector) == row.md5, row.whole) << row.name;
    }
    EXPECT_EQ(found.size(), expected);
}

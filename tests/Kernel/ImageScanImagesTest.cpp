// The device scan with the image types selected, over real files: the
// fixtures that imagemagick and ffmpeg wrote (tests/fixtures/images, made by
// make_image_fixtures.sh) planted at known sectors of a raw image of random
// bytes and in a FAT image's free space, and DFTT's JPEG search image. Found
// offsets and sizes must be the planted ones, agree with photorec's report
// where photorec finds the file whole, and read back as pictures for identify.

#include "PlantedScanSupport.h"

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
using PlantedScan::HasTool;
using PlantedScan::Hit;
using PlantedScan::RunTool;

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

// Scans the bytes as a disk with the image types selected; the hits in sector order.
QVector<Hit> ScanBytes(const QByteArray& bytes, QVector<QByteArray>* contents = nullptr)
{
    return PlantedScan::ScanBytes(bytes, kImageTypes, contents);
}

// photorec over the image with the same families: start sector -> file size.
QMap<quint64, quint64> Photorec(const QString& image, const QString& dir)
{
    return PlantedScan::Photorec(image, dir, QStringLiteral("jpg,png,gif,bmp,ico,pcx,psd,swf,c4d"));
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
    TOOLKIT_REQUIRE_TOOL("identify", "imagemagick");
    ExpectPictures(hits, contents, dir.path());
    TOOLKIT_REQUIRE_TOOL("photorec", "testdisk");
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
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("mcopy", "mtools");
    TOOLKIT_REQUIRE_TOOL("mshowfat", "mtools");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QVector<QPair<QString, QByteArray>> files;
    for (const auto& kind : kKinds)
        files.append({QLatin1String(kind.file), Fixture(kind.file)});
    QByteArray image;
    QVector<quint64> sectors;
    ASSERT_TRUE(PlantedScan::DeletedFromFat(dir.path(), files, 4096, &image, &sectors));
    QVector<Hit> planted;
    for (int i = 0; i < files.size(); ++i)
        planted.append({sectors[i], quint64(files[i].second.size()), kKinds[i].type});
    std::sort(planted.begin(), planted.end());
    EXPECT_EQ(ScanBytes(image), planted);
}

// DFTT's JPEG search image: the pictures that start a sector of the NTFS
// volume are found whole, the decoys are not.
TEST(ImageScanImages, DfttJpegSearch)
{
    const QString zip = QStringLiteral(TEST_SHARED_DIR "/testdata/public/dftt/8-jpeg-search.zip");
    if (!QFile::exists(zip))
        GTEST_SKIP() << "../shared/testdata/public/dftt is absent: DFTT #8 is not checked";
    TOOLKIT_REQUIRE_TOOL("unzip", "unzip");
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

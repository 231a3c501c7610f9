// FAT images of the public tool-testing sets against their answer sheets:
// deleted files and folders made by another system (#6) and label records
// that own clusters (#9).

#include "FatTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace FatTest;

namespace {

// The image inside a zip of the public set, unpacked into dir; empty when the
// set or unzip is missing (the caller skips).
QString Unpacked(const QTemporaryDir& dir, const char* zip, const char* image)
{
    const QString source = TestUtil::SharedTestDataDir() + QStringLiteral("/dftt/") + QLatin1String(zip);
    if (!QFileInfo::exists(source))
        return QString();
    if (FsFixtures::RunTool(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), source,
                                                      QStringLiteral("-d"), dir.path()})
            .isNull())
        return QString();
    const QString path = dir.path() + QLatin1Char('/') + QLatin1String(image);
    return QFileInfo::exists(path) ? path : QString();
}

#define REQUIRE_PUBLIC_IMAGE(path, dir, zip, image)                                                                  \
    TOOLKIT_REQUIRE_TOOL("unzip", "unzip");                                                                         \
    if (TestUtil::SharedTestDataDir().isEmpty())                                                                    \
        GTEST_SKIP() << "the public test images (../shared/testdata/public) are not here";                          \
    const QString path = Unpacked(dir, zip, image);                                                                 \
    ASSERT_FALSE(path.isEmpty()) << zip << " did not unpack"

struct Expected {
    const char* path;
    quint64 size;
    const char* md5;
};

} // namespace

// The answer sheet's names (short names that their system wrote in lower case)
// and MD5s for the files in one piece. A deleted file's clusters
// are taken as contiguous, so the fragmented ones read as the sheet's "tool did
// not notice the fragments" MD5s: the next free clusters, never a live file's.
TEST(FatPublicImages, UndeleteImage)
{
    UtcZone utc;
    QTemporaryDir dir;
    REQUIRE_PUBLIC_IMAGE(path, dir, "6-undel-fat.zip", "6-undel-fat/6-fat-undel.dd");
    CRoot* root = new CRoot;
    CVolumeFAT* volume = FatVolumeOf(Disk::OpenImage(root, path));
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->GetFatBits(), 16);
    EXPECT_EQ(volume->GetLabel(), QStringLiteral("FAT_REC_1"));
    const Expected files[] = {
        {"_ing.dat", 780, "59b20779f69ff9f0ac5fcd2c38835a79"},
        {"_ult1.dat", 3801, "ffd27bd782bdce67750b6b9ee069d2ef"},
        {"_ir1/mult2.dat", 1715, "59cf0e9cd107bc1e75afb7374f6e05bb"},
        {"_rag1.dat", 1584, "c4f3b9a0f17d464f4fc61b94ecf6cc21"},
        {"_rag2.dat", 3873, "965370acfa85aa7e26ab04bbd45cdcae"},
        {"_ir1/dir2/frag3.dat", 2027, "a7a14ac62f79fdea4056ed5e8bcf97ef"},
    };
    for (const Expected& file : files) {
        SCOPED_TRACE(file.path);
        CEntry* entry = FindPath(volume, QString::fromLatin1(file.path));
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->GetAttributes() & AttrDeleted);
        EXPECT_EQ(entry->GetTotalSize(), file.size);
        bool ok = false;
        EXPECT_EQ(Md5(ReadAll(entry, &ok)), QByteArray(file.md5));
        EXPECT_TRUE(ok);
    }
    root->DeleteIfIdle();
}

// Label records that own clusters are files to this reader: their data read
// as the sheet says, and the boot sector's label names the volume.
TEST(FatPublicImages, LabelRecordsWithClusters)
{
    QTemporaryDir dir;
    REQUIRE_PUBLIC_IMAGE(path, dir, "9-fat-label.zip", "9-fat-label/9-fat-label.dd");
    CRoot* root = new CRoot;
    CVolumeFAT* volume = FatVolumeOf(Disk::OpenImage(root, path));
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->GetLabel(), QStringLiteral("LABEL1"));
    const Expected files[] = {
        {"LABEL2", 0, "8071eeaa52cd372a9bbb093e348e605c"},
        {"dir1/FILE2   DLL", 0, "8aeca328aa6fbb7d2ec01f8c2f3e4bbd"},
    };
    for (const Expected& file : files) {
        SCOPED_TRACE(file.path);
        CEntry* entry = FindPath(volume, QString::fromLatin1(file.path));
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->GetAttributes() & AttrVolume);
        EXPECT_EQ(Md5(ReadAll(entry)), QByteArray(file.md5));
    }
    root->DeleteIfIdle();
}

// DetectFileSystem on images made by real tools, against blkid's verdict on
// the same files.

#include "FileSystemFixtures.h"

#include "FileSystemRecognition.h"
#include "KernelEnums.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

// The places where the families keep their first structure; the kernel probes
// the same ones.
const qint64 kProbePlaces[] = {0, 1024, 8192, 32768, 65536, 262144};
constexpr qint64 kProbeLength = 65536;

// Every kind other than 24 that DetectFileSystem finds at the probe places.
QSet<int> DetectedKinds(const QString& path)
{
    QSet<int> kinds;
    for (qint64 place : kProbePlaces) {
        const QByteArray bytes = FsFixtures::ReadAt(path, place, kProbeLength);
        const int kind = DetectFileSystem(bytes.constData(), quint32(bytes.size()));
        if (kind != FsUnknown)
            kinds.insert(kind);
    }
    return kinds;
}

// blkid's TYPE (and FAT VERSION) as a FileSystemKind. UDF is found by the
// volume layer's recognition sequence, not from one structure, so like every
// type without a kind of its own it is 24 here.
int KindFromBlkid(const QMap<QString, QString>& probe)
{
    const QString type = probe.value(QStringLiteral("TYPE"));
    if (type == QLatin1String("vfat"))
        return probe.value(QStringLiteral("VERSION")) == QLatin1String("FAT32") ? FsFat32 : FsFat;
    static const QMap<QString, int> kinds = {
        {"exfat", FsExFat}, {"ntfs", FsNtfs}, {"iso9660", FsCdfs}, {"hfsplus", FsHfsPlus}, {"ext2", FsExt2},
        {"ext3", FsExt3}, {"ext4", FsExt4}, {"ufs", FsUfs}, {"btrfs", FsBtrfs}, {"xfs", FsXfs}, {"jfs", FsJfs},
        {"apfs", FsApfs}, {"refs", FsReFS},
    };
    return kinds.value(type, FsUnknown);
}

QString KindsText(const QSet<int>& kinds)
{
    QStringList parts;
    for (int kind : kinds)
        parts << QString::number(kind);
    std::sort(parts.begin(), parts.end());
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QLatin1Char(','));
}

void ExpectSameAsBlkid(const QString& path, int expectedKind)
{
    const QMap<QString, QString> probe = FsFixtures::BlkidProbe(path);
    TOOLKIT_REQUIRE_TOOL("blkid", "util-linux");
    const int blkidKind = KindFromBlkid(probe);
    if (expectedKind >= 0) {
        EXPECT_EQ(blkidKind, expectedKind) << "blkid says " << probe.value("TYPE").toStdString();
    }

    const QSet<int> found = DetectedKinds(path);
    QSet<int> wanted = blkidKind == FsUnknown ? QSet<int>() : QSet<int>{blkidKind};
    // A UDF bridge disc also carries a valid ISO 9660 descriptor; the volume
    // layer tries the UDF sequence before it.
    if (probe.value(QStringLiteral("TYPE")) == QLatin1String("udf") && found == QSet<int>{FsCdfs})
        wanted = found;
    EXPECT_EQ(found, wanted) << "found " << KindsText(found).toStdString() << ", blkid says "
                             << probe.value("TYPE").toStdString() << " " << probe.value("VERSION").toStdString();
}

struct BuiltCase {
    const char* image;
    int kind;
};

class BuiltImage : public ::testing::TestWithParam<BuiltCase> {};

TEST_P(BuiltImage, RecognisedAsBlkidSays)
{
    const QString path = FsFixtures::Image(QString::fromLatin1(GetParam().image));
    TOOLKIT_REQUIRE(!path.isEmpty(),
                    GetParam().image << ".img was not built (its mkfs tool is missing; see make_fixtures.sh)");
    ExpectSameAsBlkid(path, GetParam().kind);
}

const BuiltCase kBuiltCases[] = {
    {"fat12", FsFat}, {"fat16", FsFat}, {"fat32", FsFat32}, {"exfat", FsExFat}, {"ntfs", FsNtfs},
    {"ext2", FsExt2}, {"ext3", FsExt3}, {"ext4", FsExt4}, {"ext4-newer", FsExt4}, {"xfs", FsXfs},
    {"btrfs", FsBtrfs}, {"jfs", FsJfs}, {"udf", FsUnknown}, {"apfs", FsApfs}, {"ufs1", FsUfs},
    {"ufs2", FsUfs}, {"iso", FsCdfs},
};

std::string CaseName(const char* name)
{
    std::string text;
    for (const char* p = name; *p; ++p)
        text += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return text;
}

INSTANTIATE_TEST_SUITE_P(FileSystemImages, BuiltImage, ::testing::ValuesIn(kBuiltCases),
    [](const ::testing::TestParamInfo<BuiltCase>& info) { return CaseName(info.param.image); });

// Superblock samples of util-linux's own probe tests: made by other people's
// tools, several on other systems.
class PublicSample : public ::testing::TestWithParam<const char*> {};

TEST_P(PublicSample, RecognisedAsBlkidSays)
{
    if (TestUtil::SharedTestDataDir().isEmpty()) {
        GTEST_SKIP() << "the shared test data folder is absent";
    }
    TOOLKIT_REQUIRE_TOOL("xz", "xz-utils");
    if (QByteArray(GetParam()) == "small-fat32") {
        // 2880 sectors in the 16-bit total field and far fewer clusters than
        // FAT32 allows: the layout contradicts its own FAT32 header, so the
        // FAT32 test refuses it on purpose while blkid accepts it.
        const QString path = FsFixtures::PublicSample(QStringLiteral("small-fat32"));
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(DetectedKinds(path).isEmpty());
        return;
    }
    const QString path = FsFixtures::PublicSample(QString::fromLatin1(GetParam()));
    ASSERT_FALSE(path.isEmpty()) << "could not decompress " << GetParam();
    ExpectSameAsBlkid(path, -1);
}

const char* const kPublicSamples[] = {
    "apfs", "btrfs", "exfat", "ext2", "ext3", "ext4", "fat", "fat16_noheads", "fat32_cp850_O_tilde",
    "fat32_xp_label1", "small-fat32", "hfs", "hfsplus", "iso", "iso-joliet", "iso-rr-joliet", "jfs", "ntfs",
    "udf", "udf-hdd-mkudffs-2.2", "udf-hdd-win7", "ufs", "xfs", "xfs-v5", "zfs", "lvm2", "mdraid",
    "mdraid-1", "ddf-raid", "isw-raid",
};

INSTANTIATE_TEST_SUITE_P(FileSystemImages, PublicSample, ::testing::ValuesIn(kPublicSamples),
    [](const ::testing::TestParamInfo<const char*>& info) { return CaseName(info.param); });

} // namespace

// The volume scan job over volumes that each family's own tools made, with
// live and deleted files: whatever the tree listed before a scan, it lists
// after it too, whether the family has a search of its own or only remounts.

#include "Ext/ExtFixtures.h"
#include "FAT/FatTestSupport.h"
#include "NtfsTestSupport.h"

#include "TestUtil.h"
#include "Thread_ScanVolume.h"

#include <QCoreApplication>

#include <functional>

#include <gtest/gtest.h>

namespace {

// "path #id" of every entry below the folder, streams of files included.
void Walk(CEntry* folder, const QString& prefix, QStringList* lines, int depth = 0)
{
    ASSERT_LT(depth, 32) << "the tree below " << prefix.toStdString() << " loops";
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        const QString path = prefix + child->GetDisplayName();
        *lines << QStringLiteral("%1 #%2").arg(path).arg(qint64(child->GetId()));
        Walk(child, path + QLatin1Char('/'), lines, depth + 1);
    }
}

QStringList Tree(CVolume* volume)
{
    QStringList lines;
    Walk(volume->GetRootEntry(), QString(), &lines);
    lines.sort();
    return lines;
}

bool RunScan(CVolume* volume, bool full)
{
    Thread_ScanVolume* job = Thread_ScanVolume::Create(volume, full, {}, QString(), false);
    if (!job)
        return false;
    const bool ended = TestUtil::WaitFor([job] { return job->isFinished(); }, 120000);
    QCoreApplication::processEvents();
    return ended;
}

struct FamilyImage {
    const char* name;
    // The image's path; empty when its tools could not make it.
    std::function<QString()> path;
};

class ScanVolumeTree : public ::testing::TestWithParam<FamilyImage> {};

} // namespace

TEST_P(ScanVolumeTree, ListsAtLeastThePlainTree)
{
    const QString path = GetParam().path();
    TOOLKIT_REQUIRE(!path.isEmpty(), GetParam().name << " image was not made (its tools are missing)");
    CRoot* root = new CRoot;
    CDevice* device = Disk::OpenImage(root, path);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->GetVolumeCount(), 1);
    CVolume* volume = device->GetVolume(0);
    ASSERT_NE(volume, nullptr);
    const QStringList plain = Tree(volume);
    ASSERT_GT(plain.size(), 10);
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "full scan" : "quick scan");
        ASSERT_TRUE(RunScan(volume, full));
        EXPECT_TRUE(volume->IsScanned());
        const QStringList scanned = Tree(volume);
        QStringList missing;
        for (const QString& line : plain)
            if (!scanned.contains(line))
                missing << line;
        EXPECT_TRUE(missing.isEmpty()) << "not listed after the scan:\n" << missing.join('\n').toStdString();
    }
    EXPECT_TRUE(root->DeleteIfIdle());
}

INSTANTIATE_TEST_SUITE_P(
    Families, ScanVolumeTree,
    ::testing::Values(
        // mkntfs, files written and one removed through libntfs-3g, hard links and named streams.
        FamilyImage{"ntfs", [] { return NtfsTest::NtfsImage(QStringLiteral("tool")); }},
        // mkfs.fat and mtools, deleted files and a deleted folder tree.
        FamilyImage{"fat", [] { return FatTest::MatrixFile(QStringLiteral("fat16-spc4.img")); }},
        // mkfs.ext4 -d, then files removed with debugfs.
        FamilyImage{"ext", [] { return ExtFixtures::Image(QStringLiteral("ext4-changed")); }}),
    [](const ::testing::TestParamInfo<FamilyImage>& info) { return std::string(info.param.name); });

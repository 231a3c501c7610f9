// The tree below a disk image opened through the node root: partitions,
// volumes, folders and files (deleted ones too) as fls lists them.

#include "NodeTreeImage.h"

#include "Thread_ScanVolume.h"

#include <QRegularExpression>

using namespace NodeTest;

namespace {

struct TreeFixture : RootFixture {
    NodeDevice* device = nullptr;
    void SetUp() override
    {
        RootFixture::SetUp();
        NODE_TREE_REQUIRE_TOOLS();
        TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
        const TreeImage& image = TreeImage::get();
        ASSERT_FALSE(image.path.isEmpty()) << "the tree image could not be built";
        device = mount(image.path);
        ASSERT_NE(device, nullptr);
    }
};

// fls -r -p lines: "r/r * 12:<TAB>docs/gone.txt"; "*" marks a deleted entry.
QVector<TreeRow> flsRows(const QString& image, quint64 sector, bool deletedOnly)
{
    QStringList arguments{QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-o"), QString::number(sector)};
    if (deletedOnly)
        arguments << QStringLiteral("-d");
    const QString text = run(QStringLiteral("fls"), arguments << image);
    static const QRegularExpression line(QStringLiteral("^(\\S)/(\\S) (\\* )?[0-9-]+(?:\\(realloc\\))?:\\t(.*)$"));
    QVector<TreeRow> rows;
    for (const QString& row : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = line.match(row);
        if (!match.hasMatch())
            continue;
        const QString path = match.captured(4);
        // The reader's own views of the metadata, not entries of a folder.
        if (path.startsWith(QLatin1Char('$')) || path.contains(QStringLiteral("/$")) ||
            path.endsWith(QLatin1String("(Volume Label Entry)")))
            continue;
        rows.append({path, match.captured(1) == QLatin1String("d"), !match.captured(3).isEmpty()});
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

QVector<TreeRow> treeRows(NodeDrive* drive, bool deletedOnly)
{
    QVector<TreeRow> rows, kept;
    walk(drive->rootFolder(), QString(), rows);
    for (const TreeRow& row : rows)
        if (!row.path.startsWith(QLatin1Char('$')) && (!deletedOnly || row.deleted))
            kept << row;
    std::sort(kept.begin(), kept.end());
    return kept;
}

// fls shows FAT short names in the case their record's case bits ask for; the
// kernel shows them as stored, so both sides are compared case-folded.
QString listing(const QVector<TreeRow>& rows)
{
    QStringList lines;
    for (const TreeRow& row : rows)
        lines << QStringLiteral("%1%2%3").arg(row.folder ? "d " : "f ", row.deleted ? "* " : "", row.path.toLower());
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

}

TEST_F(TreeFixture, PartitionsAndVolumesOfTheDisk)
{
    QStringList kinds;
    for (NodeCore* child : device->children())
        kinds << QStringLiteral("%1 %2 %3").arg(child->text(NodePropertyId::FirstSector), child->text(28), child->text(36));
    EXPECT_EQ(kinds.join(QLatin1Char('|')).toStdString(),
              "1 Unallocated Unallocated|2,048 Primary FAT32|83,968 Primary NTFS|116,736 Primary Ext4|149,504 Unallocated Unallocated");
    NodePartition* fat = partitionAtSector(device, TreeImage::FatStart);
    ASSERT_NE(fat, nullptr);
    ASSERT_NE(fat->driveNode(), nullptr);
    EXPECT_EQ(fat->text(43), fat->driveNode()->text(2));
    EXPECT_EQ(fat->driveNode()->text(43), QStringLiteral("TREEFAT"));
    EXPECT_EQ(fat->driveNode()->text(41), QStringLiteral("1234-ABCD"));
    // The disk is an image, not a virtual device: the volume's state decides.
    EXPECT_EQ(fat->kind() & (PartitionKind::Primary | PartitionKind::Volume | PartitionKind::Virtual),
              PartitionKind::Primary | PartitionKind::Volume);
}

class TreeAgainstFls : public TreeFixture, public ::testing::WithParamInterface<quint64> {};

TEST_P(TreeAgainstFls, FoldersFilesAndDeletedEntries)
{
    NodePartition* partition = partitionAtSector(device, GetParam());
    ASSERT_NE(partition, nullptr);
    NodeDrive* drive = populatedDrive(partition);
    ASSERT_NE(drive, nullptr);
    if (GetParam() != TreeImage::FatStart) {
        // Ext and NTFS folders list their live names only; the deleted ones
        // come from the volume's full search, which replaces the entry tree.
        drive->reset(true);
        Thread_ScanVolume* job = Thread_ScanVolume::Create(drive->volume(), true, {}, QString(), false);
        ASSERT_NE(job, nullptr);
        ASSERT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 60000));
        QCoreApplication::processEvents();
        drive->reset(true);
        drive = populatedDrive(partition);
    }
    const QVector<TreeRow> ours = treeRows(drive, false);
    ASSERT_FALSE(ours.isEmpty()) << "the volume lists nothing";
    const QString image = TreeImage::get().path;
    const QVector<TreeRow> theirs = flsRows(image, GetParam(), false);
    const QVector<TreeRow> theirDeleted = flsRows(image, GetParam(), true);
    ASSERT_FALSE(theirDeleted.isEmpty()) << "the volume holds deleted files";
    const QVector<TreeRow> ourDeleted = treeRows(drive, true);
    EXPECT_EQ(listing(ours).toStdString(), listing(theirs).toStdString());
    EXPECT_EQ(listing(ourDeleted).toStdString(), listing(theirDeleted).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Volumes, TreeAgainstFls,
                         ::testing::Values(TreeImage::FatStart, TreeImage::NtfsStart, TreeImage::ExtStart),
                         [](const auto& info) {
                             return info.param == TreeImage::FatStart    ? std::string("Fat32")
                                    : info.param == TreeImage::NtfsStart ? std::string("Ntfs")
                                                                         : std::string("Ext4");
                         });

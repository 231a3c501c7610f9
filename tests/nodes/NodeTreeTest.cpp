// The tree below a disk image opened through the node root: partitions,
// volumes, folders and files (deleted ones too) as fls lists them.

#include "NodeContainer.h"
#include "NodeIndex.h"
#include "NodeTreeImage.h"

#include "Thread_ScanVolume.h"

#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>

#include <iostream>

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
// A run of fls that fails or crashes says so in failure, and lists nothing.
QVector<TreeRow> flsRows(const QString& image, quint64 sector, bool deletedOnly, QString* failure)
{
    QStringList arguments{QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-o"), QString::number(sector)};
    if (deletedOnly)
        arguments << QStringLiteral("-d");
    QProcess fls;
    fls.start(QStringLiteral("fls"), arguments << image);
    const bool ended = fls.waitForFinished(60000);
    if (!ended || fls.exitStatus() != QProcess::NormalExit || fls.exitCode() != 0) {
        *failure = QStringLiteral("fls %1 (exit %2): %3")
                       .arg(arguments.join(QLatin1Char(' ')))
                       .arg(fls.exitStatus() == QProcess::NormalExit ? QString::number(fls.exitCode())
                                                                     : QStringLiteral("crashed"))
                       .arg(QString::fromLocal8Bit(fls.readAllStandardError()).trimmed());
        fls.kill();
        fls.waitForFinished(1000);
        return {};
    }
    const QString text = QString::fromUtf8(fls.readAllStandardOutput());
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

// The live tree the image was made from: the source folder without what was
// deleted after copying, and ext4's own lost+found.
QVector<TreeRow> writtenRows(quint64 sector)
{
    QVector<TreeRow> rows;
    const QDir source(TreeImage::get().folder);
    QDirIterator it(source.path(), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = source.relativeFilePath(it.next());
        if (path != QLatin1String("docs/gone.txt") && path != QLatin1String("old.bin"))
            rows.append({path, it.fileInfo().isDir(), false});
    }
    if (sector == TreeImage::ExtStart)
        rows.append({QStringLiteral("lost+found"), true, false});
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A deleted file's row: FAT loses the first character of its name.
bool listsDeleted(const QVector<TreeRow>& rows, const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = path.left(slash + 1), name = path.mid(slash + 1);
    for (const TreeRow& row : rows) {
        const QString listed = row.path.toLower();
        if (row.deleted && listed.startsWith(folder) && listed.size() == path.size() && listed.endsWith(name.mid(1)))
            return true;
    }
    return false;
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
              "1 Unallocated Unallocated|2,048 Primary FAT32|83,968 Primary NTFS|116,736 Primary Ext4|149,504 Primary exFAT");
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
    if (GetParam() != TreeImage::FatStart && GetParam() != TreeImage::ExfatStart) {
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
    const QVector<TreeRow> ourDeleted = treeRows(drive, true);
    // What the image was made from.
    QVector<TreeRow> live;
    for (const TreeRow& row : ours)
        if (!row.deleted)
            live << row;
    EXPECT_EQ(listing(live).toStdString(), listing(writtenRows(GetParam())).toStdString());
    for (const char* gone : {"docs/gone.txt", "old.bin"}) {
        EXPECT_TRUE(listsDeleted(ourDeleted, QLatin1String(gone))) << gone << " among " << listing(ourDeleted).toStdString();
    }

    // fls as a cross-check, where it runs to its end.
    const QString image = TreeImage::get().path;
    QString failure;
    const QVector<TreeRow> theirs = flsRows(image, GetParam(), false, &failure);
    const QVector<TreeRow> theirDeleted = failure.isEmpty() ? flsRows(image, GetParam(), true, &failure) : QVector<TreeRow>();
    if (!failure.isEmpty()) {
        RecordProperty("peer", failure.toStdString());
        std::cout << "[   PEER   ] not compared with fls: " << failure.toStdString() << std::endl;
        return;
    }
    EXPECT_EQ(listing(ours).toStdString(), listing(theirs).toStdString());
    EXPECT_EQ(listing(ourDeleted).toStdString(), listing(theirDeleted).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Volumes, TreeAgainstFls,
                         ::testing::Values(TreeImage::FatStart, TreeImage::NtfsStart, TreeImage::ExtStart,
                                           TreeImage::ExfatStart),
                         [](const auto& info) {
                             return info.param == TreeImage::FatStart    ? std::string("Fat32")
                                    : info.param == TreeImage::NtfsStart ? std::string("Ntfs")
                                    : info.param == TreeImage::ExtStart  ? std::string("Ext4")
                                                                         : std::string("Exfat");
                         });

namespace {

// fls -r -p -l as the groups of a folder tree would show it: one line per
// folder ("d path files bytes", counted over the whole subtree) and one per
// file ("f path bytes"), case-folded, sorted. The reader's own metadata
// entries are left out.
struct FlsGroups {
    QMap<QString, QPair<int, quint64>> folders;
    QStringList files;

    FlsGroups(const QString& image, quint64 sector, bool withDeleted)
    {
        QStringList arguments{QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-l"), QStringLiteral("-o"),
                              QString::number(sector)};
        if (!withDeleted)
            arguments << QStringLiteral("-u");
        const QString text = run(QStringLiteral("fls"), arguments << image);
        folders.insert(QString(), {0, 0});
        for (const QString& row : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList fields = row.split(QLatin1Char('\t'));
            if (fields.size() < 7)
                continue;
            const QString path = fields.at(1).toLower();
            if (path.startsWith(QLatin1Char('$')) || path.contains(QStringLiteral("/$")) ||
                path.endsWith(QLatin1String("(volume label entry)")))
                continue;
            if (fields.at(0).startsWith(QLatin1String("d/"))) {
                folders.insert(path, {0, 0});
                continue;
            }
            const quint64 bytes = fields.at(6).toULongLong();
            files << QStringLiteral("f %1 %2").arg(path).arg(bytes);
            for (auto folder = folders.begin(); folder != folders.end(); ++folder) {
                if (folder.key().isEmpty() || path.startsWith(folder.key() + QLatin1Char('/'))) {
                    ++folder->first;
                    folder->second += bytes;
                }
            }
        }
    }
    // Every folder, or only those holding a file at any depth.
    QString lines(bool emptyFolders) const
    {
        QStringList lines = files;
        for (auto folder = folders.cbegin(); folder != folders.cend(); ++folder)
            if (emptyFolders || folder->first > 0)
                lines << QStringLiteral("d %1 %2 %3").arg(folder.key()).arg(folder->first).arg(folder->second);
        lines.sort();
        return lines.join(QLatin1Char('\n'));
    }
};

// The groups and file rows below a record as FlsGroups writes them, a group
// with its matched files and their bytes.
void groupLines(const NodeIndex* record, const QString& path, QStringList& lines)
{
    const auto* group = dynamic_cast<const NodeFileContainer*>(record->node());
    if (!group)
        return;
    const FileCounter& counts = group->counts();
    lines << QStringLiteral("d %1 %2 %3").arg(path).arg(counts.matchedFiles).arg(counts.size);
    for (const NodeIndex* child : record->children()) {
        const NodeCore* node = child->node();
        const auto* below = dynamic_cast<const NodeFileContainer*>(node);
        const QString name = (below ? below->folderNode() : node)->text(NodePropertyId::Title).toLower();
        const QString at = path.isEmpty() ? name : path + QLatin1Char('/') + name;
        if (below)
            groupLines(child, at, lines);
        else if (const auto* file = dynamic_cast<const IStorageGeometry*>(node))
            lines << QStringLiteral("f %1 %2").arg(at).arg(file->size());
    }
}

QString groupListing(NodeCore* folder, const NodeFilter& filter)
{
    NodeFileContainer group(folder, 0, nullptr);
    NodeIndex record(&group);
    group.setIndex(&record);
    const int rows = group.buildIndex(filter);
    group.applyFilter(filter);
    EXPECT_EQ(record.childCount(), rows) << "counted in advance";
    QStringList lines;
    groupLines(&record, QString(), lines);
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

}

class GroupsAgainstFls : public TreeFixture, public ::testing::WithParamInterface<quint64> {};

// A group per folder, with the files and bytes fls counts below it.
TEST_P(GroupsAgainstFls, OneGroupPerFolderWithFilesAndBytes)
{
    NodeDrive* drive = populatedDrive(partitionAtSector(device, GetParam()));
    ASSERT_NE(drive, nullptr);
    // FAT folders list their deleted entries; ext4 ones only the live names.
    const FlsGroups theirs(TreeImage::get().path, GetParam(), GetParam() == TreeImage::FatStart);

    // Every name but the volume's own metadata entries ("$..."): the folders
    // pass by their names, empty ones included.
    NodeFilter named;
    named.patterns << QRegExp(QStringLiteral("[^$].*"));
    EXPECT_EQ(groupListing(drive->rootFolder(), named).toStdString(), theirs.lines(true).toStdString());

    // No filter: the folders without a file at any depth are left out. The
    // metadata entries count here, so only the folders are compared.
    NodeFilter none;
    QStringList kept, expected;
    for (const QString& line : groupListing(drive->rootFolder(), none).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("d ")))
            kept << line.section(QLatin1Char(' '), 1, 1);
    for (const QString& line : theirs.lines(false).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("d ")))
            expected << line.section(QLatin1Char(' '), 1, 1);
    EXPECT_EQ(kept.join(QLatin1Char('|')).toStdString(), expected.join(QLatin1Char('|')).toStdString());
    EXPECT_FALSE(expected.contains(QStringLiteral("empty")));

    // The groups' names make the copy targets' folders below the volume's root.
    NodeFileContainer group(drive->rootFolder(), 0, nullptr);
    NodeIndex record(&group);
    group.setIndex(&record);
    group.applyFilter(none);
    FileTargetList targets;
    QStringList parts;
    record.collectFileTargets(targets, parts, true, false);
    QStringList folders;
    for (const FileTarget* target : targets.targets)
        folders << (target->folder < 0 ? QStringLiteral("-") : targets.folders.at(target->folder).toLower());
    folders.removeDuplicates();
    folders.sort();
    const QString sep = QDir::separator();
    EXPECT_EQ(folders.join(QLatin1Char('|')).toStdString(),
              QStringLiteral("-|docs%1|docs%1deep%1|pics%1").arg(sep).toStdString());
    EXPECT_TRUE(parts.isEmpty());

    // The same entry twice: two targets, one entry under its volume.
    ASSERT_FALSE(targets.targets.isEmpty());
    NodeCore* first = targets.targets.first()->node;
    const int before = targets.entriesByVolume.value(drive->volume()).size();
    addFileTarget(targets, first, {QStringLiteral("A"), QStringLiteral("B")}, QStringLiteral("other"));
    EXPECT_EQ(targets.targets.last()->folder, targets.folders.indexOf(QStringLiteral("A%1B%1").arg(sep)));
    EXPECT_EQ(targets.targets.last()->name, QStringLiteral("other"));
    EXPECT_EQ(targets.entriesByVolume.value(drive->volume()).size(), before);
    qDeleteAll(targets.targets);
}

INSTANTIATE_TEST_SUITE_P(Volumes, GroupsAgainstFls, ::testing::Values(TreeImage::FatStart, TreeImage::ExtStart),
                         [](const auto& info) {
                             return info.param == TreeImage::FatStart ? std::string("Fat32") : std::string("Ext4");
                         });

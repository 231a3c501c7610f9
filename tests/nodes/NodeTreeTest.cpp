// The tree below a disk image opened through the node root: partitions,
// volumes, folders and files (deleted ones too) as the image was made, with
// fls as a cross-check.

#include "NodeContainer.h"
#include "NodeIndex.h"
#include "NodeTreeImage.h"

#include "Thread_ScanVolume.h"

#include <QDirIterator>
#include <QMap>
#include <QProcess>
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
        TestUtil::PeerNotCompared(QStringLiteral("fls"), failure);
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

// A folder tree as its groups would show it: one line per folder ("d path
// files bytes", counted over the whole subtree) and one per file ("f path
// bytes"), case-folded, sorted.
struct Groups {
    QStringList folders{QString()};
    QVector<QPair<QString, quint64>> files;

    // Every folder, or only those holding a file at any depth.
    QString lines(bool emptyFolders) const
    {
        QStringList lines;
        for (const auto& file : files)
            lines << QStringLiteral("f %1 %2").arg(file.first.toLower()).arg(file.second);
        for (const QString& folder : folders) {
            int count = 0;
            quint64 bytes = 0;
            for (const auto& file : files) {
                if (folder.isEmpty() || file.first.startsWith(folder + QLatin1Char('/'))) {
                    ++count;
                    bytes += file.second;
                }
            }
            if (emptyFolders || count > 0)
                lines << QStringLiteral("d %1 %2 %3").arg(folder.toLower()).arg(count).arg(bytes);
        }
        lines.sort();
        return lines.join(QLatin1Char('\n'));
    }
};

// A deleted FAT entry whose name fits a short name alone keeps no long
// name, and its first character is gone on disk: it is not compared.
QString deletedPath(const QString& path, quint64 sector)
{
    static const QRegularExpression shortName(QStringLiteral("(^|/)[^/. ]([^/. ]{0,7}(\\.[^/. ]{1,3})?)$"));
    if (sector != TreeImage::FatStart)
        return path;
    QString masked = path;
    return masked.replace(shortName, QStringLiteral("\\1?\\2"));
}

// The groups of the tree the image was made from: its source folder, the
// files deleted after copying only where the volume's folders list them
// (FAT), ext4's own lost+found.
Groups writtenGroups(quint64 sector, bool withDeleted)
{
    Groups groups;
    const QDir source(TreeImage::get().folder);
    QDirIterator it(source.path(), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = source.relativeFilePath(it.next());
        const bool deleted = path == QLatin1String("docs/gone.txt") || path == QLatin1String("old.bin");
        if (it.fileInfo().isDir())
            groups.folders << path;
        else if (!deleted)
            groups.files.append({path, quint64(it.fileInfo().size())});
        else if (withDeleted)
            groups.files.append({deletedPath(path, sector), quint64(it.fileInfo().size())});
    }
    if (sector == TreeImage::ExtStart)
        groups.folders << QStringLiteral("lost+found");
    return groups;
}

// The same from fls -r -p -l (with -u, the live entries only), the reader's
// own metadata entries left out; empty with the failure said when fls does
// not run cleanly.
Groups flsGroups(const QString& image, quint64 sector, bool withDeleted, QString* failure)
{
    QStringList arguments{QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-l"), QStringLiteral("-o"),
                          QString::number(sector)};
    if (!withDeleted)
        arguments << QStringLiteral("-u");
    const TestUtil::PeerRun fls = TestUtil::RunPeer(QStringLiteral("fls"), arguments << image);
    Groups groups;
    if (!fls.clean) {
        *failure = fls.failure;
        return groups;
    }
    for (const QString& row : fls.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = row.split(QLatin1Char('\t'));
        if (fields.size() < 7)
            continue;
        const QString path = fields.at(1);
        if (path.startsWith(QLatin1Char('$')) || path.contains(QStringLiteral("/$")) ||
            path.endsWith(QLatin1String("(Volume Label Entry)")))
            continue;
        if (fields.at(0).startsWith(QLatin1String("d/")))
            groups.folders << path;
        else
            groups.files.append({fields.at(0).contains(QLatin1String(" * ")) ? deletedPath(path, sector) : path,
                                 fields.at(6).toULongLong()});
    }
    return groups;
}

// The groups and file rows below a record as Groups writes them, a group
// with its matched files and their bytes.
void groupLines(const NodeIndex* record, const QString& path, quint64 sector, QStringList& lines)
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
            groupLines(child, at, sector, lines);
        else if (const auto* file = dynamic_cast<const IStorageGeometry*>(node))
            lines << QStringLiteral("f %1 %2").arg(node->testAny(+NodeAttr::Deleted) ? deletedPath(at, sector) : at)
                         .arg(file->size());
    }
}

QString groupListing(NodeCore* folder, quint64 sector, const NodeFilter& filter)
{
    NodeFileContainer group(folder, 0, nullptr);
    NodeIndex record(&group);
    group.setIndex(&record);
    const int rows = group.buildIndex(filter);
    group.applyFilter(filter);
    EXPECT_EQ(record.childCount(), rows) << "counted in advance";
    QStringList lines;
    groupLines(&record, QString(), sector, lines);
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

}

class GroupsOfTheTree : public TreeFixture, public ::testing::WithParamInterface<quint64> {};

// A group per folder, with the files and bytes the tree the image was made
// from holds below it; fls, where it runs cleanly, counts the same.
TEST_P(GroupsOfTheTree, OneGroupPerFolderWithFilesAndBytes)
{
    NodeDrive* drive = populatedDrive(partitionAtSector(device, GetParam()));
    ASSERT_NE(drive, nullptr);
    // FAT folders list their deleted entries; ext4 ones only the live names.
    const bool withDeleted = GetParam() == TreeImage::FatStart;
    const Groups written = writtenGroups(GetParam(), withDeleted);
    QString failure;
    const Groups theirs = flsGroups(TreeImage::get().path, GetParam(), withDeleted, &failure);

    // Every name but the volume's own metadata entries ("$..."): the folders
    // pass by their names, empty ones included.
    NodeFilter named;
    named.patterns << QRegExp(QStringLiteral("[^$].*"));
    const QString ours = groupListing(drive->rootFolder(), GetParam(), named);
    EXPECT_EQ(ours.toStdString(), written.lines(true).toStdString());
    if (failure.isEmpty())
        EXPECT_EQ(ours.toStdString(), theirs.lines(true).toStdString()) << "fls";

    // No filter: the folders without a file at any depth are left out. The
    // metadata entries count here, so only the folders are compared.
    NodeFilter none;
    const auto folderNames = [](const QString& listing) {
        QStringList names;
        for (const QString& line : listing.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("d ")))
                names << line.section(QLatin1Char(' '), 1, 1);
        return names.join(QLatin1Char('|')).toStdString();
    };
    const std::string kept = folderNames(groupListing(drive->rootFolder(), GetParam(), none));
    EXPECT_EQ(kept, folderNames(written.lines(false)));
    EXPECT_EQ(kept, "|docs|docs/deep|pics") << "the empty folders are left out";
    if (failure.isEmpty())
        EXPECT_EQ(kept, folderNames(theirs.lines(false))) << "fls";
    else
        TestUtil::PeerNotCompared(QStringLiteral("fls"), failure);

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

INSTANTIATE_TEST_SUITE_P(Volumes, GroupsOfTheTree, ::testing::Values(TreeImage::FatStart, TreeImage::ExtStart),
                         [](const auto& info) {
                             return info.param == TreeImage::FatStart ? std::string("Fat32") : std::string("Ext4");
                         });

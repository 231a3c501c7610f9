// The disk-management options and jobs: the MBR type of a new volume, the
// context checks and the jobs each operation lists, and every operation run
// as the disk-manager command runs it (the kernel queue for format, resize
// and create-with-format) on sfdisk/sgdisk images, checked with sfdisk,
// sgdisk and blkid, with the device's backup file after each change.

#include "TaskQueueTestSupport.h"

#include "FeatureSheet.h"
#include "Kernel/CPartMan.h"
#include "Kernel/CPartition.h"
#include "Kernel/CVolume.h"
#include "Kernel/StorageEnumerator.h"
#include "LoopDisk.h"
#include "Population.h"
#include "SettingsXml.h"
#include "diskmanager/DiskManagerOptions.h"

#include <QFile>
#include <QMutex>
#include <QScopeGuard>
#include <QTimer>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace TaskQueueTest;
using DiskManager::Options;
namespace Operation = DiskManager::Operation;

namespace {

QString Tool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The dump line of the partition that starts at first; empty when none does.
QString SfdiskLine(const QString& image, quint64 first)
{
    const QString dump = Tool(QStringLiteral("sfdisk"), {QStringLiteral("-d"), image});
    for (const QString& line : dump.split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral("start=%1,").arg(first, 12)) || line.contains(QStringLiteral("start=%1,").arg(first)))
            return line.simplified();
    }
    return QString();
}

QByteArray BootSector(const QString& image, qint64 offset)
{
    QFile file(image);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return QByteArray();
    return file.read(512);
}

} // namespace

// The type byte by the volume's kind, size and place: CHS types while the
// volume ends where CHS can still address it, LBA types past that.
TEST(DiskManagerVolumeType, FollowsKindSizeAndPlace)
{
    const quint64 chs = DiskManager::chsLimitOf(63, 255);
    EXPECT_EQ(chs, 16450560u);
    EXPECT_EQ(DiskManager::chsLimitOf(0, 0), chs);
    const struct {
        int kind;
        int bits;
        quint64 first;
        quint64 count;
        quint8 type;
    } cases[] = {{FsFat, 12, 2048, 4096, 0x01},           {FsFat, 16, 2048, 40960, 0x04},
                 {FsFat, 16, 2048, 65535, 0x04},          {FsFat, 16, 2048, 65536, 0x06},
                 {FsFat, 16, chs - 70000, 70000, 0x06},   {FsFat, 16, chs - 70000, 70001, 0x0E},
                 {FsFat, 12, chs, 4096, 0x01},            {FsFat, 32, 2048, 1 << 20, 0x0B},
                 {FsFat32, 32, chs - 2048, 2048, 0x0B},   {FsFat32, 32, chs - 2048, 2049, 0x0C},
                 {FsNtfs, 0, 2048, 1 << 20, 0x07},        {FsExFat, 0, 2048, 1 << 20, 0x07},
                 {FsExt4, 0, 2048, 1 << 20, 0x00}};
    for (const auto& c : cases)
        EXPECT_EQ(DiskManager::volumePartitionType(c.kind, c.bits, c.first, c.count, chs), c.type)
            << c.kind << " " << c.bits << " " << c.first << "+" << c.count;
    // The format job's cluster rules make a small FAT volume FAT12.
    EXPECT_EQ(DiskManager::plannedFatBits(FsFat, 512, 512, 4096), 12);
    EXPECT_EQ(DiskManager::plannedFatBits(FsFat, 512, 512, 70000), 16);
    EXPECT_EQ(DiskManager::plannedFatBits(FsFat32, 512, 512, 70000), 32);
}

// The FAT width read from boot sectors mkfs.fat wrote, and nothing from bytes
// that are no boot sector.
TEST(DiskManagerVolumeType, FatWidthOfMkfsBootSectors)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    QTemporaryDir dir;
    for (int bits : {12, 16, 32}) {
        const QString path = NodeTest::sparseFile(dir, QStringLiteral("f%1.img").arg(bits), 40 << 20);
        NodeTest::run(QStringLiteral("mkfs.fat"), {QStringLiteral("-F"), QString::number(bits), path});
        EXPECT_EQ(DiskManager::fatBitsOfBootSector(BootSector(path, 0)), bits);
    }
    EXPECT_EQ(DiskManager::fatBitsOfBootSector(QByteArray(512, '\0')), 0);
    EXPECT_EQ(DiskManager::fatBitsOfBootSector(QByteArray(100, '\x55')), 0);
}

namespace {

const QByteArray kOne = "label: dos\nstart=2048, size=8192, type=83\n";
const QByteArray kGptOne = "label: gpt\nstart=2048, size=8192\n";

struct Row {
    const char* name;
    QByteArray script;
    quint64 mask;
    quint64 context; // first sector of the context partition; 0: the disk
    std::function<void(Options&)> choose;
    const char* outcome; // part of the result text
    const char* tool;    // "sfdisk", "sgdisk" or "blkid" output to look in
    const char* shows;
    const char* hidden;
    int records;
    bool backupOff = false; // the rollback page's "use" cleared for the disk
};

} // namespace

namespace {

struct DiskManagerFixture : QueueFixture {
    QString folder;

    void SetUp() override
    {
        QueueFixture::SetUp();
        TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
        TOOLKIT_REQUIRE_TOOL("sgdisk", "gdisk");
        TOOLKIT_REQUIRE_TOOL("blkid", "util-linux");
        TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
        folder = dir.filePath(QStringLiteral("backups"));
        SettingsXmlElement processing = SettingsXml::instance()->root().child(QStringLiteral("processing"));
        if (processing.isNull())
            processing = SettingsXml::instance()->root().appendChild(QStringLiteral("processing"));
        SettingsXmlElement element = processing.child(QStringLiteral("disk-management"));
        if (element.isNull())
            element = processing.appendChild(QStringLiteral("disk-management"));
        element.removeChildren(QStringLiteral("backup"));
        element.removeChildren(QStringLiteral("path"));
        element.appendChild(QStringLiteral("path")).setText(folder + QLatin1Char('/'));
        // The final result box is not asked for here.
        ProcessingTest::boxes().answer = QMessageBox::Ok;
    }
    QString image(const QString& name, qint64 bytes, const QByteArray& sfdiskScript)
    {
        const QString path = NodeTest::sparseFile(dir, name, bytes);
        if (!sfdiskScript.isEmpty())
            NodeTest::run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), path},
                          sfdiskScript);
        return path;
    }
    NodePartition* partitionAt(NodeDevice* disk, quint64 first)
    {
        NodeCoreList parts;
        disk->collectPartitions(parts, 0xe);
        for (NodeCore* node : parts) {
            auto* part = dynamic_cast<NodePartition*>(node);
            if (part && part->startSector() == first && !part->isPartitionKind(PartitionKind::Unallocated))
                return part;
        }
        return nullptr;
    }
    // The records of the disk's backup file; -1 when there is no file.
    int backupRecords(NodeDevice* disk)
    {
        const QString path = Options::Rollback::defaultBackupFile(disk->key());
        if (!QFile::exists(path))
            return -1;
        QVector<PartManJob> records;
        if (ReadPartitionBackup(dynamic_cast<cKernelRoot*>(root->kernelRoot()), path, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, &records, nullptr, nullptr)
            != KernelErrorValid)
            return -2;
        return records.size();
    }
    // Runs each row on an image of its own and checks what the tools show.
    void runRows(const std::vector<Row>& rows)
    {
        for (const Row& c : rows) {
            SCOPED_TRACE(c.name);
            const QString name = QString::fromLatin1(c.name);
            // The LBA rows need a disk past 8 GiB (sparse).
            const qint64 bytes = name.endsWith(QLatin1String("-lba")) ? (qint64(9) << 30) : (64 << 20);
            QString path = image(name + QStringLiteral(".img"), bytes, c.script);
            if (c.script.isEmpty() && c.context) {
                // A FAT volume for the volume operations.
                NodeTest::run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), path},
                              "label: dos\nstart=2048, size=30720, type=6\n");
                NodeTest::run(QStringLiteral("mkfs.fat"), {QStringLiteral("-n"), QStringLiteral("OLD"),
                                                           QStringLiteral("--offset=2048"), path, QStringLiteral("15360")});
            }
            NodeDevice* disk = mount(path);
            ASSERT_NE(disk, nullptr);
            NodeCore* context = disk;
            if (c.context) {
                context = partitionAt(disk, c.context);
                ASSERT_NE(context, nullptr);
            }
            if (c.backupOff) {
                SettingsXmlElement element =
                    SettingsXml::instance()->root().childByPath(QStringLiteral("processing/disk-management"));
                element.childByAttribute(QStringLiteral("backup"), QStringLiteral("id"), disk->key(), true)
                    .writeAttribute(QStringLiteral("use"), false);
            }
            auto* options = new Options(c.mask, context);
            if (c.choose)
                c.choose(*options);
            const QString outcome = perform(options);
            EXPECT_TRUE(outcome.contains(QString::fromLatin1(c.outcome))) << outcome.toStdString();
            QString shown;
            if (QLatin1String(c.tool) == QLatin1String("sfdisk"))
                shown = Tool(QStringLiteral("sfdisk"), {QStringLiteral("-d"), path});
            else if (QLatin1String(c.tool) == QLatin1String("sgdisk"))
                shown = Tool(QStringLiteral("sgdisk"), {QStringLiteral("-p"), path});
            else
                shown = Tool(QStringLiteral("blkid"), {QStringLiteral("-p"), QStringLiteral("-O"), QStringLiteral("1048576"), path});
            EXPECT_TRUE(shown.simplified().contains(QString::fromLatin1(c.shows))) << shown.toStdString();
            if (*c.hidden) {
                EXPECT_FALSE(shown.contains(QString::fromLatin1(c.hidden))) << shown.toStdString();
            }
            EXPECT_EQ(backupRecords(disk), c.records);
        }
    }

    // Runs the options as the command does; a queued task is waited for and
    // its record's end ("<title> <result> <message>") returned.
    QString perform(Options* options)
    {
        const int ended = recorder->ended.size();
        const int tasks = recorder->tasks.size();
        if (!options->perform(kernel.get())) {
            QString text = QStringLiteral("%1 %2").arg(options->result(), 2, 16, QLatin1Char('0')).arg(options->message());
            for (const auto& entry : options->stateMap())
                text += QStringLiteral(" | %1 %2").arg(entry.first, entry.second->message());
            delete options;
            return text;
        }
        if (!settle([&] { return recorder->tasks.size() > tasks; }))
            return QStringLiteral("timeout");
        return recorder->ended.size() > ended ? recorder->ended.last() : recorder->tasks.last();
    }
};

} // namespace

// The node a command is given decides whether the operation may run, and
// each operation lists its jobs under their keys.
TEST_F(DiskManagerFixture, ContextChecksAndRegisteredJobs)
{
    NodeDevice* disk = mount(image(QStringLiteral("ctx.img"), 8 << 20, "label: dos\nstart=2048, size=8192, type=83\n"));
    ASSERT_NE(disk, nullptr);
    NodePartition* part = partitionAt(disk, 2048);
    ASSERT_NE(part, nullptr);
    const struct {
        quint64 mask;
        NodeCore* context;
        const char* error;
        QStringList keys;
    } cases[] = {
        {Operation::Rollback, nullptr, "", {}},
        {Operation::Format, nullptr, "Invalid context!", {}},
        {Operation::Initialize, part, "Invalid context - device required!", {}},
        {Operation::Format, disk, "Invalid context - partition or volume required!", {}},
        {Operation::Delete, disk, "Invalid context - partition or volume required!", {}},
        {Operation::Create, disk, "", {"1-create", "2-format", "3-letter", "4-label", "5-active", "6-rollback"}},
        {Operation::Attributes, part, "", {"4-rollback", "active", "label", "letter"}},
        {Operation::SetActive, part, "", {"2-rollback", "active"}},
        {Operation::Initialize, disk, "", {"1-init", "2-rollback"}},
        {Operation::Format, part, "", {"1-format", "2-label", "3-rollback"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::number(c.mask, 16).toStdString());
        Options options(c.mask, c.context);
        QStringList keys;
        for (const auto& entry : options.stateMap())
            keys << entry.first;
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(options.message(), QString::fromLatin1(c.error));
        EXPECT_EQ(options.testResult(0x7C), *c.error != 0);
    }
    // Creating with formatting switched off makes no record.
    Options create(Operation::Create, disk);
    create.formatVolume.use = false;
    EXPECT_EQ(create.createTag(disk), nullptr);
    EXPECT_EQ(create.formatVolume.result(), 0x20);
    EXPECT_EQ(create.partitionNode(), nullptr);
}

// Every operation on images as the command runs it. Each row says what
// sfdisk/sgdisk/blkid show after it and how many records the disk's backup
// file holds (-1: no file).
TEST_F(DiskManagerFixture, TableOperationsOnImages)
{
    runRows({
        {"init-mbr", QByteArray(), Operation::Initialize, 0, [](Options& o) {
             o.initializeDisk.style = 2;
             o.initializeDisk.clearTable = true;
         },
         "01 ", "sfdisk", "label: dos", "", 1},
        {"init-gpt", QByteArray(), Operation::Initialize, 0, [](Options& o) {
             o.initializeDisk.style = 3;
             o.initializeDisk.clearTable = true;
         },
         "01 ", "sgdisk", "Disk identifier (GUID)", "", 1},
        {"init-same", kOne, Operation::Initialize, 0, [](Options& o) { o.initializeDisk.style = 2; }, "already initialized",
         "sfdisk", "type=83", "", -1},
        // The page's default leaves the table box unchecked: a blank disk has
        // no table to keep and gets an empty one; a GPT would be kept beside
        // the new MBR, so it is refused and stays, until the box is checked.
        {"init-mbr-blank", QByteArray(), Operation::Initialize, 0, [](Options& o) { o.initializeDisk.style = 2; },
         "01 ", "sfdisk", "label: dos", "", 1},
        {"init-mbr-gpt-kept", kGptOne, Operation::Initialize, 0, [](Options& o) { o.initializeDisk.style = 2; },
         "carries a GUID partition table", "sgdisk", "1 2048 10239", "", -1},
        {"init-mbr-gpt-cleared", kGptOne, Operation::Initialize, 0, [](Options& o) {
             o.initializeDisk.style = 2;
             o.initializeDisk.clearTable = true;
         },
         "01 ", "sgdisk", "Found invalid GPT and valid MBR", "", 1},
        {"convert-gpt", kOne, Operation::ConvertTable, 0, [](Options& o) { o.convertTable.style = 3; }, "01 ",
         "sgdisk", "8300", "", 1},
        {"create", kOne, Operation::Create, 0,
         [](Options& o) {
             o.createPartition.firstSector = 12288;
             o.createPartition.sectorCount = 8192;
             o.createPartition.fileSystem = FsFat;
         },
         "01 ", "sfdisk", "start= 12288, size= 8192, type=6", "", 1},
        // Free space inside an extended partition: the writer leaves room for
        // the logical partition's record and keeps the 1 MiB alignment.
        {"create-logical", "label: dos\nstart=2048, size=8192, type=83\nstart=12288, size=40960, type=5\n",
         Operation::Create, 0,
         [](Options& o) {
             o.createPartition.firstSector = 12288;
             o.createPartition.sectorCount = 8192;
             o.createPartition.fileSystem = FsFat;
         },
         "01 ", "sfdisk", "start= 14336, size= 6144, type=6", "", 1},
        {"delete", kOne, Operation::Delete, 2048, nullptr, "01 Partition", "sfdisk", "label: dos", "start=", 1},
        {"active", kOne, Operation::SetActive, 2048, nullptr, "01 Partition", "sfdisk", "bootable", "", 1},
        {"active-no-backup", kOne, Operation::SetActive, 2048, nullptr, "01 Partition", "sfdisk", "bootable", "", -1,
         true}});
}

// A partition made for a FAT volume gets the type of the FAT the format will
// write; the format itself is refused until the format job lands.
TEST_F(DiskManagerFixture, NewFatPartitionsGetTheirTypes)
{
    runRows({
        {"create-fat12", kOne, Operation::Create, 0,
         [](Options& o) {
             o.createPartition.firstSector = 12288;
             o.createPartition.sectorCount = 4096;
             o.createPartition.fileSystem = FsFat;
             o.formatVolume.use = true;
             o.formatVolume.clusterShift = 255; // the page's automatic size
             o.formatVolume.fileSystem = FsFat;
         },
         "' 01", "sfdisk", "start= 12288, size= 4096, type=1", "", 1},
        {"create-fat16", kOne, Operation::Create, 0,
         [](Options& o) {
             o.createPartition.firstSector = 12288;
             o.createPartition.sectorCount = 40960;
             o.createPartition.fileSystem = FsFat;
             o.formatVolume.use = true;
             o.formatVolume.clusterShift = 255; // the page's automatic size
             o.formatVolume.fileSystem = FsFat;
         },
         "' 01", "sfdisk", "start= 12288, size= 40960, type=4", "", 1},
        {"create-fat32", kOne, Operation::Create, 0,
         [](Options& o) {
             o.createPartition.firstSector = 12288;
             o.createPartition.sectorCount = 81920;
             o.createPartition.fileSystem = FsFat;
             o.formatVolume.use = true;
             o.formatVolume.clusterShift = 255; // the page's automatic size
             o.formatVolume.fileSystem = FsFat32;
         },
         "' 01", "sfdisk", "start= 12288, size= 81920, type=b", "", 1},
        // Ending past what CHS can address: the LBA types.
        {"create-fat32-lba", "label: dos\nstart=2048, size=8192, type=83\n", Operation::Create, 0,
         [](Options& o) {
             o.createPartition.firstSector = 16384000;
             o.createPartition.sectorCount = 204800;
             o.createPartition.fileSystem = FsFat;
             o.formatVolume.use = true;
             o.formatVolume.clusterShift = 255; // the page's automatic size
             o.formatVolume.fileSystem = FsFat32;
         },
         "' 01", "sfdisk", "start= 16384000, size= 204800, type=c", "", 1},
        {"create-fat16-lba", "label: dos\nstart=2048, size=8192, type=83\n", Operation::Create, 0,
         [](Options& o) {
             o.createPartition.firstSector = 16384000;
             o.createPartition.sectorCount = 204800;
             o.createPartition.fileSystem = FsFat;
             o.formatVolume.use = true;
             o.formatVolume.clusterShift = 255; // the page's automatic size
             o.formatVolume.fileSystem = FsFat;
         },
         "' 01", "sfdisk", "start= 16384000, size= 204800, type=e", "", 1}});
}

// The volume operations: the label is written at once (a restore point in
// the disk's backup file), format and resize go through the queue.
TEST_F(DiskManagerFixture, VolumeOperationsOnImages)
{
    runRows({
        {"label", QByteArray(), Operation::Attributes, 2048,
         [](Options& o) {
             o.volumeLabel.use = true;
             o.volumeLabel.label = QStringLiteral("NEWLABEL");
         },
         "Volume Label assigned: 'NEWLABEL'", "blkid", "LABEL=\"NEWLABEL\"", "OLD", 1},
        // A character FAT cannot keep: refused with the reason, nothing written.
        {"label-refused", QByteArray(), Operation::Attributes, 2048,
         [](Options& o) {
             o.volumeLabel.use = true;
             o.volumeLabel.label = QStringLiteral("NEW.LABEL");
         },
         "Unable to assign Volume Label 'NEW.LABEL'; A FAT label cannot hold \".\"", "blkid", "LABEL=\"OLD\"",
         "NEW", 0},
        {"format-label-refused", QByteArray(), Operation::Format, 2048,
         [](Options& o) {
             o.formatVolume.fileSystem = FsFat;
             o.formatVolume.clusterShift = 255;
             o.formatVolume.label = QStringLiteral("A+B");
         },
         "A FAT label cannot hold \"+\"", "blkid", "LABEL=\"OLD\"", "A+B", -1},
        // 15 MiB holds too few clusters for FAT32.
        {"format-fat32-too-small", QByteArray(), Operation::Format, 2048,
         [](Options& o) {
             o.formatVolume.fileSystem = FsFat32;
             o.formatVolume.label = QStringLiteral("NEW");
         },
         "Failed to start", "blkid", "LABEL=\"OLD\"", "NEW\"", -1},
        {"format", QByteArray(), Operation::Format, 2048,
         [](Options& o) {
             o.formatVolume.fileSystem = FsFat;
             o.formatVolume.clusterShift = 255;
             o.formatVolume.label = QStringLiteral("NEW");
         },
         // FAT16 under 32 MiB: the entry's type becomes 0x04, a restore point.
         "' 01", "blkid", "LABEL=\"NEW\"", "OLD", 1},
        {"resize", QByteArray(), Operation::Resize, 2048, [](Options& o) { o.resizePartition.newSize = 20000; },
         "Failed to start", "sfdisk", "size= 30720", "", -1}});
}
// After a format the entry takes the type of the volume now on it: the FAT
// width read from the boot sector, its size and its place. GPT entries and
// entries that already fit are left alone.
TEST_F(DiskManagerFixture, FormattedVolumeGetsTheTypeOfItsKind)
{
    const struct {
        const char* name;
        const char* label;
        int bits;
        int perCluster;
        quint64 sectors;
        const char* type;
    } cases[] = {{"t12", "dos", 12, 4, 8192, "type=1"},   {"t16s", "dos", 16, 1, 40960, "type=4"},
                 {"t16", "dos", 16, 2, 81920, "type=6"},  {"t32", "dos", 32, 1, 81920, "type=b"},
                 {"tgpt", "gpt", 32, 1, 81920, "type=0FC63DAF-8483-4772-8E79-3D69D8477DE4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = image(QString::fromLatin1(c.name) + QStringLiteral(".img"), 64 << 20,
                                   QStringLiteral("label: %1\nstart=2048, size=%2, type=%3\n")
                                       .arg(QString::fromLatin1(c.label))
                                       .arg(c.sectors)
                                       .arg(QLatin1String(c.label) == QLatin1String("gpt")
                                                ? QStringLiteral("0FC63DAF-8483-4772-8E79-3D69D8477DE4")
                                                : QStringLiteral("83"))
                                       .toLatin1());
        NodeTest::run(QStringLiteral("mkfs.fat"),
                      {QStringLiteral("-F"), QString::number(c.bits), QStringLiteral("-s"), QString::number(c.perCluster),
                       QStringLiteral("--offset=2048"), path, QString::number(c.sectors / 2)});
        NodeDevice* disk = mount(path);
        ASSERT_NE(disk, nullptr);
        NodePartition* part = partitionAt(disk, 2048);
        ASSERT_NE(part, nullptr);
        QString why;
        const bool gpt = QLatin1String(c.label) == QLatin1String("gpt");
        EXPECT_EQ(DiskManager::matchPartitionType(part, &why), !gpt) << why.toStdString();
        EXPECT_TRUE(SfdiskLine(path, 2048).contains(QString::fromLatin1(c.type))) << SfdiskLine(path, 2048).toStdString();
        // Once it fits there is nothing to write.
        part = partitionAt(disk, 2048);
        ASSERT_NE(part, nullptr);
        EXPECT_FALSE(DiskManager::matchPartitionType(part, &why));
        EXPECT_TRUE(why.isEmpty()) << why.toStdString();
    }
}

// A job runs once until it is reset, does nothing while its use flag is
// clear, and reads its defaults from the selected volume; a format record
// for a volume node instead of its partition refuses to start, saying why.
TEST_F(DiskManagerFixture, JobsRunOnceAndTakeTheirDefaultsFromTheVolume)
{
    const QString path = image(QStringLiteral("jobs.img"), 64 << 20, "label: dos\nstart=2048, size=30720, type=6\n");
    NodeTest::run(QStringLiteral("mkfs.fat"), {QStringLiteral("-s"), QStringLiteral("8"), QStringLiteral("-n"),
                                               QStringLiteral("OLD"), QStringLiteral("--offset=2048"), path,
                                               QStringLiteral("15360")});
    NodeDevice* disk = mount(path);
    ASSERT_NE(disk, nullptr);
    NodePartition* part = partitionAt(disk, 2048);
    ASSERT_NE(part, nullptr);
    ASSERT_NE(part->driveNode(), nullptr);

    Options format(Operation::Format, part);
    EXPECT_EQ(format.formatVolume.fileSystem, FsFat);
    EXPECT_EQ(format.formatVolume.label, "OLD");
    EXPECT_EQ(format.formatVolume.clusterShift, 3);
    EXPECT_EQ(format.formatVolume.sectorSize(), 512u);
    Options none(Operation::Rollback, nullptr);
    EXPECT_EQ(none.formatVolume.sectorSize(), 512u);

    Options onDrive(Operation::Format, part->driveNode());
    std::unique_ptr<ProcessTag> tag(onDrive.createTag(part->driveNode()));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->start(), nullptr);
    tag->complete(0x10, QStringLiteral("Failed to start"));
    EXPECT_EQ(tag->message(), "Invalid process context to start");
    onDrive.removeAll(tag.get());

    const QString before = SfdiskLine(path, 2048);
    Options attributes(Operation::Attributes, part);
    attributes.activePartition.use = false;
    attributes.activePartition.execute();
    EXPECT_EQ(attributes.activePartition.result(), 0x80);
    EXPECT_TRUE(attributes.activePartition.message().isEmpty());
    EXPECT_EQ(SfdiskLine(path, 2048), before);
    attributes.activePartition.reset();
    attributes.activePartition.use = true;
    attributes.activePartition.execute();
    EXPECT_EQ(attributes.activePartition.result(), 0x01) << attributes.activePartition.message().toStdString();
    EXPECT_TRUE(SfdiskLine(path, 2048).contains("bootable"));
    // Run once: a second call leaves result and disk alone.
    const QString message = attributes.activePartition.message();
    attributes.activePartition.execute();
    EXPECT_EQ(attributes.activePartition.message(), message);

    Options again(Operation::Attributes, partitionAt(disk, 2048));
    EXPECT_TRUE(again.activePartition.use);
    again.activePartition.execute();
    EXPECT_EQ(again.activePartition.result(), 0x20);
    EXPECT_EQ(again.activePartition.message(), "Changing active partition has been skipped");

    Options init(Operation::Initialize, disk);
    init.initializeDisk.style = 2;
    init.initializeDisk.execute();
    EXPECT_EQ(init.initializeDisk.result(), 0x40);
}

// The pages come from the program's factory in the operation's order, with
// the backup page (optional) for every operation but the roll back itself.
TEST_F(DiskManagerFixture, PagesInTheOperationsOrder)
{
    NodeDevice* disk = mount(image(QStringLiteral("pages.img"), 8 << 20, "label: dos\nstart=2048, size=8192, type=83\n"));
    ASSERT_NE(disk, nullptr);
    QStringList asked;
    Options::setSheetFactory([&](const QString& name, Options&, quint16 attributes) -> FeatureSheet* {
        asked << QStringLiteral("%1/%2").arg(name.section(QStringLiteral("::"), 1)).arg(attributes, 0, 16);
        return nullptr;
    });
    Options create(Operation::Create, disk);
    QList<FeatureSheet*> pages = create.sheets(FeatureSheetAttr(0x1));
    EXPECT_EQ(asked, (QStringList{"CreatePartitionSheet/401", "FormatPartitionSheet/431",
                                  "PartitionAttributesSheet/401", "RollbackPartitionSheet/431"}));
    EXPECT_EQ(pages.size(), 1); // the error-handling page
    qDeleteAll(pages);
    asked.clear();
    Options rollback(Operation::Rollback, disk);
    pages = rollback.sheets(FeatureSheetAttr(0));
    EXPECT_EQ(asked, (QStringList{"RollbackPartitionSheet/400"}));
    EXPECT_TRUE(pages.isEmpty());
    Options::setSheetFactory(nullptr);
}

// The end of a create-and-format task: once the format has succeeded the
// attribute jobs run on the new partition and the backup file takes their
// records too.
TEST_F(DiskManagerFixture, CreateTaskEndsWithTheAttributesAndTheBackup)
{
    const QString path = image(QStringLiteral("end.img"), 64 << 20, kOne);
    NodeDevice* disk = mount(path);
    ASSERT_NE(disk, nullptr);
    Options create(Operation::Create, disk);
    create.createPartition.firstSector = 12288;
    create.createPartition.sectorCount = 8192;
    create.createPartition.fileSystem = FsFat;
    create.createPartition.execute();
    ASSERT_NE(create.partitionNode(), nullptr) << create.createPartition.message().toStdString();
    create.formatVolume.use = true;
    create.formatVolume.complete(0x01, QString());
    create.activePartition.use = true;
    create.updateMessage(QString());
    EXPECT_EQ(create.activePartition.result(), 0x01) << create.activePartition.message().toStdString();
    EXPECT_TRUE(SfdiskLine(path, 12288).contains("bootable")) << SfdiskLine(path, 12288).toStdString();
    EXPECT_EQ(backupRecords(disk), 2);
    EXPECT_EQ(create.result(), 0x01);
}

// A volume node made while a format runs (a view asks for the partition's
// contents meanwhile) is on the volume that the job replaces at its end with
// the one it formatted. The kernel tells the node tree before it deletes a
// volume: at that moment no volume node reads it any more, and after the
// task every volume node reads the volume its partition holds.
TEST_F(DiskManagerFixture, NoVolumeNodeOutlivesTheVolumeAFormatReplaces)
{
    const struct {
        const char* name;
        int family;
        const char* shown;
    } cases[] = {{"exfat", FsExFat, "exFAT"}, {"fat", FsFat, "FAT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodeDevice* disk = mount(image(QStringLiteral("replaced-%1.img").arg(QLatin1String(c.name)), 64 << 20, kOne));
        ASSERT_NE(disk, nullptr);
        Options create(Operation::Create, disk);
        create.createPartition.firstSector = 12288;
        create.createPartition.sectorCount = 40960;
        create.createPartition.fileSystem = FsFat;
        create.createPartition.execute();
        NodePartition* made = partitionAt(disk, 12288);
        ASSERT_NE(made, nullptr) << create.createPartition.message().toStdString();
        const auto volumeNodesOn = [disk](const cStorage* volume) {
            NodeCoreList parts;
            disk->collectPartitions(parts, 0xe);
            int count = 0;
            for (NodeCore* node : parts) {
                auto* partition = dynamic_cast<NodePartition*>(node);
                count += partition && partition->driveNode()
                         && static_cast<const cStorage*>(partition->driveNode()->volume()) == volume;
            }
            return count;
        };
        // The first report of the running job: the job waits while the
        // partition's contents are read.
        bool populated = false;
        const QMetaObject::Connection running = QObject::connect(
            root->kernelRoot(), &cRoot::kernelProgress, root.get(), [&](const ProgressEvent& event) {
                if (event.processKind != ProcessFormatVolume || event.state != Running || populated)
                    return;
                populated = true;
                Threads::NodeTagged::runAndWait(made, false, false);
            });
        // Volumes announced as going, and the volume nodes still on them then.
        root->kernelRoot()->SetEventMaskBit(true, StorageLevelVolume);
        int gone = 0;
        int left = 0;
        const QMetaObject::Connection removed =
            QObject::connect(root->kernelRoot(), &cRoot::kernelStorage, root.get(), [&](const StorageEvent& event) {
                if (event.kind != Removed || !event.object || event.object->GetKind() != StorageLevelVolume)
                    return;
                ++gone;
                left += volumeNodesOn(event.object);
            });
        auto* options = new Options(Operation::Format, made);
        options->formatVolume.fileSystem = c.family;
        const QString outcome = perform(options);
        QObject::disconnect(running);
        QObject::disconnect(removed);
        EXPECT_TRUE(populated);
        EXPECT_TRUE(outcome.contains(QStringLiteral(" 01"))) << outcome.toStdString();
        EXPECT_GT(gone, 0);
        EXPECT_EQ(left, 0) << "volume nodes left on volumes the kernel deleted";
        made = partitionAt(disk, 12288);
        ASSERT_NE(made, nullptr);
        ASSERT_NE(made->driveNode(), nullptr);
        EXPECT_EQ(made->driveNode()->volume(), made->partition()->GetOwnVolume());
        EXPECT_EQ(made->driveNode()->fileSystemType(), c.family);
        EXPECT_EQ(made->text(36).toStdString(), c.shown);
    }
}

// On a loop device attached without partition scanning, as images are
// attached for the program, Initialize and Create with a format succeed:
// the system answers the re-read with EINVAL, which only means it keeps no
// partitions for the device, so the format step runs and the log says the
// system was not asked to read the table.
TEST_F(DiskManagerFixture, LoopDeviceWithoutPartitionScanning)
{
    TOOLKIT_REQUIRE_TOOL("losetup", "mount");
    const QString path = image(QStringLiteral("loop.img"), 64 << 20, QByteArray());
    LoopDisk loop(path, false);
    TOOLKIT_REQUIRE(loop.Attached(), loop.Reason());
    QStringList log;
    QObject::connect(root->kernelRoot(), &cRoot::kernelInternal, root.get(),
                     [&log](const InternalEvent& event) { log << event.text; });
    CDevice* device = loop.Open(root->kernelRoot());
    ASSERT_NE(device, nullptr);
    NodeDevice* disk = root->deviceNode(device);
    if (!disk)
        disk = root->addDevice(device);
    ASSERT_NE(disk, nullptr);

    auto* init = new Options(Operation::Initialize, disk);
    init->initializeDisk.style = 2;
    const QString initialized = perform(init);
    EXPECT_TRUE(initialized.startsWith(QStringLiteral("01 "))) << initialized.toStdString();
    EXPECT_TRUE(Tool(QStringLiteral("sfdisk"), {QStringLiteral("-d"), path}).contains(QStringLiteral("label: dos")));

    auto* create = new Options(Operation::Create, disk);
    create->createPartition.firstSector = 2048;
    create->createPartition.sectorCount = 65536;
    create->createPartition.fileSystem = FsFat;
    create->formatVolume.use = true;
    create->formatVolume.fileSystem = FsFat;
    create->formatVolume.label = QStringLiteral("LOOP");
    const int ended = recorder->ended.size();
    QString created = perform(create);
    if (settle([&] { return recorder->ended.size() > ended; }))
        created = recorder->ended.last();
    EXPECT_FALSE(created.contains(QStringLiteral("Unable"))) << created.toStdString();
    EXPECT_TRUE(SfdiskLine(path, 2048).contains(QStringLiteral("start= 2048, size= 65536")))
        << SfdiskLine(path, 2048).toStdString();
    const QString probed = Tool(QStringLiteral("blkid"), {QStringLiteral("-p"), QStringLiteral("-O"),
                                                          QStringLiteral("1048576"), path});
    EXPECT_TRUE(probed.contains(QStringLiteral("TYPE=\"vfat\""))) << probed.toStdString() << created.toStdString();
    EXPECT_TRUE(log.join('\n').contains(QStringLiteral("has no partition scanning"))) << log.join('\n').toStdString();
}

namespace {

// The system's listing cut to the loop devices a test attached (never the
// machine's own disks); the set changes while the kernel reads it.
struct TestLoopDevices : Platform::IStorageEnumerator {
    Platform::SysfsStorageEnumerator system;
    QMutex mutex;
    QStringList nodes;
    QStringList names;
    QVector<Platform::DiskRecord> ListDisks() override
    {
        QMutexLocker lock(&mutex);
        QVector<Platform::DiskRecord> disks;
        names.clear();
        for (const Platform::DiskRecord& disk : system.ListDisks())
            if (nodes.contains(disk.node)) {
                names << disk.name;
                disks.append(disk);
            }
        return disks;
    }
    QVector<Platform::VolumeRecord> ListVolumes() override
    {
        QMutexLocker lock(&mutex);
        QVector<Platform::VolumeRecord> volumes;
        for (const Platform::VolumeRecord& volume : system.ListVolumes())
            if (names.contains(volume.hostDisk))
                volumes.append(volume);
        return volumes;
    }
    void set(const QString& node, bool listed)
    {
        QMutexLocker lock(&mutex);
        nodes.removeAll(node);
        if (listed)
            nodes << node;
    }
};

}

// The road of the crash: Create Partition with an exFAT format on a loop
// device while other loop devices come and go and the node tree takes in
// each change as the program does (it rescans the disks). No volume node is
// left on a volume when the kernel deletes it, and at the end the new
// partition's node reads the formatted volume. Run under the address
// sanitizer this also proves that nothing reads a deleted volume.
TEST_F(DiskManagerFixture, CreateAndFormatOnALoopDeviceWhileOtherLoopDevicesComeAndGo)
{
    TOOLKIT_REQUIRE_TOOL("losetup", "mount");
    TOOLKIT_REQUIRE_TOOL("mkfs.exfat", "exfatprogs");
    const QString path = image(QStringLiteral("target.img"), qint64(1) << 30, kOne);
    LoopDisk target(path, false);
    TOOLKIT_REQUIRE(target.Attached(), target.Reason());
    TestLoopDevices loops;
    loops.set(target.Node(), true);
    Platform::IStorageEnumerator* previous = Platform::SetStorageEnumerator(&loops);
    const auto restore = qScopeGuard([previous] { Platform::SetStorageEnumerator(previous); });
    CDevice* device = nullptr;
    for (const Platform::DiskRecord& disk : loops.ListDisks())
        device = root->kernelRoot()->AddPhysicalDevice(disk.logicalName);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(TestUtil::WaitFor([this] { return root->kernelRoot()->IsInitFinished(); }, 30000));
    NodeDevice* disk = root->deviceNode(device);
    if (!disk)
        disk = root->addDevice(device);
    ASSERT_NE(disk, nullptr);

    // Other loop devices, attached and detached in turn all through the task.
    std::vector<std::unique_ptr<LoopDisk>> others;
    int churned = 0;
    QTimer churn;
    churn.setInterval(20);
    QObject::connect(&churn, &QTimer::timeout, [&] {
        if (!others.empty() && churned % 2) {
            loops.set(others.back()->Node(), false);
            others.pop_back();
        } else {
            auto other = std::make_unique<LoopDisk>(
                NodeTest::sparseFile(dir, QStringLiteral("other-%1.img").arg(churned), 4 << 20), false);
            if (other->Attached()) {
                loops.set(other->Node(), true);
                others.push_back(std::move(other));
            }
        }
        ++churned;
        root->rescanDevices();
    });
    root->kernelRoot()->SetEventMaskBit(true, StorageLevelVolume);
    int gone = 0;
    int left = 0;
    const QMetaObject::Connection removed =
        QObject::connect(root->kernelRoot(), &cRoot::kernelStorage, root.get(), [&](const StorageEvent& event) {
            if (event.kind != Removed || !event.object || event.object->GetKind() != StorageLevelVolume)
                return;
            ++gone;
            for (NodeDevice* each : root->allDevices()) {
                NodeCoreList parts;
                each->collectPartitions(parts, 0xe);
                for (NodeCore* node : parts) {
                    auto* partition = dynamic_cast<NodePartition*>(node);
                    left += partition && partition->driveNode()
                            && static_cast<const cStorage*>(partition->driveNode()->volume()) == event.object;
                }
            }
        });

    auto* create = new Options(Operation::Create, disk);
    create->createPartition.firstSector = 12288;
    create->createPartition.sectorCount = 1 << 20;
    create->createPartition.fileSystem = FsFat;
    create->formatVolume.use = true;
    create->formatVolume.fileSystem = FsExFat;
    create->formatVolume.label = QStringLiteral("CHURN");
    // The disks change before the task and while it runs.
    int whileFormatting = 0;
    bool formatting = false;
    const QMetaObject::Connection job = QObject::connect(
        root->kernelRoot(), &cRoot::kernelProgress, root.get(), [&](const ProgressEvent& event) {
            if (event.processKind == ProcessFormatVolume)
                formatting = event.state != Ended;
        });
    QObject::connect(&churn, &QTimer::timeout, [&] { whileFormatting += formatting; });
    churn.start();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return churned >= 4; }, 20000));
    const int ended = recorder->ended.size();
    QString created = perform(create);
    if (settle([&] { return recorder->ended.size() > ended; }))
        created = recorder->ended.last();
    churn.stop();
    QObject::disconnect(removed);
    QObject::disconnect(job);
    RecordProperty("changes_while_formatting", whileFormatting);
    for (const std::unique_ptr<LoopDisk>& other : others)
        loops.set(other->Node(), false);
    others.clear();
    root->rescanDevices();
    TestUtil::WaitFor([this] { return root->kernelRoot()->IsInitFinished(); }, 30000);

    EXPECT_GT(churned, 0);
    EXPECT_FALSE(created.contains(QStringLiteral("Unable"))) << created.toStdString();
    EXPECT_GT(gone, 0);
    EXPECT_EQ(left, 0) << "volume nodes left on volumes the kernel deleted";
    const QString probed = Tool(QStringLiteral("blkid"), {QStringLiteral("-p"), QStringLiteral("-O"),
                                                          QString::number(12288 * 512), path});
    EXPECT_TRUE(probed.contains(QStringLiteral("TYPE=\"exfat\""))) << probed.toStdString();
    NodePartition* made = partitionAt(disk, 12288);
    ASSERT_NE(made, nullptr);
    if (!made->driveNode())
        Threads::NodeTagged::runAndWait(made, false, false);
    ASSERT_NE(made->driveNode(), nullptr);
    EXPECT_EQ(made->driveNode()->volume(), made->partition()->GetOwnVolume());
    EXPECT_EQ(made->driveNode()->fileSystemType(), int(FsExFat));
    EXPECT_EQ(made->text(36).toStdString(), "exFAT");
}

// The rollback job of the disk-management tasks on sfdisk images mounted as
// disks: its backup file beside the settings' folder, the questions of saving,
// a rollback whose file cannot be rewritten failing, and the rollback run as
// a queued task with progress and a cancel between two records.

#include "TaskQueueTestSupport.h"

#include "Kernel/CPartMan.h"
#include "Kernel/CPartition.h"
#include "Kernel/Thread_Rollback.h"
#include "SettingsXml.h"
#include "diskmanager/DiskManagerOptions.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>

#include <algorithm>

#include <gtest/gtest.h>

using namespace TaskQueueTest;
using Rollback = DiskManager::Options::Rollback;

namespace {

QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct RollbackFixture : QueueFixture {
    QString image;
    NodeDevice* disk = nullptr;
    QVector<QByteArray> snapshots;
    QString folder;

    void SetUp() override
    {
        QueueFixture::SetUp();
        TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
        folder = dir.filePath(QStringLiteral("backups"));
        SettingsXmlElement element =
            SettingsXml::instance()->root().childByPath(QStringLiteral("processing/disk-management"));
        if (element.isNull()) {
            SettingsXmlElement processing = SettingsXml::instance()->root().child(QStringLiteral("processing"));
            if (processing.isNull())
                processing = SettingsXml::instance()->root().appendChild(QStringLiteral("processing"));
            element = processing.appendChild(QStringLiteral("disk-management"));
        }
        element.removeChildren(QStringLiteral("backup"));
        element.removeChildren(QStringLiteral("path"));
        element.appendChild(QStringLiteral("path")).setText(folder + QLatin1Char('/'));
        image = NodeTest::sparseFile(dir, QStringLiteral("rb.img"), 16 << 20);
        NodeTest::run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), image},
                      "label: dos\nstart=2048, size=4096, type=83\n");
        disk = mount(image);
        ASSERT_NE(disk, nullptr);
    }
    void TearDown() override
    {
        Rollback::setFileChooser(nullptr);
        Thread_Rollback::SetStepHook(nullptr);
        QueueFixture::TearDown();
    }
    // Three changes, each with the image after it.
    void makeRestorePoints()
    {
        CPartMan* writer = disk->partMan();
        ASSERT_NE(writer, nullptr);
        int error = 0;
        snapshots << Bytes(image);
        for (quint64 first : {8192ull, 12288ull, 16384ull}) {
            ASSERT_EQ(writer->CreatePartition(first, 2048, 0x83, false, nullptr, &error), KernelErrorValid);
            snapshots << Bytes(image);
        }
    }
};

} // namespace

TEST(RollbackFileName, KeysBecomeOneSafeFileName)
{
    const struct {
        const char* key;
        const char* name;
    } cases[] = {{"Disk 1", "Disk 1"}, {"/dev/sda", "_dev_sda"}, {"..", "disk"},
                 {"a\nb\tc", "a_b_c"},  {"", "disk"},          {"img:C:\\x", "img_C__x"}};
    for (const auto& c : cases)
        EXPECT_EQ(Rollback::fileNameFromKey(QString::fromLatin1(c.key)), QString::fromLatin1(c.name)) << c.key;
}

// The first job of a disk names its default file in the settings' folder and
// says that there is none yet; a job without a disk uses "default".
TEST_F(RollbackFixture, FirstJobNamesItsDefaultFile)
{
    DiskManager::Options options(disk, nullptr, DiskManager::Options::RollbackMask);
    Rollback* job = options.rollback(disk);
    EXPECT_EQ(options.rollback(disk), job);
    EXPECT_EQ(job->backupPath, folder + QLatin1Char('/') + Rollback::fileNameFromKey(disk->key()) + ".bkp");
    EXPECT_FALSE(job->backupPath.mid(folder.size() + 1).contains(QLatin1Char('/')));
    EXPECT_EQ(job->result(), 0x82);
    EXPECT_EQ(job->message(), QStringLiteral("Partition Backup Info file '%1' is not exist!").arg(job->backupPath));
    EXPECT_EQ(job->device(), disk);
    EXPECT_EQ(options.rollback(nullptr)->settingsNode().element().attribute("id"), "default");
}

// An older session's default file that no longer fits the disk (changed
// elsewhere since) is not what the user asked for: no box, a warning in the
// log, the file kept under another name and the disk treated as one without
// a file. Chosen by the user, the same file is an error again.
TEST_F(RollbackFixture, StaleDefaultFileIsSetAsideWithoutABox)
{
    makeRestorePoints();
    const QString path = Rollback::defaultBackupFile(disk->key());
    ASSERT_TRUE(QDir().mkpath(folder));
    int error = 0;
    ASSERT_EQ(disk->partMan()->SaveBackup(path, QString(), QByteArray(), &error), KernelErrorValid);
    const QByteArray saved = Bytes(path);
    NodeTest::run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), image},
                  "label: dos\nstart=4096, size=2048, type=7\n");

    ProcessingTest::clearLogAndBoxes();
    DiskManager::Options options(disk, nullptr, DiskManager::Options::RollbackMask);
    Rollback* job = options.rollback(disk);
    EXPECT_TRUE(ProcessingTest::boxes().shown.isEmpty()) << ProcessingTest::boxes().shown[0].text.toStdString();
    EXPECT_EQ(job->result(), 0x82);
    EXPECT_FALSE(QFile::exists(path));
    const QStringList kept = QDir(folder).entryList({QStringLiteral("*.unloadable-*.bkp")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << QDir(folder).entryList().join(' ').toStdString();
    const QString aside = folder + QLatin1Char('/') + kept[0];
    EXPECT_TRUE(Bytes(aside) == saved);
    const QStringList lines = ProcessingTest::logLines();
    const auto warned = std::find_if(lines.begin(), lines.end(), [&](const QString& line) {
        return line.contains("Unable to load Partition Backup Info") && line.contains(aside) && line.endsWith("[2]");
    });
    EXPECT_NE(warned, lines.end()) << lines.join('\n').toStdString();

    job->setBackupFile(aside);
    EXPECT_EQ(job->result(), 0x10);
    ASSERT_EQ(ProcessingTest::boxes().shown.size(), 1);
    EXPECT_TRUE(ProcessingTest::boxes().shown[0].text.contains("Unable to load Partition Backup Info"));
    EXPECT_TRUE(QFile::exists(aside));
}

// What saving asks, and what each answer writes.
TEST_F(RollbackFixture, SavingAsksForAFileAndReplacesTheOldOneWhole)
{
    makeRestorePoints();
    DiskManager::Options options(disk, nullptr, DiskManager::Options::RollbackMask);
    Rollback* job = options.rollback(disk);

    job->use = false;
    job->saveBackup();
    EXPECT_TRUE(job->testResult(0x80));
    EXPECT_FALSE(QFile::exists(job->backupPath));
    job->use = true;

    job->backupPath.clear();
    ProcessingTest::clearLogAndBoxes();
    ProcessingTest::boxes().answer = QMessageBox::No;
    job->saveBackup();
    ASSERT_EQ(ProcessingTest::boxes().shown.size(), 2);
    EXPECT_TRUE(ProcessingTest::boxes().shown[1].text.endsWith("Saving disk backup canceled by user"));
    EXPECT_EQ(ProcessingTest::boxes().shown[1].title, "Warning");
    EXPECT_FALSE(QDir(folder).exists());

    // Yes, then the dialog cancelled: nothing written, no settings.
    ProcessingTest::boxes().answer = QMessageBox::Yes;
    Rollback::setFileChooser([](const QString&, const QString&, const QString&) { return QString(); });
    job->saveBackup();
    EXPECT_EQ(job->result(), 0);
    EXPECT_TRUE(job->settingsNode().element().attribute("path").isEmpty());

    // An existing file: No asks again, Yes saves over it only once the new
    // file is complete.
    const QString chosen = dir.filePath(QStringLiteral("chosen.bkp"));
    int error = 0;
    ASSERT_EQ(disk->partMan()->SaveBackup(chosen, QString(), QByteArray(), &error), KernelErrorValid);
    const QByteArray old = Bytes(chosen);
    int asked = 0;
    Rollback::setFileChooser([&](const QString& caption, const QString& proposed, const QString& filter) {
        EXPECT_EQ(caption, "Assign Device Partition Backup File");
        EXPECT_EQ(filter, "Physical Disk Partition Backup File (*.bkp)");
        EXPECT_TRUE(proposed.endsWith(".bkp"));
        ProcessingTest::boxes().answer = ++asked == 1 ? QMessageBox::No : QMessageBox::Yes;
        return chosen;
    });
    ProcessingTest::boxes().answer = QMessageBox::Yes;
    job->saveBackup();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(job->result(), 0x01) << job->message().toStdString();
    EXPECT_EQ(QDir::cleanPath(job->backupPath), QDir::cleanPath(chosen));
    EXPECT_EQ(job->settingsNode().element().attribute("path"), job->backupPath);
    EXPECT_FALSE(Bytes(chosen) == old);
    QVector<PartManJob> records;
    ASSERT_EQ(ReadPartitionBackup(dynamic_cast<cKernelRoot*>(root->kernelRoot()), chosen, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, &records, nullptr, nullptr),
              KernelErrorValid);
    EXPECT_EQ(records.size(), 3);
}

// Rolling back without a chosen point changes nothing; a rollback whose file
// cannot be rewritten ends failed, though the disk was rolled back.
TEST_F(RollbackFixture, RollbackFailsWhenItsFileIsNotRewritten)
{
    makeRestorePoints();
    DiskManager::Options options(disk, nullptr, DiskManager::Options::RollbackMask);
    Rollback* job = options.rollback(disk);
    job->backupPath = dir.filePath(QStringLiteral("rb.bkp"));

    job->execute();
    EXPECT_EQ(job->result(), 0x10);
    EXPECT_EQ(job->message(), "Unable to roll back to Restore Point - invalid Restore Point index selected.");
    EXPECT_TRUE(Bytes(image) == snapshots.last());

    ASSERT_TRUE(QDir().mkdir(job->backupPath + ".new"));
    job->rollbackTo(2);
    EXPECT_EQ(job->result(), 0x10);
    EXPECT_TRUE(job->message().contains("could not be updated")) << job->message().toStdString();
    EXPECT_TRUE(Bytes(image) == snapshots[2]);
    ASSERT_TRUE(QDir().rmdir(job->backupPath + ".new"));

    job->rollbackTo(1);
    EXPECT_EQ(job->result(), 0x01) << job->message().toStdString();
    EXPECT_TRUE(job->message().startsWith("Rolling back to Restore Point 'Partition Created' made at"));
    EXPECT_TRUE(Bytes(image) == snapshots[1]);
    EXPECT_TRUE(QFile::exists(job->backupPath));
}

// The queued form: the record shows the job's progress, ends done with the
// disk as it was at the restore point and the file rewritten; a cancel
// after the first record leaves the disk and the file at that record.
TEST_F(RollbackFixture, QueuedRollbackRunsWithProgressAndStopsBetweenRecords)
{
    makeRestorePoints();
    const QString backup = dir.filePath(QStringLiteral("queued.bkp"));

    QSemaphore reached, proceed;
    Thread_Rollback::SetStepHook([&](int undone) {
        if (undone == 1) {
            reached.release();
            proceed.tryAcquire(1, 10000);
        }
    });
    auto* first = new DiskManager::Options(disk, nullptr, DiskManager::Options::RollbackMask);
    first->addTarget(disk);
    Rollback* job = first->rollback(disk);
    job->backupPath = backup;
    job->restorePoint = 0;
    QList<int> progress;
    QObject::connect(kernel.get(), &Core::Kernel::executionProgress,
                     [&](ProcessTag* tag) { progress << tag->progress(); });
    kernel->enqueue(first);
    ASSERT_TRUE(settle([&] { return reached.available() > 0; }));
    kernel->stopOptions(first, false);
    proceed.release();
    ASSERT_TRUE(settle([&] { return recorder->ended.size() == 1; }));
    EXPECT_TRUE(recorder->ended[0].contains(" 40 ")) << recorder->ended[0].toStdString();
    EXPECT_TRUE(Bytes(image) == snapshots[2]);
    QVector<PartManJob> records;
    ASSERT_EQ(ReadPartitionBackup(dynamic_cast<cKernelRoot*>(root->kernelRoot()), backup, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, &records, nullptr, nullptr),
              KernelErrorValid);
    EXPECT_EQ(records.size(), 2);

    Thread_Rollback::SetStepHook(nullptr);
    auto* second = new DiskManager::Options(disk, nullptr, DiskManager::Options::RollbackMask);
    second->addTarget(disk);
    Rollback* again = second->rollback(disk);
    again->backupPath = backup;
    again->restorePoint = 0;
    kernel->enqueue(second);
    ASSERT_TRUE(settle([&] { return recorder->ended.size() == 2; }));
    EXPECT_TRUE(recorder->ended[1].contains(" 01 ")) << recorder->ended[1].toStdString();
    EXPECT_TRUE(Bytes(image) == snapshots[0]);
    EXPECT_FALSE(progress.isEmpty());
    ASSERT_EQ(ReadPartitionBackup(dynamic_cast<cKernelRoot*>(root->kernelRoot()), backup, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, &records, nullptr, nullptr),
              KernelErrorValid);
    EXPECT_TRUE(records.isEmpty());
}

// The disk-image tasks: their flag words, targets, settings and the kernel
// calls their records make (against a recorder), then the whole road on real
// images: creating pieces of a disk and of a partition through the queue,
// verifying sound and damaged images, and opening images of every kind.

#include "TaskQueueTestSupport.h"
#include "Application.h"
#include "GenericError.h"
#include "NodePartition.h"
#include "Population.h"
#include "NodeFolder.h"
#include "NodeDrive.h"
#include "commands/Commander.h"
#include "images/DiskImageTasks.h"
#include "images/ImageJobs.h"
#include "tasks/FeatureTaskDlg.h"
#include "Kernel/cStorage.h"

#include <QAction>
#include <QDir>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

using namespace TaskQueueTest;
using DiskImages::Descriptor;

namespace {

// Reads from offset to the end when length is negative, otherwise at most length bytes. A file
// that cannot be opened gives an empty array rather than an error, so a missing file shows up as a
// failed comparison in the caller.
QByteArray readFile(const QString& path, qint64 offset = 0, qint64 length = -1)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    file.seek(offset);
    return length < 0 ? file.readAll() : file.read(length);
}

// Joins the pieces in the order the list gives them, so a comparison with the source also checks
// the order in which a descriptor lists its files. A missing piece adds nothing and leaves the
// result too short.
QByteArray joined(const QStringList& pieces)
{
    QByteArray all;
    for (const QString& piece : pieces)
        all += readFile(piece);
    return all;
}

// Every sector of the disk as the kernel reads it.
QByteArray readDisk(NodeDevice* disk)
{
    cStorage* storage = disk ? disk->storage() : nullptr;
    if (!storage)
        return QByteArray();
    const quint64 total = storage->GetTotalSectors();
    const quint32 size = storage->GetSectorSize();
    // The size is cast to int, so this helper suits only disks below 2 GiB; the test images are a
    // few MiB.
    QByteArray all(int(total * size), '\0');
    int error = 0;
    // Reads in runs of 256 sectors and shortens the last one. A 4 MiB disk with 512-byte sectors
    // has 8192 sectors and takes 32 full runs; with 300 sectors the second run would read 44.
    for (quint64 at = 0; at < total; at += 256) {
        const quint32 count = quint32(qMin<quint64>(256, total - at));
        // One failed read discards everything read so far, so callers never compare a half-filled
        // buffer. An empty result cannot start with the non-empty bytes they expect.
        if (!storage->ReadSectors(at, count, all.data() + at * size, &error))
            return QByteArray();
    }
    return all;
}

// A job that is never started: the tasks hold what the kernel hands them as
// a job, not as a bare thread.
struct IdleJob : CProcess {
    IdleJob() : CProcess(nullptr, ProcessCreateImage, nullptr) {}
    // The comma expression does two things: it stores 0 through unit, then returns 0 as the
    // method's value.
    quint64 Prepare(int* unit) override { return *unit = 0, 0; }
    bool Step(quint64, quint64*) override { return false; }
    void Finish() override {}
};

// Takes the place of the kernel's start calls once it is passed to setImageJobs. It copies the
// arguments of each call for later checks and starts nothing. Both calls return the address of the
// same member job, so the recorder has to outlive every record that was started through it.
struct RecordedJobs : DiskImages::IImageJobs {
    QThread* createImage(const DiskImages::CreateImageArguments& a) override
    {
        created.push_back(a);
        return &job;
    }
    QThread* checkImage(const DiskImages::CheckImageArguments& a) override
    {
        checked.push_back(a);
        return &job;
    }
    std::vector<DiskImages::CreateImageArguments> created;
    std::vector<DiskImages::CheckImageArguments> checked;
    IdleJob job;
};

}

struct ImageTaskFixture : QueueFixture {
    // A 12 MiB disk: FAT from sector 2048 (4 MiB), ext4 from 10240 (6 MiB),
    // with files on both and text between them.
    QString fatExtImage()
    {
        // 12 << 20 bytes are 24576 sectors of 512 bytes. The first partition covers sectors 2048
        // to 10239, the second 10240 to 22527, and the last 2048 sectors stay outside both. Tests
        // rely on these numbers, so a change to the layout must be carried into their expected
        // ranges.
        const QString path = NodeTest::sparseFile(dir, QStringLiteral("fatext.img"), 12 << 20);
        NodeTest::run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), path},
                      "label: dos\nstart=2048, size=8192, type=6\nstart=10240, size=12288, type=83\n");
        // mkfs.fat takes its offset in sectors but its size in KiB: 4096 KiB are the 8192 sectors
        // of the first partition. Without the size the file system would be laid out past the
        // partition's end, over the ext4 area.
        NodeTest::run(QStringLiteral("mkfs.fat"),
                      {QStringLiteral("--offset"), QStringLiteral("2048"), path, QStringLiteral("4096")});
        const QString note = dir.filePath(QStringLiteral("note.txt"));
        {
            // The inner block closes the file, which flushes its bytes before mcopy and
            // QFile::copy read it.
            QFile file(note);
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(300000, 'n'));
        }
        // mtools takes the start of the file system after "@@" as a byte offset: 1M is 2048 * 512,
        // the first partition's start.
        NodeTest::run(QStringLiteral("mcopy"),
                      {QStringLiteral("-i"), path + QStringLiteral("@@1M"), note, QStringLiteral("::/NOTE.TXT")});
        const QString tree = dir.filePath(QStringLiteral("tree"));
        QDir().mkpath(tree);
        QFile::copy(note, tree + QStringLiteral("/note.txt"));
        // Here the offset is in bytes, unlike for mkfs.fat: 10240 * 512 = 5242880. The size 6144
        // is in KiB and equals the partition's 12288 sectors. The -d option fills the new file
        // system from the tree folder, so nothing has to be mounted to put a file on it.
        NodeTest::run(QStringLiteral("mkfs.ext4"),
                      {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-d"), tree, QStringLiteral("-E"),
                       QStringLiteral("offset=%1").arg(10240 * 512), path, QStringLiteral("6144")});
        return path;
    }
    NodePartition* partitionAt(NodeDevice* disk, quint64 first)
    {
        // Picks the partition by its exact first sector. The cast drops collected nodes that are
        // not partitions, and a null result means none starts there, so callers assert on it
        // before use.
        NodeCoreList list;
        disk->collectPartitions(list, 0xFF);
        for (NodeCore* node : list) {
            auto* partition = dynamic_cast<NodePartition*>(node);
            if (partition && partition->startSector() == first)
                return partition;
        }
        return nullptr;
    }
    // Runs one task through the queue and answers its result byte.
    quint8 runTask(ProcessingOptions* task)
    {
        // 0xFF stands for "not finished yet", so it is also what the caller gets if settle returns
        // before the task has ended. Callers pass a task made with new and never delete it
        // themselves; whatever they need from it later, such as the descriptor's path, they copy
        // before this call.
        quint8 result = 0xFF;
        // A task's end finds its job let go: the status bar says Ready then.
        const auto connection = QObject::connect(kernel.get(), &Core::Kernel::executionOptionsComplete,
                                                 [&](ProcessingOptions* done) {
                                                     EXPECT_FALSE(kernel->isExecuting());
                                                     // The signal fires for whichever task has ended, so
                                                     // the result is taken only from the one that was
                                                     // passed in.
                                                     if (done == task)
                                                         result = done->result();
                                                 });
        kernel->enqueue(task);
        settle([&] { return result != 0xFF; });
        // The handler refers to locals of this method, so it must be gone before the method
        // returns.
        QObject::disconnect(connection);
        return result;
    }
};

// ---- Flag words, targets, settings

TEST_F(ImageTaskFixture, EachTaskKeepsTheCallersHighBitsButFiftyNineAndSetsItsOwn)
{
    const QString image = NodeTest::sparseFile(dir, QStringLiteral("raw.img"), 1 << 20);
    // Only the top byte of the caller's word survives, without bit 59; the lower 56 bits are
    // replaced by the task's own value. With every bit set, 0xFF becomes 0xF7 and create's low
    // part becomes 0x500. Create also sets bit 61, turning 0x40 into 0x60. Open sets bit 57, and a
    // missing file or image adds bit 62, turning 0x02 into 0x42 and 0x24 into 0x64.
    const struct {
        const char* name;
        std::function<ProcessingOptions*(quint64)> make;
        quint64 caller;
        quint64 expected;
    } cases[] = {
        {"create by its command", [&](quint64 m) { return new DiskImages::OptionsCreate(disk1, m); },
         0x4000000000000000ull, 0x6000000000000500ull},
        {"create, every bit", [&](quint64 m) { return new DiskImages::OptionsCreate(disk1, m); }, ~0ull,
         0xF700000000000500ull},
        {"mount", [&](quint64 m) { return new DiskImages::OptionsOpen(image, m); }, 0x300, 0x0200000000000300ull},
        {"open", [&](quint64 m) { return new DiskImages::OptionsOpen(image, m); }, 0x0200000000000300ull,
         0x0200000000000300ull},
        {"open, every bit", [&](quint64 m) { return new DiskImages::OptionsOpen(image, m); }, ~0ull,
         0xF700000000000300ull},
        {"open without a file asks for the dialog", [&](quint64 m) { return new DiskImages::OptionsOpen(QString(), m); },
         0x300, 0x4200000000000300ull},
        {"verify an image disk", [&](quint64 m) { return new DiskImages::OptionsVerify(disk1, m); },
         0x2400000000000900ull, 0x2400000000000900ull},
        {"verify, every bit", [&](quint64 m) { return new DiskImages::OptionsVerify(disk1, m); }, ~0ull,
         0xF700000000000900ull},
        {"verify no image asks for the dialog", [&](quint64 m) { return new DiskImages::OptionsVerify(nullptr, m); },
         0x2400000000000900ull, 0x6400000000000900ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // These options are never queued, so the test owns and frees them itself.
        std::unique_ptr<ProcessingOptions> options(c.make(c.caller));
        EXPECT_EQ(options->mask, c.expected) << std::hex << options->mask;
        EXPECT_FALSE(options->mask & (1ull << 59));
    }
}

// Descriptors are looked up by disk, even when a partition was given. Each addTarget call for the
// same disk replaces the earlier descriptor, so the last node added decides the range: first the
// partition, then the whole disk, then the partition again through its volume.
TEST_F(ImageTaskFixture, APartitionOrVolumeMakesItsDiskTheTargetWithThePartitionsRange)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    NodeDevice* disk = mount(fatExtImage());
    ASSERT_TRUE(disk);
    NodePartition* ext = partitionAt(disk, 10240);
    ASSERT_TRUE(ext);

    DiskImages::OptionsCreate options(ext);
    EXPECT_EQ(options.result(), 0);
    ASSERT_EQ(options.targetCount(), 1);
    EXPECT_EQ(options.firstTarget(), disk);
    EXPECT_EQ(options.descriptorFor(disk).firstSector, 10240u);
    EXPECT_EQ(options.descriptorFor(disk).sectorCount, 12288u);

    // The disk again: still one target, with a fresh whole-disk descriptor.
    const QString before = options.descriptorFor(disk).path;
    options.addTarget(disk);
    EXPECT_EQ(options.targetCount(), 1);
    EXPECT_NE(options.descriptorFor(disk).path, before);
    EXPECT_EQ(options.descriptorFor(disk).firstSector, 0u);
    EXPECT_EQ(options.descriptorFor(disk).sectorCount, quint64(12 << 20) / 512);

    // A volume stands for its partition.
    for (NodeCore* child : ext->children()) {
        if (child->testAny(+NodeAttr::Drive)) {
            options.addTarget(child);
            // The step before left the range at the whole disk, starting at 0, so 10240 here shows
            // that adding the volume itself set the range.
            EXPECT_EQ(options.descriptorFor(disk).firstSector, 10240u);
        }
    }

    // No node, or one on no disk: the options carry the quiet error.
    for (NodeCore* node : {static_cast<NodeCore*>(nullptr), static_cast<NodeCore*>(root.get())}) {
        DiskImages::OptionsCreate none(node);
        EXPECT_EQ(none.result(), 0x08);
        EXPECT_EQ(none.message(), node ? "Invalid context!" : "No processing context");
        EXPECT_EQ(none.targetCount(), 0);
        // The caller owns the property tree. The count is asserted before the third child is read,
        // since a shorter tree would make that access invalid.
        std::unique_ptr<PropertyItem> tree(none.properties());
        ASSERT_GE(tree->childCount(), 3);
        EXPECT_EQ(tree->child(2)->value, "No context disks!");
        EXPECT_EQ(tree->child(2)->style, int(PropertyItem::Critical));
    }
}

TEST_F(ImageTaskFixture, SettingsHaveTheirDefaultsAndComeBackAsSaved)
{
    SettingsXml document(dir.filePath(QStringLiteral("settings.xml")));
    const SettingsXmlElement processing = document.rootChild(QStringLiteral("processing"));
    DiskImages::OptionsCreate create(disk1);
    DiskImages::OptionsOpen open{QString()};
    DiskImages::OptionsVerify verify(disk1);
    // Loaded before this test has saved anything, so the values checked below are the defaults
    // that a load leaves in place.
    create.loadXml(processing);
    open.loadXml(processing);
    verify.loadXml(processing);
    const QString folder = QDir::homePath() + QStringLiteral("/disk_images/");
    EXPECT_EQ(create.folder, folder);
    EXPECT_EQ(open.folder, folder);
    EXPECT_EQ(verify.folder, folder);
    EXPECT_FALSE(create.overwrite) << "existing pieces are replaced only when asked";
    EXPECT_TRUE(open.autoload);

    create.folder = dir.filePath(QStringLiteral("images/"));
    create.overwrite = true;
    create.saveXml(processing, false);
    open.autoload = false;
    // The folder is one setting shared by the tasks, so both saves must carry the same value;
    // otherwise the later save would replace what create stored.
    open.folder = create.folder;
    open.saveXml(processing, true);
    EXPECT_EQ(processing.child(QStringLiteral("disk-image")).child(QStringLiteral("create")).readString(
                  {QStringLiteral("overwrite"), QString()}),
              "true");

    // A second document on the same path reads the values from the file, not from the first
    // document's memory. Both saves must have reached the disk by now, create's with false as well
    // as open's with true.
    SettingsXml again(dir.filePath(QStringLiteral("settings.xml")));
    const SettingsXmlElement stored = again.rootChild(QStringLiteral("processing"));
    DiskImages::OptionsCreate create2(disk1);
    DiskImages::OptionsOpen open2{QString()};
    create2.loadXml(stored);
    open2.loadXml(stored);
    EXPECT_EQ(create2.folder, create.folder);
    EXPECT_TRUE(create2.overwrite);
    EXPECT_FALSE(open2.autoload);
    EXPECT_EQ(open2.folder, create.folder) << "one folder for all three";
}

// ---- The kernel's two start calls

TEST_F(ImageTaskFixture, RecordsStartTheKernelJobsWithTheDescriptorsValuesOnce)
{
    RecordedJobs jobs;
    // The recorder is a local object behind a program-wide pointer, so the pointer is reset at the
    // end of the test, before the recorder goes out of scope.
    DiskImages::setImageJobs(&jobs);
    DiskImages::OptionsCreate create(disk1);
    create.folder = dir.filePath(QStringLiteral("out"));
    // A reference into the options: the edits below reach the record without being handed over
    // again. They must come before createTag and start, whose call is checked against them.
    Descriptor& image = create.descriptorFor(disk1);
    image.path = dir.filePath(QStringLiteral("out/copy.dim"));
    image.firstSector = 16;
    image.sectorCount = 100;
    image.compression = 3;
    image.chunkSize = 4 << 20;
    std::unique_ptr<ProcessTag> tag(create.createTag(disk1));
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->processKind(), 10);
    EXPECT_TRUE(tag->start());
    try {
        // The second start must throw before it reaches the kernel. The count of one recorded
        // call, checked below, shows that it did.
        tag->start();
        ADD_FAILURE() << "a second start must throw";
    } catch (const GenericError& error) {
        EXPECT_TRUE(error.text().startsWith("Failed to start. Process '")) << error.text().toStdString();
    }
    ASSERT_EQ(jobs.created.size(), 1u);
    const DiskImages::CreateImageArguments& a = jobs.created.front();
    EXPECT_EQ(a.source, disk1->storage());
    // The job gets an absolute path without the ".dim" suffix, so that it can name the pieces
    // itself: "out/copy.dim" becomes ".../out/copy".
    EXPECT_EQ(a.imagePath, QDir(dir.path()).absoluteFilePath(QStringLiteral("out/copy")));
    // No descriptor path goes to the job, because the descriptor file is written when the record
    // completes, as the next test shows.
    EXPECT_TRUE(a.descriptorPath.isEmpty());
    EXPECT_EQ(a.firstSector, 16u);
    EXPECT_EQ(a.sectorCount, 100u);
    EXPECT_EQ(a.description, image.description);
    EXPECT_EQ(a.level, 3);
    // The test sets no block size, so this 1 MiB comes from the task. The chunk size below is the
    // 4 MiB set in the descriptor.
    EXPECT_EQ(a.blockBytes, 1048576u);
    EXPECT_EQ(a.chunkBytes, quint64(4 << 20));
    EXPECT_TRUE(a.lockVolumes);
    EXPECT_FALSE(a.ignoreLockFailures);
    EXPECT_FALSE(a.ignoreReadErrors);
    EXPECT_FALSE(a.overwrite);
    // The tag belongs to the unique_ptr and is freed before the options are. Removing it first
    // keeps the options from holding on to a freed record.
    create.removeAll(tag.get());

    Descriptor sum;
    sum.addFile(NodeTest::sparseFile(dir, QStringLiteral("raw.img"), 1 << 20));
    // Values unlike any default, so that the checks below can tell that the kernel call carries
    // this image's own checksum and sector size.
    sum.setChecksum(0x1234);
    sum.bytesPerSector = 4096;
    NodeDevice* imageDisk = root->mountImage(sum);
    ASSERT_TRUE(imageDisk);
    DiskImages::OptionsVerify verify(imageDisk);
    EXPECT_EQ(verify.targetCount(), 0) << "the checked image is no target";
    // With no target to pass, the record is made for null; the image to check comes from the node
    // given to the constructor.
    std::unique_ptr<ProcessTag> check(verify.createTag(nullptr));
    EXPECT_EQ(check->processKind(), 11);
    EXPECT_TRUE(check->start());
    ASSERT_EQ(jobs.checked.size(), 1u);
    const DiskImages::CheckImageArguments& c = jobs.checked.front();
    EXPECT_EQ(c.root, root->kernelRoot());
    EXPECT_EQ(c.imageType, 1);
    EXPECT_EQ(c.files, sum.files());
    EXPECT_EQ(c.bytesPerSector, 4096);
    EXPECT_EQ(c.checksum, 0x1234);
    verify.removeAll(check.get());
    // Back to the regular jobs, so that later tests do not call into a recorder that no longer
    // exists.
    DiskImages::setImageJobs(nullptr);
}

TEST_F(ImageTaskFixture, TheDescriptorFileIsWrittenUnlessTheJobFailedOrStopped)
{
    const QString piece = NodeTest::sparseFile(dir, QStringLiteral("piece.001"), 4096);
    // The codes 0x01, 0x02 and 0x80 leave a descriptor file, the other five do not. No job runs
    // here: complete is called directly with each code, since the decision depends only on the
    // result.
    const struct {
        quint8 result;
        bool saved;
    } cases[] = {{0x01, true}, {0x02, true}, {0x80, true}, {0x04, false}, {0x08, false},
                 {0x10, false}, {0x20, false}, {0x40, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        DiskImages::OptionsCreate create(disk1);
        Descriptor& image = create.descriptorFor(disk1);
        // Each case has its own file name, for instance r1.dim and r128.dim, so a file saved by an
        // earlier case cannot pass for the current one.
        image.path = dir.filePath(QStringLiteral("r%1.dim").arg(c.result));
        image.addFile(piece);
        std::unique_ptr<ProcessTag> tag(create.createTag(disk1));
        tag->complete(c.result, QString());
        EXPECT_EQ(QFileInfo::exists(image.path), c.saved);
        create.removeAll(tag.get());
    }
}

// ---- Real images through the queue

TEST_F(ImageTaskFixture, CreateTasksCopyTheDiskAndOnePartitionIntoPiecesTheDescriptorLists)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    TOOLKIT_REQUIRE_TOOL("mcopy", "mtools");
    const QString source = fatExtImage();
    NodeDevice* disk = mount(source);
    ASSERT_TRUE(disk);
    // The reference for both cases: the whole disk is compared from offset 0, the partition as a
    // slice of the same bytes.
    const QByteArray whole = readFile(source);
    ASSERT_EQ(whole.size(), 12 << 20);
    // With 4 MiB chunks the 12 MiB disk gives 3 pieces, and the 6 MiB partition gives 2, of 4 and
    // 2 MiB. The piece count also names the output folder, so it has to differ between cases.
    const struct {
        const char* name;
        NodeCore* node;
        qint64 offset;
        qint64 length;
        int pieces;
    } cases[] = {{"disk", disk, 0, 12 << 20, 3}, {"ext4 partition", partitionAt(disk, 10240), 10240 * 512, 6 << 20, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.node);
        auto* task = new DiskImages::OptionsCreate(c.node);
        task->folder = dir.filePath(QStringLiteral("out-%1").arg(c.pieces));
        QDir().mkpath(task->folder);
        // The constructor made its descriptor before the folder was set. Adding the target again
        // makes a fresh one whose path can follow the new folder. The chunk size is set only
        // afterwards, because a fresh descriptor would lose it.
        task->addTarget(c.node);
        // Looked up by the disk in both cases, since a partition's target is its disk.
        Descriptor& image = task->descriptorFor(disk);
        image.chunkSize = 4 << 20;
        const QString dim = image.path;
        EXPECT_EQ(runTask(task), 0x01);

        const Descriptor written = Descriptor::fromFile(dim);
        ASSERT_EQ(written.files().size(), c.pieces);
        EXPECT_TRUE(written.hasChecksum);
        // The pieces can be compared byte for byte only because a descriptor left at its default
        // compression stores them raw.
        EXPECT_EQ(joined(written.files()), whole.mid(int(c.offset), int(c.length)));
        EXPECT_EQ(written.firstSector, quint64(c.offset / 512));
    }
}

TEST_F(ImageTaskFixture, VerificationTellsSoundDamagedTruncatedAndUnrecordedImagesApart)
{
    // Bytes 1048576 to 3145727 hold 'v' and the rest reads as zeros. Cut into 4 MiB chunks, all of
    // the text lies in the first piece, and the second piece is 2 MiB.
    const QString source = NodeTest::sparseFile(dir, QStringLiteral("src.img"), 6 << 20);
    {
        QFile file(source);
        file.open(QIODevice::ReadWrite);
        file.seek(1 << 20);
        file.write(QByteArray(2 << 20, 'v'));
    }
    NodeDevice* disk = mount(source);
    ASSERT_TRUE(disk);
    auto* create = new DiskImages::OptionsCreate(disk);
    create->folder = dir.path();
    create->addTarget(disk);
    create->descriptorFor(disk).chunkSize = 4 << 20;
    const QString dim = create->descriptorFor(disk).path;
    ASSERT_EQ(runTask(create), 0x01);

    const Descriptor made = Descriptor::fromFile(dim);
    ASSERT_EQ(made.files().size(), 2);
    const QString copyDir = dir.filePath(QStringLiteral("copies"));
    QDir().mkpath(copyDir);
    // Each case works on its own copy of the pieces.
    const auto copyOf = [&](const QString& name, const std::function<void(const QStringList&)>& harm) {
        Descriptor copy = made;
        copy.clearFiles();
        QStringList files;
        for (const QString& piece : made.files()) {
            files << QStringLiteral("%1/%2-%3").arg(copyDir, name, QFileInfo(piece).fileName());
            QFile::copy(piece, files.last());
            copy.addFile(files.last());
        }
        harm(files);
        copy.path = QString();
        return copy;
    };
    const struct {
        const char* name;
        Descriptor image;
        quint8 result;
        const char* text;
    } cases[] = {
        {"sound", copyOf("sound", [](const QStringList&) {}), 0x01, ""},
        {"one byte flipped", copyOf("flipped", [](const QStringList& f) {
             QFile file(f.first());
             file.open(QIODevice::ReadWrite);
             // Offset 1500000 lies inside the 'v' text of the first piece. Flipping 0x40 turns
             // 0x76 into 0x36, so the size stays the same and only the checksum can reveal the
             // change.
             file.seek(1500000);
             const char byte = file.read(1).at(0);
             // Reading moved the position on by one byte, so it has to go back to overwrite the
             // same byte.
             file.seek(1500000);
             file.putChar(char(byte ^ 0x40));
         }),
         0x10, "The image checksum does not match"},
        {"truncated piece", copyOf("short", [](const QStringList& f) { QFile(f.last()).resize(1000); }), 0x10,
         "The image is inconsistent"},
        {"no checksum recorded", [&] {
             // A raw copy of the source, described by its file alone. The data is sound but there
             // is nothing to compare it with, which ends in a warning (0x02) and not in an error
             // (0x10).
             const QString raw = copyDir + QStringLiteral("/bare.img");
             QFile::copy(source, raw);
             Descriptor bare;
             bare.addFile(raw);
             return bare;
         }(),
         0x02, "No checksum is known"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiskImages::Descriptor image = c.image;
        NodeDevice* copy = root->mountImage(image);
        ASSERT_TRUE(copy);
        auto* verify = new DiskImages::OptionsVerify(copy);
        // The options take the checksum state over from the mounted disk, so the bare image must
        // arrive here without one.
        EXPECT_EQ(verify->descriptor.hasChecksum, c.image.hasChecksum);
        QStringList errors;
        QStringList ends;
        // This signal reports a record, the one below a whole task. The texts are copied inside
        // the handlers, so the checks after the run need neither the tag nor the task.
        const auto connection = QObject::connect(kernel.get(), &Core::Kernel::executionComplete, [&](ProcessTag* tag) {
            errors << tag->entryText(QStringLiteral("errors"));
            ends << tag->message();
        });
        QString taskEnd;
        const auto taskConnection = QObject::connect(kernel.get(), &Core::Kernel::executionOptionsComplete,
                                                     [&](ProcessingOptions* task) { taskEnd = task->message(); });
        // The list of shown boxes is shared between cases, so it is emptied for the count of one
        // below to mean this case's box.
        ProcessingTest::boxes().shown.clear();
        EXPECT_EQ(runTask(verify), c.result);
        QObject::disconnect(connection);
        QObject::disconnect(taskConnection);
        // Lets events posted at the task's end run before the boxes are read.
        QCoreApplication::processEvents();
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors.first().startsWith(QLatin1String(c.text))) << errors.first().toStdString();
        // Where the user looks: the record's line, the task's end and a box.
        const QList<FakeMessagePresenter::Shown> shown = ProcessingTest::boxes().shown;
        if (c.result == 0x01) {
            EXPECT_TRUE(taskEnd.isEmpty());
            // A sound image says so too: a check that ends without a word
            // leaves the user looking for its result.
            ASSERT_EQ(shown.size(), 1);
            EXPECT_TRUE(shown.first().text.contains(QLatin1String("completed successfully"))) << shown.first().text.toStdString();
            // Eight upper-case hex digits with leading zeros: a checksum of 0x1234 would be shown
            // as 00001234.
            const QString sum = QString::number(made.checksum, 16).rightJustified(8, QLatin1Char('0')).toUpper();
            EXPECT_TRUE(shown.first().text.contains(QStringLiteral("match its recorded checksum (0x%1)").arg(sum)))
                << shown.first().text.toStdString();
            EXPECT_TRUE(shown.first().text.contains(QDir::toNativeSeparators(image.files().first())));
            EXPECT_EQ(shown.first().icon, QMessageBox::Information);
        } else {
            EXPECT_TRUE(ends.first().startsWith(QLatin1String(c.text))) << ends.first().toStdString();
            EXPECT_TRUE(taskEnd.startsWith(QLatin1String(c.text))) << taskEnd.toStdString();
            ASSERT_EQ(shown.size(), 1);
            EXPECT_TRUE(shown.first().text.contains(QLatin1String(c.text)));
            EXPECT_EQ(shown.first().icon, c.result == 0x02 ? QMessageBox::Warning : QMessageBox::Critical);
        }
        root->removeDevice(copy->device());
        QCoreApplication::processEvents();
    }
}

// ---- Opening images

// A disc's copy opens as a disc with 2048-byte sectors, found by its .iso
// name or by the volume descriptor at sector 16 whatever its name; its files
// are listed. A plain image read as a disc on the open page is one too.
TEST_F(ImageTaskFixture, ADiscsCopyOpensAsADiscAndListsItsFiles)
{
    TOOLKIT_REQUIRE_TOOL("genisoimage", "genisoimage");
    const QString tree = dir.filePath(QStringLiteral("tree"));
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/docs")));
    for (const char* name : {"readme.txt", "docs/long file name.txt"}) {
        QFile file(tree + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(3000, 'd'));
    }
    const QString iso = dir.filePath(QStringLiteral("disc.iso"));
    // -J and -R add Joliet and Rock Ridge names to the disc, so long lower-case names are kept
    // beside the short ISO 9660 ones.
    NodeTest::run(QStringLiteral("genisoimage"),
                  {QStringLiteral("-quiet"), QStringLiteral("-J"), QStringLiteral("-R"), QStringLiteral("-o"), iso, tree});
    const QString renamed = dir.filePath(QStringLiteral("disc.bin"));
    ASSERT_TRUE(QFile::copy(iso, renamed));
    // A copy without descriptors: only its name says it is a disc.
    const QString blank = NodeTest::sparseFile(dir, QStringLiteral("blank.iso"), 1 << 20);

    // The page reads the files through the program's tree.
    NodeRoot::instance();
    // The guard also runs when an ASSERT leaves the test early, so the program's tree does not
    // stay behind for later tests.
    const auto dropProgramTree = qScopeGuard([] { NodeRoot::destroyInstance(); });
    const struct {
        QString path;
        QStringList files;
    } cases[] = {{iso, {"docs", "readme.txt"}}, {renamed, {"docs", "readme.txt"}}, {blank, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        DiskImages::OptionsOpen open(c.path);
        // The media type and sector size are already settled by the constructor, before anything
        // is mounted; the checks after mounting show that the device takes them over.
        EXPECT_EQ(open.descriptor.mediaType, 4u);
        EXPECT_EQ(open.descriptor.bytesPerSector, 2048u);
        NodeDevice* disc = root->mountImage(open);
        ASSERT_TRUE(disc);
        EXPECT_EQ(disc->deviceType(), 4);
        EXPECT_EQ(disc->sectorSize(), 2048u);
        NodePartition* volume = NodeTest::firstVolume(disc);
        // The blank disc opens with the right type and sector size but has no volume, so there are
        // no files to list.
        if (c.files.isEmpty()) {
            EXPECT_EQ(volume, nullptr);
            continue;
        }
        ASSERT_NE(volume, nullptr);
        NodeDrive* drive = volume->driveNode();
        // The drive's contents have to be read to the end before its root folder is walked.
        ASSERT_TRUE(Threads::NodeTagged::runAndWait(drive, false, false));
        QStringList names;
        // The disc's own folders come first; its other trees ("$RootWIN") follow them.
        for (NodeCore* child : drive->rootFolder()->children()) {
            if (!child->title().startsWith(QLatin1Char('$')))
                names << child->title();
        }
        // The order of the nodes is not under test, so the names are sorted to match the expected
        // lists, which are written in sorted order. Only the top level is compared: the file
        // inside docs does not appear.
        names.sort();
        EXPECT_EQ(names, c.files);
        root->removeDevice(disc->device());
        QCoreApplication::processEvents();
    }
}

TEST_F(ImageTaskFixture, ImagesOfEveryKindOpenAndReadBackAsTheirSource)
{
    TOOLKIT_REQUIRE_TOOL("qemu-img", "qemu-utils");
    const QString source = NodeTest::sparseFile(dir, QStringLiteral("base.img"), 4 << 20);
    {
        QFile file(source);
        file.open(QIODevice::ReadWrite);
        // Writes 1000 bytes into each 64 KiB block, starting at its second sector. The letter
        // changes from block to block and repeats after 26, so a block that is read back from a
        // neighbour's place differs. The last write ends at byte 4130280, inside the 4 MiB.
        for (int i = 0; i < 64; ++i) {
            file.seek(qint64(i) * 65536 + 512);
            file.write(QByteArray(1000, char('a' + i % 26)));
        }
    }
    const QByteArray expected = readFile(source);
    NodeDevice* disk = mount(source);
    ASSERT_TRUE(disk);

    // The descriptor file of a raw create task, and the kernel's own format.
    QStringList paths;
    for (int level : {0, 1}) {
        auto* create = new DiskImages::OptionsCreate(disk);
        create->folder = dir.filePath(QStringLiteral("level%1").arg(level));
        QDir().mkpath(create->folder);
        create->addTarget(disk);
        create->descriptorFor(disk).compression = quint8(level);
        // The path is noted before the run, while the task is still at hand; it is opened further
        // down like the converted images.
        paths << create->descriptorFor(disk).path;
        ASSERT_EQ(runTask(create), 0x01);
    }
    for (const auto& format : {QStringList{"vpc", "-o", "subformat=fixed"}, QStringList{"vpc", "-o", "subformat=dynamic"},
                               QStringList{"vmdk", "-o", "subformat=monolithicSparse"}}) {
        // The file is named after the subformat, for instance "subformat=fixed" gives fixed.vhd.
        // "vpc" is qemu's name for the VHD format.
        const QString out = dir.filePath(format.last().section('=', 1) + (format.first() == "vpc" ? ".vhd" : ".vmdk"));
        NodeTest::run(QStringLiteral("qemu-img"), QStringList{QStringLiteral("convert"), QStringLiteral("-O")} +
                                                      QStringList{format.first(), format.at(1), format.at(2)} +
                                                      QStringList{source, out});
        paths << out;
    }
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        DiskImages::OptionsOpen open(path);
        // Zero means that the path was accepted and nothing has been mounted yet. The same options
        // turn to 0x01 once mountImage has succeeded.
        ASSERT_EQ(open.result(), 0) << open.message().toStdString();
        EXPECT_FALSE(open.mask & ProcessingMask::ShowDialog);
        NodeDevice* opened = root->mountImage(open);
        ASSERT_TRUE(opened);
        EXPECT_EQ(open.result(), 0x01);
        EXPECT_EQ(open.message(), "Disk Image has been opened successfully.");
        // Compares only the beginning, because a converted image can be larger than its source:
        // qemu may round a VHD's size up to a whole disk geometry.
        EXPECT_TRUE(readDisk(opened).startsWith(expected)) << "read back equals the source";

        // The first mount is still in place, so a second set of options for the same path must be
        // refused with an exception instead of giving another device.
        DiskImages::OptionsOpen again(path);
        try {
            root->mountImage(again);
            ADD_FAILURE() << "opened twice";
        } catch (const GenericError& error) {
            EXPECT_EQ(error.type(), 2);
            EXPECT_TRUE(error.text().contains("is already opened")) << error.text().toStdString();
        }
    }
}

// The command road: the path the command carries is taken once, the mount
// lands in the recent and remount lists, and a file that is no image says
// which file and why.
namespace {

// Points the commander's mount at the test's own tree, so that the test can look the image up
// there. The tree is not owned and must outlive the commander.
class MountCommander : public Core::Commander {
public:
    explicit MountCommander(NodeRoot* tree) : tree(tree) {}
    NodeRoot* imageTree() const override { return tree; }
    NodeRoot* tree;
};

// Counts the task dialogs and cancels them.
int g_dialogsAsked = 0;
// Passed as a plain function pointer, which can carry no state, hence the global counter.
// Returning 0 makes the dialog count as cancelled.
int cancelDialog(FeatureTaskDlg&)
{
    ++g_dialogsAsked;
    return 0;
}

}

TEST_F(ImageTaskFixture, TheMountCommandTakesItsPathOnceAndRecordsTheMountedImage)
{
    SettingsXml* settings = SettingsXml::instance();
    ASSERT_TRUE(settings);
    const SettingsXmlElement mounted =
        settings->rootChild(QStringLiteral("storages")).child(QStringLiteral("mounted-images"));
    const SettingsXmlElement recent = settings->rootChild(QStringLiteral("processing"))
                                          .child(QStringLiteral("disk-image"))
                                          .child(QStringLiteral("recent-files"));
    // The settings object is shared by the whole program. Entries left from earlier would break
    // the exact comparisons below, which expect a single file.
    mounted.clear(false);
    recent.clear(false);

    MountCommander commander(root.get());
    QAction action(QStringLiteral("cmdDI_Mount"), nullptr);
    QObject::connect(&action, &QAction::triggered, &commander, &Core::Commander::triggerDiskImageMount);
    const QString image = NodeTest::sparseFile(dir, QStringLiteral("Mounted.img"), 1 << 20);
    // The action's data carries the path to the command. The command uses it up, so the second
    // trigger further down finds none.
    action.setData(image);
    g_dialogsAsked = 0;
    // Set before the first trigger, so that an unwanted dialog would be counted and would not wait
    // for a user.
    FeatureTaskDlg::setRunner(&cancelDialog);
    action.trigger();
    EXPECT_EQ(g_dialogsAsked, 0);
    ASSERT_TRUE(root->findImage(image));
    const QStringList expected{image};
    EXPECT_EQ(mounted.textsByTag(QStringLiteral("file")), expected);
    EXPECT_EQ(recent.textsByTag(QStringLiteral("file")), expected);
    action.trigger();
    // The runner is global too and is put back as soon as the last trigger has returned.
    FeatureTaskDlg::setRunner(nullptr);
    EXPECT_EQ(g_dialogsAsked, 1) << "the second run has no path: its page asks for one";

    // Not an image: nothing mounted, the message names the file.
    const QString junk = dir.filePath(QStringLiteral("junk.vhd"));
    {
        QFile file(junk);
        file.open(QIODevice::WriteOnly);
        file.write("not an image at all");
    }
    DiskImages::OptionsOpen bad(junk);
    // Unlike a direct mountImage call, which throws for an image that is already open, the
    // commander answers null here and leaves the reason in the options.
    EXPECT_EQ(commander.mountDiskImage(&bad), nullptr);
    EXPECT_TRUE(bad.testResult(0x10 | 0x04)) << int(bad.result());
    EXPECT_TRUE(bad.message().contains(junk)) << bad.message().toStdString();
    // The list still holds only the first image: a failed mount must not be recorded, or it would
    // be offered for remounting.
    EXPECT_EQ(mounted.textsByTag(QStringLiteral("file")), expected);
}

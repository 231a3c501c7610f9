// The whole task road on the real kernel: an image file with a partition
// table mounted through the node root, a create-image task queued on its disk
// runs the storage kernel's image job, and the pieces joined equal the source.

#include "TaskQueueTestSupport.h"
#include "images/DiskImageTasks.h"

#include <gtest/gtest.h>

using namespace TaskQueueTest;

TEST_F(QueueFixture, ACreateImageTaskCopiesTheDiskIntoPieces)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("cmp", "diffutils");
    const QString source = NodeTest::sparseFile(dir, QStringLiteral("source.img"), 6 << 20);
    NodeTest::run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), source},
                  "label: dos\nstart=2048, size=4096, type=83\nstart=6144, size=4096, type=7\n");
    {
        // Something besides zeros to copy.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(3 << 20);
        file.write(QByteArray(70000, 'x'));
    }
    NodeDevice* disk = mount(source);
    ASSERT_TRUE(disk);

    auto* options = new DiskImages::OptionsCreate(disk);
    QDir(dir.path()).mkpath(QStringLiteral("out"));
    options->descriptorFor(disk).path = dir.filePath(QStringLiteral("out/copy.dim"));
    options->descriptorFor(disk).chunkSize = 2 << 20;
    // Pieces hold at least four blocks.
    options->descriptorFor(disk).blockSize = 1 << 16;
    QStringList pieces;
    int checksum = 0;
    // The status bar says "Ready" at the task's end only when the kernel runs
    // nothing any more by then.
    bool executingAtEnd = true;
    QObject::connect(kernel.get(), &Core::Kernel::executionOptionsComplete, [&](ProcessingOptions* task) {
        if (auto* create = dynamic_cast<DiskImages::OptionsCreate*>(task)) {
            pieces = create->descriptorFor(disk).files();
            checksum = int(create->descriptorFor(disk).checksum);
            executingAtEnd = kernel->isExecuting();
        }
    });
    kernel->enqueue(options);
    ASSERT_TRUE(settle([&] { return recorder->tasks.size() == 1; }));
    EXPECT_EQ(recorder->tasks.first(), "Create Disk Image 01");
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_FALSE(executingAtEnd);

    const QString joined = dir.filePath(QStringLiteral("joined.img"));
    QFile out(joined);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    for (const QString& piece : pieces) {
        QFile in(piece);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << piece.toStdString();
        out.write(in.readAll());
    }
    out.close();
    EXPECT_EQ(NodeTest::run(QStringLiteral("cmp"), {source, joined}), QString(""));
    EXPECT_FALSE(disk->testAny(NodeAttr::Queued | NodeAttr::Busy));

    // The pieces mounted as an image verify against the job's checksum, and
    // fail against another.
    DiskImages::Descriptor image;
    for (const QString& piece : pieces)
        image.addFile(piece);
    NodeDevice* copy = root->mountImage(image);
    ASSERT_TRUE(copy);
    for (int expected : {checksum, checksum + 1}) {
        DiskImages::Descriptor withSum = copy->descriptor();
        withSum.setChecksum(quint32(expected));
        copy->setDescriptor(withSum);
        recorder->tasks.clear();
        kernel->enqueue(new DiskImages::OptionsVerify(copy));
        ASSERT_TRUE(settle([&] { return recorder->tasks.size() == 1; }));
        EXPECT_EQ(recorder->tasks.first(), expected == checksum ? "Verify Disk Image 01" : "Verify Disk Image 10");
    }
}

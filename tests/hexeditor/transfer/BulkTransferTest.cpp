// The bulk transfer worker: a storage range saved to a file and a file written
// into a storage, on memory storages and on a raw image checked against dd.

#include "../KernelFakes.h"
#include "../MemoryTarget.h"

#include "BulkTransfer.h"
#include "StorageKinds.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using HexEditor::Storage;
using HexEditor::BulkTransfer::Job;
using HexEditor::BulkTransfer::Kind;
using HexEditor::BulkTransfer::TargetPlace;

namespace {

// Runs the job on the calling thread; questions get the scripted answer.
struct Worker : HexEditor::BulkTransfer::Thread {
    // The slots are connected directly because the job runs on the test's own thread with no event
    // loop spinning. Each lambda therefore runs inside the emit.
    Worker()
    {
        setName(QStringLiteral("Job"));
        // The worker reads its answer from reply as soon as the signal returns, so the slot has to
        // fill that reference during the emit, which a queued connection could not do.
        connect(this, &Threads::Generic::query, this,
                [this](QString text, QMessageBox::StandardButton& reply, QMessageBox::Icon,
                       QMessageBox::StandardButtons) {
                    questions.append(text);
                    reply = answer;
                },
                Qt::DirectConnection);
        connect(this, &Threads::Generic::progress, this, [this](int percent) { steps.append(percent); },
                Qt::DirectConnection);
        connect(this, &Threads::Generic::error, this, [this](GenericError e) { errors.append(e.text()); },
                Qt::DirectConnection);
    }
    // Calling run() instead of starting the thread means the job has finished when this returns,
    // so tests can check files and notes at once. One worker may run several jobs, even after a
    // stopped one. The recorded questions, steps and errors are not cleared here and add up across
    // jobs, so a test that counts them per job clears them itself.
    quint8 runJob(const Job& job)
    {
        setJob(job);
        reset();
        run();
        return result();
    }

    // Read afresh at each question, so a test can change it between two jobs on the same worker.
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    QStringList questions;
    QList<int> steps;
    QStringList errors;
};

// A target file system the kernel does not list, with room to spare.
struct FreeLocator : HexEditor::BulkTransfer::TargetLocator {
    // The locator is registered globally for as long as this object lives, so a test declares it
    // before running a save and keeps only one at a time.
    FreeLocator() { HexEditor::BulkTransfer::setTargetLocator(this); }
    ~FreeLocator() override { HexEditor::BulkTransfer::setTargetLocator(nullptr); }
    TargetPlace locate(const QString&) const override { return place; }
    // No storage and no volume range, then the bytes available (2^40) and the total (2^41). Tests
    // overwrite this to simulate other places.
    TargetPlace place{nullptr, 0, 0, QString(), quint64(1) << 40, quint64(1) << 41};
};

// A file that cannot be opened reads as empty, so a missing file only shows up in comparisons that
// expect some content.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An existing file of that name is truncated first. The local QFile flushes and closes on return,
// so the caller's job sees the complete content.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// The job holds only a pointer to the source, which must outlive the run.
Job saveJob(Storage& source, const DiskArea& area, const QString& path)
{
    Job job;
    job.kind = Kind::SaveToFile;
    job.source = &source;
    job.sourceArea = area;
    job.targetFile = path;
    return job;
}

// No length is passed: the size of the file decides how much is written from the byte offset on.
Job insertJob(Storage& target, quint64 offset, const QString& path)
{
    Job job;
    job.kind = Kind::InsertFromFile;
    job.target = &target;
    job.targetOffset = offset;
    job.sourceFile = path;
    return job;
}

TEST(BulkTransfer, SavesExactlyTheSelectionWithPendingEditsIntoANewFolder)
{
    QTemporaryDir dir;
    FreeLocator locator;
    MemoryTarget target(64);
    Storage storage(&target);
    // Bytes 7 to 10 become a pending edit that the device does not hold yet, so a save that read
    // the device directly would miss it.
    storage.write(7, "EDIT", true);
    Worker worker;
    // Short, unaligned and spanning several chunks.
    for (const DiskArea area : {DiskArea(5, 10), DiskArea(100, 3), DiskArea(511, 30000)}) {
        // Neither folder exists in the fresh temporary directory, so the first save also proves
        // that the job creates the whole path.
        const QString path = dir.filePath(QStringLiteral("new/folder/%1.bin").arg(area.start));
        ASSERT_EQ(worker.runJob(saveJob(storage, area, path)), ResultSuccess) << worker.note().toStdString();
        EXPECT_EQ(fileBytes(path), storage.read(area, false)) << area.start;
    }
    // The area starts at 5 and the edit at 7, hence position 2 in the saved file.
    EXPECT_EQ(fileBytes(dir.filePath(QStringLiteral("new/folder/5.bin"))).mid(2, 4), QByteArray("EDIT"));
    // Counts below 100 report progress without dividing by zero.
    EXPECT_EQ(worker.steps.last(), 100);
    EXPECT_TRUE(worker.errors.isEmpty());
}

TEST(BulkTransfer, UnreadableSectorsKeepTheirPlaceAsZerosAndWarn)
{
    QTemporaryDir dir;
    FreeLocator locator;
    MemoryTarget target(16);
    // Sector 2 covers bytes 1024 to 1535, the range expected as zeros below.
    target.badReads.insert(2);
    Storage storage(&target);
    Worker worker;
    const QString path = dir.filePath(QStringLiteral("out.bin"));
    EXPECT_EQ(worker.runJob(saveJob(storage, DiskArea(0, 4 * 512), path)), ResultWarnings);
    const QByteArray saved = fileBytes(path);
    ASSERT_EQ(saved.size(), 4 * 512);
    EXPECT_EQ(saved.mid(1024, 512), QByteArray(512, '\0'));
    EXPECT_EQ(saved.mid(1536, 512), target.sectorBytes(3)) << "later sectors stay at their offsets";
    EXPECT_TRUE(worker.note().contains(QStringLiteral("512 bytes could not be read")));
}

TEST(BulkTransfer, SaveChecksTheTargetPlace)
{
    QTemporaryDir dir;
    FreeLocator locator;
    MemoryTarget target(64);
    Storage storage(&target);
    Worker worker;
    const QString path = dir.filePath(QStringLiteral("out.bin"));
    struct Case {
        const char* name;
        TargetPlace place;
        DiskArea area;
        quint8 result;
        const char* text;
    };
    // A selection is a start and a length, so 1000 with 100 covers 1000 to 1099 and runs into the
    // volume at 1024, while 0 with 1024 ends at 1023, one byte short of it. The same selection
    // 1000 to 1099 is accepted when the place names no storage. The room case is one byte short:
    // 99 available for 100 needed.
    const Case cases[] = {
        // Bytes 1024.. of the device hold the volume; the selection runs into it.
        {"overlaps the volume", {&target, 1024, 4096, {}, 1 << 20, 1 << 21}, DiskArea(1000, 100), ResultFailed,
         "Destination path located on same  "},
        {"ends before the volume", {&target, 1024, 4096, {}, 1 << 20, 1 << 21}, DiskArea(0, 1024), ResultSuccess, ""},
        {"another device", {nullptr, 0, 0, {}, 1 << 20, 1 << 21}, DiskArea(1000, 100), ResultSuccess, ""},
        {"too little room", {nullptr, 0, 0, {}, 99, 1000}, DiskArea(0, 100), ResultFailed,
         "Only 99 out of 1,000 are available for required 100 bytes"},
        {"no selection", {nullptr, 0, 0, {}, 1 << 20, 1 << 21}, DiskArea(0, 0), ResultFailed,
         "No selection provided"},
    };
    for (const Case& c : cases) {
        locator.place = c.place;
        // A successful case leaves its file behind. Without this removal, the "too little room"
        // case would find the output of "another device" and fail the check that no file exists.
        QFile::remove(path);
        worker.errors.clear();
        EXPECT_EQ(worker.runJob(saveJob(storage, c.area, path)), c.result) << c.name;
        EXPECT_TRUE(worker.note().contains(QLatin1String(c.text))) << c.name << ": " << worker.note().toStdString();
        EXPECT_EQ(QFile::exists(path), c.result == ResultSuccess) << c.name << ": no file is left behind";
        EXPECT_EQ(worker.errors.size(), c.result == ResultSuccess ? 0 : 1) << c.name;
    }
}

TEST(BulkTransfer, AFailureNoteNamesTheWorkerOnce)
{
    QTemporaryDir dir;
    FreeLocator locator;
    MemoryTarget target(64);
    Storage storage(&target);
    Worker worker;
    // The note carries the worker's name as a prefix, while the error signal carries the bare
    // text. Whoever shows the error can add the name without doubling it.
    EXPECT_EQ(worker.runJob(saveJob(storage, DiskArea(0, 0), dir.filePath(QStringLiteral("out.bin")))), ResultFailed);
    EXPECT_EQ(worker.note(), QStringLiteral("Job - No selection provided for source data storage!"));
    EXPECT_EQ(worker.errors, QStringList{QStringLiteral("No selection provided for source data storage!")});
}

// The file a disk image's source reads from is never the save's target, under
// whatever name it is reached and whatever the kernel lists at that place.
TEST(BulkTransfer, SaveNeverReplacesAFileItsSourceReadsFrom)
{
    TOOLKIT_REQUIRE_TOOL("cmp", "diffutils");
    QTemporaryDir dir;
    QByteArray bytes(1 << 20, '\0');
    // The low byte of i * 31 repeats every 256 bytes, so the shifted term changes the pattern
    // every 2048 bytes: offset 0 gives 0 and offset 2048 gives 1. Data taken from a wrong block is
    // then noticeable.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 ^ (i >> 11));
    bytes[510] = 0;
    const QString image = writeFile(dir, QStringLiteral("disk.img"), bytes);
    // Same bytes but a separate file. It is the reference for cmp inside the loop, and only after
    // the loop does it become a save target itself, so that order must stay.
    const QString copy = writeFile(dir, QStringLiteral("copy.img"), bytes);
    // A hard link is a second name for the same inode, so resolving symbolic links does not lead
    // from it back to disk.img as it does for soft.img. Comparing resolved paths alone would miss
    // it.
    const QString hardLink = dir.filePath(QStringLiteral("hard.img"));
    const QString softLink = dir.filePath(QStringLiteral("soft.img"));
    ASSERT_TRUE(HexFakes::shell(dir, QStringLiteral("ln disk.img hard.img; ln -s disk.img soft.img")));

    FreeLocator locator;
    MemoryTarget elsewhere(64);
    HexFakes::ImageDisk disk(image);
    ASSERT_NE(disk.device, nullptr);
    HexEditor::StorageDevice storage(disk.device);
    Worker worker;
    // Where the kernel lists a volume of another disk, and where it lists none.
    for (cStorage* listed : {static_cast<cStorage*>(&elsewhere), static_cast<cStorage*>(nullptr)}) {
        // Neither place names the source's own storage, and room is ample, so the refusal can only
        // come from recognising the file itself.
        locator.place = TargetPlace{listed, 0, 1 << 20, QString(), quint64(1) << 40, quint64(1) << 41};
        for (const QString& target : {image, hardLink, softLink}) {
            SCOPED_TRACE(QString(target + (listed ? QStringLiteral(" (listed)") : QString())).toStdString());
            EXPECT_EQ(worker.runJob(saveJob(storage, DiskArea(0, 512), target)), ResultFailed);
            EXPECT_TRUE(worker.note().contains(QStringLiteral("Destination path located on same")))
                << worker.note().toStdString();
            EXPECT_TRUE(HexFakes::shell(dir, QStringLiteral("cmp disk.img copy.img"))) << "the image is untouched";
        }
    }
    // Any other file may be replaced.
    EXPECT_EQ(worker.runJob(saveJob(storage, DiskArea(0, 512), copy)), ResultSuccess);
    // The old file of 1 MiB is replaced as a whole, not overwritten in place: exactly 512 bytes
    // remain.
    EXPECT_EQ(fileBytes(copy), bytes.left(512));
}

TEST(BulkTransfer, InsertWritesAnUnalignedPieceFirstAndAsksWhenTheFileDoesNotFit)
{
    QTemporaryDir dir;
    MemoryTarget target(8);
    const QByteArray before = target.data;
    Storage storage(&target);
    QByteArray data(1000, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(0xA0 ^ i);
    Worker worker;
    // The worker is fresh, so its steps belong to this job alone. The first piece gives 412 * 100
    // / 1000, cut down to 41.
    ASSERT_EQ(worker.runJob(insertJob(storage, 100, writeFile(dir, QStringLiteral("in.bin"), data))), ResultSuccess);
    EXPECT_EQ(target.data.mid(100, 1000), data);
    // The insert covers 100 to 1099, so it shares sector 0 and sector 2 with bytes that are not
    // its own. These two checks prove that the rest of both sectors survives.
    EXPECT_EQ(target.data.left(100), before.left(100));
    EXPECT_EQ(target.data.mid(1100), before.mid(1100));
    // 412 bytes up to the sector boundary, then the 588 left.
    EXPECT_EQ(worker.steps, QList<int>({0, 41, 100, 100}));

    // 1000 bytes at 3500 leave room for 596: No writes nothing, Yes up to the end.
    const QString path = writeFile(dir, QStringLiteral("in.bin"), data);
    // The log still holds the sectors of the first insert and must be emptied before it can prove
    // that No writes nothing.
    target.written.clear();
    worker.answer = QMessageBox::No;
    EXPECT_EQ(worker.runJob(insertJob(storage, 3500, path)), ResultCanceled);
    EXPECT_TRUE(target.written.isEmpty());
    EXPECT_TRUE(worker.errors.isEmpty()) << "a cancel is not an error";
    worker.answer = QMessageBox::Yes;
    EXPECT_EQ(worker.runJob(insertJob(storage, 3500, path)), ResultSuccess);
    EXPECT_EQ(target.data.mid(3500), data.left(596));
    // One question for each run at 3500; the first insert fitted and asked nothing.
    ASSERT_EQ(worker.questions.size(), 2);
    EXPECT_TRUE(worker.questions.last().contains(QStringLiteral("1000 bytes")));
    EXPECT_TRUE(worker.questions.last().contains(QStringLiteral("596 bytes")));
}

TEST(BulkTransfer, InsertRefusalsAndEdgeCases)
{
    QTemporaryDir dir;
    MemoryTarget target(8);
    Storage storage(&target);
    Worker worker;
    const QString empty = writeFile(dir, QStringLiteral("empty.bin"), QByteArray());
    const QString some = writeFile(dir, QStringLiteral("some.bin"), QByteArray(600, 'x'));

    EXPECT_EQ(worker.runJob(insertJob(storage, 512, empty)), ResultSuccess);
    EXPECT_TRUE(target.written.isEmpty());

    // The storage holds 8 * 512 = 4096 bytes, so 4097 lies past its end.
    EXPECT_EQ(worker.runJob(insertJob(storage, 4097, some)), ResultFailed);
    EXPECT_TRUE(worker.note().contains(QStringLiteral("Invalid offset on target storage")));
    EXPECT_EQ(worker.runJob(insertJob(storage, 0, dir.filePath(QStringLiteral("missing.bin")))), ResultFailed);
    EXPECT_TRUE(worker.note().contains(QStringLiteral("Invalid source file")));

    // A write the disk refuses ends the job with that error, never with success.
    target.badWrites.insert(1);
    worker.errors.clear();
    // The 600 bytes fill sector 0 and the first 88 bytes of sector 1. Sector 0 is written and
    // sector 1 is refused, hence the 512 bytes in the note.
    EXPECT_EQ(worker.runJob(insertJob(storage, 0, some)), ResultFailed);
    EXPECT_TRUE(worker.note().contains(QStringLiteral("Writing stopped after 512 bytes")));
    EXPECT_TRUE(worker.note().contains(QStringLiteral("Failed to write sector 1")));
    EXPECT_EQ(worker.errors.size(), 1);
    target.badWrites.clear();

    // Pending edits are saved first when the user agrees, else nothing happens.
    storage.write(2000, "pending", true);
    worker.answer = QMessageBox::No;
    target.written.clear();
    EXPECT_EQ(worker.runJob(insertJob(storage, 0, some)), ResultCanceled);
    EXPECT_TRUE(target.written.isEmpty());
    EXPECT_TRUE(storage.hasPendingEdits());
    worker.answer = QMessageBox::Yes;
    EXPECT_EQ(worker.runJob(insertJob(storage, 0, some)), ResultSuccess);
    EXPECT_FALSE(storage.hasPendingEdits());
    // The insert covers only bytes 0 to 599, so these bytes can have reached the device only by
    // saving the pending edit.
    EXPECT_EQ(target.data.mid(2000, 7), QByteArray("pending"));
}

TEST(BulkTransfer, StoppingMidWayCancelsWithoutAnErrorAndKeepsNoFile)
{
    QTemporaryDir dir;
    FreeLocator locator;
    MemoryTarget target(4096);
    Storage storage(&target);
    Worker worker;
    // This slot is connected after the worker's own, so the step is recorded before the stop. Step
    // 0 is ignored to let the first chunk through, and the connection stays in force for the
    // insert below.
    QObject::connect(&worker, &Threads::Generic::progress, &worker,
                     [&worker](int percent) {
                         if (percent > 0)
                             worker.stop();
                     },
                     Qt::DirectConnection);
    const QString path = dir.filePath(QStringLiteral("out.bin"));
    EXPECT_EQ(worker.runJob(saveJob(storage, DiskArea(0, 4096 * 512), path)), ResultCanceled);
    EXPECT_TRUE(worker.note().contains(QStringLiteral("canceled by user")));
    EXPECT_TRUE(worker.errors.isEmpty());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_LT(worker.steps.last(), 100);

    // An insert stopped after its first chunk keeps what it wrote.
    const QString in = writeFile(dir, QStringLiteral("in.bin"), QByteArray(4096 * 512, 'z'));
    EXPECT_EQ(worker.runJob(insertJob(storage, 0, in)), ResultCanceled);
    // The first chunk of 512 KiB is a quarter of the 2 MiB file, so it reports 25 percent and
    // triggers the stop. The sector right after it must still hold its old bytes.
    EXPECT_EQ(target.data.left(512 * 1024), QByteArray(512 * 1024, 'z'));
    EXPECT_NE(target.data.mid(512 * 1024, 512), QByteArray(512, 'z'));
}

// The bytes on a raw image opened by the kernel, against dd.
TEST(BulkTransfer, SavedAndInsertedBytesMatchDd)
{
    TOOLKIT_REQUIRE_TOOL("dd", "coreutils");
    TOOLKIT_REQUIRE_TOOL("cmp", "diffutils");
    QTemporaryDir dir;
    ASSERT_TRUE(HexFakes::shell(dir, QStringLiteral("head -c 3000000 /dev/urandom > disk.img; cp disk.img dd.img;"
                                                     "head -c 700001 /dev/urandom > in.bin")));
    FreeLocator locator;
    {
        // The inner scope destroys the storage and then the disk before the shell compares the
        // image file.
        HexFakes::ImageDisk disk(dir.filePath(QStringLiteral("disk.img")));
        ASSERT_NE(disk.device, nullptr);
        HexEditor::StorageDevice storage(disk.device);
        Worker worker;
        // The range starts 135 bytes into sector 2411 and ends inside another sector, so both ends
        // are unaligned. The insert below ends before byte 700334 and does not touch it.
        ASSERT_EQ(worker.runJob(saveJob(storage, DiskArea(1234567, 1000003), dir.filePath(QStringLiteral("sel.bin")))),
                  ResultSuccess);
        ASSERT_EQ(worker.runJob(insertJob(storage, 333, dir.filePath(QStringLiteral("in.bin")))), ResultSuccess)
            << worker.note().toStdString();
    }
    // The byte flags make skip and count mean bytes while dd still copies in 64K blocks. The
    // selection is taken from dd.img before the next command changes that file.
    EXPECT_TRUE(HexFakes::shell(dir, QStringLiteral("dd if=dd.img of=dd-sel.bin iflag=skip_bytes,count_bytes bs=64K"
                                                     " skip=1234567 count=1000003 status=none; cmp sel.bin dd-sel.bin")));
    // Without notrunc, dd would cut dd.img off after the inserted data. Comparing the whole images
    // also catches a stray write outside the inserted range.
    EXPECT_TRUE(HexFakes::shell(dir, QStringLiteral("dd if=in.bin of=dd.img oflag=seek_bytes bs=64K seek=333"
                                                     " conv=notrunc status=none; cmp disk.img dd.img")));
}

}

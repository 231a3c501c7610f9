// The volume scan job over a table volume: which volumes it takes, and what
// it reports for a family without a search of its own.

#include "VolumeTestFakes.h"

#include "Scan/FileTypes.h"
#include "TestUtil.h"
#include "Thread_ScanVolume.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstring>

using namespace VolumeFakes;

namespace {

// Starts at device sector 100 and claims whatever file system kind the test names, so one class
// stands in for each family the job has to take or refuse.
class KindVolume : public TableVolume {
public:
    KindVolume(CDevice* device, FileSystemKind kind, const QVector<Row>& rows, quint64 sectors = 1000)
        : TableVolume(device, 100, sectors, rows)
    {
        // Set in the body because an initializer list cannot name a member inherited from a base.
        m_fileSystem = kind;
    }
    // What the job reports when the family has no search.
    quint64 CountEntries(bool withDeleted, bool withNotPublic, quint64* folders, quint64* files, quint64*) override
    {
        // Without both pointers the call leaves countedAll alone, so the flag only speaks for a
        // call that really asked for the folder and file numbers.
        if (!folders || !files)
            return 0;
        countedAll = withDeleted && withNotPublic;
        *folders = 2;
        *files = 3;
        return 5;
    }
    bool countedAll = false;
};

} // namespace

TEST(ScanVolumeJob, TakesFileSystemsOnlyAndCountsAFamilyWithoutASearch)
{
    Disk disk;
    EXPECT_EQ(Thread_ScanVolume::Create(nullptr, false, {}, QString(), false), nullptr);
    const struct {
        FileSystemKind kind;
        bool taken;
    } cases[] = {{FsWssPartition, false}, {FsFat, true}, {FsUdf, true}, {FsCdfs, true}, {FsApfs, true},
                 {FsUnknown, false}};
    for (const auto& c : cases) {
        KindVolume volume(disk.device, c.kind, {});
        QVector<ScanVolumeEvent> events;
        // Declared after the event list, so it is destroyed first and takes the connection with it
        // before the list the lambda writes to is gone.
        QObject context;
        QObject::connect(&disk.root, &cRoot::kernelScanVolume, &context,
                         [&events](const ScanVolumeEvent& event) { events.append(event); });
        Thread_ScanVolume* job = Thread_ScanVolume::Create(&volume, false, {}, QString(), false);
        ASSERT_EQ(job != nullptr, c.taken) << c.kind;
        if (!job)
            continue;
        ASSERT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 10000));
        // Delivers anything still queued for this thread, so the event list is read only after it.
        QCoreApplication::processEvents();
        EXPECT_TRUE(volume.IsScanned()) << c.kind;
        ASSERT_EQ(events.size(), 1) << c.kind;
        EXPECT_EQ(events[0].volume, &volume);
        // No file was found, so the event names no type; the numbers below are the 2 folders and 3
        // files that CountEntries hands out.
        EXPECT_EQ(events[0].typeIndex, -1);
        EXPECT_TRUE(volume.countedAll);
        EXPECT_EQ(events[0].folderCount, 2u);
        EXPECT_EQ(events[0].foundCount, 3u);
    }
}

namespace {

// What the fake search was offered; it outlives the engine, which the job deletes.
struct Seen {
    QString templates;
    quint64 sourceBytes = 0;
    unsigned sectorBytes = 0;
    QVector<int> selected;
    QVector<quint64> sectors;
    // One byte for each entry of sectors, at the same index, so position and content can be
    // checked together.
    QByteArray firstBytes;
    // Stays false when sector 5 is never offered as well as when reading it back fails.
    bool readOk = false;
};

// A signature search that records what it is offered and reports one find.
class FakeEngine : public FileTypesEngine {
public:
    explicit FakeEngine(Seen* seen) : seen(seen) {}
    void LoadTemplates(const QString& text) override { seen->templates = text; }
    void BeginScan(FileTypesBase* r, quint64 bytes, unsigned sectorSize, const QVector<int>& types) override
    {
        // Kept for ScanSector, which reads and reports through it, so BeginScan has to come first.
        reader = r;
        seen->sourceBytes = bytes;
        seen->sectorBytes = sectorSize;
        seen->selected = types;
    }
    bool ScanSector(quint64 sector, const char* bytes) override
    {
        seen->sectors.append(sector);
        seen->firstBytes.append(bytes[0]);
        // Only this sector reads back and reports, which gives one find per scan. Byte 5 * 512 =
        // 2560 must hold the same first byte as the buffer offered, so the reader's offsets and
        // the sector numbers count from the same start.
        if (sector == 5) {
            char buffer[16];
            // Starts as true so that a read that never clears it counts as failed.
            bool failed = true;
            seen->readOk = reader->Read(5 * 512, sizeof buffer, buffer, &failed) && !failed && buffer[0] == bytes[0];
            reader->ReportFile(1, 5, 1000, nullptr, QStringLiteral("hit"), QDateTime::fromSecsSinceEpoch(1000));
        }
        return true;
    }
    unsigned GetFileTypeCount() const override { return 5; }
    bool GetFileTypeInfo(unsigned, QString* description, QString* extension) const override
    {
        *description = QStringLiteral("Kind");
        *extension = QStringLiteral("knd");
        return true;
    }

    Seen* seen;
    FileTypesBase* reader = nullptr;
};

// Puts the fake engine's factory in place for its own lifetime and restores the previous one at
// the end. The factory holds this object's address and the engines write into seen, so the rig
// must stay where it is and outlive the job.
struct EngineRig {
    EngineRig()
    {
        previous = FileTypesEngine::SetFactory([this] {
            ++made;
            return new FakeEngine(&seen);
        });
    }
    ~EngineRig() { FileTypesEngine::SetFactory(previous); }
    FileTypesEngine::Factory previous;
    Seen seen;
    int made = 0;
};

// Metadata units the test decides, one of which fails without naming sectors.
class FailingStepVolume : public KindVolume {
public:
    using KindVolume::KindVolume;
    quint64 ScanBegin(bool, int* stage, const QByteArray&) override
    {
        *stage = 1;
        return 3;
    }
    // Positions 0 and 2 succeed and 1 fails. The advance is set even for the failing one, while
    // the other outputs stay untouched, so the failure comes with no count of its own.
    bool ScanStep(quint64 position, quint64* advance, quint64*, quint64*, quint64*, int*, unsigned*) override
    {
        *advance = 1;
        return position != 1;
    }
};

struct ScanRun {
    QVector<ScanVolumeEvent> events;
    QVector<ActionEvent> actions;
    // The last total above zero from a running progress event; 0 when there was none.
    quint64 total = 0;
};

// Runs one job to its end and gives back what it signalled, answering each question with the same
// answer. The job's address goes to out only when a job was made, so a caller should start with a
// null pointer.
ScanRun RunJob(Disk& disk, CVolume* volume, bool full, const QVector<int>& types, int answer = Ignore,
           Thread_ScanVolume** out = nullptr)
{
    ScanRun run;
    QObject context;
    QObject::connect(&disk.root, &cRoot::kernelScanVolume, &context,
                     [&run](const ScanVolumeEvent& event) { run.events.append(event); });
    QObject::connect(&disk.root, &cRoot::kernelAction, &context, [&run, answer](const ActionEvent& event) {
        run.actions.append(event);
        *event.answer = answer;
    });
    QObject::connect(&disk.root, &cRoot::kernelProgress, &context, [&run](const ProgressEvent& event) {
        if (event.state == Running && event.total)
            run.total = event.total;
    });
    Thread_ScanVolume* job = Thread_ScanVolume::Create(volume, full, types, QStringLiteral("[TEMPLATES]"), false);
    // An ASSERT would not compile here, since it returns nothing from a function that must return
    // a value; hence the check and the separate return.
    EXPECT_NE(job, nullptr);
    if (!job)
        return run;
    EXPECT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 30000));
    QCoreApplication::processEvents();
    if (out)
        *out = job;
    return run;
}

} // namespace

TEST(ScanVolumeJob, TheSignatureSearchSeesEverySectorOnceAndFilesItsFinds)
{
    Disk disk;
    EngineRig rig;
    // 3000 sectors: one block of 2048 and a last one cut at the volume's end.
    KindVolume volume(disk.device, FsFat, {}, 3000);
    volume.Mount();
    const ScanRun run = RunJob(disk, &volume, true, {1, 3});
    ASSERT_EQ(rig.made, 1);
    const Seen* engine = &rig.seen;
    EXPECT_EQ(engine->templates, "[TEMPLATES]");
    EXPECT_EQ(engine->sourceBytes, 3000u * 512);
    EXPECT_EQ(engine->sectorBytes, 512u);
    EXPECT_EQ(engine->selected, QVector<int>({1, 3}));
    ASSERT_EQ(engine->sectors.size(), 3000);
    bool inOrder = true, sameBytes = true;
    for (int i = 0; i < 3000; ++i) {
        inOrder = inOrder && engine->sectors[i] == quint64(i);
        // The volume starts at device sector 100, so its sector i is device sector 100 + i.
        sameBytes = sameBytes && engine->firstBytes[i] == disk.Sectors(100 + i, 1)[0];
    }
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(sameBytes);
    EXPECT_TRUE(engine->readOk);
    // The family has no search: no metadata units, only the sectors.
    EXPECT_EQ(run.total, 3000u);
    ASSERT_FALSE(run.events.isEmpty());
    const ScanVolumeEvent& found = run.events.last();
    EXPECT_EQ(found.typeIndex, 1);
    EXPECT_EQ(found.size, 1000u);
    EXPECT_EQ(found.name, "hit");
    // Compared with the first event because entries already counted there are not finds; the one
    // hit adds exactly 1.
    EXPECT_EQ(found.foundCount, run.events.first().foundCount + 1);
    ASSERT_NE(volume.GetFoundFolder(), nullptr);
    EXPECT_GT(volume.GetFoundFolder()->GetChildCount(), 0);
    EXPECT_TRUE(run.actions.isEmpty());
}

TEST(ScanVolumeJob, ASignatureSearchOnlyWithTheFullFlagAndTypes)
{
    const struct {
        bool full;
        QVector<int> types;
        int made;
    } cases[] = {{false, {1}, 0}, {true, {}, 1}, {true, {1}, 1}};
    for (const auto& c : cases) {
        Disk disk;
        EngineRig rig;
        KindVolume volume(disk.device, FsFat, {});
        volume.Mount();
        const ScanRun run = RunJob(disk, &volume, c.full, c.types);
        // The templates text alone asks for a search too.
        EXPECT_EQ(rig.made, c.made) << c.full;
        // With an engine the total is the volume's 1000 sectors; without one there is neither a
        // metadata unit nor a sector to count.
        EXPECT_EQ(run.total, c.made ? 1000u : 0u);
    }
}

TEST(ScanVolumeJob, AnUnreadableBlockIsAskedAboutAndSkippedOnIgnore)
{
    Disk disk;
    EngineRig rig;
    KindVolume volume(disk.device, FsFat, {}, 3000);
    volume.Mount();
    // Sector 2500 of the volume lies in the second block, which covers 2048 to 2999, that is 3000
    // - 2048 = 952 sectors.
    disk.image->badSectors.insert(100 + 2500);
    const ScanRun run = RunJob(disk, &volume, true, {1});
    ASSERT_EQ(run.actions.size(), 1);
    EXPECT_EQ(run.actions[0].code, SectorReadError);
    // The question names the start and length of the whole block, counted from the volume's start,
    // not the bad sector itself.
    EXPECT_EQ(run.actions[0].position, 2048u);
    EXPECT_EQ(run.actions[0].count, 952);
    // Ignore drops the whole block, so the 452 readable sectors before the bad one are not offered
    // either.
    EXPECT_EQ(rig.seen.sectors.size(), 2048);
}

TEST(ScanVolumeJob, AFailedStepWithoutAnErrorCountEndsWithErrors)
{
    Disk disk;
    FailingStepVolume volume(disk.device, FsFat, {});
    volume.Mount();
    Thread_ScanVolume* job = nullptr;
    const ScanRun run = RunJob(disk, &volume, false, {}, Ignore, &job);
    ASSERT_NE(job, nullptr);
    // The job is read after RunJob has returned, so it must still exist once it has finished.
    EXPECT_EQ(job->GetFailedSteps(), 1u);
    ASSERT_FALSE(run.events.isEmpty());
    EXPECT_EQ(run.events.last().failedSteps, 1u);
    EXPECT_TRUE(run.actions.isEmpty());
}

// The kernel's engine drives the signature phase: a parser row's hit is filed
// in the volume's found folders at its sector of the volume, with its size.
TEST(ScanVolumeJob, TheKernelsEngineFilesItsHitsInTheVolume)
{
    Disk disk;
    // The volume starts at device sector 100; a signature at its sectors 0, 7 and 998.
    for (quint64 sector : {100, 107, 1098})
        disk.image->data.replace(int(sector * 512), 4, "TSIG");
    QVector<quint64> seen;
    const FileTypesEngine::Factory previous = FileTypesEngine::SetFactory([&seen] {
        auto* engine = new FileTypes;
        engine->SetParserFunctions(13,
                                   [&seen](FileTypes& e) {
                                       if (memcmp(e.CurrentBytes(), "TSIG", 4) == 0) {
                                           // Counted from the volume's start: the signature at
                                           // device sector 107 is recorded as 7.
                                           seen.append(e.CurrentSector());
                                           e.ReportFoundFile(1, e.CurrentSector(), 1024, nullptr);
                                       }
                                       return true;
                                   },
                                   nullptr);
        return engine;
    });
    KindVolume volume(disk.device, FsFat, {}, 1000);
    volume.Mount();
    const ScanRun run = RunJob(disk, &volume, true, {7});   // mng: row 13 ("PNG"), variant 1
    // Restored before the first ASSERT that could leave the test, because the factory's lambda
    // refers to the local seen.
    FileTypesEngine::SetFactory(previous);
    EXPECT_EQ(seen, (QVector<quint64>{0, 7, 998}));
    EXPECT_TRUE(run.actions.isEmpty());
    CEntry* group = volume.GetFoundGroupFolder(7);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetChildCount(), 3);
    for (int i = 0; i < 3; ++i) {
        auto* file = static_cast<CEntry*>(group->GetChild(i));
        EXPECT_EQ(file->GetTotalSize(), 1024u) << i;
        // Offset 0 of each file maps to its signature's byte in the volume, such as 7 * 512 =
        // 3584, without the 100 sectors before the volume. The files must also stand in the order
        // they were reported.
        EXPECT_EQ(file->GetHandle()->TranslateOffset(0), seen[i] * 512) << i;
    }
    // The event carries the selected type's index, 7, not the 1 that the parser passed to
    // ReportFoundFile.
    EXPECT_EQ(run.events.last().typeIndex, 7);
}

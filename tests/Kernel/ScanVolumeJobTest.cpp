// The volume scan job over a table volume: which volumes it takes, and what
// it reports for a family without a search of its own.

#include "VolumeTestFakes.h"

#include "TestUtil.h"
#include "Thread_ScanVolume.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace VolumeFakes;

namespace {

class KindVolume : public TableVolume {
public:
    KindVolume(CDevice* device, FileSystemKind kind, const QVector<Row>& rows)
        : TableVolume(device, 100, 1000, rows)
    {
        m_fileSystem = kind;
    }
    // What the job reports when the family has no search.
    quint64 CountEntries(bool withDeleted, bool withNotPublic, quint64* folders, quint64* files, quint64*) override
    {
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
        QObject context;
        QObject::connect(&disk.root, &cRoot::kernelScanVolume, &context,
                         [&events](const ScanVolumeEvent& event) { events.append(event); });
        Thread_ScanVolume* job = Thread_ScanVolume::Create(&volume, false, {}, QString(), false);
        ASSERT_EQ(job != nullptr, c.taken) << c.kind;
        if (!job)
            continue;
        ASSERT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 10000));
        QCoreApplication::processEvents();
        EXPECT_TRUE(volume.IsScanned()) << c.kind;
        ASSERT_EQ(events.size(), 1) << c.kind;
        EXPECT_EQ(events[0].volume, &volume);
        EXPECT_EQ(events[0].typeIndex, -1);
        EXPECT_TRUE(volume.countedAll);
        EXPECT_EQ(events[0].folderCount, 2u);
        EXPECT_EQ(events[0].foundCount, 3u);
    }
}

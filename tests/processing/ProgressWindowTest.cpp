/*
 * Checks the progress controls and the window that holds them: how percents round, which events a
 * control listens to, how a stop reaches the queue, and when the window opens and closes. Some
 * cases emit kernelProgress on the root by hand with invented job ids; others start real worker
 * threads and wait in the event loop for their outcome. The fixture gives its root to the fake
 * tree and registers the fake scan service for the length of one case.
 */
#include "CommandTestSupport.h"
#include "ProcessingTestSupport.h"

#include "progress/ProgressCtrl.h"
#include "progress/ProgressSimpleDlg.h"
#include "progress/ScanService.h"

#include "CProcess.h"
#include "Root/CRoot.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace CommandTest;

namespace {

// No object stands behind the pointer, so it serves only as an identity to compare; reading
// through it would crash.
CProcess* jobId(quintptr id)
{
    return reinterpret_cast<CProcess*>(id);
}

// The states used below are 0 for a start, 1 for a running report and 3 for the end. The default
// kind is the one FakeScanJob passes to its base.
ProgressEvent event(CProcess* job, int state, quint64 position = 0, quint64 total = 0, int kind = 7)
{
    ProgressEvent e;
    e.process = job;
    e.state = state;
    e.position = position;
    e.total = total;
    e.processKind = kind;
    return e;
}

// A scan that counts to its total, one step at a time.
class FakeScanJob : public CProcess {
public:
    FakeScanJob(cRoot* root, quint64 total) : CProcess(static_cast<CRoot*>(root), 7, nullptr), total(total) {}
    quint64 Prepare(int* unit) override
    {
        *unit = 0;
        return total;
    }
    // Succeeds at once whatever the position, so a scan ends by reaching its total and not by
    // failing.
    bool Step(quint64, quint64*) override { return true; }
    void Finish() override {}
    quint64 total;
};

// Starts real threads for volume scans and owns them through jobs. With refuse set it returns null
// before creating anything, which is how a start that fails looks to the dialog.
class FakeScans : public Core::IScanService {
public:
    explicit FakeScans(cRoot* root) : root(root) {}
    ~FakeScans() override
    {
        for (CProcess* job : jobs) {
            // A QThread must not be deleted while it runs, so each job is waited for first.
            job->wait();
            delete job;
        }
    }
    CProcess* startScanVolume(NodeCore* drive) override
    {
        if (refuse)
            return nullptr;
        auto* job = new FakeScanJob(root, 3);
        // Listed before it starts, so the destructor finds every job that may be running.
        jobs << job;
        job->start();
        return job;
    }
    NodeCore* scannerNode(NodeCore*) override { return nullptr; }
    CProcess* startScanDevice(NodeCore*) override { return nullptr; }
    quint64 foundFileCount(const cScanner*) const override { return 0; }
    cRoot* root;
    bool refuse = false;
    QList<CProcess*> jobs;
};

class ProgressFixture : public ::testing::Test {
protected:
    // Members are initialised in the order of their declaration, so kernel has to stay ahead of
    // root, and root ahead of scans, which takes it.
    ProgressFixture() : kernel(CreateRoot()), root(kernel.get()), scans(root) {}
    void SetUp() override
    {
        environment.tree.root = root;
        Core::setScanService(&scans);
    }
    // The registered pointer leads to a member of this fixture and must be withdrawn before the
    // fixture goes.
    void TearDown() override { Core::setScanService(nullptr); }
    Environment environment;
    // The scans' jobs end before the root goes.
    std::unique_ptr<cRoot> kernel;
    cRoot* root;
    FakeScans scans;
};

// 1 of 200 is exactly half a percent and rounds up to 1, while 1 of 3 goes down to 33 and 2 of 3
// up to 67. A total of 0 gives 0 and no division.
TEST(ProgressControl, PercentRoundsHalfUp)
{
    const struct {
        quint64 position, total;
        int percent;
    } cases[] = {{5, 0, 0}, {1, 3, 33}, {2, 3, 67}, {1, 200, 1}, {0, 7, 0}, {7, 7, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(KernelTagProgressCtrl::percent(c.position, c.total), c.percent) << c.position << "/" << c.total;
}

TEST_F(ProgressFixture, AKernelControlFollowsOnlyItsJobAndCarriesTheStopToTheQueue)
{
    FakeNode disk(QStringLiteral("sdb"), Disk);
    KernelTagProgressCtrl control(jobId(0x10), &disk);
    emit root->kernelProgress(event(jobId(0x10), 1, 1, 3));
    EXPECT_EQ(control.progressBar()->value(), 33);
    // This report would set the bar to 100 if the control listened to other jobs.
    emit root->kernelProgress(event(jobId(0x20), 1, 3, 3));
    EXPECT_EQ(control.progressBar()->value(), 33);

    control.stopButton()->click();
    EXPECT_EQ(control.state(), 3);
    EXPECT_EQ(control.infoLabel()->text(), QStringLiteral("Terminating..."));
    // After the stop, a late report of the job itself, which would be 67 percent, must move
    // neither the bar nor the text.
    emit root->kernelProgress(event(jobId(0x10), 1, 2, 3));
    EXPECT_EQ(control.progressBar()->value(), 33);
    EXPECT_EQ(control.infoLabel()->text(), QStringLiteral("Terminating..."));
    ASSERT_EQ(environment.queue->stoppedJobs.size(), 1);
    EXPECT_EQ(environment.queue->stoppedJobs.first(), qMakePair(jobId(0x10), false));
}

TEST_F(ProgressFixture, AScanShowsTheWindowMarksTheNodeAndClosesWhenItEnds)
{
    FakeNode drive(QStringLiteral("vol"), Drive);
    ProgressSimpleDlg dialog;
    // Hidden first, so that the visibility checked below is the work of startScanVolume.
    dialog.hide();
    QList<NodeCore*> processed;
    QObject::connect(&dialog, &ProgressSimpleDlg::nodeProcessed, [&](NodeCore* node) { processed << node; });

    QThread* job = dialog.startScanVolume(&drive, false, false);
    ASSERT_TRUE(job);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(drive.attributes & Queued);
    // value(0) gives a default pair for an empty list, so a missing reset fails the comparison
    // instead of stopping the run.
    EXPECT_EQ(environment.tree.resets.value(0), qMakePair(QStringLiteral("vol"), true));
    // The job runs on its own thread and its signals arrive through the event loop, which this
    // macro keeps turning while it waits.
    QTRY_COMPARE(processed.size(), 1);
    EXPECT_EQ(processed.first(), &drive);
    // Masking the three marks and comparing for equality shows that Scanned was set and that
    // Queued and Busy were both cleared.
    EXPECT_EQ(drive.attributes & (Queued | Busy | Scanned), Scanned);
    EXPECT_TRUE(dialog.controls().isEmpty());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // Scanned once is enough unless forced; a refused start clears the mark.
    EXPECT_EQ(dialog.startScanVolume(&drive, false, false), nullptr);
    scans.refuse = true;
    // Forcing gets past the check for an earlier scan, so the call reaches the service and its
    // refusal.
    EXPECT_EQ(dialog.startScanVolume(&drive, true, false), nullptr);
    EXPECT_FALSE(drive.attributes & Queued);
    EXPECT_EQ(dialog.startScanVolume(nullptr, true, false), nullptr);
}

TEST_F(ProgressFixture, TwoTasksOfferStopAllAndTheButtonStopsEachWithoutClosing)
{
    FakeNode diskA(QStringLiteral("A"), Disk, true);
    FakeNode diskB(QStringLiteral("B"), Disk, true);
    auto* tagA = reinterpret_cast<ProcessTag*>(quintptr(0x100));
    auto* tagB = reinterpret_cast<ProcessTag*>(quintptr(0x200));
    // The fake queue ties each tag to its job and node. That lets onExecutionStart() take a tag
    // while the progress events that follow carry only the job.
    environment.queue->tasks.insert(tagA, {jobId(0x10), &diskA, QStringLiteral("Verify A"), QIcon(), true});
    environment.queue->tasks.insert(tagB, {jobId(0x20), &diskB, QStringLiteral("Verify B"), QIcon(), true});
    ProgressSimpleDlg dialog;
    dialog.hide();
    QPushButton* stop = dialog.buttonBox()->button(QDialogButtonBox::Ok);

    dialog.onExecutionStart(tagA);
    emit root->kernelProgress(event(jobId(0x10), 0, 0, 0, 10));
    EXPECT_EQ(stop->text(), QStringLiteral("Stop"));
    // With a single task the window's own button does the stopping, so the control's button is
    // hidden; a second task brings both of them out.
    EXPECT_TRUE(dialog.controls().first()->stopButton()->isHidden());

    dialog.onExecutionStart(tagB);
    emit root->kernelProgress(event(jobId(0x20), 0, 0, 0, 10));
    ASSERT_EQ(dialog.controls().size(), 2);
    // Newest first; the task's title gives way to the job's own once it starts.
    EXPECT_TRUE(dialog.controls().first()->titleLabel()->text().endsWith(QLatin1String(" B")));
    EXPECT_EQ(stop->text(), QStringLiteral("Stop All"));
    for (ProgressBaseCtrl* control : dialog.controls())
        EXPECT_FALSE(control->stopButton()->isHidden()) << control->titleLabel()->text().toStdString();
    EXPECT_TRUE(diskA.attributes & Busy);

    // Stopping only asks the jobs to end: the controls go to state 3, and the window stays until
    // the end event of each job has come in.
    stop->click();
    EXPECT_TRUE(dialog.isVisible());
    for (ProgressBaseCtrl* control : dialog.controls())
        EXPECT_EQ(control->state(), 3);

    emit root->kernelProgress(event(jobId(0x10), 3, 0, 0, 10));
    // The end of the first job leaves one control, so the button goes back to its single form and
    // only the node of that job loses its Busy mark.
    EXPECT_EQ(stop->text(), QStringLiteral("Stop"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(diskA.attributes & Busy);
    emit root->kernelProgress(event(jobId(0x20), 3, 0, 0, 10));
    EXPECT_FALSE(dialog.isVisible());
    // Work it does not follow changes nothing.
    emit root->kernelProgress(event(jobId(0x30), 0));
    EXPECT_TRUE(dialog.controls().isEmpty());
}

TEST_F(ProgressFixture, APopulationRunsOnAWorkerAndAnnouncesItsNode)
{
    FakeNode disk(QStringLiteral("sdc"), Disk, true);
    ProgressSimpleDlg dialog;
    dialog.hide();
    QList<NodeCore*> processed;
    QObject::connect(&dialog, &ProgressSimpleDlg::nodeProcessed, [&](NodeCore* node) { processed << node; });
    EXPECT_EQ(dialog.startPopulate(nullptr, true, false), nullptr);
    ASSERT_TRUE(dialog.startPopulate(&disk, true, true));
    // Asks whether the box would show inside its dialog, which does not depend on the dialog being
    // on screen.
    EXPECT_FALSE(dialog.buttonBox()->isVisibleTo(&dialog));
    QTRY_COMPARE(processed.size(), 1);
    // The worker fills this list, so it is read only after nodeProcessed has announced that the
    // node is done.
    EXPECT_EQ(environment.tree.populated, QStringList{QStringLiteral("sdc")});
    EXPECT_TRUE(environment.tree.populatedForced);
    EXPECT_EQ(disk.attributes & (Queued | Busy), 0u);
    EXPECT_FALSE(dialog.isVisible());
}

}

#include "QuilletTestSupport.h"
#include "Quillet_S.h"
#include "ShellState.h"
#include "simpleModeWidget.h"
#include "simpleMode_fillTree_thread.h"
#include "wait_form.h"
#include "help/HelpBrowser.h"
#include "help/HelpView.h"

#include "platform/FakeFrameworkPlatform.h"
#include "platform/TaskbarProgressFake.h"

#include "Kernel/CDevice.h"
#include "Kernel/CEntry.h"
#include "Kernel/CVolume.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTreeView>

#include <atomic>
#include <memory>

using namespace QuilletTest;

namespace {

// A folder entry whose child list is read only once the test releases it.
struct HeldFolder : CEntry {
    explicit HeldFolder(CEntry* parent)
        : CEntry(1, parent->GetVolume(), parent, reinterpret_cast<const ushort*>(u"held"), 0, 0x10, 0, true)
    {
    }
    int GetChildCount() override
    {
        if (!passed.exchange(true)) {
            entered.release();
            gate.acquire();
        }
        return CEntry::GetChildCount();
    }
    bool GetClusterRuns(QVector<quint64>*, QVector<quint64>*) override { return false; }
    bool GetSectorRuns(QVector<quint64>*, QVector<quint64>*) override { return false; }
    bool ReadChildren() override
    {
        CreateChildList();
        return true;
    }
    QSemaphore entered;
    QSemaphore gate;
    std::atomic<bool> passed{false};
};

struct MainWindowFixture : ::testing::Test {
    QTemporaryDir dir;
    NoMachineDisks machine;
    FakeDialogs dialogs;
    Platform::FakeTaskbarProgress* taskbar = nullptr;
    int taskbarsMade = 0;
    cRoot* root = nullptr;
    std::unique_ptr<Quillet_S> window;

    void SetUp() override
    {
        TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
        shell() = ShellState();
        shell().programFolder = dir.path() + QLatin1Char('/');
        shell().windowPos = QPoint(80, 80);
        shell().windowSize = QSize(800, 600);
        shell().columnWidthsText = defaultColumnWidthsText();
        Quillet_S::setTaskbarFactory([this] {
            ++taskbarsMade;
            auto made = std::make_unique<Platform::FakeTaskbarProgress>();
            taskbar = made.get();
            return std::unique_ptr<Platform::ITaskbarProgress>(std::move(made));
        });
        root = CreateRoot();
    }
    void TearDown() override
    {
        if (window) {
            ASSERT_TRUE(TestUtil::WaitFor([] { return !shell().kernelRoot->IsProcessRunning(nullptr); }));
            window.reset();
        } else if (root) {
            DeleteRootIfIdle(root);
        }
        Quillet_S::setTaskbarFactory(nullptr);
        shell() = ShellState();
    }

    CDevice* addImage(const QString& name, const QString& label)
    {
        const QString path = fatImage(dir, name, label);
        return path.isEmpty() ? nullptr
                              : root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, 512, 0, 0);
    }
    // The window over the root, once its first enumeration has filled the list.
    void start()
    {
        window.reset(new Quillet_S(nullptr, root));
        window->show();
        ASSERT_TRUE(TestUtil::WaitFor([this] {
            return window->windowTitle() == "Tarnwell" && root->IsInitFinished() && !window->waitForm()->isVisible();
        }));
    }
    QStringList listedNames() const
    {
        QStringList names;
        for (CVolume* volume : window->centralPage()->driveList()->volumes())
            names << volume->GetDisplayName();
        return names;
    }
    // A job in the running-job list under the name, known to the root as running.
    ScriptedJob* runJob(const QString& name, QVector<quint64> positions)
    {
        auto* job = new ScriptedJob(root, std::move(positions));
        dynamic_cast<cKernelRoot*>(root)->RegisterProcessUsage(job, {});
        if (!name.isEmpty())
            shell().runningJobs.append({job, name});
        job->start();
        return job;
    }
    int calls(const QString& call) const { return taskbar ? taskbar->calls.count(call) : 0; }
};

}

// The first enumeration lists the ready volumes of the root's images; the
// title turns from the form's to the plain one.
TEST_F(MainWindowFixture, EnumerationListsTheImagesVolumes)
{
    ASSERT_TRUE(addImage("one.img", "ONE"));
    ASSERT_TRUE(addImage("two.img", "TWO"));
    // A place that lies on the test's screen is kept as it is.
    shell().windowPos = QPoint(40, 30);
    shell().windowSize = QSize(700, 520);
    start();
    EXPECT_EQ(listedNames().size(), 2) << listedNames().join(", ").toStdString();
    EXPECT_FALSE(window->centralPage()->findChild<QWidget*>("label")->isVisibleTo(window.get()));
    EXPECT_TRUE(window->centralPage()->findChild<QWidget*>("scrollArea")->isVisibleTo(window.get()));
    EXPECT_EQ(window->pos(), QPoint(40, 30));
    EXPECT_EQ(window->size(), QSize(700, 520));
    EXPECT_EQ(taskbarsMade, 1);

    // Refresh enumerates again without a second taskbar object.
    window->action("actionRefresh_2")->trigger();
    ASSERT_TRUE(TestUtil::WaitFor([this] { return root->IsInitFinished() && !window->waitForm()->isVisible(); }));
    EXPECT_EQ(listedNames().size(), 2);
    EXPECT_EQ(taskbarsMade, 1);
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

// A place kept for other screens (or edited by hand) comes back on the
// screen, cut to fit it.
TEST_F(MainWindowFixture, AKeptPlaceOffTheScreensComesBackOnThem)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    shell().windowPos = area.bottomRight() + QPoint(4000, 3000);
    shell().windowSize = area.size() * 3;
    start();
    // Frame and all, once the window is framed.
    EXPECT_TRUE(TestUtil::WaitFor([&] { return area.contains(window->frameGeometry()); }, 5000))
        << window->frameGeometry().x() << "," << window->frameGeometry().y() << " " << window->frameGeometry().width()
        << "x" << window->frameGeometry().height();
}

TEST_F(MainWindowFixture, NoVolumeLeavesTheNotice)
{
    start();
    EXPECT_TRUE(listedNames().isEmpty());
    EXPECT_TRUE(window->centralPage()->findChild<QWidget*>("label")->isVisibleTo(window.get()));
    EXPECT_FALSE(window->centralPage()->findChild<QWidget*>("scrollArea")->isVisibleTo(window.get()));
}

// The shown percent never goes down while a job runs; close and Refresh are
// refused until it ends; its end restores the title and reaches its page.
TEST_F(MainWindowFixture, PercentNeverGoesDownAndNothingClosesWhileAJobRuns)
{
    ASSERT_TRUE(addImage("one.img", "ONE"));
    start();
    ScriptedJob* job = runJob(QStringLiteral("simpleMode_qScan"), {40, 35});
    ASSERT_TRUE(TestUtil::WaitFor([this] { return calls("progress 40/100") == 1; }));
    EXPECT_EQ(window->windowTitle(), "40% complete Corvid Quillet");
    EXPECT_EQ(window->centralPage()->scanPage()->progressBar()->value(), 40);

    job->gate.release();  // 1%, then 35%
    ASSERT_TRUE(TestUtil::WaitFor([this] { return calls("progress 40/100") == 3; }));
    EXPECT_EQ(window->windowTitle(), "40% complete Corvid Quillet");
    EXPECT_EQ(window->centralPage()->scanPage()->progressBar()->value(), 40);
    EXPECT_EQ(taskbar->state, Platform::TaskbarState::Normal);

    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    window->action("actionRefresh_2")->trigger();
    window->centralPage()->findChild<QPushButton*>("pushButton_3")->click();
    ASSERT_EQ(dialogs.boxes.size(), 3);
    EXPECT_EQ(dialogs.boxes[0].title, "Warning");
    EXPECT_EQ(dialogs.boxes[0].text, "Active process is in progress");
    EXPECT_EQ(dialogs.boxes[1].text, "You must stop process first.");
    EXPECT_EQ(dialogs.boxes[2].text, "You must stop process first.");
    EXPECT_EQ(listedNames().size(), 1);

    job->gate.release();
    ASSERT_TRUE(TestUtil::WaitFor([] { return shell().runningJobs.isEmpty(); }));
    EXPECT_EQ(window->windowTitle(), "Tarnwell");
    EXPECT_EQ(taskbar->state, Platform::TaskbarState::NoProgress);
    EXPECT_EQ(window->centralPage()->scanPage()->statusText(), "QuickScan finished");
    EXPECT_EQ(shell().highestPercent, 0);

    // The next job starts from 0 again.
    ScriptedJob* next = runJob(QStringLiteral("simpleMode_sScan"), {10});
    ASSERT_TRUE(TestUtil::WaitFor([this] { return calls("progress 10/100") == 1; }));
    EXPECT_EQ(window->windowTitle(), "10% complete Corvid Quillet");
    dynamic_cast<cKernelRoot*>(root)->StopProcess(next, 0);
    ASSERT_TRUE(TestUtil::WaitFor([] { return shell().runningJobs.isEmpty(); }));
    EXPECT_EQ(window->centralPage()->scanPage()->signatureStatusText(), "Searching file signatures stopped");
}

// Only the jobs of the running-job list reach the window, and only those of
// the three names are shown; the end of another keeps its record.
TEST_F(MainWindowFixture, EventsOfOtherJobsAreIgnored)
{
    start();
    // Heard after the window, which was connected first.
    QList<quint64> heard;
    QObject listener;
    QObject::connect(root, &cRoot::kernelProgress, &listener, [&heard](const ProgressEvent& e) { heard << e.position; });
    ScriptedJob* stranger = runJob(QString(), {50});
    ScriptedJob* other = runJob(QStringLiteral("diskCheck"), {60});
    ASSERT_TRUE(TestUtil::WaitFor([&heard] { return heard.contains(50) && heard.contains(60); }));
    EXPECT_EQ(window->windowTitle(), "Tarnwell");
    EXPECT_EQ(window->centralPage()->scanPage()->progressBar()->value(), -1);
    other->gate.release();
    stranger->gate.release();
    ASSERT_TRUE(TestUtil::WaitFor([this] { return !root->IsProcessRunning(nullptr); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(shell().runningJobs.size(), 1);
    EXPECT_EQ(shell().runningJobs[0].name, "diskCheck");
    EXPECT_EQ(window->windowTitle(), "Tarnwell");
    shell().runningJobs.clear();
}

// Closing is refused while the found-files tree is filled, and accepted
// closing takes over the window's place and the view's column widths.
TEST_F(MainWindowFixture, CloseWaitsForTheFillThreadAndKeepsTheWindowValues)
{
    CDevice* device = addImage("one.img", "ONE");
    ASSERT_TRUE(device);
    start();
    // A folder whose children the fill waits for until the test lets it go.
    CEntry* top = device->GetVolume(0)->GetRootEntry();
    ASSERT_GE(top->GetChildCount(), 0);
    auto* held = new HeldFolder(top);
    simpleMode_fillTree_thread* fill = window->centralPage()->scanPage()->fillThread();
    fill->volume = device->GetVolume(0);
    fill->start();
    ASSERT_TRUE(TestUtil::WaitFor([held] { return held->entered.available() > 0; }));
    EXPECT_FALSE(window->close());
    window->action("actionRefresh_2")->trigger();
    ASSERT_EQ(dialogs.boxes.size(), 2);
    EXPECT_EQ(dialogs.boxes[0].text, "Active process is in progress");
    EXPECT_EQ(dialogs.boxes[1].text, "Active process is in progress");
    held->gate.release();
    fill->wait();

    window->move(130, 140);
    window->resize(900, 650);
    window->centralPage()->scanPage()->view()->setColumnWidth(1, 111);
    window->centralPage()->scanPage()->view()->setColumnWidth(10, 99);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(shell().windowPos, window->pos());
    EXPECT_EQ(shell().windowSize, QSize(900, 650));
    EXPECT_EQ(shell().columnWidthsText, "400,111,120,160,160,99");
}

// A job's question goes to the user in words, and the clicked answer back to
// the job; a notice asks nothing. A request for a new path gets the chosen
// folder only for a job of the running-job list.
TEST_F(MainWindowFixture, QuestionsReachTheUserAndTheirAnswersTheJob)
{
    start();
    ScriptedJob job(root, {});
    auto ask = [&job](int code, bool notice, int allowed) {
        int answer = -1;
        std::unique_ptr<QThread> asker(QThread::create(
            [&] { answer = job.SendActionEvent(code, nullptr, 2048, 8, "Disk 1", 0, notice, allowed); }));
        asker->start();
        EXPECT_TRUE(TestUtil::WaitFor([&] { return asker->isFinished(); }));
        return answer;
    };
    dialogs.clicks << QStringLiteral("Ignore");
    EXPECT_EQ(ask(SectorReadError, false, Abort | Retry | Ignore | IgnoreAll), Ignore);
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].text, "Cannot read sectors from 2048 to 2055");
    EXPECT_EQ(dialogs.boxes[0].title, "Disk 1");

    EXPECT_EQ(ask(SectorReadError, true, Abort | Retry | Ignore | IgnoreAll), Ignore);
    EXPECT_EQ(dialogs.boxes.size(), 1);

    // Only Overwrite allowed: the box has no button of its answers and the job keeps its own.
    EXPECT_EQ(ask(CreateFileError, false, Overwrite), Overwrite);
    EXPECT_EQ(dialogs.boxes.size(), 2);

    auto request = [&job] {
        QString answer;
        std::unique_ptr<QThread> asker(
            QThread::create([&] { answer = job.RequestString(NextTarget, QStringLiteral("/old")); }));
        asker->start();
        EXPECT_TRUE(TestUtil::WaitFor([&] { return asker->isFinished(); }));
        return answer;
    };
    dialogs.folder = dir.path();
    EXPECT_EQ(request(), "");
    shell().runningJobs.append({&job, QStringLiteral("sRecovery")});
    EXPECT_EQ(request(), dir.path());
    EXPECT_EQ(dialogs.dialogs.last(), "Select New Path");
    EXPECT_TRUE(dialogs.folderOptions.testFlag(QFileDialog::ShowDirsOnly));
    dialogs.folder.clear();
    EXPECT_EQ(request(), "");
    shell().runningJobs.clear();
}

// The hardware report names no style sheet; the user is told where it went,
// a report that cannot be written is said, and a cancelled dialog writes nothing.
TEST_F(MainWindowFixture, HardwareReportWithoutStyleSheet)
{
    ASSERT_TRUE(addImage("one.img", "ONE"));
    start();
    window->action("actionSave_Hardware_Info")->trigger();
    EXPECT_EQ(dialogs.dialogs.last(), "Save Hardware info|Hardware Info.xml|HD Info (*.xml)");
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.xml"}).isEmpty());

    dialogs.saveName = dir.filePath("report.xml");
    window->action("actionSave_Hardware_Info")->trigger();
    QFile report(dialogs.saveName);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    EXPECT_TRUE(text.contains("<hardware_info")) << text.left(300).toStdString();
    EXPECT_TRUE(text.contains("Tarnwell"));
    EXPECT_FALSE(text.contains("xml-stylesheet"));
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].title, "Information");
    EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(dialogs.boxes[0].text, "The hardware information is saved in " + dialogs.saveName);
    dialogs.boxes.clear();

    dialogs.saveName = dir.filePath("missing/report.xml");
    window->action("actionSave_Hardware_Info")->trigger();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].title, "Error");
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith("Cannot save the hardware information to " + dialogs.saveName))
        << dialogs.boxes[0].text.toStdString();
}

// Every menu entry works or is disabled with a tool tip that says why.
TEST_F(MainWindowFixture, MenusOfferOnlyWhatWorks)
{
    start();
    struct Entry {
        const char* action;
        const char* text;
        bool enabled;
        // What the tool tip of a disabled entry says.
        const char* why;
    };
    const Entry entries[] = {
        {"actionSave_Hardware_Info", "Save Hardware Info...", true, nullptr},
        {"actionExit", "Exit", true, nullptr},
        {"actionRefresh_2", "Refresh", true, nullptr},
        {"actionScan", "Scan", false, "Choose a volume in the list"},
        {"actionPreview", "Preview", false, "Choose a file in the list of found files"},
        {"actionRecover", "Recover...", false, "Scan a volume and check the files"},
        {"actionContents", "Help", true, nullptr},
        {"actionCheck_for_Updates", "Check for Updates", true, nullptr},
        {"actionAbout", "About", true, nullptr},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.action);
        QAction* action = window->action(entry.action);
        ASSERT_TRUE(action);
        EXPECT_EQ(action->text(), entry.text);
        EXPECT_EQ(action->isEnabled(), entry.enabled);
        if (!entry.enabled) {
            EXPECT_TRUE(action->toolTip().contains(entry.why)) << action->toolTip().toStdString();
        }
    }
    EXPECT_EQ(window->action("actionRefresh_2")->shortcut(), QKeySequence("F5"));
    EXPECT_EQ(window->action("actionContents")->shortcut(), QKeySequence("F1"));

    // Without the help collection beside the program: a box names the file, no window opens.
    window->action("actionContents")->trigger();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].title, "Error");
    EXPECT_TRUE(dialogs.boxes[0].text.contains("Quillet.qhc")) << dialogs.boxes[0].text.toStdString();
    auto* help = window->findChild<HelpView*>();
    EXPECT_TRUE(!help || !help->isVisible());

    // With it, F1 brings up the help window at the recovery page.
    for (const char* name : {"Quillet.qhc", "Quillet.qch"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLET_HELP_DIR "/") + name, dir.path() + '/' + name)) << name;
    window->action("actionContents")->trigger();
    EXPECT_EQ(dialogs.boxes.size(), 1);
    help = window->findChild<HelpView*>();
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->browser()->source(), QUrl("qthelp://corvid.quillet/doc/easy-recovery-mode.htm"));
    EXPECT_TRUE(help->browser()->toPlainText().contains("Recovering files with Quillet_L"));
    help->close();
}

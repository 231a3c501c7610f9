#include "QuilletMain.h"
#include "QuilletTestSupport.h"
#include "Quillet_S.h"
#include "ShellState.h"
#include "simpleModeWidget.h"
#include "wait_form.h"

#include "nodes/platform/PowerControl.h"

#include "Kernel/CDevice.h"
#include "Kernel/CVolume.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTimer>

#include <csignal>
#include <cstdlib>

using namespace QuilletTest;

namespace {

Quillet_S* shownWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<Quillet_S*>(widget))
            if (window->isVisible())
                return window;
    return nullptr;
}

struct RunFixture : ::testing::Test {
    QTemporaryDir dir;
    QByteArray previousFolder = qgetenv("TOOLKIT_PROGRAM_FOLDER");
    void SetUp() override
    {
        shell() = ShellState();
        qputenv("TOOLKIT_PROGRAM_FOLDER", dir.path().toLocal8Bit());
    }
    void TearDown() override
    {
        qputenv("TOOLKIT_PROGRAM_FOLDER", previousFolder);
        qApp->setStyleSheet(QString());
        shell() = ShellState();
    }
};

}

// A whole run: the window comes up where the settings file says, with the
// style sheet and the computer kept awake, lists the image's volume, and at
// exit the file holds exactly the three window values and the lock is given
// back after they are saved.
TEST_F(RunFixture, RunKeepsAwakeAndLeavesTheThreeWindowValues)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    NoMachineDisks machine;
    const QString image = fatImage(dir, QStringLiteral("one.img"), QStringLiteral("ONE"));
    ASSERT_FALSE(image.isEmpty());
    const QString ini = dir.filePath(QStringLiteral("quillet.ini"));
    {
        QSettings portable(ini, QSettings::IniFormat);
        portable.setValue(QStringLiteral("pos"), QPoint(21, 16));
        portable.setValue(QStringLiteral("size"), QSize(700, 430));
        portable.setValue(QStringLiteral("language"), QStringLiteral("de"));
    }
    NodesPlatform::FakePowerControl power;

    QList<bool> sleepWhenShown;
    QPoint shownAt;
    QSize shownSize;
    int listed = -1;
    bool styled = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        Quillet_S* window = shownWindow();
        if (!window || window->windowTitle() != "Tarnwell" || !shell().kernelRoot->IsInitFinished()
            || window->waitForm()->isVisible())
            return;
        watch.stop();
        sleepWhenShown = power.sleepAllowed;
        shownAt = window->pos();
        shownSize = window->size();
        listed = window->centralPage()->driveList()->volumes().size();
        styled = qApp->styleSheet().contains("QHeaderView::down-arrow");
        window->close();
    });
    watch.start(20);
    const int result = runQuillet(
        [&image] {
            cRoot* root = CreateRoot();
            root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
            return root;
        },
        power);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(sleepWhenShown, QList<bool>{false});
    EXPECT_EQ(power.sleepAllowed, (QList<bool>{false, true}));
    EXPECT_EQ(shownAt, QPoint(21, 16));
    EXPECT_EQ(shownSize, QSize(700, 430));
    EXPECT_EQ(listed, 1);
    EXPECT_TRUE(styled);
    EXPECT_EQ(shell().settingsFolder, dir.path() + "/");
    QSettings saved(ini, QSettings::IniFormat);
    EXPECT_EQ(saved.allKeys(), (QStringList{"pos", "simpleModeColumnW", "size"}));
    EXPECT_EQ(saved.value(QStringLiteral("pos")).toPoint(), QPoint(21, 16));
    EXPECT_EQ(saved.value(QStringLiteral("simpleModeColumnW")).toString(), "400,120,120,160,160,160");
}

// A request to end the program (SIGTERM) closes the window the normal way:
// the run ends with 0 and the settings are saved. A keep-awake lock that the
// system refused is logged and the run goes on. Run in a child process: the
// first request is remembered for the process.
TEST_F(RunFixture, TerminationRequestEndsTheRunTheNormalWay)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [this] {
        NoMachineDisks machine;
        const QString ini = dir.filePath(QStringLiteral("quillet.ini"));
        QSettings(ini, QSettings::IniFormat).setValue(QStringLiteral("pos"), QPoint(100, 90));
        NodesPlatform::FakePowerControl power;
        power.sleepAnswer = false;
        LogCapture log;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            Quillet_S* window = shownWindow();
            if (window && window->windowTitle() == "Tarnwell" && shell().kernelRoot->IsInitFinished()
                && !window->waitForm()->isVisible()) {
                watch.stop();
                ::raise(SIGTERM);
            }
        });
        watch.start(20);
        const int result = runQuillet([] { return CreateRoot(); }, power);
        const QStringList keys = QSettings(ini, QSettings::IniFormat).allKeys();
        const bool saved = keys == QStringList{"pos", "simpleModeColumnW", "size"};
        const bool logged = log.lines() == QStringList{
            "The computer may sleep while the program runs: refused by the test",
            "The keep-awake lock could not be given back: refused by the test"};
        const bool passed = result == 0 && saved && logged && power.sleepAllowed == QList<bool>{false, true};
        // _Exit runs no destructors: the child's own folder goes by hand.
        dir.remove();
        std::_Exit(passed ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

// Without a display the program says so in one line and ends with exit code 3
// instead of Qt's abort.
TEST(QuilletProgram, NoDisplayIsSaidInOneLine)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DISPLAY"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QUILLET_BINARY), QStringList());
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 3);
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(said.count(QLatin1Char('\n')), 1) << said.toStdString();
    EXPECT_TRUE(said.startsWith("Quillet_L needs a graphical display (DISPLAY is not set)")) << said.toStdString();
}

// An image attached as a read-only loop device is listed like a disk, named
// by its file. Attaching needs root; only the loop device is enumerated.
TEST_F(RunFixture, LoopBackedImageIsListed)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("losetup", "util-linux");
    const QString image = fatImage(dir, QStringLiteral("loop.img"), QStringLiteral("LOOPED"));
    ASSERT_FALSE(image.isEmpty());
    QProcess attach;
    attach.start(QStringLiteral("losetup"), {QStringLiteral("-r"), QStringLiteral("-f"), QStringLiteral("--show"), image});
    attach.waitForFinished(30000);
    const QString node = QString::fromLocal8Bit(attach.readAllStandardOutput()).trimmed();
    if (attach.exitCode() != 0 || node.isEmpty())
        GTEST_SKIP() << "attaching a loop device needs root (losetup: "
                     << attach.readAllStandardError().trimmed().toStdString() << ")";
    struct Detach {
        QString node;
        ~Detach() { QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), node}); }
    } detach{node};

    // The machine's own disks stay out of the test: only the loop device is listed.
    struct OnlyLoop : Platform::IStorageEnumerator {
        Platform::SysfsStorageEnumerator system;
        QString name;
        QVector<Platform::DiskRecord> ListDisks() override
        {
            QVector<Platform::DiskRecord> disks;
            for (const Platform::DiskRecord& disk : system.ListDisks())
                if (disk.name == name)
                    disks << disk;
            return disks;
        }
        QVector<Platform::VolumeRecord> ListVolumes() override
        {
            QVector<Platform::VolumeRecord> volumes;
            for (const Platform::VolumeRecord& volume : system.ListVolumes())
                if (volume.hostDisk == name || volume.name == name)
                    volumes << volume;
            return volumes;
        }
    } loopOnly;
    loopOnly.name = node.section(QLatin1Char('/'), -1);
    struct Restore {
        Platform::IStorageEnumerator* previous;
        ~Restore() { Platform::SetStorageEnumerator(previous); }
    } restore{Platform::SetStorageEnumerator(&loopOnly)};

    FakeDialogs dialogs;
    shell().windowPos = QPoint(80, 80);
    shell().windowSize = QSize(800, 600);
    shell().columnWidthsText = defaultColumnWidthsText();
    {
        Quillet_S window;
        window.show();
        EXPECT_TRUE(TestUtil::WaitFor([&window] {
            return window.windowTitle() == "Tarnwell" && shell().kernelRoot->IsInitFinished()
                   && !window.waitForm()->isVisible();
        }));
        const QList<CVolume*> volumes = window.centralPage()->driveList()->volumes();
        ASSERT_EQ(volumes.size(), 1);
        auto* device = dynamic_cast<CDevice*>(volumes[0]->GetDevice());
        ASSERT_TRUE(device);
        EXPECT_EQ(device->GetBiosName(), image);
    }
}

#include "QuilletTestSupport.h"
#include "ShellState.h"
#include "ShellUtilities.h"

#include "platform/FakeFrameworkPlatform.h"

#include "Kernel/CDevice.h"
#include "Kernel/CVolume.h"

#include <QDir>
#include <QTemporaryDir>

using namespace QuilletTest;

TEST(ShellUtilities, DriveLetterText)
{
    const struct {
        int value;
        const char* text;
    } cases[] = {
        {0, "A"}, {2, "C"}, {25, "Z"}, {int(0x80000003u), "3"}, {int(0x80000000u), "0"}, {int(0x8000002Au), "42"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(driveLetterText(c.value), c.text) << c.value;
    EXPECT_EQ(driveLetterText(static_cast<CVolume*>(nullptr)), "");
}

TEST(ShellUtilities, ShortDeviceName)
{
    const struct {
        const char* displayName;
        const char* shortName;
    } cases[] = {
        {"Disk 1 (QEMU HARDDISK)", "Disk1"},
        {"Hard Disk 12 (Model (2))", "Hard Disk12"},
        {"Disk 1", "Disk1"},
        {"Disk", "Disk"},
        {"(model)", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortDeviceName(QString::fromUtf8(c.displayName)), c.shortName) << c.displayName;
    EXPECT_EQ(shortDeviceName(static_cast<cStorage*>(nullptr)), "");
}

// Blanks travel as "%20": to the desktop's handler, or in the boot
// environment to its browser as the one argument.
TEST(ShellUtilities, OpenLink)
{
    shell() = ShellState();
    Platform::FakeExternalOpener opener;
    Platform::setExternalOpener(&opener);
    openLink(QStringLiteral("https://example.com/a b  c.htm"));
    EXPECT_EQ(opener.opened, QStringList{"https://example.com/a%20b%20%20c.htm"});
    EXPECT_TRUE(opener.started.isEmpty());

    opener.result = 2;
    shell().bootEnvironment = true;
    openLink(QStringLiteral("https://example.com/x y"));
    ASSERT_EQ(opener.started.size(), 1);
    EXPECT_EQ(opener.started[0], QStringList({bootBrowserPath(), "https://example.com/x%20y"}));
    EXPECT_EQ(opener.opened.size(), 1);
    Platform::setExternalOpener(nullptr);
    shell() = ShellState();
}

// A cancelled dialog gives an empty text; a chosen folder comes back as the
// dialog gives it; the boot environment does without the system's dialog.
TEST(ShellUtilities, SelectNewPath)
{
    shell() = ShellState();
    FakeDialogs dialogs;
    EXPECT_EQ(selectNewPath(nullptr), "");
    EXPECT_EQ(dialogs.dialogs, QStringList{"Select New Path"});
    EXPECT_EQ(dialogs.folderOptions, QFileDialog::ShowDirsOnly);
    dialogs.folder = QStringLiteral("/tmp/target");
    shell().bootEnvironment = true;
    EXPECT_EQ(selectNewPath(nullptr), "/tmp/target");
    EXPECT_EQ(dialogs.folderOptions, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    shell() = ShellState();
}

// The folder dialog for recovered files starts in the user's home, then in
// the folder picked last while that still exists; never in the working folder.
TEST(ShellUtilities, RecoveryFolderStartsAtHomeThenTheLastPick)
{
    shell() = ShellState();
    QTemporaryDir picked;
    ASSERT_TRUE(picked.isValid());
    FakeDialogs dialogs;
    EXPECT_EQ(selectRecoveryFolder(nullptr, QStringLiteral("Recovery path")), "");
    dialogs.folder = picked.path();
    EXPECT_EQ(selectNewPath(nullptr), picked.path());
    dialogs.folder.clear();
    selectRecoveryFolder(nullptr, QStringLiteral("Recovery path"));
    EXPECT_EQ(dialogs.folderStarts, (QStringList{QDir::homePath(), QDir::homePath(), picked.path()}))
        << "a cancelled dialog keeps the last pick";
    picked.remove();
    EXPECT_EQ(recoveryStartFolder(), QDir::homePath()) << "a folder that is gone is not offered";
    shell() = ShellState();
}

// A volume's letter text is the one in its display name, and a device's
// short name is its display name's first part without the blank.
TEST(ShellUtilities, NamesOfAnImagesDeviceAndVolume)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    QTemporaryDir dir;
    NoMachineDisks machine;
    cRoot* root = CreateRoot();
    const QString path = fatImage(dir, QStringLiteral("one.img"), QStringLiteral("ONE"));
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, 512, 0, 0);
    ASSERT_TRUE(device && device->GetVolumeCount() == 1);
    CVolume* volume = device->GetVolume(0);
    EXPECT_EQ(volume->GetDisplayName(), QStringLiteral("ONE (%1:)").arg(driveLetterText(volume)));
    const QString deviceName = device->GetDisplayName();
    EXPECT_EQ(shortDeviceName(device), shortDeviceName(deviceName));
    EXPECT_FALSE(shortDeviceName(device).contains('(')) << deviceName.toStdString();
    DeleteRootIfIdle(root);
}

// A kept place comes back on the screens as they are: moved and cut to the
// screen it overlaps most, to the primary at the default place when it lies
// on none, with the default size when it has none.
TEST(ShellUtilities, WindowPlaceStaysOnTheScreens)
{
    const QRect primary(0, 0, 1280, 1000);
    const QRect right(1280, 0, 1920, 1040);
    const QPoint fallbackPos(80, 80);
    const QSize fallbackSize(800, 600);
    const struct {
        const char* what;
        QRect wanted;
        QVector<QRect> screens;
        QRect place;
    } cases[] = {
        {"inside: kept", {100, 100, 800, 600}, {primary}, {100, 100, 800, 600}},
        {"past the right and bottom edges", {900, 700, 800, 600}, {primary}, {480, 400, 800, 600}},
        {"above and left of the screen", {-300, -50, 800, 600}, {primary}, {0, 0, 800, 600}},
        {"larger than the screen", {10, 10, 3000, 2000}, {primary}, {0, 0, 1280, 1000}},
        {"on no screen: the primary's default place", {5000, 5000, 800, 600}, {primary, right}, {80, 80, 800, 600}},
        {"mostly on the second screen", {3000, 100, 400, 300}, {primary, right}, {2800, 100, 400, 300}},
        {"half past the last screen's edge", {1000, 100, 800, 600}, {primary}, {480, 100, 800, 600}},
        {"no size", {100, 100, 0, 0}, {primary}, {100, 100, 800, 600}},
        {"a screen area that starts elsewhere", {0, 0, 800, 600}, {QRect(0, 40, 1280, 960)}, {0, 40, 800, 600}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windowPlaceOnScreens(c.wanted, c.screens, fallbackPos, fallbackSize), c.place) << c.what;
}

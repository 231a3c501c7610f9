// Recovery from the scan page: the progress dialog, the names the main window
// gives the recovered items, and the whole road on the real kernel from a
// chosen volume through the quick scan to recovered files whose bytes equal
// the originals.

#include "FoundFilesSupport.h"
#include "QuilletWindowFixture.h"
#include "Quillet_S.h"
#include "ShellState.h"
#include "ShellUtilities.h"
#include "TestPrinters.h"
#include "simpleModeWidget.h"
#include "simpleMode_RDialog.h"
#include "volume_RWidget.h"
#include "wait_form.h"

#include "platform/FakeFrameworkPlatform.h"

#include "Kernel/Thread_RecoverEntries.h"
#include "Platform/FakeBlockDevices.h"
#include "Platform/TargetFs.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QScrollArea>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QUrl>

#include <cerrno>
#include <memory>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

using namespace QuilletTest;

namespace {

QByteArray md5Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return hash.result().toHex();
}

}

// A frameless application-modal window; Cancel only asks for the stop, as
// often as it is pressed, and the dialog stays up.
TEST(RecoveryDialog, CancelAsksForTheStopAndTheDialogStays)
{
    simpleMode_RDialog dialog;
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog.size(), QSize(443, 112));
    EXPECT_EQ(dialog.findChild<QLabel*>("label")->text(), "Recovering");
    EXPECT_EQ(dialog.progressBar()->maximum(), 100);
    EXPECT_EQ(dialog.cancelButton()->text(), "Cancel");

    QSignalSpy stops(&dialog, &simpleMode_RDialog::stopRecovery);
    dialog.show();
    EXPECT_TRUE(dialog.isVisible()) << "show returns at once";
    dialog.cancelButton()->click();
    dialog.cancelButton()->click();
    EXPECT_EQ(stops.size(), 2);
    EXPECT_TRUE(dialog.isVisible());
}

// A taken name, file, folder or dangling link, gets the first free
// "(00001)" number before its extension; names from disk become one safe
// component.
TEST(RecoveredItemName, TakenNamesAreNumberedAndNamesMadeSafe)
{
    QTemporaryDir dir;
    for (const char* name : {"a.txt", "a(00001).txt", "a(00002).txt", "noext", "b.tar.gz", "~", "dots"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("pics.d"));
    ASSERT_TRUE(QFile::link(dir.filePath("absent"), dir.filePath("link.jpg")));
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"a.txt", "a(00003).txt"},
        {"free.txt", "free.txt"},
        {"noext", "noext(00001)"},
        {"b.tar.gz", "b.tar(00001).gz"},
        {"pics.d", "pics(00001).d"},
        {"link.jpg", "link(00001).jpg"},
        {"..", "~~"},
        {".", "~(00001)"},
        {"dots...", "dots(00001)"},
        {"free. .", "free"},
        {"x/y:z", "x~y~z"},
    };
    for (const auto& c : cases) {
        const QString proposed = recoveredItemName(dir.path(), c.name);
        EXPECT_EQ(proposed, c.expected) << c.name;
        // The job writes the answer made safe once more: the same name.
        EXPECT_EQ(SanitizeFileName(proposed), proposed) << c.name;
    }
    EXPECT_EQ(recoveredItemName(QString(), "a.txt"), "a.txt") << "no folder to look into";
}

namespace {

// A target file system that refuses to create one name and fails every
// write of another; the rest goes to the system's.
struct FailingTargetFs : Platform::ITargetFs {
    Platform::ITargetFs* real = Platform::GetLinuxTargetFs();
    QString refusedName;
    QString unwritableName;
    int unwritable = -1;
    int writeError = EIO;

    int OpenRoot(const QString& path, int* handle) override { return real->OpenRoot(path, handle); }
    int OpenFolder(int parent, const QString& name, bool create, int* handle, bool* created) override
    {
        return real->OpenFolder(parent, name, create, handle, created);
    }
    int CreateFile(int parent, const QString& name, int* handle) override
    {
        if (name == refusedName)
            return EACCES;
        const int error = real->CreateFile(parent, name, handle);
        if (error == 0 && name == unwritableName)
            unwritable = *handle;
        return error;
    }
    int SetSize(int handle, quint64 size) override { return real->SetSize(handle, size); }
    int Write(int handle, quint64 offset, const char* data, quint32 length) override
    {
        return handle == unwritable ? writeError : real->Write(handle, offset, data, length);
    }
    int Close(int handle) override
    {
        if (handle == unwritable)
            unwritable = -1;
        return real->Close(handle);
    }
    int Remove(int parent, const QString& name) override { return real->Remove(parent, name); }
    bool Exists(int parent, const QString& name) override { return real->Exists(parent, name); }
    int SetProperties(int handle, bool isFolder, quint32 access, quint32 write, quint32 attributes) override
    {
        return real->SetProperties(handle, isFolder, access, write, attributes);
    }
    int FreeSpace(int handle, quint64* bytes) override { return real->FreeSpace(handle, bytes); }
    int DeviceOf(int handle, quint64* device) override { return real->DeviceOf(handle, device); }
    int PathOf(int handle, QString* path) override { return real->PathOf(handle, path); }
};

QStringList& loggedLines()
{
    static QStringList lines;
    return lines;
}

// Keeps the shell's log lines.
void keepLogLine(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    if (context.category && QByteArray(context.category) == "quillet")
        loggedLines() << text;
}

// The window over the root with one image attached as a disk; the dialogs are
// answered by the test and the target folder is opened by a fake.
struct RecoveryRoad : QuilletWindowTest {
    // Attaches the image, starts the window, focuses the volume's tile, scans
    // it and waits for the filled tree.
    void scanImage()
    {
        root = CreateRoot();
        ASSERT_TRUE(root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0));
        window.reset(new Quillet_S(nullptr, root));
        window->show();
        ASSERT_TRUE(TestUtil::WaitFor([this] {
            return root->IsInitFinished() && !window->waitForm()->isVisible() &&
                   central()->driveList()->volumes().size() == 1;
        }));
        volume_RWidget* tile = central()->driveList()->tiles()[0].tile;
        const QPoint at(tile->width() / 2, tile->height() / 2);
        QMouseEvent release(QEvent::MouseButtonRelease, at, tile->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(tile, &release);
        ASSERT_TRUE(window->action("actionScan")->isEnabled());
        button("pushButton")->click();
        ASSERT_TRUE(TestUtil::WaitFor([this] { return page()->foundText().startsWith("Live"); }, 60000));
        ASSERT_TRUE(TestUtil::WaitFor([this] { return button("pushButton_2")->isEnabled(); }));
        // The search by signatures follows the fill; the road goes on after it.
        if (simpleMode_treeWidget::signatureSearchAvailable()) {
            ASSERT_TRUE(TestUtil::WaitFor(
                [this] { return page()->signatureStatusText() == "Searching file signatures finished"; }, 120000))
                << page()->signatureStatusText().toStdString();
        }
    }
    // The proxy row at the "/"-separated path below the volume row.
    QModelIndex row(const QString& path) const
    {
        QModelIndex at = page()->proxy()->index(0, 0);
        for (const QString& name : path.split('/')) {
            at = childNamed(page()->proxy(), at, name);
            if (!at.isValid())
                return at;
        }
        return at;
    }
    bool check(const QString& path)
    {
        const QModelIndex index = row(path);
        if (!index.isValid()) {
            QStringList rows;
            listRows(page()->proxy(), page()->proxy()->index(0, 0), QString(), &rows);
            ADD_FAILURE() << path.toStdString() << " is not in the tree:\n" << rows.join('\n').toStdString();
            return false;
        }
        return page()->model()->setData(page()->proxy()->mapToSource(index), Qt::Checked, Qt::CheckStateRole);
    }
    // Presses Recover with the target answered; true once the job has ended.
    bool recover()
    {
        dialogs.folder = target;
        button("pushButton")->click();
        return TestUtil::WaitFor([] { return shell().runningJobs.isEmpty(); }, 60000);
    }
};

}

// The FAT sample of the forensics samples: its deleted pic2/d-debian.jpg and
// the deleted folder audio2 are recovered, the folder's files into their own
// sub-folder, with the bytes of the originals; the dialog shows the road and
// the end box counts what was written; the target folder is opened.
TEST_F(RecoveryRoad, DeletedFatFilesComeBackWithTheirBytes)
{
    const QString packed = "/usr/share/forensics-samples/fs.vfat.xz";
    const QString originals = "/usr/share/forensics-samples/original-files/";
    TOOLKIT_REQUIRE(QFileInfo::exists(packed), "the Debian package forensics-samples-vfat is not installed");
    TOOLKIT_REQUIRE(QFileInfo::exists(originals), "the Debian package forensics-samples-files is not installed");
    image = dir.filePath("fs.vfat");
    {
        QProcess unpack;
        unpack.setStandardOutputFile(image);
        unpack.start("xz", {"-dc", packed});
        ASSERT_TRUE(unpack.waitForFinished(60000) && unpack.exitCode() == 0);
    }
    scanImage();
    EXPECT_EQ(page()->statusText(), "QuickScan finished");
    // Lost: the 16 files fls finds in the deleted folders and the 2 it finds as orphans.
    EXPECT_EQ(page()->foundText(), "Live: 18 Lost: 18");
    EXPECT_FALSE(button("pushButton")->isEnabled()) << "nothing checked yet";
    EXPECT_FALSE(button("pushButton")->toolTip().isEmpty());
    EXPECT_FALSE(window->action("actionRecover")->isEnabled());

    // Lost files only: the live pic1 is filtered out.
    page()->findChild<QComboBox*>("comboBox")->setCurrentIndex(2);
    EXPECT_FALSE(row("pic1").isValid());
    ASSERT_TRUE(check("pic2/d-debian.jpg"));
    ASSERT_TRUE(check("audio2"));
    EXPECT_EQ(page()->selectionLine()->text().left(17), "Selected 4 files ");
    EXPECT_TRUE(button("pushButton")->isEnabled());
    EXPECT_TRUE(window->action("actionRecover")->isEnabled());

    dialogs.folder = target;
    button("pushButton")->click();
    simpleMode_RDialog* progress = central()->progressDialog();
    EXPECT_TRUE(progress->isVisible()) << "the recovery runs while the dialog is up";
    EXPECT_EQ(progress->countLine()->text(), "0 of 4");
    EXPECT_EQ(progress->targetLine()->text(), "To: " + target);
    EXPECT_EQ(dialogs.dialogs.last(), "Recovery path");
    ASSERT_EQ(shell().runningJobs.size(), 1);
    EXPECT_EQ(shell().runningJobs[0].name, "sRecovery");
    ASSERT_TRUE(TestUtil::WaitFor([] { return shell().runningJobs.isEmpty(); }, 60000));
    EXPECT_FALSE(progress->isVisible());
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].title, "Recovery");
    EXPECT_EQ(dialogs.boxes[0].text, "Recovered 4 of 4 files to:\n" + target);
    EXPECT_EQ(opener.opened, QStringList{QUrl::fromLocalFile(target).toString()});
    EXPECT_TRUE(shell().recoveryList.isEmpty());
    EXPECT_EQ(window->windowTitle(), "Tarnwell");

    for (const char* file : {"pic2/d-debian.jpg", "audio2/deleted.mp3", "audio2/deleted.ogg", "audio2/deleted.wav"}) {
        SCOPED_TRACE(file);
        const QByteArray expected = md5Of(originals + file);
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(md5Of(target + "/" + file), expected);
    }
    QStringList written;
    for (const QString& folder : QDir(target).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& file : QDir(target + "/" + folder).entryList(QDir::Files))
            written << folder + "/" + file;
    EXPECT_EQ(written.size(), 4) << written.join(", ").toStdString();

    // Again into the same folder: the taken names are numbered, the next
    // chooser opens at the last target.
    ASSERT_TRUE(recover());
    EXPECT_EQ(dialogs.folderStarts.last(), target);
    EXPECT_EQ(md5Of(target + "/pic2/d-debian(00001).jpg"), md5Of(originals + "pic2/d-debian.jpg"));
    EXPECT_EQ(md5Of(target + "/audio2/deleted(00001).wav"), md5Of(originals + "audio2/deleted.wav"));
}

// Refusals before anything starts: nothing checked, the chooser cancelled
// (which forgets the folder), a target on the source's own image. Failures
// of single files are counted apart from the written ones.
TEST_F(RecoveryRoad, RefusalsAndFailuresAreSaid)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("mcopy", "mtools");
    image = fatImage(dir, "small.img", "SMALL");
    ASSERT_FALSE(image.isEmpty());
    ASSERT_TRUE(mtool("mmd", image, {"::/Docs"}));
    const QStringList names{"one.txt", "two.txt", "three.txt"};
    for (int i = 0; i < names.size(); ++i)
        ASSERT_TRUE(mtool("mcopy", image, {sourceFile(dir, names[i], 3000 + i), "::/Docs/" + names[i]}));
    scanImage();
    page()->findChild<QComboBox*>("comboBox")->setCurrentIndex(0);

    // The organizer's Recover reaches the same action with nothing checked.
    central()->on_pushButton_clicked();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].text, "You must select file to recover.");

    ASSERT_TRUE(check("Docs"));
    dialogs.folder = target;
    ASSERT_TRUE(recover());
    dialogs.folder.clear();
    button("pushButton")->click();
    EXPECT_EQ(dialogs.folderStarts.last(), target);
    EXPECT_TRUE(central()->targetFolder().isEmpty());
    EXPECT_FALSE(central()->progressDialog()->isVisible());
    EXPECT_TRUE(shell().runningJobs.isEmpty());

    const struct {
        const char* name;
        QString backing;
    } places[] = {{"target inside the image", image}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        // The target folder's file system is served by a loop device over the file.
        struct stat st;
        ASSERT_EQ(stat(QFile::encodeName(target).constData(), &st), 0);
        Platform::FakeBlockDevices devices;
        devices.AddDisk(quint64(st.st_dev), 0, place.backing);
        const int boxes = dialogs.boxes.size();
        const int opened = opener.opened.size();
        dialogs.folder = target;
        button("pushButton")->click();
        ASSERT_EQ(dialogs.boxes.size(), boxes + 1);
        EXPECT_EQ(dialogs.boxes.last().title, "Warning");
        EXPECT_TRUE(dialogs.boxes.last().text.contains("would overwrite")) << dialogs.boxes.last().text.toStdString();
        EXPECT_FALSE(central()->progressDialog()->isVisible());
        EXPECT_TRUE(shell().runningJobs.isEmpty());
        EXPECT_EQ(opener.opened.size(), opened);
    }

    // One file cannot be created, one cannot be written: each question is
    // answered Ignore; the box counts only the one file written whole (the
    // zero-filled one is said apart, its zeros listed in the log), and says
    // what went wrong: nothing failed to read, so nothing is blamed on the
    // source, and a full target is named as such.
    const struct {
        const char* name;
        int writeError;
        QString said;
    } writes[] = {
        {"fresh", EIO, ""},
        {"full", ENOSPC, "\nThe target is full."},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.name);
        const QString fresh = dir.filePath(w.name);
        ASSERT_TRUE(QDir().mkpath(fresh));
        FailingTargetFs failing;
        failing.refusedName = "one.txt";
        failing.unwritableName = "two.txt";
        failing.writeError = w.writeError;
        Platform::ITargetFs* previous = Platform::SetTargetFs(&failing);
        dialogs.clicks = QStringList{"Ignore", "Ignore"};
        target = fresh;
        const int boxes = dialogs.boxes.size();
        loggedLines().clear();
        const QtMessageHandler handler = qInstallMessageHandler(keepLogLine);
        const bool ended = recover();
        qInstallMessageHandler(handler);
        Platform::SetTargetFs(previous);
        ASSERT_TRUE(ended);
        ASSERT_EQ(dialogs.boxes.size(), boxes + 3);
        EXPECT_EQ(dialogs.boxes.last().text, "Recovered 1 of 3 files to:\n" + fresh +
                                                 "\n1 file could not be written."
                                                 "\n1 file is incomplete: parts of it could not be written to the "
                                                 "target." + w.said);
        EXPECT_FALSE(QFileInfo::exists(fresh + "/Docs/one.txt"));
        EXPECT_EQ(QFileInfo(fresh + "/Docs/two.txt").size(), 3001);
        EXPECT_TRUE(loggedLines().contains("Recovery: " + fresh + "/Docs/two.txt holds zeros at bytes 0+3001 "
                                           "(offset+length)."))
            << loggedLines().join('\n').toStdString();
        EXPECT_EQ(md5Of(fresh + "/Docs/three.txt"), md5Of(dir.filePath("src-three.txt")));
    }
}

// The scanned btrfs image is also mounted by the system, through a loop
// device: target folders in that mount, at its top and in a subvolume, lie
// on the source although their files carry device numbers that no mount
// lists. The recovery is refused with the reason before anything is written.
TEST_F(RecoveryRoad, ATargetInTheMountedBtrfsSourceIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "loop mounts need root";
    TOOLKIT_REQUIRE_TOOL("mkfs.btrfs", "btrfs-progs");
    TOOLKIT_REQUIRE_TOOL("btrfs", "btrfs-progs");
    TOOLKIT_REQUIRE_TOOL("mount", "mount");
    const QString tree = dir.filePath("tree");
    ASSERT_TRUE(QDir().mkpath(tree + "/Docs"));
    for (const char* name : {"one.txt", "two.txt"})
        ASSERT_TRUE(QFile::copy(sourceFile(dir, name, 5000), tree + "/Docs/" + name));
    image = dir.filePath("btrfs.img");
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(128 << 20));
    }
    ASSERT_TRUE(runTool("mkfs.btrfs", {"-q", "-f", "-r", tree, image}));
    const QString mounted = dir.filePath("mounted");
    ASSERT_TRUE(QDir().mkpath(mounted));
    QProcess mount;
    mount.start("mount", {"-o", "loop", image, mounted});
    if (!mount.waitForFinished(60000) || mount.exitCode() != 0)
        GTEST_SKIP() << "the image cannot be mounted here: " << mount.readAllStandardError().data();
    const auto unmount = qScopeGuard([&] {
        // A job that wrongly went on writes there until it ends.
        TestUtil::WaitFor([] { return shell().runningJobs.isEmpty(); }, 60000);
        if (QProcess::execute("umount", {mounted}) != 0)
            QProcess::execute("umount", {"-l", mounted});
    });
    ASSERT_TRUE(runTool("btrfs", {"-q", "subvolume", "create", mounted + "/sub"}));
    const QStringList onSource{mounted + "/out", mounted + "/sub/out"};
    for (const QString& folder : onSource)
        ASSERT_TRUE(QDir().mkpath(folder));
    // The image as the mount left it in its file.
    ASSERT_TRUE(runTool("btrfs", {"-q", "filesystem", "sync", mounted}));

    scanImage();
    page()->findChild<QComboBox*>("comboBox")->setCurrentIndex(0);
    ASSERT_TRUE(check("Docs"));
    for (const QString& folder : onSource) {
        SCOPED_TRACE(folder.toStdString());
        const int boxes = dialogs.boxes.size();
        dialogs.folder = folder;
        button("pushButton")->click();
        ASSERT_EQ(dialogs.boxes.size(), boxes + 1);
        EXPECT_EQ(dialogs.boxes.last().title, "Warning");
        EXPECT_TRUE(dialogs.boxes.last().text.contains("would overwrite")) << dialogs.boxes.last().text.toStdString();
        EXPECT_FALSE(central()->progressDialog()->isVisible());
        EXPECT_TRUE(shell().runningJobs.isEmpty());
        EXPECT_TRUE(QDir(folder).isEmpty());
    }

    // The same files go to a folder beside the image.
    ASSERT_TRUE(recover());
    EXPECT_EQ(md5Of(target + "/Docs/one.txt"), md5Of(dir.filePath("src-one.txt")));
}

// A file removed from an ext4 volume with debugfs is found in the lost and
// found folder and recovered with the bytes of its source.
TEST_F(RecoveryRoad, ARemovedExtFileComesBackFromLostAndFound)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    TOOLKIT_REQUIRE_TOOL("debugfs", "e2fsprogs");
    const QString tree = dir.filePath("tree");
    ASSERT_TRUE(QDir().mkpath(tree));
    QByteArray data;
    for (int i = 0; i < 40000; ++i)
        data.append(char(i * 7 + i / 251));
    {
        QFile gone(tree + "/gone.bin");
        ASSERT_TRUE(gone.open(QIODevice::WriteOnly));
        gone.write(data);
        QFile keep(tree + "/keep.txt");
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.write("kept");
    }
    image = dir.filePath("ext4.img");
    ASSERT_TRUE(runTool("mkfs.ext4", {"-q", "-F", "-d", tree, image, "8M"}));
    ASSERT_TRUE(runTool("debugfs", {"-w", "-R", "rm gone.bin", image}));
    scanImage();
    EXPECT_EQ(page()->foundText(), "Live: 1 Lost: 1");
    const QModelIndex lostAndFound = row("! Lost & Found !");
    ASSERT_TRUE(lostAndFound.isValid());
    ASSERT_EQ(page()->proxy()->rowCount(lostAndFound), 1);
    const QString name = page()->proxy()->index(0, 0, lostAndFound).data().toString();
    EXPECT_TRUE(QRegularExpression("^File_\\d{6}$").match(name).hasMatch()) << name.toStdString();
    ASSERT_TRUE(check("! Lost & Found !/" + name));
    ASSERT_TRUE(recover());
    ASSERT_FALSE(dialogs.boxes.isEmpty());
    EXPECT_EQ(dialogs.boxes.last().text, "Recovered 1 of 1 files to:\n" + target);
    EXPECT_EQ(md5Of(target + "/! Lost & Found !/" + name), QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// Skip QuickScan and the dialog's Cancel stop the job of the last record: a
// skipped quick scan ends "QuickScan terminated" and the tree is filled from
// what was found; a cancelled recovery ends with its box once its end arrives.
TEST_F(RecoveryRoad, SkipAndCancelStopTheLastJob)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("mcopy", "mtools");
    image = fatImage(dir, "small.img", "SMALL");
    ASSERT_FALSE(image.isEmpty());
    ASSERT_TRUE(mtool("mcopy", image, {sourceFile(dir, "a", 100), "::/a.txt"}));
    // No search after the fill: the page stays in its quick scan phase, where
    // the scripted jobs below stand for its own.
    simpleMode_treeWidget::setSignatureSearch({});
    scanImage();
    auto runJob = [this](const char* name, quint64 position) {
        auto* job = new ScriptedJob(root, {position});
        dynamic_cast<cKernelRoot*>(root)->RegisterProcessUsage(job, {});
        shell().runningJobs.append({job, QLatin1String(name)});
        job->start();
        return job;
    };

    runJob("simpleMode_qScan", 60);
    ASSERT_TRUE(TestUtil::WaitFor([this] { return page()->progressBar()->value() == 60; }));
    EXPECT_TRUE(page()->timeLeftText().startsWith("Time left: "));
    page()->on_pushButton_clicked();
    ASSERT_TRUE(TestUtil::WaitFor([] { return shell().runningJobs.isEmpty(); }));
    EXPECT_EQ(page()->statusText(), "QuickScan terminated");
    ASSERT_TRUE(TestUtil::WaitFor([this] { return page()->foundText().startsWith("Live"); }, 30000));
    EXPECT_EQ(page()->foundText(), "Live: 2 Lost: 0") << "a.txt and the label";

    page()->findChild<QComboBox*>("comboBox")->setCurrentIndex(0);
    ASSERT_TRUE(check("a.txt"));
    ASSERT_TRUE(recover());
    const int boxes = dialogs.boxes.size();
    simpleMode_RDialog* progress = central()->progressDialog();
    progress->show();
    runJob("sRecovery", 30);
    ASSERT_TRUE(TestUtil::WaitFor([progress] { return progress->progressBar()->value() == 30; }));
    progress->cancelButton()->click();
    progress->cancelButton()->click();
    EXPECT_TRUE(progress->isVisible()) << "up until the job's end arrives";
    ASSERT_TRUE(TestUtil::WaitFor([] { return shell().runningJobs.isEmpty(); }));
    EXPECT_FALSE(progress->isVisible());
    ASSERT_EQ(dialogs.boxes.size(), boxes + 1);
    EXPECT_EQ(dialogs.boxes.last().title, "Recovery");
    EXPECT_TRUE(dialogs.boxes.last().text.startsWith("Recovered 0 of 0 files to:")) << dialogs.boxes.last().text.toStdString();
}

// A file of an NTFS volume with a named stream, checked and recovered as a
// new user would: the file and, beside it, a file of its stream, each with
// its own bytes; the box counts the one file.
TEST_F(RecoveryRoad, AnNtfsFileComesBackWithItsNamedStreamBesideIt)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("ntfscp", "ntfs-3g");
    image = dir.filePath("ntfs.img");
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(16 << 20));
    }
    QByteArray body, stream;
    for (int i = 0; i < 3000; ++i)
        body.append(char('a' + i % 26));
    for (int i = 0; i < 1500; ++i)
        stream.append(char('0' + i % 10));
    const QString bodyFile = dir.filePath("body"), streamFile = dir.filePath("stream");
    for (const auto& [path, data] : {std::pair{bodyFile, body}, std::pair{streamFile, stream}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
    }
    ASSERT_TRUE(runTool("mkntfs", {"-q", "-F", "-Q", image}));
    ASSERT_TRUE(runTool("ntfscp", {"-f", image, bodyFile, "notes.txt"}));
    ASSERT_TRUE(runTool("ntfscp", {"-f", "-N", "summary", image, streamFile, "notes.txt"}));
    simpleMode_treeWidget::setSignatureSearch({});
    scanImage();
    page()->findChild<QComboBox*>("comboBox")->setCurrentIndex(0);
    ASSERT_TRUE(check("notes.txt"));
    EXPECT_EQ(page()->selectionLine()->text().left(15), "Selected 1 file");
    ASSERT_TRUE(recover());
    ASSERT_FALSE(dialogs.boxes.isEmpty());
    EXPECT_EQ(dialogs.boxes.last().text, "Recovered 1 of 1 files to:\n" + target);
    EXPECT_EQ(QDir(target).entryList(QDir::Files, QDir::Name), QStringList({"notes.txt", "notes.txt-stm-summary"}));
    EXPECT_EQ(md5Of(target + "/notes.txt"), QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex());
    EXPECT_EQ(md5Of(target + "/notes.txt-stm-summary"), QCryptographicHash::hash(stream, QCryptographicHash::Md5).toHex());
}

// An encrypted NTFS file (the NTFS fixtures' efs.img): the question says it
// cannot be decrypted and names the ".EFS" file, and that name is the one
// written, with the raw backup in it; nothing claims a decrypted file.
TEST_F(RecoveryRoad, AnEncryptedFileIsSavedUnderTheEfsNameTheQuestionGave)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    const QString fixtures = QCoreApplication::applicationDirPath() + "/fixtures/ntfs";
    ASSERT_TRUE(runTool("bash", {TEST_SOURCE_DIR "/fixtures/make_ntfs_fixtures.sh", fixtures}));
    TOOLKIT_REQUIRE(QFileInfo::exists(fixtures + "/efs.img"), "the NTFS image with encrypted files was not built");
    image = dir.filePath("efs.img");
    ASSERT_TRUE(QFile::copy(fixtures + "/efs.img", image));
    simpleMode_treeWidget::setSignatureSearch({});
    scanImage();
    page()->findChild<QComboBox*>("comboBox")->setCurrentIndex(0);
    ASSERT_TRUE(check("enc.txt"));
    dialogs.clicks = QStringList{"Yes"};
    ASSERT_TRUE(recover());
    ASSERT_GE(dialogs.boxes.size(), 2);
    const QString question = dialogs.boxes[dialogs.boxes.size() - 2].text;
    EXPECT_TRUE(question.contains("cannot be decrypted")) << question.toStdString();
    EXPECT_TRUE(question.endsWith("enc.txt.EFS")) << question.toStdString();
    EXPECT_EQ(dialogs.boxes.last().text, "Recovered 1 of 1 files to:\n" + target);
    EXPECT_EQ(QDir(target).entryList(QDir::Files), QStringList({"enc.txt.EFS"}));
    QFile backup(target + "/enc.txt.EFS");
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.read(12), QByteArray::fromHex("0001000052004f0042005300"));
}

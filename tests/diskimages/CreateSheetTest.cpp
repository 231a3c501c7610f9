// The create-image page over disks of a real node root (small image files):
// single and batch mode, targets added and removed by double clicks, the
// status texts, one set of values for all targets, per-disk values, the
// defaults and the save filters; and the whole road from the task dialog
// through the task queue to pieces that join to the source and verify.

#include "../processing/PageTestSupport.h"
#include "../processing/TaskQueueTestSupport.h"

#include "DiskImageDescriptor.h"
#include "NodePartition.h"
#include "PathEditCtrl.h"
#include "ProcessingResources.h"
#include "TextFunctions.h"
#include "devicemap/DeviceItem.h"
#include "devicemap/DeviceViewCtrl.h"
#include "diskimages/CreateSheet.h"
#include "images/DiskImageTasks.h"
#include "tasks/FeatureTaskDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <functional>
#include <gtest/gtest.h>

using DiskImages::CreateSheet;
using DiskImages::Descriptor;
using DiskImages::OptionsCreate;

namespace {

// Attribute word for pages built directly by the tests, without a task dialog around them.
constexpr quint16 kDialogWord = SheetAttr::TaskDialog | SheetAttr::HeaderDescription;

// Holds a page together with the options it edits. The page works on the options object it was
// built with, so the options must outlive it, and both go before the root whose disks they point
// to.
struct PageFixture : NodeTest::RootFixture {
    // Pointers handed out by mount(); nothing in this fixture deletes them. The position in the
    // list is also the number in the image's file name.
    QList<NodeDevice*> disks;
    std::unique_ptr<OptionsCreate> options;
    std::unique_ptr<CreateSheet> page;

    void SetUp() override
    {
        RootFixture::SetUp();
        registerProcessingResources();
    }
    void TearDown() override
    {
        // The reverse of the order of creation: the page refers to the options, the options refer
        // to disks of the root, and the root is taken down by the base class last.
        page.reset();
        options.reset();
        RootFixture::TearDown();
    }
    // Disks of 8, 4 and 4 MiB, so that ranges tell them apart.
    void mountDisks(int count)
    {
        // Sizes by disk index; the table has four entries, so count may be at most 4.
        static const int mib[] = {8, 4, 4, 4};
        // Starts at the number already mounted, so a later call with a larger count adds just the
        // difference: mountDisks(1) followed by mountDisks(3) mounts disk1.img and disk2.img and
        // leaves disk0.img as it was.
        for (int i = disks.size(); i < count; ++i)
            disks << mount(NodeTest::sparseFile(dir, QStringLiteral("disk%1.img").arg(i), qint64(mib[i]) << 20));
    }
    // targets must not be empty, since its first entry creates the options. A further call
    // replaces page and options, so pointers to the old page's widgets are no longer valid after
    // it.
    void makePage(const QList<NodeDevice*>& targets)
    {
        // The old page goes first, because the next line deletes the options it still refers to.
        page.reset();
        options.reset(new OptionsCreate(targets.first()));
        for (NodeDevice* disk : targets.mid(1))
            options->addTarget(disk);
        page.reset(new CreateSheet(*options, kDialogWord));
        validate();
    }
    // What the task dialog does on every change.
    quint32 validate(QString* message = nullptr)
    {
        // The controls are brought up to date before the status is asked for, so that text and
        // sign describe the page after the change just made. The returned word can hold more than
        // the sign; callers mask it with MessageBits.
        page->updateControls(nullptr);
        QString text;
        const quint32 status = page->completeStatus(text);
        if (message)
            *message = text;
        return status;
    }
    template <typename T>
    T* child(const char* name) const
    {
        // findChild searches the whole tree below the page. A wrong name is reported by EXPECT, as
        // ASSERT cannot be used in a function that returns a value; callers use the pointer
        // unchecked, so names must match the page's object names.
        T* found = page->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    QListWidget* list() const { return child<QListWidget>("listDevices"); }
    DeviceViewCtrl* map() const { return child<DeviceViewCtrl>("widgetDeviceView"); }
    void show(NodeDevice* disk) { list()->setCurrentItem(page->itemOf(disk)); }
    void doubleClick(NodeDevice* disk)
    {
        // A real double click makes the item current before its signal arrives, so the same order
        // is kept here. The signal is emitted directly and needs no visible list or mouse
        // position.
        show(disk);
        emit list()->itemDoubleClicked(page->itemOf(disk));
    }
    bool marked(NodeDevice* disk) const
    {
        // Compares rendered pixels, as an icon itself has no equality. The second condition
        // matters: if targetIcon() gave back the plain icon, the first alone would call every disk
        // marked.
        const QImage shown = page->itemOf(disk)->icon().pixmap(48, 48).toImage();
        return shown == CreateSheet::targetIcon(disk->icon(), true).pixmap(48, 48).toImage() &&
               shown != disk->icon().pixmap(48, 48).toImage();
    }
    void selectData(const char* combo, const QVariant& data)
    {
        QComboBox* box = child<QComboBox>(combo);
        // findData() gives -1 for a value the box does not offer, and that would leave the box
        // without a current entry, so pass offered values in the type the box stores.
        box->setCurrentIndex(box->findData(data));
    }
};

// The five values the page edits, to compare descriptors by.
struct Shown {
    // Values are copied, not referenced, so a snapshot stays as it was when the descriptor changes
    // later.
    QString path, description;
    quint64 first, count;
    int compression;
    quint64 chunk;
    explicit Shown(const Descriptor& d)
        : path(d.path), description(d.description), first(d.firstSector), count(d.sectorCount),
          compression(d.compression), chunk(d.chunkSize)
    {
    }
    bool operator==(const Shown& o) const
    {
        return path == o.path && description == o.description && first == o.first && count == o.count &&
               compression == o.compression && chunk == o.chunk;
    }
};

// Both passes share one root: the second adds two disks to the first and builds a new page, still
// with a single target. The additional disks may change what is offered, but not the mode.
TEST_F(PageFixture, OneTargetIsSingleModeAndOffersMoreDisksOnlyWhenThereAreSome)
{
    for (int count : {1, 3}) {
        SCOPED_TRACE(count);
        mountDisks(count);
        makePage({disks.first()});
        QString message;
        const quint32 status = validate(&message);
        EXPECT_FALSE(page->isBatchMode());
        // isHidden() is asked rather than isVisible(), which would be false for every child here
        // because the fixture never shows the page.
        EXPECT_TRUE(list()->isHidden());
        EXPECT_TRUE(child<QCheckBox>("chkAllTheSame")->isHidden());
        EXPECT_EQ(!child<QGroupBox>("groupMultidisk")->isHidden(), count > 1);
        EXPECT_EQ(list()->count(), count);
        // One disk keeps the plural wording.
        EXPECT_EQ(message, "Selected 1 disks;");
        EXPECT_EQ(status & WidgetStatus::MessageBits, WidgetStatus::Ok);
        EXPECT_EQ(map()->deviceItem()->device(), disks.first());
        EXPECT_EQ(map()->value(), CreateSheet::MapStyle);
        EXPECT_EQ(map()->deviceItem()->selectionKinds(), CreateSheet::MapKinds);
        const Descriptor& d = options->descriptorFor(disks.first());
        EXPECT_EQ(child<PathEditCtrl>("pathDiskImage")->location(), d.path);
        // The map has to start with the range the descriptor holds, otherwise opening the page
        // would already show something other than what will be imaged.
        EXPECT_EQ(map()->selectedRange(), DiskArea(d.firstSector, d.sectorCount));
        EXPECT_EQ(child<QComboBox>("cboCompression")->currentText(), "None [Raw Data]");
        EXPECT_EQ(child<QComboBox>("cboDiskChunks")->currentText(), "Single File (no chunks)");
    }
}

// The button lists the disks without making them targets: after it the original target alone is
// marked, and it is still the current item.
TEST_F(PageFixture, AddDiskListsEveryDiskAndDoubleClicksAddAndRemoveTargets)
{
    mountDisks(3);
    makePage({disks[1]});
    child<QPushButton>("btnAddDisks")->click();
    validate();
    EXPECT_TRUE(page->isBatchMode());
    EXPECT_FALSE(list()->isHidden());
    EXPECT_FALSE(child<QCheckBox>("chkAllTheSame")->isHidden());
    EXPECT_TRUE(child<QGroupBox>("groupMultidisk")->isHidden());
    ASSERT_EQ(list()->count(), 3);
    EXPECT_EQ(list()->currentItem(), page->itemOf(disks[1]));
    EXPECT_TRUE(marked(disks[1]));
    EXPECT_FALSE(marked(disks[0]));

    // The rows build on each other, so their order matters. Starting from target 1: clicking 0
    // gives {0, 1}, clicking 1 gives {0}, clicking 0 gives none and thus the error, clicking 2
    // gives {2}.
    const struct {
        int disk;
        int targets;
        const char* message;
        quint32 sign;
    } clicks[] = {
        {0, 2, "Selected 2 disks;", WidgetStatus::Ok},
        {1, 1, "Selected 1 disks;", WidgetStatus::Ok},
        {0, 0, "At least one disk must be selected;", WidgetStatus::Error},
        {2, 1, "Selected 1 disks;", WidgetStatus::Ok},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.message);
        // Taken before the click, because a double click toggles: the expected state is the
        // opposite of this one, in the options as well as in the icon.
        const bool wasTarget = options->hasTarget(disks[c.disk]);
        doubleClick(disks[c.disk]);
        QString message;
        const quint32 status = validate(&message);
        EXPECT_EQ(options->hasTarget(disks[c.disk]), !wasTarget);
        EXPECT_EQ(marked(disks[c.disk]), !wasTarget);
        EXPECT_EQ(options->targetCount(), c.targets);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(status & WidgetStatus::MessageBits, c.sign);
    }
}

TEST_F(PageFixture, SameSettingsSwitchTheMapsRangeSelection)
{
    mountDisks(2);
    // Two targets open the page in batch mode at once, without the button, and the first target is
    // the one shown.
    makePage({disks[0], disks[1]});
    EXPECT_TRUE(page->isBatchMode());
    EXPECT_EQ(list()->currentItem(), page->itemOf(disks[0]));
    // Goes back to true at the end, so that range selection is seen being taken away again after
    // it was given, and not just absent at the start.
    for (bool same : {true, false, true}) {
        SCOPED_TRACE(same);
        child<QCheckBox>("chkAllTheSame")->setChecked(same);
        validate();
        EXPECT_EQ(map()->value() & CreateSheet::MapRangeBits, same ? 0u : CreateSheet::MapRangeBits);
        EXPECT_EQ(map()->deviceItem()->selectionKinds(), same ? 0 : CreateSheet::MapBatchKinds);
    }
}

// With one set of values each disk still gets files of its own and a range
// that is its own whole disk: one file set for all would make each image
// overwrite the last, and the small disk would get the big one's range.
TEST_F(PageFixture, SameSettingsGiveEachDiskItsOwnFilesAndRange)
{
    mountDisks(2);
    makePage({disks[0], disks[1]});
    // The name shown is a pattern for the targets: out/batch.dim becomes out/batch-, then a part
    // of the disk's own, then .dim. The folder need not exist, as no image is written here.
    const QString shown = dir.filePath(QStringLiteral("out/batch.dim"));
    child<PathEditCtrl>("pathDiskImage")->setLocation(shown);
    child<QPlainTextEdit>("txtDescription")->setPlainText(QStringLiteral("both"));
    selectData("cboCompression", QVariant::fromValue(qint32(5)));
    selectData("cboDiskChunks", QVariant::fromValue(quint64(680525824)));
    child<QCheckBox>("chkAllTheSame")->setChecked(true);
    validate();
    // Carries the values entered for the shown disk over to all targets; the descriptors are read
    // after this call.
    page->writeOptions();

    // A set drops duplicates, so a size of 2 at the end proves the two paths differ.
    QSet<QString> paths;
    for (NodeDevice* disk : disks) {
        SCOPED_TRACE(disk->text(NodePropertyId::Name).toStdString());
        const Descriptor& d = options->descriptorFor(disk);
        paths << d.path;
        EXPECT_TRUE(d.path.startsWith(dir.filePath(QStringLiteral("out/batch-")))) << d.path.toStdString();
        EXPECT_TRUE(d.path.endsWith(QStringLiteral(".dim"))) << d.path.toStdString();
        EXPECT_EQ(d.firstSector, 0u);
        EXPECT_EQ(d.sectorCount, disk->sectorCount());
        EXPECT_EQ(d.description, "both");
        EXPECT_EQ(d.compression, 5);
        EXPECT_EQ(d.chunkSize, 680525824u);
    }
    EXPECT_EQ(paths.size(), 2);
    // Guards the test itself: with disks of equal size the range checks above could not tell a
    // disk's own length from the other's. Here 8 MiB stands against 4 MiB.
    EXPECT_NE(disks[0]->sectorCount(), disks[1]->sectorCount());
}

TEST_F(PageFixture, EachDiskKeepsItsValuesWhileAnotherIsShown)
{
    mountDisks(2);
    makePage({disks[0], disks[1]});
    const struct {
        int disk;
        const char* description;
        qint32 level;
    } edits[] = {{0, "alpha", 5}, {1, "beta", 9}};
    // This loop ends with the second disk shown, so the first show() of the next loop is a real
    // switch back and has to load the stored values into the widgets.
    for (const auto& e : edits) {
        show(disks[e.disk]);
        child<QPlainTextEdit>("txtDescription")->setPlainText(QLatin1String(e.description));
        selectData("cboCompression", QVariant::fromValue(e.level));
        validate();
    }
    for (const auto& e : edits) {
        SCOPED_TRACE(e.description);
        show(disks[e.disk]);
        // The widgets and the descriptors are checked separately: the first pair finds values not
        // loaded on a switch, the second finds values not stored.
        EXPECT_EQ(child<QPlainTextEdit>("txtDescription")->toPlainText(), e.description);
        EXPECT_EQ(child<QComboBox>("cboCompression")->currentData().toInt(), e.level);
        EXPECT_EQ(options->descriptorFor(disks[e.disk]).description, e.description);
        EXPECT_EQ(options->descriptorFor(disks[e.disk]).compression, e.level);
    }
}

// Showing a disk, or a chunk size the table does not have, is no change of
// the user's: the disk does not become a target and its descriptor keeps
// what it held. A change by the user does make it one.
TEST_F(PageFixture, OnlyAChangeByTheUserMakesADiskATarget)
{
    mountDisks(3);
    makePage({disks[0]});
    // 2 MiB, 2097152 bytes, a size the box does not list by itself.
    const quint64 ownSize = 2 << 20;
    // Set while disk 0 is shown, so the box first meets this size when disk 1 becomes current.
    options->descriptorFor(disks[1]).chunkSize = ownSize;
    // Both snapshots are taken before either disk was shown; a page that wrote its widgets back on
    // a mere switch would make them differ.
    const Shown before(options->descriptorFor(disks[1]));
    const Shown other(options->descriptorFor(disks[2]));
    child<QPushButton>("btnAddDisks")->click();
    // Enters and leaves both disks that are not targets, from each other and from the target, and
    // comes to each a second time, when the box has already been filled for other disks.
    for (int disk : {1, 2, 0, 1, 2}) {
        show(disks[disk]);
        validate();
    }
    show(disks[1]);
    validate();
    QComboBox* chunks = child<QComboBox>("cboDiskChunks");
    // While its disk is shown the size appears as an entry of its own, labelled like any byte
    // size; without it the box would display a wrong size that could then be stored.
    EXPECT_EQ(chunks->currentData().toULongLong(), ownSize);
    EXPECT_EQ(chunks->currentText(), formatByteSize(ownSize));
    show(disks[0]);
    validate();
    EXPECT_EQ(options->targetCount(), 1);
    EXPECT_TRUE(Shown(options->descriptorFor(disks[1])) == before);
    EXPECT_TRUE(Shown(options->descriptorFor(disks[2])) == other);
    // The own size is not offered for a disk that does not have it.
    EXPECT_EQ(chunks->findData(QVariant::fromValue(ownSize)), -1);

    // The own size had left the box while disk 0 was shown, so it must be put back here for the
    // chunk size to survive the edit below.
    show(disks[1]);
    child<QPlainTextEdit>("txtDescription")->setPlainText(QStringLiteral("mine"));
    validate();
    EXPECT_TRUE(options->hasTarget(disks[1]));
    EXPECT_TRUE(marked(disks[1]));
    EXPECT_EQ(options->descriptorFor(disks[1]).description, "mine");
    EXPECT_EQ(options->descriptorFor(disks[1]).chunkSize, ownSize);
    EXPECT_FALSE(options->hasTarget(disks[2]));
}

TEST_F(PageFixture, RestoreDefaultsLeavesReplacingOff)
{
    mountDisks(1);
    makePage({disks[0]});
    // All three controls are moved off their defaults first; otherwise a reset that did nothing
    // would pass.
    selectData("cboCompression", QVariant::fromValue(qint32(9)));
    selectData("cboDiskChunks", QVariant::fromValue(quint64(680525824)));
    child<QCheckBox>("chkOverwrite")->setChecked(true);
    page->resetDefaults();
    EXPECT_EQ(child<QComboBox>("cboCompression")->currentData().toInt(), 0);
    EXPECT_EQ(child<QComboBox>("cboDiskChunks")->currentData().toULongLong(), Descriptor::SingleFile);
    EXPECT_FALSE(child<QCheckBox>("chkOverwrite")->isChecked());
}

TEST_F(PageFixture, ThePropertiesShowWhatThePageShows)
{
    mountDisks(1);
    makePage({disks[0]});
    child<QPlainTextEdit>("txtDescription")->setPlainText(QStringLiteral("shown words"));
    selectData("cboCompression", QVariant::fromValue(qint32(7)));
    PropertyItem root;
    PropertyItem* group = page->fillProperties(&root);
    // One child proves the group was added to the given parent; the check comes before group is
    // used.
    ASSERT_EQ(root.childCount(), 1);
    EXPECT_EQ(group->title, options->title());
    const QString text = group->toHtml(RenderChildren);
    // 16384 is the length of the 8 MiB disk in sectors of 512 bytes: 8388608 / 512.
    for (const char* shown : {"shown words", "High", "16384"})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << text.toStdString();
}

TEST_F(PageFixture, TheSaveDialogOffersTheTwoDescriptorForms)
{
    mountDisks(1);
    makePage({disks[0]});
    PathEditCtrl::Choice asked;
    // Stands in for the file dialog, which would wait for a user. It records what was asked and
    // returns an empty path, so no file is chosen.
    PathEditCtrl::setChooser([&asked](QWidget*, const PathEditCtrl::Choice& choice) {
        asked = choice;
        return QString();
    });
    child<PathEditCtrl>("pathDiskImage")->onBrowse();
    // The chooser is shared by all path controls and holds a reference to the local variable
    // asked, so it must be removed before this test returns.
    PathEditCtrl::setChooser(nullptr);
    EXPECT_EQ(asked.mode, 0);
    EXPECT_EQ(asked.title, "Save Disk Image File");
    EXPECT_EQ(asked.filter, "Disk Image File (*.dim);;Disk Image File (*.xdim)");
}

// ---- In the task dialog ----

struct DialogFixture : TaskQueueTest::QueueFixture {
    void SetUp() override
    {
        QueueFixture::SetUp();
        registerProcessingResources();
        // The options create their page through this factory when the task dialog opens. It is
        // static and outlives the fixture, which is why TearDown() sets it back to null.
        OptionsCreate::setSheetFactory([](OptionsCreate& options, quint16 attributes) {
            // The cast gives the lambda the return type FeatureSheet* instead of CreateSheet*.
            return static_cast<FeatureSheet*>(new CreateSheet(options, attributes));
        });
        PageTest::beginDialogScript();
    }
    void TearDown() override
    {
        PageTest::endDialogScript();
        OptionsCreate::setSheetFactory(nullptr);
        QueueFixture::TearDown();
    }
    // Null when the dialog holds no such page; the scripts check for that before using it.
    static CreateSheet* pageOf(FeatureTaskDlg& dialog) { return dialog.findChild<CreateSheet*>(); }
    static QPushButton* okButton(FeatureTaskDlg& dialog) { return dialog.buttonBox()->button(QDialogButtonBox::Ok); }
};

TEST_F(DialogFixture, TheDialogRefusesNoTargetAndStoresThePagesSettings)
{
    const QString folder = dir.filePath(QStringLiteral("images"));
    QDir().mkpath(folder);
    // This task is never queued, so the test keeps ownership and deletes it at the end.
    auto* options = new OptionsCreate(disk1, ProcessingMask::ShowDialog);
    // Runs inside execTaskDialog() below in place of a user, and its return value becomes that
    // call's result. It captures locals by reference, which is fine as the call ends before they
    // do.
    PageTest::dialogScript() = [&](FeatureTaskDlg& dialog) {
        CreateSheet* page = pageOf(dialog);
        EXPECT_TRUE(page);
        // Returning 0 makes the ASSERT on the dialog's result fail, instead of going on with a
        // null page.
        if (!page)
            return 0;
        auto* list = page->findChild<QListWidget*>(QStringLiteral("listDevices"));
        page->findChild<QPushButton*>(QStringLiteral("btnAddDisks"))->click();
        list->setCurrentItem(page->itemOf(disk1));
        // Disk 1 is the sole target, so the first double click leaves none and OK must be
        // disabled; the second brings it back.
        emit list->itemDoubleClicked(page->itemOf(disk1));
        EXPECT_FALSE(okButton(dialog)->isEnabled());
        emit list->itemDoubleClicked(page->itemOf(disk1));
        EXPECT_TRUE(okButton(dialog)->isEnabled());
        page->findChild<PathEditCtrl*>(QStringLiteral("pathDiskImage"))
            ->setLocation(folder + QStringLiteral("/mine.dim"));
        page->findChild<QCheckBox*>(QStringLiteral("chkAllTheSame"))->setChecked(true);
        page->findChild<QCheckBox*>(QStringLiteral("chkOverwrite"))->setChecked(true);
        dialog.accept();
        return dialog.result();
    };
    ASSERT_EQ(options->execTaskDialog(FeatureSheetAttr(0x4004)), 1);
    EXPECT_TRUE(options->overwrite);
    EXPECT_EQ(QDir(options->folder).absolutePath(), folder);
    // The settings are looked up by their stored names. Each read has false as its default, so an
    // entry that was not written fails the check.
    const SettingsXmlElement element = SettingsXml::instance()->rootChild(QStringLiteral("processing"))
                                           .child(QStringLiteral("disk-image"));
    EXPECT_TRUE(element.child(QStringLiteral("create")).readBool({QStringLiteral("same"), false}));
    EXPECT_TRUE(element.child(QStringLiteral("create")).readBool({QStringLiteral("overwrite"), false}));
    // A new task starts from what was saved.
    OptionsCreate next(disk1);
    EXPECT_TRUE(next.overwrite);
    EXPECT_EQ(QDir(next.folder).absolutePath(), folder);
    delete options;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    // The folder must exist, as QFile does not create it. The file is closed when the function
    // returns, so its content is on hand for the tools started afterwards.
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return file.fileName();
}

// A 48 MiB disk: FAT32 and ext4 partitions, each with a file.
QString filledDisk(const QTemporaryDir& dir)
{
    using NodeTest::run;
    const QString path = NodeTest::sparseFile(dir, QStringLiteral("source.img"), 48 << 20);
    // The numbers must fit each other: 2048 + 73728 = 75776, where the second partition starts,
    // and it ends at 92160 of the disk's 98304 sectors. 73728 sectors are 36 MiB, 16384 are 8 MiB.
    run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), path},
        "label: dos\nstart=2048, size=73728, type=c\nstart=75776, size=16384, type=83\n");
    const QString note = writeFile(dir, QStringLiteral("note.txt"), QByteArray(50000, 'n'));
    const QString fat = dir.filePath(QStringLiteral("fat.img"));
    // The size is in KiB: 36864 is 73728 sectors, the exact partition. One sector per cluster is
    // needed, since FAT32 wants at least 65525 clusters and two sectors each would give fewer than
    // 36864.
    run(QStringLiteral("mkfs.vfat"), {QStringLiteral("-C"), QStringLiteral("-F"), QStringLiteral("32"),
                                      QStringLiteral("-s"), QStringLiteral("1"), fat, QStringLiteral("36864")});
    run(QStringLiteral("mcopy"), {QStringLiteral("-i"), fat, note, QStringLiteral("::note.txt")});
    // The folder comes before the file in it; mkfs.ext4 then fills the file system from it through
    // -d, so nothing has to be mounted.
    QDir(dir.path()).mkpath(QStringLiteral("tree"));
    writeFile(dir, QStringLiteral("tree/data.bin"), QByteArray(70000, 'e'));
    const QString ext = dir.filePath(QStringLiteral("ext.img"));
    run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-d"),
                                      dir.filePath(QStringLiteral("tree")), ext, QStringLiteral("8M")});
    // Puts each file system at its partition's start: seek counts blocks of 512 bytes, so 2048 is
    // 1 MiB. Without notrunc dd would cut the disk image off there; sparse leaves zero blocks as
    // holes, which the fresh image already reads as zeros.
    for (const auto& part : {qMakePair(fat, 2048), qMakePair(ext, 75776)})
        run(QStringLiteral("dd"), {QStringLiteral("if=") + part.first, QStringLiteral("of=") + path,
                                   QStringLiteral("bs=512"), QStringLiteral("seek=%1").arg(part.second),
                                   QStringLiteral("conv=notrunc,sparse"), QStringLiteral("status=none")});
    return path;
}

TEST_F(DialogFixture, ADiskImagedFromThePageJoinsToTheSourceAndVerifies)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("mcopy", "mtools");
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    TOOLKIT_REQUIRE_TOOL("cmp", "diffutils");
    const QString source = filledDisk(dir);
    NodeDevice* disk = mount(source);
    ASSERT_TRUE(disk);
    NodeCore* fatPartition = nullptr;
    // A disk's children need not all be partitions, hence the cast; the start sector picks the FAT
    // one laid out by filledDisk().
    for (NodeCore* child : disk->children()) {
        auto* partition = dynamic_cast<NodePartition*>(child);
        if (partition && partition->startSector() == 2048)
            fatPartition = partition;
    }
    ASSERT_TRUE(fatPartition);
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);

    // The command's road: the task made from a partition block, the disk
    // clicked in the page's map for the whole disk, a folder and one piece.
    auto* options = new OptionsCreate(fatPartition, ProcessingMask::ShowDialog);
    // The range begins as the partition's, although the descriptor belongs to the disk. This gives
    // the click in the map something to change.
    EXPECT_EQ(options->descriptorFor(disk).firstSector, 2048u);
    PageTest::dialogScript() = [&](FeatureTaskDlg& dialog) {
        CreateSheet* page = pageOf(dialog);
        EXPECT_TRUE(page);
        if (!page)
            return 0;
        // The map needs its real size before a scene point can be turned into a viewport position,
        // so the dialog is shown and its pending events are handled first.
        dialog.resize(1000, 700);
        dialog.show();
        QCoreApplication::processEvents();
        auto* map = page->findChild<DeviceViewCtrl*>(QStringLiteral("widgetDeviceView"));
        // The click goes to the viewport, which receives the mouse events of a scrolling view. The
        // point near the scene's corner lies on the block of the whole disk.
        QTest::mouseClick(map->viewport(), Qt::LeftButton, Qt::NoModifier, map->mapFromScene(QPointF(2, 2)));
        EXPECT_EQ(map->selectedRange(), DiskArea(0, disk->sectorCount()));
        page->findChild<PathEditCtrl*>(QStringLiteral("pathDiskImage"))->setLocation(out + QStringLiteral("/whole.dim"));
        auto* chunks = page->findChild<QComboBox*>(QStringLiteral("cboDiskChunks"));
        chunks->setCurrentIndex(chunks->findData(QVariant::fromValue(Descriptor::SingleFile)));
        dialog.accept();
        return dialog.result();
    };
    ASSERT_EQ(options->execTaskDialog(FeatureSheetAttr(0x4004)), 1);
    const Descriptor& made = options->descriptorFor(disk);
    EXPECT_EQ(made.firstSector, 0u);
    EXPECT_EQ(made.sectorCount, disk->sectorCount());
    // From here the task is the kernel's; unlike in the test above it is not deleted here, and the
    // descriptor was read before this.
    kernel->enqueue(options);
    ASSERT_TRUE(settle([&] { return recorder->tasks.size() == 1; }));
    EXPECT_EQ(recorder->tasks.first(), "Create Disk Image 01");

    const QString dim = out + QStringLiteral("/whole.dim");
    ASSERT_TRUE(QFileInfo::exists(dim));
    QSettings ini(dim, QSettings::IniFormat);
    // The pattern takes names such as whole.001 and leaves out whole.dim, which lies in the same
    // folder.
    const QStringList pieces = QDir(out).entryList({QStringLiteral("whole.0??")}, QDir::Files, QDir::Name);
    ASSERT_EQ(pieces.size(), 1);
    EXPECT_EQ(ini.value(QStringLiteral("files/count")).toInt(), 1);
    // File names alone are compared, so the entry may hold a path or a bare name.
    EXPECT_EQ(QFileInfo(ini.value(QStringLiteral("files/file_1")).toString()).fileName(), pieces.first());
    EXPECT_FALSE(ini.value(QStringLiteral("header/checksum")).toString().isEmpty());
    const QString piece = out + QLatin1Char('/') + pieces.first();
    // cmp prints nothing when the files are equal, so empty output means the piece matches the
    // source byte for byte, partition table and unused space included.
    EXPECT_EQ(NodeTest::run(QStringLiteral("cmp"), {source, piece}), QString(""));

    // Mounted from its descriptor the image verifies; a flipped byte in the
    // piece fails the next check.
    NodeDevice* copy = root->mountImage(Descriptor::fromFile(dim));
    ASSERT_TRUE(copy);
    // The unchanged image has to come first, as the flipped byte stays in the piece.
    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped);
        if (flipped) {
            QFile file(piece);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.seek(3 << 20);
            char byte = 0;
            file.getChar(&byte);
            // getChar() moved the position on by one; without seeking back the next byte would be
            // overwritten instead.
            file.seek(3 << 20);
            // XOR with a value other than zero changes any byte, so the damage does not depend on
            // what stood there: 0x00 becomes 0x5A.
            file.putChar(char(byte ^ 0x5A));
        }
        // Emptied so that the wait for one finished task below means this pass's task and not an
        // earlier one.
        recorder->tasks.clear();
        QString errors;
        // Connected before the task is queued, so its end cannot be missed, and disconnected after
        // the wait, because the lambda writes into this pass's errors variable.
        const QMetaObject::Connection ended = QObject::connect(
            kernel.get(), &Core::Kernel::executionComplete,
            [&errors](ProcessTag* tag) { errors = tag->entryText(QStringLiteral("errors")); });
        kernel->enqueue(new DiskImages::OptionsVerify(copy));
        ASSERT_TRUE(settle([&] { return recorder->tasks.size() == 1; }));
        QObject::disconnect(ended);
        EXPECT_EQ(recorder->tasks.first(), flipped ? "Verify Disk Image 10" : "Verify Disk Image 01");
        // Works both ways: the message must be there for the damaged piece and must be absent for
        // the intact one.
        EXPECT_EQ(errors.contains(QStringLiteral("checksum does not match")), flipped) << errors.toStdString();
    }
}

}

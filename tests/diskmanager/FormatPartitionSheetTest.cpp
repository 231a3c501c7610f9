// The format page on images attached through the kernel: both lists built
// for the partition's own size (FAT16 on a large disk's small partition, no
// FAT32 without units), the lists following the create page's area, the
// status rules, what the page writes and keeps, and formats run through the
// task queue from what the page wrote, checked with the file systems' tools.

#include "../processing/PageTestSupport.h"
#include "../processing/TaskQueueTestSupport.h"

#include "FormatPartitionSheet.h"
#include "NodePartition.h"
#include "ProcessingResources.h"
#include "SettingsXml.h"
#include "diskmanager/DiskManagerOptions.h"
#include "tasks/FeatureTaskDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QGroupBox>
#include <QLineEdit>

#include <gtest/gtest.h>

using DiskManager::FormatPartitionSheet;
using DiskManager::Options;
namespace Operation = DiskManager::Operation;

namespace {

// Runs one program to its end and returns what it printed. A caller that needs a verdict passes
// code, which receives the exit code, or -1 if the program crashed, so that a crash cannot pass
// for exit code 0.
QString Tool(const QString& program, const QStringList& arguments, int* code = nullptr)
{
    QProcess process;
    // Error output is merged into the returned text, so a failing check can print the tool's own
    // complaint.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(60000);
    if (code)
        *code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll());
}

// Stands in for the create page of the same task: a status and the area of
// the new partition under the property the format page reads.
class FakeCreatePage : public FeatureSheet {
    Q_OBJECT
    Q_PROPERTY(DiskArea newPartitionArea READ newPartitionArea)
public:
    FakeCreatePage() : FeatureSheet(0x4404) {}
    QString key() const override { return QStringLiteral("create"); }
    // The sign is added to whatever the base class reports, so a test can make this page look
    // failing without any widgets behind it.
    quint32 completeStatus(QString& message) override { return FeatureSheet::completeStatus(message) | sign; }
    DiskArea newPartitionArea() const { return area; }
    // Tests change area and sign between calls of validate(). The format page is told about a
    // change by being passed this page as the changed one.
    DiskArea area;
    quint32 sign = WidgetStatus::Ok;
};

// A test first calls disk() for a mounted image, then usually partitionAt() for its context node,
// then open() for fresh options with a page on them. After that it works the widgets through
// child() and choose(), and asks for the verdict with validate().
struct FormatPageFixture : TaskQueueTest::QueueFixture {
    // The page is built on a reference to these options, so it has to go first. Declaring it after
    // them ensures this on destruction, and open() and TearDown() reset the two in the same order.
    std::unique_ptr<Options> options;
    std::unique_ptr<FormatPartitionSheet> page;
    // The image made last. The format test copies the finished volume out of this file.
    QString path;

    void SetUp() override
    {
        QueueFixture::SetUp();
        TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
        registerProcessingResources();
        ProcessingTest::boxes().answer = QMessageBox::Ok;
        // Backups go to the test's folder.
        SettingsXmlElement processing = SettingsXml::instance()->root().child(QStringLiteral("processing"));
        // The settings tree may lack either element, so each level is created when it is missing.
        if (processing.isNull())
            processing = SettingsXml::instance()->root().appendChild(QStringLiteral("processing"));
        SettingsXmlElement element = processing.child(QStringLiteral("disk-management"));
        if (element.isNull())
            element = processing.appendChild(QStringLiteral("disk-management"));
        // Entries left by an earlier SetUp() are removed before the new path is appended, so this
        // test's folder is the one path in the element.
        element.removeChildren(QStringLiteral("backup"));
        element.removeChildren(QStringLiteral("path"));
        element.appendChild(QStringLiteral("path")).setText(dir.filePath(QStringLiteral("backups")) + QLatin1Char('/'));
    }
    void TearDown() override
    {
        // Teardown goes from the user to the used: the page refers to the options, the options
        // were made for a node, and the nodes belong to what the base fixture takes down last.
        page.reset();
        options.reset();
        QueueFixture::TearDown();
    }
    // Makes a sparse image of the given size, has sfdisk write the table described by script, and
    // only then mounts it, so the table is in place when the device is read. Callers check the
    // result for null.
    NodeDevice* disk(const QString& name, qint64 bytes, const QByteArray& script)
    {
        path = NodeTest::sparseFile(dir, name, bytes);
        NodeTest::run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), path}, script);
        return mount(path);
    }
    // Finds the partition starting at exactly this sector of the disk. Free space can appear as a
    // partition node too, so unallocated entries are passed over. Returns null if nothing matches.
    NodePartition* partitionAt(NodeDevice* device, quint64 first)
    {
        NodeCoreList parts;
        device->collectPartitions(parts, 0xe);
        for (NodeCore* node : parts) {
            auto* part = dynamic_cast<NodePartition*>(node);
            if (part && part->startSector() == first && !part->isPartitionKind(PartitionKind::Unallocated))
                return part;
        }
        return nullptr;
    }
    // Starts over with new options for the operation in mask and a new page on them. The old page
    // is dropped before the options it refers to are replaced.
    void open(quint64 mask, NodeCore* context, quint16 word)
    {
        page.reset();
        options.reset(new Options(mask, context));
        ASSERT_FALSE(options->testResult(0x7C)) << options->message().toStdString();
        page.reset(new FormatPartitionSheet(*options, word));
        page->updateControls(nullptr);
        page->readOptions();
    }
    // Plays one round of the task dialog: the page hears which other page changed, null meaning
    // none, and is then asked for its status. The order matters, because the status has to
    // describe the lists after the update.
    quint32 validate(FeatureSheet* changed, QString* message = nullptr)
    {
        page->updateControls(changed);
        QString text;
        const quint32 status = page->completeStatus(text);
        if (message)
            *message = text;
        return status;
    }
    // Looks a widget of the page up by its object name. A missing one is reported with EXPECT,
    // since the fatal ASSERT macros only work in functions returning void.
    template <typename T>
    T* child(const char* name) const
    {
        T* found = page->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // "FAT: Default 16384 32K 64K | ..." for every file system offered.
    QString lists()
    {
        auto* systems = child<QComboBox>("cboFileSystem");
        auto* units = child<QComboBox>("cboAllocUnit");
        QStringList all;
        for (int i = 0; i < systems->count(); ++i) {
            // Selecting a file system makes the page refill the unit box, so the units are read
            // anew after each selection. The last file system stays selected when the loop is
            // done.
            systems->setCurrentIndex(i);
            QStringList texts;
            // Blanks inside a unit's text are dropped, because a blank separates the units in the
            // result.
            for (int u = 0; u < units->count(); ++u)
                texts << units->itemText(u).remove(QLatin1Char(' '));
            all << systems->itemText(i) + QStringLiteral(": ") + texts.join(QLatin1Char(' '));
        }
        return all.join(QStringLiteral(" | "));
    }
    // Selects an entry by its data, not its text. An entry that is not offered gives index -1 and
    // fails here, leaving the selection alone. Choose the file system before the unit, because
    // changing the former rebuilds the list of the latter.
    void choose(const char* combo, const QVariant& data)
    {
        auto* box = child<QComboBox>(combo);
        const int index = box->findData(data);
        ASSERT_GE(index, 0) << combo << " " << data.toString().toStdString();
        box->setCurrentIndex(index);
    }
};

// What a partition of 2097152 sectors, 1 GiB, is offered. FAT starts at 16384 because 8192-byte
// units would make about 131072 clusters, more than FAT16 can number. FAT32 ends at 8192 because
// 16384-byte units would leave fewer than the 65525 clusters it needs.
const QString kOneGiB = QStringLiteral("FAT: Default 16384 32.0KB 64.0KB | FAT32: Default 512 1024 2048 4096 8192 | "
                                       "exFAT: Default 512 1024 2048 4096 8192 16384 32.0KB 64.0KB 128KB 256KB 512KB "
                                       "1.00MB 2.00MB 4.00MB 8.00MB 16.0MB 32.0MB | NTFS: Default 512 1024 2048 4096 "
                                       "8192 16384 32.0KB 64.0KB 128KB 256KB 512KB 1.00MB 2.00MB");

} // namespace

// A 9 GiB disk, too large for FAT16 as a whole, holds a 20 MiB and a 1 GiB
// partition: each gets the lists of its own size, FAT16 included, and no
// file system without an allocation unit.
TEST_F(FormatPageFixture, ListsAreBuiltForThePartitionsSize)
{
    // The size is computed in 64 bits, as 9 << 30 does not fit an int. The first partition has
    // 40960 sectors, 20 MiB, and ends where the second begins: 2048 + 40960 = 43008.
    NodeDevice* device = disk(QStringLiteral("lists.img"), qint64(9) << 30,
                              "label: gpt\nstart=2048, size=40960\nstart=43008, size=2097152\n");
    ASSERT_NE(device, nullptr);
    // With 40960 sectors FAT32 is missing, since even 512-byte units give only 40960 clusters. FAT
    // stops at 4096 bytes, which gives 5120 clusters; 8192 would give 2560, below the 4085 where
    // FAT16 begins.
    const struct {
        quint64 first;
        QString lists;
    } cases[] = {
        {2048, QStringLiteral("FAT: Default 512 1024 2048 4096 | exFAT: Default 512 1024 2048 4096 8192 16384 "
                              "32.0KB 64.0KB 128KB 256KB 512KB 1.00MB 2.00MB | NTFS: Default 512 1024 2048 4096 8192 "
                              "16384 32.0KB 64.0KB 128KB 256KB 512KB 1.00MB")},
        {43008, kOneGiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        NodePartition* part = partitionAt(device, c.first);
        ASSERT_NE(part, nullptr);
        open(Operation::Format, part, 0x4004);
        // The page's area counts from the partition's own start, so it begins at 0 and not at the
        // partition's sector on the disk.
        EXPECT_EQ(page->area(), DiskArea(0, part->sectorCount()));
        EXPECT_EQ(lists().toStdString(), c.lists.toStdString());
    }
}

// In the create operation both lists follow the area of the create page,
// keep the choices they still offer, and an error there takes this page
// out of use and disables it.
TEST_F(FormatPageFixture, CreatePagesAreaDrivesTheLists)
{
    NodeDevice* device = disk(QStringLiteral("create.img"), qint64(9) << 30, "label: gpt\nstart=2048, size=8192\n");
    ASSERT_NE(device, nullptr);
    // Here the context is the disk, as the partition does not exist yet; its size can only come
    // from the create page.
    open(Operation::Create, device, 0x4434);
    FakeCreatePage create;
    create.area = DiskArea(20480, 2097152);
    // Formatting is optional while creating, and this box turns it on.
    child<QGroupBox>("groupDefault")->setChecked(true);
    validate(&create);
    // Only the count is taken over from the create page; its start, 20480, is a position on the
    // disk and does not matter for the lists.
    EXPECT_EQ(page->area(), DiskArea(0, 2097152));
    EXPECT_EQ(lists().toStdString(), kOneGiB.toStdString());
    EXPECT_TRUE(child<QLineEdit>("txtVolumeLabel")->isHidden());

    // The data of a unit is a power of two of 512-byte sectors: 3 stands for 512 << 3 = 4096
    // bytes. The value 255 stands for Default.
    choose("cboFileSystem", FsFat32);
    choose("cboAllocUnit", 3);
    // Smaller: FAT32 goes, FAT keeps the 4096-byte unit.
    create.area = DiskArea(20480, 40960);
    validate(&create);
    EXPECT_EQ(child<QComboBox>("cboFileSystem")->currentData(), QVariant(FsFat));
    EXPECT_EQ(child<QComboBox>("cboAllocUnit")->currentData(), QVariant(3));
    // The unit is kept where the new file system offers it, else Default.
    choose("cboFileSystem", FsNtfs);
    EXPECT_EQ(child<QComboBox>("cboAllocUnit")->currentData(), QVariant(3));
    // 11 stands for 512 << 11 = 1 MiB, which NTFS offers at this size. FAT ends at 4096 bytes
    // here, so going back to it has to fall to Default.
    choose("cboAllocUnit", 11);
    choose("cboFileSystem", FsFat);
    EXPECT_EQ(child<QComboBox>("cboAllocUnit")->currentData(), QVariant(255));
    // Another page's change leaves the area alone.
    validate(nullptr);
    EXPECT_EQ(page->area(), DiskArea(0, 40960));

    // A warning on the create page changes nothing, and an error both disables this page and
    // switches it off. An unchecked box switches the page off but leaves it enabled, so that the
    // box can be checked again. The rows share one page, so the last one also shows that it is
    // enabled again once the error is gone.
    const struct {
        quint32 sign;
        bool checked;
        bool enabled;
        bool inUse;
    } cases[] = {{WidgetStatus::Ok, true, true, true},
                 {WidgetStatus::Warning, true, true, true},
                 {WidgetStatus::Error, true, false, false},
                 {WidgetStatus::Ok, false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sign);
        create.sign = c.sign;
        child<QGroupBox>("groupDefault")->setChecked(c.checked);
        QString message;
        const quint32 status = validate(&create, &message);
        EXPECT_EQ(page->isEnabled(), c.enabled);
        EXPECT_EQ(!(status & WidgetStatus::SwitchedOff), c.inUse);
        // The create page's error is not repeated in this page's message.
        EXPECT_TRUE(message.isEmpty()) << message.toStdString();
        // The options are written in every row, also when the page is out of use, because that is
        // how use becomes false.
        page->writeOptions();
        EXPECT_EQ(options->formatVolume.use, c.inUse);
        // A page out of use still adds its own item to the properties, only without the three
        // entries below it.
        std::unique_ptr<PropertyItem> root(page->fillProperties(new PropertyItem(QStringLiteral("root"))));
        ASSERT_EQ(root->size(), 1);
        EXPECT_EQ(root->at(0)->size(), c.inUse ? 3 : 0);
    }
}

// The status rules of the page, one row each.
TEST_F(FormatPageFixture, StatusRules)
{
    NodeDevice* device = disk(QStringLiteral("rules.img"), 64 << 20, "label: dos\nstart=2048, size=40960, type=83\n");
    ASSERT_NE(device, nullptr);
    NodePartition* part = partitionAt(device, 2048);
    ASSERT_NE(part, nullptr);
    // The page writes the theme's warning colour into the text as upper-case hex, so the expected
    // text is built from the current palette.
    const QString warning = QStringLiteral("Volume label will <b style='color:%1'>not be set</b>; ")
                                .arg(ThemePalette::current().color(QStringLiteral("text/warning")).name().toUpper());
    // A create area of 0 sectors leaves nothing to choose in either list, so both errors appear,
    // joined without a separator. The row with an area expects no label warning, since the create
    // operation hides the label field.
    const struct {
        const char* name;
        bool create;
        quint64 area; // the create page's size
        const char* label;
        quint32 sign;
        QString message;
    } cases[] = {
        {"format-no-label", false, 0, "", WidgetStatus::Warning, warning},
        {"format-label", false, 0, "DATA", 0, QString()},
        {"create-no-area", true, 0, "", WidgetStatus::Error,
         QStringLiteral("File system is not selected!Allocation unit size is not selected!")},
        {"create-area", true, 40960, "", 0, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new page, so no label or selection carries over. The cast gives both
        // branches of the conditional the common type NodeCore*.
        open(c.create ? Operation::Create : Operation::Format, c.create ? static_cast<NodeCore*>(device) : part,
             c.create ? 0x4434 : 0x4004);
        FakeCreatePage create;
        create.area = DiskArea(20480, c.area);
        if (c.create)
            child<QGroupBox>("groupDefault")->setChecked(true);
        child<QLineEdit>("txtVolumeLabel")->setText(QLatin1String(c.label));
        QString message;
        const quint32 status = validate(c.create ? &create : nullptr, &message);
        EXPECT_EQ(status & WidgetStatus::MessageBits, c.sign);
        EXPECT_EQ(message, c.message);
    }
    // The field admits the longest label of any file system offered; tighter limits, such as FAT's
    // 11 characters, are left to the status.
    EXPECT_EQ(child<QLineEdit>("txtVolumeLabel")->maxLength(), 32);
}

// A label the chosen file system cannot keep as typed is refused with the
// reason, as its mkfs refuses it; what another file system keeps passes.
TEST_F(FormatPageFixture, RefusesALabelTheFileSystemCannotKeep)
{
    NodeDevice* device = disk(QStringLiteral("labels.img"), 64 << 20, "label: dos\nstart=2048, size=40960, type=83\n");
    ASSERT_NE(device, nullptr);
    open(Operation::Format, partitionAt(device, 2048), 0x4004);
    // The text in says also decides the verdict: where it is empty, no error may be reported.
    // "ELEVEN CHARS" has 12 characters with its blank, one more than FAT takes.
    const struct {
        int kind;
        QString label;
        const char* says;   // empty: accepted
    } rows[] = {
        {FsFat, QStringLiteral("DATA"), ""},
        {FsFat, QStringLiteral("A.B"), "A FAT label cannot hold \".\""},
        {FsFat, QStringLiteral("ELEVEN CHARS"), "at most 11"},
        {FsNtfs, QStringLiteral("A.B"), ""},
        // The box holds 32 characters, NTFS's most.
        {FsNtfs, QString(32, QLatin1Char('x')), ""},
        {FsNtfs, QStringLiteral("a\tb"), "An NTFS label cannot hold U+0009"},
        {FsExFat, QStringLiteral("a:b"), "An exFAT label cannot hold \":\""},
        {FsExFat, QStringLiteral("a.b+c"), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label.toStdString());
        // The file system is set before the label is judged, since the same label, such as "A.B",
        // fails on FAT and passes on NTFS.
        choose("cboFileSystem", row.kind);
        child<QLineEdit>("txtVolumeLabel")->setText(row.label);
        QString message;
        const quint32 status = validate(nullptr, &message);
        EXPECT_EQ(bool(status & WidgetStatus::Error), *row.says != 0) << message.toStdString();
        // The message is HTML, so the quotes in the expected words have to be escaped in the same
        // way. For accepted rows the expected text is empty and this check holds for any message.
        EXPECT_TRUE(message.contains(QString::fromUtf8(row.says).toHtmlEscaped())) << message.toStdString();
    }
}

// The quick choice is stored with the page and read back by the next task.
TEST_F(FormatPageFixture, QuickFormatIsRemembered)
{
    NodeDevice* device = disk(QStringLiteral("quick.img"), 64 << 20, "label: dos\nstart=2048, size=40960, type=83\n");
    ASSERT_NE(device, nullptr);
    // Both values are tried, so a fixed default cannot pass the test.
    for (bool quick : {false, true}) {
        open(Operation::Format, partitionAt(device, 2048), 0x4004);
        child<QCheckBox>("chkQuickFormat")->setChecked(quick);
        SettingsXmlElement processing = SettingsXml::instance()->root().child(QStringLiteral("processing"));
        page->saveXml(processing, false);
        // These options never had a page, so the value can only come from the settings saved just
        // above.
        Options next(Operation::Format, partitionAt(device, 2048));
        EXPECT_EQ(next.formatVolume.quick, quick);
    }
}

// Formats run through the queue from what the page wrote; each file
// system's checker finds the volume sound, with the label and unit chosen.
TEST_F(FormatPageFixture, FormatsWhatThePageWrote)
{
    TOOLKIT_REQUIRE_TOOL("blkid", "util-linux");
    TOOLKIT_REQUIRE_TOOL("fsck.fat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("fsck.exfat", "exfatprogs");
    TOOLKIT_REQUIRE_TOOL("ntfsfix", "ntfs-3g");
    // The partition has 270336 sectors, 132 MiB, a size that suits every row. With 4096-byte units
    // FAT16 gets about 33792 clusters, within its limits, and FAT32 can still exceed its minimum
    // of 65525 with units of up to 2048 bytes.
    const struct {
        const char* name;
        int kind;
        int unit;
        const char* type;
        QStringList check;
    } cases[] = {
        {"fat16", FsFat, 3, "TYPE=\"vfat\"", {QStringLiteral("fsck.fat"), QStringLiteral("-n")}},
        {"fat32", FsFat32, 255, "TYPE=\"vfat\"", {QStringLiteral("fsck.fat"), QStringLiteral("-n")}},
        {"exfat", FsExFat, 3, "TYPE=\"exfat\"", {QStringLiteral("fsck.exfat"), QStringLiteral("-n")}},
        {"ntfs", FsNtfs, 255, "TYPE=\"ntfs\"", {QStringLiteral("ntfsfix"), QStringLiteral("-n")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodeDevice* device = disk(QStringLiteral("%1.img").arg(QLatin1String(c.name)), 160 << 20,
                                  "label: dos\nstart=2048, size=270336, type=83\n");
        ASSERT_NE(device, nullptr);
        open(Operation::Format, partitionAt(device, 2048), 0x4004);
        choose("cboFileSystem", c.kind);
        choose("cboAllocUnit", c.unit);
        child<QLineEdit>("txtVolumeLabel")->setText(QStringLiteral("PAGE"));
        QString message;
        EXPECT_EQ(validate(nullptr, &message) & WidgetStatus::Blocking, 0u) << message.toStdString();
        page->writeOptions();
        // The page goes before the options are handed to the queue, since it must not outlive
        // them. What it chose has already been written.
        page.reset();
        EXPECT_EQ(options->formatVolume.fileSystem, c.kind);
        EXPECT_EQ(options->formatVolume.clusterShift, c.unit);
        // The recorder still holds the tasks of earlier rows, so the wait below looks for growth
        // beyond this count.
        const int ended = recorder->tasks.size();
        ASSERT_TRUE(options->perform(kernel.get()));
        // Ownership passes only after perform() has returned true. The pointer is released, not
        // reset, because deleting the options here would pull them from under the running task.
        options.release(); // the queue owns it now
        ASSERT_TRUE(settle([&] { return recorder->tasks.size() > ended; }));
        EXPECT_TRUE(recorder->ended.last().contains(QLatin1String(" 01"))) << recorder->ended.last().toStdString();

        // The volume alone, as the checkers want it.
        const QString volume = dir.filePath(QStringLiteral("%1.vol").arg(QLatin1String(c.name)));
        // The partition starts at sector 2048, which is 1 MiB, hence skip=1, and 270336 sectors
        // make 132 blocks of 1 MiB. These numbers have to change together with the sfdisk script
        // above.
        Tool(QStringLiteral("dd"), {QStringLiteral("if=") + path, QStringLiteral("of=") + volume, QStringLiteral("bs=1M"),
                                    QStringLiteral("skip=1"), QStringLiteral("count=132"), QStringLiteral("conv=sparse")});
        const QString blkid = Tool(QStringLiteral("blkid"), {QStringLiteral("-p"), volume});
        EXPECT_TRUE(blkid.contains(QLatin1String(c.type))) << blkid.toStdString();
        EXPECT_TRUE(blkid.contains(QLatin1String("LABEL=\"PAGE\""))) << blkid.toStdString();
        int code = -1;
        // The first entry of check is the program and the rest are its options; the volume goes
        // last. With -n the checkers report without repairing, so the volume is judged as the
        // format left it.
        const QString checked = Tool(c.check.first(), c.check.mid(1) << volume, &code);
        EXPECT_EQ(code, 0) << checked.toStdString();
        // Byte 13 of a FAT boot sector holds the sectors per cluster. The chosen unit 3 means 1 <<
        // 3 = 8 sectors, and 8 * 512 = 4096 bytes. The output is trimmed because od pads its
        // numbers.
        if (c.kind == FsFat) {
            // 4096-byte clusters, as chosen.
            const QByteArray boot = Tool(QStringLiteral("od"), {QStringLiteral("-An"), QStringLiteral("-tu1"),
                                                                QStringLiteral("-j13"), QStringLiteral("-N1"), volume})
                                        .toLatin1()
                                        .trimmed();
            EXPECT_EQ(boot, "8");
        }
    }
}

// As the command opens it: the page alone in the task dialog, read from the
// volume, OK possible with the label warning; what was chosen reaches the
// job. TOOLKIT_SCREENSHOT_DIR names a folder for a picture of the dialog.
TEST_F(FormatPageFixture, InTheTaskDialog)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    // The image is built by hand instead of through disk(), because the file system has to be made
    // after the table and before the mount.
    path = NodeTest::sparseFile(dir, QStringLiteral("dialog.img"), 64 << 20);
    NodeTest::run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), path},
                  "label: dos\nstart=2048, size=40960, type=6\n");
    // Four sectors per cluster make 2048-byte units, which the page should show as unit 2. The
    // offset is in sectors and matches the partition's start, while the last number counts
    // 1024-byte blocks: 20480 of them are the partition's 40960 sectors.
    NodeTest::run(QStringLiteral("mkfs.fat"), {QStringLiteral("-s"), QStringLiteral("4"), QStringLiteral("-n"),
                                               QStringLiteral("OLD"), QStringLiteral("--offset=2048"), path,
                                               QStringLiteral("20480")});
    NodeDevice* device = mount(path);
    ASSERT_NE(device, nullptr);
    NodePartition* part = partitionAt(device, 2048);
    ASSERT_NE(part, nullptr);
    // The dialog gets its pages by name from this factory. Null for every other name leaves the
    // format page alone in the dialog.
    Options::setSheetFactory([](const QString& name, Options& options, quint16 attributes) -> FeatureSheet* {
        if (name == QLatin1String("DiskManager::FormatPartitionSheet"))
            return new FormatPartitionSheet(options, attributes);
        return nullptr;
    });
    PageTest::beginDialogScript();
    Options task(Operation::Format, part);
    // The script runs while the dialog is open, and its return value is the dialog's result. If
    // the page is not found it returns 0, so the check of execTaskDialog() fails as well.
    PageTest::dialogScript() = [&](FeatureTaskDlg& dialog) {
        auto* shown = dialog.findChild<FormatPartitionSheet*>();
        EXPECT_TRUE(shown);
        if (!shown)
            return 0;
        auto* systems = shown->findChild<QComboBox*>(QStringLiteral("cboFileSystem"));
        auto* units = shown->findChild<QComboBox*>(QStringLiteral("cboAllocUnit"));
        auto* label = shown->findChild<QLineEdit*>(QStringLiteral("txtVolumeLabel"));
        // Read from the volume on the partition.
        EXPECT_EQ(systems->currentData(), QVariant(FsFat));
        EXPECT_EQ(units->currentData(), QVariant(2));
        EXPECT_EQ(label->text(), "OLD");
        QPushButton* ok = dialog.buttonBox()->button(QDialogButtonBox::Ok);
        label->clear();
        // The signal makes the dialog ask for the status again. The empty label yields only a
        // warning, which must not disable OK.
        emit shown->completeChanged();
        EXPECT_TRUE(ok->isEnabled());
        // The file system comes first again, as it refills the units. Unit 4 is 512 << 4 = 8192
        // bytes.
        systems->setCurrentIndex(systems->findData(FsExFat));
        units->setCurrentIndex(units->findData(4));
        label->setText(QStringLiteral("NEW"));
        PageTest::keepShot(dialog, QStringLiteral("format-partition"), QSize(900, 560));
        dialog.accept();
        return dialog.result();
    };
    // 1 is QDialog::Accepted. The job is not run here; the test ends with what accepting the
    // dialog wrote into the options.
    EXPECT_EQ(task.execTaskDialog(FeatureSheetAttr(0x4004)), 1);
    PageTest::endDialogScript();
    // The factory is static and would outlive this test, so it is cleared for the tests that
    // follow.
    Options::setSheetFactory(nullptr);
    EXPECT_EQ(task.formatVolume.fileSystem, FsExFat);
    EXPECT_EQ(task.formatVolume.clusterShift, 4);
    EXPECT_EQ(task.formatVolume.label, "NEW");
}

#include "FormatPartitionSheetTest.moc"

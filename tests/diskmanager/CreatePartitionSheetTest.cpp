// The create-partition page on sfdisk/sgdisk images attached through the
// kernel: its status rules, whole sector counts from the fields to the job
// (also past 2^24 sectors and across a unit switch), clamping into the
// chosen area, and the create job run from what the page wrote.

#include "../processing/PageTestSupport.h"
#include "../processing/TaskQueueTestSupport.h"

#include "GenericError.h"
#include "NodePartition.h"
#include "ProcessingResources.h"
#include "devicemap/DeviceViewCtrl.h"
#include "diskmanager/CreatePartitionSheet.h"
#include "diskmanager/DiskManagerOptions.h"
#include "tasks/FeatureTaskDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

using DiskManager::CreatePartitionSheet;
using DiskManager::Options;
namespace Operation = DiskManager::Operation;

namespace {

constexpr quint16 kPageWord = 0x4004 | SheetAttr::TaskStep;

QString Tool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

struct CreatePageFixture : TaskQueueTest::QueueFixture {
    std::unique_ptr<Options> options;
    std::unique_ptr<CreatePartitionSheet> page;
    QString path;

    void SetUp() override
    {
        QueueFixture::SetUp();
        TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
        TOOLKIT_REQUIRE_TOOL("sgdisk", "gdisk");
        registerProcessingResources();
        ProcessingTest::boxes().answer = QMessageBox::Ok;
    }
    void TearDown() override
    {
        page.reset();
        options.reset();
        QueueFixture::TearDown();
    }
    NodeDevice* disk(const QString& name, qint64 bytes, const QByteArray& script)
    {
        path = NodeTest::sparseFile(dir, name, bytes);
        if (!script.isEmpty())
            NodeTest::run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), path}, script);
        return mount(path);
    }
    // The page as the task dialog opens it: made, read, validated.
    void open(NodeDevice* device, NodeCore* context = nullptr)
    {
        page.reset();
        options.reset(new Options(Operation::Create, context ? context : device));
        ASSERT_FALSE(options->testResult(0x7C)) << options->message().toStdString();
        page.reset(new CreatePartitionSheet(*options, kPageWord));
        page->readOptions();
        validate();
    }
    quint32 validate(QString* message = nullptr)
    {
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
        T* found = page->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    QLineEdit* offset() const { return child<QLineEdit>("txtOffset"); }
    QLineEdit* size() const { return child<QLineEdit>("txtSize"); }
    QCheckBox* sectors() const { return child<QCheckBox>("chkUseSectors"); }
    // Types into a field and leaves it, as the user does.
    void type(QLineEdit* field, const QString& text)
    {
        field->setText(text);
        emit field->editingFinished();
        validate();
    }
    NodePartition* partitionAt(NodeDevice* device, quint64 first, bool free)
    {
        NodeCoreList parts;
        device->collectPartitions(parts, 0xe);
        for (NodeCore* node : parts) {
            auto* part = dynamic_cast<NodePartition*>(node);
            if (part && part->startSector() <= first && first < part->startSector() + part->sectorCount()
                && part->isPartitionKind(PartitionKind::Unallocated) == free)
                return part;
        }
        return nullptr;
    }
};

} // namespace

// Each row: a disk, the area chosen on the map (the first free one when no
// start is given), the type chosen, and the sign and message of the page.
TEST_F(CreatePageFixture, StatusRules)
{
    const QByteArray three = "label: dos\nstart=2048, size=8192, type=83\nstart=10240, size=8192, type=83\n"
                             "start=18432, size=8192, type=83\n";
    const struct {
        const char* name;
        qint64 mib;
        QByteArray script;
        quint64 choose;   // a sector of the area to choose; 0: what the page chose
        bool free;        // the chosen area is unallocated space
        bool extended;    // choose the extended type
        quint32 sign;
        const char* message;
        bool typeShown;
    } cases[] = {
        {"gpt-free", 64, "label: gpt\nstart=2048, size=8192\n", 0, true, false, 0x10, "", true},
        {"mbr-free", 64, "label: dos\nstart=2048, size=8192, type=83\n", 0, true, false, 0x10, "", true},
        // Only the alignment gap before the partition is free.
        {"full", 16, "label: dos\nstart=2048, size=30720, type=83\n", 0, true, false, 0x40,
         "Select unallocated space on Physical Disk to create new partition!", true},
        // 11 MiB free, but the last 8 MiB of a disk are kept clear.
        {"too-small", 16, "label: dos\nstart=2048, size=8192, type=83\n", 12000, true, false, 0x200,
         "Primary Partition can not be created due to available space limitation; ", true},
        {"last-primary", 64, three, 0, true, false, 0x50, "it is advised to create extended", true},
        {"last-primary-extended", 64, three, 0, true, true, 0x10, "", true},
        {"primaries-exceeded", 64,
         three + "start=26624, size=16384, type=5\nstart=28672, size=4096, type=83\n", 60000, true, false, 0x200,
         "Primary Partition can not be created within selected boundaries - number of primary partitions exceeded",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodeDevice* device = disk(QStringLiteral("%1.img").arg(QLatin1String(c.name)), c.mib << 20, c.script);
        ASSERT_NE(device, nullptr);
        open(device);
        if (c.choose) {
            NodePartition* area = partitionAt(device, c.choose, c.free);
            ASSERT_NE(area, nullptr);
            page->deviceView()->selectNodes({area}, false);
        }
        if (c.extended)
            child<QRadioButton>("rbTypeExtended")->setChecked(true);
        QString message;
        const quint32 status = validate(&message);
        EXPECT_EQ(status & WidgetStatus::MessageBits, c.sign) << message.toStdString();
        EXPECT_EQ(message, QString::fromLatin1(c.message));
        EXPECT_EQ(!child<QWidget>("widgetPartitionType")->isHidden(), c.typeShown);
        auto* group = child<QGroupBox>("groupGeometry");
        EXPECT_EQ(group->isEnabled(), page->area() != nullptr);
        if (!page->area()) {
            EXPECT_EQ(group->title(), "Partition Geometry");
        }
        if (QLatin1String(c.name) == QLatin1String("last-primary")) {
            EXPECT_TRUE(child<QRadioButton>("rbTypePrimary")->isChecked());
        }
        // GPT takes no extended partition.
        if (QLatin1String(c.name) == QLatin1String("gpt-free")) {
            EXPECT_FALSE(child<QRadioButton>("rbTypeExtended")->isEnabled());
        }
        if (QLatin1String(c.name) == QLatin1String("mbr-free")) {
            EXPECT_TRUE(child<QRadioButton>("rbTypeExtended")->isEnabled());
        }
    }
}

// Sizes stay whole sector counts: a size past 2^24 sectors reaches the job
// unrounded, the mebibyte view shows it rounded down without changing it,
// and switching back shows the exact count again.
TEST_F(CreatePageFixture, SectorCountsStayExactAcrossUnits)
{
    NodeDevice* device = disk(QStringLiteral("big.img"), qint64(9) << 30, "label: gpt\nstart=2048, size=8192\n");
    ASSERT_NE(device, nullptr);
    open(device);
    ASSERT_NE(page->area(), nullptr);
    sectors()->setChecked(true);
    const struct {
        quint64 typed;
        const char* mebibytes;
    } cases[] = {{16777219, "8192"}, {20000, "9"}, {16385, "8"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        sectors()->setChecked(true);
        validate();
        type(offset(), QStringLiteral("20480"));
        type(size(), QString::number(c.typed));
        EXPECT_EQ(page->newPartitionArea(), DiskArea(20480, c.typed));
        sectors()->setChecked(false);
        validate();
        EXPECT_EQ(size()->text(), QLatin1String(c.mebibytes));
        EXPECT_EQ(child<QLabel>("lblMeasure")->text(), "Mb");
        EXPECT_EQ(page->newPartitionArea(), DiskArea(20480, c.typed));
        EXPECT_EQ(page->deviceView()->selectedRange(), DiskArea(20480, c.typed));
        sectors()->setChecked(true);
        validate();
        EXPECT_EQ(size()->text(), QString::number(c.typed));
        page->writeOptions();
        EXPECT_EQ(options->createPartition.firstSector, 20480u);
        EXPECT_EQ(options->createPartition.sectorCount, c.typed);
        EXPECT_TRUE(options->useSectors);
    }
    // A size typed in mebibytes is a whole number of them in sectors.
    sectors()->setChecked(false);
    validate();
    type(size(), QStringLiteral("10"));
    EXPECT_EQ(page->newPartitionArea().count, 20480u);
    page->writeOptions();
    EXPECT_FALSE(options->useSectors);
}

// Typed values outside the chosen area are taken into it before they reach
// the map and the job; a size below 8 MiB becomes 8 MiB.
TEST_F(CreatePageFixture, TypedValuesAreClampedIntoTheArea)
{
    NodeDevice* device = disk(QStringLiteral("clamp.img"), 64 << 20, "label: dos\nstart=2048, size=8192, type=83\n");
    ASSERT_NE(device, nullptr);
    open(device);
    ASSERT_NE(page->area(), nullptr);
    const DiskArea enclosing = page->area()->area();
    const quint64 end = enclosing.start + enclosing.count;
    sectors()->setChecked(true);
    const struct {
        quint64 start, count;
        DiskArea taken;
    } cases[] = {
        {enclosing.start + 100, 20000, DiskArea(enclosing.start + 100, 20000)},
        {0, 20000, DiskArea(enclosing.start, 20000)},
        {enclosing.start, 1000, DiskArea(enclosing.start, 16384)},
        {enclosing.start + 2048, enclosing.count, DiskArea(enclosing.start + 2048, enclosing.count - 2048)},
        {end - 100, 50000, DiskArea(end - 16384, 16384)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        offset()->setText(QString::number(c.start));
        size()->setText(QString::number(c.count));
        validate();
        EXPECT_EQ(page->newPartitionArea(), c.taken);
        EXPECT_EQ(page->deviceView()->selectedRange(), c.taken);
        EXPECT_EQ(offset()->text(), QString::number(c.taken.start));
        EXPECT_EQ(size()->text(), QString::number(c.taken.count));
    }
}

// The page writes the job, the create job runs on the image, and sfdisk and
// sgdisk show the partition where the page put it, to the sector.
TEST_F(CreatePageFixture, TheJobCreatesWhatThePageShows)
{
    const struct {
        const char* name;
        qint64 bytes;
        QByteArray script;
        quint64 start, count;
        bool extended;
        const char* tool;
        const char* shows;
    } cases[] = {
        {"mbr", 64 << 20, "label: dos\nstart=2048, size=8192, type=83\n", 12288, 20000, false, "sfdisk",
         "start= 12288, size= 20000, type=6"},
        {"mbr-extended", 64 << 20, "label: dos\nstart=2048, size=8192, type=83\n", 12288, 40960, true, "sfdisk",
         "start= 12288, size= 40960, type=5"},
        {"gpt-big", qint64(9) << 30, "label: gpt\nstart=2048, size=8192\n", 20480, 16777219, false, "sgdisk",
         "20480 16797698"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodeDevice* device = disk(QStringLiteral("%1.img").arg(QLatin1String(c.name)), c.bytes, c.script);
        ASSERT_NE(device, nullptr);
        open(device);
        sectors()->setChecked(true);
        if (c.extended)
            child<QRadioButton>("rbTypeExtended")->setChecked(true);
        type(offset(), QString::number(c.start));
        type(size(), QString::number(c.count));
        QString message;
        EXPECT_EQ(validate(&message) & WidgetStatus::Blocking, 0u) << message.toStdString();
        // The summary says the same.
        std::unique_ptr<PropertyItem> summary(page->fillProperties(new PropertyItem(QStringLiteral("root"))));
        ASSERT_EQ(summary->size(), 1);
        const PropertyItem* made = summary->at(0);
        EXPECT_EQ(made->value, c.extended ? QLatin1String("Extended Partition") : QLatin1String("Primary Partition"));
        ASSERT_EQ(made->size(), 3);
        EXPECT_EQ(made->at(1)->title, "Offset, sectors");
        EXPECT_EQ(made->at(1)->value, QLocale(QLocale::English).toString(qulonglong(c.start)));
        EXPECT_EQ(made->at(2)->title, "Size, sectors");
        EXPECT_EQ(made->at(2)->value, QLocale(QLocale::English).toString(qulonglong(c.count)));
        page->writeOptions();
        page.reset();
        try {
            options->createPartition.execute();
        } catch (const GenericError& error) {
            ADD_FAILURE() << error.text().toStdString();
        }
        EXPECT_EQ(options->createPartition.result(), 0x01) << options->createPartition.message().toStdString();
        const QString shown = QLatin1String(c.tool) == QLatin1String("sfdisk")
                                  ? Tool(QStringLiteral("sfdisk"), {QStringLiteral("-d"), path})
                                  : Tool(QStringLiteral("sgdisk"), {QStringLiteral("-p"), path});
        EXPECT_TRUE(shown.simplified().contains(QLatin1String(c.shows))) << shown.toStdString();
        options.reset();
    }
}

// As the command opens it: the page in the task dialog, OK refused while
// the chosen area is not unallocated space, then the values typed, OK, and
// the operation run; sfdisk shows the partition. TOOLKIT_SCREENSHOT_DIR names a
// folder for a picture of the dialog.
TEST_F(CreatePageFixture, InTheTaskDialog)
{
    NodeDevice* device = disk(QStringLiteral("dialog.img"), 64 << 20, "label: dos\nstart=2048, size=8192, type=83\n");
    ASSERT_NE(device, nullptr);
    Options::setSheetFactory([](const QString& name, Options& options, quint16 attributes) -> FeatureSheet* {
        if (name == QLatin1String("DiskManager::CreatePartitionSheet"))
            return new CreatePartitionSheet(options, attributes);
        return nullptr;
    });
    PageTest::beginDialogScript();
    auto* task = new Options(Operation::Create, device);
    PageTest::dialogScript() = [&](FeatureTaskDlg& dialog) {
        auto* shown = dialog.findChild<CreatePartitionSheet*>();
        EXPECT_TRUE(shown);
        if (!shown)
            return 0;
        QPushButton* ok = dialog.buttonBox()->button(QDialogButtonBox::Ok);
        EXPECT_TRUE(ok->isEnabled());
        // The alignment gap before the first partition.
        shown->deviceView()->selectNodes({partitionAt(device, 100, true)}, false);
        EXPECT_FALSE(ok->isEnabled());
        shown->deviceView()->selectNodes({partitionAt(device, 20480, true)}, false);
        EXPECT_TRUE(ok->isEnabled());
        auto* sectorsBox = shown->findChild<QCheckBox*>(QStringLiteral("chkUseSectors"));
        sectorsBox->setChecked(false);
        auto* sizeField = shown->findChild<QLineEdit*>(QStringLiteral("txtSize"));
        auto* offsetField = shown->findChild<QLineEdit*>(QStringLiteral("txtOffset"));
        offsetField->setText(QStringLiteral("12288"));
        emit offsetField->editingFinished();
        sizeField->setText(QStringLiteral("16"));
        emit sizeField->editingFinished();
        PageTest::keepShot(dialog, QStringLiteral("create-partition"), QSize(900, 560));
        dialog.accept();
        return dialog.result();
    };
    ASSERT_EQ(task->execTaskDialog(FeatureSheetAttr(0x4004)), 1);
    PageTest::endDialogScript();
    Options::setSheetFactory(nullptr);
    EXPECT_EQ(task->createPartition.firstSector, 12288u);
    EXPECT_EQ(task->createPartition.sectorCount, 32768u);
    EXPECT_FALSE(task->useSectors);
    EXPECT_FALSE(task->perform(kernel.get()));
    delete task;
    const QString dump = Tool(QStringLiteral("sfdisk"), {QStringLiteral("-d"), path});
    EXPECT_TRUE(dump.simplified().contains(QLatin1String("start= 12288, size= 32768, type=6"))) << dump.toStdString();
}

// The initialize-disk page over disks of a real node root: its status rules,
// which boxes a disk shows, the area a one-volume disk keeps (whole sector
// counts, no rounding), and the road through the task dialog to a new table
// that sfdisk reads back.

#include "../processing/PageTestSupport.h"
#include "../processing/TaskQueueTestSupport.h"

#include "ProcessingResources.h"
#include "SettingsXml.h"
#include "devicemap/DeviceViewCtrl.h"
#include "diskmanager/DiskManagerOptions.h"
#include "diskmanager/InitializeDiskSheet.h"
#include "tasks/FeatureTaskDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>

#include <functional>
#include <gtest/gtest.h>

using DiskManager::InitializeDiskSheet;
using DiskManager::Options;
namespace Operation = DiskManager::Operation;

namespace {

constexpr quint16 kDialogWord = SheetAttr::TaskDialog | SheetAttr::HeaderDescription;

struct InitPageFixture : NodeTest::RootFixture {
    std::unique_ptr<Options> options;
    std::unique_ptr<InitializeDiskSheet> page;

    void SetUp() override
    {
        RootFixture::SetUp();
        TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
        TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
        registerProcessingResources();
        // Backup files of the changed disks stay in the test's folder.
        SettingsXmlElement processing = SettingsXml::instance()->root().child(QStringLiteral("processing"));
        if (processing.isNull())
            processing = SettingsXml::instance()->root().appendChild(QStringLiteral("processing"));
        SettingsXmlElement element = processing.child(QStringLiteral("disk-management"));
        if (element.isNull())
            element = processing.appendChild(QStringLiteral("disk-management"));
        element.removeChildren(QStringLiteral("backup"));
        element.removeChildren(QStringLiteral("path"));
        element.appendChild(QStringLiteral("path")).setText(dir.filePath(QStringLiteral("backups")) + QLatin1Char('/'));
        ProcessingTest::boxes().answer = QMessageBox::Ok;
        Options::setSheetFactory([](const QString& name, Options& o, quint16 attributes) -> FeatureSheet* {
            if (name == QLatin1String("DiskManager::InitializeDiskSheet"))
                return new InitializeDiskSheet(o, attributes);
            return nullptr;
        });
        PageTest::beginDialogScript();
    }
    void TearDown() override
    {
        PageTest::endDialogScript();
        Options::setSheetFactory(nullptr);
        page.reset();
        options.reset();
        RootFixture::TearDown();
    }
    // "": no table; "fat": one FAT volume over the whole disk; else an sfdisk script.
    QString image(const QString& name, qint64 bytes, const QByteArray& kind)
    {
        const QString path = NodeTest::sparseFile(dir, name, bytes);
        if (kind == "fat")
            NodeTest::run(QStringLiteral("mkfs.fat"), {QStringLiteral("-n"), QStringLiteral("WHOLE"), path});
        else if (!kind.isEmpty())
            NodeTest::run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), path}, kind);
        return path;
    }
    void makePage(NodeDevice* disk)
    {
        page.reset();
        options.reset(disk ? new Options(Operation::Initialize, disk)
                           : new Options(nullptr, nullptr, Operation::Initialize));
        page.reset(new InitializeDiskSheet(*options, kDialogWord));
        page->readOptions();
        page->updateControls(nullptr);
    }
    template <typename T>
    T* child(const char* name) const
    {
        T* found = page->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
};

} // namespace

// Each rule adds its sign and its words, the device error first.
TEST_F(InitPageFixture, StatusRules)
{
    NodeDevice* disk = mount(image(QStringLiteral("status.img"), 4 << 20, "label: dos\nstart=2048, size=4096\n"));
    ASSERT_NE(disk, nullptr);
    const QString gptWarning = QStringLiteral(
        "<b>WARNING:</b> The GPT partition style is not recognized by all previous versions of Windows. It is "
        "recommended for disks larger then 2TB, or disks used on Itanium-based computers.");
    const struct {
        bool device;
        const char* pick; // "", "MBR" or "GPT"
        quint32 signs;
        QString message;
    } rows[] = {
        {true, "", WidgetStatus::Error, QStringLiteral("Select Partition Style to continue;")},
        {true, "MBR", 0, QString()},
        {true, "GPT", WidgetStatus::Warning, gptWarning},
        {false, "", WidgetStatus::Error, QStringLiteral("No context device specified;Select Partition Style to continue;")},
        {false, "GPT", WidgetStatus::Error | WidgetStatus::Warning,
         QStringLiteral("No context device specified;") + gptWarning},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.device ? "disk " : "none ") + row.pick);
        makePage(row.device ? disk : nullptr);
        if (*row.pick)
            child<QRadioButton>(QByteArray("rbPartStyle_") + row.pick)->setChecked(true);
        QString message;
        const quint32 status = page->completeStatus(message);
        EXPECT_EQ(status & WidgetStatus::MessageBits, row.signs);
        EXPECT_EQ(message, row.message);
    }
}

// Fresh options pick no style and keep the job's flags; a disk with one
// volume and no table offers its whole space instead of clearing a table.
TEST_F(InitPageFixture, BoxesFollowTheDiskAndTheJob)
{
    const struct {
        const char* name;
        QByteArray kind;
        bool oneVolume;
    } rows[] = {{"blank", "", false}, {"dos", "label: dos\nstart=2048, size=4096\n", false}, {"fat", "fat", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        NodeDevice* disk = mount(image(QString::fromLatin1(row.name) + QStringLiteral(".img"), 8 << 20, row.kind));
        ASSERT_NE(disk, nullptr);
        makePage(disk);
        EXPECT_EQ(page->isOneVolume(), row.oneVolume);
        EXPECT_EQ(child<QCheckBox>("chkUseAllSpace")->isHidden(), !row.oneVolume);
        EXPECT_EQ(child<QCheckBox>("chkClearPrimary")->isHidden(), row.oneVolume);
        EXPECT_FALSE(child<QRadioButton>("rbPartStyle_MBR")->isChecked());
        EXPECT_FALSE(child<QRadioButton>("rbPartStyle_GPT")->isChecked());
        EXPECT_EQ(child<QCheckBox>("chkCreateBootstap")->isChecked(), options->initializeDisk.bootstrapCode);
        // Fresh options write boot code and a new serial.
        EXPECT_TRUE(child<QCheckBox>("chkCreateBootstap")->isChecked());
        EXPECT_TRUE(options->initializeDisk.updateSerial);
        EXPECT_FALSE(child<QCheckBox>("chkClearPrimary")->isChecked());
        EXPECT_FALSE(child<QCheckBox>("chkUseAllSpace")->isChecked());
    }
}

// The kept area starts at sector 1024 at the earliest, leaves 2048 sectors
// of the disk out and never reaches past its end; counts stay exact.
TEST(InitializeDiskArea, ClampedInWholeSectors)
{
    const quint64 odd = 16777219; // no single-precision value holds it
    const struct {
        DiskArea selected;
        quint64 total;
        DiskArea kept;
    } rows[] = {
        {{0, 100000}, 1 << 20, {1024, 100000}},
        {{500, DiskArea::Open}, 1 << 20, {1024, (1 << 20) - 2048}},
        {{2048, odd}, odd + 4096, {2048, odd}},
        {{1025, odd}, odd + 1025, {1025, odd - 1023}},
        {{9000, 1 << 20}, 1 << 20, {9000, (1 << 20) - 9000}},
        {{0, 0}, 1 << 20, {1024, 0}},
        {{0, 5000}, 1500, {1024, 0}},
        {{4000, 10}, 3000, {4000, 0}},
    };
    for (const auto& row : rows) {
        const DiskArea kept = InitializeDiskSheet::clampedArea(row.selected, row.total);
        EXPECT_EQ(kept.start, row.kept.start) << row.selected.start << "+" << row.selected.count << " of " << row.total;
        EXPECT_EQ(kept.count, row.kept.count) << row.selected.start << "+" << row.selected.count << " of " << row.total;
    }
}

// On a one-volume disk the map's range reaches the job exactly as chosen
// (clamped), and the checked box gives the whole disk.
TEST_F(InitPageFixture, OneVolumeAreaFromTheMap)
{
    // 16,777,219 sectors and more: sparse, never written.
    const quint64 sectors = 16777219ull + 8192;
    NodeDevice* disk = mount(image(QStringLiteral("big.img"), qint64(sectors) * 512, "fat"));
    ASSERT_NE(disk, nullptr);
    makePage(disk);
    ASSERT_TRUE(page->isOneVolume());
    auto* all = child<QCheckBox>("chkUseAllSpace");
    // The selector appears when the box is unchecked by the user.
    all->setChecked(true);
    all->setChecked(false);
    auto* map = child<DeviceViewCtrl>("widgetDeviceView");
    EXPECT_TRUE(map->testAll(InitializeDiskSheet::AreaBits));
    const struct {
        DiskArea chosen;
        DiskArea written;
    } rows[] = {{{2048, 16777219}, {2048, 16777219}}, {{100, 16777219}, {1024, 16777219}},
                {{4096, sectors}, {4096, sectors - 4096}}};
    for (const auto& row : rows) {
        map->setSelectedRange(row.chosen);
        page->writeOptions();
        EXPECT_EQ(options->initializeDisk.partitionStart, row.written.start) << row.chosen.start;
        EXPECT_EQ(options->initializeDisk.partitionSize, row.written.count) << row.chosen.start;
    }
    map->setSelectedRange({2048, 16777219});
    PageTest::keepShot(*page, QStringLiteral("one-volume"));
    all->setChecked(true);
    EXPECT_FALSE(map->testAny(InitializeDiskSheet::AreaBits));
    page->writeOptions();
    EXPECT_EQ(options->initializeDisk.partitionStart, 0u);
    EXPECT_EQ(options->initializeDisk.partitionSize, DiskArea::Open);
    // Read back, the whole disk checks the box again.
    makePage(disk);
    options->initializeDisk.partitionStart = 0;
    options->initializeDisk.partitionSize = DiskArea::Open;
    page->readOptions();
    EXPECT_TRUE(child<QCheckBox>("chkUseAllSpace")->isChecked());
}

// As a user: the page in the task dialog, a style picked, OK, the operation
// run; sfdisk reads the new table. OK stays refused until a style is picked.
TEST_F(InitPageFixture, TheDialogWritesThePickedTable)
{
    const struct {
        const char* name;
        QByteArray kind;
        const char* pick;
        bool clear;
        const char* label;
    } rows[] = {{"blank-mbr", "", "MBR", true, "label: dos"},
                {"blank-mbr-unchecked", "", "MBR", false, "label: dos"},
                {"dos-gpt", "label: dos\nstart=2048, size=4096\n", "GPT", false, "label: gpt"},
                {"gpt-mbr", "label: gpt\nstart=2048, size=4096\n", "MBR", true, "label: dos"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = image(QString::fromLatin1(row.name) + QStringLiteral(".img"), 8 << 20, row.kind);
        NodeDevice* disk = mount(path);
        ASSERT_NE(disk, nullptr);
        auto* run = new Options(Operation::Initialize, disk);
        PageTest::dialogScript() = [&](FeatureTaskDlg& dialog) {
            auto* shown = dialog.findChild<InitializeDiskSheet*>();
            EXPECT_TRUE(shown);
            if (!shown)
                return 0;
            QPushButton* ok = dialog.buttonBox()->button(QDialogButtonBox::Ok);
            EXPECT_FALSE(ok->isEnabled());
            shown->findChild<QRadioButton*>(QStringLiteral("rbPartStyle_") + QLatin1String(row.pick))->setChecked(true);
            EXPECT_TRUE(ok->isEnabled());
            shown->findChild<QCheckBox*>(QStringLiteral("chkClearPrimary"))->setChecked(row.clear);
            PageTest::keepShot(dialog, QString::fromLatin1(row.name));
            dialog.accept();
            return dialog.result();
        };
        ASSERT_EQ(run->execTaskDialog(FeatureSheetAttr(0x4004)), 1);
        EXPECT_EQ(run->initializeDisk.style, QLatin1String(row.pick) == QLatin1String("GPT") ? 3 : 2);
        EXPECT_EQ(run->initializeDisk.clearTable, row.clear);
        EXPECT_FALSE(run->perform(nullptr));
        EXPECT_EQ(run->initializeDisk.result(), 0x01) << run->initializeDisk.message().toStdString();
        delete run;
        const QString dump = NodeTest::run(QStringLiteral("sfdisk"), {QStringLiteral("-d"), path});
        EXPECT_TRUE(dump.contains(QLatin1String(row.label))) << dump.toStdString();
    }
}

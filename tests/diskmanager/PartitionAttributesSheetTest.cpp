// The partition-attributes page over FAT partitions of sfdisk images: what
// it offers on which disk (no drive letters here, the label of the volume,
// the active mark on MBR disks only), the labels it refuses, how it follows the create page, its
// summary, and the road through the task dialog: the mark set or taken off
// as shown, read back with sfdisk, and a task that changed nothing ending
// skipped.

#include "../processing/PageTestSupport.h"
#include "../processing/TaskQueueTestSupport.h"

#include "PartitionAttributesSheet.h"
#include "ProcessingResources.h"
#include "SettingsXml.h"
#include "processing/diskmanager/DiskManagerOptions.h"
#include "tasks/FeatureTaskDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <functional>
#include <gtest/gtest.h>

using DiskManager::Options;
using DiskManager::PartitionAttributesSheet;
namespace Operation = DiskManager::Operation;

namespace {

constexpr quint16 kDialogWord = SheetAttr::TaskDialog | SheetAttr::HeaderDescription;
const QByteArray kDos = "label: dos\nstart=2048, size=30720, type=6\n";
const QByteArray kDosActive = "label: dos\nstart=2048, size=30720, type=6, bootable\n";
const QByteArray kGpt = "label: gpt\nstart=2048, size=30720, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n";

QString Tool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Stands for the create page: the only page keyed "create" in the dialog.
class CreatePage : public FeatureSheet {
public:
    CreatePage() : FeatureSheet(0) {}
    QString key() const override { return QStringLiteral("create"); }
    quint32 completeStatus(QString&) override { return status; }
    quint32 status = WidgetStatus::Enabled;
};

struct AttributesFixture : NodeTest::RootFixture {
    std::unique_ptr<Options> options;
    std::unique_ptr<PartitionAttributesSheet> page;

    void SetUp() override
    {
        RootFixture::SetUp();
        TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
        TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
        TOOLKIT_REQUIRE_TOOL("blkid", "util-linux");
        registerProcessingResources();
        SettingsXmlElement processing = SettingsXml::instance()->root().child(QStringLiteral("processing"));
        if (processing.isNull())
            processing = SettingsXml::instance()->root().appendChild(QStringLiteral("processing"));
        SettingsXmlElement element = processing.child(QStringLiteral("disk-management"));
        if (element.isNull())
            element = processing.appendChild(QStringLiteral("disk-management"));
        element.removeChildren(QStringLiteral("backup"));
        element.removeChildren(QStringLiteral("path"));
        element.appendChild(QStringLiteral("path")).setText(dir.filePath(QStringLiteral("backups")) + QLatin1Char('/'));
        element.writeAttribute(QStringLiteral("active"), false);
        ProcessingTest::boxes().answer = QMessageBox::Ok;
        Options::setSheetFactory([](const QString& name, Options& o, quint16 attributes) -> FeatureSheet* {
            if (name == QLatin1String("DiskManager::PartitionAttributesSheet"))
                return new PartitionAttributesSheet(o, attributes);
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
    // A 64 MiB disk with one 15 MiB FAT volume labelled OLD at sector 2048.
    QString image(const QString& name, const QByteArray& script)
    {
        const QString path = NodeTest::sparseFile(dir, name, 64 << 20);
        NodeTest::run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), path}, script);
        NodeTest::run(QStringLiteral("mkfs.fat"), {QStringLiteral("-n"), QStringLiteral("OLD"),
                                                   QStringLiteral("--offset=2048"), path, QStringLiteral("15360")});
        return path;
    }
    NodePartition* partitionAt(NodeDevice* disk, quint64 first)
    {
        NodeCoreList parts;
        disk->collectPartitions(parts, 0xe);
        for (NodeCore* node : parts) {
            auto* part = dynamic_cast<NodePartition*>(node);
            if (part && part->startSector() == first && !part->isPartitionKind(PartitionKind::Unallocated))
                return part;
        }
        return nullptr;
    }
    void makePage(quint64 operation, NodeCore* context)
    {
        page.reset();
        options.reset(new Options(operation, context));
        page.reset(new PartitionAttributesSheet(*options, kDialogWord));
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
    static QString label(const QString& path)
    {
        return Tool(QStringLiteral("blkid"), {QStringLiteral("-p"), QStringLiteral("-s"), QStringLiteral("LABEL"),
                                              QStringLiteral("-O"), QStringLiteral("1048576"), path})
            .simplified();
    }
};

} // namespace

// What the page offers per disk and operation: drive letters never (this
// system has none), the label of the volume there is, the active mark on
// MBR disks only; each control it cannot apply is disabled and says why.
// The page itself blocks nothing while nothing is changed.
TEST_F(AttributesFixture, ControlsSayWhatThisSystemCannotDo)
{
    const struct {
        const char* name;
        QByteArray script;
        bool create;
        bool activeEnabled;
        bool activeChecked;
    } rows[] = {{"dos", kDos, false, true, false},
                {"dos-active", kDosActive, false, true, true},
                {"gpt", kGpt, false, false, false},
                {"dos-create", kDos, true, true, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        NodeDevice* disk = mount(image(QString::fromLatin1(row.name) + QStringLiteral(".img"), row.script));
        ASSERT_NE(disk, nullptr);
        NodeCore* context = row.create ? static_cast<NodeCore*>(disk) : partitionAt(disk, 2048);
        ASSERT_NE(context, nullptr);
        makePage(row.create ? Operation::Create : Operation::Attributes, context);
        for (const char* name : {"rbDriveLetterNotAssign", "rbDriveLetterAssign", "cboDriveLetter"}) {
            auto* control = child<QWidget>(name);
            EXPECT_FALSE(control->isEnabled()) << name;
            EXPECT_EQ(control->toolTip(), PartitionAttributesSheet::noLettersReason()) << name;
        }
        EXPECT_TRUE(child<QRadioButton>("rbDriveLetterNotAssign")->isChecked());
        // The label of a FAT volume is set; a partition still to be made gets
        // one only from the format page, which this dialog lacks.
        auto* text = child<QLineEdit>("txtVolumeLabel");
        EXPECT_EQ(text->isEnabled(), !row.create);
        EXPECT_EQ(text->toolTip().isEmpty(), !row.create) << text->toolTip().toStdString();
        if (row.create) {
            EXPECT_TRUE(text->toolTip().contains(QLatin1String("when it is formatted"))) << text->toolTip().toStdString();
        }
        EXPECT_EQ(text->text(), row.create ? QString() : QStringLiteral("OLD"));
        auto* active = child<QCheckBox>("chkSetActive");
        EXPECT_EQ(active->isEnabled(), row.activeEnabled);
        EXPECT_EQ(active->isChecked(), row.activeChecked);
        EXPECT_EQ(active->toolTip().isEmpty(), row.activeEnabled);
        QString message;
        EXPECT_EQ(page->completeStatus(message) & WidgetStatus::MessageBits, 0u);
        EXPECT_TRUE(message.isEmpty());
        // Nothing the page cannot apply reaches the jobs.
        page->writeOptions();
        EXPECT_FALSE(options->volumeLabel.use);
        EXPECT_FALSE(options->volumeLetter.use);
        EXPECT_EQ(options->volumeLetter.letter, 255);
    }
}

// In the create operation the page follows the create page's status: an
// error there disables it and takes it out of use, and its summary says so.
TEST_F(AttributesFixture, FollowsTheCreatePage)
{
    NodeDevice* disk = mount(image(QStringLiteral("create.img"), kDos));
    ASSERT_NE(disk, nullptr);
    makePage(Operation::Create, disk);
    CreatePage create;
    const struct {
        quint32 createStatus;
        bool enabled;
        bool inUse;
    } rows[] = {{WidgetStatus::Enabled | WidgetStatus::Ok, true, true},
                {WidgetStatus::Enabled | WidgetStatus::Error, false, false},
                {WidgetStatus::Enabled | WidgetStatus::SwitchedOff | WidgetStatus::Warning, true, false},
                {WidgetStatus::Enabled | WidgetStatus::Warning, true, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.createStatus);
        create.status = row.createStatus;
        page->updateControls(&create);
        QString message;
        const quint32 status = page->completeStatus(message);
        EXPECT_EQ(page->isEnabled(), row.enabled);
        EXPECT_EQ(bool(status & WidgetStatus::Enabled), row.enabled);
        EXPECT_EQ(!(status & WidgetStatus::SwitchedOff), row.inUse);
        // A change of its own keeps what the create page decided.
        page->updateControls(page.get());
        EXPECT_EQ(page->isEnabled(), row.enabled);
        PropertyItem root;
        PropertyItem* item = page->fillProperties(&root);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->title, "Partition Attributes");
        EXPECT_EQ(item->value, row.inUse ? "Yes" : "No");
        EXPECT_EQ(item->childCount(), row.inUse ? 3 : 0);
        // A disabled page marks nothing active.
        child<QCheckBox>("chkSetActive")->setChecked(true);
        page->writeOptions();
        EXPECT_EQ(options->activePartition.use, row.enabled);
    }
    // The summary of a page in use.
    create.status = WidgetStatus::Enabled;
    page->updateControls(&create);
    PropertyItem root;
    PropertyItem* item = page->fillProperties(&root);
    ASSERT_EQ(item->childCount(), 3);
    const QStringList rows2{item->child(0)->title + '=' + item->child(0)->value,
                            item->child(1)->title + '=' + item->child(1)->value,
                            item->child(2)->title + '=' + item->child(2)->value};
    EXPECT_EQ(rows2, (QStringList{"Volume label=None", "Volume Letter=None", "Set Active=Yes"}));
}

// As a user: the page in the task dialog, the box set as wanted, OK, the
// operation run. The disk then shows what the page showed: sfdisk reads the
// mark back, the label is untouched, and a task that had nothing to change
// ends skipped, never done.
TEST_F(AttributesFixture, TheDialogAppliesWhatThePageShows)
{
    const struct {
        const char* name;
        QByteArray script;
        bool check;
        quint8 result;
        const char* message;
        bool bootable;
    } rows[] = {{"mark", kDos, true, 0x01, "", true},
                {"unmark", kDosActive, false, 0x01, "", false},
                {"keep-active", kDosActive, true, 0x20, "Nothing has been changed", true},
                {"keep-plain", kDos, false, 0x20, "Nothing has been changed", false},
                {"gpt", kGpt, true, 0x20, "Nothing has been changed", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = image(QString::fromLatin1(row.name) + QStringLiteral(".img"), row.script);
        NodeDevice* disk = mount(path);
        ASSERT_NE(disk, nullptr);
        NodePartition* part = partitionAt(disk, 2048);
        ASSERT_NE(part, nullptr);
        auto* run = new Options(Operation::Attributes, part);
        PageTest::dialogScript() = [&](FeatureTaskDlg& dialog) {
            auto* shown = dialog.findChild<PartitionAttributesSheet*>();
            EXPECT_TRUE(shown);
            if (!shown)
                return 0;
            shown->findChild<QCheckBox*>(QStringLiteral("chkSetActive"))->setChecked(row.check);
            PageTest::keepShot(dialog, QString::fromLatin1(row.name));
            dialog.accept();
            return dialog.result();
        };
        ASSERT_EQ(run->execTaskDialog(FeatureSheetAttr(0x4004)), 1);
        EXPECT_FALSE(run->perform(nullptr));
        EXPECT_EQ(run->result(), row.result) << run->message().toStdString();
        EXPECT_TRUE(run->message().contains(QLatin1String(row.message))) << run->message().toStdString();
        EXPECT_FALSE(run->volumeLabel.use);
        delete run;
        const QString dump = Tool(QStringLiteral("sfdisk"), {QStringLiteral("-d"), path});
        EXPECT_EQ(dump.contains(QLatin1String("bootable")), row.bootable) << dump.toStdString();
        EXPECT_TRUE(label(path).endsWith(QLatin1String("LABEL=\"OLD\""))) << label(path).toStdString();
    }
}

// A label FAT cannot keep is refused on the page, naming the characters, as
// mkfs.fat -n refuses it; OK stays blocked. A label only read back blocks nothing.
TEST_F(AttributesFixture, RefusesALabelFatCannotKeep)
{
    NodeDevice* disk = mount(image(QStringLiteral("refuse.img"), kDos));
    ASSERT_NE(disk, nullptr);
    makePage(Operation::Attributes, partitionAt(disk, 2048));
    const struct {
        QString text;
        const char* says;   // empty: accepted
    } rows[] = {
        {QStringLiteral("OLD"), ""},
        {QStringLiteral("a;b=c"), "\";\", \"=\""},
        {QString::fromUtf8("gr\xc3\xb6\xc3\x9f" "e"), "it takes only the letters"},
        {QStringLiteral("TWELVE CHARS"), "at most 11"},
        {QStringLiteral(" lead"), "begin with a space"},
        {QStringLiteral("new name"), ""},
        {QString(), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        child<QLineEdit>("txtVolumeLabel")->setText(row.text);
        QString message;
        const quint32 status = page->completeStatus(message);
        EXPECT_EQ(bool(status & WidgetStatus::Error), *row.says != 0) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(row.says).toHtmlEscaped())) << message.toStdString();
    }
}

// As a user: a new label typed into the page, OK, the operation run; blkid
// reads the label back (FAT keeps it in upper case), fsck.fat finds nothing
// wrong, and an emptied box takes the label away.
TEST_F(AttributesFixture, TheDialogWritesTheLabel)
{
    TOOLKIT_REQUIRE_TOOL("fsck.fat", "dosfstools");
    const struct {
        const char* name;
        QString text;
        const char* blkid;
    } rows[] = {{"relabel", QStringLiteral("Data 1"), "LABEL=\"DATA 1\""}, {"clear", QString(), ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = image(QString::fromLatin1(row.name) + QStringLiteral(".img"), kDos);
        NodeDevice* disk = mount(path);
        ASSERT_NE(disk, nullptr);
        NodePartition* part = partitionAt(disk, 2048);
        ASSERT_NE(part, nullptr);
        auto* run = new Options(Operation::Attributes, part);
        PageTest::dialogScript() = [&](FeatureTaskDlg& dialog) {
            auto* shown = dialog.findChild<PartitionAttributesSheet*>();
            EXPECT_TRUE(shown);
            if (!shown)
                return 0;
            auto* text = shown->findChild<QLineEdit*>(QStringLiteral("txtVolumeLabel"));
            EXPECT_TRUE(text->isEnabled());
            text->setText(row.text);
            PageTest::keepShot(dialog, QString::fromLatin1(row.name));
            dialog.accept();
            return dialog.result();
        };
        ASSERT_EQ(run->execTaskDialog(FeatureSheetAttr(0x4004)), 1);
        EXPECT_FALSE(run->perform(nullptr));
        EXPECT_EQ(run->result(), 0x01) << run->message().toStdString();
        EXPECT_TRUE(run->volumeLabel.use);
        delete run;
        EXPECT_EQ(label(path), QString::fromLatin1(row.blkid).isEmpty() ? QStringLiteral("")
                                                                       : path + QStringLiteral(": ") + QString::fromLatin1(row.blkid))
            << label(path).toStdString();
        const QString part1 = dir.filePath(QString::fromLatin1(row.name) + QStringLiteral("-part.img"));
        NodeTest::run(QStringLiteral("dd"), {"if=" + path, "of=" + part1, "bs=1M", "skip=1", "count=15", "status=none"});
        QProcess fsck;
        fsck.start(QStringLiteral("fsck.fat"), {QStringLiteral("-n"), part1});
        ASSERT_TRUE(fsck.waitForFinished(30000));
        const QString out = QString::fromUtf8(fsck.readAll());
        EXPECT_EQ(fsck.exitCode(), 0) << out.toStdString();
        EXPECT_FALSE(out.contains(QLatin1String("not valid"))) << out.toStdString();
    }
}

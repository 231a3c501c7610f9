// The create and format pages as the program makes them for creating a
// partition: the format page's lists follow the area typed on the create
// page, the label step follows the file system chosen there, and OK creates,
// formats and labels the partition through the task queue; sfdisk, fsck.fat
// and blkid check the image.

#include "../../processing/PageTestSupport.h"
#include "../../processing/TaskQueueTestSupport.h"

#include "DiskManagerSheets.h"
#include "FormatPartitionSheet.h"
#include "NodePartition.h"
#include "ProcessingResources.h"
#include "PartitionAttributesSheet.h"
#include "diskmanager/CreatePartitionSheet.h"
#include "diskmanager/DiskManagerOptions.h"
#include "tasks/FeatureTaskDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using DiskManager::Options;

namespace {

// Runs the create and format pages as one dialog, then the task they fill, and lets outside
// programs judge the resulting image. The fixture prepares the settings, the message box answer
// and the sheets before the test installs a dialog script. That script edits the pages from inside
// the running dialog; accepting it leaves the choices in the task, which the queue then performs.
// Tool runs a program to its end and returns its output and errors as one text, so a failed check
// can print what the program said.
QString Tool(const QString& program, const QStringList& arguments, int* code = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(60000);
    // The exit code means nothing after a crash, so a crash is given as -1 and cannot pass for 0.
    if (code)
        *code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll());
}

struct CreateFormatFixture : TaskQueueTest::QueueFixture {
    void SetUp() override
    {
        QueueFixture::SetUp();
        TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
        TOOLKIT_REQUIRE_TOOL("fsck.fat", "dosfstools");
        TOOLKIT_REQUIRE_TOOL("blkid", "util-linux");
        registerProcessingResources();
        ProcessingTest::boxes().answer = QMessageBox::Ok;
        SettingsXmlElement processing = SettingsXml::instance()->root().child(QStringLiteral("processing"));
        if (processing.isNull())
            processing = SettingsXml::instance()->root().appendChild(QStringLiteral("processing"));
        SettingsXmlElement element = processing.child(QStringLiteral("disk-management"));
        if (element.isNull())
            element = processing.appendChild(QStringLiteral("disk-management"));
        // An earlier path entry is dropped first, leaving the one under the test's own directory.
        element.removeChildren(QStringLiteral("path"));
        element.appendChild(QStringLiteral("path")).setText(dir.filePath(QStringLiteral("backups")) + QLatin1Char('/'));
        Ondrel::installDiskManagerSheets();
        PageTest::beginDialogScript();
    }
    void TearDown() override
    {
        PageTest::endDialogScript();
        // The factory is set on the class and not on a task, so it would outlast this test if it
        // stayed.
        Options::setSheetFactory(nullptr);
        QueueFixture::TearDown();
    }
};

} // namespace

TEST_F(CreateFormatFixture, CreatesAndFormatsWhatThePagesShow)
{
    const QString path = NodeTest::sparseFile(dir, QStringLiteral("create.img"), 64 << 20);
    // The first partition takes sectors 2048 to 10239 of the image's 131072. The new one, 12288 to
    // 52287, therefore lies wholly in free space. The table is written before mounting, so the
    // device is read with it in place.
    NodeTest::run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), path},
                  "label: dos\nstart=2048, size=8192, type=83\n");
    NodeDevice* device = mount(path);
    ASSERT_NE(device, nullptr);
    auto* task = new Options(DiskManager::Operation::Create, device);
    // The script runs inside execTaskDialog below. It returns a value, so ASSERT macros, which
    // return void, cannot be used in it; a missing page returns 0 instead, and the check for 1
    // then fails.
    PageTest::dialogScript() = [&](FeatureTaskDlg& dialog) {
        auto* create = dialog.findChild<DiskManager::CreatePartitionSheet*>();
        auto* format = dialog.findChild<DiskManager::FormatPartitionSheet*>();
        EXPECT_TRUE(create && format);
        if (!create || !format)
            return 0;
        create->findChild<QCheckBox*>(QStringLiteral("chkUseSectors"))->setChecked(true);
        auto* offset = create->findChild<QLineEdit*>(QStringLiteral("txtOffset"));
        auto* size = create->findChild<QLineEdit*>(QStringLiteral("txtSize"));
        offset->setText(QStringLiteral("12288"));
        // Setting the text from code does not emit editingFinished, so it is emitted by hand, as
        // when a user leaves the field.
        emit offset->editingFinished();
        size->setText(QStringLiteral("40000"));
        emit size->editingFinished();
        format->findChild<QGroupBox*>(QStringLiteral("groupDefault"))->setChecked(true);
        // The format page counts from the start of the new partition, hence 0 and not 12288.
        EXPECT_EQ(format->area(), DiskArea(0, 40000));
        // 40000 sectors: FAT16 but no FAT32.
        auto* systems = format->findChild<QComboBox*>(QStringLiteral("cboFileSystem"));
        EXPECT_GE(systems->findData(FsFat), 0);
        EXPECT_LT(systems->findData(FsFat32), 0);
        systems->setCurrentIndex(systems->findData(FsFat));
        EXPECT_TRUE(dialog.buttonBox()->button(QDialogButtonBox::Ok)->isEnabled());
        // The label step: the new FAT volume's label, refused while it holds
        // a character FAT cannot keep.
        auto* attributes = dialog.findChild<DiskManager::PartitionAttributesSheet*>();
        EXPECT_TRUE(attributes);
        if (!attributes)
            return 0;
        auto* label = attributes->findChild<QLineEdit*>(QStringLiteral("txtVolumeLabel"));
        EXPECT_TRUE(label->isEnabled()) << label->toolTip().toStdString();
        label->setText(QStringLiteral("made.here"));
        // QLineEdit emits textEdited for typing only, not for setText.
        emit label->textEdited(label->text());
        EXPECT_FALSE(dialog.buttonBox()->button(QDialogButtonBox::Ok)->isEnabled());
        label->setText(QStringLiteral("Made Here"));
        emit label->textEdited(label->text());
        EXPECT_TRUE(dialog.buttonBox()->button(QDialogButtonBox::Ok)->isEnabled());
        dialog.accept();
        return dialog.result();
    };
    ASSERT_EQ(task->execTaskDialog(FeatureSheetAttr(0x4004)), 1);
    EXPECT_TRUE(task->formatVolume.use);
    EXPECT_EQ(task->createPartition.sectorCount, 40000u);
    // Counted before the task starts, so that one ending early is still noticed by the wait.
    const int ended = recorder->tasks.size();
    ASSERT_TRUE(task->perform(kernel.get())) << task->message().toStdString();
    ASSERT_TRUE(settle([&] { return recorder->tasks.size() > ended; }));
    const QString dump = Tool(QStringLiteral("sfdisk"), {QStringLiteral("-d"), path});
    // Type 4 is the MBR code for FAT16 below 65536 sectors. The dump pads its numbers, which
    // simplified() reduces to single spaces.
    EXPECT_TRUE(dump.simplified().contains(QLatin1String("start= 12288, size= 40000, type=4"))) << dump.toStdString();
    const QString volume = dir.filePath(QStringLiteral("create.vol"));
    // The checkers expect the volume at the start of a file, so the partition is cut out: 12288
    // sectors of 512 bytes skipped, 40000 copied.
    Tool(QStringLiteral("dd"), {QStringLiteral("if=") + path, QStringLiteral("of=") + volume, QStringLiteral("bs=512"),
                                QStringLiteral("skip=12288"), QStringLiteral("count=40000")});
    int code = -1;
    // With -n the check changes nothing in the copy.
    const QString checked = Tool(QStringLiteral("fsck.fat"), {QStringLiteral("-n"), volume}, &code);
    EXPECT_EQ(code, 0) << checked.toStdString();
    EXPECT_FALSE(checked.contains(QLatin1String("not valid"))) << checked.toStdString();
    EXPECT_TRUE(task->volumeLabel.isResult(0x01)) << task->volumeLabel.message().toStdString();
    const QString blkid = Tool(QStringLiteral("blkid"), {QStringLiteral("-p"), QStringLiteral("-s"), QStringLiteral("LABEL"),
                                                         QStringLiteral("-o"), QStringLiteral("value"), volume});
    // The label typed in mixed case comes back in capitals, as FAT keeps it.
    EXPECT_EQ(blkid.trimmed(), QStringLiteral("MADE HERE"));
}

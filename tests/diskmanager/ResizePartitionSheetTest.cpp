// The resize page: sizes kept in whole sectors, a typed size raised or
// lowered to what the bar allows, the field in step with the bar, the radio
// buttons and drags; and over real images, the page's smallest size against
// ntfsresize, NTFS volumes shrunk and grown from the task dialog through the
// task queue and checked by ntfsresize, and a FAT volume the page refuses.

#include "../processing/PageTestSupport.h"
#include "../processing/TaskQueueTestSupport.h"

#include "NodeDrive.h"
#include "NodePartition.h"
#include "ProcessingResources.h"
#include "TextFunctions.h"
#include "diskmanager/DiskManagerOptions.h"
#include "diskmanager/PartitionResizerCtrl.h"
#include "diskmanager/ResizePartitionSheet.h"
#include "tasks/FeatureTaskDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <gtest/gtest.h>

using DiskManager::ResizePartitionSheet;
namespace Operation = DiskManager::Operation;

namespace {

// The largest 64-bit value, passed in as a size and as a typed number so that the conversions are
// tried where a plain multiplication would wrap.
constexpr quint64 AllOnes = ~quint64(0);
constexpr quint16 kDialogWord = SheetAttr::TaskDialog | SheetAttr::HeaderDescription;

// Looks a widget up by its object name. A missing one is reported by name and null is still
// returned, because an ASSERT_ macro can only be used in a function that returns void.
template <typename T>
T* child(QWidget* page, const char* name)
{
    T* found = page->findChild<T*>(QLatin1String(name));
    EXPECT_TRUE(found) << name;
    return found;
}

TEST(ResizePartitionSheetUnits, WholeSectorsBothWays)
{
    // A mebibyte figure is the size in bytes divided by 1,048,576, rounded down: 3000 sectors of
    // 512 are 1,536,000 bytes and show as 1, while 2047 sectors fall 512 bytes short and show as
    // 0. In the last row sectors times 512 no longer fits 64 bits, so the expected value comes
    // from dividing by 2048 sectors per MiB, a shift by 11.
    const struct {
        quint64 sectors;
        quint32 sectorSize;
        bool inSectors;
        quint64 shown;
    } toField[] = {
        {16777219, 512, true, 16777219}, // past a float's whole numbers
        {2048, 512, false, 1},           {3000, 512, false, 1},   {2047, 512, false, 0},
        {256, 4096, false, 1},           {AllOnes, 512, false, AllOnes >> 11},
    };
    for (const auto& c : toField)
        EXPECT_EQ(ResizePartitionSheet::toDisplay(c.sectors, c.sectorSize, c.inSectors), c.shown) << c.sectors;
    // The way back multiplies: 1 MiB is 2048 sectors of 512 bytes or 256 of 4096. AllOnes
    // mebibytes would need 2048 times the largest value, so the result has to stop at that value
    // and not wrap round to a small size.
    const struct {
        quint64 typed;
        quint32 sectorSize;
        bool inSectors;
        quint64 sectors;
    } fromField[] = {
        {1, 512, false, 2048}, {1, 4096, false, 256}, {16777219, 512, true, 16777219}, {AllOnes, 512, false, AllOnes},
    };
    for (const auto& c : fromField)
        EXPECT_EQ(ResizePartitionSheet::fromDisplay(c.typed, c.sectorSize, c.inSectors), c.sectors) << c.typed;
}

// A page over no partition, given limits as the writer would report them:
// the bar and the page then follow the same rules as over a real one.
struct LimitsPage {
    // Declared before the page, which keeps working on these options: they are built first and
    // destroyed last, and writeOptions puts its result here for the test to read.
    DiskManager::Options options{nullptr, nullptr, Operation::Resize};
    ResizePartitionSheet page{options, kDialogWord};

    // The limits go in after readOptions, so nothing read from the empty options can replace them.
    // The page is then sized, shown and given a round of events before updateControls, so the bar
    // already has its laid-out width when sizes are turned into positions.
    LimitsPage(quint64 original, quint64 smallest, quint64 largest)
    {
        page.readOptions();
        page.setLimits(original, smallest, largest);
        page.resize(800, 400);
        page.show();
        QCoreApplication::processEvents();
        page.updateControls(nullptr);
    }
    QLineEdit* field() { return child<QLineEdit>(&page, "txtSize"); }
    // The widget is only the view; the size and the handle belong to the item inside it, so the
    // tests ask the item.
    PartitionResizeItem* bar() { return child<PartitionResizerCtrl>(&page, "widgetPartitionResize")->item(); }
    // Selecting everything first makes the keys replace the old text. Keys are sent one by one,
    // unlike setText, so the validator applies and the page reacts to each number on the way:
    // "123457" passes through 1, 12 and 123 first.
    void type(const QString& text)
    {
        field()->setFocus();
        field()->selectAll();
        QTest::keyClicks(field(), text);
    }
};

// The page side of the drag and clamp rules, one step after another on one page.
TEST(ResizePartitionSheetClamp, FieldBarAndSizeStayInStep)
{
    // Original size 100,000 sectors, smallest 40,000, largest 300,001. The odd largest matters:
    // the page and its label report it as it is, while the bar stops at 300,000, and the steps
    // below tell the two apart.
    LimitsPage p(100000, 40000, 300001);
    ResizePartitionSheet& page = p.page;
    EXPECT_EQ(page.minimumSize(), 40000u);
    EXPECT_EQ(page.maximumSize(), 300001u);
    auto* sectors = child<QCheckBox>(&page, "chkUseSectors");
    ASSERT_TRUE(sectors->isChecked()) << "the options measure in sectors when built";
    // The available figure is the largest less the original, 300,001 - 100,000 = 200,001. The
    // ampersand is Qt's mnemonic mark and is part of what text() returns.
    EXPECT_EQ(child<QLabel>(&page, "lblUpsizeMax")->text(),
              "&Up-size (extend) partition from 100,000 sectors to maximum size 300,001 sectors using available "
              "200,001 sectors of unallocated space.");
    EXPECT_EQ(page.sizeText(2048), "2,048 sectors");
    sectors->setChecked(false);
    EXPECT_EQ(page.sizeText(2048), QStringLiteral("%1 [%2]").arg(formatByteSize(1 << 20), formatBytes(1 << 20)));
    // 100,000 sectors of 512 bytes are 51,200,000 bytes, about 48.8 MiB.
    EXPECT_EQ(child<QLineEdit>(&page, "txtSize")->text(), "48") << "100,000 sectors in MiB, rounded down";
    // Back to sectors, since the first rows of the table give the field's text in that unit.
    sectors->setChecked(true);
    // The rows run in order on one page and lean on each other: Custom keeps 40000 only because
    // Down-size came before, and the refused digit is appended to the 300001 typed in the row
    // above. The expected size is in sectors whatever the unit, while the expected text is in the
    // unit of the moment. Going to mebibytes and back must give 123457 again; a size rebuilt from
    // the shown 60 would be 60 * 2048 = 122,880.
    const struct {
        const char* what;
        std::function<void()> act;
        quint64 size;
        const char* field;
        bool custom;
    } steps[] = {
        {"Up-size: the bar's largest, one below the label's", [&] { child<QRadioButton>(&page, "rbResizeMax")->click(); },
         300000, "300000", false},
        {"Down-size: the smallest", [&] { child<QRadioButton>(&page, "rbResizeMin")->click(); }, 40000, "40000", false},
        {"Custom keeps the last size", [&] { child<QRadioButton>(&page, "rbResizeCustom")->click(); }, 40000, "40000",
         true},
        {"typed below the smallest: raised, the text as typed", [&] { p.type("39999"); }, 40000, "39999", true},
        {"editing ends: the field shows the smallest", [&] { emit p.field()->editingFinished(); }, 40000, "40000",
         true},
        {"one digit on the way is raised too", [&] { p.type("5"); }, 40000, "5", true},
        {"typed within the limits", [&] { p.type("123457"); }, 123457, "123457", true},
        {"the label's largest: the bar's largest", [&] { p.type("300001"); }, 300000, "300001", true},
        {"a digit past the largest is refused", [&] { QTest::keyClicks(p.field(), "1"); }, 300000, "300001", true},
        {"back to a size within", [&] { p.type("123457"); }, 123457, "123457", true},
        {"mebibytes: the same sectors, rounded down in the field", [&] { sectors->setChecked(false); }, 123457, "60",
         true},
        {"sectors again: nothing lost to the unit", [&] { sectors->setChecked(true); }, 123457, "123457", true},
        {"1 MiB typed is 2,048 sectors, raised to the smallest",
         [&] {
             // The unit has to change before the key is sent, so that the 1 is read as mebibytes.
             // The box stays off afterwards, and the next row relies on it: 100 MiB is 100 * 2048
             // = 204,800 sectors.
             sectors->setChecked(false);
             p.type("1");
         },
         40000, "1", true},
        {"100 MiB typed", [&] { p.type("100"); }, 204800, "100", true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(page.newSize(), step.size);
        EXPECT_EQ(p.bar()->currentSize(), step.size) << "the bar shows the page's size";
        // Text and size may differ while typing: after "39999" the size is already 40000 but the
        // field is left alone until editing ends. Rewriting it at each key would make it
        // impossible to type a longer number digit by digit.
        EXPECT_EQ(p.field()->text(), QLatin1String(step.field));
        EXPECT_EQ(child<QRadioButton>(&page, "rbResizeCustom")->isChecked(), step.custom);
    }
    // What OK hands to the job.
    page.writeOptions();
    // The last row's 100 MiB in sectors. The unit is handed over as well, and the last two rows
    // left the sectors box off.
    EXPECT_EQ(p.options.resizePartition.newSize, 204800);
    EXPECT_FALSE(p.options.useSectors);

    // The defaults: no choice, the bar and the field back at the original size.
    page.resetDefaults();
    // Clicking exclusive radio buttons never gets back to a state with none checked, so the reset
    // has to clear them itself.
    for (const char* name : {"rbResizeMax", "rbResizeMin", "rbResizeCustom"})
        EXPECT_FALSE(child<QRadioButton>(&page, name)->isChecked()) << name;
    EXPECT_EQ(page.newSize(), 100000u);
    EXPECT_EQ(p.bar()->currentSize(), 100000u);
}

// Every step of a drag checks Custom and puts the bar's size in the field.
TEST(ResizePartitionSheetClamp, DraggingTheBarFillsTheField)
{
    LimitsPage p(100000, 40000, 300001);
    auto* ctrl = child<PartitionResizerCtrl>(&p.page, "widgetPartitionResize");
    // Created before the press so that it counts the signals of the whole drag.
    QSignalSpy changed(&p.page, &FeatureSheet::completeChanged);
    // The handle's place in scene coordinates before the drag. Its height is kept for each move,
    // so only x changes.
    const QRectF handle = p.bar()->handleRect();
    const qreal y = handle.center().y();
    // A move within a drag has to carry the held button in its buttons state, while its own button
    // is none, so the event is built by hand. It goes to the viewport, which is where a graphics
    // view takes its mouse events, and the scene position is mapped to that widget's coordinates
    // first.
    const auto move = [&](qreal x) {
        const QPoint point = ctrl->mapFromScene(QPointF(x, y));
        QMouseEvent event(QEvent::MouseMove, point, ctrl->viewport()->mapToGlobal(point), Qt::NoButton,
                          Qt::LeftButton, {});
        QApplication::sendEvent(ctrl->viewport(), &event);
    };
    QTest::mousePress(ctrl->viewport(), Qt::LeftButton, {}, ctrl->mapFromScene(handle.center()));
    // On a page 800 wide, 2 and 790 pull the handle towards the two ends, where the limits must
    // hold it, and 300 brings it back between them. Button, size and text are compared after each
    // move, not just on release.
    for (qreal x : {600.0, 2.0, 790.0, 300.0}) {
        move(x);
        EXPECT_TRUE(child<QRadioButton>(&p.page, "rbResizeCustom")->isChecked()) << x;
        EXPECT_EQ(p.page.newSize(), p.bar()->currentSize()) << x;
        EXPECT_EQ(p.field()->text(), QString::number(p.bar()->currentSize())) << x;
    }
    QTest::mouseRelease(ctrl->viewport(), Qt::LeftButton, {}, ctrl->mapFromScene(QPointF(300, y)));
    // The drag ends at 300, between the extremes it visited, so the size must lie strictly inside
    // the limits. A bar that stayed stuck at either end would fail here.
    EXPECT_GT(p.page.newSize(), p.page.minimumSize());
    EXPECT_LT(p.page.newSize(), p.page.maximumSize());
    // At least one signal for each of the four moves; more are accepted.
    EXPECT_GE(changed.count(), 4);
}

// ---- Over images, in the task dialog ----

QByteArray md5(const QString& path)
{
    // A file that cannot be opened or read gives an empty array, which differs from the hash of an
    // empty file.
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result().toHex() : QByteArray();
}

// Start and size of the first partition, as sfdisk lists it.
QPair<quint64, quint64> firstPartition(const QString& image)
{
    // Asking sfdisk keeps the check independent of the code under test. Output that is not JSON,
    // or lacks one of the keys, turns into an empty object or array at that step, so the chain
    // needs no checks in between.
    const QJsonArray parts = QJsonDocument::fromJson(NodeTest::run(QStringLiteral("sfdisk"), {QStringLiteral("-J"), image}).toUtf8())
                                 .object()
                                 .value(QStringLiteral("partitiontable"))
                                 .toObject()
                                 .value(QStringLiteral("partitions"))
                                 .toArray();
    // With no partition found the pair is zero, which cannot match the start of 2048 the test
    // expects.
    if (parts.isEmpty())
        return {0, 0};
    const QJsonObject part = parts.first().toObject();
    // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53, far above any
    // sector number on these images.
    return {quint64(part.value(QStringLiteral("start")).toDouble()), quint64(part.value(QStringLiteral("size")).toDouble())};
}

// Images with one partition, driven through the task dialog and queue. The path of the image made
// last is kept in disk, and the bytes of the file put on its NTFS volume in data, so a test can
// compare them after the resize. SetUp installs hooks that outlive a single test, and TearDown has
// to take them out again.
struct ResizeImage : TaskQueueTest::QueueFixture {
    QString disk;
    QByteArray data;

    void SetUp() override
    {
        QueueFixture::SetUp();
        registerProcessingResources();
        TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
        // The dialog asks for its pages by class name. Only the resize page is built here and null
        // is returned for another name, so the dialog holds just the page under test.
        DiskManager::Options::setSheetFactory([](const QString& name, DiskManager::Options& options, quint16 attributes) {
            return name == QLatin1String("DiskManager::ResizePartitionSheet")
                       ? static_cast<FeatureSheet*>(new ResizePartitionSheet(options, attributes))
                       : nullptr;
        });
        PageTest::beginDialogScript();
        // The final result box is not asked for here.
        ProcessingTest::boxes().answer = QMessageBox::Ok;
        // Points the backup folder at the test's own directory. The old path entries are removed
        // first so that only the new one can be found, and the text ends in a slash because it
        // names a folder.
        SettingsXmlElement element =
            SettingsXml::instance()->root().childByPath(QStringLiteral("processing/disk-management"));
        if (!element.isNull()) {
            element.removeChildren(QStringLiteral("path"));
            element.appendChild(QStringLiteral("path")).setText(dir.filePath(QStringLiteral("backups")) + QLatin1Char('/'));
        }
    }
    void TearDown() override
    {
        // The hooks are taken out before the base fixture is torn down, so none of them is left
        // for the next test.
        PageTest::endDialogScript();
        DiskManager::Options::setSheetFactory(nullptr);
        QueueFixture::TearDown();
    }
    // 64 MiB with one partition of 40,960 sectors at 2,048 holding the
    // volume made by mkfs (given the partition's own file), free space after.
    void makeDisk(const std::function<void(const QString&)>& mkfs, const char* type, const QString& name = "disk")
    {
        // 64 MiB are 131,072 sectors. The partition ends at 2048 + 40960 = 43,008, which leaves
        // 88,064 sectors behind it to grow into.
        disk = NodeTest::sparseFile(dir, name + QStringLiteral(".img"), 64 << 20);
        NodeTest::run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), disk},
                      QStringLiteral("label: dos\nstart=2048, size=40960, type=%1\n").arg(QLatin1String(type)).toLatin1());
        // The volume is made in a file of exactly the partition's length, 40,960 sectors or 20
        // MiB, so that mkfs takes its size from the file.
        const QString part = NodeTest::sparseFile(dir, QStringLiteral("part.img"), 40960 * 512);
        mkfs(part);
        // With 512-byte blocks, seek=2048 puts the volume at the partition's first sector. Without
        // notrunc, dd would cut the image at that point and the free space behind the partition
        // would be lost. Blocks of zeros can be skipped because the new image already reads as
        // zeros there.
        NodeTest::run(QStringLiteral("dd"), {QStringLiteral("if=") + part, QStringLiteral("of=") + disk,
                                             QStringLiteral("bs=512"), QStringLiteral("seek=2048"),
                                             QStringLiteral("conv=notrunc,sparse"), QStringLiteral("status=none")});
        QFile::remove(part);
    }
    void makeNtfsDisk(const QString& name = "disk")
    {
        // Cleared because one test makes two disks; otherwise the second file would hold the bytes
        // twice. The pattern is computed unsigned because 299,999 * 7919 is above the largest
        // signed 32-bit number.
        data.clear();
        // Bytes that tell a moved or lost cluster.
        for (int i = 0; i < 300000; ++i)
            data += char((quint32(i) * 7919u) >> 3);
        const QString source = dir.filePath(QStringLiteral("data.bin"));
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();
        makeDisk(
            [&](const QString& part) {
                // The volume is made in a file that starts at its own sector 0, so mkntfs has to
                // be told the start sector, 2048, that the boot sector should record.
                NodeTest::run(QStringLiteral("mkntfs"), {QStringLiteral("-F"), QStringLiteral("-Q"), QStringLiteral("-q"),
                                                         QStringLiteral("-p"), QStringLiteral("2048"), part});
                NodeTest::run(QStringLiteral("ntfscp"), {part, source, QStringLiteral("data.bin")});
            },
            "7", name);
    }
    // The partition's own bytes, for the file-system tools.
    QString extract(quint64 first, quint64 count)
    {
        // The tools expect a volume to begin at the first byte of the file. Working on a copy also
        // keeps them from touching the image. The name is the same each time, so an extract
        // replaces the one before.
        const QString part = dir.filePath(QStringLiteral("extracted.img"));
        QFile::remove(part);
        NodeTest::run(QStringLiteral("dd"), {QStringLiteral("if=") + disk, QStringLiteral("of=") + part,
                                             QStringLiteral("bs=512"), QStringLiteral("skip=%1").arg(first),
                                             QStringLiteral("count=%1").arg(count), QStringLiteral("conv=sparse"),
                                             QStringLiteral("status=none")});
        return part;
    }
    NodePartition* partition()
    {
        NodeDevice* device = mount(disk);
        return device ? NodeTest::firstVolume(device) : nullptr;
    }
    static ResizePartitionSheet* pageOf(FeatureTaskDlg& dialog) { return dialog.findChild<ResizePartitionSheet*>(); }
    static QPushButton* okButton(FeatureTaskDlg& dialog) { return dialog.buttonBox()->button(QDialogButtonBox::Ok); }
};

// The smallest size the page offers is one ntfsresize allows too.
TEST_F(ResizeImage, SmallestSizeAgreesWithNtfsresize)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("ntfsresize", "ntfs-3g");
    makeNtfsDisk();
    // ntfsresize reports the smallest size in bytes within a sentence, and the number is picked
    // out of it. Should the wording not match, the test stops with the whole output shown.
    const QString info = NodeTest::run(QStringLiteral("ntfsresize"),
                                       {QStringLiteral("--info"), QStringLiteral("--no-progress-bar"), extract(2048, 40960)});
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("You might resize at (\\d+) bytes")).match(info);
    ASSERT_TRUE(match.hasMatch()) << info.toStdString();
    const quint64 toolSmallest = match.captured(1).toULongLong();
    NodePartition* part = partition();
    ASSERT_TRUE(part);
    DiskManager::Options options(Operation::Resize, part);
    ResizePartitionSheet page(options, kDialogWord);
    // The sizes are read straight after construction, without a call to readOptions or a dialog.
    EXPECT_EQ(page.originalSize(), part->driveNode()->sectorCount());
    // Sectors times 512 against the tool's bytes. The page may ask for more room than the tool
    // does, but not for less.
    EXPECT_GE(page.minimumSize() * 512, toolSmallest);
    // No cluster moves here, so the smallest ends after the last one in use.
    EXPECT_LT(page.minimumSize(), page.originalSize());
    EXPECT_GT(page.maximumSize(), page.originalSize()) << "free space follows the partition";
}

// Shrunk to the smallest and grown to a typed size from the dialog: the
// queued resize leaves a volume ntfsresize checks clean, with its file.
TEST_F(ResizeImage, NtfsResizedThroughThePageChecksClean)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("ntfsresize", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("ntfscat", "ntfs-3g");
    // The shrink status is compared only up to the size, which depends on how mkntfs laid the
    // volume out. The grown size is typed, so its whole text is known: 61,440 sectors, 30 MiB,
    // ending at sector 63,488 of 131,072.
    const struct {
        const char* what;
        std::function<void(ResizePartitionSheet*)> choose;
        const char* status;
    } runs[] = {
        {"shrink", [](ResizePartitionSheet* page) { child<QRadioButton>(page, "rbResizeMin")->click(); },
         "Partition (volume) will be shrink down to "},
        {"grow",
         [](ResizePartitionSheet* page) {
             auto* field = child<QLineEdit>(page, "txtSize");
             field->selectAll();
             QTest::keyClicks(field, "61440");
         },
         "Partition (volume) will be extended up to 61,440 sectors."},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        // Each run gets its own image, so growing starts from the original 40,960 sectors and not
        // from the shrunk volume.
        makeNtfsDisk(QLatin1String(run.what));
        NodePartition* part = partition();
        ASSERT_TRUE(part);
        // Made with new because it is handed on to perform below and not deleted here. When the
        // dialog is rejected, as in the FAT test, the caller deletes it.
        auto* options = new DiskManager::Options(Operation::Resize, part);
        quint64 chosen = 0;
        // Stands in for the user: it is run with the dialog that execTaskDialog opens, and the
        // value it returns is the dialog's result. Since it returns an int, ASSERT_ cannot be used
        // inside, hence the check and early return.
        PageTest::dialogScript() = [&](FeatureTaskDlg& dialog) {
            ResizePartitionSheet* page = pageOf(dialog);
            EXPECT_TRUE(page);
            if (!page)
                return 0;
            dialog.resize(900, 620);
            dialog.show();
            QCoreApplication::processEvents();
            QString message;
            // With no choice made the size is still the original, which is a warning and not an
            // error.
            EXPECT_EQ(page->completeStatus(message) & WidgetStatus::MessageBits, WidgetStatus::Warning);
            EXPECT_EQ(message, "No changes to partition (volume) size.");
            run.choose(page);
            QCoreApplication::processEvents();
            // Emptied so that the text compared next can only come from the second call.
            message.clear();
            EXPECT_EQ(page->completeStatus(message) & WidgetStatus::MessageBits, WidgetStatus::Ok);
            EXPECT_TRUE(message.startsWith(QLatin1String(run.status))) << message.toStdString();
            EXPECT_TRUE(okButton(dialog)->isEnabled());
            // Read while the dialog is open, since the page goes with it; the options and the
            // partition table are compared with this number later.
            chosen = page->newSize();
            PageTest::keepShot(dialog, QString::fromLatin1(run.what));
            dialog.accept();
            return dialog.result();
        };
        ASSERT_EQ(options->execTaskDialog(FeatureSheetAttr(0x4004)), 1);
        EXPECT_EQ(quint64(options->resizePartition.newSize), chosen);
        ASSERT_TRUE(options->perform(kernel.get()));
        // perform only queues the job, so the image may not be looked at until the recorder has
        // seen the task end.
        ASSERT_TRUE(settle([&] { return !recorder->tasks.isEmpty(); }));
        EXPECT_TRUE(recorder->tasks.last().endsWith(QLatin1String(" 01"))) << recorder->tasks.last().toStdString();
        // Emptied for the next run, whose wait would otherwise be satisfied at once by this run's
        // entry.
        recorder->tasks.clear();

        // The table as sfdisk reads it: the start must not have moved, and the length must be what
        // the page showed.
        const QPair<quint64, quint64> extent = firstPartition(disk);
        EXPECT_EQ(extent.first, 2048u);
        EXPECT_EQ(extent.second, chosen);
        const QString volume = extract(extent.first, extent.second);
        EXPECT_FALSE(NodeTest::run(QStringLiteral("ntfsresize"),
                                   {QStringLiteral("--check"), QStringLiteral("--no-progress-bar"), volume})
                         .isNull());
        // Run directly and not through NodeTest::run because the file's raw bytes are needed, and
        // its exit code and error text as well.
        QProcess cat;
        // The resize marks the volume for a check, as ntfsresize does.
        cat.start(QStringLiteral("ntfscat"), {QStringLiteral("--force"), volume, QStringLiteral("data.bin")});
        ASSERT_TRUE(cat.waitForFinished(30000));
        EXPECT_EQ(cat.exitCode(), 0) << cat.readAllStandardError().toStdString();
        // Comparing digests keeps a failure message short; the arrays themselves are 300,000 bytes
        // each.
        EXPECT_EQ(QCryptographicHash::hash(cat.readAllStandardOutput(), QCryptographicHash::Md5),
                  QCryptographicHash::hash(data, QCryptographicHash::Md5));
    }
}

// A FAT volume offers no room: the page says so, OK stays off, and the image
// is left as it was.
TEST_F(ResizeImage, FatVolumeIsRefusedAndLeftAlone)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("fsck.fat", "dosfstools");
    makeDisk([](const QString& part) { NodeTest::run(QStringLiteral("mkfs.fat"), {QStringLiteral("-F"), QStringLiteral("16"), part}); },
             "6");
    // Taken before the image is mounted, so a write made by mounting, by the page or by closing
    // the dialog would show in the comparison at the end.
    const QByteArray before = md5(disk);
    NodePartition* part = partition();
    ASSERT_TRUE(part);
    auto* options = new DiskManager::Options(Operation::Resize, part);
    PageTest::dialogScript() = [&](FeatureTaskDlg& dialog) {
        ResizePartitionSheet* page = pageOf(dialog);
        EXPECT_TRUE(page);
        if (!page)
            return 0;
        QString message;
        EXPECT_TRUE(page->completeStatus(message) & WidgetStatus::Error);
        EXPECT_EQ(message, "Unable to resize selected partition - no free space on volume to shrink nor unallocated "
                           "space to extend.");
        EXPECT_FALSE(okButton(dialog)->isEnabled());
        // Each control that could choose a size has to be off, not just OK; otherwise a size could
        // still be picked for a volume that has no room to change.
        for (const char* name : {"rbResizeMax", "rbResizeMin", "rbResizeCustom"})
            EXPECT_FALSE(child<QRadioButton>(page, name)->isEnabled()) << name;
        EXPECT_FALSE(child<QLineEdit>(page, "txtSize")->isEnabled());
        dialog.reject();
        return dialog.result();
    };
    EXPECT_EQ(options->execTaskDialog(FeatureSheetAttr(0x4004)), 0);
    // The job was never passed to perform, so it is deleted here, before the image is hashed
    // again.
    delete options;
    EXPECT_EQ(md5(disk), before);
    // With -n fsck.fat only reads. The extract uses the original start and length, which are still
    // right because nothing was resized.
    EXPECT_FALSE(NodeTest::run(QStringLiteral("fsck.fat"), {QStringLiteral("-n"), extract(2048, 40960)}).isNull());
}

}

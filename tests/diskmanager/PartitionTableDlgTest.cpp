// The partition-table dialog over mounted sfdisk-made images: what it shows
// of sector 0, what Apply writes (only after a yes, with a restore point and
// a fresh read), the CHS pairs, a failed read, and 4096-byte sectors.

#include "../nodes/NodeTestSupport.h"
#include "DiskManagerTestSupport.h"
#include "FrameworkTestApplication.h"
#include "HexLineEditCtrl.h"
#include "PartitionTableDlg.h"
#include "processing/diskmanager/DiskManagerOptions.h"

#include "Kernel/CPartMan.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace DiskManager;

namespace {

// The presenter belongs to the application and outlives a single test, so its list and its answer
// carry over unless the fixture resets them.
FakeMessagePresenter& messages()
{
    return FrameworkTestApplication::instance()->platform().messages;
}

// The numbers of the table as they stand in it, whatever the sector size.
QString sfdiskDump(const QString& image)
{
    return DiskManagerTest::run(QStringLiteral("sfdisk"), {QStringLiteral("-d"), image});
}

// The yes-or-no questions among the boxes shown.
int questions()
{
    // A box counts as a question when it offers No, which keeps plain error messages out of the
    // count.
    int count = 0;
    for (const FakeMessagePresenter::Shown& box : messages().shown)
        count += box.buttons.testFlag(QMessageBox::No) ? 1 : 0;
    return count;
}

QByteArray fileBytes(const QString& path)
{
    // Reads the image directly, past the mounted node, so it shows what really reached the disk. A
    // file that cannot be opened gives an empty array.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value of a row's editor as the number it shows.
quint64 shown(const ValueChoiceRow* row)
{
    // Right for number rows, which show the most significant byte first. A raw row such as the
    // disk id shows its bytes in stored order and would come out reversed.
    return row->edit->hexText().toULongLong(nullptr, 16);
}

// Indexes into the rows of one table entry, so the order must match the order in which the dialog
// returns them. Sector and cylinder are separate rows although they share two bytes.
enum Field { Active, StartHead, StartSector, StartCylinder, Type, EndHead, EndSector, EndCylinder, First, Size };

// Each test gets a fresh image and a presenter that answers Yes, so a write that should not happen
// is not held back by the answer.
struct PartitionTableDialog : NodeTest::RootFixture {
    void SetUp() override
    {
        TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
        NodeTest::RootFixture::SetUp();
        messages().shown.clear();
        messages().answer = QMessageBox::Yes;
    }
    void TearDown() override
    {
        // The answer and the runner are shared beyond this fixture; left as they are, they would
        // change how later tests' dialogs behave.
        messages().answer = QMessageBox::Ok;
        PartitionTableDlg::setRunner(nullptr);
        NodeTest::RootFixture::TearDown();
    }
    // Two primaries on a 16 MiB disk; for larger sectors the same table in
    // their units.
    QString twoPartitions(quint32 sectorSize = 512)
    {
        const QString path = NodeTest::sparseFile(dir, QStringLiteral("mbr%1.img").arg(sectorSize), 16 << 20);
        const QStringList arguments{QStringLiteral("--no-reread"), QStringLiteral("-q"), path};
        // With 4096-byte sectors the unit is 8, so start 2048 and size 8192 become 256 and 1024.
        // The byte positions on the disk stay the same.
        const quint32 unit = sectorSize / 512;
        NodeTest::run(QStringLiteral("sfdisk"), arguments,
                      QStringLiteral("label: dos\nlabel-id: 0x12345678\nstart=%1, size=%2, type=83, bootable\n"
                                     "start=%3, size=%4, type=7\n")
                          .arg(2048 / unit)
                          .arg(8192 / unit)
                          .arg(10240 / unit)
                          .arg(20480 / unit)
                          .toUtf8());
        return path;
    }
    NodeDevice* mountWith(const QString& path, quint32 sectorSize)
    {
        // A raw image does not record its sector size, so the descriptor has to state it before
        // mounting.
        DiskImages::Descriptor descriptor(path);
        descriptor.bytesPerSector = sectorSize;
        return root->mountImage(descriptor);
    }
    std::unique_ptr<Options> optionsFor(NodeDevice* disk)
    {
        // The dialog works on a bare pointer to these options and leaves its result and message in
        // them, so the caller declares them before the dialog and keeps them alive longer.
        std::unique_ptr<Options> options(new Options(disk, nullptr, 0x80010000ull));
        options->addTarget(disk);
        return options;
    }
};

TEST_F(PartitionTableDialog, ShowsTheTableWithHexOffsetsAndWritesNothingUnedited)
{
    const QString image = twoPartitions();
    NodeDevice* disk = mount(image);
    ASSERT_NE(disk, nullptr);
    auto options = optionsFor(disk);
    PartitionTableDlg dialog(options.get());
    dialog.hexOffsetBox()->setChecked(true);
    // Sent by hand so that the buttons are brought up to date before they are checked.
    emit dialog.completeChanged();

    EXPECT_TRUE(dialog.buttonBox()->button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_EQ(dialog.buttonBox()->button(QDialogButtonBox::Ok)->text(), options->operationsText());
    const auto& first = dialog.entryRows(0);
    // Must hold before the rows are indexed by Field.
    ASSERT_EQ(first.size(), 10);
    QStringList labels;
    for (const ValueChoiceRow* row : first)
        labels << row->offsetLabel->text();
    // The first entry starts at 446, hex 1BE. 1C0 and 1C4 appear twice because sector and cylinder
    // are both read from the pair of bytes there.
    EXPECT_EQ(labels, QString("1BE 1BF 1C0 1C0 1C2 1C3 1C4 1C4 1C6 1CA").split(' '));
    EXPECT_EQ(dialog.topRow(510)->offsetLabel->text(), QStringLiteral("1FE"));
    // The id 0x12345678 is stored least significant byte first, and this row does not turn it
    // round.
    EXPECT_EQ(dialog.topRow(440)->edit->hexText(), QStringLiteral("78563412")) << "raw bytes in stored order";
    EXPECT_EQ(first[Active]->edit->hexText(), QStringLiteral("80"));
    EXPECT_EQ(first[Type]->edit->hexText(), QStringLiteral("83"));
    EXPECT_EQ(shown(first[First]), 2048u);
    EXPECT_EQ(shown(first[Size]), 8192u);
    // 8,192 is hex 2000, stored as 00 20 00 00 and turned round for display.
    EXPECT_EQ(first[Size]->edit->hexText(), QStringLiteral("00002000")) << "numbers most significant byte first";
    EXPECT_EQ(shown(dialog.entryRows(1)[First]), 10240u);
    EXPECT_TRUE(dialog.topRow(0)->edit->isReadOnly());
    EXPECT_FALSE(first[Size]->edit->isReadOnly());

    dialog.hexOffsetBox()->setChecked(false);
    // Hex 1CA in decimal. The existing row is relabelled, so row pointers taken earlier stay
    // usable.
    EXPECT_EQ(first[Size]->offsetLabel->text(), QStringLiteral("458"));

    // Unedited, the sector goes back as it came.
    dialog.applyContent();
    // The result is packed again from the rows, so equality shows that no field loses bits on the
    // way through its editor. The next check compares it with the image itself.
    EXPECT_EQ(dialog.resultSector(), dialog.sector());
    EXPECT_EQ(dialog.resultSector(), fileBytes(image).left(512));
}

TEST_F(PartitionTableDialog, ApplyWritesAfterYesWithARestorePointAndReadsTheDiskAgain)
{
    const QString image = twoPartitions();
    NodeDevice* disk = mount(image);
    ASSERT_NE(disk, nullptr);
    auto options = optionsFor(disk);
    // Points are compared with this starting count, so the test does not rely on the list being
    // empty.
    const int pointsBefore = disk->partMan()->GetRestorePoints().size();
    PartitionTableDlg dialog(options.get());
    dialog.show();

    // Typed as the editor shows it, most significant byte first.
    HexLineEditCtrl* size = dialog.entryRows(1)[Size]->edit;
    size->setFocus();
    // Typing starts at the first digit, so the eight keys replace the whole value: 20,480 becomes
    // hex 3000, or 12,288.
    size->setCursorPosition(0);
    QTest::keyClicks(size, QStringLiteral("00003000"));
    ASSERT_EQ(shown(dialog.entryRows(1)[Size]), 0x3000u) << size->text().toStdString();

    messages().answer = QMessageBox::No;
    dialog.buttonBox()->button(QDialogButtonBox::Apply)->click();
    // Stops the test here if no box came up, since first() on an empty list is invalid.
    ASSERT_EQ(messages().shown.size(), 1);
    // Pressing Enter without reading must not write the table.
    EXPECT_EQ(messages().shown.first().defaultButton, QMessageBox::No);
    EXPECT_TRUE(messages().shown.first().text.contains(disk->text(2)));
    EXPECT_EQ(options->result(), 0x40) << "a declined save is cancelled";
    EXPECT_TRUE(sfdiskDump(image).contains(QLatin1String("start=       10240, size=       20480")));
    // A declined save leaves no restore point behind either.
    EXPECT_EQ(disk->partMan()->GetRestorePoints().size(), pointsBefore);

    messages().answer = QMessageBox::Yes;
    // Nothing is typed again: the edit outlives the refusal, and the second click writes the same
    // 12,288 sectors.
    dialog.buttonBox()->button(QDialogButtonBox::Apply)->click();
    const QString table = sfdiskDump(image);
    EXPECT_TRUE(table.contains(QLatin1String("start=       10240, size=       12288, type=7")))
        << table.toStdString();
    // The entry that was not edited keeps its numbers, type and active flag.
    EXPECT_TRUE(table.contains(QLatin1String("start=        2048, size=        8192, type=83, bootable")));
    const QVector<PartManJob> points = disk->partMan()->GetRestorePoints();
    ASSERT_EQ(points.size(), pointsBefore + 1);
    EXPECT_EQ(points.last().kind, int(PartManClientData));
    // Read again: the row is loaded from the disk, no longer an edit.
    EXPECT_EQ(dialog.sector(), fileBytes(image).left(512));
    EXPECT_EQ(shown(dialog.entryRows(1)[Size]), 0x3000u);
    EXPECT_FALSE(dialog.entryRows(1)[Size]->choice->isVisible()) << "no longer marked as an edit";
}

// In a CHS pair the first byte holds the sector in its low six bits and cylinder bits 8 and 9 in
// its top two; the second byte holds the low eight cylinder bits.
TEST_F(PartitionTableDialog, ChsPairsUnpackAndPackIntoTheirTwoBytes)
{
    const QString image = twoPartitions();
    // Entry 3: start CHS 01 01 00, end CHS FE FF FF.
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The third entry begins at 446 + 2 * 16 = 478. It is written before mounting, so that the
        // disk is first read with it in place.
        file.seek(478);
        file.write(QByteArray::fromHex("000101000CFEFFFF00800000") + QByteArray(4, '\x10'));
    }
    NodeDevice* disk = mount(image);
    ASSERT_NE(disk, nullptr);
    auto options = optionsFor(disk);
    PartitionTableDlg dialog(options.get());
    const auto& third = dialog.entryRows(2);
    EXPECT_EQ(third[StartHead]->edit->hexText(), QStringLiteral("01"));
    EXPECT_EQ(third[StartSector]->edit->hexText(), QStringLiteral("0001"));
    EXPECT_EQ(third[StartCylinder]->edit->hexText(), QStringLiteral("0000"));
    // The end pair FF FF splits into sector 3F, or 63, and cylinder 3FF, or 1023, the largest
    // values the two fields can hold.
    EXPECT_EQ(third[EndSector]->edit->hexText(), QStringLiteral("003F"));
    EXPECT_EQ(third[EndCylinder]->edit->hexText(), QStringLiteral("03FF"));
    dialog.applyContent();
    EXPECT_EQ(dialog.resultSector(), dialog.sector()) << "FF FF and 01 00 come back unchanged";

    third[StartCylinder]->edit->setWord(256);
    third[StartSector]->edit->setWord(1);
    dialog.applyContent();
    // Cylinder 256 is hex 100: its bit 8 lands in the first byte as 40, joined with sector 1 to
    // give 41, and the low byte is 00.
    EXPECT_EQ(dialog.resultSector().mid(480, 2), QByteArray::fromHex("4100"));

    // A sector above 63 would be cut to another one: refused, nothing written.
    third[StartSector]->edit->setWord(64);
    // Taken right before the attempt, so the comparison at the end covers the whole image and not
    // just sector 0.
    const QByteArray before = fileBytes(image);
    dialog.setupContent();
    EXPECT_EQ(options->result(), 0x10);
    EXPECT_TRUE(options->message().contains(QLatin1String("Entry #3")));
    // The presenter would have answered Yes, so it is the count of zero that shows the check comes
    // before the question.
    EXPECT_EQ(questions(), 0) << "refused before the question";
    EXPECT_EQ(fileBytes(image), before);
}

TEST_F(PartitionTableDialog, AFailedReadLeavesOkDisabledAndNeverWrites)
{
    const QString image = twoPartitions();
    NodeDevice* disk = mount(image);
    ASSERT_NE(disk, nullptr);
    // The image shrinks under the mounted disk: sector 0 cannot be read.
    ASSERT_TRUE(QFile::resize(image, 0));
    auto options = optionsFor(disk);
    PartitionTableDlg dialog(options.get());
    EXPECT_FALSE(dialog.isComplete());
    EXPECT_FALSE(dialog.buttonBox()->button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_FALSE(dialog.buttonBox()->button(QDialogButtonBox::Apply)->isEnabled());
    ASSERT_FALSE(messages().shown.isEmpty());
    EXPECT_TRUE(messages().shown.first().text.contains(QLatin1String("Unable to Read Device Partition Table")));

    // Drops the read error reported when the dialog was built, so the count below covers the save
    // attempt alone.
    messages().shown.clear();
    // Called directly, past the disabled buttons, because the save has to refuse by itself when
    // there is no sector that was read.
    dialog.setupContent();
    EXPECT_EQ(questions(), 0) << "no question: nothing would be written";
    // A write to sector 0 would have made the empty file grow.
    EXPECT_EQ(QFileInfo(image).size(), 0);
    EXPECT_EQ(options->result(), 0x10);
}

TEST_F(PartitionTableDialog, FourKilobyteSectorsAreReadAndWrittenWhole)
{
    const QString image = twoPartitions(4096);
    NodeDevice* disk = mountWith(image, 4096);
    ASSERT_NE(disk, nullptr);
    ASSERT_EQ(disk->sectorSize(), 4096u);
    // Bytes after the table's 512 in the first sector stay as they are.
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Offset 3000 lies beyond the table's 512 bytes but inside the first 4096-byte sector,
        // which is written as one piece.
        file.seek(3000);
        file.write("kept");
    }
    auto options = optionsFor(disk);
    PartitionTableDlg dialog(options.get());
    // The dialog holds the full sector; with just 512 bytes it could not put the rest back.
    ASSERT_EQ(dialog.sector().size(), 4096);
    EXPECT_EQ(shown(dialog.entryRows(0)[First]), 256u);
    dialog.entryRows(0)[Type]->edit->setBytes("\x0c", 1, false);
    // Saves with the fixture's Yes, so the question is passed and the sector is written.
    dialog.setupContent();
    EXPECT_EQ(options->result(), 0x01) << options->message().toStdString();
    const QByteArray after = fileBytes(image);
    EXPECT_EQ(after.mid(3000, 4), QByteArray("kept"));
    const QString table = sfdiskDump(image);
    // Only the type has changed, from 83 to c; start and size remain in 4096-byte units.
    EXPECT_TRUE(table.contains(QLatin1String("start=         256, size=        1024, type=c")))
        << table.toStdString();
}

TEST_F(PartitionTableDialog, TheCommandNeedsADiskAndCountsACancelAsCancelled)
{
    EXPECT_EQ(editPartitionTable(nullptr), 0x10) << "no disk: Invalid or missing context";

    NodeDevice* disk = mount(twoPartitions());
    ASSERT_NE(disk, nullptr);
    // The runner takes the place of showing the dialog, and its return value decides the outcome:
    // 0 counts as a cancel.
    PartitionTableDlg::setRunner([](PartitionTableDlg&) { return 0; });
    EXPECT_EQ(editPartitionTable(disk), 0x40);
    PartitionTableDlg::setRunner([](PartitionTableDlg& dialog) {
        // The length is given explicitly because the value is a zero byte, which would end a C
        // string at once. It clears the active flag that the image sets on this entry.
        dialog.entryRows(0)[Active]->edit->setBytes("\x00", 1, false);
        dialog.accept();
        // The cast picks QDialog's own result(), so 1 is returned only if accept() really closed
        // the dialog as accepted.
        return static_cast<QDialog&>(dialog).result() == QDialog::Accepted ? 1 : 0;
    });
    EXPECT_EQ(editPartitionTable(disk), 0x01);
}

}

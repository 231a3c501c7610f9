// The go-to dialogs and their number validator, offscreen: field tables,
// ranges, the sector and cluster fields following each other on a volume,
// the shared offset origin and the offsets run() gives back.

#include "../KernelFakes.h"
#include "../MemoryTarget.h"

#include "StorageKinds.h"
#include "dialogs/GotoDialogs.h"
#include "dialogs/HexInt64Validator.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace HexEditor;

namespace {

// Gives null when no line edit has this object name. The callers use the result unchecked, so the
// object names are part of what these tests depend on.
QLineEdit* field(QWidget& dialog, const char* name)
{
    return dialog.findChild<QLineEdit*>(QLatin1String(name));
}

// The placeholder keeps a missing label apart from an empty one: the cluster range on a plain
// device must exist and be blank.
QString labelText(QWidget& dialog, const char* name)
{
    QLabel* label = dialog.findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

bool okEnabled(GenericDlg& dialog)
{
    return dialog.buttonBox()->button(QDialogButtonBox::Ok)->isEnabled();
}

// Replaces the field's text the way typing does: through the validator.
void type(QLineEdit* edit, const QString& text)
{
    // One key event goes out for each character, so the validator judges every prefix and a
    // refused character leaves the text as it was. setText would put the whole text in at once and
    // would not emit textEdited.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// A FAT-like volume: clusters of 4 sectors from sector 40, numbered from 2.
struct FatVolume : HexFakes::FakeVolume {
    explicit FatVolume(CDevice* device) : FakeVolume(device, 64, 2048, FsFat, 2)
    {
        // The dialog test's pairs of sector and cluster are worked out from these fields, so a
        // change here changes the numbers expected there.
        m_clusterAreaStart = 40;
        m_firstCluster = 2;
        // (2048 - 40) / 4 gives 502 clusters; numbered from 2, the last one is 2 + 502 - 1 = 503,
        // the upper end in the dialog's cluster range label.
        m_lastCluster = 2 + (2048 - 40) / 4 - 1;
    }
};

// validate() gets text and cursor by reference and may rewrite both, so state, text and position
// are all compared.
TEST(HexInt64Validator, StatesAndRewrittenText)
{
    HexFakes::EnglishLocale english;
    struct Case {
        qint64 bottom, top;
        const char* input;
        QValidator::State state;
        const char* shown;
    };
    // Both bounds are inclusive: 0x3E7 is 999 and passes, 0x3e8 is 1000 and fails. Decimal input
    // that is accepted is regrouped, so "1,2345" becomes "12,345", while hex and refused input
    // stay as typed. Intermediate marks text that further typing can still complete, such as "0x"
    // or "-".
    const Case cases[] = {
        {0, 999, "", QValidator::Intermediate, ""},
        {0, 999, "999", QValidator::Acceptable, "999"},
        {0, 99999, "1234", QValidator::Acceptable, "1,234"},
        {0, 99999, "1,2345", QValidator::Acceptable, "12,345"},
        {0, 999, "1000", QValidator::Invalid, "1000"},
        {0, 999, "0x3E7", QValidator::Acceptable, "0x3E7"},
        {0, 999, "0x3e8", QValidator::Invalid, "0x3e8"},
        {0, 999, "0x", QValidator::Intermediate, "0x"},
        {0, 999, "-1", QValidator::Invalid, "-1"},
        {0, 999, "12a", QValidator::Invalid, "12a"},
        {-400, 599, "-0", QValidator::Intermediate, "-0"},
        {-400, 599, "-", QValidator::Intermediate, "-"},
        {-400, 599, "-400", QValidator::Acceptable, "-400"},
        {-400, 599, "-401", QValidator::Invalid, "-401"},
        // Below a positive bottom more digits may still reach the range.
        {2, 501, "1", QValidator::Intermediate, "1"},
    };
    for (const Case& c : cases) {
        HexInt64Validator validator(c.bottom, c.top, nullptr);
        QString text = QLatin1String(c.input);
        // The cursor starts behind the last character and must still be there after grouping: for
        // "1234" it moves from 4 to 5 because of the added comma.
        int position = text.size();
        EXPECT_EQ(validator.validate(text, position), c.state) << c.input;
        EXPECT_EQ(text, QLatin1String(c.shown)) << c.input;
        EXPECT_EQ(position, text.size()) << c.input;
    }
}

TEST(GotoSectorDlg, FieldsRangeAndOffsetOnADevice)
{
    HexFakes::EnglishLocale english;
    MemoryTarget target(1000);
    Storage storage(&target);
    GotoSectorDlg dialog(&storage, 0);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("GotoSectorDlg"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Go to Sector"));
    EXPECT_EQ(dialog.helpKey(), QStringLiteral("hex-viewer")) << "the component has its own help";
    EXPECT_EQ(labelText(dialog, "sectorRangeLabel"), QStringLiteral("(0 - 999)"));
    EXPECT_EQ(labelText(dialog, "clusterRangeLabel"), QString());
    EXPECT_FALSE(field(dialog, "txtCluster")->isEnabled());
    EXPECT_EQ(field(dialog, "txtSector")->text(), QStringLiteral("0"));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("lblNote"))->property("cssClass"), QStringLiteral("hint"));

    QLineEdit* sector = field(dialog, "txtSector");
    type(sector, QStringLiteral("1000"));
    EXPECT_EQ(sector->text(), QStringLiteral("100")) << "the last digit is refused";
    // The prefix "0x" has to count as Intermediate, or the x would be refused and no hex number
    // could be typed.
    type(sector, QStringLiteral("0x3E7"));
    EXPECT_EQ(sector->text(), QStringLiteral("0x3E7"));
    type(sector, QStringLiteral("999"));
    EXPECT_TRUE(okEnabled(dialog));
    quint64 offset = 0;
    ASSERT_TRUE(dialog.chosenOffset(offset));
    // 999 sectors of 512 bytes.
    EXPECT_EQ(offset, 511488u);
}

// Editing one field rewrites the other in the notation just typed: hex gives hex, decimal gives
// decimal.
TEST(GotoSectorDlg, SectorAndClusterFollowEachOtherOnAVolume)
{
    HexFakes::EnglishLocale english;
    VolumeFakes::Disk disk(4096, 9);
    FatVolume volume(disk.device);
    StorageVolume storage(&volume);
    GotoSectorDlg dialog(&storage, 0);
    QLineEdit* sector = field(dialog, "txtSector");
    QLineEdit* cluster = field(dialog, "txtCluster");
    EXPECT_EQ(labelText(dialog, "clusterRangeLabel"), QStringLiteral("(2 - 503)"));

    // The expected pairs fit sector = 40 + cluster * 4. 0x30 is 48 and gives cluster 2; 53 gives
    // 13 / 4 = 3, rounded down; cluster 0x10 gives 40 + 64 = 104, which is 0x68.
    type(sector, QStringLiteral("0x30"));
    EXPECT_EQ(cluster->text(), QStringLiteral("0x2"));
    type(sector, QStringLiteral("53"));
    EXPECT_EQ(cluster->text(), QStringLiteral("3"));
    type(cluster, QStringLiteral("0x10"));
    EXPECT_EQ(sector->text(), QStringLiteral("0x68"));
    EXPECT_TRUE(okEnabled(dialog));

    // Below the first cluster: no sector, no OK.
    type(cluster, QStringLiteral("1"));
    // The 1 stays in the cluster field because it is Intermediate below a bottom of 2; the emptied
    // sector field shows that it leads nowhere yet.
    EXPECT_EQ(sector->text(), QString());
    EXPECT_FALSE(okEnabled(dialog));
    // The boot sector and the FATs lie before the clusters: still reachable.
    type(sector, QStringLiteral("0"));
    EXPECT_EQ(cluster->text(), QString());
    EXPECT_TRUE(okEnabled(dialog));
    // Starts at a value other than 0, so the 0 below proves that chosenOffset() wrote it.
    quint64 offset = 99;
    ASSERT_TRUE(dialog.chosenOffset(offset));
    EXPECT_EQ(offset, 0u);
}

TEST(GotoOffsetDlg, RangesFollowTheOriginWhichTheNextDialogKeeps)
{
    HexFakes::EnglishLocale english;
    MemoryTarget target(2);
    // 1000 bytes is no whole number of sectors, so the ranges below must come from the byte size.
    QByteArray cut = target.data.left(1000);
    target.data = cut;
    Storage storage(&target);
    ASSERT_EQ(storage.size(), 1000u);
    // The origin is static and outlives each dialog, so an earlier test could have left another
    // one.
    GotoOffsetDlg::setOffsetOrigin(GotoOffsetDlg::FromBeginning);
    {
        GotoOffsetDlg dialog(&storage, 400);
        EXPECT_TRUE(dialog.findChild<QRadioButton*>(QStringLiteral("fromBeginningButton"))->isChecked());
        EXPECT_EQ(labelText(dialog, "maxLabel"), QStringLiteral("Max: 999"));
        EXPECT_FALSE(okEnabled(dialog)) << "the field starts empty";
        dialog.findChild<QRadioButton*>(QStringLiteral("fromCurrentButton"))->click();
        // From byte 400 of 1000, 400 back reaches byte 0 and 599 forward reaches the last byte,
        // 999.
        EXPECT_EQ(labelText(dialog, "minLabel"), QStringLiteral("Min: -400"));
        EXPECT_EQ(labelText(dialog, "maxLabel"), QStringLiteral("Max: 599"));
        type(field(dialog, "txtOffset"), QStringLiteral("-100"));
        EXPECT_TRUE(okEnabled(dialog));
        dialog.findChild<QRadioButton*>(QStringLiteral("fromBeginningButton"))->click();
        EXPECT_FALSE(okEnabled(dialog)) << "-100 is outside the new range";
        // The dialog goes away without OK, and the next one must still open with this origin.
        dialog.findChild<QRadioButton*>(QStringLiteral("fromEndButton"))->click();
    }
    struct Case {
        int origin;
        const char* typed;
        quint64 offset;
    };
    bool first = true;
    // Button ids are the origin numbers: 2 counts back from the end, 1 from byte 400, 0 from the
    // start. From the end, 0 gives 1000, one past the last byte, and 999 gives 1000 - 999 = 1.
    for (const Case& c : {Case{2, "0", 1000}, Case{2, "999", 1}, Case{1, "-400", 0}, Case{1, "599", 999},
                          Case{0, "0x10", 16}}) {
        GotoOffsetDlg dialog(&storage, 400);
        // Checked before the click below, which would replace the origin kept from the block
        // above.
        if (first) {
            EXPECT_TRUE(dialog.findChild<QRadioButton*>(QStringLiteral("fromEndButton"))->isChecked())
                << "kept from the last dialog";
        }
        first = false;
        dialog.findChild<QButtonGroup*>(QStringLiteral("buttonGroup"))->button(c.origin)->click();
        type(field(dialog, "txtOffset"), QLatin1String(c.typed));
        quint64 offset = 12345;
        ASSERT_TRUE(dialog.chosenOffset(offset)) << c.typed;
        EXPECT_EQ(offset, c.offset) << c.typed;
    }
    GotoOffsetDlg::setOffsetOrigin(GotoOffsetDlg::FromBeginning);
}

TEST(GotoRecordDialogs, WithoutRecordsOrNodesNothingIsAccepted)
{
    MemoryTarget target(16);
    Storage storage(&target);
    GotoMftDlg mft(&storage);
    EXPECT_EQ(labelText(mft, "rangeLabel"), QStringLiteral("(0-0,000,000,000,000)"));
    // Even 0 is refused, since without records there is no record 0.
    type(field(mft, "txtMftRecord"), QStringLiteral("0"));
    EXPECT_FALSE(okEnabled(mft));
    EXPECT_EQ(mft.chosenOffset(), 0u);
    EXPECT_EQ(mft.helpKey(), QStringLiteral("hex-viewer"));

    GotoCatalogNodeDlg node(&storage, 0);
    EXPECT_EQ(labelText(node, "rangeLabel"), QStringLiteral("(0-0,000,000,000,000)"));
    EXPECT_EQ(field(node, "txtNodeNum")->text(), QStringLiteral("0"));
    EXPECT_FALSE(okEnabled(node));

    // A value that run() would not give by chance: with a null storage it must return 0 and leave
    // the offset alone.
    quint64 offset = 7;
    EXPECT_EQ(GotoMftDlg::run(nullptr, offset, nullptr), 0);
    EXPECT_EQ(GotoSectorDlg::run(nullptr, offset, nullptr), 0);
    EXPECT_EQ(offset, 7u);
}

// A storage with 100 MFT records of 1 KiB from byte 4096.
struct RecordStorage : Storage {
    using Storage::Storage;
    quint64 mftRecordCount() override { return 100; }
    quint64 mftRecordOffset(quint64 record) override { return 4096 + record * 1024; }
};

// Counts the runner's calls, so the test can tell that run() went through it exactly once. It is
// not reset anywhere.
int g_runs = 0;
// Takes the place of showing the dialog: it types the number and returns the result code without
// an event loop.
int typeFortyTwo(QDialog& dialog)
{
    ++g_runs;
    type(dialog.findChild<QLineEdit*>(QStringLiteral("txtMftRecord")), QStringLiteral("42"));
    return QDialog::Accepted;
}

TEST(GotoRecordDialogs, RunGivesTheRecordsOffset)
{
    HexFakes::EnglishLocale english;
    MemoryTarget target(16);
    RecordStorage storage(&target);
    GotoMftDlg dialog(&storage);
    EXPECT_EQ(labelText(dialog, "rangeLabel"), QStringLiteral("(0 - 99)"));
    // The third digit would make 100, above the last record 99, so "10" remains.
    type(field(dialog, "txtMftRecord"), QStringLiteral("100"));
    EXPECT_EQ(field(dialog, "txtMftRecord")->text(), QStringLiteral("10"));

    // run() makes a dialog of its own; the one above plays no part in it. The runner is global and
    // must be cleared afterwards, or later dialogs would be answered by it too.
    setDialogRunner(&typeFortyTwo);
    quint64 offset = 0;
    EXPECT_EQ(GotoMftDlg::run(&storage, offset, nullptr), int(QDialog::Accepted));
    setDialogRunner(nullptr);
    EXPECT_EQ(g_runs, 1);
    // 4096 + 43008 = 47104, the start of record 42.
    EXPECT_EQ(offset, 4096u + 42 * 1024);
}

}

// The status strip's texts from the editor's caret, selection and state.

#include "EditorCtrl.h"
#include "window/StatusCtrl.h"

#include "Themes.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QSignalSpy>
#include <QToolButton>

using HexEditor::EditorCtrl;
using HexEditor::StatusCtrl;

namespace {

// Calls the status strip's slots directly with made-up carets, selections and flags, then reads
// the texts of its labels. onStateChanged() comes first in the table tests because later texts are
// written in the number format it sets. Two tables hold the caret and selection cases; two plain
// tests cover what depends on the order of calls. The default locale is set to US English, since
// the expected texts group digits with commas.
struct StatusFixture : ::testing::Test {
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // This goes back to the system locale, not to whatever default was set before the test.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // Builds a caret without moving one in the editor. The editor serves only as the metrics that
    // turn row and column into an offset, and the caret keeps a pointer to it, so it must not
    // outlive the fixture.
    EditorCtrl::Caret caretAt(quint64 row, quint8 column)
    {
        EditorCtrl::Caret caret;
        caret.metrics = &editor;
        caret.row = row;
        caret.column = column;
        return caret;
    }

    EditorCtrl editor{nullptr, true};
};

// One caret position with the four texts it must give. The column is counted from 0 here but shown
// from 1.
struct CaretCase {
    const char* name;
    quint64 row;
    quint8 column;
    bool hex;
    const char* sector;
    const char* offset;
    const char* line;
    const char* col;
};

// The fixture derives from the plain Test class, so WithParamInterface has to be added to give
// TEST_P its parameter.
class CaretTexts : public StatusFixture, public ::testing::WithParamInterface<CaretCase> {};

TEST_P(CaretTexts, ShowSectorOffsetLineAndColumn)
{
    const CaretCase& row = GetParam();
    StatusCtrl status;
    status.onStateChanged(row.hex, true, false);
    status.onCursorMoved(caretAt(row.row, row.column));
    EXPECT_EQ(status.sectorLabel()->text(), QString::fromUtf8(row.sector));
    EXPECT_EQ(status.offsetLabel()->text(), QString::fromUtf8(row.offset));
    EXPECT_EQ(status.lineLabel()->text(), QString::fromUtf8(row.line));
    EXPECT_EQ(status.columnLabel()->text(), QString::fromUtf8(row.col));
}

// With 16 bytes to a line, row 32 and column 15 give 32 * 16 + 15 = 527, or 0x20F, in sector 527 /
// 512 = 1. The shown column is 15 + 1 = 16, which is 10 in hexadecimal. Row 1000 gives offset
// 16,000, and 16,000 / 512 rounds down to sector 31.
INSTANTIATE_TEST_SUITE_P(
    Status, CaretTexts,
    ::testing::Values(
        CaretCase{"Start", 0, 0, false, "Sector: <b>0 (0x0)</b>", "Offset: <b>0 (0x0)</b>", "Ln: <b>0</b>",
                  "Col: <b>1</b>"},
        CaretCase{"HexInTheSecondSector", 32, 15, true, "Sector: <b>1 (0x1)</b>", "Offset: <b>527 (0x20F)</b>",
                  "Ln: <b>32</b>", "Col: <b>10</b>"},
        // Lines are never grouped; sector and offset are.
        CaretCase{"LineOneThousand", 1000, 0, false, "Sector: <b>31 (0x1F)</b>", "Offset: <b>16,000 (0x3E80)</b>",
                  "Ln: <b>1000</b>", "Col: <b>1</b>"}),
    [](const ::testing::TestParamInfo<CaretCase>& info) { return std::string(info.param.name); });

// One selection with its expected text and tooltip. %ok and %warn stand for theme colours that the
// test fills in, and an empty text means that the label is hidden.
struct SelectionCase {
    const char* name;
    quint64 start;
    quint64 count;
    uint bps;
    bool hex;
    const char* text;
    const char* tip;
};

class SelectionTexts : public StatusFixture, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionTexts, ShowRangeSizeAndAlignment)
{
    const SelectionCase& row = GetParam();
    StatusCtrl status;
    status.onStateChanged(row.hex, true, false);
    status.onSelectionChanged(DiskArea(row.start, row.count), row.bps);
    // The colours come from the theme in use.
    const QString expected =
        QString::fromUtf8(row.text)
            .replace(QStringLiteral("%ok"), ThemePalette::current().color(QStringLiteral("node/success")).name())
            .replace(QStringLiteral("%warn"), ThemePalette::current().color(QStringLiteral("node/warning")).name());
    // Compared as std::string, so that a failure prints readable text.
    EXPECT_EQ(status.selectionLabel()->text().toStdString(), expected.toStdString());
    EXPECT_EQ(status.selectionLabel()->toolTip().toStdString(), std::string(row.tip));
    EXPECT_EQ(status.selectionLabel()->isHidden(), QByteArray(row.text).isEmpty());
}

// The shown end is the last byte inside the selection: 512 + 1024 - 1 = 1535. An empty selection
// has no last byte and repeats its start. A count of 0 hides the label at start 0 but not at 512.
// 1,000 bytes are one sector and 488 bytes more, hence the warning colour. An open selection has
// no computed end, and in hexadecimal its size is shown as 16.0 EB, which is 2 to the power of 64
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Status, SelectionTexts,
    ::testing::Values(
        SelectionCase{"None", 0, 0, 512, false, "", ""},
        SelectionCase{"EmptyAtASector", 512, 0, 512, false, "Selection: <b style='color: %ok;'>512 - 512 [0 bytes]</b>",
                      "Selection is aligned to sectors boundaries"},
        SelectionCase{"TwoWholeSectors", 512, 1024, 512, false,
                      "Selection: <b style='color: %ok;'>512 - 1,535 [1,024 bytes]</b>",
                      "Selection is aligned to sectors boundaries"},
        SelectionCase{"PartOfASector", 512, 1000, 512, false,
                      "Selection: <b style='color: %warn;'>512 - 1,511 [1,000 bytes]</b>",
                      "Selection is <b>not</b> aligned to sectors boundaries"},
        // A sector size of 0 is judged as 512.
        SelectionCase{"SectorSizeZero", 512, 1000, 0, false,
                      "Selection: <b style='color: %warn;'>512 - 1,511 [1,000 bytes]</b>",
                      "Selection is <b>not</b> aligned to sectors boundaries"},
        SelectionCase{"ToTheEnd", 0, DiskArea::Open, 512, false, "Selection: <b style='color: %ok;'>0 - M [MAS]</b>",
                      "Selection is aligned to sectors boundaries"},
        SelectionCase{"ToTheEndInHex", 0, DiskArea::Open, 512, true,
                      "Selection: <b style='color: %ok;'>0 (0x0) - M (0xFFFFFFFFFFFFFFFF) [16.0 EB]</b>",
                      "Selection is aligned to sectors boundaries"}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

TEST_F(StatusFixture, StateChangesTheFormatAtOnceAndTheColumnAtTheNextMove)
{
    StatusCtrl status;
    // Before any state arrives the label holds a bare text with no byte order.
    EXPECT_EQ(status.formatLabel()->text(), QStringLiteral("HEX"));
    // The flags are hexadecimal, read only and big endian, in that order.
    status.onStateChanged(false, true, false);
    status.onCursorMoved(caretAt(0, 11));
    EXPECT_EQ(status.columnLabel()->text(), QStringLiteral("Col: <b>12</b>"));

    status.onStateChanged(true, false, true);
    EXPECT_EQ(status.formatLabel()->text(), QStringLiteral("<b><b>HEX</b></b>, Big Endian"));
    EXPECT_EQ(status.editableLabel()->text(), QStringLiteral(" <b style='color: red;'>Read/Write</b> "));
    EXPECT_TRUE(status.editableLabel()->toolTip().startsWith(QStringLiteral("<b>Editing Allowed</b><br/>")));
    // Still decimal: a state change does not rewrite the caret texts, it only sets the format for
    // the next move.
    EXPECT_EQ(status.columnLabel()->text(), QStringLiteral("Col: <b>12</b>"));
    // The same caret again, now written in hexadecimal: 11 + 1 = 12 is C.
    status.onCursorMoved(caretAt(0, 11));
    EXPECT_EQ(status.columnLabel()->text(), QStringLiteral("Col: <b>C</b>"));

    status.onStateChanged(false, true, false);
    EXPECT_EQ(status.formatLabel()->text(), QStringLiteral("<b><b>DEC</b></b>, Little Endian"));
    EXPECT_EQ(status.editableLabel()->text(), QStringLiteral(" <b style='color: green;'>Read Only</b> "));
}

TEST_F(StatusFixture, ProgressShowsFromZeroUntilTheEndAndStopAsks)
{
    StatusCtrl status;
    status.onThreadFinished(ResultCode(0));
    // The strip itself is never shown, so isVisible() would be false for its children in any case;
    // isHidden() tells whether the bar was hidden itself.
    EXPECT_TRUE(status.progressBar()->isHidden());
    status.onThreadProgress(40);
    EXPECT_TRUE(status.progressBar()->isHidden()) << "a run that does not start at 0 updates a hidden bar";
    status.onThreadProgress(0);
    // A repeated 0 must leave the bar shown.
    status.onThreadProgress(0);
    EXPECT_FALSE(status.progressBar()->isHidden());
    EXPECT_FALSE(status.stopButton()->isHidden());
    status.onThreadProgress(55);
    EXPECT_EQ(status.progressBar()->value(), 55);

    QSignalSpy stop(&status, &StatusCtrl::stopProcess);
    // The button only sends a request. The bar and the button are put away when the thread reports
    // its end.
    status.stopButton()->click();
    EXPECT_EQ(stop.count(), 1);
    status.onThreadFinished(ResultCode(0));
    EXPECT_TRUE(status.progressBar()->isHidden());
    EXPECT_TRUE(status.stopButton()->isHidden());
}

}

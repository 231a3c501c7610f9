// The template fields laid over the bytes: colours from the palette counter,
// the innermost field under a byte (primary and copy), outline shapes, tool
// tips, and the outlines as painted.

#include "EditorTestSupport.h"

#include "../templates/TestModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace EditorTests;
using HexEditor::EditorCtrl;
using HexEditor::FieldMark;
using TestTemplates::TestModel;

namespace {

// Attaches a test model at a known offset to an editor control over in-memory storage, then checks
// the marks the control's overlay makes from it. The base builds storage and control before the
// model, which needs the storage; the model is destroyed first, while the control still exists.
// Tests find marks by name or offset, or count pixels in a rendered picture. Rows hold 16 bytes,
// so offset 0x20 is row 2, column 0.
struct Overlay : Editor {
    explicit Overlay(quint64 offset, bool copy = false, quint64 copyOffset = 0)
        : model(&storage, nullptr, HexEditor::Templates::Mbr, copy)
    {
        // Both positions are set before setTemplate(), so the control finds them in place.
        if (copy)
            model.setOffset(copyOffset, false);
        model.setOffset(offset, true);
        editor.setTemplate(&model);
    }
    // The first mark of that name wins; an unknown name gives a default mark, for which isNull()
    // is true.
    FieldMark named(const QString& name, bool primary = true) const
    {
        for (const FieldMark& mark : editor.overlay().marks(primary))
            if (mark.name == name)
                return mark;
        return FieldMark();
    }
    HexEditor::Templates::Node* node(const QString& name)
    {
        return model.nodeOf(model.findIndex(named(name).id, named(name).parentId));
    }
    TestModel model;
};

// Signature takes 0 and Header 1; inside Header the count restarts, with Version 0, Flags 1, Count
// 2 and Created 3. Name then goes on with 2, the number after Header's own.
TEST(FieldOverlay, ColoursRestartInsideAGroupAndContinueAfterIt)
{
    Overlay fixture(0x100);
    const struct {
        const char* name;
        int color;
        bool marked;
    } cases[] = {
        {"Signature", 0, true}, {"Header", 1, true},    {"Version", 0, true},   {"Flags", 1, true},
        {"Count", 2, true},     {"Created", 3, true},   {"Name", 2, true},      {"Kind", 3, true},
        {"Kind name", 4, true}, {"Next", 0, true},      {"Read only", -1, false}, {"Notes", -1, false},
    };
    for (const auto& c : cases) {
        const FieldMark mark = fixture.named(QLatin1String(c.name));
        EXPECT_EQ(!mark.isNull(), c.marked) << c.name;
        EXPECT_EQ(mark.colorIndex, c.color) << c.name;
    }
    EXPECT_TRUE(fixture.editor.overlay().marks(false).isEmpty()) << "no copy column";
}

TEST(FieldOverlay, MarkAtFindsTheInnermostFieldOfEitherRecord)
{
    // The records cover 0x100 to 0x11F and 0x200 to 0x21F, so 0xFF, 0x120 and 0x220 lie just
    // outside. 0x105 is the second byte of Version, and 0x204 the first byte of the copy's
    // Version.
    Overlay fixture(0x100, true, 0x200);
    const HexEditor::FieldOverlay& overlay = fixture.editor.overlay();
    const struct {
        quint64 offset;
        const char* name;
        bool primary;
    } cases[] = {
        {0x100, "Signature", true}, {0x105, "Version", true}, {0x107, "Flags", true},   // bit flags have no mark
        {0x10A, "Header", true},    {0x10B, "Header", true},  {0x11F, "Next", true},
        {0x204, "Version", false},  {0x120, "", true},        {0xFF, "", true},         {0x220, "", true},
    };
    for (const auto& c : cases) {
        const FieldMark mark = overlay.markAtOffset(c.offset);
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(mark.name, QLatin1String(c.name));
        if (!mark.isNull()) {
            EXPECT_EQ(mark.isPrimary, c.primary);
        }
    }
    EXPECT_EQ(overlay.markAtOffset(0x120).parentId, -1);

    Overlay single(0x100);
    EXPECT_TRUE(single.editor.overlay().markAtOffset(0x204).isNull()) << "no copy position without its column";
}

// A field over two rows is one shape when the rows share a column, which takes more than 16 bytes.
// Bytes 8 to 23 fill columns 8 to 15, then 0 to 7: none shared, two rectangles. Bytes 15 to 31
// share column 15: one shape.
TEST(FieldOverlay, OutlinesAreOneShapeWhereRowsOverlapElseTwoRectangles)
{
    Overlay fixture(0);
    const HexEditor::FieldOverlay& overlay = fixture.editor.overlay();
    const EditorCtrl& editor = fixture.editor;
    const struct {
        int offset;
        int size;
        int shapes;
    } cases[] = {{14, 20, 1}, {14, 4, 2}, {0, 16, 1}, {3, 5, 1}, {0, 48, 1}, {15, 17, 1}, {8, 16, 2}};
    for (const auto& c : cases) {
        for (int kind : {HexEditor::HexColumn, HexEditor::TextColumn}) {
            const QPainterPath path = overlay.outline(c.offset, c.size, kind);
            SCOPED_TRACE(QStringLiteral("%1+%2 in %3").arg(c.offset).arg(c.size).arg(kind).toStdString());
            EXPECT_EQ(path.toSubpathPolygons().size(), c.shapes);
            // The outline holds the field's first and last cells and not the byte before it.
            const int last = c.offset + c.size - 1;
            EXPECT_TRUE(path.contains(QRectF(editor.cellRectShifted(c.offset / 16, c.offset % 16, kind, 0)).center()));
            EXPECT_TRUE(path.contains(QRectF(editor.cellRectShifted(last / 16, last % 16, kind, 0)).center()));
            // A field starting in column 0 has no byte before it in the same row to test.
            if (c.offset % 16 != 0) {
                const int before = c.offset - 1;
                EXPECT_FALSE(path.contains(QRectF(editor.cellRectShifted(before / 16, before % 16, kind, 0)).center()));
            }
        }
    }
    const QRectF hexCell = editor.cellRectShifted(0, 14, HexEditor::HexColumn, 0);
    // Of bytes 14 to 17, the first subpath is the part in row 0, cells 14 and 15. It stands 2
    // pixels out at the sides and 1 at the top.
    const QRectF first = overlay.outline(14, 4, HexEditor::HexColumn).toSubpathPolygons().first().boundingRect();
    EXPECT_EQ(first.left(), hexCell.left() - 2);
    EXPECT_EQ(first.top(), hexCell.top() - 1);
    EXPECT_EQ(first.right(), editor.cellRectShifted(0, 15, HexEditor::HexColumn, 0).right() + 2);
}

TEST(FieldOverlay, ATemplateOffTheRowStartIsOutlinedOverItsOwnBytes)
{
    // 0x105 is column 5 of its row, so the four bytes of Signature lie in cells 5 to 8.
    Overlay fixture(0x105);
    const EditorCtrl& editor = fixture.editor;
    const QRectF signature = fixture.named(QStringLiteral("Signature")).hexOutline.boundingRect();
    EXPECT_EQ(signature.left(), editor.cellRectShifted(0, 5, HexEditor::HexColumn, 0).left() - 2);
    EXPECT_EQ(signature.right(), editor.cellRectShifted(0, 8, HexEditor::HexColumn, 0).right() + 2);
}

TEST(FieldOverlay, ToolTipsShowNameAndValue)
{
    QByteArray record(32, '\0');
    record[4] = 0x34;
    record[5] = 0x12;
    Overlay fixture(0x20);
    // The bytes change under a model that already has its position, so the position is set again
    // and the control's slot called directly before any value is read.
    fixture.target.data.replace(0x20, 32, record);
    fixture.model.setOffset(0x20, true);
    fixture.editor.onTemplateOffsetChanged(0x20, true);
    const HexEditor::FieldOverlay& overlay = fixture.editor.overlay();
    EXPECT_EQ(overlay.fieldToolTip(fixture.named(QStringLiteral("Signature"))), QStringLiteral("Signature"));
    EXPECT_EQ(overlay.fieldToolTip(fixture.named(QStringLiteral("Kind name"))), QStringLiteral("Kind name"));
    // The expected value comes from the model's own formatting, so the test pins the markup and
    // not the number format.
    const QString value = fixture.model.formatValue(HexEditor::Templates::UInt16, 4, 2, 4, false).toString();
    ASSERT_FALSE(value.isEmpty());
    const QString expected = QStringLiteral("Version: <span style=\"font-weight:bold;\">%1</span>").arg(value);
    EXPECT_EQ(overlay.fieldToolTip(fixture.named(QStringLiteral("Version"))), expected);

    const EditorCtrl& editor = fixture.editor;
    // Version is hit on its second byte in the hex column and on its first in the text column. Row
    // 5 starts at 0x50, past the template's last byte at 0x3F.
    EXPECT_EQ(editor.templateToolTip(editor.cellRect(2, 5, HexEditor::HexColumn).center()), expected);
    EXPECT_EQ(editor.templateToolTip(editor.cellRect(2, 4, HexEditor::TextColumn).center()), expected);
    EXPECT_TRUE(editor.templateToolTip(editor.cellRect(5, 0, HexEditor::HexColumn).center()).isEmpty());
}

TEST(FieldOverlay, OutlinesArePaintedInTheThemeColours)
{
    Overlay fixture(0x20);
    EditorCtrl& editor = fixture.editor;
    const QList<ThemePalette::ColorPair> palette = ThemePalette::current().templatePalette();
    const QColor cursor = themeColor("cursor/background");
    auto around = [&](int first, int last) {
        return editor.cellRect(2, first, HexEditor::HexColumn)
            .united(editor.cellRect(2, last, HexEditor::HexColumn))
            .adjusted(-3, -2, 3, 2);
    };
    const QRect signature = around(0, 3);
    const QRect header = around(4, 15);

    QImage image = fixture.grab();
    // The palette is indexed by the marks' colour index, 0 for Signature and 1 for Header. A
    // pair's first colour draws the frame, its second the fill.
    EXPECT_GT(countColor(image, signature, palette.at(0).first, 2), 20);
    EXPECT_GT(countColor(image, signature, palette.at(0).second, 2), 20) << "filled";
    EXPECT_GT(countColor(image, header, palette.at(1).first, 2), 20);

    // Colouring off: only the selected field is framed, in the cursor colour.
    HexEditor::Templates::Coloring off;
    off.enabled = false;
    editor.onColoringChanged(off);
    // Marks outlast the colouring: node() still finds Signature through them.
    editor.onTemplateNodeSelected(fixture.node(QStringLiteral("Signature")), HexEditor::Templates::PrimaryContext);
    image = fixture.grab();
    EXPECT_GT(countColor(image, signature, cursor, 2), 20);
    EXPECT_EQ(countColor(image, header, palette.at(1).first, 2), 0);
    EXPECT_EQ(countColor(image, signature, palette.at(0).first, 2), 0);
    EXPECT_EQ(editor.overlay().selectedField, fixture.named(QStringLiteral("Signature")).id);

    // A resize keeps the selection; a new template drops it.
    editor.resize(editor.width() + 10, editor.height());
    // The control is never shown here, so resize() brings no resize event and the layout is
    // updated by hand.
    editor.updateLayout();
    EXPECT_EQ(editor.overlay().selectedField, fixture.named(QStringLiteral("Signature")).id);
    editor.setTemplate(nullptr);
    EXPECT_EQ(editor.overlay().selectedField, -1);
    EXPECT_TRUE(editor.overlay().marks(true).isEmpty());
}

}

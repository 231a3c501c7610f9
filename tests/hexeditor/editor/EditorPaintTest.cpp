// Pictures of the editor control, rendered offscreen: the unreadable-sector
// mark, pending changes in bold, the selection, sector lines, the Unicode
// byte order, bookmarks and search hits, each found by its theme colour in
// the cells it belongs to.

#include "EditorTestSupport.h"

#include "FrameworkTestApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace EditorTests;
using HexEditor::EditorCtrl;

namespace {

// The cells from first to last byte of a shown line in one column.
QRect cells(const EditorCtrl& editor, int line, int first, int last, int kind)
{
    // united() covers all that lies between the two cells, so the blanks and a group gap are
    // counted too. Line is a shown line counted from the top row, not a row of the data.
    return editor.cellRect(line, first, kind).united(editor.cellRect(line, last, kind));
}

TEST(EditorPaint, UnreadableSectorShowsTheReadErrorMarkAndOneMessage)
{
    // The list of messages outlives a single test, so it is emptied before anything is counted.
    messages().shown.clear();
    Editor fixture(64 * 512, 512, 40);
    // The sector turns bad only after the control was built, so the refresh below has to force a
    // new read.
    fixture.target.badReads = {0};
    EditorCtrl& editor = fixture.editor;
    editor.refreshView(true);
    // Area 0 is no column at all: the caret keeps its offset but has no place to edit.
    EXPECT_EQ(editor.caret.area, 0) << "the caret's sector cannot be read";

    const QImage image = fixture.grab();
    const QColor watermark = themeColor("elements/watermark");
    const HexEditor::Metrics::Column* hex = editor.visibleColumn(HexEditor::HexColumn);
    const int lineHeight = editor.lineHeight();
    // Sector 0 fills rows 0 to 31: the mark is centred over them in the hexadecimal column.
    const QRect sector0(hex->left, editor.headerHeight(), hex->width, 32 * lineHeight);
    const HexEditor::Metrics::Column* text = editor.visibleColumn(HexEditor::TextColumn);
    const QRect textColumn(text->left, 0, text->width, image.height());
    // The last argument is how far a colour may differ and still count, which lets smoothed edges
    // of the mark through.
    EXPECT_GT(countColor(image, sector0, watermark, 4), 50);
    EXPECT_EQ(countColor(image, textColumn, watermark, 4), 0);
    EXPECT_TRUE(messages().shown.isEmpty()) << "no box while painting";
    // The message waits for the event loop, because a box opened inside a paint event would run a
    // loop of its own and could start another paint.
    QCoreApplication::processEvents();
    ASSERT_EQ(messages().shown.size(), 1);
    EXPECT_EQ(messages().shown.first().icon, QMessageBox::Critical);
    EXPECT_TRUE(messages().shown.first().text.contains(QStringLiteral("Failed to read sector 0 from mem.")))
        << messages().shown.first().text.toStdString();

    fixture.grab();
    QCoreApplication::processEvents();
    EXPECT_EQ(messages().shown.size(), 1) << "an unreadable sector is reported once";

    // Off the unreadable sector the caret takes its column again.
    editor.setCaretOffset(600);
    // Offset 600 lies in sector 1, bytes 512 to 1023, which can be read.
    EXPECT_EQ(editor.caret.area, HexEditor::HexColumn);

    // A readable disk shows no mark.
    Editor good(64 * 512, 512, 40);
    // The rectangle measured on the first control fits this one too, as both have the same size
    // and layout.
    EXPECT_EQ(countColor(good.grab(), sector0, watermark, 4), 0);
}

TEST(EditorPaint, PendingChangesAreBoldInTheModifiedColour)
{
    Editor fixture;
    // Both bytes hold the same letter, so the two cells differ only in how they are drawn. With
    // different letters the ink count below would prove nothing about bold.
    fixture.target.data[0x10] = 'A';
    fixture.target.data[0x11] = 'A';
    // A byte counts as pending because it was written, not because its value differs from the
    // disk.
    ASSERT_EQ(fixture.storage.write(0x10, QByteArray("A"), true), 1u) << "same value, now pending";
    const QImage image = fixture.grab();
    const EditorCtrl& editor = fixture.editor;
    const QColor modified = themeColor("text/modified");
    const QColor plain = themeColor("text/default");
    const QColor background = themeColor("elements/background");
    for (int kind : {HexEditor::HexColumn, HexEditor::TextColumn}) {
        SCOPED_TRACE(kind);
        const QRect changed = editor.cellRect(1, 0, kind);
        const QRect next = editor.cellRect(1, 1, kind);
        EXPECT_GT(countColor(image, changed, modified, 12), 3);
        EXPECT_EQ(countColor(image, next, modified, 12), 0);
        EXPECT_GT(countColor(image, next, plain, 60), 3);
        EXPECT_GT(inkPixels(image, changed, background), inkPixels(image, next, background)) << "bold";
    }
}

TEST(EditorPaint, SelectionIsFilledFromItsFirstShownByte)
{
    Editor fixture(64 * 512, 512, 20);
    EditorCtrl& editor = fixture.editor;
    // The selection covers 0x18 to 0x27: columns 8 to 15 of row 1 and columns 0 to 7 of row 2. The
    // other halves of both rows must stay unfilled.
    editor.setSelection(DiskArea(0x18, 0x10));
    QImage image = fixture.grab();
    const QColor selected = themeColor("elements/background-selected");
    for (int kind : {HexEditor::HexColumn, HexEditor::TextColumn}) {
        SCOPED_TRACE(kind);
        EXPECT_GT(countColor(image, cells(editor, 1, 8, 15, kind), selected, 2), 20);
        EXPECT_GT(countColor(image, cells(editor, 2, 0, 7, kind), selected, 2), 20);
        EXPECT_EQ(countColor(image, cells(editor, 1, 0, 7, kind), selected, 2), 0);
        EXPECT_EQ(countColor(image, cells(editor, 2, 8, 15, kind), selected, 2), 0);
    }
    // The control passes its selection on to the storage, where it can be read back.
    EXPECT_EQ(fixture.storage.selection(), DiskArea(0x18, 0x10));

    editor.setSelection(DiskArea(0, 0x100));
    editor.viewport.setTopRow(5);
    image = fixture.grab();
    EXPECT_GT(countColor(image, cells(editor, 0, 0, 3, HexEditor::HexColumn), selected, 2), 20);
    EXPECT_EQ(countColor(image, cells(editor, 12, 0, 3, HexEditor::HexColumn), selected, 2), 0)
        << "row 17 is not selected";

    // The data ends at 64 * 512 = 0x8000, so from 0x7F00 only 0x100 bytes are left of the 0x1000
    // asked for.
    editor.setSelection(DiskArea(0x7F00, 0x1000));
    EXPECT_EQ(fixture.storage.selection(), DiskArea(0x7F00, 0x100)) << "cut to the data";
}

TEST(EditorPaint, SectorLinesAboveEverySectorStart)
{
    const struct {
        quint32 sectorSize;
        int rowsPerSector;
    } cases[] = {{512, 32}, {4096, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sectorSize);
        Editor fixture(quint64(c.sectorSize) * 4, c.sectorSize, 20);
        EditorCtrl& editor = fixture.editor;
        editor.viewport.setTopRow(quint64(c.rowsPerSector) - 5);
        const QImage image = fixture.grab();
        const QColor lines = themeColor("elements/lines");
        auto lineAbove = [&](int shownLine) {
            // The line is looked for in a strip one pixel high, two pixels above the cells and 100
            // pixels long. All 100 must have the exact colour, so a broken line or one on another
            // height fails.
            const int y = editor.cellRect(shownLine, 0, HexEditor::HexColumn).top() - 2;
            return countColor(image, QRect(editor.cellRect(0, 2, HexEditor::HexColumn).left(), y, 100, 1), lines, 0);
        };
        EXPECT_EQ(lineAbove(5), 100) << "the sector's first row";
        EXPECT_EQ(lineAbove(4), 0);
        EXPECT_EQ(lineAbove(6), 0);
    }
}

TEST(EditorPaint, UnicodeColumnFollowsTheByteOrder)
{
    // The pair is read by index and never as a C string, so a zero byte in it is no end mark.
    auto unicodeCell = [](const char pair[2], bool bigEndian) {
        Editor fixture;
        fixture.target.data[0x20] = pair[0];
        fixture.target.data[0x21] = pair[1];
        fixture.editor.setVisibleColumns(HexEditor::HexColumn | HexEditor::UnicodeColumn);
        fixture.editor.setBigEndian(bigEndian);
        // Every call builds a control of the same size with the same data around the cell, so two
        // pictures differ only if the character drawn differs.
        return fixture.grab().copy(fixture.editor.cellRect(2, 0, HexEditor::UnicodeColumn));
    };
    const QImage littleA = unicodeCell("A\0", false);
    // In the literal the escape ends before the A, which is no octal digit, so the bytes are 00
    // and 41.
    EXPECT_EQ(unicodeCell("\0A", true), littleA) << "00 41 big-endian is A";
    EXPECT_NE(unicodeCell("\0A", false), littleA) << "00 41 little-endian is U+4100";
}

TEST(EditorPaint, BookmarksAndSearchHitsFromThePanels)
{
    Editor fixture;
    EditorCtrl& editor = fixture.editor;
    HexEditor::BookmarksStandIn bookmarks;
    // 0x21 is row 2, column 1 and 0x25 is row 2, column 5, the cells examined below. The markup in
    // the name is there for the tooltip check at the end.
    bookmarks.add(QStringLiteral("Boot <code>"), 0x21);
    bookmarks.add(QStringLiteral("Off"), 0x25, false);
    editor.setBookmarkSource(&bookmarks);
    // Both hits are three bytes long: 0x3E to 0x40 takes the last two cells of row 3 and the first
    // of row 4, and 0x60 to 0x62 starts row 6.
    editor.setSearchHighlight({{0x3E, 0x60}, 3});

    const QColor border = themeColor("bookmark/border");
    const QColor fill = themeColor("bookmark/to");
    const QColor searched = themeColor("searched/background");
    QImage image = fixture.grab();
    EXPECT_EQ(countColor(image, editor.cellRect(2, 1, HexEditor::HexColumn).adjusted(-1, -1, 1, 1), border, 4), 0)
        << "bookmarks are hidden until their dock shows";
    // A hit at the end of row 3 runs on into row 4.
    EXPECT_GT(countColor(image, cells(editor, 3, 14, 15, HexEditor::HexColumn), searched, 4), 20);
    EXPECT_GT(countColor(image, cells(editor, 4, 0, 0, HexEditor::HexColumn), searched, 4), 10);
    EXPECT_EQ(countColor(image, cells(editor, 4, 1, 4, HexEditor::HexColumn), searched, 4), 0);
    EXPECT_GT(countColor(image, cells(editor, 6, 0, 2, HexEditor::TextColumn), searched, 4), 10);

    editor.setShowBookmarks(true);
    editor.setShowSearchHits(false);
    image = fixture.grab();
    // The cell is widened by a pixel on each side so that a border drawn round it is counted too.
    const QRect enabled = editor.cellRect(2, 1, HexEditor::HexColumn).adjusted(-1, -1, 1, 1);
    const QRect disabled = editor.cellRect(2, 5, HexEditor::HexColumn).adjusted(-1, -1, 1, 1);
    EXPECT_GT(countColor(image, enabled, border, 4), 10);
    EXPECT_GT(countColor(image, disabled, border, 4), 10);
    EXPECT_GT(countColor(image, enabled, fill, 16), 0);
    EXPECT_EQ(countColor(image, disabled, fill, 16), 0) << "a disabled bookmark is not filled";
    EXPECT_EQ(countColor(image, cells(editor, 3, 14, 15, HexEditor::HexColumn), searched, 4), 0);
    // A hit that starts above the first shown row is shown where it continues.
    editor.setShowSearchHits(true);
    editor.viewport.setTopRow(4);
    image = fixture.grab();
    EXPECT_GT(countColor(image, cells(editor, 0, 0, 0, HexEditor::HexColumn), searched, 4), 10);
    editor.viewport.setTopRow(0);

    EXPECT_EQ(editor.bookmarkToolTip(editor.cellRect(2, 1, HexEditor::TextColumn).center()),
              QStringLiteral("<span><b>Boot &lt;code&gt;</b> [Enabled]</span>"));
    EXPECT_EQ(editor.bookmarkToolTip(editor.cellRect(2, 5, HexEditor::HexColumn).center()),
              QStringLiteral("<span><b>Off</b> [Disabled]</span>"));
    EXPECT_TRUE(editor.bookmarkToolTip(editor.cellRect(2, 2, HexEditor::HexColumn).center()).isEmpty());
}

TEST(EditorPaint, GhostedBytesTurnGrey)
{
    // No colour, white and black have fixed results; other colours go to their qGray() value, (11
    // * red + 16 * green + 5 * blue) / 32, cut to a whole number. For 0x0000BE that is 5 * 190 /
    // 32 = 29, and for 0xFFC8C8 it is 7005 / 32 = 218.
    const struct {
        QColor color;
        QColor grey;
    } cases[] = {{QColor(), QColor(0xFF, 0xFF, 0xFF)},
                 {QColor(Qt::white), QColor(0xC8, 0xC8, 0xC8)},
                 {QColor(Qt::black), QColor(0xA0, 0xA0, 0xA0)},
                 {QColor(0x00, 0x00, 0xBE), QColor(29, 29, 29)},
                 {QColor(0xFF, 0xC8, 0xC8), QColor(218, 218, 218)}};
    for (const auto& c : cases)
        EXPECT_EQ(HexEditor::ghostedColor(c.color), c.grey) << c.color.name().toStdString();
}

}

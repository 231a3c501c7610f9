#pragma once

// Where the bytes of a hex editor lie on the screen: font cells, bytes per
// row, the visible columns, the viewport (first shown row, horizontal shift,
// row count, scroll scale) and the caret. The editor control derives from it
// and answers the four virtual operations; everything here is plain geometry
// and works without a widget.

#include "DiskArea.h"

#include <QByteArray>
#include <QFont>
#include <QMetaType>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

namespace HexEditor {

// Column kinds; also the bits of the "columns" setting.
enum ColumnKind : int {
    NoColumn = 0,
    HexColumn = 1,
    TextColumn = 2,
    UnicodeColumn = 4,
    OffsetColumn = 8,
};

class Metrics {
public:
    struct Caret {
        quint64 row = 0;
        quint8 column = 0;
        int nibble = 0;
        // HexColumn, TextColumn or UnicodeColumn; 0 on an unreadable sector;
        // a hit test on the offset column answers OffsetColumn.
        int area = HexColumn;
        // The 8 bytes at the caret (fewer at the end of the data).
        QByteArray bytes;
        Metrics* metrics = nullptr;

        quint64 offset() const;
        quint64 sector() const;
        // Bytes per caret step: 2 in the Unicode column, else 1.
        int unit() const;
        void left();
        void right();
        // Stops at row rowCount: the row after the last data row is reachable
        // (edits there are refused, see EditorCtrl::editableLength).
        void moveRows(qint64 rows);
        // Clamps into the navigable range and keeps the row visible.
        void setOffset(quint64 offset);
        // Same row, column, nibble, area and bytes.
        bool sameAs(const Caret& other) const;
    };

    struct Viewport {
        // A multiple of bytesPerLine.
        quint64 topOffset = 0;
        // Added to every column's x; 0 or negative.
        int xOffset = 0;
        DiskArea viewArea;
        quint64 rowCount = 0;
        Metrics* metrics = nullptr;

        quint64 topRow() const;
        // The largest top row that still fills the window (0 when all fits).
        quint64 lastTopRow() const;
        void setTopRow(quint64 row);
        bool isRowVisible(quint64 row) const;
        void ensureRowVisible(quint64 row);
        void ensureCaretVisible();
        // The caret does not move.
        void scrollBy(qint64 rows);
        void pageUp();
        void pageDown();
    };

    struct Column {
        // Header template; its length is the width in cells.
        QString text;
        int kind = NoColumn;
        // Cells before the first data character.
        quint8 leftPad = 1;
        // Pixels from the viewport's left edge (xOffset not applied).
        int left = 0;
        int width = 0;
    };

    struct ColumnSet {
        int visibleColumns = HexColumn | TextColumn | OffsetColumn;
        // Bytes per group of the hexadecimal column; 0 = no groups.
        quint8 groupSize = 8;
        // Offset, hexadecimal, text, Unicode.
        Column all[4];
        // Indexes into all, in display order.
        QVector<int> visible;
    };

    Metrics();
    virtual ~Metrics() = default;
    Metrics(const Metrics&) = delete;
    Metrics& operator=(const Metrics&) = delete;

    virtual QRect viewRect() const = 0;
    virtual quint32 bytesPerSector() const = 0;
    virtual void refreshView(bool force = false);
    // Offset digits only; the control lays out the rest.
    virtual void updateLayout();

    int lineHeight() const { return ascent + descent + lineSpacing; }
    // Header row plus the 3-pixel gap below it.
    int headerHeight() const { return lineHeight() + 3; }
    QRect dataArea() const;
    int visibleRowCount() const;

    // The column of that kind while it is shown, else null.
    const Column* visibleColumn(int kind) const;
    // x of the column's first data character (xOffset applied).
    int contentX(const Column& column) const;
    int contentWidth() const;
    // Fills the column texts and the visible list from the options.
    void layoutColumns();
    QString headerText() const;

    // Cells of byte column c in a shown column; xShift replaces xOffset.
    QRect cellRect(int visibleLine, int column, int kind) const;
    QRect cellRectShifted(int visibleLine, int column, int kind, int xShift) const;
    // The caret's cell in a column, empty when that column is hidden.
    QRect caretRect(int kind) const;
    // Cells from the column's first data character to byte column c.
    int hexCells(int column) const;

    // The byte cell under a widget point; false off every column.
    bool hitTest(const QPoint& point, Caret& result) const;
    // Rows the drag timer scrolls for a pointer at y (negative: up).
    int autoScrollRows(int y) const;

    // Rows per scroll-bar step when more than 1000 rows can be scrolled.
    void updateScrollScale();
    int sliderMaximum() const;
    int sliderValue() const;
    quint64 topRowForSlider(int position) const;

    int offsetDigits = 8;
    int charWidth = 0;
    int ascent = 0;
    int descent = 0;
    quint8 bytesPerLine = 16;
    int lineSpacing = 3;
    double scrollScale = 1.0;
    int rightReserve = 0;
    int bottomReserve = 0;
    int pageFactor = 1;
    int wheelRows = 3;
    Viewport viewport;
    ColumnSet columns;
    Caret caret;
    QFont editorFont;
    bool bigEndian = false;
    bool hexOffsets = false;

private:
    Column* columnOf(int kind);
};

}

Q_DECLARE_METATYPE(HexEditor::Metrics::Caret)

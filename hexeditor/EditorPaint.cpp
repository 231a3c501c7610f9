// Painting of the editor control: lines and header, template fields, the
// selection, search hits, and the rows with their offsets, bookmarks, caret
// cells, bytes (pending changes bold), sector lines and unreadable sectors.
// Bytes of one look are drawn as one run of text per column and row.

#include "EditorCtrl.h"

#include "Storage.h"
#include "StorageKinds.h"
#include "templates/Model.h"

#include "Themes.h"

#include <QGlyphRun>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace HexEditor {

namespace {

// Paints the control in layers through a Painter built anew for each paint event, so its caches
// last for one pass only. The background, grid lines and header come first and need no storage.
// With a storage held, field outlines, selection, search hits and rows follow under a clip that
// keeps them off the header, each layer covering the one before. Rows draw their marks at once but
// collect most of their text as glyphs, which are flushed after the last row; the active caret
// goes on top. The geometry methods at the end place template records for this drawing and for
// finding the field under a point.
const char kHexDigits[] = "0123456789ABCDEF";

// Bit flags that combine: 3 is a changed byte in a ghosted sector. Where both are set, the changed
// look wins in addBytes and textColor.
enum ByteStyle : quint8 { Plain = 0, Modified = 1, Ghosted = 2 };

}

// Gives the grey used for text of ghosted sectors. White and black have their own greys because
// the weighted sum would return them unchanged; an invalid color gives white.
QColor ghostedColor(const QColor& color)
{
    if (!color.isValid())
        return QColor(0xFF, 0xFF, 0xFF);
    if (color == QColor(Qt::white))
        return QColor(0xC8, 0xC8, 0xC8);
    if (color == QColor(Qt::black))
        return QColor(0xA0, 0xA0, 0xA0);
    // The weights add up to 32, so the result stays within 0 to 255. Red 200, green 100, blue 40
    // gives 4000 / 32 = 125.
    const int grey = (11 * color.red() + 16 * color.green() + 5 * color.blue()) / 32;
    return QColor(grey, grey, grey);
}

// Reads the current theme's palette when constructed. As each Painter holds its own, a changed
// theme shows with the next paint.
struct EditorCtrl::PaintColors {
    PaintColors()
    {
        const ThemePalette& theme = ThemePalette::current();
        auto hex = [&theme](const char* key) { return theme.color(QStringLiteral("hex-view/") + QLatin1String(key)); };
        text = hex("text/default");
        header = hex("text/header");
        disabled = hex("text/disabled");
        modified = hex("text/modified");
        background = hex("elements/background");
        lines = hex("elements/lines");
        watermark = hex("elements/watermark");
        selected = hex("elements/background-selected");
        cursor = hex("cursor/background");
        cursorText = hex("cursor/foreground");
        inactive = hex("cursor/inactive");
        bookmarkFrom = hex("bookmark/from");
        bookmarkTo = hex("bookmark/to");
        bookmarkBorder = hex("bookmark/border");
        bookmarkCorner = hex("bookmark/corner");
        searched = hex("searched/background");
        ghostText = hex("ghosted/foreground");
        ghostFill = hex("ghosted/background");
        templates = theme.templatePalette();
    }

    QColor text, header, disabled, modified, background, lines, watermark, selected, cursor, cursorText, inactive;
    QColor bookmarkFrom, bookmarkTo, bookmarkBorder, bookmarkCorner, searched, ghostText, ghostFill;
    QList<ThemePalette::ColorPair> templates;
};

// One row as gatherRow collects it, reused for every line. Only the first count entries are
// filled; the rest may hold bytes of an earlier row.
struct EditorCtrl::RowBytes {
    quint64 offset = 0;
    int count = 0;
    // The arrays are filled without a bounds check, so bytesPerLine must not exceed 256.
    char bytes[256];
    quint8 style[256];
};

// State and steps of a single paint. run sets topRow, size, sectorSize, bpl and lines before any
// step that uses them, and the later steps divide by bpl and sectorSize without testing for zero.
class EditorCtrl::Painter {
public:
    Painter(EditorCtrl& control, QPainter& painter) : c(control), p(painter) {}

    void run(const QRect& exposed);

private:
    void drawLines();
    void drawFieldOutlines(bool primary);
    void drawSelection();
    void drawSearchHits();
    void drawRows();
    void gatherRow(quint64 offset, RowBytes& row);
    void addGlyph(int batch, quint32 glyph, int x, int y);
    void addOffset(int line, quint64 offset);
    void addBytes(int line, const RowBytes& row);
    void flushGlyphs();
    void drawBookmarks(int line, const RowBytes& row);
    void drawInactiveCaret(int line);
    void drawUnicode(int line, const RowBytes& row);
    void drawReadError(quint64 sector);
    void drawCaret();
    // Rectangles over bytes first..last of one shown line, one per data column.
    QVector<QRect> spanRects(int line, int first, int last) const;
    // Uses the pen and brush the caller has set: framed draws an outlined rectangle, otherwise the
    // brush fills it and the pen plays no part.
    void drawSpan(quint64 first, quint64 last, bool framed);
    QColor textColor(quint8 style) const;
    QString charOf(quint8 byte) const;
    QString unicodeOf(const char* bytes, int available) const;
    int baseline(int line) const { return 3 + c.lineHeight() * (line + 1) + c.ascent; }

    EditorCtrl& c;
    QPainter& p;
    PaintColors colors;
    quint64 topRow = 0;
    quint64 size = 0;
    quint32 sectorSize = 0;
    int bpl = 0;
    int lines = 0;
    // The sector read last and whether it was readable.
    quint64 currentSector = ~quint64(0);
    // Belongs to the storage and is kept from row to row while the sector stays the same; it must
    // not be used after run has released its access.
    SectorBuffer* buffer = nullptr;
    bool readable = false;
    bool ghosted = false;
    QVector<quint64> marked;
    // Glyphs of all rows by look, drawn in one go at the end.
    enum { OffsetBatch, PlainBatch, GhostedBatch, ModifiedBatch, BatchCount };
    // Entry i of both vectors describes one glyph, so they have to grow and be cleared together.
    struct GlyphBatch {
        QVector<quint32> glyphs;
        QVector<QPointF> positions;
    };
    GlyphBatch batches[BatchCount];
};

void EditorCtrl::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    Painter(*this, painter).run(event->rect());
}

void EditorCtrl::Painter::run(const QRect& exposed)
{
    p.fillRect(exposed, colors.background);
    p.setFont(c.m_drawFont);
    drawLines();
    p.setPen(colors.header);
    p.drawStaticText(c.viewport.xOffset, 3, c.m_header);
    // Lines and header are already drawn, so a control without data still shows its frame. The
    // zero tests protect the divisions in all later steps.
    if (!c.m_storage || c.bytesPerLine == 0 || c.bytesPerSector() == 0)
        return;
    // Sector buffers stay valid while the storage is held.
    Storage::Access access(c.m_storage);
    topRow = c.viewport.topRow();
    size = c.m_storage->size();
    sectorSize = c.bytesPerSector();
    bpl = c.bytesPerLine;
    // Every row that shows at least in part.
    const int dataHeight = c.height() - c.headerHeight() - c.bottomReserve;
    // Rounds up so that a cut-off last row is painted: 205 pixels at 20 per line give (205 + 19) /
    // 20 = 11 lines. A control too low for data gives 0.
    lines = c.lineHeight() > 0 ? qMax((dataHeight + c.lineHeight() - 1) / c.lineHeight(), 0) : 0;
    if (lines == 0)
        return;
    p.save();
    // Partly visible rows, tall outlines and read error texts can reach beyond the data area; the
    // clip cuts them at the header and at the reserved strip below.
    p.setClipRect(QRect(0, c.headerHeight(), c.width(), c.height() - c.headerHeight() - c.bottomReserve));
    drawFieldOutlines(true);
    drawFieldOutlines(false);
    drawSelection();
    drawSearchHits();
    drawRows();
    // Comes after drawRows because that has flushed the glyphs: the caret covers the character
    // below it and draws it again in its own color.
    if (c.hasFocus() && c.viewport.isRowVisible(c.caret.row))
        drawCaret();
    p.restore();
}

void EditorCtrl::Painter::drawLines()
{
    const int lineHeight = c.lineHeight();
    const int bottom = c.height() - 1 - c.bottomReserve;
    p.setPen(colors.lines);
    p.drawLine(0, lineHeight, c.width() - 1, lineHeight);
    const bool offsets = c.visibleColumn(OffsetColumn) != nullptr;
    const int xShift = c.viewport.xOffset;
    if (offsets) {
        const Column* offset = c.visibleColumn(OffsetColumn);
        p.drawLine(offset->left + xShift, 0, offset->left + xShift, bottom);
        p.drawLine(offset->left + offset->width + xShift, 0, offset->left + offset->width + xShift, bottom);
    }
    for (int kind : {HexColumn, TextColumn, UnicodeColumn}) {
        if (const Column* column = c.visibleColumn(kind)) {
            const int x = column->left + column->width + xShift;
            // Without the offset column the separators stop at the line under the header instead
            // of running through the data.
            p.drawLine(x, 0, x, offsets ? bottom : lineHeight);
        }
    }
    if (c.bottomReserve == 0)
        p.drawLine(0, c.height() - 1, c.width() - 1, c.height() - 1);
}

// --- Template fields ------------------------------------------------------

void EditorCtrl::Painter::drawFieldOutlines(bool primary)
{
    if (!c.recordShown(primary))
        return;
    const FieldOverlay& overlay = c.m_overlay;
    const FieldMark selected = overlay.selectedMark(primary);
    const bool coloring = overlay.coloring.enabled;
    p.save();
    // Outlines are stored relative to the record's first line, so scrolling changes only this
    // shift and not the paths. outlineAt subtracts the same shift, and the two must stay in step.
    p.translate(c.viewport.xOffset, qreal(c.recordLineShift(primary)));
    const bool text = c.visibleColumn(TextColumn) != nullptr;
    for (const FieldMark& mark : overlay.marks(primary)) {
        // With a selected field whose parent is 4, top-level marks and the children of 4 are
        // drawn. Mark 4 itself is left out, since it would cover the same bytes as its children.
        if (!(mark.parentId < 1 || mark.parentId == selected.parentId) || mark.id == selected.parentId)
            continue;
        // Compared by offset and not by id, so fields that begin at the same offset as the
        // selected one are highlighted with it.
        const bool atSelected = !selected.isNull() && mark.offset == selected.offset;
        QColor frame;
        QBrush fill(Qt::NoBrush);
        if (!coloring) {
            frame = atSelected ? colors.cursor : colors.background;
        } else if (mark.parentId == selected.parentId) {
            // Color indexes wrap around the palette: with 6 pairs, index 7 takes pair 1. A
            // negative index counts as 0, and an empty palette is caught first because the modulo
            // would divide by zero.
            const ThemePalette::ColorPair pair =
                colors.templates.isEmpty() ? ThemePalette::ColorPair()
                                           : colors.templates.at(qMax(mark.colorIndex, 0) % colors.templates.size());
            frame = atSelected ? colors.cursor : pair.first;
            fill = QBrush(atSelected ? colors.background : pair.second);
        } else {
            frame = colors.ghostText;
            fill = QBrush(colors.ghostFill);
        }
        p.setPen(QPen(frame, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.setBrush(fill);
        p.drawPath(mark.hexOutline);
        if (text)
            p.drawPath(mark.textOutline);
    }
    p.restore();
}

// --- Selection and search hits --------------------------------------------

QVector<QRect> EditorCtrl::Painter::spanRects(int line, int first, int last) const
{
    QVector<QRect> rects;
    const QRect hexFirst = c.cellRect(line, first, HexColumn);
    const QRect hexLast = c.cellRect(line, last, HexColumn);
    rects.append(QRect(QPoint(hexFirst.left(), hexFirst.top()), QPoint(hexLast.right(), hexLast.bottom())));
    if (c.visibleColumn(TextColumn)) {
        const QRect a = c.cellRect(line, first, TextColumn);
        const QRect b = c.cellRect(line, last, TextColumn);
        rects.append(QRect(a.topLeft(), b.bottomRight()));
    }
    if (c.visibleColumn(UnicodeColumn)) {
        // A character takes both cells of its byte pair.
        const QRect a = c.cellRect(line, first, UnicodeColumn);
        const QRect b = c.cellRect(line, last, UnicodeColumn);
        rects.append(QRect(a.topLeft(), b.bottomRight()));
    }
    return rects;
}

// Splits an inclusive byte range into rows and draws the part on screen. With 16 bytes per line,
// 20 to 40 gives columns 4 to 15 of row 1 and columns 0 to 8 of row 2.
void EditorCtrl::Painter::drawSpan(quint64 first, quint64 last, bool framed)
{
    const quint64 firstLine = first / quint64(bpl);
    const quint64 lastLine = last / quint64(bpl);
    const quint64 from = qMax(firstLine, topRow);
    const quint64 to = qMin(lastLine, topRow + quint64(lines) - 1);
    // A span wholly above or below the view leaves from greater than to, and nothing is drawn.
    // Without the limits a selection of a whole disk would walk through every row.
    for (quint64 row = from; row <= to && from <= to; ++row) {
        const int firstColumn = row == firstLine ? int(first % quint64(bpl)) : 0;
        const int lastColumn = row == lastLine ? int(last % quint64(bpl)) : bpl - 1;
        for (const QRect& rect : spanRects(int(row - topRow), firstColumn, lastColumn)) {
            if (framed)
                p.drawRect(rect);
            else
                p.fillRect(rect, p.brush());
        }
    }
}

void EditorCtrl::Painter::drawSelection()
{
    const DiskArea selection = c.m_storage->selection();
    // The size test also keeps size - 1 below from wrapping around. A selection reaching past the
    // end is cut at the last byte.
    if (selection.count == 0 || size == 0 || selection.start >= size)
        return;
    p.setPen(Qt::NoPen);
    p.setBrush(colors.selected);
    drawSpan(selection.start, qMin(selection.last(), size - 1), false);
}

void EditorCtrl::Painter::drawSearchHits()
{
    const SearchHighlight& highlight = c.m_searchHits;
    if (!c.m_showSearchHits || highlight.isEmpty())
        return;
    const quint64 length = quint64(highlight.length);
    const quint64 firstShown = topRow * quint64(bpl);
    const quint64 lastShown = (topRow + quint64(lines)) * quint64(bpl) - 1;
    const quint64 caretOffset = c.caret.offset();
    // Hits that start above the first row but reach into it are shown too.
    const quint64 from = firstShown >= length ? firstShown - length + 1 : 0;
    // The binary search relies on the hits being in ascending order, as does the loop, which stops
    // at the first hit below the view.
    auto hit = std::lower_bound(highlight.hits.cbegin(), highlight.hits.cend(), from);
    for (; hit != highlight.hits.cend() && *hit <= lastShown && *hit < size; ++hit) {
        const quint64 last = qMin(*hit + length - 1, size - 1);
        // The hit that holds the caret gets a frame in the caret's color; the others are framed in
        // the background color, which keeps adjoining hits apart.
        const bool atCaret = caretOffset >= *hit && caretOffset <= last;
        p.setPen(QPen(atCaret ? colors.cursor : colors.background));
        p.setBrush(colors.searched);
        drawSpan(*hit, last, true);
    }
}

// --- Rows ------------------------------------------------------------------

void EditorCtrl::Painter::drawRows()
{
    // Sector lines are drawn only if sectors begin at the start of a row, as 512-byte sectors do
    // with 16 bytes per line. Otherwise a boundary could fall in the middle of a row.
    const bool boundaries = sectorSize % quint32(bpl) == 0;
    RowBytes row;
    for (int line = 0; line < lines; ++line) {
        const quint64 offset = (topRow + quint64(line)) * quint64(bpl);
        if (offset >= size)
            break;
        // Has to come before the other steps for the line, as they take the row's bytes, count and
        // styles from it. A read error message is painted from here too, and so lies under the
        // glyphs.
        gatherRow(offset, row);
        if (c.visibleColumn(OffsetColumn))
            addOffset(line, offset);
        if (c.m_showBookmarks && c.m_bookmarks)
            drawBookmarks(line, row);
        if (c.caret.row == topRow + quint64(line))
            drawInactiveCaret(line);
        addBytes(line, row);
        if (c.visibleColumn(UnicodeColumn))
            drawUnicode(line, row);
        if (boundaries && offset % sectorSize == 0) {
            const int y = 3 + c.lineHeight() * (line + 1) - 2;
            p.setPen(colors.lines);
            p.drawLine(0, y, c.width(), y);
        }
    }
    // The text of every row goes last, over the marks under it.
    flushGlyphs();
}

// Fills the row byte by byte, fetching a sector only when the offset enters a new one. A row may
// span several sectors, and a sector many rows, so the sector state lives in the Painter.
void EditorCtrl::Painter::gatherRow(quint64 offset, RowBytes& row)
{
    row.offset = offset;
    row.count = int(qMin<quint64>(quint64(bpl), size - offset));
    // The cast gives null for other kinds of storage, and then no sector is ghosted.
    auto* file = c.m_markFileSectors ? qobject_cast<StorageFile*>(c.m_storage) : nullptr;
    for (int i = 0; i < row.count; ++i) {
        const quint64 at = offset + quint64(i);
        const quint64 sector = at / sectorSize;
        if (sector != currentSector) {
            currentSector = sector;
            buffer = c.m_storage->sector(sector);
            readable = buffer && buffer->valid && !buffer->bytes.isEmpty();
            ghosted = file && !file->containsSector(sector);
            if (!readable && !marked.contains(sector)) {
                marked.append(sector);
                drawReadError(sector);
            }
        }
        const int in = int(at % sectorSize);
        // Tested apart from readable: a missing or short buffer gives zero bytes, while bytes that
        // are there are shown even if the buffer is not valid.
        const bool present = buffer && in < buffer->bytes.size();
        row.bytes[i] = present ? buffer->bytes.at(in) : '\0';
        quint8 style = ghosted ? Ghosted : Plain;
        if (present && in < buffer->modified.size() && buffer->modified.testBit(in))
            style |= Modified;
        row.style[i] = style;
    }
}

void EditorCtrl::Painter::addGlyph(int batch, quint32 glyph, int x, int y)
{
    batches[batch].glyphs.append(glyph);
    batches[batch].positions.append(QPointF(x, y));
}

// Writes a fixed number of digits: with 6 digits, offset 500 becomes 000500 in decimal and 0001F4
// in hexadecimal. Digits beyond offsetDigits are cut off, so it must suit the largest offset.
void EditorCtrl::Painter::addOffset(int line, quint64 offset)
{
    const int x = c.contentX(*c.visibleColumn(OffsetColumn));
    const int y = baseline(line);
    const quint32* digits = c.m_glyphSets[0].digits;
    const quint64 radix = c.hexOffsets ? 16 : 10;
    quint64 rest = offset;
    // Zero-filled to the column's digits, written from the right.
    for (int i = c.offsetDigits - 1; i >= 0; --i) {
        addGlyph(OffsetBatch, digits[rest % radix], x + i * c.charWidth, y);
        rest /= radix;
    }
}

// Queues two digits and, if the text column is shown, a character for each byte. The hexadecimal
// column must be visible, as its pointer is used without a test.
void EditorCtrl::Painter::addBytes(int line, const RowBytes& row)
{
    const int hexX = c.contentX(*c.visibleColumn(HexColumn));
    const Column* text = c.visibleColumn(TextColumn);
    const int textX = text ? c.contentX(*text) : 0;
    const int y = baseline(line);
    const int w = c.charWidth;
    for (int i = 0; i < row.count; ++i) {
        const quint8 style = row.style[i];
        const int batch = style & Modified ? ModifiedBatch : style & Ghosted ? GhostedBatch : PlainBatch;
        // Glyph numbers mean something only in the font they came from, so this choice of set must
        // match the font that flushGlyphs picks for the batch.
        const GlyphSet& set = c.m_glyphSets[batch == ModifiedBatch ? 1 : 0];
        const quint8 byte = quint8(row.bytes[i]);
        const int x = hexX + w * c.hexCells(i);
        // The high half of the byte comes first: 0x3F puts 3 at x and F one character further
        // right.
        addGlyph(batch, set.digits[byte >> 4], x, y);
        addGlyph(batch, set.digits[byte & 0xF], x + w, y);
        if (text)
            addGlyph(batch, set.chars[byte], textX + w * i, y);
    }
}

void EditorCtrl::Painter::flushGlyphs()
{
    const QColor base = c.m_editable ? colors.text : colors.disabled;
    // Indexed by batch, so the order here must follow the batch enum. The text colors match those
    // textColor gives to the Unicode column.
    const QColor batchColors[BatchCount] = {colors.header, base, ghostedColor(base), colors.modified};
    for (int batch = 0; batch < BatchCount; ++batch) {
        GlyphBatch& glyphs = batches[batch];
        if (glyphs.glyphs.isEmpty())
            continue;
        QGlyphRun run;
        run.setRawFont(c.m_glyphSets[batch == ModifiedBatch ? 1 : 0].font);
        run.setGlyphIndexes(glyphs.glyphs);
        run.setPositions(glyphs.positions);
        p.setPen(batchColors[batch]);
        p.drawGlyphRun(QPointF(), run);
        // Emptied after drawing, so a second flush would not paint the same glyphs again.
        glyphs.glyphs.clear();
        glyphs.positions.clear();
    }
}

// Draws a frame around each bookmarked byte and a tag to the left of the hexadecimal column,
// before the glyphs so that the digits stay readable. A disabled bookmark gets the outlines
// without a fill.
void EditorCtrl::Painter::drawBookmarks(int line, const RowBytes& row)
{
    const QVector<BookmarkSource::Bookmark> marks =
        c.m_bookmarks->bookmarksIn(row.offset, row.offset + quint64(row.count) - 1);
    if (marks.isEmpty())
        return;
    const int w = c.charWidth;
    const int h = c.ascent + c.descent;
    const QPolygon tag({QPoint(2, 2), QPoint(w - 2, 2), QPoint(w - 2 + w / 2, h / 2 + 1), QPoint(w - 2, h - 2),
                        QPoint(2, h - 2)});
    // With a character width of 8 the tag's points run from 2 to 10 and the shift is 14, so it
    // lies from 12 to 4 pixels left of the first byte.
    const int tagX = c.contentX(*c.visibleColumn(HexColumn)) - (2 * w - 2);
    for (const BookmarkSource::Bookmark& mark : marks) {
        // Needs a source that returns only offsets within the row; a row starting at 0x120 and a
        // bookmark at 0x123 give column 3.
        const int column = int(quint64(mark.offset) - row.offset);
        const QRect cell = c.cellRect(line, column, HexColumn).adjusted(-1, -1, 0, 0);
        QBrush fill(Qt::NoBrush);
        if (mark.enabled) {
            QLinearGradient gradient(cell.topLeft(), cell.bottomLeft());
            gradient.setColorAt(0, colors.bookmarkFrom);
            gradient.setColorAt(1, colors.bookmarkTo);
            fill = QBrush(gradient);
        }
        p.setPen(colors.bookmarkBorder);
        p.setBrush(fill);
        p.drawRoundedRect(cell, 2, 2);
        p.drawPolygon(tag.translated(tagX, cell.top() + 1));
        p.setPen(colors.bookmarkCorner);
        // The rounded frame leaves the four corner pixels bare, and they are set in a color of
        // their own.
        p.drawPoints(QPolygon({cell.topLeft(), cell.topRight(), cell.bottomLeft(), cell.bottomRight()}));
    }
    p.setBrush(Qt::NoBrush);
}

// Marks the caret's byte in the data columns that do not have the input. With focus the caret's
// own column is skipped, as drawCaret paints it later; without focus all shown columns get the
// mark.
void EditorCtrl::Painter::drawInactiveCaret(int)
{
    const int focused = c.hasFocus() ? c.caret.area : NoColumn;
    for (int kind : {HexColumn, TextColumn, UnicodeColumn}) {
        if (kind != focused && c.visibleColumn(kind))
            p.fillRect(c.caretRect(kind), colors.inactive);
    }
}

QColor EditorCtrl::Painter::textColor(quint8 style) const
{
    if (style & Modified)
        return colors.modified;
    const QColor base = c.m_editable ? colors.text : colors.disabled;
    return style & Ghosted ? ghostedColor(base) : base;
}

QString EditorCtrl::Painter::charOf(quint8 byte) const
{
    return QString(c.m_shownChars.at(byte));
}

// Joins two bytes into one UTF-16 unit: 41 00 is the letter A in little-endian order and U+4100 in
// big-endian. A single byte at the end is completed with zero, and the value 0 is shown as a dot.
QString EditorCtrl::Painter::unicodeOf(const char* bytes, int available) const
{
    const quint8 first = quint8(bytes[0]);
    const quint8 second = available > 1 ? quint8(bytes[1]) : 0;
    const ushort value = c.bigEndian ? ushort(first << 8 | second) : ushort(second << 8 | first);
    return value == 0 ? QStringLiteral(".") : QString(QChar(value));
}

void EditorCtrl::Painter::drawUnicode(int line, const RowBytes& row)
{
    const int x0 = c.contentX(*c.visibleColumn(UnicodeColumn));
    const int y = baseline(line);
    // One character at a time: characters of other fonts may be wider.
    for (int i = 0; i < row.count; i += 2) {
        // The pair is one character, so it takes the styles of both bytes: a change to either
        // makes it bold.
        const quint8 style = row.style[i] | (i + 1 < row.count ? row.style[i + 1] : 0);
        p.setFont(style & Modified ? c.m_boldFont : c.m_drawFont);
        p.setPen(textColor(style));
        p.drawText(x0 + c.charWidth * i, y, unicodeOf(row.bytes + i, row.count - i));
    }
}

// Centers the message over the sector's whole area, including rows scrolled out of view, so the
// text moves along with the data.
void EditorCtrl::Painter::drawReadError(quint64 sector)
{
    const Column* hex = c.visibleColumn(HexColumn);
    const qint64 lineHeight = c.lineHeight();
    // Signed, as the sector may start above the view. With 512-byte sectors, 16 bytes per line and
    // top row 100, sector 3 starts at 1536 and gives (1536 - 1600) / 16 = -4 rows.
    const qint64 rowsBefore = (qint64(sector * sectorSize) - qint64(topRow * quint64(bpl))) / bpl;
    const qint64 y = 3 + lineHeight * (1 + rowsBefore);
    const qint64 height = lineHeight * sectorSize / quint32(bpl);
    // Checked in 64 bits before y is narrowed to int for the rectangle.
    if (y > c.height() || y + height < 0)
        return;
    QRect area(hex->left + c.viewport.xOffset, int(y), hex->width, int(height));
    area.adjust(c.m_readErrorMargin, 0, -c.m_readErrorMargin, 0);
    // Called in the middle of gathering a row, so the painter's font, pen and brush are put back
    // for the steps that follow.
    p.save();
    p.setFont(c.m_readErrorFont);
    p.setPen(colors.watermark);
    p.setBrush(Qt::NoBrush);
    p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap | Qt::TextIncludeTrailingSpaces, c.m_readErrorText);
    p.restore();
}

void EditorCtrl::Painter::drawCaret()
{
    const Caret& caret = c.caret;
    const QRect cell = c.caretRect(caret.area);
    if (cell.isEmpty())
        return;
    p.fillRect(cell, colors.cursor);
    // Without bytes under the caret only its block is drawn.
    if (caret.bytes.isEmpty())
        return;
    QString shown;
    const quint8 byte = quint8(caret.bytes.at(0));
    if (caret.area == HexColumn)
        shown = QLatin1Char(kHexDigits[caret.nibble == 0 ? byte >> 4 : byte & 0xF]);
    else if (caret.area == TextColumn)
        shown = charOf(byte);
    else
        shown = unicodeOf(caret.bytes.constData(), caret.bytes.size());
    p.setFont(c.m_drawFont);
    p.setPen(colors.cursorText);
    p.drawText(cell.left(), cell.top() + c.ascent, shown);
}

// --- Geometry of template records ------------------------------------------

qint64 EditorCtrl::recordLineShift(bool primary) const
{
    const Templates::Model* model = m_overlay.model();
    if (!model || bytesPerLine == 0)
        return 0;
    const quint64 base = primary ? model->primaryOffset() : model->copyOffset();
    return qint64(lineHeight()) * (qint64(base / bytesPerLine) - qint64(viewport.topRow()));
}

bool EditorCtrl::recordShown(bool primary) const
{
    const Templates::Model* model = m_overlay.model();
    if (!model || !model->isTemplate() || bytesPerLine == 0 || (!primary && !m_overlay.hasCopy()))
        return false;
    auto range = [model](bool first) {
        // A record size of zero or less counts as one byte, so the intersections below still have
        // something to test.
        const int length = qMax(model->recordSize(), 1);
        return DiskArea(first ? model->primaryOffset() : model->copyOffset(), quint64(length));
    };
    const quint64 top = viewport.topOffset;
    // One row more than the visible count, which takes in a last row that shows only in part.
    const DiskArea shown(top, (quint64(visibleRowCount()) + 1) * bytesPerLine);
    const DiskArea record = range(primary);
    if (shown.intersected(record).count == 0)
        return false;
    // A copy overlapping the primary record is left to the primary's marks.
    return primary || range(true).intersected(record).count == 0;
}

// Finds the field under a point in control coordinates, or null if the record is not shown or the
// point is outside the hexadecimal and text columns. The columns' border pixels do not count as
// inside.
const FieldMark* EditorCtrl::outlineAt(const QPoint& point, bool primary) const
{
    if (!recordShown(primary))
        return nullptr;
    const Column* text = visibleColumn(TextColumn);
    const Column* hex = visibleColumn(HexColumn);
    const int x = point.x();
    const bool inText = text && x > text->left + viewport.xOffset && x < text->left + text->width + viewport.xOffset;
    const bool inHex = x > hex->left + viewport.xOffset && x < hex->left + hex->width + viewport.xOffset;
    if (!inText && !inHex)
        return nullptr;
    // Undoes the translation used in drawFieldOutlines, since the stored outlines know nothing of
    // scrolling.
    const QPointF relative(point.x() - viewport.xOffset, point.y() - recordLineShift(primary));
    // Children follow their group, so the last outline holding the point is
    // the innermost field.
    const FieldMark* found = nullptr;
    for (const FieldMark& mark : m_overlay.marks(primary)) {
        if ((inHex ? mark.hexOutline : mark.textOutline).contains(relative))
            found = &mark;
    }
    return found;
}

}

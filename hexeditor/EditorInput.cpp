// The editor control's keyboard and mouse: caret keys, selections drawn with
// Shift or by dragging (with auto-scroll past the data area), the double click
// that selects a template field or a sector, and the block commands.

#include "EditorCtrl.h"

#include "Storage.h"
#include "templates/Model.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace HexEditor {

namespace {

// Turns keys, mouse events and block commands into caret moves, edits and changes of the storage's
// selection. The caret and m_selectionAnchor are shared by the keyboard and mouse paths: the
// anchor is the fixed end of a selection being drawn, and NoAnchor means none is. A mouse press
// sets the anchor, moves stretch the selection from it while a timer runs for a pointer outside
// the data area, and the release clears it. Shift with a caret key sets the anchor where the caret
// stood before the move. Without a storage the handlers change nothing.
constexpr int kAutoScrollMs = 50;

// Has to name the same keys as the cases in moveCaretByKey: acceptsKeyItself claims keys by this
// list, while that switch does the moving.
bool isCaretKey(int key)
{
    switch (key) {
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

// Text that types a byte: printable, without Ctrl, Alt or Meta (those keys
// are commands, and control characters are not typed into data).
bool typesText(const QKeyEvent* event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    // A key such as Shift alone gives no text, so emptiness is tested before at(0). Shift is not
    // among the modifiers refused above, which lets capitals through.
    return !text.isEmpty() && text.at(0).isPrint();
}

}

// --- Keyboard ------------------------------------------------------------

bool EditorCtrl::acceptsKeyItself(QKeyEvent* event) const
{
    // Delete and the typing keys belong to the control while it has the
    // focus, whatever the window binds them to.
    const int key = event->key();
    // Delete and Backspace are claimed even when editing is off, and keyPressEvent then swallows
    // them without effect. Letters are claimed only while editing is on, so otherwise the window
    // may use them.
    return isCaretKey(key) || key == Qt::Key_Delete || key == Qt::Key_Backspace || (m_editable && typesText(event));
}

void EditorCtrl::keyPressEvent(QKeyEvent* event)
{
    if (!m_storage) {
        event->ignore();
        return;
    }
    const int key = event->key();
    if (key == Qt::Key_Tab && (event->modifiers() & Qt::ControlModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    refreshView(false);
    // Copied after the refresh and before the move, so the comparison below sees only what this
    // key did to the caret.
    const Caret before = caret;
    const bool caretKey = moveCaretByKey(event);
    if (!caretKey) {
        if (key == Qt::Key_Delete) {
            if (m_editable)
                deleteSelection();
        } else if (key == Qt::Key_Backspace) {
            if (m_editable)
                typeAtCaret(QString(), true);
        } else if (m_editable && typesText(event)) {
            typeAtCaret(event->text(), false);
        } else {
            QWidget::keyPressEvent(event);
            return;
        }
    }
    event->accept();
    // A key that leaves the caret in place, such as one pressed at the end of its range, must not
    // drop or start an anchor.
    if (caret.sameAs(before))
        return;
    // Shift selects with the caret keys only: typed capitals hold it too.
    if (caretKey && (event->modifiers() & Qt::ShiftModifier))
        extendSelectionByKey(before, key);
    else
        m_selectionAnchor = NoAnchor;
}

// Returns true for a caret key even if the caret could not move; false tells keyPressEvent to try
// the key as an edit.
bool EditorCtrl::moveCaretByKey(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const quint64 rowStart = caret.row * bytesPerLine;
    // Signed, because PageUp passes the negated value to moveRows.
    const qint64 page = qint64(visibleRowCount()) * pageFactor;
    switch (event->key()) {
    case Qt::Key_Home:
        // With 16 bytes per line and the caret in row 3, Home goes to offset 48 and End to 63;
        // with Ctrl they go to the bounds of the whole view area.
        caret.setOffset(ctrl ? 0 : rowStart);
        break;
    case Qt::Key_End:
        caret.setOffset(ctrl ? viewport.viewArea.last() : rowStart + bytesPerLine - 1);
        break;
    case Qt::Key_Left:
        caret.left();
        break;
    case Qt::Key_Right:
        caret.right();
        break;
    case Qt::Key_Up:
        if (ctrl) {
            viewport.scrollBy(-1);
        } else {
            caret.row = caret.row > 0 ? caret.row - 1 : 0;
            viewport.ensureCaretVisible();
        }
        break;
    case Qt::Key_Down:
        if (ctrl) {
            viewport.scrollBy(1);
        } else {
            caret.row = qMin(caret.row + 1, viewport.rowCount);
            viewport.ensureCaretVisible();
        }
        break;
    case Qt::Key_PageUp:
        viewport.pageUp();
        caret.moveRows(-page);
        break;
    case Qt::Key_PageDown:
        viewport.pageDown();
        caret.moveRows(page);
        break;
    default:
        return false;
    }
    return true;
}

void EditorCtrl::extendSelectionByKey(const Caret& before, int key)
{
    // Set on the first Shift step only. Later steps keep it, so the selection grows and shrinks
    // around the same byte.
    if (m_selectionAnchor == NoAnchor)
        m_selectionAnchor = before.offset();
    // Shift moves by whole bytes in the hexadecimal column.
    if (caret.area == HexColumn && key == Qt::Key_Left && caret.nibble == 1)
        caret.left();
    else if (caret.area == HexColumn && key == Qt::Key_Right && caret.nibble == 0)
        caret.right();
    const quint64 a = m_selectionAnchor;
    const quint64 c = caret.offset();
    // Once the caret is on another byte the range follows from the two offsets alone; the rest
    // handles a caret that is still on, or back on, the anchor's byte.
    if (c != a) {
        selectFromAnchor(a, c, quint64(caret.unit()));
        return;
    }
    const DiskArea current = m_storage->selection();
    // A byte toggles: outside the selection (an empty one holds none) it is
    // selected, inside it the selection goes.
    const bool outside = current.count == 0 || a < current.start || a > current.last();
    // A changed nibble with an unchanged offset means the step stayed inside the byte, for example
    // from its first digit to its second, and that selects the byte.
    if (caret.area == HexColumn && caret.nibble != before.nibble && outside)
        setSelection(DiskArea(a, 1));
    else
        setSelection(DiskArea());
}

// The unit is the number of bytes under the position. With anchor 10 and unit 1, position 14
// selects 10 to 14 (count 5) and position 6 selects 6 to 10 (count 5); with unit 2, position 14
// selects 10 to 15. The branches keep the unsigned subtraction from wrapping.
void EditorCtrl::selectFromAnchor(quint64 anchor, quint64 position, quint64 unit)
{
    if (position == anchor)
        setSelection(DiskArea(anchor, unit));
    else if (position > anchor)
        setSelection(DiskArea(anchor, position - anchor + unit));
    else
        setSelection(DiskArea(position, anchor - position + 1));
}

// --- Mouse ---------------------------------------------------------------

void EditorCtrl::mousePressEvent(QMouseEvent* event)
{
    if (!m_storage || event->button() != Qt::LeftButton || event->pos().y() <= headerHeight())
        return;
    Caret hit;
    if (!hitTest(event->pos(), hit))
        return;
    if (hit.area == OffsetColumn) {
        setHexOffsets(!hexOffsets);
        update();
        return;
    }
    const bool same = caret.area == hit.area && caret.row == hit.row && caret.column == hit.column &&
                      caret.nibble == hit.nibble;
    if (caret.bytes.isEmpty() && same) {
        update();
        return;
    }
    // The caret goes first, since both branches below take the new offset from it.
    placeCaret(hit);
    if (event->modifiers() & Qt::ShiftModifier)
        shiftClickSelection(caret.offset());
    else
        m_selectionAnchor = caret.offset();

    const FieldMark mark = m_overlay.markAt(caret);
    const Templates::Context context =
        mark.isNull() ? Templates::NoContext : mark.isPrimary ? Templates::PrimaryContext : Templates::CopyContext;
    // Sent for clicks outside any field too, with parent -1 and NoContext, so the receiver can
    // tell that no field was hit.
    emit templateNodeSelected(mark.id, mark.isNull() ? -1 : mark.parentId, context);
    update();
}

// Moves one end of the selection to the click and anchors at the other, so that a drag can go on
// from there. With 10 to 20 selected, a click at 15 moves the start to 15 and anchors at 20; a
// click at 25 moves the end and anchors at 10.
void EditorCtrl::shiftClickSelection(quint64 target)
{
    DiskArea selection = m_storage->selection();
    const quint64 s = selection.start;
    const quint64 last = selection.last();
    if (s <= target && target <= last) {
        m_selectionAnchor = selection.count == 0 ? s : last;
        selection.setStart(target);
    } else if (target < s) {
        selection.setStart(target);
        m_selectionAnchor = selection.last();
    } else {
        selection.setEnd(target + quint64(caret.unit()) - 1);
        m_selectionAnchor = selection.start;
    }
    setSelection(selection);
}

void EditorCtrl::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_storage || !(event->buttons() & Qt::LeftButton) || m_selectionAnchor == NoAnchor)
        return;
    m_dragPoint = event->pos();
    if (dataArea().contains(event->pos())) {
        stopAutoScroll();
        dragSelect(event->pos());
    } else if (m_autoScrollTimer == 0) {
        // Started only when none is running, so further moves outside the area do not restart the
        // interval.
        m_autoScrollTimer = startTimer(kAutoScrollMs, Qt::CoarseTimer);
    }
}

// Changes the selection but not the caret, which is placed when the button is released.
void EditorCtrl::dragSelect(const QPoint& point)
{
    if (!m_storage || m_selectionAnchor == NoAnchor)
        return;
    Caret hit;
    if (!hitTest(point, hit) || hit.area == OffsetColumn)
        return;
    selectFromAnchor(m_selectionAnchor, hit.offset(), quint64(hit.unit()));
}

void EditorCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_storage || event->button() != Qt::LeftButton || m_selectionAnchor == NoAnchor)
        return;
    stopAutoScroll();
    Caret hit;
    if (hitTest(event->pos(), hit) && hit.area != OffsetColumn) {
        placeCaret(hit);
    } else if (m_storage->selection().count != 0) {
        const quint64 last = m_storage->selection().last();
        caret.setOffset(last > 0 ? last - 1 : 0);
    }
    const quint64 offset = caret.offset();
    if (offset != m_selectionAnchor) {
        // The caret ends on the outer digit of the last byte reached: anchor 10 released at 14
        // gives the second digit, released at 6 the first. The anchor is needed for this, so it is
        // cleared afterwards.
        caret.nibble = m_selectionAnchor < offset ? 1 : 0;
        update();
    }
    m_selectionAnchor = NoAnchor;
}

void EditorCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_storage || event->button() != Qt::LeftButton || event->pos().y() <= headerHeight())
        return;
    Caret hit;
    if (!hitTest(event->pos(), hit) || hit.area == OffsetColumn)
        return;
    const FieldMark mark = m_overlay.markAt(hit);
    Templates::Model* model = m_overlay.model();
    if (mark.isNull() || mark.offset < 0) {
        const quint32 sectorSize = bytesPerSector();
        setSelection(DiskArea(hit.sector() * sectorSize, sectorSize));
        return;
    }
    const quint64 base = model ? (mark.isPrimary ? model->primaryOffset() : model->copyOffset()) : 0;
    // Mark offsets count from the start of their record, primary or copy: base 1024 with offset 11
    // and size 2 selects 1035 and 1036. A negative size becomes 0 before the cast, which would
    // otherwise make it huge.
    setSelection(DiskArea(base + quint64(mark.offset), quint64(qMax(mark.size, 0))));
}

void EditorCtrl::placeCaret(const Caret& hit)
{
    caret.row = hit.row;
    caret.column = hit.column;
    caret.nibble = hit.nibble;
    caret.area = hit.area;
    refreshView(false);
}

// Timer id 0 stands for no timer, so this may be called at any time, and the reset lets
// mouseMoveEvent start a new one.
void EditorCtrl::stopAutoScroll()
{
    if (m_autoScrollTimer != 0)
        killTimer(m_autoScrollTimer);
    m_autoScrollTimer = 0;
}

// --- Block commands --------------------------------------------------------

void EditorCtrl::markBlockBegin()
{
    markBlock(true);
}

void EditorCtrl::markBlockEnd()
{
    markBlock(false);
}

void EditorCtrl::markBlock(bool begin)
{
    if (!m_storage)
        return;
    // Shift held with the command's keys takes the caret's sector bound.
    const bool shift = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
    const quint32 sectorSize = bytesPerSector();
    const quint64 at = caret.offset();
    const quint64 sectorStart = sectorSize == 0 ? at : at - at % sectorSize;
    // With 512-byte sectors and the caret at 700, the sector starts at 512; the bound is 512 for a
    // begin and 1023 for an end. A sector size of 0 leaves the bound at the caret and avoids a
    // division by zero.
    const quint64 bound = begin || sectorSize == 0 ? sectorStart : sectorStart + sectorSize - 1;
    DiskArea selection = m_storage->selection();
    if (selection.count != 0) {
        if (begin)
            selection.setStart(shift ? bound : at);
        else
            selection.setEnd(shift ? bound : at);
        setSelection(selection);
    } else if (!shift) {
        setSelection(DiskArea(at, quint64(caret.unit())));
    } else if (at == bound) {
        setSelection(DiskArea());
    } else {
        // Both ranges include the caret's byte: from the caret at 700, begin selects 512 to 700
        // (count 189) and end 700 to 1023 (count 324).
        setSelection(begin ? DiskArea(bound, at - bound + 1) : DiskArea(at, bound - at + 1));
    }
}

void EditorCtrl::selectAll()
{
    if (m_storage)
        setSelection(DiskArea(0, m_storage->size()));
}

void EditorCtrl::clearSelection()
{
    if (m_storage)
        setSelection(DiskArea());
}

}

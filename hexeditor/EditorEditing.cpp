// The editor control's changes to bytes: typing in the three byte columns,
// Backspace, Delete, Paste, Fill block, template edits, Revert and the Allow
// Edit switch. Every change goes through the undo list.

#include "EditorCtrl.h"

#include "Storage.h"
#include "ValueParsers.h"

#include "ComponentInfo.h"
#include "Message.h"

#include <QAction>
#include <QBitArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>

namespace HexEditor {

namespace {

const QString kBinaryFormat = QStringLiteral("application/hexeditor.binary");

bool editFeatureOn()
{
    return ComponentInfo::instance().isFeatureEnabled(quint64(Features::Edit));
}

QString groupedNumber(quint64 number)
{
    // The default locale sets the separators: under an English one the paste limit of 1 MiB shows
    // as 1,048,576.
    return QLocale().toString(number);
}

}

// --- Allow Edit --------------------------------------------------------------

void EditorCtrl::setEditable(bool editable)
{
    // Without a storage or the edit feature the call changes nothing, so the previous mode stays
    // and no signal goes out.
    if (!m_storage || !editFeatureOn())
        return;
    m_editable = editable;
    if (QAction* allow = action(EditorAction::AllowEdit)) {
        // Blocks the action's signals, so that setting its check mark here is not taken for a
        // user's click that switches the mode again.
        const QSignalBlocker quiet(allow);
        allow->setChecked(editable);
    }
    updateActions();
    emit stateChanged(hexOffsets, !m_editable, bigEndian);
}

// --- Typing ------------------------------------------------------------------

bool EditorCtrl::newUnitBytes(const QString& text, bool backspace, const QByteArray& old, QByteArray& result) const
{
    switch (caret.area) {
    case HexColumn: {
        // Backspace acts as a typed 0 and clears just the digit at the caret. For a typed key,
        // text must hold at least one character in each column, since at(0) does not check.
        const QChar typed = backspace ? QLatin1Char('0') : text.at(0);
        if (!isHexDigit(typed))
            return false;
        const quint8 value = quint8(QString(typed).toUInt(nullptr, 16));
        const quint8 before = quint8(old.at(0));
        // The digit replaces one half of the byte and keeps the other. With old byte 3C, typing A
        // gives AC at nibble 0 and 3A at nibble 1.
        const quint8 byte = caret.nibble == 0 ? quint8(value << 4 | (before & 0x0F)) : quint8((before & 0xF0) | value);
        result = QByteArray(1, char(byte));
        return true;
    }
    case TextColumn: {
        const ushort code = backspace ? 0 : text.at(0).unicode();
        // The code is stored as one byte without any text encoding, so U+00E9 becomes E9 and
        // characters above U+00FF are refused.
        if (code > 0xFF)
            return false;
        result = QByteArray(1, char(code));
        return true;
    }
    case UnicodeColumn: {
        const ushort unit = backspace ? 0 : text.at(0).unicode();
        // Zero is refused as a typed character here, while Backspace writes it on purpose to clear
        // both bytes.
        if (!backspace && unit == 0)
            return false;
        // In the order the column shows its characters, so that the typed
        // character is the one shown.
        const char low = char(unit & 0xFF);
        const char high = char(unit >> 8);
        result = bigEndian ? QByteArray().append(high).append(low) : QByteArray().append(low).append(high);
        return true;
    }
    default:
        return false;
    }
}

void EditorCtrl::typeAtCaret(const QString& text, bool backspace)
{
    if (!m_storage || !m_editable)
        return;
    // Backspace steps left first, so the offset and nibble used below are those of the place being
    // cleared.
    if (backspace)
        caret.left();
    const quint64 offset = caret.offset();
    const quint64 unit = quint64(caret.unit());
    // The whole unit must fit: a two-byte character with one byte left before the end of the data
    // is refused, not cut.
    if (editableLength(offset, unit) != unit)
        return;
    QBitArray unread;
    const QByteArray old = m_storage->read(DiskArea(offset, unit), true, &unread);
    // An unreadable sector is never changed: its bytes are not the disk's.
    if (quint64(old.size()) != unit || unread.count(true) != 0)
        return;
    QByteArray bytes;
    if (!newUnitBytes(text, backspace, old, bytes))
        return;
    if (m_storage->write(offset, bytes, true) != quint32(bytes.size()))
        return;
    // Recorded after the write took all the bytes, so a refused key leaves no entry to undo.
    m_undo.push(offset, old, bytes);
    // Copied after Backspace's step left, so for Backspace the comparison below finds no movement
    // and the refresh is forced.
    const Caret before = caret;
    if (!backspace)
        caret.right();
    // Where the caret stays (Backspace, the last byte) it shows the new value.
    if (caret.sameAs(before))
        refreshView(true);
}

void EditorCtrl::moveCaretAfterChange(quint64 offset)
{
    const Caret before = caret;
    caret.setOffset(offset);
    // An unforced refresh rereads the caret's bytes when the caret moved, so a change under a
    // resting caret needs the forced one.
    if (caret.sameAs(before))
        refreshView(true);
}

// --- Delete, Paste, Fill -------------------------------------------------------

void EditorCtrl::deleteSelection()
{
    if (!m_storage || !m_editable)
        return;
    const DiskArea selection = m_storage->selection();
    // The upper limit also keeps the length within int for the casts below.
    if (selection.count == 0 || selection.count > MaxChange)
        return;
    const quint64 length = editableLength(selection.start, selection.count);
    QBitArray unread;
    const QByteArray old = m_storage->read(DiskArea(selection.start, length), true, &unread);
    const QByteArray zeros(int(length), '\0');
    // The length is 0 when the selection starts past the end of the data; nothing is then written
    // and the selection stays.
    const quint32 taken = length == 0 ? 0 : m_storage->write(selection.start, zeros, true);
    if (taken == 0)
        return;
    // The storage may take fewer bytes than offered, so both sides of the entry are cut to that
    // count: if 512 of 1024 were taken, it holds 512 old bytes and 512 zeros.
    m_undo.push(selection.start, old.left(int(taken)), zeros.left(int(taken)));
    moveCaretAfterChange(selection.last());
    setSelection(DiskArea());
}

void EditorCtrl::pasteAtCaret()
{
    if (!m_storage || !m_editable)
        return;
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    if (!clip)
        return;
    // The binary format goes first because it carries the bytes themselves; plain text is pasted
    // as its raw bytes and not parsed as hexadecimal digits.
    const QByteArray data = clip->hasFormat(kBinaryFormat) ? clip->data(kBinaryFormat) : clip->data(QStringLiteral("text/plain"));
    if (data.isEmpty())
        return;
    const quint64 offset = caret.offset();
    const quint64 wanted = quint64(data.size());
    // With 100 bytes on the clipboard and 40 left in the data, room and length are 40, and the
    // message below gives the end of the data as the reason.
    const quint64 room = editableLength(offset, wanted);
    const quint64 length = qMin<quint64>(room, MaxChange);
    const quint32 taken = length == 0 ? 0 : m_undo.write(offset, data.left(int(length)));
    // A sector that refused the bytes is reported by the storage itself.
    if (length == wanted)
        return;
    const QString why = room < wanted ? tr("The data ends %1 bytes after the cursor.").arg(groupedNumber(room))
                                      : tr("One change holds at most %1 bytes.").arg(groupedNumber(MaxChange));
    Message::showMessage(tr("Paste"),
                         tr("Only %1 of the %2 bytes on the clipboard were pasted. %3")
                             .arg(groupedNumber(taken), groupedNumber(wanted), why),
                         QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok, 0, this);
}

void EditorCtrl::fillSelection()
{
    if (!m_storage || !m_editable)
        return;
    const DiskArea selection = m_storage->selection();
    if (selection.count == 0)
        return;
    if (selection.count > MaxChange) {
        Message::showMessage(tr("Selection is too big"),
                             tr("Selection block size is too big to be supported by Undo buffer. Please select less "
                                "than %1 bytes")
                                 .arg(groupedNumber(MaxChange)),
                             QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, 0, this);
        return;
    }
    QByteArray pattern;
    EditorDialogs* dialogs = editorDialogs();
    // An empty pattern must stop here: appending it would never make data grow, and the loop below
    // would not end.
    if (!dialogs || !dialogs->fillPattern(selection, pattern, this) || pattern.isEmpty())
        return;
    const int count = int(selection.count);
    QByteArray data;
    data.reserve(count);
    // Whole copies first, then the start of one more. For 10 bytes and a 4-byte pattern, two
    // copies make 8 and the first 2 bytes finish it; a pattern longer than the selection skips the
    // loop and is cut.
    while (data.size() + pattern.size() <= count)
        data.append(pattern);
    data.append(pattern.left(count - data.size()));
    m_undo.write(selection.start, data);
}

void EditorCtrl::onTemplateModified(const QVariantList& changes)
{
    if (!m_storage || !m_editable)
        return;
    // One edit of a field is one step of Undo, whatever further words it implies.
    bool joined = false;
    // The list is flat, an offset followed by its bytes; a last offset without bytes is ignored.
    for (int i = 0; i + 1 < changes.size(); i += 2) {
        const quint64 offset = changes.at(i).toULongLong();
        const QByteArray bytes = changes.at(i + 1).toByteArray();
        // Joining begins after the first write that took bytes. If the first of three is refused,
        // the second opens the undo step and the third joins it.
        if (m_undo.write(offset, bytes, joined) != 0)
            joined = true;
    }
}

// --- Revert ----------------------------------------------------------------------

void EditorCtrl::confirmRevert()
{
    if (!m_storage || !m_undo.canUndo())
        return;
    if (askYesNo(tr("All changes not saved to the disk will be lost. Do you want to proceed?"), this))
        m_undo.revertAll();
}

bool EditorCtrl::askYesNo(const QString& text, QWidget* parent)
{
    // Only Yes counts as consent; any other result reads as no.
    return Message::showMessage(QString(), boxText(text), QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::NoButton, 0, parent) == QMessageBox::Yes;
}

}

// The editor control's commands on the data as a whole: copy (raw and as a
// formatted table), save, the questions before the window closes, the stop
// request for the workers, the file transfers and the file view modes.

#include "EditorCtrl.h"

#include "BulkTransfer.h"
#include "Storage.h"

#include "Message.h"
#include "TextFunctions.h"
#include "Threads/Generic.h"

#include <QBitArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QVarLengthArray>

namespace HexEditor {

namespace {

// The raw bytes travel under this type next to the text, so nothing is lost where the text form
// shows a dot.
const QString kBinaryFormat = QStringLiteral("application/hexeditor.binary");
const char kHexDigits[] = "0123456789ABCDEF";

}

// Escaping comes before the line breaks are turned into markup; the other order would escape the
// break tags themselves. A name that contains an angle bracket or an ampersand is then shown as
// typed.
QString EditorCtrl::boxText(const QString& text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
}

// --- Copy --------------------------------------------------------------------

QByteArray EditorCtrl::bytesToCopy(const QString& tooBigTitle, QWidget* parent)
{
    // An empty result tells the callers to leave the clipboard alone. Both refusals below have
    // already shown their own message, so the callers stay silent.
    const DiskArea selection = m_storage->selection();
    // Checked before the read, so an oversized selection allocates no buffer. A selection of
    // exactly MaxChange bytes still passes.
    if (selection.count > MaxChange) {
        Message::showMessage(tooBigTitle, tr("Selection block size is too big to be copied to the clipboard."),
                             QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, 0, parent);
        return QByteArray();
    }
    QBitArray unread;
    const QByteArray bytes = m_storage->read(selection, false, &unread);
    // Zeros in place of an unreadable sector would pass for the disk's bytes.
    if (unread.count(true) != 0) {
        Message::showMessage(tr("Error"),
                             boxText(tr("Part of the selection could not be read from %1; nothing was copied.")
                                         .arg(m_storage->displayName())),
                             QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, 0, parent);
        return QByteArray();
    }
    return bytes;
}

// Hex gives two uppercase digits per byte without separators: the bytes 0A FF become 0AFF. An area
// that is neither hex nor text is treated as the Unicode column.
QString EditorCtrl::copyText(const QByteArray& bytes, quint64 offset, int area) const
{
    if (area == HexColumn)
        return QString::fromLatin1(bytes.toHex().toUpper());
    QString text;
    if (area == TextColumn) {
        text.reserve(bytes.size());
        // Bytes from 0x80 up keep the character of the same code here, so 0xE9 stays a letter;
        // formattedText shows a dot for it.
        for (char byte : bytes)
            text.append(quint8(byte) < 0x20 ? QChar(QLatin1Char('.')) : QChar(quint8(byte)));
        return text;
    }
    // Characters of byte pairs that start at even offsets of the storage, in
    // the order the Unicode column shows them.
    for (int i = offset % 2 == 0 ? 0 : 1; i + 1 < bytes.size(); i += 2) {
        // Four bytes copied from offset 5 start at i = 1: the bytes at 6 and 7 make one character,
        // while those at 5 and 8 are halves of pairs that reach outside the selection and are left
        // out.
        const ushort first = quint8(bytes.at(i));
        const ushort second = quint8(bytes.at(i + 1));
        // The bytes 41 00 give 0x0041 in little-endian order and 0x4100 in big-endian order.
        const ushort value = bigEndian ? ushort(first << 8 | second) : ushort(second << 8 | first);
        text.append(value < 32 ? QChar(QLatin1Char('.')) : QChar(value));
    }
    return text;
}

void EditorCtrl::onCopy()
{
    if (!m_storage || m_storage->selection().count == 0)
        return;
    const QByteArray bytes = bytesToCopy(tr("Selection is too big to copy"), this);
    if (bytes.isEmpty())
        return;
    // readCaretBytes sets caret.area to 0 on an unreadable byte; m_activeArea still knows the
    // column the user was in.
    const int area = caret.area != 0 ? caret.area : m_activeArea;
    auto* data = new QMimeData;
    data->setData(kBinaryFormat, bytes);
    // The selection's start goes along because the pairing of Unicode bytes depends on whether it
    // is even or odd.
    data->setText(copyText(bytes, m_storage->selection().start, area));
    // The clipboard takes ownership of the data object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

// Lays the bytes out as rows of offset, hex and characters, aligned to the same row starts as the
// view. Positions of the first and last row that lie outside the copied bytes are left blank. The
// byte array must not be empty: the last offset is start plus size minus 1.
QByteArray EditorCtrl::formattedText(const DiskArea& area, const QByteArray& bytes) const
{
    // A hidden column contributes an empty title, and the rules get shorter with it; the rows
    // themselves carry all three parts regardless.
    auto shownText = [this](int kind) {
        const Column* column = visibleColumn(kind);
        return column ? column->text.toLatin1() : QByteArray();
    };
    const QByteArray offsetTitle = shownText(OffsetColumn);
    const QByteArray hexTitle = shownText(HexColumn);
    const QByteArray textTitle = shownText(TextColumn);
    const QByteArray rule(offsetTitle.size() + hexTitle.size() + textTitle.size(), '-');

    const int bpl = qMax(int(bytesPerLine), 1);
    const int group = columns.groupSize;
    const quint64 start = area.start;
    const quint64 last = start + quint64(bytes.size()) - 1;
    const int digits = qMax(offsetDigits, 1);
    // With start 20, 30 bytes and 16 bytes per line, last is 49 and firstRow is 16, so rowCount is
    // (49 - 16) / 16 + 1 = 3: the rows at 16, 32 and 48.
    const quint64 firstRow = start - start % quint64(bpl);
    const quint64 rowCount = (last - firstRow) / quint64(bpl) + 1;
    // The group mark " -" after a position.
    QVarLengthArray<bool, 256> markAfter(bpl);
    int marks = 0;
    for (int i = 0; i < bpl; ++i) {
        // With 16 bytes per line and groups of 8 only position 7 gets a mark, since 15 ends the
        // line. A group size of 0 turns the marks off, and testing it first keeps it out of the
        // modulo.
        markAfter[i] = i != 0 && group != 0 && (i + 1) % group == 0 && i != bpl - 1;
        marks += markAfter[i] ? 2 : 0;
    }
    // Must equal exactly what the loop below writes for a row, or the rows would run into each
    // other or past the buffer. With 8 digits, 16 bytes and one mark it is 1 + 8 + 3 + 48 + 2 + 3
    // + 16 + 1 = 82.
    const int lineLength = 1 + digits + 3 + 3 * bpl + marks + 3 + bpl + 1;
    const QByteArray footer = QStringLiteral("Copied %1 bytes from %2 to %3\n")
                                  .arg(formatNumber(quint64(bytes.size())), formatNumber(start), formatNumber(last))
                                  .toLatin1();

    // Every character is ASCII and every row has the same length: the text is
    // written once into one buffer, which the clipboard takes as it is.
    QByteArray text;
    // The title line and the two rules take about three times the rule's length; the extra 8
    // covers the separators and line ends.
    text.reserve(int(qMin<quint64>(rowCount * quint64(lineLength) + quint64(3 * rule.size() + footer.size() + 8),
                                   0x7FFFFFFF)));
    text.append(offsetTitle).append('|').append(hexTitle).append('|').append(textTitle).append('\n');
    text.append(rule).append('\n');
    const int rowsAt = text.size();
    text.resize(rowsAt + int(rowCount) * lineLength);
    // Taken after the resize, which may move the buffer. Nothing is appended to text until the
    // loop has finished with this pointer.
    char* out = text.data() + rowsAt;
    const int base = hexOffsets ? 16 : 10;
    const auto* data = reinterpret_cast<const quint8*>(bytes.constData());
    for (quint64 index = 0; index < rowCount; ++index) {
        const quint64 row = firstRow + index * quint64(bpl);
        *out++ = ' ';
        // Filled from the last digit backwards, which also gives the leading zeros: row 48 in four
        // digits is 0048 in decimal and 0030 in hex.
        quint64 number = row;
        for (int d = digits - 1; d >= 0; --d) {
            out[d] = kHexDigits[number % quint64(base)];
            number /= quint64(base);
        }
        out += digits;
        *out++ = ' ';
        *out++ = '|';
        *out++ = ' ';
        // Points ahead to the character part of the same row, so that one pass over the bytes
        // fills both parts. The jump by bpl near the end of the loop then steps over what was
        // written through it.
        char* chars = out + 3 * bpl + marks + 3;
        for (int i = 0; i < bpl; ++i) {
            const quint64 position = row + quint64(i);
            const bool selected = position >= start && position <= last;
            const quint8 byte = selected ? data[position - start] : 0;
            *out++ = ' ';
            *out++ = selected ? kHexDigits[byte >> 4] : ' ';
            *out++ = selected ? kHexDigits[byte & 0x0F] : ' ';
            if (markAfter[i]) {
                *out++ = ' ';
                *out++ = '-';
            }
            // Limited to printable ASCII, one char per byte, which keeps the row length fixed and
            // the text valid in any ASCII-based encoding.
            chars[i] = !selected ? ' ' : byte >= 0x20 && byte <= 0x7E ? char(byte) : '.';
        }
        *out++ = ' ';
        *out++ = '|';
        *out++ = ' ';
        out += bpl;
        *out++ = '\n';
    }
    text.append(rule).append('\n').append(footer);
    return text;
}

void EditorCtrl::onCopyFormatted()
{
    if (!m_storage || m_storage->selection().count == 0)
        return;
    const QByteArray bytes = bytesToCopy(tr("Selection is too big"), nullptr);
    if (bytes.isEmpty())
        return;
    auto* data = new QMimeData;
    // Set as bytes under the text type, so the table is not first converted to a QString and back.
    data->setData(QStringLiteral("text/plain"), formattedText(m_storage->selection(), bytes));
    QGuiApplication::clipboard()->setMimeData(data);
}

// --- Saving ------------------------------------------------------------------

bool EditorCtrl::isModified() const
{
    // Either source counts. This is also why saveChanges empties the undo list after a successful
    // commit: otherwise saved changes would still be reported as modified.
    return m_undo.canUndo() || (m_storage && m_storage->hasPendingEdits());
}

bool EditorCtrl::saveChanges()
{
    if (!m_storage)
        return false;
    // A failed commit keeps the undo list and the unsaved bytes, so that Save
    // can be tried again; the storage's writeFailed says why it failed.
    const bool saved = m_storage->commit();
    if (saved)
        m_undo.clear();
    // Runs after a failed commit too, so the actions and the picture match whatever state the
    // commit left.
    updateActions();
    update();
    return saved;
}

bool EditorCtrl::onSave()
{
    // False covers three cases: nothing to save, a refusal, and a failed commit. True means that
    // the commit went through.
    if (!m_storage || !isModified())
        return false;
    const QString name = m_storage->displayName();
    // A file, in a volume or on its own, holds no file system to damage.
    const QString text = m_storage->storageKind() == StorageLevelEntry
                             ? tr("Are you sure you want to write changes to \n%1?").arg(name)
                             : tr("You are going to write data to %1. Please note that this operation can seriously "
                                  "damage file system. Proceed only if absolutely sure.\nDo you want to save your "
                                  "changes?")
                                   .arg(name);
    if (!askYesNo(text, nullptr))
        return false;
    return saveChanges();
}

// --- Closing and stopping ------------------------------------------------------

void EditorCtrl::closeCheck(int& result)
{
    // A result of 3 asks for the view to stay open. It is set on a cancelled question or a failed
    // save, while a No goes on without saving.
    if (m_storage && isModified()) {
        const QString name = m_storage->displayName();
        const QString text =
            m_storage->storageKind() == StorageLevelEntry
                ? tr("File %1 has been modified.\nDo you want to save your changes?").arg(name)
                : tr("Content of %1 has been modified.\nDo you want to save your changes?\nPlease note that this "
                     "operation can seriously damage file system. Proceed only if absolutely sure.")
                      .arg(name);
        const int answer = Message::showMessage(QString(), boxText(text), QMessageBox::Warning,
                                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                                QMessageBox::NoButton, 0, this);
        if (answer == QMessageBox::Yes) {
            if (!saveChanges())
                result = 3;
        } else if (answer != QMessageBox::No) {
            result = 3;
        }
    }
    // The workers come after the question about changes, so a user who cancels there is not asked
    // about search or transfer as well.
    closeCheckWorkers(result);
    if (result != 0)
        return;
    // Reached only when result is still 0. From here on the handlers that test m_storage first do
    // nothing, and closeCheck itself asks no second time about changes.
    m_storage = nullptr;
    updateActions();
    stopAutoScroll();
    m_selectionAnchor = NoAnchor;
    // Listeners get a blank caret in place of the last position in the storage that was let go.
    Caret empty;
    empty.metrics = this;
    emit cursorMoved(empty);
    update();
}

void EditorCtrl::closeCheckWorkers(int& result)
{
    const QString searchQuestion =
        tr("This view cannot be closed while search is in progress.\nStop search and close the view?");
    // The test of result makes the questions stop at the first refusal: a search that is to go on
    // leaves a running transfer alone too.
    if (result == 0 && m_search && !stopWorkerOnClose(m_search->worker(), searchQuestion))
        result = 3;
    const QString transferQuestion =
        tr("This view cannot be closed while data transfer is in progress.\nStop process and close the view?");
    if (result == 0 && m_transfer && !stopWorkerOnClose(m_transfer->worker(), transferQuestion))
        result = 3;
}

// True means that no thread is running any more: there was none, or the user agreed and endWorker
// has waited for its end.
bool EditorCtrl::stopWorkerOnClose(Threads::Generic* worker, const QString& question)
{
    if (!worker || !worker->isRunning())
        return true;
    if (!askYesNo(question, this))
        return false;
    endWorker(worker);
    return true;
}

// Ends both workers without asking, unlike closeCheckWorkers.
void EditorCtrl::stopWorkers()
{
    endWorker(m_search ? m_search->worker() : nullptr);
    endWorker(m_transfer ? m_transfer->worker() : nullptr);
}

// Blocks the caller until the thread has ended, handling events between short waits.
void EditorCtrl::endWorker(Threads::Generic* worker)
{
    if (!worker || !worker->isRunning())
        return;
    worker->stop();
    // Later signals from the worker reach no receiver after this. User input is kept out of the
    // event handling below, so no key or click can start a new command in the middle of the wait.
    worker->blockSignals(true);
    // The storage goes with the window: the worker must have ended first. A
    // question it posted before its signals were blocked is delivered here.
    while (!worker->wait(20))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void EditorCtrl::onThreadStop()
{
    Threads::Generic* search = m_search ? m_search->worker() : nullptr;
    if (search && search->isRunning()) {
        // Paused for as long as the question is open, so the search does not move on behind it.
        // answerStop is then called for a No as well as for a Yes.
        search->pause();
        // The find window would compete with the question; it comes back only if the search is to
        // go on.
        m_search->hideFind();
        const bool stop = Message::showMessage(search->name(), tr("Stop search?"), QMessageBox::Warning,
                                               QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton, 0,
                                               nullptr) == QMessageBox::Yes;
        search->answerStop(stop);
        if (!stop)
            m_search->showFind();
    }
    // Looked up after the search question has closed, since its box runs an event loop in which
    // the transfer may have ended.
    Threads::Generic* transfer = m_transfer ? m_transfer->worker() : nullptr;
    if (transfer && transfer->isRunning()) {
        transfer->pause();
        const bool stop = Message::showMessage(transfer->name(), tr("Cancel data transfer?"), QMessageBox::Warning,
                                               QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton, 0,
                                               nullptr) == QMessageBox::Yes;
        transfer->answerStop(stop);
    }
}

// --- Transfers to and from files -------------------------------------------------

bool EditorCtrl::transferIdle()
{
    // True when a new transfer may start. The callers test it last, so the message appears only if
    // the command could otherwise have run.
    Threads::Generic* worker = m_transfer ? m_transfer->worker() : nullptr;
    if (!worker || !worker->isRunning())
        return true;
    Message::showMessage(worker->name(), tr("A data transfer is still running. Wait for it to end or stop it first."),
                         QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, 0, this);
    return false;
}

void EditorCtrl::onInsertData()
{
    if (!m_storage || !m_editable || !m_transfer || !transferIdle())
        return;
    const QString path = BulkTransfer::chooseFile(this, false, tr("Import data from file"), QString(),
                                                  tr("Raw data (*.bin);;All Files (*.*)"));
    if (path.isEmpty())
        return;
    // The file goes to the disk at once, as a save would: the same question first.
    const QString question = tr("You are going to write the data of '%1' to %2 at offset %3. Please note that this "
                                "operation can seriously damage file system. Proceed only if absolutely sure.\nDo you "
                                "want to write the data?")
                                 .arg(path, m_storage->displayName(), formatNumber(caret.offset()));
    if (!askYesNo(question, nullptr))
        return;
    m_transfer->startInsert(tr("Insert data from file '%1'").arg(path), *m_storage, caret.offset(), path);
    updateActions();
}

void EditorCtrl::onSaveData()
{
    // Works in a read-only editor as well, since the storage is only read; onInsertData asks for
    // m_editable in addition.
    if (!m_storage || m_storage->selection().count == 0 || !m_transfer || !transferIdle())
        return;
    const QString path = BulkTransfer::chooseFile(this, true, tr("Save selection"),
                                                  QDir::homePath() + QStringLiteral("/binary.bin"),
                                                  tr("Raw data (*.bin);;All Files (*.*)"));
    if (path.isEmpty())
        return;
    m_transfer->startSave(tr("Save selection to file '%1'").arg(path), *m_storage, m_storage->selection(), path);
    updateActions();
}

// --- File view modes --------------------------------------------------------------

void EditorCtrl::onFileViewModeChanged(FileViewMode mode)
{
    // Only a StorageFile has view modes. The cast also gives null for a null m_storage, so this
    // one test covers both.
    auto* file = dynamic_cast<StorageFile*>(m_storage);
    if (!file)
        return;
    if (isModified()) {
        const QString danger = mode == FileViewFile ? QString()
                                                    : tr("Please note that this operation can seriously damage file "
                                                         "system. Proceed only if absolutely sure.\n");
        const QString text = tr("Data have been modified. They must be saved before proceeding.\n") + danger +
                             tr("Do you want to save your changes?");
        // Only a successful save or a No goes on to the switch. Cancel or a failed commit leaves
        // mode, rows and caret as they were.
        const int answer = Message::showMessage(QString(), boxText(text), QMessageBox::Warning,
                                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                                QMessageBox::NoButton, 0, this);
        if (answer == QMessageBox::Yes) {
            if (!saveChanges())
                return;
        } else if (answer != QMessageBox::No) {
            return;
        }
    }
    // The mode is switched before resetView, which counts the rows from the storage's current
    // size.
    file->setViewMode(mode);
    if (m_bookmarksModel)
        m_bookmarksModel->followStorage(file);
    resetView();
    // Set after resetView, because that puts the caret at 0 and would undo the move.
    caret.setOffset(file->fileOffset());
    // Forced, because the same offset can hold other bytes in the new mode and must then be read
    // and reported again.
    refreshView(true);
    setFocus();
    setMarkFileSectors(mode != FileViewFile);
}

}

#include "UndoList.h"

#include "EditorCtrl.h"
#include "Storage.h"

#include <QBitArray>

namespace HexEditor {

quint32 UndoList::write(quint64 offset, const QByteArray& bytes, bool joined)
{
    Storage* storage = m_owner->storage();
    const quint64 length = m_owner->editableLength(offset, quint64(bytes.size()));
    if (!storage || length == 0)
        return 0;
    const QByteArray change = bytes.left(int(qMin<quint64>(length, Storage::MaxTransfer)));
    // Unreadable sectors keep their positions as zeros, so the old bytes never
    // shift; the write stops before such a sector anyway.
    QBitArray unread;
    const QByteArray old = storage->read(DiskArea(offset, quint64(change.size())), true, &unread);
    const quint32 taken = storage->write(offset, change, true);
    if (taken == 0)
        return 0;
    append({offset, old.left(int(taken)), change.left(int(taken)), joined});
    moveCaretTo(m_entries.last());
    m_owner->updateActions();
    return taken;
}

void UndoList::push(quint64 offset, const QByteArray& oldBytes, const QByteArray& newBytes)
{
    append({offset, oldBytes, newBytes, false});
    m_owner->updateActions();
}

void UndoList::append(const Entry& entry)
{
    m_entries.resize(m_current);
    m_entries.append(entry);
    m_current = m_entries.size();
    if (Storage* storage = m_owner->storage())
        storage->setModified(entry.area(), true);
    emit m_owner->dataChanged(entry.area());
}

void UndoList::restore(quint64 offset, const QByteArray& bytes)
{
    if (Storage* storage = m_owner->storage())
        storage->write(offset, bytes, true);
}

void UndoList::moveCaretTo(const Entry& entry)
{
    const quint64 length = quint64(entry.newBytes.size());
    m_owner->moveCaretAfterChange(length == 0 ? entry.offset : entry.offset + length - 1);
}

void UndoList::undo()
{
    if (!canUndo())
        return;
    int first = m_current;
    do {
        --first;
        restore(m_entries.at(first).offset, m_entries.at(first).oldBytes);
    } while (first > 0 && m_entries.at(first).joined);
    const int last = m_current;
    m_current = first;
    refreshMarks();
    moveCaretTo(m_entries.at(first));
    for (int i = first; i < last; ++i)
        emit m_owner->dataChanged(m_entries.at(i).area());
    m_owner->updateActions();
}

void UndoList::redo()
{
    if (!canRedo())
        return;
    const int first = m_current;
    do {
        restore(m_entries.at(m_current).offset, m_entries.at(m_current).newBytes);
        ++m_current;
    } while (m_current < m_entries.size() && m_entries.at(m_current).joined);
    refreshMarks();
    moveCaretTo(m_entries.at(m_current - 1));
    for (int i = first; i < m_current; ++i)
        emit m_owner->dataChanged(m_entries.at(i).area());
    m_owner->updateActions();
}

void UndoList::refreshMarks()
{
    Storage* storage = m_owner->storage();
    if (!storage)
        return;
    // Against the disk, not the entries: after a save that wrote only some
    // sectors, an undone change is still to be written back.
    for (const Entry& entry : qAsConst(m_entries))
        storage->markChanges(entry.area());
}

void UndoList::revertAll()
{
    Storage* storage = m_owner->storage();
    if (storage && m_current > 0) {
        // One pass back, one pass over the marks: the cost follows the bytes
        // changed, not the square of the number of changes.
        quint64 low = ~quint64(0);
        quint64 high = 0;
        for (int i = m_current - 1; i >= 0; --i) {
            const Entry& entry = m_entries.at(i);
            restore(entry.offset, entry.oldBytes);
            low = qMin(low, entry.offset);
            high = qMax(high, entry.offset + quint64(entry.newBytes.size()));
        }
        for (const Entry& entry : qAsConst(m_entries))
            storage->markChanges(entry.area());
        moveCaretTo(m_entries.first());
        emit m_owner->dataChanged(DiskArea(low, high - low));
    }
    clear();
    m_owner->updateActions();
    m_owner->refreshView(true);
}

void UndoList::clear()
{
    m_entries.clear();
    m_current = 0;
}

}

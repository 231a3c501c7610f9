#pragma once

// Every change the editor control makes to bytes, oldest first, with the
// bytes it replaced. Entries before the current position are applied, the
// others are undone and can be redone. The changes themselves stay pending in
// the storage's sector cache until a save; the list starts at the saved state.
// A save that wrote only some sectors keeps the list: what an undo or redo
// then puts back is pending wherever it differs from the disk, so a later
// save brings the disk to what the view shows.

#include "DiskArea.h"

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

namespace HexEditor {

class EditorCtrl;

class UndoList {
public:
    struct Entry {
        quint64 offset = 0;
        QByteArray oldBytes;
        QByteArray newBytes;
        // Undone and redone with the entry before it: the pieces of one
        // template edit (a field and the words it implies) never part.
        bool joined = false;

        DiskArea area() const { return DiskArea(offset, quint64(newBytes.size())); }
    };

    explicit UndoList(EditorCtrl* owner) : m_owner(owner) {}

    // Reads the old bytes, writes the new ones as pending edits and records
    // the change; the caret goes to its last byte. Returns how many bytes the
    // storage took from the first (none past the data or in an unreadable
    // sector); only those are recorded.
    quint32 write(quint64 offset, const QByteArray& bytes, bool joined = false);
    // Records a change already written as pending edits.
    void push(quint64 offset, const QByteArray& oldBytes, const QByteArray& newBytes);
    void undo();
    void redo();
    // Undoes every applied change and empties the list.
    void revertAll();
    // Marks the bytes of the entries that differ from the disk's and clears
    // the others.
    void refreshMarks();
    void clear();

    bool canUndo() const { return m_current > 0; }
    bool canRedo() const { return m_current < m_entries.size(); }
    const QVector<Entry>& entries() const { return m_entries; }
    int current() const { return m_current; }

private:
    void append(const Entry& entry);
    // Writes the bytes back as pending edits.
    void restore(quint64 offset, const QByteArray& bytes);
    void moveCaretTo(const Entry& entry);

    QVector<Entry> m_entries;
    int m_current = 0;
    EditorCtrl* m_owner;
};

}

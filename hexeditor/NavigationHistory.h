#pragma once

// The positions an editor control visited, for Back and Forward: caret
// offsets, and template positions with the template to request there.

#include <QVector>
#include <QtGlobal>

namespace HexEditor {

class EditorCtrl;

class NavigationHistory {
public:
    struct Entry {
        quint64 offset = 0;
        // 0 for a plain caret position, else the template to request.
        int templateType = 0;
    };

    // Entries kept before an append; one more after it.
    static constexpr int Capacity = 60;

    explicit NavigationHistory(EditorCtrl* owner) : m_owner(owner) {}

    void push(quint64 offset, int templateType);
    void back();
    void forward();
    void clear();

    bool canGoBack() const { return m_current != 0 && m_entries.size() >= 2; }
    bool canGoForward() const { return m_current + 1 < m_entries.size(); }
    const QVector<Entry>& entries() const { return m_entries; }
    // May equal the number of entries (after the last one).
    int current() const { return m_current; }

private:
    void apply();

    QVector<Entry> m_entries;
    int m_current = 0;
    EditorCtrl* m_owner;
};

}

#pragma once

// What the editor control paints from the side panels: bookmarks and the hits
// of the current search. The control reads them through these small
// interfaces, so a model only has to answer them.

#include <QString>
#include <QVector>
#include <QtGlobal>

#include <map>

namespace HexEditor {

class BookmarkSource {
public:
    struct Bookmark {
        QString name;
        // -1 in the no-bookmark value.
        qint64 offset = -1;
        bool enabled = true;
    };

    virtual ~BookmarkSource() = default;
    // Bookmarks whose offsets lie in [first, last], in offset order.
    virtual QVector<Bookmark> bookmarksIn(quint64 first, quint64 last) const = 0;
    // Adds a bookmark at the offset, or removes the one there.
    virtual void toggleBookmark(quint64 offset) = 0;
    // The first enabled bookmark after (before) the offset, wrapping around;
    // offset -1 when there is none. The list may remember it as its current one.
    virtual Bookmark nextBookmark(quint64 offset) = 0;
    virtual Bookmark previousBookmark(quint64 offset) = 0;
};

// The hits of the search chosen in the find results, as the control paints them.
struct SearchHighlight {
    // Hit offsets in ascending order.
    QVector<quint64> hits;
    // Every hit covers the search pattern's length.
    int length = 0;

    bool isEmpty() const { return hits.isEmpty() || length <= 0; }
};

// A plain bookmark list for tests of the control alone.
class BookmarksStandIn : public BookmarkSource {
public:
    void add(const QString& name, quint64 offset, bool enabled = true)
    {
        m_marks[offset] = Bookmark{name, qint64(offset), enabled};
    }
    QVector<Bookmark> bookmarksIn(quint64 first, quint64 last) const override
    {
        QVector<Bookmark> found;
        for (auto it = m_marks.lower_bound(first); it != m_marks.end() && it->first <= last; ++it)
            found.append(it->second);
        return found;
    }
    void toggleBookmark(quint64 offset) override
    {
        if (m_marks.erase(offset) == 0)
            add(QStringLiteral("0x%1").arg(offset, 0, 16).toUpper().replace(QLatin1Char('X'), QLatin1Char('x')),
                offset);
    }
    Bookmark nextBookmark(quint64 offset) override { return step(offset, true); }
    Bookmark previousBookmark(quint64 offset) override { return step(offset, false); }

private:
    // Walks the enabled bookmarks around the ring, starting beside the offset.
    Bookmark step(quint64 offset, bool forward) const
    {
        QVector<Bookmark> ring;
        for (const auto& entry : m_marks)
            if (entry.second.enabled)
                ring.append(entry.second);
        for (int i = 0; i < ring.size(); ++i) {
            const Bookmark& mark = forward ? ring.at(i) : ring.at(ring.size() - 1 - i);
            if (forward ? quint64(mark.offset) > offset : quint64(mark.offset) < offset)
                return mark;
        }
        return ring.isEmpty() ? Bookmark() : forward ? ring.first() : ring.last();
    }

    std::map<quint64, Bookmark> m_marks;
};

}

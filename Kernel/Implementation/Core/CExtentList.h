#pragma once

// A set of unsigned 64-bit ranges inside a window, kept sorted and merged after
// every change. The ReFS and ZFS families keep their allocation maps in it; the
// units are the owner's (clusters as a rule) and are never interpreted here.

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

class CExtentList {
public:
    struct Range {
        quint64 start;
        quint64 length;
    };

    CExtentList() = default;
    CExtentList(quint64 first, quint64 count);

    quint64 GetFirst() const { return m_first; }
    quint64 GetCount() const { return m_count; }
    const QVector<Range>& GetRanges() const { return m_ranges; }

    void Add(quint64 start, quint64 length);
    void Remove(quint64 start, quint64 length);
    // Many ranges at once, as Add of each (clipped to the window), merged once.
    void AddRanges(const QVector<Range>& ranges);
    // One bit per block of 2^shift units, least significant bit first; the bitmap
    // covers size >> shift blocks (never more than it has bits).
    void AddBitmapRuns(quint64 base, quint64 size, int shift, const QByteArray& bitmap);
    void Normalize();

    bool Contains(quint64 position) const;
    // First covered unit at or after position and the covered units from it to
    // the end of its range.
    bool FindNext(quint64 position, quint64* start, quint64* remaining) const;
    // Units of the window not covered by any range.
    quint64 GetUncoveredCount() const;
    bool IsEqual(const CExtentList& other) const;

private:
    quint64 WindowEnd() const { return m_first + m_count; }
    bool MeetsWindow(quint64 start, quint64 length) const;
    // Cuts the range at the window's first unit; false when it does not meet it.
    bool ClipToWindow(quint64* start, quint64* length) const;

    quint64 m_first = 0;
    quint64 m_count = 0;
    QVector<Range> m_ranges;
};

#include "CExtentList.h"

#include <algorithm>
#include <limits>

namespace {

const quint64 kMaxUnit = std::numeric_limits<quint64>::max();

// Lengths are limited so that start + length never wraps.
quint64 LimitLength(quint64 start, quint64 length)
{
    return qMin(length, kMaxUnit - start);
}

quint64 EndOf(const CExtentList::Range& range)
{
    return range.start + range.length;
}

}

CExtentList::CExtentList(quint64 first, quint64 count) : m_first(first), m_count(LimitLength(first, count)) {}

bool CExtentList::MeetsWindow(quint64 start, quint64 length) const
{
    // An empty window meets nothing, not even a range across its first unit.
    length = LimitLength(start, length);
    return m_count != 0 && start < WindowEnd() && m_first < start + length;
}

bool CExtentList::ClipToWindow(quint64* start, quint64* length) const
{
    *length = LimitLength(*start, *length);
    if (!MeetsWindow(*start, *length))
        return false;
    if (*start < m_first) {
        *length -= m_first - *start;
        *start = m_first;
    }
    return true;
}

void CExtentList::Add(quint64 start, quint64 length)
{
    if (!ClipToWindow(&start, &length))
        return;
    m_ranges.append({start, length});
    Normalize();
}

void CExtentList::AddRanges(const QVector<Range>& ranges)
{
    m_ranges.reserve(m_ranges.size() + ranges.size());
    for (Range range : ranges)
        if (ClipToWindow(&range.start, &range.length))
            m_ranges.append(range);
    Normalize();
}

void CExtentList::Remove(quint64 start, quint64 length)
{
    if (!ClipToWindow(&start, &length))
        return;
    const quint64 end = start + length;

    // Every range that overlaps [start, end) keeps only its parts outside it.
    QVector<Range> kept;
    kept.reserve(m_ranges.size() + 1);
    for (const Range& range : qAsConst(m_ranges)) {
        const quint64 rangeEnd = EndOf(range);
        if (rangeEnd <= start || range.start >= end) {
            kept.append(range);
            continue;
        }
        if (range.start < start)
            kept.append({range.start, start - range.start});
        if (rangeEnd > end)
            kept.append({end, rangeEnd - end});
    }
    m_ranges = kept;
    Normalize();
}

void CExtentList::AddBitmapRuns(quint64 base, quint64 size, int shift, const QByteArray& bitmap)
{
    if (shift < 0 || shift > 63)
        return;
    quint64 blocks = size >> shift;
    blocks = qMin(blocks, quint64(bitmap.size()) * 8);
    if (blocks == 0)
        return;

    const quint64 firstBlock = base >> shift;
    const quint8* bits = reinterpret_cast<const quint8*>(bitmap.constData());
    auto addRun = [&](quint64 runStart, quint64 runLength) {
        // Saturating shifts: a run that reaches past 2^64 units is cut there.
        const quint64 startUnit = runStart > (kMaxUnit >> shift) ? kMaxUnit : runStart << shift;
        const quint64 lengthUnits = runLength > (kMaxUnit >> shift) ? kMaxUnit : runLength << shift;
        Add(startUnit, lengthUnits);
    };

    quint64 runStart = 0;
    quint64 runLength = 0;
    for (quint64 i = 0; i < blocks; ++i) {
        const bool set = (bits[i >> 3] >> (i & 7)) & 1;
        if (set) {
            if (runLength == 0)
                runStart = firstBlock + i;
            ++runLength;
        } else if (runLength != 0) {
            addRun(runStart, runLength);
            runLength = 0;
        }
    }
    if (runLength != 0)
        addRun(runStart, runLength);
}

void CExtentList::Normalize()
{
    std::sort(m_ranges.begin(), m_ranges.end(), [](const Range& a, const Range& b) {
        return a.start != b.start ? a.start < b.start : a.length < b.length;
    });

    QVector<Range> merged;
    merged.reserve(m_ranges.size());
    for (const Range& range : qAsConst(m_ranges)) {
        if (range.length == 0)
            continue;
        if (!merged.isEmpty()) {
            Range& previous = merged.last();
            const quint64 previousEnd = EndOf(previous);
            if (range.start <= previousEnd) {
                previous.length = qMax(previousEnd, EndOf(range)) - previous.start;
                continue;
            }
        }
        merged.append(range);
    }
    m_ranges = merged;
}

bool CExtentList::Contains(quint64 position) const
{
    for (const Range& range : m_ranges) {
        if (range.start > position)
            return false;
        if (EndOf(range) > position)
            return true;
    }
    return false;
}

bool CExtentList::FindNext(quint64 position, quint64* start, quint64* remaining) const
{
    if (position >= WindowEnd())
        return false;
    for (const Range& range : m_ranges) {
        const quint64 end = EndOf(range);
        if (end > position) {
            *start = qMax(range.start, position);
            *remaining = end - *start;
            return true;
        }
    }
    return false;
}

quint64 CExtentList::GetUncoveredCount() const
{
    // Range ends are not cut at the window's end, so only the part of each range
    // inside the window counts; the result never wraps below zero.
    const quint64 windowEnd = WindowEnd();
    quint64 covered = 0;
    for (const Range& range : m_ranges) {
        const quint64 from = qMax(range.start, m_first);
        const quint64 to = qMin(EndOf(range), windowEnd);
        if (to > from)
            covered += to - from;
    }
    return m_count - covered;
}

bool CExtentList::IsEqual(const CExtentList& other) const
{
    if (m_first != other.m_first || m_count != other.m_count || m_ranges.size() != other.m_ranges.size())
        return false;
    for (int i = 0; i < m_ranges.size(); ++i) {
        if (m_ranges[i].start != other.m_ranges[i].start || m_ranges[i].length != other.m_ranges[i].length)
            return false;
    }
    return true;
}

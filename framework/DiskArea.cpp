#include "DiskArea.h"

namespace {

constexpr quint64 kMax = ~quint64(0);
constexpr quint64 kHalf = (quint64(1) << 63) - 1;

// The count as arithmetic sees it: an open area counts as 2^64 - 1.
quint64 effectiveCount(const DiskArea& area)
{
    return area.isOpen() ? kMax : area.count;
}

}

quint64 DiskArea::last() const
{
    if (count == 0)
        return start;
    if (isOpen() || count - 1 > kMax - start)
        return kMax;
    return start + count - 1;
}

DiskArea DiskArea::intersected(const DiskArea& other) const
{
    if (other.last() < start || other.start > last())
        return DiskArea();
    const quint64 first = qMax(start, other.start);
    if (other == DiskArea(0, Open) && *this == DiskArea(0, Open))
        return DiskArea(0, Open);
    if (other.count == 0)
        return DiskArea(first, 0);
    return DiskArea(first, qMin(last(), other.last()) - first + 1);
}

void DiskArea::include(quint64 position)
{
    if (position < start) {
        count += start - position;
        start = position;
        return;
    }
    if (position <= last())
        return;
    count = position - start + 1;
}

bool DiskArea::isAligned(quint32 blockSize) const
{
    if (blockSize == 0)
        return false;
    return start % blockSize == 0 && (isOpen() || count % blockSize == 0);
}

void DiskArea::setStart(quint64 position)
{
    if (position > last()) {
        *this = DiskArea(position, 1);
        return;
    }
    count = effectiveCount(*this) + start - position;
    start = position;
}

void DiskArea::setEnd(quint64 position)
{
    if (position > start)
        count = position - start + 1;
    else
        *this = DiskArea(position, 1);
}

void DiskArea::advance(qint32 delta)
{
    const qint64 wide = delta;
    if (wide == 0)
        return;
    const quint64 magnitude = wide > 0 ? quint64(wide) : quint64(-wide);
    // Moving backwards past position 0 stops at 0.
    const bool reachesZero = wide < 0 && start < kHalf && qint64(start) + wide <= 0;
    if (isOpen()) {
        if (wide > 0)
            start = magnitude > kMax - start ? kMax : start + magnitude;
        else
            start = reachesZero ? 0 : start - magnitude;
        return;
    }
    if (wide > 0) {
        const quint64 step = qMin(magnitude, count);
        start += step;
        count -= step;
    } else if (reachesZero) {
        count += start;
        start = 0;
    } else {
        start -= magnitude;
        count += magnitude;
    }
}

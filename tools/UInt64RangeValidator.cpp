#include "UInt64RangeValidator.h"

namespace {

constexpr quint64 kMax = ~quint64(0);

// One past the last sector of the area, or 2^64 - 1 when that does not fit.
quint64 endOf(const DiskArea& area)
{
    if (area.isOpen() || area.count > kMax - area.start)
        return kMax;
    return area.start + area.count;
}

}

UInt64RangeValidator::UInt64RangeValidator(const DiskArea& area, quint64 minimum, Scale scale, QObject* parent)
    : m_minimum(minimum), m_enclosing(area), m_current(area), m_scale(scale)
{
    if (m_scale.sectors == 0)
        m_scale.sectors = 1;
    if (minimum < area.count) {
        // count > minimum, so last - minimum stays at or above the start.
        m_startValidator = new UInt64Validator(area.start, area.last() - minimum, 2, parent);
        m_sizeValidator = new UInt64Validator(sizeValue(minimum), sizeValue(area.count), 2, parent);
    } else {
        m_startValidator = new UInt64Validator(area.start, area.start, 0, parent);
        const quint64 size = sizeValue(area.count);
        m_sizeValidator = new UInt64Validator(size, size, 1, parent);
    }
}

UInt64RangeValidator::~UInt64RangeValidator()
{
    delete m_startValidator.data();
    delete m_sizeValidator.data();
}

quint64 UInt64RangeValidator::sizeValue(quint64 sectors) const
{
    const unsigned __int128 value = (unsigned __int128)sectors * m_scale.units / m_scale.sectors;
    return value > kMax ? kMax : quint64(value);
}

quint64 UInt64RangeValidator::roomFromCurrent() const
{
    // Nothing of the chosen area lies inside the enclosing one: no room.
    if (m_current.count == 0 || m_current.start < m_enclosing.start)
        return 0;
    const quint64 end = endOf(m_enclosing);
    return m_current.start < end ? end - m_current.start : 0;
}

void UInt64RangeValidator::boundSize()
{
    if (m_sizeValidator)
        m_sizeValidator->setBounds(sizeValue(m_minimum), sizeValue(roomFromCurrent()));
}

void UInt64RangeValidator::setRange(const DiskArea& area)
{
    m_current = m_enclosing.intersected(area);
    // The latest start that leaves the minimum inside the chosen area; never
    // below the enclosing start, however small the area.
    quint64 top = m_enclosing.start;
    const quint64 last = m_current.last();
    if (m_current.count != 0 && last >= m_minimum && last - m_minimum > top)
        top = last - m_minimum;
    if (m_startValidator)
        m_startValidator->setBounds(m_enclosing.start, top);
    boundSize();
}

void UInt64RangeValidator::setScale(Scale scale)
{
    m_scale = scale;
    if (m_scale.sectors == 0)
        m_scale.sectors = 1;
    boundSize();
}

#pragma once

// A start and a size inside an enclosing area of a disk, typed in two line
// edits: one validator bounds the start sector, the other the size, which is
// typed in a unit of its own (sectors, mebibytes). Every bound is worked out
// in integers, so that no bound reaches past the room that is really there.

#include "DiskArea.h"
#include "UInt64Validator.h"

#include <QPointer>

class UInt64RangeValidator {
public:
    // Size units per run of sectors: {1, 1} counts sectors, {512, 1048576}
    // mebibytes on a disk of 512-byte sectors.
    struct Scale {
        quint64 units = 1;
        quint64 sectors = 1;
    };

    // minimum: the smallest size, in sectors. Both validators become QObject
    // children of parent.
    UInt64RangeValidator(const DiskArea& area, quint64 minimum, Scale scale, QObject* parent = nullptr);
    virtual ~UInt64RangeValidator();
    UInt64RangeValidator(const UInt64RangeValidator&) = delete;
    UInt64RangeValidator& operator=(const UInt64RangeValidator&) = delete;

    // The user chose another area: the start stays inside the enclosing area
    // with room for the minimum, the size within the room from the chosen
    // start to the enclosing end.
    void setRange(const DiskArea& area);
    void setScale(Scale scale);

    // Sectors in size units, rounded down (saturating).
    quint64 sizeValue(quint64 sectors) const;

    DiskArea enclosing() const { return m_enclosing; }
    DiskArea current() const { return m_current; }
    quint64 minimum() const { return m_minimum; }
    Scale scale() const { return m_scale; }

    UInt64Validator* startValidator() const { return m_startValidator.data(); }
    UInt64Validator* sizeValidator() const { return m_sizeValidator.data(); }

private:
    quint64 roomFromCurrent() const;
    void boundSize();

    quint64 m_minimum;
    DiskArea m_enclosing;
    DiskArea m_current;
    Scale m_scale;
    // The parent may go first.
    QPointer<UInt64Validator> m_startValidator;
    QPointer<UInt64Validator> m_sizeValidator;
};

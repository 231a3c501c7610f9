#pragma once

// The one range type of the program: sectors on the disk map, bytes in the hex
// editor. Loops step through an area with advance() and stop when the count is
// used up, so every operation saturates instead of wrapping.

#include <QMetaType>
#include <QtGlobal>

struct DiskArea {
    // A count with all bits set: the area reaches to the end of the disk.
    static constexpr quint64 Open = ~quint64(0);

    quint64 start = 0;
    quint64 count = 0;

    constexpr DiskArea() = default;
    constexpr DiskArea(quint64 start, quint64 count) : start(start), count(count) {}

    bool isOpen() const { return count == Open; }

    // The last position; an empty area's is its start, an open one's 2^64 - 1.
    quint64 last() const;
    // The overlap of the two areas; (0, 0) when they do not meet.
    DiskArea intersected(const DiskArea& other) const;
    // Grows the area so that it holds the position.
    void include(quint64 position);
    // Start and count are whole multiples of the block size (an open count is).
    bool isAligned(quint32 blockSize) const;
    // Moves the first position, keeping the last one where it can.
    void setStart(quint64 position);
    // Makes the position the last one.
    void setEnd(quint64 position);
    // Moves the start by delta: forward it consumes the count, backward it grows it.
    void advance(qint32 delta);

    bool operator==(const DiskArea& other) const { return start == other.start && count == other.count; }
    bool operator!=(const DiskArea& other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(DiskArea)

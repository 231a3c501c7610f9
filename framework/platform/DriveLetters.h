#pragma once

// The drive letters the system has in use, as a bit mask (bit 0 for A).
// Linux assigns none; tests install a fake with letters of their choice.

#include <QtGlobal>

namespace Platform {

class IDriveLetters {
public:
    virtual ~IDriveLetters() = default;
    virtual quint32 logicalDrives() const = 0;
};

IDriveLetters& driveLetters();
// Null restores the system's; the caller keeps ownership.
void setDriveLetters(IDriveLetters* letters);

class FakeDriveLetters : public IDriveLetters {
public:
    quint32 logicalDrives() const override { return mask; }
    quint32 mask = 0;
};

}

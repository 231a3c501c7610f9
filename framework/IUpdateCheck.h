#pragma once

// The latest-version query of the update library, as the welcome view and the
// start of the program ask it. The program sets the implementation.

#include <functional>

namespace Framework {

// found: a newer version exists; version: major * 1000 + minor * 100 + patch.
using LatestVersionHandler = std::function<void(bool found, int version)>;

class IUpdateCheck {
public:
    virtual ~IUpdateCheck() = default;
    // The handler hears at most once, from the event loop; not when updates
    // are off or the service gave no version.
    virtual void checkLatestVersion(LatestVersionHandler handler) = 0;
};

// The program's update check, or null before the program set one.
IUpdateCheck* updateCheck();
// Not owned; null forgets it.
void setUpdateCheck(IUpdateCheck* check);

}

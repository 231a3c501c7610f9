#pragma once

// Stands in for the update framework's latest-version query until the update
// library exists: no server is asked; the handler hears "nothing newer" once,
// from the event loop.

#include "IUpdateCheck.h"

class LatestVersionCheck : public Framework::IUpdateCheck {
public:
    void checkLatestVersion(Framework::LatestVersionHandler handler) override;
};

#pragma once

// The welcome view's and the start's latest-version query, asked of the
// update service the update settings name.

#include "IUpdateCheck.h"

class LatestVersionCheck : public Framework::IUpdateCheck {
public:
    // The handler hears only when the service answered with a version.
    void checkLatestVersion(Framework::LatestVersionHandler handler) override;
};

/*
 * Hands the version query to Update::checkLatestVersion and relays its answer to a non-empty
 * handler.
 */
#include "UpdateCheck.h"

#include "update/VarnuUpdateManager.h"

void LatestVersionCheck::checkLatestVersion(Framework::LatestVersionHandler handler)
{
    Update::checkLatestVersion([handler](bool newer, int version) {
        if (handler)
            handler(newer, version);
    });
}

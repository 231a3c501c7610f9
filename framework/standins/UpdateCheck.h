#pragma once

// Stands in for the update framework until it exists: the latest-version
// query. No server is asked yet; the handler hears once, from the event loop,
// what the responder says (by default: nothing newer).

#include <functional>

// found: a newer version exists; version: major * 1000 + minor * 100 + patch.
using LatestVersionHandler = std::function<void(bool found, int version)>;

void checkLatestVersion(LatestVersionHandler handler);

// Tests choose the answer; an empty responder restores "nothing newer".
using LatestVersionResponder = std::function<void(const LatestVersionHandler& handler)>;
void setLatestVersionResponder(LatestVersionResponder responder);

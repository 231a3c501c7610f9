#pragma once

// The operating system's requests to end the process (on Linux SIGTERM,
// SIGINT and SIGHUP), turned into a call on the user-interface thread so that
// the program can end the normal way. A second request does not wait for
// that: it ends the process at once, as if no one watched.

#include <functional>

class QObject;

namespace Platform {

// Calls the handler from the event loop for the first request, while the
// context object lives. Later calls replace the handler; false when requests
// cannot be watched.
bool watchTerminationRequests(QObject* context, std::function<void()> handler);

}

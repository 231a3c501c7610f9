#pragma once

// The operating system's requests to end the process (on Linux SIGTERM,
// SIGINT and SIGHUP), turned into a call on the user-interface thread so that
// the program can end the normal way.

#include <functional>

class QObject;

namespace Platform {

// Calls the handler from the event loop for every request, while the context
// object lives. Later calls replace the handler; false when requests cannot
// be watched.
bool watchTerminationRequests(QObject* context, std::function<void()> handler);

}

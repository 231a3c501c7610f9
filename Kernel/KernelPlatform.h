#pragma once

// The platform services the programs call directly: the power actions at the
// end of all tasks. Each answers whether the system accepted the request.

namespace Platform {

bool RebootSystem();
bool ShutdownSystem();
bool SuspendSystem();

} // namespace Platform

#include "ProcessingResources.h"

#include <QtGlobal>

#include <mutex>

// The compiled-in overlay signs and command icons live in this static library; its resources
// must be registered before the first lookup.
static void initProcessingResources()
{
    Q_INIT_RESOURCE(processing);
    Q_INIT_RESOURCE(commands);
}

void registerProcessingResources()
{
    static std::once_flag once;
    std::call_once(once, initProcessingResources);
}

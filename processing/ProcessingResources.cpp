#include "ProcessingResources.h"

#include <QtGlobal>

#include <mutex>

// The compiled-in overlay signs live in this static library; its resources
// must be registered before the first lookup.
static void initProcessingResources()
{
    Q_INIT_RESOURCE(processing);
}

void registerProcessingResources()
{
    static std::once_flag once;
    std::call_once(once, initProcessingResources);
}

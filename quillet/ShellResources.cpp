#include "ShellResources.h"

#include <QtGlobal>

// Resource registration lives outside any namespace: Q_INIT_RESOURCE needs it.
static void registerOnce()
{
    Q_INIT_RESOURCE(quillet);
}

void registerShellResources()
{
    static const bool registered = (registerOnce(), true);
    Q_UNUSED(registered);
}

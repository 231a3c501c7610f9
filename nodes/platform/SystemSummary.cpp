/*
 * Holds the registered summary in one file-local pointer, null until the setter runs.
 */
#include "SystemSummary.h"

namespace NodesPlatform {

namespace {
const ISystemSummary* g_summary = nullptr;
}

const ISystemSummary* systemSummary()
{
    return g_summary;
}

void setSystemSummary(const ISystemSummary* summary)
{
    g_summary = summary;
}

}

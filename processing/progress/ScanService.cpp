#include "progress/ScanService.h"

namespace Core {

namespace {
IScanService* g_scans = nullptr;
}

IScanService* scanService()
{
    return g_scans;
}

void setScanService(IScanService* service)
{
    g_scans = service;
}

}

#include "CRoot.h"

// Device queries need the platform's storage enumerator; without it no path opens.
bool CRoot::QueryDevice(const QString& path, PlatformDeviceInfo* info)
{
    Q_UNUSED(path);
    Q_UNUSED(info);
    return false;
}

/*
 * Answers two system questions by passing them to Qt and the platform layer.
 */
#include "standins/HardwareInfo.h"

#include "platform/ProcessInfo.h"

#include <QSysInfo>

QString SystemInfo::osProductName() const
{
    return QSysInfo::prettyProductName();
}

bool SystemInfo::isAdministrator() const
{
    return Platform::processInfo().isAdministrator();
}

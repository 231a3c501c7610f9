#pragma once

// Stands in for the system information until hardware information exists.

#include <QString>
#include <QSysInfo>

#include <unistd.h>

class SystemInfo {
public:
    QString osProductName() const { return QSysInfo::prettyProductName(); }
    bool isAdministrator() const { return geteuid() == 0; }
    void logSystemInfo() const {}
};

#pragma once

// Stands in for the system information (SystemInfo) until the hardware
// information library exists.

#include "ISystemInfo.h"

class SystemInfo : public Framework::ISystemInfo {
public:
    QString osProductName() const override;
    bool isAdministrator() const override;
    void logSystemInfo() const override {}
};

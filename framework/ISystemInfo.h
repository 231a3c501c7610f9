#pragma once

// The system summary as the frame reads it. The hardware information library
// implements it; the program hands it to the application (setSystemInfo).

#include <QString>

namespace Framework {

class ISystemInfo {
public:
    virtual ~ISystemInfo() = default;
    virtual QString osProductName() const = 0;
    // Whether the program runs with administrator rights.
    virtual bool isAdministrator() const = 0;
    // Writes the system, processors and screens into the application log.
    virtual void logSystemInfo() const = 0;
};

}

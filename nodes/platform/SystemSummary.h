#pragma once

// The summary of the computer as the node tree reads it: the system and
// hardware trees of the computer node, the Computer ID sources, the port
// location of a disk and the hardware-information document. The hardware
// library implements it, above the node tree; the program registers it.
// Without one the computer shows no summary and disks no port location.

#include <QString>

class NodeRoot;
class PropertyItem;
class QIODevice;

namespace NodesPlatform {

class ISystemSummary {
public:
    virtual ~ISystemSummary() = default;
    // "System Information" and "Hardware Information": new trees owned by the caller.
    virtual PropertyItem* systemProperties() const = 0;
    virtual PropertyItem* hardwareProperties() const = 0;
    // Empty where the system gives none (most give them to root only).
    virtual QString biosSerialNumber() const = 0;
    virtual QString boardSerialNumber() const = 0;
    // By the disk's platform name in lower case ("\\.\physicaldrive0"); empty when it has none.
    virtual QString diskPortLocation(const QString& deviceId) const = 0;
    // The whole document, with the root's devices, into an open device; the
    // caller checks the device for write errors and closes it.
    virtual void saveHardwareInfo(QIODevice* device, const NodeRoot* root) const = 0;
};

// Null when the program registered none.
const ISystemSummary* systemSummary();
// Not owned.
void setSystemSummary(const ISystemSummary* summary);

}

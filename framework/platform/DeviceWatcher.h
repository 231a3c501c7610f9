#pragma once

// Device arrival and removal as the program sees them: the set of disks
// changed, a volume was mounted or unmounted, or something happened on a disk
// the program asked to watch (its layout, a mount, its media). A watcher
// reports these through one handler on the thread that owns it.

#include <QString>

#include <functional>

namespace Platform {

struct DeviceChangeEvent {
    enum class Kind {
        DevicesChanged,
        VolumeArrived,
        VolumeRemoved,
        DeviceEvent,
    };
    // What happened on a watched disk.
    enum class DeviceEventKind {
        LayoutChange,
        VolumeMount,
        MediaArrival,
        MediaRemoval,
        Other,
    };

    Kind kind = Kind::DevicesChanged;
    // VolumeArrived/VolumeRemoved: where the volume is mounted and what holds it.
    QString volume;
    QString source;
    // DeviceEvent: the registration it belongs to (0 for none known) and what
    // happened; detail names an Other event.
    int handle = 0;
    DeviceEventKind deviceEvent = DeviceEventKind::Other;
    QString detail;
};

class IDeviceWatcher {
public:
    using Handler = std::function<void(const DeviceChangeEvent&)>;

    virtual ~IDeviceWatcher() = default;
    virtual void setHandler(Handler handler) = 0;
    // Begins watching one disk by its platform name (a device path). Returns
    // a handle above 0, or 0 with a kernel error code in *error.
    virtual int watchDevice(const QString& platformName, quint32* error) = 0;
    virtual void unwatchDevice(int handle) = 0;
};

}

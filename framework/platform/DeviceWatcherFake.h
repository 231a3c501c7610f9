/*
 * Registrations live in a hash, and an event reaches the handler before the sending call returns,
 * with no queue or delay. The handle from watchDevice ties a later deviceEvent to its disk.
 */
#pragma once

// A device watcher driven by the test: it records registrations and sends
// whatever events the test hands it.

#include "platform/DeviceWatcher.h"

#include <QHash>

namespace Platform {

class FakeDeviceWatcher : public IDeviceWatcher {
public:
    void setHandler(Handler handler) override { m_handler = std::move(handler); }
    int watchDevice(const QString& platformName, quint32* error) override
    {
        if (refused.contains(platformName)) {
            // Written only on refusal; a successful registration leaves the caller's value as it
            // was.
            if (error)
                *error = refused.value(platformName);
            return 0;
        }
        // Incremented first, so handles run from 1 and 0 stays the mark of failure; an unwatched
        // handle is not given out again.
        watched.insert(++m_lastHandle, platformName);
        return m_lastHandle;
    }
    void unwatchDevice(int handle) override { watched.remove(handle); }

    void send(const DeviceChangeEvent& event)
    {
        if (m_handler)
            m_handler(event);
    }
    void devicesChanged() { send({}); }
    void volume(bool arrived, const QString& path, const QString& source = QString())
    {
        DeviceChangeEvent event;
        event.kind = arrived ? DeviceChangeEvent::Kind::VolumeArrived : DeviceChangeEvent::Kind::VolumeRemoved;
        event.volume = path;
        event.source = source;
        send(event);
    }
    void deviceEvent(int handle, DeviceChangeEvent::DeviceEventKind kind, const QString& detail = QString())
    {
        DeviceChangeEvent event;
        event.kind = DeviceChangeEvent::Kind::DeviceEvent;
        // Not checked against watched, so an event can arrive for a handle already dropped.
        event.handle = handle;
        event.deviceEvent = kind;
        event.detail = detail;
        send(event);
    }
    // Gives 0 for a name not watched.
    int handleOf(const QString& platformName) const { return watched.key(platformName); }

    // Platform names whose registration fails, with the error code.
    QHash<QString, quint32> refused;
    QHash<int, QString> watched;

private:
    Handler m_handler;
    int m_lastHandle = 0;
};

}

#pragma once

// A reading thread's own way to a device's bytes: its own handles on the
// files behind the device (a shared handle serialises its callers), or the
// device itself when its image takes reads from several threads. Quiet:
// what fails here is read again by the job's own thread, which reports and
// asks.

#include <QHash>
#include <QtGlobal>

class CDevice;
class CPlatformFile;

class DeviceReadSource {
public:
    explicit DeviceReadSource(CDevice* device) : m_device(device) {}
    ~DeviceReadSource();
    DeviceReadSource(const DeviceReadSource&) = delete;
    DeviceReadSource& operator=(const DeviceReadSource&) = delete;

    bool Read(quint64 sector, quint32 count, char* buffer);
    // Whether the sectors all lie in one hole of an image file (and so read
    // as zeros without being read).
    bool InHole(quint64 sector, quint32 count);

private:
    CPlatformFile* Own(CPlatformFile* shared);

    CDevice* m_device;
    QHash<CPlatformFile*, CPlatformFile*> m_files;
};

#pragma once

// The device's side of the device state file: the device and the volumes it
// lists handed to the state file's logic through the device's public accessors.

#include <QByteArray>
#include <QString>

class CDevice;
class CVolume;

class DeviceState {
public:
    explicit DeviceState(CDevice& device) : m_device(device) {}

    // With onlyVolume only that volume's section is written or loaded.
    bool Save(const QString& path, bool overwrite, const QString& comment, CVolume* onlyVolume,
              const QByteArray& clientData, int* error);
    bool Load(const QString& path, CVolume* onlyVolume, QByteArray* clientData, int* error);

private:
    CDevice& m_device;
};

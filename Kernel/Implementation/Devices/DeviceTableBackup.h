#pragma once

// Backup and restore of the sectors that describe a disk's layout: partition
// tables, GPT headers and arrays, volume-manager metadata and boot sectors.
// Works through the device's public accessors.

#include <QByteArray>
#include <QString>
#include <QVector>

class CDevice;

class DeviceTableBackup {
public:
    explicit DeviceTableBackup(CDevice& device) : m_device(device) {}

    bool Save(const QString& path, int* error);
    // Writes nothing unless the file was made of this disk and every record lies on it.
    bool Restore(const QString& path, int* error);

private:
    QVector<quint64> CollectTableSectors();
    QByteArray Identity() const;

    CDevice& m_device;
};

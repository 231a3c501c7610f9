#pragma once

// Block devices for tests: names, places, members and mounts as a test wrote
// them. Installs itself for its lifetime.

#include "BlockDevices.h"

#include <QHash>
#include <QMap>

namespace Platform {

class FakeBlockDevices : public IBlockDevices {
public:
    FakeBlockDevices();
    ~FakeBlockDevices() override;

    bool DeviceOfName(const QString& name, quint64* device) override;
    bool Place(quint64 device, StoragePlace* place) override;
    QVector<quint64> Members(quint64 device) override;
    bool FileSystemOf(const QString& path, quint64* fileSystem) override;
    QVector<MountEntry> Mounts() override { return mountTable; }

    // A whole disk (or, with a file, a loop device serving it from offset on).
    void AddDisk(quint64 device, quint64 size, const QString& backingFile = QString(), quint64 offset = 0);
    // A partition of a disk added before, its start and size in bytes.
    void AddPartition(quint64 device, quint64 disk, quint64 start, quint64 size);
    // A mapped device over members added before.
    void AddMapped(quint64 device, quint64 size, const QVector<quint64>& members);

    QHash<QString, quint64> names;         // kernel name or node -> device
    QHash<QString, quint64> fileSystems;   // file -> the file system holding it
    QVector<MountEntry> mountTable;        // what Mounts() lists

private:
    QMap<quint64, StoragePlace> m_places;
    QMap<quint64, QVector<quint64>> m_members;
    IBlockDevices* m_previous = nullptr;
};

} // namespace Platform

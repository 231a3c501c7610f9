#pragma once

// Where the inventory objects come from: one query per inventory class
// ("Win32_DiskDrive"), answered with one object per thing of that class.
// LinuxInventorySource builds them from sysfs, procfs and the udev database
// through an IInventorySystem; FakeInventorySource hands out objects a test
// wrote.

#include "WMISource.h"

#include <QList>
#include <QVector>

namespace Platform {
class IStorageEnumerator;
}

namespace Hardware {

class IInventorySystem;

class IInventorySource {
public:
    virtual ~IInventorySource() = default;
    // Objects in a stable order; none for a class the source does not know.
    virtual QList<PropertyBag> query(const QString& wmiClass) = 0;
};

class FakeInventorySource : public IInventorySource {
public:
    QHash<QString, QList<PropertyBag>> objects;
    QList<PropertyBag> query(const QString& wmiClass) override { return objects.value(wmiClass); }
};

class LinuxInventorySource : public IInventorySource {
public:
    // The disks are those the storage kernel lists, so that device ids match
    // its device names; both are borrowed.
    LinuxInventorySource(const IInventorySystem& system, Platform::IStorageEnumerator& disks);

    QList<PropertyBag> query(const QString& wmiClass) override;

    PropertyBag computerSystem() const;
    PropertyBag bios() const;
    PropertyBag baseBoard() const;
    QList<PropertyBag> processors() const;
    QList<PropertyBag> diskDrives();
    QList<PropertyBag> physicalMedia();
    QList<PropertyBag> ideControllers() { return controllers(true); }
    QList<PropertyBag> scsiControllers() { return controllers(false); }
    QList<PropertyBag> logicalDisks() const;

private:
    // What the disk records and the media records share.
    struct Disk {
        PropertyBag drive;
        QString tag;
        QString serial;
    };
    const QVector<Disk>& disks();
    QList<PropertyBag> controllers(bool ide);
    QString text(const QString& path) const;
    QString udevValue(const QString& device, const char* key) const;
    QString pciName(quint16 vendor, int device) const;

    const IInventorySystem& m_system;
    Platform::IStorageEnumerator& m_enumerator;
    bool m_disksRead = false;
    QVector<Disk> m_disks;
    mutable QByteArray m_pciIds;
    mutable bool m_pciIdsRead = false;
};

}

#pragma once

// The machine's hardware inventory, taken once from an inventory source and
// then held as plain records: the computer, its firmware, board and
// processor, the disk drives with their port locations, the storage
// controllers, the logical disks and the physical media. Its steps go to the
// application log under "WMI Service requests"; nothing is raised.

#include "Win32Records.h"
#include "Win32StorageRecords.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QVector>

namespace Hardware {

class IInventorySource;

class WMIService : public IProperty, public IPublisher {
public:
    // Runs every query of the source on the calling thread. A service taken
    // on a worker keeps its log steps until publishLog, on the log's thread,
    // so that they sit in the log where the program reads the inventory.
    explicit WMIService(IInventorySource& source, bool holdLog = false);

    // The held steps to the application log, once.
    void publishLog();

    // "Controllers": the IDE and SCSI controllers and the extra attributes.
    PropertyItem* properties() override;
    // "controllers": the IDE, then the SCSI controllers, for the hardware-information file.
    void publishXml(XmlWriter& writer) const override;

    // The port location of a disk by its device id in any letter case; empty when it has none.
    QString portLocation(const QString& deviceId) const { return portLocations.value(deviceId.toLower()); }
    // "2-00-01-00": the port, then bus, target and unit with at least two digits.
    static QString portLocationText(quint16 port, quint32 bus, quint16 target, quint16 unit);

    QList<Win32LogicalDisk> logicalDisks;
    QList<Win32PhysicalMedia> physicalMedia;
    QList<Win32IDEController> ideControllers;
    QList<Win32SCSIController> scsiControllers;
    // By lower-case device id.
    QMap<QString, QString> portLocations;
    QHash<QString, Win32DiskDrive> diskDrives;
    // The keys of diskDrives ordered by where the disks sit (their bus paths),
    // so that every start lists them alike.
    QStringList diskDriveOrder;
    Win32ComputerSystem computerSystem;
    Win32BIOS bios;
    Win32BaseBoard baseBoard;
    Win32Processor processor;

private:
    struct LogStep {
        QString text;
        quint32 type;
        int parent; // an earlier step, or -1 for the top
    };
    // The step's number, for the steps below it.
    int log(const QString& text, quint32 type, int parent);
    void enumerateLogicalDisks(IInventorySource& source, int parent);
    void enumeratePhysicalMedia(IInventorySource& source, int parent);
    void enumerateDiskDrives(IInventorySource& source, int parent);
    void queryComputerSystem(IInventorySource& source, int parent);

    QVector<LogStep> m_logSteps;
};

}

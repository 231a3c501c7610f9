#pragma once

// Records of one enumerated device and one mounted volume, handed from the
// enumeration to the device object and to the volume object.

#include "KernelEnums.h"

#include <QString>
#include <QVector>

class CPlatformFile;

struct PlatformVolumeExtent {
    quint16 deviceNumber = 0;
    quint8 deviceClass = 0;
    quint8 storageKind = 0;
    quint64 start = 0;
    quint64 length = 0;
};

struct PlatformVolumeInfo {
    QString rootPath;
    QString alternateName;
    // The operating system's node of the volume ("/dev/sda1"); empty when it has none.
    QString deviceNode;
    quint8 driveLetter = 255;
    int kind = 0;
    bool ready = true;
    quint64 length = 0;
    CPlatformFile* handle = nullptr;
    int fileSystem = FsUnknown;
    QString label;
    quint32 serialNumber = 0;
    quint8 sectorShift = 0;
    QVector<PlatformVolumeExtent> extents;
};

struct PlatformDeviceInfo {
    quint16 number = 0;
    quint8 deviceClass = 0;
    quint8 storageKind = 0;
    int kind = 0;
    bool ready = false;
    bool readOnly = false;   // the system refuses writes to the device
    CPlatformFile* handle = nullptr;
    // The operating system's node of the disk ("/dev/sda", "/dev/loop3"): what
    // tells two attachments of one image apart. Empty for images and others.
    QString deviceNode;
    int partitioning = 0;
    quint8 sectorShift = 0;
    quint8 physicalSectorShift = 0;
    quint32 alignmentOffset = 0;
    quint64 totalSectors = 0;
    quint32 sectorsPerTrack = 0;
    quint32 tracksPerCylinder = 0;
    QString model;
    QString firmwareRevision;
    QString serialNumbers[4];
    int rotationRate = 0;
    // The disk holds the running system: the file system mounted at "/" lies on it.
    bool holdsSystem = false;
    QVector<PlatformVolumeInfo> volumes;

    // number, class and storage kind packed from the low end: the device key.
    quint32 DeviceKey() const
    {
        return quint32(number) | (quint32(deviceClass) << 16) | (quint32(storageKind) << 24);
    }
};

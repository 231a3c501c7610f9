/*
 * Gives each kind of storage device a flat record that code can fill once and then read without
 * going back to the inventory. A record starts either empty or from one PropertyBag, after which
 * its public fields can be read directly or through properties(). The two controller classes also
 * declare their own publishXml(), while the drive, logical disk and media classes leave that to
 * their bases. The five classes share no state and hold no links to each other, so matching a
 * drive with its media or controller has to go through field values.
 */
#pragma once

// The records of the storage hardware: disk drives, the IDE and SCSI
// controllers, logical disks (mounted file systems) and physical media, each
// copied field by field out of one inventory object and shown as a property
// tree under its caption.

#include "WMISource.h"

#include "IPublisher.h"
#include "Property.h"

namespace Hardware {

// One record stands for one drive. Its three bases supply separate roles, so a pointer to one base
// is not interchangeable with a pointer to another without a proper cast.
class Win32DiskDrive : public WMISource, public IPublisher, public IProperty {
public:
    // Static, so the class name can be read before a record exists. The constant has the same name
    // in each record class here, which lets a template use it for any of them.
    static constexpr const char* wmiClass = "Win32_DiskDrive";

    // An empty record is well defined: numbers are 0, flags are false, strings are empty and dates
    // are invalid. A 0 or false therefore does not tell a value that was read from one that was
    // never filled.
    Win32DiskDrive() = default;
    // Explicit, so a PropertyBag pointer never turns into a record silently in a call or an
    // assignment.
    explicit Win32DiskDrive(const PropertyBag* object);
    PropertyItem* properties() override;

    quint16 availability = 0;
    quint32 bytesPerSector = 0;
    UInt16Array capabilities;
    TextArray capabilityDescriptions;
    QString caption;
    QString compressionMethod;
    quint32 configManagerErrorCode = 0;
    bool configManagerUserConfig = false;
    QString creationClassName;
    quint64 defaultBlockSize = 0;
    QString description;
    QString deviceId;
    bool errorCleared = false;
    QString errorDescription;
    QString errorMethodology;
    QString firmwareRevision;
    quint32 index = 0;
    // A default QDateTime is invalid, so test isValid() before formatting or comparing it.
    QDateTime installDate;
    QString interfaceType;
    quint32 lastErrorCode = 0;
    QString manufacturer;
    quint64 maxBlockSize = 0;
    quint64 maxMediaSize = 0;
    bool mediaLoaded = false;
    // Text here, but a quint32 in Win32LogicalDisk and a quint16 in Win32PhysicalMedia. Code that
    // handles several records cannot treat mediaType as one type.
    QString mediaType;
    quint64 minBlockSize = 0;
    QString model;
    QString name;
    bool needsCleaning = false;
    quint32 numberOfMediaSupported = 0;
    quint32 partitions = 0;
    QString pnpDeviceId;
    UInt16Array powerManagementCapabilities;
    bool powerManagementSupported = false;
    // The bus number has 32 bits while the unit, port and target beside it have 16. Keep the
    // widths apart when packing the four into one key.
    quint32 scsiBus = 0;
    quint16 scsiLogicalUnit = 0;
    quint16 scsiPort = 0;
    quint16 scsiTargetId = 0;
    quint32 sectorsPerTrack = 0;
    QString serialNumber;
    // Held as a number, so leading zeros are gone; code that shows it in hex has to pad to eight
    // digits itself.
    quint32 signature = 0;
    // Needs 64 bits: a quint32 ends at 4294967295, below the size of a drive of 4 GiB or more.
    quint64 size = 0;
    QString status;
    quint16 statusInfo = 0;
    QString systemCreationClassName;
    QString systemName;
    quint64 totalCylinders = 0;
    quint32 totalHeads = 0;
    // Multiplying this by bytesPerSector is done in 64 bits because one operand is quint64. For
    // example, 1000000000 sectors of 512 bytes give 512000000000, which 32 bits could not hold.
    quint64 totalSectors = 0;
    quint64 totalTracks = 0;
    quint32 tracksPerCylinder = 0;
};

// Much like Win32SCSIController but without index, driverName, deviceMap and the transfer limits,
// so the two cannot stand in for each other.
class Win32IDEController : public WMISource, public IPublisher, public IProperty {
public:
    static constexpr const char* wmiClass = "Win32_IDEController";

    Win32IDEController() = default;
    explicit Win32IDEController(const PropertyBag* object);
    PropertyItem* properties() override;
    // Its comment and element in the hardware-information file.
    void publishXml(XmlWriter& writer) const override;

    quint16 availability = 0;
    QString caption;
    quint32 configManagerErrorCode = 0;
    bool configManagerUserConfig = false;
    QString creationClassName;
    QString description;
    QString deviceId;
    bool errorCleared = false;
    QString errorDescription;
    QDateTime installDate;
    quint32 lastErrorCode = 0;
    QString manufacturer;
    // 0 is also the value of an unfilled record, so it should not be read as a firm limit of no
    // devices.
    quint32 maxNumberControlled = 0;
    QString name;
    QString pnpDeviceId;
    UInt16Array powerManagementCapabilities;
    bool powerManagementSupported = false;
    quint16 protocolSupported = 0;
    QString status;
    quint16 statusInfo = 0;
    QString systemCreationClassName;
    QString systemName;
    QDateTime timeOfLastReset;
};

// Overrides publishXml() as the IDE record does, so a change to the shared part of the controller
// output concerns both classes.
class Win32SCSIController : public WMISource, public IPublisher, public IProperty {
public:
    static constexpr const char* wmiClass = "Win32_SCSIController";

    Win32SCSIController() = default;
    explicit Win32SCSIController(const PropertyBag* object);
    PropertyItem* properties() override;
    // Its comment and element in the hardware-information file.
    void publishXml(XmlWriter& writer) const override;

    quint16 availability = 0;
    QString caption;
    quint32 configManagerErrorCode = 0;
    bool configManagerUserConfig = false;
    quint32 controllerTimeouts = 0;
    QString creationClassName;
    QString description;
    QString deviceId;
    QString deviceMap;
    QString driverName;
    bool errorCleared = false;
    QString errorDescription;
    QString hardwareVersion;
    quint32 index = 0;
    QDateTime installDate;
    quint32 lastErrorCode = 0;
    QString manufacturer;
    quint32 maxDataWidth = 0;
    quint32 maxNumberControlled = 0;
    // 64 bits wide, unlike maxDataWidth and maxNumberControlled; storing it in a quint32 could cut
    // it.
    quint64 maxTransferRate = 0;
    QString name;
    QString pnpDeviceId;
    UInt16Array powerManagementCapabilities;
    bool powerManagementSupported = false;
    quint16 protectionManagement = 0;
    quint16 protocolSupported = 0;
    QString status;
    quint16 statusInfo = 0;
    QString systemCreationClassName;
    QString systemName;
    QDateTime timeOfLastReset;
};

// Describes a file system, not a drive: it has free space, quota flags and a volume name, and no
// field that names the drive beneath it.
class Win32LogicalDisk : public WMISource, public IPublisher, public IProperty {
public:
    static constexpr const char* wmiClass = "Win32_LogicalDisk";

    Win32LogicalDisk() = default;
    explicit Win32LogicalDisk(const PropertyBag* object);
    PropertyItem* properties() override;

    quint16 access = 0;
    quint16 availability = 0;
    quint64 blockSize = 0;
    QString caption;
    bool compressed = false;
    quint32 configManagerErrorCode = 0;
    bool configManagerUserConfig = false;
    QString creationClassName;
    QString description;
    QString deviceId;
    quint32 driveType = 0;
    bool errorCleared = false;
    QString errorDescription;
    QString errorMethodology;
    QString fileSystem;
    // Unsigned like size, so size - freeSpace wraps to a huge number if freeSpace is ever the
    // larger. Compare the two before subtracting.
    quint64 freeSpace = 0;
    QDateTime installDate;
    quint32 lastErrorCode = 0;
    quint32 maximumComponentLength = 0;
    quint32 mediaType = 0;
    QString name;
    quint64 numberOfBlocks = 0;
    QString pnpDeviceId;
    UInt16Array powerManagementCapabilities;
    bool powerManagementSupported = false;
    QString providerName;
    QString purpose;
    bool quotasDisabled = false;
    bool quotasIncomplete = false;
    bool quotasRebuilding = false;
    quint64 size = 0;
    QString status;
    quint16 statusInfo = 0;
    bool supportsDiskQuotas = false;
    bool supportsFileBasedCompression = false;
    QString systemCreationClassName;
    QString systemName;
    bool volumeDirty = false;
    QString volumeName;
    // Kept as text, so leading zeros and the spelling of the source survive, unlike the numeric
    // signature of Win32DiskDrive.
    QString volumeSerialNumber;
};

// The one record here without a deviceId; its tag takes that place in the title built by
// rootTitle().
class Win32PhysicalMedia : public WMISource, public IPublisher, public IProperty {
public:
    // The tag, then " - " and the trimmed serial number when one was read.
    QString rootTitle() const;
    static constexpr const char* wmiClass = "Win32_PhysicalMedia";

    Win32PhysicalMedia() = default;
    explicit Win32PhysicalMedia(const PropertyBag* object);
    PropertyItem* properties() override;

    QString caption;
    QString description;
    QDateTime installDate;
    QString name;
    QString status;
    QString creationClassName;
    QString manufacturer;
    QString model;
    QString sku;
    // May carry padding, which is why rootTitle() trims it; trim it as well before comparing it
    // with another record's serial number.
    QString serialNumber;
    QString tag;
    QString version;
    QString partNumber;
    QString otherIdentifyingInfo;
    bool poweredOn = false;
    bool removable = false;
    bool replaceable = false;
    bool hotSwappable = false;
    // The counterpart of size in the drive and logical disk records, under another name.
    quint64 capacity = 0;
    quint16 mediaType = 0;
    QString mediaDescription;
    bool writeProtectOn = false;
    bool cleanerMedia = false;
};

}

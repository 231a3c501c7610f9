#include "Win32StorageRecords.h"

#include "RecordFields.h"

#include "XmlWriter.h"

namespace Hardware {

using namespace Fields;

namespace {
const Field<Win32DiskDrive> kDiskDriveFields[] = {
    {&Win32DiskDrive::availability, "Availability", QT_TRANSLATE_NOOP("Win32DiskDrive", "Availability"), Shown::Decimal},
    {&Win32DiskDrive::bytesPerSector, "BytesPerSector", QT_TRANSLATE_NOOP("Win32DiskDrive", "Bytes per Sector"), Shown::Decimal},
    {&Win32DiskDrive::capabilities, "Capabilities", nullptr, Shown::None},
    {&Win32DiskDrive::capabilityDescriptions, "CapabilityDescriptions", nullptr, Shown::None},
    {&Win32DiskDrive::caption, "Caption", nullptr, Shown::Title},
    {&Win32DiskDrive::compressionMethod, "CompressionMethod", nullptr, Shown::None},
    {&Win32DiskDrive::configManagerErrorCode, "ConfigManagerErrorCode", QT_TRANSLATE_NOOP("Win32DiskDrive", "ConfigManager Error Code"), Shown::Decimal},
    {&Win32DiskDrive::configManagerUserConfig, "ConfigManagerUserConfig", QT_TRANSLATE_NOOP("Win32DiskDrive", "ConfigManager User Config"), Shown::YesNo},
    {&Win32DiskDrive::creationClassName, "CreationClassName", QT_TRANSLATE_NOOP("Win32DiskDrive", "Creation Class Name"), Shown::Text},
    {&Win32DiskDrive::defaultBlockSize, "DefaultBlockSize", QT_TRANSLATE_NOOP("Win32DiskDrive", "Default Block Size"), Shown::Decimal},
    {&Win32DiskDrive::description, "Description", QT_TRANSLATE_NOOP("Win32DiskDrive", "Description"), Shown::Text},
    {&Win32DiskDrive::deviceId, "DeviceID", QT_TRANSLATE_NOOP("Win32DiskDrive", "Device ID"), Shown::Text},
    {&Win32DiskDrive::errorCleared, "ErrorCleared", QT_TRANSLATE_NOOP("Win32DiskDrive", "Error Cleared"), Shown::YesNo},
    {&Win32DiskDrive::errorDescription, "ErrorDescription", QT_TRANSLATE_NOOP("Win32DiskDrive", "Error Description"), Shown::Text},
    {&Win32DiskDrive::errorMethodology, "ErrorMethodology", QT_TRANSLATE_NOOP("Win32DiskDrive", "Error Methodology"), Shown::Text},
    {&Win32DiskDrive::firmwareRevision, "FirmwareRevision", QT_TRANSLATE_NOOP("Win32DiskDrive", "Firmware Revision"), Shown::Text},
    {&Win32DiskDrive::index, "Index", QT_TRANSLATE_NOOP("Win32DiskDrive", "Index"), Shown::Decimal},
    {&Win32DiskDrive::installDate, "InstallDate", QT_TRANSLATE_NOOP("Win32DiskDrive", "Install Date"), Shown::Date},
    {&Win32DiskDrive::interfaceType, "InterfaceType", QT_TRANSLATE_NOOP("Win32DiskDrive", "Interface Type"), Shown::Text},
    {&Win32DiskDrive::lastErrorCode, "LastErrorCode", QT_TRANSLATE_NOOP("Win32DiskDrive", "Last Error Code"), Shown::Decimal},
    {&Win32DiskDrive::manufacturer, "Manufacturer", QT_TRANSLATE_NOOP("Win32DiskDrive", "Manufacturer"), Shown::Text},
    {&Win32DiskDrive::maxBlockSize, "MaxBlockSize", QT_TRANSLATE_NOOP("Win32DiskDrive", "Max Block Size"), Shown::Decimal},
    {&Win32DiskDrive::maxMediaSize, "MaxMediaSize", QT_TRANSLATE_NOOP("Win32DiskDrive", "Max Media Size"), Shown::Decimal},
    {&Win32DiskDrive::mediaLoaded, "MediaLoaded", QT_TRANSLATE_NOOP("Win32DiskDrive", "Media Loaded"), Shown::YesNo},
    {&Win32DiskDrive::mediaType, "MediaType", QT_TRANSLATE_NOOP("Win32DiskDrive", "Media Type"), Shown::Text},
    {&Win32DiskDrive::minBlockSize, "MinBlockSize", QT_TRANSLATE_NOOP("Win32DiskDrive", "Min Block Size"), Shown::Decimal},
    {&Win32DiskDrive::model, "Model", QT_TRANSLATE_NOOP("Win32DiskDrive", "Model"), Shown::Text},
    {&Win32DiskDrive::name, "Name", QT_TRANSLATE_NOOP("Win32DiskDrive", "Name"), Shown::Text},
    {&Win32DiskDrive::needsCleaning, "NeedsCleaning", QT_TRANSLATE_NOOP("Win32DiskDrive", "Needs Cleaning"), Shown::YesNo},
    {&Win32DiskDrive::numberOfMediaSupported, "NumberOfMediaSupported", QT_TRANSLATE_NOOP("Win32DiskDrive", "Number of Media Supported"), Shown::Decimal},
    {&Win32DiskDrive::partitions, "Partitions", QT_TRANSLATE_NOOP("Win32DiskDrive", "Partitions"), Shown::Decimal},
    {&Win32DiskDrive::pnpDeviceId, "PNPDeviceID", QT_TRANSLATE_NOOP("Win32DiskDrive", "PNP Device ID"), Shown::Text},
    {&Win32DiskDrive::powerManagementCapabilities, "PowerManagementCapabilities", nullptr, Shown::None},
    {&Win32DiskDrive::powerManagementSupported, "PowerManagementSupported", QT_TRANSLATE_NOOP("Win32DiskDrive", "Power Management Supported"), Shown::YesNo},
    {&Win32DiskDrive::scsiBus, "SCSIBus", QT_TRANSLATE_NOOP("Win32DiskDrive", "SCSI Bus"), Shown::Decimal},
    {&Win32DiskDrive::scsiLogicalUnit, "SCSILogicalUnit", QT_TRANSLATE_NOOP("Win32DiskDrive", "SCSI Logical Unit"), Shown::Decimal},
    {&Win32DiskDrive::scsiPort, "SCSIPort", QT_TRANSLATE_NOOP("Win32DiskDrive", "SCSI Port"), Shown::Decimal},
    {&Win32DiskDrive::scsiTargetId, "SCSITargetId", QT_TRANSLATE_NOOP("Win32DiskDrive", "SCSI Target Id"), Shown::Decimal},
    {&Win32DiskDrive::sectorsPerTrack, "SectorsPerTrack", QT_TRANSLATE_NOOP("Win32DiskDrive", "Sectors per Track"), Shown::Decimal},
    {&Win32DiskDrive::serialNumber, "SerialNumber", QT_TRANSLATE_NOOP("Win32DiskDrive", "Serial Number"), Shown::Text},
    {&Win32DiskDrive::signature, "Signature", QT_TRANSLATE_NOOP("Win32DiskDrive", "Signature"), Shown::Decimal},
    {&Win32DiskDrive::size, "Size", QT_TRANSLATE_NOOP("Win32DiskDrive", "Size"), Shown::Decimal},
    {&Win32DiskDrive::status, "Status", QT_TRANSLATE_NOOP("Win32DiskDrive", "Status"), Shown::Text},
    {&Win32DiskDrive::statusInfo, "StatusInfo", QT_TRANSLATE_NOOP("Win32DiskDrive", "Status Info"), Shown::Decimal},
    {&Win32DiskDrive::systemCreationClassName, "SystemCreationClassName", QT_TRANSLATE_NOOP("Win32DiskDrive", "System Creation Class Name"), Shown::Text},
    {&Win32DiskDrive::systemName, "SystemName", QT_TRANSLATE_NOOP("Win32DiskDrive", "System Name"), Shown::Text},
    {&Win32DiskDrive::totalCylinders, "TotalCylinders", QT_TRANSLATE_NOOP("Win32DiskDrive", "Total Cylinders"), Shown::Decimal},
    {&Win32DiskDrive::totalHeads, "TotalHeads", QT_TRANSLATE_NOOP("Win32DiskDrive", "Total Heads"), Shown::Decimal},
    {&Win32DiskDrive::totalSectors, "TotalSectors", QT_TRANSLATE_NOOP("Win32DiskDrive", "Total Sectors"), Shown::Decimal},
    {&Win32DiskDrive::totalTracks, "TotalTracks", QT_TRANSLATE_NOOP("Win32DiskDrive", "Total Tracks"), Shown::Decimal},
    {&Win32DiskDrive::tracksPerCylinder, "TracksPerCylinder", QT_TRANSLATE_NOOP("Win32DiskDrive", "Tracks per Cylinder"), Shown::Decimal},
};

const Field<Win32IDEController> kIDEControllerFields[] = {
    {&Win32IDEController::availability, "Availability", QT_TRANSLATE_NOOP("Win32IDEController", "Availability"), Shown::Decimal},
    {&Win32IDEController::caption, "Caption", nullptr, Shown::Title},
    {&Win32IDEController::configManagerErrorCode, "ConfigManagerErrorCode", QT_TRANSLATE_NOOP("Win32IDEController", "ConfigManager Error Code"), Shown::Decimal},
    {&Win32IDEController::configManagerUserConfig, "ConfigManagerUserConfig", QT_TRANSLATE_NOOP("Win32IDEController", "ConfigManager User Config"), Shown::YesNo},
    {&Win32IDEController::creationClassName, "CreationClassName", QT_TRANSLATE_NOOP("Win32IDEController", "Creation Class Name"), Shown::Text},
    {&Win32IDEController::description, "Description", QT_TRANSLATE_NOOP("Win32IDEController", "Description"), Shown::Text},
    {&Win32IDEController::deviceId, "DeviceID", QT_TRANSLATE_NOOP("Win32IDEController", "Device ID"), Shown::Text},
    {&Win32IDEController::errorCleared, "ErrorCleared", QT_TRANSLATE_NOOP("Win32IDEController", "Error Cleared"), Shown::YesNo},
    {&Win32IDEController::errorDescription, "ErrorDescription", QT_TRANSLATE_NOOP("Win32IDEController", "Error Description"), Shown::Text},
    {&Win32IDEController::installDate, "InstallDate", QT_TRANSLATE_NOOP("Win32IDEController", "Install Date"), Shown::Date},
    {&Win32IDEController::lastErrorCode, "LastErrorCode", QT_TRANSLATE_NOOP("Win32IDEController", "Last Error Code"), Shown::Decimal},
    {&Win32IDEController::manufacturer, "Manufacturer", QT_TRANSLATE_NOOP("Win32IDEController", "Manufacturer"), Shown::Text},
    {&Win32IDEController::maxNumberControlled, "MaxNumberControlled", QT_TRANSLATE_NOOP("Win32IDEController", "Max Number Controlled"), Shown::Decimal},
    {&Win32IDEController::name, "Name", QT_TRANSLATE_NOOP("Win32IDEController", "Name"), Shown::Text},
    {&Win32IDEController::pnpDeviceId, "PNPDeviceID", QT_TRANSLATE_NOOP("Win32IDEController", "PNP Device ID"), Shown::Text},
    {&Win32IDEController::powerManagementCapabilities, "PowerManagementCapabilities", nullptr, Shown::None},
    {&Win32IDEController::powerManagementSupported, "PowerManagementSupported", QT_TRANSLATE_NOOP("Win32IDEController", "Power Management Supported"), Shown::YesNo},
    {&Win32IDEController::protocolSupported, "ProtocolSupported", QT_TRANSLATE_NOOP("Win32IDEController", "Protocol Supported"), Shown::Decimal},
    {&Win32IDEController::status, "Status", QT_TRANSLATE_NOOP("Win32IDEController", "Status"), Shown::Text},
    {&Win32IDEController::statusInfo, "StatusInfo", QT_TRANSLATE_NOOP("Win32IDEController", "Status Info"), Shown::Decimal},
    {&Win32IDEController::systemCreationClassName, "SystemCreationClassName", QT_TRANSLATE_NOOP("Win32IDEController", "System Creation Class Name"), Shown::Text},
    {&Win32IDEController::systemName, "SystemName", QT_TRANSLATE_NOOP("Win32IDEController", "System Name"), Shown::Text},
    {&Win32IDEController::timeOfLastReset, "TimeOfLastReset", QT_TRANSLATE_NOOP("Win32IDEController", "Time of Last Reset"), Shown::Date},
};

const Field<Win32SCSIController> kSCSIControllerFields[] = {
    {&Win32SCSIController::availability, "Availability", QT_TRANSLATE_NOOP("Win32SCSIController", "Availability"), Shown::Decimal},
    {&Win32SCSIController::caption, "Caption", nullptr, Shown::Title},
    {&Win32SCSIController::configManagerErrorCode, "ConfigManagerErrorCode", QT_TRANSLATE_NOOP("Win32SCSIController", "ConfigManager Error Code"), Shown::Decimal},
    {&Win32SCSIController::configManagerUserConfig, "ConfigManagerUserConfig", QT_TRANSLATE_NOOP("Win32SCSIController", "ConfigManager User Config"), Shown::YesNo},
    {&Win32SCSIController::controllerTimeouts, "ControllerTimeouts", QT_TRANSLATE_NOOP("Win32SCSIController", "Controller Timeouts"), Shown::Decimal},
    {&Win32SCSIController::creationClassName, "CreationClassName", QT_TRANSLATE_NOOP("Win32SCSIController", "Creation Class Name"), Shown::Text},
    {&Win32SCSIController::description, "Description", QT_TRANSLATE_NOOP("Win32SCSIController", "Description"), Shown::Text},
    {&Win32SCSIController::deviceId, "DeviceID", QT_TRANSLATE_NOOP("Win32SCSIController", "Device ID"), Shown::Text},
    {&Win32SCSIController::deviceMap, "DeviceMap", QT_TRANSLATE_NOOP("Win32SCSIController", "Device Map"), Shown::Text},
    {&Win32SCSIController::driverName, "DriverName", QT_TRANSLATE_NOOP("Win32SCSIController", "Driver Name"), Shown::Text},
    {&Win32SCSIController::errorCleared, "ErrorCleared", QT_TRANSLATE_NOOP("Win32SCSIController", "Error Cleared"), Shown::YesNo},
    {&Win32SCSIController::errorDescription, "ErrorDescription", QT_TRANSLATE_NOOP("Win32SCSIController", "Error Description"), Shown::Text},
    {&Win32SCSIController::hardwareVersion, "HardwareVersion", QT_TRANSLATE_NOOP("Win32SCSIController", "Hardware Version"), Shown::Text},
    {&Win32SCSIController::index, "Index", QT_TRANSLATE_NOOP("Win32SCSIController", "Index"), Shown::Decimal},
    {&Win32SCSIController::installDate, "InstallDate", QT_TRANSLATE_NOOP("Win32SCSIController", "Install Date"), Shown::Date},
    {&Win32SCSIController::lastErrorCode, "LastErrorCode", QT_TRANSLATE_NOOP("Win32SCSIController", "Last Error Code"), Shown::Decimal},
    {&Win32SCSIController::manufacturer, "Manufacturer", QT_TRANSLATE_NOOP("Win32SCSIController", "Manufacturer"), Shown::Text},
    {&Win32SCSIController::maxDataWidth, "MaxDataWidth", QT_TRANSLATE_NOOP("Win32SCSIController", "Max Data Width"), Shown::Decimal},
    {&Win32SCSIController::maxNumberControlled, "MaxNumberControlled", QT_TRANSLATE_NOOP("Win32SCSIController", "Max Number Controlled"), Shown::Decimal},
    {&Win32SCSIController::maxTransferRate, "MaxTransferRate", QT_TRANSLATE_NOOP("Win32SCSIController", "Max Transfer Rate"), Shown::Decimal},
    {&Win32SCSIController::name, "Name", QT_TRANSLATE_NOOP("Win32SCSIController", "Name"), Shown::Text},
    {&Win32SCSIController::pnpDeviceId, "PNPDeviceID", QT_TRANSLATE_NOOP("Win32SCSIController", "PNP Device ID"), Shown::Text},
    {&Win32SCSIController::powerManagementCapabilities, "PowerManagementCapabilities", nullptr, Shown::None},
    {&Win32SCSIController::powerManagementSupported, "PowerManagementSupported", QT_TRANSLATE_NOOP("Win32SCSIController", "Power Management Supported"), Shown::YesExpected},
    {&Win32SCSIController::protectionManagement, "ProtectionManagement", QT_TRANSLATE_NOOP("Win32SCSIController", "Protection Management"), Shown::Decimal},
    {&Win32SCSIController::protocolSupported, "ProtocolSupported", QT_TRANSLATE_NOOP("Win32SCSIController", "Protocol Supported"), Shown::Decimal},
    {&Win32SCSIController::status, "Status", QT_TRANSLATE_NOOP("Win32SCSIController", "Status"), Shown::Text},
    {&Win32SCSIController::statusInfo, "StatusInfo", QT_TRANSLATE_NOOP("Win32SCSIController", "Status Info"), Shown::Decimal},
    {&Win32SCSIController::systemCreationClassName, "SystemCreationClassName", QT_TRANSLATE_NOOP("Win32SCSIController", "System Creation Class Name"), Shown::Text},
    {&Win32SCSIController::systemName, "SystemName", QT_TRANSLATE_NOOP("Win32SCSIController", "System Name"), Shown::Text},
    {&Win32SCSIController::timeOfLastReset, "TimeOfLastReset", QT_TRANSLATE_NOOP("Win32SCSIController", "Time of Last Reset"), Shown::Date},
};

const Field<Win32LogicalDisk> kLogicalDiskFields[] = {
    {&Win32LogicalDisk::access, "Access", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Access"), Shown::Decimal},
    {&Win32LogicalDisk::availability, "Availability", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Availability"), Shown::Decimal},
    {&Win32LogicalDisk::blockSize, "BlockSize", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Block Size"), Shown::Decimal},
    {&Win32LogicalDisk::caption, "Caption", nullptr, Shown::Title},
    {&Win32LogicalDisk::compressed, "Compressed", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Compressed"), Shown::YesExpected},
    {&Win32LogicalDisk::configManagerErrorCode, "ConfigManagerErrorCode", QT_TRANSLATE_NOOP("Win32LogicalDisk", "ConfigManager Error Code"), Shown::Decimal},
    {&Win32LogicalDisk::configManagerUserConfig, "ConfigManagerUserConfig", QT_TRANSLATE_NOOP("Win32LogicalDisk", "ConfigManager User Config"), Shown::YesNo},
    {&Win32LogicalDisk::creationClassName, "CreationClassName", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Creation Class Name"), Shown::Text},
    {&Win32LogicalDisk::description, "Description", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Description"), Shown::Text},
    {&Win32LogicalDisk::deviceId, "DeviceID", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Device ID"), Shown::Text},
    {&Win32LogicalDisk::driveType, "DriveType", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Drive Type"), Shown::Decimal},
    {&Win32LogicalDisk::errorCleared, "ErrorCleared", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Error Cleared"), Shown::YesExpected},
    {&Win32LogicalDisk::errorDescription, "ErrorDescription", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Error Description"), Shown::Text},
    {&Win32LogicalDisk::errorMethodology, "ErrorMethodology", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Error Methodology"), Shown::Text},
    {&Win32LogicalDisk::fileSystem, "FileSystem", QT_TRANSLATE_NOOP("Win32LogicalDisk", "File System"), Shown::Text},
    {&Win32LogicalDisk::freeSpace, "FreeSpace", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Free Space"), Shown::Decimal},
    {&Win32LogicalDisk::installDate, "InstallDate", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Install Date"), Shown::Date},
    {&Win32LogicalDisk::lastErrorCode, "LastErrorCode", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Last Error Code"), Shown::Decimal},
    {&Win32LogicalDisk::maximumComponentLength, "MaximumComponentLength", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Maximum Component Length"), Shown::Decimal},
    {&Win32LogicalDisk::mediaType, "MediaType", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Media Type"), Shown::Decimal},
    {&Win32LogicalDisk::name, "Name", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Name"), Shown::Text},
    {&Win32LogicalDisk::numberOfBlocks, "NumberOfBlocks", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Number of Blocks"), Shown::Decimal},
    {&Win32LogicalDisk::pnpDeviceId, "PNPDeviceID", QT_TRANSLATE_NOOP("Win32LogicalDisk", "PNP Device ID"), Shown::Text},
    {&Win32LogicalDisk::powerManagementCapabilities, "PowerManagementCapabilities", nullptr, Shown::None},
    {&Win32LogicalDisk::powerManagementSupported, "PowerManagementSupported", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Power Management Supported"), Shown::YesExpected},
    {&Win32LogicalDisk::providerName, "ProviderName", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Provider Name"), Shown::Text},
    {&Win32LogicalDisk::purpose, "Purpose", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Purpose"), Shown::Text},
    {&Win32LogicalDisk::quotasDisabled, "QuotasDisabled", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Quotas Disabled"), Shown::YesNo},
    {&Win32LogicalDisk::quotasIncomplete, "QuotasIncomplete", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Quotas Incomplete"), Shown::YesNo},
    {&Win32LogicalDisk::quotasRebuilding, "QuotasRebuilding", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Quotas Rebuilding"), Shown::YesNo},
    {&Win32LogicalDisk::size, "Size", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Size"), Shown::Decimal},
    {&Win32LogicalDisk::status, "Status", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Status"), Shown::Text},
    {&Win32LogicalDisk::statusInfo, "StatusInfo", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Status Info"), Shown::Decimal},
    {&Win32LogicalDisk::supportsDiskQuotas, "SupportsDiskQuotas", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Supports Disk Quotas"), Shown::YesNo},
    {&Win32LogicalDisk::supportsFileBasedCompression, "SupportsFileBasedCompression", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Supports File Based Compression"), Shown::YesNo},
    {&Win32LogicalDisk::systemCreationClassName, "SystemCreationClassName", QT_TRANSLATE_NOOP("Win32LogicalDisk", "System Creation Class Name"), Shown::Text},
    {&Win32LogicalDisk::systemName, "SystemName", QT_TRANSLATE_NOOP("Win32LogicalDisk", "System Name"), Shown::Text},
    {&Win32LogicalDisk::volumeDirty, "VolumeDirty", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Volume Dirty"), Shown::NoExpected},
    {&Win32LogicalDisk::volumeName, "VolumeName", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Volume Name"), Shown::Text},
    {&Win32LogicalDisk::volumeSerialNumber, "VolumeSerialNumber", QT_TRANSLATE_NOOP("Win32LogicalDisk", "Volume Serial Number"), Shown::Text},
};

const Field<Win32PhysicalMedia> kPhysicalMediaFields[] = {
    {&Win32PhysicalMedia::caption, "Caption", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "Caption"), Shown::Text},
    {&Win32PhysicalMedia::description, "Description", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "Description"), Shown::Text},
    {&Win32PhysicalMedia::installDate, "InstallDate", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "Install Date"), Shown::Date},
    {&Win32PhysicalMedia::name, "Name", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "Name"), Shown::Text},
    {&Win32PhysicalMedia::status, "Status", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "Status"), Shown::Text},
    {&Win32PhysicalMedia::creationClassName, "CreationClassName", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "Creation Class Name"), Shown::Text},
    {&Win32PhysicalMedia::manufacturer, "Manufacturer", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "Manufacturer"), Shown::Text},
    {&Win32PhysicalMedia::model, "Model", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "Model"), Shown::Text},
    {&Win32PhysicalMedia::sku, "SKU", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "SKU"), Shown::Text},
    {&Win32PhysicalMedia::serialNumber, "SerialNumber", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "Serial Number"), Shown::Text},
    {&Win32PhysicalMedia::tag, "Tag", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "Tag"), Shown::Text},
    {&Win32PhysicalMedia::version, "Version", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "Version"), Shown::Text},
    {&Win32PhysicalMedia::partNumber, "PartNumber", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "Part Number"), Shown::Text},
    {&Win32PhysicalMedia::otherIdentifyingInfo, "OtherIdentifyingInfo", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "Other Identifying Info"), Shown::Text},
    {&Win32PhysicalMedia::poweredOn, "PoweredOn", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "Powered On"), Shown::YesExpected},
    {&Win32PhysicalMedia::removable, "Removable", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "Removable"), Shown::YesNo},
    {&Win32PhysicalMedia::replaceable, "Replaceable", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "Replaceable"), Shown::YesNo},
    {&Win32PhysicalMedia::hotSwappable, "HotSwappable", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "Hot Swappable"), Shown::YesNo},
    {&Win32PhysicalMedia::capacity, "Capacity", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "Capacity"), Shown::Decimal},
    {&Win32PhysicalMedia::mediaType, "MediaType", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "Media Type"), Shown::Decimal},
    {&Win32PhysicalMedia::mediaDescription, "MediaDescription", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "Media Description"), Shown::Text},
    {&Win32PhysicalMedia::writeProtectOn, "WriteProtectOn", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "Write Protect On"), Shown::NoExpected},
    {&Win32PhysicalMedia::cleanerMedia, "CleanerMedia", QT_TRANSLATE_NOOP("Win32PhysicalMedia", "Cleaner Media"), Shown::NoExpected},
};

template <class R, size_t N>
PropertyItem* tree(const R& record, const QString& title, const char* context, const Field<R> (&fields)[N])
{
    auto* root = new PropertyItem(title);
    addRows(record, root, context, fields, false);
    collapseTitle(title);
    return root;
}
}

Win32DiskDrive::Win32DiskDrive(const PropertyBag* object)
{
    read(*this, object, kDiskDriveFields);
}

PropertyItem* Win32DiskDrive::properties()
{
    return tree(*this, caption, "Win32DiskDrive", kDiskDriveFields);
}

Win32IDEController::Win32IDEController(const PropertyBag* object)
{
    read(*this, object, kIDEControllerFields);
}

PropertyItem* Win32IDEController::properties()
{
    return tree(*this, caption, "Win32IDEController", kIDEControllerFields);
}

Win32SCSIController::Win32SCSIController(const PropertyBag* object)
{
    read(*this, object, kSCSIControllerFields);
}

PropertyItem* Win32SCSIController::properties()
{
    return tree(*this, caption, "Win32SCSIController", kSCSIControllerFields);
}

Win32LogicalDisk::Win32LogicalDisk(const PropertyBag* object)
{
    read(*this, object, kLogicalDiskFields);
}

PropertyItem* Win32LogicalDisk::properties()
{
    return tree(*this, caption, "Win32LogicalDisk", kLogicalDiskFields);
}

Win32PhysicalMedia::Win32PhysicalMedia(const PropertyBag* object)
{
    read(*this, object, kPhysicalMediaFields);
}

PropertyItem* Win32PhysicalMedia::properties()
{
    return tree(*this, rootTitle(), "Win32PhysicalMedia", kPhysicalMediaFields);
}

void Win32IDEController::publishXml(XmlWriter& writer) const
{
    writer.writeComment(QStringLiteral("IDE Controller"));
    writer.writeStartElement(QStringLiteral("ide"));
    writeTextElement(writer, QStringLiteral("name"), name);
    writeTextElement(writer, QStringLiteral("device-id"), deviceId);
    writer.writeEndElement();
}

void Win32SCSIController::publishXml(XmlWriter& writer) const
{
    writer.writeComment(QStringLiteral("SCSI Controller"));
    writer.writeStartElement(QStringLiteral("scsi"));
    writer.writeAttribute(QStringLiteral("driver"), xmlText(driverName));
    writeTextElement(writer, QStringLiteral("name"), name);
    writeTextElement(writer, QStringLiteral("device-id"), deviceId);
    writer.writeEndElement();
}

QString Win32PhysicalMedia::rootTitle() const
{
    return serialNumber.isEmpty() ? tag : tag + QStringLiteral(" - ") + serialNumber.trimmed();
}

}

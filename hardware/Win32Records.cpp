/*
 * Fills the computer, firmware and board records from property bags and turns them into rows of a
 * property tree, both driven by one table per record. A table entry ties a member to its property
 * name, its row title and its way of display, so reading and showing use the same list and cannot
 * drift apart. Each constructor passes its table to read, and each properties() passes the same
 * table to addRows under a new root item. The processor record has no table and takes its single
 * field directly. WMIService builds these records during its queries and asks for their trees
 * later.
 */
#include "Win32Records.h"

#include "RecordFields.h"

namespace Hardware {

using namespace Fields;

namespace {
// One entry per property: the member that receives it, its name in the property bag, the row title
// and the display kind. The name is a hash key, so its letter case counts: "BootROMSupported" or
// "DNSHostName" spelled otherwise would find nothing, and the field would silently keep its
// default. QT_TRANSLATE_NOOP only marks a title for translation and leaves the English literal in
// the table, so the table does not depend on a translator being installed. Its context must equal
// the one given to addRows. Entries with a null title use Shown::None: they are read into the
// record but have no title to be shown under.
const Field<Win32ComputerSystem> kComputerSystemFields[] = {
    {&Win32ComputerSystem::adminPasswordStatus, "AdminPasswordStatus", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Admin Password Status"), Shown::Decimal},
    {&Win32ComputerSystem::automaticManagedPagefile, "AutomaticManagedPagefile", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Automatic Managed Pagefile"), Shown::YesNo},
    {&Win32ComputerSystem::automaticResetBootOption, "AutomaticResetBootOption", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Automatic Reset Boot Option"), Shown::YesNo},
    {&Win32ComputerSystem::automaticResetCapability, "AutomaticResetCapability", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Automatic Reset Capability"), Shown::YesNo},
    {&Win32ComputerSystem::bootOptionOnLimit, "BootOptionOnLimit", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Boot Option On Limit"), Shown::Decimal},
    {&Win32ComputerSystem::bootOptionOnWatchDog, "BootOptionOnWatchDog", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Boot Option On WatchDog"), Shown::Decimal},
    {&Win32ComputerSystem::bootRomSupported, "BootROMSupported", QT_TRANSLATE_NOOP("Win32ComputerSystem", "BootROM Supported"), Shown::YesNo},
    {&Win32ComputerSystem::bootupState, "BootupState", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Bootup State"), Shown::Text},
    {&Win32ComputerSystem::bootStatus, "BootStatus", nullptr, Shown::None},
    {&Win32ComputerSystem::caption, "Caption", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Caption"), Shown::Text},
    {&Win32ComputerSystem::chassisBootupState, "ChassisBootupState", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Chassis Bootup State"), Shown::Decimal},
    {&Win32ComputerSystem::chassisSkuNumber, "ChassisSKUNumber", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Chassis SKU Number"), Shown::Text},
    {&Win32ComputerSystem::creationClassName, "CreationClassName", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Creation Class Name"), Shown::Text},
    {&Win32ComputerSystem::currentTimeZone, "CurrentTimeZone", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Current Time Zone"), Shown::Decimal},
    {&Win32ComputerSystem::daylightInEffect, "DaylightInEffect", QT_TRANSLATE_NOOP("Win32ComputerSystem", "DaylightInEffect"), Shown::YesExpected},
    {&Win32ComputerSystem::description, "Description", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Description"), Shown::Text},
    {&Win32ComputerSystem::dnsHostName, "DNSHostName", QT_TRANSLATE_NOOP("Win32ComputerSystem", "DNS Host Name"), Shown::Text},
    {&Win32ComputerSystem::domain, "Domain", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Domain"), Shown::Text},
    {&Win32ComputerSystem::domainRole, "DomainRole", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Domain Role"), Shown::Decimal},
    {&Win32ComputerSystem::enableDaylightSavingsTime, "EnableDaylightSavingsTime", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Enable Daylight Savings Time"), Shown::YesNo},
    {&Win32ComputerSystem::frontPanelResetStatus, "FrontPanelResetStatus", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Front Panel Reset Status"), Shown::Decimal},
    {&Win32ComputerSystem::hypervisorPresent, "HypervisorPresent", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Hypervisor Present"), Shown::YesNo},
    {&Win32ComputerSystem::infraredSupported, "InfraredSupported", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Infrared Supported"), Shown::YesNo},
    {&Win32ComputerSystem::initialLoadInfo, "InitialLoadInfo", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Initial Load Info"), Shown::Text},
    {&Win32ComputerSystem::installDate, "InstallDate", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Install Date"), Shown::Date},
    {&Win32ComputerSystem::keyboardPasswordStatus, "KeyboardPasswordStatus", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Keyboard Password Status"), Shown::Decimal},
    {&Win32ComputerSystem::lastLoadInfo, "LastLoadInfo", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Last Load Info"), Shown::Text},
    {&Win32ComputerSystem::manufacturer, "Manufacturer", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Manufacturer"), Shown::Text},
    {&Win32ComputerSystem::model, "Model", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Model"), Shown::Text},
    {&Win32ComputerSystem::name, "Name", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Name"), Shown::Text},
    {&Win32ComputerSystem::nameFormat, "NameFormat", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Name Format"), Shown::Text},
    {&Win32ComputerSystem::networkServerModeEnabled, "NetworkServerModeEnabled", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Network Server Mode Enabled"), Shown::NoExpected},
    {&Win32ComputerSystem::numberOfLogicalProcessors, "NumberOfLogicalProcessors", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Number of Logical Processors"), Shown::Decimal},
    {&Win32ComputerSystem::numberOfProcessors, "NumberOfProcessors", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Number of Processors"), Shown::Decimal},
    {&Win32ComputerSystem::oemLogoBitmap, "OEMLogoBitmap", nullptr, Shown::None},
    {&Win32ComputerSystem::oemStringArray, "OEMStringArray", nullptr, Shown::None},
    {&Win32ComputerSystem::partOfDomain, "PartOfDomain", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Part Of Domain"), Shown::YesExpected},
    {&Win32ComputerSystem::pauseAfterReset, "PauseAfterReset", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Pause After Reset"), Shown::Decimal},
    {&Win32ComputerSystem::pcSystemType, "PCSystemType", QT_TRANSLATE_NOOP("Win32ComputerSystem", "PC System Type"), Shown::Decimal},
    {&Win32ComputerSystem::pcSystemTypeEx, "PCSystemTypeEx", QT_TRANSLATE_NOOP("Win32ComputerSystem", "PC System Type Extended"), Shown::Decimal},
    {&Win32ComputerSystem::powerManagementCapabilities, "PowerManagementCapabilities", nullptr, Shown::None},
    {&Win32ComputerSystem::powerManagementSupported, "PowerManagementSupported", QT_TRANSLATE_NOOP("Win32ComputerSystem", "PowerManagementSupported"), Shown::YesNo},
    {&Win32ComputerSystem::powerOnPasswordStatus, "PowerOnPasswordStatus", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Power on Password Status"), Shown::Decimal},
    {&Win32ComputerSystem::powerState, "PowerState", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Power State"), Shown::Decimal},
    {&Win32ComputerSystem::powerSupplyState, "PowerSupplyState", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Power Supply State"), Shown::Decimal},
    {&Win32ComputerSystem::primaryOwnerContact, "PrimaryOwnerContact", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Primary Owner Contact"), Shown::Text},
    {&Win32ComputerSystem::primaryOwnerName, "PrimaryOwnerName", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Primary Owner Name"), Shown::Text},
    {&Win32ComputerSystem::resetCapability, "ResetCapability", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Reset Capability"), Shown::Decimal},
    {&Win32ComputerSystem::resetCount, "ResetCount", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Reset Count"), Shown::Decimal},
    {&Win32ComputerSystem::resetLimit, "ResetLimit", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Reset Limit"), Shown::Decimal},
    {&Win32ComputerSystem::roles, "Roles", nullptr, Shown::None},
    {&Win32ComputerSystem::status, "Status", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Status"), Shown::Text},
    {&Win32ComputerSystem::supportContactDescription, "SupportContactDescription", nullptr, Shown::None},
    {&Win32ComputerSystem::systemFamily, "SystemFamily", QT_TRANSLATE_NOOP("Win32ComputerSystem", "System Family"), Shown::Text},
    {&Win32ComputerSystem::systemSkuNumber, "SystemSKUNumber", QT_TRANSLATE_NOOP("Win32ComputerSystem", "System SKU Number"), Shown::Text},
    {&Win32ComputerSystem::systemStartupDelay, "SystemStartupDelay", QT_TRANSLATE_NOOP("Win32ComputerSystem", "System Startup Delay"), Shown::Decimal},
    {&Win32ComputerSystem::systemStartupOptions, "SystemStartupOptions", nullptr, Shown::None},
    {&Win32ComputerSystem::systemStartupSetting, "SystemStartupSetting", QT_TRANSLATE_NOOP("Win32ComputerSystem", "System Startup Setting"), Shown::Decimal},
    {&Win32ComputerSystem::systemType, "SystemType", QT_TRANSLATE_NOOP("Win32ComputerSystem", "System Type"), Shown::Text},
    {&Win32ComputerSystem::thermalState, "ThermalState", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Thermal State"), Shown::Decimal},
    {&Win32ComputerSystem::totalPhysicalMemory, "TotalPhysicalMemory", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Total Physical Memory"), Shown::ByteSize},
    {&Win32ComputerSystem::userName, "UserName", QT_TRANSLATE_NOOP("Win32ComputerSystem", "User Name"), Shown::Text},
    {&Win32ComputerSystem::wakeUpType, "WakeUpType", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Wake up Type"), Shown::Decimal},
    {&Win32ComputerSystem::workgroup, "Workgroup", QT_TRANSLATE_NOOP("Win32ComputerSystem", "Workgroup"), Shown::Text},
};

// Version numbers are spread over several properties but have a title only once. "Controller
// Version" stands on the major number as Version2, and the minor number follows directly with a
// null title; "System Version" is built the same way. "SM BIOS Version" is a Version3 entry on the
// version text, followed by the untitled major and minor numbers. Keep these neighbours together
// and in this order when adding entries. ListOfLanguages is the one Group entry here, while
// BiosCharacteristics and BIOSVersion are read but have no title.
const Field<Win32BIOS> kBIOSFields[] = {
    {&Win32BIOS::biosCharacteristics, "BiosCharacteristics", nullptr, Shown::None},
    {&Win32BIOS::biosVersion, "BIOSVersion", nullptr, Shown::None},
    {&Win32BIOS::buildNumber, "BuildNumber", QT_TRANSLATE_NOOP("Win32BIOS", "Build Number"), Shown::Text},
    {&Win32BIOS::caption, "Caption", QT_TRANSLATE_NOOP("Win32BIOS", "Caption"), Shown::Text},
    {&Win32BIOS::codeSet, "CodeSet", QT_TRANSLATE_NOOP("Win32BIOS", "Code Set"), Shown::Text},
    {&Win32BIOS::currentLanguage, "CurrentLanguage", QT_TRANSLATE_NOOP("Win32BIOS", "Current Language"), Shown::Text},
    {&Win32BIOS::description, "Description", QT_TRANSLATE_NOOP("Win32BIOS", "Description"), Shown::Text},
    {&Win32BIOS::embeddedControllerMajorVersion, "EmbeddedControllerMajorVersion", QT_TRANSLATE_NOOP("Win32BIOS", "Controller Version"), Shown::Version2},
    {&Win32BIOS::embeddedControllerMinorVersion, "EmbeddedControllerMinorVersion", nullptr, Shown::None},
    {&Win32BIOS::identificationCode, "IdentificationCode", QT_TRANSLATE_NOOP("Win32BIOS", "Identification Code"), Shown::Text},
    {&Win32BIOS::installableLanguages, "InstallableLanguages", QT_TRANSLATE_NOOP("Win32BIOS", "Installable Languages"), Shown::Decimal},
    {&Win32BIOS::installDate, "InstallDate", QT_TRANSLATE_NOOP("Win32BIOS", "Install Date"), Shown::Date},
    {&Win32BIOS::languageEdition, "LanguageEdition", QT_TRANSLATE_NOOP("Win32BIOS", "Language Edition"), Shown::Text},
    {&Win32BIOS::listOfLanguages, "ListOfLanguages", QT_TRANSLATE_NOOP("Win32BIOS", "Languages"), Shown::Group},
    {&Win32BIOS::manufacturer, "Manufacturer", QT_TRANSLATE_NOOP("Win32BIOS", "Manufacturer"), Shown::Text},
    {&Win32BIOS::name, "Name", QT_TRANSLATE_NOOP("Win32BIOS", "Name"), Shown::Text},
    {&Win32BIOS::otherTargetOs, "OtherTargetOS", QT_TRANSLATE_NOOP("Win32BIOS", "Other Target OS"), Shown::Text},
    {&Win32BIOS::primaryBios, "PrimaryBIOS", QT_TRANSLATE_NOOP("Win32BIOS", "Primary BIOS"), Shown::YesNo},
    {&Win32BIOS::releaseDate, "ReleaseDate", QT_TRANSLATE_NOOP("Win32BIOS", "Release Date"), Shown::Date},
    {&Win32BIOS::serialNumber, "SerialNumber", QT_TRANSLATE_NOOP("Win32BIOS", "Serial Number"), Shown::Text},
    {&Win32BIOS::smbiosBiosVersion, "SMBIOSBIOSVersion", QT_TRANSLATE_NOOP("Win32BIOS", "SM BIOS Version"), Shown::Version3},
    {&Win32BIOS::smbiosMajorVersion, "SMBIOSMajorVersion", nullptr, Shown::None},
    {&Win32BIOS::smbiosMinorVersion, "SMBIOSMinorVersion", nullptr, Shown::None},
    {&Win32BIOS::smbiosPresent, "SMBIOSPresent", QT_TRANSLATE_NOOP("Win32BIOS", "SM BIOS Present"), Shown::YesNo},
    {&Win32BIOS::softwareElementId, "SoftwareElementID", QT_TRANSLATE_NOOP("Win32BIOS", "Software Element ID"), Shown::Text},
    {&Win32BIOS::softwareElementState, "SoftwareElementState", QT_TRANSLATE_NOOP("Win32BIOS", "Software Element State"), Shown::Decimal},
    {&Win32BIOS::status, "Status", QT_TRANSLATE_NOOP("Win32BIOS", "Status"), Shown::Text},
    {&Win32BIOS::systemBiosMajorVersion, "SystemBiosMajorVersion", QT_TRANSLATE_NOOP("Win32BIOS", "System Version"), Shown::Version2},
    {&Win32BIOS::systemBiosMinorVersion, "SystemBiosMinorVersion", nullptr, Shown::None},
    {&Win32BIOS::targetOperatingSystem, "TargetOperatingSystem", QT_TRANSLATE_NOOP("Win32BIOS", "Target Operating System"), Shown::Decimal},
    {&Win32BIOS::version, "Version", QT_TRANSLATE_NOOP("Win32BIOS", "Version"), Shown::Text},
};

// Every entry here has a title, so no board property is read without one. The four measures,
// depth, height, weight and width, use Shown::Real, and ConfigOptions is the Group entry. The
// serial number read here belongs to the board and is separate from the one in the firmware table,
// although both come from a property called "SerialNumber": the bags of the two classes are
// queried separately, so the equal names do not clash.
const Field<Win32BaseBoard> kBaseBoardFields[] = {
    {&Win32BaseBoard::caption, "Caption", QT_TRANSLATE_NOOP("Win32BaseBoard", "Caption"), Shown::Text},
    {&Win32BaseBoard::configOptions, "ConfigOptions", QT_TRANSLATE_NOOP("Win32BaseBoard", "Config Options"), Shown::Group},
    {&Win32BaseBoard::creationClassName, "CreationClassName", QT_TRANSLATE_NOOP("Win32BaseBoard", "Creation Class Name"), Shown::Text},
    {&Win32BaseBoard::depth, "Depth", QT_TRANSLATE_NOOP("Win32BaseBoard", "Depth"), Shown::Real},
    {&Win32BaseBoard::description, "Description", QT_TRANSLATE_NOOP("Win32BaseBoard", "Description"), Shown::Text},
    {&Win32BaseBoard::height, "Height", QT_TRANSLATE_NOOP("Win32BaseBoard", "Height"), Shown::Real},
    {&Win32BaseBoard::hostingBoard, "HostingBoard", QT_TRANSLATE_NOOP("Win32BaseBoard", "Hosting Board"), Shown::YesNo},
    {&Win32BaseBoard::hotSwappable, "HotSwappable", QT_TRANSLATE_NOOP("Win32BaseBoard", "Hot Swappable"), Shown::YesNo},
    {&Win32BaseBoard::installDate, "InstallDate", QT_TRANSLATE_NOOP("Win32BaseBoard", "Install Date"), Shown::Date},
    {&Win32BaseBoard::manufacturer, "Manufacturer", QT_TRANSLATE_NOOP("Win32BaseBoard", "Manufacturer"), Shown::Text},
    {&Win32BaseBoard::model, "Model", QT_TRANSLATE_NOOP("Win32BaseBoard", "Model"), Shown::Text},
    {&Win32BaseBoard::name, "Name", QT_TRANSLATE_NOOP("Win32BaseBoard", "Name"), Shown::Text},
    {&Win32BaseBoard::otherIdentifyingInfo, "OtherIdentifyingInfo", QT_TRANSLATE_NOOP("Win32BaseBoard", "Other Identifying Info"), Shown::Text},
    {&Win32BaseBoard::partNumber, "PartNumber", QT_TRANSLATE_NOOP("Win32BaseBoard", "Part Number"), Shown::Text},
    {&Win32BaseBoard::poweredOn, "PoweredOn", QT_TRANSLATE_NOOP("Win32BaseBoard", "Powered On"), Shown::YesNo},
    {&Win32BaseBoard::product, "Product", QT_TRANSLATE_NOOP("Win32BaseBoard", "Product"), Shown::Text},
    {&Win32BaseBoard::removable, "Removable", QT_TRANSLATE_NOOP("Win32BaseBoard", "Removable"), Shown::YesNo},
    {&Win32BaseBoard::replaceable, "Replaceable", QT_TRANSLATE_NOOP("Win32BaseBoard", "Replaceable"), Shown::YesNo},
    {&Win32BaseBoard::requirementsDescription, "RequirementsDescription", QT_TRANSLATE_NOOP("Win32BaseBoard", "Requirements Description"), Shown::Text},
    {&Win32BaseBoard::requiresDaughterBoard, "RequiresDaughterBoard", QT_TRANSLATE_NOOP("Win32BaseBoard", "Requires Daughter Board"), Shown::YesNo},
    {&Win32BaseBoard::serialNumber, "SerialNumber", QT_TRANSLATE_NOOP("Win32BaseBoard", "Serial Number"), Shown::Text},
    {&Win32BaseBoard::sku, "SKU", QT_TRANSLATE_NOOP("Win32BaseBoard", "SKU"), Shown::Text},
    {&Win32BaseBoard::slotLayout, "SlotLayout", QT_TRANSLATE_NOOP("Win32BaseBoard", "Slot Layout"), Shown::Text},
    {&Win32BaseBoard::specialRequirements, "SpecialRequirements", QT_TRANSLATE_NOOP("Win32BaseBoard", "Special Requirements"), Shown::YesNo},
    {&Win32BaseBoard::status, "Status", QT_TRANSLATE_NOOP("Win32BaseBoard", "Status"), Shown::Text},
    {&Win32BaseBoard::tag, "Tag", QT_TRANSLATE_NOOP("Win32BaseBoard", "Tag"), Shown::Text},
    {&Win32BaseBoard::version, "Version", QT_TRANSLATE_NOOP("Win32BaseBoard", "Version"), Shown::Text},
    {&Win32BaseBoard::weight, "Weight", QT_TRANSLATE_NOOP("Win32BaseBoard", "Weight"), Shown::Real},
    {&Win32BaseBoard::width, "Width", QT_TRANSLATE_NOOP("Win32BaseBoard", "Width"), Shown::Real},
};
}

// Copies what it needs out of the bag while it runs and keeps no pointer to it. That matters
// because keepLast passes the address of a loop variable, which is gone once the query's loop
// ends.
Win32ComputerSystem::Win32ComputerSystem(const PropertyBag* object)
{
    // Works through the member pointers of the table, so a new property needs a member and a table
    // entry but no change here.
    read(*this, object, kComputerSystemFields);
    // Tells a record made from an object from an empty one. An object without a single property
    // still counts as filled, because only the pointer is tested. The flag travels with the record
    // when keepLast assigns it, and WMIService::properties reads it to decide whether the
    // computer's rows are added at all.
    filled = object != nullptr;
}

// Gives a new tree on each call and keeps no pointer to it; WMIService::properties hangs it under
// its extra attributes. It does not test filled itself, so a caller that skips the test gets a
// tree made of default values.
PropertyItem* Win32ComputerSystem::properties()
{
    auto* root = new PropertyItem(QCoreApplication::translate("Win32ComputerSystem", "Hardware Information"));
    // The third argument is the translation context and must be spelled as in the table's
    // QT_TRANSLATE_NOOP marks; with another spelling the titles would stay in English. The last
    // argument is false for this record and true for the firmware and the board, so take care when
    // copying the call.
    addRows(*this, root, "Win32ComputerSystem", kComputerSystemFields, false);
    // Passes the title as it stands on the row, already translated, so that both texts agree in
    // every language. Of the three trees built here, this is the only one whose title is handed
    // over.
    collapseTitle(root->title);
    return root;
}

// Sets no flag for a null object, so an unfilled firmware record looks the same as one whose bag
// had no known property.
Win32BIOS::Win32BIOS(const PropertyBag* object)
{
    read(*this, object, kBIOSFields);
}

// Can be called on a record that was never filled, and WMIService::properties does so when the
// source reports no firmware: the root item is then still made, over default values.
PropertyItem* Win32BIOS::properties()
{
    auto* root = new PropertyItem(QCoreApplication::translate("Win32BIOS", "BIOS Information"));
    // The table is the same one the constructor read from, so the row for a property and the
    // member behind it are always the same pair.
    addRows(*this, root, "Win32BIOS", kBIOSFields, true);
    return root;
}

// As with the firmware, nothing records whether an object was given; code that needs to know has
// to look at a field such as the serial number and treat an empty text as not reported.
Win32BaseBoard::Win32BaseBoard(const PropertyBag* object)
{
    read(*this, object, kBaseBoardFields);
}

// Follows the same pattern as the firmware tree and likewise makes its root item whether or not a
// board was found. The root's title is translated here, the row titles through the context passed
// to addRows.
PropertyItem* Win32BaseBoard::properties()
{
    auto* root = new PropertyItem(QCoreApplication::translate("Win32BaseBoard", "Base Board Information"));
    addRows(*this, root, "Win32BaseBoard", kBaseBoardFields, true);
    return root;
}

// Keeps just the processor's name out of the whole object. With several processors, keepLast
// leaves the name of the last one reported.
Win32Processor::Win32Processor(const PropertyBag* object)
{
    // A missing name, or one that is not text, gives an empty string, and so does a null object; a
    // name with a NUL inside is cut there.
    name = getString(object, QStringLiteral("Name"));
}

}

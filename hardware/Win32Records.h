#pragma once

// The records of the computer itself: the system, its firmware, its main
// board and its processor, each copied field by field out of one inventory
// object and shown as a property tree. A record is a plain value afterwards.

#include "WMISource.h"

#include "IPublisher.h"
#include "Property.h"

namespace Hardware {

class Win32ComputerSystem : public WMISource, public IPublisher, public IProperty {
public:
    static constexpr const char* wmiClass = "Win32_ComputerSystem";

    Win32ComputerSystem() = default;
    explicit Win32ComputerSystem(const PropertyBag* object);
    PropertyItem* properties() override;

    quint16 adminPasswordStatus = 0;
    bool automaticManagedPagefile = false;
    bool automaticResetBootOption = false;
    bool automaticResetCapability = false;
    quint16 bootOptionOnLimit = 0;
    quint16 bootOptionOnWatchDog = 0;
    bool bootRomSupported = false;
    QString bootupState;
    UInt16Array bootStatus;
    QString caption;
    quint16 chassisBootupState = 0;
    QString chassisSkuNumber;
    QString creationClassName;
    qint16 currentTimeZone = 0;
    bool daylightInEffect = false;
    QString description;
    QString dnsHostName;
    QString domain;
    quint16 domainRole = 0;
    bool enableDaylightSavingsTime = false;
    quint16 frontPanelResetStatus = 0;
    bool hypervisorPresent = false;
    bool infraredSupported = false;
    QString initialLoadInfo;
    QDateTime installDate;
    quint16 keyboardPasswordStatus = 0;
    QString lastLoadInfo;
    QString manufacturer;
    QString model;
    QString name;
    QString nameFormat;
    bool networkServerModeEnabled = false;
    quint32 numberOfLogicalProcessors = 0;
    quint32 numberOfProcessors = 0;
    ByteArray oemLogoBitmap;
    TextArray oemStringArray;
    bool partOfDomain = false;
    qint64 pauseAfterReset = 0;
    quint16 pcSystemType = 0;
    quint16 pcSystemTypeEx = 0;
    UInt16Array powerManagementCapabilities;
    bool powerManagementSupported = false;
    quint16 powerOnPasswordStatus = 0;
    quint16 powerState = 0;
    quint16 powerSupplyState = 0;
    QString primaryOwnerContact;
    QString primaryOwnerName;
    quint16 resetCapability = 0;
    qint16 resetCount = 0;
    qint16 resetLimit = 0;
    TextArray roles;
    QString status;
    TextArray supportContactDescription;
    QString systemFamily;
    QString systemSkuNumber;
    quint16 systemStartupDelay = 0;
    TextArray systemStartupOptions;
    quint8 systemStartupSetting = 0;
    QString systemType;
    quint16 thermalState = 0;
    quint64 totalPhysicalMemory = 0;
    QString userName;
    quint16 wakeUpType = 0;
    QString workgroup;
};

class Win32BIOS : public WMISource, public IPublisher, public IProperty {
public:
    static constexpr const char* wmiClass = "Win32_BIOS";

    Win32BIOS() = default;
    explicit Win32BIOS(const PropertyBag* object);
    PropertyItem* properties() override;

    UInt16Array biosCharacteristics;
    TextArray biosVersion;
    QString buildNumber;
    QString caption;
    QString codeSet;
    QString currentLanguage;
    QString description;
    quint8 embeddedControllerMajorVersion = 0;
    quint8 embeddedControllerMinorVersion = 0;
    QString identificationCode;
    quint16 installableLanguages = 0;
    QDateTime installDate;
    QString languageEdition;
    TextArray listOfLanguages;
    QString manufacturer;
    QString name;
    QString otherTargetOs;
    bool primaryBios = false;
    QDateTime releaseDate;
    QString serialNumber;
    QString smbiosBiosVersion;
    quint16 smbiosMajorVersion = 0;
    quint16 smbiosMinorVersion = 0;
    bool smbiosPresent = false;
    QString softwareElementId;
    quint16 softwareElementState = 0;
    QString status;
    quint8 systemBiosMajorVersion = 0;
    quint8 systemBiosMinorVersion = 0;
    quint16 targetOperatingSystem = 0;
    QString version;
};

class Win32BaseBoard : public WMISource, public IPublisher, public IProperty {
public:
    static constexpr const char* wmiClass = "Win32_BaseBoard";

    Win32BaseBoard() = default;
    explicit Win32BaseBoard(const PropertyBag* object);
    PropertyItem* properties() override;

    QString caption;
    TextArray configOptions;
    QString creationClassName;
    float depth = 0.0f;
    QString description;
    float height = 0.0f;
    bool hostingBoard = false;
    bool hotSwappable = false;
    QDateTime installDate;
    QString manufacturer;
    QString model;
    QString name;
    QString otherIdentifyingInfo;
    QString partNumber;
    bool poweredOn = false;
    QString product;
    bool removable = false;
    bool replaceable = false;
    QString requirementsDescription;
    bool requiresDaughterBoard = false;
    QString serialNumber;
    QString sku;
    QString slotLayout;
    bool specialRequirements = false;
    QString status;
    QString tag;
    QString version;
    float weight = 0.0f;
    float width = 0.0f;
};

class Win32Processor : public WMISource, public IPublisher, public IProperty {
public:
    static constexpr const char* wmiClass = "Win32_Processor";

    Win32Processor() = default;
    explicit Win32Processor(const PropertyBag* object);
    // No tree of its own.
    PropertyItem* properties() override { return nullptr; }

    QString name;
};

}

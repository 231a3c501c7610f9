// The record family: reading an object by the class tables and the property
// trees the records show (rows, value forms, styles, collapsed titles).

#include "Win32Records.h"
#include "Win32StorageRecords.h"

#include "GenericView.h"
#include "TextFunctions.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <memory>

using namespace Hardware;

namespace {
// The first row under root with this title.
const PropertyItem* row(const PropertyItem* root, const QString& title)
{
    // Looks only at the items root itself yields and does not descend into them. root is
    // dereferenced at once, so it must not be null.
    for (const PropertyItem* item : *root) {
        if (item->title == title)
            return item;
    }
    return nullptr;
}

QString value(const PropertyItem* root, const char* title)
{
    const PropertyItem* item = row(root, QString::fromLatin1(title));
    // The marker text keeps a missing row apart from a row whose value is empty, as "Release Date"
    // is for a null object.
    return item ? item->value : QStringLiteral("<no row>");
}

int style(const PropertyItem* root, const char* title)
{
    const PropertyItem* item = row(root, QString::fromLatin1(title));
    return item ? item->style : -1;
}

// Keeps the program-wide list of collapsed titles as it was.
struct CollapsedScope {
    // Filled by its initializer before the constructor body runs, so the copy is taken while the
    // list is still untouched.
    QStringList saved = Framework::GenericView::collapsedGroups();
    CollapsedScope() { Framework::GenericView::collapsedGroups().clear(); }
    ~CollapsedScope() { Framework::GenericView::collapsedGroups() = saved; }
};
}

TEST(Win32Records, ComputerSystemReadsEachKindAndShowsIt)
{
    // Declared before the trees, so the list starts empty for the exact comparison at the end and
    // is restored only after the trees are gone.
    CollapsedScope scope;
    // The values use the types the getters accept: texts for 64-bit numbers and dates, short for
    // signed 16-bit numbers, int for wider or unsigned 16-bit ones and uchar for bytes.
    const PropertyBag bag{
        {QStringLiteral("TotalPhysicalMemory"), QStringLiteral("17179869184")},
        {QStringLiteral("PauseAfterReset"), QStringLiteral("-1")},
        {QStringLiteral("ResetCount"), QVariant::fromValue(short(-1))},
        {QStringLiteral("CurrentTimeZone"), QVariant::fromValue(short(-300))},
        {QStringLiteral("WakeUpType"), QVariant(int(65535))},
        {QStringLiteral("InstallDate"), QStringLiteral("20190412101010.000000+000")},
        {QStringLiteral("Manufacturer"), QStringLiteral("Maker")},
        {QStringLiteral("PartOfDomain"), QVariant(false)},
        {QStringLiteral("NetworkServerModeEnabled"), QVariant(false)},
        {QStringLiteral("HypervisorPresent"), QVariant(true)},
        {QStringLiteral("NumberOfLogicalProcessors"), QVariant(int(8))},
        {QStringLiteral("SystemStartupSetting"), QVariant::fromValue(uchar(3))},
    };
    Win32ComputerSystem system(&bag);
    EXPECT_TRUE(system.filled);
    EXPECT_EQ(system.totalPhysicalMemory, 17179869184ull);
    EXPECT_EQ(system.pauseAfterReset, -1);

    // properties() builds a new tree on each call and hands it over as a raw pointer; the caller
    // has to delete it.
    std::unique_ptr<PropertyItem> tree(system.properties());
    EXPECT_EQ(tree->title, QStringLiteral("Hardware Information"));
    EXPECT_EQ(value(tree.get(), "Total Physical Memory"), formatByteSize(17179869184ull));
    EXPECT_EQ(value(tree.get(), "Pause After Reset"), QStringLiteral("-1"));
    EXPECT_EQ(value(tree.get(), "Reset Count"), QStringLiteral("-1"));
    EXPECT_EQ(value(tree.get(), "Current Time Zone"), QStringLiteral("-300"));
    EXPECT_EQ(value(tree.get(), "Wake up Type"), QStringLiteral("65535"));
    // Only the day survives the read, so 10:10:10 shows as midnight. The expected text is built
    // with the same default locale, which keeps the check independent of the machine's language.
    EXPECT_EQ(value(tree.get(), "Install Date"),
              QLocale().toString(QDateTime(QDate(2019, 4, 12), QTime(0, 0)), QLocale::LongFormat));
    EXPECT_EQ(value(tree.get(), "Manufacturer"), QStringLiteral("Maker"));
    EXPECT_EQ(value(tree.get(), "Number of Logical Processors"), QStringLiteral("8"));
    EXPECT_EQ(value(tree.get(), "System Startup Setting"), QStringLiteral("3"));
    EXPECT_EQ(value(tree.get(), "Part Of Domain"), QStringLiteral("No"));
    // The style belongs to the row, not just to the value: false is a Warning for "Part Of Domain"
    // but a Success for "Network Server Mode Enabled".
    EXPECT_EQ(style(tree.get(), "Part Of Domain"), PropertyItem::Warning);
    EXPECT_EQ(style(tree.get(), "Network Server Mode Enabled"), PropertyItem::Success);
    EXPECT_EQ(style(tree.get(), "Hypervisor Present"), PropertyItem::Normal);
    EXPECT_EQ(row(tree.get(), QStringLiteral("Roles")), nullptr) << "arrays without a row";
    // Counts the rows directly under the title, so adding or dropping a row in the record's table
    // has to change this number too.
    EXPECT_EQ(tree->size(), 57);

    // Shows the same record again; the unnamed pointer deletes the second tree at the end of the
    // statement. The title must still be in the collapsed list just once.
    std::unique_ptr<PropertyItem>(system.properties());
    EXPECT_EQ(Framework::GenericView::collapsedGroups(), QStringList{QStringLiteral("Hardware Information")});
}

TEST(Win32Records, NullObjectGivesDefaultsInEveryRow)
{
    CollapsedScope scope;
    // A null object is accepted and leaves filled false, just like the default constructor.
    Win32ComputerSystem system(nullptr);
    EXPECT_FALSE(system.filled);
    EXPECT_FALSE(Win32ComputerSystem().filled);

    Win32BIOS bios(nullptr);
    std::unique_ptr<PropertyItem> tree(bios.properties());
    EXPECT_EQ(tree->title, QStringLiteral("BIOS Information"));
    EXPECT_EQ(value(tree.get(), "Controller Version"), QStringLiteral("0.0"));
    EXPECT_EQ(value(tree.get(), "System Version"), QStringLiteral("0.0"));
    // The version text is empty and both numbers are 0, but the dots between the three parts stay,
    // which gives ".0.0".
    EXPECT_EQ(value(tree.get(), "SM BIOS Version"), QStringLiteral(".0.0"));
    EXPECT_EQ(value(tree.get(), "Primary BIOS"), QStringLiteral("No"));
    EXPECT_EQ(value(tree.get(), "Release Date"), QString());
    // The row itself exists even without languages; only its children are missing.
    EXPECT_EQ(row(tree.get(), QStringLiteral("Languages"))->size(), 0);
    EXPECT_TRUE(Framework::GenericView::collapsedGroups().isEmpty()) << "the BIOS tree opens expanded";

    // Without an object the processor record gives no tree at all, unlike the other records here,
    // so callers must be ready for null.
    EXPECT_EQ(Win32Processor(nullptr).properties(), nullptr);
    Win32DiskDrive drive(nullptr);
    // The drive's title is its caption, which is empty here, while the rows are still built with
    // their defaults.
    std::unique_ptr<PropertyItem> driveTree(drive.properties());
    EXPECT_EQ(driveTree->title, QString());
    EXPECT_EQ(value(driveTree.get(), "Size"), QStringLiteral("0"));
}

TEST(Win32Records, BiosCombinedRowsAndBoardReals)
{
    const PropertyBag biosBag{
        {QStringLiteral("SMBIOSBIOSVersion"), QStringLiteral("F.10")},
        {QStringLiteral("SMBIOSMajorVersion"), QVariant(int(3))},
        {QStringLiteral("SMBIOSMinorVersion"), QVariant(int(1))},
        {QStringLiteral("SystemBiosMajorVersion"), QVariant::fromValue(uchar(5))},
        {QStringLiteral("SystemBiosMinorVersion"), QVariant::fromValue(uchar(17))},
        {QStringLiteral("ListOfLanguages"), QStringList{QStringLiteral("en|US|iso8859-1")}},
        {QStringLiteral("PrimaryBIOS"), QVariant(true)},
    };
    // The record is a temporary that dies at the end of this statement, so the tree must hold its
    // own copies of the texts checked below.
    std::unique_ptr<PropertyItem> bios(Win32BIOS(&biosBag).properties());
    EXPECT_EQ(value(bios.get(), "SM BIOS Version"), QStringLiteral("F.10.3.1"));
    // The two versions are stored as uchar and must be shown as the numbers 5 and 17, not as
    // characters.
    EXPECT_EQ(value(bios.get(), "System Version"), QStringLiteral("5.17"));
    const PropertyItem* languages = row(bios.get(), QStringLiteral("Languages"));
    ASSERT_EQ(languages->size(), 1);
    // Each language is a child item that carries the text as its title.
    EXPECT_EQ(languages->at(0)->title, QStringLiteral("en|US|iso8859-1"));
    EXPECT_EQ(style(bios.get(), "Primary BIOS"), PropertyItem::Normal);

    // A version text with a place-holder of its own stays as it is.
    const PropertyBag oddBag{{QStringLiteral("SMBIOSBIOSVersion"), QStringLiteral("v%1")}};
    // Chained arg() calls would go wrong here: once "v%1" is filled in, the next call would take
    // its %1 for a place-holder and give "v0" in place of "v%1".
    std::unique_ptr<PropertyItem> odd(Win32BIOS(&oddBag).properties());
    EXPECT_EQ(value(odd.get(), "SM BIOS Version"), QStringLiteral("v%1.0.0"));

    const PropertyBag boardBag{
        {QStringLiteral("Depth"), QVariant::fromValue(0.1f)},
        {QStringLiteral("Weight"), QVariant::fromValue(1234567.0f)},
        {QStringLiteral("HostingBoard"), QVariant(true)},
    };
    std::unique_ptr<PropertyItem> board(Win32BaseBoard(&boardBag).properties());
    EXPECT_EQ(board->title, QStringLiteral("Base Board Information"));
    // Reals are shown with six significant digits. More digits would expose the rounding of the
    // float, 0.100000001 for 0.1f, and 1234567 turns into the exponent form 1.23457e+06.
    EXPECT_EQ(value(board.get(), "Depth"), QStringLiteral("0.1"));
    EXPECT_EQ(value(board.get(), "Weight"), QStringLiteral("1.23457e+06"));
    EXPECT_EQ(value(board.get(), "Hosting Board"), QStringLiteral("Yes"));
}

TEST(Win32StorageRecords, RowsStylesAndTitles)
{
    CollapsedScope scope;
    const PropertyBag driveBag{
        {QStringLiteral("Caption"), QStringLiteral("Disk One")},
        {QStringLiteral("Size"), QStringLiteral("1000204886016")},
        {QStringLiteral("FirmwareRevision"), QStringLiteral("2B6Q")},
        {QStringLiteral("Name"), QStringLiteral("\\\\.\\PhysicalDrive0")},
        {QStringLiteral("PowerManagementSupported"), QVariant(false)},
    };
    Win32DiskDrive drive(&driveBag);
    EXPECT_EQ(drive.size, 1000204886016ull);
    std::unique_ptr<PropertyItem> driveTree(drive.properties());
    // The caption becomes the title of the tree and is therefore not repeated as a row.
    EXPECT_EQ(driveTree->title, QStringLiteral("Disk One"));
    EXPECT_EQ(row(driveTree.get(), QStringLiteral("Caption")), nullptr);
    EXPECT_EQ(value(driveTree.get(), "Size"), QStringLiteral("1000204886016")) << "plain bytes, no size text";
    EXPECT_EQ(value(driveTree.get(), "Firmware Revision"), QStringLiteral("2B6Q"));
    EXPECT_EQ(value(driveTree.get(), "Name"), QStringLiteral("\\\\.\\PhysicalDrive0"));
    EXPECT_EQ(style(driveTree.get(), "Power Management Supported"), PropertyItem::Normal);

    const PropertyBag badSize{{QStringLiteral("Size"), QStringLiteral("1 TB")}};
    // A size with a unit is not a number, so it reads as 0 and not as 1.
    EXPECT_EQ(Win32DiskDrive(&badSize).size, 0u);

    const PropertyBag scsiBag{{QStringLiteral("Caption"), QStringLiteral("SAS HBA")},
                              {QStringLiteral("Availability"), QVariant(int(3))}};
    std::unique_ptr<PropertyItem> scsi(Win32SCSIController(&scsiBag).properties());
    // Neither bag nor null object supplies this property, so both controllers show false; the SCSI
    // table marks that as a Warning and the IDE table leaves it Normal.
    EXPECT_EQ(style(scsi.get(), "Power Management Supported"), PropertyItem::Warning);
    EXPECT_EQ(value(scsi.get(), "Availability"), QStringLiteral("3"));
    std::unique_ptr<PropertyItem> ide(Win32IDEController(nullptr).properties());
    EXPECT_EQ(style(ide.get(), "Power Management Supported"), PropertyItem::Normal);

    const PropertyBag logicalBag{{QStringLiteral("Caption"), QStringLiteral("/home")},
                                 {QStringLiteral("VolumeDirty"), QVariant(true)},
                                 {QStringLiteral("ConfigManagerUserConfig"), QVariant(true)}};
    std::unique_ptr<PropertyItem> logical(Win32LogicalDisk(&logicalBag).properties());
    // "Compressed" is not in the bag and shows its default. In this table a Warning can go with
    // false, as here, or with true, as for "Volume Dirty" below.
    EXPECT_EQ(value(logical.get(), "Compressed"), QStringLiteral("No"));
    EXPECT_EQ(style(logical.get(), "Compressed"), PropertyItem::Warning);
    EXPECT_EQ(style(logical.get(), "Volume Dirty"), PropertyItem::Warning);
    EXPECT_EQ(style(logical.get(), "Error Cleared"), PropertyItem::Warning);
    EXPECT_EQ(style(logical.get(), "Power Management Supported"), PropertyItem::Warning);
    EXPECT_EQ(value(logical.get(), "ConfigManager User Config"), QStringLiteral("Yes"));
    EXPECT_EQ(style(logical.get(), "ConfigManager User Config"), PropertyItem::Normal);

    // The serial is trimmed for the title, but whether the separator appears depends on the text
    // before trimming: "" gives the tag alone, while three blanks give the tag, " - " and nothing
    // after it.
    const struct {
        const char* serial;
        const char* title;
    } media[] = {{"  S3Z9NB0K  ", "\\\\.\\PhysicalDrive0 - S3Z9NB0K"},
                 {"", "\\\\.\\PhysicalDrive0"},
                 {"   ", "\\\\.\\PhysicalDrive0 - "}};
    for (const auto& m : media) {
        const PropertyBag bag{{QStringLiteral("Tag"), QStringLiteral("\\\\.\\PhysicalDrive0")},
                              {QStringLiteral("SerialNumber"), QString::fromLatin1(m.serial)},
                              {QStringLiteral("WriteProtectOn"), QVariant(true)}};
        std::unique_ptr<PropertyItem> tree(Win32PhysicalMedia(&bag).properties());
        EXPECT_EQ(tree->title, QString::fromLatin1(m.title));
        EXPECT_EQ(style(tree.get(), "Write Protect On"), PropertyItem::Warning);
        // Here the caption stays an ordinary row, the first one, because the title is made from
        // the tag and the serial.
        EXPECT_EQ(tree->at(0)->title, QStringLiteral("Caption")) << "the media table keeps its own order";
    }

    // Equal captions share one collapsed entry; a difference in case does not.
    const PropertyBag same{{QStringLiteral("Caption"), QStringLiteral("Disk One")}};
    const PropertyBag cased{{QStringLiteral("Caption"), QStringLiteral("DISK ONE")}};
    // The drive tree above has already entered "Disk One", so this call meets an existing entry
    // and must not add a second one.
    std::unique_ptr<PropertyItem>(Win32DiskDrive(&same).properties());
    std::unique_ptr<PropertyItem>(Win32DiskDrive(&cased).properties());
    const QStringList& collapsed = Framework::GenericView::collapsedGroups();
    EXPECT_EQ(collapsed.count(QStringLiteral("Disk One")), 1);
    EXPECT_EQ(collapsed.count(QStringLiteral("DISK ONE")), 1);
}

TEST(Win32StorageRecords, CopiesAreWholeValues)
{
    QStringList many;
    for (int i = 0; i < 300; ++i)
        many << QStringLiteral("cap %1").arg(i);
    const PropertyBag bag{{QStringLiteral("CapabilityDescriptions"), many},
                          {QStringLiteral("Model"), QStringLiteral("M")}};
    Win32DiskDrive original(&bag);
    Win32DiskDrive copy;
    // Assigns over a default-constructed record. The source is changed only afterwards, so a copy
    // that shared its texts with the source would show "changed".
    copy = original;
    original.model = QStringLiteral("changed");
    EXPECT_EQ(copy.model, QStringLiteral("M"));
    // Stops the test on a wrong length, since the next line reads index 299.
    ASSERT_EQ(copy.capabilityDescriptions.size(), 300);
    EXPECT_EQ(copy.capabilityDescriptions[299], QStringLiteral("cap 299"));
}

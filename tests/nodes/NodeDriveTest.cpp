// Drive nodes over the volumes of the tree image, the system-volume and
// start-up rules through a fake of the system's mount table, and the
// file-type registry and mount-table readers themselves.

#include "NodeTreeImage.h"

#include "FileTypeRegistry.h"
#include "GenericError.h"
#include "Kernel/CVolume.h"
#include "platform/FileServices.h"
#include "NodeFolder.h"
#include "Population.h"

#include "../Kernel/VolumeTestFakes.h"

#include <QScopeGuard>
#include <QFont>
#include <QPixmap>
#include <QTemporaryDir>

using namespace NodeTest;

namespace {

// Mounts the tree image and keeps its device and the partition at FatStart for the tests. A test
// mounts a volume by inserting it into system.mounts and then having the nodes built again.
struct DriveFixture : RootFixture {
    NodeDevice* device = nullptr;
    NodePartition* fat = nullptr;
    NodesPlatform::FakeSystemVolumeInfo system;

    void SetUp() override
    {
        RootFixture::SetUp();
        NODE_TREE_REQUIRE_TOOLS();
        // The fake goes in before the image is mounted, so that volume nodes built during the
        // mount don't read the real system's mounts.
        NodesPlatform::setSystemVolumeInfo(&system);
        ASSERT_FALSE(TreeImage::get().path.isEmpty());
        device = mount(TreeImage::get().path);
        // A failed assertion in SetUp keeps the test body from running, so the tests use device,
        // fat and its drive node without checking them again. TearDown still runs.
        ASSERT_NE(device, nullptr);
        fat = partitionAtSector(device, TreeImage::FatStart);
        ASSERT_TRUE(fat && fat->driveNode());
    }
    void TearDown() override
    {
        // The base cleans up while the fake is still installed; then the platform must drop its
        // pointer, because system dies with the fixture.
        RootFixture::TearDown();
        NodesPlatform::setSystemVolumeInfo(nullptr);
    }
    // The partition builds its volume node again under the current mount table.
    NodeDrive* rebuilt()
    {
        // Waits for the population to end, so the node read next is the new one and replaces the
        // pointer a test held. The volume object stays the same, so mounts keyed by it still
        // match.
        Threads::NodeTagged::runAndWait(fat, false, true);
        return fat->driveNode();
    }
};

}

TEST_F(DriveFixture, AnImageVolumeShowsItsIdentityWithoutWarnings)
{
    NodeDrive* drive = fat->driveNode();
    EXPECT_EQ(drive->text(43), QStringLiteral("TREEFAT"));
    EXPECT_EQ(drive->text(36), QStringLiteral("FAT32"));
    EXPECT_EQ(drive->text(28), QStringLiteral("Volume"));
    EXPECT_EQ(drive->text(32), QStringLiteral("Ready"));
    EXPECT_EQ(drive->text(5), QStringLiteral("drive"));
    EXPECT_EQ(drive->text(NodePropertyId::Info), QStringLiteral("Disk Image Volume"));
    EXPECT_FALSE(drive->testAny(+NodeAttr::Warning));
    EXPECT_TRUE(drive->testVolumeState(DeviceFlags::DiskImage));
    EXPECT_FALSE(drive->testVolumeState(DeviceFlags::System | DeviceFlags::StartUp));
    // Not mounted: no "letter" and no warning about it.
    EXPECT_TRUE(drive->text(45).isEmpty());
    EXPECT_FALSE(drive->hasDriveLetter());
    // The key is made once and survives every change of attributes.
    const QString key = drive->key();
    EXPECT_TRUE(key.startsWith(QStringLiteral("drive-1234-ABCD-"))) << key.toStdString();
    drive->setAttribute(+NodeAttr::Modified, true);
    drive->refreshTexts();
    EXPECT_EQ(drive->key(), key);
    EXPECT_EQ(drive->text(NodePropertyId::Info), QStringLiteral("Disk Image Volume"));
    EXPECT_EQ(fat->text(6), QStringLiteral("part-") + key);
    EXPECT_EQ(drive->clusterSize(), 512u);
    EXPECT_EQ(drive->usedSpace() + drive->freeSpace(), drive->size());
    EXPECT_EQ(drive->partition(), fat->partition());
    EXPECT_TRUE(drive->isDescendantOf(fat));
    EXPECT_FALSE(drive->icon().isNull());

    NodePartition* ext = partitionAtSector(device, TreeImage::ExtStart);
    ASSERT_TRUE(ext && ext->driveNode());
    EXPECT_EQ(ext->driveNode()->text(43), QStringLiteral("TREEEXT"));
    // Drives without a letter sort by their volume numbers, after any letter.
    EXPECT_NE(drive->lessThan(ext->driveNode(), 2), ext->driveNode()->lessThan(drive, 2));
}

TEST_F(DriveFixture, TheSystemAndTheStartUpVolumeAreReadOnlyAndNeverErased)
{
    system.mounts.insert(fat->driveNode()->volume(), QStringLiteral("/"));
    NodeDrive* drive = rebuilt();
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->text(45), QStringLiteral("/"));
    EXPECT_TRUE(drive->testVolumeState(DeviceFlags::System));
    EXPECT_FALSE(drive->testVolumeState(DeviceFlags::Wipeable | DeviceFlags::Erasable));
    EXPECT_TRUE(drive->testAny(NodeAttr::System | NodeAttr::ReadOnly));
    EXPECT_TRUE(drive->data(2, Qt::FontRole).value<QFont>().italic());
    EXPECT_TRUE(fat->testAny(NodeAttr::System | NodeAttr::ReadOnly));
    EXPECT_TRUE(fat->testStorageState(DeviceFlags::System));

    // Inserting under the same volume replaces its "/" entry, so the volume is no longer the
    // system's and the start-up rule shows by itself: read-only and not erasable, without the
    // System flag.
    system.mounts.insert(drive->volume(), QStringLiteral("/opt/tools"));
    system.startUp = QStringLiteral("/opt/tools");
    drive = rebuilt();
    EXPECT_TRUE(drive->testVolumeState(DeviceFlags::StartUp));
    EXPECT_FALSE(drive->testVolumeState(DeviceFlags::System | DeviceFlags::Erasable));
    EXPECT_TRUE(drive->testAny(+NodeAttr::ReadOnly));

    // With no mounts left, the read-only mark must go from the drive and from its partition; the
    // rebuild works it out again, so it doesn't stick.
    system.mounts.clear();
    drive = rebuilt();
    EXPECT_FALSE(drive->testAny(+NodeAttr::ReadOnly));
    EXPECT_FALSE(fat->testAny(+NodeAttr::ReadOnly));
}

// The disk's word follows its volumes: System and Start Up from the one the
// system runs from, Wipeable while some volume or free area may be wiped.
TEST_F(DriveFixture, TheDiskTakesTheSystemAndStartUpStatesOfItsVolumes)
{
    // Populates the whole disk again and waits, then reads the flags, which the device gathers
    // from its volumes.
    const auto repopulated = [&] {
        Threads::NodeTagged::runAndWait(device, false, true);
        return device->flags();
    };
    EXPECT_FALSE(device->flags() & (DeviceFlags::System | DeviceFlags::StartUp));
    EXPECT_TRUE(device->flags() & DeviceFlags::Wipeable);

    // Taken as the volume, not the drive node, because the nodes are built again below while the
    // mounts stay keyed by this pointer.
    CVolume* volume = fat->driveNode()->volume();
    system.mounts.insert(volume, QStringLiteral("/"));
    quint32 flags = repopulated();
    EXPECT_TRUE(flags & DeviceFlags::System);
    EXPECT_FALSE(flags & DeviceFlags::StartUp);
    EXPECT_TRUE(flags & DeviceFlags::Wipeable) << "the other volumes still may be";
    EXPECT_TRUE(device->testAny(+NodeAttr::System));

    system.mounts.insert(volume, QStringLiteral("/opt/tools"));
    system.startUp = QStringLiteral("/opt/tools");
    flags = repopulated();
    // Masking both bits and comparing with StartUp checks two things at once: StartUp is set, and
    // System, left from the round before, is cleared.
    EXPECT_EQ(flags & (DeviceFlags::System | DeviceFlags::StartUp), quint32(DeviceFlags::StartUp));

    system.mounts.clear();
    EXPECT_FALSE(repopulated() & (DeviceFlags::System | DeviceFlags::StartUp));
}

// Paths as the kernel names an unmounted volume's: its number, a colon, the path.
TEST_F(DriveFixture, PathsLeadToTheirVolumeFolderAndFileNodes)
{
    NodeDrive* drive = fat->driveNode();
    EXPECT_EQ(root->drives().size(), device->drives().size());
    EXPECT_TRUE(root->drives().contains(drive));
    EXPECT_EQ(root->findDrive(drive->volume()), drive);
    // An unmounted volume's letter is negative; the mask clears the sign bit and leaves the volume
    // number. A letter of 0x80000003 as 32 bits, for example, gives 3 and the base "3:/".
    const QString base = QString::number(drive->volume()->GetDriveLetter() & 0x7FFFFFFF) + QStringLiteral(":/");

    EXPECT_EQ(root->findDriveByPath(base + QStringLiteral("docs")), drive);
    EXPECT_EQ(root->findDriveByPath(QString()), nullptr);
    EXPECT_EQ(root->findDriveByPath(QStringLiteral("/no/such/volume")), nullptr);

    NodeCore* note = root->findEntryNode(base + QStringLiteral("docs/deep/note.txt"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->testAny(+NodeAttr::File));
    EXPECT_EQ(note->title().toLower(), QStringLiteral("note.txt")) << "short names show in upper case";
    NodeCore* deep = root->findEntryNode(base + QStringLiteral("docs/deep"));
    ASSERT_NE(deep, nullptr);
    EXPECT_TRUE(deep->testAny(+NodeAttr::Folder));
    EXPECT_EQ(note->parent(), deep);
    NodeCore* readme = root->findEntryNode(base + QStringLiteral("readme.txt"));
    ASSERT_NE(readme, nullptr);
    // A file at the top hangs under the root folder node, not directly under the drive.
    EXPECT_EQ(readme->parent(), drive->rootFolder());
    // The folder exists but the file doesn't: the result is null, not the nearest folder found.
    EXPECT_EQ(root->findEntryNode(base + QStringLiteral("docs/none.txt")), nullptr);
    EXPECT_EQ(root->findEntryNode(QString()), nullptr);
}

// A volume is named by the sector of the disk it starts at, never one inside it.
TEST_F(DriveFixture, AVolumeIsFoundByItsFirstSectorOnTheDisk)
{
    // Gives null both when there is no partition for the sector and when the partition holds no
    // volume.
    const auto driveOf = [&](quint64 sector) {
        NodePartition* partition = partitionAtSector(device, sector);
        return partition ? partition->driveNode() : nullptr;
    };
    // One sector past the FAT start and one before the NTFS start must find nothing, so the lookup
    // has to match start sectors exactly instead of asking which range holds the sector.
    const struct {
        quint64 sector;
        NodeDrive* drive;
    } cases[] = {
        {TreeImage::FatStart, fat->driveNode()},
        {TreeImage::NtfsStart, driveOf(TreeImage::NtfsStart)},
        {TreeImage::ExtStart, driveOf(TreeImage::ExtStart)},
        {TreeImage::FatStart + 1, nullptr},
        {TreeImage::NtfsStart - 1, nullptr},
        {1, nullptr}, // free space: no volume
        {0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sector);
        EXPECT_EQ(device->driveAt(c.sector), c.drive);
        if (c.drive) {
            EXPECT_EQ(c.drive->deviceNode(), device);
        }
    }
}

TEST_F(DriveFixture, ScanResultsAndFileTableChoice)
{
    NodeDrive* drive = fat->driveNode();
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("sub/state.bin"));
    // The volume isn't scanned yet, so saving must stop before the file is created; the load after
    // it then fails on the same path because nothing is there.
    GenericError error = errorOf([&] { drive->saveScanResults(path); });
    EXPECT_EQ(error.type(), 5);
    EXPECT_EQ(error.text(), QStringLiteral("Volume (Logical Drive) is not scanned - skipping saving Scan Results"));
    EXPECT_FALSE(QFile::exists(path));
    error = errorOf([&] { drive->loadScanResults(path); });
    EXPECT_EQ(error.text(), QStringLiteral("Scan Results file '%1' is missing").arg(path));

    Threads::NodeTagged::runAndWait(drive, false, false);
    ASSERT_NE(drive->rootFolder(), nullptr);
    QList<NodeCore*> replaced;
    QObject::connect(root.get(), &NodeRoot::storageReplaced, [&](NodeCore* node) { replaced << node; });
    EXPECT_TRUE(drive->setActiveFileTable(1));
    // The signal comes once and names the drive. The nodes below it are gone by then: the root
    // folder is null until the next population.
    EXPECT_EQ(replaced, QList<NodeCore*>{drive});
    EXPECT_EQ(drive->rootFolder(), nullptr);
    Threads::NodeTagged::runAndWait(drive, false, false);
    ASSERT_NE(drive->rootFolder(), nullptr);
    EXPECT_GT(drive->rootFolder()->childCount(), 0);
}

TEST(FileTypes, RegistryKeysAreLowerCaseExtensionsWithTheirDot)
{
    // The fake is keyed by the bare extension, "pdf", while the registry is asked with the dot,
    // ".pdf"; the registry drops the dot on the way to the provider.
    NodesPlatform::FakeFileTypeProvider types;
    types.names.insert(QStringLiteral("pdf"), QStringLiteral("PDF document"));
    NodesPlatform::setFileTypeProvider(&types);
    // The registry keeps its answers, so those from an earlier provider have to go before this
    // fake is asked.
    FileTypeRegistry::clear();
    FileTypeRegistry* registry = FileTypeRegistry::instance();
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry->typeName(QStringLiteral(".pdf")), QStringLiteral("PDF document"));
    // A lookup doesn't fold the key to lower case; callers have to do that first.
    EXPECT_TRUE(registry->typeName(QStringLiteral(".PDF")).isNull());
    EXPECT_TRUE(registry->typeName(QStringLiteral("!empty")).isNull());
    EXPECT_TRUE(registry->typeName(QStringLiteral(".xyz")).isNull());
    // Answers are kept for the run.
    types.names.insert(QStringLiteral("pdf"), QStringLiteral("changed"));
    EXPECT_EQ(registry->typeName(QStringLiteral(".pdf")), QStringLiteral("PDF document"));
    // The provider is a local, so the platform lets go of it before it dies, and clearing keeps
    // its answers from reaching the next test.
    NodesPlatform::setFileTypeProvider(nullptr);
    FileTypeRegistry::clear();

    TOOLKIT_REQUIRE(QFile::exists(QStringLiteral("/usr/share/mime/packages/freedesktop.org.xml")),
                    "the shared MIME database is not installed (Debian package shared-mime-info)");
    NodesPlatform::LinuxFileTypeProvider system;
    EXPECT_FALSE(system.typeName(QStringLiteral("pdf")).isEmpty());
    EXPECT_TRUE(system.typeName(QStringLiteral("no-such-extension-here")).isEmpty());
}

TEST(FileTypes, TypesBelongToTheProgramThatOpensThemOrToThePlaceholder)
{
    NodesPlatform::FakeFileTypeProvider types;
    QPixmap viewerPicture(16, 16);
    viewerPicture.fill(Qt::red);
    const QIcon viewerIcon(viewerPicture);
    // Three kinds of type are set up: pdf has a name and no program, xyz a program and no name,
    // abc both.
    types.names.insert(QStringLiteral("pdf"), QStringLiteral("PDF document"));
    types.names.insert(QStringLiteral("abc"), QStringLiteral("ABC notation"));
    for (const char* extension : {"xyz", "abc"})
        types.applications.insert(QLatin1String(extension), {QStringLiteral("My Viewer"), viewerIcon});
    NodesPlatform::setFileTypeProvider(&types);
    FileTypeRegistry::clear();
    FileTypeRegistry* registry = FileTypeRegistry::instance();

    // No program: the shell's name, under the placeholder.
    const ShellFileType* pdf = registry->type(QStringLiteral(".pdf"));
    ASSERT_NE(pdf, nullptr);
    EXPECT_EQ(pdf->application, registry->placeholder());
    EXPECT_EQ(registry->application(QStringLiteral("unkown application")), registry->placeholder());
    EXPECT_TRUE(registry->placeholder()->types.contains(QStringLiteral(".pdf")));
    // Known only by its program: named after the extension, with the program's icon.
    const ShellFileType* xyz = registry->type(QStringLiteral(".xyz"));
    ASSERT_NE(xyz, nullptr);
    EXPECT_EQ(xyz->typeName, QStringLiteral(".XYZ File"));
    EXPECT_EQ(registry->typeName(QStringLiteral(".xyz")), QStringLiteral(".XYZ File"));
    EXPECT_FALSE(xyz->icon.isNull());
    // Two types of one program share its record.
    const ShellFileType* abc = registry->type(QStringLiteral(".abc"));
    ASSERT_NE(abc, nullptr);
    EXPECT_EQ(abc->typeName, QStringLiteral("ABC notation"));
    // The program is found under its name in lower case, while the record keeps the name as the
    // provider wrote it.
    const ShellApplication* viewer = registry->application(QStringLiteral("my viewer"));
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->name, QStringLiteral("My Viewer"));
    EXPECT_EQ(xyz->application, viewer);
    EXPECT_EQ(abc->application, viewer);
    EXPECT_EQ(viewer->types.keys().size(), 2);
    EXPECT_FALSE(registry->placeholder()->types.contains(QStringLiteral(".abc")));
    // With neither a name nor a program there is no record at all, not one under the placeholder,
    // so callers must expect null.
    EXPECT_EQ(registry->type(QStringLiteral(".nothing")), nullptr);
    NodesPlatform::setFileTypeProvider(nullptr);
    FileTypeRegistry::clear();
}

TEST(FileTypes, TheDefaultProgramComesFromItsDesktopEntry)
{
    TOOLKIT_REQUIRE(QFile::exists(QStringLiteral("/usr/share/mime/packages/freedesktop.org.xml")),
                    "the shared MIME database is not installed (Debian package shared-mime-info)");
    QTemporaryDir home;
    QDir().mkpath(home.filePath(QStringLiteral("applications")));
    QFile entry(home.filePath(QStringLiteral("applications/viewer.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // Only the plain Name of the [Desktop Entry] group counts: the German name ahead of it and the
    // action group's Name after it must both be passed over. The icon is a full path.
    entry.write("[Desktop Entry]\nType=Application\nName[de]=Betrachter\nName=My Viewer\nIcon=" +
                home.filePath(QStringLiteral("viewer.png")).toUtf8() +
                "\n\n[Desktop Action New]\nName=New Window\n");
    entry.close();
    QPixmap picture(16, 16);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(home.filePath(QStringLiteral("viewer.png"))));
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));

    QStringList asked;
    // Only a plain desktop file id is looked up.
    QString answer = QStringLiteral("viewer.desktop");
    // Answers which program opens a MIME type. It holds answer by reference, so changing answer
    // below changes what the same provider is told.
    const NodesPlatform::LinuxFileTypeProvider system([&](const QString& mimeType) {
        asked << mimeType;
        return answer;
    });
    const NodesPlatform::FileTypeApplication pdf = system.application(QStringLiteral("pdf"));
    EXPECT_EQ(asked, QStringList{QStringLiteral("application/pdf")});
    EXPECT_EQ(pdf.name, QStringLiteral("My Viewer"));
    EXPECT_FALSE(pdf.icon.isNull());
    // An id with a path in it, an id without a file and an empty answer each end in an empty name.
    for (const QString& wrong : {QStringLiteral("../viewer.desktop"), QStringLiteral("missing.desktop"), QString()}) {
        answer = wrong;
        EXPECT_TRUE(system.application(QStringLiteral("pdf")).name.isEmpty()) << wrong.toStdString();
    }
    // An extension without a MIME type asks nothing.
    asked.clear();
    EXPECT_TRUE(system.application(QStringLiteral("no-such-extension-here")).name.isEmpty());
    EXPECT_TRUE(asked.isEmpty());
    // A null value means the variable wasn't set, which differs from set but empty, so it is
    // removed again and not set to "".
    if (savedHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedHome);
}

TEST(SystemVolumes, TheStartUpVolumeIsTheLongestMountPointAboveTheProgram)
{
    QTemporaryDir root;
    QDir().mkpath(root.filePath(QStringLiteral("proc/self")));
    QFile table(root.filePath(QStringLiteral("proc/self/mountinfo")));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    // The mount point is the fifth field of each line. The table escapes a space as octal 040, so
    // the third line stands for "/opt/my tools"; the double backslash is the C++ spelling of one.
    table.write("22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                "30 22 8:2 / /opt rw - ext4 /dev/sda2 rw\n"
                "31 30 8:3 / /opt/my\\040tools rw - vfat /dev/sda3 rw\n"
                "32 22 8:4 / /optional rw - vfat /dev/sda4 rw\n");
    table.close();
    // The temporary folder takes the place of the file system's root. The mount points above the
    // program are "/", "/opt" and "/opt/my tools", and the last is the longest.
    const NodesPlatform::LinuxSystemVolumeInfo info(root.path(), QStringLiteral("/opt/my tools/bin"));
    EXPECT_EQ(info.startUpMountPoint(), QStringLiteral("/opt/my tools"));
    EXPECT_EQ(info.systemMountPoint(), QStringLiteral("/"));
    // "/opt" begins "/optional" as text but isn't a folder above it, so "/" and "/optional" are
    // the ones that count.
    const NodesPlatform::LinuxSystemVolumeInfo other(root.path(), QStringLiteral("/optional/x"));
    EXPECT_EQ(other.startUpMountPoint(), QStringLiteral("/optional"));
    EXPECT_TRUE(info.mountPoint(nullptr).isEmpty());
}

namespace {

// A volume on the NTFS partition whose RAID layout names other partitions.
struct RaidVolume : VolumeFakes::TableVolume {
    RaidVolume(CPartition* partition, QVector<cStorage*> members)
        : VolumeFakes::TableVolume(partition, PlatformVolumeInfo(), {}), members(std::move(members))
    {
    }
    // Both outputs are optional. The member list replaces what the caller's vector held, and the
    // stripe is a fixed 128 sectors.
    RaidKind GetRaidLayout(QVector<cStorage*>* partitions, quint32* stripeSectors) override
    {
        if (partitions)
            *partitions = members;
        if (stripeSectors)
            *stripeSectors = 128;
        return RaidStripe;
    }
    QVector<cStorage*> members;
};

// Stands for any node whose kernel object is a volume.
struct VolumeNode : NodeStatic, IKernelStorage {
    // Doesn't own the volume. Null for the volume or for the parent gives the two empty cases at
    // the end of the test below.
    VolumeNode(CVolume* volume, NodeCore* parent) : NodeStatic(0, parent), m_volume(volume) {}
    const NodeColumnSet& columns() const override
    {
        static const NodeColumnSet set;
        return set;
    }
    cStorage* storage() const override { return m_volume; }
    CVolume* volume() const override { return m_volume; }
    CVolume* m_volume;
};

} // namespace

TEST_F(DriveFixture, RaidMembersLeadToTheirDisksAndVolumes)
{
    NodeDevice* other = mount(mbrImage());
    ASSERT_NE(other, nullptr);
    // The extended partition of the other disk holds no volume.
    NodePartition* bare = partitionAtSector(other, 43008);
    NodePartition* ntfs = partitionAtSector(device, TreeImage::NtfsStart);
    ASSERT_TRUE(bare && !bare->driveNode() && ntfs && ntfs->driveNode());
    // The fake takes the NTFS partition's place as its volume; the partition
    // gets its own volume back after the fake is gone.
    CVolume* original = ntfs->partition()->GetOwnVolume();
    // Set up before the fake because locals are destroyed in reverse order: the fake goes first,
    // then the guard puts the volume back, even when an assertion leaves the test early.
    const auto restore = qScopeGuard([&] { ntfs->partition()->SetVolume(original); });
    // Members: that partition, and the FAT partition.
    RaidVolume raid(ntfs->partition(), {bare->partition(), fat->partition()});
    VolumeNode node(&raid, root.get());

    NodeCoreList disks;
    NodePartition::raidMemberDevices(disks, &node);
    // Disks come in member order: the bare partition's, then the FAT partition's. The NTFS
    // partition lies on the same disk as the FAT one, which still appears once.
    EXPECT_EQ(disks, (NodeCoreList() << other << device));
    NodeCoreList volumes;
    NodeDrive::raidMemberDevices(volumes, &node);
    // The bare partition adds nothing, as it has no volume. The FAT drive is a member; the NTFS
    // drive isn't, but the fake volume sits on its partition, and it comes last.
    EXPECT_EQ(volumes, (NodeCoreList() << fat->driveNode() << ntfs->driveNode()));

    // Without a volume, or outside a tree, nothing.
    VolumeNode empty(nullptr, root.get());
    VolumeNode outside(&raid, nullptr);
    // One list goes through both calls, so neither may add to it.
    for (VolumeNode* each : {&empty, &outside}) {
        NodeCoreList none;
        NodePartition::raidMemberDevices(none, each);
        NodeDrive::raidMemberDevices(none, each);
        EXPECT_TRUE(none.isEmpty());
    }
}

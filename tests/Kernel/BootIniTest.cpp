/*
 * Exercises how the root records boot.ini files before partitions change and rewrites them
 * afterwards. GetBootIniRecords scans the volumes and ties the partition numbers in each file to
 * places on the disk; UpdateBootIni then looks those places up in the current layout and puts in
 * the new numbers. The calls have to come in that order, and an update uses up the records.
 * Layouts come from memory while the boot.ini files lie in a temporary folder, so a test can move
 * partitions with one call and then compare file bytes.
 */
#include "KernelTestDoubles.h"
#include "VolumeTestFakes.h"

#include "CPartition.h"
#include "CVolume.h"
#include "Platform/CPlatformFile.h"
#include "Platform/FakeFileBackend.h"
#include "Platform/LinuxFileBackend.h"
#include "Root/BootIni.h"
#include "Root/CRoot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

namespace {

using Platform::FakeFileBackend;
using Platform::LayoutEntry;

const QString kDisk0 = QStringLiteral("\\\\.\\PhysicalDrive0");

// Disks ("\\.\PhysicalDriveN") come from memory with a settable layout;
// every other path is a real file, so boot.ini files live in a temporary folder.
class DiskAndFileBackend : public FakeFileBackend {
public:
    Platform::IFileHandle* Open(const QString& path, PlatformFileKind kind, bool readOnly, bool create,
                                int* error) override
    {
        if (IsDisk(path))
            return FakeFileBackend::Open(path, kind, readOnly, create, error);
        return m_files.Open(path, kind, readOnly, create, error);
    }
    int DeleteFile(const QString& path) override
    {
        return IsDisk(path) ? FakeFileBackend::DeleteFile(path) : m_files.DeleteFile(path);
    }
    // The file must be added before its layout is set, because SetLayout looks it up by name. Its
    // content is 64 sectors of 512 zero bytes; the layout is held separately, so offsets may lie
    // far beyond those 32768 bytes.
    void AddDisk(int number, const QVector<qint64>& offsets)
    {
        const QString name = QStringLiteral("disk%1").arg(number);
        Add(name, QByteArray(64 * 512, '\0'));
        MapDeviceName(PhysicalDrivePath(QString::number(number)), name);
        SetLayout(number, offsets);
    }
    // Replaces the whole layout and numbers the entries from 1 in the order given: {32256,
    // 1048576} makes 1048576 partition 2. The disk must have been added before, as the lookup
    // result is used directly.
    void SetLayout(int number, const QVector<qint64>& offsets)
    {
        QVector<LayoutEntry> layout;
        for (int i = 0; i < offsets.size(); ++i)
            layout.append(LayoutEntry{quint32(i + 1), offsets[i]});
        Find(QStringLiteral("disk%1").arg(number))->layout = layout;
    }

private:
    static bool IsDisk(const QString& path) { return path.startsWith(QLatin1String("\\\\.\\")); }
    Platform::LinuxFileBackend m_files;
};

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening with WriteOnly empties an existing file first, and the destructor closes it, so the
// bytes are in place on return. A failed ASSERT ends this helper but not the test.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

constexpr qint64 kSystemStart = 1048576;
// Above 4294967295, so the offset needs 64 bits all the way through.
constexpr qint64 kDataStart = 5368709120;

// Holds what a rewrite must carry over unchanged: comments, an empty line, spaces at the line ends
// and a byte outside ASCII. Entries name partitions 1 and 2, which match the two offsets set up by
// the fixture.
const QByteArray kBootIni("; written by setup\r\n"
                          "[boot loader]\r\n"
                          "timeout=5\r\n"
                          "default=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
                          "[operating systems]\r\n"
                          "multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"Windows \xe4\" /fastdetect\r\n"
                          "  ; an old entry, left alone  \r\n"
                          "\r\n"
                          "multi(0)disk(0)rdisk(0)partition(2)\\OTHER=\"Other\"\r\n");

struct BootIniFixture : ::testing::Test {
    DiskAndFileBackend backend;
    // A plain pointer, because the root is released through DeleteIfIdle in TearDown, while the
    // backend member is still alive.
    CRoot* root = new CRoot;
    QTemporaryDir dir;
    CDevice* disk = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Gives kSystemStart the number 1 and kDataStart the number 2.
        backend.AddDisk(0, {kSystemStart, kDataStart});
        disk = AddDisk(0, PlatformClassPhysicalDrive, StorageKindDevice);
    }
    // Fails if the root still counts a job as running, so a test that registers one has to end it
    // first.
    void TearDown() override { ASSERT_TRUE(root->DeleteIfIdle()); }

    // Adds the device object to the root; the content and layout behind it come from
    // backend.AddDisk, a separate call. A device may therefore exist here without a disk in the
    // backend.
    CDevice* AddDisk(quint16 number, quint8 deviceClass, StorageKind storageKind)
    {
        PlatformDeviceInfo info = MakeInfo(number, deviceClass, 64, quint8(storageKind));
        info.handle = new CPlatformFile(root, PhysicalDrivePath(QString::number(number)), PlatformFileDevice);
        auto* device = new CDevice(root, info);
        root->AddDevice(device);
        return device;
    }
    // A volume on its own partition whose root is a folder of the temporary dir;
    // mounted=false leaves the folder out, as for a volume that is not mounted.
    QString AddVolume(CDevice* device, const QString& name, bool mounted = true)
    {
        // Every partition gets the same range, so the tests cannot depend on where a volume lies;
        // the numbers come from the boot.ini text and the layout.
        auto* partition = new CPartition(device, device, 0, 64, FsNtfs);
        device->AttachPartition(partition);
        PlatformVolumeInfo info;
        info.rootPath = dir.filePath(name);
        new VolumeFakes::TableVolume(partition, info, {});
        if (mounted)
            QDir().mkpath(info.rootPath);
        // This path also serves as the volume's name in the lists that the root takes and returns.
        return info.rootPath;
    }
    QString AddBootVolume(const QString& name, const QByteArray& text)
    {
        // The volume has to come first, since it creates the folder that the file is written into.
        const QString volume = AddVolume(disk, name);
        WriteAll(BootIniPath(volume), text);
        return volume;
    }
};

} // namespace

TEST(BootIniArcPath, ParsesOnlyTheTwoKnownPrefixes)
{
    // Upper and lower case are treated alike, and text after the last bracket is ignored.
    // Partition 0, a first number other than 0, and a value too large for 32 bits (99999999999)
    // are refused.
    const struct {
        const char* key;
        bool ok;
        quint32 disk, partition;
    } cases[] = {
        {"multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS", true, 0, 1},
        {"SCSI(0)DISK(0)RDISK(12)PARTITION(34)", true, 12, 34},
        {"multi(0)disk(0)rdisk(1)Partition(2)\\W=x", true, 1, 2},
        {"multi(0)disk(0)rdisk(0)partition(0)\\WINDOWS", false, 0, 0},
        {"multi(1)disk(0)rdisk(0)partition(1)\\WINDOWS", false, 0, 0},
        {"multi(0)disk(0)rdisk(x)partition(1)", false, 0, 0},
        {"multi(0)disk(0)rdisk(-1)partition(1)", false, 0, 0},
        {"multi(0)disk(0)rdisk(0)partition(1", false, 0, 0},
        {"multi(0)disk(0)rdisk(0)part(1)", false, 0, 0},
        {"multi(0)disk(0)rdisk(0)partition(99999999999)", false, 0, 0},
        {"C:\\CMDCONS\\BOOTSECT.DAT", false, 0, 0},
    };
    for (const auto& c : cases) {
        // Outputs start at 77, a value no case expects, so a success that forgets to set them is
        // noticed. After a refusal they are not checked.
        quint32 disk = 77, partition = 77;
        EXPECT_EQ(ParseArcPath(QString::fromLatin1(c.key), &disk, &partition), c.ok) << c.key;
        if (c.ok) {
            EXPECT_EQ(disk, c.disk);
            EXPECT_EQ(partition, c.partition);
        }
    }
    // The rest of the key contains "%1" and another pair of brackets. Both must survive, so the
    // new number may not be put in by a plain QString::arg on the key or by searching for the last
    // bracket.
    const QString key = QStringLiteral("multi(0)disk(0)rdisk(3)partition(1)\\W%1(x)");
    EXPECT_EQ(ReplaceArcPartition(key, 12), QStringLiteral("multi(0)disk(0)rdisk(3)partition(12)\\W%1(x)"));
    EXPECT_EQ(ArcDiskText(key), QStringLiteral("3"));
    // Without the known prefix there is no partition number to replace, and the result is empty.
    EXPECT_EQ(ReplaceArcPartition(QStringLiteral("a(b)c(d)"), 1), QString());
}

TEST_F(BootIniFixture, RenumbersMovedEntriesAndKeepsEverythingElse)
{
    const QString volume = AddBootVolume("sys", kBootIni);
    const QString path = BootIniPath(volume);
    // Must run while the old layout is in force: it links partition(1) to offset 1048576 and
    // partition(2) to 5368709120.
    ASSERT_EQ(root->GetBootIniRecords(), QStringList{volume});

    // A partition was inserted before the system partition; the data partition is gone.
    backend.SetLayout(0, {32256, kSystemStart, 9999999});
    // The new layout numbers 32256, 1048576 and 9999999 as 1, 2 and 3. Offset 1048576 is now
    // second, so partition(1) becomes partition(2); 5368709120 is gone, so its entry has no new
    // number.
    EXPECT_EQ(root->UpdateBootIni({volume}), QStringList{volume});

    // The lost entry is turned into a comment and keeps its old number 2, although that number now
    // belongs to another partition. The default line follows its entry, and the timeout becomes
    // 30.
    const QByteArray expected("; written by setup\r\n"
                              "[boot loader]\r\n"
                              "timeout=30\r\n"
                              "default=multi(0)disk(0)rdisk(0)partition(2)\\WINDOWS\r\n"
                              "[operating systems]\r\n"
                              "multi(0)disk(0)rdisk(0)partition(2)\\WINDOWS=\"Windows \xe4\" /fastdetect\r\n"
                              "  ; an old entry, left alone  \r\n"
                              "\r\n"
                              "; <<< partition not found >>> multi(0)disk(0)rdisk(0)partition(2)\\OTHER=\"Other\"\r\n");
    EXPECT_EQ(ReadAll(path), expected);
    EXPECT_EQ(ReadAll(path + ".BAK"), kBootIni);
    // The new text goes through a temporary file, which must not remain after success.
    EXPECT_FALSE(QFile::exists(path + ".tmp"));

    // The records were used up.
    EXPECT_TRUE(root->UpdateBootIni({volume}).isEmpty());
}

TEST_F(BootIniFixture, BackupTakesTheFirstFreeName)
{
    const QString volume = AddBootVolume("sys", kBootIni);
    const QString path = BootIniPath(volume);
    WriteAll(path + ".BAK", "older");
    // A folder blocks a name just as a file does, so the search goes from .BAK over .001.BAK to
    // .002.BAK.
    QDir().mkpath(path + ".001.BAK");
    ASSERT_EQ(root->GetBootIniRecords(), QStringList{volume});
    EXPECT_EQ(root->UpdateBootIni({volume}), QStringList{volume});
    EXPECT_EQ(ReadAll(path + ".BAK"), QByteArray("older"));
    EXPECT_EQ(ReadAll(path + ".002.BAK"), kBootIni);
    // Nothing moved: only the timeout changed.
    QByteArray expected = kBootIni;
    // An update rewrites the file even when the partition numbers stay the same.
    expected.replace("timeout=5", "timeout=30");
    EXPECT_EQ(ReadAll(path), expected);
}

TEST_F(BootIniFixture, FilesThatCannotBeUnderstoodAreNotRecorded)
{
    const QByteArray head("[boot loader]\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n[operating systems]\r\n");
    // A file is recorded when its default matches one of its entries and every entry can be
    // resolved; one bad entry rejects the file. The match includes the prefix, so a multi default
    // does not fit a scsi entry. "toofew" names partition 3 of a disk with two, and "nodisk" a
    // disk that was never added.
    const struct {
        const char* name;
        QByteArray text;
        bool recorded;
    } cases[] = {
        {"good", head + "multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"XP\"\r\n", true},
        {"scsi", head + "scsi(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"XP\"\r\n", false},
        {"scsidefault",
         "[boot loader]\r\ndefault=scsi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n[operating systems]\r\n"
         "scsi(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"XP\"\r\n",
         true},
        {"nodefaultline", head + "multi(0)disk(0)rdisk(0)partition(2)\\WINDOWS=\"XP\"\r\n", false},
        {"nodefault", "[boot loader]\r\ntimeout=3\r\n[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS=x\r\n",
         false},
        {"plainpath", head + "multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"XP\"\r\nC:\\CMDCONS\\BOOTSECT.DAT=\"Console\"\r\n",
         false},
        {"partzero", head + "multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"XP\"\r\nmulti(0)disk(0)rdisk(0)partition(0)\\W=x\r\n",
         false},
        {"toofew", head + "multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"XP\"\r\nmulti(0)disk(0)rdisk(0)partition(3)\\W=x\r\n",
         false},
        {"nodisk", head + "multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"XP\"\r\nmulti(0)disk(0)rdisk(5)partition(1)\\W=x\r\n",
         false},
        {"control", head + "multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"XP\x01\"\r\n", false},
    };
    QStringList expected;
    // All volumes are set up before a single scan, so a rejected file must not stop the search.
    // The expected list follows the order of adding.
    for (const auto& c : cases) {
        const QString volume = AddBootVolume(c.name, c.text);
        if (c.recorded)
            expected.append(volume);
    }
    // A volume without boot.ini and one that is not mounted are passed over.
    AddVolume(disk, "empty");
    AddVolume(disk, "unmounted", false);
    EXPECT_EQ(root->GetBootIniRecords(), expected);
}

TEST_F(BootIniFixture, OnlyNamedVolumesOfPhysicalDisksAreRewritten)
{
    const QString a = AddBootVolume("a", kBootIni);
    const QString b = AddBootVolume("b", kBootIni);
    // Image and non-physical devices are not searched.
    backend.AddDisk(1, {kSystemStart});
    // This disk has a readable layout and a valid boot.ini, so its storage kind alone keeps it out
    // of the search.
    CDevice* image = AddDisk(1, PlatformClassPhysicalDrive, StorageKindRawImage);
    CDevice* letter = AddDisk(2, PlatformClassLetterDevice, StorageKindDevice);
    WriteAll(BootIniPath(AddVolume(image, "image")), kBootIni);
    WriteAll(BootIniPath(AddVolume(letter, "letter")), kBootIni);

    ASSERT_EQ(root->GetBootIniRecords(), QStringList({a, b}));
    // Names that were never recorded are skipped without spoiling the update of b.
    EXPECT_EQ(root->UpdateBootIni({b, dir.filePath("image"), dir.filePath("unknown")}), QStringList{b});
    EXPECT_EQ(ReadAll(BootIniPath(a)), kBootIni);
    EXPECT_FALSE(QFile::exists(BootIniPath(a) + ".BAK"));
    // Records of volumes that were not named are dropped as well.
    EXPECT_TRUE(root->UpdateBootIni({a}).isEmpty());
}

TEST_F(BootIniFixture, FailuresLeaveTheOldFileInPlace)
{
    const QString volume = AddBootVolume("sys", kBootIni);
    const QString path = BootIniPath(volume);

    // The disk's layout cannot be read at update time.
    ASSERT_EQ(root->GetBootIniRecords(), QStringList{volume});
    // Set after the scan, so that the failure hits the layout read of the update.
    backend.FailNext(FakeFileBackend::OpLayout, ErrorIoDevice);
    EXPECT_TRUE(root->UpdateBootIni({volume}).isEmpty());
    EXPECT_EQ(ReadAll(path), kBootIni);

    // The new text cannot be written (its temporary name is taken by a folder).
    ASSERT_EQ(root->GetBootIniRecords(), QStringList{volume});
    QDir().mkpath(path + ".tmp");
    EXPECT_TRUE(root->UpdateBootIni({volume}).isEmpty());
    EXPECT_EQ(ReadAll(path), kBootIni);
    // The new text is written before the old file is backed up. A failed write therefore leaves no
    // backup behind.
    EXPECT_FALSE(QFile::exists(path + ".BAK"));
}

TEST_F(BootIniFixture, NothingHappensWhileAJobRuns)
{
    const QString volume = AddBootVolume("sys", kBootIni);
    ASSERT_EQ(root->GetBootIniRecords(), QStringList{volume});

    QSemaphore release;
    // The thread blocks until the semaphore is released, so the job is certain to be running
    // during both calls below.
    QThread* job = QThread::create([&release] { release.acquire(); });
    job->start();
    root->RegisterProcessUsage(job, {disk});
    EXPECT_TRUE(root->UpdateBootIni({volume}).isEmpty());
    EXPECT_TRUE(root->GetBootIniRecords().isEmpty());
    release.release();
    // The thread uses the local semaphore by reference, and TearDown needs an idle root, so the
    // test has to wait for its end.
    job->wait();

    // The busy scan dropped the earlier records.
    EXPECT_TRUE(root->UpdateBootIni({volume}).isEmpty());
    // Neither the refused update nor the one without records touched the file; even the timeout is
    // still 5.
    EXPECT_EQ(ReadAll(BootIniPath(volume)), kBootIni);
}

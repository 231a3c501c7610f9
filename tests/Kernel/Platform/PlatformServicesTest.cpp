/*
 * Exercises file, drive letter, label, power, version, error text and code page services, partly
 * against the real system in a temporary folder and partly against a FakeSystemServices. Such a
 * fake takes over as soon as it is constructed, so where it stands in a test decides which calls
 * reach the system. Calls made through CRoot report a failure twice: in the error argument and as
 * a PlatformEvent that EventLog collects. The tests compare both, and clear the log between steps
 * because it keeps growing.
 */
#include "EventLog.h"

#include "Platform/FakeSystemServices.h"
#include "Platform/PlatformBackend.h"
#include "Platform/PlatformServices.h"
#include "Root/CRoot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <sys/stat.h>

using namespace Platform;
using FakeServices = FakeSystemServices;

namespace {

// Opening with WriteOnly truncates an existing file. The file is closed, and its buffer written
// out, when the local QFile goes out of scope, so the content is on disk by the time the caller
// goes on.
bool WriteText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

class RootServicesTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    std::unique_ptr<CRoot> root{new CRoot};
    // Declared after root, so it is built from a live root and destroyed before it.
    EventLog log{root.get()};
};

TEST_F(RootServicesTest, LettersAndLabelsAreNotSupported)
{
    int error = -1;
    // Letters count from 0, so 2 is C, 3 is D and 26 is one past Z. A letter out of range or an
    // empty path fails before any platform event is raised, which is why the log is still empty
    // below.
    EXPECT_FALSE(root->AssignDriveLetter(QStringLiteral("/dev/sdb1"), 26, &error));
    EXPECT_FALSE(root->DeleteDriveLetter(26, &error));
    EXPECT_FALSE(root->SetVolumeLabel(QString(), QStringLiteral("X"), &error));
    EXPECT_FALSE(root->AssignDriveLetter(QString(), 3, &error));
    EXPECT_TRUE(log.platform.isEmpty());

    // These arguments are valid, so the calls get as far as the system services, which answer 50,
    // and each refusal is logged.
    EXPECT_FALSE(root->AssignDriveLetter(QStringLiteral("/dev/sdb1"), 3, &error));
    EXPECT_EQ(error, int(ErrorNotSupported));
    EXPECT_FALSE(root->DeleteDriveLetter(2, &error));
    EXPECT_FALSE(root->SetVolumeLabel(QStringLiteral("/media/usb"), QStringLiteral("DATA"), &error));
    EXPECT_EQ(error, 50);
    ASSERT_EQ(log.platform.size(), 3);
    EXPECT_EQ(log.platform[0].operation, 15);
    EXPECT_EQ(log.platform[0].path, QStringLiteral("/dev/sdb1"));
    EXPECT_EQ(log.platform[1].operation, 14);
    // The delete call was given only the number 2; the event's path is made from it.
    EXPECT_EQ(log.platform[1].path, QStringLiteral("C:\\"));
    EXPECT_EQ(log.platform[2].operation, 16);
    EXPECT_EQ(log.platform[2].path, QStringLiteral("/media/usb"));
    for (const PlatformEvent& e : log.platform)
        EXPECT_EQ(e.error, 50);

    // From here on the fake answers instead of the system, and the same kind of call succeeds.
    FakeServices fake;
    EXPECT_TRUE(root->AssignDriveLetter(QStringLiteral("vol"), 3, &error));
    EXPECT_TRUE(root->SetVolumeLabel(QStringLiteral("/media/usb/"), QString(), &error));
    // The recorded paths end in exactly one slash: "vol" gains one, "/media/usb/" is not given a
    // second. An empty label is accepted and leaves just the blank at the end of the record.
    EXPECT_EQ(fake.mountCalls, (QVector<QString>{"set D:\\ vol/", "label /media/usb/ "}));
}

// The steps build on each other: the folder, the file and the moved file are reused further down,
// so their order matters.
TEST_F(RootServicesTest, FilesAndFoldersOnDisk)
{
    ASSERT_TRUE(dir.isValid());
    const QString folder = Path("sub");
    const QString file = Path("file.txt");
    int error = -1;
    ASSERT_TRUE(root->CreateFolder(folder, &error));
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(root->CreateFolder(folder, &error)) << "an existing folder is a failure";
    EXPECT_EQ(error, int(ErrorAlreadyExists));
    // One event for two calls: the successful creation logs nothing.
    ASSERT_EQ(log.platform.size(), 1);
    EXPECT_EQ(log.platform[0].operation, 29);
    EXPECT_EQ(log.platform[0].path, folder);

    ASSERT_TRUE(WriteText(file, "one"));
    // Existence depends on the kind: a folder is no file, a file is no folder, and a missing or
    // empty path is neither.
    EXPECT_TRUE(root->FileExists(file));
    EXPECT_FALSE(root->FileExists(folder));
    EXPECT_FALSE(root->FileExists(Path("none")));
    EXPECT_FALSE(root->FileExists(QString()));
    EXPECT_TRUE(root->FolderExists(folder));
    EXPECT_FALSE(root->FolderExists(file));
    EXPECT_FALSE(root->FolderExists(Path("none")));
    EXPECT_FALSE(root->FolderExists(QStringLiteral("q:")));

    // No replacing on rename.
    const QString other = Path("other.txt");
    ASSERT_TRUE(WriteText(other, "two"));
    log.Clear();
    EXPECT_FALSE(root->RenameFile(file, other, &error));
    EXPECT_EQ(error, int(ErrorAlreadyExists));
    ASSERT_EQ(log.platform.size(), 1);
    EXPECT_EQ(log.platform[0].operation, 28);
    EXPECT_EQ(log.platform[0].path, file);
    // The refused rename must also have left the target's content alone.
    QFile check(other);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("two"));
    check.close();
    const QString moved = Path("sub/moved.txt");
    ASSERT_TRUE(root->RenameFile(file, moved, &error));
    EXPECT_TRUE(root->FileExists(moved));
    EXPECT_FALSE(root->FileExists(file));

    // A read-only file is removed all the same.
    ASSERT_TRUE(QFile::setPermissions(moved, QFile::ReadOwner | QFile::ReadGroup));
    ASSERT_TRUE(root->RemoveFile(moved, &error));
    EXPECT_FALSE(QFile::exists(moved));
    log.Clear();
    EXPECT_FALSE(root->RemoveFile(moved, &error));
    EXPECT_EQ(error, int(ErrorFileNotFound));
    ASSERT_EQ(log.platform.size(), 1);
    EXPECT_EQ(log.platform[0].operation, 27);
}

TEST_F(RootServicesTest, FileTimesHaveTwoSecondStepsAndAttributesOnlyReadOnly)
{
    const QString file = Path("boot.ini");
    ASSERT_TRUE(WriteText(file, "[boot loader]\r\n"));
    const QDateTime before = QFileInfo(file).lastModified();
    int error = -1;
    // All times 0: hidden, system and archive, as the boot.ini editor asks.
    ASSERT_TRUE(root->SetFileTimesAndAttributes(file, false, 0, 0, 0, 0x2 | 0x4 | 0x20, &error));
    // Three zero times mean that the times stay as they are, not that they are set to zero.
    EXPECT_EQ(QFileInfo(file).lastModified(), before);

    const quint32 oddTime = 1700000001; // an odd second
    ASSERT_TRUE(root->SetFileTimesAndAttributes(file, false, 0, oddTime, oddTime, 0x1 | 0x10 | 0x800, &error));
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(file).constData(), &info), 0);
    // Times are rounded down to an even second: 1700000001 is stored as 1700000000.
    EXPECT_EQ(info.st_mtime, time_t(oddTime - 1));
    EXPECT_EQ(info.st_atime, time_t(oddTime - 1));
    EXPECT_EQ(info.st_mode & 0222, 0u) << "read-only takes away the write permission";
    // Without bit 0x1 the owner gets the write permission back, so the call sets the state both
    // ways.
    ASSERT_TRUE(root->SetFileTimesAndAttributes(file, false, 0, 0, 0, 0x20, &error));
    ASSERT_EQ(stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_NE(info.st_mode & S_IWUSR, 0u);

    // The second argument marks the path as a folder. Its time is set, but 0x1 is ignored;
    // applied, it would make the temporary folder read-only.
    ASSERT_TRUE(root->SetFileTimesAndAttributes(dir.path(), true, 0, 0, oddTime, 0x1, &error));
    ASSERT_EQ(stat(QFile::encodeName(dir.path()).constData(), &info), 0);
    EXPECT_NE(info.st_mode & S_IWUSR, 0u) << "folders keep their attributes";
    EXPECT_EQ(info.st_mtime, time_t(oddTime - 1));

    log.Clear();
    EXPECT_FALSE(root->SetFileTimesAndAttributes(Path("missing"), false, 0, 0, oddTime, 0x20, &error));
    EXPECT_EQ(error, int(ErrorFileNotFound));
    ASSERT_EQ(log.platform.size(), 2) << "the attributes are tried even after the times failed";
    EXPECT_EQ(log.platform[0].operation, 17);
    EXPECT_EQ(log.platform[1].operation, 26);
}

TEST_F(RootServicesTest, FakeFailuresNameTheFailedStep)
{
    FakeServices fake;
    fake.nodes["/f"] = {};
    fake.nodes["/d"].folder = true;
    int error = 0;

    // The third argument of FailNext comes back as the operation of the logged event, which tells
    // which time could not be set.
    fake.FailNext(FakeServices::CallSetTimes, ErrorAccessDenied, 25);
    EXPECT_FALSE(root->SetFileTimesAndAttributes("/f", false, 0, 0, 1000000000, 0xFFFFFFFF, &error));
    // The attributes were applied although the times had failed. Of 0xFFFFFFFF only 0x31A7 is
    // kept; 0x10 and 0x800, for instance, are dropped.
    EXPECT_EQ(fake.nodes["/f"].attributes, 0x31A7u) << "only the settable bits";
    ASSERT_EQ(log.platform.size(), 1);
    EXPECT_EQ(log.platform[0].operation, 25);

    log.Clear();
    fake.FailNext(FakeServices::CallSetTimes, ErrorIoDevice, 24);
    EXPECT_FALSE(root->SetFileTimesAndAttributes("/d", true, 0, 0, 1000000000, 0x1, &error));
    // For a folder the attribute step is left out, so 0x1 does not arrive.
    EXPECT_EQ(fake.nodes["/d"].attributes, 0u);
    ASSERT_EQ(log.platform.size(), 1);
    EXPECT_EQ(log.platform[0].operation, 24);
    EXPECT_EQ(error, int(ErrorIoDevice));

    // Removing: a failure to clear the attributes is reported as the delete.
    log.Clear();
    fake.FailNext(FakeServices::CallSetAttributes, ErrorAccessDenied);
    EXPECT_FALSE(root->RemoveFile("/f", &error));
    ASSERT_EQ(log.platform.size(), 1);
    EXPECT_EQ(log.platform[0].operation, 27);
    // When the attributes cannot be cleared the removal stops there and the file stays.
    EXPECT_TRUE(fake.nodes.contains("/f"));
    // Read-only again, but with no failure queued: now the attributes are cleared and the file
    // goes.
    fake.nodes["/f"].attributes = 0x1;
    EXPECT_TRUE(root->RemoveFile("/f", &error));
    EXPECT_FALSE(fake.nodes.contains("/f"));
}

TEST(PlatformServicesTest, PowerGoesThroughTheServices)
{
    FakeServices fake;
    EXPECT_TRUE(RebootSystem());
    EXPECT_TRUE(ShutdownSystem());
    fake.powerResult = false;
    EXPECT_FALSE(SuspendSystem());
    // The requests are recorded in call order, the refused suspend included.
    EXPECT_EQ(fake.powerRequests,
              (QVector<PowerAction>{PowerAction::Reboot, PowerAction::Shutdown, PowerAction::Suspend}));
}

TEST(PlatformServicesTest, VersionText)
{
    FakeServices fake;
    fake.prettyName = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    const struct {
        const char* kernel;
        const char* expected;
    } cases[] = {
        {"10.0.19045", "Windows 10 22H2"},
        {"10.0.26100", "Windows 11 24H2"},
        {"10.0.14393", "Windows Server 2016"},
        {"10.0.19046", "Debian GNU/Linux 12 (bookworm)"},
        {"10.0.19045.1", "Debian GNU/Linux 12 (bookworm)"},
        {"6.1.0-18-amd64", "Debian GNU/Linux 12 (bookworm)"},
    };
    // The kernel version has to match a known one exactly. 10.0.19045 is named, while 10.0.19046
    // and 10.0.19045.1 fall back to the system's pretty name.
    for (const auto& c : cases) {
        fake.kernelVersion = QString::fromLatin1(c.kernel);
        EXPECT_EQ(GetWindowsVersionText(), QString::fromLatin1(c.expected)) << c.kernel;
    }

    CRoot root;
    EventLog log(&root);
    fake.productVersion = QStringLiteral("unknown");
    fake.kernelVersion = QStringLiteral("10.0.19045");
    // The product version "unknown" decides here, although the same kernel version was given a
    // name in the loop. With a root passed in, the text is also reported as an internal event.
    EXPECT_EQ(GetWindowsVersionText(&root), QStringLiteral("Unknown Windows version"));
    EXPECT_EQ(log.internal, QStringList{"Unknown Windows version"});
    EXPECT_FALSE(GetWindowsVersionText().isEmpty());
}

TEST(PlatformServicesTest, ErrorTexts)
{
    for (int code : {0, 2, 5, 19, 21, 38, 50, 55, 1006, 1110, 1117}) {
        const QString text = GetSystemErrorText(code);
        EXPECT_FALSE(text.isEmpty()) << code;
        EXPECT_FALSE(text.contains('\n')) << code;
    }
    EXPECT_NE(GetSystemErrorText(2), GetSystemErrorText(55));
    // A code without a text of its own still shows its number.
    EXPECT_TRUE(GetSystemErrorText(424242).contains("424242"));
}

TEST(CodePageTest, OemCharacters)
{
    EXPECT_EQ(OemToWideChar('A'), QChar('A'));
    // Where char is signed, bytes from 0x80 up are negative, so the conversion has to treat them
    // as unsigned to find their characters.
    EXPECT_EQ(OemToWideChar(char(0x80)), QChar(0x00C7));
    EXPECT_EQ(OemToWideChar(char(0xE1)), QChar(0x00DF));
    EXPECT_EQ(OemToWideChar(char(0xFF)), QChar(0x00A0));
    // The round trip holds only if all 256 bytes map to different characters. The counter is an
    // int because a byte-sized one would wrap before reaching 256.
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_EQ(uchar(WideToOemChar(OemToWideChar(char(byte)))), byte);
    // The euro sign has no OEM byte and becomes a question mark.
    EXPECT_EQ(WideToOemChar(QChar(0x20AC)), '?');
}

TEST(CodePageTest, Local8BitIsOneFixedSingleByteCodePage)
{
    // The array includes byte 0, so the conversion must go by the size and not stop at a
    // terminator.
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    const QString text = DecodeLocal8Bit(all);
    ASSERT_EQ(text.size(), 256) << "every byte is one character";
    EXPECT_EQ(EncodeLocal8Bit(text), all);
    EXPECT_EQ(text[0x80], QChar(0x20AC));
    EXPECT_EQ(text[0xE9], QChar(0x00E9));
    // UTF-8 bytes are not taken as UTF-8.
    EXPECT_EQ(DecodeLocal8Bit("\xC3\xA9"), QString::fromUtf8("\xC3\x83\xC2\xA9"));
    // Characters outside the code page become one question mark each. That includes the last one,
    // which takes two UTF-16 units in a QString.
    EXPECT_EQ(EncodeLocal8Bit(QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC \xCE\xA9 \xF0\x9F\x98\x80")),
              QByteArray("caf\xE9 \x80 ? ?"));
}

} // namespace

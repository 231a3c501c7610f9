#include "EventLog.h"

#include "Platform/CPlatformFile.h"
#include "Platform/FakeFileBackend.h"
#include "Root/CRoot.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Platform;
using Fake = FakeFileBackend;

namespace {

const QString kDisk = QStringLiteral("\\\\.\\PhysicalDrive0");
const QString kVolume = QStringLiteral("/media/vol");
const QString kFile = QStringLiteral("/images/a.img");

QByteArray Pattern(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char(i * 7 + 1);
    return data;
}

class PlatformFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake.Add(QStringLiteral("disk0"), Pattern(4096));
        fake.MapDeviceName(kDisk, QStringLiteral("disk0"));
        fake.Add(kVolume, Pattern(4096));
        fake.Add(kFile, Pattern(1024));
    }

    std::unique_ptr<CPlatformFile> Make(const QString& path, PlatformFileKind kind)
    {
        return std::make_unique<CPlatformFile>(root.get(), path, kind);
    }

    Fake fake;
    std::unique_ptr<CRoot> root{new CRoot};
    EventLog log{root.get()};
};

TEST_F(PlatformFileTest, ReadOnClosedDeviceOpensReadOnlyAndAWriteReopensItReadWrite)
{
    auto disk = Make(kDisk, PlatformFileDevice);
    const Fake::Object* object = fake.Find(QStringLiteral("disk0"));
    QByteArray buffer(512, '\0');
    ASSERT_TRUE(disk->Read(1024, 512, buffer.data()));
    EXPECT_EQ(buffer, Pattern(4096).mid(1024, 512));
    EXPECT_TRUE(disk->IsOpen());
    EXPECT_TRUE(disk->IsWritable());
    EXPECT_EQ(object->readWriteOpens, 0);
    EXPECT_EQ(log.debug, QStringList{"2 Open: " + kDisk});
    EXPECT_TRUE(log.platform.isEmpty());

    ASSERT_TRUE(disk->Write(0, 4, "WXYZ"));
    EXPECT_EQ(object->data.left(4), QByteArray("WXYZ"));
    EXPECT_EQ(object->readWriteOpens, 1);
    ASSERT_TRUE(disk->Write(4, 2, "!!"));
    ASSERT_TRUE(disk->Read(0, 512, buffer.data()));
    EXPECT_EQ(buffer.left(8), QByteArray("WXYZ!!") + Pattern(4096).mid(6, 2));
    EXPECT_EQ(object->readWriteOpens, 1) << "the read-write handle stays";
    EXPECT_EQ(fake.OpenHandles(), 1);
    EXPECT_EQ(log.debug, QStringList{"2 Open: " + kDisk});
    ASSERT_TRUE(disk->Close(false));
    EXPECT_EQ(log.debug.last(), "3 Close: " + kDisk);
    EXPECT_TRUE(log.internal.isEmpty());
}

TEST_F(PlatformFileTest, WriteTheSystemRefusesKeepsTheReadOnlyHandleAndOpenReportsOnlyWhenAsked)
{
    fake.Find(QStringLiteral("disk0"))->readOnly = true;
    auto disk = Make(kDisk, PlatformFileDevice);
    ASSERT_TRUE(disk->Open(true));
    EXPECT_FALSE(disk->IsWritable());
    EXPECT_EQ(disk->GetLastError(), 0);
    // The write is refused by the read-only handle and reported once.
    EXPECT_FALSE(disk->Write(0, 4, "abcd"));
    EXPECT_EQ(disk->GetLastError(), int(ErrorAccessDenied));
    ASSERT_EQ(log.platform.size(), 1);
    EXPECT_EQ(log.platform[0].operation, 22);
    EXPECT_FALSE(disk->IsWritable());
    char sector[4];
    EXPECT_TRUE(disk->Read(0, 4, sector)) << "the read-only handle still reads";
    EXPECT_EQ(QByteArray(sector, 4), Pattern(4096).left(4));
    ASSERT_TRUE(disk->Close(false));
    // A close makes the object writable again, so the next open tries read-write.
    fake.Find(QStringLiteral("disk0"))->readOnly = false;
    ASSERT_TRUE(disk->Open(true));
    EXPECT_TRUE(disk->IsWritable());
    ASSERT_TRUE(disk->Close(false));

    auto missing = Make(QStringLiteral("\\\\.\\PhysicalDrive7"), PlatformFileDevice);
    log.Clear();
    EXPECT_FALSE(missing->Open(false));
    EXPECT_TRUE(log.platform.isEmpty());
    EXPECT_FALSE(missing->Open(true));
    EXPECT_EQ(missing->GetLastError(), int(ErrorFileNotFound));
    ASSERT_EQ(log.platform.size(), 1);
    EXPECT_EQ(log.platform[0].operation, 18);
    EXPECT_EQ(log.platform[0].path, missing->GetPath());
    EXPECT_EQ(log.platform[0].error, 2);
}

// Whatever only looks (opening, reading, asking) keeps the handle read-only;
// the first call that changes the object reopens it read-write, once.
TEST_F(PlatformFileTest, OnlyAChangeOpensForWriting)
{
    quint64 size = 0;
    char bytes[16] = {};
    const ReadPiece pieces[] = {{bytes, 8}, {nullptr, 8}, {bytes + 8, 8}};
    using Call = std::function<bool(CPlatformFile*)>;
    const Call open = [](CPlatformFile* f) { return f->Open(true); };
    const Call read = [&](CPlatformFile* f) { return f->Read(16, 16, bytes); };
    const Call readPieces = [&](CPlatformFile* f) { return f->ReadPieces(0, pieces, 3); };
    const Call writable = [](CPlatformFile* f) { return f->IsWritable(); };
    const Call write = [](CPlatformFile* f) { return f->Write(8, 4, "DATA"); };
    struct Case {
        PlatformFileKind kind;
        QString path;
        QString object;
        std::vector<Call> looks;
        Call change;
    };
    const Case cases[] = {
        {PlatformFileDevice, kDisk, "disk0", {open, read, readPieces, writable}, write},
        {PlatformFileVolume, kVolume, kVolume, {read, writable,
            [&](CPlatformFile* f) { return f->GetFreeSpace(&size); }}, write},
        {PlatformFileVolume, kVolume, kVolume, {open}, [](CPlatformFile* f) { return f->LockVolume(); }},
        {PlatformFileFile, kFile, kFile, {open, read, writable,
            [&](CPlatformFile* f) { return f->GetSize(&size); }}, write},
        {PlatformFileFile, kFile, kFile, {readPieces}, [](CPlatformFile* f) { return f->SetSize(100); }},
        {PlatformFileFile, kFile, kFile, {read}, [](CPlatformFile* f) { return f->Write(~quint64(0), 4, "TAIL"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        fake.Find(c.object)->readWriteOpens = 0;
        auto file = Make(c.path, c.kind);
        for (const Call& look : c.looks)
            EXPECT_TRUE(look(file.get()));
        EXPECT_EQ(fake.Find(c.object)->readWriteOpens, 0);
        ASSERT_TRUE(c.change(file.get()));
        EXPECT_EQ(fake.Find(c.object)->readWriteOpens, 1);
        EXPECT_TRUE(file->Read(0, 16, bytes)) << "reads go on through the read-write handle";
        EXPECT_EQ(fake.Find(c.object)->readWriteOpens, 1);
        if (file->IsLocked())
            EXPECT_TRUE(file->UnlockVolume());
        else
            EXPECT_TRUE(file->Close(false));
        EXPECT_EQ(fake.OpenHandles(), 0);
    }
    EXPECT_TRUE(log.platform.isEmpty());
    EXPECT_EQ(fake.Find(kFile)->data.right(4), QByteArray("TAIL"));
}

TEST_F(PlatformFileTest, FailedTransferIsRetriedAndReportedOnce)
{
    struct Case {
        PlatformFileKind kind;
        QString path;
        quint8 retries;
        bool read;
        int expectedCalls;
    };
    const Case cases[] = {
        {PlatformFileDevice, kDisk, 2, true, 2},  {PlatformFileDevice, kDisk, 2, false, 2},
        {PlatformFileDevice, kDisk, 4, true, 4},  {PlatformFileVolume, kVolume, 2, true, 2},
        {PlatformFileFile, kFile, 2, true, 1},    {PlatformFileFile, kFile, 4, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.path + (c.read ? " read" : " write") + QString(" retries %1").arg(c.retries)).toStdString());
        root->SetRetryCount(c.retries);
        auto file = Make(c.path, c.kind);
        ASSERT_TRUE(file->Open(true));
        log.Clear();
        const Fake::Op op = c.read ? Fake::OpRead : Fake::OpWrite;
        const int before = fake.Calls(op);
        fake.FailNext(op, ErrorIoDevice, 10);
        QByteArray buffer(512, 'x');
        EXPECT_FALSE(file->Transfer(c.read, 512, 512, buffer.data()));
        EXPECT_EQ(fake.Calls(op) - before, c.expectedCalls);
        EXPECT_EQ(file->GetLastError(), int(ErrorIoDevice));
        ASSERT_EQ(log.platform.size(), 1);
        EXPECT_EQ(log.platform[0].operation, c.read ? 21 : 22);
        EXPECT_EQ(log.platform[0].path, c.path);
        EXPECT_EQ(log.platform[0].position, 512u);
        EXPECT_EQ(log.platform[0].length, 512u);
        EXPECT_EQ(log.platform[0].error, int(ErrorIoDevice));
        EXPECT_FALSE(file->HasFatalError());
        fake.ClearFailures();
        EXPECT_TRUE(file->Close(false));
    }
}

TEST_F(PlatformFileTest, RetrySucceedsWithoutEvent)
{
    auto disk = Make(kDisk, PlatformFileDevice);
    fake.FailNext(Fake::OpRead, ErrorIoDevice);
    QByteArray buffer(16, '\0');
    EXPECT_TRUE(disk->Read(0, 16, buffer.data()));
    EXPECT_EQ(fake.Calls(Fake::OpRead), 2);
    EXPECT_EQ(fake.Calls(Fake::OpSeek), 1) << "a retry stays at the file pointer";
    EXPECT_TRUE(log.platform.isEmpty());
    EXPECT_EQ(disk->GetLastError(), 0);
    disk->Close(false);
}

TEST_F(PlatformFileTest, ShortTransferGives38OnceWithoutRetry)
{
    auto disk = Make(kDisk, PlatformFileDevice);
    QByteArray buffer(512, '\0');
    EXPECT_FALSE(disk->Read(3840, 512, buffer.data())) << "only 256 bytes remain";
    EXPECT_EQ(disk->GetLastError(), int(ErrorHandleEof));
    EXPECT_EQ(fake.Calls(Fake::OpRead), 1);
    ASSERT_EQ(log.platform.size(), 1);
    EXPECT_EQ(log.platform[0].operation, 21);
    EXPECT_EQ(log.platform[0].position, 3840u);
    EXPECT_EQ(log.platform[0].error, 38);

    log.Clear();
    fake.ShortNext(Fake::OpWrite, 100);
    EXPECT_FALSE(disk->Write(0, 512, buffer.constData()));
    EXPECT_EQ(fake.Calls(Fake::OpWrite), 1);
    ASSERT_EQ(log.platform.size(), 1);
    EXPECT_EQ(log.platform[0].operation, 22);
    EXPECT_EQ(disk->GetLastError(), 38);
    disk->Close(false);
}

// A backend without a read into several buffers reads them one by one and
// moves over the pieces without a buffer.
TEST_F(PlatformFileTest, ReadPiecesOnABackendThatReadsOneBufferAtATime)
{
    auto disk = Make(kDisk, PlatformFileDevice);
    QByteArray a(100, 'x'), b(412, 'x');
    const ReadPiece pieces[] = {{a.data(), 100}, {nullptr, 512}, {b.data(), 412}};
    ASSERT_TRUE(disk->ReadPieces(1000, pieces, 3));
    EXPECT_EQ(a, Pattern(4096).mid(1000, 100));
    EXPECT_EQ(b, Pattern(4096).mid(1612, 412));
    EXPECT_EQ(fake.Calls(Fake::OpRead), 2);
    EXPECT_TRUE(log.platform.isEmpty());
    disk->Close(false);
}

TEST_F(PlatformFileTest, DeviceGoneIsStickyAndSilent)
{
    struct Case {
        PlatformFileKind kind;
        QString path;
        int error;
        bool fatal;
    };
    const Case cases[] = {
        {PlatformFileDevice, kDisk, 55, true},      {PlatformFileDevice, kDisk, 2, true},
        {PlatformFileVolume, kVolume, 1006, true},  {PlatformFileVolume, kVolume, 55, false},
        {PlatformFileDevice, kDisk, 1006, false},   {PlatformFileFile, kFile, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 error %2").arg(c.path).arg(c.error).toStdString());
        auto file = Make(c.path, c.kind);
        log.Clear();
        const int before = fake.Calls(Fake::OpRead);
        fake.FailNext(Fake::OpRead, c.error, 10);
        QByteArray buffer(512, '\0');
        EXPECT_FALSE(file->Read(0, 512, buffer.data()));
        EXPECT_EQ(file->HasFatalError(), c.fatal);
        EXPECT_EQ(log.platform.isEmpty(), c.fatal);
        fake.ClearFailures();
        if (!c.fatal) {
            EXPECT_TRUE(file->Close(false));
            continue;
        }
        EXPECT_EQ(fake.Calls(Fake::OpRead) - before, 1) << "no attempt after the device is gone";
        // Closing and opening again does not clear it; nothing reaches the backend.
        ASSERT_TRUE(file->Close(false));
        ASSERT_TRUE(file->Open(true));
        const int reads = fake.Calls(Fake::OpRead);
        EXPECT_FALSE(file->Read(0, 512, buffer.data()));
        EXPECT_EQ(file->GetLastError(), c.error);
        EXPECT_EQ(fake.Calls(Fake::OpRead), reads);
        EXPECT_FALSE(file->DeviceIoControl(IoctlDiskIsWritable, nullptr, 0, nullptr, 0, nullptr));
        EXPECT_EQ(file->GetLastError(), c.error);
        int error = 0;
        EXPECT_FALSE(file->Flush(&error));
        EXPECT_EQ(error, c.error);
        quint64 position = 0;
        EXPECT_FALSE(file->GetPosition(&position));
        EXPECT_EQ(file->GetLastError(), c.error);
        EXPECT_EQ(log.platform.size(), 0);
        file->Close(false);
    }
}

TEST_F(PlatformFileTest, MediaChangeReopensVolumeOnceWithoutUsingAnAttempt)
{
    root->SetRetryCount(1);
    auto volume = Make(kVolume, PlatformFileVolume);
    ASSERT_TRUE(volume->Open(true));
    log.Clear();
    fake.FailNext(Fake::OpRead, ErrorMediaChanged);
    QByteArray buffer(512, '\0');
    ASSERT_TRUE(volume->Read(1024, 512, buffer.data()));
    EXPECT_EQ(buffer, Pattern(4096).mid(1024, 512));
    EXPECT_EQ(fake.Calls(Fake::OpRead), 2);
    EXPECT_EQ(log.debug, (QStringList{"3 Close: " + kVolume, "2 Open: " + kVolume}));
    EXPECT_TRUE(log.platform.isEmpty());

    // A second media change in the same call is an ordinary failure.
    root->SetRetryCount(2);
    log.Clear();
    fake.FailNext(Fake::OpRead, ErrorMediaChanged, 3);
    EXPECT_FALSE(volume->Read(1024, 512, buffer.data()));
    EXPECT_EQ(fake.Calls(Fake::OpRead), 5);
    EXPECT_EQ(log.debug.size(), 2) << "one reopen only";
    ASSERT_EQ(log.platform.size(), 1);
    EXPECT_EQ(log.platform[0].error, 1110);

    // Devices do not reopen on 1110.
    auto disk = Make(kDisk, PlatformFileDevice);
    fake.FailNext(Fake::OpRead, ErrorMediaChanged, 2);
    EXPECT_FALSE(disk->Read(0, 512, buffer.data()));
    EXPECT_EQ(fake.Calls(Fake::OpRead), 7);
    volume->Close(false);
    disk->Close(false);
}

TEST_F(PlatformFileTest, FileOffsetMinusOneAppendsAndContinues)
{
    auto file = Make(QStringLiteral("/images/new.bin"), PlatformFileFile);
    ASSERT_TRUE(file->Create());
    EXPECT_EQ(log.debug, QStringList{"2 Create: /images/new.bin"});
    ASSERT_TRUE(file->Write(0, 3, "abc"));
    ASSERT_TRUE(file->Write(~quint64(0), 3, "def"));
    ASSERT_TRUE(file->Write(~quint64(0), 2, "gh"));
    quint64 size = 0;
    ASSERT_TRUE(file->GetSize(&size));
    EXPECT_EQ(size, 8u);
    char out[3] = {};
    ASSERT_TRUE(file->Read(1, 2, out));
    ASSERT_TRUE(file->Read(~quint64(0), 2, out));
    EXPECT_EQ(QByteArray(out, 2), QByteArray("de"));
    ASSERT_TRUE(file->SetSize(4));
    ASSERT_TRUE(file->Read(~quint64(0), 0, out)) << "the pointer stays at the new size";
    quint64 position = 0;
    ASSERT_TRUE(file->GetPosition(&position));
    EXPECT_EQ(position, 4u);
    EXPECT_EQ(fake.Find(QStringLiteral("/images/new.bin"))->data, QByteArray("abcd"));
    ASSERT_TRUE(file->Close(true));
    EXPECT_EQ(fake.Find(QStringLiteral("/images/new.bin")), nullptr);
}

TEST_F(PlatformFileTest, FileCallFailuresAreReportedWithTheirOperation)
{
    struct Case {
        Fake::Op op;
        int operation;
        quint64 position;
        std::function<bool(CPlatformFile*)> call;
    };
    const Case cases[] = {
        {Fake::OpOpen, 17, 0, [](CPlatformFile* f) { return f->Create(); }},
        {Fake::OpSize, 19, 0, [](CPlatformFile* f) { quint64 s; return f->GetSize(&s); }},
        {Fake::OpSeek, 20, 100, [](CPlatformFile* f) { return f->SetSize(100); }},
        {Fake::OpSetEnd, 23, 100, [](CPlatformFile* f) { return f->SetSize(100); }},
        {Fake::OpSeek, 20, 64, [](CPlatformFile* f) { char b[4]; return f->Read(64, 4, b); }},
        {Fake::OpTell, 20, 0, [](CPlatformFile* f) { char b[4]; return f->Read(~quint64(0), 4, b); }},
        {Fake::OpClose, 24, 0, [](CPlatformFile* f) { return f->Close(false); }},
        {Fake::OpDelete, 27, 0, [](CPlatformFile* f) { return f->Close(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        auto file = Make(kFile, PlatformFileFile);
        if (c.operation != 17) {
            ASSERT_TRUE(file->Open(true));
        }
        log.Clear();
        fake.FailNext(c.op, ErrorAccessDenied);
        EXPECT_FALSE(c.call(file.get()));
        EXPECT_EQ(file->GetLastError(), 5);
        ASSERT_EQ(log.platform.size(), 1);
        EXPECT_EQ(log.platform[0].operation, c.operation);
        EXPECT_EQ(log.platform[0].position, c.position);
        EXPECT_EQ(log.platform[0].length, 0u + (c.operation == 20 && c.position == 64 ? 4u : 0u));
        if (c.operation == 24) {
            EXPECT_TRUE(file->IsOpen()) << "a handle whose close failed stays recorded";
        }
        if (c.operation == 27) {
            EXPECT_FALSE(file->IsOpen());
        }
        if (file->IsOpen())
            file->Close(false);
        log.Clear();
    }
    EXPECT_EQ(fake.OpenHandles(), 0);
}

TEST_F(PlatformFileTest, MisuseIsReportedAndChangesNothing)
{
    struct Case {
        PlatformFileKind kind;
        QString path;
        bool open;
        std::function<bool(CPlatformFile*)> call;
        QString text;
    };
    const auto dioc = [](CPlatformFile* f) { return f->DeviceIoControl(IoctlDiskIsWritable, nullptr, 0, nullptr, 0, nullptr); };
    quint64 n = 0;
    QVector<qint64> offsets;
    const Case cases[] = {
        {PlatformFileDevice, kDisk, false, [](CPlatformFile* f) { return f->Create(); }, "Attempt to create storage file %1"},
        {PlatformFileFile, kFile, true, [](CPlatformFile* f) { return f->Create(); }, "Attempt to create non closed file %1"},
        {PlatformFileVolume, kVolume, false, [&](CPlatformFile* f) { return f->GetSize(&n); }, "Attempt to get size of storage file %1"},
        {PlatformFileDevice, kDisk, false, [](CPlatformFile* f) { return f->SetSize(1); }, "Attempt to resize storage file %1"},
        {PlatformFileFile, kFile, true, [](CPlatformFile* f) { return f->Rename("/x"); }, "Attempt to rename non closed file %1"},
        {PlatformFileFile, kFile, true, [](CPlatformFile* f) { return f->Open(true); }, "Attempt to reopen non closed file %1"},
        {PlatformFileFile, kFile, false, [](CPlatformFile* f) { return f->Close(false); }, "Attempt to close non opened file %1"},
        {PlatformFileDevice, kDisk, false, [](CPlatformFile* f) { return f->LockVolume(); }, "Attempt to lock non volume handle %1"},
        {PlatformFileFile, kFile, false, [](CPlatformFile* f) { return f->DismountVolume(true); }, "Attempt to dismount non volume handle %1"},
        {PlatformFileVolume, kVolume, true, [](CPlatformFile* f) { return f->DismountVolume(false); }, "Attempt to dismount non locked volume handle %1"},
        {PlatformFileDevice, kDisk, false, [](CPlatformFile* f) { return f->UnlockVolume(); }, "Attempt to unlock non volume handle %1"},
        {PlatformFileVolume, kVolume, true, [](CPlatformFile* f) { return f->UnlockVolume(); }, "Attempt to unlock non locked volume handle %1"},
        {PlatformFileFile, kFile, false, [&](CPlatformFile* f) { return f->GetFreeSpace(&n); }, "Attempt to get free space from non volume handle %1"},
        {PlatformFileVolume, kVolume, false, [](CPlatformFile* f) { return f->UpdateProperties(); }, "Attempt to updating non device handle %1"},
        {PlatformFileVolume, kVolume, false, [&](CPlatformFile* f) { return f->GetPartitionOffsets(&offsets); }, "Attempt to get layout info from non device handle %1"},
        {PlatformFileFile, kFile, false, dioc, "Attempt to DIOC for file %1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        auto file = Make(c.path, c.kind);
        if (c.open) {
            ASSERT_TRUE(file->Open(true));
        }
        log.Clear();
        EXPECT_FALSE(c.call(file.get()));
        EXPECT_EQ(log.internal, QStringList{QString(c.text).arg(c.path)});
        EXPECT_TRUE(log.platform.isEmpty());
        EXPECT_TRUE(log.debug.isEmpty());
        EXPECT_EQ(file->IsOpen(), c.open);
        EXPECT_EQ(file->GetPath(), c.path);
        if (file->IsOpen())
            file->Close(false);
    }
    EXPECT_EQ(fake.OpenHandles(), 0);

    auto file = Make(kFile, PlatformFileFile);
    int error = 7;
    log.Clear();
    EXPECT_FALSE(file->Flush(&error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(log.internal, QStringList{"Attempt to flush for file " + kFile});
    auto disk = Make(kDisk, PlatformFileDevice);
    EXPECT_TRUE(disk->Flush(&error));
    EXPECT_EQ(error, 0);
}

TEST_F(PlatformFileTest, VolumeLockDismountUnlock)
{
    auto volume = Make(kVolume, PlatformFileVolume);
    ASSERT_TRUE(volume->LockVolume());
    EXPECT_TRUE(volume->IsLocked());
    EXPECT_EQ(fake.ControlCodes(), (QVector<quint32>{FsctlAllowExtendedDasdIo, FsctlLockVolume}));
    log.Clear();
    EXPECT_FALSE(volume->LockVolume());
    EXPECT_FALSE(volume->Close(false));
    EXPECT_EQ(log.internal, (QStringList{"Attempt to lock locked volume handle " + kVolume,
                                         "Attempt to close locked volume " + kVolume}));
    EXPECT_TRUE(volume->IsOpen());
    ASSERT_TRUE(volume->DismountVolume(false));
    EXPECT_TRUE(volume->IsOpen());
    ASSERT_TRUE(volume->UnlockVolume());
    EXPECT_FALSE(volume->IsLocked());
    EXPECT_FALSE(volume->IsOpen());

    // A forced dismount of a locked volume dismounts, then its close is refused.
    ASSERT_TRUE(volume->LockVolume());
    log.Clear();
    EXPECT_FALSE(volume->DismountVolume(true));
    EXPECT_EQ(log.internal, QStringList{"Attempt to close locked volume " + kVolume});
    EXPECT_EQ(fake.ControlCodes().last(), quint32(FsctlDismountVolume));
    ASSERT_TRUE(volume->UnlockVolume());

    // A forced dismount opens on demand and closes; a refused lock stays silent.
    ASSERT_TRUE(volume->DismountVolume(true));
    EXPECT_FALSE(volume->IsOpen());
    fake.FailControl(FsctlLockVolume, ErrorBusy);
    log.Clear();
    EXPECT_FALSE(volume->LockVolume());
    EXPECT_EQ(volume->GetLastError(), int(ErrorBusy));
    EXPECT_FALSE(volume->IsLocked());
    EXPECT_TRUE(log.platform.isEmpty());
    EXPECT_TRUE(log.internal.isEmpty());
    volume->Close(false);
}

TEST_F(PlatformFileTest, DestroyingAnOpenObjectReportsAndReleases)
{
    {
        auto volume = Make(kVolume, PlatformFileVolume);
        ASSERT_TRUE(volume->LockVolume());
        log.Clear();
    }
    EXPECT_EQ(log.internal.first(), "Not closed handle " + kVolume);
    EXPECT_EQ(fake.OpenHandles(), 0);
    {
        auto file = Make(kFile, PlatformFileFile);
        ASSERT_TRUE(file->Open(true));
        log.Clear();
    }
    EXPECT_EQ(log.internal, QStringList{"Not closed handle " + kFile});
    EXPECT_EQ(log.debug, QStringList{"3 Close: " + kFile});
    EXPECT_EQ(fake.OpenHandles(), 0);
}

TEST_F(PlatformFileTest, IsWritableAsksTheDisk)
{
    auto disk = Make(kDisk, PlatformFileDevice);
    EXPECT_TRUE(disk->IsWritable());
    EXPECT_TRUE(disk->IsOpen()) << "the question opens on demand";
    fake.Find(QStringLiteral("disk0"))->writeProtected = true;
    EXPECT_FALSE(disk->IsWritable());
    fake.Find(QStringLiteral("disk0"))->writeProtected = false;
    fake.FailControl(IoctlDiskIsWritable, ErrorInvalidFunction);
    EXPECT_TRUE(disk->IsWritable()) << "only write protection says no";
    EXPECT_FALSE(disk->SetWritable(false));
    EXPECT_FALSE(disk->IsWritable());
    EXPECT_TRUE(log.platform.isEmpty());
    disk->Close(false);
}

TEST_F(PlatformFileTest, PartitionOffsetsInNumberOrder)
{
    fake.Find(QStringLiteral("disk0"))->layout = {{2, 2048 * 512}, {1, 63 * 512}, {0, 99}};
    auto disk = Make(kDisk, PlatformFileDevice);
    QVector<qint64> offsets;
    ASSERT_TRUE(disk->GetPartitionOffsets(&offsets));
    EXPECT_EQ(offsets, (QVector<qint64>{63 * 512, 2048 * 512}));
    EXPECT_EQ(fake.Calls(Fake::OpLayout), 3) << "the buffer grows one entry at a time";

    fake.Find(QStringLiteral("disk0"))->layout = {{1, 512}, {3, 1024}, {1, 2048}};
    EXPECT_FALSE(disk->GetPartitionOffsets(&offsets));
    EXPECT_TRUE(offsets.isEmpty());

    fake.Find(QStringLiteral("disk0"))->layout = {};
    EXPECT_FALSE(disk->GetPartitionOffsets(&offsets)) << "an empty answer does not fill the buffer";

    fake.Find(QStringLiteral("disk0"))->layout = QVector<LayoutEntry>(129, LayoutEntry{});
    const int before = fake.Calls(Fake::OpLayout);
    EXPECT_FALSE(disk->GetPartitionOffsets(&offsets));
    EXPECT_EQ(fake.Calls(Fake::OpLayout) - before, 128);
    EXPECT_TRUE(log.platform.isEmpty());

    fake.FailNext(Fake::OpLayout, ErrorNotReady);
    EXPECT_FALSE(disk->GetPartitionOffsets(&offsets));
    ASSERT_EQ(log.platform.size(), 1);
    EXPECT_EQ(log.platform[0].operation, 6);
    EXPECT_EQ(log.platform[0].error, 21);
    disk->Close(false);
}

TEST_F(PlatformFileTest, UpdatePropertiesClosesOnSuccessAndFreeSpaceNeedsNoHandle)
{
    auto disk = Make(kDisk, PlatformFileDevice);
    ASSERT_TRUE(disk->UpdateProperties());
    EXPECT_FALSE(disk->IsOpen());
    EXPECT_EQ(fake.ControlCodes().last(), quint32(IoctlDiskUpdateProperties));
    fake.FailControl(IoctlDiskUpdateProperties, ErrorBusy);
    EXPECT_FALSE(disk->UpdateProperties());
    EXPECT_TRUE(disk->IsOpen());
    EXPECT_TRUE(log.platform.isEmpty());
    disk->Close(false);

    fake.Find(kVolume)->freeBytes = 12345;
    auto volume = Make(kVolume, PlatformFileVolume);
    quint64 bytes = 0;
    ASSERT_TRUE(volume->GetFreeSpace(&bytes));
    EXPECT_EQ(bytes, 12345u);
    EXPECT_FALSE(volume->IsOpen());
    fake.FailNext(Fake::OpFreeSpace, ErrorNotReady);
    EXPECT_FALSE(volume->GetFreeSpace(&bytes));
    EXPECT_EQ(bytes, 0u);
    ASSERT_EQ(log.platform.size(), 1);
    EXPECT_EQ(log.platform[0].operation, 19);
}

TEST(ToWin32PathTest, Table)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"c:/dir/file.img", "\\\\?\\c:\\dir\\file.img"},
        {"D:\\x", "\\\\?\\D:\\x"},
        {"Z:", "\\\\?\\Z:"},
        {"\\\\server\\share\\f", "\\\\?\\UNC\\server\\share\\f"},
        {"//srv/share", "\\\\?\\UNC\\srv\\share"},
        {"\\\\\\x\\y", "\\\\\\x\\y"},
        {"\\\\.\\PhysicalDrive0", "\\\\.\\PhysicalDrive0"},
        {"\\\\.\\C:", "\\\\.\\C:"},
        {"\\\\?\\Volume{0}\\", "\\\\?\\Volume{0}\\"},
        {"\\\\abc", "\\\\abc"},
        {"relative\\path", "relative\\path"},
        {"1:", "1:"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToWin32Path(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

} // namespace

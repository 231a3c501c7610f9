/*
 * Runs the Linux file backend on real files in a temporary folder, mostly through CPlatformFile,
 * and the mount table, sysfs and errno helpers on hand-written input. A failure is usually checked
 * from two sides: the code the file object keeps as its last error, and the event the root sends,
 * which EventLog collects. Tests about mounts and loop devices write a mountinfo text and a sys
 * tree into the folder and build a LinuxFileBackend over those paths, so the machine's own mounts
 * play no part. Code that goes through CPlatformFile uses the process-wide backend, so a test that
 * maps a name there or swaps the backend has to undo it. Tests whose precondition the system does
 * not meet skip themselves.
 */
#include "EventLog.h"
#include "NamedPipe.h"

#include "MountTable.h"
#include "Platform/CPlatformFile.h"
#include "Platform/LinuxFileBackend.h"
#include "Root/CRoot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Platform;

namespace {

// True only when the whole text was taken. Opening with WriteOnly truncates, so a mountinfo
// rewritten for the next case keeps nothing of the last one, and the file is closed on return,
// before a backend reads it. The folder must exist already.
bool WriteText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The order of the members matters: log connects to the root in its initialiser, so root has to be
// declared before it, and on the way out the log goes first, then the root, then the folder with
// its files. Files made inside a test hold root.get() and are gone before all three.
class LinuxFileBackendTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    std::unique_ptr<CRoot> root{new CRoot};
    EventLog log{root.get()};
};

// Several files read in one system call: pieces filled in turn (a piece
// without a buffer passes its bytes over), each file pointer left behind its
// read. A read that comes back short fails the whole batch, unreported, so
// that the caller reads the ordinary way.
TEST_F(LinuxFileBackendTest, FilesReadTogether)
{
    ASSERT_TRUE(dir.isValid());
    QByteArray bytes[3];
    std::unique_ptr<CPlatformFile> files[3];
    for (int i = 0; i < 3; ++i) {
        // The third file is the short one, 1 KiB, so that a batch can run past its end while the
        // other files still have enough bytes.
        bytes[i].resize(i == 2 ? 1024 : 8192);
        // The bytes repeat only after 253, which divides no sector size, and i shifts the pattern:
        // the files begin with 0, 31 and 62. A read from a wrong offset or from the wrong file
        // therefore shows up in the comparison.
        for (int b = 0; b < bytes[i].size(); ++b)
            bytes[i][b] = char((b * 7 + i * 31) % 253);
        const QString path = Path(QStringLiteral("f%1.bin").arg(i));
        ASSERT_TRUE(WriteText(path, bytes[i]));
        files[i].reset(new CPlatformFile(root.get(), path, PlatformFileFile));
        ASSERT_TRUE(files[i]->Open(true));
    }
    {
        // One read of 16 bytes straight through the backend tells a system without usable rings
        // from a batch that went wrong. Without it the ASSERT on the first real batch would fail
        // on such a system instead of skipping.
        char probe[16];
        const ReadPiece piece{probe, sizeof probe};
        HandleRead read{files[0]->GetHandle(), 0, &piece, 1, sizeof probe};
        if (!LinuxFileBackend().ReadTogether(&read, 1))
            GTEST_SKIP() << "this system refuses io_uring rings; reads go one by one";
    }
    // What opening and probing logged is dropped here, so the check for an empty platform log
    // further down speaks of the batches alone.
    log.Clear();

    QByteArray a0(512, '\0'), a1(300, '\0'), b(4096, '\0');
    // Read from 100 on, the pieces cover 100 to 611, pass over 612 to 1611 and fill 1612 to 1911:
    // 512 + 1000 + 300 = 1812 bytes in all.
    const ReadPiece aPieces[] = {{a0.data(), 512}, {nullptr, 1000}, {a1.data(), 300}};
    const ReadPiece bPieces[] = {{b.data(), 4096}};
    const CPlatformFile::TogetherRead reads[] = {{files[0].get(), 100, aPieces, 3}, {files[1].get(), 4096, bPieces, 1}};
    ASSERT_TRUE(CPlatformFile::ReadTogether(reads, 2));
    EXPECT_EQ(a0, bytes[0].mid(100, 512));
    EXPECT_EQ(a1, bytes[0].mid(1612, 300));
    EXPECT_EQ(b, bytes[1].mid(4096, 4096));
    QByteArray next(16, '\0');
    // The position of all ones means "go on at the file pointer". The batch left it at 100 + 1812
    // = 1912, so bytes passed over count as read.
    ASSERT_TRUE(files[0]->Read(~quint64(0), 16, next.data()));
    EXPECT_EQ(next, bytes[0].mid(1912, 16));

    QByteArray c(2048, '\0');
    const ReadPiece cPieces[] = {{c.data(), 2048}};
    // The first read is fine by itself; the second wants 2048 bytes of a file of 1024. One short
    // member is enough to make the answer false for both.
    const CPlatformFile::TogetherRead past[] = {{files[1].get(), 0, bPieces, 1}, {files[2].get(), 0, cPieces, 1}};
    EXPECT_FALSE(CPlatformFile::ReadTogether(past, 2)) << "the third file holds 1 KiB";
    // Pieces behind a passed-over gap are read apart from those before it;
    // their end past the file's fails the batch too.
    const ReadPiece gapped[] = {{c.data(), 512}, {nullptr, 256}, {c.data() + 512, 512}};
    // The first piece ends at 512, well inside the file. The last begins at 512 + 256 = 768, where
    // only 256 of its 512 bytes are left, so a check of the first stretch alone would miss the
    // short read.
    const CPlatformFile::TogetherRead behindGap[] = {{files[2].get(), 0, gapped, 3}};
    EXPECT_FALSE(CPlatformFile::ReadTogether(behindGap, 1)) << "768 + 512 bytes of a 1 KiB file";
    EXPECT_TRUE(log.platform.isEmpty());
    // The last error stays 0 as well: a failed batch leaves no trace on the file, neither as an
    // event nor as a code.
    EXPECT_EQ(files[2]->GetLastError(), 0);

    // The path exists and the other file of the batch is open, yet the answer is false.
    // ReadTogether does not open files on demand, as Read and ReadPieces do.
    std::unique_ptr<CPlatformFile> closed(new CPlatformFile(root.get(), Path("f0.bin"), PlatformFileFile));
    const CPlatformFile::TogetherRead notOpen[] = {{files[0].get(), 0, bPieces, 1}, {closed.get(), 0, bPieces, 1}};
    EXPECT_FALSE(CPlatformFile::ReadTogether(notOpen, 2)) << "a file not open yet is opened the ordinary way";
}

// Each step builds on the size the one before left: 4096 bytes, 4100 after the tail, 3000 after
// the cut, then no file at all. Moving a step changes the numbers expected after it.
TEST_F(LinuxFileBackendTest, ImageFileRoundTrip)
{
    ASSERT_TRUE(dir.isValid());
    const QString path = Path("image.bin");
    CPlatformFile file(root.get(), path, PlatformFileFile);
    ASSERT_TRUE(file.Create());
    QByteArray block(4096, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i % 251);
    ASSERT_TRUE(file.Write(0, 4096, block.constData()));
    // Written at the file pointer, which the first write left at 4096, so the four bytes end at
    // 4100.
    ASSERT_TRUE(file.Write(~quint64(0), 4, "tail"));
    quint64 size = 0;
    ASSERT_TRUE(file.GetSize(&size));
    EXPECT_EQ(size, 4100u);

    QByteArray back(512, '\0');
    ASSERT_TRUE(file.Read(1000, 512, back.data()));
    EXPECT_EQ(back, block.mid(1000, 512));
    ASSERT_TRUE(file.Read(~quint64(0), 512, back.data())) << "continues behind the last read";
    EXPECT_EQ(back, block.mid(1512, 512));

    // Cut to 3000 bytes, the file has 100 left from 2900 on. A read of 512 there is a failure with
    // the end-of-file code, not a success with fewer bytes, and it sends exactly one event
    // carrying the position asked for.
    ASSERT_TRUE(file.SetSize(3000));
    ASSERT_TRUE(file.GetSize(&size));
    EXPECT_EQ(size, 3000u);
    log.Clear();
    EXPECT_FALSE(file.Read(2900, 512, back.data()));
    EXPECT_EQ(file.GetLastError(), int(ErrorHandleEof));
    ASSERT_EQ(log.platform.size(), 1);
    EXPECT_EQ(log.platform[0].operation, 21);
    EXPECT_EQ(log.platform[0].position, 2900u);

    // Close(false) keeps the file on disk at its cut size; Close(true) further down deletes it as
    // it closes.
    ASSERT_TRUE(file.Close(false));
    EXPECT_EQ(QFileInfo(path).size(), 3000);
    ASSERT_TRUE(file.Open(true));
    EXPECT_TRUE(file.IsWritable());
    ASSERT_TRUE(file.Close(true));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(log.debug.last(), "3 Close: " + path);

    // Open does not bring the deleted file back; only Create made it in the first place.
    log.Clear();
    EXPECT_FALSE(file.Open(true));
    EXPECT_EQ(file.GetLastError(), int(ErrorFileNotFound));
    ASSERT_EQ(log.platform.size(), 1);
    EXPECT_EQ(log.platform[0].operation, 18);
}

// One read into several buffers (preadv): each piece gets its bytes in turn,
// a piece without a buffer passes its bytes over, and a read past the end is
// a short transfer like any other.
TEST_F(LinuxFileBackendTest, ReadPiecesFillEachPieceInTurn)
{
    ASSERT_TRUE(dir.isValid());
    QByteArray block(8192, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i % 253);
    ASSERT_TRUE(WriteText(Path("pieces.bin"), block));
    CPlatformFile file(root.get(), Path("pieces.bin"), PlatformFileFile);
    // Both buffers start as 'x' throughout, so a piece left unfilled cannot pass for file data.
    QByteArray a(300, 'x'), b(5000, 'x');
    const ReadPiece pieces[] = {{a.data(), 300}, {nullptr, 200}, {b.data(), 5000}};
    // The file was never opened: ReadPieces does that itself. From 100 on, a takes 100 to 399, 400
    // to 599 are passed over, and b takes 600 to 5599.
    ASSERT_TRUE(file.ReadPieces(100, pieces, 3));
    EXPECT_EQ(a, block.mid(100, 300));
    EXPECT_EQ(b, block.mid(600, 5000));

    log.Clear();
    // 3000 + 5500 = 8500 lies past the 8192 bytes of the file.
    EXPECT_FALSE(file.ReadPieces(3000, pieces, 3)) << "5500 bytes from 3000 pass the end";
    EXPECT_EQ(file.GetLastError(), int(ErrorHandleEof));
    ASSERT_EQ(log.platform.size(), 1);
    // The length reported spans the whole read, gap included: 300 + 200 + 5000, not the 5300 bytes
    // that have a buffer.
    EXPECT_EQ(log.platform[0].length, 5500u);
    file.Close(false);
}

// Where a sparse file's data lies: an offset in data is its own answer, one
// in a hole the start of the next data, one in the hole at the end the file's
// size. A disk is no file: its answer is always the offset.
TEST_F(LinuxFileBackendTest, NextDataSkipsTheHolesOfASparseFile)
{
    ASSERT_TRUE(dir.isValid());
    const QString path = Path(QStringLiteral("sparse.bin"));
    {
        // Lays out 4 KiB of data at 0, a hole up to 1 MiB, 4 KiB of data there, and a hole up to
        // the end at 2 MiB. The braces close the file, so that everything is handed to the system
        // before stat looks at it.
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(QByteArray(4096, 'a')), 4096);
        ASSERT_TRUE(out.seek(1 << 20));
        ASSERT_EQ(out.write(QByteArray(4096, 'b')), 4096);
        ASSERT_TRUE(out.resize(2 << 20));
    }
    // st_blocks counts units of 512 bytes whatever the file system's block size is. When they add
    // up to the full 2 MiB, the holes were filled with real blocks and there is nothing to skip.
    struct stat info;
    ASSERT_EQ(stat(path.toLocal8Bit().constData(), &info), 0);
    if (quint64(info.st_blocks) * 512 >= quint64(2 << 20))
        GTEST_SKIP() << "the file system of " << dir.path().toStdString() << " keeps no holes";
    CPlatformFile file(root.get(), path, PlatformFileFile);
    ASSERT_TRUE(file.Open(true));
    EXPECT_EQ(file.NextData(0), 0u);
    EXPECT_EQ(file.NextData(100), 100u);
    // 8192 lies in the first hole, so the answer is the start of the second stretch at 1 MiB.
    // Behind that stretch only the hole at the end is left, and the answer is the size, 2 MiB.
    EXPECT_EQ(file.NextData(8192), quint64(1 << 20));
    EXPECT_EQ(file.NextData((1 << 20) + 4096), quint64(2 << 20));
    // An offset past the end, 3 MiB in a file of 2 MiB, comes back unchanged; the answer never
    // lies before the offset asked for.
    EXPECT_EQ(file.NextData(quint64(3) << 20), quint64(3) << 20);
    file.Close(false);
    EXPECT_EQ(file.NextData(8192), 8192u) << "a closed file tells nothing";
}

TEST_F(LinuxFileBackendTest, ReadOnlyFileFallsBack)
{
    // Root may write a file whatever its permission bits say, so the open for writing would
    // succeed and the fallback would never run.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    const QString path = Path("ro.bin");
    ASSERT_TRUE(WriteText(path, QByteArray(1024, 'r')));
    QFile::setPermissions(path, QFile::ReadOwner);
    CPlatformFile file(root.get(), path, PlatformFileFile);
    // The open succeeds although writing is not permitted, and only IsWritable tells the
    // difference. A caller that means to write has to ask it, or gets "access denied" at the first
    // Write.
    ASSERT_TRUE(file.Open(true));
    EXPECT_FALSE(file.IsWritable());
    EXPECT_FALSE(file.Write(0, 4, "abcd"));
    EXPECT_EQ(file.GetLastError(), int(ErrorAccessDenied));
    file.Close(false);
}

TEST_F(LinuxFileBackendTest, LogicalDeviceNamesAreMapped)
{
    const QString image = Path("disk.img");
    ASSERT_TRUE(WriteText(image, QByteArray(8192, 'd')));
    // This is the backend of the whole process, so the mapping made here would outlive the test;
    // it is taken away again below.
    IFileBackend* backend = GetFileBackend();
    const QString name = QStringLiteral("\\\\.\\PhysicalDrive77");
    backend->MapDeviceName(name, image);

    CPlatformFile disk(root.get(), name, PlatformFileDevice);
    char sector[512];
    // No Open comes before this: the first Read opens the device on demand, through the mapped
    // name.
    ASSERT_TRUE(disk.Read(512, 512, sector));
    EXPECT_EQ(sector[0], 'd');
    ASSERT_TRUE(disk.Write(0, 3, "MBR"));
    EXPECT_TRUE(disk.IsWritable());
    // An image is no disk: it has no layout to re-read or to list.
    EXPECT_FALSE(disk.UpdateProperties());
    EXPECT_EQ(disk.GetLastError(), int(ErrorInvalidFunction));
    QVector<qint64> offsets;
    // The failed UpdateProperties may have logged an event of its own; clearing it lets the count
    // of one below belong to GetPartitionOffsets.
    log.Clear();
    EXPECT_FALSE(disk.GetPartitionOffsets(&offsets));
    ASSERT_EQ(log.platform.size(), 1);
    EXPECT_EQ(log.platform[0].operation, 6);
    ASSERT_TRUE(disk.Close(false));

    // Mapping the name to no path removes it. The image file still exists, yet the name now fails
    // like one never mapped.
    backend->MapDeviceName(name, QString());
    EXPECT_FALSE(disk.Open(false));
    EXPECT_EQ(disk.GetLastError(), int(ErrorFileNotFound));
    CPlatformFile optical(root.get(), QStringLiteral("\\\\.\\CDRom42"), PlatformFileDevice);
    EXPECT_FALSE(optical.Open(false));
    EXPECT_EQ(optical.GetLastError(), int(ErrorFileNotFound));

    // Read past the backend, the image shows the three bytes written and then the old 'd': the
    // write went to the mapped file and touched nothing behind its length.
    QFile check(image);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.read(4), QByteArray("MBRd"));
}

// The calls follow the order used on a real volume: lock, write, dismount, unlock. LockVolume
// opens the volume itself, and UnlockVolume leaves it closed.
TEST_F(LinuxFileBackendTest, VolumeOverImageLocksAndUnlocks)
{
    const QString image = Path("volume.img");
    ASSERT_TRUE(WriteText(image, QByteArray(4096, 'v')));
    CPlatformFile volume(root.get(), image, PlatformFileVolume);
    ASSERT_TRUE(volume.LockVolume());
    ASSERT_TRUE(volume.Write(0, 2, "ok"));
    ASSERT_TRUE(volume.DismountVolume(false));
    ASSERT_TRUE(volume.UnlockVolume());
    EXPECT_FALSE(volume.IsOpen());

    // A folder is no volume unless a mount serves it.
    CPlatformFile folder(root.get(), dir.path(), PlatformFileVolume);
    EXPECT_FALSE(folder.Open(false));
    EXPECT_EQ(folder.GetLastError(), int(ErrorFileNotFound));
    // The same folder gives another code when opened as a file. As a volume it is looked up among
    // the mounts and not found; as a file it is there but refused.
    CPlatformFile file(root.get(), dir.path(), PlatformFileFile);
    EXPECT_FALSE(file.Open(false));
    EXPECT_EQ(file.GetLastError(), int(ErrorAccessDenied));
}

// A named pipe where a file is expected is refused at once, before
// anything reads it or waits on it, for reading, writing and creation alike,
// and the reason names it as no file or disk; the pipe stays as it was.
TEST_F(LinuxFileBackendTest, ANamedPipeIsRefusedWithoutWaiting)
{
    const QString path = Path("pipe");
    TestUtil::NamedPipe pipe(path);
    ASSERT_TRUE(pipe.made);
    // The kinds and directions are tried one by one because each could reach the pipe by another
    // way; creation in particular must not replace or truncate what stands at the path.
    const struct {
        const char* name;
        PlatformFileKind kind;
        bool readOnly;
        bool create;
    } cases[] = {
        {"file, reading", PlatformFileFile, true, false},
        {"file, writing", PlatformFileFile, false, false},
        {"file, created over it", PlatformFileFile, false, true},
        {"volume, reading", PlatformFileVolume, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPlatformFile file(root.get(), path, c.kind);
        file.SetWritable(!c.readOnly);
        log.Clear();
        // A plain blocking open of a pipe for reading waits until somebody opens it for writing.
        // If the refusal came after such an open, the test would hang here rather than fail.
        EXPECT_FALSE(c.create ? file.Create() : file.Open(true));
        EXPECT_EQ(file.GetLastError(), int(ErrorNotSupported));
        // ASSERT and not EXPECT, since last() on an empty list is not allowed.
        ASSERT_FALSE(log.platform.isEmpty());
        EXPECT_EQ(log.platform.last().reason, path + " is not a file or a disk");
    }
    EXPECT_FALSE(pipe.WaitedOn());
    EXPECT_TRUE(pipe.StillAPipe());
}

// An image file counts as mounted while a loop device serves it (named by
// any path to the same file) and a file system of that loop device, or of a
// partition on it, is mounted, and while a file system in user space is
// mounted straight from it.
TEST_F(LinuxFileBackendTest, ImageFileMountedThroughALoopDeviceIsBusy)
{
    const QString image = Path("disk.img");
    const QString other = Path("other.img");
    ASSERT_TRUE(WriteText(image, QByteArray(4096, 'd')));
    ASSERT_TRUE(WriteText(other, QByteArray(4096, 'o')));
    ASSERT_TRUE(QFile::link(image, Path("link.img")));
    const QString block = Path("sys/block");
    // loop0 serves the image and loop1 the other file, while loop2 has a backing_file that names
    // nothing and must match no path.
    const struct {
        const char* name;
        const char* dev;
        QString backing;
    } loops[] = {{"loop0", "7:0\n", image + "\n"}, {"loop1", "7:1\n", other + "\n"}, {"loop2", "7:2\n", QString()}};
    for (const auto& loop : loops) {
        const QString dir = block + "/" + loop.name;
        ASSERT_TRUE(QDir().mkpath(dir + "/loop"));
        ASSERT_TRUE(WriteText(dir + "/dev", loop.dev));
        ASSERT_TRUE(WriteText(dir + "/loop/backing_file", QFile::encodeName(loop.backing)));
    }
    // The partition is a folder inside its loop device's folder and has a number of its own,
    // 259:4, which shares nothing with 7:0. Only the nesting ties it to the image.
    ASSERT_TRUE(QDir().mkpath(block + "/loop0/loop0p1"));
    ASSERT_TRUE(WriteText(block + "/loop0/loop0p1/partition", "1\n"));
    ASSERT_TRUE(WriteText(block + "/loop0/loop0p1/dev", "259:4\n"));

    const QByteArray proc = "22 1 0:21 / /proc rw shared:12 - proc proc rw\n";
    // Most cases add one mount to the same harmless proc line. The btrfs one has the number 0:55,
    // which belongs to no block device, so only its source /dev/loop0 gives it away. Pairs with
    // the other file check that the match is on the image and not on loop devices or fuse mounts
    // in general. A path that does not exist answers 0, not an error.
    const struct {
        const char* what;
        QByteArray mounts;
        QString path;
        int error;
    } cases[] = {
        {"nothing of the loop device mounted", proc, image, 0},
        {"the loop device mounted", proc + "60 1 7:0 / /mnt/a rw - vfat /dev/loop0 rw\n", image, ErrorBusy},
        {"a partition on it mounted", proc + "61 1 259:4 / /mnt/b rw - ext4 /dev/loop0p1 rw\n", image, ErrorBusy},
        {"named by its source only", proc + "62 1 0:55 / /mnt/c rw - btrfs /dev/loop0 rw\n", image, ErrorBusy},
        {"the file through a link", proc + "60 1 7:0 / /mnt/a rw - vfat /dev/loop0 rw\n", Path("link.img"), ErrorBusy},
        {"another file's loop device mounted", proc + "63 1 7:1 / /mnt/d rw - vfat /dev/loop1 rw\n", image, 0},
        {"a file system in user space straight from it",
         proc + "64 1 0:60 / /mnt/e rw - fuse " + QFile::encodeName(image) + " rw\n", Path("link.img"), ErrorBusy},
        {"one straight from another file", proc + "64 1 0:60 / /mnt/e rw - fuse " + QFile::encodeName(other) + " rw\n",
         image, 0},
        {"a file that is not there", proc + "60 1 7:0 / /mnt/a rw - vfat /dev/loop0 rw\n", Path("gone.img"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteText(Path("mountinfo"), c.mounts));
        // A new backend for each case, so nothing read from the previous mount table can influence
        // this one.
        LinuxFileBackend backend(Path("sys"), Path("mountinfo"));
        EXPECT_EQ(backend.LoopMountOf(c.path), c.error);
        // The reason is compared only where a failure is expected; it is the system's text for
        // EBUSY although no system call returned that.
        if (c.error) {
            EXPECT_EQ(backend.LastFailure().reason, SystemReason(EBUSY));
        }
    }
}

TEST_F(LinuxFileBackendTest, MountPointResolvesToItsDevice)
{
    const QString mountInfo = Path("mountinfo");
    const QString mountPoint = Path("mnt point");
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    // mountinfo writes a space within a path as \040, because spaces separate its fields. The
    // folder has one in its name, so the lookup succeeds only if the parser turns the escape back.
    QByteArray escaped = QFile::encodeName(mountPoint);
    escaped.replace(" ", "\\040");
    ASSERT_TRUE(WriteText(mountInfo, "22 1 0:21 / /proc rw shared:12 - proc proc rw\n"
                                     "40 1 8:17 / " + escaped + " rw,relatime shared:1 - ext4 /dev/sdb1 rw\n"));
    LinuxFileBackend backend(Path("sys"), mountInfo);
    QString target;
    // The trailing slash is not in the table; the lookup has to ignore it.
    EXPECT_EQ(backend.Resolve(mountPoint + "/", PlatformFileVolume, &target), 0);
    EXPECT_EQ(target, QStringLiteral("/dev/sdb1"));
    EXPECT_EQ(backend.Resolve(dir.path(), PlatformFileVolume, &target), int(ErrorFileNotFound));
    EXPECT_EQ(backend.Resolve(mountPoint, PlatformFileFile, &target), 0);
    EXPECT_EQ(target, mountPoint) << "only volumes are served by their device";
    EXPECT_EQ(backend.Resolve(QStringLiteral("\\\\.\\PhysicalDrive0"), PlatformFileDevice, &target),
              int(ErrorFileNotFound));
    // Mapped in capitals and asked for in mixed case: logical names are compared without regard to
    // case. Just before, the same name had no node and was not found.
    backend.MapDeviceName(QStringLiteral("\\\\.\\PHYSICALDRIVE0"), QStringLiteral("/dev/sda"));
    EXPECT_EQ(backend.Resolve(QStringLiteral("\\\\.\\PhysicalDrive0"), PlatformFileDevice, &target), 0);
    EXPECT_EQ(target, QStringLiteral("/dev/sda"));
}

// A failed open names the node the system was asked for, which a mount point
// or a logical name only stands for, and the system's own reason: several
// reasons share one code (a folder opened as a file answers "access denied").
TEST_F(LinuxFileBackendTest, FailedOpensNameTheNodeAndTheSystemsReason)
{
    const QString mountInfo = Path("mountinfo");
    const QString mountPoint = Path("mnt");
    // The mount table names this device as the source but no such node exists, so resolving works
    // and the open itself is what fails.
    const QString gone = QStringLiteral("/dev/toolkit-test-no-such-node");
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    ASSERT_TRUE(WriteText(mountInfo, "40 1 8:17 / " + QFile::encodeName(mountPoint) + " rw - ext4 " +
                                         QFile::encodeName(gone) + " rw\n"));
    ASSERT_TRUE(WriteText(Path("file.bin"), "data"));
    LinuxFileBackend backend(Path("sys"), mountInfo);
    IFileBackend* previous = SetFileBackend(&backend);
    // Runs also when an ASSERT leaves the test early. Declared after backend, it is destroyed
    // first, so the process-wide pointer is put back before the object it points to goes away.
    const auto restore = qScopeGuard([previous] { SetFileBackend(previous); });
    const QString logical = QStringLiteral("\\\\.\\PhysicalDrive77");
    backend.MapDeviceName(logical, Path("missing.img"));

    struct Case {
        QString path;
        PlatformFileKind kind;
        QString node;
        int error;
        int errnoValue;
    };
    // The folder opened as a file gives EISDIR, which maps to the same code as a refused
    // permission. The last path goes through file.bin as if it were a folder, so the system
    // answers ENOTDIR rather than ENOENT.
    const Case cases[] = {
        {mountPoint, PlatformFileVolume, gone, ErrorFileNotFound, ENOENT},
        {logical, PlatformFileDevice, Path("missing.img"), ErrorFileNotFound, ENOENT},
        {dir.path(), PlatformFileFile, dir.path(), ErrorAccessDenied, EISDIR},
        {Path("file.bin/inside"), PlatformFileFile, Path("file.bin/inside"), ErrorPathNotFound, ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        log.Clear();
        CPlatformFile file(root.get(), c.path, c.kind);
        EXPECT_FALSE(file.Open(true));
        ASSERT_EQ(log.platform.size(), 1);
        const PlatformEvent& e = log.platform[0];
        EXPECT_EQ(e.operation, 18);
        EXPECT_EQ(e.error, c.error);
        // The path stays as the caller gave it, and the node is what it resolved to. For the mount
        // point the two differ; for the plain paths they are equal.
        EXPECT_EQ(e.path, c.path);
        EXPECT_EQ(e.node.toStdString(), c.node.toStdString());
        EXPECT_EQ(e.reason.toStdString(), strerror(c.errnoValue));
        EXPECT_EQ(e.systemErrno, c.errnoValue) << "the errno itself, not only the code it maps to";
    }
    // A name nothing stands for reaches no node, and the system said nothing.
    log.Clear();
    CPlatformFile unknown(root.get(), QStringLiteral("\\\\.\\CDRom42"), PlatformFileDevice);
    EXPECT_FALSE(unknown.Open(true));
    ASSERT_EQ(log.platform.size(), 1);
    EXPECT_EQ(log.platform[0].error, int(ErrorFileNotFound));
    EXPECT_TRUE(log.platform[0].node.isEmpty());
    EXPECT_TRUE(log.platform[0].reason.isEmpty());
    EXPECT_EQ(log.platform[0].systemErrno, 0);
}

TEST(MountTableTest, ParsesFieldsEscapesAndSkipsJunk)
{
    // Two of the four lines survive: one has too few fields and one has a major number that is no
    // number. \040 is octal for 32, a space, while \777 would be 511 and does not fit a byte. The
    // first line also has an optional field before the lone dash, the others none, so type and
    // source must be found from the dash and not by counting.
    const QVector<MountEntry> entries = ParseMountInfo(
        "36 35 98:0 /mnt1 /mnt/a\\040b rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
        "garbage line\n"
        "37 35 8:1 / /boot\\777 rw - vfat /dev/sda1 rw\n"
        "38 35 x:1 / /bad rw - vfat /dev/sda2 rw\n");
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].major, 98u);
    EXPECT_EQ(entries[0].minor, 0u);
    EXPECT_EQ(entries[0].mountPoint, QStringLiteral("/mnt/a b"));
    EXPECT_EQ(entries[0].fsType, QStringLiteral("ext3"));
    EXPECT_EQ(entries[0].source, QStringLiteral("/dev/root"));
    // Above 255 it is no escape: the text stays as it is.
    EXPECT_EQ(entries[1].mountPoint, QStringLiteral("/boot\\777"));
    EXPECT_EQ(entries[1].source, QStringLiteral("/dev/sda1"));
}

// The mount that holds a path, walked down from the root mount: a mount on
// a shorter folder hides one made earlier on a deeper folder, a mount made on
// the same folder hides the one below it, and a folder beside a mount point
// whose name only begins alike is not in it.
TEST(MountTableTest, TheMountHoldingAPathIsTheOneThatHidesTheOthers)
{
    const QVector<MountEntry> mounts = ParseMountInfo(
        "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "21 20 8:17 / /mnt/x/y rw - ext4 /dev/sdb1 rw\n"
        "22 20 8:33 / /mnt/x rw - ext4 /dev/sdc1 rw\n"
        "23 20 0:40 /@home /home rw - btrfs /dev/sdd1 rw\n"
        "24 23 0:40 /@home/kept /home/user/kept rw - btrfs /dev/sdd1 rw\n"
        "25 20 8:49 / /media/stick rw - vfat /dev/sde1 rw\n"
        "26 25 8:65 / /media/stick rw - vfat /dev/sdf1 rw\n");
    // The cases below give positions in this list, not mount ids: 2 is the mount with id 22. The
    // count is asserted first, because a dropped line would shift them all.
    ASSERT_EQ(mounts.size(), 7);
    EXPECT_EQ(mounts[4].root, QStringLiteral("/@home/kept"));
    EXPECT_EQ(mounts[4].parentId, 23u);
    // For /media/stick/a the walk goes from the root mount to id 25 and on to id 26, whose parent
    // is 25 and which sits on the same folder, so the answer is position 6.
    const struct {
        const char* path;
        int mount;
    } cases[] = {
        {"/", 0},
        {"/etc/fstab", 0},
        {"/mnt/x/y/out", 2},  // sdb1's mount point lies in the root's folder that sdc1 hides
        {"/mnt/x", 2},
        {"/mnt/xy", 0},
        {"/home/user/out", 3},
        {"/home/user/kept/out", 4},
        {"/home/user/kept2", 3},
        {"/media/stick/a", 6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MountHolding(mounts, QString::fromLatin1(c.path)), c.mount) << c.path;
    // An empty table answers -1, which is no valid position; a caller has to test for it before
    // indexing.
    EXPECT_EQ(MountHolding({}, QStringLiteral("/")), -1);
    // Without a root in the table nothing holds the path.
    EXPECT_EQ(MountHolding(mounts.mid(1), QStringLiteral("/mnt/x/y")), -1);
}

TEST(SysfsLayoutTest, ReadsPartitionsOfADisk)
{
    QTemporaryDir sys;
    const QString disk = sys.filePath("dev/block/8:0");
    // The queue folder gets neither a partition nor a start file. Such folders lie beside the
    // partitions in sysfs and must not be counted as entries.
    const struct {
        const char* name;
        const char* number;
        const char* start;
    } parts[] = {{"sda1", "1\n", "2048\n"}, {"sda2", "2\n", "1050624\n"}, {"queue", nullptr, nullptr}};
    for (const auto& p : parts) {
        ASSERT_TRUE(QDir().mkpath(disk + "/" + p.name));
        if (p.number) {
            ASSERT_TRUE(WriteText(disk + "/" + p.name + "/partition", p.number));
            ASSERT_TRUE(WriteText(disk + "/" + p.name + "/start", p.start));
        }
    }
    QVector<LayoutEntry> entries;
    // With room for one entry and two partitions present, the call fails instead of handing back a
    // shortened list; room for exactly two is enough.
    EXPECT_EQ(ReadSysfsLayout(sys.path(), 8, 0, 1, &entries), int(ErrorInsufficientBuffer));
    ASSERT_EQ(ReadSysfsLayout(sys.path(), 8, 0, 2, &entries), 0);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].number, 1u);
    // sysfs gives starts in units of 512 bytes and the entries hold bytes: 2048 becomes 1048576.
    EXPECT_EQ(entries[0].offset, 2048 * 512);
    EXPECT_EQ(entries[1].offset, qint64(1050624) * 512);
    // No folder exists for 8:16, and that is an error of its own, not an empty layout.
    EXPECT_EQ(ReadSysfsLayout(sys.path(), 8, 16, 4, &entries), int(ErrorDevNotExist));
}

TEST(ErrnoTableTest, KeepsTheKernelsCodes)
{
    // Several errno values share a code: EACCES and EPERM both give 5, ENODEV and ENXIO both 55.
    // The mapping cannot be turned round, so whoever needs the exact cause has to keep the errno
    // beside the code.
    const struct {
        int errnoValue;
        int code;
    } cases[] = {{0, 0},        {ENOENT, 2},   {ENOTDIR, 3},  {EACCES, 5},   {EPERM, 5},
                 {EROFS, 19},   {ENOMEDIUM, 21}, {ENODEV, 55}, {ENXIO, 55},  {EINVAL, 87},
                 {ENOSPC, 112}, {EEXIST, 183}, {EBUSY, 170},  {EIO, 1117},   {EOPNOTSUPP, 50}};
    for (const auto& c : cases)
        EXPECT_EQ(Win32ErrorFromErrno(c.errnoValue), c.code) << c.errnoValue;
}

} // namespace

/*
 * Builds a partitioned disk image from a generated source tree and offers helpers to find, load
 * and list the nodes read from it. TreeImage::get() runs the build on first use; a lock file and a
 * stamp in the build folder let separate test processes share one result. Each volume is made in a
 * file of its own, loses two files, and is then copied to its partition's place on the disk. A
 * test mounts the resulting path, picks a partition by its start sector, has its drive populated
 * and then walks or searches the items.
 */
#pragma once

// A disk image with FAT32, NTFS, ext4 and exFAT partitions holding a small tree of
// files, some of them deleted, built once per test run with the systems'
// own tools, and walks over the node tree below a disk.

#include "GenericError.h"
#include "NodeDevice.h"
#include "NodeDrive.h"
#include "NodeFile.h"
#include "NodeFolder.h"
#include "NodePartition.h"
#include "NodeTestSupport.h"
#include "Population.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLockFile>

#include <functional>

// The tools that build the tree image; a test skips (fails under CI) without them.
#define NODE_TREE_REQUIRE_TOOLS()                          \
    do {                                                   \
        TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");           \
        TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools");   \
        TOOLKIT_REQUIRE_TOOL("mcopy", "mtools");           \
        TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");         \
        TOOLKIT_REQUIRE_TOOL("ntfscp", "ntfs-3g");         \
        TOOLKIT_REQUIRE_TOOL("cc", "gcc");                 \
        TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");    \
        TOOLKIT_REQUIRE_TOOL("debugfs", "e2fsprogs");      \
    } while (0)

namespace NodeTest {

// The error a call throws; type -1 and "no error" when it throws none.
inline GenericError errorOf(const std::function<void()>& call)
{
    // Only a GenericError is turned into a result; an exception of another type passes through to
    // the caller.
    try {
        call();
    } catch (const GenericError& error) {
        return error;
    }
    return GenericError(QStringLiteral("no error"), -1);
}

struct TreeImage {
    // Starts and sizes count 512-byte sectors. The partitions follow each other without gaps, 2048
    // + 81920 = 83968 and so on, and the last one ends at 149504 + 14336 = 163840, exactly 80 MiB.
    // Growing one therefore means moving those behind it and enlarging DiskBytes.
    static constexpr quint64 FatStart = 2048, FatSectors = 81920;       // 40 MiB
    static constexpr quint64 NtfsStart = 83968, NtfsSectors = 32768;    // 16 MiB
    static constexpr quint64 ExtStart = 116736, ExtSectors = 32768;     // 16 MiB
    static constexpr quint64 ExfatStart = 149504, ExfatSectors = 14336; // 7 MiB
    static constexpr quint64 DiskBytes = 80ull << 20;

    QString path;     // empty when a tool failed
    // Still holds the files that were deleted from the volumes, so a comparison with it must leave
    // those two out. Empty when path is.
    QString folder;   // the source tree copied into every volume

    static const TreeImage& get()
    {
        // Built on the first call and kept for the life of the process; a failed build is kept too
        // and not tried again.
        static TreeImage image = build();
        return image;
    }

private:
    static bool write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        // A short write counts as a failure. Empty bytes succeed, as 0 == 0, and leave an empty
        // file behind.
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    static bool ok(const QString& program, const QStringList& arguments, const QByteArray& input = QByteArray())
    {
        QProcess process;
        process.start(program, arguments);
        process.write(input);
        process.closeWriteChannel();
        // A program that could not be started ends up here as well, because waitForFinished then
        // returns false. Closing the input above lets a tool that reads it, such as sfdisk, see
        // the end.
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            ADD_FAILURE() << program.toStdString() << ": " << process.readAllStandardError().toStdString();
            return false;
        }
        return true;
    }
    // With 512-byte blocks the seek value is the start sector itself. notrunc keeps the rest of
    // the disk, and sparse skips blocks of zeros, which is right only because the disk file is all
    // zeros at that place beforehand.
    static bool place(const QString& volume, const QString& disk, quint64 sector)
    {
        return ok(QStringLiteral("dd"), {QStringLiteral("if=") + volume, QStringLiteral("of=") + disk,
                                         QStringLiteral("bs=512"), QStringLiteral("seek=%1").arg(sector),
                                         QStringLiteral("conv=notrunc,sparse"), QStringLiteral("status=none")});
    }
    static TreeImage build();
};

// Every source file; "docs/gone.txt" and "old.bin" are deleted after copying.
inline TreeImage TreeImage::build()
{
    // Built once per build folder; every test runs in a process of its own.
    // Raise the version when the contents change.
    const QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/node-tree-fixture"));
    // The folder must exist before the lock file can be created in it.
    QDir().mkpath(dir.path());
    // Held until the function returns. Other test processes wait here and then normally find the
    // stamp.
    QLockFile lock(dir.filePath(QStringLiteral(".lock")));
    // Zero switches off expiry by age; with Qt's default a waiting process could take over the
    // lock in the middle of a slow build.
    lock.setStaleLockTime(0);
    lock.lock();
    // Written last, so its presence means that the disk image is complete. A build that broke off
    // leaves no stamp and is done again from the start.
    const QString stamp = dir.filePath(QStringLiteral("built-3"));
    TreeImage image;
    const QString src = dir.filePath(QStringLiteral("src"));
    if (QFile::exists(stamp)) {
        image.path = dir.filePath(QStringLiteral("disk.img"));
        image.folder = src;
        return image;
    }
    // Leftovers of an earlier build would otherwise be copied into the volumes.
    QDir(src).removeRecursively();
    QDir().mkpath(src + QStringLiteral("/docs/deep"));
    QDir().mkpath(src + QStringLiteral("/pics"));
    QDir().mkpath(src + QStringLiteral("/empty"));
    QImage picture(7, 5, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The &= does not short-circuit, so all the files are attempted and a single check follows.
    bool good = picture.save(src + QStringLiteral("/pics/red.png"));
    good &= write(src + QStringLiteral("/readme.txt"), "Hello from the tree.\nSecond line.\n");
    good &= write(src + QStringLiteral("/ten.bin"), QByteArray("0123456789"));
    QByteArray thousand(1000, '\0');
    // Repeats A to Z, so a wrong offset shows in the content: byte 25 is 'Z', byte 26 is 'A'
    // again, and the last, 999, is 'L'.
    for (int i = 0; i < thousand.size(); ++i)
        thousand[i] = char('A' + i % 26);
    good &= write(src + QStringLiteral("/docs/thousand.txt"), thousand);
    good &= write(src + QStringLiteral("/docs/deep/note.txt"), "deep\n");
    good &= write(src + QStringLiteral("/docs/gone.txt"), "this one goes\n");
    good &= write(src + QStringLiteral("/old.bin"), QByteArray(3000, 'x'));
    good &= write(src + QStringLiteral("/empty.dat"), QByteArray());
    if (!good)
        return image;

    const QString disk = dir.filePath(QStringLiteral("disk.img"));
    {
        // Opening truncates an older disk and resize fills it with zeros, which the sparse copy in
        // place() relies on. The block closes the file before sfdisk opens it.
        QFile file(disk);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(DiskBytes)))
            return image;
    }
    // NTFS and exFAT share type 7, so the partition type alone does not tell these two volumes
    // apart.
    const QString table = QStringLiteral("label: dos\nstart=%1, size=%2, type=c\nstart=%3, size=%4, type=7\n"
                                         "start=%5, size=%6, type=83\nstart=%7, size=%8, type=7\n")
                              .arg(FatStart).arg(FatSectors).arg(NtfsStart).arg(NtfsSectors).arg(ExtStart)
                              .arg(ExtSectors).arg(ExfatStart).arg(ExfatSectors);
    if (!ok(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), disk}, table.toLatin1()))
        return image;

    // FAT32
    const QString fat = dir.filePath(QStringLiteral("fat.img"));
    // With -C mkfs.vfat creates the file itself, so one left by a broken build has to go first.
    QFile::remove(fat);
    // The size is in 1 KiB blocks, hence half the sectors: 81920 / 2 = 40960. Clusters of one
    // sector give some 80,000 of them, above the 65,525 that FAT32 needs at least.
    good = ok(QStringLiteral("mkfs.vfat"), {QStringLiteral("-C"), QStringLiteral("-F"), QStringLiteral("32"),
                                            QStringLiteral("-S"), QStringLiteral("512"), QStringLiteral("-s"),
                                            QStringLiteral("1"), QStringLiteral("-i"), QStringLiteral("1234ABCD"),
                                            QStringLiteral("-n"), QStringLiteral("TREEFAT"), fat,
                                            QString::number(FatSectors / 2)}) &&
           ok(QStringLiteral("mcopy"), {QStringLiteral("-s"), QStringLiteral("-i"), fat, src + QStringLiteral("/docs"),
                                        src + QStringLiteral("/pics"), src + QStringLiteral("/empty"),
                                        src + QStringLiteral("/readme.txt"), src + QStringLiteral("/ten.bin"),
                                        src + QStringLiteral("/old.bin"), src + QStringLiteral("/empty.dat"),
                                        QStringLiteral("::/")}) &&
           ok(QStringLiteral("mdel"), {QStringLiteral("-i"), fat, QStringLiteral("::/docs/gone.txt"),
                                       QStringLiteral("::/old.bin")});
    // NTFS: ntfscp writes files into existing folders only, and no shipped
    // tool deletes without a mount; the volume tests' libntfs-3g helper makes
    // the folders and deletes.
    const QString ntfs = dir.filePath(QStringLiteral("ntfs.img"));
    const QString helper = dir.filePath(QStringLiteral("ntfs_fixture_tool"));
    // Passes several operations to one run of the helper, separated by "--". They are listed so
    // that a parent folder comes before its child, docs before docs/deep.
    const auto change = [&](const QStringList& commands) {
        return ok(helper, QStringList{ntfs} + commands);
    };
    good = good &&
           ok(QStringLiteral("cc"), {QStringLiteral("-O1"), QStringLiteral("-DHAVE_STDARG_H"), QStringLiteral("-DHAVE_TIME_H"),
                                     QStringLiteral("-DHAVE_SYS_STAT_H"), QStringLiteral("-DHAVE_SYS_TYPES_H"),
                                     QStringLiteral("-DHAVE_STDINT_H"), QStringLiteral("-o"), helper,
                                     QStringLiteral(TEST_SOURCE_DIR "/fixtures/ntfs_fixture_tool.c"),
                                     QStringLiteral("-lntfs-3g")}) &&
           ok(QStringLiteral("truncate"), {QStringLiteral("-s"), QString::number(NtfsSectors * 512), ntfs}) &&
           ok(QStringLiteral("mkntfs"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-Q"),
                                         QStringLiteral("-L"), QStringLiteral("TREENTFS"), ntfs}) &&
           change({QStringLiteral("mkdir"), QStringLiteral("docs"), QStringLiteral("--"), QStringLiteral("mkdir"),
                   QStringLiteral("docs/deep"), QStringLiteral("--"), QStringLiteral("mkdir"), QStringLiteral("pics"),
                   QStringLiteral("--"), QStringLiteral("mkdir"), QStringLiteral("empty")});
    // After a failure the remaining copies are skipped, so one broken step is not reported again
    // for every file.
    for (const QString& name : {QStringLiteral("readme.txt"), QStringLiteral("ten.bin"), QStringLiteral("old.bin"),
                                QStringLiteral("empty.dat"), QStringLiteral("pics/red.png"),
                                QStringLiteral("docs/thousand.txt"), QStringLiteral("docs/gone.txt"),
                                QStringLiteral("docs/deep/note.txt")})
        good = good && ok(QStringLiteral("ntfscp"), {QStringLiteral("-q"), ntfs, src + QLatin1Char('/') + name, name});
    good = good && change({QStringLiteral("rm"), QStringLiteral("docs/gone.txt"), QStringLiteral("--"),
                           QStringLiteral("rm"), QStringLiteral("old.bin")});
    // ext4
    const QString ext = dir.filePath(QStringLiteral("ext.img"));
    // This size is in 1 KiB blocks too: 32768 / 2 = 16384, or 16 MiB. debugfs takes one request
    // per -R, hence a call for each deletion.
    good = good && ok(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-L"),
                                                    QStringLiteral("TREEEXT"), QStringLiteral("-d"), src, ext,
                                                    QString::number(ExtSectors / 2)}) &&
           ok(QStringLiteral("debugfs"), {QStringLiteral("-w"), QStringLiteral("-R"), QStringLiteral("rm /docs/gone.txt"), ext}) &&
           ok(QStringLiteral("debugfs"), {QStringLiteral("-w"), QStringLiteral("-R"), QStringLiteral("rm /old.bin"), ext});
    // exFAT: no shipped tool writes files without a mount; the tests' populator does.
    const QString exfat = dir.filePath(QStringLiteral("exfat.img"));
    // truncate would keep the content of an existing file, so a fresh one is needed to start from
    // zeros.
    QFile::remove(exfat);
    good = good && ok(QStringLiteral("truncate"), {QStringLiteral("-s"), QString::number(ExfatSectors * 512), exfat}) &&
           ok(QStringLiteral("mkfs.exfat"), {QStringLiteral("-L"), QStringLiteral("TREEEXFAT"), exfat}) &&
           ok(QStringLiteral("python3"), {QStringLiteral(TEST_SOURCE_DIR "/fixtures/exfat_populate.py"), exfat, src,
                                          QStringLiteral("--delete"), QStringLiteral("docs/gone.txt"),
                                          QStringLiteral("--delete"), QStringLiteral("old.bin")});
    // Each volume was made exactly as large as its partition, so no copy reaches into the next
    // one.
    good = good && place(fat, disk, FatStart) && place(ntfs, disk, NtfsStart) && place(ext, disk, ExtStart) &&
           place(exfat, disk, ExfatStart);
    // Runs after a failure as well. The source tree stays, because folder points to it, also in
    // later runs that find the stamp.
    for (const QString& volume : {fat, ntfs, ext, exfat, helper})
        QFile::remove(volume);
    // If the stamp cannot be written, path stays empty although the disk is finished.
    if (good && write(stamp, "1")) {
        image.path = disk;
        image.folder = src;
    }
    return image;
}

// One row of a listing: the path below the volume's root, and its kind.
struct TreeRow {
    QString path;
    bool folder = false;
    bool deleted = false;
    // Orders by path alone, while == compares the kind too. Two rows of one path, say a deleted
    // and a live file, are thus equivalent to a sort but can still be unequal.
    bool operator<(const TreeRow& other) const { return path < other.path; }
    bool operator==(const TreeRow& other) const
    {
        return path == other.path && folder == other.folder && deleted == other.deleted;
    }
};

// Appends to rows depth first, a folder before its content: "docs", then "docs/deep", then
// "docs/deep/note.txt". It neither clears nor sorts the list, and siblings keep the order of the
// node's items.
inline void walk(NodeCore* node, const QString& prefix, QVector<TreeRow>& rows)
{
    for (NodeCore* child : node->items().nodes) {
        // An empty prefix marks the volume's root, which keeps a leading slash out of the paths.
        const QString path = prefix.isEmpty() ? child->text(NodePropertyId::Title)
                                              : prefix + QLatin1Char('/') + child->text(NodePropertyId::Title);
        const bool folder = child->testAny(+NodeAttr::Folder);
        rows.append({path, folder, child->testAny(+NodeAttr::Deleted)});
        // The deleted flag plays no part here, so deleted folders are entered as well.
        if (folder)
            walk(child, path, rows);
    }
}

// The partition node that starts at the sector, searched below the device.
inline NodePartition* partitionAtSector(NodeDevice* device, quint64 sector)
{
    // Looks at direct children only and passes over those that are not partitions. Sector 116736,
    // for example, finds the ext4 one.
    for (NodeCore* child : device->children())
        if (auto* partition = dynamic_cast<NodePartition*>(child))
            if (partition->startSector() == sector)
                return partition;
    return nullptr;
}

// The drive of the partition with its whole folder tree read.
inline NodeDrive* populatedDrive(NodePartition* partition)
{
    // Accepts null, so the result of partitionAtSector can be passed straight in; a partition
    // without a drive gives null as well.
    NodeDrive* drive = partition ? partition->driveNode() : nullptr;
    // Waits for the reading to finish, so the items can be walked as soon as this returns.
    if (drive)
        Threads::NodeTagged::runAndWait(drive, true, false);
    return drive;
}

inline NodeCore* childNamed(NodeCore* node, const QString& name)
{
    // Compares whole titles with case and returns the first match, so of two items with one name
    // the later is never found. The node must not be null, and its items must have been read
    // already.
    for (NodeCore* child : node->items().nodes)
        if (child->text(NodePropertyId::Title) == name)
            return child;
    return nullptr;
}

}

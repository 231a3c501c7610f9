#pragma once

// A disk image for the browser model: a FAT32 volume (long names, a system
// file, deleted files) and an ext4 volume of the same tree, with unallocated
// space before, between and after them; built once per build folder with
// sfdisk, mkfs.vfat, mtools and mkfs.ext4. fls lists a folder of it.

#include "../nodes/NodeTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QRegularExpression>

#define BROWSER_REQUIRE_TOOLS()                          \
    do {                                                 \
        TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");         \
        TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools"); \
        TOOLKIT_REQUIRE_TOOL("mcopy", "mtools");         \
        TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");  \
        TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");        \
    } while (0)

namespace BrowserTest {

using NodeTest::run;

struct BrowserImage {
    static constexpr quint64 FatStart = 2048, FatSectors = 81920;   // 40 MiB
    static constexpr quint64 ExtStart = 90112, ExtSectors = 32768;  // 16 MiB, after a 4 MiB gap
    static constexpr qint64 DiskBytes = 64ll << 20;

    QString path;  // empty when a tool failed

    static const BrowserImage& get()
    {
        static BrowserImage image = build();
        return image;
    }

private:
    static bool write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    static bool ok(const QString& program, const QStringList& arguments, const QByteArray& input = QByteArray())
    {
        QProcess process;
        process.start(program, arguments);
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            ADD_FAILURE() << program.toStdString() << ": " << process.readAllStandardError().toStdString();
            return false;
        }
        return true;
    }
    static BrowserImage build();
};

// The tree: "readme.txt", "Another Long Name.dat", "old.bin" (deleted on
// FAT), "Documents Folder/" with "A long file name.txt", "short.txt",
// "sys.bin" (system on FAT) and "gone file.txt" (deleted on FAT), and
// "pics/" with "a.jpg", "b.jpg", "c.png".
inline BrowserImage BrowserImage::build()
{
    const QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/browser-fixture"));
    QDir().mkpath(dir.path());
    QLockFile lock(dir.filePath(QStringLiteral(".lock")));
    lock.setStaleLockTime(0);
    lock.lock();
    // Raise the version when the contents change.
    const QString stamp = dir.filePath(QStringLiteral("built-1"));
    const QString disk = dir.filePath(QStringLiteral("disk.img"));
    BrowserImage image;
    if (QFile::exists(stamp)) {
        image.path = disk;
        return image;
    }
    const QString src = dir.filePath(QStringLiteral("src"));
    QDir(src).removeRecursively();
    const QString docs = src + QStringLiteral("/Documents Folder");
    QDir().mkpath(docs);
    QDir().mkpath(src + QStringLiteral("/pics"));
    bool good = write(src + QStringLiteral("/readme.txt"), "read me\n") &&
                write(src + QStringLiteral("/Another Long Name.dat"), QByteArray(700, 'n')) &&
                write(src + QStringLiteral("/old.bin"), QByteArray(3000, 'x')) &&
                write(docs + QStringLiteral("/A long file name.txt"), "long\n") &&
                write(docs + QStringLiteral("/short.txt"), "short\n") &&
                write(docs + QStringLiteral("/sys.bin"), QByteArray(100, 's')) &&
                write(docs + QStringLiteral("/gone file.txt"), "gone\n") &&
                write(src + QStringLiteral("/pics/a.jpg"), QByteArray(600, 'a')) &&
                write(src + QStringLiteral("/pics/b.jpg"), QByteArray(800, 'b')) &&
                write(src + QStringLiteral("/pics/c.png"), QByteArray(900, 'c'));
    if (!good)
        return image;
    {
        QFile file(disk);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(DiskBytes))
            return image;
    }
    const QString table = QStringLiteral("label: dos\nstart=%1, size=%2, type=c\nstart=%3, size=%4, type=83\n")
                              .arg(FatStart).arg(FatSectors).arg(ExtStart).arg(ExtSectors);
    if (!ok(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), disk}, table.toLatin1()))
        return image;
    const QString fat = dir.filePath(QStringLiteral("fat.img"));
    const QString ext = dir.filePath(QStringLiteral("ext.img"));
    QFile::remove(fat);
    QFile::remove(ext);
    const auto fatPath = [](const QString& name) { return QStringLiteral("::/") + name; };
    good = ok(QStringLiteral("mkfs.vfat"), {QStringLiteral("-C"), QStringLiteral("-F"), QStringLiteral("32"),
                                            QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-n"),
                                            QStringLiteral("BROWSEFAT"), fat, QString::number(FatSectors / 2)}) &&
           ok(QStringLiteral("mcopy"), {QStringLiteral("-s"), QStringLiteral("-i"), fat, docs, src + QStringLiteral("/pics"),
                                        src + QStringLiteral("/readme.txt"), src + QStringLiteral("/Another Long Name.dat"),
                                        src + QStringLiteral("/old.bin"), QStringLiteral("::/")}) &&
           ok(QStringLiteral("mattrib"), {QStringLiteral("-i"), fat, QStringLiteral("+s"),
                                          fatPath(QStringLiteral("Documents Folder/sys.bin"))}) &&
           ok(QStringLiteral("mdel"), {QStringLiteral("-i"), fat, fatPath(QStringLiteral("Documents Folder/gone file.txt")),
                                       fatPath(QStringLiteral("old.bin"))}) &&
           ok(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-L"),
                                            QStringLiteral("BROWSEEXT"), QStringLiteral("-d"), src, ext,
                                            QString::number(ExtSectors / 2)});
    for (const auto& [volume, sector] : {std::make_pair(fat, FatStart), std::make_pair(ext, ExtStart)}) {
        good = good && ok(QStringLiteral("dd"), {QStringLiteral("if=") + volume, QStringLiteral("of=") + disk,
                                                 QStringLiteral("bs=512"), QStringLiteral("seek=%1").arg(sector),
                                                 QStringLiteral("conv=notrunc,sparse"), QStringLiteral("status=none")});
    }
    QFile::remove(fat);
    QFile::remove(ext);
    QDir(src).removeRecursively();
    if (good && write(stamp, "1"))
        image.path = disk;
    return image;
}

// One entry of a folder as fls lists it.
struct FlsEntry {
    QString name;
    QString inode;
    bool folder = false;
};

// The entries of one folder (the root without an inode): live ones, or
// deleted ones only. The reader's own metadata views are left out.
inline QList<FlsEntry> flsFolder(const QString& image, quint64 sector, const QString& inode, bool deleted)
{
    QStringList arguments{deleted ? QStringLiteral("-d") : QStringLiteral("-u"), QStringLiteral("-o"),
                          QString::number(sector), image};
    if (!inode.isEmpty())
        arguments << inode;
    static const QRegularExpression line(QStringLiteral("^(\\S)/(\\S) (?:\\* )?([0-9]+)(?:-[0-9-]+)?(?:\\(realloc\\))?:\\t(.*)$"));
    QList<FlsEntry> entries;
    for (const QString& row : run(QStringLiteral("fls"), arguments).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = line.match(row);
        if (!match.hasMatch())
            continue;
        const QString name = match.captured(4);
        if (name.startsWith(QLatin1Char('$')) || name.endsWith(QLatin1String("(Volume Label Entry)")))
            continue;
        entries.append({name, match.captured(3), match.captured(1) == QLatin1String("d")});
    }
    return entries;
}

// Names case-folded and sorted: fls shows FAT short names in the case their
// record's bits ask for, the kernel as they are stored.
inline QString nameList(QStringList names)
{
    for (QString& name : names)
        name = name.toLower();
    names.sort();
    return names.join(QLatin1Char('|'));
}

}

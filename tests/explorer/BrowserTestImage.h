#pragma once

// A disk image for the browser model: a FAT32 volume (long names, a system
// file, deleted files) and an ext4 volume of the same tree, with unallocated
// space before, between and after them; built once per build folder with
// sfdisk, mkfs.vfat, mtools and mkfs.ext4. The tests compare with the tree
// the builder wrote; fls is a cross-check.

#include "../nodes/NodeTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QMap>
#include <QVector>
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

    // One file the image is made from, with what is done to it on FAT.
    struct File {
        const char* path;
        QByteArray bytes;
        bool fatSystem = false;
        bool fatDeleted = false;
    };
    static const QVector<File>& files();
    // The names a folder of a volume holds as the builder left them.
    struct Folder {
        QStringList live, deleted;
    };
    // Every folder of the volume at the sector by its path ("" the root).
    static QMap<QString, Folder> written(quint64 sector);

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
// "pics/" with "a.jpg", "b.jpg", "c.png". The top-level order is the order
// they are copied in.
inline const QVector<BrowserImage::File>& BrowserImage::files()
{
    static const QVector<File> files{
        {"Documents Folder/A long file name.txt", "long\n"},
        {"Documents Folder/short.txt", "short\n"},
        {"Documents Folder/sys.bin", QByteArray(100, 's'), true},
        {"Documents Folder/gone file.txt", "gone\n", false, true},
        {"pics/a.jpg", QByteArray(600, 'a')},
        {"pics/b.jpg", QByteArray(800, 'b')},
        {"pics/c.png", QByteArray(900, 'c')},
        {"readme.txt", "read me\n"},
        {"Another Long Name.dat", QByteArray(700, 'n')},
        {"old.bin", QByteArray(3000, 'x'), false, true},
    };
    return files;
}

inline QMap<QString, BrowserImage::Folder> BrowserImage::written(quint64 sector)
{
    QMap<QString, Folder> folders;
    folders[QString()];
    for (const File& file : files()) {
        const QStringList parts = QString::fromUtf8(file.path).split(QLatin1Char('/'));
        QString folder;
        for (int i = 0; i + 1 < parts.size(); ++i) {
            const QString below = folder.isEmpty() ? parts.at(i) : folder + QLatin1Char('/') + parts.at(i);
            if (!folders.contains(below)) {
                folders[folder].live << parts.at(i);
                folders[below];
            }
            folder = below;
        }
        (file.fatDeleted && sector == FatStart ? folders[folder].deleted : folders[folder].live) << parts.last();
    }
    // ext4's own, empty folder.
    if (sector == ExtStart) {
        folders[QString()].live << QStringLiteral("lost+found");
        folders[QStringLiteral("lost+found")];
    }
    return folders;
}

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
    QStringList top, system, gone;
    bool good = true;
    for (const File& file : files()) {
        const QString path = QString::fromUtf8(file.path);
        const QString first = path.section(QLatin1Char('/'), 0, 0);
        if (!top.contains(first))
            top << first;
        if (file.fatSystem)
            system << QStringLiteral("::/") + path;
        if (file.fatDeleted)
            gone << QStringLiteral("::/") + path;
        good = good && QDir().mkpath(QFileInfo(src + QLatin1Char('/') + path).path()) &&
               write(src + QLatin1Char('/') + path, file.bytes);
    }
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
    QStringList copied{QStringLiteral("-s"), QStringLiteral("-i"), fat};
    for (const QString& name : top)
        copied << src + QLatin1Char('/') + name;
    good = ok(QStringLiteral("mkfs.vfat"), {QStringLiteral("-C"), QStringLiteral("-F"), QStringLiteral("32"),
                                            QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-n"),
                                            QStringLiteral("BROWSEFAT"), fat, QString::number(FatSectors / 2)}) &&
           ok(QStringLiteral("mcopy"), copied << QStringLiteral("::/")) &&
           ok(QStringLiteral("mattrib"), QStringList{QStringLiteral("-i"), fat, QStringLiteral("+s")} << system) &&
           ok(QStringLiteral("mdel"), QStringList{QStringLiteral("-i"), fat} << gone) &&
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

// A deleted FAT entry whose name fits a short name alone has no long name
// to keep it, and its first character is gone on disk: that character is
// not compared. Long names and other volumes' names stay whole.
inline QString deletedName(const QString& name, quint64 sector)
{
    static const QRegularExpression shortName(QStringLiteral("^[^. ]{1,8}(\\.[^. ]{1,3})?$"));
    if (sector != BrowserImage::FatStart || !shortName.match(name).hasMatch() ||
        (name != name.toLower() && name != name.toUpper()))
        return name;
    return QLatin1Char('?') + name.mid(1);
}

// Every entry of the volume by its folder's path ("" for the root), as
// fls lists them recursively with full paths (only the live ones with
// "-u", only the deleted ones with "-d"); the reader's own metadata views
// are left out. A run of fls that does not end cleanly lists nothing and
// says why in failure.
inline QMap<QString, QStringList> flsTree(const QString& image, quint64 sector, const QString& only, QString* failure)
{
    static const QRegularExpression line(
        QStringLiteral("^(\\S)/(\\S) (?:\\* )?([0-9]+)(?:-[0-9-]+)?(?:\\(realloc\\))?:\\t(.*)$"));
    QStringList arguments{QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-o"), QString::number(sector)};
    if (!only.isEmpty())
        arguments << only;
    const TestUtil::PeerRun fls = TestUtil::RunPeer(QStringLiteral("fls"), arguments << image);
    QMap<QString, QStringList> tree;
    if (!fls.clean) {
        *failure = fls.failure;
        return tree;
    }
    tree[QString()];
    for (const QString& row : fls.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = line.match(row);
        if (!match.hasMatch())
            continue;
        const QString path = match.captured(4);
        if (path.startsWith(QLatin1Char('$')) || path.contains(QLatin1String("/$")) ||
            path.endsWith(QLatin1String("(Volume Label Entry)")))
            continue;
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        tree[slash < 0 ? QString() : path.left(slash)] << path.mid(slash + 1);
        if (match.captured(1) == QLatin1String("d"))
            tree[path];
    }
    return tree;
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

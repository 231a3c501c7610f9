#pragma once

// The NTFS fixture images (built once per build folder by
// tests/fixtures/make_ntfs_fixtures.sh) and the mount of one in memory.

#include "DiscoveryTestSupport.h"
#include "FileSystemFixtures.h"

#include "FS/NTFS/CVolumeNTFS.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace NtfsTest {

// The bytes of a volume mkntfs makes on a file of that many 512-byte sectors;
// empty when it fails.
inline QByteArray MadeNtfs(quint64 sectors, const QStringList& options)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v.img"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(sectors) * 512))
        return QByteArray();
    file.close();
    if (FsFixtures::RunTool(QStringLiteral("mkntfs"), QStringList{"-q", "-F", "-Q"} + options + QStringList{path})
            .isNull())
        return QByteArray();
    QFile made(path);
    return made.open(QIODevice::ReadOnly) ? made.readAll() : QByteArray();
}

// The image's path; empty when it could not be built.
inline QString NtfsImage(const QString& name)
{
    static const QString dir = [] {
        const QString out = QCoreApplication::applicationDirPath() + QStringLiteral("/fixtures/ntfs");
        const QString script = QStringLiteral(TEST_SOURCE_DIR "/fixtures/make_ntfs_fixtures.sh");
        return FsFixtures::RunTool(QStringLiteral("bash"), {script, out}, 600000).isNull() ? QString() : out;
    }();
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".img");
    return !dir.isEmpty() && QFileInfo::exists(path) ? path : QString();
}

inline QByteArray ReadImage(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString RunText(const QString& tool, const QStringList& args)
{
    return QString::fromUtf8(FsFixtures::RunTool(FsFixtures::FindTool(tool), args));
}

// The NTFS volume over sectors [first, first + count) of a disk held in memory.
inline CVolumeNTFS* MountInMemory(CRoot* root, std::vector<std::unique_ptr<CDevice>>* devices, const QByteArray& disk,
                                  int shift, quint64 first = 0, quint64 count = 0)
{
    devices->push_back(Disk::MemoryDevice(root, disk, DeviceKindFixed, shift));
    CDevice* device = devices->back().get();
    if (!count)
        count = (quint64(disk.size()) >> shift) - first;
    auto* partition =
        new CPartition(device, nullptr, false, nullptr, 0, first, count, FsUnknown, false, nullptr, QString());
    device->AttachPartition(partition);
    PlatformVolumeInfo record;
    record.fileSystem = FsNtfs;
    record.sectorShift = quint8(shift);
    record.length = count << shift;
    return dynamic_cast<CVolumeNTFS*>(partition->RecognizeVolume(&record, FsUnallocated));
}

} // namespace NtfsTest

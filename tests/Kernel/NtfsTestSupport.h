#pragma once

// The NTFS fixture images (built once per build folder by
// tests/fixtures/make_ntfs_fixtures.sh) and the mount of one in memory; the
// lost-NTFS disks (tests/fixtures/make_lost_ntfs_fixtures.sh), the NTFS raw
// scan run over a device, and the search of a found volume for deleted files.

#include "DiscoveryTestSupport.h"
#include "FileSystemFixtures.h"
#include "TestUtil.h"

#include "CScanner.h"
#include "FS/NTFS/CVolumeNTFS.h"
#include "Thread_ScanDevice.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace NtfsTest {

// The bytes of a volume mkntfs makes on a file of that many 512-byte sectors;
// empty when it fails.
inline QByteArray MadeNtfs(quint64 sectors, const QStringList& options)
{
    const QStringList args = QStringList{"-q", "-F", "-Q"} + options + QStringList{"IMAGE"};
    return FsFixtures::MadeImage(QStringLiteral("mkntfs"), args, sectors * 512);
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

// A file of the lost-NTFS disks; empty when the script could not make it.
// They have a folder of their own: other fixture scripts clear *.img in theirs.
inline QString LostNtfs(const QString& name)
{
    return FsFixtures::ScriptFixture("make_lost_ntfs_fixtures.sh", name, QStringLiteral("fixtures/lost-ntfs"));
}

// The NTFS raw scan of the whole device, not started.
inline std::unique_ptr<CScanner> NtfsScanner(CDevice* device, bool quick = false, bool skipFound = false)
{
    return std::make_unique<CScanner>(device, QVector<quint64>{0}, QVector<quint64>{device->GetTotalSectors()},
                                      QVector<int>{FsNtfs}, quick, skipFound, nullptr, QVector<int>{}, QString(),
                                      false);
}

// The scan's job, run to its end.
inline void RunToEnd(CScanner* scanner)
{
    Thread_ScanDevice* job = Thread_ScanDevice::Start(scanner);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 120000));
    QCoreApplication::processEvents();
}

// The search for deleted files as the volume scan job drives it, without its thread.
inline void ScanVolume(CVolume* volume, bool full = true)
{
    int unit = 0;
    const quint64 total = volume->ScanBegin(full, &unit, QByteArray());
    quint64 folders = 0, files = 0, count = 0;
    for (quint64 position = 0; position < total;) {
        quint64 advance = 1, errorSector = 0;
        int errorCount = 0;
        unsigned errorCode = 0;
        volume->ScanStep(position, &advance, &folders, &files, &errorSector, &errorCount, &errorCode);
        position += advance ? advance : 1;
        ++count;
    }
    volume->ScanEnd(total, &count, 0);
}

} // namespace NtfsTest

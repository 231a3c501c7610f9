// Our side of the input/output benchmarks, as a whole process like the peers
// it is timed against (cp, dd, pigz, qemu-img):
//   io_driver create <raw|vhd|vmdk> <source> <level> <image base>
//       opens the source as an image device and runs the image creation job
//       on it (level 0: a raw image, 1 to 9: the own format), in 1 MiB blocks;
//   io_driver read <device node>
//       opens a block device as the kernel opens a disk and reads it through
//       the device from start to end in 1 MiB requests, into a page-aligned
//       buffer as the kernel's jobs read.
// Exit code 0 when the work was done in full.

#include "CDevice.h"
#include "Platform/CPlatformFile.h"
#include "Platform/PageBuffer.h"
#include "Root/CRoot.h"
#include "Thread_CreateImage.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr quint32 kBlockBytes = 1 << 20;

int Create(CRoot* root, const QString& kindName, const QString& source, int level, const QString& base)
{
    const StorageKind kind = kindName == QLatin1String("vhd")    ? StorageKindVirtualPC
                             : kindName == QLatin1String("vmdk") ? StorageKindVMware
                                                                 : StorageKindRawImage;
    CDevice* device = root->OpenImageFiles(kind, {source}, DeviceKindFixed, 512, 0, 0);
    if (!device || device->GetTotalSectors() == 0) {
        std::fprintf(stderr, "io_driver: %s does not open\n", qPrintable(source));
        return 2;
    }
    QThread* job = Thread_CreateImage::Start(device, base, QString(), 0, device->GetTotalSectors(), QString(),
                                             quint8(level), kBlockBytes, quint64(1) << 40, false, false, false,
                                             true);
    if (!job)
        return 3;
    // The job's events go to this thread: the loop must turn while it runs.
    QObject::connect(job, &QThread::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    if (!job->isFinished())
        QCoreApplication::exec();
    job->wait();
    const QFileInfo piece(base + QStringLiteral(".001"));
    if (!piece.exists() || (level == 0 && quint64(piece.size()) != device->GetTotalSectors() * 512))
        return 4;
    return 0;
}

// The device is built as the enumeration builds a physical disk (the
// enumeration itself leaves loop devices out).
int Read(CRoot* root, const QString& node)
{
    // The size as the enumeration finds it in sysfs.
    quint64 bytes = 0;
    const int fd = open(QFile::encodeName(node).constData(), O_RDONLY);
    if (fd >= 0 && ioctl(fd, BLKGETSIZE64, &bytes) != 0)
        bytes = 0;
    if (fd >= 0)
        close(fd);
    auto* file = new CPlatformFile(root, node, PlatformFileDevice);
    if (bytes < 512 || !file->Open(false)) {
        std::fprintf(stderr, "io_driver: %s does not open as a disk\n", qPrintable(node));
        delete file;
        return 2;
    }
    PlatformDeviceInfo info;
    info.deviceClass = PlatformClassPhysicalDrive;
    info.kind = DeviceKindFixed;
    info.ready = true;
    info.handle = file;
    info.sectorShift = info.physicalSectorShift = 9;
    info.totalSectors = bytes / 512;
    CDevice device(root, info);
    const quint32 sectors = kBlockBytes / device.GetSectorSize();
    // Page-aligned, as the kernel's own block buffers are (and dd's).
    const PageBuffer buffer = AllocatePageBuffer(kBlockBytes);
    if (!buffer)
        return 6;
    const quint64 total = device.GetTotalSectors();
    for (quint64 sector = 0; sector < total; sector += sectors) {
        int error = 0;
        if (!device.ReadSectors(sector, quint32(qMin<quint64>(sectors, total - sector)), buffer.get(), &error))
            return 5;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    auto* root = new CRoot;
    int result = 1;
    if (args.size() == 5 && args[0] == QLatin1String("create"))
        result = Create(root, args[1], args[2], args[3].toInt(), args[4]);
    else if (args.size() == 2 && args[0] == QLatin1String("read"))
        result = Read(root, args[1]);
    else
        std::fprintf(stderr, "usage: io_driver create <raw|vhd|vmdk> <source> <level> <base> | read <device>\n");
    root->DeleteIfIdle();
    return result;
}

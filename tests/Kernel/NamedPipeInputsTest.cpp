// Named pipes where the kernel expects files that a user or a descriptor
// named: images, parts of fragmented images, VMDK descriptors and their
// extents, state files and ini documents. Each is refused at once; nothing
// waits on the pipe.

#include "CDevice.h"
#include "CIniDocument.h"
#include "CScanner.h"
#include "NamedPipe.h"
#include "Root/CRoot.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>

TEST(NamedPipeInputs, EveryNamedFileThatIsAPipeIsRefusedWithoutWaiting)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CRoot* root = new CRoot;
    const QString raw = dir.filePath("disk.img");
    {
        QFile file(raw);
        // 1 << 20 bytes are 2048 sectors of 512, the same count as the extent line in the
        // descriptor below.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(1 << 20));
    }
    // A device opened from a regular file, so the two state file cases have a real device to load
    // into and the pipe is the only odd input.
    CDevice* disk = root->OpenImageFiles(StorageKindRawImage, {raw}, DeviceKindFixed, 512, 0, 0);
    ASSERT_NE(disk, nullptr);
    // Writes a regular descriptor file whose single extent is the given name. The QFile closes as
    // the lambda returns, so the text is on disk before the kernel opens the path.
    auto descriptor = [&](const QString& extent) {
        const QString path = dir.filePath("over-" + extent + ".vmdk");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QString("# Disk DescriptorFile\nversion=1\nCID=12345678\nparentCID=ffffffff\n"
                           "createType=\"monolithicFlat\"\n\n# Extent description\nRW 2048 FLAT \"%1\" 0\n")
                       .arg(extent)
                       .toLatin1());
        return path;
    };

    const struct {
        const char* name;
        const char* pipe;
        // Returns true when the kernel accepted the input, so the loop expects false from every
        // case.
        std::function<bool(const QString& pipe)> opens;
    } cases[] = {
        {"a raw image", "raw.img",
         [&](const QString& pipe) {
             return root->OpenImageFiles(StorageKindRawImage, {pipe}, DeviceKindFixed, 512, 0, 0) != nullptr;
         }},
        {"a part of a fragmented image", "part.002",
         [&](const QString& pipe) {
             // The first part is the regular image, so the pipe is met only as the second part.
             return root->OpenImageFiles(StorageKindFragmented, {raw, pipe}, DeviceKindFixed, 512, 0, 0) != nullptr;
         }},
        {"a VMDK descriptor", "pipe.vmdk",
         [&](const QString& pipe) {
             return root->OpenImageFiles(StorageKindVMware, {pipe}, DeviceKindFixed, 512, 0, 0) != nullptr;
         }},
        {"the extent a VMDK descriptor names", "extent-flat.vmdk",
         [&](const QString&) {
             // The pipe argument goes unused: the descriptor is what gets opened, and the name
             // inside it must match this case's pipe member, which the loop creates in the same
             // folder.
             return root->OpenImageFiles(StorageKindVMware, {descriptor("extent-flat.vmdk")}, DeviceKindFixed, 512,
                                         0, 0) != nullptr;
         }},
        {"a device state file", "device.state",
         [&](const QString& pipe) {
             QByteArray client;
             int error = 0;
             return disk->LoadState(pipe, &client, &error);
         }},
        {"a scan state file", "scan.state",
         [&](const QString& pipe) {
             QByteArray client;
             QString why;
             int error = 0;
             // Owns the scanner, so one returned against expectation is still freed.
             std::unique_ptr<CScanner> scanner(CScanner::LoadState(disk, pipe, &client, &why, &error));
             return scanner != nullptr;
         }},
        {"an ini document", "boot.ini",
         [&](const QString& pipe) {
             CIniDocument ini;
             return ini.Load(root, pipe);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.pipe));
        TestUtil::NamedPipe pipe(path);
        // Without a pipe at the path, a refusal could simply mean a missing file and would prove
        // nothing.
        ASSERT_TRUE(pipe.made);
        EXPECT_FALSE(c.opens(path));
        EXPECT_FALSE(pipe.WaitedOn()) << "the pipe was opened and waited on";
        // The refused attempt must also leave the pipe in place, neither removed nor replaced by a
        // regular file.
        EXPECT_TRUE(pipe.StillAPipe());
    }
    EXPECT_TRUE(root->DeleteIfIdle());
}

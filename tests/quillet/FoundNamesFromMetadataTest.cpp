// A photo whose EXIF block imagemagick and exiftool wrote, deleted from a FAT
// volume and found again by the kernel's search by signatures: its row in the
// found-files tree carries the name and the date that its metadata stores.

#include "FoundFilesSupport.h"
#include "TestPrinters.h"

#include "Kernel/CEntry.h"
#include "Kernel/CProcess.h"
#include "Kernel/CScanner.h"
#include "Kernel/Thread_ScanDevice.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <memory>

using namespace QuilletTest;

TEST(FoundNamesFromMetadata, AFoundPhotoIsNamedAndDatedFromItsExifBlock)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("mcopy", "mtools");
    TOOLKIT_REQUIRE_TOOL("convert", "imagemagick");
    TOOLKIT_REQUIRE_TOOL("exiftool", "libimage-exiftool-perl");
    QTemporaryDir dir;
    NoMachineDisks machine;
    const QString photo = dir.filePath("photo.jpg");
    // The photo must be complete, metadata included, before it is copied: the size check at the
    // end reads this same file from the disk.
    ASSERT_TRUE(runTool("convert", {"-size", "320x200", "plasma:", "-quality", "90", photo}));
    // The stored name holds a path: it must come back as one plain name.
    ASSERT_TRUE(runTool("exiftool", {"-q", "-overwrite_original", "-Make=Maker", "-OriginalRawFileName=../trip/IMG_0042",
                                     "-CreateDate=2020:01:02 03:04:05", photo}));
    const QString image = fatImage(dir, "photos.img", "PHOTOS");
    ASSERT_FALSE(image.isEmpty());
    ASSERT_TRUE(mtool("mcopy", image, {photo, "::/photo.jpg"}));
    // Deleting on FAT marks the directory entry and frees the cluster chain but leaves the data
    // clusters as they were, so the photo's bytes are still there for the search.
    ASSERT_TRUE(mtool("mdel", image, {"::/photo.jpg"}));

    cRoot* root = CreateRoot();
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    ASSERT_NE(device, nullptr);
    CVolume* volume = device->GetVolume(0);
    ASSERT_TRUE(quickScan(root, volume));
    simpleMode_treeModel model;
    simpleMode_Proxy proxy;
    proxy.setSourceModel(&model);
    model.proxy = &proxy;
    ASSERT_TRUE(fillThroughThread(&model, volume));

    // The index of a file type is its place in the catalogue, so it is looked up by extension; it
    // stays -1 when no type matches, which the check after the block catches.
    int jpg = -1;
    {
        const std::unique_ptr<cScanner> catalogue(CScanner::CreateCatalog(QString()));
        for (unsigned i = 0; i < catalogue->GetFileTypeCount() && jpg < 0; ++i) {
            QString extension;
            catalogue->GetFileTypeInfo(i, nullptr, &extension, nullptr, nullptr, nullptr);
            if (extension == "jpg")
                jpg = int(i);
        }
    }
    ASSERT_GE(jpg, 0);
    const QList<int> types{jpg};
    std::unique_ptr<cScanner> scanner(CScanner::CreateForStorage(volume, &types, QString(), false, false));
    ASSERT_TRUE(scanner);
    QVector<ScanDeviceEvent> finds;
    QObject context;
    // The context object is declared after the list, so it is destroyed first and the connection
    // ends before the list goes away. Events with a negative type index are not finds.
    QObject::connect(root, &cRoot::kernelScanDevice, &context, [&](const ScanDeviceEvent& e) {
        if (e.typeIndex >= 0)
            finds.append(e);
    });
    ASSERT_TRUE(Thread_ScanDevice::Start(scanner.get()));
    ASSERT_TRUE(TestUtil::WaitFor([root] { return !root->IsProcessRunning(nullptr); }, 60000));
    // Events emitted from another thread wait in this thread's queue, and some may still be there
    // when the process has ended.
    QCoreApplication::processEvents();
    ASSERT_EQ(finds.size(), 1);
    model.addSignatureFile(finds[0].entry, scanner.get(), finds[0].size, finds[0].typeIndex);

    // The path down the tree is signature branch, group, type, file; with a single find, row 0 is
    // the right one at each level.
    const QModelIndex group = model.index(0, 0, model.signatureIndex);
    const QModelIndex type = model.index(0, 0, group);
    ASSERT_EQ(model.rowCount(type), 1);
    const QModelIndex file = model.index(0, 0, type);
    // Each slash of "../trip/IMG_0042" comes back as an underscore, while the dots stay.
    EXPECT_EQ(file.data().toString(), ".._trip_IMG_0042");
    EXPECT_EQ(file.sibling(0, ColCreated).data().toString(), "2020-01-02 03:04:05");
    EXPECT_EQ(file.sibling(0, ColBytes).data().toULongLong(), quint64(QFileInfo(photo).size()));
    // The scanner was created over the root's volume and the tree was filled from it, so both let
    // go before the root is deleted.
    scanner.reset();
    model.resetTree();
    EXPECT_TRUE(DeleteRootIfIdle(root));
}

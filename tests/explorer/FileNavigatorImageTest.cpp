// The file navigator over the FAT32 and ext4 volumes of a partitioned disk
// image opened through the node root: choosing each folder in the
// navigation tree reads it in the navigator's progress window, and the file
// list then shows the folder's entries as "fls -r -p" lists them.

#include "NavigatorTestSupport.h"

#include "DiskBrowserModel.h"
#include "ExplorerNodeTreeCtrl.h"
#include "FileNavigatorCtrl.h"
#include "FileNavigatorPathCtrl.h"
#include "INodeTree.h"
#include "NodeDevice.h"
#include "NodeDrive.h"
#include "NodeFolder.h"
#include "NodePartition.h"
#include "NodeSortFilterModel.h"
#include "TestUtil.h"
#include "progress/ProgressSimpleDlg.h"

#include <QAction>
#include <QMap>

#include <gtest/gtest.h>

using namespace BrowserTest;

namespace {

struct NavigatorImage : BrowserImageFixture {
    std::unique_ptr<FileNavigatorCtrl> navigator;

    void TearDown() override
    {
        navigator.reset();
        BrowserImageFixture::TearDown();
    }
};

class NavigatorFolders : public NavigatorImage, public ::testing::WithParamInterface<quint64> {};

} // namespace

TEST_P(NavigatorFolders, EachFolderChosenInTheTreeListsWhatFlsLists)
{
    NodeDrive* volume = drive(GetParam());
    ASSERT_NE(volume, nullptr);
    const QMap<QString, QStringList> expected = flsTree(BrowserImage::get().path, GetParam());
    ASSERT_GT(expected.size(), 2);
    // The explorer's navigator over the whole node tree, disks flattened.
    navigator = std::make_unique<FileNavigatorCtrl>(FileNavigatorCtrl::DefaultAttributes, nullptr);
    const quint16 attributes = 0;
    const BrowserFilter filter{0xE0, 0xFFFDFFFF, 0, 0, 0xFFFFFFFF};
    navigator->setRootNode(root.get(), &attributes, &filter);
    navigator->resize(900, 500);
    navigator->show();
    const QModelIndex volumeRow = navigator->model()->findIndex(volume, QModelIndex());
    ASSERT_TRUE(volumeRow.isValid());
    EXPECT_FALSE(volume->testAny(+NodeAttr::Populated)) << "nothing read before the volume is chosen";

    int folders = 0;
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        // Parents come before their folders in the map's order.
        const QModelIndex row = folderRow(*navigator, volumeRow, it.key());
        ASSERT_TRUE(row.isValid()) << it.key().toStdString();
        const QStringList names = openInList(*navigator, row, it.value().size());
        EXPECT_EQ(nameList(names).toStdString(), nameList(it.value()).toStdString()) << "in /" << it.key().toStdString();
        // The path bar names the levels down to the folder.
        const QList<QAction*>& path = navigator->pathBar()->pathActions();
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(path.last()->text().startsWith(row.data().toString())) << it.key().toStdString();
        ++folders;
    }
    EXPECT_GE(folders, 3);
    EXPECT_TRUE(TestUtil::WaitFor([&] { return !navigator->progressDialog()->isVisible(); }))
        << "the progress window closes when its work is done";
}

INSTANTIATE_TEST_SUITE_P(Volumes, NavigatorFolders, ::testing::Values(BrowserImage::FatStart, BrowserImage::ExtStart),
                         [](const auto& info) {
                             return info.param == BrowserImage::FatStart ? std::string("Fat32") : std::string("Ext4");
                         });

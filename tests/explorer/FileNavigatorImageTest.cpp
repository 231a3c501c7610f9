// The file navigator over the FAT32 and ext4 volumes of a partitioned disk
// image opened through the node root: choosing each folder in the
// navigation tree reads it in the navigator's progress window, and the file
// list then shows the names the image's builder left in the folder (fls
// as a cross-check).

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

namespace {

// The list's rows, a deleted one's name as both sides can give it.
QStringList listedRows(const FileNavigatorCtrl& navigator, quint64 sector)
{
    ExplorerNodeTreeCtrl* list = navigator.fileList();
    NodeSortFilterModel* proxy = list->sortModel();
    QStringList names;
    for (int row = 0; proxy && row < proxy->rowCount(list->rootIndex()); ++row) {
        const QModelIndex index = proxy->index(row, 0, list->rootIndex());
        const QString name = index.data().toString();
        const NodeCore* node = proxy->nodeAt(index);
        if (!name.startsWith(QLatin1Char('$')))
            names << (node && node->testAny(+NodeAttr::Deleted) ? deletedName(name, sector) : name);
    }
    return names;
}

} // namespace

TEST_P(NavigatorFolders, EachFolderChosenInTheTreeListsTheNamesWrittenToIt)
{
    NodeDrive* volume = drive(GetParam());
    ASSERT_NE(volume, nullptr);
    // What the builder left in each folder, deleted names included.
    QMap<QString, QStringList> expected;
    const QMap<QString, BrowserImage::Folder> written = BrowserImage::written(GetParam());
    for (auto it = written.constBegin(); it != written.constEnd(); ++it) {
        expected[it.key()] = it->live;
        for (const QString& name : it->deleted)
            expected[it.key()] << deletedName(name, GetParam());
    }
    ASSERT_GT(expected.size(), 2);
    // fls as a cross-check, where it runs cleanly: it marks no row deleted
    // in its paths, so a deleted FAT name is compared by what it can know.
    QString failure;
    QMap<QString, QStringList> theirs = flsTree(BrowserImage::get().path, GetParam(), QString(), &failure);
    QString deletedFailure;
    const QMap<QString, QStringList> theirDeleted =
        failure.isEmpty() ? flsTree(BrowserImage::get().path, GetParam(), QStringLiteral("-d"), &deletedFailure)
                          : QMap<QString, QStringList>();
    if (failure.isEmpty())
        failure = deletedFailure;
    for (auto it = theirDeleted.constBegin(); failure.isEmpty() && it != theirDeleted.constEnd(); ++it) {
        for (const QString& name : it.value()) {
            const int at = theirs[it.key()].indexOf(name);
            if (at >= 0)
                theirs[it.key()][at] = deletedName(name, GetParam());
        }
    }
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
        openInList(*navigator, row, it.value().size());
        const QStringList names = listedRows(*navigator, GetParam());
        EXPECT_EQ(nameList(names).toStdString(), nameList(it.value()).toStdString()) << "in /" << it.key().toStdString();
        if (failure.isEmpty())
            EXPECT_EQ(nameList(names).toStdString(), nameList(theirs.value(it.key())).toStdString())
                << "in /" << it.key().toStdString() << " (fls)";
        // The path bar names the levels down to the folder.
        const QList<QAction*>& path = navigator->pathBar()->pathActions();
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(path.last()->text().startsWith(row.data().toString())) << it.key().toStdString();
        ++folders;
    }
    if (!failure.isEmpty())
        TestUtil::PeerNotCompared(QStringLiteral("fls"), failure);
    EXPECT_GE(folders, 3);
    EXPECT_TRUE(TestUtil::WaitFor([&] { return !navigator->progressDialog()->isVisible(); }))
        << "the progress window closes when its work is done";
}

INSTANTIATE_TEST_SUITE_P(Volumes, NavigatorFolders, ::testing::Values(BrowserImage::FatStart, BrowserImage::ExtStart),
                         [](const auto& info) {
                             return info.param == BrowserImage::FatStart ? std::string("Fat32") : std::string("Ext4");
                         });

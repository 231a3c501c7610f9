// The file navigator over the FAT32 and ext4 volumes of a partitioned disk
// image opened through the node root: choosing each folder in the
// navigation tree reads it in the navigator's progress window, and the file
// list then shows the folder's entries as "fls -r -p" lists them.

#include "BrowserTestImage.h"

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

// Every entry of the volume by its folder's path ("" for the root), as
// fls lists them recursively with full paths; the reader's own metadata
// views are left out.
QMap<QString, QStringList> flsTree(const QString& image, quint64 sector)
{
    static const QRegularExpression line(
        QStringLiteral("^(\\S)/(\\S) (?:\\* )?([0-9]+)(?:-[0-9-]+)?(?:\\(realloc\\))?:\\t(.*)$"));
    QMap<QString, QStringList> tree;
    tree[QString()];
    const QString listing = run(QStringLiteral("fls"), {QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-o"),
                                                        QString::number(sector), image});
    for (const QString& row : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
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

struct NavigatorImage : NodeTest::RootFixture {
    NodeDevice* device = nullptr;
    std::unique_ptr<FileNavigatorCtrl> navigator;

    void SetUp() override
    {
        RootFixture::SetUp();
        BROWSER_REQUIRE_TOOLS();
        const BrowserImage& image = BrowserImage::get();
        ASSERT_FALSE(image.path.isEmpty()) << "the browser image could not be built";
        Framework::setNodeTree(root.get());
        device = mount(image.path);
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        navigator.reset();
        Framework::setNodeTree(nullptr);
        RootFixture::TearDown();
    }
    NodeDrive* drive(quint64 sector) const
    {
        for (NodeCore* child : device->children()) {
            auto* partition = dynamic_cast<NodePartition*>(child);
            if (partition && partition->startSector() == sector)
                return partition->driveNode();
        }
        return nullptr;
    }
    // The row of the node below the parent row whose title is the name.
    QModelIndex childRow(const QModelIndex& parent, const QString& name) const
    {
        DiskBrowserModel* model = navigator->model();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (index.data().toString().compare(name, Qt::CaseInsensitive) == 0)
                return index;
        }
        return QModelIndex();
    }
    // The list's rows without the reader's own metadata views ("$Volume"),
    // which fls leaves out.
    QStringList listedNames() const
    {
        ExplorerNodeTreeCtrl* list = navigator->fileList();
        NodeSortFilterModel* proxy = list->sortModel();
        QStringList names;
        for (int row = 0; proxy && row < proxy->rowCount(list->rootIndex()); ++row) {
            const QString name = proxy->index(row, 0, list->rootIndex()).data().toString();
            if (!name.startsWith(QLatin1Char('$')))
                names << name;
        }
        return names;
    }
    // Chooses the folder in the navigation tree and waits until the list
    // shows its rows, read in the progress window.
    QStringList openInList(const QModelIndex& folder, int expected)
    {
        ExplorerNodeTreeCtrl* tree = navigator->navigationTree();
        ExplorerNodeTreeCtrl* list = navigator->fileList();
        NodeCore* node = navigator->model()->nodeAt(folder);
        tree->selectionModel()->setCurrentIndex(tree->sortModel()->mapFromSource(folder),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const bool shown = TestUtil::WaitFor([&] {
            NodeSortFilterModel* proxy = list->sortModel();
            auto* volume = dynamic_cast<NodeDrive*>(node);
            NodeStatic* contents = volume ? static_cast<NodeStatic*>(volume->rootFolder()) : dynamic_cast<NodeStatic*>(node);
            return proxy && proxy->nodeAt(list->rootIndex()) == node && contents &&
                   contents->testAny(+NodeAttr::Populated) && !node->testAny(NodeAttr::Queued | NodeAttr::Busy) &&
                   listedNames().size() == expected;
        }, 15000);
        EXPECT_TRUE(shown) << node->title().toStdString();
        return listedNames();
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
        QModelIndex row = volumeRow;
        for (const QString& part : it.key().split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            row = childRow(row, part);
            ASSERT_TRUE(row.isValid()) << it.key().toStdString();
        }
        const QStringList names = openInList(row, it.value().size());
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

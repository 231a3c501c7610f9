#pragma once

// Reading a file navigator over the browser image the way a user does:
// choosing a folder in the navigation tree and reading the file list's rows.

#include "BrowserTestImage.h"

#include "DiskBrowserModel.h"
#include "ExplorerNodeTreeCtrl.h"
#include "FileNavigatorCtrl.h"
#include "NodeAttr.h"
#include "INodeTree.h"
#include "NodeDevice.h"
#include "NodeDrive.h"
#include "NodeFolder.h"
#include "NodePartition.h"
#include "NodeSortFilterModel.h"
#include "TestUtil.h"

#include <QMap>

namespace BrowserTest {

// The browser image mounted as a disk of a node root that is the program's
// node tree for the test.
struct BrowserImageFixture : NodeTest::RootFixture {
    NodeDevice* device = nullptr;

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
        Framework::setNodeTree(nullptr);
        RootFixture::TearDown();
    }
    // The volume of the partition that starts at the sector.
    NodeDrive* drive(quint64 sector) const
    {
        for (NodeCore* child : device->children()) {
            auto* partition = dynamic_cast<NodePartition*>(child);
            if (partition && partition->startSector() == sector)
                return partition->driveNode();
        }
        return nullptr;
    }
};

// The row of the node below the parent row whose title is the name.
inline QModelIndex childRow(const FileNavigatorCtrl& navigator, const QModelIndex& parent, const QString& name)
{
    DiskBrowserModel* model = navigator.model();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString().compare(name, Qt::CaseInsensitive) == 0)
            return index;
    }
    return QModelIndex();
}

// The row of a folder given by its path below the volume's row; invalid
// when a level is missing.
inline QModelIndex folderRow(const FileNavigatorCtrl& navigator, QModelIndex row, const QString& path)
{
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        row = childRow(navigator, row, part);
        if (!row.isValid())
            break;
    }
    return row;
}

// The list's rows without the reader's own metadata views ("$Volume"),
// which fls leaves out.
inline QStringList listedNames(const FileNavigatorCtrl& navigator)
{
    ExplorerNodeTreeCtrl* list = navigator.fileList();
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
inline QStringList openInList(const FileNavigatorCtrl& navigator, const QModelIndex& folder, int expected)
{
    ExplorerNodeTreeCtrl* tree = navigator.navigationTree();
    ExplorerNodeTreeCtrl* list = navigator.fileList();
    NodeCore* node = navigator.model()->nodeAt(folder);
    tree->selectionModel()->setCurrentIndex(tree->sortModel()->mapFromSource(folder),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const bool shown = TestUtil::WaitFor([&] {
        NodeSortFilterModel* proxy = list->sortModel();
        auto* volume = dynamic_cast<NodeDrive*>(node);
        NodeStatic* contents = volume ? static_cast<NodeStatic*>(volume->rootFolder()) : dynamic_cast<NodeStatic*>(node);
        return proxy && proxy->nodeAt(list->rootIndex()) == node && contents &&
               contents->testAny(+NodeAttr::Populated) && !node->testAny(NodeAttr::Queued | NodeAttr::Busy) &&
               listedNames(navigator).size() == expected;
    }, 15000);
    EXPECT_TRUE(shown) << node->title().toStdString();
    return listedNames(navigator);
}

}

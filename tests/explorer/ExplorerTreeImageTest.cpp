// The explorer trees over the disk browser model of a FAT32 and ext4 image
// opened through the node root: the columns at the top, a pair of trees
// walking the FAT volume against the tree it was made from, and a tree over a model rooted at the
// volume. EXPLORER_TREE_SHOT=<file.png> keeps a picture of the pair.

#include "BrowserTestImage.h"
#include "ExplorerTreeTestSupport.h"

#include "NodeDevice.h"
#include "NodeDrive.h"
#include "NodeFilter.h"
#include "NodeFolder.h"
#include "NodePartition.h"
#include "Population.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

using namespace BrowserTest;
using namespace ExplorerTreeTest;

namespace {

// The reader's own views of a volume's metadata; no folder was given them.
bool isMetadata(const QString& name)
{
    return name.startsWith(QLatin1Char('$'));
}

BrowserFilter browserFilter()
{
    BrowserFilter filter;
    filter.nodeKinds = 0xEA;
    filter.deviceFlags = 0xFFFFFFFF;
    filter.partitionInclude = 0x20;
    filter.partitionExclude = 0;
    filter.entryAttributes = 0x7FFFFFFF;
    return filter;
}

QStringList shownHeader(const ExplorerTreeCtrl& tree, bool hidden)
{
    QStringList titles;
    const QHeaderView* header = tree.header();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical) == hidden)
            titles << tree.model()->headerData(logical, Qt::Horizontal).toString();
    }
    return titles;
}

QModelIndex findRow(const ExplorerTreeCtrl& tree, const QModelIndex& parent, const QString& title)
{
    const QAbstractItemModel* model = tree.model();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString().compare(title, Qt::CaseInsensitive) == 0)
            return index;
    }
    return QModelIndex();
}

struct TreeImage : NodeTest::RootFixture {
    NodeDevice* device = nullptr;

    void SetUp() override
    {
        RootFixture::SetUp();
        BROWSER_REQUIRE_TOOLS();
        clearHeaders();
        const BrowserImage& image = BrowserImage::get();
        ASSERT_FALSE(image.path.isEmpty()) << "the browser image could not be built";
        device = mount(image.path);
        ASSERT_NE(device, nullptr);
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
    // The live names the builder left in a FAT folder ("" the root), case-folded and sorted.
    static QString writtenNames(const QString& folder)
    {
        return nameList(BrowserImage::written(BrowserImage::FatStart).value(folder).live);
    }
    static QString rowNames(const ExplorerTreeCtrl& tree, const QModelIndex& parent)
    {
        QStringList names = shownTitles(tree, parent);
        names.erase(std::remove_if(names.begin(), names.end(), isMetadata), names.end());
        return nameList(names);
    }
};

} // namespace

TEST_F(TreeImage, TheTopOfTheBrowserModelShowsTheDefaultColumnsSortedByName)
{
    DiskBrowserModel model(root.get(), 0, browserFilter());
    TestTree tree(ExplorerNodeTreeCtrl::DefaultAttributes);
    tree.setSourceModel(&model);
    EXPECT_EQ(tree.headerKey(tree.rootIndex()).toStdString(), "default");
    EXPECT_EQ(shownHeader(tree, false).join(QLatin1Char('|')).toStdString(),
              "Name|Type|Size|Date Created|Date Accessed|File System|File Attributes|ID|");
    EXPECT_EQ(shownHeader(tree, true).join(QLatin1Char('|')).toStdString(), "Date Modified|Parent ID");
    EXPECT_EQ(tree.header()->sortIndicatorSection(), 0);
    EXPECT_EQ(tree.header()->sortIndicatorOrder(), Qt::AscendingOrder);

    // The computer and the image's disk (which stands at the top) open, the
    // volumes stay closed; a row is current.
    QModelIndex disk;
    for (int row = 0; row < tree.model()->rowCount(); ++row) {
        if (tree.sortModel()->nodeAt(tree.model()->index(row, 0)) == device)
            disk = tree.model()->index(row, 0);
    }
    ASSERT_TRUE(disk.isValid());
    EXPECT_TRUE(tree.isExpanded(disk));
    ASSERT_GT(tree.model()->rowCount(disk), 0);
    for (int row = 0; row < tree.model()->rowCount(disk); ++row)
        EXPECT_FALSE(tree.isExpanded(tree.model()->index(row, 0, disk)));
    const QModelIndex computer = tree.model()->index(0, 0);
    EXPECT_EQ(tree.currentIndex(), computer);
}

TEST_F(TreeImage, PairedTreesWalkTheFatVolume)
{
    NodeDrive* fat = drive(BrowserImage::FatStart);
    ASSERT_NE(fat, nullptr);
    ASSERT_TRUE(Threads::NodeTagged::runAndWait(fat, false, false));
    DiskBrowserModel model(root.get(), 0, browserFilter());
    // The navigator's part: populate what the model asks for, then load it.
    // A node asked for again while its population runs starts nothing (a
    // second population would delete the children the model already shows).
    QSet<NodeStatic*> asked;
    QObject::connect(
        &model, &DiskBrowserModel::fetchMeMore, &model,
        [&model, &asked](NodeStatic* node) {
            if (asked.contains(node))
                return;
            asked.insert(node);
            Threads::NodeTagged::runAndWait(node, false, false);
            const QModelIndex row = model.findIndex(node, QModelIndex());
            if (row.isValid() && model.canFetchMore(row))
                model.fetchMore(row);
        },
        Qt::QueuedConnection);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Explorer trees"));
    auto* layout = new QHBoxLayout(&window);
    auto* folders = new TestTree(ExplorerNodeTreeCtrl::DefaultAttributes, QStringLiteral("folders"));
    auto* files = new TestTree(ExplorerNodeTreeCtrl::DefaultAttributes | 0x2, QStringLiteral("files"));
    layout->addWidget(folders, 2);
    layout->addWidget(files, 3);
    files->setFilterAttributes(+NodeSortFilterAttr::ShowFiles);
    folders->setLinkedView(files);
    folders->setSourceModel(&model);
    window.resize(1100, 420);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The volume chosen in the folder tree fills the file list.
    const QModelIndex fatRow = folders->sortModel()->mapFromSource(model.findIndex(fat, QModelIndex()));
    ASSERT_TRUE(fatRow.isValid());
    choose(*folders, fatRow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return files->sortModel()->nodeAt(files->rootIndex()) == fat; }, 10000));
    EXPECT_EQ(rowNames(*files, files->rootIndex()).toStdString(), writtenNames(QString()).toStdString());
    EXPECT_EQ(files->headerKey(files->rootIndex()).toStdString(), "file");
    EXPECT_EQ(files->sortModel()->nodeAt(files->currentIndex())->attributes() & +NodeAttr::Folder, +NodeAttr::Folder)
        << "folders sort first";

    // A column hidden at the volume stays hidden in its folders.
    files->setColumnHidden(1, true);
    files->onSectionClicked(0);

    // A folder activated in the list moves the folder tree, which shows the
    // folder's files in the list.
    const QModelIndex docs = findRow(*files, files->rootIndex(), QStringLiteral("Documents Folder"));
    ASSERT_TRUE(docs.isValid());
    NodeCore* docsNode = files->sortModel()->nodeAt(docs);
    emit files->activated(docs);
    EXPECT_EQ(folders->sortModel()->nodeAt(folders->currentIndex()), docsNode);
    ASSERT_TRUE(QTest::qWaitFor([&] { return files->sortModel()->nodeAt(files->rootIndex()) == docsNode; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return files->model()->rowCount(files->rootIndex()) > 0; }, 20000));
    EXPECT_EQ(rowNames(*files, files->rootIndex()).toStdString(), writtenNames(QStringLiteral("Documents Folder")).toStdString());
    EXPECT_TRUE(files->isColumnHidden(1));

    // The commands' file targets: every selected file, ticked or not.
    files->selectAll();
    FileTargetList targets;
    files->collectFileTargets(targets, false);
    EXPECT_EQ(targets.targets.size(), files->model()->rowCount(files->rootIndex()));
    qDeleteAll(targets.targets);

    choose(*files, files->model()->index(0, 0, files->rootIndex()));
    QTest::qWait(ExplorerTreeCtrl::SelectionDelay + 100);
    const QString shot = qEnvironmentVariable("EXPLORER_TREE_SHOT");
    if (!shot.isEmpty())
        window.grab().save(shot);
}

TEST_F(TreeImage, ATreeOverAModelRootedAtTheVolumeShowsItsFolders)
{
    NodeDrive* ext = drive(BrowserImage::ExtStart);
    ASSERT_NE(ext, nullptr);
    ASSERT_TRUE(Threads::NodeTagged::runAndWait(ext, false, false));
    DiskBrowserModel model(ext, 0, browserFilter());
    TestTree tree(ExplorerNodeTreeCtrl::DefaultAttributes);
    tree.setSourceModel(&model);
    // The volume is the one top row; it does not open by itself.
    ASSERT_EQ(tree.model()->rowCount(), 1);
    const QModelIndex volume = tree.model()->index(0, 0);
    EXPECT_EQ(tree.sortModel()->nodeAt(volume), ext);
    EXPECT_FALSE(tree.isExpanded(volume));
    EXPECT_EQ(tree.currentIndex(), volume);
    tree.expand(volume);
    // The folders the builder made, and ext4's own lost+found.
    const QMap<QString, BrowserImage::Folder> written = BrowserImage::written(BrowserImage::ExtStart);
    QStringList folders;
    for (const QString& name : written.value(QString()).live)
        if (written.contains(name))
            folders << name;
    QStringList rows = shownTitles(tree, volume);
    rows.erase(std::remove_if(rows.begin(), rows.end(), isMetadata), rows.end());
    EXPECT_EQ(nameList(rows).toStdString(), nameList(folders).toStdString());
    // Sorted by name, as the header says.
    QStringList sorted = rows;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(rows, sorted);
}

// The disk browser model over a disk image opened through the node root:
// device rows by filter, lazy loading of volumes and folders against the
// tree the image was made from (fls as a cross-check),
// entry attributes, storage and task events, and a disk read again under a
// live view.

#include "BrowserTestImage.h"

#include "DiskBrowserModel.h"
#include "NodeComputer.h"
#include "NodeDevice.h"
#include "NodeDrive.h"
#include "NodeFolder.h"
#include "NodePartition.h"
#include "NodeSortFilterModel.h"
#include "Population.h"
#include "tasks/ProcessTag.h"

#include <QAbstractItemModelTester>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace BrowserTest;

namespace {

int& testerFailures()
{
    static int failures = 0;
    return failures;
}

// Counts the model tester's complaints while it lives.
struct TesterWatch {
    QtMessageHandler previous = nullptr;
    static TesterWatch*& current()
    {
        static TesterWatch* watch = nullptr;
        return watch;
    }
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (context.category && QByteArray(context.category) == "qt.modeltest") {
            ++testerFailures();
            ADD_FAILURE() << message.toStdString();
        } else if (current() && current()->previous) {
            current()->previous(type, context, message);
        }
    }
    TesterWatch()
    {
        testerFailures() = 0;
        current() = this;
        previous = qInstallMessageHandler(handler);
    }
    ~TesterWatch()
    {
        qInstallMessageHandler(previous);
        current() = nullptr;
    }
};

BrowserFilter browserFilter(quint32 kinds = 0xEA, quint16 include = 0x20, quint32 entries = 0x7FFFFFFF,
                            quint16 exclude = 0)
{
    BrowserFilter filter;
    filter.nodeKinds = kinds;
    filter.deviceFlags = 0xFFFFFFFF;
    filter.partitionInclude = include;
    filter.partitionExclude = exclude;
    filter.entryAttributes = entries;
    return filter;
}

// One letter a row: C computer, K disk, P partition, D drive, F folder, f file.
QString shape(const QAbstractItemModel& model, const NodeModel& nodes, const QModelIndex& parent = QModelIndex())
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        const NodeCore* node = nodes.nodeAt(index);
        const quint32 kind = node ? node->attributes() : 0;
        QString letter = kind & +NodeAttr::Computer    ? QStringLiteral("C")
                         : kind & +NodeAttr::Disk      ? QStringLiteral("K")
                         : kind & +NodeAttr::Partition ? QStringLiteral("P")
                         : kind & +NodeAttr::Drive     ? QStringLiteral("D")
                         : kind & +NodeAttr::Folder    ? QStringLiteral("F")
                         : kind & +NodeAttr::File      ? QStringLiteral("f")
                                                       : QStringLiteral("?");
        if (model.rowCount(index) > 0)
            letter += QLatin1Char('(') + shape(model, nodes, index) + QLatin1Char(')');
        rows << letter;
    }
    return rows.join(QLatin1Char(','));
}

QStringList rowTitles(const QAbstractItemModel& model, const QModelIndex& parent)
{
    QStringList titles;
    for (int row = 0; row < model.rowCount(parent); ++row)
        titles << model.index(row, 0, parent).data().toString();
    return titles;
}

// The reader's own views of a volume's metadata ("$Volume") are rows
// too; fls leaves them out.
QStringList withoutMetadata(QStringList names)
{
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString& name) { return name.startsWith(QLatin1Char('$')); }),
                names.end());
    return names;
}

QModelIndex childRow(const DiskBrowserModel& model, const QModelIndex& parent, const QString& title)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data().toString().compare(title, Qt::CaseInsensitive) == 0)
            return index;
    }
    return QModelIndex();
}

struct ImageFixture : NodeTest::RootFixture {
    NodeDevice* device = nullptr;
    TesterWatch watch;

    void SetUp() override
    {
        RootFixture::SetUp();
        BROWSER_REQUIRE_TOOLS();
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
    std::unique_ptr<DiskBrowserModel> checked(NodeStatic* top, const BrowserFilter& filter, quint16 attributes = 0)
    {
        auto model = std::make_unique<DiskBrowserModel>(top, attributes, filter);
        testers.emplace_back(new QAbstractItemModelTester(model.get(), QAbstractItemModelTester::FailureReportingMode::Warning));
        return model;
    }
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

} // namespace

TEST_F(ImageFixture, DeviceRowsFollowTheFilterAndImageDisksStandAtTheTop)
{
    struct Case {
        const char* name;
        bool diskRoot;
        quint16 attributes;
        BrowserFilter filter;
        const char* shape;
    };
    const Case cases[] = {
        {"browser view", false, 0, browserFilter(), "C,K(P,D,P,D,P)"},
        {"no free space rows", false, 0, browserFilter(0xEA, 0), "C,K(D,D)"},
        {"free space excluded", false, 0, browserFilter(0xEA, 0x20, 0x7FFFFFFF, 0x20), "C,K(D,D)"},
        {"disks flattened", false, 0, browserFilter(0xE2), "C,P,D,P,D,P"},
        {"no computer", false, 0, browserFilter(0xE8), "K(P,D,P,D,P)"},
        {"volumes flattened", false, 0, browserFilter(0xCA), "C,K(P,P,P)"},
        {"disk root, listed", true, 0, browserFilter(), "K(P,D,P,D,P)"},
        {"disk root, not listed", true, 0, browserFilter(0xE2), "P,D,P,D,P"},
        {"disk root as a row", true, +DiskBrowserModelAttr::RootRow, browserFilter(0xE2), "K(P,D,P,D,P)"},
        {"image disks refused", false, 0, [] {
             BrowserFilter filter = browserFilter();
             filter.deviceFlags = ~quint32(DeviceFlags::DiskImage);
             return filter;
         }(), "C"},
    };
    for (const Case& c : cases) {
        auto model = checked(c.diskRoot ? static_cast<NodeStatic*>(device) : root.get(), c.filter, c.attributes);
        EXPECT_EQ(shape(*model, *model).toStdString(), c.shape) << c.name;
    }
    // The free-space rows are the gaps before, between and after the volumes.
    auto model = checked(root.get(), browserFilter());
    const QModelIndex disk = model->index(1, 0);
    EXPECT_EQ(model->nodeAt(disk), device);
    EXPECT_EQ(model->nodeAt(model->index(1, 0, disk)), drive(BrowserImage::FatStart));
    EXPECT_EQ(model->nodeAt(model->index(3, 0, disk)), drive(BrowserImage::ExtStart));
    EXPECT_EQ(testerFailures(), 0);
}

TEST_F(ImageFixture, AVolumeRowAsksForItsPopulationOncePerExpansionAndLoadsAfterIt)
{
    auto model = checked(root.get(), browserFilter());
    NodeDrive* fat = drive(BrowserImage::FatStart);
    ASSERT_NE(fat, nullptr);
    const QModelIndex row = model->findIndex(fat, QModelIndex());
    ASSERT_TRUE(row.isValid());
    QList<NodeStatic*> asked;
    QObject::connect(model.get(), &DiskBrowserModel::fetchMeMore, [&asked](NodeStatic* node) { asked << node; });
    for (int expansion = 1; expansion <= 2; ++expansion) {
        ASSERT_TRUE(model->canFetchMore(row));
        model->fetchMore(row);
        EXPECT_EQ(asked.count(), expansion);
        EXPECT_EQ(model->rowCount(row), 0);
    }
    EXPECT_EQ(asked.first(), fat);

    ASSERT_TRUE(Threads::NodeTagged::runAndWait(fat, false, false));
    ASSERT_TRUE(model->canFetchMore(row));
    model->fetchMore(row);
    EXPECT_EQ(asked.count(), 2);
    EXPECT_EQ(nameList(withoutMetadata(rowTitles(*model, row))).toStdString(),
              nameList(BrowserImage::written(BrowserImage::FatStart).value(QString()).live).toStdString());
    // Loaded: a second expansion loads nothing again.
    EXPECT_FALSE(model->canFetchMore(row));

    // A folder below asks the same way.
    const QModelIndex folder = childRow(*model, row, QStringLiteral("Documents Folder"));
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(model->canFetchMore(folder));
    model->fetchMore(folder);
    ASSERT_EQ(asked.count(), 3);
    ASSERT_TRUE(Threads::NodeTagged::runAndWait(model->nodeAt(folder), false, false));
    model->fetchMore(folder);
    EXPECT_EQ(model->rowCount(folder), 3);
    EXPECT_EQ(testerFailures(), 0);
}

// The rows of every folder, live and deleted, are the names the builder
// left in it; fls, where it runs cleanly, lists the same.
class FolderRows : public ImageFixture, public ::testing::WithParamInterface<quint64> {};

TEST_P(FolderRows, EveryFolderListsTheLiveAndDeletedNamesWrittenToIt)
{
    NodeDrive* volume = drive(GetParam());
    ASSERT_NE(volume, nullptr);
    ASSERT_TRUE(Threads::NodeTagged::runAndWait(volume, true, false));
    const QMap<QString, BrowserImage::Folder> written = BrowserImage::written(GetParam());
    const QString image = BrowserImage::get().path;
    QString failure;
    const QMap<QString, QStringList> flsLive = flsTree(image, GetParam(), QStringLiteral("-u"), &failure);
    const QMap<QString, QStringList> flsDeleted =
        failure.isEmpty() ? flsTree(image, GetParam(), QStringLiteral("-d"), &failure) : QMap<QString, QStringList>();
    int folders = 0;
    for (const bool deleted : {false, true}) {
        auto model = checked(root.get(), browserFilter(0xEA, 0x20, deleted ? 0xFFFFFFFF : 0x7FFFFFFF));
        const QModelIndex volumeRow = model->findIndex(volume, QModelIndex());
        for (auto it = written.constBegin(); it != written.constEnd(); ++it) {
            if (it.key() == QLatin1String("lost+found"))
                continue;
            // Parents come before their folders in the map's order, so each is loaded when reached.
            QModelIndex row = volumeRow;
            for (const QString& part : it.key().split(QLatin1Char('/'), Qt::SkipEmptyParts))
                row = childRow(*model, row, part);
            ASSERT_TRUE(row.isValid()) << it.key().toStdString();
            if (model->canFetchMore(row))
                model->fetchMore(row);
            QStringList ours;
            for (int i = 0; i < model->rowCount(row); ++i) {
                const QModelIndex child = model->index(i, 0, row);
                if (!deleted || model->nodeAt(child)->testAny(+NodeAttr::Deleted))
                    ours << (deleted ? deletedName(child.data().toString(), GetParam()) : child.data().toString());
            }
            ours = withoutMetadata(ours);
            QStringList expected;
            for (const QString& name : deleted ? it->deleted : it->live)
                expected << (deleted ? deletedName(name, GetParam()) : name);
            const std::string where = (deleted ? "deleted in /" : "live in /") + it.key().toStdString();
            EXPECT_EQ(nameList(ours).toStdString(), nameList(expected).toStdString()) << where;
            if (failure.isEmpty()) {
                QStringList theirs;
                for (const QString& name : (deleted ? flsDeleted : flsLive).value(it.key()))
                    theirs << (deleted ? deletedName(name, GetParam()) : name);
                EXPECT_EQ(nameList(ours).toStdString(), nameList(theirs).toStdString()) << where << " (fls)";
            }
            ++folders;
        }
    }
    if (!failure.isEmpty())
        TestUtil::PeerNotCompared(QStringLiteral("fls"), failure);
    EXPECT_EQ(folders, 6);
    EXPECT_EQ(testerFailures(), 0);
}

INSTANTIATE_TEST_SUITE_P(Volumes, FolderRows, ::testing::Values(BrowserImage::FatStart, BrowserImage::ExtStart),
                         [](const auto& info) {
                             return info.param == BrowserImage::FatStart ? std::string("Fat32") : std::string("Ext4");
                         });

TEST_F(ImageFixture, AFileWithAttributesOutsideTheFilterIsNeitherARowNorAnnounced)
{
    NodeDrive* fat = drive(BrowserImage::FatStart);
    ASSERT_NE(fat, nullptr);
    ASSERT_TRUE(Threads::NodeTagged::runAndWait(fat, true, false));
    struct Case {
        quint32 entries;
        QStringList rows;
    };
    // The system bit (0x4) is set on sys.bin only.
    const Case cases[] = {
        {0x7FFFFFFF, {"a long file name.txt", "short.txt", "sys.bin"}},
        {0x7FFFFFFB, {"a long file name.txt", "short.txt"}},
    };
    for (const Case& c : cases) {
        auto model = std::make_unique<DiskBrowserModel>(root.get(), 0, browserFilter(0xEA, 0x20, c.entries));
        // Rows announced under the folder's row, whoever loads them (the
        // tester loads every row it can).
        int announced = 0;
        QObject::connect(model.get(), &QAbstractItemModel::rowsInserted,
                         [&](const QModelIndex& parent, int first, int last) {
                             const NodeCore* node = model->nodeAt(parent);
                             if (parent.isValid() && node && node->testAny(+NodeAttr::Folder) &&
                                 parent.data().toString().compare(QLatin1String("Documents Folder"), Qt::CaseInsensitive) == 0)
                                 announced += last - first + 1;
                         });
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
        const QModelIndex volume = model->findIndex(fat, QModelIndex());
        model->fetchMore(volume);
        const QModelIndex folder = childRow(*model, volume, QStringLiteral("Documents Folder"));
        ASSERT_TRUE(folder.isValid());
        if (model->canFetchMore(folder))
            model->fetchMore(folder);
        QStringList rows = rowTitles(*model, folder);
        for (QString& row : rows)
            row = row.toLower();
        rows.sort();
        EXPECT_EQ(rows, c.rows) << Qt::hex << c.entries;
        EXPECT_EQ(announced, c.rows.size());
    }
    EXPECT_EQ(testerFailures(), 0);
}

TEST_F(ImageFixture, DisksComeGoAndMoveToTheEndAndTasksRebuildTheirRows)
{
    auto model = checked(root.get(), browserFilter());
    auto flat = checked(root.get(), browserFilter(0xE2));
    QList<const NodeCore*> focus;
    QObject::connect(model.get(), &DiskBrowserModel::nodeSetFocus, [&focus](const NodeCore* node) { focus << node; });

    // A disk that comes is added at the end and asks for the focus.
    NodeDevice* second = mount(mbrImage());
    ASSERT_NE(second, nullptr);
    // Its partitions hold volumes without a file system, and free space in
    // and after the extended partition.
    EXPECT_EQ(shape(*model, *model).toStdString(), "C,K(P,D,P,D,P),K(P,D,D,P,D,P,D,P,P)");
    EXPECT_EQ(model->nodeAt(model->index(2, 0)), second);
    ASSERT_EQ(focus.count(), 1);
    EXPECT_EQ(focus.first(), second);
    EXPECT_EQ(shape(*flat, *flat).toStdString(), "C,P,D,P,D,P,P,D,D,P,D,P,D,P,P");

    // A disk read again stands at the end of its parent.
    device->update();
    EXPECT_EQ(model->nodeAt(model->index(2, 0)), device);
    EXPECT_EQ(shape(*model, *model).toStdString(), "C,K(P,D,D,P,D,P,D,P,P),K(P,D,P,D,P)");
    EXPECT_EQ(shape(*flat, *flat).toStdString(), "C,P,D,D,P,D,P,D,P,P,P,D,P,D,P");

    // A task on a volume clears its loaded rows; they load again afterwards.
    NodeDrive* fat = drive(BrowserImage::FatStart);
    ASSERT_TRUE(Threads::NodeTagged::runAndWait(fat, false, false));
    QModelIndex volume = model->findIndex(fat, QModelIndex());
    model->fetchMore(volume);
    ASSERT_GT(model->rowCount(volume), 0);
    {
        ProcessTag tag(nullptr, 1, fat);
        model->onExecutionStart(&tag);
        volume = model->findIndex(fat, QModelIndex());
        ASSERT_TRUE(volume.isValid());
        EXPECT_EQ(model->rowCount(volume), 0);
        model->onExecutionComplete(&tag);
    }
    volume = model->findIndex(fat, QModelIndex());
    ASSERT_TRUE(volume.isValid());
    ASSERT_TRUE(model->canFetchMore(volume));
    model->fetchMore(volume);
    EXPECT_GT(model->rowCount(volume), 0);

    // A task on a disk takes its rows away while it runs and puts them back
    // at the end when it ends.
    {
        ProcessTag tag(nullptr, 1, second);
        model->onExecutionStart(&tag);
        ASSERT_EQ(model->rowCount(), 2);
        EXPECT_EQ(model->nodeAt(model->index(1, 0)), device);
        model->onExecutionComplete(&tag);
        ASSERT_EQ(model->rowCount(), 3);
        EXPECT_EQ(model->nodeAt(model->index(2, 0)), second);
    }

    // A disk that goes takes its own row and every flattened row with it.
    int removed = 0;
    QObject::connect(root.get(), &NodeRoot::deviceRemoved, [&removed] { ++removed; });
    root->kernelRoot()->RemoveDevice(device->device());
    ASSERT_TRUE(TestUtil::WaitFor([&] { return removed == 1; }));
    device = nullptr;
    EXPECT_EQ(shape(*model, *model).toStdString(), "C,K(P,D,D,P,D,P,D,P,P)");
    EXPECT_EQ(shape(*flat, *flat).toStdString(), "C,P,D,D,P,D,P,D,P,P");
    EXPECT_EQ(testerFailures(), 0);
}

TEST_F(ImageFixture, ADiskReadAgainAndAFolderFilledAgainUnderALiveViewLeaveNoRowBehind)
{
    auto model = checked(root.get(), browserFilter());
    NodeSortFilterModel proxy;
    proxy.setFlag(+NodeSortFilterAttr::ShowFiles, true);
    proxy.setSourceModel(model.get());
    QTreeView view;
    view.setModel(&proxy);
    view.setSortingEnabled(true);
    view.resize(640, 800);
    view.show();
    // The navigator's part: populate what the model asks for, then load it.
    QObject::connect(
        model.get(), &DiskBrowserModel::fetchMeMore, model.get(),
        [&model](NodeStatic* node) {
            Threads::NodeTagged::runAndWait(node, false, false);
            const QModelIndex row = model->findIndex(node, QModelIndex());
            if (row.isValid() && model->canFetchMore(row))
                model->fetchMore(row);
        },
        Qt::QueuedConnection);
    const auto expandAll = [&] {
        for (int round = 0; round < 4; ++round) {
            QList<QModelIndex> rows{QModelIndex()};
            while (!rows.isEmpty()) {
                const QModelIndex parent = rows.takeFirst();
                for (int row = 0; row < proxy.rowCount(parent); ++row) {
                    const QModelIndex index = proxy.index(row, 0, parent);
                    view.expand(index);
                    rows << index;
                }
            }
            QCoreApplication::processEvents();
        }
        view.grab();
    };
    for (quint64 sector : {BrowserImage::FatStart, BrowserImage::ExtStart})
        ASSERT_TRUE(Threads::NodeTagged::runAndWait(drive(sector), false, false));
    expandAll();
    NodeDrive* fat = drive(BrowserImage::FatStart);
    ASSERT_GT(model->rowCount(model->findIndex(fat, QModelIndex())), 0);

    // A folder filled again drops its rows first and loads them afterwards.
    NodeCore* docs = nullptr;
    for (NodeCore* child : fat->rootFolder()->children())
        if (child->text(NodePropertyId::Title).compare(QLatin1String("Documents Folder"), Qt::CaseInsensitive) == 0)
            docs = child;
    ASSERT_NE(docs, nullptr);
    ASSERT_TRUE(Threads::NodeTagged::runAndWait(docs, false, true));
    QCoreApplication::processEvents();
    view.grab();
    EXPECT_EQ(model->rowCount(model->findIndex(docs, QModelIndex())), 3);

    // The disk read again: every partition and volume node is replaced.
    device->update();
    QCoreApplication::processEvents();
    view.grab();
    expandAll();
    EXPECT_EQ(shape(*model, *model).left(8).toStdString(), "C,K(P,D(");
    EXPECT_EQ(testerFailures(), 0);
}

// A partition's row, shown with the partitions, holds its volume's row from
// the start. A view of the partition asks for more while its current row
// (that volume) changes: the load finds the row standing as it would make it
// and keeps it, and the view's current row with it.
TEST_F(ImageFixture, ALoadThatFindsItsRowsStandingKeepsThemAndTheViewsCurrentRow)
{
    NodeDrive* fat = drive(BrowserImage::FatStart);
    ASSERT_NE(fat, nullptr);
    // No model tester here: it would load every row at once.
    auto model = std::make_unique<DiskBrowserModel>(root.get(), 0, browserFilter(0xEA, 0x39));
    const QModelIndex partition = model->findIndex(fat->parent(), QModelIndex());
    ASSERT_TRUE(partition.isValid());
    ASSERT_EQ(model->rowCount(partition), 1);
    const QPersistentModelIndex volume = model->index(0, 0, partition);
    ASSERT_EQ(model->nodeAt(volume), fat);
    ASSERT_TRUE(model->canFetchMore(partition));

    QTreeView view;
    view.setModel(model.get());
    view.setRootIndex(partition);
    view.resize(640, 400);
    view.show();
    int removed = 0;
    QObject::connect(model.get(), &QAbstractItemModel::rowsAboutToBeRemoved, [&removed] { ++removed; });
    // No event between: the view lays itself out and asks for more while its current row changes.
    view.selectionModel()->setCurrentIndex(volume, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
    EXPECT_EQ(removed, 0);
    EXPECT_FALSE(model->canFetchMore(partition));
    ASSERT_TRUE(volume.isValid());
    EXPECT_EQ(view.currentIndex(), QModelIndex(volume));
}

// A volume that is the model's root and has a row of its own loads its
// contents when a view opens it, as every volume row does: read before the
// model was made, its row still starts empty and gets the root folder's
// entries, never the root folder as a row of its own.
TEST_F(ImageFixture, ARootVolumeRowStartsEmptyAndLoadsItsEntries)
{
    NodeDrive* fat = drive(BrowserImage::FatStart);
    ASSERT_NE(fat, nullptr);
    for (const bool read : {false, true}) {
        SCOPED_TRACE(read ? "read before" : "unread");
        if (read) {
            ASSERT_TRUE(Threads::NodeTagged::runAndWait(fat, false, false));
        }
        // No model tester here: it would load every row at once.
        auto model = std::make_unique<DiskBrowserModel>(fat, 0, browserFilter(0xFFFFFFFF));
        const QModelIndex volume = model->index(0, 0);
        ASSERT_EQ(model->nodeAt(volume), fat);
        EXPECT_EQ(model->rowCount(volume), 0);
        ASSERT_TRUE(model->canFetchMore(volume));
        if (!read) {
            ASSERT_TRUE(Threads::NodeTagged::runAndWait(fat, false, false));
        }
        model->fetchMore(volume);
        EXPECT_EQ(nameList(withoutMetadata(rowTitles(*model, volume))).toStdString(),
                  nameList(BrowserImage::written(BrowserImage::FatStart).value(QString()).live).toStdString());
        EXPECT_FALSE(model->canFetchMore(volume));
    }
}

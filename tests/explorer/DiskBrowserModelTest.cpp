// The disk browser model: which nodes become rows, lazy loading, storage and
// task events, file groups and rebuilds, over hand-made node trees and over
// a disk image opened through the node root.

#include "BrowserTestImage.h"

#include "DiskBrowserModel.h"
#include "ModelTagged.h"
#include "NodeColumnSets.h"
#include "NodeContainer.h"
#include "NodeDrive.h"
#include "NodeFolder.h"
#include "NodePartition.h"
#include "NodeSortFilterModel.h"
#include "Population.h"
#include "tasks/ProcessTag.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QThread>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace BrowserTest;

namespace {

// Counts the model tester's complaints while it lives.
struct TesterFailures {
    static int& count()
    {
        static int failures = 0;
        return failures;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler stored = nullptr;
        return stored;
    }
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (context.category && QByteArray(context.category) == "qt.modeltest")
            ++count();
        else if (previous())
            previous()(type, context, message);
    }
    // Several may live at once: only the first keeps the handler before
    // them, else the handler would pass messages on to itself for ever.
    static int& depth()
    {
        static int alive = 0;
        return alive;
    }
    TesterFailures()
    {
        count() = 0;
        const QtMessageHandler before = qInstallMessageHandler(handler);
        if (depth()++ == 0)
            previous() = before;
    }
    ~TesterFailures()
    {
        if (--depth() == 0)
            qInstallMessageHandler(previous());
    }
};

struct CheckedModel {
    TesterFailures failures;
    std::unique_ptr<DiskBrowserModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;

    CheckedModel(NodeStatic* root, const BrowserFilter& filter, quint16 attributes = 0)
        : model(new DiskBrowserModel(root, attributes, filter)),
          tester(new QAbstractItemModelTester(model.get(), QAbstractItemModelTester::FailureReportingMode::Warning))
    {
    }
    DiskBrowserModel& operator*() const { return *model; }
    DiskBrowserModel* operator->() const { return model.get(); }
};

BrowserFilter browserFilter(quint32 kinds = 0xEA, quint16 include = 0x20, quint32 entries = 0x7FFFFFFF)
{
    BrowserFilter filter;
    filter.nodeKinds = kinds;
    filter.deviceFlags = 0xFFFFFFFF;
    filter.partitionInclude = include;
    filter.entryAttributes = entries;
    return filter;
}

NodeFilter nameFilter(const QString& pattern)
{
    NodeFilter filter;
    if (!pattern.isEmpty())
        filter.patterns << QRegExp(pattern, Qt::CaseInsensitive, QRegExp::Wildcard);
    return filter;
}

QStringList rowTitles(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex())
{
    QStringList titles;
    for (int row = 0; row < model.rowCount(parent); ++row)
        titles << model.index(row, 0, parent).data().toString();
    return titles;
}


// ---- Hand-made trees

class Folder : public NodeStatic {
public:
    Folder(const QString& title, NodeCore* parent, quint32 kind = +NodeAttr::Folder)
        : NodeStatic(kind | NodeAttr::Populated, parent), m_title(title)
    {
        if (auto* up = dynamic_cast<NodeStatic*>(parent))
            up->childList() << this;
    }
    QString text(int id) const override { return id == NodePropertyId::Title ? m_title : QString(); }
    bool matches(const NodeFilter& filter) const override { return filter.matchesName(m_title); }
    const NodeColumnSet& columns() const override { return diskBrowserDefaultColumns(); }

protected:
    QString m_title;
};

class File : public NodeCore {
public:
    File(const QString& title, NodeStatic* parent) : NodeCore(+NodeAttr::File, parent), m_title(title)
    {
        parent->childList() << this;
    }
    QString text(int id) const override { return id == NodePropertyId::Title ? m_title : QString(); }
    bool matches(const NodeFilter& filter) const override { return filter.matchesName(m_title); }
    const NodeColumnSet& columns() const override { return diskBrowserDefaultColumns(); }

private:
    QString m_title;
};

// Answers a question on the thread it lives in, as the user would.
class Responder : public QObject {
public:
    int asked = 0;
    int ask()
    {
        ++asked;
        return 4;  // Ignore
    }
};

// A folder whose population asks a question of the user-interface thread
// and waits for the answer before its files appear, as a read error does.
class AskingFolder : public Folder {
public:
    AskingFolder(const QString& title, NodeCore* parent, Responder* responder)
        : Folder(title, parent), m_responder(responder)
    {
        setMasked(+NodeAttr::Populated, 0);
    }
    void populate(Threads::NodeTag&) override
    {
        int reply = 0;
        QMetaObject::invokeMethod(
            m_responder, [this, &reply] { reply = m_responder->ask(); }, Qt::BlockingQueuedConnection);
        answer = reply;
        if (isChildListEmpty()) {
            for (const char* name : {"a.jpg", "b.jpg", "c.png"})
                new File(QString::fromLatin1(name), this);
        }
        setAttribute(+NodeAttr::Populated, true);
    }
    std::atomic<int> answer{0};

private:
    Responder* m_responder;
};

// top (root kind): "album" (a.jpg, b.jpg, notes.txt, folder "raw" with x.jpg), "empty".
struct GroupTree : ::testing::Test {
    Folder top{QStringLiteral("top"), nullptr, +NodeAttr::Root};
    Folder* album = new Folder(QStringLiteral("album"), &top);
    File* a = new File(QStringLiteral("a.jpg"), album);
    File* b = new File(QStringLiteral("b.jpg"), album);
    File* notes = new File(QStringLiteral("notes.txt"), album);
    Folder* raw = new Folder(QStringLiteral("raw"), album);
    File* x = new File(QStringLiteral("x.jpg"), raw);
    Folder* empty = new Folder(QStringLiteral("empty"), &top);
};

// Signals that carry nodes, as spies record them.
const int nodeMetaType = qRegisterMetaType<NodeCore*>("NodeCore*");

} // namespace

// ---- Without a kernel

TEST(DiskBrowserModel, NullRootHasNoRowsIgnoresEventsAndOffersTheDefaultColumns)
{
    CheckedModel model(nullptr, browserFilter());
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model->modelName(), QStringLiteral("File Browser"));
    EXPECT_EQ(model->columnCount(), 11);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    Folder stray(QStringLiteral("stray"), nullptr);
    model->onDeviceAdded(nullptr);
    model->onNodeChanged(&stray);
    model->onNodeAboutToChange(&stray);
    EXPECT_EQ(model->filterFiles(&stray, nameFilter(QStringLiteral("*"))), nullptr);
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model.failures.count(), 0);
}

TEST_F(GroupTree, FilteredFolderRowsBecomeGroupsWithCountsAndAnEmptyFilterBringsThePlainRowsBack)
{
    CheckedModel model(&top, browserFilter(0xC0));
    ASSERT_EQ(rowTitles(*model), QStringList({"album", "empty"}));
    // Below a folder root everything is added at once.
    const QModelIndex albumRow = model->index(0, 0);
    ASSERT_EQ(rowTitles(*model, albumRow), QStringList({"a.jpg", "b.jpg", "notes.txt", "raw"}));

    struct Case {
        const char* pattern;
        QStringList rows;
        const char* title;
    };
    const Case cases[] = {
        {"*.jpg", {"a.jpg", "b.jpg", "raw"}, "album [3 of 4]"},
        // A subfolder without a match is left out, with its files.
        {"*.gif", {}, "album [0 of 3]"},
        {"notes*", {"notes.txt"}, "album [1 of 3]"},
    };
    NodeCore* shown = album;
    for (const Case& c : cases) {
        QSignalSpy done(model.model.get(), &DiskBrowserModel::filesFiltered);
        NodeCore* group = model->filterFiles(shown, nameFilter(QString::fromLatin1(c.pattern)));
        ASSERT_NE(group, nullptr) << c.pattern;
        ASSERT_TRUE(done.count() > 0 || done.wait(5000)) << c.pattern;
        const QModelIndex row = model->index(0, 0);
        EXPECT_EQ(model->nodeAt(row), group);
        EXPECT_EQ(rowTitles(*model, row), c.rows) << c.pattern;
        EXPECT_EQ(row.data().toString(), QString::fromLatin1(c.title));
        EXPECT_FALSE(model->canFetchMore(row));
        shown = group;
    }
    // The subfolder's group holds its own match.
    model->filterFiles(shown, nameFilter(QStringLiteral("*.jpg")));
    QSignalSpy done(model.model.get(), &DiskBrowserModel::filesFiltered);
    ASSERT_TRUE(done.wait(5000));
    const QModelIndex row = model->index(0, 0);
    EXPECT_EQ(rowTitles(*model, model->index(2, 0, row)), QStringList({"x.jpg"}));

    // An empty filter on the group row shows the folder's own rows again.
    EXPECT_EQ(model->filterFiles(model->nodeAt(row), NodeFilter()), album);
    EXPECT_EQ(model->nodeAt(model->index(0, 0)), album);
    EXPECT_EQ(rowTitles(*model, model->index(0, 0)), QStringList({"a.jpg", "b.jpg", "notes.txt", "raw"}));
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("album"));
    EXPECT_EQ(model.failures.count(), 0);
}

// A read error during the population of a filtered folder asks the user
// through the user-interface thread; that thread must not be waiting.
TEST(DiskBrowserModel, AQuestionDuringAFilteredPopulationIsAnsweredAndTheGroupsArrive)
{
    Responder responder;
    Folder top(QStringLiteral("top"), nullptr, +NodeAttr::Root);
    auto* folder = new AskingFolder(QStringLiteral("camera"), &top, &responder);
    CheckedModel model(&top, browserFilter(0xC0));
    ASSERT_EQ(rowTitles(*model), QStringList({"camera"}));
    QSignalSpy done(model.model.get(), &DiskBrowserModel::filesFiltered);
    NodeCore* group = model->filterFiles(folder, nameFilter(QStringLiteral("*.jpg")));
    ASSERT_NE(group, nullptr);
    // filterFiles returned before the population asked anything.
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(responder.asked, 1);
    EXPECT_EQ(folder->answer.load(), 4);
    EXPECT_EQ(rowTitles(*model, model->index(0, 0)), QStringList({"a.jpg", "b.jpg"}));
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("camera [2 of 3]"));
    EXPECT_EQ(model.failures.count(), 0);
}

// Views ask for more rows in the middle of their own work: Qt's view asks
// while its current row changes and reads that row afterwards. A folder that
// holds more than its rows show is loaded anew, which replaces the rows: that
// happens once control is back in the event loop, never during the ask (the
// view's current row would be freed under it).
TEST_F(GroupTree, ALoadThatReplacesRowsWaitsForTheEventLoop)
{
    CheckedModel model(&top, browserFilter(0xC0));
    const QModelIndex albumRow = model->findIndex(album, QModelIndex());
    ASSERT_TRUE(albumRow.isValid());
    ASSERT_EQ(model->rowCount(albumRow), 4);
    new File(QStringLiteral("c.jpg"), album);
    ASSERT_TRUE(model->canFetchMore(albumRow));
    int removed = 0;
    QObject::connect(model.model.get(), &QAbstractItemModel::rowsAboutToBeRemoved, [&removed] { ++removed; });
    model->fetchMore(albumRow);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(model->rowCount(albumRow), 4);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !model->canFetchMore(albumRow); }));
    EXPECT_EQ(rowTitles(*model, albumRow), (QStringList{"a.jpg", "b.jpg", "notes.txt", "raw", "c.jpg"}));
    EXPECT_EQ(model.failures.count(), 0);
}

TEST_F(GroupTree, ARebuildResetsOnTheModelsThreadAndTheRootRowAttributeShowsTheRoot)
{
    CheckedModel model(&top, browserFilter(0xC0));
    QSignalSpy filtered(model.model.get(), &DiskBrowserModel::filesFiltered);
    ASSERT_NE(model->filterFiles(album, nameFilter(QStringLiteral("*.jpg"))), nullptr);
    ASSERT_TRUE(filtered.wait(5000));
    ASSERT_NE(model->nodeAt(model->index(0, 0)), album);
    QSignalSpy rebuilt(model.model.get(), &DiskBrowserModel::rebuilt);
    QSignalSpy reset(model.model.get(), &QAbstractItemModel::modelReset);
    const Qt::HANDLE uiThread = QThread::currentThreadId();
    Qt::HANDLE resetThread = nullptr;
    QObject::connect(model.model.get(), &QAbstractItemModel::modelAboutToBeReset,
                     [&resetThread] { resetThread = QThread::currentThreadId(); });
    // A change of the attribute word rebuilds.
    model->setFlag(+DiskBrowserModelAttr::RootRow, true);
    ASSERT_TRUE(rebuilt.wait(5000));
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(resetThread, uiThread);
    // The rebuild shows the root as its one top row now, with the children
    // listed again under it; the group is gone with its row.
    EXPECT_EQ(rowTitles(*model), QStringList({"top"}));
    const QModelIndex shownRoot = model->index(0, 0);
    EXPECT_EQ(rowTitles(*model, shownRoot), QStringList({"album", "empty"}));
    EXPECT_EQ(model->nodeAt(model->index(0, 0, shownRoot)), album);
    EXPECT_EQ(rowTitles(*model, model->index(0, 0, shownRoot)), QStringList({"a.jpg", "b.jpg", "notes.txt", "raw"}));
    // And without the attribute again, the children are the top rows.
    model->setFlag(+DiskBrowserModelAttr::RootRow, false);
    ASSERT_TRUE(rebuilt.wait(5000));
    EXPECT_EQ(rowTitles(*model), QStringList({"album", "empty"}));

    // Built with the attribute, the root is the one top row.
    CheckedModel rooted(&top, browserFilter(0xC0), +DiskBrowserModelAttr::RootRow);
    EXPECT_EQ(rowTitles(*rooted), QStringList({"top"}));
    EXPECT_EQ(rowTitles(*rooted, rooted->index(0, 0)), QStringList({"album", "empty"}));
    EXPECT_EQ(model.failures.count(), 0);
}

TEST(ModelTagged, WithoutAModelTheTagEndsWithTheError)
{
    Threads::ModelTagged thread(nullptr);
    QSignalSpy completed(&thread, &Threads::Tagged::completed);
    thread.start();
    ASSERT_TRUE(completed.wait(5000));
    const auto tag = completed.at(0).at(0).value<Threads::Tag>();
    EXPECT_EQ(tag.message(), QStringLiteral("Invalid node context to populate"));
    EXPECT_TRUE(thread.tag().title().isEmpty());
}

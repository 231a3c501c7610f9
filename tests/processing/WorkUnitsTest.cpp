#include "ProcessingTestSupport.h"

#include "GenericError.h"
#include "TestUtil.h"
#include "NodeCore.h"
#include "Population.h"

#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTime>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <functional>

using namespace ProcessingTest;
using Threads::NodeTag;
using Threads::NodeTagged;
using Threads::Tag;

namespace {

// A node with a number of children that honours the population contract.
class FakeNode : public NodeStatic {
public:
    explicit FakeNode(int children = 20) : NodeStatic(0, nullptr), children(children) {}

    const NodeColumnSet& columns() const override
    {
        static const NodeColumnSet set;
        return set;
    }
    void populate(NodeTag& tag) override
    {
        busyWhilePopulating = marks() == +NodeAttr::Busy;
        if (failure)
            throw *failure;
        tag.beginPopulation(QStringLiteral("<b>Disk 1</b>"), children);
        for (int i = 0; i < children; ++i) {
            ++read;
            if (duringChild)
                duringChild(i);
            if (!tag.childDone())
                return;
        }
    }
    // The population marks of the attribute word.
    quint32 marks() const { return attributes() & (NodeAttr::Queued | NodeAttr::Busy); }

    int children;
    std::atomic<int> read{0};
    bool busyWhilePopulating = false;
    std::function<void(int)> duringChild;
    std::unique_ptr<GenericError> failure;
};

// The last announcement of each kind.
struct Announcements {
    explicit Announcements(Threads::Tagged* thread)
    {
        QObject::connect(thread, &Threads::Tagged::staged, [this](const Tag& tag) { staged.reset(tag.clone()); });
        QObject::connect(thread, &Threads::Tagged::progress, [this](const Tag&) { ++progress; });
        QObject::connect(thread, &Threads::Tagged::completed, [this](const Tag& tag) {
            completed.reset(tag.clone());
            ++completions;
        });
    }
    std::unique_ptr<Tag> staged;
    std::unique_ptr<Tag> completed;
    int progress = 0;
    int completions = 0;
};

class WorkUnitsTest : public ::testing::Test {
protected:
    void SetUp() override { clearLogAndBoxes(); }
};

TEST_F(WorkUnitsTest, APopulationMarksItsNodeAndEndsSuccessfully)
{
    FakeNode node(20);
    {
        NodeTagged thread(&node, false, false);
        EXPECT_EQ(node.marks(), +NodeAttr::Queued);
        Announcements seen(&thread);
        thread.start();
        ASSERT_TRUE(TestUtil::WaitFor([&] { return seen.completions == 1; }));
        EXPECT_TRUE(node.busyWhilePopulating);
        EXPECT_EQ(node.marks(), 0u);
        EXPECT_EQ(node.read.load(), 20);
        ASSERT_TRUE(seen.staged);
        EXPECT_EQ(seen.staged->title(), QStringLiteral("Populating <b>Disk 1</b>"));
        EXPECT_EQ(seen.staged->total(), 20);
        EXPECT_EQ(seen.completed->result(), 0x01);
        EXPECT_EQ(seen.completed->current(), 20);
        EXPECT_EQ(seen.completed->message(), QStringLiteral("Populating Disk 1 completed successfully."));
        EXPECT_GE(seen.progress, 1);
    }
    EXPECT_EQ(node.marks(), 0u);
    EXPECT_TRUE(logLines().contains(QStringLiteral("Populating Disk 1 [0]"))) << ::testing::PrintToString(logLines());
}

TEST_F(WorkUnitsTest, AStopFromTheReceiverEndsThePopulationHalfWay)
{
    FakeNode node(20);
    QSemaphore stopped;
    node.duringChild = [&](int child) {
        if (child == 9)
            stopped.acquire();  // until the receiver has asked to stop
    };
    NodeTagged thread(&node, false, false);
    QObject::connect(&thread, &Threads::Tagged::staged, [&](const Tag& tag) {
        tag.requestStop();
        stopped.release();
    });
    Announcements seen(&thread);
    thread.start();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return seen.completions == 1; }));
    EXPECT_EQ(node.read.load(), 10) << "the remaining children are not read";
    EXPECT_EQ(seen.completed->result(), 0x40);
    EXPECT_TRUE(seen.completed->message().endsWith(QStringLiteral("canceled by user.")));
    EXPECT_EQ(seen.completed->state(), Tag::StopRequested);
    EXPECT_TRUE(boxes().shown.isEmpty());
}

TEST_F(WorkUnitsTest, TheWorkerNeverWaitsForTheUserInterface)
{
    // A blocking announcement per child would hang here: the test thread
    // waits for the worker without running its events.
    FakeNode node(100000);
    NodeTagged thread(&node, false, false);
    Announcements seen(&thread);
    thread.start();
    ASSERT_TRUE(thread.wait(60000));
    EXPECT_EQ(node.read.load(), 100000);
    EXPECT_EQ(seen.completions, 0);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return seen.completions == 1; }));
    EXPECT_LT(seen.progress, 100) << "progress is coalesced while one announcement is on its way";
}

TEST_F(WorkUnitsTest, FailuresEndTheTagWithTheirResult)
{
    struct Case {
        std::unique_ptr<GenericError> error;
        bool withNode;
        quint8 result;
        const char* message;
        int boxesShown;
    };
    Case cases[] = {
        {nullptr, false, 0x10, "Invalid node context to populate", 1},
        {std::make_unique<GenericError>(QStringLiteral("Folder is gone"), 2), true, 0x02, "Folder is gone", 1},
        {std::make_unique<GenericError>(QStringLiteral("Stopped"), 4), true, 0x40, "Stopped", 0},
        {std::make_unique<GenericError>(QStringLiteral("Bye"), 5), true, 0x08, "Bye", 0},
    };
    for (Case& c : cases) {
        clearLogAndBoxes();
        FakeNode node;
        node.failure = std::move(c.error);
        NodeTagged thread(c.withNode ? &node : nullptr, false, false);
        Announcements seen(&thread);
        thread.start();
        ASSERT_TRUE(TestUtil::WaitFor([&] { return seen.completions == 1; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(seen.completed->result(), c.result) << c.message;
        EXPECT_EQ(seen.completed->message(), QLatin1String(c.message));
        EXPECT_EQ(boxes().shown.size(), c.boxesShown) << c.message;
        EXPECT_EQ(node.marks(), 0u) << c.message;
    }
}

TEST_F(WorkUnitsTest, EveryPopulationIsJoinedOnRequest)
{
    FakeNode endless(INT_MAX);
    QPointer<NodeTagged> thread = NodeTagged::createAutoDeleting(&endless, true, true);
    EXPECT_TRUE(thread->tags().front().isFullRefresh());
    EXPECT_TRUE(thread->tags().front().isRecursive());
    Announcements seen(thread);
    thread->start();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return endless.read.load() > 100; }));
    Threads::Tagged::stopAndJoinAll();
    EXPECT_TRUE(!thread || thread->isFinished());
    ASSERT_TRUE(TestUtil::WaitFor([&] { return thread.isNull(); })) << "it deletes itself once finished";
    ASSERT_EQ(seen.completions, 1);
    EXPECT_EQ(seen.completed->result(), 0x40);
    EXPECT_EQ(endless.marks(), 0u);

    FakeNode node(50);
    EXPECT_TRUE(NodeTagged::runAndWait(&node, false, true));
    EXPECT_EQ(node.read.load(), 50);
    EXPECT_EQ(node.marks(), 0u);
}

TEST_F(WorkUnitsTest, QuittingTheApplicationJoinsThePopulations)
{
    FakeNode endless(INT_MAX);
    QPointer<NodeTagged> thread = NodeTagged::createAutoDeleting(&endless, false, false);
    Announcements seen(thread);
    thread->start();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return endless.read.load() > 100; }));
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_TRUE(!thread || thread->isFinished()) << "joined while the application quit";
    ASSERT_TRUE(TestUtil::WaitFor([&] { return seen.completions == 1; }));
    EXPECT_EQ(seen.completed->result(), 0x40);
}

TEST_F(WorkUnitsTest, TagsCopyCompleteAndFail)
{
    Tag tag;
    tag.setTitle(QStringLiteral("<i>Reading</i> folder"));
    tag.start();
    EXPECT_TRUE(tag.startTime().isValid());
    tag.resetProgress(5, 8);
    tag.step();
    EXPECT_EQ(tag.current(), 6) << "without an owner a step only advances";

    Tag copy(tag);
    EXPECT_FALSE(copy.startTime().isValid());
    EXPECT_EQ(copy.current(), 6);
    EXPECT_EQ(copy.total(), 8);
    EXPECT_EQ(copy.title(), tag.title());
    copy.requestStop();
    EXPECT_TRUE(tag.isStopRequested()) << "a copy carries the stop back to the worker's tag";

    tag.complete(0x01, QString());
    EXPECT_EQ(tag.message(), QStringLiteral("Reading folder completed successfully."));
    EXPECT_EQ(tag.current(), 8);

    Tag canceled;
    canceled.complete(0x40, QStringLiteral("Stopped"));
    canceled.setError(GenericError(QStringLiteral("Stopped"), 4));
    EXPECT_EQ(canceled.result(), 0x40);
    EXPECT_EQ(canceled.message(), QStringLiteral("Stopped"));
    EXPECT_TRUE(boxes().shown.isEmpty());
    EXPECT_TRUE(logLines().isEmpty()) << "a tag's errors are not logged";
}

TEST_F(WorkUnitsTest, ElapsedTimesReadAsParts)
{
    const std::pair<QTime, const char*> cases[] = {
        {QTime(0, 0, 59), "59 sec"}, {QTime(1, 0, 0), "1 hours"}, {QTime(0, 2, 0), "2 min"},
        {QTime(2, 3, 4), "2 hours3 min4 sec"}, {QTime(0, 0, 0, 500), ""},
    };
    for (const auto& [time, text] : cases)
        EXPECT_EQ(Threads::formatElapsedTime(time), QLatin1String(text)) << text;
}

}

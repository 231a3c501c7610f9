/*
 * Populates a node on a worker thread while the test thread waits, and checks both the success and
 * the failure path. EventRaisingNode emits the Receiver's signal from inside populate(), and each
 * side records its thread id, so a test can tell the worker from the waiter.
 */
#include "NodeCore.h"
#include "Population.h"

#include <QThread>

#include <gtest/gtest.h>

namespace {

// A receiver on the waiting thread, reached the way the kernel's storage
// events reach the tree: blocking-queued from the working thread.
class Receiver : public QObject {
    Q_OBJECT
public:
    int calls = 0;
    Qt::HANDLE thread = nullptr;
public slots:
    void onEvent()
    {
        ++calls;
        thread = QThread::currentThreadId();
    }
signals:
    void event();
};

struct EventRaisingNode : NodeStatic {
    EventRaisingNode(Receiver* receiver) : NodeStatic(0, nullptr), receiver(receiver) {}
    const NodeColumnSet& columns() const override
    {
        static const NodeColumnSet set;
        return set;
    }
    void populate(Threads::NodeTag& tag) override
    {
        populatedOn = QThread::currentThreadId();
        emit receiver->event();
        // Thrown after the emit, so the failing run has delivered its event too.
        if (fail)
            throw GenericError(QStringLiteral("broken"), 0);
    }
    Receiver* receiver;
    Qt::HANDLE populatedOn = nullptr;
    bool fail = false;
};

TEST(Population, WaitingDeliversBlockingQueuedEventsOfThePopulation)
{
    Receiver receiver;
    // The receiver lives on the test thread, so the emit blocks the worker until that thread runs
    // the slot. A wait that did not process events would hang here instead of failing an
    // expectation.
    QObject::connect(&receiver, &Receiver::event, &receiver, &Receiver::onEvent, Qt::BlockingQueuedConnection);
    EventRaisingNode node(&receiver);
    EXPECT_TRUE(Threads::NodeTagged::runAndWait(&node, false, false));
    EXPECT_EQ(receiver.calls, 1);
    EXPECT_EQ(receiver.thread, QThread::currentThreadId());
    EXPECT_NE(node.populatedOn, QThread::currentThreadId());
    EXPECT_FALSE(node.testAny(NodeAttr::Busy | NodeAttr::Queued));
}

TEST(Population, AFailureIsRecordedAndTheNodeIsNoLongerBusy)
{
    Receiver receiver;
    QObject::connect(&receiver, &Receiver::event, &receiver, &Receiver::onEvent, Qt::BlockingQueuedConnection);
    EventRaisingNode node(&receiver);
    node.fail = true;
    EXPECT_FALSE(Threads::NodeTagged::runAndWait(&node, false, false));
    EXPECT_FALSE(node.testAny(NodeAttr::Busy | NodeAttr::Queued));

    // A tag without a node does not throw out of runHere: the error stays in the tag, to be read
    // with failed() and error().
    Threads::NodeTag empty(nullptr, false, false);
    Threads::NodeTagged::runHere(empty);
    EXPECT_TRUE(empty.failed());
    EXPECT_EQ(empty.error().text(), QStringLiteral("Invalid node context to populate"));
}

}

#include "PopulationTest.moc"

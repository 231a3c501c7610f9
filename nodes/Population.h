#pragma once

// Population of nodes on worker threads. A node tag carries the node, how to
// populate it and the stop request down the node's populate calls; the
// thread runs one node tag per node and announces its stages, or a caller
// populates a node on a thread of its own and waits for it.

#include "GenericError.h"
#include "Threads/Tagged.h"

#include <deque>

class NodeCore;

namespace Threads {

class NodeTag : public Tag {
public:
    // With marksNode the tag marks its node Queued until it starts, Busy while
    // it runs, and clears both when it goes; the tags handed down to
    // children leave the marks alone.
    NodeTag(NodeCore* node, bool recursive, bool fullRefresh, Tagged* owner = nullptr, bool marksNode = false);
    // Copies (the announced ones among them) leave the node's marks alone,
    // also when they go.
    NodeTag(const NodeTag& other);
    NodeTag& operator=(const NodeTag& other) = delete;
    ~NodeTag() override;

    NodeCore* node() const { return m_node; }
    bool isRecursive() const { return m_recursive; }
    // A populated node is filled again only for a full refresh.
    bool isFullRefresh() const { return m_fullRefresh; }
    int depth = 0;

    // The node turns from Queued to Busy.
    void start() override;
    // The node is no longer Busy.
    void complete(quint8 result, const QString& message) override;
    Tag* clone() const override { return new NodeTag(*this); }

    // At depth 0: the range is the node's children, the title "Populating
    // name" (also the tag's log line), and the stage is announced.
    void beginPopulation(const QString& name, int childCount);
    // After each child: one step at depth 0, a progress note below it.
    // False once a stop has been requested: the population ends there.
    bool childDone();
    void enterChild() { ++depth; }
    void leaveChild() { --depth; }

    bool failed() const;
    GenericError error() const;
    void fail(const GenericError& error);

private:
    NodeCore* m_node;
    bool m_recursive;
    bool m_fullRefresh;
    bool m_marksNode;
    bool m_failed = false;
    GenericError m_error;
};

// One population of a node at a time: a second one waits until the first is
// over, and then finds the node filled. The thread that holds a node may take
// it again. The application's thread keeps delivering queued calls while it
// waits: the population it waits for may need them. A stop requested of the
// tag ends the wait without the node.
class PopulationLock {
public:
    PopulationLock(const NodeCore* node, const Tag& tag);
    ~PopulationLock();
    PopulationLock(const PopulationLock&) = delete;
    PopulationLock& operator=(const PopulationLock&) = delete;

    bool isHeld() const { return m_node != nullptr; }

private:
    const NodeCore* m_node = nullptr;
};

class NodeTagged : public Tagged {
    Q_OBJECT
public:
    NodeTagged(NodeCore* node, bool fullRefresh, bool recursive, QObject* parent = nullptr);
    ~NodeTagged() override;

    void requestStop() override;
    const std::deque<NodeTag>& tags() const { return m_tags; }

    // A thread, not yet started, that deletes itself once it has finished.
    static NodeTagged* createAutoDeleting(NodeCore* node, bool fullRefresh, bool recursive);

    // Populates the node on a new thread and waits for it. While waiting, the
    // calling thread keeps delivering queued calls, so the population may
    // raise blocking-queued kernel events addressed to it without a deadlock.
    // Nothing is announced. False when the population failed (the error is
    // logged).
    static bool runAndWait(NodeCore* node, bool recursive, bool fullRefresh);
    // Returns once no population that runAndWait started for the node runs
    // any longer; meanwhile the calling thread delivers queued calls.
    static void waitForRunAndWait(const NodeCore* node);
    // The population itself, on the current thread, once no other one of the
    // node runs: Queued off and Busy on, populate, Busy off; a thrown
    // GenericError goes into the tag.
    static void runHere(NodeTag& tag);

protected:
    void run() override;

private:
    std::deque<NodeTag> m_tags;
};

}

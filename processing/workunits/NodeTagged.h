#pragma once

// Population of nodes on a worker thread: a node tag carries the node and
// how to populate it, the thread runs one node tag per node.

#include "workunits/PopulationTarget.h"
#include "workunits/Tagged.h"

#include <deque>

namespace Threads {
inline namespace Work {

class NodeTag : public Tag {
public:
    // Marks the node Queued until the tag starts.
    NodeTag(Tagged* owner = nullptr, IPopulationTarget* node = nullptr, bool forced = false, bool recursive = false);
    // Copies (the announced ones among them) leave the node's marks alone,
    // also when they go.
    NodeTag(const NodeTag& other);
    NodeTag& operator=(const NodeTag& other) = delete;
    // The tag that marked its node clears the Queued and Busy marks.
    ~NodeTag() override;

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

    bool recursive;
    bool forced;
    int depth = 0;
    IPopulationTarget* node;

private:
    bool m_marksNode;
};

class NodeTagged : public Tagged {
    Q_OBJECT
public:
    NodeTagged(IPopulationTarget* node, bool forced, bool recursive, QObject* parent = nullptr);
    ~NodeTagged() override;

    void requestStop() override;
    const std::deque<NodeTag>& tags() const { return m_tags; }

    // Populates on a worker while the caller waits; nothing is announced.
    static void runAndWait(IPopulationTarget* node, bool forced, bool recursive);
    // A thread, not yet started, that deletes itself once it has finished.
    static NodeTagged* createAutoDeleting(IPopulationTarget* node, bool forced, bool recursive);

protected:
    void run() override;

private:
    std::deque<NodeTag> m_tags;
};

}
}

#pragma once

// Populates one node of the node tree on a worker thread and announces its
// start and end as a background work unit. The tree fills the node
// (INodeTree::populate) in one call, so a stop asked for while it runs takes
// effect when that call returns.

#include "Threads/Tagged.h"

class NodeCore;

namespace Core {

class NodePopulation : public Threads::Tagged {
    Q_OBJECT
public:
    NodePopulation(NodeCore* node, bool forced, QObject* parent = nullptr);
    ~NodePopulation() override;

    NodeCore* node() const { return m_node; }
    void requestStop() override { m_tag.requestStop(); }

    // Not yet started; deletes itself once it has finished.
    static NodePopulation* createAutoDeleting(NodeCore* node, bool forced);

protected:
    void run() override;

private:
    NodeCore* m_node;
    bool m_forced;
    Threads::Tag m_tag;
};

}

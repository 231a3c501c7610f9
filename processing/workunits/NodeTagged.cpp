#include "workunits/NodeTagged.h"

#include "GenericError.h"

namespace Threads {
inline namespace Work {

NodeTag::NodeTag(Tagged* owner, IPopulationTarget* node, bool forced, bool recursive)
    : Tag(owner), recursive(recursive), forced(forced), node(node), m_marksNode(node != nullptr)
{
    if (node)
        node->setPopulationMarks(NodeQueued, true);
}

NodeTag::NodeTag(const NodeTag& other)
    : Tag(other), recursive(other.recursive), forced(other.forced), depth(other.depth), node(other.node),
      m_marksNode(false)
{
}

NodeTag::~NodeTag()
{
    if (m_marksNode)
        node->setPopulationMarks(NodeQueued | NodeBusy, false);
}

void NodeTag::start()
{
    if (m_marksNode) {
        node->setPopulationMarks(NodeQueued, false);
        node->setPopulationMarks(NodeBusy, true);
    }
    Tag::start();
}

void NodeTag::complete(quint8 result, const QString& message)
{
    if (m_marksNode)
        node->setPopulationMarks(NodeBusy, false);
    Tag::complete(result, message);
}

void NodeTag::beginPopulation(const QString& name, int childCount)
{
    if (depth != 0)
        return;
    resetProgress(0, childCount);
    setTitle(tr("Populating %1").arg(name));
    setLogText(title(), 0);
    notifyStaged();
}

bool NodeTag::childDone()
{
    if (depth == 0)
        step();
    else
        notifyProgress();
    return !isStopRequested();
}

NodeTagged::NodeTagged(IPopulationTarget* node, bool forced, bool recursive, QObject* parent) : Tagged(parent)
{
    m_tags.emplace_back(this, node, forced, recursive);
}

NodeTagged::~NodeTagged()
{
    requestStop();
    wait();
}

void NodeTagged::requestStop()
{
    for (const NodeTag& tag : qAsConst(m_tags))
        tag.requestStop();
}

void NodeTagged::run()
{
    for (NodeTag& tag : m_tags) {
        tag.start();
        announce(&Tagged::started, tag);
        try {
            if (!tag.node)
                throw GenericError(tr("Invalid node context to populate"), 0);
            tag.node->populate(&tag);
            tag.complete(tag.isStopRequested() ? 0x40 : 0x01, QString());
        } catch (const GenericError& error) {
            tag.setError(error);
        }
        announce(&Tagged::completed, tag);
    }
}

void NodeTagged::runAndWait(IPopulationTarget* node, bool forced, bool recursive)
{
    NodeTagged thread(node, forced, recursive);
    thread.start(QThread::InheritPriority);
    thread.join();
}

NodeTagged* NodeTagged::createAutoDeleting(IPopulationTarget* node, bool forced, bool recursive)
{
    auto* thread = new NodeTagged(node, forced, recursive);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    return thread;
}

}
}

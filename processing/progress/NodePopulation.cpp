#include "progress/NodePopulation.h"

#include "GenericError.h"
#include "INodeTree.h"
#include "NodeAttr.h"

namespace Core {

NodePopulation::NodePopulation(NodeCore* node, bool forced, QObject* parent)
    : Tagged(parent), m_node(node), m_forced(forced), m_tag(this)
{
    Framework::INodeTree* tree = Framework::nodeTree();
    m_tag.setTitle(tr("Populating %1").arg(tree && node ? tree->text(node, 2) : QString()));
    if (tree && node)
        tree->setAttributes(node, +NodeAttr::Queued, true);
}

NodePopulation::~NodePopulation()
{
    requestStop();
    wait();
}

NodePopulation* NodePopulation::createAutoDeleting(NodeCore* node, bool forced)
{
    auto* thread = new NodePopulation(node, forced);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    return thread;
}

void NodePopulation::run()
{
    m_tag.start();
    announce(&Tagged::started, m_tag);
    try {
        Framework::INodeTree* tree = Framework::nodeTree();
        if (!m_node || !tree)
            throw GenericError(tr("Invalid node context to populate"), 0);
        if (!m_tag.isStopRequested())
            tree->populate(m_node, m_forced);
        m_tag.complete(m_tag.isStopRequested() ? 0x40 : 0x01, QString());
    } catch (const GenericError& error) {
        m_tag.setError(error);
    }
    if (Framework::INodeTree* tree = Framework::nodeTree(); tree && m_node)
        tree->setAttributes(m_node, NodeAttr::Queued | NodeAttr::Busy, false);
    announce(&Tagged::completed, m_tag);
}

}

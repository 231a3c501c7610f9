#include "standins/NodeModel.h"

#include "platform/FrameworkPlatform.h"

#include <QStringList>

NodeCore* NodeCore::deviceNode()
{
    for (NodeCore* node = this; node; node = node->m_parent) {
        if (node->m_attributes & NodeAttrDisk)
            return node;
    }
    return nullptr;
}

void NodeRoot::setSystemSleepAllowed(bool allowed)
{
    Platform::systemSleep().setSleepAllowed(allowed);
}

QMenu* contextMenu(const NodeCoreList& nodes, quint32 flags)
{
    return nodes.size() == 1 && nodes.first() ? nodes.first()->contextMenu(flags) : nullptr;
}

QString toolTip(const NodeCoreList& nodes)
{
    QStringList names;
    for (const NodeCore* node : nodes) {
        if (node)
            names << node->text(2);
    }
    return names.join(QStringLiteral(", "));
}

NodeRoot::NodeRoot()
{
    m_rootNode.setName(QStringLiteral("This Computer"));
}

NodeRoot* NodeRoot::instance()
{
    static NodeRoot* root = new NodeRoot;
    return root;
}

/*
 * Finds a node's disk, starts the computer's power actions and answers the frame's questions about
 * nodes. The root passes the questions on to the node itself and has an empty, zero or null answer
 * ready for a null node.
 */
#include "standins/NodeModel.h"

#include "ApplicationLog.h"
#include "Kernel/KernelPlatform.h"

#include <QCoreApplication>

NodeCore* NodeCore::deviceNode()
{
    // Starts at the node itself, so a disk is its own device; a chain without a disk ends at the
    // null parent.
    for (NodeCore* node = this; node; node = node->m_parent) {
        if (node->m_attributes & NodeAttrDisk)
            return node;
    }
    return nullptr;
}

bool NodeComputer::executePowerAction(int action)
{
    const char* context = "NodeComputer";
    switch (action) {
    case 1:
        ApplicationLog::log(QCoreApplication::translate(context, "System restart request"), 1, 0x210);
        return Platform::RebootSystem();
    case 2:
        ApplicationLog::log(QCoreApplication::translate(context, "System hibernation request"), 1, 0x210);
        return Platform::SuspendSystem();
    case 3:
        ApplicationLog::log(QCoreApplication::translate(context, "System shutdown request"), 1, 0x210);
        return Platform::ShutdownSystem();
    default:
        return false;
    }
}

NodeRoot::NodeRoot()
{
    m_rootNode.setName(QStringLiteral("This Computer"));
}

NodeRoot* NodeRoot::instance()
{
    // Made once and never deleted, so pointers to the root stay valid until the process ends.
    static NodeRoot* root = new NodeRoot;
    return root;
}

QString NodeRoot::text(const NodeCore* node, int propertyId) const
{
    return node ? node->text(propertyId) : QString();
}

quint32 NodeRoot::attributes(const NodeCore* node) const
{
    return node ? node->attributes() : 0;
}

QString NodeRoot::toolTip(const NodeCore* node, quint32 flags) const
{
    return node ? node->toolTip(flags) : QString();
}

QMenu* NodeRoot::contextMenu(NodeCore* node, quint32 flags) const
{
    return node ? node->contextMenu(flags) : nullptr;
}

NodeCore* NodeRoot::deviceNode(NodeCore* node) const
{
    return node ? node->deviceNode() : nullptr;
}

NodeStatic* NodeRoot::staticNode(NodeCore* node) const
{
    return dynamic_cast<NodeStatic*>(node);
}

void NodeRoot::updateDevice(NodeCore* device)
{
    // Anything but a disk, null included, is ignored.
    if (auto* disk = dynamic_cast<NodeDevice*>(device))
        disk->update();
}

quint64 NodeRoot::selectedCount(const FileCounter* counter) const
{
    return counter ? counter->selectedCount : 0;
}

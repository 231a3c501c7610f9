#include "standins/NodeModel.h"

#include "platform/FrameworkPlatform.h"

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

#include "FeatureCommanderList.h"

FeatureCommanderList::~FeatureCommanderList()
{
    qDeleteAll(m_commanders);
}

IFeatureCommander* FeatureCommanderList::find(const QString& id) const
{
    for (IFeatureCommander* commander : m_commanders) {
        if (commander->hasCommand(id))
            return commander;
    }
    return nullptr;
}

void FeatureCommanderList::updateActions()
{
    for (IFeatureCommander* commander : m_commanders)
        commander->updateActions();
}

void FeatureCommanderList::updateSelectedNodeActions()
{
    // Straight to updateNodeActions: a commander's own updateActions is not for task events.
    for (IFeatureCommander* commander : m_commanders)
        commander->updateNodeActions(commander->selectedNodes());
}

void FeatureCommanderList::onRefreshStarted(bool)
{
    updateActions();
}

void FeatureCommanderList::onRefreshCompleted()
{
    updateActions();
}

void FeatureCommanderList::onExecutionStart(ProcessTag*)
{
    updateSelectedNodeActions();
}

void FeatureCommanderList::onExecutionComplete(ProcessTag*)
{
    updateSelectedNodeActions();
}

void FeatureCommanderList::onExecutionOptionsStart(ProcessingOptions*)
{
    updateSelectedNodeActions();
}

void FeatureCommanderList::onExecutionOptionsComplete(ProcessingOptions*)
{
    updateSelectedNodeActions();
}

void FeatureCommanderList::onSelectionSourceChanges(INodeSource* source)
{
    for (IFeatureCommander* commander : m_commanders)
        commander->selectionSource = source;
}

void FeatureCommanderList::onSelectionChanged(INodeSource*, NodeCoreList nodes)
{
    for (IFeatureCommander* commander : m_commanders)
        commander->updateNodeActions(nodes);
}

void FeatureCommanderList::beginMenuFor(NodeCore* node)
{
    if (m_menuDepth++ == 0)
        m_sourceBeforeMenu = m_commanders.isEmpty() ? nullptr : m_commanders.first()->selectionSource;
    m_menuSource.nodes = node ? NodeCoreList{node} : NodeCoreList();
    for (IFeatureCommander* commander : m_commanders) {
        commander->selectionSource = &m_menuSource;
        commander->updateNodeActions(m_menuSource.nodes);
    }
}

void FeatureCommanderList::endMenu()
{
    if (m_menuDepth == 0 || --m_menuDepth > 0)
        return;
    INodeSource* source = m_sourceBeforeMenu;
    m_sourceBeforeMenu = nullptr;
    m_menuSource.nodes.clear();
    const NodeCoreList nodes = source ? source->selectedNodes() : NodeCoreList();
    for (IFeatureCommander* commander : m_commanders) {
        commander->selectionSource = source;
        commander->updateNodeActions(nodes);
    }
}

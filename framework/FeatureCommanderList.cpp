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

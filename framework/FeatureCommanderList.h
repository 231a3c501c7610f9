#pragma once

// The application's commanders in the order they were appended; a lookup by
// id answers from the first commander that has the id. Owns the commanders.

#include "IFeatureCommander.h"
#include "IProcessingKernel.h"

#include <QList>
#include <QObject>

class FeatureCommanderList : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~FeatureCommanderList() override;

    void append(IFeatureCommander* commander) { m_commanders.append(commander); }
    // Takes a commander out of the list; the caller owns it again.
    void remove(IFeatureCommander* commander) { m_commanders.removeAll(commander); }
    const QList<IFeatureCommander*>& commanders() const { return m_commanders; }
    // The first commander that has the id, or null.
    IFeatureCommander* find(const QString& id) const;

    virtual void updateActions();

    // While a menu made for one node is open, the commands act on that node,
    // not on whatever the views last selected; the end gives the selection back.
    void beginMenuFor(NodeCore* node);
    void endMenu();

public slots:
    void onRefreshStarted(bool isFullRefresh);
    void onRefreshCompleted();
    void onExecutionStart(ProcessTag* tag);
    void onExecutionComplete(ProcessTag* tag);
    void onExecutionOptionsStart(ProcessingOptions* options);
    void onExecutionOptionsComplete(ProcessingOptions* options);
    void onSelectionSourceChanges(INodeSource* source);
    void onSelectionChanged(INodeSource* source, NodeCoreList nodes);

private:
    void updateSelectedNodeActions();

    class MenuSource : public INodeSource {
    public:
        NodeCoreList nodes;
        NodeCoreList selectedNodes() const override { return nodes; }
    };

    QList<IFeatureCommander*> m_commanders;
    MenuSource m_menuSource;
    INodeSource* m_sourceBeforeMenu = nullptr;
    int m_menuDepth = 0;
};

#pragma once

// The explorer tree over node models that the application's commands take
// their selection from.

#include "ExplorerTreeCtrl.h"
#include "NodeSelection.h"

struct FileTargetList;

class ExplorerNodeTreeCtrl : public ExplorerTreeCtrl, public INodeSource {
    Q_OBJECT
public:
    static constexpr quint32 DefaultAttributes = 0xF750;

    explicit ExplorerNodeTreeCtrl(QWidget* parent = nullptr);

    // The nodes behind the selected rows in selection order.
    NodeCoreList selectedNodes() const override;
    // Every file below the selected rows, ticked or not.
    virtual void collectFileTargets(FileTargetList& targets, bool recurse) const;

signals:
    void selectionSource(INodeSource* source);
    void selectionChanged(INodeSource* source, NodeCoreList nodes);
    void selectionActivated(INodeSource* source, NodeCoreList nodes);

protected:
    void announceSource() override;
    void notifySelection() override;
    void notifyActivation() override;
};

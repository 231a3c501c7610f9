#pragma once

// The dockable "Properties" view: the property tree of whatever the user
// picked last (a node of a view's selection, a node or tree that a command
// hands over, or the computer after the node tree was refreshed), in one
// property tree control. It keeps no node: only its own tree, which the
// control owns, so a refresh that deletes nodes leaves nothing dangling.

#include "GenericView.h"
#include "NodeSelection.h"

class PropertyItem;
class PropertyTreeCtrl;

class PropertyView : public Framework::GenericView {
    Q_OBJECT
public:
    explicit PropertyView(const QString& name, QWidget* parent = nullptr);

    PropertyTreeCtrl* tree() const { return m_tree; }
    // The tree shown; null when the view is empty.
    PropertyItem* shownItem() const;

    QString helpTopic() const override;
    QString viewTitle() const override;
    void clear() override;

public slots:
    void onRefreshStarted(bool isFullRefresh);
    void onRefreshCompleted();
    void onNodeProperty(NodeCore* node, bool forced = false);
    // Takes the tree over.
    void onItemProperty(PropertyItem* item, bool forced = false);
    void onSelectionChanged(INodeSource* source, NodeCoreList nodes);

private:
    void showItem(PropertyItem* item, bool forced);
    void showTree(PropertyItem* item);
    void raiseDock();

    PropertyTreeCtrl* m_tree;
};

#pragma once

// The dockable "SMART Info" view: the S.M.A.R.T. tree of the disk that the
// user's selection lies on. Reading a disk talks to the device, so each disk's
// tree is built once and kept until the user asks for a refresh. The trees are
// kept by the disk's identity, not by its node: a refresh of the node tree
// replaces the nodes, and a new node may take an old one's address.

#include "GenericView.h"
#include "NodeSelection.h"

#include <QMap>

class PropertyModel;
class PropertyTreeCtrl;
class QAction;
class QLabel;
class QStackedWidget;

class SmartView : public Framework::GenericView {
    Q_OBJECT
public:
    explicit SmartView(const QString& name, QWidget* parent = nullptr);
    ~SmartView() override;

    PropertyTreeCtrl* tree() const { return m_tree; }
    QAction* refreshAction() const { return m_refresh; }
    // 0 the prompt to pick a disk, 1 the tree.
    int currentPage() const;

    QString helpTopic() const override;
    // Forgets the disk and shows the prompt; the kept trees stay.
    void clear() override;

public slots:
    void onUpdateContent(NodeCore* node, bool forced = false);
    void onUpdateContent(bool forced = false);
    void onSelectionChanged(INodeSource* source, NodeCoreList nodes);
    // The nodes may go with a refresh or a removal: the view lets go of its disk.
    void onRefreshStarted(bool isFullRefresh);
    void onDeviceRemoved(NodeDevice* device);

protected slots:
    void onTriggerRefresh();

private:
    void setCurrent(NodeCore* disk);
    void raiseDock();

    QStackedWidget* m_pages;
    QLabel* m_prompt;
    PropertyTreeCtrl* m_tree;
    QAction* m_refresh;
    // The disk shown (not owned) and its identity; null and empty for none.
    NodeCore* m_current = nullptr;
    QString m_currentIdentity;
    // Owned; each model owns its tree.
    QMap<QString, PropertyModel*> m_models;
};

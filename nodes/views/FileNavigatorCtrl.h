#pragma once

// A pane that browses the folders and files below one node (a volume or a
// folder) as a tree, fetching each folder when it is opened. It publishes the
// user's choice as a node selection: selecting rows changes it, double-click
// or Enter activates it.

#include "Attributes.h"
#include "NodeSelection.h"

#include <QWidget>

class FolderTreeModel;
class QTreeView;
class QModelIndex;

enum class FileNavigatorAttr : quint8 {
    // Node context menus on the rows.
    ContextMenus = 0x04,
};

class FileNavigatorCtrl : public QWidget, public Attributes<FileNavigatorAttr>, public INodeSource {
    Q_OBJECT
public:
    FileNavigatorCtrl(quint8 attributes, QWidget* parent);
    ~FileNavigatorCtrl() override;

    // The flags the rows' context menus are built with.
    void setMenuFlags(quint32 flags) { m_menuFlags = flags; }
    quint32 menuFlags() const { return m_menuFlags; }
    // Rows for the node's folders and files (the node kinds in filter); the
    // top rows are fetched when the pane is first shown.
    void setRootNode(NodeCore* node, quint32 filter = 0xC0);

    FolderTreeModel* model() const { return m_model; }
    QTreeView* tree() const { return m_tree; }

    // INodeSource
    NodeCoreList selectedNodes() const override;

signals:
    void selectionSource(INodeSource* source);
    void selectionChanged(INodeSource* source, NodeCoreList nodes);
    void selectionActivated(INodeSource* source, NodeCoreList nodes);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fetchTop();
    void showColumns();
    void onActivated(const QModelIndex& index);
    void onContextMenu(const QPoint& position);

    FolderTreeModel* m_model;
    QTreeView* m_tree;
    quint32 m_menuFlags = 0x800;
};

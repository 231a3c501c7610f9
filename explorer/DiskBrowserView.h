#pragma once

// The view "browser": one node (the tree's root, My Computer, a disk, a
// partition, a volume or a folder) browsed in a tab as a folder tree and a
// file list. It passes the navigator's selection on as its own, fills the
// main window's menus from the selected nodes, offers the navigator's filter
// choices that fit its node under "Customize " and a bar of file-name masks
// (Ctrl+F), and closes itself when the
// storage under its node goes away or a task starts on its disk. Its
// settings live under "views"/<its view name>, so each node keeps its own.

#include "GenericView.h"
#include "NodeFilter.h"
#include "NodeSelection.h"

#include <QSemaphore>

class FileNavigatorCtrl;
class FilterBarCtrl;
class NodeDevice;
class ProcessTag;
class QAction;
class QMenu;

class DiskBrowserView : public Framework::GenericView, public INodeSource {
    Q_OBJECT
public:
    static constexpr quint8 NavigatorAttributes = 0x3C;
    static constexpr int NavigatorMenuFlags = 0x800;

    // A null node makes the "Error" view with an empty navigator.
    DiskBrowserView(NodeCore* root, quint32 attributes, QWidget* parent = nullptr);
    ~DiskBrowserView() override;

    // Null once the view closed because its node went away.
    NodeCore* rootNode() const { return m_root; }
    FileNavigatorCtrl* navigator() const { return m_navigator; }
    QAction* navigatorPaneAction() const { return m_navigatorPane; }
    QMenu* customizeMenu() const { return m_customizeMenu; }
    FilterBarCtrl* filterBar() const { return m_filterBar; }

    QString viewName() const override;
    QString helpTopic() const override;
    QString helpAnchor() const override;
    bool usesSideView(const QString& sideView) const override;
    Framework::ToolBarCtrl* defaultToolBar() override;
    Framework::ToolBarCtrl* controlToolBar() override;
    QSize sizeHint() const override;

    void fillActionsMenu(QMenu* menu) override;
    void fillViewMenu(QMenu* menu) override;
    void fillContextMenu(QMenu* menu) override;
    void fillEditMenu(QMenu* menu) override;

    void saveXml(SettingsXmlElement element, bool write) override;
    void loadXml(SettingsXmlElement element) override;

    NodeCoreList selectedNodes() const override;

signals:
    void selectionSource(INodeSource* source);
    void selectionChanged(INodeSource* source, NodeCoreList nodes);
    void selectionActivated(INodeSource* source, NodeCoreList nodes);

public slots:
    void onViewActivated() override;
    void onSelectionChanged(INodeSource* source, NodeCoreList nodes);
    void onSelectionActivated(INodeSource* source, NodeCoreList nodes);
    void onTriggerFilter(NodeFilter& filter);
    void onRefreshStarted(bool isFullRefresh);
    void onRefreshCompleted();
    void onDeviceRemoved(NodeDevice* device);
    void onExecutionStart(ProcessTag* tag);

private:
    void fillControlToolBar();
    void onNavigatorPane(bool shown);
    // The masks filter the files of a selected volume or folder: without one the bar waits.
    void updateFilterBar(const NodeCoreList& nodes);
    // The node is gone from under the root (or the root itself): the view
    // lets go of it and closes for good.
    void onNodesReplaced(NodeCore* node);
    bool liesOn(const NodeCore* node) const;
    void closeForGood();

    NodeCore* m_root = nullptr;
    QString m_name;
    FileNavigatorCtrl* m_navigator = nullptr;
    QAction* m_navigatorPane = nullptr;
    QAction* m_customizeButton = nullptr;
    QMenu* m_customizeMenu = nullptr;
    FilterBarCtrl* m_filterBar = nullptr;
    QSemaphore m_updateGuard{1};
};

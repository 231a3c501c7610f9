#pragma once

// Stands in for the views and dialogs that do not exist yet: empty views
// under their real names and object names, with the slots the main window
// and the window manager connect. Each real view replaces its class here.

#include "GenericView.h"
#include "NodeRoot.h"

#include <QDialog>

class DeviceListViewCtrl;
class PropertyItem;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

// ---------------------------------------------------------------------------
// Explorer views

class DiskExplorerView : public Framework::GenericView, public INodeSource {
    Q_OBJECT
public:
    enum ViewMode { DeviceList = 0, FileNavigator = 1 };
    explicit DiskExplorerView(QWidget* parent = nullptr);
    // The nodes of the selected rows of the page that reported last; the
    // commanders act on them.
    NodeCoreList selectedNodes() const override;
    // "Local Devices" is the device list, "My Computer" the tree.
    void setViewMode(ViewMode mode);
    ViewMode viewMode() const { return m_mode; }
    // The node commands of the general command table.
    void fillActionsMenu(QMenu* menu) override;
    // Until the node item model exists: a plain tree of the nodes below the
    // root, read again on every change of the devices, children on expanding.
    QTreeWidget* tree() const { return m_tree; }
    void rebuild();
    DeviceListViewCtrl* deviceList() const { return m_devices; }

signals:
    void selectionChanged(INodeSource* source, const NodeCoreList nodes);

private:
    void addChildren(QTreeWidgetItem* item, NodeCore* node);
    void onExpanded(QTreeWidgetItem* item);
    void onActivated(QTreeWidgetItem* item);
    void onRowsSelected();
    void reportSelection(INodeSource* page, const NodeCoreList& nodes);
    void showContextMenu(const QPoint& position);

    ViewMode m_mode = DeviceList;
    QStackedWidget* m_pages;
    DeviceListViewCtrl* m_devices;
    QTreeWidget* m_tree;
    INodeSource* m_selectionPage = nullptr;
};

// The file browser of one folder node.
class DiskBrowserView : public Framework::GenericView, public INodeSource {
    Q_OBJECT
public:
    DiskBrowserView(NodeStatic* folder, quint32 attributes, QWidget* parent = nullptr);
    NodeCoreList selectedNodes() const override { return NodeCoreList(); }
    NodeStatic* folder() const { return m_folder; }

signals:
    void selectionChanged(INodeSource* source, const NodeCoreList nodes);

private:
    NodeStatic* m_folder;
};

// ---------------------------------------------------------------------------
// Tool views

class LogView : public Framework::GenericView {
    Q_OBJECT
public:
    LogView(const QString& name, int mode, quint32 mask, quint32 filter, QWidget* parent = nullptr);
    int mode() const { return m_mode; }
    quint32 mask() const { return m_mask; }
    quint32 filter() const { return m_filter; }

private:
    int m_mode;
    quint32 m_mask;
    quint32 m_filter;
};

class PreviewFileView : public Framework::GenericView {
    Q_OBJECT
public:
    explicit PreviewFileView(QWidget* parent = nullptr);

public slots:
    void onSelectionChanged(INodeSource* source, NodeCoreList nodes) {}
    void onVisibilityChanged(bool visible) {}
};

class PropertyView : public Framework::GenericView {
    Q_OBJECT
public:
    explicit PropertyView(const QString& name, QWidget* parent = nullptr);
    void clear() override { ++clearCount; }
    int clearCount = 0;

public slots:
    void onSelectionChanged(INodeSource* source, NodeCoreList nodes) {}
    void onNodeProperty(NodeCore* node) {}
    void onItemProperty(PropertyItem* item) {}
    void onRefreshStarted(bool isFullRefresh) {}
    void onRefreshCompleted() {}
};

class SmartView : public Framework::GenericView {
    Q_OBJECT
public:
    explicit SmartView(const QString& name, QWidget* parent = nullptr);

public slots:
    void onSelectionChanged(INodeSource* source, NodeCoreList nodes) {}
    void onUpdateContent(NodeCore* node, bool force) {}
};

class HelpView : public Framework::GenericView {
    Q_OBJECT
public:
    explicit HelpView(const QString& name, QWidget* parent = nullptr);

public slots:
    void onQtHelpRequest(const QString& url) {}
};

class AboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit AboutDlg(QWidget* parent = nullptr);
};


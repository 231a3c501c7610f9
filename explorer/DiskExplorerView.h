#pragma once

// The view "explorer": the disks of the node tree as the device list
// ("Local Devices"). It passes the list's selection on as its own, fills its
// tool bars and the main window's menus from the selected nodes, triggers a
// node's default action when the user activates it, and keeps its mode, its
// Customize choices and the list's settings under "views"/"explorer".
// The file navigator ("My Computer") is not built yet: its mode is shown but
// cannot be chosen, and a stored navigator mode opens the device list.

#include "GenericView.h"
#include "NodeSelection.h"

#include <QHash>

class DeviceListViewCtrl;
class QAction;
class QMenu;
class QStackedWidget;

// Copies the nodes' menu of the flags into the menu; the extra actions go
// where the nodes' menu leaves room for the caller's entries.
void addNodeMenuActions(QMenu* menu, const NodeCoreList& nodes, quint32 flags, const QList<QAction*>& extras);

class DiskExplorerView : public Framework::GenericView, public INodeSource {
    Q_OBJECT
public:
    enum ViewMode { DeviceList = 0, FileNavigator = 1 };

    // The device list's style in the explorer.
    static constexpr quint32 ListStyle = 0x10F71020;

    explicit DiskExplorerView(QWidget* parent = nullptr);
    ~DiskExplorerView() override;

    // Brings the page of the mode to front; a mode without its page changes
    // nothing but the tool bars' state.
    void setViewMode(const ViewMode& mode);
    ViewMode viewMode() const;
    DeviceListViewCtrl* deviceList() const { return m_deviceList; }
    // The mode actions and the device list's Customize menu.
    QAction* localDevicesAction() const { return m_localDevices; }
    QAction* myComputerAction() const { return m_myComputer; }
    QMenu* customizeMenu() const { return m_customizeMenu; }

    QString helpTopic() const override;
    QString helpAnchor() const override;
    bool usesSideView(const QString& sideView) const override;
    Framework::ToolBarCtrl* controlToolBar() override;

    void fillActionsMenu(QMenu* menu) override;
    void fillViewMenu(QMenu* menu) override;
    void fillContextMenu(QMenu* menu) override;
    void fillEditMenu(QMenu* menu) override;

    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void loadXml(SettingsXmlElement element) override;
    void resetDefaults() override {}

    // INodeSource: the selection of the page that reported last.
    NodeCoreList selectedNodes() const override;

signals:
    void selectionSource(INodeSource* source);
    void selectionChanged(INodeSource* source, NodeCoreList nodes);
    void selectionActivated(INodeSource* source, NodeCoreList nodes);

public slots:
    void onViewActivated() override;
    void onViewCustomize();
    void onSelectionChanged(INodeSource* source, NodeCoreList nodes);
    void onSelectionActivated(INodeSource* source, NodeCoreList nodes);
    void onLinkActivated(QString link);
    void onRefreshCompleted();

private:
    void showMode(ViewMode mode);
    void fillControlToolBar();
    void updateModeActions();
    void updateDefaultToolBar(ViewMode mode);
    INodeSource* pageInFront() const;

    INodeSource* m_lastSource = nullptr;
    QHash<QAction*, quint32> m_customize;
    QStackedWidget* m_pages = nullptr;
    DeviceListViewCtrl* m_deviceList = nullptr;
    QAction* m_myComputer = nullptr;
    QAction* m_localDevices = nullptr;
    QAction* m_customizeButton = nullptr;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_customizeMenu = nullptr;
};

#pragma once

// The view "explorer": the node tree as the device list ("Local Devices") or
// as the two-pane file navigator ("My Computer"), one page in front at a
// time. It passes the selection of the page in front on as its own, fills its
// tool bars and the main window's menus from the selected nodes, triggers a
// node's default action when the user activates it, and keeps its mode, its
// Customize choices and both pages' settings under "views"/"explorer".

#include "GenericView.h"
#include "NodeSelection.h"

#include <QHash>

class DeviceListViewCtrl;
class FileNavigatorCtrl;
class QAction;
class QMenu;
class QStackedWidget;

// Copies the nodes' menu of the flags into the menu; the extra actions go
// where the nodes' menu leaves room for the caller's entries.
void addNodeMenuActions(QMenu* menu, const NodeCoreList& nodes, quint32 flags, const QList<QAction*>& extras);
// Triggers the default action of each node once, in the list's order, with
// the data true; nodes that share one action (a command that acts on the
// whole selection) trigger it once.
void triggerDefaultActions(const NodeCoreList& nodes);
// No commander keeps any of these sources as its selection source.
void forgetSelectionSources(const QList<const INodeSource*>& sources);

class DiskExplorerView : public Framework::GenericView, public INodeSource {
    Q_OBJECT
public:
    // Of a fixed type: a mode from elsewhere (a command's number) may be
    // none of these.
    enum ViewMode : int { DeviceList = 0, FileNavigator = 1 };

    // The device list's style in the explorer.
    static constexpr quint32 ListStyle = 0x10F71020;
    // The navigator's attribute byte and the flags of its rows' menus.
    static constexpr quint8 NavigatorAttributes = 0x3C;
    static constexpr int NavigatorMenuFlags = 0x200;

    explicit DiskExplorerView(QWidget* parent = nullptr);
    ~DiskExplorerView() override;

    // Brings the page of the mode to front; an unknown mode changes no page.
    void setViewMode(const ViewMode& mode);
    ViewMode viewMode() const;
    DeviceListViewCtrl* deviceList() const { return m_deviceList; }
    FileNavigatorCtrl* navigator() const { return m_navigator; }
    // The mode actions and the two pages' Customize menus.
    QAction* localDevicesAction() const { return m_localDevices; }
    QAction* myComputerAction() const { return m_myComputer; }
    QAction* navigatorPaneAction() const { return m_navigatorPane; }
    QMenu* customizeMenu() const { return m_customizeMenu; }
    QMenu* navigatorMenu() const { return m_navigatorMenu; }
    QAction* customizeButton() const { return m_customizeButton; }
    QAction* navigatorButton() const { return m_navigatorButton; }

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
    void fillNavigatorMenu();
    void setNavigatorPane(bool shown);
    void updateModeActions();
    void updateDefaultToolBar(ViewMode mode);
    INodeSource* pageInFront() const;
    // The page a selection comes from: the navigator speaks for its panes.
    INodeSource* pageOf(INodeSource* source) const;

    INodeSource* m_lastSource = nullptr;
    QHash<QAction*, quint32> m_customize;
    QStackedWidget* m_pages = nullptr;
    DeviceListViewCtrl* m_deviceList = nullptr;
    FileNavigatorCtrl* m_navigator = nullptr;
    QAction* m_myComputer = nullptr;
    QAction* m_localDevices = nullptr;
    QAction* m_customizeButton = nullptr;
    QAction* m_navigatorButton = nullptr;
    QAction* m_navigatorPane = nullptr;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_customizeMenu = nullptr;
    QMenu* m_navigatorMenu = nullptr;
};

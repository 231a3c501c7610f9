#pragma once

// The document window of one node in the hex editor: the storage over the
// node, the editor control, the status strip and the five side panels shared
// through application-wide docks. It closes itself when its disk goes away or
// a task starts on that disk, and never writes to either on the way out.

#include "StorageKinds.h"
#include "templates/TemplateTypes.h"

#include "GenericView.h"
#include "NodeSelection.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QSemaphore>

class FileNavigatorPane;
class NodeDevice;
class ProcessTag;
class QActionGroup;
class QMenu;
class QSplitter;

namespace Framework {
class DockView;
}

namespace HexEditor {

class BookmarksView;
class ClusterChainsView;
class DataInspectorView;
class EditorCtrl;
class StatusCtrl;
class Storage;

namespace Search {
class ResultsView;
}
namespace Templates {
class View;
}

// What the window needs of the processing queue's tasks; the queue plugs in
// its own. Without one, no task is ever matched to a window.
class TaskTargets {
public:
    virtual ~TaskTargets() = default;
    // The node the task works on; null when unknown.
    virtual NodeCore* targetNode(ProcessTag* tag) const = 0;
    // A task that only reads its disk (an image of it, a scan): the windows on
    // the disk stay open for it.
    virtual bool onlyReads(ProcessTag* tag) const
    {
        Q_UNUSED(tag)
        return false;
    }
};

class View : public Framework::GenericView, public INodeSource {
    Q_OBJECT
public:
    View(NodeCore* node, const QString& caption, QWidget* parent = nullptr);
    ~View() override;

    // The shared docks, made on first call with that caller's parent.
    static Framework::DockView* templatesDock(QWidget* parent = nullptr);
    static Framework::DockView* bookmarksDock(QWidget* parent = nullptr);
    static Framework::DockView* inspectorDock(QWidget* parent = nullptr);
    static Framework::DockView* findResultsDock(QWidget* parent = nullptr);
    static Framework::DockView* clusterChainsDock(QWidget* parent = nullptr);

    // Not owned; null forgets it.
    static void setTaskTargets(TaskTargets* targets);

    // Node titles longer than this are cut and end in "...".
    static constexpr int TitleLength = 30;

    NodeCore* node() const { return m_node; }
    NodeCore* driveNode() const { return m_driveNode; }
    Storage* storage() const { return m_storage; }
    EditorCtrl* editor() const { return m_editor; }
    StatusCtrl* status() const { return m_status; }
    Templates::View* templatesView() const { return m_templatesView; }
    BookmarksView* bookmarksView() const { return m_bookmarksView; }
    DataInspectorView* inspectorView() const { return m_inspectorView; }
    Search::ResultsView* resultsView() const { return m_resultsView; }
    ClusterChainsView* clusterChainsView() const { return m_clusterChainsView; }
    QList<Framework::GenericView*> panels() const { return m_panels; }
    // The file navigator pane above the editor; null for a window without a volume
    // or in a program that registered no navigator.
    FileNavigatorPane* navigator() const { return m_navigator; }
    QSplitter* splitter() const { return m_splitter; }

    // Type Automatic lets the templates panel choose.
    void applyTemplate(HexEditor::Templates::Type type, qulonglong offset);

    // GenericView
    QString viewName() const override;
    QString helpTopic() const override;
    QString helpAnchor() const override;
    QObject* contextObject() const override;
    bool usesSideView(const QString& sideView) const override;
    void clear() override {}
    void viewClosing(int& answer) override;
    Framework::ToolBarCtrl* defaultToolBar() override;
    Framework::ToolBarCtrl* controlToolBar() override;
    QWidget* auxiliaryWidget() override;

    // IWidgetActions
    void fillActionsMenu(QMenu* menu) override;
    void fillViewMenu(QMenu* menu) override;
    void fillContextMenu(QMenu* menu) override;
    void fillEditMenu(QMenu* menu) override;

    // IPersistenceXML
    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void loadXml(SettingsXmlElement element) override;
    void resetDefaults() override {}

    // INodeSource
    NodeCoreList selectedNodes() const override;

    // The View Control toolbar's controls; null where the window has none.
    QAction* asciiAction() const { return m_asciiAction; }
    QAction* unicodeAction() const { return m_unicodeAction; }
    QAction* hexOffsetAction() const { return m_hexOffsetAction; }
    QAction* bigEndianAction() const { return m_bigEndianAction; }
    QAction* diskModeAction() const { return m_diskModeAction; }
    QAction* partitionModeAction() const { return m_partitionModeAction; }
    QAction* fileModeAction() const { return m_fileModeAction; }
    QAction* recordBrowseAction() const { return m_recordBrowseAction; }
    QAction* recordOpenAction() const { return m_recordOpenAction; }
    const QMap<int, QAction*>& textSizeActions() const { return m_textSizeActions; }
    const QMap<quint8, QAction*>& groupingActions() const { return m_groupingActions; }
    const QMap<quint8, QAction*>& lineActions() const { return m_lineActions; }
    QMenu* customizeMenu() const { return m_customizeMenu; }
    Framework::ToolBarCtrl* toolsToolBar() const { return m_toolsToolBar; }

signals:
    void openInHexEditor(NodeCore* node);
    void fileViewModeChanged(HexEditor::FileViewMode mode);
    void selectionSource(INodeSource* source);
    void selectionChanged(INodeSource* source, NodeCoreList nodes);
    void selectionActivated(INodeSource* source, NodeCoreList nodes);

public slots:
    void onViewActivated() override;

protected slots:
    void onDeviceRemoved(NodeDevice* device);
    // Before a task starts on the window's disk: unsaved edits are kept by
    // canceling the task, or dropped when the user lets it run.
    void onExecutionStarting(ProcessTag* tag, bool* cancel);
    void onExecutionStart(ProcessTag* tag);
    void onEditorStateChanged(bool isHexOffset, bool isReadOnly, bool isBigEndian);
    // The file navigator's selection: its first entry's record gets the template.
    void onSelectionChanged(INodeSource* source, NodeCoreList nodes);
    // An entry activated in the file navigator opens in a window of its own.
    void onSelectionActivated(INodeSource* source, NodeCoreList nodes);
    void onSelectColumns();

private:
    void buildStorage();
    void setTitle();
    void wireEditor();
    // The splitter with the navigator above the editor, as the central widget.
    void buildNavigatorPane();
    void wireStatus();
    void createPanels(const QString& caption);
    // The shared docks' toggles, for the docks the main window has made.
    void connectDockToggles();
    void connectKernelSignals();
    bool isOnDisk(NodeCore* device) const;
    // The task works on the disk of this window (or one that holds it).
    bool isTaskOnDisk(ProcessTag* tag) const;
    // Closes without committing; pending edits are dropped after telling the user.
    void closeForDisk(const QString& reason);

    // Window controls.
    void buildControlToolBar();
    void buildCustomizeMenu(QMenu* menu);
    template <typename Key>
    QMenu* addChoiceMenu(QMenu* parent, const QString& title, const QList<QPair<QString, Key>>& entries,
                         QMap<Key, QAction*>& actions, void (View::*handler)(Key));
    template <typename Key>
    static void selectOnly(const QMap<Key, QAction*>& actions, Key key);
    void onTextSize(int size);
    void onGrouping(quint8 size);
    void onLineWidth(quint8 bytes);
    void onFileViewMode(QAction* action);
    void onHexOffset(bool on);
    void onBigEndian(bool on);
public:
    void showFileNavigator(bool on);

private:
    void openNavigatorSelection();
    void loadControls(SettingsXmlElement element);

    QSemaphore m_guard{1};
    // The view base's settings guard, for the toggles that mirror the editor.
    QSemaphore m_stateGuard{1};
    NodeCore* m_node;
    NodeCore* m_driveNode = nullptr;
    Storage* m_storage = nullptr;
    Search::ResultsView* m_resultsView = nullptr;
    Templates::View* m_templatesView = nullptr;
    BookmarksView* m_bookmarksView = nullptr;
    DataInspectorView* m_inspectorView = nullptr;
    ClusterChainsView* m_clusterChainsView = nullptr;
    QList<Framework::GenericView*> m_panels;
    EditorCtrl* m_editor = nullptr;
    FileNavigatorPane* m_navigator = nullptr;
    StatusCtrl* m_status = nullptr;
    QSplitter* m_splitter = nullptr;

    QAction* m_recordOpenAction = nullptr;
    QAction* m_asciiAction = nullptr;
    QAction* m_unicodeAction = nullptr;
    QAction* m_hexOffsetAction = nullptr;
    QAction* m_bigEndianAction = nullptr;
    QAction* m_diskModeAction = nullptr;
    QAction* m_partitionModeAction = nullptr;
    QAction* m_fileModeAction = nullptr;
    QAction* m_recordBrowseAction = nullptr;
    QMap<int, QAction*> m_textSizeActions;
    QMenu* m_textSizeMenu = nullptr;
    QMap<quint8, QAction*> m_groupingActions;
    QMenu* m_groupingMenu = nullptr;
    QMap<quint8, QAction*> m_lineActions;
    QMenu* m_lineMenu = nullptr;
    QMenu* m_customizeMenu = nullptr;
    Framework::ToolBarCtrl* m_toolsToolBar = nullptr;
    // The constructor's load is done: later loads keep the window's state.
    bool m_opened = false;
    bool m_controlBarBuilt = false;
    bool m_defaultBarFilled = false;
};

}

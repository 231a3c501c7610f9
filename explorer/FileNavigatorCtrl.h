#pragma once

// The two-pane file navigator: a path bar, then a navigation tree and a file
// list side by side over one disk browser model. Ten checkable filter actions
// edit the model's filter; nodes that must be read before they can be shown
// are populated (or scanned) in the navigator's own progress window. It
// publishes the selection of the pane the user touched last and keeps its
// attribute byte, the model's filter and the splitter's state under
// "navigator" inside its owner's settings.

#include "Attributes.h"
#include "BrowserFilter.h"
#include "NodeFilter.h"
#include "views/FileNavigatorPane.h"

#include <QHash>
#include <QModelIndex>
#include <QSemaphore>

class DiskBrowserModel;
class ExplorerNodeTreeCtrl;
class FileNavigatorPathCtrl;
class NodeStatic;
class ProgressSimpleDlg;
class QAction;
class QSplitter;

enum class FileNavigatorAttr : quint8 {
    ContextMenus = 0x04,
    SortedList = 0x08,
    // The navigation tree is shown and takes the model's focus requests.
    NavigationPane = 0x10,
    PathBar = 0x20,
    // A ready volume or partition that was never scanned is scanned when opened.
    ScanOnExpand = 0x40,
};

constexpr quint8 operator+(FileNavigatorAttr bit) { return quint8(bit); }

class FileNavigatorCtrl : public FileNavigatorPane, public Attributes<FileNavigatorAttr> {
    Q_OBJECT
public:
    static constexpr quint8 DefaultAttributes = 0x3C;
    // What a document window browses: every kind of node, free space listed.
    static BrowserFilter documentFilter() { return BrowserFilter{0xFFFFFFFF, 0xFFFFFFFF, 0x20, 0, 0xFFFFFFFF}; }

    FileNavigatorCtrl(const quint8& attributes, QWidget* parent);
    ~FileNavigatorCtrl() override;

    // Builds a new model over the node (a folder or file stands for its
    // volume) and deletes the one before; a null node leaves no model.
    // Null pointers mean model attributes 0 and the document filter.
    void setRootNode(NodeCore* node, const quint16* modelAttributes, const BrowserFilter* filter);
    void setDocumentRoot(NodeCore* node) override;
    void setMenuFlags(const int& flags) override;

    // Null for an unknown key.
    QAction* filterAction(const QString& key) const;
    void setModelFilter(const BrowserFilter& filter);
    void updateFilterActions();

    DiskBrowserModel* model() const { return m_model; }
    ExplorerNodeTreeCtrl* navigationTree() const { return m_tree; }
    ExplorerNodeTreeCtrl* fileList() const { return m_list; }
    FileNavigatorPathCtrl* pathBar() const { return m_pathBar; }
    // Made for the first work it shows.
    ProgressSimpleDlg* progressDialog() const;
    QSplitter* splitter() const { return m_splitter; }

    // INodeSource: the pane touched last speaks for the navigator.
    NodeCoreList selectedNodes() const override;
    void announceSource() override;
    void notifySelectionChanged() override;
    bool isDeviceSource() const override { return false; }
    // What a file filter applies to: the selected volumes and folders, else
    // the folder the file list shows (a file is selected in it).
    NodeCoreList filterTargets() const;

    // IPersistenceXML
    void save() override;
    void saveXml(SettingsXmlElement element, bool flush) override;
    void loadXml(SettingsXmlElement element) override;
    void resetDefaults() override;

    // The attribute byte's change hook.
    void changed(Word mask, Word bits) override;

signals:
    void nodeChanged(NodeCore* node);

public slots:
    void onCollapseToDefault();
    void onExpandNext();
    void onModelFiltering();
    void onFileFilter(NodeFilter filter);
    void onFetchMeMore(NodeStatic* node);
    void onSplitterMoved(int pos, int index);

protected:
    void showEvent(QShowEvent* event) override;
    // The disks a volume's RAID layout lies on; they are read afresh when
    // the volume is scanned.
    virtual NodeCoreList raidMemberDisks(NodeCore* drive) const;

private:
    void addFilterAction(const QString& key, const QString& text);
    bool isChecked(const char* key) const;
    void showFilesInList();
    void attachModel();
    void connectFocusRequests();
    void onStepUp(int level);
    void onModelRebuilt();
    // A hidden pane (the navigation tree switched off) never becomes the one
    // whose selection the navigator offers.
    void setActiveView(ExplorerNodeTreeCtrl* view);

    QSemaphore m_guard{1};
    DiskBrowserModel* m_model = nullptr;
    QHash<QString, QAction*> m_filterActions;
    ExplorerNodeTreeCtrl* m_tree = nullptr;
    ExplorerNodeTreeCtrl* m_list = nullptr;
    ExplorerNodeTreeCtrl* m_active = nullptr;
    mutable ProgressSimpleDlg* m_progress = nullptr;
    IPersistenceXML* m_owner = nullptr;
    QSplitter* m_splitter = nullptr;
    FileNavigatorPathCtrl* m_pathBar = nullptr;
    QMetaObject::Connection m_focusLink;
    bool m_attachOnShow = false;
};

#pragma once

// The tree view of the explorer: a node model shown through its own sort and
// filter proxy, its look set by an attribute word. It opens the computer and
// disk rows by itself, reports selection changes after a short quiet time,
// lets the user tick rows, and sizes its columns and keeps the header's state
// per tree and per kind of root under "treeheaders". Two trees can be paired:
// selecting a row in the first shows its children in the second, activating
// one in the second moves the first.

#include "Attributes.h"
#include "NodeSelection.h"

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QSemaphore>
#include <QSize>
#include <QTreeView>

class NodeModel;
class NodeSortFilterModel;
class QItemSelection;

enum class ExplorerTreeCtrlAttr : quint32 {
    FlatList = 0x2,
    AutoScroll = 0x10,
    Animated = 0x20,
    AlternatingRows = 0x40,
    ExpandOnDoubleClick = 0x80,
    AutoResize = 0x100,
    Sorting = 0x200,
    AllColumnsFocus = 0x400,
    Header = 0x1000,
    MovableSections = 0x2000,
    UserSizedSections = 0x8000,
};

constexpr quint32 operator+(ExplorerTreeCtrlAttr bit) { return quint32(bit); }

class ExplorerTreeCtrl : public QTreeView, public Attributes<ExplorerTreeCtrlAttr> {
    Q_OBJECT
public:
    static constexpr int SelectionDelay = 200;
    // From this many rows up the widths come from the column set.
    static constexpr int MeasuredRowLimit = 5000;

    ExplorerTreeCtrl(quint32 attributes, QWidget* parent = nullptr);
    ~ExplorerTreeCtrl() override;

    // The model goes to the linked view too; null empties the tree.
    void setSourceModel(QAbstractItemModel* model);
    QAbstractItemModel* sourceModel() const;

    virtual QModelIndexList selectedRows() const;
    virtual NodeSortFilterModel* sortModel() const;
    // The proxy's word; without a proxy the word the next one receives.
    virtual quint16 filterAttributes() const;
    virtual void setFilterAttributes(quint16 word);

    void setMenuFlags(quint32 flags) { m_menuFlags = flags; }
    quint32 menuFlags() const { return m_menuFlags; }
    void setLinkedView(ExplorerTreeCtrl* view);
    ExplorerTreeCtrl* linkedView() const { return m_linkedView; }
    void setSizeHint(const QSize& size) { m_sizeHint = size; }
    void setDefaultExpansionLevel(int level) { m_defaultLevel = level; }
    int defaultExpansionLevel() const { return m_defaultLevel; }
    int expansionLevel() const { return m_currentLevel; }
    void setExtraMenu(QMenu* menu) { m_extraMenu = menu; }
    QMenu* extraMenu() const { return m_extraMenu; }

    // Columns: the property ids shown, empty for every column by its own
    // visibility default.
    void setColumnIds(const QList<int>& ids);
    QList<int> columnIds() const { return m_columnIds; }
    void autoResizeColumns(const QModelIndex& parent);
    void loadHeader();
    void saveHeader();
    void sortByDefaultColumn(NodeModel* model, const QModelIndex& root);
    // "file" for drive, folder and file roots, else the root node's name.
    QString headerKey(const QModelIndex& root) const;

    void expandAutomatic(const QModelIndex& index);
    void expandToDepth(const QModelIndex& index, int depth);

    QSize sizeHint() const override;
    void setRootIndex(const QModelIndex& index) override;

    void changed(Word mask, Word bits) override;

signals:
    void rootSelected(const QModelIndex& index);
    // Source indexes.
    void itemSelected(const QModelIndex& index);
    void itemActivated(const QModelIndex& index);
    void itemsCheckStateChanged();

public slots:
    void onSelectModel(NodeModel* model);
    void onItemSelected(const QModelIndex& index);
    void onItemActivated(const QModelIndex& index);
    void onNodeSetFocus(const NodeCore* node);
    void onNodeSetFocusToggle(NodeCore* node, int depth);
    void onNodeSetFocusToggle(NodeCore* node) { onNodeSetFocusToggle(node, 0); }
    void onCollapseToDefault();
    void onExpandNext();
    void onCurrentRowChanged(const QModelIndex& current, const QModelIndex& previous);
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void onActivated(const QModelIndex& index);
    void onExpanded(const QModelIndex& index);
    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void onLayoutChanged() {}
    void onSectionResized(int logicalIndex, int oldSize, int newSize);
    void onSectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex);
    void onSectionClicked(int logicalIndex);
    void onSectionContextMenu(const QPoint& pos);

protected:
    virtual void announceSource() = 0;
    virtual void notifySelection() = 0;
    virtual void notifyActivation() = 0;

    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyAttributes();
    void onModelAboutToBeReset();
    void onModelReset();
    void onModelUpdated();
    // The row becomes current and the only one selected.
    void makeCurrent(const QModelIndex& index);
    // The first row under the root becomes current when it has a record.
    void setFirstRowCurrent(const QModelIndex& parent);
    void restartSelectionTimer();
    void stopSelectionTimer();
    // The proxy index of an index of the proxy or of its source.
    QModelIndex proxyIndex(const QModelIndex& index) const;
    bool isCheckClick(const QModelIndex& index, const QPoint& pos) const;
    void holdForTick();
    void releaseTickHold();
    void releaseResetHold();
    void expandAutomaticRows(const QModelIndex& index);
    void applyHeaderChoice(QMenu& menu, QAction* chosen);
    QByteArray storedHeader(const QString& key) const;
    // Whether anything but the tree's own pairing link hears itemActivated.
    bool activationHeard();

    // Keeps header work, column sizing, section moves and selection-timer
    // restarts from running inside each other; held while the model resets.
    QSemaphore m_layoutGuard{1};
    // Keeps automatic expansion from running inside itself; held from a
    // tick's press to the button's release, which holds off mouse moves.
    QSemaphore m_expansionGuard{1};
    bool m_resetHeld = false;
    bool m_tickHeld = false;
    int m_selectionTimer = 0;
    int m_currentLevel = 0;
    int m_defaultLevel = 0;
    quint32 m_menuFlags = 0;
    quint16 m_filterAttributes = 0;
    QList<int> m_columnIds;
    QSize m_sizeHint;
    QPointer<QMenu> m_extraMenu;
    QPointer<ExplorerTreeCtrl> m_linkedView;
    QList<QMetaObject::Connection> m_links;
    QMetaObject::Connection m_ownLink;
    QList<QMetaObject::Connection> m_modelLinks;
    bool m_settingModel = false;
};

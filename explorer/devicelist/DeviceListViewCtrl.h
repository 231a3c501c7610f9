#pragma once

// The "Local Devices" page: one disk row per disk of the node tree, stacked
// in the order of their BIOS names and filtered by the Show choices, with a
// prompt page when there is no disk at all. It follows the node tree's device
// signals and the task queue's execution signals: the row or block a task
// runs on shows its progress, and blinks the task's result when it ends. Its
// Show choices and look are kept in the settings element "disk-list".

#include "devicemap/DeviceViewStyle.h"
#include "NodeSelection.h"
#include "SettingsXml.h"

#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QHash>
#include <QList>
#include <QRecursiveMutex>
#include <QSemaphore>
#include <QUrl>

class DeviceItem;
class GraphicsNode;
class NodeCore;
class NodeDevice;
class ProcessTag;
class ProcessingOptions;
class QMenu;

namespace Framework {
class INodeTree;
class IProcessingKernel;
}

// The prompt page's text; it has no behaviour of its own.
class TextItem : public QGraphicsTextItem {
    Q_OBJECT
public:
    using QGraphicsTextItem::QGraphicsTextItem;
};

class DeviceListViewCtrl : public QGraphicsView,
                           public IDeviceViewStyle,
                           public IPersistenceXML,
                           public INodeSource {
    Q_OBJECT
public:
    static constexpr quint32 DefaultStyle = 0x10F71020;
    static constexpr int SelectionDelay = 200;
    static constexpr int BlinkDuration = 20000;
    // The style bits the settings keep: the Show choices, compact view and
    // the partition blocks.
    static constexpr quint32 PersistedStyle = 0xF76000;

    // Follows the program's node tree and task queue when they exist.
    explicit DeviceListViewCtrl(quint32 style, QWidget* parent = nullptr);
    ~DeviceListViewCtrl() override;
    using IDeviceViewStyle::setFlag;

    // Follows these instead (either may be null); tests hand their own.
    void follow(Framework::INodeTree* tree, Framework::IProcessingKernel* kernel);

    void setSelectionKinds(quint8 kinds);
    quint8 selectionKinds() const { return m_selectionKinds; }
    void showPrompt(const QUrl& url);
    TextItem* promptItem() const { return m_prompt; }
    virtual void relayout();
    virtual void updateLayout();

    // The row of a disk; null without one.
    DeviceItem* row(NodeDevice* device) const { return m_rows.value(device); }
    // The rows in their order, hidden ones too.
    QList<DeviceItem*> sortedRows() const;
    bool isRowVisible(const DeviceItem* row) const;
    // The Show choices of the style against a disk's device flags.
    static bool isShown(quint32 style, quint32 deviceFlags);
    // The first scene item of the node (a drive stands for its partition).
    static GraphicsNode* findNodeItem(QGraphicsScene* scene, NodeCore* node);

    // Attributes: the rows' words count too; changes reach every row.
    bool testAny(Word mask) const override;
    void changed(Word mask, Word bits) override;

    // IPersistenceXML: the kept style bits under "disk-list" of the element.
    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void loadXml(SettingsXmlElement element) override;

    // INodeSource
    NodeCoreList selectedNodes() const override;
    bool isDeviceSource() const override { return true; }

signals:
    void selectionSource(INodeSource* source);
    void selectionChanged(INodeSource* source, NodeCoreList nodes);
    void selectionActivated(INodeSource* source, NodeCoreList nodes);
    void linkActivated(QString link);

public slots:
    void onDeviceAdded(NodeDevice* device);
    void onDeviceRemoved(NodeDevice* device);
    void onDeviceUpdateStart(NodeDevice* device);
    void onDeviceUpdateComplete(NodeDevice* device);
    void onRefreshStarted();
    void onRefreshCompleted();
    void onExecutionStart(ProcessTag* tag);
    void onExecutionProgress(ProcessTag* tag);
    void onExecutionComplete(ProcessTag* tag);
    void onExecutionOptionsStart(ProcessingOptions* options);
    void onExecutionOptionsComplete(ProcessingOptions* options);
    void onExecutionChanged();
    void onSelectAll();
    // Work on a node that ran outside the task queue (a scan of the progress
    // window) has ended: its disk's row shows the node's state again.
    void onNodeChanged(NodeCore* node);
    void onSelectionChanged();

protected:
    // The menu of the selected rows (flags as the nodes' menus take them);
    // the caller owns it.
    virtual QMenu* createContextMenu(quint32 flags);

    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int rowHeight() const;
    GraphicsNode* itemOfTarget(ProcessTag* tag) const;
    DeviceItem* rowOfItem(GraphicsNode* item) const;
    // Every item that still shows the task lets go of it.
    void releaseTask(ProcessTag* tag);
    void blink(GraphicsNode* item, ProcessTag* tag);

    QRecursiveMutex m_mutex;
    int m_selectionTimer = 0;
    quint8 m_selectionKinds = 0x0F;
    // The item that shows each running task.
    QHash<ProcessTag*, GraphicsNode*> m_tasks;
    // The other disk rows that show a running task (RAID members). Kept by
    // task, not by item: a disk read again replaces its blocks mid-task.
    QHash<ProcessTag*, QList<DeviceItem*>> m_memberRows;
    QHash<NodeDevice*, DeviceItem*> m_rows;
    // The rows in the order they came: equal BIOS names keep it.
    QList<DeviceItem*> m_arrival;
    QSemaphore m_guard{1};
    TextItem* m_prompt = nullptr;
    QList<QMetaObject::Connection> m_sources;
};

#pragma once

// One row of the disk map: an information panel (disk icon, name, status,
// details and a status square), a body with the partition blocks, a task's
// progress or a status word. IDeviceItem holds all of it but the disk node
// itself and the range selector, which DeviceItem adds.

#include "devicemap/DeviceMapPainting.h"
#include "devicemap/GraphicsNode.h"
#include "DiskArea.h"
#include "NodeSelection.h"

#include <QHash>
#include <QIcon>
#include <QRecursiveMutex>
#include <QRectF>

#include <memory>

class PartitionItem;
class PartitionItemLayout;
class QStyleOptionGraphicsItem;

namespace SelectionKind {
enum : quint8 {
    Disk = 0x01,
    Partitions = 0x02,
    AllPartitions = 0x04,
    Unallocated = 0x08,
    Volumes = 0x10,
    DiskArea = 0x40,
};
}

// The blinking status square of a queued or busy disk.
struct StatusBlink {
    int timerId = 0;
    int mode = 0;
    bool on = false;
    qint64 started = 0;
    // Milliseconds; -1 without end.
    int duration = 0;
};

class IDeviceItem : public GraphicsNode {
    Q_OBJECT
public:
    static constexpr int BlinkInterval = 400;
    static constexpr int BlinkWhileQueued = 10;

    explicit IDeviceItem(quint32 style, QWidget* viewWidget = nullptr, QGraphicsItem* parent = nullptr);
    ~IDeviceItem() override;

    // What the user may select on this disk (SelectionKind bits).
    virtual quint8 selectionKinds() const { return m_selectionKinds; }
    void setSelectionKinds(quint8 kinds) { m_selectionKinds = kinds; }

    // The word the item reports: its own with the blocks' bits, and the
    // partition blocks shown only when the disk itself runs no task.
    Word value() const override;
    void setMasked(Word mask, Word bits) override;
    // The Unavailable bit of value(), which the blocks never add to.
    bool isUnavailable() const { return m_word & DeviceViewAttr::Unavailable; }
    void setFlag(Word mask, bool on) override;
    void set(Word word) override;
    using QGraphicsItem::setFlag;

    virtual QString deviceStateText() const;
    virtual void setItemRect(const QRectF& rect);
    // The nodes of the selected blocks, then the disk when the item itself is selected.
    virtual NodeCoreList selectedNodes() const;
    virtual void createPartitionItems();
    virtual void clearPartitionItems();
    virtual QIcon deviceIcon() const;
    // The resource path of the status square.
    virtual QString stateIcon() const;
    virtual QPixmap statePixmap(QIcon::Mode mode, QIcon::State state) const;
    virtual void paintItem(QPainter* painter, const QStyleOptionGraphicsItem* option);
    virtual void paintBody(QPainter* painter, const QStyleOptionGraphicsItem* option);
    virtual void paintVeil(QPainter* painter, const QStyleOptionGraphicsItem* option);
    virtual QRectF contentRect() const;
    virtual QRectF infoRect() const;
    virtual QRectF titleRect() const;
    virtual QRectF iconRect() const;
    virtual QRectF stateIconRect() const;
    virtual QColor backgroundColor() const;
    virtual QColor bodyColor() const;

    // GraphicsNode
    void refresh() override;
    void clearState() override;

    QRectF itemRect() const { return m_rect; }
    PartitionItemLayout* layout() const { return m_layout.get(); }
    QWidget* viewWidget() const { return m_viewWidget; }
    // The item's own task, else the first of its blocks.
    ProcessTag* currentTask() const;
    const StatusBlink& statusBlink() const { return m_blink; }

    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
    void nodeActivated(NodeCore* node);
    void selectedRangeChanged(DiskArea range);
    void itemPartitionSelected(PartitionItem* item);

protected:
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;

    QRecursiveMutex& mutex() const { return m_mutex; }
    bool isQueuedOrBusy() const;
    quint32 deviceFlags() const;
    // The disk node's attribute word; 0 without a disk.
    quint32 diskAttributes() const;

private:
    void updateBlink();
    // The disk's text of the property or its tool tip of the flags, as this
    // item last read it: the node builds them anew on every call. They are
    // read again after a refresh and when the disk or its attributes change.
    QString diskText(int id) const;
    QString diskTip(quint32 flags) const;
    QString knownText(quint64 key, const std::function<QString(NodeDevice*)>& read) const;
    // The row's fill: the selected colour or the background.
    QColor rowColor() const;

    QRectF m_rect;
    mutable QRecursiveMutex m_mutex;
    StatusBlink m_blink;
    QWidget* m_viewWidget;
    std::unique_ptr<PartitionItemLayout> m_layout;
    quint8 m_selectionKinds = 0x0F;
    mutable QIcon m_icon;
    mutable bool m_iconKnown = false;
    mutable struct {
        const NodeDevice* disk = nullptr;
        quint32 attributes = 0;
        QHash<quint64, QString> texts;
    } m_known;
    DeviceMap::RichTextPicture m_details;
    DeviceMap::LeftElidedText m_title;
    DeviceMap::LeftElidedText m_status;
    DeviceMap::TextPicture m_titlePicture;
    DeviceMap::TextPicture m_statusPicture;
    // While paint runs, the words it read at its start.
    struct {
        bool active = false;
        quint32 attributes = 0;
        Word word = 0;
    } m_painting;
};

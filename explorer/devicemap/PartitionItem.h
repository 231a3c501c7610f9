#pragma once

// One block of a disk's row on the disk map: a partition, a stretch of
// unallocated space, or an extended partition (or data area) with a row of
// its own. It draws a kind stripe and a body with the partition's description,
// a task's progress or a state label, and takes clicks. The node is held by a
// guard: a reload that replaces it leaves a veiled block that takes no click.

#include "devicemap/DeviceMapPainting.h"
#include "devicemap/GraphicsNode.h"
#include "NodeCore.h"

#include <QBrush>
#include <QColor>
#include <QRectF>
#include <QString>

#include <memory>

class IDeviceItem;
class NodePartition;
class PartitionItemLayout;

struct PartitionKindInfo {
    QColor color;
    QString text;
    // The partition's size in bytes is 0.
    bool empty = false;
};

// What the kind table reads of a partition node.
struct PartitionKindFacts {
    bool hasNode = false;
    quint32 kind = 0;
    int raidType = 0;
    int fileSystem = 0;
    int partitioning = 0;
    quint32 volumeState = 0;
    quint32 attributes = 0;
    quint64 size = 0;
};

class PartitionItem : public GraphicsNode {
    Q_OBJECT
public:
    static constexpr int SnapDistance = 6;

    PartitionItem(NodePartition* node, quint32 style, QGraphicsItem* parent = nullptr);
    ~PartitionItem() override;

    // Colour and legend of a partition's kind; also used by the resizer.
    static PartitionKindInfo partitionKind(const NodePartition* node);
    static PartitionKindInfo partitionKind(const PartitionKindFacts& facts);
    static PartitionKindFacts kindFacts(const NodePartition* node);
    // The same with the node's attribute word already read.
    static PartitionKindFacts kindFacts(const NodePartition* node, quint32 attributes);
    // Colour 0..26 of the palette's partition group.
    static QColor partitionColor(int index);

    // GraphicsNode
    NodeDevice* device() const override;
    NodeCore* node() const override;
    void refresh() override;

    NodePartition* partitionNode() const { return m_node.get(); }
    // The first sector the block was made with, alive node or not.
    quint64 mapKey() const { return m_key; }
    IDeviceItem* diskItem() const;
    PartitionItemLayout* nestedLayout() const { return m_layout.get(); }
    ProcessTag* currentTask() const;

    quint64 firstSector() const;
    // One past the last sector, with or without UsableArea.
    quint64 lastSector() const;
    bool holdsSector(quint64 sector) const { return firstSector() <= sector && sector <= lastSector(); }
    bool holdsPosition(qreal x) const { return m_rect.left() <= x && x <= m_rect.right() + 1; }

    void setItemRect(const QRectF& rect);
    QRectF itemRect() const { return m_rect; }
    double pixelsPerSector() const { return m_pixelsPerSector; }
    double sectorsPerPixel() const { return m_sectorsPerPixel; }
    quint64 sectorAt(qreal x) const;
    qreal positionOf(quint64 sector) const;
    qreal snapPosition(qreal x, qreal reference) const;

    bool hasSelection() const;
    QList<PartitionItem*> blocks();
    QList<PartitionItem*> selectedBlocks();
    void selectByKinds(quint8 kinds);
    void selectNodes(const NodeCoreList& nodes);
    // Under the veil: disabled, unavailable (itself or its disk), a read-only
    // disk, a queued or read-only partition, or a node that went away.
    bool isVeiled() const;

    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Attributes: changes go on to the nested row; setMasked stays here.
    using QGraphicsItem::setFlag;
    void setFlag(Word mask, bool on) override;
    void set(Word word) override;

signals:
    void nodeActivated(NodeCore* node);
    void itemPartitionSelected(PartitionItem* item);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

private:
    bool matchesKinds(quint8 kinds) const;
    bool isVeiled(quint32 nodeAttributes) const;
    // A leaf's paths take the node's attribute word as paint read it.
    void paintExtended(QPainter* painter, const QRectF& r, NodePartition* node);
    void paintLeaf(QPainter* painter, const QRectF& r, NodePartition* node, quint32 attributes);
    void paintStripe(QPainter* painter, const QRectF& stripe, NodePartition* node, quint32 attributes);
    void paintBody(QPainter* painter, QRectF body, const QColor& background, NodePartition* node,
                   quint32 attributes);
    void markRelated();
    int bodyColorIndex(NodePartition* node, quint32 attributes) const;
    // The leaf's body, filled with its body colour.
    static QRectF leafBody(const QRectF& r);
    struct StripeLook {
        QColor base;
        bool slanted = false;
    };
    StripeLook stripeLook(NodePartition* node, quint32 attributes) const;
    // The node's description as this block last read it: the node builds it
    // anew on every call. Read again after a refresh and when the node or its
    // attributes change.
    QString description(NodePartition* node, quint32 attributes);

    QRectF m_rect;
    NodeGuard<NodePartition> m_node;
    quint64 m_key = 0;
    std::unique_ptr<PartitionItemLayout> m_layout;
    double m_pixelsPerSector = 0;
    double m_sectorsPerPixel = 0;
    DeviceMap::RichTextPicture m_description;
    struct {
        const NodePartition* node = nullptr;
        quint32 attributes = 0;
        QString text;
        bool valid = false;
    } m_knownDescription;
    // What decides a still leaf's pixels, as its kept picture shows them.
    struct LeafLook {
        QRectF rect;
        QRgb group = 0;
        QRgb border = 0;
        QRgb body = 0;
        QRgb stripe = 0;
        bool slanted = false;
        bool veiled = false;
        QString description;
        bool operator==(const LeafLook& o) const
        {
            return rect == o.rect && group == o.group && border == o.border && body == o.body &&
                   stripe == o.stripe && slanted == o.slanted && veiled == o.veiled && description == o.description;
        }
    } m_look;
    DeviceMap::ItemPicture m_picture;
    // The kind stripe's shade, kept while its rectangle and colour stay.
    struct {
        QRectF rect;
        QRgba64 base = QRgba64::fromRgba64(0);
        bool slanted = false;
        QBrush brush;
        bool valid = false;
    } m_shade;
};

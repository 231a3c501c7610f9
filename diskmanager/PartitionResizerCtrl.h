#pragma once

// The bar of the resize page: the partition's volume drawn at its current
// size, whose right end the user drags between the smallest and the largest
// size the partition writer allows, with its used, original, extended and
// available space. Sizes are sector counts of the partition's volume.

#include <QGraphicsObject>
#include <QGraphicsView>
#include <QRectF>
#include <QString>

class NodePartition;

class PartitionResizeItem : public QGraphicsObject {
    Q_OBJECT
public:
    // A limit this close to the size counts as no room at all.
    static constexpr quint64 MinimumRoom = 2048;

    explicit PartitionResizeItem(NodePartition* partition, QGraphicsItem* parent = nullptr);

    // The rooms from the writer's limits (the set-up's second half); the
    // largest size counts one sector less here than on the page.
    void setLimits(quint64 original, quint64 smallest, quint64 largest);
    // Clamped to the limits; 0 gives the minimum and all ones the maximum.
    void setSize(quint64 sectors);
    quint64 currentSize() const { return m_current; }
    quint64 originalSize() const { return m_original; }
    quint64 minimumSize() const { return m_original - m_shrinkRoom; }
    quint64 maximumSize() const { return m_original + m_extendRoom; }
    QString errorText() const { return m_errorText; }

    // Set by the control on every resize.
    void setGeometry(const QRectF& rect);
    bool hasLegend() const { return m_legend; }
    // The bar at a sector count and the drag handle, in scene coordinates.
    QRectF barAt(quint64 sectors) const;
    QRectF handleRect() const;

    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
    void sizeChanged(qulonglong size);
    void sizeDragged();

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    QRectF bar() const;
    QRectF spaceRegion(quint64 sectors) const;
    bool overHandle(const QPointF& at);
    void paintLegend(QPainter* painter);

    QRectF m_rect;
    quint64 m_original = 0;
    quint64 m_current = 0;
    quint64 m_extendRoom = 0;
    quint64 m_shrinkRoom = 0;
    double m_scale = 1.0;
    bool m_hover = false;
    bool m_legend = true;
    NodePartition* m_partition;
    QString m_errorText;
};

class PartitionResizerCtrl : public QGraphicsView {
    Q_OBJECT
public:
    explicit PartitionResizerCtrl(NodePartition* partition, QWidget* parent = nullptr);

    // A new item for the partition (or an error item for null).
    void setPartition(NodePartition* partition);
    PartitionResizeItem* item() const { return m_item; }

signals:
    void sizeChanged(qulonglong sectors);
    void sizeDragged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutItem();

    PartitionResizeItem* m_item = nullptr;
};

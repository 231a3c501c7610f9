#pragma once

// The range selector under a disk's row of blocks: two markers on the first
// sector of the range and on the sector after its last one, dragged with the
// mouse or typed in an editor that opens on a marker's position label.

#include "devicemap/DeviceViewStyle.h"
#include "DiskArea.h"

#include <QGraphicsObject>
#include <QLineEdit>
#include <QList>
#include <QPointer>

class PartitionItem;
class PartitionItemLayout;
class UInt64Validator;

class MarkerItem : public QGraphicsObject {
    Q_OBJECT
public:
    static constexpr int MinimumGap = 20;

    class Editor : public QLineEdit {
    public:
        Editor(MarkerItem* marker, QWidget* parent);
        void beginEdit();
        MarkerItem* marker() const { return m_marker; }
        quint64 openedAt() const { return m_openedAt; }
        const UInt64Validator* bounds() const;

    protected:
        void keyPressEvent(QKeyEvent* event) override;

    private:
        void onTextEdited(const QString& text);

        quint64 m_openedAt = 0;
        MarkerItem* m_marker;
    };

    MarkerItem(PartitionItemLayout* layout, QGraphicsItem* parent);

    quint64 sector() const { return m_sector; }
    qreal x() const { return m_x; }
    bool isSnapped() const { return m_snapped; }
    MarkerItem* nextMarker() const { return m_next; }
    MarkerItem* previousMarker() const { return m_previous; }
    void setNextMarker(MarkerItem* marker) { m_next = marker; }
    void setPreviousMarker(MarkerItem* marker) { m_previous = marker; }
    PartitionItemLayout* layout() const { return m_layout; }

    void setPosition(quint64 sector);
    // Where the marker goes for a pointer at that scene position.
    void dragTo(const QPointF& scenePosition);
    // The position label, in the parent's coordinates.
    QRectF labelRect() const;

    QRectF boundingRect() const override { return QRectF(-3, 0, 5, 12); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
    void markerMoved(quint64 sector);

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    qreal labelWidth() const;

    PartitionItemLayout* m_layout;
    quint64 m_sector = 0;
    qreal m_x = 0;
    MarkerItem* m_next = nullptr;
    MarkerItem* m_previous = nullptr;
    bool m_snapped = false;
};

class AreaSelectorItem : public QGraphicsObject, public IDeviceViewStyle {
    Q_OBJECT
public:
    AreaSelectorItem(PartitionItemLayout* layout, QWidget* viewWidget, QGraphicsItem* parent);
    ~AreaSelectorItem() override;
    using IDeviceViewStyle::setFlag;
    using QGraphicsItem::setFlag;

    void setRect(const QRectF& rect);
    QRectF rect() const { return m_rect; }
    // With both markers the range between them; else the selected blocks;
    // else the whole disk.
    QList<DiskArea> selectedRanges() const;
    DiskArea selectedRange() const;
    // An open count reaches to the end of the disk.
    void setSelectedRange(const DiskArea& range);
    void resetRange();

    MarkerItem* leftMarker() const { return m_left; }
    MarkerItem* rightMarker() const { return m_right; }
    MarkerItem::Editor* leftEditor() const { return m_leftEditor.data(); }
    MarkerItem::Editor* rightEditor() const { return m_rightEditor.data(); }

    void changed(Word mask, Word bits) override;

    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
    void selectedRangeChanged(DiskArea range);

public slots:
    void onItemPartitionSelected(PartitionItem* item);
    void onMarkerMoved(quint64 sector);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    quint64 diskEnd() const;

    QRectF m_rect;
    PartitionItemLayout* m_layout;
    MarkerItem* m_left = nullptr;
    MarkerItem* m_right = nullptr;
    // Widgets of the view: the view may go first.
    QPointer<MarkerItem::Editor> m_leftEditor;
    QPointer<MarkerItem::Editor> m_rightEditor;
};

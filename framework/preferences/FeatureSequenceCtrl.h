#pragma once

// The strip of steps at the top of a task dialog: one box per step, from
// "Start" through the task's pages to "Complete", joined by arrows. A click
// selects a page step, a double click activates a step. A box is bright
// while its step is active and dimmed otherwise.

#include "FeatureSheet.h"

#include <QColor>
#include <QGraphicsObject>
#include <QGraphicsView>
#include <QHash>
#include <QIcon>
#include <QSemaphore>
#include <QVector>

// One step: a page, or a switch of the task ("confirm", "complete").
struct SequenceStepInfo {
    FeatureSheet* sheet = nullptr;
    // Used when sheet is null.
    QIcon icon;
    QString name;
    QString title;
    QString text;
    bool checked = false;
    bool selectable = false;
};

class FeatureSequenceCtrl;

class SequenceStepItem : public QGraphicsObject {
    Q_OBJECT
public:
    SequenceStepItem(const SequenceStepInfo& info, FeatureSequenceCtrl* strip);

    QRectF boundingRect() const override { return rect; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // The page's key, else the name.
    QString key() const;
    QString caption() const;
    // A page step is active while its page is enabled and on; a switch while it is checked.
    bool isActive() const;
    // The framed box and the arrow after it (null for the last step), in scene coordinates.
    QRectF frameRect() const;
    QRectF arrowRect() const;
    // Moves the box so that its centre is at the point.
    void moveCenter(const QPointF& centre);

    bool isLast = false;
    FeatureSheet* sheet;
    QIcon icon;
    QString name;
    QString title;
    QString text;
    bool checked;
    bool selectable;
    // The box in scene coordinates, also the bounding rectangle.
    QRectF rect;
    FeatureSequenceCtrl* strip;

protected:
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
};

class FeatureSequenceCtrl : public QGraphicsView {
    Q_OBJECT
    // Style-sheet colours of a view whose "cssClass" is "action-sequence".
    Q_PROPERTY(QColor background_color MEMBER background_color)
    Q_PROPERTY(QColor border_color MEMBER border_color)
    Q_PROPERTY(QColor item_text_color MEMBER item_text_color)
    Q_PROPERTY(QColor item_text_color_selected MEMBER item_text_color_selected)
    Q_PROPERTY(QColor item_background_color MEMBER item_background_color)
    Q_PROPERTY(QColor item_background_color_selected MEMBER item_background_color_selected)
    Q_PROPERTY(QColor item_border_color MEMBER item_border_color)
    Q_PROPERTY(QColor item_border_color_selected MEMBER item_border_color_selected)
public:
    FeatureSequenceCtrl(const QVector<SequenceStepInfo>& steps, QWidget* parent = nullptr);
    ~FeatureSequenceCtrl() override;

    // Selects the step alone, without reporting it.
    void selectStep(const QString& name);
    void setStepChecked(const QString& name, bool checked);

    const QVector<SequenceStepItem*>& items() const { return m_items; }
    SequenceStepItem* item(const QString& name) const { return m_byName.value(name); }
    QSize sizeHint() const override;

    // The font captions are measured and drawn in.
    static QFont captionFont();

    // Declared for style sheets; drawing does not use these two.
    QColor background_color{0xDC, 0xDC, 0xDC};
    QColor border_color{0x80, 0x80, 0x80};
    // Captions and boxes of the steps, unselected and selected.
    QColor item_text_color{0x3C, 0x3C, 0x3C};
    QColor item_text_color_selected{0xC8, 0xC8, 0xC8};
    QColor item_background_color{Qt::transparent};
    QColor item_background_color_selected{Qt::transparent};
    QColor item_border_color{Qt::transparent};
    QColor item_border_color_selected{0x64, 0x9C, 0xAD};

signals:
    void stepSelected(const QString& name);
    void stepActivated(const QString& name);

public slots:
    void onPageModified(const FeatureSheet* sheet);
    void onSelectionChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutItems();
    void placeItems(qreal centreY);
    QRectF itemsBounds() const;

    QSemaphore m_guard{1};
    QVector<SequenceStepItem*> m_items;
    QHash<QString, SequenceStepItem*> m_byName;
};

#pragma once

// A layout whose items run left to right and wrap into further rows; the
// welcome view's tiles and the tool views use it. A negative gap comes from
// the style: the owner widget's, the owner layout's spacing, else the style
// of the item's widget.

#include <QLayout>
#include <QList>
#include <QStyle>

class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, int margin, int horizontalSpacing, int verticalSpacing);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return m_items.size(); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect& rect) override;

private:
    // Places the items (or only measures) and returns the height used.
    int arrange(const QRect& rect, bool place) const;
    // The owner's gap for the metric; -1 when it has none.
    int styleGap(QStyle::PixelMetric metric) const;
    int gap(int fixed, QStyle::PixelMetric metric, Qt::Orientation orientation, QLayoutItem* item) const;

    QList<QLayoutItem*> m_items;
    int m_horizontal;
    int m_vertical;
};

#pragma once

// Paints and measures item texts as HTML (rich text in list rows).

#include <QStyledItemDelegate>

class HtmlItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit HtmlItemDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

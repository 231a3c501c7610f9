#include "HtmlItemDelegate.h"

#include "Themes.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QTextDocument>

HtmlItemDelegate::HtmlItemDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
}

void HtmlItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    QTextDocument document;
    document.setHtml(item.text);
    item.text.clear();

    QWidget* widget = qobject_cast<QWidget*>(parent());
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, ThemePalette::current().color(QStringLiteral("text/normal")));
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
    painter->save();
    painter->translate(textRect.topLeft());
    painter->setClipRect(textRect.translated(-textRect.topLeft()));
    document.documentLayout()->draw(painter, context);
    painter->restore();
}

QSize HtmlItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    QTextDocument document;
    document.setHtml(item.text);
    document.setTextWidth(item.rect.width());
    return QSize(qRound(document.idealWidth()), qRound(document.size().height()));
}

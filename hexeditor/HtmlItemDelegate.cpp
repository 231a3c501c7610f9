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
    QWidget* widget = qobject_cast<QWidget*>(parent());
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Measured while the option still has its text: some styles (style
    // sheets among them) size the text area by it.
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
    item.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, ThemePalette::current().color(QStringLiteral("text/normal")));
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

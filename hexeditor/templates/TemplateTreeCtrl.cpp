#include "TemplateTreeCtrl.h"

#include "FieldEditing.h"
#include "Model.h"

#include <QApplication>
#include <QBitArray>
#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QtMath>
#include <QPaintEvent>
#include <QStyle>

namespace HexEditor {
namespace Templates {

Delegate::Delegate(QObject* parent) : QStyledItemDelegate(parent)
{
}

namespace {

const Node* nodeAt(const QModelIndex& index)
{
    const auto* model = qobject_cast<const Model*>(index.model());
    return model ? model->nodeOf(index) : nullptr;
}

// Longer texts are worth measuring or cutting (a boot sector's code shows as
// 1,320 characters).
constexpr int ShortText = 128;

// The start of a long single-line text that is sure to overflow width pixels,
// so that the style elides it to what it would show of the whole text
// without laying out the rest.
QString visiblePart(const QString& text, const QFontMetrics& metrics, int width)
{
    if (text.size() <= ShortText || width <= 0)
        return text;
    // Printable ASCII only: no character there draws narrower than the narrowest of them.
    QBitArray seen(0x7F);
    int narrowest = width;
    for (const QChar c : text) {
        const ushort code = c.unicode();
        if (code < 0x20 || code >= 0x7F)
            return text;
        if (!seen.testBit(code)) {
            seen.setBit(code);
            narrowest = qMin(narrowest, metrics.horizontalAdvance(c));
        }
    }
    if (narrowest <= 0)
        return text;
    // Twice what fills the cell, plus a margin: kerning and the ellipsis never reach that far.
    const int keep = 2 * (width / narrowest) + 16;
    return keep < text.size() ? text.left(keep) : text;
}

// Digits, hex letters, blanks and the marks of numbers: what most value
// cells show. The fonts draw these alike with and without shaping (a test
// compares every pair), and shaping is most of what repainting them costs.
bool isNumberText(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const ushort code = c.unicode();
        const bool digit = (code >= '0' && code <= '9') || (code >= 'A' && code <= 'F');
        if (!digit && code != ' ' && code != 'x' && code != ',' && code != '.' && code != '-')
            return false;
    }
    return true;
}

} // namespace

QSize Delegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant fixed = index.data(Qt::SizeHintRole);
    if (fixed.isValid())
        return fixed.toSize();
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    if (item.text.size() <= ShortText || !isNumberText(item.text) || (item.features & QStyleOptionViewItem::WrapText))
        return style->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), widget);
    // The tree asks the first row's hint after every change of it: the style
    // lays out a short start, and the rest is measured without a line layout.
    const QString text = item.text;
    item.text = text.left(ShortText);
    QSize hint = style->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), widget);
    hint.rwidth() += qCeil(numberWidth(text, item.font)) - qCeil(numberWidth(item.text, item.font));
    return hint;
}

qreal Delegate::numberWidth(const QString& text, const QFont& font) const
{
    const QFontMetricsF metrics(font);
    if (!(m_advancesOf == font)) {
        // Unshaped, a line is as wide as its characters' advances added up
        // unless a pair of them kerns: then each text is measured whole.
        m_advancesOf = font;
        const QString alphabet = QStringLiteral("0123456789ABCDEF x,.-");
        for (const QChar c : alphabet)
            m_advances[c.unicode()] = metrics.horizontalAdvance(QString(c));
        m_additive = true;
        for (const QChar a : alphabet) {
            for (const QChar b : alphabet)
                m_additive = m_additive
                             && metrics.horizontalAdvance(QString(a) + b)
                                    == m_advances[a.unicode()] + m_advances[b.unicode()];
        }
    }
    if (!m_additive)
        return metrics.horizontalAdvance(text);
    qreal width = 0;
    // Number texts hold nothing but the characters above.
    for (const QChar c : text)
        width += m_advances[c.unicode() & 0x7F];
    return width;
}

void Delegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (!isNumberText(option->text))
        return;
    // One unshaped copy per font, so its loaded glyphs are kept between cells.
    if (!(m_unshapedFrom == option->font)) {
        m_unshapedFrom = option->font;
        m_unshaped = option->font;
        m_unshaped.setStyleStrategy(QFont::StyleStrategy(option->font.styleStrategy() | QFont::PreferNoShaping));
    }
    option->font = m_unshaped;
    option->fontMetrics = QFontMetrics(m_unshaped);
}

void Delegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    if (item.textElideMode == Qt::ElideRight && !(item.features & QStyleOptionViewItem::WrapText))
        item.text = visiblePart(item.text, item.fontMetrics, item.rect.width());
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
}

QWidget* Delegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* editor = new QLineEdit(parent);
    if (const Node* node = nodeAt(index)) {
        if (QValidator* validator = fieldValidator(node->type, node->size, editor))
            editor->setValidator(validator);
        const QString mask = fieldInputMask(node->type);
        if (!mask.isEmpty())
            editor->setInputMask(mask);
    }
    // A line edit finishes only with acceptable text.
    connect(editor, &QLineEdit::editingFinished, this, [this, editor] {
        emit const_cast<Delegate*>(this)->commitData(editor);
        emit const_cast<Delegate*>(this)->closeEditor(editor, NoHint);
    });
    return editor;
}

void Delegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    const Node* node = nodeAt(index);
    if (!line || !node)
        return;
    line->setText(fieldEditorText(node->type, index.data(Qt::EditRole)));
}

void Delegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    auto* templateModel = qobject_cast<Model*>(model);
    const Node* node = templateModel ? templateModel->nodeOf(index) : nullptr;
    if (!line || !node)
        return;
    if (node->type == BitFlag) {
        setFlag(line->text(), templateModel, index);
        return;
    }
    QByteArray bytes;
    if (fieldBytes(node->type, line->text(), node->size, templateModel->isBigEndian(), &bytes))
        model->setData(index, bytes, Qt::EditRole);
}

void Delegate::setFlag(const QString& text, Model* model, const QModelIndex& index) const
{
    const Node* flag = model->nodeOf(index);
    const QModelIndex parentRow = index.parent();
    const Node* parent = flag->parent;
    if (!parentRow.isValid() || !parent)
        return;
    const QModelIndex container = parentRow.sibling(parentRow.row(), index.column());
    const bool copy = index.column() == Model::CopyValueColumn;
    const QByteArray old = model->recordBytes(parent->offset, parent->size, copy);
    if (old.size() != parent->size)
        return;
    const QByteArray bytes = withBit(old, flag->size, text.toInt() == 1, model->isBigEndian());
    if (!bytes.isEmpty())
        model->setData(container, bytes, Qt::EditRole);
}

TemplateTreeCtrl::TemplateTreeCtrl(QWidget* parent) : QTreeView(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(100);
    setSelectionBehavior(SelectRows);
    // One line per field: measuring every row again after each rebuild costs more than the rebuild.
    setUniformRowHeights(true);
    setItemDelegate(new Delegate(this));
    setMouseTracking(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    installEventFilter(this);
    header()->installEventFilter(this);
}

void TemplateTreeCtrl::setModel(QAbstractItemModel* model)
{
    m_model = qobject_cast<Model*>(model);
    QTreeView::setModel(model);
}

Node* TemplateTreeCtrl::currentNode() const
{
    return m_model ? m_model->nodeOf(currentIndex()) : nullptr;
}

void TemplateTreeCtrl::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTreeView::currentChanged(current, previous);
    Node* node = m_model && current.isValid() ? m_model->nodeOf(current) : nullptr;
    if (!node || node->type == BitFlag || node->type == Heading) {
        emit nodeSelected(nullptr, NoContext);
        return;
    }
    const Context context = current.column() == Model::ValueColumn       ? PrimaryContext
                            : current.column() == Model::CopyValueColumn ? CopyContext
                                                                         : NoContext;
    emit nodeSelected(node, context);
}

void TemplateTreeCtrl::mouseMoveEvent(QMouseEvent* event)
{
    if (!model())
        return;
    const QModelIndex index = indexAt(event->pos());
    if (index == m_hover)
        return;
    m_hover = index;
    const QVariant cursor = index.data(Model::CursorRole);
    setCursor(cursor.isValid() ? cursor.value<QCursor>() : QCursor(Qt::ArrowCursor));
}

void TemplateTreeCtrl::paintEvent(QPaintEvent* event)
{
    // The tree widens an update of several cells to whole rows; painted one
    // rectangle at a time, only the cells that changed are drawn again.
    const QRegion region = event->region();
    if (region.rectCount() <= 1 || isAnimated()) {
        QTreeView::paintEvent(event);
        return;
    }
    for (const QRect& rect : region) {
        QPaintEvent part(rect);
        QTreeView::paintEvent(&part);
    }
}

bool TemplateTreeCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Leave && (watched == this || watched == header())) {
        m_hover = QModelIndex();
        setCursor(Qt::ArrowCursor);
    }
    return QTreeView::eventFilter(watched, event);
}

}
}

#include "TemplateTreeCtrl.h"

#include "FieldEditing.h"
#include "Model.h"

#include <QApplication>
#include <QBitArray>
#include <QCursor>
#include <QEvent>
#include <QGlyphRun>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>
#include <QPaintEvent>
#include <QStyle>
#include <QTextLayout>

#include <functional>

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
// cells show, and what a step along the disk repaints.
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

// The number characters and the ellipsis that ends an elided text.
const QString& numberAlphabet()
{
    static const QString alphabet = QStringLiteral("0123456789ABCDEF x,.-\u2026");
    return alphabet;
}

constexpr ushort Ellipsis = 0x2026;

// The place of a number character or the ellipsis in numberAlphabet().
int slotOf(QChar c)
{
    static const std::array<signed char, 128> places = [] {
        std::array<signed char, 128> table{};
        table.fill(-1);
        for (int i = 0; i + 1 < numberAlphabet().size(); ++i)
            table[numberAlphabet().at(i).unicode()] = static_cast<signed char>(i);
        return table;
    }();
    return c.unicode() == Ellipsis ? numberAlphabet().size() - 1 : places[c.unicode() & 0x7F];
}

constexpr int LastOfLine = 32;

// A de Bruijn sequence of order three over the characters, made linear:
// each three of them in a row occurs once.
QString everyTripleOf(const QString& characters)
{
    const int k = characters.size();
    constexpr int n = 3;
    std::array<int, n + 1> a{};
    QString sequence;
    const std::function<void(int, int)> extend = [&](int t, int p) {
        if (t > n) {
            if (n % p == 0) {
                for (int j = 1; j <= p; ++j)
                    sequence += characters.at(a[j]);
            }
            return;
        }
        a[t] = a[t - p];
        extend(t + 1, p);
        for (int j = a[t - p] + 1; j < k; ++j) {
            a[t] = j;
            extend(t + 1, t);
        }
    };
    extend(1, 1);
    return sequence + sequence.left(n - 1);
}

// One line, laid out as the style lays out a cell's text.
QTextLine layOutLine(QTextLayout* layout)
{
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    layout->setTextOption(option);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setLineWidth(3e7);
    layout->endLayout();
    return line;
}

} // namespace

const Delegate::NumberGlyphs& Delegate::numberGlyphs(const QFont& font) const
{
    for (const NumberGlyphs& glyphs : m_glyphs) {
        if (glyphs.font == font && glyphs.font.styleStrategy() == font.styleStrategy())
            return glyphs;
    }
    if (m_glyphs.size() >= 8)
        m_glyphs.clear();
    m_glyphs.emplace_back();
    NumberGlyphs& glyphs = m_glyphs.back();
    glyphs.font = font;
    glyphs.serial = ++m_serials;
    if (font.strikeOut() || font.overline())
        return glyphs;
    // Every three characters in a row once: a glyph or a kerning that
    // depends on more than the next character, or a character from a
    // fallback font, shows as a difference from placing them by pairs.
    // A font without the ellipsis leaves numbers to the style.
    const QString& alphabet = numberAlphabet();
    static const QString sample = everyTripleOf(alphabet);
    for (const QChar c : alphabet) {
        QTextLayout single(QString(c), font);
        const QTextLine one = layOutLine(&single);
        const QList<QGlyphRun> runs = single.glyphRuns();
        if (runs.size() != 1 || runs.first().glyphIndexes().size() != 1)
            return glyphs;
        const int slot = slotOf(c);
        glyphs.glyph[slot] = runs.first().glyphIndexes().first();
        glyphs.advance[slot][LastOfLine] = one.horizontalAdvance();
        glyphs.overhang[slot] = one.naturalTextWidth() - one.horizontalAdvance();
    }
    QTextLayout layout(sample, font);
    const QTextLine line = layOutLine(&layout);
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || runs.first().glyphIndexes().size() != sample.size())
        return glyphs;
    const QGlyphRun& run = runs.first();
    const QVector<quint32> indexes = run.glyphIndexes();
    const QVector<QPointF> positions = run.positions();
    std::array<std::array<bool, 32>, 32> seen{};
    for (int i = 0; i < sample.size(); ++i) {
        const int slot = slotOf(sample.at(i));
        if (indexes.at(i) != glyphs.glyph[slot] || positions.at(i).y() != positions.first().y())
            return glyphs;
        if (i + 1 == sample.size()) {
            if (line.horizontalAdvance() - positions.at(i).x() != glyphs.advance[slot][LastOfLine])
                return glyphs;
            break;
        }
        const int next = slotOf(sample.at(i + 1));
        const qreal advance = positions.at(i + 1).x() - positions.at(i).x();
        if (!seen[slot][next]) {
            seen[slot][next] = true;
            glyphs.advance[slot][next] = advance;
        } else if (glyphs.advance[slot][next] != advance) {
            return glyphs;
        }
    }
    if (line.naturalTextWidth() != numberWidth(sample, glyphs))
        return glyphs;
    glyphs.raw = run.rawFont();
    glyphs.baseline = positions.first().y() - line.y();
    glyphs.lineHeight = line.height();
    glyphs.boxHeight = layout.boundingRect().size().toSize().height();
    glyphs.usable = glyphs.raw.isValid() && (!font.underline() || measureUnderline(&glyphs));
    return glyphs;
}

bool Delegate::measureUnderline(NumberGlyphs* glyphs)
{
    // A glyph run's own underline lands elsewhere than a line's once the
    // painter is moved: the rows a line underlines with are found by
    // drawing one, from the start of its first pixel to the end of its
    // advance.
    if (glyphs->baseline != qFloor(glyphs->baseline))
        return false;
    QTextLayout layout(QStringLiteral("00"), glyphs->font);
    const QTextLine line = layOutLine(&layout);
    const int left = 4;
    const int right = qFloor(left + line.horizontalAdvance());
    QImage image(right + 4, qCeil(glyphs->lineHeight) * 2 + 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setPen(Qt::black);
        layout.draw(&painter, QPointF(left, 4));
    }
    const int baseline = 4 + int(glyphs->baseline);
    glyphs->underlineRows = 0;
    for (int y = baseline; y < image.height(); ++y) {
        bool full = true;
        bool blank = true;
        for (int x = 0; x < image.width(); ++x) {
            const bool inside = x >= left && x < right;
            const QRgb pixel = image.pixel(x, y);
            full = full && (inside ? pixel == qRgb(0, 0, 0) : pixel == qRgb(255, 255, 255));
            blank = blank && pixel == qRgb(255, 255, 255);
        }
        if (full && (glyphs->underlineRows == 0 || glyphs->underlineTop + glyphs->underlineRows == y - baseline)) {
            if (glyphs->underlineRows == 0)
                glyphs->underlineTop = y - baseline;
            ++glyphs->underlineRows;
        } else if (glyphs->underlineRows > 0 && !blank) {
            return false;
        }
    }
    return glyphs->underlineRows > 0;
}

qreal Delegate::numberAdvance(const QString& text, const NumberGlyphs& glyphs)
{
    qreal advance = 0;
    for (int i = 0; i < text.size(); ++i)
        advance += glyphs.advance[slotOf(text.at(i))][i + 1 < text.size() ? slotOf(text.at(i + 1)) : LastOfLine];
    return advance;
}

qreal Delegate::numberWidth(const QString& text, const NumberGlyphs& glyphs)
{
    // Blanks at the end are left out of a line's width.
    return text.isEmpty() ? 0 : numberAdvance(text, glyphs) + glyphs.overhang[slotOf(text.back())];
}

QSize Delegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant fixed = index.data(Qt::SizeHintRole);
    if (fixed.isValid())
        return fixed.toSize();
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    if (item.features & QStyleOptionViewItem::WrapText)
        return style->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), widget);
    const NumberGlyphs& glyphs = numberGlyphs(item.font);
    item.rect = QRect();
    if (!glyphs.usable || !isNumberText(item.text) || item.text.endsWith(QLatin1Char(' '))) {
        // Other texts by what they say, as the tree asks the same row again and again.
        const QByteArray look = lookOf(item, style, glyphs)
                                + QByteArray(reinterpret_cast<const char*>(item.text.utf16()), item.text.size() * 2);
        auto known = m_textSizes.constFind(look);
        if (known == m_textSizes.constEnd()) {
            if (m_textSizes.size() >= 512)
                m_textSizes.clear();
            known = m_textSizes.insert(look, style->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), widget));
        }
        return known.value();
    }
    // The tree asks the first row's hint after every change of it. A line
    // of text is as wide as the style sizes it by its width rounded up:
    // the style sizes one digit, and the rest is measured from the glyphs.
    const QString text = item.text;
    item.text = QStringLiteral("0");
    const QByteArray look = lookOf(item, style, glyphs);
    auto digit = m_digitSizes.constFind(look);
    if (digit == m_digitSizes.constEnd()) {
        if (m_digitSizes.size() >= 512)
            m_digitSizes.clear();
        digit = m_digitSizes.insert(look, style->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), widget));
    }
    QSize hint = digit.value();
    hint.rwidth() += qCeil(numberWidth(text, glyphs)) - qCeil(numberWidth(item.text, glyphs));
    return hint;
}

void Delegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    if (paintNumber(painter, item, style))
        return;
    if (item.textElideMode == Qt::ElideRight && !(item.features & QStyleOptionViewItem::WrapText))
        item.text = visiblePart(item.text, item.fontMetrics, item.rect.width());
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
}

bool Delegate::paintNumber(QPainter* painter, const QStyleOptionViewItem& item, QStyle* style) const
{
    // A text alone in a cell, left to right, no wider than the cell and not
    // ending in blanks; the focus frame and an editor are left to the style.
    constexpr auto other = QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator
                           | QStyleOptionViewItem::HasDecoration;
    if (item.text.endsWith(QLatin1Char(' ')) || !isNumberText(item.text)
        || (item.features & other) || !(item.features & QStyleOptionViewItem::HasDisplay)
        || (item.state & (QStyle::State_HasFocus | QStyle::State_Editing)) || item.direction != Qt::LeftToRight
        || (item.displayAlignment & Qt::AlignJustify) || item.decorationPosition != QStyleOptionViewItem::Left
        || painter->deviceTransform().type() > QTransform::TxTranslate)
        return false;
    const NumberGlyphs& glyphs = numberGlyphs(item.font);
    if (!glyphs.usable || !drawsLikeStyle(item, style, glyphs))
        return false;
    return drawNumber(painter, item, style, glyphs);
}

bool Delegate::drawNumber(QPainter* painter, const QStyleOptionViewItem& item, QStyle* style,
                          const NumberGlyphs& glyphs) const
{
    const QString& text = item.text;
    const qreal whole = numberAdvance(text, glyphs);
    const qreal natural = whole + glyphs.overhang[slotOf(text.back())];
    // Where the common style puts the text: the cell, or the text's own box
    // in it when the panel shows selected only behind the text.
    const QWidget* widget = item.widget;
    QRect textRect = item.rect;
    if (!item.showDecorationSelected) {
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &item, widget) + 1;
        const QSize size(qCeil(natural) + 2 * margin, qCeil(glyphs.lineHeight));
        textRect = QStyle::alignedRect(item.direction, item.displayAlignment, size.boundedTo(item.rect.size()),
                                       item.rect);
    }
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect lineRect = textRect.adjusted(margin, 0, -margin, 0);
    // The characters shown; a text wider than the line keeps the longest
    // start that leaves the ellipsis room, each character as wide as it is
    // in the whole text.
    QVector<int> shown(text.size());
    for (int i = 0; i < text.size(); ++i)
        shown[i] = slotOf(text.at(i));
    // Wider than the line by its last glyph's overhang only, it is not elided.
    if (natural > lineRect.width() && whole > lineRect.width()) {
        if (item.textElideMode != Qt::ElideRight || text.size() <= 1 || lineRect.width() <= 0)
            return false;
        const int ellipsis = slotOf(QChar(Ellipsis));
        const qreal room = lineRect.width() - glyphs.advance[ellipsis][LastOfLine];
        qreal width = 0;
        int kept = 0;
        for (int next = 1;; ++next) {
            kept = next - 1;
            width += glyphs.advance[shown[next - 1]][next < text.size() ? shown[next] : LastOfLine];
            if (next >= text.size() || width >= room)
                break;
        }
        shown.resize(kept);
        shown << ellipsis;
    }
    qreal advance = 0;
    for (int i = 0; i < shown.size(); ++i)
        advance += glyphs.advance[shown[i]][i + 1 < shown.size() ? shown[i + 1] : LastOfLine];
    const int top = QStyle::alignedRect(Qt::LayoutDirectionAuto, item.displayAlignment,
                                        QSize(lineRect.width(), glyphs.boxHeight), lineRect)
                        .top();
    // A line aligns in 64ths of a pixel, halves rounded toward zero.
    const int spare = lineRect.width() * 64 - qRound(advance * 64);
    const Qt::Alignment horizontal = QStyle::visualAlignment(item.direction, item.displayAlignment);
    const qreal shift = (horizontal & Qt::AlignRight)     ? spare / 64.0
                        : (horizontal & Qt::AlignHCenter) ? (spare / 2) / 64.0
                                                          : 0;
    QVector<quint32> indexes(shown.size());
    QVector<QPointF> positions(shown.size());
    qreal x = lineRect.left() + shift;
    const qreal baseline = top + glyphs.baseline;
    for (int i = 0; i < shown.size(); ++i) {
        indexes[i] = glyphs.glyph[shown[i]];
        positions[i] = QPointF(x, baseline);
        x += glyphs.advance[shown[i]][i + 1 < shown.size() ? shown[i + 1] : LastOfLine];
    }
    QGlyphRun run;
    run.setRawFont(glyphs.raw);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);

    painter->save();
    painter->setClipRect(item.rect);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);
    QPalette::ColorGroup group = (item.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(item.state & QStyle::State_Active))
        group = QPalette::Inactive;
    const bool selected = item.state & QStyle::State_Selected;
    painter->setPen(item.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawGlyphRun(QPointF(), run);
    if (item.font.underline()) {
        const int start = qFloor(lineRect.left() + shift);
        painter->fillRect(QRect(start, int(baseline) + glyphs.underlineTop,
                                qFloor(lineRect.left() + shift + advance) - start, glyphs.underlineRows),
                          painter->pen().color());
    }
    painter->restore();
    return true;
}

QByteArray Delegate::lookOf(const QStyleOptionViewItem& item, const QStyle* style, const NumberGlyphs& glyphs)
{
    QByteArray look;
    look.reserve(160);
    const auto add = [&look](quint64 value) { look.append(reinterpret_cast<const char*>(&value), sizeof value); };
    add(quintptr(style));
    add(quintptr(item.widget));
    add(glyphs.serial);
    add(quint64(item.state) << 32 | quint32(item.features));
    add(quint64(item.displayAlignment) << 32 | quint64(item.showDecorationSelected) << 8 | quint64(item.decorationPosition));
    add(quint64(quint32(item.rect.width())) << 32 | quint32(item.rect.height()));
    add(quint64(quint32(item.decorationSize.width())) << 32 | quint32(item.decorationSize.height()));
    add(quint64(item.backgroundBrush.style()) << 32 | item.backgroundBrush.color().rgba());
    const QPalette::ColorRole roles[] = {QPalette::Text, QPalette::HighlightedText, QPalette::Highlight,
                                         QPalette::Base, QPalette::AlternateBase};
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (const QPalette::ColorRole role : roles)
            add(item.palette.color(group, role).rgba64());
    }
    return look;
}

bool Delegate::drawsLikeStyle(const QStyleOptionViewItem& item, QStyle* style, const NumberGlyphs& glyphs) const
{
    // A style, a style sheet or a proxy may draw cells its own way: a cell
    // of each look is drawn both ways and compared before the glyphs are
    // trusted with that look.
    const QByteArray look = lookOf(item, style, glyphs);
    const auto known = m_looks.constFind(look);
    if (known != m_looks.constEnd())
        return known.value();

    QStyleOptionViewItem at = item;
    at.rect.moveTopLeft(QPoint(0, 0));
    // Moved, as the tree's painter is, so that what depends on the painter's
    // place shows too.
    const QPoint moved(3, 2);
    QImage styled(at.rect.size() + QSize(moved.x(), moved.y()), QImage::Format_ARGB32_Premultiplied);
    styled.fill(item.palette.color(QPalette::Base));
    QImage ours = styled;
    {
        QPainter painter(&styled);
        painter.translate(moved);
        style->drawControl(QStyle::CE_ItemViewItem, &at, &painter, item.widget);
    }
    bool drawn = false;
    {
        QPainter painter(&ours);
        painter.translate(moved);
        drawn = drawNumber(&painter, at, style, glyphs);
    }
    // A cell drawNumber leaves to the style proves nothing: the next one is tried.
    if (!drawn)
        return false;
    if (m_looks.size() >= 512)
        m_looks.clear();
    const bool same = styled == ours;
    m_looks.insert(look, same);
    return same;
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

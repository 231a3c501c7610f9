/*
 * Shows a row of step boxes as graphics items in a scene that the view creates. The constructor
 * makes one item for each step, indexes it by key and lays the row out, and a resize lays it out
 * again. Items take their colours from the strip and work out their active state while painting,
 * so a changed state needs only a repaint. A user's selection travels from the scene through
 * onSelectionChanged to stepSelected. selectStep holds the same one-permit semaphore, which keeps
 * a selection made by the program silent.
 */
#include "preferences/FeatureSequenceCtrl.h"

#include "FileIcon.h"
#include "Themes.h"

#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

namespace {

// The constructor measures captions with these flags and paint draws with them; if the two
// differed, lines would wrap differently from the size reserved for them.
constexpr int kCaptionFlags = Qt::AlignCenter | Qt::TextWordWrap | Qt::TextIncludeTrailingSpaces;
constexpr qreal kGap = 5;

}

// ---------------------------------------------------------------------------
// SequenceStepItem

SequenceStepItem::SequenceStepItem(const SequenceStepInfo& info, FeatureSequenceCtrl* strip)
    : sheet(info.sheet), icon(info.icon), name(info.name), title(info.title), text(info.text),
      checked(info.checked), selectable(info.selectable), rect(0, 0, 80, 70), strip(strip)
{
    setFlag(ItemIsSelectable, selectable);
    const QFontMetricsF metrics(FeatureSequenceCtrl::captionFont());
    // Text is wrapped within the initial 80 by 70 box. The 26 and 38 added below equal what
    // frameRect and paint take off again: 22 + 4 across, 2 + 36 down. A caption measured at 90 by
    // 42 gives a box of 116 by 80; one of 50 by 14 falls back to the minimum, 90 by 70.
    const QRectF measured = metrics.boundingRect(rect, kCaptionFlags, caption());
    rect.setWidth(qMax<qreal>(measured.width(), 64) + 26);
    rect.setHeight(qMax<qreal>(measured.height() + 38, 70));
    setToolTip(sheet ? sheet->description() : text);
}

QString SequenceStepItem::key() const
{
    return sheet ? sheet->key() : name;
}

QString SequenceStepItem::caption() const
{
    return sheet ? sheet->title() : title;
}

bool SequenceStepItem::isActive() const
{
    if (!sheet)
        return checked;
    // completeStatus needs a string for its message; only the status bits matter here.
    QString scratch;
    const quint32 status = sheet->completeStatus(scratch);
    return (status & WidgetStatus::Enabled) && !(status & WidgetStatus::SwitchedOff);
}

QRectF SequenceStepItem::frameRect() const
{
    // The arrow to the next step takes the right of every box but the last.
    return isLast ? rect : rect.adjusted(2, 0, -20, -2);
}

QRectF SequenceStepItem::arrowRect() const
{
    if (isLast)
        return QRectF();
    return QRectF(rect.right() - 16, rect.center().y() - 12, 18, 24);
}

void SequenceStepItem::moveCenter(const QPointF& centre)
{
    // Must come before rect changes, because rect is the bounding rectangle the scene relies on.
    // The item's own position stays at the origin, so item and scene coordinates agree.
    prepareGeometryChange();
    rect.moveCenter(centre);
}

void SequenceStepItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const bool selected = isSelected();
    QColor textColor = selected ? QColor(0xC8, 0xC8, 0xC8) : QColor(Qt::black);
    QColor background = Qt::transparent;
    QColor border = Qt::transparent;
    if (strip) {
        textColor = selected ? strip->item_text_color_selected : strip->item_text_color;
        background = selected ? strip->item_background_color_selected : strip->item_background_color;
        border = selected ? strip->item_border_color_selected : strip->item_border_color;
    }
    const bool active = isActive();
    // The disabled colour wins over the selected one, while background and border still follow the
    // selection.
    if (!active)
        textColor = ThemePalette::current().color(QStringLiteral("text/disabled"));
    const QIcon::Mode mode = active ? QIcon::Normal : QIcon::Disabled;
    const QIcon::State state = selected ? QIcon::On : QIcon::Off;

    const QRectF box = frameRect();
    painter->setBrush(background);
    painter->setPen(border);
    painter->drawRect(box);

    const QPixmap picture = (sheet ? sheet->icon() : icon).pixmap(32, 32, mode, state);
    // The 32-unit icon is centred and ends 34 below the top of the frame, just where the caption
    // area starts.
    painter->drawPixmap(QPointF(box.center().x() - 16, box.top() + 2), picture);

    painter->setFont(FeatureSequenceCtrl::captionFont());
    painter->setPen(textColor);
    painter->drawText(box.adjusted(2, 34, -2, -2), kCaptionFlags, caption());

    if (!isLast) {
        const QRectF arrow = arrowRect();
        const QPixmap next = fileIcon(QStringLiteral(":/navigate/24/right")).pixmap(QSize(18, 24), mode, state);
        painter->drawPixmap(arrow.topLeft(), next);
    }
}

void SequenceStepItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent*)
{
    if (strip)
        emit strip->stepActivated(key());
    update();
}

// ---------------------------------------------------------------------------
// FeatureSequenceCtrl

QFont FeatureSequenceCtrl::captionFont()
{
    QFont font(QStringLiteral("Tahoma"), 9, QFont::Normal);
    return font;
}

FeatureSequenceCtrl::FeatureSequenceCtrl(const QVector<SequenceStepInfo>& steps, QWidget* parent)
    : QGraphicsView(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setRenderHint(QPainter::TextAntialiasing);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setDragMode(QGraphicsView::NoDrag);
    setProperty("cssClass", QStringLiteral("action-sequence"));

    auto* stage = new QGraphicsScene(this);
    // Every layout moves the items, so an index would have to be rebuilt each time.
    stage->setItemIndexMethod(QGraphicsScene::NoIndex);
    stage->setStickyFocus(true);
    setScene(stage);
    setCacheMode(QGraphicsView::CacheBackground);
    connect(stage, &QGraphicsScene::selectionChanged, this, &FeatureSequenceCtrl::onSelectionChanged);

    for (const SequenceStepInfo& step : steps) {
        auto* item = new SequenceStepItem(step, this);
        // The scene takes ownership here; m_items and m_byName only borrow the pointers. If two
        // steps share a key, both are drawn but a lookup finds the later one.
        stage->addItem(item);
        m_items.append(item);
        m_byName.insert(item->key(), item);
    }
    layoutItems();
}

// The scene is a child of the view and is deleted by the base class, after the members of this
// class are gone.
FeatureSequenceCtrl::~FeatureSequenceCtrl()
{
    // The scene's teardown must not report a selection to a strip that is going.
    if (QGraphicsScene* stage = scene())
        stage->disconnect();
}

void FeatureSequenceCtrl::placeItems(qreal centreY)
{
    qreal right = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        SequenceStepItem* item = m_items.at(i);
        // Each box starts kGap after the previous one. Widths of 90 and 116 give boxes from 5 to
        // 95 and from 100 to 216.
        item->moveCenter(QPointF(item->rect.width() / 2 + right + kGap, centreY));
        item->isLast = i == m_items.size() - 1;
        right = item->rect.right();
    }
}

QRectF FeatureSequenceCtrl::itemsBounds() const
{
    QRectF bounds;
    for (const SequenceStepItem* item : m_items)
        bounds |= item->rect;
    return bounds;
}

void FeatureSequenceCtrl::layoutItems()
{
    placeItems(height() / 2.0);
    const QRectF bounds = itemsBounds();
    // The scene reaches from its origin to the right of the last box.
    const QRectF area(0, 0, qMax<qreal>(bounds.right(), viewport()->width()),
                      qMax<qreal>(bounds.height(), viewport()->height()));
    scene()->setSceneRect(area);
    if (area.width() <= width()) {
        setMinimumHeight(qRound(bounds.height() + 16));
        return;
    }
    // A horizontal scroll bar takes its height from below the boxes.
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // The minimum depends on box heights and not on the view's height, so the resize it may cause
    // arrives at the same value again.
    setMinimumHeight(qRound(bounds.height() + extent + 16));
    // The row moves up to clear the bar: with a height of 100 and an extent of 16 the centre goes
    // from 50 to 42.
    placeItems(height() / 2.0 - extent + 8);
}

QSize FeatureSequenceCtrl::sizeHint() const
{
    const QRectF bounds = itemsBounds();
    const int frame = 2 * frameWidth();
    // The height is the minimum that layoutItems has set, so a layout must have run first.
    return QSize(qRound(bounds.right() + kGap) + frame, minimumHeight());
}

void FeatureSequenceCtrl::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    layoutItems();
}

void FeatureSequenceCtrl::selectStep(const QString& name)
{
    // setSelected raises selectionChanged within this call. onSelectionChanged then finds the
    // permit taken and returns; a blocking acquire would hang the thread.
    if (!m_guard.tryAcquire())
        return;
    scene()->clearSelection();
    // An unknown name leaves no step selected.
    if (SequenceStepItem* step = m_byName.value(name))
        step->setSelected(true);
    m_guard.release();
}

void FeatureSequenceCtrl::setStepChecked(const QString& name, bool checked)
{
    if (SequenceStepItem* step = m_byName.value(name)) {
        // Only steps without a page show this flag; isActive asks the page otherwise.
        step->checked = checked;
        step->update();
    }
}

void FeatureSequenceCtrl::onPageModified(const FeatureSheet* sheet)
{
    if (!sheet)
        return;
    SequenceStepItem* step = m_byName.value(sheet->key());
    // A matching key is not enough: the step must show this very page.
    if (step && step->sheet == sheet)
        step->update();
}

void FeatureSequenceCtrl::onSelectionChanged()
{
    // The permit is held while the signal goes out, so a directly connected slot that calls
    // selectStep has no effect and cannot start a loop.
    if (!m_guard.tryAcquire())
        return;
    for (QGraphicsItem* selected : scene()->selectedItems()) {
        if (auto* step = dynamic_cast<SequenceStepItem*>(selected))
            emit stepSelected(step->key());
    }
    m_guard.release();
}

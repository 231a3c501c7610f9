/*
 * Draws one disk of the map, with its frame, info panel, body, veil and state label, and manages
 * the row of partition blocks inside it. paint() reads the disk's attributes and the style word
 * once into m_painting, and the steps it calls get both from there. refresh() is where changes
 * come together: it drops the kept icon and texts, starts or ends the blinking, hands the style
 * word to the row and places the row in contentRect(). Building and clearing the row take m_mutex,
 * which paint() holds too.
 */
#include "devicemap/IDeviceItem.h"
#include "Application.h"

#include "devicemap/DeviceMapPainting.h"
#include "devicemap/PartitionItem.h"
#include "devicemap/PartitionItemLayout.h"
#include "tasks/ProcessTag.h"
#include "NodeDevice.h"
#include "NodeDrive.h"
#include "NodePartition.h"
#include "Themes.h"

#include <QApplication>
#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneMouseEvent>
#include <QHash>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QTimerEvent>
#include <QToolTip>

namespace {

constexpr quint32 QueuedOrBusy = 0x600000;
constexpr int OpticalDisk = 4;

const QColor kFrameGray(QStringLiteral("#CDCDCD"));
const QColor kInk(QStringLiteral("#3C3C3C"));
const QColor kBlack(QStringLiteral("#000000"));
const QColor kOrange(QStringLiteral("#FF9900"));
const QColor kDarkBlue(QStringLiteral("#0000AA"));
const QColor kDarkRed(QStringLiteral("#AA0000"));
const QColor kDarkGreen(QStringLiteral("#00AA00"));
// Alpha comes first in the eight digits: 0x8C is 140 of 255, so what lies below shows through.
const QColor kVeil(QStringLiteral("#8CFAFAFA"));

// Each key goes with one fallback. Rows ask on every paint: the names are
// read once per theme (user-interface thread only).
QColor themeColor(const char* key, const char* fallback)
{
    // Keyed by the pointer, not by the characters: a key must be a literal or otherwise outlive
    // the table.
    static QHash<const char*, QColor> known;
    static quint64 revision = ~quint64(0);
    const ThemePalette& palette = ThemePalette::current();
    if (revision != palette.revision()) {
        known.clear();
        revision = palette.revision();
    }
    auto found = known.constFind(key);
    if (found == known.constEnd()) {
        const QColor color = palette.color(QLatin1String(key));
        found = known.insert(key, color.isValid() ? color : QColor(QLatin1String(fallback)));
    }
    return *found;
}

QFont tahoma(int points, bool bold = false)
{
    QFont font(QStringLiteral("Tahoma"), points);
    font.setBold(bold);
    return font;
}

// Turns the painter so that text runs upwards, and swaps the rectangle to match.
QRectF turnUpwards(QPainter* painter, const QRectF& r)
{
    // The caller saves and restores the painter. A rectangle at (10, 20), 30 wide and 100 high,
    // becomes (-100, 0, 100, 30): its corner (-100, 0) is the old bottom left, x runs up and y
    // runs right.
    painter->translate(r.topLeft());
    painter->rotate(-90);
    return QRectF(-r.height(), 0, r.height(), r.width());
}

}

IDeviceItem::IDeviceItem(quint32 style, QWidget* viewWidget, QGraphicsItem* parent)
    : GraphicsNode(style, parent), m_viewWidget(viewWidget)
{
}

IDeviceItem::~IDeviceItem()
{
    // Only the blink timer belongs to this class; the base destructor stops the other two.
    if (m_blink.timerId)
        killTimer(m_blink.timerId);
    // The blocks are child items too: the row deletes them first.
    m_layout.reset();
}

// ---- Style

IDeviceItem::Word IDeviceItem::value() const
{
    if (m_painting.active)
        return m_painting.word;
    Word word = m_word;
    const bool ownTask = task() != nullptr;
    bool blockTask = false;
    if (m_layout) {
        // A block's own marks stay its own.
        word |= m_layout->styleUnion() & ~(DeviceViewAttr::Unavailable | DeviceViewAttr::Related);
        blockTask = m_layout->firstTask() != nullptr;
    }
    // The bit that the blocks brought in through the union does not count. The item's own task
    // turns the blocks off, as the body then shows its progress; a task on a block turns them on;
    // without a task the item's own word decides.
    if (ownTask)
        word &= ~Word(DeviceViewAttr::PartitionBlocks);
    else if (blockTask)
        word |= Word(DeviceViewAttr::PartitionBlocks);
    else
        word = (word & ~Word(DeviceViewAttr::PartitionBlocks)) | (m_word & DeviceViewAttr::PartitionBlocks);
    return word;
}

void IDeviceItem::setMasked(Word mask, Word bits)
{
    // The row goes first. value() merges the blocks' bits into the item's, so a bit cleared only
    // here would come back from the row, and refresh() reads value().
    if (m_layout)
        m_layout->setMasked(mask, bits);
    IDeviceViewStyle::setMasked(mask, bits);
    refresh();
}

void IDeviceItem::setFlag(Word mask, bool on)
{
    if (m_layout)
        m_layout->setFlag(mask, on);
    IDeviceViewStyle::setFlag(mask, on);
    refresh();
}

void IDeviceItem::set(Word word)
{
    if (m_layout)
        m_layout->set(word);
    IDeviceViewStyle::set(word);
    refresh();
}

// ---- Node state

bool IDeviceItem::isQueuedOrBusy() const
{
    return diskAttributes() & QueuedOrBusy;
}

quint32 IDeviceItem::diskAttributes() const
{
    if (m_painting.active)
        return m_painting.attributes;
    NodeDevice* disk = device();
    return disk ? disk->attributes() : 0;
}

quint32 IDeviceItem::deviceFlags() const
{
    NodeDevice* disk = device();
    return disk ? disk->flags() : 0;
}

ProcessTag* IDeviceItem::currentTask() const
{
    // A task on the disk itself goes before one on a block.
    if (ProcessTag* own = task())
        return own;
    return m_layout ? m_layout->firstTask() : nullptr;
}

QString IDeviceItem::deviceStateText() const
{
    // The first match wins, so a disk both queued and busy is waiting. The last text stands for
    // whatever the tests let through; paintBody asks for it only when there are no blocks to show.
    NodeDevice* disk = device();
    if (!disk)
        return tr("No disk");
    if (disk->testAny(+NodeAttr::Queued))
        return tr("Waiting");
    if (disk->testAny(+NodeAttr::Busy))
        return tr("Busy");
    const quint32 flags = disk->flags();
    if (flags & DeviceFlags::NotReady)
        return tr("Device is not ready");
    if (flags & DeviceFlags::NotInitialized)
        return tr("Device is not initialized");
    if (flags & DeviceFlags::Ldm) {
        bool ok = false;
        // The size comes as text: one that is not a number counts as invalid just like zero.
        const quint64 size = disk->text(NodePropertyId::Size).toULongLong(&ok);
        if (!ok || size == 0)
            return tr("Device is invalid");
    }
    return tr("Validating...");
}

// ---- Geometry

QRectF IDeviceItem::infoRect() const
{
    if (!testAny(+DeviceViewAttr::InfoPanel))
        return QRectF();
    QRectF r = m_rect.adjusted(4, 4, -4, -4);
    if (testAny(+DeviceViewAttr::Compact))
        r.setHeight(20);
    else
        r.setWidth(double(qMax(0.15f * float(m_rect.width()), 230.0f)));
    return r;
}

QRectF IDeviceItem::contentRect() const
{
    const QRectF r = m_rect;
    if (r.isNull())
        return r;
    // Example: 600 by 100 at the origin with info panel, title line and range selector, not
    // compact. The margins leave (4, 4) to (596, 96), the panel moves the left edge to 4 + 230 + 4
    // = 238, the title the top to 22 and the selector the bottom to 77.
    QRectF c = r.adjusted(4, 4, -4, -4);
    if (testAny(+DeviceViewAttr::InfoPanel) && !testAny(+DeviceViewAttr::Compact))
        c.setLeft(c.left() + infoRect().width() + 4);
    // A queued or busy disk needs the line even without a title style, since the task's text is
    // written there.
    if (isQueuedOrBusy() || testAny(DeviceViewAttr::TitleLine | DeviceViewAttr::Compact))
        c.setTop(c.top() + 18);
    if (testAny(+DeviceViewAttr::RangeSelector))
        c.setBottom(c.bottom() - 19);
    return c.isNull() ? r : c;
}

QRectF IDeviceItem::titleRect() const
{
    QRectF r = m_rect;
    r.setHeight(20);
    // Leaves a strip 20 - 4 - 2 = 14 high that ends short of the state square.
    return r.adjusted(4, 4, -(stateIconRect().width() + 8), -2);
}

QRectF IDeviceItem::iconRect() const
{
    // With no icon the width is 0, and the texts in paintItem move left by themselves.
    if (deviceIcon().isNull())
        return QRectF();
    const qreal s = testAny(+DeviceViewAttr::Compact) ? 16 : 32;
    return QRectF(m_rect.left() + 3, m_rect.top() + 3, s, s);
}

QRectF IDeviceItem::stateIconRect() const
{
    if (testAny(+DeviceViewAttr::Compact) && isQueuedOrBusy())
        return QRectF(m_rect.right() - 16 - 3, m_rect.top() + 3, 16, 16);
    // Without an info panel the position means nothing, but the width is still 16, which is all
    // that titleRect() takes.
    const QRectF info = infoRect();
    return QRectF(info.right() - 16, info.top(), 16, 16);
}

void IDeviceItem::setItemRect(const QRectF& rect)
{
    // Has to come before the change, while the scene can still find the item by its old bounds.
    // The refresh then moves the row into the new content rectangle.
    prepareGeometryChange();
    m_rect = rect;
    refresh();
}

// ---- Colours and icons

QColor IDeviceItem::backgroundColor() const
{
    return themeColor("device/default", "#DCDCDC");
}

QColor IDeviceItem::rowColor() const
{
    // Also the background that paintItem gives to the kept text pictures, so it must be the colour
    // paint() fills the row with.
    return isSelected() ? themeColor("device/selected", "#DCDCDC") : backgroundColor();
}

QColor IDeviceItem::bodyColor() const
{
    if (!device() || (deviceFlags() & DeviceFlags::NotReady))
        return themeColor("device/background", "#DCDCDC");
    return themeColor("device/body/default", "#FFFADC");
}

QIcon IDeviceItem::deviceIcon() const
{
    // The node builds its icon from the resources on every call; a refresh
    // takes the node's new one.
    if (!m_iconKnown) {
        NodeDevice* disk = device();
        m_icon = disk ? disk->icon() : QIcon();
        m_iconKnown = true;
    }
    return m_icon;
}

QString IDeviceItem::knownText(quint64 key, const std::function<QString(NodeDevice*)>& read) const
{
    // Texts are kept per disk and attributes; a change of either empties the table. A text that
    // changes while both stay the same shows only after refresh(). The read function runs only for
    // a key not yet kept.
    NodeDevice* disk = device();
    if (!disk)
        return QString();
    const quint32 attributes = diskAttributes();
    if (m_known.disk != disk || m_known.attributes != attributes) {
        m_known.texts.clear();
        m_known.disk = disk;
        m_known.attributes = attributes;
    }
    auto found = m_known.texts.find(key);
    if (found == m_known.texts.end())
        found = m_known.texts.insert(key, read(disk));
    return *found;
}

QString IDeviceItem::diskText(int id) const
{
    // The id sits in the upper half and tips set bit 63, so the two never share a key as long as
    // ids are not negative: id 5 gives 0x500000000, tip flags 0x1130 give 0x8000000000001130.
    return knownText(quint64(quint32(id)) << 32, [id](NodeDevice* disk) { return disk->text(id); });
}

QString IDeviceItem::diskTip(quint32 flags) const
{
    return knownText(quint64(1) << 63 | flags, [flags](NodeDevice* disk) { return disk->toolTip(flags); });
}

QString IDeviceItem::stateIcon() const
{
    // The order is the priority. The blink overrides everything for every other tick; then come
    // red, blue, yellow and green, with gray for the rest. A warning or modified disk is not
    // yellow while queued or busy.
    if (m_blink.on)
        return QStringLiteral(":/square/yellow");
    ProcessTag* t = currentTask();
    const bool failed = t && t->testResult(0x1C);
    NodeDevice* disk = device();
    if (!disk)
        return failed ? QStringLiteral(":/square/red") : QStringLiteral(":/square/gray");
    const quint32 attributes = diskAttributes();
    if ((attributes & (NodeAttr::Critical | NodeAttr::Invalidated)) || failed)
        return QStringLiteral(":/square/red");
    if (attributes & +NodeAttr::Queued)
        return QStringLiteral(":/square/blue");
    if ((attributes & (NodeAttr::Warning | NodeAttr::Modified)) && !(attributes & QueuedOrBusy))
        return QStringLiteral(":/square/yellow");
    if (!(disk->flags() & DeviceFlags::NotReady) && (attributes & +NodeAttr::Ready))
        return QStringLiteral(":/square/green");
    return QStringLiteral(":/square/gray");
}

QPixmap IDeviceItem::statePixmap(QIcon::Mode mode, QIcon::State state) const
{
    // A handful of squares, drawn once each (user-interface thread only).
    static QHash<QString, QPixmap> squares[QIcon::Selected + 1][QIcon::Off + 1];
    // The mode is limited to the four rows of the table; the second index is 1 for Off and 0 for
    // On.
    QHash<QString, QPixmap>& drawn = squares[qBound(0, int(mode), int(QIcon::Selected))][state == QIcon::Off ? 1 : 0];
    const QString path = stateIcon();
    auto known = drawn.constFind(path);
    if (known == drawn.constEnd())
        known = drawn.insert(path, QIcon(path).pixmap(QSize(16, 16), mode, state));
    return *known;
}

// ---- Selection and blocks

NodeCoreList IDeviceItem::selectedNodes() const
{
    // The blocks' nodes come first and the disk last; blocks without a node are left out.
    NodeCoreList nodes;
    if (m_layout)
        for (PartitionItem* block : m_layout->selectedBlocks())
            if (NodeCore* node = block->node())
                nodes.append(node);
    if (isSelected())
        if (NodeCore* disk = device())
            nodes.append(disk);
    return nodes;
}

void IDeviceItem::createPartitionItems()
{
    QMutexLocker lock(&m_mutex);
    NodeDevice* disk = device();
    // An existing row is kept as it is: to build it anew, clearPartitionItems() has to come first.
    if (m_layout || !disk)
        return;
    // Read before the row exists, so this is the item's own word with nothing merged in, and row
    // and blocks start alike.
    const Word style = value();
    m_layout.reset(new PartitionItemLayout(disk, style));
    const bool optical = disk->deviceType() == OpticalDisk;
    for (NodeCore* child : disk->children()) {
        auto* partition = dynamic_cast<NodePartition*>(child);
        if (!partition)
            continue;
        // Only a disc's volumes are worth a block.
        if (optical && !partition->driveNode())
            continue;
        auto* block = new PartitionItem(partition, style, this);
        connect(block, &PartitionItem::nodeActivated, this, &IDeviceItem::nodeActivated);
        connect(block, &PartitionItem::itemPartitionSelected, this, &IDeviceItem::itemPartitionSelected);
        m_layout->insert(block);
    }
    // Gives the new row its rectangle and style. Doing so under the lock works because a repaint
    // is only scheduled here, and paint() takes the lock later.
    refresh();
}

void IDeviceItem::clearPartitionItems()
{
    QMutexLocker lock(&m_mutex);
    // Deletes the blocks too; the lock keeps a paint from walking a row that is going.
    m_layout.reset();
    refresh();
}

// ---- Refresh and state

void IDeviceItem::updateBlink()
{
    // Only a blink in the BlinkWhileQueued mode is ended here. Its duration of -1 never runs out;
    // setting it to 0 makes the test in timerEvent succeed, which also puts the square back to its
    // normal colour.
    const bool waiting = isQueuedOrBusy();
    if (waiting && !m_blink.timerId) {
        m_blink.duration = -1;
        m_blink.started = clockNow();
        m_blink.mode = BlinkWhileQueued;
        m_blink.timerId = startTimer(BlinkInterval, Qt::CoarseTimer);
    } else if (!waiting && m_blink.timerId && m_blink.mode == BlinkWhileQueued) {
        // Stops at the next tick.
        m_blink.duration = 0;
    }
}

void IDeviceItem::refresh()
{
    GraphicsNode::refresh();
    // Dropped before anything below, and even without a disk, so that the next paint asks the node
    // again.
    m_iconKnown = false;
    m_known.texts.clear();
    NodeDevice* disk = device();
    if (!disk)
        return;
    updateBlink();
    const bool wholeDisk = m_selectionKinds & SelectionKind::Disk;
    // Named with its class because setFlag alone would set style bits here. The disk can be
    // selected only where its kinds include the whole disk; mousePressEvent relies on this flag.
    QGraphicsItem::setFlag(ItemIsSelectable, wholeDisk);
    QGraphicsItem::setFlag(ItemIsFocusable, wholeDisk);
    if (m_layout) {
        Word word = value();
        // A state label takes the blocks' place: they get the word without PartitionBlocks until
        // the text is cleared.
        if (!stateLabel().text.isEmpty())
            word &= ~Word(DeviceViewAttr::PartitionBlocks);
        if (!m_layout->equals(word))
            m_layout->set(word);
    }
    if (ProcessTag* t = task()) {
        setToolTip(t->toolTip(0x13F0));
        // A tip already under the cursor would keep its old text while the task goes on, so it is
        // shown anew, but not over an open menu.
        if (isHovered() && !QApplication::activePopupWidget())
            QToolTip::showText(QCursor::pos(), toolTip());
    } else {
        setToolTip(disk->toolTip(0x13F0));
    }
    // After the style, since the content rectangle depends on the style bits. The row starts one
    // pixel lower.
    if (m_layout)
        m_layout->setRect(contentRect().adjusted(0, 1, 0, 0));
}

void IDeviceItem::clearState()
{
    if (m_layout)
        for (PartitionItem* block : m_layout->blocks())
            block->clearState();
    // Comes last: it empties the label and calls refresh(), which then gives the row its
    // PartitionBlocks bit back.
    GraphicsNode::clearState();
}

void IDeviceItem::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_blink.timerId || !m_blink.timerId) {
        GraphicsNode::timerEvent(event);
        return;
    }
    m_blink.on = !m_blink.on;
    if (m_blink.duration >= 0 && clockNow() - m_blink.started > m_blink.duration) {
        killTimer(m_blink.timerId);
        m_blink.timerId = 0;
        // Otherwise a blink ending on an odd tick would leave the square yellow.
        m_blink.on = false;
    }
    // Not refresh(), which would throw away the kept icon and texts on every tick.
    update(QRectF());
}

// ---- Painting

void IDeviceItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    QMutexLocker lock(&m_mutex);
    const QRectF r = m_rect;
    if (r.isEmpty())
        return;
    // The disk works its word out from all its partitions and the item its own
    // from all its blocks: every part of one paint reads them once.
    m_painting = {false, diskAttributes(), value()};
    // Switched on only once the values are in: before that, diskAttributes() and value() must
    // still read the live state. It goes off at the end for the same reason.
    m_painting.active = true;
    painter->fillRect(r, rowColor());
    DeviceMap::drawRaisedFrame(painter, r.adjusted(0, 0, -1, -1),
                               isSelected() ? themeColor("device/border/selected", "#FFB428")
                                            : themeColor("device/border/default", "#CDCDCD"));
    paintItem(painter, option);
    paintBody(painter, option);
    paintVeil(painter, option);
    // Drawn last, so neither the body nor the veil covers it. During the dark half of a blink it
    // is left out.
    if (stateLabel().visible && !stateLabel().text.isEmpty())
        DeviceMap::drawStateLabel(stateLabel(), painter, contentRect(), value());
    m_painting.active = false;
}

void IDeviceItem::paintItem(QPainter* painter, const QStyleOptionGraphicsItem*)
{
    if (!testAny(+DeviceViewAttr::InfoPanel))
        return;
    painter->save();
    const bool compact = testAny(+DeviceViewAttr::Compact);
    const bool selected = isSelected();
    const QRectF stateRect = stateIconRect();
    painter->drawPixmap(stateRect.topLeft(), statePixmap(QIcon::Normal, selected ? QIcon::On : QIcon::Off));
    const QRectF icon = iconRect();
    const QIcon diskIcon = deviceIcon();
    QPixmap iconPixmap;
    if (!diskIcon.isNull()) {
        // Kept beyond the drawing, because onPlain has to know where the icon is transparent.
        iconPixmap = diskIcon.pixmap(icon.size().toSize(), QIcon::Normal, QIcon::Off);
        painter->drawPixmap(icon.topLeft(), iconPixmap);
    }
    // Texts that lie on the row's plain colour, inside its frame and clear of
    // the squares, are copied from kept pictures.
    const QColor plain = rowColor();
    // Two pixels at the left and top but three at the right and bottom, as paint() draws the frame
    // in a rectangle one pixel smaller there.
    const QRectF framed = m_rect.adjusted(2, 2, -3, -3);
    const auto onPlain = [&](const QRectF& area) {
        return framed.contains(area) && !area.intersects(stateRect) &&
               DeviceMap::isTransparentWithin(iconPixmap, icon.topLeft(), area);
    };
    const auto drawText = [&](DeviceMap::TextPicture& picture, const QRectF& rect, int flags,
                              const DeviceMap::LeftElidedText& text) {
        // The test takes the text's box with its margin, since the kept picture overwrites that
        // whole area with the plain colour.
        if (onPlain(DeviceMap::TextPicture::area(text.box())))
            picture.draw(painter, rect, flags, text.shown(), text.box(), plain);
        else
            painter->drawText(rect, flags, text.shown());
    };

    const QRectF info = infoRect();
    // Starts 4 to the right of the icon and stops 4 before the state square.
    QRectF a = info.adjusted(icon.width() + 4, 0, -(stateRect.width() + 4), compact ? -4 : 0);
    NodeDevice* disk = device();
    const QString title = disk ? diskText(NodePropertyId::Title) : tr("Device is not set");
    const QString status = disk ? diskText(NodePropertyId::Status) : tr("Device is not ready!");
    painter->setPen(kInk);
    painter->setFont(tahoma(8, true));
    const int align = compact ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
    m_title.update(painter->font(), title, a.width(), a, align);
    drawText(m_titlePicture, a, align, m_title);
    const QRectF titleBox = m_title.box();
    // Compact puts title, status and details side by side on one line, so the left edge moves on.
    // Otherwise they are stacked: with an icon 32 wide and a title 13 high, the status starts 36
    // to the right and 17 down from the panel's corner.
    if (compact)
        a.setLeft(a.left() + titleBox.width() + 8);
    else
        a = info.adjusted(icon.width() + 4, titleBox.height() + 4, 0, 0);

    const quint32 attributes = diskAttributes();
    const bool queuedOrBusy = attributes & QueuedOrBusy;
    // The first match decides: black for a selected row or no disk, then orange, blue, red and
    // green. A busy disk with a warning is therefore orange, not blue.
    QColor statusPen(kBlack);
    const quint32 flags = deviceFlags();
    if (!disk || selected)
        statusPen = kBlack;
    else if ((attributes & +NodeAttr::Warning) || (flags & 0x4060000))
        statusPen = kOrange;
    else if (queuedOrBusy)
        statusPen = kDarkBlue;
    else if ((attributes & 0x98000000) || (flags & 0x3000000))
        statusPen = kDarkRed;
    else if (attributes & +NodeAttr::Ready)
        statusPen = kDarkGreen;
    painter->setPen(statusPen);
    // In the compact line a long title can use up the room and leave a negative width.
    m_status.update(painter->font(), status, qMax(0.0, a.width()), a, align);
    drawText(m_statusPicture, a, align, m_status);
    const QRectF statusBox = m_status.box();
    if (compact)
        a.setLeft(a.left() + statusBox.width() + 4);
    else
        a.adjust(-(icon.width() + 4), statusBox.height() + 4, 0, 0);
    painter->setFont(QFont(QStringLiteral("MS Shell Dlg 2"), 8));
    painter->setPen(kInk);

    ProcessTag* t = currentTask();
    const bool blocks = testAny(+DeviceViewAttr::PartitionBlocks);
    // Details appear here only when the body does not show them: with the blocks on, or beside a
    // task. In the other cases paintBody writes them into the body.
    if (disk && compact && blocks) {
        if (!queuedOrBusy && a.width() > 0)
            DeviceMap::drawRichText(painter, a, diskTip(selected ? 0x5800 : 0x1800),
                                    Qt::AlignRight | Qt::AlignVCenter);
    } else if ((disk && !t && blocks) || (t && !compact)) {
        if (disk && a.width() > 0 && a.height() > 0) {
            const QString details = diskTip(selected ? 0x5000 : 0x1000);
            // The details lie on the row's plain colour where the icon leaves them
            // clear: then a kept picture of them does.
            if (!onPlain(a))
                DeviceMap::drawRichText(painter, a, details, Qt::AlignLeft);
            else
                m_details.draw(painter, a, details, Qt::AlignLeft, plain);
        }
    }
    if (disk && queuedOrBusy && t) {
        painter->setFont(tahoma(8));
        QRectF line = titleRect();
        // The task's text starts to the right of the info panel, at 234 for a panel 230 wide, and
        // is aligned to the right.
        line.setLeft(qMax(4.0, double(int(info.width() + 4))));
        const NodeCore* target = t->target();
        quint32 tipFlags = target && target->testAny(+NodeAttr::Disk) ? 0x1800 : 0x1900;
        if (selected)
            tipFlags |= 0x5000;
        DeviceMap::drawRichText(painter, line, t->toolTip(tipFlags), Qt::AlignRight | Qt::AlignVCenter);
    }
    painter->restore();
}

void IDeviceItem::paintBody(QPainter* painter, const QStyleOptionGraphicsItem*)
{
    painter->save();
    QRectF c = contentRect();
    const bool selected = isSelected();
    const bool vertical = testAny(+DeviceViewAttr::VerticalText);
    // The disk's own task takes over the whole body, so the function returns before any disk text.
    if (ProcessTag* t = task()) {
        painter->fillRect(c, themeColor("device/body/highlight", "#FFFADC"));
        DeviceMap::drawSunkenFrame(painter, c, kFrameGray);
        c.adjust(1, 1, -1, -1);
        const int state = t->state();
        if (state >= 3 && state <= 5) {
            painter->save();
            QRectF area = vertical ? turnUpwards(painter, c) : c;
            // State 5 always fills the bar; in states 3 and 4 the progress is held within 0 to
            // 100. A progress of 40 in an area 300 wide gives 120. With vertical text the width
            // runs upwards, so the bar grows from the bottom.
            const int percent = state == 5 ? 100 : qBound(0, t->progress(), 100);
            QRectF bar = area;
            bar.setWidth(area.width() * percent / 100.0);
            const auto colors = DeviceMap::taskBarColors(t);
            QLinearGradient fill(bar.topLeft(), bar.topRight());
            fill.setColorAt(0, colors.first);
            // The end colour is reached at 80 percent of the bar's own length, so the gradient
            // stretches as the bar grows.
            fill.setColorAt(0.8, colors.second);
            painter->fillRect(bar, fill);
            DeviceMap::drawRaisedFrame(painter, bar, kFrameGray);
            // Undoes the turn: the text below is drawn in the unturned rectangle c.
            painter->restore();
        }
        DeviceMap::drawRichText(painter, c, t->toolTip(selected ? 0x5130 : 0x1130), Qt::AlignCenter);
        painter->restore();
        return;
    }
    painter->fillRect(c, bodyColor());
    DeviceMap::drawSunkenFrame(painter, c, kFrameGray);
    c.adjust(1, 1, -1, -1);
    const StateLabel& label = stateLabel();
    // While a label blinks, the body shows its content in every dark half; a steady label keeps it
    // away altogether.
    if (label.text.isEmpty() || (label.timerId && !label.visible)) {
        NodeDevice* disk = device();
        if (!disk || testAny(+DeviceViewAttr::PartitionBlocks)) {
            // Blocks are items of their own and paint themselves; only an empty or missing row
            // leaves room for the state text.
            if (!m_layout || m_layout->isEmpty()) {
                painter->setPen(kInk);
                QFont font = tahoma(10);
                font.setLetterSpacing(QFont::AbsoluteSpacing, 6);
                painter->setFont(font);
                const QRectF area = vertical ? turnUpwards(painter, c) : c;
                painter->drawText(area, Qt::AlignCenter, deviceStateText().toUpper());
            }
        } else {
            DeviceMap::drawRaisedFrame(painter, c, kFrameGray);
            painter->setFont(QFont(QStringLiteral("MS Shell Dlg 2"), 8));
            const qreal inset = testAny(+DeviceViewAttr::Compact) ? 3 : 4;
            QRectF area = c.adjusted(inset, inset, -inset, -inset);
            // Swaps the area's sides after the inset, so the margins stay equal all round.
            if (vertical)
                area = turnUpwards(painter, area);
            DeviceMap::drawRichText(painter, area, diskTip(selected ? 0x5130 : 0x1130),
                                    Qt::AlignLeft | Qt::AlignTop);
        }
    }
    painter->restore();
}

void IDeviceItem::paintVeil(QPainter* painter, const QStyleOptionGraphicsItem*)
{
    const quint32 attributes = diskAttributes();
    // A read-only disk loses its veil while queued or busy; an item marked Unavailable keeps it
    // regardless.
    const bool readOnly = (attributes & +NodeAttr::ReadOnly) && !(attributes & QueuedOrBusy);
    if (readOnly || testAny(+DeviceViewAttr::Unavailable))
        DeviceMap::fillVeil(painter, m_rect, kVeil);
}

// ---- Mouse

void IDeviceItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (!(flags() & ItemIsSelectable)) {
        // Ignored, the press is offered to what lies below the item, and no release follows here.
        event->ignore();
        return;
    }
    const bool control = event->modifiers() & Qt::ControlModifier;
    // A right click on a selected disk keeps the whole selection, so that the menu can work on it;
    // on an unselected one it starts a new selection.
    if ((event->button() == Qt::LeftButton && !control) || (event->button() == Qt::RightButton && !isSelected()))
        DeviceMap::clearSceneSelection(scene());
    // After the clearing, which deselects this item too. Ctrl with the left button toggles, unless
    // SingleSelection is set.
    if (event->button() == Qt::LeftButton && control && !testAny(+DeviceViewAttr::SingleSelection))
        setSelected(!isSelected());
    else
        setSelected(true);
    DeviceMap::clearRelatedMarks(scene());
    event->accept();
}

void IDeviceItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (isSelected()) {
        // The null block says that the disk itself was chosen. It is sent on release, once the
        // press has settled the selection; a disk toggled off sends nothing.
        emit itemPartitionSelected(nullptr);
        setFocus(Qt::MouseFocusReason);
    }
    event->accept();
}

void IDeviceItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    emit nodeActivated(device());
    GraphicsNode::mouseDoubleClickEvent(event);
}

void IDeviceItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    NodeDevice* disk = device();
    if (!disk || !testAny(+DeviceViewAttr::ContextMenu))
        return;
    // The disk item is never part of the map's selection: its menu's
    // commands are handed the disk itself while the menu is open.
    Framework::Application* app = Framework::Application::instance();
    if (app)
        app->commanders().beginMenuFor(disk);
    if (QMenu* menu = disk->contextMenu(1)) {
        QToolTip::hideText();
        // Returns only when the menu has closed, so the menu can be deleted right after it.
        menu->exec(event->screenPos());
        delete menu;
    }
    // Reached even when the disk gave no menu, so that each beginMenuFor() is paired with an
    // endMenu().
    if (app)
        app->commanders().endMenu();
}

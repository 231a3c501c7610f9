/*
 * Draws a partition node as a block in a disk's row and turns mouse and selection changes into
 * signals. A node of a container kind gets a layout of nested blocks, and sector mapping, snapping
 * and selection are handed down to it. setItemRect must run before positions are asked for, since
 * it sets both scales between sectors and pixels. refresh rereads flags, tool tip and animation
 * from the node or its task and drops the kept description. paint then reads the node's attribute
 * word once and passes it through all the drawing steps, copying a kept picture for a leaf that
 * has not changed.
 */
#include "devicemap/PartitionItem.h"

#include "devicemap/DeviceMapPainting.h"
#include "devicemap/IDeviceItem.h"
#include "devicemap/PartitionItemLayout.h"
#include "tasks/ProcessTag.h"
#include "Kernel/CPartition.h"
#include "Kernel/KernelEnums.h"
#include "NodeDevice.h"
#include "NodeDrive.h"
#include "NodePartition.h"
#include "Themes.h"

#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QToolTip>

namespace {

// These masks are matched against node->kind(), where a hit on any bit counts, so KindContainer
// takes in a node with 0x01 or with 0x02.
constexpr quint32 KindContainer = 0x03;
constexpr quint32 KindDataArea = 0x02;
constexpr quint32 KindUnallocated = 0x20;
constexpr quint32 KindOnDisk = 0x08;
constexpr quint32 KindPartitions = 0x18;
constexpr quint32 KindVolumes = 0x3000;
constexpr quint32 KindRelatedDisks = 0x204;
constexpr quint32 QueuedOrBusy = 0x600000;
// Shares bit 0x200000 with QueuedOrBusy but leaves out 0x400000, so a node with just the latter is
// animated by refresh and yet not veiled by isVeiled.
constexpr quint32 QueuedOrReadOnly = 0x204000;

// The order is that of ColorIndex: entry i fills table slot i in partitionColor and pairs with
// entry i of kPaletteDefaults. Inserting a key means shifting the enum, the defaults and the loop
// limits there.
const char* const kPaletteKeys[] = {
    "partition/default", "partition/selected", "partition/highlight",
    "partition/body/default", "partition/body/selected", "partition/body/highlight",
    "partition/border/default", "partition/border/selected", "partition/border/highlight",
    "partition/unallocated", "partition/raw", "partition/primary", "partition/extended",
};
// Built in; themes do not change these.
const char* const kFixedColors[] = {
    "#FAF0B4", "#78A000", "#780096", "#780000", "#007878", "#00DCC8", "#00D200",
    "#780000", "#BE009600", "#A00000DC", "#A0007800", "#A0780000", "#A0FAB400", "#00FA00",
};
// Used slot by slot when the theme gives no valid colour. Eight-digit values carry alpha first, so
// #DCFFFFCC is a slightly translucent yellow.
const char* const kPaletteDefaults[] = {
    "#DCFFFFCC", "#F00", "#F0F", "#FFFADC", "#FADC96", "#FFFADC", "#CDCDCD", "#FFB428", "#CDCDCD",
    "#000000", "#646E64", "#0000D2", "#00B400",
};

// Slots 0 to 12 come from the theme or its defaults, slots 13 to 26 from kFixedColors at the index
// less 13. DataArea, 19, therefore reads kFixedColors[6], which is #00D200.
enum ColorIndex {
    GroupColor = 0, GroupSelected = 1, BodyDefault = 3, BodySelected = 4, BodyHighlight = 5, BorderDefault = 6,
    Unallocated = 9, Raw = 10, Primary = 11, Extended = 12, RelatedBody = 13, Simple = 14, Span = 15, Mirror = 16,
    Stripe = 17, Raid5 = 18, DataArea = 19, System = 20, StartUp = 22, UnknownFs = 24, NotReady = 25, Active = 26,
};

const QColor kFrameGray(QStringLiteral("#CDCDCD"));
const QColor kVeil(QStringLiteral("#8CFAFAFA"));

QFont blockFont(bool bold = false)
{
    QFont font(QStringLiteral("Tahoma"), 8);
    font.setBold(bold);
    return font;
}

// The end is one past the range. The test is written as a subtraction because first + count could
// wrap: with 10 sectors left below the 64-bit maximum and a count of 20, the result is the maximum
// and not 9.
quint64 saturatingEnd(quint64 first, quint64 count)
{
    return count > ~quint64(0) - first ? ~quint64(0) : first + count;
}

}

// m_key keeps the start sector taken here, so firstSector and lastSector still have an answer once
// m_node yields null.
PartitionItem::PartitionItem(NodePartition* node, quint32 style, QGraphicsItem* parent)
    : GraphicsNode(style, parent), m_node(node), m_key(node ? node->startSector() : 0)
{
    if (node && (node->kind() & KindContainer)) {
        m_layout.reset(new PartitionItemLayout(node, 0x70020));
        for (NodeCore* child : node->children()) {
            auto* partition = dynamic_cast<NodePartition*>(child);
            if (!partition)
                continue;
            // Nested blocks start with this block's style word and have it as graphics parent,
            // which is how diskItem finds the row above them.
            auto* block = new PartitionItem(partition, value(), this);
            // Signals of nested blocks are sent on as this block's own, so a listener connected to
            // the container hears them as well.
            connect(block, &PartitionItem::nodeActivated, this, &PartitionItem::nodeActivated);
            connect(block, &PartitionItem::itemPartitionSelected, this, &PartitionItem::itemPartitionSelected);
            m_layout->insert(block);
        }
    }
    if (node)
        setToolTip(node->toolTip(0x13F0));
    refresh();
}

PartitionItem::~PartitionItem()
{
    // The nested blocks are child items too: the row deletes them first.
    m_layout.reset();
}

// ---- Kind table

QColor PartitionItem::partitionColor(int index)
{
    if (index < 0 || index > 26)
        return QColor();
    // Every block asks on every paint: the names are read once per theme
    // (user-interface thread only).
    static QColor table[27];
    // Starts at a value meant to differ from the palette's revision, so the first call fills the
    // table; later calls refill it when the theme's revision moves.
    static quint64 revision = ~quint64(0);
    const ThemePalette& palette = ThemePalette::current();
    if (revision != palette.revision()) {
        for (int i = 0; i < 13; ++i) {
            const QColor themed = palette.color(QLatin1String(kPaletteKeys[i]));
            table[i] = themed.isValid() ? themed : QColor(QLatin1String(kPaletteDefaults[i]));
        }
        for (int i = 13; i < 27; ++i)
            table[i] = QColor(QLatin1String(kFixedColors[i - 13]));
        revision = palette.revision();
    }
    return table[index];
}

PartitionKindFacts PartitionItem::kindFacts(const NodePartition* node)
{
    return kindFacts(node, node ? node->attributes() : 0);
}

PartitionKindInfo PartitionItem::partitionKind(const NodePartition* node)
{
    return partitionKind(kindFacts(node));
}

// Gathers what partitionKind decides on into plain values. The attribute word is a parameter so
// that painting can pass the one it has already read; the overload without it asks the node again.
PartitionKindFacts PartitionItem::kindFacts(const NodePartition* node, quint32 attributes)
{
    PartitionKindFacts facts;
    if (!node)
        return facts;
    facts.hasNode = true;
    facts.kind = node->kind();
    facts.attributes = attributes;
    facts.size = node->size();
    // A node without a kernel partition counts as having an unknown file system, which leads to
    // the RAW or unknown branches unless an earlier test matches.
    facts.fileSystem = node->partition() ? int(node->partition()->GetType()) : int(FsUnknown);
    if (const NodeDrive* drive = node->driveNode()) {
        facts.raidType = drive->raidType();
        facts.volumeState = drive->volumeState();
    }
    if (auto* disk = dynamic_cast<NodeDevice*>(const_cast<NodePartition*>(node)->deviceNode()))
        facts.partitioning = disk->partitionStyle();
    return facts;
}

PartitionKindInfo PartitionItem::partitionKind(const PartitionKindFacts& facts)
{
    PartitionKindInfo info;
    if (!facts.hasNode) {
        info.color = partitionColor(Unallocated);
        info.text = tr("Invalid partition");
        return info;
    }
    // Apart from the text and colour, a size of zero is reported on its own; stripeLook slants the
    // shading for it.
    info.empty = facts.size == 0;
    const auto set = [&info](int color, const QString& text) {
        info.color = partitionColor(color);
        info.text = text;
    };
    // The first match wins, so the order is the priority. An unallocated node stays unallocated
    // whatever its RAID type, types 5 to 8 share one name, and a type of 9 ends as primary before
    // the file system is looked at. Partitioning 1 with an unknown file system gives RAW space
    // even if kind bit 0x40 is set.
    if (facts.kind & KindUnallocated) {
        set(Unallocated, tr("Unallocated space"));
    } else if (facts.kind & 0x01) {
        set(Extended, tr("Extended partition"));
    } else if (facts.raidType == 1) {
        set(Simple, tr("Logical Simple Volume"));
    } else if (facts.raidType == 2) {
        set(Span, tr("Logical Span Volume"));
    } else if (facts.raidType == 3) {
        set(Stripe, tr("Logical Stripe Volume"));
    } else if (facts.raidType == 4) {
        set(Mirror, tr("Logical Mirror Volume"));
    } else if (facts.raidType >= 5 && facts.raidType <= 8) {
        set(Raid5, tr("Logical RAID5  Volume"));
    } else if (facts.raidType > 8) {
        set(Primary, tr("Primary partition"));
    } else if (facts.fileSystem == FsUnknown && facts.partitioning == 1) {
        set(Raw, tr("RAW space"));
    } else if (facts.kind & 0x40) {
        set(Active, tr("Active partition"));
    } else if (facts.kind & 0x100) {
        set(Active, tr("Reserved or Meta"));
    } else if (facts.fileSystem == FsUnknown) {
        set(UnknownFs, tr("Unknown file system"));
    } else if (facts.volumeState & 0x10000) {
        set(System, tr("System partition"));
    } else if (facts.volumeState & 0x80000) {
        set(StartUp, tr("Start-up partition"));
    } else if (!(facts.attributes & (0x100000 | QueuedOrBusy))) {
        set(NotReady, tr("Partition is not ready"));
    } else {
        set(Primary, tr("Primary partition"));
    }
    return info;
}

// ---- Nodes and extents

NodeDevice* PartitionItem::device() const
{
    NodePartition* node = m_node.get();
    return node ? dynamic_cast<NodeDevice*>(node->deviceNode()) : nullptr;
}

NodeCore* PartitionItem::node() const
{
    return m_node.get();
}

IDeviceItem* PartitionItem::diskItem() const
{
    QGraphicsItem* parent = parentItem();
    // Steps over one enclosing container: a nested block's parent is a block, and that block's
    // parent is the row. The cast gives null for a block without a parent.
    if (dynamic_cast<PartitionItem*>(parent))
        parent = parent->parentItem();
    return dynamic_cast<IDeviceItem*>(parent);
}

// A container answers with the first task in its layout and not with its own.
ProcessTag* PartitionItem::currentTask() const
{
    return m_layout ? m_layout->firstTask() : task();
}

quint64 PartitionItem::firstSector() const
{
    const NodePartition* node = m_node.get();
    if (!node)
        return m_key;
    // With the UsableArea flag the block stands for the node's usable area; lastSector makes the
    // same choice, and the two must agree or the span computed from them is meaningless.
    return testAny(+DeviceViewAttr::UsableArea) ? node->area().start : node->startSector();
}

// Returns the end of the extent, one past its final sector: a start of 2048 with 1000 sectors
// gives 3048. An open area runs to the 64-bit maximum. Without a node it equals firstSector, so
// the span is zero.
quint64 PartitionItem::lastSector() const
{
    const NodePartition* node = m_node.get();
    if (!node)
        return m_key;
    if (testAny(+DeviceViewAttr::UsableArea)) {
        const DiskArea area = node->area();
        return area.isOpen() ? ~quint64(0) : saturatingEnd(area.start, area.count);
    }
    return saturatingEnd(node->startSector(), node->sectorCount());
}

void PartitionItem::setItemRect(const QRectF& rect)
{
    // The scene must hear of the change while boundingRect still gives the old rectangle, or its
    // index and repaints go stale.
    prepareGeometryChange();
    m_rect = rect;
    if (m_layout)
        m_layout->setRect(rect.adjusted(1, 4, -1, -1));
    // One million sectors over 200 pixels give 5000 sectors per pixel and 0.0002 pixels per
    // sector. The guards below avoid dividing by zero, and a scale that can't be computed keeps
    // its previous value.
    const double span = double(lastSector() - firstSector());
    if (rect.width() > 0)
        m_sectorsPerPixel = span / rect.width();
    if (span != 0)
        m_pixelsPerSector = rect.width() / span;
    refresh();
}

quint64 PartitionItem::sectorAt(qreal x) const
{
    if (m_layout)
        return m_layout->sectorAt(x);
    if (x <= m_rect.left())
        return firstSector();
    // The right edge is taken one pixel beyond the rectangle, here as in snapPosition.
    if (x >= m_rect.right() + 1)
        return lastSector();
    // With the left edge at 10, a first sector of 2048 and 5000 sectors per pixel, x = 13 gives
    // 2048 + 15000 = 17048. Rounding or the extra pixel can overshoot, hence the limit below.
    const quint64 sector = firstSector() + quint64(qRound64((x - m_rect.left()) * m_sectorsPerPixel));
    return qMin(sector, lastSector());
}

qreal PartitionItem::positionOf(quint64 sector) const
{
    if (m_layout)
        return m_layout->positionOf(sector);
    const quint64 first = firstSector();
    // Sectors are unsigned, so the smaller is taken from the larger and the sign added after.
    // Sector 100 against a first sector of 2048 gives -1948 and a position left of the block; the
    // result is not limited to the rectangle.
    const qreal offset = sector >= first ? qreal(sector - first) : -qreal(first - sector);
    return m_rect.left() + offset * m_pixelsPerSector;
}

qreal PartitionItem::snapPosition(qreal x, qreal reference) const
{
    if (m_layout)
        return m_layout->snapPosition(x, reference);
    // The left edge attracts x when it lies left of the reference point, while the right edge
    // attracts it from either side. Positions beyond an edge are pulled back to it too.
    if (x < reference && x <= m_rect.left() + SnapDistance)
        return m_rect.left();
    if (x >= m_rect.right() + 1 - SnapDistance)
        return m_rect.right() + 1;
    return x;
}

// ---- Selection

bool PartitionItem::hasSelection() const
{
    return isSelected() || (m_layout && m_layout->hasSelection());
}

QList<PartitionItem*> PartitionItem::blocks()
{
    // The container stands before its nested blocks, as it does in selectedBlocks.
    QList<PartitionItem*> list{this};
    if (m_layout)
        list += m_layout->blocks();
    return list;
}

QList<PartitionItem*> PartitionItem::selectedBlocks()
{
    QList<PartitionItem*> list;
    if (isSelected())
        list.append(this);
    if (m_layout)
        list += m_layout->selectedBlocks();
    return list;
}

bool PartitionItem::matchesKinds(quint8 kinds) const
{
    const NodePartition* node = m_node.get();
    if (!node)
        return false;
    const quint32 kind = node->kind();
    // Pairs the node's kind bits with SelectionKind bits, and one matching pair is enough. With
    // the row's default of 0x0F the Volumes bit is missing, so a node whose sole kind bit is
    // 0x1000 does not match.
    return ((kind & KindUnallocated) && (kinds & 0x08)) || ((kind & KindVolumes) && (kinds & 0x10)) ||
           ((kind & KindPartitions) && (kinds & 0x02));
}

void PartitionItem::selectByKinds(quint8 kinds)
{
    if (m_layout)
        m_layout->selectByKinds(kinds);
    // Sets the state either way, so a block that does not match loses its selection.
    setSelected(matchesKinds(kinds));
}

void PartitionItem::selectNodes(const NodeCoreList& nodes)
{
    if (m_layout)
        m_layout->selectNodes(nodes);
    NodePartition* node = m_node.get();
    // Such a block keeps the selection state it has, even if its node is in the list. Nested
    // blocks have been handled before this, so they are not held back by their container.
    if (!node || testAny(+DeviceViewAttr::Unavailable) || node->testAny(QueuedOrBusy))
        return;
    if (flags() & ItemIsSelectable)
        setSelected(nodes.contains(node));
}

// ---- Style and refresh

void PartitionItem::setFlag(Word mask, bool on)
{
    IDeviceViewStyle::setFlag(mask, on);
    if (m_layout)
        m_layout->setFlag(mask, on);
    // Needed after the word changes because visibility and the veil are worked out from it.
    refresh();
}

void PartitionItem::set(Word word)
{
    IDeviceViewStyle::set(word);
    if (m_layout)
        m_layout->set(word);
    refresh();
}

bool PartitionItem::isVeiled() const
{
    const NodePartition* node = m_node.get();
    return isVeiled(node ? node->attributes() : 0);
}

// Any one reason is enough: the block, its row, its disk or its node. A block without a node is
// veiled. The node's word comes from the caller so that paint does not have it worked out again.
bool PartitionItem::isVeiled(quint32 nodeAttributes) const
{
    if (!isEnabled() || testAny(+DeviceViewAttr::Unavailable))
        return true;
    if (IDeviceItem* disk = diskItem())
        if (disk->isUnavailable())
            return true;
    NodePartition* node = m_node.get();
    if (!node)
        return true;
    if (NodeDevice* disk = device())
        if (disk->isReadOnly())
            return true;
    return nodeAttributes & QueuedOrReadOnly;
}

void PartitionItem::refresh()
{
    setVisible(testAny(+DeviceViewAttr::PartitionBlocks));
    IDeviceItem* disk = diskItem();
    // The class name picks Qt's setFlag over the style word's own. Without a row above the block
    // no kinds match and it can't be selected; Qt also deselects an item that loses this flag.
    QGraphicsItem::setFlag(ItemIsSelectable, matchesKinds(disk ? disk->selectionKinds() : 0));
    // setFocus in mouseReleaseEvent has no effect without this flag.
    QGraphicsItem::setFlag(ItemIsFocusable, true);

    NodePartition* node = m_node.get();
    if (ProcessTag* own = task()) {
        setToolTip(own->toolTip(0x13F0));
        // An open tip does not follow a new text by itself, so it is shown again while the pointer
        // rests on the block.
        if (isHovered())
            QToolTip::showText(QCursor::pos(), toolTip());
    } else if (node && device()) {
        setToolTip(node->toolTip(0x1130));
    }
    // The steps run while the partition waits or works, no longer.
    const bool stepping = node && node->testAny(QueuedOrBusy);
    // The timer id is tested so that repeated refreshes neither start a second timer nor set the
    // running animation back.
    if (stepping && !stepAnimation().timerId)
        startStepTimer(-1);
    else if (!stepping && stepAnimation().timerId)
        stopStepTimer();
    // The text can change while node and attribute word stay the same, so these two alone would
    // not reveal it.
    m_knownDescription.valid = false;
    GraphicsNode::refresh();
}

QString PartitionItem::description(NodePartition* node, quint32 attributes)
{
    // Keyed by node and attribute word, so paint can ask for the text for its comparison and
    // paintBody again for drawing while the node builds it once.
    if (!m_knownDescription.valid || m_knownDescription.node != node || m_knownDescription.attributes != attributes) {
        m_knownDescription.text = node ? node->toolTip(0x1000) : QString();
        m_knownDescription.node = node;
        m_knownDescription.attributes = attributes;
        m_knownDescription.valid = true;
    }
    return m_knownDescription.text;
}

// ---- Painting

void PartitionItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF r = m_rect;
    if (r.isEmpty())
        return;
    NodePartition* node = m_node.get();
    // The node works its word out from its children on every call: once a paint.
    const quint32 attributes = node ? node->attributes() : 0;
    const QColor group = partitionColor(isSelected() ? GroupSelected : GroupColor);
    // Draws the whole block on whichever painter it is given, the view's or that of the kept
    // picture. The veil comes last so that it dims everything beneath it.
    const auto paintAll = [&](QPainter* target) {
        target->fillRect(r, group);
        if (m_layout)
            paintExtended(target, r, node);
        else
            paintLeaf(target, r, node, attributes);
        if (isVeiled(attributes))
            DeviceMap::fillVeil(target, r, kVeil);
    };
    // A still leaf (no task, animation or state label) looks the same until one
    // of its colours or its description changes: a repaint copies its picture.
    if (node && !m_layout && !(attributes & QueuedOrBusy) && stateLabel().text.isEmpty()) {
        const StripeLook stripe = stripeLook(node, attributes);
        // Everything a still leaf's appearance depends on must be listed here. A new input to
        // paintLeaf that is left out would leave an old picture on screen after it changes.
        LeafLook look{r,
                      group.rgba(),
                      partitionColor(BorderDefault).rgba(),
                      partitionColor(bodyColorIndex(node, attributes)).rgba(),
                      stripe.base.rgba(),
                      stripe.slanted,
                      isVeiled(attributes),
                      description(node, attributes)};
        const bool changed = !(look == m_look);
        if (changed)
            m_look = std::move(look);
        // A group colour without translucency covers whatever lies under the
        // block; an opaque body covers it there.
        const QRectF covered = QColor::fromRgba(m_look.body).alpha() == 255 ? leafBody(r) : QRectF();
        // If the picture can't be used, control falls through to direct painting below.
        if (m_picture.draw(painter, r, changed, paintAll, group.alpha() == 255, covered))
            return;
    }
    paintAll(painter);
}

QRectF PartitionItem::leafBody(const QRectF& r)
{
    // paint passes this rectangle on as covered and paintLeaf fills it, so both must take it from
    // here. A block of 100 by 60 at the origin gives a body from (3, 14) to (96, 56).
    return r.adjusted(3, 14, -4, -4);
}

int PartitionItem::bodyColorIndex(NodePartition* node, quint32 attributes) const
{
    // Selection outranks the related mark, which outranks the highlight. A state label highlights
    // the body just while it is visible, so a blinking label makes the body blink with it.
    if (isSelected())
        return BodySelected;
    if (testAny(+DeviceViewAttr::Related))
        return RelatedBody;
    if ((node && (attributes & +NodeAttr::Busy) && task()) || (!stateLabel().text.isEmpty() && stateLabel().visible))
        return BodyHighlight;
    return BodyDefault;
}

PartitionItem::StripeLook PartitionItem::stripeLook(NodePartition* node, quint32 attributes) const
{
    const PartitionKindInfo kind = partitionKind(kindFacts(node, attributes));
    const int fileSystem = node && node->partition() ? int(node->partition()->GetType()) : -1;
    StripeLook look{kind.color, fileSystem == FsMetadataArea || fileSystem == FsDataArea || kind.empty};
    // While the node is busy the stripe alternates: steps 0, 2 and 4 use this green, steps 1 and 3
    // the colour of the kind.
    if (node && (attributes & +NodeAttr::Busy) && qBound(0, stepAnimation().step, 4) % 2 == 0)
        look.base = QColor(QStringLiteral("#A0007800"));
    return look;
}

void PartitionItem::paintExtended(QPainter* painter, const QRectF& r, NodePartition* node)
{
    painter->fillRect(r, partitionColor(node && (node->kind() & KindDataArea) ? DataArea : Extended));
    if (!isEnabled())
        painter->fillRect(r, kVeil);
    // Nested blocks are child items and paint themselves on top, so the plain fill is enough. An
    // empty container goes on to draw a body with its size and title.
    if (!m_layout->isEmpty())
        return;
    QRectF inner = r.adjusted(2, 2, -4, -4);
    painter->fillRect(inner, isSelected() ? partitionColor(BodySelected).darker(110) : partitionColor(BodyDefault));
    DeviceMap::drawSunkenFrame(painter, inner, kFrameGray);
    if (!node)
        return;
    painter->save();
    painter->setPen(QColor(QStringLiteral("#00008C")));
    painter->setFont(blockFont(true));
    inner.adjust(5, 5, 0, 0);
    painter->drawText(inner, Qt::AlignLeft | Qt::AlignTop,
                      QStringLiteral("%1 %2").arg(node->text(NodePropertyId::SizeBytes), node->text(NodePropertyId::Title)));
    painter->restore();
}

void PartitionItem::paintLeaf(QPainter* painter, const QRectF& r, NodePartition* node, quint32 attributes)
{
    DeviceMap::drawRaisedFrame(painter, r.adjusted(0, 0, -1, -1), partitionColor(BorderDefault));
    QRectF stripe = r.adjusted(3, 3, -3, -3);
    // The stripe covers heights 3 to 11 of the block, which leaves three pixels before the body
    // starts at 14.
    stripe.setHeight(8);
    paintStripe(painter, stripe, node, attributes);

    QRectF body = leafBody(r);
    const QColor background = partitionColor(bodyColorIndex(node, attributes));
    painter->fillRect(body, background);
    DeviceMap::drawSunkenFrame(painter, body, partitionColor(BorderDefault));
    // Moves inside the sunken frame so that the contents do not paint over it.
    body.adjust(1, 1, -1, -1);
    paintBody(painter, body, background, node, attributes);
}

void PartitionItem::paintStripe(QPainter* painter, const QRectF& stripe, NodePartition* node, quint32 attributes)
{
    // Keeps the step within the five rows of the stops table.
    const int step = qBound(0, stepAnimation().step, 4);
    if (node && (attributes & +NodeAttr::Queued)) {
        static const qreal stops[5][3] = {
            {0, 0, 0.3}, {0, 0.2, 0.5}, {0.2, 0.5, 0.8}, {0.4, 0.7, 0.99}, {0.7, 0.95, 0.999},
        };
        QLinearGradient band(stripe.topLeft(), stripe.topRight());
        const QColor pale(QStringLiteral("#F0F0F5"));
        // The amber peak travels from 0 at step 0 to 0.95 at step 4. At step 0 the first two stops
        // share position 0, and Qt replaces a stop set again at the same place, so amber has to be
        // set after the pale one.
        band.setColorAt(stops[step][0], pale);
        band.setColorAt(stops[step][1], QColor(QStringLiteral("#FFDD80")));
        band.setColorAt(stops[step][2], pale);
        painter->fillRect(stripe, band);
    } else {
        const StripeLook look = stripeLook(node, attributes);
        const QColor& base = look.base;
        const bool slanted = look.slanted;
        // The brush is kept between paints and rebuilt when the rectangle, colour or slant
        // differs, so anything new that shapes the gradient belongs in this test.
        if (!m_shade.valid || m_shade.rect != stripe || m_shade.base != base.rgba64() || m_shade.slanted != slanted) {
            QLinearGradient shade(stripe.topLeft(), slanted ? stripe.topLeft() + QPointF(3, 3) : stripe.bottomLeft());
            shade.setColorAt(0.2, base.lighter(170));
            shade.setColorAt(0.8, base.darker(120));
            m_shade = {stripe, base.rgba64(), slanted, QBrush(shade), true};
        }
        painter->fillRect(stripe, m_shade.brush);
    }
    DeviceMap::drawSunkenFrame(painter, stripe, kFrameGray);
}

void PartitionItem::paintBody(QPainter* painter, QRectF body, const QColor& background, NodePartition* node,
                              quint32 attributes)
{
    ProcessTag* own = task();
    const bool progress = node && (attributes & +NodeAttr::Busy) && own;
    // A busy node without a task of its own also comes here. Otherwise progress goes before the
    // state label, and a block without node and label gets an empty body.
    if (!progress && stateLabel().text.isEmpty() && node) {
        // The description sits on the body's plain colour: a kept picture of it
        // does. The picture clips itself; only the font needs putting back.
        static const QFont font = blockFont();
        const QFont previous = painter->font();
        painter->setFont(font);
        m_description.draw(painter, body.adjusted(2, 2, -2, -2), description(node, attributes), Qt::AlignLeft | Qt::AlignTop,
                           background);
        painter->setFont(previous);
        return;
    }
    painter->save();
    painter->setFont(blockFont());
    if (progress) {
        QRectF bar = body;
        // Progress is limited to 0 to 100 so the bar stays in the body: 35 on a body 200 wide
        // gives 70.
        bar.setWidth(body.width() * qBound(0, own->progress(), 100) / 100.0);
        QString text = body.width() > 60 ? own->resultText() : QString();
        const int state = own->state();
        const auto colors = DeviceMap::taskBarColors(own);
        // In states 3 to 5 the task's tool tip replaces the result text, also on bodies of 60
        // pixels or less, where other states show no text.
        if (state >= 3 && state <= 5) {
            QLinearGradient fill(bar.topLeft(), bar.topRight());
            fill.setColorAt(0, colors.first);
            fill.setColorAt(0.8, colors.second);
            painter->fillRect(bar, fill);
            DeviceMap::drawRaisedFrame(painter, bar, kFrameGray);
            text = own->toolTip(0x1000);
        } else {
            painter->fillRect(bar, colors.second);
        }
        const QRectF inner = body.adjusted(3, 3, -3, -3);
        // Clips just when the text is too wide; the restore at the end removes the clip again.
        if (DeviceMap::htmlIdealWidth(painter, text) > inner.width())
            painter->setClipRect(inner);
        DeviceMap::drawRichText(painter, inner, text, Qt::AlignCenter);
    } else if (!stateLabel().text.isEmpty()) {
        // A label with a running timer disappears in its off phase, while one without a timer is
        // drawn regardless.
        if (stateLabel().visible || !stateLabel().timerId)
            DeviceMap::drawStateLabel(stateLabel(), painter, body, 0);
    }
    painter->restore();
}

// ---- Mouse

void PartitionItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    NodePartition* node = m_node.get();
    if (!node || !(flags() & ItemIsSelectable)) {
        // Ignoring the press lets Qt offer it to the items below, such as the row.
        event->ignore();
        return;
    }
    const bool control = event->modifiers() & Qt::ControlModifier;
    // A right press on a block already selected changes nothing, so a selection of several blocks
    // survives it. Left with Control toggles this block, unless the style allows a single
    // selection.
    if ((event->button() == Qt::LeftButton && !control) || (event->button() == Qt::RightButton && !isSelected())) {
        DeviceMap::clearSceneSelection(scene());
        setSelected(true);
    } else if (event->button() == Qt::LeftButton && control && !testAny(+DeviceViewAttr::SingleSelection)) {
        setSelected(!isSelected());
    }
    // Old marks go first, as markRelated just adds new ones.
    DeviceMap::clearRelatedMarks(scene());
    if (node->kind() & KindRelatedDisks)
        markRelated();
    // Accepting makes the block the mouse grabber, without which mouseReleaseEvent would not
    // arrive.
    event->accept();
}

void PartitionItem::markRelated()
{
    NodePartition* node = m_node.get();
    if (!node || !scene())
        return;
    NodeCoreList related;
    node->raidMemberDevices(related);
    const QList<QGraphicsItem*> items = scene()->items(Qt::DescendingOrder);
    for (NodeCore* member : related) {
        // A drive node is replaced by its parent before the search, and the map items are compared
        // with that node.
        if (member && member->testAny(+NodeAttr::Drive))
            member = member->parent();
        if (!member)
            continue;
        for (QGraphicsItem* item : items) {
            auto* mapItem = dynamic_cast<GraphicsNode*>(item);
            if (!mapItem || mapItem->node() != member)
                continue;
            if (auto* block = dynamic_cast<PartitionItem*>(mapItem)) {
                // Goes through this class's setFlag, so nested blocks get the mark too. The search
                // stops at the first map item showing the node, whether or not it is a block.
                block->setFlag(+DeviceViewAttr::Related, true);
                block->clearState();
            }
            break;
        }
    }
}

void PartitionItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // A press with Control that has just deselected the block announces nothing and takes no
    // focus.
    if (isSelected() && m_node.get()) {
        emit itemPartitionSelected(this);
        setFocus(Qt::OtherFocusReason);
    }
    event->accept();
}

void PartitionItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    if (NodePartition* node = m_node.get())
        emit nodeActivated(node);
    GraphicsNode::mouseDoubleClickEvent(event);
}

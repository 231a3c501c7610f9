/*
 * Arranges the blocks of one row side by side and translates between pixel positions and sectors
 * across that row. Blocks are inserted first; setting the row's rectangle then sizes them and
 * refreshes the row's own scale. Position and sector queries go to the block that holds the point,
 * and fall back to the geometry or the row's scale when no block does. Selection calls and
 * attribute changes are handed down to the blocks, which may hold rows of their own, so much of
 * the work is recursive. The attribute word also decides how far a marker may travel when it is
 * snapped or bounded.
 */
#include "devicemap/PartitionItemLayout.h"

#include "devicemap/PartitionItem.h"
#include "NodeCore.h"
#include "NodePartition.h"

#include <cmath>

PartitionItemLayout::PartitionItemLayout(const IStorageGeometry* geometry, quint32 style)
    : IDeviceViewStyle(style), m_geometry(geometry)
{
    // A geometry that is also a node can go away while the row still points at it, so its life
    // token is kept beside the raw pointer. Any other geometry is not tracked and has to outlive
    // the row.
    if (const auto* node = dynamic_cast<const NodeCore*>(geometry)) {
        m_geometryIsNode = true;
        m_geometryLife = node->lifeToken();
    }
}

// The row owns its blocks. One that was already destroyed elsewhere reads as null through its
// QPointer, and deleting null does nothing.
PartitionItemLayout::~PartitionItemLayout()
{
    for (const QPointer<PartitionItem>& block : m_blocks)
        delete block.data();
}

// Returns null once a tracked node has expired, so callers test the result and fall back to 0
// instead of reading a dead object.
const IStorageGeometry* PartitionItemLayout::geometry() const
{
    if (m_geometryIsNode && m_geometryLife.expired())
        return nullptr;
    return m_geometry;
}

quint64 PartitionItemLayout::firstGeometrySector() const
{
    const IStorageGeometry* g = geometry();
    return g ? g->startSector() : 0;
}

// A block that shares its first sector with an earlier one replaces and deletes it; inserting the
// same block again keeps it. Nothing is laid out and no attributes are passed on here: the block
// gets its place at the next layOut().
void PartitionItemLayout::insert(PartitionItem* block)
{
    if (!block)
        return;
    const quint64 key = block->mapKey();
    PartitionItem* previous = m_blocks.value(key);
    if (previous && previous != block)
        delete previous;
    m_blocks.insert(key, block);
}

// Builds a fresh list without the blocks that have been destroyed, so callers need no null check.
// The order is that of the map, which layOut() uses from left to right.
QList<PartitionItem*> PartitionItemLayout::items() const
{
    QList<PartitionItem*> list;
    for (const QPointer<PartitionItem>& block : m_blocks)
        if (block)
            list.append(block.data());
    return list;
}

void PartitionItemLayout::setRect(const QRectF& rect)
{
    m_rect = rect;
    const IStorageGeometry* g = geometry();
    const double span = g ? double(g->sectorCount()) : 0;
    // Each factor is updated only when its divisor is not zero; otherwise the previous value
    // stays.
    if (rect.width() > 0)
        m_sectorsPerPixel = span / rect.width();
    if (span != 0)
        m_pixelsPerSector = rect.width() / span;
    layOut();
}

// Gives a block's weight in the row, not its width. Small blocks are raised to a tenth of the
// total, and a container to at least 0.11 of the total per child. With a total of 1000, a block of
// 10 weighs 100 and a container of 200 with three children weighs 330. The floor of 1 keeps the
// sum in layOut() above zero even when the total is 0.
double PartitionItemLayout::measure(quint64 sizeMiB, quint64 totalMiB, bool container, int childCount)
{
    const float smallest = 0.1f * float(totalMiB);
    const float perChild = 0.11f * float(totalMiB);
    double value = double(quint32(sizeMiB));
    if (container)
        value = qMax(double(childCount) * double(perChild), value);
    return qMax(1.0, qMax(double(smallest), value));
}

void PartitionItemLayout::layOut()
{
    const QList<PartitionItem*> list = items();
    if (list.isEmpty())
        return;
    const IStorageGeometry* g = geometry();
    const quint64 total = g ? g->sizeMB() : 0;
    QVector<double> measures;
    double logSum = 0;
    double sum = 0;
    for (PartitionItem* block : list) {
        const NodePartition* node = block->partitionNode();
        const bool container = node && (node->kind() & 0x03);
        const double m = measure(node ? node->sizeMB() : 0, total, container, node ? node->childCount() : 0);
        measures.append(m);
        logSum += std::log10(m + 1);
        sum += m;
    }
    const double width = m_rect.width();
    // Widths blend 9.5% logarithmic with 90.5% linear weight, which favours small blocks slightly.
    // For a row 501 wide, a total of 1000 and blocks of 900 and 50, the weights are 900 and 100,
    // the first block gets 451 pixels and the last the remaining 49.
    const double scale = width / (0.095 * logSum + 0.905 * sum);
    int offset = 1;
    for (int i = 0; i < list.size(); ++i) {
        const double m = measures.at(i);
        const double w = i + 1 == list.size() ? qMax(0.0, width - offset)
                                              : (0.095 * std::log10(m + 1) + 0.905 * m) * scale;
        const QRect snapped = QRectF(m_rect.left() + offset, m_rect.top(), w, m_rect.height()).toRect();
        list.at(i)->setItemRect(QRectF(snapped));
        // Advancing by the rounded width, not the computed one, keeps neighbours touching without
        // gaps; the last block absorbs the rounding error.
        offset += snapped.width();
    }
}

QList<PartitionItem*> PartitionItemLayout::blocks() const
{
    QList<PartitionItem*> list;
    for (PartitionItem* block : items())
        list += block->blocks();
    return list;
}

QList<PartitionItem*> PartitionItemLayout::selectedBlocks() const
{
    QList<PartitionItem*> list;
    for (PartitionItem* block : items())
        list += block->selectedBlocks();
    return list;
}

bool PartitionItemLayout::hasSelection() const
{
    for (PartitionItem* block : items())
        if (block->hasSelection())
            return true;
    return false;
}

quint32 PartitionItemLayout::styleUnion() const
{
    // Walked on every paint: no lists built on the way.
    quint32 word = 0;
    for (const QPointer<PartitionItem>& block : m_blocks) {
        if (!block)
            continue;
        word |= block->value();
        if (const PartitionItemLayout* nested = block->nestedLayout())
            word |= nested->styleUnion();
    }
    return word;
}

ProcessTag* PartitionItemLayout::firstTask() const
{
    for (const QPointer<PartitionItem>& block : m_blocks)
        if (block)
            if (ProcessTag* task = block->currentTask())
                return task;
    return nullptr;
}

void PartitionItemLayout::selectNodes(const NodeCoreList& nodes)
{
    for (PartitionItem* block : items())
        block->selectNodes(nodes);
}

void PartitionItemLayout::selectByKinds(quint8 kinds)
{
    for (PartitionItem* block : items())
        block->selectByKinds(kinds);
}

// Left of the first block gives the geometry's first sector, right of the last one past its end.
// The linear estimate serves the remaining cases, such as a row without blocks.
quint64 PartitionItemLayout::sectorAt(qreal x) const
{
    const QList<PartitionItem*> list = items();
    for (PartitionItem* block : list)
        if (block->holdsPosition(x))
            return block->sectorAt(x);
    const IStorageGeometry* g = geometry();
    const quint64 first = g ? g->startSector() : 0;
    if (!list.isEmpty() && x < list.first()->itemRect().left())
        return first;
    if (!list.isEmpty() && x > list.last()->itemRect().right() + 1)
        return g ? first + g->sectorCount() : 0;
    // The extra pixel matches the offset at which layOut() starts the first block.
    const qreal offset = (x - (m_rect.left() + 1)) * m_sectorsPerPixel;
    return offset <= 0 ? first : first + quint64(qRound64(offset));
}

qreal PartitionItemLayout::positionOf(quint64 sector) const
{
    const QList<PartitionItem*> list = items();
    for (PartitionItem* block : list)
        if (block->holdsSector(sector))
            return block->positionOf(sector);
    if (!list.isEmpty() && sector < list.first()->firstSector())
        return m_rect.left() + 1;
    if (!list.isEmpty() && list.last()->lastSector() < sector)
        return m_rect.right();
    const quint64 first = firstGeometrySector();
    // Sectors are unsigned, so the smaller is always subtracted from the larger and the sign added
    // afterwards; sector 90 with a first sector of 100 gives -10 instead of wrapping around.
    const qreal offset = sector >= first ? qreal(sector - first) : -qreal(first - sector);
    return m_rect.left() + 1 + offset * m_pixelsPerSector;
}

qreal PartitionItemLayout::snapPosition(qreal x, qreal reference) const
{
    if (!testAny(+DeviceViewAttr::RoamingMarkers)) {
        // Held to the first selected block.
        for (PartitionItem* block : items())
            if (block->isSelected() || block->nestedLayout())
                return block->snapPosition(x, reference);
        return x;
    }
    // With no unavailable block anywhere in the row or its nested rows there is no wall to look
    // for, so the block under x can snap directly.
    if (!(styleUnion() & DeviceViewAttr::Unavailable)) {
        for (PartitionItem* block : items())
            if (block->holdsPosition(x))
                return block->snapPosition(x, reference);
        return x;
    }
    // Walk from the other marker towards x over the blocks between them; an
    // unavailable block is a wall.
    const QList<PartitionItem*> list = blocks();
    const bool leftwards = x < reference;
    int start = -1;
    // Finds the leaf under the other marker, where the walk starts. Blocks with a nested row are
    // passed over, since their leaves cover the same stretch.
    for (int i = 0; i < list.size() && start < 0; ++i)
        if (!list.at(i)->nestedLayout() && list.at(i)->holdsPosition(reference))
            start = i;
    if (start < 0)
        return x;
    for (int i = start; i >= 0 && i < list.size(); i += leftwards ? -1 : 1) {
        PartitionItem* block = list.at(i);
        if (block->nestedLayout())
            continue;
        // Tested before the position, so an x inside an unavailable block stops at the edge facing
        // the reference.
        if (block->testAny(+DeviceViewAttr::Unavailable))
            return leftwards ? block->itemRect().right() + 1 : block->itemRect().left();
        if (block->holdsPosition(x))
            return block->snapPosition(x, reference);
    }
    return x;
}

// Finds how far left a marker at this sector may go. Without roaming that is the start of its own
// block; with roaming, the walk continues left until an unavailable block or the row's start. With
// blocks 0-100 (unavailable), 100-200 and 200-300, sector 250 gives 100. A sector that no block
// holds gives 0.
quint64 PartitionItemLayout::lowerBound(quint64 sector) const
{
    const QList<PartitionItem*> list = blocks();
    const bool roaming = testAny(+DeviceViewAttr::RoamingMarkers);
    bool found = false;
    quint64 result = 0;
    for (int i = list.size() - 1; i >= 0; --i) {
        PartitionItem* block = list.at(i);
        if (!found) {
            if (!block->holdsSector(sector))
                continue;
            found = true;
            if (!roaming)
                return block->firstSector();
        }
        if (block->testAny(+DeviceViewAttr::Unavailable))
            return block->lastSector();
        result = block->firstSector();
    }
    return result;
}

// The mirror of lowerBound(), walking right: the end of the sector's own block, or with roaming
// the start of the next unavailable block or the end of the last one. It also gives 0 when no
// block holds the sector.
quint64 PartitionItemLayout::upperBound(quint64 sector) const
{
    const QList<PartitionItem*> list = blocks();
    const bool roaming = testAny(+DeviceViewAttr::RoamingMarkers);
    bool found = false;
    quint64 result = 0;
    for (PartitionItem* block : list) {
        if (!found) {
            if (!block->holdsSector(sector))
                continue;
            found = true;
            if (!roaming)
                return block->lastSector();
        }
        if (block->testAny(+DeviceViewAttr::Unavailable))
            return block->firstSector();
        result = block->lastSector();
    }
    return result;
}

// Hands each block the row's complete word, not just the changed bits, so the setters below must
// update the row's own word before calling it.
void PartitionItemLayout::passDown()
{
    for (PartitionItem* block : items())
        block->set(value());
}

void PartitionItemLayout::setMasked(Word mask, Word bits)
{
    IDeviceViewStyle::setMasked(mask, bits);
    passDown();
}

void PartitionItemLayout::setFlag(Word mask, bool on)
{
    IDeviceViewStyle::setFlag(mask, on);
    passDown();
}

void PartitionItemLayout::set(Word word)
{
    IDeviceViewStyle::set(word);
    passDown();
}

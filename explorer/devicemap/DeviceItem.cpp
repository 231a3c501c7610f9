/*
 * Joins a disk node with its row of partition blocks and, while the style asks for one, a range
 * selector under them. The blocks come from the base class; the code here adds the selector, which
 * must not outlive the row it maps through. Changing the disk clears the old row, builds the new
 * one and then refreshes, and that refresh makes a selector again. Style changes and range calls
 * are passed on to the selector only while it exists.
 */
#include "devicemap/DeviceItem.h"

#include "devicemap/AreaSelectorItem.h"
#include "devicemap/PartitionItem.h"
#include "devicemap/PartitionItemLayout.h"
#include "NodeDevice.h"

DeviceItem::DeviceItem(NodeDevice* device, quint32 style, QWidget* viewWidget, QGraphicsItem* parent)
    : IDeviceItem(style, viewWidget, parent), m_device(device)
{
    if (device) {
        setToolTip(device->toolTip(0x13F0));
        createPartitionItems();
    }
    refresh();
}

DeviceItem::~DeviceItem()
{
    // The selector is a child item, but it goes here, before the base classes start to take the
    // row and the item apart.
    dropRangeSelector();
}

NodeDevice* DeviceItem::device() const
{
    return m_device.get();
}

NodeCore* DeviceItem::node() const
{
    return m_device.get();
}

void DeviceItem::setDevice(NodeDevice* device)
{
    if (m_device.identity())
        clearPartitionItems();
    m_device = NodeGuard<NodeDevice>(device);
    if (device) {
        setToolTip(device->toolTip(0x13F0));
        createPartitionItems();
    } else {
        setToolTip(QString());
    }
    refresh();
}

void DeviceItem::dropRangeSelector()
{
    delete m_selector;
    m_selector = nullptr;
}

void DeviceItem::placeRangeSelector(const QRectF& rect)
{
    if (m_selector)
        m_selector->setRect(rect);
}

// The range selector maps through the row: it goes before the row does, and
// the refresh after the new row makes a new one.
void DeviceItem::createPartitionItems()
{
    dropRangeSelector();
    IDeviceItem::createPartitionItems();
}

void DeviceItem::clearPartitionItems()
{
    dropRangeSelector();
    IDeviceItem::clearPartitionItems();
}

void DeviceItem::refresh()
{
    if (!m_selector && layout() && testAny(+DeviceViewAttr::RangeSelector)) {
        m_selector = new AreaSelectorItem(layout(), viewWidget(), this);
        m_selector->set(value());
        placeRangeSelector(contentRect().adjusted(0, 0, -1, 18));
        m_selector->resetRange();
        // Connected only after the reset, so a signal sent during setup doesn't reach this item's
        // listeners.
        connect(m_selector, &AreaSelectorItem::selectedRangeChanged, this, &IDeviceItem::selectedRangeChanged);
        connect(this, &IDeviceItem::itemPartitionSelected, m_selector, &AreaSelectorItem::onItemPartitionSelected);
    }
    IDeviceItem::refresh();
}

void DeviceItem::setItemRect(const QRectF& rect)
{
    IDeviceItem::setItemRect(rect);
    placeRangeSelector(contentRect().adjusted(1, 0, -1, 18));
    refresh();
}

void DeviceItem::setFlag(Word mask, bool on)
{
    // The selector has a style word of its own, copied once at its creation, so later changes have
    // to be passed on.
    if (m_selector)
        m_selector->setFlag(mask, on);
    IDeviceItem::setFlag(mask, on);
}

void DeviceItem::set(Word word)
{
    if (m_selector)
        m_selector->set(word);
    IDeviceItem::set(word);
}

void DeviceItem::selectByKinds(quint8 kinds)
{
    if (PartitionItemLayout* row = layout())
        row->selectByKinds(kinds);
    setSelected(kinds & SelectionKind::Disk);
}

void DeviceItem::selectNodes(const NodeCoreList& nodes, bool force)
{
    PartitionItemLayout* row = layout();
    NodeDevice* disk = device();
    const bool onlyDisk = disk && nodes.size() == 1 && nodes.first() == disk;
    if (row && onlyDisk && (row->styleUnion() & DeviceViewAttr::Unavailable) && !force) {
        row->selectByKinds(0x0E);
        return;
    }
    if (row)
        row->selectNodes(nodes);
    // Read after the row has taken the new selection: a disk with a single block and nothing
    // selected in its row becomes selected itself, even when the list doesn't name it.
    const bool single = row && row->blocks().size() == 1 && !row->hasSelection();
    setSelected((disk && nodes.contains(disk)) || single);
}

DiskArea DeviceItem::selectedRange() const
{
    return m_selector ? m_selector->selectedRange() : DiskArea(0, 0);
}

void DeviceItem::setSelectedRange(const DiskArea& range)
{
    if (m_selector)
        m_selector->setSelectedRange(range);
}

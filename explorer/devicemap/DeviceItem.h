#pragma once

// The disk item of one disk node, with the range selector under its blocks
// while the style asks for one.

#include "devicemap/IDeviceItem.h"
#include "NodeCore.h"

class AreaSelectorItem;

class DeviceItem : public IDeviceItem {
    Q_OBJECT
public:
    DeviceItem(NodeDevice* device, quint32 style, QWidget* viewWidget, QGraphicsItem* parent = nullptr);
    ~DeviceItem() override;

    NodeDevice* device() const override;
    NodeCore* node() const override;
    // Replaces the disk node and builds its blocks again.
    virtual void setDevice(NodeDevice* device);

    void refresh() override;
    void setItemRect(const QRectF& rect) override;
    void createPartitionItems() override;
    void clearPartitionItems() override;
    void setFlag(Word mask, bool on) override;
    void set(Word word) override;
    using QGraphicsItem::setFlag;

    void selectByKinds(quint8 kinds);
    // A list of only the disk on a disk with unavailable blocks selects all
    // partitions instead, unless forced.
    void selectNodes(const NodeCoreList& nodes, bool force);
    DiskArea selectedRange() const;
    void setSelectedRange(const DiskArea& range);

    AreaSelectorItem* rangeSelector() const { return m_selector; }

private:
    void dropRangeSelector();
    void placeRangeSelector(const QRectF& rect);

    NodeGuard<NodeDevice> m_device;
    AreaSelectorItem* m_selector = nullptr;
};

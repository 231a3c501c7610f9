#pragma once

// The partition blocks of one disk or one extended partition side by side in
// a row: widths that grow with the logarithm and the size of each partition,
// and the mapping between positions in the row and sectors. Positions are
// boundaries: a block spans the sectors [firstSector, lastSector), lastSector
// being one past its last sector.

#include "devicemap/DeviceViewStyle.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QRectF>

#include <memory>

class IStorageGeometry;
class NodeCoreList;
class PartitionItem;
class ProcessTag;

class PartitionItemLayout : public IDeviceViewStyle {
public:
    // The geometry is not owned; when it is a node, a node that goes away
    // reads as no geometry.
    PartitionItemLayout(const IStorageGeometry* geometry, quint32 style);
    ~PartitionItemLayout() override;
    PartitionItemLayout(const PartitionItemLayout&) = delete;
    PartitionItemLayout& operator=(const PartitionItemLayout&) = delete;

    // Takes the block; a block already under the same first sector is deleted.
    void insert(PartitionItem* block);
    // The blocks in the order of their first sectors.
    QList<PartitionItem*> items() const;
    bool isEmpty() const { return m_blocks.isEmpty(); }

    void setRect(const QRectF& rect);
    QRectF rect() const { return m_rect; }
    // The disk's or container's geometry; null once its node is gone.
    const IStorageGeometry* storageGeometry() const { return geometry(); }
    double pixelsPerSector() const { return m_pixelsPerSector; }
    double sectorsPerPixel() const { return m_sectorsPerPixel; }

    // Every block, an extended one followed by those of its own row.
    QList<PartitionItem*> blocks() const;
    QList<PartitionItem*> selectedBlocks() const;
    bool hasSelection() const;
    quint32 styleUnion() const;
    ProcessTag* firstTask() const;
    void selectNodes(const NodeCoreList& nodes);
    void selectByKinds(quint8 kinds);

    quint64 sectorAt(qreal x) const;
    qreal positionOf(quint64 sector) const;
    // Where a dragged marker lands, given the other marker's position.
    qreal snapPosition(qreal x, qreal reference) const;
    // The furthest a typed left (right) marker may go from the sector.
    quint64 lowerBound(quint64 sector) const;
    quint64 upperBound(quint64 sector) const;

    // The measure of a partition of the given MiB in a row of the total MiB;
    // containers count their children. Every measure is at least 1, so that
    // rows of tiny disks keep finite widths.
    static double measure(quint64 sizeMiB, quint64 totalMiB, bool container, int childCount);

    // Attributes: the row's whole word goes to each block after any change.
    void setMasked(Word mask, Word bits) override;
    void setFlag(Word mask, bool on) override;
    void set(Word word) override;

private:
    const IStorageGeometry* geometry() const;
    quint64 firstGeometrySector() const;
    void layOut();
    void passDown();

    const IStorageGeometry* m_geometry;
    std::weak_ptr<const void> m_geometryLife;
    bool m_geometryIsNode = false;
    // Blocks the scene deleted first read as null.
    QMap<quint64, QPointer<PartitionItem>> m_blocks;
    QRectF m_rect;
    double m_pixelsPerSector = 0;
    double m_sectorsPerPixel = 0;
};

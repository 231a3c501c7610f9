#pragma once

// What a partition block asks of the disk item whose row it sits in.

#include "devicemap/GraphicsNode.h"

namespace SelectionKind {
enum : quint8 {
    Disk = 0x01,
    Partitions = 0x02,
    AllPartitions = 0x04,
    Unallocated = 0x08,
    Volumes = 0x10,
    DiskArea = 0x40,
};
}

class IDeviceItem : public GraphicsNode {
    Q_OBJECT
public:
    using GraphicsNode::GraphicsNode;

    // What the user may select on this disk (SelectionKind bits).
    virtual quint8 selectionKinds() const = 0;
};

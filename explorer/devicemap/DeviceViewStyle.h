#pragma once

// The style word that every part of the disk map carries: the view control,
// the device list, the disk item, each row layout, each partition block and
// the range selector. Containers hand their changes down to what they hold.

#include "Attributes.h"

#include <QtGlobal>

enum class DeviceViewAttr : quint32 {
    // Drawn under a veil; kind and node selection and marker snapping skip it.
    Unavailable = 0x1,
    // The range selector fills the chosen range instead of dimming the rest.
    RangeBox = 0x2,
    // Extents are the partition's usable area, not its whole extent.
    UsableArea = 0x4,
    // Ctrl+click does not toggle.
    SingleSelection = 0x10,
    ContextMenu = 0x20,
    EditableMarkers = 0x100,
    // Markers may cross blocks, snapping to edges, stopping at unavailable ones.
    RoamingMarkers = 0x200,
    RangeSelector = 0x400,
    Compact = 0x2000,
    VerticalText = 0x4000,
    TitleLine = 0x10000,
    InfoPanel = 0x20000,
    PartitionBlocks = 0x40000,
    SelectionButtons = 0x80000,
    ShowNotReady = 0x100000,
    ShowRemovable = 0x200000,
    ShowSystem = 0x400000,
    ShowVirtual = 0x800000,
    // The block's body is drawn in the marked colour (partitions of related disks).
    Related = 0x10000000,
};

constexpr quint32 operator+(DeviceViewAttr bit) { return quint32(bit); }
constexpr quint32 operator|(DeviceViewAttr a, DeviceViewAttr b) { return quint32(a) | quint32(b); }
constexpr quint32 operator|(quint32 a, DeviceViewAttr b) { return a | quint32(b); }
constexpr quint32 operator&(quint32 a, DeviceViewAttr b) { return a & quint32(b); }

using IDeviceViewStyle = Attributes<DeviceViewAttr>;

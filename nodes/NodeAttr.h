#pragma once

// The attribute word of a node: kind bits fixed at construction, then states.

#include <QtGlobal>

enum class NodeAttr : quint32 {
    Root = 0x1,
    Computer = 0x2,
    Network = 0x4,
    Disk = 0x8,
    Partition = 0x10,
    Drive = 0x20,
    Folder = 0x40,
    File = 0x80,
    Scanner = 0x100,
    Signatures = 0x200,
    DiskBay = 0x400,
    System = 0x1000,
    Virtual = 0x2000,
    ReadOnly = 0x4000,
    Container = 0x10000,
    Group = 0x20000,
    Ready = 0x100000,
    Queued = 0x200000,
    Busy = 0x400000,
    Deleted = 0x1000000,
    Populated = 0x2000000,
    Scanned = 0x4000000,
    Invalidated = 0x8000000,
    Modified = 0x10000000,
    Locked = 0x20000000,
    Warning = 0x40000000,
    Critical = 0x80000000,
};

constexpr quint32 operator+(NodeAttr bit) { return quint32(bit); }
constexpr quint32 operator|(NodeAttr a, NodeAttr b) { return quint32(a) | quint32(b); }
constexpr quint32 operator|(quint32 a, NodeAttr b) { return a | quint32(b); }

// setAttribute may change only these bits; the kind bits stay as built.
constexpr quint32 NodeAttrChangeable = 0xFFFCFE00;

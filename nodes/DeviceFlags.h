#pragma once

// The state word of a device node, the partition rules the disk manager asks
// about, and the hidden-area counts, kept apart from the node so that they can
// be judged on plain records.

#include <QString>
#include <QVector>

namespace DeviceFlags {
enum : quint32 {
    Floppy = 0x1, Optical = 0x2, Ram = 0x4, Virtual = 0x8, Removable = 0x10, Fixed = 0x20, Dynamic = 0x40,
    Remote = 0x80, Logical = 0x100, DiskImage = 0x200, Ssd = 0x400, Raid = 0x800, Ldm = 0x1000, Wss = 0x2000,
    HpaDcoReady = 0x4000, SmartReady = 0x8000, System = 0x10000, NotReady = 0x20000, NotInitialized = 0x40000,
    StartUp = 0x80000, Wipeable = 0x100000, Erasable = 0x200000, Detected = 0x400000, DetectedLive = 0x800000,
    InterruptedErase = 0x1000000, SmartFailed = 0x2000000, SmartWarnings = 0x4000000, NoPort = 0x8000000,
    SecuritySupported = 0x10000000, SecurityFrozen = 0x20000000, SecureErasable = 0x40000000,
    UnknownKind = 0x80000000,
};
}

QString deviceFlagsText(quint32 flags);

// The kind word of a partition node.
namespace PartitionKind {
enum : quint32 {
    Extended = 0x1, Ldm = 0x2, Dynamic = 0x4, Primary = 0x8, Logical = 0x10, Unallocated = 0x20, Active = 0x40,
    Damaged = 0x80, Reserved = 0x100, Virtual = 0x200, Volume = 0x1000, Mounted = 0x2000,
};
}

// One partition of a disk's layout; containers hold their own.
struct PartitionRecord {
    quint64 first = 0;
    quint64 count = 0;
    quint32 kind = 0;
    QVector<PartitionRecord> children;

    bool isContainer() const { return kind & (PartitionKind::Extended | PartitionKind::Ldm); }
};

namespace PartitionCreation {
enum : quint16 { Extended = 0x1, Primary = 0x8, Logical = 0x10, LastPrimary = 0x8000 };
}

// What may be created on a disk of this partitioning kind and flags.
quint16 partitionCreationFlags(int partitioning, quint32 flags, const QVector<PartitionRecord>& layout);
// A GPT needs the first 34 sectors and the last 33 of the disk for itself.
bool canConvertToGpt(int partitioning, quint32 flags, quint64 totalSectors, const QVector<PartitionRecord>& layout);
// An MBR holds four entries that address 32-bit sectors.
bool canConvertToMbr(int partitioning, quint32 flags, const QVector<PartitionRecord>& layout);

// Sectors hidden behind the HPA and the DCO, from the accessible count, the
// native count behind the HPA and the one behind the DCO (0 when unknown).
struct HiddenSectors {
    quint64 hpa = 0;
    quint64 dco = 0;
};
HiddenSectors hiddenSectors(quint64 accessible, quint64 nativeHpa, quint64 nativeDco);

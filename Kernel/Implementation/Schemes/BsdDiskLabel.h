#pragma once

// The BSD disklabel in the second sector of a UFS partition, and the slices
// it lists.

#include <QVector>
#include <QtGlobal>

class cStorage;

struct BsdSlice {
    int kind;              // FileSystemKind: UFS, or unknown (left to recognition)
    quint64 firstSector;   // on the device
    quint64 sectorCount;
};

constexpr quint32 kBsdLabelOffset = 512;
constexpr quint32 kBsdLabelLength = 276;

// Slices of the label at the start of the buffer for a partition of the given
// sector size and device range, sorted by first sector; empty when the label
// is not valid.
QVector<BsdSlice> DecodeBsdDiskLabel(const void* label, quint32 length, quint32 sectorSize,
    quint64 partitionFirstSector, quint64 partitionSectors);

// Reads the label of a partition; empty when it has none, when it cannot be
// read, or when the partition is itself a slice of another partition.
QVector<BsdSlice> UFS_ReadDiskLabel(cStorage* partition);

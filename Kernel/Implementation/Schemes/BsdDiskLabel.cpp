#include "BsdDiskLabel.h"

#include "KernelEnums.h"
#include "Structures/ByteReader.h"
#include "cStorage.h"

#include <algorithm>

namespace {

constexpr quint32 kMagic = 0x82564557;
constexpr quint32 kSlotOffset = 148;
constexpr quint32 kSlotSize = 16;
constexpr int kSlotCount = 8;
constexpr quint8 kFsTypeFastFileSystem = 7;

} // namespace

QVector<BsdSlice> DecodeBsdDiskLabel(const void* label, quint32 length, quint32 sectorSize,
    quint64 partitionFirstSector, quint64 partitionSectors)
{
    const ByteReader b(label, length);
    QVector<BsdSlice> slices;
    if (!label || length < kBsdLabelLength)
        return slices;
    if (b.LE32(0) != kMagic || b.LE32(132) != kMagic || b.LE32(40) != sectorSize)
        return slices;
    // The geometry describes the disk the label was written for: labelling
    // tools round it to whole cylinders of their own choice, so it is not held
    // against the partition's end. The slices must lie inside the partition.
    if (b.LE32(44) == 0 || b.LE32(48) == 0 || b.LE32(52) == 0)
        return slices;

    const quint64 partitionEnd = partitionFirstSector + partitionSectors;
    for (int i = 0; i < kSlotCount; ++i) {
        const quint32 at = kSlotOffset + quint32(i) * kSlotSize;
        const quint64 size = b.LE32(at);
        const quint64 offset = b.LE32(at + 4);
        const quint8 fsType = b.U8(at + 12);
        // Offset 0 is the conventional slot for the whole disk.
        if (size == 0 || offset == 0 || fsType == 0)
            continue;
        if (offset < partitionFirstSector || offset + size > partitionEnd)
            continue;
        slices.append({fsType == kFsTypeFastFileSystem ? int(FsUfs) : int(FsUnknown), offset, size});
    }
    std::stable_sort(slices.begin(), slices.end(),
        [](const BsdSlice& x, const BsdSlice& y) { return x.firstSector < y.firstSector; });
    return slices;
}

QVector<BsdSlice> UFS_ReadDiskLabel(cStorage* partition)
{
    if (!partition)
        return {};
    // A slice never holds a label of its own.
    cStorage* parent = partition->GetParent();
    if (parent && parent->GetKind() == StorageLevelPartition)
        return {};
    char label[kBsdLabelLength];
    int error = 0;
    if (!partition->ReadBytes(kBsdLabelOffset, kBsdLabelLength, label, &error) || error != 0)
        return {};
    return DecodeBsdDiskLabel(label, kBsdLabelLength, partition->GetSectorSize(), partition->GetFirstSector(),
        partition->GetTotalSectors());
}

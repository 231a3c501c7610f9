#pragma once

// The header of a hosted sparse VMDK extent: the first 79 bytes of the extent
// file, little-endian. Image inspection, the image handle and the check job
// all judge it by the same rule: what the handle can open.

#include <QtGlobal>

#include <cstddef>

namespace Vmdk {
constexpr int kHeaderSize = 79;
constexpr quint32 kTableEntries = 512;
// A descriptor is a short text, but the format sets it no bound: one line an
// extent, so a disk of a thousand 2 GiB extents passes 64 KiB. Longer than
// this it is refused, never cut: a cut text would lose its last extents.
constexpr quint64 kMaxDescriptorBytes = quint64(1) << 20;
// Grains above 2^15 sectors (16 MiB) are refused.
constexpr int kMaxGrainShift = 15;
// Every table the grain directory names costs memory, also one never
// allocated. 16 MiB of directory name 4M tables: 16 TiB at the smallest
// grains, 128 TiB at the usual 64 KiB ones, more than any hosted disk.
constexpr quint64 kMaxDirectoryBytes = quint64(16) << 20;
} // namespace Vmdk

struct VmdkSparseHeader {
    quint32 version = 0;
    quint32 flags = 0;
    quint64 capacity = 0;             // sectors
    quint64 grainSectors = 0;
    quint64 descriptorSector = 0;     // 0: no embedded descriptor
    quint64 descriptorSectors = 0;
    quint32 tableEntries = 0;
    quint64 redundantDirectorySector = 0;
    quint64 directorySector = 0;
    bool unclean = false;
    quint16 compression = 0;
};

enum class VmdkHeaderProblem {
    None,
    NotSparse,
    Compressed,
    Version,
    Invalid,
    GrainTooLarge,
    Unclean
};

// Decodes what the bytes hold (fields past them read as 0) and says whether
// the extent can be used.
VmdkHeaderProblem DecodeVmdkSparseHeader(const void* data, size_t size, VmdkSparseHeader* out);

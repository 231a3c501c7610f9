#pragma once

// The VHD footer (512 bytes, also copied at the start of a dynamic image), the
// dynamic disk header (1024 bytes) and the block table it points to. Big-endian.

#include <QVector>
#include <QtGlobal>

#include <cstddef>

namespace Vhd {
constexpr int kFooterSize = 512;
constexpr int kHeaderSize = 1024;
constexpr quint32 kBlockBytes = 0x200000;
constexpr quint32 kRecordBytes = kBlockBytes + 512;
constexpr quint32 kUnallocated = 0xFFFFFFFF;
constexpr quint64 kFileLimit = 0xFFFFFE01ull;
constexpr quint64 kNoOffset = ~quint64(0);
// 4M blocks of 2 MiB make 8 TiB, four times the largest disk (2040 GiB) the
// format describes; a table of more entries is damage, not a disk.
constexpr quint32 kMaxTableEntries = 0x400000;

constexpr quint32 kDiskFixed = 2;
constexpr quint32 kDiskDynamic = 3;
constexpr quint32 kDiskDifferencing = 4;

// One's complement of the byte sum with the 4 bytes at checksumAt counted as zero.
quint32 Checksum(const char* bytes, int length, int checksumAt);
} // namespace Vhd

struct VhdFooter {
    quint64 dataOffset = Vhd::kNoOffset;   // the dynamic header; all ones on a fixed disk
    quint64 currentSize = 0;               // the disk's size now (the original stays as created)
    quint32 diskType = 0;
    quint16 cylinders = 0;                 // the disk geometry the footer records
    quint8 heads = 0;
    quint8 sectorsPerTrack = 0;
};
// False unless the cookie, both versions, the checksum and a clear saved-state
// byte are right; the disk type is left for the caller to judge.
bool DecodeVhdFooter(const void* data, size_t size, VhdFooter* out);

struct VhdDynamicHeader {
    quint64 tableOffset = 0;
    quint32 tableEntries = 0;
};
// False unless the cookie, the unused data offset, the version, 2 MiB blocks,
// the checksum and a table of at most kMaxTableEntries are right.
bool DecodeVhdDynamicHeader(const void* data, size_t size, VhdDynamicHeader* out);

// The block table's sectors, as many entries as the bytes hold up to count.
QVector<quint32> DecodeVhdBlockTable(const void* data, size_t size, quint32 count);
void EncodeVhdTableEntry(quint32 sector, void* data, size_t size);

#pragma once

// A node of an NTFS directory index: the INDX record of $INDEX_ALLOCATION, and
// the index entries that nodes (and the $INDEX_ROOT value) hold. Entry offsets
// in a node header count from the header at 0x18 of an INDX record, or from
// byte 16 of an $INDEX_ROOT value.

#include <QtGlobal>

#include <cstddef>

namespace NtfsIndexField {
constexpr size_t Vcn = 0x10;
constexpr size_t NodeHeader = 0x18;   // in an INDX record
constexpr size_t EntriesOffset = 0;   // in a node header
constexpr size_t BytesInUse = 4;
constexpr size_t Allocated = 8;
constexpr size_t NodeFlags = 12;
constexpr quint8 HasChildren = 0x01;
constexpr size_t RootNodeHeader = 16; // in an $INDEX_ROOT value
constexpr size_t RootRecordSize = 8;
}

enum NtfsIndexEntryFlag : quint16 { NtfsEntryHasChild = 0x01, NtfsEntryLast = 0x02 };

struct NtfsIndexEntry {
    quint64 reference = 0;
    quint16 length = 0;
    quint16 keyLength = 0;
    quint16 flags = 0;
    // Offset of the key in the buffer given to NTFS_ReadIndexEntry.
    size_t keyOffset = 0;
    // VCN of the child node; only with NtfsEntryHasChild.
    quint64 childVcn = 0;

    quint64 RecordNumber() const { return reference & 0xFFFFFFFFFFFFull; }
};

// True for a sound INDX record (fixups already applied) of the given size at
// the given VCN: signature, VCN, sizes, and a last entry inside the bytes in use.
bool NTFS_CheckIndexRecord(const void* record, size_t recordSize, quint64 expectedVcn);

// The entry at offset of a node whose entries end at limit: false unless it is
// at least 16 bytes, a multiple of 8, inside the limit, its key fits behind its
// header and, with a child, its last 8 bytes do not overlap the key.
bool NTFS_ReadIndexEntry(const void* node, size_t limit, size_t offset, NtfsIndexEntry* out);

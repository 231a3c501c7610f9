#include "NtfsIndexRecord.h"

#include "ByteReader.h"
#include "NtfsFileRecord.h"

namespace I = NtfsIndexField;

bool NTFS_CheckIndexRecord(const void* record, size_t recordSize, quint64 expectedVcn)
{
    const ByteReader r(record, recordSize);
    if (!record || r.LE32(0) != kNtfsIndexSignature || r.LE64(I::Vcn) != expectedVcn)
        return false;
    const quint64 allocated = r.LE32(I::NodeHeader + I::Allocated);
    const quint64 inUse = r.LE32(I::NodeHeader + I::BytesInUse);
    const quint64 first = r.LE32(I::NodeHeader + I::EntriesOffset);
    if (allocated + I::NodeHeader != recordSize || inUse > allocated || inUse % 8 || first + 16 > inUse)
        return false;
    for (quint64 at = first; at < inUse;) {
        const quint16 length = r.LE16(I::NodeHeader + at + 8);
        if (length < 16 || at + length > inUse)
            return false;
        if (r.LE16(I::NodeHeader + at + 12) & NtfsEntryLast)
            return true;
        at += length;
    }
    return false;
}

bool NTFS_ReadIndexEntry(const void* node, size_t limit, size_t offset, NtfsIndexEntry* out)
{
    const ByteReader r(node, limit);
    if (!node || !out || !r.Has(offset, 16))
        return false;
    NtfsIndexEntry& e = *out;
    e = NtfsIndexEntry();
    e.reference = r.LE64(offset);
    e.length = r.LE16(offset + 8);
    e.keyLength = r.LE16(offset + 10);
    e.flags = r.LE16(offset + 12);
    e.keyOffset = offset + 16;
    if (e.length < 16 || e.length % 8 || !r.Has(offset, e.length))
        return false;
    const size_t tail = (e.flags & NtfsEntryHasChild) ? 8 : 0;
    if (16u + e.keyLength + tail > e.length)
        return false;
    if (tail)
        e.childVcn = r.LE64(offset + e.length - 8);
    return true;
}

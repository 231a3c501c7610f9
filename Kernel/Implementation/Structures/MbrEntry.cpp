#include "MbrEntry.h"

#include "ByteReader.h"

bool MbrEntry::IsBlank() const
{
    return status == 0 && chsFirst[0] == 0 && chsFirst[1] == 0 && chsFirst[2] == 0 && type == 0 && chsLast[0] == 0 &&
           chsLast[1] == 0 && chsLast[2] == 0 && firstSector == 0 && sectorCount == 0;
}

bool MbrEntry::IsComplete() const
{
    // The sector and cylinder bytes of each address; the head byte may be 0.
    const bool firstAddress = chsFirst[1] != 0 || chsFirst[2] != 0;
    const bool lastAddress = chsLast[1] != 0 || chsLast[2] != 0;
    return firstAddress && type != 0 && lastAddress && sectorCount != 0;
}

MbrEntry DecodeMbrEntry(const void* data, size_t size)
{
    const ByteReader p(data, size);
    MbrEntry e;
    e.status = p.U8(0);
    e.type = p.U8(4);
    for (size_t i = 0; i < 3; ++i) {
        e.chsFirst[i] = p.U8(1 + i);
        e.chsLast[i] = p.U8(5 + i);
    }
    e.firstSector = p.LE32(8);
    e.sectorCount = p.LE32(12);
    return e;
}

void EncodeMbrEntry(const MbrEntry& e, void* data, size_t size)
{
    ByteWriter w(data, size);
    w.PutU8(0, e.status);
    w.PutU8(4, e.type);
    for (size_t i = 0; i < 3; ++i) {
        w.PutU8(1 + i, e.chsFirst[i]);
        w.PutU8(5 + i, e.chsLast[i]);
    }
    w.PutLE32(8, e.firstSector);
    w.PutLE32(12, e.sectorCount);
}

bool HasMbrBootSignature(const void* data, size_t size)
{
    const ByteReader p(data, size);
    return p.Has(0, kMbrSectorBytes) && p.U8(510) == 0x55 && p.U8(511) == 0xAA;
}

bool DecodeMbrSector(const void* data, size_t size, MbrSector* out)
{
    const ByteReader p(data, size);
    const uchar* bytes = static_cast<const uchar*>(data);
    out->diskSignature = p.LE32(kMbrDiskSignatureAt);
    for (size_t i = 0; i < 4; ++i) {
        const size_t at = kMbrEntriesAt + i * kMbrEntryBytes;
        out->entries[i] = p.Has(at, kMbrEntryBytes) ? DecodeMbrEntry(bytes + at, kMbrEntryBytes) : MbrEntry();
    }
    return HasMbrBootSignature(data, size);
}

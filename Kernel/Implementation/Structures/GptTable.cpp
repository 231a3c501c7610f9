/*
 * Converts GPT headers and partition entries between little-endian disk bytes and plain records,
 * and computes a header's checksum. Each decoder and its encoder use the same offsets, so a change
 * to one must be made in the other. GptHeaderCrc starts from a record and encodes it again, so it
 * covers the decoded fields rather than the bytes that were read. Decoding judges no value; the
 * signature and checksum functions are separate steps for the caller.
 */
#include "GptTable.h"

#include "ByteReader.h"
#include "KernelHelpers.h"

#include <cstring>

namespace {

// Shared by decoder, encoder and GptHeaderCrc, so the field zeroed for the checksum is the one
// that stores it.
constexpr size_t kCrcAt = 16;

} // namespace

GptHeader DecodeGptHeader(const void* data, size_t size)
{
    const ByteReader p(data, size);
    GptHeader h;
    for (size_t i = 0; i < 8; ++i)
        h.signature[i] = char(p.U8(i));
    h.revision = p.LE32(8);
    h.headerSize = p.LE32(12);
    h.headerCrc = p.LE32(kCrcAt);
    h.reserved = p.LE32(20);
    h.myLba = p.LE64(24);
    h.alternateLba = p.LE64(32);
    h.firstUsableLba = p.LE64(40);
    h.lastUsableLba = p.LE64(48);
    for (size_t i = 0; i < 16; ++i)
        h.diskGuid[i] = p.U8(56 + i);
    h.entryLba = p.LE64(72);
    h.entryCount = p.LE32(80);
    h.entrySize = p.LE32(84);
    h.entryArrayCrc = p.LE32(88);
    return h;
}

QByteArray EncodeGptHeader(const GptHeader& h)
{
    QByteArray bytes(int(kGptHeaderBytes), '\0');
    ByteWriter w(&bytes);
    for (size_t i = 0; i < 8; ++i)
        w.PutU8(i, quint8(h.signature[i]));
    w.PutLE32(8, h.revision);
    w.PutLE32(12, h.headerSize);
    w.PutLE32(kCrcAt, h.headerCrc);
    w.PutLE32(20, h.reserved);
    w.PutLE64(24, h.myLba);
    w.PutLE64(32, h.alternateLba);
    w.PutLE64(40, h.firstUsableLba);
    w.PutLE64(48, h.lastUsableLba);
    for (size_t i = 0; i < 16; ++i)
        w.PutU8(56 + i, h.diskGuid[i]);
    w.PutLE64(72, h.entryLba);
    w.PutLE32(80, h.entryCount);
    w.PutLE32(84, h.entrySize);
    w.PutLE32(88, h.entryArrayCrc);
    return bytes;
}

GptEntry DecodeGptEntry(const void* data, size_t size)
{
    const ByteReader p(data, size);
    GptEntry e;
    e.typeGuid[0] = p.LE64(0);
    e.typeGuid[1] = p.LE64(8);
    e.uniqueGuid[0] = p.LE64(16);
    e.uniqueGuid[1] = p.LE64(24);
    e.firstLba = p.LE64(32);
    e.lastLba = p.LE64(40);
    e.attributes = p.LE64(48);
    // The last of the 36 units sits at 56 + 2 * 35 = 126 and so ends the 128-byte entry.
    for (size_t i = 0; i < 36; ++i)
        e.name[i] = p.LE16(56 + 2 * i);
    return e;
}

void EncodeGptEntry(const GptEntry& e, void* data, size_t size)
{
    ByteWriter w(data, size);
    w.PutLE64(0, e.typeGuid[0]);
    w.PutLE64(8, e.typeGuid[1]);
    w.PutLE64(16, e.uniqueGuid[0]);
    w.PutLE64(24, e.uniqueGuid[1]);
    w.PutLE64(32, e.firstLba);
    w.PutLE64(40, e.lastLba);
    w.PutLE64(48, e.attributes);
    for (size_t i = 0; i < 36; ++i)
        w.PutLE16(56 + 2 * i, e.name[i]);
}

bool GptSignatureMatches(const GptHeader& header)
{
    static const char expected[8] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};
    // Setting bit 0x20 folds letter case: 'E' (0x45) and 'e' (0x65) both become 0x65.
    for (int i = 0; i < 8; ++i)
        if ((quint8(header.signature[i]) | 0x20) != (quint8(expected[i]) | 0x20))
            return false;
    return true;
}

quint32 GptHeaderCrc(const GptHeader& header, quint32 headerSize, quint32 sectorSize)
{
    QByteArray sector = EncodeGptHeader(header);
    ByteWriter(&sector).PutLE32(kCrcAt, 0);
    if (sectorSize > kGptHeaderBytes)
        sector.append(QByteArray(int(sectorSize - kGptHeaderBytes), '\0'));
    // The smaller length keeps a damaged headerSize inside the buffer: with 512-byte sectors, a
    // claimed 4096 is cut to 512.
    return CalcCrc32(sector.constData(), qMin<quint32>(headerSize, quint32(sector.size())));
}

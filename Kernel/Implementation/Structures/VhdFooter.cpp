#include "VhdFooter.h"

#include "ByteReader.h"

#include <QChar>

namespace {

constexpr quint32 kVersion = 0x00010000;
constexpr size_t kFooterChecksumAt = 64;
constexpr size_t kHeaderChecksumAt = 36;

bool CookieIs(const ByteReader& p, const char* cookie)
{
    for (size_t i = 0; i < 8; ++i) {
        if (QChar::toLower(uint(p.U8(i))) != uint(quint8(cookie[i])))
            return false;
    }
    return true;
}

} // namespace

quint32 Vhd::Checksum(const char* bytes, int length, int checksumAt)
{
    quint32 sum = 0;
    for (int i = 0; i < length; ++i)
        if (i < checksumAt || i >= checksumAt + 4)
            sum += quint8(bytes[i]);
    return ~sum;
}

bool DecodeVhdFooter(const void* data, size_t size, VhdFooter* out)
{
    const ByteReader p(data, size);
    if (!p.Has(0, Vhd::kFooterSize) || !CookieIs(p, "conectix") || p.BE32(8) != 2 || p.BE32(12) != kVersion ||
        p.BE32(kFooterChecksumAt) != Vhd::Checksum(static_cast<const char*>(data), Vhd::kFooterSize, kFooterChecksumAt) ||
        p.U8(84) != 0)
        return false;
    out->dataOffset = p.BE64(16);
    out->currentSize = p.BE64(48);
    out->diskType = p.BE32(60);
    out->cylinders = p.BE16(56);
    out->heads = p.U8(58);
    out->sectorsPerTrack = p.U8(59);
    return true;
}

bool DecodeVhdDynamicHeader(const void* data, size_t size, VhdDynamicHeader* out)
{
    const ByteReader p(data, size);
    if (!p.Has(0, Vhd::kHeaderSize) || !CookieIs(p, "cxsparse") || p.BE64(8) != Vhd::kNoOffset ||
        p.BE32(24) != kVersion || p.BE32(32) != Vhd::kBlockBytes ||
        p.BE32(kHeaderChecksumAt) != Vhd::Checksum(static_cast<const char*>(data), Vhd::kHeaderSize, kHeaderChecksumAt) ||
        p.BE32(28) > Vhd::kMaxTableEntries)
        return false;
    out->tableOffset = p.BE64(16);
    out->tableEntries = p.BE32(28);
    return true;
}

QVector<quint32> DecodeVhdBlockTable(const void* data, size_t size, quint32 count)
{
    const ByteReader p(data, size);
    const quint32 entries = quint32(qMin<quint64>(count, size / 4));
    QVector<quint32> table(static_cast<int>(entries));
    for (quint32 i = 0; i < entries; ++i)
        table[int(i)] = p.BE32(4 * size_t(i));
    return table;
}

void EncodeVhdTableEntry(quint32 sector, void* data, size_t size)
{
    ByteWriter(data, size).PutBE32(0, sector);
}

/*
 * Decodes the two sectors that lead to the slots and works out how much slot area to read. A wrong
 * signature or checksum ends a decoder with a status, while an unexpected field only adds a
 * negative code through Expect. DecodeWssControl needs the header decoded first, to compare pool
 * guids, and its slot count goes to WssSlotAreaSectors.
 */
#include "WssSpaceDb.h"

#include "ByteReader.h"
#include "KernelHelpers.h"

namespace {

// The checksum field at byte 12 counts as zero in its own sum, so it is cleared in a copy and the
// caller's sector stays as read. The data must hold a full sector, which both callers check first.
quint32 SectorCrc(const void* data)
{
    QByteArray copy(static_cast<const char*>(data), int(kWssSectorBytes));
    copy.replace(12, 4, QByteArray(4, '\0'));
    return CalcCrc32(copy.constData(), quint32(copy.size()));
}

void Expect(bool ok, int code, QVector<int>* warnings)
{
    if (!ok)
        warnings->append(code);
}

} // namespace

bool WssTimeIsValid(quint64 ticks)
{
    // Windows turns file times below 2^63 into dates (up to the year 30828).
    return ticks < (quint64(1) << 63);
}

quint8 DecodeWssHeader(const void* data, size_t size, WssHeader* header, QVector<int>* warnings)
{
    *header = WssHeader();
    const ByteReader r(data, size);
    if (!r.Has(0, kWssSectorBytes) || !r.Equals(0, "SPACEDB ", 8))
        return WssNoHeader;
    header->version = r.BE16(8);
    Expect(header->version == 1 || header->version == 2, -0x108, warnings);
    Expect(r.BE16(10) == kWssSectorBytes, -0x10A, warnings);
    if (r.BE32(12) != SectorCrc(data))
        return WssHeaderChecksum;

    // Version 1 keeps the body in order at 16; later versions move its last
    // 16 bytes in front of the rest.
    QByteArray body(static_cast<const char*>(data) + 16, 80);
    // For later versions sector bytes 32 to 95 come first and 16 to 31 go to the end, so one set
    // of offsets serves both layouts.
    if (header->version != 1)
        body = body.mid(16) + body.left(16);
    const ByteReader b(body);
    header->poolGuid = body.left(16);
    header->diskGuid = body.mid(16, 16);
    // These codes are 0x100 plus the offset in the reordered body: offset 32 gives 0x120.
    Expect(b.BE16(32) == (header->version == 1 ? 0 : 1), -0x120, warnings);
    Expect(b.BE16(34) == 0, -0x122, warnings);
    Expect(b.BE16(36) == 0, -0x124, warnings);
    Expect(b.BE16(38) == 0, -0x126, warnings);
    Expect(b.BE64(40) == 0, -0x128, warnings);
    Expect(b.BE64(48) == 0, -0x130, warnings);
    Expect(b.BE64(56) == 0, -0x138, warnings);
    Expect(b.BE64(64) == 1, -0x140, warnings);
    Expect(WssTimeIsValid(b.BE64(72)), -0x148, warnings);
    return WssOk;
}

quint8 DecodeWssControl(const void* data, size_t size, const WssHeader& header, WssControl* control,
                        QVector<int>* warnings)
{
    *control = WssControl();
    const ByteReader r(data, size);
    if (!r.Has(0, kWssSectorBytes) || !r.Equals(0, "SDBC    ", 8))
        return WssNoControl;
    Expect(r.BE16(8) == 1, -0x808, warnings);
    Expect(r.BE16(10) == kWssSectorBytes, -0x80A, warnings);
    if (r.BE32(12) != SectorCrc(data))
        return WssControlChecksum;
    // From here the codes count from byte 16 of the sector: the slot count at 40 gives 0x800 + 24
    // = 0x818.
    Expect(QByteArray(static_cast<const char*>(data) + 16, 16) == header.poolGuid, -0x800, warnings);
    Expect(r.BE32(32) == 0x7FFF80, -0x810, warnings);
    Expect(r.BE32(36) == kWssSlotBytes, -0x814, warnings);
    control->slotCount = r.BE32(40);
    Expect(control->slotCount > 8, -0x818, warnings);
    Expect(r.BE32(44) == 0, -0x81C, warnings);
    Expect(r.BE32(48) == 0x10000, -0x820, warnings);
    Expect(r.BE32(52) == 0, -0x824, warnings);
    Expect(r.BE64(64) == r.BE64(56), -0x830, warnings);
    Expect(WssTimeIsValid(r.BE64(72)), -0x838, warnings);
    return WssOk;
}

quint64 WssSlotAreaSectors(quint32 slotCount, quint64 partitionSectors, QVector<int>* warnings)
{
    // A count of 9 gives 8 * 64 / 512 = 1 sector. Zero is handled apart, as count - 1 would wrap.
    const quint64 wanted = slotCount == 0 ? 0 : (quint64(slotCount) - 1) * kWssSlotBytes / kWssSectorBytes;
    const quint64 room = partitionSectors > kWssFirstSlotSector ? partitionSectors - kWssFirstSlotSector : 0;
    const quint64 limit = qMin(room, kWssMaxSlotAreaSectors);
    if (wanted <= limit)
        return wanted;
    if (slotCount > 8)   // a smaller count has its warning already
        warnings->append(-0x818);
    return limit;
}

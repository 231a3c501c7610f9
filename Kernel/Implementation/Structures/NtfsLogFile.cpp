#include "NtfsLogFile.h"

#include "ByteReader.h"
#include "NtfsAttribute.h"
#include "NtfsFileRecord.h"

namespace L = NtfsLogField;

namespace {

constexpr size_t kSector = 512;
constexpr quint32 kLargestPage = 65536;

bool PowerOfTwo(quint64 value) { return value && !(value & (value - 1)); }

int BitLength(quint64 value)
{
    int bits = 0;
    for (; value; value >>= 1)
        ++bits;
    return bits;
}

// Walks one client list of a restart area through the next links.
bool ListIsSound(const ByteReader& r, size_t clients, quint16 head, quint16 count)
{
    if (head == L::NoClient)
        return true;
    if (head >= count || r.LE16(clients + head * L::ClientRecordSize + L::PreviousClient) != L::NoClient)
        return false;
    int length = 0;
    for (quint16 at = head; at != L::NoClient; at = r.LE16(clients + at * L::ClientRecordSize + L::NextClient)) {
        if (at >= count || ++length > count)
            return false;
    }
    return true;
}

} // namespace

bool NTFS_CheckRestartPage(const void* page, size_t size, quint64 position, QByteArray* copy, qint64* lsn)
{
    const ByteReader r(page, size);
    if (!page || size < kSector)
        return false;
    const quint32 signature = r.LE32(0);
    if (signature != kNtfsRestartSignature && signature != kNtfsCheckedSignature)
        return false;
    const quint32 systemPage = r.LE32(L::SystemPageSize);
    const quint32 logPage = r.LE32(L::LogPageSize);
    // A system page above 64 KiB is no log's: it would be read whole.
    if (systemPage < kSector || systemPage > kLargestPage || !PowerOfTwo(systemPage) || systemPage > size)
        return false;
    if (logPage < kSector || logPage > kLargestPage || !PowerOfTwo(logPage))
        return false;
    if ((position != 0 && position != systemPage) || r.LE16(L::MajorVersion) != 1 || r.LE16(L::MinorVersion) != 1)
        return false;
    const quint16 usaOffset = r.LE16(NtfsRecordHeader::UsaOffset);
    const quint16 usaCount = r.LE16(NtfsRecordHeader::UsaCount);
    const bool unprotected = signature == kNtfsCheckedSignature && usaCount == 0;
    size_t arrayEnd = 30;
    if (!unprotected) {
        if (usaCount != systemPage / kSector + 1 || usaOffset < 30 || usaOffset + 2u * usaCount > 510)
            return false;
        arrayEnd = usaOffset + 2u * usaCount;
    }
    const size_t area = r.LE16(L::RestartAreaOffset);
    if (area % 8 || area < arrayEnd || area > systemPage || area > 486)
        return false;
    if (signature == kNtfsRestartSignature && r.LE64(L::ChkdskLsn) != 0)
        return false;

    const quint16 clientCount = r.LE16(area + L::ClientCount);
    const quint16 freeList = r.LE16(area + L::ClientFreeList);
    const quint16 inUseList = r.LE16(area + L::ClientInUseList);
    const size_t clientArray = r.LE16(area + L::ClientArrayOffset);
    const size_t areaLength = r.LE16(area + L::RestartAreaLength);
    const size_t clientsEnd = size_t(clientCount) * L::ClientRecordSize + clientArray;
    if (clientArray % 8 || clientArray + area > 510 || size_t(quint16(clientsEnd)) + area > systemPage
        || areaLength + area > systemPage || clientsEnd > areaLength)
        return false;
    if ((freeList != L::NoClient && freeList >= clientCount) || (inUseList != L::NoClient && inUseList >= clientCount))
        return false;
    if (r.LE32(area + L::SequenceNumberBits) != quint32(67 - BitLength(r.LE64(area + L::FileSize))))
        return false;
    if (r.LE16(area + L::RecordHeaderLength) % 8 || r.LE16(area + L::PageDataOffset) % 8)
        return false;

    QByteArray whole(static_cast<const char*>(page), int(systemPage));
    if (!unprotected) {
        if (!NTFS_VerifyFixups(whole.constData(), systemPage, usaOffset, usaCount))
            return false;
        NTFS_ApplyFixups(whole.data(), systemPage, usaOffset, usaCount);
    }
    const ByteReader fixed(whole);
    if (signature == kNtfsRestartSignature && inUseList != L::NoClient) {
        const size_t clients = area + clientArray;
        if (!ListIsSound(fixed, clients, freeList, clientCount) || !ListIsSound(fixed, clients, inUseList, clientCount))
            return false;
    }
    if (lsn)
        *lsn = qint64(signature == kNtfsRestartSignature ? fixed.LE64(area + L::CurrentLsn) : fixed.LE64(L::ChkdskLsn));
    if (copy)
        *copy = whole;
    return true;
}

bool NTFS_ReadLogPageHeader(const void* page, size_t pageSize, NtfsLogPage* out)
{
    const ByteReader r(page, pageSize);
    if (!page || r.LE32(0) != kNtfsLogPageSignature)
        return false;
    const quint16 usaOffset = r.LE16(NtfsRecordHeader::UsaOffset);
    const quint16 usaCount = r.LE16(NtfsRecordHeader::UsaCount);
    if (!NTFS_VerifyFixups(page, pageSize, usaOffset, usaCount))
        return false;
    if (out) {
        out->signature = kNtfsLogPageSignature;
        out->pageCount = r.LE16(L::PageCount);
        out->pagePosition = r.LE16(L::PagePosition);
        out->nextRecordOffset = r.LE16(L::NextRecordOffset);
        out->dataOffset = (size_t(usaOffset) + 2u * usaCount + 7) & ~size_t(7);
    }
    return true;
}

bool NTFS_FixLogPage(void* page, size_t pageSize, NtfsLogPage* out)
{
    NtfsLogPage header;
    if (!NTFS_ReadLogPageHeader(page, pageSize, &header))
        return false;
    const ByteReader r(page, pageSize);
    NTFS_ApplyFixups(page, pageSize, r.LE16(NtfsRecordHeader::UsaOffset), r.LE16(NtfsRecordHeader::UsaCount));
    if (out)
        *out = header;
    return true;
}

bool NTFS_ReadUsnRecord(const void* data, size_t size, size_t offset, NtfsUsnRecord* out)
{
    const ByteReader whole(data, size);
    if (!data || !out || !whole.Has(offset, 8))
        return false;
    const ByteReader r = whole.Slice(offset, size - offset);
    NtfsUsnRecord& u = *out;
    u = NtfsUsnRecord();
    u.length = r.LE32(0);
    u.majorVersion = r.LE16(4);
    if (u.majorVersion == 3) {
        if (!r.Has(0, kNtfsUsnNameV3))
            return false;
        u.fileReference = r.LE64(0x08);
        u.parentReference = r.LE64(0x18);
        u.usn = qint64(r.LE64(0x28));
        u.timeStamp = r.LE64(0x30);
        u.reason = r.LE32(0x38);
        u.attributes = r.LE32(0x44);
        u.nameLength = r.LE16(0x48);
        u.nameOffset = r.LE16(0x4A);
    } else {
        if (!r.Has(0, kNtfsUsnNameV2))
            return false;
        u.fileReference = r.LE64(0x08);
        u.parentReference = r.LE64(0x10);
        u.usn = qint64(r.LE64(0x18));
        u.timeStamp = r.LE64(0x20);
        u.reason = r.LE32(0x28);
        u.attributes = r.LE32(0x34);
        u.nameLength = r.LE16(0x38);
        u.nameOffset = r.LE16(0x3A);
    }
    u.nameAt = offset + u.nameOffset;
    return true;
}

bool NTFS_IsSoundUsnRecord(const NtfsUsnRecord& u, size_t available, qint64 position)
{
    if (u.length % 8 || u.length < kNtfsUsnRecordMin || u.length > kNtfsUsnRecordMax || u.length > available)
        return false;
    if (u.usn != position)
        return false;
    const quint16 first = u.majorVersion == 3 ? kNtfsUsnNameV3 : kNtfsUsnNameV2;
    if (u.nameOffset < first || u.nameOffset > first + 4)
        return false;
    return u.nameLength <= 510 && size_t(u.nameOffset) + u.nameLength <= u.length;
}

quint16 NTFS_CheckLoggedRecord(const void* image, size_t recordSize, quint16* flags)
{
    namespace H = NtfsRecordHeader;
    quint16 scratch = 0;
    quint16& f = flags ? *flags : scratch;
    f = 0;
    const ByteReader r(image, recordSize);
    const quint32 signature = r.LE32(0);
    if (!image || signature == kNtfsBaadSignature) {
        f = NtfsCheckBaad;
        return 0;
    }
    if (signature != kNtfsFileSignature) {
        f = NtfsCheckSignature;
        return 0;
    }
    if (r.LE32(H::Allocated) != recordSize) {
        f = NtfsCheckAllocated | NtfsCheckSizes;
        return 0;
    }
    const size_t inUse = r.LE32(H::BytesInUse);
    if (inUse < 48 || inUse > recordSize || inUse % 8) {
        f = NtfsCheckSizes;
        return 0;
    }
    if (!(r.LE16(H::Flags) & H::InUse))
        f |= NtfsCheckNotInUse;
    const size_t arrayEnd = (size_t(r.LE16(H::UsaOffset)) + 2u * r.LE16(H::UsaCount) + 7) & ~size_t(7);
    const size_t first = r.LE16(H::FirstAttribute);
    if (first < arrayEnd || first % 8 || first > 511) {
        f |= NtfsCheckFirstAttribute;
        return 0;
    }
    if (first >= inUse) {
        f |= NtfsCheckNoAttribute;
        return 0;
    }
    quint16 bitmap = 0;
    quint32 previous = 0x10;
    bool ended = false;
    for (size_t at = first; at < inUse;) {
        const NtfsAttributeHeader a = NTFS_PeekAttributeHeader(r, at);
        if (!r.Has(at, 4))
            break;
        if (a.type == kNtfsEndMarker) {
            ended = true;
            break;
        }
        if (a.type % 16 || a.type > 0x1000 || a.type < previous)
            break;
        if (a.length < 24 || a.length % 8 || a.length > inUse - at)
            break;
        size_t fixed = 24;
        if (a.residency) {
            if (a.length < 64)
                break;
            fixed = (a.flags & NtfsAttributeCompressed) && a.lowestVcn == 0 && a.compressionUnit && a.length > 64 ? 72
                                                                                                                : 64;
        }
        if (a.nameLength) {
            const size_t nameAt = a.nameOffset;
            if (nameAt % 8 || nameAt < fixed || nameAt >= a.length || nameAt + 2u * a.nameLength > a.length)
                break;
        }
        if (a.residency) {
            if (a.dataSize < 0 || a.allocatedSize < a.dataSize || a.lowestVcn < 0 || a.highestVcn < -1
                || (a.highestVcn > 0 && a.highestVcn < a.lowestVcn) || a.pairsOffset < 48 || a.pairsOffset >= a.length)
                break;
        } else if (a.valueOffset < 24 || size_t(a.valueOffset) + a.valueLength > a.length) {
            break;
        }
        bitmap |= NtfsTypeBit(a.type);
        previous = a.type;
        at += a.length;
    }
    if (!bitmap)
        f |= NtfsCheckNoAttribute;
    if (!ended)
        f |= NtfsCheckAttribute;
    return bitmap;
}

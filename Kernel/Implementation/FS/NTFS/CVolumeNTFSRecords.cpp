// MFT records and attributes: a record by number, its checks, and the runs or
// value of one attribute, followed across the attribute list into extension
// records.

#include "CVolumeNTFS.h"

#include "CEntry.h"
#include "CEntryHandleNTFS.h"
#include "Core/cKernelRoot.h"
#include "KernelEvents.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsAttribute.h"
#include "Structures/NtfsFileRecord.h"
#include "Structures/NtfsRunList.h"

#include <QSet>

#include <cstring>
#include <vector>

namespace H = NtfsRecordHeader;

namespace {

// Record numbers are 48 bits; anything larger is damage, not a record.
const qint64 kMaxRecord = 0xFFFFFFFFFFFFll;
const quint32 kListEntryHead = 32;
const quint32 kListEntryMin = 26;
const quint32 kListEntryMax = 546;
// No real attribute list comes near this; a larger one is damage.
const qint64 kMaxListBytes = 16 * 1024 * 1024;

struct ListEntry {
    quint32 type = 0;
    quint16 length = 0;
    quint8 nameLength = 0;
    quint8 nameOffset = 0;
    quint64 lowestVcn = 0;
    quint64 reference = 0;
    quint16 id = 0;
    QByteArray bytes;

    qint64 Record() const { return qint64(reference & 0xFFFFFFFFFFFFull); }
    bool NameIs(const ushort* name, quint8 length, bool exact) const;
};

bool ListEntry::NameIs(const ushort* name, quint8 length, bool exact) const
{
    if (nameLength != length)
        return false;
    if (!length)
        return true;
    if (quint32(nameOffset) + 2u * nameLength > this->length)
        return false;
    const ByteReader r(bytes);
    for (quint8 i = 0; i < length; ++i) {
        ushort a = r.LE16(nameOffset + 2u * i), b = name[i];
        if (!exact) {
            a = (a >= 'A' && a <= 'Z') ? ushort(a + 32) : a;
            b = (b >= 'A' && b <= 'Z') ? ushort(b + 32) : b;
        }
        if (a != b)
            return false;
    }
    return true;
}

// Bytes of a record the walks may see: its allocated size, inside the buffer.
size_t RecordLimit(const char* record, quint32 size)
{
    return qMin<size_t>(ByteReader(record, size).LE32(H::Allocated), size);
}

size_t BytesInUse(const char* record, quint32 size)
{
    return qMin<size_t>(ByteReader(record, size).LE32(H::BytesInUse), RecordLimit(record, size));
}

QString RunListText(NtfsRunListError error)
{
    switch (error) {
    case NtfsRunListError::BadPair: return QStringLiteral("an invalid mapping pair");
    case NtfsRunListError::Truncated: return QStringLiteral("a truncated mapping pair");
    case NtfsRunListError::NegativeCluster: return QStringLiteral("a run before cluster 0");
    default: return QString();
    }
}

} // namespace

// ---- Records ----

bool CVolumeNTFS::ReadMftRecord(qint64 record, char* buffer, unsigned* error)
{
    unsigned scratch = 0;
    unsigned& e = error ? *error : scratch;
    e = 0;
    const quint32 size = m_boot.fileRecordSize;
    if (!buffer || record < 0 || record > kMaxRecord || size == 0)
        return false;
    const quint32 sectorSize = GetSectorSize();
    const quint64 n = quint64(record);
    const bool direct = n < 12 || n < m_mirrorRecordCount;
    const bool fromMirror = n < m_mirrorRecordCount && (m_mountFlags & NtfsMountFromMirror);
    const quint64 base = (fromMirror ? m_boot.mirrorCluster : m_boot.mftCluster) << m_clusterShift;
    int readError = 0;
    bool ok = false;
    if (size >= sectorSize) {
        const quint32 sectors = size / sectorSize;
        if (direct)
            ok = ReadSectors(base + n * sectors, sectors, buffer, &readError);
        else if (m_mftData)
            ok = m_mftData->ReadSectors(n * sectors, sectors, buffer, &readError);
        else
            return false;
    } else {
        // Several records share one sector.
        const quint32 perSector = sectorSize / size;
        std::vector<char> sector(sectorSize);
        const quint64 at = n / perSector;
        if (direct)
            ok = ReadSectors(base + at, 1, sector.data(), &readError);
        else if (m_mftData)
            ok = m_mftData->ReadSectors(at, 1, sector.data(), &readError);
        else {
            const quint64 start = (m_mountFlags & NtfsMountFromMirror) ? m_boot.mirrorCluster : m_boot.mftCluster;
            ok = ReadSectors((start << m_clusterShift) + at, 1, sector.data(), &readError);
        }
        if (ok)
            memcpy(buffer, sector.data() + (n % perSector) * size, size);
    }
    e = unsigned(readError);
    return ok;
}

bool CVolumeNTFS::ReadCheckedRecord(qint64 record, char* buffer, bool strict, quint16* bitmap, quint16* flags)
{
    if (bitmap)
        *bitmap = 0;
    if (flags)
        *flags = 0;
    unsigned error = 0;
    if (!ReadMftRecord(record, buffer, &error)) {
        if (flags)
            *flags |= NtfsCheckUnreadable;
        if (error)
            SendMessage(QStringLiteral("Error #%1 MFT record reading (error_code %2)").arg(record).arg(error));
        return false;
    }
    return NTFS_ValidateMftRecord(buffer, m_boot.fileRecordSize, strict, bitmap, flags);
}

// ---- Attributes ----

bool CVolumeNTFS::LoadAttribute(qint64 record, quint32 type, const ushort* name, quint8 nameLength,
                                CEntryHandleNTFS* handle, bool strict)
{
    if (!handle)
        return false;
    handle->Clear();
    QByteArray buffer(int(m_boot.fileRecordSize), '\0');
    quint16 bitmap = 0, flags = 0;
    if (!ReadCheckedRecord(record, buffer.data(), strict, &bitmap, &flags))
        return false;
    return LoadAttributeFromRecord(buffer.constData(), record, bitmap, type, name, nameLength, handle, strict);
}

bool CVolumeNTFS::LoadAttributeFromRecord(const char* record, qint64 number, quint16 bitmap, quint32 type,
                                          const ushort* name, quint8 nameLength, CEntryHandleNTFS* handle,
                                          bool strict)
{
    if (!record || !handle || number < 0 || type <= 15)
        return false;
    if (bitmap & NtfsTypeBit(NtfsAttributeList))
        return LoadFromAttributeList(record, number, type, name, nameLength, false, handle, strict);
    const quint32 size = m_boot.fileRecordSize;
    const size_t at = NTFS_FindAttribute(record, RecordLimit(record, size), type, name, nameLength, 0xFFFF);
    if (!at || at >= BytesInUse(record, size))
        return false;
    return LoadAttributeValue(record, at, handle);
}

bool CVolumeNTFS::LoadStreamFromRecord(const char* record, qint64 number, quint16 bitmap, quint32 type,
                                       CEntry* entry, CEntryHandleNTFS* handle, bool strict)
{
    if (!record || !handle || !entry || number < 0 || type <= 15)
        return false;
    const QString text = entry->GetDisplayName();
    const quint8 length = quint8(qMin(text.size(), 255));
    const ushort* name = text.utf16();
    if (bitmap & NtfsTypeBit(NtfsAttributeList))
        return LoadFromAttributeList(record, number, type, name, length, true, handle, strict);
    const quint32 size = m_boot.fileRecordSize;
    const size_t at = NTFS_FindAttribute(record, RecordLimit(record, size), type, name, length, 0xFFFF, true);
    if (!at || at >= BytesInUse(record, size))
        return false;
    return LoadAttributeValue(record, at, handle);
}

bool CVolumeNTFS::LoadFromAttributeList(const char* record, qint64 number, quint32 type, const ushort* name,
                                        quint8 nameLength, bool exactName, CEntryHandleNTFS* handle, bool strict)
{
    const quint32 size = m_boot.fileRecordSize;
    const size_t listAt = NTFS_FindAttributeByType(record, RecordLimit(record, size), NtfsAttributeList, 0);
    CEntryHandleNTFS list(this, handle->GetUnitShift());
    if (!listAt || !LoadAttributeValue(record, listAt, &list))
        return false;
    const qint64 listLength = list.GetAttributeDataSize();
    if (listLength < kListEntryHead || listLength > kMaxListBytes)
        return false;

    QByteArray piece(int(size), '\0');
    QSet<QPair<qint64, quint64>> seen;
    int loaded = 0;
    for (qint64 at = 0; at + kListEntryMin <= listLength;) {
        ListEntry e;
        e.bytes.resize(int(kListEntryHead));
        int error = 0;
        if (!list.ReadStream(quint64(at), kListEntryHead, e.bytes.data(), &error) || error) {
            SendDebug(DebugNtfsStructure1, QStringLiteral("%1: MFT record #%2 attribute list reading error (%3)")
                                               .arg(GetDisplayName()).arg(number).arg(error));
            break;
        }
        const ByteReader head(e.bytes);
        e.type = head.LE32(0);
        e.length = head.LE16(4);
        if (e.length < kListEntryMin || e.length > kListEntryMax || e.length % 8 || at + e.length > listLength
            || e.type > type)
            break;
        if (e.length > kListEntryHead) {
            e.bytes.resize(e.length);
            if (!list.ReadStream(quint64(at), e.length, e.bytes.data(), &error) || error) {
                SendDebug(DebugNtfsStructure1, QStringLiteral("%1: MFT record #%2 attribute list reading error (%3)")
                                                   .arg(GetDisplayName()).arg(number).arg(error));
                break;
            }
        }
        e.nameLength = head.U8(6);
        e.nameOffset = head.U8(7);
        e.lowestVcn = head.LE64(8);
        e.reference = head.LE64(16);
        e.id = head.LE16(24);
        at += e.length;
        if (e.type != type || !e.NameIs(name, nameLength, exactName))
            continue;
        // The same piece twice is a damaged list, not more data.
        if (seen.contains(qMakePair(e.Record(), e.lowestVcn)))
            break;
        seen.insert(qMakePair(e.Record(), e.lowestVcn));
        const char* source = record;
        if (e.Record() != number) {
            quint16 pieceBitmap = 0, pieceFlags = 0;
            if (!ReadCheckedRecord(e.Record(), piece.data(), strict, &pieceBitmap, &pieceFlags))
                break;
            // A piece lives in an extension record of this very record.
            if (qint64(ByteReader(piece).LE64(H::BaseReference) & 0xFFFFFFFFFFFFull) != number)
                break;
            source = piece.constData();
        }
        const size_t attribute = NTFS_FindAttribute(source, RecordLimit(source, size), type, name, nameLength,
                                                    0xFFFF, exactName);
        if (!attribute || attribute >= BytesInUse(source, size) || !LoadAttributeValue(source, attribute, handle))
            break;
        ++loaded;
    }
    return loaded > 0;
}

bool CVolumeNTFS::LoadAttributeValue(const char* record, size_t offset, CEntryHandleNTFS* handle)
{
    const quint32 size = m_boot.fileRecordSize;
    NtfsAttributeHeader a;
    if (!record || !handle || !NTFS_ReadAttributeHeader(record, size, offset, &a))
        return false;
    // The attribute as far as it lies inside the record.
    const size_t length = qMin<size_t>(a.length, size - offset);
    if (a.nonResident) {
        if (a.lowestVcn == 0) {
            handle->SetAttributeDataSize(a.dataSize);
            handle->SetInitializedSize(a.initializedSize);
            // A sparse file may carry a compression unit without being
            // compressed: its units are read as stored, holes as zeros.
            const bool compressed = a.flags & NtfsAttributeCompressed;
            const quint8 unit = !compressed ? 0 : a.compressionUnit < 5 ? a.compressionUnit : 4;
            handle->SetCompressionUnit(unit);
            if (compressed && (unit || a.compressionUnit >= 5))
                handle->SetFlags(handle->GetFlags() | NtfsAttributeCompressed);
        }
        if (a.pairsOffset >= length)
            return false;
        int pairs = 0;
        const auto result = handle->SetMappingPairs(reinterpret_cast<const quint8*>(record) + offset + a.pairsOffset,
                                                    length - a.pairsOffset, &pairs);
        if (result == CEntryHandleNTFS::PairsResult::Damaged) {
            const NtfsDecodedRuns runs = NTFS_DecodeRunList(
                reinterpret_cast<const quint8*>(record) + offset + a.pairsOffset, length - a.pairsOffset);
            SendMessage(QStringLiteral("MFT record #%1: attribute 0x%2 holds %3")
                            .arg(ByteReader(record, size).LE32(H::RecordNumber))
                            .arg(a.type, 0, 16)
                            .arg(RunListText(runs.error)));
            return false;
        }
        return result == CEntryHandleNTFS::PairsResult::Taken;
    }
    if (a.valueLength && a.type > 15 && NTFS_IsSoundResident(record, BytesInUse(record, size), offset)) {
        handle->SetCompressionUnit(0);
        return handle->SetResidentData(a.valueLength, record + offset + a.valueOffset);
    }
    return handle->SetResidentData(0, nullptr);
}

bool CVolumeNTFS::GetRecordByteRuns(qint64 record, char* buffer, quint16* bitmap, quint16* flags,
                                    QVector<quint64>* starts, QVector<quint64>* lengths)
{
    starts->clear();
    lengths->clear();
    if (!m_mftData || m_mftData->GetAttributeDataSize() <= 0 || record < 0)
        return false;
    if (!ReadCheckedRecord(record, buffer, false, bitmap, flags))
        return false;
    const quint64 size = m_boot.fileRecordSize;
    const quint64 begin = quint64(record) * size, end = begin + size;
    QVector<quint64> runStarts, runLengths;
    m_mftData->GetByteRuns(&runStarts, &runLengths);
    quint64 position = 0, covered = 0;
    for (int i = 0; i < runStarts.size() && position < end; ++i) {
        const quint64 runEnd = position + runLengths[i];
        if (runEnd > begin) {
            if (runStarts[i] == CEntryHandle::SparseStart)
                return false;
            const quint64 from = qMax(position, begin), to = qMin(runEnd, end);
            starts->append(runStarts[i] + (from - position));
            lengths->append(to - from);
            covered += to - from;
        }
        position = runEnd;
    }
    return covered == size;
}

void CVolumeNTFS::RegisterEntry(CEntry* entry)
{
    m_entryIndex.append(qMakePair(quint64(m_entrySerial), entry));
    ++m_entrySerial;
}

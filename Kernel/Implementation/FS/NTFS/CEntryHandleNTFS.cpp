#include "CEntryHandleNTFS.h"

#include "CEntry.h"
#include "CStorageBase.h"
#include "CVolume.h"
#include "Core/CStateStream.h"
#include "Core/cKernelRoot.h"
#include "KernelHelpers.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsRunList.h"

#include <cstring>
#include <vector>

namespace {

const quint8 kStateTag = 0xC0;
const quint32 kStateLength = 24;
// A resident value lives in one record; a saved one longer than this is damage.
const quint64 kMaxResident = 64 * 1024;
const quint64 kBitmapBlock = 2 * 1024 * 1024;

quint8 ClusterShiftOf(CEntry* entry)
{
    CVolume* volume = entry ? entry->GetVolume() : nullptr;
    return volume ? quint8(GetLog2(volume->GetClusterSize())) : 9;
}

} // namespace

CEntryHandleNTFS::CEntryHandleNTFS(cStorage* volume, quint8 unitShift) : CEntryHandle(volume, unitShift) {}

CEntryHandleNTFS::CEntryHandleNTFS(CEntry* entry) : CEntryHandle(entry)
{
    SetUnitShift(ClusterShiftOf(entry));
}

CEntryHandleNTFS::CEntryHandleNTFS(CEntryHandleNTFS* other)
    : CEntryHandle(other ? other->GetStorage() : nullptr, other ? other->GetUnitShift() : 0)
{
    if (!other)
        return;
    CEntryHandle::AppendRuns(other);
    m_clusterCount = other->m_clusterCount;
    m_dataSize = other->m_dataSize;
    m_flags = other->m_flags;
    m_compressionUnit = other->m_compressionUnit;
}

CEntryHandleNTFS::~CEntryHandleNTFS() = default;

void CEntryHandleNTFS::Clear()
{
    CEntryHandle::Clear();
    m_dataSize = 0;
    m_clusterCount = 0;
    m_flags = 0;
    m_compressionUnit = 0;
    m_resident.clear();
}

bool CEntryHandleNTFS::SaveToStream(CStateStream* stream)
{
    if (!CEntryHandle::SaveToStream(stream))
        return false;
    char block[kStateLength + 1];
    ByteWriter w(block, sizeof(block));
    w.PutU8(0, kStateTag);
    w.PutLE32(1, kStateLength);
    w.PutLE64(5, quint64(m_dataSize));
    w.PutLE64(13, quint64(m_clusterCount));
    w.PutLE16(21, m_flags);
    w.PutU8(23, m_compressionUnit);
    const bool withValue = GetSize() > 0 && !m_resident.isEmpty();
    w.PutU8(24, withValue ? 1 : 0);
    if (!stream->Write(sizeof(block), block))
        return false;
    if (!withValue)
        return true;
    QByteArray value = m_resident.leftJustified(int(GetSize()), '\0', true);
    return stream->Write(quint32(value.size()), value.constData());
}

bool CEntryHandleNTFS::LoadFromStream(CStateStream* stream, int version)
{
    if (!CEntryHandle::LoadFromStream(stream, version))
        return false;
    char block[kStateLength + 1];
    if (!stream->Read(sizeof(block), block))
        return false;
    const ByteReader r(block, sizeof(block));
    if (r.U8(0) != kStateTag || r.LE32(1) != kStateLength)
        return false;
    m_dataSize = qint64(r.LE64(5));
    m_clusterCount = qint64(r.LE64(13));
    m_flags = r.LE16(21);
    m_compressionUnit = r.U8(23);
    m_resident.clear();
    if (r.U8(24) != 1)
        return true;
    if (GetSize() > kMaxResident)
        return false;
    QByteArray value(int(GetSize()), '\0');
    if (!stream->Read(quint32(value.size()), value.data()))
        return false;
    m_resident = value;
    return true;
}

CEntryHandleNTFS::PairsResult CEntryHandleNTFS::SetMappingPairs(const quint8* bytes, size_t limit, int* pairs)
{
    const NtfsDecodedRuns runs = NTFS_DecodeRunList(bytes, limit);
    if (pairs)
        *pairs = runs.starts.size();
    AddRuns(runs.starts, runs.lengths);
    m_clusterCount += qint64(runs.clusters);
    if (runs.error != NtfsRunListError::None)
        return PairsResult::Damaged;
    return runs.starts.isEmpty() ? PairsResult::Empty : PairsResult::Taken;
}

bool CEntryHandleNTFS::SetResidentData(quint32 length, const char* bytes)
{
    if (GetRunBytes())
        return false;
    m_resident.clear();
    SetSize(0);
    m_dataSize = 0;
    if (length && bytes) {
        const int padded = int((quint64(length) + 7) & ~quint64(7));
        m_resident = QByteArray(bytes, int(length)).leftJustified(padded, '\0');
        m_dataSize = length;
        SetSize(quint64(padded));
    }
    m_flags |= ResidentFlag;
    m_clusterCount = 0;
    return true;
}

bool CEntryHandleNTFS::AddClusterRun(quint64 start, quint64 count, bool sparse)
{
    if (!m_resident.isEmpty() || IsResident() || !GetStorage())
        return false;
    AddRun(sparse ? SparseStart : start, count);
    m_clusterCount += qint64(count);
    return true;
}

void CEntryHandleNTFS::AppendRuns(CEntryHandleNTFS* other)
{
    if (!other || IsResident())
        return;
    const quint64 before = GetSize();
    CEntryHandle::AppendRuns(other);
    if (GetSize() != before)
        m_clusterCount += other->m_clusterCount;
}

bool CEntryHandleNTFS::FitSizes()
{
    bool changed = false;
    if (m_resident.isEmpty()) {
        const quint64 total = quint64(m_clusterCount) << GetUnitShift();
        if (GetSize() != total) {
            SetSize(total);
            changed = true;
        }
        if (m_dataSize > qint64(total)) {
            m_dataSize = qint64(total);
            changed = true;
        }
        return changed;
    }
    if (GetSize() == 0) {
        m_resident.clear();
        m_dataSize = 0;
        return true;
    }
    if (m_dataSize > qint64(GetSize())) {
        m_dataSize = qint64(GetSize());
        changed = true;
    }
    return changed;
}

bool CEntryHandleNTFS::ReadStream(quint64 offset, quint32 length, char* buffer, int* error)
{
    if (error)
        *error = 0;
    if (IsResident() && !m_resident.isEmpty()) {
        if (!buffer || offset >= quint64(m_dataSize))
            return false;
        const quint32 available = quint32(qMin<quint64>(length, quint64(m_dataSize) - offset));
        memcpy(buffer, m_resident.constData() + offset, available);
        memset(buffer + available, 0, length - available);
        return true;
    }
    return GetStorage() && Read(offset, length, buffer, error);
}

quint32 CEntryHandleNTFS::VolumeSectorSize()
{
    cStorage* storage = GetStorage();
    return storage ? storage->GetSectorSize() : 512;
}

bool CEntryHandleNTFS::ReadSectors(quint64 firstSector, quint32 count, char* buffer, int* error)
{
    if (error)
        *error = 0;
    if (!GetStorage())
        return false;
    const quint32 sectorSize = VolumeSectorSize();
    return Read(firstSector * sectorSize, count * sectorSize, buffer, error);
}

qint64 CEntryHandleNTFS::TranslatePosition(quint64 sector)
{
    const quint32 sectorSize = VolumeSectorSize();
    const quint64 at = TranslateOffset(sector * sectorSize);
    return at == SparseStart ? -1 : qint64(at / sectorSize);
}

bool CEntryHandleNTFS::GetFirstCluster(qint64* start, qint64* length)
{
    QVector<quint64> starts, lengths;
    GetRuns(&starts, &lengths);
    if (!GetRunBytes())
        return false;
    qint64 first = -1, count = 0;
    for (int i = 0; i < starts.size(); ++i) {
        if (starts[i] != SparseStart && starts[i] > 0) {
            first = qint64(starts[i]);
            count = qint64(lengths[i]);
            break;
        }
    }
    if (start)
        *start = first;
    if (length)
        *length = count;
    return true;
}

qint64 CEntryHandleNTFS::FindLastSetBit(qint64 first, qint64 last)
{
    if (first < 0 || first >= last)
        return -1;
    const quint64 bits = GetDataSize() * 8;
    if (bits == 0)
        return -1;
    last = qMin<qint64>(last, qint64(bits - 1));
    qint64 found = first;
    std::vector<char> block;
    for (quint64 byte = quint64(first) / 8; byte <= quint64(last) / 8; byte += kBitmapBlock) {
        const quint64 count = qMin<quint64>(kBitmapBlock, quint64(last) / 8 + 1 - byte);
        block.resize(count);
        int error = 0;
        if (!Read(byte, quint32(count), block.data(), &error) || error) {
            auto* volume = dynamic_cast<CStorageBase*>(GetStorage());
            if (volume && volume->GetRoot())
                volume->GetRoot()->SendInternalEvent(
                    QStringLiteral("%1: %Bitmap Error").arg(volume->GetDisplayName()));
            return -1;
        }
        for (quint64 i = 0; i < count; ++i) {
            const quint8 value = quint8(block[i]);
            if (!value)
                continue;
            for (int bit = 7; bit >= 0; --bit) {
                const qint64 number = qint64((byte + i) * 8 + quint64(bit));
                if ((value >> bit) & 1 && number >= first && number <= last) {
                    found = qMax(found, number);
                    break;
                }
            }
        }
    }
    return found;
}

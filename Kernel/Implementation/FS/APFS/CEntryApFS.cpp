/*
 * Connects tree entries to the records their volume parsed: an entry holds only an id and looks
 * its record up in the volume when it needs extents. Data goes from extents to block runs in
 * GetClusterRuns, to byte runs trimmed to the file size in GetSectorRuns, and into a handle that
 * GetHandle caches. Folders go the other way and ask the volume to make an entry for each child
 * record.
 */
#include "CEntryApFS.h"

#include "CVolumeApFS.h"
#include "Core/cKernelRoot.h"
#include "KernelEnums.h"
#include "KernelErrors.h"
#include "KernelEvents.h"
#include "Volumes/CEntryHandle.h"

namespace {

constexpr quint64 kLowMask = 0xFFFFFFFFull;

} // namespace

CEntryApFS::CEntryApFS(quint64 id, CVolumeApFS* volume, CEntry* parent, const ushort* name, quint64 size,
                       quint32 attributes, quint32 stateFlags)
    : CEntry(id, volume, parent, name, size, attributes, stateFlags, false), m_volume(volume)
{
}

CEntryApFS::~CEntryApFS() { ReleaseCachedHandle(); }

// Returns null for ids that name no record. The container's id, quint64(-5), has 0xFFFFFFFF as its
// list, and a volume's own metadata files have low halves far above any record index.
const ApFS_FsRecord* CEntryApFS::Record()
{
    const quint64 list = GetId() >> 32;
    const quint64 index = GetId() & kLowMask;
    if (!m_volume || list >= quint64(m_volume->GetRecordListCount()))
        return nullptr;
    const QVector<ApFS_FsRecord>& records = m_volume->GetRecords(int(list));
    return index < quint64(records.size()) ? &records[int(index)] : nullptr;
}

// An empty file succeeds with no runs, while false means that the layout is not usable. Both lists
// are then empty, so callers must test the result and not the list sizes.
bool CEntryApFS::GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    starts->clear();
    counts->clear();
    if (GetTotalSize() == 0)
        return true;
    const quint64 blockSize = m_volume ? m_volume->GetClusterSize() : 0;
    if (blockSize == 0)
        return false;
    if (GetAttributes() & AttrBySignature) {
        QVector<quint64> byteStarts, byteCounts;
        GetHandle()->GetByteRuns(&byteStarts, &byteCounts);
        for (int i = 0; i < byteStarts.size(); ++i) {
            // Runs of such an entry are in bytes. A start inside a block cannot be given as a
            // block number, and a zero count would wrap in the subtraction below. A partial last
            // block counts as whole: 10000 bytes in 4096-byte blocks give 9999 / 4096 + 1 = 3.
            if (byteStarts[i] % blockSize != 0 || byteCounts[i] == 0) {
                starts->clear();
                counts->clear();
                return false;
            }
            starts->append(byteStarts[i] / blockSize);
            counts->append((byteCounts[i] - 1) / blockSize + 1);
        }
        return true;
    }
    const ApFS_FsRecord* r = Record();
    // Data this reader cannot give has no runs: reads fail instead of giving zeros.
    if (!r || (r->stateFlags & ApfsRecordState::DataIncomplete) || (r->attributes & AttrCompressed))
        return false;
    QVector<quint64> s, c;
    quint64 total = 0, allocated = 0;
    for (const ApfsExtent& e : r->extents) {
        if (e.length % blockSize != 0)
            return false;
        // Holes get the handle's own marker, since 0 would otherwise read as the volume's first
        // block.
        s.append(e.block ? e.block : CEntryHandle::SparseStart);
        c.append(e.length / blockSize);
        total += e.length;
        // With 8192 bytes of data and a 4096-byte hole, total is 12288 and allocated 8192. The
        // record may state either figure, but its size must not exceed 12288.
        if (e.block)
            allocated += e.length;
    }
    // A sparse file's holes count in its logical length, not in what it has
    // allocated; the runs must cover the file.
    if ((total != r->allocated && allocated != r->allocated) || total < r->size)
        return false;
    *starts = s;
    *counts = c;
    return true;
}

bool CEntryApFS::GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    starts->clear();
    counts->clear();
    if (GetTotalSize() == 0)
        return true;
    if (GetAttributes() & AttrBySignature) {
        GetHandle()->GetByteRuns(starts, counts);
        return true;
    }
    QVector<quint64> clusters, lengths;
    if (!GetClusterRuns(&clusters, &lengths))
        return false;
    // m_volume is not null here, as GetClusterRuns has already refused a non-empty entry without a
    // volume.
    const quint64 blockSize = m_volume->GetClusterSize();
    quint64 remaining = GetTotalSize();
    for (int i = 0; i < clusters.size(); ++i) {
        if (remaining == 0) {
            starts->clear();
            counts->clear();
            return false;
        }
        // The last run is cut to the file's end: 5000 bytes in two 4096-byte blocks give runs of
        // 4096 and 904. A further run would find nothing remaining and fail the whole layout.
        const quint64 bytes = qMin(lengths[i] * blockSize, remaining);
        starts->append(clusters[i] == CEntryHandle::SparseStart ? CEntryHandle::SparseStart : clusters[i] * blockSize);
        counts->append(bytes);
        remaining -= bytes;
    }
    return true;
}

CEntryHandle* CEntryApFS::GetHandle()
{
    if (CEntryHandle* handle = GetCachedHandle())
        return handle;
    // Entries found by signature must leave here, because GetSectorRuns asks GetHandle for their
    // runs and the two would call each other without end.
    if (GetAttributes() & (AttrVirtual | AttrBySignature))
        return CEntry::GetHandle();
    QVector<quint64> starts, counts;
    if ((GetAttributes() & AttrDirectory) || !GetSectorRuns(&starts, &counts)) {
        // A non-empty file without usable runs is marked, so its empty handle can be told from
        // that of an empty file.
        if (!(GetAttributes() & AttrDirectory) && GetTotalSize() != 0)
            SetStateFlags(GetStateFlags() | StateRunsInvalid);
        return CreateEmptyHandle();
    }
    auto* handle = new CEntryHandle(m_volume, 0);
    for (int i = 0; i < starts.size(); ++i)
        handle->AddRun(starts[i], counts[i]);
    SetCachedHandle(handle);
    return handle;
}

bool CEntryApFS::ReadData(quint64 offset, quint32 length, char* buffer, int* error)
{
    // Refused before any handle is made. A folder that carries the compressed flag is not held
    // back.
    if ((GetAttributes() & (AttrCompressed | AttrDirectory)) == AttrCompressed) {
        if (error)
            *error = ErrorNotSupported;
        return false;
    }
    return CEntry::ReadData(offset, length, buffer, error);
}

bool CEntryApFS::ReadChildren()
{
    if (IsChildListRead() || !(GetAttributes() & AttrDirectory))
        return true;
    CreateChildList();
    const quint64 list = GetId() >> 32;
    if (!m_volume || list >= quint64(m_volume->GetRecordListCount()))
        return false;
    const QVector<int> children = m_volume->ChildrenOf(int(list), qint64(GetId() & kLowMask));
    ReserveChildren(children.size());
    for (int i : children)
        m_volume->MakeRecordEntry(int(list), i, this);
    if (CEntryHandle* handle = GetCachedHandle())
        handle->DropCache();
    return true;
}

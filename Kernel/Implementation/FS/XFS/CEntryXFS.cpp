/*
 * Gives an entry of an XFS volume its data layout and carries its scan findings through copying
 * and saving. The volume maps the inode to byte runs through ReadInodeRuns: GetHandle wraps them
 * in a handle and caches it, GetSectorRuns hands them out as lists, and GetClusterRuns scales
 * those lists to blocks. While the inode offset is zero, none of them reads an inode.
 */
#include "CEntryXFS.h"

#include "CVolumeXFS.h"
#include "Core/CStateStream.h"
#include "KernelEnums.h"
#include "Volumes/CEntryHandle.h"

namespace {

constexpr quint8 kRecordForm = 1;
// Form byte, inode offset, parent inode, generation: the fields start at bytes 0, 1, 9 and 17, and
// saving and loading both rely on these places.
constexpr int kRecordSize = 1 + 8 + 8 + 4;

} // namespace

CEntryXFS::CEntryXFS(quint64 id, CVolumeXFS* volume, CEntry* parent, const ushort* name, quint64 size,
                     quint32 attributes, quint32 stateFlags)
    : CEntryUnix(id, volume, parent, name, size, attributes, stateFlags, false), m_volume(volume)
{
}

bool CEntryXFS::ReadChildren() { return false; }

// Entries that stand for a name only, or were found by signature, have no
// inode to read their data from.
bool CEntryXFS::HasOwnData()
{
    return !(GetAttributes() & (AttrVirtual | AttrBySignature)) && !(GetStateFlags() & StateNoData)
           && m_inodeOffset != 0 && m_volume;
}

CEntryHandle* CEntryXFS::Placeholder()
{
    auto* handle = new CEntryHandle(m_volume, 0);
    const quint64 cluster = m_volume ? m_volume->GetClusterSize() : 512;
    // Rounds up to whole clusters: 5000 bytes with 4096-byte clusters become a sparse run of 8192,
    // while the handle's size stays 5000. An empty entry gets the run (0, 0) instead.
    const quint64 rounded = (GetTotalSize() + cluster - 1) / cluster * cluster;
    if (rounded)
        handle->AddRun(CEntryHandle::SparseStart, rounded);
    else
        handle->AddRun(0, 0);
    handle->SetSize(GetTotalSize());
    return handle;
}

CEntryHandle* CEntryXFS::GetHandle()
{
    if (CEntryHandle* handle = GetCachedHandle())
        return handle;
    // Folders have no data runs: their names are the scan's.
    if (GetAttributes() & AttrDirectory) {
        auto* handle = new CEntryHandle(m_volume, 0);
        handle->AddRun(0, 0);
        SetCachedHandle(handle);
        return handle;
    }
    if (!HasOwnData()) {
        SetCachedHandle(Placeholder());
        return GetCachedHandle();
    }
    QVector<quint64> starts, lengths;
    quint64 size = 0;
    auto* handle = new CEntryHandle(m_volume, 0);
    if (m_volume->ReadInodeRuns(GetId(), &starts, &lengths, &size)) {
        handle->AddRuns(starts, lengths);
        handle->SetSize(GetTotalSize());
    } else {
        // Data that cannot be mapped reads as a failure, never as zeros.
        SetStateFlags(GetStateFlags() | StateRunsInvalid);
    }
    // Cached even when the mapping failed, so later calls return this handle without runs and do
    // not read the inode again.
    SetCachedHandle(handle);
    return handle;
}

bool CEntryXFS::GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    starts->clear();
    counts->clear();
    // A cached handle wins, whatever its runs are. Without one the inode is read afresh and
    // nothing is cached; an empty run list then counts as failure.
    if (CEntryHandle* handle = GetCachedHandle()) {
        handle->GetByteRuns(starts, counts);
        return true;
    }
    if (!HasOwnData() || (GetAttributes() & AttrDirectory))
        return false;
    quint64 size = 0;
    return m_volume->ReadInodeRuns(GetId(), starts, counts, &size) && !starts->isEmpty();
}

bool CEntryXFS::GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    if (!GetSectorRuns(starts, counts))
        return false;
    if ((GetStateFlags() & StateRunsInvalid) || (GetAttributes() & AttrResident) || !m_volume)
        return true;
    const quint64 block = m_volume->GetClusterSize();
    // Starts divide evenly into block numbers and lengths round up: with 4096-byte blocks, start
    // 40960 and length 5000 become block 10 and count 2. The sparse marker is no address and must
    // stay undivided.
    for (int i = 0; i < starts->size(); ++i) {
        if ((*starts)[i] != CEntryHandle::SparseStart)
            (*starts)[i] /= block;
        (*counts)[i] = ((*counts)[i] + block - 1) / block;
    }
    return true;
}

void CEntryXFS::CopyFoundData(CEntryXFS* target, CEntryXFS* source)
{
    target->SetSize(source->GetTotalSize());
    target->m_inodeOffset = source->m_inodeOffset;
    target->m_parentInode = source->m_parentInode;
    target->m_generation = source->m_generation;
    target->SetAttributes(source->GetAttributes());
    target->SetStateFlags(source->GetStateFlags());
    target->SetTimes(source->GetRawTime(1), source->GetRawTime(2), source->GetRawTime(3));
}

bool CEntryXFS::SaveToStream(CStateStream* stream)
{
    char record[kRecordSize];
    record[0] = char(kRecordForm);
    StateBytes::Put(record + 1, m_inodeOffset, 8);
    StateBytes::Put(record + 9, m_parentInode, 8);
    StateBytes::Put(record + 17, m_generation, 4);
    return stream->Write(sizeof record, record) && CEntry::SaveToStream(stream);
}

bool CEntryXFS::LoadFromStream(CStateStream* stream, int version)
{
    char record[kRecordSize];
    // The form byte is checked before a field is set, so a record of another form leaves the entry
    // as it was.
    if (!stream->Read(sizeof record, record) || quint8(record[0]) != kRecordForm)
        return false;
    m_inodeOffset = StateBytes::Get(record + 1, 8);
    m_parentInode = StateBytes::Get(record + 9, 8);
    m_generation = quint32(StateBytes::Get(record + 17, 4));
    return CEntry::LoadFromStream(stream, version);
}

#include "CEntryJFS.h"

#include "CVolumeJFS.h"
#include "Core/CStateStream.h"
#include "KernelEnums.h"
#include "Volumes/CEntryHandle.h"

namespace {

constexpr quint8 kRecordForm = 1;
constexpr int kRecordSize = 1 + 8 + 8;

} // namespace

CEntryJFS::CEntryJFS(quint64 id, CVolumeJFS* volume, CEntry* parent, const ushort* name, quint64 size,
                     quint32 attributes, quint32 stateFlags)
    : CEntryUnix(id, volume, parent, name, size, attributes, stateFlags, false), m_volume(volume)
{
}

bool CEntryJFS::ReadChildren() { return false; }

// Entries without data of their own (made-up folders, names without an inode,
// finds by signature) read as holes of their size.
CEntryHandle* CEntryJFS::SparseHandle()
{
    auto* handle = new CEntryHandle(m_volume, 0);
    const quint64 block = m_volume ? m_volume->GetGeometry().blockSize : 512;
    const quint64 rounded = (GetTotalSize() + block - 1) / block * block;
    if (rounded && m_volume)
        handle->AddRun(CEntryHandle::SparseStart, rounded);
    else
        handle->AddRun(0, 0);
    handle->SetSize(GetTotalSize());
    SetCachedHandle(handle);
    return handle;
}

CEntryHandle* CEntryJFS::GetHandle()
{
    if (CEntryHandle* handle = GetCachedHandle())
        return handle;
    // Folders and links keep no data in extents: they read as holes of their size.
    if ((GetAttributes() & (AttrVirtual | AttrBySignature | AttrDirectory | AttrLink))
        || (GetStateFlags() & StateNoData))
        return SparseHandle();
    if (!m_volume)
        return nullptr;
    QVector<quint64> starts, lengths;
    quint64 bytes = 0;
    auto* handle = new CEntryHandle(m_volume, 0);
    if (m_volume->ReadInodeRuns(GetId(), &starts, &lengths, &bytes)) {
        handle->AddRuns(starts, lengths);
        handle->SetSize(GetTotalSize());
    } else {
        // Data that cannot be mapped reads as a failure, never as zeros.
        SetStateFlags(GetStateFlags() | StateRunsInvalid);
    }
    SetCachedHandle(handle);
    return handle;
}

bool CEntryJFS::GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    starts->clear();
    counts->clear();
    if (CEntryHandle* handle = GetCachedHandle()) {
        handle->GetByteRuns(starts, counts);
        return true;
    }
    quint64 bytes = 0;
    if (!m_volume || !m_volume->ReadInodeRuns(GetId(), starts, counts, &bytes) || starts->isEmpty()) {
        starts->clear();
        counts->clear();
        return false;
    }
    return true;
}

bool CEntryJFS::GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    if (!GetSectorRuns(starts, counts) || starts->isEmpty() || !m_volume || (GetStateFlags() & StateRunsInvalid)) {
        starts->clear();
        counts->clear();
        return false;
    }
    const JfsGeometry& g = m_volume->GetGeometry();
    for (int i = 0; i < starts->size(); ++i) {
        if ((*starts)[i] != CEntryHandle::SparseStart)
            (*starts)[i] >>= g.blockShift;
        (*counts)[i] = ((*counts)[i] + g.blockMask) >> g.blockShift;
    }
    return true;
}

bool CEntryJFS::SaveToStream(CStateStream* stream)
{
    char record[kRecordSize];
    record[0] = char(kRecordForm);
    StateBytes::Put(record + 1, m_inodePosition, 8);
    StateBytes::Put(record + 9, m_parentInode, 8);
    return stream->Write(sizeof record, record) && CEntry::SaveToStream(stream);
}

bool CEntryJFS::LoadFromStream(CStateStream* stream, int version)
{
    char record[kRecordSize];
    if (!stream->Read(sizeof record, record) || quint8(record[0]) != kRecordForm)
        return false;
    m_inodePosition = StateBytes::Get(record + 1, 8);
    m_parentInode = StateBytes::Get(record + 9, 8);
    return CEntry::LoadFromStream(stream, version);
}

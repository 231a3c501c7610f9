/*
 * Serves one UFS2 inode to the kernel, leaving the on-disk work to the volume: ReadDirectory lists
 * children and GetInodeRuns gives the data's byte runs. GetHandle caches these runs in a handle,
 * which GetSectorRuns then prefers to asking the volume again, and GetClusterRuns converts them to
 * sectors.
 */
#include "CEntryUFS.h"

#include "CVolumeUFS.h"
#include "KernelEnums.h"
#include "Structures/ByteReader.h"
#include "Volumes/CEntryHandle.h"

namespace {

constexpr int kLocationReplySize = 32;
constexpr quint32 kInodeRecordKind = 7;

} // namespace

CEntryUFS::CEntryUFS(quint64 id, CVolumeUFS* volume, CEntry* parent, const ushort* name, quint64 size,
                     quint32 attributes, quint32 stateFlags)
    : CEntryUnix(id, volume, parent, name, size, attributes, stateFlags, false), m_volume(volume)
{
}

// An unread folder on a broken or found volume counts as empty, so asking for the count does not
// start a directory read there.
int CEntryUFS::GetChildCount()
{
    if (!IsChildListRead() && (!m_volume || m_volume->IsBroken() || m_volume->IsFoundVolume()))
        return 0;
    return CEntry::GetChildCount();
}

bool CEntryUFS::ReadChildren()
{
    if (IsChildListRead() || !(GetAttributes() & AttrDirectory))
        return true;
    // Inode numbers below 2 belong to no file or folder; UFS roots its tree at inode 2.
    if (!m_volume || m_volume->IsFoundVolume() || GetId() < 2 || (GetAttributes() & AttrVolume))
        return false;
    // After a scan the tree is already rebuilt, so the directory records are not read again.
    if (m_volume->IsScanned())
        return true;
    CreateChildList();
    int error = 0;
    return m_volume->ReadDirectory(this, &error);
}

CEntryHandle* CEntryUFS::GetHandle()
{
    if (CEntryHandle* handle = GetCachedHandle())
        return handle;
    // Entries with these attributes get a zero-length run without an inode lookup.
    if (GetAttributes() & (AttrVirtual | AttrBySignature)) {
        auto* handle = new CEntryHandle(m_volume, 0);
        handle->AddRun(0, 0);
        SetCachedHandle(handle);
        return handle;
    }
    QVector<quint64> starts, lengths;
    quint64 size = 0;
    if (!m_volume || !m_volume->GetInodeRuns(GetId(), &starts, &lengths, &size))
        return CreateEmptyHandle();
    auto* handle = new CEntryHandle(m_volume, 0);
    handle->AddRuns(starts, lengths);
    handle->SetSize(size);
    SetCachedHandle(handle);
    return handle;
}

bool CEntryUFS::GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    starts->clear();
    counts->clear();
    if (CEntryHandle* handle = GetCachedHandle()) {
        handle->GetByteRuns(starts, counts);
        return true;
    }
    quint64 size = 0;
    if (GetId() < 2 || !m_volume || !m_volume->GetInodeRuns(GetId(), starts, counts, &size) || starts->isEmpty()) {
        // Clears whatever GetInodeRuns may have stored before failing, so that the caller never
        // sees half a list.
        starts->clear();
        counts->clear();
        return false;
    }
    return true;
}

bool CEntryUFS::GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    if (!GetSectorRuns(starts, counts))
        return false;
    const quint8 shift = m_volume ? m_volume->GetSectorShift() : 9;
    for (int i = 0; i < starts->size(); ++i) {
        // The sparse marker must survive unshifted, or callers could not recognise it.
        if ((*starts)[i] != CEntryHandle::SparseStart)
            (*starts)[i] >>= shift;
        (*counts)[i] >>= shift;
    }
    return true;
}

QByteArray CEntryUFS::QueryLayout(const QByteArray& request)
{
    if (!request.isEmpty() || !m_volume || !m_volume->GetInodeHandle() || GetId() < 2)
        return QByteArray();
    const qint64 position = m_volume->InodePosition(GetId());
    if (position <= 0)
        return QByteArray();
    // The reply is packed as 4 + 8 + 8 + 8 + 4 = 32 bytes, and its last three fields hold the
    // inode's byte position, its size and the record kind.
    char reply[kLocationReplySize] = {};
    ByteWriter w(reply, sizeof reply);
    w.PutLE32(0, 3);
    w.PutLE64(4, 1);
    w.PutLE64(12, quint64(position));
    w.PutLE64(20, kUfsInodeSize);
    w.PutLE32(28, kInodeRecordKind);
    return QByteArray(reply, sizeof reply);
}

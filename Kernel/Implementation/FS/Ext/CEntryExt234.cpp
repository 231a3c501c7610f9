#include "CEntryExt234.h"

#include "CVolumeExt234.h"
#include "Core/CStateStream.h"
#include "KernelEnums.h"
#include "Structures/ByteReader.h"
#include "Structures/ExtInode.h"
#include "Volumes/CEntryHandle.h"

namespace {

constexpr qint32 kLocationReply = 3;
constexpr int kLocationReplySize = 32;
constexpr qint32 kSmallInodeKind = 5;
constexpr qint32 kLargeInodeKind = 6;
// The saved start block of an entry without one.
constexpr quint32 kSavedNoStartBlock = 0xFFFFFFFFu;

} // namespace

CEntryExt234::CEntryExt234(quint64 id, CVolumeExt234* volume, CEntry* parent, const ushort* name, quint64 size,
                           qint64 startBlock, quint32 attributes, quint32 stateFlags)
    : CEntryUnix(id, volume, parent, name, size, attributes, stateFlags, false), m_volume(volume),
      m_startBlock(startBlock)
{
}

void Ext234_AttachChild(CEntry* folder, CEntry* child)
{
    if (!folder || !child || child == folder)
        return;
    CEntry::AttachChild(folder, child);
}

void CEntryExt234::SetFoundName(const QString& name) { StoreName(name.utf16(), name.size()); }

void Ext234_CopyEntryData(CEntryExt234* target, CEntryExt234* source)
{
    target->SetSize(source->GetTotalSize());
    target->SetStartBlock(source->GetStartBlock());
    target->SetAttributes(source->GetAttributes());
    target->SetStateFlags(source->GetStateFlags());
    target->SetTimes(source->GetRawTime(1), source->GetRawTime(2), source->GetRawTime(3));
}

bool Ext234_LessByIdLiveFirst(CEntryExt234* a, CEntryExt234* b)
{
    if (a->GetId() != b->GetId())
        return a->GetId() < b->GetId();
    auto inDeletedFolder = [](CEntryExt234* entry) {
        CEntry* folder = entry->GetParentEntry();
        return !folder || (folder->GetAttributes() & AttrDeleted);
    };
    return !inDeletedFolder(a) && inDeletedFolder(b);
}

bool CEntryExt234::LeadsBackUp(CEntry* folder, CEntry* child)
{
    if (!folder || !child || !(child->GetAttributes() & AttrDirectory))
        return false;
    for (CEntry* at = folder; at; at = at->GetParentEntry())
        if (at->GetId() == child->GetId())
            return true;
    return false;
}

bool CEntryExt234::AttachUniqueChild(CEntry* folder, CEntryExt234* child, ChildIndex* index)
{
    if (!folder || !child || child == folder || LeadsBackUp(folder, child))
        return false;
    auto same = [child](CEntry* other) {
        return other == child
               || (other->GetId() == child->GetId() && other->CompareName(child, false) == 0
                   && other->GetTotalSize() == child->GetTotalSize()
                   && other->GetAttributes() == child->GetAttributes());
    };
    if (index) {
        for (auto it = index->constFind(child->GetId()); it != index->constEnd() && it.key() == child->GetId(); ++it)
            if (same(it.value()))
                return false;
    } else if (folder->IsChildListRead()) {
        for (int i = 0; i < folder->GetChildCount(); ++i)
            if (same(static_cast<CEntry*>(folder->GetChild(i))))
                return false;
    }
    Ext234_AttachChild(folder, child);
    if (index)
        index->insert(child->GetId(), child);
    return true;
}

bool CEntryExt234::ReadChildren()
{
    if (IsChildListRead() || !(GetAttributes() & AttrDirectory) || m_volume->IsScanned())
        return true;
    if (m_volume->GetMode() != 1 || GetId() < 2 || GetId() > m_volume->GetGeometry().inodeCount
        || (GetAttributes() & AttrDeleted) || !IsLinked())
        return false;
    CreateChildList();
    quint32 error = 0;
    m_volume->ReadDirectory(this, &error);
    return true;
}

CEntryHandle* CEntryExt234::GetHandle()
{
    if (CEntryHandle* handle = GetCachedHandle())
        return handle;
    CEntryHandle* handle = new CEntryHandle(m_volume, 0);
    SetCachedHandle(handle);
    QByteArray record;
    ExtInode inode;
    if (m_volume->ReadInode(GetId(), &record) && Ext234_DecodeInode(record.constData(), quint32(record.size()), &inode)
        && (inode.IsFolder() || inode.IsRegularFile())) {
        qint64 firstBlock = NoStartBlock;
        m_volume->BuildDataRuns(GetId(), record, &firstBlock, handle);
    }
    return handle;
}

bool CEntryExt234::CollectRuns(QVector<quint64>* starts, QVector<quint64>* lengths)
{
    starts->clear();
    lengths->clear();
    if (CEntryHandle* handle = GetCachedHandle()) {
        handle->GetByteRuns(starts, lengths);
        return !starts->isEmpty();
    }
    QByteArray record;
    ExtInode inode;
    if (GetId() < 2 || !m_volume->ReadInode(GetId(), &record)
        || !Ext234_DecodeInode(record.constData(), quint32(record.size()), &inode))
        return false;
    CEntryHandle handle(m_volume, 0);
    quint64 blocks = 0;
    if (!m_volume->CollectDataRuns(GetId(), inode.Size(), record, &handle, &blocks))
        return false;
    handle.GetByteRuns(starts, lengths);
    return !starts->isEmpty();
}

bool CEntryExt234::GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    return CollectRuns(starts, counts);
}

bool CEntryExt234::GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    if (!CollectRuns(starts, counts))
        return false;
    const quint8 shift = m_volume->GetSectorShift();
    for (int i = 0; i < starts->size(); ++i) {
        if ((*starts)[i] != CEntryHandle::SparseStart)
            (*starts)[i] >>= shift;
        (*counts)[i] >>= shift;
    }
    return true;
}

QByteArray CEntryExt234::QueryLayout(const QByteArray& request)
{
    if (!request.isEmpty() || GetId() < 2)
        return QByteArray();
    const qint64 position = m_volume->InodePosition(GetId());
    if (position < 0)
        return QByteArray();
    const quint32 inodeSize = m_volume->GetGeometry().inodeSize;
    char reply[kLocationReplySize] = {};
    ByteWriter w(reply, sizeof reply);
    w.PutLE32(0, kLocationReply);
    w.PutLE32(4, 1);
    w.PutLE32(8, 0);
    w.PutLE64(12, quint64(position));
    w.PutLE64(20, inodeSize);
    w.PutLE32(28, inodeSize <= kExtInodeMinimum ? kSmallInodeKind : kLargeInodeKind);
    return QByteArray(reply, sizeof reply);
}

bool CEntryExt234::SaveToStream(CStateStream* stream)
{
    char field[4];
    StateBytes::Put(field, quint32(quint64(m_startBlock)), 4);
    return stream->Write(4, field) && CEntry::SaveToStream(stream);
}

// Only the low 32 bits of a start block are kept; all ones stand for none.
bool CEntryExt234::LoadFromStream(CStateStream* stream, int version)
{
    char field[4];
    if (!stream->Read(4, field))
        return false;
    const quint32 start = quint32(StateBytes::Get(field, 4));
    m_startBlock = start == kSavedNoStartBlock ? NoStartBlock : qint64(start);
    return CEntry::LoadFromStream(stream, version);
}

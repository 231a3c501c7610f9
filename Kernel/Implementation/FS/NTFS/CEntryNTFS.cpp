#include "CEntryNTFS.h"

#include "CEntryHandleNTFS.h"
#include "CVolumeNTFS.h"
#include "KernelHelpers.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsAttribute.h"
#include "Structures/NtfsIndexRecord.h"

namespace I = NtfsIndexField;

namespace {

const qint64 kLastRecord = 0x7FFFFFFF;

QVector<ushort> Terminated(const ushort* name, int length)
{
    QVector<ushort> units;
    for (int i = 0; name && i < length; ++i)
        units.append(name[i]);
    units.append(0);
    return units;
}

} // namespace

CEntryNTFS::CEntryNTFS(CVolumeNTFS* volume, CEntry* parent, qint64 record, const ushort* name, int nameLength,
                       quint64 size, quint32 attributes)
    : CEntry(quint64(record), volume, parent, Terminated(name, nameLength).constData(), size, attributes, 0, false)
{
}

CEntryNTFS::~CEntryNTFS() = default;

CEntryNTFS* CEntryNTFS::CreateChildEntry(CVolumeNTFS* volume, CEntry* parent, qint64 record, const ushort* name,
                                         int nameLength, quint64 size, quint32 attributes)
{
    return new CEntryNTFS(volume, parent, record, name, nameLength, size, attributes);
}

CVolumeNTFS* CEntryNTFS::NtfsVolume() { return dynamic_cast<CVolumeNTFS*>(GetVolume()); }

CEntryHandle* CEntryNTFS::CreateHandle() { return new CEntryHandleNTFS(this); }

bool CEntryNTFS::GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    CVolumeNTFS* volume = NtfsVolume();
    const qint64 record = GetRecordNumber();
    if (!volume || record < 0 || record > kLastRecord || (GetAttributes() & AttrTemporary))
        return false;
    QByteArray buffer(int(volume->GetFileRecordSize()), '\0');
    quint16 bitmap = 0, flags = 0;
    if (!volume->ReadCheckedRecord(record, buffer.data(), true, &bitmap, &flags))
        return false;
    CEntryHandleNTFS handle(volume, volume->GetClusterByteShift());
    bool loaded;
    if (GetAttributes() & AttrDirectory)
        loaded = volume->LoadAttributeFromRecord(buffer.constData(), record, bitmap, NtfsIndexAllocation,
                                                 kNtfsIndexName, 4, &handle, true);
    else if (GetAttributes() & AttrNamedStream)
        loaded = HasName()
                 && volume->LoadStreamFromRecord(buffer.constData(), record, bitmap, NtfsData, this, &handle, true);
    else
        loaded = volume->LoadAttributeFromRecord(buffer.constData(), record, bitmap, NtfsData, nullptr, 0, &handle,
                                                 true);
    if (!loaded || !handle.GetResidentValue().isEmpty())
        return false;
    handle.GetRuns(starts, counts);
    return true;
}

bool CEntryNTFS::GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    starts->clear();
    counts->clear();
    const qint64 record = GetRecordNumber();
    if (record < 0 || record > kLastRecord || (GetAttributes() & AttrTemporary))
        return false;
    CEntryHandle* handle = GetHandle();
    if (handle)
        handle->GetByteRuns(starts, counts);
    return !starts->isEmpty();
}

CEntryHandle* CEntryNTFS::GetHandle()
{
    if (CEntryHandle* cached = GetCachedHandle())
        return cached;
    CVolumeNTFS* volume = NtfsVolume();
    const qint64 record = GetRecordNumber();
    auto* handle = volume ? new CEntryHandleNTFS(volume, volume->GetClusterByteShift()) : nullptr;
    bool loaded = false;
    if (handle && record >= 0 && record < volume->GetMftRecordCount()) {
        QByteArray buffer(int(volume->GetFileRecordSize()), '\0');
        quint16 bitmap = 0, flags = 0;
        if (volume->ReadCheckedRecord(record, buffer.data(), false, &bitmap, &flags)) {
            if (GetAttributes() & AttrDirectory)
                loaded = volume->LoadAttributeFromRecord(buffer.constData(), record, bitmap, NtfsIndexAllocation,
                                                         kNtfsIndexName, 4, handle, false);
            else if (GetAttributes() & AttrNamedStream)
                loaded = volume->LoadStreamFromRecord(buffer.constData(), record, bitmap, NtfsData, this, handle,
                                                      false);
            else
                loaded = volume->LoadAttributeFromRecord(buffer.constData(), record, bitmap, NtfsData, nullptr, 0,
                                                         handle, false);
        }
    }
    if (!loaded) {
        delete handle;
        return CreateEmptyHandle();
    }
    SetCachedHandle(handle);
    return handle;
}

bool CEntryNTFS::ReadData(quint64 offset, quint32 length, char* buffer, int* error)
{
    auto* handle = dynamic_cast<CEntryHandleNTFS*>(GetHandle());
    return handle && handle->ReadStream(offset, length, buffer, error);
}

bool CEntryNTFS::ReadChildren()
{
    if (IsChildListRead() || !(GetAttributes() & AttrDirectory))
        return true;
    CVolumeNTFS* volume = NtfsVolume();
    const qint64 record = GetRecordNumber();
    if (!volume || record < 0 || record > kLastRecord || (GetAttributes() & AttrVolume))
        return false;
    if (volume->IsScanned())
        return true;
    CreateChildList();
    QByteArray buffer(int(volume->GetFileRecordSize()), '\0');
    quint16 bitmap = 0, flags = 0;
    if (!volume->ReadCheckedRecord(record, buffer.data(), true, &bitmap, &flags))
        return false;
    CEntryHandleNTFS root(volume, volume->GetClusterByteShift());
    if (!volume->LoadAttributeFromRecord(buffer.constData(), record, bitmap, NtfsIndexRoot, kNtfsIndexName, 4, &root,
                                         true)
        || root.GetResidentValue().size() < 16 || root.GetAttributeDataSize() < 16)
        return false;
    const QByteArray value = root.GetResidentValue().left(int(root.GetAttributeDataSize()));

    CEntryHandleNTFS allocation(volume, volume->GetClusterByteShift());
    CEntryHandleNTFS indexBitmap(volume, volume->GetClusterByteShift());
    quint32 indexRecordSize = 0;
    if (volume->LoadAttributeFromRecord(buffer.constData(), record, bitmap, NtfsIndexAllocation, kNtfsIndexName, 4,
                                        &allocation, true)
        && volume->LoadAttributeFromRecord(buffer.constData(), record, bitmap, NtfsBitmap, kNtfsIndexName, 4,
                                           &indexBitmap, true)) {
        indexRecordSize = LE32(value, I::RootRecordSize);
        if (!IsPowerOfTwoIn(indexRecordSize, 10, 16))
            return false;
    }
    return ReadRootNode(value, indexRecordSize, indexRecordSize ? &allocation : nullptr);
}

bool CEntryNTFS::ReadRootNode(const QByteArray& value, quint32 indexRecordSize, CEntryHandleNTFS* allocation)
{
    const ByteReader r(value);
    const size_t first = I::RootNodeHeader + r.LE32(I::RootNodeHeader + I::EntriesOffset);
    const bool hasChildren = r.U8(I::RootNodeHeader + I::NodeFlags) & I::HasChildren;
    QVector<quint64> visited;
    int count = 0;
    return NtfsVolume()->WalkIndexEntries(value.constData(), size_t(value.size()), first, hasChildren, allocation,
                                          indexRecordSize, this, &count, 0, &visited);
}

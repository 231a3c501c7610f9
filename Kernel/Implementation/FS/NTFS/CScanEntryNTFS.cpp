#include "CScanEntryNTFS.h"

#include "CEntryHandleNTFS.h"
#include "CScanVolumeNTFS.h"
#include "Core/CStateStream.h"
#include "NtfsRecordReader.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsAttribute.h"

namespace {

constexpr int kOldStateVersion = 90;
constexpr qint64 kLastReadableRecord = 0x77FFFFFF;
constexpr quint32 kFromUsnJournal = 0x2000000;
constexpr quint32 kFromLogFile = 0x4000000;

} // namespace

CScanEntryNTFS::CScanEntryNTFS(CVolumeNTFS* volume, CEntry* parent, qint64 record, const ushort* name,
                               int nameLength, quint64 size, quint32 attributes)
    : CEntryNTFS(volume, parent, record, name, nameLength, size, attributes)
{
}

CScanEntryNTFS::~CScanEntryNTFS() = default;

CScanVolumeNTFS* CScanEntryNTFS::ScanVolume() { return dynamic_cast<CScanVolumeNTFS*>(GetVolume()); }

void CScanEntryNTFS::SetFoundAt(qint64 sector, bool readAtSector)
{
    m_recordSector = sector;
    m_readAtSector = readAtSector;
    if (sector > 0)
        SetRecordPosition(sector);
}

// Through the MFT unless the record was found outside it, or lies past the
// MFT as mounted (the old records an MFT pass read on past its end).
bool CScanEntryNTFS::ThroughMft()
{
    CScanVolumeNTFS* volume = ScanVolume();
    const qint64 record = GetRecordNumber();
    if (m_recordSector < 1)
        return true;
    return !m_readAtSector && volume && record >= 0 && record < volume->GetMftRecordCount();
}

CEntryNTFS* CScanEntryNTFS::CreateChildEntry(CVolumeNTFS* volume, CEntry* parent, qint64 record, const ushort* name,
                                             int nameLength, quint64 size, quint32 attributes)
{
    return new CScanEntryNTFS(volume, parent, record, name, nameLength, size, attributes);
}

// Only a folder of the mounted MFT has an index of its own to read; what was
// found elsewhere gets its children from the scan.
bool CScanEntryNTFS::ReadChildren()
{
    if (IsChildListRead())
        return true;
    CScanVolumeNTFS* volume = ScanVolume();
    const qint64 record = GetRecordNumber();
    if (!volume || m_readAtSector || record < 0 || record >= volume->GetMftRecordCount()
        || (GetAttributes() & (AttrVirtual | AttrBySignature)))
        return false;
    return CEntryNTFS::ReadChildren();
}

int CScanEntryNTFS::GetChildCount()
{
    if (!IsChildListRead() && !ReadChildren())
        return 0;
    return CEntryNTFS::GetChildCount();
}

cStorage* CScanEntryNTFS::GetChild(int index)
{
    if (!IsChildListRead() && !ReadChildren())
        return nullptr;
    return CEntryNTFS::GetChild(index);
}

unsigned CScanEntryNTFS::GetFolderCount()
{
    if (!IsChildListRead() && !ReadChildren())
        return 0;
    return CEntryNTFS::GetFolderCount();
}

bool CScanEntryNTFS::ReadAtSector(NtfsRecordReader* reader, bool firstPiecesOnly, unsigned* error)
{
    CScanVolumeNTFS* volume = ScanVolume();
    const qint64 record = GetRecordNumber();
    if (!volume)
        return false;
    if (ThroughMft()) {
        if (record < 0 || record > kLastReadableRecord)
            return false;
        return reader->ReadRecord(record, false, firstPiecesOnly, error);
    }
    // A record without a number of its own carries its sector in its id.
    const qint64 number = record >= 0 && record <= kLastReadableRecord ? record : -1;
    return volume->ReadRecordAt(reader, quint64(m_recordSector), number, volume->FoundRecordSize(m_foundIndex),
                                firstPiecesOnly, error);
}

bool CScanEntryNTFS::ReadEntryRecord(NtfsRecordReader* reader, bool strict, unsigned* error)
{
    if (!reader)
        return false;
    reader->Clear();
    if (ThroughMft()) {
        const qint64 record = GetRecordNumber();
        if (record < 0 || record > kLastReadableRecord)
            return false;
        return reader->ReadRecord(record, strict, false, error);
    }
    return ReadAtSector(reader, true, error);
}

CEntryHandle* CScanEntryNTFS::GetHandle()
{
    if (CEntryHandle* cached = GetCachedHandle())
        return cached;
    CScanVolumeNTFS* volume = ScanVolume();
    const quint32 attributes = GetAttributes();
    if (!volume || (attributes & (AttrVirtual | AttrBySignature))) {
        CEntryHandle* handle = CreateHandle();
        handle->AddRun(0, 0);
        SetCachedHandle(handle);
        return handle;
    }
    // A named stream is read from its file's record, wherever that lies.
    auto* owner = (attributes & AttrNamedStream) ? dynamic_cast<CScanEntryNTFS*>(GetParentEntry()) : this;
    if (!owner || owner->ThroughMft()) {
        CEntryHandle* handle = CEntryNTFS::GetHandle();
        return handle ? handle : CreateEmptyHandle();
    }
    if (attributes & AttrDirectory)
        return CreateEmptyHandle();
    if (CEntryHandle* handle = LoadFoundHandle())
        return handle;
    ReleaseHandle();
    return CreateEmptyHandle();
}

// The data of a record found outside the MFT comes from that record, never
// from the MFT record that now carries its number.
CEntryHandle* CScanEntryNTFS::LoadFoundHandle()
{
    const bool named = GetAttributes() & AttrNamedStream;
    CScanEntryNTFS* owner = named ? dynamic_cast<CScanEntryNTFS*>(GetParentEntry()) : this;
    if (!owner)
        return nullptr;
    NtfsRecordReader reader(ScanVolume());
    unsigned error = 0;
    if (!owner->ReadAtSector(&reader, false, &error))
        return nullptr;
    NtfsAttributeInfo* attribute = named ? reader.FindAttribute(NtfsData, this) : reader.data;
    if (!attribute || !attribute->handle)
        return nullptr;
    // A resident value stays in the handle the reader loaded it into.
    CEntryHandleNTFS* handle = attribute->handle.release();
    SetCachedHandle(handle);
    return handle;
}

void CScanEntryNTFS::MergeDuplicateChildren()
{
    if (!IsChildListRead())
        return;
    SortChildren();
    CEntry* kept = nullptr;
    for (int i = 0; i < CEntry::GetChildCount();) {
        auto* child = static_cast<CEntry*>(CEntry::GetChild(i));
        const quint32 attributes = child->GetAttributes();
        if (!(attributes & AttrDirectory))
            break;
        if (child->IsChildListRead() && child->CEntry::GetChildCount() > 0) {
            if (auto* ntfs = dynamic_cast<CEntryNTFS*>(child))
                ntfs->MergeDuplicateChildren();
            kept = child;
            ++i;
            continue;
        }
        // An empty folder the journals or the raw scan gave again beside the one kept.
        auto* scanned = dynamic_cast<CScanEntryNTFS*>(child);
        const bool again = (attributes & (kFromUsnJournal | kFromLogFile)) || (scanned && scanned->IsReadAtSector());
        if (again && kept && kept->GetId() == child->GetId() && kept->GetAttributes() == attributes
            && kept->HasSameName(child, false)) {
            delete TakeChild(i);
            continue;
        }
        kept = child;
        ++i;
    }
}

bool CScanEntryNTFS::SaveToStream(CStateStream* stream)
{
    char head[9];
    ByteWriter w(head, sizeof(head));
    w.PutLE16(0, StateMarker);
    w.PutLE16(2, m_sequence);
    w.PutU8(4, m_readAtSector ? 1 : 0);
    w.PutLE32(5, quint32(m_foundIndex));
    return stream->Write(sizeof(head), head) && CEntryNTFS::SaveToStream(stream);
}

bool CScanEntryNTFS::LoadFromStream(CStateStream* stream, int version)
{
    // The oldest form put the record's sector where the marker is now.
    char head[15];
    const quint32 lead = version == kOldStateVersion ? 8 : 2;
    if (!stream->Read(lead + 7, head))
        return false;
    const ByteReader r(head, sizeof(head));
    const qint64 oldSector = version == kOldStateVersion ? qint64(r.LE64(0)) : -1;
    const quint16 sequence = r.LE16(lead);
    const bool atSector = r.U8(lead + 2) == 1;
    const qint32 foundIndex = qint32(r.LE32(lead + 3));
    if (!CEntryNTFS::LoadFromStream(stream, version))
        return false;
    m_sequence = sequence;
    m_readAtSector = atSector;
    m_foundIndex = foundIndex;
    // Later forms keep the sector of the record as its record position.
    m_recordSector = oldSector;
    if (version != kOldStateVersion && GetRecordPosition() > 0)
        m_recordSector = GetRecordPosition();
    return true;
}

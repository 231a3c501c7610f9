#include "CEntryHFS.h"

#include "CVolumeHFS.h"
#include "KernelEnums.h"
#include "KernelErrors.h"
#include "Structures/HfsStructures.h"
#include "Volumes/CEntryHandle.h"

#include <QHash>

#include <cstring>

namespace {

// BSD owner flag of a file whose data is kept compressed.
constexpr quint8 kOwnerCompressed = 0x20;
constexpr quint32 kHiddenSystem = AttrHidden | AttrSystem;
constexpr quint64 kLastValidId = 4294967294ull;

quint32 HfsTime(quint32 date) { return date - HfsEpochOffset; }

bool UnitsEqual(const QVector<quint16>& units, int from, const char* text)
{
    for (int i = 0; text[i]; ++i) {
        if (from + i >= units.size() || units[from + i] != quint16(quint8(text[i])))
            return false;
    }
    return true;
}

} // namespace

const QString CEntryHFS::ResourceForkName = QStringLiteral("rsrc");

CEntryHFS::CEntryHFS(quint64 id, CVolumeHFS* volume, CEntry* parent, const ushort* name, quint64 size,
                     quint32 attributes, quint32 stateFlags)
    : CEntry(id, volume, parent, name, size, attributes, stateFlags, false), m_volume(volume)
{
}

CEntryHFS::~CEntryHFS() { ReleaseCachedHandle(); }

bool CEntryHFS::IsResourceFork() const { return (const_cast<CEntryHFS*>(this)->GetAttributes() & AttrNamedStream) != 0; }

bool CEntryHFS::IsCompressed() const
{
    auto* self = const_cast<CEntryHFS*>(this);
    return (self->GetAttributes() & (AttrCompressed | AttrNamedStream | AttrDirectory)) == AttrCompressed;
}

void CEntryHFS::SetCatalogName(const quint16* units, int length)
{
    SetRawName(reinterpret_cast<const ushort*>(units), unsigned(length), false);
    const QByteArray bytes(reinterpret_cast<const char*>(units), 2 * length);
    m_nameHash = qHash(bytes, 0);
}

bool CEntryHFS::FillFromCatalogFolder(const HfsCatalogKey& key, const HfsCatalogFolder& folder)
{
    quint32 attributes = GetAttributes() | AttrDirectory;
    m_valence = folder.valence;
    if (folder.folderID < 16)
        attributes |= kHiddenSystem;
    const QVector<quint16>& name = key.name;
    const bool privateOwner = key.parentID == CVolumeHFS::RootFolderId && folder.ownerID == 0 && folder.groupID == 0;
    if (key.parentID == CVolumeHFS::RootParentId && folder.folderID == CVolumeHFS::RootFolderId) {
        SetCatalogName(reinterpret_cast<const quint16*>(CVolumeHFS::RootName.utf16()), CVolumeHFS::RootName.size());
        attributes |= AttrReadOnly | kHiddenSystem;
    } else if (privateOwner && name.size() == 21 && name[0] == 0 && name[1] == 0 && name[2] == 0 && name[3] == 0
               && UnitsEqual(name, 4, "HFS+ Private Data")) {
        SetCatalogName(name.constData() + 4, 17);
        attributes |= kHiddenSystem;
    } else if (name.size() == 29) {
        if (privateOwner && UnitsEqual(name, 0, ".HFS+ Private Directory Data\r")) {
            SetCatalogName(name.constData(), 28);
            attributes |= kHiddenSystem;
        } else {
            SetCatalogName(name.constData(), 29);
        }
    } else if (!name.isEmpty()) {
        SetCatalogName(name.constData(), name.size());
    }
    SetAttributes(attributes);
    SetTimes(HfsTime(folder.createDate), HfsTime(folder.contentModDate), HfsTime(folder.accessDate));
    return true;
}

bool CEntryHFS::FillFromCatalogFile(const HfsCatalogKey& key, const HfsCatalogFile& file)
{
    quint32 attributes = GetAttributes();
    if (file.folderID < 16)
        attributes |= kHiddenSystem;
    if (!key.name.isEmpty())
        SetCatalogName(key.name.constData(), key.name.size());
    SetSize(file.dataFork.logicalSize);
    SetTimes(HfsTime(file.createDate), HfsTime(file.contentModDate), HfsTime(file.accessDate));
    if (std::memcmp(file.userInfo, "hlnk", 4) == 0 || std::memcmp(file.userInfo + 4, "hfs+", 4) == 0)
        attributes |= AttrReparse;
    // Compressed data lives in an attribute or the resource fork in a form the
    // family does not decode: the entry says its data is incomplete.
    if (file.ownerFlags & kOwnerCompressed) {
        attributes |= AttrCompressed;
        SetStateFlags(GetStateFlags() | StateRunsInvalid);
    }
    SetAttributes(attributes);
    return true;
}

int CEntryHFS::GetChildCount()
{
    if (GetId() > CVolumeHFS::RootFolderId && (GetAttributes() & AttrDirectory) && !IsChildListRead() && m_volume
        && !m_volume->HasError())
        return int(qMin<quint32>(m_valence, 0x7FFFFFFF));
    return CEntry::GetChildCount();
}

int CEntryHFS::Compare(CEntry* other)
{
    if (!other)
        return -1;
    const bool thisFolder = GetAttributes() & AttrDirectory;
    const bool otherFolder = other->GetAttributes() & AttrDirectory;
    if (thisFolder != otherFolder)
        return thisFolder ? -1 : 1;
    const bool thisVirtual = GetAttributes() & AttrVirtual;
    const bool otherVirtual = other->GetAttributes() & AttrVirtual;
    if (thisVirtual != otherVirtual)
        return thisVirtual ? -1 : 1;
    const int byName = CompareName(other, false);
    if (byName != 0)
        return byName < 0 ? -1 : 1;
    if (GetId() != other->GetId())
        return GetId() < other->GetId() ? -1 : 1;
    // A live entry before a deleted one of the same name and id, whichever asks.
    const bool thisDeleted = GetAttributes() & AttrDeleted;
    const bool otherDeleted = other->GetAttributes() & AttrDeleted;
    if (thisDeleted != otherDeleted)
        return thisDeleted ? 1 : -1;
    const bool thisList = IsChildListRead();
    const bool otherList = other->IsChildListRead();
    if (thisList != otherList)
        return thisList ? -1 : 1;
    if (thisList) {
        const int mine = CEntry::GetChildCount();
        const int theirs = other->GetChildCount();
        if (mine != theirs)
            return mine > theirs ? -1 : 1;
    }
    return 0;
}

bool CEntryHFS::CollectRuns(QVector<quint64>* starts, QVector<quint64>* lengths)
{
    starts->clear();
    lengths->clear();
    if (GetId() < 2 || (GetAttributes() & AttrTemporary) || !m_volume || IsCompressed())
        return false;
    if (CEntryHandle* handle = GetCachedHandle()) {
        handle->GetRuns(starts, lengths);
        return true;
    }
    if (GetAttributes() & AttrDirectory)
        return false;
    int error = 0;
    CEntryHandle* handle = m_volume->OpenDataHandle(this, &error);
    if (!handle)
        return false;
    handle->GetRuns(starts, lengths);
    delete handle;
    return true;
}

bool CEntryHFS::GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    return CollectRuns(starts, counts);
}

bool CEntryHFS::GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts)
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

CEntryHandle* CEntryHFS::GetHandle()
{
    if (CEntryHandle* handle = GetCachedHandle())
        return handle;
    if (GetAttributes() & (AttrVirtual | AttrBySignature)) {
        CEntryHandle* handle = CreateHandle();
        handle->AddRun(0, 0);
        SetCachedHandle(handle);
        return handle;
    }
    if (!(GetAttributes() & AttrDirectory) && m_volume && !IsCompressed()) {
        int error = 0;
        if (CEntryHandle* handle = m_volume->OpenDataHandle(this, &error)) {
            SetCachedHandle(handle);
            return handle;
        }
    }
    return CreateEmptyHandle();
}

bool CEntryHFS::ReadData(quint64 offset, quint32 length, char* buffer, int* error)
{
    if (IsCompressed()) {
        if (error)
            *error = ErrorNotSupported;
        return false;
    }
    return CEntry::ReadData(offset, length, buffer, error);
}

bool CEntryHFS::ReadChildren()
{
    if (IsChildListRead() || !(GetAttributes() & AttrDirectory))
        return true;
    if (!m_volume || m_volume->GetOrigin() == 2 || GetId() < 1 || GetId() > kLastValidId
        || (GetAttributes() & AttrVolume))
        return false;
    if (m_volume->IsScanned())
        return true;
    CreateChildList();
    int error = 0;
    return m_volume->ReadFolder(this, &error);
}

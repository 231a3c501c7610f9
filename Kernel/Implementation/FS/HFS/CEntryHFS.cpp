#include "CEntryHFS.h"

#include "CProcess.h"
#include "CVolumeHFS.h"
#include "Core/CStateStream.h"
#include "KernelEnums.h"
#include "KernelEvents.h"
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

// ---- Layout query and saved state ----

namespace {

constexpr quint8 kEntryTag = 0x30;
constexpr quint32 kEntryDescriptionCode = 3;
constexpr quint32 kCatalogRecordKind = 8;
constexpr int kEntryDescriptionSize = 32;

} // namespace

QByteArray CEntryHFS::QueryLayout(const QByteArray& request)
{
    if (!request.isEmpty() || !m_volume)
        return QByteArray();
    HfsBTree& catalog = m_volume->Catalog();
    // Any catalog node ID names a record; the made-up folders have none.
    if (GetId() < CVolumeHFS::RootFolderId || GetId() > 0xFFFFFFFFull || !catalog.data)
        return QByteArray();
    qint64 position = -1;
    qint64 length = -1;
    QByteArray node;
    HfsNodeDescriptor d;
    quint32 flags = 0;
    int error = 0;
    quint32 keyStart = 0, dataStart = 0;
    if (m_node < catalog.totalNodes && m_volume->ReadNode(catalog, m_node, &node, &d, &flags, &error) && error == 0
        && !(flags & HfsNodeFlag::Reject) && d.kind == HfsNodeKind::Leaf && m_recordIndex < d.numRecords
        && HFS_GetRecordOffsets(m_recordIndex, node.constData(), catalog.nodeSize, &keyStart, &dataStart)
        && keyStart != 0 && dataStart != 0) {
        const qint64 at = m_volume->NodePosition(catalog, m_node, keyStart);
        const quint32 keyLength = quint32(quint8(node[int(keyStart)])) << 8 | quint8(node[int(keyStart) + 1]);
        const qint64 bytes = qint64(keyLength) + 2
            + ((GetAttributes() & AttrDirectory) ? HfsRecord::FolderSize : HfsRecord::FileSize);
        if (at >= 0 && quint64(at + bytes) <= m_volume->GetTotalSize()) {
            position = at;
            length = bytes;
        }
    }
    QByteArray reply(kEntryDescriptionSize, '\0');
    StateBytes::Put(reply.data(), kEntryDescriptionCode, 4);
    StateBytes::Put(reply.data() + 4, 1, 8);
    StateBytes::Put(reply.data() + 12, quint64(position), 8);
    StateBytes::Put(reply.data() + 20, quint64(length), 8);
    StateBytes::Put(reply.data() + 28, kCatalogRecordKind, 4);
    return reply;
}

bool CEntryHFS::SaveToStream(CStateStream* stream)
{
    if (!CEntry::SaveToStream(stream))
        return false;
    char record[15];
    record[0] = char(kEntryTag);
    StateBytes::Put(record + 1, m_nameHash, 8);
    StateBytes::Put(record + 9, m_node, 4);
    StateBytes::Put(record + 13, m_recordIndex, 2);
    return stream->Write(sizeof record, record);
}

bool CEntryHFS::LoadFromStream(CStateStream* stream, int version)
{
    if (!CEntry::LoadFromStream(stream, version))
        return false;
    char record[15];
    if (!stream->Read(sizeof record, record) || quint8(record[0]) != kEntryTag)
        return false;
    m_nameHash = quint32(StateBytes::Get(record + 1, 8));
    m_node = quint32(StateBytes::Get(record + 9, 4));
    m_recordIndex = quint16(StateBytes::Get(record + 13, 2));
    return true;
}

// ---- File slack ----

namespace {

constexpr int kReadFailure = 30;
constexpr int kSlackAnswers = Abort | Retry | Ignore | IgnoreAll;

} // namespace

bool CEntryHFS::WipeFileSlack(CProcess* job, const char* pattern, char* buffer, bool* readIgnoreAll,
                              bool* writeIgnoreAll)
{
    bool readScratch = false, writeScratch = false;
    if (!readIgnoreAll)
        readIgnoreAll = &readScratch;
    if (!writeIgnoreAll)
        writeIgnoreAll = &writeScratch;
    const quint32 attributes = GetAttributes();
    if ((attributes & (AttrVirtual | AttrBySignature | AttrDirectory | AttrDeleted)) || !m_volume
        || GetId() <= CVolumeHFS::RootFolderId || GetTotalSize() == 0 || !pattern || !buffer)
        return true;
    // The data handle ends at the file's size; the slack lies in its runs beyond.
    QVector<quint64> starts, lengths;
    GetHandle()->GetByteRuns(&starts, &lengths);
    CEntryHandle allocated(m_volume, 0);
    allocated.AddRuns(starts, lengths);
    const quint64 block = m_volume->GetClusterSize();
    const quint64 end = allocated.GetDataSize();
    const quint64 size = GetTotalSize();
    quint64 used = size % block;
    quint64 at = size - used;
    // Asks the job about a failed transfer; true to try again. done gets
    // whether the file is finished and result what it answers then.
    auto ask = [&](int code, bool* ignoreAll, quint32 piece, int error, bool* done, bool* result) {
        const int answer = job ? job->SendActionEvent(code, nullptr, at, int(piece), GetDisplayName(),
                                                      error ? error : kReadFailure, *ignoreAll, kSlackAnswers)
                               : int(Abort);
        if (answer == Retry)
            return true;
        if (answer == IgnoreAll)
            *ignoreAll = true;
        *done = true;
        *result = answer != Abort;
        return false;
    };
    while (at < end) {
        const quint32 piece = quint32(qMin<quint64>(block, end - at));
        bool done = false, result = true;
        for (;;) {
            int error = 0;
            if (allocated.Read(at, piece, buffer, &error) && error == 0)
                break;
            if (!ask(ReadFileError, readIgnoreAll, piece, error, &done, &result))
                break;
        }
        if (done) {
            allocated.DropCache();
            return result;
        }
        if (used >= piece) {
            // Runs shorter than the size: no slack in this piece.
            at += piece;
            used = 0;
            continue;
        }
        std::memcpy(buffer + used, pattern + used, piece - used);
        for (;;) {
            int error = 0;
            if (allocated.Write(at, piece, buffer, &error) && error == 0)
                break;
            if (!ask(WriteFileError, writeIgnoreAll, piece, error, &done, &result))
                break;
        }
        if (done) {
            allocated.DropCache();
            return result;
        }
        at += piece;
        used = 0;
    }
    allocated.DropCache();
    GetHandle()->DropCache();
    return true;
}

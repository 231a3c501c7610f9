#include "CEntry.h"

#include "CEntryHandle.h"
#include "CVolume.h"
#include "Core/CStateStream.h"
#include "Core/EntryList.h"
#include "Core/EntryPool.h"
#include "Core/cKernelRoot.h"
#include "KernelErrors.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

const QChar CEntry::PathSeparator = QLatin1Char('/');

namespace {

const quint32 kMaxNameLength = 0x7FFF;

// Units before the first NUL, at most limit.
unsigned TextLength(const ushort* text, unsigned limit)
{
    unsigned length = 0;
    while (text && length < limit && text[length])
        ++length;
    return length;
}

quint16 FoldAscii(quint16 unit)
{
    return (unit >= 'a' && unit <= 'z') ? quint16(unit - 'a' + 'A') : unit;
}

bool IsFolder(CEntry* entry) { return entry->GetAttributes() & AttrDirectory; }

// Byte transfers take 32-bit lengths; larger sector requests go in pieces.
const quint32 kPiece = 1u << 30;

} // namespace

CEntry::CEntry(quint64 id, CVolume* volume, CEntry* parent, const ushort* name, quint64 size, quint32 attributes,
               quint32 stateFlags, bool withoutTimes)
    : m_parent(parent ? static_cast<cStorage*>(parent) : static_cast<cStorage*>(volume)),
      m_id(id),
      m_size(size),
      m_attributes(attributes),
      m_hasTimes(!withoutTimes)
{
    m_times[0] = stateFlags;
    if (name)
        StoreName(name, int(TextLength(name, kMaxNameLength)));
    if (parent)
        parent->AddChild(this);
}

CEntry::~CEntry()
{
    DeleteChildren(true);
    delete m_handle;
    if (m_userBuffer)
        cKernelRoot::ReallocBuffer(&m_userBuffer, 0);
    if (NameByteCount() > sizeof(m_name))
        EntryPool::Release(m_name, NameByteCount());
}

void* CEntry::operator new(std::size_t size) { return EntryPool::Allocate(size); }

void CEntry::operator delete(void* block, std::size_t size) { EntryPool::Release(block, size); }

cKernelRoot* CEntry::GetRoot()
{
    CVolume* volume = GetVolume();
    return volume ? volume->GetRoot() : nullptr;
}

void CEntry::DeleteChildren(bool announce)
{
    if (!m_children)
        return;
    cKernelRoot* root = announce ? GetRoot() : nullptr;
    // Asked once for the whole list: a root that passes no entry events on
    // would drop each of them (a closing volume lets go of every entry).
    if (root && !((root->GetEventMask() >> int(StorageLevelEntry)) & 1))
        root = nullptr;
    while (!m_children->isEmpty()) {
        CEntry* child = m_children->takeLast();
        if (root)
            root->SendStorageEvent(child, Removed, false);
        delete child;
    }
    delete m_children;
    m_children = nullptr;
    m_folderCount = 0;
}

// ---- Storage interface ----

int CEntry::GetChildCount()
{
    if (!m_children)
        ReadChildren();
    return m_children ? m_children->size() : 0;
}

cStorage* CEntry::GetChild(int index)
{
    if (!m_children)
        ReadChildren();
    if (!m_children || index < 0 || index >= m_children->size())
        return nullptr;
    return m_children->at(index);
}

void* CEntry::UserBuffer(quint32 size) { return cKernelRoot::ReallocBuffer(&m_userBuffer, size); }

void* CEntry::UserData(void* data)
{
    void* previous = m_userData;
    if (data != UserDataReadOnly())
        m_userData = data;
    return previous;
}

cStorage* CEntry::GetDevice()
{
    CVolume* volume = GetVolume();
    return volume ? volume->GetDevice() : nullptr;
}

QString CEntry::GetDisplayName()
{
    if (!m_nameLength)
        return QString();
    if (m_nameWide)
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(NameBytes()), m_nameLength);
    // Units below 256 are stored as their low byte: Latin-1 gives them back exactly.
    return QString::fromLatin1(NameBytes(), m_nameLength);
}

void CEntry::AppendNameUtf8(QByteArray* out)
{
    if (!m_nameLength)
        return;
    if (m_nameWide) {
        out->append(GetDisplayName().toUtf8());
        return;
    }
    // Latin-1 units: ASCII as it is, the rest in two bytes each.
    const auto* name = reinterpret_cast<const quint8*>(NameBytes());
    quint8 high = 0;
    for (int i = 0; i < m_nameLength; ++i)
        high |= name[i];
    if (high < 0x80) {
        out->append(reinterpret_cast<const char*>(name), m_nameLength);
        return;
    }
    const int at = out->size();
    out->resize(at + 2 * m_nameLength);
    char* p = out->data() + at;
    for (int i = 0; i < m_nameLength; ++i) {
        const quint8 c = name[i];
        if (c < 0x80) {
            *p++ = char(c);
        } else {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    out->resize(int(p - out->constData()));
}

quint32 CEntry::GetSectorSize()
{
    CVolume* volume = GetVolume();
    return volume ? volume->GetSectorSize() : 512;
}

quint32 CEntry::GetPhysicalSectorSize()
{
    CVolume* volume = GetVolume();
    return volume ? volume->GetPhysicalSectorSize() : 512;
}

quint64 CEntry::GetTotalSectors()
{
    if (m_size == 0)
        return 0;
    return (m_size - 1) / GetSectorSize() + 1;
}

bool CEntry::ReadBytes(quint64 offset, quint32 length, char* buffer, int* error)
{
    const bool ok = ReadData(offset, length, buffer, error);
    if (m_handle)
        m_handle->DropCache();
    return ok;
}

bool CEntry::WriteBytes(quint64 offset, quint32 length, const char* buffer, int* error)
{
    const bool ok = WriteData(offset, length, buffer, error);
    if (m_handle)
        m_handle->DropCache();
    return ok;
}

bool CEntry::ReadSectors(quint64 sector, quint32 count, char* buffer, int* error)
{
    return TransferSectorsByBytes(true, sector, count, buffer, error);
}

bool CEntry::WriteSectors(quint64 sector, quint32 count, const char* buffer, int* error)
{
    return TransferSectorsByBytes(false, sector, count, const_cast<char*>(buffer), error);
}

// Sector transfers of an entry are byte transfers of its data, in pieces.
bool CEntry::TransferSectorsByBytes(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    *error = 0;
    if (sector >= GetTotalSectors()) {
        if (cKernelRoot* root = GetRoot())
            root->SendInternalEvent(QStringLiteral("%1: Attempt to %2 invalid sector number %3")
                                        .arg(GetPath(), read ? QStringLiteral("read") : QStringLiteral("write"))
                                        .arg(sector));
        return false;
    }
    const quint64 sectorSize = GetSectorSize();
    const quint64 start = sector * sectorSize;
    const quint64 length = qMin<quint64>(quint64(count) * sectorSize, m_size - start);
    bool ok = true;
    for (quint64 done = 0; done < length && ok;) {
        const quint32 piece = quint32(qMin<quint64>(kPiece, length - done));
        ok = read ? ReadBytes(start + done, piece, buffer + done, error)
                  : WriteBytes(start + done, piece, buffer + done, error);
        done += piece;
    }
    return ok;
}

bool CEntry::Flush(int* error)
{
    *error = ErrorInvalidFunction;
    return false;
}

bool CEntry::IsInUse(QVector<CProcess*>* users)
{
    cKernelRoot* root = GetRoot();
    if (!root) {
        if (users)
            users->clear();
        return false;
    }
    return root->FindUsingProcesses(this, users);
}

// ---- Entry operations ----

CVolume* CEntry::GetVolume()
{
    cStorage* at = m_parent;
    while (at && at->GetKind() == StorageLevelEntry)
        at = at->GetParent();
    if (!at || at->GetKind() != StorageLevelVolume)
        return nullptr;
    return static_cast<CVolume*>(at);
}

unsigned CEntry::GetFolderCount()
{
    if (!m_children)
        ReadChildren();
    return m_children ? m_folderCount : 0;
}

QString CEntry::GetPath()
{
    CVolume* volume = GetVolume();
    CEntry* root = volume ? volume->GetRootEntry() : nullptr;
    QString path;
    if (this == root) {
        path = PathSeparator;
    } else if (m_attributes & AttrNotClustered) {
        path = QLatin1Char('>') + (HasName() ? GetFileName() : QString());
    } else {
        for (CEntry* at = this; at && at != root;) {
            const QString name = at->HasName() ? at->GetFileName() : QString();
            path.prepend(name + (IsFolder(at) ? PathSeparator : QLatin1Char(':')));
            at = at->GetParentEntry();
        }
        path.chop(1);
        path.prepend(PathSeparator);
    }
    if (volume) {
        const int letter = volume->GetDriveLetter();
        const QString drive = (letter >= 0 && letter < 26) ? QString(QChar('A' + letter))
                                                            : QString::number(letter & 0x7FFFFFFF);
        path.prepend(drive + QLatin1Char(':'));
    }
    return path;
}

QString CEntry::GetExtension()
{
    const QString name = GetDisplayName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == name.size() - 1)
        return QString();
    return name.mid(dot + 1);
}

quint64 CEntry::GetClusterCount()
{
    if ((m_attributes & AttrNotClustered) || m_size == 0)
        return 0;
    CVolume* volume = GetVolume();
    if (!volume)
        return 0;
    return ((m_size - 1) / volume->GetClusterSize()) + 1;
}

quint64 CEntry::CountEntries(bool withDeleted, bool withNotPublic, quint64* folders, quint64* files,
                             quint64* streams)
{
    if (folders)
        *folders = 0;
    if (files)
        *files = 0;
    if (streams)
        *streams = 0;
    if (!m_children)
        ReadChildren();
    if (!m_children)
        return 0;
    const bool thisIsFolder = IsFolder(this);
    quint64 total = 0;
    for (CEntry* child : *m_children) {
        const quint32 attributes = child->GetAttributes();
        if ((attributes & AttrDeleted) && !withDeleted)
            continue;
        if ((attributes & AttrNotPublic) && !withNotPublic)
            continue;
        quint64 f = 0, n = 0, s = 0;
        total += child->CountEntries(withDeleted, withNotPublic, &f, &n, &s) + child->GetTotalSize();
        const bool childIsFolder = attributes & AttrDirectory;
        if (folders)
            *folders += f + (childIsFolder ? 1 : 0);
        if (files)
            *files += n + (!childIsFolder && thisIsFolder ? 1 : 0);
        if (streams)
            *streams += s + (!childIsFolder && !thisIsFolder ? 1 : 0);
    }
    return total;
}

bool CEntry::SetName(const QString& name)
{
    if (!(m_attributes & AttrBySignature) || (m_attributes & AttrDirectory))
        return false;
    // Such names come from file contents and end up as file names on recovery.
    const QString safe = name.isEmpty() ? QString() : MakeSafeFileName(name);
    SetRawName(safe.utf16(), 0xFFFF, false);
    return true;
}

void CEntry::ReleaseChildren() { DeleteChildren(true); }

CEntryHandle* CEntry::CreateHandle() { return new CEntryHandle(this); }

CEntryHandle* CEntry::GetHandle()
{
    if (!m_handle)
        m_handle = CreateHandle();
    return m_handle;
}

int CEntry::Compare(CEntry* other)
{
    const bool thisFolder = IsFolder(this);
    const bool otherFolder = IsFolder(other);
    if (thisFolder != otherFolder)
        return thisFolder ? -1 : 1;
    if (other != this) {
        if (HasName() != other->HasName())
            return HasName() ? 1 : -1;
        const int common = qMin(m_nameLength, other->m_nameLength);
        for (int i = 0; i < common; ++i) {
            const quint16 a = NameUnit(i), b = other->NameUnit(i);
            if (a != b)
                return a < b ? -1 : 1;
        }
        if (m_nameLength != other->m_nameLength)
            return m_nameLength < other->m_nameLength ? -1 : 1;
    }
    const qint64 a = qint64(GetId()), b = qint64(other->GetId());
    if (a != b)
        return a < b ? -1 : 1;
    const bool thisDeleted = GetAttributes() & AttrDeleted;
    const bool otherDeleted = other->GetAttributes() & AttrDeleted;
    if (thisDeleted != otherDeleted)
        return thisDeleted ? 1 : -1;
    return 0;
}

bool CEntry::ReadData(quint64 offset, quint32 length, char* buffer, int* error)
{
    return GetHandle()->Read(offset, length, buffer, error);
}

bool CEntry::WriteData(quint64 offset, quint32 length, const char* buffer, int* error)
{
    return GetHandle()->Write(offset, length, buffer, error);
}

// ---- Child list ----

void CEntry::CreateChildList()
{
    delete m_children;
    m_children = new EntryList;
    m_folderCount = 0;
}

void CEntry::ReserveChildren(int count)
{
    if (!m_children)
        CreateChildList();
    if (count > m_children->capacity())
        m_children->reserve(count);
}

void CEntry::AddChild(CEntry* child)
{
    if (!m_children)
        CreateChildList();
    if (IsFolder(child))
        m_children->insert(int(m_folderCount++), child);
    else
        m_children->append(child);
}

void CEntry::AttachChild(CEntry* parent, CEntry* child)
{
    if (!parent || !child || child == reinterpret_cast<CEntry*>(~quintptr(0)))
        return;
    parent->AddChild(child);
    child->m_parent = parent;
}

void CEntry::InsertChildFirst(CEntry* child)
{
    if (!m_children)
        CreateChildList();
    if (IsFolder(child)) {
        m_children->prepend(child);
        ++m_folderCount;
    } else {
        m_children->insert(int(m_folderCount), child);
    }
}

int CEntry::IndexOfChild(CEntry* child) const
{
    return m_children ? m_children->indexOf(child) : -1;
}

CEntry* CEntry::TakeChild(int index)
{
    if (!m_children || index < 0 || index >= m_children->size())
        return nullptr;
    if (quint32(index) < m_folderCount)
        --m_folderCount;
    return m_children->takeAt(index);
}

CEntry* CEntry::RemoveChild(CEntry* child)
{
    if (!child)
        return nullptr;
    return TakeChild(IndexOfChild(child));
}

void CEntry::TakeChildren(CEntry* other)
{
    DeleteChildren(false);
    if (!other)
        return;
    m_children = other->m_children;
    m_folderCount = other->m_folderCount;
    other->m_children = nullptr;
    other->m_folderCount = 0;
    if (m_children)
        for (CEntry* child : *m_children)
            child->m_parent = this;
}

void CEntry::SortChildren()
{
    if (!m_children)
        return;
    const auto less = [](CEntry* a, CEntry* b) { return a->IsLess(b); };
    // A folder read in record order often is in order already: one pass
    // instead of a merge sort's n log n comparisons.
    if (!std::is_sorted(m_children->begin(), m_children->end(), less))
        std::stable_sort(m_children->begin(), m_children->end(), less);
}

// ---- Names ----

quint16 CEntry::NameUnit(int index) const
{
    const char* name = NameBytes();
    if (m_nameWide)
        return quint16(quint8(name[2 * index]) | (quint8(name[2 * index + 1]) << 8));
    return quint8(name[index]);
}

size_t CEntry::NameByteCount() const { return m_nameWide ? 2 * size_t(m_nameLength) : m_nameLength; }

const char* CEntry::NameBytes() const
{
    return NameByteCount() <= sizeof(m_name) ? m_inlineName : m_name;
}

void CEntry::SetNameUnits(const QVector<quint16>& all) { StoreName(all.constData(), all.size()); }

void CEntry::StoreName(const quint16* units, int length)
{
    if (NameByteCount() > sizeof(m_name))
        EntryPool::Release(m_name, NameByteCount());
    m_name = nullptr;
    length = units ? qMin<int>(length, kMaxNameLength) : 0;
    // One pass over all the units, without a branch each: names are stored
    // by the hundred thousand in a listing.
    quint16 high = 0;
    for (int i = 0; i < length; ++i)
        high |= units[i];
    const bool wide = high > 0xFF;
    m_nameWide = wide;
    m_nameLength = quint16(length);
    if (length == 0)
        return;
    // Short names live in the pointer's own bytes.
    const size_t bytes = NameByteCount();
    char* name = bytes <= sizeof(m_name) ? m_inlineName : (m_name = static_cast<char*>(EntryPool::Allocate(bytes)));
    if (wide) {
        for (int i = 0; i < length; ++i) {
            name[2 * i] = char(units[i] & 0xFF);
            name[2 * i + 1] = char(units[i] >> 8);
        }
    } else {
        for (int i = 0; i < length; ++i)
            name[i] = char(units[i]);
    }
}

int CEntry::CompareName(CEntry* other, bool ignoreCase)
{
    if (!other)
        return 1;
    if (other == this)
        return 0;
    if (!HasName() || !other->HasName())
        return HasName() == other->HasName() ? 0 : (HasName() ? 1 : -1);
    const int common = qMin(m_nameLength, other->m_nameLength);
    if (!m_nameWide && !other->m_nameWide) {
        // One byte a unit on both sides: sorting a folder of 100,000 found
        // files spent most of its time fetching the units one by one.
        const auto* a = reinterpret_cast<const quint8*>(NameBytes());
        const auto* b = reinterpret_cast<const quint8*>(other->NameBytes());
        if (!ignoreCase) {
            if (const int c = std::memcmp(a, b, size_t(common)))
                return c < 0 ? -1 : 1;
        } else {
            for (int i = 0; i < common; ++i) {
                const quint16 x = FoldAscii(a[i]), y = FoldAscii(b[i]);
                if (x != y)
                    return x < y ? -1 : 1;
            }
        }
    } else {
        for (int i = 0; i < common; ++i) {
            quint16 a = NameUnit(i), b = other->NameUnit(i);
            if (ignoreCase) {
                a = FoldAscii(a);
                b = FoldAscii(b);
            }
            if (a != b)
                return a < b ? -1 : 1;
        }
    }
    if (m_nameLength == other->m_nameLength)
        return 0;
    return m_nameLength < other->m_nameLength ? -1 : 1;
}

bool CEntry::NameEquals(const ushort* text, unsigned length, bool ignoreCase)
{
    if (!HasName())
        return text == nullptr;
    if (!text || quint16(length) != m_nameLength)
        return false;
    for (int i = 0; i < m_nameLength; ++i) {
        quint16 a = NameUnit(i), b = text[i];
        if (ignoreCase) {
            a = FoldAscii(a);
            b = FoldAscii(b);
        }
        if (a != b)
            return false;
    }
    return true;
}

bool CEntry::HasSameName(CEntry* other, bool ignoreCase)
{
    if (!other)
        return false;
    if (other == this)
        return true;
    if (!HasName())
        return !other->HasName();
    if (GetNameWord() != other->GetNameWord())
        return false;
    for (int i = 0; i < m_nameLength; ++i) {
        quint16 a = NameUnit(i), b = other->NameUnit(i);
        if (ignoreCase) {
            a = FoldAscii(a);
            b = FoldAscii(b);
        }
        if (a != b)
            return false;
    }
    return true;
}

void CEntry::SetNameLatin1(const char* text, unsigned length)
{
    QVector<quint16> units;
    if (text)
        for (unsigned i = 0; i < length && text[i]; ++i)
            units.append(quint8(text[i]));
    SetNameUnits(units);
}

void CEntry::SetRawName(const ushort* text, unsigned length, bool bigEndian)
{
    const int count = int(TextLength(text, qMin(length, kMaxNameLength)));
    if (!bigEndian) {
        StoreName(text, count);
        return;
    }
    QVarLengthArray<quint16, 256> units(count);
    for (int i = 0; i < count; ++i)
        units[i] = quint16((text[i] >> 8) | (text[i] << 8));
    StoreName(units.constData(), count);
}

QString CEntry::GetFileName() { return MakeSafeFileName(GetDisplayName()); }

QString CEntry::MakeSafeFileName(const QString& name)
{
    QString safe = name;
    for (QChar& c : safe)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    if (safe.isEmpty() || safe == QLatin1String("."))
        return QStringLiteral("_");
    if (safe == QLatin1String(".."))
        return QStringLiteral("__");
    return safe;
}

// ---- Fields ----

void CEntry::SetStateFlags(quint32 flags)
{
    if (m_hasTimes)
        m_times[0] = flags;
}

void CEntry::SetTimes(quint32 created, quint32 modified, quint32 accessed)
{
    if (!m_hasTimes)
        return;
    m_times[1] = created;
    m_times[2] = modified;
    m_times[3] = accessed;
}

QDateTime CEntry::TimeAt(int index) const
{
    if (!m_hasTimes || !IsSetTime(m_times[index]))
        return QDateTime();
    return QDateTime::fromSecsSinceEpoch(m_times[index], Qt::LocalTime);
}

CEntry* CEntry::GetParentEntry()
{
    if (m_parent && m_parent->GetKind() == StorageLevelEntry)
        return static_cast<CEntry*>(m_parent);
    return nullptr;
}

CEntryHandle* CEntry::CreateEmptyHandle()
{
    ReleaseCachedHandle();
    CEntryHandle* handle = CreateHandle();
    handle->AddRun(0, 0);
    SetCachedHandle(handle);
    return handle;
}

void CEntry::ReleaseCachedHandle()
{
    if (m_handle && m_handle != reinterpret_cast<CEntryHandle*>(~quintptr(0)))
        delete m_handle;
    m_handle = nullptr;
}

int CEntry::Depth()
{
    int depth = 0;
    for (CEntry* at = GetParentEntry(); at; at = at->GetParentEntry())
        ++depth;
    return depth;
}

// ---- Stream form ----

bool CEntry::SaveToStream(CStateStream* stream)
{
    const bool hasList = m_children != nullptr;
    char record[StreamRecordSize] = {};
    StateBytes::Put(record, StreamRecordSize, 4);
    StateBytes::Put(record + 4, GetTotalSize(), 8);
    StateBytes::Put(record + 12, GetAttributes(), 4);
    StateBytes::Put(record + 16, GetStateFlags(), 4);
    for (int i = 1; i <= 3; ++i)
        StateBytes::Put(record + 16 + 4 * i, GetRawTime(i), 4);
    StateBytes::Put(record + 32, GetId(), 8);
    StateBytes::Put(record + 40, m_nameLength, 2);
    record[42] = hasList ? 1 : 0;
    record[43] = m_handle ? 1 : 0;
    StateBytes::Put(record + 44, hasList ? quint32(m_children->size()) : 0, 4);
    if (!stream->Write(StreamRecordSize, record))
        return false;
    if (m_nameLength) {
        QByteArray units(2 * m_nameLength, '\0');
        for (int i = 0; i < m_nameLength; ++i)
            StateBytes::Put(units.data() + 2 * i, NameUnit(i), 2);
        if (!stream->Write(quint32(units.size()), units.constData()))
            return false;
    }
    if (m_handle && !m_handle->SaveToStream(stream))
        return false;
    if (hasList)
        for (CEntry* child : *m_children)
            if (!child->SaveToStream(stream))
                return false;
    return true;
}

bool CEntry::LoadFromStream(CStateStream* stream, int version)
{
    if (Depth() > MaxLoadDepth)
        return false;
    char record[StreamRecordSize];
    if (!stream->Read(StreamRecordSize, record) || StateBytes::Get(record, 4) != quint64(StreamRecordSize))
        return false;
    const quint8 hasList = quint8(record[42]);
    const quint8 hasHandle = quint8(record[43]);
    if (hasList > 1 || hasHandle > 1)
        return false;
    m_size = StateBytes::Get(record + 4, 8);
    m_attributes = quint32(StateBytes::Get(record + 12, 4));
    m_id = StateBytes::Get(record + 32, 8);
    if (m_hasTimes)
        for (int i = 0; i < 4; ++i)
            m_times[i] = quint32(StateBytes::Get(record + 16 + 4 * i, 4));

    const quint32 nameLength = quint32(StateBytes::Get(record + 40, 2));
    if (nameLength) {
        QByteArray bytes(int(2 * nameLength), '\0');
        if (!stream->Read(quint32(bytes.size()), bytes.data()))
            return false;
        QVector<quint16> units;
        for (quint32 i = 0; i < nameLength; ++i) {
            const quint16 unit = quint16(StateBytes::Get(bytes.constData() + 2 * i, 2));
            if (!unit)
                break;
            units.append(unit);
        }
        SetNameUnits(units);
    } else {
        SetNameUnits(QVector<quint16>());
    }

    if (hasHandle) {
        ReleaseCachedHandle();
        CEntryHandle* handle = CreateHandle();
        SetCachedHandle(handle);
        if (!handle->LoadFromStream(stream, version))
            return false;
    }

    if (hasList) {
        DeleteChildren(true);
        CreateChildList();
        CVolume* volume = GetVolume();
        const quint32 count = quint32(StateBytes::Get(record + 44, 4));
        // The count only bounds the loop: every child must really be in the stream.
        for (quint32 i = 0; i < count; ++i) {
            CEntry* child = volume ? volume->CreateEntry(this) : nullptr;
            if (!child)
                return false;
            RemoveChild(child);
            child->m_parent = this;
            if (!child->LoadFromStream(stream, version)) {
                delete child;
                return false;
            }
            if (IsFolder(child) && quint32(m_children->size()) > m_folderCount) {
                delete child;
                return false;
            }
            AddChild(child);
        }
    }
    return true;
}

bool CEntry::ByteRunsAsClusters(QVector<quint64>* starts, QVector<quint64>* counts)
{
    constexpr quint64 kGap = ~quint64(0);
    CVolume* volume = GetVolume();
    CEntryHandle* handle = GetCachedHandle();
    if (!volume || !handle)
        return false;
    QVector<quint64> byteStarts, byteLengths;
    handle->GetByteRuns(&byteStarts, &byteLengths);
    if (byteStarts.size() != byteLengths.size())
        return false;
    const bool clustered = !(GetAttributes() & AttrNotClustered);
    const quint64 unit = clustered ? volume->GetClusterSize() : volume->GetSectorSize();
    for (int i = 0; i < byteStarts.size(); ++i) {
        if (byteLengths[i] == 0 || unit == 0)
            return false;
        quint64 start = byteStarts[i];
        if (start != kGap) {
            start /= volume->GetSectorSize();
            if (clustered)
                start = volume->SectorToCluster(start);
        }
        starts->append(start);
        counts->append((byteLengths[i] - 1) / unit + 1);
    }
    return true;
}

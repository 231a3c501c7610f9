// Entries from MFT records: names, times, sizes and first clusters from the
// attributes of a record and its extension records, and the children of a
// folder from the nodes of its $I30 index.

#include "CVolumeNTFS.h"

#include "CEntryHandleNTFS.h"
#include "CEntryNTFS.h"
#include "Core/cKernelRoot.h"
#include "KernelEvents.h"
#include "NtfsRecordReader.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsAttribute.h"
#include "Structures/NtfsBootSector.h"
#include "Structures/NtfsFileName.h"
#include "Structures/NtfsFileRecord.h"
#include "Structures/NtfsIndexRecord.h"
#include "Structures/NtfsRunList.h"

#include <vector>

namespace H = NtfsRecordHeader;
namespace F = NtfsFileNameField;
namespace I = NtfsIndexField;

namespace {

const quint32 kStateShortName = 0x1;
const quint32 kStateBadTimes = 0x2;
const quint32 kStateLowParent = 0x200;
const quint32 kStateClusterOutside = 0x8;
const quint32 kListEntryMin = 26;
const quint32 kListEntryMax = 546;
const quint32 kResidentListEntryMax = 281;

size_t RecordLimit(const char* record, quint32 size)
{
    return qMin<size_t>(ByteReader(record, size).LE32(H::Allocated), size);
}

bool StartsWithDollar(CEntry* entry) { return entry->GetDisplayName().startsWith(QLatin1Char('$')); }

// The start of the first pair (of the first non-sparse one unless firstOnly); -1 for none.
qint64 FirstDataCluster(const char* record, size_t limit, size_t at, const NtfsAttributeHeader& a, bool firstOnly)
{
    const size_t length = qMin<size_t>(a.length, limit - at);
    if (a.pairsOffset >= length)
        return -1;
    const NtfsDecodedRuns runs =
        NTFS_DecodeRunList(reinterpret_cast<const quint8*>(record) + at + a.pairsOffset, length - a.pairsOffset);
    for (int i = 0; i < runs.starts.size() && (i == 0 || !firstOnly); ++i)
        if (runs.starts[i] != CEntryHandle::SparseStart)
            return qint64(runs.starts[i]);
    return -1;
}

} // namespace

// ---- Filling an entry ----

bool CVolumeNTFS::CollectExtensionRecords(const char* record, qint64 number, QVector<qint64>* extensions)
{
    const quint32 size = m_boot.fileRecordSize;
    const size_t listAt = NTFS_FindAttributeByType(record, RecordLimit(record, size), NtfsAttributeList, 0);
    CEntryHandleNTFS list(this, GetClusterByteShift());
    if (!listAt || !LoadAttributeValue(record, listAt, &list))
        return false;
    const bool resident = list.IsResident();
    const quint32 longest = resident ? kResidentListEntryMax : kListEntryMax;
    const qint64 listLength = list.GetAttributeDataSize();
    qint64 nameRecord = -1;
    int names = 0;
    for (qint64 at = 0; at + kListEntryMin <= listLength;) {
        char head[32] = {};
        int error = 0;
        if (!list.ReadStream(quint64(at), sizeof(head), head, &error) || error) {
            if (m_root)
                m_root->SendInternalEvent(QStringLiteral("MFT rec #%1 attr.list reading err %2.").arg(number).arg(error));
            return false;
        }
        const ByteReader r(head, sizeof(head));
        const quint32 type = r.LE32(0);
        const quint32 length = r.LE16(4);
        if (length < kListEntryMin || length > longest || length % 8 || at + length > listLength) {
            SendDebug(DebugNtfsStructure2, QStringLiteral("MFT rec #%1 attr.list err.").arg(number));
            return false;
        }
        if (type > NtfsIndexAllocation)
            break;
        const qint64 holder = qint64(r.LE64(16) & 0xFFFFFFFFFFFFull);
        const bool unnamed = r.U8(6) == 0;
        if (type == NtfsFileNameAttribute && unnamed && names < 2 && holder != nameRecord) {
            extensions->append(holder);
            nameRecord = holder;
            ++names;
        } else if ((type == NtfsData && unnamed) || type == NtfsIndexAllocation) {
            extensions->append(holder);
            break;
        }
        at += length;
    }
    return true;
}

bool CVolumeNTFS::FillEntryFromRecord(CEntryNTFS* entry, bool strict)
{
    if (!entry || entry->GetRecordNumber() < 0)
        return false;
    const qint64 number = entry->GetRecordNumber();
    QByteArray record(int(m_boot.fileRecordSize), '\0');
    quint16 bitmap = 0, flags = 0;
    if (!ReadCheckedRecord(number, record.data(), strict, &bitmap, &flags)) {
        if (!(flags & NtfsCheckUnreadable))
            SendMessage(QStringLiteral("MFT record #%1 is damaged (check flags 0x%2)").arg(number).arg(flags, 4, 16,
                                                                                                  QLatin1Char('0')));
        return false;
    }
    const bool notInUse = flags & NtfsCheckNotInUse;
    QVector<qint64> extensions;
    if (bitmap & NtfsTypeBit(NtfsAttributeList))
        CollectExtensionRecords(record.constData(), number, &extensions);
    if (!ApplyRecordAttributes(record.constData(), entry))
        return false;
    if (ByteReader(record).LE16(H::Flags) & H::Directory)
        entry->SetAttributes(entry->GetAttributes() | AttrDirectory);
    bool result = true;
    QByteArray extension(record.size(), '\0');
    for (qint64 other : extensions) {
        if (other == number)
            continue;
        quint16 otherBitmap = 0, otherFlags = 0;
        result = ReadCheckedRecord(other, extension.data(), strict, &otherBitmap, &otherFlags)
                 && ApplyRecordAttributes(extension.constData(), entry);
    }
    if (notInUse)
        entry->SetAttributes(entry->GetAttributes() | AttrDeleted);
    return result;
}

bool CVolumeNTFS::ApplyRecordAttributes(const char* record, CEntryNTFS* entry)
{
    const quint32 size = m_boot.fileRecordSize;
    if (!record || !entry)
        return false;
    const size_t limit = RecordLimit(record, size);
    auto valueOf = [&](size_t at, NtfsAttributeHeader* a) {
        NTFS_ReadAttributeHeader(record, limit, at, a);
        return record + at + a->valueOffset;
    };
    NtfsAttributeHeader a;
    const size_t standard = NTFS_FindAttributeByType(record, limit, NtfsStandardInformation, 0);
    if (standard && NTFS_IsSoundResident(record, limit, standard))
        ApplyStandardInformation(valueOf(standard, &a), a.valueLength, entry);
    for (size_t at = NTFS_FindAttributeByType(record, limit, NtfsFileNameAttribute, 0); at;) {
        const char* value = valueOf(at, &a);
        if (a.length < 24)
            break;
        if (a.nameLength == 0 && NTFS_IsSoundResident(record, limit, at))
            ApplyFileName(value, a.valueLength, entry);
        at = NTFS_FindAttributeByType(record, limit, NtfsFileNameAttribute, at + a.length);
    }

    const bool folder = entry->GetAttributes() & AttrDirectory;
    const quint32 type = folder ? NtfsIndexAllocation : NtfsData;
    const size_t at = folder ? NTFS_FindAttribute(record, limit, type, kNtfsIndexName, 4, 0xFFFF)
                             : NTFS_FindAttribute(record, limit, type, nullptr, 0, 0xFFFF);
    if (!at || !NTFS_ReadAttributeHeader(record, limit, at, &a))
        return true;
    if (!folder && !a.nonResident) {
        entry->SetSize(a.valueLength);
        entry->SetAttributes((entry->GetAttributes() | AttrResident) & ~quint32(AttrCompressed));
        entry->SetFirstCluster(-1);
        return true;
    }
    if (!a.nonResident || a.lowestVcn != 0)
        return true;
    if (!folder) {
        entry->SetSize(quint64(a.dataSize));
        const quint32 attributes = entry->GetAttributes() & ~quint32(AttrCompressed);
        entry->SetAttributes(a.compressionUnit && (a.flags & NtfsAttributeCompressed) ? attributes | AttrCompressed
                                                                                  : attributes);
    }
    const qint64 first = FirstDataCluster(record, limit, at, a, !folder);
    if (!folder && first >= 0 && quint64(first) > m_lastCluster) {
        entry->SetStateFlags(entry->GetStateFlags() | kStateClusterOutside);
        entry->SetFirstCluster(-1);
    } else {
        entry->SetFirstCluster(first);
    }
    return true;
}

bool CVolumeNTFS::ApplyStandardInformation(const char* value, quint32 length, CEntryNTFS* entry)
{
    if (!value || !entry)
        return false;
    // A short value reads as zeros where it ends.
    const ByteReader r(value, length);
    entry->SetTimes(NTFS_TimeToUnix(r.LE64(0)), NTFS_TimeToUnix(r.LE64(8)), NTFS_TimeToUnix(r.LE64(24)));
    entry->SetAttributes(r.LE16(32) | (entry->GetAttributes() & 0xFFEF));
    return true;
}

bool CVolumeNTFS::ApplyFileName(const char* value, quint32 length, CEntryNTFS* entry)
{
    if (!value || !entry || length <= F::FixedSize)
        return false;
    const ByteReader r(value, length);
    const int units = qMin<int>(r.U8(F::NameLength), int(length - F::FixedSize) / 2);
    if (units == 0)
        return false;
    const quint8 nameSpace = r.U8(F::Namespace);
    if (nameSpace == NtfsDos) {
        if (entry->HasName())
            return false;
        entry->SetStateFlags(entry->GetStateFlags() | kStateShortName);
    } else if (nameSpace == NtfsPosix || nameSpace == NtfsWin32 || nameSpace == NtfsWin32AndDos) {
        entry->SetStateFlags(entry->GetStateFlags() & ~kStateShortName);
        quint32 attributes = entry->GetAttributes() | r.LE16(F::Attributes);
        if (r.LE32(F::Attributes) & F::DirectoryAttribute)
            attributes |= AttrDirectory;
        entry->SetAttributes(attributes);
        entry->SetSize((attributes & AttrDirectory) ? 0 : r.LE64(F::DataSize));
    } else {
        return false;
    }
    // units fit the value (checked above): read without a bound check each.
    ushort name[255];
    const auto* text = reinterpret_cast<const quint8*>(value) + F::Name;
    for (int i = 0; i < units; ++i)
        name[i] = ushort(text[2 * i] | (text[2 * i + 1] << 8));
    entry->SetRawName(name, unsigned(units), false);
    auto keep = [&](int index, size_t field) {
        const quint32 own = entry->GetRawTime(index);
        return own ? own : NTFS_TimeToUnix(r.LE64(field));
    };
    entry->SetTimes(keep(1, F::Created), keep(2, F::Modified), keep(3, F::Accessed));
    entry->SetParentReference(r.LE64(F::Parent));
    return true;
}

// ---- Folder indexes ----

bool CVolumeNTFS::AddChildFromIndexEntry(const char* key, quint16 keyLength, quint64 reference, CEntryNTFS* parent)
{
    if (!key || !parent || keyLength <= F::FixedSize)
        return false;
    if (quint8(key[F::Namespace]) == NtfsDos)
        return false;
    const qint64 record = qint64(reference & 0xFFFFFFFFFFFFull);
    // A name that points at another folder, or at an older use of this
    // folder's record, is stale: it does not belong here.
    const quint64 named = ByteReader(key, keyLength).LE64(F::Parent);
    if (qint64(named & 0xFFFFFFFFFFFFull) != parent->GetRecordNumber()
        || (parent->GetSequenceNumber() && quint16(named >> 48) && quint16(named >> 48) != parent->GetSequenceNumber()))
        return false;
    CEntryNTFS* child = parent->CreateChildEntry(this, nullptr, record, nullptr, 0, 0, 0);
    if (!ApplyFileName(key, keyLength, child)) {
        delete child;
        return false;
    }
    if (child->GetAttributes() & AttrDirectory) {
        // A folder that is its own ancestor would make the tree endless.
        for (CEntry* at = parent; at; at = at->GetParentEntry()) {
            if (qint64(at->GetId()) != record)
                continue;
            SendMessage(QStringLiteral("MFT record #%1: folder #%2 is its own ancestor").arg(record).arg(parent->GetId()));
            if (m_lostAndFound && m_lostAndFound != parent) {
                child->SetAttributes(child->GetAttributes() & ~quint32(AttrDirectory));
                CEntry::AttachChild(m_lostAndFound, child);
            } else {
                delete child;
            }
            return false;
        }
    }
    CEntry::AttachChild(parent, child);
    quint32 attributes = child->GetAttributes();
    if (record < 12 || (record >= 24 && record <= 26))
        attributes |= AttrHidden | AttrSystem;
    if (record == 5 || (record <= 15 && StartsWithDollar(child)))
        attributes |= AttrNotPublic;
    child->SetAttributes(attributes);
    return true;
}

bool CVolumeNTFS::ReadIndexRecord(CEntryHandleNTFS* allocation, char* buffer, quint32 indexRecordSize, quint64 vcn,
                                  int mode)
{
    if (!allocation || !buffer || indexRecordSize == 0)
        return false;
    // Below a cluster an index VCN counts 512-byte blocks, else clusters.
    const int unitShift = indexRecordSize < GetClusterSize() ? 9 : GetClusterByteShift();
    if (vcn >> (63 - unitShift))
        return false;
    const quint64 offset = vcn << unitShift;
    int error = 0;
    if (!allocation->ReadStream(offset, indexRecordSize, buffer, &error) || error) {
        SendDebug(DebugNtfsStructure3,
                  QStringLiteral("MFT INDX(sVCN=%1) reading error(%2).").arg(offset >> m_sectorShift).arg(error));
        return false;
    }
    if (mode == 0)
        return true;
    const ByteReader r(buffer, indexRecordSize);
    if (r.LE32(I::NodeHeader + I::Allocated) + quint64(I::NodeHeader) != indexRecordSize
        || !NTFS_VerifyRecordFixups(buffer, indexRecordSize, kNtfsIndexSignature))
        return false;
    NTFS_ApplyFixups(buffer, indexRecordSize, r.LE16(H::UsaOffset), r.LE16(H::UsaCount));
    return mode == 1 || NTFS_CheckIndexRecord(buffer, indexRecordSize, vcn);
}

bool CVolumeNTFS::WalkIndexEntries(const char* node, size_t limit, size_t first, bool hasChildren,
                                   CEntryHandleNTFS* allocation, quint32 indexRecordSize, CEntryNTFS* parent,
                                   int* count, int depth, NtfsIndexWalk* walk)
{
    for (size_t at = first; at < limit;) {
        NtfsIndexEntry entry;
        if (!NTFS_ReadIndexEntry(node, limit, at, &entry))
            return false;
        if (hasChildren && (entry.flags & NtfsEntryHasChild)) {
            if (!allocation || indexRecordSize == 0
                || !ReadIndexNodeAt(allocation, entry.childVcn, indexRecordSize, parent, count, depth + 1, walk))
                return false;
        }
        if (entry.flags & NtfsEntryLast)
            return true;
        if (entry.RecordNumber() != 5
            && AddChildFromIndexEntry(node + entry.keyOffset, entry.keyLength, entry.reference, parent) && count)
            ++*count;
        at += entry.length;
    }
    return false;
}

bool CVolumeNTFS::ReadIndexNode(CEntryHandleNTFS* allocation, quint64 vcn, quint32 indexRecordSize,
                                CEntryNTFS* parent, int* count)
{
    NtfsIndexWalk walk;
    return ReadIndexNodeAt(allocation, vcn, indexRecordSize, parent, count, 0, &walk);
}

bool CVolumeNTFS::ReadIndexNodeAt(CEntryHandleNTFS* allocation, quint64 vcn, quint32 indexRecordSize,
                                  CEntryNTFS* parent, int* count, int depth, NtfsIndexWalk* walk)
{
    if (!allocation || !parent || indexRecordSize < 32 || allocation->GetAttributeDataSize() < qint64(indexRecordSize))
        return false;
    // A node met twice, or a tree deeper than any real one, is a loop in a damaged index.
    if (depth > MaxIndexDepth || walk->visited.contains(vcn)) {
        SendMessage(QStringLiteral("MFT INDX(VCN=%1): the index of folder #%2 loops").arg(vcn).arg(parent->GetId()));
        return false;
    }
    walk->visited.insert(vcn);
    if (walk->buffers.size() <= depth)
        walk->buffers.resize(depth + 1);
    QByteArray& buffer = walk->buffers[depth];
    buffer.resize(int(indexRecordSize));
    if (!ReadIndexRecord(allocation, buffer.data(), indexRecordSize, vcn, 1))
        return false;
    const ByteReader r(buffer.constData(), size_t(buffer.size()));
    const size_t limit = qMin<size_t>(I::NodeHeader + quint64(r.LE32(I::NodeHeader + I::BytesInUse)), indexRecordSize);
    const size_t first = I::NodeHeader + r.LE32(I::NodeHeader + I::EntriesOffset);
    const bool hasChildren = r.U8(I::NodeHeader + I::NodeFlags) & I::HasChildren;
    return WalkIndexEntries(buffer.constData(), limit, first, hasChildren, allocation, indexRecordSize, parent, count,
                            depth, walk);
}

// ---- Entries from a record reader ----

bool CVolumeNTFS::ApplyDataAttribute(NtfsAttributeInfo* attribute, CEntryNTFS* entry)
{
    if (!attribute || !entry || attribute->Type() != NtfsData || (entry->GetAttributes() & AttrDirectory))
        return false;
    const quint32 attributes = entry->GetAttributes() & ~quint32(AttrCompressed);
    CEntryHandleNTFS* handle = attribute->handle.get();
    if (!attribute->NonResident()) {
        entry->SetSize(handle ? quint64(handle->GetAttributeDataSize()) : 0);
        entry->SetAttributes(attributes | AttrResident);
        entry->SetFirstCluster(-1);
        return true;
    }
    if (attribute->LowestVcn() != 0 || !handle)
        return false;
    entry->SetSize(quint64(handle->GetAttributeDataSize()));
    entry->SetAttributes(handle->GetCompressionUnit() ? attributes | AttrCompressed : attributes);
    qint64 first = -1, length = 0;
    if (handle->GetFirstCluster(&first, &length) && first > 0) {
        entry->SetFirstCluster(first);
    } else {
        entry->SetStateFlags(entry->GetStateFlags() | kStateClusterOutside);
        entry->SetFirstCluster(-1);
    }
    return true;
}

void CVolumeNTFS::AddStreamChildren(CEntryNTFS* file, NtfsRecordReader* reader)
{
    if (!file || !reader)
        return;
    if (!file->IsChildListRead())
        file->CreateChildList();
    for (const auto& owned : reader->attributes) {
        NtfsAttributeInfo* a = owned.get();
        if (a->Type() > NtfsData)
            break;
        if (a->Type() != NtfsData || a->name.isEmpty() || a->LowestVcn() != 0 || !a->handle)
            continue;
        CEntryHandleNTFS* handle = a->handle.get();
        quint32 attributes = (file->GetAttributes() | AttrNamedStream) & ~quint32(AttrResident | AttrCompressed);
        if (handle->IsResident() && !handle->GetResidentValue().isEmpty())
            attributes |= AttrResident;
        if (handle->GetCompressionUnit())
            attributes |= AttrCompressed;
        if (a->Flags() & 0x4000)
            attributes |= AttrEncrypted;
        // A stream keeps the file's record number: its data lives in that record.
        CEntryNTFS* child = file->CreateChildEntry(this, nullptr, file->GetRecordNumber(), a->name.constData(),
                                                   a->name.size(), handle->GetAttributeDataSize(), attributes);
        child->SetTimes(file->GetRawTime(1), file->GetRawTime(2), file->GetRawTime(3));
        child->SetParentReference(file->GetParentReference());
        ApplyDataAttribute(a, child);
        CEntry::AttachChild(file, child);
    }
}

bool CVolumeNTFS::FillEntryFromReader(CEntryNTFS* entry, NtfsRecordReader* reader)
{
    if (!entry || !reader || reader->attributes.empty())
        return false;
    auto valueOf = [](NtfsAttributeInfo* a) -> const QByteArray& { return a->handle->GetResidentValue(); };
    if (reader->longName)
        ApplyFileName(valueOf(reader->longName).constData(), quint32(valueOf(reader->longName).size()), entry);
    if (!entry->HasName() && reader->shortName)
        ApplyFileName(valueOf(reader->shortName).constData(), quint32(valueOf(reader->shortName).size()), entry);
    if (reader->standardInformation) {
        const quint32 named = entry->GetAttributes();
        const QByteArray& value = valueOf(reader->standardInformation);
        if (!ApplyStandardInformation(value.constData(), quint32(value.size()), entry) || !entry->GetRawTime(1)) {
            entry->SetStateFlags(entry->GetStateFlags() | kStateBadTimes);
            entry->SetAttributes(named);
        }
    }
    quint32 attributes = entry->GetAttributes();
    if (reader->checkFlags & NtfsCheckNotInUse)
        attributes |= AttrDeleted;
    if (reader->RecordFlags() & H::Directory)
        attributes |= AttrDirectory;
    entry->SetAttributes(attributes);
    if (!entry->HasName()) {
        entry->SetStateFlags(entry->GetStateFlags() | kStateShortName);
        return false;
    }
    if ((entry->GetParentReference() & 0xFFFFFFFFFFFFull) < 5)
        entry->SetStateFlags(entry->GetStateFlags() | kStateLowParent);
    if (reader->indexRoot) {
        entry->SetAttributes(entry->GetAttributes() | AttrDirectory);
        if (reader->data)
            entry->SetStateFlags(entry->GetStateFlags() | kStateBadTimes);
    }
    const qint64 record = entry->GetRecordNumber();
    if (record == 5 || (record >= 0 && record <= 15 && StartsWithDollar(entry)))
        entry->SetAttributes(entry->GetAttributes() | AttrNotPublic);
    if (entry->GetAttributes() & AttrDirectory) {
        qint64 first = -1, length = 0;
        if (reader->indexAllocation && reader->indexAllocation->handle)
            reader->indexAllocation->handle->GetFirstCluster(&first, &length);
        entry->SetFirstCluster(length > 0 ? first : -1);
        return true;
    }
    if (reader->data)
        ApplyDataAttribute(reader->data, entry);
    AddStreamChildren(entry, reader);
    return true;
}

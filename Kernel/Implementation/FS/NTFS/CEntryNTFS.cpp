/*
 * Serves one NTFS file, folder or stream on demand: its data handle, children, counts, disk
 * position and saved state. Data reads go through GetHandle, which loads the entry's record,
 * caches the loaded handle and falls back to an empty one when loading fails. ReadChildren fills
 * the child list, from the index for a folder and from the named streams for a file. Counting,
 * name lookup and merging work on lists that have already been read and do not trigger a read.
 * Compare puts folders first, an order on which lookup and merging depend.
 */
#include "CEntryNTFS.h"

#include "CEntryHandleNTFS.h"
#include "CVolumeNTFS.h"
#include "Core/CStateStream.h"
#include "KernelHelpers.h"
#include "NtfsRecordReader.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsAttribute.h"
#include "Structures/NtfsFileRecord.h"
#include "Structures/NtfsIndexRecord.h"

namespace I = NtfsIndexField;

namespace {

// GetClusterRuns, GetSectorRuns and ReadChildren accept ids up to this limit, while
// ReadEntryRecord stops at the lower one below. A file with id 0x78000000 therefore passes the
// test in ReadChildren and fails in ReadEntryRecord.
const qint64 kLastRecord = 0x7FFFFFFF;
const qint64 kLastReadableRecord = 0x77FFFFFF;
const qint64 kLostAndFound = -5;
const quint16 kStateFormat = 0x8F01;
const int kOldStateVersion = 90;
const quint32 kFromUsnJournal = 0x2000000;
const quint32 kFromLogFile = 0x4000000;
// An index entry with a one-unit name: header, fixed file-name fields, the unit.
const quint64 kSmallestKey = 16 + 66 + 2;
// Caps the child slots reserved from the index size, so a huge or wrong size on disk cannot ask
// for unlimited memory. An index of 1 MiB reserves 1048576 / 84 = 12483 slots; the cap of 4194304
// takes over at about 336 MiB.
const quint64 kMostReserved = 1 << 22;
const quint8 kIndexBlockShift = 16;

} // namespace

// The record number is stored as the unsigned id of the base class, and GetRecordNumber casts it
// back, so a negative number such as -5 survives the round trip.
CEntryNTFS::CEntryNTFS(CVolumeNTFS* volume, CEntry* parent, qint64 record, const ushort* name, int nameLength,
                       quint64 size, quint32 attributes)
    : CEntry(quint64(record), volume, parent, nullptr, size, attributes, 0, false)
{
    // Most entries get their name from an index key afterwards.
    if (name && nameLength > 0)
        SetRawName(name, unsigned(nameLength), false);
}

CEntryNTFS::~CEntryNTFS() = default;

CEntryNTFS* CEntryNTFS::CreateChildEntry(CVolumeNTFS* volume, CEntry* parent, qint64 record, const ushort* name,
                                         int nameLength, quint64 size, quint32 attributes)
{
    return new CEntryNTFS(volume, parent, record, name, nameLength, size, attributes);
}

// Null when the entry's volume is of another class. ReadStreamChildren and ReadRootNode use the
// result untested, so they may only be reached after ReadChildren has checked it.
CVolumeNTFS* CEntryNTFS::NtfsVolume() { return dynamic_cast<CVolumeNTFS*>(GetVolume()); }

CEntryHandle* CEntryNTFS::CreateHandle() { return new CEntryHandleNTFS(this); }

// Loads the runs into a temporary handle and leaves the cached one alone. On false the two output
// vectors have not been touched, unlike in GetSectorRuns, which clears them first.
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
    // The kind of entry decides which attribute is mapped: the index blocks of a folder, the $DATA
    // attribute named like this entry for a stream, the unnamed $DATA for a file. A stream without
    // a name fails here, since it could not be told from the file's main data.
    if (GetAttributes() & AttrDirectory)
        loaded = volume->LoadAttributeFromRecord(buffer.constData(), record, bitmap, NtfsIndexAllocation,
                                                 kNtfsIndexName, 4, &handle, true);
    else if (GetAttributes() & AttrNamedStream)
        loaded = HasName()
                 && volume->LoadStreamFromRecord(buffer.constData(), record, bitmap, NtfsData, this, &handle, true);
    else
        loaded = volume->LoadAttributeFromRecord(buffer.constData(), record, bitmap, NtfsData, nullptr, 0, &handle,
                                                 true);
    // A resident value lies inside the file record and has no clusters of its own to report.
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
    // Goes through the cached handle, so a resident value mapped by LoadHandle can also be
    // reported here, where GetClusterRuns refuses it.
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
    // These entries have no record to load from, so they get a handle with one zero-length run. It
    // is cached, and later calls return it at the top of the method.
    if (!volume || (GetAttributes() & (AttrVirtual | AttrBySignature))) {
        CEntryHandle* handle = CreateHandle();
        handle->AddRun(0, 0);
        SetCachedHandle(handle);
        return handle;
    }
    const qint64 record = GetRecordNumber();
    auto* parent = dynamic_cast<CEntryNTFS*>(GetParentEntry());
    // Children of the folder with id -5 and ids outside the MFT get an empty handle without any
    // record being read.
    if ((parent && parent->GetRecordNumber() == kLostAndFound) || record < 0 || record >= volume->GetMftRecordCount())
        return CreateEmptyHandle();
    if (CEntryHandle* handle = LoadHandle(volume))
        return handle;
    // LoadHandle may have cached a handle before it failed, so that one has to go before the empty
    // handle is made.
    ReleaseHandle();
    return CreateEmptyHandle();
}

CEntryHandle* CEntryNTFS::LoadHandle(CVolumeNTFS* volume)
{
    const qint64 record = GetRecordNumber();
    const bool folder = GetAttributes() & AttrDirectory;
    // Only the first metadata folders have an index stream worth reading as data.
    if (folder && record > 4)
        return nullptr;
    NtfsRecordReader reader(volume);
    unsigned error = 0;
    if (!ReadEntryRecord(&reader, false, &error))
        return nullptr;
    const bool named = GetAttributes() & AttrNamedStream;
    NtfsAttributeInfo* attribute =
        folder ? reader.indexAllocation : (named ? reader.FindAttribute(NtfsData, this) : reader.data);
    if (!attribute || !attribute->handle)
        return nullptr;
    // The reader is local and its attributes go with it, so ownership of the handle is taken out
    // of it and passed to the entry's cache.
    if (attribute->NonResident()) {
        CEntryHandleNTFS* handle = attribute->handle.release();
        SetCachedHandle(handle);
        return handle;
    }
    // A resident value is read from the record's sectors, so an edit there shows.
    auto* handle = new CEntryHandleNTFS(volume, volume->GetClusterByteShift());
    // From here the cache owns the handle. When the mapping fails it must not be deleted here; the
    // null result makes GetHandle release it.
    SetCachedHandle(handle);
    if (!handle->MapResidentValue(volume, record, NtfsData, named ? this : nullptr))
        return nullptr;
    return handle;
}

void CEntryNTFS::ReleaseHandle() { ReleaseCachedHandle(); }

// An id out of range returns false without setting *error, so callers start it at 0 and go by the
// result.
bool CEntryNTFS::ReadEntryRecord(NtfsRecordReader* reader, bool strict, unsigned* error)
{
    const qint64 record = GetRecordNumber();
    if (!reader || record < 0 || record > kLastReadableRecord)
        return false;
    return reader->ReadRecord(record, strict, false, error);
}

bool CEntryNTFS::ReadData(quint64 offset, quint32 length, char* buffer, int* error)
{
    // A record that could not be loaded does not show up as null, because GetHandle then supplies
    // an empty handle. The cast fails for a handle of another class, and the read returns false
    // with *error untouched.
    auto* handle = dynamic_cast<CEntryHandleNTFS*>(GetHandle());
    if (!handle)
        return false;
    // Compression needs clusters of at most 4 KiB; larger ones hold raw data.
    if (handle->GetCompressionUnit() && handle->GetUnitShift() <= 12 && handle->GetResidentValue().isEmpty())
        return handle->ReadCompressed(offset, length, buffer, error);
    return handle->ReadStream(offset, length, buffer, error);
}

bool CEntryNTFS::ReadChildren()
{
    if (IsChildListRead())
        return true;
    // Streams, virtual entries and entries found by signature that are not folders have no
    // children to look for, which counts as success and not as a failed read.
    const bool folder = GetAttributes() & AttrDirectory;
    if (!folder && (GetAttributes() & (AttrNamedStream | AttrVirtual | AttrBySignature)))
        return true;
    CVolumeNTFS* volume = NtfsVolume();
    const qint64 record = GetRecordNumber();
    if (!volume || record < 0 || record > kLastRecord || (GetAttributes() & AttrVolume))
        return false;
    // Folders of a scanned volume have their lists already; the rest read
    // their indexes.
    if (!folder)
        return ReadStreamChildren();
    CreateChildList();
    QByteArray buffer(int(volume->GetFileRecordSize()), '\0');
    quint16 bitmap = 0, flags = 0;
    if (!volume->ReadCheckedRecord(record, buffer.data(), true, &bitmap, &flags))
        return false;
    m_sequence = ByteReader(buffer).LE16(NtfsRecordHeader::SequenceNumber);
    CEntryHandleNTFS root(volume, volume->GetClusterByteShift());
    // Both sizes are tested because the value is held padded to a multiple of 8: a 12-byte index
    // root occupies 16 bytes, passes the first test and fails the second.
    if (!volume->LoadAttributeFromRecord(buffer.constData(), record, bitmap, NtfsIndexRoot, kNtfsIndexName, 4, &root,
                                         true)
        || root.GetResidentValue().size() < 16 || root.GetAttributeDataSize() < 16)
        return false;
    // Cutting off the padding makes the size passed to the index walk the real end of the data.
    const QByteArray value = root.GetResidentValue().left(int(root.GetAttributeDataSize()));

    CEntryHandleNTFS allocation(volume, volume->GetClusterByteShift());
    // Index nodes are met in tree order, which mostly follows the disk: a
    // 64 KiB block serves several nodes with one read.
    allocation.SetBlockShift(qMax<quint8>(volume->GetClusterByteShift(), kIndexBlockShift));
    CEntryHandleNTFS indexBitmap(volume, volume->GetClusterByteShift());
    quint32 indexRecordSize = 0;
    // A small folder fits in its index root and has neither attribute. If one of the two cannot be
    // loaded, indexRecordSize stays 0 and the walk gets no allocation, so only the root's own
    // entries can be read.
    if (volume->LoadAttributeFromRecord(buffer.constData(), record, bitmap, NtfsIndexAllocation, kNtfsIndexName, 4,
                                        &allocation, true)
        && volume->LoadAttributeFromRecord(buffer.constData(), record, bitmap, NtfsBitmap, kNtfsIndexName, 4,
                                           &indexBitmap, true)) {
        indexRecordSize = LE32(value, I::RootRecordSize);
        // The size comes from disk and steers the walk through the index blocks. A bad one fails
        // the whole read; it does not fall back to the root alone.
        if (!IsPowerOfTwoIn(indexRecordSize, 10, 16))
            return false;
        // Room for as many keys as the blocks could hold, so a big list is never copied as it
        // grows; the room a large list does not use is never touched.
        ReserveChildren(int(qMin<quint64>(quint64(allocation.GetAttributeDataSize()) / kSmallestKey, kMostReserved)));
    }
    return ReadRootNode(value, indexRecordSize, indexRecordSize ? &allocation : nullptr);
}

// A file's children are its named $DATA streams.
bool CEntryNTFS::ReadStreamChildren()
{
    CreateChildList();
    NtfsRecordReader reader(NtfsVolume());
    unsigned error = 0;
    if (!ReadEntryRecord(&reader, false, &error))
        return false;
    // The volume turns the named $DATA attributes held by the reader into children of this entry,
    // so the reader has to stay alive until this call returns.
    NtfsVolume()->AddStreamChildren(this, &reader);
    return true;
}

bool CEntryNTFS::ReadRootNode(const QByteArray& value, quint32 indexRecordSize, CEntryHandleNTFS* allocation)
{
    const ByteReader r(value);
    // The stored entries offset counts from the node header, not from the start of the value. With
    // the header at 16 and a stored offset of 16, the first entry is at byte 32.
    const size_t first = I::RootNodeHeader + r.LE32(I::RootNodeHeader + I::EntriesOffset);
    const bool hasChildren = r.U8(I::RootNodeHeader + I::NodeFlags) & I::HasChildren;
    NtfsIndexWalk walk;
    int count = 0;
    return NtfsVolume()->WalkIndexEntries(value.constData(), size_t(value.size()), first, hasChildren, allocation,
                                          indexRecordSize, this, &count, 0, &walk);
}

// ---- Order, counts, merging ----

int CEntryNTFS::Compare(CEntry* other)
{
    if (!other)
        return -1;
    // The entry that has the property sorts first. Folders must stay the first criterion:
    // FindChildByName and MergeDuplicateChildren both stop at the first child that is not a
    // folder.
    auto differ = [](bool a, bool b) { return a == b ? 0 : (a ? -1 : 1); };
    const quint32 mine = GetAttributes(), theirs = other->GetAttributes();
    if (int c = differ(mine & AttrDirectory, theirs & AttrDirectory))
        return c;
    if (int c = differ(mine & AttrVirtual, theirs & AttrVirtual))
        return c;
    if (int c = CompareName(other, false))
        return c < 0 ? -1 : 1;
    // Ids are compared as signed numbers, so the negative ids of virtual folders come before
    // record 0; unsigned they would come last.
    const qint64 a = qint64(GetId()), b = qint64(other->GetId());
    if (a != b)
        return a < b ? -1 : 1;
    // Among entries with equal name and id, live ones come first, then those whose list is read,
    // then those with more children. MergeDuplicateChildren thus tends to meet a filled folder
    // before its empty repeats.
    if (int c = differ(!(mine & AttrDeleted), !(theirs & AttrDeleted)))
        return c;
    if (int c = differ(IsChildListRead(), other->IsChildListRead()))
        return c;
    if (IsChildListRead() && GetChildCount() != other->GetChildCount())
        return GetChildCount() > other->GetChildCount() ? -1 : 1;
    return 0;
}

quint64 CEntryNTFS::CountEntries(bool deleted, bool notPublic, quint64* folders, quint64* files, quint64* streams)
{
    // Any output may be left out (the scan job wants no streams, a remount
    // none at all): those counts go to a scratch counter.
    quint64 unusedFolders = 0, unusedFiles = 0, unusedStreams = 0;
    if (!folders)
        folders = &unusedFolders;
    if (!files)
        files = &unusedFiles;
    if (!streams)
        streams = &unusedStreams;
    *folders = 0;
    *files = 0;
    // An unread list counts as nothing. *streams keeps the caller's value here, while the other
    // two counts are already 0.
    if (!IsChildListRead())
        return 0;
    const bool folder = GetAttributes() & AttrDirectory;
    quint64 bytes = 0;
    if (!folder) {
        // A file's children are its streams; the caller's stream count goes on.
        *streams += quint64(GetChildCount());
        for (int i = 0; i < GetChildCount(); ++i)
            bytes += static_cast<CEntry*>(GetChild(i))->GetTotalSize();
        return bytes;
    }
    *streams = 0;
    for (int i = 0; i < GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(GetChild(i));
        const quint32 attributes = child->GetAttributes();
        // A skipped child takes its whole subtree with it, so live entries below a deleted folder
        // are not counted either.
        if ((!deleted && (attributes & AttrDeleted)) || (!notPublic && (attributes & AttrNotPublic)))
            continue;
        // Each child counts into its own stream counter: a folder starts its own at 0.
        quint64 childFolders = 0, childFiles = 0, childStreams = 0;
        quint64 childBytes = 0;
        // The recursion returns only what lies below the child; the child itself is added
        // afterwards. A file of 100 bytes with one 20-byte stream returns 20 and one stream, and
        // this folder then adds one file, one stream and 120 bytes.
        if (auto* ntfs = dynamic_cast<CEntryNTFS*>(child))
            childBytes = ntfs->CountEntries(deleted, notPublic, &childFolders, &childFiles, &childStreams);
        *streams += childStreams;
        *folders += childFolders + ((attributes & AttrDirectory) ? 1 : 0);
        *files += childFiles + ((attributes & AttrDirectory) ? 0 : 1);
        bytes += childBytes + child->GetTotalSize();
    }
    return bytes;
}

CEntry* CEntryNTFS::FindChildByName(const QString& name, quint32 required, quint32 excluded)
{
    // The list is not read on demand, so a folder whose children were not read finds nothing.
    if (name.isEmpty() || !IsChildListRead())
        return nullptr;
    for (int i = 0; i < GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(GetChild(i));
        const quint32 attributes = child->GetAttributes();
        // Folders come first: past them no folder can match.
        if ((required & AttrDirectory) && !(attributes & AttrDirectory))
            return nullptr;
        // All required bits must be set, but a single excluded bit rules the child out. With
        // required 0 and excluded 0 the name alone decides.
        if ((attributes & required) == required && !(attributes & excluded)
            && child->NameEquals(name.utf16(), unsigned(name.size()), false))
            return child;
    }
    return nullptr;
}

void CEntryNTFS::MergeDuplicateChildren()
{
    if (!IsChildListRead())
        return;
    // Sorting brings folders to the front and equal ones next to each other, so comparing each
    // child with the last kept one is enough.
    SortChildren();
    CEntry* kept = nullptr;
    for (int i = 0; i < GetChildCount();) {
        auto* child = static_cast<CEntry*>(GetChild(i));
        const quint32 attributes = child->GetAttributes();
        if (!(attributes & AttrDirectory))
            break;
        // A folder with children is kept whatever its origin, and stays even if the merge below
        // empties it.
        if (child->IsChildListRead() && child->GetChildCount() > 0) {
            if (auto* ntfs = dynamic_cast<CEntryNTFS*>(child))
                ntfs->MergeDuplicateChildren();
            kept = child;
            ++i;
            continue;
        }
        // Attributes must match in full, so an empty folder from the log is no repeat of one that
        // carries other flags.
        const bool repeats = kept && kept->GetId() == child->GetId() && kept->GetAttributes() == attributes
                             && kept->HasSameName(child, false);
        // An empty folder from the USN journal goes even without a twin; one from the log file
        // goes only when it repeats the last kept folder.
        if ((attributes & kFromUsnJournal) || ((attributes & kFromLogFile) && repeats)) {
            // TakeChild detaches the entry, which is then deleted here. The index stays put
            // because the next child moves into the freed place, and kept still points to an entry
            // in the list.
            delete TakeChild(i);
            continue;
        }
        kept = child;
        ++i;
    }
}

// ---- Layout and saved state ----

QByteArray CEntryNTFS::QueryLayout(const QByteArray& request)
{
    CVolumeNTFS* volume = NtfsVolume();
    if (!request.isEmpty() || !volume || (GetAttributes() & kFromUsnJournal))
        return QByteArray();
    const quint32 sectorSize = volume->GetSectorSize();
    // Stays -1 when no place on the volume is known, and is sent that way in the reply.
    qint64 position = -1;
    if (!(GetAttributes() & kFromLogFile)) {
        const qint64 record = GetRecordNumber();
        // Outside the log file case the stored position is a volume sector number and wins over
        // the MFT calculation.
        if (m_recordPosition >= 0) {
            position = m_recordPosition * qint64(sectorSize);
        } else if (record >= 0 && record < volume->GetMftRecordCount() && volume->GetMftData()) {
            // With 1024-byte records and 512-byte sectors, record 100 starts at sector 200 of the
            // MFT stream, which is then translated to a volume sector through the MFT's runs.
            const quint64 sector = quint64(record) * volume->GetFileRecordSize() / sectorSize;
            const qint64 at = volume->GetMftData()->TranslatePosition(sector);
            position = at < 0 ? -1 : at * qint64(sectorSize);
        }
    } else if (m_recordPosition != 0 && m_recordPosition != -1 && volume->GetLogFileData()
               && volume->GetLogPageSize()) {
        // For entries from the log file the same field packs a page number in its upper half and
        // an offset within that page in its lower half. In virtual entries the upper half is
        // itself the position.
        const quint64 page = quint64(m_recordPosition) >> 32, inPage = quint64(m_recordPosition) & 0xFFFFFFFF;
        if (GetAttributes() & AttrVirtual) {
            position = qint64(page);
        } else {
            // Pages are counted from two pages into the log. With 4096-byte pages, page 3 and
            // offset 128 give 4096 * 5 + 128 = 20608, which is sector 40 of the log and 128 bytes
            // into it. The remainder is added back after the translation.
            const quint64 d = quint64(volume->GetLogPageSize()) * (page + 2) + inPage;
            const qint64 at = volume->GetLogFileData()->TranslatePosition(d / sectorSize);
            position = at < 0 ? -1 : at * qint64(sectorSize) + qint64(d % sectorSize);
        }
    }
    // The fields are packed without gaps, 4 + 8 + 8 + 8 + 4 = 32 bytes, so the 64-bit ones are not
    // aligned and a plain struct would not match.
    QByteArray reply(32, '\0');
    ByteWriter w(reply.data(), size_t(reply.size()));
    w.PutLE32(0, 3);
    w.PutLE64(4, 1);
    w.PutLE64(12, quint64(position));
    w.PutLE64(20, volume->GetFileRecordSize());
    w.PutLE32(28, 4);
    return reply;
}

bool CEntryNTFS::SaveToStream(CStateStream* stream)
{
    if (!CEntry::SaveToStream(stream))
        return false;
    // Four fields of 2 + 8 + 8 + 8 bytes follow the base class's state. LoadFromStream relies on
    // this order and on the record position being last.
    char block[26];
    ByteWriter w(block, sizeof(block));
    w.PutLE16(0, kStateFormat);
    w.PutLE64(2, quint64(m_firstCluster));
    w.PutLE64(10, m_parentReference);
    w.PutLE64(18, quint64(m_recordPosition));
    return stream->Write(sizeof(block), block);
}

bool CEntryNTFS::LoadFromStream(CStateStream* stream, int version)
{
    if (!CEntry::LoadFromStream(stream, version))
        return false;
    char block[26] = {};
    // Reads only the part that every form shares. Asking for all 26 bytes at once would eat into
    // the data that follows an older, shorter block.
    if (!stream->Read(18, block))
        return false;
    const ByteReader r(block, sizeof(block));
    const quint16 format = r.LE16(0);
    // Forms without this field leave it at -1, which makes QueryLayout work the position out from
    // the MFT.
    m_recordPosition = -1;
    // The 16-bit value is widened with its sign, so 0xFFFF becomes -1, the value a new entry
    // starts with.
    if (version == kOldStateVersion) {
        // That form kept only a 16-bit first cluster in its first field.
        m_firstCluster = qint64(qint16(r.LE16(2)));
        m_parentReference = r.LE64(10);
        return true;
    }
    m_firstCluster = qint64(r.LE64(2));
    m_parentReference = r.LE64(10);
    // A lower format number means the block ended after the parent reference; the last 8 bytes
    // exist from this format on.
    if (format < kStateFormat)
        return true;
    if (!stream->Read(8, block + 18))
        return false;
    m_recordPosition = qint64(r.LE64(18));
    return true;
}

/*
 * Keeps files found by a scan as packed byte records, one buffer per type folder, and turns a
 * record into an entry with its own read handle the first time that child is asked for. Append
 * packs a record, ReadRecord parses and checks it, and the copying, counting and child-making code
 * all goes through that parser. One read-write lock guards the records, their index and the
 * entries made. The root folder uses the ordinary child list of CEntry instead. Write calls on
 * folders, files and handles are refused.
 */
#include "CTemplateFolder.h"

#include "CDevice.h"
#include "CVolume.h"
#include "Core/CStateStream.h"
#include "Scan/FileTypes.h"

#include <QReadLocker>
#include <QWriteLocker>

namespace {

// Only a record's start has to fit in these 30 bits; the last record may run past that limit.
const quint32 kOffsetMask = 0x3FFFFFFF;
const quint32 kHasRuns = 1u << 30;
const quint32 kHasName = 1u << 31;
// BytesFor gives 8 for this value, so the marker survives packing and reads back as all ones.
const quint64 kNoPosition = ~quint64(0);
// A built name longer than this is cut.
const int kLongestBuiltName = 122;

// As few bytes as hold the value (none for 0).
int BytesFor(quint64 value)
{
    int bytes = 0;
    // The limit of 8 also prevents a shift by 64 bits, which is undefined. The value 0x1234 gives
    // 2.
    while (bytes < 8 && (value >> (8 * bytes)) != 0)
        ++bytes;
    return bytes;
}

void AppendLittle(QByteArray* out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out->append(char((value >> (8 * i)) & 0xFF));
}

bool RefuseWrite(int* error)
{
    if (error)
        *error = KernelErrorInvalidParameter;
    return false;
}

// The extra unit is the terminating zero, needed because the folder's constructor passes CEntry a
// bare pointer. That pointer is valid only during the base constructor call, as the vector is a
// temporary.
QVector<ushort> Units(const QString& name)
{
    QVector<ushort> units(name.size() + 1, 0);
    for (int i = 0; i < name.size(); ++i)
        units[i] = name.at(i).unicode();
    return units;
}

} // namespace

// ---- CTemplateFolder ----

// Found entries keep state flags but no times: the times block stays unset.

CTemplateFolder::CTemplateFolder(quint64 id, CVolume* volume, CTemplateFolder* parent, const QString& name,
                                 quint32 attributes)
    : CEntry(id, volume, parent, name.isEmpty() ? nullptr : Units(name).constData(), 0, attributes,
             FolderStateFlags, false),
      m_isTypeFolder(parent != nullptr)
{
    // A type folder answers child queries from its records, so it starts without this list.
    if (!m_isTypeFolder)
        CreateChildList();
}

// The folder owns the entries it made, so pointers returned by GetChild die with it. Slots never
// asked for are null, which delete ignores.
CTemplateFolder::~CTemplateFolder() { qDeleteAll(m_files); }

bool CTemplateFolder::Append(quint64 firstSector, quint64 size, const quint64* runs, const QString& name)
{
    QWriteLocker lock(&m_lock);
    // All limits are tested before anything is appended, so a refusal leaves records and index as
    // they were.
    if (quint64(m_records.size()) > kOffsetMask || (runs && runs[0] > 0xFFFF) || name.size() > 0xFFFF)
        return false;
    const quint32 offset = quint32(m_records.size());
    const int startBytes = BytesFor(firstSector);
    const int sizeBytes = BytesFor(size);
    // One header byte plus at most 8 bytes for each of the two numbers.
    char head[17];
    // Sector 2048 and size 5000 need two bytes each, so the header is 0x22 and the record starts
    // with 5 bytes.
    head[0] = char((startBytes << 4) | sizeBytes);
    StateBytes::Put(head + 1, firstSector, startBytes);
    StateBytes::Put(head + 1 + startBytes, size, sizeBytes);
    m_records.append(head, 1 + startBytes + sizeBytes);
    quint32 word = offset;
    if (runs) {
        const quint64 count = runs[0];
        // The inclusive bound covers the count itself as well as the pairs: a count of 2 writes 5
        // values, 40 bytes.
        for (quint64 i = 0; i <= 2 * count; ++i)
            AppendLittle(&m_records, runs[i], 8);
        word |= kHasRuns;
    }
    if (!name.isEmpty()) {
        AppendLittle(&m_records, quint64(name.size()), 2);
        for (QChar c : name)
            AppendLittle(&m_records, c.unicode(), 2);
        word |= kHasName;
    }
    // The position in the index is also the child index. Words are only appended, so offsets
    // ascend, and a record is never empty because it has at least its header byte.
    m_recordIndex.append(word);
    return true;
}

// Parses in place without copying names or runs. The output may be partly filled when the result
// is false, so callers use it only on success.
bool CTemplateFolder::ReadRecord(int index, Record* record) const
{
    if (index < 0 || index >= m_recordIndex.size())
        return false;
    const quint32 word = m_recordIndex.at(index);
    const qint64 offset = word & kOffsetMask;
    // A record stores no length of its own: it ends where the next one starts, or at the end of
    // the buffer for the last one. The flag bits must be masked off the next word too.
    const qint64 end = index + 1 < m_recordIndex.size() ? qint64(m_recordIndex.at(index + 1) & kOffsetMask)
                                                        : qint64(m_records.size());
    const qint64 length = end - offset;
    if (length <= 0 || end > m_records.size())
        return false;
    const char* at = m_records.constData() + offset;
    const quint8 header = quint8(at[0]);
    const int startBytes = header >> 4;
    const int sizeBytes = header & 0x0F;
    // A header of 0x90 or more means a start field wider than 8 bytes, which would not fit a
    // 64-bit value; the size field has the same limit.
    if (header >= 0x90 || sizeBytes > 8 || length < 1 + startBytes + sizeBytes)
        return false;
    qint64 pos = 1;
    record->firstSector = StateBytes::Get(at + pos, startBytes);
    pos += startBytes;
    record->size = StateBytes::Get(at + pos, sizeBytes);
    pos += sizeBytes;
    record->runCount = 0;
    record->runs = nullptr;
    if (word & kHasRuns) {
        if (length - pos < 8)
            return false;
        const quint64 count = StateBytes::Get(at + pos, 8);
        // The count is bounded before it is multiplied, so 16 * count cannot overflow. The
        // subtraction cannot go negative because 8 bytes were just shown to remain.
        if (count > 0xFFFF || quint64(length - pos - 8) < 16 * count)
            return false;
        record->runCount = count;
        record->runs = at + pos + 8;
        pos += 8 + qint64(16 * count);
    }
    record->nameLength = 0;
    record->name = nullptr;
    if (word & kHasName) {
        if (length - pos < 2)
            return false;
        const int units = int(StateBytes::Get(at + pos, 2));
        if (length - pos - 2 < 2 * qint64(units))
            return false;
        record->nameLength = units;
        record->name = at + pos + 2;
        pos += 2 + 2 * qint64(units);
    }
    // Leftover bytes also make the record malformed: the fields must fill it exactly.
    return pos == length;
}

int CTemplateFolder::GetRecordCount() const
{
    QReadLocker lock(&m_lock);
    return m_recordIndex.size();
}

QByteArray CTemplateFolder::GetRecords() const
{
    QReadLocker lock(&m_lock);
    // The returned array shares its data with the folder until one side changes. A later Append
    // therefore leaves the caller's snapshot alone, at the price of copying the buffer if the
    // snapshot is still held.
    return m_records;
}

quint64 CTemplateFolder::GetRecordBytes() const
{
    QReadLocker lock(&m_lock);
    // Capacity counts the spare room the containers have reserved, not just the bytes in use; an
    // index word takes 4 bytes.
    return quint64(m_records.capacity()) + quint64(m_recordIndex.capacity()) * 4;
}

bool CTemplateFolder::GetFoundRecord(int index, FoundRecord* found) const
{
    QReadLocker lock(&m_lock);
    return CopyRecord(index, found);
}

// The caller holds the lock, since the parsed record points into m_records. The result owns its
// data and outlives the lock; on false it is left untouched.
bool CTemplateFolder::CopyRecord(int index, FoundRecord* found) const
{
    Record record;
    if (!ReadRecord(index, &record))
        return false;
    found->firstSector = record.firstSector;
    found->size = record.size;
    found->runs.clear();
    // The leading count is dropped here, so this list differs from the table given to Append: pair
    // i is at 2 * i and 2 * i + 1.
    for (quint64 i = 0; i < 2 * record.runCount; ++i)
        found->runs.append(StateBytes::Get(record.runs + 8 * i, 8));
    found->name.clear();
    for (int i = 0; i < record.nameLength; ++i)
        found->name.append(QChar(ushort(StateBytes::Get(record.name + 2 * i, 2))));
    return true;
}

namespace {

// The data size: the first piece and every further one (saturating).
quint64 TotalSize(quint64 size, quint64 runCount, const char* runs)
{
    quint64 total = size;
    for (quint64 i = 0; i < runCount; ++i) {
        const quint64 piece = StateBytes::Get(runs + 16 * i + 8, 8);
        // The comparison is arranged so that it cannot overflow itself; a sum that would pass the
        // 64-bit maximum stays at the maximum.
        total = piece > ~quint64(0) - total ? ~quint64(0) : total + piece;
    }
    return total;
}

quint64 TotalSize(const CTemplateFolder::FoundRecord& found)
{
    quint64 total = found.size;
    // Odd positions hold the byte lengths, even ones the start sectors.
    for (int i = 1; i < found.runs.size(); i += 2) {
        const quint64 piece = found.runs.at(i);
        total = piece > ~quint64(0) - total ? ~quint64(0) : total + piece;
    }
    return total;
}

} // namespace

int CTemplateFolder::GetChildCount()
{
    return m_isTypeFolder ? GetRecordCount() : CEntry::GetChildCount();
}

// Looks for a made entry under the read lock, builds one with no lock held, then stores it under
// the write lock. Null means a bad index or a malformed record. The folder keeps ownership of the
// result.
cStorage* CTemplateFolder::GetChild(int index)
{
    if (!m_isTypeFolder)
        return CEntry::GetChild(index);
    {
        QReadLocker lock(&m_lock);
        if (index < 0 || index >= m_recordIndex.size())
            return nullptr;
        if (index < m_files.size() && m_files.at(index))
            return m_files.at(index);
    }
    // Made from a copy of the record, without the lock: the scan goes on
    // filing meanwhile.
    FoundRecord record;
    if (!GetFoundRecord(index, &record))
        return nullptr;
    const quint64 total = TotalSize(record);
    // The file takes the folder's id, the catalogue index, which GetInternalProperties later uses
    // to look up the type.
    auto* file = new CTemplateFile(GetId(), GetVolume(), this, total);
    auto* handle = new CFoundEntryHandle(file);
    // Runs count bytes of the device.
    const quint8 shift = handle->GetUnitShift();
    // The shift is read before it is reset, because it is still needed to turn start sectors into
    // bytes. With a shift of 9, sector 2048 becomes byte 1048576; lengths are bytes already.
    handle->SetUnitShift(0);
    if (record.firstSector == kNoPosition) {
        // The marker is no real sector and must not be shifted into an offset, so the file gets
        // one empty run.
        handle->AddRun(0, 0);
    } else {
        // One run per piece, exactly as reported.
        QVector<quint64> starts{record.firstSector << shift}, lengths{record.size};
        starts.reserve(record.runs.size() / 2 + 1);
        lengths.reserve(record.runs.size() / 2 + 1);
        for (int i = 0; i + 1 < record.runs.size(); i += 2) {
            starts.append(record.runs.at(i) << shift);
            lengths.append(record.runs.at(i + 1));
        }
        handle->AddRuns(starts, lengths);
    }
    handle->SetSize(total);
    file->SetCachedHandle(handle);
    if (!record.name.isEmpty())
        file->SetRawName(record.name.utf16(), unsigned(record.name.size()), false);
    QWriteLocker lock(&m_lock);
    // Slots below the index are filled with null, meaning not made yet: asking for child 5 first
    // leaves 0 to 4 null.
    if (m_files.size() <= index)
        m_files.resize(index + 1);
    // Another thread may have made the same entry meanwhile: one entry per
    // record, the first made.
    if (CTemplateFile* made = m_files.at(index)) {
        // No caller has seen this copy yet, so it can be dropped.
        delete file;
        return made;
    }
    m_files[index] = file;
    return file;
}

// Returns total bytes and reports the number of files through the pointer. A type folder is
// counted from its records, without making entries.
quint64 CTemplateFolder::CountEntries(bool withDeleted, bool withNotPublic, quint64* folders, quint64* files,
                                      quint64* streams)
{
    if (folders)
        *folders = 0;
    if (files)
        *files = 0;
    if (streams)
        *streams = 0;
    // Every found entry is deleted.
    if (!withDeleted)
        return 0;
    if (!m_isTypeFolder)
        return CEntry::CountEntries(withDeleted, withNotPublic, folders, files, streams);
    quint64 count = 0, bytes = 0;
    QReadLocker lock(&m_lock);
    for (int i = 0; i < m_recordIndex.size(); ++i) {
        Record record;
        if (!ReadRecord(i, &record)) {
            // One malformed record voids the whole result, including the records already counted.
            if (files)
                *files = 0;
            return 0;
        }
        ++count;
        const quint64 size = TotalSize(record.size, record.runCount, record.runs);
        bytes = size > ~quint64(0) - bytes ? ~quint64(0) : bytes + size;
    }
    if (files)
        *files = count;
    return bytes;
}

QString CTemplateFolder::GetDisplayName()
{
    const QString stored = CEntry::GetDisplayName();
    // The last dot separates the extension, so the description may contain dots. A stored name
    // without one gives an empty result.
    const int dot = stored.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : stored.left(dot);
}

bool CTemplateFolder::GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    // Success with empty lists: a folder occupies no space on the device.
    starts->clear();
    counts->clear();
    return true;
}

bool CTemplateFolder::GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    return GetClusterRuns(starts, counts);
}

bool CTemplateFolder::ReadChildren()
{
    if (!IsChildListRead())
        CreateChildList();
    return true;
}

bool CTemplateFolder::WriteBytes(quint64, quint32, const char*, int* error) { return RefuseWrite(error); }
bool CTemplateFolder::WriteSectors(quint64, quint32, const char*, int* error) { return RefuseWrite(error); }
bool CTemplateFolder::WriteData(quint64, quint32, const char*, int* error) { return RefuseWrite(error); }

// ---- CTemplateFile ----

// Made without a parent entry so that it stays out of the folder's child
// list: the folder keeps its files by record.
CTemplateFile::CTemplateFile(quint64 id, CVolume* volume, CTemplateFolder* folder, quint64 size)
    : CEntry(id, volume, nullptr, nullptr, size, FileAttributes, FileStateFlags, false)
{
    SetParent(folder);
}

// A stored name is returned as it is. Otherwise the name lists start and length of the runs in
// hex: 5000 bytes at 1048576 give Found_100000-1388, then a dot and the extension.
QString CTemplateFile::GetDisplayName()
{
    if (HasName())
        return CEntry::GetDisplayName();
    QVector<quint64> starts, lengths;
    GetHandle()->GetByteRuns(&starts, &lengths);
    QString name = QStringLiteral("Found_");
    for (int i = 0; i < starts.size(); ++i) {
        if (i > 0)
            name += QLatin1Char(',');
        name += QString::number(starts.at(i), 16) + QLatin1Char('-') + QString::number(lengths.at(i), 16);
    }
    // Keeps 119 characters and adds three underscores, 122 in all; the extension comes on top.
    if (name.size() > kLongestBuiltName)
        name = name.left(kLongestBuiltName - 3) + QStringLiteral("___");
    return name + QLatin1Char('.') + GetExtension();
}

QString CTemplateFile::GetExtension()
{
    CEntry* folder = GetParentEntry();
    if (!folder)
        return QString();
    // The qualified call bypasses the folder's own GetDisplayName, which cuts off the very part
    // wanted here.
    const QString stored = folder->CEntry::GetDisplayName();
    const int dot = stored.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : stored.mid(dot + 1);
}

bool CTemplateFile::GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    QVector<quint64> byteStarts, byteLengths;
    GetHandle()->GetByteRuns(&byteStarts, &byteLengths);
    starts->clear();
    counts->clear();
    const quint64 sectorSize = qMax<quint32>(1, GetSectorSize());
    for (int i = 0; i < byteStarts.size(); ++i) {
        starts->append(byteStarts.at(i) / sectorSize);
        // Lengths round up to whole sectors: 5000 bytes at 512 give 4999 / 512 + 1 = 10. Zero is
        // handled apart because subtracting 1 would wrap.
        counts->append(byteLengths.at(i) == 0 ? 0 : (byteLengths.at(i) - 1) / sectorSize + 1);
    }
    return true;
}

bool CTemplateFile::GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    starts->clear();
    counts->clear();
    // These runs are passed on in bytes, whereas GetClusterRuns converts them to sectors.
    GetHandle()->GetByteRuns(starts, counts);
    return true;
}

void CTemplateFile::GetInternalProperties(QStringList* names, QVector<QVariant>* values,
                                          const QVector<int>* parsers)
{
    if (parsers && !parsers->isEmpty()) {
        CEntry::GetInternalProperties(names, values, parsers);
        return;
    }
    // Without a parser list from the caller, the parser of the file's own type is used; an unknown
    // type gives empty lists.
    unsigned parser = 0;
    if (!FileTypes().GetFileTypeInfo(unsigned(GetId()), nullptr, nullptr, nullptr, &parser, nullptr, nullptr)) {
        names->clear();
        values->clear();
        return;
    }
    const QVector<int> own{int(parser)};
    CEntry::GetInternalProperties(names, values, &own);
}

bool CTemplateFile::ReadChildren() { return false; }

bool CTemplateFile::WriteBytes(quint64, quint32, const char*, int* error) { return RefuseWrite(error); }
bool CTemplateFile::WriteSectors(quint64, quint32, const char*, int* error) { return RefuseWrite(error); }
bool CTemplateFile::WriteData(quint64, quint32, const char*, int* error) { return RefuseWrite(error); }

// ---- CFoundEntryHandle ----

CFoundEntryHandle::CFoundEntryHandle(CEntry* file) : CEntryHandle(file)
{
    // Points the base handle at the device instead of the volume. The volume is reached through
    // the entry, so the entry must be set by the base constructor first.
    d->storage = CFoundEntryHandle::GetStorage();
}

CFoundEntryHandle::~CFoundEntryHandle() = default;

cStorage* CFoundEntryHandle::GetStorage()
{
    CVolume* volume = d->entry ? d->entry->GetVolume() : nullptr;
    return volume ? volume->GetDevice() : nullptr;
}

bool CFoundEntryHandle::Write(quint64, quint32, const char*, int* error) { return RefuseWrite(error); }

bool CFoundEntryHandle::ReadWrite(bool read, quint64 offset, quint32 length, char* buffer, int* error)
{
    // A second gate beside Write, so that a write through the combined call is refused as well.
    if (!read)
        return RefuseWrite(error);
    return CEntryHandle::ReadWrite(read, offset, length, buffer, error);
}

void CFoundEntryHandle::Clear() { DropCache(); }

bool CFoundEntryHandle::SaveToStream(CStateStream* stream)
{
    // The bytes after the size stay zero, including the length at offset 9 that LoadFromStream
    // reads, so a handle saved here has nothing to skip behind its header.
    char header[StreamHeaderSize] = {};
    StateBytes::Put(header, GetSize(), 8);
    return stream->Write(StreamHeaderSize, header);
}

bool CFoundEntryHandle::LoadFromStream(CStateStream* stream, int)
{
    char header[StreamHeaderSize];
    if (!stream->Read(StreamHeaderSize, header))
        return false;
    quint32 left = quint32(StateBytes::Get(header + 9, 4));
    char scratch[4096];
    // Reads past the data behind the header so that the stream stands at whatever follows. A
    // length of 10000 is taken as 4096, 4096 and 1808.
    while (left > 0) {
        const quint32 piece = qMin<quint32>(left, sizeof(scratch));
        if (!stream->Read(piece, scratch))
            return false;
        left -= piece;
    }
    return true;
}

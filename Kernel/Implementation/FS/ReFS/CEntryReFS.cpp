/*
 * Lists the folders of a mounted ReFS volume, turns a file's extents into runs and overwrites file
 * data inside those runs. ReadChildren builds the child entries and hangs a cached handle with the
 * runs on those that have extents. GetSectorRuns reads that handle back as byte ranges and checks
 * them against the file's size; GetClusterRuns and WriteData both build on it, so a file whose
 * runs do not add up gets neither cluster runs nor writes. Page reads, cluster translation and the
 * write itself are left to the volume.
 */
#include "CEntryReFS.h"

#include "CVolumeReFS.h"
#include "KernelErrors.h"
#include "KernelEvents.h"
#include "Core/cKernelRoot.h"
#include "Volumes/CEntryHandle.h"

namespace {

// The vector is one unit longer than the name and filled with zeros, so the text ends in a
// terminator.
QVector<ushort> NameUnits(const QString& name)
{
    QVector<ushort> units(name.size() + 1, 0);
    for (int i = 0; i < name.size(); ++i)
        units[i] = name.at(i).unicode();
    return units;
}

} // namespace

// The vector from NameUnits is a temporary that lives until the base constructor returns; its
// pointer must not be kept past that. An empty name is passed as a null pointer.
CEntryReFS::CEntryReFS(quint64 id, CVolumeReFS* volume, CEntry* parent, const QString& name, quint64 size,
                       quint32 attributes)
    : CEntry(id, volume, parent, name.isEmpty() ? nullptr : NameUnits(name).constData(), size, attributes, 0, false),
      m_volume(volume)
{
}

CEntryReFS::~CEntryReFS() = default;

quint32 CEntryReFS::StoredTime(const QDateTime& time)
{
    if (!time.isValid())
        return 0xFFFFFFFF;
    // One second before 1970 gives -1 and is stored as 0xFFFFFFFF, like an invalid time, instead
    // of wrapping to a date far in the future.
    const qint64 seconds = time.toSecsSinceEpoch();
    return seconds < 0 || seconds > 0xFFFFFFFFll ? 0xFFFFFFFF : quint32(seconds);
}

// True also for a file or a folder already read, where there is nothing to do. False means that
// the folder has no table, or that its root page or its rows could not be read.
bool CEntryReFS::ReadChildren()
{
    if (IsChildListRead() || !(GetAttributes() & AttrDirectory))
        return true;
    CreateChildList();
    const ReFSTableRef* ref = nullptr;
    for (const ReFSTableRef& r : m_volume->GetTableRefs())
        if (r.tableId == GetId()) {
            ref = &r;
            break;
        }
    if (!ref)
        return false;
    const bool v3 = m_volume->IsVersion3();
    quint64 address[4];
    // Version 3 table references are translated before the page is read; the zero slots among the
    // four stay zero and are not looked up. Other versions use the addresses as they stand.
    for (int i = 0; i < 4; ++i)
        address[i] = v3 && ref->address[i] ? m_volume->TranslateCluster(ref->address[i]) : ref->address[i];
    QByteArray page(int(ReFS_PageBufferSize(m_volume->ClusterBytes())), '\0');
    int error = 0;
    if (!m_volume->ReadPage(address, &page, &error))
        return false;
    QVector<ReFSDirRow> rows;
    QVector<int> skipped;
    const bool read = v3 ? ReFS_ReadDirectoryV3(page, m_volume, address[0], ref->checksum, nullptr, &rows, &skipped)
                         : ReFS_ReadDirectoryV1(page, m_volume, address[0], ref->checksum, nullptr, &rows, &skipped);
    if (!read)
        return false;
    // A damaged live row costs only itself: the rest of the folder is listed.
    for (const int row : skipped)
        m_volume->Report(QStringLiteral("Skipped damaged row %1 of folder %2").arg(row).arg(GetPath()));
    // The byte size of one run unit, as a shift: the volume's cluster size for version 3,
    // otherwise 1 << 14 = 16384 bytes. It has to match the units in which AddRun is given its
    // extents below.
    const quint8 unitShift = v3 ? quint8(m_volume->GetClusterShift() + m_volume->GetSectorShift()) : 14;
    for (int i = 0; i < rows.size(); ++i) {
        const ReFSDirRow& row = rows.at(i);
        // A row without an id of its own gets one from its place in the list: folder 0x701 and i =
        // 2 give 0x200000701.
        const quint64 id = row.id ? row.id : GetId() | (quint64(i) << 32);
        auto* child = new CEntryReFS(id, m_volume, this, row.name, row.size, row.attributes);
        child->SetTimes(StoredTime(row.times[0]), StoredTime(row.times[2]), StoredTime(row.times[3]));
        // A row without extents gets no handle, and GetSectorRuns then fails for it unless its
        // size is zero.
        if (!row.extents.isEmpty()) {
            auto* handle = new CEntryHandle(m_volume, unitShift);
            for (const ReFSExtent& e : row.extents)
                handle->AddRun(v3 ? m_volume->TranslateCluster(e.volumeUnit) : e.volumeUnit, e.count);
            child->SetCachedHandle(handle);
        }
        // Sent last, when the child already has its times and runs.
        if (cKernelRoot* root = GetRoot())
            root->SendStorageEvent(child, Added, false);
    }
    return true;
}

// Both lists are in bytes, whatever the name suggests: GetClusterRuns divides them by its unit and
// WriteData adds byte offsets to them. An empty file succeeds with empty lists. Callers must go by
// the result, since the lists can stay filled when the size check fails.
bool CEntryReFS::GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    starts->clear();
    counts->clear();
    if (GetTotalSize() == 0)
        return true;
    CEntryHandle* handle = GetCachedHandle();
    if (!handle || handle->GetRunCount() == 0)
        return false;
    handle->GetByteRuns(starts, counts);
    if (starts->size() != counts->size()) {
        starts->clear();
        counts->clear();
        return false;
    }
    if (starts->isEmpty())
        return false;
    // Finds the run in which the file's size ends; that run may exceed it by less than a cluster.
    // With 4096-byte clusters and a size of 10000, runs of 8192 and 4096 leave 1808 after the
    // first and 2288 to spare in the second, which passes. A second run of 8192 would leave 6384
    // to spare and fail, as do runs that end before the size.
    quint64 remaining = GetTotalSize();
    for (int i = 0; i < counts->size(); ++i) {
        const quint64 length = counts->at(i);
        if (length < remaining) {
            remaining -= length;
            continue;
        }
        return length - remaining < m_volume->GetClusterSize();
    }
    return false;
}

bool CEntryReFS::GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    starts->clear();
    counts->clear();
    QVector<quint64> byteStarts, byteLengths;
    if (!GetSectorRuns(&byteStarts, &byteLengths) || byteStarts.size() != byteLengths.size())
        return false;
    // Entries with this attribute are counted in sectors, others in clusters. A run that does not
    // start and end on a whole unit fails the call, with the earlier runs already in the lists.
    const quint64 unit = (GetAttributes() & 0x20000000) ? m_volume->GetSectorSize() : m_volume->GetClusterSize();
    if (unit == 0)
        return false;
    for (int i = 0; i < byteStarts.size(); ++i) {
        if (byteStarts.at(i) % unit || byteLengths.at(i) % unit)
            return false;
        starts->append(byteStarts.at(i) / unit);
        counts->append(byteLengths.at(i) / unit);
    }
    return true;
}

// Returns false every time, so a caller can report the reason and leave in one statement.
bool CEntryReFS::Refuse(const QString& why, int* error)
{
    m_volume->RefuseWrite(QStringLiteral("to %1").arg(GetPath()), why, error);
    return false;
}

// WriteData tests these same conditions one by one, to give each its own reason; a condition added
// here belongs there too.
bool CEntryReFS::IsWritable()
{
    return CEntry::IsWritable() && !(GetAttributes() & IntegrityStream) && m_volume->CanWriteFileData();
}

// Straight to the clusters of the file's runs: the file keeps its size, its
// runs and every byte of metadata, so nothing copy-on-write has to move.
bool CEntryReFS::WriteData(quint64 offset, quint32 length, const char* buffer, int* error)
{
    // Gives the code below a valid pointer to write through when the caller passes none.
    int scratch = 0;
    if (!error)
        error = &scratch;
    *error = 0;
    const quint32 attributes = GetAttributes();
    if (attributes & AttrDeleted)
        return Refuse(QStringLiteral("it is deleted, and its clusters may belong to another file now"), error);
    if (attributes & (AttrDirectory | AttrNotPublic))
        return Refuse(QStringLiteral("ReFS metadata is copy-on-write and checksummed, so it is never changed in "
                                     "place; only the data of a file without an integrity stream is written"),
                      error);
    if (attributes & IntegrityStream)
        return Refuse(QStringLiteral("the file has an integrity stream, whose checksums would no longer match its "
                                     "data"),
                      error);
    // The base class is asked directly: this class's own IsWritable also covers the integrity
    // stream and the volume, which have their own answers here.
    if (!CEntry::IsWritable())
        return Refuse(QStringLiteral("the file is read-only"), error);
    if (!m_volume->CanWriteFileData()) {
        *error = ErrorWriteProtect;
        return false;
    }
    if (length == 0)
        return true;
    const quint64 size = GetTotalSize();
    // Compared by subtraction, so that offset + length cannot overflow. With a size of 10000 and
    // offset 9000, a length of 1000 passes and 1001 is refused; nothing is ever cut short to fit.
    if (offset >= size || length > size - offset) {
        *error = ErrorHandleEof;
        return false;
    }
    QVector<quint64> starts, lengths;
    if (!GetSectorRuns(&starts, &lengths))
        return Refuse(QStringLiteral("its runs do not account for its size"), error);
    // position is the file offset at which the current run starts. With runs of 8192 and 4096
    // bytes, 500 bytes at offset 8000 become 192 bytes at 8000 into the first run and 308 at the
    // start of the second.
    quint64 position = 0;
    quint64 at = offset;
    quint32 left = length;
    for (int i = 0; i < starts.size() && left > 0; ++i) {
        const quint64 runEnd = position + lengths.at(i);
        if (runEnd > at) {
            // left bounds the minimum, so the cast to 32 bits loses nothing.
            const quint32 part = quint32(qMin<quint64>(runEnd - at, left));
            if (!m_volume->WriteFileData(starts.at(i) + (at - position), part, buffer, error))
                return false;
            buffer += part;
            at += part;
            left -= part;
        }
        position = runEnd;
    }
    return left == 0;
}

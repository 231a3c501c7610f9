/*
 * Keeps where an NTFS attribute's bytes lie and reads, translates, saves and wipes them through
 * that. A handle holds cluster runs, a resident value copied into memory, or a resident value
 * located as byte ranges inside its file record; the resident flag and the held bytes together
 * decide which way a read goes. The base class keeps the runs and the allocated size, and the data
 * size, cluster count, compression unit and initialized size kept here have to move in step with
 * them. Compressed reads decode one unit at a time through a context built on first use from a
 * copy of the runs, which Clear and DropCache discard. Slack wiping walks the same runs, whole
 * unit by whole unit where the attribute is compressed.
 */
#include "CEntryHandleNTFS.h"

#include "CEntry.h"
#include "CStorageBase.h"
#include "CVolume.h"
#include "CVolumeNTFS.h"
#include "Core/CStateStream.h"
#include "Core/cKernelRoot.h"
#include "KernelEvents.h"
#include "KernelHelpers.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsAttribute.h"
#include "Structures/NtfsCompression.h"
#include "Structures/NtfsFileRecord.h"
#include "Structures/NtfsRunList.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Tag and length that open this class's part of a saved state; LoadFromStream refuses a block in
// which either differs.
const quint8 kStateTag = 0xC0;
const quint32 kStateLength = 24;
// A resident value lives in one record; a saved one longer than this is damage.
const quint64 kMaxResident = 64 * 1024;
// Step of the backwards scan in FindLastSetBit, so a large bitmap is never held in memory whole.
const quint64 kBitmapBlock = 2 * 1024 * 1024;
// Largest unit handled: 16 clusters of 4096 bytes. Both unit buffers of a context have this size.
const quint32 kMaxUnitBytes = 64 * 1024;

// Falls back to 9, a 512-byte unit, when there is no entry or the entry has no volume.
quint8 ClusterShiftOf(CEntry* entry)
{
    CVolume* volume = entry ? entry->GetVolume() : nullptr;
    return volume ? quint8(GetLog2(volume->GetClusterSize())) : 9;
}

} // namespace

// The runs of a compressed attribute in VCN order and the one unit held.
struct CEntryHandleNTFS::CompressionContext {
    // A stretch of the attribute: vcn is its first cluster within the attribute, lcn its first
    // cluster on the volume.
    struct Run {
        qint64 vcn;
        qint64 length;
        qint64 lcn; // -1 sparse
    };
    std::vector<Run> runs;
    // Sum of all run lengths, sparse ones included; ReadCompressed takes it as the end of what can
    // be read.
    qint64 clusters = 0;
    quint32 unitClusters = 0;
    quint32 unitBytes = 0;
    // The unit whose plain bytes are in buffer, or -1 when buffer can't be used, as after a failed
    // load.
    qint64 heldUnit = -1;
    std::vector<char> buffer;
    // The unit as stored on disk, before decompression. It is as large as buffer because the two
    // are swapped for units stored as is.
    std::vector<char> raw;
};

CEntryHandleNTFS::CEntryHandleNTFS(cStorage* volume, quint8 unitShift) : CEntryHandle(volume, unitShift) {}

CEntryHandleNTFS::CEntryHandleNTFS(CEntry* entry) : CEntryHandle(entry)
{
    SetUnitShift(ClusterShiftOf(entry));
}

CEntryHandleNTFS::CEntryHandleNTFS(CEntryHandleNTFS* other)
    : CEntryHandle(other ? other->GetStorage() : nullptr, other ? other->GetUnitShift() : 0)
{
    if (!other)
        return;
    // The base version takes over the runs alone. The cluster count is then copied as it stands,
    // where this class's own AppendRuns would add to it. The decompression context stays with the
    // other handle; this one builds its own when a compressed read needs it.
    CEntryHandle::AppendRuns(other);
    m_clusterCount = other->m_clusterCount;
    m_dataSize = other->m_dataSize;
    m_flags = other->m_flags;
    m_compressionUnit = other->m_compressionUnit;
    m_initializedSize = other->m_initializedSize;
}

// Defined here and not in the class, since destroying the context needs the complete
// CompressionContext, a type that is known in this file alone.
CEntryHandleNTFS::~CEntryHandleNTFS() = default;

void CEntryHandleNTFS::Clear()
{
    CEntryHandle::Clear();
    m_dataSize = 0;
    m_clusterCount = 0;
    m_flags = 0;
    m_compressionUnit = 0;
    m_initializedSize = -1;
    m_resident.clear();
    m_context.reset();
}

// Discards the decoded unit along with the copied runs, so the next compressed read builds both
// again from the current runs.
void CEntryHandleNTFS::DropCache()
{
    m_context.reset();
    CEntryHandle::DropCache();
}

// Writes the base state, then a 25-byte block: tag at 0, length at 1, data size at 5, cluster
// count at 13, flags at 21, compression unit at 23, and at 24 whether resident bytes follow.
// LoadFromStream reads the same offsets, so both must change together.
bool CEntryHandleNTFS::SaveToStream(CStateStream* stream)
{
    if (!CEntryHandle::SaveToStream(stream))
        return false;
    char block[kStateLength + 1];
    ByteWriter w(block, sizeof(block));
    w.PutU8(0, kStateTag);
    w.PutLE32(1, kStateLength);
    w.PutLE64(5, quint64(m_dataSize));
    w.PutLE64(13, quint64(m_clusterCount));
    w.PutLE16(21, m_flags);
    w.PutU8(23, m_compressionUnit);
    const bool withValue = GetSize() > 0 && !m_resident.isEmpty();
    w.PutU8(24, withValue ? 1 : 0);
    if (!stream->Write(sizeof(block), block))
        return false;
    if (!withValue)
        return true;
    // The value's length is not stored, as the reader takes it from GetSize(). Padding or cutting
    // to exactly that size keeps the stream in step.
    QByteArray value = m_resident.leftJustified(int(GetSize()), '\0', true);
    return stream->Write(quint32(value.size()), value.constData());
}

bool CEntryHandleNTFS::LoadFromStream(CStateStream* stream, int version)
{
    // Has to come first: the base state precedes this block in the stream, and the size checked
    // below for a resident value belongs to the base.
    if (!CEntryHandle::LoadFromStream(stream, version))
        return false;
    char block[kStateLength + 1];
    if (!stream->Read(sizeof(block), block))
        return false;
    const ByteReader r(block, sizeof(block));
    if (r.U8(0) != kStateTag || r.LE32(1) != kStateLength)
        return false;
    m_dataSize = qint64(r.LE64(5));
    m_clusterCount = qint64(r.LE64(13));
    m_flags = r.LE16(21);
    m_compressionUnit = r.U8(23);
    m_resident.clear();
    if (r.U8(24) != 1)
        return true;
    // Checked before the buffer is allocated, so a damaged size can't ask for a huge block or
    // overflow the cast to int.
    if (GetSize() > kMaxResident)
        return false;
    QByteArray value(int(GetSize()), '\0');
    if (!stream->Read(quint32(value.size()), value.data()))
        return false;
    m_resident = value;
    return true;
}

// Decodes one run list and appends it to the runs already held, so the parts of a split attribute
// can be added one after another in VCN order. Runs decoded before an error are kept and counted
// even though the result is Damaged, and pairs receives their number in that case too.
CEntryHandleNTFS::PairsResult CEntryHandleNTFS::SetMappingPairs(const quint8* bytes, size_t limit, int* pairs)
{
    const NtfsDecodedRuns runs = NTFS_DecodeRunList(bytes, limit);
    if (pairs)
        *pairs = runs.starts.size();
    AddRuns(runs.starts, runs.lengths);
    m_clusterCount += qint64(runs.clusters);
    if (runs.error != NtfsRunListError::None)
        return PairsResult::Damaged;
    return runs.starts.isEmpty() ? PairsResult::Empty : PairsResult::Taken;
}

// Holds a copy of the value in memory, and is refused while the handle has runs. The allocated
// size is the length rounded up to 8 and the rest is zeroed: 13 bytes give a size of 16, a data
// size of 13 and 3 zero bytes. A zero length or null bytes leave an empty resident value, which
// still counts as success.
bool CEntryHandleNTFS::SetResidentData(quint32 length, const char* bytes)
{
    if (GetRunBytes())
        return false;
    m_resident.clear();
    SetSize(0);
    m_dataSize = 0;
    if (length && bytes) {
        const int padded = int((quint64(length) + 7) & ~quint64(7));
        m_resident = QByteArray(padded, Qt::Uninitialized);
        std::memcpy(m_resident.data(), bytes, length);
        std::memset(m_resident.data() + length, 0, size_t(padded) - length);
        m_dataSize = length;
        SetSize(quint64(padded));
    }
    m_flags |= ResidentFlag;
    m_clusterCount = 0;
    return true;
}

// Locates a resident value on the volume instead of copying it: the handle ends up with byte runs
// that point into the file record. ReadStream then goes to the volume, because the resident flag
// is set but no bytes are held in memory.
bool CEntryHandleNTFS::MapResidentValue(CVolumeNTFS* volume, qint64 record, quint32 type, CEntry* entry)
{
    if (!volume || type > 0x100)
        return false;
    const quint32 size = volume->GetFileRecordSize();
    QByteArray buffer(int(size), '\0');
    quint16 bitmap = 0, flags = 0;
    QVector<quint64> recordStarts, recordLengths;
    if (!volume->GetRecordByteRuns(record, buffer.data(), &bitmap, &flags, &recordStarts, &recordLengths))
        return false;
    const quint16 torn = NtfsCheckAllocated | NtfsCheckUpdateSequence | NtfsCheckTorn;
    // The record is given up for its flags only when all three bits are set; one or two of them
    // alone don't stop it.
    if (!(bitmap & NtfsTypeBit(type)) || (flags & torn) == torn)
        return false;
    // The record's own count of used bytes may be damaged, so it is capped at the record size
    // before anything searches up to it.
    const size_t inUse = qMin<size_t>(ByteReader(buffer).LE32(NtfsRecordHeader::BytesInUse), size);
    size_t at = 0;
    if (entry) {
        const QString name = entry->GetDisplayName();
        // The name's length travels in one byte, hence the cap at 255. Without an entry the search
        // below passes no name and a length of 0.
        at = NTFS_FindAttribute(buffer.constData(), inUse, type, name.utf16(), quint8(qMin(name.size(), 255)), 0xFFFF,
                                true);
    } else {
        at = NTFS_FindAttribute(buffer.constData(), inUse, type, nullptr, 0, 0xFFFF);
    }
    NtfsAttributeHeader a;
    if (!at || !NTFS_IsSoundResident(buffer.constData(), inUse, at)
        || !NTFS_ReadAttributeHeader(buffer.constData(), inUse, at, &a))
        return false;
    QVector<quint64> positions, lengths;
    // Fixed-up bytes don't all lie where they seem to: NTFS moves the last two bytes of each
    // stride into the update sequence array near the record's start. With a 512-byte stride, a
    // value in bytes 500 to 519 is stored in three pieces: 500 to 509, two bytes in the array, and
    // 512 to 519.
    if (!NTFS_MapRecordBytes(buffer.constData(), size, &positions, &lengths))
        return false;
    // Fixed-up record bytes [from, to) as volume byte ranges.
    const quint64 from = at + a.valueOffset, to = from + a.valueLength;
    // A stored record position as a volume byte, with the bytes left in its run.
    auto locate = [&](quint64 stored, quint64* left) {
        // The record itself may lie in several runs on the volume. The variable run is the number
        // of record bytes before run r, so the difference is the place inside that run.
        for (int r = 0, run = 0; r < recordStarts.size(); run += int(recordLengths[r]), ++r) {
            if (stored < quint64(run) + recordLengths[r]) {
                *left = quint64(run) + recordLengths[r] - stored;
                return recordStarts[r] + (stored - quint64(run));
            }
        }
        *left = 0;
        return quint64(0);
    };
    QVector<quint64> starts, counts;
    quint64 fixed = 0;
    for (int i = 0; i < positions.size() && fixed < to; ++i) {
        const quint64 pieceEnd = fixed + lengths[i];
        for (quint64 b = qMax(fixed, from); b < qMin(pieceEnd, to);) {
            quint64 left = 0;
            const quint64 volumeAt = locate(positions[i] + (b - fixed), &left);
            // The position lies beyond the record's runs, so the value can't be located in full
            // and nothing is taken.
            if (!left)
                return false;
            // A piece ends at whichever comes first: the end of the record's run on the volume, of
            // the mapped stretch, or of the value.
            const quint64 piece = qMin(left, qMin(pieceEnd, to) - b);
            // Pieces that touch on the volume are joined, so an unbroken value gives a single run.
            if (!starts.isEmpty() && starts.last() + counts.last() == volumeAt)
                counts.last() += piece;
            else {
                starts.append(volumeAt);
                counts.append(piece);
            }
            b += piece;
        }
        fixed = pieceEnd;
    }
    if (starts.isEmpty())
        return false;
    // The handle is first changed here, after every check, so a failure above leaves its old
    // contents as they were. A value of zero length also fails above, having no pieces.
    CEntryHandle::Clear();
    m_resident.clear();
    m_context.reset();
    // The runs added next count bytes, not clusters, so the unit shift has to be 0.
    SetUnitShift(0);
    AddRuns(starts, counts);
    m_dataSize = a.valueLength;
    m_clusterCount = 0;
    m_compressionUnit = 0;
    m_initializedSize = -1;
    m_flags |= ResidentFlag;
    return true;
}

// Adds one run of clusters; refused for resident handles and for those without storage. A sparse
// run is stored with SparseStart in place of its start and still counts in the cluster total,
// since it takes up room in the attribute's address range.
bool CEntryHandleNTFS::AddClusterRun(quint64 start, quint64 count, bool sparse)
{
    if (!m_resident.isEmpty() || IsResident() || !GetStorage())
        return false;
    AddRun(sparse ? SparseStart : start, count);
    m_clusterCount += qint64(count);
    return true;
}

void CEntryHandleNTFS::AppendRuns(CEntryHandleNTFS* other)
{
    if (!other || IsResident())
        return;
    const quint64 before = GetSize();
    CEntryHandle::AppendRuns(other);
    // The change in size shows whether the base took the runs. Without it the cluster count would
    // grow for runs that were not added.
    if (GetSize() != before)
        m_clusterCount += other->m_clusterCount;
}

// Brings the sizes into line and returns whether anything changed. Without held resident bytes the
// allocated size follows the cluster count, and the data size may not exceed it: 3 clusters at
// shift 12 give 12288, so a data size of 20000 is cut to 12288. With held bytes, the allocated
// size is the limit.
bool CEntryHandleNTFS::FitSizes()
{
    bool changed = false;
    if (m_resident.isEmpty()) {
        const quint64 total = quint64(m_clusterCount) << GetUnitShift();
        if (GetSize() != total) {
            SetSize(total);
            changed = true;
        }
        if (m_dataSize > qint64(total)) {
            m_dataSize = qint64(total);
            changed = true;
        }
        return changed;
    }
    if (GetSize() == 0) {
        m_resident.clear();
        m_dataSize = 0;
        return true;
    }
    if (m_dataSize > qint64(GetSize())) {
        m_dataSize = qint64(GetSize());
        changed = true;
    }
    return changed;
}

bool CEntryHandleNTFS::ReadStream(quint64 offset, quint32 length, char* buffer, int* error)
{
    if (error)
        *error = 0;
    if (IsResident() && !m_resident.isEmpty()) {
        if (!buffer || offset >= quint64(m_dataSize))
            return false;
        // A read that runs past the data is filled up with zeros: with a data size of 13, 16 bytes
        // from offset 8 give 5 bytes of the value and 11 zeros.
        const quint32 available = quint32(qMin<quint64>(length, quint64(m_dataSize) - offset));
        memcpy(buffer, m_resident.constData() + offset, available);
        memset(buffer + available, 0, length - available);
        return true;
    }
    if (!GetStorage())
        return false;
    const bool read = Read(offset, length, buffer, error);
    if (buffer)
        ZeroUninitialized(offset, length, buffer);
    return read;
}

// Blanks the part of a read that lies past the initialized size, where the clusters still hold
// whatever was there before; -1 means no such limit. With an initialized size of 10000, reading
// 4096 bytes at 8192 keeps the first 1808 and zeroes the other 2288.
void CEntryHandleNTFS::ZeroUninitialized(quint64 offset, quint32 length, char* buffer) const
{
    if (m_initializedSize < 0 || IsResident() || offset + length <= quint64(m_initializedSize))
        return;
    const quint64 from = qMax(offset, quint64(m_initializedSize));
    memset(buffer + (from - offset), 0, size_t(offset + length - from));
}

// Builds the context that LoadCompressionUnit works from. False means the handle can't be read by
// units, because it is empty, resident, without runs or has too large a unit, and ReadCompressed
// then falls back to a plain read.
bool CEntryHandleNTFS::PrepareCompression()
{
    m_context.reset();
    if (GetSize() == 0 || IsResident())
        return false;
    auto context = std::make_unique<CompressionContext>();
    // The compression unit is a power of two, capped at 4, which is 16 clusters. With 4096-byte
    // clusters that gives 65536 bytes, just within the limit; with 8192-byte clusters the unit is
    // refused.
    context->unitClusters = 1u << qMin<quint8>(m_compressionUnit, 4);
    const quint64 unitBytes = quint64(context->unitClusters) << GetUnitShift();
    if (unitBytes > kMaxUnitBytes) {
        auto* volume = dynamic_cast<CStorageBase*>(GetStorage());
        if (volume && volume->GetRoot())
            volume->GetRoot()->SendInternalEvent(QStringLiteral("Wrong compression unit value"));
        return false;
    }
    context->unitBytes = quint32(unitBytes);
    QVector<quint64> starts, lengths;
    GetRuns(&starts, &lengths);
    for (int i = 0; i < starts.size(); ++i) {
        const qint64 lcn = starts[i] == SparseStart ? -1 : qint64(starts[i]);
        // The running cluster total before each addition is the run's VCN, which leaves the runs
        // sorted as the binary search in LoadCompressionUnit needs.
        context->runs.push_back({context->clusters, qint64(lengths[i]), lcn});
        context->clusters += qint64(lengths[i]);
    }
    if (context->runs.empty())
        return false;
    context->buffer.resize(kMaxUnitBytes);
    context->raw.resize(kMaxUnitBytes);
    m_context = std::move(context);
    return true;
}

// Puts the plain bytes of one unit into the context's buffer; the context must exist. The held
// unit is marked invalid first and set again only at the end, so after a failure no read can take
// half-filled bytes for a valid unit.
bool CEntryHandleNTFS::LoadCompressionUnit(qint64 unit, int* error)
{
    CompressionContext& c = *m_context;
    c.heldUnit = -1;
    const qint64 first = unit * c.unitClusters;
    // The last unit may be short: with 20 clusters and 16 to a unit, unit 1 starts at cluster 16
    // and has 4.
    const qint64 count = qMin<qint64>(c.unitClusters, c.clusters - first);
    if (first < 0 || count <= 0)
        return false;
    const quint8 shift = GetUnitShift();
    // Sparse pieces are never read and a short unit fills only part of the buffer, so bytes left
    // from an earlier unit must go.
    memset(c.raw.data(), 0, c.unitBytes);
    // Finds the first run that starts after the unit's first cluster; the one before it holds that
    // cluster. For runs at 0, 16 and 21 and a unit starting at 16, the search stops at 21 and
    // steps back to 16.
    auto run = std::upper_bound(c.runs.begin(), c.runs.end(), first,
                                [](qint64 vcn, const CompressionContext::Run& r) { return vcn < r.vcn; });
    --run;
    bool lastSparse = false;
    for (qint64 vcn = first; vcn < first + count; ++run) {
        if (run == c.runs.end())
            return false;
        const qint64 inRun = vcn - run->vcn;
        const qint64 piece = qMin(run->length - inRun, first + count - vcn);
        lastSparse = run->lcn < 0;
        if (!lastSparse
            && !GetStorage()->ReadBytes(quint64(run->lcn + inRun) << shift, quint32(piece << shift),
                                        c.raw.data() + ((vcn - first) << shift), error))
            return false;
        vcn += piece;
    }
    // A unit that ends in a sparse run was compressed; one without holds its data as is.
    if (lastSparse) {
        if (!NTFS_DecompressUnit(c.buffer.data(), c.raw.data(), c.unitBytes))
            return false;
    } else {
        c.buffer.swap(c.raw);
    }
    c.heldUnit = unit;
    return true;
}

// Reads plain bytes out of compressed data, loading a unit only when it isn't the one held, so
// sequential small reads decode each unit once. The buffer is zeroed before the first unit is
// loaded, so if a later unit fails the result is false with the earlier bytes in place and zeros
// after them.
bool CEntryHandleNTFS::ReadCompressed(quint64 offset, quint32 length, char* buffer, int* error)
{
    if (error)
        *error = 0;
    if (IsResident())
        return ReadStream(offset, length, buffer, error);
    if (!buffer || offset >= GetSize())
        return false;
    if (!m_context && !PrepareCompression())
        return ReadStream(offset, length, buffer, error);
    memset(buffer, 0, length);
    if (length == 0)
        return true;
    if (m_dataSize == 0)
        return false;
    CompressionContext& c = *m_context;
    const quint64 end = quint64(c.clusters) << GetUnitShift();
    quint64 at = offset;
    char* out = buffer;
    quint32 left = length;
    while (left) {
        if (at >= end)
            return false;
        const qint64 unit = qint64(at / c.unitBytes);
        if (unit != c.heldUnit && !LoadCompressionUnit(unit, error))
            return false;
        const quint32 inUnit = quint32(at % c.unitBytes);
        const quint32 piece = qMin(left, c.unitBytes - inUnit);
        memcpy(out, c.buffer.data() + inUnit, piece);
        out += piece;
        at += piece;
        left -= piece;
    }
    ZeroUninitialized(offset, length, buffer);
    return true;
}

// Without storage the sector size is taken as 512, which also keeps the division in
// TranslatePosition from meeting zero.
quint32 CEntryHandleNTFS::VolumeSectorSize()
{
    cStorage* storage = GetStorage();
    return storage ? storage->GetSectorSize() : 512;
}

bool CEntryHandleNTFS::ReadSectors(quint64 firstSector, quint32 count, char* buffer, int* error)
{
    if (error)
        *error = 0;
    if (!GetStorage())
        return false;
    const quint32 sectorSize = VolumeSectorSize();
    return Read(firstSector * sectorSize, count * sectorSize, buffer, error);
}

// Turns a sector of the attribute into a sector of the storage; a sparse place has none and gives
// -1.
qint64 CEntryHandleNTFS::TranslatePosition(quint64 sector)
{
    const quint32 sectorSize = VolumeSectorSize();
    const quint64 at = TranslateOffset(sector * sectorSize);
    return at == SparseStart ? -1 : qint64(at / sectorSize);
}

// Finds the first run with a real place on the volume, passing over sparse runs and runs that
// start at cluster 0. If there are runs but none qualifies, the result is still true, with start
// -1 and length 0; callers must check start.
bool CEntryHandleNTFS::GetFirstCluster(qint64* start, qint64* length)
{
    QVector<quint64> starts, lengths;
    GetRuns(&starts, &lengths);
    if (!GetRunBytes())
        return false;
    qint64 first = -1, count = 0;
    for (int i = 0; i < starts.size(); ++i) {
        if (starts[i] != SparseStart && starts[i] > 0) {
            first = qint64(starts[i]);
            count = qint64(lengths[i]);
            break;
        }
    }
    if (start)
        *start = first;
    if (length)
        *length = count;
    return true;
}

// Finds the highest set bit from first to last, both included. An empty range, an empty bitmap or
// a read error gives -1.
qint64 CEntryHandleNTFS::FindLastSetBit(qint64 first, qint64 last)
{
    if (first < 0 || first >= last)
        return -1;
    const quint64 bits = GetDataSize() * 8;
    if (bits == 0)
        return -1;
    last = qMin<qint64>(last, qint64(bits - 1));
    // From the end backwards: the first set bit met is the answer, and the
    // end of a volume is mostly free.
    const quint64 firstByte = quint64(first) / 8;
    std::vector<char> block;
    for (quint64 end = quint64(last) / 8 + 1; end > firstByte;) {
        const quint64 count = qMin<quint64>(kBitmapBlock, end - firstByte);
        const quint64 byte = end - count;
        block.resize(count);
        int error = 0;
        if (!Read(byte, quint32(count), block.data(), &error) || error) {
            auto* volume = dynamic_cast<CStorageBase*>(GetStorage());
            if (volume && volume->GetRoot())
                volume->GetRoot()->SendInternalEvent(
                    QStringLiteral("%1: %Bitmap Error").arg(volume->GetDisplayName()));
            return -1;
        }
        for (quint64 i = count; i > 0;) {
            quint64 word = 0;
            // Skips eight zero bytes at once. Only equality with zero is tested, so byte order
            // doesn't matter, and memcpy allows any alignment.
            if (i >= 8 && (std::memcpy(&word, block.data() + i - 8, 8), word == 0)) {
                i -= 8;
                continue;
            }
            --i;
            const quint8 value = quint8(block[i]);
            for (int bit = 7; value && bit >= 0; --bit) {
                const qint64 number = qint64((byte + i) * 8 + quint64(bit));
                // The outermost bytes may hold bits outside the range: with last at 20, bits 21 to
                // 23 of byte 2 are passed over.
                if ((value >> bit) & 1 && number >= first && number <= last)
                    return number;
            }
        }
        end = byte;
    }
    // No bit in the range is set. The result is first, so callers can't tell this from first
    // itself being set.
    return first;
}

// ---- Slack wipe ----

bool CEntryHandleNTFS::WipeSlack(CProcess* job, char* scratch, const char* pattern, bool* ignoreReads,
                                 bool* ignoreWrites)
{
    if (GetSize() == 0)
        return true;
    auto* volume = dynamic_cast<CVolumeNTFS*>(GetStorage());
    if (!volume || volume->IsDamaged() || !pattern || !scratch)
        return false;
    // A resident value has no clusters of its own; its runs (if located) lie inside an MFT record.
    if (IsResident())
        return true;
    // The run starts are handed to the volume as cluster numbers, so the handle's unit must be
    // exactly the volume's cluster.
    if (GetUnitShift() != volume->GetClusterByteShift())
        return false;
    // NTFS doesn't compress with clusters above 4096 bytes, so such attributes are treated as
    // plain whatever their compression unit says.
    if (m_compressionUnit == 0 || volume->GetClusterSize() > 4096)
        return WipePlainSlack(volume, job, scratch, pattern, ignoreReads, ignoreWrites);
    return WipeCompressedSlack(volume, job, scratch, pattern, ignoreReads, ignoreWrites);
}

bool CEntryHandleNTFS::WipePlainSlack(CVolumeNTFS* volume, CProcess* job, char* scratch, const char* pattern,
                                      bool* ignoreReads, bool* ignoreWrites)
{
    // Encrypted data fills whole sectors past its data size.
    quint64 kept = quint64(qMax<qint64>(m_dataSize, 0));
    if (m_flags & NtfsAttributeEncrypted) {
        const quint64 sector = volume->GetSectorSize();
        kept = (GetSize() + sector - 1) / sector * sector;
    }
    QVector<quint64> starts, lengths;
    GetRuns(&starts, &lengths);
    const quint8 shift = GetUnitShift();
    for (int i = 0; i < starts.size(); ++i) {
        if (starts[i] == SparseStart || lengths[i] == 0)
            return false;
        const quint64 runBytes = lengths[i] << shift;
        // The bytes to keep are used up run by run. With 4096-byte clusters, runs of 2 and 3
        // clusters and 10000 bytes of data, the first run takes 8192, and the second is filled
        // from byte 1808 on. Runs after that are filled from their start.
        if (kept >= runBytes) {
            kept -= runBytes;
            continue;
        }
        if (!volume->FillClusters(job, scratch, pattern, starts[i], kept, lengths[i], ignoreReads, ignoreWrites))
            return false;
        kept = 0;
    }
    return true;
}

// Collects the pieces of each compression unit, which may come from several runs, and wipes by how
// the unit is stored. Stored clusters followed by a sparse tail mean compressed chunks; the unit
// where the data ends, if stored as is, is wiped past that end; other units are left alone.
bool CEntryHandleNTFS::WipeCompressedSlack(CVolumeNTFS* volume, CProcess* job, char* scratch, const char* pattern,
                                           bool* ignoreReads, bool* ignoreWrites)
{
    const quint8 shift = GetUnitShift();
    const quint32 clusterBytes = 1u << shift;
    const quint32 unitClusters = 1u << qMin<quint8>(m_compressionUnit, 4);
    const quint64 unitBytes = quint64(unitClusters) << shift;
    if (unitBytes > kMaxUnitBytes) {
        if (volume->GetRoot())
            volume->GetRoot()->SendInternalEvent(QStringLiteral("Wrong compression unit value"));
        return false;
    }
    struct Piece {
        quint64 start;
        quint64 clusters;
        bool sparse;
    };
    QVector<quint64> starts, lengths;
    GetRuns(&starts, &lengths);
    // The data size, not the allocated size: only it can end inside a unit.
    qint64 left = m_dataSize;
    std::vector<char> unit(size_t(unitBytes) + 2);
    std::vector<Piece> pieces;
    quint64 inUnit = 0;
    for (int i = 0; i < starts.size(); ++i) {
        for (quint64 taken = 0; taken < lengths[i];) {
            const quint64 piece = qMin<quint64>(lengths[i] - taken, unitClusters - inUnit);
            const bool sparse = starts[i] == SparseStart;
            // A sparse piece has no place on the volume; its start of 0 is a filler and must not
            // be used as a cluster.
            pieces.push_back({sparse ? 0 : starts[i] + taken, piece, sparse});
            taken += piece;
            inUnit += piece;
            if (inUnit < unitClusters)
                continue;
            const bool lastRun = i == starts.size() - 1;
            bool anySparse = false;
            for (const Piece& p : pieces)
                anySparse |= p.sparse;

            if (pieces.size() > 1 && !pieces.front().sparse && pieces.back().sparse) {
                // Compressed: the chunks end at a zero header; the rest of its cluster is slack.
                std::vector<quint64> clusters;
                // Lists the unit's stored clusters one by one, so an offset in the joined bytes
                // leads straight to its cluster even when they are scattered.
                for (const Piece& p : pieces)
                    for (quint64 c = 0; !p.sparse && c < p.clusters; ++c)
                        clusters.push_back(p.start + c);
                std::fill(unit.begin(), unit.end(), 0);
                bool readable = true;
                for (size_t c = 0; c < clusters.size() && readable; ++c) {
                    const quint64 sector = volume->ClusterToSector(clusters[c]);
                    const quint32 sectors = clusterBytes / volume->GetSectorSize();
                    for (;;) {
                        int error = 0;
                        if (volume->ReadSectors(sector, sectors, unit.data() + c * clusterBytes, &error))
                            break;
                        const int answer =
                            volume->AskAboutSectors(job, SectorReadError, sector, sectors, error, ignoreReads);
                        if (answer == Abort)
                            return false;
                        if (answer != Retry) {
                            // Without all its chunks the unit's end is unknown: leave it as it is.
                            readable = false;
                            break;
                        }
                    }
                }
                const quint64 dataBytes = quint64(clusters.size()) * clusterBytes;
                quint64 at = 0;
                while (readable && at + 2 <= dataBytes) {
                    const quint16 header = quint16(quint8(unit[at]) | quint8(unit[at + 1]) << 8);
                    if (header == 0)
                        break;
                    // Steps over one chunk. With the top bit set, the low 12 bits hold the chunk's
                    // whole size less 3: header 0xB1F3 gives 499 + 3 = 502 bytes. Otherwise the
                    // chunk is 4096 plain bytes behind a 2-byte header.
                    at += (header & 0x8000) ? (header & 0x0FFF) + 3u : 4098u;
                }
                const quint64 from = at + 2;
                const quint64 clusterEnd = (at / clusterBytes + 1) * clusterBytes;
                // The zero header itself is kept. If it sits at 5000 with 4096-byte clusters, the
                // second stored cluster is filled from byte 906 to its end. If the chunks fill the
                // stored clusters with no zero header, or the header reaches the cluster's end,
                // nothing is filled.
                if (readable && at + 2 <= dataBytes && from < clusterEnd
                    && !volume->FillClusters(job, scratch, pattern, clusters[at / clusterBytes], from % clusterBytes,
                                             1, ignoreReads, ignoreWrites))
                    return false;
            } else if (lastRun && !anySparse && left > 0 && quint64(left) < unitBytes) {
                // The unit that holds the end of the data, stored as is.
                quint64 skip = quint64(left);
                for (const Piece& p : pieces) {
                    const quint64 bytes = p.clusters << shift;
                    if (skip >= bytes) {
                        skip -= bytes;
                        continue;
                    }
                    if (!volume->FillClusters(job, scratch, pattern, p.start, skip, p.clusters, ignoreReads,
                                              ignoreWrites))
                        return false;
                    skip = 0;
                }
            }
            // Goes below zero for units allocated past the end of the data, which is why it is
            // signed and tested for being above zero.
            left -= qint64(unitBytes);
            pieces.clear();
            inUnit = 0;
        }
    }
    return true;
}

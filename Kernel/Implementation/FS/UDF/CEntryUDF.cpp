/*
 * Builds a kernel entry from one UDF file entry block and, for a folder, child entries from its
 * file identifiers. The constructor runs ReadIcb, which checks the block, sets attributes, size
 * and times, and caches a byte handle filled by AddAllocationRuns; the run getters and
 * ReadChildren work from that handle. ReadChildren makes further entries whose constructors read
 * their own ICBs, so one folder level loads at a time. Damage ends up in state flags or in a
 * report through the volume.
 */
#include "CEntryUDF.h"

#include "CVolumeUDF.h"
#include "KernelEnums.h"
#include "KernelEvents.h"
#include "Core/cKernelRoot.h"
#include "Structures/ByteReader.h"
#include "Structures/UdfStructures.h"
#include "Volumes/CEntryHandle.h"


namespace {

// Allocation extent descriptors followed at most for one file.
constexpr int kMaxAllocationExtents = 4096;
constexpr quint16 kAllocationExtentTag = 258;

// Returns the smallest shift whose power of two reaches size: 2048 gives 11, 512 gives 9, 0 and 1
// give 0.
quint8 ShiftOf(quint32 size)
{
    quint8 shift = 0;
    while (shift < 31 && (1u << shift) < size)
        ++shift;
    return shift;
}

} // namespace

// The deleted attribute must reach the base class before ReadIcb runs, which uses it to keep quiet
// about an empty ICB.
CEntryUDF::CEntryUDF(quint64 id, CVolumeUDF* volume, CEntry* parent, const QString& name, bool deleted,
                     const Icb& icb, bool mayBeFolder)
    : CEntry(id, volume, parent, name.utf16(), 0, deleted ? quint32(AttrDeleted) : 0u, 0, false),
      m_volume(volume), m_icb(icb)
{
    if (m_volume)
        ReadIcb(mayBeFolder);
}

CEntryUDF::~CEntryUDF() { ReleaseCachedHandle(); }

void CEntryUDF::Report(const QString& text) { m_volume->Report(text); }

void CEntryUDF::ReadIcb(bool mayBeFolder)
{
    if (m_icb.length == 0) {
        if (!(GetAttributes() & AttrDeleted))
            Report(QStringLiteral("Invalid ICB length"));
        return;
    }
    // Another partition's blocks lie beyond the volume: nothing to read.
    if (m_icb.partition != 0)
        return;
    const quint32 sectorSize = m_volume->GetSectorSize();
    const quint8 shift = ShiftOf(sectorSize);
    // ICB blocks count from the partition's start: with the partition at 257, block 43 is sector
    // 300. The tag is checked against 43, not 300.
    const quint64 sector = quint64(m_volume->GetPartitionStart()) + m_icb.block;
    // A file entry fills one logical block whatever length the ICB claims.
    QByteArray block(int(sectorSize), '\0');
    int error = 0;
    if (!m_volume->ReadSectors(sector, 1, block.data(), &error))
        return;
    const ByteReader b(block);
    if (!UDF_CheckTag(b, m_volume->GetDescriptorVersion(), m_icb.block, sectorSize)) {
        Report(QStringLiteral("Invalid tag in sector %1").arg(sector));
        return;
    }
    const quint16 tag = b.LE16(0);
    if (tag != UdfTag::FileEntry && tag != UdfTag::ExtendedFileEntry) {
        Report(QStringLiteral("Not detected Tag261 and Tag266 in sector %1").arg(sector));
        return;
    }
    const bool extended = tag == UdfTag::ExtendedFileEntry;
    const quint8 fileType = b.U8(27);
    const quint16 flags = b.LE16(34);
    quint32 attributes = GetAttributes();
    if (fileType == 4) {
        if (mayBeFolder) {
            // The directory bit is stored before the parent takes the entry out and back in, so
            // that it is placed as a folder. With mayBeFolder false the bit stays clear and
            // ReadChildren does not descend.
            attributes |= AttrDirectory;
            SetAttributes(attributes);
            // Folders stand before files in the parent's list.
            if (CEntry* parent = GetParentEntry()) {
                parent->RemoveChild(this);
                parent->AddChild(this);
            }
        }
    } else if (fileType != 5) {
        Report(QStringLiteral("Bad TagICB.FileType in Tag26X"));
        SetStateFlags(GetStateFlags() | StateBadFileType);
    }
    // Types 0, 1 and 2 are short, long and extended allocation descriptors; 3 means the data
    // itself lies in this block.
    const int adType = flags & 3;
    if (adType == 3)
        attributes |= AttrResident;
    if (flags & 0x20)
        attributes |= AttrArchive;
    SetAttributes(attributes);
    SetSize(b.LE64(56));
    // Only the extended entry records a creation time, at byte 104; for a plain one the attribute
    // time at 96 stands in.
    SetTimes(UDF_Time(b.Slice(extended ? 104 : 96, 12)), UDF_Time(b.Slice(extended ? 92 : 84, 12)),
             UDF_Time(b.Slice(extended ? 80 : 72, 12)));

    // The 64-bit sums keep two large 32-bit lengths from wrapping past the bound test below.
    const quint64 extendedLength = b.LE32(extended ? 208 : 168);
    const quint64 descriptorsLength = b.LE32(extended ? 212 : 172);
    const quint64 descriptors = (extended ? 216 : 176) + extendedLength;
    if (descriptors + descriptorsLength > sectorSize) {
        SetStateFlags(GetStateFlags() | StateRunsInvalid);
        return;
    }
    auto* handle = new CEntryHandle(m_volume, 0);
    bool ok = true;
    if (adType == 3) {
        // Embedded data is a run inside this block: sector 300, shift 11 and descriptors at 176
        // give byte 614400 + 176 = 614576.
        handle->AddRun((sector << shift) + descriptors, descriptorsLength);
        if (descriptorsLength == 0)
            handle->AddRun(0, 0);
    } else {
        ok = AddAllocationRuns(handle, block, quint32(descriptors), quint32(descriptorsLength), adType);
        // A list without extents leaves one zero-length run, which the run getters turn into false
        // for a file that has a size.
        if (handle->GetRunCount() == 0)
            handle->AddRun(0, 0);
    }
    if (!ok || handle->GetSize() < GetTotalSize())
        SetStateFlags(GetStateFlags() | StateRunsInvalid);
    SetCachedHandle(handle);
}

// Adds one run per extent in file order, following continuation blocks. Returns true at a
// zero-length descriptor or the list's end, and false on an unknown type, another partition, a bad
// continuation block or too many of them; runs added before a false return stay in the handle.
bool CEntryUDF::AddAllocationRuns(CEntryHandle* handle, const QByteArray& first, quint32 at, quint32 length, int type)
{
    const int size = type == 0 ? 8 : type == 1 ? 16 : type == 2 ? 20 : 0;
    if (size == 0)
        return false;
    const quint32 sectorSize = m_volume->GetSectorSize();
    const quint8 shift = ShiftOf(sectorSize);
    const quint64 partitionStart = m_volume->GetPartitionStart();
    // The copy shares its bytes with the caller's block until data() below detaches it, so the
    // caller's block is not overwritten.
    QByteArray block = first;
    quint32 end = at + length;
    // Counted over the whole walk, so a chain of continuation blocks that leads back to itself
    // still ends.
    for (int hops = 0;;) {
        bool next = false;
        quint32 nextBlock = 0;
        for (quint32 pos = at; pos + quint32(size) <= end; pos += quint32(size)) {
            const ByteReader d = ByteReader(block).Slice(pos, size_t(size));
            // The low 30 bits are the length, the top two the kind: 0x40000800 is kind 1 with 2048
            // bytes. Kinds 1 and 2 hold no recorded data and become sparse runs; kind 3 points to
            // more descriptors.
            const quint32 word = d.LE32(0);
            const quint32 bytes = word & 0x3FFFFFFF;
            const int kind = int(word >> 30);
            if (bytes == 0)
                return true;
            const quint32 position = type == 0 ? d.LE32(4) : d.LE32(type == 1 ? 4 : 12);
            const quint16 partition = type == 0 ? 0 : d.LE16(type == 1 ? 8 : 16);
            if (partition != 0)
                return false;
            if (kind == 3) {
                next = true;
                nextBlock = position;
                break;
            }
            if (kind == 0)
                handle->AddRun((partitionStart + position) << shift, bytes);
            else
                handle->AddRun(CEntryHandle::SparseStart, bytes);
        }
        if (!next)
            return true;
        // The list goes on in an allocation extent descriptor.
        if (++hops > kMaxAllocationExtents)
            return false;
        int error = 0;
        if (!m_volume->ReadSectors(partitionStart + nextBlock, 1, block.data(), &error))
            return false;
        const ByteReader e(block);
        if (e.LE16(0) != kAllocationExtentTag
            || !UDF_CheckTag(e, m_volume->GetDescriptorVersion(), nextBlock, sectorSize))
            return false;
        at = 24;
        // The length at byte 20 is clamped to the block: a claimed 4000 bytes in a 2048-byte block
        // ends at 2048.
        end = quint32(qMin<quint64>(quint64(24) + e.LE32(20), sectorSize));
    }
}

CEntryHandle* CEntryUDF::GetHandle()
{
    if (CEntryHandle* handle = GetCachedHandle())
        return handle;
    return CreateEmptyHandle();
}

// Starts and counts are in bytes, as the handle keeps them. An empty file succeeds with no runs.
bool CEntryUDF::GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    starts->clear();
    counts->clear();
    if (GetTotalSize() == 0 && !(GetAttributes() & AttrResident))
        return true;
    GetHandle()->GetByteRuns(starts, counts);
    if (GetAttributes() & AttrResident)
        return true;
    for (const quint64 count : *counts)
        if (count == 0)
            return false;
    return true;
}

bool CEntryUDF::GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    starts->clear();
    counts->clear();
    // Embedded data begins in the middle of a sector, so it cannot be given in whole sectors.
    if (GetAttributes() & AttrResident)
        return false;
    if (GetTotalSize() == 0)
        return true;
    QVector<quint64> byteStarts, byteCounts;
    GetHandle()->GetByteRuns(&byteStarts, &byteCounts);
    const quint8 shift = ShiftOf(m_volume->GetSectorSize());
    const quint64 mask = (quint64(1) << shift) - 1;
    for (int i = 0; i < byteStarts.size(); ++i) {
        if (byteCounts[i] == 0)
            return false;
        // The sparse marker is no position and must not be shifted. Counts round up: 5000 bytes
        // with shift 11 give (5000 + 2047) >> 11 = 3.
        starts->append(byteStarts[i] == CEntryHandle::SparseStart ? byteStarts[i] : byteStarts[i] >> shift);
        counts->append((byteCounts[i] + mask) >> shift);
    }
    return true;
}

bool CEntryUDF::ReadChildren()
{
    if (IsChildListRead() || !(GetAttributes() & AttrDirectory))
        return true;
    CreateChildList();
    const quint64 size = GetTotalSize();
    if (size == 0)
        return true;
    CEntryHandle* handle = GetHandle();
    if (size > CVolumeUDF::MaxFolderBytes) {
        SetStateFlags(GetStateFlags() | StateFolderUnreadable);
        return false;
    }
    QByteArray data(int(size), '\0');
    int error = 0;
    const bool read = ReadData(0, quint32(size), data.data(), &error);
    handle->DropCache();
    if (!read) {
        SetStateFlags(GetStateFlags() | StateFolderUnreadable);
        return false;
    }
    const quint8 shift = ShiftOf(m_volume->GetSectorSize());
    const quint64 partitionStart = m_volume->GetPartitionStart();
    // A child whose ICB block is that of this folder or one above is made with mayBeFolder false,
    // or a loop on disk would be listed without end. The cast requires every ancestor to be a
    // CEntryUDF.
    QVector<quint32> ancestors;
    for (CEntry* at = this; at; at = at->GetParentEntry())
        ancestors.append(static_cast<CEntryUDF*>(at)->GetIcb().block);
    const ByteReader all(data);
    const QString path = GetPath();
    cKernelRoot* root = GetRoot();
    QString name;   // a name that cannot be decoded keeps the one before
    quint64 offset = 0;
    while (offset < size) {
        // The tag holds the partition-relative block where the identifier begins, so the folder
        // offset is mapped through the runs first. An identifier in a sparse run or before the
        // partition ends the walk.
        const quint64 position = handle->TranslateOffset(offset);
        const quint64 sector = position == CEntryHandle::SparseStart ? 0 : position >> shift;
        const ByteReader fid = all.Slice(size_t(offset), size_t(size - offset));
        // A tag takes 16 bytes and its CRC length is a 16-bit field, so the check needs no more
        // than this.
        const quint32 limit = quint32(qMin<quint64>(size - offset, 0xFFFF + 16));
        if (position == CEntryHandle::SparseStart || sector < partitionStart
            || !UDF_CheckTag(fid, m_volume->GetDescriptorVersion(), quint32(sector - partitionStart), limit)
            || fid.LE16(0) != UdfTag::FileIdentifier || !fid.Has(0, 38)) {
            SetStateFlags(GetStateFlags() | StateFolderInvalid);
            return false;
        }
        const quint8 characteristics = fid.U8(18);
        const quint8 nameLength = fid.U8(19);
        const quint16 useLength = fid.LE16(36);
        const quint64 length = 38ull + useLength + nameLength;
        if (offset + length > size) {
            SetStateFlags(GetStateFlags() | StateFolderInvalid);
            return false;
        }
        if (!(characteristics & UdfChar::Parent)) {
            QString decoded;
            bool deletedName = false;
            const QByteArray bytes = fid.Bytes(38u + useLength, nameLength);
            if (UDF_DecodeName(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()), &decoded,
                               &deletedName))
                name = decoded;
            else if (root)
                root->SendInternalEvent(QStringLiteral("%1: Invalid FileName in position %2").arg(path).arg(offset));
            Icb icb;
            icb.length = fid.LE32(20);
            icb.block = fid.LE32(24);
            icb.partition = fid.LE16(28);
            // A removed file keeps its identifier with the Deleted characteristic.
            const bool deleted = deletedName || (characteristics & UdfChar::Deleted);
            auto* child = new CEntryUDF(offset, m_volume, this, name, deleted, icb, !ancestors.contains(icb.block));
            if (root)
                root->SendStorageEvent(child, Added, false);
        }
        // Identifiers are padded to 4 bytes: 38 + 0 + 9 = 47 moves on by 48. If the last one's
        // padding lies outside the folder size, offset passes size and the result is false, with
        // the children kept.
        offset += (length + 3) & ~quint64(3);
    }
    return offset == size;
}

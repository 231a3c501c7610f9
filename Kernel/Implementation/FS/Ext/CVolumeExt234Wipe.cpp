// The superblock copies and their choice, the edited superblock, and the wipe
// of free blocks, free inode records and file slack.
//
// A wipe writes only after every check has passed: the volume is sound, not in
// use, needs no journal recovery and lies on writable storage, and each pass
// reads every group descriptor before its first write. Blocks of groups whose
// block bitmap was never initialised count as free except for the metadata
// they hold (superblock and descriptor copies, reserved descriptor blocks,
// bitmaps and inode tables); a group whose free count disagrees with that is
// left alone. Writes go in runs of up to a megabyte.

#include "CVolumeExt234.h"

#include "CProcess.h"
#include "KernelEvents.h"
#include "Structures/ByteReader.h"
#include "Structures/ExtInode.h"
#include "Volumes/BootRecordRead.h"
#include "Volumes/CEntryHandle.h"
#include "Volumes/FreeRunWipe.h"
#include "Volumes/WipeQuestions.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr int kUnknownError = 13;
constexpr quint32 kIncompatRecover = 0x4;
constexpr quint16 kStateClean = 0x1;
constexpr quint16 kStateErrors = 0x2;
constexpr quint32 kStateOffset = 0x3A;
constexpr quint32 kReservedGdtOffset = 0xCE;
constexpr quint32 kOldFirstInode = 11;
// Blocks between two progress reports of the free-block pass.
constexpr quint64 kBlocksPerReport = 1024;

bool BitSet(const QByteArray& map, quint64 bit) { return quint8(map[int(bit / 8)]) & (1u << (bit % 8)); }

void SetBit(QByteArray& map, quint64 bit) { map[int(bit / 8)] = char(quint8(map[int(bit / 8)]) | (1u << (bit % 8))); }

} // namespace

// ---- Superblock copies ----

bool CVolumeExt234::ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error)
{
    int scratch = 0;
    error = StartBootRecordRead(nullptr, 0, byteOffset, error, &scratch);
    quint64 position = 0;
    if (copy == 0) {
        position = m_startOffset + kExtSuperBlockOffset;
    } else if (copy < unsigned(CopySlots) && m_copyPositions[copy] > 0) {
        position = quint64(m_copyPositions[copy]) + m_startOffset;
    } else {
        if (buffer)
            memset(buffer, 0, kExtSuperBlockSize);
        return false;
    }
    if (byteOffset)
        *byteOffset = position;
    if (!buffer)
        return true;
    return ReadBytes(position, kExtSuperBlockSize, buffer, error);
}

bool CVolumeExt234::GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset,
                                      quint64* backupOffset)
{
    if (recordSize)
        *recordSize = int(kExtSuperBlockSize);
    if (primaryOffset)
        *primaryOffset = kExtSuperBlockOffset;
    if (backupOffset)
        *backupOffset = None;
    QByteArray image(int(kExtSuperBlockSize), '\0');
    QByteArray read(int(kExtSuperBlockSize), '\0');
    auto usable = [this](const QByteArray& bytes) {
        ExtGeometry parsed;
        const quint64 word = Ext234_ParseSuperBlock(bytes.constData(), kExtSuperBlockSize, GetTotalSize(), &parsed);
        return (word & ExtCheck::Usable) == ExtCheck::Usable;
    };
    int error = 0;
    bool found = false;
    if (ReadBytes(m_startOffset + kExtSuperBlockOffset, kExtSuperBlockSize, read.data(), &error) && usable(read)) {
        image = read;
        found = true;
    }
    for (int slot = 1; slot < CopySlots; ++slot) {
        if (m_copyPositions[slot] <= 0)
            continue;
        const quint64 position = quint64(m_copyPositions[slot]) + m_startOffset;
        if (!ReadBytes(position, kExtSuperBlockSize, read.data(), &error) || !usable(read))
            continue;
        if (backupOffset)
            *backupOffset = position;
        if (!found)
            image = read;
        found = true;
        break;
    }
    if (!found)
        Ext234_BuildSuperBlock(m_geometry, image.data(), kExtSuperBlockSize);
    if (layout)
        *layout = image;
    return true;
}

// The edited superblock is kept as the volume's boot-record image, which every
// transfer of its sectors shows (and a write of them takes to the disk). It
// gets its checksum first, or the system would refuse the volume.
bool CVolumeExt234::WriteBootRecord(const char* record, unsigned length)
{
    const quint32 used = record ? qMin<quint32>(length, kExtSuperBlockSize) : 0;
    KeepSuperBlockImage(m_startOffset + kExtSuperBlockOffset, record, used, used,
                        [used](char* at, quint32) { Ext234_SealSuperBlock(at, used); });
    return true;
}

bool CVolumeExt234::SelectCopy(unsigned copy, quint8* copies, quint8* current)
{
    if (copies)
        *copies = quint8(GetCopyCount());
    if (current)
        *current = quint8(m_currentCopy);
    if (copy >= unsigned(CopySlots) || m_copyPositions[copy] <= 0)
        return false;
    m_checks &= ~(ExtCheck::CopySelected | ExtCheck::MainCopyChosen | ExtCheck::BackupChosen);
    m_checks |= ExtCheck::CopySelected | (copy == 0 ? ExtCheck::MainCopyChosen : ExtCheck::BackupChosen);
    if (int(copy) == m_currentCopy)
        return true;
    m_currentCopy = int(copy);
    Remount();
    return true;
}

// ---- Wipe: preparation ----

// Why the volume may not be wiped; empty when it may.
QString CVolumeExt234::WipeRefusal(int* error)
{
    const ExtGeometry& g = m_geometry;
    *error = kUnknownError;
    if (m_mode == 2)
        return QStringLiteral("the volume was built from a found superblock");
    if ((m_checksPassed & ExtCheck::All) != ExtCheck::All)
        return QStringLiteral("the volume did not pass every check");
    if (!m_volumeHandle || !m_inodeTableHandle || !m_inodeBitmapHandle || !m_blockBitmapHandle
        || !m_descriptorHandle || m_descriptorHandle->GetSize() < g.descriptorSize)
        return QStringLiteral("its metadata could not be read");
    if (g.bigalloc && g.clustersPerGroup != g.blocksPerGroup)
        return QStringLiteral("volumes with bigalloc are not wiped");
    if (g.checksums && g.metaBg && g.gdtCsum)
        return QStringLiteral("volumes with checksums, meta_bg and gdt_csum are not wiped");
    if (g.incompat & kIncompatRecover)
        return QStringLiteral("the journal needs recovery (the volume is in use or was not unmounted)");
    const quint16 state = ByteReader(g.image, sizeof g.image).LE16(kStateOffset);
    if (state & kStateErrors)
        return QStringLiteral("the volume has errors: check it first");
    if (!(state & kStateClean))
        return QStringLiteral("the volume was not cleanly unmounted (it may be in use): check it first");
    return QString();
}

quint64 CVolumeExt234::SetWipeParameters(CProcess* job, bool freeBlocks, bool freeInodes, bool fileSlack)
{
    ClearWipeParameters();
    int error = kUnknownError;
    const QString reason = WipeRefusal(&error);
    if (!AllowFreeSpaceWipe(this, job, reason, error, &m_wipeLocked))
        return 0;
    m_wipeJob = job;
    m_wipeBlocks = freeBlocks && m_freeClusters != 0;
    m_wipeInodes = freeInodes;
    m_wipeSlack = fileSlack;
    m_wipeDone = 0;
    m_wipeTotal = (m_wipeBlocks ? m_geometry.blockCount : 0) + (m_wipeInodes ? m_geometry.inodeCount : 0)
                  + (m_wipeSlack ? m_geometry.inodeCount : 0);
    if (m_wipeTotal == 0)
        ClearWipeParameters();
    return m_wipeTotal;
}

void CVolumeExt234::ClearWipeParameters()
{
    ReleaseWipeHold(this, &m_wipeLocked);
    m_wipeJob = nullptr;
    m_wipeBlocks = m_wipeInodes = m_wipeSlack = false;
    m_wipeTotal = 0;
    m_wipeDone = 0;
}

// ---- Wipe: the passes ----

bool CVolumeExt234::WipeFreeSpace(const char* pattern, quint64 length, bool* ignoreAll)
{
    bool scratch = false;
    if (!ignoreAll)
        ignoreAll = &scratch;
    if (!m_wipeTotal || !pattern || !m_geometry.blockSize || length < m_geometry.blockSize)
        return false;
    // The volume may have changed since the wipe was prepared.
    int error = kUnknownError;
    const QString reason = WipeRefusal(&error);
    if (!AllowFreeSpaceWipe(this, m_wipeJob, reason, error))
        return false;
    // The passes read the metadata as it is now, not as the mount cached it.
    DropHandleCaches();
    m_wipeDone = 0;
    bool ok = true;
    if (m_wipeBlocks)
        ok = WipeFreeBlocks(pattern, ignoreAll);
    if (ok && m_wipeInodes)
        ok = WipeFreeInodes(pattern, ignoreAll);
    if (ok && m_wipeSlack)
        ok = WipeFileSlack(pattern, ignoreAll);
    DropHandleCaches();
    Flush(&error);
    return ok;
}

void CVolumeExt234::DropHandleCaches()
{
    for (CEntryHandle* handle : {m_volumeHandle, m_descriptorHandle, m_inodeTableHandle, m_inodeBitmapHandle,
                                 m_blockBitmapHandle})
        if (handle)
            handle->DropCache();
}

bool CVolumeExt234::ReadWipeDescriptor(quint32 group, ExtGroupInfo* info)
{
    int status = DescriptorNotRead;
    if (ReadGroupDescriptor(group, info, &status) && status == DescriptorValid)
        return true;
    Report(QStringLiteral("Volume main Desccriptors Table is invalid. Error reading descriptor #%1 (error_code %2)")
               .arg(group)
               .arg(kUnknownError));
    return false;
}

// Every group's descriptor, read before a pass's first write.
bool CVolumeExt234::ReadWipeDescriptors(QVector<ExtGroupInfo>* infos)
{
    infos->resize(int(GetGroupCount()));
    for (int group = 0; group < infos->size(); ++group)
        if (!ReadWipeDescriptor(quint32(group), &(*infos)[group]))
            return false;
    return true;
}

// Writes through the handle; a failure asks the job. False ends the pass.
bool CVolumeExt234::WriteWithQuestion(CEntryHandle* handle, quint64 offset, quint32 length, const char* data,
                                      bool* ignoreAll)
{
    return WriteAskingTheJob(m_wipeJob, this, handle, offset, length, data, ignoreAll);
}

// Blocks that hold metadata of any group: bitmaps and inode tables, in order.
bool CVolumeExt234::CollectMetadataExtents(QVector<MetadataExtent>* extents)
{
    const ExtGeometry& g = m_geometry;
    const quint64 tableBlocks = (quint64(g.inodesPerGroup) * g.inodeSize + g.blockSize - 1) / g.blockSize;
    extents->clear();
    for (quint32 group = 0, groups = GetGroupCount(); group < groups; ++group) {
        ExtGroupInfo info;
        if (!ReadWipeDescriptor(group, &info))
            return false;
        extents->append({info.blockBitmap, 1});
        extents->append({info.inodeBitmap, 1});
        extents->append({info.inodeTable, tableBlocks});
    }
    std::sort(extents->begin(), extents->end(),
              [](const MetadataExtent& a, const MetadataExtent& b) { return a.first < b.first; });
    return true;
}

// The block map of a group whose bitmap was never initialised: free but for
// the copies of the superblock and descriptors and the metadata of any group
// that lies in it. False when the count disagrees with the descriptor's.
bool CVolumeExt234::UninitialisedBlockMap(quint32 group, quint64 groupFirst, quint64 groupBlocks,
                                          const ExtGroupInfo& info, const QVector<MetadataExtent>& extents,
                                          QByteArray* map)
{
    const ExtGeometry& g = m_geometry;
    map->fill('\0', int((groupBlocks + 7) / 8));
    const quint64 groupEnd = groupFirst + groupBlocks;
    auto mark = [&](quint64 first, quint64 count) {
        for (quint64 block = qMax(first, groupFirst); block < qMin(first + count, groupEnd); ++block)
            SetBit(*map, block - groupFirst);
    };
    const bool hasCopy = Ext234_HasSuperBlockBackup(g, group);
    if (hasCopy)
        mark(groupFirst, 1);
    const quint32 perBlock = g.blockSize / g.descriptorSize;
    const quint64 metaGroup = perBlock ? group / perBlock : 0;
    if (!g.metaBg || metaGroup < g.firstMetaBg) {
        if (hasCopy) {
            const quint64 groups = Ext234_GroupCount(g, 0);
            const quint64 tableBlocks = perBlock ? (groups + perBlock - 1) / perBlock : 0;
            const quint64 reserved = ByteReader(g.image, sizeof g.image).LE16(kReservedGdtOffset);
            mark(groupFirst + 1, g.metaBg ? g.firstMetaBg : tableBlocks + reserved);
        }
    } else if (perBlock) {
        const quint32 inMeta = group % perBlock;
        if (inMeta == 0 || inMeta == 1 || inMeta == perBlock - 1)
            mark(groupFirst + (hasCopy ? 1 : 0), 1);
    }
    const quint64 longest = qMax<quint64>(1, (quint64(g.inodesPerGroup) * g.inodeSize + g.blockSize - 1) / g.blockSize);
    const MetadataExtent from{groupFirst > longest ? groupFirst - longest : 0, 0};
    auto it = std::lower_bound(extents.begin(), extents.end(), from,
                               [](const MetadataExtent& a, const MetadataExtent& b) { return a.first < b.first; });
    for (; it != extents.end() && it->first < groupEnd; ++it)
        mark(it->first, it->count);
    quint64 free = 0;
    for (quint64 bit = 0; bit < groupBlocks; ++bit)
        free += BitSet(*map, bit) ? 0 : 1;
    return free == info.freeBlocks;
}

bool CVolumeExt234::WipeFreeBlocks(const char* pattern, bool* ignoreAll)
{
    const ExtGeometry& g = m_geometry;
    const quint32 blockSize = g.blockSize;
    if (!m_volumeHandle || !blockSize || !g.blocksPerGroup)
        return false;
    // Every descriptor is read before the first write.
    QVector<MetadataExtent> extents;
    if (!CollectMetadataExtents(&extents))
        return false;
    const quint32 groups = GetGroupCount();
    const quint64 endBlock = qMin<quint64>(g.blockCount, GetHeldBytes() / blockSize);
    FreeRunWipe wipe(m_wipeJob, this, m_volumeHandle, pattern, blockSize, ignoreAll);
    wipe.SetProgressStep(kBlocksPerReport);
    QByteArray map;
    for (quint32 group = 0; group < groups; ++group) {
        const quint64 groupFirst = g.firstDataBlock + quint64(group) * g.blocksPerGroup;
        if (groupFirst >= endBlock)
            break;
        const quint64 groupBlocks = qMin<quint64>(g.blocksPerGroup, endBlock - groupFirst);
        ExtGroupInfo info;
        if (!ReadWipeDescriptor(group, &info))
            return false;
        if (g.checksums && (info.flags & kExtGroupBlockUninit)) {
            if (!UninitialisedBlockMap(group, groupFirst, groupBlocks, info, extents, &map)) {
                Report(QStringLiteral("Group #%1 is not wiped: its free block count does not match its metadata")
                           .arg(group));
                m_wipeDone += groupBlocks;
                if (!wipe.Progress(m_wipeDone))
                    return false;
                continue;
            }
        } else {
            map.resize(int((groupBlocks + 7) / 8));
            int error = 0;
            if (!m_volumeHandle->Read(info.blockBitmap * blockSize, quint32(map.size()), map.data(), &error)) {
                const int code = error ? error : kUnknownError;
                return ReportWipeFailure(this, m_wipeJob, QStringLiteral("CG #%1 Block Map error %2").arg(group).arg(code),
                                         code);
            }
        }
        for (quint64 bit = 0; bit < groupBlocks; ++bit) {
            ++m_wipeDone;
            if (!BitSet(map, bit) && !wipe.Free(groupFirst + bit))
                return false;
            if (!wipe.Progress(m_wipeDone))
                return false;
        }
    }
    return wipe.Flush() && wipe.Progress(m_wipeDone, true);
}

bool CVolumeExt234::ReadInodeBitmap(quint32 group, QByteArray* map)
{
    const quint32 length = (m_geometry.inodesPerGroup + 7) / 8;
    map->resize(int(length));
    int error = 0;
    if (m_inodeBitmapHandle->Read(quint64(group) * length, length, map->data(), &error))
        return true;
    Report(QStringLiteral("Ext2/3/4 group#%1 inode bitmap read error (error code = %2")
               .arg(group)
               .arg(error ? error : kUnknownError));
    return false;
}

// Free inode records become zeros: a record of pattern bytes would carry a
// link count, flags and a checksum that make the check tools take it for a
// damaged inode in use.
bool CVolumeExt234::WipeFreeInodes(const char*, bool* ignoreAll)
{
    const ExtGeometry& g = m_geometry;
    const quint32 perGroup = g.inodesPerGroup;
    const quint32 inodeSize = g.inodeSize;
    if (!m_inodeTableHandle || !m_inodeBitmapHandle || !perGroup || !inodeSize)
        return false;
    const quint32 groups = GetGroupCount();
    QVector<ExtGroupInfo> infos;
    if (!ReadWipeDescriptors(&infos))
        return false;
    const quint64 firstFree = g.firstInode ? g.firstInode : kOldFirstInode;
    const QByteArray zeros(int(inodeSize), '\0');
    FreeRunWipe wipe(m_wipeJob, this, m_inodeTableHandle, zeros.constData(), inodeSize, ignoreAll);
    QByteArray map;
    for (quint32 group = 0; group < groups; ++group) {
        const quint64 groupFirst = quint64(group) * perGroup;   // index of the group's first inode
        const ExtGroupInfo& info = infos[int(group)];
        // A group whose inodes were never used has no table to wipe.
        const bool unused = g.checksums && (info.flags & kExtGroupInodeUninit);
        if (!unused && InodePosition(groupFirst + 1) >= 0) {
            if (!ReadInodeBitmap(group, &map))
                return false;
            for (quint64 bit = 0; bit < perGroup && groupFirst + bit < g.inodeCount; ++bit) {
                if (groupFirst + bit + 1 >= firstFree && !BitSet(map, bit) && !wipe.Free(groupFirst + bit))
                    return false;
            }
            // A group's table is written before the next group's bitmap is read.
            if (!wipe.Flush())
                return false;
        }
        m_wipeDone += perGroup;
        if (!wipe.Progress(m_wipeDone, true))
            return false;
    }
    return true;
}

bool CVolumeExt234::WipeFileSlack(const char* pattern, bool* ignoreAll)
{
    const ExtGeometry& g = m_geometry;
    const quint32 perGroup = g.inodesPerGroup;
    const quint32 blockSize = g.blockSize;
    // First-revision volumes keep no first inode: nothing is done there.
    if (!g.firstInode || !perGroup || !blockSize || !m_inodeBitmapHandle)
        return true;
    const quint32 groups = GetGroupCount();
    QVector<ExtGroupInfo> infos;
    if (!ReadWipeDescriptors(&infos))
        return false;
    std::unique_ptr<CEntryHandle> handle(NewHandle());
    QByteArray map, record;
    for (quint32 group = 0; group < groups; ++group) {
        const quint64 groupFirst = quint64(group) * perGroup;
        const bool unused = g.checksums && (infos[int(group)].flags & kExtGroupInodeUninit);
        if (!unused) {
            if (!ReadInodeBitmap(group, &map))
                return false;
            for (quint64 bit = 0; bit < perGroup; ++bit) {
                const quint64 inode = groupFirst + bit + 1;
                if (inode > g.inodeCount)
                    break;
                if (inode < g.firstInode || !BitSet(map, bit) || !ReadInode(inode, &record))
                    continue;
                ExtInode decoded;
                if (!Ext234_DecodeInode(record.constData(), quint32(record.size()), &decoded)
                    || !decoded.IsRegularFile() || decoded.links == 0)
                    continue;
                qint64 firstBlock = -1;
                const quint64 flags = BuildDataRuns(inode, record, &firstBlock, handle.get());
                const quint64 size = decoded.Size();
                const quint64 end = handle->GetSize();
                if ((flags & (ExtCheck::RegularFile | ExtCheck::RootSize))
                        != (ExtCheck::RegularFile | ExtCheck::RootSize)
                    || size >= end)
                    continue;
                // Pieces of at most one block, each inside its block; holes and
                // uninitialised extents hold nothing to overwrite.
                for (quint64 offset = size; offset < end;) {
                    const quint32 piece = quint32(qMin<quint64>(blockSize - offset % blockSize, end - offset));
                    if (handle->TranslateOffset(offset) != CEntryHandle::SparseStart
                        && !WriteWithQuestion(handle.get(), offset, piece, pattern, ignoreAll))
                        return false;
                    offset += piece;
                }
            }
        }
        m_wipeDone += perGroup;
        if (m_wipeJob)
            m_wipeJob->Advance(m_wipeDone);
    }
    return true;
}

/*
 * Mounts an APFS container and builds the entry tree of the volumes in it. Mount reads block 0,
 * gathers the checkpoints, and lets TryCheckpoint try them from the newest until one has a
 * readable object map; AcceptVolumes then picks the volumes and MountVolume parses each one's
 * records. All of them share m_image, the superblock in use, from which block size and block count
 * are read, so replacing it calls for ComputeGeometry. Volume k owns list k of m_records, and
 * entry ids carry k in their high half.
 */
#include "CVolumeApFS.h"

#include "CEntryApFS.h"
#include "Core/cKernelRoot.h"
#include "KernelEvents.h"
#include "Structures/ByteReader.h"
#include "Volumes/CEntryHandle.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>

namespace {

// Read before the block size is known, so it is large enough to hold block 0 for block sizes up to
// 64 KiB.
constexpr quint32 kFirstRead = 65536;
constexpr quint32 kReplyCode = 11;
constexpr quint64 kLowMask = 0xFFFFFFFFull;
// Low id halves for a volume's folder and metadata files. They sit at the top of the 32-bit range,
// while record indexes are non-negative ints below 0x80000000, so the two cannot collide.
constexpr quint64 kFolderId = 0xFFFFFFFFull;
constexpr quint64 kSuperId = 0xFFFFFFFEull;
constexpr quint64 kMapId = 0xFFFFFFFDull;
constexpr quint64 kMapTreeId = 0xFFFFFFFCull;
constexpr quint32 kVolumeUnencrypted = 0x1;

// Superblocks compare without their checksum and counters.
bool SameSuperblock(const QByteArray& a, const QByteArray& b)
{
    if (a.size() < int(Apfs::SuperblockBytes) || b.size() < int(Apfs::SuperblockBytes))
        return false;
    // Bytes 0 to 7 and 984 to 1239 are left out of the comparison.
    return std::memcmp(a.constData() + 8, b.constData() + 8, 984 - 8) == 0
        && std::memcmp(a.constData() + 1240, b.constData() + 1240, Apfs::SuperblockBytes - 1240) == 0;
}

// Block 0 is written only now and then, so it may hold an older transaction
// of the same container than the newest checkpoint: the same identity, block
// size and checkpoint areas, and a smaller transaction number.
bool OlderCopyOf(const QByteArray& first, const QByteArray& mounted)
{
    if (first.size() < int(Apfs::SuperblockBytes) || mounted.size() < int(Apfs::SuperblockBytes))
        return false;
    const ByteReader a(first.constData(), size_t(first.size()));
    const ByteReader b(mounted.constData(), size_t(mounted.size()));
    // The 24 bytes at 104 cover both area lengths (104 and 108) and both area bases (112 and 120),
    // the fields Mount uses to find checkpoints.
    return a.LE64(16) < b.LE64(16) && a.LE32(36) == b.LE32(36)
        && std::memcmp(first.constData() + 72, mounted.constData() + 72, 16) == 0
        && std::memcmp(first.constData() + 104, mounted.constData() + 104, 24) == 0;
}

} // namespace

CVolumeApFS::CVolumeApFS(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, FsApfs))
{
}

CVolumeApFS::CVolumeApFS(CDevice* device, quint64 firstSector, quint64 sectorCount, quint8 sectorShift)
    : CVolumeXXX(device, firstSector, sectorCount, FsApfs, QString(), sectorShift, 0, 0)
{
}

CVolumeApFS::~CVolumeApFS() { ForgetNestedRoot(); }

void CVolumeApFS::Report(const QString& text)
{
    if (m_root)
        m_root->SendInternalEvent(GetDisplayName() + QStringLiteral(": ") + text);
}

void CVolumeApFS::Announce(CEntry* entry)
{
    if (m_root)
        m_root->SendStorageEvent(entry, Added, false);
}

// The root entry can be a volume's folder or the "root" entry inside it, neither of which is
// listed in m_metadata. The pointer to such an entry is dropped ahead of the base class's clearing
// in Mount, Remount and the destructor.
void CVolumeApFS::ForgetNestedRoot()
{
    if (m_rootEntry && !m_metadata.contains(m_rootEntry))
        m_rootEntry = nullptr;
}

// Follows m_image, so the value can change whenever another superblock is put there.
quint32 CVolumeApFS::GetBlockSize() const { return ByteReader(m_image.constData(), size_t(m_image.size())).LE32(36); }

quint64 CVolumeApFS::GetBlockCount() const
{
    return ByteReader(m_image.constData(), size_t(m_image.size())).LE64(40);
}

// A block must lie inside both the container's stated count and the volume's real extent, because
// a damaged superblock can claim more than exists. Relies on ComputeGeometry having set the
// cluster shift. On failure the contents of out are not to be used, though its size may have
// changed.
bool CVolumeApFS::ReadBlock(quint64 block, QByteArray* out)
{
    const quint32 size = GetBlockSize();
    if (size == 0 || block >= GetBlockCount() || block > m_lastCluster)
        return false;
    out->resize(int(size));
    int error = 0;
    return ReadCluster(block, out->data(), &error);
}

// The reader holds this volume's pointer and the current superblock's limits apply at each call,
// so it must not outlive the volume.
ApfsBlockReader CVolumeApFS::BlockReader()
{
    return [this](quint64 block, QByteArray* out) { return ReadBlock(block, out); };
}

// Has to run after each change of m_image. The cached bitmap is dropped too, as its size and the
// clusters it covers depend on the block size.
void CVolumeApFS::ComputeGeometry()
{
    const quint32 blockSize = GetBlockSize();
    m_bitmap = QByteArray(int(blockSize), '\0');
    m_cachedChunk = -1;
    m_clusterShift = 0;
    // Looks for the number of sectors per block as a power of two: 512-byte sectors (shift 9) and
    // 4096-byte blocks give 3, and 8000 sectors then end at cluster 999. When block and sector are
    // the same size nothing matches and the shift stays 0, one sector per cluster.
    for (int s = 16; s >= 1; --s) {
        if ((quint64(1) << (m_sectorShift + s)) == blockSize) {
            m_clusterShift = quint8(s);
            break;
        }
    }
    m_lastCluster = (m_totalSectors >> m_clusterShift) - 1;
}

bool CVolumeApFS::Remount()
{
    ForgetNestedRoot();
    return CVolume::Remount();
}

// ---- Mount ----

bool CVolumeApFS::Mount()
{
    // Everything from an earlier mount is reset first, except m_selected, so a choice made by
    // SelectCopy survives. An unreadable or invalid block 0 still returns true and sets the type
    // to FsUnknown; callers must look at the type and the checks, not at the result.
    ForgetNestedRoot();
    Clear();
    // Until the block size is known, a cluster is one sector.
    m_clusterShift = 0;
    m_lastCluster = m_totalSectors - 1;
    m_freeClusters = 0;
    m_creationTime = QDateTime();
    m_checksPassed = None;
    m_checksMade = None;
    m_chosenBlock = 0;
    m_image = QByteArray(int(kFirstRead), '\0');
    m_firstBlock.clear();
    m_bitmapBlocks.clear();
    m_bitmap.clear();
    m_volumes.clear();
    m_volumeBlocks.clear();
    m_records.clear();
    m_byParent.clear();
    m_checkpoints.clear();
    m_spaceManagers.clear();
    m_cachedChunk = -1;
    m_mapTreeBlock = 0;
    if (m_fileSystem == FsUnknown)
        return true;

    int error = 0;
    if (!ReadBytes(0, kFirstRead, m_image.data(), &error)) {
        Report(QStringLiteral("Error reading first SuperCluster"));
        m_fileSystem = FsUnknown;
        return true;
    }
    if (!ApFS_CheckContainerSuperblock(m_image.constData(), kFirstRead)) {
        Report(QStringLiteral("Invalid first SuperCluster"));
        m_fileSystem = FsUnknown;
        return true;
    }
    ComputeGeometry();
    const quint32 blockSize = GetBlockSize();
    // Kept apart because m_image is about to be replaced by a checkpoint's superblock; the two are
    // compared further down.
    m_firstBlock = m_image.left(int(blockSize));

    // The checkpoint areas are read once; the search then visits only the
    // transactions found there, newest first, so a stale old superblock costs
    // one more try, not one per number in between.
    const ByteReader sb(m_firstBlock.constData(), blockSize);
    const quint64 target = ApFS_ReadHeader(m_firstBlock.constData(), blockSize).xid;
    const quint64 spaceManagerId = sb.LE64(152);
    QByteArray block;
    // Areas are read only as far as the volume goes: a damaged length costs
    // no more than the blocks that exist.
    auto clamp = [this](quint64 base, quint32 length) {
        // With last cluster 999, base 990 and length 20 give 10 blocks; a base past the end gives
        // 0, which also keeps the subtraction from wrapping.
        return base > m_lastCluster ? 0u : quint32(qMin<quint64>(length, m_lastCluster - base + 1));
    };
    const quint64 descriptorBase = sb.LE64(112);
    // The top bit is not part of the block count and is masked off, here and for the data area.
    const quint32 descriptorLength = clamp(descriptorBase, sb.LE32(104) & 0x7FFFFFFF);
    for (quint32 k = 0; k < descriptorLength; ++k) {
        if (ReadBlock(descriptorBase + k, &block) && ApFS_CheckContainerSuperblock(block.constData(), blockSize))
            m_checkpoints.append({descriptorBase + k, ApFS_ReadHeader(block.constData(), blockSize).xid});
    }
    const quint64 dataBase = sb.LE64(120);
    const quint32 dataLength = clamp(dataBase, sb.LE32(108) & 0x7FFFFFFF);
    for (quint32 k = 0; k < dataLength; ++k) {
        if (!ReadBlock(dataBase + k, &block))
            continue;
        const ApfsObjectHeader h = ApFS_ReadHeader(block.constData(), blockSize);
        // The data area can hold the space manager of several transactions. Each is noted with its
        // transaction number, so TryCheckpoint can take the one that belongs to its superblock.
        if (h.type == Apfs::TypeSpaceManager && h.oid == spaceManagerId)
            m_spaceManagers.append({dataBase + k, h.xid});
    }
    // Every transaction found, newest first, newer than block 0's or not:
    // block 0 is not rewritten at every checkpoint.
    QVector<quint64> candidates{target};
    for (const auto& found : qAsConst(m_checkpoints))
        candidates.append(found.second);
    std::sort(candidates.begin(), candidates.end(), std::greater<quint64>());
    // unique only removes neighbours, so it depends on the sort before it: block 0 at 100 with
    // checkpoints 98, 101 and 101 leaves 101, 100, 98.
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    ApFS_ObjectMap map;
    quint64 xid = target;
    bool mapped = false;
    const QByteArray firstImage = m_image;
    for (quint64 candidate : qAsConst(candidates)) {
        xid = candidate;
        if (TryCheckpoint(candidate, &map, &m_mapTreeBlock)) {
            mapped = true;
            break;
        }
        // A transaction without a superblock of its own in the area is
        // tried with block 0's, not with the one that just failed.
        m_chosenBlock = 0;
        // The image goes back before ComputeGeometry runs, since that reads the block size from
        // it. Bitmap blocks and free count may have been filled by the failed try and must not be
        // carried over to the next one.
        m_image = firstImage;
        m_bitmapBlocks.clear();
        m_freeClusters = 0;
        ComputeGeometry();
    }
    // The volumes are looked up with the transaction that worked, not with block 0's, so map and
    // superblock describe the same moment.
    if (mapped)
        AcceptVolumes(map, m_mapTreeBlock, xid);
    // A single candidate has already been explained by TryCheckpoint's own message. Mounting goes
    // on without volumes, so the container and its metadata files are still shown.
    if (!mapped && candidates.size() > 1)
        Report(QStringLiteral("No checkpoint with a readable ObjectsMap"));

    // A lone volume is opened directly; with none or several, 0 selects the container. Later
    // mounts keep an earlier choice.
    if (m_selected == NotChosen)
        m_selected = m_volumes.size() == 1 ? 1 : 0;
    if (m_selected >= 1 && m_selected <= m_volumes.size()) {
        const QByteArray& v = m_volumes.at(m_selected - 1);
        const ByteReader vb(v.constData(), size_t(v.size()));
        const QByteArray name = vb.Bytes(704, 256);
        // The name field may fill all 256 bytes without a terminator, so the length is bounded.
        m_label = QString::fromUtf8(name.constData(), int(qstrnlen(name.constData(), 256)));
        m_serialNumber = vb.LE32(240);
        // The field counts nanoseconds. Dividing before the cast brings even the largest 64-bit
        // value into the signed range.
        m_creationTime = QDateTime::fromMSecsSinceEpoch(qint64(vb.LE64(304) / 1000000), Qt::UTC);
    } else {
        m_label = QStringLiteral("Container ApFS");
        m_serialNumber = ByteReader(m_image.constData(), size_t(m_image.size())).LE32(72);
    }

    m_checksMade = ChecksDefined;
    m_checksPassed = FirstBlockValid;
    if (m_chosenBlock) {
        m_checksPassed |= CheckpointFound;
        // A block 0 that lags behind the checkpoint is normal, so an older copy of the same
        // container passes as well as an equal one.
        if ((m_firstBlock.size() == m_image.size() && SameSuperblock(m_firstBlock, m_image))
            || OlderCopyOf(m_firstBlock, m_image))
            m_checksPassed |= CheckpointMatches;
    }

    const ByteReader image(m_image.constData(), size_t(m_image.size()));
    auto* container = new CEntryApFS(quint64(-5), this, nullptr, QStringLiteral("$Container").utf16(), 0, AttrNotPublic | AttrDirectory, 0);
    // Without a chosen checkpoint m_chosenBlock is 0, and the first two files then both show block
    // 0.
    const struct {
        const char16_t* name;
        qint64 id;
        quint64 block;
    } files[] = {{u"$SuperCluster", -1, m_chosenBlock},
                 {u"$SuperCluster Copy", -2, 0},
                 {u"$ObjectsMap", -3, image.LE64(160)},
                 {u"$ObjectsMapTree", -4, m_mapTreeBlock}};
    for (const auto& f : files) {
        CEntryApFS* entry = MakeMetadataFile(QString::fromUtf16(f.name), quint64(f.id), f.block, nullptr);
        AddMetadataEntry(entry);
        Announce(entry);
    }
    container->CreateChildList();
    AddMetadataEntry(container);
    Announce(container);

    // The container takes position 0 and each volume the next one, which is why m_selected can
    // index this list directly.
    QVector<CEntry*> roots{container};
    int read = 0;
    for (int k = 0; k < m_volumes.size(); ++k) {
        MountVolume(k, xid, &roots);
        if (!m_records.at(k).isEmpty())
            ++read;
    }
    // With no accepted volume both numbers are 0 and AllTreesRead is set without SomeTreeRead, so
    // a caller that needs real content must test SomeTreeRead.
    if (read == m_volumes.size())
        m_checksPassed |= AllTreesRead;
    if (read > 0)
        m_checksPassed |= SomeTreeRead;
    // A selection kept from an earlier mount may exceed the volumes found now; the container is
    // used then.
    SetRootEntry(m_selected < roots.size() ? roots.at(m_selected) : container);
    return true;
}

// Switches the volume to one transaction and loads its object map. The superblock, geometry,
// chosen block and bitmaps may already have changed when it returns false; the caller has to
// restore them before the next try.
bool CVolumeApFS::TryCheckpoint(quint64 xid, ApFS_ObjectMap* map, quint64* treeBlock)
{
    const quint32 blockSize = GetBlockSize();
    QByteArray block;
    // A later superblock of the same transaction wins.
    for (const auto& found : qAsConst(m_checkpoints)) {
        if (found.second == xid && ReadBlock(found.first, &block)
            && ApFS_CheckContainerSuperblock(block.constData(), blockSize)) {
            m_image = block;
            m_chosenBlock = found.first;
            ComputeGeometry();
        }
    }
    // Created only after the loop above, as the reader points into the bytes of m_image, which
    // that loop replaces.
    const ByteReader image(m_image.constData(), size_t(m_image.size()));
    for (const auto& found : qAsConst(m_spaceManagers)) {
        if (found.second != xid || !ReadBlock(found.first, &block))
            continue;
        if (!ApFS_CheckSpaceManager(block.constData(), blockSize, GetBlockCount(), nullptr))
            continue;
        quint64 free = 0;
        if (ApFS_ReadSpaceManager(BlockReader(), blockSize, GetTotalSize() / blockSize, block, nullptr,
                                  &m_bitmapBlocks, &free))
            m_freeClusters = free;
        else {
            // A bad space manager does not fail the checkpoint. Without bitmap blocks
            // IsClusterFree calls no cluster free, and files can still be read.
            m_bitmapBlocks.clear();
            m_freeClusters = 0;
        }
    }
    const quint64 mapBlock = image.LE64(160);
    if (!ReadBlock(mapBlock, &block)) {
        Report(QStringLiteral("Error reading ObjectsMap in cluster #%1").arg(mapBlock));
        return false;
    }
    if (!ApFS_CheckObjectMap(block.constData(), blockSize)) {
        Report(QStringLiteral("Invalid ObjectsMap in cluster #%1").arg(mapBlock));
        return false;
    }
    const quint64 tree = ByteReader(block.constData(), blockSize).LE64(48);
    *treeBlock = tree;
    if (!ReadBlock(tree, &block)) {
        Report(QStringLiteral("Error reading ObjectsMapTree in cluster #%1").arg(tree));
        return false;
    }
    *map = ApFS_ReadObjectMap(BlockReader(), blockSize, GetBlockCount(), block);
    if (!map->IsValid()) {
        Report(QStringLiteral("Invalid ObjectsMapTree in cluster #%1").arg(tree));
        return false;
    }
    return true;
}

// Fills m_volumes and m_volumeBlocks in step, so one index serves both. Skipped slots leave no
// gap: if slot 0 is encrypted and slot 1 is fine, slot 1 becomes volume 0. Each rejected volume is
// only reported, except deleted ones, which are passed over silently, and the others are still
// tried.
void CVolumeApFS::AcceptVolumes(const ApFS_ObjectMap& map, quint64 treeBlock, quint64 xid)
{
    const quint32 blockSize = GetBlockSize();
    const ByteReader image(m_image.constData(), size_t(m_image.size()));
    // The cap keeps a damaged count inside the id array: 100 ids of 8 bytes from offset 184 end at
    // 984.
    const quint32 maxVolumes = qMin<quint32>(image.LE32(180), 100);
    QByteArray block;
    for (quint32 k = 0; k < maxVolumes; ++k) {
        const quint64 oid = image.LE64(184 + 8 * k);
        if (oid == 0)
            continue;
        // The map is asked for the object as of this transaction; block 0 in the answer means that
        // it was not found.
        const ApfsMapValue v = map.Lookup(oid, xid);
        if (v.block == 0) {
            Report(QStringLiteral("VolumeObject not found in BTree #%1").arg(treeBlock));
            continue;
        }
        if (v.size != blockSize) {
            Report(QStringLiteral("VolumeObject in #%1 have incorrect size").arg(v.block));
            continue;
        }
        if (v.flags & Apfs::MapDeleted)
            continue;
        if (v.flags & (Apfs::MapSaved | Apfs::MapNoHeader)) {
            Report(QStringLiteral("VolumeObject in #%1 have invalid flags").arg(v.block));
            continue;
        }
        if (v.flags & (Apfs::MapEncrypted | Apfs::MapCryptoGeneration)) {
            Report(QStringLiteral("VolumeObject in #%1 is encrypted").arg(v.block));
            continue;
        }
        if (!ReadBlock(v.block, &block)) {
            Report(QStringLiteral("Error reading VolumeObject in cluster #%1").arg(v.block));
            continue;
        }
        if (!ApFS_CheckVolumeSuperblock(block.constData(), quint32(block.size()), m_image.constData())) {
            Report(QStringLiteral("Invalid VolumeObject in cluster #%1").arg(v.block));
            continue;
        }
        const ByteReader vb(block.constData(), blockSize);
        if (!(vb.LE64(264) & kVolumeUnencrypted)) {
            Report(QStringLiteral("FileSystem in #%1 is encrypted").arg(v.block));
            continue;
        }
        const QString unreadable = ApFS_UnreadableVolumeFeature(block.constData(), quint32(block.size()));
        if (!unreadable.isEmpty()) {
            Report(QStringLiteral("FileSystem in #%1 %2 and is not read").arg(v.block).arg(unreadable));
            continue;
        }
        m_volumeBlocks.append(v.block);
        m_volumes.append(block.left(int(Apfs::VolumeSuperblockBytes)));
        const QDateTime formatted = QDateTime::fromMSecsSinceEpoch(qint64(vb.LE64(304) / 1000000), Qt::UTC);
        // Keeps the earliest formatting time of the accepted volumes. The first one is compared
        // with the present, so a date in the future is replaced by the current time. Mount
        // overwrites the result when a volume is selected.
        const QDateTime current = m_creationTime.isValid() ? m_creationTime : QDateTime::currentDateTimeUtc();
        m_creationTime = qMin(current, formatted);
    }
}

// These ids have no record to take extents from, so the entry gets its handle at once: block 5 of
// 4096 bytes becomes one run of 4096 bytes at offset 20480.
CEntryApFS* CVolumeApFS::MakeMetadataFile(const QString& name, quint64 id, quint64 block, CEntry* parent)
{
    const quint32 blockSize = GetBlockSize();
    auto* entry = new CEntryApFS(id, this, parent, name.utf16(), blockSize, AttrNotPublic, 0);
    auto* handle = new CEntryHandle(this, 0);
    handle->AddRun(block * blockSize, blockSize);
    entry->SetCachedHandle(handle);
    return entry;
}

// Adds exactly one record list and one root for volume k, before anything can fail, so the
// numbering of later volumes holds. Every early return leaves that list empty, which Mount counts
// as a tree not read; the folder and the metadata files announced so far remain visible.
void CVolumeApFS::MountVolume(int k, quint64 xid, QVector<CEntry*>* roots)
{
    const quint32 blockSize = GetBlockSize();
    const quint64 high = quint64(k) << 32;
    m_records.append(QVector<ApFS_FsRecord>());
    const ByteReader vb(m_volumes[k].constData(), size_t(m_volumes[k].size()));
    const QByteArray nameBytes = vb.Bytes(704, 256);
    const QString name = QString::fromUtf8(nameBytes.constData(), int(qstrnlen(nameBytes.constData(), 256)));
    auto* folder = new CEntryApFS(high | kFolderId, this, roots->first(), (QStringLiteral("$") + name).utf16(), 0,
                                  AttrDirectory | AttrVolume, 0);
    Announce(folder);
    roots->append(folder);
    Announce(MakeMetadataFile(QStringLiteral("$SuperCluster"), high | kSuperId, m_volumeBlocks[k], folder));

    QByteArray block;
    const quint64 mapBlock = vb.LE64(128);
    if (!ReadBlock(mapBlock, &block)) {
        Report(QStringLiteral("Error reading ObjectsMap in cluster #%1").arg(mapBlock));
        return;
    }
    Announce(MakeMetadataFile(QStringLiteral("$ObjectsMap"), high | kMapId, mapBlock, folder));
    if (!ApFS_CheckObjectMap(block.constData(), blockSize)) {
        Report(QStringLiteral("Invalid ObjectsMap in cluster #%1").arg(mapBlock));
        return;
    }
    const quint64 tree = ByteReader(block.constData(), blockSize).LE64(48);
    if (!ReadBlock(tree, &block)) {
        Report(QStringLiteral("Error reading ObjectsMapTree in cluster #%1").arg(tree));
        return;
    }
    Announce(MakeMetadataFile(QStringLiteral("$ObjectsMapTree"), high | kMapTreeId, tree, folder));
    const ApFS_ObjectMap map = ApFS_ReadObjectMap(BlockReader(), blockSize, GetBlockCount(), block);
    if (!map.IsValid()) {
        Report(QStringLiteral("Invalid ObjectsMapTree in cluster #%1").arg(tree));
        return;
    }
    // The volume has its own object map, at 128 in its superblock, and the tree's id at 136 is
    // resolved through that map, not the container's.
    const ApfsMapValue root = map.Lookup(vb.LE64(136), xid);
    if (root.block == 0) {
        Report(QStringLiteral("Root folder not found in BTree #%1").arg(tree));
        return;
    }
    if (root.size != blockSize) {
        Report(QStringLiteral("Root folder in #%1 have incorrect size").arg(root.block));
        return;
    }
    if (root.flags & 0x1F) {
        Report(QStringLiteral("Root folder in #%1 have invalid flags").arg(root.block));
        return;
    }
    if (!ReadBlock(root.block, &block)) {
        Report(QStringLiteral("Error reading Root B-Tree in cluster #%1").arg(tree));
        return;
    }
    cKernelRoot* kernel = m_root;
    const ApfsMessageSink say = [kernel](const QString& text) {
        if (kernel)
            kernel->SendInternalEvent(text);
    };
    QVector<ApFS_FsRecord> records =
        ApFS_Get_0E_FileSystemTree(BlockReader(), blockSize, GetBlockCount(), map, xid, block, say, nullptr);
    // The first record must be the top of the tree, marked by parent -1, because its children are
    // listed next.
    if (records.isEmpty() || records.first().parent != -1) {
        Report(QStringLiteral("Error analyzing Root B-Tree in cluster #%1").arg(tree));
        return;
    }
    // Stored before any entry is made, as MakeRecordEntry reads name, size and times from
    // m_records.
    m_records[k] = std::move(records);
    const QVector<quint64> top = m_records.at(k).constFirst().children;
    for (quint64 c : top) {
        CEntryApFS* entry = MakeRecordEntry(k, int(c), roots->last());
        // The entry named "root", in any letter case, takes the folder's place among the roots, so
        // selecting the volume opens its files directly.
        if (entry && m_records.at(k).at(int(c)).name.toLower() == QLatin1String("root"))
            roots->last() = entry;
    }
}

// Also called by CEntryApFS::ReadChildren. The id is built the way Record takes it apart: list 1
// and index 5 give 0x100000005. Indexes outside the list give null.
CEntryApFS* CVolumeApFS::MakeRecordEntry(int list, int index, CEntry* parent)
{
    if (list < 0 || list >= m_records.size() || index < 0 || index >= m_records.at(list).size())
        return nullptr;
    const ApFS_FsRecord& r = m_records.at(list).at(index);
    auto* entry = new CEntryApFS((quint64(list) << 32) | quint64(quint32(index)), this, parent, r.name.utf16(),
                                 r.size, r.attributes, r.stateFlags);
    auto seconds = [](const QDateTime& t) {
        const qint64 s = t.isValid() ? t.toSecsSinceEpoch() : 0;
        // Entry times are unsigned 32-bit seconds; a missing time, one at or before the start of
        // 1970, or one past 4294967295 becomes 0.
        return s > 0 && s <= qint64(0xFFFFFFFF) ? quint32(s) : 0u;
    };
    entry->SetTimes(seconds(r.created), seconds(r.modified), seconds(r.accessed));
    Announce(entry);
    return entry;
}

// Groups a list's records by parent on the first request, so later folders need one hash lookup
// and no pass over all records. Children keep the record order. An unknown list or parent yields
// the shared empty vector.
const QVector<int>& CVolumeApFS::ChildrenOf(int list, qint64 parent)
{
    static const QVector<int> none;
    if (list < 0 || list >= m_records.size())
        return none;
    // The count differs after a mount, or when a request came while volumes were still being
    // added; the index is then started afresh for all lists.
    if (m_byParent.size() != m_records.size())
        m_byParent = QVector<QHash<qint64, QVector<int>>>(m_records.size());
    QHash<qint64, QVector<int>>& index = m_byParent[list];
    if (index.isEmpty() && !m_records.at(list).isEmpty()) {
        const QVector<ApFS_FsRecord>& records = m_records.at(list);
        for (int i = 0; i < records.size(); ++i)
            index[records[i].parent].append(i);
    }
    auto found = index.constFind(parent);
    return found == index.constEnd() ? none : *found;
}

// The checks act as steps: no valid block 0 gives 0, any unread tree gives 1, and 8 needs a tree
// read plus a checkpoint that agrees with block 0. The rest gets 2, including a container without
// volumes.
HealthRating CVolumeApFS::ComputeQualityGrade()
{
    const quint64 passed = m_checksPassed;
    if (!(passed & FirstBlockValid))
        return HealthRating(0);
    if (!(passed & AllTreesRead))
        return HealthRating(1);
    if ((passed & (SomeTreeRead | CheckpointFound | CheckpointMatches))
        == (SomeTreeRead | CheckpointFound | CheckpointMatches))
        return HealthRating(8);
    return HealthRating(2);
}

// ---- Free space ----

bool CVolumeApFS::IsClusterFree(quint64 cluster)
{
    const quint32 blockSize = GetBlockSize();
    // When the bitmaps are not available or the cluster is out of range, the answer is "not free",
    // so unknown space counts as used.
    if (m_bitmapBlocks.isEmpty() || blockSize == 0 || cluster >= GetBlockCount())
        return false;
    // One bitmap block covers blockSize * 8 clusters, 32768 for 4096-byte blocks. Cluster 70003 is
    // in chunk 2 at bit 4467, which is bit 3 of byte 558; a clear bit means free.
    const quint64 perChunk = quint64(blockSize) * 8;
    const quint64 chunk = cluster / perChunk;
    if (chunk >= quint64(m_bitmapBlocks.size()))
        return false;
    const quint64 bitmapBlock = m_bitmapBlocks[int(chunk)];
    // A chunk without a bitmap block is wholly free.
    if (bitmapBlock == 0)
        return true;
    if (m_cachedChunk != qint64(chunk)) {
        // Forgotten before the read, because a failed read may already have changed m_bitmap and
        // the old chunk number would vouch for it.
        m_cachedChunk = -1;
        if (!ReadBlock(bitmapBlock, &m_bitmap))
            return false;
        m_cachedChunk = qint64(chunk);
    }
    const quint64 bit = cluster % perChunk;
    return (quint8(m_bitmap.at(int(bit / 8))) & (1u << (bit % 8))) == 0;
}

// ---- Boot record, copies, identity ----

QByteArray CVolumeApFS::QueryLayout(const QByteArray&)
{
    // The argument is ignored. The reply is a 32-bit code followed by the 64-bit block number of
    // the superblock in use, 4 + 8 = 12 bytes.
    QByteArray reply(12, '\0');
    ByteWriter w(&reply);
    w.PutLE32(0, kReplyCode);
    w.PutLE64(4, m_chosenBlock);
    return reply;
}

// Copy 0 is the checkpoint's superblock and fails when none was chosen; copy 1 is block 0. A null
// buffer asks only for the position, and byteOffset is set before the read, so it holds even if
// the read fails.
bool CVolumeApFS::ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error)
{
    if (error)
        *error = 0;
    if (m_fileSystem == FsUnknown || copy > 1 || (copy == 0 && m_chosenBlock == 0))
        return false;
    const quint64 offset = copy == 0 ? m_chosenBlock * GetBlockSize() : 0;
    if (byteOffset)
        *byteOffset = offset;
    if (!buffer)
        return true;
    int scratch = 0;
    return ReadBytes(offset, Apfs::SuperblockBytes, buffer, error ? error : &scratch);
}

// Each output may be null. The primary offset is None when no checkpoint was chosen, and the
// backup is block 0. The layout is taken from m_image in memory, not read from disk.
bool CVolumeApFS::GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset,
                                    quint64* backupOffset)
{
    if (recordSize)
        *recordSize = int(Apfs::SuperblockBytes);
    if (primaryOffset)
        *primaryOffset = m_chosenBlock ? m_chosenBlock * GetBlockSize() : None;
    if (backupOffset)
        *backupOffset = 0;
    if (layout) {
        *layout = QByteArray(2048, '\0');
        std::memcpy(layout->data(), m_image.constData(), qMin<size_t>(Apfs::SuperblockBytes, size_t(m_image.size())));
    }
    return true;
}

// Copy 0 is the container and copy n the n-th accepted volume. Both outputs are filled even when
// the copy is refused, and current gives the selection before the change. A successful call
// remounts, so entries obtained earlier must not be used afterwards.
bool CVolumeApFS::SelectCopy(unsigned copy, quint8* copies, quint8* current)
{
    if (copies)
        *copies = quint8(qMin(m_volumes.size() + 1, 255));
    if (current)
        *current = m_selected;
    if (copy > unsigned(m_volumes.size()))
        return false;
    m_selected = quint8(copy);
    Remount();
    return true;
}

// Two different objects match when they start at the same sector and their superblocks agree apart
// from checksum and counters; an object does not match itself.
bool CVolumeApFS::IsSameVolume(CVolume* other)
{
    auto* o = dynamic_cast<CVolumeApFS*>(other);
    if (!o || o == this || o->GetFileSystemType() != FsApfs || o->GetFirstSector() != GetFirstSector())
        return false;
    return SameSuperblock(m_image, o->m_image);
}

// The high half of this id is beyond any record list, so the new entry has no record behind it.
CEntry* CVolumeApFS::CreateEntry(CEntry* parent)
{
    return new CEntryApFS(quint64(-1), this, parent, nullptr, 0, 0, 0);
}

// Finds again, from the entries alone, the root that Mount chose through its roots list: the
// volume's "root" entry, else its folder, else the container. Null comes back only when there is
// no container entry.
CEntry* CVolumeApFS::FindSelectedRoot()
{
    CEntry* container = nullptr;
    for (CEntry* entry : qAsConst(m_metadata)) {
        if (entry->GetId() == quint64(-5))
            container = entry;
    }
    if (!container || m_selected == 0 || m_selected > m_volumes.size())
        return container;
    const quint64 folderId = (quint64(m_selected - 1) << 32) | kFolderId;
    for (int i = 0; i < container->GetChildCount(); ++i) {
        auto* folder = static_cast<CEntry*>(container->GetChild(i));
        if (folder->GetId() != folderId)
            continue;
        for (int j = 0; j < folder->GetChildCount(); ++j) {
            auto* child = static_cast<CEntry*>(folder->GetChild(j));
            // The low-half test leaves out the volume's metadata files, whose ids start at
            // kMapTreeId, so only entries made from records can match.
            if ((child->GetId() >> 32) == quint64(m_selected - 1) && (child->GetId() & kLowMask) < kMapTreeId
                && child->GetDisplayName().toLower() == QLatin1String("root"))
                return child;
        }
        return folder;
    }
    return container;
}

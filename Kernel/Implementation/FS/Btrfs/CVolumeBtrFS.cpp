/*
 * Mounts a Btrfs volume from a partition or from a scan record and answers questions about its
 * superblock copies, grade and layout. A mount goes through fixed stages: choose a superblock
 * copy, parse it, build the logical address space from the chunk tree, look up the tree roots, and
 * fill the root folder from its inode item. Each stage needs the one before, and a failed one ends
 * the mount early with what has been gathered. Progress is collected as bits in m_word, which
 * become the checks passed that the grade is made from. The stages themselves do not fail the
 * mount, so a volume without a readable tree still exists with its root entry.
 */
#include "CVolumeBtrFS.h"

#include "BtrfsScanState.h"
#include "CDevice.h"
#include "Core/cKernelRoot.h"
#include "KernelHelpers.h"
#include "Structures/ByteReader.h"
#include "Volumes/CEntryHandle.h"

#include <QTextCodec>

#include <cstring>

namespace {

constexpr int kUnknownReadError = 13;
constexpr quint8 kLayoutCode = 8;
constexpr int kLayoutSize = 61;

QTextCodec* Utf8() { return QTextCodec::codecForMib(106); }

// True only if every bit of the mask is set, so a mask of several checks demands them all.
bool Has(quint64 word, quint64 mask) { return (word & mask) == mask; }

} // namespace

const QString CVolumeBtrFS::RootName = QStringLiteral("Root");
const QString CVolumeBtrFS::LostFoundName = QStringLiteral("! Lost & Found !");

// The root entry must exist before the mount, because FillRootFolder writes the inode's data into
// it.
CVolumeBtrFS::CVolumeBtrFS(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, FsBtrfs))
{
    m_checksPassed = 0;
    m_checksMade = BtrfsCheck::Expected;
    m_copyCount = BtrFS_SuperBlockCount(qint64(GetTotalSize()));
    CreateRoot();
    Mount();
}

CVolumeBtrFS::CVolumeBtrFS(CDevice* device, const BtrFSScanRecord& found)
    : CVolumeXXX(device, found.firstSector, found.sectorCount, FsBtrfs, QString::fromLatin1(found.label),
                 quint8(GetLog2(device ? device->GetSectorSize() : 512)), found.checkWord, BtrfsCheck::Mounted),
      m_origin(2), m_damaged(true)
{
    if (!found.label.isEmpty() && found.label[0]) {
        m_codec = QTextCodec::codecForUtfText(found.label, Utf8());
        m_label = DecodeName(QByteArray(found.label.constData(), int(qstrnlen(found.label.constData(),
                                                                                 uint(found.label.size())))));
    }
    m_copyCount = BtrFS_SuperBlockCount(qint64(GetTotalSize()));
    m_chosen = qint16(found.copyIndex < 4 ? found.copyIndex : 0);
    // Makes ChooseCopy keep the copy the scan found first, as long as its place fits the volume.
    m_keepChosen = true;
    for (int n = 0; n < 4; ++n) {
        // The record holds device positions and the volume works with offsets from its own start:
        // with a start of 0x100000, a copy at 0x4100000 becomes 0x4000000. A copy not found has
        // position 0 and becomes -1.
        m_copyOffsets[n] = found.copyPositions[n] >= found.byteOffset && found.copyPositions[n]
                               ? qint64(found.copyPositions[n] - found.byteOffset)
                               : -1;
        m_copyWords[n] = found.copyWords[n];
        if (found.images.size() >= (n + 1) * kBtrfsSuperBlockSize)
            memcpy(m_images[n], found.images.constData() + n * kBtrfsSuperBlockSize, kBtrfsSuperBlockSize);
    }
    m_geometry = found.geometry;
    CreateRoot();
    Mount();
}

CVolumeBtrFS::~CVolumeBtrFS()
{
    // Entries the search has not attached yet belong to its state and not to the root's tree, so
    // they are released here.
    ClearScanState();
    m_indexes.clear();
}

void CVolumeBtrFS::Report(const QString& text)
{
    if (m_root)
        m_root->SendInternalEvent(GetDisplayName() + QStringLiteral(": ") + text);
}

// The root's object id counts in the main file-system tree, so the tree is set along with it.
void CVolumeBtrFS::CreateRoot()
{
    auto* root = new CEntryBtrFS(RootDirectory, this, nullptr, RootName.utf16(), 0, RootAttributes, 0);
    root->SetTree(FsTree);
    SetRootEntry(root);
    AddMetadataEntry(root);
}

CEntry* CVolumeBtrFS::CreateEntry(CEntry* parent) { return new CEntryBtrFS(0, this, parent, nullptr, 0, 0, 0); }

// The first text decoded settles the codec for the volume: a byte order mark selects its UTF
// encoding, and without one UTF-8 is used. The label is usually that text, since it is decoded
// before the folder names.
QString CVolumeBtrFS::DecodeName(const QByteArray& bytes)
{
    if (!m_codec)
        m_codec = QTextCodec::codecForUtfText(bytes, Utf8());
    if (m_codec->mibEnum() == 106)
        return QString::fromUtf8(bytes);
    return m_codec->toUnicode(bytes);
}

// ---- Mount ----

void CVolumeBtrFS::Reset()
{
    // Drops everything derived from the superblock but keeps the copies' offsets, words and
    // images, which a volume from a scan record cannot get again from its own reads in Mount. The
    // new physical handle has no runs yet; Mount adds one over the whole volume before anything is
    // read.
    m_chunks.clear();
    m_removedChunks.clear();
    m_removedChunksRead = false;
    m_chunkTotal = 0;
    m_chunkCount = 0;
    m_logical.reset();
    m_physical.reset(new CEntryHandle(this, 0));
    m_indexes.clear();
    m_treeRoots.clear();
    memset(m_fsRootItem, 0, sizeof m_fsRootItem);
    memset(m_extentRootItem, 0, sizeof m_extentRootItem);
}

bool CVolumeBtrFS::Mount()
{
    if (!m_rootEntry)
        CreateRoot();
    m_word = 0;
    m_checksPassed = 0;
    m_checksMade = BtrfsCheck::Expected;
    // A volume from a scan record uses the images and check words it was built with; any other
    // clears them and reads its copies anew on every mount.
    const bool found = m_origin == 2;
    Reset();
    const qint64 volumeBytes = qint64(GetTotalSize());
    if (found) {
        m_damaged = true;
        if (m_geometry.totalBytes > 0)
            m_physical->AddRun(0, quint64(m_geometry.totalBytes));
    } else {
        if (volumeBytes > 0)
            m_physical->AddRun(0, quint64(volumeBytes));
        for (int n = 0; n < 4; ++n)
            m_copyOffsets[n] = -1;
        memset(m_copyWords, 0, sizeof m_copyWords);
        memset(m_images, 0, sizeof m_images);
        const BtrFSGeometry none;
        m_geometry = none;
        // The last offset at which a whole superblock still fits. The places ascend, so the loop
        // can stop at the first one past it.
        const qint64 last = volumeBytes > kBtrfsSuperBlockSize ? volumeBytes - kBtrfsSuperBlockSize : 0;
        for (int n = 0; n < 4 && BtrFS_SuperBlockOffset(n) <= last; ++n) {
            const qint64 at = BtrFS_SuperBlockOffset(n);
            int error = 0;
            if (ReadBytes(quint64(at), kBtrfsSuperBlockSize, m_images[n], &error) && error == 0) {
                m_copyWords[n] = BtrFS_ParseSuperBlock(m_images[n], nullptr, n);
                m_copyOffsets[n] = at;
            } else {
                Report(QStringLiteral("BtrFS SuperBlock #%1  is not readable (error code = %2")
                           .arg(n)
                           .arg(error ? error : kUnknownReadError));
                m_damaged = true;
            }
        }
    }
    ChooseCopy(found);
    FinishMount(found);
    m_checksPassed = m_word;
    return true;
}

// Tries in turn the copy selected earlier, the first copy that passes the usable checks, the first
// one that was read at all, and finally the first place whatever it holds. On return m_chosen lies
// between 0 and 3 on every path, and FinishMount indexes the images with it unchecked.
void CVolumeBtrFS::ChooseCopy(bool found)
{
    const qint64 total = found ? m_geometry.totalBytes : qint64(GetTotalSize());
    const qint64 last = total > kBtrfsSuperBlockSize ? total - kBtrfsSuperBlockSize : 0;
    // An absent copy has offset -1, so the lower bound leaves it out.
    auto fits = [&](int n) { return m_copyOffsets[n] >= 1 && m_copyOffsets[n] <= last; };
    if (m_keepChosen && m_chosen >= 0 && m_chosen <= 3 && fits(m_chosen)) {
        // For a partition the check bits are left to FinishMount, which parses the chosen image
        // again and adds them.
        m_word = BtrfsCheck::CopyKept | (found ? m_copyWords[m_chosen] : 0);
        return;
    }
    m_keepChosen = false;
    m_chosen = -1;
    m_word = 0;
    for (int n = 0; n < m_copyCount && n < 4; ++n) {
        if (fits(n) && Has(m_copyWords[n], BtrfsCheck::Usable)) {
            m_chosen = qint16(n);
            if (found)
                m_word = m_copyWords[n];
            return;
        }
    }
    for (int n = 0; n < m_copyCount && n < 4; ++n) {
        if (m_copyOffsets[n] != -1) {
            m_chosen = qint16(n);
            return;
        }
    }
    m_copyOffsets[0] = BtrFS_SuperBlockOffset(0);
    m_chosen = 0;
    int error = 0;
    if (!found)
        ReadBytes(quint64(m_copyOffsets[0]), kBtrfsSuperBlockSize, m_images[0], &error);
    m_copyWords[0] = BtrFS_ParseSuperBlock(m_images[0], nullptr, 0);
}

void CVolumeBtrFS::FinishMount(bool found)
{
    const char* image = m_images[m_chosen];
    // Taken before the parse, which overwrites the geometry and with it the limit for a volume
    // from a scan record.
    const qint64 before = found ? m_geometry.totalBytes : qint64(GetTotalSize());
    const quint64 word = BtrFS_ParseSuperBlock(image, &m_geometry, m_chosen);
    m_copyWords[m_chosen] = word;
    m_word |= word;
    // A superblock that claims more than the volume holds loses its size check, and the size is
    // cut to what is there: 100 GiB claimed on 80 GiB leaves 80 GiB.
    if (before < m_geometry.totalBytes) {
        m_word &= ~BtrfsCheck::TotalBytes;
        m_geometry.totalBytes = before;
    }
    const int agreement = CompareCopies();
    if (agreement == 2)
        m_word |= BtrfsCheck::CopiesAgreeFixed | BtrfsCheck::CopiesAgreeAll;
    else if (agreement == 1)
        m_word |= BtrfsCheck::CopiesAgreeFixed;
    if (image[BtrfsSb::Label]) {
        const QByteArray label(image + BtrfsSb::Label, int(qstrnlen(image + BtrfsSb::Label, 256)));
        m_label = DecodeName(label);
    }
    m_serialNumber = ByteReader(image, kBtrfsSuperBlockSize).LE32(BtrfsSb::Serial);
    if (!(m_word & BtrfsCheck::Magic))
        return;

    // The roots and folders lie at logical addresses, which only the chunks can place on the
    // device, so this step comes before any tree lookup.
    if (!ReadChunkTree(m_geometry.chunkRoot))
        return;
    if (!m_chunks.isEmpty()) {
        std::unique_ptr<CEntryHandle> logical;
        BuildLogicalSpace(m_chunks, &logical);
        m_logical = std::move(logical);
    }
    // A logical space below 1 MiB is taken as no file system, and the mount ends with the
    // superblock's bits only.
    if (m_chunkCount < 1 || !m_logical || m_logical->GetSize() < 0x100000)
        return;
    m_word |= BtrfsCheck::LogicalSpace;
    if (LookUpRootItems())
        FillRootFolder();
}

// Returns 2 if the compared fields are equal in all copies, 1 if only those that change with use
// differ, and 0 if a fixed field differs or a copy is absent. If copy 1 has generation 41 and copy
// 0 has 42 with all else equal, the result is 1. A volume with room for one copy gives 2, as there
// is nothing to compare.
int CVolumeBtrFS::CompareCopies() const
{
    const int count = qMin<int>(m_copyCount, 4);
    for (int n = 0; n < count; ++n)
        if (m_copyOffsets[n] == -1)
            return 0;
    const ByteReader first(m_images[0], kBtrfsSuperBlockSize);
    static const int fixed64[] = {BtrfsSb::Flags, BtrfsSb::Root, BtrfsSb::ChunkRoot, BtrfsSb::LogRoot,
                                  BtrfsSb::LogRootTransid, BtrfsSb::TotalBytes, BtrfsSb::DevItem + BtrfsSb::DevId,
                                  BtrfsSb::DevItem + BtrfsSb::DevTotalBytes,
                                  BtrfsSb::DevItem + BtrfsSb::DevStartOffset};
    static const int other64[] = {BtrfsSb::Generation, BtrfsSb::BytesUsed, BtrfsSb::ChunkRootGeneration,
                                  BtrfsSb::ChunkRoot, BtrfsSb::DevItem + BtrfsSb::DevGeneration};
    int agreement = 2;
    for (int n = 1; n < count; ++n) {
        const ByteReader copy(m_images[n], kBtrfsSuperBlockSize);
        if (memcmp(m_images[n] + BtrfsSb::Fsid, m_images[0] + BtrfsSb::Fsid, 16)
            || !copy.Equals(BtrfsSb::Magic, m_images[0] + BtrfsSb::Magic, 8)
            || copy.LE32(BtrfsSb::DevItem + BtrfsSb::DevSectorSize)
                   != first.LE32(BtrfsSb::DevItem + BtrfsSb::DevSectorSize))
            return 0;
        for (int at : fixed64)
            if (copy.LE64(size_t(at)) != first.LE64(size_t(at)))
                return 0;
        for (int at : other64)
            if (copy.LE64(size_t(at)) != first.LE64(size_t(at)))
                agreement = 1;
        for (int at : {BtrfsSb::DevItem + BtrfsSb::DevIoAlign, BtrfsSb::DevItem + BtrfsSb::DevIoWidth})
            if (copy.LE32(size_t(at)) != first.LE32(size_t(at)))
                agreement = 1;
    }
    return agreement;
}

// The root items of the main file-system tree, of the extent tree and of
// every subvolume and snapshot.
bool CVolumeBtrFS::LookUpRootItems()
{
    // The chosen image supplies the root tree's address, so selecting another copy can lead to
    // another state of the trees. The caller must have built the logical space, whose size is used
    // below without a test.
    const quint64 root = ByteReader(GetChosenImage(), kBtrfsSuperBlockSize).LE64(BtrfsSb::Root);
    QByteArray leaf;
    int item = -1, error = 0;
    quint64 at = 0;
    bool haveFs = false;
    // A successful search does not prove an exact match, so the item's object id and type are
    // checked before its bytes are used. The key's offset is not compared. An item longer than the
    // fixed size is accepted and only its first part copied.
    auto rootItem = [&](char* out, quint64 objectid) {
        BtrfsItem header;
        if (!BtrFS_LeafItem(leaf.constData(), leaf.size(), item, &header) || header.key.objectid != objectid
            || header.key.type != BtrfsType::RootItem || header.dataSize < quint32(kBtrfsRootItemSize))
            return false;
        memcpy(out, leaf.constData() + header.dataOffset, kBtrfsRootItemSize);
        return true;
    };
    if (SearchTree(root, BtrFSKey(FsTree, BtrfsType::RootItem, 0), &leaf, &item, &at, &error)
        && rootItem(m_fsRootItem, FsTree)) {
        BtrfsRootItem parsed;
        BtrFS_ParseRootItem(m_fsRootItem, kBtrfsRootItemSize, &parsed);
        if (parsed.rootDirid == RootDirectory) {
            haveFs = true;
            m_treeRoots[FsTree] = parsed.bytenr;
        } else {
            // A zeroed item is how the rest of the class sees that the main tree was not found:
            // its root directory id no longer matches.
            memset(m_fsRootItem, 0, sizeof m_fsRootItem);
        }
    }
    if (SearchTree(root, BtrFSKey(2, BtrfsType::RootItem, 0), &leaf, &item, &at, &error)
        && rootItem(m_extentRootItem, 2)) {
        BtrfsRootItem parsed;
        BtrFS_ParseRootItem(m_extentRootItem, kBtrfsRootItemSize, &parsed);
        if (parsed.rootDirid != 0)
            memset(m_extentRootItem, 0, sizeof m_extentRootItem);
    }
    // Subvolumes and snapshots: root items of ids from 256 on.
    if (SearchTree(root, BtrFSKey(RootDirectory, 0, 0), &leaf, &item, &at, &error)) {
        const int limit = int(qMin<quint64>(quint64(m_logical->GetSize()) / qMax<quint32>(m_geometry.nodeSize, 1),
                                            1u << 24));
        for (int steps = 0; steps < limit; ++steps) {
            BtrfsItem header;
            if (!BtrFS_LeafItem(leaf.constData(), leaf.size(), item, &header))
                break;
            // Keys are sorted, so the first object id within the top 256 values ends the walk; all
            // items after it have ids at least as high.
            if (header.key.objectid >= quint64(-256))
                break;
            char raw[kBtrfsRootItemSize];
            BtrfsRootItem parsed;
            if (header.key.type == BtrfsType::RootItem && rootItem(raw, header.key.objectid)
                && BtrFS_ParseRootItem(raw, kBtrfsRootItemSize, &parsed) && parsed.rootDirid == RootDirectory)
                m_treeRoots[header.key.objectid] = parsed.bytenr;
            // Next item: the rest of this leaf, then the leaf after it.
            const quint32 count = BtrFS_ReadHeader(leaf.constData(), leaf.size()).nritems;
            if (quint32(item + 1) < count) {
                ++item;
                continue;
            }
            // The smallest key above the current one, used to find the next leaf. Offset 7 becomes
            // 8 with the same id and type; a full offset moves to the next type with offset 0; and
            // after type 0xFF of id 300 comes id 301 with type and offset 0.
            BtrFSKey next = header.key;
            if (next.offset != ~quint64(0)) {
                ++next.offset;
            } else if (next.type != 0xFF) {
                ++next.type;
                next.offset = 0;
            } else {
                ++next.objectid;
                next.type = 0;
                next.offset = 0;
            }
            if (!SearchTree(root, next, &leaf, &item, &at, &error))
                break;
        }
    }
    // Only the main tree decides the result; a missing extent tree or subvolume does not keep the
    // root folder from being filled.
    return haveFs;
}

// Finds the leaf that should hold the root directory's inode item and walks its items for the
// exact key. Every early return leaves the root entry as CreateRoot made it, with the matching
// check bits unset.
void CVolumeBtrFS::FillRootFolder()
{
    BtrfsLeafIndex* index = LeafIndex(FsTree);
    auto* root = dynamic_cast<CEntryBtrFS*>(m_rootEntry);
    if (!index || !root)
        return;
    const BtrFSKey key(RootDirectory, BtrfsType::InodeItem, 0);
    const int number = index->LeafFor(key);
    if (number < 0)
        return;
    int error = 0;
    const char* leaf = index->ReadLeaf(number, &error);
    if (!leaf)
        return;
    const quint32 count = BtrFS_ReadHeader(leaf, int(index->nodeSize)).nritems;
    for (quint32 i = 0; i < count; ++i) {
        BtrfsItem item;
        // Items are in key order, so the first one past the wanted key shows that the inode item
        // is not in this leaf.
        if (!BtrFS_LeafItem(leaf, int(index->nodeSize), int(i), &item) || BtrFS_CompareKeys(&item.key, &key) > 0)
            return;
        if (item.key == key) {
            // Set before the inode is parsed, so an item that is present but cannot be parsed
            // still counts as found, and only the filled bit stays off.
            m_word |= BtrfsCheck::RootInodeFound | BtrfsCheck::RootLeaf;
            BtrfsInodeItem inode;
            if (BtrFS_ParseInode(leaf + item.dataOffset, int(item.dataSize), &inode)) {
                SetEntryFromInode(root, inode);
                root->SetParentId(0);
                root->SetLeafNumber(number);
                root->SetItemNumber(int(i));
                m_word |= BtrfsCheck::RootFilled;
            }
            return;
        }
    }
}

bool CVolumeBtrFS::Remount()
{
    // The search's state holds entries and leaf addresses from the current mount, so it goes
    // before the trees are read again.
    ClearScanState();
    return CVolume::Remount();
}

// ---- Grades, copies, boot record ----

HealthRating CVolumeBtrFS::ComputeQualityGrade()
{
    const quint64 w = m_checksPassed;
    if (Has(w, BtrfsCheck::Expected))
        return HealthRating(8);
    if (Has(w, BtrfsCheck::Mounted))
        return HealthRating(7);
    if (Has(w, BtrfsCheck::Usable))
        return HealthRating(6);
    return HealthRating(0);
}

bool CVolumeBtrFS::IsSameVolume(CVolume* other)
{
    auto* btrfs = dynamic_cast<CVolumeBtrFS*>(other);
    // The volume itself does not count as its own double. The geometry is compared as well as the
    // first sector, so another file system at the same start stays separate.
    return btrfs && btrfs != this && btrfs->GetFirstSector() == GetFirstSector() && btrfs->m_geometry == m_geometry;
}

// Reads one superblock copy by its fixed place, whichever copy the mount chose. The buffer must
// hold 2048 bytes, as all of them are cleared first. The outputs are set before any test, so a
// refused copy leaves zeros, error 0 and an offset of all ones.
bool CVolumeBtrFS::ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error)
{
    if (buffer)
        memset(buffer, 0, 2048);
    if (error)
        *error = 0;
    if (byteOffset)
        *byteOffset = ~quint64(0);
    if (copy > 3 || !buffer)
        return false;
    const qint64 at = BtrFS_SuperBlockOffset(int(copy));
    // The arithmetic is signed, so on a volume smaller than a superblock the limit is negative and
    // every copy is refused.
    if (at > qint64(GetTotalSize()) - kBtrfsSuperBlockSize)
        return false;
    if (byteOffset)
        *byteOffset = quint64(at);
    int scratch = 0;
    return ReadBytes(quint64(at), kBtrfsBootRecordSize, buffer, error ? error : &scratch);
}

bool CVolumeBtrFS::GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset,
                                     quint64* backupOffset)
{
    if (layout)
        *layout = QByteArray(2048, '\0');
    if (recordSize)
        *recordSize = 0;
    if (primaryOffset)
        *primaryOffset = ~quint64(0);
    if (backupOffset)
        *backupOffset = ~quint64(0);
    return false;
}

// Reports the number of copies and the one in use, 255 if none, as they were before the call. A
// copy number out of range changes nothing, which lets a caller just ask.
bool CVolumeBtrFS::SelectCopy(unsigned copy, quint8* copies, quint8* current)
{
    if (copies)
        *copies = quint8(m_copyCount);
    if (current)
        *current = m_chosen >= 0 && m_chosen < m_copyCount ? quint8(m_chosen) : 255;
    if (copy >= m_copyCount || copy > 3)
        return false;
    if (m_copyOffsets[copy] != -1 && m_copyOffsets[copy] <= qint64(GetTotalSize())) {
        // Must be set before the remount, or ChooseCopy would discard the selection and pick the
        // first usable copy. If the copy is in use already it is only marked as kept, without a
        // new mount.
        m_keepChosen = true;
        m_word |= BtrfsCheck::CopyKept;
        if (int(copy) != m_chosen) {
            m_chosen = qint16(copy);
            Remount();
        }
    }
    return false;
}

QByteArray CVolumeBtrFS::QueryLayout(const QByteArray& request)
{
    if (!request.isEmpty())
        return QByteArray();
    // The reply has a fixed form: the code in 4 bytes, two ids of 16, three places of 8 and the
    // copy count in 1, so 4 + 32 + 24 + 1 = 61.
    char reply[kLayoutSize] = {};
    ByteWriter w(reply, sizeof reply);
    w.PutLE32(0, kLayoutCode);
    memcpy(reply + 4, m_geometry.deviceUuid, 16);
    memcpy(reply + 20, m_geometry.fsid, 16);
    // Physical places of the root tree, the chunk tree and the main file-system tree, in this
    // order. A place stays -1 if the address is out of range or no chunk maps it. Without a valid
    // main tree its address is 0, which the range test below turns away.
    qint64 places[3] = {-1, -1, -1};
    if (m_logical && m_logical->GetSize() > 0) {
        const ByteReader sb(GetChosenImage(), kBtrfsSuperBlockSize);
        BtrfsRootItem fs;
        BtrFS_ParseRootItem(m_fsRootItem, kBtrfsRootItemSize, &fs);
        const quint64 addresses[3] = {sb.LE64(BtrfsSb::Root), sb.LE64(BtrfsSb::ChunkRoot),
                                      fs.rootDirid == RootDirectory ? fs.bytenr : 0};
        for (int i = 0; i < 3; ++i) {
            if (addresses[i] > 0x10000 && qint64(addresses[i]) < m_geometry.totalBytes) {
                const quint64 at = m_logical->TranslateOffset(addresses[i]);
                if (at != CEntryHandle::SparseStart)
                    places[i] = qint64(at);
            }
        }
    }
    w.PutLE64(36, quint64(places[0]));
    w.PutLE64(44, quint64(places[1]));
    w.PutLE64(52, quint64(places[2]));
    w.PutU8(60, m_copyCount);
    return QByteArray(reply, sizeof reply);
}

// The saved form of a Btrfs volume, after the base's: the mount's own fields,
// the geometry, the handles, the chunk list, the root items and the leaf
// index of the main tree; and the record of a superblock the raw scan found.
// Every count read is bounded before anything is allocated for it.

#include "CVolumeBtrFS.h"

#include "Core/CStateStream.h"
#include "Volumes/CEntryHandle.h"

#include <cstring>

namespace {

constexpr quint8 kTag = 97;
// One number versions the geometry, the chunk list and the leaf index alike, so raising it for one
// makes the loaders refuse older records of the others too.
constexpr quint8 kVersion = 1;
constexpr quint32 kMaxChunkItem = 65536;
constexpr quint32 kMinChunkItem = kBtrfsChunkItemSize;
// A leaf index never has more leaves than a 64 TiB tree of 4 KiB nodes.
constexpr quint32 kMaxLeaves = 1u << 24;
constexpr quint16 kMaxLabel = 256;

bool Put(CStateStream* s, quint64 value, int bytes)
{
    // Eight bytes is the widest field there is, so callers must pass a width of 1 to 8.
    char field[8];
    StateBytes::Put(field, value, bytes);
    return s->Write(quint32(bytes), field);
}

bool Get(CStateStream* s, quint64* value, int bytes)
{
    char field[8];
    if (!s->Read(quint32(bytes), field))
        return false;
    *value = StateBytes::Get(field, bytes);
    return true;
}

// Writes the fields in the order and widths of LoadGeometry's table: 20 bytes of shifts and sizes,
// 16 for the total and the chunk root, 32 of ids, 68 in all. A field added here has to be added
// there at the same place.
bool SaveGeometry(const BtrFSGeometry& g, CStateStream* s)
{
    return Put(s, g.sectorShift, 1) && Put(s, g.sectorSize, 4) && Put(s, g.nodeShift, 1) && Put(s, g.nodeSize, 4)
           && Put(s, g.leafShift, 1) && Put(s, g.leafSize, 4) && Put(s, g.stripeShift, 1)
           && Put(s, g.stripeSize, 4) && Put(s, quint64(g.totalBytes), 8) && Put(s, g.chunkRoot, 8)
           && s->Write(16, g.deviceUuid) && s->Write(16, g.fsid);
}

bool LoadGeometry(BtrFSGeometry* g, CStateStream* s)
{
    // The ten numbers wait here until they are checked, so a refused record leaves those of g as
    // they were. The first eight alternate shift and size, which the loop over odd indexes relies
    // on.
    quint64 v[10];
    const int widths[10] = {1, 4, 1, 4, 1, 4, 1, 4, 8, 8};
    for (int i = 0; i < 10; ++i)
        if (!Get(s, &v[i], widths[i]))
            return false;
    // Sizes beyond a node's largest are damage: readers allocate by them.
    for (int i = 1; i < 8; i += 2)
        if (v[i] > quint64(kBtrfsMaxNodeSize) || v[i - 1] > 16)
            return false;
    g->sectorShift = quint8(v[0]);
    g->sectorSize = quint32(v[1]);
    g->nodeShift = quint8(v[2]);
    g->nodeSize = quint32(v[3]);
    g->leafShift = quint8(v[4]);
    g->leafSize = quint32(v[5]);
    g->stripeShift = quint8(v[6]);
    g->stripeSize = quint32(v[7]);
    g->totalBytes = qint64(v[8]);
    g->chunkRoot = v[9];
    return s->Read(16, g->deviceUuid) && s->Read(16, g->fsid);
}

// A null handle is one zero byte; otherwise a one is followed by the handle's own state.
bool SaveHandle(CEntryHandle* handle, CStateStream* s)
{
    return Put(s, handle ? 1 : 0, 1) && (!handle || handle->SaveToStream(s));
}

bool LoadHandle(std::unique_ptr<CEntryHandle>* handle, cStorage* storage, CStateStream* s, int version)
{
    quint64 flag = 0;
    if (!Get(s, &flag, 1) || flag > 1)
        return false;
    handle->reset();
    if (flag == 0)
        return true;
    // The handle is stored before it is loaded, so after a failure the caller holds a partly
    // loaded one and must give up the whole load.
    handle->reset(new CEntryHandle(storage, 0));
    return (*handle)->LoadFromStream(s, version);
}

} // namespace

// ---- Leaf index ----

bool BtrfsLeafIndex::SaveToStream(CStateStream* s) const
{
    if (!Put(s, kVersion, 1) || !Put(s, nodeSize, 4) || !s->Write(16, fsid) || !Put(s, records.size(), 4))
        return false;
    // With Btrfs's 17-byte key a record takes 30 bytes: the lead byte 1, the key, the logical
    // address and the number. The cached leaf and the computed positions are not saved; ReadLeaf
    // and LeafPosition make them again when asked.
    for (const Record& r : records) {
        char key[kBtrfsKeySize];
        r.first.Write(key);
        if (!Put(s, 1, 1) || !s->Write(sizeof key, key) || !Put(s, r.logical, 8) || !Put(s, quint32(r.number), 4))
            return false;
    }
    return SaveHandle(handle.get(), s);
}

bool BtrfsLeafIndex::LoadFromStream(CStateStream* s, int version, cStorage* volume)
{
    // What was held is dropped first, and a failure further down leaves the index half filled, so
    // a caller must discard it then. The version passed in concerns the handle alone; the index
    // checks its own byte.
    Clear();
    quint64 v = 0, size = 0, count = 0;
    if (!Get(s, &v, 1) || v != kVersion || !Get(s, &size, 4) || size > quint64(kBtrfsMaxNodeSize)
        || !s->Read(16, fsid) || !Get(s, &count, 4) || count > kMaxLeaves)
        return false;
    nodeSize = quint32(size);
    // Records are appended as they are read instead of being reserved by count, so a large count
    // in a short stream ends at a failed read and not in a large allocation.
    for (quint64 i = 0; i < count; ++i) {
        char key[kBtrfsKeySize];
        quint64 lead = 0, number = 0;
        Record r;
        if (!Get(s, &lead, 1) || lead != 1 || !s->Read(sizeof key, key) || !Get(s, &r.logical, 8)
            || !Get(s, &number, 4))
            return false;
        r.first = BtrFSKey::Read(key, sizeof key);
        // Going through 32 unsigned bits restores the sign: -1 was written as 4294967295 and comes
        // back as -1.
        r.number = qint32(quint32(number));
        records.push_back(r);
    }
    return LoadHandle(&handle, volume, s, version);
}

// ---- Volume ----

bool CVolumeBtrFS::SaveToStream(CStateStream* s)
{
    if (!CVolume::SaveToStream(s))
        return false;
    if (!Put(s, kTag, 1) || !Put(s, m_damaged ? 1 : 0, 1) || !Put(s, m_word, 8) || !Put(s, quint64(m_origin), 2)
        || !Put(s, m_copyCount, 1))
        return false;
    // The offsets, words and images are written whole, whatever m_copyCount says, so the loader
    // can read a fixed number of them.
    for (qint64 offset : m_copyOffsets)
        if (!Put(s, quint64(offset), 8))
            return false;
    for (quint64 word : m_copyWords)
        if (!Put(s, word, 8))
            return false;
    for (const auto& image : m_images)
        if (!s->Write(kBtrfsSuperBlockSize, image))
            return false;
    // m_chosen can be -1, which goes out in two bytes as 65535 and is turned back by the qint16
    // cast on loading.
    if (!Put(s, quint64(quint16(m_chosen)), 2) || !Put(s, kVersion, 1) || !SaveGeometry(m_geometry, s)
        || !SaveHandle(m_physical.get(), s) || !SaveHandle(m_logical.get(), s) || !Put(s, quint64(m_chunkCount), 8))
        return false;
    // The list is present only for a count of at least one. The loader makes the same test on the
    // count it has just read, and the two must agree or all that follows is read at the wrong
    // place.
    if (m_chunkCount >= 1) {
        if (!Put(s, kVersion, 1) || !Put(s, quint64(m_chunkTotal), 8) || !Put(s, quint64(m_chunks.size()), 4))
            return false;
        for (const BtrfsChunk& chunk : m_chunks)
            if (!Put(s, quint64(chunk.raw.size()), 4) || !s->Write(quint32(chunk.raw.size()), chunk.raw.constData()))
                return false;
    }
    if (!s->Write(kBtrfsRootItemSize, m_fsRootItem) || !s->Write(kBtrfsRootItemSize, m_extentRootItem))
        return false;
    // Only the main tree's index is saved; those of subvolumes are left out.
    auto main = m_indexes.find(FsTree);
    if (main != m_indexes.end())
        return main->second->SaveToStream(s);
    // An empty index, with no records and no handle, keeps the layout the same, so the loader
    // reads an index record in either case.
    BtrfsLeafIndex empty;
    return empty.SaveToStream(s);
}

bool CVolumeBtrFS::LoadFromStream(CStateStream* s, int version)
{
    if (!CVolume::LoadFromStream(s, version))
        return false;
    quint64 tag = 0, damaged = 0, origin = 0, count = 0, v = 0;
    if (!Get(s, &tag, 1) || tag != kTag || !Get(s, &damaged, 1) || damaged > 1 || !Get(s, &m_word, 8)
        || !Get(s, &origin, 2) || (origin != 1 && origin != 2) || !Get(s, &count, 1))
        return FailLoad(QStringLiteral("Btrfs volume state record is malformed"));
    m_damaged = damaged == 1;
    m_origin = int(origin);
    // A larger count is cut to 4 and not refused: a stored 9 loads as 4.
    m_copyCount = quint8(qMin<quint64>(count, 4));
    for (qint64& offset : m_copyOffsets) {
        if (!Get(s, &v, 8))
            return FailLoad(QStringLiteral("Btrfs volume state record is truncated"));
        offset = qint64(v);
    }
    for (quint64& word : m_copyWords)
        if (!Get(s, &word, 8))
            return FailLoad(QStringLiteral("Btrfs volume state record is truncated"));
    for (auto& image : m_images)
        if (!s->Read(kBtrfsSuperBlockSize, image))
            return FailLoad(QStringLiteral("Btrfs volume state record is truncated"));
    if (!Get(s, &v, 2))
        return FailLoad(QStringLiteral("Btrfs volume state record is truncated"));
    m_chosen = qint16(quint16(v));
    // A choice outside the four copies counts as none: 7 becomes -1, while a stored 65535 already
    // is.
    if (m_chosen > 3 || m_chosen < -1)
        m_chosen = -1;
    if (!Get(s, &v, 1) || v != kVersion || !LoadGeometry(&m_geometry, s))
        return FailLoad(QStringLiteral("Btrfs geometry record is malformed"));
    if (!LoadHandle(&m_physical, this, s, version) || !LoadHandle(&m_logical, this, s, version))
        return FailLoad(QStringLiteral("Btrfs volume handle is malformed"));
    if (!Get(s, &v, 8))
        return FailLoad(QStringLiteral("Btrfs volume state record is truncated"));
    // A stored value with the top bit set turns negative here and is handled like zero, with no
    // list expected.
    m_chunkCount = qint64(v);
    m_chunks.clear();
    m_chunkTotal = 0;
    if (m_chunkCount >= 1) {
        quint64 total = 0, items = 0;
        if (!Get(s, &v, 1) || v != kVersion || !Get(s, &total, 8) || !Get(s, &items, 4)
            || items > quint64(MaxChunks))
            return FailLoad(QStringLiteral("Btrfs chunk list record is malformed"));
        m_chunkTotal = qint64(total);
        for (quint64 i = 0; i < items; ++i) {
            quint64 size = 0;
            // The size is bounded before the buffer is made, so one item costs at most 64 KiB.
            if (!Get(s, &size, 4) || size < kMinChunkItem || size > kMaxChunkItem)
                return FailLoad(QStringLiteral("Btrfs chunk item has a wrong size"));
            QByteArray raw(int(size), '\0');
            if (!s->Read(quint32(size), raw.data()))
                return FailLoad(QStringLiteral("Btrfs chunk list record is truncated"));
            BtrfsChunk chunk;
            // An item that does not parse stays in the list with its bytes, so the list keeps its
            // length and a later save can write the item again.
            if (!BtrFS_ParseChunk(raw.constData(), raw.size(), 0, &chunk))
                chunk.raw = raw;
            m_chunks.append(chunk);
        }
    }
    if (!s->Read(kBtrfsRootItemSize, m_fsRootItem) || !s->Read(kBtrfsRootItemSize, m_extentRootItem))
        return FailLoad(QStringLiteral("Btrfs volume state record is truncated"));
    // Both maps describe the state before loading; pointers that LeafIndex handed out earlier are
    // dead from here on.
    m_indexes.clear();
    m_treeRoots.clear();
    BtrfsRootItem fs;
    BtrFS_ParseRootItem(m_fsRootItem, kBtrfsRootItemSize, &fs);
    // The tree's root address is taken from the root item only when that item names the expected
    // root folder. Without an address RebuildLeafIndex has nowhere to start and fails.
    if (fs.rootDirid == RootDirectory)
        m_treeRoots[FsTree] = fs.bytenr;
    std::unique_ptr<BtrfsLeafIndex> index(new BtrfsLeafIndex);
    if (!index->LoadFromStream(s, version, this))
        return FailLoad(QStringLiteral("Btrfs leaf index record is malformed"));
    // The placeholder that SaveToStream writes for a missing index is read but not kept, so
    // LeafIndex builds a real one at the first request.
    if (index->handle && index->Count() > 0)
        m_indexes[FsTree] = std::move(index);
    return true;
}

// ---- Found-superblock record ----

bool BtrFS_SaveScanRecord(const BtrFSScanRecord& r, CStateStream* s)
{
    if (!Put(s, BtrFSScanRecord::Version, 1) || !Put(s, r.firstSector, 8) || !Put(s, r.byteOffset, 8)
        || !Put(s, r.sectorCount, 8) || !Put(s, r.foundBytenr, 4) || !Put(s, r.copyIndex, 2))
        return false;
    for (quint64 position : r.copyPositions)
        if (!Put(s, position, 8))
            return false;
    for (quint64 word : r.copyWords)
        if (!Put(s, word, 8))
            return false;
    if (!Put(s, kVersion, 1) || !SaveGeometry(r.geometry, s) || !Put(s, r.foundPosition, 8)
        || !Put(s, r.foundSector, 8))
        return false;
    // Zeros for the copies not held (resize would leave them unset).
    QByteArray images = r.images.left(4 * kBtrfsSuperBlockSize);
    // With two 4096-byte images held, 8192 zero bytes follow, which makes the fixed 16384 that
    // LoadFromStream reads.
    images.append(QByteArray(4 * kBtrfsSuperBlockSize - images.size(), '\0'));
    // A longer label is cut to 256 bytes here, since the loader refuses a greater length.
    const int labelLength = qMin<int>(r.label.size(), kMaxLabel);
    return s->Write(quint32(images.size()), images.constData()) && Put(s, r.checkWord, 8)
           && Put(s, r.copiesFound, 4) && Put(s, r.copiesFitting, 2) && Put(s, r.grade, 1)
           && Put(s, quint64(labelLength), 2) && (labelLength == 0 || s->Write(quint32(labelLength), r.label.constData()))
           && Put(s, r.volume ? 1 : 0, 1) && (!r.volume || r.volume->SaveToStream(s));
}

// Fills the record field by field, so after a failure it holds a mix of new and old values. The
// volume itself is not loaded: volumeFollows, which may be null, tells the caller whether its
// state comes next in the stream.
bool BtrFSScanRecord::LoadFromStream(CStateStream* s, bool* volumeFollows)
{
    quint64 v = 0;
    if (!Get(s, &v, 1) || v != Version || !Get(s, &firstSector, 8) || !Get(s, &byteOffset, 8)
        || !Get(s, &sectorCount, 8) || !Get(s, &v, 4))
        return false;
    foundBytenr = quint32(v);
    // The index has to name one of the four copies, 0 to 3.
    if (!Get(s, &v, 2) || v > 3)
        return false;
    copyIndex = quint16(v);
    for (quint64& position : copyPositions)
        if (!Get(s, &position, 8))
            return false;
    for (quint64& word : copyWords)
        if (!Get(s, &word, 8))
            return false;
    if (!Get(s, &v, 1) || v != kVersion || !LoadGeometry(&geometry, s) || !Get(s, &foundPosition, 8)
        || !Get(s, &foundSector, 8))
        return false;
    images = QByteArray(4 * kBtrfsSuperBlockSize, '\0');
    if (!s->Read(quint32(images.size()), images.data()) || !Get(s, &checkWord, 8) || !Get(s, &v, 4))
        return false;
    copiesFound = quint32(v);
    if (!Get(s, &v, 2))
        return false;
    copiesFitting = quint16(v);
    if (!Get(s, &v, 1))
        return false;
    grade = quint8(v);
    if (!Get(s, &v, 2) || v > kMaxLabel)
        return false;
    label = QByteArray(int(v), '\0');
    // An empty label has no bytes in the stream, just as the saver skips the write for it.
    if (v && !s->Read(quint32(v), label.data()))
        return false;
    if (!Get(s, &v, 1) || v > 1)
        return false;
    if (volumeFollows)
        *volumeFollows = v == 1;
    return true;
}

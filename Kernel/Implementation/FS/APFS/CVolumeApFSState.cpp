// The saved form of an APFS container, before the base's: the chosen
// checkpoint block, the superblock image, the accepted volume superblocks,
// every volume's record list and the selected volume. Every length read is
// bounded before anything is reserved for it, and the volume changes only
// once the whole record has been read.

#include "CVolumeApFS.h"

#include "CEntryApFS.h"
#include "Core/CStateStream.h"

#include <cstring>

namespace {

// Written first and compared first on load, so a stream that starts otherwise is refused before
// any field after it is interpreted.
const char kTag[4] = {'9', 'd', '1', '5'};
constexpr quint32 kMaxImage = 65536;
constexpr quint32 kMaxVolumes = 100;
constexpr quint32 kMaxName = 4096;
constexpr quint32 kMaxExtents = 1u << 24;
// Stands for a record without a parent. All 64 bits are set, so it cannot clash with a real index,
// which stays below MaxStateRecords (1 << 26).
constexpr quint64 kNoParent = ~quint64(0);

// Every number goes through here as a field of fixed width, and the reader must ask for the same
// width at the same place. The buffer bounds bytes at 8. Signed values are widened to quint64
// first and cast back by LoadRecord.
template <typename T> bool Put(CStateStream* s, T value, int bytes)
{
    char field[8];
    StateBytes::Put(field, quint64(value), bytes);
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

// Reads a 4-byte count and refuses one above limit; limit itself passes. On failure count keeps
// its old value.
bool GetCount(CStateStream* s, quint32 limit, quint32* count)
{
    quint64 value = 0;
    if (!Get(s, &value, 4) || value > limit)
        return false;
    *count = quint32(value);
    return true;
}

// An invalid time is stored as 0, which loads as the epoch in UTC.
qint64 Milliseconds(const QDateTime& t) { return t.isValid() ? t.toMSecsSinceEpoch() : 0; }

// The fields have no markers, so their order and widths here must match LoadRecord exactly. A
// change to one needs the same change to the other.
bool SaveRecord(CStateStream* s, const ApFS_FsRecord& r)
{
    // The length stored is that of the encoded bytes, not of the QString, as the two differ once a
    // character takes several bytes.
    const QByteArray name = r.name.toLocal8Bit();
    if (!Put(s, r.oid, 8) || !Put(s, r.parent < 0 ? kNoParent : quint64(r.parent), 8)
        || !Put(s, Milliseconds(r.created), 8) || !Put(s, Milliseconds(r.modified), 8)
        || !Put(s, Milliseconds(r.accessed), 8) || !Put(s, r.attributes, 4) || !Put(s, name.size(), 4)
        || (!name.isEmpty() && !s->Write(quint32(name.size()), name.constData())) || !Put(s, r.size, 8)
        || !Put(s, r.allocated, 8) || !Put(s, r.extents.size(), 4))
        return false;
    for (const ApfsExtent& e : r.extents) {
        if (!Put(s, e.block, 8) || !Put(s, e.length, 8))
            return false;
    }
    if (!Put(s, r.children.size(), 4))
        return false;
    for (quint64 c : r.children) {
        if (!Put(s, c, 8))
            return false;
    }
    return Put(s, r.dataStream, 8);
}

// records is the length of the list being loaded and bounds the parent and child indices, so links
// may point to records not loaded yet. On failure r may be half filled, and the caller drops it.
bool LoadRecord(CStateStream* s, quint32 records, ApFS_FsRecord* r)
{
    quint64 parent = 0, created = 0, modified = 0, accessed = 0, attributes = 0;
    quint32 nameLength = 0;
    if (!Get(s, &r->oid, 8) || !Get(s, &parent, 8) || !Get(s, &created, 8) || !Get(s, &modified, 8)
        || !Get(s, &accessed, 8) || !Get(s, &attributes, 4) || !GetCount(s, kMaxName, &nameLength))
        return false;
    QByteArray name(int(nameLength), '\0');
    if (nameLength && !s->Read(nameLength, name.data()))
        return false;
    quint32 extents = 0;
    if (!Get(s, &r->size, 8) || !Get(s, &r->allocated, 8) || !GetCount(s, kMaxExtents, &extents))
        return false;
    // An out-of-range parent makes the record parentless instead of failing the load: in a list of
    // 10 records, 9 is kept and 10 becomes -1.
    r->parent = parent == kNoParent || parent >= records ? -1 : qint64(parent);
    r->created = QDateTime::fromMSecsSinceEpoch(qint64(created), Qt::UTC);
    r->modified = QDateTime::fromMSecsSinceEpoch(qint64(modified), Qt::UTC);
    r->accessed = QDateTime::fromMSecsSinceEpoch(qint64(accessed), Qt::UTC);
    r->attributes = quint32(attributes);
    r->name = QString::fromLocal8Bit(name);
    r->extents.clear();
    for (quint32 i = 0; i < extents; ++i) {
        ApfsExtent e{0, 0};
        if (!Get(s, &e.block, 8) || !Get(s, &e.length, 8))
            return false;
        r->extents.append(e);
    }
    quint32 children = 0;
    if (!GetCount(s, records, &children))
        return false;
    r->children.clear();
    for (quint32 i = 0; i < children; ++i) {
        quint64 c = 0;
        // Unlike a parent, a child index outside the list fails the whole load.
        if (!Get(s, &c, 8) || c >= records)
            return false;
        r->children.append(c);
    }
    return Get(s, &r->dataStream, 8);
}

} // namespace

bool CVolumeApFS::SaveToStream(CStateStream* stream)
{
    if (!stream->Write(4, kTag) || !Put(stream, m_chosenBlock, 8) || !Put(stream, m_image.size(), 4)
        || !stream->Write(quint32(m_image.size()), m_image.constData()) || !Put(stream, m_volumes.size(), 4))
        return false;
    for (const QByteArray& v : qAsConst(m_volumes)) {
        // No length is stored for a volume superblock, so each array must hold at least
        // VolumeSuperblockBytes; the loader reads back the same fixed size.
        if (!stream->Write(Apfs::VolumeSuperblockBytes, v.constData()))
            return false;
    }
    if (!Put(stream, m_records.size(), 4))
        return false;
    for (const QVector<ApFS_FsRecord>& list : qAsConst(m_records)) {
        if (!Put(stream, list.size(), 4))
            return false;
        for (const ApFS_FsRecord& r : list) {
            if (!SaveRecord(stream, r))
                return false;
        }
    }
    return Put(stream, m_selected, 1) && CVolume::SaveToStream(stream);
}

bool CVolumeApFS::LoadFromStream(CStateStream* stream, int version)
{
    char tag[4];
    if (!stream->Read(4, tag) || std::memcmp(tag, kTag, 4) != 0)
        return false;
    quint64 chosen = 0, selected = 0;
    quint32 imageLength = 0, volumes = 0, lists = 0;
    if (!Get(stream, &chosen, 8) || !GetCount(stream, kMaxImage, &imageLength) || imageLength < Apfs::SuperblockBytes)
        return false;
    QByteArray image(int(imageLength), '\0');
    if (!stream->Read(imageLength, image.data()) || !GetCount(stream, kMaxVolumes, &volumes))
        return false;
    QVector<QByteArray> superblocks;
    for (quint32 i = 0; i < volumes; ++i) {
        QByteArray v(int(Apfs::VolumeSuperblockBytes), '\0');
        if (!stream->Read(Apfs::VolumeSuperblockBytes, v.data()))
            return false;
        superblocks.append(v);
    }
    // There may be fewer record lists than superblocks but never more, so list k always has a
    // superblock k.
    if (!GetCount(stream, volumes, &lists))
        return false;
    QVector<QVector<ApFS_FsRecord>> records;
    records.resize(int(lists));
    for (quint32 k = 0; k < lists; ++k) {
        quint32 count = 0;
        if (!GetCount(stream, MaxStateRecords, &count))
            return false;
        QVector<ApFS_FsRecord>& list = records[int(k)];
        // Still the volume's present list, since m_records is replaced only after all lists are
        // read. Records are matched by position alone.
        const QVector<ApFS_FsRecord>* old = int(k) < m_records.size() ? &m_records.at(int(k)) : nullptr;
        for (quint32 i = 0; i < count; ++i) {
            ApFS_FsRecord r;
            if (!LoadRecord(stream, count, &r))
                return false;
            // State flags are not saved: a record the volume already had keeps its own.
            r.stateFlags = old && int(i) < old->size() ? old->at(int(i)).stateFlags : 0;
            list.append(r);
        }
    }
    if (!Get(stream, &selected, 1))
        return false;

    // Until here only locals were filled, so a failure above leaves the volume as it was. If the
    // base's load fails below, the new members stay in place.
    ForgetNestedRoot();
    m_chosenBlock = chosen;
    m_image = image;
    m_volumes = superblocks;
    m_records = records;
    // These maps hold indices into the replaced lists, so they are dropped and built again on
    // demand.
    m_byParent.clear();
    m_selected = quint8(selected);
    if (!CVolume::LoadFromStream(stream, version))
        return false;
    // Runs last because the lookup depends on the selection and lists set above; a root already
    // present after the base's load is kept.
    if (!m_rootEntry)
        SetRootEntry(FindSelectedRoot());
    return true;
}

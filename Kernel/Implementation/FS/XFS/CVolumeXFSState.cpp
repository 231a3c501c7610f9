// The saved form of an XFS volume, before the base's: the mount's own
// fields, the geometry, the group records with the scan's run lists, the
// volume run list and the found-superblock record; and the found-superblock
// record itself, as the raw scan's section keeps it. Loading reads all of it
// into objects of its own first and changes the volume only once the base's
// part has loaded too, so that a bad stream leaves the volume as it was.

#include "CVolumeXFS.h"

#include "XfsScanState.h"
#include "Core/CStateStream.h"
#include "Volumes/CEntryHandle.h"

#include <cstring>

namespace {

// Numbers pass through Put and Get with a width given by the caller, so the stream holds no field
// names, and each load method has to repeat the order and widths of its save method exactly.
// Optional parts are announced by a flag byte ahead of them, and lists by a count. The volume's
// save goes from its own fields through the group records and run lists to the base's part; its
// load takes the same path into local objects and then moves them into the members. A change to
// the order or width of a volume field makes streams already written misread, so it calls for a
// new kStateVersion.
constexpr quint8 kStateVersion = 1;
// No volume has more groups than this (the format allows 2^32, but every
// group is at least 16 MiB and a stream names a real volume).
constexpr quint32 kMaxAgRecords = 1u << 20;
// Bounds the leaf count taken from a stream before a leaf is stored: 16,777,216 leaves of 8 bytes
// come to 128 MiB at most.
constexpr quint32 kMaxLeaves = 1u << 24;
constexpr quint16 kMaxLabel = 4096;

// The value is widened to 64 bits and cut to the given width, so a signed number keeps its bit
// pattern: -1 in 4 bytes goes out as FF FF FF FF. The width may not exceed the 8 bytes of field.
template <typename T> bool Put(CStateStream* s, T value, int bytes)
{
    char field[8];
    StateBytes::Put(field, quint64(value), bytes);
    return s->Write(quint32(bytes), field);
}

// Leaves *value as it was when the read fails, so callers test the result first. The number comes
// back unsigned; a signed field needs a cast through its own width.
bool Get(CStateStream* s, quint64* value, int bytes)
{
    char field[8];
    if (!s->Read(quint32(bytes), field))
        return false;
    *value = StateBytes::Get(field, bytes);
    return true;
}

bool SaveGeometry(const XfsGeometry& g, CStateStream* s)
{
    char bytes[kXfsGeometrySize];
    g.Store(bytes);
    return s->Write(sizeof bytes, bytes);
}

bool LoadGeometry(XfsGeometry* g, CStateStream* s)
{
    char bytes[kXfsGeometrySize];
    if (!s->Read(sizeof bytes, bytes))
        return false;
    // Reached only with a full block in hand, so a short stream leaves *g untouched.
    g->Restore(bytes);
    return true;
}

} // namespace

// ---- Found-superblock record ----

bool XFS_SaveScanRecord(const XfsScanRecord& r, CStateStream* s)
{
    // A longer label is cut here because the loader refuses one past the limit: 5000 bytes are
    // saved as 4096. The length field and the write of the label must both use this clamped value.
    const quint16 labelLength = quint16(qMin<int>(r.label.size(), kMaxLabel));
    return Put(s, XfsScanRecord::Tag, 1) && Put(s, r.firstSector, 8) && Put(s, r.startByte, 8)
           && Put(s, r.sectorCount, 8) && Put(s, r.superBlockOffset, 4) && Put(s, r.primaryPosition, 8)
           && Put(s, r.volumeBytes, 8) && Put(s, r.minimumVolumeBytes, 8) && Put(s, kXfsGeometrySize, 4)
           && SaveGeometry(r.geometry, s) && Put(s, labelLength, 2)
           && (labelLength == 0 || s->Write(labelLength, r.label.constData())) && Put(s, r.copyPosition, 8)
           && Put(s, r.scanSector, 8) && Put(s, r.bufferOffset, 4) && Put(s, r.agNumber, 4) && Put(s, r.copiesSeen, 4)
           && Put(s, r.flags, 8) && Put(s, r.grade, 4);
}

// Fills the fields as it goes, so after a failure the record is part new and part old. The
// volume's loader therefore loads into a fresh record and drops it on failure. Fields that are
// signed or narrower than 64 bits pass through v.
bool XfsScanRecord::LoadFromStream(CStateStream* s)
{
    quint64 tag = 0, v = 0, size = 0;
    if (!Get(s, &tag, 1) || tag != Tag)
        return false;
    if (!Get(s, &firstSector, 8) || !Get(s, &startByte, 8) || !Get(s, &sectorCount, 8) || !Get(s, &v, 4))
        return false;
    superBlockOffset = quint32(v);
    if (!Get(s, &v, 8))
        return false;
    primaryPosition = qint64(v);
    // A geometry of another size would shift all that follows, so its size is compared before its
    // bytes are read. The last Get leaves the label's length in v for the lines below.
    if (!Get(s, &volumeBytes, 8) || !Get(s, &minimumVolumeBytes, 8) || !Get(s, &size, 4) || size != kXfsGeometrySize
        || !LoadGeometry(&geometry, s) || !Get(s, &v, 2) || v > kMaxLabel)
        return false;
    label.clear();
    if (v) {
        label.resize(int(v));
        if (!s->Read(quint32(v), label.data()))
            return false;
    }
    if (!Get(s, &v, 8))
        return false;
    copyPosition = qint64(v);
    if (!Get(s, &scanSector, 8) || !Get(s, &v, 4))
        return false;
    bufferOffset = quint32(v);
    if (!Get(s, &v, 4))
        return false;
    // The inner cast cuts to 32 bits and the outer one brings back the sign: a stored -1 is read
    // as 4294967295 and becomes -1 again.
    agNumber = qint32(quint32(v));
    if (!Get(s, &v, 4))
        return false;
    copiesSeen = quint32(v);
    if (!Get(s, &flags, 8) || !Get(s, &v, 4))
        return false;
    grade = quint32(v);
    return true;
}

// ---- Group records ----

bool XfsAgRecord::SaveToStream(CStateStream* s) const
{
    // Both presence flags go out before either list. They use different marks, 1 and 2, so that
    // the loader can notice some streams in which it has lost its place.
    if (!Put(s, position, 8) || !Put(s, agBlocks, 8) || !Put(s, flags, 8) || !s->Write(512, sb)
        || !s->Write(512, agf) || !s->Write(512, agi) || !Put(s, leafRuns ? 1 : 0, 1) || !Put(s, agRuns ? 2 : 0, 1))
        return false;
    if ((leafRuns && !leafRuns->SaveToStream(s)) || (agRuns && !agRuns->SaveToStream(s)))
        return false;
    if (!Put(s, leaves.size(), 4))
        return false;
    for (quint64 leaf : leaves)
        if (!Put(s, leaf, 8))
            return false;
    return true;
}

// Overwrites the record in place and may leave it partly filled on failure, so it is meant for a
// new object. The volume given is the one the run lists made here are tied to.
bool XfsAgRecord::LoadFromStream(CStateStream* s, int version, CVolumeXFS* volume)
{
    quint64 leafFlag = 0, agFlag = 0, count = 0;
    if (!Get(s, &position, 8) || !Get(s, &agBlocks, 8) || !Get(s, &flags, 8) || !s->Read(512, sb)
        || !s->Read(512, agf) || !s->Read(512, agi) || !Get(s, &leafFlag, 1) || !Get(s, &agFlag, 1))
        return false;
    leafRuns.reset();
    agRuns.reset();
    // Only the exact marks pass. A 1 where the second flag belongs means the bytes are not what
    // they should be, and going on would read list data as something else.
    if ((leafFlag != 0 && leafFlag != 1) || (agFlag != 0 && agFlag != 2))
        return false;
    if (leafFlag) {
        leafRuns.reset(new CEntryHandle(volume, 0));
        if (!leafRuns->LoadFromStream(s, version))
            return false;
    }
    if (agFlag) {
        agRuns.reset(new CEntryHandle(volume, 0));
        if (!agRuns->LoadFromStream(s, version))
            return false;
    }
    leaves.clear();
    // The count is checked before the loop and leaves are added one at a time, so a short stream
    // ends the load at the first missing leaf, with no room reserved for the rest.
    if (!Get(s, &count, 4) || count > kMaxLeaves)
        return false;
    for (quint64 i = 0; i < count; ++i) {
        quint64 leaf = 0;
        if (!Get(s, &leaf, 8))
            return false;
        leaves.append(leaf);
    }
    return true;
}

// ---- Volume ----

bool CVolumeXFS::SaveToStream(CStateStream* s)
{
    if (!Put(s, kStateVersion, 1) || !Put(s, m_origin, 4) || !Put(s, m_error ? 1 : 0, 1) || !Put(s, m_sbOffset, 2)
        || !Put(s, m_flags, 8) || !Put(s, qint32(m_chosenCopy), 4) || !SaveGeometry(m_geometry, s)
        || !Put(s, m_ags.size(), 4))
        return false;
    for (const auto& record : m_ags)
        if (!record->SaveToStream(s))
            return false;
    if (!Put(s, m_runs ? 1 : 0, 1) || !Put(s, m_secondRuns ? 2 : 0, 1))
        return false;
    if ((m_runs && !m_runs->SaveToStream(s)) || (m_secondRuns && !m_secondRuns->SaveToStream(s)))
        return false;
    if (!Put(s, m_found ? 1 : 0, 1) || (m_found && !XFS_SaveScanRecord(*m_found, s)))
        return false;
    // The base's part has to come last: the loader reads everything above into locals before it
    // lets the base replace its own state.
    return CVolume::SaveToStream(s);
}

bool CVolumeXFS::LoadFromStream(CStateStream* s, int version)
{
    quint64 form = 0, origin = 0, error = 0, sbOffset = 0, flags = 0, chosen = 0, count = 0;
    // The form byte is read on its own because the layout of the rest depends on it. An unknown
    // form is thus reported as such, not as a truncated stream.
    if (!Get(s, &form, 1))
        return FailLoad(QStringLiteral("XFS volume state is truncated"));
    if (form != kStateVersion)
        return FailLoad(QStringLiteral("XFS volume state has an unknown form"));
    XfsGeometry geometry;
    if (!Get(s, &origin, 4) || !Get(s, &error, 1) || !Get(s, &sbOffset, 2) || !Get(s, &flags, 8)
        || !Get(s, &chosen, 4) || !LoadGeometry(&geometry, s) || !Get(s, &count, 4))
        return FailLoad(QStringLiteral("XFS volume state is truncated"));
    if (count > kMaxAgRecords)
        return FailLoad(QStringLiteral("XFS volume state names too many allocation groups"));
    std::vector<std::unique_ptr<XfsAgRecord>> ags;
    // The local vector owns the records read so far, so a failure part way frees them while m_ags
    // still holds the old ones.
    for (quint64 i = 0; i < count; ++i) {
        std::unique_ptr<XfsAgRecord> record(new XfsAgRecord);
        if (!record->LoadFromStream(s, version, this))
            return FailLoad(QStringLiteral("XFS volume state holds a damaged group record"));
        ags.push_back(std::move(record));
    }
    quint64 runsFlag = 0, secondFlag = 0, foundFlag = 0;
    if (!Get(s, &runsFlag, 1) || !Get(s, &secondFlag, 1) || (runsFlag != 0 && runsFlag != 1)
        || (secondFlag != 0 && secondFlag != 2))
        return FailLoad(QStringLiteral("XFS volume state run lists are damaged"));
    std::unique_ptr<CEntryHandle> runs, second;
    if (runsFlag) {
        runs.reset(new CEntryHandle(this, 0));
        if (!runs->LoadFromStream(s, version))
            return FailLoad(QStringLiteral("XFS volume state run lists are damaged"));
    }
    if (secondFlag) {
        second.reset(new CEntryHandle(this, 0));
        if (!second->LoadFromStream(s, version))
            return FailLoad(QStringLiteral("XFS volume state run lists are damaged"));
    }
    std::unique_ptr<XfsScanRecord> found;
    if (!Get(s, &foundFlag, 1))
        return FailLoad(QStringLiteral("XFS volume state is truncated"));
    if (foundFlag == 1) {
        found.reset(new XfsScanRecord);
        if (!found->LoadFromStream(s))
            return FailLoad(QStringLiteral("XFS volume state holds a damaged found record"));
    }
    // The scan's lists point into the tree that the base replaces.
    ClearScanState();
    if (!CVolume::LoadFromStream(s, version))
        return false;
    // Nothing from here on reads the stream, so the members change together. Moving the pointers
    // in frees the objects they replace.
    m_origin = int(origin);
    m_error = error == 1;
    m_sbOffset = quint16(sbOffset);
    m_flags = flags;
    m_chosenCopy = qint32(quint32(chosen));
    m_geometry = geometry;
    m_ags = std::move(ags);
    m_runs = std::move(runs);
    m_secondRuns = std::move(second);
    m_found = std::move(found);
    if (m_runs && m_geometry.blockSize)
        m_runs->SetBlockShift(12);
    // The root entry is made only when the base's part brought none, so a loaded tree is kept.
    if (!m_rootEntry)
        CreateRoot();
    return true;
}

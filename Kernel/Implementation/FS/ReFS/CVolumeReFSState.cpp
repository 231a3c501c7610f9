// The ReFS block of the device state file: the boot sector, the translation
// tables, the allocation map and the table references, then the common part.

#include "CVolumeReFS.h"

#include "cRoot.h"

#include "Core/CStateStream.h"

#include <cstring>

namespace {

// Opens the block; LoadFromStream rejects a stream that does not start with it.
constexpr char kTag[4] = {'0', '3', '2', '4'};
// Ends a list of ranges. Its bytes stand where the next start would be, so no range may start at
// 0x2D2D2D2D2D2D2D2D.
constexpr char kEnd[8] = {'-', '-', '-', '-', '-', '-', '-', '-'};
// Limits far above anything a mount makes, so that a damaged file cannot make
// the load allocate without bound.
constexpr quint32 kMaxContainers = 1u << 20;
// The counts are checked against these limits before a vector is sized from them.
constexpr quint32 kMaxBands = 1u << 16;
constexpr quint32 kMaxRanges = 1u << 24;
constexpr quint32 kMaxRefs = 1u << 20;

// The width may be at most 8, the size of the buffer, and must match the one Get uses for the same
// field.
bool Put(CStateStream* s, quint64 value, int bytes)
{
    char b[8];
    StateBytes::Put(b, value, bytes);
    return s->Write(quint32(bytes), b);
}

// The value is left untouched when the read fails.
bool Get(CStateStream* s, quint64* value, int bytes)
{
    char b[8];
    if (!s->Read(quint32(bytes), b))
        return false;
    *value = StateBytes::Get(b, bytes);
    return true;
}

// Writes the window, then start and length of each range, then the end mark in place of a count.
bool SaveExtents(CStateStream* s, const CExtentList& list)
{
    if (!Put(s, list.GetFirst(), 8) || !Put(s, list.GetCount(), 8))
        return false;
    for (const CExtentList::Range& r : list.GetRanges())
        if (!Put(s, r.start, 8) || !Put(s, r.length, 8))
            return false;
    return s->Write(8, kEnd);
}

// Ranges until the end mark; each must lie in the window.
bool LoadExtents(CStateStream* s, CExtentList* list)
{
    quint64 first = 0, count = 0;
    if (!Get(s, &first, 8) || !Get(s, &count, 8))
        return false;
    *list = CExtentList(first, count);
    // One round more than the limit, so that a list of exactly kMaxRanges ranges can still reach
    // its end mark.
    for (quint32 n = 0; n <= kMaxRanges; ++n) {
        char b[8];
        if (!s->Read(8, b))
            return false;
        if (memcmp(b, kEnd, 8) == 0)
            return true;
        quint64 length = 0;
        const quint64 start = StateBytes::Get(b, 8);
        if (!Get(s, &length, 8))
            return false;
        // Written with subtractions so that huge values cannot wrap. In a window at 100 with 50
        // units, start 140 and length 20 fail because 40 > 30, while length 10 passes.
        if (start < first || length > count || start - first > count - length)
            return false;
        list->Add(start, length);
    }
    return false;
}

} // namespace

// The order and width of the fields are the format, so a change here needs the same change in
// LoadFromStream. The rows in m_flatRows are not saved, as only Mount uses them.
bool CVolumeReFS::SaveToStream(CStateStream* stream)
{
    if (!stream->Write(4, kTag) || !stream->Write(512, m_bootSector.constData()) || !Put(stream, m_backupBootOffset, 8)
        || !Put(stream, m_volumeSignature, 4) || !Put(stream, quint64(m_containerTable.size()), 4))
        return false;
    for (const quint64 c : m_containerTable)
        if (!Put(stream, c, 8))
            return false;
    if (!Put(stream, quint64(m_fixedBands.size()), 4))
        return false;
    for (const CExtentList& band : m_fixedBands)
        if (!SaveExtents(stream, band))
            return false;
    if (!SaveExtents(stream, m_allocationMap) || !Put(stream, quint64(m_tableRefs.size()), 4))
        return false;
    for (const ReFSTableRef& r : m_tableRefs) {
        if (!Put(stream, r.tableId, 8))
            return false;
        for (const quint64 a : r.address)
            if (!Put(stream, a, 8))
                return false;
        if (!Put(stream, r.carried, 8) || !Put(stream, r.checksum, 8))
            return false;
    }
    return CVolume::SaveToStream(stream);
}

// Reads the block into local variables and assigns the members once it is complete, so a damaged
// block leaves the volume as it was.
bool CVolumeReFS::LoadFromStream(CStateStream* stream, int version)
{
    char tag[4];
    if (!stream->Read(4, tag) || memcmp(tag, kTag, 4) != 0)
        return false;
    QByteArray boot(512, '\0');
    quint64 backup = 0, signature = 0, count = 0;
    // The count is checked last, before the vector below is allocated from it.
    if (!stream->Read(512, boot.data()) || !Get(stream, &backup, 8) || !Get(stream, &signature, 4)
        || !Get(stream, &count, 4) || count > kMaxContainers)
        return false;
    QVector<quint64> containers(static_cast<int>(count));
    for (quint64& c : containers)
        if (!Get(stream, &c, 8))
            return false;
    if (!Get(stream, &count, 4) || count > kMaxBands)
        return false;
    QVector<CExtentList> bands(static_cast<int>(count));
    for (CExtentList& band : bands)
        if (!LoadExtents(stream, &band))
            return false;
    CExtentList map;
    if (!LoadExtents(stream, &map) || !Get(stream, &count, 4) || count > kMaxRefs)
        return false;
    QVector<ReFSTableRef> refs(static_cast<int>(count));
    for (ReFSTableRef& r : refs) {
        if (!Get(stream, &r.tableId, 8))
            return false;
        for (quint64& a : r.address)
            if (!Get(stream, &a, 8))
                return false;
        if (!Get(stream, &r.carried, 8) || !Get(stream, &r.checksum, 8))
            return false;
    }
    m_bootSector = boot;
    m_backupBootOffset = backup;
    // Four bytes were read for the signature, so the cast loses nothing.
    m_volumeSignature = quint32(signature);
    m_containerTable = containers;
    m_fixedBands = bands;
    m_allocationMap = map;
    m_tableRefs = refs;
    if (!CVolume::LoadFromStream(stream, version))
        return false;
    // The provisional root is never saved; the recovery program's volume gets it again.
    if (!GetRootEntry() && GetKernelEdition() == KernelEdition::Recovery)
        MakeProvisionalRoot();
    return true;
}

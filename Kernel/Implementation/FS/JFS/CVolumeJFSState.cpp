// The saved form of a JFS volume, before the base's: the mount's own fields,
// the geometry, the four run lists and the found-superblock record; and the
// found-superblock record itself, as the raw scan's section keeps it.
// Loading reads everything of its own into objects of its own first and
// changes the volume only once the base's part has loaded too, so that a bad
// stream leaves the volume as it was.

#include "CVolumeJFS.h"

#include "Core/CStateStream.h"
#include "Volumes/CEntryHandle.h"

#include <cstring>

namespace {

constexpr quint8 kStateVersion = 1;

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

bool SaveGeometry(const JfsGeometry& g, CStateStream* s)
{
    QByteArray bytes(kJfsGeometrySize, '\0');
    g.Store(bytes.data());
    return s->Write(quint32(bytes.size()), bytes.constData());
}

bool LoadGeometry(JfsGeometry* g, CStateStream* s)
{
    QByteArray bytes(kJfsGeometrySize, '\0');
    if (!s->Read(quint32(bytes.size()), bytes.data()))
        return false;
    g->Restore(bytes.constData());
    return true;
}

} // namespace

// ---- Found-superblock record ----

bool JFS_SaveScanRecord(const JfsScanRecord& r, CStateStream* s)
{
    return Put(s, JfsScanRecord::Tag, 1) && Put(s, r.firstSector, 8) && Put(s, r.firstByte, 8)
           && Put(s, r.sectorCount, 8) && Put(s, r.superBlockOffset, 4) && Put(s, r.primaryPosition, 8)
           && Put(s, 0, 8) && Put(s, 0, 8) && Put(s, kJfsGeometrySize, 4) && SaveGeometry(r.geometry, s)
           && Put(s, r.foundPosition, 8) && Put(s, r.bufferSector, 8) && Put(s, r.bufferOffset, 4)
           && Put(s, r.confirmations, 4) && Put(s, r.copy, 1) && Put(s, r.flags, 8) && Put(s, r.grade, 4);
}

bool JFS_ReadScanRecord(JfsScanRecord* r, CStateStream* s)
{
    quint64 tag = 0, v = 0, unused = 0, length = 0;
    if (!Get(s, &tag, 1) || tag != JfsScanRecord::Tag)
        return false;
    if (!Get(s, &r->firstSector, 8) || !Get(s, &r->firstByte, 8) || !Get(s, &r->sectorCount, 8) || !Get(s, &v, 4))
        return false;
    r->superBlockOffset = quint32(v);
    if (!Get(s, &v, 8) || !Get(s, &unused, 8) || !Get(s, &unused, 8) || !Get(s, &length, 4)
        || length != quint64(kJfsGeometrySize))
        return false;
    r->primaryPosition = qint64(v);
    if (!LoadGeometry(&r->geometry, s) || !Get(s, &v, 8))
        return false;
    r->foundPosition = qint64(v);
    if (!Get(s, &r->bufferSector, 8) || !Get(s, &v, 4))
        return false;
    r->bufferOffset = quint32(v);
    if (!Get(s, &v, 4))
        return false;
    r->confirmations = quint32(v);
    if (!Get(s, &v, 1))
        return false;
    r->copy = quint8(v);
    if (!Get(s, &r->flags, 8) || !Get(s, &v, 4))
        return false;
    r->grade = quint32(v);
    return true;
}

// ---- Volume ----

bool CVolumeJFS::SaveToStream(CStateStream* s)
{
    CEntryHandle* handles[4] = {m_runs.get(), m_blockMap.get(), m_filesetMap.get(), m_extents.get()};
    if (!Put(s, kStateVersion, 1) || !Put(s, m_origin, 4) || !Put(s, m_suspect ? 1 : 0, 1)
        || !Put(s, m_startOffset, 2) || !Put(s, m_check, 8) || !SaveGeometry(m_geometry, s))
        return false;
    for (int i = 0; i < 4; ++i)
        if (!Put(s, handles[i] ? i + 1 : 0, 1))
            return false;
    for (CEntryHandle* handle : handles)
        if (handle && !handle->SaveToStream(s))
            return false;
    if (!Put(s, m_found ? 1 : 0, 1) || (m_found && !JFS_SaveScanRecord(*m_found, s)))
        return false;
    return CVolume::SaveToStream(s);
}

bool CVolumeJFS::LoadFromStream(CStateStream* s, int version)
{
    quint64 form = 0, origin = 0, suspect = 0, start = 0, check = 0;
    if (!Get(s, &form, 1))
        return FailLoad(QStringLiteral("JFS volume state is truncated"));
    if (form != kStateVersion)
        return FailLoad(QStringLiteral("JFS volume state has an unknown form"));
    JfsGeometry geometry;
    if (!Get(s, &origin, 4) || !Get(s, &suspect, 1) || !Get(s, &start, 2) || !Get(s, &check, 8)
        || !LoadGeometry(&geometry, s))
        return FailLoad(QStringLiteral("JFS volume state is truncated"));
    if (origin != 1 && origin != 2)
        return FailLoad(QStringLiteral("JFS volume state names an unknown origin"));
    quint64 markers[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (!Get(s, &markers[i], 1))
            return FailLoad(QStringLiteral("JFS volume state is truncated"));
        if (markers[i] != 0 && markers[i] != quint64(i + 1))
            return FailLoad(QStringLiteral("JFS volume state run lists are damaged"));
    }
    std::unique_ptr<CEntryHandle> handles[4];
    for (int i = 0; i < 4; ++i) {
        if (!markers[i])
            continue;
        handles[i].reset(new CEntryHandle(this, 0));
        if (!handles[i]->LoadFromStream(s, version))
            return FailLoad(QStringLiteral("JFS volume state run lists are damaged"));
    }
    quint64 foundFlag = 0;
    std::unique_ptr<JfsScanRecord> found;
    if (!Get(s, &foundFlag, 1))
        return FailLoad(QStringLiteral("JFS volume state is truncated"));
    if (foundFlag == 1) {
        found.reset(new JfsScanRecord);
        if (!JFS_ReadScanRecord(found.get(), s))
            return FailLoad(QStringLiteral("JFS volume state holds a damaged found record"));
    } else if (foundFlag != 0) {
        return FailLoad(QStringLiteral("JFS volume state holds a damaged found record"));
    }
    // The scan's lists point into the tree that the base replaces.
    ClearScanState();
    if (!CVolume::LoadFromStream(s, version))
        return false;
    m_origin = int(origin);
    m_suspect = suspect == 1;
    m_startOffset = quint16(start);
    m_check = check;
    m_geometry = geometry;
    m_runs = std::move(handles[0]);
    m_blockMap = std::move(handles[1]);
    m_filesetMap = std::move(handles[2]);
    m_extents = std::move(handles[3]);
    m_found = std::move(found);
    if (m_runs)
        m_runs->SetBlockShift(12);
    if (!m_rootEntry)
        CreateRoot(2);
    return true;
}

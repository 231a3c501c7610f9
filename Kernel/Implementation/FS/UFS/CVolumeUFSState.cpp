// The saved form of a UFS volume, before the base's: the mount's own fields,
// the found-superblock record, the superblock, its copies' places, the
// geometry and the three run lists. Loading reads everything of its own into
// objects of its own first and changes the volume only once the base's part
// has loaded too, so that a bad stream leaves the volume as it was.

#include "CVolumeUFS.h"

#include "Core/CStateStream.h"
#include "UfsScanState.h"
#include "Volumes/CEntryHandle.h"

#include <cstring>

namespace {

// First byte of the saved form. LoadFromStream refuses any other value, so a change to the order
// or width of the fields below needs a new tag.
constexpr char kStateTag = '1';
// More copies than a mount ever records means a damaged stream.
constexpr quint64 kMaxPositions = 64;

// The width is not written to the stream, so the matching Get must ask for the same number of
// bytes. The buffer limits bytes to 8.
bool Put(CStateStream* s, quint64 value, int bytes)
{
    char field[8];
    StateBytes::Put(field, value, bytes);
    return s->Write(quint32(bytes), field);
}

// On a failed read *value keeps what it held, so a caller must test the answer before it uses the
// value.
bool Get(CStateStream* s, quint64* value, int bytes)
{
    char field[8];
    if (!s->Read(quint32(bytes), field))
        return false;
    *value = StateBytes::Get(field, bytes);
    return true;
}

// The order of this chain is the format: LoadFound must read the same fields with the same widths.
// The first failed write ends the chain. The name goes last, as a two-byte length and then its
// bytes; an empty name writes the length alone.
bool SaveFound(const UfsFoundRecord& r, CStateStream* s)
{
    return Put(s, quint8(UfsFoundRecord::Tag), 1) && Put(s, r.firstSector, 8) && Put(s, r.firstByte, 8)
           && Put(s, r.sectorCount, 8) && Put(s, r.inSectorOffset, 4) && Put(s, r.detector32, 4)
           && Put(s, r.detector64a, 8) && Put(s, r.detector64b, 8) && UFS_SaveScanRecord(r.geometry, s)
           && Put(s, r.superPosition, 8) && Put(s, r.superSector, 8) && Put(s, r.superSectorOffset, 4)
           && s->Write(kUfsSuperSize, r.superBlock) && Put(s, r.headerPosition, 8)
           && s->Write(kUfsHeaderSize, r.header) && Put(s, r.hits, 4) && Put(s, r.flags, 8) && Put(s, r.grade, 1)
           && s->Write(kUfsHeaderSize, r.header2) && s->Write(kUfsHeaderSize, r.header3)
           && Put(s, quint64(r.name.size()), 2) && (r.name.isEmpty() || s->Write(quint32(r.name.size()), r.name.constData()));
}

// Fills the record as it reads, so after a failure it is partly filled and must be dropped, as
// LoadFromStream does. Get delivers 64 bits, which is why the narrower fields pass through v.
bool LoadFound(UfsFoundRecord* r, CStateStream* s)
{
    quint64 tag = 0, v = 0;
    // Both sides convert the tag through quint8, so the comparison does not depend on whether char
    // is signed.
    if (!Get(s, &tag, 1) || tag != quint64(quint8(UfsFoundRecord::Tag)))
        return false;
    if (!Get(s, &r->firstSector, 8) || !Get(s, &r->firstByte, 8) || !Get(s, &r->sectorCount, 8) || !Get(s, &v, 4))
        return false;
    r->inSectorOffset = quint32(v);
    if (!Get(s, &v, 4))
        return false;
    r->detector32 = quint32(v);
    if (!Get(s, &r->detector64a, 8) || !Get(s, &r->detector64b, 8) || !UFS_LoadScanRecord(&r->geometry, s)
        || !Get(s, &r->superPosition, 8) || !Get(s, &r->superSector, 8) || !Get(s, &v, 4))
        return false;
    r->superSectorOffset = quint32(v);
    if (!s->Read(kUfsSuperSize, r->superBlock) || !Get(s, &r->headerPosition, 8)
        || !s->Read(kUfsHeaderSize, r->header) || !Get(s, &v, 4))
        return false;
    r->hits = quint32(v);
    if (!Get(s, &r->flags, 8) || !Get(s, &v, 1))
        return false;
    r->grade = quint8(v);
    // The length is tested before the name's buffer is made: 33 is accepted, 34 fails the load,
    // though two bytes could ask for 65535.
    if (!s->Read(kUfsHeaderSize, r->header2) || !s->Read(kUfsHeaderSize, r->header3) || !Get(s, &v, 2)
        || v > quint64(kUfsMaxNameBytes))
        return false;
    r->name = QByteArray(int(v), '\0');
    // No read is made for a length of zero, since SaveFound writes no bytes for an empty name.
    return v == 0 || s->Read(quint32(v), r->name.data());
}

} // namespace

bool UFS_SaveScanRecord(const UfsGeometry& geometry, CStateStream* stream)
{
    // The size must equal what Store writes, one version byte and 94 bytes of fields, because the
    // whole array goes to the stream.
    char bytes[kUfsGeometryStreamSize];
    geometry.Store(bytes);
    return stream->Write(sizeof bytes, bytes);
}

bool UFS_LoadScanRecord(UfsGeometry* geometry, CStateStream* stream)
{
    char bytes[kUfsGeometryStreamSize];
    // Restore runs only on a full read. When it refuses the version byte, the geometry is left
    // cleared, not as it was before the call.
    return stream->Read(sizeof bytes, bytes) && geometry->Restore(bytes);
}

// Any failed write returns false at once and leaves a partly written stream behind.
bool CVolumeUFS::SaveToStream(CStateStream* s)
{
    // The found record follows its flag only when there is one; its flag byte is what tells the
    // loader whether to expect it.
    if (!Put(s, quint8(kStateTag), 1) || !Put(s, m_broken ? 1 : 0, 1) || !Put(s, m_inSectorOffset, 4)
        || !Put(s, m_check, 8) || !Put(s, quint64(m_origin), 4) || !Put(s, m_found ? 1 : 0, 1)
        || (m_found && !SaveFound(*m_found, s)) || !s->Write(kUfsSuperSize, m_superBlock)
        || !Put(s, quint64(m_positions.size()), 4))
        return false;
    // Positions can be -1, where a copy has no place. The cast to quint64 keeps the bit pattern,
    // and the cast back on loading gives -1 again.
    for (qint64 position : qAsConst(m_positions))
        if (!Put(s, quint64(position), 8))
            return false;
    if (!Put(s, quint64(m_mainPosition), 8) || !UFS_SaveScanRecord(m_geometry, s))
        return false;
    CEntryHandle* handles[3] = {m_volumeHandle.get(), m_headerHandle.get(), m_inodeHandle.get()};
    // All three markers precede the run lists. A marker is 0 for a missing handle, else its index
    // plus one: with only the volume and inode handles present, the bytes are 1, 0, 3.
    for (int i = 0; i < 3; ++i)
        if (!Put(s, handles[i] ? quint64(i + 1) : 0, 1))
            return false;
    for (CEntryHandle* handle : handles)
        if (handle && !handle->SaveToStream(s))
            return false;
    // The base's part must stay last, because the loader finishes reading and checking this
    // class's fields before it lets the base load.
    return CVolume::SaveToStream(s);
}

// Own fields are read into locals, so an early return needs no undoing. This class's layout goes
// by its tag; version is only handed on to the handles and the base.
bool CVolumeUFS::LoadFromStream(CStateStream* s, int version)
{
    const QString truncated = QStringLiteral("UFS volume state is truncated");
    quint64 tag = 0, broken = 0, offset = 0, check = 0, origin = 0, foundFlag = 0;
    if (!Get(s, &tag, 1) || !Get(s, &broken, 1))
        return FailLoad(truncated);
    if (tag != quint64(quint8(kStateTag)))
        return FailLoad(QStringLiteral("UFS volume state has an unknown form"));
    if (broken > 1)
        return FailLoad(QStringLiteral("UFS volume state has a damaged broken flag"));
    if (!Get(s, &offset, 4) || !Get(s, &check, 8) || !Get(s, &origin, 4))
        return FailLoad(truncated);
    if (origin != 1 && origin != 2)
        return FailLoad(QStringLiteral("UFS volume state names an unknown origin"));
    if (!Get(s, &foundFlag, 1))
        return FailLoad(truncated);
    std::unique_ptr<UfsFoundRecord> found;
    if (foundFlag == 1) {
        found.reset(new UfsFoundRecord);
        if (!LoadFound(found.get(), s))
            return FailLoad(QStringLiteral("UFS volume state holds a damaged found record"));
    }
    char superBlock[kUfsSuperSize];
    quint64 count = 0;
    if (!s->Read(kUfsSuperSize, superBlock) || !Get(s, &count, 4))
        return FailLoad(truncated);
    // Tested before the loop, since a four-byte count could otherwise ask for billions of entries:
    // 64 passes, 65 does not.
    if (count > kMaxPositions)
        return FailLoad(QStringLiteral("UFS volume state lists too many superblock copies"));
    QVector<qint64> positions;
    for (quint64 i = 0; i < count; ++i) {
        quint64 v = 0;
        if (!Get(s, &v, 8))
            return FailLoad(truncated);
        positions.append(qint64(v));
    }
    quint64 main = 0;
    UfsGeometry geometry;
    if (!Get(s, &main, 8) || !UFS_LoadScanRecord(&geometry, s))
        return FailLoad(truncated);
    quint64 markers[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (!Get(s, &markers[i], 1))
            return FailLoad(truncated);
        // Each place takes only zero or its own number, so 1, 0, 3 passes while a 2 in the first
        // place is refused. This catches a stream that has slipped out of step before any run list
        // is read.
        if (markers[i] != 0 && markers[i] != quint64(i + 1))
            return FailLoad(QStringLiteral("UFS volume state run lists are damaged"));
    }
    std::unique_ptr<CEntryHandle> handles[3];
    for (int i = 0; i < 3; ++i) {
        if (!markers[i])
            continue;
        // The local array owns the new handles, so those already loaded are freed if a later one
        // fails.
        handles[i].reset(NewHandle());
        if (!handles[i]->LoadFromStream(s, version))
            return FailLoad(QStringLiteral("UFS volume state run lists are damaged"));
        handles[i]->SetBlockShift(16);
    }
    // The scan's tables point into the tree that the base replaces.
    ClearScanState();
    // The last step whose failure is returned: the assignments below use only values already read
    // and checked.
    if (!CVolume::LoadFromStream(s, version))
        return false;
    m_broken = broken == 1;
    m_inSectorOffset = quint32(offset);
    m_check = check;
    m_origin = int(origin);
    // A null record or handle is moved in as well, so that nothing of the volume's earlier state
    // remains beside the loaded fields.
    m_found = std::move(found);
    memcpy(m_superBlock, superBlock, kUfsSuperSize);
    m_positions = positions;
    m_mainPosition = qint64(main);
    m_geometry = geometry;
    m_volumeHandle = std::move(handles[0]);
    m_headerHandle = std::move(handles[1]);
    m_inodeHandle = std::move(handles[2]);
    // Done last, so that the geometry and handles are in place before a root is made, and only
    // when the volume has no root after the base's load.
    if (!m_rootEntry)
        CreateRoot();
    return true;
}

// The saved form of an Ext volume, before the base's: the mount's own fields,
// the metadata handles, the geometry head and the found-superblock record.
// Loading reads all of it into objects of its own first and changes the
// volume only once the base's part has loaded too, so that a bad stream
// leaves the volume as it was.

#include "CVolumeExt234.h"

#include "CEntryExt234.h"
#include "Core/CStateStream.h"
#include "ExtScanRecord.h"
#include "KernelHelpers.h"
#include "Volumes/CEntryHandle.h"

#include <memory>

namespace {

constexpr quint8 kStateForm = 2;
constexpr int kHandleCount = 5;
// form, suspect, mode, start offset, copy positions and words, copy slot, check word
constexpr int kHeadSize = 1 + 1 + 4 + 2 + 8 * CVolumeExt234::CopySlots * 2 + 2 + 8;

} // namespace

bool CVolumeExt234::SaveToStream(CStateStream* stream)
{
    char head[kHeadSize];
    head[0] = char(kStateForm);
    head[1] = m_suspect ? 1 : 0;
    StateBytes::Put(head + 2, quint32(m_mode), 4);
    StateBytes::Put(head + 6, m_startOffset, 2);
    for (int i = 0; i < CopySlots; ++i) {
        StateBytes::Put(head + 8 + 8 * i, quint64(m_copyPositions[i]), 8);
        StateBytes::Put(head + 48 + 8 * i, m_copyWords[i], 8);
    }
    StateBytes::Put(head + 88, quint16(qint16(m_currentCopy)), 2);
    StateBytes::Put(head + 90, m_checks, 8);
    if (!stream->Write(sizeof head, head))
        return false;

    CEntryHandle* const handles[kHandleCount] = {m_volumeHandle, m_descriptorHandle, m_inodeTableHandle,
                                                 m_inodeBitmapHandle, m_blockBitmapHandle};
    char tags[kHandleCount];
    for (int i = 0; i < kHandleCount; ++i)
        tags[i] = handles[i] ? char(i + 1) : 0;
    if (!stream->Write(sizeof tags, tags))
        return false;
    for (CEntryHandle* handle : handles)
        if (handle && !handle->SaveToStream(stream))
            return false;

    const char found = m_found ? 1 : 0;
    return Ext234_SaveGeometryHead(m_geometry, stream) && stream->Write(1, &found)
           && (!m_found || Ext234_SaveScanRecord(*m_found, stream)) && CVolume::SaveToStream(stream);
}

bool CVolumeExt234::LoadFromStream(CStateStream* stream, int version)
{
    char head[kHeadSize];
    if (!stream->Read(sizeof head, head))
        return FailLoad(QStringLiteral("Ext volume state is truncated"));
    if (quint8(head[0]) != kStateForm)
        return FailLoad(QStringLiteral("Ext volume state has an unknown form"));

    char tags[kHandleCount];
    if (!stream->Read(sizeof tags, tags))
        return FailLoad(QStringLiteral("Ext volume state is truncated"));
    std::unique_ptr<CEntryHandle> handles[kHandleCount];
    for (int i = 0; i < kHandleCount; ++i) {
        if (tags[i] == 0)
            continue;
        if (quint8(tags[i]) != i + 1)
            return FailLoad(QStringLiteral("Ext volume state handles are damaged"));
        handles[i].reset(NewHandle());
        if (!handles[i]->LoadFromStream(stream, version))
            return FailLoad(QStringLiteral("Ext volume state handles are damaged"));
    }

    ExtGeometry geometry = m_geometry;
    char found = 0;
    if (!Ext234_LoadGeometryHead(geometry, stream) || !stream->Read(1, &found) || quint8(found) > 1)
        return FailLoad(QStringLiteral("Ext volume state is damaged"));
    std::unique_ptr<ExtScanRecord> record;
    if (found) {
        record.reset(new ExtScanRecord);
        if (!Ext234_LoadScanRecord(*record, stream))
            return FailLoad(QStringLiteral("Ext volume state holds a damaged found record"));
    }

    // The search's lists point into the tree that the base replaces.
    ClearScanState();
    if (!CVolume::LoadFromStream(stream, version))
        return false;

    m_suspect = head[1] == 1;
    m_mode = int(StateBytes::Get(head + 2, 4));
    m_startOffset = StateBytes::Get(head + 6, 2);
    for (int i = 0; i < CopySlots; ++i) {
        m_copyPositions[i] = qint64(StateBytes::Get(head + 8 + 8 * i, 8));
        m_copyWords[i] = StateBytes::Get(head + 48 + 8 * i, 8);
    }
    m_currentCopy = qint16(StateBytes::Get(head + 88, 2));
    m_checks = StateBytes::Get(head + 90, 8);
    DropHandles();
    m_volumeHandle = handles[0].release();
    m_descriptorHandle = handles[1].release();
    m_inodeTableHandle = handles[2].release();
    m_inodeBitmapHandle = handles[3].release();
    m_blockBitmapHandle = handles[4].release();
    // As after a mount: the volume handle serves single metadata blocks.
    if (m_volumeHandle && geometry.blockSize >= 1024)
        m_volumeHandle->SetBlockShift(quint8(GetLog2(geometry.blockSize)));
    m_geometry = geometry;
    m_found = std::move(record);
    if (!m_rootEntry)
        CreateRoot();
    return true;
}

// The saved form of an NTFS volume, after the base's: a marker, the volume
// record (tag 0xB0), the scan record (tag 0xA0) and the handles of $MFT, its
// bitmap and $Bitmap. Loading reads everything first and changes the volume's
// own fields only when all of it was sound.

#include "CVolumeNTFS.h"

#include "CEntry.h"
#include "CEntryHandleNTFS.h"
#include "Core/CStateStream.h"
#include "Structures/ByteReader.h"

#include <cstring>
#include <memory>

namespace {

const quint8 kMarker = 0x10;
const quint8 kVolumeTag = 0xB0;
const quint32 kVolumeLength = 165;
const quint8 kScanTag = 0xA0;
const quint32 kScanLength = 26;
const qint64 kLostAndFoundId = -5;

} // namespace

bool CVolumeNTFS::SaveToStream(CStateStream* stream)
{
    if (!CVolume::SaveToStream(stream))
        return false;
    char volume[1 + kVolumeLength];
    ByteWriter w(volume, sizeof(volume));
    w.PutU8(0, kMarker);
    w.PutU8(1, kVolumeTag);
    w.PutLE32(2, kVolumeLength);
    w.PutU8(6, m_damaged ? 1 : 0);
    w.PutLE64(7, m_mountFlags);
    w.PutLE64(15, m_volumeInfoHeader);
    w.PutU8(23, m_majorVersion);
    w.PutU8(24, m_minorVersion);
    w.PutLE16(25, m_volumeFlags);
    memcpy(volume + 27, m_boot.Pack().constData(), NtfsBootInfo::PackedSize);
    w.PutLE64(149, quint64(m_mftRecordCount));
    w.PutLE64(157, m_bitmapBytes);
    w.PutU8(165, m_mirrorRecordCount);

    char scan[kScanLength];
    ByteWriter s(scan, sizeof(scan));
    s.PutU8(0, kScanTag);
    s.PutLE32(1, kScanLength);
    s.PutLE64(5, quint64(m_recordsPerStep));
    s.PutLE64(13, m_virtualFolders);
    s.PutU8(21, m_fullScan ? 1 : 0);
    CEntry* lostParent = m_lostAndFound ? m_lostAndFound->GetParentEntry() : nullptr;
    s.PutLE32(22, quint32(lostParent && m_rootEntry ? m_rootEntry->IndexOfChild(m_lostAndFound) : -1));
    if (!stream->Write(sizeof(volume), volume) || !stream->Write(sizeof(scan), scan))
        return false;

    quint8 tag = 1;
    for (CEntryHandleNTFS* handle : {m_mftData, m_mftBitmap, m_volumeBitmap}) {
        const quint8 marker = handle ? tag : 0;
        if (!stream->Write(1, &marker) || (handle && !handle->SaveToStream(stream)))
            return false;
        ++tag;
    }
    return true;
}

bool CVolumeNTFS::LoadFromStream(CStateStream* stream, int version)
{
    if (!CVolume::LoadFromStream(stream, version))
        return false;
    char volume[1 + kVolumeLength];
    char scan[kScanLength];
    if (!stream->Read(sizeof(volume), volume) || !stream->Read(sizeof(scan), scan))
        return FailLoad(QStringLiteral("NTFS volume state is truncated"));
    const ByteReader v(volume, sizeof(volume));
    const ByteReader s(scan, sizeof(scan));
    if (v.U8(0) != kMarker || v.U8(1) != kVolumeTag || v.LE32(2) != kVolumeLength || s.U8(0) != kScanTag
        || s.LE32(1) != kScanLength)
        return FailLoad(QStringLiteral("NTFS volume state is damaged"));

    std::unique_ptr<CEntryHandleNTFS> handles[3];
    for (quint8 tag = 1; tag <= 3; ++tag) {
        quint8 marker = 0;
        if (!stream->Read(1, &marker))
            return FailLoad(QStringLiteral("NTFS volume state is truncated"));
        if (marker != tag)
            continue;
        handles[tag - 1].reset(NewHandle());
        if (!handles[tag - 1]->LoadFromStream(stream, version))
            return FailLoad(QStringLiteral("NTFS volume state handles are damaged"));
    }

    const qint32 lostPosition = qint32(s.LE32(22));
    CEntry* lostAndFound = nullptr;
    if (m_rootEntry && lostPosition >= 0) {
        if (!m_rootEntry->IsChildListRead())
            return FailLoad(QStringLiteral("NTFS volume state names a lost folder the tree lacks"));
        lostAndFound = static_cast<CEntry*>(m_rootEntry->GetChild(lostPosition));
        if (!lostAndFound || qint64(lostAndFound->GetId()) != kLostAndFoundId)
            return FailLoad(QStringLiteral("NTFS volume state names a lost folder the tree lacks"));
    }

    m_damaged = v.U8(6) != 0;
    m_mountFlags = v.LE64(7);
    m_volumeInfoHeader = v.LE64(15);
    m_majorVersion = v.U8(23);
    m_minorVersion = v.U8(24);
    m_volumeFlags = v.LE16(25);
    NtfsBootInfo::Unpack(volume + 27, NtfsBootInfo::PackedSize, &m_boot);
    m_mftRecordCount = qint64(v.LE64(149));
    m_bitmapBytes = v.LE64(157);
    m_mirrorRecordCount = v.U8(165);
    m_recordsPerStep = qint64(s.LE64(5));
    m_virtualFolders = s.LE64(13);
    m_fullScan = s.U8(21) == 1;
    m_lostAndFound = lostAndFound;
    DeleteHandles();
    m_mftData = handles[0].release();
    m_mftBitmap = handles[1].release();
    m_volumeBitmap = handles[2].release();
    SetMetadataBlockSizes();
    m_entryIndex.clear();
    m_entrySerial = 0;
    if (m_rootEntry)
        RegisterEntry(m_rootEntry);
    return true;
}

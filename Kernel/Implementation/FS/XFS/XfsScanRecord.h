#pragma once

// The record of an XFS superblock that the raw scan found on a device, as the
// detector's section of the device state file and a found volume's state
// keep it.

#include "XfsStructures.h"

#include <QByteArray>

class CStateStream;
class CVolumeXFS;

struct XfsScanRecord {
    static constexpr quint8 Tag = 0x71;

    quint64 firstSector = 0;
    quint64 startByte = 0;
    quint64 sectorCount = 0;
    quint32 superBlockOffset = 0;
    qint64 primaryPosition = -1;
    quint64 volumeBytes = 0;
    quint64 minimumVolumeBytes = 0;
    XfsGeometry geometry;
    QByteArray label;
    qint64 copyPosition = -1;
    quint64 scanSector = 0;
    quint32 bufferOffset = 0;
    qint32 agNumber = -1;
    quint32 copiesSeen = 0;
    quint64 flags = 0;
    quint32 grade = 0;
    // The volume built from it; not stored.
    CVolumeXFS* volume = nullptr;

    bool LoadFromStream(CStateStream* stream);
};

bool XFS_SaveScanRecord(const XfsScanRecord& record, CStateStream* stream);

#pragma once

// The record of a JFS superblock that the raw scan found on a device, as the
// detector's section of the device state file and a found volume's state
// keep it (5325 bytes in a stream).

#include "JfsStructures.h"

class CStateStream;
class CVolumeJFS;

struct JfsScanRecord {
    static constexpr quint8 Tag = 0x81;
    static constexpr int StreamSize = 5325;

    quint64 firstSector = 0;
    quint64 firstByte = 0;
    quint64 sectorCount = 0;
    quint32 superBlockOffset = 0;
    qint64 primaryPosition = -1;
    JfsGeometry geometry;
    qint64 foundPosition = -1;
    quint64 bufferSector = 0;
    quint32 bufferOffset = 0;
    quint32 confirmations = 0;
    quint8 copy = 0;
    quint64 flags = 0;
    quint32 grade = 0;
    // The volume built from it; not stored.
    CVolumeJFS* volume = nullptr;
};

bool JFS_SaveScanRecord(const JfsScanRecord& record, CStateStream* stream);
bool JFS_ReadScanRecord(JfsScanRecord* record, CStateStream* stream);

#pragma once

// An Ext superblock that the raw device scan found: where the volume and the
// superblock lie on the device, the superblock's geometry and checks, and the
// group-0 descriptor the detector checked. The found-superblock constructor of
// CVolumeExt234 mounts from it.

#include "Structures/ExtGroupDescriptor.h"
#include "Structures/ExtSuperBlock.h"

#include <QByteArray>

struct ExtScanRecord {
    quint64 firstSector = 0;     // of the volume, in device sectors
    quint64 byteOffset = 0;      // of that sector on the device
    quint64 sectorCount = 0;
    quint16 startOffset = 0;     // bytes from the first sector to the volume's first byte
    qint64 mainPosition = -1;    // main superblock on the device; -1 unknown
    ExtGeometry geometry;        // of the found superblock
    qint64 foundPosition = -1;   // found superblock on the device; -1 none
    quint64 foundSector = 0;
    quint32 foundOffset = 0;     // within that sector
    qint64 descriptorPosition = -1;
    ExtGroupInfo descriptor;
    quint32 confirmations = 0;   // agreeing superblocks the detector counted
    quint64 checks = 0;          // ExtCheck word of the found superblock
    quint8 grade = 0;
    QByteArray label;
};

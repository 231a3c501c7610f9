#pragma once

// An Ext superblock that the raw device scan found: where the volume and the
// superblock lie on the device, the superblock's geometry and checks, and the
// group-0 descriptor the detector checked. The found-superblock constructor of
// CVolumeExt234 mounts from it.

#include "Structures/ExtGroupDescriptor.h"
#include "Structures/ExtSuperBlock.h"

#include <QByteArray>

class CStateStream;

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

// The stream form of the record, shared by the detector's section and the
// volume state. Loading refuses a geometry head of another form and a label
// longer than any Ext label with its terminator.
bool Ext234_SaveScanRecord(const ExtScanRecord& record, CStateStream* stream);
bool Ext234_LoadScanRecord(ExtScanRecord& record, CStateStream* stream);

// The head of a geometry: its form (2), the version and the four layout flags
// that decide how the saved tree reads. Loading fills those fields only.
bool Ext234_SaveGeometryHead(const ExtGeometry& geometry, CStateStream* stream);
bool Ext234_LoadGeometryHead(ExtGeometry& geometry, CStateStream* stream);

#pragma once

// One Btrfs superblock the raw device scan found: where the volume lies on
// the device, the copies found with their check words and images, the
// geometry of the found copy and its label; the scan's state section keeps
// it in this form.

#include "Structures/BtrfsStructures.h"

#include <QByteArray>

class CStateStream;
class CVolumeBtrFS;

struct BtrFSScanRecord {
    static constexpr quint8 Version = 1;

    quint64 firstSector = 0;
    quint64 byteOffset = 0;
    quint64 sectorCount = 0;
    quint32 foundBytenr = 0;
    quint16 copyIndex = 0;
    // Byte positions on the device of the copies found, 0 for a copy not found.
    quint64 copyPositions[4] = {};
    quint64 copyWords[4] = {};
    BtrFSGeometry geometry;
    quint64 foundPosition = 0;
    quint64 foundSector = 0;
    QByteArray images = QByteArray(4 * kBtrfsSuperBlockSize, '\0');
    quint64 checkWord = 0;
    quint32 copiesFound = 0;
    quint16 copiesFitting = 0;
    quint8 grade = 0;
    QByteArray label;
    CVolumeBtrFS* volume = nullptr;

    // Reads a record BtrFS_SaveScanRecord wrote, but for its volume, which the
    // caller builds from the record; false on a short or malformed record.
    bool LoadFromStream(CStateStream* stream, bool* volumeFollows);
};

bool BtrFS_SaveScanRecord(const BtrFSScanRecord& record, CStateStream* stream);

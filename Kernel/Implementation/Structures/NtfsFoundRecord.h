#pragma once

// What the raw scan remembers of NTFS structures it found: the 48-byte summary
// of one FILE record (state record 0x90) and the 167-byte description of a
// volume (state record 0xE0). Both are kept packed, as stored.

#include "NtfsBootSector.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>

struct NtfsFoundRecord {
    static constexpr int PackedSize = 48;
    static constexpr int StateSize = 53;
    static constexpr quint8 StateTag = 0x90;
    // Flags
    static constexpr quint32 Directory = 0x00000010;
    static constexpr quint32 Compressed = 0x00000800;
    static constexpr quint32 Resident = 0x10000000;
    static constexpr quint32 NotInUse = 0x80000000;

    quint64 sector = 0;
    qint32 recordNumber = -1;
    quint16 sequenceNumber = 0;
    quint8 recordSectors = 1;
    quint32 flags = 0;
    quint16 checkFlags = 0;
    quint64 parentReference = 0;
    qint64 firstCluster = -1;
    quint8 clusterShift = 0;
    quint64 dataSize = 0;
    quint16 attributeTypes = 0;

    QByteArray Pack() const;
    static bool Unpack(const void* bytes, size_t length, NtfsFoundRecord* out);
};

struct NtfsVolumeCandidate {
    static constexpr int PackedSize = 167;
    static constexpr int StateSize = 172;
    static constexpr quint8 StateTag = 0xE0;

    quint64 firstSector = 0;
    qint64 bootCopySector = -1;
    qint64 mftSector = -1;
    qint64 mirrorSector = -1;
    quint8 clusterShift = 0;
    quint64 healthFlags = 0;
    quint32 grade = 0;
    NtfsBootInfo boot;

    QByteArray Pack() const;
    static bool Unpack(const void* bytes, size_t length, NtfsVolumeCandidate* out);
};

// Fills the summary from a FILE record of recordSize bytes, which is repaired
// in place; sector, record number, sequence number and record sectors are the
// caller's, the record number is taken from the header where it has one.
void NTFS_ParseMftRecord(NtfsFoundRecord* summary, void* record, size_t recordSize);

// Tag, 32-bit length of the whole record, packed content.
QByteArray NTFS_SaveFoundMftRecord(const NtfsFoundRecord& record);
QByteArray NTFS_SaveVolumeCandidate(const NtfsVolumeCandidate& candidate);
// False unless the tag is 0xE0 and the length 172.
bool NTFS_LoadVolumeCandidate(NtfsVolumeCandidate* candidate, const void* bytes, size_t length);

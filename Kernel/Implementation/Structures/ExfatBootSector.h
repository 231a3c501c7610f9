#pragma once

// The exFAT boot sector: the fields the volume mounts from, and the checks that
// keep a damaged one from steering reads outside the volume.

#include <QtGlobal>

constexpr int kExfatBootSectorSize = 512;
// The backup boot region starts twelve sectors after the main one.
constexpr quint64 kExfatBackupBootSector = 12;
constexpr quint64 kExfatBootRegionSectors = 12;

struct ExfatBootSector {
    quint64 partitionOffset = 0;
    quint64 volumeLength = 0;
    quint32 fatOffset = 0;
    quint32 fatLength = 0;
    quint32 heapOffset = 0;
    quint32 clusterCount = 0;
    quint32 rootCluster = 0;
    quint32 serialNumber = 0;
    quint16 revision = 0;
    quint16 volumeFlags = 0;
    quint8 sectorShift = 0;
    quint8 clusterShift = 0;
    quint8 fatCount = 0;
};

ExfatBootSector EXFAT_DecodeBootSector(const char* sector, int length);

// Empty when the layout is usable: shifts in range, FATs large enough for the
// cluster count, and FATs and heap inside the volume's length. Otherwise the
// name of the first field found wrong.
const char* EXFAT_BootSectorFault(const ExfatBootSector& boot);

// Whether the parameter fields of two boot sectors agree (not the boot code,
// not the percent in use).
bool EXFAT_BootFieldsMatch(const char* a, const char* b);

// Fills a boot sector for a volume of `volumeLength` sectors at
// `partitionOffset`: one FAT, the bitmap from cluster 2, the up-case table after
// it and the root folder after that. A cluster shift of 255 picks one from the
// sizes allowed for the volume. False when no cluster size fits.
bool EXFAT_BuildBootSector(char* sector, quint64 partitionOffset, quint64 volumeLength, quint32 bytesPerSector,
                           int deviceKind, quint8 clusterShift, quint32* bitmapClusters, quint32* upcaseClusters);

// The checksum that fills the boot region's twelfth sector: over its first
// eleven sectors, without the volume flags and the percent in use, which change
// while the volume is in use.
quint32 EXFAT_BootRegionChecksum(const char* region, quint32 bytesPerSector);

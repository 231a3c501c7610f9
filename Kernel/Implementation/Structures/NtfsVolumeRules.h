#pragma once

// Rules of NTFS volumes that need no disk: the cluster size for a volume size,
// the cluster sizes a new volume may have, and the quality grade of the health
// flags a mount found.

#include "KernelEnums.h"

#include <QtGlobal>

// The checks a mount makes (NtfsHealthFlags): 15 bits.
enum NtfsHealth : quint32 {
    NtfsHealthMainBoot = 0x1,
    NtfsHealthSpareBoot = 0x2,
    NtfsHealthBootsEqual = 0x4,
    NtfsHealthMft = 0x10000,
    NtfsHealthMftMirr = 0x20000,
    NtfsHealthLogFile = 0x40000,
    NtfsHealthVolume = 0x80000,
    NtfsHealthRoot = 0x100000,
    NtfsHealthBitmap = 0x200000,
    NtfsHealthBoot = 0x400000,
    NtfsHealthMirrorMft = 0x800000,
    NtfsHealthMirrorMftMirr = 0x1000000,
    NtfsHealthMirrorLogFile = 0x2000000,
    NtfsHealthMirrorVolume = 0x4000000,
    NtfsHealthMirrorsEqual = 0x8000000,
    NtfsHealthChecksDone = 0xFFF0007,
};

// Cluster shift over the sector shift of the default cluster of a volume of
// that size: 4 KiB below 16 TiB, 64 KiB below 256 TiB, 2 MiB below 8 PiB.
// False for sector shifts outside 9..12, fewer than 4096 sectors, 2 MiB or less.
bool NTFS_ClusterShiftForSize(quint64 totalSectors, quint8 sectorShift, quint8* clusterShift);

// Smallest, default (at least 4 KiB) and largest cluster shift over the sector
// shift that a new volume of that size may have.
bool NTFS_ChooseClusterSize(quint64 totalSectors, quint8 sectorShift, quint8 physicalSectorShift, quint8* smallest,
                            quint8* defaultShift, quint8* largest);

// 1 (very bad) to 8 (excellent) from the health flags.
HealthRating NTFS_ComputeQualityGrade(quint32 healthFlags);

#pragma once

// File-system recognition without mounting: the kind of the structure at the
// start of a buffer, MBR type bytes, and the cluster sizes a new volume may use.
// All are pure functions.

#include <QtGlobal>

// Cluster-size codes beside FileSystemKind: the FAT12 rule and the ReFS rule
// that allows 64 KiB clusters only.
constexpr int kClusterRuleFat12 = 0x87;
constexpr int kClusterRuleReFS64K = 0x92;

// FileSystemKind 7 to 23 of the boot sector, ISO 9660 volume descriptor or
// superblock at the start of the buffer, or 24 when nothing matched.
int DetectFileSystem(const void* buffer, quint32 length);

int PartitionTypeToFileSystem(quint8 type);

// MBR type byte, 0 for none.
quint8 FileSystemToPartitionType(int kind);

// Bit i set: a cluster of 2^i logical sectors is allowed.
quint32 GetValidClusterSizesEx(int code, quint32 logicalSectorSize, quint32 physicalSectorSize, quint64 totalSectors);
quint32 GetValidClusterSizes(int code, quint32 sectorSize, quint64 totalSectors);

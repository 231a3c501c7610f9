#pragma once

// Structure tests of the first structure of a file system (boot sector, volume
// header, superblock) and the display names of the volumes' check items.
// Each test takes a buffer, which starts at the structure, and the number of
// valid bytes in it; it answers without side effects. A null buffer fails.

#include "KernelTexts.h"

#include <QString>
#include <QtGlobal>

bool IsNtfsBootSector(const void* buffer, quint32 length);

// The buffer starts at the volume header, 1024 bytes into the volume.
bool IsHfsPlusVolumeHeader(const void* buffer, quint32 length);

// 2, 3 or 4 for Ext2, Ext3 or Ext4; 0 when not an Ext superblock. The buffer
// starts at the superblock, 1024 bytes into the volume. A volume with a feature
// the family cannot read is recognised by the features it can read; the volume
// reports the others.
int GetExtSuperblockVersion(const void* buffer, quint32 length);

// 2, 3 or 4 from the three feature words; 0 when a feature changes how the
// volume must be read in a way the Ext family does not know.
int GetExtVersion(quint32 compat, quint32 incompat, quint32 roCompat);

bool IsUfsSuperblock(const void* buffer, quint32 length);

// The buffer starts at the primary superblock, 64 KiB into the device.
bool IsBtrfsSuperblock(const void* buffer, quint32 length);

bool IsXfsSuperblock(const void* buffer, quint32 length);

// The buffer starts at the superblock, 32 KiB into the volume.
bool IsJfsSuperblock(const void* buffer, quint32 length);

// GetCheckItemName is offered in KernelTexts.h.

QString GetNtfsCheckItemNames(quint64 items);
QString GetExtCheckItemNames(quint64 items);
QString GetHfsCheckItemNames(quint64 items);
QString GetUfsCheckItemNames(quint64 items);
QString GetBtrfsCheckItemNames(quint64 items);
QString GetXfsCheckItemNames(quint64 items);
QString GetJfsCheckItemNames(quint64 items);

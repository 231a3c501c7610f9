#pragma once

#include <QtGlobal>

// True when the buffer holds a ReFS boot sector; false below 512 bytes.
bool ReFS_CheckBootSector(const void* buffer, quint32 length);

// Checksum of the file-system recognition structure that leads the boot
// sector: bytes 3 up to its declared length, the checksum field left out.
quint16 ReFS_BootSectorChecksum(const void* buffer, quint32 structureLength);

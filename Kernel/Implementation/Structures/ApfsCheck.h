#pragma once

#include <QtGlobal>

// True when the buffer holds a valid APFS container superblock. The whole
// block (its declared block size) must be in the buffer for the checksum.
bool ApFS_CheckContainerSuperblock(const void* buffer, quint32 length);

// Fletcher-64 of an APFS object: the 32-bit words after the stored checksum.
quint64 ApFS_ObjectChecksum(const void* block, quint32 blockSize);

#pragma once

// The compressed forms of Btrfs extents (zlib, LZO in sector-bounded
// segments, zstd), through the distribution's libraries.

#include <QtGlobal>

// Decodes an extent of inLength bytes into out (capacity outLength bytes);
// produced gets the bytes made. False for an unknown kind or damaged data.
// sectorSize places the LZO segment headers, which never cross a sector.
bool BtrFS_Decompress(quint8 kind, const char* in, int inLength, char* out, int outLength, quint32 sectorSize,
                      int* produced);

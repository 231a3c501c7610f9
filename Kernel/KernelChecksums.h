#pragma once

// Checksums of on-disk structures that the upper layers keep right when they
// edit such a structure themselves (the hex editor's templates).

#include <QtGlobal>

#include <cstddef>

// CRC-32C (Castagnoli, reflected), seeded by the caller and not inverted at
// the end: on-disk checksums differ in seed and final inversion, so callers
// chain pieces and finish the value as their format keeps it.
quint32 CalcCrc32c(quint32 crc, const void* buffer, size_t length);

// The Fletcher-64 an APFS object keeps in its first 8 bytes, over the rest of
// its block (length a multiple of 4 above 32); all ones for any other length.
quint64 CalcApfsObjectChecksum(const void* block, quint32 length);

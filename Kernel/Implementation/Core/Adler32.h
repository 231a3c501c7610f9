#pragma once

// adler32 as zlib defines it, several times faster where the processor has
// 256-bit vector instructions: image creation and verification checksum every
// byte they move, and zlib's own loop would make the checksum the slowest step.

#include <QtGlobal>

#include <cstddef>

// The running checksum after the bytes; start from 1 (zlib's adler32(0, 0, 0)).
quint32 UpdateAdler32(quint32 running, const void* bytes, size_t length);

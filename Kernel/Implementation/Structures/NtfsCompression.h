#pragma once

// LZNT1, the compression of NTFS compression units: a unit is a sequence of
// chunks, each with a 16-bit header (low 12 bits: the chunk's data size - 1;
// bit 15: compressed) holding at most 4096 bytes of output. A compressed
// chunk is a series of groups of a flag byte and eight items, each a literal
// byte or a 16-bit back-reference whose length and displacement split their
// bits by how far the output of the chunk has come.

#include <QtGlobal>

// Decompresses one raw unit of length bytes into output (length bytes, zeroed
// first). False on corrupt data: a reference before the chunk start or at its
// first byte, a chunk of more than 4096 bytes, or a read or write past length.
bool NTFS_DecompressUnit(char* output, const char* input, quint32 length);

#pragma once

// Decompression of ZFS blocks by the compression code of their block pointer:
// LZJB, zlib (the gzip levels), ZLE, LZ4 and zstd. Pure functions on bytes.

#include <QByteArray>

// The largest block that decompresses: larger logical sizes cannot be read.
constexpr int kZfsMaxBlockBytes = 1 << 20;

// The decompressed data of a block; the input itself for the codes that store
// it as it is (0, 1, 2, 4, 17 and above); empty on any failure.
// With embedded the input is a whole 128-byte block pointer whose payload is
// decompressed. The output is sized by what the input can produce, never by a
// length the data claims.
QByteArray ZfsDecompress(const QByteArray& input, int code, bool embedded);

// One LZ4 block: the bytes produced, 0 when the block is malformed or does not
// fit into capacity.
int ZfsLz4Decompress(const char* input, int count, char* output, int capacity);

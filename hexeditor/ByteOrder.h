#pragma once

// Byte-order helpers for big-endian on-disk data.

#include <QByteArray>

// The first four bytes as a big-endian IEEE single; missing bytes count as 0.
float readFloatBE(const QByteArray& bytes, bool unused = false);
// Swaps each pair of bytes; the last byte of an odd length stays.
void swapBytePairs(void* buffer, int length);

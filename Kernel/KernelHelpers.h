#pragma once

// Arithmetic and text helpers shared by the readers of on-disk structures.
// All are pure and thread-safe.

#include <QString>
#include <QtGlobal>

#include <cstddef>

// Index of the highest set bit; 0 for both 0 and 1.
int GetLog2(quint32 value);

// Highest set bit index plus one; 0 for 0.
int GetBitLength(quint32 value);

// True when *value is a power of two from 2^minShift to 2^maxShift. Otherwise
// false, and *value becomes the nearest allowed power of two (nearest set, ties
// go up) or 2^defaultShift. Shifts are limited to 0..31.
bool CheckPowerOfTwo(quint32* value, qint8 minShift, qint8 maxShift, qint8 defaultShift, bool nearest);

// True when value is a power of two from 2^minShift to 2^maxShift; nothing changes.
bool IsPowerOfTwoIn(quint64 value, int minShift, int maxShift);

// True when each of the count bytes equals value; true for a count of 0.
bool IsFilledWith(const void* buffer, quint8 value, size_t count);

// CRC-32 of ISO 3309 / zlib (reflected polynomial 0xEDB88320).
quint32 CalcCrc32(const void* buffer, quint32 length);

// "1023 bytes", "1.50 KB", "86.7 EB" ...
QString FormatSize(quint64 bytes);

// GUID text from its on-disk (mixed-endian) bytes read as two little-endian
// 64-bit values, e.g. "c12a7328-f81f-11d2-ba4b-00a0c93ec93b".
QString FormatGuid(quint64 first, quint64 second, bool upperCase);

typedef quint64 (*BisectionValue)(int index, void* context);

// Index in [first, end) whose value equals target, or -1. The values must not
// decrease with the index; getValue is called repeatedly at the same indexes.
int FindByBisection(void* context, int first, int end, BisectionValue getValue, quint64 target);

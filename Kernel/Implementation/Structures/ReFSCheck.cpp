/*
 * Accepts or rejects a boot sector by its signatures, then its declared length and checksum, and
 * last its geometry and the cluster size allowed for the byte at 40.
 */
#include "ReFSCheck.h"

#include "ByteReader.h"
#include "KernelHelpers.h"

namespace {

constexpr quint32 kRecognitionLength = 512;
constexpr quint32 kChecksumOffset = 22;

}

quint16 ReFS_BootSectorChecksum(const void* buffer, quint32 structureLength)
{
    const ByteReader b(buffer, structureLength);
    quint16 sum = 0;
    for (quint32 i = 3; i < structureLength; ++i) {
        if (i == kChecksumOffset || i == kChecksumOffset + 1)
            continue;
        // Rotates the 16-bit sum right by one bit, then adds the byte: sum 0x0001 and byte 0x05
        // give 0x8000 + 0 + 5 = 0x8005. The cast drops a carry out of bit 15.
        sum = quint16(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + b.U8(i));
    }
    return sum;
}

bool ReFS_CheckBootSector(const void* buffer, quint32 length)
{
    const ByteReader b(buffer, length);
    if (!buffer || length < 512)
        return false;
    if (!b.Equals(3, "ReFS\0\0\0\0", 8) || !b.Equals(16, "FSRS", 4))
        return false;
    if (b.LE16(20) != kRecognitionLength || b.LE16(kChecksumOffset) != ReFS_BootSectorChecksum(buffer, kRecognitionLength))
        return false;

    const quint64 sectors = b.LE64(24);
    const quint32 bytesPerSector = b.LE32(32);
    const quint32 sectorsPerCluster = b.LE32(36);
    if (sectors == 0 || !IsPowerOfTwoIn(bytesPerSector, 9, 12) || !IsPowerOfTwoIn(sectorsPerCluster, 0, 7))
        return false;
    // The power-of-two test above has already ruled out a zero divisor.
    if (sectors % sectorsPerCluster != 0)
        return false;

    const quint32 clusterSize = bytesPerSector * sectorsPerCluster;
    switch (b.U8(40)) {
    case 1: return clusterSize == 0x10000;
    case 3: return clusterSize == 0x1000 || clusterSize == 0x10000;
    default: return false;
    }
}

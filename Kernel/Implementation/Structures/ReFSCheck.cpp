#include "ReFSCheck.h"

#include "FileSystemFields.h"

using namespace FsField;

namespace {

constexpr quint32 kRecognitionLength = 512;
constexpr quint32 kChecksumOffset = 22;

}

quint16 ReFS_BootSectorChecksum(const void* buffer, quint32 structureLength)
{
    const quint8* p = Bytes(buffer);
    quint16 sum = 0;
    for (quint32 i = 3; i < structureLength; ++i) {
        if (i == kChecksumOffset || i == kChecksumOffset + 1)
            continue;
        sum = quint16(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + p[i]);
    }
    return sum;
}

bool ReFS_CheckBootSector(const void* b, quint32 length)
{
    if (!b || length < 512)
        return false;
    if (!Equals(b, 3, "ReFS\0\0\0\0", 8) || !Equals(b, 16, "FSRS", 4))
        return false;
    if (LE16(b, 20) != kRecognitionLength || LE16(b, kChecksumOffset) != ReFS_BootSectorChecksum(b, kRecognitionLength))
        return false;

    const quint64 sectors = LE64(b, 24);
    const quint32 bytesPerSector = LE32(b, 32);
    const quint32 sectorsPerCluster = LE32(b, 36);
    if (sectors == 0 || !IsPowerOfTwoIn(bytesPerSector, 9, 12) || !IsPowerOfTwoIn(sectorsPerCluster, 0, 7))
        return false;
    if (sectors % sectorsPerCluster != 0)
        return false;

    const quint32 clusterSize = bytesPerSector * sectorsPerCluster;
    switch (U8(b, 40)) {
    case 1: return clusterSize == 0x10000;
    case 3: return clusterSize == 0x1000 || clusterSize == 0x10000;
    default: return false;
    }
}

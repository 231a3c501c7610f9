#include "ApfsCheck.h"

#include "ByteReader.h"

namespace {

constexpr quint32 kSuperblockMinimum = 1384;

}

quint64 ApFS_ObjectChecksum(const void* block, quint32 blockSize)
{
    const ByteReader b(block, blockSize);
    const quint64 modulus = 0xFFFFFFFFu;
    quint64 sum1 = 0;
    quint64 sum2 = 0;
    for (quint32 at = 8; at + 4 <= blockSize; at += 4) {
        sum1 = (sum1 + b.LE32(at)) % modulus;
        sum2 = (sum2 + sum1) % modulus;
    }
    const quint64 check1 = modulus - ((sum1 + sum2) % modulus);
    const quint64 check2 = modulus - ((sum1 + check1) % modulus);
    return (check2 << 32) | check1;
}

bool ApFS_CheckContainerSuperblock(const void* buffer, quint32 length)
{
    const ByteReader b(buffer, length);
    if (!buffer || length < kSuperblockMinimum || !b.Equals(32, "NXSB", 4))
        return false;
    const quint32 blockSize = b.LE32(36);
    if (blockSize < 4096 || blockSize > 65536 || blockSize > length)
        return false;
    // Block count and the sizes of the checkpoint descriptor and data areas.
    if (b.LE64(40) == 0 || b.LE32(104) == 0 || b.LE32(108) == 0)
        return false;
    return b.LE64(0) == ApFS_ObjectChecksum(buffer, blockSize);
}

#include "ApfsCheck.h"

#include "FileSystemFields.h"

using namespace FsField;

namespace {

constexpr quint32 kSuperblockMinimum = 1384;

}

quint64 ApFS_ObjectChecksum(const void* block, quint32 blockSize)
{
    const quint64 modulus = 0xFFFFFFFFu;
    quint64 sum1 = 0;
    quint64 sum2 = 0;
    for (quint32 at = 8; at + 4 <= blockSize; at += 4) {
        sum1 = (sum1 + LE32(block, at)) % modulus;
        sum2 = (sum2 + sum1) % modulus;
    }
    const quint64 check1 = modulus - ((sum1 + sum2) % modulus);
    const quint64 check2 = modulus - ((sum1 + check1) % modulus);
    return (check2 << 32) | check1;
}

bool ApFS_CheckContainerSuperblock(const void* b, quint32 length)
{
    if (!b || length < kSuperblockMinimum || !Equals(b, 32, "NXSB", 4))
        return false;
    const quint32 blockSize = LE32(b, 36);
    if (blockSize < 4096 || blockSize > 65536 || blockSize > length)
        return false;
    // Block count and the sizes of the checkpoint descriptor and data areas.
    if (LE64(b, 40) == 0 || LE32(b, 104) == 0 || LE32(b, 108) == 0)
        return false;
    return LE64(b, 0) == ApFS_ObjectChecksum(b, blockSize);
}

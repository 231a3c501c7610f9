#include "JfsStructures.h"

#include "KernelHelpers.h"

#include <cstring>

namespace {

template <typename T> void Put(char* at, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        at[i] = char((quint64(value) >> (8 * i)) & 0xFF);
}

template <typename T> T Get(const char* at)
{
    quint64 value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= quint64(quint8(at[i])) << (8 * i);
    return T(value);
}

} // namespace

void JfsGeometry::Store(char* b) const
{
    memset(b, 0, kJfsGeometrySize);
    Put(b + 0, sectorSize);
    Put(b + 2, sectorShift);
    Put(b + 3, blockSize);
    Put(b + 7, blockShift);
    Put(b + 8, blockMask);
    Put(b + 12, sectorsPerBlock);
    Put(b + 16, sectorsPerBlockLog);
    Put(b + 17, blocksPerPage);
    Put(b + 21, pageShift);
    Put(b + 22, agBytes);
    Put(b + 30, agBlocks);
    Put(b + 34, agBytesLog);
    Put(b + 35, agBlocksLog);
    Put(b + 36, agCount);
    Put(b + 37, blocksPerExtent);
    Put(b + 41, blocksPerExtentLog);
    Put(b + 42, secondaryAit);
    Put(b + 50, sectors);
    Put(b + 58, blocks);
    Put(b + 66, bytes);
    Put(b + 74, firstDataBlock);
    Put(b + 82, lastDataBlock);
    Put(b + 90, time);
    memcpy(b + 94, label, sizeof label);
    memcpy(b + 111, sb, sizeof sb);
    memcpy(b + 623, filesetInode, sizeof filesetInode);
    memcpy(b + 1135, mapControl, sizeof mapControl);
}

void JfsGeometry::Restore(const char* b)
{
    sectorSize = Get<quint16>(b + 0);
    sectorShift = Get<quint8>(b + 2);
    blockSize = Get<quint32>(b + 3);
    blockShift = Get<quint8>(b + 7);
    blockMask = Get<quint32>(b + 8);
    sectorsPerBlock = Get<quint32>(b + 12);
    sectorsPerBlockLog = Get<quint8>(b + 16);
    blocksPerPage = Get<quint32>(b + 17);
    pageShift = Get<quint8>(b + 21);
    agBytes = Get<quint64>(b + 22);
    agBlocks = Get<quint32>(b + 30);
    agBytesLog = Get<quint8>(b + 34);
    agBlocksLog = Get<quint8>(b + 35);
    agCount = Get<quint8>(b + 36);
    blocksPerExtent = Get<quint32>(b + 37);
    blocksPerExtentLog = Get<quint8>(b + 41);
    secondaryAit = Get<quint64>(b + 42);
    sectors = Get<quint64>(b + 50);
    blocks = Get<quint64>(b + 58);
    bytes = Get<quint64>(b + 66);
    firstDataBlock = Get<quint64>(b + 74);
    lastDataBlock = Get<quint64>(b + 82);
    time = Get<quint32>(b + 90);
    memcpy(label, b + 94, sizeof label);
    memcpy(sb, b + 111, sizeof sb);
    memcpy(filesetInode, b + 623, sizeof filesetInode);
    memcpy(mapControl, b + 1135, sizeof mapControl);
    // A stored geometry comes from outside: keep the shifts in range.
    if (blockShift < 9 || blockShift > 12 || blockSize != (1u << blockShift)) {
        blockShift = 12;
        blockSize = 4096;
    }
    blockMask = blockSize - 1;
    pageShift = quint8(12 - blockShift);
    blocksPerPage = 1u << pageShift;
    blocksPerExtentLog = quint8(14 - blockShift);
    blocksPerExtent = 1u << blocksPerExtentLog;
    sectorsPerBlockLog = quint8(blockShift - 9);
    sectorsPerBlock = 1u << sectorsPerBlockLog;
    if (agBlocksLog > 40)
        agBlocksLog = 13;
    agBytesLog = quint8(agBlocksLog + blockShift);
}

quint8 JFS_DefaultAgLog2(quint64 blocks)
{
    if (blocks < 0x100000)
        return 13;
    int bits = 0;
    for (quint64 v = blocks; v; v >>= 1)
        ++bits;
    return quint8(bits - 7);
}

quint64 JFS_ParseSuperBlock(quint64 volumeBytes, JfsGeometry& g)
{
    const char* s = g.sb;
    if (JfsU32(s + JfsSb::Magic) != kJfsMagic)
        return 0;
    quint64 word = JfsCheck::Magic;
    if (JfsU32(s + JfsSb::Version) <= 2)
        word |= JfsCheck::Version;
    g.sectorSize = 512;
    g.sectorShift = 9;
    if (JfsU32(s + JfsSb::HardwareBlock) == 512)
        word |= JfsCheck::HardwareBlock;
    if (JfsU16(s + JfsSb::HardwareLog) == 9)
        word |= JfsCheck::HardwareBlockLog;

    quint32 blockSize = JfsU32(s + JfsSb::BlockSize);
    if (CheckPowerOfTwo(&blockSize, 9, 12, 12, false))
        word |= JfsCheck::BlockSize;
    else
        blockSize = 4096;
    g.blockSize = blockSize;
    g.blockShift = quint8(GetLog2(blockSize));
    g.blockMask = blockSize - 1;
    if (JfsU16(s + JfsSb::BlockLog) == g.blockShift)
        word |= JfsCheck::BlockLog;
    g.sectorsPerBlock = blockSize / 512;
    g.sectorsPerBlockLog = quint8(g.blockShift - 9);
    if (JfsU16(s + JfsSb::FactorLog) == g.sectorsPerBlockLog)
        word |= JfsCheck::BlockFactorLog;
    g.blocksPerExtent = kJfsInodeExtent >> g.blockShift;
    g.blocksPerExtentLog = quint8(GetLog2(g.blocksPerExtent));
    g.pageShift = quint8(12 - g.blockShift);
    g.blocksPerPage = 1u << g.pageShift;

    const quint64 volumeSectors = volumeBytes >> 9;
    const quint64 volumeBlocks = volumeBytes >> g.blockShift;
    const quint64 aggregate = JfsU64(s + JfsSb::Size);
    if (aggregate > 0x8000 && aggregate <= volumeSectors) {
        word |= JfsCheck::AggregateSize;
        g.sectors = aggregate;
    } else {
        g.sectors = volumeSectors;
    }
    g.blocks = g.sectors >> g.sectorsPerBlockLog;
    g.bytes = g.blocks << g.blockShift;

    const quint32 agSize = JfsU32(s + JfsSb::AgSize);
    const int e = GetLog2(agSize);
    if (agSize && agSize == (1u << e) && e >= 25 - g.blockShift && agSize < g.blocks
        && (g.blocks + agSize - 1) / agSize <= 128) {
        word |= JfsCheck::AgSize;
        g.agBlocks = agSize;
        g.agBlocksLog = quint8(e);
        g.agCount = quint8((g.blocks + agSize - 1) / agSize);
    } else {
        const quint8 l = JFS_DefaultAgLog2(g.blocks);
        g.agBlocksLog = l;
        g.agBlocks = l < 32 ? 1u << l : 0;
        g.agCount = quint8(l < 64 ? g.blocks >> l : 0);
    }
    g.agBytesLog = quint8(g.agBlocksLog + g.blockShift);
    g.agBytes = g.agBytesLog < 64 ? quint64(1) << g.agBytesLog : 0;

    const quint32 flags = JfsU32(s + JfsSb::Flags);
    if (flags & kJfsLinux)
        word |= JfsCheck::MadeOnLinux;
    else if (flags & kJfsOs2)
        word |= JfsCheck::MadeOnOs2;

    const quint64 mapAddress = JfsPxdAddress(s + JfsSb::Map2);
    const quint64 aitAddress = JfsPxdAddress(s + JfsSb::Ait2);
    const quint64 fsckAddress = JfsPxdAddress(s + JfsSb::Fsck);
    const bool layoutRight = quint32(JfsPxdLength(s + JfsSb::Map2) * blockSize) == 8192
                             && quint32(JfsPxdLength(s + JfsSb::Ait2) * blockSize) == 16384
                             && qint64(aitAddress - mapAddress) * qint64(blockSize) == 8192
                             && qint64(fsckAddress - aitAddress) * qint64(blockSize) > 16384;
    if ((flags & kJfsBadSecondaryAit) || !layoutRight)
        word |= JfsCheck::SecondaryLayoutWrong;
    if (JfsU32(s + JfsSb::State) != 0)
        word |= JfsCheck::NotClean;
    g.time = JfsU32(s + JfsSb::Time);

    const quint64 fsckLength = JfsPxdLength(s + JfsSb::Fsck);
    g.lastDataBlock = fsckAddress && fsckLength && fsckAddress + fsckLength < volumeBlocks
                          ? fsckAddress - 1
                          : (g.blocks ? g.blocks - 1 : 0);
    const quint64 aitLength = JfsPxdLength(s + JfsSb::Ait2);
    const quint64 lowest = 0x10001 / blockSize;
    g.firstDataBlock = aitLength == g.blocksPerExtent && aitAddress >= lowest && aitAddress + aitLength < volumeBlocks
                           ? aitAddress + aitLength
                           : lowest + g.blocksPerExtent;

    static const char zero[16] = {};
    if (memcmp(s + JfsSb::Uuid, zero, 16) != 0)
        word |= JfsCheck::Uuid;
    memcpy(g.label, s + JfsSb::Label, sizeof g.label);
    return word;
}

int JFS_CompareSuperBlocks(const char* a, const char* b)
{
    if (!memcmp(a, b, kJfsSuperSize))
        return 2;
    // Magic through compression, then both words of the two secondary descriptors.
    const bool same = !memcmp(a, b, 48) && !memcmp(a + JfsSb::Ait2, b + JfsSb::Ait2, 16);
    return same ? 1 : 0;
}

bool JFS_StampMatches(const JfsGeometry& g, quint32 stamp)
{
    // A minute either way: the inodes' other fields still have to fit.
    const qint64 apart = qint64(g.time) - qint64(stamp);
    return apart >= -60 && apart <= 60;
}

bool JFS_CheckAitInode(const JfsGeometry& g, const char* inode, qint64 extentPosition)
{
    const quint32 number = JfsU32(inode + JfsIno::Number);
    if (!JFS_StampMatches(g, JfsU32(inode + JfsIno::Stamp)) || number == 0 || number >= g.sectors
        || JfsU32(inode + JfsIno::Generation) == 0 || JfsPxdLength(inode + JfsIno::Extent) != g.blocksPerExtent)
        return false;
    const quint64 address = JfsPxdAddress(inode + JfsIno::Extent);
    if (extentPosition < 0)
        return address < g.blocks;
    return address == (quint64(extentPosition) >> g.blockShift);
}

quint64 JFS_BlockMapSize(quint64 blocks)
{
    const quint64 d = (blocks + 8191) / 8192 + 1;
    if (d > (quint64(1) << 30))
        return 0;
    const quint64 l = (d + 1023) / 1024;
    const quint64 pages = l <= 1 ? l + d + 3 : (l + 1023) / 1024 + 2 + l + d;
    return pages * kJfsPage;
}

bool JFS_CheckBlockMapControl(const JfsGeometry& g, const char* c)
{
    return g.blockShift <= 12 && JfsU32(c + 20) == g.agCount && JfsU64(c + 1080) == g.agBlocks
           && JfsU64(c) == g.blocks && JfsU64(c + 8) < g.blocks && JfsU32(c + 16) == quint32(12 - g.blockShift)
           && JfsU32(c + 24) < g.agCount && JfsU32(c + 28) < g.agCount && JfsU32(c + 52) == g.agBlocksLog;
}

bool JFS_CheckIag(const JfsGeometry& g, const char* iag, qint64 number, qint64 start)
{
    const quint64 agStart = JfsU64(iag);
    if (number >= 0 && JfsU32(iag + 8) != quint64(number))
        return false;
    if (start >= 0 && agStart != quint64(start))
        return false;
    return agStart < g.blocks && JfsU32(iag + 68) <= 128 && JfsU32(iag + 64) <= 4096;
}

bool JFS_IagExtentBacked(const char* iag, int extent)
{
    const quint32 bit = 1u << (31 - (extent & 31));
    const bool noFree = JfsU32(iag + 32 + 4 * (extent >> 5)) & bit;
    const bool allocated = JfsU32(iag + 48 + 4 * (extent >> 5)) & bit;
    return !noFree || allocated;
}

bool JFS_IagInodeAllocated(const char* iag, quint64 inode)
{
    const int extent = int((inode >> 5) & 127);
    return JfsU32(iag + 2048 + 4 * extent) & (1u << (31 - (inode & 31)));
}
